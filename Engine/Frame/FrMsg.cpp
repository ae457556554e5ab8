// Frame procedures and messages: the handler stack, delivery and passing down, notifications, the
// procedure registry, subscriptions and broadcasts.
#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrBuild.h"

namespace {

// Made by the first subscription to a code. FreeNode unlinks subscribers but leaves the entry, so
// FrameBroadcastDeliver can keep its pointer while procedures subscribe and unsubscribe.
struct FrCodeEntry {
    u32 code;  // first: the key of HashFindU32
    HashNode node;
    ListHead subscribers;
};

// Sits on two lists at once: the code's subscribers, walked by a broadcast, and the frame's
// subscriptions, walked when the frame is torn down. FreeNode must take it off both before the
// memory goes.
struct FrSubNode {
    FrMsgPart* part;
    u32 code;
    FrCodeEntry* entry;
    ListLink codeLink;
    ListLink frameLink;
};

// The lists store the link's offset inside the node, so each list has to be built with the offset
// of its own link.
constexpr i32 CODE_LINK = LIST_OFFSET(FrSubNode, codeLink);
constexpr i32 FRAME_LINK = LIST_OFFSET(FrSubNode, frameLink);

HashTable s_codes;
// Set by the first subscription. Until then FindCode answers null, and a broadcast returns without
// touching the table.
bool s_codesReady;

// Every procedure installed since the registry was last emptied, by address.
Array<FrameProc> s_registry{64};

bool ProcBefore(FrameProc a, FrameProc b) {
    // Compared as integers, because C++ gives no dependable order for unrelated function pointers.
    return reinterpret_cast<uptr>(a) < reinterpret_cast<uptr>(b);
}

// Finds the first slot whose address is not below `proc`, which keeps the array sorted and free of
// duplicates. With addresses 10, 20, 30, looking for 25 goes lo = 2, then hi = 2, and inserts at
// 2; looking for 20 stops at 1, finds it and returns.
void Register(FrameProc proc) {
    u32 lo = 0, hi = s_registry.Count();
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (ProcBefore(s_registry[mid], proc))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < s_registry.Count() && s_registry[lo] == proc) return;
    // Inserted before the call, so a procedure that gets itself registered again inside the
    // message is found and not called twice.
    s_registry.Insert(lo, proc);
    FrameCallProc(proc, FRAME_MSG_PROC_REGISTERED, 0);
}

// Calls one entry's procedure; `msgIndex` is the index the message reports. The record is built
// field by field: a whole-record copy patched afterwards makes the next level's reads straddle
// stores of different widths, which the processor cannot forward.
inline u32 CallAt(FrameHandler& h, u32 frameId, u32 code, u32 style, u32 msgIndex, uptr value, uptr out) {
    // The message points at the handler's own instance slot, so what a procedure stores there in
    // CREATE is what it finds in later messages. The created bit is bookkeeping and is masked out
    // of the flags it sees.
    const FrameMsg msg = {frameId, code, &h.instance, style, h.flags & ~FRAME_HANDLER_CREATED, msgIndex};
    return h.proc(&msg, value, out);
}

// `index` picks the entry to call, `msgIndex` is what the procedure is told. Creation and
// destruction by the installer report 0 whatever the entry's real place.
u32 CallEntry(FrMsgPart* part, u32 index, u32 msgIndex, u32 code, uptr value, uptr out) {
    FrameHandler& h = part->handlers[index];
    ASSERT(h.proc);
    return CallAt(h, part->frameId, code, part->frame->style, msgIndex, value, out);
}

// The delivery itself, shared by the sending functions so that a message costs one call before its
// procedure's.
inline u32 Deliver(FrMsgPart* part, u32 code, uptr value, uptr out) {
    ASSERT_MSG(code != FRAME_MSG_CREATE && code != FRAME_MSG_DESTROY, "Frame: codes 9 and 11 are not delivered");
    FrameHandler* handlers = part->handlers.Data();
    // The topmost created entry gets the message and its answer is returned; lower entries hear it
    // when a procedure hands it to FrameDefaultProc. While entry 1 of three is being created,
    // entry 2 still lacks the bit, so messages go to entry 1. Nothing of the part is read after
    // the call, so the procedure may destroy the frame.
    for (u32 i = part->handlers.Count(); i-- > 0;) {
        FrameHandler& h = handlers[i];
        if (h.proc && (h.flags & FRAME_HANDLER_CREATED))
            return CallAt(h, part->frameId, code, part->frame->style, i, value, out);
    }
    return 0;
}

