// SHA-1, RC4 and the cipher-key handles.
#include <atomic>
#include <cstring>

#include "Base/compress/CptApi.h"
#include "Base/compress/CptSha.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
// Compiles the SHA instruction path on x86 builds; whether it runs is still decided at run time by
// DetectShaNi.
#define CPT_HAVE_SHA_NI 1
#endif

namespace {

// The key-mixing step's constants and rounds. They are fixed for good: string files are
// deciphered with keys derived through this step, so any change makes them unreadable.
struct KeyMixSettings {
    // Taken in turn: round r uses constants[r % 4], so over 16 rounds each one serves four times.
    u32 constants[4];
    u32 rounds;
};
constexpr KeyMixSettings CPT_KEY_MIX = {{0x7B3A91C5, 0x2E6D04F9, 0xC1945B37, 0x58E2A6D3}, 16};

// n must be 1 to 31; at 0 the right shift would be by 32, which is undefined for a u32.
inline u32 Rotl(u32 x, u32 n) {
    return (x << n) | (x >> (32 - n));
}

inline u32 ReadBe32(const u8* p) {
    return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
}

// CptShaTransform takes host-order words, so the big-endian message bytes are assembled into words
// here first.
void ShaBlocksPortable(u32* state, const u8* data, u32 blocks) {
    u32 w[16];
    for (; blocks; --blocks, data += 64) {
        for (u32 i = 0; i < 16; ++i) w[i] = ReadBe32(data + 4 * i);
        CptShaTransform(state, w);
    }
}

#if CPT_HAVE_SHA_NI
// The target attribute lets this one function use instructions the rest of the build may not
// assume, so it may be called only after DetectShaNi has returned true. It gives the same state as
// ShaBlocksPortable, and data needs no alignment.
__attribute__((target("sha,ssse3,sse4.1"))) void ShaBlocksNi(u32* state, const u8* data, u32 blocks) {
    // Reverses all 16 bytes of a load: each word becomes host order and the first word lands in
    // the top lane, where the SHA instructions expect the earliest round. The 0x1B shuffle
    // reverses the state lanes for the same reason, putting a on top.
    const __m128i mask = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    __m128i e1;
    __m128i m[4];
    for (; blocks; --blocks, data += 64) {
        const __m128i abcdSave = abcd;
        const __m128i eSave = e0;
        // Group I covers rounds 4I..4I+3; the schedule keeps the next words four groups ahead.
#define CPT_SHA_GROUP(I)                                                                                \
    {                                                                                                   \
        if ((I) < 4)                                                                                    \
            m[(I) % 4] = _mm_shuffle_epi8(                                                              \
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * ((I) % 4))), mask);        \
        __m128i& x = ((I)&1) ? e1 : e0;                                                                 \
        __m128i& y = ((I)&1) ? e0 : e1;                                                                 \
        if ((I) == 0)                                                                                   \
            x = _mm_add_epi32(x, m[0]);                                                                 \
        else                                                                                            \
            x = _mm_sha1nexte_epu32(x, m[(I) % 4]);                                                     \
        y = abcd;                                                                                       \
        if ((I) >= 3 && (I) <= 18) m[((I) + 1) % 4] = _mm_sha1msg2_epu32(m[((I) + 1) % 4], m[(I) % 4]); \
        abcd = _mm_sha1rnds4_epu32(abcd, x, (I) / 5);                                                   \
        if ((I) >= 1 && (I) <= 16) m[((I) + 3) % 4] = _mm_sha1msg1_epu32(m[((I) + 3) % 4], m[(I) % 4]); \
        if ((I) >= 2 && (I) <= 17) m[((I) + 2) % 4] = _mm_xor_si128(m[((I) + 2) % 4], m[(I) % 4]);      \
    }
        // In each group x supplies E and y saves the current abcd. The next group swaps the two
        // roles, and sha1nexte rotates the saved a by 30 to get its E. Group 0 adds m[0] directly
        // because e0 already holds a finished E. I / 5 picks the round function, so groups 0-4
        // cover rounds 0-19. Group 19 is odd and leaves its saved abcd in e0, which is why the
        // closing sha1nexte on e0 yields the last E plus eSave.
        CPT_SHA_GROUP(0)
        CPT_SHA_GROUP(1) CPT_SHA_GROUP(2) CPT_SHA_GROUP(3) CPT_SHA_GROUP(4) CPT_SHA_GROUP(5) CPT_SHA_GROUP(6)
            CPT_SHA_GROUP(7) CPT_SHA_GROUP(8) CPT_SHA_GROUP(9) CPT_SHA_GROUP(10) CPT_SHA_GROUP(11)
                CPT_SHA_GROUP(12) CPT_SHA_GROUP(13) CPT_SHA_GROUP(14) CPT_SHA_GROUP(15) CPT_SHA_GROUP(16)
                    CPT_SHA_GROUP(17) CPT_SHA_GROUP(18) CPT_SHA_GROUP(19)
#undef CPT_SHA_GROUP
                        e0 = _mm_sha1nexte_epu32(e0, eSave);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<u32>(_mm_extract_epi32(e0, 3));
}

