// Least forms of the callback entries whose owners (view snapshots) are
// not built yet: each fails a check naming itself, so a back-end that reaches one early is plain to
// see.
#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrDdi.h"

#define QZ_DDI_LATER(name) FATAL(name)

const float* DdiViewGetPartDepthRows(u32, u32, u32) {
    QZ_DDI_LATER("DdiViewGetPartDepthRows");
    return nullptr;
}
