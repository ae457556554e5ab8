// The request layer against a recording server side and a real archive.
#include <algorithm>
#include <cstdlib>

#include "Net/FileClient/tests/FcTestFixture.h"

namespace {

using namespace fctest;

// Stores a table of 60 files without dependencies and starts the client, but does not connect.
// Tests choose whether to request before or after Connect.
class FcRequestTest : public FcFixture {
protected:
    void SetUp() override {
        FcFixture::SetUp();
        std::vector<std::vector<u32>> records;
        for (u32 i = 0; i < 60; ++i)
            records.push_back({FcTestDataId(i), FcTestNameId(i)});
        PutTable(records);
        Start();
    }
    std::vector<u32> Names(u32 from, u32 count) {
        std::vector<u32> names;
        for (u32 i = from; i < from + count; ++i)
            names.push_back(FcTestNameId(i));
        return names;
    }
    u32 Request(u32 from, u32 count, u32 flags = 0) {
        std::vector<u32> names = Names(from, count);
        return FcRequestFiles(names.data(), count, flags);
    }
    // Waits until the client has sent `total` requests.
    void WaitRequested(size_t total) {
        ASSERT_TRUE(WaitFor([&] { return RequestedIds().size() >= total; })) << RequestedIds().size();
        // The short pause lets a surplus request show up, so the count is exact and not just a
        // minimum.
        ExeIoSleep(5);
        EXPECT_EQ(RequestedIds().size(), total);
    }
};

TEST_F(FcRequestTest, FortyFilesLeaveInPacketsOfSixteenWithAtMostThirtyTwoOutstanding) {
    Request(0, 40);
    Connect();
    WaitRequested(32);
    EXPECT_EQ(PacketSizes(), (std::vector<u32>{16, 16}));
    EXPECT_EQ(State().outstanding, 32u);
    EXPECT_EQ(g_server.busy, 1u);
    // Fifteen arrivals leave 17 outstanding and 15 free places, one short of a full packet, so the
    // last eight files wait. The sixteenth arrival frees the place that lets them go.
    for (u32 i = 0; i < 15; ++i)
        EXPECT_TRUE(Deliver(FcTestDataId(i)));
    EXPECT_EQ(PacketSizes(), (std::vector<u32>{16, 16}));
    EXPECT_TRUE(Deliver(FcTestDataId(15)));
    EXPECT_EQ(PacketSizes(), (std::vector<u32>{16, 16, 8}));
    std::vector<u32> expected;
    for (u32 i = 0; i < 40; ++i)
        expected.push_back(FcTestDataId(i));
    // The ids leave in the order they were asked for, across packet borders.
    EXPECT_EQ(RequestedIds(), expected);
    for (u32 i = 16; i < 40; ++i)
        EXPECT_TRUE(Deliver(FcTestDataId(i)));
    EXPECT_EQ(g_server.busy, 0u);
    ASSERT_TRUE(WaitFor([&] { return State().batches == 0; }));
    for (u32 i = 0; i < 40; ++i)
        EXPECT_TRUE(Present(FcTestNameId(i), FcTestDataId(i))) << i;
    FcProgress p{};
    EXPECT_EQ(FcGetProgress(&p), FC_STATUS_DONE);
    EXPECT_EQ(p.filesRequested, 40u);
    EXPECT_EQ(p.filesDone, 40u);
    EXPECT_EQ(p.filesDoneNoTransfer, 0u);
    EXPECT_EQ(p.entriesReleased, 40u);
    EXPECT_EQ(p.preparing, 0u);
}

TEST_F(FcRequestTest, WithTwentyOutstandingNothingLeavesUntilSixteenPlacesAreFree) {
    Connect();
    Request(0, 20);
    WaitRequested(20);
    EXPECT_EQ(PacketSizes(), (std::vector<u32>{16, 4}));
    Request(20, 10);
    // Runs the pump by hand, so that an unchanged packet list means the request was held back. The
    // ten files would fit into the 12 free places, but 16 have to be free.
    FcPump(true);
    EXPECT_EQ(PacketSizes(), (std::vector<u32>{16, 4}));
    for (u32 i = 0; i < 3; ++i)
        Deliver(FcTestDataId(i));
    EXPECT_EQ(PacketSizes(), (std::vector<u32>{16, 4}));
    // The fourth arrival leaves 16 outstanding, so 16 places are free and the ten files leave in
    // one packet.
    Deliver(FcTestDataId(3));
    EXPECT_EQ(PacketSizes(), (std::vector<u32>{16, 4, 10}));
}

TEST_F(FcRequestTest, BatchesShareEntriesAndEachCompletes) {
    TaskProbe probe;
    u32 first = 0, second = 0;
    Connect();
    {
        CPropScope scope(probe.task->set);
        // File 1 is in both batches, which gives three entries and three requests for four names.
        const u32 a[] = {FcTestNameId(0), FcTestNameId(1)};
        const u32 b[] = {FcTestNameId(1), FcTestNameId(2)};
        first = FcRequestFiles(a, 2, 1);
        second = FcRequestFiles(b, 2, 2 | FC_REQUEST_NOTIFY);
        EXPECT_NE(first, second);
    }
    WaitRequested(3);
    std::vector<u32> ids = RequestedIds();
    // The batches have different priorities, so this test compares the ids without regard to their
    // order.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<u32>{FcTestDataId(0), FcTestDataId(1), FcTestDataId(2)}));
    EXPECT_EQ(State().entries, 3u);
    Deliver(FcTestDataId(1));
    Deliver(FcTestDataId(2));
    // The second batch has to be finished before file 0 arrives; otherwise the order of the
    // signals below would not be fixed.
    ASSERT_TRUE(WaitFor([&] { return State().batches == 1; }));
    Deliver(FcTestDataId(0));
    ASSERT_TRUE(WaitFor([&] { return State().batches == 0; }));
    std::vector<u32> signals, events;
    probe.Read(&signals, &events);
    EXPECT_EQ(signals, (std::vector<u32>{second, first}));
    // Both batches signal, but the event goes to the one that asked with FC_REQUEST_NOTIFY.
    EXPECT_EQ(events, (std::vector<u32>{second}));
    EXPECT_EQ(RequestedIds().size(), 3u);
}

TEST_F(FcRequestTest, BatchOfPresentFilesCompletesAtTheFirstPumpWithoutARequest) {
    for (u32 i = 0; i < 3; ++i)
        PutPresent(FcTestNameId(i), FcTestDataId(i));
    TaskProbe probe;
    u32 id = 0;
    {
        CPropScope scope(probe.task->set);
        id = Request(0, 3);
        EXPECT_EQ(FcGetRequestStatus(id), FC_STATUS_CONNECTED);  // the stand-in's status
    }
    Connect();
    // The names cannot be matched with stored files until the table has given their data ids.
    WaitTableLoaded();
    FcPump(true);
    EXPECT_EQ(State().batches, 0u);
    std::vector<u32> signals, events;
    probe.Read(&signals, &events);
    EXPECT_EQ(signals, (std::vector<u32>{id}));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(Packets().empty());
    // Request ids belong to the property set they were made under, so the status is asked for
    // under the same one.
    CPropScope scope(probe.task->set);
    EXPECT_EQ(FcGetRequestStatus(id), FC_STATUS_DONE);
}

TEST_F(FcRequestTest, RequestIdsArePerThreadAndWrapToOne) {
    // The slot holds the last id given out. From 0xFFFFFFFE the next is 0xFFFFFFFF; then 0 is
    // skipped, since it means no single batch in a status query, and counting goes on at 1.
    PropSetValue(PROP_SLOT_FILE_BATCH, reinterpret_cast<void*>(uptr(0xFFFFFFFE)));
    EXPECT_EQ(Request(0, 1), 0xFFFFFFFFu);
    EXPECT_EQ(Request(1, 1), 1u);
    EXPECT_EQ(Request(2, 1), 2u);
    TaskProbe probe;
    CPropScope scope(probe.task->set);
    EXPECT_EQ(Request(3, 1), 1u);
    // The probe's set has its own count, so its first batch is 1 again. Id 2 exists under the main
    // thread's set and is still open there, yet here it reads as done.
    EXPECT_EQ(FcGetRequestStatus(1), FC_STATUS_CONNECTED);
    // Another thread's batches are not found here.
    EXPECT_EQ(FcGetRequestStatus(2), FC_STATUS_DONE);
}

TEST_F(FcRequestTest, CancelSendsTheMarkerAndTheAnswerReleasesWhatFollowsTheNamedFile) {
    struct Case {
        u32 named;          // data id named by the answer
        u32 left;           // outstanding afterwards
    } cases[] = {
        {FcTestDataId(2), 3},          // the 3rd: the 4th to the 10th and the marker go
        {0x123456, 0},      // unknown: everything up to the marker goes
    };
    for (const Case& c : cases) {
        Connect();
        const u32 id = Request(0, 10);
        WaitRequested(10);
        FcCancelRequest(id);
        EXPECT_EQ(g_server.cancels, 1u);
        EXPECT_EQ(State().outstanding, 10u);
        // Cancelling alone releases nothing: ten files stay outstanding, and the marker makes the
        // list eleven long.
        EXPECT_EQ(State().outstandingListed, 11u);
        FcOnCancelAnswer(c.named);
        EXPECT_EQ(State().outstanding, c.left);
        EXPECT_EQ(State().outstandingListed, c.left);
        // The batch is gone, so an entry lives on just as long as its file is outstanding.
        EXPECT_EQ(State().entries, c.left);
        // A late answer without a cancel in flight changes nothing.
        FcOnCancelAnswer(FcTestDataId(0));
        EXPECT_EQ(State().outstanding, c.left);
        FcStop();
        // Runs the fixture's teardown and setup by hand to give the second case a new archive and
        // client.
        TearDown();
        SetUp();
    }
}

TEST_F(FcRequestTest, LostServerReleasesOutstandingAndTheNextServerGetsEverythingAgain) {
    Connect();
    Request(0, 20);
    WaitRequested(20);
    Deliver(FcTestDataId(0));
    // Zero ids report that the server is lost. 19 files are outstanding at this point, and all are
    // put back for the next server.
    FcOnServerChange(0, 0);
    EXPECT_EQ(State().outstanding, 0u);
    EXPECT_EQ(g_server.busy, 0u);
    FcPump(true);
    EXPECT_EQ(RequestedIds().size(), 20u);  // nothing leaves without a server
    FcOnServerChange(MANIFEST + 1, TABLE + 1);
    // The new server is asked for 19 files, 16 and 3. File 0 had arrived before the loss and is
    // not requested again.
    EXPECT_EQ(PacketSizes(), (std::vector<u32>{16, 4, 16, 3}));
    u32 manifest = 0;
    EXPECT_EQ(FcGetStatus(&manifest), FC_STATUS_DONE);
    EXPECT_EQ(manifest, MANIFEST);  // the first server's values stay
}

TEST_F(FcRequestTest, StatusProgressAndUnexpectedFiles) {
    u32 manifest = 1;
    EXPECT_EQ(FcGetStatus(&manifest), FC_STATUS_CONNECTED);
    EXPECT_EQ(manifest, 0u);
    FcProgress p{};
    EXPECT_EQ(FcGetProgress(&p), FC_STATUS_CONNECTED);
    EXPECT_EQ(p.preparing, 1u);
    EXPECT_EQ(FcGetRequestStatus(0), FC_STATUS_DONE);
    Request(0, 2);
    EXPECT_EQ(FcGetRequestStatus(0), FC_STATUS_CONNECTED);
    Connect();
    WaitRequested(2);
    // A file nobody asked for is refused with false, and so is data id 0.
    EXPECT_FALSE(Deliver(0x123456));
    EXPECT_FALSE(Deliver(0));
    FcSetMode(FC_MODE_DOWNLOAD | 1);
    EXPECT_EQ(g_server.mode, 1u);
    FcSetMode(0);
    EXPECT_EQ(g_server.mode, 0u);
    // The manifest: a single-file batch at the front, by its data id.
    const u32 m = FcRequestManifest();
    EXPECT_NE(m, 0u);
    // The request leaves inside the call, ahead of any pump by the test.
    EXPECT_EQ(RequestedIds().back(), MANIFEST);
    Deliver(0x70001, Content(0x70001));
    Deliver(FcTestDataId(0));
    Deliver(FcTestDataId(1));
    ASSERT_TRUE(WaitFor([&] { return State().batches == 0; }));
    EXPECT_EQ(FcGetProgress(&p), FC_STATUS_DONE);
    // The two files and the manifest; the refused deliveries are not counted.
    EXPECT_EQ(p.filesRequested, 3u);
    EXPECT_EQ(p.filesDone, 3u);
}

TEST_F(FcRequestTest, AllFilesOfTheTableAndBatchesThatEndWithTheirThread) {
    Connect();
    const u32 none = 0;
    // With this flag the names come from the table, so the count is 0. Of the 60 files, 32 leave
    // at once and the rest wait for places.
    FcRequestFiles(&none, 0, FC_REQUEST_ALL_FILES);
    WaitRequested(32);
    EXPECT_EQ(RequestedIds().front(), FcTestDataId(0));
    PropSet* set = PropSetCreate(0);
    {
        // The scope ends before the set is destroyed, so the set is no longer current by then.
        CPropScope scope(set);
        Request(0, 5);
        Request(40, 5);
    }
    EXPECT_EQ(State().batches, 3u);
    // Destroying the set ends the two batches made under it, 3 down to 1; the batch for all files
    // belongs to another set and stays.
    PropSetDestroy(set);
    EXPECT_EQ(State().batches, 1u);
}

// Stands in for a socket thread that reports a lost server while the process exits. Built before
// main, it is torn down after every function static the client made on first use (the global
// property set, ended at exit, calls in as well).
struct LateServerLoss {
    // Set in the child process of the exit test alone, so the normal end of the test run makes no
    // call.
    bool armed = false;
    ~LateServerLoss() {
        if (armed)
            FcOnServerChange(0, 0);
    }
} g_lateServerLoss;

TEST_F(FcRequestTest, CallsDuringExitFindTheRequestsStillThere) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Four files are outstanding when the child exits. Code 0 shows that the late call in the
    // destructor neither crashed nor failed a check.
    EXPECT_EXIT(
        {
            Connect();
            Request(0, 4);
            WaitRequested(4);
            g_lateServerLoss.armed = true;
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(FcRequestTest, MisuseIsAFailedCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A count of 1 with no name array fails the check; the second call fails because no server has
    // announced a manifest yet.
    EXPECT_EXIT(FcRequestFiles(nullptr, 1, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(FcRequestManifest(), testing::ExitedWithCode(1), "");
}

}  // namespace
