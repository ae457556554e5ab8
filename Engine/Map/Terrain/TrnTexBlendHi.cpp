// The ground-texture atlas and the near blending: every cell draws a base layer and up to two
// overlays, each a texture-coordinate window into a quarter of one atlas slot.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

constexpr u32 SLOT = TRN_TEX_SIDE;
constexpr u32 R = TRN_TILE_ROTATED;
constexpr u32 NONE = TRN_TILE_NONE;
// A window stays 8.5 texels inside its quarter so that filtering never reaches the next one.
constexpr float WINDOW_INSET = 8.5f;
// Twice the inset, one share for each edge. With 256-texel slots a quarter is 128 texels wide and
// its window 128 - 17 = 111.
constexpr float WINDOW_SHRINK = 17.0f;
constexpr u32 BLANK_SLOT_FLAGS = GR_TEX_KEEP_COPY;
constexpr u32 SLOT_FLAGS = GR_TEX_HAND_OVER | GR_TEX_KEEP_COPY;
constexpr u32 OVERLAYS_MAX = 2;

// Slots fill along a row, then down. After the last slot row equals rows, so the assert stops a
// further call. u and v must stay in step with column and row.
void Advance(TrnAtlas* atlas) {
    ASSERT(atlas->column < atlas->columns && atlas->row < atlas->rows);
    ++atlas->column;
    atlas->u += atlas->slotWidth;
    if (atlas->column == atlas->columns) {
        atlas->column = 0;
        atlas->u = 0;
        ++atlas->row;
        atlas->v += atlas->slotHeight;
    }
}

u32 Log2(u32 v) {
    u32 n = 0;
    while (v >>= 1) ++n;
    return n;
}

u8 RankOf(const TrnTerrain* terrain, u32 index) {
    // Ground indices come from the archive: one past the list ranks lowest.
    const Array<u8>& ranks = terrain->map.groundBytes;
    return index < ranks.Count() ? ranks[index] : 0;
}

// Bits 0 to 15 hold the texture, bits 16 and 17 the quarter, and a separate flag the half turn;
// WriteLayer unpacks the same fields. Texture 7 with tile 2 | R becomes 7 | 2 << 16 |
// TRN_LAYER_ROTATED.
u32 LayerWord(u32 texture, u32 tile) {
    return texture | (tile & ~R) << 16 | ((tile & R) ? TRN_LAYER_ROTATED : 0);
}

void Put(u8* vertices, u32 corner, u32 layer, float u, float v) {
    const float uv[2] = {u, v};
    std::memcpy(vertices + corner * TRN_CELL_VERTEX_BYTES + TRN_CELL_UV_OFFSET + 8 * layer, uv, sizeof uv);
}

void WriteLayer(const TrnTexSet* set, u32 word, u32 layer, u8* vertices) {
    const TrnAtlas& a = set->atlas;
    // An unused layer still needs coordinates: it gets a one-texel window at the centre of the
    // transparent blank slot. The >= test requires every real layer word, flag included, to be
    // below TRN_LAYER_NONE.
    if (word >= TRN_LAYER_NONE) {
        Put(vertices, 0, layer, a.blankCentreU, a.blankCentreV);
        Put(vertices, 1, layer, a.blankCentreU + a.texelU, a.blankCentreV);
        Put(vertices, 2, layer, a.blankCentreU, a.blankCentreV + a.texelV);
        Put(vertices, 3, layer, a.blankCentreU + a.texelU, a.blankCentreV + a.texelV);
        return;
    }
    u32 t = word & 0xFFFF;
    // A list shorter than the ground indices draws entry 0, as the far textures do.
    if (t >= a.records.Count()) t = 0;
    const u32 q = (word >> 16) & 3;
    const TrnTexture* r = a.records.Count() ? a.records[t] : nullptr;
    const float u = (r ? r->u : 0) + a.quarters[q][0], v = (r ? r->v : 0) + a.quarters[q][1];
    const float W = a.windowW, H = a.windowH;
    // A half turn exchanges opposite corners: corner 0 takes the coordinates corner 3 has
    // unrotated, and corner 1 those of corner 2.
    if (word & TRN_LAYER_ROTATED) {
        Put(vertices, 0, layer, u + W, v + H);
        Put(vertices, 1, layer, u, v + H);
        Put(vertices, 2, layer, u + W, v);
        Put(vertices, 3, layer, u, v);
    } else {
        Put(vertices, 0, layer, u, v);
        Put(vertices, 1, layer, u + W, v);
        Put(vertices, 2, layer, u, v + H);
        Put(vertices, 3, layer, u + W, v + H);
    }
}

}  // namespace

