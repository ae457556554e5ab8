// The engine's context: creation and removal of agents in both views, notifications and their
// delivery, the queries, the request clamps, the world bounds and the refused server messages.
#include "Engine/Agent/tests/AgTestSupport.h"
#include "Os/tests/ExeTestReport.h"

namespace {

EXE_TEST_DATA_DIR_ENVIRONMENT();

class AgContextTest : public AgEngineFixture {};

// The ids cover zero, a plausible unused id and values far beyond any agent. The outputs start out
// nonzero, so a call that returned 0 without writing them would be caught.
TEST_F(AgContextTest, UnknownIdsAnswerZeroAndWriteZeros) {
    for (u32 id : {0u, 1u, 5000u, 70000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(AgIsAgentPresent(id), 0u);
        u32 type = 7;
        void* record = &type;
        EXPECT_EQ(AgGetAgentTypeData(id, &type, &record), 0u);
        EXPECT_EQ(type, 0u);
        EXPECT_EQ(record, nullptr);
    }
}

// Removal has two steps: the agent disappears from the queries at once, while its objects live
// until the notification is delivered.
TEST_F(AgContextTest, RemovalIsSeenAtOnceAndFreedOnDelivery) {
    AgCreate c;
    c.id = 9;
    c.typeData = 1234;
    ASSERT_EQ(Create(c), 1);
    // Both views hold the agent, but its owner is told of the creation once.
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_CREATED, 9), 1u);
    EXPECT_EQ(AgIsAgentPresent(9), 1u);
    u32 type = 0;
    void* record = nullptr;
    ASSERT_EQ(AgGetAgentTypeData(9, &type, &record), 1u);
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(*static_cast<u32*>(record), 1234u);

    // Removal with delivery held back: the agent is gone for the queries, its objects stay.
    g_agOnNotify = nullptr;
    AgAgentRemove(Server(9));
    AgAgentRemove(Local(9));
    EXPECT_EQ(AgIsAgentPresent(9), 0u);
    EXPECT_NE(Server(9), nullptr);
    EXPECT_NE(Local(9), nullptr);
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_REMOVED, 9), 0u);
    // Delivers what is pending even though no time passes.
    AgAdvanceTime(0);
    // Removing the agent from both views gives one notification, not two.
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_REMOVED, 9), 1u);
    EXPECT_EQ(Server(9), nullptr);
    EXPECT_EQ(Local(9), nullptr);
    EXPECT_EQ(g_agLiveRecords, 0);
    EXPECT_EQ(AgGetAgentTypeData(9, &type, &record), 0u);

    // Message 34 delivers at its end; the id can be created again.
    ASSERT_EQ(Create(c), 1);
    ASSERT_EQ(AgHandle({34, 9}), 1);
    // The count covers the whole test, so this is the second removal of id 9.
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_REMOVED, 9), 2u);
    EXPECT_EQ(Server(9), nullptr);
    ASSERT_EQ(Create(c), 1);
    EXPECT_EQ(AgIsAgentPresent(9), 1u);
}

// The comparisons are exact on purpose: the facing must come back as the vector sent, since a trip
// through an angle and back could round it.
TEST_F(AgContextTest, FacingOfAnAgentNeverTurnedIsItsVector) {
    AgCreate c;
    c.fx = 0.6f;
    c.fy = -0.8f;
    ASSERT_EQ(Create(c), 1);
    f32 f[2];
    AgGetAgentFacing(1, f);
    EXPECT_EQ(f[0], 0.6f);
    EXPECT_EQ(f[1], -0.8f);
    AgGetAgentPosition2d(1, f);
    EXPECT_EQ(f[0], 1000.0f);
    EXPECT_EQ(f[1], 1000.0f);
}

