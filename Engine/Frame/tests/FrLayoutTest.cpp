// The layout pass: anchors, sizing to content, centring, top-level clamping, the 0.1 rule, frames
// destroyed while measured, late parents, hit tests and clipping.
#include <cmath>
#include <string>

#include "Engine/Frame/tests/FrTestSupport.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Expected numbers in these tests come from this window size: the centred frame lands at (1280 -
// 100) / 2 = 590 and the oversized one is cut at 1280. A different size here changes both.
class FrLayoutTest : public FrSystemTest {
protected:
    // 1280 x 1024 pixels are 1280 x 1024 interface units.
    void WindowSize(i32* width, i32* height) override {
        *width = 1280;
        *height = 1024;
    }
    // x and y place the lower left corner inside the parent; parent 0 makes a top-level frame. The
    // call only records the rectangle, so the tests call Run(1) before they read the resolved
    // position.
    u32 Child(u32 parent, float x, float y, float w, float h, u32 style = 0, FrameProc proc = nullptr) {
        const u32 f = FrameCreate(parent, style, 0, proc, 0, nullptr);
        const float pos[2] = {x, y}, size[2] = {w, h};
        FrameSetRect(f, pos, size);
        return f;
    }
};

// Carries data both ways between a test and MeasureProc: the offered sizes are written by the
// procedure, the remaining fields are answers and switches set by the test.
struct Measured {
    float offeredWidth = 0;
    float offeredHeight = 0;
    float result[2] = {30, 40};
    FrameInsets insets{};
    u32 hitAnswer = 1;
    bool destroyOnMeasure = false;
};
// Shared by the tests in this file and never reset by the fixture code here, so a test that uses
// MeasureProc assigns a fresh Measured{} before its first Run. Otherwise a changed answer or
// destroyOnMeasure from an earlier test would carry over.
Measured g_measured;

