// The party context: party records from the pool, the member index, the queries, the busy count,
// the character module's minions and call values, and the reset for a new map.
#include <algorithm>
#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Client/Char/CharCliApi.h"
#include "Client/CliFrame.h"
#include "Client/Party/PartyCliInternal.h"
#include "Engine/AgentView/AvApi.h"

using PartyClient::IndexEntry;
using PartyClient::Party;

namespace {

// Keeps the client's party records and answers questions about them. Records come from a pool, are
// stored in a table indexed by party id, and may also be linked in the inviting or invited list;
// index 0 stands for the own party. Queries find a record first and then read its lists, while
// member lookups go through an index that is rebuilt on demand after needsIndex is set. Changes to
// minions, call values and the busy count update the state first and then broadcast a UI message,
// so a window that queries during the broadcast sees the new state.
constexpr const char* kPoolFile = "PyCliContext";

// Both lists must be constructed before the first reset, which walks them. The 0 matches the one
// PartyNew passes for the link of a record.
void InitLists(PartyCliPartyState* s) {
    ListConstruct(&s->invitingParties, 0);
    ListConstruct(&s->invitedParties, 0);
}

// Stable, so that an agent listed twice (a hero that is also a minion) finds its first member.
void SortIndex(Array<IndexEntry>* index) {
    // FindIn searches by halves and depends on this order by key. Entries are pushed with rising
    // positions, so among equal keys the lowest position stays in front.
    std::stable_sort(index->begin(), index->end(),
                     [](const IndexEntry& a, const IndexEntry& b) { return a.key < b.key; });
}

// The position is the member count before the push, so it equals the slot the member gets, and
// FindIn can use it directly as a subscript.
void AddMember(Party* p, u32 kind, u32 id) {
    const u32 position = p->members.Count();
    p->members.Push({position, kind, id});
    (kind == 0 ? p->playerIndex : p->agentIndex).Push({id, position});
}

// Lists each player followed by the heroes that player owns, then the henchmen, then the minions.
// With players 5 and 9, hero 70 owned by 9 and henchman 40, the members are 5, 9, 70, 40, and the
// agent index maps 40 to 3 and 70 to 2. A hero whose owner is not listed gets no member. Code that
// changes one of the four lists has to set needsIndex, or lookups keep answering from the old
// members.
void Rebuild(Party* p) {
    if (!p->needsIndex) return;
    p->members.Clear();
    p->agentIndex.Clear();
    p->playerIndex.Clear();
    p->members.Reserve(p->players.Count() + p->heroes.Count() + p->henchmen.Count() + p->minions.Count());
    p->agentIndex.Reserve(p->heroes.Count() + p->henchmen.Count() + p->minions.Count());
    p->playerIndex.Reserve(p->players.Count());
    for (const PartyPlayer& player : p->players) {
        AddMember(p, 0, player.playerNumber);
        for (const PartyHero& hero : p->heroes)
            if (hero.ownerPlayer == player.playerNumber) AddMember(p, 1, hero.agentId);
    }
    for (const PartyHenchman& h : p->henchmen) AddMember(p, 1, h.agentId);
    for (u32 agent : p->minions) AddMember(p, 1, agent);
    SortIndex(&p->agentIndex);
    SortIndex(&p->playerIndex);
    p->needsIndex = 0;
}

// Returns a pointer into the member array, which the next actual rebuild invalidates.
const PartyMember* FindIn(const Party* p, const Array<IndexEntry>& index, u32 key) {
    const IndexEntry* at = std::lower_bound(index.begin(), index.end(), key,
                                            [](const IndexEntry& e, u32 k) { return e.key < k; });
    // The search stops at the first key not below the wanted one, which may be a larger key, so
    // equality has to be checked as well as the end.
    if (at == index.end() || at->key != key) return nullptr;
    return &p->members[at->position];
}

// Accepts null because there may be no pending party and the table has empty slots for unused ids.
void ClearParty(PartyCliContext* c, Party* p) {
    if (p) PartyFree(c, p);
}

// Step 1 of the reset: every party back to the pool, the counters and the battle guide emptied.
void ResetParties(PartyCliContext* c) {
    PartyCliPartyState& s = c->state;
    s.busyCount = 0;
    // Only the pointer is dropped here. The records are freed below through the pending party, the
    // table and the two lists.
    s.ownParty = nullptr;
    s.partyFlags = 0;
    s.waitState = 0;
    // The entries are subscripts into the own party's players and mean nothing once that party is
    // gone.
    s.callOrder.Clear();
    // A record must not be pending and in the table at once, or it would go back to the pool
    // twice.
    ClearParty(c, s.pendingParty);
    s.pendingParty = nullptr;
    // PartyFree also unlinks each record, so the list loops further down do not meet it again.
    for (Party*& p : s.parties) {
        ClearParty(c, p);
        p = nullptr;
    }
    s.parties.Clear();
    // Parties linked in a list but absent from the table cannot arise; free any that did.
    while (Party* p = static_cast<Party*>(ListFirst(&s.invitingParties))) PartyFree(c, p);
    while (Party* p = static_cast<Party*>(ListFirst(&s.invitedParties))) PartyFree(c, p);
    PartyFreeBattles(c);
}

}  // namespace

