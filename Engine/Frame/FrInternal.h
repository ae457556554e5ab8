// The frame record and what the parts of the frame system share inside the module.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrInput.h"
#include "Engine/Frame/FrParts.h"

struct CFrame;

// Message part: handler stack, ids and subscriptions.
struct FrMsgPart {
    Array<FrameHandler> handlers{21};
    u32 childId = 0;
    u32 frameId = 0;
    ListHead subscriptions;
    CFrame* frame = nullptr;
};


// Relation part. A part without a parent is the root or an iteration marker (frame null).
struct FrRelation {
    FrRelation* parent = nullptr;  // child key: (parent, childId)
    u32 childId = 0;
    u32 nameHash = 0;  // name key: (parent, nameHash); 0 without a name
    ListHead created;  // children in creation order
    ListHead layered;  // children in layer order
    i32 layer = 0;
    ListLink createdLink;
    ListLink layeredLink;
    HashNode childNode;
    HashNode nameNode;
    bool inChildHash = false;
    bool inNameHash = false;
    CFrame* frame = nullptr;
};

struct CFrame {
    FrCachePart cache;
    FrContentPart content;
    FrCursorPart cursor;
    FrFormPart form;
    FrKeyPart key;
    FrLayoutItemList layoutItems;
    FrMousePart mouse;
    FrMsgPart msg;
    FrNonClientPart nonClient;
    FrRectPart rect;
    FrRelation relation;
    u32 state = FRAME_STATE_INITIAL | FRAME_STATE_HIDE_WITH_UI;
    u32 style = 0;
    FrTextPart text;
    FrTimerList timers;
    FrTooltipPart tooltip;
    uptr user = 0;
    FrInputPart input;  // the mouse, key, cursor and tooltip parts' fields
};

// ---- Ids (FrRecord.cpp) -------------------------------------------------------------------------------
// The id table: a record, null for a free id, or the dying mark (all bits set) for an id waiting for
// the time step.
extern Array<CFrame*> g_frIds;
inline constexpr uptr FR_ID_DYING = ~uptr{0};
// The record of a live id, else null. Without the owner-thread check: the message path passes
// messages down many times per delivery, and the delivery has checked the thread already.
inline CFrame* FrLiveRecord(u32 id) {
    if (id >= g_frIds.Count()) return nullptr;
    CFrame* f = g_frIds.Data()[id];
    return reinterpret_cast<uptr>(f) != FR_ID_DYING ? f : nullptr;
}
inline bool FrameIdIsLive(u32 id) {
    return FrLiveRecord(id) != nullptr;
}
// The owner thread's mark while the frame system runs, else null (FrSystem.cpp). A thread's mark is
// the address of its own t_frThreadMark: every message checks its thread, and this costs no call.
extern const void* g_frOwner;
extern thread_local constinit char t_frThreadMark;
// The calling thread must own the frame system.
inline void FrCheckThread() {
    ASSERT_MSG(!g_frOwner || g_frOwner == &t_frThreadMark, "Frame: called from another thread");
}
// A failed check for any id that is not live.
inline CFrame* FrameFromId(u32 id) {
    FrCheckThread();
    CFrame* f = FrLiveRecord(id);
    ASSERT_MSG(f, "Frame: not a live frame id");
    return f;
}
// The record of a live id, the root for 0.
CFrame* FrameFromIdOrRoot(u32 id);
u32 FrIdLiveCount();
// The message part takes an id for its record and gives it back dying (pending until the time step).
u32 FrIdTake(CFrame* frame);
void FrIdRelease(u32 id);
// The table starts afresh (no frame may be live).
void FrIdReset();
// The pending ids become free ids (the time step).
void FrIdReleasePending();
void FrameChangeState(CFrame* frame, u32 set, u32 clear, u32 toggle);
CFrame* FrameRecordCtor(CFrame* parent, u32 style, u32 childId, const char16_t* name);
CFrame* FrameRootCtor();
void FrameRecordDestroy(CFrame* frame);
bool FrSystemIsStarted();
// The screen in interface units.
void FrGetScreenSize(float* width, float* height);

// ---- Messages (FrMsg.cpp) ----------------------------------------------------------------------------
void FrMsgInit(FrMsgPart* part, CFrame* frame, u32 childId);
u32 FrameDeliver(FrMsgPart* part, u32 code, uptr value, uptr out);
u32 FrameCallHandler(FrMsgPart* part, u32 index, u32 code, uptr value, uptr out);
u32 FrameCallProc(FrameProc proc, u32 code, uptr value);
u32 FrameRaiseNotify(FrMsgPart* part, u32 code, uptr arg, uptr data);
void FrameInstallProcs(FrMsgPart* part, FrameProc proc, uptr param);
void FrameMsgDestroy(FrMsgPart* part);
// The message part's teardown: subscriptions removed, the id dying and pending, the registry
// emptied with code 6 when no frame is left.
void FrMsgTeardown(FrMsgPart* part);
void FrameSubscribeCode(FrMsgPart* part, u32 code);
void FrameUnsubscribeCode(FrMsgPart* part, u32 code);
void FrameBroadcastDeliver(u32 code, uptr value, uptr out);
void FrRegistryEmpty();

// ---- Tree (FrRelation.cpp) -------------------------------------------------------------------------
void FrameRelationInit(FrRelation* relation, FrRelation* parent, u32 childId, const char16_t* name);
void FrameRelationDestroy(FrRelation* relation);
FrRelation* FrameRelationGet(FrRelation* relation, u32 kind, FrRelation* start);
CFrame* FrameFindChild(FrRelation* parent, u32 childId);
CFrame* FrameFindChildByName(FrRelation* parent, u32 nameHash);
CFrame* FrameGetRoot();
bool FrRootExists();
void FrameTopLevelJoin(FrRelation* relation);
void FrameTopLevelLeave(FrRelation* relation);
void FrameTopLevelList(Array<CFrame*>* out);
void FrameMarkerInit(FrRelation* marker);
CFrame* FrameMarkerStep(FrRelation* parent, u32 kind, FrRelation* marker);
void FrRelationSystemInit();

