// Compressed streams: round trips, hand-built streams, the compressor's choices and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Base/compress/CmpApi.h"
#include "Base/compress/CmpHuff.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Log.h"
#include "Base/compress/tests/CmpCorpus.h"

namespace {

using cmpcorpus::Bytes;
using cmpcorpus::BinaryCorpus;
using cmpcorpus::Changed;
using cmpcorpus::RandomCorpus;
using cmpcorpus::RunCorpus;
using cmpcorpus::TextCorpus;

// ---- Log capture --------------------------------------------------------------------------

int g_corruptLines = 0;
// The listener is a plain function and cannot carry state, so the count lives in a global.
void CountCorrupt(int level, const char16_t* text) {
    if (level == 2 && std::u16string(text).find(u"CmpDecompress(): corrupt data") != std::u16string::npos)
        ++g_corruptLines;
}
// Counts the corrupt-data lines logged during its own lifetime. Two live objects would share one
// counter, and creating the second would reset it.
struct CorruptLog {
    CorruptLog() {
        g_corruptLines = 0;
        LogAddListener(CountCorrupt);
    }
    ~CorruptLog() { LogRemoveListener(CountCorrupt); }
};

// ---- Stream building by the format's rules ------------------------------------------------

// 32-bit little-endian words, filled from the most significant bit.
struct StreamWriter {
    Bytes bytes;
    u32 word = 0;
    u32 used = 0;
    // Writes the low bits of value, highest first; a width of 0 writes nothing. Put(0, 4) and
    // Put(2, 4) make 0x02 the top byte of the first word, which is byte 3 of the stream.
    void Put(u32 value, u32 bits) {
        for (u32 i = bits; i-- > 0;) {
            word = word << 1 | ((value >> i) & 1);
            if (++used == 32) Flush();
        }
    }
    // Stores the word as it stands without aligning a partly filled one, so Finish must pad to 32
    // bits first.
    void Flush() {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<u8>(word >> (8 * i)));
        word = 0;
        used = 0;
    }
    Bytes Finish() {
        // The padding reaches bit 32 and so makes Put flush the last word. On a word boundary
        // nothing is added.
        if (used) Put(0, 32 - used);
        return bytes;
    }
};

// Codes as the format assigns them: shortest first, ascending symbols within a length, from the
// value 1 at length 1 downward, and c = 2c + 1 between lengths.
std::vector<u32> AssignCodes(const u8* lengths, u32 n) {
    std::vector<u32> codes(n, 0);
    u64 c = 1;
    for (u32 len = 1; len <= 31; ++len) {
        for (u32 s = 0; s < n; ++s)
            if (lengths[s] == len) codes[s] = static_cast<u32>(c--);
        // After a length is done, c is the largest prefix still free, and 2c + 1 is its largest
        // extension by one bit. With three codes of length 2 and two of length 3, c goes 1, then
        // 3, giving 11, 10, 01; c is now 0, so length 3 starts at 001 and then 000. A complete
        // code leaves c at -1, which 2c + 1 keeps, and unsigned wraparound makes that well
        // defined.
        c = 2 * c + 1;
    }
    return codes;
}

const std::vector<u32>& RunCodes() {
    static std::vector<u32> codes = AssignCodes(CmpRunByteLengths(), 256);
    return codes;
}

// g holds a code length in its low 5 bits and the run length minus 1 in its high 3 bits.
void PutRunByte(StreamWriter& w, u32 g) {
    w.Put(RunCodes()[g], CmpRunByteLengths()[g]);
}

// A table: N, then run bytes from symbol N - 1 down to 0, runs of up to 8 equal lengths.
void PutTable(StreamWriter& w, const std::vector<u8>& lengths) {
    u32 n = static_cast<u32>(lengths.size());
    w.Put(n, 16);
    i32 s = static_cast<i32>(n) - 1;
    while (s >= 0) {
        u32 run = 1;
        while (run < 8 && s - static_cast<i32>(run) >= 0 && lengths[s - run] == lengths[s]) ++run;
        // Three bits hold run - 1, hence the limit of 8. Three symbols of length 2 become 2 | 2 <<
        // 5 = 66. A longer stretch of equal lengths simply takes several run bytes.
        PutRunByte(w, lengths[s] | (run - 1) << 5);
        s -= static_cast<i32>(run);
    }
}

// Symbols not listed get length 0. With an empty list the table stands for its last symbol, n - 1,
// which is then decoded without reading bits; many streams below rely on this.
std::vector<u8> Lengths(u32 n, std::initializer_list<std::pair<u32, u8>> set) {
    std::vector<u8> l(n, 0);
    for (auto [s, len] : set) l[s] = len;
    return l;
}

// ---- A tracing reader of streams, written from the format's rules -------------------------

struct TraceSymbol {
    int kind;   // 0 literal, 1 local match, 2 dictionary match
    u32 value;  // byte, or match length
    i64 where;  // distance value, or signed dictionary offset
    // For a local match this is the distance symbol, and for a literal it is 0.
    u32 positionSymbol;
};
struct TraceBlock {
    // The block's 4-bit size field: it promises (k + 1) * 4096 symbols, though the last block may
    // hold fewer.
    u32 k;
    std::vector<TraceSymbol> symbols;
};

