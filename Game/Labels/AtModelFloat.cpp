// Curves and glyphs of the floating models.
#include "Game/Labels/AtModelFloat.h"

#include "Base/rtl/EdError.h"

namespace {

constexpr u32 AT_NUMBER_FILE_RISE = 265565;
constexpr u32 AT_NUMBER_FILE_KIND2 = 265566;
constexpr u32 AT_NUMBER_FILE_FALL = 265567;
constexpr u32 AT_NUMBER_FILE_FALL_FRIENDLY = 265568;
constexpr u32 AT_NUMBER_FILE_KIND1 = 265569;
constexpr u32 AT_NUMBER_DIGITS = 5;

}  // namespace

float AtModelCurveEval(const AtModelKey* keys, u32 count, float time, u32 mode) {
    if (count == 0) return 0;
    ASSERT(keys);
    // The first key whose time is not below `time`.
    u32 lo = 0, hi = count;
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (keys[mid].time < time) lo = mid + 1;
        else hi = mid;
    }
    if (lo >= count || count == 1) return keys[count - 1].value;
    // At a key's own time its value exactly (the mix there is only that value up to rounding).
    if (lo == 0 || keys[lo].time == time) return keys[lo].value;
    const u32 i = lo - 1;
    const float span = keys[i + 1].time - keys[i].time;
    const float f = span != 0 ? (time - keys[i].time) / span : 0;
    const float p1 = keys[i].value, p2 = keys[i + 1].value;
    if (mode != AT_CURVE_SPLINE) return p1 + f * (p2 - p1);
    const float p0 = i > 0 ? keys[i - 1].value : p1;
    const float p3 = i + 2 < count ? keys[i + 2].value : p2;
    return p1 + f * ((p2 - p0) / 2 + f * (p0 + 2 * p2 - (p3 + 5 * p1) / 2 + f * ((p3 + 3 * p1 - p0 - 3 * p2) / 2)));
}

u32 AtModelNumberGlyphs(i32 number, u32 glyphs[AT_GLYPH_MAX]) {
    ASSERT(glyphs);
    if (number == 0) {
        glyphs[0] = 0;
        return 1;
    }
    // The magnitude in 64 bits: the smallest number has no 32-bit one.
    u64 magnitude = number < 0 ? static_cast<u64>(-static_cast<i64>(number)) : static_cast<u64>(number);
    u32 digits[AT_NUMBER_DIGITS];
    u32 count = 0;
    while (magnitude && count < AT_NUMBER_DIGITS) {
        digits[count++] = static_cast<u32>(magnitude % 10);
        magnitude /= 10;
    }
    glyphs[0] = number < 0 ? AT_GLYPH_MINUS : AT_GLYPH_PLUS;
    for (u32 k = 0; k < count; ++k) glyphs[1 + k] = digits[count - 1 - k];
    return count + 1;
}

void AtModelGlyphSpan(u32 k, u32 n, float* x0, float* x1) {
    *x0 = -8.0f * static_cast<float>(n) + AT_GLYPH_ADVANCE * static_cast<float>(k);
    *x1 = *x0 + AT_GLYPH_SIZE;
}

void AtModelGlyphCell(u32 glyph, float uv[4]) {
    uv[0] = 0.25f * static_cast<float>(glyph % 4);
    uv[1] = uv[0] + 0.25f;
    uv[2] = 0.25f * static_cast<float>(glyph / 4);
    uv[3] = uv[2] + 0.25f;
}

u32 AtModelNumberMaterialFile(u32 kind, i32 number, bool friendly) {
    switch (kind) {
        case 0:
            if (number > 0) return AT_NUMBER_FILE_RISE;
            return friendly ? AT_NUMBER_FILE_FALL_FRIENDLY : AT_NUMBER_FILE_FALL;
        case 1:
            return AT_NUMBER_FILE_KIND1;
        case 2:
            return AT_NUMBER_FILE_KIND2;
        default:
            return 0;
    }
}
