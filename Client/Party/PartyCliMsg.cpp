// The party module's game-protocol messages: the receive table with every handler of the party
// records, the battle guide, the busy and wait states and the formation list; the send table.
// A message that breaks a rule of the records is refused before anything changes.
#include <cstring>

#include "Base/rtl/Str.h"
#include "Client/Char/CharCliApi.h"
#include "Client/CliFrame.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliInternal.h"
#include "Client/Party/PartyMsgLayouts.h"
#include "Engine/AgentView/AvApi.h"

using PartyClient::Party;

namespace {

// Word 0 of a received structure is its message code, which the handlers pass to CliRefuse to say
// what was refused.
u32 Code(const void* m) {
    return PartyWord(m, 0);
}

// `bit` works as a mask: its bits are set or cleared and the others in the word stay as they were.
void SetBit(u32* flags, u32 bit, bool on) {
    *flags = on ? (*flags | bit) : (*flags & ~bit);
}

// The target of 445, 448 and 457: the pending party when the id matches it (changed silently).
Party* Target(PartyCliContext* c, u32 id, bool* pending) {
    // The pending party is compared first, so while a party is being rebuilt under an id that the
    // table also holds, 445, 448 and 457 fill the new record and leave the shown one alone until
    // 465.
    Party* p = c->state.pendingParty;
    *pending = p && p->id == id;
    return *pending ? p : PartyFind(c, id);
}

// Linear search by player number. The result points into the players array, so don't keep it
// across a call that adds or removes players.
PartyPlayer* FindPlayer(Party* p, u32 number) {
    for (PartyPlayer& player : p->players)
        if (player.playerNumber == number) return &player;
    return nullptr;
}

// Compares by address, walking the whole list. ListIsLinked cannot replace it in OnList: a party
// has one link for both invitation lists, and being linked doesn't say into which.
bool InList(ListHead* list, const Party* p) {
    for (auto* q = static_cast<const Party*>(ListFirst(list)); q;
         q = static_cast<const Party*>(ListNext(list, q)))
        if (q == p) return true;
    return false;
}

void Broadcast2(u32 ui, u32 a, u32 b) {
    const u32 payload[2] = {a, b};
    CliBroadcast(ui, payload);
}

// Stores the entry of 433 and 435 in the slot that equals its id, so a repeated id replaces the
// earlier entry. The table owns its entries.
void StoreBattle(PartyCliContext* c, const void* m) {
    const u32 id = PartyWord(m, 1);
    auto* e =
        static_cast<PartyBattleEntry*>(MemAlloc(sizeof(PartyBattleEntry), MEM_FLAG_ZERO, "PyCliParty", 711));
    e->entryId = id;
    e->battleType = PartyWord(m, 2);
    // The name fills words 3 to 18: 16 words are 64 bytes, or 32 char16_t, the limit given here.
    // The next field therefore starts at word 19.
    StrCopy(e->name, PartyText(m, 3), 32);
    e->valueA = PartyWord(m, 19);
    e->valueB = PartyWord(m, 20);
    e->tournamentKey = PartyWord(m, 21);
    Array<PartyBattleEntry*>& t = c->state.battles;
    // Grows the table just far enough for the slot: id 5 in a table of 3 makes the count 6. This
    // has to come before t[id] is touched.
    if (t.Count() <= id) t.SetCount(id + 1, true);
    // The old entry is freed before its slot is overwritten, as the slot holds the pointer by
    // which it would be released. After a 437 the slot is null.
    MemFree(t[id]);
    t[id] = e;
}

i32 On432(const MsgRecvEntry*, void*, const void* m) {
    PartyCliContext* c = PartyCliGetContext();
    const u32 id = PartyWord(m, 1);
    const u32 flag = PartyWord(m, 2);
    // Id 0 keeps the current own party, so the message can then change just the leader flag;
    // another id makes that party the own one.
    Party* own = id == 0 ? c->state.ownParty : PartyFind(c, id);
    if (!own) return CliRefuse(Code(m), "own party names no party");
    // Compared before the assignment, since callOrder holds positions in the own party's player
    // list and those mean nothing in another party's list. With the same party the order, and so
    // the age of the calls, is kept.
    const bool changed = c->state.ownParty != own;
    c->state.ownParty = own;
    if (changed) PartyRebuildCallOrder(&c->state);
    c->state.partyFlags &= ~PARTY_FLAGS_OUTSTANDING;
    SetBit(&c->state.partyFlags, PARTY_FLAG_LEADER, flag != 0);
    AvCharRefreshAllies();
    // The id goes out as received here, not through PartyUiIndex as in most other handlers.
    Broadcast2(PARTY_UI_OWN_PARTY, id, flag);
    if (flag) CliBroadcast(PARTY_UI_LEADER);
    return 1;
}

i32 On433(const MsgRecvEntry*, void*, const void* m) {
    StoreBattle(PartyCliGetContext(), m);
    // Entries of type 6 are stored like the others but not announced.
    if (PartyWord(m, 2) != 6) CliBroadcast(PARTY_UI_BATTLES);
    return 1;
}

i32 On434(const MsgRecvEntry*, void*, const void*) {
    PartyFreeBattles(PartyCliGetContext());
    CliBroadcast(PARTY_UI_BATTLES);
    return 1;
}

// Stores without a broadcast, so a run of 435 messages can fill the table and one 436 then
// announces the result.
i32 On435(const MsgRecvEntry*, void*, const void* m) {
    StoreBattle(PartyCliGetContext(), m);
    return 1;
}

i32 On436(const MsgRecvEntry*, void*, const void*) {
    CliBroadcast(PARTY_UI_BATTLES);
    return 1;
}

i32 On437(const MsgRecvEntry*, void*, const void* m) {
    Array<PartyBattleEntry*>& t = PartyCliGetContext()->state.battles;
    const u32 id = PartyWord(m, 1);
    if (id >= t.Count()) return CliRefuse(Code(m), "battle entry beyond the table");
    MemFree(t[id]);
    // The slot is emptied, not taken out: the index is the battle id, so closing the gap would
    // rename the later entries.
    t[id] = nullptr;
    CliBroadcast(PARTY_UI_BATTLES);
    return 1;
}

i32 On438(const MsgRecvEntry*, void*, const void* m) {
    // The flag is cleared before the result is posted, so whoever reacts to the result already
    // finds the start request answered.
    PartyCliGetContext()->state.partyFlags &= ~PARTY_FLAG_START_SENT;
    PartyCliPostResult(PARTY_UI_START_RESULT, PartyWord(m, 1));
    return 1;
}

i32 On439(const MsgRecvEntry*, void*, const void*) {
    PartyCliContext* c = PartyCliGetContext();
    // Entering the busy state here is paired with the PartyBusyLeave in 440; a change to one needs
    // the same change in the other.
    PartyBusyEnter(c);
    c->state.partyFlags = (c->state.partyFlags & ~PARTY_FLAG_START_SENT) | PARTY_FLAG_STARTING;
    CliBroadcast(PARTY_UI_STARTING, u32(1));
    return 1;
}

i32 On440(const MsgRecvEntry*, void*, const void* m) {
    PartyCliContext* c = PartyCliGetContext();
    // Checked first because PartyBusyLeave comes last: a refusal there would come after the
    // battles were freed, the flags cleared and the UI told. For the same reason its result isn't
    // looked at below.
    if (c->state.busyCount == 0) return CliRefuse(Code(m), "busy state left at count 0");
    PartyFreeBattles(c);
    c->state.partyFlags &= ~(PARTY_FLAG_START_SENT | PARTY_FLAG_STARTING);
    CliBroadcast(PARTY_UI_BATTLES);
    CliBroadcast(PARTY_UI_STARTING, u32(0));
    PartyBusyLeave(c);
    return 1;
}

i32 On441(const MsgRecvEntry*, void*, const void* m) {
    PartyCliContext* c = PartyCliGetContext();
    const u32 flag = PartyWord(m, 2);
    SetBit(&c->state.partyFlags, PARTY_FLAG_NOTICE, flag != 0);
    CliBroadcast(PARTY_UI_NOTICE, PartyUiNotice{PartyText(m, 3), flag, PartyWord(m, 1)});
    return 1;
}

i32 On442(const MsgRecvEntry*, void*, const void* m) {
    PartyCliPostResult(PARTY_UI_RESULT, PartyWord(m, 1));
    return 1;
}

i32 On443(const MsgRecvEntry*, void*, const void* m) {
    // Stored before the match notice is updated, so that the update can already see the new word.
    PartyCliGetContext()->state.optionWord = PartyWord(m, 1);
    MsCliUpdateMatchNotice();
    return 1;
}

i32 On444(const MsgRecvEntry*, void*, const void* m) {
    const u32 flag = PartyWord(m, 1);
    SetBit(&PartyCliGetContext()->state.partyFlags, PARTY_FLAG_SEARCH_LISTED, flag != 0);
    CliBroadcast(PARTY_UI_SEARCH_LISTED, flag);
    return 1;
}

i32 On445(const MsgRecvEntry*, void*, const void* m) {
    PartyCliContext* c = PartyCliGetContext();
    const u32 id = PartyWord(m, 1);
    const u32 agent = PartyWord(m, 2);
    bool pending;
    Party* p = Target(c, id, &pending);
    // An unknown party is passed over silently here, while a player for an unknown party (457) is
    // refused.
    if (!p) return 1;
    // An agent already in the list is ignored without an error, so a repeated message neither adds
    // a second entry nor updates the first.
    for (const PartyHenchman& h : p->henchmen)
        if (h.agentId == agent) return 1;
    PartyHenchman& h = p->henchmen.Add();
    // Resets the slot that Add returned, so fields not set below start from their defaults.
    h = {};
    h.agentId = agent;
    // The name takes words 3 to 12: 10 words are 40 bytes, or 20 char16_t, which is the limit here
    // and why value1 is at word 13.
    StrCopy(h.name, PartyText(m, 3), 20);
    h.value1 = PartyWord(m, 13);
    h.value2 = PartyWord(m, 14);
    // The handlers that change a party's players, henchmen or heroes set needsIndex; a new one
    // that does so has to set it too.
    p->needsIndex = 1;
    // A pending party is not on show yet, so neither the UI nor the agent view hears of it. 465
    // refreshes the allies once for the whole party.
    if (pending) return 1;
    CliBroadcast(PARTY_UI_HENCHMAN_ADDED, PartyUiEntry{PartyUiIndex(c, id), &h});
    AvCharRefreshAlly(agent);
    return 1;
}

i32 On446(const MsgRecvEntry*, void*, const void* m) {
    PartyCliContext* c = PartyCliGetContext();
    const u32 id = PartyWord(m, 1);
    const u32 agent = PartyWord(m, 2);
    Party* p = PartyFind(c, id);
    if (!p) return 1;
    u32 at = 0;
    // The search takes the party id, not `p`, so it must resolve the id to the same party as
    // PartyFind; otherwise `at` would index another party's list.
    if (!PartyCliFindPartyHenchman(id, agent, &at)) return 1;
    p->henchmen.RemoveAt(at);
    p->needsIndex = 1;
    Broadcast2(PARTY_UI_HENCHMAN_REMOVED, PartyUiIndex(c, id), agent);
    AvCharRefreshAlly(agent);
    return 1;
}

i32 On447(const MsgRecvEntry*, void*, const void* m) {
    PartyCliContext* c = PartyCliGetContext();
    const u32 id = PartyWord(m, 1);
    Party* p = PartyFind(c, id);
    if (!p) return 1;
    p->henchmen.Clear();
    p->needsIndex = 1;
    CliBroadcast(PARTY_UI_HENCHMEN_CLEARED, PartyUiIndex(c, id));
    AvCharRefreshAllies();
    return 1;
}

i32 On448(const MsgRecvEntry*, void*, const void* m) {
    PartyCliContext* c = PartyCliGetContext();
    const u32 id = PartyWord(m, 1);
    bool pending;
    Party* p = Target(c, id, &pending);
    if (!p) return 1;
    const u32 agent = PartyWord(m, 3);
    // The initializer order differs from the message order: the agent, word 3, comes before word
    // 2. The reference is to the element in the array and holds until the list changes.
    const PartyHero& h = p->heroes.Push({agent, PartyWord(m, 2), PartyWord(m, 4), {0, 0}, PartyWord(m, 5)});
    p->needsIndex = 1;
    if (pending) return 1;
    CliBroadcast(PARTY_UI_HERO_ADDED, PartyUiEntry{PartyUiIndex(c, id), &h});
    AvCharRefreshAlly(agent);
    return 1;
}

i32 On449(const MsgRecvEntry*, void*, const void* m) {
    PartyCliContext* c = PartyCliGetContext();
    const u32 id = PartyWord(m, 1);
    const u32 value = PartyWord(m, 2);
    const u32 agent = PartyWord(m, 3);
    Party* p = PartyFind(c, id);
    if (!p) return 1;
    for (u32 i = 0; i < p->heroes.Count(); ++i) {
        if (p->heroes[i].agentId != agent) continue;
        // Read before RemoveAt, after which index i names the following hero or nothing.
        const u32 number = p->heroes[i].heroNumber;
        p->heroes.RemoveAt(i);
        // A hero numbered 0 leaves the list without a UI event.
        if (number != 0) {
            const u32 payload[4] = {PartyUiIndex(c, id), agent, value, number};
            CliBroadcast(PARTY_UI_HERO_REMOVED, payload);
        }
        // Only the first match is removed. Leaving the loop here also means the shifted indexes
        // are never used.
        break;
    }
    // Reached even when no hero matched, so the agent's view is refreshed in that case too.
    p->needsIndex = 1;
    AvCharRefreshAlly(agent);
    return 1;
}

// 450-455: into or out of the invitation lists.
template <bool INVITED, bool LINK, u32 KIND>
i32 OnList(const MsgRecvEntry*, void*, const void* m) {
    // INVITED picks the list, LINK chooses between adding and removing, and KIND is the number the
    // UI gets with a removal. The adding forms, 450 and 451, don't use KIND.
    PartyCliContext* c = PartyCliGetContext();
    const u32 id = PartyWord(m, 1);
    Party* p = PartyFind(c, id);
    if (!p) return CliRefuse(Code(m), "invitation names no party");
    ListHead* list = INVITED ? &c->state.invitedParties : &c->state.invitingParties;
    if (LINK) {
        // The single link allows a party in one invitation list at a time. Linking it again would
        // overwrite its neighbours' pointers, so a move between lists needs a removal first.
        if (ListIsLinked(&p->link)) return CliRefuse(Code(m), "party already in an invitation list");
        ListNodeLink(list, p, LIST_LINK_BEFORE, nullptr);
        CliBroadcast(INVITED ? PARTY_UI_INVITED_ADDED : PARTY_UI_INVITING_ADDED, PartyUiIndex(c, id));
    } else {
        // Checks this very list, so a party in the other one is refused and not unlinked from
        // there.
        if (!InList(list, p)) return CliRefuse(Code(m), "party not in that invitation list");
        ListNodeUnlink(&p->link);
        Broadcast2(PARTY_UI_LIST_REMOVED, PartyUiIndex(c, id), KIND);
    }
    return 1;
}

i32 On456(const MsgRecvEntry*, void*, const void* m) {
    // Changes the flag as 432 does, but announces it for either value, where 432 sends the leader
    // event only when the flag is set.
    SetBit(&PartyCliGetContext()->state.partyFlags, PARTY_FLAG_LEADER, PartyWord(m, 1) != 0);
    CliBroadcast(PARTY_UI_LEADER);
    return 1;
}

i32 On457(const MsgRecvEntry*, void*, const void* m) {
    PartyCliContext* c = PartyCliGetContext();
    const u32 id = PartyWord(m, 1);
    bool pending;
    Party* p = Target(c, id, &pending);
    if (!p) return CliRefuse(Code(m), "player for no party");
    // A second entry would outlive the first one's removal.
    if (FindPlayer(p, PartyWord(m, 2))) return CliRefuse(Code(m), "player already in the party");
    // Only the two low bits of word 3 are kept: a value of 7 is stored as 3.
    const PartyPlayer& player = p->players.Push({PartyWord(m, 2), 0, PartyWord(m, 3) & 3});
    p->needsIndex = 1;
    if (!pending) CliBroadcast(PARTY_UI_PLAYER_ADDED, PartyUiEntry{PartyUiIndex(c, id), &player});
    return 1;
}

// 458-461 and 463: a player's flag bit. `STRICT` parties must exist; the others let an unknown
// party pass silently.
template <u32 BIT, bool SET, u32 UI, bool STRICT>
i32 OnPlayerFlag(const MsgRecvEntry*, void*, const void* m) {
    // Looks only at parties PartyFind knows, so a party still pending under 464 isn't reached. A
    // missing player is refused even where STRICT is false: 461 passes over an unknown party but
    // not an unknown player.
    PartyCliContext* c = PartyCliGetContext();
    const u32 id = PartyWord(m, 1);
    Party* p = PartyFind(c, id);
    if (!p) return STRICT ? CliRefuse(Code(m), "player flag for no party") : 1;
    PartyPlayer* player = FindPlayer(p, PartyWord(m, 2));
    if (!player) return CliRefuse(Code(m), "player flag for a player the party lacks");
    // For the toggle event, word 3 of the message decides between set and clear, and the SET
    // argument has no effect.
    if (UI == PARTY_UI_PLAYER_TOGGLE)
        SetBit(&player->flags, BIT, PartyWord(m, 3) != 0);
    else
        SetBit(&player->flags, BIT, SET);
    CliBroadcast(UI, PartyUiEntry{PartyUiIndex(c, id), player});
    return 1;
}

i32 On462(const MsgRecvEntry*, void*, const void* m) {
    PartyCliContext* c = PartyCliGetContext();
    const u32 id = PartyWord(m, 1);
    const u32 number = PartyWord(m, 2);
    Party* p = PartyFind(c, id);
    if (!p) return 1;
    u32 at = 0;
    if (!PartyCliFindPartyPlayer(id, number, &at))
        return CliRefuse(Code(m), "removal of a player the party lacks");
    // The own party's callOrder names players by position, so its removals go through
    // PartyRemoveOwnPlayer, which ends the player's call and moves later positions down. Other
    // parties have no such order and just drop the entry.
    if (p == c->state.ownParty)
        PartyRemoveOwnPlayer(&c->state, at);
    else
        p->players.RemoveAt(at);
    p->needsIndex = 1;
    Broadcast2(PARTY_UI_PLAYER_REMOVED, PartyUiIndex(c, id), number);
    // An agent id of 0 means there is no agent to refresh.
    if (const u32 agent = CharCliGetPlayerAgentId(number)) AvCharRefreshAlly(agent);
    return 1;
}

i32 On464(const MsgRecvEntry*, void*, const void* m) {
    PartyCliContext* c = PartyCliGetContext();
    // One party can be built at a time. It stays outside the party table, filled by 445, 448 and
    // 457, until 465 finishes it.
    if (c->state.pendingParty) return CliRefuse(Code(m), "party built while another is pending");
    c->state.pendingParty = PartyNew(c, PartyWord(m, 1));
    return 1;
}

i32 On465(const MsgRecvEntry*, void*, const void* m) {
    PartyCliContext* c = PartyCliGetContext();
    const u32 id = PartyWord(m, 1);
    Party* pending = c->state.pendingParty;
    if (!pending) return CliRefuse(Code(m), "party finished with none pending");
    if (pending->id != id) return CliRefuse(Code(m), "party finished under another id");
    // An existing record takes over the three lists but stays at its address, so ownParty and its
    // place in an invitation list remain valid. Its other fields, such as extraCount, are kept.
    if (Party* p = PartyFindOrSlot(c, id)) {
        p->players = pending->players;
        p->henchmen = pending->henchmen;
        p->heroes = pending->heroes;
        p->needsIndex = 1;
        // The pending record is freed only after its lists have been taken over.
        PartyFree(c, pending);
        // The player list was replaced, so the old positions in callOrder could name other
        // players.
        if (p == c->state.ownParty) PartyRebuildCallOrder(&c->state);
    } else {
        // Here the pending record itself goes into the table, so it must not be freed.
        PartyStore(c, id, pending);
    }
    // Needed on both paths: the record is by now either freed or owned by the table, and a pointer
    // left here would make the next 464 be refused.
    c->state.pendingParty = nullptr;
    AvCharRefreshAllies();
    return 1;
}

i32 On466(const MsgRecvEntry*, void*, const void* m) {
    CliBroadcast(PARTY_UI_BATTLES_TEXT, PartyUiText{PartyText(m, 1)});
    return 1;
}

i32 On467(const MsgRecvEntry*, void*, const void*) {
    PartyCliGetContext()->state.partyFlags |= PARTY_FLAG_OBSERVED;
    CliBroadcast(PARTY_UI_OBSERVED);
    return 1;
}

i32 On468(const MsgRecvEntry*, void*, const void* m) {
    PartyCliGetContext()->state.partyFlags &= ~PARTY_FLAG_LEAVE_WAIT_SENT;
    PartyCliPostResult(PARTY_UI_LEAVE_WAIT_RESULT, PartyWord(m, 1));
    return 1;
}

i32 On469(const MsgRecvEntry*, void*, const void* m) {
    PartyCliContext* c = PartyCliGetContext();
    // The layout bounds both counts by 16.
    const u32 count = PartyWord(m, 1);
    // The values start at byte 8, after the code and the count, and have room for 16 of two bytes
    // each. That is 32 bytes, so the group count follows at byte 40, which is word 10.
    const u8* values = static_cast<const u8*>(m) + 8;
    const u32 groups = PartyWord(m, 10);
    // The message replaces the whole list, so both arrays are emptied first.
    c->formationValues.Clear();
    c->formationTriples.Clear();
    // Joins two bytes, low byte first: 0x34 then 0x12 gives 0x1234.
    for (u32 i = 0; i < count; ++i) c->formationValues.Push(u32(values[2 * i]) | u32(values[2 * i + 1]) << 8);
    // Each group is three words from word 11 on; group 1 takes words 14, 15 and 16.
    for (u32 i = 0; i < groups; ++i)
        c->formationTriples.Push(
            {{PartyWord(m, 11 + 3 * i), PartyWord(m, 12 + 3 * i), PartyWord(m, 13 + 3 * i)}});
    // Set before the broadcast, so that a receiver already finds the list marked as held. The
    // payload points into the context's own arrays, which the next 469 refills.
    c->contextFlags |= PARTY_CONTEXT_FORMATIONS_HELD;
    CliBroadcast(PARTY_UI_FORMATIONS,
                 PartyUiFormations{c->formationValues.Data(), c->formationValues.Count(),
                                   c->formationTriples.Data(), c->formationTriples.Count()});
    return 1;
}

i32 On470(const MsgRecvEntry*, void*, const void*) {
    PartyCliGetContext()->state.partyFlags |= PARTY_FLAG_REDIRECT;
    CliBroadcast(PARTY_UI_REDIRECT);
    return 1;
}

i32 On471(const MsgRecvEntry*, void*, const void* m) {
    PartyCliContext* c = PartyCliGetContext();
    PartyCliPartyState& s = c->state;
    const u32 state = PartyWord(m, 1);
    const u32 flag = PartyWord(m, 2);
    const char16_t* text = PartyText(m, 3);
    // An empty text becomes null, which the notice test below and the wait payloads use for "no
    // text".
    if (!text[0]) text = nullptr;
    // Only a change from waiting to 0 leaves the busy state, so only that needs a count above 0.
    // The test stands before the flag changes so that a refusal alters nothing.
    if (state == 0 && s.waitState != 0 && s.busyCount == 0)
        return CliRefuse(Code(m), "busy state left at count 0");
    s.partyFlags &= ~(PARTY_FLAG_LEAVE_WAIT_SENT | PARTY_FLAG_CHOICE_SENT);
    // With state 0 the notice flag is cleared whatever `flag` says.
    SetBit(&s.partyFlags, PARTY_FLAG_NOTICE, state != 0 && flag != 0);
    // A repeated state updates the flags above and does nothing more.
    if (state == s.waitState) return 1;
    // The busy state is entered once per wait, not once per message. For the states 0, 1, 2, 0 it
    // is entered at 1, left at the last 0, and the step from 1 to 2 only stores the number and
    // updates the match notice.
    if (state != 0 && s.waitState == 0) {
        PartyBusyEnter(c);
        CliBroadcast(PARTY_UI_WAIT, PartyUiWaitBegin{1, flag, text});
        if (text) CliBroadcast(PARTY_UI_NOTICE, PartyUiNotice{text, flag, 0});
    } else if (state == 0) {
        CliBroadcast(PARTY_UI_WAIT, PartyUiWaitEnd{0, text});
        PartyBusyLeave(c);
    }
    // Stored after the wait broadcasts, so during them waitState still has the old value, but
    // before the match notice is updated.
    s.waitState = state;
    MsCliUpdateMatchNotice();
    return 1;
}

i32 On472(const MsgRecvEntry*, void*, const void* m) {
    PartyCliContext* c = PartyCliGetContext();
    const u32 id = PartyWord(m, 1);
    Party* p = PartyFind(c, id);
    if (!p) return 1;
    p->extraCount = PartyWord(m, 2);
    Broadcast2(PARTY_UI_EXTRA_COUNT, PartyUiIndex(c, id), p->extraCount);
    return 1;
}

i32 On481(const MsgRecvEntry*, void*, const void* m) {
    PartyCliReportChoice(PartyWord(m, 1));
    return 1;
}

i32 On482(const MsgRecvEntry*, void*, const void* m) {
    PartyCliGetContext()->state.partyFlags &= ~PARTY_FLAG_CHOICE_SENT;
    // The answer brings its own text and goes out with the fixed value 8; 483 sends the received
    // value and looks its text up.
    CliBroadcast(PARTY_UI_CHOICE_RESULT, PartyUiChoice{PARTY_RESULT_ALLOWED, 8, PartyText(m, 1)});
    return 1;
}

i32 On483(const MsgRecvEntry*, void*, const void* m) {
    PartyCliGetContext()->state.partyFlags &= ~PARTY_FLAG_CHOICE_SENT;
    const u32 value = PartyWord(m, 1);
    CliBroadcast(PARTY_UI_CHOICE_RESULT,
                 PartyUiChoice{PARTY_RESULT_ALLOWED, value, PartyCliSearchResultText(value)});
    return 1;
}

// Unlike 483 this clears no flag, since it reports a search result and not the answer to a choice.
i32 On484(const MsgRecvEntry*, void*, const void* m) {
    const u32 value = PartyWord(m, 1);
    CliBroadcast(PARTY_UI_SEARCH_RESULT, PartyUiResult{value, PartyCliSearchResultText(value)});
    return 1;
}

// Gives the receive table its handler for a code. A code without a case, such as 479, ends in
// FATAL, so a new server layout needs a case here as well.
MsgRecvHandler HandlerFor(u32 code) {
    switch (code) {
        case 432:
            return On432;
        case 433:
            return On433;
        case 434:
            return On434;
        case 435:
            return On435;
        case 436:
            return On436;
        case 437:
            return On437;
        case 438:
            return On438;
        case 439:
            return On439;
        case 440:
            return On440;
        case 441:
            return On441;
        case 442:
            return On442;
        case 443:
            return On443;
        case 444:
            return On444;
        case 445:
            return On445;
        case 446:
            return On446;
        case 447:
            return On447;
        case 448:
            return On448;
        case 449:
            return On449;
        case 450:
            return OnList<true, true, 0>;
        case 451:
            return OnList<false, true, 0>;
        // The removals differ in KIND: 452 sends 1, 453 sends 0, 454 sends 2 and 455 sends 3. 452
        // and 455 work on the invited list, 453 and 454 on the inviting one.
        case 452:
            return OnList<true, false, 1>;
        case 453:
            return OnList<false, false, 0>;
        case 454:
            return OnList<false, false, 2>;
        case 455:
            return OnList<true, false, 3>;
        case 456:
            return On456;
        case 457:
            return On457;
        case 458:
            return OnPlayerFlag<4, false, PARTY_UI_PLAYER_BIT2_CLEARED, true>;
        case 459:
            return OnPlayerFlag<4, true, PARTY_UI_PLAYER_BIT2_SET, true>;
        case 460:
            return OnPlayerFlag<1, true, PARTY_UI_PLAYER_BIT0_SET, true>;
        case 461:
            return OnPlayerFlag<1, false, PARTY_UI_PLAYER_BIT0_CLEARED, false>;
        case 462:
            return On462;
        case 463:
            return OnPlayerFlag<2, true, PARTY_UI_PLAYER_TOGGLE, true>;
        case 464:
            return On464;
        case 465:
            return On465;
        case 466:
            return On466;
        case 467:
            return On467;
        case 468:
            return On468;
        case 469:
            return On469;
        case 470:
            return On470;
        case 471:
            return On471;
        case 472:
            return On472;
        case 473:
            return PartySearchOn473;
        case 474:
            return PartySearchOn474;
        case 475:
            return PartySearchOn475;
        case 476:
            return PartySearchOn476;
        case 477:
            return PartySearchOn477;
        case 478:
            return PartySearchOn478;
        case 480:
            return PartySearchOn480;
        case 481:
            return On481;
        case 482:
            return On482;
        case 483:
            return On483;
        case 484:
            return On484;
        default:
            FATAL("PartyCli: no handler");
    }
}

const CliRecvTable<pymsg::SERVER_COUNT>& Recv() {
    // Built on the first call and kept until the program ends, so the entries pointer that
    // PartyCliRecvTable hands out stays valid.
    static const CliRecvTable table(pymsg::kServer, HandlerFor);
    return table;
}

}  // namespace

// `outCount` is written without a test, so it must not be null; the same holds for
// PartyCliRecvTable.
const MsgSendEntry* PartyCliSendTable(u32* outCount) {
    *outCount = pymsg::CLIENT_COUNT;
    return pymsg::kClient;
}

const MsgRecvEntry* PartyCliRecvTable(u32* outCount) {
    *outCount = pymsg::SERVER_COUNT;
    return Recv().entries;
}

void PartyCliRegister() {
    CliRegisterModule(PartyCliSendTable, PartyCliRecvTable, PARTY_CLI_SLOT, PartyCliContextCreate,
                      PartyCliContextDestroy);
}

// Finds the send layout whose first word equals the code. `structure` has to match that layout and
// `size` has to be its full size, as the template overload ensures with sizeof.
void PartySend(u32 code, const void* structure, u32 size) {
    for (const MsgSendEntry& e : pymsg::kClient)
        if (e.layout[0] == code) return CliSend(e, structure, size);
    // Reached when the client table has no layout for the code, so a new request needs its layout
    // in pymsg::kClient before it can be sent.
    FATAL("PartyCli: no send layout");
}
