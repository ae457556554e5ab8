/*
 * Creates, rebuilds and destroys model instances, the objects behind HModel handles, on top of the
 * records that ModelFileOpen supplies. Creation goes from records to ModelInstanceConstruct, then
 * creation textures, ModelBuild and finally the handle. ModelCombineParts strips an instance of
 * what the build made, merges the data of several models into it and builds again, carrying linked
 * children and deformers across. A count of live instances decides when the model records are
 * released together. ModelOpenCollision stands apart and only opens a model's collision stream.
 */
#include "Engine/Model/ModelInstance.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/DebugTrace.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelFile.h"

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();
// Views an impostor is rendered from.
constexpr u32 IMPOSTOR_VIEWS = 8;

// Raised by ModelInstanceConstruct and lowered by ModelInstanceDestroy; reaching zero triggers
// ModelRecordReleaseAll unless s_keepData is set.
u32 s_liveInstances = 0;
u32 s_keepData = 0;

// Makes one entry per link location of the animation data, in the same order, so index i here
// matches LinkLocationId(anim, i). Entries are discarded without releasing their children, so any
// children must have been moved out or destroyed beforehand. The infinite position cannot pass for
// a real point.
void InitLinkLocations(CModelInstance* inst) {
    inst->linkLocations.clear();
    inst->linkLocations.resize(inst->anim->linkLocationCount);
    for (ModelLinkLocation& l : inst->linkLocations) {
        l.position[0] = l.position[1] = l.position[2] = INF;
        l.shown = 1;
    }
}

// The id is the first four bytes of a fixed-size record. There is no range check: i must be below
// linkLocationCount.
u32 LinkLocationId(const CModelAnim* anim, u32 i) {
    return LeRead32(anim->linkLocations.data() + size_t{i} * MDL_LINK_LOCATION_BYTES);
}

// A child let go without telling anyone: its link flag cleared and the link's reference dropped.
void UnlinkSilently(CModelInstance* child) {
    child->flags &= ~u32{MODEL_FLAG_LINKED};
    // Last, because this may be the final reference and the child must not be touched afterwards.
    child->Release();
}

void DestroyLinkLocations(CModelInstance* inst, std::vector<ModelLinkLocation>* locations) {
    for (ModelLinkLocation& l : *locations) {
        // The list is taken off the location first, so code run by a child's release cannot meet
        // it half walked.
        std::vector<CModelInstance*> children = std::move(l.children);
        for (CModelInstance* c : children) {
            // The test keeps the unsigned count from wrapping below zero.
            if (inst->linkedChildCount) --inst->linkedChildCount;
            UnlinkSilently(c);
        }
    }
    locations->clear();
}

void CloseAll(std::vector<HandleRecord*>* handles) {
    for (HandleRecord* h : *handles)
        if (h) HandleClose(h);
    handles->clear();
}

void CloseSounds(std::vector<ModelSoundEntry>* sounds) {
    for (ModelSoundEntry& s : *sounds)
        if (s.sound) HandleClose(s.sound);
    sounds->clear();
}

HModel NewHandle(CModelInstance* inst) {
    return HandleCreate(inst, MODEL_HANDLE_TYPE, MODEL_HANDLE_KEY);
}

CModelInstance* NewInstance(CModelAnim* anim, CModelData* data, u32 options, const float* position,
                            const HGrTexture* textures) {
    auto* inst = new CModelInstance;
    ModelInstanceConstruct(inst, anim, data, options, position);
    // Set before the build, so that ModelBuild finds the slots already filled.
    if (textures) ModelSetCreationTextures(inst, textures);
    ModelBuild(inst);
    return inst;
}

}  // namespace

// Harmless after an explicit ModelInstanceDestroy, which leaves data null and so makes this second
// call return at once.
CModelInstance::~CModelInstance() {
    ModelInstanceDestroy(this);
}

CModelInstance* ModelFromHandle(HModel model) {
    CModelInstance* inst = HandleGet<CModelInstance>(model, MODEL_HANDLE_KEY);
    ASSERT(inst);
    return inst;
}

u32 ModelInstanceCount() {
    return s_liveInstances;
}

// Changes only what happens when the last instance goes. Turning it off while no instance lives
// releases nothing by itself.
void ModelSetKeepData(u32 on) {
    s_keepData = on;
}

u32 ModelGetKeepData() {
    return s_keepData;
}

// The array must have MDL_SLOT_COUNT entries; a null one leaves its slot alone. Handles are
// duplicated, so the caller still owns and closes its own. A slot is overwritten without closing
// what it held, so this is meant for a fresh instance.
void ModelSetCreationTextures(CModelInstance* inst, const HGrTexture* textures) {
    for (u32 i = 0; i < MDL_SLOT_COUNT; ++i)
        if (textures[i]) inst->look.slots[i] = HandleDuplicate(textures[i]);
}

