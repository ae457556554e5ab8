// Stage 2 of a chunk's texture task: the light texture. Each texel takes the sun intensity of its
// cell's triangle plane, darkened by the chunk's shadow bits around it, and the texture is written
// directly as DXT5 whose alpha is the darkness.
#include <algorithm>
#include <bit>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

constexpr u32 CELLS = TRN_CHUNK_SAMPLES;
constexpr u32 STEP_COST_MAX = 1000;
constexpr u32 BUILD_COST[TRN_TEX_CLASSES] = {1500, 1300, 210, 125};
constexpr u32 COMPRESS_COST[TRN_TEX_CLASSES] = {1000, 601, 151, 38};
constexpr u32 BUILD_STEPS[TRN_TEX_CLASSES] = {2, 1, 1, 1};
// Class 0 is built in halves of 16 rows of cells to stay within one step's cost.
constexpr u32 HALF_ROWS = 16;
// Full shadow weight by class: the 3 x 3 kernels of classes 0 and 1 weigh 2 x 2 = 4 at the centre.
constexpr i32 FULL_WEIGHT[TRN_TEX_CLASSES] = {16, 64, 16, 64};
constexpr u32 SCRATCH_STRIDE = TRN_SHADOW_STRIDE;

// Shadow weights of cell (i, j)'s n x n texels at class L, row-major into `s`.
void CellWeights(const u8* shadow, u32 L, u32 i, u32 j, i32* s) {
    const u32 n = 8 >> L, side = 1u << L;
    const u8* rows = shadow + (8 * (j + 1)) * SCRATCH_STRIDE + i;
    if (L >= 2) {
        // The texel's own bits: a quarter of the cell's byte column, or all of it.
        const u32 mask = (1u << side) - 1;
        for (u32 r = 0; r < n; ++r)
            for (u32 k = 0; k < n; ++k) {
                u32 count = 0;
                for (u32 q = 0; q < side; ++q)
                    count += std::popcount(
                        (rows[(side * r + q) * SCRATCH_STRIDE + 1] >> (8 - side * (k + 1))) & mask);
                s[r * n + k] = i32(count);
            }
        return;
    }
    // Classes 1 and 0: bits owned by texels -1 .. n of the cell's rows and columns -1 .. n, from
    // the byte columns on either side (the margin at the chunk's edges).
    u32 m[10][10];
    u32 any = 0;
    const u8* top = rows - side * SCRATCH_STRIDE;
    for (u32 y = 0; y < n + 2; ++y) {
        for (u32 x = 0; x < n + 2; ++x) m[y][x] = 0;
        for (u32 q = 0; q < side; ++q) {
            const u8* row = top + (side * y + q) * SCRATCH_STRIDE;
            const u32 v = u32(row[0]) << 16 | u32(row[1]) << 8 | row[2];
            any |= v;
            for (u32 x = 0; x < n + 2; ++x)
                m[y][x] += std::popcount((v >> (16 - side * x)) & ((1u << side) - 1));
        }
    }
    if (!any) {
        std::fill(s, s + n * n, 0);
        return;
    }
    // Neighbours weigh 1 at the corners, 2 on the edges and 4 at the centre.
    for (u32 r = 0; r < n; ++r)
        for (u32 k = 0; k < n; ++k) {
            const auto row = [&](u32 y) { return m[y][k] + 2 * m[y][k + 1] + m[y][k + 2]; };
            s[r * n + k] = i32(row(r) + 2 * row(r + 1) + row(r + 2));
        }
}

// The cell's texels from its corner intensities: the plane of the triangle on either side of the
// north-east to south-west diagonal at each texel's north-west corner, then darkened.
void CellTexels(const u8* shadow, u32 L, u32 i, u32 j, i32 A, i32 B, i32 C, i32 D, u8* out, u32 pitch) {
    const i32 n = 8 >> L, W = FULL_WEIGHT[L];
    i32 s[64];
    CellWeights(shadow, L, i, j, s);
    for (i32 r = 0; r < n; ++r) {
        for (i32 k = 0; k < n; ++k) {
            const i32 N = k + r <= n ? n * A + k * (B - A) + r * (C - A)
                                     : n * D + (n - k) * (C - D) + (n - r) * (B - D);
            const i32 value = (N + n / 2) / n;
            out[u64(r) * pitch + k] = u8(value * (W - s[r * n + k]) / W);
        }
    }
}

// Samples x0 .. x0 + 32 of row y of a byte grid (x0 on a tile's edge).
void SampleRow(const TiledGrid* grid, u32 x0, u32 y, u8 out[CELLS + 1]) {
    std::memcpy(out, TrnGridSampleAt(grid, x0, y), CELLS);
    out[CELLS] = *TrnGridSampleAt(grid, x0 + CELLS, y);
}

}  // namespace

