// Sound scripts: 1,000 contexts each running a loop of pushes, adds, compares and jumps until the run
// limit stops it (goal: at least 50 million instructions a second, the lot under 10 ms), beside
// Lua 5.4 running the same loop in 1,000 threads of one state. QZ_BENCH_SMOKE=1 runs 10 of each.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Riff.h"
#include "Engine/Sound/SndApi.h"
#include "Engine/Sound/SndInternal.h"
#include "Engine/Sound/tests/support/SndScriptWriter.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

u32 Contexts() {
    return std::getenv("QZ_BENCH_SMOKE") ? 10 : 1000;
}

constexpr u32 INSTRUCTIONS_PER_RUN = SND_SCRIPT_RUN_LIMIT - 1;
constexpr i32 NEVER_REACHED = 1'000'000;  // the loop's bound: only the run limit ends it
constexpr u32 REPORT = 0x5B5B0001;

// v0 += 1 while v0 < bound, seven instructions a round; the store keeps the sum on the stack for
// the compare, so the stack is level at the jump.
// With report, each round first writes v0 to a global value, which shows how far a run got.
std::vector<u8> LoopCode(bool report = false) {
    SndAsm a;
    const u16 top = a.Here();
    if (report) a.Var(SND_OP_PUSH_VAR, 0).Push(static_cast<i32>(REPORT)).Op(SND_OP_SET_GLOBAL);
    a.Var(SND_OP_PUSH_VAR, 0).Push(1).Op(SND_OP_ADD).Var(SND_OP_STORE_VAR, 0);
    a.Push(NEVER_REACHED).Op(SND_OP_LESS).Jump(SND_OP_JUMP_NONZERO, top);
    return a.code;
}
constexpr u32 INSTRUCTIONS_PER_ROUND = 7;

HSndScriptCode CodeOf(const std::vector<u8>& loop) {
    const std::vector<u8> file = SndScriptFile({}, loop);
    HRiff riff = RiffOpen(0, static_cast<u32>(file.size()), file.data());
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdToName(1, name);
    HSndScriptCode code = SndScriptCodeCreate(name, riff);
    HandleClose(riff);
    return code;
}

// Only the run limit may end a run: a fault of the loop (a stack left growing) would end it sooner.
bool LoopRunsToTheLimit() {
    HSndScriptCode code = CodeOf(LoopCode(true));
    const float at[3] = {0, 0, 0};
    HSndScriptContext c = SndScriptContextCreate(code, at, 0, 0);
    SndScriptContextRun(c);
    HandleClose(c);
    HandleClose(code);
    // Ten instructions a round; the last round reached reports its count at its third.
    constexpr u32 REPORTING_ROUND = INSTRUCTIONS_PER_ROUND + 3;
    return SndGetGlobalValue(REPORT) == (INSTRUCTIONS_PER_RUN - 3) / REPORTING_ROUND;
}

void BM_SndScriptContexts(benchmark::State& state) {
    SndSetDevice(SND_DEVICE_MUTE);
    SndInitialize(1);
    if (!LoopRunsToTheLimit()) {
        state.SkipWithError("the loop ended before the run limit");
        SndShutdown();
        return;
    }
    HSndScriptCode code = CodeOf(LoopCode());
    const float at[3] = {0, 0, 0};
    std::vector<HSndScriptContext> contexts(Contexts());
    for (HSndScriptContext& c : contexts) c = SndScriptContextCreate(code, at, 0, 0);
    for (auto _ : state) {
        u32 sum = 0;
        for (HSndScriptContext c : contexts) {
            SndScriptContextReset(c);
            sum += SndScriptContextRun(c);
        }
        benchmark::DoNotOptimize(sum);
    }
    const double instructions = static_cast<double>(state.iterations()) * contexts.size() * INSTRUCTIONS_PER_RUN;
    state.counters["instructions"] = benchmark::Counter(instructions, benchmark::Counter::kIsRate);
    state.counters["rounds"] =
        benchmark::Counter(instructions / INSTRUCTIONS_PER_ROUND, benchmark::Counter::kIsRate);
    for (HSndScriptContext c : contexts) HandleClose(c);
    HandleClose(code);
    SndShutdown();
}
BENCHMARK(BM_SndScriptContexts)->Unit(benchmark::kMillisecond);

// The same rounds as one run of a context makes.
const char* const LUA_LOOP =
    "function run(bound, rounds)\n"
    "  local v = 0\n"
    "  while v < bound and v < rounds do v = v + 1 end\n"
    "  return v\n"
    "end\n";

void BM_LuaSameLoop(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_dostring(L, LUA_LOOP) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    // One thread per context, each kept alive by a reference in the registry.
    std::vector<lua_State*> threads(Contexts());
    std::vector<int> refs(threads.size());
    for (size_t i = 0; i < threads.size(); ++i) {
        threads[i] = lua_newthread(L);
        refs[i] = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    const lua_Integer rounds = INSTRUCTIONS_PER_RUN / INSTRUCTIONS_PER_ROUND;
    for (auto _ : state) {
        lua_Integer sum = 0;
        for (lua_State* t : threads) {
            lua_getglobal(t, "run");
            lua_pushinteger(t, NEVER_REACHED);
            lua_pushinteger(t, rounds);
            if (lua_pcall(t, 2, 1, 0) != LUA_OK) {
                state.SkipWithError("the Lua loop failed");
                break;
            }
            sum += lua_tointeger(t, -1);
            lua_pop(t, 1);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["rounds"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * threads.size() * static_cast<double>(rounds),
        benchmark::Counter::kIsRate);
    for (int ref : refs) luaL_unref(L, LUA_REGISTRYINDEX, ref);
    lua_close(L);
}
BENCHMARK(BM_LuaSameLoop)->Unit(benchmark::kMillisecond);

}  // namespace
