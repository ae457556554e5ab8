// Playback of play states and the pose: tracks, quaternions, the advance with its events, the
// blend weight and the bone walk on transform stack 2.
#include <algorithm>
#include <cmath>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelFile.h"

namespace {

constexpr i32 SEAM_MIN_LENGTH = 20000;  // loops shorter than 0.2 s get no seam blend
constexpr i32 SEAM_WINDOW = 10000;      // 0.1 s either side of the loop point
// At 10000 ticks from the loop point the slope has taken away the whole 0.5, so the seam blend
// fades to nothing at the window's edge.
constexpr float SEAM_SLOPE = 0.00005f;  // 0.5 over the window
constexpr float NORMALISE_LOW = 0.9f;   // within 10 % of unit length the polynomial is exact enough
constexpr float NORMALISE_HIGH = 1.1f;
constexpr i32 PERMANENT_EVENT_TIME = 0x7FFFFFFF;
constexpr u32 EVENT_KIND_SPAWN = 0;
constexpr u32 SPAWN_DEPTH_MAX = 8;
constexpr u32 SOUND_FLAGS = 0x801;
constexpr u32 SOUND_FLAGS_OPTION = 0x2801;
constexpr u32 LINK_OPTION_AUTO_UNLINK = 0x1;
constexpr u32 BONE_LIGHT = 0x4000000;
constexpr u32 BONE_NO_TRANSFORM = 0x10000000;
constexpr u32 BONE_FACING = 0x40000000;
constexpr u32 BONE_UPRIGHT = 0x80000000;
constexpr u32 TEXANIM_CLOCK = 0x8000000;
constexpr u32 TEXANIM_PROJECTION = 0x20000000;
constexpr u32 LIGHT_DIRECTIONAL = 1;
constexpr u32 LIGHT_OFF_VECTOR = 16;

// A keyed track inside file bytes: n times, then n values of `size` bytes.
struct Track {
    // Both pointers lead into the file's bytes and are not owned, so a track is valid only as long
    // as those bytes. Values are read bytewise as little-endian.
    const u8* times = nullptr;
    const u8* values = nullptr;
    u32 count = 0;
    u32 size = 0;
};

i32 TimeAt(const Track& k, u32 i) {
    return i32(LeRead32(k.times + 4 * size_t{i}));
}

// Key b and fraction f over n times; a single key is that key everywhere.
template <class TimeFn>
void LookupBy(u32 n, i32 t, TimeFn time, u32* b, float* f) {
    *b = 0;
    *f = 0;
    // Before the first key, or with fewer than two keys, the answer is key 0 with fraction 0. That
    // also holds for an empty track, so callers must check the count before they read a value.
    if (n < 2 || t <= time(0)) return;
    u32 lo = 0, hi = n - 1;
    // At or past the last key the answer is the last pair with fraction 1, which keeps b + 1 a
    // valid index.
    if (t >= time(hi)) {
        *b = hi - 1;
        *f = 1;
        return;
    }
    // Holds time(lo) <= t < time(hi) throughout. For keys 0, 100, 300 and t = 150 it ends at lo =
    // 1, and the fraction is 50 / 200 = 0.25.
    while (hi - lo > 1) {
        const u32 mid = lo + (hi - lo) / 2;
        if (time(mid) <= t)
            lo = mid;
        else
            hi = mid;
    }
    *b = lo;
    // Taken in 64 bits, since the difference of two 32-bit times can overflow.
    const i64 span = i64(time(lo + 1)) - time(lo);
    // Equal key times pass the file gate; the later key wins there.
    *f = span > 0 ? std::clamp(float(double(i64(t) - time(lo)) / double(span)), 0.0f, 1.0f) : 1.0f;
}

void Lookup(const Track& k, i32 t, u32* b, float* f) {
    ModelTrackLookupBytes(k.times, k.count, t, b, f);
}

void ReadFloats(const u8* p, u32 n, float* out) {
    for (u32 i = 0; i < n; ++i) out[i] = LeReadF32(p + 4 * i);
}

// Linear value of n floats.
void Floats(const Track& k, i32 t, u32 n, float* out) {
    // Needs at least one key, as count - 1 would wrap at 0, and n of at most 4 for the buffers
    // below.
    u32 b;
    float f;
    Lookup(k, t, &b, &f);
    float a[4], c[4];
    ReadFloats(k.values + size_t{b} * k.size, n, a);
    // The clamp serves a track with a single key, where b + 1 would read past the values; both
    // ends are then the same key.
    ReadFloats(k.values + size_t{std::min(b + 1, k.count - 1)} * k.size, n, c);
    for (u32 i = 0; i < n; ++i) out[i] = a[i] + f * (c[i] - a[i]);
}

// Same lookup as Floats, but the two keys go through ModelQuatBlend, so the result is brought back
// to unit length.
ModelQuat Rotation(const Track& k, i32 t) {
    u32 b;
    float f;
    Lookup(k, t, &b, &f);
    float a[4], c[4];
    ReadFloats(k.values + size_t{b} * k.size, 4, a);
    ReadFloats(k.values + size_t{std::min(b + 1, k.count - 1)} * k.size, 4, c);
    return ModelQuatBlend({a[0], a[1], a[2], a[3]}, {c[0], c[1], c[2], c[3]}, f);
}

struct BoneTracks {
    Track translation, rotation, scale;
};

// Cuts a bone's key block into its three tracks. The head holds three 16-bit counts; after it come
// translation, rotation and scale, each with all its times before its values.
BoneTracks TracksOf(const u8* keys) {
    BoneTracks b;
    const u32 counts[3] = {LeRead16(keys), LeRead16(keys + 2), LeRead16(keys + 4)};
    const u32 sizes[3] = {MDL_TRANSLATION_BYTES, MDL_ROTATION_BYTES, MDL_SCALE_BYTES};
    Track* tracks[3] = {&b.translation, &b.rotation, &b.scale};
    const u8* p = keys + MDL_BONE_KEYS_HEAD_BYTES;
    for (u32 i = 0; i < 3; ++i) {
        *tracks[i] = {p, p + 4 * size_t{counts[i]}, counts[i], sizes[i]};
        // Steps over times and values together. An empty track takes no bytes, so the next one
        // starts at the same place.
        p += size_t{counts[i]} * (MDL_KEY_TIME_BYTES + sizes[i]);
    }
    return b;
}

// A sequence names its source one-based: 0 is the instance's own animation, 1 is sources[0]. No
// sequence also gives the own animation; a number out of range gives null, which callers must
// check.
const CModelAnim* SourceOf(const CModelInstance* inst, const ModelSequence* seq) {
    if (!seq || seq->source == 0) return inst->anim;
    const u32 i = seq->source - 1;
    return i < inst->anim->sources.size() ? inst->anim->sources[i] : nullptr;
}

// Starts the sounds with times in [from, to), counted from the start of the sequence. The data
// must be ordered by sequence number and, within one sequence, by time.
void FireSounds(CModelInstance* inst, const SequencePlayState* state, i32 from, i32 to) {
    if (from >= to || (inst->flags & MODEL_OPT_NO_SOUNDS) || state->sequence < 0) return;
    const CModelAnim* a = inst->anim;
    const u8* index = a->sounds.data();
    const u8* events = index + size_t{a->soundEventCount} * MDL_SOUND_EVENT_INDEX_BYTES;
    const u32 want = u32(state->sequence);
    // Finds the first index entry not below the wanted sequence. If the sequence has no sounds,
    // the loop below ends at once.
    u32 lo = 0, hi = a->soundEventCount;
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (LeRead32(index + 4 * size_t{mid}) < want)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (u32 e = lo; e < a->soundEventCount && LeRead32(index + 4 * size_t{e}) == want; ++e) {
        const u8* ev = events + size_t{e} * MDL_SOUND_EVENT_RECORD_BYTES;
        const i32 time = i32(LeRead32(ev));
        // The end is left out, so an event exactly at `to` starts with the next stretch and is not
        // played twice.
        if (time >= to) break;
        if (time < from) continue;
        const u32 flags = (inst->flags & MODEL_OPT_SOUND_FLAGS) ? SOUND_FLAGS_OPTION : SOUND_FLAGS;
        ModelStartEventSound(inst, ev, flags, &inst->sequenceSounds);
    }
}

u32 s_spawnDepth = 0;  // a model file may name itself as its permanent child

// Creates the model that event e names and links it to the instance. Events of another kind, or
// with a name index out of range, do nothing.
void SpawnEvent(CModelInstance* inst, const CModelAnim* source, u32 e) {
    const u8* entry = source->events.data() + size_t{e} * MDL_EVENT_ENTRY_BYTES;
    if (LeRead32(entry) != EVENT_KIND_SPAWN) return;
    // Creating a model can spawn its own children and come back here, so the shared depth counter
    // stops an endless chain at eight levels.
    if (s_spawnDepth >= SPAWN_DEPTH_MAX) {
        LOG_PRINT_ONCE_A(2, "Model: spawned models nested too deep below '%S'", inst->anim->name);
        return;
    }
    const u32 nameIndex = LeRead32(entry + MDL_EVENT_OFF_INDEX);
    if (nameIndex >= source->eventModelNames.count) return;
    char16_t name[PATH_MAX_CHARS];
    ModelResolveName(inst, source->eventModelNames.names[nameIndex], name);
    const float origin[3] = {0, 0, 0};
    ++s_spawnDepth;
    HModel spawned = ModelCreateUntextured(name, origin);
    --s_spawnDepth;
    CModelInstance* child = ModelFromHandle(spawned);
    // An attach id of 0 leaves the child unlinked. Permanent events link without the auto-unlink
    // option, timed ones with it.
    if (const u32 at = child->anim->attachId)
        ModelLink(inst, at, child, source->eventTimes[e] == PERMANENT_EVENT_TIME ? 0 : LINK_OPTION_AUTO_UNLINK);
    HandleClose(spawned);
}

void FireModelEventsAt(CModelInstance* inst, const CModelAnim* source, u32 e) {
    SpawnEvent(inst, source, e);
}

// Works on the times of the sequence's source file, in [from, to). Unlike sound times these are
// not relative to the sequence start, and they must be sorted for the search below.
void FireModelEvents(CModelInstance* inst, const SequencePlayState* state, i32 from, i32 to) {
    if (from >= to) return;
    const CModelAnim* source = SourceOf(inst, ModelSequenceRecord(inst, state->sequence));
    if (!source) return;
    const std::vector<i32>& times = source->eventTimes;
    // Bounds the walk by the shorter of the two arrays, so that e is valid in both.
    const size_t count = std::min(times.size(), source->events.size() / MDL_EVENT_ENTRY_BYTES);
    const auto first = std::lower_bound(times.begin(), times.begin() + ptrdiff_t(count), from);
    for (size_t e = size_t(first - times.begin()); e < count && times[e] < to; ++e)
        if (times[e] != PERMANENT_EVENT_TIME) SpawnEvent(inst, source, u32(e));
}

// Sounds count from the sequence start, model events do not: with s = 5000, the stretch 5200 to
// 5300 asks for sounds in [200, 300) and model events in [5200, 5300). The unsigned subtraction
// avoids signed overflow.
void Fire(CModelInstance* inst, const SequencePlayState* state, i32 s, i32 from, i32 to) {
    FireSounds(inst, state, i32(u32(from) - u32(s)), i32(u32(to) - u32(s)));
    FireModelEvents(inst, state, from, to);
}

// Row lengths on the diagonal, then the view's rotation.
void Billboard(u32 flags) {
    // A copy, because the rows are rewritten below. Only the 3x3 part changes: the bone's rotation
    // is dropped, its scale survives as row lengths, and the position in the fourth column stays.
    GrMatrixRecord m = GrTransTop(GR_TRANS_MODEL);
    for (u32 r = 0; r < 3; ++r) {
        const float len = std::sqrt(m.m[r * 4] * m.m[r * 4] + m.m[r * 4 + 1] * m.m[r * 4 + 1] +
                                    m.m[r * 4 + 2] * m.m[r * 4 + 2]);
        for (u32 c = 0; c < 3; ++c) m.m[r * 4 + c] = r == c ? len : 0.0f;
    }
    GrTransPushMatrixRecord(GR_TRANS_MODEL, m);
    const ModelViewEntry& v = ModelViewTop();
    // Upright wins when a bone has both flags.
    const float(*rot)[4] = (flags & BONE_UPRIGHT) ? v.upright : v.facing;
    GrTransPushMatrix(GR_TRANS_MODEL, rot[0], rot[1], rot[2]);
}

void PushRotation(const ModelQuat& q, const float* t) {
    float r[3][4];
    ModelQuatToMatrix(q, t, r[0], r[1], r[2]);
    GrTransPushMatrix(GR_TRANS_MODEL, r[0], r[1], r[2]);
}

// The stack takes only positive scales; a key of zero, below it or not finite flattens nothing.
void PushScale(const float* s) {
    // Written as a negated comparison so that NaN is caught too. One bad component drops the scale
    // on all three axes.
    for (u32 i = 0; i < 3; ++i)
        if (!(s[i] > 0.0f) || !std::isfinite(s[i])) return;
    GrTransPushScale3(GR_TRANS_MODEL, Vec3{s[0], s[1], s[2]});
}

// One bone alone, or blended with weight g towards bone b at time tb.
void EvaluateBone(const ModelBone& a, i32 ta, const ModelBone* b, i32 tb, float g) {
    // Puts translation, rotation, billboard and scale on the model stack in that order. Without a
    // second bone its tracks are empty and g must be 0, or the first bone's keys would be
    // weakened.
    const BoneTracks ka = TracksOf(a.keys);
    const BoneTracks kb = b ? TracksOf(b->keys) : BoneTracks{};
    // Starts at the pivot, so rotation and scale turn about it; ModelEvaluatePose takes the pivot
    // off again afterwards. The second bone's own pivot is not used.
    float t[3] = {a.pivot[0], a.pivot[1], a.pivot[2]};
    float v[3];
    if (ka.translation.count) {
        // A bone without translation keys counts as no offset: with g = 0.25 and a key value of 4
        // on this side only, the bone moves by 3.
        Floats(ka.translation, ta, 3, v);
        for (u32 i = 0; i < 3; ++i) t[i] += (1.0f - g) * v[i];
    }
    if (kb.translation.count) {
        Floats(kb.translation, tb, 3, v);
        for (u32 i = 0; i < 3; ++i) t[i] += g * v[i];
    }
    // A side without rotation keys blends as the identity. If neither side has any, a plain
    // translation is enough.
    if (ka.rotation.count || kb.rotation.count) {
        const ModelQuat qa = ka.rotation.count ? Rotation(ka.rotation, ta) : ModelQuat{0, 0, 0, 1};
        const ModelQuat qb = kb.rotation.count ? Rotation(kb.rotation, tb) : ModelQuat{0, 0, 0, 1};
        PushRotation(b ? ModelQuatBlend(qa, qb, g) : qa, t);
    } else {
        GrTransTranslate(GR_TRANS_MODEL, Vec3{t[0], t[1], t[2]});
    }
    // Must come between rotation and scale: it discards the rotation just pushed, while the bone's
    // own scale still applies on top. Only the first bone's flags count.
    if (a.flags & (BONE_FACING | BONE_UPRIGHT)) Billboard(a.flags);
    if (ka.scale.count || kb.scale.count) {
        float sa[3] = {1, 1, 1}, sb[3] = {1, 1, 1}, s[3];
        if (ka.scale.count) Floats(ka.scale, ta, 3, sa);
        if (kb.scale.count) Floats(kb.scale, tb, 3, sb);
        // A side without scale keys counts as 1, not 0.
        for (u32 i = 0; i < 3; ++i) s[i] = (1.0f - g) * sa[i] + g * sb[i];
        PushScale(s);
    }
}

const float DEFAULT_FORWARD[3] = {0, 1, 0};
const float DEFAULT_UP[3] = {0, 0, -1};

// Tallies what the location walk reached, for ReportUnposed to compare with the totals in the
// model data.
struct PosedCounts {
    u32 shapes = 0, streakEnds = 0;
};

// Carries one link location along with the bone whose matrix is on top of the stack: linked
// children, the location's own position and direction, emitter shapes and streak ends. It must run
// before the bone's pivot is taken off.
void PoseLocation(CModelInstance* inst, u32 i, PosedCounts* posed) {
    ModelLinkLocation& l = inst->linkLocations[i];
    const u8* rec = inst->anim->linkLocations.data() + size_t{i} * MDL_LINK_LOCATION_BYTES;
    const Vec3 offset{LeReadF32(rec + 4), LeReadF32(rec + 8), LeReadF32(rec + 12)};
    const GrMatrixRecord& m = GrTransTop(GR_TRANS_MODEL);
    const Vec3 world = GrMatrixTransformPoint(m, offset);
    // Applies the 3x3 part only, so directions are not moved by the translation. Nothing is
    // normalised, so a scaled bone gives longer vectors.
    const auto rotate = [&m](const float* v, float* out) {
        for (u32 r = 0; r < 3; ++r) out[r] = m.m[r * 4] * v[0] + m.m[r * 4 + 1] * v[1] + m.m[r * 4 + 2] * v[2];
    };
    for (CModelInstance* c : l.children) {
        // Children with the frame flag get a transformed position, forward and up. Other children
        // with a render model get only its transform 0, and their position then holds the offset
        // within the bone's frame.
        if (c->flags & MODEL_FLAG_LINK_FRAME) {
            const float p[3] = {world.x, world.y, world.z};
            float f[3], u[3];
            rotate(DEFAULT_FORWARD, f);
            rotate(DEFAULT_UP, u);
            ModelSetPositionFrame(c, p, f, u);
        } else if (c->renderModel) {
            GrMatrixRecord t;
            GrMatrixTranslateLocal(&t, m, offset);
            ModelSetRenderTransform(c->renderModel, 0, t);
            c->position[0] = offset.x;
            c->position[1] = offset.y;
            c->position[2] = offset.z;
        }
    }
    l.position[0] = world.x;
    l.position[1] = world.y;
    l.position[2] = world.z;
    l.id = LeRead32(rec);
    // Emitter shapes on this location take its frame; the emitter's own transform push is left
    // out (its pop is nowhere), which leaves the same current matrix.
    const CModelData* d = inst->data;
    for (u32 s = 0; s < d->shapeCount && s < d->shapeOwner.size(); ++s) {
        if (LeRead32(d->shapes + size_t{s} * MDL_SHAPE_BYTES + MDL_SHAPE_OFF_LINK_LOCATION) != i) continue;
        // Counted before the emitter is looked up, so a shape without a live cloud is not reported
        // as unposed.
        ++posed->shapes;
        const u32 owner = d->shapeOwner[s];
        if (owner >= inst->emitters.size() || !inst->emitters[owner].cloud) continue;
        // The save and restore keep the offset from reaching the next shape and the bones that
        // follow.
        GrTransSave(GR_TRANS_MODEL);
        GrTransTranslate(GR_TRANS_MODEL, offset);
        GrCloudSetEmitterTransform(inst->emitters[owner].cloud, d->shapeRank[s]);
        GrTransRestore(GR_TRANS_MODEL, 1);
    }
    for (u32 e = 0; e < d->streakEmitterCount && e < inst->streakEnds.size(); ++e) {
        const u8* r = d->streakEmitters + size_t{e} * MDL_STREAK_EMITTER_BYTES;
        if (LeRead32(r + MDL_STREAK_EMITTER_OFF_START) != i) continue;
        ++posed->streakEnds;
        // Each streak end has two vectors of three floats, 12 bytes apart. They are rotated but
        // not moved.
        for (u32 v = 0; v < 2; ++v) {
            float vec[3];
            ReadFloats(r + MDL_STREAK_EMITTER_OFF_VECTORS + 12 * v, 3, vec);
            rotate(vec, inst->streakEnds[e].ends[v]);
        }
    }
    rotate(DEFAULT_FORWARD, l.direction);
}

// Shapes or streak ends on locations the walk never reached keep their last frame (model data and
// animation data of a composite come from different files); said once per model data.
void ReportUnposed(CModelInstance* inst, const PosedCounts& posed) {
    CModelData* d = inst->data;
    if (d->poseMismatchLogged || (posed.shapes == d->shapeCount && posed.streakEnds == d->streakEmitterCount))
        return;
    // The flag sits on the model data, so other instances that use the same data stay silent too.
    d->poseMismatchLogged = true;
    char16_t shown[PATH_MAX_CHARS];
    ModelShownName(inst->anim->name, shown, PATH_MAX_CHARS);
    LogPrintA(2, "Model %S: posed %u of %u emitter shapes and %u of %u streak ends", shown, posed.shapes,
              d->shapeCount, posed.streakEnds, d->streakEmitterCount);
}

// Moves one light to the bone's current frame. It does nothing if the instance has no such light
// or its record would run past the light data.
void PlaceLight(CModelInstance* inst, u32 light) {
    const CModelData* d = inst->data;
    if (light >= inst->lights.size() || !inst->lights[light] || size_t{light + 1} * MDL_LIGHT_BYTES > d->lights.size())
        return;
    const u8* rec = d->lights.data() + size_t{light} * MDL_LIGHT_BYTES;
    const Vec3 v{LeReadF32(rec + LIGHT_OFF_VECTOR), LeReadF32(rec + LIGHT_OFF_VECTOR + 4),
                 LeReadF32(rec + LIGHT_OFF_VECTOR + 8)};
    const GrMatrixRecord& m = GrTransTop(GR_TRANS_MODEL);
    // A directional light has its vector transformed as a direction; for the other kinds the
    // vector is a point in the bone's frame.
    if (rec[0] == LIGHT_DIRECTIONAL) {
        Vec3 dir;
        GrTransTransformDirections(GR_TRANS_MODEL, false, 1, &v, &dir);
        const float out[3] = {dir.x, dir.y, dir.z};
        GrLightSetDirection(inst->lights[light], out, 0);
    } else {
        const Vec3 p = GrMatrixTransformPoint(m, v);
        const float out[3] = {p.x, p.y, p.z};
        GrLightSetPosition(inst->lights[light], out, 0);
    }
}

// Builds one texture matrix per animation record and gives it to the render model under the
// record's index. w is the weight of the previous play state, as in the bone walk.
void TextureAnimations(CModelInstance* inst, float w, const ModelSequence* seq) {
    const CModelAnim* a = inst->anim;
    if (!inst->renderModel) return;
    for (u32 i = 0; i < a->textureAnims.size(); ++i) {
        const ModelTextureAnim& r = a->textureAnims[i];
        // The key block starts with the offset and scale counts; all offset keys come before the
        // scale keys. Values are three floats, 12 bytes, in both tracks.
        const u32 n1 = LeRead16(r.keys), n2 = LeRead16(r.keys + 2);
        const u8* p = r.keys + MDL_TEXTURE_ANIM_KEYS_HEAD_BYTES;
        const Track offsetTrack{p, p + 4 * size_t{n1}, n1, 12};
        p += size_t{n1} * MDL_TEXTURE_ANIM_KEY_BYTES;
        const Track scaleTrack{p, p + 4 * size_t{n2}, n2, 12};
        const bool clock = r.flags & TEXANIM_CLOCK;
        // Despite its name, `start` holds the play time that ModelAdvancePlayState moves on.
        i32 t = inst->current.start;
        if (clock) {
            // Clock-driven records loop on the model clock over the longer of their two tracks:
            // with a last key at 3000, clock 7500 gives 1500. A last key at 0 leaves the time at
            // 0, which also avoids dividing by zero.
            const i32 last = std::max(n1 ? TimeAt(offsetTrack, n1 - 1) : 0, n2 ? TimeAt(scaleTrack, n2 - 1) : 0);
            t = last > 0 ? i32(u32(ModelGetClock()) % u32(last)) : 0;
        }
        // Clock-driven records do not depend on the play states, so there is nothing to blend them
        // with.
        const bool blend = w != 0.0f && !clock;
        const i32 tb = inst->previous.start;
        float offset[3] = {r.base[0], r.base[1], r.base[2]};
        float v[3];
        if (n1) {
            Floats(offsetTrack, t, 3, v);
            float vb[3] = {v[0], v[1], v[2]};
            if (blend) Floats(offsetTrack, tb, 3, vb);
            for (u32 k = 0; k < 3; ++k) offset[k] += (1.0f - (blend ? w : 0.0f)) * v[k] + (blend ? w * vb[k] : 0.0f);
        }
        // Each record starts from the identity, so no transform carries over from the record
        // before.
        GrTransPushIdentity(GR_TRANS_TEXTURE);
        GrTransTranslate(GR_TRANS_TEXTURE, Vec3{offset[0], offset[1], offset[2]});
        if (n2) {
            Floats(scaleTrack, t, 3, v);
            if (blend) {
                float vb[3];
                Floats(scaleTrack, tb, 3, vb);
                for (u32 k = 0; k < 3; ++k) v[k] = (1.0f - w) * v[k] + w * vb[k];
            }
            GrTransPushScale3(GR_TRANS_TEXTURE, Vec3{v[0], v[1], v[2]});
        }
        // Texture coordinates are centred before the scale takes effect, so (0.5, 0.5) lands on
        // the offset whatever the scale is.
        GrTransTranslate(GR_TRANS_TEXTURE, Vec3{-0.5f, -0.5f, 0.0f});
        // Projected records first undo the centring, then halve the coordinates and flip the
        // second one: (1, 1) becomes (0.5, -0.5) before the record's own scale.
        if (r.flags & TEXANIM_PROJECTION) {
            GrTransTranslate(GR_TRANS_TEXTURE, Vec3{0.5f, 0.5f, 0.0f});
            GrTransPushScale3(GR_TRANS_TEXTURE, Vec3{0.5f, -0.5f, 1.0f});
        }
        GrModelSetTexTransform(inst->renderModel, i);
    }
    (void)seq;
}

}  // namespace

