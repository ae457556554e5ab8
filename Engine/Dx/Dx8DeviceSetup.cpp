// Device window and set-up of the Direct3D 8 back-end: the logic shared with the Direct3D 9
// back-end over this record, and what goes before a reset and comes back after it.
#include "Engine/Dx/Dx8Draw.h"
#include "Engine/Dx/Dx8Pass.h"
#include "Engine/Dx/Dx8Shader.h"
#include "Engine/Dx/Dx8Twin.h"

namespace {

using Api = DxTwinApi8;

}  // namespace

// ---- The device window ----

u32 DxWindowProc(PlatWindow* window, u32 message, u32 first, u32 second) {
    return DxTwin::WindowProc<Api>(window, message, first, second);
}
bool DxCreateDeviceWindow(DxDevice* device) { return DxTwin::CreateDeviceWindow<Api>(device); }
void DxDestroyCursor(DxDevice* device) { DxTwin::DestroyCursor<Api>(device); }

u32 DxCmdDestroyWindow(DxDevice* device, const void* record) { return DxTwin::CmdDestroyWindow<Api>(device, record); }
u32 DxCmdCursor(DxDevice* device, const void* record) { return DxTwin::CmdCursor<Api>(device, record); }
u32 DxCmdWindowHandle(DxDevice* device, const void* record) { return DxTwin::CmdWindowHandle<Api>(device, record); }
u32 DxCmdIme(DxDevice* device, const void* record) { return DxTwin::CmdIme<Api>(device, record); }

// ---- Set-up ----

void DxSetPacingHooksForTest(u64 (*now)(), void (*sleep)(u32)) { DxTwin::SetPacingHooks(now, sleep); }
void DxReadDesktopMode(DxDevice* device) { DxTwin::ReadDesktopMode<Api>(device); }

void DxReleaseSwapChain(DxDevice* device, bool full) {
    IDx9::Dx9ReleaseRef(&device->backBuffer);
    IDx9::Dx9ReleaseRef(&device->spareSurface);
    IDx9::Dx9ReleaseRef(&device->depthSurface);
    IDx9::Dx9ReleaseRef(&device->readBackSurface);
    if (!full) return;
    if (device->perfOverlay) {
        DxHudDestroy(device->perfOverlay);
        device->perfOverlay = nullptr;
    }
    IDx9::Dx9ReleaseRef(&device->device);
}

void DxReleaseDeviceResources(DxDevice* device, bool full) {
    DxDestroyCursor(device);
    // Shaders outlive a reset; they go with the device.
    if (full) DxShadStateDestroy(device);
    DxBufReleaseAll(device);
    DxTexReleaseAll(device, full);
    IDx9::Dx9ReleaseRef(&device->targetDepthSurface);
    device->targetDepthWidth = device->targetDepthHeight = 0;
}

// What the shaders and passes read of the record when they are made.
void DxTellShaders(DxDevice* device) {
    if (!device->shad) return;
    device->shad->capFlags = device->adapter.capFlags;
    DxPassState* ps = DxShadPasses(device);
    ps->compatFlags = device->adapter.compatFlags;
    ps->stageLimit = device->adapter.textureStages;
    ps->trilinear = device->trilinear != 0;
    ps->hazeColor = device->hazeColorWord;
}

void DxApplyFilters(DxDevice* device) {
    if (!device->shad) return;
    DxTellShaders(device);
    // Compiled passes hold the old mip filter: they compile again when next drawn.
    const u32 rows = static_cast<u32>(DxShadPasses(device)->rows.size());
    for (u32 id = 0; id < rows; ++id) DxShadReleasePasses(device, id);
}

void DxRestoreDeviceResources(DxDevice* device) {
    if (!device->shad) device->shad = DxShadStateCreate(device->adapter.capFlags);
    DxShadResetState(device);
    DxTellShaders(device);
    DxDrawCacheReset(device);
    // The device forgot its lights and fog: the draw path sets lights again from the cache.
    device->lightEnableMask = 0;
    device->lightSetChanged = 1;
    device->hazeChanged = DX8_HAZE_CHANGED_ALL;
    DxHazeApply(device);
    DxTexRestoreAll(device);
}

HRESULT DxCreateDevice(DxDevice* device, u32 behaviour, D3DPRESENT_PARAMETERS* params) {
    return DxTwin::CreateDevice<Api>(device, behaviour, params);
}
bool DxCreateOrResetDevice(DxDevice* device) { return DxTwin::CreateOrResetDevice<Api>(device); }
bool DxApplySettings(DxDevice* device, u32 mask) { return DxTwin::ApplySettings<Api>(device, mask); }
u32 DxBeginScene(DxDevice* device) { return DxTwin::BeginScene<Api>(device); }

// ---- Opcodes ----

u32 DxCmdReset(DxDevice* device, const void* record) { return DxTwin::CmdReset<Api>(device, record); }
u32 DxCmdEndFrame(DxDevice* device, const void* record) { return DxTwin::CmdEndFrame<Api>(device, record); }
u32 DxCmdApplySettings(DxDevice* device, const void* record) { return DxTwin::CmdApplySettings<Api>(device, record); }
