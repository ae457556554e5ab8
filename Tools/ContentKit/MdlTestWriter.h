// Writes bloated model chunks from plain descriptions, for tests, benchmarks and fuzz seeds. Every
// field not described is zero; counts in the header follow the described records unless a test
// overrides them afterwards in the bytes.
#pragma once
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/File.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlFvf.h"

// The name a file id has in an archive.
inline std::u16string MdlTestIdName(u32 id) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(id, name);
    return name;
}

struct MdlTestPart {
    u8 renderFlags = 0, sortOrder = 0;
    u32 value = 0;
    u8 stageKind = 0, stageCount = 0;
};
struct MdlTestStage {
    u16 flags = 0;
    i8 source = 0;
    u32 value = 0;
    u8 op = 0, texture = 0, blit = 0;
};
struct MdlTestEffectPart {
    u8 constants = 0;
    u8 bindings = 0, references = 0, materialName = 0;
};
struct MdlTestMesh {
    u16 material = 0;
    u32 format = 0x15;  // position, normal, one texture set
    u32 vertices = 3;
    std::vector<u16> indices{0, 1, 2};
    std::vector<u16> reduced1, reduced2;  // empty: same count as the list before (not stored)
    u32 groups = 0;
    std::vector<u32> bones;
    u32 fixed = 0;
};
struct MdlTestEmitter {
    u32 transform = MDL_TRANSFORM_DEFAULT, material = 0, shapes = 1;
    float f16 = 0.0f;
    float life = 0.0f;  // both life bounds; 0 makes a cloud the renderer refuses
    u32 planes = 0;     // typed records taken as collision planes
};
// A typed record as collision plane: a, b, c, d, factor.
using MdlTestPlane = std::array<float, 5>;
struct MdlTestData {
    u32 version = MDL_FORMAT_VERSION;
    u32 stageOption = 0;
    std::vector<MdlTestPart> parts;
    std::vector<MdlTestStage> stages;
    std::vector<MdlTestEffectPart> effectParts;
    u32 effectStages = 0;
    std::vector<std::string> constants;  // names; the count is K
    u32 effectValues = 0;
    u8 lights = 0;
    std::vector<u32> animLightKeys;  // per record the same key count for each of its four tracks
    bool cloth = false;
    std::vector<u8> clothRecords;  // bytes after the 8-byte head
    u32 clothCount = 0;
    std::vector<std::pair<u32, u32>> lightning;  // source and target endpoint counts
    std::vector<MdlTestMesh> meshes;
    std::vector<std::pair<u32, u32>> posGeosets;  // index and vertex counts (indices all 0)
    u8 streaks = 0, streakEmitters = 0;
    std::vector<u32> actionLists;  // action counts
    std::vector<MdlTestEmitter> emitters;
    // Counts the typed records of all emitters together; without an emitter they are neither
    // counted nor written. Entries of planes and planeKinds past this number are dropped.
    u32 typed = 0;
    std::vector<MdlTestPlane> planes;  // the first typed records (the rest zero)
    std::vector<u32> planeKinds;       // their stored obstacle types
};

// Where the emitter's two life bounds lie among its creation fields.
inline constexpr u32 MDL_EMITTER_LIFE = MDL_EMITTER_OFF_CREATION + 32;

inline void MdlTestPut8(std::vector<u8>* o, u32 v) { o->push_back(u8(v)); }
inline void MdlTestPut16(std::vector<u8>* o, u32 v) {
    // The position is kept as an offset and data() is asked again after the resize, since growing
    // may move the bytes.
    const size_t at = o->size();
    o->resize(at + 2);
    LeWrite16(o->data() + at, u16(v));
}
inline void MdlTestPut32(std::vector<u8>* o, u32 v) {
    const size_t at = o->size();
    o->resize(at + 4);
    LeWrite32(o->data() + at, v);
}
inline void MdlTestPutF32(std::vector<u8>* o, float v) {
    const size_t at = o->size();
    o->resize(at + 4);
    LeWriteF32(o->data() + at, v);
}
// The bytes that resize adds are zero, and the writers rely on this for each field they don't
// describe.
inline void MdlTestPad(std::vector<u8>* o, size_t n) { o->resize(o->size() + n); }

