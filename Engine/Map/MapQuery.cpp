// The map's own queries: altitude, sight, the path wrappers, ray picks and footstep surfaces. Each
// takes the calling task's map; server positions reach them, so non-finite input is refused here.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Math.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapQueryInternal.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PeApi.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Map/StApi.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Model/ModelApi.h"

namespace {

// NaN fails every ordered comparison, so the range tests further down would let it pass into the
// terrain and path lookups. Callers test coordinates here first.
bool Finite2(float x, float y) {
    return std::isfinite(x) && std::isfinite(y);
}

bool Finite3(const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Null both without an engine and with an engine that holds no mesh; in either case the callers go
// on with the terrain or the path component.
PeObject* LoadedMesh(const MapRecord* record) {
    auto* engine = static_cast<PeObject*>(record->pathEngine);
    return engine && PeHasMesh(engine) ? engine : nullptr;
}

float SquaredDistance2(float ax, float ay, float bx, float by) {
    return (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
}

// The fast root (within 0.4 %, and about 0.004 for 0) measures path lengths; the walks need exact
// directions and distances, and zero tests use the squared distance.
float Distance2(float ax, float ay, float bx, float by) {
    float d = SquaredDistance2(ax, ay, bx, by);
    MathFastSqrt(&d);
    return d;
}

float ExactDistance2(float ax, float ay, float bx, float by) {
    return std::sqrt(SquaredDistance2(ax, ay, bx, by));
}

PartitionRect RectOf(const MapRecord* record) {
    return {record->params.minX, record->params.minY, record->params.maxX, record->params.maxY};
}

// The prop under a path plane. Plane numbers come from the server: one past the path planes finds
// no prop, and the caller then answers as for the ground.
bool PropOfPlane(const MapRecord* record, u32 plane, u32* propOut, u32* propPlaneOut) {
    // Without a path component the outputs stay untouched, so callers set them beforehand.
    const auto* path = static_cast<const PathComponent*>(record->path);
    if (!path) return false;
    PathGetProp(path, plane, propOut, propPlaneOut);
    return *propOut != PATH_PROP_NONE;
}

}  // namespace

MapRecord* MapCurrentOrLog(const char* entry) {
    MapRecord* record = MapGetCurrent();
    // Fades, fireworks and gadget props arrive from the server while no map is loaded: worth one
    // line per entry, not one per message.
    if (record) return record;
    // Shared by all callers, so the list of reported entries holds for the whole process and is
    // not reset when a map loads.
    static std::mutex s_lock;
    // Entries are compared by address and kept after the call, so pass string literals, not text
    // built in a buffer.
    static std::vector<const char*> s_logged;
    bool first = false;
    {
        // Search and insertion share one lock; otherwise two threads could both miss the entry and
        // both log it. The log call itself runs after the lock is released.
        const std::lock_guard<std::mutex> hold(s_lock);
        if (std::find(s_logged.begin(), s_logged.end(), entry) == s_logged.end()) {
            s_logged.push_back(entry);
            first = true;
        }
    }
    if (first) LogPrintA(1, "%s() without a current map", entry);
    return nullptr;
}

// Heights grow downwards: up is -1 in z, and the smaller altitude is the higher surface. A loaded
// mesh answers alone, without the plane or the radius. Otherwise the terrain is asked first, and a
// non-zero plane that belongs to a prop may then raise the result.
u32 MapQueryAltitude(const MapGroundPoint& point, float* out, float radius, float* normalOut3) {
    float scratch = 0.0f;
    // The queries below need somewhere to write even when the caller wants only the result or the
    // normal.
    float* altitude = out ? out : &scratch;
    *altitude = 0.0f;
    MapRecord* record = MapCurrentOrLog("MapQueryAltitude");
    if (!record || !Finite2(point.x, point.y) || !std::isfinite(radius)) return 0;
    if (PeObject* mesh = LoadedMesh(record)) {
        if (normalOut3) normalOut3[0] = 0.0f, normalOut3[1] = 0.0f, normalOut3[2] = -1.0f;
        const float xy[2] = {point.x, point.y};
        if (PeQueryAltitude(mesh, xy, altitude)) return 1;
        *altitude = 0.0f;
        return 0;
    }
    const MapParams& p = record->params;
    float x = point.x, y = point.y;
    // A point off the map is logged and then moved inside rather than refused, so it still gets
    // the altitude near the edge.
    if (x < p.minX || y < p.minY || x > p.maxX || y > p.maxY) {
        LogPrintA(2, "MapQueryAltitude() invalid params point=(%f,%f,%u) mapRect=(%f,%f,%f,%f)", x, y,
                  point.plane, p.minX, p.minY, p.maxX, p.maxY);
        // The inset is 1 unit, or the whole side of a narrower map. On a side from 0 to 100, x =
        // -5 becomes 1 and x = 200 becomes 99.
        const float mx = std::min(p.maxX - p.minX, 1.0f);
        const float my = std::min(p.maxY - p.minY, 1.0f);
        // std::clamp needs its bounds in order. On a side of 1.5 units the inset is 1 and the
        // upper bound would be 0.5, so the inner max lifts it to 1.
        x = std::clamp(x, p.minX + mx, std::max(p.minX + mx, p.maxX - mx));
        y = std::clamp(y, p.minY + my, std::max(p.minY + my, p.maxY - my));
    }
    // Starts as straight up, so a map without terrain still yields a usable normal.
    Vec3 normal{0.0f, 0.0f, -1.0f};
    u32 result = 0;
    if (const auto* terrain = static_cast<const TrnTerrain*>(record->terrain))
        result = TrnQueryAltitude(terrain, TrnDisc{x, y, radius}, altitude, normalOut3 ? &normal : nullptr)
                     ? 1
                     : 0;
    if (!result) *altitude = 0.0f;
    if (normalOut3) normalOut3[0] = normal.x, normalOut3[1] = normal.y, normalOut3[2] = normal.z;
    u32 prop = 0, propPlane = 0;
    // For plane 0, or a plane without a prop, the terrain's answer is final.
    if (point.plane == 0 || !PropOfPlane(record, point.plane, &prop, &propPlane)) return result;
    // A prop surface counts as level: the terrain's slope beneath it must not reach the caller.
    if (normalOut3) normalOut3[0] = 0.0f, normalOut3[1] = 0.0f, normalOut3[2] = -1.0f;
    if (!out) return result;
    auto* props = static_cast<Props*>(record->props);
    const float at[3] = {x, y, *out};
    float surface = 0.0f;
    // When the prop gives no surface the result is 0, yet *out keeps the terrain altitude found
    // above.
    if (!props || prop >= PropsGetCount(props) ||
        !PropsQueryAltitude(props, prop, propPlane, at, radius, &surface))
        return 0;
    *out = std::min(*out, surface);
    return 1;
}

// Drops the result code, so 0 can mean a miss or a true altitude of 0. If only the prop query
// fails, the terrain altitude under the prop is returned.
float MapGetAltitude(const MapGroundPoint& point, float radius) {
    float altitude = 0.0f;
    MapQueryAltitude(point, &altitude, radius, nullptr);
    return altitude;
}

// Terrain only: no mesh, no props, and no moving of outside points onto the map as
// MapQueryAltitude does. The plane is merely noted in the test record, which happens before any
// check, so refused calls are recorded too.
float MapGetTerrainAltitude(const MapGroundPoint& point, float radius) {
    MapCallsForTest().push_back({"MapGetTerrainAltitude", point.plane, 0, point.x, {}});
    MapRecord* record = MapCurrentOrLog("MapGetTerrainAltitude");
    if (!record || !Finite2(point.x, point.y) || !std::isfinite(radius)) return 0.0f;
    float altitude = 0.0f;
    const auto* terrain = static_cast<const TrnTerrain*>(record->terrain);
    // Cinematic scripts reach this with any point: a miss is logged rather than a failed check.
    if (!terrain || !TrnQueryAltitude(terrain, TrnDisc{point.x, point.y, radius}, &altitude, nullptr)) {
        LogPrintA(2, "MapGetTerrainAltitude() no terrain at (%f,%f)", point.x, point.y);
        return 0.0f;
    }
    return altitude;
}

// Combines the sight component's answer with the terrain's, the latter only when MAP_SIGHT_TERRAIN
// is set. The early returns leave *fraction as the caller had it, so read it only after a non-zero
// result.
u32 MapQuerySight(const float* from3, const float* to3, u32 flags, float* fraction, float radius) {
    ASSERT(from3 && to3 && fraction);
    // A segment without length hits nothing; this is settled before the map lookup, so it logs
    // nothing either.
    if (from3[0] == to3[0] && from3[1] == to3[1] && from3[2] == to3[2]) return 0;
    MapRecord* record = MapCurrentOrLog("MapQuerySight");
    if (!record || !Finite3(from3) || !Finite3(to3) || !std::isfinite(radius)) return 0;
    u32 result = 0;
    if (auto* sight = static_cast<SightComponent*>(record->sight))
        result = StQueryLine(sight, from3, to3, flags, fraction, radius);
    if (flags & MAP_SIGHT_TERRAIN) {
        float t = 0.0f;
        const auto* terrain = static_cast<const TrnTerrain*>(record->terrain);
        // The terrain replaces an earlier hit only when it is nearer: a sight hit at 0.6 and
        // terrain at 0.4 give 0.4, while terrain at 0.8 leaves 0.6.
        if (terrain &&
            TrnSegmentIntersect(terrain, Vec3{from3[0], from3[1], from3[2]}, Vec3{to3[0], to3[1], to3[2]},
                                &t) &&
            (!result || t < *fraction)) {
            result = 1;
            *fraction = t;
        }
    }
    return result;
}

// Without a map or its sight component the state is dropped, not kept for a later load.
void MapSetSightBlocker(u32 objectId, u32 state) {
    MapRecord* record = MapCurrentOrLog("MapSetSightBlocker");
    if (record && record->sight)
        StSetObjectState(static_cast<SightComponent*>(record->sight), objectId, state);
}

// Every failure returns maxDistance + 1, and longer paths are cut to the same value. With a
// maxDistance of 1000, any answer of 1001 therefore reads as out of reach, and callers need no
// separate error code.
float MapGetPathLength(const PathPosition* a, const PathPosition* b, float maxDistance, u32 straightLine) {
    ASSERT(a && b);
    const float cap = maxDistance + 1.0f;
    MapRecord* record = MapCurrentOrLog("MapGetPathLength");
    if (!record || !Finite2(a->x, a->y) || !Finite2(b->x, b->y) || !std::isfinite(maxDistance)) return cap;
    // The larger plane first, then the larger y: the answer must not depend on the order.
    const PathPosition* first = a;
    const PathPosition* second = b;
    if (b->plane > a->plane || (b->plane == a->plane && b->y > a->y)) std::swap(first, second);
    const float squared = SquaredDistance2(first->x, first->y, second->x, second->y);
    const float d = Distance2(first->x, first->y, second->x, second->y);
    // Points on one plane within 1 unit skip the search. The test uses the exact square because
    // the fast root could put a distance near 1 on the wrong side.
    if (straightLine || (first->plane == second->plane && squared <= 1.0f)) return std::min(d, cap);
    auto* path = static_cast<PathComponent*>(record->path);
    if (!path) return cap;
    PathPosition waypoints[MAP_PATH_LENGTH_WAYPOINTS];
    u32 count = 0;
    const float goal[2] = {second->x, second->y};
    // The search may spend more than maxDistance; the measured length is still cut to the cap at
    // the end.
    PathFindPath(path, first, goal, second->plane, maxDistance + MAP_PATH_LENGTH_COST_EXTRA,
                 MAP_PATH_LENGTH_WAYPOINTS, &count, waypoints);
    // No waypoints means no path was found, which must not be measured as a straight line.
    if (count == 0) return cap;
    float length = 0.0f, x = first->x, y = first->y;
    for (u32 i = 0; i < count; ++i) {
        length += Distance2(x, y, waypoints[i].x, waypoints[i].y);
        x = waypoints[i].x;
        y = waypoints[i].y;
    }
    // The last leg, from the final waypoint to the goal. If that waypoint already is the goal,
    // this adds only the fast root's small value for 0.
    length += Distance2(x, y, second->x, second->y);
    return std::min(length, cap);
}

// The length of direction2 is the distance to walk, not just a heading. Up to limit waypoints are
// written; a limit of 0 or bad input leaves the count at 0.
void MapWalkDirection(const PathPosition* start, const float* direction2, u32 stopFlag, u32 limit,
                      u32* countOut, PathPosition* waypointsOut) {
    ASSERT(start && direction2 && countOut && waypointsOut);
    *countOut = 0;
    MapRecord* record = MapCurrentOrLog("MapWalkDirection");
    if (!record || !limit || !Finite2(start->x, start->y) || !Finite2(direction2[0], direction2[1])) return;
    if (PeObject* mesh = LoadedMesh(record)) {
        const float from[2] = {start->x, start->y};
        PeWalkDirection(mesh, from, direction2, stopFlag, limit, countOut, waypointsOut);
    } else {
        const float length = ExactDistance2(0.0f, 0.0f, direction2[0], direction2[1]);
        auto* path = static_cast<PathComponent*>(record->path);
        // A zero vector cannot be normalised and a map without path data cannot be walked: both
        // answer with the start alone. MapFindPath relies on this for a goal at the start.
        if (SquaredDistance2(0.0f, 0.0f, direction2[0], direction2[1]) == 0.0f || !path) {
            waypointsOut[0] = *start;
            *countOut = 1;
        } else {
            // For (30, 40) the length is 50, the unit vector (0.6, 0.8), and the walk is given
            // 50.5.
            const float unit[2] = {direction2[0] / length, direction2[1] / length};
            PathWalkDirection(path, start, unit, length + 0.5f, stopFlag, limit, countOut, waypointsOut);
        }
    }
    // The walk routines must respect limit, since the caller's array has no more room than that.
    ASSERT(*countOut <= limit);
}

// Tries the cheap straight walk first and searches only when that does not end at the goal. A
// loaded mesh replaces both steps.
void MapFindPath(const PathPosition* start, const PathPosition* goal, float maxDistance, u32 limit,
                 u32* countOut, PathPosition* waypointsOut) {
    ASSERT(start && goal && countOut && waypointsOut);
    *countOut = 0;
    MapRecord* record = MapCurrentOrLog("MapFindPath");
    if (!record || !limit || !Finite2(start->x, start->y) || !Finite2(goal->x, goal->y) ||
        !std::isfinite(maxDistance))
        return;
    if (PeObject* mesh = LoadedMesh(record)) {
        const float from[2] = {start->x, start->y};
        const float to[2] = {goal->x, goal->y};
        PeFindPath(mesh, from, to, 0, maxDistance, limit, countOut, waypointsOut);
        return;
    }
    auto* path = static_cast<PathComponent*>(record->path);
    if (!path) return;
    const float dist = ExactDistance2(start->x, start->y, goal->x, goal->y);
    if (SquaredDistance2(start->x, start->y, goal->x, goal->y) == 0.0f) {
        // Nothing to walk: the zero-length walk gives the start, which is the goal in x and y.
        const float none[2] = {0.0f, 0.0f};
        MapWalkDirection(start, none, 1, limit, countOut, waypointsOut);
    } else {
        const float direction[2] = {(goal->x - start->x) / dist, (goal->y - start->y) / dist};
        // Half a unit beyond the goal, so that rounding does not make an unhindered walk fail the
        // distance test below.
        PathWalkDirection(path, start, direction, dist + 0.5f, 1, limit, countOut, waypointsOut);
    }
    if (*countOut > 0) {
        PathPosition& last = waypointsOut[*countOut - 1];
        const PartitionRect rect = RectOf(record);
        // The walk counts only if it got at least as far as the goal, ended on the goal's plane,
        // and the goal itself is pathable. Points with equal x and y on different planes fail here
        // and go to the search.
        if (ExactDistance2(start->x, start->y, last.x, last.y) >= dist && last.plane == goal->plane &&
            PathIsPointPathable(path, rect, goal)) {
            // The walk may end up to half a unit too far, so its last waypoint is replaced by the
            // exact goal.
            last = *goal;
            // Earlier waypoints at the goal's x and y would be legs of no length. The previous one
            // takes the goal's plane and becomes the last: A, G, G ends as A, G with a count of 2.
            while (*countOut > 1 && waypointsOut[*countOut - 2].x == goal->x &&
                   waypointsOut[*countOut - 2].y == goal->y) {
                waypointsOut[*countOut - 2].plane = goal->plane;
                --*countOut;
            }
            return;
        }
    }
    // The search begins again from the start, not from where the walk stopped, and uses the same
    // output array.
    const float to[2] = {goal->x, goal->y};
    PathFindPath(path, start, to, goal->plane, maxDistance, limit, countOut, waypointsOut);
}

// False also when the map has no path component, so a caller cannot tell a blocked point from
// missing path data.
bool MapIsPointPathable(const PathPosition* point) {
    ASSERT(point);
    MapRecord* record = MapCurrentOrLog("MapIsPointPathable");
    if (!record || !record->path || !Finite2(point->x, point->y)) return false;
    return PathIsPointPathable(static_cast<PathComponent*>(record->path), RectOf(record), point);
}

// Asks only whether PathLocate finds a place for the point; the place is discarded. Unlike
// MapIsPointPathable, it does not pass the map's rectangle.
bool MapIsPointOnPathMap(const PathPosition* point) {
    ASSERT(point);
    MapRecord* record = MapCurrentOrLog("MapIsPointOnPathMap");
    if (!record || !record->path || !Finite2(point->x, point->y)) return false;
    PathPosition located{};
    return PathLocate(static_cast<PathComponent*>(record->path), point, &located) != nullptr;
}

// Props are tested before the terrain, and both share range. On a miss the hit point and plane
// stay 0.
u32 MapPickRay(const float* origin3, const float* direction3, float* hitOut3, u32* planeOut) {
    ASSERT(origin3 && direction3 && hitOut3 && planeOut);
    hitOut3[0] = hitOut3[1] = hitOut3[2] = 0.0f;
    *planeOut = 0;
    MapRecord* record = MapCurrentOrLog("MapPickRay");
    if (!record || !Finite3(origin3) || !Finite3(direction3)) return 0;
    float range = MAP_PICK_RANGE;
    bool hit = false;
    if (auto* props = static_cast<Props*>(record->props)) {
        u32 prop = 0, geometry = 0;
        if (PropsPickCollision(props, origin3, direction3, &range, &prop, &geometry)) {
            hit = true;
            // geometry is one-based: 3 means the prop's plane number 2. The test for 0 also keeps
            // the unsigned subtraction from wrapping.
            const auto* path = static_cast<const PathComponent*>(record->path);
            *planeOut = path && geometry > 0 ? PathFindPropPlane(path, prop, geometry - 1) : 0;
        }
    }
    if (const auto* terrain = static_cast<const TrnTerrain*>(record->terrain)) {
        // range now holds the prop's distance, if one was hit. A terrain hit resets the plane
        // without comparing distances, so the choice depends on this call taking range as its
        // limit.
        if (TrnQueryIntersect(terrain, Vec3{origin3[0], origin3[1], origin3[2]},
                              Vec3{direction3[0], direction3[1], direction3[2]}, &range)) {
            hit = true;
            *planeOut = 0;
        }
    }
    if (!hit) return 0;
    // range counts in lengths of direction3, so the direction need not be a unit vector for this
    // sum.
    for (u32 i = 0; i < 3; ++i) hitOut3[i] = origin3[i] + direction3[i] * range;
    return 1;
}

u32 MapPickTerrain(const float* origin3, const float* direction3, float* distanceInOut) {
    ASSERT(origin3 && direction3 && distanceInOut);
    MapRecord* record = MapCurrentOrLog("MapPickTerrain");
    const auto* terrain = record ? static_cast<const TrnTerrain*>(record->terrain) : nullptr;
    if (!terrain || !Finite3(origin3) || !Finite3(direction3) || !std::isfinite(*distanceInOut)) return 0;
    // Works on a copy, so a miss leaves the caller's distance as it was.
    float distance = *distanceInOut;
    if (!TrnQueryIntersect(terrain, Vec3{origin3[0], origin3[1], origin3[2]},
                           Vec3{direction3[0], direction3[1], direction3[2]}, &distance))
        return 0;
    *distanceInOut = distance;
    return 1;
}

// Index 0 is also a real prop, so only the return value tells a miss.
u32 MapPickPropIndex(const float* origin3, const float* direction3, float* distanceInOut, u32* indexOut) {
    ASSERT(origin3 && direction3 && distanceInOut && indexOut);
    *indexOut = 0;
    MapRecord* record = MapCurrentOrLog("MapPickPropIndex");
    auto* props = record ? static_cast<Props*>(record->props) : nullptr;
    if (!props || !Finite3(origin3) || !Finite3(direction3) || !std::isfinite(*distanceInOut)) return 0;
    u32 result = 0;
    const u32 count = PropsGetCount(props);
    for (u32 i = 0; i < count; ++i) {
        // The bounds test gets a copy: meeting a box must not shorten the distance before the
        // model inside is hit. Only the model test works on the caller's distance, which carries
        // over from prop to prop, so a later hit replaces the index.
        float bounds = *distanceInOut;
        if (PropsIntersectBounds(props, i, origin3, direction3, &bounds) &&
            PropsIntersectModels(props, i, origin3, direction3, distanceInOut)) {
            result = 1;
            *indexOut = i;
        }
    }
    return result;
}

// The order is the priority: flags 0x110 give 28, not 40. With none of the three bits the kind is
// 0.
u32 MapSurfaceKindOfFlags(u32 fileFlags) {
    if (fileFlags & 0x100) return 28;
    if (fileFlags & 0x10) return 40;
    if (fileFlags & 0x80) return 12;
    return 0;
}

u32 MapSurfaceKindOfGround(u32 groundType) {
    // Keeps bits 2 to 5: 0x2B gives 40, while 0x43 leaves nothing and falls back to 4. Ground thus
    // never yields 0.
    const u32 kind = groundType & 0x3C;
    return kind ? kind : 4;
}

u32 MapGetSurfaceKind(const PathPosition* position) {
    ASSERT(position);
    MapRecord* record = MapCurrentOrLog("MapGetSurfaceKind");
    if (!record || !Finite2(position->x, position->y)) return 0;
    u32 prop = 0, propPlane = 0;
    if (position->plane > 0 && PropOfPlane(record, position->plane, &prop, &propPlane)) {
        const auto* props = static_cast<const Props*>(record->props);
        HandleRecord* model = props && prop < PropsGetCount(props) ? PropsGetModel(props, prop) : nullptr;
        // A prop without a model gives 0 rather than the kind of the terrain below it.
        if (!model) return 0;
        const u32 flags = ModelGetFileFlags(model);
        // The model handle is this function's to close, and the flags must be read before that.
        HandleClose(model);
        return MapSurfaceKindOfFlags(flags);
    }
    const auto* terrain = static_cast<const TrnTerrain*>(record->terrain);
    TrnSample sample{};
    if (!terrain || !TrnQueryNearestSample(terrain, Vec2{position->x, position->y}, &sample)) return 0;
    return MapSurfaceKindOfGround(TrnGetGroundType(terrain, sample.x, sample.y));
}

// Straight up is written first, so each early return, including the one for prop planes, leaves a
// valid normal.
void MapGetSurfaceNormal(const PathPosition* position, float* normalOut3, float radius) {
    ASSERT(position && normalOut3);
    normalOut3[0] = 0.0f;
    normalOut3[1] = 0.0f;
    normalOut3[2] = -1.0f;
    MapRecord* record = MapCurrentOrLog("MapGetSurfaceNormal");
    if (!record || !Finite2(position->x, position->y) || !std::isfinite(radius)) return;
    u32 prop = 0, propPlane = 0;
    if (position->plane != 0 && PropOfPlane(record, position->plane, &prop, &propPlane)) return;
    const auto* terrain = static_cast<const TrnTerrain*>(record->terrain);
    if (!terrain) return;
    Vec3 normal{};
    TrnQueryAverageNormal(terrain, TrnDisc{position->x, position->y, radius}, &normal);
    normalOut3[0] = normal.x;
    normalOut3[1] = normal.y;
    normalOut3[2] = normal.z;
}
