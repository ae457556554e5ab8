// The character selector, child 21 "Selector" of the select screen: one carousel card per list record
// with a live portrait for each character, and the choice reported as a notification.
#pragma once
#include "Base/rtl/Types.h"
#include "Ui/CharSelect/UiChModel.h"

struct FrameMsg;
struct GcCharacterEntry;

u32 UiChSelectorProc(const FrameMsg* msg, uptr value, uptr out);

// Messages from the screen.
enum : u32 {
    UI_CH_SELECTOR_ADD = 64,  // value: const CharSelectorEntry*
    UI_CH_SELECTOR_CLEAR = 65,
    UI_CH_SELECTOR_SELECT = 66,         // value: name or null; no notification; unknown names change nothing
    UI_CH_SELECTOR_GET_SELECTION = 67,  // out: i32*, -1 none
    UI_CH_SELECTOR_DROP = 68,           // value: name of a deleted character
    UI_CH_SELECTOR_RENAME = 69,         // value: const UiChRenameNames*
};
// Notification to the screen: value const CharSelectorChosen*.
inline constexpr u32 UI_CH_SELECTOR_NOTIFY_CHOSEN = 7;

struct CharSelectorEntry {
    const GcCharacterEntry* entry;  // null for an empty slot
    HUiChModel model;               // null for an empty slot
};
struct CharSelectorChosen {
    const char16_t* name;  // null for an empty slot
    u32 activated;         // a double click
    i32 slot;              // card index
};
