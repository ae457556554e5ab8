/*
 * Pairs each of three built-in id lists with a hand-written length that must match its table, and
 * returns one fixed stamp value.
 */
#include "Text/ConstManifest.h"

#include "Base/rtl/EdError.h"
#include "Text/ConstData.h"

using namespace ConstData;

const u32* ConstManifestGetList(u32 list, u32* count) {
    ASSERT(list < CONST_MANIFEST_LISTS);
    ASSERT(count);
    switch (list) {
        case 0: *count = 4710; return kManifest0;
        case 1: *count = 3649; return kManifest1;
        default: *count = 109; return kManifest2;
    }
}

u32 ConstManifestGetStamp() {
    return CONST_MANIFEST_STAMP;
}
