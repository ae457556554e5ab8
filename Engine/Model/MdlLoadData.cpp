// Chunk 4000 into the model data: first every index that later steps trust is checked against the
// walked layout, then the sections are copied and converted.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Model/MdlDecompCloth.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlFvf.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlLoadInternal.h"

namespace {

// Stage flags the gate reads after conversion.
constexpr u32 STAGE_FLAG_NO_TEXTURE = 0x200000;  // the stage needs no texture of the list
constexpr u32 STAGE_FLAG_SLOT_TRANSFORM = 0x800;
// Either bit is enough: BuildParts tests the mask against zero, so one stage with 0x20 or 0x40
// marks its whole part with PART_WORD_COLOR_ANIM.
constexpr u32 STAGE_FLAG_COLOR_ANIM = 0x20 | 0x40;
// A texture byte holds an index in its low seven bits and a flag in bit 0x80 that is handed to the
// blit id conversion. The byte 0x83 is index 3 with the flag set.
constexpr u32 STAGE_TEXTURE_INDEX_MASK = 0x7F;
constexpr u32 STAGE_TEXTURE_FLAG = 0x80;
constexpr u32 BLIT_ID_NONE = 6;  // every stage of a file without blit ids
constexpr u32 PART_WORD_COLOR_ANIM = 0x1;
constexpr u32 PART_WORD_EMITTER = 0x8;
constexpr u32 SORT_ORDER_EMITTER = 15;  // what an emitter's part of sort order 0 or 11 gets
constexpr u32 EFFECT_VALUE_PROJECTION = 0x1;
// Header model flags that become model data flags.
constexpr u32 HEADER_FLAG_1000 = 0x1000, HEADER_FLAG_ENVIRONMENT = 0x8000, HEADER_FLAG_PROJECTION = 0x10000;

// Where the columns of the part section lie: after the part records, S entries each.
struct StageColumns {
    // The members point into the chunk and own nothing, so they are good only until ModelDataLoad
    // releases it.
    const u8* flags;    // u16
    const u8* sources;  // i8
    const u8* values;   // u32
    const u8* ops;
    const u8* textures;
    const u8* blits;  // null without blit ids
};

// Each column is s entries of its own width, so the offsets are running sums of 2, 1, 4, 1 and 1
// bytes per stage. With s = 3 the flags start at 0, sources at 6, values at 9, ops at 21, textures
// at 24 and blits at 27. The values can therefore lie unaligned and have to be read through
// LeRead32.
StageColumns Stages(const u8* b, const MdlDataLayout& l) {
    const u8* p = b + l.partSpan.offset + l.parts * MDL_PART_BYTES;
    const u32 s = l.stages;
    return {p, p + 2 * s, p + 3 * s, p + 7 * s, p + 8 * s, l.stageOption ? p + 9 * s : nullptr};
}

// The effect section after its records: stages, constants with their names, values.
struct EffectColumns {
    const u8* stageFlags;  // u16
    // One byte per stage, laid out like the texture byte of a plain stage: bit 0x80 goes to the
    // blit id conversion.
    const u8* stageValues;
    const u8* stageBlits;  // null without blit ids
    const u8* constantFirst;
    const u8* constantSecond;
    const u8* names;  // K terminated names back to back
    const u8* valueFirst;
    const u8* valueSecond;
};

// The columns up to the names have fixed widths, but the names do not, so the start of the value
// columns is found by stepping over all k names. With k = 0 the loop does nothing and names equals
// valueFirst.
EffectColumns Effects(const u8* b, const MdlDataLayout& l) {
    EffectColumns c{};
    const u8* p = b + l.effectPartSpan.offset + l.effectParts * MDL_EFFECT_PART_BYTES;
    const u32 r = l.effectStages, k = l.constants, v = l.effectValues;
    c.stageFlags = p;
    c.stageValues = p + 2 * r;
    c.stageBlits = l.stageOption ? p + 3 * r : nullptr;
    p += r * (MDL_EFFECT_STAGE_BYTES + (l.stageOption ? 1 : 0));
    c.constantFirst = p;
    c.constantSecond = p + 4 * k;
    p += k * MDL_CONSTANT_WORDS_BYTES;
    c.names = p;
    for (u32 i = 0; i < k; ++i)
        p += std::strlen(reinterpret_cast<const char*>(p)) + 1;  // the walk found each end
    // The values begin right after the last name's terminator, at whatever alignment that gives.
    // BuildEffects also relies on this: it takes valueFirst minus names as the byte length of the
    // name block.
    c.valueFirst = p;
    c.valueSecond = p + 4 * v;
    return c;
}

// Bytes of one animated light record (the walk checked them).
u64 AnimLightBytes(const u8* r) {
    const u64 k2 = LeRead32(r + MDL_ANIM_LIGHT_OFF_KEYS);
    // The first count is widened before the additions, so the sum of three 32-bit counts cannot
    // wrap.
    const u64 k345 = u64{LeRead32(r + MDL_ANIM_LIGHT_OFF_KEYS + 4)} +
                     LeRead32(r + MDL_ANIM_LIGHT_OFF_KEYS + 8) + LeRead32(r + MDL_ANIM_LIGHT_OFF_KEYS + 12);
    return MDL_ANIM_LIGHT_HEAD_BYTES + 7 * k2 + 8 * k345;
}

// A mesh record's parts (the walk checked them).
struct MeshView {
    u32 n0, vertices, format, groups, bones;
    const u8* indices0;
    const u8* vertexBytes;
    const u8* groupValues;
    const u8* boneNumbers;
    u64 size;
};

// Takes a record whose format word is still the one of the model file, because it converts that
// word to find the vertex stride. BuildGeometry overwrites the word in its copies, so this must
// not be used on them afterwards.
MeshView Mesh(const u8* h) {
    MeshView m{};
    m.n0 = LeRead32(h + MDL_MESH_OFF_INDICES0);
    const u32 n1 = LeRead32(h + MDL_MESH_OFF_INDICES1), n2 = LeRead32(h + MDL_MESH_OFF_INDICES2);
    m.vertices = LeRead32(h + MDL_MESH_OFF_VERTICES);
    m.format = LeRead32(h + MDL_MESH_OFF_FORMAT);
    m.groups = LeRead32(h + MDL_MESH_OFF_GROUPS);
    m.bones = LeRead32(h + MDL_MESH_OFF_BONES);
    const u64 fixed = LeRead32(h + MDL_MESH_OFF_FIXED);
    // A list is stored again only when its count differs from the one before it, and the third is
    // compared with the second, not the first. Counts 300, 300, 120 give 420 stored indices; 300,
    // 120, 300 give 720. The vertices start after all of them.
    u64 indices = m.n0;
    if (n1 != m.n0) indices += n1;
    if (n2 != n1) indices += n2;
    m.indices0 = h + MDL_MESH_HEAD_BYTES;
    m.vertexBytes = m.indices0 + 2 * indices;
    m.groupValues = m.vertexBytes + u64{m.vertices} * GrFvfGetStride(MdlFvfToRenderer(m.format));
    m.boneNumbers = m.groupValues + 4 * u64{m.groups};
    m.size = u64(m.boneNumbers - h) + 4 * u64{m.bones} + fixed * MDL_FIXED_VERTEX_BYTES;
    return m;
}

// Copies instead of casting the pointer, since the words in the chunk may be unaligned and are
// little-endian whatever the host is.
std::vector<u32> Words(const u8* p, u32 count) {
    std::vector<u32> out(count);
    for (u32 i = 0; i < count; ++i) out[i] = LeRead32(p + 4 * u64{i});
    return out;
}

std::vector<u16> Indices(const u8* p, u32 count) {
    std::vector<u16> out(count);
    for (u32 i = 0; i < count; ++i) out[i] = LeRead16(p + 2 * u64{i});
    return out;
}

// The count is of positions, not floats: 5 positions read 15 floats, or 60 bytes.
std::vector<float> Positions(const u8* p, u32 count) {
    std::vector<float> out(3 * size_t{count});
    for (size_t i = 0; i < out.size(); ++i) out[i] = LeReadF32(p + 4 * i);
    return out;
}

// The arrays of a bloated cloth record (the size rule checked them).
struct ClothView {
    u32 vertices, indexCount, simVertices, simIndexCount, edges1, edges2, bindings, weights;
    u32 vertexStride;
    const u8* vertexRecords;  // each a position, then the texture coordinates
    const u8* indices;
    const u8* weightList;
    const u8* edgeList1;
    const u8* edgeList2;
    const u8* simIndices;
    // Three u16 simulated vertex numbers per binding. The three floats of each binding lie in a
    // block directly before this one, which ClothNumbersFit reaches by stepping back 12 bytes per
    // binding.
    const u8* bindingVertices;
};

// Finds each array by adding up the sizes of those before it, so the order of the steps on q is
// the order in the record. Counts are widened to u64 before they are multiplied, which keeps large
// ones from wrapping.
ClothView Cloth(const u8* p) {
    ClothView c{};
    const u64 n0 = LeRead32(p + MDL_CLOTH_OFF_N0), n1 = LeRead32(p + MDL_CLOTH_OFF_N1);
    c.vertices = LeRead16(p + MDL_CLOTH_OFF_VERTICES);
    const u32 locked = LeRead32(p + MDL_CLOTH_OFF_LOCKED), t = p[MDL_CLOTH_OFF_TEX_SETS];
    // The last block of words before the vertex records has one word per vertex when the flag is
    // set, otherwise one per locked vertex. A wrong choice here would shift every array after it.
    const u64 values = (p[MDL_CLOTH_OFF_FLAGS] & MDL_CLOTH_FLAG_ALL_VALUES) ? c.vertices : locked;
    c.indexCount = LeRead32(p + MDL_CLOTH_OFF_INDICES);
    c.simVertices = LeRead16(p + MDL_CLOTH_OFF_SIM_VERTICES);
    c.simIndexCount = LeRead32(p + MDL_CLOTH_OFF_SIM_INDICES);
    c.edges1 = LeRead16(p + MDL_CLOTH_OFF_EDGES1);
    c.edges2 = LeRead16(p + MDL_CLOTH_OFF_EDGES2);
    // The vertices past the simulated ones are each bound to the simulated mesh, unless the flag
    // says there is no simulation. With 100 vertices and 40 simulated there are 60 bindings. The
    // subtraction is unsigned and needs simVertices to be no larger than vertices.
    c.bindings = (p[MDL_CLOTH_OFF_FLAGS] & MDL_CLOTH_FLAG_UNSIMULATED) ? 0 : c.vertices - c.simVertices;
    c.weights = LeRead16(p + MDL_CLOTH_OFF_WEIGHTS);
    // A position is 12 bytes and each texture coordinate set adds 8, so two sets make a stride of
    // 28.
    c.vertexStride = 12 + 8 * t;
    c.vertexRecords = p + MDL_CLOTH_HEAD_BYTES + 4 * (n0 + n1 + values);
    const u8* q = c.vertexRecords + u64{c.vertices} * c.vertexStride;
    c.indices = q;
    // The spare blocks lie between the indices and the weights. Nothing here reads them, but they
    // must be counted to reach the weights.
    q += 2 * u64{c.indexCount} + u64{MDL_CLOTH_SPARE_BYTES} * LeRead32(p + MDL_CLOTH_OFF_SPARES);
    c.weightList = q;
    q += 4 * u64{c.weights};
    c.edgeList1 = q;
    // Eight bytes per edge, stored as two blocks: all the 4-byte vertex pairs, then all the 4-byte
    // rest lengths. With 10 edges the lengths start at byte 40 of the list.
    q += 8 * u64{c.edges1};
    c.edgeList2 = q;
    q += 8 * u64{c.edges2};
    c.simIndices = q;
    q += 2 * u64{c.simIndexCount} + 12 * u64{c.bindings};
    c.bindingVertices = q;
    return c;
}

// Edges are (u16, u16) pairs, the rest lengths after them.
bool EdgesBelow(const u8* p, u32 count, u32 limit) {
    return MdlIndicesBelow(p, 2 * u64{count}, limit);
}

// Positions as a geoset takes them: finite and inside the range its bounds square safely.
bool PositionFits(const u8* p) {
    for (u32 k = 0; k < 3; ++k) {
        const float v = LeReadF32(p + 4 * k);
        // Both tests are needed: a NaN compares false with the limit and would pass the second one
        // alone.
        if (!std::isfinite(v) || std::fabs(v) > GR_GEOSET_POSITION_LIMIT) return false;
    }
    return true;
}

bool FloatsFinite(const u8* p, u64 count) {
    for (u64 i = 0; i < count; ++i)
        if (!std::isfinite(LeReadF32(p + 4 * i))) return false;
    return true;
}

// Every number the simulation moves the particles by: one that is not finite would carry into the
// positions and the bound the renderer takes of them.
bool ClothNumbersFit(const ClothView& c) {
    // Looks at the first 12 bytes of each vertex record, the position; the texture coordinates
    // behind it are not tested.
    for (u32 i = 0; i < c.vertices; ++i)
        if (!PositionFits(c.vertexRecords + u64{i} * c.vertexStride)) return false;
    // The rest lengths start 4 bytes per edge into each list, after the vertex pairs, which are
    // integers and are checked in GateCloth instead.
    return FloatsFinite(c.weightList, c.weights) && FloatsFinite(c.edgeList1 + 4 * u64{c.edges1}, c.edges1) &&
           FloatsFinite(c.edgeList2 + 4 * u64{c.edges2}, c.edges2) &&
           FloatsFinite(c.bindingVertices - 12 * u64{c.bindings}, 3 * u64{c.bindings});
}

// Tests the single header fields first and builds the view of the arrays only after they pass. A
// material number counts the plain parts and then the effect parts.
u32 GateCloth(const u8* r, u32 materials) {
    const u32 iterations = r[MDL_CLOTH_OFF_ITERATIONS];
    const float factor = LeReadF32(r + MDL_CLOTH_OFF_WEIGHT_FACTOR);
    if (iterations < 1 || iterations > MDL_CLOTH_ITERATIONS_MAX) return MDL_ERR_CLOTH;
    // Minus zero compares equal to zero and is refused too, while NaN does not and is caught by
    // the finiteness test.
    if (factor == 0.0f || !std::isfinite(factor)) return MDL_ERR_CLOTH;
    if (LeRead32(r + MDL_CLOTH_OFF_MATERIAL) >= materials) return MDL_ERR_CLOTH;
    const ClothView c = Cloth(r);
    // Two limits apply. The drawn indices and the first edge list may name any vertex; the second
    // edge list, the simulation triangles and the binding numbers must name simulated vertices,
    // which come first.
    if (!MdlIndicesBelow(c.indices, c.indexCount, c.vertices) ||
        !EdgesBelow(c.edgeList1, c.edges1, c.vertices) || !EdgesBelow(c.edgeList2, c.edges2, c.simVertices) ||
        !MdlIndicesBelow(c.simIndices, c.simIndexCount, c.simVertices) ||
        !MdlIndicesBelow(c.bindingVertices, 3 * u64{c.bindings}, c.simVertices) || !ClothNumbersFit(c))
        return MDL_ERR_CLOTH;
    return MDL_OK;
}

// projection is both input and output: it arrives holding the header's flag and is raised by any
// plain stage that needs the projection slot. The effect values are tested against the result, so
// the stage loop must run before theirs.
u32 GateParts(const u8* b, const MdlDataLayout& l, u32 textureNames, u32 materialNames, bool* projection) {
    const u8* parts = b + l.partSpan.offset;
    for (u32 i = 0; i < l.parts; ++i) {
        const u8* p = parts + i * MDL_PART_BYTES;
        if (p[MDL_PART_OFF_STAGE_KIND] > MDL_STAGE_KIND_MAX) return MDL_ERR_PARTS;
        // The stage kind maximum is inclusive, while the stage count limit is exclusive.
        if (p[MDL_PART_OFF_STAGE_COUNT] >= MDL_PART_STAGES_LIMIT) return MDL_ERR_PARTS;
    }
    const StageColumns s = Stages(b, l);
    for (u32 i = 0; i < l.stages; ++i) {
        // The byte is signed: 0xFF reads as -1. Negative sources are special ones and must carry
        // the value 0, which the next test enforces along with the lowest source allowed.
        const i32 source = i8(s.sources[i]);
        const u32 flags = MdlConvertStageFlags(LeRead16(s.flags + 2 * i));
        if (source < MDL_STAGE_SOURCE_MIN || (source < 0 && LeRead32(s.values + 4 * i) != 0))
            return MDL_ERR_PARTS;
        // With 4 texture names the byte 0x83 passes as index 3 and 0x84 fails, unless the
        // converted flags say the stage uses no texture from the list.
        if ((s.textures[i] & STAGE_TEXTURE_INDEX_MASK) >= textureNames && !(flags & STAGE_FLAG_NO_TEXTURE))
            return MDL_ERR_PARTS;
        // BuildParts sets MODEL_DATA_FLAG_PROJECTION by this same condition. The two must stay
        // alike, or the gate would accept effect values whose slot is not there.
        if (source < 0 && !(flags & STAGE_FLAG_SLOT_TRANSFORM)) *projection = true;
    }
    const u8* effects = b + l.effectPartSpan.offset;
    u32 bindings = 0, references = 0;
    for (u32 i = 0; i < l.effectParts; ++i) {
        const u8* e = effects + i * MDL_EFFECT_PART_BYTES;
        if (e[MDL_EFFECT_PART_OFF_MATERIAL_NAME] >= materialNames) return MDL_ERR_PARTS;
        bindings += e[MDL_EFFECT_PART_OFF_BINDINGS];
        references += e[MDL_EFFECT_PART_OFF_REFERENCES];
    }
    // The per-part counts divide up the shared columns, so they must add up exactly: parts with 2
    // and 3 bindings need 5 effect stages.
    if (bindings != l.effectStages || references != l.effectValues) return MDL_ERR_PARTS;
    // A reference without an id takes an extra slot: the projection slot exists only with flag 0x8
    // (the environment slot comes with every such reference).
    const EffectColumns c = Effects(b, l);
    for (u32 i = 0; i < l.effectValues; ++i)
        if (LeRead32(c.valueSecond + 4 * i) == 0 &&
            (LeRead32(c.valueFirst + 4 * i) & EFFECT_VALUE_PROJECTION) && !*projection)
            return MDL_ERR_PARTS;
    return MDL_OK;
}

// Runs the renderer's own geoset check over each mesh and each position-only geoset. The arrays
// are copied to aligned vectors first, and a nonzero result from the check refuses the chunk.
u32 GateMeshes(const u8* b, const MdlDataLayout& l) {
    const u8* p = b + l.meshSpan.offset;
    // Meshes without bone numbers follow transform 0, the default one.
    const u32 transforms = std::max<u32>(l.maxMeshBone, 1);
    for (u32 i = 0; i < l.meshes; ++i) {
        const MeshView m = Mesh(p);
        const std::vector<u32> groups = Words(m.groupValues, m.groups);
        const std::vector<u32> bones = Words(m.boneNumbers, m.bones);
        const std::vector<u16> indices = Indices(m.indices0, m.n0);
        // An empty list goes in as null, since data() of an empty vector may return any pointer
        // value.
        if (GrGeosetCheckData(m.vertices, MdlFvfToRenderer(m.format), m.vertexBytes, m.n0, indices.data(),
                              m.groups, m.groups ? groups.data() : nullptr, m.bones,
                              m.bones ? bones.data() : nullptr, transforms))
            return MDL_ERR_MESHES;
        p += m.size;
    }
    p = b + l.posGeosetSpan.offset;
    for (u32 i = 0; i < l.posGeosets; ++i) {
        // The record starts with the index count and then the position count. The indices come
        // first, so the positions start 2 * n bytes after the head.
        const u32 n = LeRead32(p), m = LeRead32(p + 4);
        const std::vector<float> positions = Positions(p + MDL_POS_GEOSET_HEAD_BYTES + 2 * u64{n}, m);
        const std::vector<u16> indices = Indices(p + MDL_POS_GEOSET_HEAD_BYTES, n);
        if (GrGeosetCheckData(m, GR_FVF_POSITION, positions.data(), n, indices.data(), 0, nullptr, 0, nullptr,
                              1))
            return MDL_ERR_MESHES;
        p += MDL_POS_GEOSET_HEAD_BYTES + 2 * u64{n} + u64{m} * MDL_POSITION_BYTES;
    }
    return MDL_OK;
}

u32 GateActions(const u8* b, const MdlDataLayout& l) {
    // Part actions index one numbering that runs across all five kinds of render part, so the
    // limit is their sum.
    const u32 renderParts = l.meshes + l.emitters + l.clothRecords + l.lightning + l.streaks;
    const u8* p = b + l.actionSpan.offset;
    for (u32 i = 0; i < l.actionLists; ++i) {
        const u32 n = LeRead32(p);
        p += 4;
        // The record step sits in the loop header so that the continue for link locations still
        // moves p to the next action.
        for (u32 k = 0; k < n; ++k, p += MDL_ACTION_BYTES) {
            const u32 kind = LeRead32(p), index = LeRead32(p + 4);
            u32 limit = 0;
            switch (kind) {
                case MDL_ACTION_PART:
                case MDL_ACTION_PART_ALT:
                    limit = renderParts;
                    break;
                case MDL_ACTION_LIGHT:
                    limit = l.lights;
                    break;
                case MDL_ACTION_EMITTER:
                    limit = l.emitters;
                    break;
                case MDL_ACTION_LINK_LOCATION:
                    // A link location's second word is not an index into this chunk, so no limit
                    // is applied to it.
                    continue;
                case MDL_ACTION_CLOTH:
                    limit = l.clothRecords;
                    break;
                default:
                    return MDL_ERR_ACTIONS;
            }
            if (index >= limit) return MDL_ERR_ACTIONS;
        }
    }
    return MDL_OK;
}

// Every index of the chunk that later steps trust, in the order of the sections.
u32 GateData(const u8* b, const MdlDataLayout& l, u32 textureNames, u32 materialNames) {
    const u8* light = b + l.animLightSpan.offset;
    for (u32 i = 0; i < l.animLights; ++i) {
        const u32 number = LeRead32(light + MDL_ANIM_LIGHT_OFF_NUMBER);  // counted from 1
        if (number == 0 || number > l.lights) return MDL_ERR_LIGHTS;
        light += AnimLightBytes(light);
    }
    // Starts from the header's flag because that alone also gives the model a projection slot;
    // GateParts can only raise it.
    bool projection = (LeRead32(b + MDL_DATA_OFF_MODEL_FLAGS) & HEADER_FLAG_PROJECTION) != 0;
    if (u32 e = GateParts(b, l, textureNames, materialNames, &projection)) return e;
    // Material numbers run through the plain parts and then the effect parts. With 5 parts and 2
    // effect parts, 0 to 4 are plain, 5 and 6 are effect parts 0 and 1, and 7 is refused.
    // BuildEmitters splits the number the same way.
    const u32 materials = l.parts + l.effectParts;
    const u8* cloth = b + l.clothSpan.offset;
    for (u32 i = 0; i < l.clothRecords; ++i) {
        if (u32 e = GateCloth(cloth, materials)) return e;
        cloth += MdlClothRecordSize(cloth, b + l.clothSpan.offset + l.clothSpan.size - cloth);
    }
    for (u32 i = 0; i < l.lightning; ++i)
        if (LeRead32(b + l.lightningSpan.offset + i * MDL_LIGHTNING_BYTES + MDL_LIGHTNING_OFF_MATERIAL) >=
            materials)
            return MDL_ERR_LIGHTNING;
    if (u32 e = GateMeshes(b, l)) return e;
    const u8* streaks = b + l.streakSpan.offset;
    for (u32 i = 0; i < l.streaks; ++i)
        if (LeRead32(streaks + i * MDL_STREAK_BYTES + MDL_STREAK_OFF_MATERIAL) >= materials)
            return MDL_ERR_STREAKS;
    // The streak emitters follow the last streak record directly, in the same section.
    const u8* streakEmitters = streaks + l.streaks * MDL_STREAK_BYTES;
    for (u32 i = 0; i < l.streakEmitters; ++i)
        if (LeRead32(streakEmitters + i * MDL_STREAK_EMITTER_BYTES + MDL_STREAK_EMITTER_OFF_STREAK) >=
            l.streaks)
            return MDL_ERR_STREAKS;
    if (u32 e = GateActions(b, l)) return e;
    for (u32 i = 0; i < l.emitters; ++i) {
        const u8* e = b + l.emitterSpan.offset + i * MDL_EMITTER_BYTES;
        // Only an optional count of zero is restricted: then every optional field must be zero as
        // well.
        if (LeRead32(e + MDL_EMITTER_OFF_OPTIONAL_COUNT) != 0) continue;
        for (u32 k = 0; k < MDL_EMITTER_OPTIONAL_FIELDS; ++k)
            if (LeRead32(e + MDL_EMITTER_OFF_OPTIONAL_FIELDS + 4 * k) != 0) return MDL_ERR_EMITTERS;
    }
    return MDL_OK;
}

// Keeps boneCount one above the highest transform number met and never lowers it: transform 7
// raises a count of 3 to 8 and leaves 12 alone. The default transform is a special number, so it
// sets a flag and asks for one bone instead of being used in the sum.
void RaiseBones(CModelData* d, u32 transform) {
    if (transform == MDL_TRANSFORM_DEFAULT) {
        d->flags |= MODEL_DATA_FLAG_DEFAULT_TRANSFORM;
        d->boneCount = std::max<u32>(d->boneCount, 1);
    } else {
        d->boneCount = std::max<u32>(d->boneCount, transform + 1);
    }
}

void BuildAnimLights(CModelData* d, const u8* b, const MdlDataLayout& l) {
    MdlCopyRecords(&d->animLights, b + l.animLightSpan.offset, l.animLightSpan.size, l.animLights,
                   AnimLightBytes);
    // Key times become ticks in place: the colour track's times, then each scalar track's.
    for (u8* r : d->animLights.records) {
        u8* p = r + MDL_ANIM_LIGHT_HEAD_BYTES;
        for (u32 track = 0; track < 4; ++track) {
            const u32 keys = LeRead32(r + MDL_ANIM_LIGHT_OFF_KEYS + 4 * track);
            // All times of a track come before its values. A tick count takes the same 4 bytes as
            // the float it replaces, so the record's layout and size stay as they were.
            for (u32 k = 0; k < keys; ++k, p += 4) LeWrite32(p, u32(ModelSecondsToTicks(LeReadF32(p))));
            // Skips the values to reach the next track: 3 bytes per colour key, 4 per scalar key.
            // For 2 colour keys p moves 8 bytes over the times and 6 over the colours.
            p += u64{keys} * (track == 0 ? 3 : 4);
        }
    }
}

void BuildParts(CModelData* d, const u8* b, const MdlDataLayout& l) {
    const u8* parts = b + l.partSpan.offset;
    d->parts.resize(l.parts);
    for (u32 i = 0; i < l.parts; ++i) {
        const u8* p = parts + i * MDL_PART_BYTES;
        ModelPart& out = d->parts[i];
        out = {};
        MdlConvertRenderFlags(p[MDL_PART_OFF_RENDER_FLAGS], &out.renderWord, &out.partWord);
        // The top bit of the byte is dropped before conversion, so 0x85 is converted as 5.
        // BuildEmitters later compares the converted number, not the stored one.
        out.sortOrder = MdlConvertSortOrder(p[MDL_PART_OFF_SORT_ORDER] & 0x7F);
        out.stageCount = p[MDL_PART_OFF_STAGE_COUNT];
        out.colorTrack = LeRead32(p + MDL_PART_OFF_VALUE);
        out.stageKind = p[MDL_PART_OFF_STAGE_KIND];
    }
    const StageColumns s = Stages(b, l);
    d->stageCount = l.stages;
    for (std::vector<u32>& column : d->stages) column.assign(l.stages, 0);
    for (u32 i = 0; i < l.stages; ++i) {
        const u32 flags = MdlConvertStageFlags(LeRead16(s.flags + 2 * i));
        const i32 source = i8(s.sources[i]);
        const u32 texture = s.textures[i];
        d->stages[MODEL_STAGE_FLAGS][i] = flags;
        // A negative source stays recognisable after the cast: -1 is stored as 0xFFFFFFFF.
        d->stages[MODEL_STAGE_SOURCE][i] = u32(source);
        d->stages[MODEL_STAGE_ANIM_ID][i] = LeRead32(s.values + 4 * i);
        d->stages[MODEL_STAGE_OP][i] = MdlConvertTextureOp(s.ops[i]);
        d->stages[MODEL_STAGE_TEXTURE][i] = texture;
        d->stages[MODEL_STAGE_BLIT][i] =
            s.blits ? MdlConvertBlitId(s.blits[i], (texture & STAGE_TEXTURE_FLAG) != 0) : BLIT_ID_NONE;
        if (source < 0 && !(flags & STAGE_FLAG_SLOT_TRANSFORM)) d->flags |= MODEL_DATA_FLAG_PROJECTION;
    }
    // Stages belong to parts by running number, without a stored start: parts of 2 and 3 stages
    // own stages 0 to 1 and 2 to 4.
    u32 stage = 0;
    for (ModelPart& part : d->parts)
        for (u32 k = 0; k < part.stageCount; ++k, ++stage)
            if (d->stages[MODEL_STAGE_FLAGS][stage] & STAGE_FLAG_COLOR_ANIM)
                part.partWord |= PART_WORD_COLOR_ANIM;
}

void BuildEffects(CModelData* d, const u8* b, const MdlDataLayout& l) {
    const u8* records = b + l.effectPartSpan.offset;
    d->effectParts.resize(l.effectParts);
    // Running start of each part's constants. Parts with 2 and 3 constants get the half-open
    // ranges 0 to 2 and 2 to 5.
    u32 constant = 0;
    for (u32 i = 0; i < l.effectParts; ++i) {
        const u8* e = records + i * MDL_EFFECT_PART_BYTES;
        ModelEffectPart& out = d->effectParts[i];
        out = {};
        MdlConvertRenderFlags(e[MDL_EFFECT_PART_OFF_RENDER_FLAGS], &out.renderWord, &out.partWord);
        // Effect parts get the colour animation bit unconditionally, where plain parts earn it
        // from their stage flags.
        out.partWord |= PART_WORD_COLOR_ANIM;
        out.materialName = e[MDL_EFFECT_PART_OFF_MATERIAL_NAME];
        out.stageCount = e[MDL_EFFECT_PART_OFF_BINDINGS];
        out.colorTrack = LeRead32(e + MDL_EFFECT_PART_OFF_COLOR_TRACK);
        out.firstConstant = constant;
        constant += e[MDL_EFFECT_PART_OFF_CONSTANTS];
        out.endConstant = constant;
        out.valueCount = e[MDL_EFFECT_PART_OFF_REFERENCES];
    }
    const EffectColumns c = Effects(b, l);
    d->effectStages.resize(l.effectStages);
    for (u32 i = 0; i < l.effectStages; ++i) {
        const u32 value = c.stageValues[i];
        d->effectStages[i] = {MdlConvertStageFlags(LeRead16(c.stageFlags + 2 * i)), value,
                              c.stageBlits
                                  ? MdlConvertBlitId(c.stageBlits[i], (value & STAGE_TEXTURE_FLAG) != 0)
                                  : BLIT_ID_NONE};
    }
    const size_t nameBytes = size_t(c.valueFirst - c.names);
    d->constantNames.assign(c.names, c.names + nameBytes);
    d->constants.resize(l.constants);
    // Each constant keeps a pointer into constantNames, so the block must be filled before this
    // loop and not be resized while the constants are in use.
    const char* name = d->constantNames.data();
    for (u32 i = 0; i < l.constants; ++i) {
        d->constants[i] = {LeRead32(c.constantFirst + 4 * i), LeRead32(c.constantSecond + 4 * i), 0,
                           GrMatConstGetIndex(name), name};
        name += std::strlen(name) + 1;
    }
    d->effectValues.resize(l.effectValues);
    for (u32 i = 0; i < l.effectValues; ++i) {
        d->effectValues[i] = {LeRead32(c.valueFirst + 4 * i), 0, LeRead32(c.valueSecond + 4 * i)};
        if (d->effectValues[i].animId == 0) d->flags |= MODEL_DATA_FLAG_ENVIRONMENT;
    }
}

void BuildGeometry(CModelData* d, const u8* b, const MdlDataLayout& l) {
    const u8* cloths = b + l.clothSpan.offset;
    const u8* clothEnd = cloths + l.clothSpan.size;
    MdlCopyRecords(&d->cloths, cloths, l.clothSpan.size, l.clothRecords,
                   [clothEnd](const u8* r) { return MdlClothRecordSize(r, u64(clothEnd - r)); });

    if (l.lightning) {
        d->lightningCount = l.lightning;
        d->lightningSourceCount = l.lightningSources;
        d->lightningTargetCount = l.lightningTargets;
        d->lightning.assign(b + l.lightningSpan.offset, b + l.lightningSpan.offset + l.lightningSpan.size);
        // Sources and targets are views into the copied lightning block, laid out behind the
        // records. Reassigning that vector would leave both pointers dangling.
        d->lightningSources = d->lightning.data() + l.lightning * MDL_LIGHTNING_BYTES;
        d->lightningTargets = d->lightningSources + u64{l.lightningSources} * MDL_LIGHTNING_SOURCE_BYTES;
        d->flags |= MODEL_DATA_FLAG_DEFAULT_TRANSFORM;
    }

    MdlCopyRecords(&d->meshes, b + l.meshSpan.offset, l.meshSpan.size, l.meshes,
                   [](const u8* r) { return Mesh(r).size; });
    // The format is converted only after the copy, because the copy sizes its records with Mesh,
    // which expects the unconverted word.
    for (u8* r : d->meshes.records)
        LeWrite32(r + MDL_MESH_OFF_FORMAT, MdlFvfToRenderer(LeRead32(r + MDL_MESH_OFF_FORMAT)));
    // maxMeshBone is already a count, as its use as the transform limit in GateMeshes shows, so it
    // needs no + 1.
    d->boneCount = std::max(d->boneCount, l.maxMeshBone);

    MdlCopyRecords(&d->posGeosetRecords, b + l.posGeosetSpan.offset, l.posGeosetSpan.size, l.posGeosets,
                   [](const u8* r) {
                       return MDL_POS_GEOSET_HEAD_BYTES + 2 * u64{LeRead32(r)} +
                              u64{LeRead32(r + 4)} * MDL_POSITION_BYTES;
                   });
    for (const u8* r : d->posGeosetRecords.records) {
        const u32 n = LeRead32(r), m = LeRead32(r + 4);
        const std::vector<u16> indices = Indices(r + MDL_POS_GEOSET_HEAD_BYTES, n);
        const std::vector<float> positions = Positions(r + MDL_POS_GEOSET_HEAD_BYTES + 2 * u64{n}, m);
        d->posGeosets.push_back(GrGeosetCreate(m, GR_FVF_POSITION, positions.data(), n, indices.data(), 0));
    }

    if (l.streaks) {
        d->streakCount = l.streaks;
        d->streakEmitterCount = l.streakEmitters;
        d->streaks.assign(b + l.streakSpan.offset, b + l.streakSpan.offset + l.streakSpan.size);
        // Points into the copied streak block, just past the streak records, so it lives as long
        // as that vector is left alone.
        d->streakEmitters = d->streaks.data() + l.streaks * MDL_STREAK_BYTES;
        for (u32 i = 0; i < l.streaks; ++i)
            RaiseBones(d, LeRead32(d->streaks.data() + i * MDL_STREAK_BYTES + MDL_STREAK_OFF_TRANSFORM));
    }

    MdlCopyRecords(&d->actionLists, b + l.actionSpan.offset, l.actionSpan.size, l.actionLists,
                   [](const u8* r) { return 4 + u64{LeRead32(r)} * MDL_ACTION_BYTES; });
}

void BuildEmitters(CModelData* d, const u8* b, const MdlDataLayout& l) {
    if (l.emitterSpan.size == 0) return;
    d->emitterCount = l.emitters;
    d->shapeCount = l.shapes;
    d->typedCount = l.typed;
    d->emitterBlock.assign(b + l.emitterSpan.offset, b + l.emitterSpan.offset + l.emitterSpan.size);
    // Needs the three counts and the block in place, and must come before the type codes are used,
    // since it sets typeCodes. It also reorders the shapes inside the block.
    MdlIndexEmitterBlock(d);
    u8* emitters = d->emitterBlock.data();
    u8* codes = emitters + (d->typeCodes - d->emitters);
    for (u32 e = 0; e < l.emitters; ++e)
        RaiseBones(d, LeRead32(emitters + e * MDL_EMITTER_BYTES + MDL_EMITTER_OFF_TRANSFORM));
    // The codes are converted in place, so this may run once per copied block; a second pass would
    // convert converted codes.
    for (u32 i = 0; i < l.typed; ++i)
        LeWrite32(codes + 4 * u64{i}, MdlConvertObstacleType(LeRead32(codes + 4 * u64{i})));
    for (u32 e = 0; e < l.emitters; ++e) {
        const u32 material = LeRead32(emitters + e * MDL_EMITTER_BYTES + MDL_EMITTER_OFF_MATERIAL);
        if (material < l.parts) {
            ModelPart& part = d->parts[material];
            part.partWord |= PART_WORD_EMITTER;
            // Compares the converted order that BuildParts stored, so the parts must be built
            // first. When several emitters share a part, the later ones find 15 and change
            // nothing.
            if (part.sortOrder == 0 || part.sortOrder == 11) part.sortOrder = SORT_ORDER_EMITTER;
        } else {
            d->effectParts[material - l.parts].partWord |= PART_WORD_EMITTER;
        }
    }
}

}  // namespace

