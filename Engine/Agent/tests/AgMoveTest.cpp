// Movement of one agent: legs, arrival, cell crossings, contacts, detours, walls, facing modes,
// turns and the timer queue.
#include "Engine/Agent/tests/AgTestSupport.h"
#include "Os/tests/ExeTestReport.h"

namespace {

// Checks one agent's movement against exact times, positions and notifications. A test creates
// agents through message 33 at chosen points, orders a move or turn, then runs simulated frames
// until the agent stands still, and finally reads the agent's fields and the recorded
// notifications. With the default speed of 100 units per second, a 16 ms frame covers 1.6 units
// and a 64 ms slot 6.4, and the tolerances are built from these. The walls and the unpathable
// rectangle come from the shared fake map, which the fixture resets for each test. The last tests
// leave movement aside and drive the timer queue and the grid directly.
EXE_TEST_DATA_DIR_ENVIRONMENT();

class AgMoveTest : public AgEngineFixture {
protected:
    // A local-view agent standing at (x, y), created through message 33.
    CAgAgent* Make(u32 id, f32 x, f32 y, u32 group = 0, f32 groupRadius = 0) {
        AgCreate c;
        c.id = id;
        c.x = x;
        c.y = y;
        c.group = group;
        c.groupRadius = groupRadius;
        // Handlers return 1 when they accept a record, so a refused creation shows up here instead
        // of as a null agent further on.
        EXPECT_EQ(Create(c), 1);
        return Local(id);
    }
    // Reads the local view's clock. Arrival, cell and turn times of local agents are on this
    // clock, so a start time has to be taken from it and not from the server's.
    static u32 Now() { return AgGetView(AG_LOCAL)->timer.now; }
    // Measures centre to centre. Body radii are not subtracted, so the expected contact distances
    // have to include them.
    static f32 Dist(u32 a, u32 b) {
        const AgPosition p = AgGetAgentPosition(a), q = AgGetAgentPosition(b);
        return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y));
    }
};

TEST_F(AgMoveTest, AMoveWithinOneUnitPlacesAtOnceAndArrivesOneMillisecondLater) {
    Make(1, 1000, 1000);
    AgAdvanceTime(0);
    // Drops what the creation reported, so that only the move's own notifications are counted
    // below.
    g_agSeen.clear();
    const u32 start = Now();
    // The last argument, 21, comes back as the notification's value, which ties a report to the
    // order that caused it.
    AgMoveAgent(1, AgPosition{1000.5f, 1000.0f, 0, 0}, 1.0f, 0, 21);
    EXPECT_EQ(AgGetAgentPosition(1).x, 1000.5f);
    EXPECT_EQ(Local(1)->m_arrival, start + 1);
    AgAdvanceTime(0);
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_MOVE_DONE), 0u);
    AgAdvanceTime(1);
    AgAdvanceTime(0);
    ASSERT_EQ(AgCountSeen(AG_NOTIFY_MOVE_DONE, 1), 1u);
    EXPECT_EQ(g_agSeen.back().value, 21u);
    EXPECT_FALSE(Local(1)->IsMoving());
}

TEST_F(AgMoveTest, CellCrossingIsWhenTheBodyDiscReachesTheCellEdge) {
    CAgAgent* a = Make(1, 1000, 1000);
    const f32 body = 28.0f + 10.0f;
    // The disc's leading edge starts at 1038 and the cell ends at 2048, which leaves 1010 units,
    // or 10100 ms at 100 units per second.
    const u32 crossing = static_cast<u32>(std::ceil((2048.0f - (1000.0f + body)) / 100.0f * 1000.0f));
    u32 start = Now();
    AgMoveAgent(1, AgPosition{1450, 1000, 0, 0}, 1.0f, 0, 1);
    EXPECT_EQ(a->m_cellTime, start + crossing);
    EXPECT_EQ(a->m_arrival, start + 4500);
    // The walk of 450 units takes 4500 ms, well before the crossing at 10100, and the agent is due
    // at the earlier of the two.
    EXPECT_EQ(a->m_due, start + 4500);  // the arrival comes first
    // A longer walk: the crossing is scheduled at the end of its 64 ms slot.
    AgMoveAgent(1, AgPosition{5000, 1000, 0, 0}, 1.0f, 0, 1);
    start = Now();
    EXPECT_EQ(a->m_cellTime, start + crossing);
    // Setting the low six bits moves the time to the last millisecond of its 64 ms slot, so a
    // crossing at 10100 would run at 10111.
    EXPECT_EQ(a->m_due, (start + crossing) | 63);
    // The upper bound is exclusive: 1 means that only cell 0 is covered.
    EXPECT_EQ(a->m_reach.maxX, 1);
    // 700 frames are 11200 ms, enough for the 10100 ms crossing plus the rest of its slot.
    for (u32 i = 0; i < 700 && Now() < ((start + crossing) | 63); ++i) Frame(16);
    EXPECT_EQ(a->m_reach.maxX, 2);  // the disc now reaches into the next cell
}

