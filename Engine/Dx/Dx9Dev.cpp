// The Direct3D 9 device record: opcodes 12 (create) and 5 (destroy), the capability commands 6
// and 7, the settings a device publishes, the crash section of its adapter and the operations
// the device steps share.
#include <cstdio>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/Dx9Draw.h"
#include "Engine/Dx/Dx9Light.h"
#include "Engine/Dx/DxCompat.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Os/Platform/Win/PlatWin.h"

namespace IDx9 {

namespace {

constexpr u32 FAILED_TEXT_CHARS = 64;
constexpr u32 DEVICE_INFO_CHARS = 1024;  // the description is at most 512 bytes
constexpr u32 OPCODE6_BITS = DX9_CAP_PS11 | DX9_CAP_VS_LIMIT | DX9_CAP_VS11;

// Settings a device publishes.
constexpr u32 SETTING_DEVICE_ID = 16;
constexpr u32 SETTING_VENDOR_ID = 17;
constexpr u32 SETTING_CAPABILITIES = 18;
constexpr u32 SETTING_VALUE_A = 19;
constexpr u32 SETTING_VALUE_B = 20;
constexpr u32 SETTING_VIDEO_MEMORY = 23;
constexpr u32 PROFILE_COUNT = 3;

bool s_guard;
u32 s_windowCount;

}  // namespace

void Dx9ReportFailed(HRESULT result, const char* file, i32 line) {
    char text[FAILED_TEXT_CHARS];
    std::snprintf(text, sizeof text, "!FAILED(result), result = 0x%x", static_cast<u32>(result));
    EdErrorAssert(text, file, line);
}

bool Dx9DevGuard() { return s_guard; }
void Dx9DevSetGuard(bool on) { s_guard = on; }
u32 Dx9DevWindowCount() { return s_windowCount; }
void Dx9DevAddWindow(i32 delta) { s_windowCount += static_cast<u32>(delta); }

void Dx9DevRequestReset(Dx9Device* device) { device->resetRequest = 1; }
u32 Dx9DevModeFormat(const Dx9Device* device) { return device->deviceMode.Format; }
u32 Dx9DevClipTransformId(const Dx9Device* device) { return device->clipTransformId; }
u32 Dx9DevRenderTargetId(const Dx9Device* device) { return device->renderTargetId; }

void Dx9PublishAdapterSettings(const Dx9Device* device) {
    const Dx9AdapterRecord& a = device->adapter;
    for (u32 p = 0; p < PROFILE_COUNT; ++p) {
        Dx9DdiGetCallbacks()->deviceSetSetting(device->deviceIndex, p, SETTING_VIDEO_MEMORY, a.videoMemory, 0);
        Dx9DdiGetCallbacks()->deviceSetSetting(device->deviceIndex, p, SETTING_VALUE_A, a.compatValueA, 0);
        Dx9DdiGetCallbacks()->deviceSetSetting(device->deviceIndex, p, SETTING_VALUE_B, a.compatValueB, 0);
        Dx9DdiGetCallbacks()->deviceSetSetting(device->deviceIndex, p, SETTING_DEVICE_ID, a.deviceId, 0);
        Dx9DdiGetCallbacks()->deviceSetSetting(device->deviceIndex, p, SETTING_VENDOR_ID, a.vendorId, 0);
    }
}

void Dx9PublishCapFlags(const Dx9Device* device, u32 profile) {
    const u32 flags = device->adapter.capFlags | (device->stencil ? DX9_CAP_STENCIL : 0);
    Dx9DdiGetCallbacks()->deviceSetSetting(device->deviceIndex, profile, SETTING_CAPABILITIES, flags, 0);
}

void Dx9FormatDeviceInfo(char* out, u32 size, u32 vendorId, u32 deviceId, u64 driverVersion, const char* description,
                         u32 compatFlags, u32 videoMemory) {
    // Megabytes rounded to nearest, in 64 bits so that a full word does not wrap.
    const u64 megabytes = (u64{videoMemory} + 0x80000) >> 20;
    std::snprintf(out, size,
                  "VendorId    = 0x%04x\r\nDeviceId    = 0x%04x\r\nVersion     = %u.%u.%04u.%04u\r\n"
                  "Description = %s\r\nCompat      = 0x%08x\r\nVidMem      = %u MB\r\n",
                  vendorId, deviceId, static_cast<u32>(driverVersion >> 48 & 0xFFFF),
                  static_cast<u32>(driverVersion >> 32 & 0xFFFF), static_cast<u32>(driverVersion >> 16 & 0xFFFF),
                  static_cast<u32>(driverVersion & 0xFFFF), description, compatFlags, static_cast<u32>(megabytes));
}

void Dx9AddDeviceInfoSection(IDirect3D9* d3d, const Dx9AdapterRecord& adapter) {
    D3DADAPTER_IDENTIFIER9 id;
    const HRESULT hr = d3d->GetAdapterIdentifier(adapter.ordinal, 0, &id);
    if (FAILED(hr)) Dx9ReportFailed(hr, "Dx9Dev", 896);
    char description[sizeof id.Description + 1];
    std::memcpy(description, id.Description, sizeof id.Description);
    description[sizeof id.Description] = 0;
    char text[DEVICE_INFO_CHARS];
    Dx9FormatDeviceInfo(text, sizeof text, id.VendorId, id.DeviceId, id.DriverVersion, description, adapter.compatFlags,
                        adapter.videoMemory);
    EdErrorAddSection("DirectX Device Info", text);
}

// ---- Opcodes ----

u32 Dx9CmdCreateDevice(u32 deviceIndex, const void* record) {
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_CREATE_DEVICE);
    Dx9DdiSetCallbacks(GrCmdGetPtrAs<const GrDdiCallbacks>(record, GR_CREATE_OFS_CALLBACKS_PTR));
    auto* d = new Dx9Device{};
    Dx9DdiSetDevice(deviceIndex, d);
    d->deviceIndex = deviceIndex;
    d->profile = DX9_PROFILE_HIDDEN;
    if (!Dx9AddUser()) return GR_RESULT_NO_LIBRARY;
    if (!Dx9GetAdapterRecord(GrCmdGetU32(record, GR_CREATE_OFS_ADAPTER), &d->adapter)) return GR_RESULT_NO_DEVICE;
    if (!Dx9CreateDeviceWindow(d)) return GR_RESULT_NO_DEVICE;
    d->clipTransformId = DX9_NO_ID;
    d->cursorTextureId = DX9_NO_ID;
    d->renderTargetId = DX9_NO_ID;
    d->viewport[0] = d->viewport[1] = 0.0f;
    d->viewport[2] = d->viewport[3] = 1.0f;
    d->frameNumber = 1;
    d->profile = DX9_PROFILE_WINDOWED;
    Dx9DevAddWindow(1);
    if (d->adapter.capFlags & DX9_CAP_VS11)
        d->boneCount = (d->adapter.vsConstants - DX9_NAMED_CONSTANTS) / DX9_REGISTERS_PER_BONE;
    return GR_RESULT_OK;
}

