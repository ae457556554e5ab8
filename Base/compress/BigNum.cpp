// Unsigned multi-precision integers over u32 words.
#include "Base/compress/BigNum.h"

#include <bit>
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

void BigNumModExp(BigNum* result, const BigNum* base, const BigNum* exponent, const BigNum* modulus) {
    ASSERT(result);
    CheckInvariant(base);
    CheckInvariant(exponent);
    CheckInvariant(modulus);
    ASSERT(modulus->count != 0);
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
