// Writes the stored form of a model (stream 0) from plain descriptions, for tests, benchmarks and
// fuzz seeds: chunks 3000-3009, the 3005 source list, impostor chunks, delta-coded key times and
// rotation words, packed normals and run-coded texture coordinates. Fields not described are zero.
#pragma once
#include <cmath>
#include <string>
#include <vector>

#include "Engine/Gr/tests/GrChunkFile.h"
#include "Engine/Model/MdlFile.h"
#include "Tools/ContentKit/MdlTestWriter.h"

// ---- Key codes

// One time after a and b (a >= b, value >= a).
inline void MdlStoredPutTime(std::vector<u8>* o, u32 a, u32 b, u32 value) {
    // The code holds the distance from the time that the last two would lead to if their step
    // repeated. With a = 100 and b = 0 that is 200, so a following 200 costs the single byte 0x40.
    const u32 base = 2 * a - b;
    const bool add = value >= base;
    u32 m = add ? value - base : base - value;
    // The first byte holds the low six bits of the distance, 0x40 for a time at or past the
    // predicted one and 0x80 when more bytes follow. After a = b = 0 the time 100 gives 0xE4,
    // 0x01: 36 | 0x40 | 0x80, then 100 >> 6.
    u32 first = (m & 0x3F) | (add ? 0x40 : 0);
    m >>= 6;
    if (m) first |= 0x80;
    o->push_back(u8(first));
    for (int group = 0; group < 3 && m; ++group) {
        u32 c = m & 0x7F;
        m >>= 7;
        if (m) c |= 0x80;
        o->push_back(u8(c));
    }
    // Six bits and three groups of seven cover 27 of the 32, so at most five are left. They go out
    // as a plain byte without a continuation bit.
    if (m) o->push_back(u8(m));
}

inline void MdlStoredPutTimes(std::vector<u8>* o, const std::vector<u32>& times) {
    // Both predecessors start at zero for each list, so the first time is coded as its plain value
    // and the second against twice the first. From the third key on, evenly spaced times take one
    // byte each. The times must not decrease within a list.
    u32 a = 0, b = 0;
    for (u32 t : times) {
        MdlStoredPutTime(o, a, b, t);
        b = a;
        a = t;
    }
}

// One rotation word after p, the shorter way round.
inline void MdlStoredPutWord(std::vector<u8>* o, u16 p, u16 value) {
    // The u16 casts let both distances wrap at 65536, so the shorter one is at most 32768. From 10
    // to 65530 the way up is 65520 and the way down 16, stored as the single byte 0x50. At exactly
    // half the range the two are equal and the word is added.
    const u32 up = u16(value - p), down = u16(p - value);
    const bool subtract = down < up;
    u32 m = subtract ? down : up;
    // Here 0x40 marks a subtraction, the reverse of its sense in MdlStoredPutTime.
    u32 first = (m & 0x3F) | (subtract ? 0x40 : 0);
    m >>= 6;
    if (m) first |= 0x80;
    o->push_back(u8(first));
    if (!m) return;
    u32 second = m & 0x7F;
    m >>= 7;
    if (m) second |= 0x80;
    o->push_back(u8(second));
    // Thirteen bits are out by now and the distance has sixteen at most, so this last byte needs
    // no continuation bit. The distance 32768 comes out as 0x80, 0x80, 0x04.
    if (m) o->push_back(u8(m));
}

// ---- Geometry (chunk 3000)

struct MdlStoredMesh {
    u32 flags = 0;  // 0x02/0x04 no reduced list, 0x08/0x10 vector sets, 0x20 copied flag
    u32 material = 0;
    std::vector<u16> indices{0, 1, 2};
    std::vector<float> positions;           // 3 per vertex; empty: vertex v at (v, v % 2, 0)
    // This count, not the length of the lists, drives the loops in MdlStoredPutMesh. Positions,
    // normals and each texture set must therefore be either empty or long enough for that many
    // vertices.
    u32 vertices = 3;
    std::vector<std::pair<u16, u16>> normals;  // packed; empty: every normal +z
    // One empty inner list means one set of zero coordinates; an empty outer list means no set at
    // all.
    std::vector<std::vector<float>> texSets{std::vector<float>{}};  // per set 2 per vertex; empty: zeros
    std::vector<u16> groupCounts;
    std::vector<u8> groupValues, bones;
    std::vector<u16> fixedVertices;
};

