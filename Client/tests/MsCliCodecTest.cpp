// The mission module's byte formats without a context: the manifest file, the download file lists
// and the character summary record, with the refusal of every malformed form. Inputs live in
// exact-size heap blocks, so that a read past the size is seen by the sanitizers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Riff.h"
#include "Client/Mission/MsCliCodec.h"

namespace {

using Bytes = std::vector<u8>;

// Checks three byte codecs against hand-written bytes: lists of ids, the manifest file and the
// character summary. The Put helpers and the record builders compose input in little-endian order,
// RiffOf wraps chunks in a container, and Ids and Of turn the module's arrays into vectors that
// compare directly. Each codec is tested in both directions where it has a writer, and then with
// input that is cut, oversized or of another version. The tests share no state. Outputs are often
// filled beforehand with odd values, to show what a call writes and what it leaves alone.
std::vector<u32> Ids(const Array<u32>& a) {
    return std::vector<u32>(a.begin(), a.end());
}

Bytes Of(const Array<u8>& a) {
    return Bytes(a.begin(), a.end());
}

// Low byte first, and bits above 15 are dropped: 0x0123 becomes 23 01.
void Put16(Bytes* b, u32 v) {
    b->push_back(u8(v));
    b->push_back(u8(v >> 8));
}
// Low half first, so 0xDEADBEEF becomes EF BE AD DE.
void Put32(Bytes* b, u32 v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// ---- File lists ------------------------------------------------------------------------------------
TEST(MsCliListCodec, DecodesEveryDeltaFormAndFailsCleanlyOnCutLists) {
    // whole is the decoder's return value. ids is compared on failure as well, because the ids
    // decoded before a cut stay in the output.
    struct Case {
        const char* name;
        Bytes bytes;
        bool whole;
        std::vector<u32> ids;
    };
    // A list is a u16 count, a u32 first id, then one delta per further id. A byte up to 253 adds
    // itself plus 1, 254 adds the next u16 plus 255, and 255 adds the next u32 as it is. A count
    // of 0 ends the list, but otherwise decoding runs to the last byte: count 1 with deltas 0 and
    // 1 gives 7, 8, 10. An id of 0 is left out yet remains the base for the next delta, so 0
    // followed by delta 4 gives 5.
    const Case cases[] = {
        {"nothing", {}, false, {}},
        {"half a count", {1}, false, {}},
        {"count 0", {0, 0}, true, {}},
        {"count 0 ignores what follows", {0, 0, 7, 0, 0, 0, 3}, true, {}},
        {"one id", {1, 0, 7, 0, 0, 0}, true, {7}},
        {"delta 0 adds 1", {2, 0, 7, 0, 0, 0, 0}, true, {7, 8}},
        {"delta 253 adds 254", {2, 0, 7, 0, 0, 0, 253}, true, {7, 261}},
        {"254 and u16 0 adds 255", {2, 0, 7, 0, 0, 0, 254, 0, 0}, true, {7, 262}},
        {"254 and u16 0xFFFF", {2, 0, 7, 0, 0, 0, 254, 0xFF, 0xFF}, true, {7, 7 + 0xFFFF + 255}},
        {"255 and u32 1 adds 1", {2, 0, 7, 0, 0, 0, 255, 1, 0, 0, 0}, true, {7, 8}},
        {"255 and u32 0 repeats", {2, 0, 7, 0, 0, 0, 255, 0, 0, 0, 0}, true, {7, 7}},
        {"ids wrap and 0 is dropped", {3, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, true, {0xFFFFFFFFu, 1}},
        {"a first id of 0 is dropped", {2, 0, 0, 0, 0, 0, 4}, true, {5}},
        {"the count is only a hint", {1, 0, 7, 0, 0, 0, 0, 1}, true, {7, 8, 10}},
        {"cut in the first id", {1, 0, 7, 0, 0}, false, {}},
        {"cut in a u16 delta", {3, 0, 7, 0, 0, 0, 0, 254, 1}, false, {7, 8}},
        {"cut in a u32 delta", {3, 0, 7, 0, 0, 0, 1, 255, 1, 0, 0}, false, {7, 9}},
        {"cut after a delta marker", {2, 0, 7, 0, 0, 0, 255}, false, {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<u8> heap(c.bytes);
        // A fresh array for each case, since the decoder appends to what it is given.
        Array<u32> out;
        EXPECT_EQ(MsCliManifestDecodeList(heap.data(), u32(heap.size()), &out), c.whole);
        EXPECT_EQ(Ids(out), c.ids);
    }
}

TEST(MsCliListCodec, TheCountReservesNoMoreThanTheBytesHoldAndIdsAreAppended) {
    const Bytes big = {0x60, 0xEA, 9, 0, 0, 0};  // count 60,000, one id
    Array<u32> out;
    EXPECT_TRUE(MsCliManifestDecodeList(big.data(), u32(big.size()), &out));
    EXPECT_EQ(Ids(out), std::vector<u32>{9});
    // Six bytes can hold only a few ids, whatever the count claims. Reserving by the count alone
    // would take room for 60,000.
    EXPECT_LT(out.Capacity(), 64u);

    const Bytes more = {1, 0, 3, 0, 0, 0};
    EXPECT_TRUE(MsCliManifestDecodeList(more.data(), u32(more.size()), &out));
    // The 9 of the first call is still there: a caller that wants only the new list must pass an
    // empty array.
    EXPECT_EQ(Ids(out), (std::vector<u32>{9, 3}));
}

TEST(MsCliListCodec, TheEncoderWritesTheShortestFormAndDecodesBack) {
    // The steps between these ids sit on the borders of the forms: 1 and 254 fit one byte (0 and
    // 253), 255 and 65790 are the ends of the u16 form (0 and 0xFFFF), and 65791 needs the u32
    // form. From 0xFFFFFFF0 to 3 the subtraction wraps and gives 19, written as 18.
    const std::vector<u32> ids = {5, 6, 260, 515, 66305, 132096, 0xFFFFFFF0u, 3, 4};
    Array<u8> bytes;
    MsCliManifestEncodeList(ids.data(), u32(ids.size()), &bytes);
    Bytes expect = {9, 0, 5, 0, 0, 0, 0, 253, 254, 0, 0, 254, 0xFF, 0xFF, 255};
    Put32(&expect, 65791);  // one past the u16 form
    expect.push_back(255);
    Put32(&expect, 0xFFFFFFF0u - 132096);
    expect.push_back(18);  // wraps past 0 by 19
    expect.push_back(0);
    EXPECT_EQ(Of(bytes), expect);
    Array<u32> back;
    EXPECT_TRUE(MsCliManifestDecodeList(bytes.Data(), bytes.Count(), &back));
    EXPECT_EQ(Ids(back), ids);

    Array<u8> none;
    // An empty list still writes its two count bytes, and a null pointer is accepted with count 0.
    MsCliManifestEncodeList(nullptr, 0, &none);
    EXPECT_EQ(Of(none), (Bytes{0, 0}));
}

// ---- Manifest file ---------------------------------------------------------------------------------
MsCliManifest Sample() {
    MsCliManifest m{};
    // The product wraps at 32 bits, and as the factor is odd no two maps get the same value. A
    // shifted or swapped entry therefore shows up.
    for (u32 i = 0; i < MS_MANIFEST_MAPS; ++i) m.values[i] = i * 2654435761u;
    // Cut to a byte, so entry 7 holds 259 - 256 = 3. The 112 bytes all differ.
    for (u32 i = 0; i < MS_MANIFEST_KNOWN_BYTES; ++i) m.known[i] = u8(i * 37);
    // The two halves differ, so that a swap of them in the file would be noticed.
    m.resetTime = 0x01DB'2345'6789'ABCDull;
    return m;
}

struct Chunk {
    u32 id;
    Bytes data;
};
// Writes the chunks in the given order without checking them, which lets the tests build files
// with wrong types, sizes or missing chunks. The handle must be closed here; the bytes are already
// in out by then.
Bytes RiffOf(u32 type, const std::vector<Chunk>& chunks) {
    HRiff riff = RiffCreate(type);
    for (const Chunk& c : chunks) {
        RiffBeginChunk(riff, c.id)->Append(c.data.data(), u32(c.data.size()));
        RiffEndChunk(riff, c.id);
    }
    Array<u8> out;
    RiffWrite(riff, &out);
    HandleClose(riff);
    return Of(out);
}

TEST(MsCliManifestFile, TheFileHoldsThreeChunksInOrderAndReadsBackTheSame) {
    const MsCliManifest m = Sample();
    Array<u8> bytes;
    bytes.Push(0xEE);  // appended after what the array holds
    MsCliManifestBuild(m, &bytes);
    // The size is a 5-byte file head, three chunk heads of 8 bytes and the data: 5 + 24 + 12 + 112
    // + 3508 = 3661.
    ASSERT_EQ(bytes.Count(), 1 + MS_MANIFEST_FILE_BYTES);
    EXPECT_EQ(MS_MANIFEST_FILE_BYTES, 3661u);
    const u8* f = bytes.Data() + 1;
    EXPECT_EQ(std::memcmp(f, "ffbh", 4), 0);
    EXPECT_EQ(f[4], 4);
    // at is the offset of a chunk's head, from the start of the file. Each follows from the one
    // before: 5 + 8 + 12 = 25, and 25 + 8 + 112 = 145.
    struct Head {
        u32 at, id, size;
    };
    for (const Head h : {Head{5, 0, 12}, Head{25, 1, 112}, Head{145, 2, 3508}}) {
        EXPECT_EQ(LeRead32(f + h.at), h.id);
        EXPECT_EQ(LeRead32(f + h.at + 4), h.size);
    }
    // The data of chunk 0 starts at 13 and holds the reset time, low half first, then the number
    // of maps, 877.
    EXPECT_EQ(LeRead32(f + 13), 0x6789ABCDu);
    EXPECT_EQ(LeRead32(f + 17), 0x01DB2345u);
    EXPECT_EQ(LeRead32(f + 21), 877u);
    EXPECT_EQ(f[33 + 1], 37);
    // The last of the 877 values. It starts at 153 + 3504 = 3657 and ends exactly with the file.
    EXPECT_EQ(LeRead32(f + 153 + 4 * 876), 876 * 2654435761u);

    const Bytes heap(f, f + MS_MANIFEST_FILE_BYTES);
    MsCliManifest back{};
    // The flags are not in the file. The odd value shows that parsing leaves that field as the
    // caller set it.
    back.flags = 0x55;
    ASSERT_TRUE(MsCliManifestParse(heap.data(), u32(heap.size()), &back));
    EXPECT_EQ(std::memcmp(back.values, m.values, sizeof m.values), 0);
    EXPECT_EQ(std::memcmp(back.known, m.known, sizeof m.known), 0);
    EXPECT_EQ(back.resetTime, m.resetTime);
    EXPECT_EQ(back.flags, 0x55u);  // the caller's
}

TEST(MsCliManifestFile, EveryBrokenFileIsRefusedAndLeavesTheManifestAlone) {
    Bytes head(12, 0);
    // The map count sits at byte 8 of the 12, behind the reset time, which stays 0 here.
    LeWrite32(head.data() + 8, 877);
    Bytes head876 = head;
    LeWrite32(head876.data() + 8, 876);
    const Bytes known(112, 1), values(3508, 2);
    const Bytes good = RiffOf(4, {{0, head}, {1, known}, {2, values}});
    MsCliManifest probe{};
    // The unchanged file must parse first. Otherwise the refusals below could come from a mistake
    // shared by all cases.
    ASSERT_TRUE(MsCliManifestParse(good.data(), u32(good.size()), &probe));
    Bytes badMagic = good;
    badMagic[0] = 'g';
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Most cases differ from the good file in one chunk or in the container. 3504 and 3512 bytes
    // are 876 and 878 values of 4 bytes, one map too few and one too many, so the size has to
    // match exactly.
    const Case cases[] = {
        {"empty", {}},
        {"header only", RiffOf(4, {})},
        {"another type", RiffOf(3, {{0, head}, {1, known}, {2, values}})},
        {"no chunk 2", RiffOf(4, {{0, head}, {1, known}})},
        {"no chunk 0", RiffOf(4, {{1, known}, {2, values}})},
        {"head of 8 bytes", RiffOf(4, {{0, Bytes(8, 0)}, {1, known}, {2, values}})},
        {"head of 16 bytes", RiffOf(4, {{0, Bytes(16, 0)}, {1, known}, {2, values}})},
        {"876 maps", RiffOf(4, {{0, head876}, {1, known}, {2, values}})},
        {"111 known bytes", RiffOf(4, {{0, head}, {1, Bytes(111, 1)}, {2, values}})},
        {"3504 value bytes", RiffOf(4, {{0, head}, {1, known}, {2, Bytes(3504, 2)}})},
        {"3512 value bytes", RiffOf(4, {{0, head}, {1, known}, {2, Bytes(3512, 2)}})},
        {"bad magic", badMagic},
        {"cut short", Bytes(good.begin(), good.end() - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a filled manifest, so that a chunk copied before the refusal would be seen
        // in the comparison.
        MsCliManifest m = Sample();
        const MsCliManifest before = m;
        EXPECT_FALSE(MsCliManifestParse(c.bytes.data(), u32(c.bytes.size()), &m));
        EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
    }
}

// ---- Character summary ---------------------------------------------------------------------------------
// A record head: version, map id, summary value, word A, guild key, packed word, count.
Bytes Head(u32 version, u32 wordA, u32 packed, u32 count) {
    // These fields take 33 bytes: 2 + 2 + 4 + 4 + 16 + 4 + 1. That puts the packed word at 28 and
    // the count at 32.
    Bytes b;
    Put16(&b, version);
    Put16(&b, 0x0123);
    Put32(&b, 0xA1B2C3D4);
    Put32(&b, wordA);
    for (u32 i = 0; i < 16; ++i) b.push_back(u8(0x30 + i));
    Put32(&b, packed);
    // The count is written as given and not tied to the items that follow, so records can claim
    // more than they hold.
    b.push_back(u8(count));
    return b;
}

// Version 3: no gap at 33, items of two u16.
Bytes Version3(u32 wordA, u32 count) {
    // The packed word has all bits set because the reader must ignore it in version 3. Any use of
    // it would show in the decoded values.
    Bytes b = Head(3, wordA, 0xFFFFFFFF, count);
    for (u32 i = 0; i < count; ++i) {
        Put16(&b, 100 + i);
        Put16(&b, 200 + i);
    }
    return b;
}

// Versions 4 and 5: the gap at 33, items of two u16.
Bytes Version45(u32 version, u32 packed, u32 count) {
    Bytes b = Head(version, 0, packed, count);
    // Filled with a value other than 0, so that reading it as an item would be noticed. The items
    // start at 37.
    Put32(&b, 0xDEADBEEF);
    for (u32 i = 0; i < count; ++i) {
        Put16(&b, 100 + i);
        Put16(&b, 200 + i);
    }
    return b;
}

// Items take five bytes here: two u16 and a byte. count and itemsWritten are separate, so that a
// record can claim 255 items and carry 5. With five real items it is 37 + 25 = 62 bytes long.
Bytes Version6(u32 packed, u32 count, u32 itemsWritten) {
    Bytes b = Head(6, 0x00700000, packed, count);
    Put32(&b, 0);
    for (u32 i = 0; i < itemsWritten; ++i) {
        Put16(&b, 100 + i);
        Put16(&b, 200 + i);
        b.push_back(u8(i + 1));
    }
    return b;
}

// Keeps the first n bytes; n must not be larger than the record.
Bytes Cut(const Bytes& b, size_t n) {
    return Bytes(b.begin(), b.begin() + long(n));
}

// Returns 1 for an accepted record and 0 for a refused one, and passes on the reader's mark for an
// upgrade.
u32 Read(const Bytes& bytes, MsCliSummary* out, u32* upgraded) {
    const std::vector<u8> heap(bytes);
    return MsCliSummaryRead(u32(heap.size()), heap.data(), out, upgraded);
}

TEST(MsCliSummaryCodec, AVersion3RecordOfFiveItemsIsUpgradedToSix) {
    // Bits 20 to 23 of this word A are 7, from which the upgrade derives a value B of 2.
    const Bytes v3 = Version3(0x00700000, 5);
    // 33 bytes of head and five items of 4 bytes.
    ASSERT_EQ(v3.size(), 53u);
    MsCliSummary s{};
    u32 upgraded = 0;
    ASSERT_EQ(Read(v3, &s, &upgraded), 1u);
    EXPECT_EQ(upgraded, 1u);
    EXPECT_EQ(s.mapId, 0x0123u);
    EXPECT_EQ(s.summaryValue, 0xA1B2C3D4u);
    EXPECT_EQ(s.wordA, 0x00700000u);
    // The key bytes 0x30, 0x31, 0x32, 0x33 read as one little-endian word.
    EXPECT_EQ(s.guildKey[0], 0x33323130u);
    EXPECT_EQ(s.guildKey[3], 0x3F3E3D3Cu);
    EXPECT_EQ(s.itemCount, 5u);
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(s.items[i].first, 100 + i);
        EXPECT_EQ(s.items[i].second, 200 + i);
        // Version 3 has no third item field, so the upgrade fills in 0.
        EXPECT_EQ(s.items[i].third, 0u);
    }
    // The ignored word at 28 leaves only the step's bits: B from word A, E from the next step.
    EXPECT_EQ(s.valueB, 2u);
    EXPECT_EQ(s.valueC, 0u);
    EXPECT_EQ(s.pvp, 0u);
    EXPECT_EQ(s.valueD, 0u);
    EXPECT_EQ(s.flagE, 1u);
    // Every shorter prefix is refused without a read past it.
    for (u32 n = 0; n < 53; ++n) EXPECT_EQ(Read(Bytes(v3.begin(), v3.begin() + n), &s, &upgraded), 0u) << n;
}

// A character without visible items: its version-3 record ends with the count.
TEST(MsCliSummaryCodec, AVersion3RecordOfNoItemIsUpgradedToSix) {
    const Bytes v3 = Version3(0x00800000, 0);
    ASSERT_EQ(v3.size(), 33u);
    MsCliSummary s{};
    // Set to 9 beforehand, so that the 0 below must come from the reader.
    s.itemCount = 9;
    u32 upgraded = 0;
    ASSERT_EQ(Read(v3, &s, &upgraded), 1u);
    EXPECT_EQ(upgraded, 1u);
    EXPECT_EQ(s.itemCount, 0u);
    EXPECT_EQ(s.mapId, 0x0123u);
    EXPECT_EQ(s.valueB, 2u);
    EXPECT_EQ(s.flagE, 1u);
}

TEST(MsCliSummaryCodec, TheThreeToFourStepTakesValueBFromWordA) {
    for (u32 kind = 0; kind < 16; ++kind) {
        MsCliSummary s{};
        u32 upgraded = 0;
        // Every bit outside 20 to 23 is set, which shows that those four alone decide: kind 7
        // gives 0xFF7FFFFF and value B 2, kind 6 gives 0xFF6FFFFF and 1.
        ASSERT_EQ(Read(Version3(0xFF0FFFFF | kind << 20, 1), &s, &upgraded), 1u);
        EXPECT_EQ(s.valueB, kind == 7 || kind == 8 ? 2u : 1u) << kind;
        EXPECT_EQ(s.itemCount, 1u);
    }
}

TEST(MsCliSummaryCodec, VersionsFourAndFiveKeepTheirBitsAndGainFlagE) {
    struct Case {
        u32 version, packed;
        u32 b, c, pvp, d, e;
    };
    // The packed word holds B in bits 0-3, C in 4-8, pvp in 9, D in 10-13 and E in 14. For 0x2A5B
    // that gives 11, 5, 1, 10 and 0. Version 5 keeps its own bit 14, while a version 4 record gets
    // it set.
    const Case cases[] = {
        {4, 0x0000000A, 10, 0, 0, 0, 1},
        {4, 0xFFFFBFFF, 15, 31, 1, 15, 1},  // bits 15-31 dropped, bit 14 set by the 4-to-5 step
        {5, 0x00002A5B, 11, 5, 1, 10, 0},
        {5, 0xFFFF4000, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        MsCliSummary s{};
        u32 upgraded = 9;
        ASSERT_EQ(Read(Version45(c.version, c.packed, 2), &s, &upgraded), 1u);
        // Only a version 3 record is reported as upgraded. Versions 4 and 5 are converted too but
        // report 0, which replaces the 9 set above.
        EXPECT_EQ(upgraded, 0u);
        EXPECT_EQ(s.valueB, c.b);
        EXPECT_EQ(s.valueC, c.c);
        EXPECT_EQ(s.pvp, c.pvp);
        EXPECT_EQ(s.valueD, c.d);
        EXPECT_EQ(s.flagE, c.e);
        ASSERT_EQ(s.itemCount, 2u);
        EXPECT_EQ(s.items[1].first, 101u);
        EXPECT_EQ(s.items[1].second, 201u);
        EXPECT_EQ(s.items[1].third, 0u);
    }
}

TEST(MsCliSummaryCodec, ShortRecordsOtherVersionsAndTooManyItemsAreRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
        u32 result;
    };
    Bytes v6Of36 = Version6(0, 0, 0);
    v6Of36.pop_back();
    Bytes version0 = Version6(0, 0, 0), version2 = version0, version7 = version0, version65535 = version0;
    // Only the version is overwritten. The rest stays a valid version 6 record, so the refusal
    // rests on the version alone.
    version0[0] = 0;
    version2[0] = 2;
    version7[0] = 7;
    version65535[0] = version65535[1] = 0xFF;
    // The limit is five items: the records of six carry all their bytes and are still refused. The
    // cut ones end one byte early, such as 61 of 62 for version 6, 36 of 37 for version 3 and 44
    // of 45 for version 4.
    const Case cases[] = {
        {"size 0", {}, 0},
        {"size 1", {6}, 0},
        {"version 6 of 36 bytes", v6Of36, 0},
        {"version 6 of 37 bytes, no item", Version6(0, 0, 0), 1},
        {"version 6 with its items", Version6(0, 5, 5), 1},
        {"version 6 one byte short", Cut(Version6(0, 5, 5), 61), 0},
        {"version 6 of six items", Version6(0, 6, 6), 0},
        {"version 6 of 255 items", Version6(0, 255, 5), 0},
        {"version 0", version0, 0},
        {"version 2", version2, 0},
        {"version 7", version7, 0},
        {"version 65535", version65535, 0},
        {"version 3 of six items", Version3(0, 6), 0},
        {"version 3 of one item", Version3(0, 1), 1},
        {"version 3 of 36 bytes", Cut(Version3(0, 1), 36), 0},
        {"version 3 of no item (33 bytes)", Version3(0, 0), 1},
        {"version 3 of 32 bytes", Cut(Version3(0, 0), 32), 0},
        {"version 3 items cut", Cut(Version3(0, 2), 40), 0},
        {"version 4 of six items", Version45(4, 0, 6), 0},
        {"version 5 of six items", Version45(5, 0, 6), 0},
        {"version 4 of no item", Version45(4, 0, 0), 1},
        {"version 4 items cut", Cut(Version45(4, 0, 2), 44), 0},
        {"version 5 items cut", Cut(Version45(5, 0, 1), 40), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MsCliSummary s{};
        // A mark that must survive a refusal. The reader may fill the output only once the whole
        // record is accepted.
        s.wordA = 0x77;
        u32 upgraded = 9;
        EXPECT_EQ(Read(c.bytes, &s, &upgraded), c.result);
        if (c.result == 0) {
            // A refusal does write this one output: the 9 becomes 0.
            EXPECT_EQ(upgraded, 0u);
            EXPECT_EQ(s.wordA, 0x77u);  // untouched
        }
    }
}

TEST(MsCliSummaryCodec, TheWriterAppendsAVersionSixRecordThatReadsBackEqual) {
    MsCliSummary s{};
    s.wordA = 0x12345678;
    s.valueB = 0xFB;  // only the low 4 bits travel
    // Chosen so that the first key byte is 0x01 and the last is 0x10, found at 12 and 27 of the
    // record.
    s.guildKey[0] = 0x04030201;
    s.guildKey[3] = 0x100F0E0D;
    s.itemCount = 3;
    for (u32 i = 0; i < 3; ++i) s.items[i] = {0x1000 + i, 0x2000 + i, 0x30 + i};
    // Six bits set in a five-bit field, of which 0x1F is kept. In the same way flagE of 3 is cut
    // to 1.
    s.valueC = 0x3F;
    s.mapId = 876;
    s.summaryValue = 0xCAFEF00D;
    s.pvp = 1;
    s.valueD = 9;
    s.flagE = 3;
    Array<u8> out;
    out.Push(0xAA);
    out.Push(0xBB);
    MsCliSummaryWrite(&s, &out);
    ASSERT_EQ(out.Count(), 2u + 37 + 5 * 3);
    // Skips the two bytes pushed first, which the writer must leave in place. All offsets below
    // count from the start of the record.
    const u8* r = out.Data() + 2;
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_EQ(LeRead16(r), 6u);
    EXPECT_EQ(LeRead16(r + 2), 876u);
    EXPECT_EQ(LeRead32(r + 4), 0xCAFEF00Du);
    EXPECT_EQ(LeRead32(r + 8), 0x12345678u);
    EXPECT_EQ(r[12], 0x01);
    EXPECT_EQ(r[27], 0x10);
    // Each field is masked to its width before it is shifted, so that the wide values above cannot
    // spill into a neighbour. The word is 0x67FB.
    EXPECT_EQ(LeRead32(r + 28), 0xBu | 0x1Fu << 4 | 1u << 9 | 9u << 10 | 1u << 14);
    EXPECT_EQ(r[32], 3);
    EXPECT_EQ(LeRead32(r + 33), 0u);
    // Item 2 starts at 37 + 5 * 2 = 47, with its fields at 47, 49 and 51.
    EXPECT_EQ(LeRead16(r + 37 + 5 * 2), 0x1002u);
    EXPECT_EQ(LeRead16(r + 37 + 5 * 2 + 2), 0x2002u);
    EXPECT_EQ(r[37 + 5 * 2 + 4], 0x32);

    MsCliSummary back{};
    u32 upgraded = 9;
    const Bytes record(r, r + 37 + 15);
    ASSERT_EQ(Read(record, &back, &upgraded), 1u);
    EXPECT_EQ(upgraded, 0u);
    // What comes back is the input cut to the field widths, so just the three values that were too
    // wide differ from s.
    MsCliSummary expect = s;
    expect.valueB = 0xB;
    expect.valueC = 0x1F;
    expect.flagE = 1;
    // Compares the unused item slots too, which works because both summaries start zeroed and the
    // reader leaves those slots alone.
    EXPECT_EQ(std::memcmp(&back, &expect, sizeof back), 0);

    Array<u8> empty;
    MsCliSummary none{};
    MsCliSummaryWrite(&none, &empty);
    // Without items only the fixed part is written.
    EXPECT_EQ(empty.Count(), 37u);
}

}  // namespace
