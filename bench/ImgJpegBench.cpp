// JPEG writing of a 1024 x 768 screenshot in MB/s of pixels: the image writer (through the
// still-image library module) against libjpeg-turbo called directly with the same settings. The
// writer's own work is the module's start and the stream's copy, so the two should be within 5 %.
// A full-HD screenshot as the screenshot key writes it (the captured frame copied out, converted,
// encoded at quality 95 and written to a file) against libjpeg-turbo writing the same pixels to a
// file directly; the goal is under 100 ms a shot.
// QZ_BENCH_SMOKE shrinks the pictures to 64 x 48.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>  // after <cstdio>: it needs FILE and size_t
// clang-format on

#include "Engine/Img/ImgApi.h"
#include "Os/Platform/Gdiplus/PlatGdiplus.h"

namespace {

constexpr int QUALITY = 95;

ImgSize Size() {
    return std::getenv("QZ_BENCH_SMOKE") ? ImgSize{64, 48} : ImgSize{1024, 768};
}

// Smooth shading with hard-edged panels over it, like a game frame with its interface.
std::vector<u8> Screenshot(ImgSize size) {
    std::vector<u8> p(size_t(size.width) * size.height * 4);
    for (u32 y = 0; y < size.height; ++y)
        for (u32 x = 0; x < size.width; ++x) {
            u8* px = &p[(size_t(y) * size.width + x) * 4];
            const bool panel = (x / 96 + y / 64) % 5 == 0;
            px[0] = panel ? 40 : u8(x * 255 / size.width);
            px[1] = panel ? 40 : u8(y * 255 / size.height);
            px[2] = panel ? 200 : u8((x ^ y) & 0x3F);
            px[3] = 0xFF;
        }
    return p;
}

const std::vector<u8>& ThePicture() {
    static const std::vector<u8> p = Screenshot(Size());
    return p;
}

void BM_ImgJpegEncode(benchmark::State& state) {
    PlatGdiplusRegister();
    const ImgSize size = Size();
    const void* const level[1] = {ThePicture().data()};
    for (auto _ : state) {
        Array<u8> out(65536);
        if (!ImgJpegEncode(level, nullptr, IMG_FMT_XRGB_8888, size, 1, &out)) {
            state.SkipWithError("not written");
            break;
        }
        benchmark::DoNotOptimize(out.Data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * ThePicture().size()));
}
BENCHMARK(BM_ImgJpegEncode);

void BM_LibjpegDirect(benchmark::State& state) {
    const ImgSize size = Size();
    std::vector<u8> pixels = ThePicture();
    for (auto _ : state) {
        jpeg_compress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_compress(&cinfo);
        unsigned char* out = nullptr;
        unsigned long bytes = 0;
        jpeg_mem_dest(&cinfo, &out, &bytes);
        cinfo.image_width = size.width;
        cinfo.image_height = size.height;
        cinfo.input_components = 4;
        cinfo.in_color_space = JCS_EXT_BGRX;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, QUALITY, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = pixels.data() + size_t(cinfo.next_scanline) * size.width * 4;
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * pixels.size()));
}
BENCHMARK(BM_LibjpegDirect);

ImgSize ShotSize() {
    return std::getenv("QZ_BENCH_SMOKE") ? ImgSize{64, 48} : ImgSize{1920, 1080};
}
const std::vector<u8>& TheShot() {
    static const std::vector<u8> p = Screenshot(ShotSize());
    return p;
}
std::string ShotPath(const char* name) {
    return std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/qz-bench-" + name;
}

void BM_ShotFullHd(benchmark::State& state) {
    PlatGdiplusRegister();
    const ImgSize size = ShotSize();
    const std::string sys = ShotPath("shot.jpg");
    std::u16string path;
    for (char c : sys) path.push_back(c == '/' ? u'\\' : char16_t(c));
    for (auto _ : state) {
        void* argb = GrImageAlloc(IMG_FMT_ARGB_8888, size, 1);
        std::memcpy(ImgLevels(argb)[0], TheShot().data(), TheShot().size());  // the capture's copy
        if (!GrImageSaveFile(path.c_str(), ImgLevels(argb), nullptr, IMG_FMT_XRGB_8888, size, 1)) {
            GrImageFree(argb);
            state.SkipWithError("not written");
            break;
        }
        GrImageFree(argb);
    }
    std::remove(sys.c_str());
    state.SetBytesProcessed(int64_t(state.iterations() * TheShot().size()));
}
BENCHMARK(BM_ShotFullHd)->Unit(benchmark::kMillisecond);

void BM_LibjpegDirectFileFullHd(benchmark::State& state) {
    const ImgSize size = ShotSize();
    const std::string path = ShotPath("direct.jpg");
    std::vector<u8> pixels = TheShot();
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) {
            state.SkipWithError("no file");
            break;
        }
        jpeg_compress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_compress(&cinfo);
        jpeg_stdio_dest(&cinfo, file);
        cinfo.image_width = size.width;
        cinfo.image_height = size.height;
        cinfo.input_components = 4;
        cinfo.in_color_space = JCS_EXT_BGRX;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, QUALITY, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = pixels.data() + size_t(cinfo.next_scanline) * size.width * 4;
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        std::fclose(file);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations() * pixels.size()));
}
BENCHMARK(BM_LibjpegDirectFileFullHd)->Unit(benchmark::kMillisecond);

}  // namespace
