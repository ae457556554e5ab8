// Record appends are the renderer's per-frame hot path: appending and flushing a million small
// records through the recording back-end (log off), against copying the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"

namespace {

constexpr u32 RECORDS = 1000000;

void BM_GrRecordAppendAndFlush(benchmark::State& state) {
    GrResetForTest();
    GrRecordInstall();
    GrRecordSetKeep(false);
    HGrDevice device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
    GrDeviceApplySettings(device);
    const float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    auto frame = [&] {
        for (u32 i = 0; i < RECORDS / 2; ++i) {
            GrDeviceClear(device, 1, &i);
            GrDeviceSetViewport(device, rect);
        }
        return GrDeviceFlush(device);
    };
    frame();  // buffers keep their storage: time the steady state
    for (auto _ : state) benchmark::DoNotOptimize(frame());
    state.SetBytesProcessed(i64(state.iterations()) * (RECORDS / 2) * (GR_CMD_SIZE_CLEAR + GR_CMD_SIZE_VIEWPORT));
    HandleClose(device);
    GrResetForTest();
}
BENCHMARK(BM_GrRecordAppendAndFlush)->Unit(benchmark::kMillisecond);

void BM_GrRecordMemcpySameBytes(benchmark::State& state) {
    const size_t bytes = size_t(RECORDS / 2) * (GR_CMD_SIZE_CLEAR + GR_CMD_SIZE_VIEWPORT);
    std::vector<u8> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes));
}
BENCHMARK(BM_GrRecordMemcpySameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
