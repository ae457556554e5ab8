// The party module: the parties of the current map with their member lists and derived member
// index, the battle guide, the formation list and the party search; the queries of the party,
// roster, search, compass and map windows, the player's party requests and the calls of the
// character and mission modules.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Net/Msg/MsgApi.h"
#include "Text/TextApi.h"

struct UiTravelRequest;

inline constexpr u32 PARTY_CLI_SLOT = 19;
inline constexpr u32 PARTY_NO_MAP = 877;
inline constexpr u32 PARTY_CHAT_CHANNEL = 10;

// Result codes shared by the server's replies and the local checks.
enum : u32 {
    PARTY_RESULT_OUTSTANDING = 2,
    PARTY_RESULT_REFUSED = 42,
    PARTY_RESULT_NOT_LEADER = 55,
    PARTY_RESULT_ALLOWED = 80,
    PARTY_RESULT_COUNT = 88,
    PARTY_SEARCH_RESULT_COUNT = 8,
};

// partyFlags bits.
enum : u32 {
    PARTY_FLAG_START_SENT = 1u << 0,
    PARTY_FLAG_LEAVE_WAIT_SENT = 1u << 1,
    PARTY_FLAG_CHOICE_SENT = 1u << 2,
    PARTY_FLAG_NOTICE = 1u << 3,
    PARTY_FLAG_SEARCH_LISTED = 1u << 4,
    PARTY_FLAG_REDIRECT = 1u << 5,
    PARTY_FLAG_STARTING = 1u << 6,
    PARTY_FLAG_LEADER = 1u << 7,
    PARTY_FLAG_OBSERVED = 1u << 8,
    PARTY_FLAGS_OUTSTANDING = PARTY_FLAG_START_SENT | PARTY_FLAG_LEAVE_WAIT_SENT | PARTY_FLAG_CHOICE_SENT,
};

// UI messages; "party" is the party index or 0 for the own party. Pointer words are valid only
// during the broadcast.
enum : u32 {
    PARTY_UI_BATTLES_TEXT = 0x100000A7,      // PartyUiText (message 466)
    PARTY_UI_OWN_PARTY = 0x10000111,         // {party id, leader flag}
    PARTY_UI_CALLER = 0x10000112,            // {player number, value, cleared player number}
    PARTY_UI_BATTLES = 0x10000113,           // no payload
    PARTY_UI_START_RESULT = 0x10000114,      // PartyUiResult
    PARTY_UI_STARTING = 0x10000115,          // {flag}
    PARTY_UI_RESULT = 0x10000116,            // PartyUiResult
    PARTY_UI_SEARCH_LISTED = 0x10000117,     // {flag}
    PARTY_UI_HENCHMAN_ADDED = 0x10000118,    // PartyUiEntry (PartyHenchman)
    PARTY_UI_HENCHMAN_REMOVED = 0x10000119,  // {party, agent id}
    PARTY_UI_HENCHMEN_CLEARED = 0x1000011A,  // {party}
    PARTY_UI_HERO_ADDED = 0x1000011B,        // PartyUiEntry (PartyHero)
    PARTY_UI_HERO_REMOVED = 0x1000011C,      // {party, agent id, value, hero number}
    PARTY_UI_INVITING_ADDED = 0x1000011D,    // {party}
    PARTY_UI_INVITED_ADDED = 0x1000011E,     // {party}
    PARTY_UI_LEADER = 0x1000011F,            // no payload
    PARTY_UI_PLAYER_ADDED = 0x10000120,      // PartyUiEntry (PartyPlayer)
    PARTY_UI_PLAYER_BIT0_SET = 0x10000121,   // PartyUiEntry
    PARTY_UI_PLAYER_BIT2_CLEARED = 0x10000122,
    PARTY_UI_PLAYER_BIT0_CLEARED = 0x10000123,
    PARTY_UI_PLAYER_BIT2_SET = 0x10000124,
    PARTY_UI_PLAYER_REMOVED = 0x10000125,     // {party, player number}
    PARTY_UI_PLAYER_TOGGLE = 0x10000126,      // PartyUiEntry
    PARTY_UI_BUSY = 0x10000127,               // {flag}
    PARTY_UI_OBSERVED = 0x10000128,           // no payload
    PARTY_UI_LEAVE_WAIT_RESULT = 0x10000129,  // PartyUiResult
    PARTY_UI_NOTICE = 0x1000012A,             // PartyUiNotice
    PARTY_UI_FORMATIONS = 0x1000012B,         // PartyUiFormations
    PARTY_UI_REDIRECT = 0x1000012C,           // no payload
    PARTY_UI_WAIT = 0x1000012D,               // PartyUiWaitBegin or PartyUiWaitEnd, by the first word
    PARTY_UI_LIST_REMOVED = 0x1000012E,       // {party, 0-3: which list and why}
    PARTY_UI_EXTRA_COUNT = 0x1000012F,        // {party, count}
    PARTY_UI_ADVERT_ADDED = 0x10000130,       // PartyUiAdvert
    PARTY_UI_OWN_ADVERT = 0x10000131,         // {advert id}
    PARTY_UI_ADVERT_REMOVED = 0x10000132,     // {advert id}
    PARTY_UI_ADVERT_CHANGED = 0x10000133,     // PartyUiAdvertChange
    PARTY_UI_APPLICANT_ADDED = 0x10000134,    // {advert id}
    PARTY_UI_APPLICATION_GONE = 0x10000135,   // {advert id or 0}
    PARTY_UI_APPLIED = 0x10000136,            // {advert id}
    PARTY_UI_CHOICE_RESULT = 0x10000137,      // PartyUiChoice
    PARTY_UI_MINION_ADDED = 0x10000138,       // PartyUiEntry (u32 agent id)
    PARTY_UI_MINION_REMOVED = 0x10000139,     // {party, agent id}
    PARTY_UI_SEARCH_RESULT = 0x1000013B,      // PartyUiResult (search value)
};