// The part records and their stages, column by column (the stored and the bloated form agree).
inline void MdlTestPutParts(std::vector<u8>* o, const std::vector<MdlTestPart>& parts,
                            const std::vector<MdlTestStage>& stages, bool blit) {
    // A part goes out as a whole record of 8 bytes, but the stages are split into columns: all
    // flags, then all sources and so on. Two stages take 4 + 2 + 8 + 2 + 2 = 18 bytes, and 20 with
    // the blit column.
    for (const MdlTestPart& p : parts) {
        MdlTestPut8(o, p.renderFlags);
        MdlTestPut8(o, p.sortOrder);
        MdlTestPut32(o, p.value);
        MdlTestPut8(o, p.stageKind);
        MdlTestPut8(o, p.stageCount);
    }
    for (const MdlTestStage& s : stages) MdlTestPut16(o, s.flags);
    for (const MdlTestStage& s : stages) MdlTestPut8(o, u8(s.source));
    for (const MdlTestStage& s : stages) MdlTestPut32(o, s.value);
    for (const MdlTestStage& s : stages) MdlTestPut8(o, s.op);
    for (const MdlTestStage& s : stages) MdlTestPut8(o, s.texture);
    if (blit)
        for (const MdlTestStage& s : stages) MdlTestPut8(o, s.blit);
}

