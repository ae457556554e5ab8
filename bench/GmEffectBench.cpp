// The effect monitor's frame: 60 icons with timers while 200 buff adds and removals a simulated second
// arrive as the character module broadcasts them, one time step and one layout pass a frame, 600
// frames (against the 16.7 ms of a 60 Hz frame, with the allocations a frame makes: the heap's and
// operator new's). An activation that moves an icon replays its pop-in, whose floater is a new frame;
// the same traffic on icons that stay in place, and frames without traffic, allocate nothing. Last,
// the placing of an activated icon behind its group by one walk against a full re-sort of a plain
// vector.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Game/Skill/GmEffect.h"
#include "Game/Skill/GmSkill.h"
#include "Text/ConstSkill.h"
#include "bench/BenchAllocCount.h"
#include "bench/FrameBenchScope.h"

namespace {

constexpr u32 ICONS = 60;
constexpr u32 FRAMES = 600;
constexpr float FRAME_SECONDS = 1.0f / 60.0f;
constexpr float EVENTS_PER_SECOND = 200;
constexpr u32 EXTRAS = 30;  // extra instances alive at once
constexpr u32 AGENT = 50, CASTER = 60;

std::atomic<u64> g_heapCalls{0};
bool CountHeap(u32) {
    g_heapCalls.fetch_add(1, std::memory_order_relaxed);
    return false;
}
const MemTestHooks COUNTING = {CountHeap, nullptr, nullptr};

u64 Allocations() {
    return BenchAllocations() + g_heapCalls.load(std::memory_order_relaxed);
}

// Sixty skills of the table that sort into a group (types 1 to 29).
std::vector<u32> Skills() {
    std::vector<u32> skills;
    for (u32 id = 1; id < CONST_SKILL_COUNT && skills.size() < ICONS; ++id) {
        const ConstSkill* s = ConstSkillGet(id);
        if (id != GM_EFFECT_MAP_STATUS_SKILL && s->type >= 1 && s->type <= 29) skills.push_back(id);
    }
    return skills;
}

u32 Bits(float f) {
    u32 b;
    __builtin_memcpy(&b, &f, 4);
    return b;
}

void Add(u32 skill, u32 buffId, float seconds) {
    CharCliBuff b = {skill, 1, buffId, CASTER, Bits(seconds), FrameBenchScope::Now()};
    const CharCliBuffAddedMsg m = {AGENT, &b};
    FrameBroadcast(GM_UI_BUFF_ADDED, reinterpret_cast<uptr>(&m), 0);
}
void Remove(u32 buffId) {
    FrameBroadcast(GM_UI_BUFF_REMOVED, buffId, 0);
}

struct Monitor {
    FrameBenchScope scope;
    u32 frame = 0;
    std::vector<u32> skills = Skills();
    std::vector<u32> extras;  // buff ids, oldest first
    std::vector<u32> lastOfGroup;
    u32 nextId = 1000;
    float owed = 0;
    bool add = false;  // adds and removals take turns
    std::mt19937 random{77};

