// Handlers of the Direct3D 8 back-end whose steps have not landed: each answers 9 and each release
// does nothing. A step that builds one removes it from here.
#include "Engine/Dx/DxDdi.h"

#define DX_UNBUILT(name) \
    u32 name(DxDevice*, const void*) { return 9; }

DX_UNBUILT(DxCmdPerfOverlay)
DX_UNBUILT(DxHudCmdGraphData)

void DxHudRemoveGraph(DxPerfHud*, u32) {}