// Message 35 with id 0 removes all agents but leaves their objects and notifications waiting until
// something delivers them, here message 32.
TEST_F(AgContextTest, EventZeroEmptiesBothViewsWithoutDelivering) {
    for (u32 id : {3u, 4u, 5u}) {
        AgCreate c;
        c.id = id;
        ASSERT_EQ(Create(c), 1);
    }
    // With a nonzero id the same message is an ordinary event for that agent, and its value is
    // passed on.
    ASSERT_EQ(AgHandle({35, 4, 77}), 1);
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_EVENT, 4), 1u);
    EXPECT_EQ(g_agSeen.back().value, 77u);
    EXPECT_EQ(g_agSeen.back().otherId, 4u);
    // A notification posted before the removal goes out; one naming a removed agent does not.
    AgNotifyPost(AG_NOTIFY_EVENT, Server(3), 3, 1);
    ASSERT_EQ(AgHandle({35, 0, 0}), 1);
    // Both of these must be dropped: one names a removed agent by pointer and id, the other
    // carries a removed agent's pointer with a different id.
    AgNotifyPost(AG_NOTIFY_EVENT, Server(5), 5, 2);
    AgNotifyPost(AG_NOTIFY_EVENT, Server(3), 4, 3);
    for (u32 id : {3u, 4u, 5u}) {
        EXPECT_EQ(AgIsAgentPresent(id), 0u);
        EXPECT_NE(Server(id), nullptr);
    }
    // The queries no longer know the agents, yet no owner has been told.
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_REMOVED), 0u);
    const u32 eventsBefore = AgCountSeen(AG_NOTIFY_EVENT);
    // An unknown id is ignored.
    ASSERT_EQ(AgHandle({35, 999, 1}), 1);
    // Message 32 with notifications pending delivers them first.
    ASSERT_EQ(AgHandle({32, 5000}), 1);
    // Only the event posted before the removal arrives; the two posted after it do not.
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_EVENT), eventsBefore + 1);
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_REMOVED), 3u);
    // Removals go from the highest id down.
    std::vector<u32> order;
    for (const AgSeen& s : g_agSeen)
        if (s.kind == AG_NOTIFY_REMOVED) order.push_back(s.id);
    EXPECT_EQ(order, (std::vector<u32>{5, 4, 3}));
    EXPECT_EQ(g_agLiveRecords, 0);
    // Message 32 then sets the clocks of both views to 5000.
    EXPECT_EQ(AgGetServerTime(), 5000u);
    EXPECT_EQ(AgGetView(AG_LOCAL)->timer.now, 5000u);
}

// With argument 1 the removals are delivered within the call itself, so no later time step is
// needed.
TEST_F(AgContextTest, RemoveAllWithDeliveryFreesEverything) {
    for (u32 id : {1u, 2u, 64u, 65u}) {
        AgCreate c;
        c.id = id;
        c.x = 1000.0f + 10.0f * id;
        ASSERT_EQ(Create(c), 1);
    }
    AgRemoveAllAgents(1);
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_REMOVED), 4u);
    EXPECT_EQ(g_agLiveRecords, 0);
    for (u32 id : {1u, 2u, 64u, 65u}) {
        EXPECT_EQ(Server(id), nullptr);
        EXPECT_EQ(Local(id), nullptr);
    }
    // The last destruction starts the track bookkeeping afresh.
    EXPECT_EQ(AgGetContext()->tracks.slotsInUse, 0u);
    EXPECT_EQ(AgGetContext()->tracks.blocks, nullptr);
}

// Creating an id whose removed agent still occupies the slot must first deliver the old removal;
// otherwise the new agent would find the slot taken.
TEST_F(AgContextTest, CreationIntoTheSlotOfARemovedAgentDeliversFirst) {
    ASSERT_EQ(Create(AgCreate{}), 1);
    ASSERT_EQ(AgHandle({35, 0, 0}), 1);  // removed, removal not delivered
    ASSERT_NE(Server(1), nullptr);
    AgCreate again;
    again.typeData = 5;
    ASSERT_EQ(Create(again), 1);
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_REMOVED, 1), 1u);
    EXPECT_EQ(AgIsAgentPresent(1), 1u);
    u32 type;
    void* record;
    ASSERT_EQ(AgGetAgentTypeData(1, &type, &record), 1u);
    // The new agent carries its own record, not the one from its predecessor.
    EXPECT_EQ(*static_cast<u32*>(record), 5u);
}

