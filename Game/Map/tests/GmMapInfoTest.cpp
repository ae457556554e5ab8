// The map info panel: forms and children per map kind, the port list and its destination, the holder
// line and emblem with their refresh, the travel record and the pointer's geometry.
#include <gtest/gtest.h>

#include "Game/Map/tests/GmMapWorldFake.h"

namespace {

class GmMapInfoTest : public GmMapWorldFixture {
protected:
    u32 MakeInfo(u32 m, float ax = 10, float ay = 20) {
        const GmMapInfoCreateParam p = {m, {ax, ay}};
        const u32 f = FrameCreate(parent, 0, 5, GmMapInfoProc, reinterpret_cast<uptr>(&p), nullptr);
        FrameLayoutPass();
        return f;
    }
    GmMapInfoState StateOf(u32 f) {
        GmMapInfoState s{};
        EXPECT_TRUE(GmMapInfoGetStateForTest(f, &s));
        return s;
    }
    static std::vector<u32> Desc(const GmMapInfoState& s) {
        return std::vector<u32>(s.descText, s.descText + s.descCount);
    }
};

TEST_F(GmMapInfoTest, GuildHallHasNoDistrictSelector) {
    Place(10, 0, 100, 100).mapType = 4;
    const u32 f = MakeInfo(10);
    const GmMapInfoState s = StateOf(f);
    EXPECT_STREQ(s.form, "GmMapInfo-GuildHall");
    EXPECT_EQ(FrameGetChild(f, GM_MAP_INFO_DISTRICT), 0u);
    EXPECT_EQ(FrameGetChild(f, GM_MAP_INFO_PORTS), 0u);
    EXPECT_EQ(s.map, 10u);
    EXPECT_EQ(s.territory, 2);
    EXPECT_EQ(s.language, 5u);
    EXPECT_EQ(s.district, 0);
    EXPECT_EQ(s.anchor[0], 10.0f);
    EXPECT_EQ(s.anchor[1], 20.0f);
}

TEST_F(GmMapInfoTest, PlainMapUsesThePlainFormWithASelector) {
    Place(11, 0, 100, 100);
    const u32 f = MakeInfo(11);
    EXPECT_STREQ(StateOf(f).form, "GmMapInfo");
    EXPECT_NE(FrameGetChild(f, GM_MAP_INFO_DISTRICT), 0u);
    EXPECT_EQ(Desc(StateOf(f)), (std::vector<u32>{fakes.fake.Row(11).descTextId}));
}

TEST_F(GmMapInfoTest, PortListsOtherWorldsPortsAndTravelsOnADoubleClick) {
    // A PvP character's port list on world 1 holds port row 0's map; that map's row lies elsewhere.
    fakes.fake.pvp = true;
    Array<u32> ports;
    GmMapGetPortList(1, &ports);
    ASSERT_EQ(ports.Count(), 1u);
    const u32 other = ports[0];
    Place(other, 0, 300, 300);
    Place(12, 1, 100, 100).flags |= GM_MAP_FLAG_PORT;
    const u32 f = MakeInfo(12);
    GmMapInfoState s = StateOf(f);
    EXPECT_STREQ(s.form, "GmMapInfo-UsingPortList");
    EXPECT_EQ(s.map, other);  // the list's first entry
    EXPECT_TRUE(s.travelEnabled);
    const u32 list = CtlViewGetContent(FrameGetChild(f, GM_MAP_INFO_PORTS));
    ASSERT_NE(list, 0u);
    EXPECT_NE(CtlFrameListGetChild(list, other), 0u);
    // A double click on the entry travels at once.
    Notes();
    const FrameNotify inner = {0, other, 8, 1, 0, 0};
    const FrameNotify n = {FrameGetChild(f, GM_MAP_INFO_PORTS), GM_MAP_INFO_PORTS, CTL_FRAMELIST_NOTIFY_CHILD,
                           reinterpret_cast<uptr>(&inner), 0, 0};
    GmDeliver(f, FRAME_MSG_CHILD_NOTIFY, reinterpret_cast<uptr>(&n), 0);
    Step();
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(f, 6, 0)}));
}

