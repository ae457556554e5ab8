// What the windows read about character agents, players and NPCs. Ids come from UI messages and may
// be stale by the time a window asks, so a gone agent or a reference past its table reads empty.
#include "Base/rtl/EdError.h"
#include "Client/Char/CharCliInternal.h"
#include "Text/ConstItem.h"
#include "Text/TextApi.h"

namespace {

const CharServices& Svc() { return *CharGetServices(); }

// The shared answer for anything without a sheet. The sheet getters return its address instead of
// null, so their callers index words without a test.
constexpr CharCliSheet ZERO_SHEET{};
constexpr u32 TEXT_NO_NAME = 3;
// The highest hero id that is looked up in the constant hero table.
constexpr u32 HERO_LAST = 37;

// Sheet flags.
enum : u32 {
    SHEET_DEAD_TARGET = 0x8,
    SHEET_OWN_GROUP_ALLY = 0x10 | 0x20,
    SHEET_FLAG_100 = 0x100,
    SHEET_FLAG_200 = 0x200,
    SHEET_PVP = 0x800,
    SHEET_FLAG_4000 = 0x4000,
};
// Tested in poolFlags, not in the sheet flags: it rules a dead agent out for target type 11.
constexpr u32 POOL_FLAG_4 = 0x4;
// A player sheet's word 6: the byte that message 89 carries beside the appearance, read as the
// played character's campaign (no message names a campaign; the summary keeps it in four bits).
constexpr u32 SHEET_CAMPAIGN = 6;

// Null for an agent past the look array, which each getter reads as having no override.
const CharCliAgentLook* Look(CharCliContext* c, u32 agent) {
    return agent < c->m_agentLooks.Count() ? &c->m_agentLooks[agent] : nullptr;
}

const char16_t* NoName() { return TextMake(TEXT_NO_NAME); }

// An absent name becomes the placeholder text, so the name getters built on this return a text in
// each case.
const char16_t* Present(const CharText& text) { return text.Present() ? text.Get() : NoName(); }

// Players are looked up by player number, other characters by agent id. Without the party service
// nobody is a member.
bool IsPartyMember(u32 agent, u32 ref) {
    if (CharIsPlayerRef(ref))
        return Svc().PartyCliFindMemberByPlayer && Svc().PartyCliFindMemberByPlayer(0, CharRefIndex(ref));
    return Svc().PartyCliFindMemberByAgent && Svc().PartyCliFindMemberByAgent(0, agent);
}

bool IsDeadPetOfControlled(u32 agent, u32 controlled, bool alive) {
    CharCliPet pet{};
    // The order spares living agents the pet lookup, and ownerId is read after PetGet has
    // succeeded, when pet is filled.
    return !alive && PetGet(agent, &pet) && pet.ownerId == controlled;
}

}  // namespace

// Without the mission service the answer is 0.
u32 CharInstanceType() {
    const CharServices& s = *CharGetServices();
    return s.MsCliGetInstanceType ? s.MsCliGetInstanceType() : 0;
}

// The one place where an agent id becomes a record. The type is checked before the cast, because
// the data of another agent type is not a CharCliAgentRecord. An agent of another type gives null.
CharCliAgentRecord* CharCliRecordOf(u32 agent) {
    u32 type = 0;
    void* record = nullptr;
    AgGetAgentTypeData(agent, &type, &record);
    return type == CHAR_AGENT_TYPE ? static_cast<CharCliAgentRecord*>(record) : nullptr;
}

// Picks the table from the kind of reference and checks the index against it. The result is not
// null, but it may point into a table that can grow, so it is for immediate use.
const CharCliSheet* CharSheetOf(CharCliContext* c, u32 ref) {
    const u32 i = CharRefIndex(ref);
    if (CharIsNpcRef(ref)) return i < c->m_npcs.Count() ? &c->m_npcs[i].sheet : &ZERO_SHEET;
    if (CharIsPlayerRef(ref)) return i < c->m_players.Count() ? &c->m_players[i].sheet : &ZERO_SHEET;
    return &ZERO_SHEET;
}

// ---- Character agents ----------------------------------------------------------------------------

const CharCliSheet* CharCliGetAgentSheet(u32 agent) {
    const CharCliAgentRecord* r = CharCliRecordOf(agent);
    // Uses the effective reference, while CharCliGetAgentBaseSheet below stays with the owner's
    // own. The two differ when CharEffectiveRef answers something other than ownerRef.
    return r ? CharSheetOf(CharCliGetContext(), CharEffectiveRef(r)) : &ZERO_SHEET;
}

