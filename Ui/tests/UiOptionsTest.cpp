// The options window: pages by style, the remembered page, the announcement of the customising page,
// layout and the placement kept in the preferences.
#include "Os/AppIdentity.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlPanels.h"
#include "Ui/UiApi.h"
#include "Ui/tests/UiPanelsTestSupport.h"

namespace {

// Opens the options window in a running frame system, with each page's content replaced by an
// empty procedure, and checks its tabs, remembered page, layout and stored placement. Open creates
// and places the window, Pick plays the user's choice of a tab, and broadcasts collect in
// g_uiPanelsHeard for comparison. The page procedures and the remembered page outlive a window, so
// SetUp and TearDown reset both around each test.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Leaves every message to the default handling, so the results depend on the window alone and not
// on what a page holds.
u32 PageContentProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}

class UiOptionsTest : public UiPanelsFixture {
protected:
    void SetUp() override {
        UiPanelsFixture::SetUp();
        for (u32 p = 0; p < UI_OPTION_PAGE_COUNT; ++p) {
            // The registered procedure must be read before it is replaced, since TearDown puts it
            // back from m_pages.
            m_pages[p] = UiGetOptionPageProc(p);
            UiSetOptionPageProc(p, PageContentProc);
        }
        UiOptionsSetRememberedPage(0);
        // The listener has to exist before a window opens, because opening already makes an
        // announcement.
        Watch({UI_MSG_PLACE_HANDLES_SHOW});
    }
    void TearDown() override {
        for (u32 p = 0; p < UI_OPTION_PAGE_COUNT; ++p) UiSetOptionPageProc(p, m_pages[p]);
        UiOptionsSetRememberedPage(0);
        UiPanelsFixture::TearDown();
    }
    UiOptionPageProc m_pages[UI_OPTION_PAGE_COUNT] = {};
    // Placed as a form would place it, unless it is left to the stored placement.
    u32 Open(u32 style, bool place = true) {
        const u32 f = FrameCreate(parent, style, 0, UiOptionsProc, 0, nullptr);
        const float pos[2] = {100, 100}, size[2] = {500, 400};
        if (place) FrameSetRect(f, pos, size);
        Step();
        return f;
    }
    // The frame system's end of a move or resize, as the window's procedure gets it.
    void End(u32 window, u32 code, u32 style) {
        // Runs in a task because the end of a move or resize stores the placement. The message is
        // built by hand and carries the style, which decides the preference written.
        InTask([&] {
            uptr instance = 0;
            const FrameMsg msg = {window, code, &instance, style, 0, 0};
            UiOptionsProc(&msg, 0, 0);
        });
    }
    // Child 0 is the version line and child 1 the tabbed pages.
    static u32 Pages(u32 window) { return FrameGetChild(window, 1); }
    static i32 Current(u32 window) {
        // Starts at -1 so that an unanswered query cannot pass for page 0.
        i32 page = -1;
        FrameSendMsg(Pages(window), CTL_PAGE_GET_CURRENT, 0, reinterpret_cast<uptr>(&page));
        return page;
    }
    static bool Enabled(u32 window, u32 page) {
        u32 on = 0;
        FrameSendMsg(Pages(window), CTL_PAGE_IS_TAB_ENABLED, page, reinterpret_cast<uptr>(&on));
        return on != 0;
    }
    // The user picks a page: the tabbed pages select it and tell the window.
    static void Pick(u32 window, u32 page) {
        // Selecting comes first, so the window hears the notification with the page already
        // current.
        FrameSendMsg(Pages(window), CTL_PAGE_SELECT, page, 0);
        FrameNotifyParent(Pages(window), CTL_PAGE_NOTIFY_SELECTED, page, 0);
    }
};

TEST_F(UiOptionsTest, TheLimitedStyleDisablesTwoTabs) {
    const struct {
        u32 style;
        std::vector<bool> enabled;
    } cases[] = {
        {0, {true, true, true, true, true}},
        {UI_OPTIONS_STYLE_LIMITED, {true, true, true, false, false}},
    };
    for (const auto& c : cases) {
        const u32 w = Open(c.style);
        for (u32 p = 0; p < 5; ++p) EXPECT_EQ(Enabled(w, p), c.enabled[p]) << c.style << " " << p;
        FrameDestroy(w);
    }
    // A page without a procedure loses its tab even in the full style, and its neighbours keep
    // theirs.
    UiSetOptionPageProc(1, nullptr);
    const u32 w = Open(0);
    EXPECT_FALSE(Enabled(w, 1));
    EXPECT_TRUE(Enabled(w, 3));
}

