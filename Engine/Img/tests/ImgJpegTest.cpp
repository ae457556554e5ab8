// JPEG writing: files the JPEG library reads back, and the writer's answers to a still-image
// library that is missing, fails or offers the wrong things.
#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>  // after <cstdio>: it needs FILE and size_t
// clang-format on

#include "Base/rtl/File.h"
#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"
#include "Os/Platform/Gdiplus/PlatGdiplus.h"
#include "Os/Platform/Module/PlatModule.h"
#include "Os/tests/ExeTestReport.h"

namespace {

// A smooth picture with noise in the unused byte, which the writer must not read as colour.
std::vector<u8> SmoothXrgb(u32 width, u32 height) {
    std::vector<u8> p(size_t(width) * height * 4);
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            u8* px = &p[(size_t(y) * width + x) * 4];
            // The divisors are the largest x + y, y and x, so each ramp runs from 0 to exactly
            // 255. Width and height have to be at least 2, because a side of 1 makes a divisor
            // zero.
            px[0] = u8((x + y) * 255 / (width + height - 2));  // blue
            px[1] = u8(y * 255 / (height - 1));
            px[2] = u8(x * 255 / (width - 1));
            px[3] = u8(x * 37 + y * 11);
        }
    return p;
}

// A decoded picture, four bytes per pixel in the order of the source. Zero sizes with no bytes
// mean that decoding failed.
struct Decoded {
    u32 width = 0, height = 0;
    std::vector<u8> bgrx;
};

// What has to survive a jump out of the JPEG library. It lives in the caller's frame, because
// locals of the function that called setjmp may hold stale values after a longjmp. cinfo points at
// err, so both must stay in place until the decoder is destroyed.
struct DecodeJob {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    std::jmp_buf jump;
};

// The library's default handler ends the process. An error handler must not return to the library,
// so this one jumps back to the setjmp in DecodeJpeg, finding the job through client_data.
[[noreturn]] void DecodeError(j_common_ptr cinfo) {
    std::longjmp(static_cast<DecodeJob*>(cinfo->client_data)->jump, 1);
}

// Decodes into `out` (BGRX); false for data the library refuses.
bool DecodeJpeg(const u8* data, u32 bytes, DecodeJob* job, u8* out, u32 outBytes, u32* width, u32* height) {
    job->cinfo.err = jpeg_std_error(&job->err);
    job->err.error_exit = DecodeError;
    // Set before creation as well as after it, since jpeg_create_decompress can raise an error
    // itself and DecodeError then already needs the job.
    job->cinfo.client_data = job;
    // Answers 0 when first passed and 1 when DecodeError or the size check below jumps back, which
    // makes this the one cleanup path for failures. Keep objects with destructors out of this
    // function: jumping past them is undefined behaviour.
    if (setjmp(job->jump)) {
        jpeg_destroy_decompress(&job->cinfo);
        return false;
    }
    jpeg_create_decompress(&job->cinfo);
    job->cinfo.client_data = job;
    // The decoder reads straight from the caller's memory, which must stay valid until decoding
    // has finished.
    jpeg_mem_src(&job->cinfo, data, bytes);
    jpeg_read_header(&job->cinfo, TRUE);
    // Has to stand between reading the header, which sets the default colour space, and starting
    // the decoder. BGRX matches the byte order of the source, so Psnr can compare the two buffers
    // index by index.
    job->cinfo.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&job->cinfo);
    *width = job->cinfo.output_width;
    *height = job->cinfo.output_height;
    // Checked before the first row is written, in 64 bits so that large sizes cannot wrap. A
    // picture larger than the buffer counts as a failed decode.
    if (u64(*width) * *height * 4 > outBytes) std::longjmp(job->jump, 1);
    // jpeg_read_scanlines moves output_scanline on, so the loop needs no counter. All rows have to
    // be read before jpeg_finish_decompress, which otherwise raises an error.
    while (job->cinfo.output_scanline < job->cinfo.output_height) {
        JSAMPROW row = out + u64(job->cinfo.output_scanline) * *width * 4;
        jpeg_read_scanlines(&job->cinfo, &row, 1);
    }
    jpeg_finish_decompress(&job->cinfo);
    jpeg_destroy_decompress(&job->cinfo);
    return true;
}

