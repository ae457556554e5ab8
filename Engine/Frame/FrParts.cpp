// Hooks of the parts that later steps build: empty until each part gets its work. The draw-list
// flag and the last quad are kept so that the callers' rules can be seen.
#include "Engine/Frame/FrInternal.h"

namespace {

bool s_drawListStale;
FrQuadSeenForTest s_quad;

}  // namespace

void FrCacheInit(CFrame*) {
    FrCacheMarkStale();
}
void FrContentInit(CFrame*) {}
void FrCursorInit(CFrame*) {}
void FrFormInit(CFrame*) {}
void FrKeyInit(CFrame*) {}
void FrLayoutItemsInit(CFrame*) {}
void FrMouseInit(CFrame*) {}
void FrNonClientInit(CFrame*) {}
void FrRectInit(CFrame*, CFrame*) {}
void FrTextInit(CFrame* frame, CFrame* parent) {
    frame->text.styleIndex = parent ? parent->text.styleIndex : 0;
}
void FrTimersInit(CFrame*) {}
void FrTooltipInit(CFrame*) {}

void FrCacheOnState(CFrame*, u32, u32) {}
void FrContentOnState(CFrame*, u32, u32) {}
void FrKeyOnState(CFrame*, u32, u32) {}
void FrMouseOnState(CFrame*, u32, u32) {}
void FrTextOnState(CFrame*, u32, u32) {}

void FrContentOnStyle(CFrame*) {}
void FrKeyOnStyle(CFrame*) {}
void FrMouseOnStyle(CFrame*) {}
void FrRectOnStyle(CFrame*) {}

void FrKeyTeardown(CFrame*) {}
void FrMouseTeardown(CFrame*) {}
void FrTextTeardown(CFrame*) {}
void FrTooltipDestroy(CFrame*) {}
void FrTimersDestroy(CFrame*) {}
void FrTextStyleDestroy(CFrame*) {}
void FrRectDestroy(CFrame*) {}
void FrNonClientDestroy(CFrame*) {}
void FrMouseDestroy(CFrame*) {}
void FrLayoutItemsDestroy(CFrame*) {}
void FrKeyDestroy(CFrame*) {}
void FrCursorDestroy(CFrame*) {}
void FrContentDestroy(CFrame*) {}
void FrCacheDestroy(CFrame*) {
    FrCacheMarkStale();
}

void FrCacheMarkStale() {
    s_drawListStale = true;
}
bool FrCacheIsStaleForTest() {
    return s_drawListStale;
}
void FrCacheClearStaleForTest() {
    s_drawListStale = false;
}

void FrTimersAdvance(float) {}
void FrLayoutPass() {}
void FrLayoutRelayoutAll() {}
void FrMouseRecheck() {}
void FrContentUpdate(float) {}
void FrCursorUpdate() {}
void FrCacheDraw(float) {}
void FrCursorDraw() {}
void FrCursorRefresh() {}
void FrCursorOnEvent(u32) {}

void FrKeyOnEvent(u32, u32, const void*) {}
void FrMouseOnEvent(u32, u32, const void*) {}

namespace {
u32 s_activation;
}

u32 FrKeyOnActivation(u32, u32 value) {
    // No focus frame exists before the key part: only the value is recorded.
    const u32 old = s_activation;
    s_activation = value;
    return old;
}

void FrModelCacheFlush() {}
void FrFontCacheShutdown() {}

float FrameGetTextScale() {
    return 1.0f;
}

u32 FrameAddQuad(u32 frame, const FrameRect* rect, HandleRecord* material, const float*, const float*, u32 layer,
                 HandleRecord** modelOut) {
    ++s_quad.count;
    s_quad.frame = frame;
    s_quad.material = material;
    s_quad.layer = layer;
    s_quad.rect[0] = rect->left;
    s_quad.rect[1] = rect->bottom;
    s_quad.rect[2] = rect->right;
    s_quad.rect[3] = rect->top;
    if (modelOut) *modelOut = nullptr;
    return 0;
}

const FrQuadSeenForTest* FrGetQuadSeenForTest() {
    return &s_quad;
}

void FrameClearContent(u32 frame) {
    FrameFromId(frame);
}

void FrameCalcSize(float out[2], u32 frame, const float*) {
    FrameFromId(frame);
    out[0] = out[1] = 0;
}
