// The OpenGL executor's stage programs (llvmpipe on a machine without a graphics card): finding the
// program of a pass when every draw changes pass (goal: one hash per change), against
// std::unordered_map on the same key bytes; and generating, compiling and linking the programs of
// the stage golden frame (22 stage operations, two alpha tests, fog) in one pass with Mesa's disk
// cache off. QZ_BENCH_SMOKE=1 takes a few lookups and programs.
#include <EGL/egl.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/Gx/GxGlStage.h"

namespace {

bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}

// A device of the executor, made once, leaves its context current on this thread; false without
// OpenGL here.
bool Context() {
    static const bool made = [] {
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);  // read when the context is made
        IDirect3D9* d3d = GxGlCreate9(D3D9_SDK_VERSION);
        IDirect3DDevice9* dev = nullptr;
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = pp.BackBufferHeight = 16;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = 1;
        return d3d && d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x40, &pp, &dev) == D3D_OK;
    }();
    return made;
}

GxGlStages::Proc Lookup(const char* name) {
    return eglGetProcAddress(name);
}

// The keys of the golden frame: each operation with its texture argument plain and complemented,
// alpha-tested passes and a fogged one.
std::vector<GxGlStageKey> GoldenKeys() {
    std::vector<DWORD> rs(256, 0), ss(GX_STAGES * GX_STAGE_STATES, 0);
    for (u32 s = 0; s < GX_STAGES; ++s) ss[s * GX_STAGE_STATES + 1] = 1;  // COLOROP off
    rs[25] = 8;                                                           // ALPHAFUNC always
    std::vector<GxGlStageKey> keys;
    for (u32 op : {2u, 3u, 7u, 4u, 5u, 11u, 13u, 15u, 18u, 16u, 22u})
        for (u32 complement : {0u, 0x10u}) {
            ss[1] = op, ss[2] = 2 | complement, ss[3] = 0, ss[4] = 2, ss[5] = 2;
            ss[GX_STAGE_STATES + 1] = op == 22 ? 4 : 1;
            keys.push_back(GxGlStageKeyOf(rs.data(), ss.data(), 3));
        }
    ss[1] = 4, ss[GX_STAGE_STATES + 1] = 1;
    for (auto [ref, func] : {std::pair{192u, 7u}, {254u, 4u}}) {
        rs[15] = 1, rs[24] = ref, rs[25] = func;
        keys.push_back(GxGlStageKeyOf(rs.data(), ss.data(), 3));
    }
    rs[15] = 0, rs[28] = 1;
    keys.push_back(GxGlStageKeyOf(rs.data(), ss.data(), 3));
    return keys;
}

void BM_StageProgramLookup(benchmark::State& state) {
    if (!Context()) {
        state.SkipWithError("no OpenGL 3.3 core through EGL here");
        return;
    }
    static GxGlStages stages;
    stages.Start(Lookup);
    const std::vector<GxGlStageKey> keys = GoldenKeys();
    for (const GxGlStageKey& k : keys) benchmark::DoNotOptimize(stages.Fragment(k));
    const u32 before = stages.GetCounts().lookups;
    u64 changes = 0;
    for (auto _ : state)
        for (const GxGlStageKey& k : keys) {
            benchmark::DoNotOptimize(stages.Fragment(k));
            ++changes;
        }
    state.counters["hashes_per_change"] =
        static_cast<double>(stages.GetCounts().lookups - before) / static_cast<double>(changes ? changes : 1);
    state.SetItemsProcessed(static_cast<i64>(changes));
}
BENCHMARK(BM_StageProgramLookup);

// The same keys and changes through std::unordered_map keyed by the key's bytes.
void BM_StageProgramUnorderedMap(benchmark::State& state) {
    const std::vector<GxGlStageKey> keys = GoldenKeys();
    std::unordered_map<std::string_view, i32> map;
    for (u32 i = 0; i < keys.size(); ++i)
        map.emplace(std::string_view(reinterpret_cast<const char*>(&keys[i]), sizeof keys[i]), static_cast<i32>(i));
    u64 changes = 0;
    for (auto _ : state)
        for (const GxGlStageKey& k : keys) {
            benchmark::DoNotOptimize(map.find(std::string_view(reinterpret_cast<const char*>(&k), sizeof k)));
            ++changes;
        }
    state.SetItemsProcessed(static_cast<i64>(changes));
}
BENCHMARK(BM_StageProgramUnorderedMap);

// Every program of the golden frame generated, compiled and linked with a plain vertex side.
void BM_GenerateAndCompileGoldenPrograms(benchmark::State& state) {
    if (!Context()) {
        state.SkipWithError("no OpenGL 3.3 core through EGL here");
        return;
    }
    static const char* const VERTEX = R"(#version 330 core
layout(location = 0) in vec4 position;
out vec4 gxD0;
out vec4 gxT[8];
out float gxFog;
void main() { gl_Position = position; gxD0 = vec4(1.0); for (int i = 0; i < 8; ++i) gxT[i] = position; gxFog = 1.0; }
)";
    std::vector<GxGlStageKey> keys = GoldenKeys();
    if (Smoke()) keys.resize(3);
    u32 linked = 0;
    for (auto _ : state) {
        GxGlStages stages;
        stages.Start(Lookup);
        const u32 vertex = stages.CompileVertex(VERTEX, "the benchmark's vertex side", 0);
        for (const GxGlStageKey& k : keys) linked += stages.Link(vertex, k) != nullptr;
        state.PauseTiming();
        stages.VertexGone(vertex);
        state.ResumeTiming();
    }
    state.counters["programs"] = linked;
    state.SetItemsProcessed(static_cast<i64>(keys.size()));
}
BENCHMARK(BM_GenerateAndCompileGoldenPrograms)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
