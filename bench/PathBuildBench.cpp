// A map's conversion builds each walkable plane once, from tens of thousands of segments; the build
// must scale near n log n. PathBuildRun plus PathPlaneWrite for random outlines with holes of
// 1,000, 10,000 and 100,000 segments (items/s should stay near flat), and the ground plane of the
// 10,000-segment map against building a navigation mesh of the same area with its holes (when the
// library is installed). QZ_BENCH_SMOKE=1 keeps only small sizes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/tests/support/PathTestPolygons.h"

#ifdef QZ_HAVE_RECAST
#include <Recast.h>
#endif

namespace {

bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}

// Holes of 8 corners in four of five cells: grid^2 x 6.4 segments plus the outline's.
u32 GridFor(u32 segments) {
    u32 g = 1;
    while (g * g * 64 / 10 < segments) ++g;
    return g;
}

PathTestPolygons Polygons(u32 segments) {
    return PathTestMakePolygons(7, GridFor(Smoke() ? 100 : segments), 8, 64);
}

void BM_PathBuildAndWrite(benchmark::State& state) {
    const PathTestPolygons poly = Polygons(u32(state.range(0)));
    const PathSeed seed{poly.seedX, poly.seedY, 0};
    for (auto _ : state) {
        PathSpanTable spans;
        PathSpanTableInit(&spans);
        PathBuilder b;
        PathBuilderInit(&b);
        const u32 ok = PathBuildRun(&b, 0, u32(poly.segments.size()), poly.segments.data(), 0, nullptr, 1,
                                    &seed, nullptr, &spans);
        Array<u8> out;
        const u32 written = PathPlaneWrite(&b, &out, MAP_CODE_BLOATED);
        if (!ok || !written) state.SkipWithError("the plane failed");
        benchmark::DoNotOptimize(out.Data());
        PathBuilderFree(&b);
        PathSpanTableFree(&spans);
    }
    state.SetItemsProcessed(i64(state.iterations()) * i64(poly.segments.size()));
}
BENCHMARK(BM_PathBuildAndWrite)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

#ifdef QZ_HAVE_RECAST
// The same ground as a flat two-triangle floor with the holes cut out as unwalkable areas, on
// cells of 8 units, through the usual heightfield, regions, contours and polygon mesh steps.
void BM_RecastGround(benchmark::State& state) {
    const PathTestPolygons poly = Polygons(10000);
    const float h = float(poly.half);
    const float verts[] = {-h, 0, -h, h, 0, -h, h, 0, h, -h, 0, h};
    const int tris[] = {0, 2, 1, 0, 3, 2};
    const unsigned char areas[] = {RC_WALKABLE_AREA, RC_WALKABLE_AREA};
    const float bmin[] = {-h, -1, -h}, bmax[] = {h, 10, h};
    const float cs = 8;
    const int cells = int(2 * h / cs);
    std::vector<std::vector<float>> holes;
    for (size_t i = 1; i < poly.loops.size(); ++i) {
        std::vector<float> v;
        for (size_t k = 0; k < poly.loops[i].size(); k += 2)
            v.insert(v.end(), {float(poly.loops[i][k]), 0, float(poly.loops[i][k + 1])});
        holes.push_back(v);
    }
    rcContext ctx(false);
    for (auto _ : state) {
        rcHeightfield* hf = rcAllocHeightfield();
        rcCompactHeightfield* chf = rcAllocCompactHeightfield();
        rcContourSet* cset = rcAllocContourSet();
        rcPolyMesh* mesh = rcAllocPolyMesh();
        bool ok = rcCreateHeightfield(&ctx, *hf, cells, cells, bmin, bmax, cs, 1) &&
                  rcRasterizeTriangles(&ctx, verts, 4, tris, areas, 2, *hf) &&
                  rcBuildCompactHeightfield(&ctx, 2, 1, *hf, *chf);
        if (ok) {
            for (const std::vector<float>& v : holes)
                rcMarkConvexPolyArea(&ctx, v.data(), int(v.size() / 3), -1, 10, RC_NULL_AREA, *chf);
            ok = rcBuildDistanceField(&ctx, *chf) && rcBuildRegions(&ctx, *chf, 0, 8, 20) &&
                 rcBuildContours(&ctx, *chf, 1.3f, 12, *cset) && rcBuildPolyMesh(&ctx, *cset, 6, *mesh);
        }
        if (!ok) state.SkipWithError("the navigation mesh failed");
        benchmark::DoNotOptimize(mesh->npolys);
        rcFreePolyMesh(mesh);
        rcFreeContourSet(cset);
        rcFreeCompactHeightfield(chf);
        rcFreeHeightField(hf);
    }
}
BENCHMARK(BM_RecastGround)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
