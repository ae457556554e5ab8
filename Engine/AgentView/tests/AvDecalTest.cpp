// Ground decals, through the test adder (the client itself makes none).
#include <gtest/gtest.h>

#include "Engine/AgentView/AvApi.h"

class AvDecal : public testing::Test {
protected:
    void TearDown() override { AvDecalShutdown(); }
    MapOverlayLeastState* Add(u32 kind, u32 flags) {
        MapOverlayLeastState* state = nullptr;
        AvDecalAddForTest(kind, MapOverlayCreateForTest(&state), flags);
        return state;
    }
};

TEST_F(AvDecal, EmptyListAllocatesNothing) {
    AvDecalUpdate(0.5f);
    EXPECT_EQ(AvDecalCountForTest(), 0u);
    EXPECT_EQ(AvDecalCapacityForTest(), 0u);
}

TEST_F(AvDecal, KindZeroFadesInHoldsFadesOutAndGoes) {
    MapOverlayLeastState* s = Add(0, AV_DECAL_FADING_IN | AV_DECAL_FADING_OUT);
    AvDecalUpdate(0.5f);
    EXPECT_NEAR(float(s->alpha), 127.5f, 1.0f);
    AvDecalUpdate(0.6f);
    EXPECT_EQ(s->alpha, 255u);
    AvDecalUpdate(168.9f);  // age 170
    EXPECT_NEAR(float(s->alpha), 127.5f, 1.5f);
    const u32 closed = MapOverlayLeastClosedForTest();
    AvDecalUpdate(10.5f);  // past 180: hidden and gone in one pass
    EXPECT_TRUE(s->hidden);
    EXPECT_EQ(AvDecalCountForTest(), 0u);
    EXPECT_EQ(MapOverlayLeastClosedForTest(), closed + 1);
    EXPECT_EQ(AvDecalCapacityForTest(), 0u);
}

TEST_F(AvDecal, KindOneGetsItsAlphaAtTheFirstStep) {
    MapOverlayLeastState* s = Add(1, AV_DECAL_FADING_IN);
    AvDecalUpdate(0.001f);
    EXPECT_EQ(s->alpha, 128u);
}

TEST_F(AvDecal, TheInstanceMovedIntoAFreedSlotIsAgedInThePass) {
    Add(1, 0);
    AvDecalUpdate(29.0f);
    Add(0, 0);
    Add(0, AV_DECAL_SHOW_PENDING);
    AvDecalUpdate(1.5f);  // the first goes; the last moves into its slot
    ASSERT_EQ(AvDecalCountForTest(), 2u);
    EXPECT_FLOAT_EQ(AvDecalAgeForTest(0), 1.5f);
    EXPECT_FLOAT_EQ(AvDecalAgeForTest(1), 1.5f);
}