void ModelInstanceConstruct(CModelInstance* inst, CModelAnim* anim, CModelData* data, u32 options,
                            const float* position) {
    // A null data pointer marks an instance as not constructed; ModelInstanceDestroy relies on the
    // same mark.
    ASSERT(!inst->data && anim && data);
    for (u32 i = 0; i < 3; ++i) inst->position[i] = position ? position[i] : 0.0f;
    inst->flags = options | MODEL_FLAGS_CONSTRUCTED;
    // Parameter 3 gives every part's colour: (0.4, 0.4, 0.5) is 102, 102, 127.
    inst->look.params[3][0] = 0.4f;
    inst->look.params[3][1] = 0.4f;
    inst->look.params[3][2] = 0.5f;
    inst->look.params[3][3] = 1.0f;
    ++s_liveInstances;
    inst->data = data;
    inst->anim = anim;
    // These references keep both records alive until ModelInstanceDestroy drops them.
    ModelRecordAddRef(data);
    ModelRecordAddRef(anim);
    InitLinkLocations(inst);
    if (!anim->sequences.empty()) inst->current = {0, i32(anim->sequences[0].start), 0};
    // Without an impostor the threshold is infinite, so no finite distance goes beyond it.
    inst->impostorDistanceSq = INF;
    // The animation flag may already have been cleared while loading, by the small-model rule in
    // ModelFileOpen.
    if (!(options & MODEL_OPT_NO_IMPOSTOR) && (anim->flags & MODEL_ANIM_FLAG_IMPOSTOR)) {
        inst->impostor = ModelImpostorCreate(data, anim, inst->position, inst->forward, inst->up,
                                             IMPOSTOR_VIEWS, options & MODEL_OPT_IMPOSTOR_IMAGE);
        // The flag and distance follow only an impostor that was made.
        if (inst->impostor) {
            inst->flags |= MODEL_FLAG_HAS_IMPOSTOR;
            // Kept squared, so that it can be compared without a square root: a distance of 50 is
            // stored as 2500.
            inst->impostorDistanceSq = anim->impostorDistance * anim->impostorDistance;
        }
    }
}

void ModelInstanceDestroy(CModelInstance* inst) {
    if (!inst->data) return;
    // Needs the data record, so the look goes before the record references are dropped further
    // down.
    MdlLookRelease(inst->data, &inst->look);
    CloseAll(&inst->lights);
    CloseSounds(&inst->sequenceSounds);
    CloseSounds(&inst->ambientSounds);
    DestroyLinkLocations(inst, &inst->linkLocations);
    CloseAll(&inst->cloths);
    for (size_t i = inst->emitters.size(); i-- > 0;)
        if (inst->emitters[i].cloud) HandleClose(inst->emitters[i].cloud);
    inst->emitters.clear();
    CloseAll(&inst->lightning);
    CloseAll(&inst->streaks);
    inst->streakEnds.clear();
    if (inst->renderModel) HandleClose(inst->renderModel);
    if (inst->diagModel) HandleClose(inst->diagModel);
    inst->renderModel = inst->diagModel = nullptr;
    ModelImpostorDestroy(inst->impostor);
    inst->impostor = 0;
    ModelRecordRelease(inst->data, 0);
    ModelRecordRelease(inst->anim, 0);
    inst->data = nullptr;
    inst->anim = nullptr;
    ASSERT(s_liveInstances > 0);
    // Comes after this instance's own references are gone, so the last instance does not hold its
    // records back.
    if (--s_liveInstances == 0 && !s_keepData) ModelRecordReleaseAll();
    inst->soundVariables.clear();
    inst->deformers.clear();
    ASSERT(inst->RefCount() == 0);
}

// A missing or refused file does not make this fail: the instance is built on empty records and a
// handle is still returned. The file is null when both records came from the cache.
HModel ModelCreate(const char16_t* name, const float* position, u32 options, const HGrTexture* textures) {
    ASSERT(name);
    CModelData* data = nullptr;
    CModelAnim* anim = nullptr;
    HFile file = nullptr;
    ModelFileOpen(name, &data, &anim, &file);
    CModelInstance* inst = NewInstance(anim, data, options, position, textures);
    if (file) HandleClose(file);
    return NewHandle(inst);
}

HModel ModelCreateUntextured(const char16_t* name, const float* position) {
    return ModelCreate(name, position, 0, nullptr);
}

// Prepares an instance for ModelCombineParts. The animation data is cloned, so that combining
// never alters the cached record other instances share, and the data record is created directly
// instead of through ModelFileOpen, which leaves it out of the cache.
HModel ModelCreateComposite(const char16_t* name, const float* position, u32 options,
                            const HGrTexture* textures) {
    ASSERT(name);
    CModelAnim* anim = nullptr;
    ModelFileOpen(name, nullptr, &anim, nullptr);
    CModelAnim* clone = ModelAnimClone(anim);
    CModelData* data = ModelDataCreate(u"");
    // The data is still blank here, so there is nothing to render an impostor from.
    return NewHandle(NewInstance(clone, data, options | MODEL_OPT_NO_IMPOSTOR, position, textures));
}

