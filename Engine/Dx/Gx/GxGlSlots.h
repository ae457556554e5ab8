// Vertex attribute locations of the OpenGL executor's programs, one per vertex usage, shared by the
// built-in programs, the fixed-function input and translated vertex shaders.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 GX_GL_SLOT_POSITION = 0;
inline constexpr u32 GX_GL_SLOT_DIFFUSE = 1;
inline constexpr u32 GX_GL_SLOT_SPECULAR = 2;
inline constexpr u32 GX_GL_SLOT_NORMAL = 3;
inline constexpr u32 GX_GL_SLOT_BLEND_WEIGHT = 4;
inline constexpr u32 GX_GL_SLOT_BLEND_INDICES = 5;
inline constexpr u32 GX_GL_SLOT_TEXCOORD0 = 6;  // texture coordinates n at 6 + n, n < 8
inline constexpr u32 GX_GL_SLOT_TEXCOORDS = 8;
inline constexpr u32 GX_GL_SLOT_POINT_SIZE = 14;
