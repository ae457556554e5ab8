// DDS files: which headers are read and how, what is written, and cube maps.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"

namespace {

using Bytes = std::vector<u8>;

// A DXT1 file with a FourCC format; `dataBytes` of level data follow the 124-byte header.
Bytes Dds(u32 width, u32 height, u32 levels, u64 dataBytes, u32 caps2 = 0) {
    // Four bytes of magic and the 124-byte header put the level data at 128.
    Bytes file(128 + dataBytes, 0);
    std::memcpy(file.data(), "DDS ", 4);
    LeWrite32(&file[4], 124);
    // The bits are caps 1, height 2, width 4 and pixel format 0x1000. The mip count bit 0x20000 is
    // added only when there are levels to announce, so `levels` 0 means a file that does not
    // mention them.
    LeWrite32(&file[8], levels ? 0x21007 : 0x1007);
    LeWrite32(&file[12], height);
    LeWrite32(&file[16], width);
    LeWrite32(&file[28], levels);
    // The pixel format block begins at 76 with its own size, 32. Flag 4 says that the FourCC at 84
    // names the format.
    LeWrite32(&file[76], 32);
    LeWrite32(&file[80], 4);
    std::memcpy(&file[84], "DXT1", 4);
    LeWrite32(&file[112], caps2);
    // The pattern varies with the position, so data taken from a wrong offset, such as another
    // cube face, does not compare equal.
    for (u64 i = 128; i < file.size(); ++i) file[i] = u8(i * 7);
    return file;
}

// A file of bit fields: pixel-format flags, bit count and the red, green, blue and alpha masks.
Bytes Fields(u32 pfFlags, u32 bits, u32 red, u32 green, u32 blue, u32 alpha) {
    // 64 bytes are enough for a 4x4 level at 32 bits, the deepest format tried here, so a refusal
    // comes from the fields and not from missing data.
    Bytes file = Dds(4, 4, 0, 64);
    LeWrite32(&file[80], pfFlags);
    LeWrite32(&file[84], 0);
    LeWrite32(&file[88], bits);
    LeWrite32(&file[92], red);
    LeWrite32(&file[96], green);
    LeWrite32(&file[100], blue);
    LeWrite32(&file[104], alpha);
    return file;
}

// What the header test reports, with defaults that stand when it leaves an output alone.
struct DdsProbe {
    bool ok = false;
    GrPixelFormat format = IMG_FMT_NONE;
    ImgSize size{};
    u32 levels = 0, kind = 99;
};

DdsProbe ProbeDds(const Bytes& file) {
    DdsProbe p;
    p.ok = ImgDdsTest(file.data(), u32(file.size()), &p.format, &p.size, &p.levels, &p.kind);
    return p;
}

// Changes one header field at a time in an otherwise good file, then checks whether it is accepted
// and how many levels are reported.
TEST(ImgDdsFileTest, HeaderFieldsAreCheckedBeforeUse) {
    // Seven levels take 2048 + 512 + 128 + 32 + 8 + 8 + 8 = 2744 bytes, because a level smaller
    // than 4x4 still occupies a whole 8-byte block.
    const u64 chain64 = ImgLevelsSize(IMG_FMT_DXT1, {64, 64}, 7);
    struct Case {
        const char* what;
        Bytes file;
        bool ok;
        u32 levels;
    };
    // The file is taken by value, so `good` stays unchanged from case to case and calls can be
    // nested to alter two fields.
    auto with = [](Bytes f, u32 at, u32 value) {
        LeWrite32(&f[at], value);
        return f;
    };
    const Bytes good = Dds(64, 64, 7, chain64);
    // The level count is the smallest of what is announced, what the sides allow and what the data
    // covers. A count of 2^32 - 1 becomes 7 for 64x64. A header of 125 moves the data one byte on,
    // so the last level is cut and 6 remain. A header of 2^32 - 1 must not pass by wrapping:
    // adding the 4 magic bytes in 32 bits would give 3. Missing lower levels are tolerated, but
    // level 0 must be complete: 2047 bytes of 2048 are refused.
    const Case cases[] = {
        {"whole chain", good, true, 7},
        {"no mip flag: one level", with(good, 8, 0x1007), true, 1},
        {"header 120", with(good, 4, 120), true, 7},
        {"header 121", with(good, 4, 121), false, 0},
        {"header 123", with(good, 4, 123), false, 0},
        {"header 125 (data from 129)", with(good, 4, 125), true, 6},
        {"header of 2^32 - 1", with(good, 4, 0xFFFFFFFF), false, 0},
        {"no height flag", with(good, 8, 0x21005), false, 0},
        {"no pixel format flag", with(good, 8, 0x20007), false, 0},
        {"mip flag with count 0", with(good, 28, 0), false, 0},
        {"mip count 2^32 - 1", with(good, 28, 0xFFFFFFFF), true, 7},
        {"pixel format size 31", with(good, 76, 31), false, 0},
        {"FourCC without its flag", with(good, 80, 0), false, 0},
        {"unknown FourCC", with(good, 84, 0x31545844 + 0x100), false, 0},
        {"cube lacking a face", with(good, 112, 0x200 | 0x7C00), false, 0},
        {"zero width", with(good, 16, 0), false, 0},
        {"side above the gate", with(good, 16, IMG_CALC_MAX_SIDE + 1), false, 0},
        {"huge sides", with(with(good, 16, 0xFFFFFFFF), 12, 0xFFFFFFFF), false, 0},
        {"level 0 cut short", Dds(64, 64, 7, 2047), false, 0},
        {"9 announced, data for 5", Dds(256, 256, 9, ImgLevelsSize(IMG_FMT_DXT1, {256, 256}, 5)), true, 5},
        {"127 bytes", Bytes(good.begin(), good.begin() + 127), false, 0},
        {"bad magic", with(good, 0, 0x20534443), false, 0},
    };
    for (const Case& c : cases) {
        const DdsProbe p = ProbeDds(c.file);
        EXPECT_EQ(p.ok, c.ok) << c.what;
        if (p.ok) {
            EXPECT_EQ(p.levels, c.levels) << c.what;
        }
    }
    // The kind follows caps2.
    EXPECT_EQ(ProbeDds(good).kind, IMG_DDS_KIND_PLAIN);
    // Bit 0x200000 marks a volume. 0xFE00 is the cube bit 0x200 together with all six face bits,
    // 0xFC00.
    EXPECT_EQ(ProbeDds(with(good, 112, 0x200000)).kind, IMG_DDS_KIND_VOLUME);
    EXPECT_EQ(ProbeDds(with(good, 112, 0xFE00)).kind, IMG_DDS_KIND_CUBE);
}

// Flags, bit count and the masks that matter for the kind of format must all agree. Masks that the
// flags do not call for are ignored.
TEST(ImgDdsFileTest, BitFieldsNameOneFormat) {
    struct Case {
        const char* what;
        Bytes file;
        GrPixelFormat format;  // IMG_FMT_NONE: refused
    };
    // The flags are 0x40 for RGB, 0x20000 for luminance, 0x80000 for bump and 0x2 for alpha alone,
    // with 0x1 adding alpha to the first two. The bit count matters as much as the masks: the
    // 5-6-5 masks are RGB_565 at 16 bits and nothing at 32.
    const Case cases[] = {
        {"luminance", Fields(0x20000, 8, 0xFF, 0, 0, 0), IMG_FMT_L_8},
        {"luminance, alpha mask ignored without its flag", Fields(0x20000, 8, 0xFF, 0, 0, 0xFF), IMG_FMT_L_8},
        {"luminance and alpha in one byte", Fields(0x20001, 8, 0xFF, 0, 0, 0xFF), IMG_FMT_AL_8},
        {"luminance and alpha bytes", Fields(0x20001, 16, 0xFF, 0, 0, 0xFF00), IMG_FMT_AL_88},
        {"luminance ignores green and blue", Fields(0x20000, 8, 0xFF, 0xFF00, 0xFF0000, 0), IMG_FMT_L_8},
        {"alpha only", Fields(0x2, 8, 0xFF, 0xFF, 0xFF, 0xFF), IMG_FMT_A_8},
        {"32-bit RGB", Fields(0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0), IMG_FMT_XRGB_8888},
        {"24-bit RGB", Fields(0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0), IMG_FMT_RGB_888},
        {"32-bit ARGB", Fields(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), IMG_FMT_ARGB_8888},
        {"565", Fields(0x40, 16, 0xF800, 0x7E0, 0x1F, 0), IMG_FMT_RGB_565},
        {"565 masks in 32 bits", Fields(0x40, 32, 0xF800, 0x7E0, 0x1F, 0), IMG_FMT_NONE},
        {"RGB masks in 8 bits", Fields(0x40, 8, 0xFF0000, 0xFF00, 0xFF, 0), IMG_FMT_NONE},
        {"masks of no format", Fields(0x40, 16, 0xF00, 0xF0, 0xF, 0), IMG_FMT_NONE},
        {"bump", Fields(0x80000, 16, 0xFF, 0xFF00, 0, 0), IMG_FMT_VU_88},
        {"bump of 32 bits", Fields(0x80000, 32, 0xFF, 0xFF00, 0, 0), IMG_FMT_NONE},
        {"bump with other masks", Fields(0x80000, 16, 0xFF00, 0xFF, 0, 0), IMG_FMT_NONE},
    };
    for (const Case& c : cases) {
        const DdsProbe p = ProbeDds(c.file);
        EXPECT_EQ(p.ok, c.format != IMG_FMT_NONE) << c.what;
        if (p.ok) {
            EXPECT_EQ(p.format, c.format) << c.what;
        }
    }
}

// Level i's bytes are i + 1 repeated; the encoder's file is read back.
void* Pattern(GrPixelFormat format, ImgSize size, u32 levels) {
    // The caller owns the image and releases it with MemFree. Filling whole levels with one value
    // lets a test tell from any byte which level it came from.
    void* image = ImgMemAlloc(format, size, levels);
    for (u32 i = 0; i < levels; ++i)
        std::memset(ImgLevels(image)[i], int(i + 1), size_t(ImgCalcLevelBytes(format, size, i)));
    return image;
}

// Compares the written header field by field, then uses the first and last data bytes to see that
// the levels follow in order.
TEST(ImgDdsFileTest, WrittenHeaders) {
    struct Case {
        GrPixelFormat format;
        ImgSize size;
        u32 levels;
        // The expected values of the header fields, in the order in which they lie in the file
        // except for `caps`, which follows the masks there.
        u32 flags, pitch, caps, mips, pfFlags, bits, red, green, blue, alpha;
    };
    // Uncompressed formats set flag 8 and give the bytes of one row, unpadded: 3 pixels of 24 bits
    // are 9, not 12. Block formats set 0x80000 and give the whole top level: 8x8 is four blocks,
    // 32 bytes in DXT1 and 64 in DXT5. More than one level adds 0x20000 to the flags and 0x400008
    // to the caps. A single level is written with a count of 0.
    const Case cases[] = {
        {IMG_FMT_RGB_565, {4, 2}, 1, 0x100F, 8, 0x1000, 0, 0x40, 16, 0xF800, 0x7E0, 0x1F, 0},
        {IMG_FMT_ARGB_8888, {4, 2}, 1, 0x100F, 16, 0x1000, 0, 0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
        {IMG_FMT_RGB_888, {3, 3}, 1, 0x100F, 9, 0x1000, 0, 0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0},
        {IMG_FMT_RGB_888, {3, 3}, 2, 0x2100F, 9, 0x401008, 2, 0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0},
        {IMG_FMT_A_8, {4, 4}, 1, 0x100F, 4, 0x1000, 0, 0x2, 8, 0, 0, 0, 0xFF},
        {IMG_FMT_L_8, {4, 4}, 1, 0x100F, 4, 0x1000, 0, 0x20000, 8, 0xFF, 0, 0, 0},
        {IMG_FMT_VU_88, {4, 4}, 1, 0x100F, 8, 0x1000, 0, 0x80000, 16, 0xFF, 0xFF00, 0, 0},
        {IMG_FMT_DXT1, {8, 8}, 1, 0x81007, 32, 0x1000, 0, 0x4, 0, 0, 0, 0, 0},
        {IMG_FMT_DXT5, {8, 8}, 4, 0xA1007, 64, 0x401008, 4, 0x4, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        void* image = Pattern(c.format, c.size, c.levels);
        Array<u8> out;
        ASSERT_TRUE(ImgDdsEncode(ImgLevels(image), nullptr, c.format, c.size, c.levels, &out));
        const u8* p = out.Data();
        ASSERT_EQ(out.Count(), 128 + ImgLevelsSize(c.format, c.size, c.levels));
        EXPECT_EQ(std::memcmp(p, "DDS ", 4), 0);
        EXPECT_EQ(LeRead32(p + 4), 124u);
        EXPECT_EQ(LeRead32(p + 8), c.flags) << c.format;
        EXPECT_EQ(LeRead32(p + 12), c.size.height);
        EXPECT_EQ(LeRead32(p + 16), c.size.width);
        EXPECT_EQ(LeRead32(p + 20), c.pitch) << c.format;
        EXPECT_EQ(LeRead32(p + 28), c.mips) << c.format;
        EXPECT_EQ(LeRead32(p + 76), 32u);
        EXPECT_EQ(LeRead32(p + 80), c.pfFlags) << c.format;
        EXPECT_EQ(LeRead32(p + 84), ImgFmtGetFourCc(c.format)) << c.format;
        EXPECT_EQ(LeRead32(p + 88), c.bits) << c.format;
        EXPECT_EQ(LeRead32(p + 92), c.red) << c.format;
        EXPECT_EQ(LeRead32(p + 96), c.green) << c.format;
        EXPECT_EQ(LeRead32(p + 100), c.blue) << c.format;
        EXPECT_EQ(LeRead32(p + 104), c.alpha) << c.format;
        EXPECT_EQ(LeRead32(p + 108), c.caps) << c.format;
        EXPECT_EQ(LeRead32(p + 112), 0u);
        // Level 0 is filled with 1 and the last level with the level count, so these two bytes
        // show that the data starts right after the header and ends with the smallest level.
        EXPECT_EQ(p[128], 1);
        EXPECT_EQ(p[out.Count() - 1], c.levels);
        MemFree(image);
    }
}

// Walks all format numbers, so a format added to the enumeration is tested here without a new
// case.
TEST(ImgDdsFileTest, EveryWrittenFormatReadsBackAsItself) {
    const ImgSize size{8, 4};
    for (GrPixelFormat format = 0; format < IMG_FMT_COUNT; ++format) {
        void* image = Pattern(format, size, 3);
        Array<u8> out;
        const bool written = ImgDdsEncode(ImgLevels(image), nullptr, format, size, 3, &out);
        // The source can go before the file is read back, since `out` holds the encoded bytes
        // itself.
        MemFree(image);
        // The palette format is the only one that the encoder may refuse.
        EXPECT_EQ(written, format != IMG_FMT_P_8) << format;
        if (!written) continue;
        void* back = nullptr;
        GrPixelFormat got = IMG_FMT_NONE;
        ImgSize gotSize{};
        u32 levels = 0;
        const u32 loaded =
            GrImageLoadFromMemory(out.Count(), out.Data(), &back, nullptr, &got, &gotSize, &levels);
        // R 32F is written with no masks, which name no format to the reader.
        EXPECT_EQ(loaded, format != IMG_FMT_R_32F ? 1u : 0u) << format;
        if (!loaded) continue;
        EXPECT_EQ(got, format);
        EXPECT_EQ(levels, 3u);
        EXPECT_EQ(gotSize.width, 8u);
        for (u32 i = 0; i < 3; ++i) {
            const u8* level = static_cast<const u8*>(ImgLevels(back)[i]);
            // Compares every byte of level i with i + 1. The assertion stops at the first mismatch
            // instead of reporting thousands.
            for (u64 k = 0; k < ImgCalcLevelBytes(format, size, i); ++k) ASSERT_EQ(level[k], i + 1) << format;
        }
        MemFree(back);
    }
}

// The raw form has no header and no room for a level count or a palette, so several levels and P_8
// are both refused.
TEST(ImgDdsFileTest, RawIsTheTopLevelAlone) {
    void* image = Pattern(IMG_FMT_RGB_888, {3, 2}, 2);
    Array<u8> out;
    EXPECT_FALSE(ImgRawEncode(ImgLevels(image), nullptr, IMG_FMT_RGB_888, {3, 2}, 2, &out));
    ASSERT_TRUE(ImgRawEncode(ImgLevels(image), nullptr, IMG_FMT_RGB_888, {3, 2}, 1, &out));
    // 3 x 2 pixels of 3 bytes are 18, with neither header nor row padding.
    EXPECT_EQ(out.Count(), 18u);
    EXPECT_EQ(out.Data()[17], 1);
    MemFree(image);
    void* pal = ImgMemAlloc(IMG_FMT_P_8, {4, 4}, 1);
    EXPECT_FALSE(ImgRawEncode(ImgLevels(pal), nullptr, IMG_FMT_P_8, {4, 4}, 1, &out));
    EXPECT_FALSE(ImgDdsEncode(ImgLevels(pal), nullptr, IMG_FMT_P_8, {4, 4}, 1, &out));
    MemFree(pal);
}

TEST(ImgDdsFileTest, CubeMaps) {
    const ImgSize size{8, 8};
    // One face is 32 + 8 + 8 + 8 = 56 bytes, and the file stores all levels of a face before the
    // next face begins.
    const u64 face = ImgLevelsSize(IMG_FMT_DXT1, size, 4);
    const Bytes cube = Dds(8, 8, 4, face * 6, 0xFE00);
    // The ordinary loader takes the first face.
    void* image = nullptr;
    u32 levels = 0;
    // A cube is not an error for the ordinary loader. Palette, format and size are passed as null
    // because only the pixels and the level count are wanted.
    ASSERT_EQ(
        GrImageLoadFromMemory(u32(cube.size()), cube.data(), &image, nullptr, nullptr, nullptr, &levels), 1u);
    EXPECT_EQ(levels, 4u);
    EXPECT_EQ(std::memcmp(ImgLevels(image)[0], &cube[128], 32), 0);
    MemFree(image);
    // The cube loader takes six, face after face.
    void* faces = nullptr;
    ASSERT_EQ(GrImageLoadCubeDds(u32(cube.size()), cube.data(), &faces, nullptr, nullptr, &levels), 1u);
    EXPECT_EQ(levels, 4u);
    for (u32 f = 0; f < 6; ++f) {
        // There are two layers of tables: the outer one has an entry per face, and each entry is
        // that face's own table of level pointers.
        void* const* face0 = static_cast<void* const*>(ImgLevels(faces)[f]);
        EXPECT_EQ(std::memcmp(face0[0], &cube[128 + f * face], 32), 0) << f;
        // Level 3 is the last 8-byte block of the face, at offset 48 of its 56 bytes, so this also
        // checks the offsets of the levels in between.
        EXPECT_EQ(std::memcmp(face0[3], &cube[128 + f * face + face - 8], 8), 0) << f;
    }
    MemFree(faces);
    // A cube short of its last byte, or of whole faces, is refused; so is a plain file.
    const Bytes cases[] = {Bytes(cube.begin(), cube.end() - 1), Dds(8, 8, 4, face * 5, 0xFE00),
                           Dds(8, 8, 4, face * 6), Dds(8, 8, 4, face * 6, 0x200 | 0xF800)};
    // The last file has data for six faces, but its caps2 lacks face bit 0x400. The flags must be
    // complete as well as the data.
    for (const Bytes& bad : cases) {
        // The outputs start with values that a failure must overwrite: a non-null pointer and a
        // format number other than IMG_FMT_NONE.
        faces = &levels;
        u32 format = 7;
        EXPECT_EQ(GrImageLoadCubeDds(u32(bad.size()), bad.data(), &faces, &format, nullptr, nullptr), 0u);
        EXPECT_EQ(faces, nullptr);
        EXPECT_EQ(format, IMG_FMT_NONE);
    }
}

// The first half asks the loader for the description only. The second calls the decoder directly
// with a shape that differs from the file's in one respect at a time.
TEST(ImgDdsFileTest, LoaderReportsWithoutDecodingAndDecoderRefusesOtherShapes) {
    const Bytes file = Dds(16, 8, 3, ImgLevelsSize(IMG_FMT_DXT1, {16, 8}, 3));
    GrPixelFormat format = 0;
    ImgSize size{};
    u32 levels = 0;
    // With a null image pointer the loader still reports success and fills in format, size and
    // levels.
    ASSERT_EQ(GrImageLoadFromMemory(u32(file.size()), file.data(), nullptr, nullptr, &format, &size, &levels),
              1u);
    EXPECT_EQ(format, IMG_FMT_DXT1);
    EXPECT_EQ(size.width, 16u);
    EXPECT_EQ(size.height, 8u);
    EXPECT_EQ(levels, 3u);
    // Four levels are allocated though the file has three, so the first refused call has a full
    // table of level pointers to offer.
    void* image = ImgMemAlloc(IMG_FMT_DXT1, {16, 8}, 4);
    EXPECT_FALSE(
        ImgDdsDecode(file.data(), u32(file.size()), IMG_FMT_DXT1, {16, 8}, 4, ImgLevels(image), nullptr));
    EXPECT_FALSE(
        ImgDdsDecode(file.data(), u32(file.size()), IMG_FMT_DXT5, {16, 8}, 3, ImgLevels(image), nullptr));
    EXPECT_FALSE(
        ImgDdsDecode(file.data(), u32(file.size()), IMG_FMT_DXT1, {8, 8}, 3, ImgLevels(image), nullptr));
    // The matching shape is accepted with the same image, so the refusals above were due to the
    // arguments.
    EXPECT_TRUE(
        ImgDdsDecode(file.data(), u32(file.size()), IMG_FMT_DXT1, {16, 8}, 3, ImgLevels(image), nullptr));
    MemFree(image);
}

// Has the signature of a decoder and reports failure without touching the output, so the loader's
// own cleanup is what gets tested.
bool FailingDecoder(const void*, u32, u32, ImgSize, u32, void*, void*) {
    return false;
}

TEST(ImgDdsFileTest, ADecoderThatFailsLoadsNothing) {
    const Bytes file = Dds(16, 8, 3, ImgLevelsSize(IMG_FMT_DXT1, {16, 8}, 3));
    // Entry 1 is the one that a DDS file reaches. The replacement outlives this test unless it is
    // undone, so it is undone right after the one load that needs it.
    GrImageSetDecoderForTest(1, FailingDecoder);
    // Image, size and level count begin with non-zero junk, so the zeros expected below must come
    // from the loader.
    void* image = &image;
    GrPixelFormat format = 0;
    ImgSize size{1, 1};
    u32 levels = 9;
    EXPECT_EQ(GrImageLoadFromMemory(u32(file.size()), file.data(), &image, nullptr, &format, &size, &levels),
              0u);
    // Null puts the real decoder back. The load at the end of the test succeeds only if that
    // worked.
    GrImageSetDecoderForTest(1, nullptr);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(format, IMG_FMT_NONE);
    EXPECT_EQ(size.width, 0u);
    EXPECT_EQ(levels, 0u);
    ASSERT_EQ(
        GrImageLoadFromMemory(u32(file.size()), file.data(), &image, nullptr, nullptr, nullptr, nullptr), 1u);
    MemFree(image);
}

}  // namespace
