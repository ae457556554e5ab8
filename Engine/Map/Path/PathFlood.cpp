// The walkable ground of plane 0 derived from the terrain's heights.
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Services/GridWalk.h"

PathFloodThresholds PathFloodThresholdsOf(u32 formatLevel) {
    if (formatLevel < 2) return {0.5235988f, 0.6108652f, 0.2617994f};
    return {0.6981317f, 0.7853982f, 0.1745329f};
}

bool PathFloodOutline(u32, const u32*, const float*, const float*, u32, u32, const float*, u32, const float*,
                      Array<PathBuildSegment>*) {
    return false;
}

u32 PathFloodSimplify(PathOutlinePoint*, u32, GridWalk*, const PathFloodTri*, u32) {
    return 0;
}

void PathFloodShuffle(Array<PathBuildSegment>*) {}
