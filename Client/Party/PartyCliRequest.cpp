// The player's party requests with their local checks, the result texts and how results are shown,
// and the battle guide.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Str.h"
#include "Client/Chat/CtApi.h"
#include "Client/CliFrame.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliInternal.h"
#include "Text/ConstSkill.h"

using PartyClient::Party;

namespace {

// Table mark for a code without a text of its own. PartyCliResultText swaps it for FALLBACK_TEXT,
// and PartyCliSearchResultText asserts that it never meets it.
constexpr u32 NO_TEXT = 100267;
constexpr u32 FALLBACK_TEXT = 2599;
constexpr u32 BATTLE_TEXT_ARGUMENT = 82779;

// Indexed directly by result code, so a text's place is its meaning: inserting a row in the middle
// shifts every later code. Code 3 gives 2582 and code 42 gives 2599, while code 33 holds NO_TEXT
// and ends up as 2599 too.
constexpr u32 kResultTexts[PARTY_RESULT_COUNT] = {
    59896, 63117,  100267, 2582,  2583,  2584,  62668, 55090,  55091, 2585,  2587,  2588,  2589,
    62670, 2590,   2591,   59836, 59837, 61676, 59897, 64065,  64066, 64067, 61677, 59898, 59838,
    59899, 61678,  59900,  64903, 68607, 80958, 2592,  100267, 2593,  2594,  2595,  2596,  2597,
    2598,  100267, 100267, 2599,  2600,  75274, 77637, 2601,   2602,  2603,  2604,  2605,  2606,
    2607,  2608,   2609,   2610,  2611,  2612,  2613,  2614,   2615,  57807, 57808, 2616,  51802,
    2617,  51803,  2618,   57809, 2619,  82876, 83575, 83576,  85987, 88098, 88099, 89153, 89154,
    89155, 89156,  33746,  2620,  2621,  2622,  2623,  2624,   2625,  51804,
};

// The request structs hold the message code first and then the fields in wire order. Small numbers
// take a whole u32 here, even where the layout table sends them as 8 or 16 bits.
struct Empty {
    u32 code;
};
struct Name165 {
    u32 code;
    char16_t name[20];
};
struct Choose168 {
    u32 code;
    u32 entryId;
    char16_t text[64];
};
// The layout sends mapId as 16 bits, value as 32 and secondValue as 8, so only value keeps its
// full width.
struct Start170 {
    u32 code;
    u32 mapId;
    u32 value;
    u32 secondValue;
};
struct Target180 {
    u32 code;
    u8 target[16];
    u32 value;
};
struct Map181 {
    u32 code;
    u32 mapId;
    u32 territory;
    u32 district;
    u32 language;
    u32 value;
};
// The structs go out as raw memory, so padding or a changed array length would shift the later
// fields. For Choose168 the sum is 4 + 4 + 64 * 2 = 136.
static_assert(sizeof(Name165) == 44 && sizeof(Choose168) == 136 && sizeof(Target180) == 24 &&
              sizeof(Map181) == 24);

PartyCliPartyState& State() {
    return PartyCliGetContext()->state;
}

// A window asking for an own-party request before the server named the own party misuses the module.
PartyCliPartyState& OwnRequired() {
    PartyCliPartyState& s = State();
    ASSERT_MSG(s.ownParty, "PartyCli: request needs an own party");
    return s;
}

// Reads the flag alone and does not look at ownParty. Callers that need the party itself go
// through OwnRequired first.
bool Leader(const PartyCliPartyState& s) {
    return s.partyFlags & PARTY_FLAG_LEADER;
}

// The mask covers several bits, and one of them being set is enough to hold back a new request.
bool Outstanding(const PartyCliPartyState& s) {
    return s.partyFlags & PARTY_FLAGS_OUTSTANDING;
}

void SendEmpty(u32 code) {
    PartySend(Empty{code});
}

void SendOne(u32 code, u32 value) {
    PartySend(PartyRequestOne{code, value});
}

// Start and cancel: the decision table, then the request with the start-sent bit.
void StartOrCancel(u32 code, u32 sendCode) {
    PartyCliPartyState& s = State();
    if (Outstanding(s)) return PartyCliPostResult(PARTY_UI_RESULT, PARTY_RESULT_OUTSTANDING);
    if (code != PARTY_RESULT_ALLOWED) return PartyCliPostResult(PARTY_UI_RESULT, code);
    SendEmpty(sendCode);
    s.partyFlags |= PARTY_FLAG_START_SENT;
}

bool InList(ListHead* list, u32 partyId) {
    for (auto* p = static_cast<const Party*>(ListFirst(list)); p;
         p = static_cast<const Party*>(ListNext(list, p)))
        if (p->id == partyId) return true;
    return false;
}

// A member who is not the leader is turned away silently before the list is looked at. For a
// leader the party must stand in the list that fits the request: invitingParties for accept and
// decline, invitedParties for cancel.
void Invitation(u32 code, u32 partyId, bool inviting) {
    PartyCliPartyState& s = OwnRequired();
    if (!Leader(s)) return;
    ASSERT_MSG(InList(inviting ? &s.invitingParties : &s.invitedParties, partyId),
               "PartyCli: invitation request for a party not in its list");
    SendOne(code, partyId);
}

void LeaderOnly(u32 code, u32 value) {
    if (Leader(OwnRequired())) SendOne(code, value);
}

// Battle types 6 to 8 need a tournament key, and the other types may go without one. With a key,
// the tournament must be known to the mission module; type 6 then needs a team value of 0, types 7
// and 8 one other than 0. Type 9 with key 0 passes, type 7 with key 0 does not.
bool Valid(const PartyBattleEntry* e) {
    const bool special = e->battleType >= 6 && e->battleType <= 8;
    if (e->tournamentKey == 0) return !special;
    if (!MsCliGetTournament(e->tournamentKey)) return false;
    if (e->battleType == 6) return MsCliGetTournamentTeamValue(e->tournamentKey) == 0;
    if (special) return MsCliGetTournamentTeamValue(e->tournamentKey) != 0;
    return true;
}

}  // namespace

