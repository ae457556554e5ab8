/*
 * Averages packed 3-byte colours in integers and converts between RGB and HSL in floats, without
 * shared state. HslToRgb derives a low and a high bound and samples one hue curve three times, a
 * third of a turn apart; RgbToHsl works back from the largest and smallest channels. Both treat
 * grey separately.
 */
#include "Base/rtl/Color.h"

#include "Base/rtl/EdError.h"

namespace {

// The single-precision thirds the conversions have always used (not 1.0f / 3).
constexpr float THIRD = 0.333333f;
constexpr float TWO_THIRDS = 0.666666f;

float Clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Rises from p to q over the first sixth of a turn, holds q to one half, falls back by two thirds,
// then stays at p. The wrap corrects a single turn only, so hue is expected in 0..1.
float HueChannel(float p, float q, float t) {
    if (t < 0.0f)
        t += 1.0f;
    else if (t > 1.0f)
        t -= 1.0f;
    float v;
    if (6.0f * t < 1.0f)
        v = p + (q - p) * 6.0f * t;
    else if (2.0f * t < 1.0f)
        v = q;
    else if (3.0f * t < 2.0f)
        v = p + (q - p) * (TWO_THIRDS - t) * 6.0f;
    else
        v = p;
    return Clamp01(v);
}

}  // namespace

void ColorAverage(u32 count, const u8* colours, u8* out) {
    ASSERT(count >= 1);
    ASSERT(colours && out);
    for (u32 ch = 0; ch < 3; ++ch) {
        u64 sum = 0;
        // For values 10 and 11 the sum is 245 + 244 = 489, halved to 244, giving 11.
        for (u32 i = 0; i < count; ++i) sum += 255u - colours[u64(i) * 3 + ch];
        out[ch] = u8(255u - u32(sum / count));
    }
}

void HslToRgb(float* red, float* green, float hue, float saturation, float lightness, float* blue) {
    ASSERT(red && green && blue);
    if (saturation == 0.0f) {
        *red = *green = *blue = lightness;
        return;
    }
    const float q =
        lightness < 0.5f ? lightness * (1.0f + saturation) : lightness + saturation - lightness * saturation;
    // Places p and q evenly around the lightness.
    const float p = 2.0f * lightness - q;
    *red = HueChannel(p, q, hue + THIRD);
    *green = HueChannel(p, q, hue);
    *blue = HueChannel(p, q, hue - THIRD);
}

void RgbToHsl(float* hue, float* saturation, float red, float green, float blue, float* lightness) {
    ASSERT(hue && saturation && lightness);
    float max = red, min = red;
    if (green > max) max = green;
    if (blue > max) max = blue;
    if (green < min) min = green;
    if (blue < min) min = blue;
    const float l = (max + min) / 2.0f;
    *lightness = l;
    // Grey must leave here, because d would be 0 in the divisions below.
    if (max == min) {
        *hue = 0.0f;
        *saturation = 0.0f;
        return;
    }
    const float d = max - min;
    *saturation = l < 0.5f ? d / (max + min) : d / (2.0f - max - min);
    const float dr = ((max - red) / 6.0f + d / 2.0f) / d;
    const float dg = ((max - green) / 6.0f + d / 2.0f) / d;
    const float db = ((max - blue) / 6.0f + d / 2.0f) / d;
    float h;
    if (red == max)
        h = db - dg;
    else if (green == max)
        h = THIRD + dr - db;
    else
        h = TWO_THIRDS + dg - dr;
    // Magenta (1, 0, 1) gives 0.5 - 0.667, about -0.167, which wraps to 0.833.
    if (h < 0.0f)
        h += 1.0f;
    else if (h > 1.0f)
        h -= 1.0f;
    *hue = h;
}
