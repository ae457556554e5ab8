// CRC-32 throughput against zlib's crc32 over the same buffers (goal: at least 1 GB/s and at
// least zlib's speed).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

#include "Base/rtl/Crc.h"
#include "bench/BenchCorpus.h"

namespace {

// Pseudo-random bytes from a fixed seed, so both checksums read the same data in every run. Bits
// 16 to 23 are taken because the low bits of such a generator repeat after short periods; the
// first byte is 198.
std::vector<u8> Data(size_t n) {
    std::vector<u8> v(n);
    u32 x = 1;
    for (u8& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<u8>(x >> 16);
    }
    return v;
}

void BM_CrcCompute(benchmark::State& state) {
    const std::vector<u8> data = Data(static_cast<size_t>(state.range(0)));
    u32 crc = 0;
    for (auto _ : state) {
        // Each result is the next call's starting value, so no call can be dropped or moved out of
        // the loop.
        crc = CrcCompute(crc, data.data(), static_cast<u32>(data.size()));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_ZlibCrc32(benchmark::State& state) {
    const std::vector<u8> data = Data(static_cast<size_t>(state.range(0)));
    uLong crc = 0;
    for (auto _ : state) {
        crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The same buffers alternating with zlib in rounds of 64 MB; "speed_x_zlib" is theirs over ours.
void BM_CrcVsZlib(benchmark::State& state) {
    const std::vector<u8> data = Data(static_cast<size_t>(state.range(0)));
    const u32 size = static_cast<u32>(data.size());
    // Gives 1,048,576 calls for 64 bytes, 16,384 for 4,096 and 64 for 1 MiB. The size must divide
    // 64 MiB exactly, or the fixed byte count in the rates below would be wrong.
    const u32 reps = (64u << 20) / size;
    for (auto _ : state) {
        u32 ours = 0;
        uLong theirs = 0;
        bench::Alternated t = bench::Alternate(
            5,
            [&] {
                for (u32 r = 0; r < reps; ++r) ours = CrcCompute(ours, data.data(), size);
                benchmark::DoNotOptimize(ours);
            },
            [&] {
                for (u32 r = 0; r < reps; ++r) theirs = crc32(theirs, data.data(), size);
                benchmark::DoNotOptimize(theirs);
            });
        // The total is 67.1 million bytes, so a time of 0.05 s reads as about 1,342 MB/s.
        state.counters["ours_MBps"] = 64.0 * (1 << 20) / 1e6 / t.ours;
        state.counters["zlib_MBps"] = 64.0 * (1 << 20) / 1e6 / t.theirs;
        // Above 1 means that CrcCompute is faster: 0.06 s against 0.05 s gives 1.2.
        state.counters["speed_x_zlib"] = t.theirs / t.ours;
    }
}

BENCHMARK(BM_CrcCompute)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_ZlibCrc32)->Arg(64)->Arg(4096)->Arg(1 << 20);
// One iteration is enough, because the body does its own repeating and timing and reports through
// the counters.
BENCHMARK(BM_CrcVsZlib)->Arg(64)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
