// A skill's description for the shell: the rank range follows whether the skill has a title.
#include <gtest/gtest.h>

#include <string>

#include "Game/GmSkText.h"
#include "Game/View/GmApi.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"

namespace {

std::u16string GstCoded(const char16_t* coded) {
    return std::u16string(coded, TextGetLength(coded) - 1);
}

// The first skill past 0 with (or without) a title whose first value differs between ranks 12 and 15.
u32 GstFindSkill(bool titled) {
    for (u32 id = 1; id < CONST_SKILL_COUNT; ++id) {
        const ConstSkill* s = ConstSkillGet(id);
        if ((s->title != CONST_TITLE_NONE) != titled) continue;
        if (ConstSkillScaleValue(12, i32(s->scale1At0), i32(s->scale1At15)) !=
            ConstSkillScaleValue(15, i32(s->scale1At0), i32(s->scale1At15)))
            return id;
    }
    return 0;
}

TEST(GmApiSkillTextTest, RangeEndsAtTwelveWithoutATitleAndFifteenWithOne) {
    struct Case {
        bool titled;
        u32 last;
        u32 other;
    };
    for (const Case c : {Case{false, 12, 15}, Case{true, 15, 12}}) {
        const u32 id = GstFindSkill(c.titled);
        if (id == 0) {
            ADD_FAILURE() << "the skill table has no such skill: " << c.titled;
            continue;
        }
        for (u32 concise : {0u, 1u}) {
            const std::u16string text = GstCoded(GmApiSkillText(id, concise));
            EXPECT_EQ(text, GstCoded(GmSkDescribeSkillRange(id, 0, c.last, concise != 0))) << id;
            EXPECT_NE(text, GstCoded(GmSkDescribeSkillRange(id, 0, c.other, concise != 0))) << id;
        }
        // Any non-zero argument asks for the concise text.
        EXPECT_EQ(GstCoded(GmApiSkillText(id, 7)), GstCoded(GmApiSkillText(id, 1)));
    }
}

TEST(GmApiSkillTextTest, ConciseAndFullDiffer) {
    const ConstSkill* s = ConstSkillGet(345);
    if (s->conciseTextId == s->descTextId) GTEST_SKIP() << "skill 345 has one text";
    EXPECT_NE(GstCoded(GmApiSkillText(345, 1)), GstCoded(GmApiSkillText(345, 0)));
}

TEST(GmApiSkillTextTest, ASkillPastTheTableIsAFailedCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GmApiSkillText(CONST_SKILL_COUNT, 0), "");
}

}  // namespace
