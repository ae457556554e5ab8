// The props component, its prop records and their lazily made model instances.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPostProc.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/PrApi.h"

using IProps::Prop;

namespace {

// ---- The real services ----------------------------------------------------------------------------
HandleRecord* RealModelCreate(const char16_t* name, const float* position, u32 options,
                              HandleRecord* const* textures) {
    return ModelCreate(name, position, options, textures);
}
HandleRecord* RealModelGetTexture(HandleRecord* model, u32 slot) {
    HandleRecord* own = nullptr;
    HandleRecord* second = nullptr;
    ModelGetTexture(model, slot, &own, &second);
    // The caller gets a single reference to close. When both textures come back, the second is
    // closed here and the model's first one wins.
    if (own) {
        if (second) HandleClose(second);
        return own;
    }
    return second;
}
bool RealModelReadCollision(const char16_t* name, Array<ModelCollisionRecord>* outline,
                            Array<ModelCollisionRecord>* bounds) {
    u32 error = 0;
    HFile file = ModelOpenCollision(name, &error);
    // False means the file could not be opened. True says nothing about how many records were
    // read, so the arrays may still be empty.
    if (!file) return false;
    ModelReadCollisionData(file, nullptr, nullptr, outline, bounds);
    HandleClose(file);
    return true;
}
bool RealModelFileExists(const char16_t* name, u32* fileIdOut) {
    const u32 id = FileNameToId(name);
    *fileIdOut = id;
    // An id of 0 is reported as existing without asking the archive; the id is handed out either
    // way.
    return id == 0 || FileIdStreamExists(nullptr, id, 0);
}
HandleRecord* RealTextureCreateFromFile(const char16_t* path) {
    return GrTextureCreateFromFile(path, 0);
}
void RealTextureAdjustColor(HandleRecord* texture, const float* v) {
    GrTextureAdjustColor(texture, v[0], v[1], v[2], v[3], v[4]);
}
u32 RealRenderModelIntersectRay(HandleRecord* model, const float* origin, const float* direction,
                                float* distance) {
    return GrModelIntersectRay(model, origin, direction, 0.0f, distance, 0);
}

// Initialised by position, so the order must follow the members of PropsServices. Two entries with
// the same signature could be swapped without an error.
const PropsServices REAL_SERVICES = {
    RealModelCreate,
    ModelPlaySequence,
    ModelSetImpostorDistance,
    ModelGetBounds,
    ModelGetFileFlags,
    ModelSetPositionUp,
    ModelSetScale,
    ModelSetLayer,
    RealModelGetTexture,
    ModelUpdateTextureSlot,
    ModelSetTexture,
    ModelSetDebugMaterial,
    ModelSetDebugDisplay,
    ModelQueryAltitude,
    ModelUpdate,
    ModelSetOpacity,
    ModelIntersectSegment,
    RealModelReadCollision,
    RealModelFileExists,
    RealTextureCreateFromFile,
    RealTextureAdjustColor,
    PostProcGetTarget,
    RealRenderModelIntersectRay,
    MapGetCubeTexture,
    MapVisGetBits,
    HandleDuplicate,
    HandleClose,
};

const PropsServices* s_services = &REAL_SERVICES;

Prop* Slot(const Props* props, u32 index) {
    ASSERT(props);
    ASSERT(index < props->props.Count());
    return props->props[index];
}

// Finds the record shared by every prop that uses this model file, or makes it. Names compare
// without regard to case, and the hash is the case-insensitive one to match. A new record has no
// bounds until the first model of that file is created.
PropModelFile* ModelFileFind(Props* props, const char16_t* name) {
    const u32 hash = StrHashI(name);
    if (auto* f = HashFind<PropModelFile>(
            &props->modelFiles, hash, [name](const PropModelFile* e) { return StrCmpI(e->name, name) == 0; }))
        return f;
    auto* f = new PropModelFile;
    f->name = StrDup(name);
    HashAdd(&props->modelFiles, f, hash);
    return f;
}

// The texture adjustments act on slot 2, else slot 1: a new reference, or null.
HandleRecord* AdjustedTexture(HandleRecord* model, u32* slotOut) {
    // Slot 2 is preferred and slot 1 is the fallback. The slot is reported because the caller must
    // update that same slot on the model.
    for (u32 slot : {2u, 1u}) {
        if (HandleRecord* t = s_services->modelGetTexture(model, slot)) {
            *slotOut = slot;
            return t;
        }
    }
    return nullptr;
}

void ApplyColorAdjust(Props* props, Prop* prop) {
    u32 slot = 0;
    HandleRecord* texture = AdjustedTexture(prop->model, &slot);
    if (!texture) return;
    // The slot is updated before the index is tested, so a prop set back to entry 0 still gets the
    // update but no adjustment.
    s_services->modelUpdateTextureSlot(prop->model, slot);
    if (prop->colorIndex) s_services->textureAdjustColor(texture, props->colors[prop->colorIndex].values);
    s_services->close(texture);
}

void ApplyTextureHook(Props* props, Prop* prop) {
    u32 slot = 0;
    HandleRecord* texture = AdjustedTexture(prop->model, &slot);
    if (!texture) return;
    s_services->modelUpdateTextureSlot(prop->model, slot);
    if (prop->hookIndex) {
        const PropTextureHook& hook = props->hooks[prop->hookIndex];
        // The last argument tells the callback which slot was found: 1 for slot 2, 0 for slot 1.
        // The texture reference is closed right after the call, so the callback must not count on
        // it afterwards.
        hook.callback(texture, hook.key, slot == 2 ? 1 : 0);
    }
    s_services->close(texture);
}

// Maps a diagnostic mode to an overlay kind, where 0 means none. Modes 0 to 2 respect the prop's
// opt-out flags: in mode 2 either flag suppresses the overlay, so a prop with only the no-sight
// flag gives 0 and one with neither gives 3. Modes 3 and 4 ignore the flags. Mode 5 falls to the
// default, as it works through the display mode instead.
u32 OverlayKind(u32 mode, u32 flags) {
    switch (mode) {
        case 0:
            return (flags & PROP_FLAG_NO_OUTLINE) ? 0 : 2;
        case 1:
            return (flags & PROP_FLAG_NO_SIGHT) ? 0 : 1;
        case 2:
            return (flags & (PROP_FLAG_NO_OUTLINE | PROP_FLAG_NO_SIGHT)) ? 0 : 3;
        case 3:
            return 9;
        case 4:
            return 10;
        default:
            return 0;
    }
}

void Reinsert(Props* props, Prop* prop, float radius) {
    // The partition stays uninitialised when the map rectangle does not fit the grid. Such props
    // are then simply not inserted, and the global list keeps working.
    if (props->vis.partition.initialized)
        PartitionInsertRadius(&props->vis.partition, prop, prop->position, radius);
}

void PropDestroy(Props* props, Prop* prop) {
    // The partition's link lies inside the prop record, so the prop must leave the partition
    // before its memory goes back to the pool.
    if (props->vis.partition.initialized) PartitionRemove(&props->vis.partition, prop);
    if (prop->model) s_services->close(prop->model);
    MemFree(prop->texturePath);
    PoolFree(&props->pool, prop);
}

bool Finite3(const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

}  // namespace

const PropsServices* PropsGetServices() {
    return s_services;
}

// Null brings the real services back. The table is kept by pointer and must outlive its use.
// Handles are closed through whichever table is current at that moment, so swap tables only while
// no component holds models made through the other one.
void PropsSetServicesForTest(const PropsServices* services) {
    s_services = services ? services : &REAL_SERVICES;
}

// ---- The component -----------------------------------------------------------------------------------
Props* PropsCreate(const float* rect4) {
    ASSERT(rect4);
    auto* props = new Props;
    HashConstruct(&props->idTable);
    HashInitialize(&props->idTable, HASH_NODE_OFFSET(PropIdNode, node), 64);
    HashConstruct(&props->modelFiles);
    HashInitialize(&props->modelFiles, HASH_NODE_OFFSET(PropModelFile, node), 64);
    // Entry 0 of both tables is a placeholder, so a zero index in a prop, which is what a cleared
    // record holds, means no adjustment or no hook.
    props->colors.Push(PropColorAdjust{});
    props->hooks.Push(PropTextureHook{});
    Partition* partition = &props->vis.partition;
    PartitionConstruct(partition);
    // The partition reaches its link inside each prop through this offset, so it must be set
    // before anything is inserted.
    partition->nodeOffset = u32(offsetof(Prop, node));
    const PartitionRect world{rect4[0], rect4[1], rect4[2], rect4[3]};
    u32 columns = 0, rows = 0;
    if (PartitionCellsFor(world, PROPS_CELL_FACTOR, &columns, &rows))
        PartitionInitialize(partition, world, PROPS_CELL_FACTOR);
    else
        LogPrintA(2, "Props: the map rectangle does not fit the prop grid; only global props are drawn");
    props->vis.queryCounter = 0;
    props->vis.level = PROPS_VIS_LEVEL;
    // The far limit in whole cells, rounded up so that the outermost cells are not cut off: a
    // limit of 2.5 cell widths gives 3.
    props->vis.queryRadius =
        u32(std::ceil(PROPS_FAR_LIMIT / (float(PROPS_CELL_FACTOR) * PARTITION_CELL_UNITS)));
    props->postTarget = s_services->postProcTarget(PROPS_POST_TARGET);
    return props;
}

void PropsDestroy(Props* props) {
    if (!props) return;
    // The file records go before the props that point at them. This works because PropDestroy does
    // not read the prop's file pointer, and it must stay that way.
    while (auto* f = static_cast<PropModelFile*>(HashFirst(&props->modelFiles))) {
        HashRemove(&props->modelFiles, f);
        MemFree(f->name);
        delete f;
    }
    // Entries can be null, since props are stored by index and indices may be left out.
    for (Prop* prop : props->props)
        if (prop) PropDestroy(props, prop);
    props->props.Clear();
    if (props->vis.partition.initialized) PartitionRemoveAll(&props->vis.partition);
    while (void* n = HashFirst(&props->idTable)) HashRemove(&props->idTable, n);
    HashDestroy(&props->idTable);
    HashDestroy(&props->modelFiles);
    PoolDestroy(&props->pool);
    delete props;
}

// Positions, directions and radius must be finite, and the radius may be 0, which asks for an
// estimate at creation. Scale needs no finite test: NaN fails both comparisons and infinity fails
// the upper one.
bool PropPlacementIsSound(const PropPlacement& p) {
    return Finite3(p.position) && Finite3(p.up) && Finite3(p.forward) && std::isfinite(p.radius) &&
           p.radius >= 0.0f && p.scale > 0.0f && p.scale < PROPS_SCALE_LIMIT;
}

// Makes the record only; the model follows in PropCreateModel. The placement is not checked here,
// so it should have passed PropPlacementIsSound. An index must not be used twice.
Prop* PropCreateFromPlacement(Props* props, u32 index, const PropPlacement& placement,
                              const char16_t* modelFile) {
    ASSERT(props && modelFile);
    auto* prop = static_cast<Prop*>(PoolAlloc(&props->pool, sizeof(Prop), "IProps::Prop"));
    // Pool memory is cleared by hand, which gives the null model and the zero table indices that
    // the rest of the code tests for. Fields with another starting value are set below.
    std::memset(static_cast<void*>(prop), 0, sizeof(Prop));
    prop->node.word0 = prop->node.word1 = 0xFFFFFFFF;
    prop->index = index;
    std::memcpy(prop->position, placement.position, sizeof prop->position);
    std::memcpy(prop->up, placement.up, sizeof prop->up);
    std::memcpy(prop->forward, placement.forward, sizeof prop->forward);
    prop->scale = placement.scale;
    prop->file = ModelFileFind(props, modelFile);
    prop->flags = placement.flags;
    prop->opacity = 1.0f;
    prop->fadeTimer = PROPS_FADE_DELAY;
    // Props may arrive in any index order. Growing the array leaves gaps that must read as null,
    // which the assertion below and the loops over the array rely on.
    if (props->props.Count() <= index) props->props.SetCount(index + 1, true);
    ASSERT(!props->props[index]);
    props->props[index] = prop;

    float radius = placement.radius;
    if (radius == 0.0f) {
        const PropModelFile* f = prop->file;
        // A given radius is used as it stands, while the file's radius is in model units and is
        // scaled: 50 at scale 2 gives 100. Before any model of the file has been created there are
        // no bounds, so the default stands in until PropCreateModel inserts the prop again.
        radius = (f->flags & PROP_MODEL_FILE_BOUNDS) && f->radius != 0.0f ? f->radius * prop->scale
                                                                          : PROPS_DEFAULT_RADIUS;
    }
    if (prop->flags & PROP_FLAG_GLOBAL)
        props->globals.Push(prop);
    else
        Reinsert(props, prop, radius);
    return prop;
}

// Creates the model of a prop that has none, then brings it up to the state the prop collected
// meanwhile: sequence, hook or colour, diagnostic mode, placement and scale. If creation fails the
// model stays null and the prop is otherwise unchanged.
void PropCreateModel(Props* props, Prop* prop) {
    ASSERT(props && prop && !prop->model);
    const PropsServices* s = s_services;
    // Replacement textures by slot; null entries are left to the model. Each non-null entry must
    // be a reference owned here, because the loop after creation closes them all. That is why the
    // cube map and the post target are duplicated, while the texture made from a file is already
    // ours.
    HandleRecord* textures[6] = {};
    if (prop->texturePath) textures[3] = s->textureCreateFromFile(prop->texturePath);
    if (prop->flags & PROP_FLAG_CUBE_MAP)
        if (HandleRecord* cube = s->cubeTexture(prop->position)) textures[4] = s->duplicate(cube);
    if (prop->flags & PROP_FLAG_POST_TARGET)
        if (HandleRecord* target = s->postProcTarget(PROPS_POST_TARGET)) textures[5] = s->duplicate(target);

    prop->model = s->modelCreate(prop->file->name, prop->position,
                                 (prop->flags & PROP_FLAG_MODEL_40) ? 0x40 : 0, textures);
    if (prop->model) {
        s->modelPlaySequence(prop->model, prop->sequence, prop->sequenceFlags);
        // A hook takes precedence: with both set, the colour adjustment is not applied to the new
        // model.
        if (prop->hookIndex)
            ApplyTextureHook(props, prop);
        else if (prop->colorIndex)
            ApplyColorAdjust(props, prop);
        if (prop->flags & (PROP_FLAG_GLOBAL | PROP_FLAG_HAS_ID))
            s->modelSetFadeDistance(prop->model, std::numeric_limits<float>::infinity());
        // A new model has no earlier mode. Passing 6 as the previous one, which is not 5, skips
        // the display mode reset.
        PropApplyDiagMode(prop, props->diagMode, 6);
    }
    for (HandleRecord* t : textures)
        if (t) s->close(t);
    // Checked only after the loop above, so the texture references are released on failure too.
    if (!prop->model) return;

    PropModelFile* f = prop->file;
    // Bounds belong to the file, so the first model created from it fills them in and later props
    // reuse them. They are stored unscaled, and each user applies its own prop's scale.
    if (!(f->flags & PROP_MODEL_FILE_BOUNDS)) {
        float bounds[3] = {};
        s->modelGetBounds(prop->model, 0, bounds);
        f->radius = bounds[0];
        f->upper = bounds[1];
        f->lower = bounds[2];
        f->flags |= PROP_MODEL_FILE_BOUNDS;
        if (s->modelGetFileFlags(prop->model) & PROP_MODEL_FILE_FLAG_NO_FADE)
            f->flags |= PROP_MODEL_FILE_NO_FADE;
    }
    s->modelSetPositionUp(prop->model, prop->position, prop->forward, prop->up);
    if (prop->scale != 1.0f) s->modelSetScale(prop->model, prop->scale);
    // Global props stay out of the partition: from its cells they would be listed a second time.
    if (!(prop->flags & PROP_FLAG_GLOBAL)) Reinsert(props, prop, f->radius * prop->scale);
    s->modelSetLayer(prop->model, PROPS_MODEL_LAYER);
}

// Mode 5 is the only one that changes the display mode, so it is switched on when entering and off
// when leaving. The overlay kind is set every time, which also clears the one of the previous
// mode. The prop must have a model.
void PropApplyDiagMode(Prop* prop, u32 mode, u32 previous) {
    if (previous == 5) s_services->modelSetDisplayMode(prop->model, 0);
    if (mode == 5) s_services->modelSetDisplayMode(prop->model, 2);
    s_services->modelSetOverlayKind(prop->model, OverlayKind(mode, prop->flags));
}

// ---- Queries and changes of one prop -----------------------------------------------------------------
u32 PropsGetCount(const Props* props) {
    ASSERT(props);
    return props->props.Count();
}

// Null until the model exists, even though the name is known earlier. The string belongs to the
// file record, so callers must not free it.
const char16_t* PropsGetModelFileName(const Props* props, u32 index) {
    const Prop* prop = Slot(props, index);
    return prop && prop->model ? prop->file->name : nullptr;
}

HandleRecord* PropsGetModel(const Props* props, u32 index) {
    const Prop* prop = Slot(props, index);
    // The caller receives its own reference and has to close it.
    return prop && prop->model ? s_services->duplicate(prop->model) : nullptr;
}

u32 PropsFindById(const Props* props, u32 id) {
    ASSERT(props);
    const auto* node = static_cast<const PropIdNode*>(HashFindU32(&props->idTable, id));
    return node ? node->index : 0xFFFFFFFF;
}

u32 PropsRefreshTextureSlot(Props* props, u32 index, u32 slot) {
    Prop* prop = Slot(props, index);
    if (!prop || !prop->model) return 0;
    s_services->modelUpdateTextureSlot(prop->model, slot);
    return 1;
}

void PropsPlaySequence(Props* props, u32 index, u32 sequence, u32 blendFlags) {
    Prop* prop = Slot(props, index);
    if (!prop) return;
    // Stored even without a model, so that PropCreateModel can start the same sequence later.
    prop->sequence = sequence;
    prop->sequenceFlags = blendFlags;
    if (prop->model) s_services->modelPlaySequence(prop->model, sequence, blendFlags);
}

// Equal adjustments share one table entry, and the prop keeps just its index. Five zeros select
// entry 0 and so remove the adjustment. A refused call leaves the prop as it was.
void PropsSetColorAdjust(Props* props, u32 index, const float* values5) {
    ASSERT(values5);
    Prop* prop = Slot(props, index);
    if (!prop) return;
    bool zero = true;
    u32 key = 0;
    for (u32 i = 0; i < 5; ++i) {
        if (!std::isfinite(values5[i])) {
            LogPrintA(2, "Props: colour adjustment of prop %u refused: a value is not finite", index);
            return;
        }
        zero = zero && values5[i] == 0.0f;
        u32 word;
        std::memcpy(&word, &values5[i], 4);
        // The key is the XOR of the five bit patterns, so it ignores order: 1, 2, 0, 0, 0 and 2,
        // 1, 0, 0, 0 collide. Hence the multimap and the full comparison below.
        key ^= word;
    }
    u32 entry = 0;
    if (!zero) {
        // The count serves as the not-found mark, and it is also the index a new entry will get.
        // Among equal entries the lowest index wins.
        entry = props->colors.Count();
        auto [first, last] = props->colorsByKey.equal_range(key);
        for (auto it = first; it != last; ++it) {
            const PropColorAdjust& c = props->colors[it->second];
            if (c.values[0] == values5[0] && c.values[1] == values5[1] && c.values[2] == values5[2] &&
                c.values[3] == values5[3] && c.values[4] == values5[4] && it->second < entry)
                entry = it->second;
        }
        if (entry == props->colors.Count()) {
            // Indices are kept as u16 in the prop and the lookup table, so the table must stop
            // growing before the cast could cut one off.
            if (entry > PROPS_TABLE_LIMIT) {
                LogPrintA(2, "Props: colour adjustment of prop %u refused: the table is full", index);
                return;
            }
            PropColorAdjust& c = props->colors.Add();
            c.key = key;
            std::memcpy(c.values, values5, sizeof c.values);
            props->colorsByKey.emplace(key, u16(entry));
        }
    }
    if (entry == prop->colorIndex) return;
    prop->colorIndex = u16(entry);
    if (prop->model) ApplyColorAdjust(props, prop);
}

// Hooks are shared by key, and key 0 removes the hook. For a known key the callback passed in is
// ignored and the first one registered stays in force; a null callback is refused only for a new
// key. Unlike the colour path, setting the same hook again runs it again.
void PropsSetTextureHook(Props* props, u32 index, u32 key, PropTextureHookProc callback) {
    Prop* prop = Slot(props, index);
    if (!prop) return;
    u32 entry = 0;
    if (key) {
        auto found = props->hooksByKey.find(key);
        if (found != props->hooksByKey.end()) {
            entry = found->second;
        } else {
            entry = props->hooks.Count();
            if (entry > PROPS_TABLE_LIMIT || !callback) {
                LogPrintA(2, "Props: texture hook of prop %u refused", index);
                return;
            }
            props->hooks.Push({key, callback});
            props->hooksByKey.emplace(key, u16(entry));
        }
    }
    prop->hookIndex = u16(entry);
    if (prop->model) ApplyTextureHook(props, prop);
}

// Steps to the next mode, wrapping to 0 after the last, and returns the mode that was left. Only
// existing models are changed here; later ones pick up the mode when they are created.
u32 PropsCycleDiagMode(Props* props) {
    ASSERT(props);
    const u32 old = props->diagMode;
    ASSERT(old < PROPS_DIAG_MODES);
    props->diagMode = (old + 1) % PROPS_DIAG_MODES;
    for (Prop* prop : props->props)
        if (prop && prop->model) PropApplyDiagMode(prop, props->diagMode, old);
    return old;
}

u32 PropsQueryAltitude(Props* props, u32 index, u32 plane, const float* point, float radius, float* result) {
    ASSERT(result && point);
    Prop* prop = Slot(props, index);
    *result = 0.0f;
    if (!prop || !prop->model) return 0;
    // The service numbers planes from one higher than the caller does, so plane 0 is passed on as
    // 1.
    return s_services->modelQueryAltitude(prop->model, point, plane + 1, radius, result);
}

void PropsExportForSight(const Props* props, Array<PropSightExport>* out) {
    ASSERT(props && out);
    for (const Prop* prop : props->props) {
        // Gaps are skipped, so positions in the output need not match prop indices. Props without
        // a model are exported as well.
        if (!prop) continue;
        PropSightExport& e = out->Add();
        // Borrowed from the file record, so the export must not be used after PropsDestroy.
        e.modelFileName = prop->file->name;
        std::memcpy(e.position, prop->position, sizeof e.position);
        std::memcpy(e.forward, prop->forward, sizeof e.forward);
        std::memcpy(e.up, prop->up, sizeof e.up);
        e.scale = prop->scale;
        e.id = prop->id ? prop->id->id : 0xFFFFFFFF;
        e.flags = prop->flags;
    }
}

// The table stays owned by the component; callers read it in place and must not free it.
const u16* PropsGetPathPropMap(const Props* props, u32* countOut) {
    ASSERT(props && countOut);
    *countOut = props->planeTable.Count();
    return props->planeTable.Data();
}

void PropsAppendPathSegments(const Props* props, Array<PathSegment>* segments, Array<float>* portalPoints) {
    ASSERT(props && segments && portalPoints);
    segments->Append(props->pathSegments.Data(), props->pathSegments.Count());
    portalPoints->Append(props->portalPoints.Data(), props->portalPoints.Count());
}
