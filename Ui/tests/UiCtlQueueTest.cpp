// The placement container and the frame queue: nearest edges, aligned children, the one shown child
// across queues by priority and order, the children's requests, and the order counter.
#include <string>
#include <vector>

#include "Base/rtl/tests/TestFileEnv.h"
#include "Engine/Frame/tests/FrTestSupport.h"
#include "Os/tests/ExeTestReport.h"
#include "Ui/Controls/UiCtl.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Children and the listener write to the same log, so a comparison also checks the order between a
// child's notice and the UI message.
std::vector<std::string> g_queueSeen;
u32 g_keepShown = 0;  // what a child leaves in the ask-hide word
u32 g_layouts = 0;

u32 ChildProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_MEASURE: {
            // The fixed 50 by 20 is what the container test's expected positions are worked out
            // from.
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            m->result[0] = 50;
            m->result[1] = 20;
            return 0;
        }
        case CTL_FRAMEQUEUE_SHOWN:
            g_queueSeen.push_back(std::to_string(FrameGetChildId(msg->frameId)) + " shown");
            return 0;
        case CTL_FRAMEQUEUE_ASK_HIDE:
            g_queueSeen.push_back(std::to_string(FrameGetChildId(msg->frameId)) + " ask");
            // Writing 0 refuses to be hidden. With g_keepShown at 0 the word is left as the queue
            // set it.
            if (g_keepShown) *reinterpret_cast<u32*>(value) = 0;
            return 0;
        case CTL_FRAMEQUEUE_WAITING:
            g_queueSeen.push_back(std::to_string(FrameGetChildId(msg->frameId)) + " waiting");
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

// Hears the UI message and counts the containers' layouts.
u32 ListenerProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == UI_MSG_QUEUED_FRAME_SHOWN) g_queueSeen.push_back("ui " + std::to_string(value));
    return FrameDefaultProc(msg, value, out);
}
// Counts and passes on, so the frame it is pushed onto still does its layout.
u32 LayoutCountProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_LAYOUT) ++g_layouts;
    return FrameDefaultProc(msg, value, out);
}

// Each test drives queues by messages and compares the log after every move. Current child and
// order counter are shared by all queues, so a test must destroy its queues before it ends.
class UiCtlQueueTest : public FrSystemTest {
protected:
    void WindowSize(i32* width, i32* height) override {
        *width = 1280;
        *height = 1024;
    }
    void SetUp() override {
        FrSystemTest::SetUp();
        // The globals outlive a test, so each one has to begin by clearing what the last left
        // behind.
        g_queueSeen.clear();
        g_keepShown = 0;
        g_layouts = 0;
        listener = FrameCreate(0, 0, 0, ListenerProc, 0, nullptr);
        FrameSubscribe(listener, UI_MSG_QUEUED_FRAME_SHOWN);
    }
    u32 Queue(i32 priority, u32 style = 0) {
        // The value is the address of this function's own parameter, valid only until Queue
        // returns, so the queue has to read its priority during creation.
        const u32 q = FrameCreate(0, style, 0, UiFrameQueueProc, reinterpret_cast<uptr>(&priority), nullptr);
        const float pos[2] = {0, 0}, size[2] = {400, 300};
        FrameSetRect(q, pos, size);
        return q;
    }
    static u32 Add(u32 queue, u32 id) {
        const UiPlacementChild c = {0, id, ChildProc, 0};
        // The queue writes the new frame here; it stays 0 if nothing is written.
        u32 child = 0;
        FrameSendMsg(queue, CTL_FRAMEQUEUE_ADD, reinterpret_cast<uptr>(&c), reinterpret_cast<uptr>(&child));
        return child;
    }
    // Speaks as the child does, to its parent queue. The requests that ask a question write to
    // answer; the others leave it null.
    static void Report(u32 child, u32 code, u32* answer = nullptr) {
        FrameNotifyParent(child, code, reinterpret_cast<uptr>(answer), 0);
    }
    std::vector<std::string> Seen() {
        std::vector<std::string> out;
        // Taking the log also empties it, so each check sees only what happened since the last
        // one. Some tests call it just to discard the set-up's entries.
        out.swap(g_queueSeen);
        return out;
    }
    static u32 Current() { return UiFrameQueueGetCurrent(); }

    u32 listener = 0;
};
using UiCtlQueueDeathTest = UiCtlQueueTest;

