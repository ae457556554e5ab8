// Link points of a model: the positions of its link locations with one id, through a scratch list
// that every helper leaves empty.
#include "Base/rtl/EdError.h"
#include "Engine/AgentView/AvInternal.h"

namespace {

// Grows by 21 points at a time.
Array<Vec3>& Scratch() {
    static Array<Vec3> points(21);
    return points;
}

}  // namespace

bool AvModelGetLinkPoint(HModel model, u32 linkId, float* out3) {
    AvReport("AvModelGetLinkPoint", model, linkId, out3);
    Array<Vec3>& points = Scratch();
    ASSERT(points.Count() == 0);
    ModelGetLinkLocations(model, linkId, &points, nullptr);
    const bool found = points.Count() != 0;
    const Vec3 p = found ? points[0] : Vec3{0, 0, 0};
    out3[0] = p.x;
    out3[1] = p.y;
    out3[2] = p.z;
    points.Clear();
    return found;
}

bool AvModelGetLinkPoints(HModel model, u32 linkId, u32 count, float* out) {
    AvReport("AvModelGetLinkPoints", model, linkId, count, out);
    Array<Vec3>& points = Scratch();
    ASSERT(points.Count() == 0);
    ModelGetLinkLocations(model, linkId, &points, nullptr);
    const bool enough = points.Count() >= count;
    for (u32 i = 0; enough && i < count; ++i) {
        out[3 * i] = points[i].x;
        out[3 * i + 1] = points[i].y;
        out[3 * i + 2] = points[i].z;
    }
    points.Clear();
    return enough;
}
