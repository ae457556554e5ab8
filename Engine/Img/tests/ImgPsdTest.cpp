// PSD files: which documents are read, channels and PackBits rows, refusals, and what is written.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"

namespace {

using Bytes = std::vector<u8>;

// PSD numbers are big-endian, so the high byte goes first; bits above 16 are dropped.
void Put16(Bytes* b, u32 v) {
    b->push_back(u8(v >> 8));
    b->push_back(u8(v));
}

void Put32(Bytes* b, u32 v) {
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
}

// Headers with empty sections (colour data of `colourBytes` bytes), the compression, then `data`.
Bytes Psd(u16 mode, u16 channels, u32 width, u32 height, u16 compression, const Bytes& data,
          u32 colourBytes = 0) {
    Bytes f = {'8', 'B', 'P', 'S'};
    Put16(&f, 1);
    // Signature and version take 6 bytes; the zeros up to offset 12 are the reserved field. The
    // tests patch bytes by offset, so the layout matters: channels at 12, height at 14, width at
    // 18, depth at 22, mode at 24, colour data length at 26.
    f.resize(12, 0);
    Put16(&f, channels);
    // Height is stored before width, the reverse of the parameter order.
    Put32(&f, height);
    Put32(&f, width);
    Put16(&f, 8);
    Put16(&f, mode);
    Put32(&f, colourBytes);
    for (u32 i = 0; i < colourBytes; ++i) f.push_back(u8(i));
    // Two zero lengths, for the image resources and for the layer section. Without colour data the
    // compression then lands at offset 38 and the pixel data at 40.
    Put32(&f, 0);
    Put32(&f, 0);
    Put16(&f, compression);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// Loads with a palette out; the level's bytes, or nothing when the loader answers 0.
Bytes Load(const Bytes& file, u32* format) {
    // An empty result stands for a refusal, so callers must use documents that have at least one
    // pixel.
    void* image = nullptr;
    u32* palette = nullptr;
    ImgSize size{};
    if (!GrImageLoadFromMemory(u32(file.size()), file.data(), &image, &palette, format, &size, nullptr))
        return {};
    const auto* level = static_cast<const u8*>(ImgLevels(image)[0]);
    // The pixels are copied out before MemFree, because `level` points into the image.
    Bytes pixels(level, level + size.width * size.height * ImgFmtGetBitsPerPixel(*format) / 8);
    MemFree(image);
    return pixels;
}

}  // namespace

TEST(ImgPsdFileTest, ChannelsAndPackBits) {
    u32 format = IMG_FMT_NONE;
    // Grey with an extra alpha channel: the grey plane only.
    EXPECT_EQ(Load(Psd(1, 2, 2, 1, 0, {10, 20, 99, 99}), &format), (Bytes{10, 20}));
    EXPECT_EQ(format, IMG_FMT_L_8);
    // RGB of five channels: ARGB from the first four, red to byte 2 and alpha to byte 3.
    EXPECT_EQ(Load(Psd(3, 5, 1, 1, 0, {1, 2, 3, 4, 5}), &format), (Bytes{3, 2, 1, 4}));
    EXPECT_EQ(format, IMG_FMT_ARGB_8888);
    EXPECT_EQ(Load(Psd(3, 3, 1, 1, 0, {1, 2, 3}), &format), (Bytes{3, 2, 1}));
    EXPECT_EQ(format, IMG_FMT_RGB_888);
    // PackBits: 128 repeats the next byte 129 times; the table covers the unread channel too.
    Bytes packed;
    // One byte count for each row of each channel comes before the packed rows. The run length is
    // 257 minus the packet byte, so 128 gives 129 pixels. The second channel's 0xFE gives just 3
    // pixels, too few for its row, yet the file loads because that channel is not unpacked.
    Put16(&packed, 2);
    Put16(&packed, 2);
    packed.push_back(128);
    packed.push_back(7);
    packed.push_back(0xFE);
    packed.push_back(1);
    const Bytes wide = Load(Psd(1, 2, 129, 1, 1, packed), &format);
    EXPECT_EQ(wide, Bytes(129, 7));
    Bytes literal;
    // A packet byte below 128 is followed by one literal more than its value: 1 brings the two
    // bytes 5 and 6, three bytes in all.
    Put16(&literal, 3);
    literal.insert(literal.end(), {1, 5, 6});
    EXPECT_EQ(Load(Psd(1, 1, 2, 1, 1, literal), &format), (Bytes{5, 6}));
}

TEST(ImgPsdFileTest, RefusedDocuments) {
    Bytes longRow;
    Put16(&longRow, 4);
    longRow.insert(longRow.end(), {1, 5, 6, 0});  // one byte more than the row uses
    // A full colour table is 256 x 3 = 768 bytes; this one is a byte short.
    Bytes cutPalette = Psd(2, 1, 1, 1, 0, {0}, 767);
    Bytes sectionPast = Psd(1, 1, 1, 1, 0, {0});
    // With no colour data the resources length occupies offsets 30 to 33, and this is its lowest
    // byte. Only 7 bytes follow it, so a length of 9 runs past the end.
    sectionPast[26 + 4 + 3] = 9;  // image resources longer than the block
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        {"indexed colour data of 767 bytes", cutPalette},
        {"a section past the block", sectionPast},
        {"compression 2", Psd(1, 1, 1, 1, 2, {0})},
        {"a PackBits row with a byte to spare", Psd(1, 1, 2, 1, 1, longRow)},
        {"raw planes cut short", Psd(3, 3, 2, 1, 0, {1, 2, 3, 4, 5})},
        {"RGB of two channels", Psd(3, 2, 1, 1, 0, {1, 2})},
        {"16 bits",
         [] {
             Bytes f = Psd(1, 1, 1, 1, 0, {0, 0});
             // Low byte of the depth at offset 22. The document carries two data bytes, enough for
             // one 16-bit pixel, so it is not refused for being short.
             f[23] = 16;
             return f;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        u32 format = IMG_FMT_NONE;
        EXPECT_TRUE(Load(c.file, &format).empty());
    }
}

TEST(ImgPsdFileTest, WrittenFilesReadBack) {
    const ImgSize size{3, 2};
    for (u32 format : {IMG_FMT_ARGB_8888, IMG_FMT_RGB_888, IMG_FMT_L_8, IMG_FMT_P_8}) {
        SCOPED_TRACE(format);
        u32* palette = nullptr;
        void* source = ImgMemAlloc(format, size, 1, &palette);
        // Despite its name, `bpp` counts bytes per pixel, which for these formats is also the
        // channel count checked below.
        const u32 bpp = ImgFmtGetBitsPerPixel(format) / 8, bytes = size.width * size.height * bpp;
        auto* pixels = static_cast<u8*>(ImgLevels(source)[0]);
        // The largest case, ARGB, has 24 bytes, and the last gets 23 x 11 + 1 = 254, so no value
        // wraps and a swapped byte or plane shows up.
        for (u32 i = 0; i < bytes; ++i) pixels[i] = u8(i * 11 + 1);
        if (palette)
            for (u32 i = 0; i < 256; ++i) palette[i] = 0xFF000000 | i * 0x010305;
        Array<u8> out;
        ASSERT_EQ(GrImageEncodeToMemory(&out, u"psd", ImgLevels(source), palette, format, size, 1), 1u);
        // 40 bytes are the header, three empty section lengths and the compression; a palette adds
        // 768. The pixels add their plain size, so they are stored unpacked.
        EXPECT_EQ(out.Count(), (palette ? 808u : 40u) + bytes);
        EXPECT_EQ(BeRead16(out.Data() + 12), bpp);
        if (format == IMG_FMT_RGB_888) {
            EXPECT_EQ(out.Data()[40], pixels[2]);
        }  // red plane first
        void* image = nullptr;
        u32* readPalette = nullptr;
        u32 read = IMG_FMT_NONE;
        ASSERT_EQ(GrImageLoadFromMemory(out.Count(), out.Data(), &image, palette ? &readPalette : nullptr,
                                        &read, nullptr, nullptr),
                  1u);
        EXPECT_EQ(read, format);
        EXPECT_EQ(std::memcmp(ImgLevels(image)[0], pixels, bytes), 0);
        if (palette) {
            EXPECT_EQ(std::memcmp(readPalette, palette, 1024), 0);
        }
        MemFree(image);
        MemFree(source);
    }
    Array<u8> out;
    const u8 pixel[2] = {};
    const void* levels[] = {pixel};
    EXPECT_FALSE(ImgPsdEncode(levels, nullptr, IMG_FMT_RGB_565, {1, 1}, 1, &out));
    // `levels` has one pointer, so a count of 2 has to be refused before a second level is read.
    EXPECT_FALSE(ImgPsdEncode(levels, nullptr, IMG_FMT_L_8, {1, 1}, 2, &out));
}