u32 ModelRenderTransformCount(HGrModel model) {
    return model ? GrModelFromHandle(model)->combiner.transformMap.Count() : 0;
}

// An index beyond the model's transforms is ignored. A null model has a count of 0, so it is
// covered as well.
void ModelSetRenderTransform(HGrModel model, u32 index, const GrMatrixRecord& m) {
    if (index < ModelRenderTransformCount(model)) GrModelSetTransform(model, index, m);
}

// ---- Tracks and quaternions
void ModelTrackLookupBytes(const u8* times, u32 n, i32 t, u32* b, float* f) {
    LookupBy(n, t, [times](u32 i) { return i32(LeRead32(times + 4 * size_t{i})); }, b, f);
}

void ModelTrackLookup(const i32* times, u32 n, i32 t, u32* b, float* f) {
    // Callers with decoded times must have at least one key; the byte version above also accepts
    // an empty track.
    ASSERT(times && n >= 1 && b && f);
    LookupBy(n, t, [times](u32 i) { return times[i]; }, b, f);
}

// Linear blend brought back to unit length, which is cheaper than a spherical one but does not
// turn at constant speed.
ModelQuat ModelQuatBlend(const ModelQuat& a, const ModelQuat& b, float t) {
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation. Flipping the sign for a negative dot product makes the blend
    // take the shorter way.
    const float s = dot >= 0.0f ? t : -t;
    ModelQuat q{(1.0f - t) * a.x + s * b.x, (1.0f - t) * a.y + s * b.y, (1.0f - t) * a.z + s * b.z,
                (1.0f - t) * a.w + s * b.w};
    const float e = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    float k;
    // e is the squared length. A zero quaternion gets factor 0 and stays zero, which
    // ModelQuatToMatrix turns into the identity.
    if (e > NORMALISE_HIGH || e < NORMALISE_LOW) {
        k = e > 0.0f ? 1.0f / std::sqrt(e) : 0.0f;
    } else {
        const float u = 3.0f - e;
        // Two Newton steps towards 1 / sqrt(e), starting from 1, written as one polynomial. For e
        // = 1 it gives 2 * 8 / 16 = 1; for e = 1.1 it gives about 0.9534, as the root does.
        k = u * (12.0f - e * u * u) / 16.0f;
    }
    return {q.x * k, q.y * k, q.z * k, q.w * k};
}

