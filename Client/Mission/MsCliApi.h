// The mission module: where the player is (the map instance and its flags), the travel between game
// servers with the reconnect record, the mission messages of the game protocol and the UI messages
// that tell the windows. One context per property set (slot 17).
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Fifo.h"
#include "Base/rtl/IdCache.h"
#include "Base/rtl/Types.h"
#include "Client/Mission/MsCliCodec.h"
#include "Client/Mission/MsCliGroups.h"
#include "Net/Msg/MsgApi.h"
#include "Os/Evt.h"

struct UiTravelRequest;

inline constexpr u32 MS_CLI_SLOT = 17;
inline constexpr u32 MS_MAP_NONE = 877;
inline constexpr u32 MS_MAP_COUNT = 877;
inline constexpr u32 MS_LANGUAGE_NONE = 18;
inline constexpr u32 MS_INSTANCE_NONE = 2;
inline constexpr u32 MS_SERVER_KIND_NONE = 17;
inline constexpr u32 MS_RECONNECT_FILE_ID = 11;
inline constexpr u32 MS_RECONNECT_SIZE = 73;
inline constexpr u32 MS_RECONNECT_MINUTES = 10;
inline constexpr float MS_RECONNECT_PERIOD_S = 60.0f;

// Instance flags.
enum : u32 {
    MS_INSTANCE_IN_GAME = 1u << 1,
    MS_INSTANCE_TOOLS = 1u << 2,
    MS_INSTANCE_DEBUG = 1u << 3,
    MS_INSTANCE_OBSERVER = 1u << 4,
};

// Travel flags.
enum : u32 {
    MS_TRAVEL_BUILD_EDIT = 1u << 0,
    MS_TRAVEL_CONNECT_CANCELLED = 1u << 1,
    MS_TRAVEL_REQUEST_CANCELLED = 1u << 2,
    MS_TRAVEL_RECONNECT_TIMER = 1u << 3,
    MS_TRAVEL_DEFERRED_MOVE = 1u << 4,
    MS_TRAVEL_CONNECTING = 1u << 5,
    MS_TRAVEL_CONNECT_DONE = 1u << 6,
    MS_TRAVEL_MAP_ENTERED = 1u << 7,
    MS_TRAVEL_REQUESTING = 1u << 9,
};

// UI messages of the mission module used here.
enum : u32 {
    MS_UI_PATH_FLAGS = 0x10000089,      // no payload
    MS_UI_MAP_DATA = 0x10000095,        // MsCliMapData
    MS_UI_DISTRICT = 0x100000C2,        // the district number as the payload value itself
    MS_UI_DISCONNECTED = 0x1000010D,    // {reason}
    MS_UI_CONNECTING = 0x1000010E,      // {map id, same-map flag, announce}
    MS_UI_TRAVEL_RESULT = 0x1000010F,   // MsCliTravelResult
    MS_UI_NOTICE_LINE = 0x10000029,     // MsCliNoticeLine
    MS_UI_CREATE_ASKED = 0x10000092,    // no payload
    MS_UI_CREATED = 0x10000093,         // MsCliCreated
    MS_UI_VALUE_94 = 0x10000094,        // MsCliValues {value}
    MS_UI_VALUE_96 = 0x10000096,        // MsCliValues {value}
    MS_UI_VALUE_97 = 0x10000097,        // MsCliValues {0, value == 2}
    MS_UI_VALUES_98 = 0x10000098,       // MsCliValues {three values}
    MS_UI_INSTANCE_TEXT = 0x1000009F,   // MsCliText
    MS_UI_TEXT_A7 = 0x100000A7,         // MsCliText
};

inline constexpr u32 MS_NOTICE_GREEN = 0xFF00FF00;
inline constexpr u32 MS_NOTICE_RED = 0xFFFF0000;
inline constexpr u32 MS_NOTICE_WHITE = 0xFFFFFFFF;
// The instance text grows without a limit in the protocol; beyond this a 429 is dropped.
inline constexpr u32 MS_INSTANCE_TEXT_CAP = 8192;

// Pointers in these payloads are valid only during the broadcast.
struct MsCliNoticeLine {
    const char16_t* text;
    const char16_t* second;  // null when there is none
    u32 zero;
    float duration;  // -1
    u32 colour;
};
struct MsCliText {
    const char16_t* text;
};
struct MsCliValues {
    u32 v[3];
};
struct MsCliCreated {
    u32 characterId[4];
    const char16_t* name;
    u32 value;
    u32 byteCount;
    const u8* data;
};

