/*
 * Passes only data beginning "ATEX" on to ImgAtexBloat, whose result it returns unchanged.
 */
#include "Engine/Img/ImgBloat.h"

#include <cstring>

#include "Engine/Img/ImgApi.h"

u32 GrImageBloatAtex(u32 size, const void* bytes, Array<u8>* out, uptr* state) {
    if (size < 4 || !bytes || std::memcmp(bytes, "ATEX", 4) != 0) return 0;
    return ImgAtexBloat(size, bytes, out, state);
}
