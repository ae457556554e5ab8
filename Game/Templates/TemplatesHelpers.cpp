// Template checks, building and application, and the bound check before encoding.
#include "Game/Templates/TemplatesHelpers.h"

#include "Base/compress/BitStream.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Game/Items/GmItemAgent.h"
#include "Text/ConstChar.h"
#include "Text/ConstItem.h"
#include "Text/ConstSkill.h"

namespace {

constexpr u32 TEXT_KIND_SKILLS = 54246;
constexpr u32 TEXT_KIND_EQUIPMENT = 54245;
constexpr u32 TEXT_OTHER_PROFESSION = 47356;
constexpr u32 TEXT_SECONDARY_REFUSED = 47352;
constexpr u32 TEXT_NO_NAME = 3;
// Tells the two halves of a counterpart pair apart: the skill with the flag is the variant, the
// one without it is the base. TemplatesSkillBaseVersion swaps when it is set,
// TemplatesSkillDisplayVersion when it is clear.
constexpr u32 SKILL_FLAG_VARIANT = 0x400000;
constexpr u32 MAP_FLAG_VARIANTS = 0x40000;
constexpr u32 MAP_TYPE_VARIANTS = 4;
constexpr u32 CREATE_LAST_VALUE = 255;
constexpr u32 EQUIPMENT_ITEMS = 7;
constexpr u32 UPGRADES = 3;

// The constant tables do not carry the profession of PvP items and upgrades yet: every one reads as
// belonging to none, which never raises a problem.
u32 NoProfession(u32) {
    return TEMPLATE_PROFESSION_NONE;
}

// Filled by position, so the order must follow the fields of TemplatesWorld. Instance type, map
// id, map flags and map type share one signature, and swapping two of them would still compile.
const TemplatesWorld kGameWorld = {
    ConstSkillFind,   MsCliIsObserving, MsCliGetInstanceType, MsCliGetMapId,
    MsCliGetMapFlags, MsCliGetMapType,  NoProfession,         NoProfession,
};
// The skill version helpers and both checks read the world through this pointer. It is kept as
// given, so a test's table has to live until the world is restored.
const TemplatesWorld* g_world = &kGameWorld;

bool IsControlled(u32 agent) {
    return agent == CharCliGetControlledAgentId();
}

// One level-2 line names the first value out of range.
bool Refuse(const char* what, u32 index, u32 value) {
    // Returns false so that a check can log and leave in one return statement.
    LogPrintA(2, "Templates: template not valid (%s %u is %u)", what, index, value);
    return false;
}

// Writes the code's bits and reads them back as a pasted code would be read.
template <class T>
bool ReadsBack(const T* t, void (*write)(BitWriter*, const T*), bool (*read)(T*, BitReader*)) {
    // The answer is the reader's verdict alone; the decoded values are not compared with the
    // source. The writer takes only values in its ranges, so both bound checks test the ranges
    // before they come here.
    Array<u8> bits(64);
    BitWriter writer;
    BitWriterInit(&writer, &bits);
    write(&writer, t);
    // The flush comes before the reader is set up on the array, so that the reader gets the whole
    // code.
    BitWriterFlush(&writer);
    BitReader reader;
    BitReaderInitArray(&reader, bits);
    T back;
    return read(&back, &reader);
}

}  // namespace

void TemplatesSetWorldForTest(const TemplatesWorld* world) {
    g_world = world ? world : &kGameWorld;
}

const TemplatesWorld& TemplatesWorldNow() {
    return *g_world;
}

bool TemplatesIsTemplateSlot(u32 slot) {
    return slot >= 2 && slot <= 8;
}

u32 TemplatesKindText(u32 storageKind, u32 type) {
    // TEMPLATE_TYPE_NONE (2) fails here, which lets the line below treat whatever is not skills as
    // equipment.
    ASSERT(storageKind == 0 && type <= TEMPLATE_TYPE_EQUIPMENT);
    return type == TEMPLATE_TYPE_SKILLS ? TEXT_KIND_SKILLS : TEXT_KIND_EQUIPMENT;
}

u32 TemplatesProfessionName(u32 profession) {
    return profession == 0 || profession >= CONST_PROFESSION_COUNT ? TEXT_NO_NAME
                                                                   : ConstCharGetProfessionName(profession);
}

