// One post-processed frame (bloom: the scene into its target, downsample, two rounds of blurs, the
// composite) at 1024 x 768 on OpenGL (llvmpipe where there is no graphics card), against the same
// frame drawn plainly and against one raw glBlitFramebuffer of a frame of that size: the
// differences are the passes' fill. The same frame on the recording device shows the back-end's
// and core's own cost. Allocations are counted per steady frame (on OpenGL the driver's count too).
// QZ_BENCH_SMOKE=1 draws 128 x 96.
#include <EGL/egl.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "Base/rtl/Array.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Dx/tests/Dx9GlDrawScene.h"
#include "Engine/Gr/GrPostProc.h"
#include "bench/BenchAllocCount.h"

namespace {

bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}
u32 Width() {
    return Smoke() ? 128 : 1024;
}
u32 Height() {
    return Smoke() ? 96 : 768;
}

constexpr u32 ASSUMED_VIDEO_MEMORY = 256u << 20;

template <class F>
F Gl(const char* name) {
    return reinterpret_cast<F>(eglGetProcAddress(name));
}

// A data folder of the benchmark's own, gone at exit.
struct TempHome {
    std::string dir;
    TempHome() {
        char name[] = "/tmp/qz-bench-postproc-XXXXXX";
        const char* made = mkdtemp(name);
        dir = made ? made : "";
    }
    ~TempHome() {
        std::error_code e;
        if (!dir.empty()) std::filesystem::remove_all(dir, e);
    }
};

// The two-box scene at the benchmark's size; false (and the run skipped) where it cannot be.
bool OpenScene(benchmark::State& state, Dx9DrawScene* scene, const TempHome& home, PlatGx gx = PLAT_GX_GL) {
    if (gx == PLAT_GX_GL && !GxGlAvailable()) {
        state.SkipWithError("no OpenGL 3.3 core through EGL here");
        return false;
    }
    if (home.dir.empty() || !scene->Open(gx, home.dir, "", Width(), Height())) {
        state.SkipWithError("no device");
        return false;
    }
    scene->AddTwoBoxes();
    return true;
}

void Finish() {
    static const auto finish = Gl<void (*)()>("glFinish");
    finish();
}

void PostProcFrames(benchmark::State& state, PlatGx gx) {
    TempHome home;
    Dx9DrawScene scene;
    if (!OpenScene(state, &scene, home, gx)) return;
    GxRecordSetLogging(false);
    PostProcResetStateForTest();
    // The executor's adapter may report no video memory, which would keep the passes off.
    if (GrDeviceGetSetting(nullptr, GR_SETTING_VIDEO_MEMORY) == 0)
        GrDeviceSetSetting(scene.Device(), GR_PROFILE_WINDOWED, GR_SETTING_VIDEO_MEMORY, ASSUMED_VIDEO_MEMORY);
    PostProcInit();
    if (!PostProcStateForTest().allowMask) {
        const std::string why = "the device does not qualify: capabilities " +
                                std::to_string(GrDeviceGetSetting(nullptr, GR_SETTING_CAPS)) + ", video memory " +
                                std::to_string(GrDeviceGetSetting(nullptr, GR_SETTING_VIDEO_MEMORY));
        state.SkipWithError(why.c_str());
        PostProcShutdown();
        return;
    }
    PostProcSetBase(0, 0.5f);
    Array<HGrModel> list{8};
    const u32 clear = Dx9DrawScene::CLEAR;
    auto frame = [&] {
        PostProcUpdate(0.016f);
        list.Truncate(0);
        for (HGrModel m : scene.Models()) list.Push(m);
        PostProcDraw(&list, nullptr, 1, &clear);
        GrDeviceMeasureFrame(scene.Device());
        GrDeviceFlush(scene.Device());
        Finish();
    };
    // Targets, pass models and programs made.
    frame();
    frame();
    const u64 before = BenchAllocations();
    for (auto _ : state) frame();
    state.counters["allocations_per_frame"] =
        static_cast<double>(BenchAllocations() - before) / static_cast<double>(state.iterations());
    state.counters["active"] = PostProcStateForTest().activeFlags;
    PostProcShutdown();
    PostProcResetStateForTest();
    GxRecordSetLogging(true);
}

