/*
 * Looks up skill and map records by id and holds the rules that work on them, such as value
 * scaling, bar conflicts and special map ranges. The Get functions fail a check on a bad index,
 * while the Find functions return null. Two sorted pointer indexes over the skills are built
 * together on first use and then shared.
 */
#include "Text/ConstSkill.h"

#include <cmath>

#include "Base/rtl/EdError.h"
#include "Text/ConstData.h"
#include "Text/ConstSort.h"

using namespace ConstData;

namespace {

// Up to index 10 the cost equals the index; after that it jumps, so 11 means 15. The last entry is
// -1, which is why the type is signed.
constexpr i32 kCost[CONST_SKILL_COST_COUNT] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, -1};
constexpr float kFifteenth = 1.0f / 15.0f;

struct SkillIndexes {
    const ConstSkill* byAttribute[CONST_SKILL_COUNT];
    const ConstSkill* byProfession[CONST_SKILL_COUNT];
    SkillIndexes() {
        ConstSortIndex(kSkills, CONST_SKILL_COUNT, byAttribute, [](const ConstSkill& s) { return u32(s.attribute); });
        ConstSortIndex(kSkills, CONST_SKILL_COUNT, byProfession, [](const ConstSkill& s) { return u32(s.profession); });
    }
};

const SkillIndexes& Indexes() {
    static const SkillIndexes s_indexes;
    return s_indexes;
}

}  // namespace

const ConstSkill* ConstSkillGet(u32 skillId) {
    ASSERT(skillId < CONST_SKILL_COUNT);
    return &kSkills[skillId];
}

const ConstSkill* ConstSkillFind(u32 skillId) {
    return skillId < CONST_SKILL_COUNT ? &kSkills[skillId] : nullptr;
}

i32 ConstSkillGetCost(u32 costIndex) {
    ASSERT(costIndex < CONST_SKILL_COST_COUNT);
    return kCost[costIndex];
}

// Rank 12 from 10 to 40 gives 10 + 24 = 34. Ranks above 15 extrapolate: rank 20 from 10 to 0 gives
// 10 - 13 = -3, returned as 0.
u32 ConstSkillScaleValue(u32 rank, i32 low, i32 high) {
    // Single precision throughout: descriptions must show the values the servers compute.
    const float step = float(high - low) * float(rank) * kFifteenth;
    const i32 value = low + i32(std::lrintf(step));
    return value < 0 ? 0u : u32(value);
}

// Steps of 7.5 ranks per level, halves rounded up: levels 1, 2, 3 and 4 give 0, 8, 15 and 23.
u32 ConstSkillRankOfLevel(u32 level) {
    return level == 0 ? 0 : ((level - 1) * 15 + 1) / 2;
}

bool ConstSkillIsInstantType(u32 type) {
    return type == 3 || type == 15 || type == 16 || type == 20;
}

bool ConstSkillKeepsMoving(const ConstSkill* skill) {
    ASSERT(skill);
    return ConstSkillIsInstantType(skill->type) || (skill->flags & CONST_SKILL_FLAG_MOVING);
}

u32 ConstSkillBarConflictsOf(const ConstSkill* skill, u32 slot, const ConstSkill* const* bar) {
    ASSERT(skill && bar);
    u32 mask = 0;
    u32 limited = 0;
    // The direction matters for the limit of three: the count runs from the last slot down, so the
    // leftmost slots are flagged. With such skills in slots 1, 4 and 6 and a fourth going into
    // slot 0, just bit 1 is set.
    for (i32 i = CONST_SKILL_BAR_SLOTS - 1; i >= 0; --i) {
        const ConstSkill* other = bar[i];
        ASSERT(other);
        const bool elsewhere = u32(i) != slot;
        bool conflict = false;
        // This test does not look at `slot`, so a skill already standing there is flagged too.
        if (other->skillId == skill->skillId && !(skill->flags & CONST_SKILL_FLAG_REPEATABLE)) {
            conflict = true;
        } else if ((skill->flags & other->flags & CONST_SKILL_FLAG_CAPSTONE) && elsewhere) {
            conflict = true;
        } else if ((skill->flags & other->flags & CONST_SKILL_FLAG_LIMIT_THREE) && elsewhere) {
            conflict = ++limited >= 3;
        } else {
            conflict = (skill->title == 5 && other->title == 6) || (skill->title == 6 && other->title == 5);
        }
        if (conflict) mask |= 1u << i;
    }
    return mask;
}

// Each id goes through ConstSkillGet, so CONST_SKILL_NONE is a failed check even for an empty
// slot.
u32 ConstSkillBarConflicts(u32 skillId, u32 slot, const u32* bar) {
    ASSERT(bar);
    const ConstSkill* records[CONST_SKILL_BAR_SLOTS];
    for (u32 i = 0; i < CONST_SKILL_BAR_SLOTS; ++i) records[i] = ConstSkillGet(bar[i]);
    return ConstSkillBarConflictsOf(ConstSkillGet(skillId), slot, records);
}

const ConstSkill* const* ConstSkillIndexByAttribute() {
    return Indexes().byAttribute;
}

const ConstSkill* const* ConstSkillIndexByProfession() {
    return Indexes().byProfession;
}

const ConstMission* ConstMissionGet(u32 mapId) {
    ASSERT(mapId < CONST_MISSION_COUNT);
    return &kMissions[mapId];
}

const ConstMission* ConstMissionFind(u32 mapId) {
    return mapId < CONST_MISSION_COUNT ? &kMissions[mapId] : nullptr;
}

const ConstStartMaps* ConstMissionGetStartMaps(u32 index) {
    ASSERT(index < CONST_START_MAPS_COUNT);
    return &kStartMaps[index];
}

const u32* ConstMissionGetWorldMaps(u32 index, u32* count) {
    ASSERT(index < CONST_WORLD_MAP_LISTS);
    ASSERT(count);
    *count = kWorldMapListCount[index];
    return kWorldMapList[index];
}

// Both ends of the range count: 823 and 836 match, 822 and 837 do not.
bool ConstMapUsesSkillVariants(u32 mapId) {
    return mapId == 796 || (mapId >= 823 && mapId <= 836);
}

bool ConstMapAllowsAllSkills(u32 mapId) {
    return mapId >= 721 && mapId <= 725;
}
