// The terrain's codecs: a bit store read and written most significant bit first, the canonical
// prefix code of the height streams, the height codec (decode only: heights are coded by the
// content tools) and the run-length codec of the one-bit shadow images.
//
// Safety: height streams, shadow records and their sizes come from archive files. A decoder of them
// never reads before its begin or past its end, never writes past its output, and answers bad data
// with its failure result (0); failed checks are kept for the program's own misuse (field widths
// of 32 and more, values wider than their field, sample counts that are not multiples of 32).
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

// ---- Bit store ---------------------------------------------------------------------------------
// Reader: the window holds the next 32 stream bits top-aligned (zeros past the end), `valid` of
// them real; the next word holds the `nextBits` bits that follow. Refills load 4 bytes big-endian.
struct TrnBitReader {
    const u8* next;  // next byte to load
    const u8* begin;
    const u8* end;
    u32 valid;
    u32 nextBits;
    u32 window;
    u32 nextWord;
};

void TrnBitReaderOpen(TrnBitReader* reader, const u8* begin, const u8* end);
// The top n bits of the window (n <= 32; 0 gives 0).
u32 TrnBitPeek(const TrnBitReader* reader, u32 n);
// n < 32.
void TrnBitConsume(TrnBitReader* reader, u32 n);
// 1 <= n < 32.
u32 TrnBitRead(TrnBitReader* reader, u32 n);
// Drops the bits up to the next byte boundary.
void TrnBitAlign(TrnBitReader* reader);
// Bytes of the stream taken so far, a partly read byte counted whole.
u32 TrnBitBytesUsed(const TrnBitReader* reader);

// Writer: full 32-bit accumulators go out big-endian; nothing is ever written at or past `end`.
struct TrnBitWriter {
    u8* end;
    u8* begin;
    u8* ptr;
    u32 freeBits;  // 32 when the accumulator is empty
    u32 acc;
};

void TrnBitWriterOpen(TrnBitWriter* writer, u8* begin, u8* end);
// n < 32 and value < 2^n.
void TrnBitWrite(TrnBitWriter* writer, u32 n, u32 value);
// Writes the bytes of the partial accumulator that hold written bits (the last one padded with
// zeros); returns the bytes written in all.
u32 TrnBitFlush(TrnBitWriter* writer);

// ---- Canonical prefix code ---------------------------------------------------------------------
// Codes up to 31 bits are representable; the height stream uses 18.
inline constexpr u32 TRN_HUFFMAN_MAX_LENGTH = 31;
// Codes of up to this many bits resolve with one lookup.
inline constexpr u32 TRN_HUFFMAN_FAST_BITS = 8;

struct TrnHuffmanLengths {
    u32 alphabet;
    u32 total;                               // symbols listed
    u32 longest;                             // L
    u32 counts[TRN_HUFFMAN_MAX_LENGTH + 1];  // counts[l] codes of length l, 1 <= l <= L
    u16* symbols;                            // `alphabet` slots, the first `total` in code order
};

struct TrnHuffmanFast {
    u16 symbol;
    u8 length;  // 0: no code of up to 8 bits starts with these bits
};

struct TrnHuffmanEntry {
    u16 symbol;
    u8 length;
    u32 code;
};

// Zero-initialise before the first build; a build reuses the storage of the previous one.
struct TrnHuffmanDecoder {
    const TrnHuffmanLengths* lengths;
    u32 capacity;              // slots of entries and symbolEntry
    TrnHuffmanEntry* entries;  // in code order
    u16* symbolEntry;          // symbol -> entry index
    u32 firstIndex[TRN_HUFFMAN_MAX_LENGTH + 1];
    i64 firstCode[TRN_HUFFMAN_MAX_LENGTH + 1];
    i64 lastCode[TRN_HUFFMAN_MAX_LENGTH + 1];  // -1: no code of that length
    TrnHuffmanFast fast[1u << TRN_HUFFMAN_FAST_BITS];
};

