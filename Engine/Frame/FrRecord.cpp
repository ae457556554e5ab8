// Frame ids, the frame record, creating, closing and destroying frames, and the state word.
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Frame/FrInternal.h"

// Entry 0 is reserved so that 0 never names a frame.
Array<CFrame*> g_frIds{64};

namespace {

// Ids ready for reuse, taken from the end. A released id waits in s_pending first and gets here
// through FrIdReleasePending.
Array<u32> s_freeIds{64};
Array<u32> s_pending{64};
u32 s_live;

// Frames past their notification 3: neither they nor their ancestors may be destroyed again.
Array<CFrame*> s_destroying{16};

void EnsureReserved() {
    if (g_frIds.IsEmpty()) g_frIds.Push(nullptr);
}

CFrame* ParentOf(const CFrame* frame) {
    return frame->relation.parent ? frame->relation.parent->frame : nullptr;
}

CFrame* LastChild(CFrame* frame) {
    FrRelation* child = FrameRelationGet(&frame->relation, FRAME_REL_LAST_CREATED, nullptr);
    return child ? child->frame : nullptr;
}

// Walks from each frame under destruction up to the root; the given frame must not be on that
// path. Children of such a frame are allowed, which is how FrameRecordDestroy takes its subtree
// down.
void CheckNotBeingDestroyed(const CFrame* frame) {
    for (const CFrame* busy : s_destroying) {
        for (const CFrame* f = busy; f; f = ParentOf(f))
            ASSERT_MSG(f != frame, "Frame: destroyed again while its destruction runs");
    }
}

void RemoveDestroying(const CFrame* frame) {
    for (u32 i = s_destroying.Count(); i-- > 0;) {
        if (s_destroying[i] == frame) {
            // The order of the list carries no meaning, so the last entry fills the gap.
            s_destroying[i] = s_destroying.Last();
            s_destroying.Pop();
            return;
        }
    }
}

}  // namespace

// ---- Ids --------------------------------------------------------------------------------------------

CFrame* FrameFromIdOrRoot(u32 id) {
    return id ? FrameFromId(id) : FrameGetRoot();
}

u32 FrIdLiveCount() {
    return s_live;
}

// Reuses the most recently freed id, or else grows the table. Entry 0 is reserved first, so the
// smallest id handed out is 1.
u32 FrIdTake(CFrame* frame) {
    EnsureReserved();
    u32 id;
    if (!s_freeIds.IsEmpty()) {
        id = s_freeIds.Last();
        s_freeIds.Pop();
        g_frIds[id] = frame;
    } else {
        id = g_frIds.Count();
        g_frIds.Push(frame);
    }
    ++s_live;
    return id;
}

// Marks the entry as dying instead of freeing it. Until FrIdReleasePending runs, the id cannot go
// to a new frame, so code that still holds it finds a dead id and not a stranger.
void FrIdRelease(u32 id) {
    ASSERT(FrameIdIsLive(id));
    g_frIds[id] = reinterpret_cast<CFrame*>(FR_ID_DYING);
    s_pending.Push(id);
    --s_live;
}

void FrIdReleasePending() {
    for (u32 id : s_pending) {
        g_frIds[id] = nullptr;
        s_freeIds.Push(id);
    }
    s_pending.Clear();
}

// Only for when no frame is live: the clear makes the numbering start over, and ids still pending
// are dropped with it.
void FrIdReset() {
    ASSERT(s_live == 0);
    g_frIds.Clear();
    s_freeIds.Clear();
    s_pending.Clear();
    EnsureReserved();
}

// ---- The record -------------------------------------------------------------------------------------

void FrameChangeState(CFrame* frame, u32 set, u32 clear, u32 toggle) {
    const u32 old = frame->state;
    // Clear acts first, then set, then toggle, so a bit in both set and clear ends up set. With
    // old 6, set 1, clear 6 and toggle 4 the result is 1 ^ 4 = 5.
    const u32 now = toggle ^ (set | (old & ~clear));
    const u32 changed = old ^ now;
    // Stored before the parts are told, so they read the new word from the frame as well. They are
    // called even when no bit changed.
    frame->state = now;
    FrCacheOnState(frame, now, changed);
    FrContentOnState(frame, now, changed);
    FrKeyOnState(frame, now, changed);
    FrMouseOnState(frame, now, changed);
    FrTextOnState(frame, now, changed);
}

