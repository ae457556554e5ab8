// The loading frame: the frame limit it holds, the tracking round it starts, its children, its
// background, the progress texts and their throttle, the address line, the layout and the fade.
#include <cmath>

#include "Engine/Controls/CtlApi.h"
#include "Engine/Gr/GrTrans.h"
#include "Game/Status/LdFrame.h"
#include "Game/Status/tests/GmStatusTestSupport.h"
#include "Net/Download/DnFront.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Drives one loading frame against the fake host. Open creates it, Tick gives it a time step, and
// the results are read from its children, from g_st and from the log lines.
class LdFrameTest : public GmStatusFixture {
protected:
    void SetUp() override {
        GmStatusFixture::SetUp();
        // The module's state outlives its frame, so it has to be cleared between tests.
        LdFrameResetForTest();
    }
    // The parameters live in a member because the frame receives their address. By default there
    // is no snapshot, the tracking flag is 0 and the size is 1280 x 960.
    u32 Open(u32 mapId, u32 snapshot = 0, u32 tracking = 0, float w = 1280, float h = 960) {
        m_param = {mapId, snapshot, tracking};
        return Make(LdFrameProc, reinterpret_cast<uptr>(&m_param), 0, 0, 0, w, h);
    }
    // Delivers one time step directly. It does not move g_st.now, so a test sets the clock that
    // the text throttle reads by itself.
    void Tick(u32 frame) {
        const float step[2] = {0.016f, 0.016f};
        Deliver(frame, FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(step));
    }
    static std::u16string Status(u32 frame) { return TextOf(FrameGetChild(frame, LD_CHILD_STATUS)); }
    static std::u16string Text(const TextWord* t) { return std::u16string(t); }
    LdFrameCreateParam m_param{};
};

TEST_F(LdFrameTest, CreationHoldsTheFrameLimitAndStartsABlockingTrackingRound) {
    // The two profiles start with different limits to show which one is restored. Both are held at
    // 25 while the frame lives; afterwards both read 60, the old value of profile 2, and the 45 of
    // profile 0 is not brought back.
    g_st.profiles[{2, 3}] = 60;
    g_st.profiles[{0, 3}] = 45;
    const u32 f = Open(12, 0, 1);
    EXPECT_EQ((g_st.profiles[{0, 3}]), 25u);
    EXPECT_EQ((g_st.profiles[{2, 3}]), 25u);
    // Nothing in the loading path asks for more than the one round it started.
    EXPECT_EQ(g_st.calls, (std::vector<std::string>{"cancel", "manifest", "begin 1 1"}));
    EXPECT_EQ(LdFrameLiveForTest(), f);
    EXPECT_EQ(LdFrameStateForTest(), 1u);

    // The children in their order of creation: frame ids rise.
    const u32 order[] = {LD_CHILD_ADDRESS, LD_CHILD_BACKGROUND, LD_CHILD_NAME, LD_CHILD_BAR,
                         LD_CHILD_STATUS,  LD_CHILD_FILES,      LD_CHILD_BANNER, LD_CHILD_STRIP};
    // Starts below any valid id, so the first child passes the same rising test as the others.
    u32 last = 0;
    for (u32 id : order) {
        const u32 child = FrameGetChild(f, id);
        ASSERT_NE(child, 0u) << id;
        EXPECT_GT(child, last) << id;
        last = child;
    }
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(f, LD_CHILD_ADDRESS)));
    EXPECT_EQ(Status(f), Text(TextMake(680)));
    EXPECT_EQ(TextOf(FrameGetChild(f, LD_CHILD_FILES)), Text(TextMake(680)));

    // Cleared so that the list below holds what destruction alone calls: a single "end".
    g_st.calls.clear();
    FrameDestroy(f);
    Step();
    EXPECT_EQ((g_st.profiles[{0, 3}]), 60u);
    EXPECT_EQ((g_st.profiles[{2, 3}]), 60u);
    EXPECT_EQ(g_st.calls, (std::vector<std::string>{"end"}));
    EXPECT_EQ(LdFrameLiveForTest(), 0u);
    EXPECT_EQ(LdFrameStateForTest(), 1u);  // kept until the next creation
}

