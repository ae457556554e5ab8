// PCX and DCX files: which headers are read, run coding in both directions, and mip chains as pages.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"

namespace {

using Bytes = std::vector<u8>;

// A page of `planes` planes with the coded data given; kind 1 of one plane gets a palette block.
Bytes Pcx(u16 width, u16 height, u8 planes, u16 kind, const Bytes& data) {
    Bytes file(128, 0);
    file[0] = 10;
    file[1] = 5;
    file[2] = 1;
    file[3] = 8;
    // The header stores the last column and row, with the first ones left at 0, so a width of 2 is
    // written as 1.
    LeWrite16(&file[8], u16(width - 1));
    LeWrite16(&file[10], u16(height - 1));
    file[65] = planes;
    LeWrite16(&file[66], width);
    LeWrite16(&file[68], kind);
    file.insert(file.end(), data.begin(), data.end());
    // The palette block is the mark 12 and 768 bytes, always the last 769 bytes of the file. Entry
    // i is (i, i + 1, i + 2), wrapping at 255.
    if (planes == 1 && kind == 1) {
        file.push_back(12);
        for (u32 i = 0; i < 256; ++i)
            for (u32 c = 0; c < 3; ++c) file.push_back(u8(i + c));
    }
    return file;
}

// A grey page of one value: one run per line.
Bytes GreyPage(u16 width, u16 height, u8 value) {
    Bytes data;
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; x += 63) {
            // The low six bits hold the run length, so 63 is the longest. A 64-pixel line becomes
            // a run of 63 and a run of 1.
            data.push_back(u8(0xC0 | (width - x < 63 ? width - x : 63)));
            data.push_back(value);
        }
    return Pcx(width, height, 1, 2, data);
}

Bytes Dcx(const std::vector<Bytes>& pages, bool terminator = true) {
    // Room for the magic number, one offset per page and, if wanted, a zero that ends the list.
    // The space is reserved before any page is added, so the offsets taken from the file size
    // below are final: with two pages the first one starts at 16.
    Bytes file(4 + 4 * pages.size() + (terminator ? 4 : 0), 0);
    LeWrite32(&file[0], 0x3ADE68B1);
    for (size_t i = 0; i < pages.size(); ++i) {
        LeWrite32(&file[4 + 4 * i], u32(file.size()));
        file.insert(file.end(), pages[i].begin(), pages[i].end());
    }
    return file;
}

// The defaults are what a test sees if the header reader refuses a file and writes nothing.
struct Probe {
    bool ok = false;
    u32 format = IMG_FMT_NONE;
    ImgSize size{};
    u32 levels = 0;
};

Probe PcxProbe(const Bytes& file) {
    Probe p;
    p.ok = ImgPcxTest(file.data(), u32(file.size()), &p.format, &p.size, &p.levels);
    return p;
}

Probe DcxProbe(const Bytes& file) {
    Probe p;
    p.ok = ImgDcxTest(file.data(), u32(file.size()), &p.format, &p.size, &p.levels);
    return p;
}

}  // namespace

