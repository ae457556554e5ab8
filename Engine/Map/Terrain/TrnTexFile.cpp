// Ground texture files: the expanded form (texture, blend tiles, average colour), its expansion and
// write-back, and the white images that stand in for a file that cannot be used.
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Str.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

constexpr GrPixelFormat DXT3 = IMG_FMT_DXT3;
constexpr u32 B = TRN_DXT_BLOCK_BYTES;
constexpr ImgSize TEX_SIZE = {TRN_TEX_SIDE, TRN_TEX_SIDE};
constexpr ImgSize TILES_SIZE = {TRN_TILES_SIDE, TRN_TILES_SIDE};
// The blend tiles are cut from the 64 x 64 level: 16 x 16 blocks, quadrants of 8 x 8.
constexpr u32 SOURCE_LEVEL = 2;
constexpr ImgSize SOURCE_SIZE = {TRN_TEX_SIDE >> SOURCE_LEVEL, TRN_TEX_SIDE >> SOURCE_LEVEL};
constexpr u32 SOURCE_BLOCKS = SOURCE_SIZE.width / 4;
constexpr u32 QUADRANT_BLOCKS = SOURCE_BLOCKS / 2;
constexpr u32 TILE_TEXELS = 32;
constexpr u32 TILE_BLOCKS = TILE_TEXELS / 4;
constexpr u32 TILES_PER_ROW = 4;
constexpr u32 MAIN_LEVELS = TRN_TEX_LEVELS;
constexpr u32 CHAIN_FROM_SOURCE = MAIN_LEVELS - SOURCE_LEVEL;

// 8 alphas of 0xF, colours 0xFFFF and 0, every index 0.
constexpr u8 WHITE_BLOCK[B] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};

// Tile m's first and second source: 'A' the texture, 'B' the rotated copy, 0 none; quadrant (x, y).
struct TileSource {
    char image;
    u8 x, y;
};
// The index is the corner mask from TrnTexCellGroups. Tiles 12, 2, 5 and 8 are the four plain
// quadrants, which BASE_TILE picks for the base layer, so they must stay single and unturned. Mask
// 6, two opposite corners, joins the quadrant at (32, 0) turned and unturned.
constexpr TileSource MOSAIC[TRN_TILE_COUNT][2] = {
    {{'B', 0, 0}, {'A', 0, 0}},     {{'B', 32, 32}, {0, 0, 0}},   {{'A', 32, 0}, {0, 0, 0}},
    {{'B', 0, 0}, {0, 0, 0}},       {{'B', 32, 0}, {0, 0, 0}},    {{'A', 0, 32}, {0, 0, 0}},
    {{'B', 32, 0}, {'A', 32, 0}},   {{'A', 0, 32}, {'A', 32, 0}}, {{'A', 32, 32}, {0, 0, 0}},
    {{'B', 32, 32}, {'A', 32, 32}}, {{'B', 0, 32}, {0, 0, 0}},    {{'B', 0, 0}, {'A', 32, 32}},
    {{'A', 0, 0}, {0, 0, 0}},       {{'A', 0, 0}, {'B', 32, 32}}, {{'A', 0, 0}, {'A', 32, 0}},
    {{'B', 0, 32}, {'A', 0, 32}},
};

u8* Level(const void* image, u32 level) {
    return static_cast<u8*>(ImgLevels(image)[level]);
}

void* FilledImage(ImgSize size, u32 levels) {
    void* image = GrImageAlloc(DXT3, size, levels);
    for (u32 k = 0; k < levels; ++k) {
        const u64 bytes = ImgCalcLevelBytes(DXT3, size, k);
        u8* p = Level(image, k);
        for (u64 o = 0; o < bytes; o += B) std::memcpy(p + o, WHITE_BLOCK, B);
    }
    return image;
}

void FreeImages(TrnTexture* record) {
    GrImageFree(record->tiles);
    GrImageFree(record->image);
    record->tiles = nullptr;
    record->image = nullptr;
}

// A decoded image of that size and format with at least `levels` levels, or null.
void* Decode(u32 size, const void* bytes, ImgSize want, u32 levels) {
    // Format and dimensions must match exactly, as later code finds blocks by these constants;
    // extra levels are accepted. A mismatched image is freed here, otherwise the caller owns it.
    void* image = nullptr;
    u32 format = 0, count = 0;
    ImgSize got{};
    if (!GrImageLoadFromMemory(size, bytes, &image, nullptr, &format, &got, &count)) return nullptr;
    if (format != DXT3 || got.width != want.width || got.height != want.height || count < levels) {
        GrImageFree(image);
        return nullptr;
    }
    return image;
}

