// Shader constants of the Direct3D 8 device: the shadow the draw code fills, the values a shader's
// map asks for, and setters that keep values the device already holds off the bus.
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Engine/Dx/Dx8Shader.h"
#include "Engine/Gr/GrDdi.h"

namespace {

// Carries shader constants from the draw code to the device in two steps. The draw code first
// writes values into a CPU-side array; at upload, the map of the selected shader names the
// constant wanted in each register, and the value is taken from that array or, for material
// constants, from the part or the core. The setters then compare with a copy of what was last sent
// and call the device on a difference. A vertex shader must be selected before its upload, because
// the map comes from the last selected entry.
constexpr u32 FLOATS = 4;
constexpr u32 REGISTER_BYTES = FLOATS * sizeof(float);
constexpr u32 PART_ENTRY_BYTES = 20;  // {u32 key, four f32}
constexpr u32 BONE_SCALE_UBYTE4 = 3;      // three registers per bone index
// Index 10 arrives as 10/255 and becomes 30.12, which the address register rounds down to 30, the
// bone's first palette row. A scale of exactly 765 would leave no margin for a product slightly
// under 30.
constexpr u32 BONE_SCALE_COLOR = 768;     // an index byte read as a colour is index / 255

void Store(DxDevice* device, u32 reg, const float* values, u32 registers) {
    ASSERT(device && device->shad && reg + registers <= DX8_CONST_SHADOW_MAX);
    // Grows the array with zeros as far as the write reaches: three registers at 96 need 4 * 99 =
    // 396 floats, 12 more than the initial 384.
    Array<float>& c = device->shad->constants;
    while (c.Count() < FLOATS * (reg + registers)) c.Push(0.0f);
    std::memcpy(&c[FLOATS * reg], values, size_t{registers} * REGISTER_BYTES);
}

void Fill(DxDevice* device, u32 reg, float x, float y, float z, float w) {
    const float v[FLOATS] = {x, y, z, w};
    Store(device, reg, v, 1);
}

}  // namespace

void DxConstSet1(DxDevice* device, u32 reg, const float* values) {
    Store(device, reg, values, 1);
}
void DxConstSet3(DxDevice* device, u32 reg, const float* values) {
    Store(device, reg, values, 3);
}
void DxConstSet4(DxDevice* device, u32 reg, const float* values) {
    Store(device, reg, values, 4);
}

// Clearing comes first, as it would wipe the fixed values. With the sent copies zeroed, an
// all-zero value counts as already on the device, so this must run while the device's own
// registers are still zero.
void DxShadWriteFixedConstants(DxDevice* device) {
    DxShaderState* st = device->shad;
    ASSERT(st);
    std::memset(st->constants.Data(), 0, size_t{st->constants.Count()} * sizeof(float));
    std::memset(st->vsSent, 0, sizeof st->vsSent);
    std::memset(st->psSent, 0, sizeof st->psSent);
    Fill(device, DX8_C_ZHOT, 0.0f, 0.5f, 1.0f, 2.0f);
    Fill(device, DX8_C_HALF, 0.5f, 0.5f, 0.5f, 0.5f);
    Fill(device, DX8_C_ONE, 1.0f, 1.0f, 1.0f, 1.0f);
    const float scale = float((st->capFlags & DX8_CAP_BONE_UBYTE4) ? BONE_SCALE_UBYTE4 : BONE_SCALE_COLOR);
    Fill(device, DX8_C_BONE_SCALE, scale, scale, scale, scale);
    Fill(device, DX8_C_CONST_COLOR, 1.0f, 1.0f, 1.0f, 1.0f);
}

