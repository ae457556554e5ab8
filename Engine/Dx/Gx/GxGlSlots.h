// Vertex attribute locations of the OpenGL executor, one per vertex usage: the fixed-function path
// feeds them from the vertex format, and a translated vertex shader reads each input at the slot of
// the usage it declares.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 POSITION_SLOT = 0;
inline constexpr u32 COLOUR_SLOT = 1;  // diffuse
inline constexpr u32 SPECULAR_SLOT = 2;
inline constexpr u32 NORMAL_SLOT = 3;
inline constexpr u32 BLEND_WEIGHT_SLOT = 4;
inline constexpr u32 BLEND_INDICES_SLOT = 5;
inline constexpr u32 TEXCOORD0_SLOT = 6;  // texture coordinates 0-7 at 6-13
inline constexpr u32 TEXCOORD_SLOTS = 8;
inline constexpr u32 POINT_SIZE_SLOT = 14;