struct StreamReader {
    const Bytes& s;
    u64 pos = 0;
    u32 Bit() {
        u64 w = pos / 32;
        u32 b = pos % 32;
        ++pos;
        // Past the last whole word the stream reads as zero bits, and a trailing partial word is
        // ignored. pos still advances, so callers need no end check.
        if (w * 4 + 4 > s.size()) return 0;
        // The last byte is cast before its shift because shifting a promoted int by 24 could reach
        // the sign bit.
        u32 word = s[w * 4] | s[w * 4 + 1] << 8 | s[w * 4 + 2] << 16 | static_cast<u32>(s[w * 4 + 3]) << 24;
        return (word >> (31 - b)) & 1;
    }
    u32 Get(u32 n) {
        u32 v = 0;
        for (u32 i = 0; i < n; ++i) v = v << 1 | Bit();
        return v;
    }
};

struct TraceCode {
    // The length is part of the key because equal values of different lengths are different codes:
    // 1 and 01 both have the value 1.
    std::map<std::pair<u32, u32>, u32> codes;  // (length, code) -> symbol
    // When not -1, the symbol that every Decode call returns without consuming input.
    int single = -1;
    // Adds one bit at a time until the pair of length and value is known. The first hit is the
    // right one because no code is a prefix of another.
    u32 Decode(StreamReader& r) const {
        if (single >= 0) return static_cast<u32>(single);
        u32 v = 0;
        for (u32 len = 1; len <= 31; ++len) {
            v = v << 1 | r.Bit();
            auto it = codes.find({len, v});
            if (it != codes.end()) return it->second;
        }
        // The failure is recorded, and returning symbol 0 lets the trace run on to its end.
        ADD_FAILURE() << "no code";
        return 0;
    }
    void Build(const std::vector<u8>& lengths) {
        codes.clear();
        single = -1;
        std::vector<u32> c = AssignCodes(lengths.data(), static_cast<u32>(lengths.size()));
        bool any = false;
        for (u32 s = 0; s < lengths.size(); ++s)
            if (lengths[s]) {
                codes[{lengths[s], c[s]}] = s;
                any = true;
            }
        // A table of one symbol needs no bits whatever length it gives. A longer table with all
        // lengths 0 stands for its last symbol. An empty table sets neither codes nor single, so
        // decoding from it is a failure.
        if (lengths.size() == 1)
            single = 0;
        else if (!any && !lengths.empty())
            single = static_cast<int>(lengths.size() - 1);
    }
};

TraceCode ReadTraceTable(StreamReader& r) {
    // The run-byte code is fixed and not part of the stream, so it is built once and kept.
    static TraceCode runs = [] {
        TraceCode t;
        t.Build(std::vector<u8>(CmpRunByteLengths(), CmpRunByteLengths() + 256));
        return t;
    }();
    u32 n = r.Get(16);
    std::vector<u8> lengths(n, 0);
    // Lengths arrive from the highest symbol down, matching PutTable. s is signed so that the loop
    // can end below 0, and the inner test on s keeps a run from writing before the vector.
    for (i32 s = static_cast<i32>(n) - 1; s >= 0;) {
        u32 g = runs.Decode(r);
        for (u32 i = 0; i <= (g >> 5) && s >= 0; ++i) lengths[s--] = g & 31;
    }
    TraceCode t;
    t.Build(lengths);
    return t;
}

// From 4 on, the low bit of m picks one of two ranges per power of two: m = 8 starts at 16 and m =
// 9 at 24. With the extra bits of MagnitudeExtra the ranges join without gaps, as 3 bits take m =
// 8 from 16 to 23.
u32 MagnitudeBase(u32 m) {
    return m < 4 ? m : (2u + (m & 1)) << ((m >> 1) - 1);
}
u32 MagnitudeExtra(u32 m) {
    return m < 4 ? 0 : (m >> 1) - 1;
}
// Base and extra-bit count per length class. The last class stands for 255 alone and needs no
// extra bits, although class 27 reaches the same value as 224 + 31.
const u32 LEN_BASE[29] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20, 24,
                          28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 255};
const u32 LEN_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Works on compressed streams, not on the stored form, which has no header. size must be the size
// of the original data because the stream carries no end mark.
std::vector<TraceBlock> Trace(const Bytes& stream, u32 size) {
    StreamReader r{stream};
    u32 method = r.Get(4);
    u32 p1 = r.Get(4);
    // The second parameter is present in the dictionary method alone; reading it for the plain
    // method would shift everything after it by 4 bits.
    u32 p2 = method == 1 ? r.Get(4) : 0;
    std::vector<TraceBlock> blocks;
    u64 produced = 0;
    while (produced < size) {
        // The tables must be read in stream order: main, distance, then position for the
        // dictionary method. Declarators in one declaration are initialised from left to right, so
        // this line keeps that order.
        TraceCode mainCode = ReadTraceTable(r), distCode = ReadTraceTable(r), posCode;
        if (method == 1) posCode = ReadTraceTable(r);
        TraceBlock b;
        b.k = r.Get(4);
        // The second condition ends the last block early, since it can promise more symbols than
        // the data has left.
        for (u32 i = 0; i < (b.k + 1) * 4096 && produced < size; ++i) {
            u32 sym = mainCode.Decode(r);
            if (sym < 256) {
                b.symbols.push_back({0, sym, 0, 0});
                ++produced;
                continue;
            }
            bool dict = sym >= 285;
            // The main alphabet has 256 literals, then 29 local length classes from 256, then 29
            // dictionary length classes from 285 to 313.
            u32 lc = sym - (dict ? 285 : 256);
            // The parameters are the shortest match length minus 1. With p1 = 2, symbol 256 means
            // 0 + 2 + 1 = 3 bytes and symbol 284 means 255 + 2 + 1 = 258; with p2 = 5, symbol 313
            // means 261.
            u32 len = LEN_BASE[lc] + r.Get(LEN_EXTRA[lc]) + (dict ? p2 : p1) + 1;
            u32 ds = dict ? posCode.Decode(r) : distCode.Decode(r);
            // A position symbol keeps the sign in its low bit and the magnitude class above it.
            // Symbol 17 is class 8, negative: base 16 with extra bits 4 gives -20. Symbol 1 is
            // class 0, so its offset is 0.
            u32 m = dict ? ds >> 1 : ds;
            i64 v = MagnitudeBase(m) + r.Get(MagnitudeExtra(m));
            if (dict && (ds & 1)) v = -v;
            b.symbols.push_back({dict ? 2 : 1, len, v, ds});
            produced += len;
        }
        blocks.push_back(b);
    }
    return blocks;
}

