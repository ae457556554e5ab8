// The download front end over the real file client and the test file server on 127.0.0.1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Prop.h"
#include "Net/Download/DnFront.h"
#include "Net/FileClient/FcInternal.h"
#include "Net/FileClient/tests/FcTestServer.h"
#include "Os/ExeFile.h"
#include "Os/ExeIo.h"
#include "Os/OsSingleInstance.h"
#include "Os/Platform/Win/PlatMutex.h"
#include "Os/tests/OsTestDir.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

const auto* const g_dataDir = QzAddFileEnvironment(new ExeTestDataDirEnvironment, __FILE__);

constexpr u32 MANIFEST = 0x70001;
constexpr u32 TABLE = 0x70002;

std::vector<u8> Content(u32 dataId, u32 size) {
    std::vector<u8> c(size);
    for (u32 i = 0; i < size; ++i)
        c[i] = u8((dataId * 7 + i / 3) & 0xFF);
    return c;
}

int g_fileCallbacks = 0;
int g_idleCallbacks = 0;

bool NoSplash(bool, bool, bool, uptr) {
    return true;
}

class DnFrontLoopbackTest : public testing::Test {
protected:
    OsTestFolder m_folder{"dnloop"};
    FcTestServer m_server;

    void SetUp() override {
        DnResetForTest();
        FcTestPointClientAt(m_server);
        m_server.SetHello(MANIFEST, TABLE);
        DnSetArchivePathForTest(OsTestProgPath(m_folder.path + "/Qz.dat").c_str());
        DnSetPatchStartupForTest([] { return 1u; });
        DnSetSplashForTest(NoSplash);
        PlatMutexSetFolderForTest(m_folder.path.c_str());
    }
    void TearDown() override {
        DnSetSplashForTest(nullptr);
        DnSetPatchStartupForTest(nullptr);
        DnSetArchivePathForTest(nullptr);
        DnResetForTest();
        OsSingleInstanceResetForTest();
        PlatMutexSetFolderForTest(nullptr);
        FcTestRestoreClient();
    }
    void Serve(u32 count) {
        std::vector<u8> table(4);
        for (u32 i = 0; i < count; ++i) {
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
    PropSet* set = PropSetCreate(PROP_FLAG_INTERACTIVE);
    {
        CPropScope scope(set);
        ASSERT_TRUE(DnStart(false, false, false, 0, false));
        DnTrackBegin(false, false);
        std::vector<u32> names;
        for (u32 i = 0; i < COUNT; ++i)
            names.push_back(FcTestNameId(i));
        g_fileCallbacks = g_idleCallbacks = 0;
        const u32 id = DnRequestFiles(COUNT, names.data(), DN_REQ_TRACK_A | DN_REQ_URGENT);
        EXPECT_NE(id, DN_REQUEST_REFUSED);
        EXPECT_EQ(DnTrackedCount(DN_LIST_A), 1u);
        DnAddCallback([] { ++g_fileCallbacks; }, false);
        DnAddCallback([] { ++g_idleCallbacks; }, true);

        DnProgressFigures f{};
        u32 lastEstimate = 0;
        bool monotonic = true;
        for (u32 n = 0; n < 10000; ++n) {
            DnGetProgressFigures(&f);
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

        ExeArchiveFile* archive = DnArchiveGet();
        for (u32 i = 0; i < COUNT; ++i)
            EXPECT_TRUE(ExeFileExists(archive, FcTestDataId(i), 0)) << i;
    }
    PropSetDestroy(set);
    DnStop();
}


int g_keptRuns = 0;
int g_removedRuns = 0;
bool g_fileWasThere = false;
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

}  // namespace
