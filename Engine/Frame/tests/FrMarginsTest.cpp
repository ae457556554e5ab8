// Layout boxes: placing frames into a box by placement flags and size requests, consuming the box.
#include "Engine/Frame/tests/FrBoxTestSupport.h"

namespace {

using FrMarginsTest = FrBoxTest;
using FrMarginsDeathTest = FrBoxTest;

// Compares floats exactly, which works because the boxes in these tables are made of small whole
// numbers.
bool SameBox(const FrameRect& a, const FrameRect& b) {
    return a.left == b.left && a.bottom == b.bottom && a.right == b.right && a.top == b.top;
}

}  // namespace

TEST_F(FrMarginsTest, PlacementFlagsPositionTheFrameAndConsumeTheBox) {
    // A fill without a matching side consumes from both sides, so the box collapses onto its
    // middle: 300 wide leaves 150 to 150. The oversized last case starts at 300 - 400 = -100, and
    // the box stops at zero width instead of turning over.
    const struct {
        u32 flags;
        float w, h;
        float x, y, placedW;
        FrameRect left;
    } cases[] = {
        {MARGINS_LEFT | MARGINS_BOTTOM | MARGINS_CONSUME_X, 100, 20, 0, 0, 100, {100, 0, 300, 200}},
        {MARGINS_RIGHT | MARGINS_TOP | MARGINS_CONSUME_Y, 50, 30, 250, 170, 50, {0, 0, 300, 170}},
        {MARGINS_FILL_WIDTH | MARGINS_BOTTOM, 50, 30, 0, 0, 300, {0, 0, 300, 200}},
        {MARGINS_FILL_WIDTH | MARGINS_TOP | MARGINS_CONSUME_X, 50, 30, 0, 170, 300, {150, 0, 150, 200}},
        {MARGINS_CENTER, 100, 40, 100, 80, 100, {0, 0, 300, 200}},
        {MARGINS_CENTER | MARGINS_TOP, 100, 40, 100, 160, 100, {0, 0, 300, 200}},
        {MARGINS_FILL_HEIGHT | MARGINS_RIGHT | MARGINS_CONSUME_Y, 10, 10, 290, 0, 10, {0, 100, 300, 100}},
        {MARGINS_RIGHT | MARGINS_BOTTOM | MARGINS_CONSUME_X | MARGINS_CONSUME_Y, 400, 20, -100, 0, 400,
         {0, 20, 0, 200}},
    };
    // Same size and origin as the box, so box coordinates and the frame's local coordinates can be
    // compared directly.
    const u32 parent = Fixed(0, 0, 0, 300, 200);
    for (const auto& c : cases) {
        const u32 f = Sized(parent, c.w, c.h);
        FrameRect box{0, 0, 300, 200};
        // A zeroed request sets no bounds; it is passed to receive the chosen position.
        MarginsRequest q{};
        EXPECT_EQ(MarginsPlaceFrame(f, c.flags, &box, &q), c.placedW) << c.flags;
        EXPECT_EQ(q.x, c.x) << c.flags;
        EXPECT_EQ(q.y, c.y) << c.flags;
        EXPECT_TRUE(SameBox(box, c.left)) << c.flags << ": " << box.left << " " << box.bottom << " " << box.right
                                          << " " << box.top;
        // The request only reports the placement. After a layout the frame itself must show the
        // same rectangle.
        Run(1);
        const FrameRect r = Local(f);
        EXPECT_EQ(r.left, c.x) << c.flags;
        EXPECT_EQ(r.bottom, c.y) << c.flags;
        EXPECT_EQ(r.right - r.left, c.placedW) << c.flags;
        FrameDestroy(f);
    }
}

TEST_F(FrMarginsTest, RequestsBoundTheMeasuredSize) {
    // The frame measures 120 x 30. A maximum of 80 cuts the width to 80, a minimum of 80 leaves
    // 120 alone, a minimum of 150 raises it, and fixed values replace the measurement.
    const struct {
        u32 flags;
        float w, h;
        float resultW, resultH;
    } cases[] = {
        {MARGINS_REQ_MAX_WIDTH, 80, 0, 80, 30},
        {MARGINS_REQ_MIN_WIDTH, 80, 0, 120, 30},
        {MARGINS_REQ_MIN_WIDTH, 150, 0, 150, 30},
        {MARGINS_REQ_FIXED_WIDTH | MARGINS_REQ_FIXED_HEIGHT, 7, 9, 7, 9},
        {MARGINS_REQ_MAX_HEIGHT, 0, 10, 120, 10},
        {MARGINS_REQ_MIN_HEIGHT, 0, 50, 120, 50},
    };
    const u32 f = Sized(0, 120, 30);
    for (const auto& c : cases) {
        FrameRect box{0, 0, 300, 200};
        MarginsRequest q{c.flags, c.w, c.h, 0, 0, 0, 0};
        EXPECT_EQ(MarginsPlaceFrame(f, MARGINS_LEFT | MARGINS_BOTTOM, &box, &q), c.resultW) << c.flags;
        EXPECT_EQ(q.resultWidth, c.resultW) << c.flags;
        EXPECT_EQ(q.resultHeight, c.resultH) << c.flags;
    }
}

