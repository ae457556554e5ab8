// Mesh reduction: adjacency of an indexed triangle mesh through welded positions and through
// identical indices, the first step of simplifying model geometry by edge collapses.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

// Indices are 16 bits.
inline constexpr u32 MESH_REDUCE_MAX_VERTICES = 65536;
// The position, three floats, starts every vertex.
inline constexpr u32 MESH_REDUCE_MIN_STRIDE = 12;
// The weld cell is this many tolerances wide.
inline constexpr float MESH_REDUCE_WELD_CELL = 10.0f;
inline constexpr i32 MESH_ADJ_NONE = -1;

// The neighbours across one triangle edge (edge k runs from corner k to corner (k + 1) % 3).
struct MeshAdjEdge {
    i32 welded = MESH_ADJ_NONE;  // through welded positions
    i32 index = MESH_ADJ_NONE;   // through identical vertex indices
};

struct MeshAdjacency {
    Array<MeshAdjEdge> edges;  // three per triangle
    // Runs of a count followed by that many vertex numbers welded together.
    Array<u16> groups;
};

// Fills `out` (emptied first); 1 when a welded directed edge occurs twice (non-manifold or
// duplicated triangles), else 0. Input it cannot take (no vertex or more than 65536, a stride below
// 12, an index count of 0 or not a multiple of 3, an index at or beyond the vertex count, a position
// whose weld cell does not fit 32 bits) is refused with a log line: 1 with an empty adjacency.
u32 MeshReduceAdjBuild(u32 stride, u32 vertexCount, const void* positions, u32 indexCount, const u16* triangles,
                       float tolerance, MeshAdjacency* out);

// The reducer: edge collapses ordered by quadric error (plus a texture-coordinate term when the
// format carries texture set 0), borders and seams held by weighted constraint planes. Triples of
// the current vertex numbers of the surviving input triangles, in input order, are appended to
// `out`; vertices are never moved or created. A mesh it cannot take (as above, a locked number at
// or beyond the vertex count, an adjacency not made for these indices) is refused with a log line:
// false and nothing appended, so the caller keeps its own list.
//
// Until the cheapest collapse costs at least `errorLimit`.
bool MeshReduceByError(u32 format, u32 vertexCount, const void* vertices, u32 indexCount, const u16* triangles,
                       u32 lockedCount, const u32* locked, const MeshAdjacency& adjacency, float errorLimit,
                       float borderWeight, float seamWeight, Array<u16>* out);
// (index count / 3 - targetTriangles) / 2 collapses (unsigned; none when the target is higher).
bool MeshReduceByCount(u32 format, u32 vertexCount, const void* vertices, u32 indexCount, const u16* triangles,
                       u32 lockedCount, const u32* locked, const MeshAdjacency& adjacency, u32 targetTriangles,
                       float borderWeight, float seamWeight, Array<u16>* out);
