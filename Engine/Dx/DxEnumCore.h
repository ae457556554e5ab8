// What opcodes 26 and 27 of both back-ends write back through the record's out-pointers.
#pragma once
#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Engine/Dx/Dx9Device.h"
#include "Engine/Dx/DxCompat.h"
#include "Engine/Dx/Gx/GxApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Os/OsStr.h"

// Opcode 26: the description (from the platform: terminated and cut to the capacity), the
// capability word and the video memory; null pointers and a capacity of 0 are skipped.
inline void DxEnumWriteAdapter(const void* record, const D3DADAPTER_IDENTIFIER9& id, u32 capFlags, u32 videoMemory) {
    const u32 capacity = GrCmdGetU32(record, GR_ADAPTER_OFS_CAPACITY);
    char16_t* name = GrCmdGetPtrAs<char16_t>(record, GR_ADAPTER_OFS_NAME_PTR);
    if (name && capacity) {
        char description[sizeof id.Description + 1];
        std::memcpy(description, id.Description, sizeof id.Description);
        description[sizeof id.Description] = 0;
        OsStrToWide(name, description, capacity > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(capacity));
    }
    if (u32* flags = GrCmdGetPtrAs<u32>(record, GR_ADAPTER_OFS_FLAGS_PTR)) *flags = capFlags;
    if (u32* memory = GrCmdGetPtrAs<u32>(record, GR_ADAPTER_OFS_MEMORY_PTR)) *memory = videoMemory;
}

// Opcode 27: width, height, bits (24 for the 24- and 32-bit formats, else 16) and refresh rate.
inline void DxEnumWriteMode(const void* record, const D3DDISPLAYMODE& m) {
    const bool deep = m.Format == D3DFMT_R8G8B8 || m.Format == D3DFMT_A8R8G8B8 || m.Format == D3DFMT_X8R8G8B8;
    if (u32* w = GrCmdGetPtrAs<u32>(record, GR_MODE_OFS_WIDTH_PTR)) *w = m.Width;
    if (u32* h = GrCmdGetPtrAs<u32>(record, GR_MODE_OFS_HEIGHT_PTR)) *h = m.Height;
    if (u32* b = GrCmdGetPtrAs<u32>(record, GR_MODE_OFS_BITS_PTR)) *b = deep ? 24 : 16;
    if (u32* r = GrCmdGetPtrAs<u32>(record, GR_MODE_OFS_REFRESH_PTR)) *r = m.RefreshRate;
}

// The capability bits both forms derive alike, in their order (the numbering is shared up to the
// bits each form adds on its own).
inline u32 DxEnumCommonCaps(const D3DCAPS9& caps, D3DDEVTYPE type, bool noAnisotropy, u32 psVersion, u32 vsVersion) {
    using namespace IDx9;
    u32 f = 0;
    if (type == D3DDEVTYPE_HAL) {
        f |= DX9_CAP_HARDWARE;
        if (caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION) f |= DX9_CAP_HW_RASTER;
        if (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) f |= DX9_CAP_HW_TNL;
    }
    if (type == D3DDEVTYPE_REF) f |= DX9_CAP_REFERENCE;
    if (caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA) f |= DX9_CAP_GAMMA;
    if ((caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC) && caps.MaxAnisotropy >= 4 && !noAnisotropy)
        f |= DX9_CAP_ANISOTROPIC;
    if (caps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR) f |= DX9_CAP_TRILINEAR;
    if (caps.CubeTextureFilterCaps & D3DPTFILTERCAPS_MIPFPOINT) f |= DX9_CAP_CUBE_MIP;
    if (psVersion >= D3DPS_VERSION(1, 1)) f |= DX9_CAP_PS11;
    if (vsVersion >= D3DVS_VERSION(1, 1)) f |= DX9_CAP_VS11;
    if ((caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) || !(caps.TextureCaps & D3DPTEXTURECAPS_POW2))
        f |= DX9_CAP_NONPOW2;
    return f;
}

// The fields of an adapter record both forms fill from the caps alike.
template <class Record>
void DxEnumFillFromCaps(const D3DCAPS9& caps, UINT ordinal, D3DDEVTYPE type, Record* r) {
    r->ordinal = ordinal;
    r->deviceType = type;
    r->userClipPlanes = caps.MaxUserClipPlanes;
    r->psVersion = caps.PixelShaderVersion;
    r->textureStages =
        caps.MaxTextureBlendStages < caps.MaxSimultaneousTextures ? caps.MaxTextureBlendStages : caps.MaxSimultaneousTextures;
    r->vsVersion = caps.VertexShaderVersion;
}

// The adapter list of one form, written once over its traits:
//   Object, Record, DX9 (the tables' form), IDENTIFIER_FLAGS, NAME_CHARS, MEMORY_16MB_BIT,
//   MEMORY_64MB_BIT, FILE, LINE_NO_OBJECT, LINE_IDENTIFIER, LINE_QUERY, LINE_MODE,
//   Capabilities(caps, type, record) and AntiAliasing(object, type, record) (the form's rules),
//   ModeCount(object, ordinal) and EnumMode(object, ordinal, index, mode) (the modes it lists),
//   ReportFailed(result, file, line).
template <class Traits>
class DxAdapterList {
public:
    using Object = typename Traits::Object;
    using Record = typename Traits::Record;

