// Login digests, OAEP padding and the RSA block (checked with an independent RSA implementation and
// a key pair made by the test), and the entropy pool.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/compress/CptApi.h"
#include "Base/rtl/ByteOrder.h"
#include "Net/Msg/MsgApi.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// Recomputes what the message layer's digest, padding, encryption and random helpers should
// produce, then compares byte for byte. UnmaskDb turns an encoded block back into its data part
// for both the padding and the encryption tests. TestRsaKey changes the configured settings for as
// long as it lives, so each encryption test creates one before it encrypts. The random test fixes
// the stir values and the pool before drawing, which makes the result computable. Misuse cases run
// through EXPECT_EXIT and expect the process to end with code 1.
std::vector<u8> LoginHash(const char16_t* account, const char16_t* password) {
    std::vector<u8> out(20);
    GcLoginHash(account, password, out.data());
    return out;
}

TEST(GcLoginHash, AccountCaseFoldsPasswordCaseCounts) {
    EXPECT_EQ(LoginHash(u"Player@Example.COM", u"Secret1"), LoginHash(u"player@example.com", u"Secret1"));
    EXPECT_NE(LoginHash(u"player", u"Secret1"), LoginHash(u"player", u"secret1"));
    // Only ASCII capitals fold.
    EXPECT_NE(LoginHash(u"\u00C9t\u00E9", u"pw"), LoginHash(u"\u00E9t\u00E9", u"pw"));
    // UTF-16LE password units, then the lowered account, no terminators.
    const u8 expected[] = {'p', 0, 'w', 0, 'a', 0, 'b', 0};
    u8 digest[20];
    CptHash(CPT_HASH_SHA1, digest, sizeof expected, expected);
    EXPECT_EQ(LoginHash(u"AB", u"pw"), std::vector<u8>(digest, digest + 20));
}

TEST(GcLoginHash, LengthsAreCapped) {
    // The two inputs differ only at index 100, so equal hashes mean the 101st password unit is
    // ignored. The account below does the same at index 63.
    std::u16string password(101, u'x');
    password[100] = u'y';
    EXPECT_EQ(LoginHash(u"acct", password.c_str()), LoginHash(u"acct", password.substr(0, 100).c_str()));
    std::u16string account(64, u'a');
    account[63] = u'b';
    EXPECT_EQ(LoginHash(account.c_str(), u"pw"), LoginHash(account.substr(0, 63).c_str(), u"pw"));
}

TEST(GcAuthDigest, HashesNoncesThenPasswordHash) {
    u8 hash[20];
    for (u32 i = 0; i < 20; ++i)
        hash[i] = u8(i);
    u8 bytes[28];
    // The nonces are hashed as little-endian words, so 0x01020304 contributes 04 03 02 01. With
    // the 20 hash bytes the input is 4 + 4 + 20 = 28 bytes.
    LeWrite32(bytes, 0x01020304);
    LeWrite32(bytes + 4, 0xA0B0C0D0);
    std::memcpy(bytes + 8, hash, 20);
    u8 expected[20], out[20];
    CptHash(CPT_HASH_SHA1, expected, 28, bytes);
    GcAuthDigest(0x01020304, 0xA0B0C0D0, hash, out);
    EXPECT_EQ(std::memcmp(out, expected, 20), 0);
}

TEST(GcPasswordLengthOk, MoreThanSix) {
    EXPECT_FALSE(GcPasswordLengthOk(u""));
    EXPECT_FALSE(GcPasswordLengthOk(u"123456"));
    EXPECT_TRUE(GcPasswordLengthOk(u"1234567"));
}

TEST(TsgSha1, StandardDigestBytes) {
    // Lengths 0, 3 and 1000 cover empty input, a single 64-byte SHA-1 block and sixteen blocks
    // once padding is added.
    for (const std::string& text : std::vector<std::string>{"", "abc", std::string(1000, 'q')}) {
        u8 ours[20], theirs[20];
        TsgSha1(text.data(), u32(text.size()), ours, 20);
        SHA1(reinterpret_cast<const u8*>(text.data()), text.size(), theirs);
        EXPECT_EQ(std::memcmp(ours, theirs, 20), 0) << text.size();
    }
    u8 out[21];
    // SHA-1 yields 20 bytes, so asking for 21 must end the process. EXPECT_EXIT runs the call in a
    // child process, and the test itself carries on.
    EXPECT_EXIT(TsgSha1("a", 1, out, 21), testing::ExitedWithCode(1), "");
}

TEST(TsgBytes, ReverseAndXor) {
    const u8 src[7] = {1, 2, 3, 4, 5, 6, 7};
    u8 dst[7];
    TsgReverseBytes(dst, src, 7);
    EXPECT_EQ(std::vector<u8>(dst, dst + 7), (std::vector<u8>{7, 6, 5, 4, 3, 2, 1}));
    // Source and destination are the same buffer here, so the reversal must work in place; a
    // second pass restores the original order.
    TsgReverseBytes(dst, dst, 7);
    EXPECT_EQ(std::memcmp(dst, src, 7), 0);
    const u8 mask[7] = {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xF0};
    TsgXorBytes(mask, dst, 7);
    EXPECT_EQ(std::vector<u8>(dst, dst + 7), (std::vector<u8>{0xFE, 2, 0xFC, 4, 0xFA, 6, 0xF7}));
}

