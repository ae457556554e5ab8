// The build of an instance's render parts from its shared records.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/DebugTrace.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrLeast.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlDecompCloth.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelInstance.h"

namespace {

// The placeholder of a model without content: a round shape of the default bound set.
constexpr float PLACEHOLDER_CENTRE[2] = {0.0f, 0.0f};
constexpr float PLACEHOLDER_HEIGHTS[2] = {-72.0f, 0.0f};
constexpr float PLACEHOLDER_RADIUS = 36.0f;
constexpr u32 PLACEHOLDER_SEGMENTS = 4;
constexpr u32 PLACEHOLDER_COLOR = 0xFFFFFFFF;
// Debug numbers tell the renderer's messages whether a model came from a file.
constexpr u32 DEBUG_ID_NAMED = 0xF0000000;
// Differs from the named value only in bit 28, and the file id is ORed into either one, so the id
// has to leave that bit clear for the two to stay apart.
constexpr u32 DEBUG_ID_UNNAMED = 0xE0000000;
// Ambient sounds are not tied to a sequence.
constexpr u32 AMBIENT_SOUND_FLAGS = 0x811;
// A model event at this time is a permanent child, spawned by the build.
constexpr i32 PERMANENT_EVENT_TIME = 0x7FFFFFFF;
// Stage flag of a stage drawn through the projection or an extra transform slot.
constexpr u32 STAGE_FLAG_PROJECTION = 0x800;
// The two track bits act together as a selector: each alone picks one kind of track, both together
// pick the byte tracks and neither picks the quad tracks. ResolveIds makes that choice.
constexpr u32 CONSTANT_TRACK_SCALAR = 0x2;
constexpr u32 CONSTANT_TRACK_COLOR = 0x4;
constexpr u32 EFFECT_VALUE_PROJECTION = 0x1;

// 1-based index of the track whose first word is the id; 0 when absent.
u32 ResolveTrack(const ModelRecordList& tracks, u32 id) {
    // A plain scan in stored order, so with duplicate ids the first record wins. A match in the
    // first record returns 1, which keeps 0 free for "none"; ReadTrack takes the 1 off again.
    for (u32 i = 0; i < tracks.records.size(); ++i)
        if (LeRead32(tracks.records[i]) == id) return i + 1;
    return 0;
}

// 0-based index of the texture animation of the id; 0, and found false, when absent.
u32 ResolveTextureAnim(const CModelAnim* anim, u32 id, bool* found) {
    // Index 0 is a real animation as well as the failure result, so a caller has to look at found
    // before it trusts the number. With duplicate ids the first one wins.
    for (u32 i = 0; i < anim->textureAnims.size(); ++i)
        if (anim->textureAnims[i].id == id) {
            *found = true;
            return i;
        }
    *found = false;
    return 0;
}

// The environment slot follows the texture animations; the projection slot follows it when the
// model has one.
u32 EnvironmentSlot(const CModelData*, const CModelAnim* a) {
    // With 5 texture animations, slots 0 to 4 are theirs and this returns 5.
    return u32(a->textureAnims.size());
}

u32 ProjectionSlot(const CModelData* d, const CModelAnim* a) {
    return MdlTexProjectionSlot(d, a);
}

// Links the model data names by id to the animation data; ids that do not resolve become "none"
// (the gate cannot see across the two records).
void ResolveIds(CModelData* d, const CModelAnim* a) {
    // The results go into the shared data and not into the instance. PartColorTrack later reads
    // these indices, so this has to run before the emitters and lightning are built.
    for (ModelPart& p : d->parts) p.colorTrackIndex = ResolveTrack(a->colorTracks, p.colorTrack);
    for (ModelEffectPart& p : d->effectParts) p.colorTrackIndex = ResolveTrack(a->colorTracks, p.colorTrack);
    // The stage table is indexed by field first and by stage second, so each field is an array
    // over all stages.
    for (u32 s = 0; s < d->stageCount; ++s) {
        bool found = false;
        const u32 id = d->stages[MODEL_STAGE_ANIM_ID][s];
        u32 transform = id ? ResolveTextureAnim(a, id, &found) : 0;
        u32& flags = d->stages[MODEL_STAGE_FLAGS][s];
        // A stage with a negative source and no projection flag yet becomes a projection stage. A
        // texture animation that resolved keeps its slot; otherwise the projection slot is used.
        // This is not repeatable: a second pass would find the flag set, skip this block and write
        // transform 0 over the projection slot. ModelBuild therefore runs the function once per
        // data, behind the built flag.
        if (i32(d->stages[MODEL_STAGE_SOURCE][s]) < 0 && !(flags & STAGE_FLAG_PROJECTION)) {
            if (!found) transform = ProjectionSlot(d, a);
            flags |= STAGE_FLAG_PROJECTION;
        }
        d->stages[MODEL_STAGE_TRANSFORM][s] = transform;
    }
    for (ModelShaderConstant& c : d->constants) {
        // Flags with 0x6 set look in the byte tracks, with only 0x2 in the scalar tracks, with
        // only 0x4 in the colour tracks, and with neither in the quad tracks. The other flag bits
        // play no part here.
        const u32 kind = c.flags & (CONSTANT_TRACK_SCALAR | CONSTANT_TRACK_COLOR);
        const ModelRecordList& tracks = kind == (CONSTANT_TRACK_SCALAR | CONSTANT_TRACK_COLOR) ? a->byteTracks
                                        : kind == CONSTANT_TRACK_SCALAR ? a->scalarTracks
                                        : kind == CONSTANT_TRACK_COLOR  ? a->colorTracks
                                                                        : a->quadTracks;
        c.trackIndex = ResolveTrack(tracks, c.trackId);
    }
    // An animation id of 0 and an id that does not resolve end the same way: found stays false and
    // the value falls back to the projection or the environment slot, by its flag.
    for (ModelEffectValue& v : d->effectValues) {
        bool found = false;
        if (v.animId) v.transform = ResolveTextureAnim(a, v.animId, &found);
        if (!found)
            v.transform = (v.flags & EFFECT_VALUE_PROJECTION) ? ProjectionSlot(d, a) : EnvironmentSlot(d, a);
    }
}

// At least one kind of drawable part and at least one sequence are both needed. Lights, sounds or
// effect parts alone do not count, and such a model is shown as the placeholder.
bool HasContent(const CModelData* d, const CModelAnim* a) {
    return (d->meshes.count || d->emitterCount || d->cloths.count || d->lightningCount || d->streakCount) &&
           !a->sequences.empty();
}

// Every placeholder draws the same shape and colour: one geoset and one material serve them all.
// Neither changes after creation (a model's material is replaced, never written into), so each
// placeholder only needs its own render model for its own transforms and colour.
struct SharedPlaceholder {
    // Made by the first placeholder that needs it and kept until ModelPlaceholderRelease. A null
    // geoset means the pair has not been made.
    HandleRecord* geoset = nullptr;
    HandleRecord* material = nullptr;
};
SharedPlaceholder s_placeholder;

// Clearing the content flag matters beyond this call: ModelAssignMaterials returns early without
// it, so a change of opacity does not try to put material set entries on the placeholder's single
// part.
void BuildPlaceholder(CModelInstance* inst) {
    inst->flags &= ~u32{MODEL_FLAG_CONTENT};
    if (!s_placeholder.geoset) {
        s_placeholder.geoset = GrBuildRoundGeoset(PLACEHOLDER_CENTRE, PLACEHOLDER_HEIGHTS, PLACEHOLDER_RADIUS,
                                                  PLACEHOLDER_SEGMENTS);
        s_placeholder.material = GrBuildColorMaterialDefault(PLACEHOLDER_COLOR);
    }
    inst->renderModel = GrModelCreate(1, &s_placeholder.geoset);
    if (s_placeholder.material) GrModelSetPartMaterial(inst->renderModel, 0, s_placeholder.material);
}

void SetIdentityTexTransform(HGrModel model, u32 slot, bool projection) {
    // The texture transform call takes no matrix argument, so the matrix has to be on top of stack
    // 3 when it runs. The save and the restore around it leave the stack as the caller had it.
    GrTransSave(3);
    if (projection) {
        // Projected coordinates (-1..1, y up) into texture coordinates (0..1, v down).
        static constexpr float ROWS[3][4] = {{0.5f, 0, 0, 0.5f}, {0, -0.5f, 0, 0.5f}, {0, 0, 1, 0}};
        GrMatrixRecord m;
        // Worked through: x = -1 gives 0.5 * -1 + 0.5 = 0 and x = 1 gives 1, while y = 1, the top,
        // gives -0.5 + 0.5 = 0 and y = -1 gives 1. The third row passes z through.
        GrMatrixFromRows(&m, ROWS[0], ROWS[1], ROWS[2]);
        GrTransPushMatrixRecord(3, m);
    } else {
        GrTransPushIdentity(3);
    }
    GrModelSetTexTransform(model, slot);
    GrTransRestore(3, 1);
}

void BuildLights(CModelInstance* inst) {
    const CModelData* d = inst->data;
    for (u32 i = 0; i < d->lightCount; ++i) {
        // A light record is the type byte, three colour bytes and then floats at 4, 8 and 12.
        const u8* r = d->lights.data() + size_t{i} * MDL_LIGHT_BYTES;
        // The first colour byte lands in bits 16 to 23, so stored bytes 10, 20, 30 (hex) give
        // 0x00102030. The top byte stays 0.
        const u32 color = u32(r[1]) << 16 | u32(r[2]) << 8 | u32(r[3]);
        HGrLight light = GrLightCreate(ModelMapLightType(r[0]), &color, LeReadF32(r + 4));
        const float nearDistance = LeReadF32(r + 8), farDistance = LeReadF32(r + 12);
        // A far distance of 0 means the record gives no range, and the light keeps the one it was
        // created with.
        if (light && farDistance != 0.0f) GrLightSetRange(light, nearDistance, farDistance);
        // A light that could not be made is stored as null too, so that entry i of the list
        // remains light record i.
        inst->lights.push_back(light);
    }
}

void StartAmbientSounds(CModelInstance* inst) {
    const CModelAnim* a = inst->anim;
    const u32 sequences = u32(a->sequences.size());
    const u8* index = a->sounds.data();
    // The sound block holds one index entry per event first and the event records after them, in
    // the same order: entry e of the table belongs to record e.
    const u8* events = index + size_t{a->soundEventCount} * MDL_SOUND_EVENT_INDEX_BYTES;
    for (u32 e = 0; e < a->soundEventCount; ++e) {
        // An index word that names an existing sequence ties the event to that sequence, and it is
        // not started here. With 3 sequences the words 0 to 2 are skipped, and 3 or more,
        // 0xFFFFFFFF included, starts as ambient.
        if (LeRead32(index + 4 * size_t{e}) < sequences) continue;
        ModelStartEventSound(inst, events + size_t{e} * MDL_SOUND_EVENT_RECORD_BYTES, AMBIENT_SOUND_FLAGS,
                             &inst->ambientSounds);
    }
}

// ---- Effects: clouds, lightning and streaks. Their creation fields are the renderer's and are
// passed as stored, in the order of its creation arguments.
constexpr float TICKS_TO_SECONDS = 0.00001f;
constexpr u32 DEFAULT_TRANSFORM = 0;
// Endpoints start at these offsets until the update places them.
constexpr float SOURCE_OFFSET[3] = {-100.0f, 0.0f, 0.0f};
constexpr float TARGET_OFFSET[3] = {100.0f, 0.0f, 0.0f};
constexpr u32 ALL_TARGETS = 0xFFFFFFFF;
constexpr u32 LIGHTNING_OPTION = 0x4;
constexpr u32 PART_COLOR_ANIMATED = 0x1;
constexpr u32 STREAK_KIND_MASK = 0x7;
// Cloth record flag 0x01 and the creation options it and the device choose.
constexpr u32 CLOTH_FLAG_OPTION_1 = 0x01;
constexpr u32 CLOTH_CREATE_OPTION_1 = 1;
constexpr u32 CLOTH_CREATE_REDUCED = 2;
constexpr u32 CLOTH_CREATE_SKINNED = 4;
// Capability bit: cloths may not use their reduced mode.
constexpr u32 CAPS_NO_REDUCED_CLOTH = 0x40;
// Stored field positions.
enum : u32 {
    EMITTER_OFF_FLAGS = 0,
    EMITTER_OFF_FPS = MDL_EMITTER_OFF_NON_NEGATIVE,  // frames per second of the texture animation
    SHAPE_OFF_FIELDS = 20,
    LIGHTNING_OFF_FIELDS = 8,
    STREAK_EMITTER_OFF_FIELDS = 48,
    TRACK_OFF_COUNT = 4,
    TRACK_OFF_TIMES = 8,
};

float F32At(const u8* r, u32 off) {
    return LeReadF32(r + off);
}

// A render transform number of the file: the default one, or one of the skeleton's. A number the
// skeleton lacks would size the render model's transform list by file data; it becomes the default.
u32 Transform(u32 stored, u32 limit) {
    // The marker is tested ahead of the range, so a part that asks for the default transform is
    // never logged as out of range.
    if (stored == MDL_TRANSFORM_DEFAULT) return DEFAULT_TRANSFORM;
    if (stored < limit) return stored;
    LogPrintA(2, "Model: render transform %u beyond the skeleton's %u", stored, limit);
    return DEFAULT_TRANSFORM;
}

u32 TransformLimit(const CModelAnim* a) {
    // A model without bones still has transform 0, hence a limit of 1: a stored 0 passes and
    // anything higher is replaced or refused.
    return a->bones.empty() ? 1 : u32(a->bones.size());
}

// The colour track (1-based, 0 none) of a part number: parts, then effect parts.
u32 PartColorTrack(const CModelData* d, u32 index) {
    // Part numbers run through both lists as if they were one: with 3 parts, number 4 is effect
    // part 1. A part whose animated bit is clear reports no track even if its track id resolved,
    // and a number past both lists reports none as well.
    if (index < d->parts.size())
        return (d->parts[index].partWord & PART_COLOR_ANIMATED) ? d->parts[index].colorTrackIndex : 0;
    index -= u32(d->parts.size());
    if (index < d->effectParts.size())
        return (d->effectParts[index].partWord & PART_COLOR_ANIMATED) ? d->effectParts[index].colorTrackIndex
                                                                      : 0;
    return 0;
}

// A keyed track's times in seconds and its 4-byte values.
struct TrackKeys {
    // The two arrays run in parallel and have equal length. The values are raw words: colour
    // curves use them as they are, while the size curve reads their bits as floats.
    std::vector<float> times;
    std::vector<u32> values;
};

TrackKeys ReadTrack(const ModelRecordList& tracks, u32 index1) {
    TrackKeys k;
    // Index 0 and an index past the list give empty arrays, so callers can test times for
    // emptiness instead of checking the index.
    if (index1 == 0 || index1 > tracks.records.size()) return k;
    const u8* r = tracks.records[index1 - 1];
    // A track record is the id, the key count n, n times and then n values. With n = 3 the times
    // sit at bytes 8, 12 and 16 and the values at 20, 24 and 28.
    const u32 n = LeRead32(r + TRACK_OFF_COUNT);
    for (u32 i = 0; i < n; ++i) {
        // Times are signed tick counts of 100000 to the second: 250000 ticks become 2.5 seconds.
        k.times.push_back(float(i32(LeRead32(r + TRACK_OFF_TIMES + 4 * size_t{i}))) * TICKS_TO_SECONDS);
        k.values.push_back(LeRead32(r + TRACK_OFF_TIMES + 4 * size_t{n} + 4 * size_t{i}));
    }
    return k;
}

// Stands for a renderer object the stored fields cannot make, so that part numbers keep their
// meaning: a geoset of one degenerate triangle, which draws nothing.
HandleRecord* EmptyGeometry() {
    static constexpr float VERTICES[9] = {};
    static constexpr u16 INDICES[3] = {0, 0, 0};
    return GrGeosetCreate(3, GR_FVF_POSITION, VERTICES, 3, INDICES, 0);
}

Vec3 Vec3At(const u8* r, u32 off) {
    return Vec3{F32At(r, off), F32At(r, off + 4), F32At(r, off + 8)};
}

// An emitter's collision planes are the next typed records, taken in emitter order as its shapes
// are: each {plane a, b, c, d, factor} with its converted obstacle type as the kind. A count that
// runs past the typed records gives that emitter and the ones after it no planes.
void SetCloudPlanes(const CModelData* d, const u8* emitter, HGrCloud cloud, u32* cursor) {
    const u32 count = LeRead32(emitter + MDL_EMITTER_OFF_OPTIONAL_COUNT);
    if (!count) return;
    // The sum is taken in 64 bits so that a huge stored count cannot wrap round and pass the test
    // below. With 10 typed records, the cursor at 8 and a count of 3, the end is 11 and the
    // emitter is refused with 2 left.
    const u64 end = u64{*cursor} + count;
    if (end > d->typedCount) {
        LogPrintA(2, "Model: emitter asks for %u planes, %u left", count,
                  d->typedCount - std::min(*cursor, d->typedCount));
        *cursor = d->typedCount;
        return;
    }
    // Planes are packed four floats to a plane, while factors and kinds hold one entry each, all
    // in the same order. The kind comes from the separate code table at the same record number as
    // the plane.
    std::vector<float> planes(size_t{count} * 4), factors(count);
    std::vector<u32> kinds(count);
    for (u32 i = 0; i < count; ++i) {
        const u32 at = *cursor + i;
        const u8* t = d->typed + size_t{at} * MDL_TYPED_BYTES;
        for (u32 k = 0; k < 4; ++k) planes[size_t{i} * 4 + k] = F32At(t, 4 * k);
        factors[i] = F32At(t, 16);
        kinds[i] = LeRead32(d->typeCodes + size_t{at} * MDL_TYPED_CODE_BYTES);
    }
    *cursor = u32(end);
    // The cursor has already moved on by now, even for a cloud that could not be made, so the next
    // emitter still starts at its own planes.
    if (cloud) GrCloudSetPlanes(cloud, count, planes.data(), kinds.data(), factors.data());
}

}  // namespace

