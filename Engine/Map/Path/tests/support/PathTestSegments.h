// Build segments for the plane builder's tests: two end points in any order.
#pragma once
#include <utility>

#include "Engine/Map/Path/PathApi.h"

inline PathBuildSegment PathTestSegment(double x0, double y0, double x1, double y1,
                                        u16 portal = PATH_PORTAL_NONE, u16 plane = 0) {
    if (y1 > y0 || (y1 == y0 && x1 > x0)) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    return PathBuildSegment{x0, y0, x1, y1, x1 - x0, y1 - y0, plane, portal};
}
