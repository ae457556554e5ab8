// Ground lines: the polyline over the surface each built chunk draws, its fallback, the merging of
// close points, and the walk along an edge.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "Engine/Map/Terrain/tests/TrnQueryWalkFixture.h"
#include "Engine/Map/Terrain/tests/TrnTestFloats.h"

using namespace trntest;

namespace {

std::vector<RefTriangle> AllDrawn(UpdateWorld& w) {
    std::vector<RefTriangle> all;
    for (u32 cy = 0; cy < w.ny; ++cy)
        for (u32 cx = 0; cx < w.nx; ++cx)
            if (w.At(cx, cy)) {
                const std::vector<RefTriangle> tris = DrawnTriangles(w.terrain, cx, cy);
                all.insert(all.end(), tris.begin(), tris.end());
            }
    return all;
}

}  // namespace

TEST(TrnLine, ChunksNotBuiltGiveTheTwoPointFallback) {
    UpdateWorld w;
    w.Create(2, 2, Hills);
    Array<Vec3> points;
    EXPECT_TRUE(TrnQueryLine(&w.terrain, {100, 200}, {5000, 4000}, &points));
    ASSERT_EQ(points.Count(), 2u);
    EXPECT_EQ(points[0].x, 100.0f);
    EXPECT_EQ(points[0].y, 200.0f);
    EXPECT_EQ(points[0].z, 0.0f);
    EXPECT_EQ(points[1].x, 5000.0f);
    EXPECT_EQ(points[1].z, 0.0f);
    // Beside the grid altogether: false, and the same fallback.
    points.Clear();
    EXPECT_FALSE(TrnQueryLine(&w.terrain, {-100, -200}, {-5000, 4000}, &points));
    EXPECT_EQ(points.Count(), 2u);
}

TEST(TrnLine, NonFinitePointsAreRefusedWithoutPoints) {
    UpdateWorld w;
    w.Create(1, 1, Hills);
    Array<Vec3> points;
    EXPECT_FALSE(TrnQueryLine(&w.terrain, {NaN, 200}, {500, 400}, &points));
    EXPECT_FALSE(
        TrnQueryLine(&w.terrain, {100, 200}, {500, std::numeric_limits<float>::infinity()}, &points));
    EXPECT_EQ(points.Count(), 0u);
}

TEST(TrnLine, EveryPointLiesOnTheDrawnSurface) {
    UpdateWorld w;
    w.Create(3, 2, Hills);
    ASSERT_LE(w.RunUntilIdle(w.CentreOf(1.2f, 0.7f), 300), 300u);
    const std::vector<RefTriangle> drawn = AllDrawn(w);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> x(1, 9215), y(1, 6143);
    for (u32 n = 0; n < 60; ++n) {
        const Vec2 s = {x(rng), y(rng)}, e = {x(rng), y(rng)};
        Array<Vec3> points;
        ASSERT_TRUE(TrnQueryLine(&w.terrain, s, e, &points)) << n;
        ASSERT_GE(points.Count(), 2u);
        EXPECT_EQ(points[0].x, s.x);
        EXPECT_EQ(points[0].y, s.y);
        // The end point, at the height of the triangle that holds it, unless the last crossing lies
        // so close before it (remaining below sqrt(10) after the one-unit nudge) that the walk stops.
        const Vec3& last = points.Last();
        const float dx = last.x - e.x, dy = last.y - e.y;
        if (std::fabs(dx) > 1e-2f || std::fabs(dy) > 1e-2f) {
            EXPECT_LT(std::sqrt(dx * dx + dy * dy), 4.3f) << n;
        }
        const float length = std::sqrt((e.x - s.x) * (e.x - s.x) + (e.y - s.y) * (e.y - s.y));
        float along = 0;
        for (u32 i = 1; i < points.Count(); ++i) {
            const Vec3& p = points[i];
            float z = 0;
            ASSERT_TRUE(DrawnHeight(drawn, p.x, p.y, &z)) << n << " " << i;
            EXPECT_NEAR(p.z, z, 1e-3f) << n << " " << i;
            // On the segment, in its order.
            const float cross = ((p.x - s.x) * (e.y - s.y) - (p.y - s.y) * (e.x - s.x)) / length;
            EXPECT_NEAR(cross, 0.0f, 0.05f) << n << " " << i;
            const float a = ((p.x - s.x) * (e.x - s.x) + (p.y - s.y) * (e.y - s.y)) / length;
            EXPECT_GE(a, along - 0.05f) << n << " " << i;
            along = a;
        }
        EXPECT_GT(points.Count(), 3u) << n;
    }
}

