// The download manifest: built-in ascending lists of data-file ids.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 CONST_MANIFEST_LISTS = 3;
inline constexpr u32 CONST_MANIFEST_STAMP = 379384;

// List 0..2 (4710, 3649 and 109 ids); above 2 is a failed check.
const u32* ConstManifestGetList(u32 list, u32* count);
u32 ConstManifestGetStamp();