// The map data that tells the game frame to load the map (ours in memory: it carries a pointer).
struct MsCliMapData {
    char16_t fileName[4];  // id name of the map file, empty for file id 0
    u32 mapId;
    u32 musicOff;
    float position[3];
    u32 facing;
    u32 connectFlags;
    u32* result;  // the subscriber writes the map load's result here
};

struct MsCliTravelResult {
    u32 result;
    u8 address[24];
    u32 district;
};
static_assert(sizeof(MsCliTravelResult) == 32);

// The values of the last connect (and of a deferred move).
struct MsCliConnectValues {
    u32 serverKind;
    u32 mapId;
    u32 townFlag;
    u8 address[24];
    u32 replyValue;
    u32 guildValue;
    u32 requestFlag;
};

enum : u32 {
    MS_REQUEST_NONE = 0,
    MS_REQUEST_DEFAULT = 1,
    MS_REQUEST_TARGET = 2,
    MS_REQUEST_MAP = 3,
};

struct MsCliPendingRequest {
    u32 kind;
    u32 serverKind;
    u32 mapId;
    u8 target[16];
    i32 territory;
    u32 district;
    i32 language;
    u32 requestFlag;
};

// The groups that later steps fill; their resets are hooks of those steps.
// The content download of the manifest's file lists.
struct MsCliManifestDownload {
    Array<u8> phases[2]{Array<u8>(256), Array<u8>(256)};  // phase 0 composite ids, 1 data file ids
    u32 phase = 2;                                        // 2: none selected
    u32 kind = 4;                                         // 4: idle
    u32 pendingMap = 877;
    u32 pendingValue = 0;
    Fifo<u32> queries;              // map ids waiting for a 151
    Array<u32> skillFiles{64};      // downloaded files that are skill files
};
struct MsCliSkillFileCache {
    IdCache ids;
};

struct MsCliContext {
    MsCliTournaments tournaments;
    u8 characterId[16];
    char16_t characterName[20];
    MsCliClock clock;
    u32 noticeNumber;
    MsCliManifestDownload manifestDownload;
    MsCliFeats feats;
    // Travel.
    u32 travelFlags;
    MsCliConnectValues connect;
    MsCliConnectValues deferred;
    MsCliPendingRequest pending;
    // Map instance.
    i32 district;
    u32 language;
    u32 mapId;
    u32 lastMapId;
    u32 instanceType;
    MsCliObservers observers;
    u32 observerRequestMs;
    Array<char16_t> instanceText{128};
    u32 instanceFlags;
    u32 playerNumber;
    MsCliManifest manifest;
    MsCliProgress progress;
    MsCliScores scores;
    MsCliSkillFileCache skillFiles;
    u32 summaryValue;
    MsCliTeams teams;
    char16_t loginName[64];
};

// ---- Registration and context --------------------------------------------------------------------
// The module's one start-up call: channel tables (15 send, 62 receive) and slot 17.
void MsCliRegister();
void MsCliUnregister();
const MsgSendEntry* MsCliSendTable(u32* outCount);
const MsgRecvEntry* MsCliRecvTable(u32* outCount);
void* MsCliContextCreate();
void MsCliContextDestroy(void* context);
MsCliContext* MsCliGetContext();
void MsCliResetInstance(MsCliContext* context);

// Group-30 subscription of the calling task; it must be the task that started the session layer.
void MsCliRegisterEvents();
// Also tears the module down and deletes the reconnect record.
void MsCliUnregisterEvents();
void MsCliTeardown();

// The other modules' resets of the teardown, in their order; tests may replace entries.
using MsCliResetProc = void (*)();
inline constexpr u32 MS_TEARDOWN_RESETS = 8;
MsCliResetProc* MsCliTeardownResets();

