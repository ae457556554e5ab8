// Beginning fixed-function passes: a million switches between two passes on the recording device
// (log off), reporting the graphics calls each switch sends, against copying the same block words
// (the floor of reading them). QZ_BENCH_SMOKE=1 keeps a thousand switches.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/Dx9Technique.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Gr/GrDdi.h"

namespace {

using namespace IDx9;

// Measures alternating between two fixed-function passes and, as a baseline, copying the words
// stored for them. Rig sets up a recording device and installs PassRecords as the callback that
// describes each pass. The switch benchmark begins both passes once before timing, counts the
// logged calls of one switch, then times the loop with logging off. The copy benchmark fetches
// both techniques through the same kind of rig and alternates between their data in the same way.
constexpr u32 NONE = 0xFFFFFFFF;

u32 Scaled(u32 full, u32 smoke) {
    return std::getenv("QZ_BENCH_SMOKE") ? smoke : full;
}

// Program 0: textured stage times diffuse, alpha-blended. Program 1: two stages, additive, clamped.
u32 PassRecords(u32 program, u32 pass, u32* capacities, void* out, u32* flags, u32* last) {
    static const u32 p0[] = {0x3, 13, 13, 0, 0, 0, NONE, NONE, NONE, 0, 7, 0, 0, NONE, 0, NONE, NONE, NONE};
    static const u32 p1[] = {0x3, 13,   16,   0x180, 0, 0, NONE, NONE, NONE, 0x3, 3,    13,   0x20000, 1,
                             1,   NONE, NONE, NONE,  0, 3, 0,    0,    NONE, 0,   NONE, NONE, NONE};
    // Any program other than 0 gets the second table.
    const u32* src = program == 0 ? p0 : p1;
    const u32 n = program == 0 ? 2 : 3;
    // A record is nine 4-byte words, so this writes 72 bytes for program 0 and 108 otherwise; out
    // must have room for them.
    std::memcpy(out, src, n * 9 * 4);
    capacities[pass] = n;
    *flags = 0;
    *last = 1;
    return 1;
}

// The callback table is a member, so the pointer handed to Dx9DdiSetCallbacks stays valid for as
// long as the rig lives. The callbacks and the stage count are set before the states are reset and
// before a benchmark asks for a technique.
struct Rig {
    IDirect3D9* d3d = nullptr;
    Dx9Device device{};
    GrDdiCallbacks table{};
    Rig() {
        GxRecordReset();
        GxRecordSetLogging(false);
        d3d = GxRecordCreate9(D3D9_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = {};
        pp.Windowed = 1;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device.device);
        device.adapter.textureStages = 4;
        table.stagePassRecords = PassRecords;
        Dx9DdiSetCallbacks(&table);
        Dx9ResetStates(&device);
    }
    ~Rig() {
        // Techniques go while the device still exists, then the device, then the object that
        // created it.
        Dx9ReleaseAllTechniques(&device);
        Dx9ReleaseRef(&device.device);
        Dx9ReleaseRef(&d3d);
    }
};

void BM_Dx9BeginPassSwitch(benchmark::State& state) {
    Rig rig;
    Dx9PassSetup setup{};
    bool last = false;
    Dx9BeginPass(&rig.device, 0, 0, &setup, &last);
    Dx9BeginPass(&rig.device, 1, 0, &setup, &last);
    // The calls one switch sends: the states that differ between the passes.
    GxRecordSetLogging(true);
    // Pass 1 is current at this point, so the count covers the switch from program 1 to program 0.
    // Clearing first keeps earlier entries out of it.
    GxRecordClearLog();
    Dx9BeginPass(&rig.device, 0, 0, &setup, &last);
    const u32 perSwitch = GxRecordLogCount();
    GxRecordSetLogging(false);
    const u32 switches = Scaled(1000000, 1000);
    for (auto _ : state) {
        for (u32 i = 0; i < switches; ++i)
            benchmark::DoNotOptimize(Dx9BeginPass(&rig.device, i & 1, 0, &setup, &last));
    }
    state.counters["gx_calls_per_switch"] = perSwitch;
    state.SetItemsProcessed(int64_t(state.iterations()) * switches);
}
BENCHMARK(BM_Dx9BeginPassSwitch)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Dx9BlockWordsCopy(benchmark::State& state) {
    Rig rig;
    const auto* a = static_cast<Dx9ShaderStage*>(Dx9GetTechnique(&rig.device, 0));
    const auto* b = static_cast<Dx9ShaderStage*>(Dx9GetTechnique(&rig.device, 1));
    // Sized for the longer of the two blocks, so either copy fits. The rig must outlive a and b,
    // since its destructor releases the techniques.
    std::vector<u32> out(std::max(a->data.size(), b->data.size()));
    const u32 switches = Scaled(1000000, 1000);
    for (auto _ : state) {
        for (u32 i = 0; i < switches; ++i) {
            const std::vector<u32>& words = (i & 1) ? b->data : a->data;
            std::memcpy(out.data(), words.data(), words.size() * 4);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * switches);
}
BENCHMARK(BM_Dx9BlockWordsCopy)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