void ModelResolveName(const CModelInstance* inst, const char16_t* name, char16_t* out) {
    const char16_t* own = inst->anim->name;
    // The name is taken as it stands when it or the model's own name is a file id, as there is no
    // directory to build on, or when it is already a full path. Only a relative name is joined to
    // the model's directory. In both cases out has to hold PATH_MAX_CHARS characters.
    if (FileNameToId(own) || FileNameToId(name) || !PathIsRelative(name)) {
        StrCopy(out, name, PATH_MAX_CHARS);
        return;
    }
    char16_t dir[PATH_MAX_CHARS];
    PathGetDir(dir, own, PATH_MAX_CHARS);
    PathJoin(out, dir, name, PATH_MAX_CHARS);
}

void ModelStartEventSound(CModelInstance* inst, const u8* ev, u32 flags, std::vector<ModelSoundEntry>* list) {
    const CModelAnim* a = inst->anim;
    const u32 nameIndex = LeRead32(ev + MDL_SOUND_EVENT_OFF_NAME);
    if (nameIndex >= a->soundNames.count) return;  // the gate lets it pass; nothing to play
    char16_t name[PATH_MAX_CHARS];
    ModelResolveName(inst, a->soundNames.names[nameIndex], name);
    // The entry keeps the position in model space, widened from three signed 16-bit numbers. The
    // world position is worked out separately for the start of the sound and is not stored.
    ModelSoundEntry entry{};
    for (u32 i = 0; i < 3; ++i)
        entry.position[i] = float(i16(LeRead16(ev + MDL_SOUND_EVENT_OFF_POSITION + 2 * i)));
    // The frame the update later moves the sound by, so that a still model's sound stays put.
    float world[3];
    ModelFrameToWorld(inst->position, inst->forward, inst->up, entry.position, world);
    entry.sound = SndPlay3d(name, flags, world, LeReadF32(ev + MDL_SOUND_EVENT_OFF_PARAMETER));
    // A sound that did not start leaves neither an entry in the list nor the playing flag behind.
    if (!entry.sound) return;
    // The variables need the sound's handle, so they can be set only after it has started. A sound
    // started late gets every value the instance holds so far.
    for (const ModelSoundVariable& v : inst->soundVariables) SndSetScriptValue(entry.sound, v.key, v.value);
    list->push_back(entry);
    inst->flags |= MODEL_FLAG_SOUNDS_PLAYING;
}

