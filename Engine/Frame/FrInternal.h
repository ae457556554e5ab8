// The frame record and what the parts of the frame system share inside the module.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Engine/Frame/FrApi.h"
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
};

// ---- Ids (FrRecord.cpp) -------------------------------------------------------------------------------
bool FrameIdIsLive(u32 id);
CFrame* FrameFromId(u32 id);  // a failed check for any id that is not live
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
// The calling thread must own the frame system.
void FrCheckThread();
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
