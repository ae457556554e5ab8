// Mouse input through the headless window: picking, capture, hover, popups and drag and drop.
#include <algorithm>

#include "Engine/Frame/FrInternal.h"
#include "Engine/Frame/tests/FrInputTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// The tests read a log of received messages. Take returns lines that begin with the frame's
// number, TakeOf gives one frame's lines without it; a bare Take() throws away what was logged so
// far.
class FrMouseTest : public FrInputFixture {};

// Compares whole lines, so "38 0" does not match "38 1".
bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(FrMouseTest, AFrameWithMaskZeroPassesEveryEventToTheFrameBelow) {
    const u32 below = Make(100, 100, 200, 200);
    const u32 above = Make(100, 100, 200, 200);
    // The second argument sets mask bits and the third clears them, so this call leaves the frame
    // accepting nothing.
    FrameSetMouseFlags(above, 0, 0xFFFFFFFFu);
    Move(150, 150);
    EXPECT_EQ(FrameGetMouseOverFrame(), below);
    Down(150, 150);
    Up(150, 150);
    EXPECT_TRUE(TakeOf(above).empty());
    Move(160, 160);
    Down(160, 160);
    const Lines heard = TakeOf(below);
    EXPECT_TRUE(Has(heard, "28 1")) << ::testing::PrintToString(heard);
}

TEST_F(FrMouseTest, AModalFrameStopsPickingBelowItEvenWhereItIsNotHit) {
    const u32 below = Make(0, 0, 800, 800);
    const u32 modal = Make(500, 500, 100, 100, FRAME_STYLE_MODAL);
    Move(100, 100);
    // The point is inside the lower frame and outside the modal one. The search ends at the modal
    // frame all the same, so nothing is under the mouse.
    EXPECT_EQ(FrameGetMouseOverFrame(), 0u);
    Move(550, 550);
    EXPECT_EQ(FrameGetMouseOverFrame(), modal);
    FrameDestroy(modal);
    // The mouse does not move here; the step alone has to pick the frame that is now under it.
    Step();
    EXPECT_EQ(FrameGetMouseOverFrame(), below);
}

TEST_F(FrMouseTest, ACapturedButtonFollowsTheMouseOffTheFrameWithOverZero) {
    const u32 f = Make(100, 100, 100, 100);
    Move(150, 150);
    Down(150, 150);
    Take();
    Move(400, 400);
    Up(400, 400);
    // The last number tells whether the mouse is over the frame. Both points are outside it, so
    // the move and the release arrive with 0.
    EXPECT_EQ(TakeOf(f), (Lines{"36 0", "38 0"}));
}

TEST_F(FrMouseTest, ASecondButtonKeepsTheHoverFrameWhichGetsTheSecondPress) {
    const u32 a = Make(100, 100, 100, 100);
    const u32 b = Make(300, 100, 100, 100);
    FrameSetMouseFlags(b, FRAME_MOUSE_RIGHT, 0);
    Move(150, 150);
    Down(150, 150);
    // The left button is still captured by a, so the hover stays there although b lies under the
    // mouse and would accept the right button.
    Move(350, 150);
    EXPECT_EQ(FrameGetMouseOverFrame(), a);
    Take();
    Down(350, 150, 1);
    EXPECT_EQ(FrameGetMouseOverFrame(), a);
    const Lines heard = Take();
    EXPECT_TRUE(Has(heard, std::to_string(a) + " 28 1")) << ::testing::PrintToString(heard);
    EXPECT_FALSE(Has(heard, std::to_string(b) + " 28 1"));
    Up(350, 150, 1);
    Up(350, 150);
    // Releasing the last button does not pick again. The hover changes with the next mouse move,
    // which is why the test then moves by one pixel.
    EXPECT_EQ(FrameGetMouseOverFrame(), a);
    Move(351, 150);
    EXPECT_EQ(FrameGetMouseOverFrame(), b);
}

TEST_F(FrMouseTest, PressingOutsideAPopupClosesItButPressingOnItsParentDoesNot) {
    const u32 parent = Make(100, 100, 300, 300);
    const u32 popup = Make(10, 10, 50, 50, FRAME_STYLE_POPUP, parent);
    // This point lies on the parent but not on the popup; (900, 900) lies on neither, and only
    // that press closes the popup.
    Move(300, 300);
    Down(300, 300);
    Up(300, 300);
    EXPECT_TRUE(FrameIsValid(popup));
    Down(120, 120);
    Up(120, 120);
    EXPECT_TRUE(FrameIsValid(popup));
    Down(900, 900);
    Up(900, 900);
    EXPECT_FALSE(FrameIsValid(popup));
}

