// The draw cache: the frame tree as one ordered draw list, turned into a list of draw commands that
// is kept from render step to render step and executed on the graphics device.
#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrLeastFrame.h"

namespace {

// Walks the frame tree into a list sorted by draw key, compiles that list into viewport,
// render-callback and model-run commands, and replays them on the graphics device. FrCacheDraw
// drives the path: a stale list is rebuilt first, which discards the commands, and new commands
// are compiled when there are none. The functions share the one Cache object s. Tree changes mark
// the list stale, while model changes call FrCacheDiscardCommands. A discard asked for during
// execution waits until the last command has run, because the replay still reads the command and
// handle arrays.
enum : u32 {
    CMD_MODELS = 0,
    CMD_RENDER = 1,
    CMD_OWN_VIEWPORT = 2,
    CMD_PARENT_VIEWPORT = 3,
};

// The layer range is inclusive. The viewport member is a command kind, so it can be pushed as a
// command unchanged and PassRect can read it back during execution.
struct Pass {
    u32 firstLayer;
    u32 lastLayer;
    u32 viewport;
};
constexpr Pass PASSES[] = {{0, 3, CMD_PARENT_VIEWPORT}, {4, 8, CMD_OWN_VIEWPORT}, {9, 9, CMD_PARENT_VIEWPORT}};

struct Cache {
    bool stale = true;
    Array<CFrame*> drawList{64};
    Array<CFrame*> topLevel{64};
    Array<FrDrawCommand> commands{21};
    Array<CFrame*> args{64};
    // Runs parallel to args: the id at an index tells whether the frame pointer at the same index
    // may still be followed.
    Array<u32> argIds{64};
    Array<HandleRecord*> pinned{64};
    Array<Array<HandleRecord*>> batches{8};
    u32 frameCount = 0;
    i32 interfaceCounter = 0;
    bool executing = false;
    bool discardPending = false;
    u32 builds = 0;
};
Cache s;

uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}

void Flush() {
    for (Array<HandleRecord*>& batch : s.batches) {
        if (batch.IsEmpty()) continue;
        // The pinned handles are our own: a layer may close its handles while a run still draws.
        const u32 first = s.pinned.Count();
        // Appending keeps earlier runs at their indices, so a command can name its run by first
        // index and count even after the array has grown.
        for (HandleRecord* m : batch) s.pinned.Push(HandleDuplicate(m));
        GrModelCacheAdd(batch.Count(), s.pinned.Data() + first);
        s.commands.Push({CMD_MODELS, first, batch.Count()});
        batch.Clear();
    }
}

void PushFrameCommand(u32 kind, CFrame* f) {
    s.commands.Push({kind, s.args.Count(), 0});
    s.args.Push(f);
    s.argIds.Push(FrIdOf(f));
}

// Gives f the key and its children higher ones. Neighbouring siblings on one layer share a key; a
// new layer starts above everything used so far. With f at 0 and children on layers 5, 5 and 6,
// the first two get 1; if one of them has a child at 2, the third gets 3.
void AddSubtree(CFrame* f, u32 key, u32* maxKey) {
    if (f->state & FRAME_STATE_NOT_DRAWN) return;
    // A frame hidden with the interface is left out by itself, but its children are still walked,
    // unlike the return above, which drops the whole subtree.
    if (s.interfaceCounter >= 0 || !(f->state & FRAME_STATE_HIDE_WITH_UI)) {
        s.drawList.Push(f);
        f->cache.drawKey = key;
    }
    u32 childKey = key + 1;
    u32 subtreeMax = key;
    bool first = true;
    i32 previousLayer = 0;
    for (FrRelation* r = FrameRelationGet(&f->relation, FRAME_REL_FIRST_LAYER, nullptr); r;
         r = FrameRelationGet(&f->relation, FRAME_REL_NEXT_LAYER, r)) {
        if (!first && r->layer != previousLayer) childKey = subtreeMax + 1;
        first = false;
        previousLayer = r->layer;
        // Top-level frames have their own walk in FrCacheBuildDrawList; following them here too
        // would list them twice.
        if (r->frame->style & FRAME_STYLE_TOP_LEVEL) continue;
        u32 m = subtreeMax;
        AddSubtree(r->frame, childKey, &m);
        subtreeMax = std::max(subtreeMax, std::max(m, childKey));
    }
    *maxKey = std::max(*maxKey, subtreeMax);
}

void EnsureDrawList() {
    if (s.stale) FrCacheBuildDrawList();
}

FrameRect PassRect(CFrame* f, u32 viewport) {
    return viewport == CMD_OWN_VIEWPORT ? FrRectOwnArea(f) : FrRectParentArea(f);
}

bool SameRect(const FrameRect& a, const FrameRect& b) {
    return a.left == b.left && a.bottom == b.bottom && a.right == b.right && a.top == b.top;
}

}  // namespace

