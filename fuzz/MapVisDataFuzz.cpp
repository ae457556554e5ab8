// VisData chunks from map files: whatever the bytes, the parse builds an object or refuses, never
// failing a check or reading past the chunk; a built object applies to every tile, and its heights
// only ever lower a top to a finite value. The first byte picks the map's tile counts.
#include <cmath>
#include <vector>

#include "Engine/Map/MapVisData.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const u32 tilesX = 1 + (data[0] & 3), tilesY = 1 + ((data[0] >> 2) & 3);
    // An exact-size heap copy of the chunk, so that any read past it is seen.
    const std::vector<u8> chunk(data + 1, data + size);
    MapVisData* visData = MapVisDataParse(u32(chunk.size()), chunk.data(), tilesX, tilesY);
    if (!visData) return 0;
    FuzzCheck(std::isfinite(visData->margin));
    for (u32 y = 0; y <= tilesY; ++y)
        for (u32 x = 0; x <= tilesX; ++x) {
            MapVisCell cells[MAP_VIS_DATA_TILE_CELLS];
            for (MapVisCell& c : cells) c = {0.0f, 1.0f};
            MapVisDataApplyTile(visData, x, y, cells);
            for (const MapVisCell& c : cells) FuzzCheck(std::isfinite(c.top) && c.top <= 0.0f && c.bottom == 1.0f);
        }
    MapVisDataFree(visData);
    return 0;
}
