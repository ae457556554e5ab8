// Direct3D 9 adapters: the list the binding enumerates, the capability word of each adapter, the
// process-wide video memory, and opcodes 26 and 27. Adapter answers (names, caps, the diagnostics
// text) come from the platform: names are copied within their buffers and terminated.
#include <cstdio>
#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/DxCompat.h"
#include "Engine/Dx/DxEnumCore.h"
#include "Engine/Gr/GrCommand.h"
#include "Os/Platform/Module/PlatModule.h"

namespace IDx9 {

namespace {

// Quality by anti-aliasing level when multisampling goes through quality levels.
constexpr u32 QUALITY_NVIDIA[DX9_AA_LEVELS] = {0, 0, 1, 2};
constexpr u32 QUALITY_OTHER[DX9_AA_LEVELS] = {0, 0, 0, 1};
constexpr u32 VENDOR_NVIDIA = 0x10DE;

constexpr u32 MEMORY_16MB = 0x1000000;
constexpr u32 MEMORY_64MB = 0x4000000;

// Display modes are listed in this format.
constexpr D3DFORMAT MODE_FORMAT = D3DFMT_X8R8G8B8;

constinit Array<Dx9AdapterRecord> s_adapters(4);
u32 s_videoMemory;
bool s_videoMemoryMeasured;

u32 Clamp(u32 v, u32 lo, u32 hi) { return v < lo ? lo : v > hi ? hi : v; }

u32 CapabilityWord(const D3DCAPS9& caps, D3DDEVTYPE type, Dx9AdapterRecord* r) {
    u32 f = DX9_CAP_ALWAYS;
    f |= DxEnumCommonCaps(caps, type, (r->compatFlags & DX9_COMPAT_NO_ANISOTROPY) != 0, r->psVersion, r->vsVersion);
    if (r->psVersion >= D3DPS_VERSION(1, 4)) f |= DX9_CAP_PS14;
    if (r->psVersion >= D3DPS_VERSION(2, 0)) f |= DX9_CAP_PS20;

    if (r->compatFlags & DX9_COMPAT_VS11) {
        if (!(r->compatFlags & DX9_COMPAT_FORCE_VS)) EdErrorAssert("", "Dx9Enum", 147);
        r->vsVersion = D3DVS_VERSION(1, 1);
        f |= DX9_CAP_VS11 | DX9_CAP_HW_TNL;
    }
    if ((f & DX9_CAP_VS11) && !(f & DX9_CAP_PS11)) f &= ~DX9_CAP_VS11;
    if (r->compatFlags & DX9_COMPAT_NO_PS11) f &= ~DX9_CAP_PS11;
    if (r->compatFlags & DX9_COMPAT_NO_VS) f &= ~DX9_CAP_VS11;
    if (f & DX9_CAP_VS11) {
        f |= DX9_CAP_VS_LIMIT;
        r->vsLimit = DX9_VS_LIMIT;
        r->vsConstants = Clamp(caps.MaxVertexShaderConst, DX9_VS_CONST_MIN, DX9_VS_CONST_MAX);
    } else {
        r->vsLimit = 0;
        r->vsConstants = 0;
    }
    return f;
}

void AntiAliasing(IDirect3D9* d3d, D3DDEVTYPE type, Dx9AdapterRecord* r) {
    if (r->compatFlags & DX9_COMPAT_NO_MULTISAMPLE) return;
    static constexpr u32 LEVEL_BITS[] = {DX9_CAP_AA_LEVEL1, DX9_CAP_AA_LEVEL2, DX9_CAP_AA_LEVEL3};
    bool any = false;
    for (u32 i = 0; i < 3; ++i)
        if (SUCCEEDED(d3d->CheckDeviceMultiSampleType(r->ordinal, type, MODE_FORMAT, 0, 2 + i, nullptr))) {
            r->capFlags |= LEVEL_BITS[i];
            any = true;
        }
    if (any) return;
    DWORD q = 0;
    if (FAILED(d3d->CheckDeviceMultiSampleType(r->ordinal, type, MODE_FORMAT, 0, D3DMULTISAMPLE_NONMASKABLE, &q)))
        return;
    r->capFlags |= DX9_CAP_AA_LEVEL1;
    r->qualityLevels = 1;
    if (r->vendorId == VENDOR_NVIDIA) {
        r->qualityTable = QUALITY_NVIDIA;
        if (q >= 1) r->capFlags |= DX9_CAP_AA_LEVEL2;
        if (q >= 2) r->capFlags |= DX9_CAP_AA_LEVEL3;
    } else {
        r->qualityTable = QUALITY_OTHER;
        if (q >= 1) r->capFlags |= DX9_CAP_AA_LEVEL3;
    }
}

}  // namespace

void Dx9CompatCheck(IDirect3D9* d3d, Dx9AdapterRecord* record) {
    ASSERT(d3d);
    record->compatFlags = 0;
    record->compatValueA = record->compatValueB = DX9_COMPAT_VALUE_DEFAULT;
    if (record->deviceType != D3DDEVTYPE_HAL) return;
    D3DADAPTER_IDENTIFIER9 id;
    const HRESULT hr = d3d->GetAdapterIdentifier(record->ordinal, 0, &id);
    if (FAILED(hr)) Dx9ReportFailed(hr, "Dx9Enum", 380);
    record->vendorId = id.VendorId;
    record->deviceId = id.DeviceId;
    const DxCompatResult c =
        DxCompatMatch(id.VendorId, id.DeviceId, id.DriverVersion, DxCompatSystemCode(DxCompatSystemVersion(), true), true);
    record->compatFlags = c.flags;
    record->compatValueA = c.valueA;
    record->compatValueB = c.valueB;
    StrCopy(record->familyName, c.vendorName, DX9_FAMILY_NAME_CHARS);
}

void Dx9EnumerateAdapters(IDirect3D9* d3d) {
    if (!d3d) EdErrorAssert("", "Dx9Enum", 472);
    s_adapters.Clear();
    const UINT count = d3d->GetAdapterCount();
    for (UINT i = 0; i < count; ++i) Dx9AddAdapter(d3d, i, D3DDEVTYPE_HAL);
    s_adapters.Resize(s_adapters.Count(), s_adapters.Count());
}

bool Dx9AddAdapter(IDirect3D9* d3d, UINT ordinal, D3DDEVTYPE type) {
    D3DCAPS9 caps;
    if (FAILED(d3d->GetDeviceCaps(ordinal, type, &caps))) return false;
    if (type == D3DDEVTYPE_HAL && !(caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION)) return false;
    Dx9AdapterRecord r = {};
    DxEnumFillFromCaps(caps, ordinal, type, &r);
    Dx9CompatCheck(d3d, &r);
    if (r.userClipPlanes == 0) r.compatFlags |= DX9_COMPAT_CLIP_FOLD;
    if (!s_videoMemoryMeasured) {
        s_videoMemory = (r.compatFlags & DX9_COMPAT_MEMORY_16MB)   ? MEMORY_16MB
                        : (r.compatFlags & DX9_COMPAT_MEMORY_64MB) ? MEMORY_64MB
                                                                   : Dx9QueryVideoMemory();
        s_videoMemoryMeasured = true;
    }
    r.videoMemory = s_videoMemory;
    r.capFlags = CapabilityWord(caps, type, &r);
    AntiAliasing(d3d, type, &r);
    s_adapters.Push(r);
    return true;
}

void Dx9FreeAdapters() { s_adapters.Free(); }
u32 Dx9AdapterCount() { return s_adapters.Count(); }

bool Dx9GetAdapterRecord(u32 index, Dx9AdapterRecord* out) {
    if (index >= s_adapters.Count()) return false;
    *out = s_adapters[index];
    return true;
}

// ---- Video memory ----

u32 Dx9VideoMemoryFromText(const char16_t* text) {
    if (!text) return 0;
    const u64 megabytes = StrToUnsigned(text, nullptr, 10);
    const u64 bytes = megabytes << 20;
    // 4096 MB and more must not wrap to a small number (0 would switch the texture budget off).
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(bytes);
}

u32 Dx9VideoMemoryFromDxDiag() {
    u32 bytes = 0;
    IDxDiagProvider* provider = nullptr;
    IDxDiagContainer* root = nullptr;
    IDxDiagContainer* devices = nullptr;
    IDxDiagContainer* device = nullptr;
    try {
        GxCoInitialize(nullptr);
        if (SUCCEEDED(GxCoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER, IID_IDxDiagProvider,
                                         reinterpret_cast<void**>(&provider)))) {
            DXDIAG_INIT_PARAMS params = {16, DXDIAG_DX9_SDK_VERSION, 0, nullptr};
            GxVariant value = {VT_EMPTY, nullptr};
            if (SUCCEEDED(provider->Initialize(&params)) && SUCCEEDED(provider->GetRootContainer(&root)) &&
                SUCCEEDED(root->GetChildContainer(u"DxDiag_DisplayDevices", &devices)) &&
                SUCCEEDED(devices->GetChildContainer(u"0", &device)) &&
                SUCCEEDED(device->GetProp(u"szDisplayMemoryEnglish", &value)) && value.vt == VT_BSTR) {
                bytes = Dx9VideoMemoryFromText(value.bstrVal);
                GxSysFreeString(value.bstrVal);
            }
        }
    } catch (const GxFault&) {
        LogPrintA(2, "Exception while retrieving local video memory from dxdiag.");
        bytes = 0;
    }
    Dx9ReleaseRef(&device);
    Dx9ReleaseRef(&devices);
    Dx9ReleaseRef(&root);
    Dx9ReleaseRef(&provider);
    GxCoUninitialize();
    return bytes;
}

