// The shadow assignment's sort of 64 shadows by distance from a moving reference point against
// std::sort on the same keys. QZ_BENCH_SMOKE=1 uses 16.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "Base/rtl/Random.h"
#include "Engine/AgentView/AvShadow.h"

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

}  // namespace
