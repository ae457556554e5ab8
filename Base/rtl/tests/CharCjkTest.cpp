#include <gtest/gtest.h>

#include "Base/rtl/CharCjk.h"

TEST(CharCjk, ZeroOutsideTheRange) {
    for (u32 cp : {0u, 0x41u, 0x4DFFu, 0x9FA6u, 0xFFFFu, 0x14E00u, 0xFFFFFFFFu})
        EXPECT_EQ(CharCjkFlags(cp), 0) << cp;
    EXPECT_NE(CharCjkFlags(0x4E00), 0);
    EXPECT_NE(CharCjkFlags(0x9FA5), 0);
}

TEST(CharCjk, FirstBytes) {
    const u8 first[16] = {85, 85, 128, 85, 128, 128, 128, 85, 85, 85, 85, 85, 64, 85, 84, 128};
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(CharCjkFlags(0x4E00 + i), first[i]) << i;
}

// The documented figure of each flag against ours. Where no source yields the figure, our table
// keeps its own repertoire (see the generator) and this row pins it.
TEST(CharCjk, FlagCounts) {
    struct Row {
        u8 flag;
        u32 documented;
        u32 ours;
    } const rows[] = {
        {CHAR_CJK_KOREAN, 4620, 4620},     {CHAR_CJK_SET_02, 1794, 0},   // no source for this repertoire
        {CHAR_CJK_JAPANESE_1, 2966, 2965},                               // the level-1 kanji are 2,965
        {CHAR_CJK_JAPANESE_2, 3390, 3390}, {CHAR_CJK_NAME, 6035, 6355},  // both Japanese levels stand in for
                                                                         // the name repertoire
        {CHAR_CJK_SET_20, 0, 0},           {CHAR_CJK_SIMPLIFIED, 6763, 6763}, {CHAR_CJK_OTHER, 14139, 14139},
    };
    const u8* table = CharCjkTable();
    for (const Row& r : rows) {
        u32 n = 0;
        for (u32 i = 0; i < CHAR_CJK_COUNT; ++i) n += (table[i] & r.flag) != 0;
        EXPECT_EQ(n, r.ours) << "flag " << int(r.flag) << " (documented " << r.documented << ")";
    }
}

TEST(CharCjk, FlagsAreConsistent) {
    for (u32 cp = CHAR_CJK_FIRST; cp <= CHAR_CJK_LAST; ++cp) {
        const u8 f = CharCjkFlags(cp);
        ASSERT_EQ(!(f & CHAR_CJK_OTHER), !!(f & CHAR_CJK_SIMPLIFIED)) << std::hex << cp;
        ASSERT_FALSE((f & CHAR_CJK_JAPANESE_1) && (f & CHAR_CJK_JAPANESE_2)) << std::hex << cp;
        ASSERT_EQ(!!(f & CHAR_CJK_NAME), !!(f & (CHAR_CJK_JAPANESE_1 | CHAR_CJK_JAPANESE_2)))
            << std::hex << cp;
    }
}
