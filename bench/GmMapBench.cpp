// The world map's two heavy paths. The faction frontier over 40 towns (field, marching squares,
// chains and strips; should stay under 50 ms), against the field alone evaluated by a plain
// double-precision loop with std::sqrt over the same grid. The explored alpha of a 5000-unit square
// (should stay under 5 ms), against a plain loop writing the same alpha values into bytes.
// QZ_BENCH_SMOKE=1 uses 8 towns and a 1000-unit square.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "Game/Map/GmMapFrontier.h"
#include "Game/Map/GmMapView.h"

namespace {

bool Smoke() { return std::getenv("QZ_BENCH_SMOKE") != nullptr; }
u32 Towns() { return Smoke() ? 8 : 40; }
u32 Square() { return Smoke() ? 1000 : 5000; }

struct Town {
    float x, y;
    u32 side;
};

// Towns spread over world 2's canvas, the two sides facing each other across its middle.
std::vector<Town> Towns40() {
    std::vector<Town> towns;
    for (u32 i = 0; i < Towns(); ++i) {
        const u32 side = i % 2;
        const float x = 300 + float((i * 733) % 5400);
        const float y = side ? 2500 + float((i * 397) % 1800) : 300 + float((i * 397) % 1800);
        towns.push_back({x, -y, side});
    }
    return towns;
}

void BM_FrontierBuild(benchmark::State& state) {
    GmMapFrontier* fr = GmMapFrontierCreate(0);
    const std::vector<Town> towns = Towns40();
    for (u32 i = 0; i < towns.size(); ++i) {
        const float p[2] = {towns[i].x, towns[i].y};
        GmMapFrontierSetSource(fr, i, towns[i].side, p);
    }
    for (auto _ : state) {
        std::vector<GmMapStripVertex> vertices;
        std::vector<u16> indices;
        GmMapFrontierTrace(fr, 0, nullptr, &vertices, &indices);
        benchmark::DoNotOptimize(vertices.data());
    }
    GmMapFrontierDestroy(fr);
}
BENCHMARK(BM_FrontierBuild)->Unit(benchmark::kMillisecond);

// The field alone at every sample of the same grid, in double precision with std::sqrt.
void BM_FieldPlainDouble(benchmark::State& state) {
    const std::vector<Town> towns = Towns40();
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    for (const Town& t : towns) {
        left = std::min(left, double(t.x)), right = std::max(right, double(t.x));
        top = std::min(top, double(t.y)), bottom = std::max(bottom, double(t.y));
    }
    left -= 1000, top -= 1000, right += 1000, bottom += 1000;
    const int columns = int(std::ceil((right - left) / 25)), rows = int(std::ceil((bottom - top) / 25));
    for (auto _ : state) {
        double sum = 0;
        for (int j = 1; j <= rows; ++j)
            for (int i = 1; i <= columns; ++i) {
                const double x = left + i * 25.0, y = top + j * 25.0;
                double e = 0, h = 0;
                for (const Town& t : towns) {
                    const double dx = x - t.x, dy = y - t.y, d2 = dx * dx + dy * dy;
                    if (d2 >= 1e6) continue;
                    const double d = std::sqrt(d2);
                    const double w = d < 500 ? 1 / (d / 20 + 1) : (1000 - d) / 26 / 500;
                    (t.side == 0 ? e : h) += w;
                }
                sum += e / (1 + e) - h / (1 + h);
            }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FieldPlainDouble)->Unit(benchmark::kMillisecond);

struct ExploredGrid {
    std::vector<u32> words;
    GmMapExplored bits;
    ExploredGrid() : words(256 * 288 / 32) {
        for (u32 i = 0; i < words.size(); ++i) words[i] = i % 3 ? 0xF0F0F0F0u ^ (i * 2654435761u) : 0xFFFFFFFFu;
        bits = {256, 288, words.data()};
    }
};

void BM_ExploredAlpha(benchmark::State& state) {
    const ExploredGrid grid;
    const u32 cells = Square() / 32;
    std::vector<u8> blocks(size_t(cells) * cells * 16);
    for (auto _ : state) {
        GmMapExploredDxt3(grid.bits, 10, 10, cells, cells, blocks.data());
        benchmark::DoNotOptimize(blocks.data());
    }
}
BENCHMARK(BM_ExploredAlpha)->Unit(benchmark::kMillisecond);

// The same alpha values written one byte per texel by a plain loop over the bits.
void BM_ExploredAlphaPlain(benchmark::State& state) {
    const ExploredGrid grid;
    const u32 cells = Square() / 32, side = cells * 4;
    std::vector<u8> out(size_t(side) * side);
    auto bit = [&](int c, int r) {
        if (c < 0 || r < 0 || c >= 256 || r >= 288) return 0;
        const u32 i = u32(r) * 256 + u32(c);
        return int((grid.words[i / 32] >> (i % 32)) & 1);
    };
    for (auto _ : state) {
        for (u32 r = 0; r < cells; ++r)
            for (u32 c = 0; c < cells; ++c) {
                const int gc = int(c) + 10, gr = int(r) + 10;
                const float tl = float(bit(gc - 1, gr - 1) + bit(gc, gr - 1) + bit(gc - 1, gr) + bit(gc, gr)) / 4;
                const float tr = float(bit(gc, gr - 1) + bit(gc + 1, gr - 1) + bit(gc, gr) + bit(gc + 1, gr)) / 4;
                const float bl = float(bit(gc - 1, gr) + bit(gc, gr) + bit(gc - 1, gr + 1) + bit(gc, gr + 1)) / 4;
                const float br = float(bit(gc, gr) + bit(gc + 1, gr) + bit(gc, gr + 1) + bit(gc + 1, gr + 1)) / 4;
                for (u32 ty = 0; ty < 4; ++ty)
                    for (u32 tx = 0; tx < 4; ++tx) {
                        const float u = float(tx) * 0.25f, v = float(ty) * 0.25f;
                        const float top = tl + (tr - tl) * u, bottom = bl + (br - bl) * u;
                        out[size_t(r * 4 + ty) * side + c * 4 + tx] = u8(std::floor((top + (bottom - top) * v) * 15));
                    }
            }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ExploredAlphaPlain)->Unit(benchmark::kMillisecond);

}  // namespace