// ---- Corpora ------------------------------------------------------------------------------

using CorpusFn = Bytes (*)(u32, u32);
struct Corpus {
    const char* name;
    CorpusFn make;
};
const Corpus CORPORA[] = {
    {"text", TextCorpus}, {"binary", BinaryCorpus}, {"random", RandomCorpus}, {"runs", RunCorpus}};

Bytes Compress(const Bytes& data, const Bytes* dict = nullptr) {
    // The input size is room enough, because data that does not shrink is stored as a plain copy.
    Bytes out(data.size());
    u32 outSize = 0xDEAD;
    CmpCompress(out.data(), &outSize, data.data(), static_cast<u32>(data.size()),
                dict ? dict->data() : nullptr, dict ? static_cast<u32>(dict->size()) : 0, 0);
    EXPECT_LE(outSize, data.size());
    out.resize(outSize);
    return out;
}

// out must already have the expected size, since the decoder takes it from the caller and not from
// the stream.
int Decompress(const Bytes& stream, Bytes* out, const Bytes* dict = nullptr) {
    return CmpDecompress(out->data(), static_cast<u32>(out->size()), stream.data(),
                         static_cast<u32>(stream.size()), dict ? dict->data() : nullptr,
                         dict ? static_cast<u32>(dict->size()) : 0);
}

void ExpectRoundTrip(const Bytes& data, const Bytes* dict, const std::string& what) {
    Bytes stream = Compress(data, dict);
    // Equal sizes mean the stored form. A compressed stream consists of whole 32-bit words and
    // must save at least 4 bytes.
    if (stream.size() != data.size()) {
        EXPECT_LE(stream.size() + 4, data.size()) << what;
        EXPECT_EQ(stream.size() % 4, 0u) << what;
    }
    // The filler makes bytes the decoder leaves unwritten show up in the comparison.
    Bytes back(data.size(), 0xCC);
    ASSERT_EQ(Decompress(stream, &back, dict), 1) << what;
    EXPECT_TRUE(back == data) << what;
}

// ---- Round trips --------------------------------------------------------------------------

TEST(CmpRoundTrip, EveryCorpusSmallAndMediumSizesBothMethods) {
    // Sizes 1 to 16 cover each remainder modulo the 4-byte word, including inputs too short to
    // save a word.
    const u32 sizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 4096, 1u << 20};
    for (const Corpus& c : CORPORA) {
        for (u32 size : sizes) {
            Bytes data = c.make(size, size);
            std::string what = std::string(c.name) + " " + std::to_string(size);
            ExpectRoundTrip(data, nullptr, what + " plain");
            // Below 100 bytes Changed alters nothing, so the small sizes are tested against a
            // dictionary equal to the data.
            Bytes dict = Changed(data, size + 1);
            ExpectRoundTrip(data, &dict, what + " dictionary");
        }
    }
}

TEST(CmpRoundTrip, LargeInputs) {
#if defined(QZ_SANITIZE)
    // The sanitizers make the full size too slow; bench_compress_large checks it optimised.
    const u32 size = 8u << 20;
#else
    const u32 size = 63u << 20;
#endif
    Bytes text = TextCorpus(size, 7);
    ExpectRoundTrip(text, nullptr, "text plain");
    Bytes dict = Changed(text, 8);
    ExpectRoundTrip(text, &dict, "text dictionary");
    ExpectRoundTrip(RandomCorpus(size / 4, 9), nullptr, "random plain");
    ExpectRoundTrip(RunCorpus(size / 4, 10), nullptr, "runs plain");
}

TEST(CmpRoundTrip, PropertyOverRandomStructuredData) {
    std::mt19937 rng(12345);
    for (int iter = 0; iter < 60; ++iter) {
        u32 size = 1 + rng() % 20000;
        Bytes data(size);
        // Pieces of random bytes, runs and copies of earlier pieces.
        for (u32 i = 0; i < size;) {
            u32 kind = rng() % 3, len = std::min<u32>(size - i, 1 + rng() % 300);
            for (u32 j = 0; j < len; ++j, ++i) {
                // The first 300 bytes are drawn directly, so the copies below, which reach back at
                // most 201 bytes, stay inside the array. Just 7 byte values occur, which leaves
                // plenty to compress.
                if (kind == 0 || i < 300)
                    data[i] = static_cast<u8>(rng() % 7);
                else if (kind == 1)
                    data[i] = data[i - 1];
                else
                    data[i] = data[i - 1 - (rng() % 3 == 0 ? 0 : 200)];
            }
        }
        std::string what = "iteration " + std::to_string(iter);
        ExpectRoundTrip(data, nullptr, what);
        Bytes dict = Changed(data, iter);
        dict.resize(std::max<size_t>(dict.size() / 2 + 1, dict.size() - rng() % 100));
        ExpectRoundTrip(data, &dict, what + " dictionary");
    }
}

