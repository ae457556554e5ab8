// The download front end over the real file client and the test file server on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/DebugTrace.h"
#include "Base/rtl/File.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelFile.h"
#include "Tools/ContentKit/MdlStoredWriter.h"
#include "Engine/Map/MapBloat.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Tools/ContentKit/PropsTestChunk.h"
#include "Net/Download/DnDialog.h"
#include "Net/Download/DnFront.h"
#include "Net/Download/DnSplash.h"
#include "Net/FileClient/FcInternal.h"
#include "Net/FileClient/tests/FcTestClient.h"
#include "Os/Evt.h"
#include "Os/EvtInternal.h"
#include "Os/ExeFile.h"
#include "Os/ExeIo.h"
#include "Os/OsSingleInstance.h"
#include "Os/OsWindow.h"
#include "Os/Platform/Win/PlatMutex.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Os/tests/OsTestDir.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

// Drives the download front end through whole runs: a local server is loaded with content, the
// front end starts, files are requested by name id, and the archive is read back under the data
// id. The shared fixture sets up the server, the archive path and the hooks before a test and
// undoes them afterwards. Progress queries move a run along, since callbacks run inside them, so
// the tests poll with short sleeps and a pass limit. Results of callbacks and hooks land in
// globals, which a test resets before it requests anything. The splash tests swap in a fast clock,
// and the map test runs its front end calls inside an event task.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Both ids are announced in the server's hello. The tests serve their file table under TABLE,
// which is how the client learns which data id belongs to a name id.
constexpr u32 MANIFEST = 0x70001;
constexpr u32 TABLE = 0x70002;

// Makes content that can be told apart by id: a value is held for three bytes, then rises by one,
// wrapping at 256. Data id 1 gives 7, 7, 7, 8, 8, 8 and so on.
std::vector<u8> Content(u32 dataId, u32 size) {
    std::vector<u8> c(size);
    for (u32 i = 0; i < size; ++i)
        c[i] = u8((dataId * 7 + i / 3) & 0xFF);
    return c;
}

// Globals because the callbacks are lambdas without captures. A test sets them to 0 before its
// request, as the counts survive from one test to the next.
int g_fileCallbacks = 0;
int g_idleCallbacks = 0;

// Replaces the splash in SetUp and reports success at once, so DnStart can return true without a
// window. Tests of the real splash take it out again.
bool NoSplash(bool, bool, bool, uptr) {
    return true;
}

// The folder is declared before the server and both outlive TearDown, so the archive's directory
// still exists while the front end is being reset.
class DnFrontLoopbackTest : public testing::Test {
protected:
    OsTestFolder m_folder{"dnloop"};
    LocalFileServer m_server;

    // The reset comes first so that hooks and paths are set on a fresh front end. The archive and
    // the single-instance lock both go to this test's folder, which keeps runs apart.
    void SetUp() override {
        DnResetForTest();
        FcTestPointClientAt(m_server);
        m_server.SetHello(MANIFEST, TABLE);
        DnSetArchivePathForTest(OsTestProgPath(m_folder.path + "/Qz.dat").c_str());
        // An answer of 1 lets DnCheckReady go on to open the archive; with 0 it would return
        // false.
        DnSetPatchStartupForTest([] { return 1u; });
        DnSetSplashForTest(NoSplash);
        PlatMutexSetFolderForTest(m_folder.path.c_str());
    }
    // Takes back every hook of SetUp. The front end is reset while the lock folder and the client
    // settings still point at the test's own, and those two are restored last.
    void TearDown() override {
        DnSetSplashForTest(nullptr);
        DnSetPatchStartupForTest(nullptr);
        DnSetArchivePathForTest(nullptr);
        DnResetForTest();
        OsSingleInstanceResetForTest();
        PlatMutexSetFolderForTest(nullptr);
        FcTestRestoreClient();
    }
    // Publishes count files and the table that lists them. The table is four zero bytes followed
    // by 12 bytes a file, so 12 files make 4 + 144 = 148 bytes. File sizes differ, from 2,000
    // bytes for index 0 to 2,407 for index 11.
    void Serve(u32 count) {
        std::vector<u8> table(4);
        for (u32 i = 0; i < count; ++i) {
            // A table entry is three little-endian words in this order: data id, name id, zero.
            for (u32 w : {FcTestDataId(i), FcTestNameId(i), 0u}) {
                u8 b[4];
                LeWrite32(b, w);
                table.insert(table.end(), b, b + 4);
            }
            const std::vector<u8> c = Content(FcTestDataId(i), 2000 + 37 * i);
            m_server.AddContent(FcTestDataId(i), c.data(), u32(c.size()));
        }
        m_server.AddContent(TABLE, table.data(), u32(table.size()));
    }
};

