// The shore map: the window of built cells around the camera, the waves, the light and the draw.
#include <cmath>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/ShrApi.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// floor(v / side) kept within the cell limit; NaN counts as 0.
i32 CellOf(float v, float side) {
    const float c = std::floor(v / side);
    // The reversed test catches NaN along with values that are too low, and c < 0 then tells them
    // apart. The limits apply before the conversion because a float outside the integer's range
    // has no defined result.
    if (!(c > -SHR_MAP_CELLS_MAX_F)) return c < 0 ? -SHR_MAP_CELLS_MAX : 0;
    return c < SHR_MAP_CELLS_MAX_F ? i32(c) : SHR_MAP_CELLS_MAX;
}

// Rounds to the nearest whole cell: an extent of 3.4 cells gives 3 and 3.6 gives 4. Negative
// extents and NaN give 0.
i32 CellCount(float extent) {
    const float n = std::round(extent / SHR_CELL_UNITS);
    if (!(n > 0.0f)) return 0;
    return n < SHR_MAP_CELLS_MAX_F ? i32(n) : SHR_MAP_CELLS_MAX;
}

// NaN goes to the minimum.
float ClampInto(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

// Upper bounds are exclusive, so equal bounds already mean no cells.
bool IsEmpty(const ShrWindow& w) {
    return w.minX >= w.maxX || w.minY >= w.maxY;
}

// The window's origin must be set before this runs, because ShrMapGetCell finds the slot relative
// to it. The scratch list is shared by all builds and cleared for each.
void BuildCell(Shore* shore, i32 x, i32 y) {
    ShrMap* map = &shore->map;
    const float rect[4] = {map->minX + SHR_CELL_UNITS * float(x), map->minY + SHR_CELL_UNITS * float(y),
                           map->minX + SHR_CELL_UNITS * float(x) + SHR_CELL_UNITS,
                           map->minY + SHR_CELL_UNITS * float(y) + SHR_CELL_UNITS};
    map->scratch.Clear();
    ShrCollectChains(shore, rect, &map->scratch);
    ShrCellBuild(ShrMapGetCell(map, x, y), map, rect, map->scratch);
}

// The cells of `of` outside `keep`: first the columns beside keep, then the rows above and below it.
template <typename Fn>
void ForEachOutside(const ShrWindow& of, const ShrWindow& keep, Fn fn) {
    // With columns and rows 0 to 4 and a kept block of columns 1 to 4 and rows 2 to 4, this loop
    // visits the five cells of column 0. The next takes rows 0 and 1 in columns 1 to 4, eight
    // more, so no cell is visited twice.
    for (i32 x = of.minX; x < of.maxX; ++x)
        if (x < keep.minX || x >= keep.maxX)
            for (i32 y = of.minY; y < of.maxY; ++y) fn(x, y);
    for (i32 y = of.minY; y < of.maxY; ++y)
        if (y < keep.minY || y >= keep.maxY)
            for (i32 x = std::max(of.minX, keep.minX); x < std::min(of.maxX, keep.maxX); ++x) fn(x, y);
}

// Moves the window to the camera's cell. Cells in both the old and the new window keep their
// models; the others are released or built.
void Recentre(Shore* shore, i32 cx, i32 cy) {
    ShrMap* map = &shore->map;
    ShrWindow next{std::max(cx - SHR_WINDOW_REACH, 0), std::max(cy - SHR_WINDOW_REACH, 0),
                   std::min(cx + SHR_WINDOW_REACH, map->cellsX),
                   std::min(cy + SHR_WINDOW_REACH, map->cellsY)};
    // An empty result is reduced to one fixed value, so that two different positions without cells
    // compare equal below.
    if (IsEmpty(next)) next = ShrWindow{};
    const ShrWindow old = map->window;
    if (std::memcmp(&next, &old, sizeof next) == 0) return;
    const ShrWindow both{std::max(old.minX, next.minX), std::max(old.minY, next.minY),
                         std::min(old.maxX, next.maxX), std::min(old.maxY, next.maxY)};
    if (!IsEmpty(old) && !IsEmpty(both)) {
        // Must run while the old origin is in force, since the slots are still laid out by it.
        ForEachOutside(old, both, [&](i32 x, i32 y) { ShrCellRelease(ShrMapGetCell(map, x, y)); });
        // The kept cells move with the origin, untouched; every other entry is released already.
        ShrCell moved[SHR_GRID_CELLS]{};
        for (i32 y = both.minY; y < both.maxY; ++y)
            for (i32 x = both.minX; x < both.maxX; ++x)
                moved[u32(x - next.minX) + u32(y - next.minY) * SHR_GRID_SIDE] = *ShrMapGetCell(map, x, y);
        // The byte copy hands the kept models and wave arrays to their new slots. Releasing them
        // through the old slots as well would free them twice.
        std::memcpy(static_cast<void*>(map->cells), moved, sizeof moved);
        map->originX = next.minX;
        map->originY = next.minY;
        map->window = next;
        ForEachOutside(next, both, [&](i32 x, i32 y) { BuildCell(shore, x, y); });
        return;
    }
    // With no overlap nothing can be kept: every slot is emptied before the origin changes. If the
    // new window is empty, the loops below build nothing.
    for (ShrCell& c : map->cells) ShrCellRelease(&c);
    map->originX = next.minX;
    map->originY = next.minY;
    map->window = next;
    for (i32 y = next.minY; y < next.maxY; ++y)
        for (i32 x = next.minX; x < next.maxX; ++x) BuildCell(shore, x, y);
}

// Stores the position clamped to the map and moves the window only when the camera enters another
// cell. A camera on the map's far edge can give an index one past the last cell, which Recentre
// clips.
void SetCamera(Shore* shore, const float* camera3) {
    ShrMap* map = &shore->map;
    const float x = ClampInto(camera3[0], map->minX, map->maxX);
    const float y = ClampInto(camera3[1], map->minY, map->maxY);
    if (x == map->cameraX && y == map->cameraY) return;
    const i32 oldX = CellOf(map->cameraX - map->minX, SHR_CELL_UNITS);
    const i32 oldY = CellOf(map->cameraY - map->minY, SHR_CELL_UNITS);
    map->cameraX = x;
    map->cameraY = y;
    map->cameraZ = camera3[2];
    const i32 newX = CellOf(x - map->minX, SHR_CELL_UNITS);
    const i32 newY = CellOf(y - map->minY, SHR_CELL_UNITS);
    if (newX != oldX || newY != oldY) Recentre(shore, newX, newY);
}

// Turns a phase into the part's look: the offset slides the texture along v and the intensity
// becomes the alpha over the light's colour. The texture stack is set up first because
// GrModelSetTexTransform is given no matrix.
void ApplyLayer(const ShrMap* map, HandleRecord* model, u32 part, double phase, u32 layer) {
    double offset = 0, intensity = 0;
    ShrWaveShape(phase, &offset, &intensity);
    const u32 alpha = ShrWaveAlpha(intensity);
    GrTransPushIdentity(SHR_TRANSFORM_STACK_TEXTURE);
    GrTransTranslate(SHR_TRANSFORM_STACK_TEXTURE,
                     Vec3{layer == SHR_LAYER_FRONT ? 0.0f : SHR_LAYER_BACK_SHIFT, float(offset), 0.0f});
    GrModelSetTexTransform(model, part);
    // Each channel keeps its byte: byte 0 of the part colour is byte 0 of the light's colour.
    const u32 colour =
        u32(map->colour[0]) | u32(map->colour[1]) << 8 | u32(map->colour[2]) << 16 | alpha << 24;
    GrModelSetPartColor(model, part, &colour);
}

void Animate(ShrMap* map, float timeStep, float waterLevel) {
    map->waveTime += double(timeStep);
    // Every cell sits at the same height: one transform serves them all.
    GrTransPushIdentity(SHR_TRANSFORM_STACK_MODEL);
    // Only a level below zero moves the shore: -2 lowers it by 2, while 3 leaves it at 0.
    GrTransTranslate(SHR_TRANSFORM_STACK_MODEL, Vec3{0.0f, 0.0f, waterLevel < 0.0f ? waterLevel : 0.0f});
    const GrMatrixRecord& lift = GrTransTop(SHR_TRANSFORM_STACK_MODEL);
    // Runs over the whole grid, not just the window. Released slots have null models and no parts,
    // so they pass through without effect.
    for (ShrCell& c : map->cells) {
        if (c.modelA) GrModelSetTransform(c.modelA, 0, lift);
        if (c.modelB) GrModelSetTransform(c.modelB, 0, lift);
        for (u32 i = 0; i < c.partCount; ++i) {
            ApplyLayer(map, c.modelA, i, ShrWavePhase(map->waveTime, c.waves[i], SHR_LAYER_FRONT),
                       SHR_LAYER_FRONT);
            ApplyLayer(map, c.modelB, i, ShrWavePhase(map->waveTime, c.waves[i], SHR_LAYER_BACK),
                       SHR_LAYER_BACK);
        }
    }
}

}  // namespace

