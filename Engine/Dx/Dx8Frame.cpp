// Frame operations of the Direct3D 8 back-end: haze as fixed-function fog and as the replacement
// shaders' constants, the back buffer's read-back, and the clear, clip planes, viewport, render
// target and back-buffer copy shared with the Direct3D 9 back-end.
#include <cmath>
#include <cstring>

#include "Base/rtl/Log.h"
#include "Engine/Dx/Dx8Pass.h"
#include "Engine/Dx/Dx8Shader.h"
#include "Engine/Dx/Dx8Twin.h"
#include "Engine/Dx/DxTwinFrame.h"

namespace {

using Api = DxTwinApi8;

constexpr u32 COMPAT_NO_HEIGHT_HAZE = 0x8;
constexpr u32 RS_FOGSTART = 36;
constexpr u32 RS_FOGEND = 37;
constexpr u32 RS_FOGVERTEXMODE = 140;
constexpr u32 FOG_NONE = 0;
constexpr u32 FOG_LINEAR = 3;
// 1/255 as the exact f32 the haze colour is scaled by.
constexpr float INV_255 = 0.003921568859368563f;

// SetRenderState takes a DWORD, so the fog distances travel as their raw bit pattern: 1.0f goes
// out as 0x3F800000, where a plain cast would send 1.
u32 FloatBits(float v) {
    u32 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

void SetState(DxDevice* device, u32 state, u32 value, i32 line) {
    const HRESULT hr = device->device->SetRenderState(state, value);
    if (FAILED(hr)) DxReportFailed(hr, "DxDev", line);
}

// Bits only accumulate here. They stay set across several commands until DxHazeApply has used them
// and clears the whole mask.
void Mark(DxDevice* device, u32 bit, bool changed) {
    if (changed) device->hazeChanged |= bit;
}

}  // namespace

// Needs a live device->device, which both haze commands check before calling. The fog render
// states are written only where a change bit is set, while the shader side is refreshed on each
// call.
void DxHazeApply(DxDevice* device) {
    if (!device->device) EdErrorAssert("", "DxDev", 1920);
    const u32 changed = device->hazeChanged;
    if (changed & DX8_HAZE_CHANGED_ON) SetState(device, RS_FOGVERTEXMODE, device->hazeOn ? FOG_LINEAR : FOG_NONE, 1933);
    if (changed & DX8_HAZE_CHANGED_END) SetState(device, RS_FOGEND, FloatBits(device->hazeEnd), 1937);
    if (changed & DX8_HAZE_CHANGED_START) SetState(device, RS_FOGSTART, FloatBits(device->hazeStart), 1941);
    // Nothing in this block looks at the change bits. Height haze depends on that, because
    // DxCmdHazeHeight stores its values without marking a bit.
    if (DxShaderState* st = device->shad) {
        if (st->passes) st->passes->hazeColor = device->hazeColorWord;
        st->hazeOn = device->hazeOn != 0;
        st->heightRange = device->heightHazeOn != 0;
        if (device->hazeOn) {
            const float s = device->hazeStart, e = device->hazeEnd;
            // The last two values are the terms of a linear falloff. Start 100 and end 300 give
            // {100, 300, 0.005, 1.5}, and 1.5 - distance * 0.005 is 1 at the start and 0 at the
            // end.
            const float params[4] = {s, e, 1.0f / (e - s), e / (e - s)};
            DxConstSet1(device, DX8_C_FOG_PARAMS, params);
            // The top byte of the word is dropped and the fourth component fixed at 1, so
            // 0x00FF8000 becomes about {1, 0.502, 0, 1}.
            const u32 c = device->hazeColorWord;
            const float colour[4] = {static_cast<float>(c >> 16 & 0xFF) * INV_255,
                                     static_cast<float>(c >> 8 & 0xFF) * INV_255,
                                     static_cast<float>(c & 0xFF) * INV_255, 1.0f};
            DxConstSet1(device, DX8_C_FOG_COLOR, colour);
            if (device->heightHazeOn) {
                const float b = device->heightHazeBottom, t = device->heightHazeTop;
                // DxCmdHazeHeight switches height haze on only when b < t, which keeps these
                // divisors above zero. Bottom 10 and top 30 give {10, 0.025, 0.05, 1.5}.
                const float height[4] = {b, 1.0f / (2.0f * (t - b)), 1.0f / (t - b), t / (t - b)};
                DxConstSet1(device, DX8_C_HEIGHT_HAZE, height);
            }
        }
    }
    device->hazeChanged = 0;
}

// Whether haze is on follows from the end distance, not from the record's enabled field: an end of
// 0, an end before the start or a NaN end turns it off.
u32 DxCmdHaze(DxDevice* device, const void* record) {
    if (!device) return GR_RESULT_NO_DEVICE;
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_HAZE);
    const u32 colour = GrCmdGetU32(record, GR_HAZE_OFS_COLOR);
    const float s = GrCmdGetF32(record, GR_HAZE_OFS_START), e = GrCmdGetF32(record, GR_HAZE_OFS_END);
    // Kept while lost too: the reset applies every haze state from these fields.
    const u32 on = e != 0.0f && !(e < s) && !std::isnan(e) ? 1 : 0;
    // The comparison has to come before the assignment below, or no change would ever be seen.
    Mark(device, DX8_HAZE_CHANGED_ON, on != device->hazeOn);
    device->hazeOn = on;
    // Turning haze off leaves the old colour and distances in place, so turning it on again with
    // the same values marks only the on bit.
    if (on) {
        Mark(device, DX8_HAZE_CHANGED_COLOR, colour != device->hazeColorWord);
        // Comparing bits rather than floats means a repeated NaN does not count as a change, while
        // 0.0 against -0.0 does.
        Mark(device, DX8_HAZE_CHANGED_START, FloatBits(s) != FloatBits(device->hazeStart));
        Mark(device, DX8_HAZE_CHANGED_END, FloatBits(e) != FloatBits(device->hazeEnd));
        device->hazeColorWord = colour;
        device->hazeStart = s;
        device->hazeEnd = e;
    }
    if (device->lost) return GR_RESULT_DEVICE_LOST;
    // This field only decides whether the stored values reach the device now. Without it they
    // wait, with their bits, for a later DxHazeApply.
    if (GrCmdGetU32(record, GR_HAZE_OFS_ENABLED)) {
        if (!device->device) {
            EdErrorAssert("", "DxDev", 1985);
            return GR_RESULT_NO_DEVICE;
        }
        DxHazeApply(device);
    }
    return GR_RESULT_OK;
}

