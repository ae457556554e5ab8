// Frame operations of the Direct3D 9 back-end: clears, user clip planes, haze, the render target
// with its depth surface, the viewport and the copy of the back buffer into a texture.
#include <algorithm>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Engine/Dx/Dx9Twin.h"
#include "Engine/Dx/DxTwinFrame.h"
#include "Engine/Dx/Dx9Tex.h"
#include "Engine/Gr/GrCommand.h"

namespace IDx9 {

namespace {

// A bit of the adapter's compatFlags; with it set, Dx9CmdHazeHeight leaves the height haze state
// untouched.
constexpr u32 COMPAT_NO_HEIGHT_HAZE = 0x8;
// 1/255 as the exact f32 the haze colour is scaled by.
constexpr float INV_255 = 0.003921568859368563f;

// Callers pass fixed numbers as the line, not __LINE__.
void Check(HRESULT hr, i32 line) {
    if (FAILED(hr)) Dx9ReportFailed(hr, "Dx9Frame", line);
}

}  // namespace

// The steps are in the DxTwin templates, and Dx9TwinApi binds them to Direct3D 9. The other
// one-line functions here work the same way.
u32 Dx9CmdClear(Dx9Device* device, const void* record) { return DxTwin::CmdClear<Dx9TwinApi>(device, record); }

// Passes no matrix, unlike Dx9SetClipTransform below.
void Dx9ApplyClipPlanes(Dx9Device* device) { DxTwin::ApplyClipPlanes<Dx9TwinApi>(device, nullptr); }

// `matrix` is 4 x 4, row-major; needed with an id.
void Dx9SetClipTransform(Dx9Device* device, const float* matrix, u32 id) {
    // DX9_NO_ID may come with a null matrix; any other id needs one.
    if (id != DX9_NO_ID && !matrix) EdErrorAssert("", "Dx9Dev", 2577);
    // Stored before the planes are applied, so that the call runs with the new id on the device.
    device->clipTransformId = id;
    DxTwin::ApplyClipPlanes<Dx9TwinApi>(device, matrix);
}

u32 Dx9CmdClipPlanes(Dx9Device* device, const void* record) { return DxTwin::CmdClipPlanes<Dx9TwinApi>(device, record); }
void Dx9FrameRelease(Dx9Device* device) { DxTwin::FrameRelease<Dx9TwinApi>(device); }

u32 Dx9CmdHaze(Dx9Device* device, const void* record) {
    if (!device) return GR_RESULT_NO_DEVICE;
    const u32 colour = GrCmdGetU32(record, GR_HAZE_OFS_COLOR);
    const float s = GrCmdGetF32(record, GR_HAZE_OFS_START), e = GrCmdGetF32(record, GR_HAZE_OFS_END);
    // An end of 0, an end before the start or a NaN end turns the haze off. The NaN needs its own
    // test, because it passes both comparisons.
    device->hazeOn = e != 0.0f && !(e < s) && !std::isnan(e);
    // When off, the colour and range keep their earlier values, so hazeOn has to be checked before
    // they are used.
    if (!device->hazeOn) return GR_RESULT_OK;
    device->hazeColorWord = colour;
    // The shift binds tighter than the mask, so this takes bits 16 to 23 as red. The top byte is
    // ignored and alpha is set to 1. A byte of 0x80 gives about 0.502.
    device->hazeColor[0] = static_cast<float>(colour >> 16 & 0xFF) * INV_255;
    device->hazeColor[1] = static_cast<float>(colour >> 8 & 0xFF) * INV_255;
    device->hazeColor[2] = static_cast<float>(colour & 0xFF) * INV_255;
    device->hazeColor[3] = 1.0f;
    device->hazeStart = s;
    device->hazeEnd = e;
    // Together these give the linear factor (end - d) / (end - start) as hazeEndOverRange - d *
    // hazeInvRange. With start 100 and end 300 they are 0.005 and 1.5, so d = 200 gives 0.5.
    device->hazeInvRange = 1.0f / (e - s);
    device->hazeEndOverRange = e / (e - s);
    return GR_RESULT_OK;
}

u32 Dx9CmdHazeHeight(Dx9Device* device, const void* record) {
    if (!device) return GR_RESULT_NO_DEVICE;
    if (device->adapter.compatFlags & COMPAT_NO_HEIGHT_HAZE) return GR_RESULT_OK;
    const float b = GrCmdGetF32(record, GR_HAZE_HEIGHT_OFS_LOWER), t = GrCmdGetF32(record, GR_HAZE_HEIGHT_OFS_UPPER);
    // False for a NaN bound as well. The fields below are written whether or not the haze is on,
    // so this flag alone tells if they apply.
    device->heightHazeOn = b < t;
    device->heightHazeBottom = b;
    // With bounds 10 and 30 the three factors are 0.025, 0.05 and 1.5.
    device->heightHazeHalfInvRange = 1.0f / (2.0f * (t - b));
    device->heightHazeInvRange = 1.0f / (t - b);
    device->heightHazeTopOverRange = t / (t - b);
    return GR_RESULT_OK;
}

void Dx9ApplyViewport(Dx9Device* device) { DxTwin::ApplyViewport<Dx9TwinApi>(device); }
u32 Dx9CmdViewport(Dx9Device* device, const void* record) { return DxTwin::CmdViewport<Dx9TwinApi>(device, record); }

u32 Dx9CmdRenderTarget(Dx9Device* device, const void* record) {
    return DxTwin::CmdRenderTarget<Dx9TwinApi>(device, record);
}

u32 Dx9CmdCopyBackBuffer(Dx9Device* device, const void* record) {
    return DxTwin::CmdCopyBackBuffer<Dx9TwinApi>(device, record);
}

namespace {

// The core's pixel format of a back-buffer format; 23 (none) outside the table.
constexpr u32 TEXF_POINT = 1;

// The back buffer into the kept read-back surface, through a resolve target when multisampled.
u32 ReadBackBuffer(Dx9Device* device, u32 w, u32 h, u32 format) {
    IDirect3DDevice9* d = device->device;
    D3DSURFACE_DESC desc{};
    if (device->readBackSurface) device->readBackSurface->GetDesc(&desc);
    // The surface is kept between calls and made again only when size or format changes, since
    // GetRenderTargetData needs both to match the source.
    if (!device->readBackSurface || desc.Width != w || desc.Height != h || desc.Format != format) {
        // Released first, because the create call overwrites the pointer. System memory is the
        // pool that GetRenderTargetData copies into.
        Dx9ReleaseRef(&device->readBackSurface);
        const HRESULT hr = d->CreateOffscreenPlainSurface(w, h, format, D3DPOOL_SYSTEMMEM, &device->readBackSurface,
                                                          nullptr);
        if (hr == D3DERR_INVALIDCALL) LogPrintA(2, "(%u, %u, %u)\n", w, h, format);
        Check(hr, 2284);
    }
    IDirect3DSurface9* back = nullptr;
    Check(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), 2290);
    IDirect3DSurface9* resolve = nullptr;
    // GetRenderTargetData cannot read a multisampled surface, so the samples are first resolved
    // into a plain target of the same size.
    if (device->multisampleType) {
        HRESULT hr = d->CreateRenderTarget(w, h, format, 0, 0, 0, &resolve, nullptr);
        if (FAILED(hr)) {
            // Evicting managed resources frees video memory for one more try.
            d->EvictManagedResources();
            hr = d->CreateRenderTarget(w, h, format, 0, 0, 0, &resolve, nullptr);
        }
        if (SUCCEEDED(hr)) {
            hr = d->StretchRect(back, nullptr, resolve, nullptr, TEXF_POINT);
            if (FAILED(hr)) {
                LogPrint(2, u"StretchRect to resolve surface failed. (%u, %u) %u 0x%08x", w, h, format,
                         static_cast<u32>(hr));
                Dx9ReleaseRef(&resolve);
            }
        } else {
            resolve = nullptr;
            LogPrintA(2, "Unable to create temp resolving surface for anti-aliased back buffer. (%u, %u) %u 0x%08x", w,
                      h, format, static_cast<u32>(hr));
        }
    }
    // Without a resolve target the back buffer itself is the source. If it is multisampled, the
    // call fails and the result is mapped below.
    const HRESULT hr = d->GetRenderTargetData(resolve ? resolve : back, device->readBackSurface);
    u32 r = GR_RESULT_OK;
    // A lost device gets its own result, so the caller can tell it from other failures.
    if (hr == D3DERR_DEVICELOST) r = GR_RESULT_DEVICE_LOST;
    else if (hr == D3DERR_NOTAVAILABLE) r = GR_RESULT_FAILED;
    else if (FAILED(hr)) r = GR_RESULT_UNKNOWN;
    // The resolve target lasts for one call. GetBackBuffer added a reference to the back buffer,
    // which is given back here too.
    Dx9ReleaseRef(&resolve);
    back->Release();
    return r;
}

}  // namespace

// Gives the file-local function above a name that other files can call.
u32 Dx9ReadBackBuffer(Dx9Device* device, u32 w, u32 h, u32 format) { return ReadBackBuffer(device, w, h, format); }

u32 Dx9CmdReadBack(Dx9Device* device, const void* record) { return DxTwin::CmdReadBack<Dx9TwinApi>(device, record); }

}  // namespace IDx9
