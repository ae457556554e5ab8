// A deck builder's pool in the skill list: 500 or 1500 skills added in one grouping mode, their names
// arriving one by one (each re-sorts its own entry), then eight regroups through the other modes,
// with the time and the allocations of the whole and the time of each phase; against std::sort of
// the same names with the same compare, nine times, to show what sorted insertion one by one costs.
// Three times the pool in three times the time is linear; nine times is quadratic.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrInternal.h"
#include "Game/Skill/GmCtlSkList.h"
#include "Game/Skill/GmSkBar.h"
#include "Game/Skill/GmSkill.h"
#include "Os/PrApi.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "bench/BenchAllocCount.h"
#include "bench/FrameBenchScope.h"

namespace {

constexpr u32 REGROUPS = 8;

// Names that do not follow the skill ids: a fixed scramble of letters per skill.
std::u16string NameOf(u32 skill) {
    std::u16string name;
    u32 x = skill * 2654435761u;
    for (u32 i = 0; i < 8; ++i) {
        name.push_back(static_cast<char16_t>(u'a' + x % 26));
        x = x * 1103515245u + 12345u;
    }
    return name;
}

std::vector<u32> PoolSkills(u32 pool) {
    std::vector<u32> skills;
    for (u32 id = 1; id < CONST_SKILL_COUNT && skills.size() < pool; ++id)
        if (ConstSkillFind(id)) skills.push_back(id);
    return skills;
}

// Every entry of the list gets its name, in list order, as the decoder would hand them over.
void NamesArrive(u32 list) {
    const u32 groups = GmCtlSkListGroups(list);
    std::vector<u32> entries;
    for (u32 g = FrameGetRelative(groups, FRAME_REL_FIRST_CREATED, 0); g; g = FrameGetRelative(groups, FRAME_REL_NEXT_CREATED, g)) {
        const u32 inner = FrameGetChild(g, GM_SKGROUP_LIST);
        for (u32 e = FrameGetRelative(inner, FRAME_REL_FIRST_CREATED, 0); e; e = FrameGetRelative(inner, FRAME_REL_NEXT_CREATED, e))
            entries.push_back(e);
    }
    for (u32 e : entries) {
        GmSkListEntry r = {};
        FrameSendMsg(e, CTL_SKENTRY_GET_RECORD, 0, reinterpret_cast<uptr>(&r));
        const std::u16string name = NameOf(r.skill);
        const FrameTextDecoded decoded = {0, name.c_str()};
        FrameDeliver(&FrameFromId(e)->msg, FRAME_MSG_TEXT_READY, reinterpret_cast<uptr>(&decoded), 0);
    }
}

void SetMode(u32 mode) {
    const PrMessageArgs m = {17, mode};
    FrameBroadcast(PR_MSG_NUMBER_CHANGED, reinterpret_cast<uptr>(&m), 0);
}

// The frames on the recording device with a text context of their own whose names never decode (no
// string file): the benchmark hands them over itself.
struct ListScene {
    FrameBenchScope frames;
    PropSet* set = PropSetCreate(0);
    ListScene() {
        set->notInteractive = 0;
        PropSetCurrent(set);
        TextSetFileSource([](u32) {}, 1024);
        GmSkSetWorldForTest(nullptr);
        Step();
    }
    ~ListScene() {
        Step();
        PropSetCurrent(set);
        FrameSystemShutdown();
        PropSetDestroy(set);
        PropSetCurrent(nullptr);
    }
    void Step() {
        frames.Run(16);
        PropSetCurrent(set);
    }
};

double Ms(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void BM_SkListFillAndRegroup(benchmark::State& state) {
    const u32 mode = static_cast<u32>(state.range(0));
    ListScene scene;
    const std::vector<u32> skills = PoolSkills(static_cast<u32>(state.range(1)));
    u64 allocations = 0;
    double fillMs = 0, namesMs = 0, regroupMs = 0;
    for (auto _ : state) {
        const u32 list = FrameCreate(0, 0, 0, GmCtlSkListProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {600, 700};
        FrameSetRect(list, pos, size);
        const PrMessageArgs small = {18, 1};
        FrameBroadcast(PR_MSG_NUMBER_CHANGED, reinterpret_cast<uptr>(&small), 0);
        SetMode(mode);
        const u64 before = BenchAllocations();
        const auto t0 = std::chrono::steady_clock::now();
        for (u32 s : skills) {
            const GmSkListEntry e = {s, 0};
            FrameSendMsg(list, CTL_SKLIST_ADD, reinterpret_cast<uptr>(&e), 0);
        }
        const auto t1 = std::chrono::steady_clock::now();
        NamesArrive(list);
        const auto t2 = std::chrono::steady_clock::now();
        fillMs += Ms(t0, t1);
        namesMs += Ms(t1, t2);
        for (u32 i = 1; i <= REGROUPS; ++i) {
            const auto r0 = std::chrono::steady_clock::now();
            SetMode((mode + i) % GM_SKLIST_GROUPING_MODES);
            const auto r1 = std::chrono::steady_clock::now();
            NamesArrive(list);
            TextReleaseScratch();
            const auto r2 = std::chrono::steady_clock::now();
            regroupMs += Ms(r0, r1);
            namesMs += Ms(r1, r2);
        }
        allocations += BenchAllocations() - before;
        state.PauseTiming();
        FrameDestroy(list);
        scene.Step();
        TextReleaseScratch();
        state.ResumeTiming();
    }
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["entries"] = static_cast<double>(skills.size());
    // Milliseconds of the first fill, of the regroups (eight), and of every name arrival (nine rounds).
    state.counters["fill_ms"] = benchmark::Counter(fillMs, benchmark::Counter::kAvgIterations);
    state.counters["regroup_ms"] = benchmark::Counter(regroupMs, benchmark::Counter::kAvgIterations);
    state.counters["names_ms"] = benchmark::Counter(namesMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SkListFillAndRegroup)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {500, 1500}})
    ->ArgNames({"mode", "pool"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The floor: the same names sorted once per fill and regroup with the entries' compare.
void BM_StdSortOfTheSameNames(benchmark::State& state) {
    const std::vector<u32> skills = PoolSkills(static_cast<u32>(state.range(0)));
    std::vector<std::u16string> names;
    for (u32 s : skills) names.push_back(NameOf(s));
    u64 allocations = 0;
    for (auto _ : state) {
        const u64 before = BenchAllocations();
        for (u32 i = 0; i <= REGROUPS; ++i) {
            std::vector<const char16_t*> order;
            order.reserve(names.size());
            for (const auto& n : names) order.push_back(n.c_str());
            std::sort(order.begin(), order.end(), [](const char16_t* a, const char16_t* b) { return StrCmp(a, b) < 0; });
            benchmark::DoNotOptimize(order.data());
        }
        allocations += BenchAllocations() - before;
    }
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["entries"] = static_cast<double>(skills.size());
}
BENCHMARK(BM_StdSortOfTheSameNames)->Arg(500)->Arg(1500)->ArgNames({"pool"})->Unit(benchmark::kMillisecond);

}  // namespace
