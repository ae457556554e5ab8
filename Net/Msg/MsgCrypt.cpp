// Login digests, the store payment's RSA-OAEP block and the entropy pool behind nonces and seeds.
#include <atomic>
#include <cstring>

#include "Base/compress/BigNum.h"
#include "Base/compress/CptApi.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Net/Msg/MsgApi.h"
#include "Os/ExeThread.h"
#include "Os/ExeTime.h"

namespace {

// SHA-1 of the empty string: the OAEP label hash.
constexpr u8 LABEL_HASH[20] = {0xDA, 0x39, 0xA3, 0xEE, 0x5E, 0x6B, 0x4B, 0x0D, 0x32, 0x55,
                               0xBF, 0xEF, 0x95, 0x60, 0x18, 0x90, 0xAF, 0xD8, 0x07, 0x09};

// Running state of the generator. CryptRandomBytes reads it, stirs it and writes back a new value,
// so each call depends on the calls before it.
u32 s_pool[5];
// Null stands for RealStir; CryptRandomBytes makes that choice at call time.
std::atomic<void (*)(CryptStirValues*)> s_stir{nullptr};

inline u32 Rotl1(u32 v) {
    return (v << 1) | (v >> 31);
}

void RealStir(CryptStirValues* out) {
    out->ms = ExeTimeGetMs();
    // The cast keeps only the low 32 bits, the half of the file time that changes fastest.
    out->fileTimeLow = u32(ExeTimeGetFileTime());
    out->counter5 = ExeGetCounter(5);
    out->counter4 = ExeGetCounter(4);
}

}  // namespace

// ---- Digests -----------------------------------------------------------------------------------

void GcLoginHash(const char16_t* accountName, const char16_t* password, u8* out20) {
    // Hashes the password first, then the account name, as little-endian 16-bit units without
    // terminators or separator. Password "ab" with account "Cd" gives 61 00 62 00 63 00 64 00, so
    // size is 8. Units past either maximum are ignored, which is what keeps bytes from
    // overflowing.
    ASSERT(accountName && password && out20);
    u8 bytes[2 * (GC_PASSWORD_MAX + GC_ACCOUNT_MAX)];
    u32 size = 0;
    for (u32 i = 0; i < GC_PASSWORD_MAX && password[i]; ++i, size += 2)
        LeWrite16(bytes + size, password[i]);
    for (u32 i = 0; i < GC_ACCOUNT_MAX && accountName[i]; ++i, size += 2) {
        char16_t ch = accountName[i];
        // Only A to Z are folded, so the account name matches in either case for those letters;
        // the password is hashed exactly as typed.
        if (ch >= u'A' && ch <= u'Z')
            ch = char16_t(ch + (u'a' - u'A'));
        LeWrite16(bytes + size, ch);
    }
    CptHash(CPT_HASH_SHA1, out20, size, bytes);
}

// The layout is fixed at 4 + 4 + 20 = 28 bytes. Swapping the two nonces changes the digest, so
// both ends must agree on the order.
void GcAuthDigest(u32 clientNonce, u32 serverNonce, const u8* passwordHash20, u8* out20) {
    ASSERT(passwordHash20 && out20);
    u8 bytes[28];
    LeWrite32(bytes, clientNonce);
    LeWrite32(bytes + 4, serverNonce);
    std::memcpy(bytes + 8, passwordHash20, 20);
    CptHash(CPT_HASH_SHA1, out20, sizeof bytes, bytes);
}

bool GcPasswordLengthOk(const char16_t* password) {
    ASSERT(password);
    // The shortest accepted password has seven units.
    return StrLen(password) > 6;
}

// ---- Byte helpers ------------------------------------------------------------------------------

void TsgSha1(const void* data, u32 size, u8* out, u32 outSize) {
    ASSERT(out);
    ASSERT(outSize == 20);
    ASSERT(data || size == 0);
    u32 words[5];
    CptHash(CPT_HASH_SHA1, words, size, data);
    for (u32 i = 0; i < 5; ++i) {
        // CptHash's digest is taken as five little-endian words and written out most significant
        // byte first, so each group 01 02 03 04 becomes 04 03 02 01. The OAEP code needs this
        // order, which is also that of LABEL_HASH.
        const u32 w = LeRead32(reinterpret_cast<const u8*>(words) + 4 * i);
        out[4 * i] = u8(w >> 24);
        out[4 * i + 1] = u8(w >> 16);
        out[4 * i + 2] = u8(w >> 8);
        out[4 * i + 3] = u8(w);
    }
}

