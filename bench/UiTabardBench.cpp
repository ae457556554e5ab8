// Guild emblems: 10,000 acquires and releases over 1,000 distinct descriptions in the shared cache,
// against std::unordered_map keyed by the 36 bytes in the same run; and a window of emblem controls, two
// per description, whose images must be composed once per description. QZ_BENCH_SMOKE=1 keeps 100
// operations over 10 descriptions.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "Client/Guild/GuildCliApi.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Ui/Controls/UiCtl.h"
#include "bench/FrameBenchScope.h"

namespace {

bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}
u32 Operations() {
    return Smoke() ? 100 : 10000;
}
u32 Descriptions() {
    return Smoke() ? 10 : 1000;
}

std::vector<std::array<u32, UI_TABARD_WORDS>> MakeDescriptions() {
    std::vector<std::array<u32, UI_TABARD_WORDS>> out(Descriptions());
    for (u32 i = 0; i < out.size(); ++i) out[i] = {i + 1, 0, i * 7, i * 13, 0xFF00FF, i, 3, 2, 1};
    return out;
}

void BM_UiTabardAcquireRelease(benchmark::State& state) {
    const auto descs = MakeDescriptions();
    std::vector<u32> held(Operations());
    for (auto _ : state) {
        for (u32 i = 0; i < held.size(); ++i) held[i] = UiTabardAcquire(descs[i % descs.size()].data());
        for (u32 id : held) UiTabardRelease(id);
    }
    state.SetItemsProcessed(state.iterations() * held.size());
}
BENCHMARK(BM_UiTabardAcquireRelease)->Unit(benchmark::kMicrosecond);

void BM_UnorderedMapAcquireRelease(benchmark::State& state) {
    const auto descs = MakeDescriptions();
    std::unordered_map<std::string, u32> refs;
    std::vector<std::string> held(Operations());
    for (auto _ : state) {
        for (u32 i = 0; i < held.size(); ++i) {
            const auto& d = descs[i % descs.size()];
            held[i].assign(reinterpret_cast<const char*>(d.data()), sizeof(u32) * UI_TABARD_WORDS);
            ++refs[held[i]];
        }
        for (const std::string& key : held) {
            auto it = refs.find(key);
            if (--it->second == 0) refs.erase(it);
        }
    }
    state.SetItemsProcessed(state.iterations() * held.size());
}
BENCHMARK(BM_UnorderedMapAcquireRelease)->Unit(benchmark::kMicrosecond);

void Step() {
    FrLayoutPass();
    FrContentUpdate(0.016f);
    FrCacheDraw(0.016f);
    GrDeviceMeasureFrame(FrameBenchScope::s_device);
}

// Two controls per description repaint; the images were composed once, before the timing.
void BM_UiTabardWindowRepaint(benchmark::State& state) {
    FrameBenchScope scope;
    const u32 count = Smoke() ? 4 : 100;
    std::vector<GuildCape> capes(count);
    std::vector<u32> controls;
    const u32 before = CompositeCapeCreatedForTest();
    for (u32 i = 0; i < 2 * count; ++i) {
        const u32 d = i % count;
        capes[d] = {{d, d + 1, d + 2, d + 3, d + 4, d + 5, d + 6}};
        const UiTabardRecord r = {d + 1, &capes[d]};
        const u32 c = FrameCreate(0, 0, 0, UiTabardProc, reinterpret_cast<uptr>(&r), nullptr);
        const float pos[2] = {static_cast<float>(i % 20) * 40, static_cast<float>(i / 20) * 80};
        const float size[2] = {32, 64};
        FrameSetRect(c, pos, size);
        controls.push_back(c);
    }
    Step();
    if (CompositeCapeCreatedForTest() - before != count) state.SkipWithError("an image was not composed once");
    for (auto _ : state) {
        for (u32 c : controls) FrameClearContent(c);
        Step();
    }
    if (CompositeCapeCreatedForTest() - before != count) state.SkipWithError("an image was composed again");
    CompositeCapeTakeDrawsForTest();
    state.SetItemsProcessed(state.iterations() * controls.size());
    for (u32 c : controls) FrameDestroy(c);
    // The capes' pattern textures stay cached; the device reset that ends the scope wants none.
    CompositeTextureCacheClear();
    FrameBenchScope::Run(1);
}
BENCHMARK(BM_UiTabardWindowRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace
