// Direct3D 9 adapters: the list the binding enumerates, the capability word of each adapter, the
// process-wide video memory, and opcodes 26 and 27. Adapter answers (names, caps, the diagnostics
// text) come from the platform: names are copied within their buffers and terminated.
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
// Levels 1 and 2 share quality 0 here; only level 3 has a quality of its own.
constexpr u32 QUALITY_OTHER[DX9_AA_LEVELS] = {0, 0, 0, 1};
constexpr u32 VENDOR_NVIDIA = 0x10DE;

// Display modes are listed in this format.
constexpr D3DFORMAT MODE_FORMAT = D3DFMT_X8R8G8B8;

// Expects lo <= hi; the lower bound is tested first.
u32 Clamp(u32 v, u32 lo, u32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// Builds the capability bits and also writes the vertex shader fields of the record. The overrides
// run in a fixed order, and a later one wins over an earlier one.
u32 CapabilityWord(const D3DCAPS9& caps, D3DDEVTYPE type, Dx9AdapterRecord* r) {
    u32 f = DX9_CAP_ALWAYS;
    // Reads vsVersion before the override below can replace it with 1.1.
    f |= DxEnumCommonCaps(caps, type, (r->compatFlags & DX9_COMPAT_NO_ANISOTROPY) != 0, r->psVersion, r->vsVersion);
    if (r->psVersion >= D3DPS_VERSION(1, 4)) f |= DX9_CAP_PS14;
    if (r->psVersion >= D3DPS_VERSION(2, 0)) f |= DX9_CAP_PS20;

    // Forces vertex shaders on whatever the caps said. The flag is expected to come together with
    // DX9_COMPAT_FORCE_VS.
    if (r->compatFlags & DX9_COMPAT_VS11) {
        if (!(r->compatFlags & DX9_COMPAT_FORCE_VS)) EdErrorAssert("", "Dx9Enum", 147);
        r->vsVersion = D3DVS_VERSION(1, 1);
        f |= DX9_CAP_VS11 | DX9_CAP_HW_TNL;
    }
    // Vertex shaders are kept only beside pixel shaders, and this holds for forced ones too. It
    // has to stay ahead of the next line: DX9_COMPAT_NO_PS11 then removes the pixel shader bit
    // alone, while in the other order it would take the vertex shader bit with it.
    if ((f & DX9_CAP_VS11) && !(f & DX9_CAP_PS11)) f &= ~DX9_CAP_VS11;
    if (r->compatFlags & DX9_COMPAT_NO_PS11) f &= ~DX9_CAP_PS11;
    if (r->compatFlags & DX9_COMPAT_NO_VS) f &= ~DX9_CAP_VS11;
    // Tested after all overrides, so the limit and the constant count are nonzero only for an
    // adapter that keeps the bit. The reported constant count is held between the two bounds.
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

// Adds bits to capFlags, so a plain assignment to that field after this call would lose the
// anti-aliasing levels. It tries real sample counts first and turns to quality levels only if none
// is supported.
void MultiSampling(IDirect3D9* d3d, D3DDEVTYPE type, Dx9AdapterRecord* r) {
    if (r->compatFlags & DX9_COMPAT_NO_MULTISAMPLE) return;
    static constexpr u32 LEVEL_BITS[] = {DX9_CAP_AA_LEVEL1, DX9_CAP_AA_LEVEL2, DX9_CAP_AA_LEVEL3};
    bool any = false;
    // Tries 2, 3 and 4 samples for levels 1, 2 and 3. Each is asked on its own, so an adapter may
    // have levels 1 and 3 without level 2.
    for (u32 i = 0; i < 3; ++i)
        if (SUCCEEDED(d3d->CheckDeviceMultiSampleType(r->ordinal, type, MODE_FORMAT, 0, 2 + i, nullptr))) {
            r->capFlags |= LEVEL_BITS[i];
            any = true;
        }
    // With real sample counts the quality table and qualityLevels are left as they were.
    if (any) return;
    DWORD q = 0;
    if (FAILED(d3d->CheckDeviceMultiSampleType(r->ordinal, type, MODE_FORMAT, 0, D3DMULTISAMPLE_NONMASKABLE, &q)))
        return;
    r->capFlags |= DX9_CAP_AA_LEVEL1;
    r->qualityLevels = 1;
    if (r->vendorId == VENDOR_NVIDIA) {
        // The table has static storage, so the pointer stays good in copies of the record.
        r->qualityTable = QUALITY_NVIDIA;
        if (q >= 1) r->capFlags |= DX9_CAP_AA_LEVEL2;
        if (q >= 2) r->capFlags |= DX9_CAP_AA_LEVEL3;
    } else {
        // Level 2 is not offered on this branch; its entry in the table equals that of level 1.
        r->qualityTable = QUALITY_OTHER;
        if (q >= 1) r->capFlags |= DX9_CAP_AA_LEVEL3;
    }
}

// The compile-time policy for DxAdapterList: the list takes its types, constants and Direct3D 9
// calls from here.
struct Dx9EnumTraits {
    using Object = IDirect3D9;
    using Record = Dx9AdapterRecord;
    static constexpr bool DX9 = true;
    static constexpr DWORD IDENTIFIER_FLAGS = 0;
    static constexpr u32 NAME_CHARS = DX9_FAMILY_NAME_CHARS;
    static constexpr u32 MEMORY_16MB_BIT = DX9_COMPAT_MEMORY_16MB;
    static constexpr u32 MEMORY_64MB_BIT = DX9_COMPAT_MEMORY_64MB;
    static constexpr const char* FILE = "Dx9Enum";
    // These are literals and not __LINE__, so they do not change when code moves.
    static constexpr i32 LINE_NO_OBJECT = 472;
    static constexpr i32 LINE_IDENTIFIER = 380;
    static constexpr i32 LINE_QUERY = 436;
    static constexpr i32 LINE_MODE = 512;
    static u32 Capabilities(const D3DCAPS9& caps, D3DDEVTYPE type, Dx9AdapterRecord* r) { return CapabilityWord(caps, type, r); }
    static void AntiAliasing(IDirect3D9* d3d, D3DDEVTYPE type, Dx9AdapterRecord* r) { MultiSampling(d3d, type, r); }
    // Uses the same format as EnumMode, because an index is only valid for the format whose modes
    // were counted.
    static UINT ModeCount(IDirect3D9* d3d, UINT ordinal) { return d3d->GetAdapterModeCount(ordinal, MODE_FORMAT); }
    static HRESULT EnumMode(IDirect3D9* d3d, UINT ordinal, UINT index, D3DDISPLAYMODE* m) {
        return d3d->EnumAdapterModes(ordinal, MODE_FORMAT, index, m);
    }
    static void ReportFailed(HRESULT hr, const char* file, i32 line) { Dx9ReportFailed(hr, file, line); }
};

// The one list behind the free functions below. constinit has it initialized at compile time, so
// it is ready before any dynamic initializer runs.
constinit DxAdapterList<Dx9EnumTraits> s_adapters;

}  // namespace

// Works on the record passed in and does not go through s_adapters.
void Dx9CompatCheck(IDirect3D9* d3d, Dx9AdapterRecord* record) { DxAdapterList<Dx9EnumTraits>::CompatCheck(d3d, record); }
void Dx9EnumerateAdapters(IDirect3D9* d3d) { s_adapters.Enumerate(d3d); }
bool Dx9AddAdapter(IDirect3D9* d3d, UINT ordinal, D3DDEVTYPE type) { return s_adapters.Add(d3d, ordinal, type); }
void Dx9FreeAdapters() { s_adapters.Free(); }
u32 Dx9AdapterCount() { return s_adapters.Count(); }
bool Dx9GetAdapterRecord(u32 index, Dx9AdapterRecord* out) { return s_adapters.Get(index, out); }
void Dx9ResetVideoMemoryForTest() { s_adapters.ResetMemory(); }

// ---- Video memory ----

u32 Dx9VideoMemoryFromText(const char16_t* text) {
    // The text is read as a decimal count of megabytes: 256 becomes 256 << 20 = 268435456 bytes.
    // The shift is done in 64 bits so that the limit below can see an overflow.
    if (!text) return 0;
    const u64 megabytes = StrToUnsigned(text, nullptr, 10);
    const u64 bytes = megabytes << 20;
    // 4096 MB and more must not wrap to a small number (0 would switch the texture budget off).
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(bytes);
}

// Returns 0 when any step fails. It reads display device "0" only, so the answer does not depend
// on an adapter ordinal.
u32 Dx9VideoMemoryFromDxDiag() {
    u32 bytes = 0;
    // Declared outside the try block so that the releases at the end can reach whatever was
    // obtained before a fault.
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
            // Each step needs the object from the one before, and the chain stops at the first
            // failure. The type test comes last because bstrVal may be read only when the variant
            // holds a string.
            if (SUCCEEDED(provider->Initialize(&params)) && SUCCEEDED(provider->GetRootContainer(&root)) &&
                SUCCEEDED(root->GetChildContainer(u"DxDiag_DisplayDevices", &devices)) &&
                SUCCEEDED(devices->GetChildContainer(u"0", &device)) &&
                SUCCEEDED(device->GetProp(u"szDisplayMemoryEnglish", &value)) && value.vt == VT_BSTR) {
                bytes = Dx9VideoMemoryFromText(value.bstrVal);
                // The string in the variant belongs to the caller of GetProp, so it is freed here
                // once it has been parsed.
                GxSysFreeString(value.bstrVal);
            }
        }
    } catch (const GxFault&) {
        LogPrintA(2, "Exception while retrieving local video memory from dxdiag.");
        // Drops a value read before the fault, so that Dx9QueryVideoMemory goes on to DirectDraw.
        bytes = 0;
    }
    // Children go before their parents, and all interfaces before COM is closed, as they must not
    // be used after that.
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
    // The export may be absent, so the pointer is tested before the call. The null GUID selects
    // the active display driver.
    if (create && SUCCEEDED(create(nullptr, &draw, nullptr)) &&
        SUCCEEDED(draw->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void**>(&draw7)))) {
        // Asks for local video memory only. The total is taken, not the free amount, so the result
        // does not depend on what is allocated now.
        DDSCAPS2 caps = {DDSCAPS_LOCALVIDMEM | DDSCAPS_3DDEVICE, 0, 0, 0};
        DWORD total = 0;
        if (SUCCEEDED(draw7->GetAvailableVidMem(&caps, &total, nullptr))) bytes = total;
    }
    // The interfaces are released while ddraw.dll is still loaded, because their code lives in it.
    Dx9ReleaseRef(&draw7);
    Dx9ReleaseRef(&draw);
    PlatModuleFree(module);
    return bytes;
}

// A 0 from DxDiag means no answer and leads to DirectDraw; if that fails as well, the result is 0.
u32 Dx9QueryVideoMemory() {
    const u32 bytes = Dx9VideoMemoryFromDxDiag();
    return bytes ? bytes : Dx9VideoMemoryFromDirectDraw();
}

// ---- Opcodes 26 and 27 ----

u32 Dx9CmdAdapterQuery(const void* record) { return s_adapters.Query(Dx9GetDirect3D(), record); }
u32 Dx9CmdDisplayMode(const void* record) { return s_adapters.Mode(Dx9GetDirect3D(), record); }

}  // namespace IDx9
