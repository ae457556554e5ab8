/*
 * Binds three library names to the functions that create their root objects. Each registration
 * pairs an export table with a predicate on the configured executor, and the d3d9 creator reads
 * the same setting again to pick between the recording and the OpenGL executor.
 */
#include "Engine/Dx/Gx/GxModule.h"

#include "Engine/Dx/Gx/GxGl.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Os/Platform/Module/PlatModule.h"
#include "Os/Platform/PlatConfig.h"

namespace {

bool RecordChosen() { return PlatConfigGet()->gx == PLAT_GX_RECORD; }
bool DrawingChosen() { return PlatConfigGet()->gx != PLAT_GX_NONE; }

const PlatModuleExport D3D9_EXPORTS[] = {
    {"Direct3DCreate9", 0, reinterpret_cast<PlatModuleProc>(&GxModuleCreate9)},
};
const PlatModuleExport D3D8_EXPORTS[] = {
    {"Direct3DCreate8", 0, reinterpret_cast<PlatModuleProc>(&GxRecordCreate8)},
};

const PlatModuleExport DDRAW_EXPORTS[] = {
    {"DirectDrawCreate", 0, reinterpret_cast<PlatModuleProc>(&GxRecordDirectDrawCreate)},
};

}  // namespace

IDirect3D9* GxModuleCreate9(UINT sdkVersion) {
    // Chosen at the call, not at registration, so the exported pointer stays the same whichever
    // executor is configured.
    switch (PlatConfigGet()->gx) {
        case PLAT_GX_RECORD: return GxRecordCreate9(sdkVersion);
        case PLAT_GX_GL: return GxGlCreate9(sdkVersion);
        default: return nullptr;
    }
}

void GxModuleRegister() {
    PlatModuleRegister("d3d9.dll", D3D9_EXPORTS, 1, DrawingChosen);
    PlatModuleRegister("d3d8.dll", D3D8_EXPORTS, 1, RecordChosen);
    PlatModuleRegister("ddraw.dll", DDRAW_EXPORTS, 1, RecordChosen);
}
