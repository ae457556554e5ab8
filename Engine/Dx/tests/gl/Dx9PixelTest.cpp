// A frame drawn through the back-end on the pixel executor (EGL surfaceless; llvmpipe in CI): the
// device made by opcodes 12 and 17, a clear, one pre-transformed triangle and opcode 15's present,
// read back and dumped, against the golden image beside this test.
//
// The golden is made once by scripts/make-goldens.sh (which sets QZ_GOLDEN_OUT so that this test
// writes its dump there) and checked by eye; a test run only reads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/rtl/tests/PngRead.h"
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/Dx9Tex.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/Gx/GxModule.h"
#include "Engine/Dx/tests/Dx9GlFixture.h"
#include "Engine/Dx/tests/Dx9TestCore.h"
#include "Engine/Dx/tests/Dx9TestFrame.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Os/tests/ExeTestReport.h"

namespace {

using namespace IDx9;
namespace Core = Dx9TestCore;
using namespace Dx9TestFrame;

// The capability word of the pixel executor's adapter.
constexpr u32 GL_CAPABILITIES = 0x587877;

struct Rgb {
    int r, g, b;
};

class Dx9PixelTest : public Dx9GlFixture {
protected:
    static std::vector<u8> ReadBack(Dx9Device* d) { return ReadBackRgb(d->device); }
    static Rgb At(const std::vector<u8>& rgb, u32 x, u32 y) {
        const u8* p = &rgb[(y * EDGE + x) * 3];
        return {p[0], p[1], p[2]};
    }
    static u32 Word(const std::vector<u8>& rgb, u32 x, u32 y) {
        const Rgb c = At(rgb, x, y);
        return static_cast<u32>(c.r) << 16 | static_cast<u32>(c.g) << 8 | static_cast<u32>(c.b);
    }
};

TEST_F(Dx9PixelTest, TheAdapterReportsTheExecutorsCapabilityWord) {
    Dx9Device* d = MakeDevice();
    ASSERT_NE(d, nullptr);
    // The texture format probe adds that render-target textures, with alpha, exist.
    EXPECT_EQ(d->adapter.capFlags, GL_CAPABILITIES | IDx9::DX9_CAP_RT_FORMAT | IDx9::DX9_CAP_RT_ALPHA);
    EXPECT_EQ(d->backBufferDesc.Width, EDGE);
    EXPECT_EQ(d->backBufferDesc.Height, EDGE);
}

TEST_F(Dx9PixelTest, AClearedTriangleFrameMatchesTheGoldenAndMapsPixelCentres) {
    Dx9Device* d = MakeDevice();
    ASSERT_NE(d, nullptr);
    Draw(d);
    const std::vector<u8> frame = ReadBack(d);

    // The dump of the presented frame holds the same pixels.
    const std::string dumped = m_dumps + "/frame-000001.png";
    const PngImage dump = PngReadFile(dumped);
    ASSERT_EQ(dump.error, "");
    ASSERT_EQ(dump.width, EDGE);
    ASSERT_EQ(dump.height, EDGE);
    ASSERT_EQ(dump.channels, 3u);
    EXPECT_EQ(dump.pixels, frame);

    // Corners keep the clear colour; colours arrive in their channels (byte order) and rows from
    // the top (orientation).
    for (u32 corner : {0u, EDGE - 1}) {
        EXPECT_EQ(Word(frame, corner, 0), CLEAR_RGB);
        EXPECT_EQ(Word(frame, corner, EDGE - 1), CLEAR_RGB);
    }
    const Rgb nearRed = At(frame, 9, 9), nearGreen = At(frame, 53, 9), nearBlue = At(frame, 9, 53);
    EXPECT_GT(nearRed.r, nearRed.g + 100);
    EXPECT_GT(nearRed.r, nearRed.b + 100);
    EXPECT_GT(nearGreen.g, nearGreen.r + 100);
    EXPECT_GT(nearGreen.g, nearGreen.b + 100);
    EXPECT_GT(nearBlue.b, nearBlue.r + 100);
    EXPECT_GT(nearBlue.b, nearBlue.g + 100);

    // Pixel centres at whole coordinates: the first pixels inside each edge are drawn, the next
    // ones out keep the clear colour.
    for (u32 i = 8; i <= 55; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Word(frame, 7, i), CLEAR_RGB);  // left edge
        EXPECT_NE(Word(frame, 8, i), CLEAR_RGB);
        EXPECT_EQ(Word(frame, i, 7), CLEAR_RGB);  // top edge
        EXPECT_NE(Word(frame, i, 8), CLEAR_RGB);
        EXPECT_NE(Word(frame, i, 63 - i), CLEAR_RGB);  // the long edge, x + y = 63.5
        EXPECT_EQ(Word(frame, i, 64 - i), CLEAR_RGB);
    }

    const std::string golden = GoldenPath();
    if (const char* out = std::getenv("QZ_GOLDEN_OUT")) {
        std::filesystem::copy_file(dumped, std::string(out) + "/Dx9Frame.png",
                                   std::filesystem::copy_options::overwrite_existing);
        GTEST_SKIP() << "golden written";
    }
    const PngImage want = PngReadFile(golden);
    ASSERT_EQ(want.error, "");
    ASSERT_EQ(want.width, EDGE);
    ASSERT_EQ(want.height, EDGE);
    ASSERT_EQ(want.channels, 3u);
    EXPECT_LE(Outliers(want.pixels, frame), AllowedOutliers());
}

TEST_F(Dx9PixelTest, ALostPresentIsResetByTheNextSceneAndDrawsAgain) {
    Dx9Device* d = MakeDevice();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(GxGlLoadScript("present-lost 1\n", nullptr));
    Draw(d);
    EXPECT_EQ(d->lost, 1u);
    // The back-end released every default-pool resource, so the reset goes through.
    ASSERT_EQ(Dx9BeginScene(d), 0u);
    EXPECT_EQ(d->lost, 0u);
    EXPECT_EQ(Core::S().resets, 1u);
    Draw(d);
    EXPECT_EQ(d->lost, 0u);
    const std::vector<u8> frame = ReadBack(d);
    EXPECT_EQ(Word(frame, 0, 0), CLEAR_RGB);
    EXPECT_GT(At(frame, 9, 9).r, 200);
}

}  // namespace
