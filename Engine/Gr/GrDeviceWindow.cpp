// Least forms of the device window queries: no graphics device is ever created yet.
#include "Engine/Gr/GrApi.h"

bool GrDeviceExists() {
    return false;
}

PlatWindow* GrDeviceGetWindow() {
    return nullptr;
}
