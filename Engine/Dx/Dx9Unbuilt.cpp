// Handlers of the Direct3D 9 back-end whose steps have not landed: each answers 9 (the core takes
// it as a failure) and each release does nothing. A step that builds one removes it from here.
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/Dx9Shader.h"

namespace IDx9 {

#define DX9_UNBUILT(name) \
    u32 name(Dx9Device*, const void*) { return 9; }

DX9_UNBUILT(DxHudCmdGraphData)
DX9_UNBUILT(Dx9CmdValidateTechnique)

u32 Dx9CmdDrawBatch(Dx9Device*, const void*, u32) { return 9; }

void DxHudRemoveGraph(DxPerfHud*, u32) {}
void Dx9ReleaseTechnique(Dx9Device*, u32) {}

// Entry points the device set-up calls. Until the technique step lands, the shader cache's life is
// all the technique release and the state reset do.
void Dx9ReleaseAllTechniques(Dx9Device* device) {
    Dx9ShaderCacheDestroy(device->shaderCache);
    device->shaderCache = nullptr;
}
void Dx9ResetStates(Dx9Device* device) {
    if (!device->shaderCache && device->device) device->shaderCache = Dx9ShaderCacheCreate(device->device);
}
void Dx9SetPlainStates(Dx9Device*) {}
void DxDrawCacheReset(Dx9Device*) {}
void DxDrawCacheForgetFormat(Dx9Device*) {}
DxPerfHud* DxHudCreate(Dx9Device*) { return nullptr; }
void DxHudDestroy(DxPerfHud*) {}
void DxHudDraw(Dx9Device*, DxPerfHud*) {}
void DxHudSetEnabled(DxPerfHud*, bool) {}
void DxHudSelectGraph(DxPerfHud*, bool) {}
void DxHudToggleKey(DxPerfHud*, u32) {}

}  // namespace IDx9