// For a map from 0 to 100 on both axes the camera starts at x = -100 and y = 200, positions that
// clamped input cannot equal.
void ShrMapInit(ShrMap* map, const float* rect4) {
    map->minX = rect4[0];
    map->minY = rect4[1];
    map->maxX = rect4[2];
    map->maxY = rect4[3];
    // Outside the map, so that the first update always builds.
    map->cameraX = map->minX - (map->maxX - map->minX);
    map->cameraY = map->maxY + (map->maxY - map->minY);
    map->cameraZ = 0;
    map->cellsX = CellCount(map->maxX - map->minX);
    map->cellsY = CellCount(map->maxY - map->minY);
}

// The visible list holds the cells' own model handles, so it is emptied before the cells release
// them.
void ShrMapFree(ShrMap* map) {
    map->visible.Clear();
    for (ShrCell& c : map->cells) ShrCellRelease(&c);
    map->scratch.Clear();
}

// Turns map cell coordinates into a slot: with originX at 3, x = 5 is column 2. The differences
// are 64-bit so that they cannot overflow before the range check. The slot found may be empty.
ShrCell* ShrMapGetCell(ShrMap* map, i32 x, i32 y) {
    const i64 dx = i64(x) - map->originX;
    const i64 dy = i64(y) - map->originY;
    ASSERT(dx >= 0 && dx < i64(SHR_GRID_SIDE));
    ASSERT(dy >= 0 && dy < i64(SHR_GRID_SIDE));
    return &map->cells[u32(dx) + u32(dy) * SHR_GRID_SIDE];
}

