// Frame ids, creating, closing and destroying frames, and the state word.
#include <thread>

#include "Engine/Frame/tests/FrTestSupport.h"

namespace {

// Checks the life of a frame from creation to the reuse of its id, and the flags that decide
// whether it is shown, enabled or interactive. Test procedures answer close queries and
// notifications according to global switches, and log what they hear so that the order can be
// compared. The fixture for closing resets those switches before each test. Death tests cover dead
// ids, repeated destruction and calls from another thread.
EXE_TEST_DATA_DIR_ENVIRONMENT();

using FrRecordTest = FrSystemTest;

// A parent of 0 places the frame under the root, whose id is 1.
u32 Child(u32 parent = 0, u32 style = 0, FrameProc proc = nullptr) {
    return FrameCreate(parent, style, 0, proc, 0, nullptr);
}

TEST_F(FrRecordTest, IdsComeBackOnlyAfterTheNextTimeStepNewestFirst) {
    EXPECT_FALSE(FrameIsValid(0));
    const u32 a = Child();
    const u32 b = Child();
    EXPECT_EQ(FrameGetParent(a), 1u);  // the root
    EXPECT_EQ(FrameGetParent(1), 0u);
    EXPECT_TRUE(FrameDestroy(a));
    EXPECT_TRUE(FrameDestroy(b));
    EXPECT_FALSE(FrameIsValid(a));
    EXPECT_FALSE(FrameDestroy(a));  // a dead id is accepted quietly
    // Ids released in the current time step are held back, so c gets an id of its own. This keeps
    // a stale id from naming a new frame within the same step.
    const u32 c = Child();
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    Run(16);
    EXPECT_FALSE(FrameIsValid(b));
    // The ids come back last in, first out: b was destroyed after a, so it is handed out first.
    EXPECT_EQ(Child(), b);
    EXPECT_EQ(Child(), a);
}

// Procedures that answer the close and the notifications as the test says.
u32 g_vetoBy7;
u32 g_vetoByParent;
u32 g_answerOwn;
bool g_destroyOnNotify3;

// Acts as both the closing frame and its parent. Notifications to the frame itself are logged as
// own, those about a child as child, so one log shows the path of each notification.
u32 ClosingProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        // A non-zero answer refuses the close. Nothing is logged here, so the query does not
        // appear in the expected sequences.
        case FRAME_MSG_CLOSE_QUERY:
            *reinterpret_cast<u32*>(out) = g_vetoBy7;
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            FrTestNote("own " + std::to_string(n->code));
            // The frame is gone after this call, so msg must not be used any more; the write to
            // out relies on out outliving the frame.
            if (n->code == FRAME_NOTIFY_DESTROYED && g_destroyOnNotify3) FrameDestroy(msg->frameId);
            *reinterpret_cast<u32*>(out) = g_answerOwn;
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            FrTestNote("child " + std::to_string(n->code));
            // The parent's veto goes through the data pointer of the notification, not through
            // out. It is written for the close notification alone, since the others are not asking
            // a question.
            if (n->code == FRAME_NOTIFY_CLOSE) *reinterpret_cast<u32*>(n->data) = g_vetoByParent;
            return 0;
        }
        case FRAME_MSG_DESTROY:
            FrTestNote("11");
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

class FrClosingTest : public FrSystemTest {
protected:
    void SetUp() override {
        g_vetoBy7 = g_vetoByParent = g_answerOwn = 0;
        g_destroyOnNotify3 = false;
        FrSystemTest::SetUp();
    }
};

