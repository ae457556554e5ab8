// The compass minimap: window streaming, fill pattern, map image, tiles and their cache, and the
// texture transforms of the disc and the background.
#include <cstring>

#include <gtest/gtest.h>

#include "Game/Compass/CompassMap.h"

namespace {

// Images: every block of an image carries its file id in the first word and its block index in the
// second, so a test can tell where a ring block came from.
CompassDxtImage CmpmImage(u32 file, u32 w, u32 h) {
    CompassDxtImage img;
    img.width = w, img.height = h;
    img.blocks.resize(static_cast<size_t>(w / 4) * (h / 4) * 8);
    for (u32 i = 0; i < (w / 4) * (h / 4); ++i) {
        std::memcpy(&img.blocks[i * 8], &file, 4);
        std::memcpy(&img.blocks[i * 8 + 4], &i, 4);
    }
    return img;
}

struct CmpmWorld {
    float mapRect[4] = {0, 0, 96 * 1024, 96 * 1024};  // 1024 x 1024 texels
    float worldRect[4] = {0, 0, 1024, 1024};
    u32 mapImage = 0;
    u32 mapImageSize = 64;
    bool fillLoads = true;
    u32 fillSize = 8;
    std::vector<u32> loads;
    bool tilesExist = true;
};
CmpmWorld g_cmpm;

const CompassMapSource kCmpmSource = {
    [](float out[4]) { std::copy(g_cmpm.mapRect, g_cmpm.mapRect + 4, out); },
    [](float out[4]) { std::copy(g_cmpm.worldRect, g_cmpm.worldRect + 4, out); },
    [] { return g_cmpm.mapImage; },
    [](u32 file, CompassDxtImage* out) {
        g_cmpm.loads.push_back(file);
        if (file == 9153) {
            if (!g_cmpm.fillLoads) return false;
            *out = CmpmImage(file, g_cmpm.fillSize, g_cmpm.fillSize);
            return true;
        }
        if (file == g_cmpm.mapImage) {
            *out = CmpmImage(file, g_cmpm.mapImageSize, g_cmpm.mapImageSize);
            return true;
        }
        *out = CmpmImage(file, 512, 512);
        return true;
    },
    [](i32 column, i32 row) { return g_cmpm.tilesExist ? static_cast<u32>(1000 + row * 10 + column) : 0u; },
    9153,
};

u32 CmpmFileOf(const u8* block) {
    u32 file;
    std::memcpy(&file, block, 4);
    return file;
}

class CompassMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_cmpm = CmpmWorld{};
        CompassSetMapSourceForTest(&kCmpmSource);
    }
    void TearDown() override { CompassSetMapSourceForTest(nullptr); }
    const float m_dir[2] = {1, 0};
};

TEST_F(CompassMapTest, StandingStillBuildsOnceAndAMoveRefillsOneStrip) {
    CompassMap map(1);
    const float c[2] = {96 * 500, 96 * 500};
    map.Update(c, m_dir);
    EXPECT_EQ(map.m_textures, 1u);
    EXPECT_EQ(map.m_blocksWritten, 32u * 32u);  // the whole 128 x 128 window, once
    const u32 before = map.m_blocksWritten;
    map.Update(c, m_dir);
    map.Update(c, m_dir);
    EXPECT_EQ(map.m_textures, 1u);
    EXPECT_EQ(map.m_blocksWritten, before);
    // 3000 units along x: at most one 32-texel column strip (8 x 32 blocks).
    const float moved[2] = {c[0] + 3000, c[1]};
    map.Update(moved, m_dir);
    EXPECT_LE(map.m_blocksWritten - before, 256u);
    EXPECT_EQ(map.m_changes, 2u);
}

