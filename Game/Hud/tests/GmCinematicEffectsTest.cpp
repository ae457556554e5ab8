// The cinematic overlay: its letterbox geometry, its answers to the cinematic module's messages in and
// out of order, the colour fades and the developer key.
#include <cmath>

#include "Client/Cinematic/CiCliApi.h"
#include "Game/Hud/tests/GmHudTestSupport.h"

namespace {

class GmCinematicEffectsTest : public GmHudFixture {
protected:
    // Remembers the newest overlay in m_frame, which Child and the tests read. A second call
    // replaces the id but leaves the earlier frame alone, so a test that makes two destroys the
    // first itself.
    u32 MakeCinematic(u32 style = 0) {
        m_frame = Make(GmCinematicEffectsProc, 0, style, 0, 0, 1280, 720);
        Step();
        return m_frame;
    }
    u32 Child(u32 id) const { return FrameGetChild(m_frame, id); }
    void Send(u32 code, uptr value) { FrameBroadcast(code, value, 0); }
    u32 m_frame = 0;
};

// The expected values fit a picture of height w / 1.85. What is left of h is held between h / 8
// and h / 2 and shared by two bars. For 1280 x 720 that is 720 - 691.9 = 28.1, raised to 90, so 45
// each; for 1024 x 768 it is 768 - 553.5 = 214.5, so about 107.24 each.
TEST(GmCinematicBarHeight, FollowsTheWidePictureWithinAnEighthAndAHalf) {
    struct Case {
        float w, h, bar;
    };
    const Case cases[] = {
        {1280, 720, 45},          // 28.1 is raised to 90
        {1024, 768, 107.24326f},  // 214.5 in single precision
        {800, 2000, 500},         // capped at half the height
        {0, 600, 150},            // a zero width leaves the cap
        {2000, 0, 0},             // a zero height: no bars
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(GmCinematicBarHeight(c.w, c.h), c.bar) << c.w << " x " << c.h;
}

// A start value of 0 makes the fade child fully opaque at once and creates the title child. The
// end removes everything but the fade, which clears over half a second: near 0.5 after 250 ms and
// 0 after 550.
TEST_F(GmCinematicEffectsTest, StartWithZeroBlacksOutAndEndFadesBack) {
    MakeCinematic();
    EXPECT_EQ(Child(GM_CINE_CHILD_BAR_TOP), 0u);
    Send(CI_UI_BEGUN, 0);
    Step();
    ASSERT_NE(Child(GM_CINE_CHILD_SKIP), 0u);
    ASSERT_NE(Child(GM_CINE_CHILD_VOTES), 0u);
    // The votes child exists from the start but stays hidden until a counter message reports a
    // vote.
    EXPECT_FALSE(FrameIsShown(Child(GM_CINE_CHILD_VOTES)));
    ASSERT_NE(Child(GM_CINE_CHILD_BAR_TOP), 0u);
    ASSERT_NE(Child(GM_CINE_CHILD_BAR_BOTTOM), 0u);
    ASSERT_NE(Child(GM_CINE_CHILD_FADE), 0u);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Child(GM_CINE_CHILD_FADE)), 1.0f);
    EXPECT_NE(Child(GM_CINE_CHILD_TITLE), 0u);
    // The bars sit at the top and bottom, 45 high each; the skip button at the top bar's right end.
    EXPECT_EQ(Rect(Child(GM_CINE_CHILD_BAR_TOP)), (std::vector<float>{0, 675, 1280, 45}));
    // Heights count from the bottom edge, so the bottom bar is at 0 and the top one at 720 - 45 =
    // 675.
    EXPECT_EQ(Rect(Child(GM_CINE_CHILD_BAR_BOTTOM)), (std::vector<float>{0, 0, 1280, 45}));
    const std::vector<float> skip = Rect(Child(GM_CINE_CHILD_SKIP));
    EXPECT_FLOAT_EQ(skip[0] + skip[2], 1280);
    EXPECT_GE(skip[1], 675);

    Send(CI_UI_ENDED, 0);
    Step();
    EXPECT_EQ(Child(GM_CINE_CHILD_SKIP), 0u);
    EXPECT_EQ(Child(GM_CINE_CHILD_VOTES), 0u);
    EXPECT_EQ(Child(GM_CINE_CHILD_BAR_TOP), 0u);
    EXPECT_EQ(Child(GM_CINE_CHILD_BAR_BOTTOM), 0u);
    EXPECT_EQ(Child(GM_CINE_CHILD_TITLE), 0u);
    const u32 fade = Child(GM_CINE_CHILD_FADE);
    ASSERT_NE(fade, 0u);
    Advance(250);
    EXPECT_NEAR(FrameGetOpacity(fade), 0.5f, 0.1f);
    Advance(300);
    // The fade child is not destroyed at the end, only fully transparent.
    EXPECT_FLOAT_EQ(FrameGetOpacity(fade), 0.0f);
    EXPECT_TRUE(g_hudLog.empty());
}

