// The block cache against malloc/free of the same sizes (1 and 4 threads), and keyword recognition
// over a 1 MB markup text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Space.h"
#include "Base/rtl/TokenTable.h"

namespace {

// The same sizes for every run: transient buffers of 256 B to 64 KB, now and then a larger one.
std::vector<u32> Sizes(int seed) {
    // The standard fixes the output of mt19937 for a given seed, so both allocators are asked for
    // the same sizes.
    std::mt19937 rng(seed);
    std::vector<u32> sizes(4096);
    // About one size in 16 lies in 65536 to 131071; the others lie in 256 to 65535.
    for (u32& s : sizes) s = (rng() % 16 == 0) ? 65536 + rng() % 65536 : 256 + rng() % 65280;
    return sizes;
}

// Keeps up to four blocks alive per thread. Each step frees the block taken four steps earlier and
// allocates another in its slot, so frees come in order of age and not straight after their own
// allocation.
template <class Alloc, class Free>
void Churn(benchmark::State& state, Alloc alloc, Free free) {
    // Each thread has its own seed, so threads follow different but repeatable sequences.
    const std::vector<u32> sizes = Sizes(state.thread_index() + 1);
    void* held[4] = {};
    size_t i = 0;
    for (auto _ : state) {
        const size_t slot = i % 4;
        if (held[slot]) free(held[slot]);
        held[slot] = alloc(sizes[i % sizes.size()]);
        // Writes to the block so that its memory is really touched; alloc must therefore return a
        // usable block.
        static_cast<char*>(held[slot])[0] = 1;
        benchmark::DoNotOptimize(held[slot]);
        ++i;
    }
    // The last blocks are still held when the loop ends, and are freed outside the timing.
    for (void* p : held)
        if (p) free(p);
    state.SetItemsProcessed(state.iterations());
}

void BM_SpaceAllocFree(benchmark::State& state) {
    Churn(
        state, [](u32 n) { return SpaceAlloc(n, false); }, [](void* p) { SpaceFree(p); });
}
void BM_MallocFree(benchmark::State& state) {
    Churn(
        state, [](u32 n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}
// With four threads the rate is taken from wall time, so waiting on a lock counts against the
// allocator.
BENCHMARK(BM_SpaceAllocFree)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_MallocFree)->Threads(1)->Threads(4)->UseRealTime();

// Some keywords begin others, such as b in bold and br, or i in italic and img, so the matcher has
// to tell them apart.
const TokenTablePair MARKUP_TOKENS[] = {
    {u"bold", 1},   {u"b", 2},    {u"br", 3},   {u"color", 4}, {u"center", 5}, {u"font", 6},
    {u"italic", 7}, {u"i", 8},    {u"img", 9},  {u"link", 10}, {u"para", 11},  {u"p", 12},
    {u"size", 13},  {u"sub", 14}, {u"sup", 15}, {u"tab", 16},  {u"u", 17},     {u"/", 18},
};

std::u16string MarkupText() {
    const char16_t* pieces[] = {
        u"<b>",      u"Victory",  u"</b> ",     u"<color=ffd070>",
        u"gold",     u"</color>", u" and <br>", u"plain words, some Bold, some BRIGHT ",
        u"<img=12>", u"<italic>", u"lore",      u"</italic> "};
    std::mt19937 rng(5);
    std::u16string text;
    while (text.size() < (1u << 19))  // 512 Ki characters: 1 MB
        text += pieces[rng() % (sizeof(pieces) / sizeof(pieces[0]))];
    return text;
}

// A markup scanner's use: after each '<' the keyword is recognised at the cursor.
void BM_TokenTableMatchMarkup(benchmark::State& state) {
    TokenTable table;
    TokenTableInit(&table, sizeof(MARKUP_TOKENS) / sizeof(MARKUP_TOKENS[0]), MARKUP_TOKENS);
    const std::u16string text = MarkupText();
    for (auto _ : state) {
        i64 sum = 0;
        for (const char16_t* c = text.c_str(); *c;) {
            // The cursor moves before the test, so it stands just past the '<' when matching
            // starts, and the loop advances even if no keyword is found.
            if (*c++ != u'<') continue;
            i32 value;
            if (TokenTableMatch(&table, &c, &value)) sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * i64(text.size() * sizeof(char16_t)));
}
BENCHMARK(BM_TokenTableMatchMarkup);

// The worst case: a match tried at every character.
void BM_TokenTableMatchEveryChar(benchmark::State& state) {
    TokenTable table;
    TokenTableInit(&table, sizeof(MARKUP_TOKENS) / sizeof(MARKUP_TOKENS[0]), MARKUP_TOKENS);
    const std::u16string text = MarkupText();
    for (auto _ : state) {
        i64 sum = 0;
        for (const char16_t* c = text.c_str(); *c;) {
            i32 value;
            // A match moves the cursor through &c; a miss has to step by hand, or the loop would
            // stay on the same character.
            if (TokenTableMatch(&table, &c, &value))
                sum += value;
            else
                ++c;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * i64(text.size() * sizeof(char16_t)));
}
BENCHMARK(BM_TokenTableMatchEveryChar);

}  // namespace
