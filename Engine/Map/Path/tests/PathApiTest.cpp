/*
 * Checks the path component through its own functions and through the map's component row and
 * doors, on small hand-built plane sets. The fixture installs a bare current map, which supplies
 * the rectangle and the id, and holds the component that Load imports. Tests that call PathCreate
 * or PathCreateFromData directly destroy the result themselves. Many cases start from the
 * two-plane set of Bridge and change one thing, so a different answer points to that change. Later
 * groups compare the cleared cells of the pathable grid and the exact order of wall pieces.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <string>

#include "Base/rtl/Mem.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/tests/support/PathRouteTestMaps.h"

namespace {

// 960 units over the grid's 10 cells make each cell 96 units wide, the divisor behind the expected
// cell numbers below.
constexpr PartitionRect EXTENT = {0, 0, 960, 960};

// A current map whose component rows do nothing: the rectangle and the id are all the path reads.
class PathApiTest : public testing::Test {
protected:
    void SetUp() override {
        static const MapComponentDesc EMPTY[MAP_COMPONENT_COUNT] = {};
        MapSetComponentTableForTest(EMPTY);
        MapRecord* record = new (MEM_ALLOC(sizeof(MapRecord), MEM_FLAG_ZERO)) MapRecord();
        record->params.minX = EXTENT.minX;
        record->params.minY = EXTENT.minY;
        record->params.maxX = EXTENT.maxX;
        record->params.maxY = EXTENT.maxY;
        // The id comes back as mission=77 in the warnings that PathGetProp logs.
        record->id = 77;
        MapSetCurrent(record);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the map is dropped while the empty table is still installed.
        MapSetCurrent(nullptr);
        MapSetComponentTableForTest(nullptr);
    }
    // The returned pointer is borrowed from the fixture's member. A second Load in the same test
    // assigns over that member, so the earlier pointer must not be used afterwards.
    PathComponent* Load(const PathTestSet& s) {
        component = PathTestImport(s);
        EXPECT_TRUE(component);
        return component.get();
    }
    PathTestComponent component;
};

// A box on plane 0 (prop 3's first plane is plane 1) whose right side is a portal to plane 1; an
// isolated box on plane 0 lies under the far end of plane 1.
PathTestSet Bridge() {
    // Plane 0 has boxes at x 0..100 and 300..400, and plane 1 spans x 100..400, all at y 0..100.
    // The planes touch at x = 100, where the portals join them. The gap at x 100..300 can thus be
    // crossed only on plane 1.
    PathTestPlane a = PathTestRowsPlane({{0, 100, {{0, 100}, {300, 400}}}});
    PathTestPlane b = PathTestRowsPlane({{0, 100, {{100, 400}}}});
    a.traps[0].rightPortal = 0;
    a.portalList = {0};
    a.portals = {{1, 0, 1, 7, 0}};
    b.traps[0].leftPortal = 0;
    b.portalList = {0};
    b.portals = {{1, 0, 0, 7, 0}};
    PathTestSet s = PathTestSetOf({a, b});
    // One entry per plane: plane 0 is the ground with 0, plane 1 belongs to prop 3.
    s.propTable = {0, 3};
    return s;
}

// The seed count is in points, not floats: a count of 3 must keep six floats, and a count of 0
// accepts a null pointer.
TEST_F(PathApiTest, CreateHoldsExactlyTheSeedsAndNoPlanes) {
    const float one[2] = {0, 0};
    PathComponent* c = PathCreate(PATH_TEST_PARAMS, 1, one);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::vector<float>(c->set->editorSeeds.begin(), c->set->editorSeeds.end()),
              (std::vector<float>{0, 0}));
    EXPECT_EQ(c->set->maps.Count(), 0u);
    EXPECT_EQ(c->set->params[3], PATH_TEST_PARAMS[3]);
    EXPECT_EQ(PathIsDataCurrent(c), 1u);
    // 0 is the answer for a prop that is not found. It is also the ground plane's index, so a
    // caller cannot tell the two apart.
    EXPECT_EQ(PathFindPropPlane(c, 3, 0), 0u);
    PathDestroy(c);
    const float three[6] = {1, 2, 3, 4, 5, 6};
    c = PathCreate(PATH_TEST_PARAMS, 3, three);
    EXPECT_EQ(std::vector<float>(c->set->editorSeeds.begin(), c->set->editorSeeds.end()),
              (std::vector<float>{1, 2, 3, 4, 5, 6}));
    PathDestroy(c);
    c = PathCreate(PATH_TEST_PARAMS, 0, nullptr);
    EXPECT_EQ(c->set->editorSeeds.Count(), 0u);
    PathDestroy(c);
}

TEST_F(PathApiTest, ADamagedChunkGivesNull) {
    const std::vector<u8> good = PathTestWrite(Bridge());
    // The undamaged bytes must load first; otherwise the failures below would prove nothing about
    // the damage.
    PathComponent* c = PathCreateFromData(PATH_TEST_PARAMS, u32(good.size()), good.data(), nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->set->maps.Count(), 2u);
    PathDestroy(c);
    std::vector<u8> wrongMagic = good;
    // One flipped bit in the first byte is enough to be refused. The other two inputs are a body
    // cut short by three bytes and an empty one.
    wrongMagic[0] ^= 1;
    for (const std::vector<u8>& bad :
         {std::vector<u8>(good.begin(), good.end() - 3), wrongMagic, std::vector<u8>{}})
        EXPECT_EQ(PathCreateFromData(PATH_TEST_PARAMS, u32(bad.size()), bad.data(), nullptr), nullptr);
}

TEST_F(PathApiTest, PropPlanesAreFoundByPropAndPlaneNumber) {
    PathTestSet s = Bridge();
    s.planes.push_back(PathTestOneTrap(PathTestBox(500, 0, 600, 100)));
    s.planes.push_back(PathTestOneTrap(PathTestBox(700, 0, 800, 100)));
    // Planes 1 and 2 belong to prop 3 and plane 3 to prop 9. The plane number counts within the
    // prop, so prop 3 with number 1 is index 2, while prop 9 with number 1 is past its only plane
    // and gives 0.
    s.propTable = {0, 3, 3, 9};
    PathComponent* c = Load(s);
    const struct {
        u32 prop, plane, index;
    } cases[] = {{3, 0, 1}, {3, 1, 2}, {9, 0, 3}, {9, 1, 0}, {4, 0, 0}, {0, 0, 0}};
    for (const auto& k : cases)
        EXPECT_EQ(PathFindPropPlane(c, k.prop, k.plane), k.index) << k.prop << "/" << k.plane;
}

TEST_F(PathApiTest, GetPropAnswersTheGroundTheProp) {
    PathComponent* c = Load(Bridge());
    // Started at 0 so that the 0xFFFFFFFF expected for the ground must have been written by the
    // call.
    u32 prop = 0, plane = 0;
    PathGetProp(c, 0, &prop, &plane);
    EXPECT_EQ(prop, 0xFFFFFFFFu);
    EXPECT_EQ(plane, 0xFFFFFFFFu);
    PathGetProp(c, 1, &prop, &plane);
    EXPECT_EQ(prop, 3u);
    // This is the number within the prop, hence 0 although the plane's index is 1. It is the
    // inverse of PathFindPropPlane.
    EXPECT_EQ(plane, 0u);
}

TEST_F(PathApiTest, GetPropPastTheCountWarnsTwiceAndAnswersNoProp) {
    PathComponent* c = Load(Bridge());
    LogCapture log;
    u32 prop = 0, plane = 0;
    // The set has two planes, so 2 is the first index past the end.
    PathGetProp(c, 2, &prop, &plane);
    EXPECT_EQ(prop, 0xFFFFFFFFu);
    EXPECT_EQ(plane, 0xFFFFFFFFu);
    EXPECT_EQ(log.Take(),
              u"1 PathGetProp: Map=2 (guid=11111111-22222222-33333333-44444444)\n"
              u"1 PathGetProp: mission=77 map=2\n");
    // The index is logged as a signed number, so 0xFFFFFFFF appears as -1. Only the new lines are
    // expected, since the first Take consumed the earlier ones.
    PathGetProp(c, 0xFFFFFFFF, &prop, &plane);
    EXPECT_EQ(log.Take(),
              u"1 PathGetProp: Map=-1 (guid=11111111-22222222-33333333-44444444)\n"
              u"1 PathGetProp: mission=77 map=-1\n");
}

TEST_F(PathApiTest, ADisabledPlaneIsNeverEnteredAndEnablingRestoresIt) {
    PathComponent* c = Load(Bridge());
    const PathPosition start{50, 50, 0, nullptr};
    // The goal at x = 350 lies over plane 1 and also over plane 0's isolated box, so a path that
    // stays on plane 0 cannot reach it.
    const float goal[2] = {350, 50};
    PathPosition out[16];
    u32 count = 0;
    PathFindPath(c, &start, goal, 0, 1e6f, 16, &count, out);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(out[0].plane, 1u);
    PathDisablePlane(c, PathFindPropPlane(c, 3, 0));
    PathFindPath(c, &start, goal, 0, 1e6f, 16, &count, out);
    // Only the planes are checked. The number of waypoints is left open, and none at all would
    // pass too.
    for (u32 i = 0; i < count; ++i) EXPECT_EQ(out[i].plane, 0u) << i;
    // Index 1 is the same plane that was looked up as prop 3, number 0, when it was disabled.
    PathEnablePlane(c, 1);
    PathFindPath(c, &start, goal, 0, 1e6f, 16, &count, out);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(out[1].plane, 1u);
}

TEST_F(PathApiTest, WalkDirectionAndTraceForward) {
    PathComponent* c = Load(Bridge());
    const PathPosition start{50, 50, 0, nullptr};
    const float direction[2] = {0, 1};
    PathPosition out[4];
    u32 count = 0;
    // The walk of 500 units straight up from y = 50 ends at the box's upper edge, y = 100.
    PathWalkDirection(c, &start, direction, 500, 1, 4, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].y, 100.0f);
    const float origin[2] = {0, 0}, d[2] = {1, 0};
    // The radius starts at 1 so that the 0 expected after a miss shows that the call resets it.
    float centre[2], radius = 1;
    EXPECT_EQ(PathTraceObstacles(c, EXTENT, origin, d, 5, EXTENT, centre, &radius), INFINITY);
    EXPECT_EQ(radius, 0.0f);
}

TEST_F(PathApiTest, APointIsPathableOnlyOnATrapezoidAndOutsideEveryObstacle) {
    PathTestSet s = Bridge();
    PathObstacleGrid grid;
    // The circle covers y 10..30 at x = 50. The case at y = 31 is therefore one unit outside, and
    // the case at y = 20 is the centre.
    const MathCircle circles[] = {{50, 20, 10}};
    PathObstacleBuild(EXTENT, circles, 1, &grid);
    Array<u8> bytes;
    // The grid goes through the real writer, because the test set carries obstacles as serialised
    // bytes. It can be freed once they are written.
    PathObstacleWrite(&grid, &bytes);
    PathObstacleFree(&grid);
    s.obstacles.assign(bytes.begin(), bytes.end());
    PathComponent* c = Load(s);
    const struct {
        float x, y;
        u32 plane;
        bool pathable;
    } cases[] = {
        {50, 50, 0, true},    // walkable ground
        {-20, 50, 0, false},  // only within the snapping reach
        {50, 130, 0, false},  // within reach above the box
        {200, 50, 0, false},  // the gap between the boxes, far from both
        {50, 20, 0, false},   // inside the obstacle circle
        {50, 31, 0, true},    // just outside it
        {200, 50, 1, true},   // on the prop's plane
        {200, 50, 7, false},  // no such plane
        {NAN, 50, 0, false}, {50, -INFINITY, 0, false},
    };
    for (const auto& k : cases) {
        const PathPosition p{k.x, k.y, k.plane, nullptr};
        EXPECT_EQ(PathIsPointPathable(c, EXTENT, &p), k.pathable) << k.x << ", " << k.y << " on " << k.plane;
    }
}

TEST_F(PathApiTest, DataCurrencyFollowsTheOutOfDateFlag) {
    for (u8 flag : {0, 1}) {
        PathTestSet s = Bridge();
        // The flag and the answer are opposites: 1 in the data means not current.
        s.outOfDate = flag;
        EXPECT_EQ(PathIsDataCurrent(Load(s)), flag ? 0u : 1u);
    }
}

// ---- Pathable grid: 10 x 10 bytes over the 960-unit map, row 0 at y 864..960.
std::vector<u32> Cleared(PathComponent* c) {
    u32 columns = 0, rows = 0;
    Array<u8> bytes;
    PathGetPathableGrid(c, &columns, &rows, &bytes);
    EXPECT_EQ(columns, 10u);
    EXPECT_EQ(rows, 10u);
    std::vector<u32> zero;
    for (u32 i = 0; i < bytes.Count(); ++i) {
        EXPECT_LE(bytes[i], 1u);
        if (!bytes[i]) zero.push_back(i);
    }
    return zero;
}

TEST_F(PathApiTest, GridClearsTheBandsOfEachGroundTrapezoid) {
    // The expected numbers follow from dividing by 96. The narrow box at x 10..50, y 768..960 lies
    // in column 0 and rows 0 and 1, so cells 0 and 10. The southern box ends at x = 100, just past
    // 96, so it clears 90 and also 91. The box from x 96 to 400 covers columns 1 to 4 of row 0.
    const struct {
        const char* name;
        PathTestTrap trap;
        std::vector<u32> cleared;
    } cases[] = {
        {"narrow", PathTestBox(10, 768, 50, 960), {0, 10}},
        {"zero height", PathTestBox(10, 500, 500, 500), {}},
        {"southern row", PathTestBox(0, 0, 100, 96), {90, 91}},
        {"wider than a cell", PathTestBox(96, 864, 400, 960), {1, 2, 3, 4}},
        {"slanted sides", PathTestTrap{960, 768, 0, 10, 96, 300}, {0, 10, 11}},
        {"past the last column", PathTestBox(900, 864, 1100, 960), {9, 10, 11}},
        {"west and north of the map", PathTestBox(-500, 900, 50, 1100), {0}},
        {"east of the map", PathTestBox(900, 0, 1200, 96), {99}},
        {"south of the map", PathTestBox(0, -100, 50, 50), {90}},
        {"too far north to step through", PathTestBox(-1e30f, -1e30f, 1e30f, 1e30f), {}},
        {"from the north edge far south",
         PathTestBox(0, -1e30f, 10, 960),
         {0, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
    };
    for (const auto& k : cases) {
        PathTestSet s = PathTestSetOf({PathTestOneTrap(k.trap)});
        PathComponent* c = Load(s);
        ASSERT_TRUE(c) << k.name;
        EXPECT_EQ(Cleared(c), k.cleared) << k.name;
    }
}

TEST_F(PathApiTest, GridSkipsUnboundedTrapezoids) {
    // The reader keeps coordinates finite; the sides of a built plane's outer trapezoids are not.
    const float inf = INFINITY;
    const struct {
        float PathTrapezoid::*field;
        float value;
    } cases[] = {{&PathTrapezoid::topLeftX, -inf},
                 {&PathTrapezoid::topRightX, inf},
                 {&PathTrapezoid::topY, -inf},
                 {&PathTrapezoid::bottomY, inf}};
    for (const auto& k : cases) {
        // With finite values this box clears cells 0 and 10, as the narrow case above shows, so an
        // empty result can only come from the infinite value put in afterwards.
        PathComponent* c = Load(PathTestSetOf({PathTestOneTrap(PathTestBox(10, 768, 50, 960))}));
        c->set->maps[0].traps[0].*k.field = k.value;
        EXPECT_EQ(Cleared(c), std::vector<u32>{});
    }
}

// A set made from a seed alone has no planes, so nothing clears the initial 1 in any of the 100
// cells.
TEST_F(PathApiTest, GridWithoutPlanesIsAllUnwalkable) {
    const float seed[2] = {0, 0};
    PathComponent* c = PathCreate(PATH_TEST_PARAMS, 1, seed);
    u32 columns = 0, rows = 0;
    Array<u8> bytes;
    PathGetPathableGrid(c, &columns, &rows, &bytes);
    EXPECT_EQ(columns * rows, 100u);
    EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.end()), std::vector<u8>(100, 1));
    PathDestroy(c);
}

TEST_F(PathApiTest, GridReadsOnlyTheGroundPlane) {
    // Plane 1 covers x 100..400, so reading it as well would also clear cells 82 and 92, in the
    // gap between the two boxes.
    PathComponent* c = Load(Bridge());
    // Plane 0's boxes (0..100 and 300..400 at y 0..100) reach rows 8 and 9; plane 1 adds nothing.
    EXPECT_EQ(Cleared(c), (std::vector<u32>{80, 81, 83, 84, 90, 91, 93, 94}));
}

// ---- Wall pieces
std::vector<float> Pieces(const PathTrapezoid& t) {
    Array<float> out;
    PathTrapWallPieces(&t, &out);
    return std::vector<float>(out.begin(), out.end());
}

PathTrapezoid Trap(float topY, float bottomY, float tl, float tr, float bl, float br) {
    // Value initialisation leaves the neighbour pointers null, and both sides have no portal, so
    // the result is closed all round until a test opens a side or links a neighbour.
    PathTrapezoid t{};
    t.topY = topY;
    t.bottomY = bottomY;
    t.topLeftX = tl;
    t.topRightX = tr;
    t.bottomLeftX = bl;
    t.bottomRightX = br;
    t.leftPortal = t.rightPortal = PATH_PORTAL_NONE;
    return t;
}

TEST_F(PathApiTest, ALoneTrapezoidIsWalledOnEverySide) {
    const PathTrapezoid t = Trap(10, 0, 0, 8, 2, 6);
    // The pieces come in the order left side, right side, top, bottom.
    EXPECT_EQ(Pieces(t), (std::vector<float>{0, 10, 2, 0, 8, 10, 6, 0, 0, 10, 8, 10, 2, 0, 6, 0}));
    // A triangle's point has no top wall; with both sides portals the missing top becomes the bottom.
    PathTrapezoid point = Trap(10, 0, 4, 4, 0, 8);
    point.leftPortal = point.rightPortal = 0;
    EXPECT_EQ(Pieces(point), (std::vector<float>{0, 0, 8, 0, 0, 0, 8, 0}));
}

TEST_F(PathApiTest, TwoUpperNeighboursGiveThreeTopPiecesInOrder) {
    PathTrapezoid u1 = Trap(20, 10, 0, 3, 0, 3);
    PathTrapezoid u2 = Trap(20, 10, 6, 10, 6, 9);
    PathTrapezoid t = Trap(10, 0, -2, 12, -2, 12);
    // Setting both portals removes the side walls, so only the pieces along the top remain to be
    // compared.
    t.leftPortal = t.rightPortal = 0;
    t.upper[0] = &u1;
    t.upper[1] = &u2;
    t.lower[0] = &u1;  // any lower neighbour: no bottom wall
    // The upper neighbours meet t's top at x 0..3 and 6..9, which leaves -2..0, 3..6 and 9..12 as
    // wall. The last piece is listed from the outer corner inward, 12 to 9.
    EXPECT_EQ(Pieces(t), (std::vector<float>{-2, 10, 0, 10, 3, 10, 6, 10, 12, 10, 9, 10}));
    // With a second lower neighbour under U2, the last piece runs to its top-left corner.
    PathTrapezoid l2 = Trap(10, 0, 11, 12, 11, 12);
    u2.lower[1] = &l2;
    // Only the last piece changes: it now ends at 11, the left corner of the second lower
    // neighbour, instead of at 9.
    EXPECT_EQ(Pieces(t), (std::vector<float>{-2, 10, 0, 10, 3, 10, 6, 10, 12, 10, 11, 10}));
}

TEST_F(PathApiTest, OneUpperNeighbourWallsTheTopOutsideIt) {
    PathTrapezoid u = Trap(20, 10, 2, 8, 2, 8);
    PathTrapezoid t = Trap(10, 0, 0, 10, 0, 10);
    t.leftPortal = t.rightPortal = 0;
    t.upper[0] = &u;
    t.lower[0] = &u;
    // The neighbour opens x 2..8 of a top that runs 0..10, leaving 0..2 on the left and 10 back to
    // 8 on the right.
    EXPECT_EQ(Pieces(t), (std::vector<float>{0, 10, 2, 10, 10, 10, 8, 10}));
    // U's second lower neighbour beside t: t is U's first, so the right piece runs to that neighbour.
    PathTrapezoid beside = Trap(10, 0, 9, 12, 9, 12);
    u.lower[0] = &t;
    u.lower[1] = &beside;
    EXPECT_EQ(Pieces(t), (std::vector<float>{0, 10, 2, 10, 10, 10, 9, 10}));
    // Seen from the second: only its right piece to U's bottom-right.
    PathTrapezoid second = Trap(10, 0, 9, 12, 9, 12);
    second.leftPortal = second.rightPortal = 0;
    second.upper[0] = &u;
    second.lower[0] = &u;
    // There is no left piece here, as that stretch belongs to the first neighbour. The right one
    // runs from 12 back to 8.
    EXPECT_EQ(Pieces(second), (std::vector<float>{12, 10, 8, 10}));
}

}  // namespace

namespace {

// ---- The map's rows and doors
TEST_F(PathApiTest, ThePathRowCreatesImportsAndDestroys) {
    MapRecord* record = MapGetCurrent();
    // The row takes its parameters from the record, so the known values must be in place before
    // the create call.
    for (u32 i = 0; i < 4; ++i) record->params.words[i] = PATH_TEST_PARAMS[i];
    // Taken from the real table by name, since the fixture has installed empty rows for the
    // current map.
    const MapComponentDesc& row = MapComponentTable[MAP_COMPONENT_PATH];
    const float extent[2] = {6144, 6144};
    row.createDefault(extent, MAP_KIND_CLIENT, MAP_CODE_BLOATED, nullptr, record);
    auto* path = static_cast<PathComponent*>(record->path);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::vector<float>(path->set->editorSeeds.begin(), path->set->editorSeeds.end()),
              (std::vector<float>{0, 0}));
    EXPECT_EQ(path->set->params[2], PATH_TEST_PARAMS[2]);
    row.destroy(MAP_CODE_BLOATED, record);
    EXPECT_EQ(record->path, nullptr);

    const std::vector<u8> good = PathTestWrite(Bridge());
    EXPECT_EQ(row.import(MAP_CODE_BLOATED, u"m", MAP_KIND_CLIENT, 0, u32(good.size()), good.data(), nullptr,
                         nullptr, record),
              1u);
    ASSERT_NE(record->path, nullptr);
    EXPECT_EQ(static_cast<PathComponent*>(record->path)->set->maps.Count(), 2u);
    row.destroy(MAP_CODE_BLOATED, record);
    // One byte short is enough for a refusal, and the slot must then stay null so that no
    // half-read component is left behind.
    EXPECT_EQ(row.import(MAP_CODE_BLOATED, u"m", MAP_KIND_CLIENT, 0, u32(good.size() - 1), good.data(),
                         nullptr, nullptr, record),
              0u);
    EXPECT_EQ(record->path, nullptr);
    // A lone Dependencies chunk gives the empty map's component.
    EXPECT_EQ(row.import(MAP_CODE_BLOATED, u"m", MAP_KIND_CLIENT, 0, 0, nullptr, nullptr, nullptr, record),
              1u);
    ASSERT_NE(record->path, nullptr);
    // Two floats are one seed point, just as the default creation gives.
    EXPECT_EQ(static_cast<PathComponent*>(record->path)->set->editorSeeds.Count(), 2u);
    row.destroy(MAP_CODE_BLOATED, record);
}

TEST_F(PathApiTest, ThePathRowsBloatConvertsOnlyIntoTheBloatedForm) {
    const MapComponentDesc& row = MapComponentTable[MAP_COMPONENT_PATH];
    MapBloatContext context{};
    Array<u8> out;
    const u8 junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // With a target other than the bloated form even junk succeeds, because the bytes are not
    // converted. For the bloated form an empty body also succeeds, and the same junk fails.
    EXPECT_EQ(row.bloat(0, MAP_KIND_CLIENT, 8, junk, nullptr, &context, nullptr, &out), 1u);
    EXPECT_EQ(out.Count(), 0u);
    EXPECT_EQ(row.bloat(MAP_CODE_BLOATED, MAP_KIND_CLIENT, 0, nullptr, nullptr, &context, nullptr, &out), 1u);
    EXPECT_EQ(out.Count(), 0u);
    LogCapture log;
    EXPECT_EQ(row.bloat(MAP_CODE_BLOATED, MAP_KIND_CLIENT, 8, junk, nullptr, &context, nullptr, &out), 0u);
}

TEST_F(PathApiTest, TheMapsDoorsForwardToTheCurrentPathComponent) {
    MapRecord* record = MapGetCurrent();
    // No component is loaded yet, so the answer follows only the state that the next lines switch
    // off and on again.
    EXPECT_TRUE(MapIsPathDataCurrent());
    MapSetLeastStateForTest(false);
    EXPECT_FALSE(MapIsPathDataCurrent());
    MapSetLeastStateForTest(true);
    PathTestSet s = Bridge();
    s.outOfDate = 1;
    PathObstacleGrid grid;
    const MathCircle circles[] = {{500, 50, 10}};
    PathObstacleBuild(EXTENT, circles, 1, &grid);
    Array<u8> bytes;
    PathObstacleWrite(&grid, &bytes);
    PathObstacleFree(&grid);
    s.obstacles.assign(bytes.begin(), bytes.end());
    record->path = Load(s);
    // The state is on again, so this false comes from the component's own flag.
    EXPECT_FALSE(MapIsPathDataCurrent());
    const float origin[2] = {400, 50}, direction[2] = {10, 0};
    float centre[2] = {}, radius = 0;
    // The result counts direction lengths, not units. The circle's centre is 100 away, less its
    // radius 10 and the mover's 5 leaves 85, and a direction of length 10 makes that 8.5.
    EXPECT_NEAR(MapTraceObstacles(origin, direction, 5, EXTENT, centre, &radius), 8.5f, 1e-4f);
    EXPECT_EQ(centre[0], 500.0f);
    EXPECT_EQ(radius, 10.0f);
    // Without props the switch finds no prop and leaves every plane on.
    MapSetPropPlaneEnabled(3, 0, 0);
    EXPECT_EQ(component->mapFlags[1], 0u);
    // The fixture's member owns the component, so the record must let go of it before TearDown
    // drops the map.
    record->path = nullptr;
}

}  // namespace
