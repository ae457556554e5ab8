// The outline builder: placements' points, models' outlines placed in the world, merging, plane and
// portal numbering, and the refusals of data it cannot number.
#include <cmath>

#include "Engine/Map/tests/support/PropsTestFixture.h"

namespace {

// Runs the outline builder over placements in their stored form and checks the segments, the plane
// owners and the portal pairs that it gives. A test sets the outlines the fake models return, then
// calls Build, which writes the placements to bytes and fills the three arrays; the builder's own
// result is 1 for success and 0 for refusal. An outline entry gives plane, flags, portal, target
// plane and position, numbered within its model, and the builder renumbers them over all props.
// Build empties the arrays first, so one test can build several times.
class PropsCollisionTest : public PropsTestBase {
protected:
    // Placements as the bloat writes them, built over the list of names.
    u32 Build(const std::vector<PropsTestPlacement>& placements, const char16_t* list = nullptr,
              MsProgress* progress = nullptr) {
        MapTestWriter w;
        for (const auto& p : placements) PropsTestPlacementBytes(w, p);
        // The bytes stay in a member because the builder writes each radius back into them, and
        // RadiusOf reads it there afterwards.
        bytes = w.b;
        segments.Clear();
        planes.Clear();
        pairs.Clear();
        return PropsBuildCollision(u32(placements.size()), u32(bytes.size()), bytes.data(),
                                   list ? list : names.c_str(), progress, &segments, &planes, &pairs);
    }
    // Takes the byte offset of a placement, not its index. A placement takes 48 bytes plus 8 for
    // each of its points, so what follows one with a single point starts at 56.
    float RadiusOf(u32 at) { return LeReadF32(bytes.data() + at + 42); }

