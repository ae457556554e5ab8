// The image API: allocation, blits with their reports, mips, scaling, loading with a palette out,
// saving with a maximum level count.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/File.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgBlt.h"
#include "Os/tests/ExeTestReport.h"

namespace {

struct Report {
    std::u16string name;
    u32 dest, src, flags;
};
// Global because the hook is a lambda without captures. Constructing a Reports empties it, so the
// entries belong to the newest one.
std::vector<Report> g_reports;

// Collects the reports of conversions through ARGB 8888 while it lives.
struct Reports {
    Reports() {
        g_reports.clear();
        ImgSetNoDirectBlitterHook([](const char16_t* name, u32 dest, u32 src, u32 flags) {
            g_reports.push_back({name, dest, src, flags});
        });
    }
    // Unhooking here keeps conversions in later tests from being recorded, even when a failed
    // ASSERT leaves the test early.
    ~Reports() { ImgSetNoDirectBlitterHook(nullptr); }
};

// A pair of formats without palettes that has no direct blitter but both halves through ARGB 8888.
bool FindIndirectPair(u32* dest, u32* src) {
    // Searching the blitter table avoids naming a fixed pair, which would stop testing the
    // indirect path once somebody added a direct blitter for it. IMG_FMT_NONE serves as the end of
    // the format values.
    for (u32 d = 0; d < IMG_FMT_NONE; ++d)
        for (u32 s = 0; s < IMG_FMT_NONE; ++s) {
            if (d == s || d == IMG_FMT_P_8 || s == IMG_FMT_P_8) continue;
            if (!ImgBltFind(d, s, 0) && ImgBltFind(IMG_FMT_ARGB_8888, s, 0) && ImgBltFind(d, IMG_FMT_ARGB_8888, 0)) {
                *dest = d;
                *src = s;
                return true;
            }
        }
    return false;
}

// The count is in pixels, not bytes.
void Fill32(void* level, u32 count, u32 value) {
    for (u32 i = 0; i < count; ++i) LeWrite32(static_cast<u8*>(level) + i * 4, value);
}

// Level `level` of a DXT1 image as ARGB 8888 pixels.
std::vector<u32> DecodeDxt1(void* image, ImgSize size, u32 level) {
    const ImgSize s{std::max(size.width >> level, 1u), std::max(size.height >> level, 1u)};
    std::vector<u32> pixels(size_t(s.width) * s.height);
    void* const dest[1] = {pixels.data()};
    // One-element arrays and the level's own size present the wanted level to the blit as a
    // complete one-level image.
    const void* const src[1] = {ImgLevels(image)[level]};
    GrImageBlt(dest, nullptr, IMG_FMT_ARGB_8888, src, nullptr, IMG_FMT_DXT1, s, 1, 0);
    return pixels;
}

TEST(GrImageTest, AllocHandsOutThePaletteOfP8Only) {
    // Starts as a non-null value, so the null check below proves that the call wrote to it.
    u32* palette = reinterpret_cast<u32*>(1);
    void* rgb = GrImageAlloc(IMG_FMT_RGB_565, {8, 4}, 0, &palette);
    EXPECT_EQ(palette, nullptr);
    // A count of 0 asked for the full chain: 8 x 4, 4 x 2, 2 x 1 and 1 x 1 make 4 levels.
    EXPECT_TRUE(ImgMemValidate(rgb, IMG_FMT_RGB_565, {8, 4}, 4));
    GrImageFree(rgb);
    void* p8 = GrImageAlloc(IMG_FMT_P_8, {8, 4}, 2, &palette);
    ASSERT_NE(palette, nullptr);
    EXPECT_TRUE(ImgMemValidate(p8, IMG_FMT_P_8, {8, 4}, 2, true));
    palette[255] = 1;  // the whole area is the caller's
    GrImageFree(p8);
    // The longer side decides: 256 halves down to 1 in 8 steps, which makes 9 levels.
    EXPECT_EQ(GrImageGetLevelCount({256, 128}), 9u);
    EXPECT_EQ(GrImageGetLevelCount({1, 1}), 1u);
}

TEST(GrImageTest, BlitThroughArgbIsReportedOnce) {
    u32 dest = 0, src = 0;
    ASSERT_TRUE(FindIndirectPair(&dest, &src));
    const ImgSize size{8, 8};
    void* from = GrImageAlloc(src, size, 0);
    void* to = GrImageAlloc(dest, size, 0);
    // Clears all 4 levels of the 8 x 8 chain, so the blit reads defined pixels.
    for (u32 i = 0; i < 4; ++i) std::memset(ImgLevels(from)[i], 0, size_t(ImgCalcLevelBytes(src, size, i)));
    {
        Reports r;
        GrImageBlt(ImgLevels(to), nullptr, dest, ImgLevels(from), nullptr, src, size, 0, 0);
        // One blit must give one report, although it goes through two conversions. This has to be
        // an ASSERT, as the next lines index the first entry.
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0].name, u"GrImageBlt()");
        EXPECT_EQ(g_reports[0].dest, dest);
        EXPECT_EQ(g_reports[0].src, src);
        // A direct blitter is not reported.
        void* copy = GrImageAlloc(dest, size, 1);
        // Source and destination share a format here, so the count must stay at 1.
        GrImageBlt(ImgLevels(copy), nullptr, dest, ImgLevels(to), nullptr, dest, size, 1, 0);
        EXPECT_EQ(g_reports.size(), 1u);
        GrImageFree(copy);
    }
    GrImageFree(from);
    GrImageFree(to);
}

