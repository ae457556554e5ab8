// Skill helpers the bars and windows share: availability on the current map and the use of a
// skill-bar slot, over the world the skill windows read.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Client/Acct/AcctCliApi.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/Chat/CtApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Game/GmKeys.h"
#include "Game/Skill/GmSkBar.h"
#include "Os/PrApi.h"
#include "Text/ConstItem.h"

namespace {

// The counterpartSkill value of a record that has no counterpart.
constexpr u32 NO_VARIANT = 3410;
constexpr u32 FLAG_VARIANT = 0x400000;
constexpr u32 FLAG_ELITE = 0x4;
constexpr u32 FLAG_LIMITED = 0x80000;
constexpr u32 MAP_FLAG_NO_LIMITED = 0x40000;
constexpr u32 ACTION_CALL = 148;
constexpr u32 PREF_NUMBER_SEALED_SEED = 34;
// Values from these numbers up mean that a skill record names no title or no attribute.
// GmSkGetSkillRank compares with >=, so valid indices are 0..47 and 0..50.
constexpr u32 NO_TITLE = 48, NO_ATTRIBUTE = 51;
constexpr u32 TITLES_END = 0xFFFFFFFFu;

// The client modules keep their state in the task's property set; a bar made where a module has none
// (a bare frame system) reads it as empty.
constexpr u32 CHAR_SLOT = 11;
bool Has(u32 slot) {
    const PropSet* set = PropGetCurrent();
    return set && set->slots[slot];
}
bool HasMission() {
    return Has(MS_CLI_SLOT);
}
bool HasChar() {
    return Has(CHAR_SLOT);
}

// Tests one bit in an array of 32-bit words. Skill 70 is word 70 / 32 = 2, bit 70 % 32 = 6. An id
// beyond the last word, or a missing account module, reads as locked.
bool Unlocked(u32 skill) {
    if (!Has(ACCT_SLOT)) return false;
    const BitArray& bits = AcctCliGetSkillUnlocks();
    const u32 word = skill / 32;
    u32 i = 0;
    for (u32 w : bits) {
        if (i++ == word) return (w >> (skill % 32)) & 1;
    }
    return false;
}

// The entries are positional and must follow the member order of GmSkWorld. Neighbours with the
// same signature would still compile if swapped. The entries with a guard answer 0 or false where
// their module has no state.
const GmSkWorld GAME_WORLD = {
    ConstSkillFind,
    [] { return HasChar() ? CharCliGetControlledAgentId() : 0u; },
    [] { return HasMission() ? MsCliGetInstanceType() : 0u; },
    [] { return HasMission() ? MsCliGetMapId() : 0u; },
    ConstMissionFind,
    [](u32 agent) { return HasChar() && CharCliHeroFindByAgent(agent) != nullptr; },
    [](u32 agent) { return HasChar() ? CharCliGetProfessionPrimary(agent) : 0u; },
    [](u32 agent, u32 slot, u32* skill, u32* copy) {
        // Without a character module the outputs are left as they were, so callers must zero them
        // before the call.
        if (HasChar()) CharCliGetSkillbarSlot(agent, slot, skill, copy);
    },
    [](u32 agent, u32 slot) { return HasChar() ? CharCliGetSkillbarCharge(agent, slot) : 0u; },
    [](u32 agent, u32 slot) { return HasChar() ? CharCliIsSkillbarSlotFlagged(agent, slot) : 0u; },
    [](u32 agent, u32 slot) { return HasChar() ? CharCliIsSkillbarSlotPending(agent, slot) : 0u; },
    [](u32 agent, u32 slot) { return HasChar() ? CharCliIsSkillbarSlotActive(agent, slot) : 0u; },
    [](u32 agent, u32 slot) { return HasChar() ? CharCliGetSkillRechargeLeft(agent, slot) : 0u; },
    [](u32 skill) { return HasChar() ? CharCliIsSkillKnown(skill) : 0u; },
    Unlocked,
    [](u32 id) { return PrIsLoaded() ? PrGetFlag(id) : 0; },
    [](u32 id) { return PrIsLoaded() ? PrGetNumber(id) : 0u; },
    GmModifierKeyHeld,
    AvGetSelectedAgent,
    AvGetHoveredAgent,
    AvGetCurrentTarget,
    AvSetSelectedAgent,
    AvAgentHasView,
    [](u32 type, u32 agent) { return CharCliIsValidTarget(type, agent) != 0; },
    CharCliSkillbarSetSlot,
    CharCliSkillbarSwap,
    [](u32 agent, u32 slot) { CharCliRequest28(agent, slot); },
    [](u32 agent, u32 slot, u32 target) { CharCliSkillbarSendTargeted(agent, slot, target); },
    [](u32 agent, u32 slot) { CharCliSkillbarSendUntargeted(agent, slot); },
    CharCliSendCall,
    CharCliUseSkill,
    CommCliPostText,
    [](u32 agent, u32 attribute, i32* rank) {
        const CharCliAttribute* a = CharCliGetAgentAttribute(agent, attribute);
        if (!a) return false;
        *rank = static_cast<i32>(a->rank);
        return true;
    },
    CharCliEnumTitles,
    [](u32 title, u32 words[8]) {
        const CharCliTitle* t = CharCliGetTitle(title);
        if (!t) return false;
        // Callers pick words by index: GmSkGetSkillRank uses word 2 as the tier and word 6 as the
        // divisor.
        for (u32 i = 0; i < 8; ++i) words[i] = t->data[i];
        return true;
    },
    [](u32 tier, u32 words[2]) {
        const CharCliTitleTier* t = CharCliGetTitleTier(tier);
        if (!t) return false;
        words[0] = t->flags;
        words[1] = t->rank;
        return true;
    },
    [](u32 agent) { return HasChar() ? CharCliGetProfessionSecondary(agent) : 0u; },
};
// A copy, not a pointer: a test's table is copied in, and a reference obtained earlier from
// GmSkWorldNow sees the replacement too.
GmSkWorld s_world = GAME_WORLD;

}  // namespace

