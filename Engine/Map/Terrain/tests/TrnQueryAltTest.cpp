/*
 * Checks the terrain's altitude and normal queries against answers worked out separately from the
 * surface triangles. Heights are negative upwards, so the lowest value in a disc is its highest
 * ground. Grid worlds hold bare heights and serve the full-grid queries; update worlds also hold
 * chunks with meshes, and must be run until idle before their drawn triangles are compared. The
 * two helpers for a single edge and a single plane are tested on their own with hand-worked cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "Engine/Map/Terrain/TrnQueryInternal.h"
#include "Engine/Map/Terrain/tests/TrnQueryFixture.h"
#include "Engine/Map/Terrain/tests/TrnTestFloats.h"
#include "Engine/Map/Terrain/tests/TrnUpdateFixture.h"

using namespace trntest;

namespace {

// Positive heights lie below sea level, so with the sea flag this ground reads as 0.
float Flat120(u32, u32) {
    return 120.0f;
}

// Random heights on a coarse lattice, smoothed by bilinear blending, with some noise on top.
std::function<float(u32, u32)> RandomHeights(u32 seed, float amplitude) {
    // The returned function outlives this call and may be copied; the shared pointer keeps one
    // lattice alive for all copies.
    auto lattice = std::make_shared<std::vector<float>>(64 * 64);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-amplitude, amplitude);
    for (float& v : *lattice) v = u(rng);
    return [lattice, seed](u32 x, u32 y) {
        // Lattice points are four samples apart: x = 6 lies half way between points 1 and 2. The
        // remainder by 63 keeps i + 1 and j + 1 inside the 64 by 64 lattice.
        const u32 i = x / 4 % 63, j = y / 4 % 63;
        const float fx = float(x % 4) / 4.0f, fy = float(y % 4) / 4.0f;
        const auto& l = *lattice;
        const float top = l[j * 64 + i] * (1 - fx) + l[j * 64 + i + 1] * fx;
        const float bottom = l[(j + 1) * 64 + i] * (1 - fx) + l[(j + 1) * 64 + i + 1] * fx;
        // The last term adds whole steps from 0 to 6, so neighbouring cells rarely share a plane
        // and a wrong triangle shows in the result.
        return top * (1 - fy) + bottom * fy + float((x * 31 + y * 17 + seed) % 7);
    };
}

// Needs a vector of nonzero length; the callers here all pass one with a negative z.
Vec3 Unit(Vec3 v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}

// A tolerance of 0 demands equal values, which the tests use for the fixed upright answer.
void ExpectNear(const Vec3& got, const Vec3& want, float tolerance, const char* what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// The normal of a cell's triangles: north-west (i, j), (i + 1, j), (i, j + 1); south-east
// (i + 1, j), (i + 1, j + 1), (i, j + 1). Upward (z < 0).
Vec3 TriangleNormal(const TrnTerrain& t, u32 i, u32 j, bool southEast) {
    // Each form is the cross product of the triangle's two legs of 96 units, hence z = -96 * 96 =
    // -9216. Rows run south while y runs north, which is why the y term takes the northern height
    // minus the southern one.
    const float z00 = HeightAt(t, i, j), z10 = HeightAt(t, i + 1, j);
    const float z01 = HeightAt(t, i, j + 1), z11 = HeightAt(t, i + 1, j + 1);
    return southEast ? Unit({96 * (z11 - z01), 96 * (z10 - z11), -9216})
                     : Unit({96 * (z10 - z00), 96 * (z00 - z01), -9216});
}

}  // namespace

// ---- Full-grid altitude

TEST(TrnQueryAltitude, MatchesTheSurfaceSampledOnTheCircleAndTheEdgesInsideIt) {
    std::mt19937 rng(7);
    for (u32 world = 0; world < 4; ++world) {
        GridWorld g;
        // The last two arguments place the world's west and north edges. With x from -5000 and y
        // up to 12000, a query that mixes up world and terrain-local coordinates fails.
        g.Create(2, 2, RandomHeights(world + 1, 80.0f), 0, -5000.0f, 12000.0f);
        const TrnWorldRect& w = g.terrain.rect;
        std::uniform_real_distribution<float> radius(1.0f, 200.0f), ux(0.0f, 1.0f);
        for (u32 k = 0; k < 8; ++k) {
            const float r = radius(rng);
            // Keeps the whole disc inside the world; discs over the edges have their own cases
            // below.
            const float x = w.minX + r + ux(rng) * (w.maxX - w.minX - 2 * r);
            const float y = w.minY + r + ux(rng) * (w.maxY - w.minY - 2 * r);
            float altitude = 7;
            ASSERT_TRUE(TrnQueryAltitude(&g.terrain, {x, y, r}, &altitude, nullptr));
            // The triangles are gathered one unit beyond the disc, so that none touching the
            // circle is left out by rounding.
            const auto tris = GridTriangles(g.terrain, x - r - 1, y - r - 1, x + r + 1, y + r + 1);
            EXPECT_NEAR(altitude, ReferenceLowest(tris, x, y, r), 1e-3)
                << world << " " << x << " " << y << " " << r;
        }
        // Discs over the world's edges: only the part inside counts.
        const TrnDisc edges[] = {
            {w.minX + 10.0f, w.minY + 700.0f, 60.0f},
            {w.maxX - 5.0f, w.maxY - 5.0f, 150.0f},
            {w.minX + 2000.0f, w.maxY + 30.0f, 90.0f},
        };
        // The last disc has its centre 30 units north of the world, and still counts because its
        // radius of 90 reaches back in.
        for (const TrnDisc& d : edges) {
            float altitude = 7;
            ASSERT_TRUE(TrnQueryAltitude(&g.terrain, d, &altitude, nullptr));
            const auto tris = GridTriangles(g.terrain, d.x - d.radius - 1, d.y - d.radius - 1,
                                            d.x + d.radius + 1, d.y + d.radius + 1);
            EXPECT_NEAR(altitude, ReferenceLowest(tris, d.x, d.y, d.radius), 1e-3) << d.x << " " << d.y;
        }
    }
}

TEST(TrnQueryAltitude, DiscInsideOneTriangleReadsThePlanesLowestPointOnTheCircle) {
    GridWorld g;
    g.Create(1, 1, RandomHeights(3, 60.0f));
    const TrnTerrain& t = g.terrain;
    struct Case {
        u32 i, j;
        bool southEast;
    } cases[] = {{5, 7, false}, {5, 7, true}, {20, 3, false}, {31, 31, true}};
    for (const Case& c : cases) {
        const float west = 96.0f * float(c.i), north = t.rect.maxY - 96.0f * float(c.j);
        // The centroid, 20 units from every edge of a triangle with legs of 96.
        const float x = west + (c.southEast ? 64.0f : 32.0f), y = north - (c.southEast ? 64.0f : 32.0f);
        const float z00 = HeightAt(t, c.i, c.j), z10 = HeightAt(t, c.i + 1, c.j);
        const float z01 = HeightAt(t, c.i, c.j + 1), z11 = HeightAt(t, c.i + 1, c.j + 1);
        // z over the plane: gradient per unit east and per unit north.
        const double gx = c.southEast ? (z11 - z01) / 96.0 : (z10 - z00) / 96.0;
        // Rows grow southwards, so the rise per unit north is the northern height minus the
        // southern one.
        const double gy = c.southEast ? (z10 - z11) / 96.0 : (z00 - z01) / 96.0;
        const double zc = c.southEast ? z11 + gx * (x - west - 96) + gy * (y - north + 96)
                                      : z00 + gx * (x - west) + gy * (y - north);
        // From the centroid the hypotenuse is about 22.6 units away and the legs 32, so a radius
        // of 10 touches no edge and the plane alone decides.
        const float r = 10.0f;
        float altitude = 0;
        Vec3 normal{};
        ASSERT_TRUE(TrnQueryAltitude(&t, {x, y, r}, &altitude, &normal));
        // On a plane the lowest point of the circle lies straight against the gradient: a slope of
        // 0.5 with a radius of 10 gives 5 below the centre's height.
        EXPECT_NEAR(altitude, zc - r * std::hypot(gx, gy), 1e-3) << c.i << " " << c.j;
        ExpectNear(normal, TriangleNormal(t, c.i, c.j, c.southEast), 0.01f, "one triangle");
    }
}

TEST(TrnQueryAltitude, LevelGroundReadsItsHeightAndTheUpwardNormal) {
    GridWorld g;
    g.Create(1, 1, Flat120);
    // The radii go from a disc inside one triangle to one about ten cells wide, so the plane,
    // crossing and whole-edge cases must all give the same height.
    for (float r : {0.0f, 1.0f, 30.0f, 500.0f}) {
        float altitude = 0;
        Vec3 normal{};
        ASSERT_TRUE(TrnQueryAltitude(&g.terrain, {1000.5f, 1200.25f, r}, &altitude, &normal));
        EXPECT_EQ(altitude, 120.0f) << r;
        ExpectNear(normal, {0, 0, -1}, 0.005f, "level");
    }
}

TEST(TrnQueryAltitude, APeakInsideTheDiscIsReadOnlyWhereItsEdgesCrossTheCircle) {
    GridWorld g;
    // A single raised sample, 500 units high, with level ground around it.
    g.Create(1, 1, [](u32 x, u32 y) { return x == 10 && y == 10 ? -500.0f : 0.0f; });
    const float px = 960.0f, py = g.terrain.rect.maxY - 960.0f;
    float altitude = 0;
    ASSERT_TRUE(TrnQueryAltitude(&g.terrain, {px, py, 50.0f}, &altitude, nullptr));
    const auto tris = GridTriangles(g.terrain, px - 60, py - 60, px + 60, py + 60);
    // With a radius of 50 each edge from the peak leaves the circle, so only its crossing counts.
    // Edges along the axes cross at -500 * (1 - 50 / 96), about -240, and the diagonal ones at
    // about -316, which wins.
    EXPECT_NEAR(altitude, ReferenceLowest(tris, px, py, 50.0), 1e-3);
    // The diagonal edges are the longest: 50 units along 96 sqrt 2 of them.
    EXPECT_NEAR(altitude, -500.0 * (1.0 - 50.0 / (96.0 * std::sqrt(2.0))), 1e-2);
    // A disc reaching the neighbours holds whole edges from the peak: it is read.
    ASSERT_TRUE(TrnQueryAltitude(&g.terrain, {px, py, 140.0f}, &altitude, nullptr));
    // 140 is more than the diagonal's 96 * sqrt(2), about 135.8, so both ends of the edges from
    // the peak lie in the disc and its own height counts.
    EXPECT_EQ(altitude, -500.0f);
}

TEST(TrnQueryAltitude, RadiusZeroBehavesAsOne) {
    GridWorld g;
    g.Create(1, 1, RandomHeights(5, 70.0f));
    // x = 961 lies one unit from the sample column at 960, and x = 1536 right on column 16, so
    // discs at and near edges are covered too.
    for (const Vec2 p : {Vec2{100.0f, 200.0f}, Vec2{961.0f, 2000.0f}, Vec2{1536.0f, 1536.0f}}) {
        float a0 = 0, a1 = 1;
        Vec3 n0{}, n1{};
        ASSERT_TRUE(TrnQueryAltitude(&g.terrain, {p.x, p.y, 0.0f}, &a0, &n0));
        ASSERT_TRUE(TrnQueryAltitude(&g.terrain, {p.x, p.y, 1.0f}, &a1, &n1));
        // The comparison is exact because both calls must work on the same disc of radius 1.
        EXPECT_EQ(a0, a1);
        EXPECT_EQ(n0.x, n1.x);
        EXPECT_EQ(n0.y, n1.y);
        EXPECT_EQ(n0.z, n1.z);
    }
}

TEST(TrnQueryAltitude, APointOnACellsDiagonalCountsInBothTriangles) {
    GridWorld g;
    g.Create(1, 1, RandomHeights(9, 90.0f));
    const TrnTerrain& t = g.terrain;
    const u32 i = 12, j = 9;
    // The middle of the cell's diagonal, a unit from everything else.
    const float x = 96.0f * float(i) + 48.0f, y = t.rect.maxY - 96.0f * float(j) - 48.0f;
    Vec3 normal{};
    // The altitude pointer may be null when only the normal is wanted.
    ASSERT_TRUE(TrnQueryAltitude(&t, {x, y, 1.0f}, nullptr, &normal));
    // Both triangles weigh the same: the expected normal is the sum of their unit normals, scaled
    // back to length 1.
    const Vec3 a = TriangleNormal(t, i, j, false), b = TriangleNormal(t, i, j, true);
    ExpectNear(normal, Unit({a.x + b.x, a.y + b.y, a.z + b.z}), 0.01f, "diagonal");
}

TEST(TrnQueryAltitude, DiscsOutsideTheWorldFindNothing) {
    GridWorld g;
    // The sea flag is set to show that the sea ends with the world: a disc outside finds no water
    // either.
    g.Create(1, 1, Flat120, TRN_CREATE_SEA);
    const TrnWorldRect& w = g.terrain.rect;
    const TrnDisc cases[] = {
        {w.minX - 500.0f, 100.0f, 100.0f},
        {w.maxX + 1.5f, 100.0f, 1.0f},
        {1000.0f, w.maxY + 300.0f, 200.0f},
        {1e30f, -1e30f, 5.0f},
        // Its square reaches the corner, the circle does not.
        {w.minX - 70.0f, w.maxY + 70.0f, 80.0f},
    };
    for (const TrnDisc& d : cases) {
        float altitude = 5;
        Vec3 normal{1, 1, 1};
        EXPECT_FALSE(TrnQueryAltitude(&g.terrain, d, &altitude, &normal)) << d.x << " " << d.y;
        // Both outputs are written on a miss too, replacing the 5 and the 1 set above. A miss
        // leaves the normal's z at 0, while refused input gives the upright normal.
        EXPECT_EQ(altitude, 0.0f);
        EXPECT_EQ(normal.z, 0.0f);
    }
}

TEST(TrnQueryAltitude, TheSeaFlagKeepsTheGroundFromReadingBelowZero) {
    struct Case {
        float height;
        u32 flags;
        float altitude;
        Vec3 normal;
    } cases[] = {
        {120.0f, TRN_CREATE_SEA, 0.0f, {0, 0, -1}},
        {120.0f, 0, 120.0f, {0, 0, -1}},
        {-50.0f, TRN_CREATE_SEA, -50.0f, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        // The flag is fixed when the world is created, so each case needs its own.
        GridWorld g;
        g.Create(
            1, 1, [&](u32, u32) { return c.height; }, c.flags);
        float altitude = 7;
        Vec3 normal{};
        EXPECT_TRUE(TrnQueryAltitude(&g.terrain, {700, 800, 40}, &altitude, &normal));
        EXPECT_EQ(altitude, c.altitude) << c.height << " " << c.flags;
        ExpectNear(normal, c.normal, 0.005f, "sea");
        // Asking for the normal alone must not turn the ground into sea.
        normal = {};
        EXPECT_TRUE(TrnQueryAltitude(&g.terrain, {700, 800, 40}, nullptr, &normal));
        ExpectNear(normal, c.normal, 0.005f, "normal alone");
        altitude = 7;
        // This world has no chunk records, so the level-of-detail query answers from the full grid
        // and must clamp in the same way.
        EXPECT_TRUE(TrnQueryAltitudeLod(&g.terrain, {700, 800, 40}, &altitude));
        EXPECT_EQ(altitude, c.altitude);
    }
    // A sloping sea bed: the normal turns upright only where the ground is clamped.
    GridWorld g;
    g.Create(
        1, 1, [](u32 x, u32) { return 5.0f * float(x) - 40.0f; }, TRN_CREATE_SEA);
    Vec3 normal{};
    float altitude = 0;
    // The bed falls 5 per sample and passes zero at column 8, x = 768. At x = 200 it stands about
    // 30 above the sea and keeps its tilt; at x = 2000 it lies about 64 below and is clamped.
    ASSERT_TRUE(TrnQueryAltitude(&g.terrain, {200.0f, 900.0f, 10.0f}, &altitude, &normal));
    EXPECT_LT(altitude, 0.0f);
    EXPECT_GT(std::fabs(normal.x), 0.01f);
    ASSERT_TRUE(TrnQueryAltitude(&g.terrain, {2000.0f, 900.0f, 10.0f}, &altitude, &normal));
    EXPECT_EQ(altitude, 0.0f);
    ExpectNear(normal, {0, 0, -1}, 0.0f, "clamped");
}

TEST(TrnQueryAltitude, NonFiniteOrNegativeInputIsRefusedAtTheEntry) {
    GridWorld g;
    g.Create(1, 1, Flat120);
    const TrnDisc cases[] = {
        {NaN, 100, 10},  {100, NaN, 10},  {100, 100, NaN}, {INF, 100, 10},
        {100, -INF, 10}, {100, 100, INF}, {100, 100, -1},  {100, 100, -0.001f},
    };
    for (const TrnDisc& d : cases) {
        // The outputs start at values that no refusal gives, so the checks below show that they
        // were written.
        float altitude = 5;
        Vec3 normal{};
        EXPECT_FALSE(TrnQueryAltitude(&g.terrain, d, &altitude, &normal))
            << d.x << " " << d.y << " " << d.radius;
        EXPECT_EQ(altitude, 0.0f);
        ExpectNear(normal, {0, 0, -1}, 0.0f, "refused");
        altitude = 5;
        EXPECT_FALSE(TrnQueryAltitudeLod(&g.terrain, d, &altitude));
        EXPECT_EQ(altitude, 0.0f);
        normal = {};
        // This query returns no status; the upright normal is its only answer to bad input.
        TrnQueryAverageNormal(&g.terrain, d, &normal);
        ExpectNear(normal, {0, 0, -1}, 0.0f, "average refused");
    }
    // Huge but finite radii are answered: the whole world lies inside.
    float altitude = 0;
    // The square of 1e30 is beyond the range of a float, so this also covers the arithmetic on
    // very large radii.
    EXPECT_TRUE(TrnQueryAltitude(&g.terrain, {100, 100, 1e30f}, &altitude, nullptr));
    EXPECT_EQ(altitude, 120.0f);
}

// ---- Pieces

TEST(TrnAltEdge, EndPointsCountOnlyForEdgesWhollyInside) {
    // An edge is p + t * d for t from 0 to 1, tested against a circle of radius 10 around the
    // origin. In the second case x = 20 t reaches 10 at t = 0.5, where z = -100 + 50 = -50; the
    // end at -100 does not count although it lies inside.
    struct Case {
        Vec3 p, d;
        bool touched;
        float lowest;
    } cases[] = {
        {{-3, 0, 10}, {6, 0, -20}, true, -10.0f},    // both ends inside: the ends
        {{0, 0, -100}, {20, 0, 100}, true, -50.0f},  // leaves the circle at half way: the crossing only
        {{-20, 0, 0}, {40, 0, 40}, true, 10.0f},     // crosses twice (t = 0.25, 0.75): the lower crossing
        {{-20, 20, 0}, {40, 0, 0}, false, INF},      // misses
        {{20, 0, 0}, {10, 0, 0}, false, INF},        // outside, pointing away
        {{0, 0, 0}, {0, 0, 5}, true, 0.0f},          // no length in x and y, inside
        {{10, 0, 7}, {0, 0, 5}, false, INF},         // no length, on the circle: no root
    };
    for (const Case& c : cases) {
        // The caller starts from infinity and the edge can only lower it, so a miss leaves it as
        // it was.
        float lowest = INF;
        EXPECT_EQ(TrnAltEdge(c.p, c.d, 10.0f, &lowest), c.touched) << c.p.x << " " << c.p.y;
        // The difference of two infinities is not a number, so a miss is compared for equality.
        if (std::isinf(c.lowest)) {
            EXPECT_EQ(lowest, c.lowest) << c.p.x << " " << c.p.y;
        }
        else
            EXPECT_NEAR(lowest, c.lowest, 1e-4f) << c.p.x << " " << c.p.y;
    }
}

TEST(TrnAltPlaneLowest, ReachesTheCircleTowardsTheRisingGround) {
    // The plane z = 2 x - 3 y + 5 (normal (2, -3, -1) unscaled) and one with no x term.
    struct Case {
        // The plane is a x + b y + c z + d = 0. For the first one the lowest point lies 4 units
        // against the gradient (2, -3), at a height of 5 - 4 * sqrt(13), about -9.42. The last has
        // a positive c: z = y / 2, which at y = -4 gives -2, so the sign of c must not turn the
        // direction round.
        Plane plane;
        Vec3 want;
    } cases[] = {
        {{2, -3, -1, 5},
         {-2.0f / std::sqrt(13.0f) * 4, 3.0f / std::sqrt(13.0f) * 4, 5 - 4 * std::sqrt(13.0f)}},
        {{0, 1, -1, 2}, {0, -4, -2}},
        {{0, -1, 2, 0}, {0, -4, -2}},
    };
    for (const Case& c : cases) {
        const Vec3 q = TrnAltPlaneLowest(c.plane, 4.0f);
        ExpectNear(q, c.want, 1e-4f, "plane");
        // On the plane and on the circle.
        EXPECT_NEAR(c.plane.a * q.x + c.plane.b * q.y + c.plane.c * q.z + c.plane.d, 0.0f, 1e-4f);
        EXPECT_NEAR(q.x * q.x + q.y * q.y, 16.0f, 1e-3f);
    }
}

// ---- Level of detail

TEST(TrnQueryAltitudeLod, ChunksWithoutARecordAnswerAsTheFullGrid) {
    GridWorld g;
    g.Create(2, 1, RandomHeights(11, 60.0f), 0, 300.0f, 2000.0f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> ux(300.0f, 300.0f + 6144.0f), uy(2000.0f - 3072.0f, 2000.0f),
        ur(0.0f, 300.0f);
    for (u32 k = 0; k < 40; ++k) {
        // Only the centre is kept inside the world, so some discs may reach over its edges, where
        // both queries must still agree.
        const TrnDisc d = {ux(rng), uy(rng), ur(rng)};
        float full = 1, lod = 2;
        const bool a = TrnQueryAltitude(&g.terrain, d, &full, nullptr);
        EXPECT_EQ(TrnQueryAltitudeLod(&g.terrain, d, &lod), a);
        // Equality is exact: without a record both queries read the same grid triangles.
        EXPECT_EQ(lod, full) << d.x << " " << d.y << " " << d.radius;
    }
}

TEST(TrnQueryAltitudeLod, BuiltChunksAnswerOverTheirDrawnTriangles) {
    UpdateWorld w;
    w.Create(5, 1, [](u32 x, u32 y) {
        return -100.0f - 60.0f * std::sin(0.11f * float(x)) * std::cos(0.07f * float(y)) -
               float((x * 7 + y * 3) % 5);
    });
    // The camera stays over the first chunk while the updates run to the end; before that, chunk 3
    // might have no finished mesh to compare with.
    ASSERT_LE(w.RunUntilIdle(w.CentreOf(0.5f, 0.5f), 200), 200u);
    TrnChunk* chunk = w.At(3, 0);
    ASSERT_NE(chunk, nullptr);
    // A chunk that was never triangulated would answer over its two root triangles and not test
    // the mesh.
    ASSERT_FALSE(chunk->flags & TRN_CHUNK_NEVER_TRIANGULATED);
    const auto tris = DrawnTriangles(w.terrain, 3, 0);
    // Far from the camera the mesh is coarser than the grid.
    ASSERT_LT(tris.size(), 2048u);
    std::mt19937 rng(5);
    // Centres keep 70 units from the chunk's edges and radii stay within 66, so no other chunk
    // takes part. 66 is also less than half a cell's diagonal, about 67.9, so no patch fits wholly
    // inside a disc and only the drawn triangles count.
    std::uniform_real_distribution<float> u(70.0f, 3072.0f - 70.0f), ur(0.0f, 66.0f);
    u32 differs = 0;
    for (u32 k = 0; k < 12; ++k) {
        const TrnDisc d = {chunk->originX + u(rng), chunk->originY - u(rng), ur(rng)};
        // The query reads radii below 1 as 1, so the reference has to do the same.
        const float r = std::fmax(d.radius, 1.0f);
        float lod = 0, full = 0;
        ASSERT_TRUE(TrnQueryAltitudeLod(&w.terrain, d, &lod));
        ASSERT_TRUE(TrnQueryAltitude(&w.terrain, d, &full, nullptr));
        EXPECT_NEAR(lod, ReferenceLowest(tris, d.x, d.y, r), 1e-3) << d.x << " " << d.y << " " << d.radius;
        differs += std::fabs(lod - full) > 1e-3f;
    }
    // At least one disc must differ from the full grid; otherwise a query that ignored the mesh
    // would pass as well.
    EXPECT_GT(differs, 0u);
}

TEST(TrnQueryAltitudeLod, ARecordWithoutAMeshYetAnswersOverItsRootTriangles) {
    UpdateWorld w;
    w.Create(2, 1, [](u32 x, u32 y) { return -100.0f - 3.0f * float((x * 7 + y * 3) % 17); });
    // Acquired but neither placed nor built: no task will run for it.
    TrnChunk* chunk = TrnChunkAcquire(&w.terrain.chunks, 1, 0);
    ASSERT_TRUE(chunk->flags & TRN_CHUNK_NEVER_TRIANGULATED);
    const auto tris = DrawnTriangles(w.terrain, 1, 0);
    // Without a mesh the chunk is just its two root triangles, so the heights of the samples
    // between its corners must not show in the answer.
    ASSERT_EQ(tris.size(), 2u);
    // Chunk 1 starts at x = 3072, so both discs lie well inside it.
    for (const TrnDisc d : {TrnDisc{4000.0f, 1000.0f, 30.0f}, TrnDisc{5000.0f, 2500.0f, 60.0f}}) {
        float lod = 0;
        ASSERT_TRUE(TrnQueryAltitudeLod(&w.terrain, d, &lod));
        EXPECT_NEAR(lod, ReferenceLowest(tris, d.x, d.y, d.radius), 1e-3) << d.x;
    }
}

TEST(TrnQueryAltitudeLod, APatchWhollyInsideTheDiscCountsItsLowestSample) {
    UpdateWorld w;
    // Sample column 100 falls in chunk 100 / 32 = 3, at its local column 4.
    w.Create(5, 1, [](u32 x, u32 y) { return x == 100 && y == 10 ? -900.0f : -100.0f; });
    ASSERT_LE(w.RunUntilIdle(w.CentreOf(0.5f, 0.5f), 200), 200u);
    TrnChunk* chunk = w.At(3, 0);
    ASSERT_NE(chunk, nullptr);
    // A disc that holds the whole chunk holds every patch.
    float lod = 0;
    // From the middle, the chunk's corners are 1536 * sqrt(2), about 2172 units away, so a radius
    // of 2300 holds all of it.
    const float cx = chunk->originX + 1536.0f, cy = chunk->originY - 1536.0f;
    ASSERT_TRUE(TrnQueryAltitudeLod(&w.terrain, {cx, cy, 2300.0f}, &lod));
    // The exact height of the single raised sample is expected, whether or not the drawn mesh has
    // a vertex there.
    EXPECT_EQ(lod, -900.0f);
}

// ---- Normals

TEST(TrnQuerySurfaceNormal, PicksTheTriangleByTheOffsetsInTheCell) {
    GridWorld g;
    g.Create(2, 2, RandomHeights(21, 90.0f), 0, -1000.0f, 4000.0f);
    const TrnTerrain& t = g.terrain;
    struct Case {
        // The cell (i, j) and the offsets in it, fx to the east and fy to the south. The expected
        // choice follows from comparing the two: fx > fy takes the south-east form, anything else
        // the north-west one.
        u32 i, j;
        float fx, fy;
        bool southEast;
    } cases[] = {
        {3, 4, 50.0f, 10.0f, true},  // the plane through (i + 1, j), (i + 1, j + 1), (i, j + 1)
        {3, 4, 10.0f, 50.0f, false},   {40, 33, 90.0f, 80.0f, true},
        {40, 33, 30.0f, 30.0f, false},  // fx = fy: the north-west form
        {0, 0, 1.0f, 0.5f, true},
    };
    for (const Case& c : cases) {
        const Vec2 p = {t.rect.minX + 96.0f * float(c.i) + c.fx, t.rect.maxY - 96.0f * float(c.j) - c.fy};
        Vec3 n{};
        TrnQuerySurfaceNormal(&t, p, &n);
        ExpectNear(n, TriangleNormal(t, c.i, c.j, c.southEast), 0.005f, "surface");
    }
}

TEST(TrnQuerySurfaceNormal, EdgesUseTheLastCellAndOutsideIsUpright) {
    GridWorld g;
    g.Create(2, 1, RandomHeights(23, 90.0f));
    const TrnTerrain& t = g.terrain;
    const TrnWorldRect& w = t.rect;
    Vec3 n{};
    // East edge: the last column's cell, offset 96 east, 40 south.
    TrnQuerySurfaceNormal(&t, {w.maxX, w.maxY - 96.0f * 5 - 40.0f}, &n);
    // Dividing the east edge's x by 96 gives countX, one past the last cell. The last cell is used
    // with an offset of 96 instead, and 96 > 40 picks the south-east form.
    ExpectNear(n, TriangleNormal(t, t.countX - 1, 5, true), 0.005f, "east");
    // South edge: the last row's cell.
    TrnQuerySurfaceNormal(&t, {96.0f * 7 + 30.0f, w.minY}, &n);
    // Here the offsets are 30 east and 96 south, which picks the north-west form.
    ExpectNear(n, TriangleNormal(t, 7, t.countY - 1, false), 0.005f, "south");
    // The south-east corner.
    TrnQuerySurfaceNormal(&t, {w.maxX, w.minY}, &n);
    // Both offsets are 96, and equal offsets take the north-west form.
    ExpectNear(n, TriangleNormal(t, t.countX - 1, t.countY - 1, false), 0.005f, "corner");
    for (const Vec2 p : {Vec2{w.minX - 0.01f, 100.0f}, Vec2{100.0f, w.maxY + 1.0f},
                         Vec2{w.maxX + 1.0f, 100.0f}, Vec2{NaN, 100.0f}, Vec2{100.0f, INF}}) {
        // Starting from a zero vector shows that the query writes the upright normal itself, for
        // NaN and infinity as well.
        n = {};
        TrnQuerySurfaceNormal(&t, p, &n);
        ExpectNear(n, {0, 0, -1}, 0.0f, "outside");
    }
}

TEST(TrnQueryAverageNormal, SmallRadiiAnswerTheSurfaceNormal) {
    GridWorld g;
    g.Create(1, 1, RandomHeights(25, 90.0f));
    // The largest radius is just under the 96 units of a cell; up to there the average must equal
    // the surface normal exactly.
    for (float r : {0.0f, 1.0f, 50.0f, 95.99f}) {
        const Vec2 p = {1234.5f, 2100.25f};
        Vec3 avg{}, surface{};
        TrnQueryAverageNormal(&g.terrain, {p.x, p.y, r}, &avg);
        TrnQuerySurfaceNormal(&g.terrain, p, &surface);
        EXPECT_EQ(avg.x, surface.x) << r;
        EXPECT_EQ(avg.y, surface.y) << r;
        EXPECT_EQ(avg.z, surface.z) << r;
    }
}

TEST(TrnQueryAverageNormal, APlaneGivesItsNormalAndEmptyDiscsTheUprightOne) {
    GridWorld g;
    // z = 0.5 x-samples - 0.25 y-samples: per unit 0.5 / 96 east, 0.25 / 96 north.
    g.Create(1, 1, [](u32 x, u32 y) { return 0.5f * float(x) - 0.25f * float(y); });
    Vec3 n{};
    TrnQueryAverageNormal(&g.terrain, {1500.0f, 1500.0f, 400.0f}, &n);
    // The slopes per unit are multiplied by 9216 to match the z part: 0.5 / 96 * 9216 = 48 to the
    // east. Heights fall by 0.25 for each row south, so they rise towards the north and the y part
    // is positive.
    ExpectNear(n, Unit({0.5f * 96, 0.25f * 96, -9216}), 0.01f, "plane");
    const TrnWorldRect& w = g.terrain.rect;
    const TrnDisc empty[] = {
        {w.minX - 5000.0f, 1500.0f, 200.0f},  // clipped away
        {w.minX, w.maxY, 96.0f},              // only the corner samples, which lack neighbours
    };
    for (const TrnDisc& d : empty) {
        n = {};
        TrnQueryAverageNormal(&g.terrain, d, &n);
        // With no sample to average, the upright normal must be written over the zero vector set
        // above.
        ExpectNear(n, {0, 0, -1}, 0.0f, "empty");
    }
}