void BlitTile(void* dest, u32 m, const void* const* a, const void* const* b) {
    // Both sources of a tile go to the same place: tile 6 lands in column 2, row 1, at texel (64,
    // 32).
    const ImgPoint at = {TILE_TEXELS * (m % TILES_PER_ROW), TILE_TEXELS * (m / TILES_PER_ROW)};
    for (u32 k = 0; k < 2; ++k) {
        const TileSource& s = MOSAIC[m][k];
        if (!s.image) continue;
        const ImgRect rect = {s.x, s.y, s.x + TILE_TEXELS, s.y + TILE_TEXELS};
        GrImageBltRect(ImgLevels(dest), nullptr, DXT3, at, TILES_SIZE, s.image == 'A' ? a : b, nullptr, DXT3, rect,
                       SOURCE_SIZE, 0, k);
    }
}

}  // namespace

// ---- Block kernels -----------------------------------------------------------------------------

void TrnBlockRotateAlpha(u8* alpha) {
    // Texel n moves to 15 - n. Alpha is four bits a texel, two texels a byte, so bytes i and 7 - i
    // trade places and each swaps its nibbles: 0x12 in byte 0 becomes 0x21 in byte 7.
    for (u32 i = 0; i < 4; ++i) {
        const u8 a = alpha[i], b = alpha[7 - i];
        alpha[i] = u8(b << 4 | b >> 4);
        alpha[7 - i] = u8(a << 4 | a >> 4);
    }
}

void TrnBlockRotateIndices(u8* indices) {
    // Reverses the four 2-bit indices of a row: 0xE4, holding 0, 1, 2, 3, becomes 0x1B. Swapping
    // rows i and 3 - i completes the half turn.
    const auto flip = [](u8 v) { return u8((v & 3) << 6 | (v & 0xC) << 2 | (v & 0x30) >> 2 | v >> 6); };
    for (u32 i = 0; i < 2; ++i) {
        const u8 a = indices[i], b = indices[3 - i];
        indices[i] = flip(b);
        indices[3 - i] = flip(a);
    }
}

// Bytes 8 to 11 hold the two end colours and stay as they are: a turn moves texels without
// changing the palette, so nothing has to be compressed again.
void TrnBlockRotate(u8* block) {
    TrnBlockRotateAlpha(block);
    TrnBlockRotateIndices(block + 12);
}

// The high bits are repeated into the low ones, so 31 gives 31 * 8 + 7 = 255. The two mixed
// colours are rounded thirds: from 255 and 0 come 170 and 85. DXT3 uses this four-colour form
// whatever the order of c0 and c1.
void TrnBlockExpandColours(u16 c0, u16 c1, u8 out[4][3]) {
    const u16 c[2] = {c0, c1};
    for (u32 k = 0; k < 2; ++k) {
        const u32 r = c[k] >> 11, g = (c[k] >> 5) & 63, b = c[k] & 31;
        out[k][0] = u8(r * 8 + r / 4);
        out[k][1] = u8(g * 4 + g / 16);
        out[k][2] = u8(b * 8 + b / 4);
    }
    for (u32 ch = 0; ch < 3; ++ch) {
        out[2][ch] = u8((2 * out[0][ch] + out[1][ch] + 1) / 3);
        out[3][ch] = u8((out[0][ch] + 2 * out[1][ch] + 1) / 3);
    }
}

// Each quadrant turns in its own place, block positions and block contents both: block (1, 0) goes
// to (6, 7), and (9, 0) to (14, 7). src and dest must not overlap, since blocks are written before
// others are read.
void TrnTextureRotateQuadrants(const u8* src, u8* dest) {
    for (u32 by = 0; by < SOURCE_BLOCKS; ++by) {
        for (u32 bx = 0; bx < SOURCE_BLOCKS; ++bx) {
            const u32 tx = QUADRANT_BLOCKS * (bx / QUADRANT_BLOCKS) + QUADRANT_BLOCKS - 1 - bx % QUADRANT_BLOCKS;
            const u32 ty = QUADRANT_BLOCKS * (by / QUADRANT_BLOCKS) + QUADRANT_BLOCKS - 1 - by % QUADRANT_BLOCKS;
            u8* d = dest + (ty * SOURCE_BLOCKS + tx) * B;
            std::memcpy(d, src + (by * SOURCE_BLOCKS + bx) * B, B);
            TrnBlockRotate(d);
        }
    }
}

