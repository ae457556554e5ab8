// The per-frame effects after the pose: visibility tracks and their actions, emitters and cloths.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrStreak.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlMatSet.h"

namespace {

constexpr i32 EMITTER_STEP_TICKS = 500;  // clouds step at most once per 5 ms of model time
constexpr float SECONDS_PER_TICK = 0.00001f;
constexpr float CLOTH_GRAVITY = 980.0f;
// Byte offsets in a cloth record. The float at 13 is not aligned to four bytes, so it has to be
// read with LeReadF32 and not through a float pointer.
constexpr u32 CLOTH_OFF_WEIGHT = 13;
constexpr u32 CLOTH_OFF_ITERATIONS = 17;
constexpr u32 VIS_TRACKS_MAX = 32;  // one visibility bit each
// Keeps the gate between 0 and 31, so the shift that tests its bit is always in range.
constexpr u32 VIS_GATE_MASK = 0x1F;
constexpr u32 VIS_OFF_REFERENCE = 8;
constexpr u32 LIGHTNING_PARAMS = 0x2;    // endpoints from shading parameters 1 and 2
constexpr u32 LIGHTNING_TARGET_Z = 0x1;  // only the target's height from parameter 2
constexpr u32 ALL_TARGETS = 0xFFFFFFFF;
constexpr u32 ENDPOINT_MASK_BITS = 32;
constexpr u32 STREAK_PLAY_TIME = 0x8;
constexpr u32 COLOR_KEY_BYTES = 4;
constexpr u32 PART_WORD_OWN_COLOR = 0x1;  // the cloud or bolt animates its own colour
constexpr u32 PART_WORD_PLAY_TIME = 0x4;
constexpr u32 CONSTANT_PLAY_TIME = 0x1;
constexpr u32 CONSTANT_SCALAR = 0x2;
constexpr u32 CONSTANT_COLOR = 0x4;
constexpr u32 OPAQUE = 255;

// The part record (or effect part) of a material index: its part word and colour track.
bool PartTrack(const CModelData* d, u32 material, u32* partWord, u32* track) {
    // Material numbers run through the parts and then the effect parts: with 3 parts and 2 effect
    // parts, 0 to 2 pick a part, 3 and 4 an effect part, and 5 fails.
    if (material < d->parts.size()) {
        // A part with a nonzero stageKind reports track 0, which callers treat as having no colour
        // track.
        const ModelPart& p = d->parts[material];
        *partWord = p.partWord;
        *track = p.stageKind ? 0 : p.colorTrackIndex;
        return true;
    }
    // The material is at least parts.size() here, so the unsigned subtraction cannot wrap.
    if (material - d->parts.size() < d->effectParts.size()) {
        const ModelEffectPart& e = d->effectParts[material - d->parts.size()];
        *partWord = e.partWord;
        *track = e.colorTrackIndex;
        return true;
    }
    return false;
}

// A keyed track (u32 id, u32 key count, times, values) as four floats at time t.
void ConstantValue(const ModelRecordList& tracks, u32 track, u32 kind, i32 t, float* out) {
    // Zeros stay as the result for track 0, a number past the list or a track without keys. Track
    // numbers count from one.
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (track == 0 || track > tracks.records.size()) return;
    const u8* r = tracks.records[track - 1];
    const u32 keys = LeRead32(r + 4);
    if (!keys) return;
    const u8* times = r + MDL_TRACK_HEAD_BYTES;
    // All times come before all values, so with 3 keys the values start 12 bytes after the times.
    const u8* values = times + 4 * size_t{keys};
    u32 b;
    float f;
    ModelTrackLookupBytes(times, keys, t, &b, &f);
    // On the last key the next index is held at that same key, so nothing past the track's values
    // is read.
    const u32 c = std::min(b + 1, keys - 1);
    const auto lerp = [f](float a, float z) { return a + f * (z - a); };
    switch (kind) {
        // One byte per key, copied to all four outputs. Bytes 100 and 201 at f = 0.5 give 150.5,
        // cut to 150, and 150 / 255 is about 0.588.
        case CONSTANT_SCALAR | CONSTANT_COLOR: {
            const float v = std::trunc(lerp(values[b], values[c])) / 255.0f;
            out[0] = out[1] = out[2] = out[3] = v;
            break;
        }
        case CONSTANT_SCALAR:
            out[0] = out[1] = out[2] = out[3] = lerp(LeReadF32(values + 4 * size_t{b}), LeReadF32(values + 4 * size_t{c}));
            break;
        case CONSTANT_COLOR: {
            // Bytes blue, green, red, alpha; the constant is (red, green, blue, alpha).
            const u8* v0 = values + 4 * size_t{b};
            const u8* v1 = values + 4 * size_t{c};
            const u32 order[4] = {2, 1, 0, 3};
            for (u32 k = 0; k < 4; ++k) out[k] = std::trunc(lerp(v0[order[k]], v1[order[k]])) / 255.0f;
            break;
        }
        // Neither flag is set: a key holds four floats, 16 bytes in all, used without scaling.
        default:
            for (u32 k = 0; k < 4; ++k)
                out[k] = lerp(LeReadF32(values + 16 * size_t{b} + 4 * k), LeReadF32(values + 16 * size_t{c} + 4 * k));
    }
}

// Clock time on the track's own span, so that it loops independently of the sequence.
i32 ClockTime(const ModelRecordList& tracks, u32 track) {
    // The 0 for a missing or empty track is only a filler: ConstantValue returns before using the
    // time in those cases.
    if (track == 0 || track > tracks.records.size()) return 0;
    const u8* r = tracks.records[track - 1];
    const u32 keys = LeRead32(r + 4);
    if (!keys) return 0;
    const u8* times = r + MDL_TRACK_HEAD_BYTES;
    // The difference of two i32 times can exceed 32 bits, hence the i64.
    const i64 first = i32(LeRead32(times)), span = i64(i32(LeRead32(times + 4 * size_t{keys - 1}))) - first;
    // With first key 100, last key 600 and clock 1234, the remainder by 500 is 234 and the result
    // 334. The clock is taken as unsigned so the remainder is never negative; a span of zero would
    // divide by zero, so it stays on the first key.
    return span > 0 ? i32(first + i64(u32(ModelGetClock())) % span) : i32(first);
}

// One buffer serves all instances, so ModelUpdateMaterialConstants must not run on two threads at
// once.
std::vector<float> s_constantValues;  // reused between frames: four per record

// The result depends on the GR_TRANS_MODEL transform in force at the call.
Vec3 ToModel(const float* world) {
    const Vec3 in{world[0], world[1], world[2]};
    Vec3 out;
    GrTransTransformPoints(GR_TRANS_MODEL, true, 1, &in, &out);
    return out;
}

// A posed location, or false for an index beyond the instance's locations.
bool LocationAt(const CModelInstance* inst, u32 index, Vec3* at, bool* shown) {
    // On false neither output is written, so the caller must skip the endpoint.
    if (index >= inst->linkLocations.size()) return false;
    const ModelLinkLocation& l = inst->linkLocations[index];
    *at = Vec3{l.position[0], l.position[1], l.position[2]};
    *shown = l.shown != 0;
    return true;
}

void SetPart(CModelInstance* inst, u32 part, i32 visible) {
    if (inst->renderModel) GrModelSetPartVisible(inst->renderModel, part, visible);
    if (inst->diagModel && (inst->flags & MODEL_FLAG_DIAG_FOLLOWS)) GrModelSetPartVisible(inst->diagModel, part, visible);
}

// Indexes come from the file and are checked here, where the instance's counts are known.
void RunActions(CModelInstance* inst, u32 list, i32 show) {
    const CModelData* d = inst->data;
    // ModelUpdateVisibility passes a track number as the list number. A track with no list still
    // flips its bit, but runs nothing.
    if (list >= d->actionLists.records.size()) return;
    const u8* p = d->actionLists.records[list];
    const u32 count = LeRead32(p);
    // Parts are numbered meshes, emitters, cloths, lightning, streaks. With 4 meshes, 2 emitters
    // and 1 cloth, the cloth is part 6 and the first bolt part 7.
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
                // Only a flag changes here; ModelUpdateEmitters turns it into the enable words of
                // the cloud at its next step.
                if (index < inst->emitters.size()) inst->emitters[index].enabled = show ? 1 : 0;
                break;
            case MDL_ACTION_LINK_LOCATION:
                // The emitter shapes and lightning endpoints tied to this location read the flag
                // later in the same frame.
                if (index < inst->linkLocations.size()) inst->linkLocations[index].shown = show ? 1 : 0;
                break;
            case MDL_ACTION_CLOTH:
                // A cloth action counts cloths from zero, so the meshes and emitters before them
                // are added to get the part number.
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
    // Binary search for the last key from 1 on whose time is not after t; the times must ascend.
    // For times 0, 100, 250, 400 and t = 300 it tries key 2, then key 3, and ends with passed = 2,
    // state 0. At t = 150 it ends with 1, state 1.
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

// Leaves inst->visibility alone: a caller that shows a list directly does not change the track's
// bit.
void ModelShowActions(CModelInstance* inst, u32 list) {
    RunActions(inst, list, 1);
}

void ModelHideActions(CModelInstance* inst, u32 list) {
    RunActions(inst, list, 0);
}

// Turns each track into one bit of inst->visibility and runs the action list of the same number
// only when that bit changes, so a steady state repeats no actions.
void ModelUpdateVisibility(CModelInstance* inst) {
    const ModelSequence* seq = ModelSequenceRecord(inst, inst->current.sequence);
    const CModelAnim* src = inst->anim;
    // A sequence can borrow another animation's tracks. Its source counts from one, 0 means the
    // instance's own animation, and a number past the list gives null, which leaves all bits as
    // they were.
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
        // The gate is another track's bit. Tracks run in ascending order, so a lower gate already
        // has this frame's value and a higher one still has the last frame's. A track gated by
        // itself can stay shown but cannot become shown here.
        if (inst->visibility & (1u << gate)) {
            // With reference 0 the track shows in the odd key intervals, with reference 1 in the
            // even ones. A track without keys equals its reference and is hidden.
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

// Saves up ticks and steps the clouds with the whole sum. Three calls of 200 ticks return 1 twice
// without a step, then step once by 600 ticks, or 0.006 s.
u32 ModelUpdateEmitters(CModelInstance* inst, i32 ticks) {
    // Added as unsigned, because overflow of a signed sum is undefined.
    inst->emitterTime = i32(u32(inst->emitterTime) + u32(ticks));
    // Returning 1 keeps MODEL_FLAG_EMITTERS_ACTIVE set between steps, until a real step can tell
    // whether a cloud is still active.
    if (inst->emitterTime < EMITTER_STEP_TICKS) return 1;
    const CModelData* d = inst->data;
    const float dt = float(inst->emitterTime) * SECONDS_PER_TICK;
    u32 active = 0;
    static std::vector<u32> enable;  // reused: steady frames allocate nothing
    for (u32 e = 0; e < inst->emitters.size(); ++e) {
        const ModelEmitter& em = inst->emitters[e];
        if (!em.cloud) continue;
        enable.clear();
        // Collects one enable word per shape owned by this emitter, in shape order, so the cloud's
        // shapes must be in that order too.
        for (u32 s = 0; s < d->shapeCount && s < d->shapeOwner.size(); ++s) {
            if (d->shapeOwner[s] != e) continue;
            const u32 at = LeRead32(d->shapes + size_t{s} * MDL_SHAPE_BYTES + MDL_SHAPE_OFF_LINK_LOCATION);
            // A shape whose location number is out of range counts as shown, so only the emitter's
            // own flag governs it.
            const bool shown = at >= inst->linkLocations.size() || inst->linkLocations[at].shown;
            enable.push_back(em.enabled && shown ? 1 : 0);
        }
        if (GrCloudUpdate(em.cloud, dt, 0, u32(enable.size()), enable.data())) active = 1;
    }
    // Nothing is carried over, since dt covered the whole sum.
    inst->emitterTime = 0;
    return active;
}

void ModelUpdateCloths(CModelInstance* inst, i32 ticks, u32 switching) {
    const CModelData* d = inst->data;
    const u32 level = inst->detailFlags & MODEL_DETAIL_LEVEL_MASK;
    const bool reduced = level == 2 || level == 4;
    // The cloths are switched only when the wanted detail differs from the recorded one. That
    // difference is also what makes the XOR below set the flag to the right value.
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
        // A count outside the range leaves this cloth unstepped for the frame; the others still
        // run.
        if (iterations < 1 || iterations > MDL_CLOTH_ITERATIONS_MAX) continue;
        const float c = LeReadF32(r + CLOTH_OFF_WEIGHT);
        // Written as a negated comparison so that NaN is skipped as well as zero and negatives.
        if (!(c > 0.0f)) continue;  // the force divides by it
        float force[3];
        ModelClothForce(wind, c, force);
        GrClothUpdate(inst->cloths[i], iterations, float(ticks) * SECONDS_PER_TICK, inst->renderModel,
                      d->meshes.count + d->emitterCount + i, force, c);
    }
}

// Wind is divided by c while the gravity term is multiplied by it. Wind (4, 0, 1) with c = 2 gives
// (2, 0, 0.5 + 1960). The caller must rule out c = 0.
void ModelClothForce(const float* wind, float c, float* force) {
    force[0] = wind[0] / c;
    force[1] = wind[1] / c;
    force[2] = wind[2] / c + CLOTH_GRAVITY * c;
}

// Without a usable track the result is white with the given alpha: a factor of 0.5 gives 127.5,
// cut to 127, so 0x7FFFFFFF.
u32 ModelColorTrackValue(const CModelInstance* inst, u32 track, i32 playTime, bool play, float alphaFactor) {
    const ModelRecordList& tracks = inst->anim->colorTracks;
    if (track == 0 || track > tracks.records.size()) return 0x00FFFFFF | u32(std::trunc(alphaFactor * 255.0f)) << 24;
    const u8* r = tracks.records[track - 1];
    const u32 keys = LeRead32(r + 4);
    if (keys == 0) return 0x00FFFFFF | u32(std::trunc(alphaFactor * 255.0f)) << 24;
    const u8* times = r + MDL_TRACK_HEAD_BYTES;
    // With play set, the colour follows the sequence; otherwise it loops on the track's own span.
    const i32 t = play ? playTime : ClockTime(tracks, track);
    u32 b;
    float f;
    ModelTrackLookupBytes(times, keys, t, &b, &f);
    const u8* v0 = times + 4 * size_t{keys} + size_t{b} * COLOR_KEY_BYTES;
    const u8* v1 = times + 4 * size_t{keys} + size_t{std::min(b + 1, keys - 1)} * COLOR_KEY_BYTES;
    u32 word = 0;
    for (u32 c = 0; c < 4; ++c) {
        float v = float(v0[c]) + f * (float(v1[c]) - float(v0[c]));
        if (c == 3) v *= alphaFactor;
        // Stored byte c lands in bits 8c and up, so alpha, the fourth, is on top. Alpha bytes 200
        // and 100 at f = 0.25 give 175, and a factor of 0.5 makes that 87.
        word |= u32(std::clamp(std::trunc(v), 0.0f, 255.0f)) << (8 * c);
    }
    return word;
}

void ModelUpdatePartColors(CModelInstance* inst) {
    // Without a render model the pending flag stays set, so the default colours are still sent
    // once there is one.
    if (!(inst->flags & (MODEL_FLAG_COLORS_PENDING | MODEL_FLAG_COLOR_TRACKS)) || !inst->renderModel) return;
    const u32 defaultColor = ModelColorWord(inst);
    const float alpha = float(inst->appliedOpacity) / 255.0f;
    const bool pending = inst->flags & MODEL_FLAG_COLORS_PENDING;
    // Cleared only after its value was saved: parts without a track get the default colour once
    // per request, parts with one get a new colour on each call.
    inst->flags &= ~u32{MODEL_FLAG_COLORS_PENDING};
    if (inst->flags & MODEL_FLAG_SET_ALWAYS) return;
    const CModelData* d = inst->data;
    const u32 meshes = d->meshes.count, emitters = d->emitterCount, cloths = d->cloths.count;
    const u32 colored = meshes + emitters + cloths + d->lightningCount;
    for (u32 part = 0; part < colored && part < inst->look.partMaterial.size(); ++part) {
        u32 word = 0, track = 0;
        if (!PartTrack(d, inst->look.partMaterial[part], &word, &track)) continue;
        // Only emitter and lightning parts can own their colour. With 4 meshes, 2 emitters and 1
        // cloth these are parts 4, 5 and 7 up; for meshes and cloths the bit is ignored.
        const bool ownColor = (part >= meshes && part < meshes + emitters) || part >= meshes + emitters + cloths;
        if (ownColor && (word & PART_WORD_OWN_COLOR)) track = 0;
        if (track) {
            const u32 c = ModelColorTrackValue(inst, track, inst->current.start, word & PART_WORD_PLAY_TIME, alpha);
            GrModelSetPartColor(inst->renderModel, part, &c);
        } else if (pending) {
            GrModelSetPartColor(inst->renderModel, part, &defaultColor);
        }
    }
}

// Works out every constant first and then hands the values to the parts, so a record shared by
// several parts is interpolated once.
void ModelUpdateMaterialConstants(CModelInstance* inst) {
    if (!(inst->flags & MODEL_FLAG_EFFECT_PARTS) || !inst->renderModel) return;
    const CModelData* d = inst->data;
    const CModelAnim* a = inst->anim;
    s_constantValues.resize(d->constants.size() * 4);
    for (u32 i = 0; i < d->constants.size(); ++i) {
        const ModelShaderConstant& c = d->constants[i];
        const u32 kind = c.flags & (CONSTANT_SCALAR | CONSTANT_COLOR);
        // The list must match the kind, because ConstantValue derives the key size from the kind:
        // 1 byte for both flags, 4 for either alone, 16 for none.
        const ModelRecordList& tracks = kind == (CONSTANT_SCALAR | CONSTANT_COLOR) ? a->byteTracks
                                        : kind == CONSTANT_SCALAR                  ? a->scalarTracks
                                        : kind == CONSTANT_COLOR                   ? a->colorTracks
                                                                                   : a->quadTracks;
        const i32 t = (c.flags & CONSTANT_PLAY_TIME) ? inst->current.start : ClockTime(tracks, c.trackIndex);
        ConstantValue(tracks, c.trackIndex, kind, t, &s_constantValues[4 * size_t{i}]);
    }
    // The set has to be the one the parts are drawn with, as each set lists its own constants per
    // material.
    const bool translucent = inst->appliedOpacity < OPAQUE && !(inst->flags & MODEL_FLAG_SET_ALWAYS);
    const ModelMaterialSet* set = translucent ? inst->look.translucentSet : inst->look.set;
    if (!set) return;
    for (u32 part = 0; part < inst->look.partMaterial.size(); ++part) {
        const u32 m = inst->look.partMaterial[part];
        if (m >= set->first.size() || m >= set->end.size()) continue;
        // The range excludes its end: first 2 and end 5 cover entries 2, 3 and 4 of indexList.
        for (u32 k = set->first[m]; k < set->end[m] && k < set->indexList.size(); ++k) {
            const u32 record = set->indexList[k];
            if (record >= d->constants.size()) continue;
            GrModelSetPartConstant(inst->renderModel, part, d->constants[record].key, &s_constantValues[4 * size_t{record}]);
        }
    }
}

// The source and target pointers run on from bolt to bolt. If bolt 0 has 2 sources and bolt 1 has
// 3, bolt 1 reads records 2 to 4, so each bolt must consume its records even when it has no
// handle.
void ModelUpdateLightning(CModelInstance* inst, i32 ticks) {
    const CModelData* d = inst->data;
    const u8* source = d->lightningSources;
    const u8* target = d->lightningTargets;
    const u8* sourceEnd = source + size_t{d->lightningSourceCount} * MDL_LIGHTNING_SOURCE_BYTES;
    const u8* targetEnd = target + size_t{d->lightningTargetCount} * MDL_LIGHTNING_TARGET_BYTES;
    for (u32 i = 0; i < d->lightningCount; ++i) {
        const u8* r = d->lightning.data() + size_t{i} * MDL_LIGHTNING_BYTES;
        const u32 flags = LeRead32(r + MDL_LIGHTNING_OFF_FLAGS);
        const u32 sources = LeRead32(r + MDL_LIGHTNING_OFF_SOURCES), targets = LeRead32(r + MDL_LIGHTNING_OFF_TARGETS);
        HGrLightning l = i < inst->lightning.size() ? inst->lightning[i] : nullptr;
        const Vec3 p1 = ToModel(inst->look.params[1]), p2 = ToModel(inst->look.params[2]);
        u32 sourceMask = 0, targetMask = 0;
        // The pointer moves in the loop header, so an endpoint skipped with continue still uses up
        // its record.
        for (u32 k = 0; k < sources && source < sourceEnd; ++k, source += MDL_LIGHTNING_SOURCE_BYTES) {
            Vec3 at = p1;
            bool shown = true;
            if (!(flags & LIGHTNING_PARAMS) && !LocationAt(inst, LeRead32(source), &at, &shown)) continue;
            // A hidden endpoint is still positioned, but its mask bit stays clear. Endpoints from
            // 32 up get no bit, since the shift would be undefined.
            if (shown && k < ENDPOINT_MASK_BITS) sourceMask |= 1u << k;
            const float radius[2] = {LeReadF32(source + 12), LeReadF32(source + 16)};
            if (l)
                GrLightningSetSource(l, k, ModelMapEndpointShape(LeRead32(source + MDL_ENDPOINT_OFF_SHAPE)),
                                     LeReadF32(source + 8), radius, &at, ALL_TARGETS);
        }
        for (u32 k = 0; k < targets && target < targetEnd; ++k, target += MDL_LIGHTNING_TARGET_BYTES) {
            Vec3 at = p2;
            bool shown = true;
            if (!(flags & LIGHTNING_PARAMS) && !LocationAt(inst, LeRead32(target), &at, &shown)) continue;
            if (flags & LIGHTNING_TARGET_Z) at.z = p2.z;
            if (shown && k < ENDPOINT_MASK_BITS) targetMask |= 1u << k;
            const float radius[2] = {LeReadF32(target + 8), LeReadF32(target + 12)};
            if (l) GrLightningSetTarget(l, k, ModelMapEndpointShape(LeRead32(target + MDL_ENDPOINT_OFF_SHAPE)), radius, &at);
        }
        if (l) GrLightningUpdate(l, sourceMask, float(ticks) * SECONDS_PER_TICK, targetMask);
    }
}

void ModelUpdateStreaks(CModelInstance* inst, i32 ticks) {
    const CModelData* d = inst->data;
    const float dt = float(ticks) * SECONDS_PER_TICK;
    const float alpha = float(inst->appliedOpacity) / 255.0f;
    for (u32 e = 0; e < d->streakEmitterCount && e < inst->streakEnds.size(); ++e) {
        const u8* r = d->streakEmitters + size_t{e} * MDL_STREAK_EMITTER_BYTES;
        const u32 streak = LeRead32(r + MDL_STREAK_EMITTER_OFF_STREAK);
        if (streak >= inst->streaks.size() || !inst->streaks[streak] || !inst->renderModel) continue;
        Vec3 a, b;
        bool shown;
        if (!LocationAt(inst, LeRead32(r + MDL_STREAK_EMITTER_OFF_START), &a, &shown) ||
            !LocationAt(inst, LeRead32(r + MDL_STREAK_EMITTER_OFF_END), &b, &shown))
            continue;
        const u32 index = LeRead32(d->streaks.data() + size_t{streak} * MDL_STREAK_BYTES + MDL_STREAK_OFF_TRANSFORM);
        // The default marker stands for transform 0.
        const u32 at = index == MDL_TRANSFORM_DEFAULT ? 0 : index;
        if (at >= ModelRenderTransformCount(inst->renderModel)) continue;
        const GrMatrixRecord* frame = GrModelGetTransformRecord(inst->renderModel, at);
        // The model transform is shared state: no exit may come between this save and the restore
        // below, or later users would get the streak's frame.
        GrTransSave(GR_TRANS_MODEL);
        GrTransPushMatrixRecord(GR_TRANS_MODEL, *frame);
        const Vec3 ends[2] = {{inst->streakEnds[e].ends[0][0], inst->streakEnds[e].ends[0][1], inst->streakEnds[e].ends[0][2]},
                              {inst->streakEnds[e].ends[1][0], inst->streakEnds[e].ends[1][1], inst->streakEnds[e].ends[1][2]}};
        Vec3 local[2], velocity[2];
        const Vec3 world[2] = {a, b};
        GrTransTransformPoints(GR_TRANS_MODEL, true, 2, world, local);
        // The stored ends are transformed as directions, unlike the two locations, which are
        // points.
        GrTransTransformDirections(GR_TRANS_MODEL, true, 2, ends, velocity);
        GrTransRestore(GR_TRANS_MODEL, 1);
        const u32 trail = LeRead32(r + MDL_STREAK_EMITTER_OFF_INDEX);
        GrStreakUpdateTrail(inst->streaks[streak], trail, dt, &local[0], &velocity[0], &local[1], &velocity[1]);
        if (const u32 track = inst->streakEnds[e].colorTrack) {
            const bool play = LeRead32(r + MDL_STREAK_EMITTER_OFF_KIND) & STREAK_PLAY_TIME;
            const u32 color = ModelColorTrackValue(inst, track, inst->current.start, play, alpha);
            GrStreakSetTrailColor(inst->streaks[streak], trail, &color);
        }
    }
    // Left until all emitters have run, because several of them can add trails to one streak.
    for (HGrStreak s : inst->streaks)
        if (s) GrStreakUpdateBounds(s);
}

void ModelUpdateLights(CModelInstance* inst, i32 t) {
    const CModelData* d = inst->data;
    for (const u8* r : d->animLights.records) {
        const u32 number = LeRead32(r + MDL_ANIM_LIGHT_OFF_NUMBER);
        if (number == 0 || number > inst->lights.size() || !inst->lights[number - 1]) continue;
        const u8* light = d->lights.data() + size_t{number - 1} * MDL_LIGHT_BYTES;
        // The stored light supplies the values for tracks that have no keys.
        u8 rgb[3] = {light[1], light[2], light[3]};
        float scalars[3] = {LeReadF32(light + 4), LeReadF32(light + 8), LeReadF32(light + 12)};
        const u8* p = r + MDL_ANIM_LIGHT_HEAD_BYTES;
        // Four tracks lie back to back, each with its times and then its values: the colour in 3
        // bytes, then three floats. Two colour keys take 8 + 6 = 14 bytes.
        for (u32 track = 0; track < 4; ++track) {
            const u32 keys = LeRead32(r + MDL_ANIM_LIGHT_OFF_KEYS + 4 * track);
            const u32 size = track == 0 ? 3 : 4;
            const u8* values = p + 4 * size_t{keys};
            if (keys) {
                u32 b;
                float f;
                ModelTrackLookupBytes(p, keys, t, &b, &f);
                const u8* v0 = values + size_t{b} * size;
                const u8* v1 = values + size_t{std::min(b + 1, keys - 1)} * size;
                if (track == 0) {
                    for (u32 c = 0; c < 3; ++c) rgb[c] = u8(float(v0[c]) + f * (float(v1[c]) - float(v0[c])));
                } else {
                    const float a = LeReadF32(v0), c = LeReadF32(v1);
                    scalars[track - 1] = a + f * (c - a);
                }
            }
            // Runs for empty tracks too, where it adds nothing; the next track is found only by
            // stepping over this one.
            p = values + size_t{keys} * size;
        }
        const u32 color = u32(rgb[0]) << 16 | u32(rgb[1]) << 8 | u32(rgb[2]);
        GrLightSetDiffuseColor(inst->lights[number - 1], &color, scalars[0]);
        if (scalars[2] != 0.0f) GrLightSetRange(inst->lights[number - 1], scalars[1], scalars[2]);
    }
}

// Visibility must come before emitters, cloths and lightning, since its actions set the flags and
// part states those use this frame.
void ModelUpdateEffects(CModelInstance* inst, i32 ticks, u32 options) {
    ModelUpdatePartColors(inst);
    ModelUpdateMaterialConstants(inst);
    ModelUpdateVisibility(inst);
    if (!inst->emitters.empty()) {
        if (ModelUpdateEmitters(inst, ticks))
            inst->flags |= MODEL_FLAG_EMITTERS_ACTIVE;
        else
            inst->flags &= ~u32{MODEL_FLAG_EMITTERS_ACTIVE};
    }
    if (!inst->cloths.empty()) ModelUpdateCloths(inst, ticks, !(options & MODEL_UPDATE_KEEP_DETAIL));
    if (inst->data->lightningCount) ModelUpdateLightning(inst, ticks);
    if (inst->data->streakEmitterCount) ModelUpdateStreaks(inst, ticks);
    if (inst->data->animLights.count) ModelUpdateLights(inst, inst->current.start);
}
