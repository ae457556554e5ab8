// The two large conversions of a stored model, shared by the expansion and its tests.
#pragma once
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Types.h"

// A stored chunk above this is refused: its expansion (a few times its size) must fit the 32-bit
// sizes of chunks and arrays.
inline constexpr u32 MDL_BLOAT_STORED_CHUNK_MAX = 64u << 20;

// Stored 3000 -> bloated 4000, appended to out. False when a section is short or invalid (the
// caller empties out and reports); an empty or absent chunk appends nothing and succeeds.
bool MdlBloatGeometry(const u8* chunk, u32 size, Array<u8>* out);

// What the animation conversion hands to the collision stream and to chunk 4008.
struct MdlBloatAnimExtras {
    std::vector<u8> bounds;  // the 16-byte bound records
    u32 boundCount = 0;
    u32 sourceCount = 0;            // borrowed sources combined (0: no chunk 4008)
    std::vector<char16_t> names;    // their names, each terminated
};

// Stored 3001 -> bloated 4001 (with the combination of the sources the stored file lists), appended
// to out. name is the model's name for the source walk.
bool MdlBloatAnimation(u32 fileId, const char16_t* name, HRiff stored, const u8* chunk, u32 size, Array<u8>* out,
                       MdlBloatAnimExtras* extras);

// A scripted reduction for tests: the reduced list for a parameter, or false for none. Null
// restores the mesh reduction.
using MdlBloatReducer = bool (*)(const u16* indices, u32 count, float parameter, Array<u16>* out);
void MdlBloatSetReducerForTest(MdlBloatReducer reducer);
