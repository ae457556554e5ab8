// Agent value messages as combat sends them (one or more per hit): 50,000 decoded 160/161/163/164
// records over 64 agents through the module's handler, with views that record each call, beside the
// floor of one bounds-checked array index and one indirect call per message. No frame system runs,
// so the one broadcasting kind costs nothing here.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliInternal.h"
#include "Engine/Agent/AgApi.h"

namespace {

constexpr u32 MESSAGES = 50000;
constexpr u32 AGENTS = 64;

struct Record {
    u32 words[5];
};

// What the views were asked, as the test fakes keep it: one entry per call.
struct ViewCall {
    u32 agent, value;
};
std::vector<ViewCall> g_calls;

void Keep(u32 agent, u32 value) { g_calls.push_back({agent, value}); }

CharServices RecordingViews() {
    CharServices s{};
    s.AvCharRefreshModel = [](u32 a) { Keep(a, 0); };
    s.AvCharQueueEvent = [](u32 a, u32 e) { Keep(a, e); };
    s.AvCharSetAura = [](u32 a, u32 v, u32) { Keep(a, v); };
    s.AvCharOnKind4 = [](u32 a, u32 b, u32) { Keep(a, b); };
    s.AvCharOnKind11 = [](u32 a, u32 v) { Keep(a, v); };
    s.AvCharOnKind16 = [](u32 a, u32, u32 v, u32, u32) { Keep(a, v); };
    s.AvCharOnKind20 = [](u32 a, u32, u32 v) { Keep(a, v); };
    s.AvCharOnKind22 = [](u32 a, u32 v, u32, u32) { Keep(a, v); };
    s.AvCharOnKind22A = [](u32 a, u32 v, u32) { Keep(a, v); };
    s.AvCharOnKind33 = [](u32 a, u32, u32 v) { Keep(a, v); };
    s.AvCharOnKind41 = [](u32 a, u32, u32 v) { Keep(a, v); };
    s.AvCharOnKind43 = [](u32 a, u32, u32 v) { Keep(a, v); };
    s.AvCharOnKind52 = [](u32 a, u32, u32, u32 v, u32, u32) { Keep(a, v); };
    s.AvCharOnKind61 = [](u32 a, u32 v) { Keep(a, v); };
    s.AvCharOnKind63 = [](u32 a, u32 v) { Keep(a, v); };
    return s;
}

// Hits, damage and healing, pool changes and events, as a fight mixes them.
const std::vector<Record>& Messages() {
    static const std::vector<Record> messages = [] {
        static constexpr u32 kValueKinds[] = {1, 2, 4, 11, 13, 20, 22, 23, 26, 41, 46, 49, 58};
        static constexpr u32 kChangeKinds[] = {16, 17, 33, 43, 52, 55, 61, 63};
        std::mt19937 random(4242);
        std::vector<Record> m(MESSAGES);
        for (Record& r : m) {
            const u32 agent = u32(100 + random() % AGENTS), other = u32(100 + random() % AGENTS);
            if (random() % 2) {
                const u32 kind = kValueKinds[random() % std::size(kValueKinds)];
                r = {{161, kind, agent, other, u32(100 + random() % 400)}};
            } else {
                const u32 kind = kChangeKinds[random() % std::size(kChangeKinds)];
                const f32 change = -0.05f * f32(random() % 4);
                u32 bits;
                std::memcpy(&bits, &change, 4);
                r = {{164, kind, agent, other, bits}};
            }
        }
        return m;
    }();
    return messages;
}

void BM_CharValueMessages(benchmark::State& state) {
    CharCliRegisterSlot();
    AgPropRegister();
    PropSet* set = PropSetCreate(0);
    CPropScope scope(set);
    const CharServices views = RecordingViews();
    CharSetServices(&views);
    g_calls.reserve(2 * MESSAGES);
    const std::vector<Record>& messages = Messages();
    for (auto _ : state) {
        g_calls.clear();
        for (const Record& r : messages) benchmark::DoNotOptimize(CharMsgOnLook(nullptr, nullptr, r.words));
    }
    state.SetItemsProcessed(state.iterations() * MESSAGES);
    state.counters["view calls"] = double(g_calls.size());
    CharSetServices(nullptr);
    PropSetDestroy(set);
}
BENCHMARK(BM_CharValueMessages)->Unit(benchmark::kMicrosecond);

// The floor: per message one bounds-checked index into a per-agent array and one indirect call.
void BM_CharValueFloorIndexAndCall(benchmark::State& state) {
    std::vector<u32> perAgent(100 + AGENTS);
    void (*volatile call)(u32, u32) = Keep;
    g_calls.reserve(MESSAGES);
    const std::vector<Record>& messages = Messages();
    for (auto _ : state) {
        g_calls.clear();
        for (const Record& r : messages) {
            const u32 agent = r.words[2];
            if (agent >= perAgent.size()) continue;
            perAgent[agent] = r.words[4];
            call(agent, r.words[4]);
        }
        benchmark::DoNotOptimize(perAgent.data());
    }
    state.SetItemsProcessed(state.iterations() * MESSAGES);
}
BENCHMARK(BM_CharValueFloorIndexAndCall)->Unit(benchmark::kMicrosecond);

}  // namespace