CFrame* FrameRecordCtor(CFrame* parent, u32 style, u32 childId, const char16_t* name) {
    CFrame* f = new (MEM_ALLOC(sizeof(CFrame), 0)) CFrame();
    // Set before the parts are built, so their init hooks can read the style.
    f->style = style;
    FrCacheInit(f);
    FrContentInit(f);
    FrCursorInit(f);
    FrFormInit(f);
    FrKeyInit(f);
    FrLayoutItemsInit(f);
    FrMouseInit(f);
    FrMsgInit(&f->msg, f, childId);
    FrNonClientInit(f);
    FrRectInit(f, parent);
    // The relation's way back to its frame, which ParentOf and LastChild follow.
    f->relation.frame = f;
    FrameRelationInit(&f->relation, parent ? &parent->relation : nullptr, childId, name);
    FrTextInit(f, parent);
    FrTimersInit(f);
    FrTooltipInit(f);
    return f;
}

CFrame* FrameRootCtor() {
    return FrameRecordCtor(nullptr, 0, 0, nullptr);
}

// Tells the frame, destroys its children newest first, then tears the parts down and frees the
// record. Handlers run during the first two stages and may destroy the frame themselves, so the id
// is tested after each.
void FrameRecordDestroy(CFrame* frame) {
    ASSERT_MSG(frame->state & FRAME_STATE_CREATED, "Frame: destroyed before it was created");
    CheckNotBeingDestroyed(frame);
    const u32 id = frame->msg.frameId;
    // A nested call from the notification finds the closing bit set and does not notify a second
    // time.
    const bool closing = frame->state & FRAME_STATE_CLOSING;
    FrameChangeState(frame, FRAME_STATE_CLOSING, 0, 0);
    if (!closing) {
        FrameRaiseNotify(&frame->msg, FRAME_NOTIFY_DESTROYED, 0, 0);
        if (!FrameIdIsLive(id)) return;
    }
    s_destroying.Push(frame);
    // The last child is looked up afresh each round, since handlers may have added or removed
    // siblings meanwhile.
    while (CFrame* child = LastChild(frame)) {
        FrameRecordDestroy(child);
        if (!FrameIdIsLive(id)) {
            // The record is gone here; only the pointer's value is compared to take it off the
            // list.
            RemoveDestroying(frame);
            return;
        }
    }
    if (frame->style & FRAME_STYLE_TOP_LEVEL) FrameTopLevelLeave(&frame->relation);
    FrameMsgDestroy(&frame->msg);
    FrKeyTeardown(frame);
    FrMouseTeardown(frame);
    FrTextTeardown(frame);
    FrTooltipDestroy(frame);
    FrTimersDestroy(frame);
    FrTextStyleDestroy(frame);
    FrameRelationDestroy(&frame->relation);
    // The layout queue links run through the record, so it has to leave that queue before its
    // memory is freed.
    FrRectDestroy(frame);
    FrNonClientDestroy(frame);
    FrMsgTeardown(&frame->msg);
    FrMouseDestroy(frame);
    FrLayoutItemsDestroy(frame);
    FrKeyDestroy(frame);
    FrCursorDestroy(frame);
    FrContentDestroy(frame);
    FrCacheDestroy(frame);
    RemoveDestroying(frame);
    // The record was built by placement new in memory from MEM_ALLOC, so destructor and release
    // are separate steps.
    frame->~CFrame();
    MemFree(frame);
}

// ---- Life cycle -------------------------------------------------------------------------------------

u32 FrameCreate(u32 parent, u32 style, u32 childId, FrameProc proc, uptr param, const char16_t* name) {
    FrCheckThread();
    ASSERT_MSG(FrSystemIsStarted(), "Frame: the frame system is not started");
    CFrame* p = FrameFromIdOrRoot(parent);
    CFrame* f = FrameRecordCtor(p, style, childId, name);
    const u32 id = f->msg.frameId;
    // The procedures must be in place before the notification and the created message, or the
    // frame would miss them.
    FrameInstallProcs(&f->msg, proc, param);
    FrameChangeState(f, FRAME_STATE_CREATED, 0, 0);
    FrameRaiseNotify(&f->msg, FRAME_NOTIFY_CREATED, 0, 0);
    // A handler of the notification may have destroyed the new frame: it never hears code 10.
    if (!FrameIdIsLive(id)) return id;
    FrameDeliver(&f->msg, FRAME_MSG_CREATED, 0, 0);
    return id;
}

// Asks the frame, then raises the notification, and either may veto. True means the frame is gone,
// also when a handler destroyed it on the way; false means it was vetoed and stays.
bool FrameRequestClose(u32 id) {
    CFrame* f = FrameFromId(id);
    u32 veto = 0;
    FrameDeliver(&f->msg, FRAME_MSG_CLOSE_QUERY, 0, reinterpret_cast<uptr>(&veto));
    if (!FrameIdIsLive(id)) return true;
    if (veto) return false;
    FrameRaiseNotify(&f->msg, FRAME_NOTIFY_CLOSE, 0, reinterpret_cast<uptr>(&veto));
    if (!FrameIdIsLive(id)) return true;
    if (veto) return false;
    FrameRecordDestroy(f);
    return true;
}

