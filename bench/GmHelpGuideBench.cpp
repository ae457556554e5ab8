// The help guide's guilds group takes each guild name once per fill: 2,000 names of the guild table
// with 500 of them coming again (the pending invitations), against a plain std::unordered_set doing the
// same de-duplication. The two should stay within a factor of two; a scan per name would not.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Game/Status/GmHelpGuide.h"

namespace {

constexpr u32 NAMES = 2000;
constexpr u32 REPEATS = 500;

struct Names {
    std::vector<std::u16string> texts;
    std::vector<const char16_t*> order;  // the repeats first, as invitations come before the table
    Names() {
        for (u32 i = 0; i < NAMES; ++i) {
            std::u16string name = u"Guild of the ";
            for (char c : std::to_string(i * 7919u % 100003u)) name.push_back(char16_t(c));
            texts.push_back(name);
        }
        for (u32 i = 0; i < REPEATS; ++i) order.push_back(texts[(i * 4u) % NAMES].c_str());
        for (const std::u16string& t : texts) order.push_back(t.c_str());
    }
};
const Names& TheNames() {
    static const Names names;
    return names;
}

void BM_HelpGuideGuildNames(benchmark::State& state) {
    const Names& n = TheNames();
    Array<const char16_t*> out;
    for (auto _ : state) {
        GmHelpGuideUniqueNames(n.order.data(), u32(n.order.size()), &out);
        benchmark::DoNotOptimize(out.Data());
    }
    state.counters["names"] = out.Count();
}
BENCHMARK(BM_HelpGuideGuildNames)->Unit(benchmark::kMicrosecond);

void BM_UnorderedSetGuildNames(benchmark::State& state) {
    const Names& n = TheNames();
    std::vector<const char16_t*> out;
    for (auto _ : state) {
        out.clear();
        std::unordered_set<std::u16string_view> seen;
        seen.reserve(n.order.size());
        for (const char16_t* name : n.order)
            if (name[0] && seen.insert(std::u16string_view(name)).second) out.push_back(name);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["names"] = double(out.size());
}
BENCHMARK(BM_UnorderedSetGuildNames)->Unit(benchmark::kMicrosecond);

}  // namespace
