// The path API's hot door and its debug grid: PathIsPointPathable (run at every agent placement)
// against PathLocate alone on a plane of 20,000 trapezoids with 10,000 obstacles, so the difference
// is the obstacle test's share; PathGetPathableGrid of a 1024 x 1024-cell map against one memset of
// the grid; and a smoke run of the outside library adapter over the tests' fake library.
// QZ_BENCH_SMOKE=1 shrinks the plane, the obstacles and the map.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PeApi.h"
#include "Tools/ContentKit/PathTestWriter.h"
#include "Engine/Map/Path/tests/support/PeFakeEngine.h"

namespace {

bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}

constexpr float CELL = 100.0f;

struct Plane {
    u32 columns = Smoke() ? 20 : 200;
    u32 rows = Smoke() ? 10 : 100;
    PartitionRect extent{0, 0, columns* CELL, rows* CELL};
    PathTestComponent component = Make();

    PathTestComponent Make() const {
        PathTestSet s = PathTestSetOf({PathTestGridPlane(columns, rows, 0, 0, CELL)});
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> x(0, extent.maxX), y(0, extent.maxY), r(5, 30);
        std::vector<MathCircle> circles(Smoke() ? 100 : 10000);
        for (MathCircle& c : circles) c = {x(rng), y(rng), r(rng)};
        PathObstacleGrid grid;
        PathObstacleBuild(extent, circles.data(), u32(circles.size()), &grid);
        Array<u8> bytes;
        PathObstacleWrite(&grid, &bytes);
        PathObstacleFree(&grid);
        s.obstacles.assign(bytes.begin(), bytes.end());
        return PathTestImport(s);
    }
};

Plane& ThePlane() {
    static Plane plane;
    return plane;
}

std::vector<PathPosition> Points() {
    const Plane& p = ThePlane();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(0, p.extent.maxX), y(0, p.extent.maxY);
    std::vector<PathPosition> out(1024);
    for (PathPosition& q : out) q = {x(rng), y(rng), 0, nullptr};
    return out;
}

void BM_PathIsPointPathable(benchmark::State& state) {
    Plane& p = ThePlane();
    const std::vector<PathPosition> points = Points();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PathIsPointPathable(p.component.get(), p.extent, &points[i]));
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_PathIsPointPathable);

void BM_PathLocateAlone(benchmark::State& state) {
    Plane& p = ThePlane();
    const std::vector<PathPosition> points = Points();
    PathPosition out;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PathLocate(p.component.get(), &points[i], &out));
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_PathLocateAlone);

// A current map of cells x cells grid bytes whose ground is boxes of 8 x 8 cells with a gap.
struct GridMap {
    u32 cells = Smoke() ? 128 : 1024;
    PathTestComponent component;
    GridMap() {
        static const MapComponentDesc EMPTY[MAP_COMPONENT_COUNT] = {};
        MapSetComponentTableForTest(EMPTY);
        MapRecord* record = new (MEM_ALLOC(sizeof(MapRecord), MEM_FLAG_ZERO)) MapRecord();
        record->params.maxX = record->params.maxY = cells * PATH_GRID_CELL;
        MapSetCurrent(record);
        const u32 boxes = cells / 8;
        const float side = 8 * PATH_GRID_CELL;
        PathTestPlane plane = PathTestGridPlane(boxes, boxes, 0, 0, side);
        for (PathTestTrap& t : plane.traps) t.topRightX -= 50, t.bottomRightX -= 50;
        component = PathTestImport(PathTestSetOf({plane}));
    }
    ~GridMap() {
        component.reset();
        MapSetCurrent(nullptr);
        MapSetComponentTableForTest(nullptr);
    }
};

void BM_PathGetPathableGrid(benchmark::State& state) {
    GridMap map;
    u32 columns = 0, rows = 0;
    Array<u8> bytes;
    for (auto _ : state) {
        PathGetPathableGrid(map.component.get(), &columns, &rows, &bytes);
        benchmark::DoNotOptimize(bytes.Data());
    }
    state.SetBytesProcessed(i64(state.iterations()) * columns * rows);
}
BENCHMARK(BM_PathGetPathableGrid)->Unit(benchmark::kMicrosecond);

void BM_GridMemset(benchmark::State& state) {
    const u32 cells = Smoke() ? 128 : 1024;
    std::vector<u8> bytes(size_t(cells) * cells);
    for (auto _ : state) {
        std::memset(bytes.data(), 1, bytes.size());
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes.size()));
}
BENCHMARK(BM_GridMemset)->Unit(benchmark::kMicrosecond);

// Load, a path, a sliding walk and the release, over the fake library.
void BM_PeAdapterSmoke(benchmark::State& state) {
    PeFake& fake = PeFakeInstall();
    for (i32 i = 0; i < 7; ++i) fake.path.push_back({i * 10, i, 0});
    const u8 body[4] = {1, 2, 3, 4};
    const float start[2] = {0, 0}, goal[2] = {60, 6}, move[2] = {20, 20};
    PathPosition out[8];
    u32 count = 0;
    for (auto _ : state) {
        fake.calls.clear();
        fake.collisionCalls = 0;
        fake.collisions = {std::array<i32, 4>{10, -100, 10, 100}};
        PeObject* object = PeCreateFromData(body, 4);
        PeFindPath(object, start, goal, 0, 0, 8, &count, out);
        PeWalkDirection(object, start, move, 0, 8, &count, out);
        PeDestroy(object);
        benchmark::DoNotOptimize(count);
    }
    PeFakeRemove();
}
BENCHMARK(BM_PeAdapterSmoke);

}  // namespace
