// Test-only writers of the terrain's coded streams: a growing bit writer over the codec's own,
// a canonical-code encoder built from symbol frequencies, and a height-stream writer from chosen
// transform coefficients (the content tools' forward transform is not needed to test decoding).
#pragma once
#include <algorithm>
#include <array>
#include <map>
#include <queue>
#include <vector>

#include "Engine/Map/Terrain/TrnCodec.h"

namespace trntest {

// Bits most significant first into a byte vector, through TrnBitWrite.
class BitSink {
public:
    explicit BitSink(size_t capacity = 1 << 20) : m_bytes(capacity) {
        TrnBitWriterOpen(&m_writer, m_bytes.data(), m_bytes.data() + m_bytes.size());
    }
    void Put(u32 n, u32 value) {
        while (n > 16) {
            n -= 16;
            TrnBitWrite(&m_writer, 16, (value >> n) & 0xFFFF);
        }
        TrnBitWrite(&m_writer, n, n < 32 ? value & ((1u << n) - 1) : value);
        m_bits += n;
    }
    void Align() {
        if (m_bits % 8) Put(8 - m_bits % 8, 0);
    }
    u64 Bits() const { return m_bits; }
    std::vector<u8> Finish() {
        const u32 n = TrnBitFlush(&m_writer);
        return std::vector<u8>(m_bytes.begin(), m_bytes.begin() + n);
    }

private:
    std::vector<u8> m_bytes;
    TrnBitWriter m_writer;
    u64 m_bits = 0;
};

// A canonical code: lengths per symbol, then codes assigned length by length in list order.
struct Code {
    u32 longest = 1;
    std::vector<std::vector<u32>> byLength;     // [length] -> symbols in list order
    std::map<u32, std::pair<u32, u32>> codeOf;  // symbol -> (code, length)