TEST(ImgPcxFileTest, HeadersReadAsTheirFormats) {
    Bytes padded = Pcx(3, 1, 1, 2, {1, 2, 3});
    LeWrite16(&padded[66], 4);
    Bytes noMark = Pcx(2, 1, 1, 1, {1, 2});
    // The mark is the first of the last 769 bytes, so this breaks just that byte and leaves the
    // palette in place.
    noMark[noMark.size() - 769] = 11;
    Bytes version4 = Pcx(2, 1, 1, 2, {1, 2});
    version4[1] = 4;
    struct Case {
        const char* what;
        Bytes file;
        bool ok;
        u32 format;
    };
    // The row with too few bytes has 3 lines of 3 planes, 9 plane lines, but only 8 bytes, and
    // each plane line needs at least one. The last row is one byte short of the 128-byte header.
    const Case cases[] = {
        {"three planes", Pcx(2, 1, 3, 1, {1, 2, 3, 4, 5, 6}), true, IMG_FMT_RGB_888},
        {"grey", Pcx(2, 1, 1, 2, {1, 2}), true, IMG_FMT_L_8},
        {"paletted", Pcx(2, 1, 1, 1, {1, 2}), true, IMG_FMT_P_8},
        {"bytes per line padded to width + 1", padded, false, 0},
        {"palette block without its mark", noMark, false, 0},
        {"version 4", version4, false, 0},
        {"two planes", Pcx(2, 1, 2, 2, {1, 2}), false, 0},
        {"fewer bytes than plane lines", Pcx(2, 3, 3, 2, {1, 2, 3, 4, 5, 6, 7, 8}), false, 0},
        {"header only", Bytes(127, 10), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Probe p = PcxProbe(c.file);
        EXPECT_EQ(p.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(p.format, c.format);
        }
    }
}

TEST(ImgPcxFileTest, RunsStayInTheirPlaneLine) {
    // 2 x 2 RGB: a run of 3 reds drops its third; runs of one take two bytes, so the data ends
    // early and reads as 0.
    const Bytes file = Pcx(2, 2, 3, 1, {0xC3, 9, 0xC1, 0xC5, 7, 8, 1, 0xC1, 2, 0xC1, 3, 0xC1});
    void* image = ImgMemAlloc(IMG_FMT_RGB_888, {2, 2}, 1);
    ASSERT_TRUE(ImgPcxDecode(file.data(), u32(file.size()), IMG_FMT_RGB_888, {2, 2}, 1, image, nullptr));
    // Memory order blue, green, red: plane 0 (red) goes to byte 2.
    const u8 expected[] = {8, 0xC5, 9, 1, 7, 9, 0, 0, 2, 0, 0, 3};
    EXPECT_EQ(std::memcmp(ImgLevels(image)[0], expected, sizeof expected), 0);
    MemFree(image);
}

TEST(ImgPcxFileTest, WrittenFiles) {
    Array<u8> out;
    const u8 grey[4] = {200, 200, 200, 200};
    const void* levels[] = {grey};
    ASSERT_TRUE(ImgPcxEncode(levels, nullptr, IMG_FMT_L_8, {4, 1}, 1, &out));
    // The header, one run of two bytes and the palette block of 769 bytes, which is written for
    // grey pages too.
    ASSERT_EQ(out.Count(), 128u + 2 + 769);
    // 0xC4 is a run of four and 0xC8 is the value 200.
    EXPECT_EQ(out.Data()[128], 0xC4);
    EXPECT_EQ(out.Data()[129], 0xC8);
    EXPECT_EQ(LeRead16(out.Data() + 68), 2u);
    EXPECT_EQ(out.Data()[130], 12);
    EXPECT_EQ(out.Data()[131 + 3 * 77 + 1], 77);  // a grey ramp
    EXPECT_EQ(out.Data()[16], 240);               // the header's 16 colours are the last 16
    // Single bytes of 192 or more are runs of one; a second page goes after the first.
    const u8 high[3] = {1, 200, 2};
    levels[0] = high;
    ASSERT_TRUE(ImgPcxEncode(levels, nullptr, IMG_FMT_L_8, {3, 1}, 1, &out));
    // The same array is used again, so the second page starts at 899, the length of the first. A
    // plain 200 would read as a run code, hence the 0xC1 before it, while 1 and 2 stand alone.
    EXPECT_EQ(Bytes(out.Data() + 899 + 128, out.Data() + 899 + 132), (Bytes{1, 0xC1, 200, 2}));
    for (u32 format : {IMG_FMT_ARGB_8888, IMG_FMT_A_8, IMG_FMT_RGB_565})
        EXPECT_FALSE(ImgPcxEncode(levels, nullptr, format, {1, 1}, 1, &out)) << format;
    EXPECT_FALSE(ImgPcxEncode(levels, nullptr, IMG_FMT_L_8, {1, 1}, 2, &out));
}

TEST(ImgPcxFileTest, EveryWritableFormatReadsBackAsItself) {
    const ImgSize size{70, 3};  // a run longer than 63
    for (u32 format : {IMG_FMT_RGB_888, IMG_FMT_L_8, IMG_FMT_P_8}) {
        SCOPED_TRACE(format);
        u32* palette = nullptr;
        void* source = ImgMemAlloc(format, size, 1, &palette);
        const u32 bytes = size.width * size.height * ImgFmtGetBitsPerPixel(format) / 8;
        auto* pixels = static_cast<u8*>(ImgLevels(source)[0]);
        // The first half is one value above 0xC0, which covers the whole first line of 70 and
        // forces a run to be split at 63. The second half varies, mixing single bytes with values
        // that need a run code.
        for (u32 i = 0; i < bytes; ++i) pixels[i] = i < bytes / 2 ? 0xD0 : u8(i * 29);
        if (palette)
            for (u32 i = 0; i < 256; ++i) palette[i] = 0xFF000000 | i * 0x050301;
        for (const char16_t* ext : {u"pcx", u"dcx"}) {
            Array<u8> out;
            ASSERT_EQ(GrImageEncodeToMemory(&out, ext, ImgLevels(source), palette, format, size, 1), 1u);
            void* image = nullptr;
            u32* readPalette = nullptr;
            u32 read = IMG_FMT_NONE;
            // The palette is asked for only with the paletted format; without that request the
            // pixels would come back as RGB 888, as the next test shows.
            ASSERT_EQ(GrImageLoadFromMemory(out.Count(), out.Data(), &image, palette ? &readPalette : nullptr,
                                            &read, nullptr, nullptr),
                      1u);
            EXPECT_EQ(read, format);
            EXPECT_EQ(std::memcmp(ImgLevels(image)[0], pixels, bytes), 0);
            if (palette) {
                EXPECT_EQ(std::memcmp(readPalette, palette, 1024), 0);
            }
            MemFree(image);
        }
        MemFree(source);
    }
}

TEST(ImgPcxFileTest, PalettedFileWithFormatOnlyIsDecodedAsRgb) {
    const Bytes file = Pcx(2, 1, 1, 1, {1, 2});
    u32 format = IMG_FMT_NONE;
    EXPECT_EQ(
        GrImageLoadFromMemory(u32(file.size()), file.data(), nullptr, nullptr, &format, nullptr, nullptr),
        1u);
    EXPECT_EQ(format, IMG_FMT_RGB_888);
}

TEST(ImgDcxFileTest, PagesMakeLevels) {
    const Bytes chain = Dcx({GreyPage(64, 64, 1), GreyPage(32, 32, 2), GreyPage(16, 16, 3)});
    Probe p = DcxProbe(chain);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.levels, 3u);
    EXPECT_EQ(p.format, IMG_FMT_L_8);
    EXPECT_EQ(p.size.width, 64u);
    void* image = nullptr;
    u32 levels = 0;
    ASSERT_EQ(
        GrImageLoadFromMemory(u32(chain.size()), chain.data(), &image, nullptr, nullptr, nullptr, &levels),
        1u);
    EXPECT_EQ(levels, 3u);
    // Byte 255 is the last pixel of the 16 x 16 level, so the whole page must have been read into
    // it.
    EXPECT_EQ(static_cast<u8*>(ImgLevels(image)[2])[255], 3);
    MemFree(image);

    // 32 x 16 is not half of 64 x 64 on both sides, so the pages do not form a chain.
    EXPECT_FALSE(DcxProbe(Dcx({GreyPage(64, 64, 1), GreyPage(32, 16, 2)})).ok);
    // The second page has the right size and enough data (6 bytes for 6 plane lines); what rules
    // it out is its format, RGB after grey.
    EXPECT_FALSE(DcxProbe(Dcx({GreyPage(4, 4, 1), Pcx(2, 2, 3, 1, {0xC2, 1, 0xC2, 1, 0xC2, 1})})).ok);
    Bytes unordered = Dcx({GreyPage(2, 2, 1), GreyPage(1, 1, 2)});
    // Gives the second page the offset of the first. Offsets have to increase from page to page.
    LeWrite32(&unordered[8], LeRead32(&unordered[4]));
    EXPECT_FALSE(DcxProbe(unordered).ok);
    EXPECT_FALSE(DcxProbe(Dcx({})).ok);

    // A 2 x 2 page and three 1 x 1 pages: only the two levels the size has.
    const Bytes repeated = Dcx({GreyPage(2, 2, 1), GreyPage(1, 1, 2), GreyPage(1, 1, 3), GreyPage(1, 1, 4)});
    p = DcxProbe(repeated);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.levels, 2u);
    ASSERT_EQ(GrImageLoadFromMemory(u32(repeated.size()), repeated.data(), &image, nullptr, nullptr, nullptr,
                                    &levels),
              1u);
    EXPECT_EQ(levels, 2u);
    // Level 1 comes from the first of the three 1 x 1 pages; the others are ignored.
    EXPECT_EQ(static_cast<u8*>(ImgLevels(image)[1])[0], 2);
    MemFree(image);
}