// Works in two passes. The first makes one cloud per emitter record with its planes and curves;
// the second walks the shape records and adds each to the cloud that owns it. The result has one
// entry per emitter whatever fails, because shape owners and part numbers count emitters by
// position.
std::vector<ModelEmitter> ModelBuildEmitters(const CModelData* d, const CModelAnim* a) {
    std::vector<ModelEmitter> out(d->emitterCount);
    // One cursor serves all emitters, since their planes lie end to end in the typed records.
    u32 planeCursor = 0;
    for (u32 e = 0; e < d->emitterCount; ++e) {
        const u8* r = d->emitters + size_t{e} * MDL_EMITTER_BYTES;
        const u32 c = MDL_EMITTER_OFF_CREATION;
        const Vec3 force = Vec3At(r, c), gravity = Vec3At(r, c + 16);
        const float life[2] = {F32At(r, c + 32), F32At(r, c + 36)};
        HGrCloud cloud = GrCloudCreate(Transform(LeRead32(r + MDL_EMITTER_OFF_TRANSFORM), TransformLimit(a)),
                                       &force, F32At(r, c + 12), &gravity, F32At(r, c + 28), life, 0.0f,
                                       nullptr, LeRead32(r + EMITTER_OFF_FLAGS));
        out[e] = {1, cloud};
        // Called before the null test on purpose: a cloud that failed still has to consume its
        // share of the plane records.
        SetCloudPlanes(d, r, cloud, &planeCursor);
        if (!cloud) continue;
        if (const u32 id = LeRead32(r + MDL_EMITTER_OFF_SCALE_ANIM)) {
            const u32 track = ResolveTrack(a->scaleTracks, id);
            if (track) {
                const TrackKeys k = ReadTrack(a->scaleTracks, track);
                std::vector<float> sizes(k.values.size());
                // The track words hold the bits of floats, so they are copied and not converted:
                // 0x3F800000 has to become 1.0 and not 1065353216.0.
                for (size_t i = 0; i < sizes.size(); ++i) std::memcpy(&sizes[i], &k.values[i], 4);
                GrCloudSetSizeCurve(cloud, u32(sizes.size()), k.times.data(), sizes.data());
            } else {
                // The static flag is shared by all models, so only the first missing track of a
                // run is logged.
                static bool s_logged = false;
                if (!s_logged) {
                    s_logged = true;
                    char16_t shown[PATH_MAX_CHARS];
                    ModelShownName(a->name, shown, PATH_MAX_CHARS);
                    LogPrintA(2, "%S: missing cloud scale anim", shown);
                }
            }
        }
        // The area word is the texture animation: columns, rows, first frame and frame count.
        const u32 area = LeRead32(r + MDL_EMITTER_OFF_AREA);
        // 0x08000404 means 4 columns, 4 rows, first frame 0 and 8 frames. A frame count of 0 in
        // the top byte means the texture is not animated.
        if (area >> 24)
            GrCloudSetTextureAnim(cloud, area & 0xFF, (area >> 8) & 0xFF, (area >> 16) & 0xFF, area >> 24,
                                  F32At(r, EMITTER_OFF_FPS));
        // The emitter's material word is a part number, so its colour track is found through the
        // part and not stored in the emitter itself.
        if (const u32 track = PartColorTrack(d, LeRead32(r + MDL_EMITTER_OFF_MATERIAL))) {
            const TrackKeys k = ReadTrack(a->colorTracks, track);
            if (!k.times.empty())
                GrCloudSetColorCurve(cloud, u32(k.times.size()), k.times.data(), k.values.data());
        }
    }
    // Shapes are matched through the owner list, and those past its end are left out. A shape
    // whose owner is out of range or has no cloud is skipped without touching the others.
    for (u32 s = 0; s < d->shapeCount && s < d->shapeOwner.size(); ++s) {
        const u32 owner = d->shapeOwner[s];
        if (owner >= out.size() || !out[owner].cloud) continue;
        const u8* r = d->shapes + size_t{s} * MDL_SHAPE_BYTES;
        const u32 f = SHAPE_OFF_FIELDS;
        const float size[2] = {F32At(r, f + 4), F32At(r, f + 8)};
        const Vec3 velocity = Vec3At(r, f + 12);
        const float path[2] = {F32At(r, f + 24), F32At(r, f + 28)};
        const float radial[2] = {F32At(r, f + 32), F32At(r, f + 36)};
        const float random[2] = {F32At(r, f + 40), F32At(r, f + 44)};
        const float mass[2] = {F32At(r, f + 48), F32At(r, f + 52)};
        GrCloudAddEmitter(out[owner].cloud, ModelMapEmitterShape(LeRead32(r + MDL_SHAPE_OFF_KIND)),
                          F32At(r, f), size, &velocity, path, radial, random, mass);
    }
    return out;
}

