// Compressed streams: an LZ77 codec with Huffman-coded blocks and an optional dictionary (an
// earlier version of the same data), so a changed file can travel as a delta.
#pragma once
#include "Base/rtl/Types.h"

// Stream methods (the first 4 bits of a stream).
enum : u32 {
    CMP_METHOD_PLAIN = 0,
    CMP_METHOD_DICTIONARY = 1,
};

// Compresses size bytes of source into destination, which must hold at least size bytes, and
// sets *outSize. The dictionary is used when given and its size lies within a factor of 2 of
// size; otherwise the plain method is written. When the stream would not be at least 4 bytes
// shorter than the data, the data is copied unchanged and *outSize = size (the stored form).
// Overlapping buffers and a non-zero reserved argument are failed checks.
void CmpCompress(void* destination, u32* outSize, const void* source, u32 size, const void* dictionary,
                 u32 dictionarySize, u32 reserved);

// Expands a stream of sourceSize bytes into exactly size bytes of destination. Returns 1 on
// success, 0 on corrupt data (logged as "CmpDecompress(): corrupt data"; the destination then
// holds a partial result). sourceSize == size is the stored form and is copied. A source larger
// than size, a null dictionary with a non-zero size and overlapping buffers are failed checks, so
// callers check the sizes they receive from outside first.
int CmpDecompress(void* destination, u32 size, const void* source, u32 sourceSize, const void* dictionary,
                  u32 dictionarySize);
