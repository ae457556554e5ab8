// A map's conversion derives the ground's outline from every height sample once; it can take seconds
// on a large map and must stay linear in the triangles. PathFloodOutline on 256 x 256 and
// 1024 x 1024-sample hills (time per triangle in ns_per_triangle), against a plain sweep over the
// same triangle block and, when the library is installed, a navigation mesh's heightfield-to-contour
// steps over the same heights; then the whole conversion of a synthetic map and its two costly
// stages on their own, whose times give each stage's share. QZ_BENCH_SMOKE=1 keeps small sizes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Map/Terrain/TrnApi.h"

#ifdef QZ_HAVE_RECAST
#include <Recast.h>
#endif

namespace {

bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}

u32 Side(const benchmark::State& state) {
    return Smoke() ? 64 : u32(state.range(0));
}

// Rolling hills with a few steep flanks and a basin deeper than the blocking depth.
float Height(u32 r, u32 c) {
    const float x = float(c) * 0.09f, y = float(r) * 0.07f;
    float z = 120.0f * std::sin(x) * std::cos(y) + 40.0f * std::sin(3.1f * x + 1.3f * y);
    if ((r / 64 + c / 64) % 7 == 3) z += 90.0f;
    return z - 60.0f;
}

std::vector<float> Heights(u32 side) {
    std::vector<float> z(size_t(side) * side);
    for (u32 r = 0; r < side; ++r)
        for (u32 c = 0; c < side; ++c) z[size_t(r) * side + c] = Height(r, c);
    return z;
}

