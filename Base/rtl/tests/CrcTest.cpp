/*
 * Compares CrcCompute with fixed results and with a slow bitwise loop. The first argument is the
 * CRC so far, so a buffer fed in pieces must give the same value as one call over the whole; a new
 * run starts from 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Crc.h"

namespace {

// Bit-at-a-time reference.
u32 CrcBitwise(u32 crc, const u8* p, size_t n) {
    // The value is inverted on entry and again on return, so a returned CRC can be passed back in
    // to continue, and empty input gives the starting value unchanged.
    crc = ~crc;
    while (n--) {
        crc ^= *p++;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

u32 Crc(const std::string& s) {
    return CrcCompute(0, s.data(), static_cast<u32>(s.size()));
}

TEST(Crc, KnownValues) {
    struct Case {
        std::string text;
        u32 crc;
    } cases[] = {
        {"", 0},
        {"a", 0xE8B7BE43u},
        {"abc", 0x352441C2u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string(32, '\0'), 0x190A55ADu},
    };
    for (const Case& c : cases) EXPECT_EQ(Crc(c.text), c.crc) << c.text;
}

TEST(Crc, ContinuesOverEverySplit) {
    const std::string s = "123456789abcdefghijklmnopq";
    const u32 whole = Crc(s);
    // Both ends are included, so an empty first or second piece is covered too.
    for (size_t k = 0; k <= s.size(); ++k) {
        const u32 first = CrcCompute(0, s.data(), static_cast<u32>(k));
        EXPECT_EQ(CrcCompute(first, s.data() + k, static_cast<u32>(s.size() - k)), whole) << k;
    }
    EXPECT_EQ(CrcCompute(0x12345678u, nullptr, 0), 0x12345678u);
}

// Every length and start alignment around the eight-byte steps agrees with the bitwise form.
TEST(Crc, MatchesBitwiseAtEveryAlignment) {
    std::vector<u8> data(5000);
    u32 x = 12345;
    for (u8& b : data) {
        x = x * 1103515245u + 12345u;
        b = static_cast<u8>(x >> 16);
    }
    // Lengths go up by 1 until 140 and by 37 after that, which limits the number of slow reference
    // runs.
    for (u32 start = 0; start < 9; ++start)
        for (u32 len = 0; len + start <= data.size(); len += (len < 140 ? 1 : 37))
            ASSERT_EQ(CrcCompute(0xA5A5A5A5u, data.data() + start, len),
                      CrcBitwise(0xA5A5A5A5u, data.data() + start, len))
                << start << " " << len;
}

TEST(CrcDeathTest, NullDataWithLength) {
    EXPECT_EXIT(CrcCompute(0, nullptr, 1), testing::ExitedWithCode(1), "");
}

}  // namespace
