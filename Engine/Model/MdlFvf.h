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

// Model code of a mesh and, in *stride, its vertex size. The normal comes with the position; a
// bone index is added for the bone flag or for more than one group. At most 8 texture sets.
u32 MdlFvfMake(bool position, bool secondSet, bool thirdSet, bool boneFlag, u32 texSets, u32 groups, u32* stride);

// Byte offset of a component (its renderer bit) inside a vertex of a renderer code.
u32 MdlFvfOffset(u32 rendererCode, u32 bit);

// Separate component arrays of one mesh, for MdlFvfInterleave. Arrays of components the code lacks
// may be null.
struct MdlFvfSources {
    const float* positions = nullptr;  // 3 per vertex
    const float* normals = nullptr;
    const float* secondSet = nullptr;
    const float* thirdSet = nullptr;
    const float* const* texSets = nullptr;  // per set: 2 per vertex
    u32 groups = 0;
    const u16* groupCounts = nullptr;  // runs of vertices; vertex v of run g gets bone index g
};

// Fills vertices x stride bytes of dst, component by component as the renderer code orders them.
// A run of group vertices reaching past the vertex count is cut there; vertices after the last run
// keep what dst held.
void MdlFvfInterleave(u8* dst, u32 rendererCode, u32 stride, u32 vertices, const MdlFvfSources& src);

// Whether every texture coordinate of vertex a lies within 1/256 of the same value of vertex b.
// The code is the mesh's renderer code and must hold a texture set.
bool MdlFvfTexCoordsEqual(u32 rendererCode, u32 stride, const u8* a, const u8* b);
