// The chat filter's word list on a 137-character line against 2,000 words, beside one
// case-insensitive RE2::Set pass over the same words; and storing plus enumerating the chat log's
// 256 lines beside a deque of strings.
#include <benchmark/benchmark.h>
#include <re2/re2.h>
#include <re2/set.h>

#include <deque>
#include <string>
#include <vector>

#include "Client/Chat/CtInternal.h"

namespace {

// Builds a repeatable random word list and chat line, and times two filters on them, then times
// two logs that each take one line and are read through. Next feeds Words and Line, and one shared
// Corpus gives both filters the same input. The log benchmarks use a fixed 40-character text and
// fill their logs before timing starts.
u32 s_seed = 2024;
// Advances a generator that wraps at 32 bits. The low 8 bits are dropped because they repeat with
// short periods in such a generator. The result lies in 0 to n - 1, and n must not be 0.
u32 Next(u32 n) {
    s_seed = s_seed * 1664525u + 1013904223u;
    return (s_seed >> 8) % n;
}

std::vector<std::u16string> Words(u32 count) {
    std::vector<std::u16string> words;
    for (u32 i = 0; i < count; ++i) {
        std::u16string w;
        const u32 length = 4 + Next(5);
        for (u32 k = 0; k < length; ++k) w.push_back(char16_t(u'a' + Next(26)));
        words.push_back(w);
    }
    return words;
}

// Mixed-case letters and spaces, with a few listed words inside.
std::u16string Line(const std::vector<std::u16string>& words) {
    std::u16string line;
    while (line.size() < 137) {
        if (Next(8) == 0) {
            line += words[Next(u32(words.size()))];
        } else {
            for (u32 k = 3 + Next(6); k--;) line.push_back(char16_t((Next(2) ? u'a' : u'A') + Next(26)));
        }
        line.push_back(u' ');
    }
    // The last piece can overshoot, for instance from 136 to 145 with an eight-letter piece and
    // its space, so the line is cut to its exact length.
    line.resize(137);
    return line;
}

std::string Utf8(const std::u16string& s) {
    return std::string(s.begin(), s.end());  // ASCII only here
}

// Members are initialised in declaration order, so words must stay above line, which draws from
// it.
struct Corpus {
    std::vector<std::u16string> words = Words(2000);
    std::u16string line = Line(words);
};
const Corpus& TheCorpus() {
    static const Corpus c;
    return c;
}

void BM_ChatFilterWordList(benchmark::State& state) {
    const Corpus& c = TheCorpus();
    Array<char16_t>& list = CtGetStorage()->words;
    list.Clear();
    // The extra unit copies each word's terminator, so the words lie back to back; the zero pushed
    // afterwards ends the list with an empty word.
    for (const auto& w : c.words) list.Append(w.c_str(), u32(w.size() + 1));
    list.Push(0);
    CtFilterWordsChanged();
    std::u16string text;
    for (auto _ : state) {
        // The filter gets a writable buffer, so the line is restored before each pass.
        text = c.line;
        CtFilterApplyWordList(text.data());
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChatFilterWordList);

void BM_Re2SetPass(benchmark::State& state) {
    const Corpus& c = TheCorpus();
    RE2::Options options;
    options.set_case_sensitive(false);
    // Words are matched as plain text, not as patterns.
    options.set_literal(true);
    RE2::Set set(options, RE2::UNANCHORED);
    for (const auto& w : c.words) set.Add(Utf8(w), nullptr);
    // RE2::Set must be compiled after the last Add and before the first Match.
    set.Compile();
    const std::string line = Utf8(c.line);
    std::vector<int> matches;
    for (auto _ : state) {
        matches.clear();
        benchmark::DoNotOptimize(set.Match(line, &matches));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Re2SetPass);

void BM_ChatLogAddEnum(benchmark::State& state) {
    CtChatLogCreateUnsubscribed();
    const std::u16string text(40, u'x');
    for (u32 i = 0; i < CT_LOG_LINES; ++i) CtChatLogAdd(text.c_str(), i % 15);
    u32 sum = 0;
    for (auto _ : state) {
        CtChatLogAdd(text.c_str(), 3);
        u32 position = 0, channel = 0;
        while (const TextWord* t = CtChatLogEnum(&position, &channel)) sum += t[0] + channel;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_ChatLogAddEnum);

void BM_DequeAddEnum(benchmark::State& state) {
    std::deque<std::pair<u32, std::u16string>> lines;
    const std::u16string text(40, u'x');
    for (u32 i = 0; i < CT_LOG_LINES; ++i) lines.push_back({i % 15, text});
    u32 sum = 0;
    for (auto _ : state) {
        lines.push_back({3, text});
        // Dropping the oldest line keeps the count at CT_LOG_LINES.
        lines.pop_front();
        for (const auto& [channel, t] : lines) sum += t[0] + channel;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_DequeAddEnum);

}  // namespace
