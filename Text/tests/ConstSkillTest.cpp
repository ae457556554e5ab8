/*
 * Checks the skill and mission tables and the rules computed from them. The rules for a skill bar
 * are tried on made-up records first, through ConstSkillBarConflictsOf, and then on the built-in
 * table through ConstSkillBarConflicts, which takes skill ids. Both answer with a bit mask in
 * which bit i marks slot i as in conflict with the skill to be placed. The table tests walk whole
 * tables, so a changed record that breaks a relation between its fields shows up here.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Text/ConstApi.h"

// The expected values follow low + (high - low) * rank / 15: rank 8 from 5 to 20 gives 5 + 15 * 8
// / 15 = 13. Rank 20 from 1 to 16 gives 21, as the rank is not capped at 15. A negative result
// becomes 0, as with rank 15 from 10 to -20.
TEST(ConstSkill, ScaleValueInSinglePrecision) {
    struct Case {
        u32 rank;
        i32 low, high;
        u32 want;
    } cases[] = {
        {0, 5, 20, 5}, {15, 5, 20, 20}, {8, 5, 20, 13}, {15, 10, -20, 0},
        {7, 0, 3, 1},  // 1.4 rounds down
        {5, 0, 3, 1},  // exactly 1.0 in single precision
        {20, 1, 16, 21},  // ranks above 15 run on
        {0, -5, 10, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, ConstSkillScaleValue(c.rank, c.low, c.high)) << c.rank << " " << c.low << " " << c.high;
    EXPECT_EQ(0u, ConstSkillRankOfLevel(0));
    EXPECT_EQ(8u, ConstSkillRankOfLevel(2));
    EXPECT_EQ(150u, ConstSkillRankOfLevel(21));
}

TEST(ConstSkill, CostTableAndInstantTypes) {
    // Up to index 10 the cost equals its index; from 11 on it has to be looked up, and the last
    // entry, index 18, is -1.
    const i32 want[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, -1};
    for (u32 i = 0; i < 19; ++i) EXPECT_EQ(want[i], ConstSkillGetCost(i));
    for (u32 t = 0; t < 30; ++t)
        EXPECT_EQ(t == 3 || t == 15 || t == 16 || t == 20, ConstSkillIsInstantType(t)) << t;
    ConstSkill moving{};
    moving.type = 1;
    moving.flags = CONST_SKILL_FLAG_MOVING;
    EXPECT_TRUE(ConstSkillKeepsMoving(&moving));
    // The type stays 1, so the flag alone makes the difference here.
    moving.flags = 0;
    EXPECT_FALSE(ConstSkillKeepsMoving(&moving));
}

namespace {

// A bar of fixture records: ids 100 + slot unless given.
struct Bar {
    ConstSkill records[8]{};
    // The pointers refer to this object's own records, so a copied Bar would still point into the
    // one it was copied from.
    const ConstSkill* ptrs[8];
    Bar() {
        for (u32 i = 0; i < 8; ++i) {
            // Ids 100 to 107 differ from the 7 and 9 used for the skills to be placed, so the
            // same-skill rule stays quiet unless a test asks for it.
            records[i].skillId = 100 + i;
            // The zero fill would leave title 0 instead of the value for no title.
            records[i].title = CONST_TITLE_NONE;
            ptrs[i] = &records[i];
        }
    }
};

ConstSkill Skill(u32 id, u32 flags, u32 title = CONST_TITLE_NONE) {
    ConstSkill s{};
    s.skillId = id;
    s.flags = flags;
    s.title = u8(title);
    return s;
}

}  // namespace

TEST(ConstSkill, CapstoneMarksTheOtherSlotNotTheTarget) {
    Bar bar;
    bar.records[5].flags = CONST_SKILL_FLAG_CAPSTONE;
    ConstSkill cap = Skill(7, CONST_SKILL_FLAG_CAPSTONE);
    EXPECT_EQ(1u << 5, ConstSkillBarConflictsOf(&cap, 3, bar.ptrs));
    // Replacing the capstone in its own slot is fine.
    EXPECT_EQ(0u, ConstSkillBarConflictsOf(&cap, 5, bar.ptrs));
}

TEST(ConstSkill, AtMostThreeLimitedSkills) {
    const u32 L = CONST_SKILL_FLAG_LIMIT_THREE;
    ConstSkill s = Skill(7, L);
    // Slots are counted from 7 down, leaving out the target, and marking starts at the third
    // limited skill. For slots 0, 2, 4, 6 and target 3, slots 6 and 4 are the two allowed, then 2
    // and 0 are marked, giving 4 + 1 = 5.
    struct Case {
        std::vector<u32> limitedSlots;
        u32 slot;
        u32 want;
    } cases[] = {
        {{1, 6}, 3, 0},                              // two others: a third is allowed
        {{0, 4, 6}, 3, 1u << 0},                     // three: the third seen from slot 7 down
        {{0, 2, 4, 6}, 3, (1u << 2) | (1u << 0)},    // and every later one
        {{0, 3, 4, 6}, 3, 1u << 0},                  // the target slot is not counted
    };
    for (const Case& c : cases) {
        // A new bar for each case keeps the flags of the previous one out.
        Bar bar;
        for (u32 i : c.limitedSlots) bar.records[i].flags = L;
        EXPECT_EQ(c.want, ConstSkillBarConflictsOf(&s, c.slot, bar.ptrs));
    }
}

TEST(ConstSkill, SameSkillAndOpposedTitles) {
    Bar bar;
    bar.records[6] = Skill(7, 0);
    ConstSkill s = Skill(7, 0);
    EXPECT_EQ(1u << 6, ConstSkillBarConflictsOf(&s, 2, bar.ptrs));
    // The flag is set on both records, the one in the bar and the one to be placed, and lifts the
    // conflict between equal ids.
    bar.records[6].flags = s.flags = CONST_SKILL_FLAG_REPEATABLE;
    EXPECT_EQ(0u, ConstSkillBarConflictsOf(&s, 2, bar.ptrs));

    // Titles 5 and 6 exclude each other, while a title does not conflict with itself: the skill
    // with title 5 marks slot 1, which holds 6, and leaves slot 4 alone.
    Bar titled;
    titled.records[1].title = 6;
    titled.records[4].title = 5;
    ConstSkill five = Skill(9, 0, 5), six = Skill(9, 0, 6);
    EXPECT_EQ(1u << 1, ConstSkillBarConflictsOf(&five, 0, titled.ptrs));
    EXPECT_EQ(1u << 4, ConstSkillBarConflictsOf(&six, 0, titled.ptrs));
}

TEST(ConstSkill, BarConflictsOverTheBuiltInTable) {
    // Two capstones of the table.
    const ConstSkill* const* byProf = ConstSkillIndexByProfession();
    std::vector<u32> caps;
    for (u32 i = 0; i < CONST_SKILL_COUNT && caps.size() < 2; ++i)
        if (byProf[i]->flags & CONST_SKILL_FLAG_CAPSTONE) caps.push_back(byProf[i]->skillId);
    // The lines below read caps[0] and caps[1], so the test must stop if the table has fewer than
    // two capstones.
    ASSERT_EQ(2u, caps.size());
    u32 bar[8] = {0, 0, 0, 0, 0, caps[1], 0, 0};
    // Just bit 5 is compared, so the result does not depend on what the table says about skill 0
    // in the other slots.
    EXPECT_EQ(1u << 5, ConstSkillBarConflicts(caps[0], 3, bar) & (1u << 5));
}

TEST(ConstSkill, TableShapeAndNoneEntries) {
    for (u32 i = 0; i < CONST_SKILL_COUNT; ++i) {
        const ConstSkill* s = ConstSkillGet(i);
        // Lookup by id is plain indexing, which holds as long as the record at position i has
        // skillId i.
        ASSERT_EQ(i, s->skillId);
        ASSERT_LE(s->profession, 10);
        ASSERT_TRUE(s->attribute <= CONST_ATTRIB_NONE && s->title <= CONST_TITLE_NONE);
        ASSERT_LT(s->costIndex, 19);
        ASSERT_TRUE(s->counterpartSkill <= CONST_SKILL_NONE);
        for (u32 e : s->effects) ASSERT_LE(e, CONST_EFFECT_NONE);
        if (s->scale3At0 == CONST_SKILL_SCALE3_ICON7) {
            ASSERT_EQ(0, s->extraCost);
        }
        // A skill has at most one of the two costs; the table's cost of -1 counts as a cost here
        // too.
        if (ConstSkillGetCost(s->costIndex) != 0) {
            ASSERT_EQ(0, s->chargeCost);
        }
    }
    // Find answers null for an id outside the table, where Get ends the program. The last valid id
    // is 3409.
    EXPECT_EQ(nullptr, ConstSkillFind(CONST_SKILL_NONE));
    EXPECT_EQ(ConstSkillGet(3409), ConstSkillFind(3409));
}

TEST(ConstSkill, IndexesAreSortedAndStable) {
    const ConstSkill* const* byAttr = ConstSkillIndexByAttribute();
    const ConstSkill* const* byProf = ConstSkillIndexByProfession();
    // Equal attributes or professions are ordered by skill id. The strict comparison also means
    // that no record can appear twice.
    for (u32 i = 1; i < CONST_SKILL_COUNT; ++i) {
        ASSERT_TRUE(byAttr[i - 1]->attribute < byAttr[i]->attribute ||
                    (byAttr[i - 1]->attribute == byAttr[i]->attribute && byAttr[i - 1]->skillId < byAttr[i]->skillId));
        ASSERT_TRUE(byProf[i - 1]->profession < byProf[i]->profession ||
                    (byProf[i - 1]->profession == byProf[i]->profession && byProf[i - 1]->skillId < byProf[i]->skillId));
    }
}

TEST(ConstMission, BoundsFlagsAndLists) {
    EXPECT_NE(nullptr, ConstMissionGet(876));
    EXPECT_EQ(nullptr, ConstMissionFind(877));
    for (u32 m = 0; m < CONST_MISSION_COUNT; ++m) {
        const ConstMission* r = ConstMissionGet(m);
        // World ids stop at 7, the last row that ConstWorldGet accepts.
        ASSERT_LE(r->worldId, 7u);
        if (r->flags & CONST_MISSION_FLAG_DESCRIBE_PARENT) {
            ASSERT_LT(r->parentMapId, CONST_MISSION_NONE);
        }
        EXPECT_EQ(m == 796 || (m >= 823 && m <= 836), ConstMapUsesSkillVariants(m)) << m;
        EXPECT_EQ(m >= 721 && m <= 725, ConstMapAllowsAllSkills(m)) << m;
        // The effect monitor reads the progress of maps of type 5 and 6 through their world.
        if (r->mapType == 5 || r->mapType == 6) {
            EXPECT_TRUE(r->worldId == 0 || r->worldId == 2 || r->worldId == 4 || r->worldId == 5 || r->worldId == 6)
                << m;
        }
    }
    // The six counts add up to 877, the number of valid mission ids (0 to 876).
    const u32 counts[] = {362, 15, 168, 185, 123, 24};
    for (u32 i = 0; i < 6; ++i) {
        u32 n = 0;
        const u32* list = ConstMissionGetWorldMaps(i, &n);
        EXPECT_EQ(counts[i], n);
        for (u32 k = 0; k < n; ++k) ASSERT_LT(list[k], CONST_MISSION_COUNT);
        const ConstStartMaps* s = ConstMissionGetStartMaps(i);
        for (u32 k = 0; k < s->count; ++k) ASSERT_LT(s->list[k], CONST_MISSION_COUNT);
    }
}

TEST(ConstSkillDeathTest, LookupsPastTheTableAreFailedChecks) {
    EXPECT_EXIT(ConstMissionGet(877), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConstSkillGet(3410), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConstSkillGetCost(19), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ConstMissionGetStartMaps(6), testing::ExitedWithCode(1), "");
    // Slot 3 holds the first id past the table, so the check must come from looking up the bar's
    // skills and not the skill to be placed.
    const u32 bar[8] = {0, 0, 0, 3410, 0, 0, 0, 0};
    EXPECT_EXIT(ConstSkillBarConflicts(1, 0, bar), testing::ExitedWithCode(1), "");
}

// Elite skills of types 1, 2, 13, 23 and 29 have no type name: the table holds none.
TEST(ConstSkill, NoEliteSkillOfATypeWithoutAnEliteName) {
    u32 elite = 0;
    for (u32 id = 1; id < CONST_SKILL_COUNT; ++id) {
        const ConstSkill* s = ConstSkillGet(id);
        if (!(s->flags & 0x4)) continue;
        ++elite;
        for (u32 type : {1u, 2u, 13u, 23u, 29u}) EXPECT_NE(s->type, type) << id;
    }
    // Without an elite skill in the table the loop would pass with nothing checked.
    EXPECT_GT(elite, 0u);
}
