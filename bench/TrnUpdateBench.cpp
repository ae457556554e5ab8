// The terrain's update: build stage 0's shared vertices (1089 records, 34,848 bytes) and the near
// vertices (4096 records, 229,376 bytes) beside memcpy of the same bytes; the whole 17 x 17 window
// after a teleport at 5,000,000 units a frame (wall time, frames until drawn and units paid); and
// the cost of one budget unit in nanoseconds (units paid over the same run), to hold 3000 units
// against a 16 ms frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Map/Terrain/tests/TrnUpdateFixture.h"

namespace {

float Rolling(u32 x, u32 y) {
    return -100.0f - 40.0f * std::sin(0.37f * float(x)) * std::cos(0.23f * float(y));
}

void BM_SharedVertices(benchmark::State& state) {
    trntest::UpdateWorld w;
    w.Create(2, 2, Rolling);
    TrnChunk* a = TrnChunkAcquire(&w.terrain.chunks, 0, 0);
    TrnChunk* b = TrnChunkAcquire(&w.terrain.chunks, 1, 0);
    TrnChunkSetOrigin(a, 0, 0, w.terrain.rect);
    TrnChunkSetOrigin(b, 1, 0, w.terrain.rect);
    u32 n = 0;
    for (auto _ : state) {
        // Alternate chunks: the same chunk twice is skipped.
        TrnFillSharedVertices(&w.terrain, (n++ & 1) ? a : b);
        benchmark::DoNotOptimize(w.update.sharedVertices);
    }
    state.SetBytesProcessed(i64(state.iterations()) * TRN_MESH_VERTICES * TRN_SHARED_VERTEX_BYTES);
}
BENCHMARK(BM_SharedVertices);

void BM_NearVertices(benchmark::State& state) {
    trntest::UpdateWorld w;
    w.Create(2, 2, Rolling, 3, [](u32 x, u32 y) { return u8((x / 3 + y / 5) % 3); });
    TrnChunk* c = TrnChunkAcquire(&w.terrain.chunks, 1, 1);
    TrnChunkSetOrigin(c, 1, 1, w.terrain.rect);
    for (auto _ : state) {
        TrnFillNearVertices(&w.terrain, c);
        benchmark::DoNotOptimize(w.update.nearVertices);
    }
    state.SetBytesProcessed(i64(state.iterations()) * TRN_NEAR_BLOCK_BYTES);
}
BENCHMARK(BM_NearVertices);

void BM_Memcpy(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0));
    std::vector<u8> from(bytes, 7), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes));
}
BENCHMARK(BM_Memcpy)->Arg(TRN_MESH_VERTICES * TRN_SHARED_VERTEX_BYTES)->Arg(TRN_NEAR_BLOCK_BYTES);

// A teleport into the middle of a 20 x 20-chunk terrain: the whole window is built, reduced,
// triangulated and textured, then drawn.
void BM_TeleportWindow(benchmark::State& state) {
    double frames = 0, units = 0, runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            trntest::UpdateWorld w;
            w.Create(20, 20, Rolling, 2, [](u32 x, u32 y) { return u8((x / 9 + y / 4) % 2); });
            TrnSetUpdateMode(&w.terrain, 2);
            const Vec3 at = w.CentreOf(10.5f, 10.5f);
            state.ResumeTiming();
            u32 n = 0;
            while (!w.Idle() || n == 0) {
                w.Frame(at);
                units += double(w.update.lastSpent);
                ++n;
            }
            frames += n;
            runs += 1;
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.counters["frames"] = frames / runs;
    state.counters["units"] = units / runs;
    // Wall time over units paid: one unit's cost, so 3000 units should sit well inside 16 ms.
    state.counters["seconds_per_unit"] =
        benchmark::Counter(units, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TeleportWindow)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