TEST_F(LdFrameTest, TheFormPlacesTheNameAndTheAddressOnceTheChildrenExist) {
    // The design size equals the frame's default size, so the form's numbers come out unscaled: x
    // 340 stays 340.
    const u32 design[2] = {1280, 960};
    const FrameFormRow rows[2] = {{LD_CHILD_NAME, 340, 48, 600, 40, 0, 0, 0},
                                  {LD_CHILD_ADDRESS, 1060, 8, 212, 20, 0, 0, 0}};
    // Defined before the frame opens, so the form is there to be applied as soon as the children
    // exist.
    FrameDefineForm(parent, UI_FORM_LOADING, design, 2, rows);
    const u32 f = Open(12);
    Step();
    const std::vector<float> name = Rect(FrameGetChild(f, LD_CHILD_NAME));
    const std::vector<float> address = Rect(FrameGetChild(f, LD_CHILD_ADDRESS));
    // Compares x, width and height, and leaves y out.
    EXPECT_EQ((std::vector<float>{name[0], name[2], name[3]}), (std::vector<float>{340, 600, 40}));
    EXPECT_EQ((std::vector<float>{address[0], address[2], address[3]}), (std::vector<float>{1060, 212, 20}));
}

TEST_F(LdFrameTest, ASecondLoadingFrameOrADestroyWithoutOneIsMisuse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const u32 f = Open(12);
    // The second creation happens in the death test's child process, so frame f is still the live
    // one here and can be destroyed normally.
    EXPECT_DEATH(Open(13), "Assertion");
    FrameDestroy(f);
    Step();
    // With the frame gone, a hand-made destroy message reaches the procedure while no loading
    // frame is live.
    const FrameMsg destroy{0, FRAME_MSG_DESTROY, nullptr, 0, 0, 0};
    EXPECT_DEATH(LdFrameProc(&destroy, 0, 0), "Assertion");
}

TEST_F(LdFrameTest, LoadingArtTable) {
    // Index 26 still has its own picture, while 27 and 40 fall back to the picture of index 0.
    const std::pair<u32, u32> cases[] = {{0, 134761}, {9, 164516},  {13, 205495}, {21, 293929},
                                         {26, 369352}, {27, 134761}, {40, 134761}};
    for (const auto& [index, file] : cases) EXPECT_EQ(LdLoadingArtFileId(index), file) << index;
}

TEST_F(LdFrameTest, SnapshotTextureSides) {
    // Sides round up to a power of two and stop at 1024: 300 becomes 512, 256 stays, and 4096 is
    // cut to 1024.
    const std::pair<u32, u32> cases[] = {{1280, 1024}, {720, 1024}, {1024, 1024}, {768, 1024},
                                         {300, 512},   {200, 256},  {256, 256},   {1, 1}, {4096, 1024}};
    for (const auto& [side, texture] : cases) EXPECT_EQ(LdSnapshotTextureSide(side), texture) << side;
}

TEST_F(LdFrameTest, FrustumMeasuresTheFieldOfViewAlongTheDiagonal) {
    float w[4];
    LdFrustumWindow(1280, 720, w);
    const double a = 16.0 / 9.0;
    // The half angle of 0.65449845 radians applies from the centre to a corner at distance 48000,
    // which gives about 36832. Dividing by sqrt(a * a + 1) turns that into the half height, about
    // 18057, and multiplying by the aspect gives the half width, about 32102.
    const double e = std::tan(0.65449845) * 48000 / std::sqrt(a * a + 1);
    // The window comes back as left, bottom, right, top, and the tolerance is relative to each
    // half size.
    EXPECT_NEAR(w[0], -a * e, 1e-3 * a * e);
    EXPECT_NEAR(w[1], -e, 1e-3 * e);
    EXPECT_NEAR(w[2], a * e, 1e-3 * a * e);
    EXPECT_NEAR(w[3], e, 1e-3 * e);
}

TEST_F(LdFrameTest, SnapshotOnlyWhenEveryConditionHolds) {
    struct Case {
        u32 map, flag, caps, width, height;
        bool loaded;
        bool snapshot;
    };
    // The first case meets every condition, and each later one breaks exactly one: the map, the
    // flag, the capability bit, the width, the height or the loaded map.
    const Case cases[] = {
        {12, 1, 0x10000, 1280, 720, true, true},  {855, 1, 0x10000, 1280, 720, true, false},
        {12, 0, 0x10000, 1280, 720, true, false}, {12, 1, 0, 1280, 720, true, false},
        {12, 1, 0x10000, 0, 720, true, false},    {12, 1, 0x10000, 1280, 0, true, false},
        {12, 1, 0x10000, 1280, 720, false, false},
    };
    for (const Case& c : cases) {
        g_st.calls.clear();
        g_stLog.clear();
        g_st.settings[18] = c.caps;
        g_st.settings[10] = c.width;
        g_st.settings[11] = c.height;
        g_st.mapLoaded = c.loaded;
        const u32 f = Open(c.map, c.flag);
        // The order matters: the picture is taken with the overlays hidden, they are shown again,
        // and then the tracking round starts. Without a snapshot only the tracking calls remain.
        const std::vector<std::string> snapshot = {"camera", "hide", "render -1", "flush", "capture 1280x720",
                                                   "show", "cancel", "manifest", "begin 0 1"};
        const std::vector<std::string> art = {"cancel", "manifest", "begin 0 1"};
        EXPECT_EQ(g_st.calls, c.snapshot ? snapshot : art) << c.map << " " << c.flag << " " << c.caps;
        if (!c.loaded) {
            EXPECT_TRUE(Logged("no map is loaded"));
        }
        // Only one loading frame may live at a time, so each case has to finish its own before the
        // next opens.
        FrameDestroy(f);
        Step();
    }
}

