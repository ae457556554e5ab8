// Lights of the Direct3D 8 back-end: each light record becomes a fixed-function light, set on the
// device and cached for the draw path.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/Dx8Device.h"
#include "Engine/Gr/GrCommand.h"

namespace {

constexpr u32 LIGHT_POINT = 1;
constexpr u32 LIGHT_DIRECTIONAL = 3;
// Beyond this a distance means "no limit"; a NaN far distance gets it too.
constexpr float MAX_RANGE = 1e19f;
constexpr float FALLOFF_SCALE = 32.0f;
constexpr u32 TS_VIEW = 2;
constexpr u32 TS_PROJECTION = 3;
// The adapters that light wrongly unless both transforms are the identity when a light is set.
constexpr u32 COMPAT_LIGHT_IDENTITY = 0x800000;

}  // namespace

u32 DxCmdLight(DxDevice* device, const void* record) {
    if (!device || !device->device) {
        EdErrorAssert("", "DxLight", 24);
        return GR_RESULT_NO_DEVICE;
    }
    if (device->lost) return GR_RESULT_DEVICE_LOST;
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_LIGHT);
    const u32 slot = GrCmdGetU32(record, GR_LIGHT_OFS_SLOT);
    const bool point = GrCmdGetU32(record, GR_LIGHT_OFS_TYPE) != 0;
    D3DLIGHT8 light = {};
    light.Type = point ? LIGHT_POINT : LIGHT_DIRECTIONAL;
    light.Diffuse = {GrCmdGetF32(record, GR_LIGHT_OFS_DIFFUSE + 8), GrCmdGetF32(record, GR_LIGHT_OFS_DIFFUSE + 4),
                     GrCmdGetF32(record, GR_LIGHT_OFS_DIFFUSE), 0.0f};
    light.Ambient = {GrCmdGetF32(record, GR_LIGHT_OFS_AMBIENT + 8), GrCmdGetF32(record, GR_LIGHT_OFS_AMBIENT + 4),
                     GrCmdGetF32(record, GR_LIGHT_OFS_AMBIENT), 0.0f};
    const D3DVECTOR v = {GrCmdGetF32(record, GR_LIGHT_OFS_VECTOR), GrCmdGetF32(record, GR_LIGHT_OFS_VECTOR + 4),
                         GrCmdGetF32(record, GR_LIGHT_OFS_VECTOR + 8)};
    if (point) {
        light.Position = v;
    } else if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f) {
        // Map data can make one. Drawn as the other back-end draws it: no diffuse light.
        LogPrintA(2, "Directional light %u has no direction; its diffuse colour is dropped.", slot);
        light.Direction = {0.0f, 0.0f, 1.0f};
        light.Diffuse = {0.0f, 0.0f, 0.0f, 0.0f};
    } else {
        light.Direction = v;
    }
    const float near = GrCmdGetF32(record, GR_LIGHT_OFS_REACH);
    if (point && near < MAX_RANGE) {
        const float far = GrCmdGetF32(record, GR_LIGHT_OFS_RADIUS);
        light.Attenuation1 = FALLOFF_SCALE / far;
        light.Range = far <= MAX_RANGE ? far : MAX_RANGE;
    } else {
        light.Attenuation0 = 1.0f;
        light.Range = MAX_RANGE;
    }
    if (device->adapter.compatFlags & COMPAT_LIGHT_IDENTITY) {
        D3DMATRIX identity = {};
        for (u32 i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
        device->device->SetTransform(TS_VIEW, &identity);
        device->device->SetTransform(TS_PROJECTION, &identity);
    }
    const HRESULT hr = device->device->SetLight(slot, &light);
    if (FAILED(hr)) DxReportFailed(hr, "DxLight", 91);
    // The core assigns slots 0-31; anything else is its own fault, not outside input.
    if (slot >= DX8_LIGHT_SLOTS) EdErrorAssert("", "DxLight", 94);
    device->lights[slot] = light;
    device->lightEnableMask &= ~(1u << slot);
    device->lightSetChanged = 1;
    return GR_RESULT_OK;
}