// Expects p from 0 up to, but not including, 1. The offset rises from -1 to 0.0625 at p = 0.5 and
// then falls back to about -0.25, while the intensity climbs from 0.5 to 0.9 and then fades
// towards 0. Both halves meet at p = 0.5, so nothing jumps there.
void ShrWaveShape(double p, double* offsetOut, double* intensityOut) {
    if (p < 0.5) {
        *offsetOut = 1.0625 * std::sin(PI * p) - 1.0;
        // (2p)^8 by squaring: this runs for every part of every cell each frame.
        const double x2 = 4.0 * p * p;
        const double x4 = x2 * x2;
        *intensityOut = 0.4 * (x4 * x4) + 0.5;
    } else {
        *offsetOut = 1.0625 * std::cos(PI * (p - 0.5) / 2.0) - 1.0;
        *intensityOut = 0.9 * std::cos(PI * (p - 0.5));
    }
}

// Gives the fraction of the current cycle, with the back layer half a cycle ahead: for a waveValue
// of 4 at time 1 the front is at 0.25 and the back at 0.75.
double ShrWavePhase(double time, float waveValue, u32 layer) {
    // A still wave rests where the intensity peaks, and the zero never reaches the division.
    if (waveValue == 0.0f) return 0.5;
    const double d = double(waveValue);
    double p = std::fmod((layer == SHR_LAYER_FRONT ? time : time + d / 2.0) / d, 1.0);
    // A negative rate runs backwards through the same cycle, where the shape is defined.
    if (p < 0.0) p += 1.0;
    // Adding 1 to a tiny negative remainder can round to exactly 1, which becomes 0 here, as NaN
    // does.
    return p >= 0.0 && p < 1.0 ? p : 0.0;
}

