// The terrain's grids: heights, ground and intensity bytes, the ground lists, the shadow store and
// the two-bit grid, with the terrain header and its plain accessors.
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

// Owns the per-sample and per-chunk data of a terrain and moves it between file bytes and memory.
// Initialising a terrain builds its map, which in turn creates the height, ground and intensity
// grids, the shadow store and the two-bit grid from the same sample counts. The shadow store keeps
// coded images back to back in one array, with a record per chunk giving offset and size plus a
// pointer to a fixed block. Readers check the remaining length before they change anything and
// move the caller's cursor on success. The accessors at the end check their coordinates and go
// through the padded grids.
constexpr u32 BLOCK = TRN_CHUNK_SAMPLES;
// A two-bit block row: 32 samples in 8 bytes.
constexpr u32 TWO_BIT_BLOCK_ROW = BLOCK / 4;

void CheckSampleRect(const TrnTerrain* terrain, const TrnRect& rect) {
    ASSERT(terrain);
    ASSERT(rect.x0 <= rect.x1 && rect.y0 <= rect.y1);
    // Rect ends are exclusive, so count + 1 lets a walk include the closing sample at index count.
    ASSERT(rect.x1 <= terrain->countX + 1 && rect.y1 <= terrain->countY + 1);
}

}  // namespace

// ---- Shadow store

void TrnShadowStoreCreate(TrnShadowStore* store, u32 chunksX, u32 chunksY) {
    // The product is taken in 64 bits so that the size check sees the true value before it is
    // narrowed.
    const u64 n = u64(chunksX) * chunksY;
    ASSERT(n * TRN_SHADOW_BLOCK_BYTES <= MEM_MAX_SIZE);
    store->chunksX = chunksX;
    store->chunksY = chunksY;
    store->blocks = static_cast<u8*>(MEM_ALLOC(u32(n * TRN_SHADOW_BLOCK_BYTES), MEM_FLAG_ZERO));
    store->records = static_cast<TrnShadowRecord*>(MEM_ALLOC(u32(n * sizeof(TrnShadowRecord)), 0));
    // Each record points at its own slice of the one zeroed allocation; the pointers stay fixed
    // until the store is freed. A size of 0 means no coded image yet.
    for (u64 i = 0; i < n; ++i) store->records[i] = {0, 0, store->blocks + i * TRN_SHADOW_BLOCK_BYTES};
    ::new (static_cast<void*>(&store->coded)) Array<u8>(TRN_SHADOW_CODED_STEP);
}

void TrnShadowStoreFree(TrnShadowStore* store) {
    store->coded.Destroy();
    MemFree(store->records);
    MemFree(store->blocks);
    store->records = nullptr;
    store->blocks = nullptr;
}

// Encodes one all-zero image and lets every record share it at offset 0. The blocks keep their
// content.
void TrnShadowStoreReset(TrnShadowStore* store) {
    // Static storage is zeroed by the language and keeps the image off the stack.
    static u8 s_zero[TRN_SHADOW_IMAGE_BYTES];
    // 2 bytes a row: 255 then 17.
    u8 coded[TRN_SHADOW_ROWS * 4];
    u32 size = 0;
    TrnShadowEncodeImage(s_zero, TRN_SHADOW_WIDTH, TRN_SHADOW_STRIDE, TRN_SHADOW_ROWS, sizeof(coded), coded,
                         &size);
    store->coded.Clear();
    store->coded.Append(coded, size);
    const u32 n = store->chunksX * store->chunksY;
    for (u32 i = 0; i < n; ++i) {
        store->records[i].size = size;
        store->records[i].offset = 0;
    }
}

// Expands one chunk's coded image into out, which must hold TRN_SHADOW_ROWS rows of
// TRN_SHADOW_STRIDE bytes.
u32 TrnShadowDecode(const TrnShadowStore* store, u32 cx, u32 cy, u8* out) {
    ASSERT(cx < store->chunksX && cy < store->chunksY);
    const TrnShadowRecord& rec = store->records[cy * store->chunksX + cx];
    ASSERT(u64(rec.offset) + rec.size <= store->coded.Count());
    return TrnShadowDecodeImage(store->coded.Data() + rec.offset, rec.size,
                                {out, TRN_SHADOW_WIDTH, TRN_SHADOW_STRIDE, TRN_SHADOW_ROWS});
}