u32 Dx9VideoMemoryFromDirectDraw() {
    PlatModule* module = PlatModuleLoad("ddraw.dll");
    if (!module) return 0;
    u32 bytes = 0;
    auto create = reinterpret_cast<GxDirectDrawCreateProc>(PlatModuleGetProc(module, "DirectDrawCreate"));
    IDirectDraw* draw = nullptr;
    IDirectDraw7* draw7 = nullptr;
    if (create && SUCCEEDED(create(nullptr, &draw, nullptr)) &&
        SUCCEEDED(draw->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void**>(&draw7)))) {
        DDSCAPS2 caps = {DDSCAPS_LOCALVIDMEM | DDSCAPS_3DDEVICE, 0, 0, 0};
        DWORD total = 0;
        if (SUCCEEDED(draw7->GetAvailableVidMem(&caps, &total, nullptr))) bytes = total;
    }
    Dx9ReleaseRef(&draw7);
    Dx9ReleaseRef(&draw);
    PlatModuleFree(module);
    return bytes;
}

u32 Dx9QueryVideoMemory() {
    const u32 bytes = Dx9VideoMemoryFromDxDiag();
    return bytes ? bytes : Dx9VideoMemoryFromDirectDraw();
}

void Dx9ResetVideoMemoryForTest() {
    s_videoMemory = 0;
    s_videoMemoryMeasured = false;
}

