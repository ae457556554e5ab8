/*
 * Drives nested progress ranges through a recording callback: a push takes a fraction of the
 * enclosing range from the current value, and a pop moves the value to the range's end and reports
 * it.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Engine/Services/MsProgress.h"

namespace {

using Reports = std::vector<std::pair<u32, float>>;

void Record(u32 flag, void* user, float value) {
    static_cast<Reports*>(user)->emplace_back(flag, value);
}

TEST(MsProgress, NestedRangesReportTheirEndsOnPopOnly) {
    Reports reports;
    MsProgress p;
    MsProgressInit(&p, Record, &reports);
    MsProgressPush(&p, 0.5f);  // [0, 0.5]
    MsProgressPush(&p, 0.5f);  // [0, 0.25]
    EXPECT_TRUE(reports.empty());
    MsProgressPop(&p);
    // Starts at the 0.25 the last pop reached and adds half of the parent's 0.5 length.
    MsProgressPush(&p, 0.5f);  // [0.25, 0.5]
    EXPECT_EQ(MsProgressTop(&p).start, 0.25f);
    EXPECT_EQ(MsProgressTop(&p).end, 0.5f);
    MsProgressPop(&p);
    MsProgressPop(&p);
    MsProgressNotify(&p, 7);
    // The outer pop repeats 0.5 because its second child already ended there.
    EXPECT_EQ(reports, (Reports{{0, 0.25f}, {0, 0.5f}, {0, 0.5f}, {7, 0.5f}}));
    EXPECT_EQ(p.lastReported, 0.5f);
    EXPECT_EQ(p.ranges.Count(), 1u);
}

TEST(MsProgress, WithoutCallbackNothingIsReported) {
    MsProgress p;
    MsProgressInit(&p, nullptr, nullptr);
    MsProgressPush(&p, 1.0f);
    MsProgressPop(&p);
    EXPECT_EQ(p.value, 1.0f);
    EXPECT_EQ(p.lastReported, 0.0f);
}

TEST(MsProgress, MisuseIsAFailedCheck) {
    MsProgress p;
    MsProgressInit(&p, nullptr, nullptr);
    EXPECT_DEATH(MsProgressPush(&p, 1.5f), "");
    // A death statement runs in a child process, so p still has only its initial range.
    EXPECT_DEATH(MsProgressPop(&p), "");
}

}  // namespace
