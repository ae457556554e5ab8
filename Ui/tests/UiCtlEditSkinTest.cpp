// The edit box skin: the input-method indicator's cell from the platform pair and the focus, the box
// art by focus and writability, and the Caps Lock warning it hands out.
#include <functional>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Os/EvtInput.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Drives the skinned edit box through real paint passes and compares what the skin recorded. The
// fixture turns art recording on for each test, and EditPaintProc, pushed above the control, calls
// the g_editPaint hook whenever a repaint message arrives. A test installs a hook that sends part
// paints and takes the recorded art, then clears the frame's content and steps once so that the
// hook runs. The input-method pair, the hook and the recording switch are global, so TearDown
// resets them.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

std::function<void(u32)> g_editPaint;
u32 EditPaintProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED && g_editPaint) g_editPaint(msg->frameId);
    return FrameDefaultProc(msg, value, out);
}

class UiCtlEditSkinTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        UiSkinArtRecord(true);
    }
    void TearDown() override {
        // The hooks capture locals of a test body by reference, so the hook has to go before the
        // base teardown can cause another repaint.
        g_editPaint = nullptr;
        EvtSetImePair(0, 0);
        UiSkinArtRecord(false);
        CtlFixture::TearDown();
    }
};

// With state 2 the expected cell is the high half plus 4: 0x40000 gives 8, 0x130000 gives 23, and
// 0x140000 would give 24, so it yields -1. The state 3 rows fit the high half plus 15: 4 gives 19,
// while 9 would again reach 24. State 0 shows no cell.
TEST_F(UiCtlEditSkinTest, IndicatorCellFromThePair) {
    const struct {
        u32 value, state;
        i32 cell;
    } cases[] = {
        {0x411, 1, 1},      {0, 1, 0},          {0x411, 0, -1},      {0x411, 5, -1}, {0x40000, 2, 8},
        {0x40000, 3, 19},   {0x10000, 4, -1},   {0x40000, 0, -1},    {0x140000, 2, -1},  // cell 24: past the list
        {0x130000, 2, 23},  {0x90000, 3, -1},   {0xFFFF0000u, 3, -1}, {0x20, 23, 23},   {0x20, 24, -1},
    };
    for (const auto& c : cases) {
        EvtSetImePair(c.value, c.state);
        // The hex flag stays on for both numbers, so a failure in the row with state 23 prints it
        // as 17.
        EXPECT_EQ(UiCtlEditIndicatorCell(), c.cell) << std::hex << c.value << " " << c.state;
    }
}

TEST_F(UiCtlEditSkinTest, IndicatorOnlyWithTheFocusAndBoxArtByFocus) {
    const u32 e = Make(UiCtlEditProc, 0, CTL_STYLE_FOCUSABLE, 100, 100, 200, 30);
    FramePushHandler(e, EditPaintProc, 0);
    EvtSetImePair(0x411, 1);
    std::vector<UiSkinArtSeen> seen;
    g_editPaint = [&](u32 f) {
        const FrameRect r = {0, 0, 17, 17};
        // This first take throws away what the control recorded for its own painting, leaving only
        // the two parts sent below to be counted.
        UiSkinArtTake();
        FrameSendPaint(f, CTL_EDIT_PART_INDICATOR, 0, &r, 6, nullptr);
        FrameSendPaint(f, CTL_EDIT_PART_BACKGROUND, 0, &r, 0, nullptr);
        seen = UiSkinArtTake();
    };
    // The unfocused pass must come first, because nothing takes the focus away again. The
    // background is sent last, so seen.back() is the box art in both passes.
    for (bool focus : {false, true}) {
        if (focus) FrameSetFocus(e);
        FrameClearContent(e);
        Step();
        ASSERT_FALSE(seen.empty());
        if (focus) {
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[0].fileId, 8959u);
            EXPECT_EQ(seen[0].cell, 1);
        } else {
            EXPECT_EQ(seen.size(), 1u);
        }
        EXPECT_EQ(seen.back().fileId, focus ? 134717u : 134716u);
        EXPECT_EQ(seen.back().texSize[1], 16);
    }
    CtlEditWarning w = {};
    FrameSendMsg(e, CTL_EDIT_GET_WARNING, reinterpret_cast<uptr>(&w), 0);
    EXPECT_EQ(w.hook, UiCtlTipProc);
    // Building strings on both sides compares the coded words; two bare pointers would compare
    // addresses.
    EXPECT_EQ(std::u16string(w.coded), std::u16string(TextMake(42)));
}

