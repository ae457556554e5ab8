// The credits window: the credits of one of five chapters, as a dialog with a chapter drop list or as
// a roll that scrolls up over the game view at 16 pixels a second and closes itself at the end. The
// dialog is told apart by its frame style (1024). The chapter comes from the game server: one outside
// 1..5 shows nothing.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

struct ConstCredit;

u32 CreditsProc(const FrameMsg* msg, uptr value, uptr out);
// One chapter's record: heading, subheading and the two names texts. Created from a ConstCredit*.
u32 CreditsEntryProc(const FrameMsg* msg, uptr value, uptr out);

inline constexpr u32 CREDITS_STYLE_DIALOG = 0x400;
inline constexpr u32 CREDITS_SHOW_CHAPTER = 64;  // value: chapter 1..5
inline constexpr u32 CREDITS_CHAPTERS = 5;
inline constexpr float CREDITS_PIXELS_PER_MS = 0.016f;
enum : u32 {
    CREDITS_CHILD_LIST = 0,  // the roll's frame list, the dialog's view over it
    CREDITS_CHILD_CHAPTERS = 1,
};
enum : u32 {
    CREDITS_ENTRY_HEADING = 0,
    CREDITS_ENTRY_SUBHEADING = 1,
    CREDITS_ENTRY_FIRST_A = 2,
    CREDITS_ENTRY_FIRST_B = 0x1000003,  // left column; the right one starts one above
};
// Decode keys of the two names texts.
inline constexpr u32 CREDITS_KEY_A = 2;
inline constexpr u32 CREDITS_KEY_B = 0x1000003;
inline constexpr u32 CREDITS_NO_TEXT = 100267;

// The clock of the roll (TimeGetMs unless a test gives its own; null restores it).
void CreditsSetClockForTest(u32 (*clock)());
// The frame list that holds the entries of either form.
u32 CreditsGetList(u32 window);