// Expects a unit quaternion. A null p leaves the fourth column at 0. The rows are the transpose of
// the usual column-vector form: with z = w = 0.7071, row0 is (0, 1, 0) and row1 is (-1, 0, 0).
void ModelQuatToMatrix(const ModelQuat& q, const float* p, float row0[4], float row1[4], float row2[4]) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    row0[0] = 1 - 2 * y * y - 2 * z * z;
    row0[1] = 2 * x * y + 2 * z * w;
    row0[2] = 2 * x * z - 2 * y * w;
    row0[3] = p ? p[0] : 0.0f;
    row1[0] = 2 * x * y - 2 * z * w;
    row1[1] = 1 - 2 * x * x - 2 * z * z;
    row1[2] = 2 * y * z + 2 * x * w;
    row1[3] = p ? p[1] : 0.0f;
    row2[0] = 2 * x * z + 2 * y * w;
    row2[1] = 2 * y * z - 2 * x * w;
    row2[2] = 1 - 2 * x * x - 2 * y * y;
    row2[3] = p ? p[2] : 0.0f;
}

void ModelQuatBlendToMatrix(const ModelQuat& a, const ModelQuat& b, float t, float row0[4], float row1[4],
                            float row2[4]) {
    ModelQuatToMatrix(ModelQuatBlend(a, b, t), nullptr, row0, row1, row2);
}

