// Model vertex formats: the 16-bit code that meshes in model files carry, and its conversion to
// the renderer's vertex format, whose bit order fixes the component order inside a vertex.
#pragma once
#include "Base/rtl/Types.h"

// Model code bits: 0-3 as the renderer's (position, bone index, normal, colour), 4-11 texture sets
// 0-7, 12 and 13 the second and third vector sets.
inline constexpr u32 MDL_FVF_MODEL_MASK = 0x3FFF;

// Renderer code of a model code, kept to 16 bits.
constexpr u32 MdlFvfToRenderer(u32 model) {
    return ((model & 0xF) | ((model >> 4) << 8) | (((model >> 12) << 4) & 0x30)) & 0xFFFF;
}
