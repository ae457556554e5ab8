// Tooltips: opened for the frame under the mouse, replaced, closed, and placed against their owner.
#include "Engine/Frame/FrInternal.h"
#include "Engine/Frame/tests/FrInputTestSupport.h"

namespace {

// A tooltip frame that measures 40 x 20.
u32 TipProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_MEASURE) {
        auto* m = reinterpret_cast<const FrameMeasure*>(value);
        m->result[0] = 40;
        m->result[1] = 20;
        return 1;
    }
    return FrInputTestProc(msg, value, out);
}

class FrTooltipTest : public FrInputFixture {
protected:
    u32 Tip() { return FrameGetChild(0, FRAME_CHILD_TOOLTIP); }
    FrameRect TipRect() {
        Step();
        return FrameGetFrameRect(Tip());
    }
};

TEST_F(FrTooltipTest, MovingOntoAChildOfTheOwnTooltipFrameKeepsIt) {
    const u32 f = Make(100, 100, 100, 100);
    FrameSetTooltip(f, 0, TipProc, 0, 0);
    Move(150, 150);
    const u32 tip = Tip();
    ASSERT_NE(tip, 0u);
    // A child of the tooltip frame that takes the mouse.
    const float pos[2] = {0, 0}, size[2] = {40, 20};
    const u32 child = FrameCreate(tip, 0, 0, FrInputTestProc, 0, nullptr);
    FrameSetRect(child, pos, size);
    Step();
    const FrameRect r = FrameGetFrameRect(tip);
    Move(r.left + 5, r.bottom + 5);
    EXPECT_EQ(FrameGetMouseOverFrame(), child);
    EXPECT_EQ(Tip(), tip);
}

TEST_F(FrTooltipTest, MovingBetweenTwoFramesWithTooltipsReplacesItAtOnce) {
    const u32 a = Make(100, 100, 100, 100);
    const u32 b = Make(300, 100, 100, 100);
    FrameSetTooltip(a, 0, TipProc, 1, 0);
    FrameSetTooltip(b, 0, TipProc, 2, 0);
    Move(150, 150);
    const u32 first = Tip();
    ASSERT_NE(first, 0u);
    Move(350, 150);
    EXPECT_FALSE(FrameIsValid(first));
    EXPECT_NE(Tip(), 0u);
    EXPECT_EQ(TipRect().left, 400);
}

TEST_F(FrTooltipTest, ClearingTheHoveredFramesTooltipClosesItAndSettingItOpensANewOne) {
    const u32 f = Make(100, 100, 100, 100);
    FrameSetTooltip(f, 0, TipProc, 0, 0);
    Move(150, 150);
    ASSERT_NE(Tip(), 0u);
    FrameClearTooltip(f);
    EXPECT_EQ(Tip(), 0u);
    EXPECT_FALSE(FrameHasTooltip(f));
    const u32 data[3] = {1, 2, 3};
    FrameSetTooltip(f, 0, TipProc, reinterpret_cast<uptr>(data), sizeof(data));
    EXPECT_NE(Tip(), 0u);
    EXPECT_TRUE(FrameHasTooltip(f));
}

TEST_F(FrTooltipTest, TheTooltipFrameNeverTakesTheMouse) {
    const u32 f = Make(100, 100, 100, 100);
    const u32 beside = Make(200, 200, 100, 100);
    FrameSetTooltip(f, 0, TipProc, 0, 0);
    Move(150, 150);
    const u32 tip = Tip();
    ASSERT_NE(tip, 0u);
    Take();
    // The tooltip frame covers (200, 200) .. (240, 220), over the frame beside.
    Move(210, 210);
    Down(210, 210);
    Up(210, 210);
    EXPECT_EQ(FrameGetMouseOverFrame(), beside);
    EXPECT_TRUE(TakeOf(tip).empty());
}

TEST_F(FrTooltipTest, AnchorAndPlacementFlagsPutTheTooltipAgainstItsOwner) {
    struct Case {
        u32 anchor;
        u32 placement;
        float offset[2];
        float left;
        float bottom;
    };
    // The owner spans (100, 100) .. (200, 200); the tooltip is 40 x 20.
    const Case cases[] = {
        {12, 3, {0, 0}, 200, 200},  // the defaults: lower-left corner on the upper-right corner
        {2, 2, {0, 0}, 100, 140},   // from the left edge, centred vertically
        {1, 8, {0, 0}, 130, 80},    // hanging below the lower edge, centred
        {4, 4, {5, -5}, 165, 135},  // ending on the right edge, with an offset
    };
    const u32 f = Make(100, 100, 100, 100);
    FrameSetTooltip(f, 0, TipProc, 0, 0);
    Move(150, 150);
    ASSERT_NE(Tip(), 0u);
    FrameRect r = TipRect();
    EXPECT_EQ(r.left, 200);
    EXPECT_EQ(r.bottom, 200);
    for (const Case& c : cases) {
        FrameSetTooltipAnchor(f, c.anchor, c.placement, c.offset);
        r = TipRect();
        EXPECT_EQ(r.left, c.left) << c.anchor << " " << c.placement;
        EXPECT_EQ(r.bottom, c.bottom) << c.anchor << " " << c.placement;
        EXPECT_EQ(r.right - r.left, 40);
    }
}

TEST_F(FrTooltipTest, DestroyingTheOwnerClosesItsTooltip) {
    const u32 f = Make(100, 100, 100, 100);
    FrameSetTooltip(f, 0, TipProc, 0, 0);
    Move(150, 150);
    ASSERT_NE(Tip(), 0u);
    FrameDestroy(f);
    EXPECT_EQ(Tip(), 0u);
}

}  // namespace
