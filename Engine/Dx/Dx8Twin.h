// The Direct3D 8 side of the logic both back-ends share: what the shared window and set-up code
// needs of this back-end's record and calls.
#pragma once
#include "Engine/Dx/Dx8Buf.h"
#include "Engine/Dx/Dx8Device.h"
#include "Engine/Dx/Dx8Tex.h"
#include "Engine/Dx/DxTwinSetup.h"

// Fits the shared window, set-up and frame templates in DxTwin to Direct3D 8. The templates take
// this struct as a type argument and reach the back-end through its aliases, constants and static
// functions, so a missing or mistyped member shows up at compile time. Many functions forward to
// this back-end's own Dx calls, some go straight to the Direct3D interface where its signatures
// are particular to version 8, and two are empty. The struct keeps no state; what the calls share
// sits in the device record passed to them.
struct DxTwinApi8 {
    using Dev = DxDevice;
    using Surface = IDirect3DSurface8;
    using Texture = IDirect3DTexture8;
    static constexpr bool DX8 = true;
    static constexpr const char* FILE = "DxDev";
    static constexpr const char* LOG_NAME = "Dx8";
    static constexpr PlatWndProc Proc = DxWindowProc;
    static constexpr u32 MASK_REBUILD = 0x2B85;
    // One bit lower than the Direct3D 9 numbers from 0x4000 up.
    static constexpr u32 COMPAT_NO_WINDOW_STENCIL = 0x2000;
    static constexpr u32 COMPAT_FULL_SCREEN_ONLY = 0x20000;
    static constexpr u32 COMPAT_FAMILY_FLAG = 0x200000;
    static constexpr u32 COMPAT_BACK_BUFFER_COLOUR_CLEAR = 0x40000;
    // Any compatibility word ANDed with 0 gives 0, so a test for this bit can never succeed.
    static constexpr u32 COMPAT_KEEP_CLIP_PLANES = 0;  // no such bit: planes are always sent

    static const GrDdiCallbacks* Cb() { return DxDdiGetCallbacks(); }
    static bool Guard() { return DxDevGuard(); }
    static void SetGuard(bool on) { DxDevSetGuard(on); }
    static u32 WindowCount() { return DxDevWindowCount(); }
    static void AddWindow(i32 delta) { DxDevAddWindow(delta); }
    static IDirect3D8* Direct3D() { return DxGetDirect3D(); }
    static bool HaveDirect3D() { return DxGetDirect3D() != nullptr; }
    [[noreturn]] static void ReportFailed(HRESULT hr, i32 line) { DxReportFailed(hr, FILE, line); }
    static bool AddUser() { return DxAddUser(); }
    static void ReleaseUser() { DxReleaseUser(); }
    static bool GetAdapterRecord(u32 index, DxAdapterRecord* out) { return DxGetAdapterRecord(index, out); }
    static bool CreateDeviceWindow(Dev* d) { return DxCreateDeviceWindow(d); }
    static void ReadDesktopMode(Dev* d) { DxReadDesktopMode(d); }
    static u32 BeginScene(Dev* d) { return DxBeginScene(d); }
    static bool ApplySettings(Dev* d, u32 mask) { return DxApplySettings(d, mask); }
    static u32 ModeFormat(const Dev* d) { return DxDevModeFormat(d); }
    static void HudSelectGraph(Dev* d, bool backwards) { ::DxHudSelectGraph(d->perfOverlay, backwards); }
    static void HudToggleKey(Dev* d, u32 key) { ::DxHudToggleKey(d->perfOverlay, key); }

    static HRESULT GetDisplayMode(IDirect3DDevice8* dev, D3DDISPLAYMODE* mode) { return dev->GetDisplayMode(mode); }
    // Index 0 is the first back buffer. A successful call adds a reference, so the caller must
    // release the surface, and must do so before a device reset.
    static HRESULT GetBackBuffer(IDirect3DDevice8* dev, Surface** out) { return dev->GetBackBuffer(0, 0, out); }
    static void GetGammaRamp(IDirect3DDevice8* dev, D3DGAMMARAMP* ramp) { dev->GetGammaRamp(ramp); }
    // The 0 asks for no calibration: the ramp goes to the display as given.
    static void SetGammaRamp(IDirect3DDevice8* dev, const D3DGAMMARAMP* ramp) { dev->SetGammaRamp(0, ramp); }

