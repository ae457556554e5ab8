// Direct3D 8 adapters: the list, the capability word (this form's differences), the process-wide
// video memory (the same measurement as Direct3D 9) and opcodes 26 and 27.
#include "Base/rtl/Array.h"
#include "Base/rtl/Str.h"
#include "Engine/Dx/Dx9Device.h"
#include "Engine/Dx/DxCompat.h"
#include "Engine/Dx/DxDdi.h"
#include "Engine/Dx/DxEnumCore.h"
#include "Engine/Gr/GrCommand.h"

namespace {

constexpr u32 MEMORY_16MB = 0x1000000;
constexpr u32 MEMORY_64MB = 0x4000000;
constexpr D3DFORMAT AA_FORMAT = D3DFMT_X8R8G8B8;
// The identification without its WHQL level, which can take seconds to read.
constexpr DWORD IDENTIFIER_NO_WHQL = 2;

constinit Array<DxAdapterRecord> s_adapters(4);
u32 s_videoMemory;
bool s_videoMemoryMeasured;

u32 CapabilityWord(const D3DCAPS8& caps, D3DDEVTYPE type, DxAdapterRecord* r) {
    using namespace IDx9;
    u32 f = DX8_CAP_ALWAYS;
    if ((caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED) && !(r->compatFlags & DX8_COMPAT_NO_WINDOWED)) f |= DX8_CAP_WINDOWED;
    f |= DxEnumCommonCaps(caps, type, (r->compatFlags & DX8_COMPAT_NO_ANISOTROPY) != 0, r->psVersion, r->vsVersion);
    if (!(caps.VertexProcessingCaps & D3DVTXPCAPS_NO_VSDT_UBYTE4)) f |= DX8_CAP_UBYTE4;

    if (r->compatFlags & DX8_COMPAT_VS11) {
        if (!(r->compatFlags & DX8_COMPAT_FORCE_VS)) EdErrorAssert("", "DxEnum", 119);
        r->vsVersion = D3DVS_VERSION(1, 1);
        f |= DX9_CAP_VS11 | DX9_CAP_HW_TNL;
    }
    if ((f & DX9_CAP_VS11) && !(f & DX9_CAP_PS11)) f &= ~DX9_CAP_VS11;
    if (r->compatFlags & DX8_COMPAT_NO_VS) f &= ~DX9_CAP_VS11;
    if (r->compatFlags & DX8_COMPAT_NO_PS11) f &= ~DX9_CAP_PS11;
    if (f & DX9_CAP_VS11) {
        f |= DX9_CAP_VS_LIMIT;
        r->vsLimit = DX9_VS_LIMIT;
    } else {
        r->vsLimit = 0;
    }
    return f;
}

void AntiAliasing(IDirect3D8* d3d, D3DDEVTYPE type, DxAdapterRecord* r) {
    using namespace IDx9;
    if (r->compatFlags & DX8_COMPAT_NO_MULTISAMPLE) return;
    static constexpr u32 LEVEL_BITS[] = {DX9_CAP_AA_LEVEL1, DX9_CAP_AA_LEVEL2, DX9_CAP_AA_LEVEL3};
    for (u32 i = 0; i < 3; ++i)
        if (SUCCEEDED(d3d->CheckDeviceMultiSampleType(r->ordinal, type, AA_FORMAT, 0, 2 + i))) r->capFlags |= LEVEL_BITS[i];
}

}  // namespace

void DxCompatCheck(IDirect3D8* d3d, DxAdapterRecord* record) {
    ASSERT(d3d);
    record->compatFlags = 0;
    record->compatValueA = record->compatValueB = DX8_COMPAT_VALUE_DEFAULT;
    if (record->deviceType != D3DDEVTYPE_HAL) return;
    D3DADAPTER_IDENTIFIER8 id;
    const HRESULT hr = d3d->GetAdapterIdentifier(record->ordinal, IDENTIFIER_NO_WHQL, &id);
    if (FAILED(hr)) DxReportFailed(hr, "DxEnum", 352);
    record->vendorId = id.VendorId;
    record->deviceId = id.DeviceId;
    const DxCompatResult c = DxCompatMatch(id.VendorId, id.DeviceId, id.DriverVersion,
                                           DxCompatSystemCode(DxCompatSystemVersion(), false), false);
    record->compatFlags = c.flags;
    record->compatValueA = c.valueA;
    record->compatValueB = c.valueB;
    StrCopy(record->familyName, c.vendorName, DX8_FAMILY_NAME_CHARS);
}

