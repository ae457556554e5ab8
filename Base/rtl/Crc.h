// CRC-32 of the archive, the file layer and the file client: reflected polynomial 0xEDB88320,
// continuable. A CRC started with 0 is the standard CRC-32; passing the previous result continues
// it over the bytes that follow, so CrcCompute(CrcCompute(0, a), b) equals the CRC of a followed by b.
#pragma once
#include "Base/rtl/Types.h"

// Null data with a non-zero size is a failed check.
u32 CrcCompute(u32 crc, const void* data, u32 size);
