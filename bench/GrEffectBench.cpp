// The model effects' per-frame work (update and fill) against memcpy of the bytes each fill
// writes: the fills should stay near memory bandwidth.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrStreak.h"

namespace {

// Runs each effect through the same steps: create it, advance it until it is populated, then time
// one update plus one fill per iteration. FillOnce does the fill for all three effects and keeps
// its output in a Buffers that lives across iterations, so storage settles at the largest size
// seen. Each effect is followed by a plain copy whose size is worked out by hand from the expected
// element counts, so a change to an effect's setup needs the same change in its copy.
struct Buffers {
    std::vector<GrEffectVertex> vertices;
    std::vector<u16> indices;
    std::vector<u8> copy;
};

// The geometry is asked for its counts first because they can change with each update. The buffers
// grow when needed and never shrink, so a steady effect soon stops allocating inside the timed
// loop.
void FillOnce(CGrDynGeometry* g, Buffers* b, const GrMatrixRecord* placement) {
    const u32 vc = g->GetVertexCount(), ic = g->GetIndexCount();
    if (b->vertices.size() < vc) b->vertices.resize(vc);
    if (b->indices.size() < ic) b->indices.resize(ic);
    u32 transformed;
    g->OutputVertices(vc, b->vertices.data(), GR_EFFECT_VERTEX_FORMAT, ic, b->indices.data(), placement, nullptr,
                      &transformed, 0);
}

void CopyOnce(benchmark::State& state, size_t bytes) {
    std::vector<u8> src(bytes, 1), dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes));
}

// 10,000 live particles, fountain-like, drawn as eye-facing quads.
HGrCloud Cloud() {
    const Vec3 force{0, 0, 0}, gravity{0, 0, -9.8f}, up{0, 0, 5};
    const float life[2] = {1, 1}, zero[2] = {0, 0}, spread[2] = {0, 1}, mass[2] = {1, 1};
    HGrCloud h = GrCloudCreate(0, &force, 1, &gravity, 0.1f, life, 0, nullptr, GR_CLOUD_QUADS);
    // Life is 1 and the emitter is given 1/10000, which together make the 10,000 live particles: 1
    // / (1/10000).
    GrCloudAddEmitter(h, GR_CLOUD_BALL, 1.0f / 10000, spread, &up, zero, zero, spread, mass);
    return h;
}

void BM_CloudUpdateAndFill(benchmark::State& state) {
    HGrCloud h = Cloud();
    CGrCloud* c = GrCloudFromHandle(h);
    const u32 enable = 1;
    // 100 steps of 1/60 cover about 1.67, longer than the particle life of 1, so births and deaths
    // balance before timing starts.
    for (int i = 0; i < 100; ++i) GrCloudUpdate(h, 1.0f / 60, 0, 1, &enable);
    Buffers b;
    GrMatrixRecord identity;
    GrMatrixIdentity(&identity);
    for (auto _ : state) {
        GrCloudUpdate(h, 1.0f / 60, 0, 1, &enable);
        FillOnce(c, &b, &identity);
        benchmark::DoNotOptimize(b.vertices.data());
    }
    // Reports the live count so it can be checked against the 10,000 assumed by the copy. It is
    // read before the handle is closed because c is only borrowed from it.
    state.counters["particles"] = double(c->particles.Count());
    HandleClose(h);
}
BENCHMARK(BM_CloudUpdateAndFill);

void BM_CloudFillMemcpy(benchmark::State& state) {
    // Each quad takes 4 vertices and 6 indices, 40,000 and 60,000 in all.
    CopyOnce(state, 10000 * (4 * sizeof(GrEffectVertex) + 6 * sizeof(u16)));
}
BENCHMARK(BM_CloudFillMemcpy);

// 100 bolts of 16 interior points.
void BM_LightningUpdateAndFill(benchmark::State& state) {
    const float life[2] = {1000, 1000}, zero[2] = {0, 0};
    HGrLightning h = GrLightningCreate(0, life, 30, 16, 1, 1, 0.1f, 0.2f, 1);
    const Vec3 a{0, 0, 0}, t{10, 0, 0};
    GrLightningAddSource(h, GR_SHAPE_BALL, 0.01f, zero, &a, 1);
    GrLightningAddTarget(h, GR_SHAPE_BALL, zero, &t);
    // One step of 1.0 against the source's 0.01 gives the 100 bolts. Their life of 1000 lasts
    // about 60,000 timed steps of 1/60.
    GrLightningUpdate(h, 1, 1.0f, 1);
    CGrLightning* l = GrLightningFromHandle(h);
    Buffers b;
    GrMatrixRecord identity;
    GrMatrixIdentity(&identity);
    for (auto _ : state) {
        GrLightningUpdate(h, 0, 1.0f / 60, 1);
        FillOnce(l, &b, &identity);
        benchmark::DoNotOptimize(b.vertices.data());
    }
    state.counters["bolts"] = double(l->bolts.Count());
    HandleClose(h);
}
BENCHMARK(BM_LightningUpdateAndFill);

void BM_LightningFillMemcpy(benchmark::State& state) {
    // 34 vertices are two for each of the 16 interior points and one at each end. As a strip they
    // form 32 triangles, hence 96 indices.
    CopyOnce(state, 100 * (34 * sizeof(GrEffectVertex) + 96 * sizeof(u16)));
}
BENCHMARK(BM_LightningFillMemcpy);

// 50 trails of 40 samples, swung in a circle.
void BM_StreakUpdateAndFill(benchmark::State& state) {
    HGrStreak h = GrStreakCreate(0);
    for (u32 i = 0; i < 50; ++i) GrStreakAddTrail(h, 0, 1.0f, 1.0f / 38, 1);
    CGrStreak* s = GrStreakFromHandle(h);
    Buffers b;
    const Vec3 still{0, 0, 0};
    float angle = 0;
    // Moves every trail's two edge points along circles of radius 1 and 2, with trail i at height
    // i, then refreshes the bounds once for all of them. At 0.05 radians a step, a full turn takes
    // about 126 steps.
    auto step = [&]() {
        angle += 0.05f;
        for (u32 i = 0; i < 50; ++i) {
            const Vec3 pa{std::cos(angle), std::sin(angle), float(i)}, pb{2 * std::cos(angle), 2 * std::sin(angle), float(i)};
            GrStreakUpdateTrail(h, i, 1.0f / 60, &pa, &still, &pb, &still);
        }
        GrStreakUpdateBounds(h);
    };
    // 120 steps of 1/60 add up to 2, twice the 1.0 each trail was given, so the trails are at full
    // length before timing.
    for (int i = 0; i < 120; ++i) step();
    for (auto _ : state) {
        step();
        FillOnce(s, &b, nullptr);
        benchmark::DoNotOptimize(b.vertices.data());
    }
    state.counters["samples"] = double(s->sampleTotal);
    HandleClose(h);
}
BENCHMARK(BM_StreakUpdateAndFill);

void BM_StreakFillMemcpy(benchmark::State& state) {
    // Each sample has 2 vertices, 80 per trail, and the 39 gaps between 40 samples take 6 indices
    // each.
    CopyOnce(state, 50 * (80 * sizeof(GrEffectVertex) + 39 * 6 * sizeof(u16)));
}
BENCHMARK(BM_StreakFillMemcpy);

}  // namespace
