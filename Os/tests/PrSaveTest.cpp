// Delayed saves on the event system's task timers, with the task clock driven by the test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Os/Evt.h"
#include "Os/ExeIo.h"
#include "Os/PrApi.h"
#include "Os/PrInternal.h"
#include "Os/tests/ExeTestReport.h"
#include "Os/tests/PrTestServices.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 CLOCK_START = 0xFFFFF000u;  // the saves fall after the millisecond clock wraps
u32 g_now = CLOCK_START;
u32 FakeNow() {
    return g_now;
}

void (*g_action)();  // run once by the task's next frame
u32 g_taskNow;       // the task clock when the last action ran

void OnFrame(EvtDispatchState*, const void*) {
    if (!g_action) return;
    void (*action)() = g_action;
    g_action = nullptr;
    g_taskNow = TimeGetMs();
    action();
}

void StartProc(EvtDispatchState*, const void*) {
    EvtRegisterHandler(EVT_GROUP_FRAME, OnFrame, 0);
}

std::vector<std::string> g_log;
void KeepLog(int level, const char16_t* text) {
    std::string s;
    for (const char16_t* p = text; *p; ++p) s.push_back(static_cast<char>(*p));
    g_log.push_back(std::to_string(level) + " " + s);
}

class PrSaveTest : public testing::Test {
protected:
    void SetUp() override {
        EvtSetPollRegistrationForTest(false);
        EvtSetClockForTest(FakeNow);
        EvtSetFrameRate(0);
        EvtSetDefaultFramePeriod(1);  // the task runs every millisecond
        g_now = CLOCK_START;
        g_action = nullptr;
        g_log.clear();
        PrTestInstall(true);
        PrStartup();  // on the main thread, as start-up does
        EvtStartTask(StartProc, 0, nullptr);
        Step(1);
    }
    void TearDown() override {
        EvtQuit();
        for (int i = 0; i < 4 && EvtGetLiveTaskCountForTest(); ++i) Step(1000);
        EXPECT_EQ(EvtGetLiveTaskCountForTest(), 0u);
        EvtResetForTest();
        ExeIoResetQuitForTest();
        EvtSetClockForTest(nullptr);
        EvtSetDefaultFramePeriod(17);
        LogRemoveListener(KeepLog);
        PrSetServices(nullptr);
    }

    static void Step(u32 ms) {
        g_now += ms;
        EvtWorkerRun(g_now, 1);
    }
    // Runs the action in the task; returns the task clock it ran at.
    static u32 InTask(void (*action)()) {
        g_action = action;
        while (g_action) Step(1);
        return g_taskNow;
    }
    static void Advance(u32 ms) {
        for (u32 i = 0; i < ms; ++i) Step(1);
    }
    PrTestWorld& W() { return PrTestGetWorld(); }
};

void ChangeFlag() {
    PrSetFlag(0, !PrGetFlag(0));
}
void ChangeOtherFlag() {
    PrSetFlag(1, !PrGetFlag(1));
}
void ChangePlacement() {
    PrWindow w;
    PrGetWindow(0, &w);
    w.left += 10.0f;
    PrSetWindow(0, &w);
}

