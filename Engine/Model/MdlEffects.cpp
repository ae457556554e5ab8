// The per-frame effects after the pose: visibility tracks and their actions, emitters and cloths.
#include <algorithm>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"

namespace {

constexpr i32 EMITTER_STEP_TICKS = 500;  // clouds step at most once per 5 ms of model time
constexpr float SECONDS_PER_TICK = 0.00001f;
constexpr float CLOTH_GRAVITY = 980.0f;
constexpr u32 CLOTH_OFF_WEIGHT = 13;
constexpr u32 CLOTH_OFF_ITERATIONS = 17;
constexpr u32 VIS_TRACKS_MAX = 32;  // one visibility bit each
constexpr u32 VIS_GATE_MASK = 0x1F;
constexpr u32 VIS_OFF_REFERENCE = 8;

void SetPart(CModelInstance* inst, u32 part, i32 visible) {
    if (inst->renderModel) GrModelSetPartVisible(inst->renderModel, part, visible);
    if (inst->diagModel && (inst->flags & MODEL_FLAG_DIAG_FOLLOWS)) GrModelSetPartVisible(inst->diagModel, part, visible);
}

// Indexes come from the file and are checked here, where the instance's counts are known.
void RunActions(CModelInstance* inst, u32 list, i32 show) {
    const CModelData* d = inst->data;
    if (list >= d->actionLists.records.size()) return;
    const u8* p = d->actionLists.records[list];
    const u32 count = LeRead32(p);
    const u32 parts = d->meshes.count + d->emitterCount + d->cloths.count + d->lightningCount + d->streakCount;
    for (u32 i = 0; i < count; ++i) {
        const u8* a = p + 4 + size_t{i} * MDL_ACTION_BYTES;
        const u32 kind = LeRead32(a), index = LeRead32(a + 4);
        switch (kind) {
            case MDL_ACTION_PART:
            case MDL_ACTION_PART_ALT:
                if (index < parts) SetPart(inst, index, show);
                break;
            case MDL_ACTION_LIGHT:
                if (index < inst->lights.size() && inst->lights[index]) {
                    if (show)
                        GrLightEnable(inst->lights[index]);
                    else
                        GrLightDisable(inst->lights[index]);
                }
                break;
            case MDL_ACTION_EMITTER:
                if (index < inst->emitters.size()) inst->emitters[index].enabled = show ? 1 : 0;
                break;
            case MDL_ACTION_LINK_LOCATION:
                if (index < inst->linkLocations.size()) inst->linkLocations[index].shown = show ? 1 : 0;
                break;
            case MDL_ACTION_CLOTH:
                if (index < d->cloths.count) SetPart(inst, d->meshes.count + d->emitterCount + index, show);
                break;
            default:
                break;  // the gate admits only the kinds above
        }
    }
}

// Parity of the key interval holding t: 0 before the second key.
u32 TrackState(const u8* track, u32 keys, i32 t) {
    const u8* times = track + MDL_VIS_TRACK_HEAD_BYTES;
    u32 passed = 0;
    for (u32 lo = 1, hi = keys; lo < hi;) {
        const u32 mid = lo + (hi - lo) / 2;
        if (i32(LeRead32(times + 4 * size_t{mid})) <= t) {
            passed = mid;
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return passed & 1;
}

}  // namespace

void ModelShowActions(CModelInstance* inst, u32 list) {
    RunActions(inst, list, 1);
}

void ModelHideActions(CModelInstance* inst, u32 list) {
    RunActions(inst, list, 0);
}

void ModelUpdateVisibility(CModelInstance* inst) {
    const ModelSequence* seq = ModelSequenceRecord(inst, inst->current.sequence);
    const CModelAnim* src = inst->anim;
    if (seq && seq->source) src = seq->source - 1 < src->sources.size() ? src->sources[seq->source - 1] : nullptr;
    if (!src || !inst->anim->visTracks.count) return;
    const u32 n = std::min<u32>(u32(src->visTracks.records.size()), VIS_TRACKS_MAX);
    const i32 t = inst->current.start;
    for (u32 i = 0; i < n; ++i) {
        const u8* track = src->visTracks.records[i];
        const u32 gate = LeRead32(track) & VIS_GATE_MASK;
        const u32 keys = LeRead32(track + MDL_VIS_TRACK_OFF_KEYS);
        const u32 reference = LeRead32(track + VIS_OFF_REFERENCE);
        const u32 bit = 1u << i;
        bool shown = false;
        if (inst->visibility & (1u << gate)) {
            const u32 state = keys ? TrackState(track, keys, t) : reference;
            shown = state != reference;
        }
        if (shown && !(inst->visibility & bit)) {
            inst->visibility |= bit;
            ModelShowActions(inst, i);
        } else if (!shown && (inst->visibility & bit)) {
            inst->visibility &= ~bit;
            ModelHideActions(inst, i);
        }
    }
}

u32 ModelUpdateEmitters(CModelInstance* inst, i32 ticks) {
    inst->emitterTime = i32(u32(inst->emitterTime) + u32(ticks));
    if (inst->emitterTime < EMITTER_STEP_TICKS) return 1;
    const CModelData* d = inst->data;
    const float dt = float(inst->emitterTime) * SECONDS_PER_TICK;
    u32 active = 0;
    std::vector<u32> enable;
    for (u32 e = 0; e < inst->emitters.size(); ++e) {
        const ModelEmitter& em = inst->emitters[e];
        if (!em.cloud) continue;
        enable.clear();
        for (u32 s = 0; s < d->shapeCount && s < d->shapeOwner.size(); ++s) {
            if (d->shapeOwner[s] != e) continue;
            const u32 at = LeRead32(d->shapes + size_t{s} * MDL_SHAPE_BYTES + MDL_SHAPE_OFF_LINK_LOCATION);
            const bool shown = at >= inst->linkLocations.size() || inst->linkLocations[at].shown;
            enable.push_back(em.enabled && shown ? 1 : 0);
        }
        if (GrCloudUpdate(em.cloud, dt, 0, u32(enable.size()), enable.data())) active = 1;
    }
    inst->emitterTime = 0;
    return active;
}

void ModelUpdateCloths(CModelInstance* inst, i32 ticks, u32 switching) {
    const CModelData* d = inst->data;
    const u32 level = inst->detailFlags & MODEL_DETAIL_LEVEL_MASK;
    const bool reduced = level == 2 || level == 4;
    if (switching && reduced != bool(inst->detailFlags & MODEL_DETAIL_CLOTH_REDUCED)) {
        for (HGrCloth c : inst->cloths)
            if (c) GrClothSetLod(c, reduced ? 1 : 0);
        inst->detailFlags ^= MODEL_DETAIL_CLOTH_REDUCED;
    }
    const float* wind = ModelGetWind();
    for (u32 i = 0; i < inst->cloths.size() && i < d->cloths.count; ++i) {
        if (!inst->cloths[i]) continue;
        const u8* r = d->cloths.records[i];
        const u32 iterations = r[CLOTH_OFF_ITERATIONS];
        if (iterations < 1 || iterations > MDL_CLOTH_ITERATIONS_MAX) continue;
        const float c = LeReadF32(r + CLOTH_OFF_WEIGHT);
        if (!(c > 0.0f)) continue;  // the force divides by it
        float force[3];
        ModelClothForce(wind, c, force);
        GrClothUpdate(inst->cloths[i], iterations, float(ticks) * SECONDS_PER_TICK, inst->renderModel,
                      d->meshes.count + d->emitterCount + i, force, c);
    }
}

void ModelClothForce(const float* wind, float c, float* force) {
    force[0] = wind[0] / c;
    force[1] = wind[1] / c;
    force[2] = wind[2] / c + CLOTH_GRAVITY * c;
}

void ModelUpdateEffects(CModelInstance* inst, i32 ticks, u32 options) {
    ModelUpdateVisibility(inst);
    if (!inst->emitters.empty()) {
        if (ModelUpdateEmitters(inst, ticks))
            inst->flags |= MODEL_FLAG_EMITTERS_ACTIVE;
        else
            inst->flags &= ~u32{MODEL_FLAG_EMITTERS_ACTIVE};
    }
    if (!inst->cloths.empty()) ModelUpdateCloths(inst, ticks, !(options & MODEL_UPDATE_KEEP_DETAIL));
}
