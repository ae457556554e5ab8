// Searches and walks run for every moving agent and every click to move: PathSearch with its
// waypoint funnel on a maze of about 20,000 trapezoids against a plain A* over the same adjacency
// (binary heap, centroid distances); PathDirWalk per trapezoid crossed; and the heap allocations
// of a search after the first (the target is none). QZ_BENCH_SMOKE=1 shrinks the maze.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <queue>
#include <random>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/tests/support/PathRouteTestMaps.h"

namespace {

// Times route searches, straight walks and a plain A* on generated maps, and counts the heap
// allocations a search makes. A single Maze, built at first use, supplies the map and 256 routable
// start and goal pairs. Three of the benchmarks share it and step through the pairs in the same
// order, so their times compare like with like; the walk has its own column of boxes. Any value of
// the environment variable, even 0, selects the small sizes, because only its presence is tested.
bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}

constexpr float CELL = 10.0f;

// starts[k] and goals[k] belong together. The fixed seed makes the map and the pairs the same on
// each run with the same library.
struct Maze {
    u32 rows = Smoke() ? 20 : 300;
    u32 columns = Smoke() ? 40 : 400;
    PathTestComponent component;
    std::vector<PathPosition> starts, goals;  // located pairs with a route
    Maze() {
        std::mt19937 rng(5);
        component = PathTestImport(
            PathTestSetOf({PathTestRowsPlane(PathTestRandomRows(rng, rows, columns, 0, CELL, 80))}));
        const PathMap& m = component->set->maps[0];
        std::uniform_int_distribution<u32> pick(0, m.trapCount - 1);
        PathPosition out[64];
        // The benchmarks wrap their index with & 255, so this count has to stay at 256 or change
        // together with those masks.
        while (starts.size() < 256) {
            const PathTrapezoid* a = &m.traps[pick(rng)];
            const PathTrapezoid* b = &m.traps[pick(rng)];
            const PathPosition s{(a->topLeftX + a->topRightX) / 2, (a->topY + a->bottomY) / 2, 0, nullptr};
            const PathPosition g{(b->topLeftX + b->topRightX) / 2, (b->topY + b->bottomY) / 2, 0, nullptr};
            PathSearchResult r;
            PathSearchExplore(component.get(), &s, g.x, g.y, 0, 1e9f, &r);
            // The result is read before the reset, and the reset comes before the continue, so
            // that a rejected pair also leaves the component ready for the next search.
            const bool routed = r.end == PATH_SEARCH_GOAL;
            PathSearchReset(component.get());
            if (!routed) continue;
            starts.push_back(s);
            goals.push_back(g);
        }
        u32 count;
        PathSearch(component.get(), &starts[0], goals[0].x, goals[0].y, 0, 1e9f, 64, &count, out);  // warm-up
    }
};

Maze& TheMaze() {
    // Built on the first call, so the cost falls outside the timed loops, which start after their
    // function has fetched the maze.
    static Maze maze;
    return maze;
}

void BM_PathSearch(benchmark::State& state) {
    Maze& m = TheMaze();
    PathPosition out[64];
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ & 255;
        u32 count = 0;
        PathSearch(m.component.get(), &m.starts[k], m.goals[k].x, m.goals[k].y, 0, 1e9f, 64, &count, out);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PathSearch);