TEST_F(FrMouseTest, TheRightButtonIsButton1AndTheMiddleButton2AsTheMasksHaveThem) {
    const struct {
        u32 down, up;
        u32 mask;  // the frame accepts this button only
        bool heard;
        u32 button;  // held while the button is down
    } cases[] = {
        {PLAT_WM_RBUTTONDOWN, PLAT_WM_RBUTTONUP, FRAME_MOUSE_RIGHT, true, 1},
        {PLAT_WM_MBUTTONDOWN, PLAT_WM_MBUTTONUP, FRAME_MOUSE_MIDDLE, true, 2},
        {PLAT_WM_RBUTTONDOWN, PLAT_WM_RBUTTONUP, FRAME_MOUSE_MIDDLE, false, 1},
        {PLAT_WM_MBUTTONDOWN, PLAT_WM_MBUTTONUP, FRAME_MOUSE_RIGHT, false, 2},
    };
    for (const auto& c : cases) {
        const u32 f = Make(100, 100, 100, 100);
        FrameSetMouseFlags(f, c.mask, FRAME_MOUSE_LEFT);
        Move(150, 150);
        Take();
        Post(c.down, 0, 150, 150);
        EXPECT_EQ(Has(TakeOf(f), "28 1"), c.heard) << c.down << " " << c.mask;
        // The button state is kept even if no frame accepts the press, so this also holds in the
        // cases where heard is false.
        EXPECT_TRUE(FrameIsButtonDown(c.button)) << c.down;
        // Turns 1 into 2 and 2 into 1, which checks that the other button was not taken for this
        // one.
        EXPECT_FALSE(FrameIsButtonDown(3 - c.button)) << c.down;
        Post(c.up, 0, 150, 150);
        EXPECT_FALSE(FrameIsButtonDown(c.button)) << c.down;
        FrameDestroy(f);
        Step();
    }
}

TEST_F(FrMouseTest, TheExtraButtonsArriveAsKeys110And111) {
    const u32 f = Make(100, 100, 100, 100);
    // Extra buttons travel as key messages, which go to the focused frame and not to the one under
    // the mouse.
    FrameSetFocus(f);
    Take();
    for (u32 n : {1u, 2u}) {
        // The high word of wParam names the extra button: 1 becomes key 110 and 2 becomes key 111.
        Post(PLAT_WM_XBUTTONDOWN, n << 16, 150, 150);
        Post(PLAT_WM_XBUTTONUP, n << 16, 150, 150);
    }
    EXPECT_EQ(TakeOf(f), (Lines{"24 110", "26 110", "24 111", "26 111"}));
}

struct DragScene {
    u32 source;
    u32 target;
};

class FrDragTest : public FrMouseTest {
protected:
    // The source starts a drag when pressed; the target accepts when told to.
    DragScene Scene(u32 flags, bool accept) {
        DragScene s;
        s.source = Make(100, 100, 100, 100);
        s.target = Make(400, 100, 100, 100);
        // Without the drop bit the target would not take part in the drag.
        FrameSetMouseFlags(s.target, FRAME_MOUSE_DROP, 0);
        const u32 source = s.source;
        // Captures the frame number by value because the scene is a local that is gone when the
        // reaction runs.
        FrInputTestWorld().react[source] = [source, flags](u32 code, uptr) {
            // Static, so the address given to FrameBeginDrag stays valid after the reaction
            // returns.
            static const u32 data = 0x1234;
            // The drag begins inside the press message, so the button is already down when it
            // starts.
            if (code == FRAME_MSG_MOUSE_DOWN) FrameBeginDrag(source, 0, flags, 7, &data, sizeof(data));
        };
        if (accept) {
            // A target accepts by writing 1 through the pointer in the drag-over message. Without
            // this reaction nothing is written and the drag counts as refused.
            FrInputTestWorld().react[s.target] = [](u32 code, uptr value) {
                if (code == FRAME_MSG_DRAG_OVER)
                    *reinterpret_cast<i32*>(reinterpret_cast<const FrameDragMsg*>(value)->accept) = 1;
            };
        }
        return s;
    }
};

