// The fonts of the plain windows: faces rasterised by FreeType (DejaVu in place of the system's
// dialog faces), or the built-in bitmap font, one 5 x 7 design scaled to the asked height, when no
// face is given. Text is 8-bit UTF-8; control characters have no width; in the built-in font,
// characters outside printable ASCII draw as a box of the same advance.
#pragma once
#include "Base/rtl/Types.h"
#include "Os/Platform/Win/PlatWin.h"

struct PlatFontFace;

struct PlatFont {
    u32 size;  // pixel height of a line
    bool bold;
    bool underline;
    const PlatFontFace* face = nullptr;  // a FreeType face; null: the built-in design
};

// Families the system's face names map to: "Courier New" is the fixed-pitch one, "MS Shell Dlg",
// "Verdana" and the system default the proportional one.
enum PlatFontFamily : u32 { PLAT_FONT_SANS, PLAT_FONT_MONO };
PlatFontFamily PlatFontFamilyOf(const char* faceName);
// A face at a height as the system takes it (negative: em height, positive: cell height), bold
// for weight 700. Faces are opened once and kept. Null when the font file is missing (logged once):
// the caller keeps the built-in design.
const PlatFontFace* PlatFontOpenFace(PlatFontFamily family, i32 height, bool bold);
// Pixel metrics of a face: ascent (top of the cell to the baseline) and cell height.
u32 PlatFontAscent(const PlatFontFace* face);
u32 PlatFontCellHeight(const PlatFontFace* face);
// Tests: the folder the font files are looked up in (null: the system's).
void PlatFontSetDirForTest(const char* dir);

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
