// The chat filter on 200-character lines against a plain Aho-Corasick matcher over the same words,
// and the start-up cost of the constant tables' sorted indexes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Text/ConstData.h"
#include "Text/ConstFilter.h"
#include "Text/ConstSort.h"

namespace {

// Times two ways of masking listed words in chat text and, separately, the building of sorted
// pointer indexes over constant tables. FilterWords walks the filter's node tree back into a word
// list, and Lines mixes those words with random ones into 64 repeatable lines. Both masking
// benchmarks run over the same lines, one through ConstFilterChat and one through a matcher whose
// constructor builds the automaton that Mask then only reads. Mask writes into its text, so each
// iteration starts from a fresh copy of a line.
std::vector<std::u16string> FilterWords() {
    u32 count = 0;
    const ConstFilterNode* nodes = ConstFilterGetNodes(&count);
    std::vector<std::u16string> words;
    struct Item {
        u32 node;
        std::u16string prefix;
    };
    std::vector<Item> stack;
    for (u32 i = 0; i < CONST_FILTER_ROOT_CHILDREN; ++i) stack.push_back({i, {}});
    while (!stack.empty()) {
        // Copied, not referenced: pop_back destroys the element, and the pushes below may move the
        // stack's storage.
        Item it = stack.back();
        stack.pop_back();
        const ConstFilterNode& n = nodes[it.node];
        it.prefix += char16_t(n.character);
        // A node can end a word and still have children, so a word that is the prefix of a longer
        // one is listed as well.
        if (n.action[2]) words.push_back(it.prefix);
        for (u32 k = 0; k < n.childCount; ++k) stack.push_back({u32(n.firstChild + k), it.prefix});
    }
    return words;
}

// The fixed seed makes repeated calls with the same words return the same lines. The word list
// must not be empty, because its size becomes the divisor in next.
std::vector<std::u16string> Lines(const std::vector<std::u16string>& words) {
    std::vector<std::u16string> lines;
    u32 s = 12345;
    auto next = [&s](u32 n) {
        s = s * 1664525u + 1013904223u;
        // The low bits of a generator modulo 2^32 repeat after short periods, so the lowest eight
        // are dropped before the remainder is taken.
        return (s >> 8) % n;
    };
    for (u32 l = 0; l < 64; ++l) {
        std::u16string line;
        while (line.size() < 200) {
            // About one token in eight is a filter word. The others have 2 to 8 random letters, as
            // next(7) gives 0 to 6.
            if (next(8) == 0)
                line += words[next(u32(words.size()))];
            else
                for (u32 k = 0, n = 2 + next(7); k < n; ++k) line += char16_t(u'a' + next(26));
            line += next(3) ? u' ' : u',';
        }
        line.resize(200);
        lines.push_back(line);
    }
    return lines;
}

// Aho-Corasick over the normalised text with spaces skipped, masking every match anywhere.
class AhoCorasick {
public:
    explicit AhoCorasick(const std::vector<std::u16string>& words) {
        m_nodes.emplace_back();
        for (const std::u16string& w : words) {
            u32 at = 0;
            for (char16_t c : w) {
                u32 next = Child(at, c);
                if (next == kNone) {
                    next = u32(m_nodes.size());
                    m_nodes.emplace_back();
                    m_nodes[at].edges.push_back({c, next});
                    // Child does a binary search, so the edges must be in order again before the
                    // next lookup in this node.
                    std::sort(m_nodes[at].edges.begin(), m_nodes[at].edges.end());
                }
                at = next;
            }
            m_nodes[at].length = std::max<u32>(m_nodes[at].length, u32(w.size()));
        }
        std::vector<u32> queue;
        for (const auto& e : m_nodes[0].edges) queue.push_back(e.second);
        // Breadth-first order matters: a fail link leads to a shallower node, so the links
        // followed here are already set when a deeper node needs them.
        for (size_t q = 0; q < queue.size(); ++q) {
            const u32 n = queue[q];
            for (const auto& [c, child] : m_nodes[n].edges) {
                u32 f = m_nodes[n].fail;
                while (f && Child(f, c) == kNone) f = m_nodes[f].fail;
                const u32 target = Child(f, c);
                m_nodes[child].fail = target != kNone && target != child ? target : 0;
                m_nodes[child].out = std::max(m_nodes[child].length, m_nodes[m_nodes[child].fail].out);
                queue.push_back(child);
            }
        }
    }

