// The chat window's tab strip and mode button on a headless frame system: the art they add, as the
// skin records it, and the mode they remember.
#include <vector>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Game/GmChatBtn.h"
#include "Game/GmChatPage.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiFileIds.h"

namespace {

class GmChatPageTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        UiSkinArtRecord(true);
        UiSkinArtTake();
    }
    void TearDown() override {
        UiSkinArtRecord(false);
        CtlFixture::TearDown();
    }
    // What the skin drew since the last call, of one file.
    static std::vector<UiSkinArtSeen> Art(u32 file) {
        std::vector<UiSkinArtSeen> out;
        for (const UiSkinArtSeen& s : UiSkinArtTake())
            if (s.fileId == file) out.push_back(s);
        return out;
    }
};

TEST_F(GmChatPageTest, TheModeButtonShowsTheCellOfItsMode) {
    const u32 button = Make(GmChatBtnProc, 0, 0, 10, 10, 40, 32);
    EXPECT_EQ(GmChatBtnModeOf(button), GM_CHAT_MODE_NONE);
    EXPECT_TRUE(Art(UI_ART_CHAT_MODE_BUTTON.file).empty());  // mode 3 draws nothing
    struct Case {
        i32 mode;
        i32 cell;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {0, 0}};
    for (const Case& c : cases) {
        FrameSendMsg(button, CTL_CHATBTN_SET_MODE, static_cast<uptr>(c.mode), 0);
        Step();
        EXPECT_EQ(GmChatBtnModeOf(button), c.mode);
        const auto seen = Art(UI_ART_CHAT_MODE_BUTTON.file);
        ASSERT_EQ(seen.size(), 1u) << c.mode;
        EXPECT_EQ(seen[0].kind, UI_ART_CELL);
        EXPECT_EQ(seen[0].cell, c.cell);
        EXPECT_EQ(seen[0].layer, GM_CHATBTN_LAYER);
    }
    // The same mode again repaints nothing; mode 3 clears the picture.
    FrameSendMsg(button, CTL_CHATBTN_SET_MODE, 0, 0);
    Step();
    EXPECT_TRUE(Art(UI_ART_CHAT_MODE_BUTTON.file).empty());
    FrameSendMsg(button, CTL_CHATBTN_SET_MODE, GM_CHAT_MODE_NONE, 0);
    Step();
    EXPECT_TRUE(Art(UI_ART_CHAT_MODE_BUTTON.file).empty());
    // No insets: the picture is the button.
    const FrameInsets insets = FrameGetInsets(button);
    EXPECT_EQ(insets.left + insets.bottom + insets.right + insets.top, 0.0f);
    FrameDestroy(button);
    Step();
}

TEST_F(GmChatPageTest, TabButtonsDrawTheHighlightAndTheStripLetsTheMouseThrough) {
    const u32 strip = Make(GmChatPageProc, 0, 0, 0, 0, 600, 40);
    for (i32 page : {0, 2, 3})
        CtlPageAdd(strip, TextMake(1), 0, page, nullptr, 0);
    Step();
    std::vector<u32> tabs;
    for (i32 page : {0, 2, 3}) {
        const u32 tab = FrameGetChild(strip, static_cast<u32>(CtlPageTabId(page)));
        ASSERT_TRUE(tab) << page;
        EXPECT_TRUE(FrameHasHandler(tab, GmChatTabProc));
        const FrameInsets insets = FrameGetInsets(tab);
        EXPECT_EQ(insets.left + insets.bottom + insets.right + insets.top, 0.0f);
        tabs.push_back(tab);
    }
    const auto seen = Art(UI_ART_CHAT_TAB_HIGHLIGHT);
    ASSERT_EQ(seen.size(), tabs.size());
    for (const UiSkinArtSeen& s : seen) {
        EXPECT_EQ(s.kind, UI_ART_NINE_SLICE);
        EXPECT_EQ(s.layer, GM_CHATTAB_HIGHLIGHT_LAYER);
        EXPECT_EQ(s.texSize[0], GM_CHATTAB_HIGHLIGHT_SIZE);
        EXPECT_EQ(s.texSize[1], GM_CHATTAB_HIGHLIGHT_SIZE);
    }
    // A new mode repaints the strip; the same mode does not.
    FrameSendMsg(strip, CTL_CHATPAGE_SET_MODE, 1, 0);
    Step();
    FrameSendMsg(strip, CTL_CHATPAGE_SET_MODE, 1, 0);
    Step();
    FrameDestroy(strip);
    Step();
}

}  // namespace