Decoded Decode(const Array<u8>& file, u32 maxPixels) {
    Decoded d;
    // The size is known only after the header has been read, so the buffer is made for the largest
    // picture the caller accepts and cut to the real size afterwards.
    d.bgrx.resize(size_t(maxPixels) * 4);
    DecodeJob job{};
    if (!DecodeJpeg(file.Data(), file.Count(), &job, d.bgrx.data(), u32(d.bgrx.size()), &d.width, &d.height))
        return {};
    d.bgrx.resize(size_t(d.width) * d.height * 4);
    return d;
}

// Peak signal to noise over the three colour bytes, in dB.
double Psnr(const std::vector<u8>& a, const std::vector<u8>& b) {
    double sum = 0;
    u64 n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Every fourth byte is the unused one. It holds noise in the source and would swamp the
        // result. The second picture must have at least as many bytes as the first.
        if (i % 4 == 3) continue;
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++n;
    }
    // Equal pictures would divide by zero, so they answer a fixed 99 dB.
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

// Starts each test with the usual module registered and the writer's remembered start, good or
// failed, forgotten. Without that reset a test would inherit the library, or the refusal, of the
// one before it.
class ImgJpegTest : public testing::Test {
protected:
    void SetUp() override {
        PlatGdiplusRegister();
        ImgJpegReset();
    }
    void TearDown() override {
        // The reset comes first to give back what the test started. The library path and the
        // registration are then restored, because a test may have replaced or removed them.
        ImgJpegReset();
        PlatGdiplusSetJpegLibrary(nullptr);
        PlatGdiplusRegister();
    }
    // Passes exactly one level pointer whatever `levels` says, so a request for two levels must be
    // refused before a second pointer is read.
    static bool Encode(const std::vector<u8>& pixels, ImgSize size, Array<u8>* out,
                       GrPixelFormat format = IMG_FMT_XRGB_8888, u32 levels = 1) {
        const void* const level[1] = {pixels.data()};
        return ImgJpegEncode(level, nullptr, format, size, levels, out);
    }
};

TEST_F(ImgJpegTest, WrittenFileDecodesCloseToTheSource) {
    const ImgSize size{61, 47};  // not whole blocks either way
    const std::vector<u8> pixels = SmoothXrgb(size.width, size.height);
    Array<u8> out;
    ASSERT_TRUE(Encode(pixels, size, &out));
    ASSERT_GT(out.Count(), 4u);
    // A JPEG file starts with the marker FF D8 and ends with FF D9, so a cut stream fails here
    // before the decoder sees it.
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xD8);
    EXPECT_EQ(out[out.Count() - 2], 0xFF);
    EXPECT_EQ(out[out.Count() - 1], 0xD9);
    const Decoded d = Decode(out, size.width * size.height);
    ASSERT_EQ(d.width, size.width);
    ASSERT_EQ(d.height, size.height);
    // 35 dB allows a mean squared error of about 20.6, roughly 4.5 steps per colour byte. Reading
    // the noise byte as colour would fall far below that.
    EXPECT_GE(Psnr(pixels, d.bgrx), 35.0);
}

TEST_F(ImgJpegTest, EncodingAppendsToTheOutput) {
    const std::vector<u8> pixels = SmoothXrgb(8, 8);
    Array<u8> out;
    // A byte already in the array must stay in front, so a caller can write its own data before
    // the JPEG.
    out.Push(0x42);
    ASSERT_TRUE(Encode(pixels, {8, 8}, &out));
    EXPECT_EQ(out[0], 0x42);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0xD8);
}

