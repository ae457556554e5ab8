// The stored form's decoders: both variable-length codes with every failure level, packed normals,
// rotations from Euler words with their sign continuity, and the checksum of failure reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Model/MdlDecomp.h"

namespace {

// Feeds fixed bytes and words to the model decompression functions and compares results, read
// pointers and captured log text with values worked out by hand. The variable-length codes and the
// chunk conversions run from tables of cases; normals, rotations and the checksum use direct
// calls. A LogCapture has to exist before the call whose messages it collects, and Take is read
// after that call. Words builds the little-endian chunks for the conversion tests, which compare
// the whole output.
struct DwordCase {
    std::vector<u8> bytes;
    // The decoder predicts a + (a - b) and the coded magnitude moves the result off that. With a =
    // 10 and b = 4 the prediction is 16, so 0x45 gives 16 + 5 = 21 and 0x05 gives 16 - 5 = 11.
    u32 a, b;
    bool ok;
    u32 value;
    std::u16string log;
};

// The first byte holds six magnitude bits, the sign in bit 6 and a continuation flag in bit 7;
// later bytes add seven bits each. A fifth byte lands at bit 27: 0x1F << 27 is 0xF8000000, while
// 0x20 would need bit 32 and is level 4. A result below a is level 5, as with 16 - 7 = 9 against
// 10.
TEST(MdlDecompTest, DeltaDeltaTimes) {
    // Levels 0 to 3 mean that the input ended after one to four bytes, the last of which still
    // asked for another.
    const std::u16string lvl = u"2 ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(";
    const DwordCase cases[] = {
        {{0x45}, 10, 4, true, 21, u""},  // bit 6 adds
        {{0x05}, 10, 4, true, 11, u""},
        {{0x81, 0x01}, 100, 0, true, 135, u""},  // magnitude 1 + 64
        {{0xC1, 0x01}, 0, 0, true, 65, u""},
        {{0xC0, 0x80, 0x80, 0x80, 0x1F}, 0, 0, true, 0xF8000000u, u""},
        {{0xC0, 0x80, 0x80, 0x80, 0x20}, 0, 0, false, 0, lvl + u"4)\n"},
        {{0xC0}, 0, 0, false, 0, lvl + u"0)\n"},
        {{0xC0, 0x80}, 0, 0, false, 0, lvl + u"1)\n"},
        {{0xC0, 0x80, 0x80}, 0, 0, false, 0, lvl + u"2)\n"},
        {{0xC0, 0x80, 0x80, 0x80}, 0, 0, false, 0, lvl + u"3)\n"},
        {{0x06}, 10, 4, true, 10, u""},  // a repeated time
        {{0x07},
         10,
         4,
         false,
         0,
         u"2 ExpandUnsignedDeltaDeltaVLEToDword() decomp error 9 10 4 7\n" + lvl + u"5)\n"},
        {{}, 7, 3, false, 0, u""},  // nothing left: no message
    };
    for (const DwordCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        LogCapture log;
        const u8* p = c.bytes.data();
        u32 out = 0xDEAD;
        EXPECT_EQ(ExpandUnsignedDeltaDeltaVLEToDword(&p, c.bytes.data() + c.bytes.size(), c.a, c.b, &out),
                  c.ok);
        // Compared for successes too, where the expected text is empty, so logging on good input
        // fails here.
        EXPECT_EQ(log.Take(), c.log);
        if (c.ok) {
            EXPECT_EQ(out, c.value);
            EXPECT_EQ(p, c.bytes.data() + c.bytes.size());
        } else {
            // A refused code leaves the read pointer where it was, even after several bytes were
            // looked at.
            EXPECT_EQ(p, c.bytes.data());
        }
    }
}

// Bit 6 has the opposite sense to the double-word code, and sums wrap at 16 bits. Three bytes
// reach 63 + 8128 + 57344 = 65535 with 0xBF 0xFF 0x07; subtracting that from 5 wraps to 6. A third
// byte of 8 would add 65536, which is level 3.
TEST(MdlDecompTest, SignedDeltaWords) {
    struct Case {
        std::vector<u8> bytes;
        u16 p;
        bool ok;
        u16 value;
        // Digit expected in the message, used only when ok is false. Empty input is level 0 and is
        // logged, unlike in the double-word decoder.
        int level;
    } const cases[] = {
        {{0x41}, 0, true, 0xFFFF, 0},  // bit 6 subtracts, wrapping
        {{0x01}, 0, true, 1, 0},
        {{0x81, 0x01}, 100, true, 165, 0},
        {{0xBF, 0xFF, 0x07}, 0, true, 0xFFFF, 0},
        {{0xFF, 0xFF, 0x07}, 5, true, 6, 0},
        {{0x80, 0x80, 0x08}, 0, false, 0, 3},
        {{}, 0, false, 0, 0},
        {{0x80}, 0, false, 0, 1},
        {{0x80, 0x80}, 0, false, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        LogCapture log;
        const u8* p = c.bytes.data();
        u16 out = 0;
        EXPECT_EQ(ExpandSignedDeltaVLEToWord(&p, c.bytes.data() + c.bytes.size(), c.p, &out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.value);
            EXPECT_EQ(log.Take(), u"");
        } else {
            EXPECT_EQ(log.Take(), u"2 ExpandSignedDeltaVLEToWord() parse error lvl(" +
                                      std::u16string(1, char16_t(u'0' + c.level)) + u")\n");
        }
    }
}

// x fills a 16-bit word and y the low 15 bits of the second, both spread over -1 to 1. z follows
// from the unit length and takes its sign from bit 15, so the same x and y give z near 1 or -1.
TEST(MdlDecompTest, PackedNormals) {
    float n[3];
    ASSERT_TRUE(MdlUnpackNormal(0, 16383, n));
    EXPECT_FLOAT_EQ(n[0], -1.0f);
    // No word hits zero exactly: 16383 of 32767 gives y of about -0.00003, hence a tolerance
    // instead of equality.
    EXPECT_NEAR(n[2], 0.0f, 1e-3f);
    ASSERT_TRUE(MdlUnpackNormal(65535, 16383, n));
    EXPECT_FLOAT_EQ(n[0], 1.0f);
    ASSERT_TRUE(MdlUnpackNormal(32767, 16383 | 0x8000, n));
    EXPECT_NEAR(n[2], -1.0f, 1e-3f);
    ASSERT_TRUE(MdlUnpackNormal(32767, 16383, n));
    EXPECT_NEAR(n[2], 1.0f, 1e-3f);
    // x² + y² = 2: the length is √2, far from a unit normal.
    EXPECT_FALSE(MdlUnpackNormal(65535, 32767, n));
    // Just inside the tolerance: x = y = 0.8, length ≈ 1.131.
    EXPECT_TRUE(MdlUnpackNormal(u16(std::lround(1.8 * 65535 / 2)), u16(std::lround(1.8 * 32767 / 2)), n));
}

// Words spread linearly up to π at 65535, so 32767 is the nearest word below angle zero, about
// -0.00005 radians. The tolerances absorb that.
TEST(MdlDecompTest, EulerWordsGiveUnitQuaternions) {
    float q[4];
    ASSERT_TRUE(MdlEulerWordsToQuat(32767, 32767, 32767, q));
    EXPECT_NEAR(q[0], 0.0f, 1e-4f);
    EXPECT_NEAR(q[1], 0.0f, 1e-4f);
    EXPECT_NEAR(q[2], 0.0f, 1e-4f);
    // q and -q are the same rotation, so the sign is left open here.
    EXPECT_NEAR(std::fabs(q[3]), 1.0f, 1e-4f);

    // A half turn about x: the trace is -1, so the largest-diagonal branch answers.
    const u16 halfTurn = 65535;  // angle π
    ASSERT_TRUE(MdlEulerWordsToQuat(halfTurn, 32767, 32767, q));
    EXPECT_NEAR(std::fabs(q[0]), 1.0f, 1e-4f);
    EXPECT_NEAR(q[3], 0.0f, 1e-4f);

    // A quarter turn about z (word 49151, angle π/2): rows (0 1 0) and (-1 0 0), trace 1.
    ASSERT_TRUE(MdlEulerWordsToQuat(32767, 32767, 49151, q));
    EXPECT_NEAR(q[0], 0.0f, 1e-3f);
    EXPECT_NEAR(q[1], 0.0f, 1e-3f);
    // Sine and cosine of half the angle, π/4. Without fabs this also pins the direction of the
    // turn.
    EXPECT_NEAR(q[2], std::sqrt(0.5f), 1e-3f);
    EXPECT_NEAR(q[3], std::sqrt(0.5f), 1e-3f);
}

TEST(MdlDecompTest, KeysKeepTheirSide) {
    float first[4] = {0.0f, 0.0f, 0.6f, -0.8f};
    // With no previous key the quaternion is negated in place when its last component is negative,
    // so a track starts on the positive side.
    MdlQuatKeepSign(nullptr, first);
    EXPECT_FLOAT_EQ(first[3], 0.8f);
    EXPECT_FLOAT_EQ(first[2], -0.6f);
    float next[4] = {0.0f, 0.0f, 0.6f, -0.8f};  // the same rotation, the other side
    // The dot product with first is -0.36 - 0.64 = -1, so the key is negated to stay on the side
    // of its predecessor.
    MdlQuatKeepSign(first, next);
    EXPECT_FLOAT_EQ(next[3], 0.8f);
    float along[4] = {0.0f, 0.0f, -0.5f, 0.866f};
    // Here the dot product is 0.3 + 0.693, which is positive, so the key stays as it is.
    MdlQuatKeepSign(first, along);
    EXPECT_FLOAT_EQ(along[3], 0.866f);
}

TEST(MdlDecompTest, FailureReportCarriesTheChecksum) {
    EXPECT_EQ(MdlDecompChecksum(nullptr, 0), MDL_CHECKSUM_START);
    // One byte 1: (start ^ 1 ^ 4) << 1.
    const u8 one = 1;
    EXPECT_EQ(MdlDecompChecksum(&one, 1), (MDL_CHECKSUM_START ^ 1u ^ 4u) << 1);
    const u8 chunk[] = {2, 0, 0, 0};
    LogCapture log;
    MdlDecompReportFailure(0x1234, 3003, chunk, 4, 0);
    u32 sum = MDL_CHECKSUM_START;
    // Recomputes the sum independently of the tested function. A zero byte still shifts the sum,
    // so the three trailing zeros change the result.
    for (u8 c : chunk) sum = (sum ^ c ^ (u32{c} << 2)) << 1;
    char expect[80];
    std::snprintf(expect, sizeof expect, "checksum %x", sum);
    // The report is two messages, and the checksum is printed in hex without padding.
    EXPECT_EQ(log.Take(), u"2 Model Decomp failed on '0x001234' chunk 3003 size 4 flags 0\n2 " +
                              std::u16string(expect, expect + std::strlen(expect)) + u"\n");
}

// Little-endian words followed by extra filler bytes. The filler is 0xAB and not zero, so output
// that was merely zero-filled cannot pass for a copy.
std::vector<u8> Words(std::initializer_list<u32> words, u32 extra = 0) {
    std::vector<u8> b;
    for (u32 w : words)
        for (int i = 0; i < 4; ++i) b.push_back(u8(w >> (8 * i)));
    b.resize(b.size() + extra, 0xAB);
    return b;
}

TEST(MdlDecompTest, PlainChunkConversions) {
    using Convert = bool (*)(const void*, u32, Array<u8>*);
    struct Case {
        const char* what;
        Convert convert;
        std::vector<u8> stored;
        bool ok;
        std::vector<u8> bloated;
    };
    // Version 1, count 2 and six bytes standing in for the strings; the conversion drops the first
    // word and keeps the rest.
    const std::vector<u8> names = Words({1, 2}, 6);
    const Case cases[] = {
        {"name list loses its version word", MdlDecompNameList, names, true, Words({2}, 6)},
        {"name list of version 2", MdlDecompNameList, Words({2, 2}, 6), false, {}},
        {"name list shorter than its word", MdlDecompNameList, {1, 0}, false, {}},
        {"payload kept whole", MdlDecompPayload, Words({1, 7}), true, Words({1, 7})},
        {"payload of version 0", MdlDecompPayload, Words({0, 7}), false, {}},
        {"shapes copied", MdlDecompCollisionShapes, Words({2, 1}, 16), true, Words({2, 1}, 16)},
        {"shapes: bytes after them dropped", MdlDecompCollisionShapes, Words({2, 1}, 20), true, Words({2, 1}, 16)},
        {"shapes of version 1", MdlDecompCollisionShapes, Words({1, 1}, 16), false, {}},
        {"shapes short of their count", MdlDecompCollisionShapes, Words({2, 2}, 16), false, {}},
        {"shapes: a huge count", MdlDecompCollisionShapes, Words({2, 0xFFFFFFFF}, 16), false, {}},
        {"records: the second one missing", MdlDecompCollisionRecords, Words({1, 2, 0, 1}, 16), false, {}},
        {"two records copied", MdlDecompCollisionRecords, [] {
             // A record is a word, a key count and 16 bytes per key. The first has one key and the
             // second none; they are joined by hand because Words puts filler only at the end.
             std::vector<u8> b = Words({1, 2, 9, 1}, 16);
             const std::vector<u8> second = Words({9, 0});
             b.insert(b.end(), second.begin(), second.end());
             return b;
         }(), true, [] {
             std::vector<u8> b = Words({1, 2, 9, 1}, 16);
             const std::vector<u8> second = Words({9, 0});
             b.insert(b.end(), second.begin(), second.end());
             return b;
         }()},
        {"records: fewer than 5 bytes hold nothing", MdlDecompCollisionRecords, {1, 0, 0, 0}, true, {}},
        {"records: count 0", MdlDecompCollisionRecords, Words({1, 0}), false, {}},
        {"records: a record's keys past the end", MdlDecompCollisionRecords, Words({1, 1, 9, 0xFFFFFFFF}, 16), false, {}},
        {"records of version 2", MdlDecompCollisionRecords, Words({2, 1, 9, 0}), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Array<u8> out;
        EXPECT_EQ(c.convert(c.stored.data(), u32(c.stored.size()), &out), c.ok);
        // Refused cases expect an empty vector, so a conversion that fails must not leave partial
        // output behind.
        EXPECT_EQ(std::vector<u8>(out.begin(), out.end()), c.bloated);
    }
    // Absent stored chunks give nothing and no failure.
    for (Convert convert : {MdlDecompNameList, MdlDecompPayload, MdlDecompCollisionShapes, MdlDecompCollisionRecords}) {
        Array<u8> out;
        EXPECT_TRUE(convert(nullptr, 0, &out));
        EXPECT_EQ(out.Count(), 0u);
    }
}

TEST(MdlDecompTest, CollisionFlagsAndBounds) {
    Array<u8> flags;
    // The two arguments follow a version word of 1.
    MdlDecompCollisionFlags(0x8000, 7, &flags);
    EXPECT_EQ(std::vector<u8>(flags.begin(), flags.end()), Words({1, 0x8000, 7}));
    Array<u8> bounds;
    MdlDecompCollisionBounds(nullptr, 0, &bounds);
    EXPECT_EQ(bounds.Count(), 0u);
    const std::vector<u8> records = Words({0, 1, 2, 3});
    // The stored records carry no header; version 1 and the count passed in are put before the 16
    // bytes of the single record.
    MdlDecompCollisionBounds(records.data(), 1, &bounds);
    EXPECT_EQ(std::vector<u8>(bounds.begin(), bounds.end()), Words({1, 1, 0, 1, 2, 3}));
}

}  // namespace
