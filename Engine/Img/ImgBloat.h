// Expansion of downloaded compact textures into the form the archive keeps.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

// 0 unless there are at least 4 bytes beginning "ATEX"; otherwise ImgAtexBloat of them (a state
// word makes it stepped: it stays non-zero while work remains and is cleared by the call that gives
// the result).
u32 GrImageBloatAtex(u32 size, const void* bytes, Array<u8>* out, uptr* state);
