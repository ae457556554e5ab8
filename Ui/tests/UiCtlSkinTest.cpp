// Control skins: which art, cells, layers and colours each skin hands the frame system by the
// control's state, the insets and metrics records it answers, and the class-wide art's life.
#include <algorithm>
#include <functional>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {

// Builds skinned controls, puts them into a chosen state with messages and mouse input, and
// compares what the art recorder noted with tables of expected values. Recording is on from SetUp
// to TearDown; Repaint clears a frame, steps the frame system and returns that frame's notes in
// the order they were recorded, and OfKind narrows them to one kind. Insets and metrics records
// are asked for directly. Text that a skin draws on request goes through g_whilePainting, which
// WhilePaintingProc calls in the middle of a repaint. Two tests count created lists instead, over
// two rounds of making and destroying frames.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Runs while the frame it is pushed on repaints its text layer: content may only be added then.
std::function<void(u32)> g_whilePainting;
// The message still goes on to the default handler after the callback, so pushing this on a
// control adds to its repaint and replaces nothing. An empty callback is skipped, which lets the
// handler stay on the frame between uses.
u32 WhilePaintingProc(const FrameMsg* msg, uptr value, uptr out) {
    // Mask 0x40 is bit 6, and the texts drawn from here are expected on layer 6.
    if (msg->code == FRAME_MSG_REPAINTED && (reinterpret_cast<const FrameRepaintedMsg*>(value)->mask & 0x40) &&
        g_whilePainting)
        g_whilePainting(msg->frameId);
    return FrameDefaultProc(msg, value, out);
}

class UiCtlSkinTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        UiSkinArtRecord(true);
    }
    // The callback goes first: the tests' closures hold references to locals of a test body that
    // has ended by now, so a repaint during the base teardown must not reach them.
    void TearDown() override {
        g_whilePainting = nullptr;
        UiSkinArtRecord(false);
        CtlFixture::TearDown();
    }
    // What the frame drew after its content was cleared.
    std::vector<UiSkinArtSeen> Repaint(u32 frame) {
        // Drops the notes of earlier steps, so that what is taken below comes from this repaint
        // alone.
        UiSkinArtTake();
        FrameClearContent(frame);
        Step();
        std::vector<UiSkinArtSeen> seen = UiSkinArtTake();
        // Other frames may draw in the same step. Removing their notes keeps the order of the
        // rest, which matters to tests that read seen[0] as the art below seen[1].
        seen.erase(std::remove_if(seen.begin(), seen.end(), [&](const UiSkinArtSeen& s) { return s.frame != frame; }),
                   seen.end());
        return seen;
    }
    // Returns copies in their recorded order. Callers that use at(0) on the result get an
    // exception, and so a failed test, when nothing of that kind was drawn.
    static std::vector<UiSkinArtSeen> OfKind(const std::vector<UiSkinArtSeen>& all, u32 kind) {
        std::vector<UiSkinArtSeen> out;
        for (const UiSkinArtSeen& s : all)
            if (s.kind == kind) out.push_back(s);
        return out;
    }
    static FrameInsets InsetsOf(u32 frame) { return FrameGetInsets(frame); }
    // The order is left, bottom, right, top, so {14, 9, 36, 11} means 9 below and 11 above.
    static std::vector<float> Vec(const FrameInsets& r) { return {r.left, r.bottom, r.right, r.top}; }
};

// ---- Buttons ----

TEST_F(UiCtlSkinTest, ButtonWithoutArtStyleDrawsOnlyItsCheckMarkAndKeepsTheInsets) {
    const u32 b = Make(UiCtlBtnProc, 0, CTL_BTN_STYLE_TOGGLE, 100, 100, 100, 30);
    CtlBtnSetLiteral(b, u"x");
    Step();
    // Not the button's own 4 on each side: the skin leaves the frame system's empty record.
    EXPECT_EQ(Vec(InsetsOf(b)), (std::vector<float>{0, 0, 0, 0}));
    // For an enabled button the cell is twice checked plus pressed: checked and pressed gives 2 +
    // 1 = 3, pressed alone 1. The disabled cells run the other way round, 4 for checked and 5 for
    // unchecked.
    const struct {
        bool checked, pressed, disabled;
        i32 cell;
    } cases[] = {
        {true, true, false, 3},   {false, true, false, 1},  {true, false, false, 2},
        {false, false, false, 0}, {true, false, true, 4},   {false, false, true, 5},
    };
    for (const auto& c : cases) {
        CtlBtnSetChecked(b, c.checked ? 1 : 0);
        FrameEnable(b, c.disabled ? 0 : 1);
        // The button spans 100 to 200 by 100 to 130, so this is its middle. The press is held
        // through the repaint, since the cell depends on it.
        if (c.pressed) Down(150, 115);
        const std::vector<UiSkinArtSeen> seen = Repaint(b);
        EXPECT_TRUE(OfKind(seen, UI_ART_NINE_SLICE).empty());
        const std::vector<UiSkinArtSeen> cells = OfKind(seen, UI_ART_CELL);
        ASSERT_EQ(cells.size(), 1u) << c.cell;
        EXPECT_EQ(cells[0].fileId, 134699u);
        EXPECT_EQ(cells[0].cell, c.cell);
        EXPECT_EQ(cells[0].layer, 4u);
        // Releasing far outside leaves the next case with no button held and the mouse off the
        // control.
        if (c.pressed) Up(500, 500);
    }
}

