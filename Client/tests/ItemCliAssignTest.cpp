// Item assignments, item timers and items lying in the world, against the local test peer on
// 127.0.0.1: the item messages and the agent messages come from the peer, the server view's clock
// advances by its ticks, the item views report their calls to a recorder.
#include <bit>
#include <cmath>
#include <limits>

#include "Base/rtl/Log.h"
#include "Client/Item/ItemCliInternal.h"
#include "Client/tests/ItemCliTestFixture.h"
#include "Engine/Agent/tests/AgTestSupport.h"
#include "Engine/AgentView/tests/support/AvCallRecorder.h"

namespace {

// Initialising this at namespace scope registers the environment before main starts the tests.
// GoogleTest takes ownership of it, so nothing here deletes the pointer.
testing::Environment* const g_assignDataDir =
    testing::AddGlobalTestEnvironment(new ExeTestDataDirEnvironment);

using ItemClient::CItem;

// Puts the float's bit pattern into a message word, so 1.0f travels as 0x3F800000 and not as the
// integer 1. This also lets the refusal cases send NaN and infinity unchanged.
u32 Seconds(f32 s) {
    return std::bit_cast<u32>(s);
}

class ItemCliAssignTest : public clitest::ItemCliFixture {
protected:
    std::map<u32, u32> PayloadWords() override { return {}; }

    // The agent messages come first, then the fixture's own set-up, and last the world bounds,
    // which are set inside a client task.
    void SetUp() override {
        AgMsgRegister();  // before the connection holds the channel
        ItemCliFixture::SetUp();
        InTask([] {
            const f32 bounds[4] = {0, 0, 20000, 20000};
            AgSetWorldBounds(bounds);
        });
    }
    // Undoes SetUp in reverse, so the agent messages are still registered while the fixture shuts
    // down.
    void TearDown() override {
        ItemCliFixture::TearDown();
        AgMsgUnregister();
    }

    // Keeps the create, destroy and owner calls in recorded order. The tests can then compare
    // whole lists, and an unrelated view call does not disturb them.
    std::vector<AvRecordedCall> ViewCalls() const {
        std::vector<AvRecordedCall> out;
        for (const AvRecordedCall& c : avCalls.calls)
            if (c.name.starts_with("AvCreate") || c.name.starts_with("AvDestroy") || c.name == "AvItemSetOwner")
                out.push_back(c);
        return out;
    }
    AvCallRecorder avCalls;

    // The value ends up in the timer's m_assignValue, and an item in the world passes it on as the
    // owner in AvItemSetOwner. The last word is a float in seconds, not milliseconds.
    void Assign(u32 item, u32 value, f32 seconds) { Deliver({310, item, value, Seconds(seconds)}); }
    // Moves the server view's clock; a timer whose due time is reached fires while the message is
    // handled.
    void Tick(u32 ms) { Deliver({31, ms}); }
    // Binds an item to an agent of type 4 by putting the item id in typeData. The 32-bit words are
    // widened one by one because DeliverSlots takes pointer-sized slots.
    void WorldAgent(u32 agent, u32 item) {
        AgCreate c;
        c.id = agent;
        c.type = 4;
        c.typeData = item;
        const std::vector<u32> words = c.Words();
        DeliverSlots(std::vector<uptr>(words.begin(), words.end()));
    }
    void AgentGone(u32 agent) { Deliver({34, agent}); }

    // The defaults are what a missing record or timer leaves behind, so check exists or timer
    // before reading anything into a zero.
    struct State {
        bool exists = false;
        u32 state = 0, agentId = 0, flags = 0;
        bool timer = false;
        u32 value = 0, entries = 0, due = 0, now = 0;
    };
    // Reads the record, its timer and the clock in a single task, so all values belong to the same
    // moment. It copies them because a later message may destroy either object. The timer is
    // looked up by id and not through the record, so one that outlived its record would still
    // show.
    State Of(u32 id) {
        State s;
        InTask([&] {
            ItemCliContext* c = ItemCliGetContext();
            s.now = AgGetServerTime();
            if (const CItem* item = ItemCliItemFind(c, id)) {
                s.exists = true;
                s.state = item->m_state;
                s.agentId = item->m_agentId;
                s.flags = item->m_info.m_itemFlags;
            }
            if (ItemCliItemTimer* t = ItemCliTimerFind(c, id)) {
                s.timer = true;
                s.value = t->m_assignValue;
                s.entries = ListCount(&t->m_entries);
                s.due = t->m_due;
            }
        });
        return s;
    }
};

}  // namespace

