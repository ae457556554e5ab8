// The graphics device of the frame system's tests.
#pragma once
#include "Base/rtl/Handle.h"

namespace frtest {
class Dummy : public HandleObject {};
}  // namespace frtest

inline HandleRecord* FrTestDeviceCreate() {
    return HandleCreate(new frtest::Dummy, "HGrDevice", HandleKey("grdv"));
}

inline void FrTestDeviceDestroy(HandleRecord* device) {
    if (device) HandleClose(device);
}