TEST_F(LdFrameTest, TheSnapshotLooksFromTheMapsCameraWithZDown) {
    g_st.settings[18] = 0x10000;
    g_st.settings[10] = 1280;
    g_st.settings[11] = 720;
    Open(12, 1);
    // Copied before the pushes below, which build the expected matrix on the same view stack.
    const std::vector<float> made = g_st.viewAtRender;
    GrTransPushIdentity(GR_TRANS_VIEW);
    // Uses the eye and target that the fake camera reports by default, with z pointing down as the
    // up vector.
    GrTransPushLookAt(GR_TRANS_VIEW, Vec3{1, 2, 3}, Vec3{4, 5, 6}, Vec3{0, 0, -1});
    EXPECT_EQ(made, std::vector<float>(GrTransTop(GR_TRANS_VIEW).m, GrTransTop(GR_TRANS_VIEW).m + 12));
    EXPECT_FALSE(Logged("LdFrame"));
}

TEST_F(LdFrameTest, AMapPastTheTableOrAnUndrawableMaterialFallsBackWithALine) {
    // An id past the table still opens a frame; it logs a line and leaves the name empty.
    const u32 f = Open(900);
    EXPECT_TRUE(Logged("not in the map table"));
    EXPECT_EQ(TextOf(FrameGetChild(f, LD_CHILD_NAME)), u"");
    FrameDestroy(f);
    Step();

    // Emptied so that the lines checked below come from the second frame.
    g_stLog.clear();
    // With no material drawable, the snapshot and the ordinary art both fail. The background child
    // must exist all the same, so that code looking it up still finds a frame.
    g_st.drawable = false;
    g_st.settings[18] = 0x10000;
    g_st.settings[10] = 300;
    g_st.settings[11] = 200;
    const u32 g = Open(12, 1);
    EXPECT_TRUE(Logged("cannot draw the map's picture"));
    EXPECT_TRUE(Logged("no background is shown"));
    EXPECT_NE(FrameGetChild(g, LD_CHILD_BACKGROUND), 0u);
}

TEST_F(LdFrameTest, ProgressTexts) {
    struct Case {
        u32 state, bytes, rate;
        const TextWord* text;
    };
    // Bytes are shown in units of 1024: 1022976 is 999, still text 681, while 1024000 is 1000 and
    // moves to text 682 as 1 and 0. 1536000 is 1500, hence 1 and 5. Rates round to the nearest
    // unit, so 511 gives 0 and 512 gives 1.
    const Case cases[] = {
        {2, 1022976, 511, TextMakeArgs(681, TEXT_ARG_NUM1, 999u, TEXT_ARG_NUM2, 0u, TEXT_ARG_END)},
        {2, 1024000, 512, TextMakeArgs(682, TEXT_ARG_NUM1, 1u, TEXT_ARG_NUM2, 0u, TEXT_ARG_NUM3, 1u, TEXT_ARG_END)},
        {2, 1536000, 5120, TextMakeArgs(682, TEXT_ARG_NUM1, 1u, TEXT_ARG_NUM2, 5u, TEXT_ARG_NUM3, 5u, TEXT_ARG_END)},
        // Near 2^32 the rounding does not wrap.
        {2, 0xFFFFFFFFu, 0xFFFFFFFFu,
         TextMakeArgs(682, TEXT_ARG_NUM1, 4194u, TEXT_ARG_NUM2, 3u, TEXT_ARG_NUM3, 4194304u, TEXT_ARG_END)},
        {0, 5, 5, TextMake(680)},
        {3, 5, 5, TextMake(683)},
        {4, 5, 5, TextMake(684)},
        {5, 5, 5, TextMake(685)},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(LdProgressText(c.state, c.bytes, c.rate)), Text(c.text)) << c.bytes;
    EXPECT_EQ(Text(LdOutstandingText(7)), Text(TextMakeArgs(686, TEXT_ARG_NUM1, 7u, TEXT_ARG_END)));
    // The largest value does not appear as a number; it selects text 1 instead.
    EXPECT_EQ(Text(LdOutstandingText(0xFFFFFFFFu)), Text(TextMake(1)));
}

