// The scroll bar: clamping, thumb geometry, dragging against a parent that ignores it, press repeat,
// keys, ensure-visible, the eased scroll, the unskinned look and measuring.
#include "Engine/Controls/tests/CtlTestSupport.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// The skin notes what the bar asked it to paint (the frame system's own background request is not the
// bar's) and answers the metrics.
float g_metrics[2] = {0, 0};

u32 ScrollSkinProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_PAINT) {
        return CtlTestNotePaint(msg, value, out, false);
    } else if (msg->code == CTL_SCROLL_GET_METRICS) {
        auto* m = reinterpret_cast<float*>(value);
        m[0] = g_metrics[0];
        m[1] = g_metrics[1];
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

constexpr u32 VERTICAL = 0;
constexpr u32 HORIZONTAL = CTL_SCROLL_STYLE_HORIZONTAL;
constexpr u32 INVERTED = CTL_SCROLL_STYLE_INVERTED;

class CtlScrollTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_ctlParts.clear();
        g_metrics[0] = g_metrics[1] = 0;
    }

    // A bar at (100, 100) with the noting skin on top, range {lo, hi}, page and position.
    u32 Bar(u32 style, float w, float h, i32 lo, i32 hi, i32 page, i32 pos = 0) {
        const u32 b = Make(CtlScrollProc, 0, style, 100, 100, w, h);
        FramePushHandler(b, ScrollSkinProc, 0);
        const i32 range[2] = {lo, hi};
        FrameSendMsg(b, CTL_SCROLL_SET_RANGE, reinterpret_cast<uptr>(range), 0);
        FrameSendMsg(b, CTL_SCROLL_SET_PAGE, static_cast<uptr>(page), 0);
        FrameSendMsg(b, CTL_SCROLL_SET_POS, static_cast<uptr>(pos), 0);
        Step();
        Notes();
        return b;
    }
    static i32 Get(u32 b, u32 code) {
        i32 v = -1;
        FrameSendMsg(b, code, 0, reinterpret_cast<uptr>(&v));
        return v;
    }
    // The thumb of the last repaint.
    FrameRect Thumb(u32 b) {
        g_ctlParts.clear();
        FrameClearContent(b);
        Step();
        for (const CtlPartSeen& p : g_ctlParts)
            if (p.part == CTL_SCROLL_PAINT_THUMB) return p.rect;
        return {-1, -1, -1, -1};
    }
    static void TimeStep(float seconds) {
        const float record[2] = {seconds, seconds};
        FrameBroadcastDeliver(FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(record), 0);
    }
};
using CtlScrollDeathTest = CtlScrollTest;

TEST(CtlScrollClamp, TheLastPageEndsOnTheMaximum) {
    const struct {
        i32 pos, page, lo, hi, want;
    } cases[] = {
        {95, 10, 0, 99, 90},
        {-3, 10, 0, 99, 0},
        {50, 100, 0, 99, 0},
        {50, 1000, 0, 99, 0},
        {7, 10, 5, 50, 7},
        {60, 10, 5, 50, 41},
        {3, 10, 5, 50, 5},
        {0, 1, 0, 0, 0},
        // The whole i32 range has more positions than an i32 counts.
        {INT32_MAX, 10, INT32_MIN, INT32_MAX, INT32_MAX - 9},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CtlScrollClamp(c.pos, c.page, c.lo, c.hi), c.want) << c.pos << " " << c.page << " " << c.hi;
}

TEST_F(CtlScrollTest, PageAndPositionAreClamped) {
    const u32 b = Bar(VERTICAL, 12, 424, 0, 99, 10, 95);
    EXPECT_EQ(Get(b, CTL_SCROLL_GET_POS), 90);
    FrameSendMsg(b, CTL_SCROLL_SET_PAGE, 100, 0);
    EXPECT_EQ(Get(b, CTL_SCROLL_GET_POS), 0);
    EXPECT_FALSE(CtlScrollCanScroll(b));
    // The thumb fills the track between the arrows.
    const FrameRect full = Thumb(b);
    EXPECT_EQ(full.bottom, 12);
    EXPECT_EQ(full.top, 412);
    FrameSendMsg(b, CTL_SCROLL_SET_PAGE, 0, 0);
    EXPECT_EQ(Get(b, CTL_SCROLL_GET_PAGE), 1);
    EXPECT_TRUE(CtlScrollCanScroll(b));
    i32 range[2] = {};
    CtlScrollGetRange(b, range);
    EXPECT_EQ(range[0], 0);
    EXPECT_EQ(range[1], 99);
}

TEST_F(CtlScrollTest, ASmallPageGetsAThumbOf32OrHalfTheTrack) {
    // Square arrows of the bar's thickness: 40 and 400 units of track.
    for (const auto& [height, thumb] : {std::pair{64.0f, 20.0f}, std::pair{424.0f, 32.0f}}) {
        const u32 b = Bar(VERTICAL, 12, height, 0, 9999, 1);
        const FrameRect r = Thumb(b);
        EXPECT_EQ(r.top - r.bottom, thumb) << height;
        EXPECT_EQ(r.top, height - 12) << height;  // position 0 sits at the top
        FrameDestroy(b);
    }
}

