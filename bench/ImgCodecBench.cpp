// Common image files: TGA, BMP and PSD decoding in MB/s of pixels, against the stb image reader
// when it is installed, and TGA run-length writing against its TGA writer. QZ_BENCH_SMOKE shrinks
// the image to 64 pixels a side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Img/ImgApi.h"

#ifdef QZ_HAVE_STB_IMAGE
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#endif

namespace {

// Both sides of the picture come from here, so it is 1024 x 1024, or 64 x 64 when the variable is
// set to whatever value, even an empty one.
u32 Side() {
    return std::getenv("QZ_BENCH_SMOKE") ? 64u : 1024u;
}

// An RGB 888 picture of short runs, like a screenshot.
struct Picture {
    ImgSize size{Side(), Side()};
    // Must stay declared after `size`: members are initialised in declaration order, and the
    // allocation reads `size`.
    void* image = ImgMemAlloc(IMG_FMT_RGB_888, size, 1);
    Picture() {
        // The fixed seed gives the same picture in every run, so figures from separate runs
        // compare.
        std::mt19937 random(7);
        auto* p = static_cast<u8*>(ImgLevels(image)[0]);
        const u64 n = u64{size.width} * size.height;
        for (u64 i = 0; i < n;) {
            // Runs are 1 to 6 pixels long: a draw that leaves remainder 5 gives 6. The length is
            // drawn before the colour.
            const u32 run = 1 + random() % 6, colour = random();
            // The outer loop has no step because `i` advances here. The second test cuts the last
            // run at the end of the image. Runs ignore row ends, so one may carry on into the next
            // row.
            for (u32 k = 0; k < run && i < n; ++k, ++i) std::memcpy(p + i * 3, &colour, 3);
        }
    }
    ~Picture() { MemFree(image); }
    u64 Bytes() const { return u64{size.width} * size.height * 3; }
};

// Built on the first call and shared from then on. The benchmarks call this ahead of their timed
// loops, so filling the picture is not measured.
const Picture& ThePicture() {
    static Picture p;
    return p;
}

// Encodes the picture once, untimed, then loads that file from memory in the loop. The extension
// selects the writer; the loader is handed just the bytes and their count.
void Decode(benchmark::State& state, const char16_t* extension) {
    const Picture& p = ThePicture();
    Array<u8> file;
    if (!GrImageEncodeToMemory(&file, extension, ImgLevels(p.image), nullptr, IMG_FMT_RGB_888, p.size, 1)) {
        state.SkipWithError("not written");
        return;
    }
    for (auto _ : state) {
        void* image = nullptr;
        if (!GrImageLoadFromMemory(file.Count(), file.Data(), &image, nullptr, nullptr, nullptr, nullptr)) {
            state.SkipWithError("not read");
            break;
        }
        benchmark::DoNotOptimize(image);
        // The loader hands over a new image per iteration, so allocating and freeing it are part
        // of the measured time.
        MemFree(image);
    }
    // Counts decoded pixel bytes, 1024 * 1024 * 3 = 3145728 per iteration, not file bytes, so
    // formats with files of different sizes stay comparable.
    state.SetBytesProcessed(int64_t(state.iterations() * p.Bytes()));
}

void BM_DecodeTga(benchmark::State& state) {
    Decode(state, u"tga");
}
void BM_DecodeBmp(benchmark::State& state) {
    Decode(state, u"bmp");
}
void BM_DecodePsd(benchmark::State& state) {
    Decode(state, u"psd");
}
BENCHMARK(BM_DecodeTga);
BENCHMARK(BM_DecodeBmp);
BENCHMARK(BM_DecodePsd);

void BM_EncodeTgaRle(benchmark::State& state) {
    const Picture& p = ThePicture();
    for (auto _ : state) {
        Array<u8> out;
        ImgTgaEncode(ImgLevels(p.image), nullptr, IMG_FMT_RGB_888, p.size, 1, &out);
        benchmark::DoNotOptimize(out.Data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * p.Bytes()));
}
BENCHMARK(BM_EncodeTgaRle);

#ifdef QZ_HAVE_STB_IMAGE
// Reads files made by the engine's own encoder, so both readers parse the same bytes.
void StbDecode(benchmark::State& state, const char16_t* extension) {
    const Picture& p = ThePicture();
    Array<u8> file;
    GrImageEncodeToMemory(&file, extension, ImgLevels(p.image), nullptr, IMG_FMT_RGB_888, p.size, 1);
    for (auto _ : state) {
        int w = 0, h = 0, n = 0;
        unsigned char* pixels = stbi_load_from_memory(file.Data(), int(file.Count()), &w, &h, &n, 0);
        if (!pixels) {
            state.SkipWithError("not read");
            break;
        }
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(pixels);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * p.Bytes()));
}
void BM_StbDecodeTga(benchmark::State& state) {
    StbDecode(state, u"tga");
}
void BM_StbDecodeBmp(benchmark::State& state) {
    StbDecode(state, u"bmp");
}
void BM_StbDecodePsd(benchmark::State& state) {
    StbDecode(state, u"psd");
}
BENCHMARK(BM_StbDecodeTga);
BENCHMARK(BM_StbDecodeBmp);
BENCHMARK(BM_StbDecodePsd);

// Output callback for the stb writer, which may deliver a file in several pieces: each is appended
// to the vector behind `context`.
void AppendBytes(void* context, void* data, int size) {
    static_cast<std::vector<u8>*>(context)->insert(static_cast<std::vector<u8>*>(context)->end(),
                                                   static_cast<u8*>(data), static_cast<u8*>(data) + size);
}

void BM_StbEncodeTgaRle(benchmark::State& state) {
    const Picture& p = ThePicture();
    // A global switch of the stb writer; nonzero selects run-length packets.
    stbi_write_tga_with_rle = 1;
    for (auto _ : state) {
        std::vector<u8> out;
        stbi_write_tga_to_func(AppendBytes, &out, int(p.size.width), int(p.size.height), 3,
                               ImgLevels(p.image)[0]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * p.Bytes()));
}
BENCHMARK(BM_StbEncodeTgaRle);
#endif

}  // namespace
