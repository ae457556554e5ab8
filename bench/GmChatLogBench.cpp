// The chat log rewrites each decoded line once; busy districts bring tens of lines a second. Lines of
// 137 characters with five template links each, against the same line without links and a plain copy
// of it; the steady loop makes no allocation (counted).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BenchAllocCount.h"
#include "Game/GmChatLog.h"

namespace {

constexpr u32 LINES = 10000;
constexpr u32 PLAYER_CHARS = 137;
const char16_t PREFIX[] = u"<a=1>Somebody</a>: <quote>";

// The player part: five links of 21 characters and text between them, 137 characters in all.
std::u16string PlayerPart(u32 n, bool links) {
    std::u16string s;
    const std::u16string link = links ? u"[Sk;OQAAAAAAAAAAAAAA]" : u"(Sk,OQAAAAAAAAAAAAAA)";
    const char16_t filler[] = u"abcdefghijklmnopqrstuvwxyz ";
    for (u32 i = 0; i < 5; ++i) {
        for (u32 k = 0; k < 6; ++k) s.push_back(filler[(n + i * 7 + k) % 27]);
        s += link;
    }
    while (s.size() < PLAYER_CHARS) s.push_back(filler[s.size() % 27]);
    return s;
}

std::vector<std::u16string> Corpus(bool links) {
    std::vector<std::u16string> lines;
    for (u32 i = 0; i < LINES; ++i) lines.push_back(PREFIX + PlayerPart(i, links));
    return lines;
}

const GmChatKindLabels LABELS = {{u"Skills ", u"Equipment "}, {7, 10}};

void Rewrite(benchmark::State& state, bool links) {
    const std::vector<std::u16string> lines = Corpus(links);
    Array<char16_t> out;
    GmChatLinks found;
    u32 i = 0;
    // One pass to reach the steady sizes, as a line's object keeps its buffers.
    for (const auto& l : lines) GmChatRewriteLine(l.data(), u32(l.size()), 0, 0xFFE0E0E0, LABELS, 0, &out, &found);
    const u64 before = BenchAllocations();
    for (auto _ : state) {
        const std::u16string& l = lines[i++ % LINES];
        benchmark::DoNotOptimize(
            GmChatRewriteLine(l.data(), u32(l.size()), 0, 0xFFE0E0E0, LABELS, 0, &out, &found));
        benchmark::ClobberMemory();
    }
    state.counters["allocations"] = static_cast<double>(BenchAllocations() - before);
    state.counters["links"] = static_cast<double>(found.list.size());
    state.SetItemsProcessed(state.iterations());
}

void BM_ChatRewriteLinks(benchmark::State& state) {
    Rewrite(state, true);
}
BENCHMARK(BM_ChatRewriteLinks);

void BM_ChatRewriteNoLinks(benchmark::State& state) {
    Rewrite(state, false);
}
BENCHMARK(BM_ChatRewriteNoLinks);

void BM_ChatPlainCopy(benchmark::State& state) {
    const std::vector<std::u16string> lines = Corpus(true);
    Array<char16_t> out;
    out.Reserve(1024);
    u32 i = 0;
    for (auto _ : state) {
        const std::u16string& l = lines[i++ % LINES];
        out.Clear();
        out.Append(l.data(), u32(l.size()));
        benchmark::DoNotOptimize(out.Data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChatPlainCopy);

}  // namespace
