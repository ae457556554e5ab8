// The alpha tables checked against their defining formulas: the product's upper rows by the
// mirror rule rather than the closed form they are built from.
#include "Engine/Img/ImgAlpha.h"

#include "Base/rtl/EdError.h"

namespace {

constexpr bool LowRowsMatch() {
    for (u32 w = 0; w < 8; ++w)
        for (u32 c = 0; c < 256; ++c)
            if (IMG_ALPHA_PRODUCT[w][c] != (w * c + 8) / 15) return false;
    return true;
}

constexpr bool HighRowsMatch() {
    for (u32 w = 8; w < IMG_ALPHA_LEVELS; ++w)
        for (u32 c = 0; c < 256; ++c)
            if (IMG_ALPHA_PRODUCT[w][c] != c - IMG_ALPHA_PRODUCT[15 - w][c]) return false;
    return true;
}

constexpr bool NibblesMatch() {
    for (u32 v = 0; v < IMG_ALPHA_LEVELS; ++v)
        if (IMG_ALPHA_NIBBLE[v] != (17 * v) << 24) return false;
    return true;
}

static_assert(LowRowsMatch() && HighRowsMatch(), "the alpha product table differs from its formula");
static_assert(NibblesMatch(), "the alpha nibble table differs from its formula");

}  // namespace

void ImgAlphaSelfCheck() {
    ASSERT(LowRowsMatch());
    ASSERT(HighRowsMatch());
    ASSERT(NibblesMatch());
}
