// The Direct3D 8 device record: opcodes 12 (create) and 5 (destroy), the capability commands 6
// and 7, the crash section of its adapter and the operations the device steps share.
#include "Engine/Dx/Dx8Draw.h"
#include "Engine/Dx/Dx8Shader.h"
#include "Engine/Dx/Dx8Twin.h"

namespace {

bool s_guard;
u32 s_windowCount;

}  // namespace

bool DxDevGuard() { return s_guard; }
void DxDevSetGuard(bool on) { s_guard = on; }
u32 DxDevWindowCount() { return s_windowCount; }
void DxDevAddWindow(i32 delta) { s_windowCount += static_cast<u32>(delta); }

void DxDevRequestReset(DxDevice* device) { device->resetRequest = 1; }
u32 DxDevModeFormat(const DxDevice* device) { return device->deviceMode.Format; }
u32 DxDevClipTransformId(const DxDevice* device) { return device->clipTransformId; }
u32 DxDevRenderTargetId(const DxDevice* device) { return device->renderTargetId; }

void DxAddDeviceInfoSection(IDirect3D8* d3d, const DxAdapterRecord& adapter) {
    DxTwin::AddDeviceInfoSection<DxTwinApi8>(d3d, adapter);
}

u32 DxCmdCreateDevice(u32 deviceIndex, const void* record) {
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_CREATE_DEVICE);
    DxDdiSetCallbacks(GrCmdGetPtrAs<const GrDdiCallbacks>(record, GR_CREATE_OFS_CALLBACKS_PTR));
    auto* d = new DxDevice{};
    DxDdiSetDevice(deviceIndex, d);
    d->deviceIndex = deviceIndex;
    u32 result = GR_RESULT_OK;
    DxTwin::SetUpRecord<DxTwinApi8>(d, record, &result);
    return result;
}

u32 DxCmdDestroyDevice(DxDevice* device, const void*) {
    DxTwin::TearDownRecord<DxTwinApi8>(device);
    DxFrameRelease(device);
    DxDrawStateFree(device);
    delete device;
    return GR_RESULT_OK;
}

u32 DxCmdClearCapFlags(DxDevice* device, const void* record) {
    const u32 result = DxTwin::CmdClearCapFlags<DxTwinApi8>(device, record);
    // Shader paths turned off here stay off for what is made from now on.
    DxTellShaders(device);
    return result;
}

u32 DxCmdAdapterFamily(DxDevice* device, const void* record) {
    return DxTwin::CmdAdapterFamily<DxTwinApi8>(device, record);
}
