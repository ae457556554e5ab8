// A frame of dynamic vertex allocations, each locked and written, then the frame upkeep, against
// the C library's malloc and free of the same sizes. QZ_BENCH_SMOKE=1 makes 16 a frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Dx/Dx9Buf.h"
#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/Gx/GxRecord.h"

namespace {

u32 FrameAllocations() {
    return std::getenv("QZ_BENCH_SMOKE") ? 16 : 10000;
}

// Sizes a frame of dynasets and skinned parts might ask for: 3 to 66 vertices of 32 bytes.
u32 VertexCount(u32 i) {
    return 3 + (i * 7) % 64;
}

constexpr u32 STRIDE = 32;

void BM_DxBufDynamicFrame(benchmark::State& state) {
    GxRecordReset();
    GxRecordSetLogging(false);
    IDirect3D9* d3d = GxRecordCreate9(D3D9_SDK_VERSION);
    IDirect3DDevice9* device = nullptr;
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = 1;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device);
    IDx9::Dx9Device record = {};
    record.device = device;
    IDx9::DxBufferHeap* heap = IDx9::DxBufHeap(&record);
    const u32 n = FrameAllocations();
    for (auto _ : state) {
        for (u32 i = 0; i < n; ++i) {
            IDx9::DxBufferAlloc* a = IDx9::DxBufAllocVertices(heap, &record, 0x112, STRIDE, VertexCount(i), nullptr, true);
            if (void* p = IDx9::DxBufLock(heap, &record, a)) {
                std::memset(p, 0, static_cast<size_t>(VertexCount(i)) * STRIDE);
                IDx9::DxBufUnlock(heap, a);
            }
            IDx9::DxBufTouch(heap, a);
        }
        IDx9::DxBufHeapUpkeep(heap);
    }
    state.SetItemsProcessed(state.iterations() * n);
    IDx9::DxBufReleaseAll(&record);
    device->Release();
    d3d->Release();
}
BENCHMARK(BM_DxBufDynamicFrame)->Unit(benchmark::kMillisecond);

void BM_MallocFreeSameSizes(benchmark::State& state) {
    const u32 n = FrameAllocations();
    std::vector<void*> blocks(n);
    for (auto _ : state) {
        for (u32 i = 0; i < n; ++i) {
            blocks[i] = std::malloc(static_cast<size_t>(VertexCount(i)) * STRIDE);
            std::memset(blocks[i], 0, static_cast<size_t>(VertexCount(i)) * STRIDE);
        }
        for (void* p : blocks) std::free(p);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MallocFreeSameSizes)->Unit(benchmark::kMillisecond);

}  // namespace
