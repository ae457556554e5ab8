/*
 * Turns a light command into a slot of a table that hangs off the device and is allocated by the
 * first light. Each command overwrites the whole slot, so nothing of an earlier light survives.
 * Freeing nulls the pointer, so a later light starts again with a zeroed table.
 */
#include "Engine/Dx/Dx9Light.h"

#include "Base/rtl/EdError.h"
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Gr/GrCommand.h"

namespace IDx9 {

Dx9LightSlot* Dx9Lights(Dx9Device* device) {
    if (!device->lights) device->lights = new Dx9LightSlot[DX9_LIGHT_SLOTS]{};
    return device->lights;
}

void Dx9LightsFree(Dx9Device* device) {
    delete[] device->lights;
    device->lights = nullptr;
}

u32 Dx9CmdLight(Dx9Device* device, const void* record) {
    ASSERT(device);
    ASSERT(GrCmdSize(record) >= GR_CMD_SIZE_LIGHT);
    // The core assigns slots 0-31; anything else is its own fault, not outside input.
    const u32 slot = GrCmdGetU32(record, GR_LIGHT_OFS_SLOT);
    ASSERT(slot < DX9_LIGHT_SLOTS);
    Dx9LightSlot& s = Dx9Lights(device)[slot];
    s.type = GrCmdGetU32(record, GR_LIGHT_OFS_TYPE);
    for (u32 i = 0; i < 3; ++i) {
        s.vector[i] = GrCmdGetF32(record, GR_LIGHT_OFS_VECTOR + 4 * i);
        // The record holds colours in the opposite order: red, at i = 0, is read 8 bytes in.
        s.diffuse[i] = GrCmdGetF32(record, GR_LIGHT_OFS_DIFFUSE + 4 * (2 - i));
        s.ambient[i] = GrCmdGetF32(record, GR_LIGHT_OFS_AMBIENT + 4 * (2 - i));
    }
    s.diffuse[3] = s.ambient[3] = 0.0f;
    const float far = GrCmdGetF32(record, GR_LIGHT_OFS_RADIUS);
    s.falloff = DX9_LIGHT_FALLOFF_SCALE / far;
    s.range = far <= DX9_LIGHT_MAX_RANGE ? far : DX9_LIGHT_MAX_RANGE;
    return GR_RESULT_OK;
}

}  // namespace IDx9
