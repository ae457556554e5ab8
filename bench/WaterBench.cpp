// The water builds its best level once per map (and again when the screen size or a texture name
// changes): a level-4 build generates the bump and glint textures (256 x 256, every level) and the
// fresnel ramp, makes the programs, materials, target and disc. Against it, filling the same
// generated texels with a constant, to show what the wave and glint arithmetic costs.
// QZ_BENCH_SMOKE=1 runs each once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/WaterInternal.h"

namespace {

void Once(benchmark::internal::Benchmark* b) {
    if (std::getenv("QZ_BENCH_SMOKE")) b->Iterations(1);
}

struct Device {
    HandleRecord* device = nullptr;
    Device() {
        GrResetForTest();
        GrRecordInstall();
        GrRecordSetKeep(false);
        GrRecordSetReporting(false);
        device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        const u32 settings[][2] = {
            {GR_SETTING_CAPS, 0x80 | 0x1000 | 0x10000 | 0x100000}, {GR_SETTING_WIDTH, 1600}, {GR_SETTING_HEIGHT, 1200}};
        for (const auto& s : settings) GrDeviceSetSetting(device, 0, s[0], s[1]);
        GrDeviceSelectProfile(device, 0);
    }
    ~Device() {
        HandleClose(device);
        GrResetForTest();
    }
};

void BM_WaterConfigureLevel4(benchmark::State& state) {
    Device d;
    WaterSettings s{};
    s.radius = WATER_RADIUS;
    s.bumpStrength = s.fresnel = s.specular = 1;
    s.absorption = EnvColor{30, 20, 10, 128};
    for (auto _ : state) {
        MapWater* water = WaterCreateDefault();
        WaterConfigure(water, s);
        benchmark::DoNotOptimize(water->model);
        WaterFree(water);
    }
}
BENCHMARK(BM_WaterConfigureLevel4)->Unit(benchmark::kMillisecond)->Apply(Once);

// The same texels (bump, glint, ramp with every level) set to one value.
void BM_ConstantFillOfTheSameTexels(benchmark::State& state) {
    const ImgSize bumpSize{WATER_BUMP_SIDE, WATER_BUMP_SIDE}, glintSize{WATER_GLINT_SIDE, WATER_GLINT_SIDE};
    const ImgSize rampSize{WATER_RAMP_WIDTH, WATER_RAMP_HEIGHT};
    void* bump = GrImageAlloc(IMG_FMT_VU_88, bumpSize, 0);
    void* glint = GrImageAlloc(IMG_FMT_L_8, glintSize, 0);
    void* ramp = GrImageAlloc(IMG_FMT_A_8, rampSize, 0);
    auto fill = [](void* image, ImgSize size, u32 bytes) {
        for (u32 l = 0; l < GrImageGetLevelCount(size); ++l) {
            const u32 w = std::max(size.width >> l, 1u), h = std::max(size.height >> l, 1u);
            std::memset(ImgLevels(image)[l], 0x40, size_t(w) * h * bytes);
        }
    };
    for (auto _ : state) {
        fill(bump, bumpSize, 2);
        fill(glint, glintSize, 1);
        fill(ramp, rampSize, 1);
        benchmark::DoNotOptimize(ImgLevels(bump)[0]);
        benchmark::ClobberMemory();
    }
    GrImageFree(bump);
    GrImageFree(glint);
    GrImageFree(ramp);
}
BENCHMARK(BM_ConstantFillOfTheSameTexels)->Unit(benchmark::kMicrosecond)->Apply(Once);

}  // namespace