// Indexed by the mask of cell corners that share a texture, bit i for corner i. An entry names up
// to two quarters whose shapes join: mask 7 is {2, 1}, the tile of mask 5 plus that of mask 2.
// MOSAIC in TrnTexFile.cpp lists the same quarters and turns by the same index, so the two tables
// must change together or near and far ground differ.
const u16 TRN_MASK_TILES[16][2] = {
    {0 | R, 0},    {3 | R, NONE}, {1, NONE}, {0 | R, NONE}, {1 | R, NONE}, {2, NONE},  {1 | R, 1}, {2, 1},
    {3, NONE},     {3 | R, 3},    {2 | R, NONE}, {0 | R, 3}, {0, NONE},   {0, 3 | R}, {0, 1},     {2 | R, 2},
};

// ---- Atlas -------------------------------------------------------------------------------------

void TrnAtlasInit(TrnAtlas* atlas) {
    atlas->texture = nullptr;
    atlas->column = atlas->row = atlas->columns = atlas->rows = 0;
    atlas->u = atlas->v = 0;
    new (&atlas->records) Array<TrnTexture*>();
    HashConstruct(&atlas->hash);
    HashInitialize(&atlas->hash, HASH_NODE_OFFSET(TrnTexture, node), TRN_ATLAS_HASH_BUCKETS);
}

void TrnAtlasFree(TrnAtlas* atlas) {
    // Records are gathered first because the walk runs through the node inside each one. The hash
    // decides what is destroyed; the records list only gives up its pointers.
    Array<TrnTexture*> all;
    for (void* e = HashFirst(&atlas->hash); e; e = HashNext(&atlas->hash, e)) all.Push(static_cast<TrnTexture*>(e));
    HashDestroy(&atlas->hash);
    for (TrnTexture* r : all) TrnTextureDestroy(r, 1);
    atlas->records.Free();
    if (atlas->texture) HandleClose(atlas->texture);
    atlas->texture = nullptr;
}

void* TrnAtlasBlankImage() {
    // In a DXT3 block the first eight bytes are explicit alpha, so the zeros make every texel
    // transparent. The caller frees the image.
    constexpr u8 block[TRN_DXT_BLOCK_BYTES] = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
    constexpr ImgSize size = {SLOT, SLOT};
    void* image = GrImageAlloc(IMG_FMT_DXT3, size, TRN_TEX_LEVELS);
    for (u32 k = 0; k < TRN_TEX_LEVELS; ++k) {
        const u64 bytes = ImgCalcLevelBytes(IMG_FMT_DXT3, size, k);
        u8* p = static_cast<u8*>(ImgLevels(image)[k]);
        for (u64 o = 0; o < bytes; o += sizeof block) std::memcpy(p + o, block, sizeof block);
    }
    return image;
}