// ---- Advance
u32 ModelAdvancePlayState(CModelInstance* inst, SequencePlayState* state, i32 a) {
    // Moves the play time by a ticks, fires the events passed and answers 1 if the pose may have
    // changed. An unknown sequence answers 0 and leaves the state alone.
    const ModelSequence* seq = ModelSequenceRecord(inst, state->sequence);
    if (!seq) return 0;
    const i32 s = i32(seq->start), e = i32(seq->end);
    // A frozen state keeps its time and fires nothing, yet still answers 1 unless the sequence is
    // empty.
    if (state->flags & MODEL_SEQ_FLAG_FROZEN) return s != e ? 1 : 0;
    const i32 old = state->start;
    i32 time = i32(u32(old) + u32(a));
    state->start = time;
    // The usual case: still inside the sequence, so just the stretch from the old time to the new
    // one fires.
    if (s <= time && time < e) {
        Fire(inst, state, s, old, time);
        return 1;
    }
    if (s == e) return 0;
    // loopStart counts from the sequence start. With s = 1000, e = 2000 and loopStart = 400, the
    // loop runs from f = 1400 and has a span of 600.
    const i64 f = i64(s) + i64(seq->loopStart);
    const i64 span = i64(e) - f;
    if (!(state->flags & MODEL_SEQ_FLAG_HOLD) && span > 0) {
        // With those numbers, time 2900 wraps to 1400 + 1500 % 600 = 1700, and time 900 wraps back
        // to 2000 - 1100 % 600 = 1500.
        i64 t = time;
        if (t > e)
            t = f + (t - f) % span;
        else if (t < f)
            t = e - (i64(e) - t) % span;
        state->start = i32(t);
        // Fires what was left up to the end; the line after it fires from the loop point to the
        // new time. A step longer than the loop does not repeat the events of the full rounds in
        // between.
        Fire(inst, state, s, old, e);
        // A time of exactly E has played nothing past the loop point yet: that stretch fires with
        // the next advance, and only once.
        if (t != e) Fire(inst, state, s, i32(f), i32(t));
        return 1;
    }
    // Held, or a loop without a span (it would divide by it).
    state->start = e;
    // Reaching the end answers 1 once, so the final pose is still taken; later calls answer 0 and
    // fire nothing.
    if (old >= e) return 0;
    Fire(inst, state, s, old, e);
    return 1;
}

