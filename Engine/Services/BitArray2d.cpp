// Two-dimensional bit arrays.
#include "Engine/Services/BitArray2d.h"

#include "Base/rtl/EdError.h"

BitArray2d::~BitArray2d() {
    // Iterative, so a long chain cannot run the stack out.
    BitArray2d* band = next;
    next = nullptr;
    while (band) {
        BitArray2d* after = band->next;
        // Cut off first, so the band's own destructor finds no chain and frees only itself.
        band->next = nullptr;
        delete band;
        band = after;
    }
}

// Existing bands count towards count: with 3 asked for and 2 already there, one is made.
void BitArray2dAddBands(BitArray2d* array, u32 count) {
    const u32 words = array->words.Count();
    BitArray2d* last = array;
    for (u32 k = 0; k < count; ++k) {
        if (!last->next) {
            last->next = new BitArray2d;
            last->next->words.SetCount(words, true);
        }
        last = last->next;
    }
}

void BitArray2dGrow(BitArray2d* array, u32 index) {
    // index + 1 would wrap to 0 for the largest value.
    ASSERT(index < 0xFFFFFFFFu);
    for (BitArray2d* band = array; band; band = band->next)
        if (band->words.Count() < index + 1) band->words.SetCount(index + 1, true);
}

Array<u32>* BitArray2dGetBand(BitArray2d* array, u32 k) {
    BitArray2d* band = array;
    for (u32 i = 0; i < k && band; ++i) band = band->next;
    ASSERT(band != nullptr);
    return &band->words;
}

// After the last band the cursor is null again, so one more call would start over at the first.
Array<u32>* BitArray2dNextBand(BitArray2d* array, BitArray2d** cursor) {
    BitArray2d* band = *cursor ? (*cursor)->next : array;
    *cursor = band;
    return band ? &band->words : nullptr;
}
