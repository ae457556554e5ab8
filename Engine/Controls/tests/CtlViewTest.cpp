// The scrolling view: bars by need or by style, content alignment, scrolling by position, rectangle
// and wheel, messages passed to the content and the size-change notification.
#include <cmath>

#include "Engine/Controls/tests/CtlTestSupport.h"

namespace {

// Puts a view around a test content whose wanted size the fixture holds, then scrolls, resizes or
// messages the view and compares positions, bar states and notifications. The content reads that
// size through a pointer, so changing the member and invalidating the layout is enough to resize
// it. View returns with a first Step done and the log emptied. Heights run upward from the bottom
// edge, while a scroll position counts from the content's top, so position 0 shows the highest
// part.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 CONTENT_MSG = 70;

// A content that wants the size in its creation parameter (a float[2]) and notes message 70.
struct ContentSize {
    float w;
    float h;
};
// Creation stores just the address of the size in the frame's instance slot, and a measure reads
// through it. The ContentSize must therefore outlive the frame, and a later edit shows at the next
// measure.
u32 ContentProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            *msg->instance = *reinterpret_cast<const uptr*>(value);
            return 0;
        case FRAME_MSG_MEASURE: {
            const auto* size = reinterpret_cast<const ContentSize*>(*msg->instance);
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            m->result[0] = size->w;
            m->result[1] = size->h;
            return 0;
        }
        case CONTENT_MSG:
            FrTestNote("content " + std::to_string(value));
            // An arbitrary reply that lets the sender see the content's return value come back
            // through the view.
            return 5;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

class CtlViewTest : public CtlFixture {
protected:
    // A 200 x 100 view at (100, 100) holding content of the given size.
    u32 View(u32 style, float w, float h) {
        // The views of one test share this member. A later View call also changes what earlier
        // contents want, so their results must be read first.
        size = {w, h};
        const CtlViewContent c = {0, ContentProc, reinterpret_cast<uptr>(&size)};
        const u32 v = Make(CtlViewProc, reinterpret_cast<uptr>(&c), style, 100, 100, 200, 100);
        Step();
        Notes();
        return v;
    }
    // Gives 0 while the view has no vertical bar.
    static u32 VBar(u32 v) { return FrameGetChild(v, 3); }
    static CtlViewScrollState VState(u32 v) {
        CtlViewScrollState s;
        CtlViewGetVScroll(v, &s);
        return s;
    }
    // The content's bottom-left corner in the clip frame.
    static std::pair<float, float> ContentPos(u32 v) {
        // Starts at -1 so that an array left unwritten cannot pass for a position of 0.
        float pos[2] = {-1, -1};
        FrameGetGeometry(CtlViewGetContent(v), pos, nullptr, nullptr, nullptr);
        return {pos[0], pos[1]};
    }
    static float ScrollOffsetY(u32 v) {
        // The content's place on the screen moves with the clip frame's offset.
        const FrameRect r = FrameGetFrameRect(CtlViewGetContent(v));
        // This is an absolute place, so tests read it once before scrolling and compare
        // differences.
        return r.top;
    }

