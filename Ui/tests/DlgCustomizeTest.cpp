// The window layout page with a test frame in the game view's place: the window list it answers,
// placement handles over the windows, the check list, and defaults and revert over the stored
// placements.
#include <gtest/gtest.h>

#include <vector>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Os/PrApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlPanels.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Options/DlgOpt.h"
#include "Game/View/GmViewRegistry.h"
#include "Ui/tests/UiPanelsTestSupport.h"

namespace {

// Three windows; the third is left out of the check list.
constexpr u32 DCZ_COUNT = 3;
constexpr u32 DCZ_CHILDREN[DCZ_COUNT] = {3, 4, 5};
constexpr u8 DCZ_FLAGS[DCZ_COUNT] = {0, 0, 1};
constexpr u32 DCZ_SLOTS[DCZ_COUNT] = {21, 22, 23};
constexpr u32 DCZ_FIRST_FREE = 40;

GmHudPlacementTable g_dczTable = {};
u32 g_dczAsked = 0;
u32 DczViewProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) FrameSubscribe(msg->frameId, UI_MSG_HUD_PLACEMENTS);
    if (msg->code == UI_MSG_HUD_PLACEMENTS) {
        ++g_dczAsked;
        *reinterpret_cast<GmHudPlacementTable*>(out) = g_dczTable;
    }
    return FrameDefaultProc(msg, value, out);
}

// The preference ids of the placement changes heard, in order.
std::vector<u32> g_dczChanged;
u32 DczChangeProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) FrameSubscribe(msg->frameId, PR_MSG_WINDOW_CHANGED);
    if (msg->code == PR_MSG_WINDOW_CHANGED)
        g_dczChanged.push_back(static_cast<u32>(reinterpret_cast<const PrMessageArgs*>(value)->id));
    return FrameDefaultProc(msg, value, out);
}

u32 DczWindowProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}

class DlgCustomizeTest : public UiPanelsFixture {
protected:
    void SetUp() override {
        UiPanelsFixture::SetUp();
        if (!static_cast<RecordedClock*>(PropGetValue(PROP_SLOT_TIME))->ticks)
            TimeSetRecorded(1, TIME_FILE_TIME_2001);
        view = Make(DczViewProc, 0, 0, 0, 0, 1280, 1024);
        g_dczTable = {view, DCZ_COUNT, DCZ_CHILDREN, DCZ_FLAGS, DCZ_SLOTS, DCZ_FIRST_FREE};
        g_dczAsked = 0;
        g_dczChanged.clear();
        Make(DczChangeProc, 0, 0, 0, 0, 1, 1);
        Watch({UI_MSG_PLACE_HANDLES_DESTROY});
    }
    void TearDown() override {
        g_dczTable = {};
        UiPanelsFixture::TearDown();
    }
    // The windows, with the table's ids, laid out in the view.
    void MakeWindows() {
        for (u32 i = 0; i < DCZ_COUNT; ++i) {
            const u32 w = FrameCreate(view, 0, DCZ_CHILDREN[i], DczWindowProc, 0, nullptr);
            const float pos[2] = {100.0f + 250 * i, 100}, size[2] = {200, 150};
            FrameSetRect(w, pos, size);
        }
        Step();
    }
    u32 Open() {
        page = Make(DlgCustomizeProc, 0, 0, 0, 0, 600, 400);
        return page;
    }
    u32 List() const { return CtlViewGetContent(FrameGetChild(page, DLG_CUSTOMIZE_LIST)); }
    bool Enabled(u32 id) const { return FrameIsEnabled(FrameGetChild(page, id)); }
    void Click(u32 id) {
        FrameSendMsg(FrameGetChild(page, id), CTL_BTN_ACTIVATE, 0, 0);
        Step();
    }
    static void Move(u32 slot, float dx) {
        PrWindow w;
        PrGetWindow(slot, &w);
        w.flags |= PR_WINDOW_LEFT | PR_WINDOW_BOTTOM;
        w.left += dx;
        w.right += dx + 50;
        w.top += 50;
        PrSetWindow(slot, &w);
    }
    u32 view = 0;
    u32 page = 0;
};

TEST_F(DlgCustomizeTest, CheckBoxesStackDownFromTheListTop) {
    // Windows with the ids of the table, in the view.
    MakeWindows();
    const u32 slots[3] = {21, 22, 24};
    const u8 flags[3] = {0, 0, 0};
    const u32 children[3] = {DCZ_CHILDREN[0], DCZ_CHILDREN[1], DCZ_CHILDREN[2]};
    const GmHudPlacementTable t = {view, 3, children, flags, slots, DCZ_FIRST_FREE};
    // The height a check box of the list really has: the control's own measure of the same box.
    const u32 reference = FrameCreate(
        parent, DLG_CUSTOMIZE_CHECK_STYLE, 0, UiCtlBtnProc,
        reinterpret_cast<uptr>(TextMakeArgs(DLG_CUSTOMIZE_CHECK_TEXT, TEXT_ARG_STR1,
                                            TextUserText(FrameGetLabel(FrameGetChild(view, DCZ_CHILDREN[0]))),
                                            TEXT_ARG_END)),
        nullptr);
    Step();
    const float h = SizeOf(reference, 300, 100).second;
    ASSERT_GT(h, 0);
    FrameDestroy(reference);
    for (const float height : {100.0f, 3 * h}) {
        SCOPED_TRACE(height);
        const u32 list = Make(DlgCustomizeListProc, reinterpret_cast<uptr>(&t), 0, 0, 0, 300, height);
        std::vector<float> ys, heights;
        for (const u32 slot : slots) {
            const u32 box = FrameGetChild(list, slot);
            ASSERT_NE(box, 0u);
            const std::vector<float> r = Rect(box);
            EXPECT_EQ(r[0], 0) << slot;
            ys.push_back(r[1]);
            heights.push_back(r[3]);
        }
        // Boxes 20 high would sit at 80, 60 and 40 in a list 100 high.
        EXPECT_EQ(heights, (std::vector<float>{h, h, h}));
        EXPECT_EQ(ys, (std::vector<float>{height - h, height - 2 * h, height - 3 * h}));
        EXPECT_EQ(SizeOf(list, 300, height).second, 3 * h);
        FrameDestroy(list);
    }
}

