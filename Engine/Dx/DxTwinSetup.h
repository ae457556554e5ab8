// Device set-up both back-ends share: device settings become presentation parameters and a device
// (made, re-made or reset on every full rebuild), the lost-device protocol, the gamma ramp, the
// scene's start and the end of each frame (present, pacing, upkeep). Written once over a record type
// and a per-back-end adapter `A` (see DxTwinWindow.h for the window's part of it); the places where
// the Direct3D 8 form differs test `A::DX8` and nothing else.
#pragma once
#include <cmath>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Dx/DxTwinWindow.h"
#include "Os/Ime.h"

namespace DxTwin {

// Settings read here.
inline constexpr u32 SETTING_DEPTH = 0;
inline constexpr u32 SETTING_FRAME_RATE = 3;
inline constexpr u32 SETTING_GAMMA = 4;
inline constexpr u32 SETTING_ANTI_ALIAS = 5;
inline constexpr u32 SETTING_TECHNIQUE = 9;
inline constexpr u32 SETTING_LOD = 13;
inline constexpr u32 SETTING_TRILINEAR = 14;
inline constexpr u32 SETTING_VSYNC = 15;
inline constexpr u32 DEFAULT_TECHNIQUE = 3;

// Change-mask bits.
inline constexpr u32 MASK_FRAME_RATE = 0x10;
inline constexpr u32 MASK_TECHNIQUE = 0x1000;
inline constexpr u32 MASK_TITLE = 0x10000;
inline constexpr u32 MASK_POSITION = 0x400;
inline constexpr u32 MASK_LOD = 0x8000;
inline constexpr u32 MASK_CLIP = 0x2082;
inline constexpr u32 MASK_CURSOR = 0x2080;
inline constexpr u32 MASK_GAMMA = 0x20A0;
inline constexpr u32 MASK_VIEWPORT = 0x42080;
inline constexpr u32 MASK_FILTER = 0x24000;
inline constexpr u32 MASK_HAZE = 0x20C0;  // haze, everything, size

// Compatibility flags both forms number alike.
inline constexpr u32 COMPAT_SOFTWARE_VP = 0x40;
inline constexpr u32 COMPAT_NO_MULTISAMPLE = 0x200;

// Capability bits both forms number alike.
inline constexpr u32 CAP_TRILINEAR = 0x4;
inline constexpr u32 CAP_GAMMA = 0x8;
inline constexpr u32 CAP_HW_TNL = 0x40;
inline constexpr u32 CAP_VS11 = 0x100000;

// Behaviour flags of device creation.
inline constexpr u32 BEHAVIOUR_PURE = 0x10;
inline constexpr u32 BEHAVIOUR_SOFTWARE = 0x20;
inline constexpr u32 BEHAVIOUR_HARDWARE = 0x40;
inline constexpr D3DDEVTYPE DEVTYPE_HARDWARE = 1;

inline constexpr UINT PRESENT_INTERVAL_ONE = 1;
inline constexpr UINT PRESENT_INTERVAL_IMMEDIATE = 0x80000000;
inline constexpr u32 SWAP_DISCARD = 1;
inline constexpr HRESULT RESULT_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr u32 AA_LEVELS = 4;
// Multisampling: the type by anti-aliasing level when the adapter has no quality levels.
inline constexpr u32 MULTISAMPLE_TYPES[AA_LEVELS] = {0, 2, 3, 4};
inline constexpr u32 MULTISAMPLE_NONMASKABLE = 1;

// A desktop that answers lost is taken as this mode.
inline constexpr UINT LOST_DESKTOP_WIDTH = 1024;
inline constexpr UINT LOST_DESKTOP_HEIGHT = 768;

// Messages to the application's event queue.
inline constexpr u32 MSG_RESET_REQUESTED = 0x8000;
inline constexpr u32 MSG_DEVICE_RESET = 0x8001;

// Performance counters of a frame.
inline constexpr u32 COUNTER_UPLOAD = 16;
inline constexpr u32 COUNTER_MEMORY = 17;

// Render states set on every create or reset.
inline constexpr u32 RS_DITHERENABLE = 26;
inline constexpr u32 RS_LOCALVIEWER = 142;
inline constexpr u32 RS_NORMALIZENORMALS = 143;
inline constexpr u64 FILE_TIME_PER_MS = 10000;
inline constexpr u32 MS_PER_SECOND = 1000;
inline constexpr u32 RESULT_APPLY_FAILED = 1;  // the core keeps the mask and sends it again

// The frame clock and sleep that pacing uses (file-time units of 100 ns; milliseconds).
u64 PacingNow();
void PacingSleep(u32 ms);
void SetPacingHooks(u64 (*now)(), void (*sleep)(u32 ms));

inline bool Is32Bit(u32 format) {
    return format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

template <class A>
void EndOpenScene(typename A::Dev* d) {
    if (d->inScene && d->device) d->device->EndScene();
    d->inScene = 0;
}

template <class A>
void ReportIfFailed(HRESULT hr, i32 line) {
    if (FAILED(hr)) A::ReportFailed(hr, line);
}

// The presentation parameters of a create or reset; *wide tells whether the back buffer is 32-bit.
template <class A>
void BuildParameters(typename A::Dev* d, D3DPRESENT_PARAMETERS* pp, bool* wide) {
    *pp = {};
    const bool full = d->profile == PROFILE_FULL_SCREEN;
    if (full) {
        u32 depth = Is32Bit(d->desktopMode.Format) ? 32 : 16;
        GetSetting<A>(d, SETTING_DEPTH, &depth);
        *wide = depth > 16;
        A::Cb()->deviceSetSetting(d->deviceIndex, d->profile, SETTING_DEPTH, *wide ? 32 : 16, 0);
        pp->BackBufferFormat = *wide ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
        u32 refresh = 0;
        GetSetting<A>(d, SETTING_REFRESH, &refresh);
        pp->FullScreen_RefreshRateInHz = refresh;
        // The full-screen interval: the only one either form sets.
        u32 vsync = 0;
        if (GetSetting<A>(d, SETTING_VSYNC, &vsync))
            pp->PresentationInterval = vsync ? PRESENT_INTERVAL_ONE : PRESENT_INTERVAL_IMMEDIATE;
    } else {
        pp->BackBufferFormat = d->desktopMode.Format;
        *wide = Is32Bit(d->desktopMode.Format);
    }
    u32 level = 0;
    GetSetting<A>(d, SETTING_ANTI_ALIAS, &level);
    if (level >= AA_LEVELS) {
        // The tables have four entries: a preference file asking for more gets none.
        LogPrintA(2, "%s: anti-aliasing level %u is out of range, using none\n", A::LOG_NAME, level);
        level = 0;
    }
    if (!(d->adapter.compatFlags & COMPAT_NO_MULTISAMPLE) && level) {
        if constexpr (A::DX8) {
            pp->MultiSampleType = MULTISAMPLE_TYPES[level];
        } else if (d->adapter.qualityLevels) {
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
    // The lockable back buffer is never asked for.
    pp->Flags = 0;
}

template <class A>
void ReadDesktopMode(typename A::Dev* device) {
    auto* d3d = A::Direct3D();
    if (!d3d) EdErrorAssert("", A::FILE, 626);
    const HRESULT hr = d3d->GetAdapterDisplayMode(device->adapter.ordinal, &device->desktopMode);
    if (hr == D3DERR_DEVICELOST) {
        device->desktopMode = {LOST_DESKTOP_WIDTH, LOST_DESKTOP_HEIGHT, 0, D3DFMT_X8R8G8B8};
    } else if (FAILED(hr)) {
        A::ReportFailed(hr, 638);
    }
    PlatRect work;
    PlatGetWorkArea(&work);
    std::memcpy(device->workArea, &work, sizeof device->workArea);
}

template <class A>
void SetGammaRamp(typename A::Dev* device) {
    u32 setting = 0;
    if (!(device->adapter.capFlags & CAP_GAMMA) || !device->device || !GetSetting<A>(device, SETTING_GAMMA, &setting))
        return;
    const double gamma = setting ? setting / 65536.0 : 1.0;
    D3DGAMMARAMP current, ramp;
    A::GetGammaRamp(device->device, &current);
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
    A::SetGammaRamp(device->device, &ramp);
}

template <class A>
HRESULT CreateDevice(typename A::Dev* device, u32 behaviour, D3DPRESENT_PARAMETERS* params) {
    static bool s_deviceInfoAdded;  // one crash section per back-end and process
    auto* d3d = A::Direct3D();
    if (!d3d) EdErrorAssert("", A::FILE, 830);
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
    A::PublishAdapterSettings(device);
    if (!s_deviceInfoAdded) {
        s_deviceInfoAdded = true;
        A::AddDeviceInfoSection(d3d, device->adapter);
    }
    return hr;
}

template <class A>
bool CreateOrResetDevice(typename A::Dev* device) {
    A::ReleaseDeviceResources(device, false);
    if (!A::Direct3D()) EdErrorAssert("", A::FILE, 942);
    D3DPRESENT_PARAMETERS pp;
    bool wide = false;
    BuildParameters<A>(device, &pp, &wide);
    ImeSetOwnUi(device->profile == PROFILE_FULL_SCREEN ? 1 : 0);
    const u32 compat = device->adapter.compatFlags;
    i32 n = (device->profile != PROFILE_FULL_SCREEN && (compat & A::COMPAT_NO_WINDOW_STENCIL)) ? 0 : 1;
    bool announce = false;
    if (device->device) {
        A::ReleaseSwapChain(device, false);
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
            bool software = (compat & COMPAT_SOFTWARE_VP) != 0;
            if constexpr (!A::DX8) software = software || !(device->adapter.capFlags & CAP_VS11);
            device->softwareVertexProcessing = software ? 1 : 0;
            const u32 flags = device->softwareVertexProcessing ? BEHAVIOUR_SOFTWARE : BEHAVIOUR_HARDWARE;
            HRESULT hr = RESULT_FAIL;
            if (device->adapter.deviceType == DEVTYPE_HARDWARE) {
                hr = CreateDevice<A>(device, flags | BEHAVIOUR_PURE, &pp);
                if (FAILED(hr)) hr = CreateDevice<A>(device, flags, &pp);
            }
            if (FAILED(hr)) {
                hr = CreateDevice<A>(device, BEHAVIOUR_SOFTWARE, &pp);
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
    auto* dev = device->device;
    if constexpr (!A::DX8)
        if (device->profile == PROFILE_FULL_SCREEN) dev->SetDialogBoxMode(0);
    ReportIfFailed<A>(A::GetDisplayMode(dev, &device->deviceMode), 1131);
    device->depthFormat = pp.AutoDepthStencilFormat;
    device->memoryBudget = device->adapter.videoMemory;
    device->multisampleType = pp.MultiSampleType;
    if constexpr (!A::DX8) device->multisampleQuality = pp.MultiSampleQuality;
    ReportIfFailed<A>(dev->SetRenderState(RS_NORMALIZENORMALS, (device->adapter.capFlags & CAP_HW_TNL) ? 1 : 0),
                      1149);
    ReportIfFailed<A>(dev->SetRenderState(RS_DITHERENABLE, wide ? 0 : 1), 1152);
    ReportIfFailed<A>(dev->SetRenderState(RS_LOCALVIEWER, 0), 1154);
    D3DMATERIAL9 material = {};
    material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    ReportIfFailed<A>(dev->SetMaterial(&material), 1167);
    A::RestoreDeviceResources(device);
    SetGammaRamp<A>(device);
    A::PublishCapFlags(device, device->profile);
    if (announce) {
        OsInputPushMessage(device->window, MSG_DEVICE_RESET, 0, 0);
        A::Cb()->deviceNotifyReset(device->deviceIndex);
    }
    return true;
}

template <class A>
bool ApplySettings(typename A::Dev* device, u32 mask) {
    if (!device->window) return false;
    EndOpenScene<A>(device);
    if (A::Guard()) EdErrorAssert("", A::FILE, 1484);
    A::SetGuard(true);
    if (device->profile == PROFILE_WINDOWED) ReadDesktopMode<A>(device);
    if (device->profile != PROFILE_HIDDEN) A::AddWindow(-1);
    u32 profile = device->profile;
    A::Cb()->deviceGetProfile(device->deviceIndex, &profile);
    // Such adapters run full screen only.
    if ((device->adapter.compatFlags & A::COMPAT_FULL_SCREEN_ONLY) && profile == PROFILE_WINDOWED)
        profile = PROFILE_FULL_SCREEN;
    device->profile = profile;
    A::Cb()->deviceSelectProfile(device->deviceIndex, profile, 0);
    if (device->profile != PROFILE_HIDDEN) A::AddWindow(1);
    if (!A::DX8 && (mask & MASK_TECHNIQUE)) A::ReleaseAllTechniques(device);
    if (mask & MASK_TITLE) PlatSetWindowTitle(device->window, A::Cb()->deviceGetTitle(device->deviceIndex));
    if (mask & MASK_FRAME_RATE) {
        u32 rate = 0;
        GetSetting<A>(device, SETTING_FRAME_RATE, &rate);
        device->framePeriod = rate ? MS_PER_SECOND / rate : 0;
    }
    if ((mask & A::MASK_REBUILD) && !PlatIsIconic(device->window)) {
        SetWindowStyle<A>(device);
        ComputeWindowRect<A>(device);
        const bool ok = CreateOrResetDevice<A>(device);
        if (device->device) {
            typename A::Surface* back = nullptr;
            if (SUCCEEDED(A::GetBackBuffer(device->device, &back)) && back) {
                back->GetDesc(&device->backBufferDesc);
                back->Release();
            }
            A::Cb()->deviceSetSetting(device->deviceIndex, device->profile, SETTING_WIDTH,
                                      device->backBufferDesc.Width, 0);
            A::Cb()->deviceSetSetting(device->deviceIndex, device->profile, SETTING_HEIGHT,
                                      device->backBufferDesc.Height, 0);
        } else {
            device->backBufferDesc.Width = device->backBufferDesc.Height = 0;
        }
        if (!ok) {
            if (!device->lost) EdErrorAssert("", A::FILE, 1572);
            A::SetGuard(false);
            return false;
        }
        MoveWindow<A>(device);
        PlatShowWindow(device->window, device->profile == PROFILE_HIDDEN ? PLAT_SW_HIDE : PLAT_SW_SHOW);
    } else {
        if (mask & MASK_POSITION) {
            ComputeWindowRect<A>(device);
            MoveWindow<A>(device);
        }
        if (!A::DX8 && (mask & MASK_TECHNIQUE)) A::ResetStates(device);
    }
    if (!device->lost) {
        if (mask & MASK_CLIP) A::ApplyClipPlanes(device);
        if (mask & MASK_CURSOR) BuildCursor<A>(device);
        if (mask & MASK_GAMMA) SetGammaRamp<A>(device);
        if (mask & MASK_VIEWPORT) A::ApplyViewport(device);
        if (A::DX8 && (mask & MASK_HAZE)) A::ApplyHaze(device);
    }
    if (mask & MASK_FILTER) {
        u32 trilinear = 0;
        GetSetting<A>(device, SETTING_TRILINEAR, &trilinear);
        device->trilinear = trilinear && (device->adapter.capFlags & CAP_TRILINEAR) ? 1 : 0;
        A::ApplyFilters(device);
    }
    if constexpr (!A::DX8) {
        if (mask & MASK_TECHNIQUE) {
            u32 level = DEFAULT_TECHNIQUE;
            GetSetting<A>(device, SETTING_TECHNIQUE, &level);
            device->techniqueLevel = level;
        }
    }
    if (mask & MASK_LOD) {
        u32 levels = 0;
        GetSetting<A>(device, SETTING_LOD, &levels);
        A::TexSetLodReduction(device, levels);
    }
    A::SetGuard(false);
    return true;
}

template <class A>
u32 BeginScene(typename A::Dev* device) {
    if (device->inScene) return GR_RESULT_OK;
    if (device->lost && !ApplySettings<A>(device, APPLY_EVERYTHING)) return GR_RESULT_DEVICE_LOST;
    if (!device->device) EdErrorAssert("", A::FILE, 1658);
    const HRESULT hr = device->device->BeginScene();
    if constexpr (A::DX8) {
        // Reported; the scene then counts as open.
        if (FAILED(hr)) A::ReportFailed(hr, 1660);
    } else if (FAILED(hr)) {
        return GR_RESULT_DEVICE_LOST;
    }
    device->inScene = 1;
    return GR_RESULT_OK;
}

// ---- Opcodes ----

template <class A>
u32 CmdReset(typename A::Dev* device, const void* record) {
    constexpr u32 COMPAT_NO_RESET = 0x2000;
    ASSERT(device);
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_RESET);
    if (!device->device) EdErrorAssert("", A::FILE, 2033);
    if constexpr (!A::DX8) EndOpenScene<A>(device);
    const bool allowed = A::DX8 || !(device->adapter.compatFlags & COMPAT_NO_RESET);
    // The reset clears the device's states; the record's clip planes and viewport outlive it, as they
    // do when the settings reset the device.
    if (!device->lost && allowed && CreateOrResetDevice<A>(device) && !device->lost) {
        A::ApplyClipPlanes(device);
        A::ApplyViewport(device);
    }
    return GR_RESULT_OK;
}

template <class A>
u32 CmdEndFrame(typename A::Dev* device, const void* record) {
    ASSERT(device);
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_PRESENT);
    if (!device->device) EdErrorAssert("", A::FILE, 2068);
    // This form measures the interval first, whether or not the frame is presented.
    u32 interval = 0;
    if constexpr (A::DX8) {
        const u64 now = PacingNow();
        interval = static_cast<u32>((now - device->lastPresentTime) / FILE_TIME_PER_MS);
        device->lastPresentTime = now;
    }
    if (!device->window) return GR_RESULT_OK;
    EndOpenScene<A>(device);
    const D3DDISPLAYMODE& mode = device->deviceMode;
    u32 surfaceBytes = (Is32Bit(mode.Format) ? 4 : 2) * mode.Width * mode.Height;
    const struct {
        typename A::Surface* surface;
        i32 line;
    } held[] = {{device->backBuffer, 2090}, {device->depthSurface, 2096}, {device->targetDepthSurface, 2102}};
    for (const auto& h : held) {
        if (!h.surface) continue;
        D3DSURFACE_DESC desc;
        ReportIfFailed<A>(h.surface->GetDesc(&desc), h.line);
        surfaceBytes += IDx9::DxSurfaceBytes(desc);
    }
    A::Cb()->perfAddCounter(COUNTER_UPLOAD, device->frameUploadBytes);
    A::Cb()->perfAddCounter(COUNTER_MEMORY, device->frameUploadBytes + surfaceBytes);
    IDx9::Dx9ReleaseRef(&device->backBuffer);
    // While a texture is the target the device's own depth surface may be set aside: this reference is
    // then the only way back to it, so it stays until the back buffer is the target again.
    if (device->renderTargetId == NO_ID) IDx9::Dx9ReleaseRef(&device->depthSurface);
    if (device->perfOverlay && !device->lost) A::DrawOverlay(device);
    if (GrCmdGetU32(record, GR_CMD_OFS_PAYLOAD) == 0) {
        if (device->device->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST) device->lost = 1;
        if constexpr (A::DX8) {
            if (device->framePeriod && interval < device->framePeriod) PacingSleep(device->framePeriod - interval);
        } else if (device->framePeriod) {
            const u64 now = PacingNow();
            // A clock that went backwards gives a huge difference: no sleep then.
            const u64 elapsed = (now - device->lastPresentTime) / FILE_TIME_PER_MS;
            if (elapsed < device->framePeriod) PacingSleep(device->framePeriod - static_cast<u32>(elapsed));
            device->lastPresentTime = now;  // taken before the sleep, so the sleep counts into the next frame
        }
    }
    A::FrameUpkeep(device, surfaceBytes);
    if (++device->frameNumber == 0) device->frameNumber = 1;
    device->frameUploadBytes = 0;
    OsInputFrameDone(device->window);
    if (device->resetRequest && device->window) {
        device->resetRequest = 0;
        OsInputPushMessage(device->window, MSG_RESET_REQUESTED, 0, 0);
    }
    return GR_RESULT_OK;
}

template <class A>
u32 CmdApplySettings(typename A::Dev* device, const void* record) {
    ASSERT(device);
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_APPLY_CHANGES);
    if (!A::Direct3D()) EdErrorAssert("", A::FILE, 2585);
    if (!device->window) return GR_RESULT_OK;
    return ApplySettings<A>(device, GrCmdGetU32(record, GR_CMD_OFS_PAYLOAD)) ? u32{GR_RESULT_OK}
                                                                                 : RESULT_APPLY_FAILED;
}

// ---- The record ----

// Settings a new device publishes in every profile, and setting 18.
inline constexpr u32 SETTING_DEVICE_ID = 16;
inline constexpr u32 SETTING_VENDOR_ID = 17;
inline constexpr u32 SETTING_CAPABILITIES = 18;
inline constexpr u32 SETTING_VALUE_A = 19;
inline constexpr u32 SETTING_VALUE_B = 20;
inline constexpr u32 SETTING_VIDEO_MEMORY = 23;
inline constexpr u32 PROFILE_COUNT = 3;
inline constexpr u32 CAP_STENCIL = 0x40000;  // added when published, never kept
inline constexpr u32 CAP_PS11 = 0x1000;
inline constexpr u32 CAP_VS_LIMIT = 0x80000;

template <class A>
void PublishAdapterSettings(const typename A::Dev* device) {
    const auto& a = device->adapter;
    const GrDdiCallbacks* cb = A::Cb();
    for (u32 p = 0; p < PROFILE_COUNT; ++p) {
        cb->deviceSetSetting(device->deviceIndex, p, SETTING_VIDEO_MEMORY, a.videoMemory, 0);
        cb->deviceSetSetting(device->deviceIndex, p, SETTING_VALUE_A, a.compatValueA, 0);
        cb->deviceSetSetting(device->deviceIndex, p, SETTING_VALUE_B, a.compatValueB, 0);
        cb->deviceSetSetting(device->deviceIndex, p, SETTING_DEVICE_ID, a.deviceId, 0);
        cb->deviceSetSetting(device->deviceIndex, p, SETTING_VENDOR_ID, a.vendorId, 0);
    }
}

template <class A>
void PublishCapFlags(const typename A::Dev* device, u32 profile) {
    const u32 flags = device->adapter.capFlags | (device->stencil ? CAP_STENCIL : 0);
    A::Cb()->deviceSetSetting(device->deviceIndex, profile, SETTING_CAPABILITIES, flags, 0);
}

// The crash section "DirectX Device Info" of a device's adapter.
template <class A, class D3D, class Adapter>
void AddDeviceInfoSection(D3D* d3d, const Adapter& adapter) {
    constexpr u32 DEVICE_INFO_CHARS = 1024;  // the description is at most 512 bytes
    D3DADAPTER_IDENTIFIER9 id;
    const HRESULT hr = d3d->GetAdapterIdentifier(adapter.ordinal, 0, &id);
    if (FAILED(hr)) A::ReportFailed(hr, 896);
    char description[sizeof id.Description + 1];
    std::memcpy(description, id.Description, sizeof id.Description);
    description[sizeof id.Description] = 0;
    char text[DEVICE_INFO_CHARS];
    IDx9::Dx9FormatDeviceInfo(text, sizeof text, id.VendorId, id.DeviceId, id.DriverVersion, description,
                              adapter.compatFlags, adapter.videoMemory);
    EdErrorAddSection("DirectX Device Info", text);
}

// Opcode 12's steps after the record is placed: false with the result when one fails. The record
// then stays in the table in profile 1.
template <class A>
bool SetUpRecord(typename A::Dev* d, const void* record, u32* result) {
    d->profile = PROFILE_HIDDEN;
    if (!A::AddUser()) {
        *result = GR_RESULT_NO_LIBRARY;
        return false;
    }
    if (!A::GetAdapterRecord(GrCmdGetU32(record, GR_CREATE_OFS_ADAPTER), &d->adapter) ||
        !A::CreateDeviceWindow(d)) {
        *result = GR_RESULT_NO_DEVICE;
        return false;
    }
    d->clipTransformId = NO_ID;
    d->cursorTextureId = NO_ID;
    d->renderTargetId = NO_ID;
    d->viewport[0] = d->viewport[1] = 0.0f;
    d->viewport[2] = d->viewport[3] = 1.0f;
    d->frameNumber = 1;
    d->profile = PROFILE_WINDOWED;
    A::AddWindow(1);
    *result = GR_RESULT_OK;
    return true;
}

// Opcode 5's steps before the record's containers are emptied and the record freed.
template <class A>
void TearDownRecord(typename A::Dev* device) {
    if (A::Guard()) EdErrorAssert("", A::FILE, 1841);
    ASSERT(device);
    A::SetGuard(true);
    A::ReleaseDeviceResources(device, true);
    A::ReleaseSwapChain(device, true);
    if (device->window) {
        PlatDestroyWindow(device->window);
        if (device->window) EdErrorAssert("", A::FILE, 1851);
    } else if (device->profile != PROFILE_HIDDEN) {
        EdErrorAssert("", A::FILE, 1857);
    }
    A::SetGuard(false);
    A::ReleaseUser();
}

// Opcode 6: the renderer turns off shader paths it found unusable.
template <class A>
u32 CmdClearCapFlags(typename A::Dev* device, const void* record) {
    constexpr u32 OPCODE6_BITS = CAP_PS11 | CAP_VS_LIMIT | CAP_VS11;
    ASSERT(device);
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_CLEAR_FLAGS);
    u32 bits = GrCmdGetU32(record, GR_CLEAR_FLAGS_OFS_BITS);
    if (!(bits & OPCODE6_BITS)) EdErrorAssert("", A::FILE, 1876);
    // Without vertex shaders their limit goes too.
    if (bits & CAP_VS11) bits |= CAP_VS_LIMIT;
    device->adapter.capFlags &= ~bits;
    PublishCapFlags<A>(device, device->profile);
    return GR_RESULT_OK;
}

// Opcode 7: the family name, and a flag that is 1 unless the adapter's family flag is set.
template <class A>
u32 CmdAdapterFamily(typename A::Dev* device, const void* record) {
    ASSERT(device);
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_DEVICE_DESCRIPTION);
    if (u32* flag = GrCmdGetPtrAs<u32>(record, GR_DESC_OFS_RESULT_PTR))
        *flag = (device->adapter.compatFlags & A::COMPAT_FAMILY_FLAG) ? 0 : 1;
    const u32 capacity = GrCmdGetU32(record, GR_DESC_OFS_CAPACITY);
    char16_t* text = GrCmdGetPtrAs<char16_t>(record, GR_DESC_OFS_TEXT_PTR);
    if (text && capacity) StrCopy(text, device->adapter.familyName, capacity);
    return GR_RESULT_OK;
}

}  // namespace DxTwin
