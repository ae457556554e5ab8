// Segment and ray hits against the ground: front faces only, walk order, the cap on ray length,
// the sea plane, and agreement with a brute-force test over every triangle.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "Engine/Map/Terrain/tests/TrnQueryWalkFixture.h"
#include "Engine/Map/Terrain/tests/TrnTestFloats.h"

using namespace trntest;

namespace {

// Rises 10 units a sample eastwards (z falls).
float EastRise(u32 x, u32) {
    return -10.0f * float(x);
}

}  // namespace

TEST(TrnSegment, FacesSeenFromBehindAreSkipped) {
    UpdateWorld w;
    w.Create(2, 2, Level);
    float t = -1;
    // From below the ground upwards: the face is seen from behind.
    EXPECT_FALSE(TrnSegmentIntersect(&w.terrain, {1000, 1000, 0}, {1000, 1000, -200}, &t));
    EXPECT_EQ(t, 0.0f);
    // The same segment downwards meets it halfway.
    ASSERT_TRUE(TrnSegmentIntersect(&w.terrain, {1000, 1000, -200}, {1000, 1000, 0}, &t));
    EXPECT_NEAR(t, 0.5f, 1e-5f);
}

TEST(TrnSegment, HorizontalSegmentHitsTheSlopeFacingIt) {
    UpdateWorld w;
    w.Create(2, 1, EastRise);
    float t = -1;
    // Eastwards at z = -50 the ground (z = -x / 9.6) reaches the segment at x = 480.
    ASSERT_TRUE(TrnSegmentIntersect(&w.terrain, {10, 1500, -50}, {2000, 1500, -50}, &t));
    EXPECT_NEAR(10 + t * 1990, 480.0f, 0.05f);
    // Westwards the segment starts inside the hill and leaves through the back of the face.
    EXPECT_FALSE(TrnSegmentIntersect(&w.terrain, {2000, 1500, -50}, {10, 1500, -50}, &t));
}

TEST(TrnSegment, RaysAreCappedAndReportTheirLengthToTheHit) {
    UpdateWorld w;
    w.Create(2, 2, Level);
    struct Case {
        Vec3 origin;
        float length;
        bool hit;
        float expect;  // the length afterwards
    } cases[] = {
        {{3000, 3000, -20100}, 50000, true, 20000},  // cut to 40000, hit halfway
        {{3000, 3000, -20100}, 40000, true, 20000}, {{3000, 3000, -1100}, 2000, true, 1000},
        {{3000, 3000, -1100}, 900, false, 900},  // ends above the ground: left alone
        {{3000, 3000, -1100}, 0, false, 0},
    };
    for (const Case& c : cases) {
        float length = c.length;
        EXPECT_EQ(TrnQueryIntersect(&w.terrain, c.origin, {0, 0, 1}, &length), c.hit) << c.length;
        EXPECT_NEAR(length, c.expect, 0.5f) << c.length;
    }
}

TEST(TrnSegment, NonFiniteOrNegativeInputIsRefused) {
    UpdateWorld w;
    w.Create(1, 1, Level);
    struct Case {
        Vec3 origin, direction;
        float length;
    } cases[] = {
        {{NaN, 10, -500}, {0, 0, 1}, 1000}, {{10, 10, -500}, {0, INF, 1}, 1000},
        {{10, 10, -500}, {0, 0, 1}, NaN},   {{10, 10, -500}, {0, 0, 1}, -5},
        {{10, 10, -500}, {0, 0, 1}, INF},
    };
    for (const Case& c : cases) {
        float length = c.length;
        EXPECT_FALSE(TrnQueryIntersect(&w.terrain, c.origin, c.direction, &length));
    }
    float t = -1;
    EXPECT_FALSE(TrnSegmentIntersect(&w.terrain, {10, NaN, 0}, {10, 10, 0}, &t));
    EXPECT_EQ(t, 0.0f);
}

TEST(TrnSegment, TheSeaCountsOnlyWithItsFlagAndInsideTheWorld) {
    UpdateWorld w;
    struct Case {
        float ground;
        u32 flags;
        Vec3 start, end;
        bool hit;
        float t;
    } cases[] = {
        {50, TRN_CREATE_SEA, {1000, 1000, -100}, {1000, 1000, 200}, true, 100.0f / 300},   // sea first
        {50, 0, {1000, 1000, -100}, {1000, 1000, 200}, true, 150.0f / 300},                // no sea: ground
        {-50, TRN_CREATE_SEA, {1000, 1000, -100}, {1000, 1000, 200}, true, 50.0f / 300},   // ground first
        {500, TRN_CREATE_SEA, {1000, 1000, -100}, {1000, 1000, 200}, true, 100.0f / 300},  // only the sea
        {500, 0, {1000, 1000, -100}, {1000, 1000, 200}, false, 0},
        // Sloping down into the sea beyond the world's east edge: the grid is met, the sea is not.
        {500, TRN_CREATE_SEA, {3000, 1000, -100}, {3300, 1000, 200}, false, 0},
    };
    for (const Case& c : cases) {
        w.Create(1, 1, [&](u32, u32) { return c.ground; });
        w.terrain.flags = c.flags;
        float t = -1;
        EXPECT_EQ(TrnSegmentIntersect(&w.terrain, c.start, c.end, &t), c.hit) << c.ground << " " << c.flags;
        EXPECT_NEAR(t, c.t, 1e-4f) << c.ground << " " << c.flags;
        w.Destroy();
    }
}

