// Skill helpers the bars and windows share: availability on the current map and the use of a
// skill-bar slot, over the world the skill windows read.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Client/Acct/AcctCliApi.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Game/GmKeys.h"
#include "Game/Skill/GmSkBar.h"
#include "Os/PrApi.h"
#include "Text/ConstItem.h"

namespace {

constexpr u32 NO_VARIANT = 3410;
constexpr u32 FLAG_VARIANT = 0x400000;
constexpr u32 FLAG_ELITE = 0x4;
constexpr u32 FLAG_LIMITED = 0x80000;
constexpr u32 MAP_FLAG_NO_LIMITED = 0x40000;
constexpr u32 ACTION_CALL = 148;
constexpr u32 PREF_NUMBER_SEALED_SEED = 34;

bool Unlocked(u32 skill) {
    const BitArray& bits = AcctCliGetSkillUnlocks();
    const u32 word = skill / 32;
    u32 i = 0;
    for (u32 w : bits) {
        if (i++ == word) return (w >> (skill % 32)) & 1;
    }
    return false;
}

const GmSkWorld GAME_WORLD = {
    ConstSkillFind,
    CharCliGetControlledAgentId,
    MsCliGetInstanceType,
    MsCliGetMapId,
    ConstMissionGet,
    [](u32 agent) { return CharCliHeroFindByAgent(agent) != nullptr; },
    CharCliGetProfessionPrimary,
    CharCliGetSkillbarSlot,
    CharCliGetSkillbarCharge,
    CharCliIsSkillbarSlotFlagged,
    CharCliIsSkillbarSlotPending,
    CharCliIsSkillbarSlotActive,
    CharCliGetSkillRechargeLeft,
    CharCliIsSkillKnown,
    Unlocked,
    PrGetFlag,
    PrGetNumber,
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
};
GmSkWorld s_world = GAME_WORLD;

}  // namespace

void GmSkSetWorldForTest(const GmSkWorld* world) {
    s_world = world ? *world : GAME_WORLD;
}
const GmSkWorld& GmSkWorldNow() {
    return s_world;
}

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
    if (ConstMapAllowsAllSkills(map)) return true;
    if (!ConstMapUsesSkillVariants(map)) return true;
    if (rec->counterpartSkill != NO_VARIANT && (rec->flags & FLAG_VARIANT)) {
        skill = rec->counterpartSkill;
        rec = w.skill(skill);
        if (!rec) return false;
    }
    const u32 seed = w.prefNumber(PREF_NUMBER_SEALED_SEED);
    if (!seed) return true;
    const bool elite = rec->flags & FLAG_ELITE;
    if (elite && rec->profession != w.primaryProfession(w.controlledAgent())) return false;
    return ConstSealedDeckContains(skill, seed, rec->profession, elite) ||
           ConstSealedDeckContains(skill, seed, 0, elite);
}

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
    if (rec->targetType != 0) {
        const u32 kind = rec->targetType;
        const u32 selected = w.selected();
        const u32 hovered = w.hovered();
        const bool selectedSeen = selected && w.hasView(selected);
        if (selectedSeen && w.validTarget(kind, selected)) {
            target = selected;
        } else if (w.validTarget(kind, agent)) {
            target = agent;
        } else if (hovered && w.hasView(hovered) && w.validTarget(kind, hovered)) {
            target = hovered;
            selectHovered = true;
        } else {
            target = selectedSeen ? selected : 0;
        }
    }
    w.useSkill(agent, slot, target, extra);
    if (selectHovered) w.setSelected(target);
}

void GmCtlEndCursorDrag(u32 frame) {
    FrameClearCursor(frame);
    FrameDestroyCursorFrame();
}

// The skill tooltip holds its record; its children come with the tooltip's own build.
u32 GmTipSkillProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE || msg->code == FRAME_MSG_DESTROY) return 0;
    return FrameDefaultProc(msg, value, out);
}