TEST_F(DnFrontLoopbackTest, TrackedRequestDownloadsToFullEstimateAndRunsTheCallbacks) {
    constexpr u32 COUNT = 12;
    Serve(COUNT);
    DnInit(true);
    ASSERT_TRUE(DnCheckReady());
    // DnStart needs a current property set and ends the process without one. The inner block makes
    // the scope let go of the set before it is destroyed.
    PropSet* set = PropSetCreate(PROP_FLAG_INTERACTIVE);
    {
        CPropScope scope(set);
        ASSERT_TRUE(DnStart(false, false, false, 0, false));
        DnTrackBegin(false, false);
        std::vector<u32> names;
        for (u32 i = 0; i < COUNT; ++i)
            names.push_back(FcTestNameId(i));
        // The counters are cleared before the request, and the callbacks are added after it: with
        // no request pending, a callback would run at once and prove nothing about the download.
        g_fileCallbacks = g_idleCallbacks = 0;
        const u32 id = DnRequestFiles(COUNT, names.data(), DN_REQ_TRACK_A | DN_REQ_URGENT);
        EXPECT_NE(id, DN_REQUEST_REFUSED);
        EXPECT_EQ(DnTrackedCount(DN_LIST_A), 1u);
        DnAddCallback([] { ++g_fileCallbacks; }, false);
        DnAddCallback([] { ++g_idleCallbacks; }, true);

        DnProgressFigures f{};
        u32 lastEstimate = 0;
        bool monotonic = true;
        // The loop waits for the full estimate and for the idle callback, as the two need not come
        // in the same pass. The limit of 10,000 passes turns a stuck download into a failed test
        // and not a hang.
        for (u32 n = 0; n < 10000; ++n) {
            DnGetProgressFigures(&f);
            // The estimate may stand still but must not fall from one query to the next; the first
            // pass compares with 0 and so holds trivially.
            monotonic &= f.estimate >= lastEstimate;
            lastEstimate = f.estimate;
            if (f.estimate == DN_ESTIMATE_FULL && g_idleCallbacks)
                break;
            ExeIoSleep(1);
        }
        EXPECT_EQ(f.estimate, DN_ESTIMATE_FULL);
        EXPECT_EQ(f.percent, 100u);
        EXPECT_TRUE(monotonic);
        EXPECT_EQ(g_fileCallbacks, 1);
        EXPECT_EQ(g_idleCallbacks, 1);
        EXPECT_EQ(DnTrackedCount(DN_LIST_A), 0u);  // freed once the client was idle
        EXPECT_GT(f.bytes, 0u);
        DnTrackEnd();

        // The archive is looked into before DnStop, while the front end still holds it open. The
        // files are found by data id, although they were requested by name id.
        ExeArchiveFile* archive = DnArchiveGet();
        for (u32 i = 0; i < COUNT; ++i)
            EXPECT_TRUE(ExeFileExists(archive, FcTestDataId(i), 0)) << i;
    }
    PropSetDestroy(set);
    DnStop();
}

// A file server that accepts the connection and never says hello: the connecting page gives way to
// the failure page once the file client's silence limit has passed (the splash's clock runs 100 ms a
// pass), and the run ends there.
u32 g_splashClock = 0;
// Filled by the page hook in the order the pages appear, so the size also tells that no further
// page was shown.
std::vector<std::pair<u32, u32>> g_splashPages;  // page, clock