const TextWord* TemplatesProblemText(u32 agent, u32 problems, u32 profession, u32 secondary) {
    ASSERT(agent);
    // The profession problem wins over the secondary one: a word of 18 (16 + 2) gives the
    // profession text. A word of 1 has no text here and falls through to null, while 3 (1 + 2) can
    // still give the secondary text.
    if (problems & TEMPLATE_PROBLEM_PROFESSION) {
        return TextMakeArgs(TEXT_OTHER_PROFESSION, TEXT_ARG_CODED1,
                            TextMake(TemplatesProfessionName(profession)), TEXT_ARG_CODED2,
                            TextMake(TemplatesProfessionName(CharCliGetProfessionPrimary(agent))),
                            TEXT_ARG_CODED3, CharCliGetAgentName(agent), TEXT_ARG_END);
    }
    // The bit is only ever set for the controlled character's used secondary profession; a word that
    // no longer fits the agent names nothing.
    if ((problems & TEMPLATE_PROBLEM_SECONDARY) && IsControlled(agent) && secondary != 0)
        return TextMakeArgs(TEXT_SECONDARY_REFUSED, TEXT_ARG_CODED1,
                            TextMake(TemplatesProfessionName(secondary)), TEXT_ARG_END);
    return nullptr;
}

u32 TemplatesSkillBaseVersion(u32 skill) {
    if (!skill) return 0;
    const ConstSkill* s = g_world->skill(skill);
    // A skill without a counterpart, or one that is already the base, keeps its id; so does an id
    // for which the lookup gives null.
    if (s && s->counterpartSkill != CONST_SKILL_NONE && (s->flags & SKILL_FLAG_VARIANT))
        skill = s->counterpartSkill;
    // Comes after the swap, so a variant whose counterpart is 3068 also ends as 411.
    return skill == TEMPLATE_SKILL_RETIRED ? TEMPLATE_SKILL_SUCCESSOR : skill;
}

u32 TemplatesSkillDisplayVersion(u32 skill) {
    const TemplatesWorld& w = *g_world;
    // Either the map flag or the map type is enough to show variants. Elsewhere the id comes back
    // unchanged, 411 included.
    if (!skill || (!(w.mapFlags() & MAP_FLAG_VARIANTS) && w.mapType() != MAP_TYPE_VARIANTS)) return skill;
    const ConstSkill* s = w.skill(skill);
    if (s && s->counterpartSkill != CONST_SKILL_NONE && !(s->flags & SKILL_FLAG_VARIANT))
        skill = s->counterpartSkill;
    // The reverse of the last step of TemplatesSkillBaseVersion, with its own condition on the map
    // id: 411 becomes 3068 only if that map uses the variants.
    if (skill == TEMPLATE_SKILL_SUCCESSOR && ConstMapUsesSkillVariants(w.mapId()))
        skill = TEMPLATE_SKILL_RETIRED;
    return skill;
}

bool TemplatesCheckSkills(u32 agent, const SkillTemplate* t, u32* problems) {
    ASSERT(agent && t);
    const TemplatesWorld& w = *g_world;
    u32 word = 0;
    if (w.observing()) {
        // While observing, this bit is the whole answer; the agent's professions are not looked
        // at.
        word = TEMPLATE_PROBLEM_LOCKED;
    } else {
        // From here the problems add up instead of ending the check: a combat instance with the
        // wrong primary profession gives 1 + 16 = 17.
        if (w.instanceType() != 0) word |= TEMPLATE_PROBLEM_LOCKED;
        if (CharCliGetProfessionPrimary(agent) != t->primary) word |= TEMPLATE_PROBLEM_PROFESSION;
        // Heroes take any secondary profession.
        if (AcctTemplateUsesSecondary(t) && IsControlled(agent)) {
            const u32 bits = CharCliGetProfessionSecondaryBits(agent);
            // The range test has to come first, because shifting a 32-bit value by 32 or more is
            // undefined. Secondary profession 3, for example, tests bit value 8.
            if (t->secondary >= 32 || !(bits & (1u << t->secondary))) word |= TEMPLATE_PROBLEM_SECONDARY;
        }
    }
    if (problems) *problems = word;
    return word == 0;
}

