// Device set-up: device settings become presentation parameters and a device (made, re-made or
// reset on every full rebuild), the lost-device protocol, what goes before a reset and comes back
// after it, the gamma ramp, and the end of each frame (present, pacing, upkeep).
#include <cmath>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/DxCompat.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Os/ExeIo.h"
#include "Os/ExeTime.h"
#include "Os/Ime.h"
#include "Os/OsInput.h"
#include "Os/Platform/Win/PlatWin.h"

namespace IDx9 {

namespace {

// Settings read here.
constexpr u32 SETTING_DEPTH = 0;
constexpr u32 SETTING_FRAME_RATE = 3;
constexpr u32 SETTING_GAMMA = 4;
constexpr u32 SETTING_ANTI_ALIAS = 5;
constexpr u32 SETTING_REFRESH = 8;
constexpr u32 SETTING_TECHNIQUE = 9;
constexpr u32 SETTING_WIDTH = 10;
constexpr u32 SETTING_HEIGHT = 11;
constexpr u32 SETTING_LOD = 13;
constexpr u32 SETTING_TRILINEAR = 14;
constexpr u32 SETTING_VSYNC = 15;
constexpr u32 DEFAULT_TECHNIQUE = 3;

// Change-mask bits.
constexpr u32 MASK_FRAME_RATE = 0x10;
constexpr u32 MASK_TECHNIQUE = 0x1000;
constexpr u32 MASK_TITLE = 0x10000;
constexpr u32 MASK_POSITION = 0x400;
constexpr u32 MASK_LOD = 0x8000;
constexpr u32 MASK_REBUILD = 0x2B8D;
constexpr u32 MASK_CLIP = 0x2082;
constexpr u32 MASK_CURSOR = 0x2080;
constexpr u32 MASK_GAMMA = 0x20A0;
constexpr u32 MASK_VIEWPORT = 0x42080;
constexpr u32 MASK_FILTER = 0x24000;

// Compatibility flags.
constexpr u32 COMPAT_SOFTWARE_VP = 0x40;
constexpr u32 COMPAT_NO_MULTISAMPLE = 0x200;
constexpr u32 COMPAT_NO_RESET = 0x2000;
constexpr u32 COMPAT_NO_WINDOW_STENCIL = 0x4000;
constexpr u32 COMPAT_FULL_SCREEN_ONLY = 0x40000;

// Behaviour flags of device creation.
constexpr u32 BEHAVIOUR_PURE = 0x10;
constexpr u32 BEHAVIOUR_SOFTWARE = 0x20;
constexpr u32 BEHAVIOUR_HARDWARE = 0x40;
constexpr D3DDEVTYPE DEVTYPE_HARDWARE = 1;

constexpr UINT PRESENT_INTERVAL_ONE = 1;
constexpr UINT PRESENT_INTERVAL_IMMEDIATE = 0x80000000;
constexpr u32 SWAP_DISCARD = 1;
constexpr HRESULT RESULT_FAIL = static_cast<HRESULT>(0x80004005u);

// Multisampling: the type by anti-aliasing level when the adapter has no quality levels.
constexpr u32 MULTISAMPLE_TYPES[DX9_AA_LEVELS] = {0, 2, 3, 4};
constexpr u32 MULTISAMPLE_NONMASKABLE = 1;

// A desktop that answers lost is taken as this mode.
constexpr UINT LOST_DESKTOP_WIDTH = 1024;
constexpr UINT LOST_DESKTOP_HEIGHT = 768;

// Messages to the application's event queue.
constexpr u32 MSG_RESET_REQUESTED = 0x8000;
constexpr u32 MSG_DEVICE_RESET = 0x8001;

// Performance counters of a frame.
constexpr u32 COUNTER_UPLOAD = 16;
constexpr u32 COUNTER_MEMORY = 17;

constexpr u32 SMALL_SURFACE_EDGE = 16;

// Render states set on every create or reset.
constexpr u32 RS_DITHERENABLE = 26;
constexpr u32 RS_LOCALVIEWER = 142;
constexpr u32 RS_NORMALIZENORMALS = 143;
constexpr u64 FILE_TIME_PER_MS = 10000;
constexpr u32 MS_PER_SECOND = 1000;
constexpr u32 RESULT_APPLY_FAILED = 1;  // the core keeps the mask and sends it again

bool s_deviceInfoAdded;
u64 (*s_now)() = ExeTimeGetFileTime;
void (*s_sleep)(u32) = ExeIoSleep;

const GrDdiCallbacks* Cb() {
    return Dx9DdiGetCallbacks();
}

bool GetSetting(const Dx9Device* d, u32 setting, u32* value) {
    return Cb()->deviceGetSetting(d->deviceIndex, setting, value) != 0;
}

bool Is32Bit(u32 format) {
    return format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

void EndOpenScene(Dx9Device* d) {
    if (d->inScene && d->device) d->device->EndScene();
    d->inScene = 0;
}

void ReportIfFailed(HRESULT hr, i32 line) {
    if (FAILED(hr)) Dx9ReportFailed(hr, "Dx9Dev", line);
}

// The presentation parameters of a create or reset; *wide tells whether the back buffer is 32-bit.
void BuildParameters(Dx9Device* d, D3DPRESENT_PARAMETERS* pp, bool* wide) {
    *pp = {};
    const bool full = d->profile == DX9_PROFILE_FULL_SCREEN;
    if (full) {
        u32 depth = Is32Bit(d->desktopMode.Format) ? 32 : 16;
        GetSetting(d, SETTING_DEPTH, &depth);
        *wide = depth > 16;
        Cb()->deviceSetSetting(d->deviceIndex, d->profile, SETTING_DEPTH, *wide ? 32 : 16, 0);
        pp->BackBufferFormat = *wide ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
        u32 refresh = 0;
        GetSetting(d, SETTING_REFRESH, &refresh);
        pp->FullScreen_RefreshRateInHz = refresh;
        u32 vsync = 0;
        if (GetSetting(d, SETTING_VSYNC, &vsync))
            pp->PresentationInterval = vsync ? PRESENT_INTERVAL_ONE : PRESENT_INTERVAL_IMMEDIATE;
    } else {
        pp->BackBufferFormat = d->desktopMode.Format;
        *wide = Is32Bit(d->desktopMode.Format);
    }
    u32 level = 0;
    GetSetting(d, SETTING_ANTI_ALIAS, &level);
    if (level >= DX9_AA_LEVELS) {
        // The tables have four entries: a preference file asking for more gets none.
        LogPrintA(2, "Dx9: anti-aliasing level %u is out of range, using none\n", level);
        level = 0;
    }
    if (!(d->adapter.compatFlags & COMPAT_NO_MULTISAMPLE) && level) {
        if (d->adapter.qualityLevels) {
            pp->MultiSampleType = MULTISAMPLE_NONMASKABLE;
            pp->MultiSampleQuality = d->adapter.qualityTable ? d->adapter.qualityTable[level] : 0;
        } else {
            pp->MultiSampleType = MULTISAMPLE_TYPES[level];
        }
    }
    const i32 width = d->windowRect[2] - d->windowRect[0];
    const i32 height = d->windowRect[3] - d->windowRect[1];
    pp->BackBufferWidth = width > 0 ? static_cast<UINT>(width) : 1;
    pp->BackBufferHeight = height > 0 ? static_cast<UINT>(height) : 1;
    pp->BackBufferCount = 0;
    pp->SwapEffect = SWAP_DISCARD;
    pp->hDeviceWindow = d->window;
    pp->Windowed = full ? 0 : 1;
    pp->EnableAutoDepthStencil = 1;
    // The version word is 6.1: the lockable back buffer is never asked for.
    pp->Flags = 0;
}

}  // namespace

void Dx9SetPacingHooksForTest(u64 (*now)(), void (*sleep)(u32)) {
    s_now = now ? now : ExeTimeGetFileTime;
    s_sleep = sleep ? sleep : ExeIoSleep;
}

void Dx9ReadDesktopMode(Dx9Device* device) {
    IDirect3D9* d3d = Dx9GetDirect3D();
    if (!d3d) EdErrorAssert("", "Dx9Dev", 626);
    const HRESULT hr = d3d->GetAdapterDisplayMode(device->adapter.ordinal, &device->desktopMode);
    if (hr == D3DERR_DEVICELOST) {
        device->desktopMode = {LOST_DESKTOP_WIDTH, LOST_DESKTOP_HEIGHT, 0, D3DFMT_X8R8G8B8};
    } else if (FAILED(hr)) {
        Dx9ReportFailed(hr, "Dx9Dev", 638);
    }
    PlatRect work;
    PlatGetWorkArea(&work);
    std::memcpy(device->workArea, &work, sizeof device->workArea);
}

void Dx9ReleaseSwapChain(Dx9Device* device, bool full) {
    Dx9ReleaseRef(&device->backBuffer);
    Dx9ReleaseRef(&device->spareSurface);
    Dx9ReleaseRef(&device->depthSurface);
    Dx9ReleaseRef(&device->readBackSurface);
    if (!full) return;
    if (device->perfOverlay) {
        DxHudDestroy(device->perfOverlay);
        device->perfOverlay = nullptr;
    }
    Dx9ReleaseRef(&device->device);
}

void Dx9ReleaseDeviceResources(Dx9Device* device, bool full) {
    Dx9DestroyCursor(device);
    if (full) {
        Dx9ReleaseAllTechniques(device);
        Dx9FrameRelease(device);
    }
    Dx9VertexDeclCacheDestroy(device);
    DxBufReleaseAll(device);
    DxTexReleaseAll(device, full);
    Dx9ReleaseRef(&device->targetDepthSurface);
    device->targetDepthWidth = device->targetDepthHeight = 0;
    Dx9ReleaseRef(&device->smallSurfaces[0]);
    Dx9ReleaseRef(&device->smallSurfaces[1]);
}

void Dx9RestoreDeviceResources(Dx9Device* device) {
    DxDrawCacheReset(device);
    Dx9ResetStates(device);
    DxTexRestoreAll(device);
    for (IDirect3DSurface9*& s : device->smallSurfaces)
        device->device->CreateOffscreenPlainSurface(SMALL_SURFACE_EDGE, SMALL_SURFACE_EDGE, D3DFMT_A8R8G8B8,
                                                    D3DPOOL_DEFAULT, &s, nullptr);
}

void Dx9SetGammaRamp(Dx9Device* device) {
    u32 setting = 0;
    if (!(device->adapter.capFlags & DX9_CAP_GAMMA) || !device->device ||
        !GetSetting(device, SETTING_GAMMA, &setting))
        return;
    const double gamma = setting ? setting / 65536.0 : 1.0;
    D3DGAMMARAMP current, ramp;
    device->device->GetGammaRamp(0, &current);
    for (u32 i = 0; i < 256; ++i) {
        const double v = std::floor(std::pow(i / 255.0, 1.0 / gamma) * 65535.0);
        // Any value a preference file holds goes through: clamp what the formula cannot store.
        const u16 word = !(v >= 0.0) ? 0 : v >= 65535.0 ? 0xFFFF : static_cast<u16>(v);
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = word;
    }
    if (std::memcmp(&ramp, &current, sizeof ramp) == 0) {
        // The same ramp again would be skipped by the driver; make it differ.
        ramp.red[255] ^= 1;
        ramp.green[255] ^= 1;
        ramp.blue[255] ^= 1;
    }
    device->device->SetGammaRamp(0, 0, &ramp);
}

HRESULT Dx9CreateDevice(Dx9Device* device, u32 behaviour, D3DPRESENT_PARAMETERS* params) {
    IDirect3D9* d3d = Dx9GetDirect3D();
    if (!d3d) EdErrorAssert("", "Dx9Dev", 830);
    HRESULT hr;
    try {
        hr = d3d->CreateDevice(device->adapter.ordinal, device->adapter.deviceType, device->window, behaviour,
                               params, &device->device);
    } catch (const GxFault&) {
        hr = RESULT_FAIL;
    }
    if (FAILED(hr)) {
        device->device = nullptr;
        return hr;
    }
    Dx9PublishAdapterSettings(device);
    if (!s_deviceInfoAdded) {
        s_deviceInfoAdded = true;
        Dx9AddDeviceInfoSection(d3d, device->adapter);
    }
    return hr;
}

bool Dx9CreateOrResetDevice(Dx9Device* device) {
    Dx9ReleaseDeviceResources(device, false);
    if (!Dx9GetDirect3D()) EdErrorAssert("", "Dx9Dev", 942);
    D3DPRESENT_PARAMETERS pp;
    bool wide = false;
    BuildParameters(device, &pp, &wide);
    ImeSetOwnUi(device->profile == DX9_PROFILE_FULL_SCREEN ? 1 : 0);
    const u32 compat = device->adapter.compatFlags;
    i32 n = (device->profile != DX9_PROFILE_FULL_SCREEN && (compat & COMPAT_NO_WINDOW_STENCIL)) ? 0 : 1;
    bool announce = false;
    if (device->device) {
        Dx9ReleaseSwapChain(device, false);
        for (;;) {
            pp.AutoDepthStencilFormat = n == 1 ? D3DFMT_D24S8 : D3DFMT_D16;
            device->device->TestCooperativeLevel();
            if (SUCCEEDED(device->device->Reset(&pp))) break;
            if (--n < 0) {
                device->lost = 1;
                return false;
            }
        }
        announce = true;
    } else {
        for (;;) {
            pp.AutoDepthStencilFormat = n == 1 ? D3DFMT_D24S8 : D3DFMT_D16;
            device->softwareVertexProcessing =
                (compat & COMPAT_SOFTWARE_VP) || !(device->adapter.capFlags & DX9_CAP_VS11) ? 1 : 0;
            const u32 flags = device->softwareVertexProcessing ? BEHAVIOUR_SOFTWARE : BEHAVIOUR_HARDWARE;
            HRESULT hr = RESULT_FAIL;
            if (device->adapter.deviceType == DEVTYPE_HARDWARE) {
                hr = Dx9CreateDevice(device, flags | BEHAVIOUR_PURE, &pp);
                if (FAILED(hr)) hr = Dx9CreateDevice(device, flags, &pp);
            }
            if (FAILED(hr)) {
                hr = Dx9CreateDevice(device, BEHAVIOUR_SOFTWARE, &pp);
                if (SUCCEEDED(hr)) device->softwareVertexProcessing = 1;
            }
            if (SUCCEEDED(hr)) break;
            if (--n < 0) {
                device->lost = 1;
                return false;
            }
        }
    }
    device->stencil = n == 1 ? 1 : 0;
    device->lost = 0;
    IDirect3DDevice9* dev = device->device;
    if (device->profile == DX9_PROFILE_FULL_SCREEN) dev->SetDialogBoxMode(0);
    ReportIfFailed(dev->GetDisplayMode(0, &device->deviceMode), 1131);
    device->depthFormat = pp.AutoDepthStencilFormat;
    device->memoryBudget = device->adapter.videoMemory;
    device->multisampleType = pp.MultiSampleType;
    device->multisampleQuality = pp.MultiSampleQuality;
    ReportIfFailed(
        dev->SetRenderState(RS_NORMALIZENORMALS, (device->adapter.capFlags & DX9_CAP_HW_TNL) ? 1 : 0), 1149);
    ReportIfFailed(dev->SetRenderState(RS_DITHERENABLE, wide ? 0 : 1), 1152);
    ReportIfFailed(dev->SetRenderState(RS_LOCALVIEWER, 0), 1154);
    D3DMATERIAL9 material = {};
    material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    ReportIfFailed(dev->SetMaterial(&material), 1167);
    Dx9RestoreDeviceResources(device);
    Dx9SetGammaRamp(device);
    Dx9PublishCapFlags(device, device->profile);
    if (announce) {
        OsInputPushMessage(device->window, MSG_DEVICE_RESET, 0, 0);
        Cb()->deviceNotifyReset(device->deviceIndex);
    }
    return true;
}

bool Dx9ApplySettings(Dx9Device* device, u32 mask) {
    if (!device->window) return false;
    EndOpenScene(device);
    if (Dx9DevGuard()) EdErrorAssert("", "Dx9Dev", 1484);
    Dx9DevSetGuard(true);
    if (device->profile == DX9_PROFILE_WINDOWED) Dx9ReadDesktopMode(device);
    if (device->profile != DX9_PROFILE_HIDDEN) Dx9DevAddWindow(-1);
    u32 profile = device->profile;
    Cb()->deviceGetProfile(device->deviceIndex, &profile);
    // Such adapters run full screen only.
    if ((device->adapter.compatFlags & COMPAT_FULL_SCREEN_ONLY) && profile == DX9_PROFILE_WINDOWED)
        profile = DX9_PROFILE_FULL_SCREEN;
    device->profile = profile;
    Cb()->deviceSelectProfile(device->deviceIndex, profile, 0);
    if (device->profile != DX9_PROFILE_HIDDEN) Dx9DevAddWindow(1);
    if (mask & MASK_TECHNIQUE) Dx9ReleaseAllTechniques(device);
    if (mask & MASK_TITLE) PlatSetWindowTitle(device->window, Cb()->deviceGetTitle(device->deviceIndex));
    if (mask & MASK_FRAME_RATE) {
        u32 rate = 0;
        GetSetting(device, SETTING_FRAME_RATE, &rate);
        device->framePeriod = rate ? MS_PER_SECOND / rate : 0;
    }
    if ((mask & MASK_REBUILD) && !PlatIsIconic(device->window)) {
        Dx9SetWindowStyle(device);
        Dx9ComputeWindowRect(device);
        const bool ok = Dx9CreateOrResetDevice(device);
        if (device->device) {
            IDirect3DSurface9* back = nullptr;
            if (SUCCEEDED(device->device->GetBackBuffer(0, 0, 0, &back)) && back) {
                back->GetDesc(&device->backBufferDesc);
                back->Release();
            }
            Cb()->deviceSetSetting(device->deviceIndex, device->profile, SETTING_WIDTH,
                                   device->backBufferDesc.Width, 0);
            Cb()->deviceSetSetting(device->deviceIndex, device->profile, SETTING_HEIGHT,
                                   device->backBufferDesc.Height, 0);
        } else {
            device->backBufferDesc.Width = device->backBufferDesc.Height = 0;
        }
        if (!ok) {
            if (!device->lost) EdErrorAssert("", "Dx9Dev", 1572);
            Dx9DevSetGuard(false);
            return false;
        }
        Dx9MoveWindow(device);
        PlatShowWindow(device->window, device->profile == DX9_PROFILE_HIDDEN ? PLAT_SW_HIDE : PLAT_SW_SHOW);
    } else {
        if (mask & MASK_POSITION) {
            Dx9ComputeWindowRect(device);
            Dx9MoveWindow(device);
        }
        if (mask & MASK_TECHNIQUE) Dx9ResetStates(device);
    }
    if (!device->lost) {
        if (mask & MASK_CLIP) Dx9ApplyClipPlanes(device);
        if (mask & MASK_CURSOR) Dx9BuildCursor(device);
        if (mask & MASK_GAMMA) Dx9SetGammaRamp(device);
        if (mask & MASK_VIEWPORT) Dx9ApplyViewport(device);
    }
    if (mask & MASK_FILTER) {
        u32 trilinear = 0;
        GetSetting(device, SETTING_TRILINEAR, &trilinear);
        device->trilinear = trilinear && (device->adapter.capFlags & DX9_CAP_TRILINEAR) ? 1 : 0;
        Dx9ReleaseAllTechniques(device);
        Dx9ResetStates(device);
    }
    if (mask & MASK_TECHNIQUE) {
        u32 level = DEFAULT_TECHNIQUE;
        GetSetting(device, SETTING_TECHNIQUE, &level);
        device->techniqueLevel = level;
    }
    if (mask & MASK_LOD) {
        u32 levels = 0;
        GetSetting(device, SETTING_LOD, &levels);
        DxTexSetLodReduction(device, levels);
    }
    Dx9DevSetGuard(false);
    return true;
}

u32 Dx9BeginScene(Dx9Device* device) {
    if (device->inScene) return GR_RESULT_OK;
    if (device->lost && !Dx9ApplySettings(device, DX9_APPLY_EVERYTHING)) return GR_RESULT_DEVICE_LOST;
    if (!device->device) EdErrorAssert("", "Dx9Dev", 1658);
    if (FAILED(device->device->BeginScene())) return GR_RESULT_DEVICE_LOST;
    device->inScene = 1;
    return GR_RESULT_OK;
}

void Dx9DrawOverlay(Dx9Device* device) {
    Dx9SetPlainStates(device);
    DxHudDraw(device, device->perfOverlay);
    DxDrawCacheForgetFormat(device);
}

// ---- Opcodes ----

u32 Dx9CmdReset(Dx9Device* device, const void* record) {
    ASSERT(device);
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_RESET);
    if (!device->device) EdErrorAssert("", "Dx9Dev", 2033);
    EndOpenScene(device);
    // The reset clears the device's states; the record's clip planes and viewport outlive it, as they
    // do when the settings reset the device.
    if (!device->lost && !(device->adapter.compatFlags & COMPAT_NO_RESET) && Dx9CreateOrResetDevice(device) &&
        !device->lost) {
        Dx9ApplyClipPlanes(device);
        Dx9ApplyViewport(device);
    }
    return GR_RESULT_OK;
}

u32 Dx9CmdPerfOverlay(Dx9Device* device, const void* record) {
    ASSERT(device);
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_PERF_OVERLAY);
    if (!device->device) EdErrorAssert("", "Dx9Dev", 2050);
    if (device->lost) return GR_RESULT_DEVICE_LOST;
    const bool on = GrCmdGetU32(record, GR_CMD_OFS_PAYLOAD) != 0;
    if (on && !device->perfOverlay)
        device->perfOverlay = DxHudCreate(device);
    else if (device->perfOverlay)
        DxHudSetEnabled(device->perfOverlay, on);
    return GR_RESULT_OK;
}

