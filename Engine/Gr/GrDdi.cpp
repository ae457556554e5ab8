// The callback table: the core's answers to a back-end's questions, in the table's fixed order.
#include "Engine/Gr/GrDdi.h"

#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrFvf.h"

// Trace output is discarded.
void DdiDebugTrace(const char*, ...) {}

// Entries bind to the struct's members by position alone. The compiler rejects a swap only when
// signatures differ: DdiDynGetFormat, DdiDynGetIndexCount and DdiDynGetVertexCount share one, so
// exchanging them would build and answer the wrong question. The size assertion checks the struct,
// not this list, and a dropped last entry would become null. Being constinit, the table is filled
// before any dynamic initialiser runs.
constinit const GrDdiCallbacks GR_DDI_CALLBACKS = {
    DdiMaterialGetTextures,
    DdiDebugTrace,
    DdiDeviceGetConstants,
    DdiDeviceGetSetting,
    DdiDeviceGetProfile,
    DdiDeviceIsFrameless,
    DdiDeviceGetTitle,
    DdiDeviceSetSetting,
    DdiDeviceSelectProfile,
    DdiDeviceNotifyReset,
    DdiDynGetFormat,
    DdiDynGetIndexCount,
    DdiDynGetVertexCount,
    DdiDynOutput,
    DdiComputePlaneDistances,
    DdiConvertFvf,
    DdiGeosetGetIndices,
    DdiGeosetGetVertices,
    GrIdMarkHeld,
    DdiModelGetDebugId,
    GrPerfAddCounter,
    DdiPerfGraphGetData,
    DdiPerfGraphSetBackEndValue,
    DdiMaterialGetPass,
    GrMatConstRegister,
    GrMatConstGetName,
    DdiMaterialProgramGetChunk,
    DdiMaterialGetPixelProgram,
    DdiMaterialGetVertexProgram,
    DdiMaterialProgramIsFileBased,
    DdiTextureDropData,
    DdiTextureBlt,
    DdiTextureBltRect,
    DdiTextureCubeBlt,
    DdiTextureGetInfo,
    DdiTextureGetFormat,
    DdiTextureGetKind,
    DdiTextureExists,
    DdiViewSnapshotGetMatrices,
    DdiViewGetPartDepthRows,
    DdiModelGetPartMatrixRecords,
    DdiModelGetPartMatrices4x4,
    DdiModelGetTexMatrices2,
    DdiModelGetTexMatrices,
};
