// The process: start-up on the main thread, the wait, the start task and the shut-down tail.
#pragma once
#include "Base/rtl/Types.h"

struct EvtDispatchState;

inline constexpr u32 MAIN_START_RECORD_BYTES = 1132;

// The program's entry; returns the process exit code.
int WinMain();

void MainStartup();
void MainShutdown();

// Handlers of the start task: group 4 (start), 6 (shut-down), 31 and 22 (focus).
void MainStartTask(EvtDispatchState* state, const void* payload);
void MainOnShutdown(EvtDispatchState* state, const void* payload);
void MainOnFocusGained(EvtDispatchState* state, const void* payload);
void MainOnFocusLost(EvtDispatchState* state, const void* payload);

void MainSetCrashTexts();
void MainLogOpen();
void MainLogClose();
void MainBuildStartRecord(u8* record);

// The random seeds the start task derives from a file time.
void MainSeedsFromFileTime(u64 fileTime, u32* seed1, u32* seed2);

// The system timer resolution: begins the 1 ms period where the timer allows it.
void ExeTimerResolution();
void ExeTimerResolutionEnd();
