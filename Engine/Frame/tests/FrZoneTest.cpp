// Non-client zones: moving, resizing and closing frames with the mouse, and the zone cursors.
#include "Engine/Frame/FrInternal.h"
#include "Engine/Frame/tests/FrInputTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// Window fixes a single zone answer for a frame through the test world's zone map, and Drag then
// plays a whole mouse gesture over it. The tests read the result from the frame's rectangle, its
// state bits and the lines it heard.
class FrZoneTest : public FrInputFixture {
protected:
    // A window at (100, 100) .. (300, 300) whose whole area answers the zone.
    u32 Window(u32 zone) {
        const u32 w = Make(100, 100, 200, 200);
        FrInputTestWorld().zone[w] = zone;
        return w;
    }
    void Drag(float x0, float y0, float x1, float y1) {
        Move(x0, y0);
        Down(x0, y0);
        Move(x1, y1);
        Up(x1, y1);
    }
    static bool Has(const Lines& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(FrZoneTest, ACaptionPressWithinFourUnitsNeitherMovesNorTellsTheFrame) {
    const u32 w = Window(12);
    Take();
    // The mouse travels 2 and 3 units, about 3.6 in a straight line, so the press stays inside the
    // threshold on either axis and by distance.
    Drag(150, 150, 152, 153);
    const Lines heard = TakeOf(w);
    EXPECT_FALSE(Has(heard, "50"));
    EXPECT_FALSE(Has(heard, "51"));
    const FrameRect r = FrameGetFrameRect(w);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.bottom, 100);
    // Past the threshold the full travel counts, with nothing subtracted: 20 right and 20 down
    // takes left from 100 to 120 and bottom from 100 to 80.
    Drag(150, 150, 170, 130);
    EXPECT_EQ(TakeOf(w), (Lines{"50", "51"}));
    Step();
    const FrameRect moved = FrameGetFrameRect(w);
    EXPECT_EQ(moved.left, 120);
    EXPECT_EQ(moved.bottom, 80);
    EXPECT_FALSE(FrameFromId(w)->state & FRAME_STATE_MOVING);
}

TEST_F(FrZoneTest, BorderDragsResizeFromTheOppositeCornerWithinTheBounds) {
    struct Case {
        u32 zone;
        float from[2];
        float to[2];
        float defaultSize[2];
        float maxSize[2];
        FrameRect want;
    };
    // A size of 0 sets no bound, as the first case grows freely to 230 wide. In the second, the
    // pointer's 290 units would carry the left edge to 390, so it stops at 290, 10 short of the
    // fixed right edge. In the fourth, 200 + 100 is held to 250, which puts the right edge at 350.
    const Case cases[] = {
        {6, {290, 110}, {320, 90}, {0, 0}, {0, 0}, {100, 80, 330, 300}},      // lower-right: (30, 20) more
        {11, {110, 200}, {400, 200}, {0, 0}, {0, 0}, {290, 100, 300, 300}},   // left edge past the right: 10
        {9, {290, 200}, {190, 200}, {200, 0}, {0, 0}, {100, 100, 300, 300}},  // not below the default width
        {9, {290, 200}, {390, 200}, {0, 0}, {250, 0}, {100, 100, 350, 300}},  // not above the largest width
        {8, {200, 290}, {200, 330}, {0, 0}, {0, 0}, {100, 100, 300, 340}},    // upper edge up
    };
    for (const Case& c : cases) {
        const u32 w = Window(c.zone);
        FrameSetDefaultSize(w, c.defaultSize[0], c.defaultSize[1]);
        FrameSetMaxSize(w, c.maxSize[0], c.maxSize[1]);
        Step();
        Take();
        Drag(c.from[0], c.from[1], c.to[0], c.to[1]);
        Step();
        const FrameRect r = FrameGetFrameRect(w);
        EXPECT_EQ(r.left, c.want.left) << c.zone;
        EXPECT_EQ(r.bottom, c.want.bottom) << c.zone;
        EXPECT_EQ(r.right, c.want.right) << c.zone;
        EXPECT_EQ(r.top, c.want.top) << c.zone;
        const Lines heard = TakeOf(w);
        EXPECT_TRUE(Has(heard, "52") && Has(heard, "53")) << c.zone;
        // Every case puts its window in the same place, so the old one has to go and the mouse has
        // to leave before the next begins.
        FrameDestroy(w);
        Move(1000, 1000);
    }
}

TEST_F(FrZoneTest, TheCloseZoneClosesOnlyWhenReleasedOnIt) {
    const u32 w = Window(2);
    Move(150, 150);
    Down(150, 150);
    u32 pressed = 0, zone = 0;
    FrNonclientGetState(FrameFromId(w), &pressed, &zone);
    EXPECT_EQ(pressed, 2u);
    EXPECT_EQ(zone, 2u);
    Take();
    // The reported zone follows the mouse while the button is held: 2 over the window, 0 out here.
    // A release in this position must leave the frame alive.
    Move(500, 500);
    EXPECT_EQ(TakeOf(w, true), (Lines{"35"}));
    FrNonclientGetState(FrameFromId(w), &pressed, &zone);
    EXPECT_EQ(zone, 0u);
    Up(500, 500);
    EXPECT_TRUE(FrameIsValid(w));
    Move(150, 150);
    Down(150, 150);
    Up(150, 150);
    EXPECT_FALSE(FrameIsValid(w));
}

TEST_F(FrZoneTest, ARightButtonReleaseEndsALeftButtonMove) {
    const u32 w = Window(12);
    Move(150, 150);
    Down(150, 150);
    Move(200, 150);
    EXPECT_TRUE(FrameFromId(w)->state & FRAME_STATE_MOVING);
    Down(200, 150, 1);
    // Taken after the second press, so that the "51" below can only come from the release of
    // button 1, while the first button is still down.
    Take();
    Up(200, 150, 1);
    EXPECT_TRUE(Has(TakeOf(w), "51"));
    EXPECT_FALSE(FrameFromId(w)->state & FRAME_STATE_MOVING);
    Up(200, 150);
}

TEST_F(FrZoneTest, ZonesShowTheirCursorKindsWhenNothingIsHovered) {
    const u32 w = Window(9);
    Move(150, 150);
    EXPECT_EQ(FrameGetMouseOverFrame(), 0u);
    EXPECT_EQ(FrCursorShownForTest(), FrCursorStandardForTest(2));
    // The zone answer changes under a resting mouse, so each change is followed by a move of one
    // unit before the cursor is checked.
    FrInputTestWorld().zone[w] = 4;
    Move(151, 150);
    EXPECT_EQ(FrCursorShownForTest(), FrCursorStandardForTest(5));
    FrInputTestWorld().zone.erase(w);
    Move(152, 150);
    EXPECT_EQ(FrameGetMouseOverFrame(), w);
    EXPECT_EQ(FrCursorShownForTest(), FrCursorStandardForTest(0));
    Move(1000, 1000);
    EXPECT_EQ(FrCursorShownForTest(), FrCursorStandardForTest(0));
}

}  // namespace
