// The parts of the frame record that the layout, content, text, input and form steps own, with the
// hooks the record and the system steps call on them. Their bodies live in FrParts.cpp until each
// part's own step gives them work.
#pragma once
#include "Base/rtl/Types.h"

struct CFrame;
struct FrameRect;
struct HandleRecord;

struct FrCachePart {
    u32 drawKey = 0;
};
struct FrTextPart {
    u32 styleIndex = 0;
};
// The parts whose fields come with their steps.
struct FrPartToCome {};
using FrContentPart = FrPartToCome;
using FrCursorPart = FrPartToCome;
using FrFormPart = FrPartToCome;
using FrKeyPart = FrPartToCome;
using FrLayoutItemList = FrPartToCome;
using FrMousePart = FrPartToCome;
using FrNonClientPart = FrPartToCome;
using FrRectPart = FrPartToCome;
using FrTimerList = FrPartToCome;
using FrTooltipPart = FrPartToCome;

// Construction, in record order; the parent is null for the root.
void FrCacheInit(CFrame* frame);
void FrContentInit(CFrame* frame);
void FrCursorInit(CFrame* frame);
void FrFormInit(CFrame* frame);
void FrKeyInit(CFrame* frame);
void FrLayoutItemsInit(CFrame* frame);
void FrMouseInit(CFrame* frame);
void FrNonClientInit(CFrame* frame);
void FrRectInit(CFrame* frame, CFrame* parent);
void FrTextInit(CFrame* frame, CFrame* parent);
void FrTimersInit(CFrame* frame);
void FrTooltipInit(CFrame* frame);

// State changes (new state, changed bits), told in this order: cache, content, key, mouse, text.
void FrCacheOnState(CFrame* frame, u32 state, u32 changed);
void FrContentOnState(CFrame* frame, u32 state, u32 changed);
void FrKeyOnState(CFrame* frame, u32 state, u32 changed);
void FrMouseOnState(CFrame* frame, u32 state, u32 changed);
void FrTextOnState(CFrame* frame, u32 state, u32 changed);

// The style is final, told in this order: content, key, mouse, rectangle (then the relation part
// and the state word).
void FrContentOnStyle(CFrame* frame);
void FrKeyOnStyle(CFrame* frame);
void FrMouseOnStyle(CFrame* frame);
void FrRectOnStyle(CFrame* frame);

// Destruction: first the key, mouse and text teardown, then the parts in the order of the record's
// destruction.
void FrKeyTeardown(CFrame* frame);
void FrMouseTeardown(CFrame* frame);
void FrTextTeardown(CFrame* frame);
void FrTooltipDestroy(CFrame* frame);
void FrTimersDestroy(CFrame* frame);
void FrTextStyleDestroy(CFrame* frame);
void FrRectDestroy(CFrame* frame);
void FrNonClientDestroy(CFrame* frame);
void FrMouseDestroy(CFrame* frame);
void FrLayoutItemsDestroy(CFrame* frame);
void FrKeyDestroy(CFrame* frame);
void FrCursorDestroy(CFrame* frame);
void FrContentDestroy(CFrame* frame);
void FrCacheDestroy(CFrame* frame);

// The draw list must be rebuilt (sibling layers, top-level order).
void FrCacheMarkStale();
bool FrCacheIsStaleForTest();
void FrCacheClearStaleForTest();

// Steps of the render step and of the screen size.
void FrTimersAdvance(float seconds);
void FrLayoutPass();
void FrLayoutRelayoutAll();
void FrMouseRecheck();
void FrContentUpdate(float seconds);
void FrCursorUpdate();
void FrCacheDraw(float seconds);
void FrCursorDraw();
void FrCursorRefresh();
void FrCursorOnEvent(u32 word);

// Event groups handled by the key and mouse parts (payload size, payload).
void FrKeyOnEvent(u32 group, u32 size, const void* payload);
void FrMouseOnEvent(u32 group, u32 size, const void* payload);
// Records the activation value and sends code 19 to the focus frame; returns the value it replaced.
u32 FrKeyOnActivation(u32 word1, u32 value);

// Shut-down steps.
void FrModelCacheFlush();
void FrFontCacheShutdown();

// What the least bodies keep for tests: the last quad added.
struct FrQuadSeenForTest {
    u32 count;
    u32 frame;
    HandleRecord* material;
    u32 layer;
    float rect[4];
};
const FrQuadSeenForTest* FrGetQuadSeenForTest();