TEST(TrnLine, ASegmentAlongATriangleEdgeStillAdvances) {
    UpdateWorld w;
    w.Create(3, 1, Level);
    // Chunk 2 lies beyond the near distance: flat, it is drawn as its two root triangles.
    ASSERT_LE(w.RunUntilIdle(w.CentreOf(0.5f, 0.5f), 300), 300u);
    TrnChunk* c = w.At(2, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_FALSE(TrnBoxPatchSplit(c->box, 0));
    ASSERT_EQ(DrawnTriangles(w.terrain, 2, 0).size(), 2u);
    // Along the shared diagonal, from the north-east corner to the south-west one.
    Array<Vec3> points;
    ASSERT_TRUE(TrnQueryLine(&w.terrain, {9215, 3071}, {6145, 1}, &points));
    ASSERT_GE(points.Count(), 2u);
    EXPECT_NEAR(points.Last().x, 6145, 1e-2f);
    EXPECT_NEAR(points.Last().y, 1, 1e-2f);
    for (const Vec3& p : points) EXPECT_NEAR(p.z, -100.0f, 1e-3f);
}

TEST(TrnLine, EdgeOverlapTable) {
    struct Case {
        Vec3 a, e;
        Vec2 p, r;
        bool crossed;
        float edge[2], move[2];
    } cases[] = {
        // Along x over the middle of the edge: the edge's part [0.25, 0.75] is the whole movement.
        {{0, 0, 0}, {100, 0, 0}, {25, 0}, {50, 0}, true, {0.25f, 0.75f}, {0, 1}},
        // Backwards along it, past its start.
        {{0, 0, 0}, {100, 0, 0}, {50, 0}, {-100, 0}, true, {0, 0.5f}, {0, 0.5f}},
        // Along y (x of the edge is 0: the y component measures).
        {{10, 0, 0}, {0, 200, 0}, {10, 100}, {0, 200}, true, {0.5f, 1}, {0, 0.5f}},
        // Parallel but off the line.
        {{0, 0, 0}, {100, 0, 0}, {25, 0.01f}, {50, 0}, false, {0, 0}, {0, 0}},
        // A spent movement.
        {{0, 0, 0}, {100, 0, 0}, {25, 0}, {0, 0}, false, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        const TrnLineCross x = TrnLineEdgeCross(c.a, c.e, c.p, c.r);
        EXPECT_EQ(x.crossed, c.crossed) << c.p.x << " " << c.r.x;
        if (!c.crossed) continue;
        for (u32 k = 0; k < 2; ++k) {
            EXPECT_NEAR(x.edge[k], c.edge[k], 1e-6f) << c.p.x << " " << c.r.x;
            EXPECT_NEAR(x.move[k], c.move[k], 1e-6f) << c.p.x << " " << c.r.x;
        }
    }
}

TEST(TrnLine, EdgeCrossingTable) {
    struct Case {
        Vec2 p, r;
        bool crossed;
        float edge, move;
    } cases[] = {
        {{50, -50}, {0, 100}, true, 0.5f, 0.5f},    // straight through the middle
        {{0, -50}, {0, 50}, true, 0.0f, 1.0f},      // ends on the edge's start
        {{150, -50}, {0, 100}, false, 1.5f, 0.5f},  // beside the edge
        {{50, -50}, {0, 40}, false, 0.5f, 1.25f},   // stops short
    };
    for (const Case& c : cases) {
        const TrnLineCross x = TrnLineEdgeCross({0, 0, 7}, {100, 0, 3}, c.p, c.r);
        EXPECT_EQ(x.crossed, c.crossed) << c.p.x;
        EXPECT_NEAR(x.edge[0], c.edge, 1e-6f) << c.p.x;
        EXPECT_NEAR(x.move[1], c.move, 1e-6f) << c.p.x;
    }
}

TEST(TrnLine, CloseNeighboursCollapseIntoTheLater) {
    struct Case {
        std::vector<Vec3> in, out;
    } cases[] = {
        {{}, {}},
        {{{0, 0, 0}, {0.05f, 0, 0}}, {{0, 0, 0}, {0.05f, 0, 0}}},  // two points stay
        {{{0, 0, 0}, {0.05f, 0.05f, 0.05f}, {10, 0, 0}}, {{0.05f, 0.05f, 0.05f}, {10, 0, 0}}},
        {{{0, 0, 0}, {0.2f, 0, 0}, {10, 0, 0}}, {{0, 0, 0}, {0.2f, 0, 0}, {10, 0, 0}}},  // x differs
        {{{0, 0, 0}, {0, 0, 0.2f}, {10, 0, 0}}, {{0, 0, 0}, {0, 0, 0.2f}, {10, 0, 0}}},  // z differs
        {{{0, 0, 0}, {10, 0, 0}, {10, 0, 0.01f}}, {{0, 0, 0}, {10, 0, 0.01f}}},          // the last stays
    };
    for (const Case& c : cases) {
        Array<Vec3> in, out;
        in.Append(c.in.data(), u32(c.in.size()));
        TrnLineAppend(in, &out);
        ASSERT_EQ(out.Count(), c.out.size()) << c.in.size();
        for (u32 i = 0; i < out.Count(); ++i) {
            EXPECT_EQ(out[i].x, c.out[i].x);
            EXPECT_EQ(out[i].z, c.out[i].z);
        }
    }
}

TEST(TrnLine, NodeShapesHoldTheirTriangles) {
    // Every node of a 32-sample patch holds its own centroid and none holds a sibling's.
    const TrnMeshTables& tables = TrnTableInit();
    for (u32 t = 0; t < TRN_BINTREE_NODES; ++t) {
        float cx = 0, cy = 0;
        for (u32 k = 0; k < 3; ++k)
            cx += tables.vertexX[tables.nodes[t][k]], cy += tables.vertexY[tables.nodes[t][k]];
        cx *= 32.0f, cy *= 32.0f;  // 96 / 3
        ASSERT_TRUE(TrnLineInTriangle(0, t, cx, cy)) << t;
        const u32 sibling = t < 2 ? 1 - t : (t % 2 ? t - 1 : t + 1);
        ASSERT_FALSE(TrnLineInTriangle(0, sibling, cx, cy)) << t;
    }
}

TEST(TrnLine, ASegmentEndingInABuiltChunkEndsAtTheSurface) {
    UpdateWorld w;
    w.Create(2, 1, Hills);
    ASSERT_LE(w.RunUntilIdle(w.CentreOf(1.0f, 0.5f), 300), 300u);
    const std::vector<RefTriangle> drawn = AllDrawn(w);
    // Inside one chunk; and just past a chunk border, in the first triangle entered there.
    const Vec2 ends[][2] = {
        {{500, 700}, {2000, 2500}}, {{2000, 1500}, {3092, 1510}}, {{4000, 1500}, {3052, 1490}}};
    for (const auto& [s, e] : ends) {
        Array<Vec3> points;
        ASSERT_TRUE(TrnQueryLine(&w.terrain, s, e, &points));
        const Vec3& last = points.Last();
        EXPECT_NEAR(last.x, e.x, 1e-3f) << e.x;
        EXPECT_NEAR(last.y, e.y, 1e-3f) << e.x;
        float z = 0;
        ASSERT_TRUE(DrawnHeight(drawn, e.x, e.y, &z));
        EXPECT_NEAR(last.z, z, 1e-3f) << e.x;
    }
}

TEST(TrnLine, HugeSegmentsStayFinite) {
    UpdateWorld w;
    w.Create(2, 1, Hills);
    ASSERT_LE(w.RunUntilIdle(w.CentreOf(1.0f, 0.5f), 300), 300u);
    const Vec2 cases[][2] = {
        {{100, 100}, {1e30f, 1e30f}}, {{-3e38f, 1500}, {3e38f, 1600}}, {{3000, 1500}, {3000, 1500}}};
    for (const auto& [s, e] : cases) {
        Array<Vec3> points;
        TrnQueryLine(&w.terrain, s, e, &points);
        ASSERT_GE(points.Count(), 2u);
        for (const Vec3& p : points)
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << s.x << " " << e.x;
        float t = -1;
        TrnSegmentIntersect(&w.terrain, {s.x, s.y, -1e30f}, {e.x, e.y, 1e30f}, &t);
        EXPECT_TRUE(std::isfinite(t));
    }
}

TEST(TrnLine, ARecordNotYetBuiltIsPlacedByItsTableCell) {
    UpdateWorld w;
    w.Create(2, 1, Hills);
    // A record the update has asked for but not built: no origin, cell or mesh of its own yet.
    TrnChunk* c = TrnChunkAcquire(&w.terrain.chunks, 1, 0);
    ASSERT_EQ(c->originX, 0.0f);
    const std::vector<RefTriangle> drawn = DrawnTriangles(w.terrain, 1, 0);
    ASSERT_EQ(drawn.size(), 2u);
    Array<Vec3> points;
    ASSERT_TRUE(TrnQueryLine(&w.terrain, {3500, 1000}, {5000, 2500}, &points));
    ASSERT_GE(points.Count(), 2u);
    for (u32 i = 1; i < points.Count(); ++i) {
        float z = 0;
        ASSERT_TRUE(DrawnHeight(drawn, points[i].x, points[i].y, &z)) << i;
        EXPECT_NEAR(points[i].z, z, 1e-3f) << i;
    }
    EXPECT_NEAR(points.Last().x, 5000.0f, 1e-2f);
}
