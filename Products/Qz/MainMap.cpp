// The map's entries in the service tables of the modules built before it: agents, characters,
// gadgets and sound reach the map only through these.
#include <bit>
#include <cmath>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Gadget/GdCliApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Sound/SndApi.h"
#include "Products/Qz/MainCli.h"
#include "Text/ConstColor.h"

namespace {

PathPosition ToPath(const AgPosition& p) {
    return {p.x, p.y, p.plane, nullptr};
}

AgPosition ToAgent(const PathPosition& p) {
    return {p.x, p.y, p.plane, 0};
}

void CopyWaypoints(const std::vector<PathPosition>& from, u32 count, AgPosition* out) {
    for (u32 i = 0; i < count; ++i) out[i] = ToAgent(from[i]);
}

// Without a map the agents keep the open plane they had before the map took these entries.
f32 TraceObstacles(const AgPosition* p, const f32* velocity2, f32 radius, const f32* region4, f32* contact2,
                   f32* reach) {
    if (!MapIsLoaded()) {
        contact2[0] = p->x;
        contact2[1] = p->y;
        *reach = 0.0f;
        return INFINITY;
    }
    const float origin[2] = {p->x, p->y};
    const PartitionRect window{region4[0], region4[1], region4[2], region4[3]};
    return MapTraceObstacles(origin, velocity2, radius, window, contact2, reach);
}

u32 IsPointPathable(const AgPosition* p) {
    if (!MapIsLoaded()) return 1;
    const PathPosition point = ToPath(*p);
    return MapIsPointPathable(&point) ? 1 : 0;
}

void WalkDirection(const AgPosition* start, const f32* direction2, u32 flag, u32 limit, u32* count,
                   AgPosition* out) {
    if (!MapIsLoaded()) {
        out[0] = AgPosition{start->x + direction2[0], start->y + direction2[1], start->plane, 0};
        *count = 1;
        return;
    }
    *count = 0;
    if (!limit) return;
    const PathPosition from = ToPath(*start);
    std::vector<PathPosition> waypoints(limit);
    MapWalkDirection(&from, direction2, flag, limit, count, waypoints.data());
    CopyWaypoints(waypoints, *count, out);
}

f32 GetPathLength(const AgPosition* a, const AgPosition* b, f32 limit) {
    if (!MapIsLoaded()) {
        const f32 dx = b->x - a->x, dy = b->y - a->y;
        return std::sqrt(dx * dx + dy * dy);
    }
    const PathPosition from = ToPath(*a), to = ToPath(*b);
    return MapGetPathLength(&from, &to, limit, 0);
}

void FindPath(const AgPosition* start, const AgPosition* goal, f32 searchDistance, u32 limit, u32* count,
              AgPosition* out) {
    if (!MapIsLoaded()) {
        out[0] = *goal;
        *count = 1;
        return;
    }
    *count = 0;
    if (!limit) return;
    const PathPosition from = ToPath(*start), to = ToPath(*goal);
    std::vector<PathPosition> waypoints(limit);
    MapFindPath(&from, &to, searchDistance, limit, count, waypoints.data());
    CopyWaypoints(waypoints, *count, out);
}

// The colour record holds brightness, contrast, hue, saturation and value as five words.
void SetTint(u32 propKey, const ConstColorRecord* colour) {
    float values[5] = {};
    if (colour)
        for (u32 i = 0; i < 5; ++i) values[i] = std::bit_cast<float>(LeRead32(colour->bytes + 4 * i));
    MapPropSetColorAdjust(propKey, values);
}

// Five zero words select colour entry 0, "none".
void ResetTint(u32 propKey, u32) {
    const float none[5] = {};
    MapPropSetColorAdjust(propKey, none);
}

// The props' hook passes a texture handle where the gadgets' callback takes a plain pointer; the
// gadget module hands one callback for every team source.
GdTeamTintProc s_teamTint = nullptr;

void TeamTintHook(HandleRecord* texture, u32 key, u32 flag) {
    if (s_teamTint) s_teamTint(texture, key, flag);
}

void SetTeamSource(u32 propKey, u32 teamKey, GdTeamTintProc callback) {
    s_teamTint = callback;
    MapPropSetTextureHook(propKey, teamKey, callback ? TeamTintHook : nullptr);
}

bool QuerySight(const float* from3, const float* to3, u32 flags, float* fraction) {
    return MapQuerySight(from3, to3, flags, fraction, 0.0f) != 0;
}

}  // namespace

f32 MainMapGetAltitude(const f32* point3, f32 scale) {
    // The plane travels as a float from the server: anything but a plane number finds the ground.
    const f32 word = point3[2];
    const u32 plane = word >= 0.0f && word < 4294967296.0f ? static_cast<u32>(word) : 0;
    return MapGetAltitude(MapGroundPoint{point3[0], point3[1], plane, 0}, scale);
}

void MainMapFillServices(AgServices* agent, CharServices* character, GdServices* gadget) {
    if (agent) {
        agent->mapTraceObstacles = TraceObstacles;
        agent->mapIsPointPathable = IsPointPathable;
        agent->mapWalkDirection = WalkDirection;
        agent->mapGetPathLength = GetPathLength;
        agent->mapFindPath = FindPath;
    }
    if (character) character->MapGetAltitude = MainMapGetAltitude;
    if (gadget) {
        gadget->MapPropPlaySequence = MapPropPlaySequence;
        gadget->MapPropSetTint = SetTint;
        gadget->MapPropResetTint = ResetTint;
        gadget->MapPropSetTeamSource = SetTeamSource;
        gadget->MapPropSetPathFlag = MapSetPropPlaneEnabled;
        gadget->MapPropSetState = MapSetSightBlocker;
    }
}

const SndMapServices* MainMapSoundServices() {
    static constexpr SndMapServices SERVICES = {MapIsLoaded, QuerySight};
    return &SERVICES;
}
