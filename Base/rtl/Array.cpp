// Growth rule, storage and bit arrays.
#include "Base/rtl/Array.h"

// Returns a capacity of at least `required`, choosing between an exact fit, doubling, rounding to
// a multiple of the step, and adding one step. The sums are 64-bit so that doubling cannot wrap.
u32 ArrayCalcCapacity(u32 required, u32 capacity, u32* step) {
    const u64 n = required, k = capacity;
    if (k == 0) return required;
    u64 c = *step;
    u64 result;
    if (c == 0) {
        // No step: double (a chunk of 0 has no multiple to round to).
        result = n > 2 * k ? n : 2 * k;
    } else if (n >= (2 * k > c ? 2 * k : c)) {
        // A request of at least twice the capacity, and at least one step, is met exactly.
        result = n;
    } else if (n < c) {
        result = n > 2 * k ? n : 2 * k;
    } else if (n >= k + c) {
        // With capacity 1000 and step 128, a request for 1200 rounds up to 1280.
        result = (n + c - 1) / c * c;
    } else {
        // With capacity 2048 and step 128, a request for 2049 doubles the stored step to 256 and
        // yields 2304.
        if (n >= 16 * c) {
            c *= 2;
            *step = static_cast<u32>(c);
        }
        result = k + c;
    }
    // A rounded size beyond 32 bits falls back to the exact request.
    return result > 0xFFFFFFFFu ? required : static_cast<u32>(result);
}

void* ArrayRealloc(void* old, u32 bytes) {
    // The old block is not freed here; Array::SetStorage does that once it sees a different
    // pointer.
    if (bytes == 0) return nullptr;
    if (old) {
        if (void* p = MEM_REALLOC(old, bytes, MEM_FLAG_IN_PLACE)) return p;
    }
    // The old block stays intact, so the caller can relocate elements one by one instead of having
    // their bytes moved.
    return MEM_ALLOC(bytes, 0);
}

void ArrayResizeStorage(void** slot, u32 bytes) {
    if (bytes == 0) {
        MemFree(*slot);
        *slot = nullptr;
    } else {
        *slot = MEM_REALLOC(*slot, bytes, 0);
    }
}

void BitArrayTrim(BitArray* bits) {
    u32 n = bits->Count();
    const u32* w = bits->Data();
    while (n && w[n - 1] == 0) --n;
    bits->Truncate(n);
}

void BitArraySetBytes(BitArray* bits, const u8* bytes, u32 n) {
    const u32 words = static_cast<u32>((u64(n) + 3) / 4);
    // The bytes are the whole array: nothing of an earlier, longer content may survive past them.
    bits->SetCount(words, true);
    ASSERT(bits->Count() == words);
    u32* w = bits->Data();
    // SetCount zeroes only words it adds. With n = 5, bytes 1 to 3 of word 1 could otherwise keep
    // old content.
    if (words) w[words - 1] = 0;
    for (u32 i = 0; i < n; ++i) {
        const u32 shift = (i & 3) * 8;
        w[i / 4] = (w[i / 4] & ~(0xFFu << shift)) | (u32(bytes[i]) << shift);
    }
    BitArrayTrim(bits);
}

void BitArrayOr(BitArray* bits, const BitArray& other) {
    if (bits->Count() < other.Count()) bits->SetCount(other.Count(), true);
    // Fetched after SetCount, which may move the storage.
    u32* w = bits->Data();
    const u32* o = other.Data();
    for (u32 i = 0; i < other.Count(); ++i) w[i] |= o[i];
    BitArrayTrim(bits);
}

namespace {

i32 FindBit(const BitArray& bits, u32 wordIndex, u32 mask, u32 flip) {
    const u32* w = bits.Data();
    for (u32 i = wordIndex; i < bits.Count(); ++i) {
        // Flipping before masking keeps excluded bits from counting as hits. Searching for a clear
        // bit in word 1 holding 0x7 gives 35.
        u32 v = w[i] ^ flip;
        if (i == wordIndex) v &= mask;
        if (v) {
            const u64 index = u64(i) * 32 + u32(__builtin_ctz(v));
            ASSERT(index <= 0x7FFFFFFF);
            return static_cast<i32>(index);
        }
    }
    return -1;
}

}  // namespace

i32 BitArrayFindSet(const BitArray& bits, u32 wordIndex, u32 mask) {
    return FindBit(bits, wordIndex, mask, 0);
}

i32 BitArrayFindClear(const BitArray& bits, u32 wordIndex, u32 mask) {
    return FindBit(bits, wordIndex, mask, 0xFFFFFFFFu);
}

void BitArraySetField(BitArray* bits, u32 position, u32 width, u32 value) {
    ASSERT(width >= 1 && width <= 32);
    ASSERT(width == 32 || (value >> width) == 0);
    const u64 end = u64(position) + width;
    const u64 words = (end + 31) / 32;
    ASSERT(words <= MEM_MAX_SIZE / 4);
    // Zero-filled because storage past the count may hold stale words.
    if (bits->Count() < words) bits->SetCount(static_cast<u32>(words), true);
    u32* w = bits->Data();
    const u32 index = position / 32, shift = position % 32;
    // Shift is at most 31 and width at most 32, so the field fits 64 bits. Position 30, width 4
    // covers the top two bits of word 0 and the low two of word 1.
    const u64 mask = ((u64(1) << width) - 1) << shift;
    u64 pair = w[index];
    // Word index + 1 is touched only when the field crosses into it, as it may not exist
    // otherwise.
    if (shift + width > 32) pair |= u64(w[index + 1]) << 32;
    pair = (pair & ~mask) | (u64(value) << shift);
    w[index] = static_cast<u32>(pair);
    if (shift + width > 32) w[index + 1] = static_cast<u32>(pair >> 32);
    BitArrayTrim(bits);
}

u32 BitArrayGetField(const BitArray& bits, u32 position, u32 width) {
    ASSERT(width >= 1 && width <= 32);
    const u32 index = position / 32, shift = position % 32;
    const u32* w = bits.Data();
    // Trimmed words read as zero.
    u64 pair = index < bits.Count() ? w[index] : 0;
    if (shift + width > 32 && index + 1 < bits.Count()) pair |= u64(w[index + 1]) << 32;
    return static_cast<u32>((pair >> shift) & ((u64(1) << width) - 1));
}

void BitArraySetBit(BitArray* bits, u32 index, bool on) {
    if (!on && index / 32 >= bits->Count()) return;  // already clear; do not grow to clear
    BitArraySetField(bits, index, 1, on ? 1 : 0);
}

bool BitArrayGetBit(const BitArray& bits, u32 index) {
    return BitArrayGetField(bits, index, 1) != 0;
}
