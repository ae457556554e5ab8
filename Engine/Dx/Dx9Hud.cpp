// The performance overlay of the Direct3D 9 back-end: the shared overlay over this back-end's
// record and calls.
#include "Engine/Dx/Dx9Twin.h"
#include "Engine/Dx/DxTwinHud.h"

namespace IDx9 {

namespace {
using Api = Dx9TwinApi;
}  // namespace

DxPerfHud* DxHudCreate(Dx9Device* device) {
    return DxTwin::HudCreate(Api::Cb, device->deviceIndex);
}
void DxHudDestroy(DxPerfHud* overlay) {
    DxTwin::HudDestroy(overlay);
}
void DxHudDraw(Dx9Device* device, DxPerfHud* overlay) {
    DxTwin::HudDraw<Api>(device, overlay);
}
void DxHudSelectGraph(DxPerfHud* overlay, bool backwards) {
    DxTwin::HudSelectGraph(overlay, backwards);
}
void DxHudToggleKey(DxPerfHud* overlay, u32 key) {
    DxTwin::HudToggleKey(overlay, key);
}
void DxHudRemoveGraph(DxPerfHud* overlay, u32 graphId) {
    DxTwin::HudRemoveGraph(overlay, graphId);
}
u32 DxHudCmdGraphData(Dx9Device* device, const void* record) {
    return DxTwin::HudCmdGraphData<Api>(device, record);
}

}  // namespace IDx9
