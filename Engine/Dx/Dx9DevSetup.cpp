// Device set-up of the Direct3D 9 back-end: the shared set-up logic over this back-end's record, and
// what goes before a reset and comes back after it.
#include "Engine/Dx/Dx9Twin.h"
#include "Engine/Dx/DxTwinHud.h"

namespace IDx9 {

namespace {

using Api = Dx9TwinApi;
constexpr u32 SMALL_SURFACE_EDGE = 16;

}  // namespace

void Dx9SetPacingHooksForTest(u64 (*now)(), void (*sleep)(u32)) { DxTwin::SetPacingHooks(now, sleep); }

void Dx9ReadDesktopMode(Dx9Device* device) { DxTwin::ReadDesktopMode<Api>(device); }

// Without full, only the surfaces go and the device stays, as a reset needs. With full, the
// overlay goes too and the device comes last, after the objects made from it.
void Dx9ReleaseSwapChain(Dx9Device* device, bool full) {
    Dx9ReleaseRef(&device->backBuffer);
    Dx9ReleaseRef(&device->spareSurface);
    Dx9ReleaseRef(&device->depthSurface);
    Dx9ReleaseRef(&device->readBackSurface);
    if (!full) return;
    if (device->perfOverlay) {
        DxHudDestroy(device->perfOverlay);
        device->perfOverlay = nullptr;
    }
    Dx9ReleaseRef(&device->device);
}

// Direct3D 9 refuses a reset while resources in the default pool exist, so these go first.
// Techniques and frame data are dropped only with full.
void Dx9ReleaseDeviceResources(Dx9Device* device, bool full) {
    Dx9DestroyCursor(device);
    if (full) {
        Dx9ReleaseAllTechniques(device);
        Dx9FrameRelease(device);
    }
    Dx9VertexDeclCacheDestroy(device);
    DxBufReleaseAll(device);
    DxTexReleaseAll(device, full);
    Dx9ReleaseRef(&device->targetDepthSurface);
    // Zeroed with the surface so that the old size cannot pass for that of a live one.
    device->targetDepthWidth = device->targetDepthHeight = 0;
    Dx9ReleaseRef(&device->smallSurfaces[0]);
    Dx9ReleaseRef(&device->smallSurfaces[1]);
}

// Runs after a successful reset, which puts the device's states back to their defaults. The draw
// cache is therefore cleared before the states are set, or it would still hold the old values.
void Dx9RestoreDeviceResources(Dx9Device* device) {
    DxDrawCacheReset(device);
    Dx9ResetStates(device);
    DxTexRestoreAll(device);
    // These surfaces live in the default pool, which is why Dx9ReleaseDeviceResources drops them
    // and they are made again here.
    for (IDirect3DSurface9*& s : device->smallSurfaces)
        device->device->CreateOffscreenPlainSurface(SMALL_SURFACE_EDGE, SMALL_SURFACE_EDGE, D3DFMT_A8R8G8B8,
                                                    D3DPOOL_DEFAULT, &s, nullptr);
}

void Dx9SetGammaRamp(Dx9Device* device) { DxTwin::SetGammaRamp<Api>(device); }
HRESULT Dx9CreateDevice(Dx9Device* device, u32 behaviour, D3DPRESENT_PARAMETERS* params) {
    return DxTwin::CreateDevice<Api>(device, behaviour, params);
}
bool Dx9CreateOrResetDevice(Dx9Device* device) { return DxTwin::CreateOrResetDevice<Api>(device); }
bool Dx9ApplySettings(Dx9Device* device, u32 mask) { return DxTwin::ApplySettings<Api>(device, mask); }
u32 Dx9BeginScene(Dx9Device* device) { return DxTwin::BeginScene<Api>(device); }

// The overlay draws outside the draw cache, so the cached vertex format is forgotten afterwards
// and the next draw sets its own.
void Dx9DrawOverlay(Dx9Device* device) {
    Dx9SetPlainStates(device);
    DxHudDraw(device, device->perfOverlay);
    DxDrawCacheForgetFormat(device);
}

// ---- Opcodes ----

u32 Dx9CmdReset(Dx9Device* device, const void* record) { return DxTwin::CmdReset<Api>(device, record); }

u32 Dx9CmdPerfOverlay(Dx9Device* device, const void* record) {
    return DxTwin::CmdPerfOverlay<Api>(device, record);
}

u32 Dx9CmdEndFrame(Dx9Device* device, const void* record) { return DxTwin::CmdEndFrame<Api>(device, record); }
u32 Dx9CmdApplySettings(Dx9Device* device, const void* record) {
    return DxTwin::CmdApplySettings<Api>(device, record);
}

}  // namespace IDx9
