// Graphics devices (bodies follow).
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrInternal.h"

u32 GrDeviceSettingPendingBit(u32) { return 0; }
HGrDevice GrDeviceCreate(u32, u32, HGrDevice) { return nullptr; }
u32 GrDeviceChooseApi() { return 2; }
void GrDeviceSetDefault(HGrDevice) {}
bool GrDeviceExists() { return false; }
u32 GrDeviceGetDefaultId() { return GR_ID_NONE; }
u32 GrDeviceGetApi(HGrDevice) { return GR_API_NONE; }
PlatWindow* GrDeviceGetWindow(HGrDevice) { return nullptr; }
u32 GrDeviceGetResetCount(HGrDevice) { return 0; }
CGrDevice* GrDeviceFromHandle(HGrDevice) { return nullptr; }
u32 GrDeviceGetId(HGrDevice) { return GR_ID_NONE; }
bool GrDeviceQueryAdapter(u32, u32, u32 capacity, char16_t* name, u32* flags, u32* memory) {
    if (capacity && name) name[0] = 0;
    if (flags) *flags = 0;
    if (memory) *memory = 0;
    return false;
}
bool GrDeviceGetDisplayMode(u32, u32, u32, u32*, u32*, u32*, u32*) { return false; }
void GrDeviceClear(HGrDevice, u32, const u32*) {}
bool GrDeviceFlush(HGrDevice) { return false; }
void GrDeviceMeasureFrame(HGrDevice) {}
void GrDeviceReset(HGrDevice) {}
bool GrDeviceCopyBackBuffer(HGrDevice, HGrTexture) { return false; }
bool GrDeviceCaptureFrame(HGrDevice, u32, const u32*, void*) { return false; }
void GrDeviceCaptureCallback(void*, u32, const u32*, const void*, u32, const u32*, u32) {}
void GrDeviceMarkTexturesUsed(HGrDevice, u32, const HGrTexture*) {}
void GrDeviceSetHaze(HGrDevice, const u32*, float, float) {}
void GrDeviceSetHazeHeight(HGrDevice, float, float) {}
u32 GrDevicePushHaze(HGrDevice) { return 0; }
void GrDevicePopHaze(HGrDevice) {}
void GrDeviceSetClipPlanes(HGrDevice, u32, const float*) {}
void GrDeviceSetViewport(HGrDevice, const float*) {}
void GrDeviceSetRenderTarget(HGrDevice, HGrTexture, u32) {}
void GrDeviceSetCursor(HGrDevice, HGrTexture, const i32*) {}
void GrDeviceSetTitle(HGrDevice, const char16_t*) {}
void GrDeviceSetConstant(HGrDevice, u32, const float*) {}
void GrDeviceSetDebugMode(HGrDevice, u32) {}
u32 GrDeviceGetDebugMode(HGrDevice) { return 0; }
void GrDeviceClearFlags(HGrDevice, u32) {}
void GrDeviceImeControl(HGrDevice, u32, u32, u32) {}
bool GrDeviceValidateMaterial(HGrDevice, HGrMaterial) { return false; }
void GrDeviceSetSetting(HGrDevice, u32, u32, u32) {}
void GrDeviceSelectProfile(HGrDevice, u32) {}
u32 GrDeviceGetSetting(HGrDevice, u32) { return 0; }
u32 GrDeviceGetProfileSetting(HGrDevice, u32, u32) { return 0; }
u32 GrDeviceGetProfile(HGrDevice) { return GR_DEVICE_PROFILE_NONE; }
bool GrDeviceApplySettings(HGrDevice) { return true; }
void* GrDeviceCommandAlloc(u32, u32, u32) { return nullptr; }
u32 GrDeviceGetTechniqueLevel(u32) { return 3; }
bool GrDeviceFlushBuffers(CGrDevice*) { return true; }
void GrDeviceBeginFrame(CGrDevice*) {}
bool GrDeviceEndScene(CGrDevice*) { return true; }
void GrDeviceDestroy(CGrDevice*) {}
u32 DdiDeviceGetConstants(u32, const float**) { return 0; }
u32 DdiDeviceGetSetting(u32, u32, u32*) { return 0; }
u32 DdiDeviceGetProfile(u32, u32*) { return 0; }
u32 DdiDeviceIsFrameless(u32) { return 0; }
const char* DdiDeviceGetTitle(u32) { return "Untitled"; }
void DdiDeviceSetSetting(u32, u32, u32, u32, u32) {}
void DdiDeviceSelectProfile(u32, u32, u32) {}
void DdiDeviceNotifyReset(u32) {}
void GrResetForTest() {
    GrIdResetForTest();
}

void GrDeviceSetCommandEntry(u32, GrCommandEntry) {}
GrCommandEntry GrDeviceGetCommandEntry(u32) { return nullptr; }
u32 GrDeviceExecute(u32, u32, u32, const void*) { return GR_RESULT_NO_LIBRARY; }
