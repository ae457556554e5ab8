// Map visibility.
#include "Engine/Map/MapVis.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Map/MapData.h"

namespace {

constexpr u32 N = MAP_VIS_WINDOW_CELLS;
constexpr u32 LAST = N - 1;
constexpr u32 GRID_WORDS = MapVisLevelWords(0);
// A height-grid row and a visibility-grid row hold the same cells: one index serves both.
static_assert(GRID_WORDS * 32 == MAP_VIS_ROW_CELLS);
constexpr u32 CELLS = N * MAP_VIS_ROW_CELLS;
constexpr u32 BITS_WORDS = N * GRID_WORDS;  // the largest level's array
constexpr u32 CACHE_SLOTS = MAP_VIS_CACHE_SIDE * MAP_VIS_CACHE_SIDE;
constexpr u32 TILE_SAMPLE_SIDE = MAP_VIS_TILE_SAMPLES + 1;  // a tile reads its neighbours' edge
// Cells outside the map, and any cell without a finite height: walls that end every ray.
constexpr float WALL = -std::numeric_limits<float>::max();
constexpr float RING = -std::numeric_limits<float>::infinity();
constexpr float INF = std::numeric_limits<float>::infinity();
// The camera cell stays at least one cell inside the ring of walls.
constexpr u32 CAMERA_MIN = 1, CAMERA_MAX = N - 2;
// The camera cell always lies in the 9th tile of the window.
constexpr u32 CAMERA_LOW = 8 * MAP_VIS_TILE_CELLS, CAMERA_HIGH = 9 * MAP_VIS_TILE_CELLS - 1;

struct TileEntry {
    MapVisCell cells[MAP_VIS_DATA_TILE_CELLS];
    float highest;
    u32 valid;
    u32 tx, ty;
};

struct VisState {
    // Window.
    i32 ox = 0, oy = 0;
    i32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    u32 cx = 0, cy = 0;
    float highest = INF;
    bool heightsValid = false;
    // Change detection.
    bool visValid = false;
    u32 lastCx = 0, lastCy = 0;
    float lastEye = 0, lastWater = 0;
    // Settings.
    float margin = MAP_VIS_DEFAULT_MARGIN;
    u32 feed = 1;
    const TileGrid* terrain = nullptr;
    MapVisCullProc cull = nullptr;
    u32 tileBuilds = 0;
    bool pairBuilt = false;
    bool dimBuilt = false;
};

// The grids start zeroed, apart from the small state above, so they take no room in the program.
struct VisGrids {
    MapVisCell heights[N][MAP_VIS_ROW_CELLS];
    TileEntry cache[CACHE_SLOTS];
    u32 grids[MAP_VIS_SETS][N][GRID_WORDS];
    u32 bits[MAP_VIS_SETS][MAP_VIS_LEVELS][BITS_WORDS];
    GrCullSpan spans[N];
    u8 pair[65536];
    u16 dim[65536];
};

// The debug drawing's models, rebuilt on request while the map draw setting is 1.
struct DebugModels {
    HandleRecord* boxes = nullptr;
    HandleRecord* quad = nullptr;
    u32 counts[MAP_VIS_DEBUG_KINDS] = {};
};

// Constant-initialised: no constructor runs at start-up.
VisState s;
VisGrids g;
DebugModels d;

void Mark(u32 set, u32 x, u32 y) {
    g.grids[set][y][x >> 5] |= 1u << (x & 31);
}

// ---- Heights --------------------------------------------------------------------------------------

void BuildTile(TileEntry* entry, u32 tx, u32 ty, const MapVisData* visData) {
    ++s.tileBuilds;
    // The tile's own 32 x 32 samples lie in one block; its closing column and row in its neighbours.
    constexpr u32 T = MAP_VIS_TILE_SAMPLES, SIDE = TILE_SAMPLE_SIDE, CELLS = MAP_VIS_TILE_CELLS;
    const TileGrid* grid = s.terrain;
    const float* block = grid->tiles[ty * grid->tilesPerRow + tx];
    // Nothing counts below the zero plane; a sample that is no number, or infinitely high, makes
    // its cells walls (it becomes NaN here and is caught below).
    auto clamp = [](float v) { return v > 0.0f ? 0.0f : v == RING ? std::numeric_limits<float>::quiet_NaN() : v; };
    float z[SIDE][SIDE];
    for (u32 j = 0; j < T; ++j) {
        for (u32 i = 0; i < T; ++i) z[j][i] = clamp(block[j * T + i]);
        z[j][T] = clamp(*TileGridCell(grid, tx * T + T, ty * T + j));
    }
    for (u32 i = 0; i <= T; ++i) z[T][i] = clamp(*TileGridCell(grid, tx * T + i, ty * T + T));
    // Each cell spans 3 x 3 samples: first across, then down. A NaN spreads through the sums.
    float lo[SIDE][CELLS], hi[SIDE][CELLS], nan[SIDE][CELLS];
    for (u32 j = 0; j < SIDE; ++j)
        for (u32 i = 0; i < CELLS; ++i) {
            const float a = z[j][2 * i], b = z[j][2 * i + 1], c = z[j][2 * i + 2];
            const float ab = a < b ? a : b, AB = a < b ? b : a;
            lo[j][i] = ab < c ? ab : c;
            hi[j][i] = AB < c ? c : AB;
            nan[j][i] = a + b + c;
        }
    for (u32 j = 0; j < CELLS; ++j)
        for (u32 i = 0; i < CELLS; ++i) {
            const float l0 = lo[2 * j][i], l1 = lo[2 * j + 1][i], l2 = lo[2 * j + 2][i];
            const float h0 = hi[2 * j][i], h1 = hi[2 * j + 1][i], h2 = hi[2 * j + 2][i];
            const float l01 = l0 < l1 ? l0 : l1, h01 = h0 < h1 ? h1 : h0;
            const float low = (l01 < l2 ? l01 : l2) - s.margin, high = h01 < h2 ? h2 : h01;
            const float any = nan[2 * j][i] + nan[2 * j + 1][i] + nan[2 * j + 2][i];
            // Finite samples give finite sums; anything else makes the cell a wall.
            entry->cells[j * CELLS + i] = (any != any || !(low >= WALL)) ? MapVisCell{WALL, WALL} : MapVisCell{low, high};
        }
    if (visData && s.feed)
        MapVisDataApplyTile(visData, tx, ty, entry->cells);
    entry->highest = INF;
    for (const MapVisCell& c : entry->cells)
        if (c.top != WALL && c.top < entry->highest)
            entry->highest = c.top;
    entry->valid = 1;
    entry->tx = tx;
    entry->ty = ty;
}

// Tiles are used only where the map and the terrain both hold them whole.
void RebuildHeights(const MapVisData* visData, u32 tilesX, u32 tilesY) {
    for (auto& row : g.heights)
        for (MapVisCell& c : row) c = {WALL, WALL};
    s.highest = INF;
    const i32 firstX = s.ox / i32(MAP_VIS_TILE_SAMPLES), firstY = s.oy / i32(MAP_VIS_TILE_SAMPLES);
    for (i32 wy = 0; wy < i32(MAP_VIS_WINDOW_TILES); ++wy)
        for (i32 wx = 0; wx < i32(MAP_VIS_WINDOW_TILES); ++wx) {
            const i32 tx = firstX + wx, ty = firstY + wy;
            if (tx < 0 || ty < 0 || u32(tx) >= tilesX || u32(ty) >= tilesY)
                continue;
            TileEntry& e = g.cache[(u32(ty) % MAP_VIS_CACHE_SIDE) * MAP_VIS_CACHE_SIDE + u32(tx) % MAP_VIS_CACHE_SIDE];
            if (!e.valid || e.tx != u32(tx) || e.ty != u32(ty))
                BuildTile(&e, u32(tx), u32(ty), visData);
            for (u32 j = 0; j < MAP_VIS_TILE_CELLS; ++j)
                std::memcpy(&g.heights[u32(wy) * MAP_VIS_TILE_CELLS + j][u32(wx) * MAP_VIS_TILE_CELLS],
                            &e.cells[j * MAP_VIS_TILE_CELLS], MAP_VIS_TILE_CELLS * sizeof(MapVisCell));
            if (e.highest < s.highest)
                s.highest = e.highest;
        }
    for (u32 k = 0; k < N; ++k) {
        g.heights[0][k] = g.heights[LAST][k] = {RING, RING};
        g.heights[k][0] = g.heights[k][LAST] = {RING, RING};
    }
    s.heightsValid = true;
}

// ---- Rays -----------------------------------------------------------------------------------------

struct Ray {
    float eyeZ, waterZ, ceiling;
};

// Walks from corner (ax, ay) towards corner (bx, by), one column (or row) of the major axis per
// step, testing the one or two cells the line crosses there, so that the tested path is
// 4-connected. It goes on past the end corner until a wall or the ceiling ends it. (endX, endY) is
// the border cell aimed at: it picks the side of a line that runs along the lattice. Returns the
// first step at which a cell was hidden, 0 when none was.
u32 CastRay(const Ray& ray, i32 ax, i32 ay, i32 bx, i32 by, i32 endX, i32 endY) {
    const i32 dx = bx - ax, dy = by - ay;
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const i32 major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    const i32 len = std::abs(major), rise = std::abs(minor);
    ASSERT(len > 0);
    const i32 sMajor = major > 0 ? 1 : -1;
    i32 sMinor = minor > 0 ? 1 : -1;
    if (minor == 0)
        sMinor = (xMajor ? endY >= by : endX >= bx) ? 1 : -1;
    // The cell ahead of the start corner on each axis; every step moves by whole cells from there,
    // and a cell's place in the height grid is also its bit in a visibility grid. The ring of
    // walls keeps a ray inside the window: each coordinate first reaches the ring on a cell that
    // ends the ray, and the step's other cell moves along the other axis. The check on the index
    // keeps the reads inside the grid should that ever fail.
    const i32 x = (xMajor ? sMajor : sMinor) > 0 ? ax : ax - 1;
    const i32 y = (xMajor ? sMinor : sMajor) > 0 ? ay : ay - 1;
    const i32 majorX = xMajor ? sMajor : 0, majorY = xMajor ? 0 : sMajor;
    const i32 minorX = xMajor ? 0 : sMinor, minorY = xMajor ? sMinor : 0;
    constexpr i32 ROW = i32(MAP_VIS_ROW_CELLS);
    const i32 majorStep = majorX + majorY * ROW, minorStep = minorX + minorY * ROW;
    const MapVisCell* cells = &g.heights[0][0];
    u32* seen = &g.grids[0][0][0];
    u32* wet = &g.grids[1][0][0];
    i32 at = y * ROW + x;
    // Kept out of memory: the grid stores below could alias the caller's ray.
    const float eyeZ = ray.eyeZ, waterZ = ray.waterZ, ceiling = ray.ceiling;
    float slope = INF;
    bool water = false;
    u32 firstHidden = 0;
    // The line's minor offset after n steps is rise n / len; the minor axis steps when it passes
    // the next whole cell, kept without division.
    i32 offset = 0, reach = len;
    float steps = 0.0f;  // n, counted exactly in a float
    // One cell of a step: hidden, or visible and maybe lifting the step's horizon. Both cells of a
    // step lie at the same distance, so both are tested against the horizon the step starts with.
    // The lifted slope comes from the lifting cell's own bottom rather than through the horizon,
    // so that a step waits only for comparisons: the same value, since subtracting and dividing
    // keep the order of the bottoms.
    auto test = [&](i32 n, float before, float* horizon, float* lifted) {
        ASSERT(u32(at) < CELLS);
        const MapVisCell c = cells[at];
        if (before <= c.top) {
            if (!firstHidden)
                firstHidden = u32(n);
            return;
        }
        const u32 word = u32(at) >> 5, bit = 1u << (u32(at) & 31);
        seen[word] |= bit;
        if (water)
            wet[word] |= bit;
        if (c.bottom < *horizon) {
            *horizon = c.bottom;
            *lifted = (c.bottom - eyeZ) / steps;
        }
    };
    for (i32 n = 1;; ++n) {
        ASSERT(n <= i32(2 * N));
        steps += 1.0f;
        const float before = eyeZ + slope * steps;
        float horizon = before, lifted = slope;
        test(n, before, &horizon, &lifted);
        offset += rise;
        const bool stepped = offset > reach;  // at most once a step: rise <= len
        if (stepped) {
            reach += len;
            at += minorStep;
            test(n, before, &horizon, &lifted);
        }
        slope = lifted;
        // Read after the step's own rule: the first slope is infinite.
        if (horizon >= waterZ)
            water = true;
        // A ring cell, hidden or not, leaves the horizon at -infinity: only an ending ray can have
        // met one.
        if (horizon <= ceiling) {
            if (cells[at].bottom == RING || (stepped && cells[at - minorStep].bottom == RING)) {
                // The ring stands in for the window's last cells: a ray that gets there sees the
                // one it was aimed at.
                Mark(0, u32(endX), u32(endY));
                if (water)
                    Mark(1, u32(endX), u32(endY));
            }
            return firstHidden;
        }
        at += majorStep;
    }
}

void CastBorder(const Ray& ray, u32 i, u32 j, bool* needSecond) {
    const i32 cx = i32(s.cx), cy = i32(s.cy);
    const i32 fx = (cx < i32(i)) || (i32(i) == cx && i32(j) < cy);
    const i32 fy = (i32(j) < cy) || (i32(j) == cy && i32(i) < cx);
    const u32 hidden = CastRay(ray, cx + !fy, cy + !fx, i32(i) + fy, i32(j) + fx, i32(i), i32(j));
    const bool near = hidden && hidden <= MAP_VIS_NEAR_STEPS;
    if (near || *needSecond)
        CastRay(ray, cx + fy, cy + fx, i32(i) + !fy, i32(j) + !fx, i32(i), i32(j));
    *needSecond = near;
}

void RecomputeVisibility(float eyeZ, float waterZ) {
    std::memset(g.grids, 0, sizeof g.grids);
    const float ceiling = std::fmin(eyeZ - MAP_VIS_RISE, s.highest - 1.0f);
    const Ray ray{eyeZ, waterZ, ceiling};
    Mark(0, s.cx, s.cy);
    bool need = false;
    for (u32 j = s.cy; j <= LAST; ++j) CastBorder(ray, LAST, j, &need);
    for (u32 i = LAST; i-- > 0;) CastBorder(ray, i, LAST, &need);
    for (u32 j = LAST; j-- > 0;) CastBorder(ray, 0, j, &need);
    for (u32 i = 1; i <= LAST; ++i) CastBorder(ray, i, 0, &need);
    for (u32 j = 1; j < s.cy; ++j) CastBorder(ray, LAST, j, &need);
}

// ---- Bit arrays -----------------------------------------------------------------------------------

void BuildPairTable() {
    if (s.pairBuilt)
        return;
    for (u32 v = 0; v < 65536; ++v) {
        u32 out = 0;
        for (u32 k = 0; k < 8; ++k)
            if (v & (3u << (2 * k)))
                out |= 1u << k;
        g.pair[v] = u8(out);
    }
    s.pairBuilt = true;
}

u32 RowMask(u32 word, u32 first, u32 end) {
    const u32 lo = word * 32, hi = lo + 32;
    const u32 a = first > lo ? first : lo, b = end < hi ? end : hi;
    if (a >= b)
        return 0;
    const u32 n = b - a;
    return (n == 32 ? 0xFFFFFFFFu : ((1u << n) - 1)) << (a - lo);
}

void Reduce(u32 set, u32 level) {
    BuildPairTable();
    const u32 inWords = MapVisLevelWords(level), outWords = MapVisLevelWords(level + 1);
    const u32 outWidth = MapVisLevelWidth(level + 1);
    const u32* in = g.bits[set][level];
    u32* out = g.bits[set][level + 1];
    for (u32 y = 0; y < MapVisLevelWidth(level + 1); ++y) {
        const u32* a = in + 2 * y * inWords;
        const u32* b = a + inWords;
        u32* o = out + y * outWords;
        for (u32 w = 0; w < outWords; ++w) o[w] = 0;
        for (u32 k = 0; k < inWords; ++k) {
            const u32 v = a[k] | b[k];
            const u32 half = u32(g.pair[v & 0xFFFF]) | u32(g.pair[v >> 16]) << 8;
            o[k >> 1] |= half << (16 * (k & 1));
        }
        for (u32 w = 0; w < outWords; ++w) o[w] &= RowMask(w, 0, outWidth);
    }
}

// Level 0 keeps in each row only the columns inside that row's view span; the renderer counts its
// rows from the bottom, the window from the top, and this is the one place that flips them.
void BuildLevels(const MapRecord* record) {
    const float worldX = record->params.minX + MAP_VIS_SAMPLE_UNITS * float(s.ox);
    const float worldTop = record->params.maxY - MAP_VIS_SAMPLE_UNITS * float(s.oy);
    const i32 firstColumn = MathRound(worldX / MAP_VIS_CELL_UNITS);
    const i32 endRow = MathRound(worldTop / MAP_VIS_CELL_UNITS);
    const i32 firstRow = endRow - i32(N);
    MapVisCullProc cull = s.cull ? s.cull : GrCullGrid;
    GrCullRect rect{};
    cull(Vec2{MAP_VIS_CELL_UNITS, MAP_VIS_CELL_UNITS}, firstRow, endRow, g.spans, &rect);
    for (u32 set = 0; set < MAP_VIS_SETS; ++set) {
        u32* level0 = g.bits[set][0];
        for (u32 y = 0; y < N; ++y) {
            const GrCullSpan& span = g.spans[N - 1 - y];
            const i64 f = i64(span.first) - firstColumn, e = i64(span.end) - firstColumn;
            const u32 first = f < 0 ? 0 : f > i64(N) ? N : u32(f);
            const u32 end = e < 0 ? 0 : e > i64(N) ? N : u32(e);
            for (u32 w = 0; w < GRID_WORDS; ++w) level0[y * GRID_WORDS + w] = g.grids[set][y][w] & RowMask(w, first, end);
        }
        for (u32 l = 0; l + 1 < MAP_VIS_LEVELS; ++l) Reduce(set, l);
    }
}

bool AnyBit(u32 set, u32 level) {
    const u32* b = g.bits[set][level];
    for (u32 k = 0; k < MapVisLevelWidth(level) * MapVisLevelWords(level); ++k)
        if (b[k])
            return true;
    return false;
}

u32 SideTiles(float side, u32 terrainSamples) {
    const float samples = side / MAP_VIS_SAMPLE_UNITS;
    if (!(samples >= 0.0f && samples <= MATH_ROUND_LIMIT))
        return 0;
    u32 tiles = u32(MathRound(samples)) / MAP_VIS_TILE_SAMPLES;
    const u32 held = terrainSamples ? (terrainSamples - 1) / MAP_VIS_TILE_SAMPLES : 0;
    return tiles < held ? tiles : held;
}

}  // namespace