    // Naming the struct inside its own body works because member function bodies are compiled once
    // the class is complete.
    static void PublishAdapterSettings(const Dev* d) { DxTwin::PublishAdapterSettings<DxTwinApi8>(d); }
    static void PublishCapFlags(const Dev* d, u32 profile) { DxTwin::PublishCapFlags<DxTwinApi8>(d, profile); }
    static void AddDeviceInfoSection(IDirect3D8* d3d, const DxAdapterRecord& a) { DxAddDeviceInfoSection(d3d, a); }
    static void ReleaseDeviceResources(Dev* d, bool full) { DxReleaseDeviceResources(d, full); }
    static void ReleaseSwapChain(Dev* d, bool full) { DxReleaseSwapChain(d, full); }
    static void RestoreDeviceResources(Dev* d) { DxRestoreDeviceResources(d); }
    // No technique level on this back-end.
    static void ReleaseAllTechniques(Dev*) {}
    // Empty, so a shared call to it compiles to nothing here.
    static void ResetStates(Dev*) {}
    static void ApplyFilters(Dev* d) { DxApplyFilters(d); }
    static void ApplyHaze(Dev* d) {
        if (d->device) DxHazeApply(d);  // before the first device the set-up applies it
    }
    static void ApplyClipPlanes(Dev* d) { DxApplyClipPlanes(d); }
    static void ApplyViewport(Dev* d) { DxApplyViewport(d); }
    // A render target is named by its texture id, so its size comes from the texture records.
    static bool TargetSize(Dev* d, u32 id, u32 size[2]) { return DxTexGetSize(d, id, size); }
    static void TexSetLodReduction(Dev* d, u32 levels) { DxTexSetLodReduction(d, levels); }
    static void DrawOverlay(Dev* d) { DxDrawOverlay(d); }
    static HRESULT CreateLabelTexture(IDirect3DDevice8* dev, u32 w, u32 h, Texture** out) {
        // One level means no mipmaps. In the managed pool Direct3D keeps a system memory copy, so
        // the texture survives a device reset without being released and refilled.
        return dev->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, out);
    }
    // Direct3D 8 has no separate call for a vertex format: SetVertexShader takes either a format
    // code or a shader handle, so this also replaces a vertex shader that was set.
    static HRESULT SetVertexFormat(IDirect3DDevice8* dev, DWORD fvf) { return dev->SetVertexShader(fvf); }
    [[noreturn]] static void ReportFrameFailed(HRESULT hr, i32 line) { DxReportFailed(hr, FILE, line); }
    static u32 ReadBackBuffer(Dev* d, u32 w, u32 h, u32 format) { return DxReadBackBuffer(d, w, h, format); }
    // The two fixed flags are readBack and targetOnly, in the order Acquire below takes them.
    static u32 AcquireTarget(Dev* d, u32 id, u32* format, u32 size[2], Surface** out) {
        return DxTexAcquire(d, id, true, true, format, size, out);
    }
    static u32 Acquire(Dev* d, u32 id, bool readBack, bool targetOnly, u32* format, u32 size[2], Surface** out) {
        return DxTexAcquire(d, id, readBack, targetOnly, format, size, out);
    }
    static constexpr u32 COMPAT_TARGET_ALWAYS_DEPTH = 0x400000;
    // Colour and depth surfaces change in one call on Direct3D 8. The call also resets the
    // viewport to the full target, so a smaller viewport must be applied after it.
    static HRESULT SetTarget(Dev* d, Surface* target, Surface* depth) { return d->device->SetRenderTarget(target, depth); }
    static HRESULT CreateTargetDepth(Dev* d, u32 w, u32 h, Surface** out) {
        // Uses the device's own depth format. The 0 means no multisampling, so the surface only
        // pairs with a target that has none.
        return d->device->CreateDepthStencilSurface(w, h, d->depthFormat, 0, out);
    }
    static void Evict(Dev* d) { d->device->ResourceManagerDiscardBytes(0); }
    static void RequestReset(Dev* d) { DxDevRequestReset(d); }
    static HRESULT CopyBack(Dev* d, Surface* back, Surface* dest) {
        // Copies the whole back buffer; dest must have its format and be at least as large.
        return d->device->CopyRects(back, nullptr, 0, dest, nullptr);
    }
    // surfaceBytes goes only to the texture budget, as the extraBytes of DxTexBudgetUpdate; the
    // buffer upkeep before it needs just the device.
    static void FrameUpkeep(Dev* d, u32 surfaceBytes) {
        DxBufFrameUpkeep(d);
        DxTexBudgetUpdate(d, surfaceBytes);
    }
};