// Chunk 4000.
inline std::vector<u8> MdlTestWriteData(const MdlTestData& d) {
    std::vector<u8> o(MDL_DATA_HEADER_BYTES);
    // h points into o and may go stale as soon as an append makes it grow, so all header fields
    // are written before the first section. Totals the header needs, such as the number of shapes,
    // are therefore worked out ahead of the records they count.
    u8* h = o.data();
    u32 sections = 0;
    if (d.lights) sections |= MDL_SECTION_LIGHTS;
    if (!d.emitters.empty()) sections |= MDL_SECTION_EMITTERS;
    if (!d.meshes.empty()) sections |= MDL_SECTION_MESHES;
    if (!d.posGeosets.empty()) sections |= MDL_SECTION_POS_GEOSETS;
    if (d.cloth) sections |= MDL_SECTION_CLOTH;
    if (!d.animLightKeys.empty()) sections |= MDL_SECTION_ANIM_LIGHTS;
    if (!d.lightning.empty()) sections |= MDL_SECTION_LIGHTNING;
    if (!d.actionLists.empty()) sections |= MDL_SECTION_ACTION_LISTS;
    // The bit hangs on streaks alone, while the count and the bytes of streakEmitters are written
    // in any case, so a test that gives streak emitters needs at least one streak.
    if (d.streaks) sections |= MDL_SECTION_STREAKS;
    LeWrite32(h + MDL_DATA_OFF_VERSION, d.version);
    LeWrite32(h + MDL_DATA_OFF_SECTIONS, sections);
    h[MDL_DATA_OFF_PARTS] = u8(d.parts.size());
    h[MDL_DATA_OFF_EFFECT_PARTS] = u8(d.effectParts.size());
    LeWrite16(h + MDL_DATA_OFF_CONSTANTS, u16(d.constants.size()));
    h[MDL_DATA_OFF_STAGES] = u8(d.stages.size());
    h[MDL_DATA_OFF_EFFECT_STAGES] = u8(d.effectStages);
    LeWrite16(h + MDL_DATA_OFF_EFFECT_VALUES, u16(d.effectValues));
    LeWrite32(h + MDL_DATA_OFF_STAGE_OPTION, d.stageOption);
    h[MDL_DATA_OFF_LIGHTS] = d.lights;
    h[MDL_DATA_OFF_STREAKS] = d.streaks;
    h[MDL_DATA_OFF_STREAK_EMITTERS] = d.streakEmitters;
    u32 shapes = 0;
    for (const MdlTestEmitter& e : d.emitters) shapes += e.shapes;
    // This must equal what the end of the function writes for emitters, shapes, typed records and
    // their codes. One emitter with one shape and two typed records makes one emitter size, one
    // shape size and twice the sum of a typed record and its code. A change to those loops has to
    // be made here too.
    const u32 emitterBytes = d.emitters.empty()
                                 ? 0
                                 : u32(d.emitters.size()) * MDL_EMITTER_BYTES + shapes * MDL_SHAPE_BYTES +
                                       d.typed * (MDL_TYPED_BYTES + MDL_TYPED_CODE_BYTES);
    LeWrite32(h + MDL_DATA_OFF_EMITTER_BYTES, emitterBytes);
    LeWrite32(h + MDL_DATA_OFF_EMITTERS, u32(d.emitters.size()));
    LeWrite32(h + MDL_DATA_OFF_SHAPES, shapes);
    LeWrite32(h + MDL_DATA_OFF_TYPED, d.emitters.empty() ? 0 : d.typed);
    LeWrite32(h + MDL_DATA_OFF_MESHES, u32(d.meshes.size()));
    LeWrite32(h + MDL_DATA_OFF_ACTION_LISTS, u32(d.actionLists.size()));
    LeWrite16(h + MDL_DATA_OFF_POS_GEOSETS, u16(d.posGeosets.size()));
    LeWrite16(h + MDL_DATA_OFF_ANIM_LIGHTS, u16(d.animLightKeys.size()));
    LeWrite16(h + MDL_DATA_OFF_LIGHTNING, u16(d.lightning.size()));

    MdlTestPad(&o, size_t{d.lights} * MDL_LIGHT_BYTES);
    // A record takes two words, four equal key counts and then its tracks: the first with 3 value
    // bytes per key, the other three with 4. For k = 2 that is 24 + (8 + 6) + 3 x (8 + 8) = 86
    // bytes, with the key times 0 and 0.25 in each track.
    for (u32 k : d.animLightKeys) {
        MdlTestPut32(&o, 1);
        MdlTestPut32(&o, 0);
        for (int t = 0; t < 4; ++t) MdlTestPut32(&o, k);
        for (u32 i = 0; i < k; ++i) MdlTestPutF32(&o, 0.25f * float(i));
        MdlTestPad(&o, 3 * size_t{k});
        for (int t = 0; t < 3; ++t) {
            for (u32 i = 0; i < k; ++i) MdlTestPutF32(&o, 0.25f * float(i));
            MdlTestPad(&o, 4 * size_t{k});
        }
    }
    MdlTestPutParts(&o, d.parts, d.stages, d.stageOption != 0);
    for (const MdlTestEffectPart& e : d.effectParts) {
        MdlTestPut8(&o, 0);
        MdlTestPut8(&o, e.materialName);
        MdlTestPad(&o, MDL_EFFECT_PART_OFF_BINDINGS - MDL_EFFECT_PART_OFF_COLOR_TRACK);
        MdlTestPut8(&o, e.bindings);
        MdlTestPut8(&o, e.constants);
        MdlTestPut8(&o, e.references);
    }
    // The stage option adds one byte per effect stage, just as it adds the blit column to the
    // ordinary stages.
    MdlTestPad(&o, size_t{d.effectStages} * (MDL_EFFECT_STAGE_BYTES + (d.stageOption ? 1 : 0)));
    MdlTestPad(&o, d.constants.size() * MDL_CONSTANT_WORDS_BYTES);
    for (const std::string& name : d.constants) o.insert(o.end(), name.c_str(), name.c_str() + name.size() + 1);
    for (u32 i = 0; i < d.effectValues; ++i) MdlTestPut32(&o, i);
    for (u32 i = 0; i < d.effectValues; ++i) MdlTestPut32(&o, 1);
    if (d.cloth) {
        MdlTestPut32(&o, u32(d.clothRecords.size()));
        MdlTestPut32(&o, d.clothCount);
        o.insert(o.end(), d.clothRecords.begin(), d.clothRecords.end());
    }
    // Lightning takes three passes: all heads, then the sources of every record, then the targets.
    // For the pairs {1, 2} and {3, 0} two heads are followed by four sources and two targets.
    for (const auto& [sources, targets] : d.lightning) {
        MdlTestPad(&o, MDL_LIGHTNING_OFF_SOURCES);
        MdlTestPut32(&o, sources);
        MdlTestPut32(&o, targets);
    }
    for (const auto& [sources, targets] : d.lightning)
        MdlTestPad(&o, size_t{sources} * MDL_LIGHTNING_SOURCE_BYTES);
    for (const auto& [sources, targets] : d.lightning)
        MdlTestPad(&o, size_t{targets} * MDL_LIGHTNING_TARGET_BYTES);
    for (const MdlTestMesh& m : d.meshes) {
        const u32 n0 = u32(m.indices.size());
        // An absent reduced list takes over the count of the list before it: six indices, a
        // reduced1 of three and no reduced2 give the counts 6, 3, 3.
        const u32 n1 = m.reduced1.empty() ? n0 : u32(m.reduced1.size());
        const u32 n2 = m.reduced2.empty() ? n1 : u32(m.reduced2.size());
        MdlTestPut16(&o, m.material);
        MdlTestPut16(&o, 0);
        MdlTestPut32(&o, n0);
        MdlTestPut32(&o, n1);
        MdlTestPut32(&o, n2);
        MdlTestPut32(&o, m.vertices);
        MdlTestPut32(&o, m.format);
        MdlTestPut32(&o, m.groups);
        MdlTestPut32(&o, u32(m.bones.size()));
        MdlTestPut32(&o, m.fixed);
        for (u16 i : m.indices) MdlTestPut16(&o, i);
        // A list is stored only if its count differs from the one before, since equal counts stand
        // for a shared list. A described list as long as its forerunner is therefore not written,
        // whatever its indices are.
        if (n1 != n0)
            for (u16 i : m.reduced1) MdlTestPut16(&o, i);
        if (n2 != n1)
            for (u16 i : m.reduced2) MdlTestPut16(&o, i);
        MdlTestPad(&o, size_t{m.vertices} * GrFvfGetStride(MdlFvfToRenderer(m.format)));
        for (u32 g = 0; g < m.groups; ++g) MdlTestPut32(&o, 1);  // each group follows one transform
        for (u32 b : m.bones) MdlTestPut32(&o, b);
        MdlTestPad(&o, size_t{m.fixed} * MDL_FIXED_VERTEX_BYTES);
    }
    for (const auto& [n, m] : d.posGeosets) {
        MdlTestPut32(&o, n);
        MdlTestPut32(&o, m);
        MdlTestPad(&o, 2 * size_t{n} + MDL_POSITION_BYTES * size_t{m});
    }
    MdlTestPad(&o, size_t{d.streaks} * MDL_STREAK_BYTES + size_t{d.streakEmitters} * MDL_STREAK_EMITTER_BYTES);
    for (u32 n : d.actionLists) {
        MdlTestPut32(&o, n);
        MdlTestPad(&o, size_t{n} * MDL_ACTION_BYTES);
    }
    for (const MdlTestEmitter& e : d.emitters) {
        MdlTestPad(&o, MDL_EMITTER_OFF_TRANSFORM);
        MdlTestPut32(&o, e.transform);
        MdlTestPut32(&o, e.material);
        // The 12 is the space used so far: the offset of the transform, taken as 4, and the two
        // words just written. From here each padding runs from the end of one field to the offset
        // of the next, so the record keeps its size of MDL_EMITTER_BYTES only while the fields are
        // written in ascending order.
        MdlTestPad(&o, MDL_EMITTER_OFF_NON_NEGATIVE - 12);
        MdlTestPutF32(&o, e.f16);
        MdlTestPad(&o, MDL_EMITTER_LIFE - MDL_EMITTER_OFF_NON_NEGATIVE - 4);
        MdlTestPutF32(&o, e.life);
        MdlTestPutF32(&o, e.life);
        MdlTestPut32(&o, e.planes);
        // This counts on the optional fields starting right behind the planes word, 12 bytes after
        // the first life bound.
        MdlTestPad(&o, MDL_EMITTER_OFF_SHAPES - MDL_EMITTER_OFF_OPTIONAL_FIELDS);
        MdlTestPut32(&o, e.shapes);
        MdlTestPad(&o, MDL_EMITTER_BYTES - MDL_EMITTER_OFF_SHAPES - 4);
    }
    // Shapes, typed records and codes are pools behind the last emitter, each kind in one block
    // for all emitters. Without emitters nothing is written, which matches the zero counts in the
    // header.
    if (!d.emitters.empty()) {
        MdlTestPad(&o, size_t{shapes} * MDL_SHAPE_BYTES);
        for (u32 i = 0; i < d.typed; ++i) {
            if (i >= d.planes.size()) {
                MdlTestPad(&o, MDL_TYPED_BYTES);
                continue;
            }
            // A described plane is five floats, which has to come to the same MDL_TYPED_BYTES that
            // an undescribed record is padded with, or the codes behind would shift.
            for (float v : d.planes[i]) MdlTestPutF32(&o, v);
        }
        for (u32 i = 0; i < d.typed; ++i) MdlTestPut32(&o, i < d.planeKinds.size() ? d.planeKinds[i] : 0);
    }
    return o;
}

