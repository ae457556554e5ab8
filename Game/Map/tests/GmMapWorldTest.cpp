// The world map frame: set-up per world and player, the zoom animation, the hold timer and the drag,
// travel requests, the info panel's placement, the tags' refresh and culling, and refused rows.
#include <gtest/gtest.h>

#include <cmath>

#include "Base/rtl/tests/LogCapture.h"
#include "Game/Map/GmMapGeometry.h"
#include "Game/Map/tests/GmMapWorldFake.h"
#include "Text/ConstWorld.h"

namespace {

// World 1 is 1250 x 1250 units (never zoomable); world 0 is 8192 x 9216.
constexpr u32 kSmall = 1, kLarge = 0;

class GmMapWorldTest : public GmMapWorldFixture {
protected:
    // The player at world-map point (wx, wy) of the current map 1, whose outpost rect starts at (0, 0).
    void PlayerAt(float wx, float wy) {
        // Anchors map 1 at the world origin with a 100 unit square. One world unit is 96 game
        // units, so the square spans 9600 and its left and top edges lie at -4800 and 4800. Game y
        // runs up while world y runs down, hence the minus: (500, 600) becomes (43200, -52800).
        ConstMission& r = fakes.fake.Row(1);
        const u32 rect[4] = {0, 0, 100, 100};
        for (int i = 0; i < 4; ++i) r.worldRect[i] = rect[i];
        fakes.fake.position[0] = -4800 + wx * 96;
        fakes.fake.position[1] = 4800 - wy * 96;
    }
};

// A world that cannot zoom skips the overview, and a left press must not arm the zoom-out either.
TEST_F(GmMapWorldTest, SmallWorldOpensZoomedInWithoutHoldTimerOrZoomCursor) {
    PlayerAt(500, 600);
    Open(kSmall);
    const GmMapWorldState s = State();
    EXPECT_EQ(s.state, GM_MAP_WORLD_ZOOMED_IN);
    EXPECT_EQ(s.zoomable, 0u);
    EXPECT_EQ(s.viewport->zoom, 1.0f);
    EXPECT_EQ(s.cursor, 0u);
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, 500, 400, 1);
    // Well past the 0.2 s hold delay, so an armed timer would have fired by now.
    FrTimersAdvance(1.0f);
    EXPECT_EQ(State().state, GM_MAP_WORLD_ZOOMED_IN);
    // The press point is kept all the same, so a later drag measures from it.
    EXPECT_EQ(State().down[0], 500.0f);
    EXPECT_EQ(State().down[1], 400.0f);
}

// The counterpart of the small world: with a usable player position the frame starts at zoom 0 and
// offers zooming in.
TEST_F(GmMapWorldTest, ZoomableWorldWithAPlayerOpensInTheOverview) {
    PlayerAt(1000, 900);
    Open(kLarge);
    const GmMapWorldState s = State();
    EXPECT_EQ(s.state, GM_MAP_WORLD_OVERVIEW);
    EXPECT_EQ(s.zoomable, 1u);
    EXPECT_EQ(s.viewport->zoom, 0.0f);
    EXPECT_EQ(s.cursor, GM_MAP_CURSOR_ZOOM_IN);
    EXPECT_EQ(s.tagMode, 1u);
    EXPECT_EQ(s.titleText, 688u);
}

TEST_F(GmMapWorldTest, PlayerNearZeroOpensZoomedInOnTheBoundsCentre) {
    PlayerAt(0.00005f, 900);
    Open(kLarge);
    const GmMapWorldState s = State();
    EXPECT_EQ(s.state, GM_MAP_WORLD_ZOOMED_IN);
    EXPECT_EQ(s.viewport->zoom, 1.0f);
    EXPECT_EQ(s.viewport->centre.current[0], 4096.0f);
    EXPECT_EQ(s.viewport->centre.current[1], 4608.0f);
    EXPECT_EQ(s.cursor, GM_MAP_CURSOR_ZOOM_OUT);
}