TEST_F(DnFrontLoopbackTest, ASilentServerLeadsToTheFailurePageWithinTheSilenceLimit) {
    m_server.SetHelloDelay(0, false);
    DnSetSplashForTest(nullptr);
    g_splashClock = 0;
    g_splashPages.clear();
    DnSplashSetClockForTest([] { return g_splashClock; });
    // A pass really sleeps 1 ms but moves the clock by 100, so the 30,000 ms limit is reached
    // after about 300 passes.
    DnSplashSetSleepForTest([](u32) {
        ExeIoSleep(1);
        g_splashClock += 100;
    });
    DnSplashSetPageHookForTest([](DnDialog*, u32 page, const char*) {
        g_splashPages.push_back({page, g_splashClock});
    });
    DnInit(true);
    ASSERT_TRUE(DnCheckReady());
    PropSet* set = PropSetCreate(PROP_FLAG_INTERACTIVE);
    {
        CPropScope scope(set);
        EXPECT_FALSE(DnStart(false, false, false, 0, false));
    }
    PropSetDestroy(set);
    EXPECT_GE(m_server.Openings(), 1u);  // connected: silent, not refused
    // Stopping and taking out the splash hooks comes before the ASSERT, which would leave the test
    // early and skip them.
    DnStop();
    DnSplashResetForTest();
    ASSERT_EQ(g_splashPages.size(), 2u);
    EXPECT_EQ(g_splashPages[0].first, u32{DN_PAGE_CONNECTING});
    EXPECT_EQ(g_splashPages[1].first, u32{DN_PAGE_FAILURE});
    // The clock moves in steps of 100, so the gap between the pages may fall one step short
    // (29,900), and the failure page may come up to two steps late (30,200).
    EXPECT_GE(g_splashPages[1].second - g_splashPages[0].second, DN_SPLASH_SERVER_WAIT_MS - 100);
    EXPECT_LE(g_splashPages[1].second, DN_SPLASH_SERVER_WAIT_MS + 200);
    EXPECT_EQ(DN_SPLASH_SERVER_WAIT_MS, 30000u);
}

// Escape on a connecting page closes the splash as its close box does: the run ends there, long
// before the silence limit and without a failure page. Enter, with no button to press, changes nothing.
TEST_F(DnFrontLoopbackTest, EscapeOnAConnectingPageEndsStartUpAtOnceAndEnterDoesNothing) {
    // The first member is passed as DnStart's first argument and decides which connecting page is
    // expected.
    struct Case {
        bool notInstalled;
        u32 page;
    };
    const Case cases[] = {{false, DN_PAGE_CONNECTING}, {true, DN_PAGE_INSTALL_CONNECTING}};
    m_server.SetHelloDelay(0, false);
    DnSetSplashForTest(nullptr);
    for (const Case& c : cases) {
        g_splashClock = 0;
        g_splashPages.clear();
        // The hooks are set anew in both rounds because the splash is reset at the end of a round.
        DnSplashSetClockForTest([] { return g_splashClock; });
        DnSplashSetSleepForTest([](u32) {
            ExeIoSleep(1);
            g_splashClock += 100;
        });
        // The keys are injected from within the page hook, as soon as a page shows. An ASSERT in
        // here leaves just the lambda and not the test, though the failure is still recorded.
        DnSplashSetPageHookForTest([](DnDialog* dialog, u32 page, const char*) {
            g_splashPages.push_back({page, g_splashClock});
            PlatWindow* w = OsWindowGetHandle(dialog);
            ASSERT_TRUE(w != nullptr);
            // Enter goes first, while the page is still up; after Escape there would be no page
            // left for it to act on.
            for (u32 scan : {0x1Cu, 0x01u}) {  // Enter, then Escape
                ASSERT_TRUE(PlatInjectKey(w, scan, false, true));
                ASSERT_TRUE(PlatInjectKey(w, scan, false, false));
            }
        });
        DnInit(true);
        ASSERT_TRUE(DnCheckReady());
        PropSet* set = PropSetCreate(PROP_FLAG_INTERACTIVE);
        {
            CPropScope scope(set);
            EXPECT_FALSE(DnStart(c.notInstalled, false, false, 0, false));
        }
        PropSetDestroy(set);
        DnStop();
        DnSplashResetForTest();
        EXPECT_FALSE(DnSplashIsOpen());
        EXPECT_EQ(0u, OsWindowGetCount());
        // One page means that no failure page followed. The clock must also stay under 1,000,
        // fewer than ten passes, against 300 for the silence limit.
        ASSERT_EQ(g_splashPages.size(), 1u) << c.notInstalled;
        EXPECT_EQ(g_splashPages[0].first, c.page);
        EXPECT_LT(g_splashClock, 1000u) << c.notInstalled;
        EXPECT_EQ(DnSplashGetLastPhase(), u32{DN_SPLASH_PHASE_SERVER});
        DnResetForTest();
    }
}