// ---- Hooks ----------------------------------------------------------------------------------------------

void FrCacheInit(CFrame* f) {
    f->cache.drawKey = 0;
    ++s.frameCount;
    FrCacheInvalidateDrawList();
}

void FrCacheDestroy(CFrame* f) {
    ASSERT_MSG(s.frameCount > 0, "FrCache: more frames destroyed than made");
    f->cache.drawKey = 0;
    FrCacheInvalidateDrawList();
    // The arrays are released with the last frame, but not while FrCacheExecute is looping over
    // them.
    if (--s.frameCount == 0 && !s.executing) {
        FrCacheDiscardCommands();
        s.drawList.Free();
        s.topLevel.Free();
        s.commands.Free();
        s.args.Free();
        s.argIds.Free();
        s.pinned.Free();
        s.batches.Free();
    }
}

void FrCacheOnState(CFrame*, u32, u32 changed) {
    if (changed & FRAME_STATE_NOT_DRAWN) FrCacheInvalidateDrawList();
}

void FrCacheMarkStale() {
    FrCacheInvalidateDrawList();
}

bool FrCacheIsStaleForTest() {
    return s.stale;
}

void FrCacheClearStaleForTest() {
    s.stale = false;
}

// ---- Lists -----------------------------------------------------------------------------------------------

void FrCacheInvalidateDrawList() {
    s.stale = true;
    FrMouseInvalidate();
}

void FrCacheDiscardCommands() {
    if (s.executing) {
        s.discardPending = true;
        return;
    }
    // The model cache entries go before the handles are closed, since the removal is given those
    // same handle records.
    if (!s.pinned.IsEmpty()) GrModelCacheRemove(s.pinned.Count(), s.pinned.Data());
    for (HandleRecord* m : s.pinned) HandleClose(m);
    s.pinned.Clear();
    s.args.Clear();
    s.argIds.Clear();
    s.commands.Clear();
}

// The array belongs to the cache and is rewritten by the next rebuild, so callers must not keep
// the pointer across tree changes.
CFrame** FrCacheGetDrawList(u32* count) {
    ASSERT_MSG(count, "FrCache: no count out");
    EnsureDrawList();
    *count = s.drawList.Count();
    return s.drawList.Data();
}

u32 FrCacheGetDrawKey(CFrame* f) {
    ASSERT_MSG(f, "FrCache: no frame");
    EnsureDrawList();
    return f->cache.drawKey;
}

void FrCacheShowInterface(bool show) {
    const bool before = s.interfaceCounter >= 0;
    // Calls nest: from 0, two hides give -2 and need two shows before the interface returns. An
    // extra show counts too, so at 1 a single hide leaves it visible. Only a crossing between -1
    // and 0 changes the list.
    s.interfaceCounter += show ? 1 : -1;
    if (before != (s.interfaceCounter >= 0)) FrCacheInvalidateDrawList();
}

bool FrCacheIsInterfaceShown() {
    return s.interfaceCounter >= 0;
}

void FrameShowInterface(bool show) {
    FrCheckThread();
    FrCacheShowInterface(show);
}

bool FrameIsInterfaceShown() {
    return FrCacheIsInterfaceShown();
}

void FrCacheBuildDrawList() {
    s.drawList.Clear();
    s.topLevel.Clear();
    s.stale = false;
    if (!FrRootExists()) return;
    FrameTopLevelList(&s.topLevel);
    u32 maxKey = 0;
    AddSubtree(FrameGetRoot(), 0, &maxKey);
    // Each top-level subtree starts above all keys so far. If the root's tree ends at 4, the first
    // one starts at 5; if that reaches 6, the next starts at 7.
    for (CFrame* t : s.topLevel)
        if (!FrIsHiddenInTree(t)) AddSubtree(t, maxKey + 1, &maxKey);
    // Picking walks the list from the end: equal keys keep their tree-walk order.
    std::stable_sort(s.drawList.begin(), s.drawList.end(),
                     [](const CFrame* a, const CFrame* b) { return a->cache.drawKey < b->cache.drawKey; });
    FrCacheDiscardCommands();
}