// ---- Queries ----------------------------------------------------------------------------------------
u32 MsCliGetMapId();
u32 MsCliGetLastMapId();
u32 MsCliGetInstanceType();
i32 MsCliGetDistrictNumber();
u32 MsCliGetDistrictLanguage();
u32 MsCliGetPlayerNumber();
const char16_t* MsCliGetCharacterName();
const u8* MsCliGetCharacterId();
const char16_t* MsCliGetLoginName();
u32 MsCliGetSummaryValue();
u32 MsCliGetMapFlags();
u32 MsCliGetMapType();
u32 MsCliGetMapRegion();
bool MsCliIsDeckMap();
bool MsCliIsSeparateTerritory();
bool MsCliTestChatRule();
bool MsCliIsInGame();
bool MsCliHasToolAccess();
bool MsCliIsDebugEnabled();
bool MsCliIsObserving();
bool MsCliIsBuildEditAllowed();
bool MsCliIsConnecting();
void MsCliSetCharacterId(const u8* id16);
void MsCliSetCharacterName(const char16_t* name);
void MsCliSetLoginName(const char16_t* name);

// ---- Travel -----------------------------------------------------------------------------------------
// 0..16 from the map's type and the flag; 17 when no row matches or the map id is out of range.
u32 MsCliGetServerKind(u32 mapId, u32 flag);
// The same by the map's type.
u32 MsCliServerKindForType(u32 mapType, u32 flag);
// 1 for maps of type 2, 14 or 18; 0 otherwise and for map ids out of range.
u32 MsCliTownFlag(u32 mapId);
void MsCliRequestDefaultServer(u32 flag);
void MsCliRequestServerForTarget(u32 serverKind, const UiTravelRequest* request);
void RedirectMission(u32 serverKind, u32 mapId, i32 territory, u32 district, i32 language);
void MsCliRequestServer(u32 serverKind, u32 mapId, i32 territory, u32 district, i32 language);
void MsCliRetryRequest();
void MsCliConnectMapServer(u32 serverKind, u32 mapId, u32 townFlag, const u8* address, u32 replyValue,
                           u32 requestFlag, u32 announce);
void MsCliOnGameEvent(EvtDispatchState* state, const void* payload);
void MsCliOnConnected();
void MsCliCheckArrival();
void MsCliSendArrivalPosition(const MsCliMapData* data);
u32 MsCliResumeFromReconnectRecord();
bool MsCliReconnectRecordMatches();
void MsCliGetServerAddress(u8* out24);
bool MsCliGetSavedServerAddress(u8* out24);
void MsCliDeleteReconnectRecord();
void MsCliCancelRequests();
void MsCliCancelConnect();

// ---- The reconnect record ----------------------------------------------------------------------------
struct MsCliReconnectRecord {
    u32 buildId;
    MsCliConnectValues connect;  // guild value unused
    u8 characterId[16];
    u32 minutes;
};
void MsCliReconnectBuild(const MsCliConnectValues& connect, const u8* characterId, u32 buildId, u32 minutes,
                         u8 out[MS_RECONNECT_SIZE]);
// True and the fields when the bytes are a valid record at `nowMinutes`; else false and zeros.
bool MsCliReconnectParse(const void* data, u32 size, u32 buildId, u32 nowMinutes, MsCliReconnectRecord* out);
// Archive entry 11 read back by the rules above (zeros when missing or invalid).
bool MsCliReconnectRead(MsCliReconnectRecord* out);
// Writes the record of the last connect, or deletes it for a non-town map or a build-edit instance.
void MsCliReconnectWrite();
// The 60-second timer procedure that writes the record again and restarts itself.
void MsCliReconnectTimer(EvtDispatchState* state, const void* payload);

// ---- Messages -----------------------------------------------------------------------------------------
void MsCliSend140();
void MsCliSend148();
void MsCliSend149(u32 language, u32 secondLanguage);
// Message 142; the answer is message 391.
void MsCliSendCharacterCreate(const char16_t* name, u32 word0, u32 word1);
// Languages 0..10; others do nothing. In game the server is told; every map's manifest value is
// forgotten either way, as a map's content depends on the languages.
void MsCliSetTextLanguage(i32 language);
void MsCliSetSecondLanguage(i32 language);

// What a party notice shows: false when nothing. The argument is a text id (0: none); the
// numbered second text (2652 with the notice number) depends on the map, so the caller adds it.
struct MsCliNoticeParts {
    u32 text;
    u32 argText;
    u32 colour;
    u32 secondText;
    bool numberedSecond;
};
bool MsCliPartyNoticeParts(u32 kind, bool observing, bool own, bool hasTeam, u32 teamColour,
                           MsCliNoticeParts* out);