// ---- Life -----------------------------------------------------------------------------------------
void MapVisReset() {
    for (TileEntry& e : g.cache) e.valid = 0;
    s.margin = MAP_VIS_DEFAULT_MARGIN;
    s.heightsValid = false;
    s.visValid = false;
}

void MapVisClear() {
    MapVisDebugFree();
    MapVisReset();
    s.terrain = nullptr;
    MapVisSetAll();
}

void MapVisSetHeights(const TileGrid* heights) {
    s.terrain = heights;
    for (TileEntry& e : g.cache) e.valid = 0;
    s.heightsValid = false;
    s.visValid = false;
}

const TileGrid* MapVisGetHeights() {
    return s.terrain;
}

void MapVisSetAll() {
    for (u32 set = 0; set < MAP_VIS_SETS; ++set)
        for (u32 l = 0; l < MAP_VIS_LEVELS; ++l) {
            const u32 words = MapVisLevelWords(l);
            for (u32 y = 0; y < MapVisLevelWidth(l); ++y)
                for (u32 w = 0; w < words; ++w) g.bits[set][l][y * words + w] = RowMask(w, 0, MapVisLevelWidth(l));
        }
}

void MapVisSetHeightMargin(float margin) {
    // Only the validated VisData margin comes here; a non-number would poison every top.
    if (!std::isfinite(margin) || margin == s.margin)
        return;
    s.margin = margin;
    // Cached tiles hold tops lowered by the old margin.
    for (TileEntry& e : g.cache) e.valid = 0;
    s.heightsValid = false;
}

