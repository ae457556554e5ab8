// The minimap's image loader: archive images read as DXT1, other formats converted with one line
// per load, files that do not load refused.
#include <gtest/gtest.h>

#include <string>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/AgentView/tests/support/AvTestArchive.h"
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Img/ImgApi.h"
#include "Game/Compass/CompassMap.h"

namespace {

class CompassImageTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        ASSERT_TRUE(m_archive.Open(m_dir.path));
    }
    void TearDown() override {
        m_archive.Close();
        CtlFixture::TearDown();
    }
    // A w x h image of one colour in the format, stored as a DDS file under `id`.
    void Put(u32 id, GrPixelFormat format, u32 w, u32 h, u32 colour) {
        const ImgSize size{w, h};
        void* argb = GrImageAlloc(IMG_FMT_ARGB_8888, size, 1);
        u32* texels = static_cast<u32*>(ImgLevels(argb)[0]);
        for (u32 i = 0; i < w * h; ++i) texels[i] = colour;
        void* image = GrImageAlloc(format, size, 1);
        GrImageBlt(ImgLevels(image), nullptr, format, ImgLevels(argb), nullptr, IMG_FMT_ARGB_8888, size, 1, 0);
        Array<u8> bytes;
        ASSERT_TRUE(ImgDdsEncode(ImgLevels(image), nullptr, format, size, 1, &bytes));
        EXPECT_TRUE(m_archive.Write(id, bytes.Data(), bytes.Count()));
        GrImageFree(image);
        GrImageFree(argb);
    }

    OsTestFolder m_dir{"compassimage"};
    AvTestArchive m_archive;
};

TEST_F(CompassImageTest, OtherFormatsAreConvertedWithOneLinePerLoad) {
    Put(801, IMG_FMT_ARGB_8888, 16, 8, 0xFF204080u);
    Put(802, IMG_FMT_DXT1, 16, 8, 0xFF204080u);
    LogCapture log;
    CompassDxtImage a, b;
    ASSERT_TRUE(CompassLoadDxtImage(801, &a));
    EXPECT_EQ(a.width, 16u);
    EXPECT_EQ(a.height, 8u);
    EXPECT_EQ(a.blocks.size(), 4u * 2 * 8);
    EXPECT_EQ(log.Take(), u"1 Converting world minimap texture to DXT1.\n\n");
    ASSERT_TRUE(CompassLoadDxtImage(802, &b));
    EXPECT_EQ(log.Take(), u"");
    // The conversion gives the blocks the image would have had in DXT1 from the start.
    EXPECT_EQ(a.blocks, b.blocks);
    ASSERT_TRUE(CompassLoadDxtImage(801, &a));
    EXPECT_EQ(log.Take(), u"1 Converting world minimap texture to DXT1.\n\n");
    // A file that is not there, or not an image, gives nothing.
    const u8 junk[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(m_archive.Write(803, junk, sizeof junk));
    CompassDxtImage none;
    EXPECT_FALSE(CompassLoadDxtImage(803, &none));
    EXPECT_FALSE(CompassLoadDxtImage(804, &none));
    EXPECT_TRUE(none.blocks.empty());
}

}  // namespace
