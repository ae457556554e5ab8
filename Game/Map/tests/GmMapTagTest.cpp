// The location tags: the layer rules, the tables they index, the tag's label and icon, hit tests,
// the quest colour and the pulse of a highlighted icon.
#include <gtest/gtest.h>

#include "Game/Map/tests/GmMapWorldFake.h"

namespace {

using L = GmMapLayer;

// Builds a layer input from positional arguments so that a case spells out just what it varies;
// the defaults are map 100, no flags and no side. Fields not set here, such as furtherBit, stay
// zero from the value initialisation.
GmMapLayerInput In(u32 world, u32 type, u32 d, bool party, u32 mode, u32 hover, u32 map = 100, u32 flags = 0,
                   u32 side = GM_MAP_SIDE_NONE) {
    GmMapLayerInput in{};
    in.map = map, in.world = world, in.flags = flags, in.displayType = type, in.d = d, in.party = party;
    in.mode = mode, in.hover = hover, in.side = side;
    return in;
}

// Each case compares the whole vector, so it fixes the number of layers and their order as well as
// their content. An expected entry reads kind, list, cell, blink: {3, 7, h, 0} is cell h of list 7
// without a blink, and {2, 0, h, 0} is a square that names no list.
TEST(GmMapTagLayers, RulesOfTheFamilies) {
    struct Case {
        const char* what;
        GmMapLayerInput in;
        std::vector<L> want;
    };
    // Both hover states run through the same table. An h in the cell column marks a layer that
    // follows the pointer; a constant there says that hovering must not change it. In "party d 3",
    // list 55 switches cells while lists 53 and 52 stay on cell 0.
    for (u32 h = 0; h < 2; ++h) {
        const Case cases[] = {
            {"world 0 type 5 d 3", In(0, 5, 3, false, 0, h), {{3, 10, 0, 0}, {3, 9, 0, 0}, {3, 7, h, 0}}},
            {"world 0 type 5 d 1", In(0, 5, 1, false, 0, h), {{3, 10, 0, 0}, {3, 7, h, 0}, {3, 8, 0, 1}}},
            {"party d 3", In(0, 5, 3, true, 0, h), {{3, 53, 0, 0}, {3, 52, 0, 0}, {3, 55, h, 0}}},
            {"party d 2", In(0, 5, 2, true, 0, h), {{3, 52, 0, 0}, {3, 50, h, 0}}},
            {"world 2 type 5 d 0",
             In(2, 5, 0, false, 0, h, 100, 0, 0),
             {{3, 16, h, 0}, {0, 58, h, 0}, {1, 58, h, 0}, {3, 17, 0, 1}}},
            {"world 2 type 5 d 2 no side", In(2, 5, 2, false, 0, h), {{3, 16, h, 0}, {3, 18, 0, 0}, {3, 19, 0, 0}}},
            {"world 2 party d 3",
             In(2, 6, 3, true, 0, h),
             {{3, 52, 0, 0}, {3, 53, 0, 0}, {3, 54, 0, 0}, {3, 55, h, 0}}},
            {"proxy 374 mode 1", In(0, 5, 0, false, 1, h, 374, GM_MAP_FLAG_PROXY), {{3, 27, 0, 0}, {3, 28, h, 0}}},
            {"proxy 383 mode 0", In(0, 5, 0, false, 0, h, 383, GM_MAP_FLAG_PROXY), {{3, 25, 0, 0}, {3, 26, h, 0}}},
            {"proxy 757", In(0, 5, 0, false, 1, h, 757, GM_MAP_FLAG_PROXY), {{3, 46, h, 0}}},
            {"other proxy", In(0, 5, 0, false, 1, h, 12, GM_MAP_FLAG_PROXY), {{2, 0, h, 0}}},
            {"overview first clear", In(0, 5, 0, false, 1, h, 103), {{3, 1, 3, 0}, {3, 2, 3, 1}}},
            {"overview first set", In(0, 5, 2, false, 1, h, 104), {{3, 1, 4, 0}}},
            {"overview town", In(1, 1, 0, false, 1, h, 101), {{3, 1, 11, 0}}},
            {"overview type 3", In(0, 3, 0, false, 1, h), {}},
            {"port", In(2, 5, 0, false, 0, h, 100, GM_MAP_FLAG_PORT, 0), {{3, 3, h, 0}}},
            {"port overview", In(4, 5, 0, false, 1, h, 100, GM_MAP_FLAG_PORT), {{3, 4, h, 0}}},
            {"type 2 party", In(0, 2, 0, true, 0, h), {{3, 49, 1, 0}}},
            {"type 2", In(0, 2, 0, false, 0, h), {}},
            {"world 4 type 18 to base", In(4, 18, 2, true, 0, h), {{3, 57, 1, 0}}},
            {"world 5 type 18 square", In(5, 18, 2, false, 0, h), {{2, 0, h, 0}}},
            {"world 4 type 5 d 0", In(4, 5, 0, false, 0, h), {{3, 30, h, 0}, {3, 24, 0, 1}}},
            {"world 6", In(6, 5, 0, false, 0, h), {{2, 0, h, 0}}},
        };
        for (const Case& c : cases) EXPECT_EQ(GmMapTagBuildLayers(c.in), c.want) << c.what << " hover " << h;
    }
    // The input is that of the "type 2 party" case, which expects cell 1 of list 49. Setting
    // furtherBit alone moves it to cell 0.
    GmMapLayerInput further = In(0, 2, 0, true, 0, 0);
    further.furtherBit = true;
    EXPECT_EQ(GmMapTagBuildLayers(further), (std::vector<L>{{3, 49, 0, 0}}));
}

// A single list has one cell whatever its geometry says, so the flag is tested before the geometry
// is looked up. List 49 is not single and uses geometry 22, which gives it two cells, so 0 and 1
// are its valid cells.
u32 CellsOf(u32 list) {
    const GmMapTagList& l = GmMapTagGetList(list);
    return l.single ? 1 : GmMapTagGetGeometry(l.geometry).cells;
}

// Sweeps 368640 combinations of inputs, many of which the rule table above does not name, and
// checks that no resulting layer points outside the tables. The exact layers do not matter here,
// just that their indices can be used for a lookup.
TEST(GmMapTagLayers, EveryRuleStaysInsideItsList) {
    const u32 flagSets[] = {0, GM_MAP_FLAG_PORT, GM_MAP_FLAG_PROXY};
    const u32 maps[] = {0, 1, 2, 3, 4, 374, 383, 756, 758, 876};
    u32 seen = 0;
    for (u32 world = 0; world < 8; ++world)
        for (u32 type = 0; type < 24; ++type)
            for (u32 d = 0; d < 4; ++d)
                for (u32 party = 0; party < 2; ++party)
                    for (u32 mode = 0; mode < 2; ++mode)
                        for (u32 hover = 0; hover < 2; ++hover)
                            for (u32 flags : flagSets)
                                for (u32 map : maps)
                                    for (u32 side : {0u, 4u}) {
                                        for (const L& l : GmMapTagBuildLayers(
                                                 In(world, type, d, party != 0, mode, hover, map, flags, side))) {
                                            ++seen;
                                            if (l.kind == GM_MAP_LAYER_LIST) {
                                                // The list index is checked first because CellsOf
                                                // uses it to index the table. ASSERT leaves the test
                                                // on failure, so a bad index never gets that far.
                                                ASSERT_LT(l.list, GM_MAP_TAG_LISTS);
                                                ASSERT_LT(l.cell, CellsOf(l.list)) << l.list;
                                            } else if (l.kind == GM_MAP_LAYER_SQUARE) {
                                                ASSERT_LE(l.cell, 1u);
                                            } else {
                                                // The remaining kinds use no list and carry the list
                                                // count instead, one past the last valid index.
                                                ASSERT_EQ(l.list, GM_MAP_TAG_LISTS);
                                            }
                                        }
                                    }
    // Without this the sweep would also pass if the rules returned no layers at all, since the
    // checks sit inside the loop over layers.
    EXPECT_GT(seen, 0u);
}

TEST(GmMapTagTables, ListsAndGeometries) {
    // Geometry 22 is a 256 x 128 image cut into 256 x 64 cells, so it holds one column of two
    // cells. Its anchor lies at half the cell's width and 56 down of 64.
    const GmMapTagGeometry& g = GmMapTagGetGeometry(22);
    EXPECT_EQ(g.image[0], 256u);
    EXPECT_EQ(g.image[1], 128u);
    EXPECT_EQ(g.cell[0], 256u);
    EXPECT_EQ(g.cell[1], 64u);
    EXPECT_EQ(g.cells, 2u);
    EXPECT_EQ(g.anchor[0], 128u);
    EXPECT_EQ(g.anchor[1], 56u);
    EXPECT_EQ(GmMapTagGetGeometry(2).cells, 16u);
    EXPECT_EQ(GmMapTagGetGeometry(4).margins[2], 23u);
    struct Row {
        u32 list, file, single, a, b, geometry;
    };
    const Row rows[] = {{0, 55410, 0, 17, 7, 1},  {8, 175141, 1, 21, 4, 0},  {27, 265594, 1, 19, 7, 14},
                        {45, 329775, 0, 0, 7, 17}, {49, 284001, 0, 19, 7, 22}, {57, 329778, 0, 0, 7, 20}};
    for (const Row& r : rows) {
        const GmMapTagList& l = GmMapTagGetList(r.list);
        EXPECT_EQ(l.file, r.file) << r.list;
        EXPECT_EQ(l.single, r.single) << r.list;
        EXPECT_EQ(l.a, r.a) << r.list;
        EXPECT_EQ(l.b, r.b) << r.list;
        EXPECT_EQ(l.geometry, r.geometry) << r.list;
    }
    // Every geometry's cells fit its image.
    for (u32 i = 0; i < GM_MAP_TAG_GEOMETRIES; ++i) {
        const GmMapTagGeometry& x = GmMapTagGetGeometry(i);
        // Cells across times cells down must equal the stored count exactly; a smaller count would
        // fail too. For geometry 22 that is (256 / 256) * (128 / 64) = 2. The division also relies
        // on both cell sizes being non-zero.
        EXPECT_EQ((x.image[0] / x.cell[0]) * (x.image[1] / x.cell[1]), x.cells) << i;
    }
}

// Runs over the real map table, not over placed rows. The info panel's tests expect one form for
// map type 4 and another for the port flag, so a row with both would make the choice depend on
// which is tested first.
TEST(GmMapTagTables, NoMapIsBothAPortAndAGuildHall) {
    for (u32 m = 0; m < GM_MAP_NONE; ++m) {
        const ConstMission* r = ConstMissionGet(m);
        ASSERT_NE(r, nullptr);
        EXPECT_FALSE(r->mapType == 4 && (r->flags & GM_MAP_FLAG_PORT)) << m;
    }
}

// ---- The tag frames --------------------------------------------------------------------------------------
class GmMapTagTest : public GmMapWorldFixture {
protected:
    // Creates a tag for map m, which travels as the creation parameter. The child id m + 8 keeps
    // tags of different maps apart under the shared parent, and the layout pass makes the fixed
    // rectangle take effect before a test looks at the children.
    u32 MakeTag(u32 m) {
        const u32 t = FrameCreate(parent, 0x100, m + 8, GmMapTagProc, m, nullptr);
        const float pos[2] = {100, 100}, s[2] = {200, 200};
        FrameSetRect(t, pos, s);
        FrameLayoutPass();
        return t;
    }
    // Asks an icon whether a point hits it. The answer comes back through the pointer and starts
    // at 1, so a result of 0 means that the handler cleared it.
    static u32 Hit(u32 icon) {
        u32 hit = 1;
        FrameHitMsg h = {1, 1, 2, 2, &hit};
        GmDeliver(icon, FRAME_MSG_HIT_CONTENT, reinterpret_cast<uptr>(&h), 0);
        return hit;
    }
};

// Child 0 of a tag is its icon and child 1 its label; either is absent when the map's type does
// not call for it. The last part shows that the icon can also be added later, when the party state
// changes.
TEST_F(GmMapTagTest, LabelOnlyAndIconOnlyTags) {
    Place(40, 0, 100, 100).mapType = 2;  // a label, no icon
    const u32 labelOnly = MakeTag(40);
    EXPECT_NE(FrameGetChild(labelOnly, 1), 0u);
    EXPECT_EQ(FrameGetChild(labelOnly, 0), 0u);
    Place(41, 0, 100, 100).mapType = 17;  // an icon, no label
    const u32 iconOnly = MakeTag(41);
    EXPECT_EQ(FrameGetChild(iconOnly, 1), 0u);
    const u32 icon = FrameGetChild(iconOnly, 0);
    ASSERT_NE(icon, 0u);
    EXPECT_TRUE(FrameHasTooltip(icon));
    // With the party flag a type-2 map with flag 0x10000000 gets an icon after a party change.
    Place(42, 0, 100, 100).mapType = 2;
    // The flag is set before the tag exists, so that the party state is the one thing that differs
    // between the two icon checks below.
    fakes.fake.Row(42).flags |= 0x10000000;
    const u32 party = MakeTag(42);
    EXPECT_EQ(FrameGetChild(party, 0), 0u);
    world.party = true;
    // Changing the fake's party state does not reach the tag by itself; the broadcast makes it
    // look at its map again and create the missing icon.
    FrameBroadcast(0x10000117, 0, 0);
    EXPECT_NE(FrameGetChild(party, 0), 0u);
    u32 out = 0;
    FrameSendMsg(party, GM_MAP_TAG_GET_MAP, 0, reinterpret_cast<uptr>(&out));
    EXPECT_EQ(out, 42u);
}

TEST_F(GmMapTagTest, OverviewHitsOnlyPortsAndProxies) {
    Place(50, 0, 100, 100).mapType = 3;
    Place(51, 0, 100, 100).flags |= GM_MAP_FLAG_PORT;
    const u32 plain = FrameGetChild(MakeTag(50), 0), port = FrameGetChild(MakeTag(51), 0);
    ASSERT_NE(plain, 0u);
    ASSERT_NE(port, 0u);
    // In mode 0 the plain icon is hit, which ties the miss further down to the change of mode.
    EXPECT_EQ(Hit(plain), 1u);
    // The mode goes to the tag, the icon's parent; the check of the icon's own mode below shows
    // that the tag passes it on.
    FrameSendMsg(FrameGetParent(plain), GM_MAP_TAG_SET_MODE, 1, 0);
    FrameSendMsg(FrameGetParent(port), GM_MAP_TAG_SET_MODE, 1, 0);
    EXPECT_EQ(GmMapTagIconModeForTest(plain), 1u);
    EXPECT_EQ(Hit(plain), 0u);
    EXPECT_EQ(Hit(port), 1u);
    // A type-3 map in the overview has no layer and measures 0 x 0.
    EXPECT_TRUE(GmMapTagIconLayersForTest(plain).empty());
    const auto s = SizeOf(plain, 0, 0);
    EXPECT_EQ(s.first, 0.0f);
    EXPECT_EQ(s.second, 0.0f);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(FrameGetParent(plain), 1)));
    // A display type of 2 is never hit.
    world.classes[50] = 2;
    // Back to mode 0, where this icon was hit before, so that the miss can come from the display
    // type alone.
    FrameSendMsg(FrameGetParent(plain), GM_MAP_TAG_SET_MODE, 0, 0);
    EXPECT_EQ(Hit(plain), 0u);
}