// ---- Tiles and colour --------------------------------------------------------------------------

void* TrnTextureRepackTiles(const void* source) {
    // Lays each tile's blocks end to end, so that tile t starts at block t * w * w, where the far
    // blending looks for it. At level 0 the start of tile 5 moves from block 264 to block 320. The
    // result is no longer a viewable picture; the caller frees it.
    void* out = GrImageAlloc(DXT3, TILES_SIZE, TRN_TILES_LEVELS);
    for (u32 k = 0; k < TRN_TILES_LEVELS; ++k) {
        const u32 w = TILE_BLOCKS >> k;  // blocks a tile side; 1 at the last level
        const u32 pitch = w * TILES_PER_ROW;
        const u8* src = Level(source, k);
        u8* dest = Level(out, k);
        for (u32 tr = 0; tr < TILES_PER_ROW; ++tr)
            for (u32 tc = 0; tc < TILES_PER_ROW; ++tc)
                for (u32 r = 0; r < w; ++r) {
                    std::memcpy(dest, src + ((tr * w + r) * pitch + tc * w) * B, w * B);
                    dest += w * B;
                }
    }
    return out;
}

// Takes the first texel of the last main level as the average of the whole, so all MAIN_LEVELS
// must have been made first.
u16 TrnTextureAverageColour(const void* image) {
    const u8* block = Level(image, MAIN_LEVELS - 1);
    u8 colours[4][3];
    TrnBlockExpandColours(LeRead16(block + 8), LeRead16(block + 10), colours);
    const u8* c = colours[block[12] & 3];
    // Undoes the widening to eight bits with rounding, so a 5-bit value survives the trip: 31
    // became 255, and (255 - 7 + 4) / 8 = 31.
    const u32 r = (c[0] - c[0] / 32u + 4) / 8, g = (c[1] - c[1] / 64u + 2) / 4, b = (c[2] - c[2] / 32u + 4) / 8;
    return u16(r << 11 | g << 5 | b);
}

void* TrnTextureFillMosaic(const void* image) {
    // Source B: level 2 with each quadrant turned, its lower levels made again from it.
    void* rotated = GrImageAlloc(DXT3, SOURCE_SIZE, 0);
    TrnTextureRotateQuadrants(Level(image, SOURCE_LEVEL), Level(rotated, 0));
    ImgGenerateMips(ImgLevels(rotated), DXT3, SOURCE_SIZE, nullptr, 1, CHAIN_FROM_SOURCE);
    void* mosaic = GrImageAlloc(DXT3, TILES_SIZE, 0);
    // Skipping SOURCE_LEVEL entries of the level list makes A's 64 x 64 level act as level 0, in
    // step with B. The image must already have its smaller levels.
    for (u32 m = 0; m < TRN_TILE_COUNT; ++m) BlitTile(mosaic, m, ImgLevels(image) + SOURCE_LEVEL, ImgLevels(rotated));
    GrImageFree(rotated);
    return mosaic;
}

// ---- Expansion ---------------------------------------------------------------------------------

u32 TrnTextureEncodeMain(void* image, Array<u8>* out) {
    // Overwrites the levels below the first in the caller's image. TrnTextureBuildFarTiles and
    // TrnTextureWriteColour read those levels, so this has to run before them.
    ImgGenerateMips(ImgLevels(image), DXT3, TEX_SIZE, nullptr, 1, MAIN_LEVELS);
    Array<u8> encoded;
    if (!GrImageEncodeToMemory(&encoded, u"attx", ImgLevels(image), nullptr, DXT3, TEX_SIZE, 0)) return 0;
    out->Append(encoded.Data(), encoded.Count());
    return 1;
}

