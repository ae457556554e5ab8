// CRC-32 throughput against zlib's crc32 over the same buffers (goal: at least 1 GB/s and at
// least zlib's speed).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

#include "Base/rtl/Crc.h"

namespace {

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

BENCHMARK(BM_CrcCompute)->Arg(64)->Arg(4096)->Arg(1 << 20);
BENCHMARK(BM_ZlibCrc32)->Arg(64)->Arg(4096)->Arg(1 << 20);

}  // namespace
