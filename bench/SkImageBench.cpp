// The skill image's costs: one time step of 200 images whose pending sheets step and whose recharge
// clocks relock their fans (the step delivered as the frame system delivers it) (against the 16.7 ms of a 60
// Hz frame, with the allocations a step makes), and the icon cache's Acquire and Release over 5000 icons
// against a std::unordered_map with an intrusive use list doing the same work.
#include <benchmark/benchmark.h>

#include <limits>
#include <unordered_map>
#include <vector>

#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Game/Skill/GmCtlSkImage.h"
#include "Game/Skill/GmSkill.h"
#include "bench/BenchAllocCount.h"
#include "bench/FrameBenchScope.h"

namespace {

constexpr u32 IMAGES = 200;
constexpr u32 ICONS = 5000;
constexpr u32 PAIRS = 1000000;

void BM_SkImageFrameOf200PendingAndRecharging(benchmark::State& state) {
    FrameBenchScope scope;
    scope.Run(16);
    std::vector<u32> images;
    const GmCtlSkTimes recharge = {std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::infinity()};
    for (u32 i = 0; i < IMAGES; ++i) {
        const u32 f = FrameCreate(0, 0, 0, GmCtlSkImageProc, 0, nullptr);
        FrameSendMsg(f, CTL_SKIMAGE_SET_PENDING, 1, 0);
        FrameSendMsg(f, CTL_SKIMAGE_SET_RECHARGE, reinterpret_cast<uptr>(&recharge), 0);
        images.push_back(f);
    }
    const float step[2] = {1.0f / 60.0f, 1.0f / 60.0f};
    FrameBroadcastDeliver(FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(step), 0);
    const u64 before = BenchAllocations();
    u64 frames = 0;
    for (auto _ : state) {
        FrameBroadcastDeliver(FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(step), 0);
        ++frames;
    }
    state.counters["allocs_per_frame"] = frames ? double(BenchAllocations() - before) / double(frames) : 0.0;
    state.counters["budget_ms"] = 16.7;
    for (u32 f : images) FrameDestroy(f);
    scope.Run(16);
}
BENCHMARK(BM_SkImageFrameOf200PendingAndRecharging)->Iterations(1000)->Unit(benchmark::kMillisecond);

std::vector<u32> Ids() {
    std::vector<u32> ids(ICONS);
    for (u32 i = 0; i < ICONS; ++i) ids[i] = 100000 + i * 7;
    return ids;
}

void BM_SkImageCacheAcquireRelease(benchmark::State& state) {
    FrameBenchScope scope;
    GmCtlTextureCache* cache = GmCtlTextureCacheCreate();
    const std::vector<u32> ids = Ids();
    for (u32 id : ids) GmCtlTextureCachePreload(cache, id);
    for (auto _ : state) {
        for (u32 i = 0; i < PAIRS; ++i) {
            const u32 id = ids[(i * 2654435761u) % ICONS];
            GmCtlTextureCacheAcquire(cache, id, nullptr);
            GmCtlTextureCacheRelease(cache, id);
        }
    }
    state.SetItemsProcessed(state.iterations() * PAIRS);
    GmCtlTextureCacheDestroy(cache);
}
BENCHMARK(BM_SkImageCacheAcquireRelease)->Unit(benchmark::kMillisecond);

// The same work over the standard map: find, count, move to the back of an intrusive use list.
struct StdEntry {
    StdEntry* prev = nullptr;
    StdEntry* next = nullptr;
    u32 references = 0;
};
struct StdCache {
    std::unordered_map<u32, StdEntry> map;
    StdEntry head;
    StdCache() { head.prev = head.next = &head; }
    void Unlink(StdEntry* e) {
        e->prev->next = e->next;
        e->next->prev = e->prev;
    }
    void Back(StdEntry* e) {
        e->prev = head.prev;
        e->next = &head;
        head.prev->next = e;
        head.prev = e;
    }
};

void BM_StdUnorderedMapAcquireRelease(benchmark::State& state) {
    StdCache cache;
    const std::vector<u32> ids = Ids();
    for (u32 id : ids) cache.Back(&cache.map[id]);
    for (auto _ : state) {
        for (u32 i = 0; i < PAIRS; ++i) {
            const u32 id = ids[(i * 2654435761u) % ICONS];
            StdEntry& e = cache.map.find(id)->second;
            ++e.references;
            cache.Unlink(&e);
            cache.Back(&e);
            --cache.map.find(id)->second.references;
        }
    }
    state.SetItemsProcessed(state.iterations() * PAIRS);
}
BENCHMARK(BM_StdUnorderedMapAcquireRelease)->Unit(benchmark::kMillisecond);

}  // namespace