float MapVisGetHeightMargin() {
    return s.margin;
}

void MapToggleVisDataFeed() {
    s.feed = !s.feed;
    MapVisReset();
    // The reset's 240 would otherwise replace the loaded map's own margin.
    if (const MapRecord* record = MapGetCurrent())
        if (s.feed && record->visData)
            s.margin = static_cast<const MapVisData*>(record->visData)->margin;
}

const u32* MapVisGetBits(u32 set, u32 level) {
    ASSERT(set < MAP_VIS_SETS && level < MAP_VIS_LEVELS);
    return g.bits[set][level];
}

// ---- Update ---------------------------------------------------------------------------------------
void MapVisUpdate(u32* changedOut, u32* waterVisibleOut, float eyeX, float eyeY, float eyeZ, float waterZ) {
    ASSERT(changedOut && waterVisibleOut);
    *changedOut = 0;
    const MapRecord* record = MapGetCurrent();
    const u32 terrainWidth = s.terrain ? s.terrain->width : 0, terrainHeight = s.terrain ? s.terrain->height : 0;
    const u32 tilesX = record ? SideTiles(record->params.maxX - record->params.minX, terrainWidth) : 0;
    const u32 tilesY = record ? SideTiles(record->params.maxY - record->params.minY, terrainHeight) : 0;
    if (!record || !tilesX || !tilesY) {
        // Nothing to see behind: everything stays visible.
        MapVisSetAll();
        *waterVisibleOut = 1;
        return;
    }
    if (!std::isfinite(eyeX) || !std::isfinite(eyeY) || !std::isfinite(eyeZ)) {
        // The game view hands the eye every frame: one line per stretch of bad frames.
        LOG_PRINT_ONCE(1, u"Map visibility: the eye is not finite; the last visibility stays");
        *waterVisibleOut = AnyBit(1, MAP_VIS_LEVELS - 1);
        return;
    }
    if (std::isnan(waterZ))
        waterZ = INF;  // no water plane
    const MapParams& p = record->params;
    const float x = std::fmin(std::fmax(eyeX, p.minX), p.maxX);
    const float y = std::fmin(std::fmax(eyeY, p.minY), p.maxY);
    const i32 sx = MathFloor((x - p.minX) / MAP_VIS_SAMPLE_UNITS);
    const i32 sy = MathFloor((p.maxY - y) / MAP_VIS_SAMPLE_UNITS);
    const i32 ox = ((sx >> 5) - 8) * i32(MAP_VIS_TILE_SAMPLES);
    const i32 oy = ((sy >> 5) - 8) * i32(MAP_VIS_TILE_SAMPLES);
    const i32 mapW = i32(tilesX * MAP_VIS_TILE_SAMPLES), mapH = i32(tilesY * MAP_VIS_TILE_SAMPLES);
    s.x0 = ox > 0 ? ox : 0;
    s.y0 = oy > 0 ? oy : 0;
    s.x1 = ox + i32(MAP_VIS_WINDOW_SAMPLES) < mapW ? ox + i32(MAP_VIS_WINDOW_SAMPLES) : mapW;
    s.y1 = oy + i32(MAP_VIS_WINDOW_SAMPLES) < mapH ? oy + i32(MAP_VIS_WINDOW_SAMPLES) : mapH;

    bool recompute = !s.visValid;
    if (!s.heightsValid || ox != s.ox || oy != s.oy) {
        s.ox = ox;
        s.oy = oy;
        RebuildHeights(static_cast<const MapVisData*>(record->visData), tilesX, tilesY);
        *changedOut = 1;
        // The grids hold window cells: a moved window makes them stale even when the camera keeps
        // its place inside it.
        recompute = true;
    }
    const i32 cx = (sx - ox) >> 1, cy = (sy - oy) >> 1;
    s.cx = u32(cx < i32(CAMERA_MIN) ? CAMERA_MIN : cx > i32(CAMERA_MAX) ? CAMERA_MAX : cx);
    s.cy = u32(cy < i32(CAMERA_MIN) ? CAMERA_MIN : cy > i32(CAMERA_MAX) ? CAMERA_MAX : cy);
    ASSERT(s.cx >= CAMERA_LOW && s.cx <= CAMERA_HIGH && s.cy >= CAMERA_LOW && s.cy <= CAMERA_HIGH);

    if (recompute || s.cx != s.lastCx || s.cy != s.lastCy || eyeZ < s.lastEye || waterZ != s.lastWater) {
        s.lastCx = s.cx;
        s.lastCy = s.cy;
        s.lastEye = eyeZ - MAP_VIS_RISE;
        s.lastWater = waterZ;
        RecomputeVisibility(eyeZ, waterZ);
        s.visValid = true;
        *changedOut = 1;
    }
    BuildLevels(record);
    *waterVisibleOut = AnyBit(1, MAP_VIS_LEVELS - 1);
}

