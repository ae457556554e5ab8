// Lights, zones and the light slots: what is stored, what is sent (command 29) and when.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrTestDevice.h"

namespace {

GR_TEST_ENVIRONMENT();

constexpr float UNLIMITED = std::numeric_limits<float>::infinity();
const u32 kWhite = 0xFFFFFFFF;

class GrLightFixture : public GrSceneFixture {
protected:
    void SetUp() override {
        GrSceneFixture::SetUp();
        m_id = GrDeviceGetId(m_device);
    }
    // Selects for a model at the point and returns the model mask; counts the 29 records sent.
    u32 Select(GrLightZone* zone, const GrBound& b, bool acceptPoint = true, u32* sent = nullptr,
               GrLightZone* extra = nullptr) {
        GrRecordClear();
        u32 mask = 0, batch = 0;
        EXPECT_TRUE(GrLightSelectForModel(m_id, zone, extra, b, acceptPoint, &mask, &batch));
        GrDeviceFlush(m_device);
        if (sent) *sent = u32(GrRecordOfOpcode(GR_CMD_LIGHT).size());
        GrRecordClear();
        return mask;
    }
    // Selects twice within one scene (two batches); returns the 29 records sent.
    u32 SentTwice(GrLightZone* zone, const GrBound& b) {
        GrRecordClear();
        for (int i = 0; i < 2; ++i) {
            u32 mask = 0, batch = 0;
            GrLightSelectForModel(m_id, zone, nullptr, b, true, &mask, &batch);
        }
        GrDeviceFlush(m_device);
        return u32(GrRecordOfOpcode(GR_CMD_LIGHT).size());
    }
    // Selects without ending the scene: the slots keep their owners.
    u32 SelectInScene(GrLightZone* zone, const GrBound& b) {
        u32 mask = 0, batch = 0;
        GrLightSelectForModel(m_id, zone, nullptr, b, true, &mask, &batch);
        return mask;
    }
    u32 m_id = 0;
};

using GrLightTest = GrLightFixture;
using GrLightDeathTest = GrLightFixture;

TEST_F(GrLightTest, ColourBytesAndIntensity) {
    const u8 bytes[4] = {255, 0, 128, 77};  // blue, green, red, alpha
    u32 color;
    std::memcpy(&color, bytes, 4);
    HGrLight l = Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, &color, 2));
    const GrLightState s = GrLightGetState(l);
    EXPECT_FLOAT_EQ(s.diffuse[0], 2.0f);
    EXPECT_FLOAT_EQ(s.diffuse[1], 0.0f);
    EXPECT_NEAR(s.diffuse[2], 1.003922f, 1e-6);
    EXPECT_EQ(s.ambient[0], 0.0f);
    EXPECT_EQ(s.reach, UNLIMITED);
    EXPECT_EQ(s.radius, UNLIMITED);
    EXPECT_EQ(s.enabled, 1u);

    // The record carries the stored values in order.
    u32 sent = 0;
    const u32 mask = Select(nullptr, {0, 0, 0, 1, 1, 1, 1}, true, &sent);
    EXPECT_EQ(mask, 1u);
    GrRecordClear();
    GrLightSetDiffuseColor(l, &color, 1);
    GrRecordClear();
    u32 m2 = 0, batch = 0;
    GrLightSelectForModel(m_id, nullptr, nullptr, {0, 0, 0, 1, 1, 1, 1}, true, &m2, &batch);
    GrDeviceFlush(m_device);
    const auto lights = GrRecordOfOpcode(GR_CMD_LIGHT);
    ASSERT_EQ(lights.size(), 1u);
    EXPECT_EQ(lights[0].Size(), 60u);
    EXPECT_EQ(lights[0].U32(GR_LIGHT_OFS_TYPE), 0u);
    EXPECT_FLOAT_EQ(lights[0].F32(GR_LIGHT_OFS_DIFFUSE), 1.0f);
    EXPECT_EQ(lights[0].F32(GR_LIGHT_OFS_REACH), UNLIMITED);
}

TEST_F(GrLightTest, NoChangeKeepsTheSlot) {
    HGrLight l = Keep(GrLightCreate(GR_LIGHT_POINT, &kWhite, 1));
    GrLightSetRange(l, 50, 50);
    const GrBound b = {0, 0, 0, 1.7320508f, 1, 1, 1};
    // Within a scene the owner is kept: the second use sends nothing.
    EXPECT_EQ(SentTwice(nullptr, b), 1u);

    // The same range, or a position that transforms to the current one: still owned.
    EXPECT_NE(SelectInScene(nullptr, b), 0u);
    const u32 slot = GrLightGetState(l).slot;
    EXPECT_TRUE(GrLightOwnsSlot(l, slot));
    GrLightSetRange(l, 50, 50);
    EXPECT_TRUE(GrLightOwnsSlot(l, slot));
    GrTransPushIdentity(GR_TRANS_MODEL);
    GrTransTranslate(GR_TRANS_MODEL, Vec3{1, 2, 3});
    const float back[3] = {-1, -2, -3};
    GrLightSetPosition(l, back, 1);
    EXPECT_TRUE(GrLightOwnsSlot(l, slot));
    const float there[3] = {0, 0, 0};
    GrLightSetPosition(l, there, 1);  // moves to (1, 2, 3)
    EXPECT_FALSE(GrLightOwnsSlot(l, slot));
    EXPECT_EQ(GrLightGetState(l).vector[1], 2.0f);
    GrTransResetForTests();
}

