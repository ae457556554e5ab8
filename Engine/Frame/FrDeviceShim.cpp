#include "Engine/Frame/FrDeviceShim.h"
void GrDeviceSetSetting(HGrDevice, u32, u32, u32) {}
void GrDeviceSelectProfile(HGrDevice, u32) {}
u32 GrDeviceGetProfileSetting(HGrDevice, u32, u32) { return 0; }
bool GrDeviceApplySettings(HGrDevice) { return true; }
void GrDeviceClear(HGrDevice, u32, const u32*) {}
void GrDeviceMeasureFrame(HGrDevice) {}
bool GrDeviceCaptureFrame(HGrDevice, u32, const u32*, void*) { return true; }
