// Packed file-name lists: consecutive NUL-terminated 16-bit names ended by an empty one, as map
// chunks carry them beside their component data (names are addressed by index).
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

// Appends the offset, in 16-bit characters from the list's start, of each name of the list (null:
// none). The array must be empty on entry.
void MsPathPackGetOffsets(const char16_t* names, Array<u32>* offsets);
// The name at an offset the list gave, or null when the index is not below the count.
const char16_t* MsPathPackName(const char16_t* names, const Array<u32>& offsets, u32 index);
