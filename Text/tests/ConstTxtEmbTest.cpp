#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Text/ConstTxtEmb.h"

TEST(ConstTxtEmb, TranslationOnlyWhereCodePageAndLanguageBelongTogether) {
    struct Case {
        u32 cls, lang, slot;
    } cases[] = {
        {2, 1, 1}, {1, 2, 2}, {1, 5, 5},   {3, 6, 6}, {4, 7, 7},
        {5, 8, 8}, {6, 9, 9}, {7, 10, 10}, {1, 1, 0},  // Korean user on a Western code page: English
        {0, 3, 0}, {2, 2, 0}, {1, 6, 0},   {8, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.slot, ConstTxtEmbPickLanguage(c.cls, c.lang)) << c.cls << "/" << c.lang;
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

TEST(ConstTxtEmb, TranslationChosenByClassAndLanguage) {
    struct Case {
        u32 cls, lang, index;
        const char* want;
    } cases[] = {
        {1, 1, 53, "Yes"},  // code page 1252 with a Korean user: English
        {2, 1, 53, "예"},
        {1, 2, 53, "Oui"},
        {1, 3, 53, "Ja"},
        {1, 4, 53, "Sì"},
        {1, 5, 53, "Sí"},
        {3, 6, 53, "是"},
        {4, 7, 54, "否"},
        {5, 8, 53, "はい"},
        {6, 9, 53, "Tak"},
        {7, 10, 53, "Да"},
        {0, 10, 53, "Yes"},
        {7, 9, 53, "Yes"},
        // Names, addresses and paths stay as they are in every language.
        {2, 1, 27, "Vantreth"},
        {7, 10, 35, "C:\\Program Files"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.want, ConstTxtEmbGetFor(c.index, c.cls, c.lang)) << c.cls << "/" << c.lang;
}

// Callers format these texts: a translation must take the same arguments in the same order.
TEST(ConstTxtEmb, TranslationsKeepTheFormatArguments) {
    auto conversions = [](const char* s) {
        std::string out;
        for (; *s; ++s) {
            if (*s != '%') continue;
            out += *++s;
            if (!*s) break;
        }
        return out;
    };
    const u32 pick[][2] = {{2, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {3, 6}, {4, 7}, {5, 8}, {6, 9}, {7, 10}};
    for (u32 i = 0; i < CONST_TXT_EMB_COUNT; ++i) {
        const std::string english = conversions(ConstTxtEmbGet(i));
        for (const auto& p : pick) {
            const char* text = ConstTxtEmbGetFor(i, p[0], p[1]);
            ASSERT_NE(nullptr, text);
            EXPECT_EQ(english, conversions(text)) << "text " << i << " language " << p[1];
        }
    }
}

TEST(ConstTxtEmb, TranslatedTextsDifferFromEnglish) {
    // A translation column that silently fell back to English would pass the tests above.
    const u32 pick[][2] = {{2, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {3, 6}, {4, 7}, {5, 8}, {6, 9}, {7, 10}};
    for (const auto& p : pick) {
        u32 same = 0;
        for (u32 i = 0; i < CONST_TXT_EMB_COUNT; ++i)
            same += std::string(ConstTxtEmbGetFor(i, p[0], p[1])) == ConstTxtEmbGetFor(i, 0, 0);
        EXPECT_LE(same, 10u) << "language " << p[1];
    }
}

// On a UTF-8 system the user's locale alone decides: its language brings its own code page.
TEST(ConstTxtEmb, Utf8LocalePicksItsLanguage) {
    const char* saved = std::getenv("LC_ALL");
    const std::string keep = saved ? saved : "";
    setenv("LC_ALL", "ko_KR.UTF-8", 1);
    EXPECT_STREQ(ConstTxtEmbGetFor(0, 2, 1), ConstTxtEmbGet(0));
    EXPECT_STRNE(ConstTxtEmbGetFor(0, 0, 0), ConstTxtEmbGet(0));
    setenv("LC_ALL", "C", 1);
    EXPECT_STREQ(ConstTxtEmbGetFor(0, 0, 0), ConstTxtEmbGet(0));
    if (saved)
        setenv("LC_ALL", keep.c_str(), 1);
    else
        unsetenv("LC_ALL");
}
