// Stages 3 and 4 of a chunk's texture task: the far colour texture. Every cell composes the same
// layers as the near blending, but from each texture's blend tiles and block by block into a DXT1
// image, one level per pass, then the small levels are reduced from the last blended one.
#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

constexpr u32 CELLS = TRN_CHUNK_SAMPLES;
constexpr u32 LEVELS = 4;
constexpr u32 BLOCKS_PER_CELL_ROW[LEVELS] = {2048, 512, 128, 32};
constexpr u32 ROWS_PER_STEP[LEVELS] = {1, 4, 16, 32};
constexpr u32 COST_FACTOR[LEVELS] = {700, 748, 983, 1147};
constexpr u64 COST_CAP_PRODUCT = 0xFA400;
constexpr u32 STEP_COST_MAX = 1000;
// The plain tile of each variant's quarter.
constexpr u32 BASE_TILE[4] = {12, 2, 5, 8};
constexpr u32 OVERLAY_GROUPS_MAX = 2;
constexpr u8 TRANSPARENT[TRN_LAYER_BLOCK_BYTES] = {};

u32 StepCost(u32 d) {
    const u64 product = u64(BLOCKS_PER_CELL_ROW[d]) * COST_FACTOR[d] * ROWS_PER_STEP[d];
    return product >= COST_CAP_PRODUCT ? STEP_COST_MAX : u32(product / 1024);
}

// Tile `tile` of the texture's blend tiles at level d.
const u8* Tile(const TrnTexSet* set, u32 texture, u32 d, u32 tile, u32 blocksPerCell) {
    const Array<TrnTexture*>& records = set->atlas.records;
    ASSERT(records.Count());
    // Ground indices come from the terrain data: one past the list draws entry 0, as the near layers do.
    const TrnTexture* record = records[texture < records.Count() ? texture : 0];
    ASSERT(record && record->tiles);
    return static_cast<const u8*>(ImgLevels(record->tiles)[d]) +
           u64(tile) * blocksPerCell * TRN_LAYER_BLOCK_BYTES;
}

u32 TwoBitAt(const TrnTwoBitGrid& grid, u32 x, u32 y) {
    const u64 at = u64(y) * grid.countX + x;
    return (grid.bytes[at / 4] >> (2 * (at % 4))) & 3;
}

// The generator as it stands after the cells of rows before `row`: a step may come frames after
// the last one, and whatever drew from the shared generator in between must not shift the
// variants. One log line a chunk build, not one a step.
void SeedForRow(TrnTexSet* set, u32 cx, u32 cy, u32 row, bool newBuild) {
    const u32 dropped = set->overlaysDropped;
    TrnTexSeedVariants(set, cx, cy);
    if (!newBuild) set->overlaysDropped = dropped;
    for (u32 n = 0; n < row * CELLS; ++n) RandomPmNext(&set->variants);
}

}  // namespace

u32 TrnFarBlendCell(TrnTexSet* set, const TrnTerrain* terrain, u32 d, const u8 corners[4], u8 order, u32 w,
                    u32 blocksPerCell, u32 rowPitch, u32 twoBit, u8* dest) {
    ASSERT(d < LEVELS);
    ASSERT(terrain->map.groundBytes.Count());
    TrnCellGroups cell;
    TrnTexCellGroups(set, terrain, corners, order, twoBit, &cell);
    const u8* base = Tile(set, cell.base, d, BASE_TILE[cell.variant], blocksPerCell);
    const u8* overlays[OVERLAY_GROUPS_MAX] = {};
    const u32 groups = std::min<u32>(cell.count, OVERLAY_GROUPS_MAX);
    for (u32 g = 0; g < groups; ++g) overlays[g] = Tile(set, cell.texture[g], d, cell.mask[g], blocksPerCell);
    const u32 dropped = cell.count > OVERLAY_GROUPS_MAX ? 1 : 0;
    for (u32 by = 0; by < w; ++by) {
        for (u32 bx = 0; bx < w; ++bx) {
            const u64 at = u64(by * w + bx) * TRN_LAYER_BLOCK_BYTES;
            const u8* const layers[3] = {base + at, overlays[0] ? overlays[0] + at : TRANSPARENT,
                                         overlays[1] ? overlays[1] + at : TRANSPARENT};
            TrnLayerBlend(layers, dest + (u64(by) * rowPitch + bx) * TRN_DXT1_BLOCK_BYTES);
        }
    }
    return dropped;
}