// ---- Records --------------------------------------------------------------------------------------
struct PartyPlayer {
    u32 playerNumber;
    u32 callValue;
    u32 flags;  // bit 0, bit 1 the player's own toggle, bit 2
};
struct PartyHenchman {
    u32 agentId;
    char16_t name[20];
    u32 value1;
    u32 value2;
};
struct PartyHero {
    u32 agentId;
    u32 ownerPlayer;
    u32 heroNumber;
    u32 reserved[2];
    u32 value2;
};
struct PartyMember {
    u32 position;
    u32 kind;  // 0 a player, 1 an agent
    u32 id;
};
static_assert(sizeof(PartyPlayer) == 12 && sizeof(PartyHenchman) == 52 && sizeof(PartyHero) == 24 &&
              sizeof(PartyMember) == 12);

struct PartyBattleEntry {
    u32 entryId;
    u32 battleType;
    char16_t name[32];
    u32 valueA;
    u32 valueB;
    u32 tournamentKey;
};
static_assert(sizeof(PartyBattleEntry) == 84);

struct PartySearchAdvert {
    u32 advertId;
    u32 category;
    u32 secondValue;
    u32 district;
    u32 districtLanguage;
    u32 partySize;
    u32 secondCount;
    char16_t text[32];
    char16_t characterName[20];
    u32 primaryProfession;
    u32 secondaryProfession;
    u32 level;
    u32 orderValue;
};
static_assert(sizeof(PartySearchAdvert) == 148);

// ---- UI payloads -----------------------------------------------------------------------------------
struct PartyUiEntry {
    u32 party;
    const void* entry;
};
struct PartyUiResult {
    u32 code;
    const TextWord* text;  // null: no text
};
struct PartyUiChoice {
    u32 code;
    u32 value;
    const TextWord* text;
};
struct PartyUiNotice {
    const char16_t* text;
    u32 flag;
    u32 value;
};
struct PartyUiWaitBegin {
    u32 waiting;  // 1
    u32 flag;
    const char16_t* text;  // null: none
};
struct PartyUiWaitEnd {
    u32 waiting;  // 0
    const char16_t* text;
};
struct PartyUiText {
    const char16_t* text;
};
struct PartyFormationTriple {
    u32 values[3];
};
struct PartyUiFormations {
    const u32* values;
    u32 valueCount;
    const PartyFormationTriple* triples;
    u32 tripleCount;
};
struct PartyUiAdvert {
    const PartySearchAdvert* advert;
};
struct PartyUiAdvertChange {
    const PartySearchAdvert* advert;
    u32 mask;  // 0 replaced, 1 the counts, 2 second value, 4 category
};

// ---- Module frame --------------------------------------------------------------------------------
// Start-up: the channel tables and the context slot.
void PartyCliRegister();
const MsgSendEntry* PartyCliSendTable(u32* outCount);
const MsgRecvEntry* PartyCliRecvTable(u32* outCount);
void* PartyCliContextCreate();
void PartyCliContextDestroy(void* context);

