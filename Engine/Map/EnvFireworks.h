// The fireworks show that the environment runs between its begin and stop. Until the show itself is
// built, the object is inert: no emitters, no light, no sound and no model, so nothing is drawn.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Types.h"

inline constexpr u32 FW_SPRITE_GROUPS = 4;

struct EnvFireworks {
    HandleRecord* model = nullptr;
    u32 palette = 0;  // 0 selects the first palette, anything else the second
};

// textures: the four sprite group texture names; sound may be null. Names are read only during the
// call.
EnvFireworks* FwCreate(const char16_t* const textures[FW_SPRITE_GROUPS], const char16_t* sound,
                       i32 paletteFlag);
// Null is allowed.
void FwDestroy(EnvFireworks* fireworks);
void FwUpdate(EnvFireworks* fireworks, float dt, const Vec3& camera, const Vec3& view);
// Appends the model, when there is one.
void FwAppendModel(EnvFireworks* fireworks, Array<HandleRecord*>* models);