FrMsgPart* PartOf(u32 id) {
    return &FrameFromId(id)->msg;
}

void EnsureCodes() {
    if (s_codesReady) return;
    HashConstruct(&s_codes);
    HashInitialize(&s_codes, HASH_NODE_OFFSET(FrCodeEntry, node), 8);
    s_codesReady = true;
}

FrCodeEntry* FindCode(u32 code) {
    return s_codesReady ? static_cast<FrCodeEntry*>(HashFindU32(&s_codes, code)) : nullptr;
}

FrSubNode* FindNode(FrMsgPart* part, u32 code) {
    for (void* n = ListFirst(&part->subscriptions); n; n = ListNext(&part->subscriptions, n)) {
        auto* node = static_cast<FrSubNode*>(n);
        if (node->code == code) return node;
    }
    return nullptr;
}

void FreeNode(FrSubNode* node) {
    ListNodeUnlink(&node->codeLink);
    ListNodeUnlink(&node->frameLink);
    MemFree(node);
}

}  // namespace

// ---- The message part -------------------------------------------------------------------------------

void FrMsgInit(FrMsgPart* part, CFrame* frame, u32 childId) {
    part->frame = frame;
    part->childId = childId;
    ListConstruct(&part->subscriptions, FRAME_LINK);
    part->frameId = FrIdTake(frame);
}

// The subscriptions go first, so no broadcast can reach the part once its handlers and id are
// gone. When the last live id is released the registry is emptied too, and the procedures get
// their unregister message.
void FrMsgTeardown(FrMsgPart* part) {
    while (auto* node = static_cast<FrSubNode*>(ListFirst(&part->subscriptions))) FreeNode(node);
    ListDestruct(&part->subscriptions);
    part->handlers.Clear();
    FrIdRelease(part->frameId);
    if (FrIdLiveCount() == 0) FrRegistryEmpty();
}

void FrRegistryEmpty() {
    // The list is moved out before the calls, so a procedure registered during one of them lands
    // in the fresh registry and does not disturb the walk.
    Array<FrameProc> procs = std::move(s_registry);
    s_registry = Array<FrameProc>(64);
    for (u32 i = procs.Count(); i-- > 0;) FrameCallProc(procs[i], FRAME_MSG_PROC_UNREGISTERED, 0);
}

// ---- Delivery ---------------------------------------------------------------------------------------

u32 FrameCallHandler(FrMsgPart* part, u32 index, u32 code, uptr value, uptr out) {
    return CallEntry(part, index, index, code, value, out);
}

u32 FrameCallProc(FrameProc proc, u32 code, uptr value) {
    ASSERT(proc);
    // The call belongs to no frame: id 0 makes FrameDefaultProc return 0 at once, and the null
    // instance means the procedure must not touch instance data for such codes.
    const FrameMsg msg = {0, code, nullptr, 0, 0, 0};
    return proc(&msg, value, 0);
}

u32 FrameDeliver(FrMsgPart* part, u32 code, uptr value, uptr out) {
    return Deliver(part, code, value, out);
}

// Continues a message below the entry that is handling it. From index 3, with entry 2 emptied,
// entry 1 is called and told index 1, so it can pass the message on in turn. At the bottom the
// answer is 0.
u32 FrameDefaultProc(const FrameMsg* msg, uptr value, uptr out) {
    ASSERT(msg);
    // One look at the id table: id 0 is never live, and the record comes with the answer.
    CFrame* frame = FrLiveRecord(msg->frameId);
    if (!frame) return 0;
    const u32 code = msg->code;
    // Creation and destruction are sent to the entries one by one, so passing them down would
    // deliver them twice.
    if (code == FRAME_MSG_CREATE || code == FRAME_MSG_DESTROY) return 0;
    FrMsgPart* part = &frame->msg;
    const u32 index = msg->handlerIndex;
    ASSERT_MSG(index < part->handlers.Count(), "Frame: handler index beyond the stack");
    FrameHandler* handlers = part->handlers.Data();
    for (u32 i = index; i-- > 0;) {
        FrameHandler& h = handlers[i];
        if (h.proc) return CallAt(h, msg->frameId, code, msg->style, i, value, out);
    }
    return 0;
}

u32 FrameSendMsg(u32 frame, u32 code, uptr value, uptr out) {
    ASSERT_MSG(code >= FRAME_MSG_USER, "Frame: codes below 64 are the frame system's");
    return Deliver(PartOf(frame), code, value, out);
}

