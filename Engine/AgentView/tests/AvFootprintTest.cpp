// Footprints (cut geometry, chunk table, rings, collect) and the trail grid, on a bare map with a
// terrain the test shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Random.h"
#include "Engine/AgentView/AvFootprint.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/tests/AvFootprintFixture.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/Path/PathApi.h"

namespace {

// Writes out one component at a time while still reading a and b, so out must be a separate array.
// The lit test below uses it to rebuild the print's frame from the ground normal.
void Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// The three functions here stand in for the terrain as the height callback. Heights grow
// downwards, so a smaller z is higher ground.
float Flat(float, float, void*) {
    return 0;
}
// A plane, so the height at a vertex the cut adds on an edge can be computed exactly from its x
// and y.
float Slope(float x, float y, void*) {
    return 0.5f * x - 0.25f * y;
}
// Fails for part of a print only: around x = 48 at scale 1 the print spans x 41 to 55, so its
// front corners get NAN and its back ones 0.
float NotFinite(float x, float, void*) {
    return x > 50 ? NAN : 0;
}

// Makes the input for one print on level ground. The facing is normalised here, so callers may
// pass any length but zero, which would divide by zero. The normal's z of -1 points up. Fields not
// set stay zero, among them randomBit, row and indexBase.
AvFootprintInput Input(float x, float y, float fx, float fy, float scale, u32 kind = 0) {
    const float len = std::sqrt(fx * fx + fy * fy);
    AvFootprintInput in{};
    in.centre[0] = x;
    in.centre[1] = y;
    in.forward[0] = fx / len;
    in.forward[1] = fy / len;
    in.normal[2] = -1;
    in.scale = scale;
    in.kind = kind;
    return in;
}

// Receives one print from the builder. With indexBase left at 0, its indices can be used directly
// on its own vertices.
struct Built {
    Array<AvFootVertex> vertices{64};
    Array<u16> indices{64};
};

// Signed area in the xy plane, negative for the opposite winding, so the caller takes the absolute
// value. The sums are done in double to keep small slivers accurate at large coordinates.
double Area(const AvFootVertex& a, const AvFootVertex& b, const AvFootVertex& c) {
    return 0.5 * ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y));
}

}  // namespace

// ---- Geometry -----------------------------------------------------------------------------------------
TEST(AvFootprintGeometry, BoxInsideOneCellIsCutOnlyByItsDiagonal) {
    // At scale 1 a print is 14 long and 7 wide. The one at (48, 48) spans x 41 to 55 and y 44.5 to
    // 51.5, so y = x enters at (44.5, 44.5) and leaves at (51.5, 51.5). Those two points and the
    // four corners make 6 vertices, and two quads make 4 triangles, or 12 indices.
    struct Case {
        float x, y;
        u32 vertices, indices;
    } cases[] = {
        {48, 48, 6, 12},  // the diagonal y = x crosses the top and bottom edges: two quads
        {80, 20, 4, 6},   // wholly below the diagonal: the quad alone
        {20, 80, 4, 6},   // wholly above it
    };
    for (const Case& c : cases) {
        Built b;
        ASSERT_TRUE(AvFootprintBuild(Input(c.x, c.y, 1, 0, 1), Flat, nullptr, &b.vertices, &b.indices));
        EXPECT_EQ(b.vertices.Count(), c.vertices) << c.x << "," << c.y;
        EXPECT_EQ(b.indices.Count(), c.indices) << c.x << "," << c.y;
    }
}