void GmSkSetWorldForTest(const GmSkWorld* world) {
    s_world = world ? *world : GAME_WORLD;
}
const GmSkWorld& GmSkWorldNow() {
    return s_world;
}

// Runs from cheap refusals to the sealed deck test. A map without a record skips the two map rules
// but still goes through the rest.
bool GmSkIsSkillAvailable(u32 skill) {
    if (!skill) return true;
    const GmSkWorld& w = s_world;
    const ConstSkill* rec = w.skill(skill);
    if (!rec) {
        LogPrintA(2, "GmSk: availability of unknown skill %u\n", skill);
        return false;
    }
    const u32 map = w.mapId();
    if (const ConstMission* m = w.mission(map)) {
        if ((rec->flags & FLAG_LIMITED) && (m->flags & MAP_FLAG_NO_LIMITED)) return false;
        if ((rec->flags & FLAG_ELITE) && m->mapType == 1 && m->maxLevel != 20) return false;
    }
    // These two exits mean that the seed is consulted only on maps that do not allow all skills
    // and that use skill variants.
    if (ConstMapAllowsAllSkills(map)) return true;
    if (!ConstMapUsesSkillVariants(map)) return true;
    // The deck is asked about the counterpart, so the id and the record change together. The elite
    // flag and profession read below are then the counterpart's.
    if (rec->counterpartSkill != NO_VARIANT && (rec->flags & FLAG_VARIANT)) {
        skill = rec->counterpartSkill;
        rec = w.skill(skill);
        if (!rec) return false;
    }
    // A seed of 0 means no sealed deck is in force, and everything that passed the map rules is
    // available.
    const u32 seed = w.prefNumber(PREF_NUMBER_SEALED_SEED);
    if (!seed) return true;
    const bool elite = rec->flags & FLAG_ELITE;
    // An elite skill must belong to the controlled character's primary profession before the deck
    // is even asked.
    if (elite && rec->profession != w.primaryProfession(w.controlledAgent())) return false;
    // The skill counts if the deck holds it either under its own profession or under profession 0.
    return ConstSealedDeckContains(skill, seed, rec->profession, elite) ||
           ConstSealedDeckContains(skill, seed, 0, elite);
}