// Looks a material constant up in the part first, so a part's value overrides the core's
// device-wide one. A constant found in neither place reads as four zeros, so `out` is written on
// every path.
void DxShadConstValue(DxDevice* device, const DxShadPartConsts* part, u32 index, float out[4]) {
    if (index < DX8_CONST_USER) {
        std::memcpy(out, &device->shad->constants[FLOATS * index], REGISTER_BYTES);
        return;
    }
    const u32 key = index - DX8_CONST_USER;
    if (part && part->entries) {
        // Binary search over [lo, hi); it relies on the entries being sorted by key as unsigned
        // numbers.
        u32 lo = 0, hi = part->count;
        while (lo < hi) {
            const u32 mid = lo + (hi - lo) / 2;
            const u8* e = part->entries + size_t{mid} * PART_ENTRY_BYTES;
            const u32 k = LeRead32(e);
            if (k == key) {
                for (u32 i = 0; i < FLOATS; ++i) out[i] = LeReadF32(e + 4 + 4 * i);
                return;
            }
            if (k < key) lo = mid + 1;
            else hi = mid;
        }
    }
    const GrDdiCallbacks* core = DxDdiGetCallbacks();
    const float* vectors = nullptr;
    const u32 count = core && core->deviceGetConstants ? core->deviceGetConstants(device->deviceIndex, &vectors) : 0;
    if (key < count && vectors) {
        std::memcpy(out, vectors + size_t{FLOATS} * key, REGISTER_BYTES);
        return;
    }
    std::memset(out, 0, REGISTER_BYTES);
}

void DxShadUploadVsConstants(DxDevice* device, const DxShadPartConsts* part) {
    const DxVsEntry* e = device->shad->lastEntry;
    if (!e || !e->handle) return;
    float run[DX8_UPLOAD_RUN_MAX * FLOATS];
    u32 start = 0, length = 0;
    const u32 pairs = e->map.Count() / 2;
    // Runs one step past the last pair to flush the final run. Registers 0, 1, 2, 3, 7 go out as
    // 0-3 and then 7, and 20 registers in a row as 15 and 5. This needs the map sorted by
    // register, as Asm::Map leaves it.
    for (u32 i = 0; i <= pairs; ++i) {
        const u32 reg = i < pairs ? e->map[2 * i + 1] : 0;
        if (length && (i == pairs || reg != start + length || length == DX8_UPLOAD_RUN_MAX)) {
            DxSetVsConstants(device, start, run, length);
            length = 0;
        }
        if (i == pairs) break;
        if (!length) start = reg;
        DxShadConstValue(device, part, e->map[2 * i], run + FLOATS * length);
        ++length;
    }
}

void DxShadUploadPsConstants(DxDevice* device, const Array<u32>* psMap, u32 drawFlags, const DxShadPartConsts* part) {
    if (!(drawFlags & DX8_DRAW_PIXEL_CONSTANTS) || !psMap) return;
    for (u32 i = 0; i + 1 < psMap->Count(); i += 2) {
        float v[FLOATS];
        DxShadConstValue(device, part, (*psMap)[i], v);
        DxSetPsConstant(device, (*psMap)[i + 1], v);
    }
}

void DxSetVsConstants(DxDevice* device, u32 start, const float* values, u32 count) {
    DxShaderState* st = device->shad;
    if (u64{start} + count > DX8_VS_REGISTERS) EdErrorAssert("", "DxDev", 2553);
    // The rows of vsSent are contiguous, so one comparison covers the whole run, and one changed
    // float resends all of it. The comparison is bitwise: 0.0 and -0.0 count as different.
    if (std::memcmp(st->vsSent[start], values, size_t{count} * REGISTER_BYTES) == 0) return;
    // The bone palette is the draw code's to send, not the shadow's.
    if (start >= DX8_CONST_FIXED) EdErrorAssert("", "DxDev", 2560);
    std::memcpy(st->vsSent[start], values, size_t{count} * REGISTER_BYTES);
    const HRESULT hr = device->device->SetVertexShaderConstant(start, values, count);
    if (FAILED(hr)) DxReportFailed(hr, "DxDev", 2562);
}

void DxSetPsConstant(DxDevice* device, u32 reg, const float* values) {
    DxShaderState* st = device->shad;
    if (reg >= DX8_PS_REGISTERS) EdErrorAssert("", "DxDev", 2532);
    if (std::memcmp(st->psSent[reg], values, REGISTER_BYTES) == 0) return;
    std::memcpy(st->psSent[reg], values, REGISTER_BYTES);
    const HRESULT hr = device->device->SetPixelShaderConstant(reg, values, 1);
    if (FAILED(hr)) DxReportFailed(hr, "DxDev", 2539);
}