// ---- Stored form and method choice ---------------------------------------------------------

TEST(CmpStored, EmptyAndIncompressibleDataIsCopied) {
    Bytes empty;
    u32 outSize = 77;
    u8 dummy = 0;
    // A null source is accepted when its size is 0.
    CmpCompress(&dummy, &outSize, nullptr, 0, nullptr, 0, 0);
    EXPECT_EQ(outSize, 0u);
    // Decoding nothing succeeds, even with null pointers throughout.
    EXPECT_EQ(CmpDecompress(nullptr, 0, nullptr, 0, nullptr, 0), 1);

    Bytes random = RandomCorpus(5000, 3);
    Bytes stream = Compress(random);
    ASSERT_EQ(stream.size(), random.size());
    EXPECT_TRUE(stream == random);
    Bytes back(random.size());
    EXPECT_EQ(Decompress(stream, &back), 1);
    EXPECT_TRUE(back == random);
}

TEST(CmpStored, DictionaryOutsideFactorTwoFallsBackToThePlainMethod) {
    Bytes data = TextCorpus(10000, 1);
    Bytes small(data.begin(), data.begin() + 4000);  // 2 x 4000 < 10000
    Bytes stream = Compress(data, &small);
    ASSERT_LT(stream.size(), data.size());
    // The method is the stream's first 4 bits. Words are filled from the top and stored low byte
    // first, so it sits in the high half of byte 3.
    EXPECT_EQ(stream[3] >> 4, CMP_METHOD_PLAIN);
    Bytes back(data.size());
    // Decoding without a dictionary succeeds, which shows that the stream does not depend on one.
    EXPECT_EQ(Decompress(stream, &back), 1);
    EXPECT_TRUE(back == data);
}

TEST(CmpDictionary, SmallChangesGiveASmallFractionOfThePlainStream) {
    Bytes base = BinaryCorpus(2u << 20, 5);
    // Replacing every third byte with the top 8 bits of a multiplied index breaks up the records'
    // regular pattern. The plain method then finds little to match, while the dictionary still
    // holds nearly the same bytes.
    for (u32 i = 0; i < base.size(); i += 3) base[i] = static_cast<u8>(i * 2654435761u >> 24);
    Bytes changed = Changed(base, 6);
    size_t plain = Compress(changed).size();
    size_t delta = Compress(changed, &base).size();
    EXPECT_LT(delta * 4, plain) << delta << " vs " << plain;
}

// ---- Hand-built streams ---------------------------------------------------------------------

TEST(CmpFormat, RunByteCodeFollowsTheAssignmentRule) {
    const u8* len = CmpRunByteLengths();
    const std::vector<u32>& codes = RunCodes();
    EXPECT_EQ(len[8], 3);
    // Value 8 is the lowest value of length 3 and so gets the highest code. The three codes of
    // that length are 7, 6 and 5, leaving c at 4, so length 4 starts at 2 * 4 + 1 = 9, which is
    // the code of value 0.
    EXPECT_EQ(codes[8], 0b111u);
    EXPECT_EQ(len[0], 4);
    EXPECT_EQ(codes[0], 0b1001u);
    // The code is complete with the listed number of values per length.
    const u32 perLength[17] = {0, 0, 0, 3, 4, 4, 8, 7, 6, 10, 16, 13, 7, 6, 4, 8, 160};
    u32 count[17] = {};
    u64 kraft = 0;
    for (u32 g = 0; g < 256; ++g) {
        // Checked first because a longer length would index past count and make the shift below
        // negative.
        ASSERT_LE(len[g], 16);
        ++count[len[g]];
        // A code of length L fills 2^(16 - L) of the 65,536 slots at depth 16; the three codes of
        // length 3 take 24,576. A sum of exactly 65,536 means that no bit pattern is left over or
        // used twice.
        kraft += 1u << (16 - len[g]);
    }
    EXPECT_EQ(kraft, 1u << 16);
    for (u32 l = 0; l <= 16; ++l) EXPECT_EQ(count[l], perLength[l]) << "length " << l;
}

// "ab", a match of 3 bytes at distance value 1 ("aba"), "c", then a match of 258 bytes at the
// same distance; the distance table holds one symbol, decoded without reading bits.
Bytes PlainKnownStream() {
    StreamWriter w;
    w.Put(0, 4);
    // Parameter 2 makes 3 the shortest match, so symbol 256 copies 3 bytes and symbol 284 copies
    // 258.
    w.Put(2, 4);
    PutTable(w, Lengths(285, {{'a', 2}, {'b', 2}, {'c', 2}, {256, 3}, {284, 3}}));
    PutTable(w, Lengths(2, {}));  // only symbol 1, with a code of length 0
    // k = 0 promises 4,096 symbols, but the output size ends the block after five.
    w.Put(0, 4);
    // Length 2 in ascending symbol order: a 11, b 10, c 01; then length 3: 256 001, 284 000.
    w.Put(0b11, 2);
    w.Put(0b10, 2);
    // Distance value 1 means two bytes back. The match is longer than that, so it reads bytes it
    // has just written: "ab" grows by "aba".
    w.Put(0b001, 3);
    w.Put(0b01, 2);
    w.Put(0b000, 3);
    return w.Finish();
}