// Every triangle lies in one terrain cell on one side of its diagonal, and together they cover the
// footprint's whole area.
TEST(AvFootprintGeometry, PiecesLieOnSingleTerrainTrianglesAndCoverTheQuad) {
    // The centres and facings vary which lines the print meets: a cell edge, a cell corner, a
    // point just short of a corner, and, at scale 20, a 280 by 140 print over many cells.
    struct Case {
        float x, y, fx, fy, scale;
    } cases[] = {
        {96, 48, 1, 0, 1},    {96, 96, 1, 1, 1},       {200, 300, 0.3f, -1, 2}, {1000, 1000, -1, 0.2f, 5},
        {500, 700, 1, 3, 20}, {95.9f, 95.9f, 0, 1, 1}, {4000, 150, -2, -1, 12},
    };
    for (const Case& c : cases) {
        Built b;
        ASSERT_TRUE(
            AvFootprintBuild(Input(c.x, c.y, c.fx, c.fy, c.scale), Flat, nullptr, &b.vertices, &b.indices));
        ASSERT_EQ(b.indices.Count() % 3, 0u);
        double area = 0;
        for (u32 t = 0; t < b.indices.Count(); t += 3) {
            const AvFootVertex& p = b.vertices[b.indices[t]];
            const AvFootVertex& q = b.vertices[b.indices[t + 1]];
            const AvFootVertex& r = b.vertices[b.indices[t + 2]];
            area += std::fabs(Area(p, q, r));
            // The triangle's centre decides its cell and its side of the diagonal. A vertex could
            // not, since cut vertices lie on the shared lines themselves and rounding could put
            // them in the neighbouring cell.
            const double mx = (double(p.x) + q.x + r.x) / 3, my = (double(p.y) + q.y + r.y) / 3;
            const double cx = std::floor(mx / 96), cy = std::floor(my / 96);
            const double half = (my - 96 * cy) - (mx - 96 * cx);
            for (const AvFootVertex* v : {&p, &q, &r}) {
                EXPECT_GE(v->x, 96 * cx - 1e-2) << c.x;
                EXPECT_LE(v->x, 96 * cx + 96 + 1e-2) << c.x;
                EXPECT_GE(v->y, 96 * cy - 1e-2) << c.x;
                EXPECT_LE(v->y, 96 * cy + 96 + 1e-2) << c.x;
                // Above the diagonal side is positive, below it negative. Multiplying by the sign
                // of the centre's side makes one comparison serve both halves, and the 1e-2 leaves
                // room for vertices lying on the line.
                const double side = (v->y - 96 * cy) - (v->x - 96 * cx);
                EXPECT_GE(side * (half > 0 ? 1 : -1), -1e-2) << c.x << " triangle " << t / 3;
            }
        }
        // 98 is 14 times 7, the print's area at scale 1, and it grows with the square of the
        // scale: 39200 at scale 20. Since the pieces were summed without sign, an overlap would
        // make the total too large and a gap too small.
        EXPECT_NEAR(area, 98.0 * c.scale * c.scale, 1e-3 * area) << c.x;
    }
}

// The print is centred on a cell corner, so it must be cut; more than four vertices proves that
// new ones are being checked beside the corners. One unit above means z less 1, as up is negative.
TEST(AvFootprintGeometry, CornersAndNewVerticesSitOneUnitAboveTheTerrain) {
    Built b;
    ASSERT_TRUE(AvFootprintBuild(Input(96, 96, 1, 0.5f, 3), Slope, nullptr, &b.vertices, &b.indices));
    ASSERT_GT(b.vertices.Count(), 4u);
    for (const AvFootVertex& v : b.vertices) EXPECT_FLOAT_EQ(v.z, Slope(v.x, v.y, nullptr) - 1);
}

// In these cases kinds 0 and 1 take the texture's right half, 2 and 3 the left, and an odd kind
// swaps the two u ends. The random bit moves the column on by 0.25 and the row moves v by 0.5:
// kind 2 with both set gives u 0.25 to 0.5 and v 0.5 to 1.
TEST(AvFootprintGeometry, TextureColumnsMirrorForTheOtherFootAndRowsPickTheHalf) {
    struct Case {
        u32 kind, bit, row;
        float uLeft, uRight, vFront, vBack;
    } cases[] = {
        {0, 0, 0, 0.5f, 0.75f, 0, 0.5f}, {1, 0, 0, 0.75f, 0.5f, 0, 0.5f}, {2, 0, 0, 0, 0.25f, 0, 0.5f},
        {3, 0, 0, 0.25f, 0, 0, 0.5f},    {0, 1, 0, 0.75f, 1, 0, 0.5f},    {2, 1, 1, 0.25f, 0.5f, 0.5f, 1},
    };
    for (const Case& c : cases) {
        AvFootprintInput in = Input(20, 80, 1, 0, 1, c.kind);  // off the diagonal: the quad alone
        in.randomBit = c.bit;
        in.row = c.row;
        Built b;
        ASSERT_TRUE(AvFootprintBuild(in, Flat, nullptr, &b.vertices, &b.indices));
        ASSERT_EQ(b.vertices.Count(), 4u);
        // Corner 0 is left-front (c - side + forward), corner 2 right-back.
        EXPECT_FLOAT_EQ(b.vertices[0].u, c.uLeft) << c.kind;
        EXPECT_FLOAT_EQ(b.vertices[1].u, c.uRight) << c.kind;
        EXPECT_FLOAT_EQ(b.vertices[0].v, c.vFront) << c.kind;
        EXPECT_FLOAT_EQ(b.vertices[2].v, c.vBack) << c.kind;
        // Facing +x at scale 1, the front edge is 7 ahead, 20 + 7 = 27, and the left side 3.5
        // towards smaller y.
        EXPECT_FLOAT_EQ(b.vertices[0].x, 27);
        EXPECT_FLOAT_EQ(b.vertices[0].y, 80 - 3.5f);
    }
}

