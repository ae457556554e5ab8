// One-bit shadow images as per-row run lengths.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Engine/Map/Terrain/TrnCodec.h"

namespace {

// Converts one-bit images to and from run-length bytes, coding each row on its own. Runs alternate
// in value starting with 0, so a row whose first bit is 1 opens with a zero-length run. The
// encoder measures runs with BitAt and emits them through EncodeRun; the decoder clears each row
// and lets DecodeRow set just the 1 runs.
inline u32 BitAt(const u8* row, u32 x) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// Sets bits [from, from + n) of a row (bit 7 of byte 0 first).
void SetBits(u8* row, u32 from, u32 n) {
    // Single bits up to a byte boundary, then whole bytes, then the top bits of the last byte.
    // From 5 with n = 14: bits 5 to 7, all of byte 1, then 0xE0 into byte 2.
    while (n && (from & 7)) {
        row[from >> 3] |= u8(0x80 >> (from & 7));
        ++from;
        --n;
    }
    std::memset(row + (from >> 3), 0xFF, n >> 3);
    from += n & ~7u;
    n &= 7;
    if (n) row[from >> 3] |= u8(0xFF << (8 - n));
}

struct Out {
    u8* ptr;
    u8* end;
    void Put(u8 b) {
        if (ptr < end) *ptr++ = b;
    }
};

void EncodeRun(Out* out, u32 m) {
    // Subtracting one keeps the last byte at 1 or more: a run of exactly TRN_SHADOW_RUN_MAX needs
    // no continuation byte, one bit longer needs one.
    const u32 more = (m - 1) / TRN_SHADOW_RUN_MAX;
    for (u32 i = 0; i < more; ++i) out->Put(TRN_SHADOW_RUN_MORE);
    out->Put(u8(m - TRN_SHADOW_RUN_MAX * more));
}

// Decodes one row; false when the input ends first or the bits overshoot the width.
bool DecodeRow(const u8** cursor, const u8* end, u8* row, u32 width) {
    const u8* p = *cursor;
    u32 value = 0;
    u32 bits = 0;
    while (bits < width) {
        if (p >= end) return false;
        const u8 b = *p++;
        // A continuation byte counts as a full-length run and leaves the value unflipped, so the
        // next byte extends the same run.
        const u32 n = b < TRN_SHADOW_RUN_MAX ? b : TRN_SHADOW_RUN_MAX;
        if (n > width - bits) return false;
        if (value) SetBits(row, bits, n);
        bits += n;
        if (b != TRN_SHADOW_RUN_MORE) value ^= 1;
    }
    *cursor = p;
    return true;
}

}  // namespace

u32 TrnShadowEncode(const u8* image, u32 widthBits, u32 stride, u32 rows, u8* out, u8* outEnd, u32* outSize) {
    ASSERT(u64(widthBits) <= u64(stride) * 8);
    Out o{out, outEnd < out ? out : outEnd};
    for (u32 r = 0; r < rows; ++r) {
        const u8* row = image + u64(r) * stride;
        if (widthBits && BitAt(row, 0)) o.Put(0);
        u32 x = 0;
        while (x < widthBits) {
            const u32 value = BitAt(row, x);
            u32 m = 1;
            while (x + m < widthBits && BitAt(row, x + m) == value) ++m;
            EncodeRun(&o, m);
            x += m;
        }
    }
    *outSize = u32(o.ptr - out);
    return 1;
}

u32 TrnShadowDecodeRows(const u8** cursor, const u8* end, u8* out, u32 widthBits, u32 stride, u32 rows) {
    ASSERT(u64(widthBits) <= u64(stride) * 8);
    const u8* p = *cursor;
    const u32 rowBytes = (widthBits + 7) / 8;
    for (u32 r = 0; r < rows; ++r) {
        u8* row = out + u64(r) * stride;
        // Needed because SetBits can only turn bits on; stride bytes past the width are left
        // alone.
        std::memset(row, 0, rowBytes);
        if (!DecodeRow(&p, end, row, widthBits)) return 0;
    }
    *cursor = p;
    return 1;
}

u32 TrnShadowEncodeImage(const u8* image, u32 widthBits, u32 stride, u32 rows, u32 capacity, u8* out,
                         u32* outSize) {
    return TrnShadowEncode(image, widthBits, stride, rows, out, out + capacity, outSize);
}

u32 TrnShadowDecodeImage(const u8* coded, u32 length, const TrnShadowImage& image) {
    const u8* cursor = coded;
    return TrnShadowDecodeRows(&cursor, coded + length, image.bits, image.widthBits, image.stride,
                               image.rows);
}
