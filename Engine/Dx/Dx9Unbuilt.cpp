// Handlers of the Direct3D 9 back-end whose steps have not landed: each answers 9 (the core takes
// it as a failure) and each release does nothing. A step that builds one removes it from here.
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/Dx9Shader.h"

namespace IDx9 {

#define DX9_UNBUILT(name) \
    u32 name(Dx9Device*, const void*) { return 9; }

DX9_UNBUILT(DxHudCmdGraphData)

void DxHudRemoveGraph(DxPerfHud*, u32) {}

DxPerfHud* DxHudCreate(Dx9Device*) { return nullptr; }
void DxHudDestroy(DxPerfHud*) {}
void DxHudDraw(Dx9Device*, DxPerfHud*) {}
void DxHudSetEnabled(DxPerfHud*, bool) {}
void DxHudSelectGraph(DxPerfHud*, bool) {}
void DxHudToggleKey(DxPerfHud*, u32) {}

}  // namespace IDx9
