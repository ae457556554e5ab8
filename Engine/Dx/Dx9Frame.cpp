// Frame operations of the Direct3D 9 back-end: clears, user clip planes, haze, the render target
// with its depth surface, the viewport and the copy of the back buffer into a texture.
#include <algorithm>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/Dx9Tex.h"
#include "Engine/Gr/GrCommand.h"

namespace IDx9 {

namespace {

constexpr u32 COMPAT_KEEP_CLIP_PLANES = 0x1;  // planes kept, never sent
constexpr u32 COMPAT_NO_HEIGHT_HAZE = 0x8;
constexpr u32 COMPAT_BACK_BUFFER_COLOUR_CLEAR = 0x80000;
constexpr u32 COMPAT_TARGET_ALWAYS_DEPTH = 0x800000;
constexpr u32 RS_CLIPPLANEENABLE = 152;
constexpr u32 TEXF_NONE = 0;
constexpr u32 CLEAR_TARGET = 1, CLEAR_DEPTH = 2, CLEAR_STENCIL = 4;
// 1/255 as the exact f32 the haze colour is scaled by.
constexpr float INV_255 = 0.003921568859368563f;

bool HasStencil(u32 depthFormat) { return depthFormat == D3DFMT_D24S8; }

void Check(HRESULT hr, i32 line) {
    if (FAILED(hr)) Dx9ReportFailed(hr, "Dx9Frame", line);
}

}  // namespace

u32 Dx9CmdClear(Dx9Device* device, const void* record) {
    if (!device || !device->device) {
        EdErrorAssert("", "Dx9Dev", 1671);
        return GR_RESULT_NO_DEVICE;
    }
    if (const u32 r = Dx9BeginScene(device)) return r;
    const u32 flags = GrCmdGetU32(record, GR_CLEAR_OFS_FLAGS);
    u32 clear = 0;
    if ((flags & CLEAR_TARGET) ||
        (device->renderTargetId == DX9_NO_ID && (device->adapter.compatFlags & COMPAT_BACK_BUFFER_COLOUR_CLEAR)))
        clear |= D3DCLEAR_TARGET;
    if (flags & CLEAR_DEPTH) {
        ASSERT(!device->targetWithoutDepth);
        clear |= D3DCLEAR_ZBUFFER;
    }
    if (flags & CLEAR_STENCIL) {
        ASSERT(!device->targetWithoutDepth);
        if (HasStencil(device->depthFormat)) clear |= D3DCLEAR_STENCIL;
    }
    device->device->Clear(0, nullptr, clear, GrCmdGetU32(record, GR_CLEAR_OFS_COLOR), 1.0f, 0);
    return GR_RESULT_OK;
}

static u32 ApplyClipPlanes(Dx9Device* device, const float* matrix) {
    if (device->adapter.compatFlags & COMPAT_KEEP_CLIP_PLANES) return GR_RESULT_OK;
    if (!matrix) device->clipTransformId = DX9_NO_ID;
    bool ok = true;
    const u32 n = device->clipPlaneCount;
    for (u32 i = 0; i < n; ++i) {
        float plane[4];
        const float* p = device->clipPlanes[i].plane;
        for (u32 j = 0; j < 4; ++j)
            plane[j] = matrix ? p[0] * matrix[j] + p[1] * matrix[4 + j] + p[2] * matrix[8 + j] + p[3] * matrix[12 + j]
                              : p[j];
        ok &= SUCCEEDED(device->device->SetClipPlane(i, plane));
    }
    ok &= SUCCEEDED(device->device->SetRenderState(RS_CLIPPLANEENABLE, n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1));
    return ok ? GR_RESULT_OK : GR_RESULT_FAILED;
}

void Dx9ApplyClipPlanes(Dx9Device* device) { ApplyClipPlanes(device, nullptr); }

// `matrix` is 4 x 4, row-major; needed with an id.
void Dx9SetClipTransform(Dx9Device* device, const float* matrix, u32 id) {
    if (id != DX9_NO_ID && !matrix) EdErrorAssert("", "Dx9Dev", 2577);
    device->clipTransformId = id;
    ApplyClipPlanes(device, matrix);
}

u32 Dx9CmdClipPlanes(Dx9Device* device, const void* record) {
    if (!device) {
        EdErrorAssert("", "Dx9Dev", 1720);
        return GR_RESULT_NO_DEVICE;
    }
    const u32 size = GrCmdSize(record);
    const u32 room = size > GR_CLIP_OFS_PLANES ? (size - GR_CLIP_OFS_PLANES) / GR_CMD_SIZE_CLIP_PLANE : 0;
    const u32 n = std::min(GrCmdGetU32(record, GR_CLIP_OFS_COUNT), room);
    if (n > device->clipPlaneCapacity) {
        delete[] device->clipPlanes;
        device->clipPlanes = new Dx9ClipPlane[n];
        device->clipPlaneCapacity = n;
    }
    for (u32 i = 0; i < n; ++i)
        for (u32 j = 0; j < 4; ++j)
            device->clipPlanes[i].plane[j] = GrCmdGetF32(record, GR_CLIP_OFS_PLANES + 16 * i + 4 * j);
    device->clipPlaneCount = n;
    if (GrCmdGetU32(record, GR_CLIP_OFS_ENABLED)) {
        if (!device->device) {
            EdErrorAssert("", "Dx9Dev", 1730);
            return GR_RESULT_NO_DEVICE;
        }
        if (!device->lost) Dx9ApplyClipPlanes(device);
    }
    return GR_RESULT_OK;
}

void Dx9FrameRelease(Dx9Device* device) {
    delete[] device->clipPlanes;
    device->clipPlanes = nullptr;
    device->clipPlaneCapacity = device->clipPlaneCount = 0;
}

u32 Dx9CmdHaze(Dx9Device* device, const void* record) {
    if (!device) return GR_RESULT_NO_DEVICE;
    const u32 colour = GrCmdGetU32(record, GR_HAZE_OFS_COLOR);
    const float s = GrCmdGetF32(record, GR_HAZE_OFS_START), e = GrCmdGetF32(record, GR_HAZE_OFS_END);
    device->hazeOn = e != 0.0f && !(e < s) && !std::isnan(e);
    if (!device->hazeOn) return GR_RESULT_OK;
    device->hazeColorWord = colour;
    device->hazeColor[0] = static_cast<float>(colour >> 16 & 0xFF) * INV_255;
    device->hazeColor[1] = static_cast<float>(colour >> 8 & 0xFF) * INV_255;
    device->hazeColor[2] = static_cast<float>(colour & 0xFF) * INV_255;
    device->hazeColor[3] = 1.0f;
    device->hazeStart = s;
    device->hazeEnd = e;
    device->hazeInvRange = 1.0f / (e - s);
    device->hazeEndOverRange = e / (e - s);
    return GR_RESULT_OK;
}

u32 Dx9CmdHazeHeight(Dx9Device* device, const void* record) {
    if (!device) return GR_RESULT_NO_DEVICE;
    if (device->adapter.compatFlags & COMPAT_NO_HEIGHT_HAZE) return GR_RESULT_OK;
    const float b = GrCmdGetF32(record, GR_HAZE_HEIGHT_OFS_LOWER), t = GrCmdGetF32(record, GR_HAZE_HEIGHT_OFS_UPPER);
    device->heightHazeOn = b < t;
    device->heightHazeBottom = b;
    device->heightHazeHalfInvRange = 1.0f / (2.0f * (t - b));
    device->heightHazeInvRange = 1.0f / (t - b);
    device->heightHazeTopOverRange = t / (t - b);
    return GR_RESULT_OK;
}

void Dx9ApplyViewport(Dx9Device* device) {
    if (!device->device) EdErrorAssert("", "Dx9Dev", 1333);
    u32 size[2] = {device->backBufferDesc.Width, device->backBufferDesc.Height};
    if (device->renderTargetId != DX9_NO_ID) {
        u32 t[2];
        if (DxTexGetSize(device, device->renderTargetId, t)) {
            size[0] = t[0];
            size[1] = t[1];
        }
    }
    if (static_cast<i32>(size[0]) < 0 || static_cast<i32>(size[1]) < 0) {
        LogPrintA(2, "rt 0x%x, width %u, height %u, bb width %u, bb height %u", device->renderTargetId, size[0],
                  size[1], device->backBufferDesc.Width, device->backBufferDesc.Height);
        EdErrorAssert("", "Dx9Dev", 1362);
    }
    const float w = static_cast<float>(size[0]), h = static_cast<float>(size[1]);
    const u32 left = MathRoundUnsigned(w * device->viewport[0]);
    const u32 right = MathRoundUnsigned(w * device->viewport[2]);
    const u32 top = MathRoundUnsigned(h * (1.0f - device->viewport[3]));
    const u32 bottom = MathRoundUnsigned(h * (1.0f - device->viewport[1]));
    const D3DVIEWPORT9 vp = {left, top, right - left, bottom - top, 0.0f, 1.0f};
    device->device->SetViewport(&vp);
}

u32 Dx9CmdViewport(Dx9Device* device, const void* record) {
    if (!device) return GR_RESULT_NO_DEVICE;
    for (u32 i = 0; i < 4; ++i) device->viewport[i] = GrCmdGetF32(record, GR_VIEWPORT_OFS_LEFT + 4 * i);
    if (GrCmdGetU32(record, GR_VIEWPORT_OFS_ENABLED)) {
        if (!device->device) {
            EdErrorAssert("", "Dx9Dev", 2606);
            return GR_RESULT_NO_DEVICE;
        }
        if (!device->lost) Dx9ApplyViewport(device);
    }
    return GR_RESULT_OK;
}

u32 Dx9CmdRenderTarget(Dx9Device* device, const void* record) {
    if (!device || !device->device) {
        EdErrorAssert("", "Dx9Dev", 2422);
        return GR_RESULT_NO_DEVICE;
    }
    if (device->lost) return GR_RESULT_DEVICE_LOST;
    IDirect3DDevice9* d = device->device;
    if (!device->backBuffer) Check(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &device->backBuffer), 1);
    if (!device->depthSurface && FAILED(d->GetDepthStencilSurface(&device->depthSurface)))
        device->depthSurface = nullptr;
    const u32 id = GrCmdGetU32(record, GR_TARGET_OFS_TEXTURE);
    device->renderTargetId = id;
    if (id == DX9_NO_ID) {
        device->targetWithoutDepth = 0;
        d->SetRenderTarget(0, device->backBuffer);
        d->SetDepthStencilSurface(device->depthSurface);
        Dx9ApplyViewport(device);
        return GR_RESULT_OK;
    }
    u32 format = 0, size[2] = {};
    IDirect3DSurface9* surface = nullptr;
    u32 r = DxTexAcquire(device, id, false, true, &format, size, &surface);
    if (!surface) return r;
    const bool wantsDepth = GrCmdGetU32(record, GR_TARGET_OFS_DEPTH) != 0;
    device->targetWithoutDepth = wantsDepth ? 0 : 1;
    IDirect3DSurface9* depth = nullptr;
    if (!wantsDepth && !(device->adapter.compatFlags & COMPAT_TARGET_ALWAYS_DEPTH)) {
        depth = nullptr;
    } else if (size[0] <= device->backBufferDesc.Width && size[1] <= device->backBufferDesc.Height &&
               device->multisampleType == 0) {
        depth = device->depthSurface;
    } else if (size[0] <= device->targetDepthWidth && size[1] <= device->targetDepthHeight) {
        depth = device->targetDepthSurface;
    } else {
        const u32 w = std::max(size[0], device->targetDepthWidth), h = std::max(size[1], device->targetDepthHeight);
        device->targetDepthWidth = w;
        device->targetDepthHeight = h;
        Dx9ReleaseRef(&device->targetDepthSurface);
        d->EvictManagedResources();
        const HRESULT hr = d->CreateDepthStencilSurface(w, h, device->depthFormat, 0, 0, 1,
                                                        &device->targetDepthSurface, nullptr);
        if (hr == D3DERR_OUTOFVIDEOMEMORY) {
            device->targetDepthSurface = nullptr;
            r = 8;
        } else {
            Check(hr, 2);
        }
        depth = device->targetDepthSurface;
    }
    if (d->SetRenderTarget(0, surface) == D3DERR_DRIVERINTERNALERROR) {
        surface->Release();
        Dx9DevRequestReset(device);
        return GR_RESULT_BATCH_ERROR;
    }
    d->SetDepthStencilSurface(depth);
    surface->Release();
    return r;
}

