// The application shell: what the process frame calls today.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 UI_START_RECORD_BYTES = 1132;

// Keeps a copy of the start record and brings up the interface; false (after asking the current
// task to exit) when the graphics device cannot be created.
bool UiStartup(u32 flags, const u8* startRecord);
// The copy kept by UiStartup (zeroes before it).
const u8* UiGetStartRecord();
void UiRootCreate();
void UiShutdown();
bool UiIsStarted();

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
// ---- District counts -------------------------------------------------------------------------------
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
// With the UI context: the empty list; a second creation is a failed check. Clearing (another account)
// and destroying drop every entry.
void UiDistrictCountsCreate();
void UiDistrictCountsClear();
void UiDistrictCountsDestroy();
// The least form's answers: counts per district language (null: zeros) in a state; answering a request
// stores fresh counts and broadcasts UI_MSG_DISTRICT_COUNTS.
void UiDistrictCountsSetForTest(u32 map, i32 territory, const u32* counts, u32 state);
void UiDistrictCountsAnswerForTest(u32 map, i32 territory, const u32* counts);
u32 UiDistrictCountsRequestsForTest();
// Also unsets both language slots.
void UiDistrictResetForTest();
// What the least form's life cycle saw: creations, clearings and destructions.
struct UiDistrictCountsLife {
    u32 created;
    u32 cleared;
    u32 destroyed;
};
UiDistrictCountsLife UiDistrictCountsLifeForTest();

// ---- Interface languages and UI context ----------------------------------------------------------------
// Two language slots: 0 the interface (text) language, 1 the audio language. Each has a chosen language,
// remembered in the preferences, and a temporary one that a held key or the store puts on without
// changing the choice. Languages are 0..17 (Text/LangApi.h); a larger one, or a slot above 1 where a
// slot is taken, is a failed check. Both slots start unset, so the first choice always reaches the
// modules.
inline constexpr u32 UI_LANGUAGE_SLOTS = 2;
inline constexpr u32 UI_LANGUAGE_LAST = 17;
enum : u32 {
    UI_LANGUAGE_SLOT_TEXT = 0,
    UI_LANGUAGE_SLOT_AUDIO = 1,
};
// Why a language was refused (0: no particular reason).
enum : u32 {
    UI_LANGUAGE_REFUSED = 0,
    UI_LANGUAGE_REFUSED_OUTSIDE_HOME = 1,    // language 7 outside the territories that speak it
    UI_LANGUAGE_REFUSED_FOR_SLOT = 2,        // the text system does not allow it in the slot
    UI_LANGUAGE_REFUSED_IN_STORE = 3,        // the store has no pages in it
    UI_LANGUAGE_REFUSED_HOME_TERRITORY = 4,  // the account's home territory does not offer it
};
// Whether the language may go into the slot on the current screen, for this account and installation;
// `reason` (optional) says why not. Any other slot is refused.
bool UiLanguageIsAllowed(u32 language, u32 slot, u32* reason);
// Chooses the language without checking it and hands it to the modules that show or speak it; nothing
// when it is chosen already. Drops the slot's temporary language.
void UiLanguageSet(u32 language, u32 slot);
// As UiLanguageSet when allowed; whether it was.
bool UiLanguageSetChecked(u32 language, u32 slot);
// The effective language (the temporary one when set) and the chosen one; 0 while the slot is unset.
u32 UiLanguageGet(u32 slot);
u32 UiLanguageGetChosen(u32 slot);
// The system language when the interface may show it, else the first of 0..10 that it may.
u32 UiLanguageSystemDefault();
// The chosen interface language when it may be spoken, else the system language when that may, else 0.
u32 UiLanguageAudioDefault();
// Both slots to their defaults, unchecked.
void UiLanguageResetDefaults();
// While the effective language is `first`, `second` becomes temporary (nothing when they are equal);
// otherwise `first` does. Only an allowed language is put on.
void UiLanguageToggleTemporary(u32 first, u32 second, u32 slot);
// English, or the system language on an English interface (the root's language key).
void UiLanguageToggleEnglish();
// The system language, temporarily (the store).
void UiLanguageUseSystem();
// Back to the chosen language when a temporary one is on.
void UiLanguageRevert(u32 slot);
void UiLanguageRevertAll();
// Start-up, once the preferences and the frame system run: the stored `Language` when allowed, else
// the first allowed of 0..10; the audio language likewise from `LanguageAudio`, or from the text
// language when `LanguageAudioMatchText` is set.
void UiLanguageChooseAtStartup();
// The string files of languages 0..10 and 17 for the calling thread's text cache; a missing file is
// requested from the content download.
void UiLanguageRegisterFiles();

// The UI context: which account is logged in and since when. One per process, made at start-up.
struct UiContext {
    u32 accountKey[4];  // zero until the first login
    u32 loginMinutes;   // TimeGetMinutes at the login (at creation before it)
    u32 noticeMinutes;  // of the last play-time notice
};
// Also makes the district counts and the in-game contexts; a second creation is a failed check.
void UiContextCreate();
// Destroys them and the context; nothing without one.
void UiContextDestroy();
// The context; a failed check without one.
UiContext* UiContextGet();
// Another account: clears the district counts, resets the in-game contexts, keeps the key and starts
// both clocks now. The kept key: nothing.
void UiContextSetAccount(const u32 key[4]);

// The current screen as the Game frame answers it (10 when nothing answers).
u32 UiGetScreen();

// Tests: slot 0's chosen language without handing it on; both slots back to unset.
void UiLanguageSetForTest(u32 language);
void UiLanguageResetForTest();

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
