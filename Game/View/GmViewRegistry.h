// The in-game window registry and the HUD placement: one constant record per in-game window (its
// procedure, name, dialog flags, style, title, shortcut action, start-menu entry and placement
// slot), the HUD elements' placement slots, and the torn-off start-menu buttons. Windows are the
// game view's children n + 17, torn-off buttons its children 113 + entry.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"
#include "Os/PrApi.h"

// ---- Window registry ---------------------------------------------------------------------------------
inline constexpr u32 GM_WINDOW_COUNT = 57;
inline constexpr u32 GMVIEW_CHILD_WINDOW_BASE = 17;
inline constexpr u32 GM_TEXT_NONE = 100267;    // no title
inline constexpr u32 GM_ACTION_NONE = 262;     // no shortcut
inline constexpr u32 GM_ENTRY_NONE = 17;       // no start-menu entry
inline constexpr u32 GM_SLOT_NONE = 101;       // no placement slot
inline constexpr u32 GM_WINDOW_REMEMBERED = 0x1;
// Dialog flags that keep the stored width and height when a placement is applied.
inline constexpr u32 GM_DIALOG_KEEP_WIDTH = 0x8;
inline constexpr u32 GM_DIALOG_KEEP_HEIGHT = 0x10;

struct GmWindowDesc {
    FrameProc proc;
    const char16_t* name;  // the frame's name, by which forms address it
    u32 dialogFlags;       // handler flags of the dialog frame handler
    u32 style;
    u32 options;           // GM_WINDOW_REMEMBERED
    u32 title;             // text id, GM_TEXT_NONE for none
    u32 toggleAction;      // GM_ACTION_NONE for none
    u32 startMenuEntry;    // GM_ENTRY_NONE for none
    u32 slot;              // GM_SLOT_NONE for none
};
// Record n (a failed check from GM_WINDOW_COUNT).
const GmWindowDesc& GmViewWindowDesc(u32 n);

// Named windows the view opens itself.
enum : u32 {
    GM_WINDOW_AGENT_COMMANDER3 = 3,
    GM_WINDOW_ATTRIBUTES = 8,
    GM_WINDOW_DECK_BUILDER = 10,
    GM_WINDOW_FRIENDS = 13,
    GM_WINDOW_GUILD = 14,
    GM_WINDOW_HELP_GUIDE = 16,
    GM_WINDOW_INVENTORY = 17,
    GM_WINDOW_INV_AGGREGATE = 19,
    GM_WINDOW_INV_AUXILIARY = 20,
    GM_WINDOW_INV_EQUIP_SET = 21,
    GM_WINDOW_MAP = 23,
    GM_WINDOW_NPC_INTERACT = 25,
    GM_WINDOW_OBSERVE_SELECT = 26,
    GM_WINDOW_PARTY_BATTLE = 27,
    GM_WINDOW_PARTY_SEARCH = 29,
    GM_WINDOW_PVP_ITEM_CREATE = 38,
    GM_WINDOW_QUEST = 39,
    GM_WINDOW_SCORE_CHART = 41,
    GM_WINDOW_SELECT_MISSION = 42,
    GM_WINDOW_TRADE = 53,
    GM_WINDOW_VENDOR = 54,
    GM_WINDOW_MERCHANT = 55,
};
inline constexpr u32 GM_VENDOR_SLOT = 91;  // the Vendor window's regular form
inline constexpr u32 GM_PARTY_SLOT = 71;   // the party window (child 88)

// Opens (show) or closes window n; returns its frame, 0 when closing. An open window without a
// record is only brought to the front; with one it is built again.
u32 GmViewShowWindow(u32 view, u32 n, bool show, uptr record);
// Reopens window n with a record (closed first, then opened).
u32 GmViewReopenWindow(u32 view, u32 n, uptr record);
bool GmViewIsWindowRemembered(u32 n);
// Opens window n when its child is absent, else closes it.
void GmViewToggleWindow(u32 view, u32 n);
bool GmViewIsWindowOpen(u32 view, u32 n);
void GmViewRefreshWindowLabels(u32 view);
void GmViewRestoreWindows(u32 view);
void GmViewApplyPlacement(u32 frame, bool keepWidth, bool keepHeight, u32 slot);
void GmViewSaveChildPlacement(u32 view, u32 child);
void GmViewSavePlacement(u32 frame, u32 slot);
// A child notification from window n.
void GmViewOnWindowNotify(u32 view, u32 n, const FrameNotify& notify);

// The placement of a preference slot with every number finite and within 10^6 (the preference file is
// outside input).
PrWindow GmViewReadPlacement(u32 slot);

// ---- HUD placement ------------------------------------------------------------------------------------
inline constexpr u32 GM_HUD_PLAYING = 25;
inline constexpr u32 GM_HUD_OBSERVING = 9;
inline constexpr u32 GM_HUD_CHILD_BOUND = 134;
struct GmHudPlacementTable {
    u32 view;
    u32 count;
    const u32* childIds;
    const u8* alwaysShown;
    const u32* slots;
    u32 childIdBound;
};
struct GmHudEntry {
    u32 child;
    const char16_t* name;
    bool alwaysShown;
    u32 slot;
};
// Entry i of the playing or the observing table (a failed check beyond its count).
GmHudEntry GmViewHudEntry(bool observing, u32 i);
void GmViewGetHudPlacements(u32 view, GmHudPlacementTable* out);
void GmViewPlaceHudElement(u32 view, u32 entry);
void GmViewPlaceHud(u32 view);
// A placement preference changed: re-places the entry of that slot (the last one holding it).
void GmViewOnPlacementChanged(u32 view, u32 slot);
// The player HUD, in its order.
void GmViewCreateHud(u32 view);

// ---- Start menu and torn-off buttons -------------------------------------------------------------------
inline constexpr u32 GMVIEW_CHILD_TEAROFF_BASE = 113;
inline constexpr u32 GM_START_MENU_ENTRY_COUNT = 17;
// The start-menu command of entry e (nothing when the start menu does not offer it).
void GmViewStartMenuCommand(u32 view, u32 entry);
// The placement slot of entry e's torn-off button.
u32 GmViewTearOffSlot(u32 entry);
// A button dropped outside the start menu at a point of the view (tearing off), or put back.
void GmViewTearOff(u32 view, u32 entry, const float point[2]);
void GmViewPutBack(u32 view, u32 entry);
// Builds the torn-off buttons that the preferences hold and that do not exist yet.
void GmViewCreateTearOffs(u32 view);
// Notifications of the "StartMenuBar" (109) and of torn-off children.
void GmViewOnStartMenuNotify(u32 view, u32 child, const FrameNotify& notify);
