// A choice of the Salvage window: one item with its image, name, description and tooltip, or a
// placeholder icon with a fixed text when it holds none. The window's selectable list selects it
// (control messages 64 and 65); it draws its selection itself.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

// Creation parameter: points at a record whose first word is the item id (0 none).
struct InvSalvageChoiceParam {
    u32 item;
};
enum : u32 {
    INV_SALVAGE_CHOICE_DESELECT = 64,
    INV_SALVAGE_CHOICE_SELECT = 65,
    INV_SALVAGE_CHOICE_SET_ITEM = 67,  // value: item id
};
// Children.
enum : u32 {
    INV_SALVAGE_CHOICE_ICON = 0,
    INV_SALVAGE_CHOICE_DESCRIPTION = 1,
    INV_SALVAGE_CHOICE_NAME = 2,
};
// The text of a choice without an item, or of an item described by text only.
inline constexpr u32 INV_SALVAGE_CHOICE_TEXT_NO_ITEM = 44176;
// The item information flag of items described by that text.
inline constexpr u32 INV_SALVAGE_ITEM_TEXT_ONLY = 0x80000;
// Cells: the selection art's cell behind a selected icon, the placeholder art's icon.
inline constexpr u32 INV_SALVAGE_CELL_SELECTED = 13;
inline constexpr u32 INV_SALVAGE_CELL_PLACEHOLDER = 3;
// The icon's box.
inline constexpr float INV_SALVAGE_ICON_WIDTH = 39, INV_SALVAGE_ICON_HEIGHT = 48;

u32 InvSalvageChoiceProc(const FrameMsg* msg, uptr value, uptr out);

// Tests: which selection image the class art took (0 or 1; -1 while none is made), and the entry's state.
i32 InvSalvageChoiceArtForTest();
struct InvSalvageChoiceState {
    u32 item;
    u32 selected;
};
InvSalvageChoiceState InvSalvageChoiceStateForTest(u32 frame);
