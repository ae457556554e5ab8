// Background, title, flat button and expand toggle skins: art by flags and state, insets, metrics.
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {

// Checks the smaller skins by pairing each combination of flags or state with the art, layer,
// insets and colours it should give. As a rule a test makes a control, moves or presses the mouse,
// and reads the notes Repaint returns for that frame. The recorder is shared by all frames and is
// switched on by SetUp and off by TearDown. The selectable text test also empties a second log, of
// selection frame calls, just before it repaints.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Adds no drawing of its own, so the one piece of art seen on such a frame belongs to the
// background handler pushed on it.
u32 BarePanelProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}

class UiCtlSmallSkinTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        UiSkinArtRecord(true);
    }
    void TearDown() override {
        UiSkinArtRecord(false);
        CtlFixture::TearDown();
    }
    std::vector<UiSkinArtSeen> Repaint(u32 frame) {
        FrameClearContent(frame);
        // Taken between clearing and stepping, so that just the drawing of this step is left to
        // read.
        UiSkinArtTake();
        Step();
        std::vector<UiSkinArtSeen> out;
        for (const UiSkinArtSeen& s : UiSkinArtTake())
            if (s.frame == frame) out.push_back(s);
        return out;
    }
    static std::vector<float> Vec(const FrameInsets& r) { return {r.left, r.bottom, r.right, r.top}; }
};

TEST_F(UiCtlSmallSkinTest, BackgroundArtLayerAndInsetsByFlags) {
    // 0x21 gives the same result as 0x01, so bit 0x20 changes nothing that is checked here. Flag
    // 0x08 stands apart, with its own insets and option word 4 in place of 7.
    const struct {
        u32 flags;
        u32 art, layer;
        std::vector<float> insets;  // with flag 1 the frame's own
    } cases[] = {
        {0x00, 134698, 0, {6, 4, 6, 4}}, {0x02, 134696, 0, {6, 4, 6, 4}}, {0x04, 134697, 0, {6, 4, 6, 4}},
        {0x10, 191395, 0, {6, 4, 6, 4}}, {0x08, 156340, 0, {4, 9, 4, 10}}, {0x01, 144524, 9, {0, 0, 0, 0}},
        {0x21, 144524, 9, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const u32 f = Make(BarePanelProc, 0, 0, 100, 100, 100, 100);
        FramePushHandler(f, UiCtlBackgroundProc, c.flags);
        // The background joins a frame that already exists, so the layout is marked stale before
        // its insets are read.
        FrameInvalidateLayout(f);
        const std::vector<UiSkinArtSeen> seen = Repaint(f);
        ASSERT_EQ(seen.size(), 1u) << std::hex << c.flags;
        EXPECT_EQ(seen[0].fileId, c.art);
        EXPECT_EQ(seen[0].layer, c.layer);
        EXPECT_EQ(seen[0].options[0], c.flags == 8 ? 4u : 7u);
        EXPECT_EQ(Vec(FrameGetInsets(f)), c.insets) << std::hex << c.flags;
        FrameDestroy(f);
    }
}

TEST_F(UiCtlSmallSkinTest, FlatButtonArtByPressAndHover) {
    const u32 b = Make(UiCtlFlatBtnProc, 0, 0, 100, 100, 100, 30);
    Move(600, 600);
    // With the mouse away the button draws nothing at all, not even a plain plate.
    EXPECT_TRUE(Repaint(b).empty());
    EXPECT_EQ(Vec(FrameGetInsets(b)), (std::vector<float>{10, 10, 10, 10}));
    Move(150, 115);
    // Hover and press use the plates that the background test finds for flags 0x02 and 0x00.
    EXPECT_EQ(Repaint(b).at(0).fileId, 134696u);
    Down(150, 115);
    EXPECT_EQ(Repaint(b).at(0).fileId, 134698u);
    // The press changes the insets, and they are read again after a fresh layout. They go from 10
    // on each side to {12, 8, 8, 12}: each pair still adds up to 20, so the content moves 2 right
    // and 2 down at the same size.
    FrameInvalidateLayout(b);
    Step();
    EXPECT_EQ(Vec(FrameGetInsets(b)), (std::vector<float>{12, 8, 8, 12}));
    Up(150, 115);
    CtlBtnLabelMetrics m = {};
    FrameSendMsg(b, CTL_BTN_GET_LABEL_METRICS, 0, reinterpret_cast<uptr>(&m));
    EXPECT_EQ(std::vector<float>({m.checkHeight, m.checkWidth, m.gap}), std::vector<float>({32, 32, 8}));
}

TEST_F(UiCtlSmallSkinTest, ExpandToggleActsOnPressAndShowsItsCell) {
    // Made with style 0, so the two style bits found below were added by the procedure itself.
    const u32 t = Make(UiCtlBtnExpandProc, 0, 0, 100, 100, 16, 16);
    EXPECT_TRUE(FrameTestStyle(t, CTL_BTN_STYLE_TOGGLE | CTL_BTN_STYLE_ON_PRESS) ==
                (CTL_BTN_STYLE_TOGGLE | CTL_BTN_STYLE_ON_PRESS));
    Move(600, 600);
    EXPECT_EQ(Repaint(t).at(0).cell, 0);
    Down(108, 108);
    // Read while the mouse button is still down: the toggle has flipped on the press, without
    // waiting for the release.
    EXPECT_EQ(CtlBtnIsChecked(t), 1u);
    const UiSkinArtSeen cell = Repaint(t).at(0);
    EXPECT_EQ(cell.fileId, 193142u);
    EXPECT_EQ(cell.cell, 3);  // checked, under the mouse
    Up(108, 108);
}

TEST_F(UiCtlSmallSkinTest, TitleTextCreateWordsPlateAndInsets) {
    const u32 t = Make(UiCtlTitleTextProc, reinterpret_cast<uptr>(TextMake(3)), 0, 100, 100, 300, 40);
    u32 color = 0;
    FrameSendMsg(t, CTL_TEXT_GET_COLOR, 0, reinterpret_cast<uptr>(&color));
    EXPECT_EQ(color, 0xFFFFFFFFu);
    // Style 8 is defined before the comparison, which ties the title's text height to font 8.
    FrameDefineTextStyle(8, 0, 0, 0xFFFFFFFFu, nullptr);
    EXPECT_EQ(FrameGetTextHeight(t), FrameGetFontHeight(8));
    EXPECT_EQ(Vec(FrameGetInsets(t)), (std::vector<float>{12, 8, 12, 8}));
    // The title draws more than its plate, so the count is left open and the first entry is taken
    // as the plate. Kept inside the insets it would be 300 - 12 - 12 = 276 wide, not the 300
    // expected below.
    const std::vector<UiSkinArtSeen> seen = Repaint(t);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].fileId, 164469u);
    EXPECT_EQ(seen[0].layer, 2u);
    EXPECT_EQ(std::vector<float>({seen[0].texSize[0], seen[0].texSize[1]}), std::vector<float>({512, 32}));
    // The plate covers the whole frame, over the insets.
    EXPECT_EQ(seen[0].rect.right - seen[0].rect.left, 300);
}