TEST(CmpFormat, KnownPlainStreamDecodes) {
    Bytes stream = PlainKnownStream();
    std::string expected = "ababac";
    // The last two bytes before the long match are "ac", so its 258 bytes are 129 repeats of that
    // pair.
    for (int i = 0; i < 129; ++i) expected += "ac";
    Bytes out(expected.size());
    ASSERT_EQ(Decompress(stream, &out), 1);
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);
}

// Five dictionary matches of 261 bytes (the main table's one symbol, 313, has a code of length 0):
// offset +300 lies far from Q = 0, so P only advances; then 0, 0 (exactly 261 from Q), -20 and 0,
// each near Q, so P follows the match.
Bytes DictKnownStream() {
    StreamWriter w;
    w.Put(1, 4);
    w.Put(2, 4);
    w.Put(5, 4);
    PutTable(w, Lengths(314, {}));
    PutTable(w, Lengths(0, {}));
    PutTable(w, Lengths(33, {{1, 1}, {17, 2}, {32, 2}}));  // 1 -> "1", 17 -> "01", 32 -> "00"
    w.Put(0, 4);
    w.Put(0b00, 2);  // symbol 32: m = 16, base 256, 7 extra bits
    // 256 + 44 = 300.
    w.Put(44, 7);    // +300
    w.Put(0b1, 1);   // 0
    w.Put(0b1, 1);   // 0
    w.Put(0b01, 2);  // symbol 17: m = 8, negative, base 16, 3 extra bits
    // 16 + 4 = 20, made negative by the symbol's low bit.
    w.Put(4, 3);     // -20
    w.Put(0b1, 1);   // 0
    return w.Finish();
}

TEST(CmpFormat, KnownDictionaryStreamFollowsThePredictionRule) {
    Bytes dict(1300);
    // The i >> 8 term breaks the period of 256 that i * 7 alone would have, so a copy from 256
    // bytes away differs.
    for (u32 i = 0; i < dict.size(); ++i) dict[i] = static_cast<u8>(i * 7 + (i >> 8));
    Bytes stream = DictKnownStream();
    Bytes out(5 * 261);
    ASSERT_EQ(Decompress(stream, &out, &dict), 1);
    Bytes expected;
    // The predictions are 0, 261, 522, 783 and 1024; adding the offsets 300, 0, 0, -20 and 0 gives
    // these starts. Had P followed the first match, the second would start at 561.
    for (u32 start : {300u, 261u, 522u, 763u, 1024u})
        expected.insert(expected.end(), &dict[start], &dict[start] + 261);
    EXPECT_TRUE(out == expected);
}

// ---- The compressor's choices --------------------------------------------------------------

TEST(CmpCompressor, RepeatedByteIsALiteralThenMatchesAtDistanceZero) {
    Bytes data(10000, 'z');
    Bytes stream = Compress(data);
    ASSERT_LT(stream.size(), 100u);
    auto blocks = Trace(stream, static_cast<u32>(data.size()));
    ASSERT_EQ(blocks.size(), 1u);
    const auto& s = blocks[0].symbols;
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[0].kind, 0);
    EXPECT_EQ(s[0].value, 'z');
    for (size_t i = 1; i < s.size(); ++i) {
        EXPECT_EQ(s[i].kind, 1);
        // Distance value 0 is one byte back, so each match overlaps its own output and repeats the
        // byte.
        EXPECT_EQ(s[i].where, 0);
    }
}

// A de Bruijn sequence over 64 byte values repeats no 3-byte string, so every symbol is a literal.
Bytes NoRepeats(u32 size) {
    // The full sequence has 64^3 = 262,144 bytes, and callers must ask for no more, or the resize
    // would pad with repeating zeros. With 64 values a literal needs about 6 bits, so the data
    // still compresses without any match.
    const u32 k = 64, n = 3;
    std::vector<u32> a(k * n, 0);
    Bytes seq;
    // The usual recursive construction: t is the position being filled and p the period of the
    // prefix so far. std::function is used because the lambda calls itself.
    std::function<void(u32, u32)> db = [&](u32 t, u32 p) {
        if (t > n) {
            // A prefix is added when its period divides n. The sequence starts with 0 (period 1),
            // then 0 0 1, 0 0 2 and so on (period 3).
            if (n % p == 0)
                for (u32 j = 1; j <= p; ++j) seq.push_back(static_cast<u8>(a[j]));
        } else {
            // Repeating the value one period back keeps p; each larger value in the loop below
            // starts a new period of length t.
            a[t] = a[t - p];
            db(t + 1, p);
            for (u32 j = a[t - p] + 1; j < k; ++j) {
                a[t] = j;
                db(t + 1, t);
            }
        }
    };
    db(1, 1);
    seq.resize(size);
    return seq;
}

TEST(CmpCompressor, FullBlockOf65536SymbolsHasK15) {
    // One block holds at most (15 + 1) * 4096 = 65,536 symbols, so the 1,000 further literals need
    // a second block.
    Bytes data = NoRepeats(65536 + 1000);
    Bytes stream = Compress(data);
    ASSERT_LT(stream.size(), data.size());
    auto blocks = Trace(stream, static_cast<u32>(data.size()));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].k, 15u);
    EXPECT_EQ(blocks[0].symbols.size(), 65536u);
    EXPECT_EQ(blocks[1].k, 0u);  // the last block promises 4,096 symbols, 1,000 remain
    EXPECT_EQ(blocks[1].symbols.size(), 1000u);
    Bytes back(data.size());
    EXPECT_EQ(Decompress(stream, &back), 1);
    EXPECT_TRUE(back == data);
}

