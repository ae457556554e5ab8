// Dense bit streams, least significant bit first.
#include "Base/compress/BitStream.h"

#include "Base/rtl/EdError.h"

// Packs values of 0 to 32 bits into bytes and unpacks them, low bits first. Both sides stage bits
// in a 64-bit buffer: the reader loads a byte at a time until a request is covered, the writer
// pushes out each byte as it fills. A writer needs a final flush, or its last partial byte stays
// in the buffer.
void BitReaderClear(BitReader* reader) {
    ASSERT(reader);
    *reader = BitReader{};
}

void BitReaderInit(BitReader* reader, const void* bytes, u32 size) {
    ASSERT(reader);
    ASSERT(bytes || !size);
    const u8* b = static_cast<const u8*>(bytes);
    *reader = BitReader{0, 0, 0, b, b, b + size};
}

void BitReaderInitArray(BitReader* reader, const Array<u8>& bytes) {
    BitReaderInit(reader, bytes.Data(), bytes.Count());
}

u32 BitReaderRead(BitReader* reader, u32 bits) {
    ASSERT(reader);
    ASSERT(bits <= 32);
    // A zero-bit read at the end is no error.
    if (!reader->buffered && reader->cursor == reader->end) {
        if (bits) reader->error = 1;
        return 0;
    }
    while (reader->buffered < bits) {
        if (reader->cursor == reader->end) {
            reader->error = 1;
            // Counts the absent high bits as zeros, so the subtraction below ends at 0 instead of
            // wrapping.
            reader->buffered = bits;
            break;
        }
        ASSERT(reader->buffered + 8 <= 64);
        reader->buffer |= static_cast<u64>(*reader->cursor++) << reader->buffered;
        reader->buffered += 8;
    }
    // Zero bits is handled apart because a shift by 64 is undefined.
    u32 value = bits ? static_cast<u32>(reader->buffer & (~0ull >> (64 - bits))) : 0;
    reader->buffer = bits < 64 ? reader->buffer >> bits : 0;
    reader->buffered -= bits;
    return value;
}

u32 BitReaderBytesUsed(const BitReader* reader) {
    ASSERT(reader);
    return static_cast<u32>(reader->cursor - reader->start);
}

bool BitReaderAtEnd(const BitReader* reader) {
    ASSERT(reader);
    // Unread padding counts: after 3 bits of a lone byte, 5 stay buffered and this is false.
    return !reader->buffered && reader->cursor == reader->end;
}

void BitWriterClear(BitWriter* writer) {
    ASSERT(writer);
    *writer = BitWriter{0, 0, nullptr};
}

void BitWriterInit(BitWriter* writer, Array<u8>* output) {
    ASSERT(writer);
    *writer = BitWriter{0, 0, output};
}

void BitWriterWrite(BitWriter* writer, u32 bits, u32 value) {
    ASSERT(writer);
    ASSERT(bits <= 32);
    ASSERT(bits == 32 || value >> bits == 0);
    ASSERT(writer->output);
    ASSERT(writer->pending + bits <= 64);
    writer->buffer |= static_cast<u64>(value) << writer->pending;
    writer->pending += bits;
    // Writing 5 in 3 bits, then 0x41 in 7, makes 0x20D: 0x0D is pushed and 0x02 stays with 2 bits
    // pending.
    while (writer->pending >= 8) {
        writer->output->Push(static_cast<u8>(writer->buffer));
        writer->buffer >>= 8;
        writer->pending -= 8;
    }
}

void BitWriterFlush(BitWriter* writer) {
    ASSERT(writer);
    ASSERT(writer->output);
    ASSERT(writer->pending < 8);
    // Bits above the pending ones are zero, which pads the byte.
    if (writer->pending) writer->output->Push(static_cast<u8>(writer->buffer));
    writer->pending = 0;
    writer->buffer = 0;
}
