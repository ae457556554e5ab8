// Overlay geometry: the drawn triangles under a disc or a quad inside the loaded window, the key
// that spares rebuilding the geoset, and the limit of one geoset's indices.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Map/Terrain/tests/TrnQueryWalkFixture.h"
#include "Engine/Map/Terrain/tests/TrnTestFloats.h"
#include "Os/tests/ExeTestReport.h"

using namespace trntest;

namespace {

// Exact comparison is intended: the expected corners must match the query's floats bit for bit
// apart from the sign of zero, and a NaN matches nothing.
bool SamePoint(const Vec3& a, const Vec3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Declared ahead because the overload for RefTriangle hands its converted corners to this one.
bool SoupHolds(const Vec3 c[3]);
bool SoupHolds(const RefTriangle& t) {
    Vec3 c[3];
    // The heights were floats before they were widened to double, so narrowing them gives back the
    // same values.
    for (u32 k = 0; k < 3; ++k) c[k] = {float(t.x[k]), float(t.y[k]), float(t.z[k])};
    return SoupHolds(c);
}
// Searches the points left by the latest geometry query, three at a time. Corners are compared in
// order, so the same triangle listed from another corner is not found.
bool SoupHolds(const Vec3 c[3]) {
    const Array<Vec3>& soup = *TrnGeometrySoup();
    for (u32 i = 0; i + 2 < soup.Count(); i += 3)
        if (SamePoint(soup[i], c[0]) && SamePoint(soup[i + 1], c[1]) && SamePoint(soup[i + 2], c[2]))
            return true;
    return false;
}

// What a caller keeps between queries: the geoset, the key it was built under, and the changed
// flag. The flag starts at 7, neither 0 nor 1, so a query that fails to write it is noticed. A
// geoset still held at the end is closed here; a query that releases it must leave null behind, or
// it would be closed twice.
struct Overlay {
    HandleRecord* geoset = nullptr;
    u32 key = 0, changed = 7;
    ~Overlay() {
        if (geoset) HandleClose(geoset);
    }
};

// Three chunks in a row with the camera over the first: the third lies beyond the near distance
// and, flat, is drawn as its two root triangles.
struct FlatRow : ::testing::Test {
    UpdateWorld w;
    void SetUp() override {
        w.Create(3, 1, Level);
        ASSERT_LE(w.RunUntilIdle(w.CentreOf(0.5f, 0.5f), 300), 300u);
        // The quad tests rely on this: with patch 0 unsplit, the third chunk is two triangles 3072
        // units wide instead of many small ones.
        ASSERT_FALSE(TrnBoxPatchSplit(w.At(2, 0)->box, 0));
    }
};

}  // namespace

TEST(TrnGeometry, IndicesCountUpToAnEvenNumber) {
    // An odd count is rounded up, and the extra index is numbered like the others: 3 gives 0, 1,
    // 2, 3. The largest case, 16383, is 5461 whole triangles. The caller frees the buffer.
    struct Case {
        u32 n, allocated;
    } cases[] = {{1, 2}, {2, 2}, {3, 4}, {16383, 16384}};
    for (const Case& c : cases) {
        u16* indices = TrnGeometryIndices(c.n);
        ASSERT_GE(MemSize(indices), c.allocated * sizeof(u16)) << c.n;
        for (u32 i = 0; i < c.allocated; ++i) ASSERT_EQ(indices[i], i) << c.n;
        MemFree(indices);
    }
}

TEST(TrnGeometryDeathTest, IndicesBeyondOneGeosetAreAFailedCheck) {
    ExeTestDataDir();  // crash reports of the death test go to a folder of the test's own
    // 16386 is 5462 triangles, the first whole number of them above the limit of 16383 indices.
    EXPECT_DEATH(TrnGeometryIndices(16386), "");
    EXPECT_DEATH(TrnGeometryIndices(0), "");
}

TEST(TrnGeometry, ADiscOutsideTheLoadedWindowReleasesTheGeoset) {
    UpdateWorld w;
    w.Create(8, 1, Hills);
    // The view reaches three chunks from a camera in the first of eight, which leaves the last
    // chunk outside the window.
    TrnSetViewRadius(&w.terrain, 3 * 3072);
    ASSERT_LE(w.RunUntilIdle(w.CentreOf(0.5f, 0.5f), 300), 300u);
    // An end of at most 7 excludes chunk 7, whose centre the second disc uses.
    ASSERT_LE(w.update.window.x1, 7u);
    Overlay o;
    // A geoset must exist first, or its release by the next query could not be seen.
    TrnQueryDiscGeometry(&w.terrain, {1000, 1000, 300}, &o.geoset, &o.key, &o.changed);
    ASSERT_NE(o.geoset, nullptr);
    ASSERT_NE(o.key, 0u);
    TrnQueryDiscGeometry(&w.terrain, {7.5f * 3072, 1536, 300}, &o.geoset, &o.key, &o.changed);
    EXPECT_EQ(o.geoset, nullptr);
    EXPECT_EQ(o.key, 0u);
    EXPECT_EQ(o.changed, 1u);
}

TEST(TrnGeometry, TheSameDiscOverUnchangedGroundKeepsItsGeoset) {
    UpdateWorld w;
    w.Create(2, 2, Hills);
    ASSERT_LE(w.RunUntilIdle(w.CentreOf(0.8f, 0.6f), 300), 300u);
    // The circle covers the corner (3072, 3072) that the four chunks share, so triangles from each
    // chunk must be gathered.
    const TrnDisc disc = {3000, 3300, 700};
    Overlay o;
    TrnQueryDiscGeometry(&w.terrain, disc, &o.geoset, &o.key, &o.changed);
    ASSERT_NE(o.geoset, nullptr);
    EXPECT_EQ(o.changed, 1u);
    // Read before the next query, since the points are shared and hold the latest result.
    const u32 points = TrnGeometrySoup()->Count();
    ASSERT_EQ(points % 3, 0u);
    const CGrGeoset* g = GrGeosetFromHandle(o.geoset);
    // Triangles do not share vertices, so there are as many vertices as indices.
    EXPECT_EQ(GrGeosetGetVertexCount(g), points);
    EXPECT_EQ(GrGeosetGetIndexCount(g), points);
    // Every drawn triangle with a corner inside the circle is there, and nothing else is.
    u32 drawnTouching = 0, drawnFound = 0;
    for (u32 cy = 0; cy < 2; ++cy)
        for (u32 cx = 0; cx < 2; ++cx)
            for (const RefTriangle& t : DrawnTriangles(w.terrain, cx, cy)) {
                bool inside = false;
                for (u32 k = 0; k < 3; ++k) {
                    const double dx = t.x[k] - disc.x, dy = t.y[k] - disc.y;
                    inside = inside || dx * dx + dy * dy < double(disc.radius) * disc.radius;
                }
                const bool found = SoupHolds(t);
                // Counted whether or not a corner is inside, because a triangle may be gathered
                // without one.
                drawnFound += found;
                if (inside) {
                    ++drawnTouching;
                    EXPECT_TRUE(found);
                }
            }
    EXPECT_GT(drawnTouching, 10u);
    // If the drawn triangles found account for every point, the soup holds no triangle that is not
    // drawn and none twice.
    EXPECT_EQ(drawnFound * 3, points);
    const HandleRecord* first = o.geoset;
    const u32 key = o.key;
    // Geoset and key go back in as they came out; with the same disc over the same ground the
    // query must return the same handle and report no change.
    TrnQueryDiscGeometry(&w.terrain, disc, &o.geoset, &o.key, &o.changed);
    EXPECT_EQ(o.changed, 0u);
    EXPECT_EQ(o.geoset, first);
    EXPECT_EQ(o.key, key);
    // Elsewhere the key changes and the geoset is made again.
    TrnQueryDiscGeometry(&w.terrain, {3000, 3300, 800}, &o.geoset, &o.key, &o.changed);
    // Only the radius differs, 800 against 700, so the key has to depend on the radius as well as
    // the centre.
    EXPECT_EQ(o.changed, 1u);
    EXPECT_NE(o.key, key);
}

TEST_F(FlatRow, AQuadInsideOneLargeTriangleIsFoundThroughItsFirstCorner) {
    Overlay o;
    // The quad lies wholly in the north-west triangle: its farthest corner (6600, 2600) is 456
    // east and 472 south of the chunk's corner, and 928 is below 3072. No terrain corner falls
    // inside the quad and no edges cross, so only testing a quad corner against the triangle finds
    // it.
    const TrnQuad quad = {{{6500, 2700}, {6600, 2700}, {6600, 2600}, {6500, 2600}}};
    TrnQueryQuadGeometry(&w.terrain, quad, &o.geoset, &o.key, &o.changed);
    ASSERT_EQ(TrnGeometrySoup()->Count(), 3u);
    const Vec3 nw[3] = {{6144, 3072, -100}, {9216, 3072, -100}, {6144, 0, -100}};
    EXPECT_TRUE(SoupHolds(nw));
    EXPECT_EQ(o.changed, 1u);
}

TEST_F(FlatRow, TrianglesInsideTheQuadAreFoundThroughTheirFirstCorner) {
    Overlay o;
    // Wider than the third chunk: its edges cross the second chunk's triangles and none of the third's.
    const TrnQuad quad = {{{6100, 3200}, {9300, 3200}, {9300, -100}, {6100, -100}}};
    TrnQueryQuadGeometry(&w.terrain, quad, &o.geoset, &o.key, &o.changed);
    // Both triangles must be listed from these first corners, as the lookup compares corner by
    // corner.
    const Vec3 nw[3] = {{6144, 3072, -100}, {9216, 3072, -100}, {6144, 0, -100}};
    const Vec3 se[3] = {{9216, 0, -100}, {6144, 0, -100}, {9216, 3072, -100}};
    EXPECT_TRUE(SoupHolds(nw));
    EXPECT_TRUE(SoupHolds(se));
    u32 third = 0;
    const Array<Vec3>& soup = *TrnGeometrySoup();
    // A triangle belongs to the third chunk when its westernmost corner is at 6144 or beyond. The
    // count of 2 shows that neither root triangle is added twice.
    for (u32 i = 0; i < soup.Count(); i += 3)
        third += std::min({soup[i].x, soup[i + 1].x, soup[i + 2].x}) >= 6144;
    EXPECT_EQ(third, 2u);
}

TEST(TrnGeometry, AFootprintBeyondOneGeosetStopsAtItsLastWholeTriangle) {
    UpdateWorld w;
    w.Create(2, 2, Hills);
    // On the corner the four chunks share: all near, all at full resolution.
    ASSERT_LE(w.RunUntilIdle(w.CentreOf(1, 1), 300), 300u);
    // The capture has to start before the query, whose message it checks.
    LogCapture log;
    Overlay o;
    // At 96 x 96 units a cell, a circle of radius 3000 covers about 3068 cells or 6100 triangles,
    // more than the 5461 that fit.
    TrnQueryDiscGeometry(&w.terrain, {3072, 3072, 3000}, &o.geoset, &o.key, &o.changed);
    EXPECT_EQ(TrnGeometrySoup()->Count(), TRN_GEOMETRY_MAX_TRIANGLES * 3);
    ASSERT_NE(o.geoset, nullptr);
    EXPECT_EQ(GrGeosetGetIndexCount(GrGeosetFromHandle(o.geoset)), 16383u);
    EXPECT_NE(log.All().find(u"2 Terrain"), std::u16string::npos);
}

TEST(TrnGeometry, BadFootprintsFindNothing) {
    UpdateWorld w;
    w.Create(1, 1, Hills);
    ASSERT_LE(w.RunUntilIdle(w.CentreOf(0.5f, 0.5f), 300), 300u);
    // A radius of zero counts as bad too, even with the centre over loaded ground.
    const TrnDisc discs[] = {{NaN, 100, 50}, {100, 100, -5}, {100, 100, 0}, {100, 100, NaN}};
    for (const TrnDisc& d : discs) {
        Overlay o;
        // The valid disc fills the geoset and key, so clearing them is a visible effect of the bad
        // one.
        TrnQueryDiscGeometry(&w.terrain, {1000, 1000, 100}, &o.geoset, &o.key, &o.changed);
        ASSERT_NE(o.geoset, nullptr);
        TrnQueryDiscGeometry(&w.terrain, d, &o.geoset, &o.key, &o.changed);
        EXPECT_EQ(o.geoset, nullptr) << d.radius;
        EXPECT_EQ(o.key, 0u);
        EXPECT_EQ(o.changed, 1u);
    }
    Overlay o;
    // One NaN corner spoils the whole quad. The overlay is new here, so changed is reported as 1
    // even with no geoset to release.
    TrnQueryQuadGeometry(&w.terrain, {{{0, 10}, {NaN, 10}, {10, 0}, {0, 0}}}, &o.geoset, &o.key, &o.changed);
    EXPECT_EQ(o.geoset, nullptr);
    EXPECT_EQ(o.changed, 1u);
}

TEST(TrnGeometry, DestroyingATerrainClearsTheSharedPoints) {
    UpdateWorld w;
    w.Create(1, 1, Hills);
    TrnTerrain* t = TrnCreate({0, 0, 6144, 6144}, 0);
    Array<Vec3> points;
    // The line query is what gives the shared line scratch its memory; the soup gets its own from
    // the push below.
    TrnQueryLine(t, {10, 10}, {6000, 6000}, &points);
    TrnGeometrySoup()->Push({1, 2, 3});
    ASSERT_NE(TrnGeometrySoup()->Capacity(), 0u);
    ASSERT_NE(TrnLineScratch()->Capacity(), 0u);
    TrnDestroy(t);
    // Capacity rather than count is checked, so the memory itself must be given back. This happens
    // although another terrain, the one in w, still exists.
    EXPECT_EQ(TrnGeometrySoup()->Capacity(), 0u);
    EXPECT_EQ(TrnLineScratch()->Capacity(), 0u);
}

TEST(TrnGeometry, AChunkWithoutARecordGivesTheCellsOfTheFullGrid) {
    UpdateWorld w;
    w.Create(2, 1, Hills);
    ASSERT_LE(w.RunUntilIdle(w.CentreOf(1.0f, 0.5f), 300), 300u);
    // Cleared before the release, so this slot cannot be left pointing at a freed record.
    w.At(0, 0)->neighbours[1] = nullptr;
    TrnChunkReleaseAt(&w.terrain.chunks, 1, 0);
    ASSERT_EQ(w.At(1, 0), nullptr);
    Overlay o;
    // The bounding square [4000, 4200] x [1000, 1200] overlaps cells 9 .. 11 of x (from 3072) and
    // rows 19 .. 21 (from 3072 down): 9 cells, two triangles each.
    TrnQueryDiscGeometry(&w.terrain, {4100, 1100, 100}, &o.geoset, &o.key, &o.changed);
    const Array<Vec3>& soup = *TrnGeometrySoup();
    ASSERT_EQ(soup.Count(), 9u * 6);
    // The first cell, (9, 19) of the chunk: NW, NE, SW then SE, NE, SW.
    const float x0 = 3072 + 96 * 9, y1 = 3072 - 96 * 19;
    // Heights are indexed over the whole world: column 9 of the second chunk is 32 + 9 = 41. The
    // order is NW, NE, SW, SE.
    const float h[4] = {Hills(41, 19), Hills(42, 19), Hills(41, 20), Hills(42, 20)};
    const Vec3 first[6] = {{x0, y1, h[0]},           {x0 + 96, y1, h[1]}, {x0, y1 - 96, h[2]},
                           {x0 + 96, y1 - 96, h[3]}, {x0 + 96, y1, h[1]}, {x0, y1 - 96, h[2]}};
    // Comparing by position also fixes the order of the cells: the north-west one comes first.
    for (u32 k = 0; k < 6; ++k) EXPECT_TRUE(SamePoint(soup[k], first[k])) << k;
}