struct MdlStoredData {
    u32 modelFlags = 0;
    float reduce1 = 0.0f, reduce2 = 0.0f;
    u32 signature0 = 0, signature1 = 0;
    u32 parts = 1;                       // zero records, unless described below
    std::vector<MdlTestPart> partRecords;  // described records (and their stages) instead
    std::vector<MdlTestStage> stages;
    u32 stageOption = 0;  // non-zero: the stages carry their blit bytes
    u32 lights = 0;
    std::vector<MdlStoredMesh> meshes;
    std::vector<u32> actionLists;  // action counts
    std::vector<u8> clothRecords;  // stored cloth records (with clothCount), after the section head
    u32 clothCount = 0;
};

// Packed normal pair of +z.
inline constexpr std::pair<u16, u16> MDL_STORED_NORMAL_UP{32768, 16384};

inline void MdlStoredPutMesh(std::vector<u8>* o, const MdlStoredMesh& m) {
    const u32 v = m.vertices, t = u32(m.texSets.size());
    MdlTestPut32(o, m.flags);
    MdlTestPut32(o, m.material);
    MdlTestPut32(o, u32(m.indices.size()));
    MdlTestPut32(o, v);
    MdlTestPut32(o, t);
    MdlTestPut32(o, u32(m.groupCounts.size()));
    MdlTestPut32(o, u32(m.bones.size()));
    MdlTestPut32(o, u32(m.fixedVertices.size()));
    for (u16 i : m.indices) MdlTestPut16(o, i);
    for (u32 i = 0; i < v; ++i)
        for (u32 k = 0; k < 3; ++k)
            MdlTestPutF32(o, m.positions.empty() ? (k == 0 ? float(i) : k == 1 ? float(i % 2) : 0.0f)
                                                 : m.positions[size_t(i) * 3 + k]);
    // Each of the two flag bits adds one more vector set, and each set repeats the normals. With
    // flags 0x18 and three vertices that makes 3 x 3 pairs, 36 bytes.
    const int sets = 1 + ((m.flags & 0x08) ? 1 : 0) + ((m.flags & 0x10) ? 1 : 0);
    for (int s = 0; s < sets; ++s)
        for (u32 i = 0; i < v; ++i) {
            const auto n = m.normals.empty() ? MDL_STORED_NORMAL_UP : m.normals[i];
            MdlTestPut16(o, n.first);
            MdlTestPut16(o, n.second);
        }
    // Runs of equal integer parts, continuing from one set into the next.
    std::vector<u16> fractions[2];
    std::vector<std::pair<u16, i16>> runs[2];
    for (u32 s = 0; s < t; ++s)
        for (u32 i = 0; i < v; ++i)
            for (int c = 0; c < 2; ++c) {
                const float value = m.texSets[s].empty() ? 0.0f : m.texSets[s][size_t(i) * 2 + c];
                // Floor, unlike truncation, keeps the fraction from going negative: -0.25 becomes
                // -1 and 0.75, stored as 49151. The integer part must fit 16 signed bits.
                const float whole = std::floor(value);
                fractions[c].push_back(u16(std::lround((value - whole) * 65535.0f)));
                // A run ends where the integer part changes or its 16-bit length is full. The new
                // one starts at length zero and the increment below counts the present vertex. The
                // coordinates 0.5, 0.25, 1.5 give a run of two for 0 and a run of one for 1.
                if (runs[c].empty() || runs[c].back().second != i16(whole) || runs[c].back().first == 0xFFFF)
                    runs[c].push_back({0, i16(whole)});
                ++runs[c].back().first;
            }
    // The run counts, lengths and integer parts each put the whole first coordinate before the
    // second; only the fractions after them alternate between the two.
    MdlTestPut16(o, u32(runs[0].size()));
    MdlTestPut16(o, u32(runs[1].size()));
    for (int c = 0; c < 2; ++c)
        for (const auto& r : runs[c]) MdlTestPut16(o, r.first);
    for (int c = 0; c < 2; ++c)
        for (const auto& r : runs[c]) MdlTestPut16(o, u16(r.second));
    for (size_t i = 0; i < fractions[0].size(); ++i) {
        MdlTestPut16(o, fractions[0][i]);
        MdlTestPut16(o, fractions[1][i]);
    }
    for (u16 g : m.groupCounts) MdlTestPut16(o, g);
    o->insert(o->end(), m.groupValues.begin(), m.groupValues.end());
    o->insert(o->end(), m.bones.begin(), m.bones.end());
    for (u16 f : m.fixedVertices) {
        MdlTestPut16(o, f);
        MdlTestPad(o, MDL_FIXED_VERTEX_BYTES - 2);
    }
}