TEST_F(ItemCliAssignTest, ASecondAssignmentReplacesTheRunningOne) {
    Connect();
    CompleteItem(5);
    Assign(5, 7, 10.0f);
    State s = Of(5);
    EXPECT_TRUE(s.state & ITEM_STATE_ASSIGNED);
    ASSERT_TRUE(s.timer);
    EXPECT_EQ(s.value, 7u);
    EXPECT_EQ(s.due, s.now + 10000);
    Tick(1000);
    // One second in, the first assignment has 9000 ms left. The new one must count 5000 ms from
    // now and not extend or keep the old due time.
    Assign(5, 8, 5.0f);
    s = Of(5);
    ASSERT_TRUE(s.timer);
    EXPECT_EQ(s.entries, 1u);  // the old timer went with its entry
    EXPECT_EQ(s.value, 8u);
    EXPECT_EQ(s.due, s.now + 5000);
    // Stops one millisecond short of the due time. The next tick of 1 lands exactly on it and must
    // already end the assignment.
    Tick(4999);
    EXPECT_TRUE(Of(5).state & ITEM_STATE_ASSIGNED);
    Tick(1);
    EXPECT_FALSE(Of(5).state & ITEM_STATE_ASSIGNED);
    EXPECT_FALSE(Of(5).timer);
}

TEST_F(ItemCliAssignTest, ADurationThatRoundsToZeroEndsTheAssignmentAtOnce) {
    Connect();
    CompleteItem(5);
    WorldAgent(40, 5);
    avCalls.calls.clear();
    // 0.0004 seconds is 0.4 ms, which rounds to 0. The view is told owner 0 and never sees owner
    // 9, and no timer stays behind.
    Assign(5, 9, 0.0004f);
    const State s = Of(5);
    EXPECT_FALSE(s.state & ITEM_STATE_ASSIGNED);
    EXPECT_FALSE(s.timer);
    EXPECT_EQ(ViewCalls(), (std::vector<AvRecordedCall>{{"AvItemSetOwner", {40, 0}}}));
    // The next bind finds no assignment to show.
    AgentGone(40);
    avCalls.calls.clear();
    WorldAgent(41, 5);
    EXPECT_EQ(ViewCalls(), (std::vector<AvRecordedCall>{{"AvCreateItemView", {41, 5}}}));
}

TEST_F(ItemCliAssignTest, AWorldItemsAssignmentExpiresOnTheServerClock) {
    Connect();
    CompleteItem(5);
    WorldAgent(40, 5);
    Assign(5, 9, 2.0f);
    // Kept to show below that the clock moved by exactly 1999 + 1 ms and by nothing else.
    const u32 start = Of(5).now;
    avCalls.calls.clear();
    Tick(1999);
    EXPECT_TRUE(Of(5).state & ITEM_STATE_ASSIGNED);
    EXPECT_TRUE(ViewCalls().empty());
    Tick(1);
    const State s = Of(5);
    EXPECT_EQ(s.now, start + 2000);
    EXPECT_FALSE(s.state & ITEM_STATE_ASSIGNED);
    EXPECT_FALSE(s.timer);
    EXPECT_EQ(ViewCalls(), (std::vector<AvRecordedCall>{{"AvItemSetOwner", {40, 0}}}));
    // The timer destroyed itself inside its own fire; the queue runs on without it.
    Tick(5000);
    EXPECT_EQ(ViewCalls().size(), 1u);
}

