// The footprint tests' ground: the views' fixture with a flat terrain of the test's size, surface
// kind and height, the map's rectangle over it, and the footprint module started again for it.
#pragma once
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/tests/AvViewFixture.h"
#include "Engine/Map/Terrain/TrnApi.h"

class AvFootprintFixture : public AvViewFixture {
protected:
    // A flat terrain of n x n chunks of ground of the surface kind, the map's rectangle over it,
    // and the module started again for that map.
    void UseGround(u32 chunks, u32 groundType, float z) {
        AvFootprintShutdown();
        ground.Destroy();
        ground.Create(chunks, chunks, [z](u32, u32) { return z; });
        TrnFillDefault(&ground.terrain);
        for (u32 y = 0; y <= ground.terrain.countY; ++y)
            for (u32 x = 0; x <= ground.terrain.countX; ++x)
                *TrnGridSampleAt(&ground.terrain.map.heights.tiles, x, y) = z;
        TrnZRangeComputeAll(&ground.terrain.map.heights);
        TrnMapSetGroundTypes(&ground.terrain.map, 1, &groundType);
        map->terrain = &ground.terrain;
        const float extent = 3072.0f * float(chunks);
        map->params.minX = map->params.minY = 0;
        map->params.maxX = map->params.maxY = extent;
        AvFootprintStartup();
    }
};