const CharCliSheet* CharCliGetAgentBaseSheet(u32 agent) {
    const CharCliAgentRecord* r = CharCliRecordOf(agent);
    return r ? CharSheetOf(CharCliGetContext(), r->ownerRef) : &ZERO_SHEET;
}

const CharCliSheet* CharCliGetSheetByRef(u32 ownerRef) { return CharSheetOf(CharCliGetContext(), ownerRef); }

// The first name found wins: the player's own character name, a custom name from the look, the
// hero table, then the NPC or player table. A gone agent ends at the placeholder.
const char16_t* CharCliGetAgentName(u32 agent) {
    CharCliContext* c = CharCliGetContext();
    // The test for a nonzero agent is needed because CharCliGetControlledAgentId answers 0 when
    // nothing is controlled; without it, agent 0 would get the character's name.
    if (c->m_charName.Present() && agent && agent == CharCliGetControlledAgentId()) return c->m_charName.Get();
    if (const CharCliAgentLook* look = Look(c, agent); look && look->customName.Present())
        return look->customName.Get();
    if (const CharCliHero* hero = HeroFindByAgent(agent)) {
        // The pool takes any hero id the server names; only the table's heroes have a name.
        if (hero->heroId == 0 || hero->heroId > HERO_LAST) return NoName();
        return TextMake(ConstHeroGet(hero->heroId)->textIds[0]);
    }
    const CharCliAgentRecord* r = CharCliRecordOf(agent);
    if (!r) return NoName();
    // The name goes by the owner's reference, not by the effective one that the model and the
    // sheet follow.
    const u32 ref = r->ownerRef, i = CharRefIndex(ref);
    if (CharIsNpcRef(ref)) return i < c->m_npcs.Count() ? Present(c->m_npcs[i].name) : NoName();
    if (CharIsPlayerRef(ref)) return i < c->m_players.Count() ? Present(c->m_players[i].displayName) : NoName();
    return NoName();
}

u32 CharCliGetAgentModelId(u32 agent) {
    CharCliContext* c = CharCliGetContext();
    const CharCliAgentRecord* r = CharCliRecordOf(agent);
    if (!r) return 0;
    const u32 ref = CharEffectiveRef(r);
    if (CharIsNpcRef(ref)) {
        const CharCliAgentLook* look = Look(c, agent);
        // The look's model counts as set when its top byte is not 0: 0x20001234 is returned whole,
        // while 0x00001234 is passed over for word 2 of the sheet. This applies to NPC references
        // alone.
        if (look && (look->modelValue >> 24) != 0) return look->modelValue;
    }
    return CharSheetOf(c, ref)->words[2];
}

u32 CharCliGetAgentLevel(u32 agent) {
    // Past the look array there is no override, as in a zeroed look.
    const CharCliAgentLook* look = Look(CharCliGetContext(), agent);
    // 0 means no override, so an override cannot force level 0.
    if (look && look->levelOverride) return look->levelOverride;
    return CharCliGetAgentSheet(agent)->words[7];
}

u32 CharCliGetAgentCompositeData(u32 agent) {
    const CharCliAgentLook* look = Look(CharCliGetContext(), agent);
    return look ? look->composite : 0;
}

u32 CharCliGetAgentCompositePart(u32 agent, u32 part) {
    // An agent has five parts, 0 to 4. The part is asserted even when the agent has no look.
    ASSERT(part <= 4);
    const CharCliAgentLook* look = Look(CharCliGetContext(), agent);
    return look ? look->parts[part] : 0;
}

u32 CharCliGetAgentCompositePartDyes(u32 agent, u32 part) {
    ASSERT(part <= 4);
    const CharCliAgentLook* look = Look(CharCliGetContext(), agent);
    return look ? look->dyes[part] : 0;
}

// Returns how many ids there are, not how many were written: three ids with capacity 2 fill two
// places and return 3. A call with a null out and capacity 0 therefore measures the size needed.
u32 CharCliEnumAgentCompositeIds(u32 agent, u32* out, u32 capacity) {
    ASSERT(out || !capacity);
    const CharCliAgentLook* look = Look(CharCliGetContext(), agent);
    if (!look) return 0;
    u32 count = 0;
    for (u32 part : look->parts) {
        // The id is the low 16 bits of a part; a part whose low half is 0 is not counted, whatever
        // its high half holds.
        const u32 id = part & 0xFFFF;
        if (!id) continue;
        if (count < capacity) out[count] = id;
        ++count;
    }
    return count;
}

