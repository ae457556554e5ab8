// Shores: the strips of one cell from 50 chains of 500 points against a plain loop writing as many
// vertices and indices; a frame's update of 100 built cells of 10 parts each on the recording
// device (the goal is well under 100 microseconds); and a window move by one column, which releases
// one column of cells and builds another. QZ_BENCH_SMOKE=1 takes 2 chains of 50 points and a map
// of 3 x 3 cells of 2 parts.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Map/ShrApi.h"
#include "Engine/Map/tests/support/ShrTestChunk.h"

namespace {

bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}
u32 Chains() {
    return Smoke() ? 2 : 50;
}
u32 Points() {
    return Smoke() ? 50 : 500;
}
i32 Side() {
    return Smoke() ? 3 : 30;
}
u32 PartsPerCell() {
    return Smoke() ? 2 : 10;
}

const float kCell[4] = {0, 0, SHR_CELL_UNITS, SHR_CELL_UNITS};
const u32 kTexture[2] = {128, 128};

// Wavy chains across the cell, each a little higher than the last.
std::vector<std::vector<Vec2>> CellChains() {
    std::vector<std::vector<Vec2>> out(Chains());
    for (u32 c = 0; c < Chains(); ++c)
        for (u32 i = 0; i < Points(); ++i)
            out[c].push_back({5.0f + 3000.0f * float(i) / float(Points()),
                              30.0f + 60.0f * float(c) + 20.0f * std::sin(0.1f * float(i))});
    return out;
}

void BM_ShrStripsOfOneCell(benchmark::State& state) {
    const auto chains = CellChains();
    Array<ShrVertex> v(4096);
    Array<u16> idx(4096);
    for (auto _ : state) {
        for (const auto& c : chains) {
            v.Clear();
            idx.Clear();
            ShrStripBuild(kCell, u32(c.size()), c.data(), 2.0f, 0, kTexture, 0.8f, &v, &idx);
            benchmark::DoNotOptimize(v.Data());
        }
    }
    state.SetItemsProcessed(state.iterations() * Chains() * (Points() - 1));
}
BENCHMARK(BM_ShrStripsOfOneCell)->Unit(benchmark::kMicrosecond);

// The comparison: as many vertices and indices written, with nothing worked out.
void BM_PlainArraysOfTheSameCounts(benchmark::State& state) {
    const u32 segments = Points() - 1;
    std::vector<ShrVertex> v(2 * segments + 2);
    std::vector<u16> idx(6 * segments);
    for (auto _ : state) {
        for (u32 c = 0; c < Chains(); ++c) {
            for (u32 i = 0; i < v.size(); ++i)
                v[i] = ShrVertex{float(i), float(c), 1.0f, 0xFFFFFFFF, float(i), 0.0f};
            for (u32 s = 0; s < segments; ++s) {
                const u16 b = u16(2 * s);
                const u16 q[6] = {b, u16(b + 3), u16(b + 1), b, u16(b + 2), u16(b + 3)};
                for (u32 k = 0; k < 6; ++k) idx[6 * s + k] = q[k];
            }
            benchmark::DoNotOptimize(v.data());
            benchmark::DoNotOptimize(idx.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * Chains() * segments);
}
BENCHMARK(BM_PlainArraysOfTheSameCounts)->Unit(benchmark::kMicrosecond);

// A recording device and a map with PartsPerCell() small chains in every cell.
struct World {
    HandleRecord* device = nullptr;
    Shore* shore = nullptr;

    World() {
        GrResetForTest();
        GrRecordInstall();
        GrRecordSetKeep(false);
        device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        shrtest::Chunk c;
        const float cell = SHR_CELL_UNITS;
        for (i32 y = 0; y < Side(); ++y)
            for (i32 x = 0; x < Side(); ++x)
                for (u32 k = 0; k < PartsPerCell(); ++k)
                    c.chains.push_back(shrtest::Square(cell * float(x) + 200.0f + 250.0f * float(k),
                                                       cell * float(y) + 1536.0f, 100.0f));
        const MapTestChunk bytes = c.Write();
        const std::u16string names = MapTestNames({u"\\bench\\surf.dds"});
        const float rect[4] = {0, 0, cell * float(Side()), cell * float(Side())};
        shore = ShrImport(rect, u32(bytes.size()), bytes.data(), names.c_str());
        for (ShrChain* chain : shore->chains) chain->textureSize[0] = chain->textureSize[1] = 128;
    }
    ~World() {
        ShrDestroy(shore);
        HandleClose(device);
        GrResetForTest();
    }
    void Look(float cellX, float cellY, float step) {
        const float at[3] = {cellX * SHR_CELL_UNITS, cellY * SHR_CELL_UNITS, 0.0f};
        ShrUpdate(shore, at, step, -10.0f);
    }
};

void BM_ShrUpdateOfAFullWindow(benchmark::State& state) {
    World w;
    const float middle = float(Side()) / 2.0f + 0.5f;
    w.Look(middle, middle, 0.0f);
    for (auto _ : state) w.Look(middle, middle, 1.0f / 60.0f);
    state.counters["cells"] = double(w.shore->map.window.maxX - w.shore->map.window.minX) *
                              double(w.shore->map.window.maxY - w.shore->map.window.minY);
}
BENCHMARK(BM_ShrUpdateOfAFullWindow)->Unit(benchmark::kMicrosecond);

// Back and forth across one cell border: every iteration moves the window by a column.
void BM_ShrWindowMoveByOneColumn(benchmark::State& state) {
    World w;
    const float middle = float(Side()) / 2.0f + 0.5f;
    w.Look(middle, middle, 0.0f);
    bool east = false;
    for (auto _ : state) {
        east = !east;
        w.Look(middle + (east ? 1.0f : 0.0f), middle, 0.0f);
    }
}
BENCHMARK(BM_ShrWindowMoveByOneColumn)->Unit(benchmark::kMicrosecond);

}  // namespace
