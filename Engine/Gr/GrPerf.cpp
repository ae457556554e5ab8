// Performance counters: the 18 running counters, one snapshot of them per frame for about the last
// second, the frame-time smoothing of the device's graph, and the silent report of blits without a
// direct blitter.
#include <cstring>

#include "Base/rtl/DebugTrace.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrInternal.h"
#include "Engine/Img/ImgBlt.h"

namespace {

constexpr u32 FRAME_COUNTER = 4;
constexpr u32 HISTORY_MS = 1000;
constexpr float SMOOTH_START = 0.03f;

struct GrPerfSnapshot {
    u32 counters[GR_PERF_COUNTERS];
    u32 time;
    ListLink link;
};

// Constant-initialised: adds may come before anything else of this file runs.
constinit u32 s_counters[GR_PERF_COUNTERS] = {};
using Clock = u32 (*)();
constinit Clock s_clock = nullptr;
constinit float s_average = SMOOTH_START;
constinit float s_carry = 0.0f;

u32 Now() {
    return s_clock ? s_clock() : TimeGetMs();
}

// The history is built on first use, so its first snapshot carries the clock in force then.
struct History {
    CList<GrPerfSnapshot> snapshots{LIST_OFFSET(GrPerfSnapshot, link)};
    CList<GrPerfSnapshot> spare{LIST_OFFSET(GrPerfSnapshot, link)};
    u32 allocated = 0;

    History() { Append(Take(), nullptr, Now()); }
    ~History() { FreeAll(); }

    GrPerfSnapshot* Take() {
        if (GrPerfSnapshot* s = spare.First()) {
            spare.Unlink(s);
            return s;
        }
        ++allocated;
        auto* s = static_cast<GrPerfSnapshot*>(MEM_ALLOC(sizeof(GrPerfSnapshot), 0));
        ListInit(&s->link);
        return s;
    }
    // Null counters: the all-zero snapshot that stands before any frame.
    void Append(GrPerfSnapshot* s, const u32* counters, u32 time) {
        if (counters)
            std::memcpy(s->counters, counters, sizeof s->counters);
        else
            std::memset(s->counters, 0, sizeof s->counters);
        s->time = time;
        snapshots.LinkBack(s);
    }
    void FreeAll() {
        for (CList<GrPerfSnapshot>* list : {&snapshots, &spare})
            while (GrPerfSnapshot* s = list->First()) {
                list->Unlink(s);
                MemFree(s);
            }
        allocated = 0;
    }
};

History& Hist() {
    static History history;
    return history;
}

}  // namespace

// ---- Counters --------------------------------------------------------------------------------------

void GrPerfAdd(u32 counter, u32 amount) {
    ASSERT(counter < GR_PERF_COUNTERS);
    s_counters[counter] += amount;
}

u32 GrPerfAddCounter(u32 counter, u32 amount) {
    // The back-ends may add only what they measure themselves.
    constexpr u32 BACK_END_COUNTERS = 1u << 2 | 1u << 6 | 1u << 7 | 1u << 14 | 1u << 15 | 1u << 16 | 1u << 17;
    ASSERT(counter < GR_PERF_COUNTERS && (BACK_END_COUNTERS >> counter & 1));
    return s_counters[counter] += amount;
}

u32 GrPerfGetTotal(u32 counter) {
    ASSERT(counter < GR_PERF_COUNTERS);
    return s_counters[counter];
}

u32 GrPerfGetCounter(u32 counter, u32 mode) {
    ASSERT(counter < GR_PERF_COUNTERS);
    ASSERT(mode < GR_PERF_MODE_COUNT);
    History& h = Hist();
    const GrPerfSnapshot* newest = h.snapshots.Last();
    const GrPerfSnapshot* oldest = h.snapshots.First();
    switch (mode) {
    case 0: {
        const u32 frames = newest->counters[FRAME_COUNTER] - oldest->counters[FRAME_COUNTER];
        // No frame in the history yet: nothing to average, and no caller should die for asking.
        if (frames == 0) return 0;
        return (newest->counters[counter] - oldest->counters[counter] + frames / 2) / frames;
    }
    case 1:
        return s_counters[counter] - newest->counters[counter];
    case 2: {
        const GrPerfSnapshot* previous = h.snapshots.Prev(newest);
        return previous ? newest->counters[counter] - previous->counters[counter] : 0;
    }
    case 3:
        return newest->counters[counter] - oldest->counters[counter];
    default:
        return newest->counters[counter];
    }
}

void GrPerfEndFrame() {
    // The device's tests follow its frame upkeep through the tracer.
    GrLeastTrace("GrPerfEndFrame", 0);
    History& h = Hist();
    ++s_counters[FRAME_COUNTER];
    ASSERT(s_counters[FRAME_COUNTER] == h.snapshots.Last()->counters[FRAME_COUNTER] + 1);
    const u32 now = Now();
    h.Append(h.Take(), s_counters, now);
    // Keep the newest snapshot that is at least a second old as the oldest.
    for (;;) {
        GrPerfSnapshot* oldest = h.snapshots.First();
        const GrPerfSnapshot* second = h.snapshots.Next(oldest);
        if (!second || i32(now - second->time) < i32(HISTORY_MS)) break;
        h.snapshots.Unlink(oldest);
        h.spare.LinkBack(oldest);
    }
}

// ---- Frame-time smoothing --------------------------------------------------------------------------

float GrPerfSmoothFrameTime(float seconds) {
    // A long frame is shown as it was, with whatever the short ones still owed.
    if (seconds >= 0.25f) {
        const float result = seconds + s_carry;
        s_carry = 0.0f;
        return result;
    }
    s_average = s_average + (seconds - s_average) * 0.125f;
    const float result = s_carry * 0.125f + s_average;
    s_carry = s_carry + (seconds - result);
    return result;
}

// ---- Blits without a direct blitter ----------------------------------------------------------------

int GrPerfFormatNoDirectBlitter(char16_t* out, u32 size, const char16_t* name, u32 destFormat, u32 srcFormat,
                                u32 flags) {
    return StrPrintf(out, size, u"%s: No direct blitter for conversion from %s to %s%s%s%s", name,
                     ImgFmtGetName(srcFormat), ImgFmtGetName(destFormat), (flags & 1) ? u" (blending)" : u"",
                     (flags & 4) ? u" (preserve rgb)" : u"", (flags & 2) ? u" (preserve alpha)" : u"");
}

void GrPerfWarnNoDirectBlitter(const char16_t* name, u32 destFormat, u32 srcFormat, u32 flags) {
    char16_t text[256];
    GrPerfFormatNoDirectBlitter(text, 256, name, destFormat, srcFormat, flags);
    DebugTrace(__FILE_NAME__, __LINE__, "%S", text);
}

void GrPerfRegister() {
    ImgSetNoDirectBlitterHook(GrPerfWarnNoDirectBlitter);
}

// ---- Tests -----------------------------------------------------------------------------------------

void GrPerfSetClockForTest(u32 (*clock)()) {
    s_clock = clock;
}

void GrPerfResetForTest() {
    std::memset(s_counters, 0, sizeof s_counters);
    s_average = SMOOTH_START;
    s_carry = 0.0f;
    History& h = Hist();
    h.FreeAll();
    h.Append(h.Take(), nullptr, Now());
}

GrPerfHistoryView GrPerfGetHistoryForTest() {
    History& h = Hist();
    return {h.snapshots.Count(), h.spare.Count(), h.allocated, h.snapshots.First()->time,
            h.snapshots.Last()->time};
}