TEST(CmpCompressor, DataEqualToItsDictionaryBecomesLongMatchesAtOffsetZero) {
    // Without repeated 3-byte strings there are no local matches to compete with the dictionary.
    Bytes data = NoRepeats(20000);
    Bytes stream = Compress(data, &data);
    auto blocks = Trace(stream, static_cast<u32>(data.size()));
    u32 dictMatches = 0, longest = 0;
    for (const auto& b : blocks)
        for (const auto& s : b.symbols) {
            if (s.kind != 2) continue;
            ++dictMatches;
            longest = std::max(longest, s.value);
            EXPECT_EQ(s.positionSymbol, 1u);
            EXPECT_EQ(s.where, 0);
            EXPECT_LE(s.value, 261u);
        }
    EXPECT_EQ(longest, 261u);
    // 76 matches of 261 bytes cover 19,836 of the 20,000 bytes, so there can be no fewer than 76.
    EXPECT_GE(dictMatches, 20000u / 261);
}

TEST(CmpHuffman, LengthsStayWithin31BitsAndComplete) {
    // Fibonacci frequencies would make a 44-level tree.
    u32 freq[45];
    freq[0] = freq[1] = 1;
    // The 45 frequencies add up to 2,971,215,072, which still fits in 32 bits; one more entry
    // would overflow the total.
    for (int i = 2; i < 45; ++i) freq[i] = freq[i - 1] + freq[i - 2];
    u8 len[45];
    CmpHuffLengths(freq, 45, len);
    u64 kraft = 0;
    for (int i = 0; i < 45; ++i) {
        ASSERT_GE(len[i], 1);
        ASSERT_LE(len[i], 31);
        // Each length is counted in units of 2^-31, so length 1 adds 2^30 and a complete code adds
        // up to 2^31. The limit checked above keeps the shift from going negative.
        kraft += 1ull << (31 - len[i]);
        if (i) {
            // Frequencies never fall with rising i, so lengths must never rise.
            EXPECT_LE(len[i], len[i - 1]) << "a more frequent symbol got a longer code";
        }
    }
    EXPECT_EQ(kraft, 1ull << 31);

    u32 one[5] = {0, 0, 9, 0, 0};
    CmpHuffLengths(one, 5, len);
    // A lone used symbol gets length 0, not 1, matching tables whose single symbol is decoded
    // without bits.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(len[i], 0);
}

// ---- Bad input -----------------------------------------------------------------------------

struct BadCase {
    const char* name;
    Bytes stream;
    // Output size to ask for. It must exceed the stream's size, because a longer stream is a
    // failed check and an equal one is the stored form.
    u32 size;
    bool dictionary;
};

std::vector<BadCase> BadCases() {
    std::vector<BadCase> cases;
    for (u32 method = 2; method < 16; ++method) {
        StreamWriter w;
        w.Put(method, 4);
        w.Put(2, 4);
        cases.push_back({"method above 1", w.Finish(), 100, false});
    }
    {
        StreamWriter w;  // N above the plain alphabet
        w.Put(0, 4);
        w.Put(2, 4);
        // The plain method's main alphabet has 256 + 29 = 285 symbols.
        w.Put(286, 16);
        cases.push_back({"N exceeds the alphabet", w.Finish(), 100, false});
    }
    {
        StreamWriter w;  // a run of 8 when only 3 symbols remain
        w.Put(0, 4);
        w.Put(2, 4);
        w.Put(3, 16);
        PutRunByte(w, 1 | 7 << 5);
        cases.push_back({"run below symbol 0", w.Finish(), 100, false});
    }
    {
        StreamWriter w;  // three codes of length 1
        w.Put(0, 4);
        w.Put(2, 4);
        // Each code of length 1 takes half of the code space, so the third has no room.
        PutTable(w, Lengths(3, {{0, 1}, {1, 1}, {2, 1}}));
        cases.push_back({"over-subscribed code", w.Finish(), 100, false});
    }
    {
        StreamWriter w;  // two codes of length 2
        w.Put(0, 4);
        w.Put(2, 4);
        // Two codes of length 2 fill half of the code space, and the other bit patterns would have
        // no symbol.
        PutTable(w, Lengths(3, {{0, 2}, {2, 2}}));
        cases.push_back({"incomplete code", w.Finish(), 100, false});
    }
    // Builds a stream whose tables each hold one symbol that needs no bits, so the same match
    // repeats until the decoder refuses it. The main symbol is mainSymbol and the distance symbol
    // is distSymbols - 1; a count of 0 gives an empty distance table.
    auto single = [](u32 mainSymbol, u32 distSymbols, std::initializer_list<u32> tail, bool dict) {
        StreamWriter w;
        w.Put(dict ? 1 : 0, 4);
        w.Put(2, 4);
        if (dict) w.Put(5, 4);
        PutTable(w, Lengths(mainSymbol + 1, {}));
        PutTable(w, Lengths(distSymbols, {}));
        if (dict) PutTable(w, Lengths(2, {}));  // position symbol 1: offset 0
        w.Put(0, 4);
        for (u32 v : tail) w.Put(v, 8);
        return w.Finish();
    };
    cases.push_back({"main symbol 285 in the plain method", single(285, 1, {}, false), 100, false});
    // Symbol 29 already reaches 24,576 + 8,191 = 32,767, the largest distance value; 30 and 31
    // must be refused.
    cases.push_back({"distance symbol 30", single(256, 31, {}, false), 100, false});
    cases.push_back({"distance symbol 31", single(256, 32, {}, false), 100, false});
    // The first symbol is a match, when there is no output yet to copy from.
    cases.push_back({"distance before the start", single(256, 1, {}, false), 100, false});
    {
        StreamWriter w;
        w.Put(0, 4);
        w.Put(2, 4);
        PutTable(w, Lengths(0, {}));
        PutTable(w, Lengths(0, {}));
        cases.push_back({"empty main table", w.Finish(), 100, false});
    }
    // Symbol 285 copies 0 + 5 + 1 = 6 bytes. The first match fits the 8-byte dictionary, but the
    // second would run from 6 to 12.
    cases.push_back({"dictionary match past the dictionary", single(285, 0, {}, true), 100, true});
    {
        // A literal, then a match of 258 bytes at distance value 0 into an output of 100.
        StreamWriter w;
        w.Put(0, 4);
        w.Put(2, 4);
        PutTable(w, Lengths(285, {{'q', 1}, {284, 1}}));
        PutTable(w, Lengths(1, {}));
        w.Put(0, 4);
        w.Put(0b1, 1);  // 'q' (code 1)
        // One literal and 258 match bytes make 259, more than the 100 requested.
        w.Put(0b0, 1);  // length symbol 284
        cases.push_back({"match past the end", w.Finish(), 100, false});
    }
    {
        StreamWriter w;  // dictionary offset -1 from P = 0
        w.Put(1, 4);
        w.Put(2, 4);
        w.Put(5, 4);
        PutTable(w, Lengths(286, {}));
        PutTable(w, Lengths(0, {}));
        PutTable(w, Lengths(4, {{3, 1}, {0, 1}}));  // symbol 3 (m = 1, negative) has the code 0
        w.Put(0, 4);
        w.Put(0b0, 1);
        cases.push_back({"dictionary position before 0", w.Finish(), 100, true});
    }
    return cases;
}