// A compact texture file (its top level only) of random 64 x 64 DXT1 blocks.
std::vector<u8> CompactTexture() {
    // A DXT1 block covers 4 x 4 pixels in 8 bytes, so 64 x 64 pixels are 256 blocks or 2,048
    // bytes, which is the loop's 64 * 64 / 2.
    void* image = GrImageAlloc(IMG_FMT_DXT1, {64, 64}, 1);
    auto* top = static_cast<u8*>(ImgLevels(image)[0]);
    // The product wraps in 32 bits, then is shifted and cut to a byte. It depends on the index
    // alone, so a run repeats the same texture: byte 0 is 0 and byte 1 is 187.
    for (u32 i = 0; i < 64 * 64 / 2; ++i) top[i] = u8(i * 2654435761u >> 13);
    Array<u8> out;
    EXPECT_TRUE(ImgAtexWriteAtex(ImgLevels(image), IMG_FMT_DXT1, {64, 64}, 1, &out));
    GrImageFree(image);
    return std::vector<u8>(out.begin(), out.end());
}

bool g_mismatchLogged = false;
// A log listener that looks for the message at every position of the line, so a prefix before it
// does not hide it. The front end logs it when expanded bytes do not begin with the downloaded
// ones.
void CatchMismatch(int, const char16_t* text) {
    for (const char16_t* p = text; *p; ++p)
        if (std::u16string_view(p).starts_with(u"Bloating mismatch")) g_mismatchLogged = true;
}

TEST_F(DnFrontLoopbackTest, DownloadedCompactTextureIsStoredWithItsWholeChain) {
    const std::vector<u8> compact = CompactTexture();
    std::vector<u8> table(4);
    for (u32 w : {FcTestDataId(0), FcTestNameId(0), 0u}) {
        u8 b[4];
        LeWrite32(b, w);
        table.insert(table.end(), b, b + 4);
    }
    m_server.AddContent(FcTestDataId(0), compact.data(), u32(compact.size()));
    m_server.AddContent(TABLE, table.data(), u32(table.size()));
    g_mismatchLogged = false;
    // Listening starts before the download, since the expansion, and with it a possible mismatch
    // line, happens while the file is being fetched.
    LogAddListener(CatchMismatch);
    DnInit(true);
    ASSERT_TRUE(DnCheckReady());
    PropSet* set = PropSetCreate(PROP_FLAG_INTERACTIVE);
    {
        CPropScope scope(set);
        ASSERT_TRUE(DnStart(false, false, false, 0, false));
        const u32 name = FcTestNameId(0);
        g_idleCallbacks = 0;
        EXPECT_NE(DnRequestFiles(1, &name, DN_REQ_URGENT), DN_REQUEST_REFUSED);
        DnAddCallback([] { ++g_idleCallbacks; }, true);
        DnProgressFigures f{};
        for (u32 n = 0; n < 10000 && !g_idleCallbacks; ++n) {
            DnGetProgressFigures(&f);  // runs the callbacks
            ExeIoSleep(1);
        }
        ASSERT_EQ(g_idleCallbacks, 1);
        ExeArchiveFile* archive = DnArchiveGet();
        u32 marker = 0, size = 0;
        // Opening fills the marker and closing takes the same one back. The bytes that were read
        // stay usable after the close, until ExeFileStreamFree.
        ASSERT_TRUE(ExeFileStreamOpen(archive, FcTestDataId(0), 0, EXE_STREAM_READ, &marker));
        const void* stored = ExeFileStreamRead(archive, FcTestDataId(0), 0, &size);
        ExeFileStreamClose(archive, FcTestDataId(0), 0, &marker);
        ASSERT_NE(stored, nullptr);
        EXPECT_GT(size, compact.size());
        u32 format = 0, levels = 0;
        ImgSize dims{};
        EXPECT_EQ(GrImageLoadFromMemory(size, stored, nullptr, nullptr, &format, &dims, &levels), 1u);
        EXPECT_EQ(format, u32{IMG_FMT_DXT1});
        EXPECT_EQ(dims.width, 64u);
        EXPECT_EQ(dims.height, 64u);
        // A full chain from 64 x 64 halves down to 1 x 1: 64, 32, 16, 8, 4, 2, 1. The server sent
        // the top level alone, so the other six were made on arrival.
        EXPECT_EQ(levels, 7u);
        ExeFileStreamFree(stored);
    }
    PropSetDestroy(set);
    DnStop();
    LogRemoveListener(CatchMismatch);
    EXPECT_FALSE(g_mismatchLogged);
}

