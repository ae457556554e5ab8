// Texture records of the Direct3D 9 back-end: the shared logic over this back-end's record and
// texture interfaces, and the surface sizes the budget pass counts.
#include "Engine/Dx/Dx9Tex.h"

#include "Engine/Dx/Dx9Buf.h"
#include "Engine/Dx/Dx9Ddi.h"

namespace IDx9 {

// Ties the texture logic shared in DxTwin to Direct3D 9. DxTexApi9 is a compile-time parameter: it
// carries this back-end's types, constants and device calls, and the exported DxTex functions
// instantiate the shared templates with it and hand their arguments straight on. No state lives
// here; the set of records hangs off the device's textures pointer. DxFormatBits and
// DxSurfaceBytes are the exception to the forwarding: together they turn a surface description
// into a byte count.
struct DxTexApi9 {
    using Dev = Dx9Device;
    using Rec = DxTexture;
    using Set = Dx9TextureSet;
    using Plain = IDirect3DTexture9;
    using Cube = IDirect3DCubeTexture9;
    using Surface = IDirect3DSurface9;
    static constexpr bool DX8 = false;
    // This bit and the next are defined by this back-end's own header, while the other
    // compatibility bits there are aliases of shared constants, so the templates have to take
    // these two from here.
    static constexpr u32 COMPAT_NO_32BIT = DX9_COMPAT_NO_32BIT_TEXTURES;
    static constexpr u32 COMPAT_NO_DXT1_FLAGGED = DX9_COMPAT_NO_DXT1_FLAGGED;

