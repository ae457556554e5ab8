// Least form of colour adjustment that the renderer's textures need; the image-library step
// completes it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"

namespace {

// Builds 4 x 5 colour matrices and runs one over the pixels of 32-bit images, level by level. A
// matrix needs a starting value, normally from ImgColorMatrixIdentity, because the
// brightness/contrast and HSV calls multiply onto what it already holds. ImgAdjust then applies
// the finished matrix in place. Rows and columns 0 to 3 follow the order of a pixel's bytes in
// memory, and column 4 is a constant added on the 0 to 1 scale.
ImgSize LevelSize(ImgSize size, u32 level) {
    return {std::max(size.width >> level, 1u), std::max(size.height >> level, 1u)};
}

}  // namespace

void ImgColorMatrixIdentity(ImgColorMatrix* matrix) {
    *matrix = {};
    for (u32 i = 0; i < 4; ++i) matrix->m[i][i] = 1.0f;
}

namespace {

// The new step acts after what the matrix already holds, so adjustments take effect in call order.
// Column 4 behaves as if a fifth row 0 0 0 0 1 existed: the old offset passes through the new step
// before its own is added.
void Multiply(ImgColorMatrix* matrix, const ImgColorMatrix& by) {
    ImgColorMatrix out{};
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 5; ++c) {
            float v = c == 4 ? by.m[r][4] : 0.0f;
            for (u32 k = 0; k < 4; ++k) v += by.m[r][k] * matrix->m[k][c];
            out.m[r][c] = v;
        }
    *matrix = out;
}

}  // namespace

void ImgColorMatrixBrightnessContrast(ImgColorMatrix* matrix, float brightness, float contrast) {
    ImgColorMatrix by;
    ImgColorMatrixIdentity(&by);
    // Contrast pivots on 0.5: with contrast 2 and brightness 0, 0.5 stays and 0.25 becomes 0.
    for (u32 i = 0; i < 3; ++i) {
        by.m[i][i] = contrast;
        by.m[i][4] = brightness + 0.5f * (1.0f - contrast);
    }
    Multiply(matrix, by);
}

void ImgColorMatrixHsv(ImgColorMatrix* matrix, float hue, float saturation, float value) {
    // Rotation about the grey axis, then saturation towards grey and a value scale.
    const float c = std::cos(hue), s = std::sin(hue), k = 1.0f / 3.0f, q = std::sqrt(k);
    ImgColorMatrix by;
    ImgColorMatrixIdentity(&by);
    for (u32 r = 0; r < 3; ++r)
        for (u32 col = 0; col < 3; ++col) {
            by.m[r][col] = 0;
            for (u32 m = 0; m < 3; ++m) {
                const float rotM =
                    m == col ? c + (1 - c) * k : (1 - c) * k + q * s * ((col + 3 - m) % 3 == 1 ? -1.f : 1.f);
                // Saturation 0 turns each row into the plain mean of the three channels; 1 leaves
                // just the rotation.
                const float satR = (r == m ? saturation : 0.0f) + (1 - saturation) * k;
                by.m[r][col] += satR * rotM * value;
            }
        }
    Multiply(matrix, by);
}

void ImgAdjust(void* const* levels, u32 format, ImgSize size, u32 levelCount, const ImgColorMatrix* matrix) {
    if (format != IMG_FMT_ARGB_8888 && format != IMG_FMT_XRGB_8888) {
        LogPrint(2, u"ImgAdjust: %s not adjusted\n", ImgFmtGetName(format));
        return;
    }
    for (u32 i = 0; i < levelCount; ++i) {
        const ImgSize s = LevelSize(size, i);
        auto* p = static_cast<u8*>(levels[i]);
        for (u64 k = 0; k < u64{s.width} * s.height; ++k, p += 4) {
            // Read the whole pixel first: each output channel needs all four inputs, and the pixel
            // is overwritten in place.
            float in[4];
            for (u32 ch = 0; ch < 4; ++ch) in[ch] = p[ch] / 255.0f;
            for (u32 ch = 0; ch < 4; ++ch) {
                float v = matrix->m[ch][4];
                for (u32 j = 0; j < 4; ++j) v += matrix->m[ch][j] * in[j];
                p[ch] = u8(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
            }
        }
    }
}