TEST_F(FrClosingTest, VetoesKeepTheFrame) {
    const u32 parent = Child(0, 0, ClosingProc);
    const u32 frame = Child(parent, 0, ClosingProc);
    g_vetoBy7 = 1;
    EXPECT_FALSE(FrameRequestClose(frame));
    EXPECT_TRUE(FrameIsValid(frame));
    // The first veto is lifted before the second is set, so each one is shown to be enough by
    // itself.
    g_vetoBy7 = 0;
    g_vetoByParent = 1;
    EXPECT_FALSE(FrameRequestClose(frame));
    EXPECT_TRUE(FrameIsValid(frame));
    g_vetoByParent = 0;
    FrTestLog().clear();
    EXPECT_TRUE(FrameRequestClose(frame));
    EXPECT_FALSE(FrameIsValid(frame));
    // The parent hears of the destruction (3) before the frame's own procedure gets code 11, so
    // the frame still exists while its parent reacts.
    EXPECT_EQ(FrTestLog(), (std::vector<std::string>{"own 1", "child 1", "own 3", "child 3", "11"}));
}

TEST_F(FrClosingTest, AFrameAnsweringItsOwnNotificationKeepsItFromTheParent) {
    const u32 parent = Child(0, 0, ClosingProc);
    FrTestLog().clear();
    g_answerOwn = 1;
    const u32 frame = Child(parent, 0, ClosingProc);
    // Creation sends notification 2 to the frame first. Its answer of 1 stops it there, so there
    // is no line for child 2.
    EXPECT_EQ(FrTestLog(), (std::vector<std::string>{"own 2"}));
    g_answerOwn = 0;
    FrTestLog().clear();
    FrameDestroy(frame);
    EXPECT_EQ(FrTestLog(), (std::vector<std::string>{"own 3", "child 3", "11"}));
}

TEST_F(FrClosingTest, DestroyingItselfInNotification3EndsTheDestruction) {
    const u32 frame = Child(0, 0, ClosingProc);
    const u32 child = Child(frame, 0, ClosingProc);
    // Both frames use this procedure, so each one tries to destroy itself when its own
    // notification 3 arrives. The outer call still returns true, although the nested call did the
    // work.
    g_destroyOnNotify3 = true;
    FrTestLog().clear();
    EXPECT_TRUE(FrameDestroy(frame));
    EXPECT_FALSE(FrameIsValid(frame));
    EXPECT_FALSE(FrameIsValid(child));
    // The nested destruction ran once: one code 11 for each frame.
    u32 destroys = 0;
    for (const std::string& line : FrTestLog()) destroys += line == "11";
    EXPECT_EQ(destroys, 2u);
}

u32 g_createdCount;

u32 CreatedProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATED) ++g_createdCount;
    return FrameDefaultProc(msg, value, out);
}

// Destroys a new child from within the parent's creation notification, while FrameCreate for that
// child is still running.
u32 KillNewChildProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->code == FRAME_NOTIFY_CREATED) FrameDestroy(n->frameId);
    }
    return FrameDefaultProc(msg, value, out);
}

TEST_F(FrRecordTest, AFrameDestroyedByNotification2NeverHearsCode10) {
    g_createdCount = 0;
    const u32 parent = Child(0, 0, KillNewChildProc);
    const u32 frame = Child(parent, 0, CreatedProc);
    // FrameCreate returns the id even though the frame is already dead, so a non-zero result does
    // not prove that the frame exists.
    EXPECT_NE(frame, 0u);
    EXPECT_FALSE(FrameIsValid(frame));
    EXPECT_EQ(g_createdCount, 0u);
}

// Answers 7, a value that differs from both plain states 0 and 1, so a result passed back from the
// delivery can be told from the unchanged state.
u32 StateProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_ENABLED || msg->code == FRAME_MSG_SHOWN)
        FrTestNote(std::to_string(msg->code) + " " + std::to_string(value));
    return msg->code == FRAME_MSG_ENABLED || msg->code == FRAME_MSG_SHOWN ? 7 : FrameDefaultProc(msg, value, out);
}

