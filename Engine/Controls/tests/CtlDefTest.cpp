// The base procedure: Tab order inside focus groups, groups that never keep the focus, the enabled
// state a group hands down, and the flat parts of a control without a skin.
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Gr/GrBuild.h"

namespace {

// Drives CtlDefProc and CtlDefGroupProc through frames built by the fixture: keys, clicks,
// enabling and repainting go in, and the focused frame, the enabled state and the models on a
// layer are read back. A group is a plain frame with the group procedure pushed on top of it,
// while an ordinary control runs CtlDefProc directly. The last test calls into the code under test
// with unusable arguments, in child processes, and looks for the source position in the report.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

u32 PlainProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}

// Asks its base for a part of kind 0 on layer 5 and of kind 1 on layer 4 whenever those layers are
// rebuilt.
u32 AskerProc(const FrameMsg* msg, uptr value, uptr out) {
    // Answering the class query puts CtlDefProc beneath this procedure, which is how the two paint
    // requests below come to reach it.
    if (msg->code == FRAME_MSG_CLASS_QUERY) reinterpret_cast<FrameClassQuery*>(value)->base = CtlDefProc;
    if (msg->code == FRAME_MSG_REPAINTED) {
        const auto* p = reinterpret_cast<const FrameRepaintedMsg*>(value);
        // Bit n of the mask stands for layer n: 0x20 is 1 << 5 and 0x10 is 1 << 4, so a part is
        // requested only for a layer being rebuilt.
        if (p->mask & 0x20) FrameSendPaint(msg->frameId, 0, 0, &p->content, 5, nullptr);
        if (p->mask & 0x10) FrameSendPaint(msg->frameId, 1, 0, &p->content, 4, nullptr);
    }
    return FrameDefaultProc(msg, value, out);
}

class CtlDefTest : public CtlFixture {
protected:
    u32 Group(u32 in = 0, u32 style = 0) {
        const u32 g = Make(PlainProc, 0, style, 0, 0, 600, 400, in);
        FramePushHandler(g, CtlDefGroupProc, 0);
        return g;
    }
    u32 Control(u32 in, float x, u32 style = CTL_STYLE_FOCUSABLE) {
        return Make(CtlDefProc, 0, style, x, 10, 40, 20, in);
    }
};
using CtlDefDeathTest = CtlDefTest;

TEST_F(CtlDefTest, TabMovesOnlyInsideAFocusGroupAndWraps) {
    // Outside every group Tab does nothing.
    const u32 loose = Control(0, 700);
    const u32 other = Control(0, 800);
    FrameSetFocus(loose);
    Tap(KEY_TAB);
    EXPECT_EQ(FrameGetFocus(), loose);

    const u32 g = Group();
    const u32 a = Control(g, 10), b = Control(g, 60), c = Control(g, 110);
    FrameSetFocus(a);
    Tap(KEY_TAB);
    EXPECT_EQ(FrameGetFocus(), b);
    Tap(KEY_TAB);
    Tap(KEY_TAB);
    EXPECT_EQ(FrameGetFocus(), a);  // wrapped
    Tap(KEY_TAB, FRAME_MOD_SHIFT);
    EXPECT_EQ(FrameGetFocus(), c);  // from the first back to the last
    // From c, Tab alone would go to a and Shift+Tab to b, so a focus still on c shows that Tab
    // with Ctrl or Alt does not walk.
    for (u32 mods : {u32{FRAME_MOD_CTRL}, u32{FRAME_MOD_ALT}, u32{FRAME_MOD_CTRL | FRAME_MOD_SHIFT}}) {
        Tap(KEY_TAB, mods);
        EXPECT_EQ(FrameGetFocus(), c) << mods;
    }
    (void)other;
}

TEST_F(CtlDefTest, TabSkipsWhatCannotTakeTheFocusAndStaysOnALoneControl) {
    const u32 g = Group();
    const u32 a = Control(g, 10);
    Control(g, 60, 0);  // not focusable
    const u32 off = Control(g, 110);
    FrameEnable(off, 0);
    FrameSetFocus(a);
    // Both neighbours are passed over, one for its style and one for being disabled, so the walk
    // comes round to its start in either direction.
    Tap(KEY_TAB);
    EXPECT_EQ(FrameGetFocus(), a);
    Tap(KEY_TAB, FRAME_MOD_SHIFT);
    EXPECT_EQ(FrameGetFocus(), a);
}

