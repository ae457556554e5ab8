// What the template windows share: whether a template can be applied to an agent (the controlled
// character or a hero) and why not, building an agent's skill template, applying templates through
// the character and item modules' requests, and the bound check that every encode or save passes
// first. Nothing here keeps state.
#pragma once
#include "Base/rtl/Types.h"
#include "Client/Acct/AcctCliApi.h"
#include "Text/TextApi.h"

using SkillTemplate = AcctSkillTemplate;
using EquipmentTemplate = AcctEquipmentTemplate;

enum TemplateType : u32 {
    TEMPLATE_TYPE_SKILLS = 0,
    TEMPLATE_TYPE_EQUIPMENT = 1,
    TEMPLATE_TYPE_NONE = 2,  // the windows' state while no type is chosen
};

// A template applies only when its problem word is 0.
enum TemplateProblems : u32 {
    TEMPLATE_PROBLEM_LOCKED = 1,       // observing, or a combat instance
    TEMPLATE_PROBLEM_SECONDARY = 2,    // the character may not take the secondary profession
    TEMPLATE_PROBLEM_PROFESSION = 16,  // another profession than the agent's primary
};

inline constexpr u32 TEMPLATE_PROFESSION_NONE = 11;
// Skill 3068 retired in favour of 411; templates store the latter.
inline constexpr u32 TEMPLATE_SKILL_RETIRED = 3068;
inline constexpr u32 TEMPLATE_SKILL_SUCCESSOR = 411;
// Set in the item information of items made by PvP item creation.
inline constexpr u32 TEMPLATE_ITEM_CREATED = 0x10000000;

// Storage kind 0 only; types 0 and 1.
u32 TemplatesKindText(u32 storageKind, u32 type);
// The text id naming a profession; 0 and anything past 10 (server state) name none (text 3).
u32 TemplatesProfessionName(u32 profession);
// The first problem that has a text (16, then 2), as a coded string in the text pool; null for none.
const TextWord* TemplatesProblemText(u32 agent, u32 problems, u32 profession, u32 secondary);

bool TemplatesCheckSkills(u32 agent, const SkillTemplate* t, u32* problems = nullptr);
bool TemplatesCheckEquipment(u32 agent, const EquipmentTemplate* t, u32* problems = nullptr,
                             u32* profession = nullptr);
void TemplatesBuildSkills(u32 agent, SkillTemplate* out);
// Both require a passing check of the same template for the agent at the time of the call.
void TemplatesApplySkills(u32 agent, const SkillTemplate* t);
void TemplatesApplyEquipment(u32 agent, const EquipmentTemplate* t);

// A bar may hold a skill's variant version: templates store the base one, summaries show the one
// the current map uses. Ids past the skill table stay as they are (the bound check refuses them).
u32 TemplatesSkillBaseVersion(u32 skill);
u32 TemplatesSkillDisplayVersion(u32 skill);

// The account module's writer takes only values in its ranges, and its reader refuses more than the
// writer does; a template that would not read back as written is not valid. False with one level-2
// line; callers then encode, save and link nothing.
bool TemplatesBoundCheckSkills(const SkillTemplate* t);
bool TemplatesBoundCheckEquipment(const EquipmentTemplate* t);

// Equipment slots that an equipment template covers (slots 0 and 1 do not count).
bool TemplatesIsTemplateSlot(u32 slot);

// What the helpers read beside the character and item modules; tests replace it (null restores).
struct ConstSkill;
struct TemplatesWorld {
    const ConstSkill* (*skill)(u32 id);  // null for an id past the table
    bool (*observing)();
    u32 (*instanceType)();  // 0 outside combat
    u32 (*mapId)();
    u32 (*mapFlags)();
    u32 (*mapType)();
    // The profession a PvP item or upgrade belongs to, 11 for none.
    u32 (*pvpItemProfession)(u32 item);
    u32 (*pvpUpgradeProfession)(u32 upgrade);
};
void TemplatesSetWorldForTest(const TemplatesWorld* world);
const TemplatesWorld& TemplatesWorldNow();