TEST(GrImageTest, BlitOfP8WithoutPaletteIsAFailedCheck) {
    void* p8 = GrImageAlloc(IMG_FMT_P_8, {4, 4}, 1);
    void* argb = GrImageAlloc(IMG_FMT_ARGB_8888, {4, 4}, 1);
    // The statement runs in a child process, so both images still belong to this one and are freed
    // below. The empty pattern accepts any message.
    EXPECT_DEATH(GrImageBlt(ImgLevels(argb), nullptr, IMG_FMT_ARGB_8888, ImgLevels(p8), nullptr, IMG_FMT_P_8,
                            {4, 4}, 1, 0),
                 "");
    GrImageFree(p8);
    GrImageFree(argb);
}

TEST(GrImageTest, DepalettizeConvertsEveryLevelAndFreesTheOld) {
    const ImgSize size{4, 4};
    u32* palette = nullptr;
    void* image = GrImageAlloc(IMG_FMT_P_8, size, 0, &palette);
    // A grey ramp: entry i has i in all three colour channels, so the check below does not depend
    // on their byte order.
    for (u32 i = 0; i < 256; ++i) palette[i] = 0xFF000000 | i * 0x010101;
    // Each level gets its own index, 10, 11 or 12, so levels that were mixed up or skipped would
    // show.
    for (u32 i = 0; i < 3; ++i) std::memset(ImgLevels(image)[i], int(10 + i), size_t(ImgCalcLevelBytes(IMG_FMT_P_8, size, i)));
    // The conversion frees the old image that the palette was handed out with, so it is given a
    // copy with a life of its own.
    std::vector<u32> keep(palette, palette + 256);
    Reports r;
    Depalettize(&image, keep.data(), IMG_FMT_RGB_888, size, 3);
    ASSERT_TRUE(ImgMemValidate(image, IMG_FMT_RGB_888, size, 3));
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(static_cast<u8*>(ImgLevels(image)[i])[0], 10 + i) << i;
    // An empty list passes too: the test does not demand an indirect conversion, only that any
    // report carries the right name and source format.
    for (const Report& rep : g_reports) {
        EXPECT_EQ(rep.name, u"Depalettize()");
        EXPECT_EQ(rep.src, u32{IMG_FMT_P_8});
    }
    GrImageFree(image);
}

TEST(GrImageTest, GenerateMipsRebuildsEveryLevelBelowTheFirst) {
    const ImgSize size{256, 128};
    void* image = GrImageAlloc(IMG_FMT_ARGB_8888, size, 0);
    Fill32(ImgLevels(image)[0], 256 * 128, 0xFF336699);
    for (u32 k = 1; k < 9; ++k) {
        const ImgSize s{std::max(256u >> k, 1u), std::max(128u >> k, 1u)};
        // A value unlike the base colour, so that a level left unbuilt fails the check. A flat
        // base must stay exactly flat at every size, down to 1 x 1.
        Fill32(ImgLevels(image)[k], s.width * s.height, 0x12345678);
    }
    GrImageGenerateMips(ImgLevels(image), nullptr, IMG_FMT_ARGB_8888, size, 1, 0, 0.5f);
    for (u32 k = 1; k < 9; ++k) EXPECT_EQ(LeRead32(ImgLevels(image)[k]), 0xFF336699u) << k;
    // Other formats go through ARGB 8888; a level before `first` is kept.
    void* dxt = GrImageAlloc(IMG_FMT_DXT1, {16, 16}, 0);
    u32 solid[2];
    ImgDxtMakeSolidBlock(solid, 0xFF00FF00, true);
    // 16 x 16 pixels are 4 x 4 blocks of 8 bytes each.
    for (u32 b = 0; b < 16; ++b) {
        LeWrite32(static_cast<u8*>(ImgLevels(dxt)[0]) + b * 8, solid[0]);
        LeWrite32(static_cast<u8*>(ImgLevels(dxt)[0]) + b * 8 + 4, solid[1]);
    }
    // Zeroed blocks do not decode to green, so whether a level was rebuilt can be seen from its
    // first pixel.
    for (u32 k = 1; k < 5; ++k) std::memset(ImgLevels(dxt)[k], 0, size_t(ImgCalcLevelBytes(IMG_FMT_DXT1, {16, 16}, k)));
    // The range 1 to 3 rebuilds levels 1 and 2 of the five and must leave level 3 zeroed.
    GrImageGenerateMips(ImgLevels(dxt), nullptr, IMG_FMT_DXT1, {16, 16}, 1, 3, 0.5f);
    // Levels are compared with what level 0 decodes to, not with the constant, so rounding in the
    // block format cannot matter.
    const u32 green = DecodeDxt1(dxt, {16, 16}, 0)[0];
    EXPECT_EQ(DecodeDxt1(dxt, {16, 16}, 1)[0], green);
    EXPECT_EQ(DecodeDxt1(dxt, {16, 16}, 2)[0], green);
    EXPECT_NE(DecodeDxt1(dxt, {16, 16}, 3)[0], green);  // end is exclusive
    GrImageFree(dxt);
    GrImageFree(image);
}

