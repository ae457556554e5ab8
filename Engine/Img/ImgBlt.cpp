// Least form of the rectangle blit: equal formats row by row; the converting blitters come with the
// image library.
#include "Engine/Img/ImgBlt.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"

namespace {

u32 TightPitch(u32 format, u32 width) {
    const ImgSize block = ImgFmtGetBlockSize(format);
    const u64 blocks = (u64(width) + block.width - 1) / block.width;
    return u32(blocks * ImgFmtGetBitsPerPixel(format) * block.width * block.height / 8);
}

}  // namespace

void ImgBltRect(void* const* destLevels, const u32* destPalette, u32 destFormat, ImgPoint destPoint,
                ImgSize destSize, const u32* destPitches, const void* const* srcLevels, const u32* srcPalette,
                u32 srcFormat, ImgRect srcRect, ImgSize srcSize, const u32* srcPitches, u32 levelCount, u32 flags,
                u32* outKind) {
    ASSERT(levelCount >= 1 && levelCount <= 12);
    ASSERT(destPoint.x <= destSize.width && destPoint.y <= destSize.height);
    ASSERT(srcRect.left <= srcRect.right && srcRect.top <= srcRect.bottom);
    ASSERT(srcRect.right <= srcSize.width && srcRect.bottom <= srcSize.height);
    const bool direct = destFormat == srcFormat;
    if (!direct)
        LogPrint(2, u"ImgBltRect: no blitter from %s to %s\n", ImgFmtGetName(srcFormat), ImgFmtGetName(destFormat));
    if (outKind) *outKind = direct ? 1 : 0;

    const ImgSize block = ImgFmtGetBlockSize(destFormat);
    const u32 blockBytes = ImgFmtGetBitsPerPixel(destFormat) * block.width * block.height / 8;
    u32 dx = destPoint.x, dy = destPoint.y, dw = destSize.width, dh = destSize.height;
    u32 sx = srcRect.left, sy = srcRect.top, sw = srcSize.width, sh = srcSize.height;
    u32 rw = srcRect.right - srcRect.left, rh = srcRect.bottom - srcRect.top;
    for (u32 level = 0; level < levelCount; ++level) {
        // A level smaller than a block still holds one block.
        const u32 w = (std::min(rw, dw - dx) + block.width - 1) / block.width;
        const u32 h = (std::min(rh, dh - dy) + block.height - 1) / block.height;
        if (w == 0 || h == 0) break;
        ASSERT(destLevels[level] && srcLevels[level]);
        const u32 destPitch = destPitches ? destPitches[level] : TightPitch(destFormat, dw);
        const u32 srcPitch = srcPitches ? srcPitches[level] : TightPitch(srcFormat, sw);
        u8* dest = static_cast<u8*>(destLevels[level]) + u64(dy / block.height) * destPitch +
                   u64(dx / block.width) * blockBytes;
        const u8* src = static_cast<const u8*>(srcLevels[level]) + u64(sy / block.height) * srcPitch +
                        u64(sx / block.width) * blockBytes;
        for (u32 row = 0; row < h; ++row) {
            u8* d = dest + u64(row) * destPitch;
            if (direct)
                std::memcpy(d, src + u64(row) * srcPitch, u64(w) * blockBytes);
            else
                std::memset(d, 0, u64(w) * blockBytes);
        }
        dx >>= 1, dy >>= 1, sx >>= 1, sy >>= 1, rw >>= 1, rh >>= 1;
        dw = std::max(dw >> 1, 1u), dh = std::max(dh >> 1, 1u), sw = std::max(sw >> 1, 1u), sh = std::max(sh >> 1, 1u);
    }
    (void)destPalette, (void)srcPalette, (void)flags;
}