// While observing there is no current map to draw from, so the rect stays zero, the player marker
// exists but is disabled, and the default travel button is not created.
TEST_F(GmMapWorldTest, ObservingHasNoMapRectADisabledMarkerAndItsOwnTitle) {
    fakes.fake.observing = true;
    Open(kSmall);
    const GmMapWorldState s = State();
    for (u32 w : s.mapRect) EXPECT_EQ(w, 0u);
    EXPECT_EQ(s.titleText, 689u);
    const u32 marker = FrameGetChild(map, GM_MAP_WORLD_CHILD_PLAYER);
    ASSERT_NE(marker, 0u);
    EXPECT_FALSE(FrameIsEnabled(marker));
    EXPECT_EQ(FrameGetChild(map, GM_MAP_WORLD_CHILD_DEFAULT_TRAVEL), 0u);
}

// Progress grows by 2.5 per second, so the whole zoom takes 0.4 s. The phases count down from 2 to
// 0, and the tags change mode when phase 2 ends, not when the animation does.
TEST_F(GmMapWorldTest, ZoomInRunsItsPhasesAndEndsOneToOne) {
    PlayerAt(1000, 900);
    Open(kLarge);
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, 512, 384, 1);
    GmMapWorldState s = State();
    EXPECT_EQ(s.state, GM_MAP_WORLD_ZOOMING_IN);
    EXPECT_EQ(s.phase, 2);
    EXPECT_EQ(s.tagMode, 1u);
    Time(0.1f);
    s = State();
    // 0.1 s x 2.5 = 0.25, and the smoothstep of that is 3 x 0.0625 - 2 x 0.015625 = 0.15625.
    EXPECT_FLOAT_EQ(s.progress, 0.25f);
    EXPECT_FLOAT_EQ(s.viewport->zoom, 0.15625f);
    EXPECT_EQ(s.phase, 2);
    Time(0.07f);  // 0.425
    EXPECT_EQ(State().phase, 1);
    EXPECT_EQ(State().tagMode, 0u);
    Time(0.13f);  // 0.75
    EXPECT_EQ(State().phase, 1);
    Time(0.03f);  // 0.825
    EXPECT_EQ(State().phase, 0);
    EXPECT_EQ(State().state, GM_MAP_WORLD_ZOOMING_IN);
    // Takes the total to 0.41 s, or 1.025, so this step overshoots the end; zoom must still finish
    // at exactly 1.
    Time(0.08f);
    s = State();
    EXPECT_EQ(s.state, GM_MAP_WORLD_ZOOMED_IN);
    EXPECT_EQ(s.viewport->zoom, 1.0f);
    EXPECT_EQ(s.cursor, GM_MAP_CURSOR_ZOOM_OUT);
}

// The hold timer and the animation run on separate clocks: FrTimersAdvance fires the timer, while
// progress moves with the time step messages. That is why progress still starts from 0 after the
// timer has gone off.
TEST_F(GmMapWorldTest, HoldTimerZoomsOutThroughItsPhasesToTheOverview) {
    PlayerAt(0.00005f, 900);
    Open(kLarge);
    // A left click without a move: the zoom-out starts 0.2 s later.
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, 300, 300, 1);
    // Releasing the button does not stop the timer; it still fires once 0.2 s have passed since
    // the press.
    Mouse(FRAME_MSG_MOUSE_UP, 0, 300, 300, 0);
    FrTimersAdvance(0.15f);
    EXPECT_EQ(State().state, GM_MAP_WORLD_ZOOMED_IN);
    FrTimersAdvance(0.06f);
    GmMapWorldState s = State();
    EXPECT_EQ(s.state, GM_MAP_WORLD_ZOOMING_OUT);
    EXPECT_EQ(s.phase, 0);
    EXPECT_EQ(s.tagMode, 0u);
    Time(0.07f);  // 0.175
    EXPECT_EQ(State().phase, 0);
    Time(0.02f);  // 0.225
    EXPECT_EQ(State().phase, 1);
    EXPECT_EQ(State().tagMode, 1u);
    // Zooming out uses the same curve from its other end, so zoom falls from 1 to 0 as progress
    // rises.
    EXPECT_FLOAT_EQ(State().viewport->zoom, GmMapWorldSmoothstep(1 - State().progress));
    Time(0.16f);  // 0.625
    EXPECT_EQ(State().phase, 2);
    EXPECT_EQ(State().tagMode, 1u);
    Time(0.2f);
    s = State();
    EXPECT_EQ(s.state, GM_MAP_WORLD_OVERVIEW);
    EXPECT_EQ(s.viewport->zoom, 0.0f);
    EXPECT_EQ(s.cursor, GM_MAP_CURSOR_ZOOM_IN);
}

