// Developer commands bound to keys of the game view.
#include <algorithm>
#include <bit>

#include "Base/rtl/Array.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapQueryInternal.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

// Red 15 of 31 in a 5-6-5 pixel, with green and blue at 0: the value a fully blocked texel gets.
constexpr u16 PATH_TEXTURE_BLOCKED = 0x7800;

// Any nonzero cell counts as 1, so the four blend weights can't add up to more than their fixed
// total.
u32 ByteAt(const u8* grid, u32 gridWidth, u32 x, u32 y) {
    return grid[y * gridWidth + x] ? 1u : 0u;
}

}  // namespace

// Stretches the grid over the texture with a bilinear blend in 8-bit fixed point. With 3 columns
// and a width of 4, texel 1 gives fx = 192: cells 0 and 1 are mixed with weights 64 and 192. If
// only cell 1 is set and ay is 0, mix is 49152 and the red level is 11.
void MapBuildPathTexture(const u8* grid, u32 gridWidth, u32 gridHeight, u32 width, u32 height, u16* out) {
    ASSERT(grid && out && gridWidth && gridHeight);
    for (u32 j = 0; j < height; ++j) {
        // The product is taken in 64 bits because j * gridHeight * 256 could overflow 32.
        const u64 fy = u64(j) * gridHeight * 256 / height;
        // Both rows are clamped to the grid, so the last row blends with itself instead of reading
        // past the end.
        const u32 y0 = std::min(u32(fy >> 8), gridHeight - 1), y1 = std::min(y0 + 1, gridHeight - 1);
        const u32 ay = u32(fy & 255);
        for (u32 i = 0; i < width; ++i) {
            const u64 fx = u64(i) * gridWidth * 256 / width;
            const u32 x0 = std::min(u32(fx >> 8), gridWidth - 1), x1 = std::min(x0 + 1, gridWidth - 1);
            const u32 ax = u32(fx & 255);
            const u32 mix = ByteAt(grid, gridWidth, x0, y0) * (256 - ax) * (256 - ay) +
                            ByteAt(grid, gridWidth, x1, y0) * ax * (256 - ay) +
                            ByteAt(grid, gridWidth, x0, y1) * (256 - ax) * ay +
                            ByteAt(grid, gridWidth, x1, y1) * ax * ay;
            out[j * width + i] = static_cast<u16>(((mix * 15) >> 16) << 11);
        }
    }
    // The weights of a texel sum to 256 * 256 = 65536, so four set cells give exactly level 15.
    static_assert(((65536u * 15) >> 16) << 11 == PATH_TEXTURE_BLOCKED);
}

// The flag goes up only after a texture was built; without a path or a usable grid it stays 0.
// Switching off changes only the flag and the material mode.
void MapTogglePathTexture() {
    MapRecord* record = MapCurrentOrLog("MapTogglePathTexture");
    auto* terrain = record ? static_cast<TrnTerrain*>(record->terrain) : nullptr;
    if (!terrain) return;
    if (record->pathTextureShown) {
        record->pathTextureShown = 0;
    } else if (const auto* path = static_cast<const PathComponent*>(record->path)) {
        u32 columns = 0, rows = 0;
        Array<u8> bytes(256);
        PathGetPathableGrid(path, &columns, &rows, &bytes);
        if (columns && rows && bytes.Count() >= columns * rows) {
            // Both sides are powers of two and the width is never below the height: 100 columns by
            // 200 rows become 256 x 256.
            const u32 height = std::bit_ceil(rows);
            const u32 width = std::max(height, std::bit_ceil(columns));
            Array<u16> pixels(width * height);
            pixels.SetCount(width * height);
            MapBuildPathTexture(bytes.Data(), columns, rows, width, height, pixels.Data());
            void* image = ImgMemAlloc(IMG_FMT_RGB_565, {width, height}, 1);
            u8* level = static_cast<u8*>(ImgLevels(image)[0]);
            // Pixels are stored in little-endian order whatever the host's own order is.
            for (u32 k = 0; k < width * height; ++k) LeWrite16(level + 2 * k, pixels[k]);
            const u32 size[2] = {width, height};
            HandleRecord* texture = GrTextureCreate(image, IMG_FMT_RGB_565, size, 1, GR_TEX_HAND_OVER);
            TrnSetOverlayTexture(terrain, texture);
            if (texture) HandleClose(texture);
            record->pathTextureShown = 1;
        }
    }
    // Reached by each branch, so the terrain's mode matches the flag even when nothing could be
    // built.
    TrnSetMaterialMode(terrain, record->pathTextureShown);
}

void MapToggleTerrainDebug() {
    MapRecord* record = MapCurrentOrLog("MapToggleTerrainDebug");
    if (auto* terrain = record ? static_cast<TrnTerrain*>(record->terrain) : nullptr)
        terrain->borderDebug = terrain->borderDebug ? 0 : 1;
}

// A result of 0 also stands for no map or no props.
u32 MapPropsCycleDiagMode() {
    MapRecord* record = MapCurrentOrLog("MapPropsCycleDiagMode");
    auto* props = record ? static_cast<Props*>(record->props) : nullptr;
    return props ? PropsCycleDiagMode(props) : 0;
}

void MapToggleOccluderPlanes() {
    LogPrintA(0, "Occlusion plane rendering is only enabled for Dev. build versions.");
}

void MapTogglePathDebug(u32 colour) {
    MapRecord* record = MapCurrentOrLog("MapTogglePathDebug");
    auto* path = record ? static_cast<PathComponent*>(record->path) : nullptr;
    if (path) PathSetDebugModel(path, path->debugModel ? 0 : 1, colour);
}
