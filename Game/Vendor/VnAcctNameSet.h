// The account name page's file: for now the list-entry operations that two-line lists share (a
// selection highlight as child 0, the text as child 1, an optional marker as child 2).
#pragma once
#include "Base/rtl/Types.h"

// Text colours of an entry.
inline constexpr u32 UI_LIST_ENTRY_NORMAL_COLOR = 0xFFF0F0F0;
inline constexpr u32 UI_LIST_ENTRY_SELECTED_COLOR = 0xFFFFEAB8;
// Every such entry measures this high.
inline constexpr float UI_LIST_ENTRY_HEIGHT = 32.0f;

// Normal look: normal text colour, highlight off.
void UiListEntrySetNormal(u32 frame);
// Selected look: highlighted text colour, highlight on.
void UiListEntrySetSelected(u32 frame);
// Places the children inside an entry of the given content size: the highlight across the entry
// less 2 at top and bottom, the marker at the right and the text in what is left.
void UiListEntryLayout(u32 frame, float width, float height);