// Starts a new layout: coordinates that records hold from an earlier one no longer apply, so each
// record has to go through TrnAtlasAdd again with an image. One slot beyond count is kept for the
// blank.
void TrnAtlasCreate(TrnAtlas* atlas, u32 count) {
    ASSERT(count <= TRN_ATLAS_MAX_TEXTURES);
    if (atlas->texture) HandleClose(atlas->texture);
    atlas->texture = nullptr;
    atlas->column = atlas->row = 0;
    atlas->u = atlas->v = 0;
    u32 slots = 1;
    while (slots < count + 1) slots <<= 1;
    // The slot count is a power of two, and columns get the spare factor when c is odd. For count
    // 20, 21 slots round up to 32, c is 5, and the atlas is 8 columns by 4 rows.
    const u32 c = Log2(slots);
    atlas->columns = 1u << (c - c / 2);
    atlas->rows = 1u << (c / 2);
    const float cols = float(atlas->columns), rows = float(atlas->rows);
    atlas->slotWidth = 1.0f / cols;
    atlas->slotHeight = 1.0f / rows;
    atlas->texelU = 1.0f / (SLOT * cols);
    atlas->texelV = 1.0f / (SLOT * rows);
    atlas->windowW = 0.5f / cols - WINDOW_SHRINK / (SLOT * cols);
    atlas->windowH = 0.5f / rows - WINDOW_SHRINK / (SLOT * rows);
    const float h = WINDOW_INSET / (SLOT * cols), k = WINDOW_INSET / (SLOT * rows);
    // Bit 0 of the quarter number picks the right half and bit 1 the lower half, the order the
    // tile numbers rely on.
    const float offsets[4][2] = {{h, k}, {0.5f / cols + h, k}, {h, 0.5f / rows + k}, {0.5f / cols + h, 0.5f / rows + k}};
    std::memcpy(atlas->quarters, offsets, sizeof offsets);
    // Off the interactive thread (map conversion) there is no device to make textures for.
    if (PropIsInteractive()) {
        const u32 size[2] = {SLOT * atlas->columns, SLOT * atlas->rows};
        atlas->texture = GrTextureCreateBlank(IMG_FMT_DXT3, size, TRN_ATLAS_LEVELS, TRN_ATLAS_TEXTURE_FLAGS);
        void* blank = TrnAtlasBlankImage();
        const u32 slot[2] = {SLOT, SLOT}, at[2] = {0, 0};
        HandleRecord* t = GrTextureCreate(blank, IMG_FMT_DXT3, slot, TRN_TEX_LEVELS, BLANK_SLOT_FLAGS);
        GrTextureBlt(atlas->texture, at, t, 0);
        HandleClose(t);
        GrImageFree(blank);
    }
    atlas->blankU = atlas->u;
    atlas->blankV = atlas->v;
    atlas->blankCentreU = atlas->u + 0.5f / cols;
    atlas->blankCentreV = atlas->v + 0.5f / rows;
    // Moves past the blank slot, so that the first TrnAtlasAdd cannot overwrite it.
    Advance(atlas);
}

// Takes over the record's image: it is handed to the slot texture, or freed when there is no atlas
// texture, and the pointer is cleared either way. Entering the record in the hash and the records
// list is left to the caller.
void TrnAtlasAdd(TrnAtlas* atlas, TrnTexture* record) {
    ASSERT(record->image);
    record->u = atlas->u;
    record->v = atlas->v;
    if (atlas->texture) {
        const u32 slot[2] = {SLOT, SLOT}, at[2] = {SLOT * atlas->column, SLOT * atlas->row};
        HandleRecord* t = GrTextureCreate(record->image, IMG_FMT_DXT3, slot, TRN_TEX_LEVELS, SLOT_FLAGS);
        GrTextureBlt(atlas->texture, at, t, 0);
        HandleClose(t);
    } else {
        GrImageFree(record->image);
    }
    record->image = nullptr;
    Advance(atlas);
}

TrnTexture* TrnAtlasFind(const TrnAtlas* atlas, const char16_t* name) {
    return HashFind<TrnTexture>(&atlas->hash, StrHashI(name),
                                [name](const TrnTexture* r) { return StrCmpI(r->name, name) == 0; });
}

// ---- Corners and layers ------------------------------------------------------------------------