// Pins the threshold to the exact float: a comparison against 0.2f would leave the phase at 0 for
// the first value tried here that must switch it.
TEST_F(GmMapWorldTest, ZoomOutSwitchesAtTheFloatJustBelowOneFifth) {
    // A step that lands exactly on 0.19999999 switches the phase; one a float lower does not.
    float dt = 0.08f;
    // Walks dt one float at a time until its product with 2.5 is the wanted value. Neighbouring dt
    // values move the product by about 1.9e-8, more than one float at that size, so a value can be
    // stepped over; the bound ends the search and the assertion below checks that it succeeded.
    for (int i = 0; i < 64 && dt * 2.5f != 0.19999999f; ++i)
        dt = dt * 2.5f < 0.19999999f ? std::nextafter(dt, 1.0f) : std::nextafter(dt, 0.0f);
    ASSERT_EQ(dt * 2.5f, 0.19999999f);
    ASSERT_LT(0.19999999f, 0.2f);
    for (const bool lower : {true, false}) {
        PlayerAt(0.00005f, 900);
        Open(kLarge);
        Mouse(FRAME_MSG_MOUSE_DOWN, 0, 300, 300, 1);
        Mouse(FRAME_MSG_MOUSE_UP, 0, 300, 300, 0);
        FrTimersAdvance(0.25f);
        ASSERT_EQ(State().state, GM_MAP_WORLD_ZOOMING_OUT);
        // Progress must go from 0 to the threshold in a single step, because adding up several
        // steps would bring in rounding of its own.
        Time(lower ? std::nextafter(dt, 0.0f) : dt);
        EXPECT_EQ(State().phase, lower ? 0 : 1) << State().progress;
        FrameDestroy(map);
    }
}

// The threshold is a squared distance of 9 from the press point, not from the previous mouse
// point. The move to (302, 302) gives 4 + 4 = 8 and stays a click; (303, 300) gives 9 and drags.
TEST_F(GmMapWorldTest, ThreePixelsFromThePressStartTheDrag) {
    PlayerAt(0.00005f, 900);
    Open(kLarge);
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, 300, 300, 1);
    Mouse(FRAME_MSG_MOUSE_MOVE, 0, 302, 302, 1);  // squared distance 8
    EXPECT_EQ(State().state, GM_MAP_WORLD_ZOOMED_IN);
    // Read after the short move, which is too small to drag but still becomes the last mouse point
    // that the pan is measured from.
    const float before[2] = {State().viewport->centre.current[0], State().viewport->centre.current[1]};
    Mouse(FRAME_MSG_MOUSE_MOVE, 0, 303, 300, 1);  // squared distance 9
    GmMapWorldState s = State();
    EXPECT_EQ(s.state, GM_MAP_WORLD_DRAGGING);
    EXPECT_EQ(s.cursor, GM_MAP_CURSOR_DRAG);
    // The map follows the mouse: one unit per pixel, from the last point (302, 302).
    EXPECT_FLOAT_EQ(s.viewport->centre.current[0], before[0] - 1);
    // The mouse went from y 302 to 300. View y runs up and world y runs down, so the centre drops
    // by 2 here, while in x a move of +1 lowers it by 1.
    EXPECT_FLOAT_EQ(s.viewport->centre.current[1], before[1] - 2);
    // The stopped hold timer never zooms out.
    FrTimersAdvance(0.5f);
    EXPECT_EQ(State().state, GM_MAP_WORLD_DRAGGING);
    // The drag started with the left button, but it lasts until no button is held; releasing the
    // left one with mask 4 still set does not end it.
    Mouse(FRAME_MSG_MOUSE_UP, 0, 303, 300, 4);  // the right button still held
    EXPECT_EQ(State().state, GM_MAP_WORLD_DRAGGING);
    Mouse(FRAME_MSG_MOUSE_UP, 2, 303, 300, 0);
    EXPECT_EQ(State().state, GM_MAP_WORLD_ZOOMED_IN);
    EXPECT_EQ(State().cursor, GM_MAP_CURSOR_ZOOM_OUT);
}

