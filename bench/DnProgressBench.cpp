// A loading screen calls the download front end every frame: one pump plus one progress query while
// nothing is downloading must cost microseconds. The file client runs for real over a temporary
// archive; its server side is an idle stand-in.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "Base/rtl/Prop.h"
#include "Net/Download/DnFront.h"
#include "Net/FileClient/FcInternal.h"
#include "Os/OsSingleInstance.h"
#include "Os/Platform/Win/PlatMutex.h"

namespace {

// The entries are filled by position, so they must stay in the order of the members of
// FcServerOps. The table reports a connected server, ignores requests and sets all three output
// figures to zero, so nothing is ever delivered.
const FcServerOps kIdleServer = {
    [](u32) {},
    [] {},
    [] { return u32(FC_STATUS_CONNECTED); },
    [](u32, const FcRequestEntry*) {},
    [](u32) {},
    [] {},
    [] {},
    [](u32) {},
    [](u32* a, u32* b, u32* c) { *a = *b = *c = 0; },
};

// Reports success without showing anything, whatever the arguments.
bool NoSplash(bool, bool, bool, uptr) {
    return true;
}

void BM_PumpAndProgressIdle(benchmark::State& state) {
    std::string dir = "/tmp/qz-dnbench-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable buffer, and dir holds
    // the real folder name afterwards.
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::u16string path;
    // Widens the path and turns slashes into backslashes: "/tmp/x/Qz.dat" becomes "\tmp\x\Qz.dat".
    // Copying char by char is enough because the path is ASCII. dir itself keeps its slashes for
    // the calls that take the host path.
    for (char ch : dir + "/Qz.dat")
        path.push_back(ch == '/' ? u'\\' : char16_t(ch));
    // The reset comes first, then the archive path, the hooks and the mutex folder, all in place
    // before DnInit runs.
    DnResetForTest();
    DnSetArchivePathForTest(path.c_str());
    DnSetPatchStartupForTest([] { return 1u; });
    DnSetSplashForTest(NoSplash);
    FcSetServerOpsForTest(&kIdleServer);
    PlatMutexSetFolderForTest(dir.c_str());
    DnInit(true);
    if (!DnCheckReady()) {
        state.SkipWithError("archive not opened");
        return;
    }
    PropSet* set = PropSetCreate(PROP_FLAG_INTERACTIVE);
    {
        // The inner block ends the scope before PropSetDestroy frees the set it refers to.
        CPropScope scope(set);
        DnStart(false, false, false, 0, false);
        DnTrackBegin(false, false);
        DnProgressFigures f{};
        for (auto _ : state) {
            DnPump();
            DnGetProgressFigures(&f);
            benchmark::DoNotOptimize(f.packed);
        }
        DnTrackEnd();
    }
    PropSetDestroy(set);
    DnStop();
    FcSetServerOpsForTest(nullptr);
    DnSetSplashForTest(nullptr);
    DnSetPatchStartupForTest(nullptr);
    DnSetArchivePathForTest(nullptr);
    DnResetForTest();
    OsSingleInstanceResetForTest();
    PlatMutexSetFolderForTest(nullptr);
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing; the result
    // is ignored, so a leftover folder does not fail the benchmark.
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_PumpAndProgressIdle)->Unit(benchmark::kMicrosecond);

// The arithmetic alone, mid-download.
void BM_EstimatorAndRate(benchmark::State& state) {
    FcProgress base{};
    FcProgress p{};
    p.filesRequested = 4710;
    p.filesDone = 1200;
    p.entriesReleased = 1100;
    p.fileSize = 40000;
    p.fileBytes = 1000;
    DnEstimator e;
    DnRateMeter m;
    // Both states are reset once and then carried through the loop, so the timing covers continued
    // updates, not first calls.
    DnEstimatorReset(&e, &base, 0);
    DnRateReset(&m);
    u32 now = 0;
    for (auto _ : state) {
        // Time and bytes advance together, 1000 bytes per 16 ticks, so each call sees new figures
        // at a steady rate.
        now += 16;
        p.totalBytes += 1000;
        benchmark::DoNotOptimize(DnEstimatorStep(&e, &p, &base, false, now));
        benchmark::DoNotOptimize(DnRateUpdate(&m, p.totalBytes, now));
    }
}
BENCHMARK(BM_EstimatorAndRate);

}  // namespace
