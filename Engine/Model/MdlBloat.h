// Expansion of stored model files into their bloated and collision streams.
#pragma once
#include "Base/rtl/Types.h"

// 1 on success, 0 when the file is not a model (chunk-file type 2 or 5) or a conversion failed.
// With a state word a type-5 model may be finished in a later call: the state stays non-zero until
// then. Until model expansion exists a model file is accepted as it is and no stream is written.
u32 MdlBloat(u32 fileId, u32 size, const void* bytes, uptr* state);

// Frees a two-step expansion whose second call will not come, writes nothing more and clears the
// state word (0: nothing to free).
void MdlBloatAbandon(uptr* state);