// A rate above the upper limit is stored as that limit, one below the lower limit as the lower,
// and 2.0 passes unchanged.
TEST_F(AgContextTest, TurnRateIsClamped) {
    ASSERT_EQ(Create(AgCreate{}), 1);
    struct Case {
        f32 rate;
        f32 stored;
    };
    for (const Case& k : {Case{1000.0f, 62.831856f}, Case{0.0001f, 0.03141593f}, Case{2.0f, 2.0f}}) {
        SCOPED_TRACE(k.rate);
        AgTurnAgent(1, 3, kAgInf, k.rate);
        EXPECT_EQ(Local(1)->m_turnRate, k.stored);
        // Stops the turn before the next case, and leaves one notification waiting each time,
        // three in all.
        AgStopAgentTurn(1, 4);
    }
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_TURN_STOPPED, 1), 0u);  // requests wait for the next delivery
    AgAdvanceTime(0);
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_TURN_STOPPED, 1), 3u);
    // The value handed to AgStopAgentTurn comes back with the notification.
    EXPECT_EQ(g_agSeen.back().value, 4u);
}

// Bounds grow by 1024 units on each side and are then held to what the grid can index.
TEST_F(AgContextTest, WorldBoundsAreEnlargedClampedAndCheckedForNonsense) {
    AgLogWatch log;
    const f32 wide[4] = {-300000.0f, -10.0f, 300000.0f, 10.0f};
    AgSetWorldBounds(wide);
    const AgContext* c = AgGetContext();
    // The lower limit is cell -128 times 2048 units, which is -262144.
    EXPECT_EQ(c->bounds[0], -262144.0f);
    // -10 less 1024.
    EXPECT_EQ(c->bounds[1], -1034.0f);
    // The upper limit is 127 * 2048 = 260096. The stored bound stays just below it, so that its
    // cell is still 126 and the exclusive maximum 127.
    EXPECT_LT(c->bounds[2], 260096.0f);
    EXPECT_GT(c->bounds[2], 260095.0f);
    EXPECT_EQ(c->bounds[3], 1034.0f);
    const AgRect& g = AgGetView(AG_SERVER)->grid.rect;
    EXPECT_EQ(g.minX, -128);
    EXPECT_EQ(g.maxX, 127);
    // -1034 falls in cell -1 and 1034 in cell 0, so the exclusive maximum is 1.
    EXPECT_EQ(g.minY, -1);
    EXPECT_EQ(g.maxY, 1);
    EXPECT_EQ(log.Count(u"clamped"), 1u);
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 inverted[4] = {10, 10, 0, 0};
    const f32 notANumber[4] = {nan, 0, 10, 10};
    AgSetWorldBounds(inverted);
    AgSetWorldBounds(notANumber);
    EXPECT_EQ(log.Count(u"not a rectangle"), 2u);
    // Bounds that are refused leave the earlier ones in force.
    EXPECT_EQ(c->bounds[3], 1034.0f);
}

// Ending the set tells every owner once of each agent it still holds, live or removed and not yet
// told, and drops what else waited (an owner's module is gone by then).
TEST_F(AgContextTest, EndingTheSetTellsEachOwnerOfItsAgentsEnd) {
    for (u32 id : {1u, 2u, 3u}) {
        AgCreate c;
        c.id = id;
        c.x = 1000.0f + 10.0f * id;
        ASSERT_EQ(Create(c), 1);
    }
    // Delivers the creations first, so that only the event and the removal below are waiting.
    AgAdvanceTime(0);
    AgNotifyPost(AG_NOTIFY_EVENT, Server(1), 1, 5);  // waits for the next delivery
    AgAgentRemove(Server(2));  // removed; its notification waits too
    AgAgentRemove(Local(2));
    // From here on only what the destruction itself reports is counted.
    g_agSeen.clear();
    PropSetDestroy(set_);
    // The fixture's set has been destroyed, so a new one takes its place as the current set.
    set_ = PropSetCreate(0);
    PropSetCurrent(set_);
    EXPECT_EQ(g_agLiveRecords, 0);
    std::vector<u32> order;
    for (const AgSeen& s : g_agSeen) {
        // The waiting event must not show up here.
        EXPECT_EQ(s.kind, AG_NOTIFY_REMOVED);
        order.push_back(s.id);
    }
    // Agent 2, already removed but not yet reported, takes its place in the same descending order
    // and appears once.
    EXPECT_EQ(order, (std::vector<u32>{3, 2, 1}));
}