void PerTriangle(benchmark::State& state, u32 side) {
    const double triangles = double(side + 2) * double(side + 2) * 2;
    state.counters["ns_per_triangle"] = benchmark::Counter(
        triangles * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PathFloodOutline(benchmark::State& state) {
    const u32 side = Side(state);
    const std::vector<float> z = Heights(side);
    const u32 counts[2] = {side, side};
    const float corner[2] = {0, 96.0f * float(side - 1)};
    const float seeds[4] = {96.0f * float(side) / 3, corner[1] / 2, 96.0f * float(side) * 0.7f,
                            corner[1] * 0.3f};
    size_t segments = 0;
    for (auto _ : state) {
        Array<PathBuildSegment> out;
        if (!PathFloodOutline(2, counts, z.data(), corner, 0, 2, seeds, 0, nullptr, &out))
            state.SkipWithError("the outline failed");
        segments = out.Count();
        benchmark::DoNotOptimize(out.Data());
    }
    state.counters["segments"] = double(segments);
    PerTriangle(state, side);
}
BENCHMARK(BM_PathFloodOutline)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// The floor: one pass over a zero-filled block of the same triangle records, reading each.
void BM_PathFloodPlainSweep(benchmark::State& state) {
    const u32 side = Side(state);
    const size_t count = size_t(side + 2) * (side + 2) * 2;
    for (auto _ : state) {
        std::vector<PathFloodTri> block(count, PathFloodTri{0, 0});
        u32 open = 0;
        for (const PathFloodTri& t : block) open += (t.flags & PATH_FLOOD_BLOCKED) == 0;
        benchmark::DoNotOptimize(open);
    }
    PerTriangle(state, side);
}
BENCHMARK(BM_PathFloodPlainSweep)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

#ifdef QZ_HAVE_RECAST
// The same heights as a triangle mesh, voxelised on 96-unit cells and taken through walkable
// marking, filtering, regions and contours.
void BM_PathFloodRecastContours(benchmark::State& state) {
    const u32 side = Side(state);
    const std::vector<float> z = Heights(side);
    std::vector<float> verts;
    verts.reserve(size_t(side) * side * 3);
    float lo = 1e30f, hi = -1e30f;
    for (u32 r = 0; r < side; ++r)
        for (u32 c = 0; c < side; ++c) {
            const float h = z[size_t(r) * side + c];
            verts.insert(verts.end(), {96.0f * float(c), h, 96.0f * float(r)});
            lo = std::fmin(lo, h), hi = std::fmax(hi, h);
        }
    std::vector<int> tris;
    for (u32 r = 0; r + 1 < side; ++r)
        for (u32 c = 0; c + 1 < side; ++c) {
            const int a = int(r * side + c), b = a + 1, d = a + int(side), e = d + 1;
            tris.insert(tris.end(), {a, d, b, b, d, e});
        }
    const int nt = int(tris.size() / 3);
    const float bmin[] = {0, lo - 1, 0}, bmax[] = {96.0f * float(side), hi + 1, 96.0f * float(side)};
    std::vector<unsigned char> areas(static_cast<size_t>(nt), 0);
    rcContext ctx(false);
    for (auto _ : state) {
        rcHeightfield* hf = rcAllocHeightfield();
        rcCompactHeightfield* chf = rcAllocCompactHeightfield();
        rcContourSet* cset = rcAllocContourSet();
        std::fill(areas.begin(), areas.end(), 0);
        rcMarkWalkableTriangles(&ctx, 45.0f, verts.data(), int(verts.size() / 3), tris.data(), nt,
                                areas.data());
        bool ok = rcCreateHeightfield(&ctx, *hf, int(side), int(side), bmin, bmax, 96.0f, 8.0f) &&
                  rcRasterizeTriangles(&ctx, verts.data(), int(verts.size() / 3), tris.data(), areas.data(),
                                       nt, *hf, 1);
        if (ok) {
            rcFilterLowHangingWalkableObstacles(&ctx, 4, *hf);
            rcFilterWalkableLowHeightSpans(&ctx, 20, *hf);
            ok = rcBuildCompactHeightfield(&ctx, 20, 4, *hf, *chf) && rcBuildDistanceField(&ctx, *chf) &&
                 rcBuildRegions(&ctx, *chf, 0, 8, 20) && rcBuildContours(&ctx, *chf, 1.4f, 12, *cset);
        }
        if (!ok) state.SkipWithError("the contours failed");
        benchmark::DoNotOptimize(cset->nconts);
        rcFreeContourSet(cset);
        rcFreeCompactHeightfield(chf);
        rcFreeHeightField(hf);
    }
    PerTriangle(state, side);
}
BENCHMARK(BM_PathFloodRecastContours)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);
#endif

// A 256 x 256-sample map with hills, a plateau of props' deck planes and no collision.
struct SyntheticMap {
    static constexpr u32 SIDE = 256;
    float rect[4];
    TrnTerrain terrain{};
    Props* props = nullptr;
    std::vector<u8> stored;

    SyntheticMap() {
        const u32 side = Smoke() ? 64 : SIDE;
        rect[0] = rect[1] = 0;
        rect[2] = rect[3] = 96.0f * float(side);
        TrnTerrainInit(&terrain, 0, side, side, {rect[0], rect[1], rect[2], rect[3]}, 0);
        for (u32 y = 0; y <= side; ++y)
            for (u32 x = 0; x <= side; ++x) *TrnGridSampleAt(&terrain.map.heights.tiles, x, y) = Height(y, x);
        props = PropsCreate(rect);
        const auto put = [&](u64 v, u32 n) {
            for (u32 i = 0; i < n; ++i) stored.push_back(u8(v >> (8 * i)));
        };
        put(PATH_CHUNK_MAGIC, 4);
        put(PATH_CHUNK_VERSION, 1);
        put(1, 4);
        put(PATH_SUB_EDITOR_SEEDS, 1);
        put(2, 2);
        for (float v : {rect[2] / 3, rect[3] / 2, rect[2] * 0.7f, rect[3] * 0.3f}) {
            u8 b[4];
            LeWriteF32(b, v);
            stored.insert(stored.end(), b, b + 4);
        }
        put(PATH_SUB_CHECKSUM, 1);
        put(0, 5);
        put(PATH_SUB_END, 1);
    }
    ~SyntheticMap() {
        PropsDestroy(props);
        TrnMapFree(&terrain.map);
    }
    void Context(PathBloatContext* ctx) const {
        ctx->formatLevel = 2;
        for (u32 i = 0; i < 4; ++i) ctx->rect[i] = rect[i];
        ctx->terrain = &terrain;
        ctx->props = props;
        const float seeds[4] = {rect[2] / 3, rect[3] / 2, rect[2] * 0.7f, rect[3] * 0.3f};
        ctx->sourceSeeds.Append(seeds, 4);
    }
};

void BM_PathBloatWhole(benchmark::State& state) {
    SyntheticMap map;
    for (auto _ : state) {
        Array<u8> out;
        if (!PathBloat(2, map.rect, 2u << 24, u32(map.stored.size()), map.stored.data(), &map.terrain,
                       map.props, nullptr, nullptr, nullptr, &out))
            state.SkipWithError("the conversion failed");
        benchmark::DoNotOptimize(out.Data());
    }
}
BENCHMARK(BM_PathBloatWhole)->Unit(benchmark::kMillisecond);

// Stage 3's gathering (the outline's share) on its own.
void BM_PathBloatGather(benchmark::State& state) {
    SyntheticMap map;
    for (auto _ : state) {
        PathBloatContext ctx;
        map.Context(&ctx);
        if (!PathGatherSources(&ctx)) state.SkipWithError("the gathering failed");
        benchmark::DoNotOptimize(ctx.segments.Data());
    }
}
BENCHMARK(BM_PathBloatGather)->Unit(benchmark::kMillisecond);

// Stage 3's plane builds and writes on the gathered inputs.
void BM_PathBloatPlanes(benchmark::State& state) {
    SyntheticMap map;
    PathBloatContext ctx;
    map.Context(&ctx);
    if (!PathGatherSources(&ctx)) {
        state.SkipWithError("the gathering failed");
        return;
    }
    for (auto _ : state) {
        Array<u8> out;
        if (!PathBuildPlanes(2, ctx.planeProps.Count(), ctx.segments, ctx.portalSources, ctx.seeds, nullptr,
                             &out))
            state.SkipWithError("a plane failed");
        benchmark::DoNotOptimize(out.Data());
    }
    state.counters["segments"] = double(ctx.segments.Count());
}
BENCHMARK(BM_PathBloatPlanes)->Unit(benchmark::kMillisecond);

}  // namespace
