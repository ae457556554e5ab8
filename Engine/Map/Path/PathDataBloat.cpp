// The conversion of the stored Path chunk into the expanded one: the trapezoid maps are built anew
// from the map's terrain, collision chains and pathable props.
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/PathSegment.h"

u32 PathBloat(u32, const float*, u32, u32, const void*, const TrnTerrain*, const Props*, void*,
              const Collision*, MsProgress*, Array<u8>*) {
    return 0;
}

bool PathGatherSources(PathBloatContext*) {
    return false;
}

void PathSegmentsFromVertices(PathBloatContext*, const PathSegment*, u32) {}

void PathSegmentAdd(PathBloatContext*, const PathSegment&, const PathSegment&, u32) {}

u32 PathBuildPlanes(u32, u32, const Array<PathBuildSegment>&, const Array<PathPortalSource>&,
                    const Array<PathSeed>&, MsProgress*, Array<u8>*) {
    return 0;
}
