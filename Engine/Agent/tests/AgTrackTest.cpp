// The clock synchronisation and the local prediction tracks, driven by decoded server messages.
#include "Engine/Agent/tests/AgTestSupport.h"
#include "Os/tests/ExeTestReport.h"

namespace {

EXE_TEST_DATA_DIR_ENVIRONMENT();

class AgClockTest : public AgEngineFixture {};

u32 LocalNow() { return AgGetView(AG_LOCAL)->timer.now; }

TEST_F(AgClockTest, RateFallsFromFullSpeedToOneThirtySecond) {
    struct Case {
        u32 before;   // time since the last tick
        i32 lag;
        u32 elapsed;
        u32 rescaled;
        u32 remainder;
    };
    const Case cases[] = {
        {1249, 0, 1, 1, 0},      // r(1250) = 32
        {3248, 0, 1, 0, 1},      // r(3249) = 1
        {3249, 0, 10, 0, 0},     // stopped from 3250 on
        {0, 251, 32, 33, 0},     // trailing: 33
        {0, -51, 32, 31, 0},     // leading: 31
        {0, 250, 32, 32, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.before);
        AgContext* c = AgGetContext();
        c->sinceTick = k.before;
        c->tracks.prevStall = k.before;
        c->lag = k.lag;
        c->tracks.rateRemainder = 0;
        EXPECT_EQ(AgClockRescale(k.elapsed), k.rescaled);
        EXPECT_EQ(c->tracks.rateRemainder, k.remainder);
    }
}

TEST_F(AgClockTest, ATickFindingTheLocalClockFarBehindCatchesUp) {
    ASSERT_EQ(Tick(1500), 1);
    EXPECT_EQ(AgGetServerTime(), 1500u);
    EXPECT_EQ(LocalNow(), 1500u);
    EXPECT_EQ(AgGetContext()->lag, 0);
    // 1000 behind is within the rate adjustment.
    ASSERT_EQ(Tick(1000), 1);
    EXPECT_EQ(LocalNow(), 1500u);
    EXPECT_EQ(AgGetContext()->lag, 1000);
}

TEST_F(AgClockTest, ATickFindingTheLocalClockFarAheadRunsEveryLocalEvent) {
    AgCreate c;
    ASSERT_EQ(Create(c), 1);
    AgMoveAgent(1, AgPosition{19000, 1000, 0, 0}, 1.0f, 0, 5);
    AgTimerAdvance(&AgGetView(AG_LOCAL)->timer, 10001);
    ASSERT_EQ(Tick(0), 1);
    EXPECT_EQ(AgGetContext()->lag, 0);
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_MOVE_DONE, 1), 1u);
    EXPECT_EQ(AgGetAgentPosition(1).x, 19000.0f);
}

// Frames that outrun a server whose ticks say no time passed: the tick that finds the local clock
// over ten seconds ahead finishes the local events and sets the local clock to the server's; the
// ticks after it find the two together and move nothing.
TEST_F(AgClockTest, ALocalClockTenSecondsAheadTakesTheServersTimeAtTheNextTick) {
    AgCreate c;
    ASSERT_EQ(Create(c), 1);
    AgMoveAgent(1, AgPosition{19000, 1000, 0, 0}, 1.0f, 0, 5);
    u32 ticks = 0;
    while (AgCountSeen(AG_NOTIFY_MOVE_DONE, 1) == 0 && ticks < 20) {
        AgAdvanceTime(1000);
        ASSERT_EQ(Tick(0), 1);
        ++ticks;
    }
    EXPECT_EQ(ticks, 11u);  // 31/32 of each second after the first: 10,687 ms ahead at the eleventh
    EXPECT_EQ(AgGetAgentPosition(1).x, 19000.0f);
    EXPECT_EQ(LocalNow(), AgGetServerTime());
    EXPECT_EQ(AgGetContext()->lag, 0);
    ASSERT_EQ(Tick(100), 1);
    EXPECT_EQ(LocalNow(), 0u);
    EXPECT_EQ(AgGetServerTime(), 100u);
    EXPECT_EQ(AgGetContext()->lag, 100);
}

