// The auto-complete edit: one keystroke into a field that knows 5,000 words (the prefix test over every
// word, the entries shown or hidden, the completion) against plain std::u16string prefix compares over
// the same words.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrInternal.h"
#include "bench/FrameBenchFonts.h"
#include "bench/FrameBenchScope.h"

namespace {

u32 WordCount() {
    return std::getenv("QZ_BENCH_SMOKE") ? 50 : 5000;
}

// Builds words of 3 to 12 letters with a capital first letter, from a fixed seed, so that both
// benchmarks search the same words. Nothing removes duplicates.
std::vector<std::u16string> Words(u32 count) {
    std::mt19937 random(31);
    std::vector<std::u16string> words;
    for (u32 i = 0; i < count; ++i) {
        std::u16string w;
        const u32 length = 3 + random() % 10;
        for (u32 k = 0; k < length; ++k) w.push_back(static_cast<char16_t>((k ? u'a' : u'A') + random() % 26));
        words.push_back(w);
    }
    return words;
}

// Runs one frame by hand, in order: layout, then content, then drawing, with a time step of 0.016.
void Step() {
    FrLayoutPass();
    FrContentUpdate(0.016f);
    FrCacheDraw(0.016f);
}

// Puts the word into the first four bytes of a zeroed 12-byte record, so the other eight bytes
// reach the handler as zero.
void Send(u32 group, u32 word) {
    u8 record[12] = {};
    std::memcpy(record, &word, sizeof(word));
    FrKeyOnEvent(group, sizeof(record), record);
}

void BM_CtlEditAcKeystroke(benchmark::State& state) {
    FrameBenchScope scope;
    DefineInterfaceFonts();
    const u32 e = FrameCreate(0, 0, 0, CtlEditAutoCompleteProc, 0, nullptr);
    const float pos[2] = {10, 500}, size[2] = {200, 30};
    FrameSetRect(e, pos, size);
    std::u16string run;
    // The control takes the words as one run in which each ends with a NUL. The size passed below
    // counts these terminators, the last one included.
    for (const auto& w : Words(WordCount())) run += w + u'\0';
    CtlEditAutoCompleteSetWords(e, run.data(), static_cast<u32>(run.size()));
    FrameSetFocus(e);
    Send(13, u'k');  // opens the pop-up
    Step();
    GrDeviceMeasureFrame(FrameBenchScope::s_device);
    constexpr u32 KEY_BACKSPACE = 18;
    // Only the event for 'a' is timed. The frame step, the backspaces and the new 'k' run with the
    // clock stopped.
    for (auto _ : state) {
        Send(13, u'a');
        state.PauseTiming();
        Step();
        GrDeviceMeasureFrame(FrameBenchScope::s_device);
        Send(20, KEY_BACKSPACE);
        Send(21, KEY_BACKSPACE);
        Send(20, KEY_BACKSPACE);
        Send(21, KEY_BACKSPACE);
        Send(13, u'k');
        Step();
        GrDeviceMeasureFrame(FrameBenchScope::s_device);
        state.ResumeTiming();
    }
    state.counters["words"] = WordCount();
    // Reported next to the timing for the reader; nothing here compares the two.
    state.counters["limit_ms"] = 1;
}
BENCHMARK(BM_CtlEditAcKeystroke)->Unit(benchmark::kMicrosecond);

// The comparison: which of the words begin with the typed text, ASCII case folded, nothing shown.
void BM_U16StringPrefixFilter(benchmark::State& state) {
    const std::vector<std::u16string> words = Words(WordCount());
    const std::u16string typed = u"ka";
    // Adds 32 to ASCII capitals only, so u'K' (75) becomes u'k' (107). The generated words start
    // with a capital, so without folding the typed "ka" would match none of them.
    const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    std::vector<bool> shown(words.size());
    for (auto _ : state) {
        for (size_t i = 0; i < words.size(); ++i) {
            const std::u16string& w = words[i];
            // The length test comes first and keeps w[k] within the word; the loop then stops at
            // the first difference. "Kab" matches "ka", while "Kbc" fails at k = 1.
            bool match = w.size() >= typed.size();
            for (size_t k = 0; match && k < typed.size(); ++k) match = fold(w[k]) == fold(typed[k]);
            shown[i] = match;
        }
        benchmark::DoNotOptimize(shown);
    }
    state.counters["words"] = WordCount();
}
BENCHMARK(BM_U16StringPrefixFilter)->Unit(benchmark::kMicrosecond);

}  // namespace