// The base lets a print's indices point past vertices already stored before it: with a base of 100
// the first new vertex is number 100.
TEST(AvFootprintGeometry, IndicesStartAtTheBaseAndANonFiniteHeightFails) {
    AvFootprintInput in = Input(48, 48, 1, 0, 1);
    in.indexBase = 100;
    Built b;
    ASSERT_TRUE(AvFootprintBuild(in, Flat, nullptr, &b.vertices, &b.indices));
    for (u16 i : b.indices) {
        EXPECT_GE(i, 100);
        EXPECT_LT(i, 100 + b.vertices.Count());
    }
    EXPECT_FALSE(AvFootprintBuild(Input(48, 48, 1, 0, 1), NotFinite, nullptr, &b.vertices, &b.indices));
}

// Factor and row are independent: 12 and 48 share the factor 4 but differ in row. Kind 52, just
// past 51, gives zeros as kind 0 does.
TEST(AvFootprintGeometry, SurfaceTable) {
    struct Case {
        u32 kind;
        float factor;
        u32 row;
    } cases[] = {{0, 0, 0},  {4, 1, 0},      {7, 1, 0},  {12, 4, 0}, {24, 0.1f, 0},
                 {40, 2, 0}, {44, 0.15f, 0}, {48, 4, 1}, {51, 4, 1}, {52, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(AvFootprintSurface(c.kind).factor, c.factor) << c.kind;
        EXPECT_EQ(AvFootprintSurface(c.kind).row, c.row) << c.kind;
    }
}

// ---- The module on a map ----------------------------------------------------------------------------
class AvFootprintTest : public AvFootprintFixture {
protected:
    // The headless setting comes before UseGround, because UseGround shuts the module down and
    // starts it again, and that start must already run under the setting.
    void SetUp() override {
        AvFootprintFixture::SetUp();
        AvFootprintSetHeadlessForTest(true, 0);
        UseGround(1, 1, 0);
    }
    void TearDown() override {
        AvFootprintFixture::TearDown();
        AvFootprintSetHeadlessForTest(false, 0);
    }
    // Makes one step and tells whether the module stored a print for it, by comparing the chunk
    // before and after. A missing chunk beforehand counts as zeros. The batch and index counts are
    // not enough alone: in a wrapped chunk a new print may replace an old one of the same size,
    // and then the write position shows the change.
    static bool Step(float x, float y, float scale = 1, u32 plane = 0, float fx = 1, float fy = 0,
                     u32 kind = 0) {
        const AvFootChunkKey key = AvFootprintChunkKey(x, y);
        AvFootChunkView before{};
        AvFootprintChunkInfo(key, &before);
        const float position[3] = {x, y, 0}, foot[3] = {x, y, 0}, facing[2] = {fx, fy};
        AvFootprintAdd(position, plane, foot, facing, scale, kind);
        AvFootChunkView after{};
        if (!AvFootprintChunkInfo(key, &after)) return false;
        return after.batchCount != before.batchCount || after.indexCount != before.indexCount ||
               after.writePosition != before.writePosition;
    }
    // The chunk must exist. If it does not, the test is marked failed but goes on with a view of
    // zeros.
    static AvFootChunkView Info(float x, float y) {
        AvFootChunkView v{};
        EXPECT_TRUE(AvFootprintChunkInfo(AvFootprintChunkKey(x, y), &v));
        return v;
    }
};

// No argument tells the module who is walking, so the second and third calls are identical and
// stand for both situations. The last step is 5.5 from the stored print.
TEST_F(AvFootprintTest, StepsCloserThanThreeUnitsLeaveOneFootprintWhoeverMakesThem) {
    ASSERT_TRUE(Step(500, 500));
    EXPECT_FALSE(Step(502, 500));  // the same character two units on
    EXPECT_FALSE(Step(502, 500));  // another character on the same spot right after
    EXPECT_EQ(Info(500, 500).batchCount, 1u);
    EXPECT_TRUE(Step(505.5f, 500));
    EXPECT_EQ(Info(500, 500).batchCount, 2u);
}

// The edge test takes 7 times the scale along both axes, whatever the facing. At (500, 3067) the
// print faces +x and would end at y 3070.5, inside the map's 3072, but 3067 + 7 = 3074 is outside,
// so it is refused.
TEST_F(AvFootprintTest, PlacesThatTakeNoFootprint) {
    struct Case {
        float x, y, scale;
        u32 plane;
        bool kept;
    } cases[] = {
        {10, 500, 2, 0, false},    // half 14 reaches past the west edge
        {10, 500, 1, 0, true},     // half 7 stays inside
        {500, 3067, 1, 0, false},  // the north edge
        {600, 600, 1, 3, false},   // on a prop plane
        {700, 700, NAN, 0, false}, {800, 800, -1, 0, false}, {900, 900, INFINITY, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Step(c.x, c.y, c.scale, c.plane), c.kept) << c.x << "," << c.y << " scale " << c.scale;
    // Counted before the non-finite positions are tried, so that equality afterwards proves they
    // made no chunk either. The ground is a single chunk, and the one print left in it is the
    // accepted step at (10, 500).
    const u32 chunks = AvFootprintChunkCount();
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        const float foot[3] = {bad, 900, 0}, facing[2] = {1, 0};
        AvFootprintAdd(foot, 0, foot, facing, 1, 0);
        const float foot2[3] = {900, 900, bad};
        AvFootprintAdd(foot2, 0, foot2, facing, 1, 0);
    }
    EXPECT_EQ(AvFootprintChunkCount(), chunks);
    EXPECT_EQ(Info(500, 500).batchCount, 1u);
}

// Exclusion does not follow from the surface table's factor: 12 and 40 have the factors 4 and 2
// there and still take no print. Kind 16 is the counter-check that the same step works on other
// ground.
TEST_F(AvFootprintTest, ExcludedSurfacesAndBrokenFacingsDropTheStep) {
    for (u32 kind : {8u, 12u, 28u, 40u}) {
        UseGround(1, kind, 0);
        EXPECT_FALSE(Step(500, 500)) << kind;
    }
    UseGround(1, 16, 0);
    EXPECT_TRUE(Step(500, 500));
    // None of these facings can be normalised: one is not a number, one has no length and one has
    // an infinite length.
    EXPECT_FALSE(Step(600, 600, 1, 0, NAN, 0));
    EXPECT_FALSE(Step(700, 700, 1, 0, 0, 0));
    EXPECT_FALSE(Step(800, 800, 1, 0, INFINITY, 1));
    EXPECT_EQ(Info(500, 500).batchCount, 1u);
}

// The foot is at -41, so the box reaches -41 - 7 = -48 upwards. Downwards it would reach -34,
// which does not pass the starting 0, so zMax stays there. The vertices sit one unit above the
// ground at -40, hence -41.
TEST_F(AvFootprintTest, TheChunkBoxWidensBySevenAroundEachFoot) {
    UseGround(1, 0, -40);
    const float foot[3] = {500, 500, -41}, facing[2] = {0, 1};
    AvFootprintAdd(foot, 0, foot, facing, 1, 2);
    const AvFootChunkView v = Info(500, 500);
    EXPECT_FLOAT_EQ(v.zMin, -48);
    EXPECT_FLOAT_EQ(v.zMax, 0);  // both start at 0
    for (u32 i = 0; i < v.vertexCount; ++i) EXPECT_FLOAT_EQ(v.vertices[i].z, -41);
}

TEST_F(AvFootprintTest, The257thChunkEvictsTheLeastRecentlyDrawnOrCreated) {
    // 17 by 17 gives 289 chunks, more than the 256 that can be held. The steps go to chunk centres
    // row by row, so the last of the 256 is (0, 15) and (16, 16) is still free for the step that
    // evicts.
    UseGround(17, 0, 0);
    for (i32 k = 0; k < 256; ++k)
        ASSERT_TRUE(Step(1536.0f + 3072.0f * float(k % 17), 1536.0f + 3072.0f * float(k / 17)));
    EXPECT_EQ(AvFootprintChunkCount(), 256u);
    // Drawing around chunk (0, 0) refreshes it and its neighbours (1, 0), (0, 1), (1, 1).
    Camera(1536, 1536, -500);
    Array<HGrModel> list(16);
    AvFootprintCollect(&list);
    Array<AvFootChunkKey> order(256);
    AvFootprintChunkOrder(&order);
    ASSERT_EQ(order.Count(), 256u);
    // The order runs from the least recently used. Chunks (0, 0) and (1, 0) were made first but
    // have just been drawn, which leaves (2, 0) as the oldest and the next to go.
    EXPECT_EQ(order[0].x, 2);
    EXPECT_EQ(order[0].y, 0);
    ASSERT_TRUE(Step(1536.0f + 3072.0f * 16, 1536.0f + 3072.0f * 16));
    EXPECT_EQ(AvFootprintChunkCount(), 256u);
    AvFootChunkView v{};
    EXPECT_FALSE(AvFootprintChunkInfo({2, 0}, &v));
    EXPECT_TRUE(AvFootprintChunkInfo({0, 0}, &v));
    EXPECT_TRUE(AvFootprintChunkInfo({16, 16}, &v));
}

// Steps are at least 7 apart, beyond the three-unit limit, so every one must be stored. They cross
// cell edges and diagonals at varying places, so the prints differ in vertex count, which is what
// makes reusing ring space hard. After 300 steps a second row starts, keeping within chunk (0, 0).
TEST_F(AvFootprintTest, AFullChunkBecomesARingDroppingItsOldestFootprintsWhole) {
    std::vector<u16> previous;
    AvFootChunkView before{};
    bool sawWrap = false;
    u32 ringSize = 0;
    for (u32 k = 0; k < 400; ++k) {
        const float x = 100 + 7.0f * float(k % 300), y = 100 + 40.0f * float(k / 300) + 3.0f * float(k % 2);
        before = {};
        AvFootprintChunkInfo({0, 0}, &before);
        // Copied out before the step, so that the comparison below has the list as it stood.
        previous.assign(before.indices, before.indices + before.indexCount);
        ASSERT_TRUE(Step(x, y, 1, 0, 1, 0, k % 4)) << k;
        const AvFootChunkView after = Info(100, 100);
        ASSERT_LE(after.vertexCount, AV_FOOT_CHUNK_VERTICES);
        for (u32 i = 0; i < after.indexCount; ++i) ASSERT_LT(after.indices[i], after.vertexCount);
        if (!after.wrapped) continue;
        // The ring keeps the size it had when it first wrapped, even when a small footprint would fit.
        if (!sawWrap) ringSize = before.vertexCount;
        EXPECT_EQ(after.vertexCount, ringSize) << k;
        sawWrap = true;
        // Kept indices are the old ones less a prefix of whole footprints; the new ones follow.
        u32 dropped = 0;
        // Finds the smallest number of leading indices whose removal makes the rest match the
        // start of the new list. The size check keeps std::equal from reading past the new
        // indices, and the search ends at the latest with the empty remainder, which matches
        // anything.
        while (dropped <= previous.size()) {
            const u32 kept = u32(previous.size()) - dropped;
            if (kept <= after.indexCount &&
                std::equal(previous.begin() + dropped, previous.end(), after.indices))
                break;
            ++dropped;
        }
        ASSERT_LE(dropped, previous.size()) << k;
        EXPECT_LE(after.batchCount, before.batchCount + 1) << k;
        EXPECT_EQ(dropped % 3, 0u);
    }
    EXPECT_TRUE(sawWrap);
}

// At scale 150 the print is 2100 by 1050. Building it directly first proves that it needs more
// vertices than a chunk holds, and it lies well inside the map, so size is the reason for the
// refusal. The chunk is created all the same, stays empty and still takes the small print at
// (3100, 3100).
TEST_F(AvFootprintTest, AFootprintLargerThanTheRingIsDropped) {
    UseGround(2, 0, 0);
    Built b;
    ASSERT_TRUE(AvFootprintBuild(Input(3072, 3072, 1, 0.7f, 150), Flat, nullptr, &b.vertices, &b.indices));
    ASSERT_GT(b.vertices.Count(), AV_FOOT_CHUNK_VERTICES);
    EXPECT_FALSE(Step(3072, 3072, 150, 0, 1, 0.7f));
    EXPECT_EQ(Info(3072, 3072).vertexCount, 0u);
    EXPECT_TRUE(Step(3100, 3100));
    EXPECT_EQ(Info(3100, 3100).batchCount, 1u);
}

TEST_F(AvFootprintTest, SoakStaysWithinTheChunkAndVertexBounds) {
    UseGround(17, 0, 0);
    RandomMwc gen;
    // A fixed seed makes the walk the same on each run, so a failure can be repeated.
    RandomMwcInit(&gen, 12345, 678);
    float x = 26000, y = 26000;
    for (u32 k = 0; k < 100000; ++k) {
        // A walk with long jumps, so that many chunks are made and evicted.
        if (RandomMwcNext(&gen) % 64 == 0) {
            x = 20 + RandomMwcFloat(&gen) * 52200;
            y = 20 + RandomMwcFloat(&gen) * 52200;
        }
        // Keeps the walk where prints are accepted: for random values up to 1 the scale reaches
        // 2.5, which needs 17.5 units to the edge. The limits leave 20 at the low side and 24 at
        // the high side of the 52224-unit map.
        x = std::fmin(std::fmax(x + (RandomMwcFloat(&gen) - 0.5f) * 40, 20), 52200);
        y = std::fmin(std::fmax(y + (RandomMwcFloat(&gen) - 0.5f) * 40, 20), 52200);
        const float foot[3] = {x, y, 0},
                    facing[2] = {RandomMwcFloat(&gen) - 0.5f, RandomMwcFloat(&gen) - 0.5f};
        AvFootprintAdd(foot, 0, foot, facing, 0.5f + RandomMwcFloat(&gen) * 2, RandomMwcNext(&gen) & 3);
        ASSERT_LE(AvFootprintChunkCount(), AV_FOOT_CHUNKS);
    }
    Array<AvFootChunkKey> order(256);
    AvFootprintChunkOrder(&order);
    EXPECT_EQ(order.Count(), AvFootprintChunkCount());
    // The whole table is checked once at the end: each chunk named in the order must be found, and
    // its indices must stay within its vertices.
    for (const AvFootChunkKey& key : order) {
        AvFootChunkView v{};
        ASSERT_TRUE(AvFootprintChunkInfo(key, &v));
        ASSERT_LE(v.vertexCount, AV_FOOT_CHUNK_VERTICES);
        for (u32 i = 0; i < v.indexCount; ++i) ASSERT_LT(v.indices[i], v.vertexCount);
    }
}

// ---- Trail grid --------------------------------------------------------------------------------------
TEST_F(AvFootprintTest, TrailGridSizeAndStoredValue) {
    // Cells are 1152 wide, and 6144 / 1152 = 5.33 is rounded up to 6, so the last row and column
    // reach past the map.
    UseGround(2, 0, 0);  // 6144 x 6144: 6 x 6 cells
    u32 size[2] = {};
    const u16* grid = AvTrailGetGrid(size);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(size[0], 6u);
    EXPECT_EQ(size[1], 6u);
    AvTrailMark(1152 * 2 + 300, 1152 + 1000);
    // The position inside the cell is kept in 6 bits per axis: 300 becomes 16 and 1000 becomes 54,
    // so the cell holds 0x8000 + 54 * 64 + 16 = 0x8D90. The top bit keeps a mark at the cell's own
    // corner from looking like an empty cell.
    const u32 fx = u32(std::floor(300.0f / 1152 * 63)), fy = u32(std::floor(1000.0f / 1152 * 63));
    EXPECT_EQ(grid[1 * 6 + 2], 0x8000 | (fy << 6) | fx);
    for (u32 i = 0; i < 36; ++i)
        if (i != 8) {
            EXPECT_EQ(grid[i], 0) << i;
        }
    // The cell keeps its first mark.
    AvTrailMark(1152 * 2 + 900, 1152 + 100);
    EXPECT_EQ(grid[8], 0x8000 | (fy << 6) | fx);
}

TEST_F(AvFootprintTest, TrailMarksKeepTheirDistance) {
    UseGround(2, 0, 0);
    u32 size[2] = {};
    const u16* grid = AvTrailGetGrid(size);
    AvTrailMark(1152 + 600, 1152 + 600);
    const u16 m = grid[1 * 6 + 1];
    ASSERT_NE(m, 0);
    // Distances are taken from the stored mark, not from the point passed in, because storing
    // rounds down: 600 becomes 32 / 63 of a cell, about 585. Both new points, at about x 2737 and
    // 2937, fall in cell 2, so only the distance separates the two results.
    const float mx = (1 + float(m & 63) / 63) * 1152, my = (1 + float((m >> 6) & 63) / 63) * 1152;
    // 1000 away in the next cell to the east: too close.
    AvTrailMark(mx + 1000, my);
    EXPECT_EQ(grid[1 * 6 + 2], 0);
    // 1200 away, its own cell empty: stored.
    AvTrailMark(mx + 1200, my);
    EXPECT_NE(grid[1 * 6 + 2], 0);
}

TEST_F(AvFootprintTest, TrailMarksOutsideTheMapChangeNothing) {
    UseGround(2, 0, 0);
    u32 size[2] = {};
    const u16* grid = AvTrailGetGrid(size);
    // The upper edge is outside: 6144 is refused, while 6143.9 below lands in the last cell, 5 * 6
    // + 5 = 35.
    const float points[][2] = {{-1, 10},  {10, -0.01f},   {6144, 10},    {10, 6144},
                               {NAN, 10}, {10, INFINITY}, {-INFINITY, 5}};
    for (const auto& p : points) AvTrailMark(p[0], p[1]);
    for (u32 i = 0; i < size[0] * size[1]; ++i) EXPECT_EQ(grid[i], 0) << i;
    AvTrailMark(6143.9f, 6143.9f);
    EXPECT_NE(grid[35], 0);
}

// ---- Drawing, on the recording device ----------------------------------------------------------------
class AvFootprintDrawTest : public AvFootprintTest {
protected:
    // The base start-up runs headless first. The recording back-end is installed after the reset
    // and before the device is created, and the last UseGround restarts the module with the device
    // present and headless off.
    void SetUp() override {
        AvFootprintTest::SetUp();
        PropGetCurrent()->notInteractive = 0;
        GrResetForTest();
        GrRecordInstall();
        device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        ASSERT_NE(device, nullptr);
        AvFootprintSetHeadlessForTest(false, 0);
        UseGround(4, 0, 0);
    }
    // The device reports these capabilities from now on; the next start-up reads them.
    void SetCaps(u32 caps) {
        // The capabilities are written to every profile, so the value read does not depend on
        // which one is chosen.
        GrDeviceSelectProfile(device, 0);
        for (u32 p = 0; p < GR_DEVICE_PROFILE_COUNT; ++p)
            GrDeviceSetSetting(device, p, GR_SETTING_CAPS, caps);
    }
    // The base classes tear down while the device is still open. The device can be null here,
    // since this also runs after the check in SetUp has failed.
    void TearDown() override {
        AvFootprintTest::TearDown();
        if (device) HandleClose(device);
        GrResetForTest();
    }
    // Owned by the fixture and closed in TearDown.
    HandleRecord* device = nullptr;
};

TEST_F(AvFootprintDrawTest, CollectListsTheChunksAroundTheCameraAndRefreshesThem) {
    // Chunks (0, 0), (1, 1), (2, 2) and (3, 3); the camera over (1, 1) sees the first three.
    for (i32 k = 0; k < 4; ++k) ASSERT_TRUE(Step(1536.0f + 3072.0f * float(k), 1536.0f + 3072.0f * float(k)));
    Camera(3072 + 100, 3072 + 100, -500);
    Array<HGrModel> list(16);
    AvFootprintCollect(&list);
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_NE(list[0], list[1]);
    EXPECT_NE(list[1], list[2]);
    Array<AvFootChunkKey> order(8);
    AvFootprintChunkOrder(&order);
    ASSERT_EQ(order.Count(), 4u);
    // Chunk (3, 3) was made last, so without the drawing it would be the newest. Refreshing the
    // other three moved them behind it.
    EXPECT_EQ(order[0].x, 3);  // not drawn: now the least recently used
}

// The vertex set holds the 20-byte records and the indices of the CPU copy, through a wrap too.
TEST_F(AvFootprintDrawTest, TheVertexSetMirrorsTheChunk) {
    // 200 prints are enough to wrap the chunk, which the assertion below confirms, so the
    // comparison covers overwritten vertices and dropped indices too.
    for (u32 k = 0; k < 200; ++k)
        ASSERT_TRUE(Step(100 + 7.0f * float(k), 200 + 3.0f * float(k % 2), 1, 0, 1, 0, k % 4));
    const AvFootChunkView v = Info(100, 200);
    ASSERT_TRUE(v.wrapped);
    ASSERT_NE(v.dynaset, nullptr);
    CGrDynaset* d = GrDynasetFromHandle(v.dynaset);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->format, AV_FOOT_FORMAT_PLAIN);
    ASSERT_EQ(d->vertexCount, v.vertexCount);
    // The buffer may be larger than the vertices in use, so just the used part is compared. The
    // index count must match exactly.
    ASSERT_GE(d->bytes.Count(), v.vertexCount * 20u);
    EXPECT_EQ(std::memcmp(d->bytes.Data(), v.vertices, v.vertexCount * 20u), 0);
    ASSERT_EQ(d->indices.Count(), v.indexCount);
    EXPECT_EQ(std::memcmp(d->indices.Data(), v.indices, v.indexCount * 2u), 0);
}

