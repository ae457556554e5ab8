// The callback table: the core's answers to a back-end's questions, in the table's fixed order.
#include "Engine/Gr/GrDdi.h"

#include "Engine/Gr/GrApi.h"

namespace {

// Trace output is discarded.
void DdiDebugTrace(const char*, ...) {}

}  // namespace

constinit const GrDdiCallbacks GR_DDI_CALLBACKS = {
    nullptr,  // 0 texture set ids
    DdiDebugTrace,
    DdiDeviceGetConstants,
    DdiDeviceGetSetting,
    DdiDeviceGetProfile,
    DdiDeviceIsFrameless,
    DdiDeviceGetTitle,
    DdiDeviceSetSetting,
    DdiDeviceSelectProfile,
    DdiDeviceNotifyReset,
    nullptr,  // 10 dynaset format
    nullptr,  // 11 dynaset index count
    nullptr,  // 12 dynaset vertex count
    nullptr,  // 13 write dynaset
    nullptr,  // 14 plane distances
    nullptr,  // 15 vertex conversion
    nullptr,  // 16 geoset indices
    nullptr,  // 17 geoset vertices
    GrIdMarkHeld,
    nullptr,  // 19 model identifier
    nullptr,  // 20 performance counter
    nullptr,  // 21 graph data
    nullptr,  // 22 graph back-end value
    nullptr,  // 23 pass records
    nullptr,  // 24 constant registration
    nullptr,  // 25 constant name
    nullptr,  // 26 file-based stage program data
    nullptr,  // 27 material program of kind 0
    nullptr,  // 28 material program of another kind
    nullptr,  // 29 is file-based
    nullptr,  // 30 texture uploaded
    nullptr,  // 31 texture blit
    nullptr,  // 32 texture rectangle blit
    nullptr,  // 33 cube blit
    nullptr,  // 34 texture information
    nullptr,  // 35 format alternative
    nullptr,  // 36 texture shape
    nullptr,  // 37 texture exists
    nullptr,  // 38 view matrices
    nullptr,  // 39 depth planes
    nullptr,  // 40 part matrices
    nullptr,  // 41 part matrices 4 x 4
    nullptr,  // 42 2 x 2 matrices
    nullptr,  // 43 matrices in two forms
};