bool FrameDestroy(u32 id) {
    if (!FrameIdIsLive(id)) return false;
    FrameRecordDestroy(FrameFromId(id));
    return true;
}

void FrameDestroyChildren(u32 id) {
    CFrame* f = FrameFromId(id);
    // Destroying a child can run a handler that destroys this frame too, and then f must not be
    // touched.
    while (FrameIdIsLive(id)) {
        CFrame* child = LastChild(f);
        if (!child) break;
        FrameRecordDestroy(child);
    }
}

bool FrameIsValid(u32 id) {
    return FrameIdIsLive(id);
}

bool FrameIsClosing(u32 id) {
    return FrameFromId(id)->state & FRAME_STATE_CLOSING;
}

void FrameSetUserData(u32 id, uptr data) {
    FrameFromId(id)->user = data;
}

uptr FrameGetUserData(u32 id) {
    return FrameFromId(id)->user;
}

u32 FrameTestStyle(u32 id, u32 mask) {
    return FrameFromId(id)->style & mask;
}

u32 FrameGetChildId(u32 id) {
    return FrameFromId(id)->msg.childId;
}

// ---- State ------------------------------------------------------------------------------------------

namespace {

// The shared rule of FrameEnable and FrameShow: `bit` set means off.
u32 SwitchState(u32 id, u32 bit, u32 code, u32 on) {
    CFrame* f = FrameFromId(id);
    const bool isOn = !(f->state & bit);
    // Nothing to switch: the current state is returned as 1 or 0 and no message goes out. After a
    // real change the result is the handler's answer instead, so it does not tell whether the
    // switch worked.
    if (isOn == (on != 0)) return isOn ? 1 : 0;
    FrameChangeState(f, 0, 0, bit);
    return FrameDeliver(&f->msg, code, on, 0);
}

// Unlike SwitchState this sends the frame no message, though the parts are still told through
// FrameChangeState.
void SetOrClear(u32 id, u32 bit, bool set) {
    CFrame* f = FrameFromId(id);
    FrameChangeState(f, set ? bit : 0, set ? 0 : bit, 0);
}

}  // namespace

u32 FrameEnable(u32 id, u32 enable) {
    return SwitchState(id, FRAME_STATE_DISABLED, FRAME_MSG_ENABLED, enable);
}

u32 FrameShow(u32 id, u32 show) {
    return SwitchState(id, FRAME_STATE_HIDDEN, FRAME_MSG_SHOWN, show);
}

bool FrameIsEnabled(u32 id) {
    return !(FrameFromId(id)->state & FRAME_STATE_DISABLED);
}

bool FrameIsVisible(u32 id) {
    return !(FrameFromId(id)->state & FRAME_STATE_HIDDEN);
}

bool FrameHasFocus(u32 id) {
    return FrameFromId(id)->state & FRAME_STATE_FOCUS;
}

bool FrameIsMouseOver(u32 id) {
    return FrameFromId(id)->state & FRAME_STATE_MOUSE_OVER;
}

bool FrameIsEnabledInWindow(u32 id) {
    for (const CFrame* f = FrameFromId(id); f; f = ParentOf(f)) {
        if (f->state & FRAME_STATE_DISABLED) return false;
        // The top-level frame itself still counts; its ancestors do not.
        if (f->style & FRAME_STYLE_TOP_LEVEL) break;
    }
    return true;
}

bool FrameIsShown(u32 id) {
    for (const CFrame* f = FrameFromId(id); f; f = ParentOf(f))
        if (f->state & FRAME_STATE_NOT_DRAWN) return false;
    return true;
}

// Goes all the way to the root, so unlike FrameIsEnabledInWindow a disabled ancestor above the
// top-level frame counts too.
bool FrameIsInteractive(u32 id) {
    for (const CFrame* f = FrameFromId(id); f; f = ParentOf(f))
        if (f->state & (FRAME_STATE_DISABLED | FRAME_STATE_NOT_DRAWN)) return false;
    return true;
}

void FrameEnableRenderMsg(u32 id, bool on) {
    // The bit means off, so the switch is inverted.
    SetOrClear(id, FRAME_STATE_NO_RENDER_MSG, !on);
}

void FrameSetOpacityNotify(u32 id, bool on) {
    SetOrClear(id, FRAME_STATE_OPACITY_NOTIFY, on);
}

void FrameSetHideWithInterface(u32 id, bool hide) {
    SetOrClear(id, FRAME_STATE_HIDE_WITH_UI, hide);
}
