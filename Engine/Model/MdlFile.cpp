/*
 * Checks the chunks of a model file and records where their sections lie, so that later code can
 * find them by offset. MdlDataScan and MdlAnimScan read the counts from a fixed header and pass
 * one Walk through the section scanners in stored order, each starting where the last one stopped.
 * The order of those calls is therefore part of the format. The first failure ends the scan with
 * an error code and leaves the caller's layout cleared. Name lists and collision chunks have scans
 * of their own that return a count.
 */
#include "Engine/Model/MdlFile.h"

#include "Base/rtl/ByteOrder.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlDecompCloth.h"
#include "Engine/Model/MdlFvf.h"
#include "Engine/Model/MdlLoadInternal.h"

namespace {

// A bounded walk over one chunk. Sizes are 64-bit products of outside counts, checked against the
// bytes left before anything moves.
struct Walk {
    const u8* base;
    u32 size;
    // Must never exceed size, or Left() would wrap. Take keeps this true, and the callers check
    // that the header fits before they start a walk behind it.
    u32 pos = 0;

    u32 Left() const { return size - pos; }
    // The bytes of the next n, or null (nothing consumed) when fewer are left.
    const u8* Take(u64 n) {
        // The comparison is made in 64 bits, before n is narrowed: a product of exactly 2^32 would
        // otherwise become 0 and pass. Asking for 0 bytes succeeds even at the end.
        if (n > Left()) return nullptr;
        const u8* p = base + pos;
        pos += u32(n);
        return p;
    }
    bool Skip(u64 n) { return Take(n) != nullptr; }
    // Takes n bytes and records them as a section.
    bool Section(u64 n, MdlSpan* span) {
        // Set before the bytes are taken, as pos moves past them afterwards.
        span->offset = pos;
        if (!Skip(n)) return false;
        span->size = u32(n);
        return true;
    }
};

// Takes count u16 indices, each below the vertex count.
bool TakeIndices(Walk* w, u32 count, u32 vertices) {
    const u8* p = w->Take(2 * u64{count});
    return p && MdlIndicesBelow(p, count, vertices);
}

u32 ScanLights(Walk* w, MdlDataLayout* d) {
    if (d->lights >= MDL_LIGHT_COUNT_LIMIT) return MDL_ERR_LIGHTS;
    if (!w->Section(u64{d->lights} * MDL_LIGHT_BYTES, &d->lightSpan)) return MDL_ERR_LIGHTS;
    // Animated light records vary in length, so their span is measured by the walk and not
    // computed from the count.
    d->animLightSpan.offset = w->pos;
    for (u32 i = 0; i < d->animLights; ++i) {
        const u8* head = w->Take(MDL_ANIM_LIGHT_HEAD_BYTES);
        if (!head) return MDL_ERR_LIGHTS;
        // Widened because the key counts come straight from the file. Two colour keys and three
        // float keys take 14 + 24 = 38 bytes.
        const u64 k2 = LeRead32(head + MDL_ANIM_LIGHT_OFF_KEYS);
        const u64 k345 = u64{LeRead32(head + MDL_ANIM_LIGHT_OFF_KEYS + 4)} +
                         LeRead32(head + MDL_ANIM_LIGHT_OFF_KEYS + 8) + LeRead32(head + MDL_ANIM_LIGHT_OFF_KEYS + 12);
        // Colour keys are a time and 3 bytes; the others a time and an f32.
        if (!w->Skip(7 * k2 + 8 * k345)) return MDL_ERR_LIGHTS;
    }
    d->animLightSpan.size = w->pos - d->animLightSpan.offset;
    return MDL_OK;
}

u32 ScanParts(Walk* w, MdlDataLayout* d) {
    // A nonzero stage option makes every stage record one byte longer, in both stage tables.
    const u32 blit = d->stageOption ? 1 : 0;
    const u8* parts = w->Take(u64{d->parts} * MDL_PART_BYTES);
    if (!parts) return MDL_ERR_PARTS;
    d->partSpan.offset = u32(parts - w->base);
    u32 stages = 0;
    for (u32 i = 0; i < d->parts; ++i) stages += parts[i * MDL_PART_BYTES + MDL_PART_OFF_STAGE_COUNT];
    // The parts' own stage counts must add up to the header's total, so that dealing out stages
    // part by part ends exactly at the end of the table.
    if (stages != d->stages) return MDL_ERR_PARTS;
    if (!w->Skip(u64{d->stages} * (MDL_STAGE_BYTES + blit))) return MDL_ERR_PARTS;
    d->partSpan.size = w->pos - d->partSpan.offset;

    const u8* effects = w->Take(u64{d->effectParts} * MDL_EFFECT_PART_BYTES);
    if (!effects) return MDL_ERR_PARTS;
    d->effectPartSpan.offset = u32(effects - w->base);
    // The same agreement is required of the constants claimed by the effect parts.
    u32 constants = 0;
    for (u32 i = 0; i < d->effectParts; ++i)
        constants += effects[i * MDL_EFFECT_PART_BYTES + MDL_EFFECT_PART_OFF_CONSTANTS];
    if (constants != d->constants) return MDL_ERR_PARTS;
    if (!w->Skip(u64{d->effectStages} * (MDL_EFFECT_STAGE_BYTES + blit))) return MDL_ERR_PARTS;
    if (!w->Skip(u64{d->constants} * MDL_CONSTANT_WORDS_BYTES)) return MDL_ERR_PARTS;
    for (u32 i = 0; i < d->constants; ++i) {  // zero-terminated 8-bit names
        // For a name without a terminator, len stops at the bytes left, and the Skip of len + 1
        // then fails.
        u32 len = 0;
        while (len < w->Left() && w->base[w->pos + len] != 0) ++len;
        if (!w->Skip(u64{len} + 1)) return MDL_ERR_PARTS;
    }
    if (!w->Skip(u64{d->effectValues} * MDL_EFFECT_VALUE_BYTES)) return MDL_ERR_PARTS;
    d->effectPartSpan.size = w->pos - d->effectPartSpan.offset;
    return MDL_OK;
}

u32 ScanCloth(Walk* w, MdlDataLayout* d) {
    if (!(d->sections & MDL_SECTION_CLOTH)) return MDL_OK;
    const u8* head = w->Take(MDL_CLOTH_SET_HEAD_BYTES);
    if (!head) return MDL_ERR_CLOTH;
    // The head gives the set's size in bytes and its record count; the count is not in the chunk
    // header, so it is stored in the layout below.
    const u32 bytes = LeRead32(head), count = LeRead32(head + 4);
    if (!w->Section(bytes, &d->clothSpan)) return MDL_ERR_CLOTH;
    // The records fill the set exactly, each sized by its own head.
    u64 pos = 0;
    for (u32 i = 0; i < count; ++i) {
        // Each record is measured against what is left of the set, not of the chunk, so it cannot
        // run into the next section.
        const u64 n = MdlClothRecordSize(w->base + d->clothSpan.offset + pos, bytes - pos);
        if (n == 0) return MDL_ERR_CLOTH;
        pos += n;
    }
    if (pos != bytes) return MDL_ERR_CLOTH;
    d->clothRecords = count;
    return MDL_OK;
}

u32 ScanLightning(Walk* w, MdlDataLayout* d) {
    if (d->lightning == 0) return MDL_OK;
    const u8* records = w->Take(u64{d->lightning} * MDL_LIGHTNING_BYTES);
    if (!records) return MDL_ERR_LIGHTNING;
    u64 sources = 0, targets = 0;
    for (u32 i = 0; i < d->lightning; ++i) {
        sources += LeRead32(records + i * MDL_LIGHTNING_BYTES + MDL_LIGHTNING_OFF_SOURCES);
        targets += LeRead32(records + i * MDL_LIGHTNING_BYTES + MDL_LIGHTNING_OFF_TARGETS);
    }
    // The totals must be nonzero, but a single bolt may have no sources or no targets.
    if (sources == 0 || targets == 0) return MDL_ERR_LIGHTNING;
    if (!w->Skip(sources * MDL_LIGHTNING_SOURCE_BYTES + targets * MDL_LIGHTNING_TARGET_BYTES))
        return MDL_ERR_LIGHTNING;
    // Bolts, sources and targets share one span; the two totals stored below let a reader split
    // it.
    d->lightningSpan = {u32(records - w->base), w->pos - u32(records - w->base)};
    // Narrowing loses nothing, because the Skip above proved that the records fit in a chunk with
    // a 32-bit size.
    d->lightningSources = u32(sources);
    d->lightningTargets = u32(targets);
    return MDL_OK;
}

u32 ScanMeshes(Walk* w, MdlDataLayout* d) {
    if (d->meshes >= MDL_MESH_COUNT_LIMIT) return MDL_ERR_MESHES;
    d->meshSpan.offset = w->pos;
    const u32 materials = d->parts + d->effectParts;
    for (u32 i = 0; i < d->meshes; ++i) {
        const u8* h = w->Take(MDL_MESH_HEAD_BYTES);
        if (!h) return MDL_ERR_MESHES;
        const u32 n0 = LeRead32(h + MDL_MESH_OFF_INDICES0), n1 = LeRead32(h + MDL_MESH_OFF_INDICES1),
                  n2 = LeRead32(h + MDL_MESH_OFF_INDICES2), vertices = LeRead32(h + MDL_MESH_OFF_VERTICES),
                  format = LeRead32(h + MDL_MESH_OFF_FORMAT), groups = LeRead32(h + MDL_MESH_OFF_GROUPS),
                  bones = LeRead32(h + MDL_MESH_OFF_BONES), fixed = LeRead32(h + MDL_MESH_OFF_FIXED);
        // Materials number the parts and then the effect parts, as PartTrack in MdlEffects.cpp
        // reads them.
        if (LeRead16(h + MDL_MESH_OFF_MATERIAL) >= materials) return MDL_ERR_MESHES;
        // Unknown format bits are refused before the stride is derived from the format, since a
        // wrong stride would misplace everything behind the vertices.
        if (format & ~MDL_FVF_MODEL_MASK) return MDL_ERR_MESHES;
        // A reduced list is stored only when it differs from the list before it.
        if (!TakeIndices(w, n0, vertices)) return MDL_ERR_MESHES;
        // Equal counts mark a list as shared. Counts 300, 300, 120 store two lists, the first and
        // the third; each count is compared with the one just before it.
        if (n1 != n0 && !TakeIndices(w, n1, vertices)) return MDL_ERR_MESHES;
        if (n2 != n1 && !TakeIndices(w, n2, vertices)) return MDL_ERR_MESHES;
        const u64 stride = GrFvfGetStride(MdlFvfToRenderer(format));
        if (!w->Skip(u64{vertices} * stride + 4 * u64{groups})) return MDL_ERR_MESHES;
        const u8* boneNumbers = w->Take(4 * u64{bones});
        if (!boneNumbers) return MDL_ERR_MESHES;
        for (u32 b = 0; b < bones; ++b) {
            const u32 bone = LeRead32(boneNumbers + 4 * u64{b});
            // Bone counts are kept in 32 bits: a number that leaves no room for "+ 1" is refused.
            if (bone == 0xFFFFFFFF) return MDL_ERR_MESHES;
            // Holds the highest bone number plus one over all meshes: bones 4, 9 and 2 give 10.
            if (bone + 1 > d->maxMeshBone) d->maxMeshBone = bone + 1;
        }
        if (!w->Skip(u64{fixed} * MDL_FIXED_VERTEX_BYTES)) return MDL_ERR_MESHES;
    }
    d->meshSpan.size = w->pos - d->meshSpan.offset;

    d->posGeosetSpan.offset = w->pos;
    for (u32 i = 0; i < d->posGeosets; ++i) {
        const u8* h = w->Take(MDL_POS_GEOSET_HEAD_BYTES);
        if (!h) return MDL_ERR_MESHES;
        const u32 n = LeRead32(h), m = LeRead32(h + 4);
        // An empty index list or an empty position list is refused, unlike in the meshes above.
        if (n == 0 || m == 0) return MDL_ERR_MESHES;
        if (!TakeIndices(w, n, m) || !w->Skip(u64{m} * MDL_POSITION_BYTES)) return MDL_ERR_MESHES;
    }
    d->posGeosetSpan.size = w->pos - d->posGeosetSpan.offset;
    return MDL_OK;
}

u32 ScanStreaksAndActions(Walk* w, MdlDataLayout* d) {
    if (d->streaks || d->streakEmitters) {
        // Streaks and their emitters come together or not at all.
        if (!d->streaks || !d->streakEmitters) return MDL_ERR_STREAKS;
        const u64 n = u64{d->streaks} * MDL_STREAK_BYTES + u64{d->streakEmitters} * MDL_STREAK_EMITTER_BYTES;
        if (!w->Section(n, &d->streakSpan)) return MDL_ERR_STREAKS;
    }
    d->actionSpan.offset = w->pos;
    // A list is a u32 count and its actions, the layout RunActions walks. Kinds and indexes are
    // not looked at here.
    for (u32 i = 0; i < d->actionLists; ++i) {
        const u8* h = w->Take(4);
        if (!h || !w->Skip(u64{LeRead32(h)} * MDL_ACTION_BYTES)) return MDL_ERR_ACTIONS;
    }
    d->actionSpan.size = w->pos - d->actionSpan.offset;
    return MDL_OK;
}

u32 ScanEmitters(Walk* w, MdlDataLayout* d, u32 bytes) {
    // With no emitter bytes, all three counts must be zero too.
    if (bytes == 0) return (d->emitters || d->shapes || d->typed) ? MDL_ERR_EMITTERS : MDL_OK;
    if (!d->emitters || !d->shapes) return MDL_ERR_EMITTERS;
    if (d->emitters > MDL_EMITTER_COUNT_MAX || d->shapes > MDL_EMITTER_COUNT_MAX) return MDL_ERR_EMITTERS;
    const u64 expected = u64{d->emitters} * MDL_EMITTER_BYTES + u64{d->shapes} * MDL_SHAPE_BYTES +
                         u64{d->typed} * (MDL_TYPED_BYTES + MDL_TYPED_CODE_BYTES);
    // The counts must explain the byte size exactly. The sum is 64-bit, so large counts cannot
    // wrap round to a match.
    if (expected != bytes) return MDL_ERR_EMITTERS;
    const u8* block = w->Take(bytes);
    if (!block) return MDL_ERR_EMITTERS;
    d->emitterSpan = {u32(block - w->base), bytes};
    u64 shapes = 0;
    for (u32 i = 0; i < d->emitters; ++i) {
        const u8* e = block + i * MDL_EMITTER_BYTES;
        shapes += LeRead32(e + MDL_EMITTER_OFF_SHAPES);
        if (LeRead32(e + MDL_EMITTER_OFF_MATERIAL) >= d->parts + d->effectParts) return MDL_ERR_EMITTERS;
        // NaN is refused with the negatives: the value feeds rates and sizes downstream.
        if (!(LeReadF32(e + MDL_EMITTER_OFF_NON_NEGATIVE) >= 0.0f)) return MDL_ERR_EMITTERS;
    }
    // The emitters' shape counts must add up to the number of shapes stored, so none is left over
    // or claimed twice.
    return shapes == d->shapes ? MDL_OK : MDL_ERR_EMITTERS;
}

}  // namespace

