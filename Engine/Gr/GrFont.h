// Fonts: character ranges whose glyphs come from archive files or from memory, a line cell, coverage
// levels, measuring and text models.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

inline constexpr u32 GR_FONT_HANDLE_KEY = HandleKey("grfo");

struct GrFontSize {
    u32 width;
    u32 height;  // the line height in pixels
};

// A new "HGrFont" with the given cell (one reference for the caller); autoLevels 0 is a plain font,
// any other value derives levels and spacing from the glyphs.
HandleRecord* GrFontCreate(u32 autoLevels, GrFontSize size);
// The built-in face: an 18 x 21 cell whose glyphs (codes 33-126) need no file.
HandleRecord* GrFontCreateBuiltin();
// Codes first <= c < end are served by the named glyph file (copied), loaded on first use.
void GrFontAddRange(HandleRecord* font, u32 first, u32 end, const char16_t* fileName);
GrFontSize GrFontGetSize(HandleRecord* font);
// Counts the characters of text (at most length; a negative length runs to the 0) that fit into
// maxWidth, measured in units where the line cell is textSize high, and their width in those units.
// Flag 2: an underscore not preceded by a pending one takes no room but is counted.
void GrFontMeasureText(HandleRecord* font, const char16_t* text, i32 length, float maxWidth, float textSize,
                       u32 flags, u32* outCount, float* outWidth);
// A text model ("HGrModel", the caller's reference) of one line whose cell's lower-left corner is at
// position, clipped to clip (x0, y0, x1, y1); colour 0xAARRGGBB (bytes B, G, R, A in memory).
HandleRecord* GrFontBuildModel(HandleRecord* font, const char16_t* text, i32 length, float textSize,
                               const float position[3], const float clip[4], u32 color, u32 flags);
// Unloads file ranges unused for more than five minutes.
void GrFontTrimRanges();

// ---- Tests ----------------------------------------------------------------------------------------
struct GrFontRangeSeen {
    u32 first;
    u32 end;
    std::u16string file;
    u32 state = 0;
};
struct GrFontSeen {
    bool builtin;
    GrFontSize cell;
    std::vector<GrFontRangeSeen> ranges;
    u32 references;
    u8 levels[4];
    u32 spacing;
    u32 spaceAdvance;
};
GrFontSeen GrFontGetForTest(HandleRecord* font);
// Font objects alive and made so far.
u32 GrFontLiveCountForTest();
u32 GrFontCreatedCountForTest();
// The frame time the upkeep last set (tests move it).
void GrFontSetFrameTimeForTest(u32 ms);
inline constexpr u32 GR_TEXT_MODEL_TEXT_KEPT = 1024;
// What a text model was built from; null for another model or once too many models were built
// after it (the record of the last few thousand models is kept).
struct GrTextModelSeen {
    const HandleObject* font;  // not a reference
    u32 length;           // characters in the run
    std::u16string text;  // its first GR_TEXT_MODEL_TEXT_KEPT characters
    float textSize;
    float position[3];
    float clip[4];
    u32 color;
    u32 flags;
};
const GrTextModelSeen* GrFontGetModelForTest(HandleRecord* model);
u32 GrFontBuildCountForTest();
// The built-in glyph records (codes 33-126).
extern const u8 GR_FONT_BUILTIN_DATA[];
extern const u32 GR_FONT_BUILTIN_SIZE;
