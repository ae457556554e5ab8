#include "Engine/Model/MdlBloat.h"

#include "Base/rtl/Riff.h"

u32 MdlBloat(u32 fileId, u32 size, const void* bytes, uptr* state) {
    if (state)
        *state = 0;
    const u32 type = RiffGetType(bytes ? size : 0, bytes);
    return (type == 2 || type == 5) ? 1 : 0;
}

void MdlBloatAbandon(uptr* state) {
    // No expansion keeps a state yet.
    *state = 0;
}