TEST_F(CtlScrollTest, TheThumbFollowsTheDragButThePositionStaysWithTheParent) {
    // Track 400, thumb 40, 4 units a position.
    const u32 b = Bar(VERTICAL, 12, 424, 0, 99, 10);
    Down(106, 100 + 400);  // 12 below the thumb's top edge
    EXPECT_EQ(Get(b, CTL_SCROLL_GET_PRESSED_PART), static_cast<i32>(CTL_SCROLL_PART_THUMB));
    Move(106, 100 + 360);
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(b, 10, 10)});
    const FrameRect dragged = Thumb(b);
    EXPECT_EQ(dragged.top, 412 - 40);
    Move(106, 100 + 361);  // still position 10: nothing to say
    EXPECT_TRUE(Notes().empty());
    Up(106, 100 + 361);
    EXPECT_EQ(Get(b, CTL_SCROLL_GET_POS), 0);
    EXPECT_EQ(Thumb(b).top, 412);
}

TEST_F(CtlScrollTest, APressRepeatsAfterHalfASecondThenTenTimesASecond) {
    const u32 b = Bar(VERTICAL, 12, 424, 0, 99, 10);
    Down(106, 105);  // the increment arrow at the bottom
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(b, 6, 0)});
    Run(440);
    EXPECT_TRUE(Notes().empty());
    Run(60);
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(b, 6, 0)});
    Run(100);
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(b, 6, 0)});
    Move(106, 300);  // off the arrow: no more repeats while it stays away
    Run(100);
    Run(100);
    EXPECT_TRUE(Notes().empty());
    Up(106, 300);
    Run(600);
    EXPECT_TRUE(Notes().empty());
    // The page areas: between the thumb and the arrows.
    Down(106, 300);
    Up(106, 300);
    Down(106, 100 + 420);
    Up(106, 100 + 420);
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(b, 8, 0), Note(b, 7, 0)}));
}

TEST_F(CtlScrollTest, KeysNotifyAndAnInvertedBarSwapsThem) {
    const struct {
        u32 style;
        std::vector<u32> codes;  // for Page Down, Page Up, Down, Right, Up, Left
    } cases[] = {
        {VERTICAL, {8, 9, 6, 6, 7, 7}},
        {INVERTED, {9, 8, 7, 7, 6, 6}},
    };
    for (const auto& c : cases) {
        const u32 b = Bar(c.style | CTL_STYLE_FOCUSABLE, 12, 424, 0, 99, 10);
        FrameSetFocus(b);
        std::vector<std::string> want;
        for (u32 code : c.codes) want.push_back(Note(b, code, 0));
        for (u32 key : {26u, 27u, 28u, 30u, 31u, 29u}) Tap(key);
        EXPECT_EQ(Notes(), want) << c.style;
        FrameDestroy(b);
    }
}

TEST_F(CtlScrollTest, EnsureVisibleAsksOnlyForASpanStickingOutOnOneSide) {
    const u32 b = Bar(VERTICAL, 12, 424, 0, 99, 10, 10);
    const struct {
        i32 span[2];
        std::vector<std::string> want;
    } cases[] = {
        {{5, 8}, {Note(b, 10, 5)}},
        {{15, 25}, {Note(b, 10, 15)}},
        {{5, 25}, {}},
        {{12, 18}, {}},
    };
    for (const auto& c : cases) {
        FrameSendMsg(b, CTL_SCROLL_ENSURE_VISIBLE, reinterpret_cast<uptr>(c.span), 0);
        EXPECT_EQ(Notes(), c.want) << c.span[0] << " " << c.span[1];
    }
}

TEST_F(CtlScrollTest, AnEasedScrollCoversItsDeltaInAQuarterSecond) {
    const u32 b = Bar(VERTICAL, 12, 424, 0, 99, 10, 95);  // clamped to 90
    FrameSendMsg(b, CTL_SCROLL_SCROLL_BY, 7, 0);
    TimeStep(0.3f);
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(b, 10, 97)});
    TimeStep(0.3f);
    TimeStep(0.3f);
    EXPECT_TRUE(Notes().empty());
    // A second scroll restarts the ease with its own delta; the rest of the first is dropped.
    FrameSendMsg(b, CTL_SCROLL_SET_POS, 0, 0);
    FrameSendMsg(b, CTL_SCROLL_SCROLL_BY, 20, 0);
    TimeStep(0.05f);  // 1 - 0.8^2 of 20
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(b, 10, 7)});
    FrameSendMsg(b, CTL_SCROLL_SCROLL_BY, 4, 0);
    TimeStep(0.3f);
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(b, 10, 4)});
    // A press drops a running ease.
    FrameSendMsg(b, CTL_SCROLL_SCROLL_BY, 4, 0);
    Down(106, 300);
    Up(106, 300);
    Notes();
    TimeStep(0.3f);
    EXPECT_TRUE(Notes().empty());
}

