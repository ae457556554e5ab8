// Texture files: detection, the run sections, the mirrored border, truncations and the writer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/tests/ImgTestUtil.h"

namespace {

// An image block of `levels` levels whose words the test sets.
struct Image {
    void* block;
    u32 format;
    ImgSize size;
    u32 levels;

    Image(u32 f, ImgSize s, u32 n) : block(ImgMemAlloc(f, s, n)), format(f), size(s), levels(n) {
        for (u32 i = 0; i < n; ++i) std::memset(Level(i), 0, Bytes(i));
    }
    ~Image() { GrImageFree(block); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    u8* Level(u32 i) const { return static_cast<u8*>(ImgLevels(block)[i]); }
    size_t Bytes(u32 i) const { return size_t(ImgCalcLevelBytes(format, size, i)); }
    u32 Words() const { return ImgFmtGetBitsPerPixel(format) / 2; }
    u32 Get(u32 level, u32 block, u32 word) const {
        return LeRead32(Level(level) + (block * Words() + word) * 4);
    }
    void Put(u32 level, u32 block, u32 word, u32 v) {
        LeWrite32(Level(level) + (block * Words() + word) * 4, v);
    }
    void Random(u32 seed) {
        std::mt19937 rng(seed);
        for (u32 i = 0; i < levels; ++i)
            for (size_t k = 0; k < Bytes(i); ++k) Level(i)[k] = u8(rng());
    }
    std::vector<u8> Write(u32 magic) const {
        Array<u8> out;
        EXPECT_TRUE(ImgAtexWrite(ImgLevels(block), format, size, levels, magic, &out));
        return std::vector<u8>(out.begin(), out.end());
    }
};

// Loads a file; the image block, or null when it is refused.
struct Loaded {
    void* block = nullptr;
    u32 format = IMG_FMT_NONE, levels = 0;
    ImgSize size{};
    explicit Loaded(const std::vector<u8>& file) {
        GrImageLoadFromMemory(u32(file.size()), file.data(), &block, nullptr, &format, &size, &levels);
    }
    ~Loaded() {
        if (block) GrImageFree(block);
    }
    u8* Level(u32 i) const { return static_cast<u8*>(ImgLevels(block)[i]); }
    u32 Get(u32 level, u32 b, u32 word) const {
        return LeRead32(Level(level) + (b * ImgFmtGetBitsPerPixel(format) / 2 + word) * 4);
    }
};

u32 ChunkFlags(const std::vector<u8>& file, u32 level) {
    size_t pos = ATEX_HEAD;
    for (u32 i = 0; i < level; ++i) pos += LeRead32(&file[pos]);
    return LeRead32(&file[pos + 4]);
}

// An interpolated alpha half: endpoints and the same 3-bit code for all sixteen pixels.
void PutAlpha8(Image& image, u32 block, u32 a0, u32 a1, u32 code) {
    u64 codes = 0;
    for (u32 i = 0; i < 16; ++i) codes |= u64{code} << (3 * i);
    const u64 half = a0 | a1 << 8 | codes << 16;
    image.Put(0, block, 0, u32(half));
    image.Put(0, block, 1, u32(half >> 32));
}

TEST(ImgAtexTest, TransparentDxt1BlockIsA24ByteFile) {
    Image image(IMG_FMT_DXT1, {4, 4}, 1);
    image.Put(0, 0, 0, 0x12340000);  // colour 1 above colour 0
    image.Put(0, 0, 1, 0xFFFFFFFF);
    const std::vector<u8> file = image.Write(ATEX_MAGIC);
    ASSERT_EQ(file.size(), 24u);
    EXPECT_EQ(std::memcmp(file.data(), "ATEXDXT1", 8), 0);
    EXPECT_EQ(LeRead16(&file[8]), 4u);
    EXPECT_EQ(LeRead16(&file[10]), 4u);
    EXPECT_EQ(LeRead32(&file[12]), 12u);
    EXPECT_EQ(LeRead32(&file[16]), 0x01u);
    EXPECT_EQ(LeRead32(&file[20]), 0xC0000000u);
    Loaded back(file);
    ASSERT_NE(back.block, nullptr);
    EXPECT_EQ(back.format, IMG_FMT_DXT1);
    EXPECT_EQ(back.levels, 1u);
    EXPECT_EQ(back.Get(0, 0, 0), 0xFFFFFFFEu);
    EXPECT_EQ(back.Get(0, 0, 1), 0xFFFFFFFFu);
}

TEST(ImgAtexTest, UniformHalvesBecomeRunsWithTheirConstant) {
    struct Case {
        u32 format;
        u32 w0, w1;   // the first half
        u32 flags;    // of the level's chunk
        u32 payload;  // its first payload word
        u32 back0, back1;
    };
    const Case cases[] = {
        // Alpha values 2 and 1 alternating: not uniform, stays in the planes.
        {IMG_FMT_DXT3, 0x12121212, 0x12121212, 0, 0x12121212, 0x12121212, 0x12121212},
        // All 2: the constant 2, run 1, kind 2.
        {IMG_FMT_DXT3, 0x22222222, 0x22222222, 0x02, 0x2E000000, 0x22222222, 0x22222222},
        // All 0: kind 1 with no constant.
        {IMG_FMT_DXT3, 0, 0, 0x02, 0x0C000000, 0, 0},
    };
    for (const Case& c : cases) {
        Image image(c.format, {4, 4}, 1);
        image.Put(0, 0, 0, c.w0);
        image.Put(0, 0, 1, c.w1);
        image.Put(0, 0, 2, 0x1234ABCD);
        image.Put(0, 0, 3, 0x9E3779B9);
        const std::vector<u8> file = image.Write(ATEX_MAGIC);
        EXPECT_EQ(ChunkFlags(file, 0), c.flags) << c.w0;
        EXPECT_EQ(LeRead32(&file[20]), c.payload) << c.w0;
        Loaded back(file);
        ASSERT_NE(back.block, nullptr);
        EXPECT_EQ(back.Get(0, 0, 0), c.back0);
        EXPECT_EQ(back.Get(0, 0, 1), c.back1);
        EXPECT_EQ(back.Get(0, 0, 3), 0x9E3779B9u);
    }
}

TEST(ImgAtexTest, InterpolatedAlphaHalvesUniformByTheirDecodedValue) {
    struct Case {
        u32 a0, a1, code;
        u32 payload;  // constant, run 1, kind; 0 when the half stays in the planes
        u32 back0;
    };
    const Case cases[] = {
        {200, 100, 2, 0xBAE00000, 186 * 257},  // (6 x 200 + 100 + 3) / 7 = 186: kind 2
        {100, 200, 6, 0x00C00000, 0},          // alpha 0: kind 1, constant 0
        {100, 200, 7, 0xFFE00000, 255 * 257},  // alpha 255
        {100, 200, 1, 0xC8E00000, 200 * 257},  // index 1 is a1
    };
    for (const Case& c : cases) {
        Image image(IMG_FMT_DXT5, {4, 4}, 1);
        PutAlpha8(image, 0, c.a0, c.a1, c.code);
        image.Put(0, 0, 2, 0x1234ABCD);
        image.Put(0, 0, 3, 0x9E3779B9);
        const std::vector<u8> file = image.Write(ATEX_MAGIC);
        EXPECT_EQ(ChunkFlags(file, 0), 0x04u) << c.a0 << " " << c.code;
        EXPECT_EQ(LeRead32(&file[20]), c.payload) << c.a0 << " " << c.code;
        Loaded back(file);
        ASSERT_NE(back.block, nullptr);
        EXPECT_EQ(back.Get(0, 0, 0), c.back0);
        EXPECT_EQ(back.Get(0, 0, 1), 0u);
    }
}

TEST(ImgAtexTest, LevelWithoutUniformBlocksStoresPlanesFromTheStart) {
    Image image(IMG_FMT_DXT1, {8, 4}, 1);
    const u32 words[4] = {0x11112222, 0x01234567, 0x33334444, 0x89ABCDEF};
    for (u32 i = 0; i < 4; ++i) image.Put(0, i / 2, i % 2, words[i]);
    const std::vector<u8> file = image.Write(ATEX_MAGIC);
    ASSERT_EQ(file.size(), ATEX_HEAD + 8 + 16u);
    EXPECT_EQ(ChunkFlags(file, 0), 0u);
    // Endpoints plane, then index plane.
    const u32 planes[4] = {words[0], words[2], words[1], words[3]};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(LeRead32(&file[ATEX_HEAD + 8 + 4 * i]), planes[i]);
}

TEST(ImgAtexTest, SolidColourBlocks) {
    struct Case {
        u32 argb;
        bool three;
        u32 endpoints, indices;
    };
    const Case cases[] = {
        {0xFFFFFFFF, false, 0xFFFEFFFF, 0x00000000},
        {0xFF000000, false, 0x00000001, 0x55555555},
        {0x00FFFFFF, true, 0xFFFFFFFF, 0xAAAAAAAA},  // alpha is ignored
        {0xFF000000, true, 0x00000000, 0xAAAAAAAA},
    };
    for (const Case& c : cases) {
        u32 block[2] = {};
        ImgDxtMakeSolidBlock(block, c.argb, c.three);
        EXPECT_EQ(block[0], c.endpoints) << std::hex << c.argb;
        EXPECT_EQ(block[1], c.indices) << std::hex << c.argb;
    }
    // Midway between two 5-bit steps in every channel: three colours, c0 below c1, the midpoint.
    u32 block[2] = {};
    ImgDxtMakeSolidBlock(block, 0xFF0C060C, true);
    EXPECT_LT(block[0] & 0xFFFF, block[0] >> 16);
    EXPECT_EQ(block[1], 0xAAAAAAAAu);
}

TEST(ImgAtexTest, ColourRunsReplaceTheMostFrequentSolidColour) {
    // DXT5 16 x 16: every colour half but one is the solid block of one colour.
    Image image(IMG_FMT_DXT5, {16, 16}, 1);
    image.Random(7);
    u32 solid[2];
    ImgDxtMakeSolidBlock(solid, 0xFF3366CC, false);
    for (u32 b = 1; b < 16; ++b) {
        image.Put(0, b, 2, solid[0]);
        image.Put(0, b, 3, solid[1]);
    }
    const std::vector<u8> file = image.Write(ATEX_MAGIC);
    EXPECT_EQ(ChunkFlags(file, 0), 0x08u);
    Loaded back(file);
    ASSERT_NE(back.block, nullptr);
    EXPECT_EQ(std::memcmp(back.Level(0), image.Level(0), image.Bytes(0)), 0);
    EXPECT_LT(file.size(), ATEX_HEAD + 8 + image.Bytes(0));
}

// What a pixel of an explicit-alpha block holds: its alpha value and its colour index.
u32 Texel(const Loaded& image, u32 block, u32 x, u32 y) {
    const u32 alpha = (image.Get(0, block, y / 2) >> (16 * (y % 2) + 4 * x)) & 0xF;
    const u32 index = (image.Get(0, block, 3) >> (8 * y + 2 * x)) & 3;
    return alpha << 4 | index;
}

TEST(ImgAtexTest, TerrainFilesMirrorTheBorderOfA256Dxt3TopLevel) {
    Image image(IMG_FMT_DXT3, {256, 256}, 3);
    image.Random(11);
    const std::vector<u8> attx = image.Write(ATTX_MAGIC);
    EXPECT_EQ(ChunkFlags(attx, 0) & 0x10, 0x10u);
    EXPECT_EQ(ChunkFlags(attx, 1) & 0x10, 0u);
    Loaded back(attx);
    ASSERT_NE(back.block, nullptr);
    auto at = [](u32 x, u32 y) { return y * 64 + x; };
    // Block (0, 10) is block (3, 10) mirrored left-right; (62, 63) is (61, 60) mirrored both ways.
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x) {
            EXPECT_EQ(Texel(back, at(0, 10), x, y), Texel(back, at(3, 10), 3 - x, y));
            EXPECT_EQ(Texel(back, at(62, 63), x, y), Texel(back, at(61, 60), 3 - x, 3 - y));
        }
    EXPECT_EQ(back.Get(0, at(62, 63), 2), image.Get(0, at(61, 60), 2));
    // Inner blocks and the smaller levels come back as they were.
    EXPECT_EQ(back.Get(0, at(3, 10), 0), image.Get(0, at(3, 10), 0));
    EXPECT_EQ(std::memcmp(back.Level(1), image.Level(1), image.Bytes(1)), 0);
    // The same texture as an ordinary file stores every block.
    const std::vector<u8> atex = image.Write(ATEX_MAGIC);
    EXPECT_EQ(ChunkFlags(atex, 0) & 0x10, 0u);
    Loaded whole(atex);
    ASSERT_NE(whole.block, nullptr);
    EXPECT_EQ(std::memcmp(whole.Level(0), image.Level(0), image.Bytes(0)), 0);
}

TEST(ImgAtexTest, EveryFormatRoundTripsWithItsUniformBlocks) {
    for (u32 format = IMG_FMT_DXT1; format <= IMG_FMT_DXTN; ++format) {
        Image image(format, {64, 32}, 0);
        image.levels = ImgCalcLevelCount(image.size);
        image.Random(format);
        // Every third block of level 0 gets halves that the sections code.
        const bool first = image.Words() == 4 || format == IMG_FMT_DXTA;
        const u32 color = format == IMG_FMT_DXTA ? ~0u : first ? 2 : 0;
        u32 solid[2];
        ImgDxtMakeSolidBlock(solid, 0xFF808080, format == IMG_FMT_DXT1);
        for (u32 b = 0; b < 128; b += 3) {
            if (first) {
                const bool explicitAlpha = format == IMG_FMT_DXT2 || format == IMG_FMT_DXT3;
                image.Put(0, b, 0, explicitAlpha ? 0x77777777 : 0x5A5A);
                image.Put(0, b, 1, explicitAlpha ? 0x77777777 : 0);
            }
            if (color != ~0u) {
                image.Put(0, b, color, b % 2 && format == IMG_FMT_DXT1 ? 0xFFFFFFFE : solid[0]);
                image.Put(0, b, color + 1, b % 2 && format == IMG_FMT_DXT1 ? 0xFFFFFFFF : solid[1]);
            }
        }
        const std::vector<u8> file = image.Write(ATEX_MAGIC);
        EXPECT_NE(ChunkFlags(file, 0), 0u) << format;
        Loaded back(file);
        ASSERT_NE(back.block, nullptr) << format;
        EXPECT_EQ(back.format, format);
        EXPECT_EQ(back.levels, image.levels);
        u64 plain = ATEX_HEAD;
        for (u32 i = 0; i < image.levels; ++i) {
            EXPECT_EQ(std::memcmp(back.Level(i), image.Level(i), image.Bytes(i)), 0)
                << format << " level " << i;
            plain += image.Bytes(i) + 8;
        }
        EXPECT_LT(file.size(), plain) << format;
    }
}

TEST(ImgAtexTest, DetectionCountsTheChainAndRefusesBrokenChunks) {
    Image image(IMG_FMT_DXT1, {4, 4}, 3);
    image.Random(3);
    const std::vector<u8> good = image.Write(ATEX_MAGIC);
    u32 format = 0, levels = 0;
    ImgSize size{};
    // A fourth chunk and trailing bytes are ignored.
    std::vector<u8> longer = good;
    longer.insert(longer.end(), good.begin() + ATEX_HEAD, good.begin() + ATEX_HEAD + 16);
    longer.push_back(0xEE);
    ASSERT_TRUE(ImgAtexDetect(longer.data(), u32(longer.size()), &format, &size, &levels));
    EXPECT_EQ(levels, 3u);
    EXPECT_EQ(size.width, 4u);
    // Fewer chunks than the chain: as many levels as there are.
    std::vector<u8> one(good.begin(), good.begin() + ATEX_HEAD + LeRead32(&good[ATEX_HEAD]));
    ASSERT_TRUE(ImgAtexDetect(one.data(), u32(one.size()), &format, &size, &levels));
    EXPECT_EQ(levels, 1u);

    auto edit = [&](size_t at, u32 value) {
        std::vector<u8> file = good;
        LeWrite32(&file[at], value);
        return file;
    };
    const size_t second = ATEX_HEAD + LeRead32(&good[ATEX_HEAD]);
    const std::vector<u8> bad[] = {
        std::vector<u8>(good.begin(), good.begin() + 19),          // fewer than 20 bytes
        edit(0, 0x58455442),                                       // magic
        edit(4, 0x36545844),                                       // "DXT6"
        edit(ATEX_HEAD + 4, 0x20),                                 // flags of 32
        edit(second + 4, 0x21),                                    // in a later chunk too
        edit(ATEX_HEAD, 8),                                        // chunk smaller than 9 bytes
        edit(ATEX_HEAD, u32(good.size())),                         // chunk past the end
        edit(ATEX_HEAD, 0xFFFFFFF0),                               // size that wraps
        std::vector<u8>(good.begin(), good.begin() + second + 6),  // a chunk head cut short
    };
    for (const auto& file : bad) {
        EXPECT_FALSE(ImgAtexDetect(file.data(), u32(file.size()), &format, &size, &levels));
        Loaded refused(file);
        EXPECT_EQ(refused.block, nullptr);
        EXPECT_EQ(refused.format, IMG_FMT_NONE);
    }
}

TEST(ImgAtexTest, ShortPayloadsReadZerosAndFlagsThatDoNotApplyAreIgnored) {
    // 8 x 8 DXT1 with flags 0: four endpoints words, four index words; the chunk keeps 13 bytes.
    Image image(IMG_FMT_DXT1, {8, 8}, 1);
    image.Random(5);
    std::vector<u8> file = image.Write(ATEX_MAGIC);
    ASSERT_EQ(ChunkFlags(file, 0), 0u);
    file.resize(ATEX_HEAD + 8 + 13);
    LeWrite32(&file[ATEX_HEAD], 8 + 13);
    {
        Loaded back(file);
        ASSERT_NE(back.block, nullptr);
        EXPECT_EQ(back.Get(0, 2, 0), image.Get(0, 2, 0));
        EXPECT_EQ(back.Get(0, 3, 0), 0u);  // the partial word is not read
        EXPECT_EQ(back.Get(0, 0, 1), 0u);
    }
    // A DXT5 chunk with the 4-bit alpha flag and a 128 x 128 level with the border flag: both
    // decode as plain planes.
    struct Case {
        u32 format;
        ImgSize size;
        u32 flags;
    };
    for (const Case& c : {Case{IMG_FMT_DXT5, {4, 4}, 0x02}, Case{IMG_FMT_DXT3, {128, 128}, 0x10}}) {
        Image plain(c.format, c.size, 1);
        plain.Random(c.flags);
        std::vector<u8> f = plain.Write(ATEX_MAGIC);
        ASSERT_EQ(ChunkFlags(f, 0), 0u);
        LeWrite32(&f[ATEX_HEAD + 4], c.flags);
        Loaded back(f);
        ASSERT_NE(back.block, nullptr);
        EXPECT_EQ(std::memcmp(back.Level(0), plain.Level(0), plain.Bytes(0)), 0) << c.flags;
    }
    // A bit stream that ends early: the sections read zero bits and still end.
    std::vector<u8> empty = {'A', 'T', 'E', 'X', 'D', 'X',  'T', '1', 16, 0, 16,
                             0,   9,   0,   0,   0,   0x0F, 0,   0,   0, 0};
    Loaded back(empty);
    ASSERT_NE(back.block, nullptr);
    EXPECT_EQ(back.size.width, 16u);
}

TEST(ImgAtexTest, LoaderRefusesSidesOfZeroOrAboveTheBound) {
    // The bound is the size gate's, which is also what detection answers.
    for (const u32 width : {0u, IMG_CALC_MAX_SIDE + 1, 65535u}) {
        std::vector<u8> file = {'A', 'T', 'E', 'X', 'D', 'X', 'T', '1', 0, 0, 4, 0,
                                12,  0,   0,   0,   0,   0,   0,   0,   0, 0, 0, 0};
        LeWrite16(&file[8], u16(width));
        Loaded refused(file);
        EXPECT_EQ(refused.block, nullptr) << width;
        EXPECT_FALSE(ImgAtexDetect(file.data(), u32(file.size()), nullptr, nullptr, nullptr)) << width;
    }
}

TEST(ImgAtexTest, WriterRefusesWhatItCannotHold) {
    Image image(IMG_FMT_DXT1, {4, 4}, 1);
    Array<u8> out;
    EXPECT_FALSE(ImgAtexWrite(ImgLevels(image.block), IMG_FMT_ARGB_8888, {4, 4}, 1, ATEX_MAGIC, &out));
    EXPECT_FALSE(ImgAtexWrite(ImgLevels(image.block), IMG_FMT_DXT1, {65536, 4}, 1, ATEX_MAGIC, &out));
    EXPECT_FALSE(ImgAtexWrite(ImgLevels(image.block), IMG_FMT_DXT1, {4, 4}, 0, ATEX_MAGIC, &out));
    EXPECT_EQ(out.Count(), 0u);
    EXPECT_TRUE(ImgAtexWriteAttx(ImgLevels(image.block), IMG_FMT_DXT1, {4, 4}, 1, &out));
    EXPECT_EQ(std::memcmp(out.Data(), "ATTX", 4), 0);
}

}  // namespace
