// Operations on live instances: links, link locations, opacity, sound variables and queries.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelFile.h"

namespace {

constexpr u32 LINK_AUTO_UNLINK = 0x1;
// The two OWN bits switch following off, so options of 0 make the child follow the parent's
// opacity and sequence.
constexpr u32 LINK_OWN_OPACITY = 0x2;
constexpr u32 LINK_UPDATE_HIDDEN = 0x4;
constexpr u32 LINK_FRAME = 0x8;
constexpr u32 LINK_OWN_SEQUENCE = 0x10;
constexpr u32 LINK_GROWTH = 64;
// MODEL_FLAG_UPDATE_HIDDEN and MODEL_OPT_FULL_DETAIL, which a link may also set, are not among
// these and stay on the child.
constexpr u32 UNLINK_CLEARS = MODEL_FLAG_LINKED | MODEL_FLAG_AUTO_UNLINK | MODEL_FLAG_LINK_FRAME |
                              MODEL_FLAG_FOLLOW_SEQUENCE | MODEL_FLAG_FOLLOW_OPACITY;
constexpr u32 SPECIAL_KIND = 2;
constexpr u32 SPECIAL_LOCATION_ID = 0x64B0B3FA;
constexpr u32 SPECIAL_BOUND_SET = 2;
constexpr u32 OPAQUE = 255;
constexpr u32 SURFACE_SHAPE = 2;  // emits from the surfaces of the model it is linked to

std::vector<float> s_special;  // reused between calls: positions of the special location

void Name(const CModelInstance* inst, char16_t* out) {
    ModelShownName(inst->anim->name, out, PATH_MAX_CHARS);
}

// The first location of the id wins; -1 means there is none.
i32 FindLocation(const CModelInstance* inst, u32 id) {
    for (u32 i = 0; i < inst->linkLocations.size(); ++i)
        if (ModelLinkLocationId(inst, i) == id) return i32(i);
    return -1;
}

// Searches everything linked below the candidate. A model counts as its own ancestor, which also
// refuses a link to itself. The recursion ends because ModelLink lets no loop form.
bool IsAncestor(const CModelInstance* candidate, const CModelInstance* of) {
    if (candidate == of) return true;
    for (const ModelLinkLocation& l : candidate->linkLocations)
        for (const CModelInstance* c : l.children)
            if (IsAncestor(c, of)) return true;
    return false;
}

// Appends three floats for each location of the id, so several locations may answer to one id.
// Until the instance is posed its locations have no place of their own, and the instance's
// position and forward stand in for each of them.
void CollectLocations(const CModelInstance* inst, u32 id, std::vector<float>* positions,
                      std::vector<float>* directions) {
    if (!(inst->flags & MODEL_FLAG_CONTENT)) return;
    const bool posed = inst->flags & MODEL_FLAG_POSED;
    for (u32 i = 0; i < inst->linkLocations.size(); ++i) {
        if (ModelLinkLocationId(inst, i) != id) continue;
        const ModelLinkLocation& l = inst->linkLocations[i];
        const float* p = posed ? l.position : inst->position;
        const float* d = posed ? l.direction : inst->forward;
        positions->insert(positions->end(), p, p + 3);
        if (directions) directions->insert(directions->end(), d, d + 3);
    }
}

void PushVectors(const std::vector<float>& from, Array<Vec3>* to) {
    // Stops before an incomplete triple.
    for (size_t i = 0; i + 2 < from.size(); i += 3) to->Push(Vec3{from[i], from[i + 1], from[i + 2]});
}

}  // namespace

void ModelApiResetForTests() {
    s_special = {};
}

u32 ModelLinkLocationId(const CModelInstance* inst, u32 index) {
    // The table bytes are read only within the location count; an index beyond it gives 0.
    if (index >= inst->anim->linkLocationCount) return 0;
    return LeRead32(inst->anim->linkLocations.data() + size_t{index} * MDL_LINK_LOCATION_BYTES);
}

