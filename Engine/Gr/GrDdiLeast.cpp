// Least forms of the callback entries whose owners (render models) are
// not built yet: each fails a check naming itself, so a back-end that reaches one early is plain to
// see. Entry 10 is the least dynaset's (GrModelLeast.cpp).
#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrDdi.h"

#define QZ_DDI_LATER(name) FATAL(name)

u32 DdiDynGetIndexCount(u32) {
    QZ_DDI_LATER("DdiDynGetIndexCount");
    return 0;
}
u32 DdiDynGetVertexCount(u32) {
    QZ_DDI_LATER("DdiDynGetVertexCount");
    return 0;
}
void DdiDynOutput(u32, void*, u32, u32, u16*, u32, u32, u32) {
    QZ_DDI_LATER("DdiDynOutput");
}
u32 DdiGeosetGetIndices(u32, const u16**, u32*) {
    QZ_DDI_LATER("DdiGeosetGetIndices");
    return 0;
}
u32 DdiGeosetGetVertices(u32, const void**, u32*) {
    QZ_DDI_LATER("DdiGeosetGetVertices");
    return 0;
}
u32 DdiModelGetDebugId(u32) {
    QZ_DDI_LATER("DdiModelGetDebugId");
    return 0;
}
void DdiViewSnapshotGetMatrices(u32, float*, float*, float*) {
    QZ_DDI_LATER("DdiViewSnapshotGetMatrices");
}
const float* DdiViewGetPartDepthRows(u32, u32, u32) {
    QZ_DDI_LATER("DdiViewGetPartDepthRows");
    return nullptr;
}
const float* DdiModelGetPartMatrixRecords(u32, u32) {
    QZ_DDI_LATER("DdiModelGetPartMatrixRecords");
    return nullptr;
}
u32 DdiModelGetPartMatrices4x4(u32, u32, const float**) {
    QZ_DDI_LATER("DdiModelGetPartMatrices4x4");
    return 0;
}
const float* DdiModelGetTexMatrices2(u32, u32, const u32*) {
    QZ_DDI_LATER("DdiModelGetTexMatrices2");
    return nullptr;
}
const float* DdiModelGetTexMatrices(u32, u32, const u32*, const u32*) {
    QZ_DDI_LATER("DdiModelGetTexMatrices");
    return nullptr;
}