TEST_F(UiOptionsTest, RemembersTheChosenPageButNotADisabledOne) {
    u32 w = Open(0);
    EXPECT_EQ(Current(w), 0);
    // The value is 1 for the customising page, 4, and 0 for the others. Comparing the whole list
    // also proves that it was announced only once.
    EXPECT_EQ(g_uiPanelsHeard, std::vector<std::string>{Heard(UI_MSG_PLACE_HANDLES_SHOW, 0)});
    g_uiPanelsHeard.clear();
    Pick(w, 3);
    EXPECT_EQ(g_uiPanelsHeard, std::vector<std::string>{Heard(UI_MSG_PLACE_HANDLES_SHOW, 0)});
    FrameDestroy(w);
    g_uiPanelsHeard.clear();
    w = Open(0);
    EXPECT_EQ(Current(w), 3);
    EXPECT_EQ(g_uiPanelsHeard, std::vector<std::string>{Heard(UI_MSG_PLACE_HANDLES_SHOW, 0)});
    FrameDestroy(w);
    // Page 3 has no tab here: the first page stays, and nothing is announced.
    g_uiPanelsHeard.clear();
    w = Open(UI_OPTIONS_STYLE_LIMITED);
    EXPECT_EQ(Current(w), 0);
    EXPECT_TRUE(g_uiPanelsHeard.empty());
    // Falling back to page 0 must not overwrite the remembered 3, or one limited opening would
    // lose the user's choice.
    EXPECT_EQ(UiOptionsGetRememberedPage(), 3);
    // Page 2 is enabled in the limited style, so this choice is remembered and carries over to the
    // full style below.
    Pick(w, 4 - 2);
    FrameDestroy(w);
    g_uiPanelsHeard.clear();
    w = Open(0);
    EXPECT_EQ(Current(w), 2);
    g_uiPanelsHeard.clear();
    Pick(w, 4);
    EXPECT_EQ(g_uiPanelsHeard, std::vector<std::string>{Heard(UI_MSG_PLACE_HANDLES_SHOW, 1)});
}

TEST_F(UiOptionsTest, TheCustomisingStyleAlwaysStartsOnPageFourAndRemembersNothing) {
    // A remembered page other than 4 shows that the style neither reads it when opening nor
    // changes it after a pick.
    UiOptionsSetRememberedPage(2);
    const u32 w = Open(UI_OPTIONS_STYLE_CUSTOMISE);
    EXPECT_EQ(Current(w), 4);
    EXPECT_EQ(g_uiPanelsHeard, std::vector<std::string>{Heard(UI_MSG_PLACE_HANDLES_SHOW, 1)});
    Pick(w, 1);
    EXPECT_EQ(UiOptionsGetRememberedPage(), 2);
    EXPECT_EQ(g_uiPanelsHeard.back(), Heard(UI_MSG_PLACE_HANDLES_SHOW, 0));
}

TEST_F(UiOptionsTest, APageOutsideTheFiveIsNotRemembered) {
    UiOptionsSetRememberedPage(3);
    // -1 and 5 lie just outside 0 to 4. They are ignored rather than clamped, so 3 survives.
    for (i32 page : {-1, 5, 1000}) {
        UiOptionsSetRememberedPage(page);
        EXPECT_EQ(UiOptionsGetRememberedPage(), 3) << page;
    }
    const u32 w = Open(0);
    EXPECT_EQ(Current(w), 3);
}