u8 TrnTexSortRanks(const u8 ranks[4]) {
    static constexpr u8 PAIRS[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    u8 s[4] = {0, 1, 2, 3};
    for (const auto& p : PAIRS)
        if (ranks[s[p[0]]] > ranks[s[p[1]]]) std::swap(s[p[0]], s[p[1]]);
    // Two bits a place, lowest rank in the low bits. Ranks {5, 1, 5, 3} sort to corners 1, 3, 2,
    // 0, packed as 1 | 3 << 2 | 2 << 4 | 0 << 6 = 45; the equal corners 0 and 2 have changed
    // places.
    return u8(s[0] | s[1] << 2 | s[2] << 4 | s[3] << 6);
}

void TrnTexSortCorners(TrnTexSet* set, const TrnTerrain* terrain, u32 cx, u32 cy) {
    // The stored order is keyed by chunk position alone. After the ground or the ranks change,
    // cornerX or cornerY has to be reset before this call sorts again.
    if (set->cornerX == cx && set->cornerY == cy) return;
    const TiledGrid* ground = &terrain->map.ground;
    const u32 x0 = TRN_CHUNK_SAMPLES * cx, y0 = TRN_CHUNK_SAMPLES * cy;
    for (u32 j = 0; j < TRN_CHUNK_SAMPLES; ++j) {
        for (u32 i = 0; i < TRN_CHUNK_SAMPLES; ++i) {
            const u8 ranks[4] = {
                RankOf(terrain, *TrnGridSampleAt(ground, x0 + i, y0 + j)),
                RankOf(terrain, *TrnGridSampleAt(ground, x0 + i + 1, y0 + j)),
                RankOf(terrain, *TrnGridSampleAt(ground, x0 + i, y0 + j + 1)),
                RankOf(terrain, *TrnGridSampleAt(ground, x0 + i + 1, y0 + j + 1)),
            };
            set->cornerOrder[j * TRN_CHUNK_SAMPLES + i] = TrnTexSortRanks(ranks);
        }
    }
    set->cornerX = cx;
    set->cornerY = cy;
}

void TrnTexSeedVariants(TrnTexSet* set, u32 cx, u32 cy) {
    // Seeding from the chunk position gives a rebuilt chunk the same variants again, provided its
    // cells are visited in the same order.
    RandomPmSeed(&set->variants, cy ^ (cx << 16));
    set->overlaysDropped = 0;
}

void TrnTexCellGroups(TrnTexSet* set, const TrnTerrain* terrain, const u8 corners[4], u8 order, u32 twoBit,
                      TrnCellGroups* out) {
    u32 s[4], t[4], r[4];
    for (u32 i = 0; i < 4; ++i) {
        s[i] = (order >> (2 * i)) & 3;
        t[i] = corners[s[i]];
        r[i] = RankOf(terrain, t[i]);
    }
    // Drawn even when twoBit decides, so that each cell uses exactly one number. The far blending
    // skips ahead by row * CELLS draws and would land on the wrong variants if some cells drew
    // none.
    const u32 drawn = RandomPmNext(&set->variants) & 3;
    out->variant = twoBit ? twoBit & 3 : drawn;
    out->base = t[0];
    out->count = 0;
    u32 i = 1;
    while (i < 4 && r[i] == r[0]) ++i;
    while (i < 4) {
        const u32 texture = t[i], rank = r[i];
        u32 mask = 0;
        // Corners are grouped by rank, and the first corner's texture stands for the group.
        // Textures {4, 4, 9, 9} with 9 ranked above 4 give base 4 and one group, texture 9 with
        // mask 4 | 8 = 12.
        for (; i < 4 && r[i] == rank; ++i) mask |= 1u << s[i];
        out->texture[out->count] = texture;
        out->mask[out->count++] = mask;
    }
}

u32 TrnTexChooseLayers(TrnTexSet* set, const TrnTerrain* terrain, const u8 corners[4], u8 order, u32 twoBit,
                       u32 layers[3]) {
    TrnCellGroups cell;
    TrnTexCellGroups(set, terrain, corners, order, twoBit, &cell);
    layers[0] = cell.base | cell.variant << 16;
    layers[1] = layers[2] = TRN_LAYER_NONE;
    u32 count = 0, dropped = 0;
    // Groups arrive in rising rank, so the highest ones lose out. A group of mask 6 takes both
    // overlays, and a further group of mask 8 then finds no room.
    const auto add = [&](u32 texture, u32 tile) {
        if (tile == NONE) return;
        if (count < OVERLAYS_MAX)
            layers[1 + count++] = LayerWord(texture, tile);
        else
            dropped = 1;
    };
    for (u32 g = 0; g < cell.count; ++g) {
        add(cell.texture[g], TRN_MASK_TILES[cell.mask[g]][0]);
        add(cell.texture[g], TRN_MASK_TILES[cell.mask[g]][1]);
    }
    return dropped;
}

u32 TrnTexCellLayers(TrnTexSet* set, const TrnTerrain* terrain, const u8 corners[4], u8 order, u32 twoBit,
                     u8* vertices) {
    u32 layers[TRN_CELL_LAYERS];
    const u32 dropped = TrnTexChooseLayers(set, terrain, corners, order, twoBit, layers);
    for (u32 k = 0; k < TRN_CELL_LAYERS; ++k) WriteLayer(set, layers[k], k, vertices);
    if (dropped && !set->overlaysDropped) {
        set->overlaysDropped = 1;
        LogPrint(1, u"Terrain chunk (%u, %u): a cell needs more than two overlay layers; the first two are drawn.",
                 set->cornerX, set->cornerY);
    }
    return dropped;
}
