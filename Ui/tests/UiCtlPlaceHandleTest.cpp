// Placement handles: following a window that is laid out late, dragging and nudging it, storing its
// placement, the customise dialog's messages and the outline colours.
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlPanels.h"
#include "Ui/tests/UiPanelsTestSupport.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 WINDOW_ID = 5;
constexpr u32 PREF = 20;

// Both frames are children of the fixture's parent. The window has to exist before the handle is
// stepped in these tests, because the handle is given only the window's id, through param, and not
// its frame number.
class UiCtlPlaceHandleTest : public UiPanelsFixture {
protected:
    // With laidOut false no rectangle is set, so the window exists but has no size; the
    // late-layout test starts from that state.
    u32 MakeWindow(bool laidOut = true) {
        const u32 w = FrameCreate(parent, 0, WINDOW_ID, FrameDefaultProc, 0, nullptr);
        if (laidOut) {
            const float pos[2] = {100, 100}, size[2] = {200, 150};
            FrameSetRect(w, pos, size);
        }
        Step();
        return w;
    }
    u32 MakeHandle() {
        const u32 h = FrameCreate(parent, 0, 6, UiCtlPlaceProc, reinterpret_cast<uptr>(&param), nullptr);
        Step();
        return h;
    }
    // What the handle's anchors convert to: the record a save stores.
    static PrWindow Expected(u32 handle) {
        // Reads the handle's anchors at the moment of the call, so it must be called after the
        // drag or key under test; an earlier result would describe the old place.
        FrameAnchors a;
        FrameGetAnchors(handle, &a);
        PrWindow w;
        PrWindowFromAnchors(PREF, &a, &w);
        return w;
    }
    static std::vector<float> AsList(const PrWindow& w) {
        return {static_cast<float>(w.flags), w.left, w.bottom, w.right, w.top};
    }
    // A member rather than a local, because its address goes to the handle at creation and stays
    // valid for the whole test here.
    UiPlaceHandleParam param = {WINDOW_ID, PREF};
};

