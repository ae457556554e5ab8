// Vertex format changes of a draw batch: a million changes among 16 extended codes through the
// device's declaration cache (recording device, log off), against std::unordered_map lookups of
// the same codes. CI's smoke run makes 10,000 changes.
#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

#include "Engine/Dx/Dx9Device.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "bench/BenchSmoke.h"

namespace {

const u32 CHANGES = bench::SmokeOr(10000u, 1000000u);
constexpr u32 CODES = 16;

std::vector<u32> Codes() {
    std::vector<u32> codes;
    for (u32 i = 0; i < CODES; ++i) codes.push_back(0x2 | 0x10 | 0x10000 | (i & 1 ? 0x20000 : 0) | (i >> 1) << 8);
    return codes;
}

// A sequence where every step changes the code, as the batch asks only on a change.
std::vector<u32> Changes(const std::vector<u32>& codes) {
    std::vector<u32> seq(CHANGES);
    u32 x = 12345;
    u32 last = CODES;
    for (u32& c : seq) {
        u32 pick;
        do {
            x = x * 214013 + 2531011;
            pick = (x >> 16) % CODES;
        } while (pick == last);
        last = pick;
        c = codes[pick];
    }
    return seq;
}

void BM_Dx9SetVertexFormat(benchmark::State& state) {
    GxRecordReset();
    GxRecordSetLogging(false);
    IDirect3D9* d3d = GxRecordCreate9(D3D9_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = 1;
    IDx9::Dx9Device record = {};
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &record.device);
    const std::vector<u32> seq = Changes(Codes());
    for (auto _ : state)
        for (u32 code : seq) IDx9::Dx9SetVertexFormat(&record, code);
    state.SetItemsProcessed(state.iterations() * CHANGES);
    IDx9::Dx9VertexDeclCacheDestroy(&record);
    record.device->Release();
    d3d->Release();
}
BENCHMARK(BM_Dx9SetVertexFormat)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapLookup(benchmark::State& state) {
    const std::vector<u32> codes = Codes();
    std::unordered_map<u32, void*> map;
    for (u32 c : codes) map.emplace(c, &map);
    const std::vector<u32> seq = Changes(codes);
    for (auto _ : state)
        for (u32 code : seq) benchmark::DoNotOptimize(map.find(code)->second);
    state.SetItemsProcessed(state.iterations() * CHANGES);
}
BENCHMARK(BM_UnorderedMapLookup)->Unit(benchmark::kMillisecond);

}  // namespace
