// The command entry's walk over small records (clear, viewport, light) against copying the same
// bytes, and the recorder taking a frame's worth of calls with its log on.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Engine/Dx/Dx9Device.h"
#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Gr/GrCommand.h"

namespace {

// Measures how fast the Direct3D 9 command entry walks a stream of records, with a memcpy of that
// stream as the yardstick, and how fast the recording device logs state calls. SmallRecords builds
// the stream before the timing, and Device9 puts a recording device into slot 0, the index the
// entry is called with. Device9 turns the log off, so the logging benchmark must turn it on after
// constructing one.
constexpr u32 RECORDS = 1000000;

std::vector<u8> SmallRecords() {
    std::vector<u8> bytes;
    const u32 sizes[] = {GR_CMD_SIZE_CLEAR, GR_CMD_SIZE_VIEWPORT, GR_CMD_SIZE_LIGHT};
    const u32 ops[] = {GR_CMD_CLEAR, GR_CMD_VIEWPORT, GR_CMD_LIGHT};
    for (u32 i = 0; i < RECORDS; ++i) {
        const size_t at = bytes.size();
        // New bytes are zero, so what the header leaves unset stays zero. The write address is
        // taken after the resize, which may move the array.
        bytes.resize(at + sizes[i % 3]);
        GrCmdSetHeader(bytes.data() + at, sizes[i % 3], ops[i % 3]);
    }
    return bytes;
}

struct Device9 {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDx9::Dx9Device record = {};
    Device9() {
        GxRecordReset();
        GxRecordSetLogging(false);
        d3d = GxRecordCreate9(D3D9_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = {};
        pp.Windowed = 1;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device);
        record.device = device;
        Dx9DdiExecute(0, 0, nullptr);
        IDx9::Dx9DdiSetDevice(0, &record);
    }
    ~Device9() {
        // Slot 0 is emptied first, because the record it points to is a member of this struct and
        // ends with it.
        IDx9::Dx9DdiSetDevice(0, nullptr);
        device->Release();
        d3d->Release();
    }
};

void BM_Dx9DdiExecuteSmallRecords(benchmark::State& state) {
    const std::vector<u8> bytes = SmallRecords();
    Device9 dev;
    for (auto _ : state) benchmark::DoNotOptimize(Dx9DdiExecute(0, static_cast<u32>(bytes.size()), bytes.data()));
    state.SetItemsProcessed(state.iterations() * RECORDS);
}
BENCHMARK(BM_Dx9DdiExecuteSmallRecords)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State& state) {
    const std::vector<u8> bytes = SmallRecords();
    std::vector<u8> dest(bytes.size());
    for (auto _ : state) {
        std::memcpy(dest.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * RECORDS);
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

// A frame of 200,000 state calls with the log on; the log appends into reserved room.
void BM_GxRecordLoggedFrame(benchmark::State& state) {
    Device9 dev;
    GxRecordSetLogging(true);
    const u32 calls = static_cast<u32>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        GxRecordClearLog();
        GxRecordReserve(calls);
        state.ResumeTiming();
        // States cycle through 0 to 255 while the value keeps rising: call 44 sets state 44 to 44,
        // call 300 sets it to 300. No call in a frame repeats the value its state holds.
        for (u32 i = 0; i < calls; ++i) dev.device->SetRenderState(i & 0xFF, i);
    }
    state.SetItemsProcessed(state.iterations() * calls);
}
BENCHMARK(BM_GxRecordLoggedFrame)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