TEST_F(UiCtlPlaceHandleTest, ZonesOfAFrame) {
    // On this 200 by 100 frame the corners are zones 4 to 7 and the edge middles 8 to 11, each set
    // running round the frame from y = 100. The inside is 12 and a miss is 0. The reach of a
    // square is 4 units: x = -4 still gives 11, while x = 4.5 already gives 12.
    const struct {
        float x, y;
        u32 zone;
    } cases[] = {
        {0, 100, 4},  {3, 97, 4},  {200, 100, 5}, {200, 0, 6},    {0, 0, 7},     {100, 100, 8}, {200, 50, 9},
        {100, 0, 10}, {0, 50, 11}, {-4, 50, 11},  {4.5f, 50, 12}, {100, 50, 12}, {250, 50, 0},  {100, -5, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(UiPlaceZoneAt(c.x, c.y, 200, 100), c.zone) << c.x << "," << c.y;
    // A frame smaller than the squares: corners win in order.
    EXPECT_EQ(UiPlaceZoneAt(2, 2, 4, 4), 4u);
}

TEST_F(UiCtlPlaceHandleTest, WaitsForAWindowWithoutSizeThenCoversIt) {
    const u32 window = MakeWindow(false);
    const u32 handle = MakeHandle();
    // Three steps without a size must leave the handle at width 0 and still waiting, so that the
    // later FrameSetRect is picked up.
    for (int i = 0; i < 3; ++i) Step();
    EXPECT_EQ(Rect(handle)[2], 0);
    const float pos[2] = {40, 60}, size[2] = {120, 80};
    FrameSetRect(window, pos, size);
    Step();
    Step();
    EXPECT_EQ(Rect(handle), Rect(window));
    EXPECT_EQ(Rect(handle), (std::vector<float>{40, 60, 120, 80}));
}

TEST_F(UiCtlPlaceHandleTest, DraggingTheLeftMiddleKeepsTheRightEdge) {
    const u32 window = MakeWindow();
    const u32 handle = MakeHandle();
    ASSERT_EQ(Rect(handle), Rect(window));
    // The window spans x 100 to 300 and y 100 to 250, so (101, 175) lies one unit inside the left
    // edge at mid height: the left middle square.
    Move(101, 175);
    Down(101, 175);
    Move(71, 175);
    Move(61, 175);
    Up(61, 175);
    Step();
    const std::vector<float> r = Rect(window);
    // The right edge was 100 + 200 = 300 and must stay there while left and width change together.
    // The distance moved is left open; only its direction is checked.
    EXPECT_EQ(r[0] + r[2], 300);
    EXPECT_LT(r[0], 100);
    EXPECT_EQ(r[1], 100);
    EXPECT_EQ(r[3], 150);
    EXPECT_EQ(Rect(handle), r);
    EXPECT_EQ(Stored(PREF), AsList(Expected(handle)));
}

TEST_F(UiCtlPlaceHandleTest, ArrowKeysMoveByOnePixelAndSave) {
    const u32 window = MakeWindow();
    const u32 handle = MakeHandle();
    FrameSetFocus(handle);
    const float px = FrameGetPixelSize();
    const struct {
        u32 key;
        float dx, dy;
    } cases[] = {{28, 0, -1}, {31, 0, 1}, {29, -1, 0}, {30, 1, 0}, {31, 0, 1}};
    for (const auto& c : cases) {
        // Read again for each key, since the moves add up: the five taps end one pixel higher in y
        // than they began.
        const std::vector<float> before = Rect(window);
        Tap(c.key);
        const std::vector<float> after = Rect(window);
        EXPECT_FLOAT_EQ(after[0] - before[0], c.dx * px) << c.key;
        EXPECT_FLOAT_EQ(after[1] - before[1], c.dy * px) << c.key;
        EXPECT_EQ(Rect(handle), after);
        EXPECT_EQ(Stored(PREF), AsList(Expected(handle))) << c.key;
    }
}

TEST_F(UiCtlPlaceHandleTest, APressInTheMiddleWritesThePlacementKeepingShown) {
    MakeWindow();
    const u32 handle = MakeHandle();
    InTask([] { PrSetWindowShown(PREF, true); });
    // (200, 175) is the exact middle of the window. Nothing moves between press and release, so
    // the write cannot come from a drag.
    Down(200, 175);
    Up(200, 175);
    const PrWindow expect = Expected(handle);
    EXPECT_EQ(Stored(PREF), AsList(expect));
    EXPECT_TRUE(PrIsWindowShown(PREF));
    EXPECT_TRUE(FrameHasFocus(handle));
}

TEST_F(UiCtlPlaceHandleTest, TheDialogsMessagesHideAndDestroy) {
    MakeWindow();
    const u32 handle = MakeHandle();
    // The message's value carries the state, 0 to hide and 1 to show. Hiding keeps the frame
    // alive, which is why the same handle can be shown again.
    FrameBroadcast(UI_MSG_PLACE_HANDLES_SHOW, 0, 0);
    EXPECT_FALSE(FrameIsShown(handle));
    FrameBroadcast(UI_MSG_PLACE_HANDLES_SHOW, 1, 0);
    EXPECT_TRUE(FrameIsShown(handle));
    FrameBroadcast(UI_MSG_PLACE_HANDLES_DESTROY, 0, 0);
    Step();
    EXPECT_FALSE(FrameIsValid(handle));
}

TEST_F(UiCtlPlaceHandleTest, ANewStoredPlacementIsFollowedOnTheNextStep) {
    const u32 window = MakeWindow();
    const u32 handle = MakeHandle();
    const float pos[2] = {300, 300}, size[2] = {200, 150};
    FrameSetRect(window, pos, size);
    InTask([] {
        PrWindow w = {PR_WINDOW_LEFT | PR_WINDOW_BOTTOM, 1, 2, 3, 4};
        PrSetWindow(PREF, &w);
    });
    Step();
    // Compares the two live rectangles and not the record's 1, 2, 3, 4: what must hold is that
    // handle and window agree after a single step.
    EXPECT_EQ(Rect(handle), Rect(window));
}

TEST_F(UiCtlPlaceHandleTest, TheOutlineShowsZonesWithTheFocusAndTheHandleWhenSizesDiffer) {
    const u32 window = MakeWindow();
    const u32 handle = MakeHandle();
    // Clears the handle's layer and steps so that it is painted anew; without this the count would
    // be of models painted before the focus or size changed.
    const auto outlines = [&] {
        FrameClearContentLayers(handle, 1);
        Step();
        return LayerOf(handle, 0).Count();
    };
    EXPECT_EQ(outlines(), 1u);
    FrameSetFocus(handle);
    // The 8 extra models match the four corners and four edge middles that UiPlaceZoneAt tells
    // apart.
    EXPECT_EQ(outlines(), 1u + 8u);
    FrameSetFocus(0);
    // Within 8 units the handle's own outline stays away; beyond, it is drawn dashed.
    const float pos[2] = {100, 100}, near[2] = {205, 155}, far[2] = {210, 150};
    FrameSetRect(window, pos, near);
    EXPECT_EQ(outlines(), 1u);
    FrameSetRect(window, pos, far);
    EXPECT_EQ(outlines(), 2u);
}

}  // namespace
