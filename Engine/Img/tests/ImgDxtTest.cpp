// Solid-colour DXT1 blocks and the images filled with them, decoded by libsquish as the oracle.
#include <gtest/gtest.h>
#include <squish.h>

#include <cstdlib>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"

namespace {

// Decodes a DXT1 block and checks every pixel is opaque and within the channel errors that a
// single solid block can reach (one twelfth steps of 5:6:5 endpoints).
void ExpectDecodesTo(const u8* block, u32 argb) {
    u8 rgba[64];
    squish::Decompress(rgba, block, squish::kDxt1);
    const int want[3] = {int(argb >> 16 & 0xFF), int(argb >> 8 & 0xFF), int(argb & 0xFF)};
    const int bound[3] = {3, 2, 3};
    for (u32 i = 0; i < 16; ++i) {
        ASSERT_EQ(rgba[i * 4 + 3], 255) << std::hex << argb << " pixel " << i;
        for (u32 c = 0; c < 3; ++c)
            ASSERT_LE(std::abs(rgba[i * 4 + c] - want[c]), bound[c]) << std::hex << argb << " channel " << c;
    }
}

TEST(ImgDxtSolidTest, EveryColourOfAGridDecodesCloseAndOpaque) {
    for (bool three : {false, true})
        for (u32 r = 0; r < 256; r += 5)
            for (u32 g = 0; g < 256; g += 5)
                for (u32 b = 0; b < 256; b += 5) {
                    const u32 argb = 0xFF000000 | r << 16 | g << 8 | b;
                    u32 words[2];
                    ImgDxtMakeSolidBlock(words, argb, three);
                    u8 block[8];
                    LeWrite32(block, words[0]);
                    LeWrite32(block + 4, words[1]);
                    ExpectDecodesTo(block, argb);
                    if (HasFatalFailure()) return;
                }
}

TEST(ImgDxtSolidTest, FillCoversEveryBlockOfTheTopLevelOnly) {
    struct Case {
        ImgSize size;
        u32 levels;
        u32 argb;
    };
    // Sides that are not multiples of 4 still take whole blocks; the colours of the debug modes.
    for (const Case& c : {Case{{4, 4}, 1, 0xFF202020}, Case{{8, 12}, 1, 0xFFE0E0FF}, Case{{5, 3}, 1, 0xFF00A0FF},
                          Case{{16, 8}, 3, 0xFFE000E0}}) {
        SCOPED_TRACE(testing::Message() << c.size.width << " x " << c.size.height);
        void* image = ImgMemAlloc(IMG_FMT_DXT1, c.size, c.levels);
        for (u32 l = 1; l < c.levels; ++l)
            std::memset(ImgLevels(image)[l], 0xAB, size_t(ImgCalcLevelBytes(IMG_FMT_DXT1, c.size, l)));
        ImgDxtFillColor(image, c.argb, c.size);
        const u8* top = static_cast<const u8*>(ImgLevels(image)[0]);
        const u32 blocks = ((c.size.width + 3) / 4) * ((c.size.height + 3) / 4);
        ASSERT_EQ(ImgCalcLevelBytes(IMG_FMT_DXT1, c.size, 0), u64{blocks} * 8);
        u32 solid[2];
        ImgDxtMakeSolidBlock(solid, c.argb, true);
        for (u32 i = 0; i < blocks; ++i) {
            EXPECT_EQ(LeRead32(top + 8 * i), solid[0]);
            EXPECT_EQ(LeRead32(top + 8 * i + 4), solid[1]);
            ExpectDecodesTo(top + 8 * i, c.argb);
        }
        for (u32 l = 1; l < c.levels; ++l)
            EXPECT_EQ(static_cast<const u8*>(ImgLevels(image)[l])[0], 0xAB);
        GrImageFree(image);
    }
}

}  // namespace
