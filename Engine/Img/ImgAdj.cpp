// Colour adjustment: affine colour matrices built in floating point and applied in 16.16 fixed
// point by one kernel per pixel format. Block formats other than DXTL move only their two colour
// endpoints per block and remap the indices, so they are never decoded.
#include <cmath>

#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgBltPixel.h"

namespace {

constexpr u32 ROWS = 3, COLUMNS = 4;
// A coefficient is clamped into this range before it is scaled, so that the scaled value fits an
// i32; matrices come from user and data-file numbers.
constexpr float COEFFICIENT_MIN = -32768.0f, COEFFICIENT_MAX = 32767.0f;
constexpr float FIXED_ONE = 65536.0f;
// A channel's accumulator is clamped to this before its top 8 of 24 bits are taken.
constexpr i64 ACC_MAX = 0xFFFFFF;
// Sixteen 2-bit indices with only their low bit: XOR exchanges indices 0 and 1, 2 and 3.
constexpr u32 INDEX_LOW_BITS = 0x55555555;

struct Fixed {
    i32 m[ROWS * COLUMNS];
};

// New blue, green and red of one colour (alpha byte kept).
inline u32 Transform(const Fixed& f, u32 argb) {
    const i64 b = argb & 0xFF, g = argb >> 8 & 0xFF, r = argb >> 16 & 0xFF;
    u32 out = argb & 0xFF000000;
    for (u32 row = 0; row < ROWS; ++row) {
        const i32* c = f.m + row * COLUMNS;
        const i64 acc = i64{c[3]} + c[0] * b + c[1] * g + c[2] * r;
        out |= u32(std::clamp<i64>(acc, 0, ACC_MAX) >> 16) << (8 * row);
    }
    return out;
}

// ---- Pixel kernels: each pixel widened as the blitters widen it, transformed, narrowed back -------
// Widening and narrowing of 4- and 1-bit alpha round-trip exactly, so alpha fields stay as they are;
// luminance formats store the luminance of the result.

template <u32 BYTES, u32 (*LOAD)(const u8*, const u32*), void (*STORE)(u8*, u32, const u8*)>
void PixelKernel(u8* p, u64 pixels, const Fixed& f) {
    for (u64 k = 0; k < pixels; ++k, p += BYTES) STORE(p, Transform(f, LOAD(p, nullptr)), nullptr);
}

// ---- Block kernels -----------------------------------------------------------------------------------

// The two 5:6:5 endpoints of a colour half through the matrix.
void TransformEndpoints(const Fixed& f, const u8* colorHalf, u32* e0, u32* e1) {
    *e0 = ImgBltRgb565(Transform(f, ImgBltLoadRgb565(colorHalf, nullptr)));
    *e1 = ImgBltRgb565(Transform(f, ImgBltLoadRgb565(colorHalf + 2, nullptr)));
}

// Four colours: colour 0 stays the larger, so the block keeps its mode.
void FourColorHalf(const Fixed& f, u8* half) {
    u32 e0, e1, indices = LeRead32(half + 4);
    TransformEndpoints(f, half, &e0, &e1);
    if (e0 == e1)
        indices = 0;  // index 3 would read as transparent in a DXT1 block
    else if (e0 < e1)
        indices ^= INDEX_LOW_BITS;
    LeWrite16(half, u16(std::max(e0, e1)));
    LeWrite16(half + 2, u16(std::min(e0, e1)));
    LeWrite32(half + 4, indices);
}

// Three colours: colour 0 stays the smaller; only indices 0 and 1 trade places, so the midpoint
// and the transparent texels stay where they are.
void ThreeColorHalf(const Fixed& f, u8* half) {
    u32 e0, e1, indices = LeRead32(half + 4);
    TransformEndpoints(f, half, &e0, &e1);
    if (e0 >= e1) indices ^= ~(indices >> 1) & INDEX_LOW_BITS;
    LeWrite16(half, u16(std::min(e0, e1)));
    LeWrite16(half + 2, u16(std::max(e0, e1)));
    LeWrite32(half + 4, indices);
}

void Dxt1Kernel(u8* p, u64 blocks, const Fixed& f) {
    for (u64 k = 0; k < blocks; ++k, p += 8) {
        if (LeRead16(p) > LeRead16(p + 2))
            FourColorHalf(f, p);
        else
            ThreeColorHalf(f, p);
    }
}

void ColorHalfKernel(u8* p, u64 blocks, const Fixed& f) {
    for (u64 k = 0; k < blocks; ++k, p += 16) FourColorHalf(f, p + 8);
}

void DxtlKernel(u8* p, u64 blocks, const Fixed& f) {
    for (u64 k = 0; k < blocks; ++k, p += 16) {
        u32 pixels[16], words[IMG_DXT_MAX_WORDS], count = 0;
        ImgDxtDecodeBlock(pixels, p, IMG_DXT_TYPE_INTERP, IMG_DXT_MODE_NORMALISED);
        for (u32& px : pixels) px = Transform(f, px);
        ImgDxtEncodeBlock(words, &count, pixels, IMG_DXT_TYPE_INTERP, IMG_DXT_MODE_NORMALISED);
        ASSERT(count == IMG_DXT_MAX_WORDS);
        for (u32 w = 0; w < count; ++w) LeWrite32(p + 4 * w, words[w]);
    }
}

using AdjKernel = void (*)(u8* p, u64 count, const Fixed& f);

// Indexed by format; null where a format has none.
constexpr AdjKernel KERNELS[IMG_FMT_COUNT] = {
    PixelKernel<4, ImgBltLoadArgb8888, ImgBltStoreArgb8888>,  // ARGB 8888: the top byte kept
    PixelKernel<4, ImgBltLoadArgb8888, ImgBltStoreArgb8888>,  // XRGB 8888
    PixelKernel<2, ImgBltLoadArgb4444, ImgBltStoreArgb4444>,  // ARGB 4444
    PixelKernel<2, ImgBltLoadArgb1555, ImgBltStoreArgb1555>,  // ARGB 1555
    PixelKernel<3, ImgBltLoadRgb888, ImgBltStoreRgb888>,      // RGB 888
    PixelKernel<2, ImgBltLoadRgb565, ImgBltStoreRgb565>,      // RGB 565
    PixelKernel<2, ImgBltLoadRgb555, ImgBltStoreRgb555>,      // RGB 555: bit 15 written 0
    nullptr,                                                  // R 32F
    PixelKernel<2, ImgBltLoadAl88, ImgBltStoreAl88>,          // AL 88
    PixelKernel<1, ImgBltLoadAl44, ImgBltStoreAl44>,          // AL 44
    PixelKernel<1, ImgBltLoadL8, ImgBltStoreL8>,              // AL 8
    PixelKernel<1, ImgBltLoadL8, ImgBltStoreL8>,              // L 8
    nullptr,                                                  // A 8
    nullptr,                                                  // P 8
    nullptr,                                                  // VU 88
    Dxt1Kernel,                                               // DXT1
    ColorHalfKernel,                                          // DXT2
    ColorHalfKernel,                                          // DXT3
    ColorHalfKernel,                                          // DXT4
    ColorHalfKernel,                                          // DXT5
    nullptr,                                                  // DXTA
    DxtlKernel,                                               // DXTL
    nullptr,                                                  // DXTN
};

Fixed ToFixed(const ImgColorMatrix& matrix) {
    Fixed f{};
    for (u32 k = 0; k < ROWS * COLUMNS; ++k) {
        const float v = matrix.m[k];
        const float clamped = std::isnan(v) ? 0.0f : std::clamp(v, COEFFICIENT_MIN, COEFFICIENT_MAX);
        f.m[k] = i32(clamped * FIXED_ONE);  // truncated toward zero
    }
    return f;
}

// The hue operation's frame: two chroma axes and the grey axis, and its transpose.
constexpr ImgColorMatrix HSV_FRAME = {{0.707107f, 0.0f, -0.707107f, 0.0f,        //
                                       -0.408248f, 0.816497f, -0.408248f, 0.0f,  //
                                       0.57735f, 0.57735f, 0.57735f, 0.0f}};
constexpr ImgColorMatrix HSV_FRAME_BACK = {{0.707107f, -0.408248f, 0.57735f, 0.0f,  //
                                            0.0f, 0.816497f, 0.57735f, 0.0f,        //
                                            -0.707107f, -0.408248f, 0.57735f, 0.0f}};

// The diagonal d0, d1, d2 with offsets o0, o1, o2 appended.
void AppendDiagonal(ImgColorMatrix* matrix, const float d[ROWS], const float o[ROWS]) {
    ImgColorMatrix op{};
    for (u32 r = 0; r < ROWS; ++r) {
        op.m[r * COLUMNS + r] = d[r];
        op.m[r * COLUMNS + 3] = o[r];
    }
    ImgColorMatrixAppend(&op, matrix);
}

// (2 b + 1 - c) x 128: brightness in units of 256 around contrast's fixed point 128.
float Offset(float brightness, float contrast) {
    return (2.0f * brightness + 1.0f - contrast) * 128.0f;
}

}  // namespace