// ---- Rebasing and the partition query -------------------------------------------------------------
void MapVisRectToWindow(const MapVisRect& cells, i32 tileX, i32 tileY, u32 level, MapVisRect* out) {
    ASSERT(level < MAP_VIS_LEVELS && out);
    const u32 shift = MAP_VIS_LEVELS - 1 - level;
    const i32 mask = (1 << shift) - 1;
    const i32 x0 = (cells.x0 & mask) + (((cells.x0 >> shift) - tileX + 8) * (1 << shift));
    const i32 y0 = (cells.y0 & mask) + (((cells.y0 >> shift) - tileY + 8) * (1 << shift));
    out->x0 = x0 > 0 ? x0 : 0;
    out->y0 = y0 > 0 ? y0 : 0;
    out->x1 = cells.x1 + (x0 - cells.x0);
    out->y1 = cells.y1 + (y0 - cells.y0);
}

void PartitionQueryVisible(MapVisPartition* owner, const float* camera2, const u32* bitsA, const u32* bitsB) {
    ASSERT(owner && camera2 && bitsA && bitsB);
    Partition* p = &owner->partition;
    ASSERT(p->initialized);
    ASSERT(owner->level < MAP_VIS_LEVELS);
    p->result.Clear();
    if (!std::isfinite(camera2[0]) || !std::isfinite(camera2[1]))
        return;
    const float x = std::fmin(std::fmax(camera2[0], p->minX), p->maxX);
    const float y = std::fmin(std::fmax(camera2[1], p->minY), p->maxY);
    const i32 sx = MathFloor((x - p->minX) / MAP_VIS_SAMPLE_UNITS);
    const i32 sy = MathFloor((p->maxY - y) / MAP_VIS_SAMPLE_UNITS);
    const u32 l = owner->level;
    const i64 cellX = sx >> (l + 1), cellY = sy >> (l + 1);
    const i32 tileX = sx >> 5, tileY = sy >> 5;
    const i64 r = owner->queryRadius;
    const i64 i0 = cellX - r < 0 ? 0 : cellX - r, j0 = cellY - r < 0 ? 0 : cellY - r;
    const i64 i1 = cellX + r > i64(p->columns) ? p->columns : cellX + r;
    const i64 j1 = cellY + r > i64(p->rows) ? p->rows : cellY + r;
    const i32 width = i32(MapVisLevelWidth(l));
    const u32 words = MapVisLevelWords(l);
    for (i64 j = j0; j < j1; ++j)
        for (i64 i = i0; i < i1; ++i) {
            PartitionCell* cell = &p->cells[u32(j) * p->columns + u32(i)];
            if (!cell->tags)
                continue;
            MapVisRect w;
            MapVisRectToWindow({i32(i), i32(j), i32(i) + 1, i32(j) + 1}, tileX, tileY, l, &w);
            if (w.x1 > width)
                w.x1 = width;
            if (w.y1 > width)
                w.y1 = width;
            u32 flags = 0;
            for (i32 wy = w.y0; wy < w.y1; ++wy)
                for (i32 wx = w.x0; wx < w.x1; ++wx) {
                    const u32 at = u32(wy) * words + u32(wx) / 32, bit = 1u << (u32(wx) & 31);
                    if (bitsA[at] & bit)
                        flags |= 1;
                    if (bitsB[at] & bit)
                        flags |= 2;
                }
            if (flags) {
                cell->visibility = flags;
                p->result.Push(cell);
            }
        }
}

