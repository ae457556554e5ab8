// Expansion of stored model files into their bloated and collision streams.
#pragma once
#include "Base/rtl/Types.h"

// Expands the stored bytes of a model file id into its stream 2 and stream 11 (and, for a type-5
// model, copies its impostor chunks to streams 1 and 12). 1 on success; 0 when the bytes are not a
// model (chunk-file type 2 or 5), a stream cannot be written, or a conversion failed (that chunk is
// left out, the others are written). *written (when given) tells whether streams 2 and 11 were
// written, whatever the result.
//
// With a state word a type-5 model is finished in a second call with the same word: the first
// writes streams 2 and 11 and keeps the state (and a pointer into bytes, which must stay valid);
// the second copies the impostor chunks and clears the word. The expansion shares nothing between
// calls, so two tasks may expand at once.
u32 MdlBloat(u32 fileId, u32 size, const void* bytes, uptr* state, bool* written = nullptr);

// Frees a two-step expansion whose second call will not come, writes nothing more and clears the
// state word (0: nothing to free).
void MdlBloatAbandon(uptr* state);
