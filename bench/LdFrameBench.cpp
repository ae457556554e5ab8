// The loading frame's and the download indicator's time steps with nothing changed, against one bare
// progress query of the download front end in the same run (the steps should stay within 1.5 times
// it), with the allocations the steady steps make (none). Then the picture the loading frame takes of
// the map: a 1280 x 720 capture scaled to a 1024 x 1024 texture, once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Img/ImgApi.h"
#include "Game/Status/DnStat.h"
#include "Game/Status/GmStatusHost.h"
#include "Game/Status/LdFrame.h"
#include "Net/Download/DnFront.h"
#include "Text/TextCache.h"
#include "Text/TextDecode.h"
#include "Tools/ContentKit/KitStringFile.h"
#include "bench/BenchAllocCount.h"
#include "bench/FrameBenchScope.h"

namespace {

// The status texts decode from one string file of no strings in memory.
std::vector<u8> s_strings;
u32 NameToId(const char16_t*) { return 0; }
void* OpenFile(const char16_t*) { return &s_strings; }
u32 GetSize(void*) { return u32(s_strings.size()); }
const void* Read(void*, u32* size) {
    *size = GetSize(nullptr);
    return s_strings.data();
}
void FreeData(void*, const void*) {}
void CloseFile(void*) {}

// A property set of the benchmark's own holds the text cache the status lines decode through.
struct BenchTexts {
    static constexpr u32 STRINGS = 64;
    PropSet* set = PropSetCreate(0);
    BenchTexts() {
        set->notInteractive = 0;  // the frames touch the device with this set current
        PropSetCurrent(set);
        TimeSetRecorded(1000, 1);  // the tracker reads the set's clock
        s_strings = StringFile(STRINGS, {});
        static const TextFileAccess access = {NameToId, OpenFile, GetSize, Read, FreeData, CloseFile};
        TextCacheSetFileAccess(&access);
        TextSetFileSource([](u32) {}, STRINGS);
        const char16_t* names[] = {u"s0"};
        TextSetLanguageFiles(0, 1, names);
    }
    ~BenchTexts() {
        PropSetCurrent(set);
        FrameSystemShutdown();
        PropSetDestroy(set);
        PropSetCurrent(nullptr);
    }
};

// A tracker that answers at once, with nothing changing.
GmStatusHost SteadyHost() {
    GmStatusHost h = GmStatusDefaultHost();
    h.nowMs = [] { return FrameBenchScope::s_now; };
    h.cancelRequests = [] {};
    h.requestManifest = [] {};
    h.trackBegin = [](bool, bool) {};
    h.trackEnd = [] {};
    h.progress = [](u32* sig, u32* percent, u32* state, u32* bytes, u32* rate, u32* outstanding) {
        DnGetProgress(sig, percent, state, bytes, rate, outstanding);
        *sig = 0;  // the signature the frame starts from: nothing to show
    };
    h.bytesReceived = [] { return 4096u; };
    h.pending = [] { return true; };
    h.serverAddress = [](u8*) {};  // not known yet: read on every step
    h.profileSetting = [](u32, u32) { return 0u; };
    h.setSetting = [](u32, u32, u32) {};
    h.setting = [](u32) { return 0u; };
    h.perfCounter = [](u32, u32) { return 60u; };
    h.timingSamples = [](u32* newest, u32* mean) { *newest = 80, *mean = 90; };
    h.validateMaterial = [](HandleRecord*) { return true; };
    h.mapLoaded = [] { return false; };
    return h;
}

void BM_SteadyTimeSteps(benchmark::State& state) {
    FrameBenchScope scope;
    BenchTexts texts;
    const GmStatusHost host = SteadyHost();
    GmStatusSetHostForTest(&host);
    LdFrameResetForTest();
    static const LdFrameCreateParam param = {12, 0, 0};
    const u32 loading = FrameCreate(0, 0x80, 0, LdFrameProc, reinterpret_cast<uptr>(&param), nullptr);
    const u32 indicator = FrameCreate(0, 0, 3, DnStatProc, 0, nullptr);
    scope.Run(16);
    PropSetCurrent(texts.set);
    const float step[2] = {0.016f, 0.016f};
    // From here on nothing changes.
    for (int i = 0; i < 4; ++i) {
        FrameDeliver(&FrameFromId(loading)->msg, FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(step), 0);
        FrameDeliver(&FrameFromId(indicator)->msg, FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(step), 0);
        FrameBenchScope::s_now += 250;
    }
    double bare = 0, steps = 0;
    u64 allocations = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        u32 sig = 0, percent = 0, st = 0, bytes = 0, rate = 0, files = 0;
        benchmark::DoNotOptimize(DnGetProgress(&sig, &percent, &st, &bytes, &rate, &files));
        auto t1 = std::chrono::steady_clock::now();
        const u64 before = BenchAllocations();
        FrameDeliver(&FrameFromId(loading)->msg, FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(step), 0);
        FrameDeliver(&FrameFromId(indicator)->msg, FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(step), 0);
        allocations += BenchAllocations() - before;
        auto t2 = std::chrono::steady_clock::now();
        bare += std::chrono::duration<double>(t1 - t0).count();
        steps += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["bare_ns"] = benchmark::Counter(bare * 1e9 / double(state.iterations()));
    state.counters["steps_ns"] = benchmark::Counter(steps * 1e9 / double(state.iterations()));
    state.counters["ratio"] = benchmark::Counter(bare > 0 ? steps / bare : 0);
    state.counters["allocations"] = benchmark::Counter(double(allocations));
    FrameDestroy(indicator);
    FrameDestroy(loading);
    scope.Run(16);
    PropSetCurrent(texts.set);
    GmStatusSetHostForTest(nullptr);
}
BENCHMARK(BM_SteadyTimeSteps);

void BM_SnapshotScale(benchmark::State& state) {
    const ImgSize from = {1280, 720}, to = {1024, 1024};
    for (auto _ : state) {
        void* capture = GrImageAlloc(IMG_FMT_ARGB_8888, from, 1);
        void* scaled = GrImageAlloc(IMG_FMT_ARGB_8888, to, 1);
        GrImageScale(ImgLevels(scaled)[0], nullptr, IMG_FMT_ARGB_8888, to, ImgLevels(capture)[0], nullptr,
                     IMG_FMT_ARGB_8888, from, 1.0f);
        benchmark::DoNotOptimize(scaled);
        GrImageFree(scaled);
        GrImageFree(capture);
    }
}
BENCHMARK(BM_SnapshotScale)->Iterations(1);

}  // namespace

