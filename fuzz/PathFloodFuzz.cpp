// Heights, seeds and portal points from map data: whatever the terrain (cliffs, pits, water, flat
// runs that make collinear and doubling-back loops), the outline appends closed loops of
// non-degenerate plane-0 segments, each upper end first, never failing a check. Heights and
// coordinates are coarse so that level ground and exact collinearity are common.
#include <map>
#include <utility>
#include <vector>

#include "Engine/Map/Path/PathApi.h"
#include "fuzz/FuzzUtil.h"

namespace {

constexpr u32 SIDE_MAX = 24;

struct Reader {
    const u8* data;
    size_t size;
    u8 Next() {
        if (!size) return 0;
        --size;
        return *data++;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    Reader r{data, size};
    const u32 w = 1 + r.Next() % SIDE_MAX, h = 1 + r.Next() % SIDE_MAX;
    const u32 mode = r.Next();
    const u32 level = mode & 3, flags = (mode >> 2) & 1;
    const u32 seedCount = (mode >> 3) & 3, portalCount = 2 * ((mode >> 5) & 3);
    std::vector<float> heights(size_t(w) * h);
    for (float& z : heights) z = float(i8(r.Next())) * 16.0f;
    const float corner[2] = {-96.0f * 3, 96.0f * float(h)};
    // Points on a 24-unit lattice around the field, some outside it.
    const auto coord = [&](float lo) { return lo + 24.0f * float(i8(r.Next())); };
    std::vector<float> seeds, portals;
    for (u32 i = 0; i < seedCount; ++i) seeds.insert(seeds.end(), {coord(0), coord(96.0f * float(h) / 2)});
    for (u32 i = 0; i < portalCount; ++i)
        portals.insert(portals.end(), {coord(0), coord(96.0f * float(h) / 2)});
    const u32 counts[2] = {w, h};
    Array<PathBuildSegment> out;
    // The grid and the point counts are always acceptable here: a refusal would be a tracing fault.
    FuzzCheck(PathFloodOutline(level, counts, heights.data(), corner, flags, seedCount, seeds.data(),
                               portalCount, portals.data(), &out));
    // Every end point of a set of closed loops is met an even number of times.
    std::map<std::pair<double, double>, u32> degree;
    for (const PathBuildSegment& s : out) {
        FuzzCheck(s.plane == 0 && s.portal == PATH_PORTAL_NONE);
        FuzzCheck(s.dx != 0 || s.dy != 0);
        FuzzCheck(s.uy > s.ly || (s.uy == s.ly && s.ux > s.lx));
        FuzzCheck(s.lx - s.ux == s.dx && s.ly - s.uy == s.dy);
        ++degree[{s.ux, s.uy}];
        ++degree[{s.lx, s.ly}];
    }
    for (const auto& [point, n] : degree) FuzzCheck(n % 2 == 0);
    return 0;
}