inline std::vector<u8> MdlStoredWriteData(const MdlStoredData& d) {
    std::vector<u8> o(MDL_STORED_DATA_HEADER_BYTES);
    u32 sections = 0;
    if (d.lights) sections |= MDL_SECTION_LIGHTS;
    if (!d.meshes.empty()) sections |= MDL_SECTION_MESHES;
    if (!d.actionLists.empty()) sections |= MDL_SECTION_ACTION_LISTS;
    if (d.clothCount) sections |= MDL_SECTION_CLOTH;
    LeWrite32(o.data() + MDL_DATA_OFF_VERSION, MDL_FORMAT_VERSION);
    LeWrite32(o.data() + MDL_DATA_OFF_SECTIONS, sections);
    LeWrite32(o.data() + MDL_DATA_OFF_SIGNATURE0, d.signature0);
    LeWrite32(o.data() + MDL_DATA_OFF_SIGNATURE1, d.signature1);
    o[MDL_DATA_OFF_PARTS] = u8(d.partRecords.empty() ? d.parts : d.partRecords.size());
    o[MDL_DATA_OFF_STAGES] = u8(d.stages.size());
    LeWrite32(o.data() + MDL_DATA_OFF_STAGE_OPTION, d.stageOption);
    LeWrite32(o.data() + MDL_DATA_OFF_MODEL_FLAGS, d.modelFlags);
    LeWriteF32(o.data() + MDL_DATA_OFF_LOD_REDUCE1, d.reduce1);
    LeWriteF32(o.data() + MDL_DATA_OFF_LOD_REDUCE2, d.reduce2);
    // In this form the light count leads its section, whereas MdlTestWriteData keeps it in the
    // header.
    if (d.lights) {
        MdlTestPut32(&o, d.lights);
        MdlTestPad(&o, size_t{d.lights} * MDL_LIGHT_BYTES);
    }
    // Stages go out only along with described part records, while the header counts them either
    // way, so a test that gives stages must give partRecords too.
    if (d.partRecords.empty())
        MdlTestPad(&o, size_t{d.parts} * MDL_PART_BYTES);
    else
        MdlTestPutParts(&o, d.partRecords, d.stages, d.stageOption != 0);
    if (d.clothCount) {
        MdlTestPut32(&o, u32(d.clothRecords.size()));
        MdlTestPut32(&o, d.clothCount);
        o.insert(o.end(), d.clothRecords.begin(), d.clothRecords.end());
    }
    if (!d.meshes.empty()) {
        MdlTestPut32(&o, u32(d.meshes.size()));
        for (const MdlStoredMesh& m : d.meshes) MdlStoredPutMesh(&o, m);
    }
    if (!d.actionLists.empty()) {
        MdlTestPut32(&o, u32(d.actionLists.size()));
        for (u32 n : d.actionLists) {
            MdlTestPut32(&o, n);
            MdlTestPad(&o, size_t{n} * MDL_ACTION_BYTES);
        }
    }
    return o;
}

// ---- Skeleton and animation (chunk 3001)

struct MdlStoredBone {
    float pivot[3] = {0, 0, 0};
    u32 flags = 0;
    std::vector<u32> translationTimes, rotationTimes, scaleTimes;
    std::vector<u16> rotationWords;  // three per rotation key (x, y, z)
};
struct MdlStoredSequence {
    u32 id = 1, start = 0, end = 100;
    u8 firstVariable = 0, endVariable = 0;
    u32 extra = 0, loopStart = 0;
};
struct MdlStoredSound {
    i32 time = 0;
    u32 sequenceId = 1;
    // Written as one byte unless wideSounds is set, so a value above 255 needs that switch.
    u16 subIndex = 0;
    u8 name = 0;
    u32 parameter = 0;
};
struct MdlStoredEvent {
    i32 time = 0;
    u8 kind = 0, index = 0;
};
struct MdlStoredAnim {
    // This can force a section that has no content: a bit tested in MdlStoredWriteAnim then brings
    // a zero count at its place in the chunk. Bits without a list of their own here, such as
    // 0x4000 and 0x400, are reached in this way alone.
    u32 sectionsExtra = 0;  // section flags added to those the content implies
    u32 modelSignature = 0, visSignature = 0, collisionWord = 0;
    std::vector<u32> bounds;  // set numbers
    std::vector<u32> linkIds;  // link locations of these ids at the origin
    std::vector<MdlStoredBone> bones{MdlStoredBone{}};
    std::vector<u32> variableValues;  // keys are their index
    std::vector<MdlStoredSequence> sequences{MdlStoredSequence{}};
    std::vector<MdlStoredSound> sounds;
    bool wideSounds = false;
    u32 soundTable = 0;
    std::vector<std::vector<u32>> textureAnimTimes;  // per record: the times of both key lists
    std::vector<MdlStoredEvent> events;
    std::vector<u32> visTracks;  // key counts
};