    // Positions holds the index of each character that is not a space, so a match of n characters
    // masks the last n entries and leaves the spaces between them. With the word "abc" and the
    // text "a bc", if normalising changes nothing, positions is 0, 2, 3 and the result is "- --".
    void Mask(std::u16string& text) const {
        std::vector<u32> positions;
        u32 at = 0;
        for (u32 i = 0; i < text.size(); ++i) {
            const char16_t c = ConstFilterNormalize(text[i]);
            if (c == u' ') continue;
            positions.push_back(i);
            // Follows fail links until some node accepts c; at the root the search stops, and the
            // character is passed over.
            u32 next;
            while ((next = Child(at, c)) == kNone && at) at = m_nodes[at].fail;
            at = next == kNone ? 0 : next;
            for (u32 k = 0, n = m_nodes[at].out; k < n && k < positions.size(); ++k)
                text[positions[positions.size() - 1 - k]] = u'-';
        }
    }

private:
    static constexpr u32 kNone = 0xFFFFFFFF;
    struct Node {
        std::vector<std::pair<char16_t, u32>> edges;
        u32 fail = 0;
        u32 length = 0;
        u32 out = 0;
    };
    u32 Child(u32 n, char16_t c) const {
        const auto& e = m_nodes[n].edges;
        // Zero is the smallest second value, so the search lands on the edge for c whatever child
        // index it carries.
        auto it = std::lower_bound(e.begin(), e.end(), std::pair<char16_t, u32>{c, 0});
        return it != e.end() && it->first == c ? it->second : kNone;
    }
    std::vector<Node> m_nodes;
};

void BM_ConstFilterChat(benchmark::State& state) {
    const auto lines = Lines(FilterWords());
    std::u16string work;
    size_t i = 0;
    for (auto _ : state) {
        work = lines[i++ % lines.size()];
        ConstFilterChat(work.data(), i32(state.range(0)));
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("lines");
}
BENCHMARK(BM_ConstFilterChat)->Arg(1)->Arg(3);

void BM_AhoCorasickMask(benchmark::State& state) {
    const auto words = FilterWords();
    const auto lines = Lines(words);
    // Built outside the loop, so the cost of constructing the automaton is not in the figure.
    const AhoCorasick matcher(words);
    std::u16string work;
    size_t i = 0;
    for (auto _ : state) {
        work = lines[i++ % lines.size()];
        matcher.Mask(work);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("lines");
}
BENCHMARK(BM_AhoCorasickMask);

// Start-up: the sorted indexes of the skills (twice), shop, attributes and feats.
void BM_ConstIndexBuild(benchmark::State& state) {
    static const ConstSkill* byAttribute[CONST_SKILL_COUNT];
    static const ConstSkill* byProfession[CONST_SKILL_COUNT];
    const ConstStore* store[CONST_STORE_COUNT];
    const ConstAttrib* attribs[CONST_ATTRIB_COUNT];
    const ConstFeat* feats[CONST_FEAT_COUNT];
    using namespace ConstData;
    for (auto _ : state) {
        // Each target array has one slot per record of its table, and the lambda supplies the sort
        // key.
        ConstSortIndex(kSkills, CONST_SKILL_COUNT, byAttribute, [](const ConstSkill& s) { return u32(s.attribute); });
        ConstSortIndex(kSkills, CONST_SKILL_COUNT, byProfession, [](const ConstSkill& s) { return u32(s.profession); });
        ConstSortIndex(kStore, CONST_STORE_COUNT, store, [](const ConstStore& s) { return u32(s.category); });
        ConstSortIndex(kAttribs, CONST_ATTRIB_COUNT, attribs, [](const ConstAttrib& a) { return a.profession; });
        ConstSortIndex(kFeats, CONST_FEAT_COUNT, feats, [](const ConstFeat& f) { return f.value; });
        benchmark::DoNotOptimize(byAttribute[0]);
        benchmark::DoNotOptimize(feats[0]);
    }
}
BENCHMARK(BM_ConstIndexBuild)->Unit(benchmark::kMicrosecond);

}  // namespace
