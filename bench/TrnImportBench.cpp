// The terrain's import of a 1024 x 1024-sample map (32 x 32 chunks) in its expanded form, beside
// copying the same bytes once: what parsing, checking and spreading them into the grids costs over
// touching them. And the conversion of a stored 1024 x 1024 map, whose height decoding and
// intensity computation dominate a map's first load. CI's smoke run takes 64 x 64 samples.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Engine/Map/Terrain/TrnApi.h"
#include "Tools/ContentKit/TrnDataWriter.h"
#include "Engine/Services/MsProgress.h"
#include "bench/BenchSmoke.h"

namespace {

const u32 SAMPLES = bench::SmokeOr(64u, 1024u);
constexpr char16_t NO_NAMES[] = {0};

const std::vector<u8>& Expanded() {
    static const std::vector<u8> bytes = trntest::WriteExpanded(trntest::MakeExpanded(SAMPLES, SAMPLES, 1));
    return bytes;
}

void BM_TrnImport(benchmark::State& state) {
    const std::vector<u8>& bytes = Expanded();
    const trntest::ExpandedSource shape = [] {
        trntest::ExpandedSource s;
        s.countX = s.countY = SAMPLES;
        return s;
    }();
    for (auto _ : state) {
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        TrnTerrain* t = TrnImport(shape.Rect(), 0, bytes.data(), u32(bytes.size()), NO_NAMES, &progress);
        if (!t) {
            state.SkipWithError("import failed");
            break;
        }
        benchmark::DoNotOptimize(t);
        TrnDestroy(t);
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes.size()));
}
BENCHMARK(BM_TrnImport)->Unit(benchmark::kMillisecond);

void BM_ReadSameBytes(benchmark::State& state) {
    const std::vector<u8>& bytes = Expanded();
    std::vector<u8> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes.size()));
}
BENCHMARK(BM_ReadSameBytes)->Unit(benchmark::kMillisecond);

void BM_TrnBloat(benchmark::State& state) {
    const trntest::StoredSource source = trntest::MakeStored(SAMPLES / 32, SAMPLES / 32, 2);
    const std::vector<u8> bytes = trntest::WriteStored(source);
    for (auto _ : state) {
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        Array<u8> out;
        if (!TrnBloat(source.Rect(), bytes.data(), u32(bytes.size()), &progress, &out)) {
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(out.Data());
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes.size()));
}
BENCHMARK(BM_TrnBloat)->Unit(benchmark::kMillisecond);

}  // namespace
