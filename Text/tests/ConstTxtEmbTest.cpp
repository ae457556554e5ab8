#include <gtest/gtest.h>
#include "Text/ConstTxtEmb.h"

TEST(ConstTxtEmb, TranslationOnlyWhereCodePageAndLanguageBelongTogether) {
    struct Case {
        u32 cls, lang, slot;
    } cases[] = {
        {2, 1, 1}, {1, 2, 2}, {1, 5, 5}, {3, 6, 6}, {4, 7, 7}, {5, 8, 8}, {6, 9, 9}, {7, 10, 10},
        {1, 1, 0},  // Korean user on a Western code page: English
        {0, 3, 0}, {2, 2, 0}, {1, 6, 0}, {8, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.slot, ConstTxtEmbPickLanguage(c.cls, c.lang)) << c.cls << "/" << c.lang;
}

TEST(ConstTxtEmb, EnglishTextsByIndex) {
    EXPECT_STREQ("Vantreth is currently installed at this location:", ConstTxtEmbGet(0));
    EXPECT_STREQ("OK", ConstTxtEmbGet(13));
    EXPECT_STREQ("&Send report to Halberin", ConstTxtEmbGet(42));
    EXPECT_STREQ("Sho&w details >>", ConstTxtEmbGet(51));
    EXPECT_STREQ("OK", ConstTxtEmbGet(55));
    for (u32 i = 0; i < CONST_TXT_EMB_COUNT; ++i) EXPECT_NE(nullptr, ConstTxtEmbGet(i));
}

TEST(ConstTxtEmbDeathTest, IndexAboveSixtyIsAFailedCheck) {
    EXPECT_EXIT(ConstTxtEmbGet(61), testing::ExitedWithCode(1), "");
}
