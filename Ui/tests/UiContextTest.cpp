// The UI context: made once with the district counts and the in-game contexts, reset for another
// account, its clocks on an injected clock.
#include <gtest/gtest.h>

#include <vector>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Base/rtl/tests/TestFileEnv.h"
#include "Game/View/GmApi.h"
#include "Os/tests/ExeTestReport.h"
#include "Ui/UiApi.h"

namespace {

// Drives the UI context through creation, account changes and destruction on a recorded clock.
// Each step is checked from three sides: the context's key and minute stamps, the life-cycle
// counters of the district counts, and the log of in-game view calls. The counters outlive a test,
// so the fixture compares them with a snapshot taken in SetUp. Taking the call log empties it, so
// each list a test compares holds the calls since the last take.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u64 CONTEXT_TICKS_PER_MINUTE = 60 * TIME_TICKS_PER_SECOND;

std::vector<GmViewCall> ContextGameCalls() {
    GmViewCallRecord records[16];
    const u32 n = GmViewTakeCallsForTest(records, 16);
    std::vector<GmViewCall> out;
    for (u32 i = 0; i < n; ++i) out.push_back(records[i].call);
    return out;
}

class UiContextTest : public testing::Test {
protected:
    void SetUp() override {
        m_set = PropSetCreate(0);
        PropSetCurrent(m_set);
        TimeUseRecordedClock();
        // The wall clock starts 100 minutes after the 2001 epoch, which is why a new context shows
        // 100 in both minute fields.
        TimeSetRecorded(1000, TIME_FILE_TIME_2001 + 100 * CONTEXT_TICKS_PER_MINUTE);
        // Drops calls left in the log before this test, or they would appear in its first expected
        // list.
        ContextGameCalls();
        m_life = UiDistrictCountsLifeForTest();
    }
    void TearDown() override {
        // A test may already have destroyed its context; a second destroy does nothing, so this
        // call needs no check.
        UiContextDestroy();
        UiDistrictResetForTest();
        ContextGameCalls();
        TimeUseSystemClock();
        PropSetDestroy(m_set);
        PropSetCurrent(nullptr);
    }
    // The clock advances in milliseconds: 5 minutes are 300,000. The u32 product wraps above
    // 71,582 minutes.
    static void AdvanceMinutes(u32 minutes) { TimeAdvanceRecorded(minutes * 60'000); }
    // Changes of the district counts' life cycle since the fixture began.
    std::vector<u32> Life() const {
        const UiDistrictCountsLife now = UiDistrictCountsLifeForTest();
        return {now.created - m_life.created, now.cleared - m_life.cleared, now.destroyed - m_life.destroyed};
    }
    static std::vector<u32> Context() {
        const UiContext* c = UiContextGet();
        return {c->accountKey[0], c->accountKey[1], c->accountKey[2],
                c->accountKey[3], c->loginMinutes,  c->noticeMinutes};
    }

    PropSet* m_set = nullptr;
    UiDistrictCountsLife m_life = {};
};

TEST_F(UiContextTest, CreationStartsBothClocksAndWhatLivesWithTheContext) {
    UiContextCreate();
    EXPECT_EQ(Context(), (std::vector<u32>{0, 0, 0, 0, 100, 100}));
    EXPECT_EQ(Life(), (std::vector<u32>{1, 0, 0}));
    EXPECT_EQ(ContextGameCalls(), (std::vector<GmViewCall>{GM_CALL_CONTEXT_CREATE}));
    UiContextDestroy();
    EXPECT_EQ(Life(), (std::vector<u32>{1, 0, 1}));
    EXPECT_EQ(ContextGameCalls(), (std::vector<GmViewCall>{GM_CALL_CONTEXTS_DESTROY}));
    UiContextDestroy();  // none left
    EXPECT_TRUE(ContextGameCalls().empty());
    UiContextCreate();  // made again after a shut-down
    EXPECT_FALSE(ContextGameCalls().empty());
}

TEST_F(UiContextTest, AnotherAccountStartsAfreshAndTheKeptOneChangesNothing) {
    UiContextCreate();
    ContextGameCalls();
    u32 counts[UI_DISTRICT_LANGUAGES] = {4};
    UiDistrictCountsSetForTest(5, 2, counts, UI_DISTRICT_COUNTS_FRESH);
    AdvanceMinutes(5);
    // 103 differs from both the creation minute 100 and the coming login minute 105, so a kept
    // value and a restarted one can be told apart.
    UiContextGet()->noticeMinutes = 103;  // a play-time notice was shown

    const u32 none[4] = {};
    // The key equals the one set at creation, so even the login minute stays 100 although five
    // minutes have passed.
    UiContextSetAccount(none);  // the key before the first login
    EXPECT_EQ(Context(), (std::vector<u32>{0, 0, 0, 0, 100, 103}));
    EXPECT_TRUE(ContextGameCalls().empty());
    EXPECT_EQ(UiDistrictCountsState(5, 2), u32(UI_DISTRICT_COUNTS_FRESH));

    const u32 first[4] = {1, 2, 3, 4};
    UiContextSetAccount(first);
    EXPECT_EQ(Context(), (std::vector<u32>{1, 2, 3, 4, 105, 105}));
    EXPECT_EQ(Life(), (std::vector<u32>{1, 1, 0}));
    EXPECT_EQ(ContextGameCalls(), (std::vector<GmViewCall>{GM_CALL_CONTEXTS_RESET}));
    EXPECT_EQ(UiDistrictCountsState(5, 2), u32(UI_DISTRICT_COUNTS_UNKNOWN));

    AdvanceMinutes(30);
    UiContextSetAccount(first);
    EXPECT_EQ(Context(), (std::vector<u32>{1, 2, 3, 4, 105, 105}));
    EXPECT_EQ(Life(), (std::vector<u32>{1, 1, 0}));

    const u32 second[4] = {1, 2, 3, 5};  // one word differs
    UiContextSetAccount(second);
    // 105 + 30: the repeated key before this left the stamps alone, while this one restarts both
    // at the current minute.
    EXPECT_EQ(Context(), (std::vector<u32>{1, 2, 3, 5, 135, 135}));
    EXPECT_EQ(Life(), (std::vector<u32>{1, 2, 0}));
}

TEST_F(UiContextTest, OnlyOneContextExists) {
    UiContextCreate();
    // The death check runs its statement in a child process, so the context here survives and can
    // still be destroyed below.
    EXPECT_DEATH(UiContextCreate(), "");
    UiContextDestroy();
    EXPECT_DEATH(UiContextGet(), "");
    EXPECT_DEATH(GmContextsReset(), "");  // the in-game contexts went with it
}

}  // namespace
