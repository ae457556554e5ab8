/*
 * Turns nested load steps into one running value. A push takes its share of the innermost range
 * from the current position, and a pop moves value and position to that range's end, so steps at
 * one level lie end to end. MsProgressInit must run first, since the others rely on the range it
 * puts on the stack.
 */
#include "Engine/Services/MsProgress.h"

#include "Base/rtl/EdError.h"

void MsProgressInit(MsProgress* progress, MsProgressCallback callback, void* userData) {
    ASSERT(progress);
    progress->callback = callback;
    progress->userData = userData;
    progress->value = progress->position = progress->lastReported = 0.0f;
    progress->ranges.Clear();
    progress->ranges.Push({0.0f, 1.0f});
}

void MsProgressPush(MsProgress* progress, float fraction) {
    ASSERT(progress);
    ASSERT(fraction <= 1.0f);
    const MsProgressRange& top = MsProgressTop(progress);
    const float start = progress->position;
    // At position 0.5 inside [0, 1], a fraction of 0.25 gives [0.5, 0.75].
    const float end = start + (top.end - top.start) * fraction;
    progress->ranges.Push({start, end});
}

void MsProgressPop(MsProgress* progress) {
    ASSERT(progress);
    // The base range from MsProgressInit has to stay.
    ASSERT(progress->ranges.Count() >= 2);
    const float end = progress->ranges.Last().end;
    progress->value = progress->position = end;
    progress->ranges.SetCount(progress->ranges.Count() - 1);
    if (progress->callback) {
        progress->lastReported = progress->value;
        progress->callback(0, progress->userData, progress->value);
    }
}

void MsProgressNotify(MsProgress* progress, u32 flag) {
    ASSERT(progress);
    if (progress->callback) {
        progress->lastReported = progress->value;
        progress->callback(flag, progress->userData, progress->value);
    }
}

const MsProgressRange& MsProgressTop(const MsProgress* progress) {
    ASSERT(progress);
    ASSERT(progress->ranges.Count() != 0);
    return progress->ranges.Last();
}

void MsProgressReserve(MsProgress* progress, u32 count) {
    ASSERT(progress);
    progress->ranges.Reserve(progress->ranges.Count() + count);
}