// Returns null for a file type other than the two accepted, before the container is opened.
HRiff MdlFileOpen(u32 size, const void* bytes) {
    const u32 type = RiffGetType(size, bytes);
    if (type != MDL_FILE_TYPE_MODEL && type != MDL_FILE_TYPE_IMPOSTOR) return nullptr;
    return RiffOpen(RIFF_FLAG_USER_DATA, size, bytes);
}

// An empty chunk is valid and gives an empty layout.
u32 MdlDataScan(const void* chunk, u32 size, MdlDataLayout* out) {
    *out = {};
    if (size == 0) return MDL_OK;
    const u8* b = static_cast<const u8*>(chunk);
    // The version is tested before the header's full length, so a chunk of another version is
    // reported as such even when it is shorter than this header.
    if (size <= 3 || LeRead32(b + MDL_DATA_OFF_VERSION) != MDL_FORMAT_VERSION) return MDL_ERR_VERSION;
    if (size < MDL_DATA_HEADER_BYTES) return MDL_ERR_HEADER_SHORT;
    // Filled locally and copied out only at the very end, so a failed scan never exposes a
    // half-filled layout.
    MdlDataLayout d;
    d.sections = LeRead32(b + MDL_DATA_OFF_SECTIONS);
    d.parts = b[MDL_DATA_OFF_PARTS];
    d.effectParts = b[MDL_DATA_OFF_EFFECT_PARTS];
    d.constants = LeRead16(b + MDL_DATA_OFF_CONSTANTS);
    d.stages = b[MDL_DATA_OFF_STAGES];
    d.effectStages = b[MDL_DATA_OFF_EFFECT_STAGES];
    d.effectValues = LeRead16(b + MDL_DATA_OFF_EFFECT_VALUES);
    d.stageOption = LeRead32(b + MDL_DATA_OFF_STAGE_OPTION);
    d.lights = b[MDL_DATA_OFF_LIGHTS];
    d.streaks = b[MDL_DATA_OFF_STREAKS];
    d.streakEmitters = b[MDL_DATA_OFF_STREAK_EMITTERS];
    d.emitters = LeRead32(b + MDL_DATA_OFF_EMITTERS);
    d.shapes = LeRead32(b + MDL_DATA_OFF_SHAPES);
    d.typed = LeRead32(b + MDL_DATA_OFF_TYPED);
    d.meshes = LeRead32(b + MDL_DATA_OFF_MESHES);
    d.actionLists = LeRead32(b + MDL_DATA_OFF_ACTION_LISTS);
    d.posGeosets = LeRead16(b + MDL_DATA_OFF_POS_GEOSETS);
    d.animLights = LeRead16(b + MDL_DATA_OFF_ANIM_LIGHTS);
    d.lightning = LeRead16(b + MDL_DATA_OFF_LIGHTNING);

    Walk w{b, size, MDL_DATA_HEADER_BYTES};
    if (u32 e = ScanLights(&w, &d)) return e;
    // These limits are tested after the lights, so a chunk that breaks both reports the lights.
    if (d.parts == MDL_PART_COUNT_INVALID || d.effectParts == MDL_PART_COUNT_INVALID ||
        d.stages >= MDL_STAGE_COUNT_LIMIT || d.stageOption > MDL_STAGE_OPTION_MAX ||
        d.constants >= MDL_CONSTANT_COUNT_LIMIT || d.effectValues >= MDL_CONSTANT_COUNT_LIMIT)
        return MDL_ERR_PARTS;
    if (u32 e = ScanParts(&w, &d)) return e;
    if (u32 e = ScanCloth(&w, &d)) return e;
    if (u32 e = ScanLightning(&w, &d)) return e;
    if (u32 e = ScanMeshes(&w, &d)) return e;
    // Indexed-mesh records are not read: a model holding them has bytes the walk cannot account for.
    if (LeRead16(b + MDL_DATA_OFF_INDEXED_MESHES) != 0) return MDL_ERR_TRAILING;
    if (u32 e = ScanStreaksAndActions(&w, &d)) return e;
    if (u32 e = ScanEmitters(&w, &d, LeRead32(b + MDL_DATA_OFF_EMITTER_BYTES))) return e;
    // Every byte must belong to a section. MdlAnimScan is looser and only records where it
    // stopped.
    if (w.Left() != 0) return MDL_ERR_TRAILING;
    *out = d;
    return MDL_OK;
}

