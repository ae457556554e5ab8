// Drawing on OpenGL (llvmpipe on a machine without a graphics card): a clear-and-present loop at
// 1024 x 768 through the Direct3D objects of the pixel executor, against the same clear and wait
// on a context and framebuffer of the benchmark's own (goal: within 10 %); and the back-end's frame
// pacing at setting 3 = 60 over 600 frames against clock_nanosleep (goal: mean interval 16-17 ms,
// the last frames as long as the first). QZ_BENCH_SMOKE=1 runs a few small frames.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "Engine/Dx/Dx9Device.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/Gx/GxModule.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Dx/tests/Dx9TestCore.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Win/PlatWin.h"

namespace {

bool Smoke() { return std::getenv("QZ_BENCH_SMOKE") != nullptr; }
u32 Width() { return Smoke() ? 64 : 1024; }
u32 Height() { return Smoke() ? 64 : 768; }
u32 PacedFrames() { return Smoke() ? 5 : 600; }

constexpr D3DCOLOR CLEAR = 0xFF336699;

void BM_GxGlClearPresent(benchmark::State& state) {
    IDirect3D9* d3d = GxGlCreate9(D3D9_SDK_VERSION);
    if (!d3d) {
        state.SkipWithError("no OpenGL 3.3 core through EGL here");
        return;
    }
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = Width();
    pp.BackBufferHeight = Height();
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = 1;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* dev = nullptr;
    if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x40, &pp, &dev) != D3D_OK) {
        state.SkipWithError("no device");
        d3d->Release();
        return;
    }
    for (auto _ : state) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, CLEAR, 1.0f, 0);
        dev->Present(nullptr, nullptr, nullptr, nullptr);
    }
    dev->Release();
    d3d->Release();
}
BENCHMARK(BM_GxGlClearPresent)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same frame on a context of our own: framebuffer, clear, wait.
using Proc = void (*)();
template <class F>
F Gl(const char* name) {
    return reinterpret_cast<F>(eglGetProcAddress(name));
}