void ImgColorMatrixIdentity(ImgColorMatrix* matrix) {
    ASSERT(matrix);
    *matrix = {};
    matrix->m[0] = matrix->m[5] = matrix->m[10] = 1.0f;
}

void ImgColorMatrixAppend(const ImgColorMatrix* op, ImgColorMatrix* matrix) {
    ASSERT(op && matrix);
    ImgColorMatrix out{};
    for (u32 r = 0; r < ROWS; ++r)
        for (u32 c = 0; c < COLUMNS; ++c) {
            float v = c == 3 ? op->m[r * COLUMNS + 3] : 0.0f;
            for (u32 k = 0; k < ROWS; ++k) v += op->m[r * COLUMNS + k] * matrix->m[k * COLUMNS + c];
            out.m[r * COLUMNS + c] = v;
        }
    *matrix = out;
}

void ImgColorMatrixBrightnessContrast(ImgColorMatrix* matrix, float brightness, float contrast) {
    const float d[ROWS] = {contrast, contrast, contrast};
    const float offset = Offset(brightness, contrast);
    const float o[ROWS] = {offset, offset, offset};
    AppendDiagonal(matrix, d, o);
}

void ImgColorMatrixChannelBrightness(ImgColorMatrix* matrix, float blue, float green, float red,
                                     float contrast) {
    const float d[ROWS] = {contrast, contrast, contrast};
    const float o[ROWS] = {Offset(blue, contrast), Offset(green, contrast), Offset(red, contrast)};
    AppendDiagonal(matrix, d, o);
}