TEST_F(CtlDefTest, AGroupGivesTheFocusToItsFirstControlOrAway) {
    const u32 g = Group();
    Control(g, 10, 0);
    const u32 second = Control(g, 60);
    FrameSetFocus(g);
    EXPECT_EQ(FrameGetFocus(), second);

    const u32 empty = Group();
    Control(empty, 10, 0);
    const u32 off = Control(empty, 60);
    FrameEnable(off, 0);
    FrameSetFocus(empty);
    // The focus was on second until now, so 0 shows that a group without a willing control drops
    // it rather than leaving it where it was.
    EXPECT_EQ(FrameGetFocus(), 0u);
}

TEST_F(CtlDefTest, AButtonZeroPressTakesTheFocusOnlyWithStyle1024) {
    const u32 plain = Control(0, 100, 0);
    const u32 focusable = Control(0, 200);
    Click(110, 20);
    EXPECT_NE(FrameGetFocus(), plain);
    Click(210, 20);
    EXPECT_EQ(FrameGetFocus(), focusable);
}

TEST_F(CtlDefTest, AGroupHandsItsEnabledStateDownButNotIntoTopLevelChildren) {
    const u32 g = Group();
    const u32 a = Control(g, 10);
    const u32 inner = Make(PlainProc, 0, 0, 100, 0, 100, 100, g);
    const u32 deep = Control(inner, 10);
    const u32 top = Make(PlainProc, 0, CTL_STYLE_TOP_LEVEL, 300, 0, 100, 100, g);
    const u32 below = Control(top, 10);
    // A group's state overwrites its children's: after FrameEnable(g, 1) this control is enabled
    // again, although it had been switched off on its own.
    FrameEnable(a, 0);  // individually disabled first
    FrameEnable(g, 0);
    for (u32 f : {a, inner, deep}) EXPECT_FALSE(FrameIsEnabled(f)) << f;
    EXPECT_TRUE(FrameIsEnabled(below));
    FrameEnable(g, 1);
    for (u32 f : {a, inner, deep, below}) EXPECT_TRUE(FrameIsEnabled(f)) << f;
}

TEST_F(CtlDefTest, AControlWithoutASkinDrawsNoBackgroundButFlatParts) {
    const u32 f = Make(AskerProc, 0, 0, 10, 10, 50, 30);
    EXPECT_EQ(LayerOf(f, 0).Count(), 0u);  // kind 0 from the frame system itself
    EXPECT_EQ(LayerOf(f, 5).Count(), 0u);  // kind 0 asked by the control
    ASSERT_EQ(LayerOf(f, 4).Count(), 1u);
    EXPECT_EQ(GrGetColorMaterialSeenForTest()->color, FrameGetLayerColor(4));
}

TEST_F(CtlDefDeathTest, ChecksNameTheirSource) {
    ExeTestDeathStyle();
    const u32 f = Make(PlainProc, 0, 0, 0, 0, 10, 10);
    const struct {
        const char* where;
        void (*run)(u32 frame);
    } cases[] = {
        {"CtlDef(68)", [](u32) { CtlDefFocusWalk(0, 0); }},
        {"CtlDef(258)",
         [](u32 frame) {
             uptr instance = 0, w = 0;
             const FrameMsg m = {frame, FRAME_MSG_CREATE, &instance, 0, 0, 0};
             CtlDefProc(&m, reinterpret_cast<uptr>(&w), 0);
         }},
        {"CtlDef(174)",
         [](u32 frame) {
             uptr instance = 0, w = 0;
             const FrameMsg m = {frame, FRAME_MSG_CREATE, &instance, 0, 0, 0};
             CtlDefGroupProc(&m, reinterpret_cast<uptr>(&w), 0);
         }},
    };
    for (const auto& c : cases) {
        // EXPECT_EXIT runs the case in a child process, so the failed check ends that child and
        // the loop goes on. The empty pattern accepts any output; the position is sought in the
        // last report instead.
        EXPECT_EXIT(c.run(f), testing::ExitedWithCode(1), "") << c.where;
        EXPECT_NE(ExeTestLastReport().find(c.where), std::string::npos) << c.where;
    }
}

}  // namespace
