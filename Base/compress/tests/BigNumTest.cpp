// Big numbers, checked against GMP where an oracle helps.
#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Base/compress/BigNum.h"

namespace {

using Words = std::vector<u32>;

void Set(BigNum* n, const Words& w) {
    BigNumFromBytes(n, static_cast<u32>(w.size() * 4), w.data());
}
Words Get(const BigNum& n) {
    return Words(n.words, n.words + n.count);
}

// Conversions for the oracle, least significant word first.
struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    explicit Mpz(const BigNum& n) {
        mpz_init(v);
        mpz_import(v, n.count, -1, 4, 0, 0, n.words);
    }
    ~Mpz() { mpz_clear(v); }
    Words ToWords() const {
        Words w((mpz_sizeinbase(v, 2) + 31) / 32);
        size_t count = 0;
        mpz_export(w.data(), &count, -1, 4, 0, 0, v);
        w.resize(count);
        return w;
    }
};

Words RandomWords(std::mt19937& rng, u32 n) {
    Words w(n);
    for (auto& x : w) x = static_cast<u32>(rng());
    if (n) w[n - 1] |= 1;  // no zero top word
    return w;
}

TEST(BigNumBytes, LoadAndStore) {
    BigNum n;
    const u8 five[5] = {1, 2, 3, 4, 5};
    BigNumFromBytes(&n, 5, five);
    EXPECT_EQ(Get(n), (Words{0x04030201, 0x05}));
    u32 size = 0;
    const u8* bytes = BigNumGetBytes(&n, &size);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(bytes[4], 5);
    EXPECT_EQ(bytes[5], 0);

    const u8 zeros[8] = {};
    BigNumFromBytes(&n, 8, zeros);
    EXPECT_EQ(n.count, 0u);
    BigNumGetBytes(&n, &size);
    EXPECT_EQ(size, 0u);

    const u8 highZero[8] = {9, 0, 0, 0, 0, 0, 0, 0};
    BigNumFromBytes(&n, 8, highZero);
    EXPECT_EQ(Get(n), (Words{9}));
}

TEST(BigNumBasics, SetCompareShiftAndBits) {
    BigNum a, b;
    BigNumSetU32(&a, 0);
    EXPECT_EQ(a.count, 0u);
    BigNumSetU32(&a, 7);
    Set(&b, {0, 1});
    EXPECT_EQ(BigNumCompare(&a, &b), -1);
    EXPECT_EQ(BigNumCompare(&b, &a), 1);
    EXPECT_EQ(BigNumCompare(&b, &b), 0);
    BigNumSetBits(&a, 30, 4);
    EXPECT_EQ(Get(a), (Words{0xC0000000, 0x3}));
    BigNumSetBits(&a, 5, 0);
    EXPECT_EQ(a.count, 0u);
    Set(&a, {0x80000001, 0x1});
    BigNumShiftLeft(&a, &a, 31);
    EXPECT_EQ(Get(a), (Words{0x80000000, 0xC0000000}));
    BigNumShiftRight(&b, &a, 31);
    EXPECT_EQ(Get(b), (Words{0x80000001, 0x1}));
    BigNumCopy(&b, &b);
    EXPECT_EQ(Get(b), (Words{0x80000001, 0x1}));
}

TEST(BigNumArithmetic, MultiplySquareAndDivideAgreeWithTheOracle) {
    std::mt19937 rng(11);
    for (int iter = 0; iter < 400; ++iter) {
        u32 na = 1 + rng() % 70, nb = 1 + rng() % 70;
        BigNum a, b, p, q, r;
        Set(&a, RandomWords(rng, na));
        Words bw = RandomWords(rng, nb);
        if (iter % 5 == 0) bw.back() = 0xFFFFFFFF;  // estimates by 2^32
        if (iter % 7 == 0) bw.back() = 1;           // a large normalising shift
        Set(&b, bw);
        Mpz ma(a), mb(b), expect;

        BigNumMultiply(&p, &a, &b);
        mpz_mul(expect.v, ma.v, mb.v);
        ASSERT_EQ(Get(p), expect.ToWords());
        BigNumSquare(&p, &a);
        mpz_mul(expect.v, ma.v, ma.v);
        ASSERT_EQ(Get(p), expect.ToWords());

        BigNumDivide(&q, &a, &b, &r);
        Mpz mq, mr;
        mpz_tdiv_qr(mq.v, mr.v, ma.v, mb.v);
        ASSERT_EQ(Get(q), mq.ToWords()) << iter;
        ASSERT_EQ(Get(r), mr.ToWords()) << iter;
        BigNumMod(&a, &a, &b);  // remainder in place of the dividend
        ASSERT_EQ(Get(a), mr.ToWords());
    }
}

TEST(BigNumArithmetic, SmallerByLargerAndInPlaceOperands) {
    BigNum a, b, q, r;
    Set(&a, {5});
    Set(&b, {1, 1});
    BigNumDivide(&q, &a, &b, &r);
    EXPECT_EQ(q.count, 0u);
    EXPECT_EQ(Get(r), (Words{5}));
    Set(&a, {0xFFFFFFFF, 0xFFFFFFFF});
    BigNumMultiply(&a, &a, &a);
    EXPECT_EQ(Get(a), (Words{1, 0, 0xFFFFFFFE, 0xFFFFFFFF}));
    BigNumSquare(&b, &b);
    EXPECT_EQ(Get(b), (Words{1, 2, 1}));
}

