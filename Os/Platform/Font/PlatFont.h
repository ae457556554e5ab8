// The built-in bitmap font of the plain windows: one 5 x 7 design scaled to the asked height.
// Text is 8-bit UTF-8; characters outside printable ASCII draw as a box of the same advance, and
// control characters have no width.
#pragma once
#include "Base/rtl/Types.h"
#include "Os/Platform/Win/PlatWin.h"

struct PlatFont {
    u32 size;  // pixel height of a line
    bool bold;
    bool underline;
};

// One character of UTF-8 text at s (at most `bytes` long, bytes > 0): its code point in *cp and
// its length in bytes (a malformed byte counts as one character U+FFFD).
u32 PlatFontNextChar(const char* s, u32 bytes, u32* cp);
// Advance of one code point in pixels.
u32 PlatFontCharWidth(const PlatFont* font, u32 cp);
// Width of the first `bytes` bytes of text.
u32 PlatFontTextWidth(const PlatFont* font, const char* text, u32 bytes);
// How many whole characters of the text fit in maxWidth pixels; *fitBytes receives their bytes.
u32 PlatFontFit(const PlatFont* font, const char* text, u32 bytes, u32 maxWidth, u32* fitBytes);
// Draws text with its top-left cell corner at (x, y) into a 24-bit top-down bitmap of
// width x height pixels (blue, green, red), touching only pixels inside `clip` (which the caller
// keeps inside the bitmap).
void PlatFontDraw(const PlatFont* font, u8* pixels, u32 width, u32 height, const PlatRect* clip, i32 x,
                  i32 y, const char* text, u32 bytes, u8 blue, u8 green, u8 red);