TEST_F(FrMarginsTest, MeasuringAddsAlongTheConsumedAxisAndTakesTheLargestAcross) {
    const u32 parent = Fixed(0, 0, 0, 300, 400);
    const u32 frames[3] = {Sized(parent, 10, 40), Sized(parent, 30, 60), Sized(parent, 20, 50)};
    for (const u32 flags : {MARGINS_CONSUME_Y | MARGINS_BOTTOM, MARGINS_BOTTOM | MARGINS_LEFT}) {
        FrameRect box{0, 0, 300, 400};
        // The total is carried from call to call, so it has to start at zero for each round.
        float total[2] = {0, 0};
        for (const u32 f : frames) MarginsMeasureFrame(f, flags | MARGINS_LEFT, &box, total, nullptr);
        // Heights add up when y is consumed, 40 + 60 + 50 = 150, and the box's bottom rises by as
        // much. Without consuming, the largest height, 60, counts and the box stays whole.
        EXPECT_EQ(total[1], (flags & MARGINS_CONSUME_Y) ? 150 : 60);
        EXPECT_EQ(total[0], 30);
        EXPECT_EQ(box.bottom, (flags & MARGINS_CONSUME_Y) ? 150 : 0);
    }
    Run(1);
    // Measuring never places.
    EXPECT_EQ(Local(frames[1]).bottom, Local(frames[0]).bottom);
}

TEST_F(FrMarginsTest, ShrinkingNeverTurnsTheBoxInsideOut) {
    // Sides are taken one after another from what is left. With 15 from bottom and top of a height
    // of 20, the bottom gets its 15 and the top just the remaining 5, so 20 is lost in all.
    const struct {
        u32 sides;
        float amount;
        FrameRect left;
        float lost[2];
    } cases[] = {
        {MARGINS_LEFT, 25, {10, 0, 10, 20}, {10, 0}},
        {MARGINS_RIGHT, 4, {0, 0, 6, 20}, {4, 0}},
        {MARGINS_BOTTOM | MARGINS_TOP, 15, {0, 15, 10, 15}, {0, 20}},
        {MARGINS_LEFT | MARGINS_RIGHT | MARGINS_BOTTOM | MARGINS_TOP, 2, {2, 2, 8, 18}, {4, 4}},
    };
    for (const auto& c : cases) {
        FrameRect box{0, 0, 10, 20};
        // Starting at 1 instead of 0 shows that the lost size is added to the total and does not
        // overwrite it.
        float total[2] = {1, 1};
        MarginsInsetRect(c.sides, &box, c.amount, total);
        EXPECT_TRUE(SameBox(box, c.left)) << c.sides;
        EXPECT_EQ(total[0], 1 + c.lost[0]) << c.sides;
        EXPECT_EQ(total[1], 1 + c.lost[1]) << c.sides;
    }
}

TEST_F(FrMarginsDeathTest, MissingPlacementsAndBadBoxesAreFailedChecks) {
    ExeTestDeathStyle();
    // The lambdas capture nothing and so convert to plain function pointers. Each makes one
    // mistake, such as consuming x with only a centre flag, which names no side, or a box whose
    // left of 10 lies beyond its right of 0.
    const struct {
        void (*fn)(u32 frame);
        const char* report;
    } cases[] = {
        {[](u32 f) {
             FrameRect box{0, 0, 300, 200};
             MarginsPlaceFrame(f, MARGINS_BOTTOM, &box, nullptr);
         },
         "No horizontal placement flags were specified."},
        {[](u32 f) {
             FrameRect box{0, 0, 300, 200};
             MarginsPlaceFrame(f, MARGINS_LEFT, &box, nullptr);
         },
         "No vertical placement flags were specified."},
        {[](u32 f) {
             FrameRect box{0, 0, 300, 200};
             MarginsPlaceFrame(f, MARGINS_CENTER | MARGINS_CONSUME_X, &box, nullptr);
         },
         "no side to shrink"},
        {[](u32 f) {
             FrameRect box{0, 0, 300, 200};
             MarginsRequest q{64, 0, 0, 0, 0, 0, 0};
             MarginsPlaceFrame(f, MARGINS_CENTER, &box, &q);
         },
         "unknown request flags"},
        {[](u32 f) {
             FrameRect box{10, 0, 0, 200};
             MarginsPlaceFrame(f, MARGINS_CENTER, &box, nullptr);
         },
         "an unordered box"},
    };
    for (const auto& c : cases) {
        // The failing call runs in a child process. The expected text is looked up in the last
        // report afterwards, not in the child's error output, so the pattern here stays empty.
        EXPECT_EXIT(c.fn(Sized(0, 10, 10)), testing::ExitedWithCode(1), "") << c.report;
        EXPECT_NE(ExeTestLastReport().find(c.report), std::string::npos) << c.report;
    }
}
