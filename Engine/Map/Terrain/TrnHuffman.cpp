// Canonical prefix codes: the length table read from the stream, the decoder built from it.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Engine/Map/Terrain/TrnCodec.h"

namespace {

// Symbols are stored in 16 bits.
constexpr u32 MAX_ALPHABET = 65536;

}  // namespace

void TrnHuffmanInit(TrnHuffmanLengths* lengths, u32 alphabet, u32 longest) {
    ASSERT(alphabet >= 2 && alphabet <= MAX_ALPHABET);
    ASSERT(longest >= 1 && longest <= TRN_HUFFMAN_MAX_LENGTH);
    lengths->alphabet = alphabet;
    lengths->total = 0;
    lengths->longest = longest;
    std::memset(lengths->counts, 0, sizeof(lengths->counts));
    lengths->symbols = static_cast<u16*>(MEM_ALLOC(alphabet * u32(sizeof(u16)), MEM_FLAG_ZERO));
}

void TrnHuffmanFree(TrnHuffmanLengths* lengths) {
    MemFree(lengths->symbols);
    lengths->symbols = nullptr;
    lengths->total = 0;
}

// Reads an n-bit field width, one count for each length from 1 to longest, then the symbols in
// code order. Returns 0 on a refused table, whose counts may already be overwritten.
u32 TrnHuffmanReadLengths(TrnHuffmanLengths* lengths, TrnBitReader* reader, u32 n) {
    const u32 width = TrnBitRead(reader, n) + 1;
    // A wider field cannot be read in one go; no table of this alphabet needs one.
    if (width >= 32) return 0;
    u64 total = 0;
    u64 code = 0;  // the canonical code after each length: it must stay within the code space
    bool overfull = false;
    for (u32 l = 1; l <= lengths->longest; ++l) {
        const u32 count = TrnBitRead(reader, width);
        lengths->counts[l] = count;
        total += count;
        // Codes of length l must fit in 2^l values. Counts 1, 1, 2 give 1 of 2, then 2 + 1 = 3 of
        // 4, then 6 + 2 = 8 of 8, exactly full; three codes of length 1 would be overfull. A table
        // that leaves space unused is accepted.
        code += count;
        if (code > (u64(1) << l)) overfull = true;
        code <<= 1;
    }
    if (reader->valid == 0) return 0;
    if (overfull || total > lengths->alphabet) return 0;
    lengths->total = u32(total);
    // Bits for the largest symbol: an alphabet of 300 takes 9, which can also express 300 to 511,
    // hence the check on each symbol.
    const u32 bits = MathHighBit(lengths->alphabet - 1) + 1;
    for (u32 i = 0; i < lengths->total; ++i) {
        const u32 symbol = TrnBitRead(reader, bits);
        if (symbol >= lengths->alphabet) return 0;
        lengths->symbols[i] = u16(symbol);
    }
    return 1;
}

// The decoder keeps the pointer to lengths and reads longest from it while decoding, so the
// lengths must outlive the decoder unchanged.
void TrnHuffmanBuild(TrnHuffmanDecoder* decoder, const TrnHuffmanLengths* lengths) {
    // Buffers are reused while they are large enough, so the decoder must come in zeroed or
    // previously built.
    if (decoder->capacity < lengths->alphabet) {
        TrnHuffmanDecoderFree(decoder);
        decoder->capacity = lengths->alphabet;
        decoder->entries =
            static_cast<TrnHuffmanEntry*>(MEM_ALLOC(decoder->capacity * u32(sizeof(TrnHuffmanEntry)), 0));
        decoder->symbolEntry =
            static_cast<u16*>(MEM_ALLOC(decoder->capacity * u32(sizeof(u16)), MEM_FLAG_ZERO));
    }
    decoder->lengths = lengths;
    std::memset(decoder->fast, 0, sizeof(decoder->fast));
    u64 code = 0;
    u32 index = 0;
    // Codes are consecutive within a length and shift left by one between lengths. Counts 1, 1, 2
    // give 0, then 10, then 110 and 111, so length 3 has firstCode 6 and lastCode 7.
    for (u32 l = 1; l <= TRN_HUFFMAN_MAX_LENGTH; ++l) {
        const u32 count = l <= lengths->longest ? lengths->counts[l] : 0;
        decoder->firstIndex[l] = index;
        decoder->firstCode[l] = i64(code);
        // -1 marks a length without codes, as 0 is a real code.
        decoder->lastCode[l] = count ? i64(code + count - 1) : -1;
        for (u32 k = 0; k < count; ++k, ++index, ++code) {
            // The length table was checked to fit the alphabet and the code space.
            ASSERT(index < lengths->total);
            const u16 symbol = lengths->symbols[index];
            decoder->entries[index] = {symbol, u8(l), u32(code)};
            decoder->symbolEntry[symbol] = u16(index);
            if (l <= TRN_HUFFMAN_FAST_BITS) {
                // A short code owns every slot that begins with its bits: two bits shorter than
                // the table means 4 slots.
                const u32 span = 1u << (TRN_HUFFMAN_FAST_BITS - l);
                for (u64 t = code * span; t < (code + 1) * span; ++t) decoder->fast[t] = {symbol, u8(l)};
            }
        }
        code <<= 1;
    }
}

u32 TrnHuffmanDecode(const TrnHuffmanDecoder* decoder, TrnBitReader* reader) {
    const u32 t = TrnBitPeek(reader, TRN_HUFFMAN_FAST_BITS);
    const TrnHuffmanFast& fast = decoder->fast[t];
    if (fast.length) {
        TrnBitConsume(reader, fast.length);
        return fast.symbol;
    }
    TrnBitConsume(reader, TRN_HUFFMAN_FAST_BITS);
    // The peeked bits are the code's prefix; each further bit is appended until the value falls in
    // the range of its length.
    i64 code = t;
    for (u32 l = TRN_HUFFMAN_FAST_BITS + 1; l <= decoder->lengths->longest; ++l) {
        code = 2 * code + TrnBitRead(reader, 1);
        if (decoder->lastCode[l] != -1 && code <= decoder->lastCode[l] && code >= decoder->firstCode[l])
            return decoder->entries[decoder->firstIndex[l] + u32(code - decoder->firstCode[l])].symbol;
    }
    return t;
}

void TrnHuffmanDecoderFree(TrnHuffmanDecoder* decoder) {
    MemFree(decoder->entries);
    MemFree(decoder->symbolEntry);
    decoder->entries = nullptr;
    decoder->symbolEntry = nullptr;
    // Zero capacity makes the next TrnHuffmanBuild allocate again.
    decoder->capacity = 0;
}