// A new set has no bounds yet, so even the origin is no valid place.
TEST_F(AgContextTest, BeforeAnyBoundsEveryPlacementIsRefused) {
    PropSetDestroy(set_);
    set_ = PropSetCreate(0);
    PropSetCurrent(set_);
    // The type is registered so that the refusal can't be put down to a missing factory.
    AgRegisterAgentType(1, AgTestFactory);
    AgCreate c;
    c.x = 0;
    c.y = 0;
    EXPECT_EQ(Create(c), 0);
    EXPECT_EQ(Server(1), nullptr);
}

// The words are a whole message, starting with its code. The rule is a piece of the log line the
// refusal must write, which shows that the intended check refused it and not another one.
struct BadCase {
    const char* name;
    std::vector<u32> words;
    const char16_t* rule;
};

// Every refused message closes the connection with its line and changes nothing.
TEST_F(AgContextTest, RefusedServerMessagesChangeNothing) {
    // Agent 2 is the valid agent that the bad messages aim at, and the one whose state must stay
    // the same.
    AgCreate base;
    base.id = 2;
    ASSERT_EQ(Create(base), 1);
    // Static, so that the lambdas below can use it without a capture.
    static const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    // Builds a creation that is valid for the unused id 3 except for what the case changes, so
    // that the change alone explains the refusal.
    auto create = [](auto change) {
        AgCreate c;
        c.id = 3;
        change(c);
        return c.Words();
    };
    const std::vector<BadCase> cases = {
        {"id 0", create([](AgCreate& c) { c.id = 0; }), u"agent id"},
        {"id at the limit", create([](AgCreate& c) { c.id = AG_ID_LIMIT; }), u"agent id"},
        {"repeated creation", create([](AgCreate& c) { c.id = 2; }), u"already exists"},
        {"type 0", create([](AgCreate& c) { c.type = 0; }), u"factory"},
        {"type 9", create([](AgCreate& c) { c.type = 9; }), u"factory"},
        {"no position", create([](AgCreate& c) { c.x = c.y = kAgInf; }), u"position"},
        {"NaN x", create([](AgCreate& c) { c.x = nan; }), u"position"},
        {"outside bounds", create([](AgCreate& c) { c.x = 50000; }), u"position"},
        {"NaN facing", create([](AgCreate& c) { c.fy = nan; }), u"facing"},
        {"mode 16", create([](AgCreate& c) { c.mode = 16; }), u"mode"},
        {"negative speed", create([](AgCreate& c) { c.maxSpeed = -1; }), u"maximum speed"},
        {"infinite speed", create([](AgCreate& c) { c.maxSpeed = kAgInf; }), u"maximum speed"},
        {"factor 0", create([](AgCreate& c) { c.speedFactor = 0.001f; }), u"speed factor"},
        {"factor 2", create([](AgCreate& c) { c.speedFactor = 2; }), u"speed factor"},
        {"group radius", create([](AgCreate& c) { c.groupRadius = 11; }), u"group radius"},
        {"NaN radius", create([](AgCreate& c) { c.radius = nan; }), u"radius"},
        {"leg outside", create([](AgCreate& c) { c.arrival = 500, c.legX = -5000, c.legY = 0, c.finalX = c.finalY = 10; }),
         u"destination"},
        {"remove unknown", {34, 77}, u"unknown agent"},
        {"remove huge id", {34, 0x7FFFFFFF}, u"unknown agent"},
        {"negative tick", {31, 0xFFFFFFF0u}, u"negative tick"},
        {"check unknown", {36, 8, 0}, u"unknown agent"},
        {"type data unknown", {37, 8, 0}, u"unknown agent"},
        {"face NaN", {38, 2, AgBits(nan), 0, 1}, u"direction"},
        {"face mode 16", {38, 2, AgBits(1), 0, 16}, u"mode"},
        {"speed NaN", {40, 2, AgBits(nan)}, u"maximum speed"},
        {"speed negative", {40, 2, AgBits(-3)}, u"maximum speed"},
        {"stop unknown", {41, 3}, u"unknown agent"},
        {"move outside", {42, 2, AgBits(-5000), AgBits(5), 0, 0}, u"destination"},
        {"move NaN", {42, 2, AgBits(nan), AgBits(5), 0, 0}, u"destination"},
        {"move to agent unknown", {43, 3, AgBits(5), AgBits(5), 0, 0, 2}, u"unknown agent"},
        {"speed factor outside", {44, 2, AgBits(1.5f), 0}, u"speed factor"},
        {"speed mode 16", {44, 2, AgBits(0.5f), 16}, u"mode"},
        {"warp outside", {45, 2, AgBits(30000), AgBits(5), 0}, u"position"},
        {"stop turn unknown", {46, 3}, u"unknown agent"},
        {"turn angle", {47, 2, AgBits(4.0f), AgBits(1.0f)}, u"target angle"},
        {"turn NaN angle", {47, 2, AgBits(nan), AgBits(1.0f)}, u"target angle"},
        {"turn rate 0", {47, 2, AgBits(1.0f), AgBits(0.0f)}, u"turn rate"},
        {"turn rate NaN", {47, 2, AgBits(1.0f), AgBits(nan)}, u"turn rate"},
        {"group unknown", {48, 3, 1}, u"unknown agent"},
    };
    // Copies the raw bytes of the server agent from m_id up to and including m_reach. It relies on
    // the order in which the members are declared: one declared outside that range is not
    // compared.
    auto snapshot = [] {
        const CAgAgent* a = Server(2);
        const u8* from = reinterpret_cast<const u8*>(&a->m_id);
        const u8* to = reinterpret_cast<const u8*>(&a->m_reach + 1);
        return std::vector<u8>(from, to);
    };
    const std::vector<u8> before = snapshot();
    const u32 serverTime = AgGetServerTime();
    for (const BadCase& k : cases) {
        SCOPED_TRACE(k.name);
        // A new watch for each case, since several cases expect the same text exactly once.
        AgLogWatch log;
        EXPECT_EQ(AgHandle(k.words), 0);
        EXPECT_EQ(log.Count(k.rule), 1u);
        // A refused creation must not leave a half-made agent behind.
        EXPECT_EQ(Server(3), nullptr);
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(AgGetServerTime(), serverTime);
    }
    // Only the base agent was ever announced, over the whole table.
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_CREATED), 1u);
}