TEST_F(AgClockTest, CreationShiftsTheLocalArrivalByTheClockDifference) {
    for (u32 i = 0; i < 5; ++i) AgAdvanceTime(100);  // no ticks: the local clock leads by 500
    ASSERT_EQ(LocalNow(), 500u);
    AgCreate c;
    c.arrival = 1000;
    c.turnEnd = 700;
    c.vx = 100;
    c.finalX = c.legX = 1100;
    c.finalY = c.legY = 1000;
    ASSERT_EQ(Create(c), 1);
    EXPECT_EQ(Server(1)->m_arrival, 1000u);
    EXPECT_EQ(Local(1)->m_arrival, 1500u);
    EXPECT_EQ(Server(1)->m_turnEnd, 700u);
    EXPECT_EQ(Local(1)->m_turnEnd, 1200u);
    EXPECT_EQ(Local(1)->m_lastUpdate, 0u);  // not converted
}

TEST_F(AgClockTest, PositionCheckXorsTheStoredState) {
    AgCreate c;
    c.arrival = 1000;
    c.vx = 100;
    c.vy = -2.5f;
    c.plane = 3;
    c.finalX = c.legX = 1100;
    c.finalY = c.legY = 997.5f;
    c.finalPlane = c.legPlane = 3;
    ASSERT_EQ(Create(c), 1);
    ASSERT_EQ(Tick(300), 1);  // moving: the stored position stays that of the last update
    const u32 sum = AgBits(1000) ^ AgBits(1000) ^ 3u ^ AgBits(100) ^ AgBits(-2.5f);
    AgLogWatch log;
    ASSERT_EQ(AgHandle({36, 1, sum}), 1);
    EXPECT_EQ(log.Count(u"Agent 1 position out of sync with server"), 0u);
    ASSERT_EQ(AgHandle({36, 1, sum ^ 1}), 1);
    EXPECT_EQ(log.Count(u"Agent 1 position out of sync with server"), 1u);
    AgSuppressSyncWarnings();
    ASSERT_EQ(AgHandle({36, 1, sum ^ 2}), 1);
    EXPECT_EQ(log.Count(u"out of sync"), 1u);
}

class AgTrackTest : public AgEngineFixture {
protected:
    AgTrackSlot* Slot(u32 id) { return &AgGetContext()->tracks.slots[id]; }
};

TEST_F(AgTrackTest, AServerAgentWalkingStraightIsFollowedWithoutWarps) {
    ASSERT_EQ(Create(AgCreate{}), 1);
    ASSERT_EQ(AgHandle({42, 1, AgBits(2000), AgBits(1000), 0, 0}), 1);
    u32 moves = 0, lastArrival = Local(1)->m_arrival;
    f32 lastX = AgGetAgentPosition(1).x;
    for (u32 i = 0; i < 700; ++i) {
        Frame(16);
        const f32 x = AgGetAgentPosition(1).x;
        EXPECT_LE(std::fabs(x - lastX), 1.6f + 0.01f) << "frame " << i;
        lastX = x;
        if (Local(1)->m_arrival != lastArrival && Local(1)->m_arrival != 0) ++moves;
        lastArrival = Local(1)->m_arrival;
    }
    EXPECT_EQ(moves, 1u);
    EXPECT_EQ(AgGetAgentPosition(1).x, 2000.0f);
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_MOVE_DONE, 1), 1u);
}

TEST_F(AgTrackTest, ALocalCopyFarOffIsWarpedOntoTheTrackAndSentOn) {
    ASSERT_EQ(Create(AgCreate{}), 1);
    ASSERT_EQ(AgHandle({42, 1, AgBits(2000), AgBits(1000), 0, 0}), 1);
    for (u32 i = 0; i < 10; ++i) Frame(16);
    AgAgentWarp(Local(1), AgPosition{1100, 1040, 0, 0});
    Frame(16);
    const AgPosition p = AgGetAgentPosition(1);
    const AgPosition s = AgAgentQueryPosition(Server(1), AgGetServerTime());
    EXPECT_NEAR(p.x, s.x, 2.0f);
    EXPECT_EQ(p.y, 1000.0f);
    EXPECT_TRUE(Local(1)->IsMoving());
    EXPECT_EQ(Local(1)->m_finalDest.x, 2000.0f);
}

TEST_F(AgTrackTest, TheControlledAgentKeepsControlWhileTheServerAgreesAndLosesItAtAWarp) {
    ASSERT_EQ(Create(AgCreate{}), 1);
    AgMoveAgent(1, AgPosition{2000, 1000, 0, 0}, 1.0f, 0, 1);
    for (u32 i = 0; i < 10; ++i) Frame(16);
    ASSERT_EQ(Slot(1)->controlled, 1u);
    // The server's version of the same walk, a little later.
    ASSERT_EQ(AgHandle({42, 1, AgBits(2000), AgBits(1000), 0, 0}), 1);
    for (u32 i = 0; i < 30; ++i) Frame(16);
    EXPECT_EQ(Slot(1)->controlled, 1u);
    EXPECT_TRUE(Local(1)->IsMoving());
    // A server warp ends it at once.
    ASSERT_EQ(AgHandle({45, 1, AgBits(5000), AgBits(5000), 0}), 1);
    EXPECT_EQ(Slot(1)->controlled, 0u);
    EXPECT_EQ(AgGetAgentPosition(1).x, 5000.0f);
}

