// Occluders: the chunk's gate and the ball tree's shape, order, range and laziness.
#include <gtest/gtest.h>

#include "Engine/Map/OccludersApi.h"
#include "Tools/ContentKit/MapTestChunks.h"

namespace {

// Owns at most one Occluders at a time: each import destroys the previous one, and a failed import
// leaves m_occ null.
class OccludersTest : public testing::Test {
protected:
    void TearDown() override { OccludersDestroy(m_occ); }
    Occluders* Import(const std::vector<MapTestQuad>& quads) {
        const MapTestChunk chunk = MapTestOccluders(quads);
        OccludersDestroy(m_occ);
        m_occ = OccludersImport(u32(chunk.size()), chunk.data());
        return m_occ;
    }
    // The tags of the quads collected from the point, in collection order.
    std::vector<u32> Near(float x, float y, float z = 0.0f) {
        Array<Vec3> corners;
        // Starts at a wrong value so that a query which collects nothing must still write the
        // zero.
        u32 count = 99;
        const float p[3] = {x, y, z};
        OccludersCollectNear(m_occ, p, &corners, &count);
        EXPECT_EQ(corners.Count(), count * 4);
        std::vector<u32> tags;
        for (u32 i = 0; i < count; ++i) {
            // The query returns corners only, so a quad is recognised by its exact first corner.
            // Quads in one test need distinct first corners, or each match would add the tags of
            // all that share it.
            for (const Occluder* o : m_occ->items)
                if (o->corners[0].x == corners[i * 4].x && o->corners[0].y == corners[i * 4].y &&
                    o->corners[0].z == corners[i * 4].z)
                    tags.push_back(o->tag);
        }
        return tags;
    }
    Occluders* m_occ = nullptr;
};

// A node takes its first quad as pivot A and its second as pivot B; later quads go down to the
// child of the nearer pivot. Quad 3 is 10 from A and 90 from B, quad 4 is 50 from both. Each
// radius is the distance from the pivot to the farthest centre below it, here 10 and 50.
TEST_F(OccludersTest, TreeShapeFollowsTheInsertRule) {
    ASSERT_NE(Import({MapTestSquare(0, 0, 0, 10, 1), MapTestSquare(100, 0, 0, 10, 2), MapTestSquare(10, 0, 0, 10, 3),
                      MapTestSquare(50, 0, 0, 10, 4)}),
              nullptr);
    // The import builds no tree, so a query has to run before the root can be inspected.
    Near(0, 0);
    const OccluderNode* root = m_occ->root;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->a->tag, 1u);
    EXPECT_EQ(root->b->tag, 2u);
    ASSERT_NE(root->childA, nullptr);
    EXPECT_EQ(root->childA->a->tag, 3u);  // nearer A
    ASSERT_NE(root->childB, nullptr);
    EXPECT_EQ(root->childB->a->tag, 4u);  // equidistant: B
    EXPECT_NEAR(root->radiusA, 10.0f, 0.1f);
    EXPECT_NEAR(root->radiusB, 50.0f, 0.5f);
}