// ---- Opcodes 26 and 27 ----

u32 Dx9CmdAdapterQuery(const void* record) {
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_ADAPTER_QUERY);
    IDirect3D9* d3d = Dx9GetDirect3D();
    if (!d3d) return GR_RESULT_NO_LIBRARY;
    const u32 index = GrCmdGetU32(record, GR_ADAPTER_OFS_ADAPTER);
    if (index >= s_adapters.Count()) return GR_RESULT_NO_DEVICE;
    const Dx9AdapterRecord& a = s_adapters[index];
    D3DADAPTER_IDENTIFIER9 id;
    const HRESULT hr = d3d->GetAdapterIdentifier(a.ordinal, 0, &id);
    if (FAILED(hr)) Dx9ReportFailed(hr, "Dx9Enum", 436);
    DxEnumWriteAdapter(record, id, a.capFlags, a.videoMemory);
    return GR_RESULT_OK;
}

u32 Dx9CmdDisplayMode(const void* record) {
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_DISPLAY_MODE);
    IDirect3D9* d3d = Dx9GetDirect3D();
    if (!d3d) return GR_RESULT_NO_LIBRARY;
    const u32 index = GrCmdGetU32(record, GR_MODE_OFS_ADAPTER);
    if (index >= s_adapters.Count()) return GR_RESULT_NO_DEVICE;
    const u32 ordinal = s_adapters[index].ordinal;
    const u32 mode = GrCmdGetU32(record, GR_MODE_OFS_MODE);
    if (mode >= d3d->GetAdapterModeCount(ordinal, MODE_FORMAT)) return GR_RESULT_BAD_MODE;
    D3DDISPLAYMODE m;
    const HRESULT hr = d3d->EnumAdapterModes(ordinal, MODE_FORMAT, mode, &m);
    if (FAILED(hr)) Dx9ReportFailed(hr, "Dx9Enum", 512);
    DxEnumWriteMode(record, m);
    return GR_RESULT_OK;
}

}  // namespace IDx9
