// The application shell: what the process frame calls today.
#pragma once
#include "Base/rtl/Types.h"
#include "Ui/UiMsgIds.h"

inline constexpr u32 UI_START_RECORD_BYTES = 1132;

// Keeps a copy of the start record and brings up the interface; false (after asking the current
// task to exit) when the graphics device cannot be created.
bool UiStartup(u32 flags, const u8* startRecord);
// The copy kept by UiStartup (zeroes before it).
const u8* UiGetStartRecord();
void UiShutdown();
bool UiIsStarted();

// ---- Shell art --------------------------------------------------------------------------------------
struct FrameRect;
struct HandleRecord;
// The selection frame around a rectangle; nothing when neither selected nor hovered.
void UiArtDrawSelectionFrame(u32 frame, const FrameRect* rect, u32 layer, u32 selected, u32 hovered,
                             HandleRecord** modelOut);
struct UiArtSelectionCall {
    u32 frame;
    float rect[4];  // as given
    u32 layer;
    u32 selected;
    u32 hovered;
};
// The calls so far, cleared by the call.
void UiArtTakeSelectionCalls(UiArtSelectionCall* out, u32 capacity, u32* count);

// ---- Countdowns and option pages (least forms until the shell is built) --------------------------
struct FrameMsg;
// A countdown counts up towards 0; its whole seconds are the floor of the count.
void UiCountdownSet(float* countdown, i32 seconds);
// Adds the step; `changed` (optional) tells whether the whole seconds changed.
i32 UiCountdownAdd(float* countdown, float seconds, bool* changed);
i32 UiCountdownSeconds(const float* countdown);  // rounded
// Coded text 1130 with the minutes and seconds still to go.
const char16_t* UiCountdownFormat(const float* countdown);
inline constexpr u32 UI_TEXT_COUNTDOWN = 1130;
// The shell's five option pages (general, graphics, sound, key bindings, customising); null where none.
inline constexpr u32 UI_OPTION_PAGE_COUNT = 5;
using UiOptionPageProc = u32 (*)(const FrameMsg* msg, uptr value, uptr out);
UiOptionPageProc UiGetOptionPageProc(u32 page);
void UiSetOptionPageProc(u32 page, UiOptionPageProc proc);
// ---- District counts and interface language -------------------------------------------------------------
// How many districts a map has per territory and district language (0..10), fetched on request.
inline constexpr u32 UI_DISTRICT_LANGUAGES = 11;
enum : u32 {
    UI_DISTRICT_COUNTS_UNKNOWN = 0,
    UI_DISTRICT_COUNTS_FRESH = 1,
    UI_DISTRICT_COUNTS_STALE = 2,  // older than 30 s
};
struct UiDistrictCountsMsg {
    u32 map;
    i32 territory;
};
u32 UiDistrictCountsGet(u32 map, i32 territory, u32 districtLanguage);
// Asks unless a request is pending or fresh counts exist.
void UiDistrictCountsRequest(u32 map, i32 territory);
u32 UiDistrictCountsState(u32 map, i32 territory);
// Slot 0: the interface language.
u32 UiLanguageGet(u32 slot);
// The least form's answers: counts per district language (null: zeros) in a state; answering a request
// stores fresh counts and broadcasts UI_MSG_DISTRICT_COUNTS.
void UiDistrictCountsSetForTest(u32 map, i32 territory, const u32* counts, u32 state);
void UiDistrictCountsAnswerForTest(u32 map, i32 territory, const u32* counts);
u32 UiDistrictCountsRequestsForTest();
void UiDistrictResetForTest();
void UiLanguageSetForTest(u32 language);

// ---- Skill pictures (least form until the shell's start-up is built) ----------------------------------
// The skill's icon file; its alternate when the home territory is 5 or 6 and it has one. Unknown skills
// are a failed check.
u32 UiGetSkillImageFile(u32 skill);

// ---- Login prompt (least form until the login screens are built) -----------------------------------------
// The pre-game message frame hosting the login frame, child `childId` of the parent; it raises 6 (signed
// in) or 7 to its parent and destroys itself. The least form does so when sent UI_LOGIN_PROMPT_ANSWER_FOR_TEST
// with the code.
enum : u32 {
    UI_LOGIN_PROMPT_DONE = 6,
    UI_LOGIN_PROMPT_CANCELLED = 7,
};
inline constexpr u32 UI_LOGIN_PROMPT_ANSWER_FOR_TEST = 64;
u32 UiLoginPromptCreate(u32 parent, u32 childId);

