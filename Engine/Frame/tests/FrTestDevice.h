// The graphics device of the frame system's tests, and what it was asked. Until the device's
// recording back-end can be registered, the tests run on a device handle whose calls reach the
// device's bodies without a back-end, and the checks of what the device saw are skipped.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrApi.h"

namespace frtest {
class Device : public HandleObject {};
}  // namespace frtest

inline HandleRecord* FrTestDeviceCreate() {
    return HandleCreate(new frtest::Device, "HGrDevice", HandleKey("grdv"));
}

inline void FrTestDeviceDestroy(HandleRecord* device) {
    if (device) HandleClose(device);
}

// Whether the device records what it is asked (the checks below mean something).
inline bool FrTestDeviceRecords() {
    return false;
}
// Device calls so far: "apply", "clear <flags> <colour>", "measure", "capture".
inline std::vector<std::string> FrTestDeviceCalls() {
    return {};
}
inline u32 FrTestDeviceSetting(HandleRecord* device, u32 profile, u32 setting) {
    return GrDeviceGetProfileSetting(device, profile, setting);
}
inline u32 FrTestDeviceProfile(HandleRecord* device) {
    return GrDeviceGetProfile(device);
}
// The pixel the device's capture writes at (x, y): B, G, R, A.
inline void FrTestDevicePattern(u32 x, u32 y, u8 out[4]) {
    out[0] = static_cast<u8>(x);
    out[1] = static_cast<u8>(y);
    out[2] = static_cast<u8>(x + y);
    out[3] = 0xFF;
}
