// Unsigned multi-precision integers over u32 words.
#include "Base/compress/BigNum.h"

#include <bit>
#include <cpuid.h>
#include <x86intrin.h>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"

static_assert(std::endian::native == std::endian::little, "the byte form of a number is its word storage");

namespace {

// The fixed value that the first pass of BigNumRandom mixes into each seed word, and the word a
// seed without words receives.
constexpr u32 RANDOM_FIRST_PASS_XOR = 0x5A17C3E9;
constexpr u32 RANDOM_EMPTY_SEED = 0x1F2E3D4C;

// Intermediate values live in the object itself up to this many words (1,536 bytes), enough for
// the 2048-bit operations; larger ones fall back to the heap.
constexpr u32 TEMP_LOCAL_WORDS = 384;

class CTempNum : public BigNum {
public:
    explicit CTempNum(u32 wordsNeeded) {
        if (wordsNeeded <= TEMP_LOCAL_WORDS) {
            words = m_local;
            capacity = TEMP_LOCAL_WORDS;
            borrowed = true;
        } else {
            words = static_cast<u32*>(MEM_ALLOC(wordsNeeded * 4, 0));
            capacity = wordsNeeded;
            borrowed = false;
        }
    }

private:
    u32 m_local[TEMP_LOCAL_WORDS];
};

inline void CheckInvariant(const BigNum* n) {
    ASSERT(n);
    ASSERT(n->count == 0 || n->words[n->count - 1] != 0);
}

inline u32 LeadingZeros(u32 word) {
    return static_cast<u32>(__builtin_clz(word));
}

// r[na + nb] = a * b; r must not overlap a or b.
void MulWords(u32* r, const u32* a, u32 na, const u32* b, u32 nb) {
    std::memset(r, 0, (na + nb) * 4);
    for (u32 i = 0; i < na; ++i) {
        u64 carry = 0;
        u64 ai = a[i];
        u32* ri = r + i;
        for (u32 j = 0; j < nb; ++j) {
            u64 t = ai * b[j] + ri[j] + carry;
            ri[j] = static_cast<u32>(t);
            carry = t >> 32;
        }
        ri[nb] = static_cast<u32>(carry);
    }
}

// r[2n] = a^2; r must not overlap a.
void SqrWords(u32* r, const u32* a, u32 n) {
    std::memset(r, 0, 2 * n * 4);
    for (u32 i = 0; i + 1 < n; ++i) {
        u64 carry = 0;
        u64 ai = a[i];
        for (u32 j = i + 1; j < n; ++j) {
            u64 t = ai * a[j] + r[i + j] + carry;
            r[i + j] = static_cast<u32>(t);
            carry = t >> 32;
        }
        r[i + n] = static_cast<u32>(carry);
    }
    // Cross products count twice; then the squares of the words join.
    u32 top = 0;
    for (u32 i = 0; i < 2 * n; ++i) {
        u32 w = r[i];
        r[i] = w << 1 | top;
        top = w >> 31;
    }
    u64 carry = 0;
    for (u32 i = 0; i < n; ++i) {
        u64 sq = static_cast<u64>(a[i]) * a[i];
        u64 t = static_cast<u64>(r[2 * i]) + static_cast<u32>(sq) + carry;
        r[2 * i] = static_cast<u32>(t);
        t = static_cast<u64>(r[2 * i + 1]) + (sq >> 32) + (t >> 32);
        r[2 * i + 1] = static_cast<u32>(t);
        carry = t >> 32;
    }
    ASSERT(carry == 0);
}

// Divides u (nu + 1 words, the top one possibly 0) by the normalised v (n words) in place: the
// remainder is left in u[0..n), the quotient (nu - n + 1 words) goes to q when given.
void DivWords(u32* q, u32* u, u32 nu, const u32* v, u32 n) {
    ASSERT(n >= 1 && nu >= n);
    ASSERT(v[n - 1] & 0x80000000u);
    const u64 base = 1ull << 32;
    u64 vTop = v[n - 1];
    u64 vNext = n >= 2 ? v[n - 2] : 0;
    for (u32 jj = nu - n + 1; jj-- > 0;) {
        u32 j = jj;
        ASSERT(u[j + n] <= vTop);
        u64 num = static_cast<u64>(u[j + n]) << 32 | u[j + n - 1];
        u64 qhat = num / vTop;
        u64 rhat = num % vTop;
        while (qhat >= base || (n >= 2 && qhat * vNext > (rhat << 32 | u[j + n - 2]))) {
            --qhat;
            rhat += vTop;
            if (rhat >= base) break;
        }
        i64 k = 0;
        for (u32 i = 0; i < n; ++i) {
            u64 p = qhat * v[i];
            i64 t = static_cast<i64>(u[i + j]) - k - static_cast<i64>(p & 0xFFFFFFFFu);
            u[i + j] = static_cast<u32>(t);
            k = static_cast<i64>(p >> 32) - (t >> 32);
        }
        i64 t = static_cast<i64>(u[j + n]) - k;
        u[j + n] = static_cast<u32>(t);
        if (t < 0) {
            --qhat;
            u64 c = 0;
            for (u32 i = 0; i < n; ++i) {
                u64 s = static_cast<u64>(u[i + j]) + v[i] + c;
                u[i + j] = static_cast<u32>(s);
                c = s >> 32;
            }
            u[j + n] = static_cast<u32>(u[j + n] + c);
        }
        ASSERT(u[j + n] == 0);
        if (q) q[j] = static_cast<u32>(qhat);
    }
}

void DivideImpl(BigNum* quotient, const BigNum* dividend, const BigNum* divisor, BigNum* remainder,
                bool normalizedOnly) {
    CheckInvariant(dividend);
    CheckInvariant(divisor);
    ASSERT(divisor->count != 0);
    ASSERT(!quotient || quotient != remainder);
    u32 n = divisor->count;
    u32 s = LeadingZeros(divisor->words[n - 1]);
    if (normalizedOnly) ASSERT(s == 0);
    if (BigNumCompare(dividend, divisor) < 0) {
        if (remainder) BigNumCopy(remainder, dividend);
        if (quotient) BigNumSetU32(quotient, 0);
        return;
    }
    u32 nu = dividend->count;
    CTempNum u(nu + 1);
    CTempNum v(n);
    const u32* a = dividend->words;
    if (s) {
        u.words[nu] = a[nu - 1] >> (32 - s);
        for (u32 i = nu - 1; i > 0; --i) u.words[i] = a[i] << s | a[i - 1] >> (32 - s);
        u.words[0] = a[0] << s;
        const u32* d = divisor->words;
        for (u32 i = n - 1; i > 0; --i) v.words[i] = d[i] << s | d[i - 1] >> (32 - s);
        v.words[0] = d[0] << s;
    } else {
        std::memcpy(u.words, a, nu * 4);
        u.words[nu] = 0;
        std::memcpy(v.words, divisor->words, n * 4);
    }
    CTempNum q(nu - n + 1);
    DivWords(quotient ? q.words : nullptr, u.words, nu, v.words, n);
    if (quotient) {
        BigNumResize(quotient, nu - n + 1);
        std::memcpy(quotient->words, q.words, (nu - n + 1) * 4);
        BigNumTrim(quotient, nu - n + 1);
    }
    if (remainder) {
        BigNumResize(remainder, n);
        u32* r = remainder->words;
        if (s) {
            for (u32 i = 0; i + 1 < n; ++i) r[i] = u.words[i] >> s | u.words[i + 1] << (32 - s);
            r[n - 1] = u.words[n - 1] >> s;
        } else {
            std::memcpy(r, u.words, n * 4);
        }
        BigNumTrim(remainder, n);
    }
}

}  // namespace

