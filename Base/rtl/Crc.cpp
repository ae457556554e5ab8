#include "Base/rtl/Crc.h"

#include <array>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"

namespace {

using CrcTables = std::array<std::array<u32, 256>, 8>;

// Table 0 is the classic byte table; table k advances a byte that lies k positions further back,
// so eight bytes fold in one step.
constexpr CrcTables MakeTables() {
    CrcTables t{};
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (u32 i = 0; i < 256; ++i)
        for (u32 k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr CrcTables s_tables = MakeTables();

#if defined(__x86_64__)
// Carry-less multiplication folds four 16-byte lanes at a time, then reduces to 32 bits (Barrett).
// Works on the inverted register; size is at least 64 and a multiple of 16. The constants are
// x^k mod P for the reflected polynomial, and P and its Barrett quotient.
#define QZ_CRC_FOLD_TARGET __attribute__((target("pclmul,sse4.1")))

QZ_CRC_FOLD_TARGET inline __m128i Load(const u8* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

QZ_CRC_FOLD_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)),
                         next);
}

QZ_CRC_FOLD_TARGET u32 CrcFold(u32 reg, const u8* p, size_t size) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
    p += 64;
    size -= 64;
    for (; size >= 64; p += 64, size -= 64) {
        x1 = Fold(x1, k1k2, Load(p));
        x2 = Fold(x2, k1k2, Load(p + 16));
        x3 = Fold(x3, k1k2, Load(p + 32));
        x4 = Fold(x4, k1k2, Load(p + 48));
    }
    x1 = Fold(x1, k3k4, x2);
    x1 = Fold(x1, k3k4, x3);
    x1 = Fold(x1, k3k4, x4);
    for (; size >= 16; p += 16, size -= 16) x1 = Fold(x1, k3k4, Load(p));

    // 128 -> 64 -> 32 bits.
    __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k5, 0x00), _mm_srli_si128(x, 4));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    return static_cast<u32>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

bool HasFold() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}
#endif

}  // namespace

u32 CrcCompute(u32 crc, const void* data, u32 size) {
    ASSERT(data || size == 0);
    const u8* p = static_cast<const u8*>(data);
    const auto& t = s_tables;
    crc = ~crc;
#if defined(__x86_64__)
    if (size >= 64 && HasFold()) {
        const u32 bulk = size & ~15u;
        crc = CrcFold(crc, p, bulk);
        p += bulk;
        size -= bulk;
    }
#endif
    while (size >= 8) {
        const u32 lo = LeRead32(p) ^ crc;
        const u32 hi = LeRead32(p + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        size -= 8;
    }
    while (size--) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}
