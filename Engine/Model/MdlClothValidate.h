// Simulation meshes of cloth: every edge must be reachable from a locked vertex, or the cloth
// would have parts that nothing holds.
#pragma once
#include "Base/rtl/Types.h"

// True when the mesh (vertex count, index count, indices, locked count) has triangles, all locked
// vertices 0..locked-1 appear in it and every edge is connected to a locked vertex. The first
// unconnected edge is logged ("Cloth edge (%u, %u) is not connected to a locked vertex.", level 2).
// Indices at or beyond the vertex count refuse the mesh.
bool MdlClothValidate(u32 vertices, u32 indexCount, const u16* indices, u32 locked);
