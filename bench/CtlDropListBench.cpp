// The drop list's in-place quicksort over 1,000 decoded items, against std::sort of the same items with
// the same predicate in the same run, counting the predicate's calls. QZ_BENCH_SMOKE=1 sorts 16.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Engine/Controls/CtlApi.h"

namespace {

// Only the presence of the variable is tested, so QZ_BENCH_SMOKE=0 also gives the short run.
u32 ItemCount() {
    return std::getenv("QZ_BENCH_SMOKE") ? 16 : 1000;
}

// Set back to zero before each timed sort, so the reported counter is the count of the last
// iteration's sort and not a sum over iterations.
u64 g_compares = 0;
// Answers 1 when a belongs strictly after b; equal texts give 0. The views run to the terminating
// NUL and compare by code unit, and the two item values take no part.
u32 ByText(const char16_t* a, u32, const char16_t* b, u32) {
    ++g_compares;
    return std::u16string_view(a) > std::u16string_view(b) ? 1 : 0;
}

// Names of 4 to 11 letters, as a roster might hold, in a fixed random order.
std::vector<CtlDropListItem> Items() {
    // The fixed seed gives both benchmarks the same items, which makes their compare counts
    // comparable.
    std::mt19937 random(17);
    std::vector<CtlDropListItem> items(ItemCount());
    for (u32 i = 0; i < items.size(); ++i) {
        std::u16string name(4 + random() % 8, u'a');
        for (char16_t& c : name) c = static_cast<char16_t>(u'a' + random() % 26);
        items[i].value = i;
        CtlTextArraySet(&items[i].text, u"\x0101", CTL_MARK_WAITING);
        CtlTextArrayPlaceDecoded(&items[i].text, name.c_str());
    }
    return items;
}

void BM_CtlDropListSort(benchmark::State& state) {
    const std::vector<CtlDropListItem> original = Items();
    std::vector<CtlDropListItem> items;
    u64 compares = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The sort works in place, so each iteration needs a fresh unsorted copy; the copying
        // stays outside the timed part.
        items = original;
        g_compares = 0;
        state.ResumeTiming();
        CtlDropListSortItems(items.data(), static_cast<u32>(items.size()), ByText);
        compares = g_compares;
    }
    state.counters["compares"] = static_cast<double>(compares);
}
BENCHMARK(BM_CtlDropListSort)->Unit(benchmark::kMicrosecond);

void BM_StdSortSameItems(benchmark::State& state) {
    const std::vector<CtlDropListItem> original = Items();
    std::vector<CtlDropListItem> items;
    u64 compares = 0;
    for (auto _ : state) {
        state.PauseTiming();
        items = original;
        g_compares = 0;
        state.ResumeTiming();
        // std::sort asks whether a goes before b, while ByText tells whether its first text goes
        // after its second, so the arguments are swapped. For a = "abcd" and b = "bcde",
        // ByText("bcde", "abcd") gives 1 and a goes first. Equal texts give false both ways, as
        // std::sort requires.
        std::sort(items.begin(), items.end(), [](const CtlDropListItem& a, const CtlDropListItem& b) {
            return ByText(CtlTextArrayShown(&b.text), b.value, CtlTextArrayShown(&a.text), a.value) != 0;
        });
        compares = g_compares;
    }
    state.counters["compares"] = static_cast<double>(compares);
}
BENCHMARK(BM_StdSortSameItems)->Unit(benchmark::kMicrosecond);

}  // namespace