// Works in stages: refuse unsuitable instances before anything is touched, strip the built parts,
// reset the records, merge the parts, build, then put links and deformers back. Once past the
// refusal the old look is gone, even if the merge itself is then skipped.
void ModelCombineParts(HModel model, u32 count, const char16_t* const* names, u32* scratch) {
    ASSERT(count && names);
    CModelInstance* inst = ModelFromHandle(model);
    CModelAnim* anim = inst->anim;
    CModelData* data = inst->data;
    // Only a clone can be restored; animation data without flag 4 cannot combine parts.
    if (!anim->cloneOf || (!anim->sequences.empty() && !(anim->flags & MODEL_ANIM_FLAG_HEADER_1))) {
        char16_t shown[PATH_MAX_CHARS];
        ModelShownName(anim->name, shown, PATH_MAX_CHARS);
        LogPrintA(2, "Model: '%S' cannot combine parts", shown);
        return;
    }
    // The slots stay: the sets are all a rebuild gives up of the look.
    for (ModelMaterialSet** set : {&inst->look.set, &inst->look.translucentSet}) {
        if (*set) ModelMaterialSetRelease(data, *set);
        *set = nullptr;
    }
    // Everything the build makes goes, so that the rebuild does not leak the old parts.
    if (inst->renderModel) HandleClose(inst->renderModel);
    // Cleared because the layer call after the rebuild tests this handle; if the build makes no
    // model, it must see null and not a closed handle.
    inst->renderModel = nullptr;
    // The display is made again from the combined data by the build.
    if (inst->diagModel) HandleClose(inst->diagModel);
    inst->diagModel = nullptr;
    inst->flags &= ~u32{MODEL_FLAG_DIAG_FOLLOWS};
    CloseAll(&inst->cloths);
    for (size_t i = inst->emitters.size(); i-- > 0;)
        if (inst->emitters[i].cloud) HandleClose(inst->emitters[i].cloud);
    inst->emitters.clear();
    CloseAll(&inst->lightning);
    CloseAll(&inst->streaks);
    inst->streakEnds.clear();
    CloseAll(&inst->lights);
    CloseSounds(&inst->ambientSounds);

    // Moved out with their children, because InitLinkLocations below would drop the entries
    // without releasing the references they hold.
    std::vector<ModelLinkLocation> old = std::move(inst->linkLocations);
    inst->linkLocations.clear();
    std::vector<ModelDeformer> deformers = std::move(inst->deformers);
    inst->deformers.clear();

    // Takes the clone back to its uncombined state and empties the data, so a second combine
    // replaces the first instead of adding to it. The material sets were released above while the
    // data was still intact.
    ModelAnimRestore(anim);
    ModelDataClear(data);

    inst->detailFlags = (inst->detailFlags & ~u32{MODEL_DETAIL_LEVEL_MASK}) | 1;
    inst->flags &= ~u32{MODEL_FLAG_EMITTERS_ACTIVE | MODEL_FLAG_COLORS_PENDING | MODEL_FLAG_COLOR_TRACKS};
    if (inst->detailFlags & MODEL_DETAIL_FADE_PENDING) inst->flags &= ~u32{MODEL_FLAG_TEXTURES_EXAMINED};
    if (inst->flags & MODEL_OPT_COMPOSITE) data->flags |= MODEL_DATA_FLAG_COMPOSITE;

    std::vector<CModelData*> parts(count);
    for (u32 i = 0; i < count; ++i) {
        ModelFileOpen(names[i], &parts[i], nullptr, nullptr);
        // Holds each part until the merge is done. A name listed twice yields the same record with
        // two references, matched by two releases below.
        ModelRecordAddRef(parts[i]);
    }
    // What stops the combine leaves the placeholder: the line names the first reason.
    const char* why = anim->sequences.empty() ? "the skeleton has no sequences" : nullptr;
    // A null source counts as a failure too. Once a reason is set, later ones are ignored.
    for (CModelAnim* s : anim->sources)
        if (!why && (!s || s->sequences.empty())) why = "an animation source has no sequences";
    // Looked for only when the skeleton is fine. One mesh, emitter, cloth, lightning or streak is
    // enough for a part to count as drawable.
    const CModelData* empty = nullptr;
    for (CModelData* p : parts)
        if (!why && !empty &&
            !(p->meshes.count || p->emitterCount || p->cloths.count || p->lightningCount || p->streakCount))
            empty = p;
    if (why || empty) {
        char16_t shown[PATH_MAX_CHARS];
        ModelShownName(anim->name, shown, PATH_MAX_CHARS);
        if (empty) {
            char16_t part[PATH_MAX_CHARS];
            ModelShownName(empty->name, part, PATH_MAX_CHARS);
            LogPrintA(2, "Model: combine for '%S' shows nothing: part '%S' has nothing to draw", shown, part);
        } else {
            LogPrintA(2, "Model: combine for '%S' shows nothing: %s", shown, why);
        }
    } else {
        ModelCombineData(data, count, parts.data(), anim, inst->look.slots, scratch);
    }
    for (CModelData* p : parts) ModelRecordRelease(p, 0);

    ModelBuild(inst);
    if (inst->renderModel) GrModelSetLayer(inst->renderModel, 1);
    if (inst->diagModel) GrModelSetLayer(inst->diagModel, 1);

    InitLinkLocations(inst);
    // Matched by id, as the combined skeleton may order its link locations differently: if id 7
    // was entry 2 and is now entry 0, its children move to entry 0. Entries with id 0 are never
    // matched.
    for (ModelLinkLocation& o : old) {
        if (o.id == 0) continue;
        for (u32 i = 0; i < anim->linkLocationCount; ++i) {
            if (LinkLocationId(anim, i) != o.id) continue;
            ModelLinkLocation& n = inst->linkLocations[i];
            n = std::move(o);
            n.shown = 1;
            // A moved-from vector need not be empty by rule; clearing it makes sure
            // DestroyLinkLocations does not release children that now belong to the new entry.
            o.children.clear();
            break;
        }
    }
    // What remains found no counterpart, so those children are unlinked and the child count goes
    // down with them.
    DestroyLinkLocations(inst, &old);

    // The combine may have dropped and renumbered bones: the saved entries' targets are stale, so
    // each comes back through its sequence's records as they now read.
    for (const ModelDeformer& d : deformers)
        ModelSequenceAddDeformers(inst, u32(d.sequence), 0, d.weight, d.flags);
    inst->visibility = 0xFFFFFFFF;
    inst->flags |= MODEL_FLAG_CHANGED;
    // The pending flag was cleared above and the parts are new, so an opacity such as 128 has to
    // be applied again.
    if (inst->appliedOpacity != 255) inst->flags |= MODEL_FLAG_COLORS_PENDING;
}

