// The map's entries in the agent, character, gadget and sound tables: the open plane without a map,
// the map's answers with one.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>

#include "Base/rtl/Mem.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Gadget/GdCliApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/tests/AgTestSupport.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/tests/support/PathRouteTestMaps.h"
#include "Engine/Map/StApi.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Engine/Map/tests/support/StTestChunk.h"
#include "Engine/Sound/SndApi.h"
#include "Products/Qz/MainCli.h"
#include "Text/ConstColor.h"

namespace {

// Each table starts zeroed, so an entry that the fill leaves alone stays null instead of holding
// garbage.
struct Tables {
    AgServices agent{};
    CharServices character{};
    GdServices gadget{};
    Tables() { MainMapFillServices(&agent, &character, &gadget); }
};

TEST(MainMapServices, WithoutAMapTheAgentsSeeTheOpenPlane) {
    // The current map is shared by the whole process, so it is cleared first and no earlier test's
    // map can answer here.
    MapSetCurrent(nullptr);
    Tables t;
    const AgPosition start{10, 20, 0, 0}, goal{13, 24, 0, 0};
    EXPECT_EQ(t.agent.mapIsPointPathable(&start), 1u);
    // The offset is 3 by 4, so the straight distance is 5, well inside the limit of 100.
    EXPECT_EQ(t.agent.mapGetPathLength(&start, &goal, 100), 5.0f);
    AgPosition out[4] = {};
    u32 count = 4;
    const f32 direction[2] = {3, 4};
    t.agent.mapWalkDirection(&start, direction, 1, 4, &count, out);
    ASSERT_EQ(count, 1u);
    // The one point is the start moved by the direction: 10 + 3 and 20 + 4.
    EXPECT_EQ(out[0].x, 13.0f);
    EXPECT_EQ(out[0].y, 24.0f);
    // Put back to 4, so that the 1 checked next must come from this call and not from the one
    // before.
    count = 4;
    t.agent.mapFindPath(&start, &goal, 100, 4, &count, out);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].y, 24.0f);
    // The reach starts at 5 so that the 0 checked below is known to be written by the call; with
    // nothing hit, the contact is the start itself and the result is infinite.
    f32 contact[2] = {}, reach = 5;
    const f32 region[4] = {0, 0, 100, 100};
    EXPECT_EQ(t.agent.mapTraceObstacles(&start, direction, 1, region, contact, &reach), INFINITY);
    EXPECT_EQ(contact[0], 10.0f);
    EXPECT_EQ(reach, 0.0f);
    // The list's temporary array lives until the end of the full expression, so the pointer is
    // valid for the whole call.
    EXPECT_EQ(t.character.MapGetAltitude(std::data({1.0f, 2.0f, 0.0f}), 1.0f), 0.0f);
    EXPECT_FALSE(MainMapSoundServices()->isLoaded());
    // Gadget props arriving without a map do nothing.
    t.gadget.MapPropPlaySequence(5, 1, 0);
    t.gadget.MapPropResetTint(5, 0);
    t.gadget.MapPropSetPathFlag(5, 0, 1);
    t.gadget.MapPropSetState(5, 2);
}

TEST(MainMapServices, WithAMapTheTablesReachIt) {
    MapTestInstallDefault();
    Tables t;
    EXPECT_TRUE(MainMapSoundServices()->isLoaded());
    // Read straight from the map as the reference, so the loop compares the table's answer with
    // the map's own and not with a fixed height.
    const float ground = MapGetAltitude(MapGroundPoint{100, 200, 0, 0}, 1.0f);
    // Negative, huge and not-a-number planes must all fall through to the ground; NaN matters
    // because every ordered comparison with it is false.
    struct Case {
        f32 plane;
    } planes[] = {{0.0f}, {5.0f}, {-1.0f}, {std::numeric_limits<f32>::quiet_NaN()}, {1e30f}};
    for (const Case& c : planes) {
        const f32 point[3] = {100, 200, c.plane};
        // No prop lies under any plane of an empty map: the ground answers.
        EXPECT_EQ(t.character.MapGetAltitude(point, 1.0f), ground) << c.plane;
    }
    // An empty map has no walkable ground: the agents' start alone, the search's nothing.
    const AgPosition start{100, 100, 0, 0}, goal{200, 100, 0, 0};
    EXPECT_EQ(t.agent.mapIsPointPathable(&start), 0u);
    // Left unset, so only the first count entries may be read after the call.
    AgPosition out[4];
    u32 count = 4;
    t.agent.mapFindPath(&start, &goal, 1000, 4, &count, out);
    EXPECT_LE(count, 4u);
    for (u32 i = 0; i < count; ++i) EXPECT_EQ(out[i].fourth, 0u);
    // With no route the length is the limit plus one, 1000 + 1, so it compares as too far for a
    // caller using that limit.
    EXPECT_EQ(t.agent.mapGetPathLength(&start, &goal, 1000), 1001.0f);
    const f32 straight[3] = {1, 1, 1};
    // A value that neither end of the range would give, so an unwanted write by the query shows
    // up.
    float fraction = 0.5f;
    EXPECT_FALSE(MainMapSoundServices()->querySight(straight, straight, 0, &fraction));
    EXPECT_EQ(fraction, 0.5f);
    // Unknown props and sight objects: nothing happens.
    ConstColorRecord colour{};
    t.gadget.MapPropSetTint(77, &colour);
    t.gadget.MapPropSetTeamSource(77, 1, nullptr);
    t.gadget.MapPropSetState(77, 1);
    MapSetCurrent(nullptr);
}

