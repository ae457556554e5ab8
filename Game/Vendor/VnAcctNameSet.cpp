// The list-entry operations shared by the account name list, the tournament list and other two-line
// lists.
#include "Game/Vendor/VnAcctNameSet.h"

#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"

namespace {

constexpr u32 CHILD_HIGHLIGHT = 0, CHILD_TEXT = 1, CHILD_MARKER = 2;
// The highlight's select message (the selection control's own).
constexpr u32 HIGHLIGHT_SET_SELECTED = 65;
constexpr u32 FILL = MARGINS_FILL_WIDTH | MARGINS_FILL_HEIGHT;
// MARGINS_CONSUME_X takes the marker's width out of the box, so the text placed after it gets only
// what is left.
constexpr u32 MARKER_PLACE = MARGINS_CONSUME_X | MARGINS_FILL_HEIGHT | MARGINS_RIGHT;
constexpr float EDGE = 2.0f, SIDE = 4.0f, MARKER_GAP = 2.0f;

// Each child is looked up on every call and skipped when the entry has none. The colour goes by
// the address of this parameter, so that pointer is good only during the send.
void SetLook(u32 frame, u32 color, u32 selected) {
    if (const u32 text = FrameGetChild(frame, CHILD_TEXT))
        FrameSendMsg(text, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&color), 0);
    if (const u32 highlight = FrameGetChild(frame, CHILD_HIGHLIGHT))
        FrameSendMsg(highlight, HIGHLIGHT_SET_SELECTED, selected, 0);
}

}  // namespace

void UiListEntrySetNormal(u32 frame) {
    SetLook(frame, UI_LIST_ENTRY_NORMAL_COLOR, 0);
}

void UiListEntrySetSelected(u32 frame) {
    SetLook(frame, UI_LIST_ENTRY_SELECTED_COLOR, 1);
}

void UiListEntryLayout(u32 frame, float width, float height) {
    FrameRect box = {0, 0, width, height};
    MarginsShrinkRect(MARGINS_TOP | MARGINS_BOTTOM, &box, EDGE);
    if (const u32 highlight = FrameGetChild(frame, CHILD_HIGHLIGHT))
        MarginsPlaceFrame(highlight, FILL, &box, nullptr);
    // This adds to the first shrink: marker and text stand 4 from top and bottom, while the
    // highlight stands 2.
    MarginsShrinkRect(MARGINS_TOP | MARGINS_BOTTOM, &box, EDGE);
    MarginsShrinkRect(MARGINS_LEFT | MARGINS_RIGHT, &box, SIDE);
    // The marker must come before the text, because it narrows the box. In a 200 wide entry a 40
    // wide marker leaves 4 to 156, and the gap ends the text at 154. Without a marker the text
    // runs to 196.
    if (const u32 marker = FrameGetChild(frame, CHILD_MARKER)) {
        MarginsPlaceFrame(marker, MARKER_PLACE, &box, nullptr);
        MarginsShrinkRect(MARGINS_RIGHT, &box, MARKER_GAP);
    }
    if (const u32 text = FrameGetChild(frame, CHILD_TEXT)) MarginsPlaceFrame(text, FILL, &box, nullptr);
}
