// The animation monitor's rows updated once each, as the game view hands them over on each
// 0x10000015, against the same row updates found through an std::unordered_map of the same ids; and
// the monitor's row lookup alone against the map's. QZ_BENCH_SMOKE=1 uses 20 rows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <unordered_map>
#include <vector>

#include "bench/BenchStringFile.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Game/Hud/GmHud.h"
#include "Os/tests/PrTestServices.h"
#include "Text/TextCache.h"
#include "Text/TextDecode.h"
#include "Tools/ContentKit/KitStringFile.h"
#include "bench/FrameBenchScope.h"

namespace {

u32 Rows() {
    return std::getenv("QZ_BENCH_SMOKE") ? 20 : 500;
}

// Ids spread over the agent engine's range (131 is odd, so the first 65,536 are distinct).
u32 AgentId(u32 i) {
    return 1 + (i * 131) % 65536;
}

// A heap copy: the frame steps between rounds release the scratch texts.
const TextWord* Literal(const char16_t* text) {
    return TextDup(TextMakeArgsC(5, TEXT_ARG_STR1, text, TEXT_ARG_END));
}

struct BenchTexts {
    static constexpr u32 STRINGS = 64;
    PropSet* set = PropSetCreate(0);
    BenchTexts() {
        PrTestInstall();  // the monitor's dialog reads the preferences
        PrStartup();
        set->notInteractive = 0;  // the frames touch the device with this set current
        PropSetCurrent(set);
        std::map<u32, std::vector<u8>> records;
        records[4] = TextRecord(u"%num1%");
        records[5] = TextRecord(u"%str1%");
        // The row texts decode from one string file in memory: text 4 shows its number, text 5 its string.
        BenchUseStringFile(StringFile(STRINGS, records));
        TextSetFileSource([](u32) {}, STRINGS);
        const char16_t* names[] = {u"s0"};
        TextSetLanguageFiles(0, 1, names);
    }
    ~BenchTexts() {
        PropSetCurrent(set);
        FrameSystemShutdown();
        PropSetDestroy(set);
        PropSetCurrent(nullptr);
        PrSetServices(nullptr);
        PrResetForTest();
    }
};

// A view whose child 0 is the monitor, holding one row per agent.
struct BenchMonitor {
    FrameBenchScope scope;
    BenchTexts texts;
    u32 view = 0;
    u32 monitor = 0;
    std::vector<GmAnimEntry> entries;
    std::unordered_map<u32, u32> rows;  // agent -> row frame, the comparison's index

    BenchMonitor() {
        view = FrameCreate(0, 0, 0, FrameDefaultProc, 0, nullptr);
        monitor = FrameCreate(view, 0, 0, GmAnimProc, 0, u"AnimMonitor");
        entries.reserve(Rows());
        for (u32 i = 0; i < Rows(); ++i) {
            entries.push_back({AgentId(i), Literal(u"Agent"), Literal(u"walk"), Literal(u"walk-loop")});
            GmAnimOnEntry(view, &entries.back());
        }
        Step();
        rows.reserve(Rows());
        for (const GmAnimEntry& e : entries) rows[e.agent] = GmAnimRowOf(monitor, e.agent);
    }
    ~BenchMonitor() {
        FrameDestroy(view);
        for (const GmAnimEntry& e : entries) {
            MemFree(const_cast<TextWord*>(e.name));
            MemFree(const_cast<TextWord*>(e.sequence));
            MemFree(const_cast<TextWord*>(e.animation));
        }
    }
    // A frame step; the texts' property set comes back after it.
    void Step() {
        FrameBenchScope::Run(1);
        PropSetCurrent(texts.set);
    }
    bool Valid(benchmark::State& state) {
        for (const auto& [agent, row] : rows) {
            if (!row) {
                state.SkipWithError("a row is missing");
                return false;
            }
        }
        return true;
    }
};

// One round: every row updated once, then a frame step (outside the timing) to settle the texts.
template <class Update>
void UpdateRounds(benchmark::State& state, Update update) {
    BenchMonitor m;
    if (!m.Valid(state)) return;
    for (auto _ : state) {
        for (const GmAnimEntry& e : m.entries) update(m, e);
        state.PauseTiming();
        m.Step();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * i64(m.entries.size()));
}

void BM_GmAnimUpdateRows(benchmark::State& state) {
    UpdateRounds(state, [](BenchMonitor& m, const GmAnimEntry& e) { GmAnimOnEntry(m.view, &e); });
}
BENCHMARK(BM_GmAnimUpdateRows)->Unit(benchmark::kMicrosecond);

// The same row updates, each row found through the map instead of the monitor.
void BM_UnorderedMapUpdateRows(benchmark::State& state) {
    UpdateRounds(state, [](BenchMonitor& m, const GmAnimEntry& e) {
        FrameSendMsg(m.rows.find(e.agent)->second, GM_MSG_ANIM_ENTRY, reinterpret_cast<uptr>(&e), 0);
    });
}
BENCHMARK(BM_UnorderedMapUpdateRows)->Unit(benchmark::kMicrosecond);

void BM_GmAnimRowLookup(benchmark::State& state) {
    BenchMonitor m;
    if (!m.Valid(state)) return;
    for (auto _ : state)
        for (const GmAnimEntry& e : m.entries) benchmark::DoNotOptimize(GmAnimRowOf(m.monitor, e.agent));
    state.SetItemsProcessed(state.iterations() * i64(m.entries.size()));
}
BENCHMARK(BM_GmAnimRowLookup)->Unit(benchmark::kMicrosecond);

void BM_UnorderedMapRowLookup(benchmark::State& state) {
    BenchMonitor m;
    if (!m.Valid(state)) return;
    for (auto _ : state)
        for (const GmAnimEntry& e : m.entries) benchmark::DoNotOptimize(m.rows.find(e.agent)->second);
    state.SetItemsProcessed(state.iterations() * i64(m.entries.size()));
}
BENCHMARK(BM_UnorderedMapRowLookup)->Unit(benchmark::kMicrosecond);

}  // namespace