std::vector<HGrCloth> ModelBuildCloths(const CModelData* d, u32 transformLimit) {
    // Without a device the capability word reads 0.
    const u32 caps = GrDeviceExists() ? GrDeviceGetSetting(nullptr, GR_SETTING_CAPS) : 0;
    // One slot per record, null to begin with. A cloth refused further down leaves its null in
    // place, and ModelBuild puts empty geometry there so that later part numbers do not shift.
    std::vector<HGrCloth> out(d->cloths.count);
    for (u32 i = 0; i < d->cloths.count; ++i) {
        const u8* p = d->cloths.records[i];
        const u32 flags = p[MDL_CLOTH_OFF_FLAGS];
        const u32 n0 = LeRead32(p + MDL_CLOTH_OFF_N0), n1 = LeRead32(p + MDL_CLOTH_OFF_N1);
        const u32 vertices = LeRead16(p + MDL_CLOTH_OFF_VERTICES), texSets = p[MDL_CLOTH_OFF_TEX_SETS];
        const u32 locked = LeRead32(p + MDL_CLOTH_OFF_LOCKED);
        // The record stores a transform number for each vertex when the flag is set, and otherwise
        // only for the locked ones. A wrong count here would shift every array read after it.
        const u32 values = (flags & MDL_CLOTH_FLAG_ALL_VALUES) ? vertices : locked;
        const u32 indexCount = LeRead32(p + MDL_CLOTH_OFF_INDICES),
                  spares = LeRead32(p + MDL_CLOTH_OFF_SPARES);
        const u32 weights = LeRead16(p + MDL_CLOTH_OFF_WEIGHTS);
        const u32 edges1 = LeRead16(p + MDL_CLOTH_OFF_EDGES1), edges2 = LeRead16(p + MDL_CLOTH_OFF_EDGES2);
        const u32 simVertices = LeRead16(p + MDL_CLOTH_OFF_SIM_VERTICES);
        const u32 simIndices = LeRead32(p + MDL_CLOTH_OFF_SIM_INDICES);
        // Each vertex that is not simulated is bound by three weights and three indices: 100
        // vertices with 60 simulated give 40 bindings, so 120 of each. The subtraction is unsigned
        // and needs the simulated count to be no larger than the vertex count.
        const u32 bindings = (flags & MDL_CLOTH_FLAG_UNSIMULATED) ? 0 : vertices - simVertices;
        // The record was walked whole by the parse; its arrays are copied out because they sit
        // unaligned.
        const u8* q = p + MDL_CLOTH_HEAD_BYTES;
        // The readers copy n values and move q past them, so the order of the calls below is the
        // layout of the record. Moving, adding or dropping one misreads everything after it, even
        // if its result is not needed.
        const auto words = [&q](u32 n) {
            std::vector<u32> w(n);
            for (u32 k = 0; k < n; ++k) w[k] = LeRead32(q + 4 * size_t{k});
            q += 4 * size_t{n};
            return w;
        };
        const auto halves = [&q](u32 n) {
            std::vector<u16> h(n);
            for (u32 k = 0; k < n; ++k) h[k] = LeRead16(q + 2 * size_t{k});
            q += 2 * size_t{n};
            return h;
        };
        const auto floats = [&q](u32 n) {
            std::vector<float> f(n);
            for (u32 k = 0; k < n; ++k) f[k] = LeReadF32(q + 4 * size_t{k});
            q += 4 * size_t{n};
            return f;
        };
        const std::vector<u32> sectionCounts = words(n0), transformIndices = words(n1),
                               particleValues = words(values);
        // A vertex is a 12-byte position followed by 8 bytes for each texture set: with 2 sets it
        // takes 28 bytes.
        const size_t vertexBytes = size_t{vertices} * (12 + 8 * size_t{texSets});
        std::vector<u8> vertexCopy(q, q + vertexBytes);
        q += vertexBytes;
        const std::vector<u16> indices = halves(indexCount);
        // Colliders stay in the record and are only stepped over here. Their fields are read one
        // at a time through the byte-order readers further down, so they need no copy.
        const u8* colliders = q;
        q += size_t{MDL_CLOTH_SPARE_BYTES} * spares;
        const std::vector<float> weightList = floats(weights);
        // A constraint is two 16-bit vertex numbers and one rest length, with all the pairs of a
        // level stored ahead of its lengths.
        const std::vector<u16> pairs1 = halves(2 * edges1);
        const std::vector<float> rest1 = floats(edges1);
        const std::vector<u16> pairs2 = halves(2 * edges2);
        const std::vector<float> rest2 = floats(edges2);
        const std::vector<u16> sim = halves(simIndices);
        const std::vector<float> mapWeights = floats(3 * bindings);
        const std::vector<u16> mapIndices = halves(3 * bindings);

        // Transform numbers the skeleton lacks would size the render model's transforms by file
        // data: such a cloth is not made.
        bool inRange = true;
        // The particle values are transform numbers as well, so both lists are held to the same
        // limit.
        for (u32 v : transformIndices) inRange = inRange && v < transformLimit;
        for (u32 v : particleValues) inRange = inRange && v < transformLimit;
        if (!inRange) {
            LogPrintA(2, "Model: cloth %u names a render transform beyond the skeleton's %u", i,
                      transformLimit);
            continue;
        }
        // Sections of no transform, of more than a section takes, or of more than the record lists
        // would send the renderer's section walk past its lists: such a cloth is not made.
        u64 sectionTransforms = 0;
        bool sectionsFit = true;
        for (u32 v : sectionCounts) {
            sectionsFit = sectionsFit && v >= 1 && v <= GR_GEOSET_MAX_SECTION_TRANSFORMS;
            sectionTransforms += v;
        }
        if (!sectionsFit || sectionTransforms > n1) {
            LogPrintA(2, "Model: cloth %u has sections its %u transform indices do not fit", i, n1);
            continue;
        }
        u32 options = 0;
        if (flags & CLOTH_FLAG_OPTION_1) options |= CLOTH_CREATE_OPTION_1;
        if (!(caps & CAPS_NO_REDUCED_CLOTH)) options |= CLOTH_CREATE_REDUCED;
        if (flags & MDL_CLOTH_FLAG_ALL_VALUES) options |= CLOTH_CREATE_SKINNED;
        HGrCloth cloth = GrClothCreate(texSets, vertices, vertexCopy.data(), indexCount, indices.data(),
                                       locked, particleValues.empty() ? nullptr : particleValues.data(), n0,
                                       sectionCounts.empty() ? nullptr : sectionCounts.data(), n1,
                                       transformIndices.empty() ? nullptr : transformIndices.data(), options);
        out[i] = cloth;
        if (!cloth) continue;
        GrClothSetConstraints(cloth, 0, edges1, pairs1.data(), rest1.data());
        // The second level exists only once the reduced mesh has set it up: its constraints follow.
        if (!(flags & MDL_CLOTH_FLAG_UNSIMULATED)) {
            GrClothSetReducedLevel(cloth, simVertices, simIndices, sim.data(), mapWeights.data(),
                                   mapIndices.data());
            GrClothSetConstraints(cloth, 1, edges2, pairs2.data(), rest2.data());
        }
        // A collider is nine 4-byte fields: two words, a centre of three floats from byte 8, an
        // axis of three floats from byte 20 and one more float at 32.
        for (u32 c = 0; c < spares; ++c) {
            const u8* r = colliders + size_t{c} * MDL_CLOTH_SPARE_BYTES;
            const float centre[3] = {F32At(r, 8), F32At(r, 12), F32At(r, 16)};
            const float axis[3] = {F32At(r, 20), F32At(r, 24), F32At(r, 28)};
            GrClothAddCollider(cloth, LeRead32(r), LeRead32(r + 4), centre, axis, F32At(r, 32));
        }
        if ((flags & MDL_CLOTH_FLAG_ALL_VALUES) && weights)
            GrClothSetWeights(cloth, weights, weightList.data());
    }
    return out;
}