// The message carries one byte of flags. Even with all eight bits set, the engine's own placed
// flag must survive.
TEST_F(AgContextTest, FlagsKeepTheEngineBitsAndABodyChangeWarpsInPlace) {
    ASSERT_EQ(Create(AgCreate{}), 1);
    // The body starts out covering cells; without this the empty rectangle expected below would
    // prove nothing.
    EXPECT_NE(Server(1)->m_body.maxX, 0);
    ASSERT_EQ(AgHandle({39, 1, 0xFF}), 1);
    for (CAgAgent* a : {Server(1), Local(1)}) {
        EXPECT_EQ(a->m_flags, 0xFFu | AG_FLAG_PLACED);
        EXPECT_EQ(a->m_body, (AgRect{0, 0, 0, 0}));  // no body: out of the body cells
        // Only the body layer is left; the reach layer still holds the agent.
        EXPECT_NE(a->m_reach, (AgRect{0, 0, 0, 0}));
        EXPECT_EQ(a->m_pos.x, 1000.0f);
    }
}

// The group changes in both views, but the owner must hear of it once.
TEST_F(AgContextTest, GroupMessagePostsOnlyFromTheLocalView) {
    ASSERT_EQ(Create(AgCreate{}), 1);
    ASSERT_EQ(AgHandle({48, 1, 0x6E6F6E63}), 1);
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_GROUP, 1), 1u);
    EXPECT_EQ(g_agSeen.back().value, 0x6E6F6E63u);
    EXPECT_EQ(AgGetAgentGroup(1), 0x6E6F6E63u);
    EXPECT_EQ(Server(1)->m_group, 0x6E6F6E63u);
}

}  // namespace
