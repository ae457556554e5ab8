// The terrain's ground textures. Near blending of one chunk (sorting its corners, then the layers of
// its 1024 cells) beside writing the same 1024 x 4 x 24 bytes of texture coordinates with memcpy;
// the expansion of one 256 x 256 texture file beside the mip generation of the same image, which
// it runs once among its blits and encodings (expect a small multiple). Each case has one size, small
// enough for a QZ_BENCH_SMOKE=1 run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Img/ImgApi.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/tests/TrnTexImages.h"

namespace {

constexpr u32 TEXTURES = 6;

struct Blending {
    TrnTerrain terrain{};
    Blending() {
        TrnTerrainInit(&terrain, 0, 32, 32, {0, 0, 3072, 3072}, 0);
        TrnTexSetInit(&terrain.texSet);
        const u8 ranks[TEXTURES] = {0, 1, 2, 3, 4, 5};
        TrnMapSetGroundBytes(&terrain.map, TEXTURES, ranks);
        TrnAtlas* atlas = &terrain.texSet.atlas;
        atlas->records.SetCount(TEXTURES, true);
        TrnAtlasCreate(atlas, TEXTURES);
        for (u32 i = 0; i < TEXTURES; ++i) {
            TrnTexture* r = TrnTextureNew();
            TrnTextureCreateWhite(r);
            HashAdd(&atlas->hash, r, i + 1);
            atlas->records[i] = r;
            TrnAtlasAdd(atlas, r);
        }
        // Patches of ground where at most two higher ranks meet a cell.
        for (u32 y = 0; y <= 32; ++y)
            for (u32 x = 0; x <= 32; ++x) *TrnGridSampleAt(&terrain.map.ground, x, y) = u8((x / 5 + y / 7) % 3);
    }
    ~Blending() {
        TrnTexSetFree(&terrain.texSet);
        TrnMapFree(&terrain.map);
    }
};

void BM_NearChunkLayers(benchmark::State& state) {
    Blending b;
    TrnTexSet* set = &b.terrain.texSet;
    std::vector<u8> vertices(TRN_CELLS * 4 * TRN_CELL_VERTEX_BYTES);
    u32 chunk = 0;
    for (auto _ : state) {
        set->cornerX = set->cornerY = 0xFFFFFFFF;
        TrnTexSortCorners(set, &b.terrain, 0, 0);
        TrnTexSeedVariants(set, chunk++, 0);
        for (u32 y = 0; y < 32; ++y)
            for (u32 x = 0; x < 32; ++x) {
                const u8 corners[4] = {*TrnGridSampleAt(&b.terrain.map.ground, x, y),
                                       *TrnGridSampleAt(&b.terrain.map.ground, x + 1, y),
                                       *TrnGridSampleAt(&b.terrain.map.ground, x, y + 1),
                                       *TrnGridSampleAt(&b.terrain.map.ground, x + 1, y + 1)};
                const u32 cell = y * 32 + x;
                TrnTexCellLayers(set, &b.terrain, corners, set->cornerOrder[cell], 0,
                                 &vertices[cell * 4 * TRN_CELL_VERTEX_BYTES]);
            }
        benchmark::DoNotOptimize(vertices.data());
    }
    state.SetBytesProcessed(i64(state.iterations()) * TRN_CELLS * 4 * 24);
}
BENCHMARK(BM_NearChunkLayers);

void BM_NearChunkCoordinateBandwidth(benchmark::State& state) {
    std::vector<u8> src(TRN_CELLS * 4 * 24, 1), dest(TRN_CELLS * 4 * TRN_CELL_VERTEX_BYTES);
    for (auto _ : state) {
        for (u32 v = 0; v < TRN_CELLS * 4; ++v)
            std::memcpy(&dest[v * TRN_CELL_VERTEX_BYTES + TRN_CELL_UV_OFFSET], &src[v * 24], 24);
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetBytesProcessed(i64(state.iterations()) * TRN_CELLS * 4 * 24);
}
BENCHMARK(BM_NearChunkCoordinateBandwidth);

void BM_TextureExpansion(benchmark::State& state) {
    const std::vector<u8> file = trntest::TextureFile(256);
    Array<u8> out;
    for (auto _ : state) {
        TrnTextureBloat(u32(file.size()), file.data(), &out);
        benchmark::DoNotOptimize(out.Data());
    }
}
BENCHMARK(BM_TextureExpansion)->Unit(benchmark::kMillisecond);

void BM_TextureMipGeneration(benchmark::State& state) {
    void* image = trntest::NoisyImage(256);
    for (auto _ : state) {
        ImgGenerateMips(ImgLevels(image), IMG_FMT_DXT3, {256, 256}, nullptr, 1, TRN_TEX_LEVELS);
        benchmark::DoNotOptimize(image);
    }
    GrImageFree(image);
}
BENCHMARK(BM_TextureMipGeneration)->Unit(benchmark::kMillisecond);

}  // namespace