TEST_F(FrDragTest, ADragWithFlagBit0SurvivesTheReleaseAndDropsOnTheNextPress) {
    const DragScene s = Scene(1, true);
    Move(150, 150);
    Down(150, 150);
    Up(150, 150);
    Move(450, 150);
    Take();
    Down(450, 150);
    const Lines target = [&] {
        Lines all = Take();
        Lines out;
        for (const std::string& l : all)
            if (l.rfind(std::to_string(s.target) + " ", 0) == 0) out.push_back(l);
        EXPECT_TRUE(Has(all, std::to_string(s.source) + " 30 1")) << ::testing::PrintToString(all);
        return out;
    }();
    const std::string id = std::to_string(s.target);
    // Guards the iterator range below, which would run past the end of a shorter list.
    ASSERT_GE(target.size(), 3u);
    EXPECT_EQ(Lines(target.begin(), target.begin() + 3), (Lines{id + " 34", id + " 32", id + " 33 0"}));
    Up(450, 150);
    // The press that dropped is used up by the drag and must not turn up later as an ordinary
    // press on the target.
    EXPECT_FALSE(Has(Take(), id + " 28 1"));
}

TEST_F(FrDragTest, ATargetThatNeverAcceptsGetsNoDropAndTheSourceHearsZero) {
    const DragScene s = Scene(0, false);
    Move(150, 150);
    Down(150, 150);
    Move(450, 150);
    Take();
    Up(450, 150);
    const Lines all = Take();
    EXPECT_FALSE(Has(all, std::to_string(s.target) + " 32"));
    // The target is still asked at the release, code 34. Since it does not accept, the drop
    // message 32 is left out and the source hears 30 with 0.
    EXPECT_TRUE(Has(all, std::to_string(s.target) + " 34"));
    EXPECT_TRUE(Has(all, std::to_string(s.source) + " 30 0")) << ::testing::PrintToString(all);
}

TEST_F(FrDragTest, EscapeEndsADragWithoutADropAndOtherwiseClosesThePopup) {
    const DragScene s = Scene(0, true);
    Move(150, 150);
    Down(150, 150);
    Move(450, 150);
    Take();
    Press(FRAME_KEY_ESCAPE);
    const Lines all = Take();
    EXPECT_FALSE(Has(all, std::to_string(s.target) + " 32"));
    EXPECT_TRUE(Has(all, std::to_string(s.source) + " 30 0")) << ::testing::PrintToString(all);
    // Button and key are let go first, so the second Escape is a new press with no drag in
    // progress and reaches the popup.
    Up(450, 150);
    Release(FRAME_KEY_ESCAPE);
    const u32 popup = Make(700, 700, 50, 50, FRAME_STYLE_POPUP);
    Press(FRAME_KEY_ESCAPE);
    EXPECT_FALSE(FrameIsValid(popup));
}

TEST_F(FrMouseTest, HidingTheHoverFrameMakesTheNextRenderStepPickANewOne) {
    const u32 below = Make(100, 100, 200, 200);
    const u32 above = Make(100, 100, 200, 200);
    Move(150, 150);
    EXPECT_EQ(FrameGetMouseOverFrame(), above);
    FrameShow(above, 0);
    // The hidden frame is replaced by a fresh pick in this step, without any mouse message.
    Step();
    EXPECT_EQ(FrameGetMouseOverFrame(), below);
    EXPECT_FALSE(FrameIsMouseOver(above));
}

TEST_F(FrMouseTest, AFrameDisabledWhileItHoldsACaptureHearsTheReleaseWithOverZero) {
    const u32 f = Make(100, 100, 100, 100);
    Move(150, 150);
    Down(150, 150);
    Take();
    FrameEnable(f, 0);
    // The release is sent while the frame is being disabled, before the button really goes up. The
    // real release later must not be delivered a second time.
    const Lines heard = TakeOf(f);
    EXPECT_TRUE(Has(heard, "38 0")) << ::testing::PrintToString(heard);
    EXPECT_EQ(FrameGetMouseOverFrame(), 0u);
    Up(150, 150);
    EXPECT_FALSE(Has(TakeOf(f), "38 0"));
}

TEST_F(FrMouseTest, TheWheelGoesToTheTopmostFrameAcceptingIt) {
    const u32 below = Make(100, 100, 200, 200);
    const u32 above = Make(100, 100, 200, 200);
    FrameSetMouseFlags(below, FRAME_MOUSE_WHEEL, 0);
    Take();
    // The wheel message carries a screen point; the headless window's client area starts at (0, 0).
    Post(PLAT_WM_MOUSEWHEEL, static_cast<u32>(120) << 16, 150, 150);
    EXPECT_EQ(TakeOf(below), (Lines{"39 1"}));
    EXPECT_TRUE(TakeOf(above).empty());
}