void TsgReverseBytes(void* destination, const void* source, u32 size) {
    ASSERT((destination && source) || size == 0);
    u8* dst = static_cast<u8*>(destination);
    const u8* src = static_cast<const u8*>(source);
    // Reversing in place swaps pairs from both ends and leaves an odd middle byte alone. Only
    // identical pointers take this path; ranges that partly overlap would reach the copy below and
    // read bytes already overwritten.
    if (dst == src) {
        for (u32 i = 0; i < size / 2; ++i) {
            const u8 t = dst[i];
            dst[i] = dst[size - 1 - i];
            dst[size - 1 - i] = t;
        }
        return;
    }
    for (u32 i = 0; i < size; ++i)
        dst[i] = src[size - 1 - i];
}

void TsgXorBytes(const void* mask, void* buffer, u32 size) {
    ASSERT((mask && buffer) || size == 0);
    const u8* m = static_cast<const u8*>(mask);
    u8* b = static_cast<u8*>(buffer);
    u32 i = 0;
    for (; i + 4 <= size; i += 4) {
        u32 x, y;
        // Copying through memcpy lets mask and buffer have any alignment.
        std::memcpy(&x, m + i, 4);
        std::memcpy(&y, b + i, 4);
        y ^= x;
        std::memcpy(b + i, &y, 4);
    }
    for (; i < size; ++i)
        b[i] ^= m[i];
}

// XORs the mask straight into buffer instead of returning it, so a second call with the same seed
// undoes the first. For size 45 the counter runs 0, 1, 2, and the last digest masks only 5 bytes.
void TsgMgf1(const void* seed, u32 seedSize, u8* buffer, u32 size) {
    ASSERT(seed && (buffer || size == 0));
    ASSERT(seedSize <= 1024);
    u8 input[1024 + 4];
    std::memcpy(input, seed, seedSize);
    u8 digest[20];
    for (u32 counter = 0, done = 0; done < size; ++counter, done += 20) {
        input[seedSize] = u8(counter >> 24);
        input[seedSize + 1] = u8(counter >> 16);
        input[seedSize + 2] = u8(counter >> 8);
        input[seedSize + 3] = u8(counter);
        TsgSha1(input, seedSize + 4, digest, 20);
        TsgXorBytes(digest, buffer + done, size - done < 20 ? size - done : 20);
    }
}

// ---- OAEP and RSA ------------------------------------------------------------------------------

void TsgOaepPad(u32 k, u8* out, u32 messageSize, const void* message) {
    // Lays out a zero byte, a 20-byte seed and the data block db. With k = 64 and a 10-byte
    // message, db has 43 bytes: the label hash at 0, 12 zeros at 20, the 0x01 marker at 32 and the
    // message from 33 to the end.
    ASSERT(out);
    ASSERT(k >= 42 && k <= TSG_KEY_BYTES);
    ASSERT(messageSize <= k - 42);
    ASSERT(message || messageSize == 0);
    // The leading zero keeps the block, read as a big-endian number, below any modulus whose top
    // byte is not zero.
    out[0] = 0;
    u8* seed = out + 1;
    u8* db = out + 21;
    const u32 dbSize = k - 21;
    CryptRandomBytes(20, seed);
    std::memcpy(db, LABEL_HASH, 20);
    const u32 zeros = k - messageSize - 42;
    std::memset(db + 20, 0, zeros);
    // The marker ends the zero run, so a reader can find where the message starts whatever its
    // length.
    db[20 + zeros] = 0x01;
    if (messageSize)
        std::memcpy(db + 21 + zeros, message, messageSize);
    // The order matters: db is masked from the plain seed, then the seed from the masked db. The
    // receiver recovers the seed first and db second.
    TsgMgf1(seed, 20, db, dbSize);
    TsgMgf1(db, dbSize, seed, 20);
}

