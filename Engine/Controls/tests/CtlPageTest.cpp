// Tabbed pages: the first page, the hidden strip of a single page, tab rows and their width cap,
// selecting, and the notifications of pages and tabs.
#include "Engine/Controls/tests/CtlTestSupport.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Tab hook: tab ~n measures g_tabWidths[n] wide, insets included.
float g_tabWidths[4] = {60, 60, 60, 60};
u32 TabHook(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_MEASURE) {
        const i32 page = ~static_cast<i32>(FrameGetChildId(msg->frameId));
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        const FrameInsets in = FrameGetInsets(msg->frameId);
        m->result[0] = g_tabWidths[page] - in.left - in.right;
        m->result[1] = 20;
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}
u32 PageHook(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}

// A skin with tab start 0, no gap and no overlap unless a test changes them; a hidden strip gets zeros.
float g_tabStart = 0;
float g_tabGap = 0;
u32 TabMetricsSkinProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == CTL_PAGE_GET_TAB_METRICS) {
        auto* m = reinterpret_cast<CtlPageTabMetrics*>(out);
        *m = value ? CtlPageTabMetrics{}
                   : CtlPageTabMetrics{PageHook, TabHook, g_tabStart, g_tabGap, 0, 20, 0};
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

// Notes what pages tell the owner through notification 7.
u32 OwnerProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->code == CTL_PAGE_NOTIFY_PAGE) {
            const auto* p = reinterpret_cast<const CtlPageNotice*>(n->arg);
            FrTestNote("page " + std::to_string(p->pageId) + " " + std::to_string(p->code) + " " +
                       std::to_string(p->arg));
        } else if (n->code == CTL_PAGE_NOTIFY_SELECTED) {
            FrTestNote("selected " + std::to_string(n->arg));
        }
    }
    return FrameDefaultProc(msg, value, out);
}

u32 PlainPageProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}

class CtlPageTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        for (float& w : g_tabWidths) w = 60;
        g_tabStart = g_tabGap = 0;
        owner = Make(OwnerProc, 0, 0, 0, 0, 1280, 1024);
    }
    // A control at (100, 100), 300 x 200, under the owner; skinned unless told otherwise.
    u32 Pages(u32 style, bool skinned = true) {
        const u32 f = FrameCreate(owner, style, 0, CtlPageProc, 0, nullptr);
        if (skinned) FramePushHandler(f, TabMetricsSkinProc, 0);
        const float pos[2] = {100, 100}, size[2] = {300, 200};
        FrameSetRect(f, pos, size);
        Step();
        return f;
    }
    u32 AddPage(u32 f, i32 id) {
        const u32 page = CtlPageAdd(f, TextMake(2), 0, id, PlainPageProc, 0);
        Step();
        return page;
    }
    static i32 Current(u32 f) {
        i32 id = -2;
        FrameSendMsg(f, CTL_PAGE_GET_CURRENT, 0, reinterpret_cast<uptr>(&id));
        return id;
    }
    static u32 Tab(u32 f, i32 id) { return FrameGetChild(f, static_cast<u32>(CtlPageTabId(id))); }
    static std::pair<float, float> XW(u32 frame) {
        float pos[2], size[2];
        FrameGetGeometry(frame, pos, size, nullptr, nullptr);
        return {pos[0], size[0]};
    }
    static float Height(u32 frame) {
        float size[2];
        FrameGetGeometry(frame, nullptr, size, nullptr, nullptr);
        return size[1];
    }
    // The owner's notes, without the frame system's own notifications that pages pass up (codes to 5).
    std::vector<std::string> Log() {
        std::vector<std::string> out;
        for (const std::string& line : FrTestLog()) {
            if (line.rfind("page", 0) == 0 &&
                std::stoul(line.substr(line.find(' ', 5) + 1)) <= FRAME_NOTIFY_CLICKED)
                continue;
            if (line.rfind("page", 0) == 0 || line.rfind("selected", 0) == 0) out.push_back(line);
        }
        FrTestLog().clear();
        return out;
    }

    u32 owner = 0;
};
using CtlPageDeathTest = CtlPageTest;

