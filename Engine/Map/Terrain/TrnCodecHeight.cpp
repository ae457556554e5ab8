// Height streams: per chunk two (base, width) pairs, a length table, then 64 blocks of 16
// coefficients each turned back into 4 x 4 samples by an integer transform.
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Engine/Map/Terrain/TrnCodec.h"

namespace {

// Turns a bit-coded height stream into little-endian float samples, chunk after chunk.
// TrnHeightDecode grows the output once for all chunks, then calls DecodeChunk for each with one
// shared bit reader, length table and decoder, so chunks can only be read in stream order. Each
// block's coefficients pass through InverseTransform, which writes straight into the chunk's tile.
// The first failed chunk ends the loop, and the output is cut back to its former length.
constexpr u32 BLOCK = 4;
constexpr u32 BLOCKS_PER_SIDE = TRN_CHUNK_SAMPLES / BLOCK;
constexpr u32 COEFFICIENTS = BLOCK * BLOCK;

// One pass of the transform over four values.
inline void Unmix(i32 a, i32 b, i32 c, i32 d, i32* out) {
    // The sign of b picks the pair, then c splits the first pair and d the second: 10, 1, 2, 3
    // gives 7, 11, 8, 14.
    out[0] = a - b - c;
    out[1] = a - b + c;
    out[2] = a + b - d;
    out[3] = a + b + d;
}

// Coefficients c[4r + k] to samples written at tile row stride 32.
void InverseTransform(const i32* c, u8* tile, u32 blockX, u32 blockY) {
    i32 t[BLOCK][BLOCK];
    for (u32 k = 0; k < BLOCK; ++k) {
        i32 col[BLOCK];
        // Columns first, then rows of the result. With only c[0] nonzero, both passes copy it,
        // giving a flat block.
        Unmix(c[k], c[BLOCK + k], c[2 * BLOCK + k], c[3 * BLOCK + k], col);
        for (u32 r = 0; r < BLOCK; ++r) t[r][k] = col[r];
    }
    for (u32 j = 0; j < BLOCK; ++j) {
        i32 row[BLOCK];
        Unmix(t[j][0], t[j][1], t[j][2], t[j][3], row);
        const u32 sampleRow = blockY * BLOCK + j;
        for (u32 k = 0; k < BLOCK; ++k) {
            // Block (1, 2), j = 3, k = 1 is row 11, element 11 * 32 + 5 = 357.
            const u32 element = sampleRow * TRN_CHUNK_SAMPLES + blockX * BLOCK + k;
            LeWriteF32(tile + 4 * element, float(row[k]));
        }
    }
}

u32 DecodeChunk(TrnBitReader* reader, TrnHuffmanLengths* lengths, TrnHuffmanDecoder* decoder, u8* tile) {
    // Bases are signed, so 0xFFFF means -1; widths are stored less one and cover 1 to 16 bits.
    const i32 base0 = i16(TrnBitRead(reader, 16));
    const u32 bits0 = TrnBitRead(reader, 4) + 1;
    const i32 base1 = i16(TrnBitRead(reader, 16));
    const u32 bits1 = TrnBitRead(reader, 4) + 1;
    TrnBitAlign(reader);
    // The table is reused between chunks, so its total restarts here.
    lengths->total = 0;
    if (!TrnHuffmanReadLengths(lengths, reader, TRN_HEIGHT_WIDTH_BITS)) return 0;
    TrnHuffmanBuild(decoder, lengths);
    for (u32 by = 0; by < BLOCKS_PER_SIDE; ++by) {
        for (u32 bx = 0; bx < BLOCKS_PER_SIDE; ++bx) {
            i32 c[COEFFICIENTS];
            if (reader->valid == 0) return 0;
            c[0] = i32(TrnBitRead(reader, bits0)) + base0;
            for (u32 k = 1; k < COEFFICIENTS; ++k) {
                if (reader->valid == 0) return 0;
                const u32 s = TrnHuffmanDecode(decoder, reader);
                // An escape is followed by a raw value of bits1 bits, offset by base1; other
                // symbols carry the coefficient themselves.
                c[k] = s == TRN_HEIGHT_ESCAPE ? i32(TrnBitRead(reader, bits1)) + base1
                                              : i32(s) - TRN_HEIGHT_SYMBOL_BIAS;
            }
            InverseTransform(c, tile, bx, by);
        }
    }
    TrnBitAlign(reader);
    return 1;
}

}  // namespace

u32 TrnHeightDecode(u32 countX, u32 countY, const u8** cursor, const u8* end, Array<u8>* out) {
    ASSERT(countX % TRN_CHUNK_SAMPLES == 0);
    ASSERT(countY % TRN_CHUNK_SAMPLES == 0);
    const u64 chunks = u64(countX / TRN_CHUNK_SAMPLES) * (countY / TRN_CHUNK_SAMPLES);
    const u64 bytes = chunks * TRN_CHUNK_TILE_BYTES;
    ASSERT(u64(out->Count()) + bytes <= MEM_MAX_SIZE);
    const u32 start = out->Count();
    out->SetCount(start + u32(bytes));

    TrnBitReader reader;
    TrnBitReaderOpen(&reader, *cursor, end);
    TrnHuffmanLengths lengths;
    TrnHuffmanInit(&lengths, TRN_HEIGHT_ALPHABET, TRN_HEIGHT_LONGEST_CODE);
    TrnHuffmanDecoder decoder{};
    u32 ok = 1;
    for (u64 i = 0; i < chunks && ok; ++i)
        ok = DecodeChunk(&reader, &lengths, &decoder, out->Data() + start + i * TRN_CHUNK_TILE_BYTES);
    TrnHuffmanDecoderFree(&decoder);
    TrnHuffmanFree(&lengths);
    if (!ok) {
        // The caller's cursor has not moved at this point either.
        out->Truncate(start);
        return 0;
    }
    TrnBitAlign(&reader);
    *cursor += TrnBitBytesUsed(&reader);
    return 1;
}