TEST_F(ImgJpegTest, RefusesWhatItDoesNotWriteWithoutLoadingTheLibrary) {
    struct Case {
        GrPixelFormat format;
        ImgSize size;
        u32 levels;
    };
    // Each row breaks one condition: a format other than XRGB 8888, a side of zero, or a level
    // count other than 1.
    const Case cases[] = {
        {IMG_FMT_ARGB_8888, {4, 4}, 1}, {IMG_FMT_RGB_888, {4, 4}, 1},   {IMG_FMT_XRGB_8888, {0, 4}, 1},
        {IMG_FMT_XRGB_8888, {4, 0}, 1}, {IMG_FMT_XRGB_8888, {4, 4}, 2}, {IMG_FMT_XRGB_8888, {4, 4}, 0},
    };
    const std::vector<u8> pixels = SmoothXrgb(4, 4);
    for (const Case& c : cases) {
        Array<u8> out;
        EXPECT_FALSE(Encode(pixels, c.size, &out, c.format, c.levels));
        EXPECT_EQ(out.Count(), 0u);
    }
    // Still at zero after all the requests, so the arguments are judged before the module is
    // loaded.
    EXPECT_EQ(PlatModuleLoadCount("gdiplus.dll"), 0u);
}

TEST_F(ImgJpegTest, SecondJpegReusesTheStartedLibrary) {
    const std::vector<u8> pixels = SmoothXrgb(16, 16);
    Array<u8> first, second;
    ASSERT_TRUE(Encode(pixels, {16, 16}, &first));
    ASSERT_TRUE(Encode(pixels, {16, 16}, &second));
    // Two encodings but one load and one start: the writer keeps the library running between
    // calls.
    EXPECT_EQ(PlatModuleLoadCount("gdiplus.dll"), 1u);
    EXPECT_EQ(PlatGdiplusStartCount(), 1u);
    ASSERT_EQ(first.Count(), second.Count());
    EXPECT_EQ(std::memcmp(first.Data(), second.Data(), first.Count()), 0);
    // The reset shuts down and unloads what the first use started.
    ImgJpegReset();
    EXPECT_EQ(PlatModuleLoadCount("gdiplus.dll"), 0u);
    EXPECT_EQ(PlatGdiplusStartCount(), 0u);
}

std::u16string TestPath(const char* name) {
    std::u16string p;
    // Turns slashes into backslashes and widens char by char, which is right only while the path
    // is plain ASCII.
    for (const char ch : ExeTestDataDir() + "/" + name) p.push_back(ch == '/' ? u'\\' : char16_t(ch));
    return p;
}

// The file's bytes, or none when it cannot be opened.
std::vector<u8> ReadTestFile(const char* name) {
    u32 error = 0, bytes = 0;
    HFile handle = FileOpen(TestPath(name).c_str(), FILE_READ, &error);
    if (!handle) return {};
    const void* data = FileReadData(handle, &bytes);
    // Copied out first, because the buffer goes back through FileFreeData, and that call takes the
    // handle and so comes before the close.
    std::vector<u8> file(static_cast<const u8*>(data), static_cast<const u8*>(data) + bytes);
    FileFreeData(handle, data);
    HandleClose(handle);
    return file;
}

TEST_F(ImgJpegTest, SavingByJpgExtensionWritesAJpeg) {
    const std::vector<u8> pixels = SmoothXrgb(32, 24);
    const void* const levels[1] = {pixels.data()};
    // The upper-case extension also shows that the format is chosen without regard to case.
    ASSERT_EQ(GrImageSaveFile(TestPath("SHOT.JPG").c_str(), levels, nullptr, IMG_FMT_XRGB_8888, {32, 24}, 1),
              1u);
    const std::vector<u8> file = ReadTestFile("SHOT.JPG");
    ASSERT_GT(file.size(), 3u);
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);
    EXPECT_EQ(file[2], 0xFF);
}