// Bounds and sequences are counted in the header and have no section bit here; the other lists
// follow their bit and lead with a count. The blocks come in a fixed order that differs from the
// order of the bit values, so a new one must go in at its proper place.
inline std::vector<u8> MdlStoredWriteAnim(const MdlStoredAnim& a) {
    std::vector<u8> o(MDL_STORED_ANIM_HEADER_BYTES);
    u32 sections = a.sectionsExtra;
    if (!a.linkIds.empty()) sections |= 0x08;
    if (!a.bones.empty()) sections |= 0x10;
    if (!a.variableValues.empty()) sections |= 0x100;
    if (!a.sounds.empty() || a.soundTable) sections |= 0x200;
    if (!a.textureAnimTimes.empty()) sections |= 0x20;
    if (!a.events.empty()) sections |= 0x8000;
    if (!a.visTracks.empty()) sections |= 0x80;
    LeWrite32(o.data() + MDL_ANIM_OFF_VERSION, MDL_FORMAT_VERSION);
    LeWrite32(o.data() + MDL_ANIM_OFF_SECTIONS, sections);
    LeWrite32(o.data() + MDL_ANIM_OFF_MODEL_SIGNATURE, a.modelSignature);
    LeWrite32(o.data() + MDL_ANIM_OFF_VIS_SIGNATURE, a.visSignature);
    LeWrite32(o.data() + MDL_ANIM_OFF_BOUNDS, u32(a.bounds.size()));
    LeWrite32(o.data() + MDL_ANIM_OFF_SEQUENCES, u32(a.sequences.size()));
    LeWrite32(o.data() + MDL_ANIM_OFF_COLLISION_WORD, a.collisionWord);
    for (u32 set : a.bounds) {
        MdlTestPut32(&o, set);
        MdlTestPutF32(&o, 10.0f);
        MdlTestPutF32(&o, 20.0f);
        MdlTestPutF32(&o, 0.0f);
    }
    // The bit is tested and not the list, so that a section forced through sectionsExtra still
    // gets its count.
    if (sections & 0x08) {
        MdlTestPut32(&o, u32(a.linkIds.size()));
        for (u32 id : a.linkIds) {
            MdlTestPut32(&o, id);
            MdlTestPad(&o, MDL_LINK_LOCATION_BYTES - 4);
        }
    }
    if (sections & 0x10) {
        MdlTestPut32(&o, u32(a.bones.size()));
        MdlTestPut32(&o, 0);
        for (const MdlStoredBone& b : a.bones) {
            for (float p : b.pivot) MdlTestPutF32(&o, p);
            MdlTestPut32(&o, b.flags);
            MdlTestPut16(&o, u32(b.translationTimes.size()));
            MdlTestPut16(&o, u32(b.rotationTimes.size()));
            MdlTestPut16(&o, u32(b.scaleTimes.size()));
            MdlStoredPutTimes(&o, b.translationTimes);
            for (size_t i = 0; i < b.translationTimes.size() * 3; ++i) MdlTestPutF32(&o, float(i));
            MdlStoredPutTimes(&o, b.rotationTimes);
            // Each axis is coded against its own last word, starting from zero in every bone. The
            // keys (1, 2, 3) and (1, 2, 4) give the bytes 1, 2, 3, 0, 0, 1. rotationWords must
            // hold three words per rotation time.
            u16 prev[3] = {0, 0, 0};
            for (size_t i = 0; i < b.rotationTimes.size(); ++i)
                for (int k = 0; k < 3; ++k) {
                    const u16 w = b.rotationWords[i * 3 + k];
                    MdlStoredPutWord(&o, prev[k], w);
                    prev[k] = w;
                }
            MdlStoredPutTimes(&o, b.scaleTimes);
            for (size_t i = 0; i < b.scaleTimes.size() * 3; ++i) MdlTestPutF32(&o, 1.0f);
        }
    }
    if (sections & 0x100) {
        MdlTestPut32(&o, u32(a.variableValues.size()));
        for (u32 v : a.variableValues) MdlTestPut32(&o, v);
        for (size_t i = 0; i < a.variableValues.size(); ++i) MdlTestPut8(&o, u32(i));
    }
    for (const MdlStoredSequence& s : a.sequences) {
        MdlTestPut32(&o, s.id);
        MdlTestPut32(&o, s.start);
        MdlTestPut32(&o, s.end);
        MdlTestPut8(&o, s.firstVariable);
        MdlTestPut8(&o, s.endVariable);
        MdlTestPut32(&o, s.extra);
        MdlTestPut32(&o, s.loopStart);
    }
    if (sections & 0x4000) MdlTestPut32(&o, 0);
    if (sections & 0x200) {
        // The low half of the word is the number of events and 0x10000 says that the sub-indices
        // take two bytes: two wide events give 0x10002. The number has to stay below 0x10000 to
        // keep clear of that bit.
        MdlTestPut32(&o, u32(a.sounds.size()) | (a.wideSounds ? 0x10000 : 0));
        MdlTestPut32(&o, a.soundTable);
        for (const MdlStoredSound& s : a.sounds) {
            MdlTestPut32(&o, u32(s.time));
            MdlTestPut32(&o, s.sequenceId);
            if (a.wideSounds)
                MdlTestPut16(&o, s.subIndex);
            else
                MdlTestPut8(&o, s.subIndex);
            MdlTestPut8(&o, s.name);
            MdlTestPut32(&o, s.parameter);
            MdlTestPad(&o, 6);
        }
        for (u32 i = 0; i < a.soundTable; ++i) {
            MdlTestPut32(&o, 0);
            MdlTestPut32(&o, 0);
            MdlTestPut32(&o, i);
        }
    }
    if (sections & 0x40) MdlTestPut32(&o, 0);
    if (sections & 0x20) {
        MdlTestPut32(&o, u32(a.textureAnimTimes.size()));
        MdlTestPut32(&o, 0);
        // Each record is followed at once by its two counts and key lists, whereas
        // MdlTestWriteAnim writes all records before the first key.
        for (const std::vector<u32>& times : a.textureAnimTimes) {
            MdlTestPad(&o, MDL_TEXTURE_ANIM_BYTES);
            MdlTestPut16(&o, u32(times.size()));
            MdlTestPut16(&o, u32(times.size()));
            for (int list = 0; list < 2; ++list) {
                MdlStoredPutTimes(&o, times);
                MdlTestPad(&o, times.size() * 12);
            }
        }
    }
    // Three empty lists, not in ascending order of their bits: 0x2000 comes before 0x1000.
    for (u32 flag : {0x800u, 0x2000u, 0x1000u})
        if (sections & flag) MdlTestPut32(&o, 0);
    if (sections & 0x8000) {
        MdlTestPut32(&o, u32(a.events.size()));
        for (const MdlStoredEvent& e : a.events) MdlTestPut32(&o, u32(e.time));
        for (const MdlStoredEvent& e : a.events) MdlTestPut8(&o, e.kind);
        for (const MdlStoredEvent& e : a.events) MdlTestPut8(&o, e.index);
    }
    if (sections & 0x80) {
        MdlTestPut32(&o, u32(a.visTracks.size()));
        for (u32 c : a.visTracks) {
            MdlTestPut32(&o, 0);
            MdlTestPut32(&o, c);
            MdlTestPut32(&o, 1);
            for (u32 i = 0; i < c; ++i) MdlTestPut32(&o, i);
        }
    }
    if (sections & 0x400) MdlTestPut32(&o, 0);
    return o;
}