// ---- Context ----------------------------------------------------------------------------------------

void* PartyCliContextCreate() {
    void* block = MemAlloc(sizeof(PartyCliContext), MEM_FLAG_ZERO, kPoolFile, 24);
    auto* c = ::new (block) PartyCliContext();
    // The block is raw memory with the object built in place, which is why PartyCliContextDestroy
    // runs the destructor by hand and then calls MemFree.
    InitLists(&c->state);
    return c;
}

void PartyCliContextDestroy(void* context) {
    auto* c = static_cast<PartyCliContext*>(context);
    PartySearchDestroy(&c->search);
    c->formationValues.Free();
    c->formationTriples.Free();
    // Must come before the pool and the lists are torn down, since freeing a party unlinks it and
    // hands its block back to that pool.
    ResetParties(c);
    PoolDestroy(&c->state.partyPool);
    ListDestruct(&c->state.invitingParties);
    ListDestruct(&c->state.invitedParties);
    c->~PartyCliContext();
    MemFree(c);
}

PartyCliContext* PartyCliGetContext() {
    return static_cast<PartyCliContext*>(CliGetContext(PARTY_CLI_SLOT, "PartyCli: no party context"));
}

// Keeps the context, the pool and the list heads for the next map and empties what they hold. The
// busy count drops to 0 without a message, so a PartyBusyLeave for an earlier enter then returns
// false.
void PartyCliResetForMap() {
    PartyCliContext* c = PartyCliGetContext();
    ResetParties(c);
    PartySearchFreeAdverts(&c->search);
    c->formationValues.Free();
    c->formationTriples.Free();
    c->contextFlags = 0;
}

// ---- Records ---------------------------------------------------------------------------------------

Party* PartyFind(PartyCliContext* c, u32 partyIndex) {
    // Index 0 gives the own party, or null when there is none, and does not look at slot 0. Other
    // indices give null both past the end of the table and for an empty slot.
    if (partyIndex == 0) return c->state.ownParty;
    return partyIndex < c->state.parties.Count() ? c->state.parties[partyIndex] : nullptr;
}

// Index 0 without an own party names slot 0: reusing it keeps an earlier record from being lost.
Party* PartyFindOrSlot(PartyCliContext* c, u32 partyIndex) {
    Party* p = PartyFind(c, partyIndex);
    // Without this, a second minion added for index 0 with no own party would get a new record,
    // and PartyStore would overwrite the only table pointer to the first.
    if (!p && partyIndex == 0 && !c->state.parties.IsEmpty()) p = c->state.parties[0];
    return p;
}

// Turns a party id into the index the windows use, the reverse of PartyFind. With own party 12, id
// 12 becomes 0 and id 15 stays 15.
u32 PartyUiIndex(const PartyCliContext* c, u32 partyId) {
    return c->state.ownParty && c->state.ownParty->id == partyId ? 0 : partyId;
}

// The new record is in neither the table nor a list. The caller has to store it or free it again.
Party* PartyNew(PartyCliContext* c, u32 id) {
    void* block = PoolAlloc(&c->state.partyPool, sizeof(Party), kPoolFile);
    Party* p = ::new (block) Party();
    ListInitOffset(&p->link, 0);
    p->id = id;
    return p;
}

// Unlinking comes first so that no list keeps a pointer into freed memory, and it is also what
// lets the list loops in ResetParties end. Pointers in the table, ownParty and pendingParty are
// left alone, so the caller must clear them.
void PartyFree(PartyCliContext* c, Party* p) {
    if (ListIsLinked(&p->link)) ListNodeUnlink(&p->link);
    p->~Party();
    PoolFree(&c->state.partyPool, p);
}

// Overwrites the slot without freeing its old record, so callers look there first. The id is the
// subscript: storing id 7 in an empty table grows it to 8 slots. There is no upper limit here, so
// the caller has to bound the id.
Party* PartyStore(PartyCliContext* c, u32 id, Party* party) {
    Array<Party*>& t = c->state.parties;
    if (t.Count() <= id) t.SetCount(id + 1, true);
    t[id] = party;
    return party;
}

