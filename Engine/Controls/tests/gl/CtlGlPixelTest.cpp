// Controls reach pixels: a text label beside a push button, a markup text with list bullets and an
// inline picture, and a message dialog in a skin of its own, each drawn by the frame system on the
// OpenGL executor and matched against its golden image beside this test (written with
// QZ_GOLDEN_OUT set, checked by eye).
#include <algorithm>
#include <string>

#include "Engine/Controls/tests/gl/CtlGlFixture.h"
#include "Text/TextApi.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// A gold disc on a clear ground: the list bullet.
u32 BulletTexel(u32 x, u32 y) {
    const int dx = int(x) * 2 - 15, dy = int(y) * 2 - 15;
    return dx * dx + dy * dy <= 144 ? 0xFFE0B030u : 0x00000000u;
}
// Four coloured quarters: the inline picture.
u32 PictureTexel(u32 x, u32 y) {
    static const u32 QUARTERS[4] = {0xFFD04040u, 0xFF40C040u, 0xFF4060E0u, 0xFFE0E0E0u};
    return QUARTERS[(y >= 16 ? 2 : 0) + (x >= 16 ? 1 : 0)];
}
// The dialog's skin: a light rim round a slate field, 64 texels with borders of 16.
u32 PanelTexel(u32 x, u32 y) {
    const u32 edge = std::min(std::min(x, 63 - x), std::min(y, 63 - y));
    return edge < 3 ? 0xFFB8C8D8u : edge < 16 ? 0xFF506070u : 0xFF405060u;
}
// The skinned buttons: a warm face, darker towards the bottom.
u32 ButtonTexel(u32, u32 y) {
    const u32 shade = 0xE0 - y * 3;
    return 0xFF000000u | shade << 16 | (shade / 2) << 8 | 0x20;
}

std::u16string g_panel, g_buttonFace;

// Paint the background part of what they are pushed on: the panel in nine pieces for the dialog, the
// face stretched for a button.
u32 PanelSkinProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_PAINT &&
        reinterpret_cast<const FramePaint*>(value)->word0 == CTL_PART_BACKGROUND) {
        const auto* p = reinterpret_cast<const FramePaint*>(value);
        const float size[2] = {64, 64}, borders[4] = {16, 16, 16, 16};
        FrameAddNineSlice(msg->frameId, &p->rect, borders, g_panel.c_str(), size, 1, 0, p->layer,
                          p->modelOut);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}
u32 ButtonSkinProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_PAINT &&
        reinterpret_cast<const FramePaint*>(value)->word0 == CTL_PART_BACKGROUND) {
        const auto* p = reinterpret_cast<const FramePaint*>(value);
        const float size[2] = {32, 32}, origin[2] = {0, 0};
        FrameAddImage(msg->frameId, &p->rect, g_buttonFace.c_str(), size, origin, size, 1, 0, p->layer,
                      p->modelOut);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

class CtlGlPixelTest : public CtlGlFixture {
protected:
    void TearDown() override {
        CtlTextMlSetBulletArt(nullptr, nullptr, nullptr, nullptr, nullptr);
        CtlGlFixture::TearDown();
    }
    static const char16_t* Coded(const std::u16string& markup) {
        return TextMakeArgs(5u, TEXT_ARG_STR1, markup.c_str(), TEXT_ARG_END);
    }
};

TEST_F(CtlGlPixelTest, ALabelBesideAPushButtonMatchesTheGolden) {
    Make(CtlTextProc, reinterpret_cast<uptr>(TextMake(3)), 0, 20, 20, 120, 30);
    const u32 button = Make(CtlBtnProc, 0, 0, 150, 16, 100, 30);
    CtlBtnSetLiteral(button, u"_ok");
    for (int i = 0; i < 4; ++i) Step();
    MatchGolden(Shot(0, 0, 280, 64), 280, 64, "CtlLabelButton.png");
}

// Two list items with their bullets, then a line with a picture in its run.
TEST_F(CtlGlPixelTest, AMarkupTextWithBulletsAndAnInlinePictureMatchesTheGolden) {
    const std::u16string bullet = Art("bullet.dds", 16, BulletTexel);
    const std::u16string picture = Art("picture.dds", 32, PictureTexel);
    const float art[2] = {16, 16}, view[2] = {0, 0}, offset[2] = {0, 3}, size[2] = {16, 16};
    CtlTextMlSetBulletArt(bullet.c_str(), art, view, offset, size);
    const u32 text = Make(CtlTextMlProc, 0, 0, 20, 20, 300, 140);
    const char16_t* files[] = {picture.c_str()};
    const CtlTextMlTextImages content = {
        Coded(u"Take:<li>one</li><li>two</li><br>then <img=0 size=(32,32)> this"), 1, files};
    FrameSendMsg(text, CTL_TEXTML_SET_TEXT_IMAGES, reinterpret_cast<uptr>(&content), 0);
    for (int i = 0; i < 6; ++i) Step();
    MatchGolden(Shot(0, 0, 340, 180), 340, 180, "CtlMarkupBullets.png");
}

// A message dialog with OK and Cancel whose skin paints its panel and its buttons.
TEST_F(CtlGlPixelTest, ASkinnedMessageDialogMatchesTheGolden) {
    g_panel = Art("panel.dds", 64, PanelTexel);
    g_buttonFace = Art("button.dds", 32, ButtonTexel);
    const u32 dialog = FrameCreate(parent, DLG_MSG_STYLE_OK | DLG_MSG_STYLE_CANCEL | DLG_MSG_STYLE_STAY_OPEN,
                                   0, DlgMsgProc, reinterpret_cast<uptr>(TextMake(3)), nullptr);
    FramePushHandler(dialog, PanelSkinProc, 0);
    for (u32 id : {2u, 5u})
        if (const u32 b = FrameGetChild(dialog, id)) FramePushHandler(b, ButtonSkinProc, 0);
    FrameSendMsg(dialog, CTL_MSGDLG_SET_OK_TEXT, reinterpret_cast<uptr>(TextMake(4)), 0);
    FrameSendMsg(dialog, CTL_MSGDLG_SET_CANCEL_TEXT, reinterpret_cast<uptr>(TextMake(2)), 0);
    const float pos[2] = {20, 20}, extent[2] = {360, 160};
    FrameSetRect(dialog, pos, extent);
    for (int i = 0; i < 6; ++i) Step();
    // The dialog places itself (centred on the screen); the shot is of the dialog alone.
    float at[2], size[2];
    FrameGetGeometry(dialog, at, size, nullptr, nullptr);
    ASSERT_EQ(size[0], 360.0f);
    ASSERT_EQ(size[1], 160.0f);
    MatchGolden(Shot(u32(at[0]), u32(at[1]), 360, 160), 360, 160, "CtlSkinnedDialog.png");
}

}  // namespace