u32 TrnTexLightStep(TrnTexSet* set, TrnTerrain* terrain, i32* budget) {
    ITerrain::TextureTask* task = TrnTexHeadTask(terrain);
    TrnChunk* chunk = TrnTexTaskChunk(terrain, task);
    if (task->progress < TRN_LIGHT_COMPRESS_DUE) return TrnTexLightBuild(set, terrain, task, chunk, budget);
    ASSERT(task->progress < 2 * TRN_LIGHT_COMPRESS_DUE);
    return TrnTexLightCompress(set, terrain, task, chunk, budget);
}

u32 TrnTexLightBuild(TrnTexSet* set, TrnTerrain* terrain, ITerrain::TextureTask* task, TrnChunk* chunk,
                     i32* budget) {
    const u32 L = chunk->textureClass;
    ASSERT(L < TRN_TEX_CLASSES);
    const i32 cost = i32(std::min(STEP_COST_MAX, BUILD_COST[L]));
    if (*budget < cost) return 0;
    const u32 step = task->progress;
    ASSERT(step < BUILD_STEPS[L]);
    ASSERT(set->lightScratch);
    *budget -= cost;
    const u32 n = 8 >> L, pitch = CELLS * n;
    const u32 first = L == 0 ? HALF_ROWS * step : 0, rows = L == 0 ? HALF_ROWS : CELLS;
    const TrnShadowStore& shadows = terrain->map.shadows;
    const u8* block = shadows.records[task->chunkY * shadows.chunksX + task->chunkX].block;
    const TiledGrid* grid = &terrain->map.intensity;
    const u32 x0 = CELLS * task->chunkX, y0 = CELLS * task->chunkY;
    u8 upper[CELLS + 1], lower[CELLS + 1];
    SampleRow(grid, x0, y0 + first, lower);
    for (u32 j = first; j < first + rows; ++j) {
        std::memcpy(upper, lower, sizeof upper);
        SampleRow(grid, x0, y0 + j + 1, lower);
        u8* out = set->lightScratch + u64(j) * n * pitch;
        for (u32 i = 0; i < CELLS; ++i, out += n) {
            if ((block[4 * j + i / 8] >> (7 - i % 8)) & 1) {
                for (u32 r = 0; r < n; ++r) std::memset(out + u64(r) * pitch, 0, n);
                continue;
            }
            CellTexels(set->shadowScratch, L, i, j, upper[i], upper[i + 1], lower[i], lower[i + 1], out,
                       pitch);
        }
    }
    task->progress = step + 1 == BUILD_STEPS[L] ? TRN_LIGHT_COMPRESS_DUE : step + 1;
    return 1;
}

u32 TrnTexLightCompress(TrnTexSet* set, TrnTerrain* terrain, ITerrain::TextureTask* task, TrnChunk* chunk,
                        i32* budget) {
    (void)terrain;
    const u32 L = chunk->textureClass;
    ASSERT(L < TRN_TEX_CLASSES);
    const i32 cost = i32(COMPRESS_COST[L]);
    if (*budget < cost) return 0;
    ASSERT(!set->pendingLight);
    ASSERT(set->lightScratch);
    *budget -= cost;
    const u32 side = TRN_LIGHT_SIDE >> L;
    const ImgSize size = {side, side};
    void* image = GrImageAlloc(IMG_FMT_DXT5, size, 0);
    const u32 levels = GrImageGetLevelCount(size);
    // Every level is read from the scratch's north-west corner at the largest level's pitch, and
    // leaves the next level's values there.
    u8* scratch = set->lightScratch;
    for (u32 k = 0; k < levels; ++k) {
        const u32 blocks = std::max(1u, (side >> k) / 4);
        u8* dest = static_cast<u8*>(ImgLevels(image)[k]);
        for (u32 by = 0; by < blocks; ++by)
            for (u32 bx = 0; bx < blocks; ++bx, dest += TRN_DXT_BLOCK_BYTES)
                TrnAlphaBlockEncode(scratch + u64(4 * by) * side + 4 * bx, side, set->shadowWord, dest,
                                    scratch + u64(2 * by) * side + 2 * bx);
    }
    set->pendingLight = image;
    task->stage = (chunk->flags & TRN_CHUNK_NEAR_GEOMETRY) ? TRN_TEX_STAGE_INSTALL : TRN_TEX_STAGE_FAR_BLEND;
    task->progress = 0;
    return 1;
}

HandleRecord* TrnGetChunkLightTexture(const TrnTerrain* terrain, u32 x, u32 y, u32* textureClass) {
    ASSERT(terrain);
    ASSERT(terrain->mode == 0);
    ASSERT(x < terrain->countX && y < terrain->countY);
    const TrnChunk* chunk =
        terrain->chunks.chunks[TrnChunkIndex(&terrain->chunks, x / TRN_CHUNK_SAMPLES, y / TRN_CHUNK_SAMPLES)];
    if (textureClass) *textureClass = chunk ? chunk->textureClass : 0;
    return chunk && chunk->texture ? HandleDuplicate(chunk->texture) : nullptr;
}