    ContentSize size = {0, 0};
};
using CtlViewDeathTest = CtlViewTest;

TEST_F(CtlViewTest, ABarComesOnlyWhenTheContentDoesNotFitOrByStyle) {
    // The limit is exact: 100 units fit a view 100 high, while 100.2 already brings the bar.
    // Without a bar style even 500 units bring none.
    const struct {
        u32 style;
        float height;
        bool bar;
    } cases[] = {
        {CTL_VIEW_STYLE_VBAR_RIGHT, 100, false},
        {CTL_VIEW_STYLE_VBAR_RIGHT, 100.2f, true},
        {CTL_VIEW_STYLE_VBAR_RIGHT | CTL_VIEW_STYLE_ALWAYS_BARS, 20, true},
        {0, 500, false},  // no bar allowed
    };
    for (const auto& c : cases) {
        const u32 v = View(c.style, 50, c.height);
        EXPECT_EQ(VBar(v) != 0, c.bar) << c.height;
        EXPECT_EQ(FrameGetChild(v, 2), 0u);
        if (c.bar) {
            // The bar is on the right edge; the clip frame keeps the rest less 4 units.
            float pos[2], barSize[2], clipSize[2];
            FrameGetGeometry(VBar(v), pos, barSize, nullptr, nullptr);
            FrameGetGeometry(FrameGetChild(v, 0), nullptr, clipSize, nullptr, nullptr);
            EXPECT_FLOAT_EQ(pos[0] + barSize[0], 200);
            EXPECT_FLOAT_EQ(clipSize[0], 200 - barSize[0] - 4);
            // The page is the visible height, and the range is the content's height rounded up to
            // whole units: 100.2 gives 101.
            EXPECT_EQ(VState(v).page, 100);
            EXPECT_EQ(VState(v).rangeMax, static_cast<i32>(std::ceil(c.height)));
        }
        FrameDestroy(v);
    }
}

TEST_F(CtlViewTest, ContentIsAlignedToTheTopOrWithStyle2048ToTheBottom) {
    // Content 40 high held to the top of a view 100 high has its bottom at 100 - 40 = 60. In the
    // same way right alignment gives 200 - 50 = 150 across.
    EXPECT_EQ(ContentPos(View(0, 50, 40)), std::make_pair(0.f, 60.f));
    EXPECT_EQ(ContentPos(View(CTL_VIEW_STYLE_ALIGN_BOTTOM, 50, 40)), std::make_pair(0.f, 0.f));
    EXPECT_EQ(ContentPos(View(CTL_VIEW_STYLE_ALIGN_RIGHT, 50, 40)), std::make_pair(150.f, 60.f));
    // Tall content starts at its top either way.
    const u32 tall = View(CTL_VIEW_STYLE_ALIGN_BOTTOM | CTL_VIEW_STYLE_VBAR_RIGHT, 50, 300);
    // With the top at 100, the bottom of content 300 high lies at 100 - 300 = -200.
    EXPECT_EQ(ContentPos(tall).second, -200.f);
}

TEST_F(CtlViewTest, ScrollingToARectangleShowsItAndMovesTheContent) {
    const u32 v = View(CTL_VIEW_STYLE_VBAR_RIGHT, 50, 300);
    const float top = ScrollOffsetY(v);
    // The rectangle is in the content's own units, measured up from its bottom. Showing the lowest
    // 10 units of 300 needs position 300 - 100 = 200.
    const FrameRect bottom = {0, 0, 10, 10};
    CtlViewScrollTo(v, &bottom);
    Step();
    EXPECT_EQ(VState(v).pos, 200);  // the last page
    EXPECT_FLOAT_EQ(ScrollOffsetY(v), top + 200);
    // The highest 10 units, 290 to 300, bring the position back to 0.
    const FrameRect head = {0, 290, 10, 300};
    CtlViewScrollTo(v, &head);
    Step();
    EXPECT_EQ(VState(v).pos, 0);
    EXPECT_FLOAT_EQ(ScrollOffsetY(v), top);
}

TEST_F(CtlViewTest, HiddenBarsStillScrollButTheWheelIsNotTaken) {
    const u32 v = View(CTL_VIEW_STYLE_VBAR_RIGHT, 50, 300);
    CtlViewShowScrollBars(v, 0);
    Step();
    // Hiding leaves the bar frame in place, so its scroll state can still be read and set below.
    ASSERT_NE(VBar(v), 0u);
    EXPECT_FALSE(FrameIsVisible(VBar(v)));
    const float top = ScrollOffsetY(v);
    CtlViewSetVScrollPos(v, 30);
    Step();
    EXPECT_EQ(VState(v).pos, 30);
    EXPECT_FLOAT_EQ(ScrollOffsetY(v), top + 30);
    const FrameRect bottom = {0, 0, 10, 10};
    CtlViewScrollTo(v, &bottom);
    Step();
    EXPECT_EQ(VState(v).pos, 200);
    // The wheel over the view goes past it.
    PlatInjectMessage(window, PLAT_WM_MOUSEWHEEL, static_cast<uptr>(120u << 16),
                      PlatMakeParam(150, HEIGHT - 150));
    // Thirty steps give a wheel scroll time to show, so the unchanged 200 is not merely read too
    // early.
    for (int i = 0; i < 30; ++i) Step();
    EXPECT_EQ(VState(v).pos, 200);
    // Shown again, the wheel scrolls a line step up.
    CtlViewShowScrollBars(v, 1);
    Step();
    Move(150, 150);
    // The high word carries 120, one notch of the wheel. The injected height counts down from the
    // top, hence HEIGHT - 150, and the point lies inside the view, which spans 100 to 300 across
    // and 100 to 200 upward.
    PlatInjectMessage(window, PLAT_WM_MOUSEWHEEL, static_cast<uptr>(120u << 16),
                      PlatMakeParam(150, HEIGHT - 150));
    for (int i = 0; i < 30; ++i) Step();
    EXPECT_EQ(VState(v).pos, 200 - 32);
}

// Covers the way in and back: the value 9 arrives at the content and its reply 5 is what the
// sender gets. For the measure, content of 50 by 40 offered 30 by 100 gives 30 by 40.
TEST_F(CtlViewTest, UnknownMessagesReachTheContent) {
    const u32 v = View(0, 50, 40);
    EXPECT_EQ(FrameSendMsg(v, CONTENT_MSG, 9, 0), 5u);
    EXPECT_EQ(FrTestLog(), std::vector<std::string>{"content 9"});
    // The view measures as its content, limited to the offered size.
    EXPECT_EQ(SizeOf(v, 30, 100), std::make_pair(30.f, 40.f));
}

TEST_F(CtlViewTest, AContentSizeChangeIsNotified) {
    const u32 v = View(CTL_VIEW_STYLE_VBAR_RIGHT, 50, 40);
    // Static because the handler is a plain function and cannot carry a pointer to the test's
    // locals. The handler copies the whole change, so it can be checked after the message is over.
    static CtlViewSizeChange seen;
    struct Spy {
        static u32 Proc(const FrameMsg* msg, uptr value, uptr out) {
            if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
                const auto* n = reinterpret_cast<const FrameNotify*>(value);
                if (n->code == CTL_VIEW_NOTIFY_SIZE)
                    seen = *reinterpret_cast<const CtlViewSizeChange*>(n->arg);
            }
            return FrameDefaultProc(msg, value, out);
        }
    };
    FramePushHandler(parent, Spy::Proc, 0);
    seen = {};
    // Writing the member tells the view nothing by itself. The invalidated layout makes the next
    // Step measure the content again.
    size = {60, 300};
    FrameInvalidateLayout(v);
    Step();
    EXPECT_EQ(seen.oldWidth, 50);
    EXPECT_EQ(seen.oldHeight, 40);
    EXPECT_EQ(seen.oldV.page, 0);  // no bar before
    EXPECT_EQ(seen.width, 60);
    EXPECT_EQ(seen.height, 300);
    // The new height of 300 exceeds the 100 visible units, so a bar now exists and its state is
    // filled in.
    EXPECT_EQ(seen.v.page, 100);
    EXPECT_EQ(seen.v.rangeMax, 300);
}