namespace {

// One shape while sorting: its key, the number of its emitter and its place before the sort. The
// emitter number is kept in a byte and so has to stay below 256.
struct SortShape {
    u8 key;
    u8 owner;
    u32 index;
};

}  // namespace

// Splits the block into its four runs, then sorts the shapes by key and records which emitter owns
// each. It reads owners from the order in the block, where each emitter's shapes stand together,
// so it must not run again on a block it has sorted.
void MdlIndexEmitterBlock(CModelData* d) {
    u8* emitters = d->emitterBlock.data();
    u8* shapes = emitters + size_t{d->emitterCount} * MDL_EMITTER_BYTES;
    u8* typed = shapes + size_t{d->shapeCount} * MDL_SHAPE_BYTES;
    d->emitters = emitters;
    d->shapes = shapes;
    d->typed = typed;
    d->typeCodes = typed + size_t{d->typedCount} * MDL_TYPED_BYTES;
    std::vector<SortShape> order;
    order.reserve(d->shapeCount);
    for (u32 e = 0; e < d->emitterCount; ++e) {
        // The emitters' shape counts must add up to shapeCount, because the loops below read order
        // for that many entries.
        const u32 count = LeRead32(emitters + size_t{e} * MDL_EMITTER_BYTES + MDL_EMITTER_OFF_SHAPES);
        for (u32 k = 0; k < count; ++k) {
            const u32 index = u32(order.size());
            order.push_back({shapes[size_t{index} * MDL_SHAPE_BYTES + MDL_SHAPE_OFF_SORT_KEY], u8(e), index});
        }
    }
    // Equal keys keep the order of their emitters.
    std::stable_sort(order.begin(), order.end(),
                     [](const SortShape& a, const SortShape& c) { return a.key < c.key; });
    // The sorted shapes are written over the originals, so they are gathered from a copy;
    // otherwise a shape could be overwritten before it was moved.
    const std::vector<u8> unsorted(shapes, shapes + size_t{d->shapeCount} * MDL_SHAPE_BYTES);
    d->shapeOwner.resize(d->shapeCount);
    d->shapeRank.resize(d->shapeCount);
    u32 seen[MDL_EMITTER_COUNT_MAX] = {};
    for (u32 i = 0; i < d->shapeCount; ++i) {
        std::memcpy(shapes + size_t{i} * MDL_SHAPE_BYTES, unsorted.data() + size_t{order[i].index} * MDL_SHAPE_BYTES,
                    MDL_SHAPE_BYTES);
        d->shapeOwner[i] = order[i].owner;
        // The rank is the shape's place among those of its own emitter after sorting. If emitter 0
        // has keys 5 and 1 and emitter 1 has key 1, the sorted keys are 1, 1, 5, the owners 0, 1,
        // 0 and the ranks 0, 0, 1.
        d->shapeRank[i] = u8(seen[order[i].owner]++);
    }
}