TEST_F(FrRecordTest, EnableAndShowSendOnlyOnAChange) {
    const u32 f = Child(0, 0, StateProc);
    // Without a change the call returns the current state and sends nothing. With a change it
    // returns what the procedure answered.
    EXPECT_EQ(FrameEnable(f, 1), 1u);
    EXPECT_EQ(FrameEnable(f, 5), 1u);  // any non-zero value means enabled
    EXPECT_TRUE(FrTestLog().empty());
    EXPECT_EQ(FrameEnable(f, 0), 7u);  // the delivery's result
    EXPECT_FALSE(FrameIsEnabled(f));
    EXPECT_EQ(FrameEnable(f, 0), 0u);
    EXPECT_EQ(FrameEnable(f, 3), 7u);
    EXPECT_TRUE(FrameIsEnabled(f));
    const u32 hidden = Child(0, FRAME_STYLE_HIDDEN, StateProc);
    EXPECT_FALSE(FrameIsVisible(hidden));
    EXPECT_EQ(FrameShow(hidden, 0), 0u);
    // The value is delivered as given: enabling with 3 arrives as 3, not as 1.
    EXPECT_EQ(FrTestLog(), (std::vector<std::string>{"12 0", "12 3"}));
    EXPECT_EQ(FrameShow(hidden, 1), 7u);
    EXPECT_TRUE(FrameIsVisible(hidden));
}

TEST_F(FrRecordTest, AncestorsDecideShownAndEnabledInWindow) {
    const u32 window = Child(0, FRAME_STYLE_TOP_LEVEL);
    const u32 panel = Child(window);
    const u32 button = Child(panel);
    FrameShow(panel, 0);
    // Hiding the panel leaves the button's own flag alone. FrameIsVisible reads that flag, while
    // FrameIsShown also takes the ancestors into account.
    EXPECT_FALSE(FrameIsShown(button));
    EXPECT_TRUE(FrameIsVisible(button));
    FrameShow(panel, 1);
    EXPECT_TRUE(FrameIsShown(button));
    FrameEnable(1, 0);  // above the window: not looked at
    EXPECT_TRUE(FrameIsEnabledInWindow(button));
    // This frame has no top-level ancestor to stop the walk, so the disabled root counts and the
    // answer is false.
    EXPECT_FALSE(FrameIsEnabledInWindow(Child(0)));  // no window: the walk reaches the root
    FrameEnable(1, 1);
    FrameEnable(window, 0);
    EXPECT_FALSE(FrameIsEnabledInWindow(button));
    const u32 disabled = Child(0, FRAME_STYLE_DISABLED);
    EXPECT_FALSE(FrameIsEnabled(disabled));
}

TEST_F(FrRecordTest, InteractiveLooksAtEveryAncestorUpToTheRoot) {
    const u32 window = Child(0, FRAME_STYLE_TOP_LEVEL);
    const u32 button = Child(Child(window));
    EXPECT_TRUE(FrameIsInteractive(button));
    FrameEnable(1, 0);  // above the window: looked at, unlike the window-bounded test
    EXPECT_FALSE(FrameIsInteractive(button));
    EXPECT_TRUE(FrameIsEnabledInWindow(button));
    FrameEnable(1, 1);
    for (u32 bit : {u32(FRAME_STATE_CLIPPED), u32(FRAME_STATE_HIDDEN), u32(FRAME_STATE_FADED),
                    u32(FRAME_STATE_DISABLED)}) {
        // The bits are written straight into the state word, so each can be tested alone, and are
        // cleared again before the next round. The window is two levels above the button, so the
        // answer has to come from the walk up the ancestors.
        FrameFromId(window)->state |= bit;
        EXPECT_FALSE(FrameIsInteractive(button)) << bit;
        FrameFromId(window)->state &= ~bit;
    }
    EXPECT_TRUE(FrameIsInteractive(button));
}

