// Shared by the root frame's files.
#pragma once
#include "Base/rtl/Types.h"

// The rating notice: an image shown for a while, faded in and out.
inline constexpr u32 UI_RATING_LAYER = 7;
inline constexpr float UI_RATING_SHOWN_S = 3.5f;
inline constexpr float UI_RATING_FADE_S = 0.25f;
inline constexpr u32 UI_RATING_FADE_JUMP = 4;  // start from the first value
inline constexpr u32 UI_RATING_FADE_OUT = 1;

// Broadcasts UI_MSG_LEAVE_GAME {1, forgetTravel}, first resetting the mission module's remembered
// travel when asked.
void UiRootLeaveGame(bool forgetTravel);

// Sends a text message (66 to 72) to a dialog of the root frame; the creation text goes as 66.
void UiRootDialogText(u32 dialog, u32 message, const char16_t* coded);
// A skinned message dialog as child `childId`, replacing an earlier one.
u32 UiRootMessageDialog(u32 root, u32 style, u32 childId, const char16_t* coded);
