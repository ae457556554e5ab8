// Shared inside the overlays' library only.
#pragma once
#include "Base/rtl/Types.h"

struct HandleRecord;

// FrameFade flags: the frame goes when the fade ends; the start value is applied at once.
inline constexpr u32 GM_HUD_FADE_DESTROY = 1;
inline constexpr u32 GM_HUD_FADE_SET_START = 4;

// A material of one colour texture (0xAARRGGBB) with the blend operation: a new reference, null when
// the renderer refused it.
HandleRecord* GmHudColourMaterial(u32 colour, u32 blend);
// Sets a picture control's material over the whole frame (texture coordinates 0..1).
void GmHudSetPicture(u32 frame, HandleRecord* material);
