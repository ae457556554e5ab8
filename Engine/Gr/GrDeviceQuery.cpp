// Least forms of the device queries: no device or adapter can tell anything yet, so all answers are
// zero.
#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrApi.h"

u32 GrDeviceGetSetting(GrDevice*, u32 index) {
    ASSERT(index < GR_DEVICE_SETTING_COUNT);
    return 0;
}

void GrDeviceQueryAdapter(u32, u32, u32, char16_t* outName, u32* outCaps, u32* outVideoMemory) {
    if (outName) outName[0] = 0;
    if (outCaps) *outCaps = 0;
    if (outVideoMemory) *outVideoMemory = 0;
}