    static const GrDdiCallbacks* Cb() { return Dx9DdiGetCallbacks(); }
    // A reference to the pointer itself, so that the shared code can install or clear the set as
    // well as read it.
    static Set*& Slot(Dev* d) { return d->textures; }
    static IDirect3D9* Direct3D() { return Dx9GetDirect3D(); }
    [[noreturn]] static void ReportFailed(HRESULT hr, i32 line) { Dx9ReportFailed(hr, "Dx9Tex", line); }
    static u32 ModeFormat(const Dev* d) { return Dx9DevModeFormat(d); }
    static void RequestReset(Dev* d) { Dx9DevRequestReset(d); }
    template <class I>
    static void Release(I** slot) {
        Dx9ReleaseRef(slot);
    }
    // Format and pool travel as plain u32 and become Direct3D enums only here. The result goes
    // back unjudged, so the caller decides whether a refusal is fatal.
    static HRESULT CreatePlain(Dev* d, u32 w, u32 h, u32 levels, u32 usage, u32 format, u32 pool,
                               Plain** out) {
        return d->device->CreateTexture(w, h, levels, usage, static_cast<D3DFORMAT>(format),
                                        static_cast<D3DPOOL>(pool), out, nullptr);
    }
    // One edge is enough, as the six faces of a cube texture are squares of the same size.
    static HRESULT CreateCube(Dev* d, u32 edge, u32 levels, u32 usage, u32 format, u32 pool, Cube** out) {
        return d->device->CreateCubeTexture(edge, levels, usage, static_cast<D3DFORMAT>(format),
                                            static_cast<D3DPOOL>(pool), out, nullptr);
    }
    static HRESULT GetDisplayMode(IDirect3DDevice9* dev, D3DDISPLAYMODE* mode) {
        return dev->GetDisplayMode(0, mode);
    }
    // GetRenderTargetData copies from video to system memory: dest must be a system-memory surface
    // of the source's size and format, and the source must not be multisampled.
    static HRESULT CopyTarget(Dev* d, Surface* source, Surface* dest) {
        return d->device->GetRenderTargetData(source, dest);
    }
    // Drops only the video-memory copies of managed resources. Their system copies stay and are
    // uploaded again on the next use; default-pool resources are not touched.
    static void Evict(Dev* d) { d->device->EvictManagedResources(); }
    static bool InsideBatch(const Dev* d) { return DxBufInsideBatch(d); }
    static void ReleaseForTarget(Dev* d) { DxBufReleaseAll(d); }
};

using Api = DxTexApi9;

Dx9TextureSet* DxTexSet(Dx9Device* device) {
    return DxTwin::TexGetSet<Api>(device);
}

u32 DxTexD3dFormat(u32 pixelFormat) {
    return DxTwin::TexD3dFormat<false>(pixelFormat);
}
bool DxTexHasAlpha(u32 pixelFormat) {
    return DxTwin::TexHasAlpha(pixelFormat);
}

// Storage bits per pixel, not colour bits: padding counts, so X8R8G8B8 gives 32 although only 24
// of them hold colour.
u32 DxFormatBits(u32 f) {
    switch (f) {
        case D3DFMT_R8G8B8:
            return 24;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_G16R16:
        case D3DFMT_V16U16:
            return 32;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_A8P8:
        case D3DFMT_V8U8:
            return 16;
        case D3DFMT_R3G3B2:
        case D3DFMT_A8:
        // The DXT formats store blocks of 4 x 4 pixels. DXT2 to DXT5 take 16 bytes a block, 128
        // bits over 16 pixels, hence 8; DXT1 below takes 8 bytes, hence 4.
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
            return 8;
        case D3DFMT_DXT1:
            return 4;
        // An unlisted format gives 0, which makes DxSurfaceBytes count nothing for it.
        default:
            return 0;
    }
}

// Bytes of one surface from its format and size alone; mip levels, row padding and multisampling
// do not enter. A 1024 x 768 surface at 32 bits gives 3,145,728.
u32 DxSurfaceBytes(const D3DSURFACE_DESC& desc) {
    // Widened before multiplying, because the product is in bits: 16384 x 16384 at 32 bits is
    // 2^33, past a u32, although its 2^30 bytes fit. The division comes last, as 4 / 8 would
    // already be 0 for DXT1.
    const u64 bytes = static_cast<u64>(DxFormatBits(desc.Format)) * desc.Width * desc.Height / 8;
    // Clamped, so that an oversized surface counts as the largest value instead of wrapping to a
    // small one.
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(bytes);
}

u32 DxTexMemorySize(const DxTexture* r, u32 firstLevel) {
    return DxTwin::TexMemorySize(r, firstLevel);
}
void DxTexGrowTable(Dx9Device* device, u32 entries) {
    DxTwin::TexGrowTable<Api>(device, entries);
}
DxTexture* DxTexFind(Dx9Device* device, u32 id) {
    return DxTwin::TexFind<Api>(device, id);
}
DxTexture* DxTexCreate(DxTexture* r, Dx9Device* device, u32 id) {
    return DxTwin::TexCreate<Api>(r, device, id);
}
void DxTexDestroy(DxTexture* r) {
    DxTwin::TexDestroy<Api>(r);
}
void DxTexReleaseDevice(DxTexture* r) {
    DxTwin::TexReleaseDevice<Api>(r);
}
DxTexture* DxTexObtain(Dx9Device* device, u32 id) {
    return DxTwin::TexObtain<Api>(device, id);
}
u32 DxTexGetSurface(DxTexture* r, bool readBack, IDirect3DSurface9** surface) {
    return DxTwin::TexGetSurface<Api>(r, readBack, surface);
}
u32 DxTexAcquire(Dx9Device* device, u32 id, bool readBack, bool targetOnly, u32* format, u32 size[2],
                 IDirect3DSurface9** surface) {
    return DxTwin::TexAcquire<Api>(device, id, readBack, targetOnly, format, size, surface);
}
bool DxTexGetSize(Dx9Device* device, u32 id, u32 size[2]) {
    return DxTwin::TexGetSize<Api>(device, id, size);
}
void DxTexMarkUsed(DxTexture* r) {
    DxTwin::TexMarkUsed<Api>(r);
}
void DxTexBind(DxTexture* r, u32 stage, float depth) {
    DxTwin::TexBind<Api>(r, stage, depth);
}
void DxTexBindStages(Dx9Device* device, u32 count, const u32* ids, float depth) {
    DxTwin::TexBindStages<Api>(device, count, ids, depth);
}
void DxTexUnbindStages(Dx9Device* device) {
    DxTwin::TexUnbindStages<Api>(device);
}
bool DxTexSetLod(DxTexture* r, u32 level) {
    return DxTwin::TexSetLod<Api>(r, level);
}
void DxTexSetLodReduction(Dx9Device* device, u32 s) {
    DxTwin::TexSetLodReduction<Api>(device, s);
}
// `extra` is a byte count from outside the texture records; Dx9TwinApi::FrameUpkeep passes its
// surface bytes here.
void DxTexBudgetUpdate(Dx9Device* device, u32 extra) {
    DxTwin::TexBudgetUpdate<Api>(device, extra);
}
void DxTexUpdateRect(DxTexture* r, const u32 rect[4]) {
    DxTwin::TexUpdateRect<Api>(r, rect);
}
void DxTexCheckFormats(Dx9Device* device) {
    DxTwin::TexCheckFormats<Api>(device);
}
void DxTexReleaseAll(Dx9Device* device, bool destroy) {
    DxTwin::TexReleaseAll<Api>(device, destroy);
}
void DxTexRestoreAll(Dx9Device* device) {
    DxTwin::TexRestoreAll<Api>(device);
}
// Command records arrive untyped, and the shared code gives them their layout. DxTexCmdRelease
// below takes the bare id instead.
void DxTexCmdUsed(Dx9Device* device, const void* record) {
    DxTwin::TexCmdUsed<Api>(device, record);
}
void DxTexCmdChanged(Dx9Device* device, const void* record) {
    DxTwin::TexCmdChanged<Api>(device, record);
}
void DxTexCmdRelease(Dx9Device* device, u32 id) {
    DxTwin::TexCmdRelease<Api>(device, id);
}

}  // namespace IDx9
