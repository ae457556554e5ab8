// Generated vertex shaders on OpenGL (llvmpipe on a machine without a graphics card): 200 distinct
// keys generated, checked, translated, compiled and linked through the shader cache on the pixel
// executor, against compiling and linking the same GLSL through Mesa alone on the same context.
// Each side runs one pass (the executor keeps what it compiled); Mesa's disk cache is off in this
// process so that neither side reuses the other's work. QZ_BENCH_SMOKE=1 takes 10 keys.
#include <EGL/egl.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Dx/Dx9Shader.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/Gx/GxGlShader.h"

namespace {

using namespace IDx9;

u32 Keys() {
    return std::getenv("QZ_BENCH_SMOKE") ? 10 : 200;
}

// Distinct keys: lights, haze, the lit outputs and texture sets varied together.
void MakeKey(u32 i, u32* state, u32* fvf) {
    *state = (i & 3) | (i >> 2 & 3) << DX9_VS_POINT_SHIFT | (i >> 4) % 3 << DX9_VS_HAZE_SHIFT |
             ((i / 48) & 1 ? DX9_VS_SPECULAR : 0) | DX9_VS_DIFFUSE;
    *fvf = 0x012 | (i / 96) % 3 << DX9_VF_TEX_SHIFT;
}

// The executor's device, made once; null without OpenGL here. The context stays current on this
// thread, where the Mesa side compiles too.
IDirect3DDevice9* Device() {
    static IDirect3DDevice9* device = [] {
        // Read when the executor makes its context.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        IDirect3D9* d3d = GxGlCreate9(D3D9_SDK_VERSION);
        IDirect3DDevice9* dev = nullptr;
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = pp.BackBufferHeight = 16;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = 1;
        if (d3d && d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x40, &pp, &dev) != D3D_OK) dev = nullptr;
        return dev;
    }();
    return device;
}

void BM_GenerateTranslateCompile(benchmark::State& state) {
    IDirect3DDevice9* dev = Device();
    if (!dev) {
        state.SkipWithError("no OpenGL 3.3 core through EGL here");
        return;
    }
    u32 made = 0;
    for (auto _ : state) {
        Dx9ShaderCache* cache = Dx9ShaderCacheCreate(dev);
        for (u32 i = 0; i < Keys(); ++i) {
            u32 key, fvf;
            MakeKey(i, &key, &fvf);
            const ShaderConstMap* map = nullptr;
            made += Dx9ShaderCacheGetVertexShader(cache, &map, DX9_PROGRAM_NONE, key, fvf, 0, nullptr, 4) !=
                    nullptr;
        }
        state.PauseTiming();
        Dx9ShaderCacheDestroy(cache);
        state.ResumeTiming();
    }
    state.counters["shaders"] = made;
    state.SetItemsProcessed(static_cast<i64>(Keys()));
}
BENCHMARK(BM_GenerateTranslateCompile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

template <class F>
F Proc(const char* name) {
    return reinterpret_cast<F>(eglGetProcAddress(name));
}

void BM_MesaCompileAlone(benchmark::State& state) {
    if (!Device()) {
        state.SkipWithError("no OpenGL 3.3 core through EGL here");
        return;
    }
    constexpr u32 VERTEX = 0x8B31, FRAGMENT = 0x8B30, LINK_STATUS = 0x8B82, MAX_ATTRIBS = 0x8869;
    auto getIntegerv = Proc<void (*)(u32, i32*)>("glGetIntegerv");
    auto createShader = Proc<u32 (*)(u32)>("glCreateShader");
    auto shaderSource = Proc<void (*)(u32, i32, const char* const*, const i32*)>("glShaderSource");
    auto compileShader = Proc<void (*)(u32)>("glCompileShader");
    auto deleteShader = Proc<void (*)(u32)>("glDeleteShader");
    auto createProgram = Proc<u32 (*)()>("glCreateProgram");
    auto attachShader = Proc<void (*)(u32, u32)>("glAttachShader");
    auto linkProgram = Proc<void (*)(u32)>("glLinkProgram");
    auto getProgramiv = Proc<void (*)(u32, u32, i32*)>("glGetProgramiv");
    auto deleteProgram = Proc<void (*)(u32)>("glDeleteProgram");
    i32 attributes = 0;
    getIntegerv(MAX_ATTRIBS, &attributes);
    // The texts the executor compiled for the same keys.
    std::vector<std::string> texts;
    Array<u32> tokens(64);
    ShaderConstMap map(64);
    for (u32 i = 0; i < Keys(); ++i) {
        u32 key, fvf, slots = 0;
        MakeKey(i, &key, &fvf);
        map.Truncate(0);
        std::string glsl;
        if (Dx9ShaderGenerate(&tokens, &map, key, fvf, 0, nullptr, 4) &&
            GxGlShaderText(&tokens[0], tokens.Count(), GxGlAdapter().caps.MaxVertexShaderConst,
                           static_cast<u32>(attributes), &glsl, &slots))
            texts.push_back(glsl);
    }
    const char* fragmentText =
        "#version 330 core\nin vec4 gxD0;\nout vec4 result;\nvoid main() { result = gxD0; }\n";
    const u32 fragment = createShader(FRAGMENT);
    shaderSource(fragment, 1, &fragmentText, nullptr);
    compileShader(fragment);
    std::vector<u32> programs;
    i32 linked = 0;
    for (auto _ : state) {
        for (const std::string& t : texts) {
            const char* text = t.c_str();
            const u32 vertex = createShader(VERTEX);
            shaderSource(vertex, 1, &text, nullptr);
            compileShader(vertex);
            const u32 program = createProgram();
            attachShader(program, vertex);
            attachShader(program, fragment);
            linkProgram(program);
            i32 ok = 0;
            getProgramiv(program, LINK_STATUS, &ok);
            linked += ok;
            deleteShader(vertex);
            programs.push_back(program);
        }
    }
    for (u32 p : programs) deleteProgram(p);
    deleteShader(fragment);
    state.counters["shaders"] = linked;
    state.SetItemsProcessed(static_cast<i64>(texts.size()));
}
BENCHMARK(BM_MesaCompileAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