using Strings = std::vector<std::string>;

TEST(UiNearestEdgeFlags, ARectangleTakesTheEdgesItIsNearest) {
    // Each axis picks the smallest of three distances: low edge, high edge, and centre to centre,
    // which sets no flag. At x = 1100 and width 100 these are 1100, 80 and 510, so right wins. At
    // (590, 487) the centres coincide. At x = -500 they are 500, 1680 and 1090, so left wins even
    // outside the parent.
    const struct {
        float x, y, w, h;
        u32 want;
    } cases[] = {
        {10, 10, 100, 50, UI_PLACE_LEFT | UI_PLACE_BOTTOM},
        {1100, 900, 100, 50, UI_PLACE_RIGHT | UI_PLACE_TOP},
        {590, 487, 100, 50, 0},
        {10, 487, 100, 50, UI_PLACE_LEFT},
        {590, 10, 100, 50, UI_PLACE_BOTTOM},
        // Equally near both edges: the left (bottom) one.
        {0, 0, 1280, 1024, UI_PLACE_LEFT | UI_PLACE_BOTTOM},
        // Outside the parent the distances still decide.
        {-500, 2000, 100, 50, UI_PLACE_LEFT | UI_PLACE_TOP},
    };
    const float parent[2] = {1280, 1024};
    for (const auto& c : cases) {
        const float pos[2] = {c.x, c.y}, size[2] = {c.w, c.h};
        EXPECT_EQ(UiNearestEdgeFlags(pos, size, parent), c.want) << c.x << " " << c.y;
    }
}

TEST_F(UiCtlQueueTest, AContainerAlignsItsChildrenToItsNearestEdges) {
    const u32 box = FrameCreate(0, 0, 0, UiPlacementContainerProc, 0, nullptr);
    FramePushHandler(box, LayoutCountProc, 0);
    const u32 child = UiPlacementAdd(box, 0, 5, ChildProc, 0);
    EXPECT_EQ(UiPlacementGetChild(box, 5), child);
    const struct {
        float x, y;
        // The box is 200 by 100 and the child 50 by 20: right gives 200 - 50 = 150, top 100 - 20 =
        // 80, centred 75 and 40. At x = 440 the box's centre is 100 from the window's, nearer than
        // the edges at 440 and 640.
        float childX, childY;
    } cases[] = {
        {100, 100, 0, 0},        // left edge nearer the left than the centre the centre
        {1000, 800, 150, 80},    // right and top
        {440, 362, 75, 40},      // centred
    };
    for (const auto& c : cases) {
        const float pos[2] = {c.x, c.y}, size[2] = {200, 100};
        FrameSetRect(box, pos, size);
        Run(1);
        // Starting at -1 makes a geometry that was not filled in differ from a valid position of
        // 0.
        float at[2] = {-1, -1}, got[2] = {-1, -1};
        FrameGetGeometry(child, at, got, nullptr, nullptr);
        EXPECT_EQ(at[0], c.childX) << c.x;
        EXPECT_EQ(at[1], c.childY) << c.x;
        EXPECT_EQ(got[0], 50);
    }
    // A move that keeps the flags lays nothing out again.
    const u32 before = g_layouts;
    // One unit each way brings the centres to 99 apart, still the nearest, so the flags do not
    // change.
    const float moved[2] = {441, 363};
    FrameSetPos(box, moved);
    Run(1);
    EXPECT_EQ(g_layouts, before);
    FrameSendMsg(box, CTL_PLACE_REMOVE, 5, 0);
    EXPECT_EQ(UiPlacementGetChild(box, 5), 0u);
    FrameDestroy(box);
}

TEST_F(UiCtlQueueTest, OneChildIsShownAcrossQueuesInTheOrderQueued) {
    const u32 q1 = Queue(0), q2 = Queue(0);
    const u32 a = Add(q1, 1);
    const u32 b = Add(q2, 2);
    EXPECT_EQ(Current(), a);
    EXPECT_TRUE(FrameIsShown(a));
    EXPECT_FALSE(FrameIsShown(b));
    // The child hears first and the UI message follows. The second child, though in another queue,
    // gets nothing until its turn.
    EXPECT_EQ(Seen(), (Strings{"1 shown", "ui 1"}));
    Report(a, UI_QUEUE_CHILD_DONE);
    EXPECT_EQ(Current(), b);
    EXPECT_FALSE(FrameIsShown(a));
    // A finished child is not destroyed. Its user data, which holds its order number while it is
    // queued, now carries the mark instead.
    EXPECT_EQ(FrameGetUserData(a), UI_QUEUE_NOT_QUEUED);
    EXPECT_EQ(Seen(), (Strings{"ui 0", "2 shown", "ui 1"}));
    FrameDestroy(q1);
    FrameDestroy(q2);
}

