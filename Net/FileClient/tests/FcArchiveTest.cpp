// The archive side: staging, damaged records, delta decoding, checks, pruning and the table's own
// fetch, driven through the request layer with a recording server side.
#include <algorithm>

#include "Net/FileClient/tests/FcTestFixture.h"

namespace {

using namespace fctest;

// 0x3000 is 12288, above the 8191 limit that the pruning test finds, so an old version linked to
// this name is moved to a base instead of being left in place.
constexpr u32 NAME = 0x3000;
constexpr u32 OLD = 0x50000;
constexpr u32 NEW = 0x50010;

// The members are public because the captureless lambdas in the staged-record cases call Staged
// through an FcArchiveTest pointer. Protected access from the derived class that TEST_F makes
// would not allow that.
class FcArchiveTest : public FcFixture {
public:
    // Each row is one table record: data id, name id, then the name ids it depends on. Tests
    // change or add rows before StartWithTable, which writes them out.
    std::vector<std::vector<u32>> m_records = [] {
        std::vector<std::vector<u32>> r{{NEW, NAME}, {0x50001, 0x3001}};
        for (u32 i = 0; i < 16; ++i)
            r.push_back({New(i), Name(i)});
        return r;
    }();
    // Loops of cases use their own ids, so that no id is deleted and written again at once.
    static constexpr u32 Name(u32 i) { return 0x3100 + i; }
    // New(i) pairs with Name(i) in the table; Old(i) is not listed there, so a file stored under
    // it counts as an outdated version. For i = 2 the ids are 0x51002, 0x3102 and 0x50802.
    static constexpr u32 New(u32 i) { return 0x51000 + i; }
    static constexpr u32 Old(u32 i) { return 0x50800 + i; }  // older versions have lower ids
    // Waits until the archive has no bytes in flight, so that a step which restarts the client or
    // rereads streams does not overlap a write. A timeout here ends this helper, not the calling
    // test.
    void Settle() { ASSERT_TRUE(WaitFor([] { return ExeFileGetBytesInFlight() == 0; })); }