u32 TrnTextureBuildFarTiles(const void* image, HRiff riff) {
    void* mosaic = TrnTextureFillMosaic(image);
    void* tiles = TrnTextureRepackTiles(mosaic);
    Array<u8> encoded;
    const u32 ok =
        GrImageEncodeToMemory(&encoded, u"dds", ImgLevels(tiles), nullptr, DXT3, TILES_SIZE, TRN_TILES_LEVELS);
    GrImageFree(tiles);
    GrImageFree(mosaic);
    if (!ok) return 0;
    RiffBeginChunk(riff, TRN_TEX_CHUNK_TILES)->Append(encoded.Data(), encoded.Count());
    RiffEndChunk(riff, TRN_TEX_CHUNK_TILES);
    return 1;
}

void TrnTextureWriteColour(const void* image, HRiff riff) {
    Array<u8>* colour = RiffBeginChunk(riff, TRN_TEX_CHUNK_COLOUR);
    colour->SetCount(2);
    LeWrite16(colour->Data(), TrnTextureAverageColour(image));
    RiffEndChunk(riff, TRN_TEX_CHUNK_COLOUR);
}

// Writes the main texture, then a RIFF with tiles and colour, then a trailer whose first word is
// the main texture's length. If the texture takes 40000 bytes and the RIFF 20000, the trailer
// starts at 60000 and stores 40000. out is cleared before decoding, so bytes must not point into
// it; on failure it ends empty.
u32 TrnTextureBloat(u32 size, const void* bytes, Array<u8>* out) {
    ASSERT(out);
    out->Clear();
    void* image = Decode(size, bytes, TEX_SIZE, 1);
    if (!image) return 0;
    out->SetStep(TRN_TEX_BLOAT_STEP);
    u32 ok = TrnTextureEncodeMain(image, out);
    if (ok) {
        const u32 n = out->Count();
        HRiff riff = RiffCreate(TRN_TEX_RIFF_TYPE);
        ok = TrnTextureBuildFarTiles(image, riff);
        if (ok) {
            TrnTextureWriteColour(image, riff);
            RiffWrite(riff, out);
            const u32 at = out->Count();
            out->SetCount(at + TRN_TEX_TRAILER_BYTES);
            LeWrite32(out->Data() + at, n);
            LeWrite32(out->Data() + at + 4, 0);
            LeWrite32(out->Data() + at + 8, TRN_TEX_MAGIC);
        }
        HandleClose(riff);
    }
    GrImageFree(image);
    if (!ok) out->Clear();
    return ok;
}

bool TrnTextureHasTrailer(u32 size, const void* bytes) {
    if (size < TRN_TEX_TRAILER_BYTES) return false;
    const u8* trailer = static_cast<const u8*>(bytes) + size - TRN_TEX_TRAILER_BYTES;
    return LeRead32(trailer + 8) == TRN_TEX_MAGIC && LeRead32(trailer + 4) == 0;
}

// All or nothing: tiles, colour and image are read into locals, and the record's old images are
// freed only when all three are good. After false the record is as it was.
bool TrnTextureReadExpanded(TrnTexture* record, u32 size, const void* bytes) {
    const u8* p = static_cast<const u8*>(bytes);
    if (!TrnTextureHasTrailer(size, bytes)) return false;
    const u32 n = LeRead32(p + size - TRN_TEX_TRAILER_BYTES);
    // Without this check the unsigned subtraction for the RIFF size below could wrap.
    if (n > size - TRN_TEX_TRAILER_BYTES) return false;
    HRiff riff = RiffOpen(RIFF_FLAG_USER_DATA, size - TRN_TEX_TRAILER_BYTES - n, p + n);
    if (!riff) return false;
    void* tiles = nullptr;
    void* image = nullptr;
    u16 colour = 0;
    u32 got = 0;
    if (const void* chunk = RiffReadChunk(riff, TRN_TEX_CHUNK_TILES, &got)) {
        tiles = Decode(got, chunk, TILES_SIZE, TRN_TILES_LEVELS);
        RiffReleaseChunk(riff, TRN_TEX_CHUNK_TILES);
    }
    bool ok = tiles != nullptr;
    if (ok) {
        const void* chunk = RiffReadChunk(riff, TRN_TEX_CHUNK_COLOUR, &got);
        ok = chunk && got == 2;
        if (chunk) {
            if (ok) colour = LeRead16(chunk);
            RiffReleaseChunk(riff, TRN_TEX_CHUNK_COLOUR);
        }
    }
    HandleClose(riff);
    if (ok) {
        // The main texture lies at offset 0, so the whole buffer is passed, tail included.
        // TrnTextureBloat asks its input for one level only; here the full chain must be present,
        // since this path makes no levels.
        image = Decode(size, bytes, TEX_SIZE, MAIN_LEVELS);
        ok = image != nullptr;
    }
    if (!ok) {
        GrImageFree(tiles);
        return false;
    }
    FreeImages(record);
    record->tiles = tiles;
    record->image = image;
    record->colour = colour;
    return true;
}