namespace {

// Keyed tracks: each a u32 id and a u32 key count, then that many keys of keyBytes.
bool ScanTracks(Walk* w, u32 count, u32 keyBytes, MdlSpan* span) {
    span->offset = w->pos;
    for (u32 i = 0; i < count; ++i) {
        const u8* h = w->Take(MDL_TRACK_HEAD_BYTES);
        // A track with no keys passes; readers such as ConstantValue test for that case.
        if (!h || !w->Skip(u64{LeRead32(h + 4)} * keyBytes)) return false;
    }
    span->size = w->pos - span->offset;
    return true;
}

u32 ScanBones(Walk* w, MdlAnimLayout* a) {
    if (a->bones == 0) return MDL_ERR_BONES;
    const u8* records = w->Take(u64{a->bones} * MDL_BONE_BYTES);
    if (!records) return MDL_ERR_BONES;
    a->boneSpan.offset = u32(records - w->base);
    u64 links = 0;
    // All bone records come first and then one block of keys per bone in the same order, so this
    // loop reads the record table by index while the walk moves through the key blocks.
    for (u32 i = 0; i < a->bones; ++i) {
        links += (LeRead32(records + u64{i} * MDL_BONE_BYTES + MDL_BONE_OFF_FLAGS) >> MDL_BONE_LINK_SHIFT) & MDL_BONE_LINK_MASK;
        const u8* h = w->Take(MDL_BONE_KEYS_HEAD_BYTES);
        if (!h) return MDL_ERR_BONES;
        // The head holds three u16 counts, for translation, rotation and scale keys, each kind
        // with its own size.
        const u64 keys = u64{LeRead16(h)} * (MDL_KEY_TIME_BYTES + MDL_TRANSLATION_BYTES) +
                         u64{LeRead16(h + 2)} * (MDL_KEY_TIME_BYTES + MDL_ROTATION_BYTES) +
                         u64{LeRead16(h + 4)} * (MDL_KEY_TIME_BYTES + MDL_SCALE_BYTES);
        if (!w->Skip(keys)) return MDL_ERR_BONES;
    }
    // The bones together may claim fewer link locations than the header announces, but not more.
    if (links > a->linkLocations) return MDL_ERR_BONES;
    a->boneSpan.size = w->pos - a->boneSpan.offset;
    return MDL_OK;
}

u32 ScanSequences(Walk* w, MdlAnimLayout* a) {
    if (a->sequences == 0) return MDL_ERR_SEQUENCES;
    const u8* s = w->Take(u64{a->sequences} * MDL_SEQUENCE_BYTES);
    if (!s) return MDL_ERR_SEQUENCES;
    a->sequenceSpan = {u32(s - w->base), a->sequences * MDL_SEQUENCE_BYTES};
    for (u32 i = 0; i < a->sequences; ++i) {
        const u8* r = s + u64{i} * MDL_SEQUENCE_BYTES;
        const u32 first = r[MDL_SEQUENCE_OFF_FIRST_VARIABLE], end = r[MDL_SEQUENCE_OFF_END_VARIABLE];
        // The end is exclusive and may equal the variable count: of 4 variables, first 2 and end 4
        // cover 2 and 3. Equal values mean no variables.
        if (end < first || end > a->variables) return MDL_ERR_SEQUENCES;
        // A sequence may have zero length, but its end may not lie before its start.
        if (LeRead32(r + MDL_SEQUENCE_OFF_END) < LeRead32(r + MDL_SEQUENCE_OFF_START)) return MDL_ERR_SEQUENCES;
    }
    return MDL_OK;
}

}  // namespace