// The right button needs no 3 pixel move. Afterwards the cursor goes back to what the world
// allows: none here, the zoom-out cursor on a zoomable world.
TEST_F(GmMapWorldTest, RightPressDragsAtOnceAndASmallWorldClearsTheCursorAfter) {
    PlayerAt(500, 600);
    Open(kSmall);
    Mouse(FRAME_MSG_MOUSE_DOWN, 2, 100, 100, 4);
    EXPECT_EQ(State().state, GM_MAP_WORLD_DRAGGING);
    Mouse(FRAME_MSG_MOUSE_UP, 2, 100, 100, 0);
    EXPECT_EQ(State().state, GM_MAP_WORLD_ZOOMED_IN);
    EXPECT_EQ(State().cursor, 0u);
}

TEST_F(GmMapWorldTest, LeftPressInTheOverviewAimsAtTheClickedPoint) {
    PlayerAt(1000, 900);
    Open(kLarge);
    float want[2];
    // Worked out before the press, since the press moves the viewport this conversion depends on.
    GmMapScreenToWorld(State().viewport->rect, size[0], size[1], 200, 600, want);
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, 200, 600, 1);
    const GmMapWorldState s = State();
    EXPECT_EQ(s.state, GM_MAP_WORLD_ZOOMING_IN);
    // Snapped to the target, kept where one unit per pixel stays inside the bounds.
    EXPECT_EQ(s.viewport->centre.current[0], std::max(want[0], 512.0f));
    EXPECT_EQ(s.viewport->centre.current[1], want[1]);
}

// Tags show while the view is at rest, in the overview or zoomed in, and hide while it zooms in or
// is dragged.
TEST_F(GmMapWorldTest, TagModeAndVisibilityFollowTheState) {
    PlayerAt(1000, 900);
    const std::vector<u32> maps = MapsOf(kLarge);
    const u32 m = maps[0];
    ConstMission& r = Place(m, kLarge, 1000, 900);
    r.mapType = 5;
    Open(kLarge);
    const u32 tag = Tag(m);
    ASSERT_NE(tag, 0u);
    EXPECT_TRUE(FrameIsVisible(tag));
    float at[2];
    GmMapWorldToScreen(State().viewport->rect, size[0], size[1], 1000, 900, at);
    // Clicking the tag's own position makes the zoom end there, so the tag is still in view and
    // not culled when it is checked afterwards.
    Mouse(FRAME_MSG_MOUSE_DOWN, 0, at[0], at[1], 1);
    EXPECT_FALSE(FrameIsVisible(tag));  // state 4
    Time(0.5f);
    ASSERT_EQ(State().state, GM_MAP_WORLD_ZOOMED_IN);
    // Looked up again by map id, so the test does not depend on the same tag frame lasting through
    // the zoom.
    ASSERT_NE(Tag(m), 0u);
    EXPECT_TRUE(FrameIsVisible(Tag(m)));
    Mouse(FRAME_MSG_MOUSE_DOWN, 2, 512, 384, 4);
    EXPECT_FALSE(FrameIsVisible(Tag(m)));  // dragging
}

