// The environment blends every frame. With 500 regions in the camera's cell (the worst a map
// makes), every one is weighed and half cover the camera, each with its own cloud layer and sky in
// the lists: the goal is well under 100 microseconds a frame. Against it, a map with no region near the
// camera, which pays only for the hand-over to the device, post-processing, lights and sky. QZ_BENCH_SMOKE=1
// runs one frame of each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Map/EnvApi.h"
#include "Tools/ContentKit/EnvTestChunk.h"

namespace {

constexpr u32 REGIONS = 500;
constexpr float RECT[4] = {0, 0, 6144, 6144};
const Vec3 CAMERA{2304, 2304, -200};  // the middle of cell (1, 1)
const Vec3 VIEW{1, 0, 0};

void Once(benchmark::internal::Benchmark* b) {
    if (std::getenv("QZ_BENCH_SMOKE")) b->Iterations(1);
}

struct World {
    HandleRecord* device = nullptr;
    EnvState* env = nullptr;

    explicit World(u32 regions) {
        GrResetForTest();
        GrRecordInstall();
        GrRecordSetKeep(false);
        device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        envtest::Chunk c;
        c.hazes.resize(3);
        c.hazes[1].start = 1000;
        c.hazes[2].start = 3000;
        c.clouds.resize(3);
        c.posts.resize(3);
        c.names4 = {0xFFFF, 0xFFFF, 0xFFFF};
        c.skies.resize(3);
        c.suns.resize(3);
        c.waters.resize(3);
        c.winds.resize(3);
        c.winds[2].strength = 10;
        // Circles inside the cell 1536..3072 whose outer squares stay in it; every other one
        // reaches the camera.
        for (u32 i = 0; i < regions; ++i) {
            const i32 x = 1700 + i32(i % 25) * 50, y = 1700 + i32(i / 25) * 50;
            const u32 outer = i % 2 ? 150 : 900;
            const u32 g = 1 + i % 2;
            c.regions.push_back({{g, g, g, g, 0, g, g, g}, std::min(x, 2900), std::min(y, 2900), 100, outer});
        }
        const std::vector<u8> bytes = c.Write();
        const std::u16string names(1, u'\0');
        env = EnvCreateFromChunk(RECT, u32(bytes.size()), bytes.data(), names.c_str(), nullptr, nullptr);
    }
    ~World() {
        EnvDestroy(env);
        HandleClose(device);
        GrResetForTest();
    }
};

void Frames(benchmark::State& state, u32 regions) {
    World w(regions);
    EnvUpdate(w.env, nullptr, 1.0f / 60, CAMERA, VIEW);
    for (auto _ : state) EnvUpdate(w.env, nullptr, 1.0f / 60, CAMERA, VIEW);
}

void BM_EnvUpdate500RegionsInTheCell(benchmark::State& state) {
    Frames(state, REGIONS);
}
BENCHMARK(BM_EnvUpdate500RegionsInTheCell)->Unit(benchmark::kMicrosecond)->Apply(Once);

void BM_EnvUpdateNoRegionNear(benchmark::State& state) {
    Frames(state, 0);
}
BENCHMARK(BM_EnvUpdateNoRegionNear)->Unit(benchmark::kMicrosecond)->Apply(Once);

}  // namespace
