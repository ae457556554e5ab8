#include "Text/ConstFont.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"

namespace {

// Glyph files are game data: record r's file for range k is archive file FILE_ID_FIRST + 13 r + k.
// Every set covers the Latin, Greek, Cyrillic and punctuation ranges (0..4); the sets for Korean
// (1), Chinese traditional (6), Chinese simplified (7) and Japanese (8) add their scripts' ranges.
constexpr u32 FILE_ID_FIRST = 0x20000;
constexpr u32 SETS[CONST_FONT_SETS] = {0, 1, 6, 7, 8};
constexpr u16 SET_RANGES[CONST_FONT_SETS] = {
    0x001F,  // 0: ranges 0..4
    0x033F,  // 1: + CJK punctuation, Hangul jamo, Hangul syllables
    0x1CBF,  // 6: + CJK punctuation, bopomofo, ideographs, compatibility ideographs, full width
    0x143F,  // 7: + CJK punctuation, ideographs, full width
    0x147F,  // 8: + CJK punctuation, kana, ideographs, full width
};
constexpr u32 BASE_HEIGHT[CONST_FONT_SIZES] = {12, 14, 16};
// Slots 0..7: body, emphasis, small, header 1, header 2, large, banner, banner sub.
constexpr i32 SLOT_HEIGHT[CONST_FONT_SLOTS] = {0, 0, -2, 8, 4, 2, 12, 6};
constexpr u32 SLOT_FLAGS[CONST_FONT_SLOTS] = {0, 1, 0, 1, 1, 0, 1, 1};

constexpr ConstFontRange s_ranges[CONST_FONT_RANGES] = {
    {33, 127},      {161, 255},     {256, 384},     {913, 1120},    {8208, 9835},
    {12288, 12320}, {12353, 12544}, {12549, 12586}, {12593, 12687}, {44032, 55204},
    {19968, 40870}, {63744, 64107}, {65281, 65511},
};

struct FontTable {
    ConstFont fonts[CONST_FONT_COUNT];
    char16_t names[CONST_FONT_COUNT][CONST_FONT_RANGES][FILE_ID_NAME_CHARS];

    FontTable() {
        for (u32 r = 0; r < CONST_FONT_COUNT; ++r) {
            const u32 set = r / (CONST_FONT_SIZES * CONST_FONT_SLOTS);
            const u32 size = r / CONST_FONT_SLOTS % CONST_FONT_SIZES;
            const u32 slot = r % CONST_FONT_SLOTS;
            ConstFont& f = fonts[r];
            f.fontSet = SETS[set];
            f.textSize = size;
            f.slot = slot;
            f.flags = SLOT_FLAGS[slot];
            f.glyphHeight = static_cast<u32>(static_cast<i32>(BASE_HEIGHT[size]) + SLOT_HEIGHT[slot]);
            f.glyphWidth = f.glyphHeight / 2 + 1;
            for (u32 k = 0; k < CONST_FONT_RANGES; ++k) {
                names[r][k][0] = 0;
                if (SET_RANGES[set] & (1u << k))
                    FileIdToName(FILE_ID_FIRST + CONST_FONT_RANGES * r + k, names[r][k]);
                f.glyphFiles[k] = names[r][k];
            }
        }
    }
};

const FontTable& Table() {
    static const FontTable table;
    return table;
}

}  // namespace

const ConstFont* ConstFontGet(u32 index) {
    ASSERT(index < CONST_FONT_COUNT);
    return &Table().fonts[index];
}

const ConstFontRange* ConstFontGetRanges() {
    return s_ranges;
}
