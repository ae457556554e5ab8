// Block-level DXT helpers: the colour block of one solid colour, and images filled with it.
#include <utility>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Engine/Img/ImgApi.h"

namespace {

// Bit replication; lo + 1 may be one past the field (32 widens to 264, 64 to 260).
u32 Widen(u32 value, u32 width) {
    return width == 5 ? (value << 3 | value >> 2) : (value << 2 | value >> 4);
}

}  // namespace

void ImgDxtMakeSolidBlock(u32 block[2], u32 argb, bool threeColor) {
    // Blue, green, red: their byte in the ARGB word, their width and their place in a 5:6:5 word.
    static constexpr struct {
        u32 byteShift, width, fieldShift;
    } CHANNELS[] = {{0, 5, 0}, {8, 6, 5}, {16, 5, 11}};
    u32 c0 = 0, c1 = 0, mixed = 0, sum = 0;
    for (const auto& ch : CHANNELS) {
        const u32 v = (argb >> ch.byteShift) & 0xFF;
        const u32 lo = (v - (v >> ch.width)) >> (8 - ch.width);
        const u32 low = Widen(lo, ch.width), high = Widen(lo + 1, ch.width);
        const u32 p = v <= low ? 0 : 12 * (v - low) / (high - low);
        u32 e0 = lo, e1 = lo;
        if (p >= 10)
            e0 = e1 = lo + 1;
        else if (p >= 6)
            e0 = lo + 1;
        else if (p >= 2)
            e1 = lo + 1;
        if (e0 != e1) {
            ++mixed;
            sum += e0 == lo ? p : 12 - p;
        }
        c0 |= e0 << ch.fieldShift;
        c1 |= e1 << ch.fieldShift;
    }
    // Where the colour lies between c0 (0) and c1 (12), in twelfths.
    u32 d = mixed ? (sum + mixed / 2) / mixed : 0;
    const bool three = threeColor && (d == 5 || d == 6 || mixed == 0);
    if (mixed == 0 && !three) {
        if (c1 == 0xFFFF) {
            c0 -= 1;
            d = 12;
        } else {
            c1 += 1;
            d = 0;
        }
    }
    if ((c1 >= c0) != three) {
        std::swap(c0, c1);
        d = 12 - d;
    }
    const u32 index = three ? 2 : d < 2 ? 0 : d < 6 ? 2 : d < 10 ? 3 : 1;
    block[0] = c0 | c1 << 16;
    block[1] = index * 0x55555555u;
}

void ImgDxtFillColor(void* image, u32 argb, ImgSize size) {
    ASSERT(image);
    u32 block[2];
    ImgDxtMakeSolidBlock(block, argb, true);
    auto* out = static_cast<u8*>(ImgLevels(image)[0]);
    const u64 blocks = u64{(size.width + 3) / 4} * ((size.height + 3) / 4);
    for (u64 i = 0; i < blocks; ++i, out += 8) {
        LeWrite32(out, block[0]);
        LeWrite32(out + 4, block[1]);
    }
}
