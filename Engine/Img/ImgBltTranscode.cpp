// Block-to-block kernels: DXT blocks change kind (or only hand over their alpha half) without the
// whole image going through ARGB 8888. Blocks are walked in rows of whole blocks; every bit pattern
// of a source block is a valid input.
#include "Engine/Img/ImgBltPixel.h"
#include "Engine/Img/ImgDxt.h"

namespace {

constexpr u32 BLOCK_SIDE = 4;
constexpr u32 ALL_INDICES_3 = 0xFFFFFFFF;
// Sixteen 2-bit indices of 1: opaque black with colour0 = 1, colour1 = 0.
constexpr u32 ALL_INDICES_1 = 0x55555555;
// Sixteen 3-bit codes of 1 and of 7.
constexpr u64 CODES_1 = 0x249249249249, CODES_7 = 0xFFFFFFFFFFFF;

constinit ImgDxtEncodeFn s_encoder = nullptr;

void EncodeOne(u8* out, u32 pixels[16], u32 type, u32 mode) {
    u32 words[IMG_DXT_MAX_WORDS], count = 0;
    (s_encoder ? s_encoder : ImgDxtEncodeBlock)(words, &count, pixels, type, mode);
    ASSERT_MSG(count == 2, "ImgBlt: a transcoded block is not one DXT1 block");
    LeWrite32(out, words[0]);
    LeWrite32(out + 4, words[1]);
}

bool FourColors(const u8* colorHalf) {
    return LeRead16(colorHalf) > LeRead16(colorHalf + 2);
}

// Bit k of the result is set where pixel k's 2-bit index is 3.
u32 Index3Mask(u32 indices) {
    u32 mask = 0;
    for (u32 k = 0; k < 16; ++k)
        if ((indices >> (2 * k) & 3) == 3) mask |= 1u << k;
    return mask;
}

// 1. One-bit alpha to explicit alpha.
void Dxt3FromDxt1(u8* out, const u8* in) {
    MemCopy(out + 8, in, 8);
    u64 alpha = ~u64{0};
    if (!FourColors(in)) {
        const u32 holes = Index3Mask(LeRead32(in + 4));
        for (u32 k = 0; k < 16; ++k)
            if (holes >> k & 1) alpha &= ~(u64{0xF} << (4 * k));
    }
    LeWrite64(out, alpha);
}

// 2. One-bit alpha to interpolated alpha.
void Dxt5FromDxt1(u8* out, const u8* in) {
    MemCopy(out + 8, in, 8);
    if (FourColors(in)) {
        LeWrite64(out, ~u64{0});
        return;
    }
    const u32 holes = Index3Mask(LeRead32(in + 4));
    u32 pixels[16], half[2];
    for (u32 k = 0; k < 16; ++k) pixels[k] = holes >> k & 1 ? 0 : 0xFF000000;
    ImgDxtEncodeAlphaInterp(half, pixels);
    LeWrite32(out, half[0]);
    LeWrite32(out + 4, half[1]);
}

// 3. Explicit alpha to one-bit alpha; wholly opaque and wholly clear blocks skip the encoder.
void Dxt1FromDxt3(u8* out, const u8* in) {
    const u32 w0 = LeRead32(in), w1 = LeRead32(in + 4);
    if (w0 == 0xFFFFFFFF && w1 == 0xFFFFFFFF) {
        MemCopy(out, in + 8, 8);
        return;
    }
    if (w0 == 0 && w1 == 0) {
        const u32 c0 = LeRead16(in + 8);
        LeWrite32(out, c0 | c0 << 16);
        LeWrite32(out + 4, ALL_INDICES_3);
        return;
    }
    u32 pixels[16];
    ImgDxtDecodeBlock(pixels, in, IMG_DXT_TYPE_EXPLICIT, IMG_DXT_MODE_STRAIGHT);
    EncodeOne(out, pixels, IMG_DXT_TYPE_ONE_BIT, IMG_DXT_MODE_STRAIGHT);
}

// 4. Interpolated alpha to explicit alpha, each value rounded to 4 bits.
void Dxt3FromDxt5(u8* out, const u8* in) {
    MemCopy(out + 8, in + 8, 8);
    const u64 half = LeRead64(in);
    u32 levels[8];
    ImgDxtAlphaLevels(levels, u32(half & 0xFF), u32(half >> 8 & 0xFF));
    u64 alpha = 0;
    for (u32 k = 0; k < 16; ++k) alpha |= u64{(levels[half >> (16 + 3 * k) & 7] * 15 + 128) / 255} << (4 * k);
    LeWrite64(out, alpha);
}

// 5. Luminance-modulated colour to opaque colour: only the plain encodings of full and zero
// luminance are recognised; anything else is decoded and encoded with the colours scaled.
void Dxt1FromDxtl(u8* out, const u8* in) {
    const u32 v0 = in[0], v1 = in[1];
    const u64 codes = LeRead64(in) >> 16;
    if ((v0 == 255 && codes == 0) || (v1 >= v0 && codes == CODES_7)) {
        MemCopy(out, in + 8, 8);
        return;
    }
    if ((v1 == 0 && codes == CODES_1) || (v0 == 0 && codes == 0)) {
        LeWrite32(out, 1);
        LeWrite32(out + 4, ALL_INDICES_1);
        return;
    }
    u32 pixels[16];
    ImgDxtDecodeBlock(pixels, in, IMG_DXT_TYPE_INTERP, IMG_DXT_MODE_STRAIGHT);
    EncodeOne(out, pixels, IMG_DXT_TYPE_OPAQUE, IMG_DXT_MODE_PREMULTIPLIED);
}

// 6. The source's transparency into the destination. The rewritten block is three-colour with
// every visible pixel on its smaller endpoint: lossy by design. A source index 3 is a hole only in
// a three-colour source; in a four-colour one it is an opaque colour.
void Dxt1TransparencyFromDxt1(u8* out, const u8* in) {
    const u32 s0 = LeRead16(in), s1 = LeRead16(in + 2), sIndices = LeRead32(in + 4);
    const u32 d0 = LeRead16(out), d1 = LeRead16(out + 2), dIndices = LeRead32(out + 4);
    const bool bothClear = s0 < s1 && sIndices == ALL_INDICES_3 && d0 < d1 && dIndices == ALL_INDICES_3;
    if (bothClear || (s0 > s1 && d0 > d1)) return;
    const u32 holes = s0 <= s1 ? Index3Mask(sIndices) : 0;
    u32 indices = 0;
    for (u32 k = 0; k < 16; ++k)
        if (holes >> k & 1) indices |= 3u << (2 * k);
    LeWrite32(out, std::min(d0, d1) | std::max(d0, d1) << 16);
    LeWrite32(out + 4, indices);
}

// 7. The alpha half alone; the destination's colour half stays.
void AlphaHalf(u8* out, const u8* in) {
    MemCopy(out, in, 8);
}

template <u32 DEST_BYTES, u32 SRC_BYTES, void (*BLOCK)(u8* out, const u8* in)>
void TranscodeKernel(void* dest, const u32*, const u8*, u32 destPitch, const void* src, const u32*,
                     u32 srcPitch, const ImgSize* size) {
    const u32 columns = u32((u64{size->width} + BLOCK_SIDE - 1) / BLOCK_SIDE);
    const u32 rows = u32((u64{size->height} + BLOCK_SIDE - 1) / BLOCK_SIDE);
    for (u32 y = 0; y < rows; ++y) {
        u8* out = static_cast<u8*>(dest) + u64{y} * destPitch;
        const u8* in = static_cast<const u8*>(src) + u64{y} * srcPitch;
        for (u32 x = 0; x < columns; ++x, out += DEST_BYTES, in += SRC_BYTES) BLOCK(out, in);
    }
}

constexpr ImgBltKernel ALPHA_HALF = TranscodeKernel<16, 16, AlphaHalf>;

constexpr ImgBlitter BLITTERS[] = {
    {IMG_FMT_DXT3, IMG_FMT_DXT1, 0, TranscodeKernel<16, 8, Dxt3FromDxt1>},
    {IMG_FMT_DXT5, IMG_FMT_DXT1, 0, TranscodeKernel<16, 8, Dxt5FromDxt1>},
    {IMG_FMT_DXT1, IMG_FMT_DXT3, 0, TranscodeKernel<8, 16, Dxt1FromDxt3>},
    {IMG_FMT_DXT3, IMG_FMT_DXT5, 0, TranscodeKernel<16, 16, Dxt3FromDxt5>},
    {IMG_FMT_DXT1, IMG_FMT_DXTL, 0, TranscodeKernel<8, 16, Dxt1FromDxtl>},
    {IMG_FMT_DXT1, IMG_FMT_DXT1, IMG_BLT_PRESERVE_RGB, TranscodeKernel<8, 8, Dxt1TransparencyFromDxt1>},
    {IMG_FMT_DXT3, IMG_FMT_DXT3, IMG_BLT_PRESERVE_RGB, ALPHA_HALF},
    {IMG_FMT_DXT5, IMG_FMT_DXT5, IMG_BLT_PRESERVE_RGB, ALPHA_HALF},
};

}  // namespace

std::span<const ImgBlitter> ImgBltTranscodeBlitters() {
    return BLITTERS;
}

void ImgBltSetTranscodeEncoderForTest(ImgDxtEncodeFn encoder) {
    s_encoder = encoder;
}
