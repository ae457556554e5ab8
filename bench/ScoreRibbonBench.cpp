// The score chart's rebuild: 8 rows of 10,000 samples each turned into ribbons for a plot 1024 units
// wide, against memcpy of the same vertex and index bytes in the same run; once the arrays are
// reserved a rebuild allocates nothing (counted).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Game/Info/ScoreHistory.h"
#include "bench/BenchAllocCount.h"

namespace {

// Times the building of score ribbons from synthetic rows and compares it with copying the same
// amount of finished data. Both benchmarks build a first ribbon before timing; the rebuild then
// reuses its two arrays for each row and counts allocations from two sources, while the copy
// repeats the first row's ribbon once per row.
constexpr u32 ROWS = 8, SAMPLES = 10000;
constexpr float WIDTH = 1024, HEIGHT = 256;

std::atomic<u64> g_heapCalls{0};
bool CountHeap(u32) {
    g_heapCalls.fetch_add(1, std::memory_order_relaxed);
    return false;
}
const MemTestHooks COUNTING = {CountHeap, nullptr, nullptr};

u64 Allocations() {
    return BenchAllocations() + g_heapCalls.load(std::memory_order_relaxed);
}

std::vector<std::vector<u32>> Rows() {
    std::vector<std::vector<u32>> rows(ROWS, std::vector<u32>(SAMPLES));
    // Repeatable samples from 0 to 255, with an extra jump of 91 after every 37: in row 0, sample
    // 36 is 252 and sample 37 is (259 + 91) % 256 = 94.
    for (u32 r = 0; r < ROWS; ++r)
        for (u32 i = 0; i < SAMPLES; ++i) rows[r][i] = (i * (7 + r) + (i / 37) * 91) % 256;
    return rows;
}

void BM_ScoreRibbonRebuild(benchmark::State& state) {
    const auto rows = Rows();
    Array<ScorePoint> points(64);
    Array<u16> indices(64);
    // At two units a sample, 1024 units hold 512 samples, so the offset is 2 * (10000 - 512) =
    // 18976.
    const u32 offset = 2 * (SAMPLES - static_cast<u32>(WIDTH) / 2);  // the newest part in view
    // Grows the arrays from their initial 64 before the hooks are set, so that this growth is not
    // counted.
    ScoreRibbonBuild(rows[0].data(), SAMPLES, offset, WIDTH, HEIGHT, &points, &indices);
    MemTestSetHooks(&COUNTING);
    const u64 before = Allocations();
    u64 vertices = 0;
    for (auto _ : state) {
        for (const auto& r : rows) {
            ScoreRibbonBuild(r.data(), SAMPLES, offset, WIDTH, HEIGHT, &points, &indices);
            vertices += points.Count();
            benchmark::DoNotOptimize(points.Data());
        }
    }
    // Taken before the counters are filled, since adding entries to their map allocates too.
    const u64 made = Allocations() - before;
    MemTestSetHooks(nullptr);
    state.counters["allocs"] = static_cast<double>(made);
    state.counters["vertices_per_rebuild"] =
        static_cast<double>(vertices) / static_cast<double>(state.iterations());
    // The arrays hold the last ribbon only, so multiplying by ROWS relies on all rows giving
    // ribbons of equal size.
    state.SetBytesProcessed(
        static_cast<i64>(state.iterations()) * ROWS *
        static_cast<i64>(points.Count() * sizeof(ScorePoint) + indices.Count() * sizeof(u16)));
}
BENCHMARK(BM_ScoreRibbonRebuild);

// The floor: copying the bytes the rebuild writes.
void BM_ScoreRibbonMemcpy(benchmark::State& state) {
    const auto rows = Rows();
    Array<ScorePoint> points(64);
    Array<u16> indices(64);
    const u32 offset = 2 * (SAMPLES - static_cast<u32>(WIDTH) / 2);
    ScoreRibbonBuild(rows[0].data(), SAMPLES, offset, WIDTH, HEIGHT, &points, &indices);
    std::vector<ScorePoint> dstPoints(points.Count());
    std::vector<u16> dstIndices(indices.Count());
    for (auto _ : state) {
        for (u32 r = 0; r < ROWS; ++r) {
            std::memcpy(dstPoints.data(), points.Data(), points.Count() * sizeof(ScorePoint));
            std::memcpy(dstIndices.data(), indices.Data(), indices.Count() * sizeof(u16));
            // Makes the compiler treat the copied bytes as read, so it cannot drop the repeated
            // copies.
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(
        static_cast<i64>(state.iterations()) * ROWS *
        static_cast<i64>(points.Count() * sizeof(ScorePoint) + indices.Count() * sizeof(u16)));
}
BENCHMARK(BM_ScoreRibbonMemcpy);

}  // namespace