// ---- Tests ---------------------------------------------------------------------------------------------
float FrameGetRenderCarryForTest();

// ---- Queues of frames (FrQueue.cpp) -----------------------------------------------------------------
// A FIFO of frames linked through one FrLink of each record.
struct FrQueue {
    FrLink& (*linkOf)(CFrame* frame);
    CFrame* head = nullptr;
    CFrame* tail = nullptr;
};
void FrQueuePush(FrQueue* queue, CFrame* frame);  // at the tail; taken out first when queued
void FrQueueRemove(FrQueue* queue, CFrame* frame);  // nothing when not queued
CFrame* FrQueuePop(FrQueue* queue);  // null when empty
inline bool FrQueueHas(FrQueue* queue, CFrame* frame) {
    return queue->linkOf(frame).linked;
}

// ---- Shared helpers of the layout, content and draw parts ----------------------------------------
inline CFrame* FrParentOf(CFrame* frame) {
    return frame->relation.parent ? frame->relation.parent->frame : nullptr;
}
inline u32 FrIdOf(CFrame* frame) {
    return frame->msg.frameId;
}
// Children in creation order: first, then each next (null after the last).
CFrame* FrFirstChild(CFrame* frame);
CFrame* FrNextChild(CFrame* frame, CFrame* child);
// The area that the parent grants (whole pixels; the screen for a top-level frame or the root).
FrameRect FrRectParentArea(CFrame* frame);
// The frame's own clip rectangle widened to whole pixels.
FrameRect FrRectOwnArea(CFrame* frame);
// Any of the state bits 0x20202 on the frame or an ancestor.
bool FrIsHiddenInTree(CFrame* frame);
void FrameRectBindOwnView(FrRectPart* rect);
void FrameRectBindParentView(FrRectPart* rect);
u32 FrameHitTest(FrRectPart* rect, const float point[2]);
CFrame* FrFrameOfRect(FrRectPart* rect);

// ---- Rectangle part (FrRect.cpp) ------------------------------------------------------------------
void FrameRectSetPosTopLeft(FrRectPart* rect, const float position[2]);
void FrameRectGetPosTopLeft(FrRectPart* rect, float out[2]);
void FrameRectGetMaxSize(FrRectPart* rect, float out[2]);
void FrameRectInvalidate(FrRectPart* rect, bool changed);
void FrameLocalToNormalized(FrRectPart* rect, const float point[2], float out[2]);

// ---- Content part (FrContent.cpp) ------------------------------------------------------------------
u32 FrContentAddModels(CFrame* frame, u32 count, HandleRecord* const* models, u32 layer, bool adopt);
void FrContentDropLayers(CFrame* frame, u32 mask);
void FrContentInvalidate(CFrame* frame, u32 kind, u32 mask);
void FrContentInvalidateLayers(CFrame* frame, u32 mask);
void FrContentInvalidateTree(CFrame* frame);
void FrContentRepaint(CFrame* frame);
void FrContentRebindViews(CFrame* frame, u32 mask);
float FrContentGetEffectiveOpacity(CFrame* frame);  // 1 for none
void FrContentApplyOpacity(CFrame* frame, float value);
// Appends one layer's models (layer 0: the modal overlay first); 0 when the frame has no such layer.
u32 FrContentAppendLayer(CFrame* frame, u32 layer, Array<HandleRecord*>* list);
u32 FrContentGetPaintMaskForTest();

// ---- Frame models (FrModel.cpp) ---------------------------------------------------------------------
// a: texture coordinates of the (left, top) corner; b: of (right, bottom).
HandleRecord* FrModelMakeQuad(const FrameRect* rect, const float a[2], const float b[2], HandleRecord* material);
HandleRecord* FrModelGetFileMaterial(const char16_t* file, u32 blendOp, u32 flags);
HandleRecord* FrModelMakeImageQuad(const FrameRect* rect, const char16_t* file, const float texSize[2],
                                   const float srcOrigin[2], const float srcSize[2], u32 blendOp, u32 flags);
HandleRecord* FrModelMakeNineSlice(const FrameRect* rect, const float borders[4], const char16_t* file,
                                   const float texSize[2], u32 blendOp, u32 flags);
HandleRecord* FrModelMakeOutline(const FrameRect* rect, u32 color, u32 pattern);
HandleRecord* FrModelMakePatternTexture(u32 color, u32 pattern);
void FrModelCacheClear();
u32 FrModelCacheCountForTest();
u32 FrModelCacheBucketsForTest();

// ---- Draw cache (FrCache.cpp) ----------------------------------------------------------------------
void FrCacheInvalidateDrawList();
void FrCacheDiscardCommands();
CFrame** FrCacheGetDrawList(u32* count);
u32 FrCacheGetDrawKey(CFrame* frame);
void FrCacheShowInterface(bool show);
bool FrCacheIsInterfaceShown();
void FrCacheBuildDrawList();
void FrCacheBuildCommands();
void FrCacheExecute(float seconds);
struct FrDrawCommand {
    u32 kind;
    u32 first;
    u32 count;
};
const Array<FrDrawCommand>& FrCacheGetCommandsForTest();
u32 FrCacheBuildCountForTest();  // command-list builds so far

// ---- System (FrSystem.cpp) -------------------------------------------------------------------------
HandleRecord* FrGetDevice();
// The screen size in force, applied again (the text scale changed).
void FrReapplyScreenSize();
