// The DDS texture decoder's refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Img/ImgApi.h"

namespace {

std::vector<u8> Dds(u32 width, u32 height, u32 levels, u32 dataBytes) {
    std::vector<u8> file(128 + dataBytes, 0);
    std::memcpy(file.data(), "DDS ", 4);
    LeWrite32(&file[4], 124);
    LeWrite32(&file[8], 0x21007);
    LeWrite32(&file[12], height);
    LeWrite32(&file[16], width);
    LeWrite32(&file[28], levels);
    LeWrite32(&file[76], 32);
    LeWrite32(&file[80], 4);
    std::memcpy(&file[84], "DXT5", 4);
    return file;
}

TEST(ImgLoadTest, DdsDecoderChecksSizesBeforeReading) {
    u32 format = 0, levels = 0;
    ImgSize size{};
    void* image = nullptr;
    // 16 x 16 DXT5 announces 5 levels, the data holds the first two.
    std::vector<u8> file = Dds(16, 16, 5, 256 + 64);
    ASSERT_EQ(GrImageLoadFromMemory(u32(file.size()), file.data(), &image, nullptr, &format, &size, &levels), 1u);
    EXPECT_EQ(format, IMG_FMT_DXT5);
    EXPECT_EQ(levels, 2u);
    GrImageFree(image);
    const std::vector<u8> cases[] = {
        Dds(16, 16, 1, 10),                   // level 0 cut short
        Dds(8192, 16, 1, 0),                  // wider than the bound: refused before allocating
        Dds(0xFFFFFFFF, 0xFFFFFFFF, 32, 64),  // sizes that overflow
        std::vector<u8>(127, 0),              // shorter than a header
    };
    for (const auto& bad : cases) {
        image = nullptr;
        EXPECT_EQ(GrImageLoadFromMemory(u32(bad.size()), bad.data(), &image, nullptr, nullptr, nullptr, nullptr), 0u);
        EXPECT_EQ(image, nullptr);
    }
    // A plain file is not a cube.
    EXPECT_EQ(GrImageLoadCubeDds(u32(file.size()), file.data(), &image, nullptr, nullptr, nullptr), 0u);
}

}  // namespace