// The label is coloured when the quest map changes, and both broadcasts used here lead to a
// refresh. The second tag is a control: just the matching label may change, and it must return to
// its old colour when the quest moves on.
TEST_F(GmMapTagTest, QuestMapLabelTurnsGreen) {
    Place(60, 0, 100, 100);
    Place(17, 0, 100, 100);
    auto colour = [](u32 tag) {
        u32 c = 0;
        FrameSendMsg(FrameGetChild(tag, 1), CTL_TEXT_GET_COLOR, 0, reinterpret_cast<uptr>(&c));
        return c;
    };
    const u32 a = MakeTag(60), b = MakeTag(17);
    // The normal colour is read from the tag instead of being written down, so the test does not
    // depend on its value.
    const u32 plain = colour(a);
    EXPECT_NE(plain, 0xFF00FF00u);
    fakes.fake.questMap = 60;
    FrameBroadcast(0x1000014c, 0, 0);
    EXPECT_EQ(colour(a), 0xFF00FF00u);
    EXPECT_EQ(colour(b), plain);
    // Quest map 837 has no tag here, yet map 17's label turns green. A plain comparison of the two
    // map ids would therefore not be enough.
    fakes.fake.questMap = 837;
    FrameBroadcast(0x10000149, 0, 0);
    EXPECT_EQ(colour(a), plain);
    EXPECT_EQ(colour(b), 0xFF00FF00u);
}