    static constexpr u32 MEMORY_16MB = 0x1000000;
    static constexpr u32 MEMORY_64MB = 0x4000000;

    // The tables applied to a hardware adapter; others keep flags 0 and the default values.
    static void CompatCheck(Object* d3d, Record* r) {
        ASSERT(d3d);
        r->compatFlags = 0;
        r->compatValueA = r->compatValueB = Traits::DX9 ? DX9_COMPAT_VALUE_DEFAULT : DX8_COMPAT_VALUE_DEFAULT;
        if (r->deviceType != D3DDEVTYPE_HAL) return;
        D3DADAPTER_IDENTIFIER9 id;
        const HRESULT hr = d3d->GetAdapterIdentifier(r->ordinal, Traits::IDENTIFIER_FLAGS, &id);
        if (FAILED(hr)) Traits::ReportFailed(hr, Traits::FILE, Traits::LINE_IDENTIFIER);
        r->vendorId = id.VendorId;
        r->deviceId = id.DeviceId;
        const u32 system = DxCompatSystemCode(DxCompatSystemVersion(), Traits::DX9);
        const DxCompatResult c = DxCompatMatch(id.VendorId, id.DeviceId, id.DriverVersion, system, Traits::DX9);
        r->compatFlags = c.flags;
        r->compatValueA = c.valueA;
        r->compatValueB = c.valueB;
        StrCopy(r->familyName, c.vendorName, Traits::NAME_CHARS);
    }

    void Enumerate(Object* d3d) {
        if (!d3d) EdErrorAssert("", Traits::FILE, Traits::LINE_NO_OBJECT);
        m_list.Clear();
        const UINT count = d3d->GetAdapterCount();
        for (UINT i = 0; i < count; ++i) Add(d3d, i, D3DDEVTYPE_HAL);
        m_list.Resize(m_list.Count(), m_list.Count());
    }

    bool Add(Object* d3d, UINT ordinal, D3DDEVTYPE type) {
        D3DCAPS9 caps;
        if (FAILED(d3d->GetDeviceCaps(ordinal, type, &caps))) return false;
        if (type == D3DDEVTYPE_HAL && !(caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION)) return false;
        Record r = {};
        DxEnumFillFromCaps(caps, ordinal, type, &r);
        CompatCheck(d3d, &r);
        if (r.userClipPlanes == 0) r.compatFlags |= DX9_COMPAT_CLIP_FOLD;
        if (!m_memoryMeasured) {
            m_memory = (r.compatFlags & Traits::MEMORY_16MB_BIT)   ? MEMORY_16MB
                       : (r.compatFlags & Traits::MEMORY_64MB_BIT) ? MEMORY_64MB
                                                                   : IDx9::Dx9QueryVideoMemory();
            m_memoryMeasured = true;
        }
        r.videoMemory = m_memory;
        r.capFlags = Traits::Capabilities(caps, type, &r);
        Traits::AntiAliasing(d3d, type, &r);
        m_list.Push(r);
        return true;
    }

    void Free() { m_list.Free(); }
    u32 Count() const { return m_list.Count(); }
    bool Get(u32 index, Record* out) const {
        if (index >= m_list.Count()) return false;
        *out = m_list[index];
        return true;
    }
    void ResetMemory() {
        m_memory = 0;
        m_memoryMeasured = false;
    }

    // Opcode 26 (the object is the binding's, null when it cannot bind).
    u32 Query(Object* d3d, const void* record) const {
        ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_ADAPTER_QUERY);
        if (!d3d) return GR_RESULT_NO_LIBRARY;
        const u32 index = GrCmdGetU32(record, GR_ADAPTER_OFS_ADAPTER);
        if (index >= m_list.Count()) return GR_RESULT_NO_DEVICE;
        const Record& a = m_list[index];
        D3DADAPTER_IDENTIFIER9 id;
        const HRESULT hr = d3d->GetAdapterIdentifier(a.ordinal, Traits::IDENTIFIER_FLAGS, &id);
        if (FAILED(hr)) Traits::ReportFailed(hr, Traits::FILE, Traits::LINE_QUERY);
        DxEnumWriteAdapter(record, id, a.capFlags, a.videoMemory);
        return GR_RESULT_OK;
    }

    // Opcode 27.
    u32 Mode(Object* d3d, const void* record) const {
        ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_DISPLAY_MODE);
        if (!d3d) return GR_RESULT_NO_LIBRARY;
        const u32 index = GrCmdGetU32(record, GR_MODE_OFS_ADAPTER);
        if (index >= m_list.Count()) return GR_RESULT_NO_DEVICE;
        const u32 ordinal = m_list[index].ordinal;
        const u32 mode = GrCmdGetU32(record, GR_MODE_OFS_MODE);
        if (mode >= Traits::ModeCount(d3d, ordinal)) return GR_RESULT_BAD_MODE;
        D3DDISPLAYMODE m;
        const HRESULT hr = Traits::EnumMode(d3d, ordinal, mode, &m);
        if (FAILED(hr)) Traits::ReportFailed(hr, Traits::FILE, Traits::LINE_MODE);
        DxEnumWriteMode(record, m);
        return GR_RESULT_OK;
    }

private:
    Array<Record> m_list{4};
    u32 m_memory = 0;
    bool m_memoryMeasured = false;
};