std::vector<HGrLightning> ModelBuildLightning(const CModelData* d, const ModelRecordList& colorTracks) {
    std::vector<HGrLightning> out(d->lightningCount);
    // Sources and targets of all the lightning records lie in two running lists. If the first
    // record has 2 sources, the second begins at source 2, so both pointers live outside the loop
    // and are never reset.
    const u8* source = d->lightningSources;
    const u8* target = d->lightningTargets;
    for (u32 i = 0; i < d->lightningCount; ++i) {
        const u8* r = d->lightning.data() + size_t{i} * MDL_LIGHTNING_BYTES;
        const u32 f = LIGHTNING_OFF_FIELDS;
        const float lifetime[2] = {F32At(r, f), F32At(r, f + 4)};
        HGrLightning l =
            GrLightningCreate(DEFAULT_TRANSFORM, lifetime, F32At(r, f + 8), LeRead32(r + f + 12),
                              F32At(r, f + 16), F32At(r, f + 20), F32At(r, f + 24), F32At(r, f + 28),
                              LeRead32(r + MDL_LIGHTNING_OFF_FLAGS) & LIGHTNING_OPTION);
        out[i] = l;
        const u32 sources = LeRead32(r + MDL_LIGHTNING_OFF_SOURCES),
                  targets = LeRead32(r + MDL_LIGHTNING_OFF_TARGETS);
        // The pointer moves in the loop header, so the continue below still steps over the sources
        // of a lightning that could not be made. Leaving the loop early instead would hand them to
        // the next record.
        for (u32 k = 0; k < sources; ++k, source += MDL_LIGHTNING_SOURCE_BYTES) {
            if (!l) continue;
            const float radius[2] = {F32At(source, 12), F32At(source, 16)};
            const Vec3 at{SOURCE_OFFSET[0], SOURCE_OFFSET[1], SOURCE_OFFSET[2]};
            GrLightningAddSource(l, ModelMapEndpointShape(LeRead32(source + MDL_ENDPOINT_OFF_SHAPE)),
                                 F32At(source, 8), radius, &at, ALL_TARGETS);
        }
        for (u32 k = 0; k < targets; ++k, target += MDL_LIGHTNING_TARGET_BYTES) {
            if (!l) continue;
            const float radius[2] = {F32At(target, 8), F32At(target, 12)};
            const Vec3 at{TARGET_OFFSET[0], TARGET_OFFSET[1], TARGET_OFFSET[2]};
            GrLightningAddTarget(l, ModelMapEndpointShape(LeRead32(target + MDL_ENDPOINT_OFF_SHAPE)), radius,
                                 &at);
        }
        if (!l) continue;
        if (const u32 track = PartColorTrack(d, LeRead32(r + MDL_LIGHTNING_OFF_MATERIAL))) {
            const TrackKeys k = ReadTrack(colorTracks, track);
            if (!k.times.empty())
                GrLightningSetColorRamp(l, u32(k.times.size()), k.times.data(), k.values.data());
        }
    }
    return out;
}

