// TGA files: which headers are read and as what, colour maps, footers, run-length data and writing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"

namespace {

using Bytes = std::vector<u8>;

// A header with `pixelBytes` bytes of pixel data (each i * 7) and no colour map.
Bytes Tga(u8 type, u8 depth, u8 descriptor, u16 width, u16 height, u32 pixelBytes) {
    // The 18 header bytes start as zero, so the identifier length, colour map fields and origin
    // are all 0 unless a test sets them.
    Bytes file(18 + pixelBytes, 0);
    file[2] = type;
    LeWrite16(&file[12], width);
    LeWrite16(&file[14], height);
    file[16] = depth;
    file[17] = descriptor;
    // The index counts from the start of the file, so the first pixel byte is 18 x 7 = 126.
    for (u32 i = 18; i < file.size(); ++i) file[i] = u8(i * 7);
    return file;
}

// Appends the 26-byte footer: extension area offset, developer area offset left at 0, and
// signature. The signature is copied as 18 bytes, so it must have 17 characters plus the
// terminating zero. The file is taken by value, so the caller's copy stays as it was.
Bytes WithFooter(Bytes file, u32 extension, const char* signature = "TRUEVISION-XFILE.") {
    const size_t at = file.size();
    file.resize(at + 26, 0);
    LeWrite32(&file[at], extension);
    std::memcpy(&file[at + 8], signature, 18);
    return file;
}

struct TgaProbe {
    bool ok = false;
    u32 format = IMG_FMT_NONE;
    ImgSize size{};
    u32 levels = 0;
};

TgaProbe ProbeTga(const Bytes& file) {
    TgaProbe p;
    p.ok = ImgTgaTest(file.data(), u32(file.size()), &p.format, &p.size, &p.levels);
    return p;
}

}  // namespace

