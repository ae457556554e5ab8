// Handlers of the Direct3D 8 back-end whose steps have not landed: each answers 9 and each release
// does nothing. A step that builds one removes it from here.
#include "Engine/Dx/DxDdi.h"

#define DX_UNBUILT(name) \
    u32 name(DxDevice*, const void*) { return 9; }

DX_UNBUILT(DxCmdCopyBackBuffer)
DX_UNBUILT(DxCmdPerfOverlay)
DX_UNBUILT(DxCmdRenderTarget)
DX_UNBUILT(DxHudCmdGraphData)

void DxTexCmdUsed(DxDevice*, const void*) {}
void DxTexCmdChanged(DxDevice*, const void*) {}

void DxBufCmdReleaseGeoset(DxDevice*, u32) {}
void DxBufCmdReleaseVertices(DxDevice*, u32) {}
void DxHudRemoveGraph(DxPerfHud*, u32) {}
void DxTexCmdRelease(DxDevice*, u32) {}