TEST(TrnSegment, ADiagonalHitIsTheNorthWestTriangles) {
    UpdateWorld w;
    // A valley along every cell's diagonal: the two triangles of a cell differ but meet there.
    w.Create(1, 1, [](u32 x, u32 y) { return (x + y) % 2 ? 0.0f : -200.0f; });
    const float x = 96 * 5 + 48, y = 3072 - (96 * 7 + 48);  // centre of cell (5, 7)
    float t = -1;
    ASSERT_TRUE(TrnSegmentIntersect(&w.terrain, {x, y, -300}, {x, y, 300}, &t));
    EXPECT_NEAR(t, 0.5f, 1e-4f);
    // The same point through the cell's own tests: both hold it, and the walk asks the NW first.
    const Vec3 nw = {96 * 5, 3072 - 96 * 7, -200}, ne = {96 * 6, 3072 - 96 * 7, 0};
    const Vec3 sw = {96 * 5, 3072 - 96 * 8, 0}, se = {96 * 6, 3072 - 96 * 8, -200};
    const Vec3 s = {x, y, -300}, e = {x, y, 300}, u = {0, 0, 1};
    float tn = -1, ts = -1;
    EXPECT_TRUE(TrnCellTriangleNw(nw, ne, sw, s, e, u, &tn));
    EXPECT_TRUE(TrnCellTriangleSe(ne, se, sw, s, e, u, &ts));
    EXPECT_NEAR(tn, ts, 1e-5f);
}

TEST(TrnSegment, PlaneTestTable) {
    const Plane up = {0, 0, -1, -100};  // z = -100, facing up
    struct Case {
        Vec3 start, end;
        bool hit;
        float t;
    } cases[] = {
        {{0, 0, -200}, {0, 0, 0}, true, 0.5f},      // down through it
        {{0, 0, 0}, {0, 0, -200}, false, 0},        // up through it: the back
        {{0, 0, -200}, {0, 0, -150}, false, 0},     // stays above
        {{0, 0, -100}, {0, 0, -100}, true, 0.0f},   // a point on the plane
        {{0, 0, -200}, {0, 0, -100}, true, 1.0f},   // ends on it
        {{0, 0, -100}, {10, 0, -100}, true, 0.0f},  // runs along it
    };
    for (const Case& c : cases) {
        Vec3 d, u = {0, 0, 0};
        Vec3Sub(&d, c.end, c.start);
        if (Vec3LengthSq(d) > 0) Vec3Normalize(&u, d);
        float t = -1;
        EXPECT_EQ(TrnPlaneSegment(up, c.start, c.end, u, 0.0f, &t), c.hit) << c.start.z << " " << c.end.z;
        if (c.hit) {
            EXPECT_NEAR(t, c.t, 1e-6f);
        }
    }
}

TEST(TrnSegment, BoxOverlapUsesClosedIntervals) {
    const TrnBounds box = {0, 0, 100, 100, -50, 0};
    struct Case {
        Vec3 s, e;
        bool overlaps;
    } cases[] = {
        {{-10, 50, -10}, {110, 50, -10}, true},  {{100, 100, 0}, {200, 200, 10}, true},
        {{101, 50, -10}, {200, 50, -10}, false}, {{50, 50, -100}, {50, 50, -51}, false},
        {{50, 50, -100}, {50, 50, -50}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrnBoxOverlapsSegment(box, c.s, c.e), c.overlaps) << c.s.x << " " << c.e.z;
}

TEST(TrnSegment, RandomSegmentsAgreeWithEveryTriangleTested) {
    UpdateWorld w;
    w.Create(3, 2, Hills);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(-500, 9716), y(-500, 6644), z(-500, 100);
    u32 hits = 0, compared = 0;
    for (u32 n = 0; n < 400; ++n) {
        const Vec3 s = {x(rng), y(rng), z(rng) - 300}, e = {x(rng), y(rng), z(rng)};
        const BruteHit ref = BruteSegment(w.terrain, s, e);
        float t = -1;
        const bool hit = TrnSegmentIntersect(&w.terrain, s, e, &t);
        if (ref.hit && ref.bothInCell) continue;
        ++compared;
        ASSERT_EQ(hit, ref.hit) << n << " t " << t << " s " << s.x << "," << s.y << "," << s.z << " e " << e.x
                                << "," << e.y << "," << e.z;
        if (hit) {
            ++hits;
            // Compare where along the segment, in units.
            Vec3 d;
            const double length = std::sqrt(Vec3LengthSq(*Vec3Sub(&d, e, s)));
            EXPECT_NEAR(t * length, ref.t * length, 0.05) << n;
        }
    }
    EXPECT_GT(hits, 100u);
    EXPECT_GT(compared, 350u);
}