struct MdlTestBone {
    u32 flags = 0;
    u16 nT = 0, nR = 0, nS = 0;
};
struct MdlTestSequence {
    u8 source = 0;
    u32 id = 1, start = 0, end = 100;
    u8 firstVariable = 0, endVariable = 0;
};
struct MdlTestAnim {
    u32 version = MDL_FORMAT_VERSION;
    // Written to the header as given. Unlike MdlStoredWriteAnim, the writer derives no bits from
    // the content: the lists are counted in the header and written whatever stands here.
    u32 sections = 0;  // header section bits (0x1: a skeleton that combines parts)
    std::vector<u32> bounds;  // set numbers
    u32 linkLocations = 0;
    std::vector<u32> linkIds;  // the first link locations' ids (the count grows to hold them)
    std::vector<MdlTestBone> bones{MdlTestBone{}};
    std::vector<u32> visTracks;  // key counts
    u32 variables = 0;
    std::vector<MdlTestSequence> sequences{MdlTestSequence{}};
    std::vector<u32> deformers;  // target counts
    u32 soundEvents = 0, soundTable = 0;
    std::vector<std::pair<u16, u16>> textureAnims;
    std::vector<u32> tracks80, tracks84, tracks85, tracks86, tracks87;  // key counts
    u32 events = 0;
};