// The frame's own handlers are asked first and can write an answer into the record; a nonzero one
// ends the matter, otherwise the parent hears of it. The record lives on the stack, so receivers
// may not keep its address. Without a parent nothing is sent.
u32 FrameRaiseNotify(FrMsgPart* part, u32 code, uptr arg, uptr data) {
    FrRelation* parent = part->frame->relation.parent;
    if (!parent) return 0;
    const u32 id = part->frameId;
    FrameNotify record = {id, part->childId, code, arg, data, 0};
    FrameDeliver(part, FRAME_MSG_NOTIFY, reinterpret_cast<uptr>(&record), reinterpret_cast<uptr>(&record.answer));
    // The frame's own procedure may have destroyed it, and `part` with it.
    if (!FrameIdIsLive(id)) return 0;
    if (record.answer) return record.answer;
    return FrameDeliver(&parent->frame->msg, FRAME_MSG_CHILD_NOTIFY, reinterpret_cast<uptr>(&record), 0);
}

u32 FrameNotifyParent(u32 frame, u32 code, uptr arg, uptr data) {
    ASSERT_MSG(code > FRAME_NOTIFY_CLICKED, "Frame: notification codes up to 5 are the frame system's");
    return FrameRaiseNotify(PartOf(frame), code, arg, data);
}

// ---- Installation -----------------------------------------------------------------------------------

void FrameInstallProcs(FrMsgPart* part, FrameProc proc, uptr param) {
    CFrame* frame = part->frame;
    FrRelation* parent = frame->relation.parent;
    Array<uptr> params(8);
    FrameProc p = proc;
    u32 flags = 0;
    uptr c = param;
    while (p) {
        // A repeated procedure would make the chain run in a circle without end.
        for (const FrameHandler& h : part->handlers)
            ASSERT_MSG(h.proc != p, "Frame: a procedure chain returns to an earlier procedure");
        Register(p);
        part->handlers.Push({p, 0, flags});
        params.Push(c);
        // The base parameter starts out as the procedure's own, so a class that leaves it alone
        // hands its parameter on. The style goes by address, so classes can add style bits here.
        FrameClassQuery q = {parent ? parent->frame->msg.frameId : 0, &frame->style, c, nullptr, 0, c};
        FrameCallProc(p, FRAME_MSG_CLASS_QUERY, reinterpret_cast<uptr>(&q));
        ASSERT_MSG(!(q.baseFlags & FRAME_HANDLER_CREATED), "Frame: base flags with bit 31");
        ASSERT_MSG(q.base != p, "Frame: a procedure names itself as its base");
        p = q.base;
        flags = q.baseFlags;
        c = q.baseParam;
    }
    const u32 n = part->handlers.Count();
    for (u32 i = 0; i < n / 2; ++i) std::swap(part->handlers[i], part->handlers[n - 1 - i]);

    // The style hooks and the state changes wait until the whole chain has been asked, because a
    // class query may still alter the style; they come before CREATE, so the procedures start with
    // both in place.
    FrContentOnStyle(frame);
    FrKeyOnStyle(frame);
    FrMouseOnStyle(frame);
    FrRectOnStyle(frame);
    if (frame->style & FRAME_STYLE_TOP_LEVEL) FrameTopLevelJoin(&frame->relation);
    u32 set = 0;
    if (frame->style & FRAME_STYLE_HIDDEN) set |= FRAME_STATE_HIDDEN;
    if (frame->style & FRAME_STYLE_DISABLED) set |= FRAME_STATE_DISABLED;
    if (set) FrameChangeState(frame, set, 0, 0);

    // For a chain C, B, A the stack is now A, B, C while params still holds C, B, A: i = 0 takes
    // params[2], the one for A. The count is read again because a CREATE procedure may have
    // cleared the stack.
    for (u32 i = 0; i < n && i < part->handlers.Count(); ++i) {
        // Set before the call, so a procedure can already receive messages during its own CREATE.
        part->handlers[i].flags |= FRAME_HANDLER_CREATED;
        uptr word = params[n - 1 - i];
        CallEntry(part, i, 0, FRAME_MSG_CREATE, reinterpret_cast<uptr>(&word), 0);
    }
}

