// The start menu's table and its tests over the mission, party and character modules fed by the
// local test peer on 127.0.0.1: which entries are listed, usable and enabled in which map, their
// titles, keys and actions, and the placement of their screen icons from the preference file.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "Game/Status/tests/GmStartMenuTestSupport.h"

namespace {

using namespace gmstart;

// ---- Listed, usable, enabled ----

struct Case {
    const char* what;
    MapKind map;
    u32 instanceType;
    u32 observer;
    u32 party;         // 0: none
    i32 scores;        // the score series with data, -1 for none
    u32 instanceBits;  // tools (bit 1) and debug (bit 2) of the instance message
    Mask listed, usable, enabled;
};

class GmStartMenuTableTest : public StartMenuFixture, public testing::WithParamInterface<Case> {};

TEST_P(GmStartMenuTableTest, EntriesFollowTheMapThePartyAndTheScores) {
    const Case& c = GetParam();
    EnterMap(c.map, c.instanceType, c.observer);
    if (c.instanceBits) Deliver({369, c.instanceBits});
    if (c.party) JoinParty(c.party);
    if (c.scores >= 0) Scores(u32(c.scores));
    EXPECT_EQ(Listed(), c.listed);
    EXPECT_EQ(Usable(), c.usable);
    EXPECT_EQ(Enabled(), c.enabled);
}

const Case CASES[] = {
    // 13 only in combat, 14 only in outposts and then with a party; 11 only while observing; 16 needs
    // scores or a flagged mission.
    {"outpost", PLAIN, 0, 0, 0, -1, 0, Without({11, 13}), Without({16}), Without({11, 13, 14, 16})},
    {"outpost with a party", PLAIN, 0, 0, 7, -1, 0, Without({11, 13}), Without({16}), Without({11, 13, 16})},
    {"tools and debug change nothing", PLAIN, 0, 0, 0, -1, 6, Without({11, 13}), Without({16}),
     Without({11, 13, 14, 16})},
    {"combat", PLAIN, 1, 0, 7, -1, 0, Without({11, 14}), Without({10, 16}), Without({10, 11, 14, 16})},
    {"observing in combat", PLAIN, 1, 1, 0, -1, 0, Without({10, 14}), Without({0, 1, 2, 7, 10, 15, 16}),
     Without({0, 1, 2, 7, 10, 14, 15, 16})},
    {"observing in an outpost", PLAIN, 0, 1, 0, -1, 0, Without({10, 13}), Without({0, 1, 2, 7, 15, 16}),
     Without({0, 1, 2, 7, 10, 13, 14, 15, 16})},
    {"combat on a deck map", DECK, 1, 0, 0, -1, 0, Without({11, 14}), Without({0, 1, 7, 10, 16}),
     Without({0, 1, 7, 10, 11, 14, 16})},
    {"outpost on a deck map", DECK, 0, 0, 0, -1, 0, Without({11, 13}), Without({16}),
     Without({11, 13, 14, 16})},
    {"map type 4", TYPE_4, 0, 0, 0, -1, 0, Without({11, 13}), Without({9, 16}), Without({9, 11, 13, 14, 16})},
    {"scores", PLAIN, 0, 0, 0, 3, 0, Without({11, 13}), All(), Without({11, 13, 14})},
    // The score query never reports row 0.
    {"scores in row 0 only", PLAIN, 0, 0, 0, 0, 0, Without({11, 13}), Without({16}),
     Without({11, 13, 14, 16})},
    {"map flag 0x80000", FLAG_80000, 0, 0, 7, -1, 0, Without({11, 13}), Without({14, 16}),
     Without({11, 13, 14, 16})},
    // Map flag 0x40000 makes a combat instance a flagged mission: 16 is usable without scores.
    {"combat with map flag 0x40000", FLAG_40000, 1, 0, 0, -1, 0, Without({11, 14}), Without({10}),
     Without({10, 11, 14})},
    {"outpost with map flag 0x40000", FLAG_40000, 0, 0, 0, -1, 0, Without({11, 13}), Without({16}),
     Without({11, 13, 14, 16})},
    {"observing combat with map flag 0x40000", FLAG_40000, 1, 1, 0, -1, 0, Without({10, 14}),
     Without({0, 1, 2, 7, 10, 15}), Without({0, 1, 2, 7, 10, 14, 15})},
};
INSTANTIATE_TEST_SUITE_P(Maps, GmStartMenuTableTest, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& i) {
                             return "case" + std::to_string(i.index);
                         });

class GmStartMenuBaseTest : public StartMenuFixture {};

