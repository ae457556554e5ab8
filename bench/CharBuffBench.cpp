// Buff messages as a busy fight sends them: 200 agents carrying 20 buffs each take 10,000 messages
// (timed adds at random buff ids, extensions, and the removal of every added buff), through the
// module's sorted states, beside the same operations on std::map<u32, std::vector<...>> with
// sorted vectors. No frame system runs, so broadcasts cost nothing here.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Char/CharCliInternal.h"
#include "Engine/Agent/AgApi.h"

namespace {

constexpr u32 AGENTS = 200;
constexpr u32 BUFFS = 20;
constexpr u32 MESSAGES = 10000;

struct Message {
    u32 kind;  // 0 timed add, 1 extension, 2 removal
    u32 agent;
    u32 buffId;
};

u32 AgentOf(u32 i) {
    return 1000 + 13 * i;
}

struct Script {
    std::vector<std::pair<u32, u32>> initial;  // {agent, buff id}, timed
    std::vector<Message> messages;
};

// Ids are unique across the script, so every message finds what it names on every pass.
const Script& TheScript() {
    static const Script script = [] {
        Script s;
        std::mt19937 random(4242);
        std::vector<u32> ids(AGENTS * BUFFS + MESSAGES);
        for (u32 i = 0; i < ids.size(); ++i) ids[i] = 1 + i * 7;
        std::shuffle(ids.begin(), ids.end(), random);
        u32 next = 0;
        for (u32 a = 0; a < AGENTS; ++a)
            for (u32 b = 0; b < BUFFS; ++b) s.initial.push_back({AgentOf(a), ids[next++]});
        // Adds, each followed later by its removal; extensions of the initial buffs between.
        const u32 adds = MESSAGES * 2 / 5, extends = MESSAGES - 2 * adds;
        std::vector<Message> added;
        for (u32 i = 0; i < adds; ++i) added.push_back({0, AgentOf(random() % AGENTS), ids[next++]});
        std::vector<Message> order;
        for (const Message& m : added) order.push_back(m);
        for (u32 i = 0; i < extends; ++i) {
            const auto& [agent, id] = s.initial[random() % s.initial.size()];
            order.push_back({1, agent, id});
        }
        std::shuffle(order.begin(), order.end(), random);
        // Each added buff goes again after its add, at a random later point.
        s.messages = order;
        for (const Message& m : added) {
            const auto at = std::find_if(s.messages.begin(), s.messages.end(), [&](const Message& x) {
                return x.kind == 0 && x.buffId == m.buffId;
            });
            const size_t from = size_t(at - s.messages.begin()) + 1;
            const size_t pos = from + random() % (s.messages.size() - from + 1);
            s.messages.insert(s.messages.begin() + std::ptrdiff_t(pos), Message{2, m.agent, m.buffId});
        }
        return s;
    }();
    return script;
}

void BM_CharBuffMessages(benchmark::State& state) {
    CharCliRegisterSlot();
    AgPropRegister();
    PropSet* set = PropSetCreate(0);
    CPropScope scope(set);
    const Script& s = TheScript();
    for (const auto& [agent, id] : s.initial) BuffTargetAddTimed(agent, 9, 1, id, 5000);
    for (auto _ : state) {
        for (const Message& m : s.messages) {
            switch (m.kind) {
                case 0:
                    BuffTargetAddTimed(m.agent, 9, 1, m.buffId, 5000);
                    break;
                case 1:
                    BuffTargetExtendTimed(m.agent, 1, m.buffId, 8000);
                    break;
                default:
                    BuffTargetRemove(m.agent, m.buffId);
                    break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * s.messages.size());
    PropSetDestroy(set);
}
BENCHMARK(BM_CharBuffMessages)->Unit(benchmark::kMicrosecond);

// The comparison: a std::map from agent to a sorted std::vector of its buffs.
using RefBuffs = std::map<u32, std::vector<CharCliBuff>>;

std::vector<CharCliBuff>::iterator RefLower(std::vector<CharCliBuff>& v, u32 id) {
    return std::lower_bound(v.begin(), v.end(), id, [](const CharCliBuff& b, u32 k) { return b.buffId < k; });
}

void RefAdd(RefBuffs& r, u32 agent, u32 id) {
    std::vector<CharCliBuff>& v = r[agent];
    const auto at = RefLower(v, id);
    if (at != v.end() && at->buffId == id) return;
    v.insert(at, CharCliBuff{9, 1, id, 0, 5000, TimeGetMs()});
}

void BM_CharBuffMessagesStdMap(benchmark::State& state) {
    const Script& s = TheScript();
    RefBuffs r;
    for (const auto& [agent, id] : s.initial) RefAdd(r, agent, id);
    for (auto _ : state) {
        for (const Message& m : s.messages) {
            if (m.kind == 0) {
                RefAdd(r, m.agent, m.buffId);
                continue;
            }
            const auto found = r.find(m.agent);
            if (found == r.end()) continue;
            std::vector<CharCliBuff>& v = found->second;
            const auto at = RefLower(v, m.buffId);
            if (at == v.end() || at->buffId != m.buffId) continue;
            if (m.kind == 1) {
                at->duration = 8000;
                at->startTime = TimeGetMs();
            } else {
                v.erase(at);
            }
        }
        benchmark::DoNotOptimize(&r);
    }
    state.SetItemsProcessed(state.iterations() * s.messages.size());
}
BENCHMARK(BM_CharBuffMessagesStdMap)->Unit(benchmark::kMicrosecond);

}  // namespace