TEST_F(UiCtlSkinTest, ButtonArtFollowsSetAndState) {
    const struct {
        u32 style;
        u32 hookFlags;  // 0: no hook
        u32 disabled, pressed, released;
    } cases[] = {
        {0, UI_CTL_BTN_ALTERNATE, 134707, 134708, 134709},
        {CTL_BTN_STYLE_DEFAULT, 0, 134703, 195338, 134702},
        {CTL_BTN_STYLE_KEYS, 0, 134703, 195338, 134702},
        {0, 0, 134703, 134704, 134705},
    };
    for (const auto& c : cases) {
        const u32 b = Make(UiCtlBtnProc, 0, UI_CTL_BTN_STYLE_ART | c.style, 100, 100, 100, 30);
        // The frame already runs this procedure; pushing it once more is how the hook flags reach
        // it.
        if (c.hookFlags) FramePushHandler(b, UiCtlBtnProc, c.hookFlags);
        Move(600, 600);
        // Filled as disabled, pressed, released, but not in that order: the press comes last
        // because it also puts the mouse over the button, which would add the overlay to the other
        // two repaints.
        u32 got[3] = {};
        FrameEnable(b, 0);
        got[0] = OfKind(Repaint(b), UI_ART_NINE_SLICE).at(0).fileId;
        FrameEnable(b, 1);
        got[2] = OfKind(Repaint(b), UI_ART_NINE_SLICE).at(0).fileId;
        // Pressed under the mouse: the pressed art with the hover overlay above it.
        Down(150, 115);
        const std::vector<UiSkinArtSeen> seen = Repaint(b);
        // Further entries may follow; the checks need just the two lowest, in drawing order.
        ASSERT_GE(seen.size(), 2u);
        got[1] = seen[0].fileId;
        EXPECT_EQ(seen[0].kind, UI_ART_NINE_SLICE);
        EXPECT_EQ(seen[0].texSize[0], 32);
        EXPECT_EQ(seen[1].kind, UI_ART_IMAGE);
        EXPECT_EQ(seen[1].fileId, 134700u);
        EXPECT_EQ(seen[1].options[0], 14u);
        EXPECT_EQ(seen[1].options[1], 0x100000u);
        Up(600, 600);
        EXPECT_EQ(std::vector<u32>(got, got + 3), (std::vector<u32>{c.disabled, c.pressed, c.released})) << c.style;
        // The next case puts its button at the same place and presses there, so this one has to be
        // gone first.
        FrameDestroy(b);
        Step();
    }
}

TEST_F(UiCtlSkinTest, ButtonInsetsBySetAndPress) {
    // Being checked moves the content without resizing it. In the plain set left and right still
    // add up to 20, as do bottom and top, so a 100 by 30 button keeps an 80 by 10 area that shifts
    // one unit right and down. In the alternate set it shifts down alone: 5 + 6 becomes 4 + 7.
    const struct {
        u32 hookFlags;
        bool checked;
        std::vector<float> insets;
    } cases[] = {
        {0, false, {10, 11, 10, 9}},
        {0, true, {11, 10, 9, 10}},
        {UI_CTL_BTN_ALTERNATE, false, {6, 5, 8, 6}},
        {UI_CTL_BTN_ALTERNATE, true, {6, 4, 8, 7}},
    };
    for (const auto& c : cases) {
        const u32 b = Make(UiCtlBtnProc, 0, UI_CTL_BTN_STYLE_ART | CTL_BTN_STYLE_TOGGLE, 100, 100, 100, 30);
        if (c.hookFlags) FramePushHandler(b, UiCtlBtnProc, c.hookFlags);
        CtlBtnSetChecked(b, c.checked ? 1 : 0);
        EXPECT_EQ(Vec(InsetsOf(b)), c.insets) << c.hookFlags << c.checked;
        FrameDestroy(b);
    }
}

