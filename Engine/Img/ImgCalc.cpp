// Level counts, level sizes and the one size gate of the image library.
#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Math.h"
#include "Engine/Img/ImgMem.h"

namespace {

constinit u32 s_maxSide = IMG_CALC_MAX_SIDE;
constinit u64 s_maxPixels = IMG_CALC_MAX_PIXELS;

bool IsPowerOfTwo(u32 v) {
    return v && !(v & (v - 1));
}

}  // namespace

u32 ImgCalcLevelCount(ImgSize size) {
    ASSERT(size.width && size.height);
    const u32 m = std::max(size.width, size.height);
    const u32 k = MathHighBit(m);
    // A side of at least 1.5 x 2^k is nearer 2^(k+1).
    const bool roundsUp = (m & (m - 1)) != 0 && k > 0 && (m >> (k - 1) & 1);
    return roundsUp ? k + 2 : k + 1;
}

u64 ImgCalcLevelBytes(GrPixelFormat format, ImgSize size, u32 level) {
    return ImgCalcLevelBytesBits(ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockSize(format), size, level);
}

u64 ImgCalcLevelBytesBits(u32 bitsPerPixel, ImgSize blockSize, ImgSize size, u32 level) {
    ASSERT(IsPowerOfTwo(blockSize.width) && IsPowerOfTwo(blockSize.height));
    return ImgCalcLevelBytesPow2(bitsPerPixel, blockSize, size, level);
}

bool ImgCalcCheckSize(ImgSize size, u32 faces) {
    if (!size.width || !size.height || !faces) return false;
    if (size.width > s_maxSide || size.height > s_maxSide) return false;
    // Sides are bounded now, so the product stays far from wrapping.
    return u64{size.width} * size.height * faces <= s_maxPixels;
}

void ImgCalcSetLimitsForTest(u32 maxSide, u64 maxPixels) {
    // Only ever lowered: the product above relies on the bound on the sides.
    s_maxSide = maxSide ? std::min(maxSide, IMG_CALC_MAX_SIDE) : IMG_CALC_MAX_SIDE;
    s_maxPixels = maxPixels ? std::min(maxPixels, IMG_CALC_MAX_PIXELS) : IMG_CALC_MAX_PIXELS;
}
