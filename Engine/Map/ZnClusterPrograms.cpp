/*
 * Both functions ignore their first argument, report zero bytes and return null.
 */
#include "Engine/Map/ZnMapCluster.h"

const u8* ZnClusterProgramBytes(u32, u32* size) {
    *size = 0;
    return nullptr;
}
const u8* ZnClusterImageBytes(u32, u32* size) {
    *size = 0;
    return nullptr;
}