u32 Dx9CmdEndFrame(Dx9Device* device, const void* record) {
    ASSERT(device);
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_PRESENT);
    if (!device->device) EdErrorAssert("", "Dx9Dev", 2068);
    if (!device->window) return GR_RESULT_OK;
    EndOpenScene(device);
    const D3DDISPLAYMODE& mode = device->deviceMode;
    u32 surfaceBytes = (Is32Bit(mode.Format) ? 4 : 2) * mode.Width * mode.Height;
    const struct {
        IDirect3DSurface9* surface;
        i32 line;
    } held[] = {{device->backBuffer, 2090}, {device->depthSurface, 2096}, {device->targetDepthSurface, 2102}};
    for (const auto& h : held) {
        if (!h.surface) continue;
        D3DSURFACE_DESC desc;
        ReportIfFailed(h.surface->GetDesc(&desc), h.line);
        surfaceBytes += DxSurfaceBytes(desc);
    }
    Cb()->perfAddCounter(COUNTER_UPLOAD, device->frameUploadBytes);
    Cb()->perfAddCounter(COUNTER_MEMORY, device->frameUploadBytes + surfaceBytes);
    Dx9ReleaseRef(&device->backBuffer);
    // While a texture is the target the device's own depth surface may be set aside: this reference is
    // then the only way back to it, so it stays until the back buffer is the target again.
    if (device->renderTargetId == DX9_NO_ID) Dx9ReleaseRef(&device->depthSurface);
    if (device->perfOverlay && !device->lost) Dx9DrawOverlay(device);
    if (GrCmdGetU32(record, GR_CMD_OFS_PAYLOAD) == 0) {
        if (device->device->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST)
            device->lost = 1;
        if (device->framePeriod) {
            const u64 now = s_now();
            // A clock that went backwards gives a huge difference: no sleep then.
            const u64 elapsed = (now - device->lastPresentTime) / FILE_TIME_PER_MS;
            if (elapsed < device->framePeriod) s_sleep(device->framePeriod - static_cast<u32>(elapsed));
            device->lastPresentTime = now;  // taken before the sleep, so the sleep counts into the next frame
        }
    }
    DxBufFrameUpkeep(device);
    DxTexBudgetUpdate(device, surfaceBytes);
    if (++device->frameNumber == 0) device->frameNumber = 1;
    device->frameUploadBytes = 0;
    OsInputFrameDone(device->window);
    if (device->resetRequest && device->window) {
        device->resetRequest = 0;
        OsInputPushMessage(device->window, MSG_RESET_REQUESTED, 0, 0);
    }
    return GR_RESULT_OK;
}

u32 Dx9CmdApplySettings(Dx9Device* device, const void* record) {
    ASSERT(device);
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_APPLY_CHANGES);
    if (!Dx9GetDirect3D()) EdErrorAssert("", "Dx9Dev", 2585);
    if (!device->window) return GR_RESULT_OK;
    return Dx9ApplySettings(device, GrCmdGetU32(record, GR_CMD_OFS_PAYLOAD)) ? u32{GR_RESULT_OK} : RESULT_APPLY_FAILED;
}

}  // namespace IDx9
