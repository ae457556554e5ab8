/*
 * Builds small path sets in memory, writes them as chunk bytes and imports them, then checks what
 * becomes of planes, links, portals, ids and scratch arrays. Tests start from TwoPlanes or
 * PathTestSetOf and hand the edited set to PathTestImport, whose result tests false when the
 * import fails. The refusal tests make one edit to an accepted set, or patch or cut its written
 * bytes. Two tests set up an empty component by hand instead, to check lookups and release.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/Path/PathApi.h"
#include "Tools/ContentKit/PathTestWriter.h"

namespace {

// Two planes joined by one portal (id 5): plane 0 a box located through a line node, plane 1 a box
// with only a trapezoid node.
PathTestSet TwoPlanes() {
    // A portal row holds entry count, first list entry, target plane, id and side; the two rows
    // pair because they share id 5 and name each other's plane. The set is kept minimal, so index
    // 1 is already out of range for trapezoids, line nodes, trapezoid nodes and portals, which the
    // refusal cases rely on.
    PathTestPlane ground;
    PathTestTrap g = PathTestBox(0, 0, 100, 100);
    g.rightPortal = 0;
    ground.traps = {g};
    // The line node runs from (0, 100) to (0, 0), down the box's left wall, with no link on its
    // left and trapezoid node 0 on its right.
    ground.vertices = {0, 100, 0, 0};
    ground.rootKind = PATH_NODE_LINE;
    ground.lines = {{0, 1, PATH_LINK_NONE, PATH_LINK_TRAP + 0}};
    ground.trapNodes = {0};
    ground.portalList = {0};
    ground.portals = {{1, 0, 1, 5, PATH_PORTAL_FROM_LEFT}};
    PathTestPlane deck;
    PathTestTrap d = PathTestBox(100, 0, 200, 100);
    d.leftPortal = 0;
    deck.traps = {d};
    deck.trapNodes = {0};
    deck.portalList = {0};
    deck.portals = {{1, 0, 0, 5, PATH_PORTAL_FROM_RIGHT}};
    PathTestSet s;
    s.planes = {ground, deck};
    s.propTable = {0, 3};
    return s;
}

TEST(PathImport, TheWriterLaysOutTheStoredTrapezoidRecord) {
    PathTestSet s = TwoPlanes();
    // The initializer starts with top y and bottom y, then four x values, neighbours and portals.
    // The stored record has another order: four neighbours (16 bytes), two portals (4), then the
    // six floats (24).
    s.planes[0].traps[0] = PathTestTrap{90, 10, 1, 2, 3, 4, 0xFFFFFFFF, 7, 0xFFFFFFFF, 8, 0xFFFF, 0};
    const std::vector<u8> b = PathTestWrite(s);
    // Header 12, sub-chunk 7 (5 + 2), sub-chunk 8 (5) and P (4); then the counts (5 + 32), seeds
    // (5 + 0), vertices (5 + 16) and the trapezoids' head (5).
    const u8* t = b.data() + 12 + 7 + 5 + 4 + 37 + 5 + 21 + 5;
    EXPECT_EQ(t[-5], PATH_PLANE_TRAPEZOIDS);
    EXPECT_EQ(LeRead32(t - 4), PATH_TRAP_BYTES);
    EXPECT_EQ(std::vector<u32>({LeRead32(t), LeRead32(t + 4), LeRead32(t + 8), LeRead32(t + 12)}),
              std::vector<u32>({0xFFFFFFFF, 7, 0xFFFFFFFF, 8}));
    EXPECT_EQ(LeRead16(t + 16), 0xFFFF);
    EXPECT_EQ(LeRead16(t + 18), 0);
    EXPECT_EQ(std::vector<float>({LeReadF32(t + 20), LeReadF32(t + 24), LeReadF32(t + 28), LeReadF32(t + 32),
                                  LeReadF32(t + 36), LeReadF32(t + 40)}),
              std::vector<float>({90, 10, 1, 2, 3, 4}));
}

TEST(PathImport, ASetWithoutPlanesLocatesNothing) {
    // No delete follows: the component takes the set over and PathComponentFree lets go of it.
    PathMapSet* set = new PathMapSet();
    PathMapSetInit(set, PATH_TEST_PARAMS, 0);
    PathComponent c;
    PathComponentInit(&c, set);
    const PathPosition p{0, 0, 0, nullptr};
    PathPosition out{};
    EXPECT_EQ(FindTrapezoid(&c, &p), nullptr);
    EXPECT_EQ(FindBufferTrapezoid(&c, &p), nullptr);
    EXPECT_EQ(PathLocate(&c, &p, &out), nullptr);
    EXPECT_EQ(PathPropKeyFind(set, 0), nullptr);
    PathComponentFree(&c);
}

TEST(PathImport, PlanesGetTheirPropAndWithinPropNumbersAndTheKeysFindThem) {
    PathTestSet s = PathTestSetOf({PathTestPlane{}, PathTestPlane{}, PathTestPlane{}, PathTestPlane{}});
    // Plane 0 gets no prop whatever its entry says, so 0xABCD may turn up neither in the plane nor
    // among the keys. Planes 1 and 2 share prop 7 and are numbered 0 and 1 within it; plane 3
    // starts again at 0. A key holds the prop in its high 16 bits and that number in its low ones,
    // so plane 2 has 0x70001.
    s.propTable = {0xABCD, 7, 7, 9};
    PathTestComponent c = PathTestImport(s);
    ASSERT_TRUE(c);
    const PathMapSet* set = c->set;
    EXPECT_EQ(set->maps[0].propIndex, PATH_PROP_NONE);
    EXPECT_EQ(set->maps[0].propPlane, PATH_PROP_NONE);
    const u32 expected[3][3] = {{7, 0, 7u << 16}, {7, 1, 7u << 16 | 1}, {9, 0, 9u << 16}};
    for (u32 i = 1; i <= 3; ++i) {
        EXPECT_EQ(set->maps[i].propIndex, expected[i - 1][0]) << i;
        EXPECT_EQ(set->maps[i].propPlane, expected[i - 1][1]) << i;
        const PathPropKeyEntry* e = PathPropKeyFind(set, expected[i - 1][2]);
        ASSERT_TRUE(e) << i;
        EXPECT_EQ(e->plane, i);
    }
    EXPECT_EQ(set->propKeys.Count(), 3u);
    for (const PathPropKeyEntry& e : set->propKeys) EXPECT_NE(e.plane, 0u);
    EXPECT_EQ(PathPropKeyFind(set, 0xABCDu << 16), nullptr);
    EXPECT_EQ(PathPropKeyFind(set, 8u << 16), nullptr);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(set->params[i], PATH_TEST_PARAMS[i]);
    EXPECT_EQ(set->option, 0u);
    EXPECT_EQ(set->editorSeeds.Count(), 0u);
}

// Ids start at 1, with line nodes first and trapezoid nodes last, and the next plane goes on where
// the previous one stopped. Serials start at 0 and leave no gaps, in step with trapWords and
// trapMarks, which hold one entry per trapezoid of the whole set.
TEST(PathImport, NodeIdsAndTrapezoidSerialsRunOverEveryPlane) {
    PathTestSet s = PathTestSetOf({PathTestGridPlane(2, 2, 0, 0, 10), PathTestOneTrap(PathTestBox(0, 0, 5, 5))});
    PathTestComponent c = PathTestImport(s);
    ASSERT_TRUE(c);
    const PathMap& a = c->set->maps[0];
    const PathMap& b = c->set->maps[1];
    const u32 nodes = a.lineNodeCount + a.pointNodeCount + a.trapNodeCount;
    EXPECT_EQ(a.lineNodes[0].head.id, 1u);
    EXPECT_EQ(a.trapNodes[a.trapNodeCount - 1].head.id, nodes);
    EXPECT_EQ(b.trapNodes[0].head.id, nodes + 1);
    for (u32 i = 0; i < a.trapCount; ++i) EXPECT_EQ(a.traps[i].serial, i);
    EXPECT_EQ(b.traps[0].serial, a.trapCount);
    EXPECT_EQ(c->set->trapTotal, a.trapCount + 1);
    EXPECT_EQ(c->trapWords.Count(), c->set->trapTotal);
    EXPECT_EQ(c->trapMarks.Count(), c->set->trapTotal);
    EXPECT_EQ(c->mapFlags.Count(), 2u);
    EXPECT_GE(c->visited.cells.Count(), 2 * PATH_VISITED_RESERVE);
    // Stored line nodes name their vertices by index; imported ones carry their own start and
    // delta, so the vertex array is empty afterwards.
    EXPECT_EQ(a.nodeVertices.Count(), 0u);
}

TEST(PathImport, TrapezoidsMoveToMemoryOrderAndLinksResolve) {
    PathTestSet s = TwoPlanes();
    PathTestTrap t{90, 10, 1, 2, 3, 4};
    // Trapezoid 1 names itself as its upper neighbour. The index is in range, and the import
    // resolves it without asking whether the two boxes touch.
    t.upper1 = 1;
    s.planes[0].traps.push_back(t);
    s.planes[0].traps[0].lower2 = 1;
    PathTestComponent c = PathTestImport(s);
    ASSERT_TRUE(c);
    const PathMap& m = c->set->maps[0];
    const PathTrapezoid& u = m.traps[1];
    EXPECT_EQ(std::vector<float>({u.topLeftX, u.topRightX, u.topY, u.bottomLeftX, u.bottomRightX, u.bottomY}),
              std::vector<float>({1, 2, 90, 3, 4, 10}));
    EXPECT_EQ(u.upper[0], &m.traps[1]);
    EXPECT_EQ(u.upper[1], nullptr);
    EXPECT_EQ(m.traps[0].lower[1], &m.traps[1]);
    EXPECT_EQ(m.traps[0].rightPortal, 0);
    EXPECT_EQ(m.traps[0].leftPortal, PATH_PORTAL_NONE);
    ASSERT_EQ(m.root, &m.lineNodes[0].head);
    const PathLineNode& l = m.lineNodes[0];
    EXPECT_EQ(std::vector<float>({l.x, l.y, l.dx, l.dy}), std::vector<float>({0, 100, 0, -100}));
    EXPECT_EQ(l.left, nullptr);
    EXPECT_EQ(l.right, &m.trapNodes[0].head);
    EXPECT_EQ(m.trapNodes[0].trap, &m.traps[0]);
}

TEST(PathImport, PortalsPairAcrossPlanesWhenThePartnerComesLater) {
    PathTestSet s = TwoPlanes();
    // While plane 0 is read its portal has no partner yet, so both ends must be linked once plane
    // 1 brings id 5. Id 6 occurs once: it stays without a pair, and the import still succeeds.
    s.planes[1].portals.push_back({1, 0, 0, 6, PATH_PORTAL_FROM_RIGHT});
    PathTestComponent c = PathTestImport(s);
    ASSERT_TRUE(c);
    PathPortal* a = &c->set->maps[0].portals[0];
    PathPortal* b = &c->set->maps[1].portals[0];
    EXPECT_EQ(a->pair, b);
    EXPECT_EQ(b->pair, a);
    EXPECT_EQ(c->set->maps[1].portals[1].pair, nullptr);
    EXPECT_EQ(a->ownPlane, 0);
    EXPECT_EQ(a->targetPlane, 1);
    EXPECT_EQ(a->side, PATH_PORTAL_FROM_LEFT);
    ASSERT_EQ(a->trapCount, 1u);
    EXPECT_EQ(a->traps[0], &c->set->maps[0].traps[0]);
}

TEST(PathImport, StagesThreeAndFourReportTheirShareOfTheRange) {
    // The callback captures nothing and reaches its store through a static, which outlives a run
    // and therefore has to be cleared.
    static std::vector<float> values;
    values.clear();
    MsProgress progress;
    MsProgressInit(&progress, [](u32, void*, float v) { values.push_back(v); }, nullptr);
    MsProgressPush(&progress, 0.5f);
    PathTestComponent c = PathTestImport(TwoPlanes(), &progress);
    ASSERT_TRUE(c);
    ASSERT_EQ(values.size(), 7u);
    // Reports arrive scaled by the pushed range of 0.5: the third one, 0.9 of the way, comes out
    // as 0.45 and the end as 0.5.
    const float expected[7] = {0, 0, 0.45f, 0.5f, 0.5f, 0.5f, 0.5f};
    for (u32 i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(values[i], expected[i]) << i;
    EXPECT_EQ(progress.ranges.Count(), 2u);
}

TEST(PathImport, OutOfDateByteSetsTheFlag) {
    for (u8 byte : {0, 1, 7}) {
        PathTestSet s = TwoPlanes();
        s.outOfDate = byte;
        PathTestComponent c = PathTestImport(s);
        ASSERT_TRUE(c);
        // Byte 7 has to come out as 1: the flag is normalised, not copied.
        EXPECT_EQ(c->set->outOfDate, byte ? 1u : 0u);
    }
}

TEST(PathImport, RootKindAboveTwoIsReportedAndTakesTheFirstLineNode) {
    PathTestSet s = TwoPlanes();
    s.planes[0].rootKind = 3;
    // Plane 0 can fall back on its line node. Plane 1 has none and ends with a null root, which
    // does not fail the import.
    s.planes[1].rootKind = 200;
    LogCapture log;
    PathTestComponent c = PathTestImport(s);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->set->maps[0].root, &c->set->maps[0].lineNodes[0].head);
    EXPECT_EQ(c->set->maps[1].root, nullptr);  // no line node
    ASSERT_EQ(log.s_lines.size(), 2u);
    EXPECT_EQ(log.s_lines[0].level, 2);
    EXPECT_EQ(log.s_lines[1].level, 2);
}

TEST(PathImport, APlaneWithEveryCountZeroHasNoRootAndLocatesNothing) {
    PathTestComponent c = PathTestImport(PathTestSetOf({PathTestPlane{}}));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->set->maps[0].root, nullptr);
    const PathPosition in{1, 2, 0, nullptr};
    PathPosition out{};
    // A miss still copies the input coordinates to the output, so a caller has to look at the
    // returned pointer or the trapezoid to notice it.
    EXPECT_EQ(PathLocate(c.get(), &in, &out), nullptr);
    EXPECT_EQ(out.x, 1);
    EXPECT_EQ(out.y, 2);
    EXPECT_EQ(out.trap, nullptr);
}

// TwoPlanes has one trapezoid, two vertices, one portal and two planes, so the index cases use the
// first value out of range. Obstacle bytes are three u16 counts (columns, rows, records), then
// three bytes per cell and twelve per record: the first obstacle case promises one cell and ends
// there, and the radius bytes 00 00 80 BF of the last one read as -1.
TEST(PathImport, MalformedChunksFailTheImport) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        std::function<void(PathTestSet&)> edit;
    } cases[] = {
        {"no planes", [](PathTestSet& s) { s.planes.clear(); s.propTable.clear(); }},
        {"stamp 0xFFFFFFFF", [](PathTestSet& s) { s.stamp = 0xFFFFFFFF; }},
        {"neighbour index = T", [](PathTestSet& s) { s.planes[0].traps[0].upper2 = 1; }},
        {"vertex index = V", [](PathTestSet& s) { s.planes[0].lines[0][1] = 2; }},
        {"line link past the count", [](PathTestSet& s) { s.planes[0].lines[0][2] = 1; }},
        {"point link past the count", [](PathTestSet& s) { s.planes[0].lines[0][2] = PATH_LINK_POINT; }},
        {"trapezoid link past the count", [](PathTestSet& s) { s.planes[0].lines[0][3] = PATH_LINK_TRAP + 1; }},
        {"trapezoid node index = T", [](PathTestSet& s) { s.planes[1].trapNodes[0] = 1; }},
        {"portal list entry = T", [](PathTestSet& s) { s.planes[0].portalList[0] = 1; }},
        {"trapezoid portal = O", [](PathTestSet& s) { s.planes[0].traps[0].leftPortal = 1; }},
        {"portal past the list", [](PathTestSet& s) { s.planes[0].portals[0].count = 2; }},
        {"portal target = P", [](PathTestSet& s) { s.planes[0].portals[0].target = 2; }},
        {"third portal on a paired key",
         [](PathTestSet& s) { s.planes[1].portals.push_back({1, 0, 0, 5, PATH_PORTAL_FROM_RIGHT}); }},
        {"prop table above the plane count", [](PathTestSet& s) { s.propTable = {0, 1, 2}; }},
        {"non-finite corner", [nan](PathTestSet& s) { s.planes[0].traps[0].bottomLeftX = nan; }},
        {"infinite vertex", [](PathTestSet& s) { s.planes[0].vertices[1] = INFINITY; }},
        {"top below bottom", [](PathTestSet& s) { s.planes[0].traps[0].bottomY = 101; }},
        {"top wall reversed", [](PathTestSet& s) { s.planes[0].traps[0].topLeftX = 101; }},
        {"bottom wall reversed", [](PathTestSet& s) { s.planes[1].traps[0].bottomRightX = 99; }},
        {"obstacle cells past the end", [](PathTestSet& s) { s.obstacles = {1, 0, 1, 0, 0, 0}; }},
        {"obstacle cell past its records", [](PathTestSet& s) { s.obstacles = {1, 0, 1, 0, 0, 0, 1, 0, 0}; }},
        {"negative obstacle radius",
         [](PathTestSet& s) { s.obstacles = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xBF}; }},
    };
    // The unedited set has to import, or the failures below would say nothing about the edits.
    ASSERT_TRUE(PathTestImport(TwoPlanes()));
    for (const auto& c : cases) {
        PathTestSet s = TwoPlanes();
        c.edit(s);
        EXPECT_FALSE(PathTestImport(s)) << c.what;
    }
}

TEST(PathImport, CountsAndSizesBeyondTheBodyFailBeforeAnythingIsSized) {
    const std::vector<u8> good = PathTestWrite(TwoPlanes());
    // Header 12, sub-chunk 7 (5 + 2), sub-chunk 8's head 5, P 4, the counts' head 5.
    const u32 counts = 12 + 7 + 5 + 4 + 5;
    const u32 plane = 12 + 7 + 5;
    // Several counts are picked to wrap once multiplied by the record size: 0x20000000 vertices of
    // 8 bytes make 0x100000000, which is 0 in 32 bits and would pass for an empty section. 0x10000
    // portals are one more than a u16 can count.
    const struct {
        const char* what;
        u32 offset, value;
    } cases[] = {
        {"magic", 0, 0xEEFE704D},
        {"version", 4, 11},
        {"plane count", plane, 0xFFFFFFFF},
        {"seed count", counts, 0x20000000},
        {"vertex count", counts + 4, 0x20000000},
        {"trapezoid count", counts + 8, 0x08000000},
        {"line node count", counts + 12, 0x10000000},
        {"point node count", counts + 16, 0x10000000},
        {"trapezoid node count", counts + 20, 0x40000000},
        {"portal count", counts + 24, 0x10000},
        {"portal list length", counts + 28, 0x40000000},
    };
    for (const auto& c : cases) {
        std::vector<u8> bad = good;
        LeWrite32(bad.data() + c.offset, c.value);
        EXPECT_FALSE(PathTestImportBytes(bad)) << c.what;
    }
    // Cuts the bytes at each length from 0 to one short of the whole; no prefix may pass for a
    // complete set.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(PathTestImportBytes(std::vector<u8>(good.begin(), good.begin() + n))) << n;
}

TEST(PathImport, FreeReleasesTheSetAndEveryScratchArray) {
    PathMapSet* set = new PathMapSet();
    PathMapSetInit(set, PATH_TEST_PARAMS, 0);
    EXPECT_FALSE(ListIsLinked(&set->links[0]));
    PathComponent c;
    PathComponentInit(&c, set);
    // Gives both arrays storage, so that the zero capacities below show a release and not an array
    // that was never filled.
    c.crossings.Push({});
    c.nodeStack.Push(nullptr);
    PathComponentFree(&c);
    EXPECT_EQ(c.set, nullptr);
    EXPECT_EQ(c.nodeStack.Capacity(), 0u);
    EXPECT_EQ(c.crossings.Capacity(), 0u);
    Array<HandleRecord*> models;
    // Collecting from a freed component has to cope with the null set and add nothing.
    PathDrawCollect(&c, &models);
    EXPECT_EQ(models.Count(), 0u);
}

}  // namespace