TEST_F(UiOptionsTest, AnEmptyLayoutChangesNothing) {
    const u32 w = Open(0);
    const std::vector<float> version = Rect(FrameGetChild(w, 0)), pages = Rect(Pages(w));
    EXPECT_EQ(version[0], 0);
    EXPECT_EQ(version[1], 0);
    EXPECT_EQ(pages[1], version[3]);
    EXPECT_EQ(pages[3], 400 - version[3]);
    // One side is zero in each row, so either alone must be enough to skip the layout and leave
    // both children as they were.
    const FrameLayoutMsg zero[] = {{0, 300, {}}, {300, 0, {}}};
    for (const FrameLayoutMsg& l : zero) {
        uptr instance = 0;
        const FrameMsg msg = {w, FRAME_MSG_LAYOUT, &instance, 0, 0, 0};
        UiOptionsProc(&msg, reinterpret_cast<uptr>(&l), 0);
        EXPECT_EQ(Rect(FrameGetChild(w, 0)), version);
        EXPECT_EQ(Rect(Pages(w)), pages);
    }
}

TEST_F(UiOptionsTest, APlacementSavedComesBackOnTheNextOpening) {
    const struct {
        u32 style;
        u32 pref;
        u32 other;
    } cases[] = {{0, 68, 69}, {UI_OPTIONS_STYLE_LIMITED, 69, 68}};
    // Each style keeps its own placement, 68 for the full window and 69 for the limited one.
    // Saving one must leave the other as it was.
    for (const auto& c : cases) {
        const std::vector<float> otherBefore = Stored(c.other);
        InTask([&] { PrSetWindowShown(c.pref, true); });
        u32 w = Open(c.style);
        const float pos[2] = {150, 220}, size[2] = {420, 330};
        FrameSetRect(w, pos, size);
        Step();
        End(w, FRAME_MSG_MOVE_END, c.style);
        End(w, FRAME_MSG_RESIZE_END, c.style);
        const float H = 1024;
        // Stored edges are measured up from the bottom of the 1024-high parent, while frame
        // positions run down from the top. Position 220 with height 330 gives bottom 1024 - 550 =
        // 474 and top 1024 - 220 = 804.
        EXPECT_EQ(Stored(c.pref), (std::vector<float>{13, 150, H - (220 + 330), 150 + 420, H - 220}));
        EXPECT_EQ(Stored(c.other), otherBefore);
        // The oracle: what the anchors set on restoring convert back to.
        const FrameAnchors a = {18, 150, H - 220, 570, H - 550};
        PrWindow back;
        PrWindowFromAnchors(c.pref, &a, &back);
        EXPECT_EQ(Stored(c.pref), (std::vector<float>{static_cast<float>(back.flags), back.left, back.bottom,
                                                      back.right, back.top}));
        FrameDestroy(w);
        // Opened without a rectangle of its own, since placing it would hide whatever was
        // restored.
        w = Open(c.style, false);
        Step();
        EXPECT_EQ(Rect(w), (std::vector<float>{150, 220, 420, 330}));
        FrameDestroy(w);
    }
}

TEST_F(UiOptionsTest, OtherStoredKindsLeaveTheWindowWhereItIs) {
    // None of these flag combinations is one the window restores from. Their edges, 10 to 200,
    // differ clearly from the opened rectangle, so applying one by mistake would show.
    const PrWindow records[] = {
        {PR_WINDOW_LEFT | PR_WINDOW_TOP, 10, 10, 200, 200},
        {0, 10, 10, 200, 200},
        {PR_WINDOW_LEFT | PR_WINDOW_BOTTOM | PR_WINDOW_TOP, 10, 10, 200, 200},
    };
    for (const PrWindow& r : records) {
        InTask([&] { PrSetWindow(68, &r); });
        const u32 w = Open(0);
        Step();
        EXPECT_EQ(Rect(w), (std::vector<float>{100, 100, 500, 400})) << r.flags;
        FrameDestroy(w);
    }
}

TEST_F(UiOptionsTest, TheVersionLineHoldsBuildAndShortName) {
    const u32 w = Open(0);
    Array<char16_t> text;
    FrameSendMsg(FrameGetChild(w, 0), CTL_TEXT_GET_TEXT, 0, reinterpret_cast<uptr>(&text));
    const std::u16string expect = TextMakeArgs(UI_OPTIONS_VERSION_TEXT, TEXT_ARG_NUM1, APP_BUILD_ID,
                                               TEXT_ARG_STR1, u"Qz", TEXT_ARG_END);
    // TextGetLength counts the terminator, so one is taken off before comparing.
    EXPECT_EQ(std::u16string(text.Data(), TextGetLength(text.Data()) - 1), expect);
}

}  // namespace