TEST_F(GrLightTest, DisableThenEnableSendsAgain) {
    HGrLight l = Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, &kWhite, 1));
    const GrBound b = {0, 0, 0, 1.7320508f, 1, 1, 1};
    GrRecordClear();
    u32 mask = 0, batch = 0;
    GrLightSelectForModel(m_id, nullptr, nullptr, b, true, &mask, &batch);
    EXPECT_TRUE(GrLightOwnsSlot(l, 0));
    GrLightDisable(l);
    EXPECT_FALSE(GrLightOwnsSlot(l, 0));
    batch = 0;
    GrLightSelectForModel(m_id, nullptr, nullptr, b, true, &mask, &batch);
    EXPECT_EQ(mask, 0u);  // a disabled light is in no list
    GrLightEnable(l);
    GrRecordClear();
    batch = 0;
    GrLightSelectForModel(m_id, nullptr, nullptr, b, true, &mask, &batch);
    GrDeviceFlush(m_device);
    EXPECT_EQ(mask, 1u);
    EXPECT_EQ(GrRecordOfOpcode(GR_CMD_LIGHT).size(), 2u);  // the first use and the re-enabled one
}

TEST_F(GrLightTest, EveryEndOfSceneForgetsTheOwners) {
    HGrLight l = Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, &kWhite, 1));
    u32 sent = 0;
    Select(nullptr, {0, 0, 0, 1, 1, 1, 1}, true, &sent);
    EXPECT_EQ(sent, 1u);
    EXPECT_FALSE(GrLightOwnsSlot(l, 0));  // Select's flush ended the scene
    Select(nullptr, {0, 0, 0, 1, 1, 1, 1}, true, &sent);
    EXPECT_EQ(sent, 1u);
}

TEST_F(GrLightTest, ExclusiveZonesAndPointLights) {
    HGrLight base = Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, &kWhite, 1));
    HGrLightZone open = Keep(GrLightZoneCreate(0));
    HGrLightZone exclusive = Keep(GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE));
    HGrLight inOpen = Keep(GrLightCreateInZone(open, GR_LIGHT_POINT, &kWhite, 1));
    HGrLight inExclusive = Keep(GrLightCreateInZone(exclusive, GR_LIGHT_DIRECTIONAL, &kWhite, 1));
    (void)base;
    (void)inOpen;
    (void)inExclusive;
    const GrBound far = {1e6f, 1e6f, 1e6f, 1.7320508f, 1, 1, 1};
    // The point light reaches everything (infinite reach) when point lights are accepted.
    EXPECT_EQ(__builtin_popcount(Select(GrLightZoneFromHandle(open), far, true)), 2);
    EXPECT_EQ(__builtin_popcount(Select(GrLightZoneFromHandle(open), far, false)), 1);
    EXPECT_EQ(__builtin_popcount(Select(GrLightZoneFromHandle(exclusive), far, true)), 1);
    EXPECT_EQ(GrLightGetFrameMax(), 2u);
    GrLightFrameStats();
    EXPECT_EQ(GrPerfGetTotal(5), 2u);
    EXPECT_EQ(GrLightGetFrameMax(), 0u);
}

TEST_F(GrLightTest, CurrentZone) {
    EXPECT_EQ(GrLightZoneGetDefault(), nullptr);
    Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, &kWhite, 1));
    GrLightZone* base = GrLightZoneGetDefault();
    ASSERT_NE(base, nullptr);
    HGrLightZone z = Keep(GrLightZoneCreate(0));
    GrLightZoneSetDefault(z);
    EXPECT_EQ(GrLightZoneGetDefault(), GrLightZoneFromHandle(z));
    GrLightZoneResetDefault();
    EXPECT_EQ(GrLightZoneGetDefault(), base);
    GrLightZoneSetDefault(z);
    HandleClose(z);
    m_handles.pop_back();
    EXPECT_EQ(GrLightZoneGetDefault(), base);  // destroying the current zone makes the base current
}