TEST_F(GmStartMenuBaseTest, DeckMapsTitleEntryTwoOtherwise) {
    EnterMap(PLAIN, 0);
    EXPECT_EQ(Title(2), 35893u);
    EXPECT_EQ(Title(14), 47732u);
    EnterMap(DECK, 0);
    EXPECT_EQ(Title(2), 78943u);
    EXPECT_EQ(Title(0), 843u);
    EXPECT_EQ(Ctx([] { return GmStartMenuIsDeckMission(); }), false);
    EnterMap(DECK, 1);
    EXPECT_EQ(Ctx([] { return GmStartMenuIsDeckMission(); }), true);
    EXPECT_EQ(Ctx([] { return GmStartMenuIsFlaggedMission(); }), false);
}

TEST_F(GmStartMenuBaseTest, MapFlag0x40000MakesOnlyACombatInstanceAFlaggedMission) {
    EnterMap(FLAG_40000, 0);
    EXPECT_EQ(Ctx([] { return GmStartMenuIsFlaggedMission(); }), false);
    EnterMap(FLAG_40000, 1);
    EXPECT_EQ(Ctx([] { return GmStartMenuIsFlaggedMission(); }), true);
    EXPECT_EQ(Ctx([] { return GmStartMenuIsDeckMission(); }), false);
    EnterMap(PLAIN, 1);
    EXPECT_EQ(Ctx([] { return GmStartMenuIsFlaggedMission(); }), false);
}

// ---- Actions and keys ----

TEST_F(GmStartMenuBaseTest, EveryEntryOfAnActionIsFoundInTurn) {
    const auto walk = [&](u32 action) {
        return Ctx([action] {
            std::vector<u32> found;
            u32 counter = 0;
            for (u32 n = 0; n < 4; ++n) found.push_back(GmStartMenuFindEntryForAction(action, &counter));
            return found;
        });
    };
    EXPECT_EQ(walk(191), (std::vector<u32>{13, 14, 17, 17}));
    EXPECT_EQ(walk(194), (std::vector<u32>{10, 11, 17, 17}));
    EXPECT_EQ(walk(184), (std::vector<u32>{0, 17, 17, 17}));
    EXPECT_EQ(walk(150), (std::vector<u32>{17, 17, 17, 17}));
}

TEST_F(GmStartMenuBaseTest, AnEntrysKeyIsTheFirstBoundToItsAction) {
    const auto keyOf = [&](u32 entry) {
        return Ctx([entry] {
            u32 action = 0, key = 0;
            const u32 r = GmStartMenuGetAction(entry, &action, &key);
            EXPECT_EQ(r, action);
            return std::vector<u32>{action, key};
        });
    };
    Do([] {
        u32 map[117];
        for (u32& k : map) k = 116;
        map[30] = 138;  // entry 1's action on key 30 and 40
        map[40] = 138;
        FrameSetKeyMap(117, map);
    });
    EXPECT_EQ(keyOf(1), (std::vector<u32>{138, 30}));
    EXPECT_EQ(keyOf(16), (std::vector<u32>{189, GM_START_MENU_NO_KEY}));
    // Null outputs are allowed.
    EXPECT_EQ(Ctx([] { return GmStartMenuGetAction(3, nullptr, nullptr); }), 135u);
}

// ---- Screen icons ----

TEST_F(GmStartMenuBaseTest, AScreenIconTakesItsAnchorsFromThePlacement) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Place {
        PrWindow stored;
        FrameAnchors anchors;
        bool kept;
    };
    const Place cases[] = {
        {{0x4 | 0x20, 1, 2, 3, 4}, {0x2 | 0x4, 1, 2, 3, 4}, true},
        {{0x2 | 0x8 | 0x10, -5, 6, 7, 8}, {0x1 | 0x10 | 0x8, -5, 6, 7, 8}, false},
        // The preference file is outside input: broken numbers are tamed.
        {{0x1 | 0x40, nan, 5e9f, -5e9f, 0}, {0, 0, 1e6f, -1e6f, 0}, true},
    };
    for (const Place& c : cases) {
        const std::vector<float> got = Ctx([&c] {
            PrSetWindow(GmStartMenuTable[5].slot, &c.stored);
            const u32 parent = FrameCreate(0, 0, 0, GmStartMenuButtonProc, 0, nullptr);
            const u32 first = GmStartMenuPlaceIcon(5, parent, 120);
            // A second icon of the id replaces the first.
            const u32 icon = GmStartMenuPlaceIcon(5, parent, 120);
            std::vector<float> out;
            if (FrameIsValid(first) || FrameGetChild(parent, 120) != icon) return out;
            FrameAnchors a;
            FrameGetAnchors(icon, &a);
            out = {float(a.flags), a.left, a.bottom, a.right, a.top, GmStartMenuIsIconKept(5) ? 1.f : 0.f};
            FrameDestroy(parent);
            return out;
        });
        EXPECT_EQ(got, (std::vector<float>{float(c.anchors.flags), c.anchors.left, c.anchors.bottom,
                                           c.anchors.right, c.anchors.top, c.kept ? 1.f : 0.f}));
    }
}

}  // namespace
