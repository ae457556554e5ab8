// The e-mail page's picture band reaches pixels: the tinted picture along the bottom of a 400 x 400
// page, drawn by the frame system on the OpenGL executor from art in the test's own archive and
// matched against the golden image beside this test (written with QZ_GOLDEN_OUT set, checked by eye).
#include <unistd.h>

#include <string>

#include "Engine/AgentView/tests/support/AvTestArchive.h"
#include "Engine/Controls/tests/gl/CtlGlFixture.h"
#include "Ui/Account/ActAccount.h"
#include "Ui/UiFileIds.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// A 128 x 128 picture: red rising to the right, green rising upward, a blue bar across the middle.
u32 ApgTexel(u32 x, u32 y) {
    const u32 r = x * 2, g = y * 2, b = (y / 16) % 2 ? 0xC0 : 0x20;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

class ActPagePicturePixelTest : public CtlGlFixture {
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
    // The image goes through a file (the writer's only way out) and into the archive under `id`.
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
        // The file layer writes in the background: wait until the file reads whole.
        HFile file = FileOpen(wide.c_str(), FILE_READ, nullptr);
        ASSERT_NE(file, nullptr);
        while (!FileIsReady(file)) usleep(1000);
        u32 length = 0;
        const u8* data = static_cast<const u8*>(FileReadData(file, &length));
        EXPECT_TRUE(m_archive.Write(id, data, length));
        FileFreeData(file, data);
        HandleClose(file);
    }

    OsTestFolder m_dir{"actpicgl"};
    AvTestArchive m_archive;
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
