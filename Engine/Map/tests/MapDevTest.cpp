// The developer commands on a default map: the path texture over the terrain.
#include <gtest/gtest.h>

#include "Engine/Gr/tests/GrTestDevice.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/tests/support/MapTestMap.h"

namespace {

testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new GrTestEnvironment);

class MapDevTest : public GrSceneFixture {
protected:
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
    MapGetTerrainSpacing(spacing, 0);
    EXPECT_EQ(spacing[0], 3072.0f);
    u32 samples[4] = {};
    MapGetTerrainSampleRect(samples);
    EXPECT_GT(samples[2], 0u);
    // The light modes beyond 2 are refused before the environment sees them.
    MapSetEnvLightMode(9);
}

}  // namespace