// The SSE bits come from leaf 1 and are kept in a bool because the leaf 7 query overwrites the
// same registers. All three features are required, since ShaBlocksNi also uses the SSSE3 byte
// shuffle and the SSE4.1 lane extract.
bool DetectShaNi() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    bool sse = (c & bit_SSSE3) && (c & bit_SSE4_1);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return sse && (b & bit_SHA);
}
#endif

using ShaBlocksFn = void (*)(u32*, const u8*, u32);

ShaBlocksFn DetectedBlocks() {
#if CPT_HAVE_SHA_NI
    // A function-local static, so CPUID is queried once and concurrent first calls are
    // synchronised by the language.
    static const bool s_ni = DetectShaNi();
    if (s_ni) return ShaBlocksNi;
#endif
    return ShaBlocksPortable;
}

// Relaxed access is enough: the flag publishes no other data, and both block functions keep the
// state in the same form, so a switch between two updates of one hash does not change the digest.
std::atomic<bool> s_forcePortable{false};

inline ShaBlocksFn ShaBlocks() {
    return s_forcePortable.load(std::memory_order_relaxed) ? ShaBlocksPortable : DetectedBlocks();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// SHA-1

bool CptShaAccelerated() {
    // Reports the path in effect now, so it is also false while CptShaForcePortable(true) holds.
    return ShaBlocks() != ShaBlocksPortable;
}

void CptShaForcePortable(bool portable) {
    s_forcePortable.store(portable, std::memory_order_relaxed);
}

void CptShaSwap32(u32* words, u32 count) {
    ASSERT(words || !count);
    for (u32 i = 0; i < count; ++i) words[i] = __builtin_bswap32(words[i]);
}

// Handles one 64-byte block given as 16 words already in host order. The words are copied into w,
// so the caller's block is not modified.
void CptShaTransform(u32* state, const u32* blockWords) {
    u32 w[80];
    for (u32 i = 0; i < 16; ++i) w[i] = blockWords[i];
    // Each schedule word depends on words up to 16 back, so the expansion must run in ascending
    // order.
    for (u32 i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    u32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (u32 i = 0; i < 80; ++i) {
        u32 f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        u32 t = Rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    }
    // Adding to the old state, rather than replacing it, chains this block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

// The running state lives in result, not in the context, so the same pair must go to every update
// and to the final call. The block buffer needs no clearing, because bytes are written there
// before they are hashed.
void CptShaInit(CptShaContext* context, u32* result) {
    ASSERT(context && result);
    context->bitCountLow = 0;
    context->bitCountHigh = 0;
    result[0] = 0x67452301;
    result[1] = 0xEFCDAB89;
    result[2] = 0x98BADCFE;
    result[3] = 0x10325476;
    result[4] = 0xC3D2E1F0;
}

void CptShaUpdate(CptShaContext* context, u32* result, const void* data, u32 size) {
    ASSERT(context && result);
    ASSERT(data || !size);
    if (!size) return;
    const u8* p = static_cast<const u8*>(data);
    // The fill level of the block is derived from the bit count: after 70 bytes the count is 560,
    // 560 >> 3 is 70, and 70 & 63 leaves 6 buffered bytes.
    u32 used = (context->bitCountLow >> 3) & 63;
    // Computed in 64 bits so that the carry reaches the high half and 8 * size cannot wrap for
    // sizes of 512 MB and up.
    u64 bits = (static_cast<u64>(context->bitCountHigh) << 32 | context->bitCountLow) + 8ull * size;
    context->bitCountLow = static_cast<u32>(bits);
    context->bitCountHigh = static_cast<u32>(bits >> 32);
    ShaBlocksFn blocks = ShaBlocks();
    if (used) {
        // Tops up the partial block first. With 60 bytes buffered and 200 arriving, 4 complete the
        // block, 192 are hashed straight from the input as three blocks, and the last 4 are
        // buffered.
        u32 take = 64 - used < size ? 64 - used : size;
        std::memcpy(context->block + used, p, take);
        p += take;
        size -= take;
        if (used + take < 64) return;
        blocks(result, context->block, 1);
    }
    if (size >= 64) {
        blocks(result, p, size / 64);
        p += size & ~63u;
        size &= 63;
    }
    if (size) std::memcpy(context->block, p, size);
}

void CptShaFinal(CptShaContext* context, u32* result) {
    ASSERT(context && result);
    u32 used = (context->bitCountLow >> 3) & 63;
    u8* block = context->block;
    ShaBlocksFn blocks = ShaBlocks();
    // At most 63 bytes are buffered here, since CptShaUpdate hashes a block as soon as it is full,
    // so the 0x80 marker always fits.
    block[used++] = 0x80;
    // The last 8 bytes are reserved for the bit count. With 55 buffered bytes the marker makes 56
    // and one block suffices; with 56 it makes 57, so this block is zero-filled and hashed and the
    // count goes into another.
    if (used > 56) {
        std::memset(block + used, 0, 64 - used);
        blocks(result, block, 1);
        used = 0;
    }
    std::memset(block + used, 0, 56 - used);
    for (u32 i = 0; i < 4; ++i) {
        block[56 + i] = static_cast<u8>(context->bitCountHigh >> (24 - 8 * i));
        block[60 + i] = static_cast<u8>(context->bitCountLow >> (24 - 8 * i));
    }
    blocks(result, block, 1);
}

// Hashes the buffers as if they were joined end to end, so how the data is split does not affect
// the digest. A count of 0 gives the hash of empty input.
void CptHashBuffers(u32 algorithm, void* out, u32 count, const void* const* data, const u32* sizes) {
    ASSERT(algorithm == CPT_HASH_SHA1);
    ASSERT(out);
    ASSERT(!count || (data && sizes));
    CptShaContext context;
    u32 words[5];
    CptShaInit(&context, words);
    for (u32 i = 0; i < count; ++i) CptShaUpdate(&context, words, data[i], sizes[i]);
    CptShaFinal(&context, words);
    // Words go out low byte first, so within each group of four the bytes are reversed compared
    // with the usual SHA-1 digest order.
    for (u32 i = 0; i < 5; ++i) LeWrite32(static_cast<u8*>(out) + 4 * i, words[i]);
}

void CptHash(u32 algorithm, void* out, u32 size, const void* data) {
    CptHashBuffers(algorithm, out, 1, &data, &size);
}

// ---------------------------------------------------------------------------------------------
// RC4 and keys

void CptRc4Init(CptRc4State* state, u32 size, const void* key) {
    ASSERT(state);
    ASSERT(size != 0);
    ASSERT(key);
    const u8* k = static_cast<const u8*>(key);
    for (u32 i = 0; i < 256; ++i) state->s[i] = static_cast<u8>(i);
    // ki walks the key and wraps at its end, so short keys repeat and bytes beyond the first 256
    // have no effect. A size of 0 would never match ++ki, hence the check above.
    u32 j = 0, ki = 0;
    for (u32 i = 0; i < 256; ++i) {
        u8 t = state->s[i];
        j = (j + t + k[ki]) & 255;
        if (++ki == size) ki = 0;
        state->s[i] = state->s[j];
        state->s[j] = t;
    }
    state->i = 0;
    state->j = 0;
}

// i, j and the table are carried in state, so successive calls continue one key stream and
// splitting the data differently gives the same output. Enciphering and deciphering are the same
// XOR, and out may equal in because each position is read before it is written.
void CptRc4Crypt(CptRc4State* state, void* out, const void* in, u32 size) {
    ASSERT(state);
    ASSERT((out && in) || !size);
    const u8* src = static_cast<const u8*>(in);
    u8* dst = static_cast<u8*>(out);
    u8 i = static_cast<u8>(state->i), j = static_cast<u8>(state->j);
    if (size >= 256) {
        // Long runs load the next step's S[i] before this step's stores (taking the swapped value
        // when j hits it) and XOR eight bytes of key stream at once, two words per pass.
        // The copy sits at a page start: the loop's own spill slots then never share an entry's low
        // 12 address bits, whose false store-to-load dependencies halved the speed when the copy
        // happened to lie 3 KB into a page. Byte entries measured faster than word entries here.
        alignas(4096) u8 w[256];
        std::memcpy(w, state->s, sizeof w);
        // Primes the loop: a holds S[i + 1] on entry to each step, which advances i to that
        // position.
        u32 a = w[static_cast<u8>(i + 1)];
        auto step = [&]() -> u32 {
            ++i;
            j = static_cast<u8>(j + a);
            u32 b = w[j];
            u8 next = static_cast<u8>(i + 1);
            u32 an = w[next];
            w[i] = static_cast<u8>(b);
            w[j] = static_cast<u8>(a);
            // an was loaded before the two stores; if j is the next index, that entry has just
            // become a, so the loaded value is stale.
            if (j == next) an = a;
            u32 k = w[static_cast<u8>(a + b)];
            a = an;
            return k;
        };
        u32 n = 0;
        for (; n + 16 <= size; n += 16) {
#pragma GCC unroll 2
            for (u32 m = 0; m < 16; m += 8) {
                u64 ks = 0;
#pragma GCC unroll 8
                // The first key byte goes into the lowest 8 bits, matching the first data byte of
                // a little-endian load.
                for (u32 q = 0; q < 8; ++q) ks |= static_cast<u64>(step()) << (8 * q);
                LeWrite64(dst + n + m, LeRead64(src + n + m) ^ ks);
            }
        }
        // Finishes what the 16-byte passes leave: for 300 bytes they cover 288 and this loop does
        // 12.
        for (; n < size; ++n) dst[n] = static_cast<u8>(src[n] ^ step());
        // The table, i and j must all be written back for the next call to continue the stream.
        // The preloaded a can be dropped, as it is only a read of S[i + 1].
        std::memcpy(state->s, w, sizeof w);
        state->i = i;
        state->j = j;
        return;
    }
    u8* s = state->s;
    for (u32 n = 0; n < size; ++n) {
        ++i;
        u8 a = s[i];
        j = static_cast<u8>(j + a);
        u8 b = s[j];
        s[i] = b;
        s[j] = a;
        dst[n] = src[n] ^ s[static_cast<u8>(a + b)];
    }
    state->i = i;
    state->j = j;
}

void CptKeyMix(u32 size, const void* source, u8* out20) {
    ASSERT(out20);
    ASSERT(size != 0 && source);
    const u8* src = static_cast<const u8*>(source);
    u8 bytes[20];
    // Folds any source length to 20 bytes. A 3-byte source repeats as 0, 1, 2, 0, 1 and so on;
    // with 25 bytes, bytes 20 to 24 are XORed into positions 0 to 4.
    for (u32 i = 0; i < 20; ++i) bytes[i] = src[i % size];
    for (u32 i = 20; i < size; ++i) bytes[i % 20] ^= src[i];
    u32 w[5];
    for (u32 i = 0; i < 5; ++i) w[i] = LeRead32(bytes + 4 * i);
    u32 a = w[0], b = w[1], c = w[2], d = w[3], e = w[4];
    for (u32 r = 0; r < CPT_KEY_MIX.rounds; ++r) {
        // Has the shape of a SHA-1 round from the first twenty, but with its own constants and the
        // five input words reused in turn instead of a schedule.
        u32 t = Rotl(a, 5) + ((b & c) | (~b & d)) + e + w[r % 5] + CPT_KEY_MIX.constants[r % 4];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    }
    const u32 mixed[5] = {a, b, c, d, e};
    // The input words are added back to the mixed ones, as SHA-1 adds its old state. Explicit
    // little-endian reads and writes keep derived keys identical on any host.
    for (u32 i = 0; i < 5; ++i) LeWrite32(out20 + 4 * i, w[i] + mixed[i]);
}

void CCryptKey::Crypt(void* out, const void* in, u32 size) {
    CptRc4Crypt(&m_rc4, out, in, size);
}

// The key bytes feed the RC4 schedule as given, without CptKeyMix; a caller wanting a derived key
// passes the output of CptKeyDerive.
HCryptKey CptKeyCreate(u32 algorithm, u32 keySize, const void* key) {
    ASSERT(algorithm == CPT_KEY_RC4);
    CCryptKey* object = new CCryptKey;
    CptRc4Init(&object->m_rc4, keySize, key);
    return HandleCreate(object, "HCryptKey", CPT_KEY_HANDLE_TAG);
}

void CptKeyDerive(u32 algorithm, u32 size, const void* source, Array<u8>* out) {
    ASSERT(algorithm == CPT_KEY_RC4);
    ASSERT(out);
    // Sized before mixing because CptKeyMix writes its 20 bytes straight through the pointer.
    out->SetCount(CPT_HASH_SIZE);
    CptKeyMix(size, source, out->Data());
}

// Advances the key's stream position, so a second call on the same handle does not start over.
// Deciphering needs a key created afresh from the same bytes, with the data passed in the same
// order.
void CptCrypt(HCryptKey key, Array<u8>* out, u32 size, const void* in) {
    ASSERT(key && out);
    CCryptKey* object = HandleGet<CCryptKey>(key, CPT_KEY_HANDLE_TAG);
    ASSERT(object);
    out->SetCount(size);
    object->Crypt(out->Data(), in, size);
}