// ---- Lists and the whole file

// A stored list chunk: the version word, then the name list (3003, 3004, 3008, 3009) or, with
// count first, the source list (3005).
inline std::vector<u8> MdlStoredWriteList(const std::vector<std::u16string>& names, u32 version = 1) {
    std::vector<u8> o;
    MdlTestPut32(&o, version);
    const std::vector<u8> list = MdlTestWriteNames(names);
    o.insert(o.end(), list.begin(), list.end());
    return o;
}

using MdlStoredChunks = std::vector<std::pair<u32, std::vector<u8>>>;

// A stored model file of geometry, skeleton and any further chunks.
inline std::vector<u8> MdlStoredWriteFile(u32 type, const MdlStoredData& d, const MdlStoredAnim& a,
                                          const MdlStoredChunks& more = {}) {
    // Further chunks are appended as given, with no look at the ids already there: one with the id
    // of the geometry or the skeleton is a second entry and doesn't replace the first.
    MdlStoredChunks chunks = {{MDL_CHUNK_STORED_DATA, MdlStoredWriteData(d)}, {MDL_CHUNK_STORED_ANIM, MdlStoredWriteAnim(a)}};
    chunks.insert(chunks.end(), more.begin(), more.end());
    return GrTestChunkFile(type, chunks);
}
