// The matrix card's grid reaches pixels: cells 0, 40 and 80 asked, the headers tinted, the cell art
// over every cell, drawn by the frame system on the OpenGL executor and matched against the golden
// image beside this test (written with QZ_GOLDEN_OUT set, checked by eye).
#include <unistd.h>

#include <string>

#include "Base/rtl/ByteOrder.h"
#include "Ui/Account/ActDialogs.h"
#include "Ui/UiFileIds.h"
#include "Ui/tests/gl/UiGlArtFixture.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// The cell art: a light two-texel rim round a clear middle, so the state's colour shows through.
u32 AmgCellTexel(u32 x, u32 y) {
    const u32 edge = std::min(std::min(x, 31 - x), std::min(y, 31 - y));
    return edge < 2 ? 0xFFC8C8D0u : 0x00000000u;
}

class ActMatrixGridPixelTest : public UiGlArtFixture {
protected:
    ActMatrixGridPixelTest() : UiGlArtFixture("actmatrixgl") {}
};

TEST_F(ActMatrixGridPixelTest, AskedCellsMatchTheGolden) {
    WriteArt(UI_ART_MATRIX_CELL, 32, 32, AmgCellTexel);
    u8 cells[12];
    const u32 asked[3] = {0, 40, 80};
    for (u32 i = 0; i < 3; ++i) LeWrite32(cells + 4 * i, asked[i]);
    Make(ActMatrixGridProc, reinterpret_cast<uptr>(cells), 0, 0, 0, 256, 256);
    for (int i = 0; i < 4; ++i) Step();
    Dx9TestFrame::MatchGolden(Shot(0, 0, 256, 256), 256, 256, "ActMatrixGrid.png", "Ui/tests/gl");
}

}  // namespace
