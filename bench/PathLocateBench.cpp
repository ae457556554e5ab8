// Point location starts every path query and runs for each moving agent: PathLocate on a plane of
// 20,000 trapezoids for points inside, near (within the 50-unit band) and far from its walkable
// area, against a scan of every trapezoid and (when installed) the nearest-polygon query of a
// navigation mesh of the same area; the import of that plane's chunk against one memcpy of
// the chunk; and the obstacle grid's point and moving-circle tests over 10,000 obstacles against a
// scan of all of them. QZ_BENCH_SMOKE=1 shrinks the plane and the obstacle count.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Map/Path/PathApi.h"
#include "Tools/ContentKit/PathTestWriter.h"

#ifdef QZ_HAVE_DETOUR
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#endif

namespace {

// Measures point location, chunk import and obstacle tests, each beside a simpler or outside way
// to do the same work. ThePlane() and TheObstacles() build their data once, on first use and
// before the timed loop, and the benchmarks share it. Points() and Probes() use fixed seeds, so
// rival methods get identical queries. The query loops step through 1,024 inputs with a mask,
// which relies on that count being a power of two.
bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}

constexpr float CELL = 100.0f;

struct Plane {
    u32 columns = Smoke() ? 20 : 200;
    u32 rows = Smoke() ? 10 : 100;
    // Initialisers run in declaration order: the chunk needs columns and rows, and the component
    // is imported from the chunk. Keep the members in this order.
    std::vector<u8> chunk = PathTestWrite(PathTestSetOf({PathTestGridPlane(columns, rows, 0, 0, CELL)}));
    PathTestComponent component = PathTestImportBytes(chunk);
    float width() const { return columns * CELL; }
    float height() const { return rows * CELL; }
};

Plane& ThePlane() {
    static Plane plane;
    return plane;
}

// The values are passed as benchmark arguments, so results are listed under /0, /1 and /2.
enum Where { INSIDE, NEAR, FAR };

std::vector<PathPosition> Points(Where where) {
    const Plane& p = ThePlane();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<PathPosition> out(1024);
    for (PathPosition& q : out) {
        float x = u(rng) * p.width(), y = u(rng) * p.height();
        if (where != INSIDE) {
            // Beyond the left or right side by 1..49 units, or 200..1000 units.
            const float gap = where == NEAR ? 1 + u(rng) * 48 : 200 + u(rng) * 800;
            x = u(rng) < 0.5f ? -gap : p.width() + gap;
        }
        q = {x, y, 0, nullptr};
    }
    return out;
}