// ---- The manifest and the content download -----------------------------------------------------------
// The UI message that names the skill files a combat download fetched.
inline constexpr u32 MS_UI_SKILL_FILES = 0x10000110;  // MsCliSkillFiles
struct MsCliSkillFiles {
    u32 count;
    const u32* ids;
};
// A 405 may fill a phase up to this; the protocol sets no bound.
inline constexpr u32 MS_MANIFEST_PHASE_MAX = 1u << 20;
inline constexpr u32 MS_DOWNLOAD_IDLE = 4;

// Reads archive file 5 unless the manifest is loaded already; a missing or invalid file is an
// empty manifest that will be written at the next save.
void MsCliManifestLoad();
// Writes archive file 5 when loaded and changed. False when the file cannot be opened: the
// changed bit stays, so a later save tries again.
bool MsCliManifestSave();
// Map ids 0..876 (else a failed check).
void MsCliManifestSet(u32 mapId, u32 value);
bool MsCliManifestMatches(u32 mapId, u32 value);
// Forgets every known map (the content depends on the languages) and saves.
void MsCliManifestForget();
// 150 with the known bits when no map waits for a query, else 151 with the oldest waiting map.
void MsCliManifestSendNext();
// The teardown's part: cancel a running download, save, and read the file again on next use.
void MsCliManifestOnTeardown();
// The instance reset's part: a running download is cancelled, the phases freed and unselected.
void MsCliManifestResetInstance(MsCliContext* context);
// Forgets the maps waiting for their query: they were asked on a connection that is gone.
void MsCliManifestClearQueries(MsCliContext* context);
// Run once connected: the data files of every skill, for telling which downloads are skill files.
void MsCliBuildSkillFileCache();
// The download front end's completion callback of download kinds 0, 1 and 3.
void MsCliManifestDownloadDone();
// Handlers of 405, 406, 407 and 413.
i32 MsCliOn405(const MsgRecvEntry* entry, void* context, const void* message);
i32 MsCliOn406(const MsgRecvEntry* entry, void* context, const void* message);
i32 MsCliOn407(const MsgRecvEntry* entry, void* context, const void* message);
i32 MsCliOn413(const MsgRecvEntry* entry, void* context, const void* message);
// The send layout of a client message code of this module.
const MsgSendEntry& MsCliSendEntry(u32 code);

// ---- Clock and progress entries ----------------------------------------------------------------------
enum : u32 {
    MS_UI_CLOCK_REMOVED = 0x10000090,    // no payload
    MS_UI_CLOCK_SHOWN = 0x10000091,      // MsCliClockShown
    MS_UI_PROGRESS_ADDED = 0x100000AB,   // MsCliValues {index}
    MS_UI_PROGRESS_REMOVED = 0x100000AC, // MsCliValues {index}
    MS_UI_PROGRESS_CHANGED = 0x100000AD, // MsCliValues {index}
};
struct MsCliClockShown {
    u32 show0;
    u32 show1;
    const TextWord* caption;
};
// False and 0 without a clock; else the remaining (count-down) or elapsed (count-up) milliseconds.
bool MsCliGetClockRemaining(u32* out);
// False and a zeroed record when the index holds no entry.
bool MsCliGetProgress(u32 index, MsCliProgressRecord* out);
// Once per frame with the frame time: every fraction moves by its rate, kept within 0..1.
void MsCliProgressAdvance(float seconds);

// ---- Observable games -----------------------------------------------------------------------------
enum : u32 {
    MS_UI_GAMES = 0x1000010C,  // no payload
};
inline constexpr u32 MS_GAMES_REPEAT_MS = 15000;
// Message 147, or only 0x1000010C again within 15 s of the last request.
void MsCliRequestObservableGames();
u32 MsCliGetObservableGameCount();
const MsCliObservableGame* MsCliGetObservableGame(u32 index);  // null past the end
const MsCliObservableGame* MsCliFindObservableGame(u32 key);   // null when absent
// The key must be one of the published games (windows read it from them).
void MsCliObserveGame(u32 key);

// ---- Feats ------------------------------------------------------------------------------------------
enum : u32 {
    MS_UI_FEATS = 0x10000084,  // MsCliValues {first, second}
};
inline constexpr u32 MS_FEATS_REUSE_MS = 60000;
// Message 144, or only 0x10000084 again within 60 s of the group's completion.
void MsCliRequestFeats(u32 first, u32 second);
const MsCliFeat* MsCliGetFeat(u32 first, u32 second, u32 index);