u32 Dx9CmdDestroyDevice(Dx9Device* device, const void*) {
    if (s_guard) EdErrorAssert("", "Dx9Dev", 1841);
    ASSERT(device);
    s_guard = true;
    Dx9ReleaseDeviceResources(device, true);
    Dx9ReleaseSwapChain(device, true);
    if (device->window) {
        PlatDestroyWindow(device->window);
        if (device->window) EdErrorAssert("", "Dx9Dev", 1851);
    } else if (device->profile != DX9_PROFILE_HIDDEN) {
        EdErrorAssert("", "Dx9Dev", 1857);
    }
    s_guard = false;
    Dx9ReleaseUser();
    Dx9LightsFree(device);
    DxDrawStateFree(device);
    delete device;
    return GR_RESULT_OK;
}

u32 Dx9CmdClearCapFlags(Dx9Device* device, const void* record) {
    ASSERT(device);
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_CLEAR_FLAGS);
    u32 bits = GrCmdGetU32(record, GR_CLEAR_FLAGS_OFS_BITS);
    if (!(bits & OPCODE6_BITS)) EdErrorAssert("", "Dx9Dev", 1876);
    // Without vertex shaders their limit goes too.
    if (bits & DX9_CAP_VS11) bits |= DX9_CAP_VS_LIMIT;
    device->adapter.capFlags &= ~bits;
    Dx9PublishCapFlags(device, device->profile);
    return GR_RESULT_OK;
}

u32 Dx9CmdAdapterFamily(Dx9Device* device, const void* record) {
    ASSERT(device);
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_DEVICE_DESCRIPTION);
    if (u32* flag = GrCmdGetPtrAs<u32>(record, GR_DESC_OFS_RESULT_PTR))
        *flag = (device->adapter.compatFlags & DX9_COMPAT_FAMILY_FLAG) ? 0 : 1;
    const u32 capacity = GrCmdGetU32(record, GR_DESC_OFS_CAPACITY);
    char16_t* text = GrCmdGetPtrAs<char16_t>(record, GR_DESC_OFS_TEXT_PTR);
    if (text && capacity) StrCopy(text, device->adapter.familyName, capacity);
    return GR_RESULT_OK;
}

}  // namespace IDx9
