/*
 * Checks the table that sorts characters into numbered ranges, and the letter test and case
 * conversions beside it. The range cases sit mostly at the first and last character of a range or
 * just outside, where -1 means that no range applies.
 */
#include <gtest/gtest.h>

#include "Base/rtl/CharClass.h"

TEST(CharClass, RangesAndTheGapsBetween) {
    const struct {
        char16_t ch;
        i32 range;
    } cases[] = {
        {0x00, 0},    {0x1F, 0},    {0x20, 1},    {0x7E, 1},    {0x7F, -1},   {0xA0, -1},   {0xA1, 2},
        {0x17F, 2},   {0x180, -1},  {0x390, -1},  {0x391, 3},   {0x45F, 3},   {0x2010, 4},  {0x20B5, 4},
        {0x2100, 5},  {0x266A, 5},  {0x3000, 6},  {0x3020, -1}, {0x3041, 7},  {0x30A1, 8},  {0x30FE, 8},
        {0x3105, 9},  {0x3131, 10}, {0x318E, 10}, {0x4E00, 11}, {0x9FA5, 11}, {0x9FA6, -1}, {0xAC00, 12},
        {0xD7A3, 12}, {0xD800, -1}, {0xF900, 13}, {0xFA6A, 13}, {0xFF01, 14}, {0xFF64, 14}, {0xFF65, 15},
        {0xFF9F, 15}, {0xFFE0, 16}, {0xFFE6, 16}, {0xFFE7, -1}, {0xFFFF, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(StrCharRange(c.ch), c.range) << std::hex << int(c.ch);
}

TEST(CharClass, LettersAndAsciiCase) {
    EXPECT_FALSE(StrIsAlpha(u'5'));
    EXPECT_FALSE(StrIsAlpha(u'_'));
    EXPECT_TRUE(StrIsAlpha(0xD7));  // the Latin block is taken whole
    EXPECT_TRUE(StrIsAlpha(u'q'));
    EXPECT_TRUE(StrIsAlpha(0xAC00));
    EXPECT_TRUE(StrIsAlpha(0xFF21));
    EXPECT_FALSE(StrIsAlpha(0xFF10));
    // The counter is wider than the character, since a 16-bit one would wrap to 0 and never end
    // the loop.
    for (u32 c = 0; c < 0x10000; ++c) {
        const char16_t ch = static_cast<char16_t>(c);
        const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
        // Only the 26 ASCII letters may change: 0x61 becomes 0x41, while accented and full-width
        // letters stay as they are.
        ASSERT_EQ(StrCharToUpperAscii(ch), lower ? ch - 0x20 : ch);
        ASSERT_EQ(StrCharToLowerAscii(ch), upper ? ch + 0x20 : ch);
    }
}
