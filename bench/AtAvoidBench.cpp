// The labels' overlap pass over 200 registered labels of which 50 stand over one another, against a
// plain pass over copied rects (std::stable_sort by centre and the same push loop); the pass should
// allocate nothing. QZ_BENCH_SMOKE=1 uses 20 labels with 5 overlapping.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Game/Labels/AtAvoid.h"
#include "bench/BenchAllocCount.h"

namespace {

bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}
u32 Labels() {
    return Smoke() ? 20 : 200;
}
u32 Overlapping() {
    return Smoke() ? 5 : 50;
}

// A label without a frame whose placement is a fixed rect: the pass's own work only.
struct BenchLabel : AtAvoidLabel {
    // Registered under its own key; no frame to move.
    explicit BenchLabel(u32 key) : AtAvoidLabel(key) { frame = 0; }
    bool Place() override {
        std::copy(base, base + 4, rect);
        position[0] = rect[0];
        position[1] = rect[1];
        return true;
    }
    float base[4] = {};
};

void BenchRect(u32 i, float out[4]) {
    // The first ones share a point a little apart; the rest stand on a grid, clear of each other and
    // of the stack the first ones make.
    float x, y;
    if (i < Overlapping()) {
        x = 400 + static_cast<float>(i % 5) * 3;
        y = 300 + static_cast<float>(i % 7) * 2;
    } else {
        x = static_cast<float>(i % 20) * 100;
        y = 2000 + static_cast<float>(i / 20) * 40;
    }
    out[0] = x;
    out[1] = y;
    out[2] = x + 80;
    out[3] = y + 20;
}

struct BenchLabels {
    std::vector<std::unique_ptr<BenchLabel>> labels;
    BenchLabels() {
        AtAvoidInit();
        for (u32 i = 0; i < Labels(); ++i) {
            labels.push_back(std::make_unique<BenchLabel>(0x100 + i));
            BenchRect(i, labels.back()->base);
        }
    }
};

void BM_AtAvoidStep(benchmark::State& state) {
    BenchLabels world;
    AtAvoidStep(0);
    const u64 before = BenchAllocations();
    u64 passes = 0;
    for (auto _ : state) {
        AtAvoidStep(0);
        ++passes;
    }
    benchmark::DoNotOptimize(world.labels.back()->rect[1]);
    state.counters["allocs_per_pass"] = double(BenchAllocations() - before) / double(passes);
}
BENCHMARK(BM_AtAvoidStep)->Unit(benchmark::kMicrosecond);

struct PlainLabel {
    float rect[4];
    u32 order;
};

bool PlainOverlap(const float* a, const float* b) {
    return std::max(a[0], b[0]) < std::min(a[2], b[2]) && std::max(a[1], b[1]) < std::min(a[3], b[3]);
}

void BM_AtAvoidPlain(benchmark::State& state) {
    std::vector<PlainLabel> source(Labels()), work;
    for (u32 i = 0; i < Labels(); ++i) {
        BenchRect(i, source[i].rect);
        source[i].order = i;
    }
    work.reserve(source.size());
    for (auto _ : state) {
        work.assign(source.begin(), source.end());
        std::stable_sort(work.begin(), work.end(), [](const PlainLabel& a, const PlainLabel& b) {
            return a.rect[1] + (a.rect[3] - a.rect[1]) / 2 < b.rect[1] + (b.rect[3] - b.rect[1]) / 2;
        });
        for (size_t l = 1; l < work.size(); ++l) {
            size_t p = l;
            while (p-- > 0) {
                if (PlainOverlap(work[p].rect, work[l].rect)) {
                    const float d = work[p].rect[3] - work[l].rect[1];
                    work[l].rect[1] += d;
                    work[l].rect[3] += d;
                    p = l;
                }
            }
        }
        benchmark::DoNotOptimize(work.back().rect[1]);
    }
}
BENCHMARK(BM_AtAvoidPlain)->Unit(benchmark::kMicrosecond);

}  // namespace