// Returns 0 with the store and the cursor untouched when the data is too short. The first pass
// only measures; the second copies without further checks.
u32 TrnShadowStoreRead(TrnShadowStore* store, const u8** cursor, const u8* end) {
    const u32 n = store->chunksX * store->chunksY;
    // Every record, its block included, must fit the declared body before any is taken.
    const u8* p = *cursor;
    for (u32 i = 0; i < n; ++i) {
        if (end - p < 4) return 0;
        // Widened to 64 bits so that adding the block size to a huge stored size cannot wrap past
        // the check.
        const u64 size = LeRead32(p);
        p += 4;
        if (u64(end - p) < size + TRN_SHADOW_BLOCK_BYTES) return 0;
        p += size + TRN_SHADOW_BLOCK_BYTES;
    }
    p = *cursor;
    for (u32 i = 0; i < n; ++i) {
        TrnShadowRecord& rec = store->records[i];
        rec.size = LeRead32(p);
        p += 4;
        // The offset is taken before the append and counts from whatever the array already holds,
        // since nothing is cleared here.
        rec.offset = store->coded.Count();
        store->coded.Append(p, rec.size);
        p += rec.size;
        std::memcpy(rec.block, p, TRN_SHADOW_BLOCK_BYTES);
        p += TRN_SHADOW_BLOCK_BYTES;
    }
    *cursor = p;
    return 1;
}

// Writes the layout TrnShadowStoreRead expects: a little-endian size, the coded bytes, then the
// block. Records sharing one image each write their own copy of it.
void TrnShadowStoreWrite(const TrnShadowStore* store, Array<u8>* out) {
    const u32 n = store->chunksX * store->chunksY;
    for (u32 i = 0; i < n; ++i) {
        const TrnShadowRecord& rec = store->records[i];
        u8 size[4];
        LeWrite32(size, rec.size);
        out->Append(size, 4);
        if (rec.size) out->Append(store->coded.Data() + rec.offset, rec.size);
        out->Append(rec.block, TRN_SHADOW_BLOCK_BYTES);
    }
}

// ---- Two-bit grid

void TrnTwoBitGridInit(TrnTwoBitGrid* grid, u32 countX, u32 countY) {
    ASSERT(countX % BLOCK == 0 && countY % BLOCK == 0);
    // Four samples share a byte; whole blocks on both axes keep the division exact.
    const u64 bytes = u64(countX) * countY / 4;
    ASSERT(bytes <= MEM_MAX_SIZE);
    grid->countX = countX;
    grid->countY = countY;
    grid->bytes = static_cast<u8*>(MEM_ALLOC(u32(bytes), MEM_FLAG_ZERO));
}

void TrnTwoBitGridFree(TrnTwoBitGrid* grid) {
    MemFree(grid->bytes);
    grid->bytes = nullptr;
}

u32 TrnTwoBitGridRead(TrnTwoBitGrid* grid, const u8** cursor, const u8* end) {
    // The whole grid must be present before the first byte is copied, so a short input leaves the
    // grid as it was.
    const u64 bytes = u64(grid->countX) * grid->countY / 4;
    if (u64(end - *cursor) < bytes) return 0;
    const u8* p = *cursor;
    const u32 rowBytes = grid->countX / 4;
    // The input stores block after block, while memory holds full sample rows. With countX = 64 a
    // row takes 16 bytes, so row 1 of block (1, 0) is read from byte 256 + 8 = 264 and lands at 16
    // + 8 = 24.
    for (u32 by = 0; by < grid->countY / BLOCK; ++by)
        for (u32 bx = 0; bx < grid->countX / BLOCK; ++bx)
            for (u32 r = 0; r < BLOCK; ++r, p += TWO_BIT_BLOCK_ROW)
                std::memcpy(grid->bytes + u64(by * BLOCK + r) * rowBytes + bx * TWO_BIT_BLOCK_ROW, p,
                            TWO_BIT_BLOCK_ROW);
    *cursor = p;
    return 1;
}

// ---- Map

void TrnMapInit(TrnMap* map, u32 countX, u32 countY) {
    map->countX = countX;
    map->countY = countY;
    TrnHeightGridCreate(&map->heights, countX, countY);
    TrnPaddedGridCreate(&map->ground, countX, countY);
    ::new (static_cast<void*>(&map->groundTypes)) Array<u32>();
    ::new (static_cast<void*>(&map->groundBytes)) Array<u8>();
    TrnPaddedGridCreate(&map->intensity, countX, countY);
    TrnShadowStoreCreate(&map->shadows, countX / BLOCK, countY / BLOCK);
    TrnTwoBitGridInit(&map->twoBit, countX, countY);
}

