// Guild rosters hold hundreds of members and are looked up by name on every member message: 1,000
// members added, then 10,000 lookups, against the same names in a std::unordered_map.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Guild/GuildCliInternal.h"

namespace {

// Times filling a roster and looking its members up by name, beside the same work on a
// std::unordered_map. Both use the names from Names() and start every iteration with an empty
// container, so emptying or rebuilding it is part of the measured time.
constexpr u32 MEMBERS = 1000;
constexpr u32 LOOKUPS = 10000;

std::vector<std::u16string> Names() {
    std::vector<std::u16string> names;
    for (u32 i = 0; i < MEMBERS; ++i) {
        // 7919 shares no factor with 100000, so the numbers are distinct but out of order: 13
        // gives 102,947 and so 2,947.
        const std::string n = "Member " + std::to_string(i * 7919 % 100000);
        names.emplace_back(n.begin(), n.end());
    }
    return names;
}

void BM_GuildRosterAddAndFind(benchmark::State& state) {
    // A static initialiser runs once, however often the benchmark library calls this function.
    static const bool registered = [] {
        PropRegisterCreate(GUILD_CLI_SLOT, GuildCliContextCreate);
        PropRegisterDestroy(GUILD_CLI_SLOT, GuildCliContextDestroy);
        return true;
    }();
    benchmark::DoNotOptimize(registered);
    // Created after the slot's callbacks are registered, and made current before the first roster
    // call.
    PropSet* set = PropSetCreate(0);
    PropSetCurrent(set);
    const std::vector<std::u16string> names = Names();
    for (auto _ : state) {
        GuildCliMembersEmpty();
        for (const std::u16string& n : names) GuildCliMemberAdd(n.c_str(), u"", u"", u"", 0, 0, 0, 1, 0);
        u32 found = 0;
        // Each name is sought ten times and was added above, so this measures hits, not misses.
        for (u32 i = 0; i < LOOKUPS; ++i) found += GuildCliMemberFind(names[i % MEMBERS].c_str()) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * (MEMBERS + LOOKUPS));
    PropSetCurrent(nullptr);
    PropSetDestroy(set);
}
BENCHMARK(BM_GuildRosterAddAndFind)->Unit(benchmark::kMicrosecond);

struct StdMember {
    std::u16string displayName;
    u32 status;
};

void BM_GuildRosterAsUnorderedMap(benchmark::State& state) {
    const std::vector<std::u16string> names = Names();
    for (auto _ : state) {
        std::unordered_map<std::u16string, StdMember> roster;
        // The name is copied twice, as key and as displayName.
        for (const std::u16string& n : names) roster[n] = StdMember{n, 1};
        u32 found = 0;
        for (u32 i = 0; i < LOOKUPS; ++i) found += roster.count(names[i % MEMBERS]);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * (MEMBERS + LOOKUPS));
}
BENCHMARK(BM_GuildRosterAsUnorderedMap)->Unit(benchmark::kMicrosecond);

}  // namespace