void BM_PostProcFrameGl(benchmark::State& state) {
    PostProcFrames(state, PLAT_GX_GL);
}
BENCHMARK(BM_PostProcFrameGl)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frames on the recording device (its log off): the back-end's and the core's own cost,
// and their allocations without a driver's.
void BM_PostProcFrameRecord(benchmark::State& state) {
    PostProcFrames(state, PLAT_GX_RECORD);
}
BENCHMARK(BM_PostProcFrameRecord)->Unit(benchmark::kMicrosecond);

void BM_PlainFrameGl(benchmark::State& state) {
    TempHome home;
    Dx9DrawScene scene;
    if (!OpenScene(state, &scene, home)) return;
    scene.Frame();
    scene.Frame();
    const u64 before = BenchAllocations();
    for (auto _ : state) {
        scene.Frame();
        Finish();
    }
    state.counters["allocations_per_frame"] =
        static_cast<double>(BenchAllocations() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlainFrameGl)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame-sized copy between two framebuffers of the executor's context.
void BM_RawBlitGl(benchmark::State& state) {
    TempHome home;
    Dx9DrawScene scene;  // holds the context
    if (!OpenScene(state, &scene, home)) return;
    constexpr u32 FRAMEBUFFER = 0x8D40, READ = 0x8CA8, DRAW = 0x8CA9, TEXTURE_2D = 0x0DE1, COLOR0 = 0x8CE0;
    constexpr u32 RGBA8 = 0x8058, RGBA = 0x1908, UBYTE = 0x1401, COLOR_BIT = 0x4000, NEAREST = 0x2600;
    auto genFramebuffers = Gl<void (*)(int, u32*)>("glGenFramebuffers");
    auto deleteFramebuffers = Gl<void (*)(int, const u32*)>("glDeleteFramebuffers");
    auto bindFramebuffer = Gl<void (*)(u32, u32)>("glBindFramebuffer");
    auto genTextures = Gl<void (*)(int, u32*)>("glGenTextures");
    auto deleteTextures = Gl<void (*)(int, const u32*)>("glDeleteTextures");
    auto bindTexture = Gl<void (*)(u32, u32)>("glBindTexture");
    auto texImage = Gl<void (*)(u32, int, int, int, int, int, u32, u32, const void*)>("glTexImage2D");
    auto attach = Gl<void (*)(u32, u32, u32, u32, int)>("glFramebufferTexture2D");
    auto blit = Gl<void (*)(int, int, int, int, int, int, int, int, u32, u32)>("glBlitFramebuffer");
    const int w = int(Width()), h = int(Height());
    u32 fbo[2], tex[2];
    genFramebuffers(2, fbo);
    genTextures(2, tex);
    for (int i = 0; i < 2; ++i) {
        bindTexture(TEXTURE_2D, tex[i]);
        texImage(TEXTURE_2D, 0, int(RGBA8), w, h, 0, RGBA, UBYTE, nullptr);
        bindFramebuffer(FRAMEBUFFER, fbo[i]);
        attach(FRAMEBUFFER, COLOR0, TEXTURE_2D, tex[i], 0);
    }
    bindFramebuffer(READ, fbo[0]);
    bindFramebuffer(DRAW, fbo[1]);
    for (auto _ : state) {
        blit(0, 0, w, h, 0, 0, w, h, COLOR_BIT, NEAREST);
        Finish();
    }
    bindFramebuffer(FRAMEBUFFER, 0);
    deleteFramebuffers(2, fbo);
    deleteTextures(2, tex);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * w * h * 4);
}
BENCHMARK(BM_RawBlitGl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
