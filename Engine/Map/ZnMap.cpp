// The zone map: per level a toroidal window of cells around the camera whose cells hold runs of
// pooled instances; the per-frame update moves the windows (coarser levels first, so that a finer
// cell sees the coarser instances around it), the visibility pass picks what each pass draws, and
// the draw animates and fades it.
#include "Engine/Map/ZnMap.h"

#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Engine/Map/ZnApi.h"

using IZones::Instance;

namespace {

// Seconds a fully opaque item may block the view before it starts to fade. ZnInstanceFade loads
// the hold timer with it each time the fade-in reaches 1.
constexpr float HOLD_START = 1.5f;
// Seconds an item must stay clear of the view before it fades back in, so that a brief gap in the
// blocking does not make it flicker.
constexpr float HOLD_RELEASE = 0.5f;
constexpr float BLOCKED_OPACITY = 0.2f;
// Opacity per second: going from 1 down to BLOCKED_OPACITY takes 0.4 seconds, and the way back at
// FADE_IN_RATE takes 0.2.
constexpr float FADE_OUT_RATE = 2.0f;
constexpr float FADE_IN_RATE = 4.0f;
// Only tall ground cover hides what the camera looks at.
constexpr float BLOCKING_HEIGHT = 36.0f;
// Neighbours animate at slightly different speeds so that they do not sway in step.
constexpr float ANIMATION_STEPS[4] = {1.0f, 1.01f, 0.99f, 1.005f};
constexpr u32 UPDATE_REFLECTION = 2;
// The visibility window: 17 blocks of 3072 units, the camera's in the middle.
constexpr float VIS_BLOCK_UNITS = 3072.0f;
constexpr i32 VIS_BLOCKS_AROUND = 8;
// 17 blocks of 16 level-1 cells each (3072 / 192). Each coarser level halves the row: level 4 has
// 34 bits, two per block.
constexpr u32 VIS_ROW_BITS = 272;

float CellUnits(u32 level) {
    return ZN_CELL_UNITS * static_cast<float>(1u << level);
}

// Inverted windows count as empty too, which is what clamping to the map leaves when a window lies
// wholly beyond it.
bool WindowEmpty(const i32* w) {
    return w[2] <= w[0] || w[3] <= w[1];
}

bool Inside(const i32* w, i32 x, i32 y) {
    return x >= w[0] && x < w[2] && y >= w[1] && y < w[3];
}

// C++ division truncates towards zero; this rounds down, so that column -1 with 16 cells to a
// block falls in block -1 and not in block 0.
i32 FloorDiv(i32 a, i32 b) {
    const i32 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The remainder takes the sign of v, so negatives are lifted once: -3 with side 48 becomes 45.
i32 Wrap(i32 v, i32 side) {
    v %= side;
    return v < 0 ? v + side : v;
}

// The grid word of a window cell, or null outside the window.
u32* CellWord(ZnLevelGrid* grid, i32 x, i32 y) {
    if (!Inside(grid->window, x, y)) return nullptr;
    const i32 sx = static_cast<i32>(grid->sideX), sy = static_cast<i32>(grid->sideY);
    // The origin moves with the window's corner and a window is at most one side wide, so x -
    // origin lies in [0, side). With the offset also below the side, one subtraction is enough to
    // wrap.
    i32 column = grid->offset[0] + x - grid->origin[0];
    i32 row = grid->offset[1] + y - grid->origin[1];
    if (column >= sx) column -= sx;
    if (row >= sy) row -= sy;
    ASSERT(column >= 0 && column < sx && row >= 0 && row < sy);
    return &grid->cells[static_cast<u32>(column) + grid->sideX * static_cast<u32>(row)];
}

// Toroidal row and column of a window cell.
void CellPlace(const ZnLevelGrid* grid, i32 x, i32 y, u32* row, u32* column) {
    // Unlike CellWord this does not check the window: a cell outside it wraps onto the place of
    // some other cell, so callers must know that the cell is inside.
    i32 c = grid->offset[0] + x - grid->origin[0];
    i32 r = grid->offset[1] + y - grid->origin[1];
    c = Wrap(c, static_cast<i32>(grid->sideX));
    r = Wrap(r, static_cast<i32>(grid->sideY));
    *row = static_cast<u32>(r);
    *column = static_cast<u32>(c);
}

// A block is stored under the place of its corner cell. That place does not change while the
// window scrolls, so the block keeps its cluster cell until it leaves.
IZones::ClusterCell* ClusterCellOf(ZnMap* map, i32 bx, i32 by) {
    u32 row = 0, column = 0;
    CellPlace(&map->levels[0], bx, by, &row, &column);
    return &map->cluster.cells[ZnClusterCellIndex(row, column)];
}

// Returns a run index, not a record index: run r of size k starts at record r * k. Released runs
// are taken first, last released first; a head of -1 means that none is left.
u32 AllocRun(ZnMap* map, u32 k) {
    Array<Instance>& pool = map->pools[k - 1];
    i32& head = map->freeHeads[k - 1];
    if (head >= 0) {
        const u32 run = static_cast<u32>(head);
        head = pool[run * k].model.nextFree;
        return run;
    }
    // The pool only ever grows by whole runs, so its count divides evenly by k and the quotient is
    // the next new run. It must fit the 24 run bits of a cell word.
    const u32 run = pool.Count() / k;
    ASSERT(run <= ZN_WORD_RUN_MASK);
    pool.SetCount(pool.Count() + k);
    return run;
}

// The handles must be closed before the run is linked into the free list, because nextFree shares
// its storage with the first record's handle. Level-0 records hold a cluster number there and must
// not be closed. Setting the first record's level to 0 keeps the link from being read as a handle.
void FreeRun(ZnMap* map, u32 k, u32 run) {
    Instance* first = &map->pools[k - 1][run * k];
    const ZnServices* sv = ZnGetServices();
    for (u32 i = 0; i < k; ++i)
        if (first[i].level != 0 && first[i].model.handle) sv->handleClose(first[i].model.handle);
    first->model.nextFree = map->freeHeads[k - 1];
    first->level = 0;
    map->freeHeads[k - 1] = static_cast<i32>(run);
}

void ReleaseWord(ZnMap* map, u32* word) {
    // A stored word has a count of at least 1 and so is never 0. Zero can therefore mean empty,
    // and releasing an empty cell does nothing.
    if (!*word) return;
    FreeRun(map, *word >> ZN_WORD_COUNT_SHIFT, *word & ZN_WORD_RUN_MASK);
    *word = 0;
}

void LevelInit(ZnMap* map, u32 level) {
    ZnLevelGrid& grid = map->levels[level];
    const float c = CellUnits(level);
    for (i32& v : grid.window) v = 0;
    for (u32 i = 0; i < 4; ++i) grid.extent[i] = MathRound(map->rect[i] / c);
    // The side equals the widest possible window, 48 cells at level 0, so no two cells of a window
    // share a word.
    grid.sideX = grid.sideY = 2 * ZN_HALF_SIZES[level];
    grid.cells.SetStep(0);
    grid.cells.SetCount(grid.sideX * grid.sideY, true);
    grid.origin[0] = grid.origin[1] = 0;
    grid.offset[0] = grid.offset[1] = 0;
}

// Puts the window's corner at word 0. This changes the word each cell maps to, so it may only run
// while the level stores nothing.
void ResetOrigin(ZnLevelGrid* grid, const i32* window) {
    grid->origin[0] = window[0];
    grid->origin[1] = window[1];
    grid->offset[0] = grid->offset[1] = 0;
}

float Distance2d(const float* a, const float* b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

// A missing bit set reads as nothing visible.
bool VisBit(const u32* bits, u32 words, u32 x, u32 y) {
    return bits && ((bits[y * words + x / 32] >> (x % 32)) & 1);
}

// The bit of a level cell (column from the extent's x0, row from its y1 downwards) in rows of
// `width` bits centred on the camera block; false when it falls outside the rows.
bool VisIndex(i32 column, i32 row, i32 n, i32 blockX, i32 blockY, u32 width, u32* bx, u32* by) {
    // The place within its block plus the block's distance from the camera's, shifted so that the
    // camera's block starts at bit 8 * n. At level 1 (n = 16) with the camera in block 3, column
    // 50 is place 2 of block 3 and gives bit 130.
    const i32 x = Wrap(column, n) + (FloorDiv(column, n) - blockX + VIS_BLOCKS_AROUND) * n;
    const i32 y = Wrap(row, n) + (FloorDiv(row, n) - blockY + VIS_BLOCKS_AROUND) * n;
    if (x < 0 || y < 0 || static_cast<u32>(x) >= width || static_cast<u32>(y) >= width) return false;
    *bx = static_cast<u32>(x);
    *by = static_cast<u32>(y);
    return true;
}

}  // namespace

void ZnMapInit(ZnMap* map, const float rect[4], u32 mapFlags, u32 withGrids, ZnZoneSet* zoneSet,
               ZnModelTable* models) {
    for (u32 i = 0; i < 4; ++i) map->rect[i] = rect[i];
    map->flags = mapFlags;
    map->zoneSet = zoneSet;
    map->models = models;
    for (u32 k = 0; k < ZN_CANDIDATES; ++k) {
        map->pools[k].SetStep(ZN_POOL_GROWTH);
        map->freeHeads[k] = -1;
    }
    for (u32 level = 0; level < ZN_LEVELS; ++level) {
        if (withGrids) {
            LevelInit(map, level);
        } else {
            // With a zero extent, ZnMapMoveWindow clamps any window to empty, so updates never
            // populate a map without grids or touch its unallocated cells.
            ZnLevelGrid& grid = map->levels[level];
            for (i32& v : grid.window) v = 0;
            for (i32& v : grid.extent) v = 0;
            grid.sideX = grid.sideY = 0;
            grid.origin[0] = grid.origin[1] = grid.offset[0] = grid.offset[1] = 0;
        }
    }
    for (IZones::ClusterCell& cell : map->cluster.cells) cell = IZones::ClusterCell{};
    map->cluster.shaderState = ZN_CLUSTER_SHADER_UNTRIED;
    map->cluster.mapFlags = mapFlags;
    map->cluster.afsIndex = -1;
    // Starts the eye a whole map width left of the map and a height above it, so that the first
    // update from inside sees a move. On a map 12288 units wide that is at least 128 cells, a jump
    // that places the windows of all levels.
    map->lastEye[0] = rect[0] - (rect[2] - rect[0]);
    map->lastEye[1] = rect[3] + (rect[3] - rect[1]);
    map->lastEye[2] = 0;
    for (u32 i = 0; i < 3; ++i) {
        map->lastTarget[i] = 0;
        map->viewDir[i] = 0;
    }
    map->viewDistance = 0;
    map->dirty = 1;
    map->frozen = 0;
    map->exportObstaclesOnly = 0;
    map->exportCellDone = 0;
    RandomPmSeed(&map->random, 0);
}

// Copies the records and with them the model handles, which ReleaseWord closes later; the caller
// must not close them as well. The cell must already lie in the window. The draw lists point into
// the pools, so a store or release calls for a new visibility pass before the next draw.
void ZnMapStoreCell(ZnMap* map, u32 level, i32 cx, i32 cy, u32 count, u32 takenMask,
                    const Instance* instances) {
    ASSERT(level < ZN_LEVELS);
    ASSERT(count >= 1 && count <= ZN_CANDIDATES);
    u32* word = CellWord(&map->levels[level], cx, cy);
    ASSERT(word);
    // Releasing first lets a new run of the same size reuse the old one. It also overwrites part
    // of the old run, so the instances passed in must not be the cell's own.
    ReleaseWord(map, word);
    // Three instances in run 7 with candidates 0, 1 and 3 taken (mask 0x0B) pack to 0x6B000007.
    const u32 run = AllocRun(map, count);
    Instance* dst = &map->pools[count - 1][run * count];
    for (u32 i = 0; i < count; ++i) dst[i] = instances[i];
    *word = (count << ZN_WORD_COUNT_SHIFT) | ((takenMask & 0x1F) << ZN_WORD_TAKEN_SHIFT) | run;
}

// The returned run points into the pool and stays meaningful only until the cell is released or
// stored again, or the pool grows.
u32 ZnMapCellRun(const ZnMap* map, u32 level, i32 cx, i32 cy, Instance** run, u32* takenMask) {
    ASSERT(level < ZN_LEVELS);
    *run = nullptr;
    *takenMask = 0;
    auto* grid = const_cast<ZnLevelGrid*>(&map->levels[level]);
    const u32* word = CellWord(grid, cx, cy);
    if (!word || !*word) return 0;
    const u32 k = *word >> ZN_WORD_COUNT_SHIFT;
    ASSERT(k <= ZN_CANDIDATES);
    *takenMask = (*word >> ZN_WORD_TAKEN_SHIFT) & 0x1F;
    *run = &const_cast<ZnMap*>(map)->pools[k - 1][(*word & ZN_WORD_RUN_MASK) * k];
    return k;
}

void ZnMapPopulateRect(ZnMap* map, u32 level, const i32 rect[4]) {
    if (WindowEmpty(rect)) return;
    for (i32 y = rect[1]; y < rect[3]; ++y)
        for (i32 x = rect[0]; x < rect[2]; ++x) ZnPopulateCell(map, level, x, y);
    // Only level 0 has cluster blocks. The steps count from the rectangle's own corner, so
    // populating and releasing find the same block only if both rectangles start on the same block
    // grid.
    if (level != 0) return;
    for (i32 by = rect[1]; by < rect[3]; by += ZN_CLUSTER_BLOCK_SIDE)
        for (i32 bx = rect[0]; bx < rect[2]; bx += ZN_CLUSTER_BLOCK_SIDE)
            ZnClusterCellBuild(map, bx, by, ClusterCellOf(map, bx, by));
}

// Must run while the grid still has the window, origin and offset the cells were stored under.
// Cells outside the window are skipped, so shrinking the window first would leave their runs and
// models unreleased.
void ZnMapReleaseRect(ZnMap* map, u32 level, const i32 rect[4]) {
    if (WindowEmpty(rect)) return;
    ZnLevelGrid* grid = &map->levels[level];
    for (i32 y = rect[1]; y < rect[3]; ++y)
        for (i32 x = rect[0]; x < rect[2]; ++x)
            if (u32* word = CellWord(grid, x, y)) ReleaseWord(map, word);
    if (level != 0) return;
    // ClusterCellOf wraps a corner outside the window onto another block's slot; the check keeps
    // that block from being closed by mistake.
    for (i32 by = rect[1]; by < rect[3]; by += ZN_CLUSTER_BLOCK_SIDE)
        for (i32 bx = rect[0]; bx < rect[2]; bx += ZN_CLUSTER_BLOCK_SIDE)
            if (Inside(grid->window, bx, by)) ZnClusterCellClose(ClusterCellOf(map, bx, by));
}

void ZnMapSetWindow(ZnMap* map, u32 level, const i32 window[4]) {
    ZnLevelGrid* grid = &map->levels[level];
    if (!window) {
        ZnMapReleaseRect(map, level, grid->window);
        for (i32& v : grid->window) v = 0;
        return;
    }
    ASSERT(WindowEmpty(grid->window));
    if (WindowEmpty(window)) return;
    // Origin and window must be in place before the cells are populated, since ZnMapStoreCell
    // finds a cell's word through them and asserts that it is inside.
    ResetOrigin(grid, window);
    for (u32 i = 0; i < 4; ++i) grid->window[i] = window[i];
    ZnMapPopulateRect(map, level, window);
}

// Centres the level's window on a cell, clamps it to the map and exchanges only the strips that
// differ. At level 1, going from column 100 to 103 turns columns 76..124 into 79..127: away from
// the map's edge, 76..78 are released and 124..126 populated.
void ZnMapMoveWindow(ZnMap* map, u32 level, i32 cx, i32 cy) {
    ZnLevelGrid* grid = &map->levels[level];
    const i32 h = static_cast<i32>(ZN_HALF_SIZES[level]);
    const i32* e = grid->extent;
    i32 w[4] = {cx - h, cy - h, cx + h, cy + h};
    if (w[0] < e[0]) w[0] = e[0];
    if (w[1] < e[1]) w[1] = e[1];
    if (w[2] > e[2]) w[2] = e[2];
    if (w[3] > e[3]) w[3] = e[3];
    // Empty windows are normalised to zeros, so one that stays empty compares equal to the stored
    // window and returns early.
    if (WindowEmpty(w)) w[0] = w[1] = w[2] = w[3] = 0;
    i32 old[4];
    for (u32 i = 0; i < 4; ++i) old[i] = grid->window[i];
    if (old[0] == w[0] && old[1] == w[1] && old[2] == w[2] && old[3] == w[3]) return;
    const i32 ix0 = old[0] > w[0] ? old[0] : w[0], ix1 = old[2] < w[2] ? old[2] : w[2];
    const i32 iy0 = old[1] > w[1] ? old[1] : w[1], iy1 = old[3] < w[3] ? old[3] : w[3];
    // Without an overlap there is nothing to keep, so the level is emptied and filled anew from
    // word 0.
    if (WindowEmpty(old) || WindowEmpty(w) || ix1 <= ix0 || iy1 <= iy0) {
        ZnMapSetWindow(map, level, nullptr);
        ZnMapSetWindow(map, level, w);
        return;
    }
    // The strips that leave: columns outside the overlap over the old height, then rows outside it
    // within the overlap's columns.
    const i32 leaveX[2][4] = {{old[0], old[1], ix0, old[3]}, {ix1, old[1], old[2], old[3]}};
    const i32 leaveY[2][4] = {{ix0, old[1], ix1, iy0}, {ix0, iy1, ix1, old[3]}};
    // Leaving cells go first: the entering ones wrap onto the same words, and the release still
    // needs the old window to find them.
    for (const auto& r : leaveX) ZnMapReleaseRect(map, level, r);
    for (const auto& r : leaveY) ZnMapReleaseRect(map, level, r);
    const i32 sx = static_cast<i32>(grid->sideX), sy = static_cast<i32>(grid->sideY);
    // Offset and origin shift by the same amount, so each kept cell stays on its word without
    // being copied. With side 48, offset 46 and a move of 3, the offset becomes 1; the cell 10
    // right of the old corner had column 56 - 48 = 8 and now has 1 + 7 = 8.
    grid->offset[0] = Wrap(grid->offset[0] + (w[0] - old[0]), sx);
    grid->offset[1] = Wrap(grid->offset[1] + (w[1] - old[1]), sy);
    grid->origin[0] += w[0] - old[0];
    grid->origin[1] += w[1] - old[1];
    for (u32 i = 0; i < 4; ++i) grid->window[i] = w[i];
    const i32 enterX[2][4] = {{w[0], w[1], ix0, w[3]}, {ix1, w[1], w[2], w[3]}};
    const i32 enterY[2][4] = {{ix0, w[1], ix1, iy0}, {ix0, iy1, ix1, w[3]}};
    for (const auto& r : enterX) ZnMapPopulateRect(map, level, r);
    for (const auto& r : enterY) ZnMapPopulateRect(map, level, r);
}

void ZnMapUpdate(ZnMap* map, const float eye[3], const float target[3]) {
    // The windows depend on the eye's x and y alone, so a change of target only needs a new view
    // direction and visibility pass.
    if (eye[0] == map->lastEye[0] && eye[1] == map->lastEye[1]) {
        if (target[0] != map->lastTarget[0] || target[1] != map->lastTarget[1] ||
            target[2] != map->lastTarget[2]) {
            for (u32 i = 0; i < 3; ++i) map->lastTarget[i] = target[i];
            map->dirty = 1;
        }
    } else {
        const i32 ox = MathFloor(map->lastEye[0] / ZN_CELL_UNITS),
                  oy = MathFloor(map->lastEye[1] / ZN_CELL_UNITS);
        const i32 nx = MathFloor(eye[0] / ZN_CELL_UNITS), ny = MathFloor(eye[1] / ZN_CELL_UNITS);
        for (u32 i = 0; i < 3; ++i) {
            map->lastEye[i] = eye[i];
            map->lastTarget[i] = target[i];
        }
        map->dirty = 1;
        if (ox != nx || oy != ny) {
            const i32 dx = nx > ox ? nx - ox : ox - nx, dy = ny > oy ? ny - oy : oy - ny;
            const bool jump = dx > ZN_JUMP_CELLS || dy > ZN_JUMP_CELLS;
            for (u32 level = ZN_LEVELS - 1; level >= 1; --level) {
                // The arithmetic shift rounds down, also for negative cells. A step from cell 9 to
                // 10 moves level 1 (4 to 5) but not level 2, which stays at 2.
                const i32 lx = nx >> level, ly = ny >> level;
                if (jump || lx != (ox >> level) || ly != (oy >> level)) ZnMapMoveWindow(map, level, lx, ly);
            }
            // Level 0 moves in whole cluster blocks. The mask needs a side that is a power of two:
            // with 4, cell 9 goes to 8 and cell -1 to -4.
            const i32 mask = ~static_cast<i32>(ZN_CLUSTER_BLOCK_SIDE - 1);
            if (jump || (nx & mask) != (ox & mask) || (ny & mask) != (oy & mask))
                ZnMapMoveWindow(map, 0, nx & mask, ny & mask);
        }
    }
    if (!map->dirty) return;
    float view[3];
    for (u32 i = 0; i < 3; ++i) view[i] = map->lastTarget[i] - map->lastEye[i];
    map->viewDistance = std::sqrt(view[0] * view[0] + view[1] * view[1] + view[2] * view[2]);
    // Eye and target at one point give a zero direction instead of a division by zero.
    for (u32 i = 0; i < 3; ++i) map->viewDir[i] = map->viewDistance > 0 ? view[i] / map->viewDistance : 0;
    ZnMapVisibility(map);
}

// Rebuilds both passes' draw lists from the visibility bits around the camera's block. Block rows
// count down from the map's top edge, hence the maxY - y here and the extent[3] - 1 - y below. An
// eye outside the map is treated as standing on its edge.
void ZnMapVisibility(ZnMap* map) {
    const ZnServices* sv = ZnGetServices();
    float ex = map->lastEye[0], ey = map->lastEye[1];
    if (ex < map->rect[0]) ex = map->rect[0];
    if (ex > map->rect[2]) ex = map->rect[2];
    if (ey < map->rect[1]) ey = map->rect[1];
    if (ey > map->rect[3]) ey = map->rect[3];
    const i32 blockX = MathFloor((ex - map->rect[0]) / VIS_BLOCK_UNITS);
    const i32 blockY = MathFloor((map->rect[3] - ey) / VIS_BLOCK_UNITS);
    for (u32 pass = 0; pass < 2; ++pass) {
        map->drawInstances[pass].Clear();
        map->drawClusters[pass].Clear();
    }
    for (u32 level = 1; level < ZN_LEVELS; ++level) {
        ZnLevelGrid* grid = &map->levels[level];
        if (WindowEmpty(grid->window)) continue;
        const u32* bits[2] = {sv->visBits(0, level - 1), sv->visBits(1, level - 1)};
        const u32 width = VIS_ROW_BITS >> (level - 1);
        // Rows are padded to whole words: 272 bits take 9.
        const u32 words = (width + 31) / 32;
        // Level cells along one visibility block: 16 at level 1, 2 at level 4.
        const i32 n = 1 << (5 - level);
        for (i32 y = grid->window[1]; y < grid->window[3]; ++y) {
            for (i32 x = grid->window[0]; x < grid->window[2]; ++x) {
                u32 bx = 0, by = 0;
                if (!VisIndex(x - grid->extent[0], grid->extent[3] - 1 - y, n, blockX, blockY, width, &bx,
                              &by))
                    continue;
                const bool seen[2] = {VisBit(bits[0], words, bx, by), VisBit(bits[1], words, bx, by)};
                if (!seen[0] && !seen[1]) continue;
                Instance* run = nullptr;
                u32 mask = 0;
                const u32 k = ZnMapCellRun(map, level, x, y, &run, &mask);
                for (u32 pass = 0; pass < 2; ++pass)
                    if (seen[pass])
                        for (u32 i = 0; i < k; ++i) map->drawInstances[pass].Push(&run[i]);
            }
        }
    }
    ZnLevelGrid* grid = &map->levels[0];
    if (!WindowEmpty(grid->window)) {
        // A cluster block is looked up in the level-2 bits, 8 to a visibility block (3072 / 384),
        // so the block and not its single cells is seen or hidden.
        const u32* bits[2] = {sv->visBits(0, 1), sv->visBits(1, 1)};
        const u32 width = VIS_ROW_BITS >> 1;
        const u32 words = (width + 31) / 32;
        const i32 b = static_cast<i32>(ZN_CLUSTER_BLOCK_SIDE);
        for (i32 y = grid->window[1]; y < grid->window[3]; y += b) {
            for (i32 x = grid->window[0]; x < grid->window[2]; x += b) {
                IZones::ClusterCell* cell = ClusterCellOf(map, x, y);
                if (!cell->model) continue;
                u32 bx = 0, by = 0;
                if (!VisIndex(FloorDiv(x - grid->extent[0], b), FloorDiv(grid->extent[3] - 1 - y, b), 8,
                              blockX, blockY, width, &bx, &by))
                    continue;
                for (u32 pass = 0; pass < 2; ++pass)
                    if (VisBit(bits[pass], words, bx, by)) map->drawClusters[pass].Push(cell);
            }
        }
    }
    map->dirty = 0;
}

float ZnInstanceFadeIn(const ZnMap* map, u32 level, float fadeStart, const float position[3]) {
    const float far = ZN_DRAW_DISTANCES[level];
    const float d = Distance2d(position, map->lastEye);
    if (d >= far) return 0;
    // The test against far comes first, so the division below is reached only with fadeStart <
    // far. With far 4416 and a start of 3000, a distance of 3708 gives 0.5.
    if (d <= fadeStart) return 1;
    return (far - d) / (far - fadeStart);
}

// Past the layer's fade start only the distance sets the opacity. Nearer, level 1 is opaque, while
// levels 2 to 4 go through the hold timer, which makes the opacity depend on earlier frames.
void ZnInstanceFade(ZnMap* map, Instance* inst, float timeStep, HandleRecord* const* appended,
                    u32 appendedCount) {
    const IZones::Layer* layer = inst->layer;
    const float far = ZN_DRAW_DISTANCES[inst->level];
    const float start = layer->fadeStart;
    const float d = Distance2d(inst->position, map->lastEye);
    float opacity = inst->opacity;
    if (d > start) {
        opacity = far > start ? (far - d) / (far - start) : 0.0f;
        if (opacity < 0) opacity = 0;
        if (opacity > 1) opacity = 1;
    } else if (inst->level <= 1) {
        opacity = 1;
    } else {
        const ZnServices* sv = ZnGetServices();
        const auto* info = static_cast<const IZones::ModelInfo*>(layer->modelEntries[inst->slot]);
        // The tests run from cheap to costly: flags and height, then the eye-to-target line
        // against the item's circle on the ground, and the ray against the render models only if
        // that line crosses it.
        bool blocks = appendedCount != 0 && !map->frozen && info && !info->noOcclusionFade &&
                      info->height > BLOCKING_HEIGHT;
        if (blocks) {
            float t1 = 0, t2 = 0;
            const MathCircle circle{inst->position[0], inst->position[1], layer->radiusSelf};
            blocks = MathSegmentCircleIntersect2d(
                circle, {map->lastEye[0], map->lastEye[1]},
                {map->lastTarget[0] - map->lastEye[0], map->lastTarget[1] - map->lastEye[1]}, &t1, &t2);
        }
        if (blocks) {
            bool hit = false;
            for (u32 i = 0; i < appendedCount && !hit; ++i) {
                // Set again for each model because a hit lowers it. Starting at the view distance,
                // only hits between eye and target count.
                float distance = map->viewDistance;
                hit = sv->renderModelIntersectRay(appended[i], map->lastEye, map->viewDir, &distance) != 0;
            }
            blocks = hit;
        }
        if (blocks) {
            // While blocking, the timer runs down to 0 before the opacity falls. An item that
            // blocks again during its fade-in therefore first uses up the 0.5 it had gathered.
            if (inst->holdTimer == 0) {
                if (opacity > BLOCKED_OPACITY) {
                    opacity -= FADE_OUT_RATE * timeStep;
                    if (opacity < BLOCKED_OPACITY) opacity = BLOCKED_OPACITY;
                }
            } else {
                inst->holdTimer -= timeStep;
                if (inst->holdTimer < 0) inst->holdTimer = 0;
            }
        } else if (inst->holdTimer >= HOLD_RELEASE) {
            opacity += FADE_IN_RATE * timeStep;
            if (opacity >= 1) {
                opacity = 1;
                inst->holdTimer = HOLD_START;
            }
        } else {
            inst->holdTimer += timeStep;
            if (inst->holdTimer > HOLD_RELEASE) inst->holdTimer = HOLD_RELEASE;
        }
    }
    ASSERT(opacity >= 0);
    ASSERT(opacity <= 1);
    // The model is told only of changes, in steps of 0..255: 0.2 becomes 51.
    if (opacity != inst->opacity) {
        inst->opacity = opacity;
        if (inst->model.handle)
            ZnGetServices()->modelSetOpacity(inst->model.handle,
                                             static_cast<u32>(MathRound(opacity * 255.0f)));
    }
}

void ZnMapDraw(ZnMap* map, u32 pass, float timeStep, float windSway, u32 frameCount,
               Array<HandleRecord*>* list) {
    ASSERT(pass < 2);
    ASSERT(list);
    ASSERT_MSG(!map->dirty, "ZnMapDraw before ZnMapUpdate");
    const ZnServices* sv = ZnGetServices();
    u32 counter = frameCount;
    for (Instance* inst : map->drawInstances[pass]) {
        ASSERT(inst->level != 0);
        // A visible cell can reach beyond the draw distance, so pass 0 tests each instance.
        // Skipped ones keep their old stamp.
        if (pass == 0 && !(Distance2d(inst->position, map->lastEye) < ZN_DRAW_DISTANCES[inst->level]))
            continue;
        float step = 0;
        // An instance drawn in both passes of a frame advances its animation only in the first;
        // the second gets a step of 0. The counter picks the speed by draw order.
        if (inst->stamp != frameCount) {
            ++counter;
            step = timeStep * ANIMATION_STEPS[counter % 4];
        }
        const u32 before = list->Count();
        if (inst->model.handle)
            sv->modelUpdate(inst->model.handle, list, step, pass == 1 ? UPDATE_REFLECTION : 0);
        // The fade needs the render models just appended, so it follows the update, and Data() is
        // read only after the list has grown. Running it in pass 0 alone advances the hold timer
        // once per frame.
        if (pass == 0) ZnInstanceFade(map, inst, timeStep, list->Data() + before, list->Count() - before);
        inst->stamp = frameCount;
    }
    for (IZones::ClusterCell* cell : map->drawClusters[pass]) {
        ZnClusterCellFade(cell, map->lastEye[0], map->lastEye[1]);
        if (cell->flags & ZN_CLUSTER_CELL_LIGHT) ZnClusterCellTexTransform(cell);
        if (cell->alpha) list->Push(cell->model);
    }
    sv->clusterWind(&map->cluster, timeStep, windSway);
}

void ZnMapReset(ZnMap* map) {
    // Coarse levels come first, as in the update, because populating a finer cell looks at the
    // coarser instances.
    for (u32 level = ZN_LEVELS; level-- > 0;) {
        i32 w[4];
        // Copied because the release zeroes the grid's own window.
        for (u32 i = 0; i < 4; ++i) w[i] = map->levels[level].window[i];
        ZnMapSetWindow(map, level, nullptr);
        ZnMapSetWindow(map, level, w);
    }
    map->dirty = 1;
}

void ZnMapDestroy(ZnMap* map) {
    for (u32 level = ZN_LEVELS; level-- > 1;) {
        ZnLevelGrid* grid = &map->levels[level];
        // Closes the models while the pools that hold their handles and the words that lead to
        // them still exist; both are destroyed further down.
        if (grid->cells.Count()) ZnMapReleaseRect(map, level, grid->window);
        for (i32& v : grid->window) v = 0;
    }
    // Level 0 holds cluster numbers only; the cluster teardown closes its block models.
    ZnLevelGrid* grid0 = &map->levels[0];
    for (u32& word : grid0->cells) word = 0;
    for (i32& v : grid0->window) v = 0;
    ZnClusterDestroy(&map->cluster);
    for (u32 k = 0; k < ZN_CANDIDATES; ++k) {
        map->pools[k].Destroy();
        map->freeHeads[k] = -1;
    }
    for (ZnLevelGrid& grid : map->levels) grid.cells.Destroy();
    for (u32 pass = 0; pass < 2; ++pass) {
        map->drawInstances[pass].Destroy();
        map->drawClusters[pass].Destroy();
    }
    map->clusterScratch.Destroy();
}
