// Image unpackers: textures that carry two half-precision masks in one alpha channel (0-127 and
// 128-255) become one full-range mask, chosen by the key.
#include <algorithm>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgDxt.h"

namespace {

// Key 1 keeps the lower mask, key 0 the upper one.
constexpr u32 UnpackAlpha(u32 a, u32 key) {
    if (key) return a < 128 ? 2 * a : 255;
    return a >= 128 ? 2 * (a - 128) : 0;
}

template <u32 KEY>
void UnpackArgb8888(void* level, ImgSize size) {
    auto* p = static_cast<u8*>(level);
    const u64 pixels = u64{size.width} * size.height;
    for (u64 i = 0; i < pixels; ++i) p[i * 4 + 3] = u8(UnpackAlpha(p[i * 4 + 3], KEY));
}

constexpr u32 DXT5_BLOCK_BYTES = 16;

template <u32 KEY>
void UnpackDxt5(void* level, ImgSize size) {
    auto* p = static_cast<u8*>(level);
    const u64 blocks = u64{(size.width + 3) / 4} * ((size.height + 3) / 4);
    for (u64 i = 0; i < blocks; ++i, p += DXT5_BLOCK_BYTES) {
        // As stored: a first endpoint of 0 marks a block left alone, whatever its other alphas.
        if (p[0] == 0) continue;
        const u32 half[2] = {LeRead32(p), LeRead32(p + 4)};
        u32 pixels[16] = {};
        ImgDxtDecodeAlphaInterp(pixels, half);
        for (u32& px : pixels) px = UnpackAlpha(px >> 24, KEY) << 24;
        u32 out[2];
        ImgDxtEncodeAlphaInterp(out, pixels);
        LeWrite32(p, out[0]);
        LeWrite32(p + 4, out[1]);
    }
}

struct ImgUnpacker {
    GrPixelFormat format;
    u32 key;
    void (*unpack)(void* level, ImgSize size);
};

constexpr ImgUnpacker UNPACKERS[] = {
    {IMG_FMT_ARGB_8888, 1, UnpackArgb8888<1>},
    {IMG_FMT_ARGB_8888, 0, UnpackArgb8888<0>},
    {IMG_FMT_DXT5, 1, UnpackDxt5<1>},
    {IMG_FMT_DXT5, 0, UnpackDxt5<0>},
};

const ImgUnpacker* Find(u32 format, u32 key) {
    for (const ImgUnpacker& u : UNPACKERS)
        if (u.format == format && u.key == key) return &u;
    return nullptr;
}

}  // namespace

bool ImgUnpackHas(u32 format, u32 key) {
    return Find(format, key) != nullptr;
}

void ImgUnpackLevels(void* const* levels, u32 format, ImgSize size, u32 levelCount, u32 key) {
    const ImgUnpacker* u = Find(format, key);
    ASSERT_MSG(u, "ImgUnpack: no unpacker for this format and key");
    for (u32 i = 0; i < levelCount; ++i) {
        u->unpack(levels[i], size);
        size = {std::max(size.width >> 1, 1u), std::max(size.height >> 1, 1u)};
    }
}