TEST_F(ItemCliAssignTest, TheServerEndingAnAssignmentCancelsItAndSetsTheOwner) {
    Connect();
    // The extra bit 0x1 shows that ending the assignment clears its own flag and leaves the others
    // alone.
    CompleteItem(5, {}, ITEM_FLAG_ASSIGN_END | 0x1);
    WorldAgent(40, 5);
    Assign(5, 9, 30.0f);
    avCalls.calls.clear();
    // Two owner calls must follow in this order: the cancel sets 0, then the message's own owner
    // 77 is applied. The other way round the view would end up without an owner.
    Deliver({347, 5, 77});
    const State s = Of(5);
    EXPECT_FALSE(s.state & ITEM_STATE_ASSIGNED);
    EXPECT_FALSE(s.timer);
    EXPECT_EQ(s.flags, 0x1u);
    EXPECT_EQ(ViewCalls(),
              (std::vector<AvRecordedCall>{{"AvItemSetOwner", {40, 0}}, {"AvItemSetOwner", {40, 77}}}));
    // An item not in the world has no view to tell.
    CompleteItem(6, {}, ITEM_FLAG_ASSIGN_END);
    avCalls.calls.clear();
    // Item 6 has no agent, so the flag is still cleared but no view call is made.
    Deliver({347, 6, 77});
    EXPECT_EQ(Of(6).flags, 0u);
    EXPECT_TRUE(ViewCalls().empty());
}

TEST_F(ItemCliAssignTest, CancellingAnUnassignedItemChangesNothing) {
    Connect();
    CompleteItem(5);
    WorldAgent(40, 5);
    const State before = Of(5);
    avCalls.calls.clear();
    // Calls the cancel directly, without a message, on an item that is bound but has no timer.
    // Even the call with owner 0 must not be made.
    InTask([] {
        ItemCliContext* c = ItemCliGetContext();
        ItemCliAssignCancel(c, ItemCliItemFind(c, 5));
    });
    const State after = Of(5);
    EXPECT_EQ(after.state, before.state);
    EXPECT_FALSE(after.timer);
    EXPECT_TRUE(ViewCalls().empty());
}

TEST_F(ItemCliAssignTest, ABoundAgentShowsTheRunningAssignmentAtOnce) {
    struct Case {
        bool assigned;
        std::vector<AvRecordedCall> calls;
    };
    const Case cases[] = {
        {true, {{"AvCreateItemView", {40, 5}}, {"AvItemSetOwner", {40, 9}}}},
        {false, {{"AvCreateItemView", {40, 5}}}},
    };
    Connect();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.assigned);
        // Drops the record of the previous case, so item 5 starts unassigned on the same
        // connection.
        InTask([] { ItemCliContextReset(ItemCliGetContext()); });
        CompleteItem(5);
        // Assigned before an agent exists, so the owner can reach the view only when the agent is
        // bound. It must come after the view's creation.
        if (k.assigned) Assign(5, 9, 30.0f);
        avCalls.calls.clear();
        WorldAgent(40, 5);
        EXPECT_EQ(ViewCalls(), k.calls);
        EXPECT_EQ(Of(5).agentId, 40u);
        // Ends agent 40 so the next case can create it again under the same id.
        AgentGone(40);
    }
}

TEST_F(ItemCliAssignTest, ALostAgentDestroysTheViewAndUnbindsTheItem) {
    Connect();
    CompleteItem(5);
    WorldAgent(40, 5);
    avCalls.calls.clear();
    AgentGone(40);
    EXPECT_EQ(Of(5).agentId, 0u);
    EXPECT_EQ(ViewCalls(), (std::vector<AvRecordedCall>{{"AvDestroyItemView", {40}}}));
}

TEST_F(ItemCliAssignTest, DestroyingAnAssignedRecordDestroysItsTimerAndNoExpiryFollows) {
    Connect();
    CompleteItem(5);
    WorldAgent(40, 5);
    Assign(5, 9, 2.0f);
    avCalls.calls.clear();
    Deliver({351, 0, 5});
    EXPECT_FALSE(Of(5).exists);
    EXPECT_FALSE(Of(5).timer);
    // Destroying the record may make view calls of its own, so they are taken as the baseline. The
    // tick of 5000 ms runs well past the due time of 2000 ms and must add nothing.
    const std::vector<AvRecordedCall> afterDestroy = ViewCalls();
    Tick(5000);
    EXPECT_EQ(ViewCalls(), afterDestroy);
    // The agent outlives its record: its loss still ends the view.
    AgentGone(40);
    // Looks at the last call alone, since calls from the record's destruction may stand before it.
    EXPECT_EQ(ViewCalls().back(), (AvRecordedCall{"AvDestroyItemView", {40}}));
}