TEST_F(UiCtlSkinTest, FlashingOrDisabledLabelTurnsGreyInsteadOfHiding) {
    // The button gets no label of its own, so the single text seen below is the one the test asks
    // for.
    const u32 b = Make(UiCtlBtnProc, 0, 0, 100, 100, 100, 30);
    FramePushHandler(b, WhilePaintingProc, 0);
    const FrameRect r = {0, 0, 50, 20};
    for (u32 phase : {0u, 1u}) {
        // The third word is what varies: 0 gives the white label, 1 the grey one. In both phases
        // exactly one text has to be drawn.
        uptr words[5] = {reinterpret_cast<uptr>(u"label"), static_cast<uptr>(-1), phase, 0, 0};
        // The closure refers to words of this round, which is fine because Repaint runs it before
        // the round ends.
        g_whilePainting = [&](u32 f) { FrameSendPaintMsg(f, CTL_BTN_DRAW_LABEL, 1, 2, &r, words); };
        const std::vector<UiSkinArtSeen> seen = OfKind(Repaint(b), UI_ART_TEXT);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].color, phase ? 0xFFA0A0A0u : 0xFFFFFFFFu);
        EXPECT_EQ(seen[0].layer, 6u);
        EXPECT_EQ(seen[0].options[0], 1u);
        EXPECT_EQ(seen[0].options[1], 0x42u);
    }
    CtlBtnLabelMetrics m = {};
    FrameSendMsg(b, CTL_BTN_GET_LABEL_METRICS, 0, reinterpret_cast<uptr>(&m));
    EXPECT_EQ(std::vector<float>({m.checkHeight, m.checkWidth, m.gap}), std::vector<float>({18, 18, 4}));
}

TEST_F(UiCtlSkinTest, HookFlagsGiveButtonsTheirMinimumWidth) {
    // Naming std::pair in the first element fixes the type of the list; the later braces convert
    // to it.
    for (const auto& [flags, width] : {std::pair{0u, 0.f}, {UI_CTL_BTN_MIN_100, 100.f}, {UI_CTL_BTN_MIN_120, 120.f}}) {
        // At 10 wide with a one letter label, the button measures under 100 by itself, so the
        // exact 100 and 120 can come from the flags alone.
        const u32 b = Make(UiCtlBtnProc, 0, 0, 100, 100, 10, 10);
        CtlBtnSetLiteral(b, u"a");
        if (flags) FramePushHandler(b, UiCtlBtnProc, flags);
        const float w = SizeOf(b).first;
        if (width > 0) {
            EXPECT_EQ(w, width);
        } else {
            EXPECT_LT(w, 100);
        }
        FrameDestroy(b);
    }
}

// ---- Lists, drop-down lists, pages, scroll bars ----

