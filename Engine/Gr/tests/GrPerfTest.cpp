// Performance counters: the modes over the per-frame history under an injected clock, the one-frame
// check, recycled snapshot records, frame-time smoothing and the blit report.
#include <gtest/gtest.h>

#include <string>

#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/tests/GrTestDevice.h"
#include "Engine/Img/ImgBlt.h"

namespace {

GR_TEST_ENVIRONMENT();

u32 g_now;
u32 g_step;
// Each read of the clock is one frame later.
u32 SteppingClock() {
    return g_now += g_step;
}

class GrPerfFixture : public testing::Test {
protected:
    void SetUp() override { Start(0, 0); }
    void TearDown() override {
        GrPerfSetClockForTest(nullptr);
        GrPerfResetForTest();
    }
    // A fresh history whose first snapshot is stamped `start`; every frame end `step` ms later.
    static void Start(u32 start, u32 step) {
        g_now = start;
        g_step = 0;
        GrPerfSetClockForTest(SteppingClock);
        GrPerfResetForTest();
        g_step = step;
    }
    static void Frames(u32 n) {
        for (u32 i = 0; i < n; ++i) GrPerfEndFrame();
    }
};

using GrPerfTest = GrPerfFixture;
using GrPerfDeathTest = GrPerfFixture;

TEST_F(GrPerfTest, EachModeReadsTheHistory) {
    // Before any frame: no last frame and nothing to average.
    for (u32 mode = 0; mode < GR_PERF_MODE_COUNT; ++mode) EXPECT_EQ(GrPerfGetCounter(0, mode), 0u) << mode;
    GrPerfAdd(0, 4);
    GrPerfEndFrame();
    GrPerfAdd(0, 3);
    GrPerfEndFrame();
    GrPerfAdd(0, 10);  // the frame under way
    struct Case {
        u32 counter, mode, value;
    };
    for (const Case& c : {
             Case{0, 0, 4},   // (7 + 1) / 2: the average rounds halves up
             Case{0, 1, 10},  // so far in the current frame
             Case{0, 2, 3},   // the last complete frame
             Case{0, 3, 7},   // over the history
             Case{0, 4, 7},   // at the newest snapshot
             Case{4, 3, 2},   // frames in the history
             Case{4, 0, 1},
             Case{9, 3, 0},
         }) {
        EXPECT_EQ(GrPerfGetCounter(c.counter, c.mode), c.value) << c.counter << ", " << c.mode;
    }
    EXPECT_EQ(GrPerfGetTotal(0), 17u);
}

TEST_F(GrPerfTest, CountersWrap) {
    GrPerfAdd(11, 0xFFFFFFF0);
    GrPerfEndFrame();
    GrPerfAdd(11, 0x20);
    GrPerfEndFrame();
    EXPECT_EQ(GrPerfGetCounter(11, 4), 0x10u);
    EXPECT_EQ(GrPerfGetCounter(11, 2), 0x20u);
    EXPECT_EQ(GrPerfGetCounter(11, 3), 0x10u);
}

TEST_F(GrPerfTest, SteadyRatesFillAboutOneSecond) {
    struct Case {
        u32 start, step, low, high;
    };
    // 50 and 1000 frames a second, and a clock that wraps while the frames run.
    for (const Case& c : {Case{0, 20, 50, 51}, Case{0xFFFFFE00, 20, 50, 51}, Case{123, 1, 1000, 1001},
                          Case{0xFFFFFF00, 1, 1000, 1001}, Case{7, 300, 4, 5}}) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.step);
        Start(c.start, c.step);
        Frames(3000 / c.step + 2000);
        const u32 frames = GrPerfGetCounter(4, 3);
        EXPECT_GE(frames, c.low);
        EXPECT_LE(frames, c.high);
        const GrPerfHistoryView h = GrPerfGetHistoryForTest();
        EXPECT_EQ(h.snapshots, frames + 1);
        EXPECT_GE(h.newestTime - h.oldestTime, 1000u);
        EXPECT_LT(h.newestTime - h.oldestTime, 1000u + c.step);
    }
}

TEST_F(GrPerfTest, SteadyFramesAllocateNoSnapshotRecords) {
    Start(0, 1);
    Frames(1500);
    const GrPerfHistoryView before = GrPerfGetHistoryForTest();
    EXPECT_EQ(before.snapshots, 1001u);
    static u32 s_allocations;
    s_allocations = 0;
    const MemTestHooks hooks{[](u32) {
                                 ++s_allocations;
                                 return false;
                             },
                             nullptr, nullptr};
    MemTestSetHooks(&hooks);
    Frames(1000);
    MemTestSetHooks(nullptr);
    EXPECT_EQ(s_allocations, 0u);
    const GrPerfHistoryView after = GrPerfGetHistoryForTest();
    EXPECT_EQ(after.allocated, before.allocated);
    EXPECT_EQ(after.snapshots, 1001u);
    EXPECT_EQ(after.snapshots + after.spare, after.allocated);
}