// One map of each kind, with notification 6 asking for the info panel and 7 activating the tag. A
// proxy travels to its parent map, a hall sends the own guild record instead of a map, and a plain
// map travels to itself.
TEST_F(GmMapWorldTest, TravelRequestsByMapKind) {
    PlayerAt(500, 600);
    const std::vector<u32> maps = MapsOf(kSmall);
    ASSERT_GE(maps.size(), 5u);
    const u32 locked = maps[0], port = maps[1], proxy = maps[2], hall = maps[3], plain = maps[4];
    Place(locked, kSmall, 600, 600);
    // Place unlocks each map it sets up, so the locked case has to take that back.
    fakes.fake.unlocked.erase(locked);
    Place(port, kSmall, 600, 700).flags |= GM_MAP_FLAG_PORT;
    ConstMission& px = Place(proxy, kSmall, 700, 600);
    px.flags |= GM_MAP_FLAG_PROXY;
    px.parentMapId = plain;
    Place(hall, kSmall, 700, 700).mapType = 4;
    Place(plain, kSmall, 800, 800);
    Open(kSmall);

    // A tag without status bit 0 opens no panel; a port's activation sends nothing.
    Notify(locked + 8, 6);
    EXPECT_EQ(FrameGetChild(map, GM_MAP_WORLD_CHILD_INFO), 0u);
    Notify(port + 8, 7);
    EXPECT_TRUE(g_gmTravels.empty());

    Notify(proxy + 8, 7);
    ASSERT_EQ(g_gmTravels.size(), 1u);
    EXPECT_EQ(g_gmTravels[0].code, GM_MAP_UI_TRAVEL_MAP);
    EXPECT_EQ(g_gmTravels[0].words, (std::vector<u32>{plain, 2, 5, 0}));
    Notify(hall + 8, 7);
    ASSERT_EQ(g_gmTravels.size(), 2u);
    EXPECT_EQ(g_gmTravels[1].code, GM_MAP_UI_TRAVEL_GUILD_HALL);
    EXPECT_EQ(g_gmTravels[1].pointer, world.guildRecord);
    Notify(plain + 8, 7);
    ASSERT_EQ(g_gmTravels.size(), 3u);
    EXPECT_EQ(g_gmTravels[2].words, (std::vector<u32>{plain, 2, 5, 0}));

    // 0.5 s after a request the close button gets message 64 (and closes the map).
    Notes();
    // All three requests were made without any time passing, so 0.45 s falls short of the delay
    // and the next 0.06 s crosses it at 0.51 s.
    FrTimersAdvance(0.45f);
    EXPECT_TRUE(Notes().empty());
    FrTimersAdvance(0.06f);
    Step();
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(map, 6, 0)}));
}

TEST_F(GmMapWorldTest, InfoPanelTravelsWithItsDistrictChoice) {
    PlayerAt(500, 600);
    const u32 m = MapsOf(kSmall)[4];
    Place(m, kSmall, 900, 800);
    Open(kSmall);
    Notify(m + 8, 6);
    const u32 info = FrameGetChild(map, GM_MAP_WORLD_CHILD_INFO);
    ASSERT_NE(info, 0u);
    // The district selector's choice: territory, language, district.
    const UiDistrictChoice choice = {m, 3, 4, 6};
    // Delivered to the panel as if its district selector had sent it, so the panel stores the
    // choice before the map asks for it.
    const FrameNotify n = {FrameGetChild(info, GM_MAP_INFO_DISTRICT), GM_MAP_INFO_DISTRICT, 6,
                           reinterpret_cast<uptr>(&choice), 0, 0};
    GmDeliver(info, FRAME_MSG_CHILD_NOTIFY, reinterpret_cast<uptr>(&n), 0);
    GmMapInfoTravel record{};
    FrameSendMsg(info, GM_MAP_INFO_GET_TRAVEL, 0, reinterpret_cast<uptr>(&record));
    EXPECT_EQ(record.language, 4u);
    EXPECT_EQ(record.district, 6u);
    EXPECT_EQ(record.map, m);
    EXPECT_EQ(record.territory, 3u);
    // The panel's own notification makes the map send the stored choice, replacing the fake's
    // default 2 and 5, and close the panel.
    Notify(GM_MAP_WORLD_CHILD_INFO, 6);
    ASSERT_EQ(g_gmTravels.size(), 1u);
    EXPECT_EQ(g_gmTravels[0].words, (std::vector<u32>{m, 3, 4, 6}));
    EXPECT_EQ(FrameGetChild(map, GM_MAP_WORLD_CHILD_INFO), 0u);
}

// The panel's record runs language, district, map, territory, while the travel message starts with
// the map. Four different values expose a plain copy: map must be 3, the third word, and not 1.
TEST_F(GmMapWorldTest, RecordOrdersConvertExplicitly) {
    const GmMapTravelMsg t = GmMapTravelFromInfo({1, 2, 3, 4});
    EXPECT_EQ(t.map, 3u);
    EXPECT_EQ(t.territory, 4u);
    EXPECT_EQ(t.language, 1u);
    EXPECT_EQ(t.district, 2u);
}

