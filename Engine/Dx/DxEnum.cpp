// Direct3D 8 adapters: the list, the capability word (this form's differences), the process-wide
// video memory (the same measurement as Direct3D 9) and opcodes 26 and 27.
#include "Engine/Dx/Dx9Device.h"
#include "Engine/Dx/DxCompat.h"
#include "Engine/Dx/DxDdi.h"
#include "Engine/Dx/DxEnumCore.h"
#include "Engine/Gr/GrCommand.h"

namespace {

constexpr D3DFORMAT AA_FORMAT = D3DFMT_X8R8G8B8;
// The identification without its WHQL level, which can take seconds to read.
constexpr DWORD IDENTIFIER_NO_WHQL = 2;

// Reads compatFlags and both shader versions from the record, so the list's Add fills those first.
// The steps are ordered: bits from the caps, then the compatibility overrides, then vsLimit from
// what is left.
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
    // Vertex shaders are dropped when the pixel shader bit is missing. This runs before
    // DX8_COMPAT_NO_PS11 is applied, so an adapter with 1.1 of both and that flag loses
    // DX9_CAP_PS11 but keeps DX9_CAP_VS11.
    if ((f & DX9_CAP_VS11) && !(f & DX9_CAP_PS11)) f &= ~DX9_CAP_VS11;
    if (r->compatFlags & DX8_COMPAT_NO_VS) f &= ~DX9_CAP_VS11;
    if (r->compatFlags & DX8_COMPAT_NO_PS11) f &= ~DX9_CAP_PS11;
    // Has to follow every change to DX9_CAP_VS11, or vsLimit and the bit could disagree.
    if (f & DX9_CAP_VS11) {
        f |= DX9_CAP_VS_LIMIT;
        r->vsLimit = DX9_VS_LIMIT;
    } else {
        r->vsLimit = 0;
    }
    return f;
}

// Ors its bits into capFlags, so it must run after Add has stored the capability word there; the
// other order would lose them.
void MultiSampling(IDirect3D8* d3d, D3DDEVTYPE type, DxAdapterRecord* r) {
    using namespace IDx9;
    if (r->compatFlags & DX8_COMPAT_NO_MULTISAMPLE) return;
    static constexpr u32 LEVEL_BITS[] = {DX9_CAP_AA_LEVEL1, DX9_CAP_AA_LEVEL2, DX9_CAP_AA_LEVEL3};
    // Asks for 2, 3 and 4 samples in full-screen mode (the 0 argument): i = 1 tests 3 samples and
    // sets DX9_CAP_AA_LEVEL2. Each level stands alone, so a gap is possible.
    for (u32 i = 0; i < 3; ++i)
        if (SUCCEEDED(d3d->CheckDeviceMultiSampleType(r->ordinal, type, AA_FORMAT, 0, 2 + i))) r->capFlags |= LEVEL_BITS[i];
}

struct DxEnumTraits {
    using Object = IDirect3D8;
    using Record = DxAdapterRecord;
    // Selects the Direct3D 8 compatibility tables and default values in CompatCheck.
    static constexpr bool DX9 = false;
    static constexpr DWORD IDENTIFIER_FLAGS = IDENTIFIER_NO_WHQL;
    static constexpr u32 NAME_CHARS = DX8_FAMILY_NAME_CHARS;
    // Either memory bit replaces the measurement, with the 16 MB one tested first. Only the first
    // adapter added after a reset decides; later ones reuse the stored value.
    static constexpr u32 MEMORY_16MB_BIT = DX8_COMPAT_MEMORY_16MB;
    static constexpr u32 MEMORY_64MB_BIT = DX8_COMPAT_MEMORY_64MB;
    static constexpr const char* FILE = "DxEnum";
    static constexpr i32 LINE_NO_OBJECT = 440;
    static constexpr i32 LINE_IDENTIFIER = 352;
    static constexpr i32 LINE_QUERY = 404;
    static constexpr i32 LINE_MODE = 470;
    static u32 Capabilities(const D3DCAPS8& caps, D3DDEVTYPE type, DxAdapterRecord* r) { return CapabilityWord(caps, type, r); }
    static void AntiAliasing(IDirect3D8* d3d, D3DDEVTYPE type, DxAdapterRecord* r) { MultiSampling(d3d, type, r); }
    // Every mode of the adapter, whatever its format.
    static UINT ModeCount(IDirect3D8* d3d, UINT ordinal) { return d3d->GetAdapterModeCount(ordinal); }
    static HRESULT EnumMode(IDirect3D8* d3d, UINT ordinal, UINT index, D3DDISPLAYMODE* m) {
        return d3d->EnumAdapterModes(ordinal, index, m);
    }
    static void ReportFailed(HRESULT hr, const char* file, i32 line) { DxReportFailed(hr, file, line); }
};

// Holds both the records and the measured memory; enumerating again clears the records but keeps
// the measurement.
constinit DxAdapterList<DxEnumTraits> s_adapters;

}  // namespace

// Restarts compatFlags from 0, so a repeat call on a finished record loses the
// DX9_COMPAT_CLIP_FOLD that Add sets afterwards.
void DxCompatCheck(IDirect3D8* d3d, DxAdapterRecord* record) { DxAdapterList<DxEnumTraits>::CompatCheck(d3d, record); }
void DxEnumerateAdapters(IDirect3D8* d3d) { s_adapters.Enumerate(d3d); }
// Appends without looking for duplicates; false means the caps call failed or a hardware device
// lacks hardware rasterization.
bool DxAddAdapter(IDirect3D8* d3d, UINT ordinal, D3DDEVTYPE type) { return s_adapters.Add(d3d, ordinal, type); }
void DxFreeAdapters() { s_adapters.Free(); }
u32 DxAdapterCount() { return s_adapters.Count(); }
bool DxGetAdapterRecord(u32 index, DxAdapterRecord* out) { return s_adapters.Get(index, out); }
// Records already listed keep their old videoMemory until they are enumerated again.
void DxResetVideoMemoryForTest() { s_adapters.ResetMemory(); }

// A null object is answered with GR_RESULT_NO_LIBRARY before the adapter index is looked at.
u32 DxCmdAdapterQuery(const void* record) { return s_adapters.Query(DxGetDirect3D(), record); }
u32 DxCmdDisplayMode(const void* record) { return s_adapters.Mode(DxGetDirect3D(), record); }
