// The real download front end and file client of the client tests, against the loopback file
// server: files served by name id from a dependency table, the front end's archive in a test
// folder, started on the test task as the client's start-up does.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Net/Download/DnFront.h"
#include "Net/FileClient/tests/FcTestClient.h"
#include "Os/OsSingleInstance.h"
#include "Os/Platform/Win/PlatMutex.h"
#include "Os/tests/OsTestDir.h"

namespace clitest {

struct ServedFile {
    u32 dataId;
    u32 nameId;
    std::vector<u8> content;
};

// After the fixture's set-up (the task runs): replaces the recording file client by the real one
// pointed at `files`, serves `served`, and starts the front end with its archive in `folder`.
inline void FrontEndOnFileServer(LocalFileServer& files, const OsTestFolder& folder, const std::vector<ServedFile>& served,
                                 const std::function<void(std::function<void()>)>& inTask) {
    constexpr u32 MANIFEST = 0x70001;
    constexpr u32 TABLE = 0x70002;
    DnResetForTest();
    DnSetFileClientForTest(nullptr);
    FcTestPointClientAt(files);
    files.SetHello(MANIFEST, TABLE);
    std::vector<u8> table(4);
    for (const ServedFile& f : served) {
        for (u32 w : {f.dataId, f.nameId, 0u}) {
            u8 b[4];
            LeWrite32(b, w);
            table.insert(table.end(), b, b + 4);
        }
        files.AddContent(f.dataId, f.content.data(), u32(f.content.size()));
    }
    files.AddContent(TABLE, table.data(), u32(table.size()));
    DnSetArchivePathForTest(OsTestProgPath(folder.path + "/Qz.dat").c_str());
    DnSetPatchStartupForTest([] { return 1u; });
    DnSetSplashForTest([](bool, bool, bool, uptr) { return true; });
    PlatMutexSetFolderForTest(folder.path.c_str());
    DnInit(true);
    ASSERT_TRUE(DnCheckReady());
    bool started = false;
    inTask([&] { started = DnStart(false, false, false, 0, false); });
    ASSERT_TRUE(started);
}

// After the fixture's tear-down (DnStop before it, while the archive is there).
inline void FrontEndOffFileServer() {
    DnSetSplashForTest(nullptr);
    DnSetPatchStartupForTest(nullptr);
    DnSetArchivePathForTest(nullptr);
    OsSingleInstanceResetForTest();
    PlatMutexSetFolderForTest(nullptr);
    FcTestRestoreClient();
}

}  // namespace clitest
