// Walks every index of parsed model records, as the build, pose and updates will follow them, and
// names the first one that leads outside its table (null when none does). For tests and fuzzing:
// whatever the parse accepts must pass.
#pragma once
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlDecompCloth.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlRecord.h"

// Whether [p, p + n) lies inside the bytes of v.
inline bool MdlVerifyInside(const std::vector<u8>& v, const u8* p, u64 n) {
    // A pointer past the end fails too, since its offset alone exceeds the size. The sum is
    // 64-bit, so lengths built from 32-bit counts do not wrap, and n = 0 passes right at the end.
    return p >= v.data() && u64(p - v.data()) + n <= v.size();
}

// Does no bounds check of its own, so the caller must have bounded 2 * count bytes first. A count
// of 0 passes whatever the limit.
inline bool MdlVerifyBelow16(const u8* p, u64 count, u32 limit) {
    for (u64 i = 0; i < count; ++i)
        if (LeRead16(p + 2 * i) >= limit) return false;
    return true;
}

// Equal neighbours pass; only a time that drops back fails. Lists of 0 or 1 entries pass unread.
inline bool MdlVerifyTimes(const u8* p, u32 count) {
    for (u32 i = 1; i < count; ++i)
        if (LeRead32(p + 4 * u64{i}) < LeRead32(p + 4 * u64{i - 1})) return false;
    return true;
}

inline const char* MdlVerifyTransform(const CModelData& d, u32 t) {
    return t == MDL_TRANSFORM_DEFAULT || t < d.boneCount ? nullptr : "render transform beyond the bone count";
}

