// The rising 3-D numbers and texts over agents: key-frame curves and the digit glyphs of numbers.
#pragma once
#include "Base/rtl/Types.h"

struct AtModelKey {
    float time;
    float value;
};
inline constexpr u32 AT_CURVE_LINEAR = 0;
inline constexpr u32 AT_CURVE_SPLINE = 1;

// The curve's value at `time` (keys sorted by time): linear or Catmull-Rom between keys, the end
// keys' values outside them, 0 without keys.
float AtModelCurveEval(const AtModelKey* keys, u32 count, float time, u32 mode);

inline constexpr u32 AT_GLYPH_MINUS = 10;
inline constexpr u32 AT_GLYPH_PLUS = 11;
inline constexpr u32 AT_GLYPH_MAX = 6;  // the sign and five digits
inline constexpr float AT_GLYPH_ADVANCE = 16;
inline constexpr float AT_GLYPH_SIZE = 32;
inline constexpr float AT_NUMBER_HEIGHT = 52;

// The glyphs of a number, left to right; returns their count. Numbers of 100000 and above in
// magnitude show their five lowest digits.
u32 AtModelNumberGlyphs(i32 number, u32 glyphs[AT_GLYPH_MAX]);
// Glyph k of n spans x from x0 to x1; its texture cell is u0..u1, v0..v1.
void AtModelGlyphSpan(u32 k, u32 n, float* x0, float* x1);
void AtModelGlyphCell(u32 glyph, float uv[4]);

inline constexpr u32 AT_NUMBER_KIND_COUNT = 3;
// The archive file of a number's glyphs; 0 (no label) for a kind above 2. `friendly`: the relation
// agent is in view with a relation other than 3.
u32 AtModelNumberMaterialFile(u32 kind, i32 number, bool friendly);