// ---- Debug drawing --------------------------------------------------------------------------------
namespace {

// Corner k of a box has bit 0 for x, bit 1 for y, bit 2 for z at the high end.
constexpr u16 BOX_FACES[36] = {0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3, 0, 4, 5, 0, 5, 1,
                               2, 3, 7, 2, 7, 6, 0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5};
constexpr u32 BOX_CORNERS = 8;

struct BoxList {
    std::vector<float> vertices;  // positions
    std::vector<u16> indices;
};

void AddBox(BoxList* list, const float lo[3], const float hi[3]) {
    const u16 first = u16(list->vertices.size() / 3);
    for (u32 k = 0; k < BOX_CORNERS; ++k)
        list->vertices.insert(list->vertices.end(), {k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2]});
    for (u16 i : BOX_FACES) list->indices.push_back(u16(first + i));
}

bool DebugShown() {
    return MapGetCurrent() && s.terrain && s.heightsValid && s.visValid;
}

// One part a kind of box that has any, in its kind's colour; null without any box.
HandleRecord* BuildBoxModel(const MapRecord* record) {
    constexpr u32 COLORS[MAP_VIS_DEBUG_KINDS] = {MAP_VIS_DEBUG_VISIBLE_COLOR, MAP_VIS_DEBUG_HIDDEN_COLOR,
                                                 MAP_VIS_DEBUG_CAMERA_COLOR};
    BoxList lists[MAP_VIS_DEBUG_KINDS];
    const float left = record->params.minX + MAP_VIS_SAMPLE_UNITS * float(s.ox);
    const float top = record->params.maxY - MAP_VIS_SAMPLE_UNITS * float(s.oy);
    const u32 r = MAP_VIS_DEBUG_BOX_RADIUS;
    for (u32 y = s.cy - r; y <= s.cy + r; ++y)
        for (u32 x = s.cx - r; x <= s.cx + r; ++x) {
            const MapVisCell& c = g.heights[y][x];
            if (!(c.top > WALL))
                continue;  // outside the map: nothing stands there
            const u32 kind = x == s.cx && y == s.cy                     ? MAP_VIS_DEBUG_CAMERA
                             : (g.grids[0][y][x >> 5] >> (x & 31)) & 1 ? MAP_VIS_DEBUG_VISIBLE
                                                                        : MAP_VIS_DEBUG_HIDDEN;
            const float lo[3] = {left + MAP_VIS_CELL_UNITS * float(x), top - MAP_VIS_CELL_UNITS * float(y + 1), c.top};
            const float hi[3] = {lo[0] + MAP_VIS_CELL_UNITS, lo[1] + MAP_VIS_CELL_UNITS, c.bottom};
            AddBox(&lists[kind], lo, hi);
        }
    HandleRecord* geosets[MAP_VIS_DEBUG_KINDS];
    u32 colors[MAP_VIS_DEBUG_KINDS], parts = 0;
    for (u32 k = 0; k < MAP_VIS_DEBUG_KINDS; ++k) {
        const BoxList& list = lists[k];
        d.counts[k] = u32(list.indices.size() / std::size(BOX_FACES));
        if (list.indices.empty())
            continue;
        geosets[parts] = GrGeosetCreate(u32(list.vertices.size() / 3), GR_FVF_POSITION, list.vertices.data(),
                                        u32(list.indices.size()), list.indices.data(), 0);
        colors[parts++] = COLORS[k];
    }
    if (!parts)
        return nullptr;  // every cell near the camera is a wall
    HandleRecord* model = GrModelCreate(parts, geosets);
    for (u32 p = 0; p < parts; ++p) {
        HandleRecord* material = GrBuildColorMaterialDefault(colors[p]);
        GrModelSetPartMaterial(model, p, material);
        HandleClose(material);
        HandleClose(geosets[p]);
    }
    return model;
}