// ---- Links
void ModelLink(CModelInstance* parent, u32 id, CModelInstance* child, u32 options) {
    // A child has one parent at a time: it must be unlinked before it can go elsewhere.
    if (child->flags & MODEL_FLAG_LINKED) {
        LogPrintA(2, "ModelLink(): Trying to link model that is already linked");
        return;
    }
    const i32 at = FindLocation(parent, id);
    if (at < 0) {
        char16_t p[PATH_MAX_CHARS], c[PATH_MAX_CHARS];
        Name(parent, p);
        Name(child, c);
        // Keyed by this line, not by the caller's return address: a tail call or an unrolled loop
        // in the caller would give one call site several addresses.
        LOG_PRINT_ONCE_A(1, "Model %S missing link location %#x for model %S", p, id, c);
        return;
    }
    // A child that holds the parent would make the update walk a loop.
    if (IsAncestor(child, parent)) {
        LogPrintA(2, "ModelLink(): a model cannot be linked below itself");
        return;
    }
    // The last of the refusals. Nothing has been changed up to here, so a refused link leaves both
    // models as they were.
    if ((options & LINK_AUTO_UNLINK) && !(child->flags & MODEL_FLAG_CONTENT)) {
        char16_t c[PATH_MAX_CHARS];
        Name(child, c);
        LogPrintA(2, "Model %S: invalid model file cannot be linked", c);
        return;
    }
    std::vector<CModelInstance*>& children = parent->linkLocations[u32(at)].children;
    // Room is set aside at the first child, so locations that never hold one cost nothing.
    if (children.capacity() == 0) children.reserve(LINK_GROWTH);
    children.push_back(child);
    child->flags |= MODEL_FLAG_LINKED;
    if (options & LINK_AUTO_UNLINK) child->flags |= MODEL_FLAG_AUTO_UNLINK;
    // The parent's list holds this reference until ModelUnlink gives it back.
    child->AddRef();
    ++parent->linkedChildCount;
    if (options & LINK_UPDATE_HIDDEN) child->flags |= MODEL_FLAG_UPDATE_HIDDEN;
    if (!(options & LINK_OWN_OPACITY)) {
        child->flags |= MODEL_FLAG_FOLLOW_OPACITY;
        // The child takes over the requested opacity at once; later changes reach it through the
        // follow flag set above.
        ModelSetOpacityInternal(child, parent->requestedOpacity, 1);
    }
    if (!(options & LINK_OWN_SEQUENCE)) {
        child->flags |= MODEL_FLAG_FOLLOW_SEQUENCE;
        // The parent's current sequence is matched by id, since record indexes differ between
        // models. An id the child lacks goes through the fallback table and in the end to record
        // 0. The child starts without a blend.
        const ModelSequence* seq = ModelSequenceRecord(parent, parent->current.sequence);
        if (seq && !child->anim->sequences.empty())
            ModelSequenceStart(child, ModelSequenceFindById(child, seq->id),
                               MODEL_SEQ_FLAG_NO_BLEND | ((options & LINK_AUTO_UNLINK) ? u32{MODEL_SEQ_FLAG_HOLD} : 0u));
    }
    if (options & LINK_FRAME) child->flags |= MODEL_FLAG_LINK_FRAME;
    ModelAttachSurfaceEmitters(parent, child, 1);
    parent->flags |= MODEL_FLAG_CHANGED;
    // Full detail is only passed on, never taken away: a parent without it leaves the child's
    // option alone.
    if (parent->flags & MODEL_OPT_FULL_DETAIL) child->flags |= MODEL_OPT_FULL_DETAIL;
}

