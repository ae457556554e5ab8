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
// Small painters and skins of fixed archive art (ids in Ui/UiFileIds.h); missing art draws nothing.
struct FrameMsg;
struct FrameRect;
struct HandleRecord;
// The selection frame around a rectangle grown by 2, in the given content layer; nothing when neither
// selected nor hovered.
void UiArtDrawSelectionFrame(u32 frame, const FrameRect* rect, u32 layer, u32 selected, u32 hovered,
                             HandleRecord** modelOut);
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
i32 UiCountdownSeconds(const float* countdown);  // the floor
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
// Used here, built elsewhere: a territory's name text and the re-authentication dialog.
u32 UiTerritoryNameTextId(i32 territory);
u32 ActDlgAuthProc(const FrameMsg* msg, uptr value, uptr out);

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