TEST_F(ItemCliAssignTest, TheResetEmptiesTheTimerTable) {
    Connect();
    CompleteItem(5);
    CompleteItem(6);
    Assign(5, 1, 10.0f);
    Assign(6, 2, 20.0f);
    InTask([] {
        ItemCliContext* c = ItemCliGetContext();
        EXPECT_EQ(HashCount(&c->m_timers.m_hash), 2u);
        ItemCliContextReset(c);
        EXPECT_EQ(HashCount(&c->m_timers.m_hash), 0u);
        // The server clock's heap must be empty as well as the table; an entry left there would
        // point at a destroyed timer.
        EXPECT_TRUE(AgGetView(AG_SERVER)->timer.heap.IsEmpty());
    });
    // Passes both former due times, 10000 and 20000 ms, so a timer still scheduled would fire
    // here.
    Tick(30000);
}

TEST_F(ItemCliAssignTest, AnAgentForAnItemWithoutARecordGetsNoViewButItsLossStillEndsOne) {
    Connect();
    u32 lines = 0;
    {
        // The watch lives in an inner scope, and its count is copied out before it ends.
        AgLogWatch watch;
        WorldAgent(40, 123);
        lines = watch.Count(u"without a record");
    }
    EXPECT_EQ(lines, 1u);
    EXPECT_TRUE(ViewCalls().empty());
    AgentGone(40);
    EXPECT_EQ(ViewCalls(), (std::vector<AvRecordedCall>{{"AvDestroyItemView", {40}}}));
}

// ---- Timer entries ---------------------------------------------------------------------------------
namespace {

// Records its actions as "e<first>" and "c<first>".
class RecordingTimer final : public ItemTimer {
public:
    // The log belongs to the test body and not to the timer, so it can still be read after the
    // timer is destroyed.
    explicit RecordingTimer(std::vector<std::string>* log) : ItemTimer(0), m_log(log) {}
    void Expire(u32 first, u32) override { m_log->push_back("e" + std::to_string(first)); }
    void Cancel(u32 first, u32) override { m_log->push_back("c" + std::to_string(first)); }
    std::vector<std::string>* m_log;
};

struct TimerStep {
    char op;  // a: add (first, delay), r: remove (first), t: advance the clock (delay), d: destroy
    u32 first;
    u32 delay;
};

}  // namespace

