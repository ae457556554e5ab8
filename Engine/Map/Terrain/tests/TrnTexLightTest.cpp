/*
 * Tests the steps that turn a chunk's shadow bits and corner intensities into a compressed light
 * image, and the computation of the intensity grid itself. The fixtures work on 2 x 2 chunks,
 * queue a texture task at a stage and call its step with a budget; the step returns 1 and moves
 * the task on when it can pay, else 0. The light tests write bits and intensities first, run Build
 * up to the compression and read the texels from set.lightScratch. The shadow tests start from
 * coded bytes and check set.shadowScratch.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/Terrain/tests/TrnTexStageFixture.h"

namespace {

using trntest::DecodeDxt;

constexpr u32 CX = 1, CY = 1;  // inside the 2 x 2 chunks, with neighbours west and north

struct LightFixture : trntest::TexStageFixture {
    // Shadow scratch bit at sub-cell column x, row y (0 .. 271, the chunk's first at 8).
    void SetBit(u32 x, u32 y) { set.shadowScratch[y * 34 + x / 8] |= u8(0x80 >> (x % 8)); }
    // The record keeps one bit a cell, 4 bytes a row, the westernmost cell in the highest bit:
    // cell (31, 0) is bit 0x01 of byte 3.
    void SetWhollyShadowed(u32 i, u32 j) {
        terrain.map.shadows.records[CY * 2 + CX].block[4 * j + i / 8] |= u8(0x80 >> (i % 8));
    }
    void FillIntensity(u8 value) {
        for (u32 y = 0; y <= 64; ++y)
            for (u32 x = 0; x <= 64; ++x) Intensity(x, y) = value;
    }
    // Corner intensities of cell (i, j) of the chunk.
    void Corners(u32 i, u32 j, u8 a, u8 b, u8 c, u8 d) {
        const u32 x = 32 * CX + i, y = 32 * CY + j;
        Intensity(x, y) = a;
        Intensity(x + 1, y) = b;
        Intensity(x, y + 1) = c;
        Intensity(x + 1, y + 1) = d;
    }
    // Runs the light build steps of a chunk of that class; the scratch is left for inspection.
    void Build(u32 textureClass) {
        Queue(CX, CY, textureClass, TRN_TEX_STAGE_LIGHT);
        // Stops when only the compression is left, while the scratch holds the plain texel values.
        // Each round gets a fresh 1000, enough for the dearest step; the assertion leaves the loop
        // if a step refuses, which could otherwise go on for ever.
        while (Task()->progress < TRN_LIGHT_COMPRESS_DUE) {
            i32 budget = 1000;
            ASSERT_EQ(TrnTexLightStep(&set, &terrain, &budget), 1u);
        }
    }
    // Rows are packed at the class's own width, 256 texels for class 0 and 32 for class 3.
    u8 Texel(u32 textureClass, u32 c, u32 r) const { return set.lightScratch[r * (256 >> textureClass) + c]; }
};

}  // namespace

TEST_F(LightFixture, ClassThreeTakesTheNorthWestIntensityDarkenedByItsBits) {
    std::mt19937 rng(3);
    for (u32 y = 0; y <= 64; ++y)
        for (u32 x = 0; x <= 64; ++x) Intensity(x, y) = u8(rng());
    Corners(5, 6, 200, 10, 20, 30);
    // Sets 16 of the cell's 64 bits, the whole of its rows 3 and 5, so a quarter of the light
    // goes: 200 * 48 / 64 = 150.
    for (u32 b = 0; b < 16; ++b) SetBit(8 + 8 * 5 + b % 8, 8 + 8 * 6 + 2 * (b / 8) + 3);
    Build(3);
    for (u32 j = 0; j < 32; ++j)
        for (u32 i = 0; i < 32; ++i) {
            const u8 want = i == 5 && j == 6 ? 150 : Intensity(32 * CX + i, 32 * CY + j);
            ASSERT_EQ(Texel(3, i, j), want) << i << " " << j;
        }
}

TEST_F(LightFixture, ClassTwoAndOneInterpolateOverTheDiagonalSplit) {
    std::mt19937 rng(4);
    for (u32 y = 0; y <= 64; ++y)
        for (u32 x = 0; x <= 64; ++x) Intensity(x, y) = u8(rng());
    Build(2);
    for (u32 j = 0; j < 32; ++j)
        for (u32 i = 0; i < 32; ++i) {
            const u32 A = Intensity(32 + i, 32 + j), B = Intensity(33 + i, 32 + j),
                      C = Intensity(32 + i, 33 + j);
            // A cell is 2 x 2 texels here. The last one lies on the diagonal from north-east to
            // south-west, so it averages B and C alone. Halves round up.
            ASSERT_EQ(Texel(2, 2 * i, 2 * j), A);
            ASSERT_EQ(Texel(2, 2 * i + 1, 2 * j), (A + B + 1) / 2);
            ASSERT_EQ(Texel(2, 2 * i, 2 * j + 1), (A + C + 1) / 2);
            ASSERT_EQ(Texel(2, 2 * i + 1, 2 * j + 1), (B + C + 1) / 2);
        }
    Pop();
    Build(1);
    for (u32 j = 0; j < 32; ++j)
        for (u32 i = 0; i < 32; ++i) {
            const u32 B = Intensity(33 + i, 32 + j), C = Intensity(32 + i, 33 + j),
                      D = Intensity(33 + i, 33 + j);
            // This texel lies 3/4 east and 1/2 south in its cell, past the diagonal, so B, C and D
            // weigh 2, 1 and 1 quarters and A nothing.
            ASSERT_EQ(Texel(1, 4 * i + 3, 4 * j + 2), (D + 2 * B + C + 2) / 4) << i << " " << j;
        }
    Pop();
    // A plane that rises 4 a cell eastwards and 8 southwards: texel (3, 2) is (12 + 2 * 4 + 8 + 2)
    // / 4 = 7.
    Corners(0, 0, 0, 4, 8, 12);
    Build(1);
    EXPECT_EQ(Texel(1, 0, 0), 0);
    EXPECT_EQ(Texel(1, 3, 0), 3);
    EXPECT_EQ(Texel(1, 3, 2), 7);
}

TEST_F(LightFixture, ClassZeroSpreadsOneBitOverItsNeighboursAcrossCellBorders) {
    FillIntensity(100);
    // Texel (8, 8): the north-west texel of cell (1, 1); its neighbours lie in three other cells.
    SetBit(8 + 8, 8 + 8);
    Build(0);
    for (u32 r = 0; r < 32; ++r)
        for (u32 c = 0; c < 32; ++c) {
            const u32 dx = u32(std::abs(i32(c) - 8)), dy = u32(std::abs(i32(r) - 8));
            u8 want = 100;
            // A texel weighs its own bit 4, the four beside it 2 and the four diagonal ones 1, out
            // of 16. Of 100 that leaves 75, 87 (from 87.5) and 93 (from 93.75), truncated.
            if (dx <= 1 && dy <= 1) want = dx + dy == 0 ? 75 : dx + dy == 1 ? 87 : 93;
            ASSERT_EQ(Texel(0, c, r), want) << c << " " << r;
        }
}

TEST_F(LightFixture, EdgeTexelsReadTheShadowMargin) {
    FillIntensity(160);
    // Bits of the western and northern neighbours' edge cells.
    SetBit(7, 8 + 20);
    SetBit(8 + 3, 7);
    Build(0);
    // Column 7 is the margin beside texel column 0, and row 28 is texel row 20. The bit takes 2/16
    // from texel (0, 20) next to it and 1/16 from (0, 19) at its corner; (1, 20) is two away and
    // keeps 160.
    EXPECT_EQ(Texel(0, 0, 20), 160 * 14 / 16);
    EXPECT_EQ(Texel(0, 0, 19), 160 * 15 / 16);
    EXPECT_EQ(Texel(0, 1, 20), 160);
    EXPECT_EQ(Texel(0, 3, 0), 160 * 14 / 16);
    EXPECT_EQ(Texel(0, 4, 0), 160 * 15 / 16);
    Pop();
    // Class 1: a texel owns 2 x 2 bits; the margin's texel weighs 2 beside the edge texel.
    SetBit(6, 8 + 40);
    // Columns 6 and 7 with rows 48 and 49 form margin texel (-1, 20) in class 1: one bit of its
    // four at weight 2 of 16 is 2/64. The bits set earlier lie too far off to matter here.
    Build(1);
    // Texel (0, 20) sees the margin texel (-1, 20), which holds one bit, at weight 2.
    EXPECT_EQ(Texel(1, 0, 20), 160 * (64 - 2) / 64);
}

TEST_F(LightFixture, WhollyShadowedCellsAreDarkWhateverTheirBits) {
    FillIntensity(240);
    SetWhollyShadowed(31, 0);
    SetWhollyShadowed(0, 31);
    // This bit lies inside the wholly shadowed cell (31, 0) and must not change its 0.
    SetBit(8 + 8 * 31 + 2, 8 + 1);
    for (u32 L = 0; L < 4; ++L) {
        Build(L);
        const u32 n = 8 >> L;
        for (u32 r = 0; r < n; ++r)
            for (u32 k = 0; k < n; ++k) {
                ASSERT_EQ(Texel(L, 31 * n + k, r), 0) << L;
                ASSERT_EQ(Texel(L, k, 31 * n + r), 0) << L;
            }
        EXPECT_EQ(Texel(L, 30 * n, 0), 240) << L;
        Pop();
    }
}

// Each step is first offered one unit too little and must leave budget and progress alone, then 5
// too much and must leave 5. Class 0 takes two build steps before the compression, the other
// classes one.
TEST_F(LightFixture, StepsPayTheirCostsAndClassZeroBuildsInHalves) {
    struct Case {
        u32 textureClass;
        std::vector<i32> costs;  // build steps, then the compression
        u32 levels, side;
    } cases[] = {
        {0, {1000, 1000, 1000}, 9, 256},
        {1, {1000, 601}, 8, 128},
        {2, {210, 151}, 7, 64},
        {3, {125, 38}, 6, 32},
    };
    FillIntensity(90);
    for (const Case& c : cases) {
        for (const u32 flags : {0u, u32(TRN_CHUNK_NEAR_GEOMETRY)}) {
            std::memset(set.lightScratch, 0xAB, TRN_LIGHT_SCRATCH_BYTES);
            TrnChunk* chunk = Queue(CX, CY, c.textureClass, TRN_TEX_STAGE_LIGHT);
            // Only this flag is replaced; it decides below whether the task goes on to the install
            // stage or to the far blend.
            chunk->flags = (chunk->flags & ~u32(TRN_CHUNK_NEAR_GEOMETRY)) | flags;
            for (size_t s = 0; s < c.costs.size(); ++s) {
                const u32 progress = Task()->progress;
                i32 budget = c.costs[s] - 1;
                ASSERT_EQ(TrnTexLightStep(&set, &terrain, &budget), 0u);
                EXPECT_EQ(budget, c.costs[s] - 1);
                EXPECT_EQ(Task()->progress, progress);
                budget = c.costs[s] + 5;
                ASSERT_EQ(TrnTexLightStep(&set, &terrain, &budget), 1u) << c.textureClass << " " << s;
                EXPECT_EQ(budget, 5);
                if (c.textureClass == 0 && s == 0) {
                    EXPECT_EQ(Task()->progress, 1u);
                    // 128 rows of 256 texels are 32768 bytes: the first half ends at byte 32767,
                    // and the 0xAB fill after it is still there.
                    EXPECT_EQ(set.lightScratch[32767], 90);
                    EXPECT_EQ(set.lightScratch[32768], 0xAB);
                }
            }
            EXPECT_EQ(Task()->stage, flags ? u32(TRN_TEX_STAGE_INSTALL) : u32(TRN_TEX_STAGE_FAR_BLEND));
            EXPECT_EQ(Task()->progress, 0u);
            ASSERT_NE(set.pendingLight, nullptr);
            EXPECT_EQ(GrImageGetLevelCount({c.side, c.side}), c.levels);
            Pop();
        }
    }
}

TEST_F(LightFixture, CompressionWritesEveryLevelFromTheHalvedValues) {
    std::mt19937 rng(8);
    for (u32 y = 0; y <= 64; ++y)
        for (u32 x = 0; x <= 64; ++x) Intensity(x, y) = u8(rng());
    for (u32 b = 0; b < 400; ++b) SetBit(rng() % 272, rng() % 272);
    set.shadowWord = 0x84108410;
    u8 solid[8] = {0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
    u32 shadow[16];
    DecodeDxt(solid, IMG_DXT_TYPE_ONE_BIT, shadow);
    for (const u32 L : {0u, 3u}) {
        Build(L);
        const u32 side = 256 >> L;
        // The loop below halves these values in place and keeps the stride of side at each level.
        // That works because the sources of a texel lie at twice its column and row, so a written
        // texel is not read again within the pass.
        std::vector<u8> values(side * side);
        for (u32 r = 0; r < side; ++r) std::memcpy(&values[r * side], set.lightScratch + r * side, side);
        i32 budget = 1000;
        ASSERT_EQ(TrnTexLightStep(&set, &terrain, &budget), 1u);
        const u32 levels = GrImageGetLevelCount({side, side});
        for (u32 k = 0, s = side; k < levels; ++k, s /= 2) {
            const u8* level = static_cast<const u8*>(ImgLevels(set.pendingLight)[k]);
            const u32 blocks = std::max(1u, s / 4);
            for (u32 by = 0; by < blocks; ++by)
                for (u32 bx = 0; bx < blocks; ++bx) {
                    const u8* block = level + 16 * (by * blocks + bx);
                    u32 pixels[16];
                    DecodeDxt(block, IMG_DXT_TYPE_INTERP, pixels);
                    // The larger endpoint comes first, so the difference does not wrap. Eight
                    // places make seven steps across it, and the nearest is at most half a step
                    // away: a spread of 140 allows 10, plus 1 for rounding.
                    const u32 spread = u32(block[0] - block[1]);
                    for (u32 i = 0; i < 16; ++i) {
                        const u32 x = 4 * bx + i % 4, y = 4 * by + i / 4;
                        if (x >= s || y >= s) continue;  // bytes outside the small levels are stale
                        // The block holds the inverse of the light as alpha: full light 255 is
                        // alpha 0.
                        const i32 want = 255 - values[y * side + x];
                        ASSERT_LE(std::abs(i32(pixels[i] >> 24) - want), i32(spread / 14 + 1))
                            << L << " " << k;
                        ASSERT_EQ(pixels[i] & 0xFFFFFF, shadow[0] & 0xFFFFFF) << L << " " << k;
                    }
                }
            // The next level's expected values: truncated means of 2 x 2.
            for (u32 y = 0; y < s / 2; ++y)
                for (u32 x = 0; x < s / 2; ++x)
                    values[y * side + x] =
                        u8((values[2 * y * side + 2 * x] + values[2 * y * side + 2 * x + 1] +
                            values[(2 * y + 1) * side + 2 * x] + values[(2 * y + 1) * side + 2 * x + 1]) /
                           4);
        }
        Pop();
    }
}

TEST_F(LightFixture, ChunkLightTextureNeedsARecord) {
    // Starts at 7 so that the write of 0 shows. Cell (40, 10) lies in chunk (1, 0), since 40 / 32
    // = 1; once acquired, that chunk reports its class even without a light texture.
    u32 textureClass = 7;
    EXPECT_EQ(TrnGetChunkLightTexture(&terrain, 40, 10, &textureClass), nullptr);
    EXPECT_EQ(textureClass, 0u);
    TrnChunk* chunk = TrnChunkAcquire(&terrain.chunks, 1, 0);
    chunk->textureClass = 2;
    EXPECT_EQ(TrnGetChunkLightTexture(&terrain, 40, 10, &textureClass), nullptr);
    EXPECT_EQ(textureClass, 2u);
    EXPECT_EQ(TrnGetChunkLightTexture(&terrain, 40, 10, nullptr), nullptr);
}

// ---- Shadow step -------------------------------------------------------------------------------

namespace {

struct ShadowFixture : trntest::TexStageFixture {
    void SetCoded(u32 cx, u32 cy, const std::vector<u8>& coded) {
        TrnShadowRecord& rec = terrain.map.shadows.records[cy * 2 + cx];
        // The offset is taken before the bytes are appended, so it points at their start.
        rec.offset = terrain.map.shadows.coded.Count();
        rec.size = u32(coded.size());
        terrain.map.shadows.coded.Append(coded.data(), u32(coded.size()));
    }
    std::vector<u8> Code(const std::vector<u8>& image) {
        std::vector<u8> out(272 * 272 + 272);
        u32 size = 0;
        TrnShadowEncodeImage(image.data(), 272, 34, 272, u32(out.size()), out.data(), &size);
        out.resize(size);
        return out;
    }
};

}  // namespace

TEST_F(ShadowFixture, StepDecodesTheChunksShadowOnceItCanPay) {
    std::vector<u8> image(TRN_SHADOW_SCRATCH_BYTES);
    std::mt19937 rng(2);
    for (u8& b : image) b = u8(rng() & rng());
    SetCoded(1, 0, Code(image));
    Queue(1, 0, 0, TRN_TEX_STAGE_SHADOW);
    // The step costs 300; at 299 it returns 0 and leaves budget and stage as they were.
    i32 budget = 299;
    EXPECT_EQ(TrnTexShadowStep(&set, &terrain, &budget), 0u);
    EXPECT_EQ(budget, 299);
    EXPECT_EQ(Task()->stage, u32(TRN_TEX_STAGE_SHADOW));
    budget = 300;
    // A stale value, to show that the light stage starts from a progress of 0.
    Task()->progress = 77;
    EXPECT_EQ(TrnTexShadowStep(&set, &terrain, &budget), 1u);
    EXPECT_EQ(budget, 0);
    EXPECT_EQ(Task()->stage, u32(TRN_TEX_STAGE_LIGHT));
    EXPECT_EQ(Task()->progress, 0u);
    EXPECT_EQ(std::memcmp(set.shadowScratch, image.data(), image.size()), 0);
}

TEST_F(ShadowFixture, DamagedShadowLightsTheChunkAndLogsAtEveryBuild) {
    std::vector<u8> image(TRN_SHADOW_SCRATCH_BYTES, 0xF0);
    std::vector<u8> coded = Code(image);
    coded.resize(coded.size() / 2);  // ends inside a row
    SetCoded(0, 1, coded);
    SetCoded(1, 1, {200, 200});  // a row that overshoots the width
    LogCapture log;
    // Chunk (0, 1) comes twice, so a repeat build must log again. The scratch starts as all ones,
    // so the zeros show that the step clears it and keeps no half-decoded rows.
    for (const u32 cx : {0u, 0u, 1u}) {
        std::memset(set.shadowScratch, 0xFF, sizeof set.shadowScratch);
        Queue(cx, 1, 1, TRN_TEX_STAGE_SHADOW);
        i32 budget = 1000;
        EXPECT_EQ(TrnTexShadowStep(&set, &terrain, &budget), 1u);
        EXPECT_EQ(Task()->stage, u32(TRN_TEX_STAGE_LIGHT));
        for (u8 b : set.shadowScratch) ASSERT_EQ(b, 0);
        EXPECT_EQ(log.Take(), u"2 Shadow decompression failure\n");
        Pop();
    }
}

// ---- Intensity grid ----------------------------------------------------------------------------

TEST(TrnIntensityGrid, BytesFollowTheTilesWestToEast) {
    const u32 counts[2] = {64, 32};
    const Vec3 sun = {0.6f, 0, 0.8f};
    // Heights by row-major position, stored in tile order.
    std::vector<float> rowMajor(64 * 32), tiled(64 * 32);
    std::mt19937 rng(1);
    for (float& h : rowMajor) h = float(rng() % 400) - 200.0f;
    // Tiles of 32 x 32 follow each other, 1024 samples apiece: sample (40, 2) goes to 1024 + 2 *
    // 32 + 8 = 1096.
    for (u32 y = 0; y < 32; ++y)
        for (u32 x = 0; x < 64; ++x) tiled[(x / 32) * 1024 + y * 32 + x % 32] = rowMajor[y * 64 + x];
    Array<u8> out;
    // A byte already in the array must survive, as the grid is appended after it.
    out.Push(9);
    TrnIntensityGridCompute(counts, sun, tiled.data(), &out);
    ASSERT_EQ(out.Count(), 1u + 2048);
    EXPECT_EQ(out[0], 9);
    const auto h = [&](i32 x, i32 y) {
        x = std::clamp(x, 0, 63);
        y = std::clamp(y, 0, 31);
        return rowMajor[y * 64 + x];
    };
    for (i32 y = 0; y < 32; ++y)
        for (i32 x = 0; x < 64; ++x) {
            // Beyond the edge a neighbour is the sample itself, which clamping gives.
            const u8 want =
                TrnSampleIntensity(h(x, y), h(x, y - 1), h(x - 1, y), h(x + 1, y), h(x, y + 1), sun);
            ASSERT_EQ(out[1 + (x / 32) * 1024 + y * 32 + x % 32], want) << x << " " << y;
        }
    const float c = rowMajor[0];
    // The north-west corner spelt out: north and west fall outside and repeat the sample itself.
    EXPECT_EQ(out[1], TrnSampleIntensity(c, c, c, rowMajor[1], rowMajor[64], sun));
}

TEST(TrnIntensityGrid, FlatGroundIsOneValueEdgesIncluded) {
    const u32 counts[2] = {32, 64};
    std::vector<float> heights(32 * 64, -50.0f);
    Vec3 sun = {std::cos(0.7f), 0, std::sin(0.7f)};
    Array<u8> out;
    TrnIntensityGridCompute(counts, sun, heights.data(), &out);
    ASSERT_EQ(out.Count(), 2048u);
    const u8 want = TrnSampleIntensity(-50, -50, -50, -50, -50, sun);
    for (u8 b : out) ASSERT_EQ(b, want);
}

TEST_F(LightFixture, MisusedStagesAreFailedChecks) {
    // EXPECT_DEATH runs each call in a child process, so the task and the set live on here and the
    // cases build on one another: progress beyond the compression, a light image already pending,
    // a colour image already pending, and no task in the queue.
    FillIntensity(10);
    Queue(CX, CY, 3, TRN_TEX_STAGE_LIGHT);
    i32 budget = 1000;
    Task()->progress = 2 * TRN_LIGHT_COMPRESS_DUE;
    EXPECT_DEATH(TrnTexLightStep(&set, &terrain, &budget), "");
    Task()->progress = TRN_LIGHT_COMPRESS_DUE;
    set.pendingLight = GrImageAlloc(IMG_FMT_DXT5, {32, 32}, 0);
    EXPECT_DEATH(TrnTexLightStep(&set, &terrain, &budget), "");
    Task()->stage = TRN_TEX_STAGE_FAR_BLEND;
    Task()->progress = 0;
    set.pendingColour = GrImageAlloc(IMG_FMT_DXT1, {128, 128}, 0);
    const u8 ranks[1] = {0};
    TrnMapSetGroundBytes(&terrain.map, 1, ranks);
    EXPECT_DEATH(TrnFarBlendStep(&set, &terrain, &budget), "");
    Pop();
    EXPECT_DEATH(TrnTexShadowStep(&set, &terrain, &budget), "");
}