// Runs from the top down, the reverse of creation, so a procedure goes before the bases it builds
// on. Its created bit is cleared after its DESTROY, and later messages then reach the entries
// below that still work.
void FrameMsgDestroy(FrMsgPart* part) {
    for (u32 i = part->handlers.Count(); i-- > 0;) {
        if (i >= part->handlers.Count() || !part->handlers[i].proc) continue;
        CallEntry(part, i, 0, FRAME_MSG_DESTROY, 0, 0);
        if (i < part->handlers.Count()) part->handlers[i].flags &= ~FRAME_HANDLER_CREATED;
    }
    part->handlers.Clear();
}

// ---- The handler stack ------------------------------------------------------------------------------

void FrameSetHandler(u32 frame, u32 index, FrameProc proc, u32 flags) {
    FrMsgPart* part = PartOf(frame);
    ASSERT_MSG(index < part->handlers.Count(), "Frame: handler index beyond the stack");
    ASSERT_MSG(part->handlers[index].instance == 0, "Frame: the replaced procedure still keeps an instance");
    if (part->handlers[index].proc) CallEntry(part, index, index, FRAME_MSG_DESTROY, 0, 0);
    ASSERT_MSG(FrameIdIsLive(frame) && index < part->handlers.Count(), "Frame: the handler went away");
    part->handlers[index].proc = proc;
    part->handlers[index].flags = flags | FRAME_HANDLER_CREATED;
    // A null procedure leaves an empty entry, which delivery and FrameDefaultProc step over; the
    // indices of the others stay as they were.
    if (!proc) return;
    Register(proc);
    // There is no installation parameter on this path, so CREATE gets a zero word.
    uptr zero = 0;
    CallEntry(part, index, index, FRAME_MSG_CREATE, reinterpret_cast<uptr>(&zero), 0);
    if (FrameIdIsLive(frame) && index < part->handlers.Count()) part->handlers[index].flags |= FRAME_HANDLER_CREATED;
}

u32 FramePushHandler(u32 frame, FrameProc proc, u32 flags) {
    FrMsgPart* part = PartOf(frame);
    // Pushed empty first, so FrameSetHandler finds a valid index and has no earlier procedure to
    // destroy.
    part->handlers.Push({nullptr, 0, 0});
    const u32 index = part->handlers.Count() - 1;
    FrameSetHandler(frame, index, proc, flags);
    return index;
}

// Drops the entry as it stands and sends no DESTROY; FrameSetHandler with a null procedure is the
// call that sends it.
void FramePopHandler(u32 frame, u32 index) {
    FrMsgPart* part = PartOf(frame);
    ASSERT_MSG(!part->handlers.IsEmpty() && index == part->handlers.Count() - 1, "Frame: only the top handler pops");
    part->handlers.Pop();
}

bool FrameHasHandler(u32 frame, FrameProc proc) {
    for (const FrameHandler& h : PartOf(frame)->handlers)
        if (h.proc == proc) return true;
    return false;
}

// `set` wins over `clear`. The created bit is barred from both masks, because delivery relies on
// it to tell which entries may be called.
void FrameSetHandlerFlags(u32 frame, FrameProc proc, u32 set, u32 clear) {
    ASSERT_MSG(!(set & FRAME_HANDLER_CREATED) && !(clear & FRAME_HANDLER_CREATED), "Frame: negative flag mask");
    for (FrameHandler& h : PartOf(frame)->handlers)
        if (h.proc == proc) h.flags = set | (h.flags & ~clear);
}

// ---- Subscriptions and broadcasts -------------------------------------------------------------------

void FrameSubscribeCode(FrMsgPart* part, u32 code) {
    // A second subscription to the same code is ignored, so a broadcast reaches a frame once and
    // one unsubscribe is enough.
    if (FindNode(part, code)) return;
    EnsureCodes();
    FrCodeEntry* entry = FindCode(code);
    if (!entry) {
        entry = new (MEM_ALLOC(sizeof(FrCodeEntry), MEM_FLAG_ZERO)) FrCodeEntry();
        entry->code = code;
        ListConstruct(&entry->subscribers, CODE_LINK);
        HashAdd(&s_codes, entry, HashWord(code));
    }
    auto* node = static_cast<FrSubNode*>(MEM_ALLOC(sizeof(FrSubNode), MEM_FLAG_ZERO));
    node->part = part;
    node->code = code;
    node->entry = entry;
    ListInitOffset(&node->codeLink, CODE_LINK);
    ListInitOffset(&node->frameLink, FRAME_LINK);
    ListNodeLink(&entry->subscribers, node, LIST_LINK_BEFORE, nullptr);
    ListNodeLink(&part->subscriptions, node, LIST_LINK_BEFORE, nullptr);
}

