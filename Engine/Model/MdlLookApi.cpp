// The instance side of the look: slot replacement, variant codes, shading parameters, the tint, the
// projection transform, material constants and readiness.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlMatSet.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelInstance.h"

namespace {

constexpr u32 PARAM_TINT = 0;
constexpr u32 PARAM_COLORS = 3;
constexpr u32 VARIANT_CODE_MAX = 255;
constexpr char CONSTANT_NAME_CHARS = 64;

// The lookups and the projection upload share this number, so a set built for this instance gives
// its projection stages the same transform index that MdlTexSetProjection writes.
u32 TransformCount(const CModelInstance* inst) {
    return MdlTexProjectionSlot(inst->data, inst->anim);
}

// Both sets again for the current slots and variant word.
void LookupBoth(CModelInstance* inst) {
    ModelLook& look = inst->look;
    ModelMaterialSetLookup(inst->data, look.variants, look.slots, TransformCount(inst), &look.set,
                           &inst->flags);
    // The fade set takes its build flags from this zero word rather than from the instance, and
    // its result flags end here. Passing inst->flags instead would mix the fade set's flags with
    // those of the main set.
    u32 scratch = 0;
    ModelMaterialSetLookup(inst->data, MDL_KEY_FADE, look.slots, TransformCount(inst), &look.translucentSet,
                           &scratch);
}

// Looks up the main set alone: a variant change leaves the slots and the fixed fade key as they
// were, so translucentSet still fits. Expects look.set to be non-null afterwards, since the
// constants step asserts it.
void Rekey(CModelInstance* inst) {
    ModelLook& look = inst->look;
    ModelMaterialSetLookup(inst->data, look.variants, look.slots, TransformCount(inst), &look.set,
                           &inst->flags);
    ModelMaterialSetApplyConstants(inst);
}

}  // namespace

// Texture animations take the transforms from 0 up, an environment model takes one more, and the
// result is the index after them. With 3 animations and the environment flag it is 4; without an
// anim or the flag it is 0.
u32 MdlTexProjectionSlot(const CModelData* data, const CModelAnim* anim) {
    u32 n = anim ? u32(anim->textureAnims.size()) : 0;
    if (data->flags & MODEL_DATA_FLAG_ENVIRONMENT) ++n;
    return n;
}

// Colours the meshes and the cloths and skips the emitters, whose part numbers lie between the
// two. With 4 meshes, 2 emitters and 3 cloths it sets parts 0 to 3 and 6 to 8.
void MdlTexApplyTint(CModelInstance* inst) {
    if (!inst->renderModel) return;
    const CModelData* d = inst->data;
    const u32 color = MdlTintColor(inst->look.params[PARAM_TINT]);
    const u32 meshes = d->meshes.count;
    const u32 cloths = d->cloths.count;
    const u32 clothStart = meshes + d->emitterCount;
    for (u32 part = 0; part < meshes; ++part) GrModelSetPartColor(inst->renderModel, part, &color);
    for (u32 part = clothStart; part < clothStart + cloths; ++part)
        GrModelSetPartColor(inst->renderModel, part, &color);
}

void MdlTexSetProjection(CModelInstance* inst) {
    if (!inst->renderModel || (inst->data->flags & MODEL_DATA_FLAG_PROJECTION)) return;
    GrTransPushIdentity(GR_TRANS_TEXTURE);
    GrTransTranslate(GR_TRANS_TEXTURE, Vec3{0.5f, 0.5f, 0.0f});
    GrTransPushScale3(GR_TRANS_TEXTURE, Vec3{0.5f, -0.5f, 1.0f});
    GrModelSetTexTransform(inst->renderModel, TransformCount(inst));
}

// Sends the named shader constants of the effect entries to the render model. Parts without an
// entry are passed over, and so is the whole step when the effects table has been cleared, because
// the set points at the table itself and sees its bytes go null.
void ModelMaterialSetApplyConstants(CModelInstance* inst) {
    const ModelMaterialSet* set = inst->look.set;
    ASSERT(set);
    if (!inst->renderModel || !set->effects || !set->effects->bytes) return;
    const AmetTable* table = set->effects;
    for (u32 part = 0; part < inst->look.partMaterial.size(); ++part) {
        const u32 m = inst->look.partMaterial[part];
        if (m >= set->partCount || !set->hasEntry[m]) continue;
        const AmetMaterialEntry& entry = set->entries[m];
        for (u32 i = 0; i < entry.constantArgCount; ++i) {
            AmetArgument named{}, valued{};
            // Both reads share the kinds column: one index names the constant, the other picks its
            // value. A failed read ends this part's list, while an unreadable name or value below
            // skips just that constant.
            if (!AmetGetArgument(table, entry.constantKinds, entry.constantNames, entry.constantArgCount, i,
                                 &named) ||
                !AmetGetArgument(table, entry.constantKinds, entry.constantIndices, entry.constantArgCount, i,
                                 &valued))
                break;
            if (named.kind != AMET_ARG_CONSTANT_VALUE) continue;
            char name[CONSTANT_NAME_CHARS];
            float value[4];
            if (!AmetGetConstantName(table, named.index, name, sizeof(name)) ||
                !AmetGetConstantValue(table, valued.index, value))
                continue;
            GrModelSetPartConstant(inst->renderModel, part, GrMatConstGetIndex(name), value);
        }
    }
}

