/*
 * Checks how a terrain texture file is loaded and expanded. A plain image file gets a RIFF block
 * with the blend tiles and the average colour, then a 12-byte trailer that tells where the block
 * starts. A writable file is written back so that the next load skips the work, and a file that
 * cannot be used gives white images. The helpers expand a file in memory, take chunks out of it
 * and build unusable variants. Further tests cover the block operations behind the tiles and the
 * expansion of downloads.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/MapBloat.h"
#include "Engine/Map/Terrain/tests/TrnTexFixture.h"

using namespace trntest;

namespace {

// Opaque white in DXT3: 8 alpha bytes of full nibbles, both end colours 0xFFFF, all indices 0.
constexpr u8 WHITE[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};

// Owns one texture and destroys it at the end of the scope, also when an ASSERT returns early. It
// must not be copied, as each copy would destroy the same texture.
struct Record {
    TrnTexture* r = TrnTextureNew();
    ~Record() { TrnTextureDestroy(r, 1); }
    TrnTexture* operator->() { return r; }
};

bool AllWhite(const void* image, u32 side, u32 levels) {
    for (u32 k = 0; k < levels; ++k) {
        const u64 bytes = ImgCalcLevelBytes(IMG_FMT_DXT3, {side, side}, k);
        const u8* p = LevelOf(image, k);
        for (u64 o = 0; o < bytes; o += 16)
            if (std::memcmp(p + o, WHITE, 16) != 0) return false;
    }
    return true;
}

// The 8 x 8 blocks of a tile at level 0 of the repacked image.
const u8* Tile(const TrnTexture* r, u32 m) {
    return LevelOf(r->tiles, 0) + m * 64 * 16;
}

// Quadrant (qx, qy) blocks of a 16 x 16-block level, row-major.
std::vector<u8> Quadrant(const u8* level, u32 qx, u32 qy) {
    std::vector<u8> out;
    for (u32 by = 0; by < 8; ++by) {
        // A level row is 16 blocks: row 2 of quadrant (1, 0) starts at (2 * 16 + 8) * 16 = 640.
        const u8* row = level + ((qy * 8 + by) * 16 + qx * 8) * 16;
        out.insert(out.end(), row, row + 8 * 16);
    }
    return out;
}

// Rebuilds an expanded file with other chunks or trailer fields.
std::vector<u8> Reassemble(const std::vector<u8>& expanded, const std::vector<u8>& tiles, u32 colourBytes) {
    // The first trailer word is the length of the original image file, which is also where the
    // RIFF block starts.
    const u32 n = LeRead32(expanded.data() + expanded.size() - 12);
    std::vector<u8> out(expanded.begin(), expanded.begin() + n);
    HRiff riff = RiffCreate(7);
    RiffBeginChunk(riff, 1)->Append(tiles.data(), u32(tiles.size()));
    RiffEndChunk(riff, 1);
    Array<u8>* c = RiffBeginChunk(riff, 2);
    for (u32 i = 0; i < colourBytes; ++i) c->Push(u8(i));
    RiffEndChunk(riff, 2);
    Array<u8> file;
    RiffWrite(riff, &file);
    HandleClose(riff);
    out.insert(out.end(), file.begin(), file.end());
    u8 trailer[12];
    LeWrite32(trailer, n);
    LeWrite32(trailer + 4, 0);
    LeWrite32(trailer + 8, TRN_TEX_MAGIC);
    out.insert(out.end(), trailer, trailer + 12);
    return out;
}

std::vector<u8> Bloated(u32 seed = 1) {
    const std::vector<u8> file = TextureFile(256, seed);
    Array<u8> out;
    EXPECT_EQ(TrnTextureBloat(u32(file.size()), file.data(), &out), 1u);
    return {out.begin(), out.end()};
}

std::vector<u8> ChunkOf(const std::vector<u8>& expanded, u32 id) {
    const u32 n = LeRead32(expanded.data() + expanded.size() - 12);
    HRiff riff = RiffOpen(0, u32(expanded.size() - 12 - n), expanded.data() + n);
    EXPECT_NE(riff, nullptr);
    if (!riff) return {};
    EXPECT_EQ(RiffGetType(u32(expanded.size() - 12 - n), expanded.data() + n), 7u);
    u32 size = 0;
    const u8* p = static_cast<const u8*>(RiffReadChunk(riff, id, &size));
    // Copied out before the chunk is released and the RIFF closed.
    std::vector<u8> out(p, p + size);
    if (p) RiffReleaseChunk(riff, id);
    HandleClose(riff);
    return out;
}

using TrnTexFileTest = TexArchiveFixture;

}  // namespace

TEST_F(TrnTexFileTest, AFileWithoutTheTrailerIsExpandedOnceAndWrittenBack) {
    Store(0x1234, TextureFile(256));
    u32 error = 0;
    LogCapture log;
    {
        // Opened for writing too, since the expanded file goes back through this handle.
        HFile f = FileOpen(Name(0x1234).c_str(), FILE_READ | FILE_WRITE, &error);
        ASSERT_NE(f, nullptr);
        Record r;
        TrnTextureCreate(r.r, Name(0x1234).c_str(), f);
        HandleClose(f);
        // 0xFFFF is the colour of the white substitute, so another value means that the real image
        // was used.
        EXPECT_NE(r->colour, 0xFFFF);
        ASSERT_NE(r->image, nullptr);
        // Tile 12 is quadrant (0, 0) of the 64 x 64 level as it is; tile 3 the same quadrant turned.
        const std::vector<u8> q = Quadrant(LevelOf(r->image, 2), 0, 0);
        EXPECT_EQ(std::memcmp(Tile(r.r, 12), q.data(), q.size()), 0);
        std::vector<u8> turned(16 * 16 * 16);
        TrnTextureRotateQuadrants(LevelOf(r->image, 2), turned.data());
        const std::vector<u8> tq = Quadrant(turned.data(), 0, 0);
        EXPECT_EQ(std::memcmp(Tile(r.r, 3), tq.data(), tq.size()), 0);
    }
    EXPECT_EQ(log.Take(), u"1 Bloating terrain texture: '0x001234'\n");
    const std::vector<u8> stored = Read(0x1234);
    ASSERT_GT(stored.size(), 12u);
    const u8* trailer = stored.data() + stored.size() - 12;
    const u32 n = LeRead32(trailer);
    EXPECT_LE(n, stored.size() - 12);
    EXPECT_EQ(LeRead32(trailer + 4), 0u);
    // Written as a number, so that a change to TRN_TEX_MAGIC, after which files already stored
    // would not be recognised, fails here.
    EXPECT_EQ(LeRead32(trailer + 8), 0x41545458u);
    EXPECT_EQ(ChunkOf(stored, 2).size(), 2u);
    const std::vector<u8> tiles = ChunkOf(stored, 1);
    u32 format = 0, levels = 0;
    ImgSize size{};
    EXPECT_EQ(
        GrImageLoadFromMemory(u32(tiles.size()), tiles.data(), nullptr, nullptr, &format, &size, &levels),
        1u);
    EXPECT_EQ(format, u32(IMG_FMT_DXT3));
    EXPECT_EQ(size.width, 128u);
    EXPECT_EQ(size.height, 128u);
    // 4 x 4 tiles of 32 x 32 texels make 128 x 128. Four levels take a tile from 8 blocks a side
    // down to 1; at a fifth, several tiles would share a block.
    EXPECT_EQ(levels, 4u);

    // The second load finds the trailer, so nothing is logged and the stored bytes stay as they
    // are, even with a writable handle.
    HFile f = FileOpen(Name(0x1234).c_str(), FILE_READ | FILE_WRITE, &error);
    Record again;
    TrnTextureCreate(again.r, Name(0x1234).c_str(), f);
    HandleClose(f);
    EXPECT_EQ(log.Take(), u"");
    EXPECT_EQ(Read(0x1234), stored);
}

TEST_F(TrnTexFileTest, AReadOnlyHandleExpandsInMemoryAndLeavesTheFile) {
    const std::vector<u8> file = TextureFile(256, 3);
    Store(0x77, file);
    u32 error = 0;
    HFile f = FileOpen(Name(0x77).c_str(), FILE_READ, &error);
    LogCapture log;
    Record r;
    TrnTextureCreate(r.r, Name(0x77).c_str(), f);
    HandleClose(f);
    const std::u16string lines = log.Take();
    // The level 2 line follows the expansion, which cannot be written back through this handle.
    // The load still goes on with the expanded data, so no substitute is reported.
    EXPECT_NE(lines.find(u"1 Bloating terrain texture: '0x000077'\n2 "), std::u16string::npos)
        << std::string(lines.begin(), lines.end());
    EXPECT_EQ(lines.find(u"Solid texture substituted"), std::u16string::npos);
    EXPECT_NE(r->colour, 0xFFFF);
    EXPECT_EQ(Read(0x77), file);
}

TEST_F(TrnTexFileTest, UnusableFilesGiveTheWhiteImages) {
    const std::vector<u8> expanded = Bloated();
    void* small = NoisyImage(64);
    const std::vector<u8> smallTiles = EncodeImage(small, 64, u"dds");
    GrImageFree(small);
    std::vector<u8> farOffset = expanded;
    // The largest offset that stays in front of the trailer is size - 12; this is one more.
    LeWrite32(farOffset.data() + farOffset.size() - 12, u32(farOffset.size() - 11));
    struct Case {
        const char* name;
        std::vector<u8> bytes;
    } cases[] = {
        {"128 x 128", TextureFile(128)},
        {"chunk 2 of 4 bytes", Reassemble(expanded, ChunkOf(expanded, 1), 4)},
        {"chunk 1 of 64 x 64", Reassemble(expanded, smallTiles, 2)},
        {"offset past the trailer", farOffset},
        {"no image at all", std::vector<u8>(40, 0x5A)},
    };
    u32 id = 0x500;
    for (const Case& c : cases) {
        Store(++id, c.bytes);
        u32 error = 0;
        HFile f = FileOpen(Name(id).c_str(), FILE_READ | FILE_WRITE, &error);
        LogCapture log;
        Record r;
        TrnTextureCreate(r.r, Name(id).c_str(), f);
        HandleClose(f);
        EXPECT_EQ(r->colour, 0xFFFF) << c.name;
        EXPECT_TRUE(AllWhite(r->image, 256, 9)) << c.name;
        EXPECT_TRUE(AllWhite(r->tiles, 128, 4)) << c.name;
        const std::u16string lines = log.Take();
        char shown[16];
        // The width of 8 counts the 0x, so 0x501 is shown as 0x000501.
        std::snprintf(shown, sizeof shown, "%#08x", id);
        const std::string a =
            std::string("2 Terrain texture '") + shown + "' failed to load.Solid texture substituted.\n";
        EXPECT_NE(lines.find(std::u16string(a.begin(), a.end())), std::u16string::npos) << c.name;
    }
}

TEST(TrnTexBlock, HalfTurnReversesAlphasAndIndicesAndKeepsColours) {
    u8 block[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                    0x11, 0x22, 0x33, 0x44, 0x1B, 0x00, 0xFF, 0xE4};
    u8 turned[16];
    std::memcpy(turned, block, 16);
    TrnBlockRotate(turned);
    // The 16 alpha nibbles run backwards, so 0xFE at the end becomes 0xEF at the start. The index
    // bytes swap ends and their 2-bit fields reverse: 0x1B, fields 0, 1, 2, 3 from the top,
    // becomes 0xE4. That is why the first and last index bytes look unchanged while 0x00 and 0xFF
    // trade places.
    const u8 want[16] = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01,
                         0x11, 0x22, 0x33, 0x44, 0x1B, 0xFF, 0x00, 0xE4};
    EXPECT_EQ(std::memcmp(turned, want, 16), 0);
    TrnBlockRotate(turned);
    EXPECT_EQ(std::memcmp(turned, block, 16), 0);
}

TEST(TrnTexBlock, QuadrantTurnMovesEachBlockWithinItsQuadrant) {
    std::vector<u8> level(256 * 16, 0), out(256 * 16);
    // Each block carries its number in the first colour word, which the half turn leaves alone.
    for (u32 b = 0; b < 256; ++b) LeWrite16(&level[b * 16 + 8], u16(b));
    TrnTextureRotateQuadrants(level.data(), out.data());
    for (u32 by = 0; by < 16; ++by)
        for (u32 bx = 0; bx < 16; ++bx) {
            // Block (9, 0) lands at (8 + 7 - 1, 7) = (14, 7), still inside its own quadrant.
            const u32 tx = 8 * (bx / 8) + 7 - bx % 8, ty = 8 * (by / 8) + 7 - by % 8;
            EXPECT_EQ(LeRead16(&out[(ty * 16 + tx) * 16 + 8]), by * 16 + bx);
        }
}

TEST(TrnTexBlock, AverageColourIsTheFirstTexelOfTheLastLevel) {
    void* image = GrImageAlloc(IMG_FMT_DXT3, {256, 256}, 0);
    u8* last = LevelOf(image, 8);
    std::memset(last, 0, 16);
    LeWrite16(last + 8, 0xF800);
    LeWrite16(last + 10, 0x001F);
    // Texel 0 gets index 2, two thirds of the first colour and one third of the second: red 255 *
    // 2 / 3 = 170 and blue 255 / 3 = 85.
    last[12] = 2;
    u8 colours[4][3];
    TrnBlockExpandColours(0xF800, 0x001F, colours);
    EXPECT_EQ(colours[2][0], 170);
    EXPECT_EQ(colours[2][1], 0);
    EXPECT_EQ(colours[2][2], 85);
    // Packed as 5:6:5, 170 >> 3 = 21 and 85 >> 3 = 10, so 21 << 11 | 10 = 0xA80A.
    EXPECT_EQ(TrnTextureAverageColour(image), 0xA80A);
    GrImageFree(image);
}

// The tile table as written out for the blend tiles: each tile is its first quadrant, then the
// second blitted over it with flag 1. 'A' the 64 x 64 level as it is, 'B' its turned copy.
TEST(TrnTexBlock, EveryBlendTileIsCutFromTheQuadrantsItsRowNames) {
    struct Source {
        char image;
        u32 x, y;
    };
    struct Row {
        Source first, second;
    };
    // From row 1 on, the number of a row with two sources is the OR of the rows that hold each
    // source alone: row 6 lays row 2's A (32, 0) over row 4's B (32, 0), and 4 | 2 = 6. The far
    // blend finds its overlay tiles by these numbers, so the rows cannot be reordered.
    const Row table[16] = {
        {{'B', 0, 0}, {'A', 0, 0}},
        {{'B', 32, 32}, {}},
        {{'A', 32, 0}, {}},
        {{'B', 0, 0}, {}},
        {{'B', 32, 0}, {}},
        {{'A', 0, 32}, {}},
        {{'B', 32, 0}, {'A', 32, 0}},
        {{'A', 0, 32}, {'A', 32, 0}},
        {{'A', 32, 32}, {}},
        {{'B', 32, 32}, {'A', 32, 32}},
        {{'B', 0, 32}, {}},
        {{'B', 0, 0}, {'A', 32, 32}},
        {{'A', 0, 0}, {}},
        {{'A', 0, 0}, {'B', 32, 32}},
        {{'A', 0, 0}, {'A', 32, 0}},
        {{'B', 0, 32}, {'A', 0, 32}},
    };
    void* image = NoisyImage(256, 7);
    void* mosaic = TrnTextureFillMosaic(image);
    std::vector<u8> turned(16 * 16 * 16);
    TrnTextureRotateQuadrants(LevelOf(image, 2), turned.data());
    const void* a[1] = {LevelOf(image, 2)};
    const void* b[1] = {turned.data()};
    for (u32 m = 0; m < 16; ++m) {
        SCOPED_TRACE(m);
        void* want = GrImageAlloc(IMG_FMT_DXT3, {32, 32}, 1);
        u32 flag = 0;
        for (const Source& s : {table[m].first, table[m].second}) {
            // A row without a second source leaves image at 0 there.
            if (!s.image) continue;
            // flag is 0 for the first source and 1 for the second, which goes over what is already
            // there, so the order of the two matters.
            GrImageBltRect(ImgLevels(want), nullptr, IMG_FMT_DXT3, {0, 0}, {32, 32}, s.image == 'A' ? a : b,
                           nullptr, IMG_FMT_DXT3, {s.x, s.y, s.x + 32, s.y + 32}, {64, 64}, 1, flag++);
        }
        // Tile m sits at column m mod 4, row m / 4 of the 32 x 32-block mosaic.
        for (u32 by = 0; by < 8; ++by) {
            // Tile 6 is at row 1, column 2 of the mosaic, so it starts at block 8 * 32 + 16 = 272,
            // byte 4352.
            const u8* got = LevelOf(mosaic, 0) + ((8 * (m / 4) + by) * 32 + 8 * (m % 4)) * 16;
            EXPECT_EQ(std::memcmp(got, LevelOf(want, 0) + by * 8 * 16, 8 * 16), 0) << "block row " << by;
        }
        GrImageFree(want);
    }
    GrImageFree(mosaic);
    GrImageFree(image);
}

TEST(TrnTexBlock, RepackPutsEachTileInOnePiece) {
    void* q = GrImageAlloc(IMG_FMT_DXT3, {128, 128}, 4);
    for (u32 k = 0; k < 4; ++k) {
        const u32 side = 32 >> k, w = 8 >> k;
        // The first byte of each block is the number of its tile: at level 1, w is 4 and block (5,
        // 2) belongs to tile 1.
        for (u32 by = 0; by < side; ++by)
            for (u32 bx = 0; bx < side; ++bx)
                LevelOf(q, k)[(by * side + bx) * 16] = u8((by / w) * 4 + bx / w);
    }
    void* packed = TrnTextureRepackTiles(q);
    for (u32 k = 0; k < 4; ++k) {
        const u32 w = 8 >> k;
        // After packing, tile 1 of level 1 is blocks 16 to 31, w * w of them in a row.
        for (u32 b = 0; b < 16 * w * w; ++b) ASSERT_EQ(LevelOf(packed, k)[b * 16], b / (w * w)) << k;
    }
    GrImageFree(packed);
    GrImageFree(q);
}

TEST(TrnTexDownload, ExpansionOfADownloadedTextureOrNothing) {
    const std::vector<u8> good = TextureFile(256), bad = TextureFile(128);
    Array<u8> out;
    EXPECT_EQ(MapDownloadBloatTerrainTexture(u32(good.size()), good.data(), &out), 1u);
    ASSERT_GT(out.Count(), 12u);
    EXPECT_EQ(LeRead32(out.Data() + out.Count() - 4), TRN_TEX_MAGIC);
    // out still holds the first result here, so the count of 0 shows that a refused texture also
    // empties it.
    EXPECT_EQ(MapDownloadBloatTerrainTexture(u32(bad.size()), bad.data(), &out), 0u);
    EXPECT_EQ(out.Count(), 0u);
}