void BM_RawEglClearFinish(benchmark::State& state) {
    auto platformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay dpy = platformDisplay ? platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                                     : EGL_NO_DISPLAY;
    EGLint major, minor, count = 0;
    EGLConfig config = nullptr;
    const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    const EGLint version[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    if (dpy == EGL_NO_DISPLAY || !eglInitialize(dpy, &major, &minor) || !eglBindAPI(EGL_OPENGL_API)) {
        state.SkipWithError("no EGL surfaceless display");
        return;
    }
    if (!eglChooseConfig(dpy, wanted, &config, 1, &count) || count < 1) config = EGL_NO_CONFIG_KHR;
    EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, version);
    if (ctx == EGL_NO_CONTEXT || !eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
        state.SkipWithError("no OpenGL 3.3 core context");
        return;
    }
    constexpr u32 FRAMEBUFFER = 0x8D40, RENDERBUFFER = 0x8D41, COLOUR0 = 0x8CE0, DEPTH_STENCIL = 0x821A;
    constexpr u32 RGBA8 = 0x8058, DEPTH24_STENCIL8 = 0x88F0, COLOUR_BIT = 0x4000, DEPTH_BIT = 0x100;
    auto genFramebuffers = Gl<void (*)(int, u32*)>("glGenFramebuffers");
    auto bindFramebuffer = Gl<void (*)(u32, u32)>("glBindFramebuffer");
    auto genRenderbuffers = Gl<void (*)(int, u32*)>("glGenRenderbuffers");
    auto bindRenderbuffer = Gl<void (*)(u32, u32)>("glBindRenderbuffer");
    auto storage = Gl<void (*)(u32, u32, int, int)>("glRenderbufferStorage");
    auto attach = Gl<void (*)(u32, u32, u32, u32)>("glFramebufferRenderbuffer");
    auto clearColour = Gl<void (*)(float, float, float, float)>("glClearColor");
    auto clear = Gl<void (*)(u32)>("glClear");
    auto finish = Gl<void (*)()>("glFinish");
    u32 fbo, rb[2];
    genFramebuffers(1, &fbo);
    bindFramebuffer(FRAMEBUFFER, fbo);
    genRenderbuffers(2, rb);
    bindRenderbuffer(RENDERBUFFER, rb[0]);
    storage(RENDERBUFFER, RGBA8, static_cast<int>(Width()), static_cast<int>(Height()));
    attach(FRAMEBUFFER, COLOUR0, RENDERBUFFER, rb[0]);
    bindRenderbuffer(RENDERBUFFER, rb[1]);
    storage(RENDERBUFFER, DEPTH24_STENCIL8, static_cast<int>(Width()), static_cast<int>(Height()));
    attach(FRAMEBUFFER, DEPTH_STENCIL, RENDERBUFFER, rb[1]);
    clearColour(0.2f, 0.4f, 0.6f, 1.0f);
    for (auto _ : state) {
        clear(COLOUR_BIT | DEPTH_BIT);
        finish();
    }
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(dpy, ctx);
}
BENCHMARK(BM_RawEglClearFinish)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Opcode 15 on a recording device whose frame rate is 60: each iteration is one paced frame.
void BM_Dx9PacingAt60(benchmark::State& state) {
    PlatConfig saved = *PlatConfigGet(), c = saved;
    c.gx = PLAT_GX_RECORD;
    PlatConfigSet(&c);
    GxRecordReset();
    GxRecordSetLogging(false);
    GxModuleRegister();
    Dx9TestCore::Reset();
    Dx9TestCore::S().settings[IDx9::DX9_PROFILE_WINDOWED][3] = 60;
    u32 result = 1;
    IDx9::Dx9Device* d = Dx9TestCore::CreateDevice(IDx9::DX9_PROFILE_WINDOWED, &result);
    if (!d || result != 0 ||
        Dx9TestCore::Run(GR_CMD_APPLY_CHANGES, GR_CMD_SIZE_APPLY_CHANGES, {IDx9::DX9_APPLY_ALL_BITS}) != 0) {
        state.SkipWithError("no device");
        PlatConfigSet(&saved);
        return;
    }
    // Intervals of the first and the last ten frames: drift shows as a difference between them.
    std::vector<double> intervals;
    intervals.reserve(PacedFrames());
    auto before = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Dx9TestCore::Run(GR_CMD_PRESENT, GR_CMD_SIZE_PRESENT, {0});
        const auto now = std::chrono::steady_clock::now();
        intervals.push_back(std::chrono::duration<double, std::milli>(now - before).count());
        before = now;
        PlatMsg m;
        while (PlatPeekMessage(&m, true)) {
        }
    }
    const size_t tail = intervals.size() < 20 ? intervals.size() / 2 : 10;
    double first = 0, last = 0;
    for (size_t i = 1; i <= tail; ++i) {
        first += intervals[i];  // the first interval follows the apply, not a frame
        last += intervals[intervals.size() - i];
    }
    state.counters["first_ms"] = tail ? first / static_cast<double>(tail) : 0;
    state.counters["last_ms"] = tail ? last / static_cast<double>(tail) : 0;
    Dx9TestCore::Run(GR_CMD_DESTROY_DEVICE, GR_CMD_SIZE_DESTROY_DEVICE, {});
    IDx9::Dx9UnbindDirect3D();
    PlatConfigSet(&saved);
}
BENCHMARK(BM_Dx9PacingAt60)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(PacedFrames());

// The period slept with the system's own sleep at the same rate, for comparison.
void BM_ClockNanosleep16ms(benchmark::State& state) {
    const timespec period = {0, 16'000'000};
    for (auto _ : state) clock_nanosleep(CLOCK_MONOTONIC, 0, &period, nullptr);
}
BENCHMARK(BM_ClockNanosleep16ms)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(PacedFrames());

}  // namespace
