// The magic-number roundings and table approximations against the library's own, and an upgrade
// chain over a full-size account record.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Base/rtl/Math.h"
#include "Base/rtl/RecordUpgrade.h"

namespace {

// Times two pairs of loops, the roundings and reciprocal roots of Base/rtl against their
// standard-library counterparts, and then a chain of record steps. Both halves of a pair run over
// the same 4096 floats, built before timing starts, and report items per second, so their rates
// compare directly. The inputs run from 0.37 to about 53,645, all above zero, so the reciprocal
// root is finite for each.
std::vector<float> Inputs() {
    std::vector<float> v(4096);
    for (size_t i = 0; i < v.size(); ++i) v[i] = 0.37f + static_cast<float>(i) * 13.1f;
    return v;
}

void BM_MathRound(benchmark::State& state) {
    const std::vector<float> in = Inputs();
    for (auto _ : state) {
        i32 sum = 0;
        // The 4096 rounded values add up to about 110 million, well inside an i32.
        for (float x : in) sum += MathRound(x);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * in.size());
}
BENCHMARK(BM_MathRound);

void BM_LibraryRound(benchmark::State& state) {
    const std::vector<float> in = Inputs();
    for (auto _ : state) {
        long sum = 0;
        for (float x : in) sum += std::lrintf(x);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * in.size());
}
BENCHMARK(BM_LibraryRound);

void BM_MathFastRsqrt(benchmark::State& state) {
    const std::vector<float> in = Inputs();
    for (auto _ : state) {
        float sum = 0;
        for (float x : in) {
            // The result replaces x in place; x is the loop's own copy, so the inputs stay the
            // same for the next pass.
            MathFastRsqrt(&x);
            sum += x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * in.size());
}
BENCHMARK(BM_MathFastRsqrt);

void BM_LibraryRsqrt(benchmark::State& state) {
    const std::vector<float> in = Inputs();
    for (auto _ : state) {
        float sum = 0;
        for (float x : in) sum += 1.0f / std::sqrt(x);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * in.size());
}
BENCHMARK(BM_LibraryRsqrt);

// Appends its input and then one zero byte, so a step's output is a byte longer than what it was
// given.
bool CopyStep(u32 size, const u8* data, void*, Array<u8>* out) {
    out->Append(data, size);
    out->Push(0);
    return true;
}

void BM_RecordUpgradeEightSteps(benchmark::State& state) {
    const RecordUpgradeStep steps[8] = {CopyStep, CopyStep, CopyStep, CopyStep,
                                        CopyStep, CopyStep, CopyStep, CopyStep};
    std::vector<u8> record(1000, 0x5A);
    Array<u8> out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            RecordUpgrade(static_cast<u32>(record.size()), record.data(), 0, 8, steps, nullptr, &out));
    }
}
BENCHMARK(BM_RecordUpgradeEightSteps);

}  // namespace