TEST(BigNumModExp, AgreesWithTheOracleAndRepeatedMultiplication) {
    std::mt19937 rng(5);
    BigNum m, base, e, r;
    Set(&m, RandomWords(rng, 64));
    m.words[63] |= 0x80000000u;
    m.words[0] |= 1;
    Set(&base, {3});
    BigNumSetU32(&e, 65537);
    BigNumModExp(&r, &base, &e, &m);
    // 3^65537 = (3^(2^16)) * 3: sixteen squarings, then one multiplication.
    BigNum x, t;
    BigNumCopy(&x, &base);
    for (int i = 0; i < 16; ++i) {
        BigNumSquare(&t, &x);
        BigNumMod(&x, &t, &m);
    }
    BigNumMultiply(&t, &x, &base);
    BigNumMod(&x, &t, &m);
    EXPECT_EQ(Get(r), Get(x));
    Mpz mm(m), mb(base), me(e), expect;
    mpz_powm(expect.v, mb.v, me.v, mm.v);
    EXPECT_EQ(Get(r), expect.ToWords());

    for (int iter = 0; iter < 30; ++iter) {
        u32 mw = 1 + rng() % 20;
        Words mwords = RandomWords(rng, mw);
        if (iter % 3 == 0) mwords.back() |= 0x80000000u;  // already normalised
        Set(&m, mwords);
        Set(&base, RandomWords(rng, 1 + rng() % 24));  // may exceed the modulus
        Set(&e, RandomWords(rng, 1 + rng() % 16));
        BigNumModExp(&r, &base, &e, &m);
        Mpz a(m), b(base), c(e), want;
        mpz_powm(want.v, b.v, c.v, a.v);
        ASSERT_EQ(Get(r), want.ToWords()) << iter;
        BigNumModExp(&base, &base, &e, &m);  // result in place of the base
        ASSERT_EQ(Get(base), want.ToWords()) << iter;
    }
}

// The key sizes have code of their own: moduli at the edges of their size, bases at the edges of
// the range, short and full exponents; moduli alternate so that no size reuses the last one's
// constants by mistake.
TEST(BigNumModExp, KeySizesAgreeWithTheOracle) {
    std::mt19937 rng(11);
    for (u32 words : {16u, 32u, 64u}) {
        Words allOnes(words, 0xFFFFFFFFu);
        Words justAboveHalf(words, 0);
        justAboveHalf[0] = 1;
        justAboveHalf[words - 1] = 0x80000000u;
        Words random = RandomWords(rng, words);
        random[0] |= 1;
        random[words - 1] |= 0x80000000u;
        Words shortTop = RandomWords(rng, words);  // the top limb only half used
        shortTop[0] |= 1;
        shortTop[words - 1] = 0x1234567u;
        const Words moduli[] = {allOnes, justAboveHalf, random, shortTop};
        for (int round = 0; round < 2; ++round) {
            for (const Words& mw : moduli) {
                BigNum m, b, e, r;
                Set(&m, mw);
                Words below = mw;
                below[0] -= 1;  // N - 1, as N is odd
                const Words bases[] = {Words{}, Words{1}, below, RandomWords(rng, words), RandomWords(rng, words + 3)};
                const Words exponents[] = {Words{1}, Words{2}, Words{65537}, RandomWords(rng, words),
                                           RandomWords(rng, 3)};
                for (const Words& bw : bases) {
                    for (const Words& ew : exponents) {
                        Set(&b, bw);
                        Set(&e, ew);
                        BigNumModExp(&r, &b, &e, &m);
                        Mpz mm(m), mb(b), me(e), want;
                        mpz_powm(want.v, mb.v, me.v, mm.v);
                        ASSERT_EQ(Get(r), want.ToWords()) << words << " " << round;
                    }
                }
            }
        }
    }
}

// Square and multiply from the low bit, on the library's own multiplication and division: slow,
// but sharing no code with the exponentiation's Montgomery paths.
Words SlowModExp(const Words& base, const Words& exponent, const Words& modulus) {
    BigNum m, x, acc, t;
    Set(&m, modulus);
    Set(&x, base);
    BigNumMod(&x, &x, &m);
    BigNumSetU32(&acc, 1);
    BigNumMod(&acc, &acc, &m);
    for (u32 bit = 0; bit < 32 * exponent.size(); ++bit) {
        if ((exponent[bit / 32] >> (bit % 32)) & 1) {
            BigNumMultiply(&t, &acc, &x);
            BigNumMod(&acc, &t, &m);
        }
        BigNumSquare(&t, &x);
        BigNumMod(&x, &t, &m);
    }
    return Get(acc);
}

