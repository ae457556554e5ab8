// Member lookups by agent, as the compass, labels and party windows make every frame: 10,000
// finds on a 64-member party against std::lower_bound over a sorted std::vector and against a
// linear scan. The member index is rebuilt only after a list change ("rebuilds" per batch).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Party/PartyCliInternal.h"

namespace {

// Times batches of 10,000 lookups against one shared party, so that all four benchmarks answer the
// same questions. S() fills the party, a sorted vector and the list of agents to ask for on its
// first call, and each benchmark calls it before its timed loop. The first two read Stale() just
// before the finds to count batches that begin with an outdated index; the other two search the
// vector.
constexpr u32 PARTY = 5;
constexpr u32 MEMBERS = 64;
constexpr u32 FINDS = 10000;

// 7919 is odd and so shares no factor with 4096: ids stay distinct for i below 4096 but do not
// rise with i. For i = 0, 1, 2 they are 1000, 4823 and 4550.
u32 AgentOf(u32 i) {
    return 1000 + (i * 7919u) % 4096u;
}

struct Setup {
    PropSet* set = nullptr;
    std::vector<std::pair<u32, u32>> sorted;
    std::vector<u32> asked;
    Setup() {
        PropRegisterCreate(PARTY_CLI_SLOT, PartyCliContextCreate);
        PropRegisterDestroy(PARTY_CLI_SLOT, PartyCliContextDestroy);
        set = PropSetCreate(0);
        PropSetCurrent(set);
        for (u32 i = 0; i < MEMBERS; ++i) {
            PartyCliAddMinion(PARTY, AgentOf(i));
            sorted.push_back({AgentOf(i), i});
        }
        std::sort(sorted.begin(), sorted.end());
        // 31 and 64 share no factor, so each run of 64 requests asks for every member once, in
        // scattered order, and every find is a hit.
        for (u32 i = 0; i < FINDS; ++i) asked.push_back(AgentOf(i * 31 % MEMBERS));
    }
    ~Setup() { PropSetDestroy(set); }
};

Setup& S() {
    static Setup s;
    return s;
}

// Call S() first: it makes the party whose record is read here.
bool Stale() {
    return PartyFind(PartyCliGetContext(), PARTY)->needsIndex != 0;
}

void BM_PartyFindMemberByAgent(benchmark::State& state) {
    Setup& s = S();
    u64 rebuilds = 0;
    for (auto _ : state) {
        rebuilds += Stale();
        for (u32 agent : s.asked) benchmark::DoNotOptimize(PartyCliFindMemberByAgent(PARTY, agent));
    }
    state.counters["rebuilds"] = double(rebuilds);
    state.SetItemsProcessed(state.iterations() * FINDS);
}
BENCHMARK(BM_PartyFindMemberByAgent);

// One list change per batch: one rebuild per batch, then lookups from the fresh index.
void BM_PartyFindMemberAfterChange(benchmark::State& state) {
    Setup& s = S();
    u64 rebuilds = 0;
    for (auto _ : state) {
        // Agent 1000 leaves and returns, so each batch searches the same 64 members; both edits
        // are timed with the finds.
        PartyCliRemoveMinion(PARTY, AgentOf(0));
        PartyCliAddMinion(PARTY, AgentOf(0));
        rebuilds += Stale();
        for (u32 agent : s.asked) benchmark::DoNotOptimize(PartyCliFindMemberByAgent(PARTY, agent));
    }
    state.counters["rebuilds"] = double(rebuilds);
    state.SetItemsProcessed(state.iterations() * FINDS);
}
BENCHMARK(BM_PartyFindMemberAfterChange);

void BM_PartyLowerBoundVector(benchmark::State& state) {
    Setup& s = S();
    for (auto _ : state) {
        for (u32 agent : s.asked) {
            // Pairs order by agent, then by index, so {4823, 0} lands on the stored {4823, 1}.
            auto at = std::lower_bound(s.sorted.begin(), s.sorted.end(), std::pair<u32, u32>{agent, 0});
            benchmark::DoNotOptimize(at != s.sorted.end() && at->first == agent ? &*at : nullptr);
        }
    }
    state.SetItemsProcessed(state.iterations() * FINDS);
}
BENCHMARK(BM_PartyLowerBoundVector);

void BM_PartyLinearScan(benchmark::State& state) {
    Setup& s = S();
    for (auto _ : state) {
        for (u32 agent : s.asked) {
            auto at = std::find_if(s.sorted.begin(), s.sorted.end(),
                                   [agent](const auto& e) { return e.first == agent; });
            benchmark::DoNotOptimize(at != s.sorted.end() ? &*at : nullptr);
        }
    }
    state.SetItemsProcessed(state.iterations() * FINDS);
}
BENCHMARK(BM_PartyLinearScan);

}  // namespace
