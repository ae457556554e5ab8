// Skill texts that the windows and the in-game helpers share.
#pragma once
#include "Base/rtl/Types.h"
#include "Text/TextApi.h"

struct ConstSkill;

// The type name's text id: 1 for none, 3 when the tables name none (logged). `plain` drops the
// elite and alternate names; without concise descriptions the alternate names are dropped too.
u32 GmSkGetTypeTextId(u32 skill, bool plain);
u32 GmSkTypeTextIdOf(const ConstSkill* skill, bool plain, bool concise, bool deckMap);
const TextWord* GmSkGetTypeName(u32 skill);
float GmSkGetActivationTime(u32 skill);
// The attribute's name, or the empty text.
const TextWord* GmSkGetAttributeName(u32 skill);

// A skill's description with its values between two ranks (scaling values highlighted), its type name
// and its attribute or title line, as a coded string.
const char16_t* GmSkDescribeSkillRange(u32 skillId, u32 rankA, u32 rankB, bool concise);
const TextWord* GmSkDescribeOf(const ConstSkill* skill, u32 rankA, u32 rankB, bool concise, bool concisePref,
                               bool deckMap);
const TextWord* GmSkDescribeSkillAtRank(u32 skill, u32 rank);
// Ranks 0..12, or 0..15 for a title skill.
const TextWord* GmSkDescribeSkill(u32 skill);
// The same two over a record, with the wording preference and the map as they are now.
const TextWord* GmSkDescribeAtRankOf(const ConstSkill* skill, u32 rank);
const TextWord* GmSkDescribeSkillOf(const ConstSkill* skill);
// Seconds in quarters: a whole number and one of the fraction characters; seconds must not be negative.
const TextWord* GmSkFormatQuarters(float seconds);