TEST_F(UiCtlSkinTest, ListAndDropListRecords) {
    const u32 list = Make(UiCtlListProc, 0, 0, 100, 100, 200, 200);
    FramePushHandler(list, WhilePaintingProc, 0);
    CtlListMetrics m = {};
    FrameSendMsg(list, CTL_LIST_GET_METRICS, 0, reinterpret_cast<uptr>(&m));
    EXPECT_EQ(m.scrollHook, UiCtlScrollProc);
    EXPECT_EQ(std::vector<float>({m.left, m.bottom, m.right, m.top, m.rowGap, m.columnGap}),
              std::vector<float>({4, 2, 4, 2, 2, 2}));
    const u32 codes[3] = {CTL_LIST_DRAW_TEXT, CTL_LIST_DRAW_TEXT_DISABLED, CTL_LIST_DRAW_TEXT_SELECTED};
    const u32 colors[3] = {0xFFF0F0F0u, 0xFFA0A0A0u, 0xFFFFEAB8u};
    for (u32 i = 0; i < 3; ++i) {
        FrameTextRec rec = {u"row", -1, {0, 0, 100, 20}, 0, 1, 0, nullptr, nullptr};
        // The drawing message gets this array through rec, and the test closes the handles found
        // in it at the end of the round.
        Array<HandleRecord*> models(2);
        rec.models = &models;
        g_whilePainting = [&](u32 f) { FrameSendMsg(f, codes[i], reinterpret_cast<uptr>(&rec), 0); };
        const std::vector<UiSkinArtSeen> seen = OfKind(Repaint(list), UI_ART_TEXT);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].color, colors[i]);
        EXPECT_EQ(seen[0].options[1], 0x11u);
        for (HandleRecord* h : models) HandleClose(h);
    }
    // The list still exists and can repaint in the steps below, while rec, models and i, which the
    // closure refers to, are gone.
    g_whilePainting = nullptr;

    const u32 drop = Make(UiCtlDropListProc, 0, 0, 400, 100, 200, 30);
    // The right side keeps 36 against 14 at the left, so a 200 by 30 field leaves 150 by 10 for
    // its content.
    EXPECT_EQ(Vec(InsetsOf(drop)), (std::vector<float>{14, 9, 36, 11}));
    CtlDropListPopupInfo info = {};
    FrameSendMsg(drop, CTL_DROPLIST_GET_POPUP_PROC, 0, reinterpret_cast<uptr>(&info));
    EXPECT_EQ(info.proc, UiCtlDropListPopupProc);
    EXPECT_EQ(std::vector<float>({info.left, info.right, info.below, info.above}), std::vector<float>({4, -4, 5, -5}));
    Move(900, 900);
    EXPECT_EQ(OfKind(Repaint(drop), UI_ART_NINE_SLICE).at(0).fileId, 134713u);
    FrameEnable(drop, 0);
    // Copied out, because the vector it comes from ends with this statement.
    const UiSkinArtSeen field = OfKind(Repaint(drop), UI_ART_NINE_SLICE).at(0);
    EXPECT_EQ(field.fileId, 300838u);
    EXPECT_EQ(field.texSize[0], 128);
    EXPECT_EQ(field.layer, 0u);
}

TEST_F(UiCtlSkinTest, PageMetricsAreZeroWhileTheStripIsHidden) {
    const u32 page = Make(UiCtlPageProc, 0, 0, 100, 100, 300, 300);
    for (uptr hidden : {uptr{0}, uptr{1}}) {
        CtlPageTabMetrics m = {};
        // The gap is 0 in both answers, so a zeroed record would prove nothing; starting from 99
        // shows that the skin writes the field.
        m.tabGap = 99;
        FrameSendMsg(page, CTL_PAGE_GET_TAB_METRICS, hidden, reinterpret_cast<uptr>(&m));
        const std::vector<float> words = {m.tabStart, m.tabGap, m.overlap, m.tabHeight, m.minTabWidth};
        if (hidden) {
            EXPECT_EQ(m.pageHook, nullptr);
            EXPECT_EQ(m.tabHook, nullptr);
            // Five zeros, one for each metric, not the two values 5 and 0.
            EXPECT_EQ(words, std::vector<float>(5, 0));
        } else {
            EXPECT_EQ(m.pageHook, UiCtlPageBodyProc);
            EXPECT_EQ(m.tabHook, UiCtlPageTabProc);
            EXPECT_EQ(words, std::vector<float>({8, 0, -2, 26, 0}));
        }
    }
    EXPECT_EQ(Vec(InsetsOf(page)), (std::vector<float>{0, 0, 0, 0}));
}

