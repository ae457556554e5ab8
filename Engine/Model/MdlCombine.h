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
    u32 mesh;  // input mesh within its batch
};

}  // namespace MdlCombine
