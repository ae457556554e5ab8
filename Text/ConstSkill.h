// Constant tables, part one: the lookup convention, skills and maps.
//
// Every constant module is a read-only table reached through bounds-checked lookups: an index past
// the table is a failed check (the program's own misuse). Values that arrive from servers or data
// files go through the *Find variants, which answer "none" instead. Records live for the whole
// process; names are text ids, never strings.
#pragma once
#include "Base/rtl/Types.h"

// "One past the last" ids, meaning none where records refer to one another.
inline constexpr u32 CONST_SKILL_COUNT = 3410;
inline constexpr u32 CONST_SKILL_NONE = 3410;
inline constexpr u32 CONST_MISSION_COUNT = 877;
inline constexpr u32 CONST_MISSION_NONE = 877;
inline constexpr u32 CONST_ATTRIB_COUNT = 51;
inline constexpr u32 CONST_ATTRIB_NONE = 51;
inline constexpr u32 CONST_TITLE_COUNT = 48;
inline constexpr u32 CONST_TITLE_NONE = 48;
inline constexpr u32 CONST_EFFECT_COUNT = 2077;
inline constexpr u32 CONST_EFFECT_NONE = 2077;
inline constexpr u32 CONST_PROFESSION_COUNT = 11;  // 0 none / common
inline constexpr u32 CONST_CHAPTER_COUNT = 6;
inline constexpr u32 CONST_TEXT_NONE = 100267;
inline constexpr u32 CONST_TEXT_UNKNOWN = 2180;

enum : u32 {
    CONST_SKILL_FLAG_SHOW_ICON9 = 0x1,
    CONST_SKILL_FLAG_CAPSTONE = 0x4,       // at most one on a bar
    CONST_SKILL_FLAG_REPEATABLE = 0x10,    // may stand on a bar more than once
    CONST_SKILL_FLAG_LIMIT_THREE = 0x80000,  // at most three on a bar
    CONST_SKILL_FLAG_MOVING = 0x800000,    // used without stopping movement
};
inline constexpr u32 CONST_SKILL_SCALE3_ICON7 = 0x20000;
inline constexpr u32 CONST_SKILL_NO_RECHARGE = 0x7FFFFFFF;
inline constexpr u32 CONST_SKILL_BAR_SLOTS = 8;
inline constexpr u32 CONST_SKILL_COST_COUNT = 19;

struct ConstSkill {
    u32 skillId;
    u32 serverTag;
    u32 chapter;
    u32 type;
    u32 flags;
    u32 weaponReq;
    u32 tipBits1;
    u32 tipBits2;
    u32 tipBits3;
    u32 comboReq;
    u8 profession;
    u8 attribute;
    u8 title;
    u8 pad0;
    u32 counterpartSkill;
    u8 comboStage;
    u8 targetType;
    u8 tipValue;
    u8 availability;
    u8 icon9Value;
    u8 costIndex;
    u8 extraCost;
    u8 pad1;
    u16 chargeCost;  // units of 1/25 charge
    u16 pad2;
    float activation;
    float secondDuration;
    u32 scale3At0;
    u32 scale3At15;
    u32 recharge;
    u32 serverId1;
    u32 serverId2;
    u32 smallValue;
    u32 scale1At0;
    u32 scale1At15;
    u32 scale2At0;
    u32 scale2At15;
    float distance1;
    float distance2;
    u32 effects[6];
    u32 iconFileId;
    u32 iconFileIdAlt;
    u32 nameTextId;
    u32 descTextId;
    u32 conciseTextId;
};

struct ConstMission {
    u32 chapter;
    u32 worldId;
    u32 regionId;
    u32 mapType;
    u32 flags;
    u32 mapFileId;
    u32 minPartySize;
    u32 maxPartySize;
    u32 partyCountReduction;
    u32 secondPartyLimit;
    u32 guildHeld;
    u32 mapValue1;
    u32 minLevel;
    u32 maxLevel;
    u32 tagQuestId;
    u32 parentMapId;
    u32 worldX;
    u32 worldY;
    u32 worldRect[4];
    u32 worldRect2[4];
    u32 minimapFileId;
    u32 mapValue2;
    u32 mapValue3;
    u32 nameTextId;
    u32 descTextId;
};
static_assert(sizeof(ConstMission) == 31 * 4);

enum : u32 {
    CONST_MISSION_FLAG_PARTY_A = 0x100,
    CONST_MISSION_FLAG_PARTY_B = 0x80000,
    CONST_MISSION_FLAG_DESCRIBE_PARENT = 0x8000000,
};

struct ConstStartMaps {
    u32 mapIds[3];  // 877 none
    u32 count;
    const u32* list;
};

inline constexpr u32 CONST_START_MAPS_COUNT = 6;
inline constexpr u32 CONST_WORLD_MAP_LISTS = 6;

const ConstSkill* ConstSkillGet(u32 skillId);
// Null for an id that names no skill (3410 and above): for ids from servers and files.
const ConstSkill* ConstSkillFind(u32 skillId);
i32 ConstSkillGetCost(u32 costIndex);
// low + round((high - low) * rank / 15) in single precision; 0 when negative.
u32 ConstSkillScaleValue(u32 rank, i32 low, i32 high);
// The attribute rank at which a concise text shows a skill of that level.
u32 ConstSkillRankOfLevel(u32 level);
bool ConstSkillIsInstantType(u32 type);
// Whether using the skill keeps the character moving (instant type or the moving flag).
bool ConstSkillKeepsMoving(const ConstSkill* skill);
// Bit i set when bar slot i conflicts with putting skillId into slot. Bar entries must be < 3410.
u32 ConstSkillBarConflicts(u32 skillId, u32 slot, const u32* bar);
// The same over records: `bar` holds the eight slots' records (the empty skill for an empty slot).
u32 ConstSkillBarConflictsOf(const ConstSkill* skill, u32 slot, const ConstSkill* const* bar);
// Pointer arrays of all 3410 records, sorted by attribute / profession (stable: by id within a key).
const ConstSkill* const* ConstSkillIndexByAttribute();
const ConstSkill* const* ConstSkillIndexByProfession();

const ConstMission* ConstMissionGet(u32 mapId);
const ConstMission* ConstMissionFind(u32 mapId);  // null past 876
const ConstStartMaps* ConstMissionGetStartMaps(u32 index);
const u32* ConstMissionGetWorldMaps(u32 index, u32* count);
bool ConstMapUsesSkillVariants(u32 mapId);
bool ConstMapAllowsAllSkills(u32 mapId);
