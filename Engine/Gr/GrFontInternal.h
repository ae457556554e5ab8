// What the font files share: the font object, its ranges, glyph lookup, the pen and the glyph page
// cache.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrFnt.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrTexture.h"

enum : u32 {
    FNT_RANGE_LOADED = 0,
    FNT_RANGE_FAILED = 1,
    FNT_RANGE_NOT_LOADED = 2,
    FNT_RANGE_MEMORY = 3,
    FNT_RANGE_UNLOADED = 4,
};

struct CIGrFontRange {
    u32 state = FNT_RANGE_NOT_LOADED;
    std::u16string file;
    u32 first = 0;
    u32 lastUse = 0;
    u32 end = 0;
    std::vector<u8> data;
    FntHash table;
};

struct FntDescriptor {
    u32 flags;
    u8 levels[4];
    u32 spacing;
    u32 spaceAdvance;
    u8 threshold;
};

class CIGrFont final : public HandleObject {
public:
    CIGrFont();
    ~CIGrFont() override;
    u32 metricsDirty = 1;
    u32 serial = 0;
    CIGrFontRange* recent = nullptr;
    CIGrFontRange* previous = nullptr;
    GrFontSize cell{};
    FntDescriptor desc{};
    std::vector<CIGrFontRange*> ranges;
    bool builtin = false;
};

CIGrFont* GrFontFromHandle(HandleRecord* font);
// Null for a space or a code no range serves (a failed range serves nothing).
const FntGlyphInfo* GrFontLookup(CIGrFont* font, u32 code);
void GrFontUpdateMetrics(CIGrFont* font);
const CIGrFontRange& GrFontRangeOf(const CIGrFont* font, const FntGlyphInfo* glyph);

struct FntPen {
    u32 x = 0;
    u32 r[4] = {};
    explicit FntPen(u32 start = 0) : x(start), r{start, start, start, start} {}
    u32 Place(const FntGlyphInfo& g, u32 spacing, bool force);
    u32 Advance(const FntGlyphInfo& g, u32 spacing);
    u32 Space(u32 advance);
};
// Spacing s and s0 of the text flags.
void FntSpacing(const CIGrFont* font, u32 flags, u32* s, u32* s0);
// Pixel width of the characters that fit into maxPixels; count out.
u32 FntMeasure(CIGrFont* font, const char16_t* text, const char16_t* end, u64 maxPixels, u32 flags, u32* outCount);

// The shared glyph page cache: a texture object (one reference for the caller) of the image's w x h
// corner in one of its 256 x 256 ARGB 4444 sheets, and the rectangle there.
CIGrTexture* GrFontCacheAddImage(const u32 size[2], void* const* levels, u32 format, const u32 imageSize[2],
                                 u32 levelCount, u32 outRect[4]);
u32 GrFontCacheSheetCountForTest();
class CIGrTextureSheet;
CIGrTextureSheet* GrFontCacheSheetForTest(u32 index);
