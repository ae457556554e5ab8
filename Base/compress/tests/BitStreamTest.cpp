// Bit streams and server host names.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Base/compress/BitStream.h"
#include "Base/compress/DnsName.h"

namespace {

TEST(BitStream, ThreeAndFiveBitsMakeOneByte) {
    Array<u8> out;
    BitWriter w;
    BitWriterInit(&w, &out);
    BitWriterWrite(&w, 3, 5);
    // Fields fill a byte from its low bit up: 5 | 17 << 3 = 5 + 136 = 141 = 0x8D.
    BitWriterWrite(&w, 5, 17);
    BitWriterFlush(&w);
    ASSERT_EQ(out.Count(), 1u);
    EXPECT_EQ(out[0], 0x8D);

    BitReader r;
    BitReaderInitArray(&r, out);
    EXPECT_EQ(BitReaderRead(&r, 3), 5u);
    EXPECT_EQ(BitReaderRead(&r, 5), 17u);
    EXPECT_TRUE(BitReaderAtEnd(&r));
    EXPECT_EQ(r.error, 0u);
    EXPECT_EQ(BitReaderBytesUsed(&r), 1u);
}

TEST(BitStream, WholeWordsLeaveNothingPending) {
    Array<u8> out;
    BitWriter w;
    BitWriterInit(&w, &out);
    BitWriterWrite(&w, 32, 0xDEADBEEF);
    BitWriterWrite(&w, 32, 0x01234567);
    // Complete 32-bit words reach the array before any flush.
    EXPECT_EQ(out.Count(), 8u);
    EXPECT_EQ(w.pending, 0u);
    BitWriterWrite(&w, 1, 1);
    BitWriterFlush(&w);
    // The flush adds one byte for the one pending bit, not a whole word.
    EXPECT_EQ(out.Count(), 9u);
    EXPECT_EQ(out[8], 1);
    EXPECT_EQ(out[0], 0xEF);
}

TEST(BitStream, ReadingPastTheEndIsSoft) {
    BitReader r;
    BitReaderInit(&r, nullptr, 0);
    // Reading no bits from an empty buffer is not a read past the end, so the error flag stays 0.
    EXPECT_EQ(BitReaderRead(&r, 0), 0u);
    EXPECT_EQ(r.error, 0u);
    EXPECT_EQ(BitReaderRead(&r, 8), 0u);
    EXPECT_EQ(r.error, 1u);

    const u8 one[1] = {0xFF};
    BitReaderInit(&r, one, 1);
    EXPECT_EQ(BitReaderRead(&r, 12), 0xFFu);  // the missing bits read as 0
    EXPECT_EQ(r.error, 1u);
}

TEST(BitStream, RandomFieldsRoundTrip) {
    std::mt19937 rng(9);
    std::vector<std::pair<u32, u32>> fields;
    Array<u8> out;
    BitWriter w;
    BitWriterInit(&w, &out);
    for (int i = 0; i < 2000; ++i) {
        u32 bits = rng() % 33;
        // Values are masked because the writer refuses one that does not fit its width. Width 32
        // is handled apart since shifting a 32-bit value by 32 is undefined; width 0 gives the
        // mask 0.
        u32 value = bits == 32 ? static_cast<u32>(rng()) : static_cast<u32>(rng()) & ((1u << bits) - 1);
        fields.push_back({bits, value});
        BitWriterWrite(&w, bits, value);
    }
    BitWriterFlush(&w);
    BitReader r;
    BitReaderInitArray(&r, out);
    for (auto [bits, value] : fields) ASSERT_EQ(BitReaderRead(&r, bits), value);
    // Padding that the flush put in the last byte must not count as unread data.
    EXPECT_TRUE(BitReaderAtEnd(&r));
    EXPECT_EQ(r.error, 0u);
}

TEST(BitStreamDeath, MisuseIsAFailedCheck) {
    Array<u8> out;
    BitWriter w;
    BitWriterInit(&w, &out);
    EXPECT_EXIT(BitWriterWrite(&w, 33, 0), testing::ExitedWithCode(1), "");
    // 8 needs four bits, so a 3-bit field refuses it.
    EXPECT_EXIT(BitWriterWrite(&w, 3, 8), testing::ExitedWithCode(1), "");
    BitWriterClear(&w);
    // The value 1 fits in 3 bits; what fails here is writing through a cleared writer.
    EXPECT_EXIT(BitWriterWrite(&w, 3, 1), testing::ExitedWithCode(1), "");
    BitReader r;
    BitReaderClear(&r);
    EXPECT_EXIT(BitReaderRead(&r, 33), testing::ExitedWithCode(1), "");
}

// size may be smaller than the buffer to test truncation, but must not exceed its 64 units.
std::u16string Name(const char16_t* prefix, u32 number, u32 sub, u32 flags, u32 size = 64) {
    char16_t buf[64] = {};
    DnsNameBuild(0, prefix, number, sub, size, buf, flags);
    return buf;
}

TEST(DnsName, SubNumberAndFinalDot) {
    EXPECT_EQ(Name(u"auth", 3, 1, 0), u"auth3.vantreth.invalid");
    EXPECT_EQ(Name(u"file", 12, 2, 0), u"file12.2.vantreth.invalid");
    EXPECT_EQ(Name(u"file", 12, 2, DNS_NAME_FULLY_QUALIFIED), u"file12.2.vantreth.invalid.");
    // The size 8 includes the terminator, which leaves 7 characters.
    EXPECT_EQ(Name(u"auth", 3, 1, 0, 8), u"auth3.v");  // cut like any bounded format

    DnsNameSetLabels("example", u"test");
    EXPECT_EQ(Name(u"auth", 1, 1, DNS_NAME_FULLY_QUALIFIED), u"auth1.example.test.");
    // The labels are global state, so the defaults are restored for whatever runs next in this
    // process.
    DnsNameSetLabels(nullptr, nullptr);
    EXPECT_EQ(Name(u"auth", 1, 1, 0), u"auth1.vantreth.invalid");
}

TEST(DnsNameDeath, OnlyNetworkZeroExists) {
    char16_t buf[32];
    EXPECT_EXIT(DnsNameBuild(1, u"a", 1, 1, 32, buf, 0), testing::ExitedWithCode(1), "");
}

}  // namespace
