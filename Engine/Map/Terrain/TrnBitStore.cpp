// Bit fields most significant bit first over a byte range.
#include "Base/rtl/EdError.h"
#include "Engine/Map/Terrain/TrnCodec.h"

namespace {

// Up to 4 bytes big-endian, top-aligned; *bits gets 8 per byte loaded.
u32 LoadWord(TrnBitReader* reader, u32* bits) {
    // With fewer than 4 bytes left the low bits stay zero: AB CD gives 0xABCD0000 and 16 bits, an
    // exhausted range gives 0 and 0.
    const u64 left = u64(reader->end - reader->next);
    const u32 n = left < 4 ? u32(left) : 4;
    u32 word = 0;
    for (u32 i = 0; i < n; ++i) word |= u32(reader->next[i]) << (24 - 8 * i);
    reader->next += n;
    *bits = 8 * n;
    return word;
}

void StoreWord(TrnBitWriter* writer, u32 word, u32 bytes) {
    for (u32 i = 0; i < bytes && writer->ptr < writer->end; ++i) *writer->ptr++ = u8(word >> (24 - 8 * i));
}

}  // namespace

void TrnBitReaderOpen(TrnBitReader* reader, const u8* begin, const u8* end) {
    reader->begin = begin;
    reader->next = begin;
    reader->end = end < begin ? begin : end;
    reader->nextBits = 0;
    reader->nextWord = 0;
    reader->window = LoadWord(reader, &reader->valid);
}

u32 TrnBitPeek(const TrnBitReader* reader, u32 n) {
    if (n == 0) return 0;
    ASSERT(n <= 32);
    return u32(u64(reader->window) >> (32 - n));
}

// Refills the window from nextWord, so a peek never has to load. n stays below 32 because a 32-bit
// shift by 32 is undefined; 0 returns early because of the shifts by 32 - n.
void TrnBitConsume(TrnBitReader* reader, u32 n) {
    ASSERT(n < 32);
    if (n == 0) return;
    u32 moved;
    if (reader->nextBits >= n) {
        reader->window = reader->window << n | reader->nextWord >> (32 - n);
        reader->nextWord <<= n;
        reader->nextBits -= n;
        moved = n;
    } else {
        // The next word runs short: the bits after the window are the rest of it, then a fresh word.
        u32 loaded;
        const u32 word = LoadWord(reader, &loaded);
        // nextBits is below n here, so at most 31 + 32 bits line up at the top of follow. With
        // nextBits 4, n 12 and a full load it holds 36 bits: 12 enter the window, 24 stay in
        // nextWord.
        u64 follow = u64(reader->nextWord) << 32 | u64(word) << (32 - reader->nextBits);
        const u32 available = reader->nextBits + loaded;
        reader->window = reader->window << n | u32(follow >> (64 - n));
        follow <<= n;
        reader->nextWord = u32(follow >> 32);
        reader->nextBits = available > n ? available - n : 0;
        moved = available < n ? available : n;
    }
    // Counts real bits only, not the zeros shifted in past the end.
    reader->valid = (reader->valid > n ? reader->valid - n : 0) + moved;
}

u32 TrnBitRead(TrnBitReader* reader, u32 n) {
    ASSERT(n >= 1);
    const u32 value = TrnBitPeek(reader, n);
    TrnBitConsume(reader, n);
    return value;
}

void TrnBitAlign(TrnBitReader* reader) {
    // Loads are whole bytes, so the bits held modulo 8 are what is left of the current byte: after
    // 3 of 64 bits, 61 % 8 skips 5.
    TrnBitConsume(reader, (reader->valid + reader->nextBits) % 8);
}

u32 TrnBitBytesUsed(const TrnBitReader* reader) {
    const u64 loaded = u64(reader->next - reader->begin) * 8;
    const u64 held = u64(reader->nextBits) + reader->valid;
    return loaded > held ? u32((loaded - held + 7) / 8) : 0;
}

void TrnBitWriterOpen(TrnBitWriter* writer, u8* begin, u8* end) {
    writer->begin = begin;
    writer->ptr = begin;
    writer->end = end < begin ? begin : end;
    writer->freeBits = 32;
    writer->acc = 0;
}

void TrnBitWrite(TrnBitWriter* writer, u32 n, u32 value) {
    ASSERT(n < 32);
    ASSERT((u64(value) >> n) == 0);
    if (n == 0) return;
    // An exact fit goes on to the store below, which keeps freeBits within 1 to 32.
    if (n < writer->freeBits) {
        writer->freeBits -= n;
        writer->acc |= value << writer->freeBits;
        return;
    }
    // Fill the accumulator with the top bits, write it, keep the rest.
    const u32 rest = n - writer->freeBits;
    writer->acc |= u32(u64(value) >> rest);
    StoreWord(writer, writer->acc, 4);
    writer->freeBits = 32 - rest;
    writer->acc = rest ? value << writer->freeBits : 0;
}

u32 TrnBitFlush(TrnBitWriter* writer) {
    // Zero bits pad the last byte, so 11 pending bits make 2 bytes.
    StoreWord(writer, writer->acc, (32 - writer->freeBits + 7) / 8);
    writer->freeBits = 32;
    writer->acc = 0;
    return u32(writer->ptr - writer->begin);
}