TEST_F(CtlViewDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    const u32 v = View(0, 10, 10);
    const struct {
        const char* where;
        void (*run)(u32 parent, u32 view);
    } cases[] = {
        {"CtlView(164)",
         [](u32 p, u32) {
             FrameCreate(p, CTL_VIEW_STYLE_VBAR_LEFT | CTL_VIEW_STYLE_VBAR_RIGHT, 0, CtlViewProc, 0, nullptr);
         }},
        {"CtlView(165)",
         [](u32 p, u32) {
             FrameCreate(p, CTL_VIEW_STYLE_HBAR_BOTTOM | CTL_VIEW_STYLE_HBAR_TOP, 0, CtlViewProc, 0, nullptr);
         }},
        {"CtlView(639)", [](u32, u32 w) { CtlViewShowAux(w, 1); }},
        {"CtlView(543)",
         [](u32, u32 w) {
             // The left edge 5 lies beyond the right edge 1, so the rectangle is inverted.
             const FrameRect r = {5, 0, 1, 1};
             CtlViewScrollTo(w, &r);
         }},
        {"CtlView(519)", [](u32, u32 w) { FrameSendMsg(w, CTL_VIEW_GET_CONTENT, 0, 0); }},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(c.run(parent, v), testing::ExitedWithCode(1), "") << c.where;
        EXPECT_NE(ExeTestLastReport().find(c.where), std::string::npos) << c.where;
    }
}

}  // namespace