HandleRecord* BuildQuad() {
    void* image = ImgMemAlloc(IMG_FMT_RGB_565, {MAP_VIS_DEBUG_SIDE, MAP_VIS_DEBUG_SIDE}, 1);
    u8* out = static_cast<u8*>(ImgLevels(image)[0]);
    static u16 pixels[MAP_VIS_DEBUG_SIDE * MAP_VIS_DEBUG_SIDE];
    MapVisDebugPicture(pixels);
    for (u32 k = 0; k < std::size(pixels); ++k) LeWrite16(out + 2 * k, pixels[k]);
    const u32 size[2] = {MAP_VIS_DEBUG_SIDE, MAP_VIS_DEBUG_SIDE};
    HandleRecord* texture = GrTextureCreate(image, IMG_FMT_RGB_565, size, 1, GR_TEX_HAND_OVER);
    const u32 opaque = 0;
    HandleRecord* material = GrMaterialCreate(1, &texture, &opaque, nullptr, nullptr, nullptr, 0, 0);
    HandleClose(texture);
    const float e = MAP_VIS_DEBUG_QUAD_INSET, rect[4] = {e, e, e + float(MAP_VIS_DEBUG_SIDE), e + float(MAP_VIS_DEBUG_SIDE)};
    HandleRecord* quad = GrBuildQuadModel(rect, 1, 0.0f, material);
    HandleClose(material);
    return quad;
}

}  // namespace

