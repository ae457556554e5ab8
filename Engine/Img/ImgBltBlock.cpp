// Kernels into the block formats: encoders from ARGB 8888 and ARGB 4444, and same-format copies
// of whole rows of 4 x 4 blocks.
#include "Engine/Img/ImgBltPixel.h"
#include "Engine/Img/ImgDxt.h"

namespace {

constexpr u32 BLOCK_SIDE = 4;

// BLOCK bytes per 4 x 4 block; the size is in pixels and rounds up to whole blocks. A row of blocks
// is a row of 32-bit words to the plain copy.
template <u32 BLOCK>
void BlockCopyKernel(void* dest, const u32*, const u8*, u32 destPitch, const void* src, const u32*,
                     u32 srcPitch, const ImgSize* size) {
    static_assert(BLOCK % 4 == 0);
    const ImgSize words{u32((u64{size->width} + BLOCK_SIDE - 1) / BLOCK_SIDE * (BLOCK / 4)),
                        u32((u64{size->height} + BLOCK_SIDE - 1) / BLOCK_SIDE)};
    static const ImgBlitter* const copy = ImgBltFind(IMG_FMT_ARGB_8888, IMG_FMT_ARGB_8888, 0);
    copy->kernel(dest, nullptr, nullptr, destPitch, src, nullptr, srcPitch, &words);
}

// Gathers the block at (x, y): positions outside the image repeat the last pixel taken, so edge
// blocks repeat each row's last pixel and rows below the image the block's last one.
template <u32 BYTES, u32 (*LOAD)(const u8*, const u32*)>
void GatherBlock(u32 pixels[16], const u8* src, u32 srcPitch, u32 x, u32 y, const ImgSize* size) {
    u32 last = 0;
    for (u32 row = 0; row < BLOCK_SIDE; ++row)
        for (u32 col = 0; col < BLOCK_SIDE; ++col) {
            if (y + row < size->height && x + col < size->width)
                last = LOAD(src + u64{y + row} * srcPitch + u64{x + col} * BYTES, nullptr);
            pixels[row * BLOCK_SIDE + col] = last;
        }
}

void StoreWords(u8* dest, const u32* words, u32 count) {
    for (u32 w = 0; w < count; ++w) LeWrite32(dest + 4 * w, words[w]);
}

// Encodes every block of the rectangle into FORMAT.
template <GrPixelFormat FORMAT, u32 BYTES, u32 (*LOAD)(const u8*, const u32*)>
void EncodeKernel(void* dest, const u32*, const u8*, u32 destPitch, const void* src, const u32*, u32 srcPitch,
                  const ImgSize* size) {
    const ImgDxtCoding coding = ImgDxtGetCoding(FORMAT);
    const u32 blockBytes = ImgFmtGetBitsPerPixel(FORMAT) * 2;
    for (u32 y = 0; y < size->height; y += BLOCK_SIDE) {
        u8* out = static_cast<u8*>(dest) + u64{y / BLOCK_SIDE} * destPitch;
        for (u32 x = 0; x < size->width; x += BLOCK_SIDE, out += blockBytes) {
            u32 pixels[16], words[IMG_DXT_MAX_WORDS], count = 0;
            GatherBlock<BYTES, LOAD>(pixels, static_cast<const u8*>(src), srcPitch, x, y, size);
            if (FORMAT == IMG_FMT_DXTN)  // the red channel travels in the alpha half
                for (u32& p : pixels) p = (p & 0x00FF0000) << 8 | 0x800000 | (p & 0xFFFF);
            ImgDxtEncodeBlock(words, &count, pixels, coding.type, coding.mode);
            StoreWords(out, words, count);
        }
    }
}

// DXT1 keeping one side of the destination: flag 2 keeps its alpha, flag 4 its colour.
template <u32 FLAG>
void Dxt1PreserveKernel(void* dest, const u32*, const u8*, u32 destPitch, const void* src, const u32*,
                        u32 srcPitch, const ImgSize* size) {
    constexpr u32 KEEP = FLAG == IMG_BLT_PRESERVE_ALPHA ? 0xFF000000u : 0x00FFFFFFu;
    for (u32 y = 0; y < size->height; y += BLOCK_SIDE) {
        u8* out = static_cast<u8*>(dest) + u64{y / BLOCK_SIDE} * destPitch;
        for (u32 x = 0; x < size->width; x += BLOCK_SIDE, out += 8) {
            u32 kept[16], pixels[16], words[IMG_DXT_MAX_WORDS], count = 0, last = 0;
            ImgDxtDecodeBlock(kept, out, IMG_DXT_TYPE_ONE_BIT, IMG_DXT_MODE_STRAIGHT);
            for (u32 k = 0; k < 16; ++k) {
                const u32 row = k / BLOCK_SIDE, col = k % BLOCK_SIDE;
                if (y + row < size->height && x + col < size->width) {
                    const u32 px =
                        LeRead32(static_cast<const u8*>(src) + u64{y + row} * srcPitch + u64{x + col} * 4);
                    last = (kept[k] & KEEP) | (px & ~KEEP);
                }
                pixels[k] = last;
            }
            ImgDxtEncodeBlock(words, &count, pixels, IMG_DXT_TYPE_ONE_BIT, IMG_DXT_MODE_STRAIGHT);
            ASSERT(count == 2);
            StoreWords(out, words, count);
        }
    }
}

// DXT3 or DXT5 taking only the alpha half of the encoded source; the colour half stays.
template <GrPixelFormat FORMAT>
void AlphaOnlyKernel(void* dest, const u32*, const u8*, u32 destPitch, const void* src, const u32*,
                     u32 srcPitch, const ImgSize* size) {
    const ImgDxtCoding coding = ImgDxtGetCoding(FORMAT);
    for (u32 y = 0; y < size->height; y += BLOCK_SIDE) {
        u8* out = static_cast<u8*>(dest) + u64{y / BLOCK_SIDE} * destPitch;
        for (u32 x = 0; x < size->width; x += BLOCK_SIDE, out += 16) {
            u32 pixels[16], words[IMG_DXT_MAX_WORDS], count = 0;
            GatherBlock<4, ImgBltLoadArgb8888>(pixels, static_cast<const u8*>(src), srcPitch, x, y, size);
            ImgDxtEncodeBlock(words, &count, pixels, coding.type, coding.mode);
            ASSERT(count == 4);
            StoreWords(out, words, 2);
        }
    }
}

// Runs BLOCK over each pair of 8-byte DXTA source block and 16-byte destination block.
template <void (*BLOCK)(u8* dest, const u8* src)>
void FromDxtaKernel(void* dest, const u32*, const u8*, u32 destPitch, const void* src, const u32*,
                    u32 srcPitch, const ImgSize* size) {
    for (u32 y = 0; y < size->height; y += BLOCK_SIDE) {
        u8* out = static_cast<u8*>(dest) + u64{y / BLOCK_SIDE} * destPitch;
        const u8* in = static_cast<const u8*>(src) + u64{y / BLOCK_SIDE} * srcPitch;
        for (u32 x = 0; x < size->width; x += BLOCK_SIDE, out += 16, in += 8) BLOCK(out, in);
    }
}

// The alpha half as it is, under a white colour half.
void Dxt5FromDxta(u8* dest, const u8* src) {
    MemCopy(dest, src, 8);
    LeWrite32(dest + 8, 0xFFFFu | 0xFFFEu << 16);
    LeWrite32(dest + 12, 0);
}

void Dxt5AlphaFromDxta(u8* dest, const u8* src) {
    MemCopy(dest, src, 8);
}

// Interpolated alpha re-quantised to explicit 4-bit values.
void Dxt3AlphaFromDxta(u8* dest, const u8* src) {
    u32 pixels[16] = {};
    const u32 half[2] = {LeRead32(src), LeRead32(src + 4)};
    ImgDxtDecodeAlphaInterp(pixels, half);
    u32 words[2] = {};
    for (u32 k = 0; k < 16; ++k) words[k / 8] |= ((pixels[k] >> 24) * 15 + 128) / 255 << (4 * (k % 8));
    StoreWords(dest, words, 2);
}

template <GrPixelFormat FORMAT>
constexpr ImgBltKernel ENCODE = EncodeKernel<FORMAT, 4, ImgBltLoadArgb8888>;

constexpr ImgBlitter BLITTERS[] = {
    {IMG_FMT_DXT1, IMG_FMT_ARGB_8888, 0, ENCODE<IMG_FMT_DXT1>},
    {IMG_FMT_DXT2, IMG_FMT_ARGB_8888, 0, ENCODE<IMG_FMT_DXT2>},
    {IMG_FMT_DXT3, IMG_FMT_ARGB_8888, 0, ENCODE<IMG_FMT_DXT3>},
    {IMG_FMT_DXT4, IMG_FMT_ARGB_8888, 0, ENCODE<IMG_FMT_DXT4>},
    {IMG_FMT_DXT5, IMG_FMT_ARGB_8888, 0, ENCODE<IMG_FMT_DXT5>},
    {IMG_FMT_DXTA, IMG_FMT_ARGB_8888, 0, ENCODE<IMG_FMT_DXTA>},
    {IMG_FMT_DXTL, IMG_FMT_ARGB_8888, 0, ENCODE<IMG_FMT_DXTL>},
    {IMG_FMT_DXTN, IMG_FMT_ARGB_8888, 0, ENCODE<IMG_FMT_DXTN>},
    {IMG_FMT_DXT5, IMG_FMT_ARGB_4444, 0, EncodeKernel<IMG_FMT_DXT5, 2, ImgBltLoadArgb4444>},
    // One side of the destination kept.
    {IMG_FMT_DXT1, IMG_FMT_ARGB_8888, IMG_BLT_PRESERVE_ALPHA, Dxt1PreserveKernel<IMG_BLT_PRESERVE_ALPHA>},
    {IMG_FMT_DXT1, IMG_FMT_ARGB_8888, IMG_BLT_PRESERVE_RGB, Dxt1PreserveKernel<IMG_BLT_PRESERVE_RGB>},
    {IMG_FMT_DXT3, IMG_FMT_ARGB_8888, IMG_BLT_PRESERVE_RGB, AlphaOnlyKernel<IMG_FMT_DXT3>},
    {IMG_FMT_DXT5, IMG_FMT_ARGB_8888, IMG_BLT_PRESERVE_RGB, AlphaOnlyKernel<IMG_FMT_DXT5>},
    {IMG_FMT_DXT3, IMG_FMT_DXTA, IMG_BLT_PRESERVE_RGB, FromDxtaKernel<Dxt3AlphaFromDxta>},
    {IMG_FMT_DXT5, IMG_FMT_DXTA, IMG_BLT_PRESERVE_RGB, FromDxtaKernel<Dxt5AlphaFromDxta>},
    {IMG_FMT_DXT5, IMG_FMT_DXTA, 0, FromDxtaKernel<Dxt5FromDxta>},
    {IMG_FMT_DXT1, IMG_FMT_DXT1, 0, BlockCopyKernel<8>},
    {IMG_FMT_DXTA, IMG_FMT_DXTA, 0, BlockCopyKernel<8>},
    {IMG_FMT_DXTA, IMG_FMT_DXTA, IMG_BLT_BLEND, BlockCopyKernel<8>},
    {IMG_FMT_DXT2, IMG_FMT_DXT2, 0, BlockCopyKernel<16>},
    {IMG_FMT_DXT3, IMG_FMT_DXT3, 0, BlockCopyKernel<16>},
    {IMG_FMT_DXT4, IMG_FMT_DXT4, 0, BlockCopyKernel<16>},
    {IMG_FMT_DXT5, IMG_FMT_DXT5, 0, BlockCopyKernel<16>},
    {IMG_FMT_DXTL, IMG_FMT_DXTL, 0, BlockCopyKernel<16>},
    {IMG_FMT_DXTN, IMG_FMT_DXTN, 0, BlockCopyKernel<16>},
    {IMG_FMT_DXTL, IMG_FMT_DXTL, IMG_BLT_BLEND, BlockCopyKernel<16>},
};

}  // namespace

std::span<const ImgBlitter> ImgBltBlockBlitters() {
    return BLITTERS;
}