BigNum::~BigNum() {
    if (!borrowed) MemFree(words);
}

void BigNumFree(BigNum* number) {
    ASSERT(number);
    if (!number->borrowed) {
        MemFree(number->words);
        number->words = nullptr;
        number->capacity = 0;
    }
    number->count = 0;
}

void BigNumResize(BigNum* number, u32 count) {
    ASSERT(number);
    if (count > number->capacity) {
        ASSERT(!number->borrowed);
        ASSERT(count <= MEM_MAX_SIZE / 4);
        number->words = static_cast<u32*>(MEM_REALLOC(number->words, count * 4, 0));
        number->capacity = count;
    }
    number->count = count;
}

void BigNumTrim(BigNum* number, u32 count) {
    ASSERT(number && count <= number->capacity);
    while (count && number->words[count - 1] == 0) --count;
    number->count = count;
}

void BigNumFromBytes(BigNum* number, u32 size, const void* bytes) {
    ASSERT(number);
    ASSERT(bytes || !size);
    const u8* b = static_cast<const u8*>(bytes);
    u32 n = (size + 3) / 4;
    BigNumResize(number, n);
    for (u32 i = 0; i < size / 4; ++i) number->words[i] = LeRead32(b + 4 * i);
    if (size & 3) {
        u32 w = 0;
        for (u32 i = size & ~3u; i < size; ++i) w |= static_cast<u32>(b[i]) << (8 * (i & 3));
        number->words[n - 1] = w;
    }
    BigNumTrim(number, n);
}

