// The art the kit writes: texture files of the listed sizes, drawn procedurally.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"

struct KitArtSpec {
    u32 id;
    u32 width;
    u32 height;
    u32 cellWidth;  // 0: one cell
    u32 cellHeight;
};

// Every picture the kit writes, by id.
const std::vector<KitArtSpec>& KitArtList();
// The texture file of one picture (block format with alpha, its whole mip chain); opaque pictures
// take the block format without alpha.
std::vector<u8> KitArtTexture(const KitArtSpec& spec, u32 seed, bool opaque = false);
