// The connection and download indicator "DnStat" of the pre-game screen and the game view. Least
// form until the status windows are built: the procedure keeps only what it was sent, the switch
// only its value.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

// The indicator's frame procedure (no creation parameter).
u32 DnStatProc(const FrameMsg* msg, uptr value, uptr out);
// Switches the download part of every indicator on or off (on at process start).
void DnStatSetEnabled(bool on);

// Tests: the current switch, the codes the procedure was sent (cleared by the call; at most
// `capacity` kept, the count of all), and the start state.
bool DnStatIsEnabledForTest();
void DnStatTakeCodesForTest(u32* out, u32 capacity, u32* count);
void DnStatResetForTest();
