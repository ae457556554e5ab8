// Colour conversions between RGB and HSL (three floats in 0..1) and the average of 3-byte colours.
#pragma once
#include "Base/rtl/Types.h"

// Each channel of `out` (3 bytes) is the average over `count` colours (3 bytes each, count >= 1),
// rounded up: 255 - floor(sum of (255 - c) / count).
void ColorAverage(u32 count, const u8* colours, u8* out);

// The usual HSL model, hue in turns. Mind the argument order.
void HslToRgb(float* red, float* green, float hue, float saturation, float lightness, float* blue);
void RgbToHsl(float* hue, float* saturation, float red, float green, float blue, float* lightness);