// Records the event layer would never make still end cleanly.
TEST_F(FrMouseTest, MalformedMouseRecordsAreDroppedOrHandledWithoutAPosition) {
    const u32 f = Make(100, 100, 100, 100);
    // The bit pattern of positive infinity as a float; these records carry coordinates as raw
    // 32-bit words.
    const u32 inf = 0x7F800000u;
    Queue(26, {5, 0, inf, inf, 0, 0});  // no position
    Queue(24, {9, 0, 0, 0, 1, 0});      // no such button
    Queue(27, {0, 0, 0, 0, 0, 0});      // a release without a press
    Queue(23, {5, 0, 0, 0, 0, 0});      // locked movement with nothing held
    Queue(24, {0, 0, 0});               // short
    Step();
    EXPECT_EQ(FrameGetMouseOverFrame(), 0u);
    EXPECT_TRUE(TakeOf(f).empty());
    // An ordinary move afterwards shows that the bad records left the input state usable.
    Move(150, 150);
    EXPECT_EQ(FrameGetMouseOverFrame(), f);
}

TEST_F(FrMouseTest, ButtonsReleasedOutOfOrderEachEndTheirOwnCapture) {
    const u32 f = Make(100, 100, 100, 100);
    FrameSetMouseFlags(f, FRAME_MOUSE_RIGHT, 0);
    Move(150, 150);
    Down(150, 150, 0);
    Down(150, 150, 1);
    Take();
    // The button pressed first is released first. The right button's capture must survive this and
    // get its own release message.
    Up(150, 150, 0);
    EXPECT_EQ(TakeOf(f), (Lines{"38 1"}));
    Up(150, 150, 1);
    EXPECT_EQ(TakeOf(f), (Lines{"38 1"}));
    EXPECT_EQ(FrameFromId(f)->input.captured, 0u);
}

TEST_F(FrMouseTest, AFrameDestroyedInEveryRoleLeavesNoReferenceBehind) {
    // The frame becomes drop target, tooltip owner, focus, hover frame, button and key holder and
    // drag source before it is destroyed.
    const u32 f = Make(100, 100, 100, 100);
    FrameSetMouseFlags(f, FRAME_MOUSE_DROP, 0);
    FrameSetTooltip(f, 0, FrInputTestProc, 0, 0);
    FrameSetFocus(f);
    Move(150, 150);
    EXPECT_EQ(FrNonclientFrame(), FrameFromId(f));
    EXPECT_NE(FrameGetChild(0, FRAME_CHILD_TOOLTIP), 0u);
    Down(150, 150);
    Press(65);
    FrameBeginDrag(f, 0, 0, 1, nullptr, 0);
    Move(152, 152);
    // These checks make sure the frame really holds its roles; otherwise the checks after the
    // destruction would pass without proving anything.
    ASSERT_TRUE(FrameFromId(f)->state & FRAME_STATE_DROP_TARGET);
    ASSERT_EQ(FrameFromId(f)->input.pressed, 1u);
    ASSERT_NE(FrameFromId(f)->input.captured, 0u);
    FrameDestroy(f);
    EXPECT_EQ(FrameGetMouseOverFrame(), 0u);
    EXPECT_EQ(FrameGetFocus(), 0u);
    EXPECT_EQ(FrNonclientFrame(), nullptr);
    EXPECT_EQ(FrameGetChild(0, FRAME_CHILD_TOOLTIP), 0u);
    // The button, the key and the drag were still open when the frame went, so these late events
    // must find no trace of it.
    Up(152, 152);
    Release(65);
    Move(160, 160);
    EXPECT_EQ(FrameGetMouseOverFrame(), 0u);
}

TEST_F(FrMouseTest, LockedMovementGoesToTheCapturingFramesOnlyWhileAButtonIsHeld) {
    const u32 f = Make(100, 100, 100, 100);
    Move(150, 150);
    Down(150, 150);
    Take();
    const u32 dx = 0x3C23D70Au;  // 0.01f
    Queue(23, {5, 0, dx, dx, 1, 0});
    Step();
    // The movement arrives as code 37 without an over value, unlike the ordinary captured move,
    // which is logged as code 36 with one.
    EXPECT_EQ(TakeOf(f), (Lines{"37"}));
    Up(150, 150);
    Take();
    Queue(23, {5, 0, dx, dx, 0, 0});  // after the last button went up: ignored
    Step();
    EXPECT_TRUE(TakeOf(f).empty());
}

}  // namespace
