// Frame timers: one-shot delivery of code 49, order within a step, changes made by the handler.
#include <cmath>
#include <functional>

#include "Engine/Frame/tests/FrTestSupport.h"

namespace {

// Sets frame timers, moves time on by hand and checks which of them fire, when and in what order.
// TimerProc appends each timer message to g_fired and then calls g_onTimer, through which a test
// changes timers or destroys frames while the step is still being delivered. Most tests step with
// FrTimersAdvance, in seconds; one goes through Run, in milliseconds, to cover the path from the
// task's clock. Ids hands over the fired ids and empties the list, so each check sees only what
// fired since the last one.
struct Fired {
    u32 frame;
    i32 id;
    float elapsed;
};
std::vector<Fired> g_fired;
std::function<void(u32 frame, i32 id)> g_onTimer;

u32 TimerProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_TIMER) {
        const auto* t = reinterpret_cast<const FrameTimerMsg*>(value);
        // Recorded before the hook runs, so the firing is kept even if the hook destroys the
        // frame. Nothing reads msg after the hook.
        g_fired.push_back({msg->frameId, t->id, t->elapsed});
        if (g_onTimer) g_onTimer(msg->frameId, t->id);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

class FrTimerTest : public FrSystemTest {
protected:
    void SetUp() override {
        // Reset before the base SetUp, which already runs the task once.
        g_fired.clear();
        g_onTimer = nullptr;
        FrSystemTest::SetUp();
    }
    void TearDown() override {
        // Dropped first, because the base TearDown can run the task again and must not reach a
        // finished test's lambda.
        g_onTimer = nullptr;
        FrSystemTest::TearDown();
    }
    u32 Timed() { return FrameCreate(0, 0, 0, TimerProc, 0, nullptr); }
    std::vector<i32> Ids() {
        std::vector<i32> ids;
        for (const Fired& f : g_fired) ids.push_back(f.id);
        g_fired.clear();
        return ids;
    }
};
using FrTimerDeathTest = FrTimerTest;

TEST_F(FrTimerTest, ATimerFiresOnceAtTheFirstStepThatReachesItsDelay) {
    const u32 f = Timed();
    FrameSetTimer(f, 7, 0.5f);
    FrameSetTimer(f, 8, 0);
    FrTimersAdvance(0.2f);
    EXPECT_EQ(Ids(), std::vector<i32>{8});  // a delay of 0 fires at the next step
    FrTimersAdvance(0.2f);
    EXPECT_TRUE(g_fired.empty());
    FrTimersAdvance(0.2f);
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].frame, f);
    EXPECT_EQ(g_fired[0].id, 7);
    // The elapsed time is the sum of the steps since the timer was set, 3 x 0.2, and not the delay
    // of 0.5.
    EXPECT_NEAR(g_fired[0].elapsed, 0.6f, 1e-6f);
    g_fired.clear();
    for (int i = 0; i < 5; ++i) FrTimersAdvance(0.2f);
    EXPECT_TRUE(g_fired.empty());
}

TEST_F(FrTimerTest, TimersOfOneStepAreDeliveredNewestFirstAndFramesLatestFirst) {
    const u32 a = Timed(), b = Timed();
    FrameSetTimer(a, 1, 0.1f);
    FrameSetTimer(b, 2, 0.1f);
    FrameSetTimer(a, 3, 0.1f);
    FrameSetTimer(b, 4, 5.0f);
    FrameSetTimer(a, 5, 0.1f);  // a is again the frame with the latest timer
    FrTimersAdvance(0.2f);
    // Frame a has the latest timer, so all of its timers come first, newest to oldest. Then b is
    // walked: 4 is not due at 0.2 and only 2 fires.
    EXPECT_EQ(Ids(), (std::vector<i32>{5, 3, 1, 2}));
    FrameSetTimer(b, 6, 0.1f);  // now b
    FrameSetTimer(a, 7, 0.1f);
    FrameSetTimer(b, 8, 0.1f);
    FrTimersAdvance(0.2f);
    EXPECT_EQ(Ids(), (std::vector<i32>{8, 6, 7}));
    // Timer 4 has already gathered 0.2 + 0.2, so this step brings it to 5.4, past its delay of 5.
    FrTimersAdvance(5);
    EXPECT_EQ(Ids(), std::vector<i32>{4});
}

