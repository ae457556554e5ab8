// The shadow assignment's sort of 64 shadows by distance from a moving reference point against
// std::sort on the same keys (QZ_BENCH_SMOKE=1 uses 16); and a level-3 frame's nine pool renders
// of box models on the recording device (goal: under 0.5 ms of CPU).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Random.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/AvShadow.h"
#include "Tools/ContentKit/AvBoxModelFile.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/ModelApi.h"
#include "bench/BenchModelWorld.h"

namespace {

const u32 COUNT = std::getenv("QZ_BENCH_SMOKE") ? 16 : 64;

std::vector<float> Positions() {
    RandomSeed(3, 4);
    std::vector<float> p(COUNT * 3);
    for (u32 i = 0; i < COUNT; ++i) {
        p[3 * i] = RandomFloat() * 2000.0f;
        p[3 * i + 1] = RandomFloat() * 2000.0f;
        p[3 * i + 2] = 0;
    }
    return p;
}

// Two reference points far apart, so that each pass reorders the list.
constexpr float FROM[2][3] = {{0, 0, 0}, {2000, 2000, 0}};

void BM_AvShadowSort(benchmark::State& state) {
    const std::vector<float> p = Positions();
    std::vector<HShadow> shadows;
    const float bounds0[3] = {10, 100, 0};
    for (u32 i = 0; i < COUNT; ++i)
        shadows.push_back(AvShadowCreateFromBounds(bounds0, 10, 1, &p[3 * i], false));
    u32 pass = 0;
    for (auto _ : state) AvShadowSortFrom(FROM[++pass & 1]);
    for (HShadow h : shadows) HandleClose(h);
}
BENCHMARK(BM_AvShadowSort);

void BM_StdSortByDistance(benchmark::State& state) {
    const std::vector<float> p = Positions();
    std::vector<std::pair<float, u32>> items(COUNT);
    u32 pass = 0;
    for (auto _ : state) {
        const float* f = FROM[++pass & 1];
        for (u32 i = 0; i < COUNT; ++i) {
            const float dx = f[0] - p[3 * i], dy = f[1] - p[3 * i + 1], dz = f[2] - p[3 * i + 2];
            items[i] = {dx * dx + dy * dy + dz * dz + 0.0001f, i};
        }
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(BM_StdSortByDistance);

constexpr u32 POOL_CAPABILITY = 0x10000;
constexpr u32 FIRST_FILE = 3000;
constexpr u32 RENDERS = 9;

// Nine characters of box models standing near each other, every one holding a pool texture.
struct NineWorld {
    // Made before any property set is current: the default archive is the program's.
    BenchModelWorld models{"/tmp/qz-bench-avshadow-XXXXXX"};
    PropSet* set = nullptr;
    std::vector<HModel> boxes;
    std::vector<HShadow> shadows;
    std::vector<float> positions;

    NineWorld() {
        // The device and the pool are the interactive task's.
        set = PropSetCreate(PROP_FLAG_INTERACTIVE);
        PropSetCurrent(set);
        const float bounds[4] = {0, 0, 4096, 4096};
        MapTestInstallDefault(bounds);
        GrDeviceSelectProfile(models.device, 0);
        for (u32 p = 0; p < GR_DEVICE_PROFILE_COUNT; ++p)
            GrDeviceSetSetting(models.device, p, GR_SETTING_CAPS, POOL_CAPABILITY);
        AvShadowSetLevel(AV_SHADOW_LEVEL_MAX);
        AvShadowStartup();
        models.WriteModels(AvBoxModelFile(12, 70), FIRST_FILE, 1);
        char16_t name[FILE_ID_NAME_CHARS] = {};
        FileIdToName(FIRST_FILE, name);
        for (u32 i = 0; i < RENDERS; ++i) {
            positions.insert(positions.end(), {1000 + 40.0f * float(i % 3), 1000 + 40.0f * float(i / 3), 0});
            boxes.push_back(ModelCreate(name, &positions[3 * i], 0, nullptr));
        }
        // The controlled one last: its immediate assignment hands all nine textures out.
        for (u32 i = 0; i < RENDERS; ++i)
            shadows.push_back(AvShadowCreate(boxes[i], &positions[3 * i], i + 1 == RENDERS));
    }
    ~NineWorld() {
        for (HShadow h : shadows) HandleClose(h);
        for (HModel m : boxes)
            if (m) HandleClose(m);
        ModelRecordReleaseAll();
        // The pool goes before the device does, the property set before the archive.
        AvShadowShutdown();
        MapSetCurrent(nullptr);
        PropSetCurrent(nullptr);
        PropSetDestroy(set);
    }
    bool Ready() const {
        for (HShadow h : shadows) {
            AvShadowState s{};
            if (!AvShadowGetState(h, &s) || s.textureIndex < 0) return false;
        }
        return true;
    }
};

void BM_AvShadowNineRenders(benchmark::State& state) {
    NineWorld world;
    if (!world.Ready()) {
        state.SkipWithError("the nine shadows hold no pool textures");
        return;
    }
    for (auto _ : state) {
        i32 rendered = 0;
        for (u32 i = 0; i < RENDERS; ++i) {
            i32 advanced = 0;
            AvShadowUpdate(world.shadows[i], world.boxes[i], &world.positions[3 * i], 0, 1.0f / 60, 1, 100,
                           &advanced);
            rendered += advanced;
        }
        benchmark::DoNotOptimize(rendered);
    }
}
BENCHMARK(BM_AvShadowNineRenders)->Unit(benchmark::kMicrosecond);

}  // namespace
