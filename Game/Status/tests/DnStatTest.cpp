// The connection and download indicator: the quality cell, the tooltip's lines, the download icon and
// the tracking round it shares with every other indicator.
#include "Game/Status/DnStat.h"
#include "Game/Status/tests/GmStatusTestSupport.h"

namespace {

// The indicator's tracking state is shared between frames and can outlast one of them, so it is
// reset both before and after each test; a round left open by one test would otherwise change the
// calls the next one records. Tests write the tracker's figures into g_st, drive the frame with
// Tick or Second, then read the icon, the tooltip or the recorded calls.
class DnStatTest : public GmStatusFixture {
protected:
    void SetUp() override {
        GmStatusFixture::SetUp();
        DnStatResetForTest();
    }
    void TearDown() override {
        GmStatusFixture::TearDown();
        DnStatResetForTest();
    }
    u32 Open() { return Make(DnStatProc, 0, 0, 0, 0, 16, 16); }
    // The message carries a pointer to two floats, both set to the same step. They live on this
    // stack frame, which suffices because Deliver returns before they go.
    static void Tick(u32 f, float seconds) {
        const float step[2] = {seconds, seconds};
        Deliver(f, FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(step));
    }
    // Stands for the once-a-second timer, which re-reads the samples and rebuilds the tooltip even
    // when no byte count has changed.
    static void Second(u32 f) { Deliver(f, FRAME_MSG_TIMER); }
    static std::u16string Text(const TextWord* t) { return std::u16string(t); }
    // The separator between tooltip lines is text 2 appended twice.
    static const TextWord* Break(const TextWord* t) { return TextConcat(TextConcat(t, 2), 2); }
    static u32 Ends() {
        u32 n = 0;
        for (const std::string& c : g_st.calls) n += c == "end";
        return n;
    }
};

TEST_F(DnStatTest, QualityCellFromTheNewestSample) {
    struct Case {
        u32 newest, mean, cell;
    };
    // The steps lie at 250 and 750, each belonging to the higher cell: 249 gives 0, 250 gives 1,
    // 749 gives 1, 750 gives 2. A newest sample of 0 counts as cell 0 while the mean is nonzero;
    // with both at 0 the cell is 3.
    const Case cases[] = {{249, 9, 0}, {250, 9, 1}, {749, 9, 1}, {750, 9, 2}, {0, 9, 0}, {0, 0, 3}};
    for (const Case& c : cases) EXPECT_EQ(DnStatQualityCell(c.newest, c.mean), c.cell) << c.newest;

    const u32 f = Open();
    EXPECT_EQ(DnStatCellForTest(f), 3u);
    for (const Case& c : cases) {
        g_st.newest = c.newest;
        g_st.mean = c.mean;
        Second(f);
        EXPECT_EQ(DnStatCellForTest(f), c.cell) << c.newest;
    }
    // Both samples 0: no timing line.
    g_st.frameCount = 61;
    // The loop's last case left both samples at 0, so the frame count is the whole tooltip.
    Second(f);
    EXPECT_EQ(std::u16string(DnStatTooltipForTest(f)), Text(TextMakeArgs(47357, TEXT_ARG_NUM1, 61u, TEXT_ARG_END)));
}

TEST_F(DnStatTest, TooltipLines) {
    g_st.frameCount = 60;
    g_st.newest = 120;
    g_st.mean = 100;
    GmStatusSetAddress(0x7F000001u, 6112);
    const u32 f = Open();
    struct Case {
        u32 bytes;
        const TextWord* amount;
    };
    // Amounts are cut, not rounded: 1023999 / 1024 is 999.99 and shows 999. From 1024000 bytes the
    // larger unit takes over with one decimal: 0xFFFFFFFF / 1024000 is 4194.30, shown as 4194 and
    // 3. Ten times that byte count would not fit in 32 bits.
    const Case cases[] = {{1023999, TextMakeArgs(47336, TEXT_ARG_NUM1, 999u, TEXT_ARG_END)},
                          {1024000, TextMakeArgs(47337, TEXT_ARG_NUM1, 1u, TEXT_ARG_NUM2, 0u, TEXT_ARG_END)},
                          {0xFFFFFFFFu, TextMakeArgs(47337, TEXT_ARG_NUM1, 4194u, TEXT_ARG_NUM2, 3u, TEXT_ARG_END)}};
    g_st.pending = true;
    for (const Case& c : cases) {
        g_st.received = c.bytes;
        Second(f);
        Tick(f, 0.016f);
        const TextWord* t = TextMakeArgs(47357, TEXT_ARG_NUM1, 60u, TEXT_ARG_END);
        t = TextConcatArgs(Break(t), 47339, TEXT_ARG_NUM1, 120u, TEXT_ARG_NUM2, 100u, TEXT_ARG_END);
        t = TextConcatArgs(Break(t), 47338, TEXT_ARG_STR1, u"127.0.0.1", TEXT_ARG_END);
        t = TextConcatArgs(Break(t), 8, TEXT_ARG_CODED1, c.amount, TEXT_ARG_END);
        EXPECT_EQ(std::u16string(DnStatTooltipForTest(f)), Text(t)) << c.bytes;
    }
    EXPECT_TRUE(FrameHasTooltip(f));
}

TEST_F(DnStatTest, TooltipIsRebuiltEachSecondAndOnByteChangesOnly) {
    const u32 f = Open();
    // Later counts are compared with this one, since opening the frame may itself build the
    // tooltip.
    const u32 built = DnStatTooltipBuildsForTest(f);
    g_st.pending = true;
    Tick(f, 0.016f);
    Tick(f, 0.016f);
    EXPECT_EQ(DnStatTooltipBuildsForTest(f), built);
    g_st.received = 5000;
    Tick(f, 0.016f);
    EXPECT_EQ(DnStatTooltipBuildsForTest(f), built + 1);
    Second(f);
    EXPECT_EQ(DnStatTooltipBuildsForTest(f), built + 2);
}

TEST_F(DnStatTest, DownloadIconFollowsPendingAndLingersThreeSeconds) {
    const u32 f = Open();
    const u32 icon = FrameGetChild(f, 0);
    ASSERT_NE(icon, 0u);
    // Ten idle seconds exceed the three-second linger, so the icon must not be counting from its
    // creation.
    for (int i = 0; i < 10; ++i) Tick(f, 1.0f);
    EXPECT_FALSE(FrameIsVisible(icon));  // no download ever
    EXPECT_TRUE(g_st.calls.empty());

    g_st.pending = true;
    Tick(f, 0.5f);
    EXPECT_TRUE(FrameIsVisible(icon));
    EXPECT_EQ(g_st.calls, (std::vector<std::string>{"begin 0 0"}));
    g_st.received = 100;
    // The new byte count restarts the linger clock here. The two steps of 1.5 then reach exactly
    // 3.0, which still shows; the extra 0.1 passes the limit, hides the icon and ends the round.
    Tick(f, 0.5f);
    g_st.pending = false;
    Tick(f, 1.5f);
    Tick(f, 1.5f);  // 3.0 since the last change: still shown
    EXPECT_TRUE(FrameIsVisible(icon));
    EXPECT_TRUE(DnStatIsTrackingForTest());
    Tick(f, 0.1f);
    EXPECT_FALSE(FrameIsVisible(icon));
    EXPECT_FALSE(DnStatIsTrackingForTest());
    EXPECT_EQ(Ends(), 1u);
}

TEST_F(DnStatTest, SwitchedOffHidesAndEndsTrackingAndStartsNone) {
    const u32 f = Open();
    const u32 icon = FrameGetChild(f, 0);
    g_st.pending = true;
    Tick(f, 0.1f);
    EXPECT_TRUE(DnStatIsTrackingForTest());
    // Switching off ends the round at once, while the icon waits for the next time step to hide.
    DnStatSetEnabled(false);
    EXPECT_EQ(Ends(), 1u);
    Tick(f, 0.1f);
    EXPECT_FALSE(FrameIsVisible(icon));
    EXPECT_FALSE(DnStatIsTrackingForTest());
    Tick(f, 0.1f);
    EXPECT_EQ(g_st.calls, (std::vector<std::string>{"begin 0 0", "end"}));
    DnStatSetEnabled(true);
    Tick(f, 0.1f);
    EXPECT_TRUE(FrameIsVisible(icon));
}

TEST_F(DnStatTest, TwoIndicatorsShareOneTrackingRound) {
    const u32 a = Open();
    const u32 b = Open();
    g_st.pending = true;
    Tick(a, 0.1f);
    // The second indicator finds a round already running and joins it without another begin.
    Tick(b, 0.1f);
    EXPECT_EQ(g_st.calls, (std::vector<std::string>{"begin 0 0"}));
    g_st.pending = false;
    Tick(a, 3.5f);  // a hides first and ends the shared round
    EXPECT_EQ(Ends(), 1u);
    EXPECT_FALSE(DnStatIsTrackingForTest());
    Tick(b, 3.5f);
    EXPECT_FALSE(FrameIsVisible(FrameGetChild(b, 0)));
    EXPECT_EQ(Ends(), 1u);
    Tick(b, 0.1f);
    EXPECT_EQ(g_st.calls.size(), 2u);  // nothing pending: no new round
    g_st.pending = true;
    // Either indicator can start the next round, not just the one that started the last.
    Tick(b, 0.1f);
    EXPECT_EQ(g_st.calls.back(), "begin 0 0");
}

TEST_F(DnStatTest, ASteadyTimeStepMakesTwoTrackerQueries) {
    const u32 f = Open();
    g_st.pending = true;
    Tick(f, 0.1f);
    // Cleared after the first step so that the cost of starting a round is left out; ten steps at
    // two queries each give 20.
    g_st.byteQueries = g_st.pendingQueries = 0;
    for (int i = 0; i < 10; ++i) Tick(f, 0.1f);
    EXPECT_EQ(g_st.byteQueries + g_st.pendingQueries, 20u);
}

TEST_F(DnStatTest, MeasuresSixteenSquare) {
    const u32 f = Open();
    float size[2];
    const float offered[2] = {100, 100};
    FrameCalcSize(size, f, offered);
    EXPECT_EQ((std::vector<float>{size[0], size[1]}), (std::vector<float>{16, 16}));
}

}  // namespace
