// DXT blocks: the encoder, the whole-block decoder, the alpha halves and the constant blocks.
#include "Engine/Img/ImgDxt.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Engine/Img/ImgAlpha.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgPrec.h"

namespace {

// Bit replication; lo + 1 may be one past the field (32 widens to 264, 64 to 260).
u32 Widen(u32 value, u32 width) {
    return width == 5 ? (value << 3 | value >> 2) : (value << 2 | value >> 4);
}

u32 Red(u32 argb) {
    return argb >> 16 & 0xFF;
}
u32 Green(u32 argb) {
    return argb >> 8 & 0xFF;
}
u32 Blue(u32 argb) {
    return argb & 0xFF;
}
u32 Alpha(u32 argb) {
    return argb >> 24;
}
u32 Argb(u32 a, u32 r, u32 g, u32 b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// The 8-bit R, G, B of a 5:6:5 endpoint, alpha 0.
u32 Widen565(u32 c) {
    return Argb(0, IMG_PREC_5_TO_8[c >> 11 & 0x1F], IMG_PREC_6_TO_8[c >> 5 & 0x3F],
                IMG_PREC_5_TO_8[c & 0x1F]);
}

// The three channels side by side in 10-bit lanes, so that sums of up to three 8-bit values never
// carry into the next channel.
constexpr u32 LANE_ONES = 0x100401;
// With one 8-bit value per 10-bit lane, 2 * 255 + 255 + 1 = 766 stays below 1,024, so PaletteRgb
// can add whole colours in one go.
u32 ToLanes(u32 argb) {
    return Red(argb) << 20 | Green(argb) << 10 | Blue(argb);
}
// Each lane divided by d.
u32 FromLanes(u32 lanes, u32 d) {
    return Argb(0, (lanes >> 20 & 0x3FF) / d, (lanes >> 10 & 0x3FF) / d, (lanes & 0x3FF) / d);
}

// p0, p1 and the two interpolated entries of endpoints c0, c1 (alpha 0 throughout).
void PaletteRgb(u32 rgb[4], u32 c0, u32 c1) {
    rgb[0] = Widen565(c0);
    rgb[1] = Widen565(c1);
    const u32 l0 = ToLanes(rgb[0]), l1 = ToLanes(rgb[1]);
    // The order of the endpoints selects the mode: c0 > c1 gives two entries at thirds, anything
    // else, equality included, gives the midpoint twice. LANE_ONES makes the division round to
    // nearest: channels 255 and 0 give (510 + 1) / 3 = 170 and 256 / 3 = 85.
    if (c0 > c1) {
        rgb[2] = FromLanes(2 * l0 + l1 + LANE_ONES, 3);
        rgb[3] = FromLanes(l0 + 2 * l1 + LANE_ONES, 3);
    } else {
        rgb[2] = rgb[3] = FromLanes(l0 + l1 + LANE_ONES, 2);
    }
}

u32 Clamp255(i64 v) {
    return u32(std::clamp<i64>(v, 0, 255));
}

// floor((255 c + floor(a / 2)) / a), at most 255: the colour back from a premultiplied one (a > 0).
u32 Unpremultiply(u32 c, u32 a) {
    // A decoded block can hold a colour larger than its alpha, so the quotient needs the cap: c =
    // 200, a = 100 gives 510 and becomes 255.
    return std::min(255u, (255 * c + a / 2) / a);
}
u32 UnpremultiplyPixel(u32 argb) {
    const u32 a = Alpha(argb);
    // Alpha 0 would divide by zero; such a pixel keeps its colour as it is.
    if (a == 0) return argb;
    return Argb(a, Unpremultiply(Red(argb), a), Unpremultiply(Green(argb), a), Unpremultiply(Blue(argb), a));
}
// floor((c a + 128) / 255).
u32 Premultiply(u32 c, u32 a) {
    return (c * a + 128) / 255;
}

// The 64-bit value of an alpha half's two words.
u64 Half(const u32 block[2]) {
    return u64{block[0]} | u64{block[1]} << 32;
}

// ---- The colour search ---------------------------------------------------------------------------

// A block in four-colour mode (c0 > c1) exactly when all 16 pixels count.
void Order(u32 endpoints[2], u32 n) {
    // Equal endpoints stay equal whatever n is, and PaletteRgb then treats them as three-colour
    // mode; ImgDxtBuildPalette accepts that case.
    if ((endpoints[0] < endpoints[1]) != (n < 16)) std::swap(endpoints[0], endpoints[1]);
}

// Per channel blue, green, red: the step of one code and the field mask in a 5:6:5 word.
constexpr u32 MOVE_STEP[3] = {1, 32, 2048};
constexpr u32 MOVE_MASK[3] = {0x1F, 0x7E0, 0xF800};

}  // namespace

ImgDxtCoding ImgDxtGetCoding(GrPixelFormat format) {
    switch (format) {
        case IMG_FMT_DXT1:
            return {IMG_DXT_TYPE_ONE_BIT, IMG_DXT_MODE_STRAIGHT};
        case IMG_FMT_DXT2:
            return {IMG_DXT_TYPE_EXPLICIT, IMG_DXT_MODE_PREMULTIPLIED};
        case IMG_FMT_DXT3:
            return {IMG_DXT_TYPE_EXPLICIT, IMG_DXT_MODE_STRAIGHT};
        case IMG_FMT_DXT4:
            return {IMG_DXT_TYPE_INTERP, IMG_DXT_MODE_PREMULTIPLIED};
        case IMG_FMT_DXT5:
        case IMG_FMT_DXTN:
            return {IMG_DXT_TYPE_INTERP, IMG_DXT_MODE_STRAIGHT};
        case IMG_FMT_DXTA:
            return {IMG_DXT_TYPE_INTERP, IMG_DXT_MODE_ALPHA_ONLY};
        case IMG_FMT_DXTL:
            return {IMG_DXT_TYPE_INTERP, IMG_DXT_MODE_NORMALISED};
        default:
            FATAL("ImgDxt: not a block format");
    }
}

// ---- Luma/chroma -----------------------------------------------------------------------------------

ImgDxtYcc ImgDxtColorToYcc(u32 argb) {
    // The unsigned chroma sums may wrap midway, but the negative weights total 32,896 and 32,896 *
    // 255 = 8,388,480, so the offset brings the result back to 0 or above.
    const u32 r = Red(argb), g = Green(argb), b = Blue(argb);
    // Weights of each row sum to 65,793 (or to 0 for the chroma rows, which are offset to the middle).
    return {13992 * r + 47053 * g + 4748 * b, 32897 * b - 7540 * r - 25356 * g + 8388480,
            32897 * r - 29881 * g - 3015 * b + 8388480};
}

u32 ImgDxtYccToColor(const ImgDxtYcc& ycc) {
    const i64 y = ycc.y, cb = ycc.cb, cr = ycc.cr;
    // The high 32 bits, as a signed number.
    const i64 r = ((y - 13209184) * 65536 + cr * 103197) >> 32;
    // The sums are 64-bit and signed because the products outgrow 32 bits and a channel can come
    // out negative; the shift keeps the sign for Clamp255 to act on.
    const i64 g = ((y + 5498944) * 65536 - cb * 12272 - cr * 30688) >> 32;
    const i64 b = ((y - 15566416) * 65536 + cb * 121613) >> 32;
    // Endpoints taken from a fitted line can lie outside the RGB cube, hence the clamp before
    // packing; an unclamped channel would spill into its neighbours.
    return Argb(0, Clamp255(r), Clamp255(g), Clamp255(b));
}

// Weighted sum of absolute differences, luma double. For converted colours it is at most 4 *
// 16,777,215 = 67,108,860, so the sum over 16 pixels still fits in u32.
u32 ImgDxtColorDistance(const ImgDxtYcc& a, const ImgDxtYcc& b) {
    const auto diff = [](u32 p, u32 q) { return p > q ? p - q : q - p; };
    return 2 * diff(a.y, b.y) + diff(a.cb, b.cb) + diff(a.cr, b.cr);
}

// ---- Alpha halves ----------------------------------------------------------------------------------

void ImgDxtEncodeAlphaExplicit(u32 block[2], const u32 pixels[16]) {
    u64 bits = 0;
    // Rounds to the nearest of 16 levels: alpha 128 gives (1,920 + 128) / 255 = 8. Pixel 0 takes
    // the lowest nibble.
    for (u32 i = 0; i < 16; ++i) bits |= u64{(15 * Alpha(pixels[i]) + 128) / 255} << (4 * i);
    block[0] = u32(bits);
    block[1] = u32(bits >> 32);
}

// Chooses between the two interpolated forms by the spacing of their levels, then writes the end
// values in the order that tells the decoder which form it is: a0 > a1 for eight levels, a0 < a1
// for six.
void ImgDxtEncodeAlphaInterp(u32 block[2], const u32 pixels[16]) {
    // lo: the smallest alpha above 0; hi: the largest below 255. lo0 and hi255 widen them to the
    // ends that occur.
    u32 lo = 255, hi = 0;
    bool any0 = false, any255 = false;
    for (u32 i = 0; i < 16; ++i) {
        const u32 a = Alpha(pixels[i]);
        if (a == 0) any0 = true;
        if (a == 255) any255 = true;
        if (a != 0) lo = std::min(lo, a);
        if (a != 255) hi = std::max(hi, a);
    }
    const u32 lo0 = any0 ? 0 : lo, hi255 = any255 ? 255 : hi;
    u32 a0, a1;
    u64 codes = 0;
    // Cross-multiplied comparison of level spacing, (hi255 - lo0) / 7 against (hi - lo) / 5.
    // Alphas 0, 10, 240 give 1,200 <= 1,610 and take eight levels; 0, 100, 120, 255 give 1,275 >
    // 140 and take six, which keep 0 and 255 exact.
    if (hi > lo && 5 * (hi255 - lo0) <= 7 * (hi - lo)) {
        // Eight levels over [lo0, hi255].
        static constexpr u32 CODE[8] = {1, 7, 6, 5, 4, 3, 2, 0};
        // hi > lo holds here, so a0 > a1 strictly and r is not zero.
        a0 = hi255, a1 = lo0;
        const u32 r = a0 - a1;
        for (u32 i = 0; i < 16; ++i) {
            // Nearest step counted up from a1; r / 14 is half a step. At alpha = a0 the quotient
            // is at most 7.5, so step stays within CODE, which turns step 0 into code 1 (a1) and
            // step 7 into code 0 (a0).
            const u32 step = 7 * (Alpha(pixels[i]) + r / 14 - a1) / r;
            ASSERT(step < 8);
            codes |= u64{CODE[step]} << (3 * i);
        }
    } else {
        // Six levels over [lo, hi], and 0 and 255 exactly.
        static constexpr u32 CODE[6] = {0, 2, 3, 4, 5, 1};
        // Forces a0 < a1, which selects six levels and keeps r above 0. A lone alpha of 77 gives
        // 77 and 78 and decodes exactly with code 0. If only 0 and 255 occur, lo is 255 and hi 0,
        // which gives 254 and 255, and no pixel uses them.
        a0 = std::min(lo, 254u), a1 = std::max(hi, a0 + 1);
        const u32 r = a1 - a0;
        for (u32 i = 0; i < 16; ++i) {
            const u32 a = Alpha(pixels[i]);
            u32 code = a == 0 ? 6 : 7;
            if (a != 0 && a != 255) {
                // Same rounding with five steps, r / 10 being half of one. Alphas 0 and 255 must
                // stay out of this: they can lie outside [a0, a1], and a - a0 would then wrap.
                const u32 step = 5 * (a + r / 10 - a0) / r;
                ASSERT(step < 6);
                code = CODE[step];
            }
            codes |= u64{code} << (3 * i);
        }
    }
    const u64 bits = a0 | a1 << 8 | codes << 16;
    block[0] = u32(bits);
    block[1] = u32(bits >> 32);
}

// Codes 2 and up run from a0 towards a1, rounded to nearest. Ends 255, 0 make level 2 (6 * 255 +
// 3) / 7 = 219; ends 0, 255 make it (255 + 2) / 5 = 51.
void ImgDxtAlphaLevels(u32 levels[8], u32 a0, u32 a1) {
    levels[0] = a0;
    levels[1] = a1;
    if (a0 > a1) {
        for (u32 k = 2; k < 8; ++k) levels[k] = ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    } else {
        for (u32 k = 2; k < 6; ++k) levels[k] = ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
        levels[6] = 0;
        levels[7] = 255;
    }
}

void ImgDxtDecodeAlphaExplicit(u32 pixels[16], const u32 block[2]) {
    const u64 bits = Half(block);
    // The table entry is ORed in unshifted, so it has to carry the alpha in bits 24-31.
    for (u32 i = 0; i < 16; ++i) pixels[i] = (pixels[i] & 0xFFFFFF) | IMG_ALPHA_NIBBLE[bits >> (4 * i) & 0xF];
}

void ImgDxtDecodeAlphaInterp(u32 pixels[16], const u32 block[2]) {
    const u64 bits = Half(block);
    u32 levels[8];
    ImgDxtAlphaLevels(levels, u32(bits & 0xFF), u32(bits >> 8 & 0xFF));
    // The 3-bit codes start after the two end bytes; pixel 15 reads bits 61-63, the last of the
    // half.
    for (u32 i = 0; i < 16; ++i) pixels[i] = (pixels[i] & 0xFFFFFF) | levels[bits >> (16 + 3 * i) & 7] << 24;
}

void ImgDxtMakeAlphaBlock(u32 block[2], u32 alpha) {
    ASSERT(alpha < 256);
    // Both ends are equal and all codes are 0, so each pixel reads level 0, which is the alpha
    // itself in either form.
    block[0] = alpha | alpha << 8;
    block[1] = 0;
}

// ---- Colour halves -------------------------------------------------------------------------------

void ImgDxtColorPalette(u32 palette[4], u32 endpoints, u32 alpha) {
    const u32 c0 = endpoints & 0xFFFF, c1 = endpoints >> 16;
    PaletteRgb(palette, c0, c1);
    for (u32 k = 0; k < 3; ++k) palette[k] |= alpha << 24;
    // The fourth entry of a three-colour half is transparent but keeps the average colour.
    if (c0 > c1) palette[3] |= alpha << 24;
}

void ImgDxtBuildPalette(u32 rgb[4], ImgDxtYcc ycc[4], const u32 endpoints[2], u32 n) {
    const u32 c0 = endpoints[0], c1 = endpoints[1];
    // The palette's mode follows from the endpoint order while ImgDxtAssignIndices goes by n, so
    // the two have to agree. Equal endpoints pass for any n because all four entries are then the
    // same colour.
    ASSERT(c0 == c1 || (c0 > c1) == (n == 16));
    PaletteRgb(rgb, c0, c1);
    for (u32 k = 0; k < 4; ++k) ycc[k] = ImgDxtColorToYcc(rgb[k]);
}

u32 ImgDxtAssignIndices(u32* indices, i32 sums[3], const u32 pixels[16], u32 counted, u32 n, const u32 rgb[4],
                        const ImgDxtYcc ycc[4]) {
    // With fewer than 16 counted pixels index 3 is reserved for the others, so counted ones may
    // use only entries 0-2.
    const u32 entries = n == 16 ? 4 : 3;
    u32 error = 0, out = 0;
    sums[0] = sums[1] = sums[2] = 0;
    for (u32 i = 0; i < 16; ++i) {
        u32 best = 3;
        if (counted >> i & 1) {
            const ImgDxtYcc p = ImgDxtColorToYcc(pixels[i]);
            u32 bestDistance = ImgDxtColorDistance(p, ycc[0]);
            best = 0;
            for (u32 k = 1; k < entries; ++k) {
                const u32 d = ImgDxtColorDistance(p, ycc[k]);
                // The strict comparison keeps the lowest index on a tie. That matters for a full
                // block with equal endpoints: index 3 would match as well but decodes as
                // transparent in a one-bit block.
                if (d < bestDistance) bestDistance = d, best = k;
            }
            error += bestDistance;
            // A positive sum means the pixels hold more of the channel than their entries do;
            // ImgDxtRefineMove takes its direction from that sign.
            sums[0] += i32(Blue(pixels[i])) - i32(Blue(rgb[best]));
            sums[1] += i32(Green(pixels[i])) - i32(Green(rgb[best]));
            sums[2] += i32(Red(pixels[i])) - i32(Red(rgb[best]));
        }
        out |= best << (2 * i);
    }
    *indices = out;
    return error;
}

void ImgDxtRefineMove(u32 out[2], const u32 best[2], const i32 sums[3], u32 k, u32 n) {
    ASSERT(k < IMG_DXT_MOVES);
    // Even k moves endpoint 0 and odd k endpoint 1, so k = 3 is the green of endpoint 1.
    const u32 channel = k / 2, e = k % 2, mask = MOVE_MASK[channel];
    // A sum of 0 also steps down. The step is negated modulo 2^32, which the field mask below
    // makes harmless: blue 0 moves to 31 and leaves green and red alone.
    const u32 step = sums[channel] > 0 ? MOVE_STEP[channel] : 0u - MOVE_STEP[channel];
    // The channel wraps within its field.
    out[e] = ((best[e] + step) & mask) | (best[e] & ~mask);
    out[1 - e] = best[1 - e];
    // A step can reverse the order of the pair and with it the palette mode, so the order is
    // restored. Endpoint e of the next move then refers to the reordered pair.
    Order(out, n);
}

void ImgDxtLineFit(u32 out[2], const u32* x, const u32* j, u32 n, u32 from, u32 to) {
    ASSERT(n > 0);
    double sumX = 0, sumJ = 0;
    for (u32 i = 0; i < n; ++i) sumX += x[i], sumJ += j[i];
    const double mean = sumX / n;
    double s = 0, p = 0;
    for (u32 i = 0; i < n; ++i) {
        const double dx = x[i] - mean;
        s += dx * dx;
        // Subtracting the mean from j is unnecessary, since the dx values sum to 0. For x = 0, 10
        // and j = 5, 25: s = 50, p = 100, slope 2, intercept 5.
        p += dx * j[i];
    }
    double slope = 0, intercept = sumJ / n;
    // Testing s first avoids dividing by zero when all x are equal. Near-constant x counts as flat
    // too: one of 16 samples off by 1 gives s = 15/16.
    if (s >= 1 && std::abs(p / s) <= 100) {
        slope = p / s;
        intercept = (sumJ - slope * sumX) / n;
    }
    // The clamp must come before the conversion, because converting an out-of-range double to u32
    // is undefined.
    const auto at = [&](u32 v) { return u32(std::clamp(intercept + slope * v, 0.0, 4294967295.0)); };
    out[0] = at(from);
    out[1] = at(to);
}

// Picks a main axis, takes the box ends on it and reads the other two components off least-squares
// lines at those ends. The two resulting colours are quantised to 5:6:5 as the starting pair for
// the search in ImgDxtEncodeColor.
void ImgDxtFitEndpoints(u32 endpoints[2], const ImgDxtYcc* ycc, u32 n, const ImgDxtYcc& boxMin,
                        const ImgDxtYcc& boxMax) {
    ASSERT(n > 0 && n <= 16);
    const u32 lo[3] = {boxMin.y, boxMin.cb, boxMin.cr}, hi[3] = {boxMax.y, boxMax.cb, boxMax.cr};
    // The widest component of the box, luma counted twice; ties keep the earlier one.
    u32 axis = 0, widest = 2 * (hi[0] - lo[0]);
    for (u32 c = 1; c < 3; ++c)
        if (hi[c] - lo[c] > widest) widest = hi[c] - lo[c], axis = c;
    u32 comp[3][16];
    for (u32 i = 0; i < n; ++i) comp[0][i] = ycc[i].y, comp[1][i] = ycc[i].cb, comp[2][i] = ycc[i].cr;
    u32 end[2][3];
    end[0][axis] = lo[axis];
    end[1][axis] = hi[axis];
    for (u32 c = 0; c < 3; ++c) {
        if (c == axis) continue;
        u32 fit[2];
        ImgDxtLineFit(fit, comp[axis], comp[c], n, lo[axis], hi[axis]);
        end[0][c] = fit[0];
        end[1][c] = fit[1];
    }
    const u32 rgb0 = ImgDxtYccToColor({end[0][0], end[0][1], end[0][2]});
    const u32 rgb1 = ImgDxtYccToColor({end[1][0], end[1][1], end[1][2]});
    // Endpoint 0 quantised down, endpoint 1 up.
    u32 c0 = (31 * Red(rgb0) / 255) << 11 | (63 * Green(rgb0) / 255) << 5 | 31 * Blue(rgb0) / 255;
    // Adding 254 turns the division into a ceiling, which tends to widen the span between the
    // endpoints: a red of 100 becomes 12 in c0 and 13 here.
    u32 c1 = ((31 * Red(rgb1) + 254) / 255) << 11 | ((63 * Green(rgb1) + 254) / 255) << 5 |
             (31 * Blue(rgb1) + 254) / 255;
    // The endpoints must differ for Order to be able to pick four-colour mode. Blue is nudged by
    // one, downwards from 31, so that no carry reaches the green field: 0, 0 becomes 0, 1.
    if (c0 == c1) {
        if ((c1 & 0x1F) == 0x1F)
            c0 -= 1;
        else
            c1 += 1;
    }
    endpoints[0] = c0;
    endpoints[1] = c1;
    Order(endpoints, n);
}

// Greedy search: fit a pair, measure it, then try single-step moves from the best pair so far and
// keep those that lower the error. Endpoints and indices are saved together, since an index means
// something only with its own pair in its own order.
void ImgDxtEncodeColor(u32 endpoints[2], u32* indices, const u32 pixels[16], u32 threshold) {
    // Bit i of `counted` marks pixel i, while ycc is packed to the n counted pixels. A threshold
    // of 0 counts all 16 and so leads to four colours.
    u32 counted = 0, n = 0;
    ImgDxtYcc ycc[16];
    for (u32 i = 0; i < 16; ++i)
        if (Alpha(pixels[i]) >= threshold) {
            counted |= 1u << i;
            ycc[n++] = ImgDxtColorToYcc(pixels[i]);
        }
    if (n == 0) {
        // Transparent everywhere: a three-colour block near pixel 0's colour.
        const u32 p = pixels[0];
        const u32 c =
            IMG_PREC_8_TO_5[Red(p)] << 11 | IMG_PREC_8_TO_6[Green(p)] << 5 | IMG_PREC_8_TO_5[Blue(p)];
        // c0 < c1 in both cases (c = 0 gives 0 and 1), which is what makes index 3 the transparent
        // entry.
        endpoints[0] = c ? c - 1 : 0;
        endpoints[1] = c ? c : 1;
        *indices = 0xFFFFFFFF;
        return;
    }
    ImgDxtYcc boxMin = ycc[0], boxMax = ycc[0];
    for (u32 i = 1; i < n; ++i) {
        boxMin = {std::min(boxMin.y, ycc[i].y), std::min(boxMin.cb, ycc[i].cb),
                  std::min(boxMin.cr, ycc[i].cr)};
        boxMax = {std::max(boxMax.y, ycc[i].y), std::max(boxMax.cb, ycc[i].cb),
                  std::max(boxMax.cr, ycc[i].cr)};
    }
    u32 candidate[2];
    ImgDxtFitEndpoints(candidate, ycc, n, boxMin, boxMax);
    // The starting error is above any real sum, so the first candidate is always accepted and
    // bestSums is filled before a move reads it.
    u32 bestError = 0xFFFFFFFF, best[2] = {candidate[0], candidate[1]}, bestIndices = 0;
    i32 bestSums[3] = {};
    // Each round either lowers the error or passes to the next move, so the loop ends.
    for (u32 k = 0;;) {
        u32 rgb[4], idx = 0;
        ImgDxtYcc pal[4];
        i32 sums[3];
        ImgDxtBuildPalette(rgb, pal, candidate, n);
        const u32 error = ImgDxtAssignIndices(&idx, sums, pixels, counted, n, rgb, pal);
        if (error < bestError) {
            bestError = error;
            best[0] = candidate[0], best[1] = candidate[1];
            std::copy(sums, sums + 3, bestSums);
            bestIndices = idx;
            // The limit scales with the counted pixels: 16 << 19 = 8,388,608 for a full block.
            if (error < n << IMG_DXT_GOOD_ERROR_SHIFT) break;
            // The improving move is tried again.
            if (k > 0) --k;
        }
        // k was advanced when the move was made, so here it already names the next one. A
        // successful move is repeated until it fails, and earlier moves are not revisited.
        if (k >= IMG_DXT_MOVES) break;
        // Moves start from the best pair, so a failed candidate is dropped.
        ImgDxtRefineMove(candidate, best, bestSums, k, n);
        ++k;
    }
    endpoints[0] = best[0];
    endpoints[1] = best[1];
    *indices = bestIndices;
}

// ---- Blocks ----------------------------------------------------------------------------------------

void ImgDxtEncodeBlock(u32 block[IMG_DXT_MAX_WORDS], u32* words, u32 pixels[16], u32 type, u32 mode) {
    ASSERT(type <= IMG_DXT_TYPE_INTERP && mode <= IMG_DXT_MODE_ALPHA_ONLY);
    *words = 0;
    // The largest channel becomes the alpha and the colour is later divided by it. A block of
    // (100, 50, 0) stores alpha 100 and aims at colour (255, 128, 0), which the decoder multiplies
    // back to (100, 50, 0) before 5:6:5 loss.
    if (mode == IMG_DXT_MODE_NORMALISED)
        for (u32 i = 0; i < 16; ++i) {
            const u32 p = pixels[i];
            pixels[i] = (p & 0xFFFFFF) | std::max({Red(p), Green(p), Blue(p)}) << 24;
        }
    // The alpha half has to be encoded before the colour, because the colour step below decodes it
    // again.
    if (type == IMG_DXT_TYPE_EXPLICIT) {
        ImgDxtEncodeAlphaExplicit(block, pixels);
        *words = 2;
    } else if (type == IMG_DXT_TYPE_INTERP) {
        ImgDxtEncodeAlphaInterp(block, pixels);
        *words = 2;
    }
    if (mode == IMG_DXT_MODE_ALPHA_ONLY) return;
    // Colour is fitted to the alpha that the block reads back as.
    if (mode != IMG_DXT_MODE_STRAIGHT) {
        if (type == IMG_DXT_TYPE_EXPLICIT) ImgDxtDecodeAlphaExplicit(pixels, block);
        if (type == IMG_DXT_TYPE_INTERP) ImgDxtDecodeAlphaInterp(pixels, block);
    }
    // Straight mode leaves the pixels alone. In normalised mode a pixel whose alpha reads back as
    // 0 is set to black, since its colour vanishes on decoding and there is nothing to divide by.
    for (u32 i = 0; i < 16; ++i) {
        const u32 p = pixels[i], a = Alpha(p);
        if (mode == IMG_DXT_MODE_PREMULTIPLIED)
            pixels[i] = Argb(a, Premultiply(Red(p), a), Premultiply(Green(p), a), Premultiply(Blue(p), a));
        else if (mode == IMG_DXT_MODE_NORMALISED)
            pixels[i] = a == 0 ? 0 : UnpremultiplyPixel(p);
    }
    u32 endpoints[2], indices = 0;
    ImgDxtEncodeColor(endpoints, &indices, pixels, type == IMG_DXT_TYPE_ONE_BIT ? 128 : 0);
    // `words` is 0 or 2 here, so the colour half lands first or right after the alpha half.
    block[*words] = endpoints[0] | endpoints[1] << 16;
    block[*words + 1] = indices;
    *words += 2;
}

void ImgDxtDecodeBlock(u32 pixels[16], const void* block, u32 type, u32 mode) {
    ASSERT(type >= IMG_DXT_TYPE_ONE_BIT && type <= IMG_DXT_TYPE_INTERP);
    ASSERT(mode <= IMG_DXT_MODE_ALPHA_ONLY);
    const u8* bytes = static_cast<const u8*>(block);
    // Zeroed palette and indices make an alpha-only block decode to black with the alpha filled in
    // below.
    u32 palette[4] = {};
    u32 indices = 0;
    if (mode != IMG_DXT_MODE_ALPHA_ONLY) {
        const u8* color = type == IMG_DXT_TYPE_ONE_BIT ? bytes : bytes + 8;
        // Only the one-bit type takes its alpha from the palette; for the others the alpha half
        // overwrites it, so 0 will do.
        ImgDxtColorPalette(palette, LeRead32(color), type == IMG_DXT_TYPE_ONE_BIT ? 0xFF : 0);
        indices = LeRead32(color + 4);
    }
    for (u32 i = 0; i < 16; ++i) pixels[i] = palette[indices >> (2 * i) & 3];
    const u32 half[2] = {LeRead32(bytes), LeRead32(bytes + 4)};
    if (type == IMG_DXT_TYPE_EXPLICIT) ImgDxtDecodeAlphaExplicit(pixels, half);
    if (type == IMG_DXT_TYPE_INTERP) ImgDxtDecodeAlphaInterp(pixels, half);
    // Both conversions use the decoded alpha, so they must follow the alpha halves. Normalised
    // blocks come out opaque, their alpha having been only a scale.
    if (mode == IMG_DXT_MODE_PREMULTIPLIED) {
        for (u32 i = 0; i < 16; ++i) pixels[i] = UnpremultiplyPixel(pixels[i]);
    } else if (mode == IMG_DXT_MODE_NORMALISED) {
        for (u32 i = 0; i < 16; ++i) {
            const u32 p = pixels[i], a = Alpha(p);
            pixels[i] = Argb(255, Premultiply(Red(p), a), Premultiply(Green(p), a), Premultiply(Blue(p), a));
        }
    }
}

// Brackets each channel between two neighbouring codes, places the codes in c0 and c1 so that all
// channels lie at a similar distance from c0, and gives every pixel the one index nearest to that
// distance.
void ImgDxtMakeSolidBlock(u32 block[2], u32 argb, bool threeColor) {
    // Blue, green, red: their byte in the ARGB word, their width and their place in a 5:6:5 word.
    static constexpr struct {
        u32 byteShift, width, fieldShift;
    } CHANNELS[] = {{0, 5, 0}, {8, 6, 5}, {16, 5, 11}};
    u32 c0 = 0, c1 = 0, mixed = 0, sum = 0;
    for (const auto& ch : CHANNELS) {
        const u32 v = (argb >> ch.byteShift) & 0xFF;
        const u32 lo = (v - (v >> ch.width)) >> (8 - ch.width);
        // Only v = 255 reaches the top code, and p is 0 there, so the value one past the field is
        // widened but never stored.
        const u32 low = Widen(lo, ch.width), high = Widen(lo + 1, ch.width);
        // Position of v between the two codes in twelfths. For red 103 the codes are 12 (99) and
        // 13 (107), so p = 12 * 4 / 8 = 6.
        const u32 p = v <= low ? 0 : 12 * (v - low) / (high - low);
        u32 e0 = lo, e1 = lo;
        // Near either code both endpoints take it. Otherwise the nearer code goes to c0 (a tie
        // takes the upper one), so the distance from c0 is 2 to 6 twelfths in every mixed channel
        // and one index can serve them all.
        if (p >= 10)
            e0 = e1 = lo + 1;
        else if (p >= 6)
            e0 = lo + 1;
        else if (p >= 2)
            e1 = lo + 1;
        if (e0 != e1) {
            ++mixed;
            sum += e0 == lo ? p : 12 - p;
        }
        c0 |= e0 << ch.fieldShift;
        c1 |= e1 << ch.fieldShift;
    }
    // Where the colour lies between c0 (0) and c1 (12), in twelfths.
    u32 d = mixed ? (sum + mixed / 2) / mixed : 0;
    // The three-colour midpoint lies at 6 twelfths and suits d = 5 or 6. Grey 103 has 6 in all
    // channels and decodes exactly: (107 + 99 + 1) / 2 and (105 + 101 + 1) / 2 are both 103.
    const bool three = threeColor && (d == 5 || d == 6 || mixed == 0);
    // Four-colour mode needs distinct endpoints, so one is moved and d points at the untouched
    // one. 0xFFFF cannot be raised within 16 bits, so there c0 is lowered instead.
    if (mixed == 0 && !three) {
        if (c1 == 0xFFFF) {
            c0 -= 1;
            d = 12;
        } else {
            c1 += 1;
            d = 0;
        }
    }
    // Three-colour mode needs c0 <= c1 and four-colour mode c0 > c1; swapping the ends mirrors the
    // distance.
    if ((c1 >= c0) != three) {
        std::swap(c0, c1);
        d = 12 - d;
    }
    const u32 index = three ? 2 : d < 2 ? 0 : d < 6 ? 2 : d < 10 ? 3 : 1;
    block[0] = c0 | c1 << 16;
    // The multiplication repeats the 2-bit index for all 16 pixels: 2 becomes 0xAAAAAAAA.
    block[1] = index * 0x55555555u;
}

void ImgDxtFillColor(void* image, u32 argb, ImgSize size) {
    ASSERT(image);
    u32 block[2];
    ImgDxtMakeSolidBlock(block, argb, true);
    auto* out = static_cast<u8*>(ImgLevels(image)[0]);
    // Partial blocks at the edges count as whole ones: 5 x 5 pixels take 2 * 2 = 4 blocks.
    const u64 blocks = u64{(size.width + 3) / 4} * ((size.height + 3) / 4);
    for (u64 i = 0; i < blocks; ++i, out += 8) {
        LeWrite32(out, block[0]);
        LeWrite32(out + 4, block[1]);
    }
}
