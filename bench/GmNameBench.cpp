// A chat line of 1,000 characters should filter in microseconds; names and tags are far shorter.
#include <benchmark/benchmark.h>

#include <string>

#include "Text/GmNameApi.h"
#include "Text/Markup.h"

namespace {

std::u16string ChatLine() {
    std::u16string line;
    const char16_t mix[] = u"Hello there, \u00E9t\u00E9 \u4E00\u4E0C \uD55C\uAE00 \u3042\u30A2 42!";
    while (line.size() < 1000) line += mix;
    // The loop above overshoots by part of a phrase, which is cut off here. Every character of the
    // mix is a single UTF-16 unit, so the cut cannot split a pair, and 1000 units plus the
    // terminator fit the 1024 of the output buffer.
    line.resize(1000);
    return line;
}

void BM_ChatTextFilter1000(benchmark::State& state) {
    const std::u16string line = ChatLine();
    char16_t out[1024];
    u32 faults;
    const i32 territory = static_cast<i32>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(GmChatTextFilter(out, line.c_str(), 1024, territory, false, &faults));
        // Makes the compiler assume the output buffer is read, so the writes to it must really
        // happen.
        benchmark::ClobberMemory();
    }
    // Counts characters, not lines, so the reported rate is characters per second.
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ChatTextFilter1000)->Arg(0)->Arg(4)->Arg(7);

void BM_NameValidate(benchmark::State& state) {
    char16_t out[64];
    u32 faults, left;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            GmNameValidate(out, u"Anna Maria Smith", 64, GM_NAME_TYPE_LATIN, &faults, &left));
    }
}
BENCHMARK(BM_NameValidate);

void BM_MarkupReadTag(benchmark::State& state) {
    MarkupTagParams params;
    u32 value;
    for (auto _ : state) {
        // Set again on each pass, because the reader receives the pointer's address and can move
        // it.
        const char16_t* p = u"<img fileId=1337 size=(32,32) halign=center color=@ItemUniquePvp>";
        benchmark::DoNotOptimize(MarkupReadTag(&p, &value, &params));
    }
}
BENCHMARK(BM_MarkupReadTag);

}  // namespace
