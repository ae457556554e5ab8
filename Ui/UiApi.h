// The application shell: what the process frame calls today.
#pragma once
#include "Base/rtl/Types.h"
#include "Ui/UiFileIds.h"
#include "Ui/UiMsgIds.h"
#include "Ui/UiStartRecord.h"

// ---- Start-up, graphics device and shut-down ----------------------------------------------------------
// Keeps a copy of the start record (MAIN_START_RECORD_BYTES; null: zeroes) and brings the interface
// up on a new graphics device; false (after asking the current task to exit) when there is no usable
// device or the player declined to go on with a warned video card. `flags` is not read. Runs in the
// task that owns the interface; once per process (until UiShutdown).
bool UiStartup(u32 flags, const u8* startRecord);
// The copy kept by UiStartup (zeroes before it).
const u8* UiGetStartRecord();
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
// The click of the screens' controls (file UI_SOUND_CLICK).
void UiPlayClick();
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

// ---- Shell art --------------------------------------------------------------------------------------
// Small painters and skins of fixed archive art (ids in Ui/UiFileIds.h); missing art draws nothing.
struct FrameMsg;
struct FrameRect;
struct HandleRecord;
// The selection frame around a rectangle grown by 2, in the given content layer; nothing when neither
// selected nor hovered.
void UiArtDrawSelectionFrame(u32 frame, const FrameRect* rect, u32 layer, u32 selected, u32 hovered,
                             HandleRecord** modelOut);
// One axis of a nine-slice drawn from one edge to the other: the four grid lines (descending along a
// mirrored axis) and, at each, the fraction of the art from its low edge.
struct UiSliceAxis {
    float line[4];
    float art[4];
};
// The frame system's nine-slice takes ordered rectangles only: a mirrored background is drawn as its
// nine pieces, each an image (art of `artSize`, material blend and flags) whose source runs backwards
// along a mirrored axis. Empty pieces are left out.
void UiArtPaintNinePieces(u32 frame, const UiSliceAxis& cols, const UiSliceAxis& rows, const float artSize[2],
                          const char16_t* name, u32 blend, u32 flags);
// Skin over the plain button for the full-screen window buttons: exit, or restore with style
// UI_ART_BTN_RESTORE, or minimise with UI_ART_BTN_MINIMISE.
u32 UiArtWindowButtonProc(const FrameMsg* msg, uptr value, uptr out);
enum : u32 {
    UI_ART_BTN_MINIMISE = 0x200000,
    UI_ART_BTN_RESTORE = 0x400000,
};
// A 32 x 16 two-state button skin: lit while hovered, checked or pressed.
u32 UiArtToggleProc(const FrameMsg* msg, uptr value, uptr out);
// A panel background over the frame's rectangle, with its insets.
u32 UiArtPanelProc(const FrameMsg* msg, uptr value, uptr out);
// A 16 x 16 bullet left of the frame; everything else goes on to the frame's own procedure.
u32 UiArtLinkBulletProc(const FrameMsg* msg, uptr value, uptr out);
// The header art tiled across the top 64 pixels of a frame of the given size.
void UiArtDrawHeaderBand(u32 frame, const float size[2], u32 layer);
// A quad geoset of the given size with `sets` texture coordinate sets (1..8), set n spanning
// {u, v} to {u + du, v + dv} from texRects[4n] = {u, v, du, dv}. The caller closes it.
HandleRecord* UiArtBuildQuadModel(const float size[2], u32 sets, const float* texRects);
// The loading frame's band: two caps of the band art and a middle stretched between them, 128 pixels
// high at the frame's edge y = height (vertices {x, y, 0, u, v}).
struct UiArtLoadingBand {
    float vertices[8][5];
    u16 indices[18];
};
void UiArtLoadingBandGeometry(const float size[2], UiArtLoadingBand* out);
// Builds the band for a frame of the given size and adds it to the frame's content layer.
void UiArtBuildLoadingBand(u32 frame, const float size[2], u32 layer);
struct UiArtSelectionCall {
    u32 frame;
    float rect[4];  // as given
    u32 layer;
    u32 selected;
    u32 hovered;
};
// The calls so far, cleared by the call.
void UiArtTakeSelectionCalls(UiArtSelectionCall* out, u32 capacity, u32* count);

