/*
 * Checks the constant font and text style tables against fixed expectations. A font's index
 * encodes its set, size and slot, and its list of glyph files runs parallel to the table of code
 * ranges, so the order of both tables is part of what callers rely on. Indexes past either table
 * end the process.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Base/rtl/File.h"
#include "Text/ConstFont.h"
#include "Text/ConstTxtStyle.h"

TEST(ConstFont, RecordsRunSetThenSizeThenSlot) {
    const u32 sets[] = {0, 1, 6, 7, 8};
    for (u32 i = 0; i < CONST_FONT_COUNT; ++i) {
        const ConstFont* f = ConstFontGet(i);
        SCOPED_TRACE(i);
        // The index splits into set, size and slot: font 29 is in the second group of 24, so set
        // 1, with 29 / 8 % 3 = 0 as its size and 29 % 8 = 5 as its slot.
        EXPECT_EQ(sets[i / 24], f->fontSet);
        EXPECT_EQ(i / 8 % 3, f->textSize);
        EXPECT_EQ(i % 8, f->slot);
        EXPECT_GT(f->glyphHeight, 0u);  // a zero height would leave the font undefined
        EXPECT_GT(f->glyphWidth, 0u);
        // Every set has Latin glyphs; the files that exist are archive id names.
        ASSERT_NE(nullptr, f->glyphFiles[0]);
        EXPECT_NE(0u, FileNameToId(f->glyphFiles[0]));
        for (u32 k = 0; k < CONST_FONT_RANGES; ++k) {
            ASSERT_NE(nullptr, f->glyphFiles[k]);
            if (f->glyphFiles[k][0]) {
                EXPECT_NE(0u, FileNameToId(f->glyphFiles[k]));
            }
        }
    }
    // Hangul syllables only in the Korean set.
    EXPECT_EQ(0, ConstFontGet(0)->glyphFiles[9][0]);
    // Entry 9 is the range from 44032 up to 55204, and font 24 is the first one of set 1.
    EXPECT_NE(0, ConstFontGet(24)->glyphFiles[9][0]);
}

TEST(ConstFont, RangesAreTheThirteenHalfOpenCodeRanges) {
    // The end is exclusive, so the first range stops at 126. Starts do not rise throughout, as
    // 19968 follows 44032, so a lookup must not assume sorted ranges.
    const ConstFontRange want[] = {{33, 127},      {161, 255},     {256, 384},     {913, 1120},
                                   {8208, 9835},   {12288, 12320}, {12353, 12544}, {12549, 12586},
                                   {12593, 12687}, {44032, 55204}, {19968, 40870}, {63744, 64107},
                                   {65281, 65511}};
    const ConstFontRange* r = ConstFontGetRanges();
    for (u32 i = 0; i < CONST_FONT_RANGES; ++i) {
        EXPECT_EQ(want[i].first, r[i].first) << i;
        EXPECT_EQ(want[i].end, r[i].end) << i;
    }
}

TEST(ConstTxtStyle, StylesByIndex) {
    struct Case {
        u32 index, slot, flags, r, g, b;
        const char* name;
    } cases[] = {
        {0, 0, 0, 240, 240, 240, "Body"},
        {3, 0, 66, 255, 234, 184, ""},
        {7, 3, 64, 255, 245, 223, "Header1"},
        {9, 6, 16, 235, 215, 160, "BannerSub"},
        {14, 4, 0, 0, 21, 71, ""},
    };
    for (const Case& c : cases) {
        const ConstTxtStyle* s = ConstTxtStyleGet(c.index);
        EXPECT_EQ(c.index, s->index);
        EXPECT_EQ(c.slot, s->fontSlot);
        EXPECT_EQ(c.flags, s->flags);
        EXPECT_EQ(c.r, s->red);
        EXPECT_EQ(c.g, s->green);
        EXPECT_EQ(c.b, s->blue);
        EXPECT_STREQ(c.name, s->name);
    }
    for (u32 i = 0; i < CONST_TXT_STYLE_COUNT; ++i) EXPECT_EQ(i, ConstTxtStyleGet(i)->index);
}

TEST(ConstFontDeathTest, IndexesPastTheTablesAreFailedChecks) {
    EXPECT_EXIT(ConstFontGet(120), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConstTxtStyleGet(15), testing::ExitedWithCode(1), "");
}
