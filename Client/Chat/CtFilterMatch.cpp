// The word list's masking in one pass over the line. Each word masks its first occurrence in the
// text as the earlier words left it; a word without "-" occurs there exactly where it occurred in
// the original text over characters that no earlier word masked. So one automaton scan of the
// original text finds every candidate, and the words then take them in list order. Words that hold
// "-" can match masks, so they search the current text themselves.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Client/Chat/CtInternal.h"

namespace {

// Tables beyond this many cells fall back to searching word by word.
constexpr u64 kMaxCells = 1u << 20;

char16_t Fold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

}  // namespace

struct CtWordMatcher {
    // Alphabet: folded characters of the words; symbol 0 is every other character.
    u32 ascii[128] = {};
    std::unordered_map<char16_t, u32> wide;
    u32 symbols = 1;

    // Patterns: the distinct folded words, and each word's pattern.
    std::vector<u32> patternLength;
    std::vector<u32> wordPattern;  // by word index; kDash for a word that holds "-"
    std::vector<u32> dashWords;
    std::vector<std::vector<u32>> patternWords;

    // The automaton as a full transition table, with each state's pattern and the next state along
    // its suffix links that ends a pattern.
    std::vector<u32> next;    // state * symbols + symbol
    std::vector<u32> output;  // pattern + 1, or 0
    std::vector<u32> outLink;
    bool usable = false;

    // Per call.
    std::vector<std::vector<u32>> starts;  // by pattern
    std::vector<u32> cursor;
    std::vector<u32> touched;
    std::vector<u32> order;
    std::vector<u8> masked;

    static constexpr u32 kDash = 0xFFFFFFFF;

    u32 Symbol(char16_t c) const {
        c = Fold(c);
        if (c < 128) return ascii[c];
        auto it = wide.find(c);
        return it == wide.end() ? 0 : it->second;
    }
    u32 AddSymbol(char16_t c) {
        c = Fold(c);
        u32& slot = c < 128 ? ascii[c] : wide[c];
        if (!slot) slot = symbols++;
        return slot;
    }

    void Build(const char16_t* words) {
        std::unordered_map<std::u16string, u32> ids;
        std::vector<std::u16string> patterns;
        for (const char16_t* w = words; *w; w += StrLen(w) + 1) {
            std::u16string folded(w);
            if (folded.find(u'-') != std::u16string::npos) {
                dashWords.push_back(u32(wordPattern.size()));
                wordPattern.push_back(kDash);
                continue;
            }
            for (char16_t& c : folded) {
                AddSymbol(c);
                c = Fold(c);
            }
            auto [it, added] = ids.emplace(folded, u32(patterns.size()));
            if (added) {
                patterns.push_back(folded);
                patternWords.emplace_back();
            }
            patternWords[it->second].push_back(u32(wordPattern.size()));
            wordPattern.push_back(it->second);
        }
        u64 states = 1;
        for (const auto& p : patterns) states += p.size();
        if (states * symbols > kMaxCells) return;

        // The trie, with 0 as "no edge" (the root is never a child).
        next.assign(states * symbols, 0);
        output.assign(states, 0);
        outLink.assign(states, 0);
        u32 count = 1;
        for (u32 p = 0; p < patterns.size(); ++p) {
            u32 s = 0;
            for (char16_t c : patterns[p]) {
                u32& edge = next[u64(s) * symbols + Symbol(c)];
                if (!edge) edge = count++;
                s = edge;
            }
            output[s] = p + 1;
            patternLength.push_back(u32(patterns[p].size()));
        }
        // Breadth first: missing edges follow the failure link's edges.
        std::vector<u32> fail(count, 0), queue;
        queue.reserve(count);
        for (u32 a = 0; a < symbols; ++a)
            if (u32 t = next[a]) queue.push_back(t);
        for (size_t head = 0; head < queue.size(); ++head) {
            const u32 s = queue[head];
            const u32 f = fail[s];
            outLink[s] = output[f] ? f : outLink[f];
            for (u32 a = 0; a < symbols; ++a) {
                u32& edge = next[u64(s) * symbols + a];
                const u32 viaFail = next[u64(f) * symbols + a];
                if (edge) {
                    fail[edge] = viaFail;
                    queue.push_back(edge);
                } else {
                    edge = viaFail;
                }
            }
        }
        starts.assign(patterns.size(), {});
        cursor.assign(patterns.size(), 0);
        usable = true;
    }

    bool Free(u32 start, u32 length) const {
        for (u32 i = start; i < start + length; ++i)
            if (masked[i]) return false;
        return true;
    }
    void Mask(char16_t* text, u32 start, u32 length) {
        std::fill(text + start, text + start + length, u'-');
        std::fill(masked.begin() + start, masked.begin() + start + length, 1);
    }

    void Apply(char16_t* text) {
        const u32 n = StrLen(text);
        masked.assign(n, 0);
        touched.clear();
        u32 s = 0;
        for (u32 i = 0; i < n; ++i) {
            s = next[u64(s) * symbols + Symbol(text[i])];
            for (u32 o = output[s] ? s : outLink[s]; o; o = outLink[o]) {
                const u32 p = output[o] - 1;
                if (starts[p].empty()) touched.push_back(p);
                starts[p].push_back(i + 1 - patternLength[p]);
            }
        }
        order.assign(dashWords.begin(), dashWords.end());
        for (u32 p : touched) order.insert(order.end(), patternWords[p].begin(), patternWords[p].end());
        std::sort(order.begin(), order.end());

        for (u32 w : order) {
            const u32 p = wordPattern[w];
            if (p == kDash) {
                const char16_t* word = WordAt(w);
                if (const char16_t* found = StrStrI(text, word)) Mask(text, u32(found - text), StrLen(word));
                continue;
            }
            const std::vector<u32>& candidates = starts[p];
            u32& c = cursor[p];
            while (c < candidates.size() && !Free(candidates[c], patternLength[p])) ++c;
            if (c < candidates.size()) Mask(text, candidates[c++], patternLength[p]);
        }
        for (u32 p : touched) {
            starts[p].clear();
            cursor[p] = 0;
        }
    }

    // Dash words are few: find the text of word w in the list.
    const char16_t* list = nullptr;
    const char16_t* WordAt(u32 w) const {
        const char16_t* word = list;
        while (w--) word += StrLen(word) + 1;
        return word;
    }
};

CtWordMatcher* CtWordMatcherCreate(const char16_t* words) {
    auto* m = new (MEM_ALLOC(sizeof(CtWordMatcher), 0)) CtWordMatcher;
    m->list = words;
    m->Build(words);
    return m;
}

void CtWordMatcherFree(CtWordMatcher* matcher) {
    if (!matcher) return;
    matcher->~CtWordMatcher();
    MemFree(matcher);
}

bool CtWordMatcherApply(CtWordMatcher* matcher, char16_t* text) {
    if (!matcher->usable) return false;
    matcher->Apply(text);
    return true;
}
