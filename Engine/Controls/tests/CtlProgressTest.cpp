// The progress bar: measuring, setters, the text styles, the fill of horizontal and vertical bars, the
// moving value on the time step, labels and misuse.
#include <cmath>
#include <limits>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrModel.h"

namespace {

// Exercises the progress bar through messages alone and checks what it asks to have drawn. A
// handler pushed on top of each bar copies fill paints, draw records and texts into three lists
// shared by the tests, then passes the message on so that the bar still does its work. The fixture
// empties these lists before each test and each forced repaint, so a test that expects no drawing
// must clear them itself before it acts. Moving values are driven by time steps delivered
// directly, and stops are seen through the notes the fixture collects.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// What the bar asked for: the fill parts, the draw records and the texts it drew.
struct FillSeen {
    u32 layer;
    FrameRect rect;
};
std::vector<FillSeen> g_fills;
std::vector<CtlProgressDraw> g_draws;
std::vector<std::u16string> g_texts;

// Runs before the bar's own handling and only observes: every message goes on to the default proc.
// A text is copied into a string at once, while a draw record is copied as it stands, so its
// `text` still points at the bar's characters.
u32 ProgressNotingProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_PAINT) {
        const auto* p = reinterpret_cast<const FramePaint*>(value);
        if (p->word0 == CTL_PROGRESS_PART_FILL) g_fills.push_back({p->layer, p->rect});
    } else if (msg->code == CTL_PROGRESS_DRAW) {
        g_draws.push_back(*reinterpret_cast<const CtlProgressDraw*>(value));
    } else if (msg->code == CTL_PROGRESS_DRAW_TEXT) {
        g_texts.emplace_back(reinterpret_cast<const char16_t*>(reinterpret_cast<const FramePaintMsg*>(value)->words[0]));
    }
    return FrameDefaultProc(msg, value, out);
}

class CtlProgressTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        Clear();
    }
    static void Clear() {
        g_fills.clear();
        g_draws.clear();
        g_texts.clear();
    }
    // The noting handler goes on after the bar exists, so a repaint is forced to make the lists
    // describe a complete first drawing. The discarded Notes() call drops whatever creation
    // reported, leaving later checks to see only what the test caused.
    u32 Bar(u32 style = 0, float w = 200, float h = 30) {
        const u32 b = Make(CtlProgressProc, 0, style, 100, 100, w, h);
        FramePushHandler(b, ProgressNotingProc, 0);
        Repaint(b);
        Notes();
        return b;
    }
    // Clears the lists first, then the frame's content, so that the following Step draws the bar
    // again even when nothing about it changed.
    void Repaint(u32 b) {
        Clear();
        FrameClearContent(b);
        Step();
    }
    // Delivers the step directly, so values and notes can be checked right after it without a
    // Step().
    static void TimeStep(float seconds) {
        const float record[2] = {seconds, seconds};
        FrameBroadcastDeliver(FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(record), 0);
    }
    static void Set(u32 b, u32 code, u32 v) { FrameSendMsg(b, code, v, 0); }
    // The shown text of the last repaint.
    std::u16string Shown(u32 b) {
        Repaint(b);
        // A bar that drew nothing and one that drew with a null text both give an empty string;
        // tests that must tell them apart look at g_draws.
        return g_draws.empty() || !g_draws.back().text ? u"" : g_draws.back().text;
    }
};
using CtlProgressDeathTest = CtlProgressTest;

TEST_F(CtlProgressTest, ANewBarIsAnEmptyStripOneAndAHalfLinesHigh) {
    const u32 b = Bar();
    EXPECT_EQ(SizeOf(b, 345, 1000), std::make_pair(345.0f, 1.5f * LINE));
    EXPECT_EQ(CtlProgressGetValue(b), 0u);
    EXPECT_EQ(CtlProgressGetMax(b), 100u);
    // Even at value 0 a fill part is painted, with no width but the full height of 30.
    ASSERT_EQ(g_fills.size(), 1u);
    EXPECT_EQ(g_fills[0].layer, 4u);
    EXPECT_EQ(g_fills[0].rect.left, 0);
    EXPECT_EQ(g_fills[0].rect.right, 0);
    EXPECT_EQ(g_fills[0].rect.top, 30);
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].text, nullptr);
    // The mouse passes through.
    Click(150, 115);
    EXPECT_TRUE(Notes().empty());
}