// ---- Queries ---------------------------------------------------------------------------------------
u32 PartyCliGetPartyId();
u32 PartyCliGetPartyPlayerCount(u32 partyIndex);
const PartyPlayer* PartyCliGetPartyPlayer(u32 partyIndex, u32 i);
u32 PartyCliGetPartyHenchmanCount(u32 partyIndex);
const PartyHenchman* PartyCliGetPartyHenchman(u32 partyIndex, u32 i);
u32 PartyCliGetPartyHeroCount(u32 partyIndex);
const PartyHero* PartyCliGetPartyHero(u32 partyIndex, u32 i);
u32 PartyCliGetPartyMinionCount(u32 partyIndex);
const u32* PartyCliGetPartyMinion(u32 partyIndex, u32 i);
u32 PartyCliGetPartyExtraCount(u32 partyIndex);
const PartyMember* PartyCliGetPartyMember(u32 partyIndex, u32 i);
const PartyMember* PartyCliFindMemberByAgent(u32 partyIndex, u32 agentId);
const PartyMember* PartyCliFindMemberByPlayer(u32 partyIndex, u32 playerNumber);
// 1 when the index names no party; a number that a known party lacks is the caller's misuse.
u32 PartyCliGetPlayerToggle(u32 partyIndex, u32 playerNumber);
u32 PartyCliFindPartyPlayer(u32 partyIndex, u32 playerNumber, u32* outIndex = nullptr);
u32 PartyCliFindPartyHenchman(u32 partyIndex, u32 agentId, u32* outIndex = nullptr);
u32 PartyCliFindPartyHero(u32 partyIndex, u32 agentId, u32* outOwner = nullptr);
// 1 when the agent is on the party's lists beside its players and henchmen: a hero (whether or not
// its owner is listed) or a minion.
u32 PartyCliFindPartyOther(u32 partyIndex, u32 agentId);
u32 PartyCliIsInvitedPlayer(u32 playerNumber);
void PartyCliGetInvitingParties(Array<u32>* out);
void PartyCliGetInvitedParties(Array<u32>* out);
const PartyPlayer* PartyCliGetCaller(u32 n);
u32 PartyCliIsLeader();
// 1 when the own party is a battle party: own-party flag bit 7.
u32 PartyCliIsBattleParty();
u32 PartyCliIsStarting();
u32 PartyCliIsSearchListed();
u32 PartyCliHasObservedParty();
u32 PartyCliIsBusy();
u32 PartyCliIsWaiting();
u32 PartyCliIsWaitState3OrOption();

// ---- Calls from other modules -------------------------------------------------------------------------
void PartyCliAddMinion(u32 partyIndex, u32 agentId);
void PartyCliRemoveMinion(u32 partyIndex, u32 agentId);
void PartyCliSetCallValue(u32 playerNumber, u32 value);
// Empties the per-map party state when a map is entered; broadcasts nothing.
void PartyCliResetForMap();

// ---- Results ---------------------------------------------------------------------------------------
// Null for codes without a text (88 and above). Built in the thread's text scratch.
const TextWord* PartyCliResultText(u32 code);
const TextWord* PartyCliSearchResultText(u32 value);
void PartyCliPostResult(u32 uiCode, u32 code);
void PartyCliReportChoice(u32 code);

// ---- Requests ----------------------------------------------------------------------------------------
void PartyCliRequestStart();
void PartyCliRequestCancelStart();
void PartyCliRequestFormationList();
void PartyCliSetSearchListed(u32 flag);
void PartyCliAcceptInvitation(u32 partyId);
void PartyCliCancelInvitation(u32 partyId);
void PartyCliDeclineInvitation(u32 partyId);
void PartyCliAddHenchman(u32 agentId);
void PartyCliInvitePlayer(u32 playerNumber);
void PartyCliInviteByName(const char16_t* name);
void PartyCliLeave();
void PartyCliLeaveWait();
void PartyCliChooseBattle(u32 entryId, const char16_t* text);
void PartyCliChooseBattleByKey(u32 tournamentKey);
void PartyCliStartOnMap(u32 mapId, u32 value, u32 secondValue);
void PartyCliStartDefault(u32 value);
void PartyCliAcceptRedirect();
void PartyCliSetPlayerToggle(u32 toggle);
void PartyCliDismissHenchman(u32 agentId);
void PartyCliRemovePlayer(u32 playerNumber);
void PartyCliTravelToTarget(const UiTravelRequest* request, u32 value);
void PartyCliTravelToMap(u32 mapId, i32 territory, u32 district, i32 language, u32 value);
void PartyCliTravelDefault(u32 value);

// ---- Battle guide ------------------------------------------------------------------------------------
const PartyBattleEntry* PartyCliGetBattle(u32 entryId);
const PartyBattleEntry* PartyCliNextBattle(u32* cursor);

// ---- Party search -----------------------------------------------------------------------------------
void PartyCliPostAdvert(u32 category, const char16_t* text, u32 advertId);
void PartyCliRemoveAdvert();
void PartyCliApplyToAdvert(u32 advertId);
void PartyCliWithdrawApplication(u32 advertId);
void PartyCliSetAdvertCategory(u32 category);
const PartySearchAdvert* PartyCliGetSearchEntry(u32 advertId);
const PartySearchAdvert* PartyCliNextSearchEntry(u32* cursor);
u32 PartyCliGetOwnAdvertId();
u32 PartyCliSearchIsApplicant(u32 advertId);
u32 PartyCliSearchHasApplied(u32 advertId);