void FrameUnsubscribeCode(FrMsgPart* part, u32 code) {
    if (FrSubNode* node = FindNode(part, code)) FreeNode(node);
}

void FrameSubscribe(u32 frame, u32 code) {
    FrameSubscribeCode(PartOf(frame), code);
}

void FrameUnsubscribe(u32 frame, u32 code) {
    FrameUnsubscribeCode(PartOf(frame), code);
}

void FrameBroadcastDeliver(u32 code, uptr value, uptr out) {
    FrCodeEntry* entry = FindCode(code);
    if (!entry) return;
    // Every subscriber of this moment gets it once; nodes go back as they are served, so the order
    // survives and nodes removed meanwhile are simply gone from the waiting list.
    ListHead waiting;
    ListConstruct(&waiting, CODE_LINK);
    ListSplice(&waiting, &entry->subscribers, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    while (auto* node = static_cast<FrSubNode*>(ListFirst(&waiting))) {
        // Put back before delivery, because the procedure may free the node, which then unlinks
        // from the list it is on; the node is not read after the call. If A's procedure
        // unsubscribes B, the next node taken is C. A frame that subscribes now joins the entry's
        // list and waits for the next broadcast.
        ListNodeLink(&entry->subscribers, node, LIST_LINK_BEFORE, nullptr);
        FrameDeliver(node->part, code, value, out);
    }
    ListDestruct(&waiting);
}

void FrameBroadcast(u32 code, uptr value, uptr out) {
    ASSERT_MSG(code >= FRAME_MSG_USER, "Frame: codes below 64 are the frame system's");
    // Before the system has started the broadcast is silently dropped.
    if (!FrSystemIsStarted()) return;
    FrCheckThread();
    FrameBroadcastDeliver(code, value, out);
}

// ---- Paint messages ---------------------------------------------------------------------------------

u32 FrameSendPaint(u32 frame, u32 word0, u32 word1, const FrameRect* rect, u32 layer, HandleRecord** modelOut) {
    ASSERT(rect);
    ASSERT_MSG(layer < FRAME_LAYER_COUNT, "Frame: layer above 9");
    // The rectangle is copied, and the record is valid for the length of the call.
    FramePaint paint = {word0, word1, *rect, layer, modelOut};
    return FrameDeliver(PartOf(frame), FRAME_MSG_PAINT, reinterpret_cast<uptr>(&paint), 0);
}

u32 FrameSendPaintMsg(u32 frame, u32 code, u32 word0, u32 word1, const FrameRect* rect, const uptr words[5]) {
    ASSERT_MSG(code >= FRAME_MSG_USER, "Frame: codes below 64 are the frame system's");
    ASSERT(word0 != 0 && rect && words);
    FramePaintMsg paint = {word0, word1, *rect, {}};
    // An array parameter is just a pointer, so the size is taken from the record's own array; the
    // caller must supply that many words.
    std::memcpy(paint.words, words, sizeof(paint.words));
    return FrameDeliver(PartOf(frame), code, reinterpret_cast<uptr>(&paint), 0);
}

namespace {

// Components are not masked, so each must lie in 0 to 255 or it spills into its neighbour.
// Argb(32, 32, 32, 255) gives 0xFF202020.
constexpr u32 Argb(u32 r, u32 g, u32 b, u32 a) {
    return a << 24 | r << 16 | g << 8 | b;
}

// Indexed by layer, 0 to 9; the last two are black with an alpha of 32, the others are opaque.
constexpr u32 LAYER_COLORS[FRAME_LAYER_COUNT] = {
    Argb(0, 0, 0, 255),       Argb(32, 32, 32, 255),    Argb(128, 128, 128, 255), Argb(255, 255, 255, 255),
    Argb(128, 128, 128, 255), Argb(128, 128, 128, 255), Argb(255, 255, 255, 255), Argb(255, 255, 255, 255),
    Argb(0, 0, 0, 32),        Argb(0, 0, 0, 32),
};

constexpr u32 COLOR_MATERIAL_FLAGS = 0x3E0;

}  // namespace

u32 FrameGetLayerColor(u32 layer) {
    ASSERT_MSG(layer < FRAME_LAYER_COUNT, "Frame: layer above 9");
    return LAYER_COLORS[layer];
}

// Fills the painted rectangle with its layer's color and answers 0 without asking the handlers
// below; other messages pass down to them. The material handle built here is closed again once the
// quad is added.
u32 FrameLayerColorProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code != FRAME_MSG_PAINT) return FrameDefaultProc(msg, value, out);
    const auto* paint = reinterpret_cast<const FramePaint*>(value);
    HandleRecord* material = GrBuildColorMaterial(FrameGetLayerColor(paint->layer), COLOR_MATERIAL_FLAGS, 0);
    const float size[2] = {1, 1};
    const float origin[2] = {0, 0};
    FrameAddQuad(msg->frameId, &paint->rect, material, size, origin, paint->layer, paint->modelOut);
    HandleClose(material);
    return 0;
}