// 50 percent of 7 is 3.5 and is cut to 3. 75 percent of 4000000000 needs the product 300000000000,
// which does not fit in 32 bits. 200 percent would be 8000000000, above the largest u32, hence the
// saturated result.
TEST_F(CtlProgressTest, PercentOfTheMaximumIsTakenIn64Bits) {
    const u32 b = Bar();
    const struct {
        u32 maximum, percent, want;
    } cases[] = {
        {7, 50, 3},
        {100, 0, 0},
        {4000000000u, 75, 3000000000u},
        // Past the maximum the value saturates rather than wrap.
        {4000000000u, 200, 0xFFFFFFFFu},
        {0, 50, 0},
    };
    for (const auto& c : cases) {
        // The maximum goes in first, because the percentage is taken of the maximum in force.
        Set(b, CTL_PROGRESS_SET_MAX, c.maximum);
        Set(b, CTL_PROGRESS_SET_PERCENT, c.percent);
        EXPECT_EQ(CtlProgressGetValue(b), c.want) << c.maximum << " " << c.percent;
    }
}

// 3000000000 of 4000000000 again needs a product wider than 32 bits. A maximum of 0 gives 0%
// instead of a division by zero, and with both styles set the percentage wins over the fraction.
TEST_F(CtlProgressTest, NumberStylesFormatTheText) {
    const struct {
        u32 style, value, maximum;
        std::u16string want;
    } cases[] = {
        {CTL_PROGRESS_STYLE_PERCENT, 45, 60, u"75%"},
        {CTL_PROGRESS_STYLE_FRACTION, 45, 60, u"45 / 60"},
        {CTL_PROGRESS_STYLE_PERCENT, 3000000000u, 4000000000u, u"75%"},
        {CTL_PROGRESS_STYLE_PERCENT, 5, 0, u"0%"},
        {CTL_PROGRESS_STYLE_PERCENT | CTL_PROGRESS_STYLE_FRACTION, 1, 4, u"25%"},
        // Above the maximum: a longer fill and a larger number, as given.
        {CTL_PROGRESS_STYLE_PERCENT, 90, 60, u"150%"},
    };
    for (const auto& c : cases) {
        const u32 b = Bar(c.style);
        Set(b, CTL_PROGRESS_SET_MAX, c.maximum);
        Set(b, CTL_PROGRESS_SET_VALUE, c.value);
        EXPECT_EQ(Shown(b), c.want) << c.style << " " << c.value;
        ASSERT_EQ(g_texts.size(), 1u);
        EXPECT_EQ(g_texts[0], c.want);
        EXPECT_EQ(TextsOf(b).size(), 1u);
        FrameDestroy(b);
    }
}

TEST_F(CtlProgressTest, AValueChangeRepaintsTheFillAndTheNumber) {
    const u32 b = Bar(CTL_PROGRESS_STYLE_FRACTION);
    Clear();
    // Step() is used instead of Repaint(), which would force a drawing and hide a missing repaint
    // request. 25 of 100 on a bar 200 wide gives a fill of 50.
    Set(b, CTL_PROGRESS_SET_VALUE, 25);
    Step();
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].mask & 0x50u, 0x50u);
    ASSERT_EQ(g_fills.size(), 1u);
    EXPECT_FLOAT_EQ(g_fills[0].rect.right, 50);
    EXPECT_EQ(g_texts, std::vector<std::u16string>{u"25 / 100"});
    // The same value again: nothing.
    Clear();
    Set(b, CTL_PROGRESS_SET_VALUE, 25);
    Step();
    EXPECT_TRUE(g_draws.empty());
}

