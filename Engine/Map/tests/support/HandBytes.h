// Bytes laid by hand, little-endian and one field at a time, for the tests that hold a reader or a
// writer to the byte layout: they must not share a writer, or a layout table, with the code they
// check, or a field mistyped alike on both sides would pass.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Types.h"

struct HandBytes {
    std::vector<u8> b;

    HandBytes& U8(u32 v) {
        b.push_back(u8(v & 0xFF));
        return *this;
    }
    HandBytes& U16(u32 v) { return U8(v).U8(v >> 8); }
    HandBytes& U32(u32 v) { return U8(v).U8(v >> 8).U8(v >> 16).U8(v >> 24); }
    HandBytes& I32(i32 v) { return U32(u32(v)); }
    HandBytes& F32(float f) {
        u32 w = 0;
        std::memcpy(&w, &f, 4);
        return U32(w);
    }
    // The characters and the terminator, two bytes each.
    HandBytes& Wide(const std::u16string& s) {
        for (char16_t c : s) U16(c);
        return U16(0);
    }
    HandBytes& Raw(const std::vector<u8>& bytes) {
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
    u32 Size() const { return u32(b.size()); }
};

// Fields read back by hand from a byte vector; out of range reads give 0xEE.. and a failure.
inline u32 HandU8(const std::vector<u8>& b, size_t at) {
    return at < b.size() ? b[at] : 0xEEu;
}
inline u32 HandU16(const std::vector<u8>& b, size_t at) {
    return HandU8(b, at) | HandU8(b, at + 1) << 8;
}
inline u32 HandU32(const std::vector<u8>& b, size_t at) {
    return HandU16(b, at) | HandU16(b, at + 2) << 16;
}
inline i32 HandI32(const std::vector<u8>& b, size_t at) {
    return i32(HandU32(b, at));
}
inline float HandF32(const std::vector<u8>& b, size_t at) {
    const u32 w = HandU32(b, at);
    float f = 0;
    std::memcpy(&f, &w, 4);
    return f;
}
