// Character selection, child 1 of the pre-game frame: the account's characters and empty slots in the
// player's order, the selection with its info panel, and the way into the game, creation, deletion,
// renames, the account editor and the log-out. The character list belongs to the session layer; the
// screen reads it entry by entry and rebuilds its own ordered copy whenever something changes. Entries
// are server data: lengths are bounded before use and a list longer than the screen can hold is cut.
#pragma once
#include "Ui/CharSelect/UiChSelector.h"
#include "Base/rtl/Types.h"
#include "Net/Session/GcApi.h"

struct FrameMsg;

u32 UiChSelectProc(const FrameMsg* msg, uptr value, uptr out);
// The sort panel "Sort": a drop list of the sort modes with its label.
u32 UiChSortPanelProc(const FrameMsg* msg, uptr value, uptr out);

// ---- Messages -----------------------------------------------------------------------------------------
enum : u32 {
    UI_CH_SELECT_GET_CHOSEN_SLOT = 64,  // returns (and writes to out i32*, when given) the chosen slot
    UI_CH_SELECT_PLAY = 65,             // value: name; select it quietly, then play
    UI_CH_SELECT_SELECT = 66,           // value: name; select it quietly
};
// The mission module's broadcast: the account's data changed.
inline constexpr u32 UI_MSG_ACCOUNT_DATA_CHANGED = 0x10000006;

// ---- Children -----------------------------------------------------------------------------------------
enum : u32 {
    UI_CH_SELECT_TITLE = 0,
    UI_CH_SELECT_LOGOUT = 6,
    UI_CH_SELECT_PLAY_BTN = 7,
    UI_CH_SELECT_PLAY_NO_CHAR = 8,
    UI_CH_SELECT_CREATE = 10,
    UI_CH_SELECT_CREATE_NO_CHAR = 11,
    UI_CH_SELECT_DELETE = 12,
    UI_CH_SELECT_EDIT_ACCOUNT = 13,
    UI_CH_SELECT_INFO = 14,
    UI_CH_SELECT_DELETE_DLG = 15,
    UI_CH_SELECT_RENAME = 16,
    UI_CH_SELECT_STATUS = 17,
    UI_CH_SELECT_PAID_RENAME_DLG = 19,
    UI_CH_SELECT_RENAME_DLG = 20,
    UI_CH_SELECT_SELECTOR = 21,
    UI_CH_SELECT_SLOT_COUNT = 22,
    UI_CH_SELECT_SORT = 23,
    UI_CH_SELECT_DELETE_WAIT = 24,
    UI_CH_SELECT_RECORD_WAIT = 25,
    UI_CH_SELECT_ERROR = 26,
};

// ---- Notifications to the parent ------------------------------------------------------------------------
enum : u32 {
    UI_CH_SELECT_NOTIFY_ACCOUNT_EDITOR = 6,
    UI_CH_SELECT_NOTIFY_ANNOUNCE = 7,  // arg: the entry (valid during the call) or null; data: figure or null
    UI_CH_SELECT_NOTIFY_CREATE = 8,    // arg: slot index
    UI_CH_SELECT_NOTIFY_LIST_RESET = 9,
    UI_CH_SELECT_NOTIFY_DELETED = 10,  // arg: name
    UI_CH_SELECT_NOTIFY_LOGOUT = 11,
    UI_CH_SELECT_NOTIFY_RENAMED = 13,   // arg: const UiChRenameNames*
    UI_CH_SELECT_NOTIFY_PLAY = 14,      // arg: const CharPlayRecord*
    UI_CH_SELECT_NOTIFY_SELECTED = 15,  // arg: name or null
};

// ---- Records ------------------------------------------------------------------------------------------
inline constexpr u32 UI_CH_SELECT_NAME_CHARS = 64;
// The screen holds at most this many records (characters and empty slots); a longer list is cut.
inline constexpr u32 UI_CH_SELECT_MAX_RECORDS = 64;
inline constexpr u32 UI_CH_SELECT_FEATURE_SLOTS = 1;  // slot total = feature 1 + 2
inline constexpr u32 UI_CH_SELECT_BASE_SLOTS = 2;
inline constexpr u32 UI_CH_SELECT_FEATURE_RENAMES = 89;  // paid renames bought
inline constexpr u32 UI_CH_SELECT_HIDDEN_NONE = 0;       // an entry's status while listed
inline constexpr u32 UI_CH_SELECT_BLOCK_RENAME = 107;    // play-block code: a rename is demanded

// The chosen character handed to the Game frame (through the pre-game frame).
struct CharPlayRecord {
    u8 value[16];  // the entry's server value
    char16_t name[GC_CHARACTER_NAME_UNITS];
    u32 summaryLength;
    u8 summary[GC_APPEARANCE_MAX];
    u32 status;  // online status 0..3
};

// One element of the screen's list: slot position (-1 not yet placed) and a copy of the entry; an
// empty name is an empty slot.
struct CharSelectRecord {
    i32 position;
    GcCharacterEntry entry;
};

// Renames between the dialogs, the screen, its parent and the selector carry UiChRenameNames
// (Ui/CharSelect/UiChSelector.h).

// ---- Sort modes and the slot order ------------------------------------------------------------------
enum : u32 {
    UI_CH_SORT_SLOT_ORDER = 0,
    UI_CH_SORT_NAME = 1,
    UI_CH_SORT_GROUP = 2,
};
inline constexpr u32 UI_CH_PREF_SORT_ORDER = 0;  // choice preference CharSortOrder
inline constexpr u32 UI_CH_PREF_SLOT_ORDER = 1;  // string preference SlotOrder
// SlotOrder: one character unit per listed character in name order holding its slot position + 1,
// ended by a zero unit.

using UiChSelectCompare = int (*)(const CharSelectRecord* a, const CharSelectRecord* b);
int UiChSelectCompareName(const CharSelectRecord* a, const CharSelectRecord* b);
// PvP-only characters first, each group by name; unreadable or converted summaries after readable
// ones; empty slots last.
int UiChSelectCompareGroup(const CharSelectRecord* a, const CharSelectRecord* b);
int UiChSelectComparePosition(const CharSelectRecord* a, const CharSelectRecord* b);
// In-place quicksort (median pivot, explicit stack); equal keys come in no fixed order.
void UiChSelectQuickSort(CharSelectRecord* records, u32 count, UiChSelectCompare compare);
// Places the records by `order` (null: empty) and gives the rest the free positions in turn; true when
// the order was inconsistent (a repeated or out-of-range unit).
bool UiChSelectApplySlotOrder(CharSelectRecord* records, u32 count, const char16_t* order);
// The order string of the records up to the first empty one (at most count + 1 units with the end).
void UiChSelectBuildSlotOrder(const CharSelectRecord* records, u32 count, char16_t* out, u32 capacity);