// Frames with equal key and rectangle share batches, and a frame's next non-empty layer goes to
// the next batch. If one frame has models on layers 0 and 2 and another on layer 1, the runs are
// first layer 0 with layer 1, then layer 2. A change of key or visible rectangle flushes, so runs
// do not cross either border.
void FrCacheBuildCommands() {
    ++s.builds;
    float screenW, screenH;
    FrGetScreenSize(&screenW, &screenH);
    u32 currentKey = 0;
    FrameRect lastRect = {0, 0, 0, 0};
    bool lastVisible = false;
    for (CFrame* f : s.drawList) {
        if (f->cache.drawKey != currentKey) {
            Flush();
            currentKey = f->cache.drawKey;
        }
        bool callbackPending = f->style & FRAME_STYLE_UNIT_MOUSE;
        u32 batch = 0;
        bool frameDone = false;
        for (const Pass& pass : PASSES) {
            const FrameRect rect = PassRect(f, pass.viewport);
            // The rectangle is remembered across frames, so equal neighbours need no new viewport
            // command. An invisible one is remembered too, which makes a return to the former
            // rectangle emit its command again.
            if (!SameRect(rect, lastRect)) {
                lastRect = rect;
                lastVisible = std::max(rect.left, 0.0f) < std::min(rect.right, screenW) &&
                              std::max(rect.bottom, 0.0f) < std::min(rect.top, screenH);
                if (lastVisible) {
                    Flush();
                    PushFrameCommand(pass.viewport, f);
                }
            }
            if (!lastVisible) continue;
            if (callbackPending && pass.viewport == CMD_OWN_VIEWPORT) {
                callbackPending = false;
                PushFrameCommand(CMD_RENDER, f);
            }
            for (u32 layer = pass.firstLayer; layer <= pass.lastLayer; ++layer) {
                while (s.batches.Count() <= batch) s.batches.Add();
                Array<HandleRecord*>& list = s.batches[batch];
                const u32 before = list.Count();
                if (!FrContentAppendLayer(f, layer, &list)) {
                    // The modal overlay can be appended even when the call returns 0, so the count
                    // decides whether the batch was used, not the result.
                    if (list.Count() > before) ++batch;
                    // A result of 0 means there are no higher layers either. With a render
                    // callback still pending, the later passes must go on so that its command gets
                    // pushed.
                    if (!callbackPending) frameDone = true;
                    break;
                }
                if (list.Count() > before) ++batch;
            }
            if (frameDone) break;
        }
    }
    Flush();
}

void FrCacheExecute(float seconds) {
    HandleRecord* device = FrGetDevice();
    float screenW, screenH;
    FrGetScreenSize(&screenW, &screenH);
    FrameRect viewport = {0, 0, 1, 1};
    s.executing = true;
    for (u32 i = 0; i < s.commands.Count(); ++i) {
        const FrDrawCommand cmd = s.commands[i];
        if (cmd.kind == CMD_MODELS) {
            ASSERT_MSG(cmd.count, "FrCache: an empty model run");
            GrDeviceDrawModels(device, cmd.count, s.pinned.Data() + cmd.first, 1);
            continue;
        }
        // A handler of an earlier command may have destroyed the frame.
        if (!FrameIdIsLive(s.argIds[cmd.first])) continue;
        CFrame* f = s.args[cmd.first];
        if (cmd.kind == CMD_RENDER) {
            // Tested at replay, so switching this state takes effect without compiling the
            // commands again.
            if (f->state & FRAME_STATE_NO_RENDER_MSG) continue;
            const FrameRenderMsg m = {seconds, viewport};
            FrameDeliver(&f->msg, FRAME_MSG_RENDER, Addr(&m), 0);
            continue;
        }
        // The rectangle is read afresh, so it may have moved since compilation. On a screen 800
        // wide, edges -80 and 400 become 0 and 0.5; a left edge of 1000 becomes 1.25, exceeds the
        // right limit of 1 and is ignored below.
        const FrameRect area = PassRect(f, cmd.kind);
        const FrameRect v = {std::max(0.0f, area.left / screenW), std::max(0.0f, area.bottom / screenH),
                             std::min(1.0f, area.right / screenW), std::min(1.0f, area.top / screenH)};
        if (v.left > v.right || v.bottom > v.top) {
            if (cmd.kind == CMD_OWN_VIEWPORT)
                LogPrint(1, u"FrCache: ignored invalid client viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)", v.left,
                         v.bottom, v.right, v.top);
            else
                LogPrint(1, u"FrCache: ignored invalid frame viewport rect (%0.6f,%0.6f,%0.6f,%0.6f)", v.left,
                         v.bottom, v.right, v.top);
            continue;
        }
        viewport = v;
        // The device names its fractions (left, top, right, bottom); ours are y-up in the same places.
        const float fractions[4] = {v.left, v.bottom, v.right, v.top};
        GrDeviceSetViewport(device, fractions);
    }
    // Must be cleared before the postponed discard, which would otherwise only postpone itself
    // again.
    s.executing = false;
    if (s.discardPending) {
        s.discardPending = false;
        FrCacheDiscardCommands();
    }
    const float whole[4] = {0, 0, 1, 1};
    GrDeviceSetViewport(device, whole);
}

void FrCacheDraw(float seconds) {
    // Has to come before the test for empty commands, because rebuilding the list is what empties
    // them.
    EnsureDrawList();
    if (s.commands.IsEmpty()) FrCacheBuildCommands();
    FrCacheExecute(seconds);
}

const Array<FrDrawCommand>& FrCacheGetCommandsForTest() {
    return s.commands;
}

u32 FrCacheBuildCountForTest() {
    return s.builds;
}
