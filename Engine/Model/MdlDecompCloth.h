// Cloth records: the stored record of the tool chain (31-byte head) and the bloated record the
// client derives from it (46-byte head: constraint edges, a reduced simulation mesh and the
// bindings of the vertices left out of it).
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

inline constexpr u32 MDL_CLOTH_STORED_HEAD_BYTES = 31;
inline constexpr u32 MDL_CLOTH_HEAD_BYTES = 46;
inline constexpr u32 MDL_CLOTH_SPARE_BYTES = 36;   // the 36-byte records the renderer's cloth reads
inline constexpr u32 MDL_CLOTH_WEIGHT_BYTES = 3;   // u16 vertex number, byte weight
inline constexpr u32 MDL_CLOTH_BINDING_BYTES = 18; // three f32 weights, three u16 vertices
inline constexpr u32 MDL_CLOTH_TEX_SETS_MAX = 8;

// Head flags.
enum : u32 {
    MDL_CLOTH_FLAG_UNSIMULATED = 0x02,
    MDL_CLOTH_FLAG_ALL_VALUES = 0x40,  // the per-vertex value list covers every vertex, not only locked
};

// Stored head offsets.
enum : u32 {
    MDL_CLOTH_OFF_N0 = 0,
    MDL_CLOTH_OFF_N1 = 4,
    MDL_CLOTH_OFF_MATERIAL = 8,        // u32 part number (parts, then effect parts)
    MDL_CLOTH_OFF_FLAGS = 12,
    MDL_CLOTH_OFF_WEIGHT_FACTOR = 13,  // f32
    MDL_CLOTH_OFF_ITERATIONS = 17,     // byte
    MDL_CLOTH_OFF_BENDING = 18,
    MDL_CLOTH_OFF_TEX_SETS = 19,
    MDL_CLOTH_OFF_VERTICES = 20,       // u16
    MDL_CLOTH_OFF_INDICES = 22,        // u32
    MDL_CLOTH_STORED_OFF_LOCKED = 26,  // u16
    MDL_CLOTH_STORED_OFF_SPARES = 28,  // byte
    MDL_CLOTH_STORED_OFF_WEIGHTS = 29, // u16
    // Bloated head offsets beyond the shared first 26 bytes.
    MDL_CLOTH_OFF_LOCKED = 26,         // u32
    MDL_CLOTH_OFF_SPARES = 30,         // u32
    MDL_CLOTH_OFF_WEIGHTS = 34,        // u16 W
    MDL_CLOTH_OFF_EDGES1 = 36,         // u16
    MDL_CLOTH_OFF_EDGES2 = 38,         // u16
    MDL_CLOTH_OFF_SIM_VERTICES = 40,   // u16 S
    MDL_CLOTH_OFF_SIM_INDICES = 42,    // u32 J
};

// Size of the bloated record at p by its head, or 0 when the head is short, a count is
// inconsistent (W other than 0 or V - L, S above V) or the record runs past left bytes.
u64 MdlClothRecordSize(const u8* p, u64 left);

struct MdlClothEdge {
    u16 a, b;
    float rest;
};

// Constraint edges of a triangle list: every triangle edge once as (smaller, larger) in order of
// first appearance, with the bending flag also the opposite vertices of each pair of neighbouring
// triangles; edges between two locked vertices are left out, and an edge whose rest length is not
// above 0.001 or not finite is dropped with a level-2 line. Positions start each vertex of stride.
void MdlClothBuildEdges(const u16* indices, u32 indexCount, const u8* vertices, u32 stride, u32 vertexCount,
                        u32 locked, bool bending, Array<MdlClothEdge>* out);

// Expands the stored record at the start of bytes (size bytes left) and appends the bloated record
// to out. *used receives the stored record's size. False, with nothing appended, when the stored
// record is short or names vertices, indices or counts it does not hold.
bool MdlClothExpand(const u8* bytes, u64 size, u64* used, Array<u8>* out);