// Like MdlDataScan, it accepts an empty chunk and fills the output only on success.
u32 MdlAnimScan(const void* chunk, u32 size, MdlAnimLayout* out) {
    *out = {};
    if (size == 0) return MDL_OK;
    const u8* b = static_cast<const u8*>(chunk);
    if (size <= 3 || LeRead32(b + MDL_ANIM_OFF_VERSION) != MDL_FORMAT_VERSION) return MDL_ERR_VERSION;
    if (size < MDL_ANIM_HEADER_BYTES) return MDL_ERR_HEADER_SHORT;
    MdlAnimLayout a;
    a.sections = LeRead32(b + MDL_ANIM_OFF_SECTIONS);
    a.bounds = LeRead32(b + MDL_ANIM_OFF_BOUNDS);
    a.sequences = LeRead32(b + MDL_ANIM_OFF_SEQUENCES);
    a.bones = LeRead32(b + MDL_ANIM_OFF_BONES);
    a.linkLocations = LeRead32(b + MDL_ANIM_OFF_LINK_LOCATIONS);
    a.visTracks = LeRead32(b + MDL_ANIM_OFF_VIS_TRACKS);
    a.variables = LeRead16(b + MDL_ANIM_OFF_VARIABLES);
    a.events = LeRead16(b + MDL_ANIM_OFF_EVENTS);
    a.soundEvents = LeRead32(b + MDL_ANIM_OFF_SOUND_EVENTS);
    a.soundTable = LeRead32(b + MDL_ANIM_OFF_SOUND_TABLE);
    a.textureAnims = LeRead32(b + MDL_ANIM_OFF_TEXTURE_ANIMS);
    a.tracks80 = LeRead16(b + MDL_ANIM_OFF_COLOR_TRACKS);
    a.deformers = LeRead16(b + MDL_ANIM_OFF_DEFORMERS);
    a.tracks84 = b[MDL_ANIM_OFF_SCALAR_TRACKS];
    a.tracks85 = b[MDL_ANIM_OFF_SCALE_TRACKS];
    a.tracks86 = b[MDL_ANIM_OFF_BYTE_TRACKS];
    a.tracks87 = b[MDL_ANIM_OFF_QUAD_TRACKS];

    Walk w{b, size, MDL_ANIM_HEADER_BYTES};
    if (!w.Section(u64{a.bounds} * MDL_BOUND_BYTES, &a.boundSpan)) return MDL_ERR_BOUNDS;
    if (!w.Section(u64{a.linkLocations} * MDL_LINK_LOCATION_BYTES, &a.linkSpan)) return MDL_ERR_ANIM_RECORDS;
    if (u32 e = ScanBones(&w, &a)) return e;
    a.visSpan.offset = w.pos;
    for (u32 i = 0; i < a.visTracks; ++i) {
        const u8* h = w.Take(MDL_VIS_TRACK_HEAD_BYTES);
        if (!h) return MDL_ERR_VISIBILITY;
        const u32 keys = LeRead32(h + MDL_VIS_TRACK_OFF_KEYS);
        // The key count is capped as well as checked against the bytes left.
        if (keys > MDL_VIS_KEYS_MAX || !w.Skip(u64{keys} * MDL_KEY_TIME_BYTES)) return MDL_ERR_VISIBILITY;
    }
    a.visSpan.size = w.pos - a.visSpan.offset;
    if (!w.Section(u64{a.variables} * MDL_VARIABLE_BYTES, &a.variableSpan)) return MDL_ERR_VARIABLES;
    if (u32 e = ScanSequences(&w, &a)) return e;
    a.deformerSpan.offset = w.pos;
    for (u32 i = 0; i < a.deformers; ++i) {
        const u8* h = w.Take(MDL_DEFORMER_HEAD_BYTES);
        if (!h || !w.Skip(4 * u64{LeRead32(h + MDL_DEFORMER_OFF_TARGETS)})) return MDL_ERR_DEFORMERS;
    }
    a.deformerSpan.size = w.pos - a.deformerSpan.offset;
    if (!w.Section(u64{a.soundEvents} * MDL_SOUND_EVENT_BYTES + u64{a.soundTable} * MDL_SOUND_TABLE_BYTES,
                   &a.soundSpan))
        return MDL_ERR_SOUNDS;
    const u8* anims = w.Take(u64{a.textureAnims} * MDL_TEXTURE_ANIM_BYTES);
    if (!anims) return MDL_ERR_TEXTURE_ANIMS;
    a.textureAnimSpan.offset = u32(anims - b);
    for (u32 i = 0; i < a.textureAnims; ++i) {
        const u8* h = w.Take(MDL_TEXTURE_ANIM_KEYS_HEAD_BYTES);
        // Both u16 key counts are followed by keys of the same size, so they are simply added.
        if (!h || !w.Skip((u64{LeRead16(h)} + LeRead16(h + 2)) * MDL_TEXTURE_ANIM_KEY_BYTES))
            return MDL_ERR_TEXTURE_ANIMS;
    }
    a.textureAnimSpan.size = w.pos - a.textureAnimSpan.offset;
    // The five track lists differ only in key size and error code, and they follow one another
    // without a gap.
    if (!ScanTracks(&w, a.tracks80, MDL_TRACK_KEY_BYTES_4, &a.track80Span)) return MDL_ERR_TRACKS_80;
    if (!ScanTracks(&w, a.tracks84, MDL_TRACK_KEY_BYTES_4, &a.track84Span)) return MDL_ERR_EMITTERS;
    if (!ScanTracks(&w, a.tracks85, MDL_TRACK_KEY_BYTES_4, &a.track85Span)) return MDL_ERR_TRACKS_85;
    if (!ScanTracks(&w, a.tracks86, MDL_TRACK_KEY_BYTES_1, &a.track86Span)) return MDL_ERR_TRACKS_86;
    if (!ScanTracks(&w, a.tracks87, MDL_TRACK_KEY_BYTES_16, &a.track87Span)) return MDL_ERR_TRACKS_87;
    if (!w.Section(u64{a.events} * MDL_EVENT_BYTES, &a.eventSpan)) return MDL_ERR_EVENTS;
    // Bytes after the last section are not refused; end tells the caller where they begin.
    a.end = w.pos;
    *out = a;
    return MDL_OK;
}

