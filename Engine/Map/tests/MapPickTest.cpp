// The map's picks and prop-plane answers over the props' fake model service: the nearer prop wins,
// and at equal distance the earlier one; a prop's collision names its path plane unless the terrain
// is nearer; on a prop plane the higher of terrain and prop surface is the ground.
#include <new>

#include "Base/rtl/Mem.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/tests/support/PathRouteTestMaps.h"
#include "Engine/Map/Terrain/tests/TrnQueryFixture.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Engine/Map/tests/support/PropsTestFixture.h"

namespace {

class MapPickTest : public PropsTestBase {
protected:
    void SetUp() override {
        PropsTestBase::SetUp();
        const float rect[4] = {0, 0, PROPS_TEST_RECT[2], PROPS_TEST_RECT[3]};
        record = MapTestInstallBare(rect);
    }
    void TearDown() override {
        record->props = nullptr;
        record->path = nullptr;
        record->terrain = nullptr;
        MapTestRemoveBare();
        PropsTestBase::TearDown();
    }
    // Two props on the ray, drawn once so that their models answer the ray test.
    void TwoOnTheRay() {
        Load({.placements = {PropsTestAt(1000, 1000), PropsTestAt(1000, 1000), PropsTestAt(5000, 5000)}});
        record->props = props;
        const float camera[3] = {800, 1000, -50}, target[3] = {1200, 1000, -50};
        PropsUpdate(props, camera, target, 30000.0f);
        DrawMain(0.1f, 1);
    }
    void Hit(u32 prop, float distance) { fake.renderHits[fake.renderModelsOf[P(prop)->model][0]] = distance; }
    // Four props at one place, the last owning the bridge's plane 1 (its first geometry), over a
    // flat terrain at z 0 covering (0, 0) - (3072, 3072).
    void PropOverBridge() {
        Load({.placements = {PropsTestAt(1000, 1000), PropsTestAt(1000, 1000), PropsTestAt(1000, 1000),
                             PropsTestAt(1000, 1000)}});
        record->props = props;
        path = PathTestImport(PathTestBridge());
        ASSERT_TRUE(path);
        record->path = path.get();
        world.Create(1, 1, [](u32, u32) { return 0.0f; });
        record->terrain = &world.terrain;
        const float camera[3] = {800, 1000, -50}, target[3] = {1200, 1000, -50};
        PropsUpdate(props, camera, target, 30000.0f);
        DrawMain(0.1f, 1);
    }
    MapRecord* record = nullptr;
    PathTestComponent path;
    trntest::GridWorld world;
};

TEST_F(MapPickTest, TheNearerPropWinsAndTiesKeepTheEarlier) {
    TwoOnTheRay();
    const float origin[3] = {800, 1000, -50}, dir[3] = {1, 0, 0};
    struct Case {
        float hit0, hit1;
        u32 index;
        float distance;
    } cases[] = {{150, 150, 0, 150}, {150, 130, 1, 130}, {120, 130, 0, 120}};  // the bounds start 100 on
    for (const Case& c : cases) {
        Hit(0, c.hit0);
        Hit(1, c.hit1);
        float distance = 500;
        u32 index = 9;
        EXPECT_EQ(MapPickPropIndex(origin, dir, &distance, &index), 1u) << c.hit0 << " " << c.hit1;
        EXPECT_EQ(index, c.index) << c.hit0 << " " << c.hit1;
        EXPECT_EQ(distance, c.distance);
    }
    // Too short to reach either bounds: no hit, index 0, the distance kept.
    float distance = 10;
    u32 index = 9;
    EXPECT_EQ(MapPickPropIndex(origin, dir, &distance, &index), 0u);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(distance, 10.0f);
}

TEST_F(MapPickTest, APropHitNamesItsPathPlaneAndANearerTerrainHitTheGround) {
    PropOverBridge();
    ASSERT_EQ(PathFindPropPlane(path.get(), 3, 0), 1u);
    // Straight down from 1000 above the ground: the terrain lies 1000 away.
    const float origin[3] = {1000, 1000, -1000}, down[3] = {0, 0, 1};
    struct Case {
        u32 prop, geometry;
        float distance;
        u32 plane;
        float z;
    } cases[] = {
        {3, 1, 400, 1, -600},  // the prop's first geometry: the bridge
        {3, 0, 400, 0, -600},  // no geometry number: the ground's plane
        {2, 1, 400, 0, -600},  // a prop without a path plane
        {3, 1, 1500, 0, 0},    // the terrain is nearer
    };
    for (const Case& c : cases) {
        fake.segmentHits.clear();
        fake.segmentHits[P(c.prop)->model] = {c.distance, c.geometry};
        float hit[3] = {};
        u32 plane = 9;
        EXPECT_EQ(MapPickRay(origin, down, hit, &plane), 1u) << c.prop << " " << c.distance;
        EXPECT_EQ(plane, c.plane) << c.prop << " " << c.geometry << " " << c.distance;
        EXPECT_EQ(hit[0], 1000.0f);
        EXPECT_NEAR(hit[2], c.z, 0.05f) << c.prop << " " << c.distance;
    }
}

TEST_F(MapPickTest, OnAPropPlaneTheHigherOfTerrainAndPropSurfaceIsTheGround) {
    PropOverBridge();
    struct Case {
        float surface;
        u32 found, result;
        float z;
    } cases[] = {
        {-50, 1, 1, -50},  // the prop's surface above the terrain (z grows downwards)
        {30, 1, 1, 0},     // below it: the terrain
        {-50, 0, 0, 0},    // the surface query fails: 0, with the terrain's altitude
    };
    for (const Case& c : cases) {
        fake.surfaceAltitude = c.surface;
        fake.surfaceFound = c.found;
        float z = 99;
        float normal[3] = {1, 1, 1};
        EXPECT_EQ(MapQueryAltitude(MapGroundPoint{1000, 1000, 1, 0}, &z, 0, normal), c.result) << c.surface;
        EXPECT_EQ(z, c.z) << c.surface << " " << c.found;
        EXPECT_EQ(normal[2], -1.0f);
        EXPECT_EQ(MapGetAltitude(MapGroundPoint{1000, 1000, 1, 0}, 0), c.z);
    }
    // The terrain's own plane never asks the prop.
    fake.surfaceAltitude = -50;
    fake.surfaceFound = 1;
    EXPECT_EQ(MapGetAltitude(MapGroundPoint{1000, 1000, 0, 0}, 0), 0.0f);
}

}  // namespace
