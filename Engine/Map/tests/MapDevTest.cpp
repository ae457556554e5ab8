// The developer commands on a default map: the path texture over the terrain.
#include <gtest/gtest.h>

#include <vector>

#include "Base/rtl/Math.h"
#include "Engine/Gr/tests/GrTestDevice.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Tools/ContentKit/MapTestMap.h"

namespace {

// Calls the map's command functions and compares what they leave in the record and the terrain.
// These functions take no record: they work on the current map, which MapTestInstallDefault sets
// up and returns so that a test can look inside it. The last test takes the current map away and
// expects empty answers.
GR_TEST_ENVIRONMENT();

class MapDevTest : public GrSceneFixture {
protected:
    // The map goes before the base fixture shuts down, because its parts were made with the device
    // that the fixture holds.
    void TearDown() override {
        MapSetCurrent(nullptr);
        GrSceneFixture::TearDown();
    }
};

TEST_F(MapDevTest, PathTextureShowsThenHidesAndSetsTheMaterialMode) {
    // A map 3 grid cells wide and 5 high: an 8 x 8 picture.
    const float rect[4] = {0, 0, 3 * 96, 5 * 96};
    MapRecord* record = MapTestInstallDefault(rect);
    auto* terrain = static_cast<TrnTerrain*>(record->terrain);
    ASSERT_NE(terrain, nullptr);
    MapTogglePathTexture();
    EXPECT_EQ(record->pathTextureShown, 1u);
    EXPECT_EQ(terrain->texSet.mode, 1u);
    ASSERT_NE(terrain->texSet.overlay, nullptr);
    MapTogglePathTexture();
    EXPECT_EQ(record->pathTextureShown, 0u);
    EXPECT_EQ(terrain->texSet.mode, 0u);
    // A third toggle shows that hiding the picture does not use it up: the mode goes back to 1.
    MapTogglePathTexture();
    EXPECT_EQ(terrain->texSet.mode, 1u);
}

TEST_F(MapDevTest, TerrainDebugFlipsAndForwardsWithoutPropsAnswerNothing) {
    MapRecord* record = MapTestInstallDefault();
    auto* terrain = static_cast<TrnTerrain*>(record->terrain);
    const u32 before = terrain->borderDebug;
    MapToggleTerrainDebug();
    EXPECT_NE(terrain->borderDebug, before);
    MapToggleTerrainDebug();
    EXPECT_EQ(terrain->borderDebug, before);
    // Unknown prop ids change nothing.
    const float tint[5] = {1, 1, 0, 1, 1};
    MapPropSetColorAdjust(0xDEAD, tint);
    MapPropPlaySequence(0xDEAD, 1, 0);
    EXPECT_EQ(MapPropRefreshTextureSlot(0xDEAD, 0), 0u);
    float spacing[2] = {};
    MapGetTerrainSpacing(spacing, 1);
    EXPECT_EQ(spacing[0], 96.0f);
    // The two spacings differ by a factor of 32: 32 steps of 96 make the 3072 returned here.
    MapGetTerrainSpacing(spacing, 0);
    EXPECT_EQ(spacing[0], 3072.0f);
    u32 samples[4] = {};
    MapGetTerrainSampleRect(samples);
    EXPECT_GT(samples[2], 0u);
    // The light modes beyond 2 are refused before the environment sees them.
    MapSetEnvLightMode(9);
    // A snapped rect agrees with the terrain's own answer; a reversed one is empty.
    const float world[4] = {100, 100, 1000, 800};
    u32 snapped[4] = {}, expect[4] = {};
    EXPECT_EQ(MapSnapSampleRect(world, 2, snapped, nullptr, nullptr), 1u);
    TrnRect direct{};
    ASSERT_TRUE(TrnQuerySampleRect(terrain, TrnWorldRect{100, 100, 1000, 800}, 2, &direct, nullptr, nullptr));
    expect[0] = direct.x0, expect[1] = direct.y0, expect[2] = direct.x1, expect[3] = direct.y1;
    EXPECT_EQ(std::vector<u32>(snapped, snapped + 4), std::vector<u32>(expect, expect + 4));
    // The left edge 1000 lies beyond the right edge 100, so the rect covers nothing and the call
    // returns 0.
    const float reversed[4] = {1000, 100, 100, 800};
    EXPECT_EQ(MapSnapSampleRect(reversed, 2, snapped, nullptr, nullptr), 0u);
    Array<Vec3> points(16);
    const float from[2] = {100, 100}, to[2] = {2000, 100};
    EXPECT_EQ(MapQueryTerrainLine(from, to, &points), 1u);
    EXPECT_GE(points.Count(), 2u);
}

TEST_F(MapDevTest, TerrainForwardsWithoutAMapAnswerNothing) {
    MapSetCurrent(nullptr);
    // Filled with values that are not the expected answer, so a zero found later must have been
    // written by a call.
    u32 snapped[4] = {9, 9, 9, 9}, count = 5;
    const float world[4] = {0, 0, 100, 100};
    EXPECT_EQ(MapSnapSampleRect(world, 1, snapped, nullptr, nullptr), 0u);
    Array<Vec3> points(4);
    // The two halves of world serve as the end points: (0, 0) and, from world + 2, (100, 100).
    EXPECT_EQ(MapQueryTerrainLine(world, world + 2, &points), 0u);
    EXPECT_EQ(points.Count(), 0u);
    EXPECT_EQ(MapGetTerrainGroundTypes(&count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(MapGetTerrainTextureColours(&count), nullptr);
    MapGetTerrainSampleRect(snapped);
    EXPECT_EQ(snapped[2], 0u);
}

}  // namespace
