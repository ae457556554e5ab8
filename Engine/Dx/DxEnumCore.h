// What opcodes 26 and 27 of both back-ends write back through the record's out-pointers.
#pragma once
#include <cstring>

#include "Engine/Dx/Dx9Device.h"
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
