// The skill monitor's frame while 100 agents each use five skills a second (instant skills and 1 s
// activations with their completions, as the agent views broadcast them), 600 frames of one time step,
// the timers and fades of a render step and a layout pass, against the 16.7 ms of a 60 Hz frame, with
// the allocations a frame makes (each new bar is a new frame); then frames that only step the bars
// that exist, which allocate nothing. Last, the damage monitor under damage from 40
// skills at once every frame: its entries never pass what the layout keeps.
#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

#include "bench/BenchStringFile.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Frame/FrParts.h"
#include "Game/Skill/GmDmgMonitor.h"
#include "Game/Skill/GmSkMonitor.h"
#include "Game/Skill/GmSkill.h"
#include "Text/ConstSkill.h"
#include "Text/TextCache.h"
#include "Text/TextDecode.h"
#include "Tools/ContentKit/KitStringFile.h"
#include "Ui/Controls/UiCtl.h"
#include "bench/BenchAllocCount.h"
#include "bench/FrameBenchScope.h"

namespace {

constexpr u32 AGENTS = 100;
constexpr u32 FIRST_AGENT = 100;
constexpr u32 FRAMES = 600;
constexpr float FRAME_SECONDS = 1.0f / 60.0f;
constexpr float USES_PER_SECOND = 5.0f * AGENTS;
constexpr u32 DAMAGE_SKILLS = 40;

std::atomic<u64> g_heapCalls{0};
bool CountHeap(u32) {
    g_heapCalls.fetch_add(1, std::memory_order_relaxed);
    return false;
}
const MemTestHooks COUNTING = {CountHeap, nullptr, nullptr};

u64 Allocations() {
    return BenchAllocations() + g_heapCalls.load(std::memory_order_relaxed);
}

u32 Bits(float f) {
    u32 b;
    __builtin_memcpy(&b, &f, 4);
    return b;
}

std::vector<u32> Skills(u32 count) {
    std::vector<u32> skills;
    for (u32 id = 1; id < CONST_SKILL_COUNT && skills.size() < count; ++id)
        if (ConstSkillFind(id)) skills.push_back(id);
    return skills;
}

// Once for the program: the text cache keeps its language files.
struct BenchTexts {
    static constexpr u32 STRINGS = 64;
    BenchTexts() {
        static bool done = false;
        if (done) return;
        done = true;
        // The labels' texts decode from one string file of no strings in memory.
        BenchUseStringFile(StringFile(STRINGS, {}));
        TextSetFileSource([](u32) {}, STRINGS);
        const char16_t* names[] = {u"s0"};
        TextSetLanguageFiles(0, 1, names);
    }
};

const GmSkMonitorWorld SK_WORLD = {
    [] { return FIRST_AGENT; }, [] { return 0u; }, [] { return false; }, [](u32) {}, [](u32, u32) {},
};
const GmDmgMonitorWorld DMG_WORLD = {
    [](u32) {},
    [] { return false; },
    [] { return 0u; },
    [] { return 0u; },
};

// One render step's worth of frame time: the drawn-frame message, timers, fades, a layout pass.
void Step() {
    FrameBenchScope::s_now += 16;
    const float dt = FRAME_SECONDS;
    FrameBroadcastDeliver(FRAME_MSG_DRAW_BEGIN, reinterpret_cast<uptr>(&dt), 0);
    FrTimersAdvance(dt);
    FrContentUpdate(dt);
    FrameLayoutPass();
}

struct SkMonitor {
    FrameBenchScope scope;
    BenchTexts texts;
    u32 frame = 0;
    std::vector<u32> skills = Skills(16);
    std::vector<bool> activating = std::vector<bool>(AGENTS, false);
    float owed = 0;
    u32 next = 0;