void TrnTextureShownName(const char16_t* name, char16_t* out, u32 size) {
    if (const u32 id = FileNameToId(name))
        StrPrintf(out, size, u"%#08x", id);
    else
        StrCopy(out, name, size);
}

// After a write-back the second pass reads the file again and looks for the trailer. Each pass
// frees its file data exactly once. Whatever the result, the record ends with both images set;
// false means they are the white ones.
bool TrnTextureLoad(TrnTexture* record, HFile file) {
    char16_t shown[PATH_MAX_CHARS];
    TrnTextureShownName(record->name ? record->name : u"", shown, PATH_MAX_CHARS);
    Array<u8> expanded;
    bool ok = false;
    // One write-back at most: a file that still lacks the expanded form after it, or one that
    // cannot be written, is read from the expanded bytes in memory.
    for (u32 attempt = 0; attempt < 2; ++attempt) {
        u32 size = 0;
        const void* data = FileReadData(file, &size);
        // An expanded file is read as it is: a bad one is not expanded again.
        if (TrnTextureHasTrailer(size, data)) {
            ok = TrnTextureReadExpanded(record, size, data);
            FileFreeData(file, data);
            break;
        }
        // The second pass need not expand again: expanded still holds the first pass's bytes, as a
        // failed expansion has already left the loop.
        if (attempt == 0) {
            LogPrint(1, u"Bloating terrain texture: '%s'", shown);
            const u32 bloated = TrnTextureBloat(size, data, &expanded);
            FileFreeData(file, data);
            if (!bloated) break;
            if (FileIsWritable(file)) {
                FileWrite(file, expanded.Data(), expanded.Count());
                continue;
            }
        } else {
            FileFreeData(file, data);
        }
        LogPrint(2, u"Terrain texture '%s' was not written back; using it expanded in memory.", shown);
        ok = TrnTextureReadExpanded(record, expanded.Count(), expanded.Data());
        break;
    }
    if (!ok) TrnTextureMakeWhite(record);
    return ok;
}

void TrnTextureMakeWhite(TrnTexture* record) {
    FreeImages(record);
    void* filled = FilledImage(TILES_SIZE, TRN_TILES_LEVELS);
    record->tiles = TrnTextureRepackTiles(filled);
    GrImageFree(filled);
    record->image = FilledImage(TEX_SIZE, MAIN_LEVELS);
    record->colour = TRN_TEX_WHITE_COLOUR;
}

// ---- Records -----------------------------------------------------------------------------------

TrnTexture* TrnTextureNew() {
    // Zeroed memory makes the name and both image pointers null, so the first FreeImages call
    // meets no stray pointers. The node is constructed by hand because the allocation runs no
    // constructor.
    auto* record = static_cast<TrnTexture*>(MEM_ALLOC(sizeof(TrnTexture), MEM_FLAG_ZERO));
    new (&record->node) HashNode();
    return record;
}

void TrnTextureCreateWhite(TrnTexture* record) {
    // The name is a copy because TrnTextureDestroy frees it. An earlier name is not released here,
    // so the record should be fresh from TrnTextureNew.
    record->name = StrDup(u"SolidWhite");
    TrnTextureMakeWhite(record);
}

void TrnTextureCreate(TrnTexture* record, const char16_t* name, HFile file) {
    record->name = StrDup(name);
    if (TrnTextureLoad(record, file)) return;
    char16_t shown[PATH_MAX_CHARS];
    TrnTextureShownName(name, shown, PATH_MAX_CHARS);
    LogPrint(2, u"Terrain texture '%s' failed to load.Solid texture substituted.", shown);
}

// Bit 0 of flags also frees the record itself, as TrnAtlasFree asks; without it only the contents
// go and the memory stays with the caller. A record still linked in the hash must be taken out
// before its memory is freed.
void TrnTextureDestroy(TrnTexture* record, u32 flags) {
    FreeImages(record);
    MemFree(record->name);
    record->name = nullptr;
    if (flags & 1) MemFree(record);
}