// Copies a stream out of the archive and releases the archive's buffer. A stream that cannot be
// opened or read gives an empty vector, the same as an empty one, so callers must know that they
// expect bytes.
std::vector<u8> StoredStream(ExeArchiveFile* archive, u32 dataId, u32 stream) {
    u32 marker = 0, size = 0;
    if (!ExeFileStreamOpen(archive, dataId, stream, EXE_STREAM_READ, &marker))
        return {};
    const void* data = ExeFileStreamRead(archive, dataId, stream, &size);
    ExeFileStreamClose(archive, dataId, stream, &marker);
    if (!data)
        return {};
    const auto* bytes = static_cast<const u8*>(data);
    std::vector<u8> copy(bytes, bytes + size);
    ExeFileStreamFree(data);
    return copy;
}

// The archive task: a bound task, driven by the test on its own clock, that runs the work handed
// to it through an application event.
constexpr u32 RUN_WORK_EVENT = 0x7E57;
std::atomic<u32> g_taskNow{0};
// The slot doubles as the sign of progress: while it holds something, the task has not yet taken
// the work.
std::function<void()> g_taskWork;
EvtTask* g_archiveTask = nullptr;

// Other application events are left unhandled. The slot is emptied before the work runs; the
// explicit nullptr is needed because a moved-from std::function has no specified content, and
// RunInTask tests it.
void RunWork(EvtDispatchState* state, const void* payload) {
    if (LeRead32(payload) != RUN_WORK_EVENT)
        return;
    std::function<void()> work = std::move(g_taskWork);
    g_taskWork = nullptr;
    if (work)
        work();
    *state->handled = 1;
}

// Runs inside the new task, the one place where EvtGetCurrentTask yields its handle. RunInTask
// posts to that handle, so it has to be set before any work is handed over.
void StartArchiveTask(EvtDispatchState*, const void*) {
    g_archiveTask = EvtGetCurrentTask();
    EvtRegisterHandler(EVT_GROUP_APP, RunWork, 0);
}

// Moves the test's clock first and then runs one round of the event worker. The 17 ms match the
// frame period set in ArchiveTaskScope.
void RunPass(u32 advanceMs = 17) {
    g_taskNow += advanceMs;
    EvtWorkerRun(g_taskNow, 1);
}

// Hands work to the task and pumps until it was taken, for at most 100 passes or 1,700 ms of test
// time. The work is stored before the event is posted, so the handler finds it. False means it did
// not run.
bool RunInTask(std::function<void()> work) {
    g_taskWork = std::move(work);
    EvtPostEvent(g_archiveTask, 0, RUN_WORK_EVENT, nullptr, 0);
    for (int i = 0; i < 100 && g_taskWork; ++i)
        RunPass();
    return !g_taskWork;
}

