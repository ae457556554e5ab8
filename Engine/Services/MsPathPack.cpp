#include "Engine/Services/MsPathPack.h"

#include "Base/rtl/EdError.h"

void MsPathPackGetOffsets(const char16_t* names, Array<u32>* offsets) {
    ASSERT(offsets);
    // A caller that forgot to empty it would shift every index.
    ASSERT(offsets->IsEmpty());
    if (!names) return;
    u32 at = 0;
    while (names[at]) {
        offsets->Push(at);
        while (names[at]) ++at;
        ++at;
    }
}

const char16_t* MsPathPackName(const char16_t* names, const Array<u32>& offsets, u32 index) {
    if (!names || index >= offsets.Count()) return nullptr;
    return names + offsets[index];
}