TEST_F(ImgJpegTest, WithoutTheJpegLibraryEveryRequestFailsForTheRestOfTheProcess) {
    const std::string missing = ExeTestDataDir() + "/no-such-dir/libjpeg.so.62";
    PlatGdiplusSetJpegLibrary(missing.c_str());
    const std::vector<u8> pixels = SmoothXrgb(8, 8);
    const void* const levels[1] = {pixels.data()};
    Array<u8> out;
    EXPECT_FALSE(Encode(pixels, {8, 8}, &out));
    EXPECT_EQ(GrImageSaveFile(TestPath("x.jpg").c_str(), levels, nullptr, IMG_FMT_XRGB_8888, {8, 8}, 1), 0u);
    // ReadTestFile answers empty for a missing file and for one of zero length, so this only says
    // that no bytes were left behind.
    EXPECT_TRUE(ReadTestFile("x.jpg").empty());
    // The library coming back later does not matter: a failed start is not retried.
    PlatGdiplusSetJpegLibrary(nullptr);
    EXPECT_FALSE(Encode(pixels, {8, 8}, &out));
    EXPECT_EQ(PlatModuleLoadCount("gdiplus.dll"), 0u);
    EXPECT_EQ(PlatGdiplusStartCount(), 0u);
    // Only the reset clears the remembered failure, after which the same request succeeds.
    ImgJpegReset();
    EXPECT_TRUE(Encode(pixels, {8, 8}, &out));
}

TEST_F(ImgJpegTest, WithoutTheModuleEveryRequestFails) {
    ASSERT_TRUE(PlatModuleUnregister("gdiplus.dll"));
    const std::vector<u8> pixels = SmoothXrgb(8, 8);
    Array<u8> out;
    EXPECT_FALSE(Encode(pixels, {8, 8}, &out));
    // Putting the module back changes nothing, as the first failure is remembered here too.
    PlatGdiplusRegister();
    EXPECT_FALSE(Encode(pixels, {8, 8}, &out));
}

// ---- A still-image library of the test's own, registered in place of the stand-in ---------------

struct FakeCodec {
    const char16_t* mime;
    GpGuid clsid;
};

// The state behind the fake entry points. The statuses, the codec list and tableBytes are set by a
// test to steer the answers; the rest records what the writer passed in. Assigning a new Fake
// clears both.
struct Fake {
    GpStatus startupStatus = GP_OK;
    u32 tableBytes = 0;  // 0: exactly the codecs
    std::vector<FakeCodec> codecs;
    GpStatus saveStatus = GP_OK;
    // What the writer handed over.
    u32 startups = 0, shutdowns = 0, disposed = 0;
    GpStartupInput input{};
    i32 width = 0, height = 0, stride = 0, format = 0;
    const u8* scan0 = nullptr;
    GpGuid encoder{};
    GpEncoderParameters params{};
    u32 quality = 0;
    std::vector<GpHResult> streamAnswers;  // of every operation but Write, in table order
    u32 addRef = 0, release = 0;
};
// A global, because the entry points are plain functions with no argument that could carry a
// test's own object.
Fake g_fake;
// An opaque handle: the fake only compares it and never reads through it. Any distinct address
// that is not null would do.
GpImage* const FAKE_BITMAP = reinterpret_cast<GpImage*>(&g_fake);