TEST(MainMapServices, AGadgetStateSwitchesTheSightVolumeTheSoundSees) {
    MapRecord* record = MapTestInstallDefault();
    Tables t;
    // One box volume of sight object 42 across x 10..20, on in state 1.
    constexpr float RECT[4] = {0, 0, 100, 100};
    const MapTestChunk bytes =
        sttest::OneObject({sttest::Box({10, 0, 0}, {20, 10, 10}, ST_VOLUME_CATEGORY_8 | ST_VOLUME_STATE_1)},
                          42)
            .Write();
    SightComponent* sight = StImport(RECT, RECT, u32(bytes.size()), bytes.data());
    ASSERT_NE(sight, nullptr);
    // The record gets its own sight component back before the test's one is destroyed, so it never
    // points at freed memory.
    void* saved = record->sight;
    record->sight = sight;
    // The line runs along x at y 5 and z 5, through the middle of the box, so only the volume's
    // state decides whether it is blocked.
    const float from[3] = {0, 5, 5}, to[3] = {30, 5, 5};
    auto blocked = [&] {
        float fraction = 1.0f;
        return MainMapSoundServices()->querySight(from, to, 0, &fraction);
    };
    EXPECT_FALSE(blocked());
    // The prop id equals the sight object's id, 42, and that match is what carries the state over.
    t.gadget.MapPropSetState(42, 1);
    EXPECT_TRUE(blocked());
    t.gadget.MapPropSetState(43, 2);  // another id changes nothing
    EXPECT_TRUE(blocked());
    // The volume is flagged for state 1 only, so state 2 switches it off again.
    t.gadget.MapPropSetState(42, 2);
    EXPECT_FALSE(blocked());
    record->sight = saved;
    StDestroy(sight);
    MapSetCurrent(nullptr);
}

// The agent engine over the map's own tables, on a map whose one path plane is an open field.
class MainMapAgents : public AgEngineFixture {
protected:
    void SetUp() override {
        AgEngineFixture::SetUp();
        const float rect[4] = {0, 0, FIELD, FIELD};
        record = MapTestInstallBare(rect);
        path = PathTestImport(PathTestSetOf({PathTestRowsPlane({{0, FIELD, {{0, FIELD}}}})}));
        ASSERT_TRUE(path);
        record->path = path.get();
        // The fake table comes first and the fill then replaces its map entries; the other two
        // tables are passed as null because only the agents are under test.
        services = AgFakeServices();
        MainMapFillServices(&services, nullptr, nullptr);
        AgSetServices(&services);
    }
    void TearDown() override {
        // The record only borrows the component that the path member holds, so the link is cut
        // before the map goes away.
        record->path = nullptr;
        MapTestRemoveBare();
        AgEngineFixture::TearDown();
    }
    static constexpr float FIELD = 3000.0f;
    MapRecord* record = nullptr;
    PathTestComponent path;
    AgServices services{};
};

TEST_F(MainMapAgents, AnAgentInTheWayIsPassedByADetourOverTheMap) {
    const AgPosition start{1000, 1000, 0, 0};
    AgCreate a;
    a.id = 1;
    a.x = 1000;
    a.y = 1000;
    ASSERT_EQ(Create(a), 1);
    AgCreate b;
    b.id = 2;
    // Agent 2 stands on the straight line from x 1000 to x 1800 at the same y, so agent 1 cannot
    // arrive without going round.
    b.x = 1300;
    b.y = 1000;
    ASSERT_EQ(Create(b), 1);
    // The field is the map's, not the fake's.
    ASSERT_EQ(services.mapIsPointPathable(&start), 1u);
    // x is 3500 while the field ends at 3000, so a refusal here shows that the map's bounds are in
    // force.
    const AgPosition outside{FIELD + 500, 1000, 0, 0};
    EXPECT_EQ(services.mapIsPointPathable(&outside), 0u);
    AgMoveAgent(1, AgPosition{1800, 1000, 0, 0}, 1.0f, 0, 3);
    EXPECT_TRUE(FramesUntilStillNotingDetours(1, 1000));
    AgAdvanceTime(0);
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_MOVE_DONE, 1), 1u);
    // The detour must still end exactly on the requested point, not merely near it.
    EXPECT_EQ(AgGetAgentPosition(1).x, 1800.0f);
}

}  // namespace