    MapTestChunk bytes;
    Array<PathSegment> segments{16};
    Array<u16> planes{16};
    Array<float> pairs{16};
};

// Turns the placement by setting its forward axis in the ground plane. With (0, 1) the model's
// axes fall on the map's, which keeps the expected numbers easy to follow.
PropsTestPlacement Facing(float x, float y, float fx, float fy, u32 name = 0, u32 flags = 0) {
    PropsTestPlacement p = PropsTestAt(x, y, name, flags);
    p.forward = {fx, fy, 0};
    return p;
}

// The model has an outline of two points, but the three segments are the placement's own points.
// They form one chain on plane 0, and only the last carries the end flag 2.
TEST_F(PropsCollisionTest, Flag1KeepsThePointsButNoOutline) {
    fake.outlines[u"tree.mdl"] = {PropsOutlineEntry(0, 0, 0, 0, 0, 0), PropsOutlineEntry(0, 2, 0, 0, 10, 0)};
    PropsTestPlacement p = Facing(100, 100, 0, 1, 0, 0x01);
    p.points = {{1, 2}, {3, 4}, {5, 6}};
    ASSERT_EQ(Build({p}), 1u);
    ASSERT_EQ(segments.Count(), 3u);
    EXPECT_EQ(segments[0].flags, 0u);
    EXPECT_EQ(segments[1].flags, 0u);
    EXPECT_EQ(segments[2].flags, 2u);
    EXPECT_EQ(segments[2].x, 5.0f);
    EXPECT_EQ(segments[2].plane, 0u);
}

// Entry 0 of the table stands for the ground. The first bridge takes planes 1 and 2, the tree has
// no outline and takes none, and the second bridge takes 3 and 4, so the owners after entry 0 are
// 0, 0, 2, 2.
TEST_F(PropsCollisionTest, PlanesAreNumberedAcrossProps) {
    fake.outlines[u"bridge.mdl"] = {PropsOutlineEntry(1, 0, 0, 0, 0, 0), PropsOutlineEntry(1, 2, 0, 0, 10, 0),
                                    PropsOutlineEntry(2, 0, 0, 0, 0, 20),
                                    PropsOutlineEntry(2, 2, 0, 0, 10, 20)};
    ASSERT_EQ(Build({Facing(0, 0, 0, 1, 2), Facing(1000, 0, 0, 1, 0), Facing(500, 500, 0, 1, 2)}), 1u);
    ASSERT_EQ(planes.Count(), 5u);
    const u16 want[5] = {0, 0, 0, 2, 2};
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(planes[i], want[i]) << i;
    ASSERT_EQ(segments.Count(), 8u);
    const u32 wantPlanes[8] = {1, 1, 2, 2, 3, 3, 4, 4};
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(segments[i].plane, wantPlanes[i]) << i;
}

TEST_F(PropsCollisionTest, NearlyStraightPointsMerge) {
    struct Case {
        float middleY;
        u32 kept;
    };
    // Both sides of the line are tried. The middles at -1.5 and -2.5 would both round to y 998,
    // yet only the first merges, so straightness is not judged on the rounded points alone.
    for (const Case c : {Case{0.5f, 2}, Case{3.0f, 3}, Case{-1.5f, 2}, Case{-2.5f, 3}}) {
        fake.outlines[u"tree.mdl"] = {PropsOutlineEntry(0, 0, 0, 0, 0, 0),
                                      PropsOutlineEntry(0, 0, 0, 0, 10, c.middleY),
                                      PropsOutlineEntry(0, 2, 0, 0, 20, 0)};
        ASSERT_EQ(Build({Facing(1000, 1000, 0, 1)}), 1u);
        EXPECT_EQ(segments.Count(), c.kept) << c.middleY;
    }
    // Differing flags, planes or portals stop the merge.
    fake.outlines[u"tree.mdl"] = {PropsOutlineEntry(0, 0, 0, 0, 0, 0),
                                  PropsOutlineEntry(0, 8, 0, 0, 10, 0.5f),
                                  PropsOutlineEntry(0, 2, 0, 0, 20, 0)};
    ASSERT_EQ(Build({Facing(1000, 1000, 0, 1)}), 1u);
    // The middle lies 0.5 off the line, which merged in the first case above, so its flag 8 alone
    // keeps it here.
    EXPECT_EQ(segments.Count(), 3u);
}

TEST_F(PropsCollisionTest, OutlinesAreTurnedScaledMovedAndRounded) {
    struct Case {
        float fx, fy, scale, mx, my;
        float x, y;
    };
    // Facing east, model (x, y) lands at (1000 + y, 1000 - x). In the third case (10.3, 4.2) at
    // scale 2 gives 1020.6 and 1008.4, so rounding has to follow scaling; rounding first would
    // give 1020.
    const Case cases[] = {
        {1, 0, 1, 10, 0, 1000, 990},   // facing east, the model's x runs south
        {0, 1, 1, 10, 0, 1010, 1000},  // forward along y: model x is map x
        {0, 1, 2, 10.3f, 4.2f, 1021, 1008},
        {1, 0, 1, 0.5f, 0.5f, 1000, 1000},  // 1000.5 and 999.5 round to even
    };
    for (const Case& c : cases) {
        fake.outlines[u"tree.mdl"] = {PropsOutlineEntry(0, 2, 0, 0, c.mx, c.my, 4)};
        PropsTestPlacement p = Facing(1000, 1000, c.fx, c.fy);
        p.scale = c.scale;
        p.position[2] = -10.25f;
        ASSERT_EQ(Build({p}), 1u);
        ASSERT_EQ(segments.Count(), 1u);
        EXPECT_EQ(segments[0].x, c.x) << c.fx << " " << c.mx;
        EXPECT_EQ(segments[0].y, c.y) << c.fx << " " << c.mx;
        // Height is scaled and moved like the rest: at scale 2 it is 8 - 10.25 = -2.25.
        EXPECT_EQ(segments[0].z, 4 * c.scale - 10.25f);  // not rounded
    }
}

// The x values round to 1010, 1010, 1030, 1040, 1040 and 1060. The first two fold into one. The
// two at 1040 stay apart because the earlier one already ends its chain.
TEST_F(PropsCollisionTest, PointsOnOneRoundedSpotGiveOneSegment) {
    fake.outlines[u"tree.mdl"] = {
        PropsOutlineEntry(0, 1, 0, 0, 10.2f, 0), PropsOutlineEntry(0, 1, 0, 0, 9.9f, 0),
        PropsOutlineEntry(0, 0, 0, 0, 30, 0),    PropsOutlineEntry(0, 2, 0, 0, 40, 0),
        PropsOutlineEntry(0, 2, 0, 0, 40.2f, 0), PropsOutlineEntry(0, 2, 0, 0, 60, 0)};
    ASSERT_EQ(Build({Facing(1000, 1000, 0, 1)}), 1u);
    ASSERT_EQ(segments.Count(), 5u);
    // The end of a chain is never folded into the next chain's start.
    EXPECT_EQ(segments[0].x, 1010.0f);
    EXPECT_EQ(segments[1].x, 1030.0f);
    EXPECT_EQ(segments[2].x, 1040.0f);
    EXPECT_EQ(segments[3].x, 1040.0f);
}

TEST_F(PropsCollisionTest, AFoldedChainEndStaysAnEnd) {
    fake.outlines[u"tree.mdl"] = {PropsOutlineEntry(0, 0, 0, 0, 0, 0), PropsOutlineEntry(0, 8, 0, 0, 30, 30),
                                  PropsOutlineEntry(0, 10, 0, 0, 30.2f, 30),
                                  PropsOutlineEntry(0, 2, 0, 0, 80, 0)};
    ASSERT_EQ(Build({Facing(1000, 1000, 0, 1)}), 1u);
    ASSERT_EQ(segments.Count(), 3u);
    // The points with flags 8 and 10 both round to (1030, 1030). The one that is kept must carry
    // 10, since losing the 2 would join this chain to the separate point at x 1080.
    EXPECT_EQ(segments[1].flags, 10u);
    EXPECT_EQ(segments[2].flags, 2u);
}

// Each tree has two portals and one plane above the ground. The second tree's portals 1 and 2
// therefore become 3 and 4, and its target plane 1 becomes 2.
TEST_F(PropsCollisionTest, PortalsContinueAcrossPropsAndGiveGroundPointPairs) {
    fake.outlines[u"tree.mdl"] = {PropsOutlineEntry(0, 8, 1, 1, 0, 0), PropsOutlineEntry(0, 0, 2, 0, 0, 40),
                                  PropsOutlineEntry(0, 2, 0, 0, 40, 40), PropsOutlineEntry(1, 0, 0, 0, 0, 0),
                                  PropsOutlineEntry(1, 2, 0, 0, 0, 50)};
    ASSERT_EQ(Build({Facing(0, 0, 0, 1), Facing(1000, 0, 0, 1)}), 1u);
    // Ground segments of both props, then the layered ones.
    ASSERT_EQ(segments.Count(), 10u);
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(segments[i].plane, 0u) << i;
    for (u32 i = 6; i < 10; ++i) EXPECT_NE(segments[i].plane, 0u) << i;
    EXPECT_EQ(segments[0].portal, 1u);
    EXPECT_EQ(segments[0].target, 1u);
    // The builder adds 4 to the model's own flag 8 on this portal segment.
    EXPECT_EQ(segments[0].flags, 8u | 4u);
    EXPECT_EQ(segments[1].portal, 2u);
    // Target 0 is the ground and keeps its number; it does not take part in the renumbering.
    EXPECT_EQ(segments[1].target, 0u);
    EXPECT_EQ(segments[3].portal, 3u);
    EXPECT_EQ(segments[3].target, 2u);
    EXPECT_EQ(segments[4].portal, 4u);
    EXPECT_EQ(segments[5].portal, 0u);
    // A pair is two points of three floats, and all four portals lie on the ground.
    EXPECT_EQ(pairs.Count(), 4u * 6);
}

// The model has one portal on the ground and one on plane 1, but only the first gives a pair. Its
// six floats run from the portal's own point to the next point of the chain, (0, 0) to (0, 40).
TEST_F(PropsCollisionTest, PortalPairsComeFromGroundSegmentsWithTheirSuccessor) {
    fake.outlines[u"tree.mdl"] = {PropsOutlineEntry(0, 8, 1, 0, 0, 0), PropsOutlineEntry(0, 2, 0, 0, 0, 40),
                                  PropsOutlineEntry(1, 0, 2, 0, 0, 0), PropsOutlineEntry(1, 2, 0, 0, 0, 50)};
    ASSERT_EQ(Build({Facing(0, 0, 0, 1)}), 1u);
    ASSERT_EQ(pairs.Count(), 6u);
    EXPECT_EQ(pairs[0], 0.0f);
    EXPECT_EQ(pairs[3], 0.0f);
    EXPECT_EQ(pairs[4], 40.0f);
}

TEST_F(PropsCollisionTest, NumbersThatWouldWrapAndPortalsToNothingFailTheBuild) {
    // The portal sits on the entry that ends the chain, so it has no following point to reach to.
    fake.outlines[u"tree.mdl"] = {PropsOutlineEntry(0, 0, 0, 0, 0, 0), PropsOutlineEntry(0, 2, 1, 0, 0, 40)};
    EXPECT_EQ(Build({Facing(0, 0, 0, 1)}), 0u);
    EXPECT_TRUE(Logged(u"portal to nothing"));
    // 300 props of a model with 255 portals need more than 65,535 numbers.
    fake.outlines[u"rock.mdl"] = {PropsOutlineEntry(0, 0, 255, 0, 0, 0),
                                  PropsOutlineEntry(0, 2, 0, 0, 0, 40)};
    // 300 times 255 is 76,500, which is too many, while 257 times 255 is exactly 65,535 and must
    // still build. The limit itself is allowed.
    std::vector<PropsTestPlacement> many(300, Facing(0, 0, 0, 1, 1));
    EXPECT_EQ(Build(many), 0u);
    std::vector<PropsTestPlacement> fewer(257, Facing(0, 0, 0, 1, 1));
    EXPECT_EQ(Build(fewer), 1u);
    // Target planes too.
    fake.outlines[u"bridge.mdl"] = {PropsOutlineEntry(255, 0, 1, 255, 0, 0),
                                    PropsOutlineEntry(255, 2, 0, 0, 0, 40)};
    // Each deck has a single portal, so portals stay far below the limit; 258 times 255 = 65,790
    // planes cause this refusal.
    std::vector<PropsTestPlacement> decks(258, Facing(0, 0, 0, 1, 2));
    EXPECT_EQ(Build(decks), 0u);
    EXPECT_TRUE(Logged(u"more portals or planes"));
}

TEST_F(PropsCollisionTest, ModelsAreReadOncePerBuildAndMissingOnesGiveNoOutline) {
    fake.outlines[u"tree.mdl"] = {PropsOutlineEntry(0, 2, 0, 0, 0, 0)};
    fake.outlines[u"rock.mdl"] = {PropsOutlineEntry(0, 2, 0, 0, 0, 0)};
    fake.missingFiles.insert(u"rock.mdl");
    fake.unopenable.insert(u"bridge.mdl");
    fake.outlines[u"bridge.mdl"] = {PropsOutlineEntry(0, 2, 0, 0, 0, 0)};
    // The last name differs from the first only in case, and the two must share one read.
    const std::u16string list = MapTestNames({u"tree.mdl", u"rock.mdl", u"bridge.mdl", u"TREE.MDL"});
    ASSERT_EQ(Build({Facing(0, 0, 0, 1, 0), Facing(10, 0, 0, 1, 1), Facing(20, 0, 0, 1, 3),
                     Facing(30, 0, 0, 1, 2), Facing(40, 0, 0, 1, 1)},
                    list.c_str()),
              1u);
    // The missing file is never read, and the one that cannot be opened is tried once. Neither
    // fails the build, so the two segments come from the two trees.
    EXPECT_EQ(fake.collisionReads[u"tree.mdl"], 1);
    EXPECT_EQ(fake.collisionReads[u"rock.mdl"], 0);
    EXPECT_EQ(fake.collisionReads[u"bridge.mdl"], 1);
    EXPECT_EQ(segments.Count(), 2u);
    EXPECT_TRUE(Logged(u"Prop FileExists: 00001234"));
}

TEST_F(PropsCollisionTest, RadiiAreWrittenAndProgressRisesOncePerPlacement) {
    fake.boundEntries[u"tree.mdl"] = {PropsBoundEntry(0, 12.0f)};
    // Static, because the callback must be a plain function and so cannot capture a local. It is
    // emptied first since it would keep its values if the test ran twice in one process.
    static std::vector<float> values;
    values.clear();
    MsProgress progress;
    MsProgressInit(
        &progress, [](u32, void*, float v) { values.push_back(v); }, nullptr);
    MsProgressPush(&progress, 0.5f);
    PropsTestPlacement a = Facing(0, 0, 0, 1);
    a.scale = 2.5f;
    a.points = {{1, 1}};
    // The pushed share of 0.5 is divided over three placements, one of which has no bounds, and
    // all three still count: the values end at 0.5.
    ASSERT_EQ(Build({a, Facing(10, 0, 0, 1, 1), Facing(20, 0, 0, 1)}, nullptr, &progress), 1u);
    // 12 times the scale 2.5 is 30. The rock has no bound entries and gets 0. The last placement
    // starts at 104, which is 56 + 48.
    EXPECT_EQ(RadiusOf(0), 30.0f);
    EXPECT_EQ(RadiusOf(56), 0.0f);
    EXPECT_EQ(RadiusOf(104), 12.0f);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_FLOAT_EQ(values[0], 0.5f / 3);
    EXPECT_FLOAT_EQ(values[2], 0.5f);
}

TEST_F(PropsCollisionTest, PlacementsOutsideTheBytesOrNamesFail) {
    EXPECT_EQ(Build({Facing(0, 0, 0, 1, 4)}), 0u);  // name index past the list
    MapTestWriter w;
    PropsTestPlacement p = Facing(0, 0, 0, 1);
    p.points = {{1, 1}, {2, 2}};
    PropsTestPlacementBytes(w, p);
    // One placement with two points needs 48 + 16 = 64 bytes, so each shorter length, zero
    // included, must be refused before data past the end is used.
    for (u32 n = 0; n < w.b.size(); ++n) {
        Array<PathSegment> s(4);
        Array<u16> t(4);
        Array<float> q(4);
        EXPECT_EQ(PropsBuildCollision(1, n, w.b.data(), names.c_str(), nullptr, &s, &t, &q), 0u) << n;
    }
    // No placements is a valid map and not a refusal.
    EXPECT_EQ(Build({}), 1u);
}

}  // namespace