TEST_F(GrPerfTest, BackEndsAddOnlyTheirOwnCounters) {
    for (u32 counter : {2u, 6u, 7u, 14u, 15u, 16u, 17u}) {
        EXPECT_EQ(GrPerfAddCounter(counter, 5), 5u) << counter;
        EXPECT_EQ(GrPerfAddCounter(counter, 7), 12u) << counter;
        EXPECT_EQ(GrPerfGetCounter(counter, 1), 12u) << counter;
    }
    // The back-end reaches the same entry through its table.
    EXPECT_EQ(GR_DDI_CALLBACKS.perfAddCounter(2, 1), 13u);
}

TEST_F(GrPerfDeathTest, MisuseIsAFailedCheck) {
    EXPECT_EXIT(GrPerfAddCounter(3, 5), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrPerfAddCounter(18, 5), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrPerfGetCounter(18, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrPerfGetCounter(0, 5), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrPerfAdd(18, 1), testing::ExitedWithCode(1), "");
}

TEST_F(GrPerfDeathTest, AnExtraFrameCountBetweenFrameEndsFailsTheNextOne) {
    GrPerfEndFrame();
    GrPerfAdd(4, 1);
    EXPECT_EXIT(GrPerfEndFrame(), testing::ExitedWithCode(1), "");
}

TEST_F(GrPerfTest, FirstShortFrameMovesAnEighthTowardsIt) {
    const float first = GrPerfSmoothFrameTime(0.016f);
    EXPECT_FLOAT_EQ(first, 0.02825f);
    // What the first frame was shown too long comes off the next long frame, then nothing is owed.
    EXPECT_FLOAT_EQ(GrPerfSmoothFrameTime(0.3f), 0.3f - 0.01225f);
    EXPECT_EQ(GrPerfSmoothFrameTime(0.3f), 0.3f);
    EXPECT_EQ(GrPerfSmoothFrameTime(0.25f), 0.25f);  // already long
    // Long frames left the average alone.
    EXPECT_FLOAT_EQ(GrPerfSmoothFrameTime(0.016f), 0.02825f + (0.016f - 0.02825f) * 0.125f);
}

TEST_F(GrPerfTest, ALongFrameReturnsItselfPlusWhatTheShortOnesOwe) {
    // The carry is the real time minus the time shown so far.
    double real = 0, shown = 0;
    for (u32 i = 0; i < 40; ++i) {
        const float x = i % 3 ? 0.016f : 0.05f;
        real += x;
        shown += GrPerfSmoothFrameTime(x);
    }
    EXPECT_NEAR(GrPerfSmoothFrameTime(0.3f), 0.3 + (real - shown), 1e-5);
    EXPECT_EQ(GrPerfSmoothFrameTime(0.4f), 0.4f);
}

TEST(GrPerfBlitterReport, TextNamesTheBlitBothFormatsAndTheFlagsInOrder) {
    struct Case {
        u32 flags;
        std::u16string suffix;
    };
    const std::u16string from = ImgFmtGetName(IMG_FMT_RGB_565);
    const std::u16string to = ImgFmtGetName(IMG_FMT_DXT5);
    for (const Case& c : {Case{0, u""}, Case{1, u" (blending)"}, Case{2, u" (preserve alpha)"},
                          Case{4, u" (preserve rgb)"}, Case{0xF, u" (blending) (preserve rgb) (preserve alpha)"}}) {
        char16_t text[256];
        const int n = GrPerfFormatNoDirectBlitter(text, 256, u"GrImageBlt()", IMG_FMT_DXT5, IMG_FMT_RGB_565, c.flags);
        const std::u16string want = u"GrImageBlt(): No direct blitter for conversion from " + from + u" to " + to + c.suffix;
        EXPECT_EQ(std::u16string(text), want) << c.flags;
        EXPECT_EQ(n, int(want.size()));
    }
}

TEST(GrPerfBlitterReport, TheImageLibraryReachesItThroughItsHook) {
    ImgSetNoDirectBlitterHook(nullptr);
    ImgWarnNoDirectBlitter(u"Depalettize()", IMG_FMT_ARGB_8888, IMG_FMT_P_8, 0);  // nowhere to go
    GrPerfRegister();
    EXPECT_EQ(ImgGetNoDirectBlitterHook(), &GrPerfWarnNoDirectBlitter);
    ImgWarnNoDirectBlitter(u"Depalettize()", IMG_FMT_ARGB_8888, IMG_FMT_P_8, 7);  // traced and discarded
    ImgSetNoDirectBlitterHook(nullptr);
}

}  // namespace