// Installs the clock before the task exists, then runs one pass without advancing time so that
// StartArchiveTask has set the handle when the constructor returns.
struct ArchiveTaskScope {
    ArchiveTaskScope() {
        EvtSetPollRegistrationForTest(false);
        EvtSetClockForTest([] { return g_taskNow.load(); });
        EvtSetFrameRate(0);
        EvtSetDefaultFramePeriod(17);
        g_archiveTask = nullptr;
        EvtTaskSchedule(EvtTaskCreate(EVT_TASK_BOUND, StartArchiveTask, 0, nullptr));
        RunPass(0);
    }
    // Asks the tasks to quit and gives them up to eight passes of a second each to end. The reset
    // and the real clock come after that, as the passes still run on the test's clock.
    ~ArchiveTaskScope() {
        EvtQuit();
        for (int i = 0; i < 8 && EvtGetLiveTaskCountForTest(); ++i)
            RunPass(1000);
        EvtResetForTest();
        ExeIoResetQuitForTest();
        EvtSetClockForTest(nullptr);
        g_archiveTask = nullptr;
    }
};

// Maps are stored only on the archive task (the task that started the client), whose progress
// queries are the pumps that store them.
TEST_F(DnFrontLoopbackTest, DownloadedMapKeepsItsBytesAndGainsItsConvertedForm) {
    MapTestImage image = MapTestMinimal(MAP_CODE_STRIPPED);
    image.Data(MAP_COMPONENT_PROPS, MAP_CODE_STRIPPED, PropsTestSource({}))
        .Deps(MAP_COMPONENT_PROPS, MAP_CODE_STRIPPED, MapTestDependencies({u"props.src"}));
    const std::vector<u8> map = image.Build();
    const u32 id = FcTestDataId(0);
    std::vector<u8> table(4);
    for (u32 w : {id, FcTestNameId(0), 0u}) {
        u8 b[4];
        LeWrite32(b, w);
        table.insert(table.end(), b, b + 4);
    }
    m_server.AddContent(id, map.data(), u32(map.size()));
    m_server.AddContent(TABLE, table.data(), u32(table.size()));
    DnInit(true);
    ASSERT_TRUE(DnCheckReady());
    {
        ArchiveTaskScope task;
        ASSERT_NE(g_archiveTask, nullptr);
        bool started = false;
        g_idleCallbacks = 0;
        // The start happens inside the task because that makes it the archive task. The result is
        // carried out in a variable, since an ASSERT in the lambda would not end the test.
        ASSERT_TRUE(RunInTask([&] {
            started = DnStart(false, false, false, 0, false);
            const u32 name = FcTestNameId(0);
            EXPECT_NE(DnRequestFiles(1, &name, DN_REQ_URGENT), DN_REQUEST_REFUSED);
            DnAddCallback([] { ++g_idleCallbacks; }, true);
        }));
        ASSERT_TRUE(started);
        for (u32 n = 0; n < 10000 && !g_idleCallbacks; ++n) {
            // The query is handed to the task as well: made from the test itself, it would not
            // store the map.
            RunInTask([] {
                DnProgressFigures f{};
                DnGetProgressFigures(&f);
            });
            ExeIoSleep(1);
        }
        EXPECT_EQ(g_idleCallbacks, 1);
    }
    ExeArchiveFile* archive = DnArchiveGet();
    EXPECT_EQ(StoredStream(archive, id, 0), map);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    Array<u8> expected;
    // The expected form is made by converting the same bytes directly. It must not be empty, or a
    // missing stream 1, which reads as empty, would compare equal to it.
    EXPECT_EQ(
        MapBloat(u"m", u32(map.size()), map.data(), MAP_KIND_CLIENT, MAP_CODE_BLOATED, &progress, &expected), 1u);
    EXPECT_GT(expected.Count(), 0u);
    EXPECT_EQ(StoredStream(archive, id, 1), std::vector<u8>(expected.begin(), expected.end()));
    DnStop();
}

