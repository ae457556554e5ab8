// The character module's view entries, each reaching the agent-view function that does what the
// entry's message asks. The module hands float values as their bits.
#include <cstring>

#include "Client/Char/CharCliApi.h"
#include "Client/Cinematic/CiCliApi.h"
#include "Client/Gadget/GdCliApi.h"
#include "Client/Guild/GuildCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvGadget.h"
#include "Engine/AgentView/AvMannequin.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/CpsApi.h"
#include "Os/PrApi.h"
#include "Products/Qz/MainCli.h"

namespace {

// The largest player number the character module takes.
constexpr u32 PLAYER_NUMBER_LIMIT = 0x0FFFFFFF;
// The appearance word's profession field.
constexpr u32 APPEARANCE_PROFESSION = 3;
// The top four bits of a player type's owner reference.
constexpr u32 PLAYER_TYPE_PREFIX = 3;

f32 AsFloat(u32 bits) {
    f32 v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// The character module's events by their action code; the others have no action.
void QueueEvent(u32 agent, u32 code) {
    switch (code) {
        case 0:
            AvCharQueueAction0(agent);
            break;
        case 1:
            AvCharQueueAction1(agent);
            break;
        case 2:
            AvCharQueueAction2(agent);
            break;
        case 15:
            AvCharQueueAction15(agent);
            break;
        case 17:
            AvCharQueueAction17(agent);
            break;
        case 18:
            AvCharQueueAction18(agent);
            break;
        case 19:
            AvCharQueueAction19(agent);
            break;
        case 22:
            AvCharQueueAction22(agent);
            break;
        case 23:
            AvCharQueueAction23(agent);
            break;
        default:
            break;
    }
}

}  // namespace

void MainCharViewsFillServices(CharServices* s) {
    s->AvCreatePlayerView = AvCreateCharViewEx;
    s->AvCreateNpcView = AvCreateCharView;
    s->AvDestroyView = AvDestroyCharView;
    s->AvSetControlledAgent = AvSetControlledAgent;
    s->AvFollowMarker = AvObserveMarker;
    s->AvQueueCallback = AvQueueCallback;
    s->AvGetCharView = [](u32 agent) { return u32(AvFindCharView(agent) != nullptr); };
    s->AvPlayAgentSound = [](u32 agent, const char16_t* name, u32 flags) {
        AvPlayAgentSound(agent, name, flags);
    };
    // Both forget what the module told the views before the agent had one.
    s->AvCharResetPending = AvCharPendingReset;
    s->AvClearAgentLook = AvCharPendingReset;
    s->AvSetViewRelation = AvCharQueueRelation;
    s->AvGetViewFlag1 = [] { return u32(AvIsCinematic()); };
    s->AvCharRefreshModel = AvCharRebuildAppearance;
    s->AvCharRefreshAppearance = AvCharRebuildAppearance;
    s->AvCharQueueEvent = QueueEvent;
    s->AvCharSetAura = AvCharQueueAura;
    s->AvCharSetEquipment = AvCharQueueEquipHand;
    s->AvCharClearEquipment = AvCharQueueUnequipHand;
    // An owner reference given to an agent makes it look like that character until it is cleared.
    s->AvCharSetOwnerRef = AvCharPolymorph;
    s->AvCharClearOwnerRef = AvCharEndPolymorph;
    s->AvCharSetValue54 = [](u32 agent, u32 duration, u32 speed) {
        AvCharSetAttackTiming(agent, AsFloat(duration), AsFloat(speed));
    };
    s->AvCharSetValues167 = AvCharSetProfessions;
    s->AvCharShowGain = AvCharQueueFloatingNumber;
    s->AvCharShowGainKind = AvCharQueueFloatingText;
    s->AvCharSetValue72 = AvCharQueueEmoteState;
    s->AvCharOnValue92 = [](u32 agent, u32 glow) { AvCharSetGlowColor(agent, glow); };
    s->AvCharOnValue158 = [](u32 agent, u32 vital, u32 cap, u32 rate) {
        AvCharQueueVitalCap(agent, vital, AsFloat(cap), AsFloat(rate));
    };
    s->AvCharOnValue162 = AvQueueGroundEffect;
    s->AvCharOnValue165 = AvCharQueueProjectile;
    s->AvCharOnValue168 = AvCharQueueProjectileImpact;
    // Gadget views: a launch and its impact.
    s->AvGadgetOnValue165 = AvGadgetAction11;
    s->AvGadgetOnValue168 = AvGadgetAction12;
    s->AvCharOnValue241 = AvCharQueueStateFlags;
    s->AvCharOnValue242 = AvCharQueueStateFlagsChange;
    s->AvCharOnKind4 = AvCharQueueAttack;
    s->AvCharOnKind9 = AvCharQueueEffect1;
    s->AvCharOnKind11 = AvCharShowNpcMarker;
    s->AvCharOnKind12 = [](u32 agent) { AvCharHideNpcMarker(agent); };
    s->AvCharOnKind16 = [](u32 agent, u32 attacker, u32 amount, u32 pending, u32 variant) {
        AvCharQueueDamage(agent, attacker, AsFloat(amount), pending, variant);
    };
    s->AvCharOnKind19 = AvCharMarkAlternateAttack;
    s->AvCharOnKind20 = AvCharQueueLinkEffect;
    s->AvCharOnKind22 = AvCharQueueNamedAnimation;
    s->AvCharOnKind22C = AvCharQueueEmoteAnimation;
    s->AvCharOnKind22A = AvCharQueueEffectAnimation;
    s->AvCharOnKind22B = AvCharQueueEffectAnimationB;
    s->AvCharOnKind29 = AvCharSetGuildNoRefresh;
    s->AvCharOnKind30 = AvCharSetGuild;
    s->AvCharOnKind31 = AvCharSetCapeShown;
    s->AvCharOnKind33 = [](u32 agent, u32 vital, u32 value) {
        AvCharSetVitalValue(agent, vital, AsFloat(value));
    };
    s->AvCharOnKind36 = AvCharSetLevel;
    // The hero's level rises with its animation, as a queued level.
    s->AvCharOnKind37 = AvCharQueueLevel;
    s->AvCharOnKind38 = AvCharQueueHitReaction;
    s->AvCharOnKind39 = AvCharQueuePickUp;
    s->AvCharOnKind41 = AvCharQueueVitalMax;
    s->AvCharOnKind43 = [](u32 agent, u32 vital, u32 rate) {
        AvCharQueueVitalRate(agent, vital, AsFloat(rate));
    };
    s->AvCharOnKind50 = AvCharQueueSkill;
    s->AvCharOnKind52 = [](u32 agent, u32 source, u32 vital, u32 amount, u32 pending, u32 flags) {
        AvCharQueueVitalChange(agent, source, vital, AsFloat(amount), pending, flags);
    };
    s->AvCharOnKind54 = AvCharQueueAnnounce;
    s->AvCharOnKind60 = AvCharQueueSkillCast;
    s->AvCharOnKind61 = [](u32 agent, u32 time) { AvCharQueueCastTime(agent, AsFloat(time)); };
    s->AvCharOnKind62 = [](u32 agent, u32 vital, u32 amount) {
        AvCharQueueEnergyChange(agent, vital, AsFloat(amount));
    };
    s->AvCharOnKind63 = [](u32 agent, u32 duration) { AvCharQueueKnockdown(agent, AsFloat(duration)); };
    s->AvCharOnKind65 = AvCharSetTeamColor;
    s->AvCharOnKind66 = AvCharSetPose;
    s->AvGetSelectedAgent = AvGetSelectedAgent;
    s->AvSetSelectedAgent = AvSetSelectedAgent;
    // Mannequins: the message's 16-bit dyes and flag bytes widened to the words a composite takes.
    s->AvShadowOnValue135 = [](u32 slot, u32 appearance, u32 count, const u32* items, const u16* dyes,
                               const u8* flags) {
        u32 dyeWords[AV_MANNEQUIN_MAX_ITEMS], flagWords[AV_MANNEQUIN_MAX_ITEMS];
        for (u32 i = 0; i < AV_MANNEQUIN_MAX_ITEMS; ++i) {
            dyeWords[i] = dyes[i];
            flagWords[i] = flags[i];
        }
        AvMannequinSet(slot, appearance, count, items, dyeWords, flagWords);
    };
    s->AvOnValue136 = AvMannequinRemove;
    s->AvShadowOnValue137 = [](u32 slot, const u32* position, const u32* direction) {
        const float at[3] = {AsFloat(position[0]), AsFloat(position[1]), AsFloat(position[2])};
        const float facing[2] = {AsFloat(direction[0]), AsFloat(direction[1])};
        AvMannequinPlace(slot, at, facing);
    };
}

// Player numbers, guild indexes and hands come from server messages: out-of-range ones get the
// views' least answer rather than reaching the modules' checks.
void MainCharViewsFillAvServices(AvCharServices* s) {
    *s = AvCharServices{};
    s->CharCliGetTypeInfo = [](u32 typeId, AvCharTypeInfo* out) {
        const CharCliSheet* sheet = CharCliGetSheetByRef(typeId);
        const u32 appearance = CharCliSheetWord(sheet, CHAR_SHEET_APPEARANCE);
        *out = AvCharTypeInfo{};
        out->flags = CharCliSheetWord(sheet, CHAR_SHEET_FLAGS);
        out->profession = CharCliAppearanceUnpack(APPEARANCE_PROFESSION, appearance);
        out->sex = CharCliAppearanceUnpack(CHAR_APPEARANCE_SEX, appearance);
        return true;
    };
    s->CharCliGetAgentName = CharCliGetAgentName;
    s->CharCliGetPlayerInfo = [](u32 player, u32* outWord1, u32* outSex) {
        if (player > PLAYER_NUMBER_LIMIT) return false;
        const CharCliSheet* sheet = CharCliGetPlayerRecord(player);
        *outWord1 = CharCliSheetWord(sheet, 1);
        *outSex =
            CharCliAppearanceUnpack(CHAR_APPEARANCE_SEX, CharCliSheetWord(sheet, CHAR_SHEET_APPEARANCE));
        return true;
    };
    s->CharCliGetPlayerTitle = CharCliGetPlayerValue;
    // A player's title is the tier it displays; the label shows it with its rank text, the player's
    // sex picking the variant.
    s->CharCliGetTitleTierName = [](u32 tier, u32 sex) { return CharCliGetTitleTierName(tier, sex, 1); };
    s->GuildCliGetGuildTag = GuildCliGetGuildTag;
    s->GuildCliIsOwnGuild = [](u32 guild) { return guild != 0 && guild == GuildCliGetGuildIndex(); };
    // An allied guild counts its alliance's entries; a guild outside one counts none.
    s->GuildCliAllianceMembers = [](u32 guild) {
        if (!GuildCliIsInAlliance(guild)) return 0u;
        u32 count = 0;
        for (const GuildAllianceEntry* e = GuildCliEnumAllianceMembers(nullptr); e;
             e = GuildCliEnumAllianceMembers(e))
            ++count;
        return count;
    };
    s->GuildCliGetGuildCape = [](u32 guild, u32* outCape7) {
        const GuildCape* cape = GuildCliGetGuildCape(guild);
        if (!cape) return false;
        std::memcpy(outCape7, cape->words, sizeof cape->words);
        return true;
    };
    s->PartyCliFindPartyPlayer = [](u32 party, u32 player) {
        return PartyCliFindPartyPlayer(party, player) != 0;
    };
    s->PartyCliFindPartyHenchman = [](u32 party, u32 agent) {
        return PartyCliFindPartyHenchman(party, agent) != 0;
    };
    s->CiCliIsPlaying = [] { return CiCliIsPlaying() != 0; };
    // Hands 0 and 1 are the first two view slots.
    s->CharCliGetAgentHeldItem = [](u32 agent, u32 hand) {
        return hand < 2 ? CharCliGetAgentItemSlot(agent, hand) : 0u;
    };
    // A view may draw before the preferences are read: it then takes the default.
    s->PrGetFlag = [](u32 id) { return (PrIsLoaded() && id < PR_FLAG_COUNT) ? PrGetFlag(id) : 0; };
    // ---- Character view: the party's other lists and the instance's teams.
    s->PartyCliFindPartyOther = [](u32 party, u32 agent) {
        return PartyCliFindPartyOther(party, agent) != 0;
    };
    s->MsCliGetTeamCount = MsCliGetTeamCount;
    // ---- Character view: composite data.
    // An agent's composite data is the appearance word the server gave its look (0: none) with the
    // look's part and dye words; a player type's is its record's appearance word. The views' player
    // composites take no creation flags.
    s->CharCliGetAgentCompositeData = [](u32 agent, AvCharCompositeData* out) {
        const u32 appearance = CharCliGetAgentCompositeData(agent);
        if (!appearance) return false;
        *out = AvCharCompositeData{};
        out->appearance = appearance;
        for (u32 part = 0; part < AV_CHAR_COMPOSITE_PARTS; ++part) {
            out->parts[part] = CharCliGetAgentCompositePart(agent, part);
            out->dyes[part] = CharCliGetAgentCompositePartDyes(agent, part);
        }
        return true;
    };
    s->CharCliGetTypeCompositeData = [](u32 typeId, AvCharCompositeData* out) {
        *out = AvCharCompositeData{};
        if ((typeId >> 28) != PLAYER_TYPE_PREFIX) return false;
        out->appearance = CharCliSheetWord(CharCliGetSheetByRef(typeId), CHAR_SHEET_APPEARANCE);
        return out->appearance != 0;
    };
}

// ---- Monster composites ------------------------------------------------------------------------------
// The type record is read through the owner reference. The agent's colour word is its type's model
// value (or the agent's own, when its look names one): hue, saturation and value as signed bytes.
void MainMonsterViewsFillServices(CpsMonsterServices* s) {
    *s = CpsMonsterServices{};
    s->GetAgentColorWord = CharCliGetAgentModelId;
    s->GetTypeRecord = [](u32 typeId, u32* modelFile, u32* skinFile, u32* flags) {
        const CharCliSheet* sheet = CharCliGetSheetByRef(typeId);
        *modelFile = CharCliSheetWord(sheet, CHAR_SHEET_MODEL_FILE);
        *skinFile = CharCliSheetWord(sheet, CHAR_SHEET_SKIN_FILE);
        *flags = CharCliSheetWord(sheet, CHAR_SHEET_FLAGS);
        return *modelFile != 0;
    };
    s->GetAgentCompositeIds = CharCliEnumAgentCompositeIds;
    s->GetInstanceType = MsCliGetInstanceType;
}

// ---- Gadget views ------------------------------------------------------------------------------------
// The gadget module's view entries: a colour is the variant, a team the owner, a highlight the
// inactive (busy) state with the same polarity.
void MainGadgetViewsFillServices(GdServices* s) {
    s->AvGadgetCreate = AvCreateGadgetView;
    s->AvGadgetDestroy = AvDestroyGadgetView;
    s->AvGadgetLaunch = AvGadgetLaunch;
    s->AvGadgetActivate = AvGadgetActivate;
    s->AvGadgetDeactivate = AvGadgetDeactivate;
    s->AvGadgetSetColour = AvGadgetSetVariant;
    s->AvGadgetSetTeam = AvGadgetSetOwner;
    s->AvGadgetSetHighlight = AvGadgetSetBusy;
}

// What the gadget views ask of the gadget and mission modules. The gadget module's name and type
// queries check what they are given: the views ask only for gadgets and known rows.
void MainGadgetViewsFillAvServices(AvGadgetServices* s) {
    *s = AvGadgetServices{};
    s->GdCliGetGadgetType = [](u32 index, AvGadgetType* out) {
        const GdGadgetType* type = GdCliGetGadgetType(index);
        if (!type) return false;
        *out = AvGadgetType{type->modelFileId, type->typeFlags, type->scale};
        return true;
    };
    s->GdCliGetGadgetName = [](u32 agent) -> const TextWord* {
        u32 type = 0;
        void* record = nullptr;
        if (!AgGetAgentTypeData(agent, &type, &record) || type != GD_AGENT_TYPE) return nullptr;
        return GdCliGetGadgetName(agent);
    };
    s->MsCliGetTeamMember = MsCliGetTeamParty;
    s->MsCliGetAgentTeamColor = MsCliGetPartyColor;
    s->MsCliGetAgentTeamGuildEmblem = MsCliGetPartyGuildEmblem;
}
