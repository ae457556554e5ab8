// Texture creation converting straight into locked memory (64 MiB of 32-bit textures on the
// recorder, log off) against copying the same bytes, and the budget pass over 5,000 records
// against sorting 5,000 keys. QZ_BENCH_SMOKE=1 makes 1 MiB and 50 records.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/Dx9Tex.h"
#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Gr/GrDdi.h"

namespace {

// Measures texture creation and the budget pass against a plain copy and a plain sort. Device9
// builds a recording device and installs the callbacks below, through which the texture code
// learns size and format and has its pixels written. Those callbacks read s_edge and s_levels, so
// a benchmark sets both before it obtains textures. Clean-up and resetting of records happen with
// the timer paused.
constexpr u32 EDGE = 512;  // 1 MiB a texture at 32 bits
bool Smoke() { return std::getenv("QZ_BENCH_SMOKE") != nullptr; }
u32 TextureCount() { return Smoke() ? 1 : 64; }
u32 RecordCount() { return Smoke() ? 50 : 5000; }

// Built on first use and shared by Blt and the plain copy, so both sides read the same 1 MiB.
std::vector<u8>& Source() {
    static std::vector<u8> s(EDGE * EDGE * 4, 0x5A);
    return s;
}
// An edge above EDGE would make Blt read past the end of Source.
u32 s_edge = EDGE, s_levels = 1;
void Info(u32, u32* size, u32* levels, u32* flags) {
    size[0] = size[1] = s_edge;
    *levels = s_levels;
    *flags = 0;
}
// Only n = 0 offers a format, number 0 at 32 bits; any other n reports zero bits.
u32 Alternative(u32, u32 n, u32* bits) {
    *bits = n == 0 ? 32 : 0;
    return n == 0 ? 0 : 23;
}
u32 Shape(u32) { return 0; }
void Held(u32, u32, u32) {}
// Rows are copied one by one because the destination pitch may exceed the row size, while source
// rows are packed. With s_edge 16, level 2 has edge 4 and takes four rows of 16 bytes.
void Blt(u32, void* dest, u32, u32 pitch, u32 level) {
    const u8* src = Source().data();
    const u32 edge = std::max(s_edge >> level, 1u);
    for (u32 y = 0; y < edge; ++y) std::memcpy(static_cast<u8*>(dest) + y * pitch, src + y * edge * 4, edge * 4);
}

struct Device9 {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDx9::Dx9Device record = {};
    GrDdiCallbacks table = {};
    Device9() {
        GxRecordReset();
        GxRecordSetLogging(false);
        d3d = GxRecordCreate9(D3D9_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = {};
        pp.Windowed = 1;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device);
        record.device = device;
        record.frameNumber = 1;
        table.textureGetInfo = Info;
        table.textureGetFormatAlternative = Alternative;
        table.textureGetShape = Shape;
        table.idMarkHeld = Held;
        table.textureBlt = Blt;
        IDx9::Dx9DdiSetCallbacks(&table);
        IDx9::DxTexSet(&record)->textureMask = 1;  // ARGB 8888
    }
    ~Device9() {
        // Textures are released while their device still exists.
        IDx9::DxTexReleaseAll(&record, true);
        device->Release();
        d3d->Release();
    }
};

void BM_DxTexCreateFill(benchmark::State& state) {
    s_edge = EDGE;
    s_levels = 1;
    Device9 dev;
    const u32 n = TextureCount();
    IDx9::DxTexGrowTable(&dev.record, n);
    for (auto _ : state) {
        for (u32 id = 0; id < n; ++id) IDx9::DxTexObtain(&dev.record, id);
        state.PauseTiming();
        // Releasing every id lets the next iteration create the textures again instead of finding
        // them present.
        for (u32 id = 0; id < n; ++id) IDx9::DxTexCmdRelease(&dev.record, id);
        state.ResumeTiming();
    }
    // The cast comes first to keep the product in 64 bits: at 64 MiB per iteration, 32 bits would
    // wrap after 64 iterations.
    state.SetBytesProcessed(static_cast<i64>(state.iterations()) * n * EDGE * EDGE * 4);
}
BENCHMARK(BM_DxTexCreateFill)->Unit(benchmark::kMillisecond);

void BM_MemcpySameTextureBytes(benchmark::State& state) {
    const u32 n = TextureCount();
    std::vector<u8> dest(static_cast<size_t>(n) * EDGE * EDGE * 4);
    for (auto _ : state) {
        for (u32 i = 0; i < n; ++i) std::memcpy(dest.data() + static_cast<size_t>(i) * Source().size(), Source().data(), Source().size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<i64>(state.iterations()) * n * EDGE * EDGE * 4);
}
BENCHMARK(BM_MemcpySameTextureBytes)->Unit(benchmark::kMillisecond);

// Over budget every frame: the pass collects, sorts and lowers up to four records.
// Small records (16 x 16, five levels): the pass's cost does not depend on their pixels.
void BM_DxTexBudgetPass(benchmark::State& state) {
    s_edge = 16;
    s_levels = 5;
    Device9 dev;
    const u32 n = RecordCount();
    IDx9::DxTexGrowTable(&dev.record, n);
    for (u32 id = 0; id < n; ++id) {
        IDx9::DxTexture* r = IDx9::DxTexObtain(&dev.record, id);
        // Each record gets a different value, 0 to n - 1, and a float holds all of these exactly.
        IDx9::DxTexBind(r, 0, static_cast<float>(id));
    }
    dev.record.memoryBudget = 1u << 30;
    for (auto _ : state) {
        // About 3.75 GiB against a budget of 1 GiB. It is set in every iteration so that each pass
        // starts from the same figure.
        dev.record.frameUploadBytes = 0xF0000000u;
        IDx9::DxTexBudgetUpdate(&dev.record, 0);
        state.PauseTiming();
        // Puts every record back to level 0, so that lowering done by one pass does not carry over
        // into the next.
        for (u32 id = 0; id < n; ++id) IDx9::DxTexSetLod(IDx9::DxTexFind(&dev.record, id), 0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<i64>(state.iterations()) * n);
}
BENCHMARK(BM_DxTexBudgetPass)->Unit(benchmark::kMicrosecond);

void BM_SortSameKeys(benchmark::State& state) {
    const u32 n = RecordCount();
    std::vector<float> keys(n), work(n);
    // The product wraps at 32 bits and scatters the keys below n: with n = 5000 they begin 0, 761,
    // 4226.
    for (u32 i = 0; i < n; ++i) keys[i] = static_cast<float>((i * 2654435761u) % n);
    for (auto _ : state) {
        // Sorting is in place, so the unsorted keys are restored each time; this copy is part of
        // the measured time.
        work = keys;
        std::sort(work.begin(), work.end());
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(static_cast<i64>(state.iterations()) * n);
}
BENCHMARK(BM_SortSameKeys)->Unit(benchmark::kMicrosecond);

}  // namespace
