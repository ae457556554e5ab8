// The client's PNG writer (frame dumps, goldens): 8-bit RGB or RGBA, no filtering, the image data
// in stored deflate blocks. Small and exact rather than small files: a dump is read, not kept.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"

// Largest edge written: a frame of any supported mode fits, and the byte count cannot overflow.
inline constexpr u32 PNG_MAX_EDGE = 16384;

// `rows` holds `height` rows of `width` pixels, `pitch` bytes apart, each pixel `channels` bytes
// (3: R, G, B; 4: R, G, B, A). Empty for a zero or oversized edge, another channel count or a pitch
// shorter than a row.
std::vector<u8> PngEncode(u32 width, u32 height, u32 channels, const u8* rows, u32 pitch);

// Adler-32 as zlib streams end with it (start with 1; continuable like the CRC).
u32 PngAdler32(u32 adler, const u8* data, size_t size);