// While immediate mode is on the answer is 1 without a look at the materials. Otherwise a missing
// set means not ready, and mesh parts with no material or an index past the set do not hold the
// model back.
u32 ModelMaterialsReady(CModelInstance* inst) {
    if (MdlImmediateCount() != 0) return 1;
    const ModelMaterialSet* set = inst->look.set;
    if (!set) return 0;
    const u32 meshes = inst->data->meshes.count;
    for (u32 part = 0; part < meshes && part < inst->look.partMaterial.size(); ++part) {
        const u32 m = inst->look.partMaterial[part];
        if (m < set->partCount && set->materials[m] &&
            !GrMaterialIsReady(GrMaterialFromHandle(set->materials[m])))
            return 0;
    }
    return 1;
}

// ---- Work behind the handle-checked entries ----------------------------------------------------

void MdlLookSetTexture(CModelInstance* inst, u32 slot, HGrTexture texture) {
    ASSERT(slot < MDL_SLOT_COUNT);
    ModelLook& look = inst->look;
    // The result flags are cleared by hand because look.set is nulled below, and the next lookup
    // clears old flags only when it finds a set there.
    if (look.set) {
        inst->flags &= ~look.set->resultFlags;
        ModelMaterialSetRelease(inst->data, look.set);
    }
    if (look.translucentSet) ModelMaterialSetRelease(inst->data, look.translucentSet);
    look.set = look.translucentSet = nullptr;
    if (look.slots[slot]) HandleClose(look.slots[slot]);
    look.slots[slot] = texture ? HandleDuplicate(texture) : nullptr;
    MdlTexFillSlots(inst->data, inst->flags & MDL_INST_SLOT_FLAG_80, look.slots, inst->flags);
    // Sets are matched by comparing slot handles, so the slot must hold its new texture before
    // this runs.
    LookupBoth(inst);
    ModelAssignMaterials(inst);
}

// Does nothing before the instance is built or when the code leaves the variant word unchanged,
// which spares a lookup and a reassignment.
void MdlLookAddVariant(CModelInstance* inst, u32 code) {
    ASSERT(code <= VARIANT_CODE_MAX);
    if (!(inst->flags & MDL_INST_BUILT)) return;
    const u32 word = MdlVariantAdd(inst->look.variants, code);
    if (word == inst->look.variants) return;
    inst->look.variants = word;
    Rekey(inst);
    // The new set may have switched these flags on during the lookup, so the tint and the
    // projection transform are sent now.
    if (inst->flags & MDL_INST_TINT) MdlTexApplyTint(inst);
    if (inst->flags & MDL_INST_PROJECTION) MdlTexSetProjection(inst);
    ModelAssignMaterials(inst);
}

void MdlLookRemoveVariant(CModelInstance* inst, u32 code) {
    ASSERT(code <= VARIANT_CODE_MAX);
    if (!(inst->flags & MDL_INST_BUILT)) return;
    const u32 word = MdlVariantRemove(inst->look.variants, code);
    if (word == inst->look.variants) return;
    inst->look.variants = word;
    Rekey(inst);
    ModelAssignMaterials(inst);
}

// The value is stored even before the instance is built. Afterwards a new tint goes to the parts
// at once if the current set uses one, while the colours are just marked pending.
void MdlLookSetParam(CModelInstance* inst, u32 index, const float* value) {
    ASSERT(index < MDL_PARAM_COUNT);
    for (u32 i = 0; i < 4; ++i) inst->look.params[index][i] = value[i];
    if (!(inst->flags & MDL_INST_BUILT)) return;
    if (index == PARAM_TINT && (inst->flags & MDL_INST_TINT)) MdlTexApplyTint(inst);
    if (index == PARAM_COLORS) inst->flags |= MDL_INST_COLORS_PENDING;
}

void ModelSetTexture(HModel model, u32 slot, HGrTexture texture) {
    MdlLookSetTexture(ModelFromHandle(model), slot, texture);
}

void ModelAddTextureVariant(HModel model, u32 code) {
    MdlLookAddVariant(ModelFromHandle(model), code);
}

void ModelRemoveTextureVariant(HModel model, u32 code) {
    MdlLookRemoveVariant(ModelFromHandle(model), code);
}

void ModelSetParam(HModel model, u32 index, const float* value) {
    MdlLookSetParam(ModelFromHandle(model), index, value);
}
