// The grid partition and the grid walk as the map moves its objects every frame: incremental moves
// against clearing and re-inserting everything, a 5 x 5 cell query against a scan of all objects,
// and the walk against a plain voxel traversal of the same segments.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "Engine/Services/GridWalk.h"
#include "Engine/Services/Partition.h"

namespace {

constexpr u32 OBJECTS = 10000;
constexpr float SIDE = 64 * 3072.0f;  // 64 x 64 cells of 3072
constexpr float CELL = 3072.0f;
constexpr float RADIUS = 1000.0f;

struct Mover {
    PartitionNode node;
    float x, y;
};

// The partition is handed the addresses of the movers, so the vector gets its full size at
// construction and must not grow afterwards. The fixed seed gives every World the same starting
// positions. The constructor inserts nothing; a benchmark does that itself.
struct World {
    Partition partition;
    std::vector<Mover> movers;
    std::mt19937 rng{7};

    World() : movers(OBJECTS) {
        PartitionConstruct(&partition);
        PartitionInitialize(&partition, {0, 0, SIDE, SIDE}, 32);
        std::uniform_real_distribution<float> pos(0, SIDE);
        for (Mover& m : movers) {
            m.node = {};
            m.x = pos(rng);
            m.y = pos(rng);
        }
    }
    // Random steps of up to one cell, kept inside the world.
    void Step() {
        // A step past the edge is clamped to it: from x = 196000, a step of 3000 ends at 196608,
        // not 199000. A mover can therefore sit exactly on SIDE.
        std::uniform_real_distribution<float> step(-CELL, CELL);
        for (Mover& m : movers) {
            m.x = std::fmin(std::fmax(m.x + step(rng), 0.0f), SIDE);
            m.y = std::fmin(std::fmax(m.y + step(rng), 0.0f), SIDE);
        }
    }
};

void BM_PartitionMoveIncremental(benchmark::State& state) {
    World w;
    // The first fill is not timed. Every timed insert below then meets a mover that is already in
    // the partition, which makes it a move.
    for (Mover& m : w.movers) {
        const float at[2] = {m.x, m.y};
        PartitionInsertRadius(&w.partition, &m, at, RADIUS);
    }
    for (auto _ : state) {
        // The clock stops while positions are drawn, so the random generator doesn't hide the cost
        // of the moves.
        state.PauseTiming();
        w.Step();
        state.ResumeTiming();
        for (Mover& m : w.movers) {
            const float at[2] = {m.x, m.y};
            PartitionInsertRadius(&w.partition, &m, at, RADIUS);
        }
    }
    state.SetItemsProcessed(state.iterations() * OBJECTS);
}
BENCHMARK(BM_PartitionMoveIncremental);

void BM_PartitionMoveRebuild(benchmark::State& state) {
    World w;
    for (auto _ : state) {
        state.PauseTiming();
        w.Step();
        state.ResumeTiming();
        // Emptying the partition is timed as part of the rebuild. No first fill is needed, as
        // every round inserts all movers again.
        PartitionRemoveAll(&w.partition);
        for (Mover& m : w.movers) {
            const float at[2] = {m.x, m.y};
            PartitionInsertRadius(&w.partition, &m, at, RADIUS);
        }
    }
    state.SetItemsProcessed(state.iterations() * OBJECTS);
}
BENCHMARK(BM_PartitionMoveRebuild);

// Objects found around a point: the partition's 5 x 5 cells against a scan of every object.
void BM_PartitionQuery5x5(benchmark::State& state) {
    World w;
    for (Mover& m : w.movers) {
        const float at[2] = {m.x, m.y};
        PartitionInsertRadius(&w.partition, &m, at, RADIUS);
    }
    // The bounds are inclusive, so the largest start is 59 and the query's end 59 + 5 = 64, the
    // edge of the 64-cell grid.
    std::uniform_int_distribution<u32> cell(0, 59);
    for (auto _ : state) {
        const u32 x = cell(w.rng), y = cell(w.rng);
        PartitionQueryRect(&w.partition, {x, y, x + 5, y + 5});
        // This counts tags and not distinct objects: one with tags in several of the returned
        // cells adds one for each. The scan in BM_BruteForceQuery5x5 counts an object once, so the
        // two totals need not agree.
        u32 found = 0;
        for (PartitionCell* c : w.partition.result)
            for (PartitionTag* t = c->tags; t; t = t->cellNext) ++found;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_PartitionQuery5x5);

void BM_BruteForceQuery5x5(benchmark::State& state) {
    World w;
    std::uniform_int_distribution<u32> cell(0, 59);
    for (auto _ : state) {
        const float x0 = float(cell(w.rng)) * CELL, y0 = float(cell(w.rng)) * CELL;
        const float x1 = x0 + 5 * CELL, y1 = y0 + 5 * CELL;
        // A mover counts when the square of half-width RADIUS around it overlaps the query. With
        // x0 = 0 and x1 = 15360, x = 16000 passes because 15000 < 15360, while x = 16500 fails.
        // Squares that only touch the edge don't count.
        u32 found = 0;
        for (const Mover& m : w.movers)
            found += m.x + RADIUS > x0 && m.x - RADIUS < x1 && m.y + RADIUS > y0 && m.y - RADIUS < y1;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_BruteForceQuery5x5);

// 1,024 segments of four floats: start x, start y, end x, end y. The ends may lie up to 1000
// outside the world, so clipping gets exercised too. The fixed seed gives both walks the same
// segments.
struct Segments {
    std::vector<float> coords;
    Segments() {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> pos(-1000, SIDE + 1000);
        coords.resize(4 * 1024);
        for (float& c : coords) c = pos(rng);
    }
};

void BM_GridWalk(benchmark::State& state) {
    const Segments s;
    GridWalk walk;
    GridWalkConstruct(&walk, {0, 0, SIDE, SIDE}, 64, 64);
    for (auto _ : state) {
        u32 cells = 0;
        // Begin takes the start point at i and the end point at i + 2. When it returns false the
        // segment adds nothing; otherwise the first cell counts as one and each successful step
        // adds another.
        for (size_t i = 0; i < s.coords.size(); i += 4)
            if (GridWalkBegin(&walk, &s.coords[i], &s.coords[i + 2]))
                for (++cells; GridWalkStep(&walk);) ++cells;
        benchmark::DoNotOptimize(cells);
        // Each round walks the same segments, so overwriting the counter loses nothing, and it can
        // be set beside the voxel traversal's count.
        state.counters["cells"] = double(cells);
    }
    state.SetItemsProcessed(state.iterations() * (s.coords.size() / 4));
}
BENCHMARK(BM_GridWalk);

// A plain traversal of the same segments, clipped first, stepping to the nearer line each time.
void BM_VoxelTraversal(benchmark::State& state) {
    const Segments s;
    for (auto _ : state) {
        u32 cells = 0;
        for (size_t i = 0; i < s.coords.size(); i += 4) {
            const float x0 = s.coords[i], y0 = s.coords[i + 1];
            const float dx = s.coords[i + 2] - x0, dy = s.coords[i + 3] - y0;
            float t0 = 0, t1 = 1;
            // Liang-Barsky clipping: the point at parameter t lies inside an edge while t * p <=
            // q. The four pairs are x = 0, x = SIDE, y = 0 and y = SIDE.
            const float p[4] = {-dx, dx, -dy, dy};
            const float q[4] = {x0, SIDE - x0, y0, SIDE - y0};
            bool outside = false;
            for (int k = 0; k < 4 && !outside; ++k) {
                // The segment runs parallel to this edge, so there is no crossing to divide for;
                // it is either wholly beyond the edge or not limited by it.
                if (p[k] == 0) {
                    outside = q[k] < 0;
                    continue;
                }
                const float r = q[k] / p[k];
                // A negative p means the segment enters across this edge and raises t0; a positive
                // one means it leaves and lowers t1. With x0 = -1000 and dx = 4000 the left edge
                // gives -1000 / -4000 = 0.25, where x reaches 0.
                if (p[k] < 0)
                    t0 = std::fmax(t0, r);
                else
                    t1 = std::fmin(t1, r);
            }
            // t0 above t1 means the segment would leave the world before it has entered, so it
            // misses the grid.
            if (outside || t0 > t1) continue;
            // The walk starts in the cell of the entry point. A point exactly on SIDE would give
            // column 64, so the result is clamped to 63.
            int col = std::min(63, std::max(0, int((x0 + t0 * dx) / CELL)));
            // Rows count down from the top: y = SIDE is row 0, and y = 0 gives 64, clamped to 63.
            int row = std::min(63, std::max(0, int((SIDE - (y0 + t0 * dy)) / CELL)));
            for (++cells;;) {
                // The parameter at which the segment meets the next vertical line, worked out from
                // the start each time so rounding doesn't add up. With x0 = 1000, dx = 6144 and
                // column 0 it is 2072 / 6144, about 0.34. Infinity keeps an axis without movement
                // from being chosen.
                const float tx = dx > 0 ? ((col + 1) * CELL - x0) / dx : dx < 0 ? (col * CELL - x0) / dx : INFINITY;
                // With rows numbered downwards, a rising segment meets the upper line of its row,
                // at SIDE - row * CELL, and moves to a smaller row number.
                const float ty = dy > 0 ? (SIDE - row * CELL - y0) / dy : dy < 0 ? (SIDE - (row + 1) * CELL - y0) / dy : INFINITY;
                // Both lines lie past the end of the segment, so it ends in this cell.
                if (std::fmin(tx, ty) > 1) break;
                // On a tie the row moves first and the column on the next turn, so passing exactly
                // through a corner also counts the cell between.
                if (ty <= tx)
                    row += dy > 0 ? -1 : 1;
                else
                    col += dx > 0 ? 1 : -1;
                // The clip only set the starting cell, so a segment that ends outside the world
                // stops here, before a cell beyond the grid is counted.
                if (col < 0 || row < 0 || col > 63 || row > 63) break;
                ++cells;
            }
        }
        benchmark::DoNotOptimize(cells);
        state.counters["cells"] = double(cells);
    }
    // Items are segments and not cells, as in BM_GridWalk, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * (s.coords.size() / 4));
}
BENCHMARK(BM_VoxelTraversal);

}  // namespace
