// Expanded path chunks from the archive: whatever the bytes, the import either builds a component
// or returns null, never failing a check or reading past the chunk; what it builds answers point
// location, routes, walks and obstacle queries on every plane without failing a check either.
#include <algorithm>
#include <vector>

#include "Engine/Map/Path/PathApi.h"
#include "fuzz/FuzzUtil.h"

namespace {

void Locate(PathComponent* c, float x, float y, u32 plane) {
    const PathPosition in{x, y, plane, nullptr};
    PathPosition out{};
    PathTrapezoid* t = PathLocate(c, &in, &out);
    FuzzCheck(out.trap == t && out.plane == plane && c->visited.count == 0);
}

// Routes and walks over whatever was imported end, and leave the search state empty.
void Route(PathComponent* c, const PathTrapezoid& from, const PathTrapezoid& to, u32 plane) {
    const PathPosition start{(from.topLeftX + from.bottomRightX) / 2, (from.topY + from.bottomY) / 2, plane, nullptr};
    PathPosition out[8];
    u32 count = 0;
    PathSearch(c, &start, (to.topLeftX + to.bottomRightX) / 2, (to.topY + to.bottomY) / 2, plane, 1e6f, 8, &count, out);
    FuzzCheck(count <= 8 && c->searchNodes.Count() == 0 && PriQCount(&c->open) == 0);
    for (u32 stop = 0; stop < 2; ++stop) {
        PathDirWalk(c, &start, 0.6f, -0.8f, 500, stop, 8, &count, out);
        FuzzCheck(count <= 8);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // An exact-size heap copy, so that any read past the end is seen.
    const std::vector<u8> chunk(data, data + size);
    const u32 params[4] = {1, 2, 3, 4};
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    PathComponent* c = PathImport(params, u32(chunk.size()), chunk.data(), &progress);
    FuzzCheck(progress.ranges.Count() == 1);
    if (!c) return 0;
    const PathMapSet* set = c->set;
    FuzzCheck(c->trapWords.Count() == set->trapTotal && c->mapFlags.Count() == set->maps.Count());
    for (u32 plane = 0; plane <= set->maps.Count(); ++plane) {
        const PathMap* m = plane < set->maps.Count() ? &set->maps[plane] : nullptr;
        const u32 n = m ? std::min<u32>(m->trapCount, 8) : 0;
        Locate(c, 0, 0, plane);
        for (u32 i = 0; i < n; ++i) {
            const PathTrapezoid& t = m->traps[i];
            Locate(c, (t.topLeftX + t.bottomRightX) / 2, (t.topY + t.bottomY) / 2, plane);
            Locate(c, t.topLeftX - 20, t.topY + 20, plane);
            Locate(c, t.bottomRightX + 45, t.bottomY, plane);
            Route(c, t, m->traps[(i * 7 + 3) % m->trapCount], plane);
        }
    }
    const PathObstacleGrid& g = set->obstacles;
    const PartitionRect extent = {0, 0, float(g.columns) * PATH_OBSTACLE_CELL, float(g.rows) * PATH_OBSTACLE_CELL};
    for (u32 i = 0; i < std::min<u32>(g.records.Count(), 8); ++i) {
        const PathObstacle& o = g.records[i];
        const float at[2] = {o.x, o.y}, from[2] = {o.x - 300, o.y + 200}, dir[2] = {3, -2};
        PathObstacleContains(&g, extent, at);
        float centre[2], radius;
        PathObstacleRay(&g, extent, from, dir, 10, extent, centre, &radius);
    }
    PathDestroyComponent(c);
    return 0;
}