TEST_F(PrSaveTest, SaveComesAtTheDelayOfTheFirstChangeNeverReducedByTimePassed) {
    const struct {
        const char* name;
        void (*first)();
        void (*second)();
        u32 saveAfter;  // ms after the first change
    } table[] = {
        {"two flags", ChangeFlag, ChangeOtherFlag, 3000},
        {"flag then placement", ChangeFlag, ChangePlacement, 4000},
        {"placement then flag", ChangePlacement, ChangeFlag, 3000},
    };
    for (const auto& row : table) {
        W().accountRecords.clear();
        W().accountRecordTimes.clear();
        const u32 t0 = InTask(row.first);
        Advance(1000 - (g_taskNow - t0) - 1);
        const u32 t1 = InTask(row.second);
        EXPECT_EQ(t1 - t0, 1000u) << row.name;
        Advance(row.saveAfter - 1000 - 2);
        EXPECT_TRUE(W().accountRecords.empty()) << row.name;
        Advance(2 + 1);
        ASSERT_EQ(W().accountRecords.size(), 1u) << row.name;
        EXPECT_EQ(W().accountRecordTimes[0] - t0, row.saveAfter) << row.name;
        EXPECT_FALSE(g_pr.save[0].saveScheduled) << row.name;
        EXPECT_EQ(g_pr.save[0].delayMs, PR_DELAY_NONE) << row.name;
        for (int i = 0; i < 130; ++i) Step(1000);  // nothing else is pending
        EXPECT_EQ(W().accountRecords.size(), 1u) << row.name;
    }
}

TEST_F(PrSaveTest, CharacterChangesSaveTheCharacterStoreOnly) {
    const u32 t0 = InTask([] { PrSetFlag(11, 0); });
    Advance(3000 - (g_taskNow - t0));
    EXPECT_EQ(W().characterRecords.size(), 1u);
    EXPECT_TRUE(W().accountRecords.empty());
}

TEST_F(PrSaveTest, ResetAccountDropsPendingSaves) {
    InTask(ChangeFlag);
    InTask([] { PrSetFlag(11, 0); });
    InTask([] { PrResetAccount(); });
    Advance(5000);
    EXPECT_TRUE(W().accountRecords.empty());
    EXPECT_TRUE(W().characterRecords.empty());
    InTask(ChangeFlag);  // a later change schedules afresh
    Advance(3000);
    EXPECT_EQ(W().accountRecords.size(), 1u);
}

TEST_F(PrSaveTest, LocalStoreWritesItsFileOnceAfterTheDelay) {
    // No archive is open here, so the write fails: logged, and the store goes back to idle.
    LogAddListener(KeepLog);
    const u32 t0 = InTask([] { PrSetNumber(24, 10); });
    InTask([] { PrSetFlag(20, 1); });
    const auto failures = [] {
        u32 n = 0;
        for (const std::string& line : g_log) n += line == "2 Failed to write preferences file to archive.";
        return n;
    };
    Advance(3000 - (g_taskNow - t0) - 1);
    EXPECT_EQ(failures(), 0u);
    Advance(1);
    EXPECT_EQ(failures(), 1u);
    EXPECT_FALSE(g_pr.save[2].saveScheduled);
    Advance(5000);
    EXPECT_EQ(failures(), 1u);
}

TEST_F(PrSaveTest, SaveAllSavesEveryPendingStoreAtOnceAndStopsItsTimer) {
    LogAddListener(KeepLog);
    InTask(ChangeFlag);
    InTask([] { PrSetFlag(11, 0); });
    InTask([] { PrSetNumber(24, 10); });
    InTask([] { PrSaveAll(); });
    EXPECT_EQ(W().accountRecords.size(), 1u);
    EXPECT_EQ(W().characterRecords.size(), 1u);
    u32 writes = 0;  // no archive is open: the local file's write is tried and logged
    for (const std::string& line : g_log) writes += line == "2 Failed to write preferences file to archive.";
    EXPECT_EQ(writes, 1u);
    for (u32 store = 0; store < PR_STORE_COUNT; ++store) {
        EXPECT_FALSE(g_pr.save[store].saveScheduled) << store;
        EXPECT_EQ(g_pr.save[store].delayMs, PR_DELAY_NONE) << store;
    }
    g_log.clear();
    Advance(5000);  // the stopped timers never fire (a firing timer with nothing pending fails its check)
    InTask([] { PrSaveAll(); });  // nothing pending: nothing saved
    EXPECT_EQ(W().accountRecords.size(), 1u);
    EXPECT_EQ(W().characterRecords.size(), 1u);
    EXPECT_TRUE(g_log.empty());
}

}  // namespace