// Logs each message before handling it, so the tests can check which codes arrived and in what
// order. The measure and hit answers go through pointers inside the incoming struct, while the
// insets are written to out.
u32 MeasureProc(const FrameMsg* msg, uptr value, uptr out) {
    FrTestNote("code " + std::to_string(msg->code));
    if (msg->code == FRAME_MSG_MEASURE) {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        g_measured.offeredWidth = m->width;
        g_measured.offeredHeight = m->height;
        // The frame is destroyed in the middle of its own measuring and no result is written, so
        // the layout pass must cope with a frame that is gone when the call returns.
        if (g_measured.destroyOnMeasure) {
            FrameDestroy(msg->frameId);
            return 0;
        }
        m->result[0] = g_measured.result[0];
        m->result[1] = g_measured.result[1];
        return 0;
    }
    if (msg->code == FRAME_MSG_INSETS) {
        *reinterpret_cast<FrameInsets*>(out) = g_measured.insets;
        return 0;
    }
    if (msg->code == FRAME_MSG_HIT_FRAME) {
        *reinterpret_cast<FrameHitMsg*>(value)->hit = g_measured.hitAnswer;
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

// Gives the resolved rectangle in window coordinates, not relative to the parent: a child at 5
// inside a parent at 10 reads 15.
FrameRect Rect(u32 f) {
    return FrameGetFrameRect(f);
}

TEST_F(FrLayoutTest, RightTopAnchorsKeepTheirDistanceWhenTheParentGrows) {
    const u32 parent = Child(0, 0, 0, 800, 600);
    // The parent is laid out first because the anchor distances checked below are taken from its
    // 800 x 600 size.
    Run(1);
    const u32 f = FrameCreate(parent, 0, 0, nullptr, 0, nullptr);
    const float pos[2] = {10, 20}, size[2] = {100, 50};
    FrameSetRectAnchored(f, pos, size, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP);
    FrameAnchors a;
    FrameGetAnchors(f, &a);
    EXPECT_EQ(a.flags, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP);
    // Distances run from the parent's right and top edges to the frame's edges: 800 - 10 = 790,
    // 800 - 110 = 690, 600 - 20 = 580 and 600 - 70 = 530.
    EXPECT_FLOAT_EQ(a.left, 790);
    EXPECT_FLOAT_EQ(a.right, 690);
    EXPECT_FLOAT_EQ(a.bottom, 580);
    EXPECT_FLOAT_EQ(a.top, 530);
    Run(1);
    float at[2];
    FrameGetGeometry(f, at, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(at[0], 10);
    EXPECT_FLOAT_EQ(at[1], 20);
    const float grown[2] = {1000, 700};
    const float origin[2] = {0, 0};
    FrameSetRect(parent, origin, grown);
    Run(1);
    float got[2];
    FrameGetGeometry(f, at, got, nullptr, nullptr);
    // The stored distances are applied to the new size: 1000 - 790 = 210 and 700 - 580 = 120. The
    // frame's own size stays 790 - 690 = 100 by 580 - 530 = 50.
    EXPECT_FLOAT_EQ(at[0], 210);
    EXPECT_FLOAT_EQ(at[1], 120);
    EXPECT_FLOAT_EQ(got[0], 100);
    EXPECT_FLOAT_EQ(got[1], 50);
}

TEST_F(FrLayoutTest, WidthSettersFollowTheAnchors) {
    const u32 parent = Child(0, 0, 0, 100, 100);
    const u32 f = FrameCreate(parent, 0, 0, MeasureProc, 0, nullptr);
    // Left and right anchors whose sum passes the parent's width: no negative width.
    const FrameAnchors wide = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP, 70, 0, 70,
                               0};
    FrameSetAnchors(f, &wide);
    g_measured = Measured{};
    // The frame measures 0 wide, so the default answer of 30 cannot play a part in the expected
    // width. The anchors alone would give 100 - 70 - 70 = -40, which has to come out as 0.
    g_measured.result[0] = 0;
    Run(1);
    EXPECT_FLOAT_EQ(Rect(f).right - Rect(f).left, 0);
    EXPECT_FLOAT_EQ(Rect(f).left, 70);
    // Stretching frames keep their width; a negative width becomes 1.
    FrameSetWidth(f, 30);
    FrameAnchors a;
    FrameGetAnchors(f, &a);
    EXPECT_EQ(a.left, 70);
    EXPECT_EQ(a.right, 70);
    const FrameAnchors leftOnly = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, 5, 0, 50, 10};
    FrameSetAnchors(f, &leftOnly);
    FrameSetWidth(f, -4);
    FrameGetAnchors(f, &a);
    // The width -4 is raised to 1, and right follows from the left anchor: 5 + 1 = 6.
    EXPECT_EQ(a.right, 6);
    // With no anchor flags left + right is the width, here 10 + 30 = 40, and half their difference
    // is the shift from the parent's centre. Width 20 with shift 10 gives 20 / 2 - 10 = 0 and 20 /
    // 2 + 10 = 20.
    const FrameAnchors centred = {0, 10, 10, 30, 10};
    FrameSetAnchors(f, &centred);
    FrameSetWidth(f, 20);  // centre offset (30 - 10) / 2 = 10 stays
    FrameGetAnchors(f, &a);
    EXPECT_EQ(a.left, 0);
    EXPECT_EQ(a.right, 20);
}

TEST_F(FrLayoutTest, AFrameWithoutRectangleSitsAtTheContentCornerSizedByItsMeasure) {
    g_measured = Measured{};
    const u32 parent = Child(0, 100, 200, 400, 300);
    const u32 f = FrameCreate(parent, 0, 0, MeasureProc, 0, nullptr);
    Run(1);
    const FrameRect r = Rect(f);
    EXPECT_FLOAT_EQ(r.left, 100);
    EXPECT_FLOAT_EQ(r.bottom, 200);
    EXPECT_FLOAT_EQ(r.right - r.left, 30);
    EXPECT_FLOAT_EQ(r.top - r.bottom, 40);
    // An offered 0 is unbounded, less the insets; the result gets the insets back.
    g_measured.insets = {1, 2, 3, 4};
    float out[2];
    const float offered[2] = {0, 0};
    FrameCalcSize(out, f, offered);
    // Left and right insets add up to 1 + 3 = 4, bottom and top to 2 + 4 = 6. The same sums are
    // added to the measured 30 x 40, which gives 34 x 46.
    EXPECT_FLOAT_EQ(g_measured.offeredWidth, 100000 - 4);
    EXPECT_FLOAT_EQ(g_measured.offeredHeight, 100000 - 6);
    EXPECT_FLOAT_EQ(out[0], 34);
    EXPECT_FLOAT_EQ(out[1], 46);
}

TEST_F(FrLayoutTest, ModalTopLevelFramesAreCentredAndTopLevelFramesStayOnScreen) {
    const u32 centred = Child(0, 5, 5, 100, 50, FRAME_STYLE_MODAL | FRAME_STYLE_TOP_LEVEL);
    const u32 left = Child(0, -50, 10, 100, 50, FRAME_STYLE_TOP_LEVEL);
    const u32 huge = Child(0, 0, 0, 2000, 50, FRAME_STYLE_TOP_LEVEL);
    Run(1);
    // The position (5, 5) is ignored for a modal top-level frame: (1280 - 100) / 2 = 590 and (1024
    // - 50) / 2 = 487.
    EXPECT_FLOAT_EQ(Rect(centred).left, 590);
    EXPECT_FLOAT_EQ(Rect(centred).bottom, 487);
    // A frame hanging over the edge is moved, not cut, so it keeps its width of 100. Only the
    // frame wider than the window is cut down to it.
    EXPECT_FLOAT_EQ(Rect(left).left, 0);
    EXPECT_FLOAT_EQ(Rect(left).right, 100);
    EXPECT_FLOAT_EQ(Rect(huge).left, 0);
    EXPECT_FLOAT_EQ(Rect(huge).right, 1280);
}

TEST_F(FrLayoutTest, SmallMovesAreNotChanges) {
    g_measured = Measured{};
    const u32 parent = Child(0, 0, 0, 100, 100, 0, MeasureProc);
    Child(parent, 0, 0, 10, 10, 0, FrTestNoteProc<7>);
    Run(1);
    // Drops the messages of the first layout, so that the loop below sees just what the small move
    // caused.
    FrTestLog().clear();
    const float pos[2] = {0.05f, 0}, size[2] = {100, 100};
    FrameSetRect(parent, pos, size);
    Run(1);
    for (const std::string& line : FrTestLog()) {
        EXPECT_NE(line, "code 42");
        EXPECT_EQ(line.rfind("7 ", 0), std::string::npos) << line;  // the child heard nothing
    }
    // A move of 5 passes the threshold. The child's rectangle inside the parent is unchanged, yet
    // it must hear code 42 as well, because its position in the window moved along.
    const float moved[2] = {5, 0};
    FrameSetRect(parent, moved, size);
    Run(1);
    EXPECT_NE(std::find(FrTestLog().begin(), FrTestLog().end(), "code 42"), FrTestLog().end());
    EXPECT_NE(std::find(FrTestLog().begin(), FrTestLog().end(), "7 42"), FrTestLog().end());
}

TEST_F(FrLayoutTest, AFrameDestroyedWhileMeasuredEndsOnlyItsOwnLayout) {
    g_measured = Measured{};
    g_measured.destroyOnMeasure = true;
    // Created without a rectangle, so the pass has to measure it and thereby triggers the
    // destruction. The second frame must still be laid out afterwards, with its top at 2 + 4 = 6.
    const u32 doomed = FrameCreate(0, 0, 0, MeasureProc, 0, nullptr);
    const u32 other = Child(0, 1, 2, 3, 4);
    Run(1);
    EXPECT_FALSE(FrameIsValid(doomed));
    EXPECT_FLOAT_EQ(Rect(other).left, 1);
    EXPECT_FLOAT_EQ(Rect(other).top, 6);
}

TEST_F(FrLayoutTest, AChildQueuedBeforeItsParentIsLaidOutInTheSamePass) {
    const u32 parent = Child(0, 10, 10, 100, 100);
    const u32 child = Child(parent, 5, 5, 10, 10);
    FrameInvalidateLayout(parent);  // the parent goes behind its child
    Run(1);
    // 10 + 5 = 15 comes out only if the parent's position is resolved before the child's, whatever
    // their order in the queue.
    EXPECT_FLOAT_EQ(Rect(child).left, 15);
    EXPECT_FLOAT_EQ(Rect(child).bottom, 15);
}

TEST_F(FrLayoutTest, HitTests) {
    g_measured = Measured{};
    const u32 parent = Child(0, 0, 0, 100, 100, FRAME_STYLE_UNIT_MOUSE);
    const u32 f = Child(parent, 50, 50, 100, 100, 0, MeasureProc);
    Run(1);
    FrTestLog().clear();
    // The frame covers 50 to 150, but the parent clips it at 100. The clip is tested before any
    // message goes out, which the empty log proves.
    const float outside[2] = {120, 120};  // inside the frame, outside the parent's area
    EXPECT_EQ(FrameHitTest(&FrameFromId(f)->rect, outside), 0u);
    EXPECT_TRUE(FrTestLog().empty());
    const float inside[2] = {60, 60};
    EXPECT_EQ(FrameHitTest(&FrameFromId(f)->rect, inside), 1u);
    // The answer 1 to code 15 leads to a second question, code 14, which MeasureProc leaves to the
    // default procedure. An answer of 5 is returned at once, without that second question.
    EXPECT_EQ(FrTestLog(), (std::vector<std::string>{"code 15", "code 14"}));
    FrTestLog().clear();
    g_measured.hitAnswer = 5;
    EXPECT_EQ(FrameHitTest(&FrameFromId(f)->rect, inside), 5u);
    EXPECT_EQ(FrTestLog(), (std::vector<std::string>{"code 15"}));
}

TEST_F(FrLayoutTest, StyleUnitMouseClipsChildrenToTheContent) {
    const u32 outer = Child(0, 0, 0, 500, 500, FRAME_STYLE_UNIT_MOUSE);
    const u32 clipping = Child(outer, 10, 10, 100, 100, FRAME_STYLE_UNIT_MOUSE);
    const u32 open = Child(outer, 200, 200, 100, 100);
    const u32 a = Child(clipping, 50, 50, 200, 200);
    const u32 b = Child(open, 50, 50, 400, 400);
    Run(1);
    // The clip rectangle is the area left by the ancestors and is not cut to the frame itself:
    // this frame starts at 60, yet its clip starts at 10.
    const FrameRect ca = FrameGetClipRect(a);
    EXPECT_FLOAT_EQ(ca.left, 10);
    EXPECT_FLOAT_EQ(ca.right, 110);
    const FrameRect cb = FrameGetClipRect(b);  // beyond its parent, up to the outer clip
    EXPECT_FLOAT_EQ(cb.left, 0);
    EXPECT_FLOAT_EQ(cb.right, 500);
    EXPECT_FLOAT_EQ(cb.top, 500);
}

TEST_F(FrLayoutTest, PointsAndPixels) {
    const u32 a = Child(0, 10, 20, 100, 50);
    const u32 b = Child(0, 100, 100, 10, 10);
    Run(1);
    float out[2];
    const float p[2] = {1, 2};
    FrameMapPoint(out, a, p, b);
    // The point goes through window coordinates: 10 + 1 - 100 = -89 and 20 + 2 - 100 = -78.
    EXPECT_FLOAT_EQ(out[0], -89);
    EXPECT_FLOAT_EQ(out[1], -78);
    const float corner[2] = {-1, 1};
    FrameNormalizedToLocal(out, a, corner);
    // Normalized coordinates have -1 at the left and 1 at the top, so this corner is (0, 50) in a
    // frame 50 high.
    EXPECT_FLOAT_EQ(out[0], 0);
    EXPECT_FLOAT_EQ(out[1], 50);
    // An excess of 0.005 is treated as rounding noise and does not cost another pixel, while 0.2
    // does.
    EXPECT_FLOAT_EQ(FrameCeilToPixel(10.005f), 10);
    EXPECT_FLOAT_EQ(FrameCeilToPixel(10.2f), 11);
}

TEST_F(FrLayoutTest, RelayoutAllLaysOutEveryFrameAgain) {
    const u32 f = Child(0, 3, 4, 10, 10, 0, FrTestNoteProc<3>);
    Run(1);
    FrTestLog().clear();
    FrameRelayoutAll();
    // Until the next pass the rectangle reads as zero, so code that needs positions must not run
    // between these two calls.
    EXPECT_FLOAT_EQ(Rect(f).left, 0);
    FrameLayoutPass();
    EXPECT_FLOAT_EQ(Rect(f).left, 3);
    EXPECT_NE(std::find(FrTestLog().begin(), FrTestLog().end(), "3 45"), FrTestLog().end());
    EXPECT_NE(std::find(FrTestLog().begin(), FrTestLog().end(), "3 42"), FrTestLog().end());
}

TEST_F(FrLayoutTest, ScrollOffsetsMoveTheChildrenAndClipThem) {
    const u32 parent = Child(0, 0, 0, 100, 100);
    const u32 child = Child(parent, 10, 10, 200, 20);
    Run(1);
    const float offset[2] = {5.4f, -3.6f};
    FrameSetScrollOffset(parent, offset);
    Run(1);
    EXPECT_TRUE(FrameFromId(parent)->state & FRAME_STATE_SCROLLED);
    // Scrolled children land on whole units: 10 + 5.4 gives 15 and 10 - 3.6 gives 6. The parent
    // lacks the clipping style, so the limit at 100 comes from the scrolled state.
    EXPECT_FLOAT_EQ(Rect(child).left, 15);
    EXPECT_FLOAT_EQ(Rect(child).bottom, 6);
    EXPECT_FLOAT_EQ(FrameGetClipRect(child).right, 100);  // a scrolled frame clips its children
}

TEST_F(FrLayoutTest, PerspectiveTakesTheDiagonalFieldOfView) {
    const u32 f = Child(0, 0, 0, 200, 100, FRAME_STYLE_UNIT_MOUSE);
    Run(1);
    GrTransPushScale(GR_TRANS_PROJECTION, 3);  // replaced, not multiplied
    FrameSetPerspective(f, 3.14159265f / 2, 1);
    // Window (-2h, -h, 2h, h) at distance 1 with h = 1 / sqrt(5): the diagonal spans 90 degrees.
    const GrMatrixRecord& p = GrTransTop(GR_TRANS_PROJECTION);
    const float h = 1 / std::sqrt(5.0f);
    // Half the diagonal is h * sqrt(4 + 1) = 1, the tangent of 45 degrees. The two scales are then
    // about 1.118 and 2.236; they differ, hence the uneven-scale flag.
    EXPECT_NEAR(p.m[0], 1 / (2 * h), 1e-5f);
    EXPECT_NEAR(p.m[5], 1 / h, 1e-5f);
    EXPECT_FLOAT_EQ(p.m[10], 1);
    EXPECT_EQ(p.flags, GR_MATRIX_SCALE | GR_MATRIX_UNEVEN_SCALE);
}

}  // namespace
