// The path component's doors: creation for the map's rows, the prop-plane switches and the queries
// that the map and the agent engine call.
#include "Engine/Map/Path/PathApi.h"

#include <cmath>
#include <limits>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MsChunk.h"

// Makes a component without stored data: the map set is initialised first, the component is tied
// to it, and the seed points are copied in before PathImportFinish completes the work. The seeds
// are only read during the copy, so the caller may pass a local array, as PathCreateDefaultHandler
// does.
PathComponent* PathCreate(const u32* params4, u32 seedCount, const float* seeds2) {
    ASSERT(params4);
    ASSERT(seedCount == 0 || seeds2);
    PathMapSet* set = new PathMapSet();
    PathMapSetInit(set, params4, 0);
    PathComponent* component = new PathComponent();
    PathComponentInit(component, set);
    // Two floats per seed, x then y: three seeds make six entries.
    set->editorSeeds.SetCount(seedCount * 2, true);
    for (u32 i = 0; i < seedCount * 2; ++i) set->editorSeeds[i] = seeds2[i];
    PathImportFinish(component);
    return component;
}

// Null data is accepted only with size 0. The result of PathImport is passed on as it is, and
// PathImportHandler takes null as failure.
PathComponent* PathCreateFromData(const u32* params4, u32 size, const void* data, MsProgress* progress) {
    ASSERT(data || size == 0);
    return PathImport(params4, size, data, progress);
}

void PathDestroy(PathComponent* component) {
    ASSERT(component);
    PathDestroyComponent(component);
}

u32 PathBloatChunk(u32 formatLevel, const float* mapRect4, u32 flagsWord, u32 size, const void* data,
                   const TrnTerrain* terrain, const Props* props, void* zones, const Collision* collision,
                   MsProgress* progress, Array<u8>* out) {
    ASSERT((data || size == 0) && out);
    return PathBloat(formatLevel, mapRect4, flagsWord, size, data, terrain, props, zones, collision, progress,
                     out);
}

u32 PathFindPropPlane(const PathComponent* component, u32 propIndex, u32 propPlane) {
    ASSERT(component && component->set);
    // The key holds the prop index in the high 16 bits and the prop's own plane in the low 16, so
    // index 3 with plane 2 looks up 0x00030002. The plane must stay below 65536 or it would spill
    // into the index. A key that isn't in the table answers 0.
    const PathPropKeyEntry* entry = PathPropKeyFind(component->set, propIndex << 16 | propPlane);
    return entry ? entry->plane : 0;
}

// The reverse of PathFindPropPlane: from a plane number of the map back to the prop and the prop's
// own plane.
void PathGetProp(const PathComponent* component, u32 plane, u32* outPropIndex, u32* outPropPlane) {
    ASSERT(component && component->set);
    const PathMapSet* set = component->set;
    if (plane >= set->maps.Count()) {
        // The plane number came from the server: warn and answer "no prop" instead of stopping.
        LogPrint(1, u"PathGetProp: Map=%d (guid=%08x-%08x-%08x-%08x)", i32(plane), set->params[0],
                 set->params[1], set->params[2], set->params[3]);
        ASSERT(outPropIndex && outPropPlane);
        LogPrint(1, u"PathGetProp: mission=%d map=%d", i32(MapGetId()), i32(plane));
        *outPropIndex = PATH_PROP_NONE;
        *outPropPlane = PATH_PROP_NONE;
        return;
    }
    ASSERT(outPropIndex && outPropPlane);
    *outPropIndex = set->maps[plane].propIndex;
    *outPropPlane = set->maps[plane].propPlane;
}

// Sets one bit and leaves the plane's other flags alone, so disabling twice equals disabling once
// and a single PathEnablePlane undoes it. Unlike PathGetProp, this asserts on a plane out of
// range, so callers must check the number first.
void PathDisablePlane(PathComponent* component, u32 plane) {
    ASSERT(component && plane < component->mapFlags.Count());
    component->mapFlags[plane] |= PATH_MAP_DISABLED;
}

void PathEnablePlane(PathComponent* component, u32 plane) {
    ASSERT(component && plane < component->mapFlags.Count());
    component->mapFlags[plane] &= ~PATH_MAP_DISABLED;
}

// Turns the set's outOfDate mark round: 1 means current.
u32 PathIsDataCurrent(const PathComponent* component) {
    ASSERT(component && component->set);
    return component->set->outOfDate == 0 ? 1 : 0;
}

// The direction is passed on as given; nothing here scales it to unit length.
void PathWalkDirection(PathComponent* component, const PathPosition* start, const float* direction2,
                       float distance, u32 stop, u32 maxWaypoints, u32* outCount, PathPosition* out) {
    ASSERT(component && start && direction2 && outCount && out);
    PathDirWalk(component, start, direction2[0], direction2[1], distance, stop, maxWaypoints, outCount, out);
}