TEST_F(CtlPageTest, TheFirstPageIsCurrentWithoutNotification) {
    const u32 f = Pages(0, false);
    EXPECT_EQ(Current(f), -1);
    const u32 page = AddPage(f, 5);
    EXPECT_EQ(Current(f), 5);
    EXPECT_TRUE(FrameIsVisible(page));
    EXPECT_EQ(CtlPageGetPage(f, 5), page);
    EXPECT_EQ(CtlPageGetPage(f, 6), 0u);
    const u32 second = AddPage(f, 6);
    EXPECT_FALSE(FrameIsVisible(second));
    EXPECT_TRUE(Log().empty());
    // Unskinned: tabs 20 high with a gap of 1, pages below them.
    EXPECT_EQ(Height(page), 180);
    EXPECT_EQ(CtlPageGetTabPageId(f, ~6), 6);
}

TEST_F(CtlPageTest, ASinglePageHidesTheStripAndASecondShowsBothTabs) {
    const u32 f = Pages(CTL_PAGE_STYLE_SINGLE_NO_TABS);
    const u32 first = AddPage(f, 0);
    EXPECT_FALSE(FrameIsVisible(Tab(f, 0)));
    EXPECT_EQ(Height(first), 200);
    EXPECT_FALSE(FrameHasHandler(first, PageHook));
    const u32 second = AddPage(f, 1);
    EXPECT_TRUE(FrameIsVisible(Tab(f, 0)));
    EXPECT_TRUE(FrameIsVisible(Tab(f, 1)));
    EXPECT_EQ(Height(first), 180);
    for (u32 page : {first, second}) EXPECT_TRUE(FrameHasHandler(page, PageHook));
    for (i32 id : {0, 1}) EXPECT_TRUE(FrameHasHandler(Tab(f, id), TabHook));

    // Unskinned, the control answers the same metrics for a hidden strip: the single page still fills it.
    const u32 plain = Pages(CTL_PAGE_STYLE_SINGLE_NO_TABS, false);
    EXPECT_EQ(Height(AddPage(plain, 0)), 200);
}

TEST_F(CtlPageTest, TabsWiderThanTheRowAreNarrowed) {
    const struct {
        float widths[3];
        float want[3];
    } cases[] = {
        {{200, 100, 50}, {100, 100, 50}},
        {{100, 100, 50}, {100, 100, 50}},
        {{400, 400, 400}, {100, 100, 100}},
        {{280, 10, 10}, {280, 10, 10}},
    };
    for (const auto& c : cases) {
        for (u32 i = 0; i < 3; ++i) g_tabWidths[i] = c.widths[i];
        const u32 f = Pages(0);
        for (i32 id : {0, 1, 2}) AddPage(f, id);
        float x = 0;
        for (i32 id : {0, 1, 2}) {
            EXPECT_EQ(XW(Tab(f, id)), std::make_pair(x, c.want[id])) << c.widths[0] << " " << id;
            x += c.want[id];
        }
        FrameDestroy(f);
    }
}

// No room at all and a gap: the cap stops falling at 0 instead of trying forever.
TEST_F(CtlPageTest, NoRoomForTabsNarrowsThemToNothing) {
    g_tabStart = 400;
    g_tabGap = 1;
    const u32 f = Pages(0);
    for (i32 id : {0, 1, 2}) AddPage(f, id);
    // Each tab is given width 0 (the frame system then keeps its natural size): x moves by the gap alone.
    for (i32 id : {0, 1, 2}) EXPECT_EQ(XW(Tab(f, id)).first, 400.0f + static_cast<float>(id)) << id;
}