std::vector<HGrStreak> ModelBuildStreaks(const CModelData* d, const ModelRecordList& colorTracks,
                                         std::vector<ModelStreakEnds>* ends, u32 transformLimit) {
    std::vector<HGrStreak> out(d->streakCount);
    for (u32 i = 0; i < d->streakCount; ++i)
        out[i] = GrStreakCreate(
            Transform(LeRead32(d->streaks.data() + size_t{i} * MDL_STREAK_BYTES + MDL_STREAK_OFF_TRANSFORM),
                      transformLimit));
    // One entry per streak emitter, not per streak. The list is replaced as a whole, so nothing of
    // an earlier build remains.
    ends->assign(d->streakEmitterCount, ModelStreakEnds{});
    for (u32 e = 0; e < d->streakEmitterCount; ++e) {
        const u8* r = d->streakEmitters + size_t{e} * MDL_STREAK_EMITTER_BYTES;
        const u32 streak = LeRead32(r + MDL_STREAK_EMITTER_OFF_STREAK);
        // An emitter that names a missing streak, or one that could not be made, adds no trail.
        // Its entry in ends still gets its colour track, so the entries stay in step with the
        // records.
        if (streak < out.size() && out[streak])
            GrStreakAddTrail(out[streak], LeRead32(r + MDL_STREAK_EMITTER_OFF_KIND) & STREAK_KIND_MASK,
                             F32At(r, STREAK_EMITTER_OFF_FIELDS), F32At(r, STREAK_EMITTER_OFF_FIELDS + 4),
                             F32At(r, STREAK_EMITTER_OFF_FIELDS + 8));
        (*ends)[e].colorTrack = ResolveTrack(colorTracks, LeRead32(r + MDL_STREAK_EMITTER_OFF_COLOR_TRACK));
    }
    return out;
}

namespace {}  // namespace

u32 ModelMapEmitterShape(u32 stored) {
    // The order is that of the file except that 3 and 4 trade places. An unknown shape gets 4, the
    // same as a stored 3.
    static constexpr u32 MAP[] = {0, 1, 2, 4, 3};
    if (stored < std::size(MAP)) return MAP[stored];
    DebugTrace(__FILE__, __LINE__, "Model: Unknown emitter shape %u", stored);
    return 4;
}

u32 ModelMapLightType(u32 stored) {
    // The two known types trade places: stored 0 becomes 1 and stored 1 becomes 0. An unknown type
    // is treated like a stored 0.
    if (stored <= 1) return stored == 0 ? 1 : 0;
    DebugTrace(__FILE__, __LINE__, "Model: Unknown light type %u", stored);
    return 1;
}

u32 ModelMapEndpointShape(u32 stored) {
    // The numbers 0 to 2 are the same on both sides; anything above is traced and becomes 0.
    if (stored <= 2) return stored;
    DebugTrace(__FILE__, __LINE__, "Model: Unknown endpoint shape %u", stored);
    return 0;
}

const u8* ModelMeshVertexBytes(const u8* h, const u8** lists) {
    const u32 n[3] = {LeRead32(h + MDL_MESH_OFF_INDICES0), LeRead32(h + MDL_MESH_OFF_INDICES1),
                      LeRead32(h + MDL_MESH_OFF_INDICES2)};
    // The stored lists: level 2 only when its count differs from level 1's, level 4 likewise.
    const u8* own[3];
    // Callers that want only the vertex position pass null, and the list positions then go into a
    // local array.
    if (!lists) lists = own;
    const u8* p = h + MDL_MESH_HEAD_BYTES;
    lists[0] = p;
    p += 2 * size_t{n[0]};
    // With counts 300, 300 and 120 the second list is the first one again, the third starts 600
    // bytes after the head, and the vertices start at 600 + 240 = 840. The writer leaves out
    // repeated lists, so skipping by count alone would overshoot.
    lists[1] = n[1] != n[0] ? p : lists[0];
    if (n[1] != n[0]) p += 2 * size_t{n[1]};
    lists[2] = n[2] != n[1] ? p : lists[1];
    if (n[2] != n[1]) p += 2 * size_t{n[2]};
    return p;
}

void ModelMeshTables(const u8* h, std::vector<u32>* groupValues, std::vector<u32>* boneNumbers) {
    const u32 vertices = LeRead32(h + MDL_MESH_OFF_VERTICES), format = LeRead32(h + MDL_MESH_OFF_FORMAT);
    const u32 groups = LeRead32(h + MDL_MESH_OFF_GROUPS), bones = LeRead32(h + MDL_MESH_OFF_BONES);
    // The group values follow the vertices and the bone numbers follow the groups, so both
    // positions depend on the vertex stride of the stored format.
    const u8* groupBytes = ModelMeshVertexBytes(h, nullptr) + size_t{vertices} * GrGeosetStride(format);
    const u8* boneBytes = groupBytes + 4 * size_t{groups};
    groupValues->resize(groups);
    boneNumbers->resize(bones);
    for (u32 i = 0; i < groups; ++i) (*groupValues)[i] = LeRead32(groupBytes + 4 * size_t{i});
    for (u32 i = 0; i < bones; ++i) (*boneNumbers)[i] = LeRead32(boneBytes + 4 * size_t{i});
}

