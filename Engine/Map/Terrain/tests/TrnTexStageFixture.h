// A terrain of 2 x 2 chunks with chunk records, task queues and a texture set, for the texture
// task's stages; ground textures come from the expansion of generated texture files.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Img/ImgApi.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/Terrain/tests/TrnTexImages.h"

namespace trntest {

inline constexpr u32 STAGE_SAMPLES = 64;

struct TexStageFixture : ::testing::Test {
    TrnTerrain terrain{};
    TrnTexSet& set = terrain.texSet;
    u32 key = 1;

    void SetUp() override {
        TrnTerrainInit(&terrain, 0, STAGE_SAMPLES, STAGE_SAMPLES, {0, 0, 6144, 6144}, 0);
        TrnTexSetInit(&set);
        TrnChunkTableInit(&terrain.chunks, STAGE_SAMPLES, STAGE_SAMPLES);
        TrnTaskQueuesInit(&terrain.tasks);
        TrnShadowStoreReset(&terrain.map.shadows);
        ASSERT_NE(set.lightScratch, nullptr);
    }
    void TearDown() override {
        TrnTaskQueuesFree(&terrain.tasks);
        TrnChunkTableFree(&terrain.chunks);
        TrnTexSetFree(&set);
        TrnMapFree(&terrain.map);
    }

    // The chunk's record of that class, at the head of the texture queue in `stage`.
    TrnChunk* Queue(u32 cx, u32 cy, u32 textureClass, u32 stage, u32 flags = 0) {
        TrnChunk* chunk = TrnChunkAcquire(&terrain.chunks, cx, cy);
        TrnChunkSetOrigin(chunk, cx, cy, terrain.rect);
        chunk->textureClass = textureClass;
        chunk->flags |= flags;
        TrnTaskEnqueue(&terrain.tasks, TRN_TASK_TEXTURE, key++, cx, cy);
        TrnTaskChoose(&terrain.tasks);
        Task()->stage = stage;
        Task()->progress = 0;
        return chunk;
    }
    ITerrain::TextureTask* Task() {
        return static_cast<ITerrain::TextureTask*>(TrnTaskHead(&terrain.tasks, TRN_TASK_TEXTURE));
    }
    void Pop() {
        TrnTaskPop(&terrain.tasks, TRN_TASK_TEXTURE);
        TrnTexSetDropImages(&set);
    }
    u8& Intensity(u32 x, u32 y) { return *TrnGridSampleAt(&terrain.map.intensity, x, y); }
    u8& Ground(u32 x, u32 y) { return *TrnGridSampleAt(&terrain.map.ground, x, y); }
    void SetTwoBit(u32 x, u32 y, u32 value) {
        const u32 at = y * STAGE_SAMPLES + x;
        u8& byte = terrain.map.twoBit.bytes[at / 4];
        byte = u8((byte & ~(3u << (2 * (at % 4)))) | value << (2 * (at % 4)));
    }

    // Ground textures 0 .. count - 1 expanded from generated files, ground index = list index.
    void LoadTextures(u32 count, const std::vector<u8>& ranks) {
        TrnMapSetGroundBytes(&terrain.map, u32(ranks.size()), ranks.data());
        set.atlas.records.SetCount(count, true);
        TrnAtlasCreate(&set.atlas, count);
        for (u32 i = 0; i < count; ++i) {
            const std::vector<u8> file = TextureFile(256, i + 3);
            Array<u8> expanded;
            ASSERT_EQ(TrnTextureBloat(u32(file.size()), file.data(), &expanded), 1u);
            TrnTexture* r = TrnTextureNew();
            ASSERT_TRUE(TrnTextureReadExpanded(r, expanded.Count(), expanded.Data()));
            HashAdd(&set.atlas.hash, r, i + 1);
            set.atlas.records[i] = r;
            TrnAtlasAdd(&set.atlas, r);
        }
    }
};

// 16 pixels of a block through the image library's decoder.
inline void DecodeDxt(const u8* block, u32 type, u32 pixels[16]) {
    ImgDxtDecodeBlock(pixels, block, type, IMG_DXT_MODE_STRAIGHT);
}

}  // namespace trntest
