// The download front end against a recording stand-in of the file client: batching, request flags,
// tracking, callbacks, progress figures, expansion classes and the archive open.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/tests/TestFileEnv.h"
#include "Engine/Map/MapBloat.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Tools/ContentKit/PropsTestChunk.h"
#include "Net/Download/DnDialog.h"
#include "Net/Download/DnFront.h"
#include "Net/Download/tests/support/DnTestUtil.h"
#include "Os/OsSingleInstance.h"
#include "Os/OsWindow.h"
#include "Os/Platform/Win/PlatMutex.h"
#include "Os/tests/OsTestDir.h"
#include "Text/ConstManifest.h"
#include "Text/ConstTxtEmb.h"

namespace {

// Crash reports of the death tests go to a private folder.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// One request as it reached the file client. The ids are copied out of the caller's array, so the
// record still holds when the front end reuses or clears its batch.
struct FcCall {
    std::vector<u32> ids;
    u32 flags;
};

struct FakeFc {
    std::vector<FcCall> requests;
    std::vector<u32> cancels;
    std::vector<u32> modes;
    u32 nextId = 100;
    u32 status = FC_STATUS_CONNECTED;
    // One answer for every request id: the tests cannot make one request complete and leave
    // another open at the same time.
    u32 requestStatus = FC_STATUS_CONNECTED;
    u32 starts = 0, stops = 0, startFlags = 0, pumps = 0;
    ExeArchiveFile* startArchive = nullptr;
    FcProgress progress{};
};
FakeFc g_fc;

// The entries are matched by position: start, stop, request, cancel, request status, progress,
// mode, pump. Reordering them would connect the wrong calls. They have no captures, so their state
// lives in g_fc.
const DnFileClientOps kFakeOps = {
    [](ExeArchiveFile* a, u32 flags) {
        ++g_fc.starts;
        g_fc.startArchive = a;
        g_fc.startFlags = flags;
    },
    [] { ++g_fc.stops; },
    [](const u32* ids, u32 count, u32 flags) {
        g_fc.requests.push_back(FcCall{std::vector<u32>(ids, ids + count), flags});
        return g_fc.nextId++;
    },
    [](u32 id) { g_fc.cancels.push_back(id); },
    [](u32 id) { return g_fc.requestStatus; },
    [](FcProgress* p) {
        *p = g_fc.progress;
        // The counters and the overall status are given together, in one answer. Both are taken
        // from what the test last wrote.
        return g_fc.status;
    },
    [](u32 mode) { g_fc.modes.push_back(mode); },
    [] {
        ++g_fc.pumps;
        return 0u;
    },
};

// The front end's clock; it stands still until a test moves it, which makes the estimates
// repeatable.
u32 g_nowMs = 1000;
u32 FakeNow() {
    return g_nowMs;
}

// Runs the front end without network or archive: its file client and its clock are replaced, and
// no test needs DnStart to make requests.
class DnFrontTest : public testing::Test {
protected:
    void SetUp() override {
        g_fc = FakeFc{};
        g_nowMs = 1000;
        DnResetForTest();
        DnSetFileClientForTest(&kFakeOps);
        DnSetClockForTest(FakeNow);
        DnInit(true);
    }
    void TearDown() override {
        DnResetForTest();
        DnSetFileClientForTest(nullptr);
        DnSetClockForTest(nullptr);
        DnSetExpandersForTest(nullptr);
    }
    // Takes the ids by value so that a test can write them as a braced list. It drops the returned
    // id, which the batching tests have no use for.
    static void Request(std::vector<u32> ids, u32 flags) {
        DnRequestFiles(u32(ids.size()), ids.data(), flags);
    }
};

TEST_F(DnFrontTest, StageTwoBatchesEqualFlagsAndFlushesWhenTheFlagsChange) {
    // In stage 2 requests are collected and not passed on, as long as their flags stay the same.
    DnSetStage(2);
    Request({1, 2}, 0);
    Request({3}, 0);
    Request({4, 5}, 0);
    EXPECT_TRUE(g_fc.requests.empty());
    EXPECT_EQ(DnBatchCount(), 5u);
    // Different flags cannot share one file client call, so the five waiting ids go out first and
    // id 6 opens a new batch. This also keeps the order of the requests.
    Request({6}, DN_REQ_URGENT);
    ASSERT_EQ(g_fc.requests.size(), 1u);
    EXPECT_EQ(g_fc.requests[0].ids, (std::vector<u32>{1, 2, 3, 4, 5}));
    EXPECT_EQ(g_fc.requests[0].flags, 1u);  // normal priority
    EXPECT_EQ(DnBatchCount(), 1u);
    EXPECT_EQ(DnBatchFlags(), u32(DN_REQ_URGENT));
    // The new batch goes out on the next flush (here: a progress query), urgent.
    DnGetProgress(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(g_fc.requests.size(), 2u);
    EXPECT_EQ(g_fc.requests[1].ids, (std::vector<u32>{6}));
    EXPECT_EQ(g_fc.requests[1].flags, 2u);
    EXPECT_EQ(DnBatchCount(), 0u);
}

// The file client's flags begin with a priority, 0 for background, 1 for normal and 2 for urgent,
// to which the no-dependencies and all-files bits are added. Tracking bits are not passed on; they
// choose the list the request is recorded in.
TEST_F(DnFrontTest, RequestFlagsMapToFileClientFlagsAndTrackingLists) {
    struct Case {
        u32 flags, fcFlags, listA, listB;
    } cases[] = {
        {0, 1, 0, 0},
        {DN_REQ_URGENT, 2, 0, 0},
        {DN_REQ_BACKGROUND | DN_REQ_TRACK_A, 0, 1, 0},
        {DN_REQ_BACKGROUND | DN_REQ_TRACK_B, 0, 0, 1},
        {DN_REQ_NO_DEPS, 1 | FC_REQUEST_NO_DEPS, 0, 0},
        {DN_REQ_ALL_FILES | DN_REQ_URGENT, 2 | FC_REQUEST_ALL_FILES, 0, 0},
        {DN_REQ_TRACK_A | DN_REQ_NO_DEPS | DN_REQ_ALL_FILES, 1 | FC_REQUEST_NO_DEPS | FC_REQUEST_ALL_FILES, 1,
         0},
    };
    for (const Case& c : cases) {
        // Without the reset the tracking lists would carry over, and the counts of the following
        // cases would be off.
        DnResetForTest();
        DnInit(true);
        g_fc.requests.clear();
        const u32 ids[] = {7, 8};
        const u32 expectedId = g_fc.nextId;
        EXPECT_EQ(DnRequestFiles(2, ids, c.flags), expectedId) << c.flags;
        ASSERT_EQ(g_fc.requests.size(), 1u) << c.flags;
        EXPECT_EQ(g_fc.requests[0].flags, c.fcFlags) << c.flags;
        EXPECT_EQ(DnTrackedCount(DN_LIST_A), c.listA) << c.flags;
        EXPECT_EQ(DnTrackedCount(DN_LIST_B), c.listB) << c.flags;
        EXPECT_TRUE(DnRequestsMade());
    }
}

// Both ways of asking for nothing return 0 and leave no trace: the file client is not called, and
// no request counts as made, so a later callback would not wait.
TEST_F(DnFrontTest, NothingIsRequestedForAnEmptyListOrWhenDisabled) {
    const u32 id = 5;
    EXPECT_EQ(DnRequestFiles(0, &id, 0), 0u);
    DnInit(false);
    EXPECT_EQ(DnRequestFiles(1, &id, 0), 0u);
    EXPECT_TRUE(g_fc.requests.empty());
    EXPECT_FALSE(DnRequestsMade());
}

// A hold turns down requests for either tracking list with DN_REQUEST_REFUSED before they reach
// the file client, while an untracked one goes through. Lifting the hold is enough to allow
// tracked requests again.
TEST_F(DnFrontTest, HoldRefusesTrackedRequestsOnly) {
    DnSetHold(true);
    const u32 id = 9;
    EXPECT_EQ(DnRequestFiles(1, &id, DN_REQ_TRACK_A), DN_REQUEST_REFUSED);
    EXPECT_EQ(DnRequestFiles(1, &id, DN_REQ_TRACK_B), DN_REQUEST_REFUSED);
    EXPECT_TRUE(g_fc.requests.empty());
    EXPECT_NE(DnRequestFiles(1, &id, 0), DN_REQUEST_REFUSED);
    EXPECT_EQ(g_fc.requests.size(), 1u);
    DnSetHold(false);
    EXPECT_NE(DnRequestFiles(1, &id, DN_REQ_TRACK_A), DN_REQUEST_REFUSED);
}

// With this flag the return value is not a request id: the suppress bit is taken away and the
// tracking bits that remain are returned. DnTrackEnd then clears the other bit too.
TEST_F(DnFrontTest, ClearSuppressFlagReturnsTheTrackingBits) {
    DnTrackBegin(true, true);
    EXPECT_EQ(DnGetTrackBits(), u32(DN_TRACK_SUPPRESS | DN_TRACK_BLOCK_BACKGROUND));
    const u32 id = 3;
    EXPECT_EQ(DnRequestFiles(1, &id, DN_REQ_CLEAR_SUPPRESS), u32(DN_TRACK_BLOCK_BACKGROUND));
    DnTrackEnd();
    EXPECT_EQ(DnGetTrackBits(), 0u);
}

// One counter a callback, so a test can see which of them ran and how often. They are cleared at
// the start of a test.
int g_calls[3];
void CallbackA() {
    ++g_calls[0];
}
void CallbackB() {
    ++g_calls[1];
}
void CallbackC() {
    ++g_calls[2];
}

// With nothing pending there is nothing to wait for, so both kinds of callback run inside
// DnAddCallback and neither list grows.
TEST_F(DnFrontTest, CallbackWithoutRequestRunsAtOnceAndIsNeverStored) {
    std::memset(g_calls, 0, sizeof g_calls);
    DnAddCallback(CallbackA, false);
    DnAddCallback(CallbackB, true);
    EXPECT_EQ(g_calls[0], 1);
    EXPECT_EQ(g_calls[1], 1);
    EXPECT_EQ(DnCallbackCount(false) + DnCallbackCount(true), 0u);
}

TEST_F(DnFrontTest, CallbacksAreStoredOnceAndRunAtCompletion) {
    std::memset(g_calls, 0, sizeof g_calls);
    const u32 id = 1;
    // A pending request is what makes the callbacks below be stored and not run at once.
    DnRequestFiles(1, &id, DN_REQ_TRACK_A);
    DnAddCallback(CallbackA, false);
    DnAddCallback(CallbackA, false);
    DnAddCallback(CallbackB, true);
    DnAddCallback(CallbackC, false);
    // CallbackA was added twice but is held once, so the file list has A and C. Removing C leaves
    // one.
    EXPECT_EQ(DnCallbackCount(false), 2u);
    EXPECT_EQ(DnCallbackCount(true), 1u);
    DnRemoveCallback(CallbackC);
    EXPECT_EQ(DnCallbackCount(false), 1u);

    // Files outstanding: nothing runs.
    g_fc.progress.filesRequested = 2;
    g_fc.progress.filesDone = 1;
    // The figures are optional: a query with null pointers is made for its side effects, here to
    // run callbacks that are due and free finished records.
    DnGetProgress(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(g_calls[0], 0);
    // All files done, client not idle: the file callbacks run once; tracking records stay.
    g_fc.progress.filesDone = 2;
    DnGetProgress(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(g_calls[0], 1);
    EXPECT_EQ(g_calls[1], 0);
    // Once the file callbacks have run, the request counts as finished, although its tracking
    // record waits for the client to be idle.
    EXPECT_FALSE(DnRequestsMade());
    EXPECT_EQ(DnTrackedCount(DN_LIST_A), 1u);
    // Idle, but held: the records stay, the idle callbacks run.
    g_fc.status = FC_STATUS_DONE;
    DnSetHold(true);
    DnGetProgress(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(g_calls[1], 1);
    EXPECT_EQ(DnTrackedCount(DN_LIST_A), 1u);
    DnSetHold(false);
    // With the hold lifted the next query frees the record. The counters stay at 1, as callbacks
    // leave their list when they run.
    DnGetProgress(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(DnTrackedCount(DN_LIST_A), 0u);
    EXPECT_EQ(g_calls[0], 1);
    EXPECT_EQ(g_calls[1], 1);
}

// Releasing an open request takes two rounds: the first cancels it and keeps the record, and a
// later one frees the record once the request is complete. The single entry in cancels shows that
// it is not cancelled twice.
TEST_F(DnFrontTest, CancelAndReleaseTouchOnlyIncompleteRequests) {
    const u32 id = 1;
    DnRequestFiles(1, &id, DN_REQ_TRACK_A);  // 100
    DnRequestFiles(1, &id, DN_REQ_TRACK_B);  // 101
    g_fc.requestStatus = FC_STATUS_CONNECTED;
    DnReleaseTracked(DN_LIST_A);
    EXPECT_EQ(g_fc.cancels, (std::vector<u32>{100}));
    EXPECT_EQ(DnTrackedCount(DN_LIST_A), 1u);  // cancelled, kept until complete
    g_fc.requestStatus = FC_STATUS_DONE;
    DnReleaseTracked(DN_LIST_A);
    EXPECT_EQ(DnTrackedCount(DN_LIST_A), 0u);
    EXPECT_EQ(g_fc.cancels.size(), 1u);

    DnCancelRequests();  // list B's request is complete: freed without a cancel
    EXPECT_EQ(g_fc.cancels.size(), 1u);
    EXPECT_EQ(DnTrackedCount(DN_LIST_B), 0u);
}

// The sizes are taken from the manifest lists themselves, so the test does not depend on their
// content.
TEST_F(DnFrontTest, RestartSetsRequestTheManifestLists) {
    u32 count1 = 0, count2 = 0;
    ConstManifestGetList(1, &count1);
    ConstManifestGetList(2, &count2);
    const u32 id = 1;
    DnRequestFiles(1, &id, DN_REQ_TRACK_B);  // 100, incomplete: cancelled by the restart
    DnRestartSetB();
    EXPECT_EQ(g_fc.cancels, (std::vector<u32>{100}));
    // Entry 0 is the tracked request made above; the two that follow are list 1 at normal priority
    // and list 2 in the background.
    ASSERT_EQ(g_fc.requests.size(), 3u);
    EXPECT_EQ(g_fc.requests[1].ids.size(), count1);
    EXPECT_EQ(g_fc.requests[1].flags, 1u);
    EXPECT_EQ(g_fc.requests[2].ids.size(), count2);
    EXPECT_EQ(g_fc.requests[2].flags, 0u);  // background
    EXPECT_EQ(DnTrackedCount(DN_LIST_B), 2u);

    DnRestartSetA();
    ASSERT_EQ(g_fc.requests.size(), 4u);
    EXPECT_EQ(g_fc.requests[3].ids.size(), count1);
    // Set A drops the records of list B and adds none to list A, so its one request, for manifest
    // list 1, is not tracked.
    EXPECT_EQ(DnTrackedCount(DN_LIST_B), 0u);
    EXPECT_EQ(DnTrackedCount(DN_LIST_A), 0u);
}

TEST_F(DnFrontTest, ProgressFiguresFollowTheFileClient) {
    DnTrackBegin(false, false);
    g_fc.progress.filesRequested = 5;
    g_fc.progress.filesDone = 2;
    g_fc.progress.entriesReleased = 2;
    g_fc.progress.totalBytes = 30000;
    // Moves the clock a second past the start of tracking, so that the bytes fall into a time span
    // greater than zero.
    g_nowMs += 1000;
    DnProgressFigures f;
    DnGetProgressFigures(&f);
    EXPECT_EQ(f.stage, u32(DN_STAGE_DOWNLOADING));
    // 5 requested less 2 done leaves 3. The bytes are counted from DnTrackBegin, where the total
    // was 0, so all 30,000 appear.
    EXPECT_EQ(f.filesRemaining, 3u);
    EXPECT_EQ(f.bytes, 30000u);
    EXPECT_EQ(f.percent, f.estimate * 100 / 4096);

    // The stage follows the gap between the counters: files done but not released mean
    // decompressing, and all 5 released mean loading with a full estimate.
    g_fc.progress.filesDone = 5;  // done, not yet released
    DnGetProgressFigures(&f);
    EXPECT_EQ(f.stage, u32(DN_STAGE_DECOMPRESSING));
    g_fc.progress.entriesReleased = 5;
    DnGetProgressFigures(&f);
    EXPECT_EQ(f.estimate, 4096u);
    EXPECT_EQ(f.percent, 100u);
    EXPECT_EQ(f.stage, u32(DN_STAGE_LOADING));
    EXPECT_EQ(f.filesRemaining, 0u);

    g_fc.progress.preparing = 1;
    DnGetProgressFigures(&f);
    // While the client is still preparing, the number of files is not known, which is shown as all
    // ones and not as 0.
    EXPECT_EQ(f.filesRemaining, 0xFFFFFFFFu);
    // The client's status outweighs the counters, which still say that everything was released: no
    // server and connecting each give their own stage.
    g_fc.status = FC_STATUS_NO_SERVER;
    DnGetProgressFigures(&f);
    EXPECT_EQ(f.stage, u32(DN_STAGE_NO_SERVER));
    g_fc.status = FC_STATUS_CONNECTING;
    DnGetProgressFigures(&f);
    EXPECT_EQ(f.stage, u32(DN_STAGE_IDLE));
}

// Suppressing holds the estimate at 0 and shows the count as unknown, even though the client
// reports four files.
TEST_F(DnFrontTest, SuppressedTrackingHidesTheFileCount) {
    DnTrackBegin(true, false);
    g_fc.progress.filesRequested = 4;
    DnProgressFigures f;
    DnGetProgressFigures(&f);
    EXPECT_EQ(f.filesRemaining, 0xFFFFFFFFu);
    EXPECT_EQ(f.estimate, 0u);
}

TEST_F(DnFrontTest, DisabledFrontEndReportsDone) {
    DnInit(false);
    // The values start at 1 so that a figure the call fails to write is noticed.
    u32 packed = 1, percent = 1, stage = 1;
    EXPECT_EQ(DnGetProgress(&packed, &percent, &stage, nullptr, nullptr, nullptr), 4096u);
    EXPECT_EQ(percent, 100u);
    EXPECT_EQ(stage, u32(DN_STAGE_LOADING));
    EXPECT_EQ(packed, 100u);
    // Suppression applies to the disabled front end too: it then reports nothing done where it
    // reported everything done.
    DnTrackBegin(true, false);
    EXPECT_EQ(DnGetProgress(&packed, &percent, &stage, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(percent, 0u);
    EXPECT_EQ(packed, 0u);
}

// DnTrackBegin takes the current total, 500, as the baseline, so 1,700 reads as 1,200. The return
// value is 1 while files are outstanding and 0 once all 3 are done.
TEST_F(DnFrontTest, BytesReceivedCountsFromTheBaseline) {
    g_fc.progress.totalBytes = 500;
    DnTrackBegin(false, false);
    g_fc.progress.totalBytes = 1700;
    g_fc.progress.filesRequested = 3;
    g_fc.progress.filesDone = 1;
    u32 bytes = 0;
    EXPECT_EQ(DnGetBytesReceived(&bytes), 1u);
    EXPECT_EQ(bytes, 1200u);
    g_fc.progress.filesDone = 3;
    EXPECT_EQ(DnGetBytesReceived(&bytes), 0u);
    // The counters start again below the baseline: no wrap-around.
    g_fc.progress = FcProgress{};
    // A plain unsigned 0 - 500 would give 4,294,966,796 bytes.
    EXPECT_EQ(DnGetBytesReceived(&bytes), 0u);
    EXPECT_EQ(bytes, 0u);
}

// ---- Progress arithmetic ----

TEST(DnProgressMath, BytesPerFileBlendsTowardsTheGuess) {
    struct Case {
        u32 bytes, transferred, expected;
    } cases[] = {
        {0, 0, 15360},
        {999999, 0, 15360},
        {1000, 1, 14911},
        {0, 5, 12960},
        {31 * 1000, 31, 1448},
        {64000, 32, 2000},
        {0xFFFFFFFFu, 40, 107374182},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DnBytesPerFile(c.bytes, c.transferred), c.expected) << c.bytes << " " << c.transferred;
}

TEST(DnProgressMath, WithNoFileTransferredTheEstimateAssumesTheGuessPerFile) {
    // Four files to come: 4 x 15,360 + 131,072 = 192,512 bytes expected; a step costs
    // ceil((bytes + 192,512) / 4,095), so 48 bytes buy the first step and 47 do not.
    FcProgress base{};
    FcProgress p{};
    p.filesRequested = 4;
    for (u32 bytes : {47u, 48u}) {
        // A new estimator for both values, as it remembers the steps it has taken and the second
        // round would start from the first one's result.
        DnEstimator e;
        DnEstimatorReset(&e, &base, 0);
        p.totalBytes = bytes;
        EXPECT_EQ(DnEstimatorStep(&e, &p, &base, false, 1000), bytes == 48 ? 1u : 0u) << bytes;
    }
    // The same bytes with files transferred at a known size change the step.
    p.filesDone = 2;
    p.totalBytes = 47;
    DnEstimator e;
    DnEstimatorReset(&e, &base, 0);
    EXPECT_EQ(DnEstimatorStep(&e, &p, &base, false, 1000), 1u);
}

TEST(DnProgressMath, EstimateStaysWhileSuppressedOrPreparingAndIsFullWhenAllReleased) {
    FcProgress base{};
    FcProgress p{};
    p.filesRequested = 2;
    // A gigabyte is far more than the expected size, so the bytes do not limit the estimate and
    // the rules under test show alone.
    p.totalBytes = 1u << 30;
    DnEstimator e;
    DnEstimatorReset(&e, &base, 0);
    EXPECT_EQ(DnEstimatorStep(&e, &p, &base, true, 10), 0u);
    p.preparing = 1;
    EXPECT_EQ(DnEstimatorStep(&e, &p, &base, false, 20), 0u);
    p.preparing = 0;
    // Target with nothing released: (0 + 1) x 4,096 + 1 over 2.
    EXPECT_EQ(DnEstimatorStep(&e, &p, &base, false, 30), 2048u);
    // All requested files are released, which makes the estimate full. The larger request count
    // below no longer lowers it.
    p.entriesReleased = 2;
    EXPECT_EQ(DnEstimatorStep(&e, &p, &base, false, 40), 4096u);
    p.filesRequested = 9;  // stays full
    EXPECT_EQ(DnEstimatorStep(&e, &p, &base, false, 50), 4096u);
}

TEST(DnProgressMath, NoDivisionByZero) {
    // Releases in a zero time gap earn credit until the divisor is 0: the target is full.
    FcProgress base{};
    FcProgress p{};
    p.filesRequested = 3;
    p.entriesReleased = 2;
    p.filesDone = 2;
    p.filesDoneNoTransfer = 2;
    p.totalBytes = 1u << 30;
    DnEstimator e;
    DnEstimatorReset(&e, &base, 100);
    // Target full; the last step would need every expected byte as well, so the value stops short.
    EXPECT_EQ(DnEstimatorStep(&e, &p, &base, false, 100), 4094u);
    // A baseline above the current counters (they started again).
    base.entriesReleased = 10;
    base.totalBytes = 5;
    DnEstimatorReset(&e, &base, 0);
    p.totalBytes = 0;
    EXPECT_EQ(DnEstimatorStep(&e, &p, &base, false, 0), 0u);
}

// The rate is in bytes a second over the gaps between stored samples: 1,000 bytes in 1,000 ms give
// 1,000. A call without new bytes stores nothing, but a long quiet time still lowers the result.
TEST(DnProgressMath, RateOverTheSampleRing) {
    DnRateMeter m;
    DnRateReset(&m);
    EXPECT_EQ(DnRateUpdate(&m, 100, 0), 0u);  // one sample: no pairs
    EXPECT_EQ(DnRateUpdate(&m, 1100, 1000), 1000u);
    EXPECT_EQ(DnRateUpdate(&m, 2100, 2000), 1000u);
    EXPECT_EQ(DnRateUpdate(&m, 2100, 2000), 1000u);  // no new bytes: no sample
    // 4,000 ms quiet against a mean gap of 1,000: 2,000 ms more in the time sum.
    EXPECT_EQ(DnRateUpdate(&m, 2100, 6000), 500u);
    // Eight samples at most: the oldest gaps fall out.
    for (u32 i = 1; i <= 10; ++i) DnRateUpdate(&m, 2100 + i * 50, 6000 + i * 100);
    // Eight samples span seven gaps, so the older, faster ones no longer count: 7 x 50 = 350 bytes
    // over 700 ms give 500.
    EXPECT_EQ(m.count, 8u);
    EXPECT_EQ(DnRateUpdate(&m, 2600, 7000), 500u);
    // Zero time gaps.
    DnRateReset(&m);
    DnRateUpdate(&m, 10, 50);
    // Ten bytes came in no time at all; the rate is given as 0 where a division by the time sum
    // would fail.
    EXPECT_EQ(DnRateUpdate(&m, 20, 50), 0u);
}

// The percentage sits from bit 25 up (100 << 25 is 0xC8000000), the stage from bit 22, and the
// last three arguments are added below: 100 + 50 + 3 = 153. An estimate of 1 is 0 percent. The low
// sum is not cut to 22 bits, as the last line shows.
TEST(DnProgressMath, PackedValue) {
    EXPECT_EQ(DnPackProgress(4096, 4, 0, 0, 0), 0xC8000000u + 4 * 0x400000u);
    EXPECT_EQ(DnPackProgress(1, 0, 0, 0, 0), 0u);  // below one step of the top bits
    EXPECT_EQ(DnPackProgress(0, 2, 100, 50, 3), 2 * 0x400000u + 153);
    EXPECT_EQ(DnPackProgress(0, 0, 0, 0, 0xFFFFFFFF), 0xFFFFFFFFu);
}

// ---- Expansion ----

std::vector<u8> Riff(u8 type, u32 extra = 8) {
    std::vector<u8> b = {'f', 'f', 'b', 'h', type};
    b.resize(b.size() + extra);
    return b;
}

// The class depends on the first four bytes and, for a chunk file, on the type byte after them.
// Three bytes are too few for a signature, while five are enough for a type. Of all the cases just
// type 3, the map, asks for the archive task.
TEST(DnExpand, ClassesFromTheFirstBytes) {
    struct Case {
        std::vector<u8> bytes;
        u32 kind, archiveTask;
    } cases[] = {
        {{'A', 'T', 'E', 'X', 1, 2}, 1, 0},
        {{'A', 'T', 'E', 'X'}, 1, 0},
        {{'A', 'T', 'E'}, 0, 0},
        {{'A', 'T', 'T', 'X', 0}, 6, 0},
        {Riff(1), 2, 0},
        {Riff(2), 4, 0},
        {Riff(3), 3, 3},
        {Riff(4), 0, 0},
        {Riff(5), 5, 0},
        {Riff(6), 0, 0},
        {Riff(7), 0, 0},
        {Riff(8), 7, 0},
        {Riff(9), 0, 0},
        {Riff(0), 0, 0},
        {Riff(3, 0), 3, 3},
        {{'x', 'y', 'z', 'w', 'v'}, 0, 0},
        {{}, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DnExpandClass(u32(c.bytes.size()), c.bytes.data()), c.kind) << c.bytes.size();
        EXPECT_EQ(DnNeedsArchiveTask(u32(c.bytes.size()), c.bytes.data()), c.archiveTask) << c.bytes.size();
    }
}

// Steers the recording expansions and keeps what they were called with. A fresh one has every
// expansion succeed at once without output.
struct ExpandLog {
    std::vector<std::string> calls;
    u32 result = 1;
    u32 pendingCalls = 0;       // the image or model expansion runs this many more calls
    bool modelWritten = false;  // the model expansion wrote its streams
    std::vector<u8> imageOut;
} g_expand;

// Also matched by position: image, map, texture, model, then the abandon calls for image and
// model. The names and ids they record are what the tests compare.
const DnExpanders kRecording = {
    [](u32 size, const void* bytes, Array<u8>* out, uptr* handle) {
        g_expand.calls.push_back("image");
        // A handle other than 0 means that the expansion is not finished and must be called again
        // with it; 0 ends it, and the output is delivered in that last call.
        if (g_expand.pendingCalls) {
            --g_expand.pendingCalls;
            *handle = 1;
            return 1u;
        }
        *handle = 0;
        out->Append(g_expand.imageOut.data(), u32(g_expand.imageOut.size()));
        return g_expand.result;
    },
    [](u32 dataId, u32 size, const void* bytes) {
        g_expand.calls.push_back("map " + std::to_string(dataId));
        return g_expand.result;
    },
    [](u32 size, const void* bytes, Array<u8>* out) {
        g_expand.calls.push_back("texture");
        return 1u;
    },
    [](u32 dataId, u32 size, const void* bytes, uptr* handle, bool* written) {
        g_expand.calls.push_back("model " + std::to_string(dataId));
        *handle = g_expand.pendingCalls ? (--g_expand.pendingCalls, 1) : 0;
        *written = g_expand.modelWritten;
        return g_expand.result;
    },
    [](uptr* handle) {
        // The handle is recorded before it is cleared, so a test can see that the right one was
        // passed on.
        g_expand.calls.push_back("image abandon " + std::to_string(*handle));
        *handle = 0;
    },
    [](uptr* handle) {
        g_expand.calls.push_back("model abandon " + std::to_string(*handle));
        *handle = 0;
    },
};

std::vector<std::string> g_logLines;
// Cuts UTF-16 units to single characters, which keeps ASCII text intact; the lines the tests
// search for are of that kind.
void LogCatch(int level, const char16_t* text) {
    std::string s;
    for (const char16_t* p = text; *p; ++p) s.push_back(char(*p));
    g_logLines.push_back(s);
}

class DnExpandTest : public testing::Test {
protected:
    // The recording expansions are set for every test here; one that wants the real ones has to
    // take them out itself.
    void SetUp() override {
        g_expand = ExpandLog{};
        g_logLines.clear();
        DnSetExpandersForTest(&kRecording);
        LogAddListener(LogCatch);
    }
    void TearDown() override {
        LogRemoveListener(LogCatch);
        DnSetExpandersForTest(nullptr);
    }
    // Expands until done; returns the calls that were pending.
    u32 Expand(const std::vector<u8>& bytes, bool* failed, Array<u8>* out, u32 dataId = 0x1234) {
        // One handle is passed through all the calls: 0 starts the expansion, and it must be 0
        // again at the end, or something would be left unfreed.
        uptr handle = 0;
        u32 pending = 0;
        while (DnExpandFile(dataId, u32(bytes.size()), bytes.data(), failed, out, &handle)) ++pending;
        EXPECT_EQ(handle, 0u);
        return pending;
    }
    bool Logged(const std::string& line) {
        for (const std::string& l : g_logLines)
            if (l.find(line) != std::string::npos) return true;
        return false;
    }
};

// Through the real expansions, a downloaded map keeps its bytes for stream 0 (the caller stores
// them: nothing comes out) and its converted form lands in stream 1 of the default archive.
TEST_F(DnExpandTest, MapExpansionWritesTheConvertedFormToStreamOne) {
    // Null brings back the real expansions that SetUp had replaced.
    DnSetExpandersForTest(nullptr);
    OsTestFolder dir("dnmap");
    u32 error = 0;
    HArchive archive = FileOpenArchive(OsTestProgPath(dir.path + "/data.arc").c_str(), FILE_READ | FILE_WRITE,
                                       &error, nullptr);
    ASSERT_TRUE(archive);
    // DnExpandFile is given no archive; the map's converted form goes to whichever one is the
    // default, so this must be set first.
    FileSetDefaultArchive(archive);
    MapTestImage image = MapTestMinimal(MAP_CODE_STRIPPED);
    image.Data(MAP_COMPONENT_PROPS, MAP_CODE_STRIPPED, PropsTestSource({}))
        .Deps(MAP_COMPONENT_PROPS, MAP_CODE_STRIPPED, MapTestDependencies({u"props.src"}));
    const std::vector<u8> stored = image.Build();
    constexpr u32 ID = 0x4567;
    // Starts as true to show that a successful expansion clears the flag.
    bool failed = true;
    Array<u8> out;
    Expand(stored, &failed, &out, ID);
    EXPECT_FALSE(failed);
    EXPECT_EQ(out.Count(), 0u);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    Array<u8> expected;
    ASSERT_EQ(MapBloat(u"m", u32(stored.size()), stored.data(), MAP_KIND_CLIENT, MAP_CODE_BLOATED, &progress,
                       &expected),
              1u);
    HFile file = FileOpenArchiveId(archive, ID, 1, FILE_READ, &error);
    ASSERT_TRUE(file);
    u32 size = 0;
    const u8* data = static_cast<const u8*>(FileReadData(file, &size));
    // The bytes are compared as copies while the file's buffer is still valid; the buffer, the
    // file and the archive are then released in that order, with the default cleared before its
    // archive closes.
    EXPECT_EQ(std::vector<u8>(data, data + size), std::vector<u8>(expected.begin(), expected.end()));
    FileFreeData(file, data);
    HandleClose(file);
    FileSetDefaultArchive(nullptr);
    HandleClose(archive);
}

// Expand's usual data id 0x1234 is 4660 in decimal, as it appears in the recorded calls. Types 2
// and 5 share the model expansion. Classes without an expansion, and files too short to have one,
// make no call and are not failures.
TEST_F(DnExpandTest, EachClassCallsItsExpansion) {
    struct Case {
        std::vector<u8> bytes;
        std::vector<std::string> calls;
    } cases[] = {
        {{'A', 'T', 'E', 'X', 0}, {"image"}},
        {{'A', 'T', 'T', 'X', 0}, {"texture"}},
        {Riff(3), {"map 4660"}},
        {Riff(2), {"model 4660"}},
        {Riff(5), {"model 4660"}},
        {Riff(1), {}},
        {Riff(8), {}},
        {Riff(6), {}},
        {{'f', 'f', 'b'}, {}},  // three bytes: never expanded
        {{'A', 'T', 'E'}, {}},
    };
    for (const Case& c : cases) {
        g_expand.calls.clear();
        bool failed = true;
        Array<u8> out;
        Expand(c.bytes, &failed, &out);
        EXPECT_EQ(g_expand.calls, c.calls) << c.bytes.size();
        EXPECT_FALSE(failed);
        EXPECT_EQ(out.Count(), 0u);
    }
}

TEST_F(DnExpandTest, AsynchronousExpansionsRunThroughTheHandle) {
    bool failed = false;
    Array<u8> out;
    g_expand.pendingCalls = 2;
    // Two pending answers and a final one make three calls of the same expansion.
    EXPECT_EQ(Expand(Riff(5), &failed, &out), 2u);
    EXPECT_EQ(g_expand.calls.size(), 3u);
    g_expand.calls.clear();
    g_expand.pendingCalls = 1;
    g_expand.result = 0;  // fails at the end
    // The first call is pending and says nothing about failure; the result of 0 counts when the
    // last call delivers it.
    EXPECT_EQ(Expand({'A', 'T', 'E', 'X', 9}, &failed, &out), 1u);
    EXPECT_TRUE(failed);
}

TEST_F(DnExpandTest, FailedExpansionSetsTheFlag) {
    g_expand.result = 0;
    bool failed = false;
    Array<u8> out;
    Expand(Riff(3), &failed, &out);
    EXPECT_TRUE(failed);
}

TEST_F(DnExpandTest, AModelWhoseStreamsWereWrittenIsKeptWhenAConversionFailed) {
    // Fetching it again would bring the same bytes: only a model of which nothing was written fails.
    for (const bool written : {true, false}) {
        g_expand = ExpandLog{};
        g_expand.result = 0;
        g_expand.modelWritten = written;
        bool failed = false;
        Array<u8> out;
        Expand(Riff(2), &failed, &out);
        // The flag makes the file count as failed, so it is set just where the conversion failed
        // and no stream was written.
        EXPECT_EQ(failed, !written);
    }
}

// Expanded bytes are expected to extend the downloaded ones, so equal or longer output with the
// same beginning is fine. No output at all is fine as well, as there is nothing to compare.
TEST_F(DnExpandTest, OutputThatDoesNotBeginWithTheInputIsLoggedAsMismatch) {
    const std::vector<u8> in = {'A', 'T', 'E', 'X', 1, 2, 3};
    struct Case {
        std::vector<u8> out;
        bool mismatch;
    } cases[] = {
        {{'A', 'T', 'E', 'X', 1, 2, 3, 4, 5}, false}, {{'A', 'T', 'E', 'X', 1, 2, 3}, false},
        {{'A', 'T', 'E', 'X', 1, 2}, true},  // shorter
        {{'A', 'T', 'E', 'X', 1, 9, 3, 4}, true},     {{}, false},
    };
    for (const Case& c : cases) {
        g_logLines.clear();
        g_expand.imageOut = c.out;
        bool failed = true;
        Array<u8> out;
        Expand(in, &failed, &out, 0xABC);
        // A mismatch is logged but does not fail the file, and its output is still handed on in
        // full.
        EXPECT_FALSE(failed);
        EXPECT_EQ(out.Count(), c.out.size());
        // The line gives the data id in hexadecimal and the expansion class, which is 1 for this
        // signature.
        EXPECT_EQ(Logged("Bloating mismatch 0xabc type 1"), c.mismatch) << c.out.size();
    }
}

TEST_F(DnExpandTest, FileClientHooksStoreTheDependencyTableAsItCame) {
    const FcFileHooks* hooks = DnGetFileHooks();
    const u8 atex[] = {'A', 'T', 'E', 'X', 1};
    uptr handle = 0;
    // Values that are plainly not results, so the checks below prove that the hook writes both
    // even when it has no output.
    void* out = reinterpret_cast<void*>(1);
    u32 outSize = 7;
    EXPECT_EQ(hooks->expand(FC_NAME_DEP_TABLE, 0x4321, atex, 5, false, &handle, &out, &outSize), 1u);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(outSize, 0u);
    EXPECT_TRUE(g_expand.calls.empty());
    const std::vector<u8> map = Riff(3);
    // The name id decides before the content does: bytes that look like a map need no special task
    // when they are the dependency table.
    EXPECT_EQ(hooks->kind(FC_NAME_DEP_TABLE, map.data(), u32(map.size())), 0u);
    EXPECT_EQ(hooks->kind(77, map.data(), u32(map.size())), u32(FC_KIND_ARCHIVE_TASK | FC_KIND_DEFERRABLE));
    // An ordinary file: the expansion's bytes come back for storing.
    g_expand.imageOut = {'A', 'T', 'E', 'X', 1, 5};
    EXPECT_EQ(hooks->expand(77, 0x4321, atex, 5, false, &handle, &out, &outSize), 1u);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(outSize, 6u);
    // The hook's output belongs to the caller, who frees it with MemFree.
    MemFree(out);
    g_expand.result = 0;
    EXPECT_EQ(hooks->expand(77, 0x4321, atex, 5, false, &handle, &out, &outSize), 0u);
    // The expansions get the data id, not the name id.
    g_expand = ExpandLog{};
    EXPECT_EQ(hooks->expand(77, 0x4321, map.data(), u32(map.size()), false, &handle, &out, &outSize), 1u);
    EXPECT_EQ(g_expand.calls, std::vector<std::string>{"map " + std::to_string(0x4321)});
}

// The file's first bytes choose who frees an unfinished expansion, as they chose who began it. The
// handle of 9 plays such an expansion, and it must be 0 afterwards, also for a map and for a file
// without any data.
TEST_F(DnExpandTest, AbandonedExpansionsAreFreedByTheirClass) {
    const FcFileHooks* hooks = DnGetFileHooks();
    ASSERT_NE(hooks->abandon, nullptr);
    const u8 atex[] = {'A', 'T', 'E', 'X', 1};
    const std::vector<u8> map = Riff(3);
    const std::vector<u8> model = Riff(2);
    const std::vector<u8> impostorModel = Riff(5);
    struct Case {
        const u8* data;
        u32 size;
        std::vector<std::string> calls;
    } cases[] = {
        {atex, 5, {"image abandon 9"}},
        {model.data(), u32(model.size()), {"model abandon 9"}},
        {impostorModel.data(), u32(impostorModel.size()), {"model abandon 9"}},
        {map.data(), u32(map.size()), {}},  // nothing of its own to free
        {nullptr, 0, {}},
    };
    for (const Case& c : cases) {
        g_expand = ExpandLog{};
        uptr handle = 9;
        hooks->abandon(77, 0x4321, c.data, c.size, &handle);
        EXPECT_EQ(handle, 0u);
        EXPECT_EQ(g_expand.calls, c.calls) << c.size;
    }
}

// ---- Archive ----

std::vector<u32> g_sleeps;
std::string g_errorText;

class DnArchiveTest : public testing::Test {
protected:
    OsTestFolder m_folder{"dnfront"};
    void SetUp() override {
        DnResetForTest();
        g_sleeps.clear();
        g_errorText.clear();
        DnSetSleepForTest([](u32 ms) { g_sleeps.push_back(ms); });
        DnSetShowHookForTest([](DnDialog* dialog) {
            // A dialog with several text controls leaves the text of the last one here, since
            // later ones overwrite it.
            for (DnControl* c : dialog->controls)
                if (dynamic_cast<DnText*>(c)) g_errorText = c->Text();
        });
        DnSetPatchStartupForTest([] { return 1u; });
        // The single-instance lock stays in this test's folder.
        PlatMutexSetFolderForTest(m_folder.path.c_str());
    }
    void TearDown() override {
        DnResetForTest();
        OsSingleInstanceResetForTest();
        PlatMutexSetFolderForTest(nullptr);
        DnSetSleepForTest(nullptr);
        DnSetShowHookForTest(nullptr);
        DnSetPatchStartupForTest(nullptr);
        DnSetArchivePathForTest(nullptr);
    }
};

TEST_F(DnArchiveTest, UnopenableArchiveShowsTextTenWithItsPathAfterTenAttempts) {
    // The directory is missing, so the archive can be neither opened nor created there.
    const std::u16string path = ToPath(m_folder.path + "/missing/Qz.dat");
    DnSetArchivePathForTest(path.c_str());
    EXPECT_FALSE(DnCheckReady());
    // The wait lies between the attempts, so ten of them make nine waits of 500 ms; after the last
    // the message follows at once.
    EXPECT_EQ(g_sleeps, std::vector<u32>(9, 500));
    // The path as this system writes it.
    const std::string narrow = m_folder.path + "/missing/Qz.dat";
    // Widens the path character by character, which is right for plain ASCII names.
    const std::u16string shown(narrow.begin(), narrow.end());
    char expected[1024];
    StrPrintfA(expected, sizeof expected, ConstTxtEmbGet(10), shown.c_str());
    EXPECT_EQ(g_errorText, expected);
    EXPECT_EQ(g_errorText.find('\\'), std::string::npos);
}

TEST_F(DnArchiveTest, ArchiveOpensAsTheDefaultWithNormalPermissions) {
    const std::string file = m_folder.path + "/Qz.dat";
    const std::u16string path = ToPath(file);
    DnSetArchivePathForTest(path.c_str());
    ASSERT_TRUE(DnCheckReady());
    EXPECT_TRUE(g_sleeps.empty());
    ASSERT_NE(DnArchiveGet(), nullptr);
    EXPECT_TRUE(g_errorText.empty());
    // The default archive answers through the file layer.
    EXPECT_FALSE(FileIdStreamExists(nullptr, 12345, 0));
    EXPECT_TRUE(DnArchiveOpen(true));  // counted again, same archive
    // The archive is counted: DnCheckReady and DnArchiveOpen each hold it once, so the first close
    // leaves it open and the second lets it go.
    DnArchiveClose();
    ASSERT_NE(DnArchiveGet(), nullptr);
    DnArchiveClose();
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // Read from the closed file: others must not be able to write to the archive.
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u);
}

// Opening and closing happen under different current property sets, yet the close has to undo what
// the open set up.
TEST_F(DnArchiveTest, ClosingInsideATaskStillClearsTheDefaultArchive) {
    DnSetArchivePathForTest(ToPath(m_folder.path + "/Qz.dat").c_str());
    ASSERT_TRUE(DnCheckReady());  // opened outside any task: the default archive
    PropSet* task = PropSetCreate(PROP_FLAG_INTERACTIVE);
    {
        CPropScope inTask(task);
        DnStop();
    }
    PropSetDestroy(task);
    // No default archive is left behind to be read through.
    u32 error = 0;
    // With no default archive there is nowhere to look an id up, so the open fails with an error
    // about the name.
    EXPECT_EQ(FileOpenId(12345, FILE_READ, &error), nullptr);
    EXPECT_EQ(error, u32(FILE_ERR_NAME));
}

TEST_F(DnArchiveTest, DamagedArchiveShowsTheRepairWindowWhileChecking) {
    // A header whose table lies past the end of the file: the open verifies and repairs.
    const std::string file = m_folder.path + "/Qz.dat";
    // A 32-byte header and 8,192 bytes of zeros, together the 8,224 bytes named in the message
    // below.
    std::vector<u8> bytes(32 + 8192, 0);
    std::memcpy(bytes.data(), "3HB\x1a", 4);
    LeWrite32(bytes.data() + 4, 32);
    LeWrite32(bytes.data() + 8, 512);
    // The checksum covers the 12 bytes before it, so it has to be computed after they are written.
    // With it correct, the table's offset of 1 << 40, far past the end, is what fails.
    LeWrite32(bytes.data() + 12, CrcCompute(0, bytes.data(), 12));
    LeWrite64(bytes.data() + 16, u64(1) << 40);
    LeWrite32(bytes.data() + 24, 512);
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
    DnSetArchivePathForTest(ToPath(file).c_str());

    g_logLines.clear();
    LogAddListener(LogCatch);
    // The log listener and the error output are both caught, because the repair text is expected
    // in each of them.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(DnCheckReady());
    const std::string err = testing::internal::GetCapturedStderr();
    LogRemoveListener(LogCatch);
    bool shown = false, counted = false;
    for (const std::string& l : g_logLines) {
        shown |= l.find(ConstTxtEmbGet(7)) != std::string::npos;
        counted |=
            l.find("Archive repair found no usable index: every entry is dropped") != std::string::npos;
    }
    EXPECT_TRUE(shown);
    EXPECT_TRUE(counted);
    // Headless, the person sees the repair text once, as every other splash text; no index could be
    // repaired, so the line after it says what the fresh archive replaced.
    EXPECT_EQ(err,
              std::string("[Vantreth] ") + ConstTxtEmbGet(7) + "\nQz: " + file +
                  " holds a damaged archive of 8224 bytes that cannot be repaired: a new empty archive takes "
                  "its place\n");
    EXPECT_EQ(OsWindowGetLast(), nullptr);  // closed when the check finished
}

TEST_F(DnArchiveTest, DeclinedSelfUpdateCountsTheArchiveWithoutOpeningIt) {
    DnSetArchivePathForTest(ToPath(m_folder.path + "/Qz.dat").c_str());
    // An answer of 0 ends the start before the archive is touched: there is no archive to get, and
    // no file was created at the path.
    DnSetPatchStartupForTest([] { return 0u; });
    EXPECT_FALSE(DnCheckReady());
    EXPECT_EQ(DnArchiveGet(), nullptr);
    struct stat st {};
    EXPECT_NE(stat((m_folder.path + "/Qz.dat").c_str(), &st), 0);
}

// ---- Start and stop ----

bool g_splashArgs[3];
// Keeps the three flags so that the test can see them arrive in DnStart's order, and returns true
// so that the start succeeds.
bool FakeSplash(bool notInstalled, bool image, bool updateOrRepair, uptr) {
    g_splashArgs[0] = notInstalled;
    g_splashArgs[1] = image;
    g_splashArgs[2] = updateOrRepair;
    return true;
}

TEST_F(DnFrontTest, StartRunsTheFileClientAndTheSplash) {
    DnSetSplashForTest(FakeSplash);
    DnArchiveOpen(false);
    // The request waits in the batch at this point; the start has to send it, which is why exactly
    // one request is expected afterwards and the stage is back at 0.
    DnSetStage(2);
    const u32 id = 4;
    DnRequestFiles(1, &id, 0);
    {
        CPropScope scope(PropSetCreate(PROP_FLAG_INTERACTIVE));
        // The first three flags go to the splash in the same order, and the last one becomes the
        // file client's qualified-names flag.
        EXPECT_TRUE(DnStart(true, false, true, 0, true));
        PropSetDestroy(PropGetCurrent());
    }
    EXPECT_EQ(g_fc.starts, 1u);
    EXPECT_EQ(g_fc.startFlags, u32(FC_START_QUALIFIED_NAMES));
    EXPECT_EQ(g_fc.modes, (std::vector<u32>{1}));
    EXPECT_EQ(g_fc.requests.size(), 1u);  // the batch was flushed
    EXPECT_EQ(DnGetStage(), 0u);
    EXPECT_TRUE(g_splashArgs[0] && !g_splashArgs[1] && g_splashArgs[2]);
    DnStop();
    EXPECT_EQ(g_fc.stops, 1u);
    DnSetSplashForTest(nullptr);
}

// The call ends the process with code 1, so it runs in a child process. The threadsafe style
// starts the test program anew for it, which works even when threads are already running.
TEST_F(DnFrontTest, StartWithoutAPropertySetIsMisuse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DnStart(false, false, false, 0, false), testing::ExitedWithCode(1), "");
}

TEST_F(DnFrontTest, BackgroundRequestWhileBlockedIsMisuse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The second argument blocks background requests, so the one below is an error of the caller
    // that ends the process and is not merely refused as under a hold.
    DnTrackBegin(false, true);
    const u32 id = 1;
    EXPECT_EXIT(DnRequestFiles(1, &id, DN_REQ_BACKGROUND | DN_REQ_TRACK_B), testing::ExitedWithCode(1), "");
}

}  // namespace
