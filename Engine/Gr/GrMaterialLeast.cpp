// Least forms of the material entries the device calls; the materials fill them. Until then no
// material is valid.
#include "Engine/Gr/GrApi.h"

void GrMaterialFilePoll() {}

bool GrMaterialGetValidation(HandleObject*, u32* outStageProgramId) {
    if (outStageProgramId) *outStageProgramId = 0;
    return false;
}