TEST_F(ItemCliAssignTest, TimerEntries) {
    struct Case {
        const char* name;
        std::vector<TimerStep> steps;
        std::vector<std::string> log;
        i32 dueAfterNow;  // of the timer at the end; -1: not scheduled
    };
    // Worked example for the reschedule case: entries are due at 10 and 30, the clock moves 15,
    // entry 1 fires, and 30 - 15 leaves 15. In the destroy case the delays 30, 10 and 20 give the
    // cancel order 2, 3, 1.
    const Case cases[] = {
        {"equal due times fire newest first",
         {{'a', 1, 10}, {'a', 2, 10}, {'a', 3, 5}, {'t', 0, 10}},
         {"e3", "e2", "e1"},
         -1},
        {"delay 0 runs at once and stores nothing", {{'a', 1, 0}}, {"e1"}, -1},
        {"removing the earliest reschedules", {{'a', 1, 10}, {'a', 2, 20}, {'r', 1, 0}}, {"c1"}, 20},
        {"removing a later entry keeps the schedule", {{'a', 1, 10}, {'a', 2, 20}, {'r', 2, 0}}, {"c2"}, 10},
        {"removing the last unschedules", {{'a', 1, 10}, {'r', 1, 0}, {'t', 0, 50}}, {"c1"}, -1},
        {"removing an absent entry does nothing", {{'a', 1, 10}, {'r', 7, 0}}, {}, 10},
        {"a fire reschedules at the next entry", {{'a', 1, 10}, {'a', 2, 30}, {'t', 0, 15}}, {"e1"}, 15},
        {"destroy cancels from the earliest",
         {{'a', 1, 30}, {'a', 2, 10}, {'a', 3, 20}, {'d', 0, 0}},
         {"c2", "c3", "c1"},
         -1},
    };
    Connect();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> log;
        i32 dueAfterNow = -1;
        // A case runs within one task, and its 't' steps are what moves the clock there.
        InTask([&] {
            AgTimer* clock = &AgGetView(AG_SERVER)->timer;
            RecordingTimer* timer = new RecordingTimer(&log);
            bool alive = true;
            for (const TimerStep& s : k.steps) {
                if (s.op == 'a') ItemTimerAdd(timer, s.first, s.delay, 0);
                if (s.op == 'r') ItemTimerRemove(timer, s.first);
                if (s.op == 't') AgTimerAdvance(clock, i32(s.delay));
                if (s.op == 'd') {
                    ItemTimerDestroy(timer);
                    // After ItemTimerDestroy the pointer must not be read or deleted again.
                    alive = false;
                }
            }
            if (alive) {
                // m_due counts only while the timer sits in a queue; otherwise the result stays
                // -1.
                if (timer->m_queue) dueAfterNow = AgTimeDiff(timer->m_due, clock->now);
                // A plain delete does not run Cancel on entries still pending, which is why the
                // absent-entry case expects an empty log although entry 1 is left.
                delete timer;
            }
        });
        EXPECT_EQ(log, k.log);
        EXPECT_EQ(dueAfterNow, k.dueAfterNow);
    }
}

// ---- Refused messages ------------------------------------------------------------------------------
namespace {

struct AssignRefusal {
    const char* name;
    std::vector<uptr> message;
};
// GoogleTest calls this to print a parameter, which gives the case name in failure output.
void PrintTo(const AssignRefusal& r, std::ostream* os) {
    *os << r.name;
}

class ItemCliAssignRefusalTest : public ItemCliAssignTest,
                                 public testing::WithParamInterface<AssignRefusal> {};

}  // namespace

TEST_P(ItemCliAssignRefusalTest, IsRefusedBeforeAnyChange) {
    Connect();
    CompleteItem(5);
    Deliver({352, 6, 0x10, 1, 0, 0, 0, 0, 0, 10});  // a record without details
    const State before = Of(5);
    const std::vector<uptr>& m = GetParam().message;
    // Sent raw and followed by another message, because the connection is expected to break while
    // handling it.
    ASSERT_TRUE(server.SendSlots(m.data(), u32(m.size())));
    server.Send({12});
    ExpectBroken();
    // Both items are checked because the refused messages name 5, the incomplete 6 or the unknown
    // 7.
    for (u32 id : {5u, 6u}) {
        const State s = Of(id);
        EXPECT_FALSE(s.state & ITEM_STATE_ASSIGNED);
        EXPECT_FALSE(s.timer);
    }
    EXPECT_EQ(Of(5).flags, before.flags);
}

// The durations cover a value that is not a number, one too long (4194.31 s is 4194310 ms), an
// infinite one and one just below zero. The case names become part of the test names, so they may
// hold letters, digits and underscores but no spaces.
INSTANTIATE_TEST_SUITE_P(
    ItemCliAssign, ItemCliAssignRefusalTest,
    testing::Values(AssignRefusal{"NaN", {310, 5, 1, Seconds(std::numeric_limits<f32>::quiet_NaN())}},
                    AssignRefusal{"TooLong", {310, 5, 1, Seconds(4194.31f)}},
                    AssignRefusal{"Infinite", {310, 5, 1, Seconds(std::numeric_limits<f32>::infinity())}},
                    AssignRefusal{"Negative", {310, 5, 1, Seconds(-0.001f)}},
                    AssignRefusal{"NoRecord", {310, 7, 1, Seconds(1.0f)}},
                    AssignRefusal{"NotComplete", {310, 6, 1, Seconds(1.0f)}},
                    AssignRefusal{"EndWithoutRecord", {347, 7, 1}}),
    [](const testing::TestParamInfo<AssignRefusal>& info) { return std::string(info.param.name); });