u32 Dx9CmdCopyBackBuffer(Dx9Device* device, const void* record) {
    if (!device || !device->device) {
        EdErrorAssert("", "Dx9Dev", 1760);
        return GR_RESULT_NO_DEVICE;
    }
    if (device->lost) return GR_RESULT_DEVICE_LOST;
    if (device->inScene) device->device->EndScene();
    device->inScene = 0;
    if (device->renderTargetId != DX9_NO_ID) EdErrorAssert("", "Dx9Dev", 1770);
    IDirect3DSurface9* back = nullptr;
    Check(device->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), 1780);
    D3DSURFACE_DESC bd{};
    back->GetDesc(&bd);
    u32 format = 0, size[2] = {};
    IDirect3DSurface9* surface = nullptr;
    DxTexAcquire(device, GrCmdGetU32(record, GR_COPY_OFS_TEXTURE), false, false, &format, size, &surface);
    u32 r = GR_RESULT_OK;
    if (surface && size[0] == bd.Width && size[1] == bd.Height) {
        const HRESULT hr = device->device->StretchRect(back, nullptr, surface, nullptr, TEXF_NONE);
        if (hr == D3DERR_DEVICELOST) {
            r = GR_RESULT_DEVICE_LOST;
        } else if (FAILED(hr)) {
            D3DSURFACE_DESC td{};
            surface->GetDesc(&td);
            LogPrintA(2, "Failed to copy %u to %u.\n", Dx9DevModeFormat(device), td.Format);
            Dx9ReportFailed(hr, "Dx9Dev", 1803);
        }
    } else {
        r = GR_RESULT_FAILED;
    }
    if (surface) surface->Release();
    back->Release();
    return r;
}