void ImgColorMatrixChannelScale(ImgColorMatrix* matrix, float blue, float green, float red) {
    const float d[ROWS] = {blue, green, red};
    const float o[ROWS] = {};
    AppendDiagonal(matrix, d, o);
}

void ImgColorMatrixHsv(ImgColorMatrix* matrix, float hue, float saturation, float value) {
    const float c = saturation * std::cos(hue), s = saturation * std::sin(hue);
    const ImgColorMatrix rotation = {{c, s, 0.0f, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 0.0f, value, 0.0f}};
    ImgColorMatrixAppend(&HSV_FRAME, matrix);
    ImgColorMatrixAppend(&rotation, matrix);
    ImgColorMatrixAppend(&HSV_FRAME_BACK, matrix);
}

bool ImgAdjustHas(u32 format) {
    return format < IMG_FMT_COUNT && KERNELS[format];
}

void ImgAdjust(void* const* levels, u32 format, ImgSize size, u32 levelCount, const ImgColorMatrix* matrix) {
    const u32 flags = ImgFmtGetFlags(format);
    ASSERT_MSG(flags & (IMG_FMT_FLAG_COLOR | IMG_FMT_FLAG_INTENSITY), "ImgAdj: the format has no colour");
    ASSERT_MSG(!(flags & IMG_FMT_FLAG_PALETTE), "ImgAdj: a paletted format");
    ASSERT_MSG(levelCount, "ImgAdj: no levels");
    ASSERT_MSG(matrix, "ImgAdj: no matrix");
    ASSERT_MSG(ImgAdjustHas(format), "ImgAdj: no kernel for the format");
    ASSERT(levels);
    const AdjKernel kernel = KERNELS[format];
    const Fixed fixed = ToFixed(*matrix);
    const bool blocks = flags & IMG_FMT_FLAG_BLOCK;
    for (u32 i = 0; i < levelCount; ++i) {
        ASSERT(levels[i]);
        const u64 w = size.width, h = size.height;
        kernel(static_cast<u8*>(levels[i]), blocks ? ((w + 3) / 4) * ((h + 3) / 4) : w * h, fixed);
        size = {std::max(size.width >> 1, 1u), std::max(size.height >> 1, 1u)};
    }
}