    void Assign() {
        u32 code = 0;
        for (u32 l = 1; l <= longest; ++l) {
            for (u32 s : byLength[l]) codeOf[s] = {code++, l};
            code <<= 1;
        }
    }
    // The length table as the decoder reads it: w - 1 in n bits, the counts, the symbols.
    void WriteLengths(BitSink* sink, u32 n, u32 symbolBits) const {
        u32 maxCount = 1;
        for (u32 l = 1; l <= longest; ++l) maxCount = std::max<u32>(maxCount, u32(byLength[l].size()));
        u32 w = 1;
        while ((u64(1) << w) <= maxCount) ++w;
        sink->Put(n, w - 1);
        for (u32 l = 1; l <= longest; ++l) sink->Put(w, u32(byLength[l].size()));
        for (u32 l = 1; l <= longest; ++l)
            for (u32 s : byLength[l]) sink->Put(symbolBits, s);
    }
    void Write(BitSink* sink, u32 symbol) const {
        const auto& c = codeOf.at(symbol);
        sink->Put(c.second, c.first);
    }
};

// From explicit lengths: {symbol, length} in list order.
inline Code CodeFromLengths(u32 longest, const std::vector<std::pair<u32, u32>>& lengths) {
    Code code;
    code.longest = longest;
    code.byLength.assign(longest + 1, {});
    for (auto [s, l] : lengths) code.byLength[l].push_back(s);
    code.Assign();
    return code;
}

// Huffman lengths from frequencies; flat lengths when the tree grows deeper than `longest`.
inline Code CodeFromFrequencies(const std::map<u32, u64>& freq, u32 longest) {
    std::vector<std::pair<u32, u32>> lengths;
    if (freq.size() == 1) {
        lengths.push_back({freq.begin()->first, 1});
    } else {
        struct Node {
            u64 weight;
            std::vector<u32> symbols;
        };
        auto cmp = [](const Node& a, const Node& b) { return a.weight > b.weight; };
        std::priority_queue<Node, std::vector<Node>, decltype(cmp)> heap(cmp);
        std::map<u32, u32> depth;
        for (auto [s, f] : freq) heap.push({f, {s}});
        while (heap.size() > 1) {
            Node a = heap.top();
            heap.pop();
            Node b = heap.top();
            heap.pop();
            for (u32 s : a.symbols) ++depth[s];
            for (u32 s : b.symbols) ++depth[s];
            a.symbols.insert(a.symbols.end(), b.symbols.begin(), b.symbols.end());
            heap.push({a.weight + b.weight, a.symbols});
        }
        u32 deepest = 0;
        for (auto [s, d] : depth) deepest = std::max(deepest, d);
        u32 flat = 1;
        while ((u64(1) << flat) < freq.size()) ++flat;
        for (auto [s, d] : depth) lengths.push_back({s, deepest > longest ? flat : d});
    }
    u32 l = 1;
    for (auto [s, len] : lengths) l = std::max(l, len);
    return CodeFromLengths(std::max(l, longest), lengths);
}

// One 4 x 4 block's coefficients c[4r + k].
using Block = std::array<i32, 16>;

inline u32 BitsFor(u32 span) {
    u32 bits = 1;
    while (bits < 16 && (u64(1) << bits) <= span) ++bits;
    return bits;
}

// Writes one chunk of 64 blocks (block rows top to bottom, blocks west to east). Coefficients
// 1..15 outside -512..510 go through the escape.
inline void WriteHeightChunk(BitSink* sink, const std::vector<Block>& blocks) {
    i32 lo0 = blocks[0][0], hi0 = lo0, lo1 = 0, hi1 = 0;
    bool anyEscape = false;
    std::map<u32, u64> freq;
    for (const Block& b : blocks) {
        lo0 = std::min(lo0, b[0]);
        hi0 = std::max(hi0, b[0]);
        for (u32 k = 1; k < 16; ++k) {
            const i32 s = b[k] + TRN_HEIGHT_SYMBOL_BIAS;
            if (s >= 0 && s < i32(TRN_HEIGHT_ESCAPE)) {
                ++freq[u32(s)];
            } else {
                ++freq[TRN_HEIGHT_ESCAPE];
                lo1 = anyEscape ? std::min(lo1, b[k]) : b[k];
                hi1 = anyEscape ? std::max(hi1, b[k]) : b[k];
                anyEscape = true;
            }
        }
    }
    const u32 bits0 = BitsFor(u32(hi0 - lo0));
    const u32 bits1 = BitsFor(u32(hi1 - lo1));
    sink->Put(16, u32(u16(i16(lo0))));
    sink->Put(4, bits0 - 1);
    sink->Put(16, u32(u16(i16(lo1))));
    sink->Put(4, bits1 - 1);
    sink->Align();
    const Code code = CodeFromFrequencies(freq, TRN_HEIGHT_LONGEST_CODE);
    Code table = code;
    table.longest = TRN_HEIGHT_LONGEST_CODE;
    table.byLength.resize(TRN_HEIGHT_LONGEST_CODE + 1);
    table.WriteLengths(sink, TRN_HEIGHT_WIDTH_BITS, 10);
    for (const Block& b : blocks) {
        sink->Put(bits0, u32(b[0] - lo0));
        for (u32 k = 1; k < 16; ++k) {
            const i32 s = b[k] + TRN_HEIGHT_SYMBOL_BIAS;
            if (s >= 0 && s < i32(TRN_HEIGHT_ESCAPE)) {
                code.Write(sink, u32(s));
            } else {
                code.Write(sink, TRN_HEIGHT_ESCAPE);
                sink->Put(bits1, u32(b[k] - lo1));
            }
        }
    }
    sink->Align();
}

// The samples of a chunk by a double-precision evaluation of the inverse transform, row-major.
inline std::vector<double> ExpectedChunk(const std::vector<Block>& blocks) {
    std::vector<double> out(32 * 32);
    for (u32 bi = 0; bi < 64; ++bi) {
        const Block& c = blocks[bi];
        double t[4][4];
        for (u32 k = 0; k < 4; ++k) {
            const double a = c[k], b = c[4 + k], cc = c[8 + k], d = c[12 + k];
            t[0][k] = a - b - cc;
            t[1][k] = a - b + cc;
            t[2][k] = a + b - d;
            t[3][k] = a + b + d;
        }
        for (u32 j = 0; j < 4; ++j) {
            const double a = t[j][0], b = t[j][1], cc = t[j][2], d = t[j][3];
            const double s[4] = {a - b - cc, a - b + cc, a + b - d, a + b + d};
            for (u32 k = 0; k < 4; ++k) out[((bi / 8) * 4 + j) * 32 + (bi % 8) * 4 + k] = s[k];
        }
    }
    return out;
}

}  // namespace trntest
