// The map's prop pick over the props' fake model service: the nearer prop wins, and at equal
// distance the earlier one.
#include <new>

#include "Base/rtl/Mem.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/tests/support/PropsTestFixture.h"

namespace {

class MapPickTest : public PropsTestBase {
protected:
    void SetUp() override {
        PropsTestBase::SetUp();
        static const MapComponentDesc EMPTY[MAP_COMPONENT_COUNT] = {};
        MapSetComponentTableForTest(EMPTY);
        record = new (MEM_ALLOC(sizeof(MapRecord), MEM_FLAG_ZERO)) MapRecord();
        record->params = MapParams{0, 0, PROPS_TEST_RECT[2], PROPS_TEST_RECT[3], 0, {}};
        MapSetCurrent(record);
    }
    void TearDown() override {
        record->props = nullptr;
        MapSetCurrent(nullptr);
        MapSetComponentTableForTest(nullptr);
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
    MapRecord* record = nullptr;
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

}  // namespace
