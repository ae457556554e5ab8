// Texture records of the Direct3D 8 back-end: the shared logic over this back-end's record and
// texture interfaces, and the texture commands of its command entry.
#include "Engine/Dx/Dx8Tex.h"

#include "Engine/Dx/Dx8Buf.h"
#include "Engine/Dx/Dx9Device.h"

// Fits the shared texture templates in DxTwin to Direct3D 8. The struct is a compile-time policy:
// its aliases name the record and interface types, its constants select behaviour, and its static
// functions wrap the calls that take another form on this back-end. It holds no state; that lives
// in the device and in the texture set hanging off it. The free functions below pass their
// arguments to a template instantiated with the policy, or to a plain one where a record or a
// format is enough. Two of the three commands at the end test the device before they pass the work
// on.
struct DxTexApi8 {
    using Dev = DxDevice;
    using Rec = DxTexture;
    using Set = DxTextureSet;
    using Plain = IDirect3DTexture8;
    using Cube = IDirect3DCubeTexture8;
    using Surface = IDirect3DSurface8;
    static constexpr bool DX8 = true;
    static constexpr u32 COMPAT_NO_32BIT = DX8_COMPAT_NO_32BIT_TEXTURES;
    static constexpr u32 COMPAT_NO_DXT1_FLAGGED = DX8_COMPAT_NO_DXT1_FLAGGED;

    static const GrDdiCallbacks* Cb() { return DxDdiGetCallbacks(); }
    // Returns the pointer by reference, so the shared code can store a set in the device through
    // it as well as read it.
    static Set*& Slot(Dev* d) { return d->textures; }
    static IDirect3D8* Direct3D() { return DxGetDirect3D(); }
    // Code after a call may rely on control not coming back, so DxReportFailed must not return
    // either.
    [[noreturn]] static void ReportFailed(HRESULT hr, i32 line) { DxReportFailed(hr, "DxTex", line); }
    static u32 ModeFormat(const Dev* d) { return DxDevModeFormat(d); }
    static void RequestReset(Dev* d) { DxDevRequestReset(d); }
    template <class I>
    static void Release(I** slot) {
        IDx9::Dx9ReleaseRef(slot);
    }
    static HRESULT CreatePlain(Dev* d, u32 w, u32 h, u32 levels, u32 usage, u32 format, u32 pool,
                               Plain** out) {
        return d->device->CreateTexture(w, h, levels, usage, static_cast<D3DFORMAT>(format),
                                        static_cast<D3DPOOL>(pool), out);
    }
    static HRESULT CreateCube(Dev* d, u32 edge, u32 levels, u32 usage, u32 format, u32 pool, Cube** out) {
        return d->device->CreateCubeTexture(edge, levels, usage, static_cast<D3DFORMAT>(format),
                                            static_cast<D3DPOOL>(pool), out);
    }
    static HRESULT GetDisplayMode(IDirect3DDevice8* dev, D3DDISPLAYMODE* mode) {
        return dev->GetDisplayMode(mode);
    }
    // A null rectangle list with count 0 copies the whole surface. CopyRects neither stretches nor
    // converts, so both surfaces need the same format.
    static HRESULT CopyTarget(Dev* d, Surface* source, Surface* dest) {
        return d->device->CopyRects(source, nullptr, 0, dest, nullptr);
    }
    // Zero means no byte limit: all managed resources leave video memory, while their system
    // memory copies stay and are uploaded again on use.
    static void Evict(Dev* d) { d->device->ResourceManagerDiscardBytes(0); }
    static bool InsideBatch(const Dev* d) { return DxBufInsideBatch(d); }
    // Buffers and shaders live in the default pool with the render targets: all go to make room.
    static void ReleaseForTarget(Dev* d) {
        DxBufReleaseAll(d);
        DxShaderReleaseAll(d);
    }
};

namespace {

using Api = DxTexApi8;

}  // namespace

DxTextureSet* DxTexSet(DxDevice* device) {
    return DxTwin::TexGetSet<Api>(device);
}
u32 DxTexD3dFormat(u32 pixelFormat) {
    // This template takes a bool instead of the policy; the value must agree with Api::DX8.
    return DxTwin::TexD3dFormat<true>(pixelFormat);
}

