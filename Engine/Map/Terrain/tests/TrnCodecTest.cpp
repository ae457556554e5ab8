/*
 * Checks the terrain codecs: the bit reader and writer, the canonical code tables, the height
 * decoder and the shadow run-length coder. The code tables are read through the bit reader, while
 * height chunks are written by trntest helpers into a BitSink and then decoded and compared with
 * the expected samples. Streams are read most significant bit first. The height and shadow row
 * decoders take a cursor that moves on success and stays put on failure. Random input comes from
 * fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Map/Terrain/TrnCodec.h"
#include "Tools/ContentKit/TrnTestStream.h"

using trntest::BitSink;
using trntest::Block;

namespace {

// The reader works straight from the caller's bytes, so the vector must outlive it.
TrnBitReader Open(const std::vector<u8>& bytes) {
    TrnBitReader r;
    TrnBitReaderOpen(&r, bytes.data(), bytes.data() + bytes.size());
    return r;
}

std::vector<float> Floats(const Array<u8>& out) {
    std::vector<float> f(out.Count() / 4);
    for (size_t i = 0; i < f.size(); ++i) f[i] = LeReadF32(out.Data() + 4 * i);
    return f;
}

// A chunk whose every block has the same coefficients.
std::vector<Block> Uniform(const Block& b) {
    // 8 by 8 blocks of 4 by 4 samples make the 32 by 32 samples of one chunk.
    return std::vector<Block>(64, b);
}

}  // namespace

// ---- Bits

TEST(TrnBitStore, PeekReadsTheTopOfTheFirstWord) {
    const std::vector<u8> bytes = {0x80, 0x00, 0x00, 0x00};
    TrnBitReader r = Open(bytes);
    EXPECT_EQ(1u, TrnBitPeek(&r, 1));
    EXPECT_EQ(0x80u, TrnBitPeek(&r, 8));
    // Peeking consumes nothing: the whole 32-bit word is still valid.
    EXPECT_EQ(32u, r.valid);
}

TEST(TrnBitStore, ReadsStraddlingRefillsKeepTheStreamOrder) {
    std::mt19937 rng(7);
    std::vector<u8> bytes(64);
    for (u8& b : bytes) b = u8(rng());
    // The stream as a string of bits.
    std::vector<u32> bits;
    for (u8 b : bytes)
        for (int i = 7; i >= 0; --i) bits.push_back((b >> i) & 1);
    // No width here divides 32, so reads come to straddle two words. Of the 512 bits, 512 mod
    // width are left over, for example 2 at width 3 and 16 at width 31, and valid must say so.
    for (u32 width : {3u, 5u, 7u, 13u, 17u, 31u}) {
        TrnBitReader r = Open(bytes);
        size_t at = 0;
        while (at + width <= bits.size()) {
            u32 want = 0;
            for (u32 i = 0; i < width; ++i) want = want << 1 | bits[at + i];
            ASSERT_EQ(want, TrnBitRead(&r, width)) << width << " at " << at;
            at += width;
        }
        EXPECT_EQ(bits.size() - at, r.valid) << width;
    }
}

TEST(TrnBitStore, PastTheEndReadsZerosAndRunsDry) {
    const std::vector<u8> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    TrnBitReader r = Open(bytes);
    EXPECT_EQ(0xFFFFFu, TrnBitRead(&r, 20));
    EXPECT_EQ(0xFFFFFFu, TrnBitRead(&r, 24));
    // 48 bits less 20 and 24 leave 4. The next read of 8 gets those four ones and four zeros,
    // 0xF0, and valid stops at 0 instead of wrapping below it.
    EXPECT_EQ(4u, r.valid);
    EXPECT_EQ(0xF0u, TrnBitRead(&r, 8));
    EXPECT_EQ(0u, r.valid);
    EXPECT_EQ(0u, TrnBitRead(&r, 30));
    EXPECT_EQ(0u, r.valid);

    const std::vector<u8> two = {0xAB, 0xCD};  // shorter than a word: top-aligned
    TrnBitReader s = Open(two);
    EXPECT_EQ(16u, s.valid);
    EXPECT_EQ(0xABCD0u, TrnBitRead(&s, 20));
    EXPECT_EQ(0u, s.valid);
    TrnBitReader e;
    TrnBitReaderOpen(&e, two.data(), two.data());
    EXPECT_EQ(0u, e.valid);
}

TEST(TrnBitStore, AlignAfterThirteenBitsUsesTwoBytes) {
    const std::vector<u8> bytes(16, 0x5A);
    TrnBitReader r = Open(bytes);
    TrnBitRead(&r, 13);
    // 13 bits reach into the second byte, so 2 bytes count as used. Aligning drops the 3 bits left
    // in it, and the count stays.
    EXPECT_EQ(2u, TrnBitBytesUsed(&r));
    TrnBitAlign(&r);
    EXPECT_EQ(2u, TrnBitBytesUsed(&r));
    EXPECT_EQ(0x5Au, TrnBitRead(&r, 8));
    // Already aligned: nothing moves.
    TrnBitAlign(&r);
    EXPECT_EQ(3u, TrnBitBytesUsed(&r));
}

TEST(TrnBitStore, WriterRoundTripsEveryWidth) {
    std::mt19937 rng(3);
    std::vector<std::pair<u32, u32>> fields;
    // Four rounds of widths 1 to 31 come to 4 * 496 = 1984 bits, or 248 bytes, well inside the
    // buffer. Width 32 is left out because the writer refuses it.
    for (u32 rep = 0; rep < 4; ++rep)
        for (u32 n = 1; n <= 31; ++n) fields.push_back({n, u32(rng()) & ((1u << n) - 1)});
    std::vector<u8> buf(4096);
    TrnBitWriter w;
    TrnBitWriterOpen(&w, buf.data(), buf.data() + buf.size());
    u64 bits = 0;
    for (auto [n, v] : fields) {
        TrnBitWrite(&w, n, v);
        bits += n;
    }
    const u32 size = TrnBitFlush(&w);
    EXPECT_EQ((bits + 7) / 8, size);
    TrnBitReader r;
    TrnBitReaderOpen(&r, buf.data(), buf.data() + size);
    for (auto [n, v] : fields) ASSERT_EQ(v, TrnBitRead(&r, n)) << n;
}

TEST(TrnBitStore, WriterNeverWritesPastTheEnd) {
    std::vector<u8> buf(8, 0xEE);
    TrnBitWriter w;
    TrnBitWriterOpen(&w, buf.data(), buf.data() + 5);
    // 160 bits go into a 5-byte range. The surplus is dropped, the flush reports the 5 bytes that
    // fit, and the 0xEE just past the end must survive.
    for (int i = 0; i < 10; ++i) TrnBitWrite(&w, 16, 0x1234);
    EXPECT_EQ(5u, TrnBitFlush(&w));
    EXPECT_EQ(0xEE, buf[5]);
    EXPECT_EQ(0x12, buf[0]);
    EXPECT_EQ(0x34, buf[1]);
}

TEST(TrnBitStoreDeathTest, WidthsOf32AndValuesTooWideAreMisuse) {
    std::vector<u8> buf(16);
    TrnBitWriter w;
    TrnBitWriterOpen(&w, buf.data(), buf.data() + buf.size());
    EXPECT_DEATH(TrnBitWrite(&w, 32, 1), "");
    // 16 needs 5 bits: the writer checks the value against the width instead of masking it.
    EXPECT_DEATH(TrnBitWrite(&w, 4, 16), "");
    TrnBitReader r = Open(buf);
    EXPECT_DEATH(TrnBitConsume(&r, 32), "");
    EXPECT_DEATH(TrnBitRead(&r, 0), "");
}

// ---- Canonical code

TEST(TrnHuffman, CodesAndFastTableFollowTheLengthTable) {
    // L = 3, counts 1, 1, 2 over symbols 5, 7, 9, 11.
    BitSink sink;
    // The width field holds w - 1, so 1 means counts of 2 bits each. One count follows for each
    // length up to 3, then the symbols, 10 bits each for an alphabet of 1024.
    sink.Put(8, 1);  // w = 2
    for (u32 c : {1u, 1u, 2u}) sink.Put(2, c);
    for (u32 s : {5u, 7u, 9u, 11u}) sink.Put(10, s);
    // Then the codes 0, 10, 110, 111 and a trailing byte.
    sink.Put(1, 0);
    sink.Put(2, 2);
    sink.Put(3, 6);
    sink.Put(3, 7);
    sink.Put(8, 0xFF);
    const std::vector<u8> bytes = sink.Finish();

    TrnHuffmanLengths lengths;
    TrnHuffmanInit(&lengths, 1024, 3);
    TrnBitReader r = Open(bytes);
    ASSERT_EQ(1u, TrnHuffmanReadLengths(&lengths, &r, 8));
    TrnHuffmanDecoder d{};
    TrnHuffmanBuild(&d, &lengths);
    struct Want {
        // The fast table is indexed by the next 8 bits, so a code of n bits owns 2^(8 - n) slots:
        // 0 covers 0 to 127, 10 covers 128 to 191, and 110 and 111 cover 32 each.
        u32 from, to, symbol, length;
    } wants[] = {{0, 127, 5, 1}, {128, 191, 7, 2}, {192, 223, 9, 3}, {224, 255, 11, 3}};
    for (const Want& want : wants)
        for (u32 t = want.from; t <= want.to; ++t) {
            ASSERT_EQ(want.symbol, d.fast[t].symbol) << t;
            ASSERT_EQ(want.length, d.fast[t].length) << t;
        }
    const u32 codes[][2] = {{5, 0}, {7, 2}, {9, 6}, {11, 7}};
    for (auto& c : codes) EXPECT_EQ(c[1], d.entries[d.symbolEntry[c[0]]].code) << c[0];
    for (u32 s : {5u, 7u, 9u, 11u}) EXPECT_EQ(s, TrnHuffmanDecode(&d, &r));
    TrnHuffmanDecoderFree(&d);
    TrnHuffmanFree(&lengths);
}

TEST(TrnHuffman, LongCodesAndUnmatchedCodes) {
    // 300 symbols of length 9: the fast table cannot hold them.
    std::vector<std::pair<u32, u32>> list;
    // 7 is odd, so s * 7 mod 1024 gives 300 different symbols, and 1000 is not among them, since
    // it would need s = 728.
    for (u32 s = 0; s < 300; ++s) list.push_back({(s * 7) % 1024, 9});
    list.push_back({1000, 10});
    // The lengths fill only part of the code space: 300 codes of 9 bits and one of 10 take 601 of
    // the 1024 ten-bit patterns, which leaves 1111111111 without a symbol.
    const trntest::Code code = trntest::CodeFromLengths(10, list);
    BitSink sink;
    code.WriteLengths(&sink, 8, 10);
    for (u32 s : {0u, 7u, 1000u, 14u}) code.Write(&sink, s);
    // 10 bits matching no length: 1111111111.
    sink.Put(10, 0x3FF);
    sink.Put(16, 0);
    const std::vector<u8> bytes = sink.Finish();

    TrnHuffmanLengths lengths;
    TrnHuffmanInit(&lengths, 1024, 10);
    TrnBitReader r = Open(bytes);
    ASSERT_EQ(1u, TrnHuffmanReadLengths(&lengths, &r, 8));
    TrnHuffmanDecoder d{};
    TrnHuffmanBuild(&d, &lengths);
    for (u32 s : {0u, 7u, 1000u, 14u}) EXPECT_EQ(s, TrnHuffmanDecode(&d, &r));
    EXPECT_EQ(0xFFu, TrnHuffmanDecode(&d, &r));  // the first 8 bits' value
    TrnHuffmanDecoderFree(&d);
    TrnHuffmanFree(&lengths);
}

TEST(TrnHuffman, UnusableLengthTablesAreRefused) {
    struct Case {
        const char* what;
        u32 longest;
        std::vector<std::pair<u32, u32>> fields;  // (bits, value)
    };
    // In the over-full table two codes of length 1 already use the whole space, so the further 1/4
    // cannot fit. In the last table 1025 codes of length 11 would fit among 2048, so only the
    // alphabet bound can refuse it.
    const Case cases[] = {
        // Cut inside the counts: the reader runs dry before the symbols.
        {"cut short", 3, {{8, 3}, {4, 1}, {4, 0}}},
        // w = 32 would need a 32-bit read.
        {"width 32", 3, {{8, 31}, {32 - 16, 0}, {16, 0}, {32, 0}}},
        // Two codes of length 1 and one more of length 2 over-fill the code space.
        {"over-full", 3, {{8, 3}, {4, 2}, {4, 1}, {4, 0}, {10, 1}, {10, 2}, {10, 3}, {32, 0}}},
        // More symbols than the alphabet of 1024 (a count of 1025 at length 11).
        {"too many",
         12,
         {{8, 15},
          {16, 0},
          {16, 0},
          {16, 0},
          {16, 0},
          {16, 0},
          {16, 0},
          {16, 0},
          {16, 0},
          {16, 0},
          {16, 0},
          {16, 1025},
          {16, 0},
          {32, 0}}},
    };
    for (const Case& c : cases) {
        BitSink sink;
        for (auto [n, v] : c.fields) sink.Put(n, v);
        const std::vector<u8> bytes = sink.Finish();
        TrnHuffmanLengths lengths;
        TrnHuffmanInit(&lengths, 1024, c.longest);
        TrnBitReader r = Open(bytes);
        EXPECT_EQ(0u, TrnHuffmanReadLengths(&lengths, &r, 8)) << c.what;
        TrnHuffmanFree(&lengths);
    }
}

// ---- Heights

namespace {

Array<u8> DecodeOk(u32 cx, u32 cy, const std::vector<u8>& bytes, size_t* used = nullptr) {
    Array<u8> out;
    const u8* cursor = bytes.data();
    EXPECT_EQ(1u, TrnHeightDecode(cx, cy, &cursor, bytes.data() + bytes.size(), &out));
    if (used) *used = size_t(cursor - bytes.data());
    return out;
}

}  // namespace

TEST(TrnHeightCodec, SingleCoefficientBlocks) {
    struct Case {
        const char* what;
        Block block;
        std::vector<float> row;  // every row of the block, west to east
        bool rowsNorthToSouth;   // the pattern runs down the column instead
    };
    // Coefficient 0 is the level of the whole block, 1 a step from west to east and 4 the same
    // step down the rows. A 1 gives -1, -1, 1, 1, and the 40 gives 40 in all 16 samples.
    Block dc{};
    dc[0] = 40;
    Block ew{};
    ew[1] = 1;
    Block ns{};
    ns[4] = 1;
    const Case cases[] = {{"c0 alone", dc, {40, 40, 40, 40}, false},
                          {"c1 alone", ew, {-1, -1, 1, 1}, false},
                          {"c4 alone", ns, {-1, -1, 1, 1}, true}};
    for (const Case& c : cases) {
        BitSink sink;
        trntest::WriteHeightChunk(&sink, Uniform(c.block));
        const std::vector<float> f = Floats(DecodeOk(32, 32, sink.Finish()));
        ASSERT_EQ(1024u, f.size());
        for (u32 y = 0; y < 32; ++y)
            for (u32 x = 0; x < 32; ++x) {
                const float want = c.rowsNorthToSouth ? c.row[y % 4] : c.row[x % 4];
                ASSERT_EQ(want, f[y * 32 + x]) << c.what << " " << x << "," << y;
            }
    }
}

TEST(TrnHeightCodec, EscapeReadsItsOwnWidth) {
    // A coefficient far outside the symbol range: with a spread of 60000 bits1 is 16.
    Block b{};
    b[0] = -30000;
    b[5] = 30000;
    std::vector<Block> blocks = Uniform(b);
    // Now coefficient 5 runs from -30000 to 30000. That spread of 60000 needs 16 bits, as 2^16 is
    // 65536, and the field stores 16 - 1 = 15.
    blocks[3][5] = -30000;
    BitSink sink;
    trntest::WriteHeightChunk(&sink, blocks);
    const std::vector<u8> bytes = sink.Finish();
    // bits1 - 1 sits in the 4 bits after base0, bits0 and base1.
    EXPECT_EQ(15u, bytes[4] & 0x0Fu);
    const std::vector<float> f = Floats(DecodeOk(32, 32, bytes));
    const std::vector<double> want = trntest::ExpectedChunk(blocks);
    for (u32 i = 0; i < 1024; ++i) ASSERT_EQ(want[i], double(f[i])) << i;
}

TEST(TrnHeightCodec, RandomStreamsMatchTheTransformInTileOrder) {
    std::mt19937 rng(11);
    for (u32 round = 0; round < 3; ++round) {
        // 1, 2 and then 3 chunks across by 2 down, so up to 6 chunks share one bit stream.
        const u32 cx = 1 + round, cy = 2;
        BitSink sink;
        std::vector<std::vector<Block>> chunks;
        for (u32 c = 0; c < cx * cy; ++c) {
            std::vector<Block> blocks(64);
            const i32 spread = round == 2 ? 2000 : 40;  // the widest round needs escapes
            for (Block& b : blocks) {
                b[0] = i32(rng() % 60000) - 30000;
                for (u32 k = 1; k < 16; ++k) b[k] = i32(rng() % (2 * spread + 1)) - spread;
            }
            trntest::WriteHeightChunk(&sink, blocks);
            chunks.push_back(blocks);
        }
        std::vector<u8> bytes = sink.Finish();
        const size_t streamSize = bytes.size();
        // The cursor must stop in front of this byte, or the caller would lose the start of the
        // next field.
        bytes.push_back(0x77);  // a following field
        size_t used = 0;
        Array<u8> out;
        out.Push(9);  // the decoder appends
        const u8* cursor = bytes.data();
        ASSERT_EQ(1u, TrnHeightDecode(32 * cx, 32 * cy, &cursor, bytes.data() + bytes.size(), &out));
        used = size_t(cursor - bytes.data());
        EXPECT_EQ(streamSize, used);
        ASSERT_EQ(1u + cx * cy * 4096, out.Count());
        EXPECT_EQ(9, out[0]);
        // Output is chunk after chunk, not row after row of the whole terrain: sample i of chunk c
        // lies at 1 + 4096 * c + 4 * i, the 1 being the byte pushed beforehand.
        for (u32 c = 0; c < cx * cy; ++c) {
            const std::vector<double> want = trntest::ExpectedChunk(chunks[c]);
            for (u32 i = 0; i < 1024; ++i)
                ASSERT_EQ(float(want[i]), LeReadF32(out.Data() + 1 + 4096 * c + 4 * i)) << c << " " << i;
        }
    }
}

TEST(TrnHeightCodec, TruncatedStreamsFailAndLeaveTheOutput) {
    std::mt19937 rng(5);
    std::vector<Block> blocks(64);
    for (Block& b : blocks)
        for (i32& v : b) v = i32(rng() % 41) - 20;
    BitSink sink;
    trntest::WriteHeightChunk(&sink, blocks);
    const std::vector<u8> bytes = sink.Finish();
    // Whatever the cut, failure is all or nothing: the cursor stays at the start and no sample is
    // left in the output, even when half the stream was there.
    for (size_t cut : {size_t(0), size_t(3), size_t(6), bytes.size() / 2, bytes.size() - 40}) {
        std::vector<u8> part(bytes.begin(), bytes.begin() + cut);
        Array<u8> out;
        const u8* cursor = part.data();
        EXPECT_EQ(0u, TrnHeightDecode(32, 32, &cursor, part.data() + part.size(), &out)) << cut;
        EXPECT_EQ(part.data(), cursor);
        EXPECT_EQ(0u, out.Count());
    }
}

// ---- Shadows

namespace {

std::vector<u8> EncodeRow(const std::vector<u8>& row, u32 width) {
    std::vector<u8> out(4096);
    u32 size = 0;
    EXPECT_EQ(1u, TrnShadowEncode(row.data(), width, u32(row.size()), 1, out.data(), out.data() + out.size(),
                                  &size));
    out.resize(size);
    return out;
}

}  // namespace

TEST(TrnShadowCodec, RunLengthsSplitAt254) {
    // A byte up to 254 is the end of a run and switches the bit value; 255 stands for 254 bits and
    // keeps the run going. So 255 zeros code as 255, 1 and 508 as 255, 254.
    struct Case {
        u32 zeros;
        std::vector<u8> code;
    } cases[] = {{254, {254}}, {255, {255, 1}}, {508, {255, 254}}};
    for (const Case& c : cases) {
        const u32 width = c.zeros;
        std::vector<u8> row((width + 7) / 8, 0);
        EXPECT_EQ(c.code, EncodeRow(row, width)) << c.zeros;
        // Filling with 0xAA shows that the decoder writes the zero bits too and does not rely on a
        // cleared buffer.
        std::vector<u8> back(row.size(), 0xAA);
        const u8* cursor = c.code.data();
        ASSERT_EQ(1u, TrnShadowDecodeRows(&cursor, c.code.data() + c.code.size(), back.data(), width,
                                          u32(back.size()), 1));
        std::vector<u8> want = row;
        EXPECT_EQ(want, back);
    }
}

TEST(TrnShadowCodec, ARowStartingWithOneCodesAnEmptyRunFirst) {
    // Runs alternate and begin with zeros, so leading ones need a zero-length run first. Bits
    // count from the top of each byte.
    std::vector<u8> row = {0xF0, 0x00};  // 4 ones, 12 zeros
    EXPECT_EQ((std::vector<u8>{0, 4, 12}), EncodeRow(row, 16));
}

TEST(TrnShadowCodec, AllZeroImageAndRandomImagesRoundTrip) {
    std::vector<u8> image(TRN_SHADOW_IMAGE_BYTES, 0);
    std::vector<u8> coded(32768);
    u32 size = 0;
    ASSERT_EQ(1u, TrnShadowEncodeImage(image.data(), TRN_SHADOW_WIDTH, TRN_SHADOW_STRIDE, TRN_SHADOW_ROWS,
                                       u32(coded.size()), coded.data(), &size));
    EXPECT_EQ(544u, size);  // 255, 17 per row

    std::mt19937 rng(2);
    for (u32 round = 0; round < 20; ++round) {
        // Runs of random lengths, some long.
        for (u32 r = 0; r < TRN_SHADOW_ROWS; ++r) {
            u32 x = 0, v = rng() & 1;
            // Cleared first, since the loop below only sets bits.
            std::memset(&image[r * TRN_SHADOW_STRIDE], 0, TRN_SHADOW_STRIDE);
            while (x < TRN_SHADOW_WIDTH) {
                // Odd rounds draw runs up to 300 long, which can cross the split at 254; even
                // rounds stay at 9 or less and switch often.
                const u32 m = 1 + rng() % (round % 2 ? 300 : 9);
                for (u32 i = x; i < x + m && i < TRN_SHADOW_WIDTH; ++i)
                    if (v) image[r * TRN_SHADOW_STRIDE + i / 8] |= u8(0x80 >> (i % 8));
                x += m;
                v ^= 1;
            }
        }
        ASSERT_EQ(1u, TrnShadowEncodeImage(image.data(), TRN_SHADOW_WIDTH, TRN_SHADOW_STRIDE, TRN_SHADOW_ROWS,
                                           u32(coded.size()), coded.data(), &size));
        std::vector<u8> back(TRN_SHADOW_IMAGE_BYTES, 0xCC);
        ASSERT_EQ(1u,
                  TrnShadowDecodeImage(coded.data(), size,
                                       {back.data(), TRN_SHADOW_WIDTH, TRN_SHADOW_STRIDE, TRN_SHADOW_ROWS}));
        ASSERT_EQ(image, back) << round;
    }
}

TEST(TrnShadowCodec, BadRowsFailWithoutWritingPastTheStride) {
    // Width 12 in a 2-byte stride of a 3-byte buffer: the guard byte must survive.
    const std::vector<std::vector<u8>> bad = {
        {},            // no input
        {5},           // ends inside the row
        {5, 8},        // 13 bits: overshoots 12
        {255},         // 254 bits at once
        {0, 0, 0, 3},  // ends inside the row after empty runs
    };
    // Each failure must leave the cursor at the start. Of the output only the guard byte is
    // checked, so the two row bytes may hold a partial result. In the last input the empty runs
    // merely switch the bit value, and 3 of 12 bits are covered.
    for (const auto& in : bad) {
        std::vector<u8> out(3, 0x5A);
        const u8* cursor = in.data();
        EXPECT_EQ(0u, TrnShadowDecodeRows(&cursor, in.data() + in.size(), out.data(), 12, 2, 1)) << in.size();
        EXPECT_EQ(in.data(), cursor);
        EXPECT_EQ(0x5A, out[2]);
    }
    // A partial last byte keeps its low bits zero.
    const std::vector<u8> ones = {0, 12};
    // Starting from 0xFF, the low 4 bits of the second byte have to be cleared by the decoder: 12
    // ones give 0xFF, 0xF0.
    std::vector<u8> out(2, 0xFF);
    const u8* cursor = ones.data();
    ASSERT_EQ(1u, TrnShadowDecodeRows(&cursor, ones.data() + 2, out.data(), 12, 2, 1));
    EXPECT_EQ((std::vector<u8>{0xFF, 0xF0}), out);
}