// ---- Results ---------------------------------------------------------------------------------------

const TextWord* PartyCliResultText(u32 code) {
    if (code >= PARTY_RESULT_COUNT) return nullptr;
    const u32 id = kResultTexts[code];
    if (id == NO_TEXT) return TextMake(FALLBACK_TEXT);
    // Without a current map the numbers are 0 and the map table is never read.
    const ConstMission* map = ConstMissionFind(MsCliGetMapId());
    switch (code) {
        case 46:
        case 47:
            return TextMakeArgs(id, TEXT_ARG_NUM1, map ? map->minLevel : 0u, TEXT_ARG_NUM2,
                                map ? map->maxLevel : 0u, TEXT_ARG_END);
        // The number shown is a difference: a map with maxPartySize 8 and partyCountReduction 2
        // would show 6.
        case 68:
            return TextMakeArgs(id, TEXT_ARG_NUM1, map ? map->maxPartySize - map->partyCountReduction : 0u,
                                TEXT_ARG_END);
        // The argument is itself a text, so it is passed as a coded text and not as a number.
        case 70:
            return TextMakeArgs(id, TEXT_ARG_CODED1, TextMake(BATTLE_TEXT_ARGUMENT), TEXT_ARG_END);
        default:
            return TextMake(id);
    }
}

// Search results share the table's tail, starting at PARTY_RESULT_ALLOWED. That code is 80, so
// value 7 reads entry 87, text 51804, and value 8 gives null.
const TextWord* PartyCliSearchResultText(u32 value) {
    if (value >= PARTY_SEARCH_RESULT_COUNT) return nullptr;
    const u32 id = kResultTexts[PARTY_RESULT_ALLOWED + value];
    ASSERT(id != NO_TEXT);
    return TextMake(id);
}

// Chat gets a line only when there is a text, but the UI broadcast goes out either way. Listeners
// must therefore cope with a null text, as for code 88.
void PartyCliPostResult(u32 uiCode, u32 code) {
    const TextWord* text = PartyCliResultText(code);
    if (text) CommCliPostText(PARTY_CHAT_CHANNEL, text);
    CliBroadcast(uiCode, PartyUiResult{code, text});
}

// Ends the pending choice before telling the UI, so a listener that looks at the flags during the
// broadcast sees the bit cleared. Unlike PartyCliPostResult, this writes nothing to chat.
void PartyCliReportChoice(u32 code) {
    State().partyFlags &= ~PARTY_FLAG_CHOICE_SENT;
    CliBroadcast(PARTY_UI_CHOICE_RESULT, PartyUiChoice{code, 8, PartyCliResultText(code)});
}

// ---- Requests ----------------------------------------------------------------------------------------