TEST_F(FrRecordTest, StateAndStyleWords) {
    const u32 f = FrameCreate(0, 0x8000 | FRAME_STYLE_POPUP, 42, nullptr, 0, u"name");
    EXPECT_EQ(FrameTestStyle(f, 0xFFFFFFFF), 0x8000u | FRAME_STYLE_POPUP);
    EXPECT_EQ(FrameGetChildId(f), 42u);
    EXPECT_FALSE(FrameIsClosing(f));
    EXPECT_EQ(FrameFromId(f)->state, 0x4104u);
    FrameEnableRenderMsg(f, false);
    FrameSetOpacityNotify(f, true);
    FrameSetHideWithInterface(f, false);
    // The three calls flip one bit each: 0x4000 goes off, 0x1000 and 0x400 go on, which makes
    // 0x1504.
    EXPECT_EQ(FrameFromId(f)->state, 0x4104u ^ 0x4000u ^ 0x1000u ^ 0x400u);
    FrameSetUserData(f, ~uptr{0});
    EXPECT_EQ(FrameGetUserData(f), ~uptr{0});
    // The change rule: new = toggle ^ (set | (old & ~clear)).
    CFrame* r = FrameFromId(f);
    const u32 saved = r->state;
    r->state = 0xF4;
    // Worked through: 0xF4 without 0x30 is 0xC4, setting 0x1 gives 0xC5, and toggling 0x101 gives
    // 0x1C4. Bit 0 is both set and toggled and ends up clear, which proves that the toggle comes
    // last.
    FrameChangeState(r, 0x1, 0x30, 0x101);
    EXPECT_EQ(r->state, 0x101u ^ (0x1u | 0xC4u));
    // The made-up value must not remain, since the frame is still alive and its real state is
    // needed when it is torn down.
    r->state = saved;
}

using FrRecordDeathTest = FrRecordTest;

TEST_F(FrRecordDeathTest, StaleIdsAndMisuseAreFailedChecks) {
    ExeTestDeathStyle();
    // Static so that the lambdas can use it without a capture and still convert to function
    // pointers.
    static u32 dead;
    dead = Child();
    FrameDestroy(dead);
    const struct {
        void (*fn)();
    } cases[] = {
        {[] { FrameEnable(dead, 1); }},
        {[] { FrameGetUserData(dead); }},
        {[] { FrameSendMsg(dead, 64, 0, 0); }},
        {[] { FrameIsClosing(0); }},
        {[] { FrameCreate(dead, 0, 0, nullptr, 0, nullptr); }},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EXIT(cases[i].fn(), testing::ExitedWithCode(1), "") << i;
}

u32 g_victim;

// Code 11 comes after notification 3, so destroying here is too late. Inside notification 3 the
// same call is allowed.
u32 DestroyOtherOn11Proc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_DESTROY) FrameDestroy(g_victim);
    return FrameDefaultProc(msg, value, out);
}

TEST_F(FrRecordDeathTest, DestroyingAFrameAgainAfterItsNotification3IsAFailedCheck) {
    ExeTestDeathStyle();
    // A code 11 handler destroys its own frame, or an ancestor of it.
    for (bool ancestor : {false, true}) {
        const auto destroyAgain = [ancestor] {
            const u32 parent = Child();
            const u32 child = Child(parent, 0, DestroyOtherOn11Proc);
            // Naming the parent reaches the child again through its ancestor, while the child's
            // own destruction is still in progress.
            g_victim = ancestor ? parent : child;
            FrameDestroy(child);
        };
        EXPECT_EXIT(destroyAgain(), testing::ExitedWithCode(1), "") << ancestor;
        EXPECT_NE(ExeTestLastReport().find("destroyed again"), std::string::npos) << ancestor;
    }
}

TEST_F(FrRecordDeathTest, CallsFromAnotherThreadAreFailedChecks) {
    ExeTestDeathStyle();
    const auto fromAnotherThread = [] {
        // The root's id is valid, so the thread is the only thing wrong with this call.
        std::thread t([] { FrameGetParent(1); });
        t.join();
    };
    EXPECT_EXIT(fromAnotherThread(), testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("another thread"), std::string::npos);
}

}  // namespace
