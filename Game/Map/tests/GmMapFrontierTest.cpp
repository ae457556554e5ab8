#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Base/rtl/Math.h"
#include "Engine/AgentView/tests/support/AvTestArchive.h"
#include "Engine/Gr/tests/GrTestDevice.h"
#include "Game/Map/GmMapFrontier.h"
#include "Game/Map/tests/GmMapFake.h"

GR_TEST_ENVIRONMENT();

namespace {

class GmMapFrontierTest : public GrViewFixture {
protected:
    void SetUp() override {
        GrViewFixture::SetUp();
        ASSERT_TRUE(m_archive.Open(m_dir.path));  // the side textures are looked up there (and missing)
        fr = GmMapFrontierCreate(0);  // no sides: the sources below are the test's own
    }
    void TearDown() override {
        GmMapFrontierDestroy(fr);
        m_archive.Close();
        GrViewFixture::TearDown();
    }
    void Source(u32 id, u32 side, float x, float y) {
        const float p[2] = {x, y};
        GmMapFrontierSetSource(fr, id, side, p);
    }
    std::vector<GmMapPolyline> Lines(u32 side) {
        std::vector<GmMapPolyline> lines;
        GmMapFrontierTrace(fr, side, &lines, nullptr, nullptr);
        return lines;
    }
    GmMapFakeScope scope;
    OsTestFolder m_dir{"gmmapfrontier"};
    AvTestArchive m_archive;
    GmMapFrontier* fr = nullptr;
};

TEST_F(GmMapFrontierTest, InfluenceFallsToZeroAtTheOuterRadius) {
    struct Case {
        float d, want;
    } cases[] = {{0, 1}, {250, 1.0f / 13.5f}, {500, 1.0f / 26}, {750, 1.0f / 52}, {999, 1.0f / 26 / 500},
                 {1000, 0}, {5000, 0}};
    for (const Case& c : cases) EXPECT_NEAR(GmMapFrontierInfluence(fr, c.d), c.want, 1e-6) << c.d;
}

TEST_F(GmMapFrontierTest, FieldUsesTheFastRoot) {
    Source(1, 0, 0, 0);
    Source(2, 1, 700, 0);
    const float x = 130, y = 70;
    float d0 = x * x + y * y, d1 = (x - 700) * (x - 700) + y * y;  // 147 (inner part), 574 (outer part)
    MathFastSqrt(&d0);
    MathFastSqrt(&d1);
    const float e = 1 / (d0 / 20 + 1);
    const float h = (1000 - d1) * (1.0f / 26) / 500;
    const GmMapFieldSample s = GmMapFrontierSample(fr, 0, x, y);
    EXPECT_NEAR(s.value, e / (1 + e) - h / (1 + h), 1e-6);
    EXPECT_NEAR(s.other, h, 1e-6);
    // The gradient points away from the own source and toward the other one.
    EXPECT_GT(s.gradient[0], 0);
    const GmMapFieldSample other = GmMapFrontierSample(fr, 1, x, y);
    EXPECT_NEAR(other.value, -s.value, 1e-6);
    // At a source itself there is no direction to fall in.
    const GmMapFieldSample at = GmMapFrontierSample(fr, 0, 0, 0);
    EXPECT_TRUE(std::isfinite(at.gradient[0]) && std::isfinite(at.gradient[1]));
}

// Where the polyline crosses the x axis.
bool CrossingOnAxis(const GmMapPolyline& line, float* x) {
    for (size_t i = 0; i + 3 < line.points.size(); i += 2) {
        const float x0 = line.points[i], y0 = line.points[i + 1], x1 = line.points[i + 2], y1 = line.points[i + 3];
        if ((y0 <= 0 && y1 >= 0) || (y0 >= 0 && y1 <= 0)) {
            *x = y1 == y0 ? x0 : x0 + (x1 - x0) * (0 - y0) / (y1 - y0);
            return true;
        }
    }
    return false;
}

TEST_F(GmMapFrontierTest, OppositeSidesMeetHalfway) {
    Source(1, 0, 0, 0);
    Source(2, 1, 990, 0);
    for (const u32 side : {0u, 1u}) {
        const std::vector<GmMapPolyline> lines = Lines(side);
        ASSERT_EQ(lines.size(), 1u) << side;
        EXPECT_FALSE(lines[0].closed);
        float x = 0;
        ASSERT_TRUE(CrossingOnAxis(lines[0], &x));
        EXPECT_NEAR(x, 495, 25) << side;
    }
}

TEST_F(GmMapFrontierTest, OneSideAloneDrawsNothing) {
    Source(1, 0, 0, 0);
    Source(2, 0, 700, 300);
    for (const u32 side : {0u, 1u}) {
        std::vector<GmMapPolyline> lines;
        std::vector<GmMapStripVertex> vertices;
        std::vector<u16> indices;
        GmMapFrontierTrace(fr, side, &lines, &vertices, &indices);
        EXPECT_TRUE(lines.empty()) << side;
        EXPECT_TRUE(vertices.empty()) << side;
    }
}

TEST_F(GmMapFrontierTest, SamplesExactlyOnZeroCrossNothing) {
    // Every sample of the column halfway between two mirrored sources is exactly 0.
    Source(1, 0, 0, 0);
    Source(2, 1, 1000, 0);
    EXPECT_EQ(GmMapFrontierSample(fr, 0, 500, 75).value, 0);
    EXPECT_TRUE(Lines(0).empty());
}

TEST_F(GmMapFrontierTest, AClosedLoopIsDrawnOnceEndingWhereItStarted) {
    Source(1, 0, 0, 0);
    Source(2, 1, 600, 0);
    Source(3, 1, -600, 0);
    Source(4, 1, 0, 600);
    Source(5, 1, 0, -600);
    const std::vector<GmMapPolyline> lines = Lines(0);
    ASSERT_EQ(lines.size(), 1u);
    const GmMapPolyline& loop = lines[0];
    EXPECT_TRUE(loop.closed);
    const size_t n = loop.points.size();
    ASSERT_GE(n, 8u);
    EXPECT_EQ(loop.points[0], loop.points[n - 2]);
    EXPECT_EQ(loop.points[1], loop.points[n - 1]);
    // The same loop from the same start on every build.
    EXPECT_EQ(Lines(0)[0].points, loop.points);
    // Its strip ends where it started.
    GmMapFrontierSetAlphaRange(fr, 0, 0.001f);
    std::vector<GmMapStripVertex> v;
    std::vector<u16> idx;
    GmMapFrontierTrace(fr, 0, nullptr, &v, &idx);
    ASSERT_GE(v.size(), 4u);
    EXPECT_EQ(v.size(), n);  // one start pair, then a pair per segment
    EXPECT_EQ(v[1].x, v[v.size() - 1].x);
    EXPECT_EQ(v[1].y, v[v.size() - 1].y);
    EXPECT_EQ(idx.size(), 6 * (v.size() / 2 - 1));
}

TEST_F(GmMapFrontierTest, BandLiesOnTheOwnSideAndFadesWithTheOtherSum) {
    Source(1, 0, 0, 0);
    Source(2, 1, 990, 0);
    // One town alone reaches about 0.04 halfway: the range below it gives full alpha there.
    GmMapFrontierSetAlphaRange(fr, 0.01f, 0.02f);
    std::vector<GmMapStripVertex> v;
    std::vector<u16> idx;
    GmMapFrontierTrace(fr, 0, nullptr, &v, &idx);
    // Near the middle the other side's sum is above the range: full alpha, the band 32 units wide.
    bool seen = false;
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
        if (std::fabs(v[i + 1].y) > 30) continue;
        seen = true;
        EXPECT_EQ(v[i].colour, 0xFFFFFFFFu);
        EXPECT_NEAR(v[i + 1].x - v[i].x, 32, 1);  // the outer edge lies toward the own source
        EXPECT_EQ(v[i].v, 1);
        EXPECT_EQ(v[i + 1].v, 0);
        EXPECT_EQ(v[i].u, v[i + 1].u);
    }
    EXPECT_TRUE(seen);
    // With the alpha range above every sum nothing is drawn.
    GmMapFrontierSetAlphaRange(fr, 50, 60);
    v.clear(), idx.clear();
    GmMapFrontierTrace(fr, 0, nullptr, &v, &idx);
    EXPECT_TRUE(v.empty());
    EXPECT_TRUE(idx.empty());
}