TEST_F(UiCtlEditSkinTest, CaretAndSelectionAreFlatQuadsInTheirColours) {
    const u32 e = Make(UiCtlEditProc, 0, CTL_STYLE_FOCUSABLE, 100, 100, 200, 30);
    FramePushHandler(e, EditPaintProc, 0);
    const struct {
        u32 part;
        u32 color;
    } cases[] = {{CTL_EDIT_PART_CARET, 0xFFF0F0F0u}, {CTL_EDIT_PART_SELECTION, 0x60A096DCu}};
    for (const auto& c : cases) {
        std::vector<UiSkinArtSeen> seen;
        g_editPaint = [&](u32 f) {
            const FrameRect r = {5, 3, 7, 21};
            UiSkinArtTake();
            FrameSendPaint(f, c.part, 0, &r, 7, nullptr);
            seen = UiSkinArtTake();
        };
        FrameClearContent(e);
        Step();
        // The hook refers to this pass's seen and c, which end with the loop body.
        g_editPaint = nullptr;
        ASSERT_EQ(seen.size(), 1u) << c.part;
        EXPECT_EQ(seen[0].kind, UI_ART_QUAD);
        EXPECT_EQ(seen[0].color, c.color);
        EXPECT_EQ(seen[0].layer, 7u);
        EXPECT_EQ(seen[0].rect.right, 7);
    }
}

TEST_F(UiCtlEditSkinTest, InputMethodWindowsGetTheSkinnedParts) {
    const u32 e = Make(UiCtlEditProc, 0, CTL_STYLE_FOCUSABLE, 100, 100, 200, 30);
    CtlEditProcs procs = {};
    FrameSendMsg(e, CTL_EDIT_GET_PROCS, reinterpret_cast<uptr>(&procs), 0);
    EXPECT_EQ(procs.candidates, UiCtlImeCandProc);
    EXPECT_EQ(procs.reading, UiCtlImeReadingProc);
    EXPECT_EQ(procs.scroll, UiCtlScrollProc);

    const u32 cand = Make(UiCtlImeCandProc, 0, 0, 100, 300, 200, 100);
    EXPECT_TRUE(FrameHasHandler(cand, UiCtlBackgroundProc));
    CtlImeCandParts parts = {};
    // The struct travels in the last argument here, while the edit box queries above pass theirs
    // in the one before it.
    FrameSendMsg(cand, CTL_IMECAND_GET_PARTS, 0, reinterpret_cast<uptr>(&parts));
    EXPECT_EQ(parts.next, UiCtlImeCandNextProc);
    EXPECT_EQ(parts.prev, UiCtlImeCandPrevProc);
    EXPECT_EQ(parts.entry, UiCtlImeCandEntryProc);
    EXPECT_EQ(parts.scroll, UiCtlScrollProc);
    EXPECT_EQ(parts.counter, UiCtlImeCandCounterProc);
    EXPECT_EQ(std::vector<float>({parts.prevGap, parts.scrollGap, parts.counterGap, parts.numberWidth, parts.leastWidth,
                                  parts.numberWidthList}),
              std::vector<float>({2, 3, 6, 16, 60, 24}));

    const u32 next = Make(UiCtlImeCandNextProc, 0, 0, 400, 300, 40, 30);
    EXPECT_EQ(FrameGetInsets(next).left, 4);
}

}  // namespace