TEST_F(UiCtlQueueTest, AHigherPriorityWinsThenTheEarliestQueued) {
    const u32 low = Queue(0), high = Queue(1), low2 = Queue(0);
    const u32 first = Add(low, 1);  // shown at once: nothing else waits
    const u32 a = Add(low, 2);
    const u32 b = Add(low2, 3);
    const u32 c = Add(high, 4);
    Seen();
    std::vector<u32> order;
    // Finishing the current child makes the queue pick the next at once, so Current walks the
    // whole order and returns 0 when none is left.
    for (u32 shown = first; shown; shown = Current()) {
        order.push_back(shown);
        Report(shown, UI_QUEUE_CHILD_DONE);
    }
    // Child 4 overtakes through its priority, but only once the first is done: a higher priority
    // does not displace a child already shown. Children 2 and 3 follow by order number, across two
    // queues.
    EXPECT_EQ(order, (std::vector<u32>{first, c, a, b}));
    for (u32 q : {low, high, low2}) FrameDestroy(q);
}

TEST_F(UiCtlQueueTest, AHiddenChildStaysCurrentUntilItIsDone) {
    const u32 q = Queue(0);
    const u32 a = Add(q, 1);
    const u32 b = Add(q, 2);
    // Adding the second child tells the current one that another is waiting behind it.
    EXPECT_EQ(Seen(), (Strings{"1 shown", "ui 1", "1 waiting"}));
    Report(a, UI_QUEUE_CHILD_HIDE);
    EXPECT_FALSE(FrameIsShown(a));
    // Hiding does not give up the turn, so the waiting child stays hidden although nothing is on
    // show.
    EXPECT_EQ(Current(), a);
    EXPECT_FALSE(FrameIsShown(b));
    EXPECT_EQ(Seen(), Strings{"ui 0"});
    u32 answer = 0;
    Report(a, UI_QUEUE_CHILD_IS_CURRENT, &answer);
    EXPECT_EQ(answer, 1u);
    Report(a, UI_QUEUE_CHILD_ANY_WAITING, &answer);
    EXPECT_EQ(answer, 1u);
    Report(b, UI_QUEUE_CHILD_IS_CURRENT, &answer);
    EXPECT_EQ(answer, 0u);
    Report(a, UI_QUEUE_CHILD_DONE_VISIBLE);
    EXPECT_EQ(Current(), b);
    // There is no second "ui 0" here, since the hiding was announced before.
    EXPECT_EQ(Seen(), (Strings{"2 shown", "ui 1"}));
    // Queued again, a child goes to the end and waits its turn.
    Report(a, UI_QUEUE_CHILD_AGAIN);
    Report(b, UI_QUEUE_CHILD_ANY_WAITING, &answer);
    EXPECT_EQ(answer, 1u);
    Report(b, UI_QUEUE_CHILD_DONE);
    EXPECT_EQ(Current(), a);
    FrameDestroy(q);
}

TEST_F(UiCtlQueueTest, WaitingIsToldOnlyWithinTheSameQueue) {
    const u32 q1 = Queue(0), q2 = Queue(0);
    Add(q1, 1);
    Seen();
    Add(q2, 2);
    EXPECT_TRUE(Seen().empty());
    Add(q1, 3);
    // Only the current child's own queue counts: child 2 in the other queue brought no notice,
    // child 3 in this one does.
    EXPECT_EQ(Seen(), Strings{"1 waiting"});
    FrameDestroy(q1);
    FrameDestroy(q2);
}