struct ContactCase {
    const char* name;
    u32 groupA, groupB;
    bool targeting;
    f32 distance;  // centre distance at contact
};

TEST_F(AgMoveTest, SameTypeContactsUseGroupRadiiOrTheSeparation) {
    // Within a group the distance is twice the mover's own group radius: 2 * 4 = 8, while the
    // other agent's 6 plays no part. Otherwise it is 56 plus both body radii of 10, so 76. Group 0
    // counts as no group, even when both agents have it, and an agent walking to a target uses 76
    // although they share a group.
    const ContactCase cases[] = {
        {"same group", 5, 5, false, 2 * 4.0f},
        {"other group", 5, 6, false, 56 + 20.0f},
        {"no group", 0, 0, false, 56 + 20.0f},
        {"heading for it", 5, 5, true, 56 + 20.0f},
    };
    // No detour is possible off the line y = 1000.
    g_agMap.hasHole = true;
    // The bounds are inclusive and start at y = 1001, so the line y = 1000 on which both agents
    // stand stays pathable.
    const f32 hole[4] = {0, 1001, 20000, 20000};
    std::memcpy(g_agMap.hole, hole, sizeof hole);
    u32 id = 10;
    for (const ContactCase& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case takes two fresh ids, from 10 and 11 up to 16 and 17.
        const u32 a = id++, b = id++;
        Make(a, 1000, 1000, k.groupA, 4.0f);
        Make(b, 1400, 1000, k.groupB, 6.0f);
        g_agSeen.clear();
        if (k.targeting) {
            AgTrackTakeControl(a);
            AgAgentMoveTo(Local(a), AgPosition{1800, 1000, 0, 0}, b, -1);
        }
        else AgMoveAgent(a, AgPosition{1800, 1000, 0, 0}, 1.0f, 0, 9);
        // 400 frames are 6.4 s, but the whole 800 units would take 8 s. An agent that missed the
        // contact is therefore still walking and fails the assertion below.
        for (u32 i = 0; i < 400 && Local(a)->IsMoving(); ++i) Frame(16);
        ASSERT_FALSE(Local(a)->IsMoving());
        const f32 d = Dist(a, b);
        EXPECT_LE(d, k.distance);
        // Allows one slot of 6.4 units and one frame of 1.6, so a contact at 76 may be seen
        // anywhere above 68.
        EXPECT_GT(d, k.distance - 100.0f * 0.064f - 1.6f);  // found within its 64 ms slot
        AgAdvanceTime(0);
        // Reaching the target counts as an arrival and names the target in otherId, while bumping
        // into any other agent is reported as a stop.
        if (k.targeting) {
            ASSERT_EQ(AgCountSeen(AG_NOTIFY_MOVE_DONE, a), 1u);
            EXPECT_EQ(g_agSeen.back().otherId, b);
        } else {
            EXPECT_EQ(AgCountSeen(AG_NOTIFY_MOVE_STOPPED, a), 1u);
        }
        // Clears the pair away, as the next case puts new agents on the same two spots.
        AgHandle({34, a});
        AgHandle({34, b});
    }
}

TEST_F(AgMoveTest, AnAgentInTheWayIsPassedByADetour) {
    Make(1, 1000, 1000);
    Make(2, 1300, 1000);
    AgMoveAgent(1, AgPosition{1800, 1000, 0, 0}, 1.0f, 0, 3);
    EXPECT_TRUE(FramesUntilStillNotingDetours(1, 1000));
    AgAdvanceTime(0);
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_MOVE_DONE, 1), 1u);
    EXPECT_EQ(AgGetAgentPosition(1).x, 1800.0f);
}

