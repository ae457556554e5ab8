// Least forms of the device steps that opcodes 12 and 5 call: a headless window whose procedure
// clears the record's window when it goes, and releases of what this step already owns.
#include "Engine/Dx/Dx9Device.h"
#include "Os/Platform/Win/PlatWin.h"

namespace IDx9 {

namespace {

u32 WindowProc(PlatWindow* window, u32 message, u32, u32) {
    if (message == PLAT_WM_DESTROY) {
        auto* d = static_cast<Dx9Device*>(PlatGetWindowUser(window));
        if (d && d->window == window) {
            d->window = nullptr;
            if (d->profile != DX9_PROFILE_HIDDEN) Dx9DevAddWindow(-1);
        }
    }
    return 0;
}

}  // namespace

bool Dx9CreateDeviceWindow(Dx9Device* device) {
    device->window = PlatCreateWindow(WindowProc, device, 0, 0, 640, 480);
    return device->window != nullptr;
}

void Dx9ReleaseDeviceResources(Dx9Device* device) { Dx9VertexDeclCacheDestroy(device); }

void Dx9ReleaseSwapChain(Dx9Device*) {}

}  // namespace IDx9