TEST_F(CtlScrollTest, AHorizontalBarRunsLeftToRight) {
    const u32 b = Bar(HORIZONTAL, 424, 12, 0, 99, 10, 10);
    const FrameRect thumb = Thumb(b);
    EXPECT_EQ(thumb.left, 12 + 40);
    EXPECT_EQ(thumb.right, 12 + 80);
    EXPECT_EQ(thumb.bottom, 0);
    EXPECT_EQ(thumb.top, 12);
    Down(105, 106);
    Up(105, 106);
    Down(100 + 420, 106);
    Up(100 + 420, 106);
    Down(100 + 30, 106);
    Up(100 + 30, 106);
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(b, 7, 0), Note(b, 6, 0), Note(b, 9, 0)}));
}

TEST_F(CtlScrollTest, ARangeAboveZeroKeepsTheThumbInTheTrack) {
    const u32 b = Bar(VERTICAL, 12, 424, 1000, 1099, 10, 1090);
    EXPECT_EQ(Get(b, CTL_SCROLL_GET_POS), 1090);
    EXPECT_EQ(Thumb(b).bottom, 12);
    FrameSendMsg(b, CTL_SCROLL_SET_POS, 1000, 0);
    EXPECT_EQ(Thumb(b).top, 412);
}

TEST_F(CtlScrollTest, UnskinnedPartsAndTheSpinBar) {
    const u32 b = Bar(VERTICAL, 12, 424, 0, 99, 10);
    g_ctlParts.clear();
    FrameClearContent(b);
    Step();
    std::vector<std::pair<u32, u32>> looks;
    for (const CtlPartSeen& p : g_ctlParts) looks.emplace_back(p.part, p.color);
    EXPECT_EQ(looks, (std::vector<std::pair<u32, u32>>{
                         {4, 0xFF808080u}, {3, 0xFFC8C8C8u}, {2, 0xFF606060u}, {1, 0xFF606060u}}));
    // Without skin metrics: 12 thick, at least 24 long, raised to the offered length.
    EXPECT_EQ(SizeOf(b, 300, 10), std::make_pair(12.0f, 24.0f));
    EXPECT_EQ(SizeOf(b, 300, 200), std::make_pair(12.0f, 200.0f));
    const u32 h = Make(CtlScrollProc, 0, HORIZONTAL, 100, 300, 424, 12);
    EXPECT_EQ(SizeOf(h, 300, 200), std::make_pair(300.0f, 12.0f));
    const u32 spin = Bar(CTL_SCROLL_STYLE_SPIN, 12, 40, 0, 99, 10);
    EXPECT_EQ(SizeOf(spin, 300, 200), std::make_pair(12.0f, 24.0f));
    g_ctlParts.clear();
    FrameClearContent(spin);
    Step();
    std::vector<u32> parts;
    for (const CtlPartSeen& p : g_ctlParts) parts.push_back(p.part);
    EXPECT_EQ(parts, (std::vector<u32>{2, 1}));
    // Skin metrics: the arrow length shapes the arrows, the thickness the size.
    g_metrics[0] = 16;
    g_metrics[1] = 8;
    EXPECT_EQ(SizeOf(spin, 300, 200), std::make_pair(16.0f, 16.0f));
    const u32 skinned = Bar(VERTICAL, 12, 424, 0, 99, 10);
    g_ctlParts.clear();
    FrameClearContent(skinned);
    Step();
    ASSERT_EQ(g_ctlParts.size(), 4u);
    EXPECT_EQ(g_ctlParts[0].layer, 5u);
    EXPECT_EQ(g_ctlParts[1].rect.bottom, 8);  // the track
    EXPECT_EQ(g_ctlParts[1].rect.top, 416);
    EXPECT_EQ(g_ctlParts[3].rect.top, 8);  // the increment arrow
}

TEST_F(CtlScrollDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    const u32 f = Bar(VERTICAL, 12, 424, 0, 99, 10);
    const struct {
        const char* where;
        void (*run)(u32 frame);
    } cases[] = {
        {"CtlScroll(504)", [](u32 b) { FrameSendMsg(b, CTL_SCROLL_GET_PRESSED_PART, 0, 0); }},
        {"CtlScroll(511)", [](u32 b) { FrameSendMsg(b, CTL_SCROLL_GET_PAGE, 0, 0); }},
        {"CtlScroll(520)", [](u32 b) { FrameSendMsg(b, CTL_SCROLL_GET_POS, 0, 0); }},
        {"CtlScroll(529)", [](u32 b) { FrameSendMsg(b, CTL_SCROLL_GET_RANGE, 0, 0); }},
        {"CtlScroll(554)",
         [](u32 b) {
             const i32 span[2] = {5, 4};
             FrameSendMsg(b, CTL_SCROLL_ENSURE_VISIBLE, reinterpret_cast<uptr>(span), 0);
         }},
        {"CtlScroll(610)",
         [](u32 b) {
             const i32 range[2] = {5, 4};
             FrameSendMsg(b, CTL_SCROLL_SET_RANGE, reinterpret_cast<uptr>(range), 0);
         }},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(c.run(f), testing::ExitedWithCode(1), "") << c.where;
        EXPECT_NE(ExeTestLastReport().find(c.where), std::string::npos) << c.where;
    }
}

}  // namespace