// ---- Countdowns and option pages ----------------------------------------------------------------
struct FrameMsg;
// A countdown counts up towards 0; its whole seconds are the floor of the count.
void UiCountdownSet(float* countdown, i32 seconds);
// Adds the step; `changed` (optional) tells whether the whole seconds changed.
i32 UiCountdownAdd(float* countdown, float seconds, bool* changed);
i32 UiCountdownSeconds(const float* countdown);  // the floor
// Coded text 1130 with the minutes and seconds still to go.
const char16_t* UiCountdownFormat(const float* countdown);
inline constexpr u32 UI_TEXT_COUNTDOWN = 1130;
// The shell's five option pages (general, graphics, sound, key bindings, customising); null where none.
inline constexpr u32 UI_OPTION_PAGE_COUNT = 5;
using UiOptionPageProc = u32 (*)(const FrameMsg* msg, uptr value, uptr out);
UiOptionPageProc UiGetOptionPageProc(u32 page);
void UiSetOptionPageProc(u32 page, UiOptionPageProc proc);
// ---- District counts -------------------------------------------------------------------------------
// How many districts a map has per territory and district language (0..10), asked from the
// authentication server (answer: application event 27) and kept per (map, territory).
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
// A pair never requested, or a language above 10, is a failed check.
u32 UiDistrictCountsGet(u32 map, i32 territory, u32 districtLanguage);
// Makes the entry when missing, then asks (logging in first when the session is not connected)
// unless a request is pending or the answer is at most 30 s old.
void UiDistrictCountsRequest(u32 map, i32 territory);
// UNKNOWN without an entry; STALE before the first answer and once it is older than 30 s.
u32 UiDistrictCountsState(u32 map, i32 territory);
// With the UI context: the empty list and its handler of application events; a second creation is a
// failed check. Clearing (another account) and destroying drop every entry.
void UiDistrictCountsCreate();
void UiDistrictCountsClear();
void UiDistrictCountsDestroy();
// On a lost game connection: drops the entries answered more than 300 s ago (and, once the clock has
// passed 300 s, those never answered).
void UiDistrictCountsExpire();
struct EvtDispatchState;
// Application events: 27 stores a successful answer of a requested pair and broadcasts
// UI_MSG_DISTRICT_COUNTS; failed answers, unknown pairs and other events are ignored.
void UiDistrictCountsOnEvent(EvtDispatchState* state, const void* payload);
// The clock and the session calls, so that tests can stand in for them.
struct UiDistrictCountsServices {
    u32 (*now)();             // millisecond clock
    bool (*isConnected)();    // the authentication session is ready
    void (*login)();          // with the kept credentials
    void (*request)(u32 serverKind, u32 map, i32 territory);
};
void UiDistrictCountsSetServicesForTest(const UiDistrictCountsServices* services);  // null: the session's
// The clock of the session's services only (null: the task's), for tests against a live session.
void UiDistrictCountsSetClockForTest(u32 (*now)());
// Test entries: counts per district language (null: zeros) answered now (FRESH), 31 s ago (STALE) or
// removed (UNKNOWN); answering stores the counts of a requested pair and broadcasts as an answer does.
void UiDistrictCountsSetForTest(u32 map, i32 territory, const u32* counts, u32 state);
void UiDistrictCountsAnswerForTest(u32 map, i32 territory, const u32* counts);
u32 UiDistrictCountsRequestsForTest();  // requests sent since the reset
// Drops every entry, puts in quiet services (connected, sending nothing) and unsets both language
// slots.
void UiDistrictResetForTest();
// What the district counts' life cycle saw: creations, clearings and destructions.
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

// ---- Error texts and message boxes --------------------------------------------------------------------
// A result code becomes a coded text: the generic table (unknown codes 1272), store texts by sub-code,
// the rules of each session event, the code appended ("%03u") and server addresses.
const char16_t* UiErrorTextForCode(u32 code);
// Results 173 and 174, or 175 and 179 by sub-code (shown as result x 10000 + sub-code); others generic.
const char16_t* UiErrorGetText(u32 result, u32 subCode, u32* shownCode);
// Codes 25, 29 and 31 name `argument`; others generic.
const char16_t* UiErrorCodeText(u32 code, const char16_t* argument);
const char16_t* UiErrorAppendCode(const char16_t* text, u32 code);
// The record's 24-byte address (null or all zero: none); result 7 adds the reconnect record's.
const char16_t* UiErrorAddAddress(const char16_t* text, u32 result, const u8* address);
// Result 7's rule with the reconnect record's address given: it stands in for a missing address and
// follows a different one.
const char16_t* UiErrorJoinAddresses(const char16_t* text, const u8* address, const u8* saved);
// A territory's name with text 17, and the address when there is one (`addressShown`).
const char16_t* UiErrorTerritoryText(i32 territory, const u8* address, bool* addressShown);
const char16_t* UiErrorSuspensionText(u32 minutes, u32 reason);
// The text of a login result record (event 14) of `size` bytes.
const char16_t* UiErrorLoginText(const void* record, u32 size, bool* addressShown);
// The text of a session event's result record; returns the code to show.
u32 UiErrorSessionText(u32 event, const void* record, u32 size, const char16_t** text);
// Boxes: frames created under the caller that notify it when they close (message box 6; question box,
// code 104, OK 7 and Cancel 6; re-authentication box, code 14, 7 for its dialog's 6 and 6 for its 7),
// then destroy themselves.
inline constexpr u32 UI_ERROR_BOX_WIDE = 0x800;  // box style: the wide message dialog
u32 UiErrorMsgBoxCreate(u32 parent, u32 childId, const char16_t* text, bool flag, bool wide);
u32 UiErrorShowCode(u32 parent, u32 childId, u32 code, const char16_t* argument);
u32 UiErrorShowSessionError(u32 parent, u32 childId, u32 event, const void* record, u32 size);
u32 UiErrorShowCodeOnly(u32 parent, u32 childId, u32 code);
u32 UiErrorShowText(u32 parent, u32 childId, const char16_t* text, u32 code);
u32 UiErrorMsgBoxProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiErrorConfirmProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiErrorReauthProc(const FrameMsg* msg, uptr value, uptr out);
// The network wait dialog: hidden for its first 3 seconds, then shown with the focus; its button
// notifies 7 and leaves it to its creator to destroy.
u32 DlgNetCancel(const FrameMsg* msg, uptr value, uptr out);
// Built elsewhere: the re-authentication dialog.
u32 ActDlgAuthProc(const FrameMsg* msg, uptr value, uptr out);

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
// The Game frame's procedure (Ui/UiGame.h).
u32 UiGameProc(const FrameMsg* msg, uptr value, uptr out);
// Screenshots (Ui/UiScreen.h): a request (1: with the interface) and the write at the frame's end.
void UiScreenRequest(u32 withInterface);
void UiScreenWrite();

