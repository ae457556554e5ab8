// Shader constants through their shadows, and the matrix operations of the draw batches.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/Dx/Dx9Draw.h"

namespace IDx9 {

namespace {

constexpr u32 FLOATS = 4;
// A register is four floats, 16 bytes, so the copies and compares below work in whole registers.
constexpr u32 REGISTER_BYTES = FLOATS * sizeof(float);
constexpr u32 COUNT_SHIFT = 16;

void Check(HRESULT hr, i32 line) {
    if (FAILED(hr)) Dx9ReportFailed(hr, __FILE_NAME__, line);
}

}  // namespace

// Skips the device call when the shadow already holds the same value. This works only while the
// shadow matches the device's registers: a register below DX9_CONSTANT_SHADOW that is set by
// another path must update the shadow too, or a later call here may be dropped. Higher registers
// have no shadow and are sent each time.
void DxSetVertexConstant(Dx9Device* device, u32 reg, const float value[4]) {
    if (reg < DX9_CONSTANT_SHADOW) {
        // Bits, so that a change of sign on zero still reaches the shader.
        if (std::memcmp(device->constantShadow[reg], value, REGISTER_BYTES) == 0) return;
        std::memcpy(device->constantShadow[reg], value, REGISTER_BYTES);
    }
    Check(device->device->SetVertexShaderConstantF(reg, value, 1), __LINE__);
}

// The low 16 bits give the first register and the high 16 bits the count, so 0x00040010 sets 4
// registers from register 16.
void DxSetVertexConstants(Dx9Device* device, u32 regAndCount, const float* data) {
    const u32 first = regAndCount & 0xFFFF, count = regAndCount >> COUNT_SHIFT;
    if (first < DX9_CONSTANT_SHADOW) {
        // Only the part of the block inside the shadow is compared and copied. The subtraction
        // cannot wrap, because first was just tested against the size.
        const u32 shadowed = std::min(count, DX9_CONSTANT_SHADOW - first);
        // A block that runs past the shadow is never skipped, since its tail cannot be compared. A
        // count of 0 inside the shadow compares equal and returns without a device call.
        const bool same = count == shadowed &&
                          std::memcmp(device->constantShadow[first], data, size_t{shadowed} * REGISTER_BYTES) == 0;
        if (same) return;
        std::memcpy(device->constantShadow[first], data, size_t{shadowed} * REGISTER_BYTES);
    }
    Check(device->device->SetVertexShaderConstantF(first, data, count), __LINE__);
}

void DxSetPixelConstant(Dx9Device* device, u32 reg, const float value[4]) {
    if (reg < DX9_PIXEL_CONSTANT_SHADOW) {
        float* shadow = device->pixelConstantShadow[reg];
        // Compares as floats, unlike the vertex constants: 0.0 and -0.0 count as equal, and a NaN
        // equals nothing, so it is sent each time.
        if (shadow[0] == value[0] && shadow[1] == value[1] && shadow[2] == value[2] && shadow[3] == value[3])
            return;
        std::memcpy(shadow, value, REGISTER_BYTES);
    }
    Check(device->device->SetPixelShaderConstantF(reg, value, 1), __LINE__);
}

// Element (i, j) sits at 4 * i + j. With row vectors the product applies a first, then b. The
// result is built in r, so out may be the same array as a or b.
void DxMatMultiply(float out[16], const float a[16], const float b[16]) {
    float r[16];
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j)
            r[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] + a[4 * i + 3] * b[12 + j];
    std::memcpy(out, r, sizeof r);
}

void DxMatTranspose(float out[16], const float m[16]) {
    float r[16];
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j) r[4 * j + i] = m[4 * i + j];
    std::memcpy(out, r, sizeof r);
}

void DxMatInvert(float out[16], const float m[16]) {
    // Cofactors from the 2x2 minors of the top and bottom row pairs.
    const float s0 = m[0] * m[5] - m[4] * m[1], s1 = m[0] * m[6] - m[4] * m[2], s2 = m[0] * m[7] - m[4] * m[3];
    const float s3 = m[1] * m[6] - m[5] * m[2], s4 = m[1] * m[7] - m[5] * m[3], s5 = m[2] * m[7] - m[6] * m[3];
    const float c5 = m[10] * m[15] - m[14] * m[11], c4 = m[9] * m[15] - m[13] * m[11];
    const float c3 = m[9] * m[14] - m[13] * m[10], c2 = m[8] * m[15] - m[12] * m[11];
    const float c1 = m[8] * m[14] - m[12] * m[10], c0 = m[8] * m[13] - m[12] * m[9];
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // Written as a negated test so that a NaN determinant also ends here. The caller gets an
    // all-zero matrix and no error code.
    if (!(std::fabs(det) > DX_MAT_SINGULAR)) {
        std::memset(out, 0, 16 * sizeof(float));
        return;
    }
    // Each element is a cofactor over the determinant. For a scale by 2, s0 is 4, c5 is 2 and det
    // is 8, so r[0] is 2 * 2 / 8 = 0.5.
    const float k = 1.0f / det;
    float r[16];
    r[0] = (m[5] * c5 - m[6] * c4 + m[7] * c3) * k;
    r[1] = (-m[1] * c5 + m[2] * c4 - m[3] * c3) * k;
    r[2] = (m[13] * s5 - m[14] * s4 + m[15] * s3) * k;
    r[3] = (-m[9] * s5 + m[10] * s4 - m[11] * s3) * k;
    r[4] = (-m[4] * c5 + m[6] * c2 - m[7] * c1) * k;
    r[5] = (m[0] * c5 - m[2] * c2 + m[3] * c1) * k;
    r[6] = (-m[12] * s5 + m[14] * s2 - m[15] * s1) * k;
    r[7] = (m[8] * s5 - m[10] * s2 + m[11] * s1) * k;
    r[8] = (m[4] * c4 - m[5] * c2 + m[7] * c0) * k;
    r[9] = (-m[0] * c4 + m[1] * c2 - m[3] * c0) * k;
    r[10] = (m[12] * s4 - m[13] * s2 + m[15] * s0) * k;
    r[11] = (-m[8] * s4 + m[9] * s2 - m[11] * s0) * k;
    r[12] = (-m[4] * c3 + m[5] * c1 - m[6] * c0) * k;
    r[13] = (m[0] * c3 - m[1] * c1 + m[2] * c0) * k;
    r[14] = (-m[12] * s3 + m[13] * s1 - m[14] * s0) * k;
    r[15] = (m[8] * s3 - m[9] * s1 + m[10] * s0) * k;
    std::memcpy(out, r, sizeof r);
}

// Replaces the near plane of a projection with the given plane, which is in the space that view
// transforms from.
void DxMatObliqueProjection(float out[16], const float view[16], const float projection[16], const float plane[4]) {
    float viewProj[16], inverse[16];
    DxMatMultiply(viewProj, view, projection);
    DxMatInvert(inverse, viewProj);
    // A row-vector plane goes to clip space by the transposed inverse: plane x inverse^T.
    float r[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Fills the third column of an identity matrix with the clip-space plane, so the new z is the
    // point's dot product with it. Points on the plane get z = 0, the Direct3D near limit, while
    // x, y and w stay as they were.
    for (u32 i = 0; i < 4; ++i)
        r[4 * i + 2] = plane[0] * inverse[4 * i] + plane[1] * inverse[4 * i + 1] + plane[2] * inverse[4 * i + 2] +
                       plane[3] * inverse[4 * i + 3];
    DxMatMultiply(out, projection, r);
}

}  // namespace IDx9
