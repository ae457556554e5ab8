// The display-mode set of the device set-up: 2,000 adapter modes (400 sizes at two depths, each at
// several refresh rates, some listed twice) gathered and then looked up, against a sorted vector of
// (width, height, depth, rate) doing the same job. The goal is the gathering under 1 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <vector>

#include "Ui/UiDisplayMode.h"

namespace {

struct BenchMode {
    u32 width, height, depth, rate;
};

// Adapter order: by size, then depth, then rate, as drivers list them; every tenth mode twice.
const std::vector<BenchMode>& BenchModes() {
    static const std::vector<BenchMode> modes = [] {
        std::vector<BenchMode> out;
        const u32 rates[] = {60, 75, 85};
        for (u32 i = 0; out.size() < 2000; ++i) {
            const BenchMode m{640 + 8 * (i / 6), 480 + 6 * (i / 6), i % 2 ? 32u : 16u, rates[i % 3]};
            out.push_back(m);
            if (i % 10 == 0 && out.size() < 2000) out.push_back(m);
        }
        return out;
    }();
    return modes;
}

void BM_DisplayModeSetGather(benchmark::State& state) {
    const std::vector<BenchMode>& modes = BenchModes();
    for (auto _ : state) {
        UiDisplayModeSet set;
        for (const BenchMode& m : modes) set.Add(m.width, m.height, m.depth, m.rate);
        const UiDisplayMode* found = set.Find(1024, 768, 32);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<i64>(modes.size()));
}
BENCHMARK(BM_DisplayModeSetGather)->Unit(benchmark::kMicrosecond);

// The comparison: insert each mode into a sorted vector keeping rates unique, then one binary search.
void BM_SortedVectorGather(benchmark::State& state) {
    const std::vector<BenchMode>& modes = BenchModes();
    auto key = [](const BenchMode& m) { return std::array<u32, 4>{m.width, m.height, m.depth, m.rate}; };
    for (auto _ : state) {
        std::vector<BenchMode> sorted;
        for (const BenchMode& m : modes) {
            auto at =
                std::lower_bound(sorted.begin(), sorted.end(), m,
                                 [&](const BenchMode& a, const BenchMode& b) { return key(a) < key(b); });
            if (at == sorted.end() || key(*at) != key(m)) sorted.insert(at, m);
        }
        const BenchMode probe{1024, 768, 32, 0};
        auto found =
            std::lower_bound(sorted.begin(), sorted.end(), probe,
                             [&](const BenchMode& a, const BenchMode& b) { return key(a) < key(b); });
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<i64>(modes.size()));
}
BENCHMARK(BM_SortedVectorGather)->Unit(benchmark::kMicrosecond);

}  // namespace
