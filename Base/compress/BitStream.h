// Dense bit streams: values of 0 to 32 bits packed least significant bit first.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

// Reading past the end is soft: the error flag is set and missing bits read as 0; callers test
// the flag after reading a record.
struct BitReader {
    u32 error;
    u32 buffered;  // bits held in buffer
    u64 buffer;
    const u8* cursor;
    const u8* start;
    const u8* end;
};

struct BitWriter {
    u32 pending;  // bits held in buffer
    u64 buffer;
    Array<u8>* output;
};

void BitReaderClear(BitReader* reader);
void BitReaderInit(BitReader* reader, const void* bytes, u32 size);
void BitReaderInitArray(BitReader* reader, const Array<u8>& bytes);
u32 BitReaderRead(BitReader* reader, u32 bits);   // bits <= 32
u32 BitReaderBytesUsed(const BitReader* reader);  // bytes loaded so far, buffered ones included
bool BitReaderAtEnd(const BitReader* reader);

void BitWriterClear(BitWriter* writer);
void BitWriterInit(BitWriter* writer, Array<u8>* output);
// Appends the low bits of value (bits <= 32, value must fit them).
void BitWriterWrite(BitWriter* writer, u32 bits, u32 value);
// Appends the last partial byte, if any; then nothing is pending.
void BitWriterFlush(BitWriter* writer);
