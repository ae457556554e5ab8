// Handlers of the Direct3D 9 back-end whose steps have not landed: each answers 9 (the core takes
// it as a failure) and each release does nothing. A step that builds one removes it from here.
#include "Engine/Dx/Dx9Ddi.h"

namespace IDx9 {

#define DX9_UNBUILT(name) \
    u32 name(Dx9Device*, const void*) { return 9; }

DX9_UNBUILT(Dx9CmdClear)
DX9_UNBUILT(Dx9CmdClipPlanes)
DX9_UNBUILT(Dx9CmdDestroyWindow)
DX9_UNBUILT(Dx9CmdCopyBackBuffer)
DX9_UNBUILT(Dx9CmdCursor)
DX9_UNBUILT(Dx9CmdWindowHandle)
DX9_UNBUILT(Dx9CmdHaze)
DX9_UNBUILT(Dx9CmdHazeHeight)
DX9_UNBUILT(Dx9CmdIme)
DX9_UNBUILT(Dx9CmdReset)
DX9_UNBUILT(Dx9CmdPerfOverlay)
DX9_UNBUILT(Dx9CmdEndFrame)
DX9_UNBUILT(Dx9CmdReadBack)
DX9_UNBUILT(Dx9CmdApplySettings)
DX9_UNBUILT(Dx9CmdRenderTarget)
DX9_UNBUILT(Dx9CmdViewport)
DX9_UNBUILT(Dx9CmdLight)
DX9_UNBUILT(DxHudCmdGraphData)
DX9_UNBUILT(Dx9CmdValidateTechnique)

u32 Dx9CmdDrawBatch(Dx9Device*, const void*, u32) { return 9; }
void DxTexCmdUsed(Dx9Device*, const void*) {}
void DxTexCmdChanged(Dx9Device*, const void*) {}

void DxBufCmdReleaseGeoset(Dx9Device*, u32) {}
void DxBufCmdReleaseVertices(Dx9Device*, u32) {}
void DxHudRemoveGraph(DxPerfHud*, u32) {}
void Dx9ReleaseTechnique(Dx9Device*, u32) {}
void DxTexCmdRelease(Dx9Device*, u32) {}

}  // namespace IDx9
