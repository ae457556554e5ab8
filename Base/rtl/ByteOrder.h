// Little-endian field readers and writers for every wire and file format (and big-endian ones for
// the few files stored that way).
#pragma once
#include <cstring>
#include "Base/rtl/Types.h"

// Built from single bytes, so the pointer needs no alignment and the host's byte order does not
// matter: bytes 34 12 give 0x1234.
inline u16 LeRead16(const void* p) {
    const u8* b = static_cast<const u8*>(p);
    return static_cast<u16>(b[0] | (b[1] << 8));
}
inline u32 LeRead32(const void* p) {
    const u8* b = static_cast<const u8*>(p);
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<u32>(b[0]) | (static_cast<u32>(b[1]) << 8) | (static_cast<u32>(b[2]) << 16) |
           (static_cast<u32>(b[3]) << 24);
}
inline u64 LeRead64(const void* p) {
    const u8* b = static_cast<const u8*>(p);
    return static_cast<u64>(LeRead32(b)) | (static_cast<u64>(LeRead32(b + 4)) << 32);
}
inline float LeReadF32(const void* p) {
    u32 v = LeRead32(p);
    float f;
    // Copies the bit pattern unchanged; a numeric cast would convert the integer's value instead.
    std::memcpy(&f, &v, 4);
    return f;
}
inline void LeWrite16(void* p, u16 v) {
    u8* b = static_cast<u8*>(p);
    b[0] = static_cast<u8>(v);
    b[1] = static_cast<u8>(v >> 8);
}
inline void LeWrite32(void* p, u32 v) {
    u8* b = static_cast<u8*>(p);
    b[0] = static_cast<u8>(v);
    b[1] = static_cast<u8>(v >> 8);
    b[2] = static_cast<u8>(v >> 16);
    b[3] = static_cast<u8>(v >> 24);
}
inline void LeWrite64(void* p, u64 v) {
    LeWrite32(p, static_cast<u32>(v));
    // The high half goes last, at offset 4, where LeRead64 looks for it.
    LeWrite32(static_cast<u8*>(p) + 4, static_cast<u32>(v >> 32));
}
inline void LeWriteF32(void* p, float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    LeWrite32(p, v);
}

// Big-endian fields, for the few file formats stored that way.
inline u16 BeRead16(const void* p) {
    const u8* b = static_cast<const u8*>(p);
    return static_cast<u16>((b[0] << 8) | b[1]);
}
inline u32 BeRead32(const void* p) {
    const u8* b = static_cast<const u8*>(p);
    return (static_cast<u32>(b[0]) << 24) | (static_cast<u32>(b[1]) << 16) | (static_cast<u32>(b[2]) << 8) |
           static_cast<u32>(b[3]);
}
inline void BeWrite16(void* p, u16 v) {
    u8* b = static_cast<u8*>(p);
    b[0] = static_cast<u8>(v >> 8);
    b[1] = static_cast<u8>(v);
}
inline void BeWrite32(void* p, u32 v) {
    u8* b = static_cast<u8*>(p);
    b[0] = static_cast<u8>(v >> 24);
    b[1] = static_cast<u8>(v >> 16);
    b[2] = static_cast<u8>(v >> 8);
    b[3] = static_cast<u8>(v);
}

// Bounded reader over outside bytes: a short read sets the error flag and yields zeros, never
// reads past the end.
struct LeReader {
    // Moves forward only in Take and never passes `end`, so the subtraction in Remaining cannot go
    // negative.
    const u8* pos;
    const u8* end;
    // Stays set once raised: later reads fail too, so a caller can read a whole record and test
    // the flag once at the end.
    bool error = false;

    LeReader(const void* data, size_t size)
        : pos(static_cast<const u8*>(data)), end(static_cast<const u8*>(data) + size) {}
    size_t Remaining() const { return static_cast<size_t>(end - pos); }
    const u8* Take(size_t n) {
        // Compares sizes rather than forming pos + n, which could run past the buffer for a huge
        // n. A failed request consumes nothing: asking for 4 bytes with 3 left leaves pos where it
        // was, but the flag blocks even a following 1-byte read.
        if (error || Remaining() < n) {
            error = true;
            return nullptr;
        }
        const u8* p = pos;
        pos += n;
        return p;
    }
    u8 U8() {
        const u8* p = Take(1);
        // A stored zero looks the same as a failed read; only `error` tells them apart.
        return p ? p[0] : 0;
    }
    u16 U16() {
        const u8* p = Take(2);
        return p ? LeRead16(p) : 0;
    }
    u32 U32() {
        const u8* p = Take(4);
        return p ? LeRead32(p) : 0;
    }
    u64 U64() {
        const u8* p = Take(8);
        return p ? LeRead64(p) : 0;
    }
    float F32() {
        const u8* p = Take(4);
        return p ? LeReadF32(p) : 0.0f;
    }
    // On failure `out` is left untouched, not zeroed, so the result must be checked before using
    // it.
    bool Bytes(void* out, size_t n) {
        const u8* p = Take(n);
        if (!p) return false;
        std::memcpy(out, p, n);
        return true;
    }
};

// Writer into a caller's fixed buffer: an overflow sets the error flag and writes nothing more.
struct LeWriter {
    u8* pos;
    u8* end;
    bool error = false;

    LeWriter(void* data, size_t size)
        : pos(static_cast<u8*>(data)), end(static_cast<u8*>(data) + size) {}
    u8* Take(size_t n) {
        // A field is written whole or not at all. Fields written before the overflow stay in the
        // buffer, and pos still marks their end.
        if (error || static_cast<size_t>(end - pos) < n) {
            error = true;
            return nullptr;
        }
        u8* p = pos;
        pos += n;
        return p;
    }
    void U8(u8 v) {
        if (u8* p = Take(1)) p[0] = v;
    }
    void U16(u16 v) {
        if (u8* p = Take(2)) LeWrite16(p, v);
    }
    void U32(u32 v) {
        if (u8* p = Take(4)) LeWrite32(p, v);
    }
    void U64(u64 v) {
        if (u8* p = Take(8)) LeWrite64(p, v);
    }
    void F32(float v) {
        if (u8* p = Take(4)) LeWriteF32(p, v);
    }
    void Bytes(const void* data, size_t n) {
        // The source must hold n readable bytes; only the destination is bounded here.
        if (u8* p = Take(n)) std::memcpy(p, data, n);
    }
};
