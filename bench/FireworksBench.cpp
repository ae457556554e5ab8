// One frame of the fireworks with 10,000 particles in every sprite group: motion, the box and the
// vertex and index filling through the locked sets. Against it, a plain loop that writes the same
// vertex and index bytes into arrays of its own, the floor for the filling. QZ_BENCH_SMOKE=1 runs
// one frame of each.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Random.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Map/EnvFireworks.h"

namespace {

constexpr u32 PER_GROUP = 10000;
const Vec3 CAMERA{0, 0, 0};
const Vec3 VIEW{0.6f, -0.8f, 0};

void Once(benchmark::internal::Benchmark* b) {
    if (std::getenv("QZ_BENCH_SMOKE")) b->Iterations(1);
}

FwParticle Spark(u32 i) {
    FwParticle p{};
    p.position = Vec3{float(i % 100) * 50, -10000.0f, -5000.0f - float(i / 100) * 20};
    p.velocity = Vec3{100, 0, -50};
    p.acceleration = Vec3{0, 0, 10};
    p.lifetime = 1e9f;  // nothing dies while the benchmark runs
    p.startSize = 100;
    p.endSize = 1000;
    p.color = FwColor{10, 200, 30, 255};
    p.fadeIn = 0.1f;
    p.hold = 0.3f;
    return p;
}

struct Show {
    HandleRecord* device = nullptr;
    EnvFireworks* fw = nullptr;

    Show() {
        GrResetForTest();
        GrRecordInstall();
        GrRecordSetKeep(false);
        device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        RandomSeed(1, 2);
        const char16_t* names[FW_SPRITE_GROUPS] = {u"a.dds", u"b.dds", u"c.dds", u"d.dds"};
        fw = FwCreate(names, nullptr, 0);
        for (float& c : fw->countdowns) c = 1e9f;
        for (u32 g = 0; g < FW_SPRITE_GROUPS; ++g)
            for (u32 i = 0; i < PER_GROUP; ++i) FwAddParticle(fw, g, Spark(i), false);
    }
    ~Show() {
        FwDestroy(fw);
        HandleClose(device);
        GrResetForTest();
    }
};

void BM_FireworksFrame10000PerGroup(benchmark::State& state) {
    Show s;
    for (auto _ : state) FwUpdate(s.fw, 1.0f / 60, CAMERA, VIEW);
    state.SetItemsProcessed(i64(state.iterations()) * PER_GROUP * FW_SPRITE_GROUPS);
}
BENCHMARK(BM_FireworksFrame10000PerGroup)->Unit(benchmark::kMicrosecond)->Apply(Once);

// The same bytes with nothing computed: one colour, fixed corners, the index pattern.
void BM_PlainVertexAndIndexWrite(benchmark::State& state) {
    std::vector<FwVertex> vertices(PER_GROUP * 4);
    std::vector<u16> indices(PER_GROUP * 6);
    for (auto _ : state) {
        for (u32 g = 0; g < FW_SPRITE_GROUPS; ++g) {
            for (u32 k = 0; k < PER_GROUP; ++k) {
                const float x = float(k);
                FwVertex* q = vertices.data() + 4 * k;
                q[0] = FwVertex{x, 1, 2, 0xFF1EC80Au, 0, 0};
                q[1] = FwVertex{x, 3, 4, 0xFF1EC80Au, 1, 0};
                q[2] = FwVertex{x, 5, 6, 0xFF1EC80Au, 1, 1};
                q[3] = FwVertex{x, 7, 8, 0xFF1EC80Au, 0, 1};
                const u16 o = u16(4 * k);
                u16* t = indices.data() + 6 * k;
                t[0] = o, t[1] = u16(o + 1), t[2] = u16(o + 3), t[3] = u16(o + 3), t[4] = u16(o + 1),
                t[5] = u16(o + 2);
            }
            benchmark::DoNotOptimize(vertices.data());
            benchmark::DoNotOptimize(indices.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(i64(state.iterations()) * PER_GROUP * FW_SPRITE_GROUPS);
}
BENCHMARK(BM_PlainVertexAndIndexWrite)->Unit(benchmark::kMicrosecond)->Apply(Once);

}  // namespace