// The comparison: A* from trapezoid to trapezoid with centroid distances, no funnel.
void BM_PlainAStar(benchmark::State& state) {
    Maze& m = TheMaze();
    const PathMap& map = m.component->set->maps[0];
    const u32 n = map.trapCount;
    std::vector<float> cx(n), cy(n), g(n);
    // g[v] and parent[v] count only while stamp[v] equals the current run. Raising run thus
    // forgets the previous search without clearing n entries; run is 1 in the first search, so the
    // initial 0 means unvisited.
    std::vector<u32> parent(n), stamp(n, 0);
    for (u32 t = 0; t < n; ++t) {
        const PathTrapezoid& z = map.traps[t];
        cx[t] = (z.topLeftX + z.topRightX + z.bottomLeftX + z.bottomRightX) / 4;
        cy[t] = (z.topY + z.bottomY) / 2;
    }
    using Entry = std::pair<float, u32>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    u32 run = 0;
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ & 255;
        PathPosition s = m.starts[k], gl = m.goals[k];
        // Subtracting the array's base turns a trapezoid pointer into its index, which holds only
        // for trapezoids of map 0.
        const u32 from = u32(FindTrapezoid(m.component.get(), &s) - map.traps);
        const u32 to = u32(FindTrapezoid(m.component.get(), &gl) - map.traps);
        ++run;
        // A search that reached its goal leaves entries behind, which would otherwise leak into
        // this one.
        open = {};
        g[from] = 0;
        stamp[from] = run;
        open.push({0, from});
        while (!open.empty()) {
            const u32 t = open.top().second;
            open.pop();
            // The test is made on popping, not on pushing: a goal already in the heap may still be
            // reached more cheaply. Straight-line distance never overestimates the centroid path,
            // so the first pop has the shortest one, up to rounding.
            if (t == to) break;
            const PathTrapezoid& z = map.traps[t];
            for (PathTrapezoid* nb : {z.upper[0], z.upper[1], z.lower[0], z.lower[1]}) {
                if (!nb) continue;
                const u32 v = u32(nb - map.traps);
                const float d = g[t] + std::hypot(cx[v] - cx[t], cy[v] - cy[t]);
                // Entries are never removed when a cheaper one is pushed. A stale entry expands
                // with the current g[t], finds its neighbours no better and ends here. So does a
                // step back: from cost 0 over 10 and back gives 20, which loses to 0.
                if (stamp[v] == run && g[v] <= d) continue;
                stamp[v] = run;
                g[v] = d;
                parent[v] = t;
                // Ordered by cost so far plus the straight line to the goal: 10 travelled with 30
                // left gives 40.
                open.push({d + std::hypot(cx[to] - cx[v], cy[to] - cy[v]), v});
            }
        }
        benchmark::DoNotOptimize(parent.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainAStar);

// Straight up a column of boxes: the time per trapezoid crossed.
void BM_PathDirWalk(benchmark::State& state) {
    static const u32 boxes = Smoke() ? 50 : 400;
    static PathTestComponent column = [] {
        std::vector<PathTestRow> rows;
        for (u32 r = 0; r < boxes; ++r) rows.push_back({r * CELL, (r + 1) * CELL, {{0, CELL}}});
        return PathTestImport(PathTestSetOf({PathTestRowsPlane(rows)}));
    }();
    // From the middle of the first box to the middle of the last: with 400 boxes, from y = 5 over
    // 3990 to 3995, which makes 399 crossings.
    const PathPosition start{CELL / 2, CELL / 2, 0, nullptr};
    // Under the straight walk's guard of 500 crossings.
    const float distance = (boxes - 1) * CELL;
    PathPosition out[4];
    for (auto _ : state) {
        u32 count = 0;
        PathDirWalk(column.get(), &start, 0, 1, distance, 1, 4, &count, out);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * (boxes - 1));
}
BENCHMARK(BM_PathDirWalk);

u32 s_allocations = 0;
bool CountAllocation(u32) {
    ++s_allocations;
    return false;
}

// Heap allocations per search once the pools and lists have grown: reported, target 0.
void BM_PathSearchAllocations(benchmark::State& state) {
    Maze& m = TheMaze();
    PathPosition out[64];
    u32 count = 0;
    // Runs each pair once before counting, so that the lists have already met the needs of the
    // searches measured below.
    for (size_t k = 0; k < 256; ++k)
        PathSearch(m.component.get(), &m.starts[k], m.goals[k].x, m.goals[k].y, 0, 1e9f, 64, &count, out);
    const MemTestHooks hooks{&CountAllocation, nullptr, nullptr};
    // The library may call this function several times with growing iteration counts, so the total
    // of an earlier call must not carry over.
    s_allocations = 0;
    u32 searches = 0;
    MemTestSetHooks(&hooks);
    for (auto _ : state) {
        const size_t k = searches++ & 255;
        PathSearch(m.component.get(), &m.starts[k], m.goals[k].x, m.goals[k].y, 0, 1e9f, 64, &count, out);
    }
    // The hooks are a local of this function and must be taken out before it returns.
    MemTestSetHooks(nullptr);
    state.counters["allocations_per_search"] = searches ? double(s_allocations) / searches : 0;
    state.counters["trapezoids"] = m.component->set->maps[0].trapCount;
}
BENCHMARK(BM_PathSearchAllocations);

}  // namespace
