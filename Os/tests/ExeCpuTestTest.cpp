// The processor self-test: first-call filling, the stored words over a whole cycle, sticky
// mismatches, the calibration rule and the failure report.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>
#include "Os/AppIdentity.h"
#include "Os/ExeCpuTest.h"

namespace {

constexpr u32 FILL_STEPS = EXE_CPU_TEST_TABLES;
constexpr u32 CYCLE_STEPS = FILL_STEPS + EXE_CPU_TEST_BLOCKS * EXE_CPU_TEST_TABLES;

ExeCpuTestState State() {
    ExeCpuTestState s;
    ExeCpuTestGetState(&s);
    return s;
}

TEST(ExeCpuTest, FirstCallFillsTableZeroOnly) {
    ExeCpuTestResetForTest();
    double* t1 = ExeCpuTestTableForTest(1);
    ASSERT_NE(t1, nullptr);
    t1[0] = -5.0;  // must stay as it is
    EXPECT_TRUE(ExeCpuTest(5));
    ExeCpuTestState s = State();
    EXPECT_EQ(s.stepsRun, 1u);
    EXPECT_EQ(s.table, 1u);
    EXPECT_EQ(s.block, 0xFFFFFFFFu);
    const double* t0 = ExeCpuTestTableForTest(0);
    EXPECT_EQ(t0[0], 1.0);
    EXPECT_EQ(t0[65535], 65536.0);
    EXPECT_EQ(t1[0], -5.0);
}

// The words stored in the source are what this build computes: CI builds Debug and RelWithDebInfo,
// so both reproduce them.
TEST(ExeCpuTest, StoredWordsReproduceOverAWholeCycle) {
    std::vector<u32> words(EXE_CPU_TEST_BLOCKS);
    ExeCpuTestComputeWords(words.data());
    EXPECT_EQ(std::memcmp(words.data(), ExeCpuTestExpectedWords(), words.size() * sizeof(u32)), 0);
    // Not all alike: a broken generator that stored a constant would pass the comparison above.
    EXPECT_NE(words[0], words[1]);

    ExeCpuTestResetForTest();
    EXPECT_TRUE(ExeCpuTestRunStepsForTest(CYCLE_STEPS));
    ExeCpuTestState s = State();
    EXPECT_EQ(s.block, EXE_CPU_TEST_BLOCKS);
    EXPECT_EQ(s.table, 0u);
    for (u32 w : s.words) EXPECT_EQ(w, ExeCpuTestExpectedWords()[EXE_CPU_TEST_BLOCKS - 1]);
    // The next step starts the next cycle by filling table 0 again.
    EXPECT_TRUE(ExeCpuTestRunStepsForTest(1));
    s = State();
    EXPECT_EQ(s.block, EXE_CPU_TEST_BLOCKS);
    EXPECT_EQ(s.table, 1u);
}

struct FaultCase {
    const char* name;
    bool flipTableWord;  // else a wrong expected word
    u32 table;           // table where the mismatch shows
    u32 block;
};

class ExeCpuTestFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ExeCpuTestFault, MismatchIsStickyAndRunsNothingMore) {
    const FaultCase& c = GetParam();
    ExeCpuTestResetForTest();
    ASSERT_TRUE(ExeCpuTestRunStepsForTest(FILL_STEPS));
    if (c.flipTableWord) {
        u64 bits;
        double* t = ExeCpuTestTableForTest(c.table);
        std::memcpy(&bits, &t[0x1234], sizeof bits);
        bits ^= u64(1) << 52;  // the lowest exponent bit: a high word that differs
        std::memcpy(&t[0x1234], &bits, sizeof bits);
    } else {
        ExeCpuTestSetExpectedForTest(c.block, ExeCpuTestExpectedWords()[c.block] ^ 1);
    }
    EXPECT_FALSE(ExeCpuTestRunStepsForTest(CYCLE_STEPS));
    ExeCpuTestState s = State();
    EXPECT_TRUE(s.failed);
    EXPECT_EQ(s.table, c.table);
    if (!c.flipTableWord) {
        EXPECT_EQ(s.block, c.block);
    }
    u64 steps = s.stepsRun;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(ExeCpuTest(5));
    EXPECT_EQ(State().stepsRun, steps);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExeCpuTestFault,
                         ::testing::Values(FaultCase{"FlippedWordInTable3", true, 3, 0},
                                           FaultCase{"WrongExpectedWordOfBlock5", false, 0, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

// Holds the thread for 2 ms whenever the timer rings, so that a call it lands in measures time
// however fast a step is.
void HoldTwoMs(int) {
    const timespec two{0, 2000000};
    nanosleep(&two, nullptr);
}

// Once time was measured, a call runs (total steps x budget) / total ms steps. Calls are made until
// time was measured (a step may take far less than the clock's millisecond), for at most 10 s.
TEST(ExeCpuTest, CallsRunTheCalibratedStepCount) {
    ExeCpuTestResetForTest();
    struct sigaction hold {}, before {};
    hold.sa_handler = HoldTwoMs;
    ASSERT_EQ(sigaction(SIGALRM, &hold, &before), 0);
    const itimerval every5ms{{0, 5000}, {0, 5000}}, off{};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every5ms, nullptr), 0);
    ExeCpuTestState s = State();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (s.totalMs == 0 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(ExeCpuTest(5));
        s = State();
    }
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &before, nullptr);
    ASSERT_GT(s.totalMs, 0u);
    for (u32 budget : {1u, 5u}) {
        s = State();
        u64 want = u64(s.totalSteps) * budget / s.totalMs;
        if (!want) want = 1;
        ASSERT_TRUE(ExeCpuTest(budget));
        EXPECT_EQ(State().stepsRun - s.stepsRun, want) << "budget " << budget;
    }
}

struct FailCase {
    const char* name;
    const char* app;
    const char* expect;
};

class ExeCpuTestFailReport : public ::testing::TestWithParam<FailCase> {};

TEST_P(ExeCpuTestFailReport, TellsTheUserAndExitsOne) {
    const FailCase& c = GetParam();
    EXPECT_EXIT(
        {
            ExeSetAppInfo(c.app, 1);
            ExeCpuTestFail();
        },
        ::testing::ExitedWithCode(1), c.expect);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExeCpuTestFailReport,
    ::testing::Values(FailCase{"Named", "Vantreth",
                               "Vantreth: Vantreth detected a possible hardware malfunction\\. This may be due to a "
                               "faulty or overheating processor or memory chip\\. The application will now "
                               "terminate\\."},
                      FailCase{"Unnamed", "", "^:  detected a possible hardware malfunction"}),
    [](const auto& info) { return std::string(info.param.name); });

// The generator of the stored words: prints the table for ExeCpuTestWords.cpp.
TEST(ExeCpuTest, DISABLED_PrintExpectedWords) {
    std::vector<u32> words(EXE_CPU_TEST_BLOCKS);
    ExeCpuTestComputeWords(words.data());
    for (u32 i = 0; i < words.size(); ++i)
        std::printf("0x%08x,%s", words[i], i % 8 == 7 ? "\n" : " ");
}

}  // namespace