// Rounds down to a byte: 0.9 gives 229 and 0.5 gives 127. The reversed test sends NaN to 0.
u32 ShrWaveAlpha(double intensity) {
    const double a = std::floor(intensity * 255.0);
    if (!(a > 0.0)) return 0;
    return a < 255.0 ? u32(a) : 255;
}

// The camera goes first, so cells built in this update get their height, texture shift and colour
// from Animate before they are drawn.
void ShrUpdate(Shore* shore, const float* camera3, float timeStep, float waterLevel) {
    ASSERT(shore && camera3);
    SetCamera(shore, camera3);
    Animate(&shore->map, timeStep, waterLevel);
}

// Only the z part of the light direction scales the directional colour; the constant colour is
// added unscaled by it. The result reaches the models at the next Animate.
void ShrSetLighting(Shore* shore, const float* light3, const u8* directional3, float directionalIntensity,
                    const u8* constant3, float constantIntensity) {
    ASSERT(shore && light3 && directional3 && constant3);
    ShrMap* map = &shore->map;
    std::memcpy(map->light, light3, sizeof map->light);
    for (u32 k = 0; k < 3; ++k) {
        const float c1 = float(directional3[k]) * directionalIntensity / 255.0f;
        const float c2 = float(constant3[k]) * constantIntensity / 255.0f;
        // With directional 200 at intensity 0.5 and constant 40 at intensity 1, a light z of 1
        // gives about 140, while -1 gives about -60, which is stored as 0.
        const float v = std::floor((c2 + c1 * light3[2]) * 255.0f);
        // Clamped at both ends: a light from below must not wrap into a bright byte.
        map->colour[k] = !(v > 0.0f) ? 0 : v < 255.0f ? u8(v) : 255;
    }
}

void ShrDraw(Shore* shore, Array<HandleRecord*>* renderList) {
    ShrDrawBits(shore, MapVisGetBits(SHR_VIS_SET, SHR_VIS_LEVEL), renderList);
}

// Appends both layers of each visible cell in the window and leaves earlier entries of the list in
// place. The handles are borrowed from the cells, so they hold only until those cells are
// released.
void ShrDrawBits(Shore* shore, const u32* bits, Array<HandleRecord*>* renderList) {
    ASSERT(shore && bits && renderList);
    ShrMap* map = &shore->map;
    map->visible.Clear();
    // The camera's place in visibility chunks, with the row measured from the map's top edge to
    // match the bit array. The array is centred on the camera, so a cell in the camera's own chunk
    // lands at SHR_VIS_CENTRE.
    const i32 camCol = CellOf(map->cameraX - map->minX, SHR_VIS_SAMPLE_UNITS) / SHR_VIS_CHUNK_SAMPLES;
    const i32 camRow = CellOf(map->maxY - map->cameraY, SHR_VIS_SAMPLE_UNITS) / SHR_VIS_CHUNK_SAMPLES;
    const i32 side = i32(MapVisLevelWidth(SHR_VIS_LEVEL));
    const u32 words = MapVisLevelWords(SHR_VIS_LEVEL);
    const ShrWindow& w = map->window;
    for (i32 y = w.maxY - 1; y >= w.minY; --y) {
        // Visibility rows count down from the map's max y.
        const i32 row = (map->cellsY - 1 - y) - camRow + SHR_VIS_CENTRE;
        for (i32 x = w.minX; x < w.maxX; ++x) {
            const i32 col = x - camCol + SHR_VIS_CENTRE;
            // A cell beyond the array (a map whose sides are not whole chunks) counts as hidden.
            if (row < 0 || row >= side || col < 0 || col >= side) continue;
            // Each row fills whole 32-bit words: column 37 is bit 5 of the row's second word. The
            // range test above must come first, or a negative index would reach the array.
            if (!(bits[u32(row) * words + u32(col) / 32] >> (u32(col) % 32) & 1)) continue;
            const ShrCell* c = ShrMapGetCell(map, x, y);
            if (c->modelA) map->visible.Push(c->modelA);
            if (c->modelB) map->visible.Push(c->modelB);
        }
    }
    if (!map->visible.IsEmpty()) renderList->Append(map->visible.Data(), map->visible.Count());
}
