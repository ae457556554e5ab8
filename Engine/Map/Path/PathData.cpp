// Lifetime of the path component, its set of path maps and the prop-key table.
#include "Base/rtl/EdError.h"
#include "Engine/Map/Path/PathApi.h"

namespace {

// Builds up and tears down the set of path maps and the component that owns it. A set is
// constructed first and then given its parameters and hash buckets by PathMapSetInit, which
// expects a reference count of zero. Teardown runs from the component down through the set to the
// single maps, and what refers to storage goes before the storage itself.
inline constexpr u32 PROP_KEY_BUCKETS = 8;  // the table's least bucket count

}  // namespace

PathMapSet::PathMapSet() {
    HashConstruct(&propKeyTable);
    ListInit(&links[0]);
    ListInit(&links[1]);
}

PathMapSet::~PathMapSet() {
    ListNodeUnlink(&links[0]);
    ListNodeUnlink(&links[1]);
    editorSeeds.Destroy();
    // Entries go from the table before their storage does.
    HashDestroy(&propKeyTable);
    propKeys.Destroy();
    PathObstacleFree(&obstacles);
    for (u32 i = maps.Count(); i-- > 0;)
        PathMapFree(&maps[i]);
    maps.Destroy();
}

void PathMapSetInit(PathMapSet* set, const u32* params4, u32 option) {
    ASSERT(set && params4);
    ASSERT(set->RefCount() == 0);
    for (u32 i = 0; i < 4; ++i)
        set->params[i] = params4[i];
    HashInitialize(&set->propKeyTable, HASH_NODE_OFFSET(PathPropKeyEntry, node), PROP_KEY_BUCKETS);
    set->option = option;
    set->trapTotal = 0;
    set->outOfDate = 0;
}

void PathMapSetDestroy(PathMapSet* set, u32 flags) {
    ASSERT(set);
    // Bit 0 means the set came from new and its memory goes too; without it only the destructor
    // runs and the storage stays with the caller.
    if (flags & 1)
        delete set;
    else
        set->~PathMapSet();
}

void PathMapClear(PathMap* map) {
    ASSERT(map);
    map->~PathMap();
    new (map) PathMap();
}

void PathMapFree(PathMap* map) {
    ASSERT(map);
    // The block goes first, because PathMapClear rebuilds the map in place and the pointer is lost
    // with the old contents.
    MemFree(map->block);
    map->nodeVertices.Destroy();
    PathMapClear(map);
}

void PathMapSetResize(PathMapSet* set, u32 count) {
    ASSERT(set);
    // Maps past the new count are freed before SetCount drops them; a count that grows skips this
    // loop.
    for (u32 i = set->maps.Count(); i-- > count;)
        PathMapFree(&set->maps[i]);
    set->maps.SetCount(count);
}

PathPropKeyEntry* PathPropKeyFind(const PathMapSet* set, u32 key) {
    ASSERT(set);
    if (HashCount(&set->propKeyTable) == 0)
        return nullptr;
    return static_cast<PathPropKeyEntry*>(HashFindU32(&set->propKeyTable, key));
}

// The component takes the set over: PathComponentFree deletes it, so it must have been allocated
// with new.
void PathComponentInit(PathComponent* component, PathMapSet* set) {
    ASSERT(component);
    component->set = set;
}

void PathComponentFree(PathComponent* component) {
    ASSERT(component);
    if (component->debugModel) {
        HandleClose(component->debugModel);
        component->debugModel = nullptr;
    }
    if (component->set) {
        PathMapSetDestroy(component->set, 1);
        component->set = nullptr;
    }
    component->mapFlags.Free();
    component->trapWords.Free();
    component->searchNodes.Free();
    component->crossings.Free();
    component->nodeStack.Free();
    component->trapMarks.Free();
    component->visited.cells.Free();
    component->visited.count = 0;
    component->visited.mask = 0;
    // The queued search nodes live in the pool, which goes next.
    PriQClear(&component->open);
    PoolDestroy(&component->nodePool);
}

void PathDrawCollect(PathComponent* component, Array<HandleRecord*>* models) {
    ASSERT(component && models);
    if (component->debugModel)
        models->Push(component->debugModel);
}
