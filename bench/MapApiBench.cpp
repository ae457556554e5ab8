// The map's altitude and path doors against the component calls they wrap: MapQueryAltitude
// (rectangle check, clamp, terrain) against TrnQueryAltitude alone over 100,000 points, and
// MapFindPath on clear lines (the straight walk answers) against PathFindPath alone, 10,000 lines
// on a plane of 30 linked rows. QZ_BENCH_SMOKE=1 shrinks the counts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/tests/support/PathRouteTestMaps.h"
#include "Engine/Map/Terrain/tests/TrnQueryFixture.h"

namespace {

// True whenever the variable exists, whatever its value: QZ_BENCH_SMOKE=0 shrinks the counts too.
bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}

constexpr float CELL = 100.0f;
constexpr u32 CELLS = 30;
constexpr float SIDE = CELL * CELLS;

// A current map of SIDE x SIDE whose terrain rolls and whose ground is one walkable plane of linked
// rows (one trapezoid each).
struct World {
    // The record holds plain pointers to this terrain and to the path below, so both members must
    // live as long as the map is current.
    trntest::GridWorld terrain;
    PathTestComponent path;
    MapRecord* record = nullptr;

    // Installs a component table of zeroed rows, then fills in by hand just the parameters,
    // terrain and path that the two doors need. The record becomes current last, once its pointers
    // are set.
    World() {
        static const MapComponentDesc EMPTY[MAP_COMPONENT_COUNT] = {};
        MapSetComponentTableForTest(EMPTY);
        record = new (MEM_ALLOC(sizeof(MapRecord), MEM_FLAG_ZERO)) MapRecord();
        record->params = MapParams{0, 0, SIDE, SIDE, 0, {}};
        // Heights run from 0 to -100 in steps of 10. Sample (1, 2) gives 13 % 11 = 2, so -20.
        terrain.Create(1, 1, [](u32 x, u32 y) { return -10.0f * float((x * 7 + y * 3) % 11); });
        record->terrain = &terrain.terrain;
        std::vector<PathTestRow> rows;
        // Each row ends at the y where the next begins and spans the full width: row 2 covers y
        // 200 to 300, x 0 to 3000.
        for (u32 r = 0; r < CELLS; ++r) rows.push_back({CELL * float(r), CELL * float(r + 1), {{0.0f, SIDE}}});
        path = PathTestImport(PathTestSetOf({PathTestRowsPlane(rows)}));
        record->path = path.get();
        MapSetCurrent(record);
    }
};

// Built on the first call and shared by the benchmarks after that. Each calls it before its loop,
// so the set-up is not timed.
World& TheWorld() {
    static World world;
    return world;
}

// The fixed seed gives both altitude benchmarks the same points, so their times compare directly.
// The range stays one unit inside the map's edges.
std::vector<MapGroundPoint> Points(u32 count) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> at(1, SIDE - 1);
    std::vector<MapGroundPoint> out(count);
    for (MapGroundPoint& p : out) p = {at(rng), at(rng), 0, 0};
    return out;
}

u32 AltitudeCount() {
    return Smoke() ? 1000 : 100000;
}

u32 PathCount() {
    return Smoke() ? 100 : 10000;
}

void BM_MapQueryAltitude(benchmark::State& state) {
    // Called for its effect: MapQueryAltitude takes no map argument and needs the current one that
    // World installs.
    TheWorld();
    const std::vector<MapGroundPoint> points = Points(AltitudeCount());
    for (auto _ : state) {
        for (const MapGroundPoint& p : points) {
            float z = 0;
            benchmark::DoNotOptimize(MapQueryAltitude(p, &z, 10.0f, nullptr));
            benchmark::DoNotOptimize(z);
        }
    }
    state.SetItemsProcessed(state.iterations() * i64(points.size()));
}
BENCHMARK(BM_MapQueryAltitude)->Unit(benchmark::kMillisecond);

void BM_TrnQueryAltitude(benchmark::State& state) {
    World& world = TheWorld();
    const std::vector<MapGroundPoint> points = Points(AltitudeCount());
    for (auto _ : state) {
        for (const MapGroundPoint& p : points) {
            float z = 0;
            // The disc has the same radius of 10 that the map call is given, which keeps the
            // terrain work comparable.
            benchmark::DoNotOptimize(
                TrnQueryAltitude(&world.terrain.terrain, TrnDisc{p.x, p.y, 10.0f}, &z, nullptr));
            benchmark::DoNotOptimize(z);
        }
    }
    state.SetItemsProcessed(state.iterations() * i64(points.size()));
}
BENCHMARK(BM_TrnQueryAltitude)->Unit(benchmark::kMillisecond);

// Lines of up to 600 units between cell centres: the plane has no walls, so every line is clear.
std::vector<std::pair<PathPosition, PathPosition>> Lines() {
    // Seeded like Points, so both path benchmarks walk identical lines.
    std::mt19937 rng(9);
    std::uniform_int_distribution<u32> cell(0, CELLS - 1), step(0, 6);
    std::vector<std::pair<PathPosition, PathPosition>> out(PathCount());
    for (auto& [a, b] : out) {
        const u32 x = cell(rng), y = cell(rng);
        // Goals lie 0 to 6 cells further along each axis, clamped to the last cell: x = 27 with a
        // step of 5 gives 29, centre 2950. Two zero steps make start and goal the same point.
        const u32 gx = std::min(x + step(rng), CELLS - 1), gy = std::min(y + step(rng), CELLS - 1);
        a = {CELL * (float(x) + 0.5f), CELL * (float(y) + 0.5f), 0, nullptr};
        b = {CELL * (float(gx) + 0.5f), CELL * (float(gy) + 0.5f), 0, nullptr};
    }
    return out;
}

void BM_MapFindPathClearLine(benchmark::State& state) {
    TheWorld();
    const auto lines = Lines();
    PathPosition out[16];
    for (auto _ : state) {
        for (const auto& [a, b] : lines) {
            u32 count = 0;
            // The 16 matches the size of out, and must change with it.
            MapFindPath(&a, &b, 5000.0f, 16, &count, out);
            benchmark::DoNotOptimize(count);
        }
    }
    state.SetItemsProcessed(state.iterations() * i64(lines.size()));
}
BENCHMARK(BM_MapFindPathClearLine)->Unit(benchmark::kMillisecond);

void BM_PathFindPathClearLine(benchmark::State& state) {
    World& world = TheWorld();
    const auto lines = Lines();
    PathPosition out[16];
    for (auto _ : state) {
        for (const auto& [a, b] : lines) {
            u32 count = 0;
            // The component call takes the goal as bare x and y, so they are copied out of the
            // position here, inside the timed loop.
            const float goal[2] = {b.x, b.y};
            PathFindPath(world.path.get(), &a, goal, 0, 5000.0f, 16, &count, out);
            benchmark::DoNotOptimize(count);
        }
    }
    // Counts lines, not passes over the list, so the rate reads as paths per second.
    state.SetItemsProcessed(state.iterations() * i64(lines.size()));
}
BENCHMARK(BM_PathFindPathClearLine)->Unit(benchmark::kMillisecond);

}  // namespace
