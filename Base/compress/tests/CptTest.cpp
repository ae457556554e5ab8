// SHA-1, RC4, key derivation and key handles.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/rc4.h>
#include <openssl/sha.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Base/compress/CptApi.h"
#include "Base/compress/CptSha.h"

namespace {

using Bytes = std::vector<u8>;

// Reads two digits at a time and skips spaces between pairs, so "0C E1" gives the bytes 0x0C and
// 0xE1. A space inside a pair is not handled, so groups must have an even number of digits.
Bytes Hex(const char* hex) {
    Bytes out;
    // Testing p[0] before p[1] keeps the read inside the terminator; a single leftover digit ends
    // the loop and is dropped.
    for (const char* p = hex; p[0] && p[1];) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<u8>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

// The buffer is sized for a SHA-1 digest, 20 bytes, and the length is narrowed to u32, so inputs
// must stay below 4 GiB.
Bytes Hash(const void* data, size_t size) {
    Bytes out(20);
    CptHash(CPT_HASH_SHA1, out.data(), static_cast<u32>(size), data);
    return out;
}

// The usual digest bytes with each 4-byte group reversed.
Bytes Reversed(const Bytes& digest) {
    Bytes out(digest.size());
    // i - i % 4 is the start of the group and 3 - i % 4 the mirrored offset in it: i = 5 reads 4 +
    // 2 = 6, i = 0 reads 3. The size must be a multiple of 4, or the last group would read past
    // the end.
    for (size_t i = 0; i < digest.size(); ++i) out[i] = digest[i - i % 4 + 3 - i % 4];
    return out;
}

// OpenSSL gives the usual byte order, so its digest is reversed word by word before it can be
// compared with what CptHash writes.
Bytes Oracle(const Bytes& data) {
    Bytes d(20);
    SHA1(data.data(), data.size(), d.data());
    return Reversed(d);
}

// Both block functions run every hash test.
class CptShaTest : public testing::TestWithParam<bool> {
protected:
    // The parameter is true for the portable function. The skip returns before the switch is
    // touched, and otherwise the accelerated run would have nothing to run on.
    void SetUp() override {
        if (!GetParam() && !CptShaAccelerated()) GTEST_SKIP() << "no SHA instructions here";
        CptShaForcePortable(GetParam());
    }
    // The choice of block function outlives the fixture, so it is put back here for the tests that
    // follow. It also runs after a skipped SetUp.
    void TearDown() override { CptShaForcePortable(false); }
};
INSTANTIATE_TEST_SUITE_P(Paths, CptShaTest, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Portable" : "Accelerated"; });

TEST_P(CptShaTest, PublishedVectorsWithWordsReversed) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"abc", "a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d"},
        {"", "da39a3ee 5e6b4b0d 3255bfef 95601890 afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e44 1c3bd26e baae4aa1 f95129e5 e54670f1"},
        {std::string(1000000, 'a'), "34aa973c d4c4daa4 f61eeb2b dbad2731 6534016f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Hash(c.message.data(), c.message.size()), Reversed(Hex(c.digest)))
            << c.message.substr(0, 20);
    // Spelled out as bytes, without Reversed, so a mistake in that helper can't hide a wrong byte
    // order: the word a9993e36 must come out as 36 3E 99 A9.
    EXPECT_EQ(Hash("abc", 3), Hex("36 3E 99 A9 6A 81 06 47 71 25 3E BA 6C C2 50 78 9D D8 D0 9C"));
}

TEST_P(CptShaTest, EveryLengthAroundTheBlockEdgesMatchesTheOracle) {
    std::mt19937 rng(3);
    Bytes data(300);
    for (auto& b : data) b = static_cast<u8>(rng());
    // 55 bytes fit the length into one final block, 56 to 64 need a second one.
    for (u32 n = 0; n <= 300; ++n) {
        Bytes m(data.begin(), data.begin() + n);
        ASSERT_EQ(Hash(m.data(), n), Oracle(m)) << n;
    }
}

TEST_P(CptShaTest, PiecesEqualOneBuffer) {
    std::mt19937 rng(4);
    Bytes data(5000);
    for (auto& b : data) b = static_cast<u8>(rng());
    for (int round = 0; round < 50; ++round) {
        std::vector<const void*> ptrs;
        std::vector<u32> sizes;
        for (u32 at = 0; at < data.size();) {
            // Pieces are 0 to 149 bytes long, so some are empty and others span block edges. The
            // last is clipped to what remains, which makes the sizes add up to exactly 5000.
            u32 n = std::min<u32>(static_cast<u32>(data.size()) - at, rng() % 150);
            ptrs.push_back(data.data() + at);
            sizes.push_back(n);
            at += n;
        }
        Bytes out(20);
        CptHashBuffers(CPT_HASH_SHA1, out.data(), static_cast<u32>(ptrs.size()), ptrs.data(), sizes.data());
        ASSERT_EQ(out, Hash(data.data(), data.size()));
    }
}

TEST(CptRc4, StandardKeySchedule) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {{"Key", "Plaintext", "BB F3 16 E8 D9 40 AF 0A D3"},
                          {"Wiki", "pedia", "10 21 BF 04 20"},
                          {"Secret", "Attack at dawn", "45 A0 1F 64 5F C3 5B 38 35 52 54 4B 9B F5"}};
    for (const Case& c : cases) {
        HCryptKey key = CptKeyCreate(CPT_KEY_RC4, static_cast<u32>(strlen(c.key)), c.key);
        Array<u8> out;
        CptCrypt(key, &out, static_cast<u32>(strlen(c.plain)), c.plain);
        // Comparing the whole array checks its length along with its bytes.
        EXPECT_EQ(Bytes(out.begin(), out.end()), Hex(c.cipher)) << c.key;
        HandleClose(key);
    }
}

TEST(CptRc4, ConsecutiveCallsContinueTheStream) {
    u8 in[20];
    for (u32 i = 0; i < 20; ++i) in[i] = static_cast<u8>(i * 11);
    HCryptKey one = CptKeyCreate(CPT_KEY_RC4, 5, "abcde");
    HCryptKey two = CptKeyCreate(CPT_KEY_RC4, 5, "abcde");
    Array<u8> whole, first, second;
    CptCrypt(one, &whole, 20, in);
    CptCrypt(two, &first, 10, in);
    // The second half matches only if the handle kept its keystream position, 10 bytes in, after
    // the first call.
    CptCrypt(two, &second, 10, in + 10);
    EXPECT_EQ(0, std::memcmp(whole.Data(), first.Data(), 10));
    EXPECT_EQ(0, std::memcmp(whole.Data() + 10, second.Data(), 10));
    // The cipher is its own inverse.
    HCryptKey three = CptKeyCreate(CPT_KEY_RC4, 5, "abcde");
    Array<u8> back;
    // A fresh handle is needed because the other two have already moved 20 bytes along their
    // keystreams.
    CptCrypt(three, &back, 20, whole.Data());
    EXPECT_EQ(0, std::memcmp(back.Data(), in, 20));
    HandleClose(one);
    HandleClose(two);
    HandleClose(three);
}

TEST(CptRc4, LongAndShortRunsMatchTheOracle) {
    std::mt19937 rng(6);
    Bytes key(13), in(9000);
    for (auto& b : key) b = static_cast<u8>(rng());
    for (auto& b : in) b = static_cast<u8>(rng());
    RC4_KEY oracle;
    RC4_set_key(&oracle, static_cast<int>(key.size()), key.data());
    Bytes expect(in.size());
    RC4(&oracle, in.size(), in.data(), expect.data());
    // Pieces of every size class, so short and long runs hand the state to each other.
    CptRc4State state;
    CptRc4Init(&state, static_cast<u32>(key.size()), key.data());
    Bytes out(in.size());
    // The sizes add up to 9000, the length of the input; change one and another must make up for
    // it, or the assert after the loop fails.
    const u32 pieces[] = {1, 700, 1024, 3, 2500, 1023, 3749};
    u32 at = 0;
    for (u32 n : pieces) {
        CptRc4Crypt(&state, out.data() + at, in.data() + at, n);
        at += n;
    }
    ASSERT_EQ(at, in.size());
    EXPECT_EQ(out, expect);
}

Bytes Derive(const Bytes& source) {
    Array<u8> out;
    CptKeyDerive(CPT_KEY_RC4, static_cast<u32>(source.size()), source.data(), &out);
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function returning
    // void.
    EXPECT_EQ(out.Count(), 20u);
    return Bytes(out.begin(), out.end());
}

TEST(CptKeyDerive, ShortSourcesRepeatAndLongOnesFold) {
    Bytes seven = {1, 2, 3, 4, 5, 6, 7};
    Bytes repeated;
    // A 7-byte source starts over at position 7, so position 19 holds seven[5], which is 6.
    for (u32 i = 0; i < 20; ++i) repeated.push_back(seven[i % 7]);
    EXPECT_EQ(Derive(seven), Derive(repeated));

    Bytes long45(45);
    for (u32 i = 0; i < 45; ++i) long45[i] = static_cast<u8>(i * 37 + 1);
    Bytes folded(long45.begin(), long45.begin() + 20);
    // Bytes from 20 on are XORed back onto the first 20: position 0 combines bytes 0, 20 and 40,
    // while position 5 combines only 5 and 25.
    for (u32 i = 20; i < 45; ++i) folded[i % 20] ^= long45[i];
    EXPECT_EQ(Derive(long45), Derive(folded));
    EXPECT_NE(Derive(long45), folded);  // the mixing step changes the bytes
}

TEST(CptKeyDerive, MixingIsFixedForGood) {
    // String files are deciphered with keys derived through this step: these values never change.
    EXPECT_EQ(Derive({'k', 'e', 'y'}), Hex("0C E1 6D 9E 25 96 C0 D8 41 6C ED 8A 9B 13 B2 1E 7A 04 BE A8"));
    // Exactly 20 bytes need neither repeating nor folding, so this value pins the mixing step
    // alone, while the 3-byte key above goes through repetition first.
    Bytes twenty(20);
    for (u32 i = 0; i < 20; ++i) twenty[i] = static_cast<u8>(i);
    EXPECT_EQ(Derive(twenty), Hex("2F 63 A9 57 7E C6 A2 28 82 B5 4A EB FD 62 DB 39 AF 59 29 44"));
}

// EXPECT_EXIT runs each statement in a child process, so the expected exit with code 1 doesn't end
// the test run.
TEST(CptDeath, MisuseIsAFailedCheck) {
    u8 out[20];
    EXPECT_EXIT(CptHash(1, out, 3, "abc"), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(CptKeyCreate(2, 3, "abc"), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(CptKeyCreate(CPT_KEY_RC4, 0, "abc"), testing::ExitedWithCode(1), "");
    // The record holds a real CCryptKey but is created under another handle key, so the refusal
    // has to come from the handle's type, not from its object.
    EXPECT_EXIT(
        {
            HCryptKey key = CptKeyCreate(CPT_KEY_RC4, 3, "abc");
            HandleRecord* other = HandleCreate(new CCryptKey, "HOther", HandleKey("othr"));
            Array<u8> buf;
            CptCrypt(other, &buf, 1, "x");
            HandleClose(key);
        },
        testing::ExitedWithCode(1), "");
}

}  // namespace