    Monitor() {
        GmEffectWorld w = GmEffectGameWorld();
        w.nowMs = [] { return FrameBenchScope::Now(); };
        world = w;
        GmEffectSetWorldForTest(&world);
        frame = FrameCreate(0, 0, 74, GmEffectProc, 0, nullptr);
        const float pos[2] = {100, 600}, size[2] = {520, 104};
        FrameSetRect(frame, pos, size);
        FrameSendMsg(frame, GM_EFFECT_SET_AGENT, AGENT, 0);
        for (u32 i = 0; i < ICONS; ++i) Add(skills[i], 1 + i, 600);
        for (u32 i = 0; i < EXTRAS; ++i) AddExtra();
        for (u32 i = 0; i < 60; ++i) Frame(false);  // the first pop-ins end
    }
    ~Monitor() {
        FrameDestroy(frame);
        scope.Run(16);
        GmEffectSetWorldForTest(nullptr);
    }
    void AddExtra() {
        const u32 id = nextId++;
        const std::vector<u32>& pool = lastOfGroup.empty() ? skills : lastOfGroup;
        Add(pool[random() % pool.size()], id, 5);
        extras.push_back(id);
    }
    // From now on the extras go only to icons that end their group: an activation then moves nothing
    // and plays no pop-in.
    void KeepInPlace() {
        for (u32 c = FrameGetRelative(frame, FRAME_REL_FIRST_CREATED, 0); c;) {
            const u32 next = FrameGetRelative(frame, FRAME_REL_NEXT_CREATED, c);
            if (!next || FrameGetUserData(next) != FrameGetUserData(c))
                lastOfGroup.push_back(FrameGetChildId(c) - GM_EFFECT_CHILD_SKILL);
            c = next;
        }
        for (u32 i = 0; i < EXTRAS; ++i) {
            Remove(extras.front());
            extras.erase(extras.begin());
            AddExtra();
        }
        for (u32 i = 0; i < 60; ++i) Frame(false);
    }
    // One frame: the buff traffic the frame's time owes, its time step and a layout pass.
    void Frame(bool traffic) {
        if (traffic) {
            owed += EVENTS_PER_SECOND * FRAME_SECONDS;
            while (owed >= 1) {
                owed -= 1;
                if (add) {
                    AddExtra();
                } else {
                    Remove(extras.front());
                    extras.erase(extras.begin());
                }
                add = !add;
                if (extras.empty()) add = true;
            }
        }
        FrameBenchScope::s_now += 16;
        const float step[2] = {FRAME_SECONDS, FRAME_SECONDS};
        FrameBroadcastDeliver(FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(step), 0);
        FrameLayoutPass();
    }
    GmEffectWorld world{};
};

void RunFrames(benchmark::State& state, bool traffic, bool inPlace = false) {
    Monitor m;
    if (inPlace) m.KeepInPlace();
    MemTestSetHooks(&COUNTING);
    const u64 before = Allocations();
    u64 frames = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < FRAMES; ++i) m.Frame(traffic);
        frames += FRAMES;
    }
    MemTestSetHooks(nullptr);
    const double allocs = static_cast<double>(Allocations() - before);
    state.counters["ms_per_frame"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
    state.counters["allocs_per_frame"] = frames ? allocs / static_cast<double>(frames) : 0.0;
    state.counters["budget_ms"] = 16.7;
    u32 icons = 0;
    for (u32 c = FrameGetRelative(m.frame, FRAME_REL_FIRST_CREATED, 0); c;
         c = FrameGetRelative(m.frame, FRAME_REL_NEXT_CREATED, c))
        ++icons;
    state.counters["icons"] = icons;
}

void BM_EffectMonitor600FramesOfTraffic(benchmark::State& state) {
    RunFrames(state, true);
}
BENCHMARK(BM_EffectMonitor600FramesOfTraffic)->Iterations(2)->Unit(benchmark::kMillisecond);

// The same traffic on icons that stay where they are: the monitor's own bookkeeping allocates nothing.
void BM_EffectMonitor600FramesOfTrafficInPlace(benchmark::State& state) {
    RunFrames(state, true, true);
}
BENCHMARK(BM_EffectMonitor600FramesOfTrafficInPlace)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_EffectMonitor600QuietFrames(benchmark::State& state) {
    RunFrames(state, false);
}
BENCHMARK(BM_EffectMonitor600QuietFrames)->Iterations(2)->Unit(benchmark::kMillisecond);

// ---- Placing an activated icon: one walk against a full re-sort ----

struct Entry {
    u32 group;
    u32 id;
};
std::vector<Entry> Groups() {
    std::vector<Entry> v;
    for (u32 i = 0; i < ICONS; ++i) v.push_back({(i * 7) % 15, i});
    std::stable_sort(v.begin(), v.end(), [](const Entry& a, const Entry& b) { return a.group < b.group; });
    return v;
}

// The monitor's way: find the first entry of a greater group and move the icon just before it.
void WalkOnce(std::vector<Entry>& v, u32 at) {
    const u32 group = v[at].group;
    u32 after = static_cast<u32>(v.size());
    for (u32 i = 0; i < v.size(); ++i)
        if (i != at && v[i].group > group) {
            after = i;
            break;
        }
    if (at + 1 == after) return;
    if (at < after)
        std::rotate(v.begin() + at, v.begin() + at + 1, v.begin() + after);
    else
        std::rotate(v.begin() + after, v.begin() + at, v.begin() + at + 1);
}

// The plain way: the icon goes to the end and the list is sorted again, keeping the order within groups.
void FullResort(std::vector<Entry>& v, u32 at) {
    const Entry e = v[at];
    v.erase(v.begin() + at);
    v.push_back(e);
    std::stable_sort(v.begin(), v.end(), [](const Entry& a, const Entry& b) { return a.group < b.group; });
}

template <void (*Place)(std::vector<Entry>&, u32)>
void BM_Activations(benchmark::State& state) {
    std::vector<Entry> v = Groups();
    std::mt19937 random(5);
    for (auto _ : state) {
        for (u32 i = 0; i < 1000; ++i) Place(v, static_cast<u32>(random() % ICONS));
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Activations<WalkOnce>)->Name("BM_EffectActivationWalkOnce");
BENCHMARK(BM_Activations<FullResort>)->Name("BM_EffectActivationFullResort");

}  // namespace