TEST_F(DlgCustomizeTest, OpensWithHandlesAndButtonsByThePlacements) {
    MakeWindows();
    Open();
    EXPECT_EQ(g_dczAsked, 1u);
    for (u32 i = 0; i < DCZ_COUNT; ++i) {
        const u32 handle = FrameGetChild(view, DCZ_FIRST_FREE + i);
        ASSERT_NE(handle, 0u) << i;
        EXPECT_EQ(FrameTestStyle(handle, DLG_CUSTOMIZE_HANDLE_STYLE), DLG_CUSTOMIZE_HANDLE_STYLE);
    }
    // The third window has a handle but no check box.
    EXPECT_NE(FrameGetChild(List(), DCZ_SLOTS[0]), 0u);
    EXPECT_NE(FrameGetChild(List(), DCZ_SLOTS[1]), 0u);
    EXPECT_EQ(FrameGetChild(List(), DCZ_SLOTS[2]), 0u);
    // Every window at its default placement.
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_DEFAULTS));
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_REVERT));

    // A handle moves its window: revert and defaults come on.
    // The options window shows the handles while this page is its current one.
    FrameBroadcast(UI_MSG_PLACE_HANDLES_SHOW, 1, 0);
    Step();
    const u32 handle = FrameGetChild(view, DCZ_FIRST_FREE + 1);
    FrameSetFocus(handle);
    Step();
    Tap(30);
    EXPECT_FALSE(PrIsWindowDefault(DCZ_SLOTS[1]));
    EXPECT_TRUE(Enabled(DLG_CUSTOMIZE_REVERT));
    EXPECT_TRUE(Enabled(DLG_CUSTOMIZE_DEFAULTS));
    // Revert stores the placements of the opening and turns itself off.
    Click(DLG_CUSTOMIZE_REVERT);
    EXPECT_TRUE(PrIsWindowDefault(DCZ_SLOTS[1]));
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_REVERT));
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_DEFAULTS));
}

TEST_F(DlgCustomizeTest, DefaultsResetFromTheLastWindowToTheFirst) {
    MakeWindows();
    for (const u32 slot : DCZ_SLOTS) Move(slot, 30);
    Open();
    EXPECT_TRUE(Enabled(DLG_CUSTOMIZE_DEFAULTS));
    g_dczChanged.clear();
    Click(DLG_CUSTOMIZE_DEFAULTS);
    EXPECT_EQ(g_dczChanged, (std::vector<u32>{23, 22, 21}));
    for (const u32 slot : DCZ_SLOTS) EXPECT_TRUE(PrIsWindowDefault(slot)) << slot;
    EXPECT_FALSE(Enabled(DLG_CUSTOMIZE_DEFAULTS));
    EXPECT_TRUE(Enabled(DLG_CUSTOMIZE_REVERT));  // the opening placements differ
}

TEST_F(DlgCustomizeTest, CheckBoxesShowAndFollowTheWindows) {
    MakeWindows();
    PrSetWindowShown(DCZ_SLOTS[0], true);
    PrSetWindowShown(DCZ_SLOTS[1], false);
    Open();
    const u32 first = FrameGetChild(List(), DCZ_SLOTS[0]), second = FrameGetChild(List(), DCZ_SLOTS[1]);
    EXPECT_TRUE(CtlBtnIsChecked(first));
    EXPECT_FALSE(CtlBtnIsChecked(second));
    FrameSendMsg(second, CTL_BTN_ACTIVATE, 0, 0);
    EXPECT_TRUE(PrIsWindowShown(DCZ_SLOTS[1]));
    FrameSendMsg(first, CTL_BTN_ACTIVATE, 0, 0);
    EXPECT_FALSE(PrIsWindowShown(DCZ_SLOTS[0]));
    // A change from elsewhere.
    PrSetWindowShown(DCZ_SLOTS[0], true);
    EXPECT_TRUE(CtlBtnIsChecked(first));
}

TEST_F(DlgCustomizeTest, ClosingTakesTheHandlesAway) {
    MakeWindows();
    Open();
    g_uiPanelsHeard.clear();
    FrameDestroy(page);
    Step();
    EXPECT_EQ(g_uiPanelsHeard, std::vector<std::string>{Heard(UI_MSG_PLACE_HANDLES_DESTROY, 0)});
    for (u32 i = 0; i < DCZ_COUNT; ++i) EXPECT_EQ(FrameGetChild(view, DCZ_FIRST_FREE + i), 0u) << i;
}

}  // namespace
