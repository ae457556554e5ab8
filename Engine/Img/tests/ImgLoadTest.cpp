// The loaders' refusals: sizes the data cannot back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"

namespace {

std::vector<u8> Dds(u32 width, u32 height, u32 levels, u32 dataBytes) {
    // A DXT5 file of 4 bytes of magic, a 124-byte header and zeroed data. The data length is
    // independent of the sizes in the header, so a test can announce more than it supplies.
    std::vector<u8> file(128 + dataBytes, 0);
    std::memcpy(file.data(), "DDS ", 4);
    LeWrite32(&file[4], 124);
    LeWrite32(&file[8], 0x21007);
    // Height stands before width in a DDS header, the reverse of this function's arguments.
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
    // Level 0 has 16 blocks of 16 bytes, which is 256, and the 8 x 8 level has 4 blocks, which is
    // 64. Nothing is left for the third, so the count is cut to the whole levels instead of the
    // file being refused.
    EXPECT_EQ(levels, 2u);
    GrImageFree(image);
    const std::vector<u8> cases[] = {
        Dds(16, 16, 1, 10),                   // level 0 cut short
        Dds(8192, 16, 1, 0),                  // wider than the bound: refused before allocating
        Dds(0xFFFFFFFF, 0xFFFFFFFF, 32, 64),  // sizes that overflow
        std::vector<u8>(127, 0),              // shorter than a header
    };
    for (const auto& bad : cases) {
        // Cleared for every case, so the null check below also proves that a refused load leaves
        // no pointer behind.
        image = nullptr;
        EXPECT_EQ(GrImageLoadFromMemory(u32(bad.size()), bad.data(), &image, nullptr, nullptr, nullptr, nullptr), 0u);
        EXPECT_EQ(image, nullptr);
    }
    // A plain file is not a cube.
    EXPECT_EQ(GrImageLoadCubeDds(u32(file.size()), file.data(), &image, nullptr, nullptr, nullptr), 0u);
}

// ---- Data that cannot fill the image it names --------------------------------------------------

namespace fill {

using Bytes = std::vector<u8>;

Bytes ShortTga(u8 type, u32 width, u32 height, u8 depth, const Bytes& data) {
    // The fixed TGA header is 18 bytes. With no id text and no colour map, the pixel data follows
    // it directly.
    Bytes file(18, 0);
    file[2] = type;
    LeWrite16(&file[12], u16(width));
    LeWrite16(&file[14], u16(height));
    file[16] = depth;
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

Bytes ShortBmp8(u32 compression, u32 width, u32 height, const Bytes& data) {
    // 14 bytes of file header and 40 of info header. No palette is stored, so the pixel offset is
    // 54 as well.
    Bytes file(54, 0);
    file[0] = 'B';
    file[1] = 'M';
    LeWrite32(&file[2], u32(54 + data.size()));
    LeWrite32(&file[10], 54);
    LeWrite32(&file[14], 40);
    LeWrite32(&file[18], width);
    LeWrite32(&file[22], height);
    LeWrite16(&file[26], 1);
    LeWrite16(&file[28], 8);
    LeWrite32(&file[30], compression);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// A grey PCX of one plane.
Bytes ShortPcx(u32 width, u32 height, const Bytes& data) {
    Bytes file(128, 0);
    file[0] = 10;
    file[1] = 5;
    file[2] = 1;
    file[3] = 8;
    // PCX stores the last column and row, not the size, so a width of 127 is written as 126.
    LeWrite16(&file[8], u16(width - 1));
    LeWrite16(&file[10], u16(height - 1));
    file[65] = 1;
    LeWrite16(&file[66], u16(width));
    LeWrite16(&file[68], 2);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

Bytes ShortDcx(const Bytes& page) {
    // Magic, one page offset and a zero that ends the offset list, 4 bytes each; the page
    // therefore starts at 12.
    Bytes file(12, 0);
    LeWrite32(&file[0], 0x3ADE68B1);
    LeWrite32(&file[4], 12);
    file.insert(file.end(), page.begin(), page.end());
    return file;
}

// A grey PSD without colour data, resources or layers.
Bytes ShortPsd(u16 compression, u32 width, u32 height, const Bytes& data) {
    // A 26-byte header, three empty sections whose 4-byte lengths are zero, and the compression
    // code at offset 38. PSD numbers are big-endian, unlike those of the other formats here.
    Bytes file(26 + 12 + 2, 0);
    std::memcpy(file.data(), "8BPS", 4);
    BeWrite16(&file[4], 1);
    BeWrite16(&file[12], 1);
    BeWrite32(&file[14], height);
    BeWrite32(&file[18], width);
    BeWrite16(&file[22], 8);
    BeWrite16(&file[24], 1);
    BeWrite16(&file[38], compression);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// A DXT1 texture file of one chunk with a payload of `payload` bytes.
Bytes ShortAtex(u32 width, u32 height, u32 payload) {
    Bytes file(12 + 8 + payload, 0);
    LeWrite32(&file[0], ATEX_MAGIC);
    std::memcpy(&file[4], "DXT1", 4);
    LeWrite16(&file[8], u16(width));
    LeWrite16(&file[10], u16(height));
    // The chunk length includes the chunk's own 8 header bytes.
    LeWrite32(&file[12], 8 + payload);
    return file;
}

}  // namespace fill

u32 s_loaderAllocs = 0;
bool CountLoaderAlloc(u32) {
    ++s_loaderAllocs;
    // False lets the allocation go ahead: the accepted cases load with this hook in place.
    return false;
}

TEST(ImgLoadTest, DataThatCannotFillTheImageIsRefusedBeforeAllocating) {
    using fill::Bytes;
    using namespace fill;
    const u8 run = 0xFF;  // a run packet of 128 in TGA, of 63 in PCX (0xC0 | 63)
    // Pairs of cases sit on either side of what the data can expand to at best: two TGA packets of
    // 128 fill 256 pixels, two PCX runs of 63 fill 126, and two BMP runs of 255 fill 510. The PSD
    // row of two bytes starts with 0x80, taken as a run of 257 - 128 = 129. For ATEX one byte is
    // enough for 6 x 6 blocks but not for 8 x 8.
    const struct {
        const char* what;
        Bytes file;
        bool accepted;
    } cases[] = {
        // A run-length grey TGA of 10,504 x 3,850 in 26 bytes.
        {"tga rle huge",
         {0x00, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x0F, 0x08,
          0x29, 0x0A, 0x0F, 0x08, 0x29, 0x81, 0x07, 0x3F, 0x02, 0x00, 0x0B, 0x00, 0x00},
         false},
        {"tga rle 2 packets, 256 pixels", ShortTga(0x0B, 256, 1, 8, {run, 1, run, 2}), true},
        {"tga rle 2 packets, 257 pixels", ShortTga(0x0B, 257, 1, 8, {run, 1, run, 2}), false},
        {"tga rle 32-bit, 128 pixels", ShortTga(0x0A, 128, 1, 32, {run, 1, 2, 3, 4}), true},
        {"tga rle 32-bit, 129 pixels", ShortTga(0x0A, 129, 1, 32, {run, 1, 2, 3, 4}), false},
        {"tga plain short a pixel", ShortTga(0x03, 4, 4, 8, Bytes(15, 7)), false},
        {"bmp plain whole", ShortBmp8(0, 4, 4, Bytes(16, 1)), true},
        {"bmp plain short a row", ShortBmp8(0, 4, 4, Bytes(12, 1)), false},
        {"bmp rle8 2 packets, 510 pixels", ShortBmp8(1, 255, 2, {255, 1, 255, 2}), true},
        {"bmp rle8 2 packets, 512 pixels", ShortBmp8(1, 256, 2, {255, 1, 255, 2}), false},
        {"bmp rle8 end of bitmap only", ShortBmp8(1, 1024, 1024, {0, 1}), false},
        {"pcx 2 runs, 126 pixels", ShortPcx(126, 1, {run, 1, run, 2}), true},
        {"pcx 2 runs, 127 pixels", ShortPcx(127, 1, {run, 1, run, 2}), false},
        {"pcx a byte per line", ShortPcx(4096, 4096, Bytes(4096, 1)), false},
        {"dcx page too short", ShortDcx(ShortPcx(127, 1, {run, 1, run, 2})), false},
        {"psd raw whole", ShortPsd(0, 4, 4, Bytes(16, 1)), true},
        {"psd raw short a pixel", ShortPsd(0, 4, 4, Bytes(15, 1)), false},
        {"psd header only", ShortPsd(0, 4, 4, {}), false},
        {"psd packbits 129 pixels", ShortPsd(1, 129, 1, {0, 2, 0x80, 9}), true},
        {"psd packbits 130 pixels", ShortPsd(1, 130, 1, {0, 2, 0x80, 9}), false},
        {"psd packbits rows past the end", ShortPsd(1, 129, 1, {0, 200, 0x80, 9}), false},
        {"atex one byte for 36 blocks", ShortAtex(24, 24, 1), true},
        {"atex one byte for 64 blocks", ShortAtex(32, 32, 1), false},
        {"atex ten bytes for 1024 x 1024", ShortAtex(1024, 1024, 10), false},
    };
    const MemTestHooks counting{CountLoaderAlloc, nullptr, nullptr};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        u32 format = 0, levels = 0;
        ImgSize size{};
        // Detection has to give the same verdict as loading, so a caller that only asks for the
        // size is not told one the data cannot fill.
        EXPECT_EQ(GrImageDetectFormat(c.file.data(), u32(c.file.size()), &format, &size, &levels) != nullptr,
                  c.accepted);
        void* image = nullptr;
        s_loaderAllocs = 0;
        // Installed around the load alone, so allocations made elsewhere in the test are not
        // counted.
        MemTestSetHooks(&counting);
        EXPECT_EQ(GrImageLoadFromMemory(u32(c.file.size()), c.file.data(), &image, nullptr, nullptr, nullptr,
                                        nullptr),
                  c.accepted ? 1u : 0u);
        MemTestSetHooks(nullptr);
        // Accepted files do allocate, so a count of zero is required only of refused ones.
        if (!c.accepted) {
            EXPECT_EQ(s_loaderAllocs, 0u);
        }
        if (image) GrImageFree(image);
    }
    // A cube whose data holds one face of six: refused before its six faces are allocated.
    std::vector<u8> cube = Dds(16, 16, 1, 256);
    // Sets the cube bit 0x200 and the six face bits 0xFC00, which turns the plain file into a
    // cube. Its 256 bytes are one face of 16 x 16 DXT5.
    LeWrite32(&cube[112], 0xFE00);
    void* faces = nullptr;
    s_loaderAllocs = 0;
    MemTestSetHooks(&counting);
    EXPECT_EQ(GrImageLoadCubeDds(u32(cube.size()), cube.data(), &faces, nullptr, nullptr, nullptr), 0u);
    MemTestSetHooks(nullptr);
    EXPECT_EQ(s_loaderAllocs, 0u);
    // With all six faces present, 1,664 bytes in total, the same header loads, so the refusal
    // above was due to the missing data alone.
    cube.resize(128 + 6 * 256);
    EXPECT_EQ(GrImageLoadCubeDds(u32(cube.size()), cube.data(), &faces, nullptr, nullptr, nullptr), 1u);
    GrImageFree(faces);
}

}  // namespace
