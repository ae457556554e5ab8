// Frame operations both back-ends share: the clear, user clip planes, the viewport and the read-back. Written once over a
// record type and the per-back-end adapter `A` (DxTwinWindow.h); `A::COMPAT_KEEP_CLIP_PLANES` is
// the compatibility bit that keeps planes off the device (0: none) and `A::TargetSize` the size of
// a texture render target.
#pragma once
#include <algorithm>
#include <type_traits>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Engine/Dx/Dx9Tex.h"
#include "Engine/Dx/DxTwinWindow.h"

namespace DxTwin {

// This is Direct3D's render state for user clip planes. Its value is a mask in which bit i
// switches on the plane set through SetClipPlane(i).
inline constexpr u32 RS_CLIPPLANEENABLE = 152;

// `matrix` (4 x 4, row-major) transforms the planes; none sends them as stored.
template <class A>
u32 ApplyClipPlanes(typename A::Dev* device, const float* matrix) {
    if (device->adapter.compatFlags & A::COMPAT_KEEP_CLIP_PLANES) return GR_RESULT_OK;
    // Planes sent as stored match no transform, so the recorded id goes back to NO_ID. Left in
    // place, it would name a matrix these planes were not made with.
    if (!matrix) device->clipTransformId = NO_ID;
    bool ok = true;
    const u32 n = device->clipPlaneCount;
    for (u32 i = 0; i < n; ++i) {
        float plane[4];
        const float* p = device->clipPlanes[i].plane;
        // The plane is a row vector times the matrix, so component j uses column j. An identity
        // matrix with matrix[5] = 2 turns (0, 1, 0, -5) into (0, 2, 0, -5).
        for (u32 j = 0; j < 4; ++j)
            plane[j] = matrix ? p[0] * matrix[j] + p[1] * matrix[4 + j] + p[2] * matrix[8 + j] + p[3] * matrix[12 + j]
                              : p[j];
        // A refused plane does not end the loop: the failure is kept in `ok`, and the later planes
        // and the mask are still sent.
        ok &= SUCCEEDED(device->device->SetClipPlane(i, plane));
    }
    // Three planes give (1 << 3) - 1 = 7, and no planes give 0, which turns clipping off. A shift
    // by 32 is undefined for a 32-bit value, so that case takes the full mask.
    ok &= SUCCEEDED(device->device->SetRenderState(RS_CLIPPLANEENABLE, n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1));
    return ok ? GR_RESULT_OK : GR_RESULT_FAILED;
}

// Planes are stored first and sent afterwards, if the record enables them and the device is not
// lost. Otherwise they are just kept, and the answer is still GR_RESULT_OK.
template <class A>
u32 CmdClipPlanes(typename A::Dev* device, const void* record) {
    using Plane = std::remove_pointer_t<decltype(device->clipPlanes)>;
    if (!device) {
        EdErrorAssert("", A::FILE, 1720);
        return GR_RESULT_NO_DEVICE;
    }
    const u32 size = GrCmdSize(record);
    // The record's own size limits its count: one that claims 5 planes but has room for 2 yields
    // 2. The comparison keeps a record that ends at or before the planes from wrapping the
    // subtraction.
    const u32 room = size > GR_CLIP_OFS_PLANES ? (size - GR_CLIP_OFS_PLANES) / GR_CMD_SIZE_CLIP_PLANE : 0;
    const u32 n = std::min(GrCmdGetU32(record, GR_CLIP_OFS_COUNT), room);
    // The array is replaced when n outgrows it and reused otherwise. Old planes need no copying,
    // because the loop below overwrites the first n entries and the count then covers just those.
    if (n > device->clipPlaneCapacity) {
        delete[] device->clipPlanes;
        device->clipPlanes = new Plane[n];
        device->clipPlaneCapacity = n;
    }
    for (u32 i = 0; i < n; ++i)
        for (u32 j = 0; j < 4; ++j)
            device->clipPlanes[i].plane[j] = GrCmdGetF32(record, GR_CLIP_OFS_PLANES + 16 * i + 4 * j);
    device->clipPlaneCount = n;
    if (GrCmdGetU32(record, GR_CLIP_OFS_ENABLED)) {
        if (!device->device) {
            EdErrorAssert("", A::FILE, 1730);
            return GR_RESULT_NO_DEVICE;
        }
        // The result is dropped, so a plane the device refuses does not fail the command.
        if (!device->lost) ApplyClipPlanes<A>(device, nullptr);
    }
    return GR_RESULT_OK;
}

// The pointer and both counts are reset together. A later CmdClipPlanes then allocates afresh, and
// a second release deletes a null pointer, which does nothing.
template <class A>
void FrameRelease(typename A::Dev* device) {
    delete[] device->clipPlanes;
    device->clipPlanes = nullptr;
    device->clipPlaneCapacity = device->clipPlaneCount = 0;
}

// Turns the stored fractions into pixels of the current target. Fractions run up from the bottom
// edge while Direct3D counts rows down from the top, hence the 1 - y. On 1280 x 720, the fractions
// 0.25, 0, 0.75, 0.5 give left 320, right 960, top 360 and bottom 720: a 640 x 360 area in the
// lower half.
template <class A>
void ApplyViewport(typename A::Dev* device) {
    if (!device->device) EdErrorAssert("", A::FILE, 1333);
    u32 size[2] = {device->backBufferDesc.Width, device->backBufferDesc.Height};
    if (device->renderTargetId != NO_ID) {
        u32 t[2];
        // When the adapter gives no size for the texture, the back buffer's size stays in use.
        if (A::TargetSize(device, device->renderTargetId, t)) {
            size[0] = t[0];
            size[1] = t[1];
        }
    }
    // The signed cast catches sizes from 2^31 up: 0xFFFFFFFF, for example, reads as -1.
    if (static_cast<i32>(size[0]) < 0 || static_cast<i32>(size[1]) < 0) {
        LogPrintA(2, "rt 0x%x, width %u, height %u, bb width %u, bb height %u", device->renderTargetId, size[0],
                  size[1], device->backBufferDesc.Width, device->backBufferDesc.Height);
        EdErrorAssert("", A::FILE, 1362);
    }
    const float w = static_cast<float>(size[0]), h = static_cast<float>(size[1]);
    // Edges are rounded first, and the width and height are their differences. Two viewports that
    // share an edge fraction therefore meet without a gap or overlap, which rounding the widths
    // separately would not ensure.
    const u32 left = MathRoundUnsigned(w * device->viewport[0]);
    const u32 right = MathRoundUnsigned(w * device->viewport[2]);
    const u32 top = MathRoundUnsigned(h * (1.0f - device->viewport[3]));
    const u32 bottom = MathRoundUnsigned(h * (1.0f - device->viewport[1]));
    const D3DVIEWPORT9 vp = {left, top, right - left, bottom - top, 0.0f, 1.0f};
    device->device->SetViewport(&vp);
}

template <class A>
u32 CmdViewport(typename A::Dev* device, const void* record) {
    if (!device) return GR_RESULT_NO_DEVICE;
    // The fractions are stored before the checks on the Direct3D device, so a viewport that
    // arrives while the device is lost is there for a later ApplyViewport.
    for (u32 i = 0; i < 4; ++i) device->viewport[i] = GrCmdGetF32(record, GR_VIEWPORT_OFS_LEFT + 4 * i);
    if (GrCmdGetU32(record, GR_VIEWPORT_OFS_ENABLED)) {
        if (!device->device) {
            EdErrorAssert("", A::FILE, 2606);
            return GR_RESULT_NO_DEVICE;
        }
        if (!device->lost) ApplyViewport<A>(device);
    }
    return GR_RESULT_OK;
}

template <class A>
u32 CmdClear(typename A::Dev* device, const void* record) {
    constexpr u32 CLEAR_TARGET = 1, CLEAR_DEPTH = 2, CLEAR_STENCIL = 4;
    if (!device || !device->device) {
        EdErrorAssert("", A::FILE, 1671);
        return GR_RESULT_NO_DEVICE;
    }
    // Any non-zero result from BeginScene is answered as it is, and nothing is cleared.
    if (const u32 r = A::BeginScene(device)) return r;
    const u32 flags = GrCmdGetU32(record, GR_CLEAR_OFS_FLAGS);
    u32 clear = 0;
    // With the compatibility bit set, the back buffer's colour is cleared even if the record asks
    // for depth alone. A texture target loses its colour just when the record says so.
    if ((flags & CLEAR_TARGET) ||
        (device->renderTargetId == NO_ID && (device->adapter.compatFlags & A::COMPAT_BACK_BUFFER_COLOUR_CLEAR)))
        clear |= D3DCLEAR_TARGET;
    if (flags & CLEAR_DEPTH) {
        ASSERT(!device->targetWithoutDepth);
        clear |= D3DCLEAR_ZBUFFER;
    }
    if (flags & CLEAR_STENCIL) {
        ASSERT(!device->targetWithoutDepth);
        // Direct3D rejects a stencil clear on a depth buffer that has no stencil, and the colour
        // and depth clears would fail with it. The flag is therefore passed on for D24S8 alone.
        if (device->depthFormat == D3DFMT_D24S8) clear |= D3DCLEAR_STENCIL;
    }
    // Without rectangles, Clear covers the current viewport rather than the whole target, so an
    // earlier viewport limits it. Depth is set to the far value 1.0 and stencil to 0.
    device->device->Clear(0, nullptr, clear, GrCmdGetU32(record, GR_CLEAR_OFS_COLOR), 1.0f, 0);
    return GR_RESULT_OK;
}

// Opcode 18: the back buffer or a render-target texture becomes the target, with a depth surface
// that fits it. `A::Acquire` gives a texture's surface, `A::SetTarget` sets target and depth,
// `A::CreateTargetDepth` makes the larger depth surface and `A::COMPAT_TARGET_ALWAYS_DEPTH` gives
// every texture target one.
template <class A>
u32 CmdRenderTarget(typename A::Dev* device, const void* record) {
    if (!device || !device->device) {
        EdErrorAssert("", A::FILE, 2422);
        return GR_RESULT_NO_DEVICE;
    }
    if (device->lost) return GR_RESULT_DEVICE_LOST;
    auto* d = device->device;
    if (!device->backBuffer) {
        if (const HRESULT hr = A::GetBackBuffer(d, &device->backBuffer); FAILED(hr))
            A::ReportFrameFailed(hr, 2440);
    }
    // GetDepthStencilSurface answers whichever depth surface is bound at the moment, so it has to
    // be asked before a texture target replaces that one. The reference is kept for the way back
    // to the back buffer.
    if (!device->depthSurface && FAILED(d->GetDepthStencilSurface(&device->depthSurface)))
        device->depthSurface = nullptr;
    const u32 id = GrCmdGetU32(record, GR_TARGET_OFS_TEXTURE);
    // The id must be set before ApplyViewport runs, since that reads it to choose between the back
    // buffer's size and a texture's.
    device->renderTargetId = id;
    if (id == NO_ID) {
        device->targetWithoutDepth = 0;
        A::SetTarget(device, device->backBuffer, device->depthSurface);
        A::ApplyViewport(device);
        return GR_RESULT_OK;
    }
    u32 format = 0, size[2] = {};
    typename A::Surface* surface = nullptr;
    u32 r = A::Acquire(device, id, false, true, &format, size, &surface);
    if (!surface) return r;
    const bool wantsDepth = GrCmdGetU32(record, GR_TARGET_OFS_DEPTH) != 0;
    device->targetWithoutDepth = wantsDepth ? 0 : 1;
    typename A::Surface* depth = nullptr;
    // Direct3D needs a depth surface at least as large as the target and of the same multisample
    // type. The back buffer's own is therefore shared when the target fits it and multisampling is
    // off; otherwise the separate, larger surface serves.
    if (!wantsDepth && !(device->adapter.compatFlags & A::COMPAT_TARGET_ALWAYS_DEPTH)) {
        depth = nullptr;
    } else if (size[0] <= device->backBufferDesc.Width && size[1] <= device->backBufferDesc.Height &&
               device->multisampleType == 0) {
        depth = device->depthSurface;
    } else if (size[0] <= device->targetDepthWidth && size[1] <= device->targetDepthHeight) {
        depth = device->targetDepthSurface;
    } else {
        // Each side grows on its own, so the new surface also fits the earlier targets: after 2048
        // x 256, a 512 x 2048 target leads to 2048 x 2048.
        const u32 w = std::max(size[0], device->targetDepthWidth),
                  h = std::max(size[1], device->targetDepthHeight);
        device->targetDepthWidth = w;
        device->targetDepthHeight = h;
        // The old surface is let go before its successor is created, so that its video memory can
        // be used again.
        IDx9::Dx9ReleaseRef(&device->targetDepthSurface);
        A::Evict(device);
        const HRESULT hr = A::CreateTargetDepth(device, w, h, &device->targetDepthSurface);
        if (hr == D3DERR_OUTOFVIDEOMEMORY) {
            device->targetDepthSurface = nullptr;
            r = 8;
        } else if (FAILED(hr)) {
            A::ReportFrameFailed(hr, 2514);
        }
        depth = device->targetDepthSurface;
    }
    // This driver error is answered with a device reset and a failed batch instead of ending the
    // process here. The surface reference must be released on this path too.
    if (A::SetTarget(device, surface, depth) == D3DERR_DRIVERINTERNALERROR) {
        surface->Release();
        A::RequestReset(device);
        return GR_RESULT_BATCH_ERROR;
    }
    surface->Release();
    return r;
}

// Opcode 3: the back buffer into a texture of the same size. `A::CopyBack` copies; the older form
// answers its failures instead of ending the process.
template <class A>
u32 CmdCopyBackBuffer(typename A::Dev* device, const void* record) {
    if (!device || !device->device) {
        EdErrorAssert("", A::FILE, 1760);
        return GR_RESULT_NO_DEVICE;
    }
    if (device->lost) return GR_RESULT_DEVICE_LOST;
    // The scene ends before the copy, and clearing the flag keeps a later copy or read-back from
    // ending it a second time.
    if (device->inScene) device->device->EndScene();
    device->inScene = 0;
    if (device->renderTargetId != NO_ID) EdErrorAssert("", A::FILE, 1770);
    typename A::Surface* back = nullptr;
    if (const HRESULT hr = A::GetBackBuffer(device->device, &back); FAILED(hr))
        A::ReportFrameFailed(hr, 1780);
    D3DSURFACE_DESC bd{};
    back->GetDesc(&bd);
    u32 format = 0, size[2] = {};
    typename A::Surface* surface = nullptr;
    // The result is not looked at: a null surface is the sign of failure and leads to
    // GR_RESULT_FAILED below.
    A::Acquire(device, GrCmdGetU32(record, GR_COPY_OFS_TEXTURE), false, false, &format, size, &surface);
    u32 r = GR_RESULT_OK;
    // Sizes must match exactly, as nothing is scaled: a 1280 x 720 back buffer does not go into a
    // 1024 x 1024 texture.
    if (surface && size[0] == bd.Width && size[1] == bd.Height) {
        const HRESULT hr = A::CopyBack(device, back, surface);
        if (hr == D3DERR_DEVICELOST) {
            r = GR_RESULT_DEVICE_LOST;
            // The DX8 form marks the device lost itself, so the next command that tests the flag
            // returns early.
            if constexpr (A::DX8) device->lost = 1;
        } else if (FAILED(hr)) {
            D3DSURFACE_DESC td{};
            surface->GetDesc(&td);
            if constexpr (A::DX8) {
                if (hr == D3DERR_DRIVERINTERNALERROR) {
                    A::RequestReset(device);
                    r = GR_RESULT_BATCH_ERROR;
                } else {
                    LogPrintA(2, "Failed to copy %u to %u.\n", bd.Format, td.Format);
                    r = GR_RESULT_FAILED;
                }
            } else {
                LogPrintA(2, "Failed to copy %u to %u.\n", A::ModeFormat(device), td.Format);
                A::ReportFailed(hr, 1803);
            }
        }
    } else {
        r = GR_RESULT_FAILED;
    }
    if (surface) surface->Release();
    back->Release();
    return r;
}

// The core's pixel format of a back-buffer format (DX_TEX_NO_FORMAT for others).
inline u32 ReadBackSourceFormat(u32 d3dFormat) {
    // Formats with an unused X channel share the value of their alpha twins, so the copy routine
    // cannot tell from it whether those bits carry alpha.
    switch (d3dFormat) {
        case D3DFMT_R8G8B8: return 4;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: return 0;
        case D3DFMT_R5G6B5: return 5;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: return 3;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4: return 2;
        default: return IDx9::DX_TEX_NO_FORMAT;
    }
}

// Opcode 16: the render target's pixels to the core's copy routine. `A::ReadBackBuffer` copies the
// back buffer into the record's read-back surface; `A::AcquireTarget` gives a texture target's
// surface.
template <class A>
u32 CmdReadBack(typename A::Dev* device, const void* record) {
    if (!device || !device->device) {
        EdErrorAssert("", A::FILE, 2189);
        return GR_RESULT_NO_DEVICE;
    }
    if (device->lost) return GR_RESULT_DEVICE_LOST;
    if (device->inScene) device->device->EndScene();
    device->inScene = 0;
    // The overlay is drawn before the pixels are fetched, so it is part of a back buffer's
    // read-back.
    if (device->perfOverlay) A::DrawOverlay(device);
    u32 r = GR_RESULT_OK;
    u32 size[2] = {};
    u32 sourceFormat = IDx9::DX_TEX_NO_FORMAT;
    typename A::Surface* surface = nullptr;
    if (device->renderTargetId != NO_ID) {
        u32 format = 0;
        r = A::AcquireTarget(device, device->renderTargetId, &format, size, &surface);
        // A texture target reads back in its own pixel format (the table covers back buffers only).
        sourceFormat = format;
        // An empty target counts as success, and the copy routine is not called for it.
        if (r == GR_RESULT_OK && (size[0] == 0 || size[1] == 0)) {
            if (surface) surface->Release();
            return GR_RESULT_OK;
        }
    } else {
        size[0] = device->backBufferDesc.Width;
        size[1] = device->backBufferDesc.Height;
        if (size[0] == 0 || size[1] == 0) return GR_RESULT_OK;
        const u32 mode = A::ModeFormat(device);
        sourceFormat = ReadBackSourceFormat(mode);
        r = A::ReadBackBuffer(device, size[0], size[1], mode);
        surface = device->readBackSurface;
        // The device record keeps its own reference to the read-back surface. This extra one
        // balances the Release at the end, which both kinds of target share.
        if (surface) surface->AddRef();
    }
    const GrCaptureCallback copy = GrCmdGetCaptureCallback(record);
    void* dest = GrCmdGetPtr(record, GR_CAPTURE_OFS_DEST_PTR);
    const u32 wanted[2] = {GrCmdGetU32(record, GR_CAPTURE_OFS_WIDTH), GrCmdGetU32(record, GR_CAPTURE_OFS_HEIGHT)};
    const u32 destFormat = GrCmdGetU32(record, GR_CAPTURE_OFS_FORMAT);
    D3DLOCKED_RECT lr{};
    // A failed acquire still reaches the copy (without bits), so the core always hears back.
    if (surface && r == GR_RESULT_OK && SUCCEEDED(surface->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
        // The bits are valid just until UnlockRect, so the routine has to finish with them before
        // it returns. The pitch is passed because a row may be longer than its pixels.
        copy(dest, destFormat, wanted, lr.pBits, sourceFormat, size, static_cast<u32>(lr.Pitch));
        const HRESULT hr = surface->UnlockRect();
        if (FAILED(hr)) A::ReportFrameFailed(hr, 2397);
    } else {
        copy(dest, destFormat, wanted, nullptr, sourceFormat, size, 0);
    }
    if (surface) surface->Release();
    return r;
}

}  // namespace DxTwin
