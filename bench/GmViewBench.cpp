// The game view's own work per frame (frame begin, time step and world render, the map and the agent
// views doing nothing) against a plain loop making the same calls in the same order; a 60 Hz frame
// is 16.6 ms and the view's share should stay under 0.5 ms. The steady loop must not allocate.
#include <benchmark/benchmark.h>

#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrTrans.h"
#include "Game/View/GmView.h"
#include "Game/View/GmViewInternal.h"
#include "bench/BenchAllocCount.h"
#include "bench/FrameBenchScope.h"

namespace {

// Both benchmarks draw on one host table of cheap stubs, so the difference between their times is
// what the view adds around its calls. The first installs the table and sends three messages per
// iteration to GmViewProc; the second calls the entries of its own copy directly. Many stubs only
// raise this shared counter, and those with outputs write fixed values.
u32 g_gvbCalls = 0;
void GvbStep() { ++g_gvbCalls; }
void GvbStepF(float) { ++g_gvbCalls; }

// Starts from the default host and replaces entries one by one, so an entry not named here keeps
// its default behaviour.
GmViewHost GvbHost() {
    GmViewHost h = GmViewDefaultHost();
    h.observing = [] { return false; };
    h.cinematicPlaying = [] { return false; };
    h.downloadPump = GvbStep;
    h.textPump = [](u32) { ++g_gvbCalls; };
    h.releaseScratch = GvbStep;
    h.flushConnections = GvbStep;
    // A fixed camera: the view and the plain loop build their transforms from the same numbers
    // each frame. With -z as up, the eye at z -150 stands 100 above the target at z -50 and 300
    // behind it along y, so it looks down by about 18 degrees.
    h.cameraUpdate = [](float, float* eye, float* target, float* fov) {
        eye[0] = 100;
        eye[1] = -300;
        eye[2] = -150;
        target[0] = 100;
        target[1] = 0;
        target[2] = -50;
        *fov = 1.2f;
    };
    h.agentsSetCamera = [](const float*, const float*) { ++g_gvbCalls; };
    h.labelsStep = GvbStep;
    h.personStep = GvbStep;
    h.walkUpdate = GvbStepF;
    h.agentsUpdate = GvbStepF;
    h.modelAdvance = GvbStepF;
    // All three components are written because the plain loop hands in an uninitialised dir and
    // passes it on to modelViewChanged.
    h.mapUpdate = [](const float*, const float*, float, float* dir) { dir[0] = 0, dir[1] = 1, dir[2] = 0; };
    h.modelViewChanged = [](const float*, const float*) { ++g_gvbCalls; };
    h.agentsCollect = [](Array<HandleRecord*>*, float) { ++g_gvbCalls; };
    h.modelViewPush = GvbStep;
    h.mapDrawReflection = [](const Array<HandleRecord*>*, float) { ++g_gvbCalls; };
    h.modelViewPop = GvbStep;
    h.mapDraw = [](Array<HandleRecord*>*, Array<HandleRecord*>*, float, u32* color) {
        *color = 0;
        return 0u;
    };
    h.deviceFlush = GvbStep;
    h.agentAtPoint = [](u32, const float*) { return 0u; };
    h.setHovered = [](u32) {};
    h.setCursor = [](u32, u32) {};
    h.random = [] { return 7u; };
    return h;
}

// Passed to GmViewProc as a bare address, so the order and types of the fields are part of the
// contract with the code that reads them.
struct GvbRecord {
    float smoothed, raw;
    uptr word;
};

void BM_GameViewFrame(benchmark::State& state) {
    FrameBenchScope scope;
    FrameBenchScope::Run(16);
    const u32 frame = FrameCreate(0, 0, 6, [](const FrameMsg* m, uptr v, uptr o) { return FrameDefaultProc(m, v, o); },
                                  0, nullptr);
    const float pos[2] = {0, 0}, size[2] = {1280, 1024};
    FrameSetRect(frame, pos, size);
    FrameBenchScope::Run(16);
    const GmViewHost host = GvbHost();
    // The view is given the address of a local, so host has to stay alive until the host is reset
    // at the end.
    GmViewSetHostForTest(&host);
    GmViewAttachForBench(frame);
    u32 words[2] = {0, 0};
    const GvbRecord begin = {0.016f, 0.016f, reinterpret_cast<uptr>(words)};
    const float dt = 0.016f;
    const FrameMsg msg54{frame, FRAME_MSG_RENDER_BEGIN, nullptr, 0, 0, 0};
    const FrameMsg msg55{frame, FRAME_MSG_TIME_STEP, nullptr, 0, 0, 0};
    const FrameMsg msg61{frame, FRAME_MSG_DRAW_BEGIN, nullptr, 0, 0, 0};
    // One frame: render begin, time step, draw begin, in that order. The first two take the
    // record, the last only a pointer to the float time step.
    auto one = [&] {
        GmViewProc(&msg54, reinterpret_cast<uptr>(&begin), 0);
        GmViewProc(&msg55, reinterpret_cast<uptr>(&begin), 0);
        GmViewProc(&msg61, reinterpret_cast<uptr>(&dt), 0);
    };
    for (int i = 0; i < 8; ++i) one();  // the lists reach their size
    const u64 before = BenchAllocations();
    for (auto _ : state) one();
    // A total over the whole timed loop, not a rate: one allocation per frame would show as the
    // iteration count.
    state.counters["allocations"] = static_cast<double>(BenchAllocations() - before);
    // The frame is detached while the stub host is still installed; only then is the host reset.
    GmViewAttachForBench(0);
    GmViewSetHostForTest(nullptr);
}
BENCHMARK(BM_GameViewFrame);

// The same calls in the same order with nothing of the view around them.
void BM_PlainFrameCalls(benchmark::State& state) {
    FrameBenchScope scope;
    FrameBenchScope::Run(16);
    const u32 frame = FrameCreate(0, 0, 6, [](const FrameMsg* m, uptr v, uptr o) { return FrameDefaultProc(m, v, o); },
                                  0, nullptr);
    const float pos[2] = {0, 0}, size[2] = {1280, 1024};
    FrameSetRect(frame, pos, size);
    FrameBenchScope::Run(16);
    const GmViewHost h = GvbHost();
    float eye[3], target[3], fov = 1;
    float dir[3];
    Array<HandleRecord*> models{64}, lights{64};
    u32 color = 0;
    for (auto _ : state) {
        // The stubs are reached through the same kind of host table as in the view, so the cost of
        // the calls themselves is in this baseline too.
        h.downloadPump();
        h.textPump(16);
        h.releaseScratch();
        h.flushConnections();
        h.cameraUpdate(0.016f, eye, target, &fov);
        GrTransPushIdentity(GR_TRANS_VIEW);
        GrTransPushLookAt(GR_TRANS_VIEW, Vec3{eye[0], eye[1], eye[2]}, Vec3{target[0], target[1], target[2]},
                          Vec3{0, 0, -1});
        // Depends on cameraUpdate having run in this iteration: fov is the stub's 1.2 here, not
        // the initial 1.
        FrameSetPerspective(frame, fov, 48000);
        h.agentsSetCamera(eye, target);
        h.labelsStep();
        h.personStep();
        h.walkUpdate(0.016f);
        h.agentsUpdate(0.016f);
        h.modelAdvance(0.016f);
        h.mapUpdate(eye, target, 0.016f, dir);
        h.modelViewChanged(eye, dir);
        models.Clear();
        lights.Clear();
        h.agentsCollect(&models, 0.016f);
        h.modelViewPush();
        h.mapDrawReflection(nullptr, 0.016f);
        h.modelViewPop();
        benchmark::DoNotOptimize(h.mapDraw(&models, &lights, 0.016f, &color));
        h.deviceFlush();
    }
}
BENCHMARK(BM_PlainFrameCalls);

}  // namespace