// Points the child's surface-emitting shapes at the parent's render model, or clears them when
// attach is 0. ModelLink and ModelUnlink call it in pairs. Nothing happens when the parent has no
// meshes or no render model.
void ModelAttachSurfaceEmitters(CModelInstance* parent, CModelInstance* child, u32 attach) {
    const CModelData* pd = parent->data;
    const CModelData* cd = child->data;
    if (!pd->meshes.count || !parent->renderModel) return;
    // Attaching names each mesh of the parent: three meshes give parts 0, 1, 2. Detaching passes
    // an empty list and a null model.
    std::vector<u32> parts(attach ? pd->meshes.count : 0);
    for (u32 i = 0; i < parts.size(); ++i) parts[i] = i;
    for (u32 s = 0; s < cd->shapeCount && s < cd->shapeOwner.size(); ++s) {
        if (LeRead32(cd->shapes + size_t{s} * MDL_SHAPE_BYTES + MDL_SHAPE_OFF_KIND) != SURFACE_SHAPE) continue;
        // The owner is the index of the emitter the shape belongs to, and the rank is how its
        // cloud is told which shape is meant. Emitters without a cloud are passed over.
        const u32 owner = cd->shapeOwner[s];
        if (owner >= child->emitters.size() || !child->emitters[owner].cloud) continue;
        GrCloudSetEmitterModel(child->emitters[owner].cloud, cd->shapeRank[s], attach ? parent->renderModel : nullptr,
                               u32(parts.size()), parts.data());
    }
}

// Does nothing unless the child is found at that location, so the flags, the count and the
// reference change only for a link that exists.
void ModelUnlink(CModelInstance* parent, u32 id, CModelInstance* child) {
    if (!(child->flags & MODEL_FLAG_LINKED)) return;
    const i32 at = FindLocation(parent, id);
    if (at < 0) return;
    std::vector<CModelInstance*>& children = parent->linkLocations[u32(at)].children;
    const auto it = std::find(children.begin(), children.end(), child);
    if (it == children.end()) return;
    // Done while the parent's reference still keeps the child alive.
    ModelAttachSurfaceEmitters(parent, child, 0);
    *it = children.back();
    // The last child has taken the freed place, so order is not kept: removing B from A, B, C, D
    // leaves A, D, C.
    children.pop_back();
    child->flags = (child->flags & ~UNLINK_CLEARS) | MODEL_FLAG_CHANGED;
    ASSERT(parent->linkedChildCount > 0);
    --parent->linkedChildCount;
    // Comes last because this may be the final reference; the child must not be touched after it.
    child->Release();
}

void ModelLinkByHandle(HModel parent, u32 id, HModel child, u32 options) {
    ModelLink(ModelFromHandle(parent), id, ModelFromHandle(child), options);
}

void ModelUnlinkByHandle(HModel parent, u32 id, HModel child) {
    ModelUnlink(ModelFromHandle(parent), id, ModelFromHandle(child));
}

void ModelGetLinkLocationIds(HModel model, Array<u32>* ids) {
    CModelInstance* inst = ModelFromHandle(model);
    ASSERT(ids);
    for (u32 i = 0; i < inst->anim->linkLocationCount; ++i) ids->Push(ModelLinkLocationId(inst, i));
}

void ModelGetLinkLocations(HModel model, u32 id, Array<Vec3>* positions, Array<Vec3>* directions) {
    CModelInstance* inst = ModelFromHandle(model);
    ASSERT(positions);
    std::vector<float> p, d;
    // Both lists are filled in the same pass, so each position appended has its direction at the
    // same place in the other list.
    CollectLocations(inst, id, &p, directions ? &d : nullptr);
    PushVectors(p, positions);
    if (directions) PushVectors(d, directions);
}

u32 ModelGetSpecialLocation(HModel model, u32 kind, float* position, float* value) {
    CModelInstance* inst = ModelFromHandle(model);
    if (kind != SPECIAL_KIND) return 0;
    s_special.clear();
    CollectLocations(inst, SPECIAL_LOCATION_ID, &s_special, nullptr);
    // Three floats mean exactly one location. With none, or with two or more, the answer is 0 and
    // the outputs are left alone.
    if (s_special.size() != 3) return 0;
    if (position) std::copy_n(s_special.data(), 3, position);
    if (value) *value = inst->anim->bounds[SPECIAL_BOUND_SET][0];
    return 1;
}

u32 ModelGetAttachLocation(HModel model) {
    return ModelFromHandle(model)->anim->attachId;
}

float ModelGetAttachScale(HModel model) {
    // The scale is kept as the bits of a float, and 0 stands for no scaling, so callers get 1.
    const float s = std::bit_cast<float>(ModelFromHandle(model)->anim->attachScale);
    return s == 0.0f ? 1.0f : s;
}

