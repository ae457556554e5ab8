// The Direct3D 9 record's light slots, in the form the draw path turns into shader constants.
#pragma once
#include "Engine/Dx/Dx9Device.h"

namespace IDx9 {

// Beyond this a range means "no limit"; a NaN far distance gets it too.
inline constexpr float DX9_LIGHT_MAX_RANGE = 1e19f;
inline constexpr float DX9_LIGHT_FALLOFF_SCALE = 32.0f;

struct Dx9LightSlot {
    u32 type;  // 0 directional, else point
    float vector[3];  // position or direction
    float diffuse[4];  // red, green, blue, 0
    float ambient[4];
    float falloff;
    float range;
};

// The slots (DX9_LIGHT_SLOTS of them), made zeroed on first use; freed with the record.
Dx9LightSlot* Dx9Lights(Dx9Device* device);
void Dx9LightsFree(Dx9Device* device);

}  // namespace IDx9