u32 DxCmdHazeHeight(DxDevice* device, const void* record) {
    if (!device) return GR_RESULT_NO_DEVICE;
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_HAZE_HEIGHT);
    // Leaves before anything is stored, so on these adapters the command succeeds and the height
    // fields keep their earlier values.
    if (device->adapter.compatFlags & COMPAT_NO_HEIGHT_HAZE) return GR_RESULT_OK;
    const float b = GrCmdGetF32(record, GR_HAZE_HEIGHT_OFS_LOWER), t = GrCmdGetF32(record, GR_HAZE_HEIGHT_OFS_UPPER);
    device->heightHazeBottom = b;
    device->heightHazeTop = t;
    // Equal heights or a NaN make b < t false and so turn height haze off.
    device->heightHazeOn = (device->adapter.capFlags & DxTwin::CAP_VS11) && b < t ? 1 : 0;
    if (GrCmdGetU32(record, GR_HAZE_HEIGHT_OFS_ENABLED)) {
        if (!device->device) {
            EdErrorAssert("", "DxDev", 2007);
            return GR_RESULT_NO_DEVICE;
        }
        // A lost device still returns OK here, unlike in DxCmdHaze; the values are already stored.
        if (!device->lost) DxHazeApply(device);
    }
    return GR_RESULT_OK;
}

// These wrappers bind the shared templates to the Direct3D 8 calls through Api at compile time. A
// change inside a template also reaches the Direct3D 9 back-end.
void DxApplyClipPlanes(DxDevice* device) { DxTwin::ApplyClipPlanes<Api>(device, nullptr); }
void DxApplyViewport(DxDevice* device) { DxTwin::ApplyViewport<Api>(device); }
void DxFrameRelease(DxDevice* device) { DxTwin::FrameRelease<Api>(device); }
u32 DxCmdClipPlanes(DxDevice* device, const void* record) { return DxTwin::CmdClipPlanes<Api>(device, record); }
u32 DxCmdViewport(DxDevice* device, const void* record) { return DxTwin::CmdViewport<Api>(device, record); }
u32 DxCmdClear(DxDevice* device, const void* record) { return DxTwin::CmdClear<Api>(device, record); }
u32 DxCmdRenderTarget(DxDevice* device, const void* record) { return DxTwin::CmdRenderTarget<Api>(device, record); }
u32 DxCmdCopyBackBuffer(DxDevice* device, const void* record) { return DxTwin::CmdCopyBackBuffer<Api>(device, record); }

// Leaves the pixels in device->readBackSurface, which is kept between calls and rebuilt only when
// the size or format differs.
u32 DxReadBackBuffer(DxDevice* device, u32 w, u32 h, u32 format) {
    IDirect3DDevice8* d = device->device;
    D3DSURFACE_DESC desc{};
    // Without a surface desc stays zeroed, and the null test below forces the creation.
    if (device->readBackSurface) device->readBackSurface->GetDesc(&desc);
    if (!device->readBackSurface || desc.Width != w || desc.Height != h || desc.Format != format) {
        // The old surface must go first, since CreateImageSurface overwrites the pointer and its
        // reference would be lost.
        IDx9::Dx9ReleaseRef(&device->readBackSurface);
        const HRESULT hr = d->CreateImageSurface(w, h, format, &device->readBackSurface);
        if (hr == D3DERR_INVALIDCALL) LogPrintA(2, "(%u, %u, %u)\n", w, h, format);
        if (FAILED(hr)) DxReportFailed(hr, "DxDev", 2284);
    }
    // GetBackBuffer adds a reference that this function has to give back.
    IDirect3DSurface8* back = nullptr;
    const HRESULT got = d->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
    if (FAILED(got)) DxReportFailed(got, "DxDev", 2290);
    // This form has no multisample resolve: the copy reads the back buffer as it is.
    const HRESULT hr = d->CopyRects(back, nullptr, 0, device->readBackSurface, nullptr);
    // Released before the copy's result is examined, so each return below leaves no reference
    // behind; one still held would make a later device Reset fail.
    back->Release();
    if (hr == D3DERR_DEVICELOST) return GR_RESULT_DEVICE_LOST;
    if (hr == D3DERR_NOTAVAILABLE) return GR_RESULT_FAILED;
    return FAILED(hr) ? u32{GR_RESULT_UNKNOWN} : u32{GR_RESULT_OK};
}

u32 DxCmdReadBack(DxDevice* device, const void* record) { return DxTwin::CmdReadBack<Api>(device, record); }