void PartyCliRequestStart() {
    const PartyCliPartyState& s = OwnRequired();
    // A start already running outranks the leader check: a member who is not the leader gets
    // PARTY_RESULT_REFUSED here, and PARTY_RESULT_NOT_LEADER only while nothing is starting.
    const u32 code = (s.partyFlags & PARTY_FLAG_STARTING) ? PARTY_RESULT_REFUSED
                     : Leader(s)                          ? PARTY_RESULT_ALLOWED
                                                          : PARTY_RESULT_NOT_LEADER;
    StartOrCancel(code, 156);
}

void PartyCliRequestCancelStart() {
    const PartyCliPartyState& s = OwnRequired();
    // The mirror image of the start table: with nothing to cancel, leader and member alike are
    // refused.
    const u32 code = !(s.partyFlags & PARTY_FLAG_STARTING) ? PARTY_RESULT_REFUSED
                     : Leader(s)                           ? PARTY_RESULT_ALLOWED
                                                           : PARTY_RESULT_NOT_LEADER;
    StartOrCancel(code, 157);
}

void PartyCliRequestFormationList() {
    PartyCliContext* c = PartyCliGetContext();
    // The held flag decides, not the element counts, so a list that arrived empty is still
    // answered from the context without asking the server again.
    if (!(c->contextFlags & PARTY_CONTEXT_FORMATIONS_HELD)) return SendEmpty(158);
    CliBroadcast(PARTY_UI_FORMATIONS,
                 PartyUiFormations{c->formationValues.Data(), c->formationValues.Count(),
                                   c->formationTriples.Data(), c->formationTriples.Count()});
}

void PartyCliSetSearchListed(u32 flag) {
    PartyCliPartyState& s = OwnRequired();
    // The local flag changes at once, without waiting for an answer. Any non-zero flag sets the
    // bit, but the value itself is sent as given.
    s.partyFlags =
        flag ? (s.partyFlags | PARTY_FLAG_SEARCH_LISTED) : (s.partyFlags & ~PARTY_FLAG_SEARCH_LISTED);
    SendOne(159, flag);
}

void PartyCliAcceptInvitation(u32 partyId) {
    Invitation(160, partyId, true);
}

void PartyCliCancelInvitation(u32 partyId) {
    Invitation(161, partyId, false);
}

void PartyCliDeclineInvitation(u32 partyId) {
    Invitation(162, partyId, true);
}

void PartyCliAddHenchman(u32 agentId) {
    LeaderOnly(163, agentId);
}

void PartyCliInvitePlayer(u32 playerNumber) {
    LeaderOnly(164, playerNumber);
}

void PartyCliInviteByName(const char16_t* name) {
    if (!Leader(OwnRequired())) return;
    Name165 m{165, {}};
    // The size includes the terminator, so at most 19 characters go out. A null name becomes an
    // empty one.
    StrCopy(m.name, name ? name : u"", 20);
    PartySend(m);
}

void PartyCliLeave() {
    const Party* own = OwnRequired().ownParty;
    // Leaving a party of one sends nothing. Henchmen and heroes count as members, so a lone player
    // with one hero can leave; minions are not counted.
    if (own->players.Count() + own->henchmen.Count() + own->heroes.Count() < 2) return;
    SendEmpty(166);
}

void PartyCliLeaveWait() {
    PartyCliPartyState& s = State();
    // Checked before OwnRequired, so a repeated press is answered with a result even when there is
    // no own party to assert on.
    if (s.partyFlags & (PARTY_FLAG_LEAVE_WAIT_SENT | PARTY_FLAG_CHOICE_SENT))
        return PartyCliPostResult(PARTY_UI_RESULT, PARTY_RESULT_REFUSED);
    OwnRequired();
    SendEmpty(167);
    s.partyFlags |= PARTY_FLAG_LEAVE_WAIT_SENT;
}

void PartyCliChooseBattle(u32 entryId, const char16_t* text) {
    PartyCliPartyState& s = OwnRequired();
    // Entry 0 is never selectable, which lets PartyCliChooseBattleByKey pass 0 for "not found". An
    // id inside the table may still point at an empty slot.
    const bool listed = entryId != 0 && entryId < s.battles.Count() && s.battles[entryId];
    const u32 entryCode = listed ? PARTY_RESULT_ALLOWED : PARTY_RESULT_REFUSED;
    if (Outstanding(s)) return PartyCliReportChoice(PARTY_RESULT_OUTSTANDING);
    // A battle can be chosen only while the party is starting and waitState is 0. The reported
    // reason follows a fixed order: outstanding request, not open, not leader, entry not listed.
    const bool open = (s.partyFlags & PARTY_FLAG_STARTING) && s.waitState == 0;
    const u32 code = open ? (Leader(s) ? entryCode : PARTY_RESULT_NOT_LEADER) : PARTY_RESULT_REFUSED;
    if (code != PARTY_RESULT_ALLOWED) return PartyCliReportChoice(code);
    Choose168 m{168, entryId, {}};
    StrCopy(m.text, text ? text : u"", 64);
    PartySend(m);
    s.partyFlags |= PARTY_FLAG_CHOICE_SENT;
}

