// Expansion of downloaded compact textures into the form the archive keeps.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

// 0 unless there are at least 4 bytes beginning "ATEX". Otherwise non-zero on success, with the
// expanded file in `out`; with a state word the work may take several calls: the state stays
// non-zero while work remains and is cleared by the call that gives the result.
// Until the texture expansion exists the content is accepted as it is: success, `out` untouched.
u32 GrImageBloatAtex(u32 size, const void* bytes, Array<u8>* out, uptr* state);