// A start value of 1 brings neither the fade nor a title. A title that arrives later by its own
// message outlives the end, unlike the one made by a start value of 0.
TEST_F(GmCinematicEffectsTest, StartWithOneKeepsTheTitleAtTheEnd) {
    MakeCinematic();
    Send(CI_UI_BEGUN, 1);
    Step();
    EXPECT_EQ(Child(GM_CINE_CHILD_FADE), 0u);
    EXPECT_EQ(Child(GM_CINE_CHILD_TITLE), 0u);
    const TextWord* title = Literal(u"Chapter");
    // The broadcast carries the address of this record, so it has to live until Send returns.
    const CiUiTitle record = {title, nullptr, 3000};
    Send(CI_UI_TITLE, reinterpret_cast<uptr>(&record));
    ASSERT_NE(Child(GM_CINE_CHILD_TITLE), 0u);
    Send(CI_UI_ENDED, 0);
    EXPECT_NE(Child(GM_CINE_CHILD_TITLE), 0u);
}

// An end without a start is logged and changes nothing that a later start depends on. A start
// during a running cinematic is logged too and replaces the children, after which a single end is
// enough to clear them.
TEST_F(GmCinematicEffectsTest, OutOfOrderStartsAndEndsAreMendedAndLogged) {
    MakeCinematic();
    Send(CI_UI_ENDED, 0);  // no start
    EXPECT_EQ(g_hudLog.size(), 1u);
    Send(CI_UI_BEGUN, 1);
    const u32 firstSkip = Child(GM_CINE_CHILD_SKIP);
    Send(CI_UI_BEGUN, 1);  // a second start while the first runs
    EXPECT_EQ(g_hudLog.size(), 2u);
    ASSERT_NE(Child(GM_CINE_CHILD_SKIP), 0u);
    // The old button may be gone already or still be closing; either shows that it was replaced.
    EXPECT_TRUE(!FrameIsValid(firstSkip) || FrameIsClosing(firstSkip));
    Send(CI_UI_ENDED, 0);
    EXPECT_EQ(Child(GM_CINE_CHILD_SKIP), 0u);
    EXPECT_EQ(g_hudLog.size(), 2u);
}

// The click disables the button before the cinematic module has answered, so it cannot ask twice.
// In the second cinematic the button is disabled by the message CI_UI_EMPTY_STARTED, and the call
// count of 1 shows that this asks for no skip.
TEST_F(GmCinematicEffectsTest, SkipDisablesTheButtonAndAsksOnce) {
    MakeCinematic();
    Send(CI_UI_BEGUN, 1);
    const u32 skip = Child(GM_CINE_CHILD_SKIP);
    FrameNotifyParent(skip, CTL_NOTIFY_MAIN, 0, 0);
    EXPECT_FALSE(FrameIsEnabled(skip));
    EXPECT_EQ(g_hud.calls, (std::vector<std::string>{"skip"}));
    Send(CI_UI_ENDED, 0);
    Send(CI_UI_BEGUN, 1);
    Send(CI_UI_EMPTY_STARTED, 0);
    EXPECT_FALSE(FrameIsEnabled(Child(GM_CINE_CHILD_SKIP)));
    EXPECT_EQ(g_hud.calls.size(), 1u);
}

TEST_F(GmCinematicEffectsTest, VotesShowOnlyWhenSomeoneVoted) {
    MakeCinematic();
    Send(CI_UI_BEGUN, 1);
    const u32 votes = Child(GM_CINE_CHILD_VOTES);
    // The first field alone decides: 2 shows the votes even with all bits set in the second, and 0
    // hides them although the second is 4.
    const CiUiCounter some = {2, 0xFFFFFFFFu};
    Send(CI_UI_COUNTER, reinterpret_cast<uptr>(&some));
    EXPECT_TRUE(FrameIsShown(votes));
    const CiUiCounter none = {0, 4};
    Send(CI_UI_COUNTER, reinterpret_cast<uptr>(&none));
    EXPECT_FALSE(FrameIsShown(votes));
}

// Subtitles need no running cinematic. The second line replaces both the first and its 5 s timer:
// it is there after 400 ms and gone after 600, as its own 500 ms ask.
TEST_F(GmCinematicEffectsTest, SubtitleIsReplacedAndGoesWithItsTimer) {
    MakeCinematic();
    const CiUiSubtitle first = {Literal(u"first line"), 5000};
    Send(CI_UI_SUBTITLE, reinterpret_cast<uptr>(&first));
    const u32 old = Child(GM_CINE_CHILD_SUBTITLE);
    ASSERT_NE(old, 0u);
    const CiUiSubtitle second = {Literal(u"second"), 500};
    Send(CI_UI_SUBTITLE, reinterpret_cast<uptr>(&second));
    ASSERT_NE(Child(GM_CINE_CHILD_SUBTITLE), 0u);
    Advance(400);
    EXPECT_NE(Child(GM_CINE_CHILD_SUBTITLE), 0u);
    Advance(200);
    EXPECT_EQ(Child(GM_CINE_CHILD_SUBTITLE), 0u);
    // A null text must leave no subtitle child at all.
    const CiUiSubtitle empty = {nullptr, 500};
    Send(CI_UI_SUBTITLE, reinterpret_cast<uptr>(&empty));
    EXPECT_EQ(Child(GM_CINE_CHILD_SUBTITLE), 0u);
}