TEST_F(UiCtlSmallSkinTest, SelectableTextColoursAndSelectionFrame) {
    const u32 item = Make(UiCtlSelectableTextProc, reinterpret_cast<uptr>(TextMake(3)), 0, 100, 100, 200, 30);
    EXPECT_EQ(Vec(FrameGetInsets(item)), (std::vector<float>{1, 0, 1, 2}));
    // Gives the item a number, which is why each repaint below yields two texts.
    CtlTextSelectableSetNumber(item, 5, 30);
    const auto selectionCalls = [] {
        UiArtSelectionCall c[8];
        u32 n = 0;
        UiArtTakeSelectionCalls(c, 8, &n);
        return std::vector<UiArtSelectionCall>(c, c + n);
    };
    // Disabled grey wins over the selected colour, as the third case shows, and hovering leaves
    // the colour alone. The selection frame counts as hovered just when the item is active and
    // under the mouse: the fourth case gives 1, the fifth, over but inactive, gives 0.
    const struct {
        bool enabled, selected, active, over;
        u32 color;
        u32 hovered;  // of the selection frame
    } cases[] = {
        {true, false, false, false, 0xFFF0F0F0u, 0}, {true, true, false, false, 0xFFFFEAB8u, 0},
        {false, true, true, false, 0xFFA0A0A0u, 0},  {true, false, true, true, 0xFFF0F0F0u, 1},
        {true, false, false, true, 0xFFF0F0F0u, 0},
    };
    for (const auto& c : cases) {
        // Only an active item is selected or deselected, and only when that changes its state.
        FrameEnable(item, 1);
        FrameSendMsg(item, CTL_TEXTSEL_SET_ACTIVE, 1, 0);
        if (CtlTextSelectableGetSelected(item) != (c.selected ? 1u : 0u))
            FrameSendMsg(item, c.selected ? CTL_TEXTSEL_SELECT : CTL_TEXTSEL_DESELECT, 0, 0);
        FrameSendMsg(item, CTL_TEXTSEL_SET_ACTIVE, c.active, 0);
        FrameEnable(item, c.enabled);
        Move(900, 900);
        if (c.over) Move(150, 115);
        // Throws away calls noted while the state was being set up, so the count below belongs to
        // this repaint.
        selectionCalls();
        const std::vector<UiSkinArtSeen> seen = Repaint(item);
        std::vector<u32> colors, styles;
        for (const UiSkinArtSeen& s : seen) {
            if (s.kind != UI_ART_TEXT) continue;
            colors.push_back(s.color);
            // Masked to the two bits that differ: the number column has both, 0x11 or 17, and the
            // text has 0x10 or 16.
            styles.push_back(s.options[1] & 0x11);
            EXPECT_EQ(s.layer, 6u);
            EXPECT_TRUE(s.options[0] & FRAME_TEXT_MIDDLE);
        }
        // The number column, then the text.
        EXPECT_EQ(colors, std::vector<u32>(2, c.color)) << c.enabled << c.selected << c.active << c.over;
        EXPECT_EQ(styles, (std::vector<u32>{17, 16}));
        // The shell draws (and notes) a frame only for a selected or hovered item.
        const std::vector<UiArtSelectionCall> calls = selectionCalls();
        ASSERT_EQ(calls.size(), c.selected || c.hovered ? 1u : 0u);
        if (calls.empty()) continue;
        EXPECT_EQ(calls[0].layer, 5u);
        EXPECT_EQ(calls[0].selected, c.selected ? 1u : 0u);
        EXPECT_EQ(calls[0].hovered, c.hovered) << c.enabled << c.selected << c.active << c.over;
    }
}

}  // namespace