// ---- Opacity
void ModelSetOpacityInternal(CModelInstance* inst, u32 value, u32 requested) {
    // A model without content stops the change here, for the children linked below it as well.
    if (!(inst->flags & MODEL_FLAG_CONTENT)) return;
    value &= 0xFF;
    if (requested) {
        // An unchanged request ends here and does not reach the children. An unchanged applied
        // value, by contrast, still marks the model and is passed on.
        if (value == inst->requestedOpacity) return;
        inst->requestedOpacity = value;
    } else if (value != inst->appliedOpacity) {
        const u32 old = inst->appliedOpacity;
        inst->appliedOpacity = value;
        // Materials are assigned anew only when the value enters or leaves full opacity: 255 to
        // 200 does it, 200 to 100 does not.
        if (old == OPAQUE || value == OPAQUE) ModelAssignMaterials(inst);
    }
    inst->flags |= MODEL_FLAG_COLORS_PENDING | MODEL_FLAG_CHANGED;
    // Goes down through the children that follow the parent's opacity; one that keeps its own also
    // shields whatever is linked below it.
    for (ModelLinkLocation& l : inst->linkLocations)
        for (CModelInstance* c : l.children)
            if (c->flags & MODEL_FLAG_FOLLOW_OPACITY) ModelSetOpacityInternal(c, value, requested);
}

void ModelSetOpacity(HModel model, u32 opacity) {
    ModelSetOpacityInternal(ModelFromHandle(model), opacity & 0xFF, 1);
}

// ---- Textures
void ModelGetTexture(HModel model, u32 slot, HGrTexture* own, HGrTexture* second) {
    CModelInstance* inst = ModelFromHandle(model);
    ASSERT(slot < MDL_SLOT_COUNT);
    // The caller gets a handle of its own to close, or null for an empty slot.
    if (own) *own = inst->look.slots[slot] ? HandleDuplicate(inst->look.slots[slot]) : nullptr;
    if (second) {
        // The second texture comes from the model data, while the first is the instance's own.
        HGrTexture s = inst->data->look.slotSeconds[slot];
        *second = s ? HandleDuplicate(s) : nullptr;
    }
}

void ModelUpdateTextureSlot(HModel model, u32 slot) {
    CModelInstance* inst = ModelFromHandle(model);
    ASSERT(slot < MDL_SLOT_COUNT);
    // Copies the instance's texture into the slot's default texture in the model data; both must
    // exist.
    HGrTexture from = inst->look.slots[slot], to = inst->data->look.slotDefaults[slot];
    if (!from || !to) return;
    const u32 origin[2] = {0, 0};
    GrTextureBlt(to, origin, from, 0);
}

// ---- Queries
void ModelGetBounds(HModel model, u32 set, float* out) {
    CModelInstance* inst = ModelFromHandle(model);
    ASSERT(set < 3 && out);
    std::copy_n(inst->anim->bounds[set], 3, out);
}

void ModelGetFileName(HModel model, u32 chars, char16_t* buffer) {
    CModelInstance* inst = ModelFromHandle(model);
    ASSERT(buffer && chars);
    StrCopy(buffer, inst->anim->name, chars);
}

u32 ModelGetFileFlags(HModel model) {
    return ModelFromHandle(model)->data->modelFlags;
}

u32 ModelGetAnimFlags(HModel model) {
    return ModelFromHandle(model)->anim->sectionFlags;
}

u32 ModelIsAnimated(HModel model) {
    return (ModelFromHandle(model)->flags & MODEL_FLAG_CONTENT) ? 1 : 0;
}

u32 ModelHasPose(HModel model) {
    return (ModelFromHandle(model)->flags & MODEL_FLAG_POSED) ? 1 : 0;
}

