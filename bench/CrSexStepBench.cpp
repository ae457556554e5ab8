// The creation sex step's per-frame pass (broadcast 61): its two previews drawn into their render
// targets, against the same pass on a device without render targets, where the cards keep their
// fixed pictures and nothing is drawn. A third figure draws the previews on the OpenGL executor
// (llvmpipe where LIBGL_ALWAYS_SOFTWARE=1), when this machine has OpenGL 3.3 core through EGL.
#include <benchmark/benchmark.h>

#include "Engine/Dx/Dx9Device.h"
#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/Gx/GxCore.h"
#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/Gx/GxModule.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrTrans.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/tests/PrTestServices.h"
#include "Text/TextApi.h"
#include "Ui/CharCreate/CharCreate.h"
#include "bench/FrameBenchScope.h"

namespace {

constexpr float STEP = 1.0f / 60;
constexpr u32 RENDER_TARGETS = 0x10000;

// Shared body of the two benchmarks on the scope's device; caps alone decides whether the step
// draws its previews. The capability has to be set before the step is created, because the state
// checked right after creation must already reflect it.
void SexStepPass(benchmark::State& state, u32 caps) {
    FrameBenchScope scope;
    PrTestInstall();
    PrStartup();
    TextSetFileSource([](u32) {}, 1024);
    HandleRecord* device = FrameBenchScope::s_device;
    // An index at or past the count means that no profile is selected, so one is chosen before a
    // setting is written to the current profile.
    if (GrDeviceGetProfile(device) >= GR_DEVICE_PROFILE_COUNT) GrDeviceSelectProfile(device, 2);
    GrDeviceSetSetting(device, GrDeviceGetProfile(device), GR_SETTING_CAPS, caps);
    // Static because the frame is handed its address, and cleared on each call because the library
    // may run this function several times with growing iteration counts.
    static CrContext c;
    c = {};
    c.chapter = 3;
    c.group = 2;
    c.profession = 1;
    c.step = CR_STEP_SEX;
    c.pendingProfession = CR_PROFESSION_NONE;
    const u32 step = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 5, CrSexProc, reinterpret_cast<uptr>(&c), nullptr);
    CrSexState seen;
    CrSexGetState(step, &seen);
    if (seen.renders != (caps != 0)) state.SkipWithError("the step did not take the device's capability");
    const float dt = STEP;
    for (auto _ : state) {
        // The message carries the address of dt, not its value, so dt must outlive the loop.
        FrameBroadcastDeliver(FRAME_MSG_DRAW_BEGIN, reinterpret_cast<uptr>(&dt), 0);
        // Flushing inside the loop makes the device's share of the drawing part of the measured
        // pass.
        GrDeviceFlush(device);
    }
    // The step goes first, while the services and the frame system it was created with still
    // exist.
    FrameDestroy(step);
    PrSetServices(nullptr);
    PrResetForTest();
}

void BM_SexStepTwoPreviews(benchmark::State& state) {
    SexStepPass(state, RENDER_TARGETS);
}
BENCHMARK(BM_SexStepTwoPreviews)->Unit(benchmark::kMicrosecond);

void BM_SexStepFixedPictures(benchmark::State& state) {
    SexStepPass(state, 0);
}
BENCHMARK(BM_SexStepFixedPictures)->Unit(benchmark::kMicrosecond);

// The frame system in a task of its own on the OpenGL device of a 1024 x 768 screen.
struct GlBenchScope {
    // The clock and the task's start procedure are plain function pointers without a context
    // argument, so what they need is static. The time is never set back, so a later scope
    // continues from where the last one stopped.
    static inline u32 s_now = 1000;
    static inline HandleRecord* s_device = nullptr;
    // Copied on construction, before Start changes anything, so the destructor can restore the
    // configuration even when Start gave up early.
    PlatConfig saved = *PlatConfigGet();