bool TemplatesCheckEquipment(u32 agent, const EquipmentTemplate* t, u32* problems, u32* profession) {
    ASSERT(agent && t && t->count <= EQUIPMENT_ITEMS);
    const TemplatesWorld& w = *g_world;
    u32 word = 0, found = TEMPLATE_PROFESSION_NONE;
    // Equipment templates apply to PvP-only characters and to heroes.
    const bool applies = !w.observing() && (!IsControlled(agent) || CharCliIsPvpCharacter());
    // The word does not tell everything: for a controlled character that is not PvP-only it stays
    // 0 outside observing, yet the function returns false. Callers must go by the return value.
    if (w.observing()) word = TEMPLATE_PROBLEM_LOCKED;
    if (applies) {
        if (w.instanceType() != 0) word |= TEMPLATE_PROBLEM_LOCKED;
        const u32 primary = CharCliGetProfessionPrimary(agent);
        // Value 11 leaves both results alone. Otherwise the profession met last is the one
        // reported, even if an earlier one raised the problem. With kGameWorld both lookups give
        // 11, so nothing is ever found.
        const auto meet = [&](u32 p) {
            if (p == TEMPLATE_PROFESSION_NONE) return;
            found = p;
            if (p != primary) word |= TEMPLATE_PROBLEM_PROFESSION;
        };
        for (u32 i = 0; i < t->count; ++i) {
            const AcctEquipmentItem& item = t->items[i];
            if (!TemplatesIsTemplateSlot(item.slot)) continue;
            // An entry with an item id is judged by that item alone; its upgrades count only when
            // the id is 0.
            if (item.item) {
                meet(w.pvpItemProfession(item.item));
                continue;
            }
            ASSERT(item.upgradeCount <= UPGRADES);
            // Counts down, so the lowest-numbered upgrade that has a profession is the one left in
            // the result. With no upgrades the body does not run.
            for (u32 k = item.upgradeCount; k-- > 0;) meet(w.pvpUpgradeProfession(item.upgrades[k]));
        }
    }
    if (problems) *problems = word;
    if (profession) *profession = found;
    return applies && word == 0;
}

void TemplatesBuildSkills(u32 agent, SkillTemplate* out) {
    ASSERT(agent && out);
    *out = SkillTemplate{};
    out->primary = CharCliGetProfessionPrimary(agent);
    out->secondary = CharCliGetProfessionSecondary(agent);
    u32 cursor = 0;
    while (const CharCliAttribute* a = CharCliEnumAgentAttributes(agent, &cursor)) {
        // Attributes without a base rank are left out and take no place in the arrays.
        if (a->baseRank == 0) continue;
        // Stops before a thirteenth entry is written; TemplatesApplySkills accepts no more than 12
        // either.
        if (out->attributeCount == 12) break;
        out->attributeIds[out->attributeCount] = a->id;
        out->attributeValues[out->attributeCount] = a->baseRank;
        ++out->attributeCount;
    }
    for (u32 slot = CONST_SKILL_BAR_SLOTS; slot-- > 0;) {
        u32 skill = 0, copy = 0;
        CharCliGetSkillbarSlot(agent, slot, &skill, &copy);
        // The bar may hold variants, so the id goes through the base version before it is stored.
        // The countdown order does not matter, since each slot writes its own place.
        out->skills[slot] = TemplatesSkillBaseVersion(skill);
    }
    // Has to be last: whether the secondary profession is used depends on the attributes and
    // skills filled in above.
    AcctTemplateDropUnusedSecondary(out);
}

void TemplatesApplySkills(u32 agent, const SkillTemplate* t) {
    ASSERT(agent && t && t->attributeCount <= 12);
    // The check is run again here because the instance, the observing state or the professions may
    // have changed since the caller's own check.
    ASSERT(TemplatesCheckSkills(agent, t) && CharCliGetProfessionPrimary(agent) == t->primary);
    // The agent's attributes are the character module's mirror of the server's: an agent that lost
    // them since the check gets no part of the template.
    if (!CharCliGetAgentAttribute(agent, 0)) {
        LogPrintA(2, "TemplatesApplySkills: agent %u has no attributes; nothing sent", agent);
        return;
    }
    // Sent ahead of the attributes and the bar, which may belong to this profession. A template
    // that does not use its secondary profession leaves the agent's current one untouched.
    if (AcctTemplateUsesSecondary(t)) CharCliRequest69(agent, t->secondary);
    CharCliSetAttributes(agent, t->attributeCount, t->attributeIds, t->attributeValues);
    CharCliSkillbarLoad(agent, CONST_SKILL_BAR_SLOTS, t->skills);
}