// Word counts on both sides of each limb size that has code of its own (odd counts leave the
// top limb half used), moduli whose top word is small or full, odd (Montgomery) and even.
TEST(BigNumModExp, OddAndEvenSizesAgreeWithASlowReference) {
    struct Case {
        u32 words;
        bool smallTop;
        bool odd;
    };
    const Case cases[] = {
        {1, true, true},    {1, false, true},   {2, true, true},    {3, false, true},  {7, true, true},
        {15, true, true},   {15, false, true},  {16, true, true},   {16, false, false}, {17, false, true},
        {17, true, true},   {31, false, true},  {31, true, true},   {32, true, true},  {33, false, true},
        {33, true, false},  {63, true, true},   {63, false, true},  {64, true, true},  {65, false, true},
        {65, true, true},   {129, false, true},
    };
    std::mt19937 rng(23);
    for (const Case& c : cases) {
        Words mw = RandomWords(rng, c.words);
        mw.back() = c.smallTop ? 2 + rng() % 254 : (static_cast<u32>(rng()) | 0x80000000u);
        if (c.odd)
            mw[0] |= 1;
        else
            mw[0] &= ~1u;
        Words below = mw;
        below[0] -= 1;  // N - 1 when N is odd
        const Words bases[] = {RandomWords(rng, c.words), RandomWords(rng, c.words + 1), below};
        const Words exponents[] = {Words{65537}, RandomWords(rng, c.words), Words{0xDEADBEEF, 0, 1}};
        for (const Words& bw : bases) {
            for (const Words& ew : exponents) {
                BigNum m, b, e, r;
                Set(&m, mw);
                Set(&b, bw);
                Set(&e, ew);
                BigNumModExp(&r, &b, &e, &m);
                ASSERT_EQ(Get(r), SlowModExp(bw, ew, mw))
                    << c.words << " words, small top " << c.smallTop << ", odd " << c.odd;
            }
        }
    }
}

TEST(BigNumModExp, ZeroExponentGivesOneAndLeadingZeroDigitsAreSkipped) {
    BigNum m, b, e, r;
    Set(&m, {1000003});
    Set(&b, {12345});
    BigNumModExp(&r, &b, &e, &m);
    EXPECT_EQ(Get(r), (Words{1}));
    BigNumSetU32(&e, 3);  // the word's top 15 digits are 0
    BigNumModExp(&r, &b, &e, &m);
    EXPECT_EQ(Get(r), (Words{static_cast<u32>(12345ull * 12345 % 1000003 * 12345 % 1000003)}));
}

TEST(BigNumRandom, SeedWordsAreUsedInTurnAndRotated) {
    const Words seedWords = {11, 22, 33, 44, 55};
    auto draw = [](const Words& sw, Words* newSeed) {
        BigNum seed, r;
        Set(&seed, sw);
        BigNumRandom(&r, 512, &seed);
        *newSeed = Get(seed);
        Words out = Get(r);
        out.resize(16, 0);
        return out;
    };
    Words seedAfter;
    Words base = draw(seedWords, &seedAfter);
    ASSERT_EQ(seedAfter.size(), 5u);
    // Changing seed word k changes exactly the outputs drawn from it (k, k + 5, k + 10, and 15 for
    // word 0) and, after the rotation by one word, exactly the seed word at (k + 4) mod 5.
    for (u32 k = 0; k < 5; ++k) {
        Words changed = seedWords;
        changed[k] ^= 0x1000;
        Words seed2;
        Words out = draw(changed, &seed2);
        for (u32 n = 0; n < 16; ++n)
            EXPECT_EQ(out[n] != base[n], n % 5 == k) << "word " << k << " output " << n;
        for (u32 i = 0; i < 5; ++i) EXPECT_EQ(seed2[i] != seedAfter[i], i == (k + 4) % 5) << k << " " << i;
    }
    // Drawing a whole number of seed passes leaves the order alone.
    BigNum seed, r;
    Set(&seed, {1, 2, 3, 4});
    BigNumRandom(&r, 128, &seed);
    Words once = Get(seed);
    Set(&seed, {1, 2, 3, 4});
    seed.words[0] ^= 0x100;
    BigNumRandom(&r, 128, &seed);
    EXPECT_NE(Get(seed)[0], once[0]);
    EXPECT_EQ(Get(seed)[1], once[1]);

    BigNum small;
    BigNumRandom(&small, 33, &seed);
    EXPECT_LE(small.count, 2u);
    if (small.count == 2) {
        EXPECT_LE(small.words[1], 1u);
    }
    BigNum empty;
    BigNumRandom(&small, 32, &empty);  // a seed without words gets one
    EXPECT_EQ(empty.count, 1u);
}

TEST(BigNumDeath, MisuseIsAFailedCheck) {
    BigNum a, b, z;
    Set(&a, {5});
    Set(&b, {7});
    EXPECT_EXIT(BigNumShiftLeft(&a, &a, 32), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(BigNumDivide(&a, &b, &z, nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(BigNumDivide(&a, &b, &b, &a), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(BigNumModNormalized(&a, &b, &a), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(BigNumRandom(&a, 64, &a), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(BigNumFromBytes(&a, 4, nullptr), testing::ExitedWithCode(1), "");
}

}  // namespace