// Both bits are needed: the cases below expect the plain path with either one alone. Bit 0x80
// rules the lit path out even when both are set.
constexpr u32 LIT_CAPS = 0x1000 | 0x100000;

TEST_F(AvFootprintDrawTest, TheDevicesProgramFlagsChooseTheLitPath) {
    struct Case {
        u32 caps;
        bool lit;
    };
    for (const Case& c : {Case{LIT_CAPS, true}, Case{0xFFFFFF7Fu, true}, Case{LIT_CAPS | 0x80, false},
                          Case{0x1000, false}, Case{0x100000, false}, Case{0, false}}) {
        SetCaps(c.caps);
        // Restarts the module, which is when the new capabilities are read, so it has to follow
        // SetCaps.
        UseGround(1, 16, 0);
        EXPECT_EQ(AvFootprintIsLit(), c.lit) << std::hex << c.caps;
        ASSERT_TRUE(Step(500, 500)) << std::hex << c.caps;
        CGrDynaset* d = GrDynasetFromHandle(Info(500, 500).dynaset);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->format, c.lit ? AV_FOOT_FORMAT_LIT : AV_FOOT_FORMAT_PLAIN) << std::hex << c.caps;
    }
}

// Each lit vertex: position, the ground normal, the side vector (mirrored for the other foot), the
// back vector, both scaled by the print's size and the surface's factor, and the texture pair.
TEST_F(AvFootprintDrawTest, LitVerticesCarryTheGroundNormalAndTheSurfacesFrame) {
    struct Case {
        u32 surface;
        float factor;
        float vLow;  // row 1 takes the texture's lower half
    };
    SetCaps(LIT_CAPS);
    for (const Case& c : {Case{16, 4, 0}, Case{24, 0.1f, 0}, Case{44, 0.15f, 0}, Case{48, 4, 0.5f},
                          Case{4, 1, 0}, Case{36, 1, 0}}) {
        UseGround(1, c.surface, 0);
        ASSERT_TRUE(AvFootprintIsLit());
        // Scale 2 facing +y, the mirrored foot; the frame from the map's own ground normal.
        PathPosition at{500, 500, 0, nullptr};
        float n[3] = {};
        MapGetSurfaceNormal(&at, n, 0);
        const float d[3] = {0, 1, 0};
        float dn[3], f[3], side[3];
        // Crossing twice gives the facing laid onto the ground plane, which is then normalised.
        // With a normal of (0, 0, -1) and a facing of +y, f is (0, 1, 0) and side is (-1, 0, 0).
        Cross(d, n, dn);
        Cross(n, dn, f);
        const float len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        for (float& x : f) x /= len;
        Cross(f, n, side);
        // 40 prints 4 units apart pass over cell edges and diagonals, so cut vertices are checked
        // as well as corners. The ground is flat, so one frame holds for them all.
        for (u32 k = 0; k < 40; ++k) ASSERT_TRUE(Step(500, 500 + 4.0f * float(k), 2, 0, 0, 1, 1)) << k;
        const AvFootChunkView v = Info(500, 500);
        CGrDynaset* dyn = GrDynasetFromHandle(v.dynaset);
        ASSERT_NE(dyn, nullptr);
        ASSERT_EQ(dyn->vertexCount, v.vertexCount);
        ASSERT_GE(dyn->bytes.Count(), v.vertexCount * AV_FOOT_LIT_STRIDE);
        // At scale 2 the half width is 7 and the half length 14. On surface 16, factor 4, w is -28
        // and l is -56, so the side vector becomes (28, 0, 0) and the back vector (0, -56, 0) on
        // level ground.
        const float w = -7 * c.factor, l = -14 * c.factor;  // mirrored side, back against forward
        for (u32 k = 0; k < v.vertexCount; ++k) {
            float r[14];
            // The bytes are copied into floats, which avoids reading a byte buffer through a float
            // pointer.
            std::memcpy(r, dyn->bytes.Data() + k * AV_FOOT_LIT_STRIDE, sizeof r);
            const AvFootVertex& p = v.vertices[k];
            const float expected[14] = {p.x,      p.y,         p.z,         n[0],        n[1],
                                        n[2],     side[0] * w, side[1] * w, side[2] * w, f[0] * l,
                                        f[1] * l, f[2] * l,    p.u,         p.v};
            for (u32 i = 0; i < 14; ++i)
                ASSERT_NEAR(r[i], expected[i], 1e-4f) << c.surface << " vertex " << k << " " << i;
            EXPECT_GE(p.v, c.vLow) << c.surface;
            EXPECT_LE(p.v, c.vLow + 0.5f) << c.surface;
        }
    }
}

// The plain path ignores the surface table: row 0 only for 24, 44 and 48.
TEST_F(AvFootprintDrawTest, PlainRowsComeFromTheShortList) {
    // Without capabilities each restart below takes the plain path. Surfaces 0 and 48 show the
    // difference from the surface table: it gives them rows 0 and 1, and here they use the lower
    // and the upper half of the texture.
    SetCaps(0);
    for (const auto& [surface, vLow] : {std::pair{24u, 0.0f}, std::pair{44u, 0.0f}, std::pair{48u, 0.0f},
                                        std::pair{16u, 0.5f}, std::pair{0u, 0.5f}}) {
        UseGround(1, surface, 0);
        ASSERT_FALSE(AvFootprintIsLit());
        ASSERT_TRUE(Step(500, 500));
        const AvFootChunkView v = Info(500, 500);
        for (u32 k = 0; k < v.vertexCount; ++k) {
            EXPECT_GE(v.vertices[k].v, vLow) << surface;
            EXPECT_LE(v.vertices[k].v, vLow + 0.5f) << surface;
        }
    }
}