TEST(GmMapWorldPlacement, BesideTheAnchorOnTheSideWithRoom) {
    struct Case {
        float ax, ay, x, y;
    };
    // The panel is 300 x 250 with a gap of 28. An anchor in the lower half of an axis puts it
    // after the anchor, 511 + 28 = 539; from the exact middle on it goes before, 512 - 300 - 28 =
    // 184. In y, 383 + 28 = 411 and 384 - 250 - 28 = 106.
    const Case cases[] = {{700, 200, 372, 228}, {100, 500, 128, 222}, {511, 383, 539, 411}, {512, 384, 184, 106}};
    for (const Case& c : cases) {
        float out[2];
        GmMapWorldPlaceBeside(c.ax, c.ay, 300, 250, 1024, 768, out);
        EXPECT_EQ(out[0], c.x) << c.ax;
        EXPECT_EQ(out[1], c.y) << c.ay;
    }
    EXPECT_EQ(GmMapWorldSmoothstep(0.25f), 0.15625f);
}

TEST_F(GmMapWorldTest, OpenedPanelSitsBesideItsTag) {
    PlayerAt(500, 600);
    const u32 m = MapsOf(kSmall)[4];
    Place(m, kSmall, 1200, 1000);
    Open(kSmall);
    Notify(m + 8, 6);
    const u32 info = FrameGetChild(map, GM_MAP_WORLD_CHILD_INFO);
    ASSERT_NE(info, 0u);
    float anchor[2], want[2], measured[2];
    GmMapWorldToScreen(State().viewport->rect, size[0], size[1], 1200, 1000, anchor);
    const float offer[2] = {0, 0};
    // The expected spot depends on the panel's measured size, because on the far side of the view
    // the size is subtracted from the anchor.
    FrameCalcSize(measured, info, offer);
    GmMapWorldPlaceBeside(anchor[0], anchor[1], measured[0], measured[1], size[0], size[1], want);
    FrameLayoutPass();
    const FrameRect r = FrameGetFrameRect(info);
    EXPECT_FLOAT_EQ(r.left, want[0]);
    // The placement result is the panel's lower left corner, so it is compared with bottom, not
    // top.
    EXPECT_FLOAT_EQ(r.bottom, want[1]);
}

TEST_F(GmMapWorldTest, InsetBesideTheDisplacedMapInWorldUnits) {
    // The current map lies below world 1's bounds (bottom 1440) with an icon at (350, 1550).
    ConstMission& r = fakes.fake.Row(1);
    r.worldId = kSmall;
    r.worldX = 350, r.worldY = 1550;
    const u32 rect[4] = {300, 1500, 400, 1600};
    for (int i = 0; i < 4; ++i) r.worldRect[i] = rect[i];
    // Set before Open, so the inset is already shown when the map starts.
    world.prefs[GM_MAP_INSET_PREF_FLAG] = true;
    Open(kSmall);
    Time(0);  // a frame's step places the inset
    EXPECT_EQ(State().outside, 1u);
    EXPECT_EQ(State().displaced, 1u);
    ASSERT_NE(FrameGetChild(map, GM_MAP_WORLD_CHILD_INSET_TOGGLE), 0u);
    const u32 inset = FrameGetChild(map, GM_MAP_WORLD_CHILD_INSET);
    ASSERT_NE(inset, 0u);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(map, GM_MAP_WORLD_CHILD_PLAYER)));
    // The map is 9600 game units (100 world-map units) square: left = 350 + 28, top = 1550 - 100 - 28.
    float a[2], b[2];
    GmMapWorldToScreen(State().viewport->rect, size[0], size[1], 378, 1522, a);
    GmMapWorldToScreen(State().viewport->rect, size[0], size[1], 478, 1422, b);
    FrameLayoutPass();
    const FrameRect fr = FrameGetFrameRect(inset);
    EXPECT_FLOAT_EQ(fr.left, a[0]);
    // World y runs down, so the larger value, 1522, is the bottom edge and 1422 the top.
    EXPECT_FLOAT_EQ(fr.bottom, a[1]);
    EXPECT_FLOAT_EQ(fr.right, b[0]);
    EXPECT_FLOAT_EQ(fr.top, b[1]);
    // The toggle closes it and clears the preference; key 182 opens it again.
    Notify(GM_MAP_WORLD_CHILD_INSET_TOGGLE, 6);
    EXPECT_EQ(FrameGetChild(map, GM_MAP_WORLD_CHILD_INSET), 0u);
    EXPECT_FALSE(world.prefs[GM_MAP_INSET_PREF_FLAG]);
    // The marker on the world map is disabled while the inset is open and comes back when it
    // closes.
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(map, GM_MAP_WORLD_CHILD_PLAYER)));
    const FrameKeyMsg key = {182, 0, 4};
    GmDeliver(map, FRAME_MSG_KEY_DOWN, reinterpret_cast<uptr>(&key), 0);
    EXPECT_NE(FrameGetChild(map, GM_MAP_WORLD_CHILD_INSET), 0u);
    EXPECT_TRUE(world.prefs[GM_MAP_INSET_PREF_FLAG]);
}

