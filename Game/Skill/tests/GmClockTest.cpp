// The clock wipe's fan over the unit square: rows by angle, exact boundaries, clamping, and the
// shared material of the live clocks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Engine/Gr/GrDynGeometry.h"
#include "Game/Skill/tests/GmSkillTestSupport.h"

namespace {

// Checks the clock wipe by reading back the triangles it writes into its dynamic geometry. The
// fixture builds a clock of total 8 and its model over the unit square; a case then sets or
// advances the elapsed time and compares the copied vertices. Three vertices make a row: the
// centre, a start and an end on the square's edge. The model is closed before its clock is
// destroyed, and the device goes last.
class GmClockTest : public GmSkillDeviceFixture {
protected:
    void SetUp() override {
        GmSkillDeviceFixture::SetUp();
        GmClockInit(&m_clock, 8.0f);
        const float unit[4] = {0, 0, 1, 1};
        m_model = GmClockCreateModel(&m_clock, unit);
    }
    void TearDown() override {
        HandleClose(m_model);
        GmClockDestroy(&m_clock);
        GmSkillDeviceFixture::TearDown();
    }
    // Returns a copy, so a list read before a later set or advance keeps its old values. The
    // length comes from the vertex count, not from the size of the byte buffer.
    std::vector<GmClockVertex> Vertices() {
        CGrDynaset* d = GrDynasetFromHandle(m_clock.geometry);
        const auto* v = reinterpret_cast<const GmClockVertex*>(d->bytes.Data());
        return std::vector<GmClockVertex>(v, v + d->vertexCount);
    }
    GmClock m_clock{};
    HGrModel m_model = nullptr;
};

// The walk starts halfway along the top edge, which splits that edge in two: two halves and three
// whole sides make 5 rows, so 15 vertices.
TEST_F(GmClockTest, ElapsedZeroCoversTheWholeSquareInFiveRows) {
    const std::vector<GmClockVertex> v = Vertices();
    ASSERT_EQ(v.size(), 15u);
    for (const GmClockVertex& p : v) {
        EXPECT_EQ(p.colour, 0xFFFFFFFFu);
        EXPECT_EQ(p.u, 0.5f);
        EXPECT_EQ(p.v, 0.5f);
        EXPECT_EQ(p.z, 0.0f);
    }
    // Starts at the middle of the top edge and runs through the corners back to it.
    EXPECT_FLOAT_EQ(v[1].x, 0.5f);
    EXPECT_FLOAT_EQ(v[1].y, 1.0f);
    EXPECT_FLOAT_EQ(v[2].x, 1.0f);
    EXPECT_FLOAT_EQ(v[2].y, 1.0f);
    EXPECT_FLOAT_EQ(v[14].x, 0.5f);
    EXPECT_FLOAT_EQ(v[14].y, 1.0f);
}

TEST_F(GmClockTest, AQuarterLeavesFourRowsFromTheRightEdge) {
    GmClockSet(&m_clock, 2.0f, 8.0f);
    const std::vector<GmClockVertex> v = Vertices();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_FLOAT_EQ(v[0].x, 0.5f);
    EXPECT_FLOAT_EQ(v[0].y, 0.5f);
    EXPECT_FLOAT_EQ(v[1].x, 1.0f);
    EXPECT_NEAR(v[1].y, 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(v[2].x, 1.0f);
    EXPECT_FLOAT_EQ(v[2].y, 0.0f);
    const float corners[3][2] = {{0, 0}, {0, 1}, {0.5f, 1}};
    // Index 5 + 3 * i picks the end vertex of rows 1 to 3, at 5, 8 and 11; row 0 was checked
    // above.
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(v[5 + 3 * i].x, corners[i][0]) << i;
        EXPECT_FLOAT_EQ(v[5 + 3 * i].y, corners[i][1]) << i;
    }
}

TEST_F(GmClockTest, HalfLeavesTheRowsOfTheX0Half) {
    GmClockSet(&m_clock, 4.0f, 8.0f);
    const std::vector<GmClockVertex> v = Vertices();
    ASSERT_EQ(v.size(), 9u);
    for (const GmClockVertex& p : v) EXPECT_LE(p.x, 0.5f + 1e-6f);
}

// 1 of 8 is 45 degrees, where the first row ends at the corner (1, 1). That row would have no
// width, so 4 rows remain and the first one starts at the corner.
TEST_F(GmClockTest, AnEighthIsExactlyOnTheFirstEndAngleAndSkipsThatRow) {
    GmClockSet(&m_clock, 1.0f, 8.0f);
    const std::vector<GmClockVertex> v = Vertices();
    ASSERT_EQ(v.size(), 12u);
    EXPECT_FLOAT_EQ(v[1].x, 1.0f);
    EXPECT_FLOAT_EQ(v[1].y, 1.0f);
}

TEST_F(GmClockTest, OvershootClampsAndKeepsTheLastShape) {
    GmClockSet(&m_clock, 7.0f, 8.0f);
    const size_t before = Vertices().size();
    // 7.5 of 8 still runs and answers 1. The next step would reach 12.5, so elapsed stops at 8,
    // the answer is 0 and the last drawn row stays.
    EXPECT_EQ(GmClockAdvance(&m_clock, 0.5f), 1u);
    EXPECT_EQ(GmClockAdvance(&m_clock, 5.0f), 0u);
    EXPECT_EQ(m_clock.elapsed, 8.0f);
    EXPECT_EQ(Vertices().size(), before);
    EXPECT_FALSE(Vertices().empty());
}

TEST_F(GmClockTest, AnInfiniteTotalNeverRunsOut) {
    const float inf = std::numeric_limits<float>::infinity();
    GmClockSet(&m_clock, 0.0f, inf);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(GmClockAdvance(&m_clock, 1000.0f), 1u);
    EXPECT_EQ(Vertices().size(), 15u);
}

TEST_F(GmClockTest, ATotalOfZeroLeavesTheGeometryAsItIs) {
    GmClock idle;
    GmClockInit(&idle, 0.0f);
    const float unit[4] = {0, 0, 1, 1};
    HGrModel model = GmClockCreateModel(&idle, unit);
    EXPECT_EQ(GrDynasetFromHandle(idle.geometry)->vertexCount, 0u);
    EXPECT_EQ(GmClockAdvance(&idle, 0.1f), 0u);
    EXPECT_EQ(GrDynasetFromHandle(idle.geometry)->vertexCount, 0u);
    HandleClose(model);
    GmClockDestroy(&idle);
}

TEST_F(GmClockTest, TheLiveClocksShareOneMaterial) {
    EXPECT_EQ(GmClockLiveCount(), 1u);
    HGrMaterial shared = GmClockSharedMaterial();
    ASSERT_NE(shared, nullptr);
    GmClock second;
    GmClockInit(&second, 1.0f);
    EXPECT_EQ(GmClockSharedMaterial(), shared);
    GmClockDestroy(&second);
    EXPECT_EQ(GmClockSharedMaterial(), shared);
}

// The third argument acts as a slope from the centre (1, 1): 0 gives the middle of a side, 1 or -1
// a corner. Sides 1 and 2 share the corner (2, 0).
TEST(GmClockEdgeTest, EdgePointsOfEachSide) {
    const float r[4] = {0, 0, 2, 2};
    float p[2];
    GmClockEdgePoint(r, 0, 1.0f, p);
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(p[1], 0.0f);
    GmClockEdgePoint(r, 1, -1.0f, p);
    EXPECT_EQ(p[0], 2.0f);
    EXPECT_EQ(p[1], 0.0f);
    GmClockEdgePoint(r, 2, -1.0f, p);
    EXPECT_EQ(p[0], 2.0f);
    EXPECT_EQ(p[1], 0.0f);
    GmClockEdgePoint(r, 3, 0.0f, p);
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[1], 2.0f);
}

using GmClockDeathTest = GmClockTest;

TEST_F(GmClockDeathTest, MisuseIsAFailedCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GmClockSet(&m_clock, 9.0f, 8.0f), "Assertion");
    const float reversed[4] = {1, 0, 0, 1};
    float p[2];
    EXPECT_DEATH(GmClockEdgePoint(reversed, 0, 1.0f, p), "Assertion");
    const float unit[4] = {0, 0, 1, 1};
    EXPECT_DEATH(GmClockEdgePoint(unit, 4, 1.0f, p), "Assertion");
    // Two clocks are live here, so the first two destroys balance and the third has none left to
    // release. It runs in the death test's child process, so the fixture's own clock is intact for
    // TearDown.
    EXPECT_DEATH(
        {
            GmClock a;
            GmClockInit(&a, 1.0f);
            GmClockDestroy(&a);
            GmClockDestroy(&m_clock);
            GmClockDestroy(&m_clock);
        },
        "Assertion");
}

}  // namespace
