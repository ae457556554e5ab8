// The still-image library stand-in: start-up over libjpeg-turbo, its one encoder, bitmaps and saves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Os/Platform/Gdiplus/PlatGdiplus.h"
#include "Os/tests/ExeTestReport.h"

namespace {

// Collects what a save writes; can be told to refuse the write after some bytes.
class TestStream final : public GpWriteStream {
public:
    std::vector<u8> bytes;
    // The largest value by default, so that a stream refuses nothing until a test sets a limit.
    u64 refuseAfter = ~u64{0};
    GpHResult Write(const void* data, u32 count, u32* written) override {
        // A write is taken whole or not at all: with a limit of 100 and 90 bytes held, a write of
        // 20 fails and 90 remain. The stream therefore never holds more than its limit.
        if (bytes.size() + count > refuseAfter) return GP_E_FAIL;
        bytes.insert(bytes.end(), static_cast<const u8*>(data), static_cast<const u8*>(data) + count);
        if (written) *written = count;
        return GP_S_OK;
    }
};

constexpr GpStartupInput INPUT = {GP_STARTUP_VERSION, nullptr, 0, 1};

class PlatGdiplusTest : public testing::Test {
protected:
    // Library choice and start count belong to the process. The null drops a path that a test has
    // set, and the count must be back at 0, so each test has to shut down every start that
    // succeeded.
    void TearDown() override {
        PlatGdiplusSetJpegLibrary(nullptr);
        EXPECT_EQ(PlatGdiplusStartCount(), 0u);
    }
    // A noisy 128 x 96 picture: quality shows in the size, and at full quality the file passes
    // the stand-in's 16 KiB output block.
    std::vector<u8> Pixels() const {
        std::vector<u8> p(128 * 96 * 4);
        u32 seed = 1;
        // A linear congruential generator with a fixed seed, so each run compresses the same
        // picture. The unsigned product wraps on purpose, and the top byte is used because the low
        // bits of such a generator repeat quickly.
        for (u8& b : p) b = u8((seed = seed * 1103515245u + 12345u) >> 24);
        return p;
    }
    // Makes a bitmap over the caller's pixels, saves it and disposes of it, and returns the first
    // status that is not GP_OK. The stride of 512 is 128 pixels of 4 bytes.
    GpStatus Save(std::vector<u8>* pixels, TestStream* stream, const GpEncoderParameters* params,
                  const GpGuid& encoder = GP_JPEG_ENCODER) {
        GpImage* bitmap = nullptr;
        const GpStatus made =
            GdipCreateBitmapFromScan0(128, 96, 512, GP_PIXEL_FORMAT_32BPP_RGB, pixels->data(), &bitmap);
        if (made != GP_OK) return made;
        // The status is kept until the bitmap is gone, so a failed save does not leak it.
        const GpStatus status = GdipSaveImageToStream(bitmap, stream, &encoder, params);
        EXPECT_EQ(GdipDisposeImage(bitmap), GP_OK);
        return status;
    }
};

TEST_F(PlatGdiplusTest, StartupNeedsVersionOneAndTheJpegLibrary) {
    u64 token = 0;
    EXPECT_EQ(GdiplusStartup(nullptr, &INPUT, nullptr), GP_INVALID_PARAMETER);
    EXPECT_EQ(GdiplusStartup(&token, nullptr, nullptr), GP_INVALID_PARAMETER);
    GpStartupInput two = INPUT;
    two.version = 2;
    EXPECT_EQ(GdiplusStartup(&token, &two, nullptr), GP_UNSUPPORTED_VERSION);
    const std::string missing = ExeTestDataDir() + "/no-such-dir/libjpeg.so.62";
    PlatGdiplusSetJpegLibrary(missing.c_str());
    EXPECT_NE(GdiplusStartup(&token, &INPUT, nullptr), GP_OK);
    // A refused start does not count, so no shutdown is owed for it.
    EXPECT_EQ(PlatGdiplusStartCount(), 0u);
    // A file that is no library at all, and a library (already in the process) without the entries.
    for (const char* name : {ExeTestDataDir().c_str(), "libc.so.6"}) {
        PlatGdiplusSetJpegLibrary(name);
        EXPECT_NE(GdiplusStartup(&token, &INPUT, nullptr), GP_OK) << name;
        EXPECT_EQ(PlatGdiplusStartCount(), 0u);
    }
}

TEST_F(PlatGdiplusTest, EachStartupHasItsShutdown) {
    u64 first = 0, second = 0;
    // The hook starts as a pointer that is not null and is never called, so the check below proves
    // that start-up writes the field.
    GpStartupOutput output{reinterpret_cast<GpStatus (*)(u64*)>(1), nullptr};
    ASSERT_EQ(GdiplusStartup(&first, &INPUT, &output), GP_OK);
    EXPECT_EQ(output.hook, nullptr);
    ASSERT_EQ(GdiplusStartup(&second, &INPUT, nullptr), GP_OK);
    // Each start gets a token of its own, which lets a shutdown tell a token in use from one
    // already given back or never handed out.
    EXPECT_NE(first, second);
    EXPECT_EQ(PlatGdiplusStartCount(), 2u);
    GdiplusShutdown(0);  // never given out
    EXPECT_EQ(PlatGdiplusStartCount(), 2u);
    GdiplusShutdown(second);
    GdiplusShutdown(first);
    EXPECT_EQ(PlatGdiplusStartCount(), 0u);
    GdiplusShutdown(first);  // one too many changes nothing
    EXPECT_EQ(PlatGdiplusStartCount(), 0u);
}

TEST_F(PlatGdiplusTest, EncoderTableHoldsOneJpegEncoderWithItsTexts) {
    u32 count = 0, bytes = 0;
    // The table is fetched in two calls: this one gives the number of encoders and the bytes
    // needed, the next one fills a block of that size. The size exceeds the struct because the
    // texts are counted in.
    ASSERT_EQ(GdipGetImageEncodersSize(&count, &bytes), GP_OK);
    ASSERT_EQ(count, 1u);
    ASSERT_GT(bytes, sizeof(GpCodecInfo));
    // The struct and its texts share one block, so a byte array with the struct's alignment is
    // used. The size is checked against it before anything is written.
    alignas(GpCodecInfo) u8 table[1024] = {};
    ASSERT_LE(bytes, sizeof table);
    auto* info = reinterpret_cast<GpCodecInfo*>(table);
    // The second call must repeat the numbers of the first: one byte less or a count of 2 is
    // refused.
    EXPECT_EQ(GdipGetImageEncoders(count, bytes - 1, info), GP_INVALID_PARAMETER);
    EXPECT_EQ(GdipGetImageEncoders(2, bytes, info), GP_INVALID_PARAMETER);
    ASSERT_EQ(GdipGetImageEncoders(count, bytes, info), GP_OK);
    EXPECT_TRUE(info->clsid == GP_JPEG_ENCODER);
    EXPECT_EQ(std::u16string(info->mimeType), u"image/jpeg");
    // The texts lie in the caller's table.
    const auto* end = reinterpret_cast<const u8*>(info->mimeType) + sizeof(u"image/jpeg");
    EXPECT_GE(reinterpret_cast<const u8*>(info->mimeType), table + sizeof(GpCodecInfo));
    EXPECT_LE(end, table + bytes);
}

TEST_F(PlatGdiplusTest, BitmapsAreOf32BitRgbRowsOnly) {
    std::vector<u8> pixels(4 * 4 * 4);
    struct Case {
        i32 width, height, stride, format;
        bool rows;
        GpStatus status;
    };
    // A row of 4 pixels needs 16 bytes, so 15 is one too few, while 2 pixels need 8 and may leave
    // the rest of their 16 unused. A negative stride is refused even though its amount would do.
    const Case cases[] = {
        {4, 4, 16, GP_PIXEL_FORMAT_32BPP_RGB, true, GP_OK},
        {2, 4, 16, GP_PIXEL_FORMAT_32BPP_RGB, true, GP_OK},  // wider stride
        {4, 4, 16, 0x26200A, true, GP_NOT_IMPLEMENTED},      // another format
        {4, 4, 15, GP_PIXEL_FORMAT_32BPP_RGB, true, GP_INVALID_PARAMETER},
        {4, 4, -16, GP_PIXEL_FORMAT_32BPP_RGB, true, GP_INVALID_PARAMETER},
        {0, 4, 16, GP_PIXEL_FORMAT_32BPP_RGB, true, GP_INVALID_PARAMETER},
        {4, -1, 16, GP_PIXEL_FORMAT_32BPP_RGB, true, GP_INVALID_PARAMETER},
        {4, 4, 16, GP_PIXEL_FORMAT_32BPP_RGB, false, GP_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // Starting from a pointer that is not null shows that a failed call clears the result.
        GpImage* bitmap = reinterpret_cast<GpImage*>(&pixels);
        EXPECT_EQ(GdipCreateBitmapFromScan0(c.width, c.height, c.stride, c.format,
                                            c.rows ? pixels.data() : nullptr, &bitmap),
                  c.status);
        if (c.status != GP_OK) {
            EXPECT_EQ(bitmap, nullptr);
            continue;
        }
        EXPECT_EQ(GdipDisposeImage(bitmap), GP_OK);
    }
}

TEST_F(PlatGdiplusTest, SaveWritesAJpegOfTheQualityAsked) {
    u64 token = 0;
    ASSERT_EQ(GdiplusStartup(&token, &INPUT, nullptr), GP_OK);
    std::vector<u8> pixels = Pixels();
    u32 quality = 95;
    const GpEncoderParameters params{1, {{GP_ENCODER_QUALITY, 1, GP_PARAM_TYPE_LONG, &quality}}};
    TestStream high, low, plain;
    ASSERT_EQ(Save(&pixels, &high, &params), GP_OK);
    // The parameters hold the address of this variable, so the new value reaches the next save
    // without building them again.
    quality = 10;
    ASSERT_EQ(Save(&pixels, &low, &params), GP_OK);
    ASSERT_EQ(Save(&pixels, &plain, nullptr), GP_OK);
    for (const TestStream* s : {&high, &low, &plain}) {
        ASSERT_GT(s->bytes.size(), 4u);
        // A JPEG stream opens with the bytes FF D8 and closes with FF D9, so these checks catch a
        // missing start and a missing last block.
        EXPECT_EQ(s->bytes[0], 0xFF);
        EXPECT_EQ(s->bytes[1], 0xD8);
        EXPECT_EQ(s->bytes.back(), 0xD9);
    }
    // Without parameters the quality lies between 10 and 95, which shows in the order of the three
    // sizes.
    EXPECT_GT(high.bytes.size(), plain.bytes.size());
    EXPECT_GT(plain.bytes.size(), low.bytes.size());
    GdiplusShutdown(token);
}

TEST_F(PlatGdiplusTest, FailedSavesAnswerAStatus) {
    std::vector<u8> pixels = Pixels();
    TestStream stream;
    // Bitmaps can be made without a start-up, as the bitmap test does, so this status comes from
    // the save itself.
    EXPECT_EQ(Save(&pixels, &stream, nullptr), GP_NOT_INITIALIZED);
    u64 token = 0;
    ASSERT_EQ(GdiplusStartup(&token, &INPUT, nullptr), GP_OK);
    EXPECT_EQ(Save(&pixels, &stream, nullptr, GP_JPEG_FORMAT), GP_UNKNOWN_FORMAT);
    struct Case {
        u32 numberOfValues, type, quality;
    };
    // Each entry spoils one field: the type, the number of values, and a quality one above the top
    // of 100.
    const Case malformed[] = {{1, 3, 95}, {2, GP_PARAM_TYPE_LONG, 95}, {1, GP_PARAM_TYPE_LONG, 101}};
    for (const Case& c : malformed) {
        u32 quality = c.quality;
        const GpEncoderParameters params{1, {{GP_ENCODER_QUALITY, c.numberOfValues, c.type, &quality}}};
        EXPECT_EQ(Save(&pixels, &stream, &params), GP_INVALID_PARAMETER);
    }
    // The same stream went through all the refused saves above, so none of them wrote a byte
    // before failing.
    EXPECT_TRUE(stream.bytes.empty());
    // A stream that stops taking bytes: at the first full block, and at the last part.
    u32 full = 100;
    const GpEncoderParameters best{1, {{GP_ENCODER_QUALITY, 1, GP_PARAM_TYPE_LONG, &full}}};
    TestStream whole;
    ASSERT_EQ(Save(&pixels, &whole, &best), GP_OK);
    // The file must be larger than one output block. Otherwise it would go out in a single write,
    // and both limits below would hit that same write.
    ASSERT_GT(whole.bytes.size(), 16384u);
    // A limit of 0 refuses the first write. One byte less than the whole lets all earlier blocks
    // pass and refuses just the last, so both places where the encoder hands over bytes are made
    // to fail.
    for (const u64 limit : {u64{0}, whole.bytes.size() - 1}) {
        TestStream refusing;
        refusing.refuseAfter = limit;
        EXPECT_NE(Save(&pixels, &refusing, &best), GP_OK);
        EXPECT_LE(refusing.bytes.size(), limit);
    }
    // The library is still usable.
    EXPECT_EQ(Save(&pixels, &stream, nullptr), GP_OK);
    GdiplusShutdown(token);
}

}  // namespace