u32 MdlReadDataChunk(CModelData* d, const void* chunk, u32 size) {
    MdlDataLayout l;
    if (u32 e = MdlDataScan(chunk, size, &l)) return e;
    // An empty chunk that the scan accepts is a success and leaves the model data as it was.
    if (size == 0) return MDL_OK;
    const u8* b = static_cast<const u8*>(chunk);
    // The gate runs before the first write to d, so the build steps need no error paths. Its
    // limits come from the name lists, which must already be loaded.
    if (u32 e = GateData(b, l, d->textureNames.count, d->materialNames.count)) return e;

    d->signature[0] = LeRead32(b + MDL_DATA_OFF_SIGNATURE0);
    d->signature[1] = LeRead32(b + MDL_DATA_OFF_SIGNATURE1);
    d->modelFlags = LeRead32(b + MDL_DATA_OFF_MODEL_FLAGS);
    d->lightCount = l.lights;
    d->lights.assign(b + l.lightSpan.offset, b + l.lightSpan.offset + l.lightSpan.size);
    BuildAnimLights(d, b, l);
    // Has to come before BuildEmitters, which changes the part words and sort orders made here and
    // in BuildEffects.
    BuildParts(d, b, l);
    BuildEffects(d, b, l);
    BuildGeometry(d, b, l);
    BuildEmitters(d, b, l);
    if (l.emitters || l.clothRecords || l.lightning) d->flags |= MODEL_DATA_FLAG_ANIMATED;
    if (d->modelFlags & HEADER_FLAG_1000) d->flags |= MODEL_DATA_FLAG_HEADER_1000;
    // The header can only add these flags: BuildParts and BuildEffects may have set them already
    // from the stages and values.
    if (d->modelFlags & HEADER_FLAG_PROJECTION) d->flags |= MODEL_DATA_FLAG_PROJECTION;
    if (d->modelFlags & HEADER_FLAG_ENVIRONMENT) d->flags |= MODEL_DATA_FLAG_ENVIRONMENT;
    return MDL_OK;
}

u32 ModelDataLoad(CModelData* data, HRiff riff, const char16_t* name) {
    // Both name lists are read before the data chunk because their counts bound its texture and
    // material name indices.
    MdlReadNameList(riff, MDL_CHUNK_TEXTURE_NAMES, &data->textureNames);
    MdlReadNameList(riff, MDL_CHUNK_MATERIAL_NAMES, &data->materialNames);
    u32 size = 0;
    const void* chunk = RiffReadChunk(riff, MDL_CHUNK_DATA, &size);
    const u32 code = MdlReadDataChunk(data, chunk, size);
    // The chunk can go whatever the result, since the build steps copy the sections they keep. A
    // null chunk was never held and is not released.
    if (chunk) RiffReleaseChunk(riff, MDL_CHUNK_DATA);
    if (code != MDL_OK) {
        MdlLogLoadFailed(name, code);
        ModelDataClear(data);
    }
    // Set after the clearing above, so a model that failed to load still records that its name is
    // a path.
    if (!MdlIsIdName(name)) data->flags |= MODEL_DATA_FLAG_PATH;
    return code;
}
