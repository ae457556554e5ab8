// Character selection's rebuild sorts at most 64 records: its own quicksort against std::sort on the
// same records, by name and by the group comparison (which decodes both summaries each time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/rtl/Array.h"
#include "Ui/CharSelect/UiChSelect.h"
#include "Ui/CharSelect/UiChSummary.h"

namespace {

// Builds the same records on each call, so both sorts and both comparisons work on identical
// input.
std::vector<CharSelectRecord> SortRecords() {
    std::vector<CharSelectRecord> records(UI_CH_SELECT_MAX_RECORDS);
    for (u32 i = 0; i < records.size(); ++i) {
        CharSelectRecord& r = records[i];
        r = {-1, {}};
        if (i % 8 == 7) continue;  // an empty slot now and then
        // 37 and 61 share no factor, so names repeat only after 61 records: records 0 and 61 both
        // get k = 5, "Fa", which gives the sorts equal names to handle.
        const u32 k = (i * 37 + 5) % 61;
        r.entry.name[0] = char16_t(u'A' + k % 26);
        r.entry.name[1] = char16_t(u'a' + k / 26);
        CharSummary s{};
        CharSummaryInit(&s, 0);
        s.appearance = 0x1000 + i;
        s.pvp = i % 3 == 0;
        Array<u8> blob;
        CharSummaryWrite(&s, &blob);
        std::memcpy(r.entry.appearance, blob.Data(), blob.Count());
        r.entry.appearanceLength = i % 5 == 0 ? 3 : blob.Count();  // some unreadable
    }
    return records;
}

template <UiChSelectCompare Compare>
void BM_QuickSort(benchmark::State& state) {
    const std::vector<CharSelectRecord> source = SortRecords();
    std::vector<CharSelectRecord> work;
    for (auto _ : state) {
        // The copy restores the unsorted order, since later iterations would otherwise sort sorted
        // data. It is timed here and in BM_StdSort alike.
        work = source;
        UiChSelectQuickSort(work.data(), u32(work.size()), Compare);
        benchmark::DoNotOptimize(work.data());
    }
}

template <UiChSelectCompare Compare>
void BM_StdSort(benchmark::State& state) {
    const std::vector<CharSelectRecord> source = SortRecords();
    std::vector<CharSelectRecord> work;
    for (auto _ : state) {
        work = source;
        // The three-way result becomes a strict less-than, so equal records compare false both
        // ways, as std::sort requires. Equal records may end in a different order than the
        // quicksort leaves them.
        std::sort(work.begin(), work.end(),
                  [](const CharSelectRecord& a, const CharSelectRecord& b) { return Compare(&a, &b) < 0; });
        benchmark::DoNotOptimize(work.data());
    }
}

BENCHMARK(BM_QuickSort<UiChSelectCompareName>);
BENCHMARK(BM_StdSort<UiChSelectCompareName>);
BENCHMARK(BM_QuickSort<UiChSelectCompareGroup>);
BENCHMARK(BM_StdSort<UiChSelectCompareGroup>);

}  // namespace