TEST(CmpBadInput, EveryCaseFailsWithTheLogLine) {
    Bytes dict(8, 'd');
    for (const BadCase& c : BadCases()) {
        // Guards the table itself: a stream that is not shorter than its output would never reach
        // the code under test.
        ASSERT_LT(c.stream.size(), c.size) << c.name;
        // Created anew for each case so that the count starts at 0; a refused stream must log
        // exactly one line.
        CorruptLog log;
        Bytes out(c.size);
        EXPECT_EQ(Decompress(c.stream, &out, c.dictionary ? &dict : nullptr), 0) << c.name;
        EXPECT_EQ(g_corruptLines, 1) << c.name;
    }
}

// Literal 0 (code 1), then 99 literals 1 (code 0) read from the zero bits past the input's last
// whole word; a trailing partial word of ones is not input.
TEST(CmpZeroBits, SymbolsPastTheLastWholeWordDecodeFromZeroBits) {
    StreamWriter w;
    w.Put(0, 4);
    w.Put(2, 4);
    PutTable(w, Lengths(2, {{0, 1}, {1, 1}}));
    PutTable(w, Lengths(0, {}));
    w.Put(0, 4);
    w.Put(0b1, 1);
    Bytes stream = w.Finish();
    // Read as input, these ones would decode as literal 0 and spoil the expected run of 1s.
    stream.insert(stream.end(), {0xFF, 0xFF, 0xFF});
    Bytes expected(100, 1);
    expected[0] = 0;
    CorruptLog log;
    Bytes out(100, 0xCC);
    ASSERT_EQ(Decompress(stream, &out), 1);
    EXPECT_TRUE(out == expected);
    EXPECT_EQ(g_corruptLines, 0);
    // All of it from zero bits: a lone main symbol of length 0 needs no input at all.
    StreamWriter z;
    z.Put(0, 4);
    z.Put(2, 4);
    PutTable(z, Lengths(1, {}));
    Bytes zeros(1000, 0xCC);
    ASSERT_EQ(Decompress(z.Finish(), &zeros), 1);
    EXPECT_TRUE(zeros == Bytes(1000, 0));
}

TEST(CmpBadInput, TruncationsAndBitFlipsOfRealStreamsNeverMisbehave) {
    Bytes data = TextCorpus(30000, 4);
    Bytes dict = Changed(data, 5);
    // The casts give both list elements one type, without which the loop's initializer list could
    // not be deduced.
    for (const Bytes* d : {static_cast<const Bytes*>(nullptr), static_cast<const Bytes*>(&dict)}) {
        Bytes stream = Compress(data, d);
        ASSERT_LT(stream.size(), data.size());
        Bytes out(data.size()), whole(data.size());
        // A cut stream reads zero bits where its words end: it may decode or fail, but exactly as
        // the same stream cut back to its last whole word.
        for (size_t cut = 0; cut < stream.size(); cut += 1 + stream.size() / 40) {
            Bytes part(stream.begin(), stream.begin() + cut);
            // Clearing the two low bits rounds the cut down to a multiple of 4.
            Bytes words(stream.begin(), stream.begin() + (cut & ~size_t{3}));
            int r = Decompress(part, &out, d);
            EXPECT_EQ(r, Decompress(words, &whole, d)) << "cut at " << cut;
            // The contents are compared after success alone; a refused stream promises nothing
            // about the output.
            if (r) {
                EXPECT_TRUE(out == whole) << "cut at " << cut;
            }
        }
        std::mt19937 rng(1);
        for (int i = 0; i < 200; ++i) {
            Bytes bad = stream;
            bad[rng() % bad.size()] ^= static_cast<u8>(1u << (rng() % 8));
            Decompress(bad, &out, d);  // any result, but no fault (the sanitizer build checks)
        }
    }
}