// Each track is a word of 1, the key count, the times 0 to k - 1 and zeroed values. Three keys
// with 4 value bytes take 8 + 12 + 12 = 32 bytes.
inline void MdlTestPutTracks(std::vector<u8>* o, const std::vector<u32>& tracks, u32 valueBytes) {
    for (u32 k : tracks) {
        MdlTestPut32(o, 1);
        MdlTestPut32(o, k);
        for (u32 i = 0; i < k; ++i) MdlTestPut32(o, i);
        MdlTestPad(o, size_t{k} * valueBytes);
    }
}

// Chunk 4001.
inline std::vector<u8> MdlTestWriteAnim(const MdlTestAnim& a) {
    std::vector<u8> o(MDL_ANIM_HEADER_BYTES);
    u8* h = o.data();
    LeWrite32(h + MDL_ANIM_OFF_VERSION, a.version);
    LeWrite32(h + MDL_ANIM_OFF_SECTIONS, a.sections);
    LeWrite32(h + MDL_ANIM_OFF_BOUNDS, u32(a.bounds.size()));
    LeWrite32(h + MDL_ANIM_OFF_SEQUENCES, u32(a.sequences.size()));
    LeWrite32(h + MDL_ANIM_OFF_BONES, u32(a.bones.size()));
    // The larger number wins: linkLocations = 3 with the single id 7 gives three records with the
    // ids 7, 0 and 0.
    const u32 links = std::max<u32>(a.linkLocations, u32(a.linkIds.size()));
    LeWrite32(h + MDL_ANIM_OFF_LINK_LOCATIONS, links);
    LeWrite32(h + MDL_ANIM_OFF_VIS_TRACKS, u32(a.visTracks.size()));
    LeWrite16(h + MDL_ANIM_OFF_VARIABLES, u16(a.variables));
    LeWrite16(h + MDL_ANIM_OFF_EVENTS, u16(a.events));
    LeWrite32(h + MDL_ANIM_OFF_SOUND_EVENTS, a.soundEvents);
    LeWrite32(h + MDL_ANIM_OFF_SOUND_TABLE, a.soundTable);
    LeWrite32(h + MDL_ANIM_OFF_TEXTURE_ANIMS, u32(a.textureAnims.size()));
    LeWrite16(h + MDL_ANIM_OFF_COLOR_TRACKS, u16(a.tracks80.size()));
    LeWrite16(h + MDL_ANIM_OFF_DEFORMERS, u16(a.deformers.size()));
    h[MDL_ANIM_OFF_SCALAR_TRACKS] = u8(a.tracks84.size());
    h[MDL_ANIM_OFF_SCALE_TRACKS] = u8(a.tracks85.size());
    h[MDL_ANIM_OFF_BYTE_TRACKS] = u8(a.tracks86.size());
    h[MDL_ANIM_OFF_QUAD_TRACKS] = u8(a.tracks87.size());
    for (u32 set : a.bounds) {
        MdlTestPut32(&o, set);
        MdlTestPutF32(&o, 10.0f);
        MdlTestPutF32(&o, 20.0f);
        MdlTestPutF32(&o, 0.0f);
    }
    for (u32 i = 0; i < links; ++i) {
        MdlTestPut32(&o, i < a.linkIds.size() ? a.linkIds[i] : 0);
        MdlTestPad(&o, MDL_LINK_LOCATION_BYTES - 4);
    }
    // All bone records come before the first key. A second pass then gives each bone its three
    // counts and, channel by channel, the times as plain words and zeroed values, without the
    // delta code of the stored form.
    for (const MdlTestBone& b : a.bones) {
        MdlTestPad(&o, MDL_BONE_OFF_FLAGS);
        MdlTestPut32(&o, b.flags);
    }
    for (const MdlTestBone& b : a.bones) {
        MdlTestPut16(&o, b.nT);
        MdlTestPut16(&o, b.nR);
        MdlTestPut16(&o, b.nS);
        for (u32 i = 0; i < b.nT; ++i) MdlTestPut32(&o, i);
        MdlTestPad(&o, size_t{b.nT} * MDL_TRANSLATION_BYTES);
        for (u32 i = 0; i < b.nR; ++i) MdlTestPut32(&o, i);
        MdlTestPad(&o, size_t{b.nR} * MDL_ROTATION_BYTES);
        for (u32 i = 0; i < b.nS; ++i) MdlTestPut32(&o, i);
        MdlTestPad(&o, size_t{b.nS} * MDL_SCALE_BYTES);
    }
    for (u32 c : a.visTracks) {
        MdlTestPut32(&o, 0);
        MdlTestPut32(&o, c);
        MdlTestPut32(&o, 1);
        for (u32 i = 0; i < c; ++i) MdlTestPut32(&o, i);
    }
    MdlTestPad(&o, size_t{a.variables} * MDL_VARIABLE_BYTES);
    // A sequence takes 23 bytes here, one more than in the stored form because of the leading
    // source byte. The two closing words, extra and loopStart there, are zero.
    for (const MdlTestSequence& s : a.sequences) {
        MdlTestPut8(&o, s.source);
        MdlTestPut32(&o, s.id);
        MdlTestPut32(&o, s.start);
        MdlTestPut32(&o, s.end);
        MdlTestPut8(&o, s.firstVariable);
        MdlTestPut8(&o, s.endVariable);
        MdlTestPut32(&o, 0);
        MdlTestPut32(&o, 0);
    }
    for (u32 k : a.deformers) {
        MdlTestPad(&o, MDL_DEFORMER_OFF_TARGETS);
        MdlTestPut32(&o, k);
        for (u32 i = 0; i < k; ++i) MdlTestPut32(&o, i + 1);
    }
    MdlTestPad(&o, size_t{a.soundEvents} * MDL_SOUND_EVENT_BYTES + size_t{a.soundTable} * MDL_SOUND_TABLE_BYTES);
    MdlTestPad(&o, a.textureAnims.size() * MDL_TEXTURE_ANIM_BYTES);
    // The keys have a pass of their own, each pair of counts standing right before the keys it
    // measures and not in the record.
    for (const auto& [n1, n2] : a.textureAnims) {
        MdlTestPut16(&o, n1);
        MdlTestPut16(&o, n2);
        MdlTestPad(&o, (size_t{n1} + n2) * MDL_TEXTURE_ANIM_KEY_BYTES);
    }
    // The five track lists carry no tag and differ in value size: 4, 4, 4, 1 and 16 bytes. Their
    // order is all that tells them apart, so it has to stay as it is.
    MdlTestPutTracks(&o, a.tracks80, 4);
    MdlTestPutTracks(&o, a.tracks84, 4);
    MdlTestPutTracks(&o, a.tracks85, 4);
    MdlTestPutTracks(&o, a.tracks86, 1);
    MdlTestPutTracks(&o, a.tracks87, 16);
    MdlTestPad(&o, size_t{a.events} * MDL_EVENT_BYTES);
    return o;
}