// ---- Game frame: the screens it creates and the services it calls ------------------------------------
// Each screen notes its creations and last creation parameter for the Game frame's tests.
struct UiLeastScreenRecord {
    u32 created;
    uptr lastParam;
};
u32 ActCreateProc(const FrameMsg* msg, uptr value, uptr out);
u32 ActEditProc(const FrameMsg* msg, uptr value, uptr out);
u32 ActDlgConciseSkillTextOfferProc(const FrameMsg* msg, uptr value, uptr out);
u32 CharCreateProc(const FrameMsg* msg, uptr value, uptr out);
UiLeastScreenRecord ActCreateProcRecordForTest();
UiLeastScreenRecord ActEditProcRecordForTest();
UiLeastScreenRecord ActDlgConciseSkillTextOfferProcRecordForTest();
UiLeastScreenRecord CharCreateProcRecordForTest();
// Tests: the calls of UiDistrictCountsExpire since the last asking, and the age it drops from.
u32 UiDistrictCountsExpireCallsForTest(u32* lastAge);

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


// ---- Reconnect dialog -------------------------------------------------------------------------------
// "DlgReconnect": offers to go back into a lost map. Its parent hears 6 for Yes and 7 for No and
// destroys it; with the countdown Yes waits three seconds, the time left shown.
struct UiReconnectParam {
    u32 countdown;           // non-zero: Yes waits
    const char16_t* message;  // coded text
};
// Create parameter: const UiReconnectParam*.
u32 UiReconnectProc(const FrameMsg* msg, uptr value, uptr out);
enum : u32 {
    UI_RECONNECT_ICON = 0,
    UI_RECONNECT_MESSAGE = 1,
    UI_RECONNECT_TIMER = 2,
    UI_RECONNECT_YES = 3,
    UI_RECONNECT_NO = 4,
};

// ---- Travel requests ----------------------------------------------------------------------------------
// Building the request (Client/CliFrame.h) that the Game frame starts; each setter first resets it.
struct UiTravelRequest;
inline constexpr u32 UI_TRAVEL_MAP_NONE = 877;
enum : u32 {
    UI_TRAVEL_TARGET = 0,
    UI_TRAVEL_MAP = 1,
    UI_TRAVEL_DEFAULT = 2,
    UI_TRAVEL_NONE = 3,
};
inline constexpr i32 UI_TRAVEL_KEEP_TERRITORY = -3;
void UiTravelRequestInit(UiTravelRequest* request);
void UiTravelRequestSetMap(UiTravelRequest* request, u32 map);
void UiTravelRequestSetMapEx(UiTravelRequest* request, u32 map, u32 district, i32 language, i32 territory);
void UiTravelRequestSetTarget(UiTravelRequest* request, const u8 target[16]);
void UiTravelRequestSetDefault(UiTravelRequest* request);
// A map request whose map is of type 2, 14 or 18 (a map id beyond the table: false).
bool UiTravelRequestMapTypeCheck(const UiTravelRequest* request);
// The territory and district language to enter a map (0..876) with: the last visited ones where
// they hold, else the session's and the current district's; the shared group on a type-19 map for
// an account at home in territories 0..4.
void UiResolveDistrict(u32 map, i32* territory, i32* language);
// The map types these read come from the map table; tests give types it lacks (null: the table).
using UiMapTypeProc = u32 (*)(u32 map);
void UiTravelSetMapTypeForTest(UiMapTypeProc proc);