TEST(ImgTgaFileTest, HeadersReadAsTheirFormats) {
    // Four index bytes for 2 x 2 pixels and three bytes for one 24-bit map entry.
    Bytes mapped = Tga(1, 8, 0, 2, 2, 4 + 3);
    mapped[1] = 1;
    LeWrite16(&mapped[5], 1);
    mapped[7] = 24;
    // Both variants are copied before `mapped` gets its first entry number, so each differs from
    // it in the field under test.
    Bytes badMapBits = mapped;
    badMapBits[7] = 8;
    Bytes mapPast256 = mapped;
    // First entry plus length may reach 256 but not pass it: 255 + 1 is accepted and 256 + 1 is
    // refused.
    LeWrite16(&mapped[3], 255);
    LeWrite16(&mapPast256[3], 256);
    struct Case {
        const char* what;
        Bytes file;
        bool ok;
        u32 format;
    };
    // The low four descriptor bits count the alpha bits, which separates 0x21 (ARGB 1555) from
    // 0x20 (RGB 555) at the same depth; 0x20 itself is the top-down flag.
    const Case cases[] = {
        {"16-bit top-down, no alpha bits", Tga(2, 16, 0x20, 2, 3, 12), true, IMG_FMT_RGB_555},
        {"16-bit with an alpha bit", Tga(2, 16, 0x21, 2, 3, 12), true, IMG_FMT_ARGB_1555},
        {"15-bit", Tga(2, 15, 0x01, 2, 3, 12), true, IMG_FMT_RGB_555},
        {"8-bit true colour is grey", Tga(2, 8, 0, 2, 3, 6), true, IMG_FMT_L_8},
        {"8-bit grey with 8 alpha bits", Tga(3, 8, 8, 2, 3, 6), true, IMG_FMT_A_8},
        {"24-bit", Tga(2, 24, 0, 2, 3, 18), true, IMG_FMT_RGB_888},
        {"32-bit run-length with one packet", Tga(10, 32, 8, 2, 3, 5), true, IMG_FMT_ARGB_8888},
        {"32-bit run-length without data", Tga(10, 32, 8, 2, 3, 0), false, 0},
        {"mapped", mapped, true, IMG_FMT_P_8},
        {"mapped, 8-bit entries", badMapBits, false, 0},
        {"map passes entry 255", mapPast256, false, 0},
        {"mapped without a map", Tga(1, 8, 0, 2, 2, 4), false, 0},
        {"grey of 16 bits", Tga(3, 16, 0, 2, 3, 12), false, 0},
        {"type 4", Tga(4, 8, 0, 2, 3, 6), false, 0},
        {"one byte short", Tga(2, 24, 0, 2, 3, 17), false, 0},
        {"zero width", Tga(2, 24, 0, 0, 3, 0), false, 0},
        {"header only", Bytes(17, 0), false, 0},
        // 65535 x 65535 x 4 passes 32 bits; the size gate refuses it first anyway.
        {"huge", Tga(2, 32, 0, 65535, 65535, 0), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TgaProbe p = ProbeTga(c.file);
        EXPECT_EQ(p.ok, c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(p.format, c.format);
        EXPECT_EQ(p.levels, 1u);
    }
}

TEST(ImgTgaFileTest, FooterOffsetsAndSignature) {
    // The file is 18 + 6 = 24 bytes, or 50 with the footer. That makes 24 the first offset behind
    // the pixels and 51 the first one tried beyond the end. Offset 0 means there is no extension
    // area.
    const Bytes plain = Tga(2, 24, 0, 2, 1, 6);
    EXPECT_TRUE(ProbeTga(WithFooter(plain, 0)).ok);
    EXPECT_TRUE(ProbeTga(WithFooter(plain, 24)).ok);  // just past the pixels
    // The extension area may not lie inside the pixel data; a lower-case signature still counts.
    EXPECT_FALSE(ProbeTga(WithFooter(plain, 23)).ok);
    EXPECT_FALSE(ProbeTga(WithFooter(plain, 23, "truevision-xfile.")).ok);
    EXPECT_TRUE(ProbeTga(WithFooter(plain, 23, "TRUEVISION-XFILE,")).ok);  // not a footer: trailing bytes
    EXPECT_FALSE(ProbeTga(WithFooter(plain, 51)).ok);                      // past the block
}

TEST(ImgTgaFileTest, ColourMapsAndTheirPixels) {
    // True colour carrying a map of 16 15-bit entries: counted by the test, skipped by the decoder.
    Bytes file = Tga(2, 8, 0, 2, 1, 32 + 2);
    file[1] = 1;
    LeWrite16(&file[5], 16);
    // Entries of 15 bits occupy two bytes, so the 16 entries take 32 bytes and the pixels begin at
    // 18 + 32.
    file[7] = 15;
    file[18 + 32] = 0x5A;
    file[18 + 33] = 0xA5;
    // One byte less leaves room for the pixels only if the map is ignored, so the refusal shows
    // that the map is counted.
    Bytes cut(file.begin(), file.end() - 1);
    EXPECT_FALSE(ProbeTga(cut).ok);
    ASSERT_TRUE(ProbeTga(file).ok);
    u8 grey[2];
    void* image = ImgMemAlloc(IMG_FMT_L_8, {2, 1}, 1);
    ASSERT_TRUE(ImgTgaDecode(file.data(), u32(file.size()), IMG_FMT_L_8, {2, 1}, 1, image, nullptr));
    std::memcpy(grey, ImgLevels(image)[0], 2);
    EXPECT_EQ(grey[0], 0x5A);
    EXPECT_EQ(grey[1], 0xA5);
    MemFree(image);

    // A colour-mapped image with 16-bit entries 10 to 25.
    file[2] = 1;
    // The 16 entries now fill palette slots 10 to 25. The pixel values are palette slots too and
    // stay 10 and 11, without the first entry subtracted.
    LeWrite16(&file[3], 10);
    file[7] = 16;
    LeWrite16(&file[18], 0x8000 | 31 << 10);  // entry 10: opaque red
    // Green 1 of 31 widens to 8, and the clear top bit gives alpha 0, hence 0x00000800.
    LeWrite16(&file[20], 1 << 5);             // entry 11: transparent, green 1
    file[18 + 32] = 10;
    file[18 + 33] = 11;
    u32* palette = nullptr;
    image = ImgMemAlloc(IMG_FMT_P_8, {2, 1}, 1, &palette);
    ASSERT_TRUE(ImgTgaDecode(file.data(), u32(file.size()), IMG_FMT_P_8, {2, 1}, 1, image, palette));
    // Slots on both sides of the map are filled with opaque black.
    for (u32 i : {0u, 9u, 26u, 255u}) EXPECT_EQ(palette[i], 0xFF000000u) << i;
    EXPECT_EQ(palette[10], 0xFFFF0000u);
    EXPECT_EQ(palette[11], 0x00000800u);
    EXPECT_EQ(static_cast<u8*>(ImgLevels(image)[0])[1], 11);
    // Asked for another format or size than the file's, the decoder refuses.
    EXPECT_FALSE(ImgTgaDecode(file.data(), u32(file.size()), IMG_FMT_L_8, {2, 1}, 1, image, nullptr));
    EXPECT_FALSE(ImgTgaDecode(file.data(), u32(file.size()), IMG_FMT_P_8, {1, 1}, 1, image, palette));
    MemFree(image);
}

TEST(ImgTgaFileTest, RunLengthDataAndRowOrder) {
    // 3 x 2 grey, bottom-up, right-to-left: a run of 4 of 9, then a raw packet of 2 across the row end.
    Bytes file = Tga(11, 8, 0x10, 3, 2, 0);
    // 0x83 is a run of 3 + 1 pixels and 0x01 a raw packet of 1 + 1. In file order the rows are 9 9
    // 9 and 9 1 2; the first is the bottom row, and each is laid down from the right, so the top
    // row becomes 2 1 9.
    for (u8 b : {0x83, 9, 0x01, 1, 2}) file.push_back(b);
    void* image = ImgMemAlloc(IMG_FMT_L_8, {3, 2}, 1);
    ASSERT_TRUE(ImgTgaDecode(file.data(), u32(file.size()), IMG_FMT_L_8, {3, 2}, 1, image, nullptr));
    const u8 expected[] = {2, 1, 9, 9, 9, 9};
    EXPECT_EQ(std::memcmp(ImgLevels(image)[0], expected, 6), 0);

    // The extension area ends the pixel data: what lies past it reads as 0.
    Bytes footed = file;
    // Drops the two raw pixels but keeps their packet byte, so the packet promises pixels that the
    // data no longer has.
    footed.resize(footed.size() - 2);
    footed.push_back(0x7F);  // would be a pixel, but the extension area starts here
    footed = WithFooter(footed, u32(footed.size() - 1));
    ASSERT_TRUE(ProbeTga(footed).ok);
    ASSERT_TRUE(ImgTgaDecode(footed.data(), u32(footed.size()), IMG_FMT_L_8, {3, 2}, 1, image, nullptr));
    // The image still held 2 and 1 from the first decoding, so the zeros must have been written by
    // this one.
    const u8 cut[] = {0, 0, 9, 9, 9, 9};
    EXPECT_EQ(std::memcmp(ImgLevels(image)[0], cut, 6), 0);
    MemFree(image);
}

TEST(ImgTgaFileTest, WrittenFiles) {
    Array<u8> out;
    // Four equal pixels make one run packet: a count byte and one 4-byte pixel, 5 bytes instead of
    // 16.
    const u32 same[4] = {0x11223344, 0x11223344, 0x11223344, 0x11223344};
    const void* levels[] = {same};
    ASSERT_TRUE(ImgTgaEncode(levels, nullptr, IMG_FMT_ARGB_8888, {4, 1}, 1, &out));
    ASSERT_EQ(out.Count(), 18u + 5 + 26);
    EXPECT_EQ(out.Data()[2], 2 | 8);
    // Eight alpha bits and no top-down flag, so files are written bottom-up.
    EXPECT_EQ(out.Data()[17], 8);
    EXPECT_EQ(out.Data()[18], 0x83);
    EXPECT_EQ(LeRead32(out.Data() + 19), 0x11223344u);
    EXPECT_EQ(std::memcmp(out.Data() + out.Count() - 18, "TRUEVISION-XFILE.", 18), 0);

    const u32 distinct[2] = {1, 2};
    levels[0] = distinct;
    ASSERT_TRUE(ImgTgaEncode(levels, nullptr, IMG_FMT_ARGB_8888, {2, 1}, 1, &out));
    // Two distinct pixels would need a packet byte plus 8, so the encoder falls back to plain type
    // 2. Offset 22 is then the second pixel.
    ASSERT_EQ(out.Count(), 18u + 8 + 26);  // the encoded 9 bytes are not fewer than 8
    EXPECT_EQ(out.Data()[2], 2);
    EXPECT_EQ(LeRead32(out.Data() + 22), 2u);

    for (u32 format : {IMG_FMT_XRGB_8888, IMG_FMT_RGB_565, IMG_FMT_DXT1})
        EXPECT_FALSE(ImgTgaEncode(levels, nullptr, format, {2, 1}, 1, &out)) << format;
    EXPECT_FALSE(ImgTgaEncode(levels, nullptr, IMG_FMT_ARGB_8888, {1, 1}, 2, &out));
}

TEST(ImgTgaFileTest, EveryWritableFormatReadsBackAsItself) {
    const ImgSize size{5, 3};
    for (u32 format : {IMG_FMT_ARGB_8888, IMG_FMT_ARGB_1555, IMG_FMT_RGB_888, IMG_FMT_RGB_555, IMG_FMT_L_8,
                       IMG_FMT_A_8, IMG_FMT_P_8}) {
        SCOPED_TRACE(format);
        u32* palette = nullptr;
        void* source = ImgMemAlloc(format, size, 1, &palette);
        const u32 bytes = size.width * size.height * ImgFmtGetBitsPerPixel(format) / 8;
        auto* pixels = static_cast<u8*>(ImgLevels(source)[0]);
        // A run in the top row, the rest distinct.
        for (u32 i = 0; i < bytes; ++i) pixels[i] = i < bytes / 3 ? 0x81 : u8(i * 13 + 1);
        // The top bit of a 555 pixel carries no colour. It is the high bit of every odd byte and
        // is cleared so that the byte comparison does not depend on it.
        if (format == IMG_FMT_RGB_555)
            for (u32 i = 1; i < bytes; i += 2) pixels[i] &= 0x7F;
        // The second pass matters only with a palette; other formats leave the loop after the
        // first.
        for (u32 alphaTop : {0xFFu, 0x80u}) {
            // One entry that is not opaque is enough to need 32-bit map entries; with all alphas
            // at 0xFF the map is written with 24 bits. For large i the product carries into bit
            // 24, where the alpha of 0xFF hides it.
            if (palette)
                for (u32 i = 0; i < 256; ++i) palette[i] = (i == 7 ? alphaTop : 0xFF) << 24 | i * 0x010203;
            Array<u8> out;
            ASSERT_TRUE(ImgTgaEncode(ImgLevels(source), palette, format, size, 1, &out));
            if (palette) {
                EXPECT_EQ(out.Data()[7], alphaTop == 0xFF ? 24 : 32);
            }
            u32 read = IMG_FMT_NONE, levels = 0;
            ImgSize readSize{};
            void* image = nullptr;
            u32* readPalette = nullptr;
            ASSERT_EQ(GrImageLoadFromMemory(out.Count(), out.Data(), &image, palette ? &readPalette : nullptr,
                                            &read, &readSize, &levels),
                      1u);
            EXPECT_EQ(read, format);
            EXPECT_EQ(readSize.width, size.width);
            EXPECT_EQ(std::memcmp(ImgLevels(image)[0], pixels, bytes), 0);
            if (palette) {
                EXPECT_EQ(std::memcmp(readPalette, palette, 1024), 0);
            }
            MemFree(image);
            if (!palette) break;
        }
        // The source outlives both passes, since each encodes the same pixels, while the loaded
        // image is freed in each pass.
        MemFree(source);
    }
}

TEST(ImgTgaFileTest, FormatAloneIsReportedWithoutDecoding) {
    const Bytes file = Tga(2, 24, 0, 4, 2, 24);
    GrImageSetDecoderForTest(IMG_PROBE_COUNT - 1, [](const void*, u32, u32, ImgSize, u32, void*, void*) {
        ADD_FAILURE() << "decoded";
        return false;
    });
    u32 format = IMG_FMT_NONE, levels = 0;
    ImgSize size{};
    // A null image pointer asks for format, size and level count alone.
    EXPECT_EQ(GrImageLoadFromMemory(u32(file.size()), file.data(), nullptr, nullptr, &format, &size, &levels),
              1u);
    // The replacement outlasts the call above, so it is removed here; otherwise a later load
    // through this slot would run into the failure.
    GrImageSetDecoderForTest(IMG_PROBE_COUNT - 1, nullptr);
    EXPECT_EQ(format, IMG_FMT_RGB_888);
    EXPECT_EQ(size.width, 4u);
    EXPECT_EQ(size.height, 2u);
    EXPECT_EQ(levels, 1u);
}
