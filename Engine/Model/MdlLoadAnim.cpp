// Chunk 4001 into the animation data, and the borrowed sources: every index and key order that the
// pose and playback trust is checked against the walked layout before anything is copied.
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Path.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlLoadInternal.h"
#include "Os/OsPath.h"

namespace {

// Header section bits that become animation data flags.
constexpr u32 HEADER_SECTION_1 = 0x1, HEADER_SECTION_IMPOSTOR = 0x2 | 0x4;
// Sequence variables are stored in units of 0.00001.
constexpr double VARIABLE_UNIT = 0.00001;

// count u32 key times at p never decrease.
bool TimesInOrder(const u8* p, u32 count) {
    // Starts at the second key, so lists of no or one key pass, and equal neighbouring times are
    // allowed.
    for (u32 i = 1; i < count; ++i)
        if (LeRead32(p + 4 * u64{i}) < LeRead32(p + 4 * u64{i - 1})) return false;
    return true;
}

// Size of one bone's key block: a head with three u16 counts, then the translation, rotation and
// scale lists, each with its times before its values. GateBones and BuildBones both step by this,
// so they land on the same blocks.
u64 BoneKeyBytes(const u8* h) {
    return MDL_BONE_KEYS_HEAD_BYTES + u64{LeRead16(h)} * (MDL_KEY_TIME_BYTES + MDL_TRANSLATION_BYTES) +
           u64{LeRead16(h + 2)} * (MDL_KEY_TIME_BYTES + MDL_ROTATION_BYTES) +
           u64{LeRead16(h + 4)} * (MDL_KEY_TIME_BYTES + MDL_SCALE_BYTES);
}

// The same for a texture animation: two u16 counts in the head, then two lists whose keys have one
// common size.
u64 TextureAnimKeyBytes(const u8* h) {
    return MDL_TEXTURE_ANIM_KEYS_HEAD_BYTES +
           (u64{LeRead16(h)} + LeRead16(h + 2)) * MDL_TEXTURE_ANIM_KEY_BYTES;
}

// The walk of the bones as the pose runs it: each bone saves a level and then drops as many as its
// flags say; it may drop only levels the walk itself saved.
u32 GateBones(const u8* b, const MdlAnimLayout& l) {
    const u8* records = b + l.boneSpan.offset;
    // The key blocks follow all the bone records and have varying lengths, so they can only be
    // reached by walking them in bone order.
    const u8* keys = records + u64{l.bones} * MDL_BONE_BYTES;
    u32 open = 0;
    for (u32 i = 0; i < l.bones; ++i) {
        const u32 unwind =
            LeRead32(records + u64{i} * MDL_BONE_BYTES + MDL_BONE_OFF_FLAGS) & MDL_BONE_UNWIND_MASK;
        // Testing unwind against the levels left by earlier bones keeps the unsigned subtraction
        // below from wrapping. Unwinds of 0, 0 and 2 take open from 0 to 1, 2 and then 1; a first
        // bone with unwind 1 is refused.
        if (unwind > open || open + 1 > MDL_BONE_WALK_LEVELS_MAX) return MDL_ERR_BONES;
        open = open + 1 - unwind;
        const u32 nT = LeRead16(keys), nR = LeRead16(keys + 2), nS = LeRead16(keys + 4);
        const u8* p = keys + MDL_BONE_KEYS_HEAD_BYTES;
        if (!TimesInOrder(p, nT)) return MDL_ERR_BONES;
        // Skips the times and the values of the list, to stand on the times of the next one.
        p += u64{nT} * (MDL_KEY_TIME_BYTES + MDL_TRANSLATION_BYTES);
        if (!TimesInOrder(p, nR)) return MDL_ERR_BONES;
        p += u64{nR} * (MDL_KEY_TIME_BYTES + MDL_ROTATION_BYTES);
        if (!TimesInOrder(p, nS)) return MDL_ERR_BONES;
        keys += BoneKeyBytes(keys);
    }
    return MDL_OK;
}

// Keyed tracks: a u32 id, a u32 key count, the times, then the values.
u32 GateTracks(const u8* b, MdlSpan span, u32 count, u32 valueBytes, u32 code) {
    const u8* p = b + span.offset;
    for (u32 i = 0; i < count; ++i) {
        // The key count is used unchecked here: the scan that filled the layout has to have
        // accepted the chunk first.
        const u32 keys = LeRead32(p + 4);
        if (!TimesInOrder(p + MDL_TRACK_HEAD_BYTES, keys)) return code;
        p += MDL_TRACK_HEAD_BYTES + u64{keys} * (MDL_KEY_TIME_BYTES + valueBytes);
    }
    return MDL_OK;
}

// Checks what the layout scan cannot know, such as indexes into the name lists, and returns the
// code of the first rule broken. The name tables in a must be read before this, as their counts
// are the limits. It writes nothing, so a refusal leaves the record as it was.
u32 GateAnim(const u8* b, const MdlAnimLayout& l, const CModelAnim* a) {
    if (u32 e = GateBones(b, l)) return e;
    const u8* p = b + l.visSpan.offset;
    for (u32 i = 0; i < l.visTracks; ++i) {
        const u32 keys = LeRead32(p + MDL_VIS_TRACK_OFF_KEYS);
        if (!TimesInOrder(p + MDL_VIS_TRACK_HEAD_BYTES, keys)) return MDL_ERR_VISIBILITY;
        // A visibility track has only times after its head, with no values, hence four bytes a
        // key.
        p += MDL_VIS_TRACK_HEAD_BYTES + 4 * u64{keys};
    }
    // Source 0 names no entry and passes. With two names in the list, sources 0 to 2 pass and 3 is
    // refused.
    for (u32 i = 0; i < l.sequences; ++i)  // source n names entry n - 1 of list 4008
        if (b[l.sequenceSpan.offset + i * MDL_SEQUENCE_BYTES + MDL_SEQUENCE_OFF_SOURCE] >
            a->sourceNames.count)
            return MDL_ERR_SEQUENCES;
    p = b + l.deformerSpan.offset;
    for (u32 i = 0; i < l.deformers; ++i) {
        const u32 targets = LeRead32(p + MDL_DEFORMER_OFF_TARGETS);
        for (u32 k = 0; k < targets; ++k) {  // counted from 1
            const u32 target = LeRead32(p + MDL_DEFORMER_HEAD_BYTES + 4 * u64{k});
            // With 10 bones the targets 1 to 10 pass; 0 would become a wrapped index once 1 is
            // taken off.
            if (target == 0 || target > l.bones) return MDL_ERR_DEFORMERS;
        }
        p += MDL_DEFORMER_HEAD_BYTES + 4 * u64{targets};
    }
    // The sound section has three parts in a row: one index entry per event, the event records,
    // then the sound table. Name indexes here count from 0, so an empty name list refuses any
    // event.
    const u8* events = b + l.soundSpan.offset + u64{l.soundEvents} * MDL_SOUND_EVENT_INDEX_BYTES;
    for (u32 i = 0; i < l.soundEvents; ++i)
        if (LeRead32(events + u64{i} * MDL_SOUND_EVENT_RECORD_BYTES + MDL_SOUND_EVENT_OFF_NAME) >=
            a->soundNames.count)
            return MDL_ERR_SOUNDS;
    const u8* table = events + u64{l.soundEvents} * MDL_SOUND_EVENT_RECORD_BYTES;
    for (u32 i = 0; i < l.soundTable; ++i)
        if (LeRead32(table + u64{i} * MDL_SOUND_TABLE_BYTES) >= a->soundNames.count) return MDL_ERR_SOUNDS;
    p = b + l.textureAnimSpan.offset + u64{l.textureAnims} * MDL_TEXTURE_ANIM_BYTES;
    for (u32 i = 0; i < l.textureAnims; ++i) {
        const u32 n1 = LeRead16(p), n2 = LeRead16(p + 2);
        // Each list: the times, then the 12-byte values.
        const u8* times1 = p + MDL_TEXTURE_ANIM_KEYS_HEAD_BYTES;
        // The second list starts after both the times and the values of the first.
        const u8* times2 = times1 + u64{n1} * MDL_TEXTURE_ANIM_KEY_BYTES;
        if (!TimesInOrder(times1, n1) || !TimesInOrder(times2, n2)) return MDL_ERR_TEXTURE_ANIMS;
        p += TextureAnimKeyBytes(p);
    }
    // The value sizes 4, 4, 4, 1 and 16 must match those given to CopyTracks in BuildAnim;
    // otherwise the copy would step through the records differently from this check.
    if (u32 e = GateTracks(b, l.track80Span, l.tracks80, 4, MDL_ERR_TRACKS_80)) return e;
    if (u32 e = GateTracks(b, l.track84Span, l.tracks84, 4, MDL_ERR_EMITTERS)) return e;
    if (u32 e = GateTracks(b, l.track85Span, l.tracks85, 4, MDL_ERR_TRACKS_85)) return e;
    if (u32 e = GateTracks(b, l.track86Span, l.tracks86, 1, MDL_ERR_TRACKS_86)) return e;
    if (u32 e = GateTracks(b, l.track87Span, l.tracks87, 16, MDL_ERR_TRACKS_87)) return e;
    // The event times stand together before the entries, so the entries start after all of them.
    const u8* entries = b + l.eventSpan.offset + u64{l.events} * MDL_EVENT_TIME_BYTES;
    for (u32 i = 0; i < l.events; ++i)
        if (LeRead32(entries + u64{i} * MDL_EVENT_ENTRY_BYTES + MDL_EVENT_OFF_INDEX) >=
            a->eventModelNames.count)
            return MDL_ERR_EVENTS;
    return MDL_OK;
}

void BuildBounds(CModelAnim* a, const u8* b, const MdlAnimLayout& l) {
    if (l.bounds == 0) return;  // the defaults stand
    const u8* records = b + l.boundSpan.offset;
    // Merges the records with the set numbers: next moves on only when its record belongs to the
    // current set, which needs records in ascending set order. With records for sets 0 and 2, set
    // 1 takes the values of the first record while next waits for set 2.
    u32 next = 0;
    for (u32 set = 0; set < MDL_BOUND_SETS; ++set) {
        const u8* r = records;  // a missing set takes the first record's values
        // The count is tested before the read, so nothing past the last record is touched.
        if (next < l.bounds && LeRead32(records + u64{next} * MDL_BOUND_BYTES) == set)
            r = records + u64{next++} * MDL_BOUND_BYTES;
        for (u32 k = 0; k < 3; ++k) a->bounds[set][k] = LeReadF32(r + 4 + 4 * k);
    }
}

void BuildBones(CModelAnim* a, const u8* b, const MdlAnimLayout& l) {
    // The whole section is copied first and the bones' key pointers are aimed into that copy,
    // because the chunk is released after the load. boneBytes must not be resized or reassigned
    // while the bones are in use.
    a->boneBytes.assign(b + l.boneSpan.offset, b + l.boneSpan.offset + l.boneSpan.size);
    const u8* records = a->boneBytes.data();
    const u8* keys = records + u64{l.bones} * MDL_BONE_BYTES;
    a->bones.resize(l.bones);
    for (u32 i = 0; i < l.bones; ++i) {
        const u8* r = records + u64{i} * MDL_BONE_BYTES;
        ModelBone& bone = a->bones[i];
        for (u32 k = 0; k < 3; ++k) bone.pivot[k] = LeReadF32(r + 4 * k);
        bone.flags = LeRead32(r + MDL_BONE_OFF_FLAGS);
        bone.keys = keys;
        // The step is worked out from the counts at the old position before keys moves.
        keys += BoneKeyBytes(keys);
    }
}

void BuildSequences(CModelAnim* a, const u8* b, const MdlAnimLayout& l) {
    const u8* values = b + l.variableSpan.offset;
    // All the four-byte values come first, then one key byte for each variable.
    const u8* keys = values + 4 * u64{l.variables};
    // Variables are sized and filled before the sequences, which keep pointers into this vector;
    // growing it later would break them.
    a->variables.resize(l.variables);
    // A stored 250000 becomes 2.5. The product is made in double and rounded to float once, at the
    // end.
    for (u32 i = 0; i < l.variables; ++i)
        a->variables[i] = {keys[i], float(double(LeRead32(values + 4 * u64{i})) * VARIABLE_UNIT)};
    a->sequences.resize(l.sequences);
    for (u32 i = 0; i < l.sequences; ++i) {
        const u8* r = b + l.sequenceSpan.offset + u64{i} * MDL_SEQUENCE_BYTES;
        // The variables of a sequence are a range whose end is not included: first 2 and end 5
        // give three variables starting at index 2.
        const u32 first = r[MDL_SEQUENCE_OFF_FIRST_VARIABLE], end = r[MDL_SEQUENCE_OFF_END_VARIABLE];
        ModelSequence& s = a->sequences[i];
        s.id = LeRead32(r + MDL_SEQUENCE_OFF_ID);
        s.source = r[MDL_SEQUENCE_OFF_SOURCE];
        s.start = LeRead32(r + MDL_SEQUENCE_OFF_START);
        s.end = LeRead32(r + MDL_SEQUENCE_OFF_END);
        s.extra = LeRead32(r + MDL_SEQUENCE_OFF_EXTRA);
        s.loopStart = LeRead32(r + MDL_SEQUENCE_OFF_LOOP_START);
        s.variableCount = end - first;
        // A sequence without variables gets null, not a pointer into the array, so variableCount
        // has to be looked at first.
        s.variables = s.variableCount ? a->variables.data() + first : nullptr;
    }
}

void BuildTextureAnims(CModelAnim* a, const u8* b, const MdlAnimLayout& l) {
    // As with the bones, the keys point into the record's own copy of the section and live as long
    // as those bytes do.
    a->textureAnimBytes.assign(b + l.textureAnimSpan.offset,
                               b + l.textureAnimSpan.offset + l.textureAnimSpan.size);
    const u8* records = a->textureAnimBytes.data();
    const u8* keys = records + u64{l.textureAnims} * MDL_TEXTURE_ANIM_BYTES;
    a->textureAnims.resize(l.textureAnims);
    for (u32 i = 0; i < l.textureAnims; ++i) {
        const u8* r = records + u64{i} * MDL_TEXTURE_ANIM_BYTES;
        ModelTextureAnim& t = a->textureAnims[i];
        for (u32 k = 0; k < 3; ++k) t.base[k] = LeReadF32(r + 4 * k);
        t.flags = LeRead32(r + MDL_TEXTURE_ANIM_OFF_FLAGS);
        t.id = LeRead32(r + MDL_TEXTURE_ANIM_OFF_ID);
        t.keys = keys;
        keys += TextureAnimKeyBytes(keys);
    }
}

// Tracks vary in length, so MdlCopyRecords is given a function that works out each record's size
// from the key count in its head.
void CopyTracks(ModelRecordList* out, const u8* b, MdlSpan span, u32 count, u32 valueBytes) {
    MdlCopyRecords(out, b + span.offset, span.size, count, [valueBytes](const u8* r) {
        return MDL_TRACK_HEAD_BYTES + u64{LeRead32(r + 4)} * (MDL_KEY_TIME_BYTES + valueBytes);
    });
}

// Fills the record from a chunk that has passed GateAnim and has no failure path of its own. Order
// matters: the bounds must be set before the impostor distance is derived from them, and the bones
// before the test for static data looks at the first one's keys.
void BuildAnim(CModelAnim* a, const u8* b, const MdlAnimLayout& l) {
    const u32 sections = LeRead32(b + MDL_ANIM_OFF_SECTIONS);
    a->sectionFlags = sections;
    a->modelSignature = LeRead32(b + MDL_ANIM_OFF_MODEL_SIGNATURE);
    a->visSignature = LeRead32(b + MDL_ANIM_OFF_VIS_SIGNATURE);
    a->collisionWord = LeRead32(b + MDL_ANIM_OFF_COLLISION_WORD);
    BuildBounds(a, b, l);
    a->linkLocationCount = l.linkLocations;
    a->linkLocations.assign(b + l.linkSpan.offset, b + l.linkSpan.offset + l.linkSpan.size);
    a->attachId = LeRead32(b + MDL_ANIM_OFF_ATTACH_ID);
    a->attachScale = LeRead32(b + MDL_ANIM_OFF_ATTACH_SCALE);
    // Kept signed, since a negative bone set rules out the static case at the end.
    a->boneSet = i32(LeRead32(b + MDL_ANIM_OFF_BONE_SET));
    BuildBones(a, b, l);
    MdlCopyRecords(&a->visTracks, b + l.visSpan.offset, l.visSpan.size, l.visTracks, [](const u8* r) {
        return MDL_VIS_TRACK_HEAD_BYTES + 4 * u64{LeRead32(r + MDL_VIS_TRACK_OFF_KEYS)};
    });
    BuildSequences(a, b, l);
    MdlCopyRecords(&a->deformers, b + l.deformerSpan.offset, l.deformerSpan.size, l.deformers,
                   [](const u8* r) {
                       return MDL_DEFORMER_HEAD_BYTES + 4 * u64{LeRead32(r + MDL_DEFORMER_OFF_TARGETS)};
                   });
    // The section is kept as raw bytes, and these two counts are what locates the three parts
    // inside it.
    a->soundEventCount = l.soundEvents;
    a->soundTableCount = l.soundTable;
    a->sounds.assign(b + l.soundSpan.offset, b + l.soundSpan.offset + l.soundSpan.size);
    a->textureAnimWord = LeRead32(b + MDL_ANIM_OFF_TEXTURE_ANIM_WORD);
    BuildTextureAnims(a, b, l);
    CopyTracks(&a->colorTracks, b, l.track80Span, l.tracks80, 4);
    CopyTracks(&a->scalarTracks, b, l.track84Span, l.tracks84, 4);
    CopyTracks(&a->scaleTracks, b, l.track85Span, l.tracks85, 4);
    CopyTracks(&a->byteTracks, b, l.track86Span, l.tracks86, 1);
    CopyTracks(&a->quadTracks, b, l.track87Span, l.tracks87, 16);
    const u8* times = b + l.eventSpan.offset;
    a->eventTimes.resize(l.events);
    for (u32 i = 0; i < l.events; ++i) a->eventTimes[i] = i32(LeRead32(times + 4 * u64{i}));
    const u8* entries = times + 4 * u64{l.events};
    a->events.assign(entries, entries + u64{l.events} * MDL_EVENT_ENTRY_BYTES);

    // Assigned, not added, so flags from before are dropped. The data counts as animated until the
    // last test shows otherwise; a bone key block no longer than its head means that all three key
    // counts are 0.
    a->flags = MODEL_ANIM_FLAG_ANIMATED;
    if (sections & HEADER_SECTION_1) a->flags |= MODEL_ANIM_FLAG_HEADER_1;
    // Either of the two section bits is enough to set the flag.
    if (sections & HEADER_SECTION_IMPOSTOR) a->flags |= MODEL_ANIM_FLAG_IMPOSTOR;
    // With bounds of 36 and 72 and a header value of 0, the larger extent is 72, which scales to
    // about 489 and is raised to 3000.
    a->impostorDistance =
        MdlImpostorDistance(LeReadF32(b + MDL_ANIM_OFF_IMPOSTOR_DISTANCE), a->bounds[0][0], a->bounds[0][1]);
    // Static data: one key-less bone and one sequence, with nothing else that moves.
    if (l.sequences == 1 && l.visTracks == 0 && l.bones == 1 &&
        BoneKeyBytes(a->bones[0].keys) == MDL_BONE_KEYS_HEAD_BYTES && a->boneSet >= 0 && l.tracks80 == 0 &&
        l.textureAnims == 0)
        a->flags &= ~u32{MODEL_ANIM_FLAG_ANIMATED};
}

// Refuses what a model may not borrow from: the pose reads every bone of a source against this
// model's skeleton, and a record that is (or waits on) this load would hold itself.
bool GoodSource(const CModelAnim* a, const CModelAnim* s) {
    // Null is ruled out before any field is read. The loading test stops circles: if A borrows
    // from B and B from A, A is still marked as loading when B asks for it. The bone comparison
    // needs this model's bones, so its own chunk must be read first.
    return s && s != a && !s->loading && !s->sequences.empty() && s->bones.size() == a->bones.size() &&
           s->modelSignature == a->modelSignature;
}

// Logs one code and returns another, since a refused source is reported differently to the log and
// to the caller. The loading mark is taken off here because an early return skips the end of
// ModelAnimLoad.
u32 Fail(CModelAnim* a, const char16_t* name, u32 code, u32 result) {
    MdlLogLoadFailed(name, code);
    ModelAnimClear(a);
    a->loading = false;
    return result;
}

}  // namespace

