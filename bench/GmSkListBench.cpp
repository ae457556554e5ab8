// A deck builder's pool in the skill list: 1500 skills added in one grouping mode, their names
// arriving one by one (each re-sorts its own entry), then eight regroups through the other modes,
// with the time and the allocations of the whole; against std::sort of the same 1500 names with
// the same compare, nine times, to show what sorted insertion one by one costs.
#include <benchmark/benchmark.h>

#include <algorithm>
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

constexpr u32 POOL = 1500;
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

std::vector<u32> PoolSkills() {
    std::vector<u32> skills;
    for (u32 id = 1; id < CONST_SKILL_COUNT && skills.size() < POOL; ++id)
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

void BM_SkListFillAndRegroup(benchmark::State& state) {
    const u32 mode = static_cast<u32>(state.range(0));
    ListScene scene;
    const std::vector<u32> skills = PoolSkills();
    u64 allocations = 0;
    for (auto _ : state) {
        const u32 list = FrameCreate(0, 0, 0, GmCtlSkListProc, 0, nullptr);
        const float pos[2] = {0, 0}, size[2] = {600, 700};
        FrameSetRect(list, pos, size);
        const PrMessageArgs small = {18, 1};
        FrameBroadcast(PR_MSG_NUMBER_CHANGED, reinterpret_cast<uptr>(&small), 0);
        SetMode(mode);
        const u64 before = BenchAllocations();
        for (u32 s : skills) {
            const GmSkListEntry e = {s, 0};
            FrameSendMsg(list, CTL_SKLIST_ADD, reinterpret_cast<uptr>(&e), 0);
        }
        NamesArrive(list);
        for (u32 i = 1; i <= REGROUPS; ++i) {
            SetMode((mode + i) % GM_SKLIST_GROUPING_MODES);
            NamesArrive(list);
            TextReleaseScratch();
        }
        allocations += BenchAllocations() - before;
        state.PauseTiming();
        FrameDestroy(list);
        scene.Step();
        TextReleaseScratch();
        state.ResumeTiming();
    }
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["entries"] = POOL;
}
BENCHMARK(BM_SkListFillAndRegroup)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(2);

// The floor: the same names sorted once per fill and regroup with the entries' compare.
void BM_StdSortOfTheSameNames(benchmark::State& state) {
    const std::vector<u32> skills = PoolSkills();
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
    state.counters["entries"] = POOL;
}
BENCHMARK(BM_StdSortOfTheSameNames)->Unit(benchmark::kMillisecond);

}  // namespace
