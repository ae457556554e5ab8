// The Game frame "Game", child 2 of the root frame: it decides which screen fills the window (the
// pre-game frame, account pages, character creation, the store, the loading screen or the game
// view), bridges them with wait, reconnect and error dialogs, sets the download mode that suits the
// screen and starts every travel.
#pragma once
#include "Base/rtl/Types.h"
#include "Ui/CharSelect/UiChSelect.h"  // CharPlayRecord, the chosen character

struct FrameMsg;
struct UiTravelRequest;

u32 UiGameProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiGameNoticeProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiGameConfirmProc(const FrameMsg* msg, uptr value, uptr out);

// Children.
enum : u32 {
    UI_GAME_CHILD_LOADING = 0,
    UI_GAME_CHILD_ACCOUNT_CREATE = 1,
    UI_GAME_CHILD_ACCOUNT_EDIT = 2,
    UI_GAME_CHILD_CHAR_CREATE = 3,
    UI_GAME_CHILD_STORE = 4,
    UI_GAME_CHILD_PREGAME = 5,
    UI_GAME_CHILD_VIEW = 6,
    UI_GAME_CHILD_SKILL_TEXT_OFFER = 7,
    UI_GAME_CHILD_CREATE_WAIT = 8,
    UI_GAME_CHILD_RECONNECT_LOST = 9,
    UI_GAME_CHILD_RECONNECT_LOGIN = 10,
    UI_GAME_CHILD_NOTICE = 11,
    UI_GAME_CHILD_CONFIRM = 12,
    UI_GAME_CHILD_TRAVEL_WAIT = 13,
    UI_GAME_CHILD_LEAVE_QUESTION = 15,
    UI_GAME_CHILD_ERROR_CONNECT = 16,
    UI_GAME_CHILD_ERROR_LOST = 17,
};
// `s_flags` bits.
enum : u32 {
    UI_GAME_FLAG_CREATION = 0x1,
    UI_GAME_FLAG_PVP_ONLY = 0x2,
    UI_GAME_FLAG_TO_LOGIN = 0x4,
    UI_GAME_FLAG_LEAVING = 0x8,
};
// UI messages of the Game frame not named elsewhere.
inline constexpr u32 UI_MSG_LEAVE_GAME_SERVER = 0x1000008C;
inline constexpr u32 UI_MSG_KEEP_CONNECTION_QUERY = 0x10000165;  // out: u32*, non-zero keeps it
inline constexpr u32 UI_MSG_LOST_HANDLED_QUERY = 0x10000166;     // out: u32*, non-zero handles it
inline constexpr u32 UI_MSG_GAME_PLAY = 0x1000016D;
inline constexpr u32 UI_MSG_TRAVEL_ARENA = 0x10000174;
inline constexpr u32 UI_MSG_TRAVEL_TARGET = 0x10000175;  // const u8[16]
inline constexpr u32 UI_MSG_TRAVEL_LAST = 0x10000176;
inline constexpr u32 UI_MSG_TRAVEL_DEFAULT = 0x10000177;
inline constexpr u32 UI_TRAVEL_ARENA_MAP = 549;

// A new character from character creation (its notification 8).
struct UiGameCreatedRecord {
    u32 key[4];
    const char16_t* name;
    u32 map;
    u32 byteCount;
    const u8* data;
};
// The account pages' choice {map, territory, language, district} of UI message 0x10000178.
struct UiGameDistrictTravel {
    u32 map;
    i32 territory;
    i32 language;
    u32 district;
};
// The store request of pre-game notification 10, in its words' order.
struct UiGameStoreRequest {
    u32 a;
    u32 b;
    u32 c;
};

// The destination record of UiGameChooseDestination.
struct UiGameDestination {
    u8 target[16];  // all zero: none
    u32 status;     // friend status; 4 stands for 1
    u32 summaryLength;
    const u8* summary;
};