// Calls nest, and only the change from 0 to 1 is broadcast. Two enters followed by two leaves give
// one message with 1 and one with 0.
void PartyBusyEnter(PartyCliContext* c) {
    if (++c->state.busyCount == 1) CliBroadcast(PARTY_UI_BUSY, u32(1));
}

bool PartyBusyLeave(PartyCliContext* c) {
    // Keeps the unsigned count from wrapping when a leave has no matching enter, for instance
    // after a reset.
    if (c->state.busyCount == 0) return false;
    if (--c->state.busyCount == 0) CliBroadcast(PARTY_UI_BUSY, u32(0));
    return true;
}

// ---- Queries ---------------------------------------------------------------------------------------

namespace {

Party* Find(u32 partyIndex) {
    return PartyFind(PartyCliGetContext(), partyIndex);
}

// The pointer refers to the list's own storage, so it should not be kept across a change to that
// list.
template <class T>
const T* At(const Array<T>& list, u32 i) {
    return i < list.Count() ? &list[i] : nullptr;
}

}  // namespace

u32 PartyCliGetPartyId() {
    const Party* own = PartyCliGetContext()->state.ownParty;
    return own ? own->id : 0;
}

u32 PartyCliGetPartyPlayerCount(u32 partyIndex) {
    const Party* p = Find(partyIndex);
    return p ? p->players.Count() : 0;
}

const PartyPlayer* PartyCliGetPartyPlayer(u32 partyIndex, u32 i) {
    const Party* p = Find(partyIndex);
    return p ? At(p->players, i) : nullptr;
}

u32 PartyCliGetPartyHenchmanCount(u32 partyIndex) {
    const Party* p = Find(partyIndex);
    return p ? p->henchmen.Count() : 0;
}

const PartyHenchman* PartyCliGetPartyHenchman(u32 partyIndex, u32 i) {
    const Party* p = Find(partyIndex);
    return p ? At(p->henchmen, i) : nullptr;
}

u32 PartyCliGetPartyHeroCount(u32 partyIndex) {
    const Party* p = Find(partyIndex);
    return p ? p->heroes.Count() : 0;
}

const PartyHero* PartyCliGetPartyHero(u32 partyIndex, u32 i) {
    const Party* p = Find(partyIndex);
    return p ? At(p->heroes, i) : nullptr;
}

u32 PartyCliGetPartyMinionCount(u32 partyIndex) {
    const Party* p = Find(partyIndex);
    return p ? p->minions.Count() : 0;
}

const u32* PartyCliGetPartyMinion(u32 partyIndex, u32 i) {
    const Party* p = Find(partyIndex);
    return p ? At(p->minions, i) : nullptr;
}

u32 PartyCliGetPartyExtraCount(u32 partyIndex) {
    const Party* p = Find(partyIndex);
    return p ? p->extraCount : 0;
}

const PartyMember* PartyCliGetPartyMember(u32 partyIndex, u32 i) {
    Party* p = Find(partyIndex);
    if (!p) return nullptr;
    // Reading members may rebuild them, which is why this query and the two finds below take the
    // party as non-const.
    Rebuild(p);
    return At(p->members, i);
}

const PartyMember* PartyCliFindMemberByAgent(u32 partyIndex, u32 agentId) {
    Party* p = Find(partyIndex);
    if (!p) return nullptr;
    Rebuild(p);
    return FindIn(p, p->agentIndex, agentId);
}

const PartyMember* PartyCliFindMemberByPlayer(u32 partyIndex, u32 playerNumber) {
    Party* p = Find(partyIndex);
    if (!p) return nullptr;
    Rebuild(p);
    return FindIn(p, p->playerIndex, playerNumber);
}

u32 PartyCliGetPlayerToggle(u32 partyIndex, u32 playerNumber) {
    const Party* p = Find(partyIndex);
    if (!p) return 1;
    for (const PartyPlayer& player : p->players)
        if (player.playerNumber == playerNumber) return (player.flags >> 1) & 1;
    FATAL("PartyCli: toggle of a player the party lacks");
}

// The index is a subscript into the player list, not a member position: if the first player has
// one hero, the second player has index 1 but position 2. It is set to 0 on failure too, so
// callers must check the result.
u32 PartyCliFindPartyPlayer(u32 partyIndex, u32 playerNumber, u32* outIndex) {
    if (outIndex) *outIndex = 0;
    const Party* p = Find(partyIndex);
    if (!p) return 0;
    for (u32 i = 0; i < p->players.Count(); ++i) {
        if (p->players[i].playerNumber != playerNumber) continue;
        if (outIndex) *outIndex = i;
        return 1;
    }
    return 0;
}

