/*
 * Checks the constant tables and lookups behind ConstApi.h: attributes by profession, appearance
 * numbers, the weekly rotation and a few small tables. Some tests compare with expected values
 * written out here, while others walk an index range and check a property such as ordering or a
 * round trip. Out-of-range arguments are expected to end the process, so they run as death tests.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Text/ConstApi.h"

TEST(ConstAttrib, NextOfProfessionWalksTableOrderThenNone) {
    // The cursor starts at 0 for each profession and carries the position between calls. Within a
    // profession the attributes must come in rising order.
    std::vector<bool> seen(CONST_ATTRIB_COUNT, false);
    for (u32 p = 0; p < CONST_PROFESSION_COUNT; ++p) {
        u32 cursor = 0, previous = 0, n = 0;
        for (u32 a = ConstAttribNextOfProfession(p, &cursor); a != CONST_ATTRIB_NONE;
             a = ConstAttribNextOfProfession(p, &cursor)) {
            ASSERT_LT(a, CONST_ATTRIB_COUNT);
            EXPECT_EQ(p, ConstAttribGetProfession(a));
            if (n++) {
                EXPECT_GT(a, previous);
            }
            EXPECT_FALSE(seen[a]);
            seen[a] = true;
            previous = a;
        }
        EXPECT_EQ(CONST_ATTRIB_NONE, ConstAttribNextOfProfession(p, &cursor));  // stays at the end
    }
    // With the check above that none was seen before, this shows that each attribute belongs to
    // exactly one profession.
    for (bool s : seen) EXPECT_TRUE(s);
    // Profession 3's attributes lie apart in the table.
    u32 cursor = 0;
    const u32 first = ConstAttribNextOfProfession(3, &cursor);
    const u32 second = ConstAttribNextOfProfession(3, &cursor);
    // Greater than first + 1 means that at least one other attribute lies between them, so the
    // walk has to skip entries instead of stopping at the first mismatch.
    EXPECT_GT(second, first + 1);
    EXPECT_EQ(1u, ConstAttribGetPrimary(first));
}

TEST(ConstAttrib, IndexByProfessionIsStable) {
    const ConstAttrib* const* index = ConstAttribIndexByProfession();
    // Neighbours must rise strictly by profession, then by attribute id, which also rules out
    // duplicates in the index.
    for (u32 i = 1; i < CONST_ATTRIB_COUNT; ++i)
        ASSERT_TRUE(index[i - 1]->profession < index[i]->profession ||
                    (index[i - 1]->profession == index[i]->profession &&
                     index[i - 1]->attributeId < index[i]->attributeId));
}

TEST(ConstChar, AppearanceFieldSevenMapping) {
    // In group 1, local 5 gives 0 and does not use up a number: for profession 1, locals 4, 5 and
    // 6 give 12, 0 and 13.
    struct Case {
        u32 profession, group, local, full;
    } cases[] = {
        {1, 1, 0, 8},  {1, 1, 4, 12}, {1, 1, 5, 0},  {1, 1, 6, 13}, {1, 2, 0, 14}, {1, 2, 3, 17},
        {2, 1, 4, 11}, {2, 1, 5, 0},  {2, 1, 6, 12}, {2, 2, 1, 14},
        {3, 1, 5, 0},  {3, 1, 2, 9},  {4, 2, 0, 12}, {5, 1, 5, 0},  {5, 1, 1, 7},  {5, 2, 7, 6},  {5, 2, 2, 13},
        {6, 1, 5, 0},  {6, 1, 0, 9},  {6, 2, 1, 15}, {7, 1, 3, 3},  {10, 2, 4, 4}, {1, 0, 3, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.full, ConstCharAppearanceToFull(7, c.profession, c.group, c.local))
            << c.profession << "/" << c.group << "/" << c.local;
    // The inverse, where the mapping is one to one.
    struct Back {
        u32 profession, full, local, group;
    } backs[] = {
        {1, 8, 0, 1}, {1, 13, 6, 1}, {1, 14, 0, 2}, {1, 3, 3, 0}, {2, 12, 6, 1}, {3, 12, 0, 2},
        {6, 10, 1, 1}, {8, 5, 5, 0}, {1, 32, 0, 0}, {1, 1000, 0, 0},
    };
    for (const Back& b : backs) {
        // Starting values that no row expects, so an output left unwritten shows up as a failure.
        u32 local = 99, group = 99;
        ConstCharAppearanceFromFull(7, b.profession, b.full, &local, &group);
        EXPECT_EQ(b.local, local) << b.profession << "/" << b.full;
        EXPECT_EQ(b.group, group) << b.profession << "/" << b.full;
    }
}

TEST(ConstChar, AppearanceOtherFieldsRoundTrip) {
    for (u32 field = 0; field < 7; ++field) {
        for (u32 p = 1; p <= 10; ++p) {
            for (u32 g = 0; g < 3; ++g) {
                for (u32 t = 0; t < ConstCharGetAppearanceCount(field, g, p, 0); ++t) {
                    const u32 full = ConstCharAppearanceToFull(field, p, g, t);
                    // Numbers at or above the limit are left out of the round trip.
                    if (full >= CONST_APPEARANCE_FULL_LIMIT) continue;
                    u32 local, group;
                    ConstCharAppearanceFromFull(field, p, full, &local, &group);
                    ASSERT_EQ(t, local);
                    ASSERT_EQ(g, group);
                }
            }
        }
    }
}

TEST(ConstChar, WeeklyRotation) {
    // A week is 10080 minutes, so 222660 + 10079 is the last minute of week 0 and one more starts
    // week 1.
    struct Case {
        u32 minutes, week, a, b;
    } cases[] = {
        {0, 0, 12, 28},                   // before the epoch: week 0, not a wrapped huge week
        {222659, 0, 12, 28},
        {222660, 0, 12, 28},
        {222660 + 10079, 0, 12, 28},
        {222660 + 10080, 1, 130, 9},
        {222660 + 10080 * 10, 10, 130, 6},
        {0xFFFFFFFF, (0xFFFFFFFFu - 222660) / 10080, 0, 0},
    };
    const u32 a[] = {12, 130, 25, 24, 131, 129, 23, 132, 128}, b[] = {28, 9, 14, 92, 6, 30};
    // The two lists have lengths 9 and 6 and wrap separately: week 10 takes a[1] = 130 and b[4] =
    // 6.
    for (const Case& c : cases) {
        EXPECT_EQ(c.week, ConstWeekNumber(c.minutes)) << c.minutes;
        EXPECT_EQ(a[c.week % 9], ConstWeeklyRotationAAt(c.minutes));
        EXPECT_EQ(b[c.week % 6], ConstWeeklyRotationBAt(c.minutes));
        // A zero marks the row whose rotation values are checked only through the lists above.
        if (c.a) {
            EXPECT_EQ(c.a, ConstWeeklyRotationAAt(c.minutes));
            EXPECT_EQ(c.b, ConstWeeklyRotationBAt(c.minutes));
        }
    }
}

TEST(ConstChar, SmallTables) {
    const u32 chapters[] = {0, 0, 0, 0, 0, 0, 0, 2, 2, 3, 3};
    for (u32 p = 0; p < CONST_PROFESSION_COUNT; ++p) EXPECT_EQ(chapters[p], ConstCharGetProfessionChapter(p));
    for (u32 n = 0; n < 8; ++n) EXPECT_EQ(28 + n, ConstCharGetSlotKind(n));
    EXPECT_TRUE(ConstCharIsNoneTag(0x6E6F6E63));
    EXPECT_TRUE(ConstCharIsNoneTag(0x6E6F6E6E));
    EXPECT_FALSE(ConstCharIsNoneTag(0x6E6F6E64));
    EXPECT_EQ(CONST_TITLE_COUNT - 1, ConstTitleGet(47)->track);
}

TEST(ConstCharDeathTest, BoundsAreFailedChecks) {
    EXPECT_EXIT(ConstAttribGetName(51), testing::ExitedWithCode(1), "");
    // Index 47 is accepted in SmallTables, so 48 tests the first index past the end.
    EXPECT_EXIT(ConstTitleGet(48), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConstCharGetProfessionName(11), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConstCharGetAppearanceCount(0, 0, 0, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConstChapterGetName(6), testing::ExitedWithCode(1), "");
}