const u8* BigNumGetBytes(const BigNum* number, u32* outSize) {
    CheckInvariant(number);
    ASSERT(outSize);
    *outSize = number->count * 4;
    return reinterpret_cast<const u8*>(number->words);
}

void BigNumSetU32(BigNum* number, u32 value) {
    ASSERT(number);
    if (!value) {
        number->count = 0;
        return;
    }
    BigNumResize(number, 1);
    number->words[0] = value;
}

void BigNumCopy(BigNum* destination, const BigNum* source) {
    ASSERT(destination && source);
    if (destination == source) return;
    BigNumResize(destination, source->count);
    if (source->count) std::memcpy(destination->words, source->words, source->count * 4);
}

void BigNumSetBits(BigNum* number, u32 firstBit, u32 bitCount) {
    ASSERT(number);
    if (!bitCount) {
        number->count = 0;
        return;
    }
    u32 end = firstBit + bitCount;
    ASSERT(end > firstBit);
    u32 n = (end + 31) / 32;
    BigNumResize(number, n);
    for (u32 i = 0; i < n; ++i) {
        u32 lo = i * 32, w = 0;
        for (u32 b = 0; b < 32; ++b)
            if (lo + b >= firstBit && lo + b < end) w |= 1u << b;
        number->words[i] = w;
    }
    BigNumTrim(number, n);
}

int BigNumCompare(const BigNum* a, const BigNum* b) {
    CheckInvariant(a);
    CheckInvariant(b);
    if (a->count != b->count) return a->count > b->count ? 1 : -1;
    for (u32 i = a->count; i-- > 0;)
        if (a->words[i] != b->words[i]) return a->words[i] > b->words[i] ? 1 : -1;
    return 0;
}

void BigNumShiftLeft(BigNum* destination, const BigNum* source, u32 shift) {
    ASSERT(destination && source);
    ASSERT(shift <= 31);
    if (!shift || !source->count) {
        BigNumCopy(destination, source);
        return;
    }
    u32 n = source->count;
    BigNumResize(destination, n + 1);  // may move source when both are one object
    const u32* s = source->words;
    u32* d = destination->words;
    d[n] = s[n - 1] >> (32 - shift);
    for (u32 i = n - 1; i > 0; --i) d[i] = s[i] << shift | s[i - 1] >> (32 - shift);
    d[0] = s[0] << shift;
    BigNumTrim(destination, n + 1);
}

void BigNumShiftRight(BigNum* destination, const BigNum* source, u32 shift) {
    ASSERT(destination && source);
    ASSERT(shift <= 31);
    if (!shift || !source->count) {
        BigNumCopy(destination, source);
        return;
    }
    u32 n = source->count;
    BigNumResize(destination, n);
    const u32* s = source->words;
    u32* d = destination->words;
    for (u32 i = 0; i + 1 < n; ++i) d[i] = s[i] >> shift | s[i + 1] << (32 - shift);
    d[n - 1] = s[n - 1] >> shift;
    BigNumTrim(destination, n);
}

void BigNumMultiply(BigNum* destination, const BigNum* a, const BigNum* b) {
    ASSERT(destination);
    CheckInvariant(a);
    CheckInvariant(b);
    if (!a->count || !b->count) {
        destination->count = 0;
        return;
    }
    u32 n = a->count + b->count;
    if (destination == a || destination == b) {
        CTempNum t(n);
        MulWords(t.words, a->words, a->count, b->words, b->count);
        BigNumResize(destination, n);
        std::memcpy(destination->words, t.words, n * 4);
    } else {
        BigNumResize(destination, n);
        MulWords(destination->words, a->words, a->count, b->words, b->count);
    }
    BigNumTrim(destination, n);
}

void BigNumSquare(BigNum* destination, const BigNum* a) {
    ASSERT(destination);
    CheckInvariant(a);
    if (!a->count) {
        destination->count = 0;
        return;
    }
    u32 n = 2 * a->count;
    if (destination == a) {
        CTempNum t(n);
        SqrWords(t.words, a->words, a->count);
        BigNumResize(destination, n);
        std::memcpy(destination->words, t.words, n * 4);
    } else {
        BigNumResize(destination, n);
        SqrWords(destination->words, a->words, a->count);
    }
    BigNumTrim(destination, n);
}

void BigNumDivide(BigNum* quotient, const BigNum* dividend, const BigNum* divisor, BigNum* remainder) {
    DivideImpl(quotient, dividend, divisor, remainder, false);
}

void BigNumDivideNormalized(BigNum* quotient, const BigNum* dividend, const BigNum* divisor,
                            BigNum* remainder) {
    DivideImpl(quotient, dividend, divisor, remainder, true);
}