// Sends the use of one slot, choosing the target on the way. An empty slot is ignored silently,
// while a foreign agent or an unknown skill is logged and dropped.
void GmSkUseSkillbarSlot(u32 agent, u32 slot) {
    const GmSkWorld& w = s_world;
    ASSERT(slot < 8);
    if (!agent || agent != w.controlledAgent()) {
        LogPrintA(2, "GmSk: slot use for agent %u, not the controlled character\n", agent);
        return;
    }
    u32 skill = 0, copy = 0;
    w.slot(agent, slot, &skill, &copy);
    if (!skill) return;
    const ConstSkill* rec = w.skill(skill);
    if (!rec) {
        LogPrintA(2, "GmSk: slot %u holds unknown skill %u\n", slot, skill);
        return;
    }
    const u32 extra = w.modifierHeld(ACTION_CALL) ? 1 : 0;
    u32 target = 0;
    bool selectHovered = false;
    // A skill with target type 0 is sent with target 0, whatever is selected.
    if (rec->targetType != 0) {
        const u32 kind = rec->targetType;
        const u32 selected = w.selected();
        const u32 hovered = w.hovered();
        const bool selectedSeen = selected && w.hasView(selected);
        // The first valid candidate wins: the selected agent, then the character itself, then the
        // hovered agent. With an enemy selected and a skill valid only on allies, the character
        // becomes the target even if an ally is hovered.
        if (selectedSeen && w.validTarget(kind, selected)) {
            target = selected;
        } else if (w.validTarget(kind, agent)) {
            target = agent;
        } else if (hovered && w.hasView(hovered) && w.validTarget(kind, hovered)) {
            target = hovered;
            selectHovered = true;
        } else {
            // With no valid candidate the visible selection is still sent, or 0 without one, so
            // the request goes out either way.
            target = selectedSeen ? selected : 0;
        }
    }
    w.useSkill(agent, slot, target, extra);
    // Only a target taken from hovering becomes the selection, and only after the use was sent.
    if (selectHovered) w.setSelected(target);
}

// A skill whose record names a title takes its rank from that title alone. Any other skill uses
// its attribute. Whatever is missing on the way gives 0.
u32 GmSkGetSkillRank(u32 skill, u32 agent) {
    ASSERT(skill && agent);
    const GmSkWorld& w = s_world;
    const ConstSkill* rec = w.skill(skill);
    if (!rec) {
        LogPrintA(2, "GmSk: rank of unknown skill %u\n", skill);
        return 0;
    }
    if (rec->title >= NO_TITLE) {
        if (rec->attribute >= NO_ATTRIBUTE) return 0;
        i32 rank = 0;
        // An agent whose attributes have not come in yet has rank 0.
        if (!w.attributeRank(agent, rec->attribute, &rank)) return 0;
        // A negative rank is cut to 0 before the cast, since -1 would otherwise become a huge
        // unsigned number.
        return rank > 0 ? static_cast<u32>(rank) : 0;
    }
    if (w.isHero(agent)) return 0;
    if (agent != w.controlledAgent()) {
        // A window may still show a hero that has gone.
        LogPrintA(2, "GmSk: title rank of skill %u for agent %u, neither hero nor character\n", skill, agent);
        return 0;
    }
    u32 cursor = 0, title;
    // The condition does all the work: it steps the cursor until the skill's title or the end
    // marker comes up. The test below tells the two apart.
    while ((title = w.enumTitles(&cursor)) != TITLES_END && title != rec->title) {
    }
    if (title != rec->title) return 0;
    u32 words[8] = {};
    if (!w.titleWords(title, words)) return 0;
    u32 tier[2] = {};
    if (!w.tierWords(words[2], tier)) return 0;
    if (tier[0] & 1) {
        LogPrintA(2, "GmSk: title %u's tier %u is marked unusable\n", title, words[2]);
        return 0;
    }
    // This check must stay ahead of the division below.
    if (!words[6]) {
        LogPrintA(2, "GmSk: title %u has no rank divisor\n", title);
        return 0;
    }
    // Scales the tier's rank by the title's divisor, rounds down and caps at 15. Tier rank 5 with
    // divisor 12 gives 150 / 12 = 12, and tier rank 8 gives 240 / 12 = 20, cut to 15.
    const u32 rank = tier[1] * 30 / words[6];
    return rank > 15 ? 15 : rank;
}

void GmCtlEndCursorDrag(u32 frame) {
    FrameClearCursor(frame);
    FrameDestroyCursorFrame();
}