namespace {

// The core's pixel format of a back-buffer format; 23 (none) outside the table.
u32 SourceFormat(u32 d3dFormat) {
    switch (d3dFormat) {
        case D3DFMT_R8G8B8: return 4;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: return 0;
        case D3DFMT_R5G6B5: return 5;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: return 3;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4: return 2;
        default: return DX_TEX_NO_FORMAT;
    }
}

constexpr u32 TEXF_POINT = 1;

// The back buffer into the kept read-back surface, through a resolve target when multisampled.
u32 ReadBackBuffer(Dx9Device* device, u32 w, u32 h, u32 format) {
    IDirect3DDevice9* d = device->device;
    D3DSURFACE_DESC desc{};
    if (device->readBackSurface) device->readBackSurface->GetDesc(&desc);
    if (!device->readBackSurface || desc.Width != w || desc.Height != h || desc.Format != format) {
        Dx9ReleaseRef(&device->readBackSurface);
        const HRESULT hr = d->CreateOffscreenPlainSurface(w, h, format, D3DPOOL_SYSTEMMEM, &device->readBackSurface,
                                                          nullptr);
        if (hr == D3DERR_INVALIDCALL) LogPrintA(2, "(%u, %u, %u)\n", w, h, format);
        Check(hr, 2284);
    }
    IDirect3DSurface9* back = nullptr;
    Check(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), 2290);
    IDirect3DSurface9* resolve = nullptr;
    if (device->multisampleType) {
        HRESULT hr = d->CreateRenderTarget(w, h, format, 0, 0, 0, &resolve, nullptr);
        if (FAILED(hr)) {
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
    const HRESULT hr = d->GetRenderTargetData(resolve ? resolve : back, device->readBackSurface);
    u32 r = GR_RESULT_OK;
    if (hr == D3DERR_DEVICELOST) r = GR_RESULT_DEVICE_LOST;
    else if (hr == D3DERR_NOTAVAILABLE) r = GR_RESULT_FAILED;
    else if (FAILED(hr)) r = GR_RESULT_UNKNOWN;
    Dx9ReleaseRef(&resolve);
    back->Release();
    return r;
}

}  // namespace

u32 Dx9CmdReadBack(Dx9Device* device, const void* record) {
    if (!device || !device->device) {
        EdErrorAssert("", "Dx9Dev", 2189);
        return GR_RESULT_NO_DEVICE;
    }
    if (device->lost) return GR_RESULT_DEVICE_LOST;
    if (device->inScene) device->device->EndScene();
    device->inScene = 0;
    if (device->perfOverlay) Dx9DrawOverlay(device);
    u32 r = GR_RESULT_OK;
    u32 size[2] = {};
    u32 sourceFormat = DX_TEX_NO_FORMAT;
    IDirect3DSurface9* surface = nullptr;
    if (device->renderTargetId != DX9_NO_ID) {
        u32 format = 0;
        r = DxTexAcquire(device, device->renderTargetId, true, true, &format, size, &surface);
        // A texture target reads back in its own pixel format (the table covers back buffers only).
        sourceFormat = format;
        if (r == GR_RESULT_OK && (size[0] == 0 || size[1] == 0)) {
            if (surface) surface->Release();
            return GR_RESULT_OK;
        }
    } else {
        size[0] = device->backBufferDesc.Width;
        size[1] = device->backBufferDesc.Height;
        if (size[0] == 0 || size[1] == 0) return GR_RESULT_OK;
        const u32 mode = Dx9DevModeFormat(device);
        sourceFormat = SourceFormat(mode);
        r = ReadBackBuffer(device, size[0], size[1], mode);
        surface = device->readBackSurface;
        if (surface) surface->AddRef();
    }
    const GrCaptureCallback copy = GrCmdGetCaptureCallback(record);
    void* dest = GrCmdGetPtr(record, GR_CAPTURE_OFS_DEST_PTR);
    const u32 wanted[2] = {GrCmdGetU32(record, GR_CAPTURE_OFS_WIDTH), GrCmdGetU32(record, GR_CAPTURE_OFS_HEIGHT)};
    const u32 destFormat = GrCmdGetU32(record, GR_CAPTURE_OFS_FORMAT);
    D3DLOCKED_RECT lr{};
    // A failed acquire still reaches the copy (without bits), so the core always hears back.
    if (surface && r == GR_RESULT_OK && SUCCEEDED(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
        copy(dest, destFormat, wanted, lr.pBits, sourceFormat, size, static_cast<u32>(lr.Pitch));
        Check(surface->UnlockRect(), 2397);
    } else {
        copy(dest, destFormat, wanted, nullptr, sourceFormat, size, 0);
    }
    if (surface) surface->Release();
    return r;
}

}  // namespace IDx9