void ModelDataMakeGeosets(CModelData* d, u32 transformLimit) {
    // The geosets belong to the shared data: the first instance makes them and later calls return
    // here at once, whatever limit they pass.
    if (!d->geosets[0].empty() || d->meshes.count == 0) return;
    // Every level gets a null for each mesh up front, so a mesh that is skipped below keeps its
    // number in all three.
    for (std::vector<HGrGeoset>& level : d->geosets) level.assign(d->meshes.count, nullptr);
    for (u32 m = 0; m < d->meshes.count; ++m) {
        const u8* h = d->meshes.records[m];
        const u32 n[3] = {LeRead32(h + MDL_MESH_OFF_INDICES0), LeRead32(h + MDL_MESH_OFF_INDICES1),
                          LeRead32(h + MDL_MESH_OFF_INDICES2)};
        const u32 vertices = LeRead32(h + MDL_MESH_OFF_VERTICES), format = LeRead32(h + MDL_MESH_OFF_FORMAT);
        const u32 groups = LeRead32(h + MDL_MESH_OFF_GROUPS), bones = LeRead32(h + MDL_MESH_OFF_BONES);
        const u8* lists[3];
        const u8* vertexBytes = ModelMeshVertexBytes(h, lists);
        std::vector<u32> groupValues, boneNumbers;
        ModelMeshTables(h, &groupValues, &boneNumbers);
        bool inRange = true;
        for (u32 b : boneNumbers) inRange = inRange && b < transformLimit;
        // Bone numbers the skeleton lacks would size the render model's transforms by file data.
        if (!inRange) {
            LogPrintA(2, "Model: mesh %u names a bone beyond the skeleton's %u", m, transformLimit);
            continue;
        }
        const auto indices = [](const u8* at, u32 count) {
            std::vector<u16> out(count);
            for (u32 i = 0; i < count; ++i) out[i] = LeRead16(at + 2 * size_t{i});
            return out;
        };
        const std::vector<u16> first = indices(lists[0], n[0]);
        // Stored vertices may sit unaligned: the geoset copies them.
        std::vector<u8> vertexCopy(vertexBytes, vertexBytes + size_t{vertices} * GrGeosetStride(format));
        d->geosets[0][m] = GrGeosetCreateEx(vertices, format, vertexCopy.data(), n[0], first.data(), groups,
                                            groups ? groupValues.data() : nullptr, bones,
                                            bones ? boneNumbers.data() : nullptr, 0);
        for (u32 level = 1; level < 3; ++level) {
            HGrGeoset below = d->geosets[level - 1][m];
            // A level is made only if the one before it exists, so a failure at one level leaves
            // the later ones null as well.
            if (!below) continue;
            if (n[level] == n[level - 1]) {
                // An equal count means the file stored no list of its own for this level. A
                // duplicated handle gives each level one that can be closed by itself.
                d->geosets[level][m] = HandleDuplicate(below);
            } else {
                const std::vector<u16> list = indices(lists[level], n[level]);
                // The lower levels bring only their own indices and share the vertices of the
                // first geoset, whichever level lies directly before them.
                d->geosets[level][m] = GrGeosetCreateShared(d->geosets[0][m], n[level], list.data(), 0);
            }
        }
    }
}

u32 ModelColorWord(const CModelInstance* inst) {
    const float* p = inst->look.params[3];
    const auto byte = [](float v) -> u32 {
        const float x = std::trunc(255.0f * v);
        // Parameters are caller floats: out of range or NaN values stay within the byte.
        return x >= 0.0f ? (x <= 255.0f ? u32(x) : 255u) : 0u;
    };
    // The first parameter goes to bits 16 to 23 and the opacity to the top byte: parameters 1.0,
    // 0.5 and 0.0 at opacity 255 give 0xFFFF7F00, as 127.5 is cut to 127.
    return byte(p[2]) | byte(p[1]) << 8 | byte(p[0]) << 16 | (inst->appliedOpacity & 0xFF) << 24;
}

void ModelAssignMaterials(CModelInstance* inst) {
    if (!inst->renderModel || !(inst->flags & MODEL_FLAG_CONTENT)) return;
    // The translucent set is used below full opacity, unless the instance is flagged to keep its
    // ordinary set at any opacity.
    const bool translucent = inst->appliedOpacity < 255 && !(inst->flags & MODEL_FLAG_SET_ALWAYS);
    ModelMaterialSet* set = translucent ? inst->look.translucentSet : inst->look.set;
    if (!set) return;
    // Meshes and cloths follow the opacity; emitters, lightning and streaks keep theirs.
    const CModelData* d = inst->data;
    // Follows the part order of ModelBuild: with 3 meshes and 2 emitters the cloths start at part
    // 5. A change of that order has to be made here too.
    const u32 meshes = d->meshes.count, clothStart = meshes + d->emitterCount;
    const auto assign = [&](u32 part) {
        if (part >= inst->look.partMaterial.size()) return;
        // When the set has no material for the number, the part keeps the one it has.
        if (HGrMaterial m = ModelMaterialSetGetMaterial(set, inst->look.partMaterial[part]))
            GrModelSetPartMaterial(inst->renderModel, part, m);
    };
    for (u32 p = 0; p < meshes; ++p) assign(p);
    for (u32 p = clothStart; p < clothStart + d->cloths.count; ++p) assign(p);
}

void ModelPlaceholderRelease() {
    if (s_placeholder.geoset) HandleClose(s_placeholder.geoset);
    if (s_placeholder.material) HandleClose(s_placeholder.material);
    // Clearing the pair makes a second release do nothing and lets the next placeholder make a new
    // one.
    s_placeholder = SharedPlaceholder{};
}

bool ModelPlaceholderIsShared() {
    return s_placeholder.geoset != nullptr;
}

