// A live terrain of whole chunks on the recording back-end: grids, chunk table, task queues,
// texture set with generated ground textures and the update state, made by hand over the grid
// functions. Shared by tests and benchmarks.
#pragma once
#include <stdlib.h>

#include <functional>
#include <vector>

#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrDeviceObject.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/tests/TrnTexImages.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/tests/OsTestDir.h"

namespace trntest {

// Generated ground textures 0 .. count - 1 in the terrain's texture set, ground index g taking
// texture g.
inline void LoadGroundTextures(TrnTerrain* terrain, u32 count) {
    TrnTexSet& set = terrain->texSet;
    std::vector<u8> ranks(count);
    std::vector<u32> types(count);
    for (u32 i = 0; i < count; ++i) ranks[i] = u8(i), types[i] = i;
    TrnMapSetGroundBytes(&terrain->map, count, ranks.data());
    TrnMapSetGroundTypes(&terrain->map, count, types.data());
    set.atlas.records.SetCount(count, true);
    TrnAtlasCreate(&set.atlas, count);
    // Expanding a texture is the slow part of a world: each is expanded once per process.
    static std::vector<std::vector<u8>> s_expanded;
    for (u32 i = 0; i < count; ++i) {
        if (s_expanded.size() <= i) {
            const std::vector<u8> file = TextureFile(256, i + 3);
            Array<u8> expanded;
            TrnTextureBloat(u32(file.size()), file.data(), &expanded);
            s_expanded.emplace_back(expanded.begin(), expanded.end());
        }
        const std::vector<u8>& expanded = s_expanded[i];
        TrnTexture* r = TrnTextureNew();
        TrnTextureReadExpanded(r, u32(expanded.size()), expanded.data());
        HashAdd(&set.atlas.hash, r, i + 1);
        set.atlas.records[i] = r;
        TrnAtlasAdd(&set.atlas, r);
    }
}

struct UpdateWorld {
    OsTestFolder dir{"trnupdate"};
    HGrDevice device = nullptr;
    TrnTerrain terrain{};
    TrnUpdateState& update = terrain.update;
    u32 nx = 0, ny = 0;
    bool made = false;

    // Ground index g at (x, y) takes texture g; `textures` ranks 0, 1, ...
    void Create(u32 chunksX, u32 chunksY, const std::function<float(u32, u32)>& height, u32 textures = 1,
                const std::function<u8(u32, u32)>& ground = nullptr) {
        setenv("QZ_HOME", dir.path.c_str(), 1);
        PlatConfigReload();
        GrResetForTest();
        GrRecordInstall();
        device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        Build(chunksX, chunksY, height, textures, ground);
    }

    // The terrain alone, on the device the caller made.
    void Build(u32 chunksX, u32 chunksY, const std::function<float(u32, u32)>& height, u32 textures = 1,
               const std::function<u8(u32, u32)>& ground = nullptr) {
        TrnSideSetResetForTest();
        TrnScratchResetForTest();
        nx = chunksX;
        ny = chunksY;
        const u32 cx = TRN_CHUNK_SAMPLES * nx, cy = TRN_CHUNK_SAMPLES * ny;
        TrnTerrainInit(&terrain, 0, cx, cy, {0, 0, TRN_CHUNK_SIZE * float(nx), TRN_CHUNK_SIZE * float(ny)},
                       0);
        TrnTexSetInit(&terrain.texSet);
        TrnChunkTableInit(&terrain.chunks, cx, cy);
        TrnTaskQueuesInit(&terrain.tasks);
        TrnShadowStoreReset(&terrain.map.shadows);
        TrnUpdateStateInit(&terrain);
        made = true;
        for (u32 y = 0; y <= cy; ++y)
            for (u32 x = 0; x <= cx; ++x) {
                *TrnGridSampleAt(&terrain.map.heights.tiles, x, y) = height(x, y);
                *TrnGridSampleAt(&terrain.map.intensity, x, y) = 200;
                *TrnGridSampleAt(&terrain.map.ground, x, y) = ground ? ground(x, y) : 0;
            }
        TrnZRangeComputeAll(&terrain.map.heights);
        LoadTextures(textures);
    }

    void LoadTextures(u32 count) { LoadGroundTextures(&terrain, count); }

    void Destroy() {
        if (!made) return;
        made = false;
        TrnTaskQueuesFree(&terrain.tasks);
        TrnChunkTableFree(&terrain.chunks);
        TrnUpdateStateFree(&terrain);
        TrnTexSetDropImages(&terrain.texSet);
        TrnTexSetFree(&terrain.texSet);
        TrnMapFree(&terrain.map);
        TrnLodScratchClear();
        if (device) {
            HandleClose(device);
            device = nullptr;
            GrResetForTest();
        }
    }
    ~UpdateWorld() { Destroy(); }

    TrnChunk* At(u32 cx, u32 cy) { return terrain.chunks.chunks[TrnChunkIndex(&terrain.chunks, cx, cy)]; }
    Vec3 CentreOf(float cx, float cy) const {
        return {TRN_CHUNK_SIZE * cx, TRN_CHUNK_SIZE * (float(ny) - cy), -100.0f};
    }
    void Frame(const Vec3& camera, u32 run = 1) {
        const float target[3] = {camera.x, camera.y + 100, camera.z};
        TrnUpdate(&terrain, camera, target, run);
    }
    bool Idle() const { return terrain.tasks.total == 0 && update.finished.IsEmpty(); }
    // Frames at the camera until no work is left; the number of frames, or `limit` + 1.
    u32 RunUntilIdle(const Vec3& camera, u32 limit, const std::function<void()>& afterFrame = nullptr) {
        for (u32 n = 1; n <= limit; ++n) {
            Frame(camera);
            if (afterFrame) afterFrame();
            if (Idle()) return n;
        }
        return limit + 1;
    }
};

}  // namespace trntest
