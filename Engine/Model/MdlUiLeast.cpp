#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Engine/Gr/GrMdlImp.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Model/ModelApi.h"

namespace {

// The placeholder: one 4 x 4 DXT1 block per level, both colours white, every index 2.
constexpr u32 PLACEHOLDER_SIDE = 4;
constexpr u32 PLACEHOLDER_LEVELS = 3;
constexpr u16 PLACEHOLDER_COLOR = 0xFFFF;
constexpr u8 PLACEHOLDER_INDEX_BITS = 0xAA;

}  // namespace

HGrTexture ModelCreatePlaceholderTexture(u32 flags) {
    const ImgSize size{PLACEHOLDER_SIDE, PLACEHOLDER_SIDE};
    void* image = ImgMemAlloc(IMG_FMT_DXT1, size, PLACEHOLDER_LEVELS);
    for (u32 level = 0; level < PLACEHOLDER_LEVELS; ++level) {
        u8* block = static_cast<u8*>(ImgLevels(image)[level]);
        const u64 bytes = ImgCalcLevelBytes(IMG_FMT_DXT1, size, level);
        for (u64 at = 0; at + 8 <= bytes; at += 8) {
            LeWrite16(block + at, PLACEHOLDER_COLOR);
            LeWrite16(block + at + 2, PLACEHOLDER_COLOR);
            for (u32 i = 4; i < 8; ++i) block[at + i] = PLACEHOLDER_INDEX_BITS;
        }
    }
    const u32 sides[2] = {PLACEHOLDER_SIDE, PLACEHOLDER_SIDE};
    HGrTexture texture = GrTextureCreate(image, IMG_FMT_DXT1, sides, PLACEHOLDER_LEVELS, flags);
    GrImageFree(image);
    return texture;
}
