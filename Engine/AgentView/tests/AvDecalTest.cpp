// Ground decals, through the test adder (the client itself makes none).
#include <gtest/gtest.h>

#include <vector>

#include "Engine/AgentView/AvApi.h"

// Each decal's overlay is a real map overlay with no map (detached): the test keeps a second
// handle to read what the decal pass set.
class AvDecal : public testing::Test {
protected:
    void TearDown() override {
        AvDecalShutdown();
        for (HMapOverlay h : m_kept) HandleClose(h);
    }
    HMapOverlay Add(u32 kind, u32 flags) {
        HMapOverlay overlay = MapOverlayCreateCircle(4.0f, 0, nullptr, nullptr);
        m_kept.push_back(HandleDuplicate(overlay));
        AvDecalAddForTest(kind, overlay, flags);
        return m_kept.back();
    }
    static MapOverlayInfo Info(HMapOverlay overlay) {
        MapOverlayInfo info{};
        EXPECT_TRUE(MapOverlayGetInfo(overlay, &info));
        return info;
    }
    static u32 Alpha(HMapOverlay overlay) { return Info(overlay).colour >> 24; }
    std::vector<HMapOverlay> m_kept;
};

TEST_F(AvDecal, EmptyListAllocatesNothing) {
    AvDecalUpdate(0.5f);
    EXPECT_EQ(AvDecalCountForTest(), 0u);
    EXPECT_EQ(AvDecalCapacityForTest(), 0u);
}

TEST_F(AvDecal, KindZeroFadesInHoldsFadesOutAndGoes) {
    HMapOverlay s = Add(0, AV_DECAL_FADING_IN | AV_DECAL_FADING_OUT);
    AvDecalUpdate(0.5f);
    EXPECT_NEAR(float(Alpha(s)), 127.5f, 1.0f);
    AvDecalUpdate(0.6f);
    EXPECT_EQ(Alpha(s), 255u);
    AvDecalUpdate(168.9f);  // age 170
    EXPECT_NEAR(float(Alpha(s)), 127.5f, 1.5f);
    const u32 live = HandleGetPoolStats().live;
    AvDecalUpdate(10.5f);  // past 180: hidden and gone in one pass
    EXPECT_TRUE(Info(s).flags & MAP_OVERLAY_HIDDEN);
    EXPECT_EQ(AvDecalCountForTest(), 0u);
    EXPECT_EQ(HandleGetPoolStats().live, live - 1);  // the decal's handle closed, the test's kept
    EXPECT_EQ(AvDecalCapacityForTest(), 0u);
}

TEST_F(AvDecal, KindOneGetsItsAlphaAtTheFirstStep) {
    HMapOverlay s = Add(1, AV_DECAL_FADING_IN);
    AvDecalUpdate(0.001f);
    EXPECT_EQ(Alpha(s), 128u);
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