TEST_F(FrTimerTest, ATimerSetByTheHandlerWaitsForItsOwnDelay) {
    const u32 f = Timed();
    const u32 other = Timed();
    g_onTimer = [other](u32 frame, i32 id) {
        if (id == 1) {
            FrameSetTimer(frame, 1, 0.25f);  // same id again
            FrameSetTimer(other, 9, 0);      // another frame: waits for the next step too
        }
    };
    FrameSetTimer(f, 1, 0.1f);
    FrTimersAdvance(0.2f);
    EXPECT_EQ(Ids(), std::vector<i32>{1});
    g_onTimer = nullptr;
    // Timer 1 now stands at 0.2 of 0.25 and waits. Had the step that set it counted as well, it
    // would be at 0.4 and fire here.
    FrTimersAdvance(0.2f);
    EXPECT_EQ(Ids(), std::vector<i32>{9});
    FrTimersAdvance(0.2f);
    EXPECT_EQ(Ids(), std::vector<i32>{1});
}

TEST_F(FrTimerTest, KillingRemovesEveryTimerOfTheIdAndNothingElse) {
    const u32 f = Timed();
    FrameKillTimer(f, 3);  // none: nothing
    FrameSetTimer(f, 3, 0.1f);
    FrameSetTimer(f, 4, 0.1f);
    FrameSetTimer(f, 3, 0.1f);
    FrameKillTimer(f, 3);
    FrameKillTimer(f, 99);
    FrTimersAdvance(1);
    EXPECT_EQ(Ids(), std::vector<i32>{4});
    // A handler that kills the frame's other timers: the walk goes on without them.
    g_onTimer = [](u32 frame, i32 id) {
        if (id == 2) FrameKillTimer(frame, 1);
    };
    FrameSetTimer(f, 1, 0.1f);
    FrameSetTimer(f, 2, 0.1f);
    FrameSetTimer(f, 3, 0.1f);
    FrTimersAdvance(1);
    // The walk goes 3, 2, 1, so the handler of 2 kills the very timer that would be visited next.
    EXPECT_EQ(Ids(), (std::vector<i32>{3, 2}));
}

TEST_F(FrTimerTest, DestroyingTheFrameInItsHandlerStopsItsWalk) {
    const u32 first = Timed(), doomed = Timed();
    // Gives the destruction a child frame to take down in the middle of the walk.
    FrameCreate(doomed, 0, 0, TimerProc, 0, nullptr);
    g_onTimer = [](u32 frame, i32 id) {
        if (id == 2) FrameDestroy(frame);
    };
    FrameSetTimer(first, 10, 0.1f);
    FrameSetTimer(doomed, 1, 0.1f);
    FrameSetTimer(doomed, 2, 0.1f);
    FrTimersAdvance(0.2f);
    // Timer 1 of the destroyed frame is gone with it; the earlier frame is still advanced.
    EXPECT_EQ(Ids(), (std::vector<i32>{2, 10}));
    FrTimersAdvance(0.2f);
    EXPECT_TRUE(g_fired.empty());
}

TEST_F(FrTimerTest, TimersAdvanceByRawStepsEvenWhileNothingIsDrawn) {
    const u32 f = Timed();
    Resize(0, 0);
    // Lets the size message take effect before the timer is set; this millisecond would otherwise
    // count towards the elapsed time checked below.
    Run(1);
    FrameSetTimer(f, 5, 0.5f);
    Run(300);
    EXPECT_TRUE(g_fired.empty());
    Run(300);
    ASSERT_EQ(g_fired.size(), 1u);
    // Two steps of 0.3 s count in full; a cap on long steps would give less.
    EXPECT_NEAR(g_fired[0].elapsed, 0.6f, 1e-5f);
}

TEST_F(FrTimerDeathTest, DelaysThatAreNotFiniteAndPositiveAreFailedChecks) {
    ExeTestDeathStyle();
    // Zero is not in the list, as it is a valid delay that fires at the next step.
    for (const float seconds : {-0.001f, INFINITY, std::nanf("")}) {
        EXPECT_EXIT(FrameSetTimer(Timed(), 1, seconds), testing::ExitedWithCode(1), "") << seconds;
        // The empty pattern above accepts any error output, so the report is what ties the exit to
        // the timer check.
        EXPECT_NE(ExeTestLastReport().find("timer time"), std::string::npos) << seconds;
    }
}

}  // namespace
