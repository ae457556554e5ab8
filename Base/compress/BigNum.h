// Unsigned multi-precision integers for the key exchange and the credential encryption.
// Words are u32 on purpose: the byte form is 4 x word count bytes and that count travels on the
// wire.
#pragma once
#include "Base/rtl/Types.h"

// Words least significant first; the top word is never 0, so zero has no words. A temporary
// number borrows its storage (a caller's buffer) and never frees it.
struct BigNum {
    u32* words = nullptr;
    u32 capacity = 0;
    u32 count = 0;
    bool borrowed = false;

    BigNum() = default;
    BigNum(u32* buffer, u32 bufferWords) : words(buffer), capacity(bufferWords), borrowed(true) {}
    ~BigNum();
    BigNum(const BigNum&) = delete;
    BigNum& operator=(const BigNum&) = delete;
};

void BigNumFree(BigNum* number);               // frees owned storage; leaves zero
void BigNumResize(BigNum* number, u32 count);  // count words, possibly with high zero words
void BigNumTrim(BigNum* number, u32 count);    // set the count, then drop high zero words

void BigNumFromBytes(BigNum* number, u32 size, const void* bytes);  // least significant byte first
const u8* BigNumGetBytes(const BigNum* number, u32* outSize);       // 4 x count bytes of storage
void BigNumSetU32(BigNum* number, u32 value);
void BigNumCopy(BigNum* destination, const BigNum* source);
void BigNumSetBits(BigNum* number, u32 firstBit, u32 bitCount);  // (2^count - 1) << first

int BigNumCompare(const BigNum* a, const BigNum* b);                          // 1, 0 or -1
void BigNumShiftLeft(BigNum* destination, const BigNum* source, u32 shift);   // shift 0..31
void BigNumShiftRight(BigNum* destination, const BigNum* source, u32 shift);  // shift 0..31

void BigNumMultiply(BigNum* destination, const BigNum* a, const BigNum* b);
void BigNumSquare(BigNum* destination, const BigNum* a);

// quotient and remainder may be null, never the same object; the divisor must be non-zero.
void BigNumDivide(BigNum* quotient, const BigNum* dividend, const BigNum* divisor, BigNum* remainder);
// The same for a divisor whose top bit is set.
void BigNumDivideNormalized(BigNum* quotient, const BigNum* dividend, const BigNum* divisor,
                            BigNum* remainder);
void BigNumMod(BigNum* remainder, const BigNum* a, const BigNum* m);
void BigNumModNormalized(BigNum* remainder, const BigNum* a, const BigNum* m);

// base^exponent mod modulus; result may be the base or the exponent.
void BigNumModExp(BigNum* result, const BigNum* base, const BigNum* exponent, const BigNum* modulus);

// A number of at most bits bits drawn from seed, whose words are the generator's state and are
// updated (and rotated when the draw does not use them evenly). number != seed.
void BigNumRandom(BigNum* number, u32 bits, BigNum* seed);