inline const char* MdlVerifyData(const CModelData& d) {
    // Parts and effect parts share one material numbering: 3 parts and 2 effect parts allow
    // numbers 0 to 4.
    const u32 materials = u32(d.parts.size() + d.effectParts.size());
    u32 stages = 0;
    for (const ModelPart& p : d.parts) {
        if (p.stageCount >= MDL_PART_STAGES_LIMIT || p.stageKind > MDL_STAGE_KIND_MAX) return "part stages";
        stages += p.stageCount;
    }
    if (stages != d.stageCount) return "stage count";
    for (const std::vector<u32>& c : d.stages)
        if (c.size() != d.stageCount) return "stage column";
    for (u32 i = 0; i < d.stageCount; ++i) {
        // The texture number sits in the low seven bits, so 0x83 is read as 3. A stage whose flags
        // have bit 0x200000 needs no valid number.
        if ((d.stages[MODEL_STAGE_TEXTURE][i] & 0x7F) >= d.textureNames.count &&
            !(d.stages[MODEL_STAGE_FLAGS][i] & 0x200000))
            return "stage texture";
        if (i32(d.stages[MODEL_STAGE_SOURCE][i]) < MDL_STAGE_SOURCE_MIN) return "stage source";
    }
    u32 bindings = 0, values = 0, constant = 0;
    for (const ModelEffectPart& e : d.effectParts) {
        if (e.materialName >= d.materialNames.count) return "effect material";
        // The effect parts must cut the constants into back-to-back ranges in order: with 7
        // constants, ranges 0 to 3, 3 to 3 and 3 to 7 pass, the middle one empty, while a gap or
        // an overlap fails. The last end is compared with the total after the loop.
        if (e.firstConstant != constant || e.endConstant < e.firstConstant ||
            e.endConstant > d.constants.size())
            return "effect constants";
        constant = e.endConstant;
        bindings += e.stageCount;
        values += e.valueCount;
    }
    if (constant != d.constants.size() || bindings != d.effectStages.size() ||
        values != d.effectValues.size())
        return "effect counts";
    for (const ModelShaderConstant& c : d.constants) {
        const char* first = d.constantNames.data();
        // The name must start inside the name bytes and have its terminating zero before they end,
        // or reading it as a C string would run on past the table.
        if (c.name < first || c.name >= first + d.constantNames.size() ||
            !std::memchr(c.name, 0, size_t(first + d.constantNames.size() - c.name)))
            return "constant name";
    }
    for (const ModelEffectValue& v : d.effectValues)
        if (v.animId == 0 && (v.flags & 1) && !(d.flags & MODEL_DATA_FLAG_PROJECTION))
            return "projection slot";

    for (const u8* r : d.animLights.records) {
        // Light numbers count from 1, so lightCount itself is valid and 0 is not.
        const u32 n = LeRead32(r);
        if (n == 0 || n > d.lightCount) return "animated light number";
    }
    if (d.lights.size() != u64{d.lightCount} * MDL_LIGHT_BYTES) return "lights";

    if (d.cloths.records.size() != d.cloths.count) return "cloth count";
    for (const u8* r : d.cloths.records) {
        const u64 left = u64(d.cloths.bytes.data() + d.cloths.bytes.size() - r);
        if (MdlClothRecordSize(r, left) == 0) return "cloth size";
        if (LeRead32(r + MDL_CLOTH_OFF_MATERIAL) >= materials) return "cloth material";
        const u32 it = r[MDL_CLOTH_OFF_ITERATIONS];
        if (it < 1 || it > MDL_CLOTH_ITERATIONS_MAX) return "cloth iterations";
    }

    // 64-bit sums keep many 32-bit counts from wrapping round to the expected totals.
    u64 sources = 0, targets = 0;
    for (u32 i = 0; i < d.lightningCount; ++i) {
        const u8* r = d.lightning.data() + u64{i} * MDL_LIGHTNING_BYTES;
        if (LeRead32(r + MDL_LIGHTNING_OFF_MATERIAL) >= materials) return "lightning material";
        sources += LeRead32(r + MDL_LIGHTNING_OFF_SOURCES);
        targets += LeRead32(r + MDL_LIGHTNING_OFF_TARGETS);
    }
    if (sources != d.lightningSourceCount || targets != d.lightningTargetCount) return "lightning pools";
    if (d.lightningCount &&
        !MdlVerifyInside(d.lightning, d.lightningTargets, targets * MDL_LIGHTNING_TARGET_BYTES))
        return "lightning targets";

    for (const u8* r : d.meshes.records) {
        if (LeRead16(r + MDL_MESH_OFF_MATERIAL) >= materials) return "mesh material";
        const u32 n0 = LeRead32(r + MDL_MESH_OFF_INDICES0), n1 = LeRead32(r + MDL_MESH_OFF_INDICES1),
                  n2 = LeRead32(r + MDL_MESH_OFF_INDICES2), v = LeRead32(r + MDL_MESH_OFF_VERTICES);
        const u32 format = LeRead32(r + MDL_MESH_OFF_FORMAT);  // the renderer's code by now
        // A count equal to the one before it adds no indices of its own: 300, 300, 120 gives 420
        // stored indices, while 300, 200, 120 gives 620.
        u64 count = n0 + (n1 != n0 ? u64{n1} : 0) + (n2 != n1 ? u64{n2} : 0);
        const u8* idx = r + MDL_MESH_HEAD_BYTES;
        if (!MdlVerifyInside(d.meshes.bytes, idx, 2 * count) || !MdlVerifyBelow16(idx, count, v))
            return "mesh indices";
        // After the indices come the vertices, the group words and then the bone numbers. Bounding
        // the bone list therefore bounds the two blocks ahead of it as well.
        const u8* groups = idx + 2 * count + u64{v} * GrFvfGetStride(format);
        const u32 g = LeRead32(r + MDL_MESH_OFF_GROUPS), b = LeRead32(r + MDL_MESH_OFF_BONES);
        const u8* bones = groups + 4 * u64{g};
        if (!MdlVerifyInside(d.meshes.bytes, bones, 4 * u64{b})) return "mesh bones";
        for (u32 k = 0; k < b; ++k)
            if (LeRead32(bones + 4 * u64{k}) >= d.boneCount) return "mesh bone number";
    }
    if (d.posGeosets.size() != d.posGeosetRecords.count) return "position-only geosets";
    for (HGrGeoset g : d.posGeosets)
        if (!g) return "position-only geoset";

    for (u32 i = 0; i < d.streakCount; ++i) {
        const u8* r = d.streaks.data() + u64{i} * MDL_STREAK_BYTES;
        if (LeRead32(r + MDL_STREAK_OFF_MATERIAL) >= materials) return "streak material";
        if (const char* e = MdlVerifyTransform(d, LeRead32(r + MDL_STREAK_OFF_TRANSFORM))) return e;
    }
    for (u32 i = 0; i < d.streakEmitterCount; ++i)
        if (LeRead32(d.streakEmitters + u64{i} * MDL_STREAK_EMITTER_BYTES + MDL_STREAK_EMITTER_OFF_STREAK) >=
            d.streakCount)
            return "streak emitter";

    // Visibility actions number the drawable parts in one sequence, so the limit is the sum of
    // these five counts.
    const u32 renderParts =
        d.meshes.count + d.emitterCount + d.cloths.count + d.lightningCount + d.streakCount;
    for (const u8* r : d.actionLists.records) {
        const u32 n = LeRead32(r);
        for (u32 k = 0; k < n; ++k) {
            const u32 kind = LeRead32(r + 4 + 8 * u64{k}), index = LeRead32(r + 8 + 8 * u64{k});
            // Indexed by the action kind: 0 and 5 take a render part, 1 a light, 2 an emitter and
            // 4 a cloth. Kind 3 has no table here, and its limit turns away only 0xFFFFFFFF. The
            // kind is tested first, so limits is never indexed past its six entries.
            const u32 limits[6] = {renderParts, d.lightCount,   d.emitterCount,
                                   ~0u,         d.cloths.count, renderParts};
            if (kind > 5 || index >= limits[kind]) return "visibility action";
        }
    }

    if (d.shapeOwner.size() != d.shapeCount || d.shapeRank.size() != d.shapeCount) return "shape arrays";
    // Counts the shapes met so far for each emitter. A shape's rank must equal that count, so
    // owners 0, 1, 0 need ranks 0, 0, 1; the final counts are then compared with the emitter
    // records.
    std::vector<u32> owned(d.emitterCount, 0);
    for (u32 i = 0; i < d.shapeCount; ++i) {
        if (d.shapeOwner[i] >= d.emitterCount) return "shape owner";
        if (d.shapeRank[i] != owned[d.shapeOwner[i]]++) return "shape rank";
        if (i && d.shapes[u64{i} * MDL_SHAPE_BYTES + MDL_SHAPE_OFF_SORT_KEY] <
                     d.shapes[u64{i - 1} * MDL_SHAPE_BYTES + MDL_SHAPE_OFF_SORT_KEY])
            return "shape order";
    }
    for (u32 e = 0; e < d.emitterCount; ++e) {
        const u8* r = d.emitters + u64{e} * MDL_EMITTER_BYTES;
        if (LeRead32(r + MDL_EMITTER_OFF_SHAPES) != owned[e]) return "emitter shapes";
        if (LeRead32(r + MDL_EMITTER_OFF_MATERIAL) >= materials) return "emitter material";
        if (const char* err = MdlVerifyTransform(d, LeRead32(r + MDL_EMITTER_OFF_TRANSFORM))) return err;
    }
    for (u32 i = 0; i < d.typedCount; ++i)
        if (LeRead32(d.typeCodes + 4 * u64{i}) > 3) return "obstacle type";
    if (d.emitterCount && !MdlVerifyInside(d.emitterBlock, d.typeCodes, 4 * u64{d.typedCount}))
        return "emitter block";
    return nullptr;
}

