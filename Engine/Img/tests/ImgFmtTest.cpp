/*
 * Pins the image format table, the channel masks, single-colour conversion and the rectangle copy
 * against literal values. The table queries come first because the later groups build on them:
 * masks are checked beside the widths, the search by masks is fed masks read from the table, and
 * conversion relies on both. Loops over the id range back the hand-picked rows, so a new or moved
 * format id shows up here. Queries with a format they cannot serve are expected to end the process
 * with code 1, which is why those checks are death tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgFmt.h"
#include "Os/tests/ExeTestReport.h"

namespace {

EXE_TEST_DATA_DIR_ENVIRONMENT();

TEST(ImgFmtTableTest, RowsOfTheFormatTable) {
    // One expected row of the table. The flags are written as plain numbers, so a renumbered flag
    // constant fails here even though tests that use the constants by name would still pass.
    struct Case {
        u32 format;
        const char16_t* name;
        u32 bits;
        u32 flags;
    };
    // Bits are per pixel also for block formats: a DXT1 block of 4 x 4 pixels takes 8 bytes, so 64
    // / 16 gives 4.
    const Case cases[] = {
        {IMG_FMT_ARGB_8888, u"ARGB 8888", 32, 0x0B2},
        {IMG_FMT_RGB_888, u"RGB 888", 24, 0x012},
        {IMG_FMT_RGB_565, u"RGB 565", 16, 0x012},
        {IMG_FMT_AL_8, u"AL 8", 8, 0x1A4},
        {IMG_FMT_P_8, u"P 8", 8, 0x078},
        {IMG_FMT_VU_88, u"VU 88", 16, 0x400},
        {IMG_FMT_DXT1, u"DXT1", 4, 0x071},
        {IMG_FMT_DXT5, u"DXT5", 8, 0x0B1},
        {IMG_FMT_DXTA, u"DXTA", 4, 0x0A1},
        {IMG_FMT_DXTN, u"DXTN", 8, 0x201},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::u16string(ImgFmtGetName(c.format)), c.name);
        EXPECT_EQ(ImgFmtGetBitsPerPixel(c.format), c.bits) << c.format;
        EXPECT_EQ(ImgFmtGetFlags(c.format), c.flags) << c.format;
    }
    EXPECT_EQ(ImgFmtGetAlphaBits(IMG_FMT_XRGB_8888), 8u);
    EXPECT_EQ(ImgFmtGetBlockSize(IMG_FMT_DXT1).width, 4u);
    EXPECT_EQ(ImgFmtGetBlockSize(IMG_FMT_P_8).height, 1u);
    // Block formats have to stay together at the end of the id range, since being one is the same
    // as having an id of at least IMG_FMT_DXT1.
    for (u32 f = 0; f < IMG_FMT_COUNT; ++f)
        EXPECT_EQ((ImgFmtGetFlags(f) & IMG_FMT_FLAG_BLOCK) != 0, f >= IMG_FMT_DXT1) << f;
}

// EXPECT_EXIT runs its statement in a child process, so the exit inside the query ends the child
// and the next check still runs.
TEST(ImgFmtTableDeathTest, NoFormatHasNoRow) {
    EXPECT_EXIT(ImgFmtGetName(IMG_FMT_NONE), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ImgFmtGetFlags(IMG_FMT_NONE), testing::ExitedWithCode(1), "");
}

TEST(ImgFmtTableDeathTest, EveryQueryRefusesFormat23) {
    EXPECT_EXIT(ImgFmtGetBitsPerPixel(IMG_FMT_NONE), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ImgFmtGetAlphaBits(IMG_FMT_NONE), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ImgFmtGetBlockSize(IMG_FMT_NONE), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ImgFmtGetMasks(IMG_FMT_NONE), testing::ExitedWithCode(1), "");
    // Conversion takes the destination format first, so this line and the next one put the bad id
    // on either side.
    EXPECT_EXIT(ImgFmtConvertColor(IMG_FMT_NONE, IMG_FMT_ARGB_8888, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ImgFmtConvertColor(IMG_FMT_ARGB_8888, IMG_FMT_NONE, 0), testing::ExitedWithCode(1), "");
}

// Each flag against the ids the format table sets it for.
TEST(ImgFmtTableTest, EachFlagIsSetForExactlyItsFormats) {
    struct Case {
        u32 flag;
        std::vector<u32> ids;
    };
    // The 1-bit and graded lists split the alpha list between them: 3 ids plus 11 ids make its 14,
    // and no id is in both. A new format with alpha belongs in the alpha list and in one of the
    // other two.
    const Case cases[] = {
        {IMG_FMT_FLAG_BLOCK, {15, 16, 17, 18, 19, 20, 21, 22}},
        {IMG_FMT_FLAG_BITFIELDS, {0, 1, 2, 3, 4, 5, 6, 12}},
        {IMG_FMT_FLAG_LUMINANCE, {8, 9, 10, 11}},
        {IMG_FMT_FLAG_PALETTE, {13}},
        {IMG_FMT_FLAG_COLOR, {0, 1, 2, 3, 4, 5, 6, 13, 15, 16, 17, 18, 19, 21}},
        {IMG_FMT_FLAG_ALPHA, {0, 2, 3, 8, 9, 10, 12, 13, 15, 16, 17, 18, 19, 20}},
        {IMG_FMT_FLAG_ALPHA_1BIT, {3, 13, 15}},
        {IMG_FMT_FLAG_ALPHA_GRADED, {0, 2, 8, 9, 10, 12, 16, 17, 18, 19, 20}},
        {IMG_FMT_FLAG_INTENSITY, {7, 8, 9, 10, 11}},
        {IMG_FMT_FLAG_DXTN, {22}},
        {IMG_FMT_FLAG_SIGNED, {14}},
    };
    for (const Case& c : cases)
        for (u32 f = 0; f < IMG_FMT_COUNT; ++f) {
            // Ids that are not listed are checked too, so a flag set for one format too many fails
            // just as a missing one does.
            const bool listed = std::find(c.ids.begin(), c.ids.end(), f) != c.ids.end();
            EXPECT_EQ((ImgFmtGetFlags(f) & c.flag) != 0, listed) << "flag " << c.flag << " format " << f;
        }
}

TEST(ImgFmtTableTest, AlphaBitsBitsPerPixelAndBlockSizes) {
    struct Case {
        u32 format;
        u32 alphaBits;
        u32 bits;
        u32 block;
    };
    // XRGB 8888 answers 8 alpha bits although its alpha mask is 0, so a nonzero width does not
    // prove that a format stores alpha. P 8 answers 1 although it has no masks at all.
    const Case cases[] = {
        {IMG_FMT_XRGB_8888, 8, 32, 1}, {IMG_FMT_ARGB_1555, 1, 16, 1}, {IMG_FMT_RGB_888, 0, 24, 1},
        {IMG_FMT_P_8, 1, 8, 1},        {IMG_FMT_A_8, 8, 8, 1},        {IMG_FMT_DXT1, 1, 4, 4},
        {IMG_FMT_DXT3, 4, 8, 4},       {IMG_FMT_DXTA, 4, 4, 4},       {IMG_FMT_DXTL, 0, 8, 4},
        {IMG_FMT_DXTN, 0, 8, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImgFmtGetAlphaBits(c.format), c.alphaBits) << c.format;
        EXPECT_EQ(ImgFmtGetBitsPerPixel(c.format), c.bits) << c.format;
        EXPECT_EQ(ImgFmtGetBlockSize(c.format).width, c.block) << c.format;
        EXPECT_EQ(ImgFmtGetBlockSize(c.format).height, c.block) << c.format;
    }
}

TEST(ImgFmtMasksTest, MasksFollowTheWidthsWithTwoExceptions) {
    struct Case {
        u32 format;
        ImgFmtMasks masks;
    };
    // Masks are in the order blue, green, red, alpha, packed from bit 0 upwards: RGB 565 gives 5
    // bits 0x1F, then 6 bits 0x7E0, then 5 bits 0xF800. Grey uses the red place. AL 8 has the same
    // 0xFF for grey and alpha because one byte serves as both, and VU 88 has its green mask above
    // its red one.
    const Case cases[] = {
        {IMG_FMT_ARGB_8888, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
        {IMG_FMT_XRGB_8888, {0xFF, 0xFF00, 0xFF0000, 0}},
        {IMG_FMT_ARGB_4444, {0xF, 0xF0, 0xF00, 0xF000}},
        {IMG_FMT_ARGB_1555, {0x1F, 0x3E0, 0x7C00, 0x8000}},
        {IMG_FMT_RGB_565, {0x1F, 0x7E0, 0xF800, 0}},
        {IMG_FMT_RGB_555, {0x1F, 0x3E0, 0x7C00, 0}},
        {IMG_FMT_AL_88, {0, 0, 0xFF, 0xFF00}},
        {IMG_FMT_AL_44, {0, 0, 0xF, 0xF0}},
        {IMG_FMT_AL_8, {0, 0, 0xFF, 0xFF}},
        {IMG_FMT_L_8, {0, 0, 0xFF, 0}},
        {IMG_FMT_A_8, {0, 0, 0, 0xFF}},
        {IMG_FMT_VU_88, {0, 0xFF00, 0xFF, 0}},
        {IMG_FMT_R_32F, {0, 0, 0, 0}},
        {IMG_FMT_P_8, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(ImgFmtGetMasks(c.format), c.masks) << c.format;
    for (u32 f = IMG_FMT_DXT1; f <= IMG_FMT_DXTN; ++f) EXPECT_EQ(ImgFmtGetMasks(f), ImgFmtMasks{}) << f;
}

TEST(ImgFmtMasksTest, SearchTakesTheLowestIdOfTheWantedKind) {
    struct Case {
        ImgFmtMasks masks;
        bool luminance;
        u32 format;
    };
    // All four masks have to match: the 565 masks with a stray alpha bit of 1 find nothing. Four
    // zero masks also find nothing, although P 8 and R 32F have exactly those.
    const Case cases[] = {
        {{0xFF, 0xFF00, 0xFF0000, 0}, false, IMG_FMT_XRGB_8888},  // never RGB 888
        {{0, 0, 0xFF, 0xFF}, true, IMG_FMT_AL_8},
        {{0, 0, 0xFF, 0}, true, IMG_FMT_L_8},
        {{0, 0, 0xFF, 0xFF00}, true, IMG_FMT_AL_88},
        {{0, 0, 0xF, 0xF0}, true, IMG_FMT_AL_44},
        {{0, 0, 0xFF, 0}, false, IMG_FMT_NONE},  // grey layouts are not searched without luminance
        {{0, 0, 0, 0xFF}, false, IMG_FMT_A_8},
        {{0, 0xFF00, 0xFF, 0}, false, IMG_FMT_NONE},  // VU 88 has neither flag
        {{0x1F, 0x7E0, 0xF800, 1}, false, IMG_FMT_NONE},
        {{0, 0, 0, 0}, false, IMG_FMT_NONE},
    };
    for (const Case& c : cases) EXPECT_EQ(ImgFmtFindByMasks(c.masks, c.luminance), c.format);
    // Every bit-field format is found by its own masks, but for the 24-bit twin of XRGB 8888.
    for (u32 f = 0; f < IMG_FMT_COUNT; ++f) {
        // Grey layouts are found only with luminance set and zero masks are never found, so the
        // round trip holds for formats with the bit-field flag alone.
        if (!(ImgFmtGetFlags(f) & IMG_FMT_FLAG_BITFIELDS)) continue;
        EXPECT_EQ(ImgFmtFindByMasks(ImgFmtGetMasks(f), false), f == IMG_FMT_RGB_888 ? IMG_FMT_XRGB_8888 : f);
    }
}

TEST(ImgFmtColorTest, ConvertsOneColourBetweenFormats) {
    struct Case {
        u32 dest;
        u32 src;
        u32 value;
        u32 expected;
    };
    const u32 orange = 0x80FF8000;  // alpha 0x80, red 0xFF, green 0x80, blue 0
    // Narrowing 0x80 to 4 bits gives 8 and 0xFF gives 0xF, hence 0x8F80 for ARGB 4444. Widening
    // fills the whole byte range instead of appending zeros: the nibbles of 0x1234 become 0x11,
    // 0x22, 0x33 and 0x44, and the single alpha bit of ARGB 1555 becomes 0xFF. The grey average is
    // cut, not rounded: 383 / 3 gives 127.
    const Case cases[] = {
        {IMG_FMT_RGB_565, IMG_FMT_ARGB_8888, orange, 0xFC00},  // red 31, green 32
        {IMG_FMT_L_8, IMG_FMT_ARGB_8888, orange, 127},         // (255 + 128 + 0) / 3
        {IMG_FMT_A_8, IMG_FMT_ARGB_8888, orange, 0x80},
        {IMG_FMT_ARGB_1555, IMG_FMT_ARGB_8888, orange, 0xFE00},  // alpha 1, red 31, green 16
        {IMG_FMT_AL_88, IMG_FMT_ARGB_8888, orange, 0x807F},      // grey keeps the alpha
        {IMG_FMT_ARGB_4444, IMG_FMT_ARGB_8888, orange, 0x8F80},
        {IMG_FMT_XRGB_8888, IMG_FMT_ARGB_8888, orange, 0xFF8000},
        {IMG_FMT_RGB_888, IMG_FMT_ARGB_8888, orange, 0xFF8000},
        {IMG_FMT_ARGB_8888, IMG_FMT_RGB_565, 0x0841, 0xFF080808},  // red 1, green 2, blue 1
        {IMG_FMT_ARGB_8888, IMG_FMT_L_8, 0x40, 0xFF404040},
        {IMG_FMT_ARGB_8888, IMG_FMT_AL_8, 0x40, 0x40404040},
        {IMG_FMT_ARGB_8888, IMG_FMT_ARGB_4444, 0x1234, 0x11223344},
        {IMG_FMT_ARGB_8888, IMG_FMT_ARGB_1555, 0x8000, 0xFF000000},
        {IMG_FMT_ARGB_8888, IMG_FMT_XRGB_8888, 0x12345678, 0xFF345678},  // the missing alpha reads 255
        {IMG_FMT_L_8, IMG_FMT_AL_88, 0x1234, 0x34},                      // grey to grey as it is
        {IMG_FMT_RGB_565, IMG_FMT_ARGB_8888, 0xFFFBFDFB, 0xFFFF},        // 251 and 253 reach the top
        {IMG_FMT_RGB_565, IMG_FMT_ARGB_8888, 0xFF030103, 0},             // 3 and 1 stay at 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImgFmtConvertColor(c.dest, c.src, c.value), c.expected)
            << std::hex << c.dest << " from " << c.src << " " << c.value;
}

// Narrowing what widening made gives the code back, for every code of every narrow layout.
TEST(ImgFmtColorTest, WidenedColoursNarrowBackToTheirCodes) {
    for (u32 format : {IMG_FMT_RGB_565, IMG_FMT_ARGB_4444, IMG_FMT_ARGB_1555, IMG_FMT_RGB_555})
        for (u32 v = 0; v < 0x10000; ++v) {
            const u32 argb = ImgFmtConvertColor(IMG_FMT_ARGB_8888, format, v);
            const u32 back = ImgFmtConvertColor(format, IMG_FMT_ARGB_8888, argb);
            // Bit 15 of RGB 555 belongs to no channel and is lost on the way: 0x8001 comes back as
            // 0x0001.
            const u32 used = format == IMG_FMT_RGB_555 ? 0x7FFF : 0xFFFF;
            if (back != (v & used)) {
                ADD_FAILURE() << format << " " << v;
                // Leaves only the loop over the codes, so a broken format reports its first bad
                // code instead of thousands, and the next format is still tried.
                break;
            }
        }
}

TEST(ImgFmtColorDeathTest, ASideWithoutChannelLayoutIsRefused) {
    // VU 88 has nonzero masks and is refused like the others, so having masks is not enough for a
    // conversion.
    for (u32 other : {IMG_FMT_P_8, IMG_FMT_DXT1, IMG_FMT_VU_88, IMG_FMT_R_32F}) {
        EXPECT_EXIT(ImgFmtConvertColor(other, IMG_FMT_ARGB_8888, 0), testing::ExitedWithCode(1), "") << other;
        EXPECT_EXIT(ImgFmtConvertColor(IMG_FMT_ARGB_8888, other, 0), testing::ExitedWithCode(1), "") << other;
    }
}

TEST(ImgBltRectTest, EqualFormatsCopyBetweenPitchesClippedToTheDestination) {
    u16 src[4][8];
    // Each source pixel names its own place, row in the high byte and column in the low one, so a
    // wrong offset can be read from the value.
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 8; ++x) src[y][x] = u16(0x100 * y + x);
    u16 dest[4][4];
    std::memset(dest, 0, sizeof dest);
    void* d[1] = {dest};
    const void* s[1] = {src};
    // Pitches are in bytes, not pixels: 4 and 8 pixels of 2 bytes each.
    const u32 destPitch = 8, srcPitch = 16;
    // Starts at a value other than the expected one, so the check proves that the call wrote it.
    u32 kind = 9;
    ImgBltRect(d, nullptr, IMG_FMT_RGB_565, ImgPoint{2, 1}, ImgSize{4, 4}, &destPitch, s, nullptr,
               IMG_FMT_RGB_565, ImgRect{1, 1, 4, 3}, ImgSize{8, 4}, &srcPitch, 1, 0, &kind);
    EXPECT_EQ(kind, 1u);
    EXPECT_EQ(dest[1][2], 0x101);
    EXPECT_EQ(dest[1][3], 0x102);  // three wide, two fit
    // The rectangle is left, top, right, bottom with the last two exclusive, here columns 1 to 3
    // and rows 1 to 2. Destination column 3, row 2 is one step right and down from the target
    // point, so it takes source column 2, row 2: 0x202. Row 3 stays 0 because the rectangle is
    // only two rows high.
    EXPECT_EQ(dest[2][3], 0x202);
    EXPECT_EQ(dest[3][2], 0);
    EXPECT_EQ(dest[0][2], 0);
}

}  // namespace