u32 CharCliSheetWord(const CharCliSheet* sheet, u32 word) {
    ASSERT(sheet && word < 8);
    return sheet->words[word];
}

u32 CharCliGetAgentItemSlot(u32 agent, u32 viewSlot) {
    // The inverse of the equipment-to-view map.
    static constexpr u32 HELD_OF_VIEW[9] = {0, 1, 2, 4, 6, 3, 5, 7, 8};
    ASSERT(viewSlot <= 8);
    const CharCliAgentRecord* r = CharCliRecordOf(agent);
    // The table turns a view slot into an index of heldItems: view slot 3 reads held slot 4, and
    // view slot 5 reads held slot 3.
    return r ? r->heldItems[HELD_OF_VIEW[viewSlot]] : 0;
}

// Steps through the words of the NPC behind the agent's effective reference and leaves out those
// masked in the agent's own record, so two agents of one NPC can give different lists.
u32 CharCliEnumAgentNpcWords(u32 agent, u32* cursor, u32* outWord) {
    ASSERT(cursor && outWord);
    CharCliContext* c = CharCliGetContext();
    const CharCliAgentRecord* r = CharCliRecordOf(agent);
    if (!r) return 0;
    const u32 ref = CharEffectiveRef(r), index = CharRefIndex(ref);
    if (!CharIsNpcRef(ref) || index >= c->m_npcs.Count()) return 0;
    const Array<u32>& words = c->m_npcs[index].words;
    while (*cursor < words.Count()) {
        const u32 i = (*cursor)++;
        *outWord = words[i];
        // A set bit hides the word. The mask has 32 bits and repeats after that: bit 1 hides both
        // word 1 and word 33. A hidden word has already been stored in outWord, so outWord counts
        // only when 1 is returned.
        if (!((r->npcSkipMask >> (i % 32)) & 1)) return 1;
    }
    return 0;
}

// Answers whether the agent fits target type t for the controlled character. Types 8 and 10 answer
// 0; 17 and values above 19 fail the assertion.
u32 CharCliIsValidTarget(u32 t, u32 agent) {
    ASSERT(t <= 19 && t != 17);
    if (!agent) return 0;
    const CharCliAgentRecord* r = CharCliRecordOf(agent);
    if (!r) return 0;
    const u32 controlled = CharCliGetControlledAgentId();
    // Without a controlled character that has a record there is nobody to judge from, so even type
    // 1, which asks just for a living target, answers 0.
    if (!controlled || !CharCliRecordOf(controlled)) return 0;
    const u32 ref = r->ownerRef;
    const u32 flags = CharSheetOf(CharCliGetContext(), ref)->words[CHAR_SHEET_FLAGS];
    const bool alive = !(r->poolFlags & CHAR_POOL_DEAD);
    const bool self = agent == controlled;
    // Only relation 3 is the other side, so the relations 0, 2 and 6 count as the same side too.
    // It is a lambda so that the relation, which may grow the look array, is worked out just for
    // the types that ask for it.
    const auto sameSide = [&] { return CharCliGetAgentRelation(agent) != 3; };
    switch (t) {
        case 0: return alive && self;
        case 1: return alive;
        case 2: return alive && !self;
        case 3: return alive && sameSide();
        case 4: return alive && !self && sameSide();
        case 5:
        case 16: return alive && !sameSide();
        // Party membership is asked last, after the cheap tests: the target must be dead and not
        // the controlled character.
        case 6: return !alive && !self && IsPartyMember(agent, ref);
        case 7: return IsDeadPetOfControlled(agent, controlled, alive);
        case 9: return alive && (flags & SHEET_FLAG_200);
        // Here the dead agent must carry the sheet flag and must not have the pool flag; which
        // side it is on does not matter.
        case 11: return !alive && !(r->poolFlags & POOL_FLAG_4) && (flags & SHEET_DEAD_TARGET);
        case 12: return alive && CharIsPlayerRef(ref);
        case 13: return alive && CharIsPlayerRef(ref) && !self;
        case 14: return alive && (flags & SHEET_FLAG_100) && sameSide();
        case 15: return !alive && !self && sameSide();
        case 18: return alive && (flags & SHEET_FLAG_4000) && sameSide();
        case 19: return alive && (flags & SHEET_FLAG_4000);
        default: return 0;  // 8 and 10
    }
}

