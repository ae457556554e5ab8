// DXT blocks: any 16 pixels encode with every block type and alpha mode without a failed check
// (the encoder's range checks follow from its own arithmetic), and DXT1 keeps one-bit alpha exactly;
// any block bytes decode through every blitter out of a block format, reading only the blocks of
// the image and writing only its pixels.
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgDxt.h"
#include "fuzz/FuzzUtil.h"

namespace {

constexpr size_t PIXEL_BYTES = 64;

void EncodeEveryWay(const u8* data) {
    u32 pixels[16];
    for (u32 i = 0; i < 16; ++i) pixels[i] = LeRead32(data + 4 * i);
    for (u32 type = 0; type <= IMG_DXT_TYPE_INTERP; ++type)
        for (u32 mode = 0; mode <= IMG_DXT_MODE_ALPHA_ONLY; ++mode) {
            u32 copy[16], words[IMG_DXT_MAX_WORDS], count = 0;
            std::copy(pixels, pixels + 16, copy);
            ImgDxtEncodeBlock(words, &count, copy, type, mode);
            const u32 alphaWords = type >= IMG_DXT_TYPE_EXPLICIT ? 2 : 0;
            FuzzCheck(count == alphaWords + (mode == IMG_DXT_MODE_ALPHA_ONLY ? 0 : 2));
            if (type != IMG_DXT_TYPE_ONE_BIT || mode != IMG_DXT_MODE_STRAIGHT) continue;
            u8 block[8];
            LeWrite32(block, words[0]);
            LeWrite32(block + 4, words[1]);
            u32 decoded[16];
            ImgDxtDecodeBlock(decoded, block, type, mode);
            for (u32 i = 0; i < 16; ++i) FuzzCheck(decoded[i] >> 24 == (pixels[i] >> 24 >= 128 ? 255u : 0u));
        }
}

void DecodeEveryWay(const u8* data, size_t size, ImgSize image) {
    for (const ImgBlitter& b : ImgBltDecodeBlitters()) {
        const u32 blockBytes = ImgFmtGetBitsPerPixel(b.src) * 2;
        const u32 srcPitch = (image.width + 3) / 4 * blockBytes;
        const size_t need = size_t{srcPitch} * ((image.height + 3) / 4);
        if (size < need) continue;
        const std::vector<u8> blocks(data, data + need);  // exact size, so an overread is seen
        const u32 destPitch = image.width * ImgFmtGetBitsPerPixel(b.dest) / 8;
        std::vector<u8> pixels(size_t{destPitch} * image.height);
        b.kernel(pixels.data(), nullptr, nullptr, destPitch, blocks.data(), nullptr, srcPitch, &image);
    }
    if (size < 16) return;
    for (u32 type = IMG_DXT_TYPE_ONE_BIT; type <= IMG_DXT_TYPE_INTERP; ++type)
        for (u32 mode = 0; mode <= IMG_DXT_MODE_ALPHA_ONLY; ++mode) {
            u32 decoded[16];
            ImgDxtDecodeBlock(decoded, data, type, mode);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < PIXEL_BYTES + 2 || size > 4096) return 0;
    EncodeEveryWay(data);
    const ImgSize image{1 + data[PIXEL_BYTES] % 16u, 1 + data[PIXEL_BYTES + 1] % 16u};
    DecodeEveryWay(data + PIXEL_BYTES + 2, size - PIXEL_BYTES - 2, image);
    return 0;
}
