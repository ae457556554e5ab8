// Glyph storage (run-length coverage records, the per-range glyph table, coverage histograms),
// text colour tables and the coverage converters.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"

// ---- Glyph records ----------------------------------------------------------------------------------
inline constexpr u8 FNT_COVERAGE[16] = {0, 102, 121, 141, 151, 165, 175, 189, 198, 206, 214, 222, 231, 239, 247, 255};

struct FntGlyphInfo {
    u32 offset;
    u32 left[4];
    u32 width[4];
    u32 hasProfile;
    u32 range;
};

// Decodes one record. Reads never pass `end`: a record that would is marked bad and yields no more
// pixels, so that outside data cannot drive a read past its buffer.
struct FntRle {
    const u8* p = nullptr;
    const u8* end = nullptr;
    u32 phase = 0;  // 1: the next nibble is the high one of *p
    u32 width = 0;
    u32 height = 0;
    u32 top = 0;
    u32 remaining = 0;
    u32 run = 0;
    u8 value = 0;
    u32 mode = 0;
    bool bad = false;

    void Init(const u8* record, const u8* dataEnd);
    bool NextPixel(u8* out);
    bool NextRun(u8* outValue, u32* outLength);
    void Skip(u32 count);
    const u8* End() const { return p + phase; }

private:
    u32 Nibble();
    u32 Small();
    u32 RunLength();
    void ReadRun(bool first);
};

// Bytes of the record at offset (0 for a bad or truncated one), recording offset and range index.
u32 FntRecordSize(const u8* data, u32 dataSize, u32 offset, u32 range, FntGlyphInfo* info);
struct FntSize {
    u32 width;
    u32 height;
};
FntSize FntGlyphSize(const FntGlyphInfo* info, const u8* data, u32 dataSize);
u32 FntGlyphTop(const FntGlyphInfo* info, const u8* data, u32 dataSize);
// Clip {x0, y0, x1, y1}: x in glyph columns, y in line rows; dest addresses column x0 of row y0.
void DrawGlyph(const FntGlyphInfo* info, const u8* data, u32 dataSize, u8* dest, u32 pitch, const u32 clip[4]);

// ---- The glyph table of one range -------------------------------------------------------------------
struct FntHashRecord {
    FntGlyphInfo info;
    u16 code;
    u32 next;
};
struct FntHash {
    std::vector<FntHashRecord> records;
    u32 mask = 2047;
    void Insert(u32 code, const FntGlyphInfo& info);
    FntGlyphInfo* Find(u32 code);
    FntHashRecord* Next(FntHashRecord* previous, u32* outCode);
    void Clear() { std::vector<FntHashRecord>().swap(records); }
};

// ---- Coverage histograms ----------------------------------------------------------------------------
struct FntHist {
    u32 count[256];
    // False when a record passes the end (the counts then hold what came before it).
    bool Build(const u8* start, const u8* end);
    u32 Peak(u32 from, u32 to) const;
    u32 Percentile(u32 from, u32 to, u32 percent) const;
};

// ---- Colour tables ----------------------------------------------------------------------------------
using FntPixelConverter = u32 (*)(u32 format, u32 argb);
inline constexpr u32 FNT_TABLE_ENTRIES = 256 + 16 * 256;
void FntColorSetConverter(FntPixelConverter converter);
// The plain table (256 entries; the 16 x 256 over rows follow it).
const u32* FntColorGet(u32 format, const u8 color[4], u8 l0, u8 l1, u8 l2, u8 l3);
void FntColorAge(u32 freeAll);
// As FntColorAge, unseen by the device's trace (font destruction).
void FntColorAgeTables(u32 freeAll);
u32 FntColorCountForTest();
u32 FntColorBuildsForTest();

// ---- Converters -------------------------------------------------------------------------------------
enum : u32 {
    FNT_BOLD = 0x1,
    FNT_UNDERSCORE = 0x2,
    FNT_INVERT = 0x4,
    FNT_OUTLINE = 0x8,
    FNT_SHADOW = 0x10,
    FNT_RAISED = 0x20,
    FNT_GLOW = 0x40,
    FNT_STRIKE = 0x80,
    FNT_UNDERLINE = 0x100,
};
void FontConvert(void* const* destLevels, const u32 destOrigin[2], u32 destWidth, const u8* const* srcLevels,
                 const u32 srcSize[2], u32 levelCount, u32 effects, const u32* table, u32 bytesPerPixel);
// Registered converters (first wins per key).
u32 FntConvCountForTest();
