/*
 * Keeps two name-keyed tables of model data for ground cover: cluster models with a number and a
 * texture size, and model records with heights, obstacle radii and draw distances.
 * ZnModelTableInit has to run before the other calls, and ZnModelTableDestroy frees the records,
 * which the tables own. Cluster models are registered as one complete set, while a model record is
 * made on the first ZnModelInfoGet for its name and served from the table after that.
 * ZnModelInfoCreate reads collision records into the shared scratch array, and ZnModelInfoApply
 * turns them into sizes.
 */
#include <cmath>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/ZnApi.h"

// The records are polymorphic (deleting destructors) and keep their hash links inside.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

constexpr u32 KIND_SIZE = 0;      // {radius, height}: the draw distance
constexpr u32 KIND_OBSTACLE = 1;  // {radius, height}: what the sight and path builders avoid
constexpr u32 FLAG_NO_OCCLUSION_FADE = 0x40;
constexpr float DRAW_MIN = 3000.0f, DRAW_MAX = 16000.0f;

// Reads a size stored as raw bits in the integer words. Word 0 is the record's kind, so callers
// pass 1 or 2.
float Word(const ModelCollisionRecord& r, u32 i) {
    float f;
    std::memcpy(&f, &r.words[i], 4);
    // Archive data: a non-finite size counts as none.
    return std::isfinite(f) ? f : 0.0f;
}

template <class T>
T* FindByName(const HashTable* table, const char16_t* name) {
    return HashFind<T>(table, StrHashI(name), [name](const T* e) { return StrCmpI(e->name, name) == 0; });
}

template <class T>
void DeleteAll(HashTable* table) {
    // The hash links live inside the record, so it is unlinked before it is deleted. Asking for
    // the first entry again each round avoids stepping on from a freed one.
    while (void* e = HashFirst(table)) {
        HashRemove(table, e);
        delete static_cast<T*>(e);
    }
}

}  // namespace

IZones::ModelInfo::~ModelInfo() {
    MemFree(name);
}

IZones::ClusterModel::~ClusterModel() {
    MemFree(name);
}

void ZnModelTableInit(ZnModelTable* tables) {
    ASSERT(tables);
    tables->scratch.Free();
    tables->scratch.SetStep(16);
    tables->scratch.Reserve(3);
    HashConstruct(&tables->clusterModels);
    HashInitialize(&tables->clusterModels, HASH_NODE_OFFSET(IZones::ClusterModel, node), 8);
    HashConstruct(&tables->modelInfos);
    HashInitialize(&tables->modelInfos, HASH_NODE_OFFSET(IZones::ModelInfo, node), 8);
}

void ZnModelTableDestroy(ZnModelTable* tables) {
    ASSERT(tables);
    DeleteAll<IZones::ClusterModel>(&tables->clusterModels);
    DeleteAll<IZones::ModelInfo>(&tables->modelInfos);
    HashDestroy(&tables->clusterModels);
    HashDestroy(&tables->modelInfos);
    tables->scratch.Free();
}

// Replaces the whole set, so pointers from an earlier ZnClusterModelFind end here. Numbers start
// at 1, because InstanceCreate uses 0 for a cluster that was not found. A repeated name keeps its
// first size and uses up no number: the list a, b, a, c numbers a, b and c as 1, 2 and 3.
void ZnClusterModelsRegister(ZnModelTable* tables, u32 count, const char16_t* const* names,
                             const ZnTexSize* sizes) {
    ASSERT(tables);
    ASSERT(count == 0 || (names && sizes));
    DeleteAll<IZones::ClusterModel>(&tables->clusterModels);
    u32 number = 0;
    for (u32 i = 0; i < count; ++i) {
        ASSERT(names[i]);
        if (FindByName<IZones::ClusterModel>(&tables->clusterModels, names[i])) continue;
        auto* entry = new IZones::ClusterModel();
        entry->name = StrDup(names[i]);
        entry->number = ++number;
        entry->width = sizes[i].width;
        entry->height = sizes[i].height;
        HashAdd(&tables->clusterModels, entry, StrHashI(names[i]));
    }
}

IZones::ClusterModel* ZnClusterModelFind(const ZnModelTable* tables, const char16_t* name) {
    ASSERT(tables && name);
    return FindByName<IZones::ClusterModel>(&tables->clusterModels, name);
}

void ZnClusterModelSizes(const ZnModelTable* tables, u32 count, const char16_t* const* names,
                         ZnTexSize* sizes) {
    ASSERT(tables);
    ASSERT(count == 0 || (names && sizes));
    for (u32 i = 0; i < count; ++i) {
        const IZones::ClusterModel* entry = ZnClusterModelFind(tables, names[i]);
        ASSERT_MSG(entry, "Cluster model is not registered");
        sizes[i] = {entry->width, entry->height};
    }
}

IZones::ModelInfo* ZnModelInfoGet(ZnModelTable* tables, const char16_t* name) {
    ASSERT(tables && name);
    if (auto* info = FindByName<IZones::ModelInfo>(&tables->modelInfos, name)) return info;
    return ZnModelInfoCreate(tables, name);
}

// An obstacle record overwrites the height while a size record only fills in a zero, so a nonzero
// obstacle height wins in either record order.
void ZnModelInfoApply(IZones::ModelInfo* info, u32 flags, const ModelCollisionRecord* records, u32 count) {
    ASSERT(info);
    ASSERT(count == 0 || records);
    for (u32 i = 0; i < count; ++i) {
        const ModelCollisionRecord& r = records[i];
        const float a = Word(r, 1), b = Word(r, 2);
        if (r.words[0] == KIND_SIZE) {
            if (info->height == 0.0f) info->height = b;
            const float size = std::max(2.0f * a, b);
            // Radius 300 and height 500 give size 600 and a distance of about 4073, within the
            // limits. Size 100 gives about 679 and is raised to 3000.
            const float d = size * 5.2083335f * 1.3032253f;
            info->drawDistance = d >= DRAW_MAX ? DRAW_MAX : d > DRAW_MIN ? d : DRAW_MIN;
        } else if (r.words[0] == KIND_OBSTACLE) {
            info->obstacleRadius = a;
            info->height = b;
        }
    }
    info->noOcclusionFade = (flags & FLAG_NO_OCCLUSION_FADE) ? 1 : 0;
}

IZones::ModelInfo* ZnModelInfoCreate(ZnModelTable* tables, const char16_t* name) {
    ASSERT(tables && name);
    auto* info = new IZones::ModelInfo();
    info->name = StrDup(name);
    // Added before the file is opened, so a model whose collision data cannot be opened still has
    // a record with its initial values, and later lookups do not try the file again.
    HashAdd(&tables->modelInfos, info, StrHashI(name));
    u32 error = 0;
    HFile file = ModelOpenCollision(name, &error);
    if (!file) return info;
    tables->scratch.Clear();
    u32 flags = 0;
    ModelReadCollisionData(file, nullptr, &flags, nullptr, &tables->scratch);
    HandleClose(file);
    ZnModelInfoApply(info, flags, tables->scratch.Data(), tables->scratch.Count());
    return info;
}