// Undoes the OAEP masks of EM and returns DB.
std::vector<u8> UnmaskDb(const std::vector<u8>& em) {
    std::vector<u8> seed(em.begin() + 1, em.begin() + 21);
    std::vector<u8> db(em.begin() + 21, em.end());
    // The order matters: the seed was masked with a mask made from the masked DB, so it must be
    // recovered while db is still masked. Only the plain seed can then produce the mask that
    // uncovers db. For a 256-byte block, db is 256 - 1 - 20 = 235 bytes.
    TsgMgf1(db.data(), u32(db.size()), seed.data(), 20);
    TsgMgf1(seed.data(), 20, db.data(), u32(db.size()));
    return db;
}

TEST(TsgOaepPad, LongestMessageHasNoPaddingZeros) {
    // 214 is the limit for a 256-byte block with 20-byte digests: 256 - 2 * 20 - 2. DB is then 20
    // + 1 + 214 = 235 bytes, with no room for zeros.
    std::vector<u8> message(214);
    for (u32 i = 0; i < 214; ++i)
        message[i] = u8(i + 1);
    std::vector<u8> em(256);
    TsgOaepPad(256, em.data(), 214, message.data());
    EXPECT_EQ(em[0], 0);
    const std::vector<u8> db = UnmaskDb(em);
    u8 labelHash[20];
    TsgSha1("", 0, labelHash, 20);
    EXPECT_EQ(std::memcmp(db.data(), labelHash, 20), 0);
    EXPECT_EQ(db[20], 0x01);
    EXPECT_EQ(std::vector<u8>(db.begin() + 21, db.end()), message);
    // Shorter messages get zeros between the label hash and 0x01.
    TsgOaepPad(256, em.data(), 10, message.data());
    const std::vector<u8> shortDb = UnmaskDb(em);
    // A 10-byte message leaves 235 - 20 - 1 - 10 = 204 zeros, which puts 0x01 at index 224.
    for (u32 i = 20; i < 20 + 204; ++i)
        ASSERT_EQ(shortDb[i], 0) << i;
    EXPECT_EQ(shortDb[224], 0x01);
    EXPECT_EXIT(TsgOaepPad(256, em.data(), 215, message.data()), testing::ExitedWithCode(1), "");
}

// A test key pair from the independent implementation, installed as the configured public key.
struct TestRsaKey {
    EVP_PKEY* key = nullptr;
    MsgSettings settings;
    TestRsaKey() {
        key = EVP_RSA_gen(2048);
        // Starts from the current settings so that only the modulus changes. The public exponent
        // is not copied from the key, so decryption succeeds only if encryption uses 65537, the
        // exponent EVP_RSA_gen chooses.
        settings = *MsgGetSettings();
        BIGNUM* n = nullptr;
        EXPECT_EQ(EVP_PKEY_get_bn_param(key, "n", &n), 1);
        u8 big[256];
        EXPECT_EQ(BN_bn2binpad(n, big, 256), 256);
        // OpenSSL writes the number big-endian, padded to 256 bytes; the settings hold it least
        // significant byte first.
        TsgReverseBytes(settings.rsaModulus, big, 256);
        BN_free(n);
        MsgSetSettings(&settings);
    }
    ~TestRsaKey() {
        MsgSetSettings(nullptr);
        EVP_PKEY_free(key);
    }
    // Returns an empty vector when decryption fails, so the caller's comparison fails instead of
    // reading leftover bytes. With RSA_NO_PADDING the whole 256-byte block comes back, leading
    // zero included.
    std::vector<u8> Decrypt(const u8* cipher, int padding) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
        EXPECT_EQ(EVP_PKEY_decrypt_init(ctx), 1);
        EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, padding), 1);
        if (padding == RSA_PKCS1_OAEP_PADDING) {
            EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1());
            EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1());
        }
        std::vector<u8> out(256);
        size_t size = out.size();
        const int ok = EVP_PKEY_decrypt(ctx, out.data(), &size, cipher, 256);
        EVP_PKEY_CTX_free(ctx);
        if (ok != 1)
            return {};
        out.resize(size);
        return out;
    }
};

