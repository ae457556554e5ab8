// Mip levels made in place, each from the level above by a 2:1 box filter in the image's own
// format; block formats decode, average and encode again.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Img/ImgFmt.h"

// The three ways a level halves its parent.
enum ImgMipOp : u32 {
    IMG_MIP_HALVE_BOTH = 0,
    IMG_MIP_HALVE_WIDTH = 1,
    IMG_MIP_HALVE_HEIGHT = 2,
};
// How the pixels of a group are averaged.
enum ImgMipRule : u32 {
    IMG_MIP_PLAIN = 0,     // every field (sum + n / 2) / n
    IMG_MIP_WEIGHTED = 1,  // colour weighted by alpha when the alphas differ
    IMG_MIP_ONE_BIT = 2,   // only opaque pixels count when the alphas differ
};
// One bit field of a pixel word.
struct ImgMipField {
    u8 shift;
    u8 bits;
};
inline constexpr u32 IMG_MIP_MAX_FIELDS = 4;
// The filter of one format: pixel formats by their fields (the alpha field last, when the rule
// uses one); block formats by the encoder's (type, mode) over ARGB 8888 pixels.
struct ImgMipFilter {
    GrPixelFormat format;
    ImgMipRule rule;
    u32 bytesPerPixel;  // 0 for a block format
    u32 fieldCount;
    ImgMipField fields[IMG_MIP_MAX_FIELDS];
    bool unpremultiply;  // block colour stored times alpha
};

// The filter of the format, or null (P 8, R 32F, VU 88 and DXTN have none).
const ImgMipFilter* ImgMipFind(GrPixelFormat format);
// One level from its parent; a pitch of 0 means packed rows.
void ImgMipHalve(const ImgMipFilter* filter, ImgMipOp op, void* dest, u32 destPitch, ImgSize destSize,
                 const void* src, u32 srcPitch);
// Averages n (2 or 4) pixel words of the filter's fields by its rule.
u32 ImgMipAverage(const ImgMipFilter* filter, const u32* pixels, u32 n);
// Counts the operations used, for tests (null stops counting).
void ImgMipSetCounter(u32 counts[3]);