void DxEnumerateAdapters(IDirect3D8* d3d) {
    if (!d3d) EdErrorAssert("", "DxEnum", 440);
    s_adapters.Clear();
    const UINT count = d3d->GetAdapterCount();
    for (UINT i = 0; i < count; ++i) DxAddAdapter(d3d, i, D3DDEVTYPE_HAL);
    s_adapters.Resize(s_adapters.Count(), s_adapters.Count());
}

bool DxAddAdapter(IDirect3D8* d3d, UINT ordinal, D3DDEVTYPE type) {
    D3DCAPS8 caps;
    if (FAILED(d3d->GetDeviceCaps(ordinal, type, &caps))) return false;
    if (type == D3DDEVTYPE_HAL && !(caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION)) return false;
    DxAdapterRecord r = {};
    DxEnumFillFromCaps(caps, ordinal, type, &r);
    DxCompatCheck(d3d, &r);
    if (r.userClipPlanes == 0) r.compatFlags |= DX9_COMPAT_CLIP_FOLD;
    if (!s_videoMemoryMeasured) {
        s_videoMemory = (r.compatFlags & DX8_COMPAT_MEMORY_16MB)   ? MEMORY_16MB
                        : (r.compatFlags & DX8_COMPAT_MEMORY_64MB) ? MEMORY_64MB
                                                                   : IDx9::Dx9QueryVideoMemory();
        s_videoMemoryMeasured = true;
    }
    r.videoMemory = s_videoMemory;
    r.capFlags = CapabilityWord(caps, type, &r);
    AntiAliasing(d3d, type, &r);
    s_adapters.Push(r);
    return true;
}

void DxFreeAdapters() { s_adapters.Free(); }
u32 DxAdapterCount() { return s_adapters.Count(); }

bool DxGetAdapterRecord(u32 index, DxAdapterRecord* out) {
    if (index >= s_adapters.Count()) return false;
    *out = s_adapters[index];
    return true;
}

void DxResetVideoMemoryForTest() {
    s_videoMemory = 0;
    s_videoMemoryMeasured = false;
}

u32 DxCmdAdapterQuery(const void* record) {
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_ADAPTER_QUERY);
    IDirect3D8* d3d = DxGetDirect3D();
    if (!d3d) return GR_RESULT_NO_LIBRARY;
    const u32 index = GrCmdGetU32(record, GR_ADAPTER_OFS_ADAPTER);
    if (index >= s_adapters.Count()) return GR_RESULT_NO_DEVICE;
    const DxAdapterRecord& a = s_adapters[index];
    D3DADAPTER_IDENTIFIER8 id;
    const HRESULT hr = d3d->GetAdapterIdentifier(a.ordinal, IDENTIFIER_NO_WHQL, &id);
    if (FAILED(hr)) DxReportFailed(hr, "DxEnum", 404);
    DxEnumWriteAdapter(record, id, a.capFlags, a.videoMemory);
    return GR_RESULT_OK;
}

u32 DxCmdDisplayMode(const void* record) {
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_DISPLAY_MODE);
    IDirect3D8* d3d = DxGetDirect3D();
    if (!d3d) return GR_RESULT_NO_LIBRARY;
    const u32 index = GrCmdGetU32(record, GR_MODE_OFS_ADAPTER);
    if (index >= s_adapters.Count()) return GR_RESULT_NO_DEVICE;
    const u32 ordinal = s_adapters[index].ordinal;
    const u32 mode = GrCmdGetU32(record, GR_MODE_OFS_MODE);
    // Every mode of the adapter, whatever its format.
    if (mode >= d3d->GetAdapterModeCount(ordinal)) return GR_RESULT_BAD_MODE;
    D3DDISPLAYMODE m;
    const HRESULT hr = d3d->EnumAdapterModes(ordinal, mode, &m);
    if (FAILED(hr)) DxReportFailed(hr, "DxEnum", 470);
    DxEnumWriteMode(record, m);
    return GR_RESULT_OK;
}