// ---- Root frame, web pages and the screen query ------------------------------------------------------
// The root frame "Root" is the one frame under the frame system's root: it holds the Game frame, the
// window buttons of the full-screen profile and the application dialogs, does the per-frame upkeep
// while no world is shown, binds the application keys and opens web pages.
enum : u32 {
    UI_ROOT_CHILD_OPTIONS = 0,
    UI_ROOT_CHILD_OPTIONS_LEAVE = 1,
    UI_ROOT_CHILD_GAME = 2,
    UI_ROOT_CHILD_BTN_EXIT = 3,
    UI_ROOT_CHILD_BTN_RESTORE = 4,
    UI_ROOT_CHILD_BTN_MIN = 5,
    UI_ROOT_CHILD_RATING = 6,
    UI_ROOT_CHILD_URL_QUESTION = 8,
    UI_ROOT_CHILD_LEAVE_GAME = 9,
};
// Control actions the root frame and its options hook bind.
enum : u32 {
    UI_ACTION_DEBUG_GRAPHS = 41,
    UI_ACTION_HIDE_INTERFACE = 72,
    UI_ACTION_LEAVE = 135,
    UI_ACTION_OPTIONS = 141,
    UI_ACTION_SCREENSHOT = 174,
    UI_ACTION_ENGLISH = 187,
    UI_ACTION_OPTIONS_IN_GAME = 193,
};
// Screen numbers of the Game frame (UiGetScreen).
enum : u32 {
    UI_SCREEN_LOGIN = 1,
    UI_SCREEN_CHAR_SELECT = 2,
    UI_SCREEN_GAME_VIEW = 8,
    UI_SCREEN_NONE = 10,
};
void UiRootCreate();
u32 UiRootProc(const FrameMsg* msg, uptr value, uptr out);
// The root frame, 0 while none exists.
u32 UiRootGetFrame();
// Code 54 while no world is shown: the pumps, then a 5 ms slice of the processor self-test. The first
// fault records its time in archive file 4, selects the windowed profile and ends the process.
void UiRootTick(float elapsedSeconds);
// The self-test's application name and whether archive file 4 (a recorded fault) exists.
void UiRootSetAppName();
u32 UiRatingNoticeProc(const FrameMsg* msg, uptr value, uptr out);
// Pushed on the root frame: the leave question and the options window.
u32 UiOptionsHookProc(const FrameMsg* msg, uptr value, uptr out);

// Builds web link 1..51 (others are failed checks) into 256 bytes and opens it.
void UiOpenWebLink(u32 link);
// Broadcasts the address for the root frame to open; an empty or null one is the program's own
// mistake: callers refuse outside addresses that are empty or longer than 256 characters.
void UiOpenUrl(const char* address);
// The same from 16-bit text, handed on as UTF-8 (unpaired surrogates become U+FFFD).
void UiOpenUrlW(const char16_t* address);
bool UiIsWikiUrl(const char* address);

// The Game frame's screen, asked by broadcast (UI_SCREEN_NONE when nothing answers).
u32 UiGetScreen();
// Least forms until the Game frame and the screenshots are built: the Game frame's procedure notes
// its creations; a screenshot request notes its argument (1: with the interface), a write its call.
u32 UiGameProc(const FrameMsg* msg, uptr value, uptr out);
void UiScreenRequest(u32 withInterface);
void UiScreenWrite();
struct UiGameLeastRecord {
    u32 gameFramesCreated;
    u32 screenRequests;
    u32 lastScreenRequest;
    u32 screenWrites;
};
UiGameLeastRecord UiGameLeastTakeRecordForTest();

// The neighbours the root frame drives, in a table so that tests can stand in for them.
struct UiRootServices {
    u32 (*downloadPump)();
    void (*textClock)(u32 elapsedMs);
    void (*releaseScratch)();
    void (*flushConnections)();
    void (*soundUpdate)();
    bool (*selfTest)(u32 budgetMs);  // false once a fault was seen
    i32 (*homeTerritory)();
    void (*leaveGameServer)();
    void (*forgetTravel)();  // the mission module's four remembered travel words back to -1
    bool (*debugEnabled)();
    bool (*observing)();
    const char16_t* (*playerName)(u32 player);
    void (*ping)(u32* latest, u32* average);
    u32 (*trafficRate)(u32 direction);
    // Null: nothing. Told each text a dialog of the root frame gets (66 its message).
    void (*dialogText)(u32 childId, u32 message, const char16_t* coded);
};
// Null restores the real services.
void UiRootSetServicesForTest(const UiRootServices* services);
const UiRootServices* UiRootGetServices();
// The fault latch and leave-game word back to their start (tests run many roots in one process).
void UiRootResetForTest();

// Neighbours owned by the language, context and art parts of the shell and by the download
// indicator, declared here until they land.
struct UiContext {
    u32 accountKey[4];
    u32 loginMinutes;
    u32 noticeMinutes;  // the last play-time notice
};
UiContext* UiContextGet();
void UiLanguageToggleEnglish();
void UiLanguageRevertAll();
u32 UiArtWindowButtonProc(const FrameMsg* msg, uptr value, uptr out);
void DnStatSetEnabled(bool on);