// The last request started (kind 3 at program start).
const UiTravelRequest* UiGameLastTravel();
// Starts a travel: on the current game connection, or through the mission module under a wait
// dialog while none is open (or only observing or build editing).
void UiGameStartTravel(u32 frame, const UiTravelRequest* request, u32 flag);
// Where a character enters: map 877 decides from the record, the switches and the summary.
void UiGameChooseDestination(u32 frame, u32 map, const UiGameDestination* record);

// Tests.
u32 UiGameFlagsForTest();
u32 UiGameMissionConnectFlagsForTest();
// The mode waiting for its time step (0: none) and the last one applied.
u32 UiGamePendingModeForTest();
u32 UiGameAppliedModeForTest();
// The Game frame's static state back to program start (no Game frame may exist).
void UiGameResetForTest();

// The neighbours the Game frame drives, in a table so that tests can stand in for them.
struct MsCliMapData;
struct GcCharacterEntry;
struct UiGameServices {
    // Content download.
    void (*flushBatch)();
    void (*setStage)(u32 mode);
    void (*setTransferMode)(u32 word);
    void (*requestBackgroundFiles)();
    void (*cancelDownloads)();
    // Session layer.
    void (*resetSession)();
    i32 (*homeTerritory)();
    i32 (*playTerritory)();
    i32 (*accountPrefsState)();  // -1 until the record came
    u32 (*accountPrefs)(void* out, u32 capacity);
    void (*currentCharacter)(GcCharacterEntry* out);
    // Mission module.
    void (*requestDefaultServer)(u32 flag);
    void (*requestServerForTarget)(u32 serverKind, const UiTravelRequest* request);
    void (*requestServer)(u32 serverKind, u32 map, i32 territory, u32 district, i32 language);
    u32 (*serverKind)(u32 map, u32 flag);
    void (*retryRequest)();
    void (*cancelConnect)();
    u32 (*resumeReconnect)();
    bool (*reconnectMatches)();
    void (*deleteReconnect)();
    bool (*inGame)();
    bool (*observing)();
    bool (*buildEdit)();
    bool (*connecting)();
    u32 (*instanceType)();
    u32 (*mapType)();
    u32 (*districtLanguage)();
    void (*missionEvents)(bool on);
    // Party travel on the game connection (messages 180..182).
    void (*travelToTarget)(const UiTravelRequest* request, u32 flag);
    void (*travelToMap)(u32 map, i32 territory, u32 district, i32 language, u32 flag);
    void (*travelDefault)(u32 flag);
    // Friends and guild.
    void (*friendEvents)(bool on);
    void (*friendStatus)(u32 status);
    void (*guildReset)();
    // The world: the map load with its sounds stopped (1 when loaded), the world set up around the
    // start point, whether a map is loaded, and the map freed with the agent views.
    u32 (*loadMap)(const char16_t* fileName);
    void (*prepareWorld)(const MsCliMapData* data);
    bool (*mapLoaded)();
    void (*freeWorld)();
    void (*fontUpkeep)();
    // The type of a map in the constant table (0xFFFFFFFF: none).
    u32 (*mapTypeOf)(u32 map);
    // The summary of the played character: its visible items (the appearance word, the count, five
    // ids, five dyes, five flags; 0 without a player composite), whether an item id is known, its
    // campaign, PvP-only flag and extra flag, and the upload (name, 16-byte value, bytes).
    u32 (*visibleItems)(u32* list17);
    bool (*itemKnown)(u32 itemId);
    u32 (*campaign)();
    u32 (*pvpOnly)();
    u32 (*extraFlag)();
    void (*uploadSummary)(const char16_t* name, const u8* value16, u32 size, const u8* data);
    // The installation's territory (-1 when none is recorded).
    i32 (*installedTerritory)();
    void (*setInstalledTerritory)(i32 territory);
};
// Null restores the real services.
void UiGameSetServicesForTest(const UiGameServices* services);
const UiGameServices* UiGameGetServices();
// Stands in for the pre-game frame's procedure (null: the real one).
void UiGameSetPregameProcForTest(u32 (*proc)(const FrameMsg*, uptr, uptr));
// Stands in for the start record (null: the interface's own).
void UiGameSetStartRecordForTest(const u8* record);