TEST_F(CtlProgressTest, AVerticalBarFillsFromTheBottomAndShowsNoText) {
    const u32 b = Bar(CTL_PROGRESS_STYLE_PERCENT, 20, 100);
    Set(b, CTL_PROGRESS_SET_VALUE, 40);
    Repaint(b);
    // The painter sees a horizontal strip in the turned rectangle.
    ASSERT_EQ(g_fills.size(), 1u);
    const FrameRect r = g_fills[0].rect;
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, -20);
    // The bar is 100 high with a maximum of 100, so value 40 makes a strip 40 long; the bar's
    // width of 20 appears as the strip's height, from -20 to 0.
    EXPECT_FLOAT_EQ(r.right, 40);
    EXPECT_EQ(r.top, 0);
    EXPECT_TRUE(g_texts.empty());
    EXPECT_TRUE(TextsOf(b).empty());
    // Turned back: (u, v) goes to (-v, u), so the strip stands on the bottom edge.
    Array<HandleRecord*> models = LayerOf(b, 4);
    ASSERT_EQ(models.Count(), 1u);
    const GrMatrixRecord& t = *GrModelGetTransformRecord(models[0], 0);
    const float u = r.right, v = r.bottom;  // the strip's far corner
    // The far corner (40, -20) must land at (20, 40): the right edge of the bar, 40 above its
    // bottom.
    EXPECT_FLOAT_EQ(t.m[0] * u + t.m[1] * v + t.m[3], 20);
    EXPECT_FLOAT_EQ(t.m[4] * u + t.m[5] * v + t.m[7], 40);
}

TEST_F(CtlProgressTest, ALowBarShowsNoText) {
    // 0.85 of the 20-unit line is 17.
    for (const auto& [height, texts] : {std::pair{16.9f, 0u}, std::pair{17.0f, 1u}}) {
        const u32 b = Bar(CTL_PROGRESS_STYLE_PERCENT, 200, height);
        EXPECT_EQ(g_texts.size(), texts) << height;
        FrameDestroy(b);
    }
}

TEST_F(CtlProgressTest, ARateRunsTheValueToTheEndAndStopsOnce) {
    const u32 b = Bar();
    Set(b, CTL_PROGRESS_SET_MAX, 5);
    // At 10 units a second each unit takes 0.1 s, so 0.25 s gives 2 units and keeps the rest for
    // the next step.
    CtlProgressSetRate(b, 10);
    TimeStep(0.25f);
    EXPECT_EQ(CtlProgressGetValue(b), 2u);
    EXPECT_TRUE(Notes().empty());
    // 0.05 s were left over: 0.35 s make 3 more units.
    TimeStep(0.3f);
    EXPECT_EQ(CtlProgressGetValue(b), 5u);
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(b, 6, 0)});
    TimeStep(1);
    EXPECT_TRUE(Notes().empty());
    // Stopped: the rate is 0, so the same rate starts it again (and at the end, stops at once).
    CtlProgressSetRate(b, 10);
    // Already at the maximum, the bar still reports its stop only once a whole unit has built up,
    // here after two steps of 0.05 s.
    TimeStep(0.05f);
    EXPECT_TRUE(Notes().empty());
    TimeStep(0.05f);
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(b, 6, 0)});
}

TEST_F(CtlProgressTest, ANegativeRateCountsDown) {
    const u32 b = Bar();
    Set(b, CTL_PROGRESS_SET_VALUE, 3);
    CtlProgressSetRate(b, -4);
    TimeStep(0.5f);
    EXPECT_EQ(CtlProgressGetValue(b), 1u);
    EXPECT_TRUE(Notes().empty());
    // Another 2 units down from 1 would pass below zero; the value halts at 0 instead of wrapping,
    // and the stop is reported.
    TimeStep(0.5f);
    EXPECT_EQ(CtlProgressGetValue(b), 0u);
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(b, 6, 0)});
}

TEST_F(CtlProgressTest, TheSameRateAgainKeepsTheAccumulator) {
    const u32 b = Bar();
    CtlProgressSetRate(b, 10);
    TimeStep(0.06f);
    // Each 0.06 s step is only 0.6 of a unit. The value reaches 1 only if this repeated call keeps
    // the first step's share.
    CtlProgressSetRate(b, 10);
    TimeStep(0.06f);
    EXPECT_EQ(CtlProgressGetValue(b), 1u);
    // A different rate starts from nothing.
    CtlProgressSetRate(b, 20);
    // 0.03 s at 20 and then 0.06 s at 10 are 0.6 of a unit each. Both rate changes drop what was
    // gathered, so the value stays at 1.
    TimeStep(0.03f);
    CtlProgressSetRate(b, 10);
    TimeStep(0.06f);
    EXPECT_EQ(CtlProgressGetValue(b), 1u);
}

