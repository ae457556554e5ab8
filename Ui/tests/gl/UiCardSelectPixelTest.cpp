// The card carousel reaches pixels: three cards of the character selector, the middle one selected,
// drawn by the frame system on the OpenGL executor and matched against the golden image beside this
// test (written with QZ_GOLDEN_OUT set, checked by eye).
#include "Engine/Controls/tests/gl/CtlGlFixture.h"
#include "Engine/Gr/GrBuild.h"
#include "Ui/CharSelect/UiCardSelect.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

using UiCardSelectPixelTest = CtlGlFixture;

TEST_F(UiCardSelectPixelTest, ThreeCardsMatchTheGolden) {
    Move(1000, 740);  // the pointer away from the cards
    const UiCardSelectParam param = {0.4f, 0.4f, 0, 1, 1, 8};
    const u32 carousel = Make(UiCardSelectProc, reinterpret_cast<uptr>(&param), 0, 112, 234, 800, 300);
    for (u32 colour : {0xFFD04040u, 0xFF40C040u, 0xFF4060E0u}) {
        HandleRecord* material = GrBuildColorMaterial(colour, 0, 0);
        const UiCardSelectAdd card = {1, material, 0, 0, 1, 1};
        FrameSendMsg(carousel, CARD_SELECT_ADD, reinterpret_cast<uptr>(&card), 0);
        HandleClose(material);
    }
    FrameSendMsg(carousel, CARD_SELECT_SET_SELECTION, 1, 0);
    // The intro and the springs run their course in steps of a tenth of a second.
    const float dt = 0.1f;
    for (int i = 0; i < 40; ++i)
        UiCardSelectDeliverForTest(carousel, FRAME_MSG_DRAW_BEGIN, reinterpret_cast<uptr>(&dt));
    for (int i = 0; i < 4; ++i) Step();
    // The cards' band of the frame: 400 x 140 around its middle.
    Dx9TestFrame::MatchGolden(Shot(312, 314, 400, 140), 400, 140, "UiCardSelectThree.png", "Ui/tests/gl");
}

}  // namespace
