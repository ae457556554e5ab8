// One skill bar's refresh on the character module's bar-changed message (0x1000005e: each of the
// eight slots reads its pair, refreshes its skill image and sets its tooltip) against a goal of
// 0.2 ms, and, as the floor of that work, the same fifteen messages sent straight to the eight images.
#include <benchmark/benchmark.h>

#include <vector>

#include "Engine/Frame/FrApi.h"
#include "Game/Skill/GmCtlSkImage.h"
#include "Game/Skill/GmSkBar.h"
#include "Game/Skill/GmSkill.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "bench/FrameBenchScope.h"

namespace {

constexpr u32 BAR_AGENT = 50;
constexpr u32 SLOTS = 8;

// The game's own reads, but for a full bar in a combat instance with slot 3 recharging.
GmSkWorld BenchWorld() {
    GmSkSetWorldForTest(nullptr);
    GmSkWorld w = GmSkWorldNow();
    w.instanceType = [] { return 1u; };
    w.slot = [](u32 agent, u32 slot, u32* skill, u32* copy) {
        *skill = agent == BAR_AGENT ? 11 + slot * 7 : 0;
        *copy = 0;
    };
    w.rechargeLeft = [](u32, u32 slot) { return slot == 3 ? 4500u : 0u; };
    return w;
}

// The images' requirement markers: the bar's agent is the controlled character, with no target and no
// weapon (the client modules are not started here).
constexpr GmCtlSkImageWorld IMAGE_WORLD = {
    [] { return BAR_AGENT; },
    [] { return 0u; },
    [](u32) { return false; },
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [] { return false; },
    [](u32 agent) { return agent; },
    [](u32, u32) { return 0u; },
    [](u32) { return 0xFFFFFFFFu; },
};

struct BarScope {
    FrameBenchScope frames;
    GmSkWorld world = BenchWorld();
    u32 bar = 0;
    BarScope() {
        GmSkSetWorldForTest(&world);
        GmCtlSkImageSetWorldForTest(&IMAGE_WORLD);
        frames.Run(16);
        bar = FrameCreate(0, 0x3000, 0, GmSkBarProc, 0, nullptr);
        const float pos[2] = {100, 10}, size[2] = {400, 50};
        FrameSetRect(bar, pos, size);
        FrameSendMsg(bar, GM_SKBAR_SET_AGENT, BAR_AGENT, 0);
        frames.Run(16);
    }
    ~BarScope() {
        FrameDestroy(bar);
        frames.Run(16);
        TextReleaseScratch();
        GmSkSetWorldForTest(nullptr);
        GmCtlSkImageSetWorldForTest(nullptr);
    }
};

void BM_SkBarRefreshOnBarChanged(benchmark::State& state) {
    BarScope scope;
    const u32 agent = BAR_AGENT;
    u64 refreshes = 0;
    for (auto _ : state) {
        FrameBroadcast(GM_UI_SKILLBAR_CHANGED, reinterpret_cast<uptr>(&agent), 0);
        if ((++refreshes & 63) == 0) TextReleaseScratch();
    }
    state.counters["budget_ms"] = 0.2;
    state.SetItemsProcessed(static_cast<i64>(state.iterations()));
}
BENCHMARK(BM_SkBarRefreshOnBarChanged)->Unit(benchmark::kMicrosecond);

// The floor: the refresh's messages to the eight images, with values worked out once beforehand.
void BM_SkImageMessagesOfARefresh(benchmark::State& state) {
    BarScope scope;
    std::vector<u32> images;
    for (u32 i = 0; i < SLOTS; ++i) images.push_back(FrameGetChild(FrameGetChild(scope.bar, i), GM_SKBAR_IMAGE_CHILD));
    const GmCtlSkTimes none = {0, 0};
    const GmCtlSkAdrenaline adrenaline = {0, 0};
    for (auto _ : state) {
        for (u32 i = 0; i < SLOTS; ++i) {
            const u32 f = images[i];
            FrameSendMsg(f, CTL_SKIMAGE_SET_SKILL, 11 + i * 7, 0);
            FrameSendMsg(f, CTL_SKIMAGE_SET_ADRENALINE, reinterpret_cast<uptr>(&adrenaline), 0);
            FrameSendMsg(f, CTL_SKIMAGE_SET_DISABLED, 0, 0);
            FrameSendMsg(f, CTL_SKIMAGE_SET_PENDING, 0, 0);
            FrameSendMsg(f, CTL_SKIMAGE_SET_ACTIVE, 0, 0);
            FrameSendMsg(f, CTL_SKIMAGE_SET_RECHARGE, reinterpret_cast<uptr>(&none), 0);
            FrameSendMsg(f, CTL_SKIMAGE_SET_UNAVAILABLE, 0, 0);
            FrameSendMsg(f, CTL_SKIMAGE_SET_USABLE, 1, 0);
        }
    }
    state.SetItemsProcessed(static_cast<i64>(state.iterations()));
}
BENCHMARK(BM_SkImageMessagesOfARefresh)->Unit(benchmark::kMicrosecond);

}  // namespace