    static u32 Now() { return s_now; }
    static void StartProc(EvtDispatchState*, const void*) { FrameSystemInit(s_device); }
    // The only place where time moves: the clock is advanced first, so the worker's turn already
    // sees the new time.
    static void Run(u32 ms) {
        s_now += ms;
        EvtWorkerRun(s_now, 1);
    }
    bool Start() {
        // Checked before the configuration and the graphics state are touched; a machine without
        // OpenGL leaves with s_device null, and the destructor then skips the frame system's
        // shutdown.
        if (!GxGlAvailable() || !GxGlLoadScript("", nullptr)) return false;
        GrResetForTest();
        PlatConfig c = saved;
        c.gx = PLAT_GX_GL;
        c.frameDumpDir[0] = 0;
        PlatConfigSet(&c);
        GxModuleRegister();
        GrTransResetForTests();
        GrLightResetForTest();
        DxDdiRegister();
        s_device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        if (!s_device) return false;
        // Size is written to the windowed profile before that profile is selected and applied, so
        // the device starts at 1024 x 768.
        GrDeviceSetSetting(s_device, GR_PROFILE_WINDOWED, GR_SETTING_WIDTH, 1024);
        GrDeviceSetSetting(s_device, GR_PROFILE_WINDOWED, GR_SETTING_HEIGHT, 768);
        GrDeviceSelectProfile(s_device, GR_PROFILE_WINDOWED);
        if (!GrDeviceApplySettings(s_device)) return false;
        EvtSetPollRegistrationForTest(false);
        EvtSetClockForTest(Now);
        EvtSetDefaultFramePeriod(1);
        EvtStartTask(StartProc, 0, nullptr);
        // StartProc runs inside the task, so one turn of the worker is needed before frames can be
        // created.
        Run(1);
        return true;
    }
    ~GlBenchScope() {
        if (s_device) {
            FrameSystemShutdown();
            EvtQuit();
            // Tasks need further turns to end after the quit request. The loop stops as soon as
            // none is live and gives up after four.
            for (int i = 0; i < 4 && EvtGetLiveTaskCountForTest(); ++i) Run(1);
            EvtResetForTest();
            EvtSetClockForTest(nullptr);
            HandleClose(s_device);
            s_device = nullptr;
            IDx9::Dx9UnbindDirect3D();
        }
        PlatConfigSet(&saved);
        GxCoreFlushReleased();
        GrResetForTest();
    }
};

void BM_SexStepTwoPreviewsGl(benchmark::State& state) {
    GlBenchScope scope;
    // Leaving here is possible without cleanup of the services, as they are installed only further
    // down.
    if (!scope.Start()) {
        state.SkipWithError("no OpenGL 3.3 core through EGL here");
        return;
    }
    PrTestInstall();
    PrStartup();
    TextSetFileSource([](u32) {}, 1024);
    HandleRecord* device = GlBenchScope::s_device;
    GrDeviceSetSetting(device, GrDeviceGetProfile(device), GR_SETTING_CAPS, RENDER_TARGETS);
    static CrContext c;
    c = {};
    c.chapter = 3;
    c.group = 2;
    c.profession = 1;
    c.step = CR_STEP_SEX;
    c.pendingProfession = CR_PROFESSION_NONE;
    const u32 step = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 5, CrSexProc, reinterpret_cast<uptr>(&c), nullptr);
    CrSexState seen;
    CrSexGetState(step, &seen);
    // Besides the capability flag, the first target itself is checked, so a device that accepts
    // the setting but creates no target is not timed as if it drew.
    if (!seen.renders || !seen.targets[0]) state.SkipWithError("the device made no render targets");
    const float dt = STEP;
    for (auto _ : state) {
        FrameBroadcastDeliver(FRAME_MSG_DRAW_BEGIN, reinterpret_cast<uptr>(&dt), 0);
        GrDeviceFlush(device);
    }
    FrameDestroy(step);
    PrSetServices(nullptr);
    PrResetForTest();
}
BENCHMARK(BM_SexStepTwoPreviewsGl)->Unit(benchmark::kMicrosecond);

}  // namespace
