// The game view asks the start menu's table, per key action, for every entry of the action: the
// counter walk over all 134 actions until it gives no entry, against an index made once from the
// table (action to its entries). Both are far below a frame; reported only.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "Game/Status/GmStartMenu.h"
#include "Text/ConstKey.h"

namespace {

void BM_StartMenuWalkEveryAction(benchmark::State& state) {
    u64 found = 0;
    for (auto _ : state) {
        for (u32 action = CONST_KEY_ACTION_FIRST; action <= CONST_KEY_ACTION_LAST; ++action) {
            u32 counter = 0;
            while (GmStartMenuFindEntryForAction(action, &counter) != GM_START_MENU_NONE) ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["entries_per_pass"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StartMenuWalkEveryAction);

void BM_StartMenuIndexEveryAction(benchmark::State& state) {
    // Each action's entries, at most two, from the table.
    std::array<std::array<u32, 2>, CONST_KEY_ACTION_COUNT> index;
    for (auto& e : index) e = {GM_START_MENU_NONE, GM_START_MENU_NONE};
    for (u32 n = 0; n < GM_START_MENU_ENTRIES; ++n) {
        auto& e = index[GmStartMenuTable[n].action - CONST_KEY_ACTION_FIRST];
        e[e[0] == GM_START_MENU_NONE ? 0 : 1] = n;
    }
    u64 found = 0;
    for (auto _ : state) {
        for (u32 action = CONST_KEY_ACTION_FIRST; action <= CONST_KEY_ACTION_LAST; ++action)
            for (u32 e : index[action - CONST_KEY_ACTION_FIRST])
                if (e != GM_START_MENU_NONE) ++found;
        benchmark::DoNotOptimize(found);
    }
    state.counters["entries_per_pass"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StartMenuIndexEveryAction);

}  // namespace
