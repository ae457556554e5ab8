// Temporary: the device calls as the graphics device will declare them.
#pragma once
#include "Base/rtl/Handle.h"
using HGrDevice = HandleRecord*;
// Declares the device calls, which take the device handle first, and the GrShim functions that
// read back or clear what those calls recorded.
void GrDeviceSetSetting(HGrDevice device, u32 profile, u32 setting, u32 value);
void GrDeviceSelectProfile(HGrDevice device, u32 profile);
u32 GrDeviceGetProfileSetting(HGrDevice device, u32 profile, u32 setting);
bool GrDeviceApplySettings(HGrDevice device);
void GrDeviceClear(HGrDevice device, u32 flags, const u32* color);
void GrDeviceMeasureFrame(HGrDevice device);
bool GrDeviceCaptureFrame(HGrDevice device, u32 format, const u32* size, void* dest);
#include <string>
#include <vector>
// Returns the log itself, so later calls add to the same vector.
std::vector<std::string>& GrShimCalls();
u32 GrShimSetting(u32 profile, u32 setting);
u32 GrShimProfile();
void GrShimReset();
