// BMP files: which headers are read and as what, RLE8 in both directions, and what is written.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"

namespace {

using Bytes = std::vector<u8>;

// A 40-byte information header; `tableBytes` of colour table or masks, then `dataBytes` of data.
Bytes Bmp(u32 width, u32 height, u16 bits, u32 compression, u32 tableBytes, u32 dataBytes,
          u32 colorsUsed = 0) {
    // The 14-byte file header and the 40-byte information header make 54 bytes. Everything starts
    // at zero, so the reserved field at 6 and a colour table that a test does not fill read as 0.
    Bytes file(54 + tableBytes + dataBytes, 0);
    file[0] = 'B';
    file[1] = 'M';
    LeWrite32(&file[2], u32(file.size()));
    LeWrite32(&file[10], 54 + tableBytes);
    LeWrite32(&file[14], 40);
    LeWrite32(&file[18], width);
    LeWrite32(&file[22], height);
    LeWrite16(&file[26], 1);
    LeWrite16(&file[28], bits);
    LeWrite32(&file[30], compression);
    // The image size field repeats `dataBytes` as given, so a caller asking for fewer bytes than
    // the rows need gets a header that admits it.
    LeWrite32(&file[34], dataBytes);
    LeWrite32(&file[46], colorsUsed);
    // Only the data gets a pattern. The table or masks stay zero until the caller writes them.
    for (u32 i = 54 + tableBytes; i < file.size(); ++i) file[i] = u8(i * 5);
    return file;
}

// Compression 3 puts the three channel masks, 12 bytes, between the header and the pixels, which
// is where a colour table would lie. The data is two rows of two pixels, each row rounded up to
// four bytes: at 24 bits 6 becomes 8, so 16 in all.
Bytes Fields(u16 bits, u32 red, u32 green, u32 blue) {
    Bytes file = Bmp(2, 2, bits, 3, 12, 2 * ((2 * bits / 8 + 3) & ~3u));
    LeWrite32(&file[54], red);
    LeWrite32(&file[58], green);
    LeWrite32(&file[62], blue);
    return file;
}

struct BmpProbe {
    bool ok = false;
    u32 format = IMG_FMT_NONE;
};

// Runs the header test alone, without decoding. Size and level count are required as outputs but
// dropped here.
BmpProbe ProbeBmp(const Bytes& file) {
    BmpProbe p;
    ImgSize size{};
    u32 levels = 0;
    p.ok = ImgBmpTest(file.data(), u32(file.size()), &p.format, &size, &levels);
    return p;
}

// Decodes through the loader with its palette; the level's bytes (and the palette) returned.
Bytes Load(const Bytes& file, u32* format, std::vector<u32>* palette = nullptr) {
    void* image = nullptr;
    u32* pal = nullptr;
    ImgSize size{};
    if (!GrImageLoadFromMemory(u32(file.size()), file.data(), &image, &pal, format, &size, nullptr))
        return {};
    const auto* level = static_cast<const u8*>(ImgLevels(image)[0]);
    // The byte count comes from bits per pixel with no row rounding, so a comparison with the
    // result also shows that the file's row padding is gone.
    Bytes pixels(level, level + size.width * size.height * ImgFmtGetBitsPerPixel(*format) / 8);
    // The palette has to be copied before the image is freed. On a format without one `pal` stays
    // null and the caller's vector is left as it was.
    if (palette && pal) palette->assign(pal, pal + 256);
    MemFree(image);
    return pixels;
}

}  // namespace