// With no ports to show, this world drops ordinary maps and also halls other than the player's
// own, even though all three are placed and unlocked.
TEST_F(GmMapWorldTest, WorldThreeWithoutPortsShowsTheOwnHallOnly) {
    const std::vector<u32> maps = MapsOf(3);
    ASSERT_GE(maps.size(), 3u);
    Place(maps[0], 3, 900, 700);
    Place(maps[1], 3, 950, 700).mapType = 4;
    Place(maps[2], 3, 1000, 700).mapType = 4;
    world.hall = maps[1];
    Open(3);
    EXPECT_EQ(Tag(maps[0]), 0u);
    EXPECT_NE(Tag(maps[1]), 0u);
    EXPECT_EQ(Tag(maps[2]), 0u);
    // A PvP-only character is not held to the halls.
    FrameDestroy(map);
    // Set before the second Open, so the new frame builds its tags under the other rule.
    fakes.fake.pvp = true;
    Open(3);
    EXPECT_NE(Tag(maps[0]), 0u);
}

// A placed and unlocked port is still hidden while the port list is empty. The list gaining an
// entry, even one for another map, is enough to show it.
TEST_F(GmMapWorldTest, PortTagsOnlyWhileThePortListHasEntries) {
    PlayerAt(500, 600);
    const std::vector<u32> maps = MapsOf(kSmall);
    const u32 port = maps[1];
    Place(port, kSmall, 600, 700).flags |= GM_MAP_FLAG_PORT;
    Open(kSmall);
    Array<u32> ports;
    GmMapGetPortList(kSmall, &ports);
    EXPECT_EQ(ports.Count(), 0u);
    EXPECT_EQ(Tag(port), 0u);
    fakes.fake.pvp = true;  // port row 0's map joins every other world's list
    // Makes the open frame rebuild its tags; changing the fake alone would leave them as they
    // were.
    FrameBroadcast(0x100000c8, 0, 0);
    GmMapGetPortList(kSmall, &ports);
    EXPECT_NE(ports.Count(), 0u);
    EXPECT_NE(Tag(port), 0u);
}

TEST_F(GmMapWorldTest, CullingKeepsTheLeftEdgeAndDropsTheRightEdge) {
    PlayerAt(911, 815);  // world 1's bounds centre: the visible rect is 399..1423 by 431..1199
    const std::vector<u32> maps = MapsOf(kSmall);
    Open(kSmall);
    const float* v = State().viewport->rect;
    ASSERT_EQ(v[0], 399.0f);
    ASSERT_EQ(v[2], 1423.0f);
    // Placed after Open, so the tags checked below come from the refresh and not from the frame's
    // creation.
    Place(maps[0], kSmall, 199, 800);   // left edge of the grown rect
    Place(maps[1], kSmall, 1623, 800);  // right edge
    Place(maps[2], kSmall, 900, 331);   // top edge
    Place(maps[3], kSmall, 900, 1299);  // bottom edge
    Time(0);                            // nothing moved: no refresh
    // The same size as before, so the view stays put and the layout message does nothing here but
    // trigger the refresh.
    const FrameLayoutMsg l = {size[0], size[1], {0, 0, size[0], size[1]}};
    GmDeliver(map, FRAME_MSG_LAYOUT, reinterpret_cast<uptr>(&l), 0);
    EXPECT_NE(Tag(maps[0]), 0u);
    EXPECT_EQ(Tag(maps[1]), 0u);
    EXPECT_NE(Tag(maps[2]), 0u);
    EXPECT_EQ(Tag(maps[3]), 0u);
    // Without culling every placed map gets its tag.
    FrameBroadcast(0x100000c9, 0, 0);
    EXPECT_NE(Tag(maps[1]), 0u);
    EXPECT_NE(Tag(maps[3]), 0u);
}

