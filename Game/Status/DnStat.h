// The connection and download indicator "DnStat" of the pre-game screen and the game view: a 16 x 16
// control showing the connection's quality as one of three icons, a download icon while content
// arrives in the background, and a tooltip with the frame rate, the timing samples, the server's
// address and the amount downloaded.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

inline constexpr u32 DN_STAT_CELL_NONE = 3;
inline constexpr float DN_STAT_LINGER_SECONDS = 3.0f;

// The indicator's frame procedure (no creation parameter).
u32 DnStatProc(const FrameMsg* msg, uptr value, uptr out);
// Switches the download part of every indicator on or off (on at process start); off ends running
// tracking.
void DnStatSetEnabled(bool on);
// The quality cell for the timing samples: 0 below 250, 1 below 750, 2 from there, 3 when both are 0.
u32 DnStatQualityCell(u32 newest, u32 mean);

// Tests: the switch, the shared tracking flag, one indicator's cell, icon state and tooltip text (coded,
// empty when none), and the start state.
bool DnStatIsEnabledForTest();
bool DnStatIsTrackingForTest();
u32 DnStatCellForTest(u32 frame);
bool DnStatIconShownForTest(u32 frame);
const char16_t* DnStatTooltipForTest(u32 frame);
u32 DnStatTooltipBuildsForTest(u32 frame);
void DnStatResetForTest();
