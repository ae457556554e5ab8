// The cinematic module: parsing a 1 MiB script beside copying its bytes, and one CiCliUpdate with
// 1,000 due keys on its tracks against the 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Cinematic/CiCliInternal.h"
#include "Client/Cinematic/tests/CiScriptWriter.h"
#include "Engine/Agent/AgApi.h"

namespace {

// A script of every kind of record, repeated to 1 MiB.
std::vector<u8> Script() {
    CiScriptWriter w;
    // Each round is appended whole, so the last one may run past this mark; the margin leaves room
    // for a round of up to 256 bytes.
    while (w.Size() < CI_SCRIPT_BUFFER_MAX - 256) {
        w.Position(3, 100, 200, 300);
        w.Cmd(23, 1, 100, {400u, 45u, 20u, 0x0Au}).Cmd(25, 1, 100, {60u, 1u}).Cmd(30, 1, 200, {3u, 1u});
        w.Cmd(40, 1, 300, {7u, u"\x0101\x0100"}).Cmd(12, 1, 400, {500u, 3u}).Cmd(19, 1, 500, {7u, 900u, 80u});
        w.Cmd(90, 1, 600, {3u}, 2).Cmd(CI_OP_MARKER, 2, 700, {1u});
    }
    return w.Bytes();
}

void BM_CinematicParse(benchmark::State& state) {
    const std::vector<u8> script = Script();
    for (auto _ : state) {
        // A new player for each pass lets the parse start from an empty one; making and destroying
        // it is part of the time.
        CiCliPlayer player;
        benchmark::DoNotOptimize(CiCliParseScript(&player, script.data(), u32(script.size())));
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(script.size()));
}
BENCHMARK(BM_CinematicParse)->Unit(benchmark::kMillisecond);

void BM_CinematicScriptCopy(benchmark::State& state) {
    const std::vector<u8> script = Script();
    // Allocated ahead of the loop, so only the copying is timed.
    std::vector<u8> copy(script.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), script.data(), script.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(script.size()));
}
BENCHMARK(BM_CinematicScriptCopy)->Unit(benchmark::kMillisecond);

// 250 keys on each track, all due at the update; the context current in its own property set.
void BM_CinematicUpdate1000Keys(benchmark::State& state) {
    AgPropRegister();
    // The benchmark library may call this function several times while it settles the iteration
    // count; the flag keeps the registration to one per process.
    static bool registered = false;
    if (!registered) {
        registered = true;
        PropRegisterCreate(CI_CLI_SLOT, CiCliContextCreate);
        PropRegisterDestroy(CI_CLI_SLOT, CiCliContextDestroy);
    }
    PropSet* set = PropSetCreate(0);
    PropSetCurrent(set);
    CiScriptWriter w;
    // Four commands in each of 250 rounds make the 1,000 keys.
    for (u32 i = 0; i < 250; ++i) {
        w.Cmd(23, 0, 0, {100u + i, i, 10u, 0x0Au}).Cmd(25, 0, 0, {40u + i % 60, 1u});
        w.Cmd(32, 0, 0, {1u}).Cmd(89, 0, 0, {1u});
    }
    const std::vector<u8>& bytes = w.Bytes();
    for (auto _ : state) {
        // The player is created and its scene started anew for each pass with the clock stopped,
        // so the timed part is the update alone.
        state.PauseTiming();
        CiCliContext* c = CiCliGetContext();
        c->player = CiCliPlayerCreate(bytes.data(), u32(bytes.size()));
        CiCliPlayScene(c->player, 0);
        state.ResumeTiming();
        float eye[3], look[3], view;
        u32 flags;
        CiCliUpdate(eye, look, 0.016f, &view, &flags);
        benchmark::DoNotOptimize(eye);
        state.PauseTiming();
        // Clears the scene, also untimed, before the next pass puts a new player into the context.
        CiCliResetForMap();
        state.ResumeTiming();
    }
    // The set must stop being current before it is destroyed, or the current pointer would refer
    // to freed memory.
    PropSetCurrent(nullptr);
    PropSetDestroy(set);
}
BENCHMARK(BM_CinematicUpdate1000Keys)->Unit(benchmark::kMicrosecond);

}  // namespace