GpStatus FakeStartup(u64* token, const GpStartupInput* input, GpStartupOutput*) {
    ++g_fake.startups;
    g_fake.input = *input;
    *token = 77;
    return g_fake.startupStatus;
}
void FakeShutdown(u64 token) {
    // Only a shutdown with the token that FakeStartup gave out is counted, so a lost or mixed-up
    // token shows as a missing shutdown.
    if (token == 77) ++g_fake.shutdowns;
}
u32 FakeTableBytes() {
    return g_fake.tableBytes ? g_fake.tableBytes : u32(g_fake.codecs.size() * sizeof(GpCodecInfo));
}
GpStatus FakeEncodersSize(u32* count, u32* bytes) {
    *count = u32(g_fake.codecs.size());
    *bytes = FakeTableBytes();
    return GP_OK;
}
GpStatus FakeEncoders(u32 count, u32 bytes, GpCodecInfo* encoders) {
    // The caller has to repeat both numbers that FakeEncodersSize gave it, as the byte count sizes
    // its buffer.
    if (count != g_fake.codecs.size() || bytes != FakeTableBytes()) return GP_INVALID_PARAMETER;
    for (u32 i = 0; i < count; ++i) {
        // Everything but the id and the MIME type stays zero, so the writer can find its encoder
        // by these two alone.
        encoders[i] = GpCodecInfo{};
        encoders[i].clsid = g_fake.codecs[i].clsid;
        encoders[i].mimeType = g_fake.codecs[i].mime;
    }
    return GP_OK;
}
GpStatus FakeCreateBitmap(i32 width, i32 height, i32 stride, i32 format, u8* scan0, GpImage** bitmap) {
    g_fake.width = width;
    g_fake.height = height;
    g_fake.stride = stride;
    g_fake.format = format;
    // The bitmap is only pretended, yet the pointer to the pixels is kept so that a test can tell
    // whether the level was handed over without a copy.
    g_fake.scan0 = scan0;
    *bitmap = FAKE_BITMAP;
    return GP_OK;
}
GpStatus FakeSave(GpImage* image, GpStream* stream, const GpGuid* encoder,
                  const GpEncoderParameters* params) {
    if (image != FAKE_BITMAP) return GP_INVALID_PARAMETER;
    g_fake.encoder = *encoder;
    g_fake.params = *params;
    // The quality is copied now because the parameter only points at it, and that memory belongs
    // to the writer.
    if (params->count == 1 && params->parameter[0].value)
        std::memcpy(&g_fake.quality, params->parameter[0].value, sizeof g_fake.quality);
    g_fake.addRef = stream->AddRef();
    g_fake.release = stream->Release();
    u8 byte = 0;
    u32 count = 0;
    u64 position = 0;
    GpStream* clone = nullptr;
    // A braced list is evaluated from left to right, so the calls happen in the order written and
    // each answer keeps its place.
    g_fake.streamAnswers = {
        stream->QueryInterface(GpGuid{}, nullptr),
        stream->Read(&byte, 1, &count),
        stream->Seek(0, 0, &position),
        stream->SetSize(0),
        stream->CopyTo(stream, 1, nullptr, nullptr),
        stream->Commit(0),
        stream->Revert(),
        stream->LockRegion(0, 1, 0),
        stream->UnlockRegion(0, 1, 0),
        stream->Stat(nullptr, 0),
        stream->Clone(&clone),
    };
    u32 written = 0;
    // Two writes, 4 bytes and then 1, show that the stream appends. The second passes no place for
    // the count, which the stream has to accept.
    if (stream->Write("JFIF", 4, &written) != GP_S_OK || written != 4) return GP_GENERIC_ERROR;
    if (stream->Write("!", 1, nullptr) != GP_S_OK) return GP_GENERIC_ERROR;
    // Answered only after the writes, so a save that is set to fail has already put bytes into the
    // stream.
    return g_fake.saveStatus;
}
GpStatus FakeDispose(GpImage* image) {
    if (image == FAKE_BITMAP) ++g_fake.disposed;
    return GP_OK;
}

// Each function is stored as one common pointer type, so its signature above has to match the one
// the writer calls it with.
const PlatModuleExport FAKE_EXPORTS[] = {
    {"GdiplusStartup", 0, reinterpret_cast<PlatModuleProc>(&FakeStartup)},
    {"GdiplusShutdown", 0, reinterpret_cast<PlatModuleProc>(&FakeShutdown)},
    {"GdipGetImageEncodersSize", 0, reinterpret_cast<PlatModuleProc>(&FakeEncodersSize)},
    {"GdipGetImageEncoders", 0, reinterpret_cast<PlatModuleProc>(&FakeEncoders)},
    {"GdipCreateBitmapFromScan0", 0, reinterpret_cast<PlatModuleProc>(&FakeCreateBitmap)},
    {"GdipSaveImageToStream", 0, reinterpret_cast<PlatModuleProc>(&FakeSave)},
    {"GdipDisposeImage", 0, reinterpret_cast<PlatModuleProc>(&FakeDispose)},
};
constexpr u32 FAKE_EXPORT_COUNT = sizeof FAKE_EXPORTS / sizeof FAKE_EXPORTS[0];