TEST(GrImageTest, BltRectOnlyNeedsTheBlockSideAligned) {
    // ARGB 8888 source rectangle (1, 1)-(5, 5) into a DXT1 image at (0, 0).
    void* src = GrImageAlloc(IMG_FMT_ARGB_8888, {8, 8}, 0);
    for (u32 k = 0; k < 4; ++k) {
        const u32 side = 8 >> k;
        Fill32(ImgLevels(src)[k], side * side, 0xFFFF0000);
    }
    void* dest = GrImageAlloc(IMG_FMT_DXT1, {8, 8}, 0);
    // Zeroed blocks decode to black, which marks the pixels that the blit did not touch.
    for (u32 k = 0; k < 4; ++k) std::memset(ImgLevels(dest)[k], 0, size_t(ImgCalcLevelBytes(IMG_FMT_DXT1, {8, 8}, k)));
    // The source corner (1, 1) is no multiple of 4, which is fine for ARGB 8888; the destination
    // corner on the DXT1 side is aligned.
    GrImageBltRect(ImgLevels(dest), nullptr, IMG_FMT_DXT1, {0, 0}, {8, 8}, ImgLevels(src), nullptr,
                   IMG_FMT_ARGB_8888, {1, 1, 5, 5}, {8, 8}, 1, 0);
    const std::vector<u32> top = DecodeDxt1(dest, {8, 8}, 0);
    EXPECT_EQ(top[0] & 0xFFFFFF, 0xFF0000u);
    // Pixel 4 of the first row is the first one of the next block, just right of the 4 x 4 area
    // written.
    EXPECT_EQ(top[4] & 0xFFFFFF, 0u);  // outside the rectangle
    GrImageFree(dest);
    GrImageFree(src);
}

TEST(GrImageTest, BltRectRefusesMisalignedOrOddSizes) {
    void* src = GrImageAlloc(IMG_FMT_DXT1, {8, 8}, 1);
    void* dest = GrImageAlloc(IMG_FMT_DXT1, {8, 8}, 1);
    struct Case {
        ImgPoint at;
        ImgRect rect;
        ImgSize srcSize;
    };
    // Each case breaks one rule and keeps the others, so a missing check cannot hide behind
    // another. In the last one only the stated source size is wrong; the image itself is 8 x 8.
    const Case cases[] = {
        {{2, 0}, {0, 0, 4, 4}, {8, 8}},  // destination x
        {{0, 0}, {0, 2, 4, 6}, {8, 8}},  // source top
        {{0, 0}, {0, 0, 4, 4}, {8, 12}},  // not a power of two
    };
    for (const Case& c : cases)
        EXPECT_DEATH(GrImageBltRect(ImgLevels(dest), nullptr, IMG_FMT_DXT1, c.at, {8, 8}, ImgLevels(src), nullptr,
                                    IMG_FMT_DXT1, c.rect, c.srcSize, 1, 0),
                     "");
    GrImageFree(dest);
    GrImageFree(src);
}

