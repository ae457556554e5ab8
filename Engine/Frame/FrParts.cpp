// Hooks of the parts that later steps build: empty until each part gets its work. The form part
// and the layout items answer "no entry".
#include "Engine/Frame/FrInternal.h"

void FrFormInit(CFrame*) {}
void FrLayoutItemsInit(CFrame*) {}
void FrTimersInit(CFrame*) {}

void FrTimersDestroy(CFrame*) {}
void FrLayoutItemsDestroy(CFrame*) {}

void FrTimersAdvance(float) {}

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