// The two ids differ in every field, so the id that reaches FakeSave tells which encoder was
// picked.
constexpr GpGuid PNG_ID = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
constexpr GpGuid JPEG_ID = {12, 13, 14, {15, 16, 17, 18, 19, 20, 21, 22}};

class ImgJpegFakeTest : public ImgJpegTest {
protected:
    void SetUp() override {
        // The base registers the usual module first. The fake takes its place only when a test
        // calls Register, so a test can still change g_fake or leave out an entry.
        ImgJpegTest::SetUp();
        Prepare();
    }
    // A fake offering a PNG and a JPEG encoder and every entry.
    void Prepare() {
        g_fake = Fake{};
        // JPEG is second and spelled in mixed case, so the writer has to search past the first row
        // and ignore case.
        g_fake.codecs = {{u"image/png", PNG_ID}, {u"Image/JPEG", JPEG_ID}};
        m_exports.assign(FAKE_EXPORTS, FAKE_EXPORTS + FAKE_EXPORT_COUNT);
    }
    // Registers the fake without the entry of that name (null: all of them).
    void Register(const char* without = nullptr) {
        // Removes the row from m_exports itself, so Prepare has to refill the list before a
        // further Register can offer every entry.
        std::erase_if(m_exports,
                      [&](const PlatModuleExport& e) { return without && !std::strcmp(e.name, without); });
        ASSERT_TRUE(PlatModuleRegister("gdiplus.dll", m_exports.data(), u32(m_exports.size()), nullptr));
    }
    // A member, so the rows that Register passes by pointer outlive that call.
    std::vector<PlatModuleExport> m_exports;
};

TEST_F(ImgJpegFakeTest, LibrarySeesTheLevelAsRgbRowsAtQuality95) {
    Register();
    const std::vector<u8> pixels = SmoothXrgb(5, 3);
    Array<u8> out;
    ASSERT_TRUE(Encode(pixels, {5, 3}, &out));
    EXPECT_EQ(g_fake.input.version, 1u);
    EXPECT_EQ(g_fake.input.debugCallback, nullptr);
    EXPECT_EQ(g_fake.input.suppressBackgroundThread, 0);
    EXPECT_NE(g_fake.input.suppressExternalCodecs, 0);
    EXPECT_EQ(g_fake.width, 5);
    EXPECT_EQ(g_fake.height, 3);
    // Five pixels of 4 bytes, with no padding between rows.
    EXPECT_EQ(g_fake.stride, 20);
    EXPECT_EQ(g_fake.format, 0x22009);
    // The writer passes the level in place instead of copying it, so the pixels must stay valid
    // until the bitmap is disposed of.
    EXPECT_EQ(g_fake.scan0, pixels.data());
    EXPECT_TRUE(g_fake.encoder == JPEG_ID);  // the MIME type matched without case
    ASSERT_EQ(g_fake.params.count, 1u);
    EXPECT_TRUE(g_fake.params.parameter[0].guid == GP_ENCODER_QUALITY);
    EXPECT_EQ(g_fake.params.parameter[0].numberOfValues, 1u);
    EXPECT_EQ(g_fake.params.parameter[0].type, 4u);
    EXPECT_EQ(g_fake.quality, 95u);
    EXPECT_EQ(g_fake.disposed, 1u);
    // The stream: Write appends, AddRef and Release answer 1, the rest is not implemented.
    ASSERT_EQ(out.Count(), 5u);
    EXPECT_EQ(std::memcmp(out.Data(), "JFIF!", 5), 0);
    EXPECT_EQ(g_fake.addRef, 1u);
    EXPECT_EQ(g_fake.release, 1u);
    // Checked first, because the loop below would pass on an empty list.
    ASSERT_EQ(g_fake.streamAnswers.size(), 11u);
    for (const GpHResult answer : g_fake.streamAnswers) EXPECT_EQ(u32(answer), 0x80004001u);
    ImgJpegReset();
    EXPECT_EQ(g_fake.shutdowns, 1u);
}