TEST_F(GmMapInfoTest, PortWithoutOtherWorldsHasNoDestination) {
    fakes.fake.pvp = true;
    Array<u32> ports;
    GmMapGetPortList(1, &ports);
    ASSERT_EQ(ports.Count(), 1u);
    Place(ports[0], 1, 300, 300);  // the only port lies on the panel's own world
    Place(12, 1, 100, 100).flags |= GM_MAP_FLAG_PORT;
    const u32 f = MakeInfo(12);
    const GmMapInfoState s = StateOf(f);
    EXPECT_EQ(s.map, GM_MAP_NONE);
    EXPECT_FALSE(s.travelEnabled);
    Notes();
    const FrameNotify n = {FrameGetChild(f, GM_MAP_INFO_TRAVEL), GM_MAP_INFO_TRAVEL, 6, 0, 0, 0};
    GmDeliver(f, FRAME_MSG_CHILD_NOTIFY, reinterpret_cast<uptr>(&n), 0);
    Step();
    EXPECT_TRUE(Notes().empty());
}

TEST_F(GmMapInfoTest, FactionTownsShowTheirHolder) {
    ConstMission& r = Place(13, 2, 100, 100);
    r.guildHeld = 5;  // a faction threshold
    const u32 f = MakeInfo(13);
    EXPECT_EQ(Desc(StateOf(f)), (std::vector<u32>{693, 7, r.descTextId}));
    EXPECT_FALSE(StateOf(f).emblem);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(f, GM_MAP_INFO_TABARD)));
    // A holder arrives; faction standings change; the panel refreshes.
    GuildLocationHolder h{};
    h.category = 1;
    h.amount = 12;
    for (int i = 0; i < 32; ++i) h.name[i] = u'N';  // no terminator inside the field
    for (int i = 0; i < 5; ++i) h.tag[i] = u'T';
    world.holders[13] = h;
    FrameBroadcast(0x100000ca, 0, 0);
    EXPECT_EQ(Desc(StateOf(f)), (std::vector<u32>{692, 2, 694, 7, r.descTextId}));
    EXPECT_TRUE(StateOf(f).emblem);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(f, GM_MAP_INFO_TABARD)));
    FrameDestroy(f);  // the emblem's shared image goes with its last control
    Step();
}

TEST_F(GmMapInfoTest, CancelDestroysThePanel) {
    Place(14, 0, 100, 100);
    const u32 f = MakeInfo(14);
    const FrameNotify n = {FrameGetChild(f, GM_MAP_INFO_CANCEL), GM_MAP_INFO_CANCEL, 6, 0, 0, 0};
    GmDeliver(f, FRAME_MSG_CHILD_NOTIFY, reinterpret_cast<uptr>(&n), 0);
    Step();
    EXPECT_FALSE(FrameIsValid(f));
}

TEST(GmMapInfoPointer, TrianglesTowardsTheAnchor) {
    const FrameRect r = {0, 0, 100, 50};  // words: 0, 0, 100, 50
    float v[8];
    u16 idx[6];
    struct Case {
        float ax, ay;
        u32 count;
    };
    // Inner rect: x 5..96, y 4..53 of the words as delivered.
    const Case cases[] = {{50, 30, 0}, {50, 60, 3}, {120, 30, 3}, {120, 60, 6}, {-10, 2, 6}, {96, 53, 0}};
    for (const Case& c : cases) {
        const float a[2] = {c.ax, c.ay};
        EXPECT_EQ(GmMapInfoPointer(a, r, v, idx), c.count) << c.ax << ", " << c.ay;
    }
    const float a[2] = {120, 60};
    GmMapInfoPointer(a, r, v, idx);
    const float want[8] = {120, 60, 96, 53, 5, 53, 96, 4};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(v[i], want[i]) << i;
    const u16 wantIdx[6] = {0, 2, 1, 0, 1, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(idx[i], wantIdx[i]) << i;
}

}  // namespace
