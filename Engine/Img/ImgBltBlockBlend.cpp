// Blends into the block formats: each destination block is decoded, the source composited over
// it and the block encoded again. DXT sources first try the fast paths of wholly opaque or wholly
// transparent blocks, which skip both the decoding and the encoding.
#include "Engine/Img/ImgBltPixel.h"
#include "Engine/Img/ImgDxt.h"

namespace {

constexpr u32 BLOCK_SIDE = 4;
constexpr u32 BLEND_KEEP_ALPHA = IMG_BLT_BLEND | IMG_BLT_PRESERVE_ALPHA;
constexpr u32 BLEND_ALPHA_ONLY = IMG_BLT_BLEND | IMG_BLT_PRESERVE_RGB;

constexpr u32 BlockBytes(GrPixelFormat format) {
    return format == IMG_FMT_DXT1 || format == IMG_FMT_DXTA ? 8 : 16;
}

void StoreWords(u8* dest, const u32* words, u32 count) {
    for (u32 w = 0; w < count; ++w) LeWrite32(dest + 4 * w, words[w]);
}

void EncodeInto(u8* dest, u32 pixels[16], ImgDxtCoding coding) {
    u32 words[IMG_DXT_MAX_WORDS], count = 0;
    ImgDxtEncodeBlock(words, &count, pixels, coding.type, coding.mode);
    StoreWords(dest, words, count);
}

// ---- From ARGB 8888 or ARGB 4444 ---------------------------------------------------------------------

// Flags 1 take the larger alpha, flags 3 keep the destination's; positions outside the image keep
// the decoded destination pixel.
template <GrPixelFormat FORMAT, u32 FLAGS, u32 BYTES, u32 (*LOAD)(const u8*, const u32*)>
void FromPixelsKernel(void* dest, const u32*, const u8*, u32 destPitch, const void* src, const u32*,
                      u32 srcPitch, const ImgSize* size) {
    const ImgDxtCoding coding = ImgDxtGetCoding(FORMAT);
    for (u32 y = 0; y < size->height; y += BLOCK_SIDE) {
        u8* out = static_cast<u8*>(dest) + u64{y / BLOCK_SIDE} * destPitch;
        for (u32 x = 0; x < size->width; x += BLOCK_SIDE, out += BlockBytes(FORMAT)) {
            u32 pixels[16];
            ImgDxtDecodeBlock(pixels, out, coding.type, coding.mode);
            for (u32 row = 0; row < BLOCK_SIDE && y + row < size->height; ++row) {
                const u8* in = static_cast<const u8*>(src) + u64{y + row} * srcPitch + u64{x} * BYTES;
                for (u32 col = 0; col < BLOCK_SIDE && x + col < size->width; ++col, in += BYTES) {
                    const u32 s = LOAD(in, nullptr), d = pixels[row * BLOCK_SIDE + col];
                    const u32 alpha = FLAGS == IMG_BLT_BLEND ? std::max(s >> 24, d >> 24) : d >> 24;
                    pixels[row * BLOCK_SIDE + col] = alpha << 24 | ImgBltBlendColor(s, d);
                }
            }
            EncodeInto(out, pixels, coding);
        }
    }
}

template <GrPixelFormat FORMAT, u32 FLAGS>
constexpr ImgBltKernel FROM_ARGB = FromPixelsKernel<FORMAT, FLAGS, 4, ImgBltLoadArgb8888>;

// ---- Between DXT formats -------------------------------------------------------------------------

enum class Coverage { MIXED, OPAQUE, TRANSPARENT };

// 16 three-bit indices of an interpolated alpha half, all 0, all 1 or all 7.
constexpr u64 INDICES_0 = 0, INDICES_1 = 0x249249249249, INDICES_7 = 0xFFFFFFFFFFFF;

bool FourColors(const u8* colorHalf) {
    return LeRead16(colorHalf) > LeRead16(colorHalf + 2);
}

// What the source block's alpha says about all 16 pixels at once.
template <GrPixelFormat SRC>
Coverage Classify(const u8* block) {
    if constexpr (SRC == IMG_FMT_DXT1) {
        if (FourColors(block)) return Coverage::OPAQUE;
        return LeRead32(block + 4) == 0xFFFFFFFF ? Coverage::TRANSPARENT : Coverage::MIXED;
    } else if constexpr (SRC == IMG_FMT_DXT2 || SRC == IMG_FMT_DXT3) {
        const u32 w0 = LeRead32(block), w1 = LeRead32(block + 4);
        if (w0 == 0xFFFFFFFF && w1 == 0xFFFFFFFF) return Coverage::OPAQUE;
        return w0 == 0 && w1 == 0 ? Coverage::TRANSPARENT : Coverage::MIXED;
    } else {
        const u32 a0 = block[0], a1 = block[1];
        const u64 indices = u64{LeRead16(block + 2)} | u64{LeRead32(block + 4)} << 16;
        if ((a0 == 255 && indices == INDICES_0) || (a0 <= a1 && indices == INDICES_7))
            return Coverage::OPAQUE;
        if ((a1 == 0 && indices == INDICES_1) || (a0 == 0 && indices == INDICES_0))
            return Coverage::TRANSPARENT;
        return Coverage::MIXED;
    }
}

// The fast path of an opaque source block; false when the block has to be merged.
template <GrPixelFormat DEST, GrPixelFormat SRC, u32 FLAGS>
bool CopyOpaque(u8* out, const u8* in) {
    constexpr u32 SRC_COLOR = BlockBytes(SRC) - 8;
    if constexpr (DEST == IMG_FMT_DXT1 && SRC == IMG_FMT_DXT1 && FLAGS == BLEND_KEEP_ALPHA) {
        return false;  // the destination's transparent pixels have to stay so
    } else if constexpr (DEST == IMG_FMT_DXT1) {
        // Only a four-colour destination has no alpha to keep. A 16-byte source's colour half reads
        // as four colours only when its first endpoint is the larger: otherwise a DXT1 block would
        // show its last entry transparent and its third one moved, so it is merged instead.
        if (FLAGS == BLEND_KEEP_ALPHA && !FourColors(out)) return false;
        if (SRC != IMG_FMT_DXT1 && !FourColors(in + SRC_COLOR)) return false;
        MemCopy(out, in + SRC_COLOR, 8);
    } else if constexpr (FLAGS == IMG_BLT_BLEND) {
        MemCopy(out, in, 16);
    } else if constexpr (FLAGS == BLEND_KEEP_ALPHA) {
        MemCopy(out + 8, in + 8, 8);
    } else {
        MemCopy(out, in, 8);
    }
    return true;
}

// One merged pixel: source s as stored, destination d decoded with the destination's own rules.
template <GrPixelFormat DEST, GrPixelFormat SRC, u32 FLAGS>
u32 Merge(u32 s, u32 d) {
    const u32 sa = s >> 24, da = d >> 24;
    if constexpr (DEST == IMG_FMT_DXT1 && SRC == IMG_FMT_DXT1) {
        if (sa == 0) return d;
        return (FLAGS == IMG_BLT_BLEND ? 0xFF000000 : d & 0xFF000000) | (s & 0xFFFFFF);
    } else if constexpr (FLAGS == BLEND_ALPHA_ONLY) {
        return std::max(sa, da) << 24 | (d & 0xFFFFFF);
    } else {
        const u32 l = ImgBltBlendLevel(sa);
        // Premultiplied sources already carry their weight.
        constexpr bool STORED = SRC == IMG_FMT_DXT2 || SRC == IMG_FMT_DXT4;
        const u32 color =
            ImgBltSaturatingSum(STORED ? s & 0xFFFFFF : ImgBltWeigh(s, l), ImgBltWeigh(d, 15 - l));
        u32 alpha = da;
        if (FLAGS == IMG_BLT_BLEND) alpha = DEST == IMG_FMT_DXT1 ? (sa | da) : std::max(sa, da);
        return alpha << 24 | color;
    }
}

template <GrPixelFormat DEST, GrPixelFormat SRC, u32 FLAGS>
void BlendBlock(u8* out, const u8* in) {
    const Coverage coverage = Classify<SRC>(in);
    if (coverage == Coverage::TRANSPARENT) return;
    if (coverage == Coverage::OPAQUE && CopyOpaque<DEST, SRC, FLAGS>(out, in)) return;
    const ImgDxtCoding destCoding = ImgDxtGetCoding(DEST);
    u32 s[16], d[16];
    ImgDxtDecodeBlock(s, in, ImgDxtGetCoding(SRC).type, IMG_DXT_MODE_STRAIGHT);
    ImgDxtDecodeBlock(d, out, destCoding.type, destCoding.mode);
    for (u32 k = 0; k < 16; ++k) d[k] = Merge<DEST, SRC, FLAGS>(s[k], d[k]);
    EncodeInto(out, d, destCoding);
}

template <GrPixelFormat DEST, GrPixelFormat SRC, u32 FLAGS>
void FromBlocksKernel(void* dest, const u32*, const u8*, u32 destPitch, const void* src, const u32*,
                      u32 srcPitch, const ImgSize* size) {
    for (u32 y = 0; y < size->height; y += BLOCK_SIDE) {
        u8* out = static_cast<u8*>(dest) + u64{y / BLOCK_SIDE} * destPitch;
        const u8* in = static_cast<const u8*>(src) + u64{y / BLOCK_SIDE} * srcPitch;
        for (u32 x = 0; x < size->width; x += BLOCK_SIDE, out += BlockBytes(DEST), in += BlockBytes(SRC))
            BlendBlock<DEST, SRC, FLAGS>(out, in);
    }
}

template <GrPixelFormat DEST, GrPixelFormat SRC, u32 FLAGS>
constexpr ImgBlitter DXT_BLEND = {DEST, SRC, FLAGS, FromBlocksKernel<DEST, SRC, FLAGS>};
template <GrPixelFormat FORMAT, u32 FLAGS>
constexpr ImgBlitter ARGB_BLEND = {FORMAT, IMG_FMT_ARGB_8888, FLAGS, FROM_ARGB<FORMAT, FLAGS>};

constexpr ImgBlitter BLITTERS[] = {
    ARGB_BLEND<IMG_FMT_DXT1, IMG_BLT_BLEND>,
    ARGB_BLEND<IMG_FMT_DXT2, IMG_BLT_BLEND>,
    ARGB_BLEND<IMG_FMT_DXT3, IMG_BLT_BLEND>,
    ARGB_BLEND<IMG_FMT_DXT4, IMG_BLT_BLEND>,
    ARGB_BLEND<IMG_FMT_DXT5, IMG_BLT_BLEND>,
    ARGB_BLEND<IMG_FMT_DXTA, IMG_BLT_BLEND>,
    ARGB_BLEND<IMG_FMT_DXTL, IMG_BLT_BLEND>,
    ARGB_BLEND<IMG_FMT_DXT1, BLEND_KEEP_ALPHA>,
    ARGB_BLEND<IMG_FMT_DXT2, BLEND_KEEP_ALPHA>,
    ARGB_BLEND<IMG_FMT_DXT3, BLEND_KEEP_ALPHA>,
    ARGB_BLEND<IMG_FMT_DXT4, BLEND_KEEP_ALPHA>,
    ARGB_BLEND<IMG_FMT_DXT5, BLEND_KEEP_ALPHA>,
    ARGB_BLEND<IMG_FMT_DXTA, BLEND_KEEP_ALPHA>,
    ARGB_BLEND<IMG_FMT_DXTL, BLEND_KEEP_ALPHA>,
    {IMG_FMT_DXT5, IMG_FMT_ARGB_4444, IMG_BLT_BLEND,
     FromPixelsKernel<IMG_FMT_DXT5, IMG_BLT_BLEND, 2, ImgBltLoadArgb4444>},
    DXT_BLEND<IMG_FMT_DXT1, IMG_FMT_DXT1, IMG_BLT_BLEND>,
    DXT_BLEND<IMG_FMT_DXT1, IMG_FMT_DXT1, BLEND_KEEP_ALPHA>,
    DXT_BLEND<IMG_FMT_DXT2, IMG_FMT_DXT2, IMG_BLT_BLEND>,
    DXT_BLEND<IMG_FMT_DXT2, IMG_FMT_DXT2, BLEND_KEEP_ALPHA>,
    DXT_BLEND<IMG_FMT_DXT3, IMG_FMT_DXT3, IMG_BLT_BLEND>,
    DXT_BLEND<IMG_FMT_DXT3, IMG_FMT_DXT3, BLEND_KEEP_ALPHA>,
    DXT_BLEND<IMG_FMT_DXT4, IMG_FMT_DXT4, IMG_BLT_BLEND>,
    DXT_BLEND<IMG_FMT_DXT4, IMG_FMT_DXT4, BLEND_KEEP_ALPHA>,
    DXT_BLEND<IMG_FMT_DXT5, IMG_FMT_DXT5, IMG_BLT_BLEND>,
    DXT_BLEND<IMG_FMT_DXT5, IMG_FMT_DXT5, BLEND_KEEP_ALPHA>,
    DXT_BLEND<IMG_FMT_DXT5, IMG_FMT_DXT5, BLEND_ALPHA_ONLY>,
    DXT_BLEND<IMG_FMT_DXT3, IMG_FMT_DXT2, IMG_BLT_BLEND>,
    DXT_BLEND<IMG_FMT_DXT3, IMG_FMT_DXT2, BLEND_KEEP_ALPHA>,
    DXT_BLEND<IMG_FMT_DXT1, IMG_FMT_DXT2, IMG_BLT_BLEND>,
    DXT_BLEND<IMG_FMT_DXT1, IMG_FMT_DXT3, IMG_BLT_BLEND>,
    DXT_BLEND<IMG_FMT_DXT1, IMG_FMT_DXT5, BLEND_KEEP_ALPHA>,
};

}  // namespace

std::span<const ImgBlitter> ImgBltBlockBlendBlitters() {
    return BLITTERS;
}