TEST_F(AgMoveTest, AfterSixDetoursAnAgentContactStopsAndAWallContactEndsTheWallChecks) {
    Make(1, 1000, 1000);
    Make(2, 1300, 1000);
    AgMoveAgent(1, AgPosition{1800, 1000, 0, 0}, 1.0f, 0, 3);
    // Written after the order is given, so the walk starts normally but has no detour left when it
    // meets the other agent.
    Local(1)->m_detours = AG_MAX_DETOURS;
    for (u32 i = 0; i < 400 && Local(1)->IsMoving(); ++i) Frame(16);
    AgAdvanceTime(0);
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_MOVE_STOPPED, 1), 1u);
    // Contact is at 1300 - 76 = 1224. It may be noticed up to one slot late, which puts the agent
    // at most about 6.4 units further on.
    EXPECT_GE(AgGetAgentPosition(1).x, 1300.0f - 76.0f - 0.01f);
    EXPECT_LE(AgGetAgentPosition(1).x, 1300.0f - 76.0f + 6.5f);

    // A wall across the way: with six detours made the agent keeps going, unchecked.
    g_agMap.walls.push_back({3000, 0, 3000, 20000});
    Make(3, 2800, 5000);
    AgMoveAgent(3, AgPosition{3400, 5000, 0, 0}, 1.0f, 0, 4);
    Local(3)->m_detours = AG_MAX_DETOURS;
    // Waits for the wall check to be dropped, not for a stop. The 600 units take 6 s, and the wall
    // is met after about 2, so the agent must still be moving when the loop ends.
    for (u32 i = 0; i < 400 && Local(3)->m_wallTime; ++i) Frame(16);
    EXPECT_EQ(Local(3)->m_wallTime, 0u);
    EXPECT_TRUE(Local(3)->IsMoving());
    EXPECT_EQ(Local(3)->m_vel[0], 100.0f);
}

TEST_F(AgMoveTest, AWallAtTheDestinationStopsTheAgent) {
    g_agMap.walls.push_back({3000, 0, 3000, 20000});
    Make(1, 2800, 5000);
    // The destination is 1 unit from the wall but the body radius is 10, so the disc touches at x
    // = 2990 and the point can't be reached.
    AgMoveAgent(1, AgPosition{2999, 5000, 0, 0}, 1.0f, 0, 4);
    for (u32 i = 0; i < 400 && Local(1)->IsMoving(); ++i) Frame(16);
    AgAdvanceTime(0);
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_MOVE_STOPPED, 1), 1u);
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_MOVE_DONE, 1), 0u);
    EXPECT_EQ(g_agSeen.back().value, 4u);
    // Found within the check's 64 ms slot, short of the destination.
    EXPECT_GT(AgGetAgentPosition(1).x, 2989.0f);
    EXPECT_LT(AgGetAgentPosition(1).x, 2999.0f);
}

TEST_F(AgMoveTest, AShortWallIsPassedByDetours) {
    // The wall ends only 30 units above the agent's line but reaches 1000 units below it, so the
    // way round is past y = 5030.
    g_agMap.walls.push_back({3000, 4000, 3000, 5030});
    Make(1, 2800, 5000);
    AgMoveAgent(1, AgPosition{3400, 5000, 0, 0}, 1.0f, 0, 6);
    u32 detourLegs = 0, crossings = 0;
    bool wasDetour = false;
    for (u32 i = 0; i < 600 && Local(1)->IsMoving(); ++i) {
        Frame(16);
        const bool detour = (Local(1)->m_flags & AG_FLAG_DETOUR) != 0;
        // Counts the frames where the flag goes from clear to set. Detour legs that follow each
        // other without a gap count once.
        detourLegs += detour && !wasDetour;
        wasDetour = detour;
        // It crosses the wall's line only beyond the wall's end.
        const AgPosition p = AgGetAgentPosition(1);
        // The band is 4 units wide and a frame moves 1.6 at most, so a crossing can't slip between
        // two samples.
        if (std::fabs(p.x - 3000.0f) < 2.0f) {
            EXPECT_GT(p.y, 5030.0f);
            ++crossings;
        }
    }
    AgAdvanceTime(0);
    EXPECT_GE(detourLegs, 1u);
    EXPECT_GE(crossings, 1u);
    ASSERT_EQ(AgCountSeen(AG_NOTIFY_MOVE_DONE, 1), 1u);
    EXPECT_EQ(g_agSeen.back().value, 6u);
    EXPECT_EQ(AgGetAgentPosition(1).x, 3400.0f);
}