    // The table goes into the archive before the client starts, so the first id requested is that
    // of a file and not of the table.
    void StartWithTable() {
        PutTable(m_records);
        Start();
    }
    // The request is queued before the server is there. Tests that call this also cover a batch
    // that has to wait for the connection.
    void RequestName(u32 name, u32 flags = 0) {
        FcRequestFiles(&name, 1, flags);
        Connect();
    }
    // Accepts more requests than asked for. Tests that care about an extra request compare
    // RequestedIds().size() again at their end.
    void WaitRequested(size_t total) {
        ASSERT_TRUE(WaitFor([&] { return RequestedIds().size() >= total; })) << RequestedIds().size();
    }
    // Builds the staged layout: the body, zero bytes up to a multiple of four, then checksum,
    // unpacked size and transfer size as little-endian words. A 301-byte body is padded to 304 and
    // the record is 316 bytes long.
    std::vector<u8> Staged(u32 crc, u32 usize, u32 tsize, const std::vector<u8>& body) {
        std::vector<u8> r = body;
        r.resize((body.size() + 3) & ~size_t(3), 0);
        for (u32 w : {crc, usize, tsize}) {
            u8 b[4];
            LeWrite32(b, w);
            r.insert(r.end(), b, b + 4);
        }
        return r;
    }
    // Holds when the archive links exactly this pair: the lower id of the range must be the name
    // and the higher one the data id.
    bool Linked(u32 name, u32 data) {
        u32 low = 0, high = 0;
        return ExeFileGetLinkRange(m_archive, data, &low, &high) && low == name && high == data;
    }
};

TEST_F(FcArchiveTest, BelowTheThresholdAFileIsStagedAtOnceAndStoredLater) {
    StartWithTable();
    // Mode 2 puts the threshold above the request's priority of 1, so the file is received but
    // stays in its staged stream.
    FcSetMode(2);
    RequestName(NAME, 1);
    WaitRequested(1);
    // 301 is not a multiple of four, so the comparison below also covers the three padding bytes.
    const std::vector<u8> content = Content(NEW, 301);
    ASSERT_TRUE(Deliver(NEW, content));
    EXPECT_EQ(GetStream(NEW, FC_STAGED_STREAM), Staged(FileCrc(NEW, content), 301, 301, content));
    EXPECT_FALSE(ExeFileExists(m_archive, NEW, 0));
    // Gives the store timer time to run, so that the second check would catch a file stored in
    // spite of its low priority.
    ExeIoSleep(20);
    EXPECT_FALSE(ExeFileExists(m_archive, NEW, 0));
    // Lowering the threshold to 0 is what releases the staged file; no new request or delivery
    // takes place.
    FcSetMode(0);
    ASSERT_TRUE(WaitFor([&] { return State().batches == 0; }));
    EXPECT_EQ(GetStream(NEW, 0), content);
    EXPECT_TRUE(Linked(NAME, NEW));
    EXPECT_FALSE(ExeFileExists(m_archive, NEW, FC_STAGED_STREAM));
    // Still one request: the stored file came from the staged copy and was not fetched again.
    EXPECT_EQ(RequestedIds().size(), 1u);
}

TEST_F(FcArchiveTest, AMoreUrgentRequestRaisesAFileAndItsDependencies) {
    // The third word makes 0x3001 a dependency of NAME, so a single requested name leads to two
    // requests.
    m_records[0] = {NEW, NAME, 0x3001};
    StartWithTable();
    FcSetMode(2);
    RequestName(NAME, 1);
    WaitRequested(2);
    // This request carries priority 2 and leaves dependencies out. That 0x50001 is stored as well
    // shows that the raise reaches the dependency which the first request brought in.
    RequestName(NAME, 2 | FC_REQUEST_NO_DEPS);
    ASSERT_TRUE(Deliver(0x50001));
    ASSERT_TRUE(Deliver(NEW));
    // Priority 2 meets the threshold: nothing is staged, both are stored.
    EXPECT_FALSE(ExeFileExists(m_archive, NEW, FC_STAGED_STREAM));
    EXPECT_FALSE(ExeFileExists(m_archive, 0x50001, FC_STAGED_STREAM));
    ASSERT_TRUE(WaitFor([&] { return State().batches == 0; }));
    EXPECT_EQ(GetStream(NEW, 0), Content(NEW));
    EXPECT_EQ(GetStream(0x50001, 0), Content(0x50001));
}

// Each record is written before the client starts, as if left behind by a previous run. A usable
// one is stored without any request; an unusable one is thrown away and the file fetched whole.
TEST_F(FcArchiveTest, StagedRecordsFromAnEarlierRunAreStoredOrFetchedAgain) {
    struct Case {
        std::vector<u8> (*record)(FcArchiveTest* t, u32 id, const std::vector<u8>& content);
        bool fetched;
    } cases[] = {
        {[](FcArchiveTest* t, u32 id, const std::vector<u8>& c) { return t->Staged(FileCrc(id, c), 300, 300, c); }, false},
        // Already decoded.
        {[](FcArchiveTest* t, u32 id, const std::vector<u8>& c) { return t->Staged(FileCrc(id, c), 300, 0, c); }, false},
        // The trailer only.
        {[](FcArchiveTest*, u32, const std::vector<u8>&) { return std::vector<u8>(12, 0); }, true},
        // Claims more than it holds.
        {[](FcArchiveTest* t, u32 id, const std::vector<u8>& c) { return t->Staged(FileCrc(id, c), 300, 301, c); }, true},
        // No length.
        {[](FcArchiveTest* t, u32 id, const std::vector<u8>& c) { return t->Staged(FileCrc(id, c), 0, 0, c); }, true},
        // Fails its check.
        {[](FcArchiveTest* t, u32 id, const std::vector<u8>& c) { return t->Staged(FileCrc(id, c) ^ 1, 300, 300, c); }, true},
        // An absurd size.
        {[](FcArchiveTest* t, u32 id, const std::vector<u8>& c) { return t->Staged(FileCrc(id, c), 0xFFFFFFFF, 300, c); }, true},
    };
    for (u32 i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // The content is 300 bytes, already a multiple of four, so the record has no padding. A
        // claimed transfer size of 301 therefore reaches past the body.
        const std::vector<u8> content = Content(New(i));
        PutStream(New(i), FC_STAGED_STREAM, cases[i].record(this, New(i), content), EXE_STREAM_STORE_RAW);
        Settle();
        StartWithTable();
        RequestName(Name(i));
        if (cases[i].fetched) {
            WaitRequested(1);
            ASSERT_EQ(Packets().size(), 1u);
            EXPECT_EQ(Packets()[0][0].dataId, New(i));
            // The base is 0 because no older version is linked to the name; the damaged staged
            // record is not offered as one.
            EXPECT_EQ(Packets()[0][0].base, 0u);
            EXPECT_TRUE(Deliver(New(i), content));
        }
        ASSERT_TRUE(WaitFor([&] { return State().batches == 0; }));
        Settle();
        EXPECT_EQ(GetStream(New(i), 0), content);
        EXPECT_TRUE(Linked(Name(i), New(i)));
        EXPECT_EQ(RequestedIds().size(), cases[i].fetched ? 1u : 0u);
        FcStop();
        // The packet list is shared with the recording server side, hence the lock. It is emptied
        // once the client has stopped, so the next case counts its requests from zero.
        std::lock_guard<std::mutex> hold(g_server.lock);
        g_server.packets.clear();
    }
}

TEST_F(FcArchiveTest, AnOldVersionIsOfferedAsBaseAndTheDeltaDecodesAgainstIt) {
    std::vector<u8> oldContent = Content(OLD, 4000);
    PutStream(OLD, 0, oldContent);
    // The link from the name is how the client finds the old version; a stored file without it
    // would not be offered as a base.
    ASSERT_TRUE(ExeFileLink(m_archive, NAME, OLD));
    StartWithTable();
    RequestName(NAME);
    WaitRequested(1);
    ASSERT_EQ(Packets()[0][0].dataId, NEW);
    EXPECT_EQ(Packets()[0][0].base, OLD);
    // Before the new version arrives, the old one is moved under its id with FC_BASE_BIT set and
    // the name is freed. The request still names the plain id, without the bit.
    EXPECT_TRUE(ExeFileExists(m_archive, OLD | FC_BASE_BIT, 0));
    EXPECT_FALSE(ExeFileExists(m_archive, NAME, 0));
    std::vector<u8> newContent = oldContent;
    // Flips eight bytes, at 100, 600 and so on up to 3600, so old and new content differ but a
    // delta stays small.
    for (u32 i = 100; i < 4000; i += 500)
        newContent[i] ^= 0x5A;
    ASSERT_TRUE(Deliver(NEW, newContent, &oldContent));
    ASSERT_TRUE(WaitFor([&] { return State().batches == 0; }));
    EXPECT_EQ(GetStream(NEW, 0), newContent);
    EXPECT_TRUE(Linked(NAME, NEW));
    // One request and no dropped server mean that the delta decoded on the first attempt, without
    // falling back to a whole file.
    EXPECT_EQ(RequestedIds().size(), 1u);
    EXPECT_EQ(g_server.drops, 0u);
}

// The first failure repeats the request with base 0 and keeps the server; the second one drops the
// server and requests again. A good copy then completes the batch, so failures do not end it.
TEST_F(FcArchiveTest, ADamagedFileIsFetchedWithoutBaseAndASecondFailureDropsTheServer) {
    struct Delivery {
        u32 crcFlip;
        u32 usize;
        bool garbage;
    } bad[] = {
        {0x10, 200, false},  // checksum
        {0, 100, false},     // more bytes than it unpacks to
        {0, 200, true},      // not a stream
    };
    for (u32 i = 0; i < std::size(bad); ++i) {
        SCOPED_TRACE(i);
        const std::vector<u8> content = Content(New(i), 200);
        // The garbage is 150 bytes against an unpacked size of 200, so it is taken for packed data
        // and has to fail in unpacking. The other two cases send the 200 content bytes as they
        // are.
        const std::vector<u8> bytes = bad[i].garbage ? std::vector<u8>(150, 0xEE) : content;
        PutStream(Old(i), 0, Content(Old(i), 200));
        ASSERT_TRUE(ExeFileLink(m_archive, Name(i), Old(i)));
        Settle();
        StartWithTable();
        RequestName(Name(i));
        WaitRequested(1);
        EXPECT_EQ(Packets()[0][0].base, Old(i));
        for (u32 round = 0; round < 2; ++round) {
            // Each round hands over a fresh allocation, which the test neither reads nor frees
            // afterwards.
            void* buffer = MEM_ALLOC(u32(bytes.size()), 0);
            std::memcpy(buffer, bytes.data(), bytes.size());
            // Calls the request layer directly because checksum and sizes have to disagree with
            // the bytes. The return value is true even for a damaged file, since it was expected;
            // the damage shows later as a new request.
            EXPECT_TRUE(FcOnFileReceived(New(i), FileCrc(New(i), content) ^ bad[i].crcFlip, bad[i].usize,
                                         u32(bytes.size()), buffer));
            WaitRequested(2 + round);
            EXPECT_EQ(Packets().back()[0].dataId, New(i));
            EXPECT_EQ(Packets().back()[0].base, 0u);
            // Round 0 expects no drop and round 1 expects one. Requests grow from 1 to 2 and then
            // to 3.
            EXPECT_EQ(g_server.drops, round);
        }
        ASSERT_TRUE(Deliver(New(i), content));
        ASSERT_TRUE(WaitFor([&] { return State().batches == 0; }));
        Settle();
        EXPECT_EQ(GetStream(New(i), 0), content);
        FcStop();
        std::lock_guard<std::mutex> hold(g_server.lock);
        g_server.packets.clear();
        // The drop count is compared with the round number, so it has to start at zero for each
        // case.
        g_server.drops = 0;
    }
}

TEST_F(FcArchiveTest, ASecondCopyOfAFileIsNotTakenOver) {
    StartWithTable();
    FcSetMode(2);  // keep the first copy staged
    RequestName(NAME, 1);
    WaitRequested(1);
    const std::vector<u8> content = Content(NEW);
    EXPECT_TRUE(Deliver(NEW, content));
    // Different bytes under the same id, so the stored stream tells which copy was kept. True is
    // returned here too and does not mean that the bytes were used.
    EXPECT_TRUE(Deliver(NEW, Content(NEW + 1)));
    FcSetMode(0);
    ASSERT_TRUE(WaitFor([&] { return State().batches == 0; }));
    EXPECT_EQ(GetStream(NEW, 0), content);
}

// Every case has an old version linked and a newer one in the table. Name 8192, for example, is
// linked to 0x62000 while the table lists 0x6A000. Names up to 8191 keep their old link; from 8192
// on the old version becomes a base.
TEST_F(FcArchiveTest, PruningMovesChangedVersionsToBasesAboveTheReservedIds) {
    struct Case {
        u32 name;
        bool moved;
    } cases[] = {{1, false}, {100, false}, {8191, false}, {8192, true}, {9000, true}};
    for (const Case& c : cases) {
        PutStream(0x60000 + c.name, 0, Content(c.name));
        ASSERT_TRUE(ExeFileLink(m_archive, c.name, 0x60000 + c.name));
        m_records.push_back({0x68000 + c.name, c.name});
    }
    StartWithTable();
    // This name is none of the cases. It gives the client something to fetch, and its request is
    // taken as the sign that pruning has run.
    RequestName(0x3001);
    WaitTableLoaded();
    ASSERT_TRUE(WaitFor([&] { return !RequestedIds().empty(); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Linked(c.name, 0x60000 + c.name), !c.moved);
        // A moved version can be reached with FC_BASE_BIT set on either its data id or its name
        // id, so both are checked.
        EXPECT_EQ(ExeFileExists(m_archive, (0x60000 + c.name) | FC_BASE_BIT, 0), c.moved);
        EXPECT_EQ(ExeFileExists(m_archive, c.name | FC_BASE_BIT, 0), c.moved);
    }
}

TEST_F(FcArchiveTest, ADamagedTableInTheArchiveIsDeletedAndFetchedAgain) {
    // A valid table starts with a zero word; this one starts with 1 and is rejected on loading.
    PutStream(TABLE, 0, Words({1, 2, 3}));
    Start();
    RequestName(0x3001);
    ASSERT_TRUE(WaitFor([&] { return !RequestedIds().empty(); }));
    // The file was asked for by name, but its data id comes from the table, so the table leaves
    // first. Base 0 shows that the damaged table is not used as a base.
    EXPECT_EQ(Packets()[0][0].dataId, TABLE);
    EXPECT_EQ(Packets()[0][0].base, 0u);
    EXPECT_FALSE(FcDepIsLoaded());
    // The zero header, then one record with no dependencies: data id, name id and the closing
    // zero.
    const std::vector<u8> table = Words({0, 0x50001, 0x3001, 0});
    ASSERT_TRUE(Deliver(TABLE, table));
    ASSERT_TRUE(WaitFor([&] { return RequestedIds().size() == 2; }));
    EXPECT_EQ(RequestedIds()[1], 0x50001u);
    EXPECT_TRUE(Linked(FC_NAME_DEP_TABLE, TABLE));
}

// The old table lists 0x3005 and the new one does not, so the stored file 0x50005 has to go when
// the new table takes effect. 0x3006 is new but nobody asks for it, so it is not fetched.
TEST_F(FcArchiveTest, ANewTableDecodedAgainstTheOldOneRemovesFilesNoLongerListed) {
    constexpr u32 OLD_TABLE = 0x70000;
    const std::vector<u8> oldTable = Words({0, 0x50001, 0x3001, 0, 0x50005, 0x3005, 0x3001, 0});
    const std::vector<u8> newTable = Words({0, 0x50001, 0x3001, 0, 0x50006, 0x3006, 0});
    PutStream(OLD_TABLE, 0, oldTable);
    ASSERT_TRUE(ExeFileLink(m_archive, FC_NAME_DEP_TABLE, OLD_TABLE));
    PutStream(0x50005, 0, Content(0x50005));
    ASSERT_TRUE(ExeFileLink(m_archive, 0x3005, 0x50005));
    Start();
    RequestName(0x3001);
    WaitRequested(1);
    EXPECT_EQ(Packets()[0][0].dataId, TABLE);
    EXPECT_EQ(Packets()[0][0].base, OLD_TABLE);
    ASSERT_TRUE(Deliver(TABLE, newTable, &oldTable));
    WaitRequested(2);
    EXPECT_EQ(Packets()[1][0].dataId, 0x50001u);
    EXPECT_TRUE(Linked(FC_NAME_DEP_TABLE, TABLE));
    u32 low = 0, high = 0;
    // Asked by name id and by data id, because one of the two could be left over without the
    // other.
    EXPECT_FALSE(ExeFileGetLinkRange(m_archive, 0x3005, &low, &high));
    EXPECT_FALSE(ExeFileGetLinkRange(m_archive, 0x50005, &low, &high));
}

TEST_F(FcArchiveTest, ATableThatFailsTwiceStopsTheProgram) {
    // The threadsafe style runs the test binary again for the child process instead of continuing
    // from a fork, which matters because the client has threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child starts with a bad table in the archive and then receives another with a zero data
    // id. Exit code 1 has to come from the client: if it keeps running, the child leaves with 0
    // after five seconds and the test fails.
    EXPECT_EXIT(
        {
            PutStream(TABLE, 0, Words({1}));
            Start();
            RequestName(0x3001);
            WaitFor([&] { return !RequestedIds().empty(); });
            Deliver(TABLE, Words({0, 0, 5, 0}));
            ExeIoSleep(5000);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "");
}

TEST_F(FcArchiveTest, ExpansionHooksDecideWhatIsWritten) {
    static const u8 kExpanded[] = {9, 8, 7};
    struct Case {
        u32 result;
        bool fetchedAgain;
    } cases[] = {{1, false}, {0, true}};
    for (u32 i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // The hook is a plain function pointer, so its lambda cannot capture; the case's result
        // reaches it through a static.
        static u32 s_result;
        s_result = c.result;
        FcFileHooks hooks{};
        hooks.expand = [](u32, u32, const void*, u32, bool, uptr*, void** out, u32* size) -> u32 {
            // A result of 1 supplies the bytes to write. They are a heap copy, so the static array
            // itself is not handed out.
            if (s_result == 1) {
                *out = MEM_DUP(kExpanded, 3, 0);
                *size = 3;
            }
            // In the second case the first call returns 0, which discards the file and has it
            // requested again. The second call returns 1 and its three bytes are stored.
            const u32 r = s_result;
            s_result = 1;  // the copy fetched again expands
            return r;
        };
        FcSetFileHooks(&hooks);
        StartWithTable();
        RequestName(Name(i));
        WaitRequested(1);
        Deliver(New(i));
        if (c.fetchedAgain) {
            WaitRequested(2);
            Deliver(New(i));
        }
        ASSERT_TRUE(WaitFor([&] { return State().batches == 0; }));
        Settle();
        EXPECT_EQ(GetStream(New(i), 0), std::vector<u8>(kExpanded, kExpanded + 3));
        FcStop();
        std::lock_guard<std::mutex> hold(g_server.lock);
        g_server.packets.clear();
    }
}

}  // namespace

namespace {

TEST_F(FcArchiveTest, FilesOfTheArchiveTaskKindAreStoredOnlyByTheArchivePump) {
    FcFileHooks hooks{};
    hooks.kind = [](u32, const void*, u32) -> u32 { return FC_KIND_ARCHIVE_TASK; };
    FcSetFileHooks(&hooks);
    TaskProbe probe;
    {
        // Starting the client under the probe's property set makes that set the archive task; the
        // same scope has to be current for FcArchivePump to store anything.
        CPropScope scope(probe.task->set);
        StartWithTable();
    }
    RequestName(NAME);
    WaitRequested(1);
    ASSERT_TRUE(Deliver(NEW));
    ExeIoSleep(30);  // the store timer moves it aside and leaves it
    EXPECT_FALSE(ExeFileExists(m_archive, NEW, 0));
    EXPECT_EQ(FcArchivePump(), 0u);  // not on the archive task
    EXPECT_FALSE(ExeFileExists(m_archive, NEW, 0));
    {
        CPropScope scope(probe.task->set);
        // The pump returns how many files it stored. It is repeated because the file may not be
        // ready for it yet; the call after it finds nothing left.
        ASSERT_TRUE(WaitFor([] { return FcArchivePump() == 1; }));
        EXPECT_EQ(FcArchivePump(), 0u);
    }
    EXPECT_EQ(GetStream(NEW, 0), Content(NEW));
    EXPECT_EQ(State().batches, 0u);
    EXPECT_EQ(FcArchivePendingCount(), 0u);
}

}  // namespace

namespace {

// A map-like file (stored on the archive task) reads another file when it expands. Whichever
// arrives first, the map is written only after what it reads; a file nobody fetches is not waited for.
TEST_F(FcArchiveTest, AFileWhoseExpansionReadsAnotherWaitsWhileThatOneIsOnItsWay) {
    const bool requested[] = {true, false};  // the file read is in the map's batch
    for (u32 i = 0; i < std::size(requested); ++i) {
        SCOPED_TRACE(i);
        // Statics, because the hooks below cannot capture. Ids differ per round: names 0 and 1
        // first, then 2 and 3.
        static u32 s_map, s_read;
        static std::vector<u32> s_expanded;  // name ids in the order their expansions ran
        s_map = Name(2 * i);
        s_read = Name(2 * i + 1);
        s_expanded.clear();
        FcFileHooks hooks{};
        hooks.kind = [](u32 nameId, const void*, u32) -> u32 { return nameId == s_map ? u32(FC_KIND_ARCHIVE_TASK) : 0u; };
        // Returns 1 without setting any output, so the received bytes are stored unchanged; the
        // hook serves to record the order.
        hooks.expand = [](u32 nameId, u32, const void*, u32, bool, uptr*, void**, u32*) -> u32 {
            s_expanded.push_back(nameId);
            return 1;
        };
        hooks.needs = [](u32 nameId, const void*, u32, Array<u32>* ids) {
            if (nameId == s_map)
                ids->Push(s_read);
        };
        FcSetFileHooks(&hooks);
        TaskProbe probe;
        {
            CPropScope scope(probe.task->set);
            StartWithTable();
        }
        const u32 names[] = {s_map, s_read};
        // The count decides whether the second name is part of the batch; with 1 it is ignored and
        // the file read is not on its way.
        FcRequestFiles(names, requested[i] ? 2 : 1, 0);
        Connect();
        WaitRequested(requested[i] ? 2 : 1);
        ASSERT_TRUE(Deliver(New(2 * i)));
        {
            CPropScope scope(probe.task->set);
            if (requested[i]) {
                ExeIoSleep(30);
                // The map has arrived but is held back while the file it reads is outstanding, so
                // the pump stores nothing.
                EXPECT_EQ(FcArchivePump(), 0u);
                EXPECT_FALSE(ExeFileExists(m_archive, New(2 * i), 0));
                ASSERT_TRUE(Deliver(New(2 * i + 1)));
            }
            // The file read has kind 0 and is stored without the pump, so the count of 1 is the
            // map alone.
            ASSERT_TRUE(WaitFor([] { return FcArchivePump() == 1; }));
        }
        ASSERT_TRUE(WaitFor([&] { return State().batches == 0; }));
        EXPECT_EQ(GetStream(New(2 * i), 0), Content(New(2 * i)));
        EXPECT_EQ(s_expanded, (requested[i] ? std::vector<u32>{s_read, s_map} : std::vector<u32>{s_map}));
        FcStop();
        FcSetFileHooks(nullptr);
        std::lock_guard<std::mutex> hold(g_server.lock);
        g_server.packets.clear();
    }
}

}  // namespace