TEST_F(LdFrameTest, TheTrackerMakesOnlyTheStatesTheTextsKnow) {
    // The check on other states stays: the front end's own stage codes are these.
    EXPECT_EQ(DN_STAGE_IDLE, 0u);
    EXPECT_EQ(DN_STAGE_DOWNLOADING, 2u);
    EXPECT_EQ(DN_STAGE_DECOMPRESSING, 3u);
    EXPECT_EQ(DN_STAGE_LOADING, 4u);
    EXPECT_EQ(DN_STAGE_NO_SERVER, 5u);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // State 1 is the gap between the idle and downloading stages, and the progress text asserts on
    // it.
    EXPECT_DEATH(LdProgressText(1, 0, 0), "Assertion");
}

TEST_F(LdFrameTest, TextsChangeAtMostEvery200MsAndOnlyWithANewSignature) {
    const u32 f = Open(12);
    const u32 t = g_st.now = 0xFFFFFFFFu - 170;  // the clock wraps between t + 150 and t + 200
    g_st.state = 2;
    g_st.signature = 1;
    g_st.bytes = 10 << 10;
    g_st.percent = 40;
    // The first step writes at once, because the signature is new and the throttle has not yet
    // held anything back.
    Tick(f);
    const std::u16string first = Text(LdProgressText(2, 10 << 10, 0));
    EXPECT_EQ(Status(f), first);
    // The bar takes the percent of its range.
    u32 value = 0, max = 0;
    const u32 bar = FrameGetChild(f, LD_CHILD_BAR);
    FrameSendMsg(bar, CTL_PROGRESS_GET_VALUE, 0, reinterpret_cast<uptr>(&value));
    FrameSendMsg(bar, CTL_PROGRESS_GET_MAX, 0, reinterpret_cast<uptr>(&max));
    ASSERT_GT(max, 0u);
    // Checked as a share of the bar's maximum, so the test does not depend on the range that the
    // bar uses.
    EXPECT_EQ(value * 100 / max, 40u);

    g_st.now = t + 150;
    // A new signature 150 ms after the last write has to wait; the text changes on a later step,
    // once the 200 ms are over.
    g_st.signature = 2;
    g_st.bytes = 20 << 10;
    Tick(f);
    EXPECT_EQ(Status(f), first);
    // The clock has wrapped and reads 28 here. Unsigned subtraction from t still gives 199, one
    // short of the limit.
    g_st.now = t + 199;
    Tick(f);
    EXPECT_EQ(Status(f), first);
    g_st.now = t + 200;  // past 2^32: 29
    Tick(f);
    const std::u16string second = Text(LdProgressText(2, 20 << 10, 0));
    EXPECT_EQ(Status(f), second);

    // The same signature never rewrites, however much later.
    g_st.now = t + 5000;
    // The byte count changes but the signature stays 2, so the new amount must not appear.
    g_st.bytes = 30 << 10;
    Tick(f);
    EXPECT_EQ(Status(f), second);
}

TEST_F(LdFrameTest, TheAddressLineWaitsForAnIpv4Address) {
    const u32 f = Open(12);
    const u32 line = FrameGetChild(f, LD_CHILD_ADDRESS);
    // The fake address is still all zero bytes, so the line stays hidden and empty.
    Tick(f);
    EXPECT_FALSE(FrameIsVisible(line));
    EXPECT_EQ(TextOf(line), u"");
    GmStatusSetAddress(0x7F000001u, 6112, 23);  // not IPv4: no dotted form
    Tick(f);
    EXPECT_FALSE(FrameIsVisible(line));
    // The same address with the IPv4 family brings up the line. Its text holds the dotted address
    // without the port.
    GmStatusSetAddress(0x7F000001u, 6112);
    Tick(f);
    EXPECT_TRUE(FrameIsVisible(line));
    EXPECT_EQ(TextOf(line), Text(TextMakeArgs(8, TEXT_ARG_STR1, u"127.0.0.1", TEXT_ARG_END)));
}

