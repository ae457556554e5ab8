// The Direct3D 9 side of the logic both back-ends share: what the shared window and set-up code
// needs of this back-end's record and calls.
#pragma once
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/DxCompat.h"
#include "Engine/Dx/Dx9Tex.h"
#include "Engine/Dx/DxTwinSetup.h"

namespace IDx9 {

// The back buffer into the record's read-back surface (Dx9Frame.cpp).
u32 Dx9ReadBackBuffer(Dx9Device* device, u32 w, u32 h, u32 format);

// Gives the shared window, set-up and frame templates their way into Direct3D 9. It holds only
// types, constants and static functions, so state stays in the device record passed in or behind
// the functions called. Most members forward a single call, filling in arguments that are fixed
// for this back-end, such as swap chain 0. ApplyFilters, SetTarget and FrameUpkeep do more: each
// runs two steps in a set order. Raw Direct3D calls return their HRESULT for the caller to judge.
struct Dx9TwinApi {
    using Dev = Dx9Device;
    using Surface = IDirect3DSurface9;
    using Texture = IDirect3DTexture9;
    static constexpr bool DX8 = false;
    static constexpr const char* FILE = "Dx9Dev";
    static constexpr const char* LOG_NAME = "Dx9";
    static constexpr PlatWndProc Proc = Dx9WindowProc;
    static constexpr u32 MASK_REBUILD = 0x2B8D;
    static constexpr u32 COMPAT_NO_WINDOW_STENCIL = 0x4000;
    static constexpr u32 COMPAT_FULL_SCREEN_ONLY = 0x40000;
    static constexpr u32 COMPAT_FAMILY_FLAG = DX9_COMPAT_FAMILY_FLAG;
    static constexpr u32 COMPAT_BACK_BUFFER_COLOUR_CLEAR = 0x80000;
    static constexpr u32 COMPAT_KEEP_CLIP_PLANES = 0x1;  // planes kept, never sent

    static const GrDdiCallbacks* Cb() { return Dx9DdiGetCallbacks(); }
    static bool Guard() { return Dx9DevGuard(); }
    static void SetGuard(bool on) { Dx9DevSetGuard(on); }
    static u32 WindowCount() { return Dx9DevWindowCount(); }
    static void AddWindow(i32 delta) { Dx9DevAddWindow(delta); }
    static IDirect3D9* Direct3D() { return Dx9GetDirect3D(); }
    static bool HaveDirect3D() { return Dx9GetDirect3D() != nullptr; }
    [[noreturn]] static void ReportFailed(HRESULT hr, i32 line) { Dx9ReportFailed(hr, FILE, line); }
    static bool AddUser() { return Dx9AddUser(); }
    static void ReleaseUser() { Dx9ReleaseUser(); }
    static bool GetAdapterRecord(u32 index, Dx9AdapterRecord* out) { return Dx9GetAdapterRecord(index, out); }
    static bool CreateDeviceWindow(Dev* d) { return Dx9CreateDeviceWindow(d); }
    static void ReadDesktopMode(Dev* d) { Dx9ReadDesktopMode(d); }
    static u32 BeginScene(Dev* d) { return Dx9BeginScene(d); }
    static bool ApplySettings(Dev* d, u32 mask) { return Dx9ApplySettings(d, mask); }
    static u32 ModeFormat(const Dev* d) { return Dx9DevModeFormat(d); }
    static void HudSelectGraph(Dev* d, bool backwards) { IDx9::DxHudSelectGraph(d->perfOverlay, backwards); }
    static void HudToggleKey(Dev* d, u32 key) { IDx9::DxHudToggleKey(d->perfOverlay, key); }

    static HRESULT GetDisplayMode(IDirect3DDevice9* dev, D3DDISPLAYMODE* mode) { return dev->GetDisplayMode(0, mode); }
    // Swap chain 0, buffer 0, mono type. Direct3D adds a reference to the surface it returns,
    // which the caller must release.
    static HRESULT GetBackBuffer(IDirect3DDevice9* dev, Surface** out) { return dev->GetBackBuffer(0, 0, 0, out); }
    static void GetGammaRamp(IDirect3DDevice9* dev, D3DGAMMARAMP* ramp) { dev->GetGammaRamp(0, ramp); }
    // The second 0 is the flags argument: the ramp is sent without calibration.
    static void SetGammaRamp(IDirect3DDevice9* dev, const D3DGAMMARAMP* ramp) { dev->SetGammaRamp(0, 0, ramp); }