// Takes the first valid entry with this key in table order. When none matches, id stays 0 and
// PartyCliChooseBattle reports the refusal.
void PartyCliChooseBattleByKey(u32 tournamentKey) {
    OwnRequired();
    u32 cursor = 0;
    u32 id = 0;
    while (const PartyBattleEntry* e = PartyCliNextBattle(&cursor)) {
        if (e->tournamentKey != tournamentKey) continue;
        id = e->entryId;
        break;
    }
    PartyCliChooseBattle(id, u"");
}

void PartyCliStartOnMap(u32 mapId, u32 value, u32 secondValue) {
    PartyCliPartyState& s = State();
    const u32 code = s.waitState ? PARTY_RESULT_REFUSED
                     : Leader(s) ? PARTY_RESULT_ALLOWED
                                 : PARTY_RESULT_NOT_LEADER;
    // The code is already worked out here, but an outstanding request is reported in preference to
    // it.
    if (Outstanding(s)) return PartyCliReportChoice(PARTY_RESULT_OUTSTANDING);
    if (code != PARTY_RESULT_ALLOWED) return PartyCliReportChoice(code);
    OwnRequired();
    // Without a map the short request 169 is sent, which carries secondValue only; value is
    // dropped. This is why PartyCliStartDefault passes its value as the last argument.
    if (mapId == PARTY_NO_MAP)
        SendOne(169, secondValue);
    else
        PartySend(Start170{170, mapId, value, secondValue});
    s.partyFlags |= PARTY_FLAG_CHOICE_SENT;
}

void PartyCliStartDefault(u32 value) {
    PartyCliStartOnMap(PARTY_NO_MAP, 0, value);
}

void PartyCliAcceptRedirect() {
    PartyCliPartyState& s = State();
    const u32 need = PARTY_FLAG_REDIRECT | PARTY_FLAG_LEADER;
    // Unlike the other choices this one reports nothing when it does not apply. Both the redirect
    // and the leader bit must be set, hence the comparison with the whole mask.
    if ((s.partyFlags & need) != need || Outstanding(s) || s.waitState != 0) return;
    SendEmpty(171);
    s.partyFlags |= PARTY_FLAG_CHOICE_SENT;
}

void PartyCliSetPlayerToggle(u32 toggle) {
    OwnRequired();
    SendOne(179, toggle);
}

void PartyCliDismissHenchman(u32 agentId) {
    LeaderOnly(172, agentId);
}

void PartyCliRemovePlayer(u32 playerNumber) {
    LeaderOnly(173, playerNumber);
}

void PartyCliTravelToTarget(const UiTravelRequest* request, u32 value) {
    Target180 m{180, {}, value};
    std::memcpy(m.target, request->target, sizeof m.target);
    PartySend(m);
}

void PartyCliTravelToMap(u32 mapId, i32 territory, u32 district, i32 language, u32 value) {
    // Territory and language are signed here but travel as one byte each: -3 goes out as 0xFD and
    // -1 as 0xFF.
    PartySend(Map181{181, mapId, u32(territory) & 0xFF, district, u32(language) & 0xFF, value});
}

void PartyCliTravelDefault(u32 value) {
    SendOne(182, value);
}

// ---- Battle guide ------------------------------------------------------------------------------------

void PartyFreeBattles(PartyCliContext* c) {
    for (PartyBattleEntry* e : c->state.battles) MemFree(e);
    c->state.battles.Clear();
}

const PartyBattleEntry* PartyCliGetBattle(u32 entryId) {
    const Array<PartyBattleEntry*>& t = State().battles;
    return entryId < t.Count() ? t[entryId] : nullptr;
}

// Start with *cursor at 0 and call until null. The cursor holds the index after the entry
// returned, and entries that fail Valid are skipped although PartyCliGetBattle still returns them.
const PartyBattleEntry* PartyCliNextBattle(u32* cursor) {
    const Array<PartyBattleEntry*>& t = State().battles;
    for (u32 i = *cursor; i < t.Count(); ++i) {
        if (!t[i] || !Valid(t[i])) continue;
        *cursor = i + 1;
        return t[i];
    }
    *cursor = t.Count();
    return nullptr;
}