int g_keptRuns = 0;
int g_removedRuns = 0;
bool g_fileWasThere = false;
// Looks into the archive at the moment of the call, which shows that the file was already stored
// when the idle callbacks ran.
void KeptIdle() {
    ++g_keptRuns;
    g_fileWasThere = ExeFileExists(DnArchiveGet(), FcTestDataId(0), 0);
}
void RemovedIdle() {
    ++g_removedRuns;
}

// An idle callback added while a request is pending runs once, after the file arrived; one removed
// before that never runs.
TEST_F(DnFrontLoopbackTest, IdleCallbacksAddedWhilePendingRunOnceAndRemovedOnesNever) {
    Serve(1);
    DnInit(true);
    ASSERT_TRUE(DnCheckReady());
    PropSet* set = PropSetCreate(PROP_FLAG_INTERACTIVE);
    {
        CPropScope scope(set);
        ASSERT_TRUE(DnStart(false, false, false, 0, false));
        g_keptRuns = g_removedRuns = 0;
        g_fileWasThere = false;
        const u32 name = FcTestNameId(0);
        EXPECT_NE(DnRequestFiles(1, &name, DN_REQ_URGENT), DN_REQUEST_REFUSED);
        DnAddCallback(KeptIdle, true);
        DnAddCallback(RemovedIdle, true);
        DnAddCallback(KeptIdle, true);  // held once
        EXPECT_EQ(DnCallbackCount(true), 2u);
        DnRemoveCallback(RemovedIdle);
        EXPECT_EQ(DnCallbackCount(true), 1u);
        EXPECT_EQ(g_keptRuns, 0);
        for (u32 n = 0; n < 10000 && !g_keptRuns; ++n) {
            DnProgressFigures f{};
            DnGetProgressFigures(&f);
            ExeIoSleep(1);
        }
        // A few more rounds: the callback is not run again.
        for (u32 n = 0; n < 50; ++n) {
            DnProgressFigures f{};
            DnGetProgressFigures(&f);
            ExeIoSleep(1);
        }
        EXPECT_EQ(g_keptRuns, 1);
        EXPECT_TRUE(g_fileWasThere);
        EXPECT_EQ(g_removedRuns, 0);
        EXPECT_EQ(DnCallbackCount(true), 0u);
    }
    PropSetDestroy(set);
    DnStop();
}

// Serves one file under test id 0 and waits until the download went idle.
class DnModelLoopbackTest : public DnFrontLoopbackTest {
protected:
    // Like Serve for a single file, but with bytes chosen by the test. The table is 16 bytes: the
    // zero head and one entry.
    void ServeOne(const std::vector<u8>& content) {
        std::vector<u8> table(4);
        for (u32 w : {FcTestDataId(0), FcTestNameId(0), 0u}) {
            u8 b[4];
            LeWrite32(b, w);
            table.insert(table.end(), b, b + 4);
        }
        m_server.AddContent(FcTestDataId(0), content.data(), u32(content.size()));
        m_server.AddContent(TABLE, table.data(), u32(table.size()));
    }
    // Requests the file and polls until the idle callback has run, giving up after 10,000 passes.
    // Call it after DnStart succeeded; true means that the callback ran exactly once.
    bool Download() {
        const u32 name = FcTestNameId(0);
        g_idleCallbacks = 0;
        EXPECT_NE(DnRequestFiles(1, &name, DN_REQ_URGENT), DN_REQUEST_REFUSED);
        DnAddCallback([] { ++g_idleCallbacks; }, true);
        for (u32 n = 0; n < 10000 && !g_idleCallbacks; ++n) {
            DnProgressFigures f{};
            DnGetProgressFigures(&f);
            ExeIoSleep(1);
        }
        return g_idleCallbacks == 1;
    }
};

std::vector<std::string> g_traces;
// Copies the text, so the list does not depend on the caller's buffer.
void CatchTrace(const char* text) {
    g_traces.push_back(text);
}

