// Nested progress ranges for long loads: each step pushes a share of the range it runs in and pops
// it when done; the pop reports the range's end to the caller's callback, synchronously on the
// loading task.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

// flag: 0 for a pop, else what MsProgressNotify was given.
using MsProgressCallback = void (*)(u32 flag, void* userData, float value);

struct MsProgressRange {
    float start;
    float end;
};

inline constexpr u32 MS_PROGRESS_RANGE_STEP = 32;

struct MsProgress {
    MsProgressCallback callback = nullptr;
    void* userData = nullptr;
    float value = 0.0f;         // last value set for reporting
    float position = 0.0f;      // start of the next sub-range
    float lastReported = 0.0f;  // value most recently handed to the callback
    Array<MsProgressRange> ranges{MS_PROGRESS_RANGE_STEP};
};

// Sets the callback and a stack holding only [0, 1].
void MsProgressInit(MsProgress* progress, MsProgressCallback callback, void* userData);
// Pushes [position, position + top's length x fraction]; fraction above 1 is a failed check.
void MsProgressPush(MsProgress* progress, float fraction);
// Sets value and position to the top range's end, removes it and reports (flag 0).
void MsProgressPop(MsProgress* progress);
void MsProgressNotify(MsProgress* progress, u32 flag);
const MsProgressRange& MsProgressTop(const MsProgress* progress);
void MsProgressReserve(MsProgress* progress, u32 count);
