// The Direct3D 8 device's vertex constant upload when nothing changed (every run is compared with
// what the device holds and nothing is sent) against memcmp of the same bytes. A shader reading
// the whole fixed layout (75 registers, five runs); QZ_BENCH_SMOKE=1 keeps a thousand uploads.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Dx/Dx8Shader.h"
#include "Engine/Dx/Gx/GxRecord.h"

namespace {

u32 Uploads() {
    return std::getenv("QZ_BENCH_SMOKE") ? 1000 : 1000000;
}

void BM_Dx8UploadUnchanged(benchmark::State& state) {
    GxRecordReset();
    GxRecordSetLogging(false);
    IDirect3D8* d3d = GxRecordCreate8(D3D8_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = 1;
    DxDevice device{0, nullptr, 0, 0, 0, nullptr};
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device.device);
    device.shad = DxShadStateCreate(0);
    DxShadWriteFixedConstants(&device);
    for (u32 r = 0; r < DX8_CONST_FIXED; ++r) {
        const float v[4] = {float(r), 1, 2, 3};
        DxConstSet1(&device, r, v);
    }
    DxVsEntry entry;
    entry.handle = 1;
    for (u32 r = 0; r < DX8_CONST_FIXED; ++r) {
        entry.map.Push(r);
        entry.map.Push(r);
    }
    device.shad->lastEntry = &entry;
    DxShadUploadVsConstants(&device, nullptr);  // the device now holds every value
    const u32 n = Uploads();
    for (auto _ : state) {
        for (u32 i = 0; i < n; ++i) DxShadUploadVsConstants(&device, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    device.shad->lastEntry = nullptr;
    DxShadStateDestroy(&device);
    device.device->Release();
    d3d->Release();
}
BENCHMARK(BM_Dx8UploadUnchanged)->Unit(benchmark::kMillisecond);

void BM_MemcmpSameBytes(benchmark::State& state) {
    std::vector<float> a(4 * DX8_CONST_FIXED), b;
    for (u32 r = 0; r < DX8_CONST_FIXED; ++r) a[4 * r] = float(r);
    b = a;
    const u32 n = Uploads();
    for (auto _ : state) {
        for (u32 i = 0; i < n; ++i) {
            benchmark::DoNotOptimize(a.data());
            benchmark::DoNotOptimize(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)));
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MemcmpSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