void ModelSetImpostorDistance(HModel model, float d) {
    CModelInstance* inst = ModelFromHandle(model);
    if (!(inst->anim->flags & MODEL_ANIM_FLAG_IMPOSTOR) || !(inst->flags & MODEL_FLAG_CONTENT)) return;
    // A distance of 0 asks for the one the animation data carries.
    if (d == 0.0f) d = inst->anim->impostorDistance;
    // Squared with its sign kept: 20 gives 400 and -20 gives -400, so a negative distance does not
    // turn into a positive one.
    inst->impostorDistanceSq = d * std::fabs(d);
    // An infinite distance switches the impostor off without dropping it, so a later finite
    // distance can switch it on again.
    if (d >= std::numeric_limits<float>::infinity()) {
        inst->flags = (inst->flags & ~u32{MODEL_FLAG_HAS_IMPOSTOR}) | MODEL_FLAG_CHANGED;
    } else if (inst->impostor) {
        inst->flags |= MODEL_FLAG_HAS_IMPOSTOR;
    }
}

void ModelSetSoundVariable(HModel model, u32 key, u32 value) {
    CModelInstance* inst = ModelFromHandle(model);
    std::vector<ModelSoundVariable>& v = inst->soundVariables;
    // The variables stay sorted by key, which this search needs; a new one is inserted at the
    // place found.
    const auto it = std::lower_bound(v.begin(), v.end(), key,
                                     [](const ModelSoundVariable& e, u32 k) { return e.key < k; });
    if (it != v.end() && it->key == key) {
        if (it->value == value) return;
        it->value = value;
    } else {
        v.insert(it, ModelSoundVariable{key, value});
    }
    // Sounds already playing are told at once. Entries without a sound are skipped, and the value
    // stays stored on the instance.
    for (const ModelSoundEntry& s : inst->sequenceSounds)
        if (s.sound) SndSetScriptValue(s.sound, key, value);
    for (const ModelSoundEntry& s : inst->ambientSounds)
        if (s.sound) SndSetScriptValue(s.sound, key, value);
}

void ModelGetSoundNamesByKey(HModel model, u32 key, Array<const char16_t*>* names) {
    CModelInstance* inst = ModelFromHandle(model);
    ASSERT(names);
    const CModelAnim* a = inst->anim;
    // The table lies behind the events, where MdlAnimResolveSounds writes it: an index of 4 bytes
    // and a record of 18 for each event, so 10 events put the table at byte 220.
    const size_t tableStart = size_t{a->soundEventCount} * (MDL_SOUND_EVENT_INDEX_BYTES + MDL_SOUND_EVENT_RECORD_BYTES);
    if (tableStart > a->sounds.size()) return;
    const u8* table = a->sounds.data() + tableStart;
    // The stored count is capped by the bytes present: 30 bytes left hold two 12-byte entries,
    // whatever the count says.
    const u32 count = u32(std::min<size_t>(a->soundTableCount, (a->sounds.size() - tableStart) / MDL_SOUND_TABLE_BYTES));
    // Finds the first entry whose key, at byte 8, is not below the one asked for. The entries must
    // be sorted by key for this to work.
    u32 lo = 0, hi = count;
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (LeRead32(table + size_t{mid} * MDL_SOUND_TABLE_BYTES + 8) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Entries that share the key follow one another, and each adds a name. An entry whose name
    // index lies outside the name list is skipped.
    for (u32 i = lo; i < count && LeRead32(table + size_t{i} * MDL_SOUND_TABLE_BYTES + 8) == key; ++i) {
        const u32 n = LeRead32(table + size_t{i} * MDL_SOUND_TABLE_BYTES);
        // The pointer is handed out, not a copy of the text, so it is good only as long as the
        // animation data keeps its names.
        if (n < a->soundNames.count) names->Push(a->soundNames.names[n]);
    }
}

void ModelSetLayer(HModel model, u32 layer) {
    CModelInstance* inst = ModelFromHandle(model);
    // Either model may be absent, so each is checked on its own.
    if (inst->renderModel) GrModelSetLayer(inst->renderModel, layer);
    if (inst->diagModel) GrModelSetLayer(inst->diagModel, layer);
}

void ModelShutdown() {
    // Preload entries refer to models, so they are shut down before the records are released.
    ModelPreloadShutdown();
    ModelRecordReleaseAll();
}