// ---- Tournaments and the match notice -------------------------------------------------------------
enum : u32 {
    MS_UI_TEAMS = 0x10000113,         // no payload (the party module's too)
    MS_UI_LIST_READY = 0x10000159,    // no payload
    MS_UI_GAME_TEAMS = 0x1000015A,    // MsCliValues {index, game}
    MS_UI_MATCH_NOTICE = 0x1000013A,  // MsCliMatchNotice; all zero clears it
};
inline constexpr u32 MS_GAME_REPEAT_MS = 2000;
inline constexpr u32 MS_GAME_STALE_MS = 60000;
// The text lives in scratch until the frame step ends.
struct MsCliMatchNotice {
    const TextWord* text;
    u32 icon;
    u32 index;
    u32 remaining;  // seconds
};
const MsCliTournament* MsCliGetTournament(u32 index);
// The next record at or after *iterator (start at 0); the iterator moves past it. Null at the end.
const MsCliTournament* MsCliNextTournament(u32* iterator);
u32 MsCliGetTournamentCount();
// Position from 0 in the game's list.
const MsCliMatchTeam* MsCliGetTournamentGameTeam(u32 index, u32 game, u32 position);
u32 MsCliGetTournamentGameTeamCount(u32 index, u32 game);
u32 MsCliGetTournamentTeamValue(u32 key);
// The game when it was filled less than 2 s ago; else message 154 and null (the teams arrive later).
const MsCliTournamentGame* MsCliRequestTournamentGame(u32 index, u32 game);
// The page (game entry) once the server has sent it, else null.
const MsCliTournamentGame* MsCliGetTournamentPage(u32 index, u32 page);
// The page on which the player's party is registered in the tournament; 0 when not registered.
u32 MsCliGetTournamentRegistrationPage(u32 index);
// The current round's name: the format text of the record's format kind with rounds and round.
const TextWord* MsCliGetTournamentRoundText(u32 index);
void MsCliUpdateMatchNotice();

// ---- Party and team table, score entries ------------------------------------------------------------
enum : u32 {
    MS_UI_SCORE_SET = 0x100000AE,      // MsCliScoreShown
    MS_UI_SCORE_REMOVED = 0x100000AF,  // MsCliValues {index}
};
// The eight values of a 420 in entry order; the captions point into the message (null when not
// valid) and live only during the broadcast.
struct MsCliScoreValues {
    u32 flags;
    u32 limit;
    const TextWord* caption1;
    u32 value1;
    const TextWord* caption2;
    u32 value2;
    u32 byte1;
    u32 byte2;
};
struct MsCliScoreShown {
    u32 index;
    const MsCliScoreValues* values;
};
// Outside a combat instance these answer as for an absent party. Texts live in scratch.
const TextWord* MsCliGetPartyName(u32 party);
u32 MsCliGetPartyColor(u32 party);
u32 MsCliGetPartyRank(u32 party);
u32 MsCliGetPartyRating(u32 party);
const u32* MsCliGetPartyGuildEmblem(u32 party);  // seven words, or null
i32 MsCliGetPartyTerritory(u32 party);           // 7 when none
u32 MsCliGetPartyRecordCount();
// The party number of the n-th record (from 0, in arrival order) with the key; 0 when none.
u32 MsCliGetTeamParty(u32 teamKey, u32 n);
// Appends every record's team key in arrival order (once per party).
void MsCliListTeamKeys(Array<u32>* out);
bool MsCliIsTeamKnown(u32 teamKey);
// The teams of the instance: the distinct non-zero team keys of the party records.
u32 MsCliGetTeamCount();
// 0 without the entry or its timer; else the remaining (with a limit) or elapsed milliseconds.
u32 MsCliGetScoreTimer(u32 index);

// The first party record with a team key, and the record of a party, for the party notices.
struct MsCliTeamOf {
    u32 teamKey;
    u32 colour;  // index into the named colours; outside 1..7 none
};
bool MsCliFindTeamByKey(u32 teamKey, MsCliTeamOf* out);
bool MsCliFindTeamOfParty(u32 partyId, MsCliTeamOf* out);

// Frees the clock, progress entries, games, feats, tournament lists, party records and scores.
void MsCliResetInstanceGroups(MsCliContext* context);