void BM_PathLocate(benchmark::State& state) {
    Plane& p = ThePlane();
    const std::vector<PathPosition> points = Points(Where(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        PathPosition out;
        benchmark::DoNotOptimize(PathLocate(p.component.get(), &points[i++ & 1023], &out));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PathLocate)->Arg(INSIDE)->Arg(NEAR)->Arg(FAR);

// The comparison: every trapezoid's containment, then the nearest within the band.
void BM_ScanLocate(benchmark::State& state) {
    Plane& p = ThePlane();
    // The set was written with a single plane, so map 0 holds every trapezoid.
    const PathMap& m = p.component->set->maps[0];
    const std::vector<PathPosition> points = Points(Where(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        const PathPosition& q = points[i++ & 1023];
        const float at[2] = {q.x, q.y};
        const PathTrapezoid* found = nullptr;
        // Starting at the squared band rejects anything outside it without a separate test: a
        // point 200 units away has 40,000 against 2,500 for 50 units. A distance of 0 ends the
        // scan early, so inside points visit fewer trapezoids than near or far ones, which visit
        // them all.
        float best = PATH_LOCATE_BAND_SQ;
        for (u32 t = 0; t < m.trapCount && best > 0; ++t) {
            const float d = PathTrapDistSq(at, &m.traps[t]);
            if (d < best) {
                best = d;
                found = &m.traps[t];
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScanLocate)->Arg(INSIDE)->Arg(NEAR)->Arg(FAR);

#ifdef QZ_HAVE_DETOUR
// The same area as one tile of square polygons (x, z horizontal; y up, all at 0), with the
// tolerance of the buffered descent as the query box.
struct NavMesh {
    // The query keeps a pointer to the mesh, so the mesh is declared first and destroyed after it.
    dtNavMesh mesh;
    dtNavMeshQuery query;
    dtQueryFilter filter;
    NavMesh() {
        const Plane& p = ThePlane();
        const float cs = 10;  // vertices quantise to 10 units: the boxes' corners are exact
        const u32 step = u32(CELL / cs);
        std::vector<unsigned short> verts, polys;
        for (u32 r = 0; r <= p.rows; ++r)
            for (u32 c = 0; c <= p.columns; ++c) verts.insert(verts.end(), {u16(c * step), 0, u16(r * step)});
        const int nvp = 4;
        for (u32 r = 0; r < p.rows; ++r)
            for (u32 c = 0; c < p.columns; ++c) {
                // Vertices are numbered row by row with columns + 1 in each row. With 200 columns,
                // r = 1 and c = 2 give a = 203 and b = 404, and the square is 203, 404, 405, 204.
                // The full grid has 201 x 101 = 20,301 vertices, which fits 16 bits.
                const u16 a = u16(r * (p.columns + 1) + c), b = u16(a + p.columns + 1);
                // The last four entries are the edges' neighbours; 0xFFFF marks a border, so the
                // squares are not linked. A nearest-polygon query does not follow links, but a
                // path search on this mesh would not get past one square.
                polys.insert(polys.end(), {a, b, u16(b + 1), u16(a + 1), 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF});
            }
        // The default filter accepts a polygon only if it has at least one included flag, so a
        // flag of 0 would hide every square from the query.
        const std::vector<unsigned short> flags(p.columns * p.rows, 1);
        const std::vector<unsigned char> areas(p.columns * p.rows, 0);
        dtNavMeshCreateParams params;
        // Fields not set below, such as the detail mesh and off-mesh connections, must read as
        // absent.
        std::memset(&params, 0, sizeof(params));
        params.verts = verts.data();
        params.vertCount = int(verts.size() / 3);
        params.polys = polys.data();
        params.polyFlags = flags.data();
        params.polyAreas = areas.data();
        params.polyCount = int(p.columns * p.rows);
        params.nvp = nvp;
        params.walkableHeight = 2;
        params.walkableRadius = 0.5f;
        params.walkableClimb = 1;
        params.bmin[0] = 0;
        params.bmin[1] = 0;
        params.bmin[2] = 0;
        params.bmax[0] = p.width();
        params.bmax[1] = 10;
        params.bmax[2] = p.height();
        params.cs = cs;
        params.ch = 1;
        // Without the tree, a query would test the bounds of every polygon in the tile.
        params.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        // DT_TILE_FREE_DATA hands the buffer to the mesh, which frees it. The mesh must be
        // initialised before the query is attached to it.
        if (!dtCreateNavMeshData(&params, &data, &size) || dtStatusFailed(mesh.init(data, size, DT_TILE_FREE_DATA)) ||
            dtStatusFailed(query.init(&mesh, 2048)))
            std::abort();
    }
};

void BM_DetourNearestPoly(benchmark::State& state) {
    static NavMesh nav;
    const std::vector<PathPosition> points = Points(Where(state.range(0)));
    // These are half-widths, so the box reaches the band's distance to each side. A near point at
    // a gap of 49 still overlaps the mesh by 1 unit; a far point's box touches nothing and leaves
    // ref at 0.
    const float box[3] = {PATH_LOCATE_BAND, 5, PATH_LOCATE_BAND};
    size_t i = 0;
    for (auto _ : state) {
        const PathPosition& q = points[i++ & 1023];
        const float centre[3] = {q.x, 0, q.y};
        dtPolyRef ref = 0;
        float nearest[3];
        nav.query.findNearestPoly(centre, box, &nav.filter, &ref, nearest);
        benchmark::DoNotOptimize(ref);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetourNearestPoly)->Arg(INSIDE)->Arg(NEAR)->Arg(FAR);
#endif

void BM_PathImport(benchmark::State& state) {
    const std::vector<u8>& chunk = ThePlane().chunk;
    for (auto _ : state) {
        // The component also dies inside the loop, so its destruction is part of the measured
        // time.
        PathTestComponent c = PathTestImportBytes(chunk);
        benchmark::DoNotOptimize(c.get());
    }
    state.SetBytesProcessed(state.iterations() * i64(chunk.size()));
}
BENCHMARK(BM_PathImport);

void BM_MemcpyChunk(benchmark::State& state) {
    const std::vector<u8>& chunk = ThePlane().chunk;
    std::vector<u8> copy(chunk.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), chunk.data(), chunk.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the copied bytes count as observed, so that the compiler cannot drop the repeated
        // copies.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * i64(chunk.size()));
}
BENCHMARK(BM_MemcpyChunk);

// 10,000 obstacles of radius 5..40 over a 16 x 16 km extent.
struct Obstacles {
    PartitionRect extent{0, 0, 16384, 16384};
    std::vector<MathCircle> circles;
    PathObstacleGrid grid;
    Obstacles() {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(0, 1);
        circles.resize(Smoke() ? 100 : 10000);
        // Braced initialisers are evaluated left to right, so the draws always go to x, y and
        // radius in that order. At full size the circles cover at most about 7% of the extent, so
        // most probes miss them.
        for (MathCircle& c : circles) c = {u(rng) * 16384, u(rng) * 16384, 5 + u(rng) * 35};
        PathObstacleBuild(extent, circles.data(), u32(circles.size()), &grid);
    }
};

Obstacles& TheObstacles() {
    static Obstacles o;
    return o;
}

// The seed must differ from the obstacles' 11: both lists draw three values per entry with the
// same scale for x and y, so an equal seed would put every probe exactly on an obstacle's centre.
std::vector<MathCircle> Probes() {
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> u(0, 1);
    std::vector<MathCircle> out(1024);
    // x, y and a direction angle in the radius slot.
    for (MathCircle& c : out) c = {u(rng) * 16384, u(rng) * 16384, u(rng) * 6.2831853f};
    return out;
}

void BM_ObstacleContains(benchmark::State& state) {
    Obstacles& o = TheObstacles();
    const std::vector<MathCircle> probes = Probes();
    size_t i = 0;
    for (auto _ : state) {
        const MathCircle& q = probes[i++ & 1023];
        const float p[2] = {q.x, q.y};
        benchmark::DoNotOptimize(PathObstacleContains(&o.grid, o.extent, p));
    }
}
BENCHMARK(BM_ObstacleContains);

void BM_ObstacleContainsScan(benchmark::State& state) {
    Obstacles& o = TheObstacles();
    const std::vector<MathCircle> probes = Probes();
    size_t i = 0;
    for (auto _ : state) {
        const MathCircle& q = probes[i++ & 1023];
        bool inside = false;
        for (const MathCircle& c : o.circles) {
            const float dx = c.x - q.x, dy = c.y - q.y;
            // The test is strict, so a point on the rim is outside: radius 5 with offsets 3 and 4
            // compares 25 > 25. There is no early exit, so every probe costs the full list.
            inside |= c.radius * c.radius > dx * dx + dy * dy;
        }
        benchmark::DoNotOptimize(inside);
    }
}
BENCHMARK(BM_ObstacleContainsScan);

void BM_ObstacleRay(benchmark::State& state) {
    Obstacles& o = TheObstacles();
    const std::vector<MathCircle> probes = Probes();
    size_t i = 0;
    for (auto _ : state) {
        const MathCircle& q = probes[i++ & 1023];
        // The direction has length 1, so distances along it are in map units.
        const float from[2] = {q.x, q.y}, dir[2] = {std::cos(q.radius), std::sin(q.radius)};
        float centre[2], radius;
        benchmark::DoNotOptimize(PathObstacleRay(&o.grid, o.extent, from, dir, 20, o.extent, centre, &radius));
    }
}
BENCHMARK(BM_ObstacleRay);

// The comparison: the earliest contact over every obstacle.
void BM_ObstacleRayScan(benchmark::State& state) {
    Obstacles& o = TheObstacles();
    const std::vector<MathCircle> probes = Probes();
    size_t i = 0;
    for (auto _ : state) {
        const MathCircle& q = probes[i++ & 1023];
        const float dx = std::cos(q.radius), dy = std::sin(q.radius);
        float best = INFINITY;
        for (const MathCircle& c : o.circles) {
            // t is the probe's offset from the obstacle projected on the direction; it is negative
            // while the probe is approaching.
            const float ox = q.x - c.x, oy = q.y - c.y, t = ox * dx + oy * dy;
            // Growing the obstacle by the mover's radius of 20 turns the moving circle into a
            // moving point. A negative gap means the two already overlap.
            const float reach = 20 + c.radius, gap = ox * ox + oy * oy - reach * reach;
            // This comes before the overlap test, so an obstacle being left, or passed at its
            // closest point, does not block even when it overlaps.
            if (t >= 0) continue;
            if (gap < 0) {
                // No contact can be earlier than 0, so the remaining obstacles need no test.
                best = 0;
                break;
            }
            // Contact distances s solve s * s + 2 * t * s + gap = 0, and the smaller root is the
            // entry. For an obstacle of radius 10 lying 100 units straight ahead, t = -100, gap =
            // 10,000 - 900 = 9,100 and disc = 900, so contact is at 100 - 30 = 70. A disc of 0 or
            // less is a graze or a miss; if nothing is hit, best stays infinite.
            const float disc = t * t - gap;
            if (disc > 0) best = std::fmin(best, -t - std::sqrt(disc));
        }
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_ObstacleRayScan);

}  // namespace