TEST(ImgBmpFileTest, HeadersReadAsTheirFormats) {
    Bytes sizeOff = Bmp(2, 2, 24, 0, 0, 16);
    // The file has 70 bytes and its size field now says 71.
    LeWrite32(&sizeOff[2], u32(sizeOff.size() + 1));
    Bytes topDown = Bmp(2, 2, 24, 0, 0, 16);
    // This is -2 as a signed height, the BMP way of marking rows stored top first.
    LeWrite32(&topDown[22], 0xFFFFFFFE);
    Bytes infoPastBlock = Bmp(1, 1, 24, 0, 0, 4);
    // A header of 44 bytes would end at 14 + 44 = 58, beyond the data offset of 54, although the
    // file itself is 58 bytes long.
    LeWrite32(&infoPastBlock[14], 44);
    struct Case {
        const char* what;
        Bytes file;
        bool ok;
        u32 format;
    };
    // Plain 32-bit pixels read as RGB_888, while the same depth with 8-8-8 masks reads as
    // XRGB_8888. Two table entries fill the 8 bytes before the data and a third would need 12. The
    // 24-bit rows take 2 x 8 = 16 bytes, so 15 is refused, but RLE8 passes with 2 bytes because
    // its size says nothing about the rows.
    const Case cases[] = {
        {"24-bit", Bmp(2, 2, 24, 0, 0, 16), true, IMG_FMT_RGB_888},
        {"32-bit uncompressed", Bmp(2, 2, 32, 0, 0, 16), true, IMG_FMT_RGB_888},
        {"16-bit uncompressed", Bmp(2, 2, 16, 0, 0, 8), true, IMG_FMT_RGB_555},
        {"8-bit", Bmp(2, 2, 8, 0, 8, 8, 2), true, IMG_FMT_P_8},
        {"RLE8", Bmp(2, 2, 8, 1, 0, 2), true, IMG_FMT_P_8},
        {"32-bit fields 8-8-8", Fields(32, 0xFF0000, 0xFF00, 0xFF), true, IMG_FMT_XRGB_8888},
        {"24-bit fields 8-8-8", Fields(24, 0xFF0000, 0xFF00, 0xFF), true, IMG_FMT_RGB_888},
        {"16-bit fields 5-6-5", Fields(16, 0xF800, 0x7E0, 0x1F), true, IMG_FMT_RGB_565},
        {"16-bit fields 5-5-5", Fields(16, 0x7C00, 0x3E0, 0x1F), true, IMG_FMT_RGB_555},
        {"16-bit fields 8-8-8: too wide", Fields(16, 0xFF0000, 0xFF00, 0xFF), false, 0},
        {"fields naming nothing", Fields(32, 0xF0, 0xF, 0x1), false, 0},
        {"RLE8 of 24 bits", Bmp(2, 2, 24, 1, 0, 16), false, 0},
        {"compression 2", Bmp(2, 2, 8, 2, 0, 2), false, 0},
        {"size field one byte off", sizeOff, false, 0},
        {"top-down", topDown, false, 0},
        {"information header past the block", infoPastBlock, false, 0},
        {"colours used past the data offset", Bmp(2, 2, 8, 0, 8, 8, 3), false, 0},
        {"image size short of the rows", Bmp(2, 2, 24, 0, 0, 15), false, 0},
        {"4-bit", Bmp(2, 2, 4, 0, 0, 8), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BmpProbe p = ProbeBmp(c.file);
        EXPECT_EQ(p.ok, c.ok);
        // Refused cases carry a placeholder format, so it is compared only for accepted ones.
        if (c.ok) {
            EXPECT_EQ(p.format, c.format);
        }
    }
}

// Checks the pixels through the whole loader: row order, dropped bytes, truncated data and palette
// expansion.
TEST(ImgBmpFileTest, PixelsAndPalettes) {
    // A 32-bit file drops its fourth byte.
    Bytes file = Bmp(1, 2, 32, 0, 0, 8);
    // BMP rows run from the bottom up, so the bytes at 54 are the lower row and come out last.
    const u8 bottom[] = {1, 2, 3, 4}, top[] = {5, 6, 7, 8};
    std::memcpy(&file[54], bottom, 4);
    std::memcpy(&file[58], top, 4);
    u32 format = IMG_FMT_NONE;
    EXPECT_EQ(Load(file, &format), (Bytes{5, 6, 7, 1, 2, 3}));
    // Rows that do not fit are refused, before anything is allocated, when the image size does
    // not vouch for them.
    Bytes cut = Bmp(1, 2, 32, 0, 0, 7);
    // The two rows need 2 x 4 = 8 bytes and the file has 7. With the size field zeroed, the
    // shortage shows only in the length of the file.
    LeWrite32(&cut[34], 0);
    EXPECT_FALSE(ProbeBmp(cut).ok);
    EXPECT_TRUE(Load(cut, &format).empty());

    // Two colours in the table: the other 254 entries are opaque black.
    Bytes mapped = Bmp(2, 1, 8, 0, 8, 4, 2);
    // The fourth byte of a table entry is not kept as alpha: 0x00 here and 0x77 in the next entry
    // both come back as 0xFF.
    LeWrite32(&mapped[54], 0x00102030);
    LeWrite32(&mapped[58], 0x77405060);
    // Pixels start at 54 + 8 = 62. The row's two indices are followed by two bytes of padding,
    // which the loaded level must not contain.
    mapped[62] = 1;
    mapped[63] = 0;
    std::vector<u32> palette;
    EXPECT_EQ(Load(mapped, &format, &palette), (Bytes{1, 0}));
    ASSERT_EQ(palette.size(), 256u);
    EXPECT_EQ(palette[0], 0xFF102030u);
    EXPECT_EQ(palette[1], 0xFF405060u);
    EXPECT_EQ(palette[2], 0xFF000000u);
    EXPECT_EQ(palette[255], 0xFF000000u);
}

// Decodes small RLE8 streams to pin down what happens to pixels that no run covers.
TEST(ImgBmpFileTest, Rle8Decoding) {
    struct Case {
        const char* what;
        Bytes data;
        u32 width, height;
        Bytes rows;  // top row first
    };
    // The streams fill from the bottom row up, while `rows` is listed top first. In the first case
    // 2 7 writes two sevens, 0 0 blanks the rest of that row with 255, then 1 8 starts the upper
    // row and 0 1 blanks what remains. Pixels jumped over by a delta become 0, not 255: after 1 4,
    // the delta 1 1 moves from column 1 to column 2 of the next row, where the 5 lands.
    const Case cases[] = {
        {"runs and end of line", {2, 7, 0, 0, 1, 8, 0, 1}, 3, 2, {8, 255, 255, 7, 7, 255}},
        {"absolute run with pad", {0, 3, 1, 2, 3, 0, 0, 1}, 3, 2, {255, 255, 255, 1, 2, 3}},
        {"delta fills with 0", {1, 4, 0, 2, 1, 1, 1, 5, 0, 1}, 3, 2, {0, 0, 5, 4, 0, 0}},
        {"end of line blanks a row begun by one", {0, 0, 0, 0, 2, 6, 0, 1}, 2, 3, {6, 6, 255, 255, 255, 255}},
        // The row reached by filling the first exactly is not blanked by the end of line that follows.
        {"filled row then end of line", {2, 6, 0, 0, 2, 9, 0, 1}, 2, 2, {9, 9, 6, 6}},
        {"past the row waits for end of line", {3, 6, 1, 4, 0, 0, 0, 1}, 2, 2, {255, 255, 6, 6}},
        {"absolute run past the row is dropped", {0, 3, 1, 2, 3, 0, 0, 0, 0, 1}, 2, 2, {255, 255, 1, 2}},
        {"data running out blanks the rest", {1, 3}, 2, 2, {255, 255, 3, 255}},
        {"delta past the image", {0, 2, 9, 9}, 2, 2, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A full table of 256 entries puts the stream at 54 + 1024 = 1078. The file ends with the
        // stream, so a case without an end code really runs out of data.
        Bytes file = Bmp(c.width, c.height, 8, 1, 1024, u32(c.data.size()), 256);
        std::memcpy(&file[54 + 1024], c.data.data(), c.data.size());
        u32 format = IMG_FMT_NONE;
        std::vector<u32> palette;
        EXPECT_EQ(Load(file, &format, &palette), c.rows);
    }
}

// Compares the encoders' output byte by byte: offsets, the compression field, palette entries,
// padding and row order.
TEST(ImgBmpFileTest, WrittenFiles) {
    u32 palette[256];
    for (u32 i = 0; i < 256; ++i) palette[i] = 0xFF000000 | i * 0x010101;
    Array<u8> out;
    const u8 same[4] = {9, 9, 9, 9};
    const void* levels[] = {same};
    // Four equal pixels become the pair 4 9 and the end code 0 1, with no end of line between. The
    // data directly follows the table, at 54 + 1024 = 1078.
    ASSERT_TRUE(ImgBmpEncodeRle(levels, palette, IMG_FMT_P_8, {4, 1}, 1, &out));
    ASSERT_EQ(out.Count(), 1078u + 4);
    EXPECT_EQ(LeRead32(out.Data() + 10), 1078u);
    EXPECT_EQ(LeRead32(out.Data() + 30), 1u);
    EXPECT_EQ(LeRead32(out.Data() + 46), 256u);
    // Entry 200 went in as 0xFFC8C8C8. Its alpha is written as 0, the reserved byte of a BMP table
    // entry.
    EXPECT_EQ(LeRead32(out.Data() + 54 + 4 * 200), 0x00C8C8C8u);
    EXPECT_EQ(Bytes(out.Data() + 1078, out.Data() + 1082), (Bytes{4, 9, 0, 1}));

    const u8 distinct[4] = {1, 2, 3, 4};
    levels[0] = distinct;
    // Even as one absolute run these pixels would take eight bytes, 0 4 1 2 3 4 0 1, against four
    // for the plain row. The plain form has two zero bytes after the table, so its data starts at
    // 1080, a multiple of four.
    ASSERT_TRUE(ImgBmpEncodeRle(levels, palette, IMG_FMT_P_8, {4, 1}, 1, &out));
    ASSERT_EQ(out.Count(), 1080u + 4);
    EXPECT_EQ(LeRead32(out.Data() + 10), 1080u);
    EXPECT_EQ(LeRead32(out.Data() + 30), 0u);
    EXPECT_EQ(Bytes(out.Data() + 1078, out.Data() + 1084), (Bytes{0, 0, 1, 2, 3, 4}));

    // Noise falls back to plain rows.
    u8 noise[64 * 8];
    // Neighbours differ by 131, or by 148 at each eighth byte, so no two adjacent pixels are equal
    // and there is no run to gain from.
    for (u32 i = 0; i < sizeof noise; ++i) noise[i] = u8(i * 131 + (i >> 3) * 17);
    levels[0] = noise;
    ASSERT_TRUE(ImgBmpEncodeRle(levels, palette, IMG_FMT_P_8, {64, 8}, 1, &out));
    EXPECT_EQ(LeRead32(out.Data() + 30), 0u);
    EXPECT_EQ(out.Count(), 1080u + sizeof noise);

    const u8 rgb[6] = {1, 2, 3, 4, 5, 6};
    levels[0] = rgb;
    // Without a palette the same alignment moves the data from 54 to 56. Each 3-byte row is padded
    // to 4, the lower row goes first, and the image size of 8 includes the padding.
    ASSERT_TRUE(ImgBmpEncodePlain(levels, nullptr, IMG_FMT_RGB_888, {1, 2}, 1, &out));
    ASSERT_EQ(out.Count(), 56u + 8);
    EXPECT_EQ(LeRead32(out.Data() + 10), 56u);
    EXPECT_EQ(LeRead32(out.Data() + 34), 8u);
    EXPECT_EQ(Bytes(out.Data() + 54, out.Data() + 64), (Bytes{0, 0, 4, 5, 6, 0, 1, 2, 3, 0}));

    for (u32 format : {IMG_FMT_ARGB_8888, IMG_FMT_ARGB_4444, IMG_FMT_ARGB_1555, IMG_FMT_A_8, IMG_FMT_L_8,
                       IMG_FMT_R_32F, IMG_FMT_DXT1})
        EXPECT_FALSE(ImgBmpEncodePlain(levels, nullptr, format, {1, 1}, 1, &out)) << format;
    // The format is one that was just written, so the second level alone causes the refusal.
    EXPECT_FALSE(ImgBmpEncodePlain(levels, nullptr, IMG_FMT_RGB_888, {1, 1}, 2, &out));
}

TEST(ImgBmpFileTest, EveryWritableFormatReadsBackAsItself) {
    // An odd width makes row padding necessary at 8, 16 and 24 bits (3 to 4, 6 to 8 and 9 to 12
    // bytes), so both directions must handle it.
    const ImgSize size{3, 5};
    for (u32 format : {IMG_FMT_XRGB_8888, IMG_FMT_RGB_565, IMG_FMT_RGB_888, IMG_FMT_RGB_555, IMG_FMT_P_8}) {
        SCOPED_TRACE(format);
        u32* palette = nullptr;
        void* source = ImgMemAlloc(format, size, 1, &palette);
        const u32 bytes = size.width * size.height * ImgFmtGetBitsPerPixel(format) / 8;
        auto* pixels = static_cast<u8*>(ImgLevels(source)[0]);
        // Six equal bytes give the first two rows of the 8-bit image something to pack. The
        // following bytes step by 37, so no neighbours match there.
        for (u32 i = 0; i < bytes; ++i) pixels[i] = i < 6 ? 0x42 : u8(i * 37 + 3);
        // Pixels are little-endian, so the odd bytes hold bit 15, which belongs to none of the
        // three 5-bit channels.
        if (format == IMG_FMT_RGB_555)
            for (u32 i = 1; i < bytes; i += 2) pixels[i] &= 0x7F;
        // For high indices the product carries past bit 23 (255 gives 0x02FEFEFF), but the bits
        // land in an alpha byte that is already 0xFF, so each entry stays opaque.
        if (palette)
            for (u32 i = 0; i < 256; ++i) palette[i] = 0xFF000000 | i * 0x030201;
        // The "rle" extension must also produce a readable file for formats that have no RLE8
        // form.
        for (const char16_t* ext : {u"bmp", u"rle"}) {
            Array<u8> out;
            ASSERT_EQ(GrImageEncodeToMemory(&out, ext, ImgLevels(source), palette, format, size, 1), 1u);
            std::vector<u32> readPalette;
            u32 read = IMG_FMT_NONE;
            EXPECT_EQ(Load(Bytes(out.Data(), out.Data() + out.Count()), &read, &readPalette),
                      Bytes(pixels, pixels + bytes));
            // XRGB_8888 has to be written with channel masks to pass, since a plain 32-bit file
            // would come back as RGB_888.
            EXPECT_EQ(read, format);
            if (palette) {
                EXPECT_EQ(std::memcmp(readPalette.data(), palette, 1024), 0);
            }
        }
        MemFree(source);
    }
}

TEST(ImgBmpFileTest, BmpIsTriedBeforeTga) {
    // "M" sets the TGA map bit, whose entry bits lie in the BMP's reserved field: no block is both,
    // so the order shows with the TGA test alone accepting a BMP's bytes once its reserved field is set.
    Bytes file = Bmp(1, 1, 24, 0, 0, 4);
    u32 format = IMG_FMT_NONE, levels = 0;
    ImgSize size{};
    // The returned decoder address tells which file type was recognised. It also proves that these
    // bytes are a valid BMP before one of them is changed.
    EXPECT_EQ(GrImageDetectFormat(file.data(), u32(file.size()), &format, &size, &levels), &ImgBmpDecode);
    file[7] = 24;  // TGA map entry bits; the BMP's reserved field is no longer 0
    EXPECT_FALSE(ImgBmpTest(file.data(), u32(file.size()), nullptr, nullptr, nullptr));
}