u32 DxTexMemorySize(const DxTexture* r, u32 firstLevel) {
    return DxTwin::TexMemorySize(r, firstLevel);
}
void DxTexGrowTable(DxDevice* device, u32 entries) {
    DxTwin::TexGrowTable<Api>(device, entries);
}
DxTexture* DxTexFind(DxDevice* device, u32 id) {
    return DxTwin::TexFind<Api>(device, id);
}
DxTexture* DxTexCreate(DxTexture* r, DxDevice* device, u32 id) {
    return DxTwin::TexCreate<Api>(r, device, id);
}
void DxTexDestroy(DxTexture* r) {
    DxTwin::TexDestroy<Api>(r);
}
void DxTexReleaseDevice(DxTexture* r) {
    DxTwin::TexReleaseDevice<Api>(r);
}
DxTexture* DxTexObtain(DxDevice* device, u32 id) {
    return DxTwin::TexObtain<Api>(device, id);
}
u32 DxTexGetSurface(DxTexture* r, bool readBack, IDirect3DSurface8** surface) {
    return DxTwin::TexGetSurface<Api>(r, readBack, surface);
}
u32 DxTexAcquire(DxDevice* device, u32 id, bool readBack, bool targetOnly, u32* format, u32 size[2],
                 IDirect3DSurface8** surface) {
    return DxTwin::TexAcquire<Api>(device, id, readBack, targetOnly, format, size, surface);
}
bool DxTexGetSize(DxDevice* device, u32 id, u32 size[2]) {
    return DxTwin::TexGetSize<Api>(device, id, size);
}
void DxTexMarkUsed(DxTexture* r) {
    DxTwin::TexMarkUsed<Api>(r);
}
void DxTexBind(DxTexture* r, u32 stage, float depth) {
    DxTwin::TexBind<Api>(r, stage, depth);
}
// The ids are unsigned, so the -1 that leaves a stage empty arrives as 0xFFFFFFFF.
void DxTexBindStages(DxDevice* device, u32 count, const u32* ids, float depth) {
    DxTwin::TexBindStages<Api>(device, count, ids, depth);
}
void DxTexUnbindStages(DxDevice* device) {
    DxTwin::TexUnbindStages<Api>(device);
}
bool DxTexSetLod(DxTexture* r, u32 level) {
    return DxTwin::TexSetLod<Api>(r, level);
}
void DxTexSetLodReduction(DxDevice* device, u32 s) {
    DxTwin::TexSetLodReduction<Api>(device, s);
}
void DxTexBudgetUpdate(DxDevice* device, u32 extra) {
    DxTwin::TexBudgetUpdate<Api>(device, extra);
}
// The array bound in the parameter is not checked by the compiler: rect is a plain pointer, and
// the caller must supply four values.
void DxTexUpdateRect(DxTexture* r, const u32 rect[4]) {
    DxTwin::TexUpdateRect<Api>(r, rect);
}
void DxTexCheckFormats(DxDevice* device) {
    DxTwin::TexCheckFormats<Api>(device);
}
void DxTexReleaseAll(DxDevice* device, bool destroy) {
    DxTwin::TexReleaseAll<Api>(device, destroy);
}
void DxTexRestoreAll(DxDevice* device) {
    DxTwin::TexRestoreAll<Api>(device);
}

void DxTexCmdUsed(DxDevice* device, const void* record) {
    if (!device) {
        // A null device is reported as a caller's error; the return keeps the reads of the device
        // below from being reached.
        EdErrorAssert("", "DxTex", 1);
        return;
    }
    // Without a Direct3D device nothing can be made; the next uses come after the set-up.
    if (device->lost || !device->device) return;
    DxTwin::TexCmdUsed<Api>(device, record);
}

// A null or lost device drops the change without a report, unlike DxTexCmdUsed. The Direct3D
// device itself is not tested, so the shared code can be reached before it exists.
void DxTexCmdChanged(DxDevice* device, const void* record) {
    if (!device || device->lost) return;
    DxTwin::TexCmdChanged<Api>(device, record);
}

// The lost state is not tested here, so a release still goes through while the device is lost.
void DxTexCmdRelease(DxDevice* device, u32 id) {
    DxTwin::TexCmdRelease<Api>(device, id);
}
