// Hooks of the parts that later steps build: empty until each part gets its work. The form part
// and the layout items answer "no entry"; no focus change or non-client move exists yet.
#include "Engine/Frame/FrInternal.h"

void FrCursorInit(CFrame*) {}
void FrFormInit(CFrame*) {}
void FrKeyInit(CFrame*) {}
void FrLayoutItemsInit(CFrame*) {}
void FrMouseInit(CFrame*) {}
void FrNonClientInit(CFrame*) {}
void FrTimersInit(CFrame*) {}
void FrTooltipInit(CFrame*) {}

void FrKeyOnState(CFrame*, u32, u32) {}
void FrMouseOnState(CFrame*, u32, u32) {}

void FrKeyOnStyle(CFrame*) {}
void FrMouseOnStyle(CFrame*) {}

void FrKeyTeardown(CFrame*) {}
void FrMouseTeardown(CFrame*) {}
void FrTooltipDestroy(CFrame*) {}
void FrTimersDestroy(CFrame*) {}
void FrNonClientDestroy(CFrame*) {}
void FrMouseDestroy(CFrame*) {}
void FrLayoutItemsDestroy(CFrame*) {}
void FrKeyDestroy(CFrame*) {}
void FrCursorDestroy(CFrame*) {}

void FrTimersAdvance(float) {}
void FrMouseRecheck() {}
void FrCursorUpdate() {}
void FrCursorDraw() {}
void FrCursorRefresh() {}
void FrCursorOnEvent(u32) {}

void FrKeyOnEvent(u32, u32, const void*) {}
void FrMouseOnEvent(u32, u32, const void*) {}

bool FrFormGetDesignSize(CFrame*, float size[2]) {
    size[0] = size[1] = 0;
    return false;
}
void FrFormGetDefaultSize(CFrame*, float[2]) {}
bool FrFormGetPosition(CFrame*, float position[2]) {
    position[0] = position[1] = 0;
    return false;
}
void FrFormGetSize(CFrame*, i32, i32, float[2]) {}
void FrLayoutArrange(CFrame*, float, float) {}
void FrLayoutMeasure(CFrame*, const float[2], float[2]) {}
void FrKeyFocusAfterFade(CFrame*) {}
void FrNonClientGetMoveOffset(CFrame*, float offset[2]) {
    offset[0] = offset[1] = 0;
}
void FrMouseInvalidate() {}

namespace {
u32 s_activation;
}

u32 FrKeyOnActivation(u32, u32 value) {
    // No focus frame exists before the key part: only the value is recorded.
    const u32 old = s_activation;
    s_activation = value;
    return old;
}

// Labels come with the non-client part.
void FrLabelRedecodeAll() {}
