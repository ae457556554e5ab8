/*
 * Checks how the system language, taken from the locale, leads the language list and steers the
 * fallback choice, and how territories match and limit languages. The language tests share
 * process-wide state: the environment and the system language stay set after a test, so a test
 * that depends on them must set them first, as UseLocale does.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <vector>

#include "Os/OsSystem.h"
#include "Text/GmTerritory.h"
#include "Text/LangApi.h"

namespace {

std::vector<u32> Ordered() {
    std::vector<u32> out;
    for (u32 i = 0; i < LangGetCount(); ++i) out.push_back(LangGetOrdered(i));
    return out;
}

// Builds the order from a locale text through the same environment reading as start-up.
void UseLocale(const char* locale) {
    setenv("LC_ALL", locale, 1);
    LangSetSystemLanguage(static_cast<u32>(OsGetUserLanguage()));
}

// The chosen language moves to the front and the others keep their table order; an id that is not
// listed, such as 12, puts 0 first. Ids are not positions: the last of the twelve entries is
// language 17.
TEST(Lang, DisplayOrderPutsTheSystemLanguageFirst) {
    UseLocale("de_DE.UTF-8");
    EXPECT_EQ(Ordered(), (std::vector<u32>{3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 17}));
    EXPECT_EQ(LangGetOrderedNameText(0), 2566u);
    EXPECT_EQ(LangGetOrderedNameText(1), 2563u);
    EXPECT_EQ(LangGetOrderedNameText(11), 2572u);

    // Unlisted locale: English first, table order.
    UseLocale("pt_BR.UTF-8");
    EXPECT_EQ(Ordered(), (std::vector<u32>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17}));

    UseLocale("ru_RU.UTF-8");
    EXPECT_EQ(Ordered(), (std::vector<u32>{10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 17}));
    EXPECT_EQ(LangGetOrderedNameText(0), 58781u);

    // The further language is listed but no locale selects it; chosen directly it still leads.
    LangSetSystemLanguage(17);
    EXPECT_EQ(Ordered(), (std::vector<u32>{17, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    LangSetSystemLanguage(12);
    EXPECT_EQ(Ordered().front(), 0u);
}

TEST(Lang, FirstUseReadsTheLocale) {
    // The threadsafe style starts the test program anew for the child, so language state left by
    // earlier tests is gone. The child hands back the first entry as its exit code.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process, so the first use is this one.
    EXPECT_EXIT(
        {
            setenv("LC_ALL", "ja_JP.UTF-8", 1);
            std::exit(static_cast<int>(LangGetOrdered(0)));
        },
        testing::ExitedWithCode(8), "");
}

// A language allowed as secondary is returned as it is; otherwise the system language is tried,
// and 0 is the last resort. With Korean as system language 8 becomes 1, but with Japanese the
// fallback is 8 itself, also not allowed, so the answer is 0.
TEST(Lang, ChooseSecondaryFallsBackToTheSystemLanguage) {
    UseLocale("ko_KR.UTF-8");
    EXPECT_EQ(LangChooseSecondary(8), 1u);
    EXPECT_EQ(LangChooseSecondary(3), 3u);
    EXPECT_EQ(LangChooseSecondary(7), 7u);
    UseLocale("ja_JP.UTF-8");
    EXPECT_EQ(LangChooseSecondary(8), 0u);
    EXPECT_EQ(LangChooseSecondary(6), 0u);
    UseLocale("fr_FR.UTF-8");
    EXPECT_EQ(LangChooseSecondary(17), 2u);
    EXPECT_EQ(LangGetSystemLanguage(), 2u);
}

TEST(Lang, NameTextsAndAllowedLanguages) {
    struct Case {
        u32 lang, name, alt;
        // Ids outside the list, such as 11 or 18, share one text and count as allowed for primary
        // but not for secondary.
        bool primary, secondary;
    };
    const Case cases[] = {
        {0, 2563, 57796, true, true},
        {1, 2564, 57797, true, true},
        {5, 2568, 57801, true, true},
        {6, 2569, 57802, true, false},
        {7, 2570, 57803, false, true},
        {8, 57795, 57804, true, false},
        {9, 44179, 57805, true, false},
        {10, 58781, 58782, true, false},
        {11, 100267, 100267, true, false},
        {16, 100267, 100267, true, false},
        {17, 2572, 57806, true, false},
        {18, 100267, 100267, true, false},
        {0xFFFFFFFF, 100267, 100267, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        EXPECT_EQ(LangGetNameText(c.lang), c.name);
        EXPECT_EQ(LangGetAltNameText(c.lang), c.alt);
        EXPECT_EQ(LangIsPrimaryAllowed(c.lang), c.primary);
        EXPECT_EQ(LangIsSecondaryAllowed(c.lang), c.secondary);
    }
    EXPECT_EQ(LangGetCount(), 12u);
}

TEST(LangDeathTest, PositionBeyondTheListIsAFailedCheck) {
    EXPECT_EXIT(LangGetOrdered(12), testing::ExitedWithCode(1), "");
}

TEST(Territory, MatchAndDistrictLanguages) {
    struct Match {
        i32 a, b;
        bool match;
    };
    // Territories 1 and 4 match each other, 5 matches itself but not 6, and 7 does not match even
    // itself. As second argument, -2 matches 0, 3 and 4 but not 5 to 7.
    const Match matches[] = {
        {3, -2, true}, {0, -2, true},  {4, -2, true},  {5, -2, false}, {6, -2, false},         {7, -2, false},
        {5, 5, true},  {5, 6, false},  {6, 6, true},   {1, 4, true},   {0, 5, false},          {4, 7, false},
        {7, 7, false}, {-1, 0, false}, {0, -1, false}, {0, -3, false}, {2, 0x7FFFFFFF, false},
    };
    for (const Match& m : matches) {
        SCOPED_TRACE(testing::Message() << m.a << "," << m.b);
        EXPECT_EQ(GmTerritoryMatch(m.a, m.b), m.match);
    }

    struct District {
        i32 territory;
        u32 lang, district;
    };
    // A language comes back unchanged if the territory's list, read below for territory 2, holds
    // it, and becomes 0 otherwise: 9 stays 9, 8 gives 0.
    const District districts[] = {
        {2, 9, 9}, {2, 8, 0}, {1, 3, 0},  {2, 0, 0},  {2, 10, 10}, {2, 1, 0},
        {2, 6, 0}, {2, 7, 0}, {2, 11, 0}, {2, 17, 0}, {0, 0, 0},   {-1, 2, 0},
    };
    for (const District& d : districts) {
        SCOPED_TRACE(testing::Message() << d.territory << "," << d.lang);
        EXPECT_EQ(GmDistrictLanguage(d.territory, d.lang), d.district);
    }

    u32 n = 0;
    const u32* list = GmTerritoryLanguages(2, &n);
    EXPECT_EQ(std::vector<u32>(list, list + n), (std::vector<u32>{0, 2, 3, 4, 5, 9, 10}));
    list = GmTerritoryLanguages(5, &n);
    EXPECT_EQ(std::vector<u32>(list, list + n), (std::vector<u32>{0}));
}

}  // namespace