TEST(ImgDcxFileTest, WrittenHeaders) {
    const u8 pixel = 5;
    // One pointer more than the limit of 1024, all to the same pixel, so even the refused count
    // below has a full array behind it.
    std::vector<const void*> levels(1025, &pixel);
    Array<u8> out;
    ASSERT_TRUE(ImgDcxEncode(levels.data(), nullptr, IMG_FMT_L_8, {1, 1}, 1024, &out));
    EXPECT_EQ(LeRead32(out.Data()), 0x3ADE68B1u);
    // 4 + 1024 x 4 = 4100: a full list has no ending zero. Two pages do have one, so their first
    // page starts at 4 + 3 x 4 = 16.
    EXPECT_EQ(LeRead32(out.Data() + 4), 4100u);
    EXPECT_EQ(out.Data()[4100], 10);
    // The value 5 is below 192 and takes a single byte, so a page is 128 + 1 + 769 = 898 bytes
    // long.
    EXPECT_EQ(LeRead32(out.Data() + 8), 4100u + 128 + 1 + 769);
    Probe p = DcxProbe(Bytes(out.Data(), out.Data() + out.Count()));
    EXPECT_TRUE(p.ok);
    // A 1 x 1 image has only one level, however many pages the file holds.
    EXPECT_EQ(p.levels, 1u);

    Array<u8> two;
    ASSERT_TRUE(ImgDcxEncode(levels.data(), nullptr, IMG_FMT_L_8, {1, 1}, 2, &two));
    EXPECT_EQ(LeRead32(two.Data() + 4), 16u);
    EXPECT_EQ(LeRead32(two.Data() + 12), 0u);
    for (u32 count : {0u, 1025u}) {
        Array<u8> refused;
        EXPECT_FALSE(ImgDcxEncode(levels.data(), nullptr, IMG_FMT_L_8, {1, 1}, count, &refused)) << count;
        // The count is checked before anything is written, so the array stays empty.
        EXPECT_EQ(refused.Count(), 0u);
    }
    // A page that cannot be written leaves what was written before it.
    Array<u8> failed;
    EXPECT_FALSE(ImgDcxEncode(levels.data(), nullptr, IMG_FMT_A_8, {1, 1}, 1, &failed));
    // The magic number, one offset and the ending zero, 4 bytes each, are already there when the
    // page is refused.
    EXPECT_EQ(failed.Count(), 12u);
}
