// Vertex attribute locations of the OpenGL executor, one per vertex usage, shared by the built-in
// programs and translated vertex shaders (an input is bound to the slot of the usage it declares).
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 GX_SLOT_POSITION = 0;
inline constexpr u32 GX_SLOT_DIFFUSE = 1;
inline constexpr u32 GX_SLOT_SPECULAR = 2;
inline constexpr u32 GX_SLOT_NORMAL = 3;
inline constexpr u32 GX_SLOT_BLEND_WEIGHT = 4;
inline constexpr u32 GX_SLOT_BLEND_INDICES = 5;
inline constexpr u32 GX_SLOT_TEXCOORD0 = 6;  // texture coordinates 0 to 7 follow in order
inline constexpr u32 GX_TEXCOORD_SLOTS = 8;
inline constexpr u32 GX_SLOT_POINT_SIZE = 14;
inline constexpr u32 GX_SLOTS = 15;
