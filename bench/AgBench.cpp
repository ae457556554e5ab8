// The agent engine: 1,000 agents walking random routes with contacts for 10 simulated minutes, the
// timer queue against std::priority_queue, and the event-driven contact scan against a naive
// per-frame test and Box2D's dynamic tree. CI's smoke run walks 100 agents for a minute (a leg takes
// about 40 seconds).
#include <benchmark/benchmark.h>
#include <box2d/b2_dynamic_tree.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <queue>
#include <random>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgInternal.h"
#include "Net/Msg/MsgApi.h"
#include "bench/BenchSmoke.h"

namespace {

// Runs the agent engine, its timer queue and some contact scans on random input from one shared
// generator. In the walk, agents are created through the receive handlers, and OnNotify answers
// the end of a route with a new one, so the load lasts for the whole simulated time. The queue
// pair does the same take-and-reschedule step on two heaps. The scan pair moves equal numbers of
// discs and looks for neighbours by brute force or through a tree.
const u32 kAgents = bench::SmokeOr(100u, 1000u);
// Simulated milliseconds of the walk.
const u32 kWalkMs = bench::SmokeOr(60u, 600u) * 1000;
constexpr f32 kWorld = 20000.0f;

// The seed is fixed but the state is shared, so the numbers a benchmark draws depend on which ones
// ran before it.
std::mt19937 g_rng(7);
u32 g_legs = 0;

AgPosition RandomPoint() {
    // Targets keep 500 units away from the world's edges: each coordinate lies between 500 and
    // 19,500.
    std::uniform_real_distribution<f32> d(500.0f, kWorld - 500.0f);
    return AgPosition{d(g_rng), d(g_rng), 0, 0};
}

void OnNotify(const AgNotification* n) {
    // A stopped walk counts as a leg just like a finished one, and both lead to a new route.
    if (n->kind != AG_NOTIFY_MOVE_DONE && n->kind != AG_NOTIFY_MOVE_STOPPED) return;
    if (!AgIsAgentPresent(n->agentId)) return;  // removed since it was posted
    ++g_legs;
    AgMoveAgent(n->agentId, RandomPoint(), 1.0f, 0, 1);
}

// Gives agents of the registered type OnNotify as their callback and no record of their own.
void Factory(u32, u32, u32, AgNotifyCallback* cb, void** record) {
    *cb = OnNotify;
    *record = nullptr;
}

void Handle(const std::vector<u32>& words) {
    MsgChannel* channel = MsgChannelAcquire(0, 0, nullptr);
    // The first word is the message number and selects the entry, so the list must not be empty.
    // The handler is called directly with all the words, its number included, and the channel is
    // held until it returns.
    const MsgRecvEntry* e = MsgChannelGetRecvEntry(channel, words[0]);
    e->handler(e, nullptr, words.data());
    MsgChannelRelease(channel);
}

// Carries a float's bit pattern unchanged in a message word: 1.0f becomes 0x3F800000. An integer
// argument such as Bits(100) is converted to 100.0f first.
u32 Bits(f32 v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
}

void BM_AgentsWalkTenMinutes(benchmark::State& state) {
    AgPropRegister();
    AgMsgRegister();
    for (auto _ : state) {
        // Each iteration has its own property set, made current before the type, bounds and agents
        // are set up.
        PropSet* set = PropSetCreate(0);
        PropSetCurrent(set);
        AgRegisterAgentType(1, Factory);
        const f32 bounds[4] = {0, 0, kWorld, kWorld};
        AgSetWorldBounds(bounds);
        const f32 inf = std::numeric_limits<f32>::infinity();
        for (u32 id = 1; id <= kAgents; ++id) {
            const AgPosition p = RandomPoint();
            // Word 1 is the agent's id, and words 5 and 6 are the start position drawn above.
            Handle({33, id, 0, 1, AG_FLAG_SOLID, Bits(p.x), Bits(p.y), 0, Bits(1), 0, 0, Bits(100), Bits(1),
                    Bits(20), 0, 0, 0, 0, 0, 0, 0, 0, Bits(inf), Bits(inf), 0, 0, Bits(inf), Bits(inf), 0});
            AgMoveAgent(id, RandomPoint(), 1.0f, 0, 1);
        }
        g_legs = 0;
        double frameSeconds = 0;
        u32 frames = 0;
        // 600,000 ms in steps of 16 make 37,500 frames, the smoke run's 60,000 make 3,750.
        for (u32 ms = 0; ms < kWalkMs; ms += 16) {
            Handle({31, 16});
            // The clock starts after the message is handled, so frame_us covers AgAdvanceTime
            // alone. Both are given the same 16 ms.
            const auto t0 = std::chrono::steady_clock::now();
            AgAdvanceTime(16);
            frameSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            ++frames;
        }
        // The timers are read by reference, so the counters must be filled before the agents and
        // their set go away below.
        const AgTimer& local = AgGetView(AG_LOCAL)->timer;
        const AgTimer& server = AgGetView(AG_SERVER)->timer;
        const double simulated = kWalkMs / 1000.0;
        state.counters["events_per_sim_s"] = double(local.events + server.events) / simulated;
        state.counters["heap_ops"] = double(local.heapOps + server.heapOps);
        state.counters["legs"] = g_legs;
        // kIsRate divides by the benchmark's measured time, whereas events_per_sim_s above is per
        // simulated second.
        state.counters["legs_per_s"] = benchmark::Counter(g_legs, benchmark::Counter::kIsRate);
        state.counters["frame_us"] = frameSeconds / frames * 1e6;
        AgRemoveAllAgents(1);
        PropSetDestroy(set);
        PropSetCurrent(nullptr);
    }
    AgMsgUnregister();
}
BENCHMARK(BM_AgentsWalkTenMinutes)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- The timer queue ----------------------------------------------------------------------------

struct BenchItem : AgTimerItem {
    void Update() override {}
};

void BM_TimerQueue(benchmark::State& state) {
    const u32 n = static_cast<u32>(state.range(0));
    AgTimer timer;
    std::vector<BenchItem> items(n);
    std::uniform_int_distribution<u32> d(1, 60000);
    for (u32 i = 0; i < n; ++i) {
        items[i].m_key = i + 1;
        AgTimerSchedule(&timer, &items[i], d(g_rng));
    }
    for (auto _ : state) {
        // The heap's front is the item due first. Time jumps to its due moment and it is scheduled
        // 1 to 60,000 later, so the queue keeps its n items.
        AgTimerItem* first = timer.heap[0];
        timer.now = first->m_due;
        AgTimerSchedule(&timer, first, timer.now + d(g_rng));
    }
    state.SetItemsProcessed(state.iterations());
    // The heap holds pointers to the items, and the vector is destroyed before the timer, so they
    // are taken out first.
    for (BenchItem& i : items) AgTimerUnschedule(&i);
}
BENCHMARK(BM_TimerQueue)->Arg(1000)->Arg(10000);

void BM_StdPriorityQueue(benchmark::State& state) {
    const u32 n = static_cast<u32>(state.range(0));
    using Entry = std::pair<u32, u32>;  // (due, key), smallest first
    // std::greater turns the default largest-first queue round. Equal due times are ordered by
    // key.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    std::uniform_int_distribution<u32> d(1, 60000);
    for (u32 i = 0; i < n; ++i) queue.push({d(g_rng), i + 1});
    for (auto _ : state) {
        Entry e = queue.top();
        queue.pop();
        // The popped due time stands for the present moment, which matches timer.now + d above.
        e.first += d(g_rng);
        queue.push(e);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdPriorityQueue)->Arg(1000)->Arg(10000);

// ---- Contact scans per frame ----------------------------------------------------------------------

struct Disc {
    f32 x, y, vx, vy;
};

std::vector<Disc> Discs() {
    std::vector<Disc> discs(kAgents);
    std::uniform_real_distribution<f32> d(0.0f, kWorld);
    std::uniform_real_distribution<f32> v(-100.0f, 100.0f);
    for (Disc& c : discs) c = Disc{d(g_rng), d(g_rng), v(g_rng), v(g_rng)};
    return discs;
}

void Step(std::vector<Disc>& discs) {
    for (Disc& c : discs) {
        // Speeds are per second and a step is 16 ms, so 100 moves a disc by 1.6.
        c.x += c.vx * 0.016f;
        c.y += c.vy * 0.016f;
        // The position is not clamped. A disc that goes from 1.1 to -0.5 turns round and is back
        // at 1.1 after the next step.
        if (c.x < 0 || c.x > kWorld) c.vx = -c.vx;
        if (c.y < 0 || c.y > kWorld) c.vy = -c.vy;
    }
}

void BM_NaiveContactScanPerFrame(benchmark::State& state) {
    std::vector<Disc> discs = Discs();
    // Twice the tree benchmark's half-width of 48, squared so that no root is needed.
    const f32 r2 = 96.0f * 96.0f;
    u32 contacts = 0;
    for (auto _ : state) {
        Step(discs);
        // Each pair is tested once: 1,000 discs give 499,500 tests a frame.
        for (u32 i = 0; i < discs.size(); ++i)
            for (u32 j = i + 1; j < discs.size(); ++j) {
                const f32 dx = discs[i].x - discs[j].x, dy = discs[i].y - discs[j].y;
                contacts += dx * dx + dy * dy <= r2;
            }
    }
    benchmark::DoNotOptimize(contacts);
}
BENCHMARK(BM_NaiveContactScanPerFrame)->Unit(benchmark::kMicrosecond);

struct TreeQuery {
    b2DynamicTree* tree;
    u32 hits = 0;
    // Returning true lets the tree go on to the next overlap.
    bool QueryCallback(int32) {
        ++hits;
        return true;
    }
};

void BM_Box2dTreeContactScanPerFrame(benchmark::State& state) {
    std::vector<Disc> discs = Discs();
    b2DynamicTree tree;
    std::vector<int32> proxies;
    const f32 r = 48.0f;
    auto box = [r](const Disc& c) {
        b2AABB a;
        a.lowerBound.Set(c.x - r, c.y - r);
        a.upperBound.Set(c.x + r, c.y + r);
        return a;
    };
    for (const Disc& c : discs) proxies.push_back(tree.CreateProxy(box(c), nullptr));
    TreeQuery q{&tree};
    for (auto _ : state) {
        Step(discs);
        // All boxes move before the first query, so the queries see one and the same frame. The
        // displacement lets the tree stretch a box ahead of its motion, which saves reinsertions.
        for (u32 i = 0; i < discs.size(); ++i)
            tree.MoveProxy(proxies[i], box(discs[i]), b2Vec2(discs[i].vx * 0.016f, discs[i].vy * 0.016f));
        // A disc finds its own box, and a close pair is found from both sides, so hits are not
        // comparable with the naive contact count.
        for (const Disc& c : discs) tree.Query(&q, box(c));
    }
    benchmark::DoNotOptimize(q.hits);
}
BENCHMARK(BM_Box2dTreeContactScanPerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