    SkMonitor() {
        GmSkMonitorSetWorldForTest(&SK_WORLD);
        frame = FrameCreate(0, 0, 101, GmSkMonitorProc, 0, nullptr);
        const float pos[2] = {400, 500}, size[2] = {240, 32};
        FrameSetRect(frame, pos, size);
    }
    ~SkMonitor() {
        FrameDestroy(frame);
        scope.Run(16);
        GmSkMonitorSetWorldForTest(nullptr);
    }
    // Agents take turns; an agent in an activation completes it, else it starts one or uses an
    // instant skill.
    void Use() {
        const u32 i = next++ % AGENTS;
        const u32 agent = FIRST_AGENT + i;
        const u32 skill = skills[next % skills.size()];
        if (activating[i]) {
            const u32 r[2] = {agent, skill};
            FrameBroadcast(GM_UI_SKILL_ACTIVATION_DONE, reinterpret_cast<uptr>(r), 0);
            activating[i] = false;
        } else if (next % 3 == 0) {
            const u32 r[4] = {agent, skill, Bits(1.0f), Bits(1.0f)};
            FrameBroadcast(GM_UI_SKILL_ACTIVATION_STARTED, reinterpret_cast<uptr>(r), 0);
            activating[i] = true;
        } else {
            const u32 r[2] = {agent, skill};
            FrameBroadcast(GM_UI_SKILL_INSTANT, reinterpret_cast<uptr>(r), 0);
        }
    }
    void Frame(bool traffic) {
        if (traffic) {
            owed += USES_PER_SECOND * FRAME_SECONDS;
            for (; owed >= 1; owed -= 1) Use();
        }
        Step();
    }
    u32 Bars() const {
        u32 n = 0;
        for (u32 l = FrameGetRelative(frame, FRAME_REL_FIRST_CREATED, 0); l;
             l = FrameGetRelative(frame, FRAME_REL_NEXT_CREATED, l))
            for (u32 b = FrameGetRelative(l, FRAME_REL_FIRST_CREATED, 0); b;
                 b = FrameGetRelative(l, FRAME_REL_NEXT_CREATED, b))
                ++n;
        return n;
    }
};

void Report(benchmark::State& state, u64 frames, u64 allocs) {
    state.counters["ms_per_frame"] = benchmark::Counter(
        static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
        benchmark::Counter::kIs1000);
    state.counters["allocs_per_frame"] =
        frames ? static_cast<double>(allocs) / static_cast<double>(frames) : 0.0;
    state.counters["budget_ms"] = 16.7;
}

void BM_SkMonitor100AgentsFiveSkillsASecond(benchmark::State& state) {
    SkMonitor m;
    // Every agent's list and a steady crowd of bars exist first.
    for (u32 i = 0; i < 8 * 60; ++i) m.Frame(true);
    MemTestSetHooks(&COUNTING);
    const u64 before = Allocations();
    u64 frames = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < FRAMES; ++i) m.Frame(true);
        frames += FRAMES;
    }
    MemTestSetHooks(nullptr);
    Report(state, frames, Allocations() - before);
    state.counters["bars"] = m.Bars();
}
BENCHMARK(BM_SkMonitor100AgentsFiveSkillsASecond)->Iterations(1)->Unit(benchmark::kMillisecond);

// Frames that only step the bars that exist: 4 s of traffic leave bars younger than their 5 s, then
// 0.9 s without traffic, in which none is made or ends.
void BM_SkMonitorBarsOnlyStepping(benchmark::State& state) {
    SkMonitor m;
    for (u32 i = 0; i < 4 * 60; ++i) m.Frame(true);
    for (u32 i = 0; i < 6; ++i) m.Frame(false);  // the last fade-ins end
    const u32 bars = m.Bars();
    MemTestSetHooks(&COUNTING);
    u64 frames = 0, allocs = 0;
    for (auto _ : state) {
        // Only the frames count: the benchmark's own loop allocates around them.
        const u64 before = Allocations();
        for (u32 i = 0; i < 48; ++i) m.Frame(false);
        allocs += Allocations() - before;
        frames += 48;
    }
    MemTestSetHooks(nullptr);
    Report(state, frames, allocs);
    state.counters["bars"] = bars;
    state.counters["bars_after"] = m.Bars();
}
BENCHMARK(BM_SkMonitorBarsOnlyStepping)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DmgMonitor40SkillsAtOnce(benchmark::State& state) {
    FrameBenchScope scope;
    BenchTexts texts;
    UiIconOverlaysLoad();
    GmDmgMonitorSetWorldForTest(&DMG_WORLD);
    const u32 monitor = FrameCreate(0, 0, 14, GmDmgMonitorProc, 0, nullptr);
    const float pos[2] = {40, 300}, size[2] = {240, 300};
    FrameSetRect(monitor, pos, size);
    FrameLayoutPass();
    const std::vector<u32> skills = Skills(DAMAGE_SKILLS);
    const u32 limit = GmDmgMonitorCapacity(size[1], FrameGetTextHeight(monitor));
    u64 frames = 0;
    u32 most = 0;
    MemTestSetHooks(&COUNTING);
    const u64 before = Allocations();
    for (auto _ : state) {
        for (u32 i = 0; i < FRAMES; ++i) {
            for (u32 skill : skills) {
                const u32 r[2] = {7, skill};
                FrameBroadcast(GM_UI_DAMAGE_TAKEN, reinterpret_cast<uptr>(r), 0);
            }
            Step();
            u32 entries = 0, f = 0, id = 0;
            const u32 list = FrameGetChild(monitor, GM_DMGMONITOR_LIST);
            for (CtlFrameListWalk(list, CTL_FRAMELIST_WALK_FIRST, 0, &f, &id); f;
                 CtlFrameListWalk(list, CTL_FRAMELIST_WALK_NEXT, id, &f, &id))
                ++entries;
            most = std::max(most, entries);
        }
        frames += FRAMES;
    }
    MemTestSetHooks(nullptr);
    // Every hit sets its entry up again, and a set-up replaces the icon's floater: new frames.
    Report(state, frames, Allocations() - before);
    state.counters["entries_most"] = most;
    state.counters["layout_keeps"] = limit;
    FrameDestroy(monitor);
    scope.Run(16);
    GmDmgMonitorSetWorldForTest(nullptr);
    UiIconOverlaysRelease();
    UiIconCachesClear();
}
BENCHMARK(BM_DmgMonitor40SkillsAtOnce)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