const u16* MapVisDimTable() {
    if (!s.dimBuilt) {
        // Each field halved: the top bit of each field's neighbour must not slide into it.
        for (u32 c = 0; c < 65536; ++c) g.dim[c] = u16((c >> 1) & 0x7BEF);
        s.dimBuilt = true;
    }
    return g.dim;
}

void MapVisDebugPicture(u16* pixels) {
    ASSERT(pixels);
    const u16* dim = MapVisDimTable();
    const u32* fine = g.bits[0][0];
    const u32* coarse = g.bits[0][MAP_VIS_LEVELS - 1];
    const u32 coarseWords = MapVisLevelWords(MAP_VIS_LEVELS - 1), shift = MAP_VIS_LEVELS - 1;
    for (u32 py = 0; py < MAP_VIS_DEBUG_SIDE; ++py)
        for (u32 px = 0; px < MAP_VIS_DEBUG_SIDE; ++px) {
            const u32 x = MAP_VIS_DEBUG_FIRST + px, y = MAP_VIS_DEBUG_FIRST + py;
            const MapVisCell& c = g.heights[y][x];
            u16 colour = 0;  // outside the map
            if (c.top > WALL) {
                colour = c.bottom > s.lastWater ? MAP_VIS_DEBUG_WATER : MAP_VIS_DEBUG_GROUND;
                if (!((fine[y * GRID_WORDS + (x >> 5)] >> (x & 31)) & 1))
                    colour = dim[colour];
                if (!((coarse[(y >> shift) * coarseWords] >> (x >> shift)) & 1))
                    colour = dim[colour];
            }
            pixels[py * MAP_VIS_DEBUG_SIDE + px] = colour;
        }
}

