// The cubic resampler and its fixed-phase halving path.
#include "Engine/Img/ImgScale.h"

#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Math.h"

namespace {

constexpr u32 TAPS = 4;
// Borrowed from the caller of ImgScaleSetCounter, so the array must outlive its use here; null
// means no counting.
u32* s_counts = nullptr;

bool IsPow2(u32 v) {
    return v && (v & (v - 1)) == 0;
}

// Weights of the taps at offsets -1, 0, 1 and 2 for a fraction t. They add up to 1 for every p, so
// a flat colour stays flat. At t = 0 they are 0, 1, 0, 0. At t = 1/2 and p = 0.5 they are -1/16,
// 9/16, 9/16, -1/16; the negative ones are why sums can leave 0-255 and need clamping.
void Weights(float w[TAPS], float t, float p) {
    const float t2 = t * t, t3 = t2 * t;
    w[0] = p * (-t3 + 2 * t2 - t);
    w[1] = (2 - p) * t3 + (p - 3) * t2 + 1;
    w[2] = (p - 2) * t3 + (3 - 2 * p) * t2 + p * t;
    w[3] = p * t3 - p * t2;
}

// Wraps any index, negative ones included, into 0 .. n - 1.
u32 Wrap(i64 i, u32 n) {
    // The remainder keeps the sign of i: -1 % 4 is -1, and adding 4 gives index 3.
    const i64 m = i % i64{n};
    return u32(m < 0 ? m + n : m);
}

// Clamped to 0-255; not a number gives 255, tested first since it fails every comparison.
float Clamp255(float v) {
    if (std::isnan(v) || v > 255.0f) return 255.0f;
    return v < 0.0f ? 0.0f : v;
}

// One destination pixel from 4 x 4 taps with row and column weights.
u32 Filter(const u32* const rows[TAPS], const u32 cols[TAPS], const float wr[TAPS], const float wc[TAPS]) {
    // Plain and alpha-weighted colour sums run side by side, because which one is wanted depends
    // on the final alpha.
    float a = 0, c[3] = {}, cw[3] = {};
    for (u32 j = 0; j < TAPS; ++j)
        for (u32 i = 0; i < TAPS; ++i) {
            const u32 px = rows[j][cols[i]];
            const float w = wr[j] * wc[i], alpha = float(px >> 24);
            a += w * alpha;
            for (u32 k = 0; k < 3; ++k) {
                const float v = float(px >> (8 * k) & 0xFF);
                c[k] += w * v;
                cw[k] += w * v * alpha;
            }
        }
    const float clampedA = Clamp255(a);
    const u32 alpha = MathRoundUnsigned(clampedA);
    // Dividing by alpha keeps hidden colours from bleeding in: half opaque red 255 and half
    // transparent black gives 255, where the plain sum gives 128. At rounded alpha 0 the divisor
    // could be 0 or close to it, so the plain sum is used there, as it is for opaque results.
    const bool plain = alpha == 0 || alpha == 255;
    u32 out = alpha << 24;
    for (u32 k = 0; k < 3; ++k)
        out |= MathRoundUnsigned(Clamp255(plain ? c[k] : cw[k] / clampedA)) << (8 * k);
    return out;
}

}  // namespace

void ImgScaleSetCounter(u32 counts[2]) {
    s_counts = counts;
}

void ImgScaleCubic(u32* dest, ImgSize destSize, const u32* src, ImgSize srcSize, float p) {
    if (s_counts) ++s_counts[0];
    // Wrap takes remainders by these sides, so neither may be 0.
    ASSERT(srcSize.width && srcSize.height);
    const float invH = 1.0f / float(destSize.height), invW = 1.0f / float(destSize.width);
    for (u32 y = 0; y < destSize.height; ++y) {
        // Maps pixel centre to pixel centre. From 4 rows to 2, y = 0 gives 0.5 * 4 * 0.5 - 0.5 =
        // 0.5: row 0, fraction 1/2, taps at rows 3, 0, 1, 2 after wrapping.
        const float sy = (float(y) + 0.5f) * float(srcSize.height) * invH - 0.5f;
        const i32 r = MathFloor(sy);
        float wr[TAPS];
        Weights(wr, sy - float(r), p);
        const u32* rows[TAPS];
        for (u32 j = 0; j < TAPS; ++j)
            rows[j] = src + u64{Wrap(i64{r} - 1 + j, srcSize.height)} * srcSize.width;
        for (u32 x = 0; x < destSize.width; ++x) {
            const float sx = (float(x) + 0.5f) * float(srcSize.width) * invW - 0.5f;
            const i32 c = MathFloor(sx);
            float wc[TAPS];
            Weights(wc, sx - float(c), p);
            u32 cols[TAPS];
            for (u32 i = 0; i < TAPS; ++i) cols[i] = Wrap(i64{c} - 1 + i, srcSize.width);
            dest[u64{y} * destSize.width + x] = Filter(rows, cols, wr, wc);
        }
    }
}

void ImgScaleHalf(u32* dest, const u32* src, ImgSize srcSize, float p) {
    if (s_counts) ++s_counts[1];
    // The masks below wrap correctly only for powers of two.
    ASSERT(IsPow2(srcSize.width) && IsPow2(srcSize.height));
    // The kernel at t = 1/2, computed once: the symmetric forms can differ in the last bit.
    const float d = 3 * p / 8 - p / 2, c = (2 - p) / 8 + (p - 3) / 4 + 1;
    // With p = 0.5, d is -0.0625 and c is 0.5625. One set serves rows and columns, since a 2:1
    // step always lands midway between two source pixels.
    const float w[TAPS] = {d, c, c, d};
    const u32 destW = srcSize.width / 2, destH = srcSize.height / 2;
    for (u32 y = 0; y < destH; ++y) {
        const u32* rows[TAPS];
        // Unsigned wrap-around is intended: for y = 0 and j = 0 the index is 0xFFFFFFFF, and the
        // mask turns it into the last row.
        for (u32 j = 0; j < TAPS; ++j)
            rows[j] = src + u64{(2 * y + j - 1) & (srcSize.height - 1)} * srcSize.width;
        for (u32 x = 0; x < destW; ++x) {
            u32 cols[TAPS];
            for (u32 i = 0; i < TAPS; ++i) cols[i] = (2 * x + i - 1) & (srcSize.width - 1);
            dest[u64{y} * destW + x] = Filter(rows, cols, w, w);
        }
    }
}

void ImgScaleImage(u32* dest, ImgSize destSize, const u32* src, ImgSize srcSize, float p) {
    // Doubled in 64 bits, as a side of 0x80000000 would otherwise wrap to 0.
    if (IsPow2(destSize.width) && IsPow2(destSize.height) && srcSize.width == 2 * u64{destSize.width} &&
        srcSize.height == 2 * u64{destSize.height})
        ImgScaleHalf(dest, src, srcSize, p);
    else
        ImgScaleCubic(dest, destSize, src, srcSize, p);
}