TEST_F(CtlPageTest, ADisabledTabKeepsItsPlaceAndAHiddenOneDoesNot) {
    const u32 f = Pages(0);
    for (i32 id : {0, 1, 2}) AddPage(f, id);
    FrameSendMsg(f, CTL_PAGE_DISABLE_TAB, 1, 0);
    Step();
    EXPECT_EQ(CtlPageIsTabEnabled(f, 1), 0u);
    EXPECT_EQ(XW(Tab(f, 2)).first, 120);
    FrameSendMsg(f, CTL_PAGE_ENABLE_TAB, 1, 0);
    EXPECT_EQ(CtlPageIsTabEnabled(f, 1), 1u);
    FrameShow(Tab(f, 1), 0);
    FrameInvalidateLayout(f);
    Step();
    EXPECT_EQ(XW(Tab(f, 2)).first, 60);
}

TEST_F(CtlPageTest, TabsWrapIntoRowsWithTheStyle) {
    for (float& w : g_tabWidths) w = 120;
    const u32 f = Pages(CTL_PAGE_STYLE_WRAP);
    u32 page = 0;
    for (i32 id : {0, 1, 2}) page = AddPage(f, id);
    float pos[2];
    FrameGetGeometry(Tab(f, 2), pos, nullptr, nullptr, nullptr);
    EXPECT_EQ(pos[0], 0);
    EXPECT_EQ(pos[1], 160);
    EXPECT_EQ(Height(page), 160);
    // Two rows measure one tab height more than one row.
    EXPECT_EQ(SizeOf(f, 300, 200).second, 40);
}

TEST_F(CtlPageTest, SelectingAndTheNotificationsOfPagesAndTabs) {
    const u32 f = Pages(0);
    for (i32 id : {0, 1, 2, 3}) AddPage(f, id);
    Log();
    FrameSendMsg(f, CTL_PAGE_SELECT, 0, 0);
    FrameSendMsg(f, CTL_PAGE_SELECT, 2, 0);
    Step();
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(FrameIsVisible(CtlPageGetPage(f, 2)));
    EXPECT_FALSE(FrameIsVisible(CtlPageGetPage(f, 0)));
    EXPECT_EQ(CtlBtnIsChecked(Tab(f, 2)), 1u);
    EXPECT_EQ(CtlBtnIsChecked(Tab(f, 0)), 0u);
    // The selected tab is drawn above its neighbours.
    EXPECT_EQ(FrameGetRelative(f, FRAME_REL_LAST_LAYER, 0), Tab(f, 2));

    FrameNotifyParent(CtlPageGetPage(f, 3), 9, 44, 0);
    EXPECT_EQ(Log(), std::vector<std::string>{"page 3 9 44"});

    // Tab 1 lies at x 60..120 of the strip at the top of the control.
    Click(100 + 90, 100 + 190);
    EXPECT_EQ(Log(), std::vector<std::string>{"selected 1"});
    EXPECT_EQ(Current(f), 1);
    Click(100 + 90, 100 + 190);
    EXPECT_TRUE(Log().empty());
}

TEST_F(CtlPageDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    const u32 f = Pages(0);
    AddPage(f, 0);
    const struct {
        const char* where;
        void (*run)(u32 frame);
    } cases[] = {
        {"CtlPage(50)", [](u32) { CtlPageTabId(-1); }},
        {"CtlPage(58)", [](u32) { CtlPagePageId(0); }},
        {"CtlPage(431)", [](u32 p) { CtlPageAdd(p, nullptr, 0, -1, PlainPageProc, 0); }},
        {"CtlPage(520)", [](u32 p) { FrameSendMsg(p, CTL_PAGE_GET_CURRENT, 0, 0); }},
        {"CtlPage(551)", [](u32 p) { CtlPageIsTabEnabled(p, 7); }},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(c.run(f), testing::ExitedWithCode(1), "") << c.where;
        EXPECT_NE(ExeTestLastReport().find(c.where), std::string::npos) << c.where;
    }
}

}  // namespace