TEST_F(DnModelLoopbackTest, AStoredModelArrivesExpandedInTwoStepsAndOpensWithoutRebloating) {
    MdlStoredData data;
    data.meshes.resize(1);
    // One mesh, an empty animation and two small extra chunks. The image chunk and the extra chunk
    // are what should turn up as streams of their own next to the model and its collision.
    ServeOne(MdlStoredWriteFile(MDL_FILE_TYPE_IMPOSTOR, data, MdlStoredAnim{},
                                {{MDL_CHUNK_IMPOSTOR_IMAGE, {1, 2, 3}}, {MDL_CHUNK_IMPOSTOR_EXTRA, {4}}}));
    DnInit(true);
    ASSERT_TRUE(DnCheckReady());
    PropSet* set = PropSetCreate(PROP_FLAG_INTERACTIVE);
    {
        CPropScope scope(set);
        ASSERT_TRUE(DnStart(false, false, false, 0, false));
        ASSERT_TRUE(Download());
        ExeArchiveFile* archive = DnArchiveGet();
        for (u32 stream : {MDL_STREAM_IMPOSTOR_IMAGE, MDL_STREAM_BLOATED_MODEL, MDL_STREAM_COLLISION,
                           MDL_STREAM_IMPOSTOR_EXTRA})
            EXPECT_TRUE(ExeFileExists(archive, FcTestDataId(0), stream)) << stream;
    }
    PropSetDestroy(set);
    // The cache opens the name id on the interactive task.
    g_traces.clear();
    DebugTraceSetSink(CatchTrace);
    // One more than the name's length, for the terminating zero. The name is made from the name
    // id, which the archive resolves to the stored data id.
    char16_t name[FILE_ID_NAME_CHARS + 1];
    FileIdToName(FcTestNameId(0), name);
    CModelData* d = nullptr;
    CModelAnim* a = nullptr;
    ModelFileOpen(name, &d, &a, nullptr);
    DebugTraceSetSink(nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->meshes.count, 1u);
    EXPECT_EQ(a->sequences.size(), 1u);
    // A trace with this word would mean that the model was converted again on opening and its
    // stored expanded stream was not used.
    for (const std::string& t : g_traces) EXPECT_EQ(t.find("Rebloating"), std::string::npos) << t;
    // ModelFileOpen hands both objects to the caller, who deletes them.
    delete d;
    delete a;
    DnStop();
}

TEST_F(DnModelLoopbackTest, AModelWithOneBadChunkIsStoredOnceAndLoadsWithoutIt) {
    MdlStoredData data;
    data.meshes.resize(1);
    // The list is written with the single name "a" and a 2 beside it; this chunk is the one the
    // loader has to drop.
    ServeOne(MdlStoredWriteFile(MDL_FILE_TYPE_MODEL, data, MdlStoredAnim{},
                                {{MDL_CHUNK_STORED_TEXTURE_NAMES, MdlStoredWriteList({u"a"}, 2)}}));
    DnInit(true);
    ASSERT_TRUE(DnCheckReady());
    PropSet* set = PropSetCreate(PROP_FLAG_INTERACTIVE);
    {
        CPropScope scope(set);
        ASSERT_TRUE(DnStart(false, false, false, 0, false));
        ASSERT_TRUE(Download());
        EXPECT_EQ(m_server.FilesSent(), 2u);  // the table and the model, once
        EXPECT_TRUE(ExeFileExists(DnArchiveGet(), FcTestDataId(0), 0));
        EXPECT_TRUE(ExeFileExists(DnArchiveGet(), FcTestDataId(0), MDL_STREAM_BLOATED_MODEL));
    }
    PropSetDestroy(set);
    char16_t name[FILE_ID_NAME_CHARS + 1];
    FileIdToName(FcTestNameId(0), name);
    CModelData* d = nullptr;
    // The null in place of the animation asks for the model data alone.
    ModelFileOpen(name, &d, nullptr, nullptr);
    ASSERT_NE(d, nullptr);
    // The mesh survives while the texture names come out empty: the bad chunk costs its own
    // content and not the whole model.
    EXPECT_EQ(d->meshes.count, 1u);
    EXPECT_EQ(d->textureNames.count, 0u);
    delete d;
    DnStop();
}

}  // namespace
