// Least forms of the material entries the device calls; the materials fill them. Until then no
// material is valid.
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrInternal.h"

void GrMaterialFilePoll() {
    GrLeastTrace("GrMaterialFilePoll", 0);
}

bool GrMaterialGetValidation(HandleObject*, u32* outStageProgramId) {
    if (outStageProgramId) *outStageProgramId = 0;
    return false;
}