TEST_F(UiCtlSkinTest, ScrollArrowCellsFollowThePressedPart) {
    const u32 bar = Make(UiCtlScrollProc, 0, 0, 100, 100, 16, 200);
    const i32 range[2] = {0, 100};
    FrameSendMsg(bar, CTL_SCROLL_SET_RANGE, reinterpret_cast<uptr>(range), 0);
    float metrics[2] = {};
    FrameSendMsg(bar, CTL_SCROLL_GET_METRICS, reinterpret_cast<uptr>(metrics), 0);
    EXPECT_EQ(std::vector<float>(metrics, metrics + 2), std::vector<float>({16, 16}));
    // Sorted, so the comparison does not depend on which arrow is drawn first.
    auto cells = [&] {
        std::vector<i32> out;
        for (const UiSkinArtSeen& s : OfKind(Repaint(bar), UI_ART_CELL)) {
            EXPECT_EQ(s.fileId, 134723u);
            out.push_back(s.cell);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(cells(), (std::vector<i32>{0, 1}));
    // Press each end in turn; the pressed part names which arrow it was.
    for (float y : {105.f, 295.f}) {
        Down(108, y);
        u32 part = 0;
        FrameSendMsg(bar, CTL_SCROLL_GET_PRESSED_PART, 0, reinterpret_cast<uptr>(&part));
        ASSERT_TRUE(part == 1 || part == 2) << y;
        // Pressing adds 2 to the cell of that arrow alone: part 1 turns cell 1 into 3, part 2
        // turns cell 0 into 2. Accepting either part keeps the test free of which end is which.
        EXPECT_EQ(cells(), part == 1 ? (std::vector<i32>{0, 3}) : (std::vector<i32>{1, 2}));
        Up(108, y);
    }
}

TEST_F(UiCtlSkinTest, ClassArtLivesFromTheFirstFrameToTheLastOnce) {
    const FrameProc procs[] = {UiCtlBtnProc,   UiCtlScrollProc, UiCtlListProc,          UiCtlDropListProc,
                               UiCtlPageProc,  UiCtlViewProc,   UiCtlDropListPopupProc, UiCtlMsgDlgProc};
    std::vector<u32> counts;
    for (int round = 0; round < 2; ++round) {
        // The counter keeps growing, so each round is measured as a difference.
        const u32 before = UiSkinListCreatedForTest();
        std::vector<u32> frames;
        for (FrameProc p : procs)
            for (int copy = 0; copy < 2; ++copy) frames.push_back(Make(p, 0, 0, 10, 10, 100, 100));
        counts.push_back(UiSkinListCreatedForTest() - before);
        for (u32 f : frames) FrameDestroy(f);
        Step();
    }
    // The button's check marks and the scroll bar's two arrow lists, once per registration: the
    // parent keeps the procedures registered, so the second round creates nothing.
    EXPECT_EQ(counts, (std::vector<u32>{3, 0}));
}

TEST_F(UiCtlSkinTest, PanelEditHintExpandInputMethodAndTitleArtIsMadeOnce) {
    const FrameProc procs[] = {UiCtlEditProc,  UiCtlTipProc,      UiCtlHintProc,      UiCtlBtnExpandProc,
                               UiCtlImeCandProc, UiCtlImeReadingProc, UiCtlTitleTextProc, UiCtlEditBoxProc};
    std::vector<u32> counts;
    for (int round = 0; round < 2; ++round) {
        const u32 before = UiSkinListCreatedForTest();
        std::vector<u32> frames;
        for (FrameProc p : procs)
            for (int copy = 0; copy < 2; ++copy) frames.push_back(Make(p, 0, 0, 10, 10, 100, 100));
        counts.push_back(UiSkinListCreatedForTest() - before);
        for (u32 f : frames) FrameDestroy(f);
        Step();
    }
    // Indicator cells, panel close box, the hint's three close lists, expand cells, and the lists of the
    // bases and parts they bring (button check marks, the scroll bars' two arrow lists).
    EXPECT_EQ(counts, (std::vector<u32>{9, 0}));
}

TEST_F(UiCtlSkinTest, MessageDialogAndViewHandOutTheirHooks) {
    const u32 dlg = Make(UiCtlMsgDlgProc, 0, 0, 100, 100, 400, 200);
    DlgMsgHooks hooks = {};
    FrameSendMsg(dlg, CTL_MSGDLG_GET_HOOKS, 0, reinterpret_cast<uptr>(&hooks));
    EXPECT_EQ(hooks.button, UiCtlBtnProc);
    EXPECT_EQ(hooks.text, UiCtlViewProc);
    u32 hooked = 0;
    // Walks the children in creation order until 0 comes back, to show that the dialog also
    // applies the button hook it hands out.
    for (u32 c = FrameGetRelative(dlg, FRAME_REL_FIRST_CREATED, 0); c; c = FrameGetRelative(dlg, FRAME_REL_NEXT_CREATED, c))
        if (FrameHasHandler(c, UiCtlBtnProc)) ++hooked;
    EXPECT_GT(hooked, 0u);

    const u32 view = Make(UiCtlViewProc, 0, 0, 100, 400, 200, 200);
    // Starts as null, so the check passes only if the message writes the procedure.
    FrameProc scroll = nullptr;
    FrameSendMsg(view, CTL_VIEW_GET_SCROLL_HOOK, 0, reinterpret_cast<uptr>(&scroll));
    EXPECT_EQ(scroll, UiCtlScrollProc);
}

}  // namespace