u32 CharCliIsInAgentGroups(u32 agent) { return CharFind(CharCliGetContext()->m_agentGroups, agent) ? 1 : 0; }

u32 CharCliGetAgentValue(u32 agent) {
    // A plain walk that assumes no order; the first entry for the agent wins.
    for (const CharCliAgentValue& v : CharCliGetContext()->m_agentValues)
        if (v.agentId == agent) return v.value;
    return 0;
}

void CharCliGetControlledFacing(f32* out) {
    ASSERT(out);
    const CharCliAgentRecord* r = CharCliGetContext()->m_controlled;
    // Without a controlled record the facing is (0, 0), which has no direction, so a caller must
    // not normalise it unchecked.
    out[0] = r ? r->facing[0] : 0.0f;
    out[1] = r ? r->facing[1] : 0.0f;
}

u32 CharCliIsControlledRecent() { return CharCliRecentPosition(CharCliGetContext()->m_controlled) ? 1 : 0; }

u32 CharCliIsControlledHeld() {
    const CharCliAgentRecord* r = CharCliGetContext()->m_controlled;
    return r && (r->stateFlags & CHAR_STATE_HELD) ? 1 : 0;
}

// ---- Players and NPCs ----------------------------------------------------------------------------

u32 CharCliGetPlayerValue(u32 playerNumber) {
    const Array<CharCliPlayer>& players = CharCliGetContext()->m_players;
    return playerNumber < players.Count() ? players[playerNumber].value : 0;
}

// Goes through one link: the player's entry names the entry that holds the group. With player 7
// linked to 3, the data comes from entry 3. The member pointer leads into that entry and is good
// while the table stays unchanged.
CharCliPlayerGroup CharCliGetPlayerGroup(u32 playerNumber) {
    const Array<CharCliPlayer>& players = CharCliGetContext()->m_players;
    if (playerNumber >= players.Count()) return {};
    const u32 link = players[playerNumber].link;
    // The link is stored data and is checked like the number itself; a bad one gives an empty
    // group.
    if (link >= players.Count()) return {};
    const CharCliPlayer& p = players[link];
    return {p.linkNumber, p.linkValue, p.linked.Count(), p.linked.Data()};
}

u32 CharCliIsPvpCharacter() {
    const CharCliContext* c = CharCliGetContext();
    const u32 local = c->m_localPlayer;
    // Player number 0 means that the local player is not known yet, although index 0 may exist in
    // the table.
    if (!local || local >= c->m_players.Count()) return 0;
    return (c->m_players[local].sheet.words[CHAR_SHEET_FLAGS] & SHEET_PVP) ? 1 : 0;
}

// An entry in m_agentValues wins even when its value is 0, since a match returns at once.
// Otherwise a player's agent gives the player's value, and an NPC or a gone agent gives 0.
u32 CharCliGetAgentNumber(u32 agent) {
    CharCliContext* c = CharCliGetContext();
    for (const CharCliAgentValue& v : c->m_agentValues)
        if (v.agentId == agent) return v.value;
    const CharCliAgentRecord* r = CharCliRecordOf(agent);
    if (!r) return 0;
    const u32 ref = CharEffectiveRef(r);
    return CharIsPlayerRef(ref) ? CharCliGetPlayerValue(CharRefIndex(ref)) : 0;
}

u32 CharCliGetCampaign() {
    const CharCliContext* c = CharCliGetContext();
    const u32 local = c->m_localPlayer;
    // The answer 0 also stands for an unknown local player.
    if (!local || local >= c->m_players.Count()) return 0;
    return c->m_players[local].sheet.words[SHEET_CAMPAIGN];
}

// Null, not an empty NPC, when the agent has no group entry, when its reference is not an NPC, or
// when the index is past the table; callers must test for it.
const CharCliNpc* CharCliGetAgentGroupNpc(u32 agent) {
    CharCliContext* c = CharCliGetContext();
    const CharCliAgentGroup* g = CharFind(c->m_agentGroups, agent);
    if (!g || !CharIsNpcRef(g->reference)) return nullptr;
    const u32 i = CharRefIndex(g->reference);
    return i < c->m_npcs.Count() ? &c->m_npcs[i] : nullptr;
}