// Returns the number of strings, or 0 for a malformed list as well as for an empty one. With null
// offsets it only checks and counts, so a caller can size the array first. After a failure, some
// offsets may already be written.
u32 MdlNameListScan(const void* chunk, u32 size, u32* offsets) {
    if (size < 4) return 0;
    const u8* b = static_cast<const u8*>(chunk);
    const u32 count = LeRead32(b);
    // Every string holds at least its terminator.
    if (u64{count} * 2 > size - 4) return 0;
    u32 pos = 4;
    for (u32 i = 0; i < count; ++i) {
        // Offsets are in bytes from the start of the chunk. A list holding "A" and an empty string
        // gives 4 and 8.
        if (offsets) offsets[i] = pos;
        for (;;) {
            // pos starts at 4 and moves only after this test, so it never passes size and the
            // subtraction cannot wrap.
            if (size - pos < 2) return 0;
            const u16 c = LeRead16(b + pos);
            pos += 2;
            if (c == 0) break;
        }
    }
    return count;
}

// The ok flag separates a valid chunk with nothing in it from a refused one, as both return 0.
u32 MdlCollisionScan(u32 chunkId, const void* chunk, u32 size, bool* ok) {
    *ok = true;
    if (size == 0) return 0;
    *ok = false;
    if (size < MDL_COLLISION_HEAD_BYTES) return 0;
    const u8* b = static_cast<const u8*>(chunk);
    const u32 version = LeRead32(b), count = LeRead32(b + 4);
    switch (chunkId) {
        case MDL_CHUNK_COLLISION_SHAPES:
        case MDL_CHUNK_COLLISION_BOUNDS: {
            const u32 want = chunkId == MDL_CHUNK_COLLISION_SHAPES ? MDL_COLLISION_SHAPES_VERSION : MDL_LIST_VERSION;
            const u32 item = chunkId == MDL_CHUNK_COLLISION_SHAPES ? u32{MDL_COLLISION_SHAPE_BYTES} : u32{MDL_BOUND_BYTES};
            // The size must match the count exactly; a count of zero is accepted when only the
            // head is present.
            if (version != want || MDL_COLLISION_HEAD_BYTES + u64{count} * item != size) return 0;
            break;
        }
        case MDL_CHUNK_COLLISION_RECORDS: {
            // Unlike shapes and bounds, a record chunk must hold at least one record.
            if (version != MDL_LIST_VERSION || count == 0) return 0;
            Walk w{b, size, MDL_COLLISION_HEAD_BYTES};
            for (u32 i = 0; i < count; ++i) {
                const u8* h = w.Take(MDL_COLLISION_RECORD_HEAD_BYTES);
                if (!h || !w.Skip(u64{LeRead32(h + 4)} * MDL_COLLISION_RECORD_ITEM_BYTES)) return 0;
            }
            if (w.Left() != 0) return 0;
            break;
        }
        case MDL_CHUNK_COLLISION_FLAGS:
            // This chunk has a fixed size and counts as one item, whatever the word after its
            // version holds.
            if (size != MDL_COLLISION_FLAGS_BYTES || version != MDL_LIST_VERSION) return 0;
            *ok = true;
            return 1;
        default:
            return 0;
    }
    *ok = true;
    return count;
}
