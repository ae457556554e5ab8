// The chat window's mode button in modes 0 and 1 and its tab strip's highlighted tabs in pixels:
// drawn by the frame system on the OpenGL executor from art in the test's own archive and matched
// against the golden images beside this test (written with QZ_GOLDEN_OUT set, checked by eye).
#include <unistd.h>

#include "Game/GmChatBtn.h"
#include "Game/GmChatPage.h"
#include "Ui/UiFileIds.h"
#include "Ui/tests/gl/UiGlArtFixture.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// The mode button's sheet: cell 0 (top left) amber stripes, cell 1 (below it) teal checks, each
// with a bright rim; the texels right of the cells are magenta and must never show.
u32 ChatSheetTexel(u32 x, u32 y) {
    if (x >= GM_CHATBTN_CELL_WIDTH) return 0xFFFF00FFu;
    const u32 cy = y % GM_CHATBTN_CELL_HEIGHT;
    const bool rim = x < 2 || x > GM_CHATBTN_CELL_WIDTH - 3 || cy < 2 || cy > GM_CHATBTN_CELL_HEIGHT - 3;
    if (y < GM_CHATBTN_CELL_HEIGHT) return rim ? 0xFFF0D060u : (x / 4) % 2 ? 0xFFC08020u : 0xFF603010u;
    return rim ? 0xFF60E0F0u : (x / 4 + y / 4) % 2 ? 0xFF2080A0u : 0xFF104050u;
}
// The tab highlight: a pale rim two texels wide, a gold notch at the top-left corner and a
// half-transparent blue middle, so that the stretched thirds and the blending show.
u32 ChatHighlightTexel(u32 x, u32 y) {
    if (x < 4 && y < 4) return 0xFFE0B030u;
    if (x < 2 || y < 2 || x > 29 || y > 29) return 0xFFE0E0FFu;
    return 0x804060C0u;
}

struct ChatPixelCase {
    const char* golden;
    i32 mode;
    bool strip;  // the tab strip instead of the mode button
};

class GmChatGlPixelTest : public UiGlArtFixture, public testing::WithParamInterface<ChatPixelCase> {
protected:
    GmChatGlPixelTest() : UiGlArtFixture("gmchatgl") {}
};

TEST_P(GmChatGlPixelTest, MatchesTheGolden) {
    const ChatPixelCase& c = GetParam();
    WriteArt(UI_ART_CHAT_MODE_BUTTON.file, GM_CHATBTN_ART_SIZE, GM_CHATBTN_ART_SIZE, ChatSheetTexel);
    WriteArt(UI_ART_CHAT_TAB_HIGHLIGHT, 32, 32, ChatHighlightTexel);
    constexpr float X = 16, Y = 16;
    u32 frame = 0, width = 0, height = 0;
    if (c.strip) {
        width = 240, height = 40;
        frame = Make(GmChatPageProc, 0, 0, X, Y, float(width), float(height));
        for (i32 page : {0, 2}) CtlPageAdd(frame, TextMake(1), 0, page, nullptr, 0);
        FrameSendMsg(frame, CTL_CHATPAGE_SET_MODE, u32(c.mode), 0);
    } else {
        width = GM_CHATBTN_CELL_WIDTH, height = GM_CHATBTN_CELL_HEIGHT;
        frame = Make(GmChatBtnProc, 0, 0, X, Y, float(width), float(height));
        FrameSendMsg(frame, CTL_CHATBTN_SET_MODE, u32(c.mode), 0);
    }
    // The art loads in the background; the materials wait for their textures.
    for (int i = 0; i < 60; ++i) {
        Step();
        usleep(10000);
    }
    const u32 shotW = width + 16, shotH = height + 16;
    Dx9TestFrame::MatchGolden(Shot(u32(X) - 8, u32(Y) - 8, shotW, shotH), shotW, shotH, c.golden, "Game/tests/gl");
    FrameDestroy(frame);
    Step();
}

INSTANTIATE_TEST_SUITE_P(Chat, GmChatGlPixelTest,
                         testing::Values(ChatPixelCase{"GmChatBtnMode0.png", 0, false},
                                         ChatPixelCase{"GmChatBtnMode1.png", 1, false},
                                         ChatPixelCase{"GmChatTabHighlight.png", 1, true}));

}  // namespace