u32 MdlReadAnimChunk(CModelAnim* a, const void* chunk, u32 size) {
    MdlAnimLayout l;
    if (u32 e = MdlAnimScan(chunk, size, &l)) return e;
    // An empty chunk has no header to read, so it must leave before the checks below.
    if (size == 0) return MDL_OK;
    const u8* b = static_cast<const u8*>(chunk);
    // Scan, check and build run in this order: the check relies on the scanned layout, and the
    // build on both having passed.
    if (u32 e = GateAnim(b, l, a)) return e;
    BuildAnim(a, b, l);
    return MDL_OK;
}

// Loads this model's own data first, then opens the sources it borrows from, which may start
// further loads through open. The name lists come before the chunk because the chunk's indexes are
// checked against their counts.
u32 ModelAnimLoad(CModelAnim* a, const char16_t* name, HRiff riff, ModelAnimOpenProc open, void* user) {
    MdlReadNameList(riff, MDL_CHUNK_SOUND_NAMES, &a->soundNames);
    MdlReadNameList(riff, MDL_CHUNK_ANIM_SOURCE_NAMES, &a->sourceNames);
    // One slot for each name, null until its source is accepted; sequence source n belongs to slot
    // n - 1.
    a->sources.assign(a->sourceNames.count, nullptr);
    MdlReadNameList(riff, MDL_CHUNK_EVENT_MODEL_NAMES, &a->eventModelNames);
    // Set before any source is opened, so that a load further down which comes back to this record
    // can see it and refuse it.
    a->loading = true;
    u32 size = 0;
    const void* chunk = RiffReadChunk(riff, MDL_CHUNK_ANIM, &size);
    const u32 code = MdlReadAnimChunk(a, chunk, size);
    // Released before the result is looked at, so a refused chunk is given back too. The record
    // holds copies by now and no pointers into the chunk.
    if (chunk) RiffReleaseChunk(riff, MDL_CHUNK_ANIM);
    if (code != MDL_OK) return Fail(a, name, code, code);

    char16_t dir[PATH_MAX_CHARS];
    PathGetDir(dir, name, PATH_MAX_CHARS);
    for (u32 i = 0; i < a->sourceNames.count; ++i) {
        const char16_t* sourceName = a->sourceNames.names[i];
        char16_t full[PATH_MAX_CHARS];
        // An id goes to open unchanged; only paths are checked and joined to the model's
        // directory.
        if (!MdlIsIdName(sourceName)) {
            // A borrowed path lies beside the model; any other is refused as the load's own fault.
            if (!PathIsRelative(sourceName)) return Fail(a, name, MDL_ERR_TRAILING, MDL_ERR_TRAILING);
            // A model name without a directory leaves the source path relative, and it is opened
            // as written.
            if (dir[0]) {
                if (!PathGetFullNameIn(full, sourceName, PATH_MAX_CHARS, dir))
                    return Fail(a, name, MDL_ERR_TRAILING, MDL_ERR_TRAILING);
                // full lives for this pass of the loop only, so the name is good for the open call
                // below and must not be kept.
                sourceName = full;
            }
        }
        // With no open procedure the source is null and gets refused, so a model that lists
        // sources cannot load without one.
        CModelAnim* source = open ? open(sourceName, user) : nullptr;
        // The source stays its opener's: it may be cached or still loading further up.
        if (!GoodSource(a, source)) return Fail(a, name, MDL_ERR_SOURCE_EMPTY, MDL_ERR_TRAILING);
        // The reference is added only once the source is accepted, so a refused one needs no
        // release here.
        ModelRecordAddRef(source);
        a->sources[i] = source;
    }
    // Cleared only after the last source is in place; until then other models may not borrow from
    // this one.
    a->loading = false;
    return MDL_OK;
}
