// Temporary stand-in for the graphics device until its calls land: keeps the settings and a call log.
#include <cstring>

#include "Engine/Frame/FrDeviceShim.h"

namespace {
// Keeps device settings in memory and appends a text entry for apply, clear, measure and capture
// calls, so a caller can read back what was requested. The handle argument is ignored throughout.
// GrShimReset returns settings, profile and log to empty.
u32 s_settings[3][24];
u32 s_profile;
std::vector<std::string> s_calls;
}  // namespace

// profile must be below 3 and setting below 24, as they index the table directly.
void GrDeviceSetSetting(HGrDevice, u32 profile, u32 setting, u32 value) {
    s_settings[profile][setting] = value;
}
void GrDeviceSelectProfile(HGrDevice, u32 profile) {
    s_profile = profile;
}
u32 GrDeviceGetProfileSetting(HGrDevice, u32 profile, u32 setting) {
    return s_settings[profile][setting];
}
bool GrDeviceApplySettings(HGrDevice) {
    s_calls.push_back("apply");
    return true;
}
void GrDeviceClear(HGrDevice, u32 flags, const u32* color) {
    s_calls.push_back("clear " + std::to_string(flags) + " " + std::to_string(*color));
}
void GrDeviceMeasureFrame(HGrDevice) {
    s_calls.push_back("measure");
}
// dest must hold size[0] * size[1] * 4 bytes, written row by row. Pixel (2, 3) becomes 2, 3, 5,
// 255; sums and coordinates above 255 wrap to their low byte.
bool GrDeviceCaptureFrame(HGrDevice, u32, const u32* size, void* dest) {
    s_calls.push_back("capture");
    auto* p = static_cast<u8*>(dest);
    for (u32 y = 0; y < size[1]; ++y)
        for (u32 x = 0; x < size[0]; ++x) {
            u8* px = p + 4 * (y * size[0] + x);
            px[0] = static_cast<u8>(x);
            px[1] = static_cast<u8>(y);
            px[2] = static_cast<u8>(x + y);
            px[3] = 0xFF;
        }
    return true;
}
std::vector<std::string>& GrShimCalls() {
    return s_calls;
}
u32 GrShimSetting(u32 profile, u32 setting) {
    return s_settings[profile][setting];
}
u32 GrShimProfile() {
    return s_profile;
}
void GrShimReset() {
    std::memset(s_settings, 0, sizeof(s_settings));
    s_profile = 0;
    s_calls.clear();
}