TEST(GrImageTest, ScaleConvertsBothSidesThroughArgb) {
    std::vector<u8> src(4 * 4 * 3);
    // RGB 888 is stored blue first, so the bytes 40 80 C0 are the colour 0xFFC08040 used for the
    // expected value.
    for (size_t i = 0; i < src.size(); i += 3) src[i] = 0x40, src[i + 1] = 0x80, src[i + 2] = 0xC0;
    std::vector<u16> dest(2 * 2, 0);
    GrImageScale(dest.data(), nullptr, IMG_FMT_RGB_565, {2, 2}, src.data(), nullptr, IMG_FMT_RGB_888, {4, 4}, 0.5f);
    // A flat image keeps its colour under any scaling, so the result must equal a direct
    // conversion of that one colour.
    const u16 want = u16(ImgFmtConvertColor(IMG_FMT_RGB_565, IMG_FMT_ARGB_8888, 0xFFC08040));
    for (const u16 v : dest) EXPECT_EQ(v, want);
    // A destination side of 0 must stop at a check.
    EXPECT_DEATH(GrImageScale(dest.data(), nullptr, IMG_FMT_RGB_565, {0, 2}, src.data(), nullptr, IMG_FMT_RGB_888,
                              {4, 4}, 0.5f),
                 "");
}

TEST(GrImageTest, LoadedBlocksHoldTheWholeChain) {
    void* image = GrImageAlloc(IMG_FMT_DXT1, {64, 64}, 1);
    // DXT1 takes half a byte for each pixel, so level 0 is 2048 bytes.
    std::memset(ImgLevels(image)[0], 0x3C, 64 * 64 / 2);
    Array<u8> file;
    ASSERT_EQ(GrImageEncodeToMemory(&file, u"atex", ImgLevels(image), nullptr, IMG_FMT_DXT1, {64, 64}, 1), 1u);
    GrImageFree(image);
    // Both pointers start non-null, so the checks below show that the loader wrote them.
    void* loaded = reinterpret_cast<void*>(1);
    u32* palette = reinterpret_cast<u32*>(1);
    u32 format = 0, levels = 0;
    ImgSize size{};
    ASSERT_EQ(GrImageLoadFromMemory(file.Count(), file.Data(), &loaded, &palette, &format, &size, &levels), 1u);
    EXPECT_EQ(palette, nullptr);
    EXPECT_EQ(levels, 1u);
    // The file holds one level and levels reports 1, yet the loaded block must have room for all 7
    // levels from 64 x 64 down to 1 x 1.
    EXPECT_TRUE(ImgMemValidate(loaded, IMG_FMT_DXT1, {64, 64}, 7));
    EXPECT_EQ(static_cast<u8*>(ImgLevels(loaded)[0])[0], 0x3C);
    GrImageFree(loaded);
    // A palette out without an image out is the caller's misuse.
    EXPECT_DEATH(GrImageLoadFromMemory(file.Count(), file.Data(), nullptr, &palette, &format, nullptr, nullptr), "");
}

TEST(GrImageTest, SaveFileHonoursTheMaximumAndLoadFileReadsItBack) {
    const std::string dir = ExeTestDataDir();
    auto inDir = [&](const char* name) {
        std::u16string p;
        // Turns slashes into backslashes and widens each char by itself, which is right only for
        // ASCII paths.
        for (const char ch : dir + "/" + name) p.push_back(ch == '/' ? u'\\' : char16_t(ch));
        return p;
    };
    const std::u16string path = inDir("mips.dds");
    void* image = GrImageAlloc(IMG_FMT_ARGB_8888, {4, 4}, 0);
    // Each level is filled with its own number, so the last level read back shows which one it
    // was.
    for (u32 k = 0; k < 3; ++k) Fill32(ImgLevels(image)[k], (4 >> k) * (4 >> k), 0xFF000000 | k);
    struct Case {
        u32 maxLevels;
        u32 levels;
    };
    // The maximum 0 saves all 3 levels of a 4 x 4 image, 2 cuts the chain, and 9 is limited to the
    // 3 that exist.
    for (const Case c : {Case{0, 3}, Case{2, 2}, Case{9, 3}}) {
        ASSERT_EQ(GrImageSaveFile(path.c_str(), ImgLevels(image), nullptr, IMG_FMT_ARGB_8888, {4, 4}, c.maxLevels), 1u);
        void* back = nullptr;
        u32 levels = 0;
        ASSERT_EQ(GrImageLoadFile(path.c_str(), &back, nullptr, nullptr, nullptr, &levels), 1u) << c.maxLevels;
        EXPECT_EQ(levels, c.levels) << c.maxLevels;
        EXPECT_EQ(LeRead32(ImgLevels(back)[levels - 1]), 0xFF000000 | (levels - 1));
        GrImageFree(back);
    }
    // A load that fails must also null the image pointer, so a stale value cannot be freed by
    // mistake.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(GrImageLoadFile(inDir("absent.dds").c_str(), &none, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(none, nullptr);
    GrImageFree(image);
}

}  // namespace