// 2 <= alphabet <= 65536, 1 <= longest <= 31.
void TrnHuffmanInit(TrnHuffmanLengths* lengths, u32 alphabet, u32 longest);
void TrnHuffmanFree(TrnHuffmanLengths* lengths);
// Reads the length table: a field width w = read(n) + 1, L counts of w bits, then the listed
// symbols. 0 when the stream ran dry, or when the table cannot describe a code: w above 31, more
// symbols than the alphabet, counts that over-fill the code space, or a symbol outside the
// alphabet.
u32 TrnHuffmanReadLengths(TrnHuffmanLengths* lengths, TrnBitReader* reader, u32 n);
void TrnHuffmanBuild(TrnHuffmanDecoder* decoder, const TrnHuffmanLengths* lengths);
u32 TrnHuffmanDecode(const TrnHuffmanDecoder* decoder, TrnBitReader* reader);
void TrnHuffmanDecoderFree(TrnHuffmanDecoder* decoder);

// ---- Height codec ------------------------------------------------------------------------------
// Each chunk's 32 x 32 heights as 8 x 8 blocks of 4 x 4 transform coefficients.
inline constexpr u32 TRN_HEIGHT_ALPHABET = 1024;
inline constexpr u32 TRN_HEIGHT_LONGEST_CODE = 18;
inline constexpr u32 TRN_HEIGHT_WIDTH_BITS = 8;  // n of the length table
inline constexpr u32 TRN_HEIGHT_ESCAPE = 1023;   // the coefficient follows in bits1 bits
inline constexpr i32 TRN_HEIGHT_SYMBOL_BIAS = 512;
inline constexpr u32 TRN_CHUNK_SAMPLES = 32;
inline constexpr u32 TRN_CHUNK_TILE_BYTES = TRN_CHUNK_SAMPLES * TRN_CHUNK_SAMPLES * 4;

// Appends countX * countY * 4 bytes of f32 heights in tile order (chunks row-major, each chunk's
// 32 rows of 32 samples) and advances *cursor by the bytes used: 1. On bad or short data 0, with
// the output and the cursor as they were. Counts are multiples of 32.
u32 TrnHeightDecode(u32 countX, u32 countY, const u8** cursor, const u8* end, Array<u8>* out);

// ---- Shadow codec ------------------------------------------------------------------------------
// Each row of a one-bit image as run lengths: bytes of up to 254 bits, alternating from 0; a byte
// of 255 stands for 254 bits and keeps the value.
inline constexpr u32 TRN_SHADOW_WIDTH = 272;
inline constexpr u32 TRN_SHADOW_STRIDE = 34;
inline constexpr u32 TRN_SHADOW_ROWS = 272;
inline constexpr u32 TRN_SHADOW_IMAGE_BYTES = TRN_SHADOW_STRIDE * TRN_SHADOW_ROWS;  // 9248
inline constexpr u32 TRN_SHADOW_RUN_MAX = 254;
inline constexpr u8 TRN_SHADOW_RUN_MORE = 255;

// Codes `rows` rows; bytes that do not fit before outEnd are dropped. 1, with the bytes written.
u32 TrnShadowEncode(const u8* image, u32 widthBits, u32 stride, u32 rows, u8* out, u8* outEnd, u32* outSize);
// Decodes `rows` rows into `out` (width <= stride * 8; bits past the width in a row's last byte
// are zero). 0 when the input ends inside a row or a row overshoots the width; the cursor then
// stays. Nothing is written past a row's stride.
u32 TrnShadowDecodeRows(const u8** cursor, const u8* end, u8* out, u32 widthBits, u32 stride, u32 rows);

struct TrnShadowImage {
    u8* bits;
    u32 widthBits;
    u32 stride;
    u32 rows;
};
// The shadow store's adapters over the codec.
u32 TrnShadowEncodeImage(const u8* image, u32 widthBits, u32 stride, u32 rows, u32 capacity, u8* out,
                         u32* outSize);
u32 TrnShadowDecodeImage(const u8* coded, u32 length, const TrnShadowImage& image);