void BigNumMod(BigNum* remainder, const BigNum* a, const BigNum* m) {
    ASSERT(remainder);
    DivideImpl(nullptr, a, m, remainder, false);
}

void BigNumModNormalized(BigNum* remainder, const BigNum* a, const BigNum* m) {
    ASSERT(remainder);
    DivideImpl(nullptr, a, m, remainder, true);
}

namespace {

// Left to right with 2-bit windows and long division: for even moduli, which Montgomery
// reduction cannot take.
void ModExpByDivision(BigNum* result, const BigNum* base, const BigNum* exponent, const BigNum* modulus) {
    u32 m = modulus->count;
    u32 words = 2 * (m > base->count ? m : base->count) + 2;
    // Powers 1 to 3 of the base; the first one as given, unreduced.
    CTempNum p1(base->count), p2(words), p3(words);
    BigNumCopy(&p1, base);
    BigNumSquare(&p2, &p1);
    BigNumMod(&p2, &p2, modulus);
    BigNumMultiply(&p3, &p1, &p2);
    BigNumMod(&p3, &p3, modulus);
    const BigNum* powers[4] = {nullptr, &p1, &p2, &p3};

    CTempNum e(exponent->count);
    BigNumCopy(&e, exponent);
    // The running value is kept multiplied by 2^s against the normalised modulus.
    u32 s = LeadingZeros(modulus->words[m - 1]);
    CTempNum mn(m + 1);
    BigNumShiftLeft(&mn, modulus, s);
    CTempNum r(words), t(words);
    BigNumSetBits(&r, s, 1);
    bool started = false;
    for (u32 w = e.count; w-- > 0;) {
        u32 word = e.words[w];
        for (int shift = 30; shift >= 0; shift -= 2) {
            u32 digit = (word >> shift) & 3;
            if (started) {
                for (int k = 0; k < 2; ++k) {
                    BigNumSquare(&t, &r);
                    BigNumShiftRight(&t, &t, s);
                    BigNumModNormalized(&r, &t, &mn);
                }
            }
            if (digit) {
                started = true;
                BigNumMultiply(&t, &r, powers[digit]);
                BigNumModNormalized(&r, &t, &mn);
            }
        }
    }
    BigNumShiftRight(result, &r, s);
}

// Montgomery arithmetic on 64-bit limbs (products of 128 bits), for odd moduli of up to
// MONT_MAX_LIMBS limbs.
constexpr u32 MONT_MAX_LIMBS = 64;
constexpr u32 MONT_MAX_WINDOW = 5;
using u128 = unsigned __int128;

struct Montgomery {
    u32 n;
    u64 inv;  // -N^-1 mod 2^64
    u64 N[MONT_MAX_LIMBS];
};

// r = a * b / R mod N (CIOS), for a, b < N; r may alias a or b. The final subtraction is
// branch-free.
template <u32 FIXED>
[[gnu::always_inline]] inline void MontMulImpl(const Montgomery& m, u64* r, const u64* a, const u64* b) {
    const u32 n = FIXED ? FIXED : m.n;
    const u64* N = m.N;
    u64 t[MONT_MAX_LIMBS + 2];
    for (u32 j = 0; j < n + 2; ++j) t[j] = 0;
    for (u32 i = 0; i < n; ++i) {
        u64 bi = b[i];
        u64 c = 0;
#pragma GCC unroll 8
        for (u32 j = 0; j < n; ++j) {
            u128 x = static_cast<u128>(a[j]) * bi + t[j] + c;
            t[j] = static_cast<u64>(x);
            c = static_cast<u64>(x >> 64);
        }
        u128 top = static_cast<u128>(t[n]) + c;
        t[n] = static_cast<u64>(top);
        t[n + 1] = static_cast<u64>(top >> 64);
        u64 q = t[0] * m.inv;
        u128 x = static_cast<u128>(q) * N[0] + t[0];
        c = static_cast<u64>(x >> 64);
#pragma GCC unroll 8
        for (u32 j = 1; j < n; ++j) {
            x = static_cast<u128>(q) * N[j] + t[j] + c;
            t[j - 1] = static_cast<u64>(x);
            c = static_cast<u64>(x >> 64);
        }
        top = static_cast<u128>(t[n]) + c;
        t[n - 1] = static_cast<u64>(top);
        t[n] = t[n + 1] + static_cast<u64>(top >> 64);
    }
    // t < 2N: subtract N unless that borrows past t's top limb.
    u64 d[MONT_MAX_LIMBS];
    u64 borrow = 0;
    for (u32 j = 0; j < n; ++j) {
        u128 x = static_cast<u128>(t[j]) - N[j] - borrow;
        d[j] = static_cast<u64>(x);
        borrow = static_cast<u64>(x >> 64) & 1;
    }
    u64 keep = 0 - static_cast<u64>(borrow > t[n]);  // all ones: t was below N
    for (u32 j = 0; j < n; ++j) r[j] = (t[j] & keep) | (d[j] & ~keep);
}

// r = a * a / R mod N: the square's cross products once and doubled, then the reduction
// (separated operand scanning); r may alias a.
template <u32 FIXED>
[[gnu::always_inline]] inline void MontSqrImpl(const Montgomery& m, u64* r, const u64* a) {
    const u32 n = FIXED ? FIXED : m.n;
    const u64* N = m.N;
    u64 t[2 * MONT_MAX_LIMBS + 1];
    for (u32 j = 0; j < 2 * n + 1; ++j) t[j] = 0;
    for (u32 i = 0; i + 1 < n; ++i) {
        u64 ai = a[i];
        u64 c = 0;
#pragma GCC unroll 8
        for (u32 j = i + 1; j < n; ++j) {
            u128 x = static_cast<u128>(ai) * a[j] + t[i + j] + c;
            t[i + j] = static_cast<u64>(x);
            c = static_cast<u64>(x >> 64);
        }
        t[i + n] = c;
    }
    // Double the cross products and add the squares on the diagonal.
    u64 carry = 0;
    for (u32 i = 0; i < n; ++i) {
        u128 sq = static_cast<u128>(a[i]) * a[i];
        u64 lo = t[2 * i], hi = t[2 * i + 1];
        u64 dlo = lo << 1, dhi = (hi << 1) | (lo >> 63);
        u64 out = hi >> 63;
        u128 x = static_cast<u128>(dlo) + static_cast<u64>(sq) + carry;
        t[2 * i] = static_cast<u64>(x);
        x = static_cast<u128>(dhi) + static_cast<u64>(sq >> 64) + static_cast<u64>(x >> 64);
        t[2 * i + 1] = static_cast<u64>(x);
        carry = out + static_cast<u64>(x >> 64);
    }
    t[2 * n] = carry;
    // Reduction: add q N at limb i to clear it, for each i; a row's carry out of limb i + n
    // goes into the next row's last add, which lands on limb i + n + 1.
    u64 extra = 0;
    for (u32 i = 0; i < n; ++i) {
        u64 q = t[i] * m.inv;
        u64 c = 0;
#pragma GCC unroll 8
        for (u32 j = 0; j < n; ++j) {
            u128 x = static_cast<u128>(q) * N[j] + t[i + j] + c;
            t[i + j] = static_cast<u64>(x);
            c = static_cast<u64>(x >> 64);
        }
        u128 x = static_cast<u128>(t[i + n]) + c + extra;
        t[i + n] = static_cast<u64>(x);
        extra = static_cast<u64>(x >> 64);
    }
    t[2 * n] += extra;
    const u64* high = t + n;  // below 2N
    u64 d[MONT_MAX_LIMBS];
    u64 borrow = 0;
    for (u32 j = 0; j < n; ++j) {
        u128 x = static_cast<u128>(high[j]) - N[j] - borrow;
        d[j] = static_cast<u64>(x);
        borrow = static_cast<u64>(x >> 64) & 1;
    }
    u64 keep = 0 - static_cast<u64>(borrow > high[n]);
    for (u32 j = 0; j < n; ++j) r[j] = (high[j] & keep) | (d[j] & ~keep);
}

// Fixed sizes: product scanning (column by column, the reduction folded into each column), so
// that one three-limb accumulator in registers takes every product and the carries stay short.
struct Acc3 {
    u64 c0 = 0, c1 = 0, c2 = 0;
    [[gnu::always_inline]] void MulAdd(u64 a, u64 b) {
        u128 p = static_cast<u128>(a) * b;
        unsigned long long s;
        unsigned char c = _addcarry_u64(0, c0, static_cast<u64>(p), &s);
        c0 = s;
        c = _addcarry_u64(c, c1, static_cast<u64>(p >> 64), &s);
        c1 = s;
        _addcarry_u64(c, c2, 0, &s);
        c2 = s;
    }
    [[gnu::always_inline]] void Add(const Acc3& x) {
        unsigned long long s;
        unsigned char c = _addcarry_u64(0, c0, x.c0, &s);
        c0 = s;
        c = _addcarry_u64(c, c1, x.c1, &s);
        c1 = s;
        _addcarry_u64(c, c2, x.c2, &s);
        c2 = s;
    }
    // Two plain adds: shifts between them would clobber the carry flag.
    [[gnu::always_inline]] void AddTwice(const Acc3& x) {
        Add(x);
        Add(x);
    }
    [[gnu::always_inline]] u64 Shift() {
        u64 low = c0;
        c0 = c1;
        c1 = c2;
        c2 = 0;
        return low;
    }
};

// low n limbs of a column's value and the carry above them (0 or 1), below 2N: less N unless
// that borrows past the carry.
template <u32 n>
[[gnu::always_inline]] inline void FinalSubtract(const Montgomery& m, u64* r, const u64* t, u64 carry) {
    u64 d[n];
    unsigned char borrow = 0;
    for (u32 j = 0; j < n; ++j) {
        unsigned long long s;
        borrow = _subborrow_u64(borrow, t[j], m.N[j], &s);
        d[j] = s;
    }
    u64 keep = 0 - static_cast<u64>(borrow > carry);  // all ones: the value was below N
    for (u32 j = 0; j < n; ++j) r[j] = (t[j] & keep) | (d[j] & ~keep);
}

// Unrolled columns are for speed; the sanitizer build checks the same sums in loops, since unrolling
// them there made this file take more than a minute to compile.
#ifdef QZ_SANITIZE
constexpr bool UNROLL_FIXED = false;
#else
constexpr bool UNROLL_FIXED = true;
#endif

// Calls f(i) for i in [first, last): with constant indices when the body is small enough to
// unroll whole, in a loop otherwise.
template <u32 first, u32 last, bool UNROLL, class F>
[[gnu::always_inline]] inline void Columns(F&& f) {
    if constexpr (!UNROLL) {
        for (u32 i = first; i < last; ++i) f(i);
    } else if constexpr (first < last) {
        f(first);
        Columns<first + 1, last, UNROLL>(f);
    }
}

template <u32 n>
[[gnu::always_inline]] inline void MontMulFixed(const Montgomery& m, u64* r, const u64* a, const u64* b) {
    constexpr bool UNROLL = UNROLL_FIXED && n <= 32;
    const u64* N = m.N;
    u64 q[n], t[n];
    Acc3 acc;
    Columns<0, n, UNROLL>([&](u32 i) __attribute__((always_inline)) {
#pragma GCC unroll 32
        for (u32 j = 0; j < i; ++j) {
            acc.MulAdd(a[j], b[i - j]);
            acc.MulAdd(q[j], N[i - j]);
        }
        acc.MulAdd(a[i], b[0]);
        q[i] = acc.c0 * m.inv;
        acc.MulAdd(q[i], N[0]);  // clears the column's low limb
        acc.Shift();
    });
    Columns<n, 2 * n - 1, UNROLL>([&](u32 i) __attribute__((always_inline)) {
#pragma GCC unroll 32
        for (u32 j = i - n + 1; j < n; ++j) {
            acc.MulAdd(a[j], b[i - j]);
            acc.MulAdd(q[j], N[i - j]);
        }
        t[i - n] = acc.Shift();
    });
    t[n - 1] = acc.Shift();
    FinalSubtract<n>(m, r, t, acc.c0);
}

template <u32 n>
[[gnu::always_inline]] inline void MontSqrFixed(const Montgomery& m, u64* r, const u64* a) {
    constexpr bool UNROLL = UNROLL_FIXED && n <= 32;
    const u64* N = m.N;
    u64 q[n], t[n];
    Acc3 acc;
    // Column i: the cross products once, doubled, the square on the diagonal and the reduction's.
    auto column = [&](u32 i, u32 from) __attribute__((always_inline)) {
        Acc3 cross;
#pragma GCC unroll 32
        for (u32 j = from; 2 * j < i; ++j) cross.MulAdd(a[j], a[i - j]);
        u32 qEnd = i < n ? i : n;
#pragma GCC unroll 32
        for (u32 j = from; j < qEnd; ++j) acc.MulAdd(q[j], N[i - j]);
        acc.AddTwice(cross);
        if (i % 2 == 0) acc.MulAdd(a[i / 2], a[i / 2]);
    };
    Columns<0, n, UNROLL>([&](u32 i) __attribute__((always_inline)) {
        column(i, 0);
        q[i] = acc.c0 * m.inv;
        acc.MulAdd(q[i], N[0]);
        acc.Shift();
    });
    Columns<n, 2 * n - 1, UNROLL>([&](u32 i) __attribute__((always_inline)) {
        column(i, i - n + 1);
        t[i - n] = acc.Shift();
    });
    t[n - 1] = acc.Shift();
    FinalSubtract<n>(m, r, t, acc.c0);
}

using MontMulFn = void (*)(const Montgomery&, u64*, const u64*, const u64*);
using MontSqrFn = void (*)(const Montgomery&, u64*, const u64*);

template <u32 FIXED>
void MontMulPortable(const Montgomery& m, u64* r, const u64* a, const u64* b) {
    MontMulImpl<FIXED>(m, r, a, b);
}
template <u32 FIXED>
__attribute__((target("bmi2,adx"))) void MontMulWide(const Montgomery& m, u64* r, const u64* a, const u64* b) {
    if constexpr (FIXED != 0)
        MontMulFixed<FIXED>(m, r, a, b);  // the compiler may use mulx here
    else
        MontMulImpl<FIXED>(m, r, a, b);
}
template <u32 FIXED>
void MontSqrPortable(const Montgomery& m, u64* r, const u64* a) {
    MontSqrImpl<FIXED>(m, r, a);
}
template <u32 FIXED>
__attribute__((target("bmi2,adx"))) void MontSqrWide(const Montgomery& m, u64* r, const u64* a) {
    if constexpr (FIXED != 0)
        MontSqrFixed<FIXED>(m, r, a);
    else
        MontSqrImpl<FIXED>(m, r, a);
}

// The multiplication for n limbs: unrolled for the sizes the protocols use (512, 1024 and 2048
// bits), with the processor's wide-multiply instructions when it has them.
bool WideMultiply() {
    static const bool wide = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
        return (b & (1u << 8)) && (b & (1u << 19));  // BMI2 and ADX
    }();
    return wide;
}
MontMulFn PickMontMul(u32 n) {
    bool wide = WideMultiply();
    switch (n) {
        case 8: return wide ? MontMulWide<8> : MontMulPortable<8>;
        case 16: return wide ? MontMulWide<16> : MontMulPortable<16>;
        case 32: return wide ? MontMulWide<32> : MontMulPortable<32>;
        default: return wide ? MontMulWide<0> : MontMulPortable<0>;
    }
}
MontSqrFn PickMontSqr(u32 n) {
    bool wide = WideMultiply();
    switch (n) {
        case 8: return wide ? MontSqrWide<8> : MontSqrPortable<8>;
        case 16: return wide ? MontSqrWide<16> : MontSqrPortable<16>;
        case 32: return wide ? MontSqrWide<32> : MontSqrPortable<32>;
        default: return wide ? MontSqrWide<0> : MontSqrPortable<0>;
    }
}