// Weight that rises over fadeIn and falls over fadeOut. With length 1000, fadeIn 200 and fadeOut
// 300, t = 50 gives 0.25 and t = 850 gives 0.5. A fade of 0 is skipped, which avoids the division,
// and the fade-in wins where the two overlap.
float ModelBlendEnvelope(i32 t, i32 length, i32 fadeIn, i32 fadeOut) {
    if (t < fadeIn && fadeIn > 0) return 1.0f - float(fadeIn - t) / float(fadeIn);
    if (t > length - fadeOut && fadeOut > 0) return 1.0f - float(t + fadeOut - length) / float(fadeOut);
    return 1.0f;
}

// Advances the current state, then a running blend or the loop seam, and returns the weight of
// `previous` against `current`. ModelEvaluatePose takes that weight as its w; 0 means `previous`
// plays no part.
float ModelAdvanceAnimation(CModelInstance* inst, i32 a) {
    if (ModelAdvancePlayState(inst, &inst->current, a)) inst->flags |= MODEL_FLAG_CHANGED;
    float w = 0.0f;
    const bool overlay = inst->flags & MODEL_FLAG_OVERLAY;
    if (overlay || inst->blendLength != 0) {
        inst->blendTimer = i32(u32(inst->blendTimer) + u32(a));
        // The previous state advances only while the timer is strictly between 0 and the blend
        // length. Outside that range the blend is over, and its length and overlay flag are
        // cleared so that later calls can do the seam blend.
        if (inst->blendTimer > 0 && inst->blendTimer < inst->blendLength) {
            w = ModelBlendEnvelope(inst->blendTimer, inst->blendLength, inst->fadeInLength, inst->fadeOutLength) *
                inst->blendScale;
            if (ModelAdvancePlayState(inst, &inst->previous, a)) inst->flags |= MODEL_FLAG_CHANGED;
        } else {
            inst->blendTimer = 0;
            inst->blendLength = 0;
            inst->flags &= ~u32{MODEL_FLAG_OVERLAY};
        }
    } else if (!(inst->current.flags & (MODEL_SEQ_FLAG_NO_BLEND | MODEL_SEQ_FLAG_HOLD))) {
        const ModelSequence* seq = ModelSequenceRecord(inst, inst->current.sequence);
        // Only sequences that loop back to their very start get the seam blend, because it mixes
        // the first and last frames.
        if (seq && seq->loopStart == 0 && i64(seq->end) - i64(seq->start) > SEAM_MIN_LENGTH) {
            const i64 t = inst->current.start;
            const i64 fromStart = t - i64(seq->start), toEnd = i64(seq->end) - t;
            // Just after the loop point the end frame is mixed in, just before it the start frame.
            // Both sides reach an even mix at the seam, so the pose does not jump. At 4000 ticks
            // from it the weight is 0.5 - 0.2 = 0.3.
            if (fromStart < SEAM_WINDOW) {
                inst->previous = {inst->current.flags, i32(seq->end), inst->current.sequence};
                inst->blendScale = 0;
                w = 0.5f - float(fromStart) * SEAM_SLOPE;
            } else if (toEnd < SEAM_WINDOW) {
                inst->previous = {inst->current.flags, i32(seq->start), inst->current.sequence};
                inst->blendScale = 0;
                w = 0.5f - float(toEnd) * SEAM_SLOPE;
            }
        }
    }
    ModelAdvanceDeformers(inst, a);
    return w;
}

