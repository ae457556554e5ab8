// The e-mail page's picture band reaches pixels: the tinted picture along the bottom of a 400 x 400
// page, drawn by the frame system on the OpenGL executor from art in the test's own archive and
// matched against the golden image beside this test (written with QZ_GOLDEN_OUT set, checked by eye).
#include <unistd.h>

#include <string>

#include "Ui/Account/ActAccount.h"
#include "Ui/UiFileIds.h"
#include "Ui/tests/gl/UiGlArtFixture.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// A 128 x 128 picture: red rising to the right, green rising upward, a blue bar across the middle.
u32 ApgTexel(u32 x, u32 y) {
    const u32 r = x * 2, g = y * 2, b = (y / 16) % 2 ? 0xC0 : 0x20;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

class ActPagePicturePixelTest : public UiGlArtFixture {
protected:
    ActPagePicturePixelTest() : UiGlArtFixture("actpicgl") {}
};

TEST_F(ActPagePicturePixelTest, TheEmailPagesBandMatchesTheGolden) {
    WriteArt(UI_ART_ACCOUNT_PICTURE_A, 128, 128, ApgTexel);
    const u32 page = FrameCreate(parent, 0, 0, CtlDefProc, 0, nullptr);
    FramePushHandler(page, ActPagePictureProc, ACT_PICTURE_ROW1);
    const float pos[2] = {0, 0}, size[2] = {400, 400};
    FrameSetRect(page, pos, size);
    for (int i = 0; i < 4; ++i) Step();
    Dx9TestFrame::MatchGolden(Shot(0, 0, 400, 400), 400, 400, "ActPagePictureEmailBand.png", "Ui/tests/gl");
}

}  // namespace
