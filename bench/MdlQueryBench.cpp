// Model collision queries and the preload upkeep. ModelQueryAltitude and ModelIntersectSegment per
// second on a 2,000-triangle collision mesh (a 50 x 20 grid of uneven height); the preload upkeep
// with 32 ready entries (nothing to trim) and with 40 pending ones (reads held back), in µs per
// frame. QZ_BENCH_SMOKE=1 uses a 5 x 2 grid and 4 entries.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrChunkFile.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelInstance.h"
#include "Tools/ContentKit/MdlTestWriter.h"
#include "bench/BenchModelWorld.h"
#include "Os/Platform/PlatConfig.h"

namespace {

bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}
u32 GridX() {
    return Smoke() ? 5 : 50;
}
u32 GridY() {
    return Smoke() ? 2 : 20;
}
u32 Entries(u32 full) {
    return Smoke() ? 4 : full;
}
constexpr float CELL = 10.0f;
constexpr u32 FIRST_ID = 0x2000;
constexpr float ORIGIN[3] = {0, 0, 0};

std::u16string IdName(u32 id) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(id, name);
    return name;
}

// A private archive of 72 small model files, a recording device and one instance whose collision
// geoset is the grid, for the whole run.
struct World : BenchModelWorld {
    HModel model = nullptr;
    World() : BenchModelWorld("/tmp/qz-mdlquery-XXXXXX") {
        MdlTestData d;
        d.parts.push_back({});
        d.meshes.push_back({});
        const std::vector<u8> file = GrTestChunkFile(
            MDL_FILE_TYPE_MODEL, {{MDL_CHUNK_DATA, MdlTestWriteData(d)}, {MDL_CHUNK_ANIM, MdlTestWriteAnim({})}});
        WriteModels(file, FIRST_ID, 72);
        auto* inst = new CModelInstance;
        ModelInstanceConstruct(inst, ModelAnimCreate(u"grid"), ModelDataCreate(u"grid"), 0, ORIGIN);
        model = HandleCreate(inst, MODEL_HANDLE_TYPE, MODEL_HANDLE_KEY);
        inst->data->posGeosets.push_back(Grid());
    }
    ~World() {
        HandleClose(model);
        ModelShutdown();
    }
    // Two triangles a cell, facing the downward queries, heights from a fixed pattern.
    static HGrGeoset Grid() {
        const u32 nx = GridX() + 1, ny = GridY() + 1;
        std::vector<float> v;
        for (u32 y = 0; y < ny; ++y)
            for (u32 x = 0; x < nx; ++x) {
                v.push_back(float(x) * CELL);
                v.push_back(float(y) * CELL);
                v.push_back(float((x * 7 + y * 13) % 11));
            }
        std::vector<u16> idx;
        for (u32 y = 0; y < GridY(); ++y)
            for (u32 x = 0; x < GridX(); ++x) {
                const u16 a = u16(y * nx + x), b = u16(a + 1), c = u16(a + nx), e = u16(c + 1);
                for (u16 i : {a, e, b, a, c, e}) idx.push_back(i);
            }
        return GrGeosetCreate(nx * ny, GR_FVF_POSITION, v.data(), u32(idx.size()), idx.data(), 0);
    }
};

World& TheWorld() {
    static World w;
    return w;
}

// Points spread over the grid, away from its edges.
std::vector<float> Points(u32 n) {
    std::vector<float> p;
    u32 s = 12345;
    for (u32 i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        p.push_back(float(s % (GridX() * 100)) * CELL / 100.0f);
        s = s * 1664525u + 1013904223u;
        p.push_back(float(s % (GridY() * 100)) * CELL / 100.0f);
        p.push_back(-50.0f);
    }
    return p;
}

void BM_ModelQueryAltitude(benchmark::State& state) {
    World& w = TheWorld();
    const std::vector<float> pts = Points(256);
    u32 i = 0;
    for (auto _ : state) {
        float z = 0;
        benchmark::DoNotOptimize(ModelQueryAltitude(w.model, &pts[3 * (i++ & 255)], 1, 0.0f, &z));
        benchmark::DoNotOptimize(z);
    }
    state.SetItemsProcessed(i64(state.iterations()));
}

void BM_ModelIntersectSegment(benchmark::State& state) {
    World& w = TheWorld();
    const std::vector<float> pts = Points(256);
    u32 i = 0;
    for (auto _ : state) {
        const float* a = &pts[3 * (i++ & 255)];
        const float b[3] = {a[0] + 3.0f, a[1] - 2.0f, 40.0f};
        float hit = 1.0f;
        u32 number = 0;
        benchmark::DoNotOptimize(ModelIntersectSegment(w.model, a, b, 0.0f, &hit, &number));
    }
    state.SetItemsProcessed(i64(state.iterations()));
}

bool s_hold = false;
bool Ready(HFile f) {
    return !s_hold && FileIsReady(f);
}
u32 Size(HFile f) {
    return s_hold ? 0 : FileGetSize(f);
}

// Entries made ready (or held pending) before the timing; the upkeep then runs once a frame.
void Upkeep(benchmark::State& state, u32 ready, u32 pending) {
    TheWorld();
    ModelPreloadSetProbeForTests(Ready, Size);
    s_hold = false;
    for (u32 i = 0; i < ready; ++i)
        while (!ModelPreload(IdName(FIRST_ID + i).c_str())) continue;
    s_hold = true;
    for (u32 i = 0; i < pending; ++i) ModelPreload(IdName(FIRST_ID + 32 + i).c_str());
    for (auto _ : state) ModelAdvanceClock(0.016f);
    ModelPreloadShutdown();
    ModelPreloadSetProbeForTests(nullptr, nullptr);
    state.SetItemsProcessed(i64(state.iterations()));
}

void BM_PreloadUpkeepReady(benchmark::State& state) {
    Upkeep(state, Entries(32), 0);
}
void BM_PreloadUpkeepPending(benchmark::State& state) {
    Upkeep(state, 0, Entries(40));
}

}  // namespace

BENCHMARK(BM_ModelQueryAltitude);
BENCHMARK(BM_ModelIntersectSegment);
BENCHMARK(BM_PreloadUpkeepReady)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreloadUpkeepPending)->Unit(benchmark::kMicrosecond);
