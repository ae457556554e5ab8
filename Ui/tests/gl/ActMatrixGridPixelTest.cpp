// The matrix card's grid reaches pixels: cells 0, 40 and 80 asked, the headers tinted, the cell art
// over every cell, drawn by the frame system on the OpenGL executor and matched against the golden
// image beside this test (written with QZ_GOLDEN_OUT set, checked by eye).
#include <unistd.h>

#include <string>

#include "Base/rtl/ByteOrder.h"
#include "Engine/AgentView/tests/support/AvTestArchive.h"
#include "Engine/Controls/tests/gl/CtlGlFixture.h"
#include "Ui/Account/ActDialogs.h"
#include "Ui/UiFileIds.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// The cell art: a light two-texel rim round a clear middle, so the state's colour shows through.
u32 AmgCellTexel(u32 x, u32 y) {
    const u32 edge = std::min(std::min(x, 31 - x), std::min(y, 31 - y));
    return edge < 2 ? 0xFFC8C8D0u : 0x00000000u;
}

class ActMatrixGridPixelTest : public CtlGlFixture {
protected:
    void SetUp() override {
        CtlGlFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(m_archive.Open(m_dir.path));
    }
    void TearDown() override {
        m_archive.Close();
        CtlGlFixture::TearDown();
    }
    void WriteArt(u32 id, u32 width, u32 height, u32 (*texel)(u32, u32)) {
        const std::string path = ExeTestDataDir() + "/" + std::to_string(id) + ".dds";
        const std::u16string wide(path.begin(), path.end());
        const ImgSize size{width, height};
        void* image = GrImageAlloc(IMG_FMT_ARGB_8888, size, 1);
        u32* texels = static_cast<u32*>(ImgLevels(image)[0]);
        for (u32 y = 0; y < height; ++y)
            for (u32 x = 0; x < width; ++x) texels[y * width + x] = texel(x, y);
        ASSERT_EQ(GrImageSaveFile(wide.c_str(), ImgLevels(image), nullptr, IMG_FMT_ARGB_8888, size, 1), 1u);
        GrImageFree(image);
        HFile file = FileOpen(wide.c_str(), FILE_READ, nullptr);
        ASSERT_NE(file, nullptr);
        while (!FileIsReady(file)) usleep(1000);
        u32 length = 0;
        const u8* data = static_cast<const u8*>(FileReadData(file, &length));
        EXPECT_TRUE(m_archive.Write(id, data, length));
        FileFreeData(file, data);
        HandleClose(file);
    }

    OsTestFolder m_dir{"actmatrixgl"};
    AvTestArchive m_archive;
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