TEST_F(GmMapFrontierTest, SmallMovesLeaveTheLayersClean) {
    GmMapFrontierSetLayerMaterial(fr, 0, nullptr, 2);
    Source(1, 0, 0, 0);
    Source(2, 1, 110, 0);  // close enough for the other side's sum to pass 0.18 on the line
    EXPECT_TRUE(GmMapFrontierIsDirty(fr, 0));
    HandleRecord* model = GmMapFrontierGetModel(fr, 0);
    ASSERT_NE(model, nullptr);  // a colour material stands in for the missing one
    HandleClose(model);
    EXPECT_FALSE(GmMapFrontierIsDirty(fr, 0));
    Source(2, 1, 110.0005f, 0);
    GmMapFrontierSetGridStep(fr, 25.005f);
    GmMapFrontierSetParams(fr, 20, 500, 1000, 0);
    EXPECT_FALSE(GmMapFrontierIsDirty(fr, 0));
    Source(2, 1, 110.5f, 0);
    EXPECT_TRUE(GmMapFrontierIsDirty(fr, 0));
    model = GmMapFrontierGetModel(fr, 0);
    HandleClose(model);
    Source(2, 0, 110.5f, 0);  // a change of side
    EXPECT_TRUE(GmMapFrontierIsDirty(fr, 0));
    model = GmMapFrontierGetModel(fr, 0);
    EXPECT_EQ(model, nullptr);  // one side only
    GmMapFrontierRemoveSource(fr, 77);
    EXPECT_TRUE(GmMapFrontierIsDirty(fr, 0));
}

