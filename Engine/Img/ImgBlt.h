// Blits between images, over several mip levels at once.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Img/ImgFmt.h"

// Copies the source rectangle of each level into the destination at the point, clipped to the
// destination image; pitches (one per level) may be null for tight rows. Level count 1-12. Result
// kind (optional): 1 when the formats could be copied directly.
// Least form: only equal formats are copied; any other pair zeroes the destination rectangle and
// logs both format names at level 2.
void ImgBltRect(void* const* destLevels, const u32* destPalette, u32 destFormat, ImgPoint destPoint,
                ImgSize destSize, const u32* destPitches, const void* const* srcLevels, const u32* srcPalette,
                u32 srcFormat, ImgRect srcRect, ImgSize srcSize, const u32* srcPitches, u32 levelCount, u32 flags,
                u32* outKind);

// The report of a conversion without a direct blitter: (function name, destination format, source
// format, blit flags). The renderer sets it at start-up (the image library never links the
// renderer); until then reports go nowhere.
using ImgNoDirectBlitterHook = void (*)(const char16_t* name, u32 destFormat, u32 srcFormat, u32 flags);
void ImgSetNoDirectBlitterHook(ImgNoDirectBlitterHook hook);
ImgNoDirectBlitterHook ImgGetNoDirectBlitterHook();
// Hands a report to the hook, when one is set.
void ImgWarnNoDirectBlitter(const char16_t* name, u32 destFormat, u32 srcFormat, u32 flags);
