// Background, title, flat button and expand toggle skins: art by flags and state, insets, metrics.
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

testing::Environment* const g_dataDir = QzAddFileEnvironment(new ExeTestDataDirEnvironment, __FILE__);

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
    EXPECT_TRUE(Repaint(b).empty());
    EXPECT_EQ(Vec(FrameGetInsets(b)), (std::vector<float>{10, 10, 10, 10}));
    Move(150, 115);
    EXPECT_EQ(Repaint(b).at(0).fileId, 134696u);
    Down(150, 115);
    EXPECT_EQ(Repaint(b).at(0).fileId, 134698u);
    FrameInvalidateLayout(b);
    Step();
    EXPECT_EQ(Vec(FrameGetInsets(b)), (std::vector<float>{12, 8, 8, 12}));
    Up(150, 115);
    CtlBtnLabelMetrics m = {};
    FrameSendMsg(b, CTL_BTN_GET_LABEL_METRICS, 0, reinterpret_cast<uptr>(&m));
    EXPECT_EQ(std::vector<float>({m.checkHeight, m.checkWidth, m.gap}), std::vector<float>({32, 32, 8}));
}

TEST_F(UiCtlSmallSkinTest, ExpandToggleActsOnPressAndShowsItsCell) {
    const u32 t = Make(UiCtlBtnExpandProc, 0, 0, 100, 100, 16, 16);
    EXPECT_TRUE(FrameTestStyle(t, CTL_BTN_STYLE_TOGGLE | CTL_BTN_STYLE_ON_PRESS) ==
                (CTL_BTN_STYLE_TOGGLE | CTL_BTN_STYLE_ON_PRESS));
    Move(600, 600);
    EXPECT_EQ(Repaint(t).at(0).cell, 0);
    Down(108, 108);
    EXPECT_EQ(CtlBtnIsChecked(t), 1u);
    const UiSkinArtSeen cell = Repaint(t).at(0);
    EXPECT_EQ(cell.fileId, 193142u);
    EXPECT_EQ(cell.cell, 3);  // checked, under the mouse
    Up(108, 108);
}

}  // namespace