void TemplatesApplyEquipment(u32 agent, const EquipmentTemplate* t) {
    ASSERT(agent && t);
    ASSERT(TemplatesCheckEquipment(agent, t));
    // Equipment details come from the server: the requests take only what the code's reader would.
    if (!TemplatesBoundCheckEquipment(t)) return;
    const bool controlled = IsControlled(agent);
    // The missing-inventory test concerns the controlled character alone; for a hero the owner id
    // is looked up directly. An owner of 0 and an id missing from the item context both end in the
    // log line below.
    const u32 owner = controlled && !ItemCliHasInventory() ? 0 : GmItemGetAgentInventoryId(agent);
    if (!owner || !ItemCliInventoryFind(&ItemCliGetContext()->m_inventories, owner)) {
        LogPrintA(2, "TemplatesApplyEquipment: agent %u has no inventory; nothing sent", agent);
        return;
    }
    for (u32 i = 0; i < t->count; ++i) {
        const AcctEquipmentItem& item = t->items[i];
        u32 active = 0;
        const u32 held = ItemCliGetEquippedItem(owner, item.slot, &active);
        // An item the module no longer knows is left alone like an ordinary one.
        const ItemCliItemInfo* info = held ? ItemCliGetItemInfo(held) : nullptr;
        // Only an empty slot or an item made by PvP creation goes on; an ordinary item in the slot
        // is not replaced.
        if (held && !(info && (info->m_itemFlags & TEMPLATE_ITEM_CREATED))) continue;
        u32 create = item.item;
        // Item id 0 means the entry names no item. The controlled character then reuses the
        // template id of the created item it holds, or skips the slot if there is none; a hero
        // goes on to the request with 0.
        if (create == 0 && held) {
            // The controlled character keeps its created item as it is, with the template's upgrades.
            if (controlled) create = ItemCliGetItemPvpTemplate(held);
            if (controlled && create == 0) continue;
        } else if (create == 0 && controlled) {
            continue;  // an empty slot stays empty
        }
        ItemCliCreatePvpItem(owner, create, item.upgradeCount, item.upgrades, item.colour, item.slot,
                             CREATE_LAST_VALUE);
    }
}

bool TemplatesBoundCheckSkills(const SkillTemplate* t) {
    ASSERT(t);
    // Zero passes this range test for the primary profession; it is left to the read-back at the
    // end.
    if (t->primary > 10) return Refuse("primary profession", 0, t->primary);
    if (t->secondary > 10) return Refuse("secondary profession", 0, t->secondary);
    // The count is tested before the loop so that the loop never runs on an unchecked length.
    if (t->attributeCount > 11) return Refuse("attribute count", 0, t->attributeCount);
    for (u32 i = 0; i < t->attributeCount; ++i) {
        if (t->attributeIds[i] > 50) return Refuse("attribute", i, t->attributeIds[i]);
        if (t->attributeValues[i] > 12) return Refuse("attribute value", i, t->attributeValues[i]);
    }
    for (u32 i = 0; i < CONST_SKILL_BAR_SLOTS; ++i)
        if (t->skills[i] >= CONST_SKILL_COUNT) return Refuse("skill", i, t->skills[i]);
    // Within the writer's ranges, the reader still refuses more: professions that do not own the
    // attributes and skills, skills not allowed in templates, a primary profession of 0.
    if (!ReadsBack(t, AcctTemplateWriteSkills, AcctTemplateReadSkills))
        return Refuse("refused by the code reader; primary", 0, t->primary);
    return true;
}

bool TemplatesBoundCheckEquipment(const EquipmentTemplate* t) {
    ASSERT(t);
    if (t->count > EQUIPMENT_ITEMS) return Refuse("item count", 0, t->count);
    for (u32 i = 0; i < t->count; ++i) {
        const AcctEquipmentItem& item = t->items[i];
        if (item.slot > 7) return Refuse("slot of item", i, item.slot);
        if (item.item >= CONST_ITEM_PVP_COUNT) return Refuse("PvP item of item", i, item.item);
        // Must precede the inner loop, which takes this count as its limit.
        if (item.upgradeCount > UPGRADES) return Refuse("upgrade count of item", i, item.upgradeCount);
        for (u32 k = 0; k < item.upgradeCount; ++k)
            if (item.upgrades[k] >= ACCT_PVP_UPGRADES) return Refuse("upgrade of item", i, item.upgrades[k]);
        // Colour 1 is refused although it lies within the range: 0, 2 and 13 pass, 1 and 14 do
        // not.
        if (item.colour > 13 || item.colour == 1) return Refuse("colour of item", i, item.colour);
    }
    if (!ReadsBack(t, AcctTemplateWriteEquipment, AcctTemplateReadEquipment))
        return Refuse("refused by the code reader; count", 0, t->count);
    return true;
}