u32 PartyCliFindPartyHenchman(u32 partyIndex, u32 agentId, u32* outIndex) {
    if (outIndex) *outIndex = 0;
    const Party* p = Find(partyIndex);
    if (!p) return 0;
    for (u32 i = 0; i < p->henchmen.Count(); ++i) {
        if (p->henchmen[i].agentId != agentId) continue;
        if (outIndex) *outIndex = i;
        return 1;
    }
    return 0;
}

// Unlike the two finds above, the extra output is the owner's player number, not a subscript.
u32 PartyCliFindPartyHero(u32 partyIndex, u32 agentId, u32* outOwner) {
    if (outOwner) *outOwner = 0;
    const Party* p = Find(partyIndex);
    if (!p) return 0;
    for (const PartyHero& hero : p->heroes) {
        if (hero.agentId != agentId) continue;
        if (outOwner) *outOwner = hero.ownerPlayer;
        return 1;
    }
    return 0;
}

u32 PartyCliFindPartyOther(u32 partyIndex, u32 agentId) {
    const Party* p = Find(partyIndex);
    if (!p) return 0;
    for (const PartyHero& hero : p->heroes)
        if (hero.agentId == agentId) return 1;
    for (u32 minion : p->minions)
        if (minion == agentId) return 1;
    return 0;
}

u32 PartyCliIsInvitedPlayer(u32 playerNumber) {
    ListHead* list = &PartyCliGetContext()->state.invitedParties;
    for (auto* p = static_cast<const Party*>(ListFirst(list)); p;
         p = static_cast<const Party*>(ListNext(list, p)))
        for (const PartyPlayer& player : p->players)
            if (player.playerNumber == playerNumber) return 1;
    return 0;
}

namespace {

// Adds to whatever the array already holds, so a caller that wants just these ids must pass an
// empty one.
void AppendIds(ListHead* list, Array<u32>* out) {
    for (auto* p = static_cast<const Party*>(ListFirst(list)); p;
         p = static_cast<const Party*>(ListNext(list, p)))
        out->Push(p->id);
}

}  // namespace

void PartyCliGetInvitingParties(Array<u32>* out) {
    AppendIds(&PartyCliGetContext()->state.invitingParties, out);
}

void PartyCliGetInvitedParties(Array<u32>* out) {
    AppendIds(&PartyCliGetContext()->state.invitedParties, out);
}

// Counts back from the latest caller. With call order {2, 0}, n = 0 gives player slot 0, n = 1
// gives slot 2 and n = 2 gives null. The range check comes first so that the subtraction cannot
// wrap.
const PartyPlayer* PartyCliGetCaller(u32 n) {
    const PartyCliPartyState& s = PartyCliGetContext()->state;
    if (n >= s.callOrder.Count() || !s.ownParty) return nullptr;
    return At(s.ownParty->players, s.callOrder[s.callOrder.Count() - 1 - n]);
}

u32 PartyCliIsLeader() {
    return (PartyCliGetContext()->state.partyFlags & PARTY_FLAG_LEADER) ? 1 : 0;
}
// The one rule given for a battle party is the own party's flag bit 7, the bit the leader flag uses.
u32 PartyCliIsBattleParty() {
    return PartyCliIsLeader();
}
u32 PartyCliIsStarting() {
    return (PartyCliGetContext()->state.partyFlags & PARTY_FLAG_STARTING) ? 1 : 0;
}
u32 PartyCliIsSearchListed() {
    return (PartyCliGetContext()->state.partyFlags & PARTY_FLAG_SEARCH_LISTED) ? 1 : 0;
}
u32 PartyCliHasObservedParty() {
    return (PartyCliGetContext()->state.partyFlags & PARTY_FLAG_OBSERVED) ? 1 : 0;
}
u32 PartyCliIsBusy() {
    return PartyCliGetContext()->state.busyCount != 0 ? 1 : 0;
}
u32 PartyCliIsWaiting() {
    return PartyCliGetContext()->state.waitState != 0 ? 1 : 0;
}
u32 PartyCliIsWaitState3OrOption() {
    const PartyCliPartyState& s = PartyCliGetContext()->state;
    return (s.waitState == 3 || (s.optionWord & 1)) ? 1 : 0;
}

// ---- Calls from the character module -----------------------------------------------------------------

