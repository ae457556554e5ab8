// The visibility debug drawing: the dimming table, the picture (one golden, checked once by eye),
// the box model's kinds, and the models' lives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/Png.h"
#include "Base/rtl/tests/PngRead.h"
#include "Engine/Gr/tests/GrTestDevice.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/tests/support/MapVisDebugScene.h"

namespace {

GR_TEST_ENVIRONMENT();

constexpr u32 SIDE = MAP_VIS_DEBUG_SIDE;
constexpr char GOLDEN[] = "MapVisDebug.png";

u32 Live() {
    return HandleGetPoolStats().live;
}

struct Cone {
    float x, y, height;
};
// Hills as cones (square roots round exactly, so the picture is the same on every build).
float Cones(u32 x, u32 y) {
    constexpr Cone CONES[] = {{300, 250, 1500}, {360, 330, 900}, {250, 340, 1200}, {420, 220, 2000}};
    float z = 0.0f;
    for (const Cone& c : CONES) {
        const float dx = float(x) - c.x, dy = float(y) - c.y;
        z = std::min(z, std::sqrt(dx * dx + dy * dy) * 40.0f - c.height);
    }
    return z;
}

class MapVisDebugTest : public GrSceneFixture {
protected:
    void SetUp() override {
        GrSceneFixture::SetUp();
        m_world.Open();
    }
    void TearDown() override {
        m_world.Close();
        GrSceneFixture::TearDown();
    }
    template <class Z>
    void Fill(const Z& z) {
        m_world.Fill(z);
    }
    static void Update(float sx, float sy, float eyeZ, float waterZ) {
        mapvisdebug::World::Update(sx, sy, eyeZ, waterZ);
    }
    std::vector<u16> Picture() {
        std::vector<u16> pixels(SIDE * SIDE);
        MapVisDebugPicture(pixels.data());
        return pixels;
    }
    mapvisdebug::World m_world;
};

u32 Field(u16 c, u32 shift, u32 bits) {
    return (c >> shift) & ((1u << bits) - 1);
}

TEST(MapVisDimTableTest, HalvesEachFieldWithoutBleeding) {
    const u16* dim = MapVisDimTable();
    for (u32 c = 0; c < 65536; ++c) {
        const u16 v = u16(c), w = dim[c];
        ASSERT_EQ(Field(w, 11, 5), Field(v, 11, 5) / 2) << c;
        ASSERT_EQ(Field(w, 5, 6), Field(v, 5, 6) / 2) << c;
        ASSERT_EQ(Field(w, 0, 5), Field(v, 0, 5) / 2) << c;
    }
}

// Flat ground, everything visible: ground (or water) everywhere inside the map, black outside it,
// nothing dimmed.
TEST_F(MapVisDebugTest, FlatGroundShowsPlainGroundOrWaterAndBlackBeyondTheMap) {
    Fill([](u32, u32) { return 0.0f; });
    struct Case {
        float waterZ;
        u16 inside;
    };
    for (const Case& c : {Case{INFINITY, MAP_VIS_DEBUG_GROUND}, Case{-10.0f, MAP_VIS_DEBUG_WATER}}) {
        Update(10.0f, 10.0f, -500.0f, c.waterZ);  // map corner: the window's first 128 cells lie outside
        const std::vector<u16> p = Picture();
        const u32 outside = 128 - MAP_VIS_DEBUG_FIRST;  // picture rows and columns before the map
        for (u32 y = 0; y < SIDE; ++y)
            for (u32 x = 0; x < SIDE; ++x) {
                const bool in = x >= outside && y >= outside;
                ASSERT_EQ(p[y * SIDE + x], in ? c.inside : 0) << x << "," << y << " water " << c.waterZ;
            }
    }
}

// A scene whose picture no ray path changes (see MapVisDebugScene.h): the water basin, raised
// ground, black beyond the map's west and south edges, and the view's limit dimming a band once and,
// where a whole level-4 block lies outside the view, twice.
TEST_F(MapVisDebugTest, PictureMatchesTheGolden) {
    mapvisdebug::ShowGoldenScene(&m_world);
    const std::vector<u16> p = Picture();
    // Nothing in view is hidden: the reason the golden holds for any ray path.
    using namespace mapvisdebug::golden;
    for (u32 y = 0; y + MAP_VIS_DEBUG_FIRST < WINDOW_SOUTH; ++y)
        for (u32 x = WINDOW_VIEW - MAP_VIS_DEBUG_FIRST; x < SIDE; ++x) {
            const u16 c = p[y * SIDE + x];
            ASSERT_TRUE(c == MAP_VIS_DEBUG_GROUND || c == MAP_VIS_DEBUG_WATER) << x << "," << y;
        }
    const std::vector<u8> rgb = mapvisdebug::PictureRgb();
    if (const char* out = std::getenv("QZ_GOLDEN_OUT")) {
        const std::vector<u8> png = PngEncode(SIDE, SIDE, 3, rgb.data(), SIDE * 3);
        FILE* f = std::fopen((std::string(out) + "/" + GOLDEN).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::fwrite(png.data(), 1, png.size(), f), png.size());
        std::fclose(f);
        GTEST_SKIP() << "golden written";
    }
    const PngImage want = PngReadFile(std::string(QZ_SOURCE_DIR) + "/Engine/Map/tests/" + GOLDEN);
    ASSERT_EQ(want.error, "");
    ASSERT_EQ(want.width, SIDE);
    ASSERT_EQ(want.height, SIDE);
    ASSERT_EQ(want.channels, 3u);
    u32 differing = 0;
    for (size_t i = 0; i < rgb.size(); ++i) differing += want.pixels[i] != rgb[i];
    EXPECT_EQ(differing, 0u);
}

// Every in-map cell within 16 of the camera cell gets one box of its kind; cells outside the map
// none.
TEST_F(MapVisDebugTest, BoxesSortCellsIntoVisibleHiddenAndCamera) {
    struct Case {
        const char* name;
        float sx, sy;
        bool hills;
        u32 expectedCells;
    };
    const Case cases[] = {
        {"flat, middle", 320.0f, 300.0f, false, 33 * 33},
        // Camera cell 5 from the map's left and top edges: 16 + 1 + 5 cells a side.
        {"flat, corner", 10.0f, 10.0f, false, 22 * 22},
        // A hill's peak 12.5 cells east: its far side hides cells within the boxes' reach.
        {"hills", 335.0f, 330.0f, true, 33 * 33},
    };
    for (const Case& c : cases) {
        if (c.hills)
            Fill(Cones);
        else
            Fill([](u32, u32) { return 0.0f; });
        Update(c.sx, c.sy, c.hills ? -260.0f : -500.0f, INFINITY);
        ASSERT_EQ(MapVisDebugBuild(), 1u) << c.name;
        u32 counts[MAP_VIS_DEBUG_KINDS];
        MapVisDebugBoxCounts(counts);
        EXPECT_EQ(counts[MAP_VIS_DEBUG_CAMERA], 1u) << c.name;
        EXPECT_EQ(counts[MAP_VIS_DEBUG_VISIBLE] + counts[MAP_VIS_DEBUG_HIDDEN] + 1, c.expectedCells)
            << c.name;
        if (c.hills) {
            EXPECT_GT(counts[MAP_VIS_DEBUG_HIDDEN], 0u) << c.name;
        }
        else
            EXPECT_EQ(counts[MAP_VIS_DEBUG_HIDDEN], 0u) << c.name;
        EXPECT_NE(MapVisDebugBoxes(), nullptr);
        EXPECT_NE(MapVisDebugQuad(), nullptr);
    }
}

// Nothing to show without terrain heights; a rebuild and the unload let the old models go.
TEST_F(MapVisDebugTest, ModelsLiveUntilTheNextBuildOrTheUnload) {
    const u32 before = Live();
    EXPECT_EQ(MapVisDebugBuild(), 0u);
    EXPECT_EQ(MapVisDebugBoxes(), nullptr);
    EXPECT_EQ(MapVisDebugQuad(), nullptr);
    Fill(Cones);
    Update(320.0f, 300.0f, -260.0f, -100.0f);
    ASSERT_EQ(MapVisDebugBuild(), 1u);
    GrDeviceFlush(nullptr);
    const u32 built = Live();
    EXPECT_GT(built, before);
    ASSERT_EQ(MapVisDebugBuild(), 1u);
    GrDeviceFlush(nullptr);
    EXPECT_EQ(Live(), built);
    // Heights that are no numbers make every cell a wall: a black picture and no boxes.
    Fill([](u32, u32) { return NAN; });
    Update(320.0f, 300.0f, -260.0f, -100.0f);
    ASSERT_EQ(MapVisDebugBuild(), 1u);
    EXPECT_EQ(MapVisDebugBoxes(), nullptr);
    EXPECT_NE(MapVisDebugQuad(), nullptr);
    const std::vector<u16> p = Picture();
    EXPECT_EQ(std::count(p.begin(), p.end(), u16(0)), i64(p.size()));
    MapVisClear();
    GrDeviceFlush(nullptr);
    EXPECT_EQ(MapVisDebugBoxes(), nullptr);
    EXPECT_EQ(MapVisDebugQuad(), nullptr);
    EXPECT_EQ(Live(), before);
}

}  // namespace