// ---- Generic handlers -------------------------------------------------------------------------------

namespace {

// The object must begin with its 32-bit frame id. The helpers below that take an object depend on
// that layout; memcpy reads it without assuming the object's type.
u32 FrameOf(const void* object) {
    u32 id;
    std::memcpy(&id, object, sizeof(id));
    return id;
}

FrameMeasure* MeasureOf(uptr value) {
    return reinterpret_cast<FrameMeasure*>(value);
}

}  // namespace

// Frees the block without running a destructor. The slot is zeroed afterwards so no stale pointer
// stays in the handler, and FrameSetHandler's assertion on the instance then holds.
void FrameObjectFree(const FrameMsg* msg) {
    MemFree(reinterpret_cast<void*>(*msg->instance));
    *msg->instance = 0;
}

void FrameObjectFreeNoDtor(const FrameMsg* msg) {
    FrameObjectFree(msg);
}

void FrameObjectDestroyFrame(const void* object) {
    FrameDestroy(FrameOf(object));
}

void FrameObjectRedraw(const void* object) {
    FrameClearContent(FrameOf(object));
}

// Meant for CLASS_QUERY: it writes through to the frame's style, which FrameInstallProcs reads
// after the chain has been asked. Set later, the bit would miss the top-level join.
void FrameClassStyleTopLevel(uptr query) {
    *reinterpret_cast<FrameClassQuery*>(query)->style |= FRAME_STYLE_TOP_LEVEL;
}

void FrameClassStyleUnitMouse(uptr query) {
    *reinterpret_cast<FrameClassQuery*>(query)->style |= FRAME_STYLE_UNIT_MOUSE;
}

void FrameMeasureAsOffered(uptr measure) {
    FrameMeasure* m = MeasureOf(measure);
    m->result[0] = m->width;
    m->result[1] = m->height;
}

// The offered height is ignored: 200 by 50 gives 200 by 32.
void FrameMeasureFixedHeight32(uptr measure) {
    FrameMeasure* m = MeasureOf(measure);
    m->result[0] = m->width;
    m->result[1] = 32.0f;
}

// Hands the whole offer to child 0 and takes the child's size as the frame's own, with nothing
// added around it.
void FrameMeasureAsChild0(const FrameMsg* msg, uptr measure) {
    FrameMeasure* m = MeasureOf(measure);
    const float offered[2] = {m->width, m->height};
    FrameCalcSize(m->result, FrameGetChild(msg->frameId, 0), offered);
}

// Travels through FrameRaiseNotify, so the frame's own handlers may answer before the parent hears
// it.
u32 FrameNotifyActivated(const void* object) {
    return FrameNotifyParent(FrameOf(object), FRAME_NOTIFY_ACTIVATED, 0, 0);
}

// A nonzero word sends nothing and returns 0.
u32 FrameNotifyActivatedIfZero(const void* object, u32 word) {
    return word ? 0 : FrameNotifyActivated(object);
}

// 64 is the lowest code FrameSendMsg accepts; what it and the other numbers used below mean is up
// to the receiving procedure.
u32 FrameChild0Send64(const void* object, uptr arg) {
    return FrameSendMsg(FrameGetChild(FrameOf(object), 0), 64, arg, 0);
}

u32 FrameChild0Send68(const void* object) {
    return FrameSendMsg(FrameGetChild(FrameOf(object), 0), 68, 0, 0);
}

u32 FrameSendCmd66NoArg(u32 frame) {
    return FrameSendMsg(frame, 66, 0, 0);
}

u32 FrameSendCmd66(u32 frame, uptr arg) {
    return FrameSendMsg(frame, 66, arg, 0);
}

u32 FrameSendCmd69(u32 frame, uptr arg) {
    return FrameSendMsg(frame, 69, arg, 0);
}

u32 FrameSendCmd70(u32 frame, uptr arg) {
    return FrameSendMsg(frame, 70, arg, 0);
}
