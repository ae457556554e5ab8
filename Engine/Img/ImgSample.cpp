// Point sampling of a block image's alpha, without decoding the block.
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Math.h"
#include "Engine/Img/ImgApi.h"

namespace {

constexpr u32 DXT5_BLOCK_BYTES = 16;

}  // namespace

u8 ImgSampleDxt5Alpha(const void* bits, GrPixelFormat format, ImgSize size, const float point[2]) {
    ASSERT(bits);
    ASSERT(format == IMG_FMT_DXT5);
    ASSERT(size.width && size.height);
    const float u = point[0], v = point[1];
    // Written so that NaN fails too.
    ASSERT(u >= 0.0f && u <= 1.0f);
    ASSERT(v >= 0.0f && v <= 1.0f);
    const u32 x = MathFloorUnsigned(float(size.width - 1) * u);
    const u32 y = MathFloorUnsigned(float(size.height - 1) * v);
    // Rows hold ceil(w / 4) blocks, so that widths that are not a multiple of 4 find their block.
    const u64 blocksPerRow = (u64{size.width} + 3) / 4;
    const u8* block = static_cast<const u8*>(bits) + DXT5_BLOCK_BYTES * ((y >> 2) * blocksPerRow + (x >> 2));
    const u32 half[2] = {LeRead32(block), LeRead32(block + 4)};
    u32 levels[8];
    ImgDxtAlphaLevels(levels, half[0] & 0xFF, half[0] >> 8 & 0xFF);
    const u64 codes = (u64{half[0]} | u64{half[1]} << 32) >> 16;
    return u8(levels[codes >> (3 * ((y & 3) * 4 + (x & 3))) & 7]);
}