// A name list chunk of the given strings.
inline std::vector<u8> MdlTestWriteNames(const std::vector<std::u16string>& names) {
    std::vector<u8> o;
    MdlTestPut32(&o, u32(names.size()));
    for (const std::u16string& n : names) {
        // Characters go out as 16-bit units with a zero after each name. One name of two
        // characters makes 4 + 4 + 2 = 10 bytes with the count; an empty name is just its two zero
        // bytes.
        for (char16_t c : n) MdlTestPut16(&o, c);
        MdlTestPut16(&o, 0);
    }
    return o;
}

// A stored cloth record: positions (3 floats each, no texture sets), triangles, locked count and
// weights {vertex, byte}.
struct MdlTestStoredCloth {
    u8 flags = 0, bending = 0;
    u8 texSets = 0;  // texture pairs after each position, all zero
    u32 material = 0;
    std::vector<float> positions;
    std::vector<u16> indices;
    u16 locked = 0;
    std::vector<std::pair<u16, u8>> weights;
    // The writer copies these without a count of their own, so a test has to give the right number
    // itself.
    std::vector<u32> values;  // per-vertex values: locked count of them unless flag 0x40
    std::vector<u32> sections{0xAB};  // transform count of each section (the first list)
    std::vector<u32> transforms;      // the transform indices (the second list)
};