void PartyCliAddMinion(u32 partyIndex, u32 agentId) {
    // Checked before anything is created, because PartyStore sizes the table by this number.
    if (partyIndex > PARTY_MAX_ID) {
        LogPrintA(2, "PartyCli: minion for party index %u refused", partyIndex);
        return;
    }
    PartyCliContext* c = PartyCliGetContext();
    Party* p = PartyFindOrSlot(c, partyIndex);
    if (!p) p = PartyStore(c, partyIndex, PartyNew(c, partyIndex));
    // An agent already listed returns here, without a second entry or message.
    for (u32 m : p->minions)
        if (m == agentId) return;
    const u32& entry = p->minions.Push(agentId);
    // Set before the broadcast so that a window asking for members while handling it gets a fresh
    // index.
    p->needsIndex = 1;
    CliBroadcast(PARTY_UI_MINION_ADDED, PartyUiEntry{PartyUiIndex(c, p->id), &entry});
    AvCharRefreshAlly(agentId);
}

void PartyCliRemoveMinion(u32 partyIndex, u32 agentId) {
    PartyCliContext* c = PartyCliGetContext();
    Party* p = PartyFind(c, partyIndex);
    if (!p) return;
    for (u32 i = 0; i < p->minions.Count(); ++i) {
        if (p->minions[i] != agentId) continue;
        p->minions.RemoveAt(i);
        // One removal is enough, as PartyCliAddMinion keeps agents unique. An agent that was not
        // listed still reaches the broadcast and the refresh below.
        break;
    }
    p->needsIndex = 1;
    const u32 payload[2] = {PartyUiIndex(c, p->id), agentId};
    CliBroadcast(PARTY_UI_MINION_REMOVED, payload);
    AvCharRefreshAlly(agentId);
}

// Restores the order from the player list, not from the time of the calls: call values {7, 0, 3}
// give {0, 2}, so slot 2 counts as the latest.
void PartyRebuildCallOrder(PartyCliPartyState* s) {
    s->callOrder.Clear();
    if (!s->ownParty) return;
    for (u32 i = 0; i < s->ownParty->players.Count(); ++i)
        if (s->ownParty->players[i].callValue) s->callOrder.Push(i);
}

// The state passed in must be that of the current context, because PartyCliSetCallValue fetches
// its own.
void PartyRemoveOwnPlayer(PartyCliPartyState* s, u32 at) {
    Party* own = s->ownParty;
    ASSERT(own && at < own->players.Count());
    // Done while the player is still listed, so the lookup by number works and the slot leaves the
    // call order before the subscripts shift.
    if (own->players[at].callValue) PartyCliSetCallValue(own->players[at].playerNumber, 0);
    own->players.RemoveAt(at);
    // Slots behind the removed one move down by one. Removing slot 1 with call order {3, 0, 1}
    // first leaves {3, 0} and then gives {2, 0}.
    for (u32& i : s->callOrder)
        if (i > at) --i;
}

// Works on the own party alone and ignores a number it lacks. A player with a nonzero value has
// one entry in the call order, and setting a new nonzero value moves that entry to the end, making
// the player the latest caller.
void PartyCliSetCallValue(u32 playerNumber, u32 value) {
    PartyCliPartyState& s = PartyCliGetContext()->state;
    Party* own = s.ownParty;
    u32 p = 0;
    if (!own || !PartyCliFindPartyPlayer(0, playerNumber, &p)) return;
    PartyPlayer& player = own->players[p];
    const u32 old = player.callValue;
    player.callValue = value;
    bool wasLast = false;
    if (old != 0) {
        for (u32 i = 0; i < s.callOrder.Count(); ++i) {
            if (s.callOrder[i] != p) continue;
            // Has to be read before the removal, which changes the count it compares with.
            wasLast = i + 1 == s.callOrder.Count();
            s.callOrder.RemoveAt(i);
            break;
        }
    }
    if (value != 0) {
        s.callOrder.Push(p);
        const u32 payload[3] = {playerNumber, value, 0};
        CliBroadcast(PARTY_UI_CALLER, payload);
        return;
    }
    u32 payload[3] = {0, 0, playerNumber};
    // Clearing the latest caller brings back the one before: with call order {2, 0}, clearing slot
    // 0 announces slot 2 with its value. Clearing an older caller sends zeros in the first two
    // words and just names the cleared player.
    if (wasLast && !s.callOrder.IsEmpty() && s.callOrder.Last() < own->players.Count()) {
        const PartyPlayer& latest = own->players[s.callOrder.Last()];
        payload[0] = latest.playerNumber;
        payload[1] = latest.callValue;
    }
    CliBroadcast(PARTY_UI_CALLER, payload);
}