void ToLimbs(u64* out, u32 n, const BigNum* x) {
    for (u32 i = 0; i < n; ++i) {
        u64 lo = 2 * i < x->count ? x->words[2 * i] : 0;
        u64 hi = 2 * i + 1 < x->count ? x->words[2 * i + 1] : 0;
        out[i] = lo | hi << 32;
    }
}

// Copies entry index of a table of count entries without an index-dependent memory access.
void SelectEntry(u64* out, const u64* table, u32 count, u32 n, u32 index) {
    for (u32 j = 0; j < n; ++j) out[j] = 0;
    for (u32 k = 0; k < count; ++k) {
        u64 mask = 0 - static_cast<u64>(k == index);
        const u64* e = table + k * n;
        for (u32 j = 0; j < n; ++j) out[j] |= e[j] & mask;
    }
}

}  // namespace

void BigNumModExp(BigNum* result, const BigNum* base, const BigNum* exponent, const BigNum* modulus) {
    ASSERT(result);
    CheckInvariant(base);
    CheckInvariant(exponent);
    CheckInvariant(modulus);
    ASSERT(modulus->count != 0);
    u32 n = (modulus->count + 1) / 2;
    if (!(modulus->words[0] & 1) || n > MONT_MAX_LIMBS) {
        ModExpByDivision(result, base, exponent, modulus);
        return;
    }
    u32 bits = exponent->count ? 32 * exponent->count - LeadingZeros(exponent->words[exponent->count - 1]) : 0;
    if (!bits) {
        BigNumSetU32(result, 1);  // as the running value starts, unreduced
        return;
    }
    Montgomery m;
    m.n = n;
    ToLimbs(m.N, n, modulus);
    u64 inv = 1;  // Newton's iteration doubles the correct low bits each step
    for (int i = 0; i < 6; ++i) inv *= 2 - m.N[0] * inv;
    m.inv = 0 - inv;
    MontMulFn mul = PickMontMul(n);
    MontSqrFn sqr = PickMontSqr(n);

    u64 r2[MONT_MAX_LIMBS], x[MONT_MAX_LIMBS], acc[MONT_MAX_LIMBS], pick[MONT_MAX_LIMBS];
    // R^2 mod N by one division (cheaper here than squarings from R mod N); a key exchange
    // raises to several powers under one modulus, so the last one is kept per thread.
    thread_local struct {
        u32 n = 0;
        u64 N[MONT_MAX_LIMBS];
        u64 r2[MONT_MAX_LIMBS];
    } last;
    if (last.n == n && std::memcmp(last.N, m.N, n * 8) == 0) {
        std::memcpy(r2, last.r2, n * 8);
    } else {
        CTempNum rr(4 * n + 1);
        BigNumResize(&rr, 4 * n + 1);
        std::memset(rr.words, 0, 16 * n);
        rr.words[4 * n] = 1;
        BigNumMod(&rr, &rr, modulus);
        ToLimbs(r2, n, &rr);
        last.n = n;
        std::memcpy(last.N, m.N, n * 8);
        std::memcpy(last.r2, r2, n * 8);
    }
    if (BigNumCompare(base, modulus) >= 0) {
        CTempNum b(2 * n + 2);
        BigNumMod(&b, base, modulus);
        ToLimbs(x, n, &b);
    } else {
        ToLimbs(x, n, base);
    }
    mul(m, x, x, r2);  // the base in Montgomery form

    // Window by exponent size; a short exponent (such as 65537) takes no table at all.
    u32 window = bits <= 24 ? 1 : bits <= 80 ? 3 : bits <= 640 ? 4 : MONT_MAX_WINDOW;
    u64 table[(1u << (MONT_MAX_WINDOW - 1)) * MONT_MAX_LIMBS];  // odd powers x, x^3, x^5, ...
    u32 entries = 1u << (window - 1);
    std::memcpy(table, x, n * 8);
    if (entries > 1) {
        sqr(m, acc, x);
        for (u32 k = 1; k < entries; ++k) mul(m, table + k * n, table + (k - 1) * n, acc);
    }
    auto bit = [&](u32 i) { return (exponent->words[i / 32] >> (i % 32)) & 1; };
    // Sliding window from the top bit, which is set: the first window starts the value.
    bool started = false;
    for (i64 i = bits - 1; i >= 0;) {
        if (!bit(static_cast<u32>(i))) {
            sqr(m, acc, acc);
            --i;
            continue;
        }
        // The longest window of at most `window` bits from i down that ends in a set bit.
        i64 low = i - static_cast<i64>(window) + 1;
        if (low < 0) low = 0;
        while (!bit(static_cast<u32>(low))) ++low;
        u32 value = 0;
        for (i64 k = i; k >= low; --k) {
            value = value << 1 | bit(static_cast<u32>(k));
            if (started) sqr(m, acc, acc);
        }
        SelectEntry(pick, table, entries, n, value >> 1);
        if (started) {
            mul(m, acc, acc, pick);
        } else {
            std::memcpy(acc, pick, n * 8);
            started = true;
        }
        i = low - 1;
    }
    // Out of Montgomery form: multiply by 1.
    u64 one[MONT_MAX_LIMBS] = {1};
    mul(m, acc, acc, one);
    BigNumResize(result, 2 * n);
    for (u32 i = 0; i < n; ++i) {
        result->words[2 * i] = static_cast<u32>(acc[i]);
        result->words[2 * i + 1] = static_cast<u32>(acc[i] >> 32);
    }
    BigNumTrim(result, 2 * n);
}

