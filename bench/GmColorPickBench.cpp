// The colour picker's per-frame and fill costs. Every swatch steps its spring each frame (dye lists hold
// up to 16, guild pickers up to 32): 64 swatches stepped through the shared spring against the same
// formula written out in a plain loop. Filling 64 colours (a copy of the neutral swatch per colour,
// recoloured and written into its cell) against one plain texture copy per cell.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgApi.h"
#include "Game/GmCtlColorPick.h"
#include "bench/FrameBenchScope.h"

namespace {

constexpr u32 SWATCHES = 64;
constexpr float DT = 1.0f / 60;

void BM_ColorSwatchSpring64(benchmark::State& state) {
    std::vector<float> scale(SWATCHES, 0.85f), velocity(SWATCHES, 0);
    float target = 1.0f;
    for (auto _ : state) {
        for (u32 i = 0; i < SWATCHES; ++i) GmCtlColorSwatchStep(&scale[i], &velocity[i], target, DT);
        target = target == 1.0f ? 0.85f : 1.0f;
        benchmark::DoNotOptimize(scale.data());
    }
}
BENCHMARK(BM_ColorSwatchSpring64);

void BM_PlainSpring64(benchmark::State& state) {
    std::vector<float> scale(SWATCHES, 0.85f), velocity(SWATCHES, 0);
    float target = 1.0f;
    for (auto _ : state) {
        for (u32 i = 0; i < SWATCHES; ++i) {
            const float w = 2 / GM_COLORSWATCH_SMOOTHING, x = w * DT;
            const float k = 1 / (1 + x + x * x / 2 + x * x * x / 6);
            const float d = scale[i] - target, f = DT * (d * w + velocity[i]);
            scale[i] = target + k * (d + f);
            velocity[i] = k * (velocity[i] - w * f);
        }
        target = target == 1.0f ? 0.85f : 1.0f;
        benchmark::DoNotOptimize(scale.data());
    }
}
BENCHMARK(BM_PlainSpring64);

// A picker of 64 colours; each iteration gives it new colours.
void BM_ColorPickFill64(benchmark::State& state) {
    FrameBenchScope scope;
    GrTextureSetEditBudget(false);  // every edit is done at once, none queued
    std::vector<u32> colours(SWATCHES);
    for (u32 i = 0; i < SWATCHES; ++i) colours[i] = i;
    const GmColorPickParam p = {colours.data(), GM_COLORPICK_SOURCE_BYTE, 0, SWATCHES, 4, -1};
    const u32 picker = FrameCreate(0, 0, 0, GmCtlColorPickProc, reinterpret_cast<uptr>(&p), nullptr);
    u32 round = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < SWATCHES; ++i) colours[i] = (i + round) & 0xFF;
        ++round;
        const GmColorPickColors c = {colours.data(), -1};
        FrameSendMsg(picker, CTL_COLORPICK_SET_COLORS, reinterpret_cast<uptr>(&c), 0);
    }
    FrameDestroy(picker);
    GrTextureSetEditBudget(true);
}
BENCHMARK(BM_ColorPickFill64)->Unit(benchmark::kMicrosecond);

void BM_TextureCopyPerCell64(benchmark::State& state) {
    FrameBenchScope scope;
    GrTextureSetEditBudget(false);
    const u32 size[2] = {GM_COLORSWATCH_CELL_SIZE, GM_COLORSWATCH_CELL_SIZE};
    const u32 page[2] = {GM_COLORSWATCH_CELL_SIZE * 8, GM_COLORSWATCH_CELL_SIZE * 8};
    void* pixels = ImgMemAlloc(IMG_FMT_DXT3, {size[0], size[1]}, 1);
    std::memset(ImgLevels(pixels)[0], 0x5A, ImgCalcLevelBytes(IMG_FMT_DXT3, {size[0], size[1]}, 0));
    HandleRecord* source = GrTextureCreate(pixels, IMG_FMT_DXT3, size, 1, GR_TEX_HAND_OVER);
    HandleRecord* dest = GrTextureCreateBlank(IMG_FMT_DXT3, page, 0, 0x20);
    const u32 rect[4] = {0, 0, GM_COLORSWATCH_CELL_SIZE, GM_COLORSWATCH_CELL_SIZE};
    for (auto _ : state)
        for (u32 i = 0; i < SWATCHES; ++i) {
            const u32 at[2] = {(i % 8) * GM_COLORSWATCH_CELL_SIZE, (i / 8) * GM_COLORSWATCH_CELL_SIZE};
            GrTextureBltRect(dest, at, source, rect, 0, 0);
        }
    HandleClose(dest);
    HandleClose(source);
    GrTextureSetEditBudget(true);
}
BENCHMARK(BM_TextureCopyPerCell64)->Unit(benchmark::kMicrosecond);

}  // namespace
