// Material sets and the effects tables as the models use them (MdlLook.h has the calls that the
// instance side makes).
#pragma once
#include <vector>

#include "Base/rtl/Types.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Model/MdlAmet.h"
#include "Engine/Model/MdlLook.h"
#include "Engine/Model/MdlTexInternal.h"

// Idle sets go after this many model clock ticks (1e-5 s each): 10 s.
inline constexpr i64 MODEL_SET_EXPIRY_TICKS = 1000000;

struct ModelMaterialSet {
    ModelMaterialSet* dataPrev = nullptr;
    ModelMaterialSet* dataNext = nullptr;
    ModelMaterialSet* idlePrev = nullptr;
    ModelMaterialSet* idleNext = nullptr;
    bool idle = false;
    CModelData* data = nullptr;
    u32 key = 0;
    HGrTexture slots[MDL_SLOT_COUNT] = {};  // compared by value, not owned
    u32 buildFlags = 0;
    u32 resultFlags = 0;  // instance flags the set gives
    u32 partCount = 0;    // geometry parts, then effect parts
    std::vector<HGrMaterial> materials;
    std::vector<u32> first, end;             // per part, into indexList
    std::vector<AmetMaterialEntry> entries;  // the effect entry of each effect part
    std::vector<u8> hasEntry;
    const AmetTable* effects = nullptr;
    std::vector<u32> indexList;  // material animation record numbers
    u32 refCount = 1;
    i32 releaseTime = 0;
};

// Flushes every idle set (a shading-mode change and shut-down do it too).
void ModelMaterialSetFlush();

// ---- Tests and benchmarks -------------------------------------------------------------------------
struct ModelMaterialSetStats {
    u32 built;
    u32 hits;
    u32 destroyed;
};
const ModelMaterialSetStats* ModelMaterialSetGetStats();
i32 ModelMaterialSetGetClock();
const char16_t* ModelEffectsGetArtRoot();