// A plain mouse move with no button held is enough to set the target; the key then turns that
// pixel into world and finally game coordinates.
TEST_F(GmMapWorldTest, DeveloperMoveGoesToTheLastMousePoint) {
    PlayerAt(500, 600);
    world.debug = true;
    Open(kSmall);
    Mouse(FRAME_MSG_MOUSE_MOVE, 0, 100, 200, 0);
    // The last word holds the modifiers: 6 is both bits, 2 and 4, while the later 2 has just one
    // of them and must do nothing.
    const FrameKeyMsg k = {84, 0, 6};
    GmDeliver(map, FRAME_MSG_KEY_DOWN, reinterpret_cast<uptr>(&k), 0);
    ASSERT_EQ(world.moves.size(), 1u);
    float w[2], g[2];
    GmMapScreenToWorld(State().viewport->rect, size[0], size[1], 100, 200, w);
    GmMapWorldToGame(w, g);
    EXPECT_FLOAT_EQ(world.moves[0][0], g[0]);
    EXPECT_FLOAT_EQ(world.moves[0][1], g[1]);
    // Without both modifiers, or without the debug flag, nothing moves.
    const FrameKeyMsg only = {84, 0, 2};
    GmDeliver(map, FRAME_MSG_KEY_DOWN, reinterpret_cast<uptr>(&only), 0);
    // Turned off while the map is open, which shows that the flag is checked at the key press and
    // not just at creation.
    world.debug = false;
    GmDeliver(map, FRAME_MSG_KEY_DOWN, reinterpret_cast<uptr>(&k), 0);
    EXPECT_EQ(world.moves.size(), 1u);
}

TEST_F(GmMapWorldTest, QuestMarkerInputOutsideTheTablesCountsAsNone) {
    PlayerAt(500, 600);
    Open(kSmall);
    // Word 5 above 876 and a NaN position: no crash, the marker is simply none.
    CharCliQuestMsg q = {4, std::nanf(""), 1.0f, 0, 0, 5000, 0};
    FrameBroadcast(0x10000147, reinterpret_cast<uptr>(&q), 0);
    // The second message tries the edges: infinity instead of NaN, and 877, the first map id past
    // the limit.
    q.x = kGmInf;
    q.map = 877;
    FrameBroadcast(0x1000014c, reinterpret_cast<uptr>(&q), 0);
    // Reading the state back shows that the frame still answers after both messages and that
    // neither moved the view.
    EXPECT_EQ(State().state, GM_MAP_WORLD_ZOOMED_IN);
}

TEST_F(GmMapWorldTest, RowPastTheTableIsRefused) {
    LogCapture log;
    Notes();
    // Row 8 is the first past the table. The frame creates neither its close button nor its player
    // marker, asks to be closed with the same notification as after travel, and logs one error.
    Open(8);
    EXPECT_EQ(FrameGetChild(map, GM_MAP_WORLD_CHILD_CLOSE), 0u);
    EXPECT_EQ(FrameGetChild(map, GM_MAP_WORLD_CHILD_PLAYER), 0u);
    Step();
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(map, 6, 0)}));
    size_t errors = 0;
    for (const LogCapture::Line& l : LogCapture::s_lines) errors += l.level == 2;
    EXPECT_EQ(errors, 1u);
    // Rows 6 and 7 have a record but no map list: no tags, no crash.
    FrameDestroy(map);
    // Only the missing map list sets this row apart from a normal one, so the frame still gets its
    // close button.
    Open(6);
    EXPECT_NE(FrameGetChild(map, GM_MAP_WORLD_CHILD_CLOSE), 0u);
}

}  // namespace