void BigNumRandom(BigNum* number, u32 bits, BigNum* seed) {
    ASSERT(number && seed);
    ASSERT(number != seed);
    u32 n = (bits + 31) / 32;
    if (!seed->count) {
        BigNumResize(seed, 1);
        seed->words[0] = RANDOM_EMPTY_SEED;
    }
    u32 seeds = seed->count;
    BigNumResize(number, n);
    for (u32 i = 0; i < n; ++i) {
        u32 k = i % seeds;
        u32 state = seed->words[k];
        if (i == k) state ^= RANDOM_FIRST_PASS_XOR;
        u32 word = 0;
        for (u32 half = 0; half < 2; ++half) {
            state = (state * 48271u + state / 44488u) & 0x7FFFFFFFu;
            word |= (state & 0xFFFF) << (16 * half);
        }
        seed->words[k] = state;
        number->words[i] = word;
    }
    if (n && (bits & 31)) number->words[n - 1] &= (1u << (bits & 31)) - 1;
    BigNumTrim(number, n);
    u32 next = n % seeds;
    if (next) {
        CTempNum copy(seeds);
        std::memcpy(copy.words, seed->words, seeds * 4);
        for (u32 i = 0; i < seeds; ++i) seed->words[i] = copy.words[(next + i) % seeds];
    }
}
