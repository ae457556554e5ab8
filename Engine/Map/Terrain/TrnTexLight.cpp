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
// The scratch keeps one cell of margin on each side.
constexpr u32 MARGIN_BITS = 8;

// `width` bits (1, 2, 4 or 8, within one byte) of scratch row y from bit column x.
u32 Bits(const u8* shadow, u32 x, u32 y, u32 width) {
    const u32 byte = shadow[y * SCRATCH_STRIDE + x / 8];
    return std::popcount((byte >> (8 - x % 8 - width)) & ((1u << width) - 1));
}

// Shadow weight of texel (c, r) of the chunk at class L, texels counted from the north-west corner.
i32 ShadowWeight(const u8* shadow, u32 L, u32 c, u32 r) {
    // A texel owns side x side bits.
    const u32 side = 1u << L;
    if (L >= 2) {
        u32 s = 0;
        for (u32 y = 0; y < side; ++y)
            s += Bits(shadow, MARGIN_BITS + side * c, MARGIN_BITS + side * r + y, side);
        return i32(s);
    }
    // Classes 1 and 0 weigh the 3 x 3 texels around: 1 at the corners, 2 on the edges, 4 at the
    // centre; texels beyond the chunk read the margin.
    i32 s = 0;
    for (i32 b = -1; b <= 1; ++b)
        for (i32 a = -1; a <= 1; ++a) {
            const u32 x = MARGIN_BITS + side * u32(i32(c) + a), y = MARGIN_BITS + side * u32(i32(r) + b);
            u32 m = 0;
            for (u32 row = 0; row < side; ++row) m += Bits(shadow, x, y + row, side);
            s += (a ? 1 : 2) * (b ? 1 : 2) * i32(m);
        }
    return s;
}

// The cell's texels from its corner intensities: the plane of the triangle on either side of the
// north-east to south-west diagonal at each texel's north-west corner, then darkened.
void CellTexels(const u8* shadow, u32 L, u32 i, u32 j, i32 A, i32 B, i32 C, i32 D, u8* out, u32 pitch) {
    const i32 n = 8 >> L, W = FULL_WEIGHT[L];
    for (i32 r = 0; r < n; ++r) {
        for (i32 k = 0; k < n; ++k) {
            const i32 N = k + r <= n ? n * A + k * (B - A) + r * (C - A)
                                     : n * D + (n - k) * (C - D) + (n - r) * (B - D);
            const i32 value = (N + n / 2) / n;
            const i32 s = ShadowWeight(shadow, L, i * n + k, j * n + r);
            out[u64(r) * pitch + k] = u8(value * (W - s) / W);
        }
    }
}

TrnChunk* TaskChunk(TrnTerrain* terrain, const ITerrain::TextureTask* task) {
    TrnChunk* chunk = terrain->chunks.chunks[TrnChunkIndex(&terrain->chunks, task->chunkX, task->chunkY)];
    ASSERT(chunk);
    ASSERT(chunk->textureClass < TRN_TEX_CLASSES);
    return chunk;
}

// Samples x0 .. x0 + 32 of row y of a byte grid (x0 on a tile's edge).
void SampleRow(const TiledGrid* grid, u32 x0, u32 y, u8 out[CELLS + 1]) {
    std::memcpy(out, TrnGridSampleAt(grid, x0, y), CELLS);
    out[CELLS] = *TrnGridSampleAt(grid, x0 + CELLS, y);
}

}  // namespace

u32 TrnTexLightStep(TrnTexSet* set, TrnTerrain* terrain, i32* budget) {
    auto* task = static_cast<ITerrain::TextureTask*>(TrnTaskHead(&terrain->tasks, TRN_TASK_TEXTURE));
    ASSERT(task);
    TrnChunk* chunk = TaskChunk(terrain, task);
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
