// Segments from map data: whatever outlines the bytes describe (crossing, touching, overlapping,
// degenerate, with portals into this or other planes), the plane builder either fails the plane
// or builds one whose written record imports, never failing a check. Coordinates are small
// integers and halves so that coincident and collinear cases are common.
#include <vector>

#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/tests/support/PathTestSegments.h"
#include "Tools/ContentKit/PathTestWriter.h"
#include "fuzz/FuzzUtil.h"

namespace {

constexpr size_t SEGMENT_BYTES = 5;  // four coordinates and a portal byte
constexpr size_t SEGMENTS_MAX = 400;

double Coord(u8 b) {
    return (i8(b) >> 1) + ((b & 1) ? 0.5 : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 3) return 0;
    const u32 plane = data[0] & 1;
    const PathSeed seed{Coord(data[1]), Coord(data[2]), u16(plane)};
    data += 3;
    size -= 3;
    std::vector<PathBuildSegment> segments;
    for (size_t i = 0; i + SEGMENT_BYTES <= size && segments.size() < SEGMENTS_MAX; i += SEGMENT_BYTES) {
        const double x0 = Coord(data[i]), y0 = Coord(data[i + 1]), x1 = Coord(data[i + 2]),
                     y1 = Coord(data[i + 3]);
        if (x0 == x1 && y0 == y1) continue;  // the gatherer never makes zero-length segments
        const u8 p = data[i + 4];
        segments.push_back(PathTestSegment(x0, y0, x1, y1, p < 2 ? u16(p) : PATH_PORTAL_NONE, u16(plane)));
    }
    const PathPortalSource sources[2] = {{u16(plane), u16(plane), 1, PATH_PORTAL_FROM_LEFT, {}},
                                         {u16(plane), u16(1 - plane), 2, PATH_PORTAL_FROM_RIGHT, {}}};
    PathSpanTable spans;
    PathSpanTableInit(&spans);
    PathBuilder b;
    PathBuilderInit(&b);
    const u32 ok =
        PathBuildRun(&b, plane, u32(segments.size()), segments.data(), 2, sources, 1, &seed, nullptr, &spans);
    Array<u8> out;
    const u32 written = PathPlaneWrite(&b, &out, MAP_CODE_BLOATED);
    PathBuilderFree(&b);
    PathSpanTableFree(&spans);
    if (!ok || !written || plane) return 0;
    // The portal into plane 1 needs that plane to exist: an empty one.
    Array<u8> empty;
    PathTestWritePlane(PathTestPlane{}, &empty);
    PathTestSet set;
    set.rawPlanes = {std::vector<u8>(out.begin(), out.end()), std::vector<u8>(empty.begin(), empty.end())};
    set.propTable = {0, 1};
    PathTestComponent c = PathTestImport(set);
    FuzzCheck(c != nullptr);
    return 0;
}