u32 TrnFarBlendStep(TrnTexSet* set, TrnTerrain* terrain, i32* budget) {
    ITerrain::TextureTask* task = TrnTexHeadTask(terrain);
    TrnChunk* chunk = TrnTexTaskChunk(terrain, task);
    const u32 L = chunk->textureClass, k = task->progress >> 16, first = task->progress & 0xFFFF;
    const u32 d = L + k;
    ASSERT(d < LEVELS && first < CELLS);
    const i32 cost = i32(StepCost(d));
    if (*budget < cost) return 0;
    *budget -= cost;
    const u32 cx = task->chunkX, cy = task->chunkY;
    TrnTexSortCorners(set, terrain, cx, cy);
    const u32 side = TRN_FAR_SIDE >> L;
    if (task->progress == 0) {
        ASSERT(!set->pendingColour);
        SeedForRow(set, cx, cy, 0, true);
        set->pendingColour = GrImageAlloc(IMG_FMT_DXT1, {side, side}, 0);
    } else {
        SeedForRow(set, cx, cy, first, false);
    }
    const u32 w = 8 >> d, pitch = (side >> k) / 4;
    u8* level = static_cast<u8*>(ImgLevels(set->pendingColour)[k]);
    const u32 rows = std::min(ROWS_PER_STEP[d], CELLS - first);
    const TiledGrid* ground = &terrain->map.ground;
    const u32 x0 = CELLS * cx, y0 = CELLS * cy;
    u32 dropped = 0;
    for (u32 j = first; j < first + rows; ++j) {
        const u8* north = TrnGridSampleAt(ground, x0, y0 + j);
        const u8* south = TrnGridSampleAt(ground, x0, y0 + j + 1);
        const u8 northEnd = *TrnGridSampleAt(ground, x0 + CELLS, y0 + j);
        const u8 southEnd = *TrnGridSampleAt(ground, x0 + CELLS, y0 + j + 1);
        u8* dest = level + u64(j) * w * pitch * TRN_DXT1_BLOCK_BYTES;
        for (u32 i = 0; i < CELLS; ++i, dest += w * TRN_DXT1_BLOCK_BYTES) {
            const bool last = i + 1 == CELLS;
            const u8 corners[4] = {north[i], last ? northEnd : north[i + 1], south[i],
                                   last ? southEnd : south[i + 1]};
            dropped |= TrnFarBlendCell(set, terrain, d, corners, set->cornerOrder[j * CELLS + i], w, w * w,
                                       pitch, TwoBitAt(terrain->map.twoBit, x0 + i, y0 + j), dest);
        }
    }
    if (dropped && !set->overlaysDropped) {
        set->overlaysDropped = 1;
        LogPrint(
            1, u"Terrain chunk (%u, %u): a cell needs more than two overlay groups; the first two are drawn.",
            cx, cy);
    }
    const u32 next = first + rows;
    if (next < CELLS) {
        task->progress = next | k << 16;
        return 1;
    }
    if (d + 1 == LEVELS) {
        task->stage = TRN_TEX_STAGE_FAR_MIP;
        task->progress = 0;
    } else {
        task->progress = (k + 1) << 16;
    }
    return 1;
}

u32 TrnFarMipStep(TrnTexSet* set, TrnTerrain* terrain, i32* budget) {
    ITerrain::TextureTask* task = TrnTexHeadTask(terrain);
    const TrnChunk* chunk = TrnTexTaskChunk(terrain, task);
    if (*budget < i32(TRN_FAR_MIP_COST)) return 0;
    ASSERT(set->pendingColour);
    *budget -= i32(TRN_FAR_MIP_COST);
    const u32 L = chunk->textureClass, side = TRN_FAR_SIDE >> L;
    const u32 levels = GrImageGetLevelCount({side, side});
    for (u32 k = LEVELS - L; k < levels; ++k) {
        const u32 from = std::max(1u, (side >> (k - 1)) / 4), to = std::max(1u, (side >> k) / 4);
        const u8* src = static_cast<const u8*>(ImgLevels(set->pendingColour)[k - 1]);
        u8* dest = static_cast<u8*>(ImgLevels(set->pendingColour)[k]);
        for (u32 by = 0; by < to; ++by)
            for (u32 bx = 0; bx < to; ++bx, dest += TRN_DXT1_BLOCK_BYTES) {
                if (from == 1) {
                    // Levels below 4 x 4 texels: the one source block holds them in its corner, and
                    // repeating it gives the 2 x 2 averages there without reading past the level.
                    const u8* const quad[4] = {src, src, src, src};
                    TrnBlockReduceQuad(quad, dest);
                } else {
                    TrnBlockReduce(src + (u64(2 * by) * from + 2 * bx) * TRN_DXT1_BLOCK_BYTES, from, dest);
                }
            }
    }
    task->stage = TRN_TEX_STAGE_INSTALL;
    task->progress = 0;
    return 1;
}