TEST_F(ImgJpegFakeTest, FailedSaveAnswersFalseAndDisposesTheBitmap) {
    Register();
    g_fake.saveStatus = GP_GENERIC_ERROR;
    const std::vector<u8> pixels = SmoothXrgb(4, 4);
    Array<u8> out;
    EXPECT_FALSE(Encode(pixels, {4, 4}, &out));
    // The bitmap is released on the failing path as well; without that each failed save would leak
    // one.
    EXPECT_EQ(g_fake.disposed, 1u);
    // The library stays: the next save may succeed.
    g_fake.saveStatus = GP_OK;
    EXPECT_TRUE(Encode(pixels, {4, 4}, &out));
    // Two saves and one start: unlike a failed start, a failed save is not remembered.
    EXPECT_EQ(g_fake.startups, 1u);
}

TEST_F(ImgJpegFakeTest, UnusableLibraryLeavesTheWriterUnavailable) {
    struct Case {
        const char* what;
        GpStatus startupStatus;
        u32 tableBytes;
        u32 codecs;  // of the PNG and the JPEG encoder, the first this many
        const char* missingEntry;
        u32 shutdowns;  // a started library is shut down again
    };
    // A table of 8,193 bytes is one byte above the limit. One codec leaves only PNG, none leaves
    // the table empty. The last column is 0 when the start-up failed, could not be called, or had
    // no shutdown entry to answer it.
    const Case cases[] = {
        {"start-up fails", GP_GENERIC_ERROR, 0, 2, nullptr, 0},
        {"empty encoder table", GP_OK, 0, 0, nullptr, 1},
        {"table above 8,192 bytes", GP_OK, 8193, 2, nullptr, 1},
        {"no JPEG encoder", GP_OK, 0, 1, nullptr, 1},
        {"no start-up entry", GP_OK, 0, 2, "GdiplusStartup", 0},
        {"no shutdown entry", GP_OK, 0, 2, "GdiplusShutdown", 0},
        {"no encoder table entry", GP_OK, 0, 2, "GdipGetImageEncoders", 1},
        {"no bitmap entry", GP_OK, 0, 2, "GdipCreateBitmapFromScan0", 1},
        {"no save entry", GP_OK, 0, 2, "GdipSaveImageToStream", 1},
        {"no dispose entry", GP_OK, 0, 2, "GdipDisposeImage", 1},
    };
    const std::vector<u8> pixels = SmoothXrgb(4, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the failure of the previous case. It runs before Prepare, so a shutdown it causes
        // lands in the old counters and not in those of this case.
        ImgJpegReset();
        Prepare();
        g_fake.startupStatus = c.startupStatus;
        g_fake.tableBytes = c.tableBytes;
        g_fake.codecs.resize(c.codecs);
        Register(c.missingEntry);
        Array<u8> out;
        EXPECT_FALSE(Encode(pixels, {4, 4}, &out));
        EXPECT_EQ(g_fake.shutdowns, c.shutdowns);
        // Every failure also unloads the module, wherever in the start it happened.
        EXPECT_EQ(PlatModuleLoadCount("gdiplus.dll"), 0u);
        EXPECT_EQ(g_fake.width, 0);  // no bitmap was made
        // A whole library now: still not retried while the process lasts.
        Prepare();
        Register();
        EXPECT_FALSE(Encode(pixels, {4, 4}, &out));
        // Prepare set the counter to zero, so even one new attempt to start the library would
        // show.
        EXPECT_EQ(g_fake.startups, 0u);
    }
}

}  // namespace
