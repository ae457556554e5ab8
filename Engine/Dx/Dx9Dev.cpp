// The Direct3D 9 device record: opcodes 12 (create) and 5 (destroy), the capability commands 6
// and 7, the settings a device publishes, the crash section of its adapter and the operations
// the device steps share.
#include <cstdio>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Engine/Dx/Dx9Twin.h"
#include "Engine/Dx/Dx9Draw.h"
#include "Engine/Dx/Dx9Light.h"
#include "Engine/Dx/DxCompat.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Os/Platform/Win/PlatWin.h"

namespace IDx9 {

namespace {

// Makes and frees the device record and holds small operations that the other device steps share.
// Creation stores the core's callbacks, places a new record in its slot, lets the shared DxTwin
// code fill it in and then works out how many bones fit the vertex shader constants. Destruction
// tears the record down and deletes it, and the dispatcher empties the slot afterwards. The guard
// flag and the window count belong to the whole process, not to one device.
constexpr u32 FAILED_TEXT_CHARS = 64;

bool s_guard;
u32 s_windowCount;

}  // namespace

// The text needs at most 37 characters with its terminator, so it fits the buffer. An invalid-call
// result prints as 0x8876086c.
void Dx9ReportFailed(HRESULT result, const char* file, i32 line) {
    char text[FAILED_TEXT_CHARS];
    std::snprintf(text, sizeof text, "!FAILED(result), result = 0x%x", static_cast<u32>(result));
    EdErrorAssert(text, file, line);
}

bool Dx9DevGuard() { return s_guard; }
void Dx9DevSetGuard(bool on) { s_guard = on; }
u32 Dx9DevWindowCount() { return s_windowCount; }
// A negative delta works through unsigned wrap-around: 2 plus 0xFFFFFFFF gives 1.
void Dx9DevAddWindow(i32 delta) { s_windowCount += static_cast<u32>(delta); }

// Only leaves a mark. Until it is cleared, the dispatcher skips draw batches while a scene is
// open.
void Dx9DevRequestReset(Dx9Device* device) { device->resetRequest = 1; }
u32 Dx9DevModeFormat(const Dx9Device* device) { return device->deviceMode.Format; }
u32 Dx9DevClipTransformId(const Dx9Device* device) { return device->clipTransformId; }
u32 Dx9DevRenderTargetId(const Dx9Device* device) { return device->renderTargetId; }

void Dx9PublishAdapterSettings(const Dx9Device* device) { DxTwin::PublishAdapterSettings<Dx9TwinApi>(device); }
void Dx9PublishCapFlags(const Dx9Device* device, u32 profile) { DxTwin::PublishCapFlags<Dx9TwinApi>(device, profile); }

// The driver version is four 16-bit fields, highest first: 0x0009000F00100017 prints as
// 9.15.0016.0023. The description must be a terminated string. Text that does not fit size is cut
// off.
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
    DxTwin::AddDeviceInfoSection<Dx9TwinApi>(d3d, adapter);
}

// ---- Opcodes ----

u32 Dx9CmdCreateDevice(u32 deviceIndex, const void* record) {
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_CREATE_DEVICE);
    Dx9DdiSetCallbacks(GrCmdGetPtrAs<const GrDdiCallbacks>(record, GR_CREATE_OFS_CALLBACKS_PTR));
    auto* d = new Dx9Device{};
    // Placed before the set-up, so code that looks the device up by its index already finds it. If
    // the set-up fails, the record stays in the slot for a destroy command to free.
    Dx9DdiSetDevice(deviceIndex, d);
    d->deviceIndex = deviceIndex;
    u32 result = GR_RESULT_OK;
    if (!DxTwin::SetUpRecord<Dx9TwinApi>(d, record, &result)) return result;
    // Each bone takes a fixed number of the constants left after the named ones, and the division
    // drops a partial bone. DxBufPrepareGeoset skins on the CPU once a matrix index reaches this
    // count.
    if (d->adapter.capFlags & DX9_CAP_VS11)
        d->boneCount = (d->adapter.vsConstants - DX9_NAMED_CONSTANTS) / DX9_REGISTERS_PER_BONE;
    return GR_RESULT_OK;
}

// The lights and the draw state are reached through the record, so they go before the delete. The
// caller's pointer is dead on return.
u32 Dx9CmdDestroyDevice(Dx9Device* device, const void*) {
    DxTwin::TearDownRecord<Dx9TwinApi>(device);
    Dx9LightsFree(device);
    DxDrawStateFree(device);
    delete device;
    return GR_RESULT_OK;
}

u32 Dx9CmdClearCapFlags(Dx9Device* device, const void* record) {
    return DxTwin::CmdClearCapFlags<Dx9TwinApi>(device, record);
}
u32 Dx9CmdAdapterFamily(Dx9Device* device, const void* record) {
    return DxTwin::CmdAdapterFamily<Dx9TwinApi>(device, record);
}

}  // namespace IDx9