TEST_F(AgMoveTest, FacingModes) {
    CAgAgent* a = Make(1, 1000, 1000);
    struct Case {
        u32 mode;
        f32 x, y;
    };
    const f32 r5 = std::sqrt(5.0f), r2 = std::sqrt(2.0f);
    // For the direction (1, 0): 1 keeps it and 4 reverses it, 7 and 8 are the two perpendiculars,
    // 2 and 3 lean half a unit to either side before normalising, and 5 and 6 point backwards at
    // 45 degrees.
    const Case cases[] = {{1, 1, 0},          {2, 2 / r5, -1 / r5}, {3, 2 / r5, 1 / r5},   {4, -1, 0},
                          {5, -1 / r2, -1 / r2}, {6, -1 / r2, 1 / r2}, {7, 0, -1}, {8, 0, 1}};
    // A direction scaled by the walk's speed faces the same way, as a unit vector.
    for (const f32 scale : {1.0f, 288.0f}) {
        const f32 d[2] = {scale, 0};
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << k.mode << " at " << scale);
            AgSetAgentFacing(1, d, k.mode);
            f32 f[2];
            AgGetAgentFacing(1, f);
            EXPECT_FLOAT_EQ(f[0], k.x);
            EXPECT_FLOAT_EQ(f[1], k.y);
            // A facing given as a vector leaves the angle infinite.
            EXPECT_TRUE(std::isinf(a->m_facingAngle));
        }
    }
    const f32 d[2] = {1, 0};
    const f32 before[2] = {a->m_facing[0], a->m_facing[1]};
    // The loop above ended with mode 8, facing (0, 1). That differs from d, so a mode that wrongly
    // took effect would show.
    for (u32 mode : {0u, 9u, 15u}) AgSetAgentFacing(1, d, mode);
    EXPECT_EQ(a->m_facing[0], before[0]);
    EXPECT_EQ(a->m_facing[1], before[1]);
}

TEST_F(AgMoveTest, ATurnGoesTheShortWayThroughPi) {
    CAgAgent* a = Make(1, 1000, 1000);
    // Vector and angle are written together so that they agree before the turn begins.
    a->m_facing[0] = std::cos(3.0f);
    a->m_facing[1] = std::sin(3.0f);
    a->m_facingAngle = 3.0f;
    const u32 start = Now();
    AgTurnAgent(1, 8, -3.0f, 1.0f);
    const f32 twoPi = 6.28318531f;
    // Going from 3 to -3 directly would be 6 radians. Through pi it is 0.283, which takes 283 ms
    // at 1 radian per second, rounded down.
    EXPECT_EQ(a->m_turnEnd - start, static_cast<u32>(std::floor((-3.0f - 3.0f + twoPi) * 1000.0f / 1.0f)));
    AgAdvanceTime(100);
    const f32 mid = AgAgentFacingAt(a, Now());
    EXPECT_NEAR(mid, 3.1f, 1e-4f);
    // At 200 ms the raw angle is 3.2, which wraps to about -3.083.
    AgAdvanceTime(100);
    EXPECT_LT(AgAgentFacingAt(a, Now()), -3.0f);  // past pi, on the negative side
    AgAdvanceTime(100);
    AgAdvanceTime(0);
    ASSERT_EQ(AgCountSeen(AG_NOTIFY_TURN_DONE, 1), 1u);
    EXPECT_EQ(g_agSeen.back().value, 8u);
    EXPECT_EQ(a->m_facingAngle, -3.0f);
    EXPECT_FALSE(a->IsTurning());
}

TEST_F(AgMoveTest, ALegOfAStandstillSpeedIsClampedAndReplacedByTheNextSpeed) {
    Make(1, 1000, 1000);
    ASSERT_EQ(AgHandle({40, 1, AgBits(0.0f)}), 1);
    ASSERT_EQ(AgHandle({42, 1, AgBits(2000), AgBits(1000), 0, 0}), 1);
    CAgAgent* s = Server(1);
    // At speed 0 the leg would never end, so its duration is held at the longest time allowed.
    EXPECT_EQ(s->m_arrival - AgGetServerTime(), AG_TIME_MAX_MS);
    ASSERT_EQ(AgHandle({40, 1, AgBits(100.0f)}), 1);
    // No tick has run in between, so all 1000 units remain: 10 s at the new speed.
    EXPECT_EQ(s->m_arrival - AgGetServerTime(), 10000u);
}

TEST_F(AgMoveTest, AnUpdateMeetingAPendingSpeedLogsAndGoesOn) {
    Make(1, 1000, 1000);
    ASSERT_EQ(AgHandle({42, 1, AgBits(1200), AgBits(1000), 0, 0}), 1);
    ASSERT_EQ(AgHandle({44, 1, AgBits(0.5f), 3}), 1);
    AgLogWatch log;
    // Thirty ticks make 3 s, and each must return 1: the logged condition is no refusal.
    for (u32 i = 0; i < 30; ++i) ASSERT_EQ(Tick(100), 1);
    EXPECT_EQ(log.Count(u"speed change and no movement"), 1u);
    EXPECT_EQ(Server(1)->m_pos.x, 1200.0f);
    EXPECT_FALSE(Server(1)->m_flags & AG_FLAG_SPEED_PENDING);
}

