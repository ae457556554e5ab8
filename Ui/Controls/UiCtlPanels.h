// Web links, window placement handles, the hide-interface button, the hover fade, link buttons and
// the options window.
#pragma once
#include "Engine/Frame/FrApi.h"
#include "Ui/UiMsgIds.h"

// ---- Web link ---------------------------------------------------------------------------------------
// A text button (child 0) that opens a numbered web link or the page of a game reference. Link values
// come from windows that show server data: a value out of range is refused (logged), the link stays.
enum : u32 {
    CTL_WEBLINK_SET_URL = 64,         // value: web link 1..51
    CTL_WEBLINK_SET_QUEST = 65,       // value: quest id below 1440
    CTL_WEBLINK_SET_GUILD = 66,       // value: const char16_t* guild name, non-empty (copied)
    CTL_WEBLINK_SET_MAP = 67,         // value: const UiWebLinkMap*
    CTL_WEBLINK_SET_SKILL = 68,       // value: skill id below 3410
    CTL_WEBLINK_SET_PROFESSION = 69,  // value: profession 0..10
    CTL_WEBLINK_GET_LABEL = 70,       // out: Array<char16_t>* (a lone terminator when empty)
    CTL_WEBLINK_IS_VALID = 71,        // out: u32*
    CTL_WEBLINK_SET_LABEL = 72,       // value: coded text
};
struct UiWebLinkMap {
    u32 mapId;  // at most 876
    u32 flag;   // 0 outpost, 1 explorable or mission by the map's type
};
inline constexpr u32 UI_WEBLINK_QUEST_LIMIT = 1440;
inline constexpr u32 UI_WEBLINK_MAP_LAST = 876;
inline constexpr u32 UI_WEBLINK_SKILL_LIMIT = 3410;
inline constexpr u32 UI_WEBLINK_PROFESSION_LAST = 10;
// Addresses and game-link texts are built into buffers of this many bytes.
inline constexpr u32 UI_WEBLINK_TEXT_BYTES = 256;
// The link the control starts on and the one that takes game-link texts as its argument.
inline constexpr u32 UI_WEBLINK_DEFAULT = 4;
inline constexpr u32 UI_WEBLINK_GAME = 20;
inline constexpr u32 UI_WEBLINK_LABEL_TEXT = 3;
inline constexpr u32 UI_WEBLINK_TIP_TEXT = 8;
// With this style the control is 8 units taller than its button.
inline constexpr u32 UI_WEBLINK_STYLE_TALL = 0x400;
u32 UiCtlWebLinkProc(const FrameMsg* msg, uptr value, uptr out);
// "Guild:" and the name escaped (spaces as "_", UTF-8, "%XX"), cut only between whole escapes.
void UiWebLinkGuildText(const char16_t* name, char* out, u32 size);
// What the tooltip shows of an address: without a leading "http://" or "https://" (any case), and a
// wiki address only up to its first "/".
void UiWebLinkTipAddress(const char* address, char* out, u32 size);

// ---- Hide-interface button, hover fade, link button ----------------------------------------------------
// A skinned toggle: while checked, ten seconds without key, button or mouse-move input hide the
// interface and the cursor (a countdown shows on the label); the next such input shows them again.
// One exists at a time: a new one destroys the frame of the old.
inline constexpr u32 UI_HIDEUI_TEXT = 50513;
inline constexpr u32 UI_HIDEUI_COUNT_TEXT = 8;  // literal " " then the coded countdown
inline constexpr i32 UI_HIDEUI_TIMER = 1;
inline constexpr float UI_HIDEUI_WAIT = 1;      // seconds before the countdown shows
inline constexpr i32 UI_HIDEUI_COUNTDOWN = 10;  // seconds of countdown
u32 UiCtlHideUiProc(const FrameMsg* msg, uptr value, uptr out);
// A hook keeping its frame at 0.7 opacity, faded to 1.0 while the mouse is inside it.
inline constexpr float UI_HOVER_FADE_OUT = 0.7f;
inline constexpr float UI_HOVER_FADE_IN = 1.0f;
inline constexpr float UI_HOVER_FADE_SECONDS = 0.2f;
u32 UiCtlHoverFadeProc(const FrameMsg* msg, uptr value, uptr out);
// A text button showing one of the fixed link texts and opening its web link on a click.
// Create parameter: the link index 0..25.
inline constexpr u32 UI_URL_LINK_COUNT = 26;
inline constexpr u32 CTL_URL_SET_LINK = 75;  // value: link index; above 25 is refused
struct UiUrlLink {
    u32 webLink;
    u32 text;
};
const UiUrlLink& UiCtlUrlLink(u32 index);
u32 UiCtlUrlProc(const FrameMsg* msg, uptr value, uptr out);

// ---- Window placement handles --------------------------------------------------------------------------
// Laid over a window (a sibling with the given child id) while the layout is customised: it follows the
// window's rectangle, moves and resizes it by its zones or the arrow keys, and stores the placement.
struct UiPlaceHandleParam {
    u32 windowChildId;
    u32 preference;  // window-placement preference id
};
inline constexpr u32 UI_PLACE_COLOR_FOCUS = 0xFFFFFF00u;
inline constexpr u32 UI_PLACE_COLOR_HOVER = 0xFFFFFFFFu;
inline constexpr u32 UI_PLACE_COLOR_PLAIN = 0xFFC8C8C8u;
inline constexpr u32 UI_PLACE_OWN_PATTERN = 0x0F0F0F0Fu;  // the handle's own outline is dashed
inline constexpr float UI_PLACE_ZONE_SIZE = 8;
enum : u32 {
    UI_PLACE_ZONE_NONE = 0,
    UI_PLACE_ZONE_MOVE = 12,  // 4..11 are the corners and edge middles
};
// The zone of a point in a frame of that size: the first 8 x 8 square around a corner or edge middle
// that holds it (4 top-left, 5 top-right, 6 bottom-right, 7 bottom-left, 8 top, 9 right, 10 bottom,
// 11 left), else 12 inside, else 0.
u32 UiPlaceZoneAt(float x, float y, float width, float height);
u32 UiCtlPlaceProc(const FrameMsg* msg, uptr value, uptr out);

// ---- Options window ---------------------------------------------------------------------------------
// A version line (child 0) over five tabbed option pages (child 1) holding the shell's option dialogs.
enum : u32 {
    UI_OPTIONS_STYLE_LIMITED = 0x400,    // no key-binding or customising page; its own placement
    UI_OPTIONS_STYLE_CUSTOMISE = 0x800,  // opens on the customising page, remembers no choice
};
inline constexpr u32 UI_OPTIONS_PAGE_CUSTOMISE = 4;
inline constexpr u32 UI_OPTIONS_PLACEMENT = 68;
inline constexpr u32 UI_OPTIONS_PLACEMENT_LIMITED = 69;
inline constexpr u32 UI_OPTIONS_VERSION_TEXT = 1346;
inline constexpr u32 UI_OPTIONS_TAB_TEXTS[5] = {38697, 38700, 38701, 38699, 38698};
u32 UiOptionsProc(const FrameMsg* msg, uptr value, uptr out);
// The page the next window opens on (outside the customising style); it lives as long as the process.
i32 UiOptionsGetRememberedPage();
void UiOptionsSetRememberedPage(i32 page);