// A press on the icon reaches the tag's parent as a notification from the tag, with the map id as
// its value. The first press sends code 6, and the double click sends code 7 without another 6.
TEST_F(GmMapTagTest, SelectAndActivateReachTheParent) {
    Place(70, 0, 100, 100);
    const u32 tag = MakeTag(70);
    const u32 icon = FrameGetChild(tag, 0);
    ASSERT_NE(icon, 0u);
    // Drops what creating the tag may have recorded, since the final comparison is exact.
    Notes();
    FrameMouseMsg m = {0, 0, 1, 1, 1, 1, 0};
    GmDeliver(icon, FRAME_MSG_MOUSE_DOWN, reinterpret_cast<uptr>(&m), 0);
    m.flag = 1;  // a double click
    GmDeliver(icon, FRAME_MSG_MOUSE_DOWN, reinterpret_cast<uptr>(&m), 0);
    Step();
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(tag, 6, 70), Note(tag, 7, 70)}));
}

TEST_F(GmMapTagTest, HighlightPulsesAfterARandomDelayAndStopsWithIt) {
    Place(80, 0, 100, 100).mapType = 5;  // world 0, first clear: highlighted
    world.random = 0.5f;                 // 0.65 s
    const u32 icon = FrameGetChild(MakeTag(80), 0);
    ASSERT_NE(icon, 0u);
    const std::vector<L> layers = GmMapTagIconLayersForTest(icon);
    ASSERT_EQ(layers.back(), (L{3, 8, 0, 1}));
    // Layer frames are numbered by their place in the layer list, and the blinking layer is the
    // last one.
    const u32 blink = FrameGetChild(icon, GM_MAP_TAG_LAYER_CHILD + u32(layers.size() - 1));
    ASSERT_NE(blink, 0u);
    EXPECT_FLOAT_EQ(FrameGetOpacity(blink), 0.2f);
    u32 pulses[2];
    // The advances bracket each pulse closely. At 0.64 s nothing has happened and by 0.66 s the
    // first timer has fired; the second fires between 0.85 and 0.87 s, and the first again between
    // 1.96 and 1.98 s.
    FrTimersAdvance(0.64f);
    GmMapTagIconPulsesForTest(icon, pulses);
    EXPECT_EQ(pulses[0], 0u);
    FrTimersAdvance(0.02f);
    GmMapTagIconPulsesForTest(icon, pulses);
    EXPECT_EQ(pulses[0], 1u);
    FrTimersAdvance(0.19f);
    GmMapTagIconPulsesForTest(icon, pulses);
    EXPECT_EQ(pulses[1], 0u);
    FrTimersAdvance(0.02f);
    GmMapTagIconPulsesForTest(icon, pulses);
    EXPECT_EQ(pulses[1], 1u);
    FrTimersAdvance(1.09f);
    GmMapTagIconPulsesForTest(icon, pulses);
    EXPECT_EQ(pulses[0], 1u);
    FrTimersAdvance(0.02f);
    GmMapTagIconPulsesForTest(icon, pulses);
    EXPECT_EQ(pulses[0], 2u);
    // The first progress bit ends the highlight: both timers stop.
    world.normal[80] = 2;
    // The broadcast rebuilds the layers from the new progress value; the last layer no longer
    // blinks.
    FrameBroadcast(0x10000117, 0, 0);
    EXPECT_FALSE(GmMapTagIconLayersForTest(icon).back().blink);
    // Five seconds would cover several rounds of about 1.3 s, so unchanged counts mean that both
    // timers are gone.
    FrTimersAdvance(5.0f);
    GmMapTagIconPulsesForTest(icon, pulses);
    EXPECT_EQ(pulses[0], 2u);
    EXPECT_EQ(pulses[1], 1u);
}

TEST_F(GmMapTagTest, HolderEmblemPastTheTableGivesNoEmblem) {
    ConstMission& r = Place(90, 2, 100, 100);
    r.mapType = 7;
    r.mapValue1 = 0;  // side 0: faction layers
    GuildLocationHolder h{};
    // An index outside the table must drop the emblem layer and leave the other layers as they
    // are, which is why the exact count is checked below.
    h.cape.words[0] = 500;  // past the emblem table
    world.holders[90] = h;
    const u32 icon = FrameGetChild(MakeTag(90), 0);
    ASSERT_NE(icon, 0u);
    EXPECT_EQ(GmMapTagIconLayersForTest(icon).size(), 3u);  // icon 15 and the faction pair
}

}  // namespace