TEST_F(GrLightTest, GridZoneFindsPointLightsOnce) {
    HGrLightZone z = Keep(GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE));
    const float rect[4] = {0, 0, 9216, 9216};
    GrLightZoneSetBounds(z, rect, 2);  // 192-unit cells: 48 x 48
    std::vector<HGrLight> lights;
    for (u32 i = 0; i < 10; ++i) {
        HGrLight l = Keep(GrLightCreateInZone(z, GR_LIGHT_POINT, &kWhite, 1));
        const float pos[3] = {100.0f + 900.0f * float(i), 100, 0};
        GrLightSetPosition(l, pos, 0);
        GrLightSetRange(l, 300, 300);  // covers several cells
        lights.push_back(l);
    }
    GrLightZone* zone = GrLightZoneFromHandle(z);
    // A model near light 3 finds it alone, once.
    u32 sent = 0;
    const u32 mask = Select(zone, {2800, 100, 0, 50, 50, 50, 50}, true, &sent);
    EXPECT_EQ(__builtin_popcount(mask), 1);
    EXPECT_EQ(sent, 1u);
    EXPECT_EQ(GrLightGetState(lights[3]).slot, u32(__builtin_ctz(mask)));
    // Without point lights, nothing; outside the grid, nothing.
    EXPECT_EQ(Select(zone, {2800, 100, 0, 50, 50, 50, 50}, false), 0u);
    EXPECT_EQ(Select(zone, {-5000, -5000, 0, 50, 50, 50, 50}, true), 0u);
    // Refused bounds leave the zone without a grid; its point lights go back to the list.
    const float huge[4] = {0, 0, 1e7f, 1e7f};
    GrLightZoneSetBounds(z, huge, 2);
    EXPECT_EQ(__builtin_popcount(Select(zone, {2800, 100, 0, 50, 50, 50, 50}, true)), 1);
    GrLightZoneSetBounds(z, rect, 24);  // not a power of two
    EXPECT_EQ(__builtin_popcount(Select(zone, {2800, 100, 0, 50, 50, 50, 50}, true)), 1);
}

TEST_F(GrLightTest, CloneCopiesLightsAndGrid) {
    HGrLightZone z = Keep(GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE));
    const float rect[4] = {0, 0, 9216, 9216};
    GrLightZoneSetBounds(z, rect, 2);
    HGrLight p = Keep(GrLightCreateInZone(z, GR_LIGHT_POINT, &kWhite, 1));
    const float pos[3] = {500, 500, 0};
    GrLightSetPosition(p, pos, 0);
    GrLightSetRange(p, 100, 100);
    HGrLight off = Keep(GrLightCreateInZone(z, GR_LIGHT_DIRECTIONAL, &kWhite, 1));
    GrLightDisable(off);
    HGrLightZone c = Keep(GrLightZoneClone(z));
    GrLightZone* clone = GrLightZoneFromHandle(c);
    EXPECT_EQ(__builtin_popcount(Select(clone, {500, 500, 0, 10, 10, 10, 10}, true)), 1);
    EXPECT_EQ(Select(clone, {5000, 5000, 0, 10, 10, 10, 10}, true), 0u);
}

// A model's own zone goes with its clone as a copy of its own: the copy lights what the original
// lights, after the original model is gone.
TEST_F(GrLightTest, AModelsCloneCopiesItsOwnZone) {
    HGrLightZone z = Keep(GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE));
    const float rect[4] = {0, 0, 9216, 9216};
    GrLightZoneSetBounds(z, rect, 2);
    HGrLight p = Keep(GrLightCreateInZone(z, GR_LIGHT_POINT, &kWhite, 1));
    const float pos[3] = {500, 500, 0};
    GrLightSetPosition(p, pos, 0);
    GrLightSetRange(p, 100, 100);
    HGrModel model = GrModelCreateForTest(1, 7, nullptr, GrLightZoneFromHandle(z));
    HGrModel clone = Keep(GrModelClone(model));
    HandleClose(model);
    GrLightZone* own = GrModelFromHandle(clone)->ownLightZone;
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, GrLightZoneFromHandle(z));
    EXPECT_EQ(__builtin_popcount(Select(own, {500, 500, 0, 10, 10, 10, 10}, true)), 1);
    EXPECT_EQ(Select(own, {5000, 5000, 0, 10, 10, 10, 10}, true), 0u);
}

TEST_F(GrLightDeathTest, Misuse) {
    HGrLight d = Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, &kWhite, 1));
    HGrLight p = Keep(GrLightCreate(GR_LIGHT_POINT, &kWhite, 1));
    const float v[3] = {1, 0, 0};
    EXPECT_EXIT(GrLightCreate(2, &kWhite, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrLightSetRange(d, 1, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrLightSetPosition(d, v, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrLightSetDirection(p, v, 0), testing::ExitedWithCode(1), "");
}

TEST_F(GrLightTest, DirectionIsNormalised) {
    HGrLight d = Keep(GrLightCreate(GR_LIGHT_DIRECTIONAL, &kWhite, 1));
    const float v[3] = {0, 3, 4};
    GrLightSetDirection(d, v, 0);
    const GrLightState s = GrLightGetState(d);
    EXPECT_NEAR(s.vector[1], 0.6f, 0.005f);
    EXPECT_NEAR(s.vector[2], 0.8f, 0.005f);
}

}  // namespace