TEST_F(GmMapFrontierTest, WorldTwoTownsBecomeSourcesAndSideFourIsRemoved) {
    GmMapFake& f = scope.fake;
    u32 count = 0;
    const u32* maps = ConstMissionGetWorldMaps(2, &count);
    ASSERT_GE(count, 3u);
    for (u32 i = 0; i < count; ++i) f.Row(maps[i]).worldId = 2, f.Row(maps[i]).mapValue1 = 4;
    ConstMission& a = f.Row(maps[0]);
    a.mapValue1 = 0, a.worldX = 1000, a.worldY = 1000;
    ConstMission& b = f.Row(maps[1]);
    b.mapValue1 = 4, b.guildHeld = 500, b.worldX = 1110, b.worldY = 1000;  // side 1 below the threshold
    f.faction = 10;
    GmMapFrontier* two = GmMapFrontierCreate(2);
    Array<HandleRecord*> models;
    GmMapFrontierCollectModels(two, &models);
    EXPECT_EQ(models.Count(), 2u);
    for (u32 i = 0; i < models.Count(); ++i) HandleClose(models[i]);
    models.SetCount(0);
    // Standings change: the town of side 1 now has no side and is removed.
    b.guildHeld = 0;
    GmMapFrontierRefreshSources(two);
    EXPECT_TRUE(GmMapFrontierIsDirty(two, 0));
    GmMapFrontierCollectModels(two, &models);
    EXPECT_EQ(models.Count(), 0u);
    GmMapFrontierDestroy(two);
}

// The kind of a side's material program, and the first stage's flags of a one-texture one.
GrStageProgram* Program(const GmMapFrontier* fr, u32 side) {
    HandleRecord* m = GmMapFrontierGetMaterial(fr, side);
    return m ? GrMaterialGetProgramForTest(GrMaterialFromHandle(m)) : nullptr;
}
u32 FirstStageFlags(const GmMapFrontier* fr, u32 side) {
    GrStageProgram* p = Program(fr, side);
    if (!p || p->kind != GrStageProgram::LAYERED) return 0;
    u32 op = 0, flags = 0;
    GrStageProgramGetLayerForTest(p, 0, &op, &flags);
    return flags;
}

TEST_F(GmMapFrontierTest, ARefusedTwoStageMaterialGivesTheFallback) {
    GmMapFrontier* two = GmMapFrontierCreate(2);
    ASSERT_NE(Program(two, 0), nullptr);
    EXPECT_EQ(Program(two, 0)->kind, GrStageProgram::MULTI_STAGE);
    GmMapFrontierDestroy(two);
    GrRecordSetResult(GR_API_DX9, GR_CMD_VALIDATE_MATERIAL, 1);
    two = GmMapFrontierCreate(2);
    GrRecordSetResult(GR_API_DX9, GR_CMD_VALIDATE_MATERIAL, 0);
    EXPECT_EQ(FirstStageFlags(two, 0), 322u);
    EXPECT_EQ(FirstStageFlags(two, 1), 322u);
    GmMapFrontierDestroy(two);
}

}  // namespace