    static void PublishAdapterSettings(const Dev* d) { Dx9PublishAdapterSettings(d); }
    static void PublishCapFlags(const Dev* d, u32 profile) { Dx9PublishCapFlags(d, profile); }
    static void AddDeviceInfoSection(IDirect3D9* d3d, const Dx9AdapterRecord& a) { Dx9AddDeviceInfoSection(d3d, a); }
    static void ReleaseDeviceResources(Dev* d, bool full) { Dx9ReleaseDeviceResources(d, full); }
    static void ReleaseSwapChain(Dev* d, bool full) { Dx9ReleaseSwapChain(d, full); }
    static void RestoreDeviceResources(Dev* d) { Dx9RestoreDeviceResources(d); }
    static void ReleaseAllTechniques(Dev* d) { Dx9ReleaseAllTechniques(d); }
    static void ResetStates(Dev* d) { Dx9ResetStates(d); }
    // Techniques are released rather than patched, because settings they read at creation stay in
    // them until a rebuild; Dx9GetTechnique makes each one again on its next use. The states are
    // reset afterwards, when no technique built under the old settings is left.
    static void ApplyFilters(Dev* d) {
        Dx9ReleaseAllTechniques(d);
        Dx9ResetStates(d);
    }
    // Empty, so the shared code can call it without asking which back-end it serves; the fog
    // colour goes out through Dx9SetFogColor while haze is on.
    static void ApplyHaze(Dev*) {}
    static void ApplyClipPlanes(Dev* d) { Dx9ApplyClipPlanes(d); }
    static void ApplyViewport(Dev* d) { Dx9ApplyViewport(d); }
    static bool TargetSize(Dev* d, u32 id, u32 size[2]) { return DxTexGetSize(d, id, size); }
    static void TexSetLodReduction(Dev* d, u32 levels) { DxTexSetLodReduction(d, levels); }
    static void DrawOverlay(Dev* d) { Dx9DrawOverlay(d); }
    // A single level in the managed pool: the texture can be locked directly and survives a device
    // reset without being made again.
    static HRESULT CreateLabelTexture(IDirect3DDevice9* dev, u32 w, u32 h, Texture** out) {
        return dev->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, out, nullptr);
    }
    // Goes straight to SetFVF, so only codes without extension bits may come here; extended ones
    // need the declarations of Dx9SetVertexFormat.
    static HRESULT SetVertexFormat(IDirect3DDevice9* dev, DWORD fvf) { return dev->SetFVF(fvf); }
    // The same exit as ReportFailed under another file tag, which tells frame failures from set-up
    // ones.
    [[noreturn]] static void ReportFrameFailed(HRESULT hr, i32 line) { Dx9ReportFailed(hr, "Dx9Frame", line); }
    static u32 ReadBackBuffer(Dev* d, u32 w, u32 h, u32 format) { return Dx9ReadBackBuffer(d, w, h, format); }
    // Acquire with both flags fixed: read-back on and render targets only.
    static u32 AcquireTarget(Dev* d, u32 id, u32* format, u32 size[2], Surface** out) {
        return DxTexAcquire(d, id, true, true, format, size, out);
    }
    static u32 Acquire(Dev* d, u32 id, bool readBack, bool targetOnly, u32* format, u32 size[2], Surface** out) {
        return DxTexAcquire(d, id, readBack, targetOnly, format, size, out);
    }
    static constexpr u32 COMPAT_TARGET_ALWAYS_DEPTH = 0x800000;
    // Direct3D 9 sets colour and depth in separate calls. Setting the colour target also resets
    // the viewport to the whole target, so a smaller viewport must be applied after this. A null
    // depth unbinds the depth buffer.
    static HRESULT SetTarget(Dev* d, Surface* target, Surface* depth) {
        const HRESULT hr = d->device->SetRenderTarget(0, target);
        // A texture target that failed this way is abandoned; the back buffer always gets its depth.
        if (hr != D3DERR_DRIVERINTERNALERROR || target == d->backBuffer) d->device->SetDepthStencilSurface(depth);
        // The colour target's result alone; the depth call's is not part of it.
        return hr;
    }
    // Uses the device's own depth format, without multisampling. The 1 turns discard on: the
    // contents are undefined once another depth surface has been set, so clear after binding. The
    // surface is in the default pool and must be released before a device reset.
    static HRESULT CreateTargetDepth(Dev* d, u32 w, u32 h, Surface** out) {
        return d->device->CreateDepthStencilSurface(w, h, d->depthFormat, 0, 0, 1, out, nullptr);
    }
    static void Evict(Dev* d) { d->device->EvictManagedResources(); }
    static void RequestReset(Dev* d) { Dx9DevRequestReset(d); }
    // Null rectangles mean the whole of both surfaces, and 0 means no filter. Unlike
    // GetRenderTargetData, this copies between default-pool surfaces, so nothing passes through
    // system memory.
    static HRESULT CopyBack(Dev* d, Surface* back, Surface* dest) {
        return d->device->StretchRect(back, nullptr, dest, nullptr, 0);
    }
    // Buffers go first, then the texture budget, which takes the caller's surface bytes into its
    // count.
    static void FrameUpkeep(Dev* d, u32 surfaceBytes) {
        DxBufFrameUpkeep(d);
        DxTexBudgetUpdate(d, surfaceBytes);
    }
};

}  // namespace IDx9