void ModelCombinePartIds(HModel model, u32 count, const u32* ids, u32* scratch) {
    ASSERT(count && ids);
    // Sized up front and never grown: a short string keeps its characters inside the string
    // object, so moving the strings would leave the pointers in ptrs dangling.
    std::vector<std::u16string> names(count);
    std::vector<const char16_t*> ptrs(count);
    for (u32 i = 0; i < count; ++i) {
        char16_t name[FILE_ID_NAME_CHARS + 1] = {};
        FileIdToName(ids[i], name);
        names[i] = name;
        ptrs[i] = names[i].c_str();
    }
    ModelCombineParts(model, count, ptrs.data(), scratch);
}

// For an id name, tries the collision stream, expands the stored stream if that fails, and tries
// once more. Any other name is opened directly as the collision file. A non-null error is written
// on success as well as on failure, and the caller closes the returned file.
HFile ModelOpenCollision(const char16_t* name, u32* error) {
    u32 err = FILE_ERR_NONE;
    HFile file = nullptr;
    if (const u32 id = FileNameToId(name)) {
        file = FileOpenArchiveId(nullptr, id, MDL_STREAM_COLLISION, FILE_READ, &err);
        if (!file) {
            if (HFile stored = FileOpenArchiveId(nullptr, id, MDL_STREAM_STORED, FILE_READ, &err)) {
                char16_t shown[PATH_MAX_CHARS];
                ModelShownName(name, shown, PATH_MAX_CHARS);
                DebugTrace(__FILE__, __LINE__, "missing collision data for model file '%S'.  Rebloating.",
                           shown);
                u32 size = 0;
                const void* bytes = FileReadData(stored, &size);
                // The same expansion that rewrites the model stream; whether it yielded collision
                // data shows only in the second open below.
                if (bytes && size) MdlBloat(id, size, bytes, nullptr);
                if (bytes) FileFreeData(stored, bytes);
                HandleClose(stored);
                file = FileOpenArchiveId(nullptr, id, MDL_STREAM_COLLISION, FILE_READ, &err);
            }
        }
    } else {
        file = FileOpen(name, FILE_READ, &err);
    }
    if (error) *error = err;
    if (!file) {
        char16_t shown[PATH_MAX_CHARS];
        ModelShownName(name, shown, PATH_MAX_CHARS);
        LogPrintA(2, "Model: collision data for model file '%S' could not be opened (%u)", shown,
                  error ? err : 0u);
    }
    return file;
}