void TrnMapFree(TrnMap* map) {
    TrnHeightGridFree(&map->heights);
    TrnPaddedGridFree(&map->ground);
    map->groundTypes.Destroy();
    map->groundBytes.Destroy();
    TrnPaddedGridFree(&map->intensity);
    TrnShadowStoreFree(&map->shadows);
    TrnTwoBitGridFree(&map->twoBit);
}

void TrnMapSetGroundTypes(TrnMap* map, u32 count, const u32* values) {
    map->groundTypes.Clear();
    map->groundTypes.Append(values, count);
}

void TrnMapSetGroundBytes(TrnMap* map, u32 count, const u8* values) {
    map->groundBytes.Clear();
    map->groundBytes.Append(values, count);
}

// ---- Terrain

void TrnTerrainInit(TrnTerrain* terrain, u32 mode, u32 countX, u32 countY, const TrnWorldRect& rect,
                    u32 flags) {
    // Mode 0 is the one mode accepted, and many of the queries assert it again.
    ASSERT(mode == 0);
    terrain->mode = mode;
    terrain->countX = countX;
    terrain->countY = countY;
    terrain->chunksX = countX / BLOCK;
    terrain->chunksY = countY / BLOCK;
    terrain->flags = flags;
    terrain->rect = rect;
    TrnMapInit(&terrain->map, countX, countY);
    terrain->borderDebug = 0;
}

void TrnHeightIterBegin(TileGridIter* iter, const TrnTerrain* terrain, const TrnRect& rect) {
    // Checked here because the iterator itself tests just the order of the rect's ends.
    CheckSampleRect(terrain, rect);
    ASSERT(terrain->mode == 0);
    TileGridIterBegin(iter, &terrain->map.heights.tiles, rect);
}

void TrnGroundIterBegin(TiledGridIter* iter, const TrnTerrain* terrain, const TrnRect& rect) {
    CheckSampleRect(terrain, rect);
    ByteTileGridIterBegin(iter, &terrain->map.ground, rect);
}

void TrnByteIterBegin(TiledGridIter* iter, const TiledGrid* grid, const TrnRect& rect) {
    ASSERT(rect.x0 <= rect.x1 && rect.y0 <= rect.y1);
    // For a bare grid, width and height already include the closing column and row.
    ASSERT(rect.x1 <= grid->width && rect.y1 <= grid->height);
    ByteTileGridIterBegin(iter, grid, rect);
}

void TrnCopyHeights(const TrnTerrain* terrain, u32 outSize[2], Array<float>* out) {
    ASSERT(terrain->mode == 0);
    outSize[0] = terrain->countX;
    outSize[1] = terrain->countY;
    // The copy leaves out the closing column and row, so the output is exactly countX by countY,
    // row after row.
    out->SetCount(terrain->countX * terrain->countY);
    float* dst = out->Data();
    // Samples are contiguous only within a tile row, so each copy takes one such piece. The counts
    // are whole tiles, so the last piece ends exactly at countX.
    for (u32 y = 0; y < terrain->countY; ++y)
        for (u32 x = 0; x < terrain->countX; x += TILE_GRID_TILE, dst += TILE_GRID_TILE)
            std::memcpy(dst, TrnGridSampleAt(&terrain->map.heights.tiles, x, y),
                        TILE_GRID_TILE * sizeof(float));
}

const u32* TrnGetGroundTypes(const TrnTerrain* terrain, u32* count) {
    const u32 bytes = terrain->map.groundBytes.Count();
    const u32 types = terrain->map.groundTypes.Count();
    // The byte list bounds the lookups; a shorter type list must not be read past its end.
    *count = bytes < types ? bytes : types;
    return terrain->map.groundTypes.Data();
}

// The grid stores a small index per sample; the type itself comes from the list set by
// TrnMapSetGroundTypes.
u32 TrnGetGroundType(const TrnTerrain* terrain, u32 x, u32 y) {
    ASSERT(terrain->mode == 0);
    ASSERT(x <= terrain->countX && y <= terrain->countY);
    const u8 index = *TrnGridSampleAt(&terrain->map.ground, x, y);
    ASSERT(index < terrain->map.groundBytes.Count());
    return terrain->map.groundTypes[index];
}