TEST_F(UiCtlQueueTest, RemovingAsksTheShownChildAndDestroysAWaitingOne) {
    const u32 q = Queue(0);
    const u32 a = Add(q, 1);
    const u32 b = Add(q, 2);
    Seen();
    // A waiting child is destroyed without being asked; only the one on show gets the ask message.
    FrameSendMsg(q, CTL_FRAMEQUEUE_REMOVE, 2, 0);
    EXPECT_FALSE(FrameIsValid(b));
    // Destroyed, a child is dequeued with hiding, which is announced.
    EXPECT_EQ(Seen(), Strings{"ui 0"});
    FrameSendMsg(q, CTL_FRAMEQUEUE_REMOVE, 99, 0);  // no such child
    g_keepShown = 1;
    FrameSendMsg(q, CTL_FRAMEQUEUE_REMOVE, 1, 0);
    EXPECT_EQ(Seen(), Strings{"1 ask"});
    EXPECT_TRUE(FrameIsShown(a));
    // Refusing to hide keeps the child visible and alive, yet it has lost its place in the queue,
    // so nothing is current.
    EXPECT_EQ(Current(), 0u);
    // Shown but no longer queued: nothing.
    FrameSendMsg(q, CTL_FRAMEQUEUE_REMOVE, 1, 0);
    EXPECT_TRUE(Seen().empty());
    u32 got = 0;
    // It can still be found by id, because lookup goes by the queue's children and not by what is
    // queued.
    FrameSendMsg(q, CTL_FRAMEQUEUE_GET_CHILD, 1, reinterpret_cast<uptr>(&got));
    EXPECT_EQ(got, a);
    FrameSendMsg(q, CTL_FRAMEQUEUE_CLEAR, 0, 0);
    EXPECT_FALSE(FrameIsValid(a));
    FrameDestroy(q);
}

TEST_F(UiCtlQueueTest, AQueueCanGoWithItsLastChild) {
    const u32 q = Queue(0, UI_QUEUE_STYLE_SELF_DESTROY);
    const u32 a = Add(q, 1);
    const u32 b = Add(q, 2);
    // The style takes effect only when the last child goes. With b left, the queue survives and b
    // moves up.
    FrameDestroy(a);
    EXPECT_TRUE(FrameIsValid(q));
    EXPECT_EQ(Current(), b);
    FrameDestroy(b);
    EXPECT_FALSE(FrameIsValid(q));
    EXPECT_EQ(Current(), 0u);
    // A queue destroyed with waiting children leaves nothing current.
    const u32 other = Queue(0, UI_QUEUE_STYLE_SELF_DESTROY);
    Add(other, 1);
    Add(other, 2);
    // Here the children go as part of the queue's own destruction, with one shown and one waiting;
    // neither may be left as the current one.
    FrameDestroy(other);
    EXPECT_EQ(Current(), 0u);
}

TEST_F(UiCtlQueueTest, OrderNumbersSkipTheNotQueuedMarkAndRestartWithTheFirstQueue) {
    // Taking a number advances the counter first, so 0xFFFFFFFD gives 0xFFFFFFFE. The next value,
    // 0xFFFFFFFF, is passed over and 0 follows.
    UiFrameQueueSetCounterForTest(0xFFFFFFFDu);
    EXPECT_EQ(UiFrameQueueTakeNumber(), 0xFFFFFFFEu);
    EXPECT_EQ(UiFrameQueueTakeNumber(), 0u);
    EXPECT_EQ(UiFrameQueueTakeNumber(), 1u);
    UiFrameQueueSetCounterForTest(1234);
    const u32 q = Queue(0);
    // The first queue resets the counter, so this is 1. A queue still alive from elsewhere would
    // prevent the restart, and the number would be 1235.
    EXPECT_EQ(FrameGetUserData(Add(q, 1)), 1u);
    const u32 q2 = Queue(5);  // the registry is not empty: no restart
    EXPECT_EQ(FrameGetUserData(Add(q2, 1)), 2u);
    FrameDestroy(q);
    FrameDestroy(q2);
}

TEST_F(UiCtlQueueDeathTest, MisuseIsAFailedCheck) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The creation value is the address of the priority, so 0 is a null pointer and must stop the
    // creation.
    EXPECT_EXIT(FrameCreate(0, 0, 0, UiFrameQueueProc, 0, nullptr), testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("UiFrameQueue(99)"), std::string::npos);
    const u32 q = Queue(0);
    // This message insists that the child exists, whereas CTL_FRAMEQUEUE_REMOVE passes over an id
    // it does not know.
    EXPECT_EXIT(FrameSendMsg(q, CTL_PLACE_REMOVE, 7, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(FrameSendMsg(q, CTL_FRAMEQUEUE_GET_CHILD, 7, 0), testing::ExitedWithCode(1), "");
    FrameDestroy(q);
}

}  // namespace