void ModelBuild(CModelInstance* inst) {
    // An instance is built only while it has no render model, so a rebuild has to let go of the
    // old one first.
    ASSERT(!inst->renderModel);
    CModelData* d = inst->data;
    CModelAnim* a = inst->anim;
    if (!HasContent(d, a)) {
        BuildPlaceholder(inst);
        // A combine that leaves nothing to show still drops the old display.
        ModelRebuildDiagnostic(inst);
        return;
    }
    inst->flags |= MODEL_FLAG_CONTENT;
    if ((a->flags & MODEL_ANIM_FLAG_ANIMATED) || (d->flags & MODEL_DATA_FLAG_ANIMATED) || d->lightCount ||
        d->animLights.count || d->cloths.count || d->streakEmitterCount || !a->textureAnims.empty())
        inst->flags |= MODEL_FLAG_ANIMATED;
    if (a->colorTracks.count) inst->flags |= MODEL_FLAG_COLOR_TRACKS | MODEL_FLAG_ANIMATED;
    if (!d->effectParts.empty()) inst->flags |= MODEL_FLAG_EFFECT_PARTS | MODEL_FLAG_ANIMATED;

    // Done once for the data however many instances share it, because the steps write into it and
    // ResolveIds does not give the same result twice.
    if (!d->built) {
        d->built = true;
        MdlTexDataPrepare(d);
        ResolveIds(d, a);
    }
    ModelDataMakeGeosets(d, TransformLimit(a));

    // Part geometry: the level 1 mesh geosets, then emitters, cloths, lightning and streaks.
    std::vector<HandleRecord*> geometry;
    std::vector<HandleRecord*> stand;  // empty geometry made for objects that could not be
    const auto append = [&](HandleRecord* object) {
        // Fills the place of a missing object at once, so a part's index never depends on what
        // could be created. The filler is also remembered in stand, as nothing else keeps its
        // handle.
        if (!object) stand.push_back(object = EmptyGeometry());
        geometry.push_back(object);
    };
    // This order defines the part numbers. With 2 meshes, 1 emitter and 1 cloth, the cloth is part
    // 3. The material numbers below and ModelAssignMaterials count in the same order.
    for (HGrGeoset g : d->geosets[0]) append(g);
    inst->emitters = ModelBuildEmitters(d, a);
    for (const ModelEmitter& e : inst->emitters) append(e.cloud);
    inst->cloths = ModelBuildCloths(d, TransformLimit(a));
    for (HGrCloth c : inst->cloths) append(c);
    inst->lightning = ModelBuildLightning(d, a->colorTracks);
    for (HGrLightning l : inst->lightning) append(l);
    inst->streaks = ModelBuildStreaks(d, a->colorTracks, &inst->streakEnds, TransformLimit(a));
    for (HGrStreak s : inst->streaks) append(s);

    // Projected effect stages use the projection slot, the model's own one when it has flag 8.
    const u32 transforms = ProjectionSlot(d, a);
    MdlTexFillSlots(d, inst->flags & MODEL_OPT_RESHOW_MESHES, inst->look.slots, inst->flags);
    ModelMaterialSetLookup(d, inst->look.variants, inst->look.slots, transforms, &inst->look.set,
                           &inst->flags);
    // The translucent set's flags are not the instance's.
    u32 scratch = inst->flags;
    ModelMaterialSetLookup(d, 1, inst->look.slots, transforms, &inst->look.translucentSet, &scratch);

    // Runs parallel to geometry, one material number per part. Meshes store theirs in 16 bits and
    // the other kinds in 32, hence the different reads.
    inst->look.partMaterial.assign(geometry.size(), 0);
    u32 part = 0;
    for (u32 m = 0; m < d->meshes.count; ++m)
        inst->look.partMaterial[part++] = LeRead16(d->meshes.records[m] + MDL_MESH_OFF_MATERIAL);
    for (u32 e = 0; e < d->emitterCount; ++e)
        inst->look.partMaterial[part++] =
            LeRead32(d->emitters + size_t{e} * MDL_EMITTER_BYTES + MDL_EMITTER_OFF_MATERIAL);
    for (u32 c = 0; c < d->cloths.count; ++c)
        inst->look.partMaterial[part++] = LeRead32(d->cloths.records[c] + MDL_CLOTH_OFF_MATERIAL);
    for (u32 l = 0; l < d->lightningCount; ++l)
        inst->look.partMaterial[part++] =
            LeRead32(d->lightning.data() + size_t{l} * MDL_LIGHTNING_BYTES + MDL_LIGHTNING_OFF_MATERIAL);
    for (u32 s = 0; s < d->streakCount; ++s)
        inst->look.partMaterial[part++] =
            LeRead32(d->streaks.data() + size_t{s} * MDL_STREAK_BYTES + MDL_STREAK_OFF_MATERIAL);

    inst->renderModel = GrModelCreate(u32(geometry.size()), geometry.data());
    // The fillers are closed only after the render model has been created from them; closing them
    // earlier would pass it dead handles.
    for (HandleRecord* h : stand) HandleClose(h);
    const u32 color = ModelColorWord(inst);
    for (u32 i = 0; i < geometry.size(); ++i) {
        // All parts start with the ordinary set here, emitters, lightning and streaks included.
        // The call after the loop then swaps only meshes and cloths when the opacity is below
        // full.
        if (inst->look.set)
            if (HGrMaterial m = ModelMaterialSetGetMaterial(inst->look.set, inst->look.partMaterial[i]))
                GrModelSetPartMaterial(inst->renderModel, i, m);
        GrModelSetPartColor(inst->renderModel, i, &color);
    }
    if (inst->appliedOpacity != 255) ModelAssignMaterials(inst);

    // The parts were made from the first level's geosets, so the detail level is put back to 1 to
    // agree with them. The other detail bits are kept.
    inst->detailFlags = (inst->detailFlags & ~u32{MODEL_DETAIL_LEVEL_MASK}) | 1;
    if (inst->flags & MODEL_FLAG_TEXTURES_EXAMINED) inst->detailFlags |= MODEL_DETAIL_TEXTURES_READY;
    const u32 fileId = FileNameToId(a->name);
    GrModelSetDebugId(inst->renderModel, fileId | (d->name[0] ? DEBUG_ID_NAMED : DEBUG_ID_UNNAMED));

    if (d->flags & MODEL_DATA_FLAG_ENVIRONMENT)
        SetIdentityTexTransform(inst->renderModel, EnvironmentSlot(d, a), false);
    if (d->flags & MODEL_DATA_FLAG_PROJECTION)
        SetIdentityTexTransform(inst->renderModel, ProjectionSlot(d, a), true);
    if (d->flags & MODEL_DATA_FLAG_DEFAULT_TRANSFORM) {
        // Parts on the default transform are placed by the model's frame alone.
        GrMatrixRecord identity;
        GrMatrixIdentity(&identity);
        ModelSetRenderTransform(inst->renderModel, 0, identity);
        ModelSetRenderTransform(inst->renderModel, DEFAULT_TRANSFORM, identity);
    }

    BuildLights(inst);
    if (!(inst->flags & MODEL_OPT_NO_SOUNDS)) StartAmbientSounds(inst);
    ModelRebuildDiagnostic(inst);
    for (ModelLinkLocation& l : inst->linkLocations)
        for (CModelInstance* child : l.children) ModelAttachSurfaceEmitters(inst, child, 1);
    // Only the last event time is looked at. That relies on the times being in ascending order,
    // where the permanent time, the largest 32-bit signed number, can only stand at the end.
    if (!a->eventTimes.empty() && a->eventTimes.back() == PERMANENT_EVENT_TIME)
        ModelSpawnPermanent(inst, u32(a->eventTimes.size() - 1));
}
