// The automatic hostile pick over 500 candidate views around the controlled point, against a plain
// scan of every view that scores alike without the query; the pick should allocate nothing once its
// candidate list has grown. QZ_BENCH_SMOKE=1 uses 16 views.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvManagerTest.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Map/MapVis.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Net/Msg/MsgApi.h"
#include "bench/BenchAgentWorld.h"
#include "bench/BenchAllocCount.h"

namespace {

bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}
u32 Views() {
    return Smoke() ? 16 : 500;
}
constexpr float WORLD = 6000.0f;
constexpr u32 HOSTILE_TYPE = 0x800;  // a view type that answers the hostile mask

// The base constructor has the map and the agent views running before the first agent is added
// here. Its destructor shuts them down after `views` is gone, so this list only borrows the
// pointers.
struct PickWorld : BenchAgentWorld {
    std::vector<CAgentView*> views;
    PickWorld() : BenchAgentWorld(WORLD) {
        // The fixed seed gives both benchmarks the same layout: points in a 3000-unit square about
        // the centre, 1500 to 4500 on each axis.
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> d(WORLD / 2 - 1500.0f, WORLD / 2 + 1500.0f);
        for (u32 id = 1; id <= Views(); ++id) {
            AddAgent(id, d(rng), d(rng));
            auto* v = new CAgentView(id, HOSTILE_TYPE);
            AvManagerAddView(v);
            views.push_back(v);
        }
        const float ref[3] = {WORLD / 2, WORLD / 2, 0};
        AvManagerSetReferencePoint(ref);
        // Eye and target differ only by one unit in x, so the camera looks along +x, the direction
        // the plain scan hard-codes in `dir`.
        const float eye[3] = {WORLD / 2, WORLD / 2, -100}, target[3] = {WORLD / 2 + 1, WORLD / 2, -100};
        AvSetCamera(eye, target);
    }
};

void BM_AvHostilePick(benchmark::State& state) {
    PickWorld world;
    // One pick before the first counter reading lets the candidate list grow outside the measured
    // count.
    u32 picked = AvSelectPickHostile();
    const u64 before = BenchAllocations();
    u64 picks = 0;
    for (auto _ : state) {
        picked += AvSelectPickHostile();
        ++picks;
    }
    benchmark::DoNotOptimize(picked);
    state.counters["allocs_per_pick"] = double(BenchAllocations() - before) / double(picks);
}
BENCHMARK(BM_AvHostilePick)->Unit(benchmark::kMicrosecond);

// The same score over every view kept aside, with no query and no hysteresis.
void BM_AvHostileScanAll(benchmark::State& state) {
    PickWorld world;
    const float* ref = AvManagerGetReferencePoint();
    const float dir[2] = {1, 0};
    u32 picked = 0;
    for (auto _ : state) {
        u32 best = 0;
        float bestScore = 0;
        for (CAgentView* v : world.views) {
            const float dx = v->Position()[0] - ref[0], dy = v->Position()[1] - ref[1];
            const float d2 = dx * dx + dy * dy;
            if (!(d2 <= AV_HOSTILE_RANGE * AV_HOSTILE_RANGE)) continue;
            const float f = std::sqrt(d2);
            const float g = std::fmax(0.0f, (168.0f - f) / 168.0f);
            const float u = f > 0 ? (dir[0] * dx + dir[1] * dy) / f : 0.0f;
            // The weight for facing starts 60 degrees off the axis and climbs as a cube: a cosine
            // of 0.75 gives 0.125, straight ahead gives 1.
            const float w = u > 0.5f ? std::pow((u - 0.5f) * 2.0f, 3.0f) : 0.0f;
            const float far = std::fmax(0.0f, (12500.0f - f) * 0.00008f);
            // w moves the score from the near term g to the slower falloff `far`. At 84 units to
            // the side, g is 0.5 and w is 0, giving (0.15 + 0.5) * 0.8333333, about 0.54; at 168
            // units straight ahead, g is 0 and `far` about 0.987, giving about 0.82.
            const float score = (0.2f * (1.0f - (1.0f - g) * (1.0f - g)) + g + w * (far - g)) * 0.8333333f;
            // Strictly greater, so ties keep the earlier view and a score of 0 is never picked.
            if (score > bestScore) {
                best = v->AgentId();
                bestScore = score;
            }
        }
        picked += best;
    }
    benchmark::DoNotOptimize(picked);
}
BENCHMARK(BM_AvHostileScanAll)->Unit(benchmark::kMicrosecond);

}  // namespace