// A timer item of the modules above: key 0, run in time order with the agents.
struct CountingItem : AgTimerItem {
    std::vector<u32>* order;
    u32 tag;
    void Update() override {
        order->push_back(tag);
        // Leaves the queue from inside its own update, so each item records its tag once.
        AgTimerUnschedule(this);
    }
};

TEST_F(AgMoveTest, TimerRunsItemsByDueTimeThenKey) {
    AgTimer* timer = &AgGetView(AG_SERVER)->timer;
    std::vector<u32> order;
    CountingItem items[4];
    // Items 1 and 2 share the time 20, and the lower key 3 lets item 2 run first. Item 3 is taken
    // out before it is due and never runs.
    const u32 due[4] = {50, 20, 20, 70};
    const u32 keys[4] = {0, 9, 3, 1};
    for (u32 i = 0; i < 4; ++i) {
        items[i].order = &order;
        items[i].tag = i;
        items[i].m_key = keys[i];
        AgTimerSchedule(timer, &items[i], timer->now + due[i]);
    }
    AgTimerUnschedule(&items[3]);
    // Returns the wait until the next item, here 50 - 30 = 20, or -1 once the queue is empty.
    EXPECT_EQ(AgTimerAdvance(timer, 30), 20);
    EXPECT_EQ(order, (std::vector<u32>{2, 1}));
    EXPECT_EQ(AgTimerAdvance(timer, 100), -1);
    EXPECT_EQ(order, (std::vector<u32>{2, 1, 0}));
}

// An item that reschedules itself at the same instant until the timer is congested.
struct StuckItem : AgTimerItem {
    void Update() override {
        AgTimer* t = m_queue;
        // Rescheduling at the current instant keeps time from moving on, and only the congested
        // flag ends it.
        if (!t->congested) AgTimerSchedule(t, this, t->now);
        else AgTimerUnschedule(this);
    }
};

TEST_F(AgMoveTest, MoreThan4095EventsAtOneInstantRunAMillisecondLater) {
    AgTimer* timer = &AgGetView(AG_SERVER)->timer;
    // Sized once up front, because the queue holds pointers to the elements and a reallocation
    // would leave them dangling.
    std::vector<StuckItem> items(4200);
    for (u32 i = 0; i < items.size(); ++i) {
        items[i].m_key = i + 1;
        AgTimerSchedule(timer, &items[i], timer->now + 10);
    }
    AgLogWatch log;
    const u32 start = timer->now;
    // The clock still gets its full 10 ms. The result 1 says that the items left over are due one
    // millisecond later.
    EXPECT_EQ(AgTimerAdvance(timer, 10), 1);
    EXPECT_EQ(log.Count(u"run 1 ms later"), 1u);
    EXPECT_EQ(timer->now, start + 10);
    u32 waiting = 0;
    // An item's queue pointer is null once it is unscheduled, so this counts those still waiting.
    for (const StuckItem& s : items) waiting += s.m_queue != nullptr;
    EXPECT_GT(waiting, 0u);
    for (u32 i = 0; i < 10 && waiting; ++i) {
        AgTimerAdvance(timer, 1);
        waiting = 0;
        for (const StuckItem& s : items) waiting += s.m_queue != nullptr;
    }
    EXPECT_EQ(waiting, 0u);
}

TEST_F(AgMoveTest, GridCellsFollowTheAgentAndQueriesFindIt) {
    Make(1, 1000, 1000);
    BitArray found;
    AgGridQuery(&AgGetView(AG_LOCAL)->grid, AG_LAYER_BODY, AgRect{0, 0, 1, 1}, &found);
    EXPECT_TRUE(BitArrayGetBit(found, 1));
    ASSERT_EQ(AgHandle({45, 1, AgBits(9000), AgBits(9000), 0}), 1);
    // The bit array is reused with bit 1 still set, so this also shows that a query clears earlier
    // results.
    AgGridQuery(&AgGetView(AG_LOCAL)->grid, AG_LAYER_BODY, AgRect{0, 0, 1, 1}, &found);
    EXPECT_FALSE(BitArrayGetBit(found, 1));
    // With cells of 2048 units, 9000 falls in cell 4 on both axes, and the disc from 8962 to 9038
    // stays inside it.
    AgGridQuery(&AgGetView(AG_LOCAL)->grid, AG_LAYER_BODY, AgRect{4, 4, 5, 5}, &found);
    EXPECT_TRUE(BitArrayGetBit(found, 1));
}

}  // namespace