TEST_F(AgTrackTest, AServerWalkElsewhereEndsControlAndResynchronises) {
    ASSERT_EQ(Create(AgCreate{}), 1);
    AgMoveAgent(1, AgPosition{2000, 1000, 0, 0}, 1.0f, 0, 1);
    // The server starts elsewhere from the same point: it fits the recorded start.
    ASSERT_EQ(AgHandle({42, 1, AgBits(1000), AgBits(4000), 0, 0}), 1);
    EXPECT_EQ(Slot(1)->controlled, 1u);
    // Three seconds on, the two are more than 300 walking units apart.
    for (u32 i = 0; i < 30; ++i) Frame(100);
    ASSERT_EQ(AgHandle({42, 1, AgBits(1000), AgBits(5000), 0, 0}), 1);
    EXPECT_EQ(Slot(1)->controlled, 0u);
    EXPECT_EQ(Local(1)->m_finalDest.y, 5000.0f);
    EXPECT_EQ(AgGetAgentPosition(1).x, 1000.0f);
    AgAdvanceTime(0);
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_MOVE_STOPPED, 1), 1u);
}

TEST_F(AgTrackTest, ANodeOlderThan3333MsIsRecordedAgain) {
    ASSERT_EQ(Create(AgCreate{}), 1);
    ASSERT_EQ(AgHandle({42, 1, AgBits(9000), AgBits(1000), 0, 0}), 1);
    const u32 first = Slot(1)->newest->time;
    while (LocalNow() - first < 3334) Frame(LocalNow() - first < 3300 ? 100 : 1);
    EXPECT_EQ(Slot(1)->newest->time, first);
    Frame(1);
    EXPECT_NE(Slot(1)->newest->time, first);
}

TEST_F(AgTrackTest, TheLastDestructionRestartsTheBookkeeping) {
    ASSERT_EQ(Create(AgCreate{}), 1);
    AgGetContext()->lag = 300;  // trailing: the rate is 33
    AgAdvanceTime(7);
    AgAdvanceTime(1300);
    AgTrackSet& t = AgGetContext()->tracks;
    EXPECT_NE(t.rateRemainder, 0u);
    EXPECT_NE(t.prevStall, 0u);
    AgMoveAgent(1, AgPosition{2000, 1000, 0, 0}, 1.0f, 0, 1);
    EXPECT_EQ(t.lastControlled, 1u);
    AgRemoveAllAgents(1);
    EXPECT_EQ(t.rateRemainder, 0u);
    EXPECT_EQ(t.prevStall, 0u);
    EXPECT_EQ(t.lastControlled, 0u);
    EXPECT_EQ(t.blocks, nullptr);
}

TEST_F(AgTrackTest, RecyclingABlockCutsEveryLinkIntoIt) {
    // Two agents walking back and forth fill more than a block of nodes.
    ASSERT_EQ(Create(AgCreate{}), 1);
    AgCreate b;
    b.id = 2;
    b.y = 3000;
    ASSERT_EQ(Create(b), 1);
    for (u32 i = 0; i < 600; ++i) {
        const u32 id = 1 + (i & 1);
        const f32 x = ((i / 2) & 1) ? 1000.0f : 1300.0f;
        ASSERT_EQ(AgHandle({42, id, AgBits(x), AgBits(id == 1 ? 1000.0f : 3000.0f), 0, 0}), 1);
        Frame(40);
    }
    AgTrackSet& t = AgGetContext()->tracks;
    u32 blocks = 0;
    for (AgTrackBlock* k = t.blocks; k; k = k->next) ++blocks;
    // Over 24 s: the first block's nodes grew old and it was recycled rather than a third added.
    EXPECT_EQ(blocks, 2u);
    // Every link stays inside live nodes.
    for (AgTrackBlock* k = t.blocks; k; k = k->next)
        for (u32 i = 0; i < k->count; ++i)
            if (AgTrackNode* o = k->nodes[i].older) {
                bool live = false;
                for (AgTrackBlock* m = t.blocks; m; m = m->next)
                    live |= o >= m->nodes && o < m->nodes + m->count;
                EXPECT_TRUE(live);
            }
}

}  // namespace