TEST(CmpDeath, MisuseIsAFailedCheck) {
    Bytes buf(64), src(65);
    u32 outSize;
    // A stream longer than its output is misuse by the caller, not corrupt data, so it ends the
    // process instead of returning 0.
    EXPECT_EXIT(CmpDecompress(buf.data(), 64, src.data(), 65, nullptr, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(CmpDecompress(buf.data(), 64, src.data(), 8, nullptr, 5), testing::ExitedWithCode(1), "");
    // The output covers bytes 8 to 39 and the input bytes 0 to 15 of one buffer, and such an
    // overlap is refused.
    EXPECT_EXIT(CmpDecompress(buf.data() + 8, 32, buf.data(), 16, nullptr, 0), testing::ExitedWithCode(1),
                "");
    // The last argument must be 0.
    EXPECT_EXIT(CmpCompress(buf.data(), &outSize, src.data(), 64, nullptr, 0, 1), testing::ExitedWithCode(1),
                "");
    EXPECT_EXIT(CmpCompress(buf.data(), &outSize, buf.data() + 4, 32, nullptr, 0, 0),
                testing::ExitedWithCode(1), "");
}

}  // namespace

// ---- Decoder results recorded from an earlier, plainer decoder ----------------------------

// Damaged and random streams, each decoded once: the result of every case, and the output of every
// case that decodes, go into one CRC-32. The values were recorded from a byte-at-a-time decoder;
// a faster decoder must accept, refuse and produce exactly the same.
TEST(CmpDecoderRecord, DamagedAndRandomStreamsDecodeAsRecorded) {
    u32 crc = 0, decoded = 0, refused = 0;
    auto run = [&](const Bytes& stream, u32 size, const Bytes* dict) {
        Bytes out(size, 0xCC);
        int r = Decompress(stream, &out, dict);
        u8 flag = static_cast<u8>(r);
        // The result goes into the CRC before the output, so a refused case also leaves its mark.
        crc = CrcCompute(crc, &flag, 1);
        if (r) {
            crc = CrcCompute(crc, out.data(), size);
            ++decoded;
        } else {
            ++refused;
        }
    };
    // The recorded totals depend on this seed and on the order of the draws; adding, removing or
    // reordering a case changes them.
    std::mt19937 rng(28);
    CorruptLog log;
    for (const Corpus& c : CORPORA) {
        for (u32 size : {300u, 5000u, 70000u}) {
            Bytes data = c.make(size, size);
            Bytes dict = Changed(data, size + 1);
            for (const Bytes* d : {static_cast<const Bytes*>(nullptr), static_cast<const Bytes*>(&dict)}) {
                Bytes stream = Compress(data, d);
                // Stored streams have no structure to damage, and the size - 1 case below would
                // make them longer than their output.
                if (stream.size() == data.size()) continue;
                run(stream, size, d);
                run(stream, size - 1, d);
                // Asking for 100 bytes too many makes the decoder read on into the padding and the
                // zero bits after the input.
                run(stream, size + 100, d);
                for (int i = 0; i < 40; ++i) {
                    Bytes bad = stream;
                    bad[rng() % bad.size()] ^= static_cast<u8>(1u << (rng() % 8));
                    run(bad, size, d);
                }
                for (int i = 0; i < 10; ++i) {
                    Bytes bad = stream;
                    // Overwrites 4 to 16 bytes, fewer when the damage starts near the end.
                    size_t at = rng() % bad.size(), n = std::min<size_t>(4 + rng() % 13, bad.size() - at);
                    for (size_t k = 0; k < n; ++k) bad[at + k] = static_cast<u8>(rng());
                    run(bad, size, d);
                }
                for (int i = 0; i < 5; ++i) run(Bytes(stream.begin(), stream.begin() + rng() % stream.size()), size, d);
            }
        }
    }
    // Random words behind a valid method and parameters.
    Bytes dict = TextCorpus(4000, 9);
    for (int i = 0; i < 400; ++i) {
        Bytes stream = RandomCorpus(8 + rng() % 2000, rng());
        bool withDict = i % 4 == 3;
        // Sets the method in the high half of byte 3 and leaves the first parameter, in the low
        // half, random.
        stream[3] = static_cast<u8>((withDict ? 0x10 : 0x00) | (stream[3] & 0x0F));
        // The requested size is at least one more than the stream's, so no case counts as stored
        // or as misuse.
        run(stream, static_cast<u32>(stream.size()) + 1 + rng() % 20000, withDict ? &dict : nullptr);
    }
    EXPECT_EQ(decoded, 339u);
    // Together 1,618 cases: the 400 random streams plus 58 for each of 21 compressed streams, so 3
    // of the 24 streams made above were stored and skipped.
    EXPECT_EQ(refused, 1279u);
    EXPECT_EQ(crc, 0x4581B5A7u);
}