// Bone and texture key blocks are bounded in two stages, first the head and then the length its
// counts give, because the counts cannot be read until the head is known to be present.
inline const char* MdlVerifyAnim(const CModelAnim& a) {
    u32 open = 0;
    for (const ModelBone& b : a.bones) {
        // Each bone closes the number of levels in its flags and opens one for itself: unwinds of
        // 0, 0, 1 take open through 1, 2, 2. An unwind above open is refused because the
        // subtraction would otherwise drop the depth to 0 or wrap it.
        const u32 unwind = b.flags & MDL_BONE_UNWIND_MASK;
        if (unwind > open || open + 1 > MDL_BONE_WALK_LEVELS_MAX) return "bone walk";
        open = open + 1 - unwind;
        if (!MdlVerifyInside(a.boneBytes, b.keys, MDL_BONE_KEYS_HEAD_BYTES)) return "bone keys";
        const u32 n[3] = {LeRead16(b.keys), LeRead16(b.keys + 2), LeRead16(b.keys + 4)};
        const u32 valueBytes[3] = {MDL_TRANSLATION_BYTES, MDL_ROTATION_BYTES, MDL_SCALE_BYTES};
        const u8* p = b.keys + MDL_BONE_KEYS_HEAD_BYTES;
        for (u32 k = 0; k < 3; ++k) {
            // Each of the three blocks holds n 4-byte times followed by n values, and the next
            // begins right behind it. The size check must come before the times are read; a block
            // with no keys takes no bytes.
            if (!MdlVerifyInside(a.boneBytes, p, u64{n[k]} * (4 + valueBytes[k]))) return "bone key block";
            if (!MdlVerifyTimes(p, n[k])) return "bone key times";
            p += u64{n[k]} * (4 + valueBytes[k]);
        }
    }
    for (const ModelSequence& s : a.sequences) {
        // The source number counts from 1, with 0 for none, hence the > here and the - 1 below.
        if (s.source > a.sources.size()) return "sequence source";
        if (s.source && !a.sources[s.source - 1]) return "sequence source missing";
        if (s.end < s.start) return "sequence end";
        if (s.variableCount && (s.variables < a.variables.data() ||
                                s.variables + s.variableCount > a.variables.data() + a.variables.size()))
            return "sequence variables";
    }
    for (const CModelAnim* s : a.sources)
        if (!s || s == &a || s->bones.size() != a.bones.size() || s->sequences.empty()) return "source";
    for (const u8* r : a.deformers.records) {
        const u32 k = LeRead32(r + MDL_DEFORMER_OFF_TARGETS);
        for (u32 i = 0; i < k; ++i) {
            // Targets are bone numbers counted from 1.
            const u32 t = LeRead32(r + MDL_DEFORMER_HEAD_BYTES + 4 * u64{i});
            if (t == 0 || t > a.bones.size()) return "deformer target";
        }
    }
    // The sound bytes hold the event index entries, then the event records, then the sound table,
    // so each start follows from the event count.
    const u8* events = a.sounds.data() + u64{a.soundEventCount} * MDL_SOUND_EVENT_INDEX_BYTES;
    for (u32 i = 0; i < a.soundEventCount; ++i)
        if (LeRead32(events + u64{i} * MDL_SOUND_EVENT_RECORD_BYTES + MDL_SOUND_EVENT_OFF_NAME) >=
            a.soundNames.count)
            return "sound event name";
    const u8* table = events + u64{a.soundEventCount} * MDL_SOUND_EVENT_RECORD_BYTES;
    if (a.soundTableCount &&
        !MdlVerifyInside(a.sounds, table, u64{a.soundTableCount} * MDL_SOUND_TABLE_BYTES))
        return "sound table";
    for (u32 i = 0; i < a.soundTableCount; ++i)
        if (LeRead32(table + u64{i} * MDL_SOUND_TABLE_BYTES) >= a.soundNames.count) return "sound table name";
    for (const ModelTextureAnim& t : a.textureAnims) {
        if (!MdlVerifyInside(a.textureAnimBytes, t.keys, MDL_TEXTURE_ANIM_KEYS_HEAD_BYTES))
            return "texture animation";
        const u64 n = u64{LeRead16(t.keys)} + LeRead16(t.keys + 2);
        if (!MdlVerifyInside(a.textureAnimBytes, t.keys + 4, n * MDL_TEXTURE_ANIM_KEY_BYTES))
            return "texture keys";
    }
    const ModelRecordList* tracks[5] = {&a.colorTracks, &a.scalarTracks, &a.scaleTracks, &a.byteTracks,
                                        &a.quadTracks};
    // The order of the two tests matters: the key count at offset 4 is read only once the head is
    // known to lie inside the list's bytes.
    for (const ModelRecordList* list : tracks)
        for (const u8* r : list->records)
            if (!MdlVerifyInside(list->bytes, r, MDL_TRACK_HEAD_BYTES) ||
                !MdlVerifyTimes(r + MDL_TRACK_HEAD_BYTES, LeRead32(r + 4)))
                return "keyed track";
    for (const u8* r : a.visTracks.records)
        if (!MdlVerifyTimes(r + MDL_VIS_TRACK_HEAD_BYTES, LeRead32(r + MDL_VIS_TRACK_OFF_KEYS)))
            return "visibility keys";
    if (a.events.size() != a.eventTimes.size() * MDL_EVENT_ENTRY_BYTES) return "model events";
    for (size_t i = 0; i < a.eventTimes.size(); ++i)
        if (LeRead32(a.events.data() + i * MDL_EVENT_ENTRY_BYTES + MDL_EVENT_OFF_INDEX) >=
            a.eventModelNames.count)
            return "model event index";
    // Adds up the link counts packed in the bone flags; the total may be less than the stored
    // locations but not more.
    u64 links = 0;
    for (const ModelBone& b : a.bones) links += (b.flags >> MDL_BONE_LINK_SHIFT) & MDL_BONE_LINK_MASK;
    if (links > a.linkLocationCount) return "link locations";
    return nullptr;
}
