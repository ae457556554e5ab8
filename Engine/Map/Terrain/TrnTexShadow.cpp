// Stage 1 of a chunk's texture task: its coded shadow into the texture set's shadow scratch.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/Terrain/TrnApi.h"

ITerrain::TextureTask* TrnTexHeadTask(TrnTerrain* terrain) {
    auto* task = static_cast<ITerrain::TextureTask*>(TrnTaskHead(&terrain->tasks, TRN_TASK_TEXTURE));
    ASSERT(task);
    return task;
}

TrnChunk* TrnTexTaskChunk(TrnTerrain* terrain, const ITerrain::TextureTask* task) {
    TrnChunk* chunk = terrain->chunks.chunks[TrnChunkIndex(&terrain->chunks, task->chunkX, task->chunkY)];
    ASSERT(chunk);
    ASSERT(chunk->textureClass < TRN_TEX_CLASSES);
    return chunk;
}

u32 TrnTexShadowStep(TrnTexSet* set, TrnTerrain* terrain, i32* budget) {
    ITerrain::TextureTask* task = TrnTexHeadTask(terrain);
    if (*budget < i32(TRN_SHADOW_STEP_COST)) return 0;
    *budget -= i32(TRN_SHADOW_STEP_COST);
    const u32 index = TrnChunkIndex(&terrain->chunks, task->chunkX, task->chunkY);
    ASSERT(terrain->chunks.chunks[index]);
    // The coded shadow comes from the archive: a bad one lights the chunk as if unshadowed.
    if (!TrnShadowDecode(&terrain->map.shadows, task->chunkX, task->chunkY, set->shadowScratch)) {
        std::memset(set->shadowScratch, 0, sizeof set->shadowScratch);
        LogPrint(2, u"Shadow decompression failure");
    }
    task->stage = TRN_TEX_STAGE_LIGHT;
    task->progress = 0;
    return 1;
}
