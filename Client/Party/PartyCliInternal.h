// The party module's context and party records, shared by its handlers, queries and requests.
#pragma once
#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Client/Party/PartyCliApi.h"
#include "Net/Msg/MsgApi.h"

namespace PartyClient {

struct IndexEntry {
    u32 key;
    u32 position;
};

struct Party {
    // First, so the invitation lists need no offset into a record with members of class type.
    ListLink link;
    u32 id = 0;
    Array<PartyPlayer> players{21};
    Array<PartyHenchman> henchmen{4};
    Array<PartyHero> heroes{10};
    Array<u32> minions{64};
    Array<PartyMember> members{21};
    Array<IndexEntry> agentIndex{32};
    Array<IndexEntry> playerIndex{32};
    u32 extraCount = 0;
    u32 needsIndex = 0;
};

}  // namespace PartyClient

struct PartyCliPartyState {
    Array<PartyBattleEntry*> battles{64};
    u32 partyFlags = 0;
    u32 optionWord = 0;
    ListHead invitingParties;
    ListHead invitedParties;
    u32 busyCount = 0;
    Array<PartyClient::Party*> parties{64};
    PartyClient::Party* pendingParty = nullptr;
    PartyClient::Party* ownParty = nullptr;
    u32 waitState = 0;
    BlockPool partyPool{};
    Array<u32> callOrder{64};
};

struct PartyCliSearch {
    u32 ownAdvertId = 0;
    Array<u32> appliedTo{64};
    Array<u32> applicants{64};
    Array<PartySearchAdvert*> adverts{64};
};

struct PartyCliContext {
    u32 contextFlags = 0;  // bit 0: the formation list is held
    PartyCliPartyState state;
    Array<u32> formationValues{64};
    Array<PartyFormationTriple> formationTriples{21};
    PartyCliSearch search;
};

inline constexpr u32 PARTY_CONTEXT_FORMATIONS_HELD = 1;
// Party, advert and battle ids are at most 16 bits on the wire.
inline constexpr u32 PARTY_MAX_ID = 0xFFFF;

PartyCliContext* PartyCliGetContext();

// The party an index names (0: the own party), null for none.
PartyClient::Party* PartyFind(PartyCliContext* c, u32 partyIndex);
// The index a UI payload names: 0 for the own party.
u32 PartyUiIndex(const PartyCliContext* c, u32 partyId);
// As PartyFind, and for index 0 without an own party the party that slot 0 holds, if any.
PartyClient::Party* PartyFindOrSlot(PartyCliContext* c, u32 partyIndex);
PartyClient::Party* PartyNew(PartyCliContext* c, u32 id);
void PartyFree(PartyCliContext* c, PartyClient::Party* party);
// Stores a fresh party in table slot `id`, growing the table.
PartyClient::Party* PartyStore(PartyCliContext* c, u32 id, PartyClient::Party* party);
void PartyBusyEnter(PartyCliContext* c);
// False when the busy state is not entered (the caller refuses).
bool PartyBusyLeave(PartyCliContext* c);
void PartyFreeBattles(PartyCliContext* c);
// The own party's callers again from its list, in list order (their age is lost): after the list
// or the own party was replaced, so that no position names another player.
void PartyRebuildCallOrder(PartyCliPartyState* s);
// The own party's player at `at` leaves the list: its call ends and later positions move down.
void PartyRemoveOwnPlayer(PartyCliPartyState* s, u32 at);
void PartySearchFreeAdverts(PartyCliSearch* s);
void PartySearchDestroy(PartyCliSearch* s);
// Sends a request by its code on the game connection.
void PartySend(u32 code, const void* structure, u32 size);
template <class T>
void PartySend(const T& structure) {
    PartySend(structure.code, &structure, sizeof structure);
}

// Bit sets of the search: a set never ends with a zero word.
void PartyBitSet(Array<u32>* set, u32 n);
void PartyBitClear(Array<u32>* set, u32 n);
bool PartyBitTest(const Array<u32>& set, u32 n);

// The search handlers (codes 473-478, 480).
i32 PartySearchOn473(const MsgRecvEntry*, void*, const void* m);
i32 PartySearchOn474(const MsgRecvEntry*, void*, const void* m);
i32 PartySearchOn475(const MsgRecvEntry*, void*, const void* m);
i32 PartySearchOn476(const MsgRecvEntry*, void*, const void* m);
i32 PartySearchOn477(const MsgRecvEntry*, void*, const void* m);
i32 PartySearchOn478(const MsgRecvEntry*, void*, const void* m);
i32 PartySearchOn480(const MsgRecvEntry*, void*, const void* m);

// A text field of a received message structure, at its word.
inline const char16_t* PartyText(const void* m, u32 word) { return MsgFields(m).Text(word); }

// A request of one value after its code.
struct PartyRequestOne {
    u32 code;
    u32 value;
};

// A 32-bit word of a received message structure.
inline u32 PartyWord(const void* m, u32 index) { return MsgFields(m).Word(index); }