void PathFindPath(PathComponent* component, const PathPosition* start, const float* goal2, u32 goalPlane,
                  float maxCost, u32 maxWaypoints, u32* outCount, PathPosition* out) {
    ASSERT(component && start && goal2 && outCount && out);
    PathSearch(component, start, goal2[0], goal2[1], goalPlane, maxCost, maxWaypoints, outCount, out);
}

// Works on the set's obstacles alone: the component's plane flags, which the disable and enable
// calls change, are not handed to the trace.
float PathTraceObstacles(const PathComponent* component, const PartitionRect& extent, const float* origin2,
                         const float* direction2, float radius, const PartitionRect& window,
                         float* centreOut2, float* radiusOut) {
    ASSERT(component && component->set && origin2 && direction2 && centreOut2 && radiusOut);
    return PathObstacleRay(&component->set->obstacles, extent, origin2, direction2, radius, window,
                           centreOut2, radiusOut);
}

// A point passes when it is finite, PathLocate finds it without shifting it, and no obstacle
// within the extent contains it. The tests run in that order, so infinities and NaN never reach
// the lookup.
bool PathIsPointPathable(PathComponent* component, const PartitionRect& extent, const PathPosition* point) {
    ASSERT(component && component->set && point);
    if (!std::isfinite(point->x) || !std::isfinite(point->y)) return false;
    PathPosition located{};
    if (!PathLocate(component, point, &located)) return false;
    // The comparison is exact on purpose of the rule: a located position that differs at all means
    // the asked point itself was not accepted. A point at x 10 located at x 10.5 is refused.
    if (located.x != point->x || located.y != point->y) return false;
    const float xy[2] = {point->x, point->y};
    return !PathObstacleContains(&component->set->obstacles, extent, xy);
}

// ---- The Path row -----------------------------------------------------------------------------------
void PathCreateDefaultHandler(const float*, u32, u32, MsProgress*, MapRecord* record) {
    // An existing component must be destroyed first, or overwriting the pointer would leak it.
    ASSERT(record && !record->path);
    // An empty map's one walkable seed.
    const float origin[2] = {0.0f, 0.0f};
    record->path = PathCreate(record->params.words, 1, origin);
}

u32 PathImportHandler(u32 chunkCode, const char16_t*, u32, u32, u32 size, const void* data, const char16_t*,
                      MsProgress* progress, MapRecord* record) {
    // Only the expanded form can be imported; PathBloatHandler is the row that produces it from a
    // stored chunk.
    ASSERT(chunkCode == MAP_CODE_BLOATED);
    ASSERT(record && !record->path);
    // A Dependencies chunk without its data chunk: the empty map's component.
    if (!data) {
        // Counts as success, so a map lacking path data still gets a component with one seed at
        // the origin.
        PathCreateDefaultHandler(nullptr, 0, chunkCode, progress, record);
        return 1;
    }
    record->path = PathCreateFromData(record->params.words, size, data, progress);
    return record->path ? 1 : 0;
}

void PathDestroyHandler(u32, MapRecord* record) {
    ASSERT(record);
    // PathDestroy asserts on null, so a record that never got a path is tested here. Clearing the
    // pointer afterwards makes a second call harmless.
    if (record->path) PathDestroy(static_cast<PathComponent*>(record->path));
    record->path = nullptr;
}

// Returns 1 with out untouched when the target is another form or no data is stored; that is
// success with nothing written, not an error. Otherwise the result of PathBloatChunk is the
// answer.
u32 PathBloatHandler(u32 targetCode, u32, u32 size, const void* data, const char16_t*,
                     MapBloatContext* context, MsProgress* progress, Array<u8>* out) {
    ASSERT(context && out);
    // Without a stored chunk there is nothing to convert.
    if (targetCode != MAP_CODE_BLOATED || !data) return 1;
    const MapParams& params = context->params;
    // The order is minimum x, minimum y, maximum x, maximum y.
    const float rect[4] = {params.minX, params.minY, params.maxX, params.maxY};
    // The format level is the top byte of the flags, so 0x05000012 gives level 5; the whole word
    // is passed along as well. Terrain, props and collision come from the context as untyped
    // pointers, so each must really hold the type it is cast to.
    return PathBloatChunk(params.flags >> 24, rect, params.flags, size, data,
                          static_cast<const TrnTerrain*>(context->terrain),
                          static_cast<const Props*>(context->props), context->zones,
                          static_cast<const Collision*>(context->collision), progress, out);
}