// The first two cases move by 1e12 and 1e36 units, far outside u32, and must end exactly at the
// limit. A NaN rate or step leaves the value alone and reports no stop.
TEST_F(CtlProgressTest, OutsideNumbersReachTheEndWithoutAFailedCheck) {
    const struct {
        u32 value, maximum;
        float rate, step;
        u32 want;
        bool stops;
    } cases[] = {
        {0, 0xFFFFFFFFu, 1e6f, 1e6f, 0xFFFFFFFFu, true},
        {0xFFFFFFFFu, 0xFFFFFFFFu, -1e30f, 1e6f, 0, true},
        {10, 100, std::numeric_limits<float>::infinity(), 0.01f, 100, true},
        {10, 100, std::numeric_limits<float>::quiet_NaN(), 1, 10, false},
        {10, 100, 10, std::numeric_limits<float>::quiet_NaN(), 10, false},
        // Above the maximum: stops where it is.
        {150, 100, 10, 1, 150, true},
    };
    for (const auto& c : cases) {
        const u32 b = Bar();
        Set(b, CTL_PROGRESS_SET_MAX, c.maximum);
        Set(b, CTL_PROGRESS_SET_VALUE, c.value);
        CtlProgressSetRate(b, c.rate);
        TimeStep(c.step);
        EXPECT_EQ(CtlProgressGetValue(b), c.want) << c.rate;
        EXPECT_EQ(Notes().size(), c.stops ? 1u : 0u) << c.rate;
        FrameDestroy(b);
    }
}

TEST_F(CtlProgressTest, ALabelShowsOnceDecodedAndRepeatsDoNothing) {
    const u32 b = Bar();
    FrameSendMsg(b, CTL_PROGRESS_SET_LABEL, reinterpret_cast<uptr>(TextMake(3)), 0);
    Step();
    EXPECT_EQ(Shown(b), u"four five");
    // The same label again asks for nothing.
    Clear();
    // Shown() has just repainted, so after Clear() a new draw record could only come from this
    // message.
    FrameSendMsg(b, CTL_PROGRESS_SET_LABEL, reinterpret_cast<uptr>(TextMake(3)), 0);
    Step();
    EXPECT_TRUE(g_draws.empty());
    // A null label removes the text; sending null again, below, asks for no drawing either.
    FrameSendMsg(b, CTL_PROGRESS_SET_LABEL, 0, 0);
    EXPECT_EQ(Shown(b), u"");
    Clear();
    FrameSendMsg(b, CTL_PROGRESS_SET_LABEL, 0, 0);
    Step();
    EXPECT_TRUE(g_draws.empty());
}

// Getters are sent without a place for the answer, and a percent bar refuses a label, even a null
// one. Each case runs in a child process that must exit with code 1, after which the last report
// has to name the failed check.
TEST_F(CtlProgressDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    const u32 plain = Bar();
    const u32 percent = Bar(CTL_PROGRESS_STYLE_PERCENT);
    const struct {
        const char* where;
        u32 frame;
        u32 code;
        uptr value, out;
    } cases[] = {
        {"CtlProgress(318)", plain, CTL_PROGRESS_GET_VALUE, 0, 0},
        {"CtlProgress(327)", plain, CTL_PROGRESS_GET_MAX, 0, 0},
        {"CtlProgress(347)", plain, CTL_PROGRESS_SET_RATE, 0, 0},
        {"CtlProgress(389)", percent, CTL_PROGRESS_SET_LABEL, reinterpret_cast<uptr>(TextMake(1)), 0},
        {"CtlProgress(389)", percent, CTL_PROGRESS_SET_LABEL, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(FrameSendMsg(c.frame, c.code, c.value, c.out), testing::ExitedWithCode(1), "") << c.where;
        EXPECT_NE(ExeTestLastReport().find(c.where), std::string::npos) << c.where;
    }
    // This rectangle runs from 0 to -1, and the check that stops it is reported from RtlMath, not
    // from the progress bar.
    const CtlProgressDraw reversed = {0x10, {0, 0, -1, 10}, {}, 0, 1, nullptr};
    EXPECT_EXIT(FrameSendMsg(plain, CTL_PROGRESS_DRAW, reinterpret_cast<uptr>(&reversed), 0),
                testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("RtlMath(480)"), std::string::npos);
}

}  // namespace