TEST_F(OccludersTest, CentresMeanTheCornersAndCornersKeepTheirOrder) {
    ASSERT_NE(Import({{7, {{0, 0, 0}, {4, 0, 0}, {4, 8, 2}, {0, 8, 2}}}}), nullptr);
    const Occluder* o = m_occ->items[0];
    // The mean of x is (0 + 4 + 4 + 0) / 4 = 2; y and z follow in the same way.
    EXPECT_EQ(o->centre.x, 2.0f);
    EXPECT_EQ(o->centre.y, 4.0f);
    EXPECT_EQ(o->centre.z, 1.0f);
    Array<Vec3> corners;
    u32 count = 0;
    const float p[3] = {0, 0, 0};
    OccludersCollectNear(m_occ, p, &corners, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(corners[2].y, 8.0f);
    EXPECT_EQ(corners[3].x, 0.0f);
}

// Quads 3 and 5 lie nearer to 1 and share its child node, while 4 lies nearer to 2. The walk
// therefore gives 1, then 3 and 5, then 2, then 4, which differs from the import order.
TEST_F(OccludersTest, OrderIsPivotASubtreeAThenPivotBSubtreeB) {
    ASSERT_NE(Import({MapTestSquare(0, 0, 0, 10, 1), MapTestSquare(1000, 0, 0, 10, 2), MapTestSquare(10, 0, 0, 10, 3),
                      MapTestSquare(990, 0, 0, 10, 4), MapTestSquare(20, 0, 0, 10, 5)}),
              nullptr);
    EXPECT_EQ(Near(500, 0), (std::vector<u32>{1, 3, 5, 2, 4}));
}

// The reach is 20000 units from a pivot's centre. The pivot at 50000 is thus found from 30000 to
// 70000, and one unit beyond either pivot's outer limit finds nothing.
TEST_F(OccludersTest, RangeIsInclusiveAtTheRootPivots) {
    const struct {
        float x;
        std::vector<u32> tags;
    } cases[] = {
        {20000.0f, {1}},
        {-20000.0f, {1}},
        {20001.0f, {}},
        {30000.0f, {2}},
        {70000.0f, {2}},
        {70001.0f, {}},
    };
    ASSERT_NE(Import({MapTestSquare(0, 0, 0, 10, 1), MapTestSquare(50000, 0, 0, 10, 2)}), nullptr);
    for (const auto& c : cases) EXPECT_EQ(Near(c.x, 0), c.tags) << c.x;
}

TEST_F(OccludersTest, TreeIsBuiltByTheFirstQueryAfterAChangeAndReused) {
    ASSERT_NE(Import({MapTestSquare(0, 0), MapTestSquare(5, 5)}), nullptr);
    EXPECT_EQ(m_occ->treeBuilds, 0u);
    Near(0, 0);
    Near(1, 1);
    EXPECT_EQ(m_occ->treeBuilds, 1u);
    const Vec3 square[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Adding a quad makes the built tree stale but does not rebuild it; the next query does, and
    // must find the new quad too.
    OccludersAdd(m_occ, 9, square, 4);
    EXPECT_EQ(Near(0, 0).size(), 3u);
    EXPECT_EQ(m_occ->treeBuilds, 2u);
}

// A chunk without quads is valid and gives an object, unlike a malformed one, which gives null.
TEST_F(OccludersTest, CountZeroCollectsNothing) {
    ASSERT_NE(Import({}), nullptr);
    EXPECT_TRUE(Near(0, 0).empty());
}

TEST_F(OccludersTest, OneCentreForManyQuadsMakesAChainWalkedWithoutRecursion) {
    // Every tie goes to B, so each quad hangs one level below the last; the build is quadratic, so
    // the chain stays short enough for the sanitizers.
    const u32 n = 3000;
    ASSERT_NE(Import(std::vector<MapTestQuad>(n, MapTestSquare(3, 3))), nullptr);
    // Calls the query directly because all the quads share one first corner: Near would match each
    // of the 3000 results with 3000 items and return nine million tags.
    Array<Vec3> corners;
    u32 count = 0;
    const float p[3] = {0, 0, 0};
    OccludersCollectNear(m_occ, p, &corners, &count);
    EXPECT_EQ(count, n);
    u32 depth = 0;
    for (const OccluderNode* node = m_occ->root; node; node = node->childB) ++depth;
    // Each node holds two quads as its pivots, so 3000 quads make a chain of 1500 nodes.
    EXPECT_EQ(depth, n / 2);
}

TEST_F(OccludersTest, MalformedChunksFail) {
    const MapTestChunk good = MapTestOccluders({MapTestSquare(0, 0)});
    MapTestChunk wrongVersion = good;
    wrongVersion[4] = 2;
    MapTestChunk wrongId = good;
    wrongId[8] = 1;
    // This chunk and the next are framed correctly but hold a quad with three corners and one with
    // none; an occluder must have exactly four.
    MapTestChunk triangle = MapTestOccluders({{0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}});
    MapTestChunk none = MapTestOccluders({{0, {}}});
    const MapTestChunk cases[] = {
        MapTestChunk(good.begin(), good.end() - 1),   // no end
        MapTestChunk(good.begin(), good.end() - 2),   // a corner cut short
        MapTestChunk(good.begin(), good.begin() + 13),  // record head cut short
        MapTestChunk(good.begin(), good.begin() + 10),
        MapTestChunk(good.begin(), good.begin() + 7),
        wrongVersion,
        wrongId,
        triangle,
        none,
    };
    for (const MapTestChunk& c : cases) EXPECT_EQ(OccludersImport(u32(c.size()), c.data()), nullptr);
    EXPECT_EQ(OccludersImport(0, nullptr), nullptr);
}

}  // namespace
