// Records of the model combine (ModelCombineData, ModelInstance.h), one set per call.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"

namespace MdlCombine {

// A bone group of one output mesh: at most 4 bones, sorted.
struct GroupData {
    u32 count;
    u32 bones[4];
    u32 hash;
    bool used;
    i32 number;             // in the mesh, -1 until numbered
    std::vector<u32> runs;  // CopyVertex runs that use it
};

// A run of vertices of one group copied from an input mesh.
struct CopyVertex {
    u32 first;  // source vertex
    u32 out;    // output vertex
    u32 count;
    u32 mesh;   // input mesh within its batch
    u32 group;  // the batch's group
    i32 seam;   // the seam vertex it copies, -1 for none
};

// A vertex that several parts share; every copy takes its position and normal.
struct SeamVertex {
    u32 key[2];
    float position[3];
    float weight;
    float normal[3];
    std::vector<u32> groups;  // SeamGroup links
    std::vector<u32> cmds;    // SeamCopyCmd commands
};

// A bone group that a copy of a seam vertex uses.
struct SeamGroup {
    u32 batch;
    u32 group;
};

// The copies of one seam vertex in one batch whose texture coordinates agree: they move between
// groups together.
struct SeamCopyCmd {
    u32 first;                // CopyVertex run
    std::vector<u32> further;  // further CopyVertex runs
    u32 group;
    u32 batch;
};

}  // namespace MdlCombine
