// Screenshots: the screenshot key asks for a picture of the next finished frame, drawn at the best
// detail (and, when asked, without the interface); the root frame writes it once that frame is drawn.
// Pictures are numbered files "qz001.jpg" to "qz999.jpg" (".bmp" with the switch "bmp") in the
// "Screens" folder of the user's data folder; the chat log tells the file or that none was written.
#pragma once
#include "Base/rtl/Types.h"

// Three decimal digits: numbers 1..999.
inline constexpr u32 UI_SCREEN_NUMBER_MAX = 999;
inline constexpr u32 UI_SCREEN_CHAT_CHANNEL = 10;
inline constexpr u32 UI_TEXT_SCREEN_WRITTEN = 1862;  // argument 7: the path
inline constexpr u32 UI_TEXT_SCREEN_NOT_WRITTEN = 1863;
// What the shot draws at: map detail preferences 1 and 2 and the shadow level; texture detail 0.
inline constexpr u32 UI_SCREEN_BEST_DETAIL = 3;

// UiScreenRequest and UiScreenWrite are declared in Ui/UiApi.h.
// The next free name in the "Screens" folder (created when missing) into `path` (`size` characters);
// 0 when the folder cannot be made or listed, the path would not fit, or all 999 numbers are used.
u32 UiScreenSave(u32 size, char16_t* path);
// Captures the finished frame at the device's current size and writes it to `path` as JPEG, or as
// BMP (the path's extension changed in place) with the switch "bmp" or when the JPEG cannot be
// written. Never overwrites a file. Whether a file was written.
u32 UiScreenCapture(u32 size, char16_t* path);
bool UiScreenIsPending();
// Tests: told each step of putting the scene back after a shot, as it is done ("detail 2",
// "detail 1", "shadow", "setting 13", "applied"); null stops it.
void UiScreenSetRestoreObserverForTest(void (*observe)(const char* step));
