// The terrain's light and far textures. One class-0 light texture (65,536 texels built, a 256 x 256
// DXT5 chain compressed) beside touching its 64 KiB scratch and its image bytes; the alpha block
// encoder and the layer blend per block beside libsquish compressing the same 4 x 4 pixels (where
// it is installed); one class-0 far texture (43 blend steps and the mip step) in milliseconds,
// which at 44 steps of about 1000 budget units tells what one unit costs in a frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "Engine/Img/ImgApi.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/tests/TrnTexImages.h"

#ifdef QZ_HAVE_SQUISH
#include <squish.h>
#endif

namespace {

// Cells along one side of the chunk. The grids hold corners, so the filling loops run to SAMPLES
// inclusive, 33 x 33 values, and each cell spans 3072 / 32 = 96 units.
constexpr u32 SAMPLES = 32;
constexpr u32 TEXTURES = 4;
constexpr u32 BLOCKS = 1024;

// One chunk's world, set up outside the timed loops. The member set refers into this object's own
// terrain, so terrain must stay declared before it.
struct Chunk {
    TrnTerrain terrain{};
    TrnTexSet& set = terrain.texSet;
    u32 key = 1;
    Chunk() {
        TrnTerrainInit(&terrain, 0, SAMPLES, SAMPLES, {0, 0, 3072, 3072}, 0);
        TrnTexSetInit(&set);
        TrnChunkTableInit(&terrain.chunks, SAMPLES, SAMPLES);
        TrnTaskQueuesInit(&terrain.tasks);
        TrnShadowStoreReset(&terrain.map.shadows);
        // The fixed seed gives each run the same intensities, 128 to 255, and the same shadow
        // positions.
        std::mt19937 rng(1);
        for (u32 y = 0; y <= SAMPLES; ++y)
            for (u32 x = 0; x <= SAMPLES; ++x) {
                *TrnGridSampleAt(&terrain.map.intensity, x, y) = u8(128 + rng() % 128);
                *TrnGridSampleAt(&terrain.map.ground, x, y) = u8((x / 5 + y / 7) % 3);
            }
        // Scattered shadow, as hills cast it.
        for (u32 i = 0; i < 3000; ++i) set.shadowScratch[rng() % TRN_SHADOW_SCRATCH_BYTES] = 0xFF;
        TrnChunkAcquire(&terrain.chunks, 0, 0)->textureClass = 0;
        // Ground values are taken modulo 3, so they run from 0 to 2. The fourth texture is loaded
        // into the atlas, but no corner names it.
        const u8 ranks[TEXTURES] = {0, 1, 2, 3};
        TrnMapSetGroundBytes(&terrain.map, TEXTURES, ranks);
        set.atlas.records.SetCount(TEXTURES, true);
        TrnAtlasCreate(&set.atlas, TEXTURES);
        for (u32 i = 0; i < TEXTURES; ++i) {
            // Noisy textures, so that the overlays blend rather than cover.
            const std::vector<u8> file = trntest::TextureFile(256, i + 1);
            Array<u8> expanded;
            TrnTextureBloat(u32(file.size()), file.data(), &expanded);
            TrnTexture* r = TrnTextureNew();
            // A file that cannot be read falls back to a white texture, so the benchmark still
            // runs, but on flat input.
            if (!TrnTextureReadExpanded(r, expanded.Count(), expanded.Data())) TrnTextureCreateWhite(r);
            // Hash keys start at 1 while the records are indexed from 0.
            HashAdd(&set.atlas.hash, r, i + 1);
            set.atlas.records[i] = r;
            TrnAtlasAdd(&set.atlas, r);
        }
    }
    // Frees in the reverse order of the constructor's setup: tasks, chunks, texture set, then map.
    ~Chunk() {
        TrnTaskQueuesFree(&terrain.tasks);
        TrnChunkTableFree(&terrain.chunks);
        TrnTexSetFree(&set);
        TrnMapFree(&terrain.map);
    }
    // Queues a texture task, takes it from the head of its queue and sets it straight to the given
    // stage with no progress, so that only that stage is measured. The previous task must have
    // been popped by End, or the head would still be the old one.
    ITerrain::TextureTask* Begin(u32 stage) {
        TrnTaskEnqueue(&terrain.tasks, TRN_TASK_TEXTURE, key++, 0, 0);
        TrnTaskChoose(&terrain.tasks);
        auto* task = static_cast<ITerrain::TextureTask*>(TrnTaskHead(&terrain.tasks, TRN_TASK_TEXTURE));
        task->stage = stage;
        task->progress = 0;
        return task;
    }
    // Pops the finished task and drops the images held by the set, so the next iteration builds
    // its own. Both calls fall inside the timed loop.
    void End() {
        TrnTaskPop(&terrain.tasks, TRN_TASK_TEXTURE);
        TrnTexSetDropImages(&set);
    }
};

// Level bytes of a 256 x 256 DXT5 chain.
u64 LightImageBytes() {
    const ImgSize size = {TRN_LIGHT_SIDE, TRN_LIGHT_SIDE};
    // The 256 x 256 base level is 64 x 64 blocks of 16 bytes, 65,536 bytes; the smaller levels
    // come on top of that.
    return ImgLevelsSize(IMG_FMT_DXT5, size, GrImageGetLevelCount(size));
}

void BM_LightTextureClass0(benchmark::State& state) {
    Chunk c;
    for (auto _ : state) {
        ITerrain::TextureTask* task = c.Begin(TRN_TEX_STAGE_LIGHT);
        // The step moves the task out of the light stage itself, which ends the loop. Each call
        // gets a fresh budget of 1000, as if it ran in a new frame.
        while (task->stage == TRN_TEX_STAGE_LIGHT) {
            i32 budget = 1000;
            TrnTexLightStep(&c.set, &c.terrain, &budget);
        }
        benchmark::DoNotOptimize(c.set.pendingLight);
        c.End();
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(TRN_LIGHT_SCRATCH_BYTES + LightImageBytes()));
}
BENCHMARK(BM_LightTextureClass0)->Unit(benchmark::kMicrosecond);

void BM_LightTextureBandwidth(benchmark::State& state) {
    std::vector<u8> scratch(TRN_LIGHT_SCRATCH_BYTES), image(LightImageBytes());
    u8 v = 0;
    for (auto _ : state) {
        std::memset(scratch.data(), ++v, scratch.size());
        std::memcpy(image.data(), scratch.data(), std::min(image.size(), scratch.size()));
        // The image must be at least as large as the scratch, because this unsigned difference
        // would wrap otherwise. The base level alone already matches the scratch's 64 KiB, so what
        // remains here is the smaller levels.
        std::memset(image.data() + scratch.size(), v, image.size() - scratch.size());
        benchmark::DoNotOptimize(image.data());
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(scratch.size() + image.size()));
}
BENCHMARK(BM_LightTextureBandwidth)->Unit(benchmark::kMicrosecond);

// BLOCKS random 4 x 4 areas of light values, and the same as RGBA pixels of that alpha.
struct Areas {
    std::vector<u8> values, rgba, layers;
    Areas() : values(BLOCKS * 16), rgba(BLOCKS * 64), layers(BLOCKS * 3 * TRN_LAYER_BLOCK_BYTES) {
        std::mt19937 rng(7);
        for (u32 i = 0; i < BLOCKS * 16; ++i) {
            values[i] = u8(rng());
            // One random draw is shared by red, green and blue, so the pixels are grey. Alpha
            // repeats the value given to the alpha encoder, so both encoders see the same alpha.
            rgba[4 * i + 0] = rgba[4 * i + 1] = rgba[4 * i + 2] = u8(rng());
            rgba[4 * i + 3] = values[i];
        }
        for (u8& b : layers) b = u8(rng());
    }
};

void BM_AlphaBlockEncode(benchmark::State& state) {
    Areas a;
    u8 out[16], half[8];
    for (auto _ : state) {
        for (u32 b = 0; b < BLOCKS; ++b) {
            TrnAlphaBlockEncode(&a.values[16 * b], 4, 0, out, half);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(i64(state.iterations()) * BLOCKS);
}
BENCHMARK(BM_AlphaBlockEncode);

void BM_LayerBlendBlocks(benchmark::State& state) {
    Areas a;
    u8 out[8];
    for (auto _ : state) {
        for (u32 b = 0; b < BLOCKS; ++b) {
            const u8* l = &a.layers[3 * TRN_LAYER_BLOCK_BYTES * b];
            const u8* layers[3] = {l, l + TRN_LAYER_BLOCK_BYTES, l + 2 * TRN_LAYER_BLOCK_BYTES};
            // The layers are passed as a begin and end pair of pointers, three of them here.
            TrnLayerBlendBlocks(layers, layers + 3, out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(i64(state.iterations()) * BLOCKS);
}
BENCHMARK(BM_LayerBlendBlocks);

#ifdef QZ_HAVE_SQUISH
void BM_SquishCompress(benchmark::State& state) {
    Areas a;
    u8 out[16];
    // Range fit is squish's quick colour fit, so the comparison is not against its slower cluster
    // search. The 16 output bytes hold a DXT5 block; a DXT1 block fills only 8.
    const int flags = int(state.range(0)) | squish::kColourRangeFit;
    for (auto _ : state) {
        for (u32 b = 0; b < BLOCKS; ++b) {
            squish::Compress(&a.rgba[64 * b], out, flags);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(i64(state.iterations()) * BLOCKS);
}
BENCHMARK(BM_SquishCompress)->Arg(squish::kDxt5)->Arg(squish::kDxt1);
#endif

void BM_FarTextureClass0(benchmark::State& state) {
    Chunk c;
    for (auto _ : state) {
        ITerrain::TextureTask* task = c.Begin(TRN_TEX_STAGE_FAR_BLEND);
        while (task->stage == TRN_TEX_STAGE_FAR_BLEND) {
            i32 budget = 1000;
            TrnFarBlendStep(&c.set, &c.terrain, &budget);
        }
        // The blend loop ends once the task leaves the blend stage, and the mip step then runs
        // once with its own budget. If a whole run took 2.2 ms, its 44 steps would cost 50
        // microseconds each, or about 50 ns a unit.
        i32 budget = 1000;
        TrnFarMipStep(&c.set, &c.terrain, &budget);
        benchmark::DoNotOptimize(c.set.pendingColour);
        c.End();
    }
}
BENCHMARK(BM_FarTextureClass0)->Unit(benchmark::kMillisecond);

}  // namespace