TEST(TsgEncryptCredentials, DecryptsWithTheMatchingPrivateKey) {
    TestRsaKey rsa;
    u8 cipher[256];
    ASSERT_EQ(TsgEncryptCredentials(sizeof cipher, cipher, u"4111 1111 1111 1111", u"\u00E9123"), 256u);
    const std::vector<u8> plain = rsa.Decrypt(cipher, RSA_PKCS1_OAEP_PADDING);
    // The accented letter is expected as its two UTF-8 bytes. The literal is split because a \x
    // escape would otherwise swallow the digits 123 as further hex digits.
    EXPECT_EQ(std::string(plain.begin(), plain.end()), "4111 1111 1111 1111:\xC3\xA9" "123");
    // The raw block is the OAEP encoding: a leading zero, then the masked seed and DB.
    const std::vector<u8> em = rsa.Decrypt(cipher, RSA_NO_PADDING);
    ASSERT_EQ(em.size(), 256u);
    EXPECT_EQ(em[0], 0);
    const std::vector<u8> db = UnmaskDb(em);
    const std::string text = "4111 1111 1111 1111:\xC3\xA9" "123";
    // The text is 25 bytes long and ends DB, so the 0x01 separator stands at 235 - 25 - 1 = 209.
    EXPECT_EQ(std::string(db.end() - text.size(), db.end()), text);
    EXPECT_EQ(db[db.size() - text.size() - 1], 0x01);
}

TEST(TsgEncryptCredentials, TextTooLongForTheKeyIsRefused) {
    TestRsaKey rsa;
    u8 cipher[256];
    // 213 + ":" fits exactly; one more does not. Never a failed check: the texts are the user's.
    const std::u16string fits(213, u'1');
    const std::u16string over(214, u'1');
    EXPECT_EQ(TsgEncryptCredentials(256, cipher, fits.c_str(), u""), 256u);
    EXPECT_EQ(TsgEncryptCredentials(256, cipher, over.c_str(), u""), 0u);
    // The limit counts UTF-8 bytes, not units: 300 of these characters take 900 bytes.
    EXPECT_EQ(TsgEncryptCredentials(256, cipher, u"1", std::u16string(300, u'\u4E00').c_str()), 0u);
    EXPECT_EXIT(TsgEncryptCredentials(255, cipher, u"1", u"2"), testing::ExitedWithCode(1), "");
}

CryptStirValues g_stir{0x11111111, 0x22222222, 0x33333333, 0x44444444};
void FixedStir(CryptStirValues* out) {
    *out = g_stir;
}

inline u32 Rotl1(u32 v) {
    return (v << 1) | (v >> 31);
}

TEST(CryptRandomBytes, StirsTwentyStepsAndFoldsFiveDigestBytesPerByte) {
    CryptRandomSetStirForTest(FixedStir);
    const u32 pool[5] = {0xA, 0xB, 0xC, 0xD, 0xE};
    CryptRandomSetPool(pool);
    u8 buffer[4] = {1, 2, 3, 4};
    // Expected: pool byte i % 20 ^= buffer[i % 4] for 20 steps, the clock words, one digest.
    u8 bytes[20];
    for (u32 j = 0; j < 5; ++j)
        LeWrite32(bytes + 4 * j, pool[j]);
    // Twenty steps touch each pool byte once, while the 4-byte buffer is reused five times.
    for (u32 i = 0; i < 20; ++i)
        bytes[i] ^= buffer[i % 4];
    u32 w[5];
    for (u32 j = 0; j < 5; ++j)
        w[j] = LeRead32(bytes + 4 * j);
    // The order of these lines is part of the result, because w[1] and w[3] take the rotation of
    // w[0] as it stands at that moment. Here w[0] starts as 0x0403020B, becomes 0x1512131A after
    // ms, and so feeds 0x2A242634 into w[1].
    w[0] ^= g_stir.ms;
    w[1] ^= Rotl1(w[0]);
    w[2] ^= g_stir.fileTimeLow;
    w[3] ^= Rotl1(w[0]);
    w[0] ^= g_stir.counter5;
    w[1] ^= Rotl1(w[0]);
    w[2] ^= g_stir.counter4;
    w[3] ^= Rotl1(w[0]);
    for (u32 j = 0; j < 5; ++j)
        LeWrite32(bytes + 4 * j, w[j]);
    u8 digest[20];
    CptHash(CPT_HASH_SHA1, digest, 20, bytes);
    u8 expected[4] = {1, 2, 3, 4};
    // Output is XORed into what the buffer already held, hence the starting values 1 to 4. Byte 0
    // takes digest bytes 0, 4, 8, 12 and 16, so four output bytes use up all twenty.
    for (u32 i = 0; i < 4; ++i)
        for (u32 k = 0; k < 5; ++k)
            expected[i] ^= digest[i + 4 * k];
    CryptRandomBytes(4, buffer);
    EXPECT_EQ(std::memcmp(buffer, expected, 4), 0);
    u32 after[5];
    CryptRandomGetPool(after);
    for (u32 j = 0; j < 5; ++j)
        EXPECT_EQ(after[j], w[j] ^ LeRead32(digest + 4 * j)) << j;
    // The pool moves on: the same call again gives other bytes.
    u8 again[4] = {1, 2, 3, 4};
    CryptRandomBytes(4, again);
    EXPECT_NE(std::memcmp(again, expected, 4), 0);
    CryptRandomSetStirForTest(nullptr);
}

}  // namespace