// The fade to a colour starts from transparent and takes 2 s, so the opacity is near 0.5 after
// 1000 ms and 1 after 2100. The fade back then takes 1 s. The same child serves all of these
// fades, which is why its id is read once.
TEST_F(GmCinematicEffectsTest, ColourFadesByDurationAndRefuseUnknownBlends) {
    MakeCinematic();
    const CiUiFadeTo slow = {2, 0xFF336699u, 7};
    Send(CI_UI_FADE_TO, reinterpret_cast<uptr>(&slow));
    const u32 fade = Child(GM_CINE_CHILD_FADE);
    ASSERT_NE(fade, 0u);
    EXPECT_FLOAT_EQ(FrameGetOpacity(fade), 0.0f);
    Advance(1000);
    EXPECT_NEAR(FrameGetOpacity(fade), 0.5f, 0.05f);
    Advance(1100);
    EXPECT_FLOAT_EQ(FrameGetOpacity(fade), 1.0f);
    const CiUiFadeIn out = {1};
    Send(CI_UI_FADE_IN, reinterpret_cast<uptr>(&out));
    Advance(1100);
    EXPECT_FLOAT_EQ(FrameGetOpacity(fade), 0.0f);
    // Zero, negative and NaN durations act at once.
    for (float d : {0.0f, -3.0f, std::nanf("")}) {
        const CiUiFadeTo now = {d, 0xFF000000u, 7};
        Send(CI_UI_FADE_TO, reinterpret_cast<uptr>(&now));
        EXPECT_FLOAT_EQ(FrameGetOpacity(fade), 1.0f) << d;
        const CiUiFadeIn back = {d};
        Send(CI_UI_FADE_IN, reinterpret_cast<uptr>(&back));
        EXPECT_FLOAT_EQ(FrameGetOpacity(fade), 0.0f) << d;
    }
    EXPECT_TRUE(g_hudLog.empty());
    // Blend 16 is refused: the fade keeps its opacity of 0, where blend 7 with the same duration
    // of 0 would have made it opaque, and the refusal is logged once.
    const CiUiFadeTo odd = {0, 0xFF000000u, 16};
    Send(CI_UI_FADE_TO, reinterpret_cast<uptr>(&odd));
    EXPECT_FLOAT_EQ(FrameGetOpacity(fade), 0.0f);
    EXPECT_EQ(g_hudLog.size(), 1u);
}

// The style alone makes the view black, before any start message has come, so that the scene
// behind does not show first.
TEST_F(GmCinematicEffectsTest, ViewMadeForACinematicStartsBlack) {
    MakeCinematic(GM_CINE_STYLE_FOR_CINEMATIC);
    ASSERT_NE(Child(GM_CINE_CHILD_FADE), 0u);
    EXPECT_FLOAT_EQ(FrameGetOpacity(Child(GM_CINE_CHILD_FADE)), 1.0f);
}

// The modifiers must match exactly: Ctrl and Shift toggle the bars, and adding Alt does nothing.
// No cinematic has to run for the key to work.
TEST_F(GmCinematicEffectsTest, CtrlShiftBTogglesTheBarsOnlyWithToolAccess) {
    constexpr u32 KEY_B = 66;
    MakeCinematic();
    Tap(KEY_B, FRAME_MOD_CTRL | FRAME_MOD_SHIFT);
    EXPECT_EQ(Child(GM_CINE_CHILD_BAR_TOP), 0u);
    // Tool access is granted only between the two overlays, so the second one has it from its
    // creation on.
    FrameDestroy(m_frame);
    g_hud.toolAccess = true;
    MakeCinematic();
    Tap(KEY_B, FRAME_MOD_CTRL | FRAME_MOD_SHIFT | FRAME_MOD_ALT);
    EXPECT_EQ(Child(GM_CINE_CHILD_BAR_TOP), 0u);
    Tap(KEY_B, FRAME_MOD_CTRL | FRAME_MOD_SHIFT);
    EXPECT_NE(Child(GM_CINE_CHILD_BAR_TOP), 0u);
    Tap(KEY_B, FRAME_MOD_CTRL | FRAME_MOD_SHIFT);
    EXPECT_EQ(Child(GM_CINE_CHILD_BAR_TOP), 0u);
}

}  // namespace
