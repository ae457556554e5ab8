// The graphics device of the frame system's tests, and what it was asked.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Frame/FrDeviceShim.h"

namespace frtest {
class Dummy : public HandleObject {};
}  // namespace frtest

inline HandleRecord* FrTestDeviceCreate() {
    GrShimReset();
    return HandleCreate(new frtest::Dummy, "HGrDevice", HandleKey("grdv"));
}

inline void FrTestDeviceDestroy(HandleRecord* device) {
    if (device) HandleClose(device);
}

// Device calls so far: "apply", "clear <flags> <colour>", "measure", "capture".
inline std::vector<std::string> FrTestDeviceCalls() {
    return GrShimCalls();
}
inline u32 FrTestDeviceSetting(u32 profile, u32 setting) {
    return GrShimSetting(profile, setting);
}
inline u32 FrTestDeviceProfile() {
    return GrShimProfile();
}
// The pixel the device's capture writes at (x, y): B, G, R, A.
inline void FrTestDevicePattern(u32 x, u32 y, u8 out[4]) {
    out[0] = static_cast<u8>(x);
    out[1] = static_cast<u8>(y);
    out[2] = static_cast<u8>(x + y);
    out[3] = 0xFF;
}
