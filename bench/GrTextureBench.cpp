// Texture upkeep: reading ready texture files again (the pump's work) against read(2) of the same
// bytes from the page cache, and a whole-texture blit of 256 x 256 ARGB 8888 against memcpy.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTexture.h"

namespace {

// Times two kinds of texture work beside their plain system equivalents. The reload benchmark
// drops each texture's data and asks for its info, which sends it back to the file; its baseline
// reads files from the same generator into a buffer. The blit benchmark copies one editable
// texture onto another, and its baseline copies two vectors of the same size. Each pair counts
// bytes the same way, so the throughputs compare directly.
constexpr u32 FILES = 4;
constexpr u32 SIDE = 256;

// DDS DXT1 files of 256 x 128: 16 KB of pixels each, four make the pump's 64 KB.
std::vector<std::string> WriteFiles() {
    // mkdtemp writes the final name into its argument, so this must be a writable array and not a
    // string literal.
    char folder[] = "/tmp/grtexbenchXXXXXX";
    const std::string dir = mkdtemp(folder);
    std::vector<std::string> paths;
    for (u32 i = 0; i < FILES; ++i) {
        // A 128-byte header, then DXT1 pixels at half a byte each: 256 * 128 / 2 = 16,384.
        std::vector<u8> file(128 + 16384, 0x33);
        // Clears the fill value from the header, so fields not written below are zero.
        std::memset(file.data(), 0, 128);
        std::memcpy(file.data(), "DDS ", 4);
        LeWrite32(&file[4], 124);
        LeWrite32(&file[8], 0x1007);
        // DDS stores the height before the width.
        LeWrite32(&file[12], 128);
        LeWrite32(&file[16], 256);
        LeWrite32(&file[76], 32);
        LeWrite32(&file[80], 4);
        std::memcpy(&file[84], "DXT1", 4);
        paths.push_back(dir + "/t" + std::to_string(i) + ".dds");
        std::ofstream(paths.back(), std::ios::binary).write(reinterpret_cast<char*>(file.data()), long(file.size()));
    }
    return paths;
}

void RemoveFiles(const std::vector<std::string>& paths) {
    // The files go first because rmdir removes only an empty folder. Its name is the first path up
    // to the last slash, so paths must not be empty.
    for (const std::string& path : paths) unlink(path.c_str());
    rmdir(paths[0].substr(0, paths[0].rfind('/')).c_str());
}

std::u16string ProgramPath(const std::string& sys) {
    std::u16string p;
    // The cast through u8 keeps a byte above 127 from being sign-extended. Bytes are widened one
    // by one, without UTF-8 decoding.
    for (char c : sys) p.push_back(c == '/' ? u'\\' : char16_t(u8(c)));
    return p;
}

void BM_GrTextureFileReload(benchmark::State& state) {
    const std::vector<std::string> paths = WriteFiles();
    std::vector<HGrTexture> textures;
    std::vector<u32> ids;
    for (const std::string& path : paths) {
        textures.push_back(GrTextureCreateFromFile(ProgramPath(path).c_str(), GR_TEX_RELOADABLE | GR_TEX_ONE_LEVEL));
        ids.push_back(GrTextureGetId(GrTextureFromHandle(textures.back())));
        // Requests the data once before timing, so the loop measures repeat loads.
        DdiTextureGetInfo(ids.back(), nullptr, nullptr, nullptr);
    }
    for (auto _ : state) {
        for (u32 id : ids) {
            DdiTextureDropData(id);
            DdiTextureGetInfo(id, nullptr, nullptr, nullptr);  // reads and decodes the file again
        }
    }
    // Whole files are counted, headers included: 4 * 16,512 = 66,048 bytes per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * FILES * (128 + 16384));
    for (HGrTexture t : textures) HandleClose(t);
    RemoveFiles(paths);
}
BENCHMARK(BM_GrTextureFileReload);

void BM_ReadFromPageCache(benchmark::State& state) {
    const std::vector<std::string> paths = WriteFiles();
    std::vector<u8> buffer(128 + 16384);
    for (auto _ : state) {
        for (const std::string& path : paths) {
            // Opening and closing are timed too.
            const int fd = open(path.c_str(), O_RDONLY);
            benchmark::DoNotOptimize(read(fd, buffer.data(), buffer.size()));
            close(fd);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FILES * i64(buffer.size()));
    RemoveFiles(paths);
}
BENCHMARK(BM_ReadFromPageCache);

// The image is not freed here, because GR_TEX_HAND_OVER passes it to the texture. The fill treats
// the level as 65,536 consecutive pixels, without row padding.
HGrTexture Editable(u32 color) {
    const u32 size[2] = {SIDE, SIDE};
    void* image = ImgMemAlloc(IMG_FMT_ARGB_8888, {SIDE, SIDE}, 1);
    auto* p = static_cast<u32*>(ImgLevels(image)[0]);
    for (u32 i = 0; i < SIDE * SIDE; ++i) p[i] = color;
    return GrTextureCreate(image, IMG_FMT_ARGB_8888, size, 1, GR_TEX_EDITABLE | GR_TEX_ONE_LEVEL | GR_TEX_HAND_OVER);
}

void BM_GrTextureBlt256(benchmark::State& state) {
    // This setting outlives the benchmark, so it is turned back on at the end for whatever runs
    // next in the process.
    GrTextureSetEditBudget(false);
    HGrTexture src = Editable(0xFF112233u), dest = Editable(0);
    const u32 origin[2] = {0, 0};
    for (auto _ : state) GrTextureBlt(dest, origin, src, 0);
    state.SetBytesProcessed(int64_t(state.iterations()) * SIDE * SIDE * 4);
    HandleClose(dest);
    HandleClose(src);
    GrTextureSetEditBudget(true);
}
BENCHMARK(BM_GrTextureBlt256);

void BM_Memcpy256(benchmark::State& state) {
    std::vector<u32> src(SIDE * SIDE, 0xFF112233u), dest(SIDE * SIDE);
    for (auto _ : state) {
        std::memcpy(dest.data(), src.data(), src.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * SIDE * SIDE * 4);
}
BENCHMARK(BM_Memcpy256);

}  // namespace
