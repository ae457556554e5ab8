// Hooks of the parts that later steps build: empty until each part gets its work. The form part
// and the layout items answer "no entry"; no focus change or non-client move exists yet.
#include "Engine/Frame/FrInternal.h"

void FrCursorInit(CFrame*) {}
void FrKeyInit(CFrame*) {}
void FrMouseInit(CFrame*) {}
void FrNonClientInit(CFrame*) {}
void FrTooltipInit(CFrame*) {}

void FrKeyOnState(CFrame*, u32, u32) {}
void FrMouseOnState(CFrame*, u32, u32) {}

void FrKeyOnStyle(CFrame*) {}
void FrMouseOnStyle(CFrame*) {}

void FrKeyTeardown(CFrame*) {}
void FrMouseTeardown(CFrame*) {}
void FrTooltipDestroy(CFrame*) {}
void FrNonClientDestroy(CFrame*) {}
void FrMouseDestroy(CFrame*) {}
void FrKeyDestroy(CFrame*) {}
void FrCursorDestroy(CFrame*) {}

void FrMouseRecheck() {}
void FrCursorUpdate() {}
void FrCursorDraw() {}
void FrCursorRefresh() {}
void FrCursorOnEvent(u32) {}

void FrKeyOnEvent(u32, u32, const void*) {}
void FrMouseOnEvent(u32, u32, const void*) {}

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
