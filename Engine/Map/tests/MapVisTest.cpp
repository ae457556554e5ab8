#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "Engine/Map/MapVis.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Engine/Map/tests/support/MapVisOracle.h"

namespace {

constexpr u32 W = MAP_VIS_WINDOW_CELLS;
constexpr float FAR_WATER = std::numeric_limits<float>::infinity();

// ---- The renderer's culling, recorded. Its rows count from the bottom. ----------------------------
struct CullCall {
    Vec2 cell;
    i32 firstRow, endRow;
};
std::vector<CullCall> g_cullCalls;
// Span of world row g; all columns unless a test narrows them.
std::function<GrCullSpan(i32)> g_span;

GrCullRect* FakeCull(const Vec2& cell, i32 firstRow, i32 endRow, GrCullSpan* spans, GrCullRect* rect) {
    g_cullCalls.push_back({cell, firstRow, endRow});
    for (i32 row = firstRow; row < endRow; ++row)
        spans[row - firstRow] = g_span ? g_span(row) : GrCullSpan{-1000000, 1000000};
    *rect = {-1000000, firstRow, 1000000, endRow};
    return rect;
}

bool Bit(u32 set, u32 level, u32 x, u32 y) {
    const u32* b = MapVisGetBits(set, level);
    return (b[y * MapVisLevelWords(level) + x / 32] >> (x % 32)) & 1;
}

// A map of tiles x tiles terrain chunks with its origin at (0, 0), and its height grid.
class MapVisTest : public testing::Test {
protected:
    void SetUp() override { Build(20); }
    void TearDown() override {
        MapVisSetHeights(nullptr);
        MapVisSetCullProcForTest(nullptr);
        MapSetCurrent(nullptr);
        MapVisReset();
        TrnHeightGridFree(&grid);
        g_cullCalls.clear();
        g_span = nullptr;
    }
    void Build(u32 tiles) {
        if (grid.tiles.tiles)
            TrnHeightGridFree(&grid);
        tileCount = tiles;
        side = float(tiles) * MAP_CHUNK_SIDE;
        const float rect[4] = {0.0f, 0.0f, side, side};
        MapSetCurrent(nullptr);
        MapTestInstallDefault(rect);
        TrnHeightGridCreate(&grid, tiles * 32, tiles * 32);
        Fill([](u32, u32) { return 0.0f; });
        MapVisSetCullProcForTest(FakeCull);
        MapVisReset();
        MapVisSetHeights(&grid.tiles);
    }
    template <class Z>
    void Fill(const Z& z) {
        for (u32 y = 0; y <= tileCount * 32; ++y)
            for (u32 x = 0; x <= tileCount * 32; ++x) *TrnGridSampleAt(&grid.tiles, x, y) = z(x, y);
        MapVisSetHeights(&grid.tiles);
    }
    // World position of sample (sx, sy) plus half a sample.
    float X(float sx) const { return (sx + 0.5f) * 96.0f; }
    float Y(float sy) const { return side - (sy + 0.5f) * 96.0f; }
    u32 Update(float sx, float sy, float eyeZ, float waterZ = FAR_WATER, u32* water = nullptr) {
        u32 changed = 9, waterVisible = 9;
        MapVisUpdate(&changed, &waterVisible, X(sx), Y(sy), eyeZ, waterZ);
        if (water)
            *water = waterVisible;
        return changed;
    }
    // Whether window cell (x, y) lies inside the map.
    bool Inside(u32 x, u32 y) const {
        const MapVisState st = MapVisGetStateForTest();
        const i32 sx = st.originX + 2 * i32(x), sy = st.originY + 2 * i32(y);
        return sx >= 0 && sy >= 0 && sx < i32(tileCount * 32) && sy < i32(tileCount * 32);
    }
    TrnHeightGrid grid{};
    u32 tileCount = 0;
    float side = 0;
};

TEST_F(MapVisTest, WindowFollowsTheCameraTile) {
    Update(300, 300, -500);
    MapVisState st = MapVisGetStateForTest();
    EXPECT_EQ(32, st.originX);
    EXPECT_EQ(32, st.rectX0);
    EXPECT_EQ(32 + 544, st.rectX1);
    Update(10, 300, -500);
    st = MapVisGetStateForTest();
    EXPECT_EQ(-256, st.originX);
    EXPECT_EQ(0, st.rectX0);
    EXPECT_EQ(-256 + 544, st.rectX1);
    // Anywhere on the map, and beyond it (clamped), the camera cell lies in the window's middle tile.
    for (float s : {-50.0f, 0.0f, 1.0f, 31.0f, 32.0f, 255.0f, 318.9f, 639.0f, 640.0f, 900.0f}) {
        Update(s, 639 - s, -500);
        st = MapVisGetStateForTest();
        EXPECT_GE(st.cameraX, 128u) << s;
        EXPECT_LE(st.cameraX, 143u) << s;
        EXPECT_GE(st.cameraY, 128u) << s;
        EXPECT_LE(st.cameraY, 143u) << s;
    }
}

TEST_F(MapVisTest, FlatGroundIsVisibleEverywhereAtEveryLevel) {
    // Centred, then against the map's corner where part of the window lies outside.
    for (float s : {320.0f, 5.0f}) {
        EXPECT_EQ(1u, Update(s, s, -500));
        u32 missing = 0;
        for (u32 y = 0; y < W; ++y)
            for (u32 x = 0; x < W; ++x)
                if (Inside(x, y) && !Bit(0, 0, x, y))
                    ++missing;
        EXPECT_EQ(0u, missing) << s;
        for (u32 l = 1; l < MAP_VIS_LEVELS; ++l)
            for (u32 y = 0; y < MapVisLevelWidth(l); ++y)
                for (u32 x = 0; x < MapVisLevelWidth(l); ++x)
                    if (Inside(x << l, y << l)) {
                        ASSERT_TRUE(Bit(0, l, x, y)) << l << " " << x << " " << y;
                    }
    }
}

TEST_F(MapVisTest, ARingAboveTheEyeHidesEverythingBehindIt) {
    // Camera in cell 160 of the map. The ring's cells stand 20 cells out, all their samples at -1000
    // (above the eye at -500).
    constexpr i32 C = 160, R = 20;
    Fill([](u32 x, u32 y) {
        const i32 cx = i32(x) / 2, cy = i32(y) / 2;
        // Sample (x, y) belongs to cells (x/2 - 1 .. x/2, ...) when x is even.
        for (i32 dy = -1; dy <= 0; ++dy)
            for (i32 dx = -1; dx <= 0; ++dx) {
                if ((dx && x % 2) || (dy && y % 2))
                    continue;
                if (std::max(std::abs(cx + dx - C), std::abs(cy + dy - C)) == R)
                    return -1000.0f;
            }
        return 0.0f;
    });
    Update(2 * C + 0.5f, 2 * C + 0.5f, -500);
    const MapVisState st = MapVisGetStateForTest();
    ASSERT_EQ(u32(C - st.originX / 2), st.cameraX);
    u32 ringHidden = 0, behindVisible = 0;
    for (u32 y = 0; y < W; ++y)
        for (u32 x = 0; x < W; ++x) {
            const i32 d = std::max(std::abs(i32(x) - i32(st.cameraX)), std::abs(i32(y) - i32(st.cameraY)));
            if (d == R && !Bit(0, 0, x, y))
                ++ringHidden;
            // Cells at R + 1 share the ring's edge samples, so their tops reach above the horizon.
            if (d >= R + 2 && Bit(0, 0, x, y))
                ++behindVisible;
        }
    EXPECT_EQ(0u, ringHidden);
    EXPECT_EQ(0u, behindVisible);
}

TEST_F(MapVisTest, RecomputesOnlyOnANewCellARiseOrNewWater) {
    EXPECT_EQ(1u, Update(320, 320, -500));
    EXPECT_EQ(0u, Update(320, 320, -500));
    // Moving down within the cell keeps it.
    EXPECT_EQ(0u, Update(320.5f, 320, -400));
    EXPECT_EQ(0u, Update(320, 320.5f, -100));
    // A new cell recomputes.
    EXPECT_EQ(1u, Update(322, 320, -100));
    // The last eye height is kept 50 above the eye of the last computation.
    EXPECT_EQ(0u, Update(322, 320, -140));
    EXPECT_EQ(1u, Update(322, 320, -160));
    // A new water level.
    EXPECT_EQ(1u, Update(322, 320, -160, 1000.0f));
    EXPECT_EQ(0u, Update(322, 320, -160, 1000.0f));
    EXPECT_EQ(1u, Update(322, 320, -160, 900.0f));
}

TEST_F(MapVisTest, WaterAboveTheTerrainMarksWhatLiesBeyondTheFirstCell) {
    // Bumpy terrain between -300 and 0; water at -400 above all of it.
    Fill([](u32 x, u32 y) { return -150.0f - 150.0f * std::sin(float(x) * 0.21f) * std::cos(float(y) * 0.17f); });
    u32 water = 9;
    Update(320, 320, -600, -400.0f, &water);
    EXPECT_EQ(1u, water);
    const MapVisState st = MapVisGetStateForTest();
    u32 extra = 0, missing = 0;
    for (u32 y = 0; y < W; ++y)
        for (u32 x = 0; x < W; ++x) {
            const i32 d = std::max(std::abs(i32(x) - i32(st.cameraX)), std::abs(i32(y) - i32(st.cameraY)));
            if (Bit(1, 0, x, y) && !Bit(0, 0, x, y))
                ++extra;
            if (d >= 2 && Bit(0, 0, x, y) && !Bit(1, 0, x, y))
                ++missing;
        }
    EXPECT_EQ(0u, extra);
    EXPECT_EQ(0u, missing);
    // Water below all terrain: no cell of set 1.
    Update(320, 320, -600, 10.0f, &water);
    EXPECT_EQ(0u, water);
    for (u32 y = 0; y < W; ++y)
        for (u32 x = 0; x < W; ++x) ASSERT_FALSE(Bit(1, 0, x, y));
}

TEST_F(MapVisTest, ResetRebuildsAndAMoveByATileBuildsOneColumn) {
    MapVisSetHeightMargin(100.0f);
    const u32 before = MapVisGetStateForTest().tileBuilds;
    EXPECT_EQ(1u, Update(330, 330, -500));
    EXPECT_EQ(289u, MapVisGetStateForTest().tileBuilds - before);
    EXPECT_EQ(-100.0f, MapVisGetHeightForTest(136, 136).top);
    // Across one tile boundary: one column of 17 tiles.
    EXPECT_EQ(1u, Update(352, 330, -500));
    EXPECT_EQ(289u + 17u, MapVisGetStateForTest().tileBuilds - before);
    // And back: the cache still holds the old column.
    EXPECT_EQ(1u, Update(330, 330, -500));
    EXPECT_EQ(289u + 17u, MapVisGetStateForTest().tileBuilds - before);
    EXPECT_EQ(0u, Update(330, 330, -500));
    MapVisReset();
    EXPECT_EQ(MAP_VIS_DEFAULT_MARGIN, MapVisGetHeightMargin());
    EXPECT_EQ(1u, Update(330, 330, -500));
    EXPECT_EQ(289u * 2 + 17u, MapVisGetStateForTest().tileBuilds - before);
    EXPECT_EQ(-240.0f, MapVisGetHeightForTest(136, 136).top);
}

TEST_F(MapVisTest, HeightsComeFromTheSamplesClampedAtZeroWithWalls) {
    // Cell (c, c) of the map reads samples 2c .. 2c + 2.
    Fill([](u32 x, u32 y) {
        if (x == 322 && y == 322)
            return -700.0f;
        if (x == 324 && y == 320)
            return 300.0f;  // below the zero plane
        if (x == 330 && y == 330)
            return std::numeric_limits<float>::quiet_NaN();
        return -20.0f;
    });
    Update(320, 320, -500);
    const MapVisState st = MapVisGetStateForTest();
    const u32 base = u32(160 - st.originX / 2);
    ASSERT_EQ(base, st.cameraX);
    // Sample (322, 322) is the corner of cells 160 and 161.
    for (u32 c : {base, base + 1}) {
        EXPECT_EQ(-700.0f - 240.0f, MapVisGetHeightForTest(c, c).top);
        EXPECT_EQ(-20.0f, MapVisGetHeightForTest(c, c).bottom);
    }
    EXPECT_EQ(0.0f, MapVisGetHeightForTest(base + 2, base).bottom);
    EXPECT_EQ(-20.0f - 240.0f, MapVisGetHeightForTest(base + 2, base).top);
    EXPECT_EQ(-3.4028235e38f, MapVisGetHeightForTest(base + 5, base + 5).bottom);
    EXPECT_EQ(-3.4028235e38f, MapVisGetHeightForTest(base + 4, base + 4).top);
    // The outer ring and cells outside the map.
    EXPECT_EQ(-std::numeric_limits<float>::infinity(), MapVisGetHeightForTest(0, 100).bottom);
    EXPECT_EQ(-std::numeric_limits<float>::infinity(), MapVisGetHeightForTest(100, 271).top);
    Update(5, 5, -500);
    EXPECT_EQ(-3.4028235e38f, MapVisGetHeightForTest(10, 10).top);
}

TEST_F(MapVisTest, VisDataFeedLowersTopsUntilToggledOff) {
    MapRecord* record = MapGetCurrent();
    // Tile (10, 10) gets one height of -900 on every cell; the chunk's margin is 100.
    std::vector<u8> block(4 * 400, 0xFF);
    LeWrite32(block.data() + 4 * (10 * 20 + 10), u32(block.size()));
    const u8 tile[] = {0, 0, 0, 0, 0, 0, 0x61, 0xC4, 1, 1, 254};  // base 0, step -900
    block.insert(block.end(), std::begin(tile), std::end(tile));
    MapTestBytes chunk(16);
    LeWrite32(chunk.data(), MAP_VIS_DATA_MAGIC);
    LeWriteF32(chunk.data() + 8, 100.0f);
    LeWrite32(chunk.data() + 12, u32(block.size()));
    chunk.insert(chunk.end(), block.begin(), block.end());
    ASSERT_EQ(1u, MapVisDataImport(MAP_CODE_BLOATED, u"m", 0, 0, u32(chunk.size()), chunk.data(), nullptr, nullptr,
                                   record));
    ASSERT_NE(nullptr, record->visData);
    Update(330, 330, -500);
    const u32 c = u32(165 - MapVisGetStateForTest().originX / 2);
    EXPECT_EQ(-900.0f, MapVisGetHeightForTest(c, c).top);
    EXPECT_EQ(-100.0f, MapVisGetHeightForTest(c + 20, c).top);
    MapToggleVisDataFeed();
    Update(330, 330, -500);
    EXPECT_EQ(-240.0f, MapVisGetHeightForTest(c, c).top);
    MapToggleVisDataFeed();
    // The map's own margin comes back with the feed.
    EXPECT_EQ(100.0f, MapVisGetHeightMargin());
    Update(330, 330, -500);
    EXPECT_EQ(-900.0f, MapVisGetHeightForTest(c, c).top);
}

TEST_F(MapVisTest, LevelsAreTheTwoByTwoOrOfTheLevelBelow) {
    const u32 words[MAP_VIS_LEVELS] = {9, 5, 3, 2, 1};
    for (u32 l = 0; l < MAP_VIS_LEVELS; ++l) EXPECT_EQ(words[l], MapVisLevelWords(l));
    const u8* pair = MapVisPairTable();
    for (u32 v = 0; v < 65536; ++v) {
        u32 expected = 0;
        for (u32 k = 0; k < 8; ++k) expected |= (((v >> (2 * k)) & 3) ? 1u : 0u) << k;
        ASSERT_EQ(expected, pair[v]) << v;
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> bump(-800.0f, 0.0f);
    std::vector<float> peaks(64);
    for (float& p : peaks) p = bump(rng);
    Fill([&](u32 x, u32 y) { return peaks[(x / 9 + 5 * (y / 11)) % 64]; });
    Update(300, 333, -300);
    for (u32 set = 0; set < MAP_VIS_SETS; ++set)
        for (u32 l = 0; l + 1 < MAP_VIS_LEVELS; ++l) {
            const u32 width = MapVisLevelWidth(l + 1);
            for (u32 y = 0; y < width; ++y)
                for (u32 x = 0; x < 32 * MapVisLevelWords(l + 1); ++x) {
                    const bool expected = x < width && (Bit(set, l, 2 * x, 2 * y) || Bit(set, l, 2 * x + 1, 2 * y) ||
                                                        Bit(set, l, 2 * x, 2 * y + 1) || Bit(set, l, 2 * x + 1, 2 * y + 1));
                    ASSERT_EQ(expected, Bit(set, l + 1, x, y)) << set << " " << l << " " << x << " " << y;
                }
        }
}

TEST_F(MapVisTest, ColumnsOutsideTheViewSpanAreCleared) {
    // World row g sees columns [first column + (g mod 40), + 100).
    Update(320, 320, -500);
    const MapVisState st = MapVisGetStateForTest();
    const i32 firstColumn = st.originX / 2;  // the map starts at x = 0
    g_span = [&](i32 row) { return GrCullSpan{firstColumn + (row % 40 + 40) % 40, firstColumn + (row % 40 + 40) % 40 + 100}; };
    g_cullCalls.clear();
    Update(320, 320, -500);
    ASSERT_EQ(1u, g_cullCalls.size());
    const CullCall call = g_cullCalls[0];
    EXPECT_EQ(192.0f, call.cell.x);
    EXPECT_EQ(192.0f, call.cell.y);
    // The window's top row lies at world y = side - 96 * origin y.
    EXPECT_EQ(i32(std::lround((side - 96.0f * float(st.originY)) / 192.0f)), call.endRow);
    EXPECT_EQ(call.endRow - i32(W), call.firstRow);
    for (u32 y = 0; y < W; ++y) {
        const i32 row = call.endRow - 1 - i32(y);
        const u32 first = u32((row % 40 + 40) % 40);
        for (u32 x = 0; x < W; ++x)
            ASSERT_EQ(Inside(x, y) && x >= first && x < first + 100, Bit(0, 0, x, y)) << x << " " << y;
    }
}

TEST_F(MapVisTest, WithoutTerrainOrWithABadEyeNothingChanges) {
    MapVisSetHeights(nullptr);
    u32 changed = 9, water = 9;
    MapVisUpdate(&changed, &water, X(320), Y(320), -500, FAR_WATER);
    EXPECT_EQ(0u, changed);
    EXPECT_EQ(1u, water);
    for (u32 l = 0; l < MAP_VIS_LEVELS; ++l)
        for (u32 y = 0; y < MapVisLevelWidth(l); ++y)
            for (u32 x = 0; x < 32 * MapVisLevelWords(l); ++x) ASSERT_EQ(x < MapVisLevelWidth(l), Bit(0, l, x, y));
    MapVisSetHeights(&grid.tiles);
    Update(320, 320, -500);
    const std::vector<u32> before(MapVisGetBits(0, 0), MapVisGetBits(0, 0) + W * 9);
    const MapVisState st = MapVisGetStateForTest();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (auto eye : {std::array<float, 3>{nan, 0, 0}, {0, std::numeric_limits<float>::infinity(), 0}, {0, 0, nan}}) {
        MapVisUpdate(&changed, &water, eye[0], eye[1], eye[2], FAR_WATER);
        EXPECT_EQ(0u, changed);
        EXPECT_EQ(st.originX, MapVisGetStateForTest().originX);
        EXPECT_EQ(before, std::vector<u32>(MapVisGetBits(0, 0), MapVisGetBits(0, 0) + W * 9));
    }
}

TEST_F(MapVisTest, ConservativeAgainstTheExactLineOfSight) {
    // Round hills seen from a game-view eye 250 to 800 units above the ground. Measured with this
    // set-up: 0.14 %; twice as many hills give about 0.5 %. The misses are grazing lines that clear
    // a bottom by a few units, between rays far from the camera.
    Build(8);
    // About one hill to ten chunks, as on the larger maps the game draws.
    constexpr u32 HILLS = 6;
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    u32 seen = 0, missed = 0;
    for (u32 terrain = 0; terrain < 50; ++terrain) {
        // Hills of 300 to 1,500 units, 20 to 80 samples across, on a plain at -200.
        float hx[HILLS], hy[HILLS], hr[HILLS], hh[HILLS];
        for (u32 k = 0; k < HILLS; ++k) {
            hx[k] = 256.0f * u(rng);
            hy[k] = 256.0f * u(rng);
            hr[k] = 20.0f + 60.0f * u(rng);
            hh[k] = 300.0f + 1200.0f * u(rng);
        }
        // A round hill is the product of two bells, one per axis.
        constexpr u32 S = 8 * 32 + 1;
        std::vector<float> bellX(HILLS * S), bellY(HILLS * S);
        for (u32 k = 0; k < HILLS; ++k)
            for (u32 i = 0; i < S; ++i) {
                const float dx = (float(i) - hx[k]) / hr[k], dy = (float(i) - hy[k]) / hr[k];
                bellX[k * S + i] = hh[k] * std::exp(-dx * dx);
                bellY[k * S + i] = std::exp(-dy * dy);
            }
        auto z = [&](u32 x, u32 y) {
            float v = -200.0f;
            for (u32 k = 0; k < HILLS; ++k) v -= bellX[k * S + x] * bellY[k * S + y];
            return v;
        };
        Fill(z);
        const float cs = 48.0f + 160.0f * u(rng);
        const float eyeZ = std::min(z(u32(cs), u32(cs)), 0.0f) - 250.0f - 550.0f * u(rng);
        MapVisReset();
        Update(cs, cs, eyeZ);
        const MapVisState st = MapVisGetStateForTest();
        const MapVisHeights h = MapVisCopyHeights();
        for (u32 y = 1; y + 1 < W; y += 5)
            for (u32 x = 1; x + 1 < W; x += 5) {
                if (!Inside(x, y) || (x == st.cameraX && y == st.cameraY))
                    continue;
                if (!MapVisOracleSees(h, st.cameraX, st.cameraY, eyeZ, x, y))
                    continue;
                ++seen;
                if (!Bit(0, 0, x, y))
                    ++missed;
            }
    }
    const double fraction = seen ? double(missed) / double(seen) : 0.0;
    std::printf("cells the line of sight sees but set 0 hides: %u of %u (%.4f %%)\n", missed, seen, 100.0 * fraction);
    EXPECT_GT(seen, 1000u);
    EXPECT_LT(fraction, 0.005);
}

// ---- Rebasing and the partition query -------------------------------------------------------------

TEST(MapVisRectTest, RebasesOntoTheWindow) {
    struct Case {
        MapVisRect in;
        i32 tx, ty;
        u32 level;
        MapVisRect out;
    };
    const Case cases[] = {
        {{10, 12, 11, 13}, 10, 12, 4, {8, 8, 9, 9}},
        {{165, 40, 170, 41}, 10, 2, 0, {133, 136, 138, 137}},
        // Level 2: four cells a tile; tile 3 lies 7 tiles left of base tile 10, at window tile 1.
        {{13, 50, 15, 52}, 10, 12, 2, {5, 34, 7, 36}},
        // A start left of the window is cut at 0; the far edge keeps its place.
        {{0, 0, 20, 3}, 10, 8, 1, {0, 0, 4, 3}},
        {{3, 5, 9, 6}, 12, 8, 1, {0, 5, -23, 6}},
    };
    for (const Case& c : cases) {
        MapVisRect out{};
        MapVisRectToWindow(c.in, c.tx, c.ty, c.level, &out);
        EXPECT_EQ(c.out.x0, out.x0) << c.in.x0;
        EXPECT_EQ(c.out.y0, out.y0) << c.in.x0;
        EXPECT_EQ(c.out.x1, out.x1) << c.in.x0;
        EXPECT_EQ(c.out.y1, out.y1) << c.in.x0;
    }
}

struct Object {
    PartitionNode node;
};

class PartitionQueryVisibleTest : public testing::Test {
protected:
    void SetUp() override {
        owner.partition.nodeOffset = 0;
        // 20 x 20 chunks: 40 cells of 1536 units a side, matching level 3.
        PartitionInitialize(&owner.partition, {0.0f, 0.0f, 61440.0f, 61440.0f}, 16);
        owner.level = 3;
        owner.queryRadius = 2;
    }
    void Put(u32 i, u32 j) {
        objects.emplace_back(new Object{});
        const float x = 1536.0f * float(i) + 700.0f, y = 61440.0f - 1536.0f * float(j) - 700.0f;
        const float at[2] = {x, y};
        PartitionInsertRadius(&owner.partition, objects.back().get(), at, 10.0f);
    }
    void TearDown() override { PartitionRemoveAll(&owner.partition); }
    MapVisPartition owner;
    std::vector<std::unique_ptr<Object>> objects;
};

TEST_F(PartitionQueryVisibleTest, AppendsTheMarkedNonEmptyCellsAroundTheCamera) {
    // Camera at sample (330, 170): level-3 cell (20, 10), tile (10, 5). Window cell of map cell i
    // at level 3 is i + 2 (8 - 10) = i - 4 across, j + 2 (8 - 5) = j + 6 down.
    const float camera[2] = {330.5f * 96.0f, 61440.0f - 170.5f * 96.0f};
    std::vector<u32> a(34 * 2), b(34 * 2);
    auto set = [](std::vector<u32>& bits, u32 i, u32 j) {
        const u32 x = i - 4, y = j + 6;
        bits[y * 2 + x / 32] |= 1u << (x % 32);
    };
    for (u32 j = 7; j < 13; ++j)
        for (u32 i = 17; i < 23; ++i) Put(i, j);
    set(a, 18, 8);
    set(a, 19, 9);
    set(b, 19, 9);
    set(b, 21, 11);
    set(a, 17, 10);  // outside the block: left of cell - 2
    set(b, 22, 10);  // outside: the block ends before cell + 2
    Put(5, 5);
    owner.partition.result.Push(&owner.partition.cells[5 * 40 + 5]);
    PartitionQueryVisible(&owner, camera, a.data(), b.data());
    std::vector<std::tuple<u32, u32, u32>> got;
    for (PartitionCell* c : owner.partition.result) {
        const u32 index = u32(c - owner.partition.cells.Data());
        got.emplace_back(index % 40, index / 40, c->visibility);
    }
    const std::vector<std::tuple<u32, u32, u32>> expected = {{18, 8, 1}, {19, 9, 3}, {21, 11, 2}};
    EXPECT_EQ(expected, got);
    // A marked but empty cell is left out.
    PartitionRemoveAll(&owner.partition);
    PartitionQueryVisible(&owner, camera, a.data(), b.data());
    EXPECT_EQ(0u, owner.partition.result.Count());
    // A camera that is no number sees nothing.
    Put(19, 9);
    const float bad[2] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
    PartitionQueryVisible(&owner, bad, a.data(), b.data());
    EXPECT_EQ(0u, owner.partition.result.Count());
}

TEST(PartitionQueryVisibleDeathTest, UninitialisedPartitionFails) {
    MapVisPartition owner;
    std::vector<u32> bits(34 * 2);
    const float camera[2] = {0.0f, 0.0f};
    EXPECT_DEATH(PartitionQueryVisible(&owner, camera, bits.data(), bits.data()), "");
}

}  // namespace
