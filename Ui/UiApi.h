// The application shell: what the process frame calls today.
#pragma once
#include "Base/rtl/Types.h"
#include "Ui/UiStartRecord.h"

// ---- Start-up, graphics device and shut-down ----------------------------------------------------------
// Keeps a copy of the start record (MAIN_START_RECORD_BYTES; null: zeroes) and brings the interface
// up on a new graphics device; false (after asking the current task to exit) when there is no usable
// device or the player declined to go on with a warned video card. `flags` is not read. Runs in the
// task that owns the interface; once per process (until UiShutdown).
bool UiStartup(u32 flags, const u8* startRecord);
// The copy kept by UiStartup (zeroes before it).
const u8* UiGetStartRecord();
void UiRootCreate();
// Undoes UiStartup; the process's shut-down handler calls it before agents, connections, models and
// sound go.
void UiShutdown();
bool UiIsStarted();

struct HandleRecord;
struct EvtDispatchState;
// Creates the device with its window and applies the wanted mode (the preferences, or 800 x 600 in
// safe mode), windowed or full screen, then the fallback modes. True when a mode applied; *device is
// set whenever a device was made (for closing on failure).
bool UiCreateGraphicsDevice(HandleRecord** device, u32 safeMode);
// Warns about video cards on the two lists; 0 to quit (the player declined, or the settings did not
// apply again), else go on.
u32 UiCheckVideoCard(HandleRecord* device);
// The record's map, shadow, sound and texture-detail values, applied to their modules.
void UiApplyStartSettings(const u8* startRecord);
// Event group 8: the graphics driver failed; the player is told and the task ends.
void UiOnDriverError(EvtDispatchState* state, const void* payload);
// Plays a 2-D interface sound by file name: sound flags 0x2042, or 0x2062 when `flag` is set.
void UiPlaySound(const char16_t* fileName, u32 flag);
inline constexpr u32 UI_SOUND_FLAGS = 0x2042;
inline constexpr u32 UI_SOUND_FLAGS_WITH_FLAG = 0x2062;
// The value table of number preferences 0 and 16-18 by their table kind; both outs are zeroed first.
void UiPrefValueTable(u32 kind, const void** table, u32* count);
// The text id naming a territory (-2 international, 0..6); 100267 for any other.
u32 UiTerritoryNameTextId(i32 territory);
// Embedded texts of the start-up alerts and the web links they carry.
enum : u32 {
    UI_TEXT_EMB_CONTINUE = 56,
    UI_TEXT_EMB_UNSUPPORTED_CARD = 57,
    UI_TEXT_EMB_DRIVER_ERROR = 58,
    UI_TEXT_EMB_NO_3D = 59,
    UI_LINK_NO_3D = 1,
    UI_LINK_UNSUPPORTED_CARD = 2,
    UI_LINK_DRIVER_ERROR = 6,
};
// Archive files the start-up reads.
enum : u32 {
    UI_FORM_FILE = 96337,
    UI_BULLET_ART_FILE = 192402,
};

// ---- Calls into the interface context and languages (until they land here) -----------------------------
// One UI context per process with the game contexts; a second creation is a failed check.
void UiContextCreate();
void UiContextDestroy();
// Slot 0 the interface language, slot 1 the audio language.
void UiLanguageSet(u32 language, u32 slot);
bool UiLanguageSetChecked(u32 language, u32 slot);
void UiLanguageRegisterFiles();
// The in-game windows' constant value tables by kind (0, 16, 17, 18); none for other kinds.
void GmApiTableForKind(u32 kind, const void** table, u32* count);

// The interface's per-frame routine. Until the processor self-test first fails it runs a 5 ms
// slice of it each frame; on the first failure it records the time in archive file 4 and reports
// the faulty machine (the process ends). The pumps and the frame registration come with the
// interface's frame system.
void UiFrameTick(float elapsedSeconds);
// At interface start-up: the product name, and as program id whether a failure was recorded.
void UiSetAppInfo();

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

// ---- Web pages, countdowns and option pages (least forms until the shell is built) ----------------
struct FrameMsg;
// Broadcast with the 8-bit address (const char*) that the root frame opens.
inline constexpr u32 UI_MSG_OPEN_URL = 0x10000179u;
// Broadcasts the address; an empty or null one is the program's own mistake.
void UiOpenUrl(const char* address);
// Builds web link 1..51 into 256 bytes and opens it.
void UiOpenWebLink(u32 link);
bool UiIsWikiUrl(const char* address);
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
// Broadcast when counts arrive; value: const UiDistrictCountsMsg*.
inline constexpr u32 UI_MSG_DISTRICT_COUNTS = 0x1000016C;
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

// ---- Skill pictures ----------------------------------------------------------------------------------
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
