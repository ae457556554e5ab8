// The performance overlay of the Direct3D 8 back-end: the shared overlay over this back-end's
// record and calls.
#include "Engine/Dx/Dx8Draw.h"
#include "Engine/Dx/Dx8Pass.h"
#include "Engine/Dx/Dx8Twin.h"
#include "Engine/Dx/DxTwinHud.h"

namespace {
using Api = DxTwinApi8;
}  // namespace

u32 DxCmdPerfOverlay(DxDevice* device, const void* record) {
    return DxTwin::CmdPerfOverlay<Api>(device, record);
}
u32 DxHudCmdGraphData(DxDevice* device, const void* record) {
    return DxTwin::HudCmdGraphData<Api>(device, record);
}
void DxHudRemoveGraph(DxPerfHud* overlay, u32 graphId) {
    DxTwin::HudRemoveGraph(overlay, graphId);
}
void DxHudDestroy(DxPerfHud* overlay) {
    DxTwin::HudDestroy(overlay);
}
void DxHudSelectGraph(DxPerfHud* overlay, bool backwards) {
    DxTwin::HudSelectGraph(overlay, backwards);
}
void DxHudToggleKey(DxPerfHud* overlay, u32 key) {
    DxTwin::HudToggleKey(overlay, key);
}

void DxDrawOverlay(DxDevice* device) {
    // Not the last pass's blending and stages: the overlay's own plain state.
    DxShadSetPlainStates(device);
    DxTwin::HudDraw<Api>(device, device->perfOverlay);
    DxDrawCacheForgetFormat(device);
}