u32 MapVisDebugBuild() {
    MapVisDebugFree();
    if (!DebugShown())
        return 0;
    d.boxes = BuildBoxModel(MapGetCurrent());
    d.quad = BuildQuad();
    return 1;
}

HandleRecord* MapVisDebugBoxes() {
    return d.boxes;
}

HandleRecord* MapVisDebugQuad() {
    return d.quad;
}

void MapVisDebugFree() {
    if (d.boxes)
        HandleClose(d.boxes);
    if (d.quad)
        HandleClose(d.quad);
    d = DebugModels{};
}

void MapVisDebugBoxCounts(u32 counts[MAP_VIS_DEBUG_KINDS]) {
    for (u32 k = 0; k < MAP_VIS_DEBUG_KINDS; ++k) counts[k] = d.counts[k];
}

// ---- Tests ----------------------------------------------------------------------------------------
void MapVisSetCullProcForTest(MapVisCullProc proc) {
    s.cull = proc;
}

MapVisState MapVisGetStateForTest() {
    return {s.ox, s.oy, s.x0, s.y0, s.x1, s.y1, s.cx, s.cy, s.tileBuilds, s.highest};
}

MapVisCell MapVisGetHeightForTest(u32 x, u32 y) {
    ASSERT(x < MAP_VIS_ROW_CELLS && y < N);
    return g.heights[y][x];
}

const u8* MapVisPairTable() {
    BuildPairTable();
    return g.pair;
}
