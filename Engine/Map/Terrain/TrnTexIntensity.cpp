// The whole terrain's sunlight intensities, computed when stored terrain data is expanded.
#include "Base/rtl/EdError.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

constexpr u32 TILE = TRN_CHUNK_SAMPLES;

// Element (x, y) of a grid stored as whole 32 x 32 tiles, tile rows first.
u64 TileOrder(u32 tilesX, u32 x, u32 y) {
    return (u64(y / TILE) * tilesX + x / TILE) * TILE * TILE + (y % TILE) * TILE + x % TILE;
}

}  // namespace

void TrnIntensityGridCompute(const u32 counts[2], const Vec3& sun, const float* heights, Array<u8>* out) {
    ASSERT(sun.y == 0);
    const u32 nx = counts[0], ny = counts[1];
    ASSERT(nx % TILE == 0 && ny % TILE == 0);
    const u64 n = u64(nx) * ny;
    ASSERT(n <= MEM_MAX_SIZE && u64(out->Count()) + n <= MEM_MAX_SIZE);
    const u32 tilesX = nx / TILE;
    Array<float> rows;
    rows.SetCount(u32(n));
    for (u32 y = 0; y < ny; ++y)
        for (u32 x = 0; x < nx; ++x) rows[y * nx + x] = heights[TileOrder(tilesX, x, y)];
    Array<u8> bytes;
    bytes.SetCount(u32(n));
    for (u32 y = 0; y < ny; ++y) {
        const float* row = rows.Data() + u64(y) * nx;
        for (u32 x = 0; x < nx; ++x) {
            // Beyond the edge a neighbour takes the sample's own height.
            const float h = row[x];
            const float up = y > 0 ? (row - nx)[x] : h, down = y + 1 < ny ? (row + nx)[x] : h;
            const float left = x > 0 ? row[x - 1] : h, right = x + 1 < nx ? row[x + 1] : h;
            bytes[y * nx + x] = TrnSampleIntensity(h, up, left, right, down, sun);
        }
    }
    const u32 base = out->Count();
    out->SetCount(base + u32(n));
    u8* dest = out->Data() + base;
    for (u32 y = 0; y < ny; ++y)
        for (u32 x = 0; x < nx; ++x) dest[TileOrder(tilesX, x, y)] = bytes[y * nx + x];
}