TEST_F(CompassMapTest, PastTheEdgeShowsThePattern) {
    CompassMap map(1);
    const float c[2] = {100, 96 * 1024 - 100};  // near the left and top edges: negative texels
    map.Update(c, m_dir);
    EXPECT_EQ(CmpmFileOf(map.RingBlock(-8, 8)), 9153u);
    EXPECT_EQ(CmpmFileOf(map.RingBlock(8, -8)), 9153u);
    EXPECT_EQ(CmpmFileOf(map.RingBlock(8, 8)), 1000u);  // tile (0, 0)
    EXPECT_EQ(map.m_window[0], -64);
}

TEST_F(CompassMapTest, MapImageTilesTheWindowAndNoTileOpens) {
    g_cmpm.mapImage = 777;
    CompassMap map(1);
    const float c[2] = {96 * 500, 96 * 500};
    map.Update(c, m_dir);
    for (u32 f : g_cmpm.loads) EXPECT_TRUE(f == 777 || f == 9153) << f;
    // Block (x / 4 mod 16, y / 4 mod 16) of the 64 x 64 image.
    u32 index;
    std::memcpy(&index, map.RingBlock(500, 480) + 4, 4);
    EXPECT_EQ(CmpmFileOf(map.RingBlock(500, 480)), 777u);
    EXPECT_EQ(index, (480u / 4 % 16) * 16 + (500u / 4 % 16));
}

TEST_F(CompassMapTest, MissingTilesAndBadFillImages) {
    g_cmpm.tilesExist = false;
    g_cmpm.fillSize = 6;  // not a power of two: one white block
    CompassMap map(1);
    const float c[2] = {96 * 500, 96 * 500};
    map.Update(c, m_dir);
    const u8 white[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(map.RingBlock(500, 500), white, 8), 0);
    EXPECT_EQ(map.m_pattern.width, 1u);
}

TEST_F(CompassMapTest, TileCacheStamps) {
    CompassMap map(1);
    map.m_changes = 5;
    ASSERT_NE(map.Tile(0, 0), nullptr);
    EXPECT_EQ(map.m_tiles[0].stamp, 5u);
    map.m_changes = 6;
    map.Tile(0, 0);  // a hit keeps its stamp
    EXPECT_EQ(map.m_tiles[0].stamp, 5u);
    // Misses fill the empty entries first (stamp 0, the first on ties).
    map.Tile(1, 0);
    EXPECT_EQ(map.m_tiles[1].column, 1);
    EXPECT_EQ(map.m_tiles[1].stamp, 6u);
    map.m_changes = 7;
    map.Tile(2, 0);
    map.Tile(3, 0);
    EXPECT_EQ(map.m_tiles[3].column, 3);
    map.m_changes = 8;
    map.Tile(4, 0);  // evicts the smallest stamp: entry 0 (5)
    EXPECT_EQ(map.m_tiles[0].column, 4);
    EXPECT_EQ(map.m_tiles[0].stamp, 8u);
    map.Tile(5, 0);  // entries 1 (6) next
    EXPECT_EQ(map.m_tiles[1].column, 5);
}

TEST(CompassTexture, DiscAndBackgroundRows) {
    const float f[2] = {0.6f, 0.8f};
    const float s = 4500.0f / (96 * 128);
    const CompassTexRows r = CompassTurnRows(f, 0.25f, 0.75f, s);
    const float want[3][4] = {{0.8f * s, 0.6f * s, 0, 0.25f}, {0.6f * s, -0.8f * s, 0, 0.75f}, {0, 0, s, 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(r.m[i][j], want[i][j]) << i << "," << j;
    const CompassTexRows b0 = CompassBackgroundStage0(f);
    EXPECT_FLOAT_EQ(b0.m[0][0], 0.4f);
    EXPECT_FLOAT_EQ(b0.m[1][1], -0.4f);
    EXPECT_FLOAT_EQ(b0.m[0][3], 0.5f);
    const float g[2] = {0, 1};
    const CompassTexRows b1 = CompassBackgroundStage1();
    EXPECT_EQ(b1.m[0][0], 0.5f);
    EXPECT_EQ(b1.m[1][1], -0.5f);
    EXPECT_NE(CompassBackgroundStage0(g).m[0][0], b0.m[0][0]);
}

}  // namespace
