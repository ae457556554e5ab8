// The shell's pixel tests: the frame system on OpenGL, with art written into an archive of the test's
// own.
#pragma once
#include <unistd.h>

#include <string>

#include "Engine/AgentView/tests/support/AvTestArchive.h"
#include "Engine/Controls/tests/gl/CtlGlFixture.h"

class UiGlArtFixture : public CtlGlFixture {
protected:
    explicit UiGlArtFixture(const char* tag) : m_dir(tag) {}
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

    OsTestFolder m_dir;
    AvTestArchive m_archive;
};
