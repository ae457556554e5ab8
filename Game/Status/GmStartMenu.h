// The start menu of the game view: the table of its entries and the tests that list and enable
// them, the start button with the menu it opens, and the entry icons that rows show and that the
// player drags onto the screen as shortcuts.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrModel.h"
#include "Text/TextApi.h"

struct FrameMsg;

// The entries 0..16; 17 stands for none.
inline constexpr u32 GM_START_MENU_ENTRIES = 17;
inline constexpr u32 GM_START_MENU_NONE = 17;
// The key reported for an action that no key performs.
inline constexpr u32 GM_START_MENU_NO_KEY = 117;

struct GmStartMenuEntry {
    u32 flags;
    u32 action;     // the control action the entry performs, as its key does
    u32 title;      // text id
    u32 slot;       // the window-placement preference of its screen icon
    u32 iconGroup;  // its four icon cells start at group x 4
};
extern const GmStartMenuEntry GmStartMenuTable[GM_START_MENU_ENTRIES];

// Listing flags: the entry is listed only when ...
enum : u32 {
    GM_START_LIST_TOOLS = 0x1,           // instance flag bit 2 is set
    GM_START_LIST_TOOLS_OR_DEBUG = 0x2,  // ... or debugging is enabled
    GM_START_LIST_COMBAT = 0x10,         // in a combat instance
    GM_START_LIST_OUTPOST = 0x200,       // in an outpost or town
    GM_START_LIST_OBSERVING = 0x100,
    GM_START_LIST_PLAYING = 0x80,  // not observing
};
// Usability flags: the entry is usable only when ...
enum : u32 {
    GM_START_USE_FLAGGED = 0x800,  // in a flagged mission
    GM_START_USE_OUTPOST = 0x400,
    GM_START_USE_PLAYING = 0x40,
    GM_START_USE_NOT_TYPE_4 = 0x4,      // the map type is not 4
    GM_START_USE_NOT_0x80000 = 0x1000,  // the map flags lack 0x80000
    GM_START_USE_SCORES = 0x2000,       // in a flagged mission, or score data exists
    GM_START_USE_NOT_DECK = 0x8,        // not in a deck mission
};

// Entries above 16 are the program's own misuse: failed checks.
bool GmStartMenuIsEntryListed(u32 entry);
bool GmStartMenuIsEntryUsable(u32 entry);
// Both tests, and for entry 14 a party.
bool GmStartMenuIsEntryEnabled(u32 entry);
// A combat instance whose map flags have 0x40000.
bool GmStartMenuIsFlaggedMission();
// A combat instance of a deck map.
bool GmStartMenuIsDeckMission();
const TextWord* GmStartMenuGetTitle(u32 entry);
// The entry's action; *key the first key bound to it, GM_START_MENU_NO_KEY when none.
u32 GmStartMenuGetAction(u32 entry, u32* action, u32* key);
// The (*counter + 1)-th entry of the action, counting on; GM_START_MENU_NONE when none is left.
u32 GmStartMenuFindEntryForAction(u32 action, u32* counter);
// Whether the entry's screen icon stays out of the menu (its placement lacks the anchor flag).
bool GmStartMenuIsIconKept(u32 entry);
// Creates the entry's screen icon as the parent's child and anchors it from its placement.
u32 GmStartMenuPlaceIcon(u32 entry, u32 parent, u32 childId);

// ---- The start button, its menu and rows ----------------------------------------------------------------
u32 GmStartMenuButtonProc(const FrameMsg* msg, uptr value, uptr out);  // the "StartMenuBar"
u32 GmStartMenuListProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmStartMenuEntryProc(const FrameMsg* msg, uptr value, uptr out);  // creation parameter: the entry
enum : u32 {
    GM_START_LIST_CHOOSE = 64,    // value: const float[2] in the menu's content
    GM_START_LIST_HOVER = 65,     // value: const float[2]
    GM_START_ROW_SET_HOVER = 64,  // value: flag
};

// ---- Entry icons ------------------------------------------------------------------------------------------
// Creation parameter: the entry.
u32 GmStartMenuIconProc(const FrameMsg* msg, uptr value, uptr out);
enum : u32 {
    GM_START_ICON_STYLE_NO_TIP = 0x200000,  // menu rows show the title beside the icon
    GM_START_ICON_STYLE_CURSOR = 0x400000,  // the pointer changes while over the icon
};
enum : u32 {
    GM_START_ICON_GET_DRAG_MODEL =
        75,                        // value: const float box[4] {w, h, offset x, offset y}; out: HGrModel*
    GM_START_ICON_SET_HOVER = 76,  // value: flag (the owning row's hover)
};
// Drag kinds: a menu row, a screen icon. A source sees the drop states: on the start button, on an
// icon or a place that takes icons.
enum : u32 {
    GM_START_DRAG_ROW = 9,
    GM_START_DRAG_ICON = 10,
    GM_START_DROP_BUTTON = 9,
    GM_START_DROP_ICON = 10,
};
// Notifications of icons, rows, the menu and the button to their parents.
enum : u32 {
    GM_START_NOTIFY_GONE = 3,         // the menu is destroyed
    GM_START_NOTIFY_ROW_DROPPED = 6,  // data: {entry, point}
    GM_START_NOTIFY_CHOSEN = 7,       // arg: entry
    GM_START_NOTIFY_DROPPED = 9,      // button: arg entry, data const float[2] or null; icon: on the button
    GM_START_NOTIFY_PERFORM = 10,     // button: arg entry; icon: arg hover state
    GM_START_NOTIFY_HOVER = 10,
    GM_START_NOTIFY_ICON_MOVED = 11,  // data: const float[2] in the parent
};
// The drag model of an entry's picture for a box {width, height, offset x, offset y}: the caller owns
// it; null while no icon holds the art.
HGrModel GmStartMenuIconBuildDragModel(u32 firstCell, const float box[4]);
u32 GmStartMenuIconArtUsesForTest();