// A grid of n x n vertices in the plane z = 0, the first row locked with the per-vertex value given.
inline MdlTestStoredCloth MdlTestClothGrid(u32 n, u32 value) {
    // The vertices run row by row, so the one at (x, y) has the index y * n + x and the first n
    // are the row y = 0; that is why a locked count of n holds this row. For n = 3 there are 9
    // vertices and 2 x 2 x 6 = 24 indices. n may go up to 255, as the record stores the vertex
    // count in 16 bits.
    MdlTestStoredCloth c;
    for (u32 y = 0; y < n; ++y)
        for (u32 x = 0; x < n; ++x) {
            c.positions.push_back(float(x));
            c.positions.push_back(float(y));
            c.positions.push_back(0.0f);
        }
    for (u32 y = 0; y + 1 < n; ++y)
        for (u32 x = 0; x + 1 < n; ++x) {
            // a and b are neighbours in one row, d and e the two beside them in the next. The cell
            // x = 1, y = 0 of a grid with n = 3 gives the triangles 1, 2, 4 and 4, 2, 5, both
            // wound the same way.
            const u16 a = u16(y * n + x), b = u16(a + 1), d = u16(a + n), e = u16(d + 1);
            c.indices.insert(c.indices.end(), {a, b, d, d, b, e});
        }
    c.locked = u16(n);
    c.values.assign(n, value);
    return c;
}

inline std::vector<u8> MdlTestWriteStoredCloth(const MdlTestStoredCloth& c) {
    std::vector<u8> o;
    // The head is 31 bytes with no alignment gaps. It carries the counts of the lists behind it,
    // except for the per-vertex values.
    MdlTestPut32(&o, u32(c.sections.size()));    // n0
    MdlTestPut32(&o, u32(c.transforms.size()));  // n1
    MdlTestPut32(&o, c.material);
    MdlTestPut8(&o, c.flags);
    MdlTestPutF32(&o, 1.0f);
    MdlTestPut8(&o, 4);
    MdlTestPut8(&o, c.bending);
    MdlTestPut8(&o, c.texSets);
    MdlTestPut16(&o, u32(c.positions.size() / 3));
    MdlTestPut32(&o, u32(c.indices.size()));
    MdlTestPut16(&o, c.locked);
    MdlTestPut8(&o, 0);
    MdlTestPut16(&o, u32(c.weights.size()));
    for (u32 v : c.sections) MdlTestPut32(&o, v);
    for (u32 v : c.transforms) MdlTestPut32(&o, v);
    for (u32 v : c.values) MdlTestPut32(&o, v);
    for (size_t i = 0; i < c.positions.size(); ++i) {
        MdlTestPutF32(&o, c.positions[i]);
        // A vertex is three floats followed by its texture pairs at 8 bytes a set, so texSets = 1
        // makes it 20 bytes. The number of floats must be a multiple of three, as the head stores
        // a third of it as the vertex count.
        if (i % 3 == 2) MdlTestPad(&o, 8 * size_t{c.texSets});
    }
    for (u16 i : c.indices) MdlTestPut16(&o, i);
    for (const auto& [v, w] : c.weights) {
        MdlTestPut16(&o, v);
        MdlTestPut8(&o, w);
    }
    return o;
}
