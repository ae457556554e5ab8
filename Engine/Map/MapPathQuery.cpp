// The map's doors to its path component: data currency, the prop plane switch and the obstacle
// trace. Other modules reach the path planes only through these.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/PrApi.h"

namespace {

bool s_currentWithoutPath = true;

PathComponent* CurrentPath() {
    MapRecord* record = MapGetCurrent();
    return record ? static_cast<PathComponent*>(record->path) : nullptr;
}

}  // namespace

bool MapIsPathDataCurrent() {
    const PathComponent* path = CurrentPath();
    return path ? PathIsDataCurrent(path) != 0 : s_currentWithoutPath;
}

void MapSetLeastStateForTest(bool pathDataCurrent) {
    s_currentWithoutPath = pathDataCurrent;
}

void MapSetPropPlaneEnabled(u32 propId, u32 planeNumber, u32 enable) {
    MapRecord* record = MapGetCurrent();
    PathComponent* path = CurrentPath();
    if (!path || !record->props) return;
    const u32 prop = PropsFindById(static_cast<const Props*>(record->props), propId);
    if (prop == 0xFFFFFFFF) return;
    // Plane 0 is the ground: the prop has no such plane.
    const u32 plane = PathFindPropPlane(path, prop, planeNumber);
    if (plane == 0) return;
    if (enable)
        PathEnablePlane(path, plane);
    else
        PathDisablePlane(path, plane);
}

float MapTraceObstacles(const float* origin2, const float* direction2, float radius,
                        const PartitionRect& window, float* centreOut2, float* radiusOut) {
    ASSERT(origin2 && direction2 && centreOut2 && radiusOut);
    PathComponent* path = CurrentPath();
    if (!path) {
        centreOut2[0] = centreOut2[1] = INFINITY;
        *radiusOut = 0.0f;
        return INFINITY;
    }
    float rect[4];
    MapGetRect(rect);
    const PartitionRect extent{rect[0], rect[1], rect[2], rect[3]};
    return PathTraceObstacles(path, extent, origin2, direction2, radius, window, centreOut2, radiusOut);
}