// Answers whether a deformer drove bone j. If so, the caller must not evaluate the bone again, and
// the blend with the previous state does not apply to it.
bool ModelEvaluateDeformers(CModelInstance* inst, u32 j, const ModelBone& bone) {
    bool any = false;
    for (const ModelDeformer& d : inst->deformers) {
        if (d.target != j) continue;
        const ModelSequence* seq = ModelSequenceRecord(inst, d.sequence);
        const CModelAnim* src = seq ? SourceOf(inst, seq) : nullptr;
        // A source may have fewer bones than the skeleton being walked, so the deformer is passed
        // over if it has no bone j.
        if (!src || j >= src->bones.size()) continue;
        EvaluateBone(bone, inst->current.start, &src->bones[j], d.time, d.weight);
        any = true;
    }
    return any;
}

void ModelSpawnPermanent(CModelInstance* inst, u32 eventIndex) {
    const CModelAnim* a = inst->anim;
    // Checks the event against both the time list and the raw entries, since their sizes come
    // separately from the file.
    if (eventIndex < a->eventTimes.size() && size_t{eventIndex + 1} * MDL_EVENT_ENTRY_BYTES <= a->events.size())
        FireModelEventsAt(inst, a, eventIndex);
}

// ---- Pose
void ModelEvaluatePose(CModelInstance* inst, float w) {
    // Walks the bones in order on the model stack, placing lights, link locations and render
    // transforms as it goes, then does the texture matrices. The stack must hold the model's own
    // matrix on entry and is brought back to the depth it had.
    const CModelAnim* a = inst->anim;
    const ModelSequence* cur = ModelSequenceRecord(inst, inst->current.sequence);
    // Without a current sequence the instance's own bones are posed. A sequence whose source is
    // not there ends the call with the old pose kept.
    const CModelAnim* src = cur ? SourceOf(inst, cur) : a;
    const CModelAnim* blendSrc = nullptr;
    if (w != 0.0f) blendSrc = SourceOf(inst, ModelSequenceRecord(inst, inst->previous.sequence));
    if (!src) return;
    const u32 boneCount = std::min(u32(a->bones.size()), u32(src->bones.size()));
    const u32 startDepth = GrTransGetStack(GR_TRANS_MODEL).depth;
    // Children nest their walks inside the parent's; the stack's save levels bound the nesting.
    if (startDepth + MDL_BONE_WALK_LEVELS_MAX + 1 >= GR_TRANS_SAVE_LEVELS) {
        LOG_PRINT_ONCE_A(2, "Model: links nested too deep to pose '%S'", a->name);
        return;
    }
    // Running numbers that tie each bone to the instance's arrays. They advance in walk order
    // only, so a change in bone order or an early exit from the loop would shift everything that
    // follows.
    u32 location = 0, k = 0, light = 0;
    PosedCounts posed;
    for (u32 j = 0; j < boneCount; ++j) {
        const ModelBone& bone = src->bones[j];
        // The bone's flags say how many levels to unwind first, which puts the bone under its
        // parent rather than under the bone before it.
        GrTransSaveRestore(GR_TRANS_MODEL, bone.flags & MDL_BONE_UNWIND_MASK);
        // The blend source may have fewer bones; those it lacks are posed from the current state
        // alone.
        const ModelBone* other = blendSrc && j < blendSrc->bones.size() ? &blendSrc->bones[j] : nullptr;
        if (!ModelEvaluateDeformers(inst, j, bone)) {
            if (other)
                EvaluateBone(bone, inst->current.start, other, inst->previous.start, w);
            else
                EvaluateBone(bone, inst->current.start, nullptr, 0, 0.0f);
        }
        // The number goes up even if PlaceLight finds nothing to place, which keeps later lights
        // matched to their records.
        if (bone.flags & BONE_LIGHT) PlaceLight(inst, light++);
        const u32 carried = (bone.flags >> MDL_BONE_LINK_SHIFT) & MDL_BONE_LINK_MASK;
        // Lights and locations are placed while the origin is still at the pivot, so their offsets
        // are relative to it.
        for (u32 l = 0; l < carried && location < inst->linkLocations.size(); ++l)
            PoseLocation(inst, location++, &posed);
        // Takes off the pivot that EvaluateBone added. A bone without keys or billboard thus
        // leaves its parent's matrix as it was: a pivot of (0, 0, 2) adds 2 and takes 2 away.
        GrTransTranslate(GR_TRANS_MODEL, Vec3{-bone.pivot[0], -bone.pivot[1], -bone.pivot[2]});
        // Bones flagged to have no transform still act on their children through the stack, but
        // use up no transform index.
        if (!(bone.flags & BONE_NO_TRANSFORM)) {
            const GrMatrixRecord& top = GrTransTop(GR_TRANS_MODEL);
            // Bones beyond the render model's transforms (composites mix files) are not drawn.
            ModelSetRenderTransform(inst->renderModel, k, top);
            if (inst->flags & MODEL_FLAG_DIAG_FOLLOWS) ModelSetRenderTransform(inst->diagModel, k, top);
            ++k;
        }
    }
    // Back to where the walk began, whatever the file's own count says.
    const u32 depth = GrTransGetStack(GR_TRANS_MODEL).depth;
    if (depth > startDepth) GrTransRestore(GR_TRANS_MODEL, depth - startDepth);
    // Must wait for the end of the walk, when the tallies are complete.
    ReportUnposed(inst, posed);
    TextureAnimations(inst, w, cur);
}