// Encrypts "first:second" as UTF-8 and returns the bytes written to out, or 0 when the text does
// not fit. OAEP takes 42 bytes and the colon one, so with k = 64 the two texts may total at most
// 21 bytes.
u32 TsgEncryptCredentials(u32 outCapacity, u8* out, const char16_t* first, const char16_t* second) {
    ASSERT(out && first && second);
    const MsgSettings* settings = MsgGetSettings();
    BigNum modulus;
    BigNumFromBytes(&modulus, TSG_KEY_BYTES, settings->rsaModulus);
    const u32 k = 4 * modulus.count;
    ASSERT(k >= 42 && k <= TSG_KEY_BYTES);
    ASSERT(outCapacity >= k);
    // Both texts come from the user: one too long for the key is refused, not a failed check.
    u8 text[TSG_KEY_BYTES * 2];
    char part[TSG_KEY_BYTES * 2];
    const u32 a = StrToUtf8(part, first, sizeof part);
    u32 size = a;
    // This check comes before the copy and keeps it within text. A first part of exactly k - 42
    // bytes passes here, but the colon then makes the second check refuse it.
    if (a > k - 42) {
        LogPrintA(2, "TsgEncryptCredentials: text too long for the key");
        return 0;
    }
    std::memcpy(text, part, a);
    text[size++] = ':';
    const u32 b = StrToUtf8(part, second, sizeof part);
    if (size + b > k - 42) {
        std::memset(text, 0, sizeof text);
        std::memset(part, 0, sizeof part);
        LogPrintA(2, "TsgEncryptCredentials: text too long for the key");
        return 0;
    }
    std::memcpy(text + size, part, b);
    size += b;
    u8 em[TSG_KEY_BYTES];
    TsgOaepPad(k, em, size, text);
    u8 little[TSG_KEY_BYTES];
    // The padded block is most significant byte first, while BigNum is given bytes least
    // significant first, hence a reversal on the way in and another on the way out.
    TsgReverseBytes(little, em, k);
    BigNum m, e, c;
    BigNumFromBytes(&m, k, little);
    BigNumSetU32(&e, settings->rsaExponent);
    BigNumModExp(&c, &m, &e, &modulus);
    u32 cSize = 0;
    const u8* cBytes = BigNumGetBytes(&c, &cSize);
    ASSERT(cSize <= k);
    // Always k bytes, most significant first: a short result keeps its leading zeros.
    std::memset(little, 0, k);
    std::memcpy(little, cBytes, cSize);
    TsgReverseBytes(out, little, k);
    std::memset(em, 0, sizeof em);
    std::memset(text, 0, sizeof text);
    std::memset(part, 0, sizeof part);
    return k;
}

// ---- Entropy pool ------------------------------------------------------------------------------

void CryptRandomBytes(u32 size, void* buffer) {
    // The buffer is input as well as output: its present bytes are mixed into the pool, and the
    // digest is XORed over them. The same pool and stir values therefore give different results
    // for different starting contents.
    ASSERT(size != 0 && buffer);
    u8* out = static_cast<u8*>(buffer);
    // Runs over the longer of pool and request, so short buffers wrap around. For size 4, n is 20
    // and each output byte takes in five digest bytes.
    const u32 n = size > 20 ? size : 20;
    u8 pool[20];
    for (u32 j = 0; j < 5; ++j)
        LeWrite32(pool + 4 * j, s_pool[j]);
    for (u32 i = 0; i < n; ++i)
        pool[i % 20] ^= out[i % size];
    u32 w[5];
    for (u32 j = 0; j < 5; ++j)
        w[j] = LeRead32(pool + 4 * j);
    CryptStirValues v;
    // Loaded once, so the null test and the call see the same pointer even if it is replaced
    // meanwhile.
    void (*stir)(CryptStirValues*) = s_stir.load();
    (stir ? stir : RealStir)(&v);
    // The sequence is part of the result: w[0] is fed into w[1] and w[3] both before and after
    // counter5 goes in. Word 4 gets no stir value here and changes through the buffer and the
    // digest.
    w[0] ^= v.ms;
    w[1] ^= Rotl1(w[0]);
    w[2] ^= v.fileTimeLow;
    w[3] ^= Rotl1(w[0]);
    w[0] ^= v.counter5;
    w[1] ^= Rotl1(w[0]);
    w[2] ^= v.counter4;
    w[3] ^= Rotl1(w[0]);
    for (u32 j = 0; j < 5; ++j)
        LeWrite32(pool + 4 * j, w[j]);
    u8 digest[20];
    CptHash(CPT_HASH_SHA1, digest, 20, pool);
    for (u32 i = 0; i < n; ++i)
        out[i % size] ^= digest[i % 20];
    // The next pool is the stirred words XORed with their digest, so it differs from the words
    // that were hashed.
    for (u32 j = 0; j < 5; ++j)
        s_pool[j] = w[j] ^ LeRead32(digest + 4 * j);
}

void CryptRandomU32(void* buffer) {
    CryptRandomBytes(4, buffer);
}

void CryptRandomGetPool(u32* out5) {
    ASSERT(out5);
    std::memcpy(out5, s_pool, sizeof s_pool);
}

// Restoring a pool saved by CryptRandomGetPool repeats the output only if the stir values and the
// buffer's starting bytes are the same too.
void CryptRandomSetPool(const u32* words5) {
    ASSERT(words5);
    std::memcpy(s_pool, words5, sizeof s_pool);
}

// Null brings back RealStir.
void CryptRandomSetStirForTest(void (*stir)(CryptStirValues* out)) {
    s_stir.store(stir);
}