TEST_F(LdFrameTest, LayoutPutsTheBarAndLinesAlongTheBottom) {
    const u32 f = Open(12);
    Step();
    const u32 bar = FrameGetChild(f, LD_CHILD_BAR);
    float asked[2];
    const float offered[2] = {1024, 0};
    // Asks the bar for its own size, so the expected centring follows from the control and not
    // from a fixed width.
    FrameCalcSize(asked, bar, offered);
    const std::vector<float> b = Rect(bar);
    EXPECT_FLOAT_EQ(b[0], (1280 - asked[0]) / 2);
    EXPECT_FLOAT_EQ(b[1], 20);
    EXPECT_FLOAT_EQ(b[2], asked[0]);
    const std::vector<float> first = Rect(FrameGetChild(f, LD_CHILD_STATUS));
    EXPECT_FLOAT_EQ(first[0], b[0]);
    // The status line sits 4 above the bar's top edge, starting at the bar's left end.
    EXPECT_FLOAT_EQ(first[1], b[1] + b[3] + 4);
    const u32 second = FrameGetChild(f, LD_CHILD_FILES);
    EXPECT_TRUE(FrameIsVisible(second));
    const std::vector<float> s = Rect(second);
    // The files line shares that height but ends at the bar's right end, which leaves the two
    // lines room until their texts meet.
    EXPECT_FLOAT_EQ(s[0] + s[2], b[0] + b[2]);
    EXPECT_FLOAT_EQ(s[1], first[1]);
    const std::vector<float> strip = Rect(FrameGetChild(f, LD_CHILD_STRIP));
    EXPECT_EQ((std::vector<float>{strip[0], strip[1], strip[2]}), (std::vector<float>{0, 0, 1280}));
    EXPECT_NEAR(strip[3], 125, 1e-3);
}

TEST_F(LdFrameTest, OverlappingLinesHideTheSecondWhereItStood) {
    // A frame this narrow leaves little room, so the long status text below is sure to run into
    // the second line.
    const u32 f = Open(12, 0, 0, 120, 90);
    Step();
    const u32 second = FrameGetChild(f, LD_CHILD_FILES);
    const std::vector<float> before = Rect(second);
    FrameSendMsg(FrameGetChild(f, LD_CHILD_STATUS), CTL_TEXT_SET_TEXT,
                 reinterpret_cast<uptr>(TextMakeArgs(5, TEXT_ARG_STR1, u"a status line much wider than the bar is",
                                                     TEXT_ARG_END)),
                 0);
    const float pos[2] = {0, 0}, size[2] = {121, 90};
    // One unit of extra width forces a new layout. It must hide the second line and leave its
    // rectangle as it was, even though the frame's width has changed.
    FrameSetRect(f, pos, size);
    Step();
    EXPECT_FALSE(FrameIsVisible(second));
    EXPECT_EQ(Rect(second), before);
}

TEST_F(LdFrameTest, DoneFadesOutStopsTheTextsAndEndsTrackingOnce) {
    const u32 f = Open(12);
    g_st.state = 3;
    g_st.signature = 5;
    // Moves well past the throttle, so the step below may write its text.
    g_st.now += 1000;
    Tick(f);
    const std::u16string shown = Status(f);
    // Puts the frame into state 3. From here a new signature and a later clock no longer change
    // the status text.
    FrameSendMsg(f, LD_FRAME_MSG_WORLD_READY, 0, 0);
    EXPECT_EQ(LdFrameStateForTest(), 3u);
    g_st.signature = 6;
    g_st.state = 4;
    g_st.now += 1000;
    Tick(f);
    EXPECT_EQ(Status(f), shown);
    // Halfway through the fade the frame still exists at roughly half opacity; the bounds are wide
    // so that the test does not hang on the exact curve.
    Advance(1500);
    EXPECT_TRUE(FrameIsValid(f));
    EXPECT_LT(FrameGetOpacity(f), 0.75f);
    EXPECT_GT(FrameGetOpacity(f), 0.25f);
    // Cleared before the fade finishes, so the list shows that tracking ends exactly once when the
    // frame goes.
    g_st.calls.clear();
    Advance(1600);
    Step();
    EXPECT_FALSE(FrameIsValid(f));
    EXPECT_EQ(g_st.calls, (std::vector<std::string>{"end"}));
}

TEST_F(LdFrameTest, ASteadyTimeStepOnlyAsksTheTracker) {
    const u32 f = Open(12);
    GmStatusSetAddress(0x7F000001u, 6112);
    // The first step does the one-time work, such as showing the address line, before the counter
    // is reset.
    Tick(f);
    g_st.progressQueries = 0;
    for (int i = 0; i < 10; ++i) Tick(f);
    // Ten further steps make ten progress queries, one per step and no more.
    EXPECT_EQ(g_st.progressQueries, 10u);
}

}  // namespace
