// Merges the model data of part files made for one skeleton into one model: meshes and cloths of
// one material and one visibility number become one batch, names are pooled without duplicates,
// seam vertices shared by parts are skinned alike, and the base skeleton keeps only the bones the
// result needs. Part files come from the archive, so a part that cannot be merged soundly is left
// out with a line instead; what no part can be blamed for leaves the output empty.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/DebugTrace.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlDecompCloth.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlFvf.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelInstance.h"

namespace {

using namespace MdlCombine;

// Every combined vertex starts with a position, the group word and a normal.
constexpr u32 FORMAT_REQUIRED = 0x1 | 0x2 | 0x4;
constexpr u32 FORMAT_FORBIDDEN = 0x8;
constexpr u32 VERTEX_GROUP_OFFSET = 12;
constexpr u32 VERTEX_NORMAL_OFFSET = 16;
// A seam entry: the vertex in its low 16 bits, then the two words of the seam key.
constexpr u32 SEAM_OFF_VERTEX = 0;
constexpr u32 SEAM_OFF_KEY = 4;
// Renderer code bits of the texture sets; without them copies agree on their coordinates.
constexpr u32 FORMAT_TEXTURE_SETS = 0xFF00;
// A seam vertex's copies share one group of at most 4 bones.
constexpr u32 SEAM_BONE_LIMIT = 4;
// Output indices are 16-bit.
constexpr u64 BATCH_VERTEX_LIMIT = 65536;
// A stage's texture number keeps 7 bits.
constexpr u32 TEXTURE_INDEX_LIMIT = 128;
constexpr u32 TEXTURE_INDEX_MASK = 0x7F;
constexpr u32 BLIT_MASK = 0x1F;
constexpr u32 STAGE_FLAG_KEY_MASK = 0x1F;
// A stage driven by a texture animation carries this flag.
constexpr u32 STAGE_FLAG_ANIMATED = 0x800;
constexpr u32 GROUP_NUMBER_LIMIT = 255;
// The packed bone word keeps 8 bits of ancestors to close and 5 of carried link locations; the
// kept bones are numbered in a byte.
constexpr u32 KEPT_BONE_LIMIT = 255;
constexpr u32 BONE_LINK_LIMIT = 31;
constexpr u32 BONE_NO_SKINNING = 0x10000000;
constexpr u32 BONE_TOP_BITS = 0xC0000000;
constexpr u32 NO_BONE = 0xFFFFFFFF;
// A part's emitter shape holds its offset from its emitter's bone in the three words from its
// location word on: part files bring no link locations of their own, so the combine makes one for
// each shape and writes its number into that word, where the pose looks for it.
constexpr u32 SHAPE_OFF_OFFSET = MDL_SHAPE_OFF_LINK_LOCATION;
constexpr u32 LINK_OFF_OFFSET = 4;
constexpr u32 OFFSET_BYTES = 12;

enum : u32 { BONE_UNUSED = 0, BONE_SKINNED = 1, BONE_CARRIER = 2 };

u32 RotateHash(u32 h, u32 v) { return std::rotl(h ^ v, 3); }

// A mesh record as stored: its head, lists and blocks.
struct MeshView {
    u32 material, flag, n[3], vertices, format, groups, bones, fixed;
    const u8* lists[3];
    const u8* vertexBytes;
    const u8* groupBytes;
    const u8* boneBytes;
    const u8* seamBytes;
};

MeshView ViewMesh(const u8* h) {
    MeshView m{};
    m.material = LeRead16(h + MDL_MESH_OFF_MATERIAL);
    m.flag = LeRead16(h + MDL_MESH_OFF_FLAG);
    m.n[0] = LeRead32(h + MDL_MESH_OFF_INDICES0);
    m.n[1] = LeRead32(h + MDL_MESH_OFF_INDICES1);
    m.n[2] = LeRead32(h + MDL_MESH_OFF_INDICES2);
    m.vertices = LeRead32(h + MDL_MESH_OFF_VERTICES);
    m.format = LeRead32(h + MDL_MESH_OFF_FORMAT);
    m.groups = LeRead32(h + MDL_MESH_OFF_GROUPS);
    m.bones = LeRead32(h + MDL_MESH_OFF_BONES);
    m.fixed = LeRead32(h + MDL_MESH_OFF_FIXED);
    const u8* p = h + MDL_MESH_HEAD_BYTES;
    m.lists[0] = p;
    p += 2 * size_t{m.n[0]};
    for (u32 level = 1; level < 3; ++level) {
        m.lists[level] = m.n[level] != m.n[level - 1] ? p : m.lists[level - 1];
        if (m.n[level] != m.n[level - 1]) p += 2 * size_t{m.n[level]};
    }
    m.vertexBytes = p;
    m.groupBytes = p + size_t{m.vertices} * GrFvfGetStride(m.format);
    m.boneBytes = m.groupBytes + 4 * size_t{m.groups};
    m.seamBytes = m.boneBytes + 4 * size_t{m.bones};
    return m;
}

// The texture names pooled so far, in first-seen order.
struct NamePool {
    std::unordered_map<std::u16string, u32> index;
    std::vector<std::u16string> names;

    u32 Add(const char16_t* name) {
        auto [it, added] = index.emplace(name, u32(names.size()));
        if (added) names.emplace_back(name);
        return it->second;
    }
    void Fill(ModelNameTable* out) const {
        *out = {};
        out->count = u32(names.size());
        std::vector<size_t> starts;
        for (const std::u16string& n : names) {
            starts.push_back(out->chars.size());
            out->chars.insert(out->chars.end(), n.begin(), n.end());
            out->chars.push_back(0);
        }
        for (size_t s : starts) out->names.push_back(out->chars.data() + s);
    }
};

enum : u32 { BATCH_PART = 0, BATCH_EFFECT = 1 };

struct BatchKey {
    u32 kind;
    u32 vis;
    ModelPart part;
    std::vector<std::array<u32, MODEL_STAGE_COLUMNS>> stages;  // texture column pooled
    // An effect part: material name and stage textures pooled; constants point into the part.
    ModelEffectPart effect;
    std::vector<ModelEffectStage> effectStages;
    std::vector<const ModelShaderConstant*> constants;
    std::vector<ModelEffectValue> values;
    u32 hash;
};

bool SameEffect(const BatchKey& a, const BatchKey& b) {
    const ModelEffectPart& x = a.effect;
    const ModelEffectPart& y = b.effect;
    if (x.renderWord != y.renderWord || x.partWord != y.partWord || x.materialName != y.materialName ||
        x.colorTrack != y.colorTrack || a.effectStages.size() != b.effectStages.size() ||
        a.constants.size() != b.constants.size() || a.values.size() != b.values.size())
        return false;
    for (size_t i = 0; i < a.effectStages.size(); ++i) {
        const ModelEffectStage& p = a.effectStages[i];
        const ModelEffectStage& q = b.effectStages[i];
        if ((p.blitId & BLIT_MASK) != (q.blitId & BLIT_MASK) ||
            (p.stageFlags & STAGE_FLAG_KEY_MASK) != (q.stageFlags & STAGE_FLAG_KEY_MASK) || p.texture != q.texture)
            return false;
    }
    for (size_t i = 0; i < a.constants.size(); ++i) {
        const ModelShaderConstant& p = *a.constants[i];
        const ModelShaderConstant& q = *b.constants[i];
        if (p.flags != q.flags || p.trackId != q.trackId || p.key != q.key || std::strcmp(p.name, q.name) != 0)
            return false;
    }
    for (size_t i = 0; i < a.values.size(); ++i)
        if (a.values[i].flags != b.values[i].flags || a.values[i].animId != b.values[i].animId) return false;
    return true;
}

bool SameMaterial(const BatchKey& a, const BatchKey& b) {
    if (a.kind != b.kind || a.vis != b.vis) return false;
    if (a.kind == BATCH_EFFECT) return SameEffect(a, b);
    if (a.part.renderWord != b.part.renderWord || a.part.partWord != b.part.partWord ||
        a.part.sortOrder != b.part.sortOrder || a.part.colorTrack != b.part.colorTrack ||
        a.part.stageKind != b.part.stageKind || a.stages.size() != b.stages.size())
        return false;
    for (size_t i = 0; i < a.stages.size(); ++i) {
        const auto& x = a.stages[i];
        const auto& y = b.stages[i];
        if ((x[MODEL_STAGE_BLIT] & BLIT_MASK) != (y[MODEL_STAGE_BLIT] & BLIT_MASK) ||
            x[MODEL_STAGE_ANIM_ID] != y[MODEL_STAGE_ANIM_ID] ||
            (x[MODEL_STAGE_FLAGS] & STAGE_FLAG_KEY_MASK) != (y[MODEL_STAGE_FLAGS] & STAGE_FLAG_KEY_MASK) ||
            x[MODEL_STAGE_TEXTURE] != y[MODEL_STAGE_TEXTURE])
            return false;
    }
    return true;
}

// One bone of the base skeleton.
struct BoneEntry {
    u32 state = BONE_UNUSED;
    u32 parent = NO_BONE;
    u32 out = NO_BONE;   // position in the kept skeleton
    u32 skin = NO_BONE;  // render transform, for skinned bones only
    u32 links = 0;       // link locations it carries
    u32 word = 0;        // packed output word
};

// A link location of the output and the bone that carries it (NO_BONE: none, sorted last); a
// location made for an emitter shape names the batch, emitter and shape it was made for.
struct LinkEntry {
    u32 bone;
    u32 vis;
    std::array<u8, MDL_LINK_LOCATION_BYTES> record;
    u32 batch = NO_BONE, emitter = 0, shape = 0;
};

// An emitter of a part with its shapes, typed records and their type codes.
struct EmitterIn {
    const u8* record;
    std::vector<const u8*> shapes;
    const u8* typed;
    const u8* codes;
    u32 typedCount;
    std::vector<u32> locations;  // of its shapes, once the locations are sorted
};

// Where a part's emitter block lies, from its counts.
struct EmitterView {
    const u8* emitters;
    const u8* shapes;
    const u8* typed;
    const u8* codes;
};

EmitterView ViewEmitters(const CModelData* part) {
    const u8* b = part->emitterBlock.data();
    const u8* shapes = b + size_t{part->emitterCount} * MDL_EMITTER_BYTES;
    const u8* typed = shapes + size_t{part->shapeCount} * MDL_SHAPE_BYTES;
    return {b, shapes, typed, typed + size_t{part->typedCount} * MDL_TYPED_BYTES};
}

}  // namespace

struct CombineBatch {
    BatchKey key;
    u32 format = 0, stride = 0;
    u32 vertexCount = 0;
    u32 meshFlag = 0;
    std::vector<const u8*> meshes;
    std::vector<std::vector<u32>> groupMap;  // per input mesh: its group -> the batch's group
    std::vector<GroupData> groups;
    std::unordered_map<u32, std::vector<u32>> groupIndex;  // hash -> groups
    std::vector<CopyVertex> runs;
    std::vector<const u8*> cloths;
    std::vector<u64> clothSizes;
    std::vector<EmitterIn> emitters;
};

struct CombineState {
    std::vector<CombineBatch> batches;
    std::unordered_map<u32, std::vector<u32>> batchIndex;  // hash -> batches
    NamePool textures;
    NamePool materials;
    std::array<i32, 6> blitCache{-1, -1, -1, -1, -1, -1};
    std::array<bool, 6> blitUsed{};
    u32 actionListCount = 0;
    std::vector<BoneEntry> bones;
    std::vector<LinkEntry> links;
    u32 skinned = 0;
    std::vector<SeamVertex> seams;
    std::unordered_map<u64, u32> seamIndex;  // key -> seam vertex
    std::vector<SeamGroup> seamGroups;
    std::vector<SeamCopyCmd> seamCmds;
    // What the emitters placed so far take of the output's limits, and the base's link locations
    // per bone, so that a part that would pass them can be left out alone.
    u32 emitterTotal = 0, shapeTotal = 0;
    std::vector<u32> boneLinks;

    i32 FindBatch(const BatchKey& key) const {
        auto it = batchIndex.find(key.hash);
        if (it == batchIndex.end()) return -1;
        for (u32 b : it->second)
            if (SameMaterial(batches[b].key, key)) return i32(b);
        return -1;
    }
};

namespace {

// Finds or adds the batch group of the sorted bone set.
u32 FindGroup(CombineBatch* batch, const u32* bones, u32 count) {
    GroupData g{};
    g.count = std::min<u32>(count, 4);
    count = g.count;
    // Insertion sort: at most 4 bones.
    for (u32 i = 0; i < count; ++i) {
        u32 j = i;
        for (; j > 0 && g.bones[j - 1] > bones[i]; --j) g.bones[j] = g.bones[j - 1];
        g.bones[j] = bones[i];
    }
    for (u32 i = 0; i < count; ++i) g.hash = RotateHash(g.hash, g.bones[i]);
    std::vector<u32>& chain = batch->groupIndex[g.hash];
    for (u32 i : chain) {
        const GroupData& o = batch->groups[i];
        if (o.count == g.count && std::equal(g.bones, g.bones + count, o.bones)) return i;
    }
    g.number = -1;
    chain.push_back(u32(batch->groups.size()));
    batch->groups.push_back(g);
    return u32(batch->groups.size() - 1);
}

// A stage's texture number pooled, through the blit-id cache; false when the material gets no
// batch.
bool PoolStageTexture(CombineState* s, std::array<i32, 6>* cache, const CModelData* part, u32 blit, u32 outFlags,
                      const HGrTexture* slots, u32* texture) {
    if (blit < 6 && (outFlags & MODEL_DATA_FLAG_COMPOSITE) && (!slots || !slots[blit])) return false;
    u32 pooled;
    if (blit < 6 && (*cache)[blit] >= 0) {
        pooled = u32((*cache)[blit]);
    } else {
        pooled = s->textures.Add(part->textureNames.names[*texture & TEXTURE_INDEX_MASK]);
        if (pooled >= TEXTURE_INDEX_LIMIT) {
            LogPrintA(2, "Model: combine leaves out a material past %u texture names", TEXTURE_INDEX_LIMIT);
            return false;
        }
        if (blit < 6) (*cache)[blit] = i32(pooled);
    }
    *texture = (*texture & ~TEXTURE_INDEX_MASK) | pooled;
    return true;
}

// The key of an effect part's material: its name, stage textures pooled, constants and values.
bool EffectKey(CombineState* s, std::array<i32, 6>* cache, const CModelData* part, u32 ep, u32 outFlags,
               const HGrTexture* slots, BatchKey* key) {
    key->kind = BATCH_EFFECT;
    key->effect = part->effectParts[ep];
    u32 firstStage = 0, firstValue = 0;
    for (u32 i = 0; i < ep; ++i) {
        firstStage += part->effectParts[i].stageCount;
        firstValue += part->effectParts[i].valueCount;
    }
    key->effect.materialName = s->materials.Add(part->materialNames.names[key->effect.materialName]);
    u32 h = RotateHash(key->effect.renderWord, key->effect.materialName);
    for (u32 i = 0; i < key->effect.stageCount; ++i) {
        ModelEffectStage st = part->effectStages[firstStage + i];
        if (!PoolStageTexture(s, cache, part, st.blitId & BLIT_MASK, outFlags, slots, &st.texture)) return false;
        h = RotateHash(h, st.blitId & BLIT_MASK);
        h = RotateHash(h, st.stageFlags & STAGE_FLAG_KEY_MASK);
        h = RotateHash(h, st.texture);
        key->effectStages.push_back(st);
    }
    for (u32 r = key->effect.firstConstant; r < key->effect.endConstant; ++r) key->constants.push_back(&part->constants[r]);
    for (u32 v = 0; v < key->effect.valueCount; ++v) {
        key->values.push_back(part->effectValues[firstValue + v]);
        h = RotateHash(h, key->values.back().animId);
    }
    key->hash = h;
    return true;
}

// The material key of the part record or effect part, textures pooled; false when the material
// gets no batch.
bool MaterialKey(CombineState* s, const CModelData* part, u32 material, u32 vis, u32 outFlags,
                 const HGrTexture* slots, BatchKey* key) {
    key->kind = BATCH_PART;
    key->vis = vis;
    key->part = {};
    key->stages.clear();
    key->effect = {};
    key->effectStages.clear();
    key->constants.clear();
    key->values.clear();
    std::array<i32, 6> cache = s->blitCache;
    if (material >= part->parts.size()) {
        if (!EffectKey(s, &cache, part, material - u32(part->parts.size()), outFlags, slots, key)) return false;
    } else {
        key->part = part->parts[material];
        u32 first = 0;
        for (u32 i = 0; i < material; ++i) first += part->parts[i].stageCount;
        u32 h = key->part.renderWord;
        for (u32 i = 0; i < key->part.stageCount; ++i) {
            std::array<u32, MODEL_STAGE_COLUMNS> st{};
            for (u32 c = 0; c < MODEL_STAGE_COLUMNS; ++c) st[c] = part->stages[c][first + i];
            if (!PoolStageTexture(s, &cache, part, st[MODEL_STAGE_BLIT] & BLIT_MASK, outFlags, slots,
                                  &st[MODEL_STAGE_TEXTURE]))
                return false;
            h = RotateHash(h, st[MODEL_STAGE_BLIT] & BLIT_MASK);
            h = RotateHash(h, st[MODEL_STAGE_ANIM_ID]);
            h = RotateHash(h, st[MODEL_STAGE_FLAGS] & STAGE_FLAG_KEY_MASK);
            h = RotateHash(h, st[MODEL_STAGE_TEXTURE]);
            key->stages.push_back(st);
        }
        key->hash = h;
    }
    key->hash = RotateHash(key->hash, vis) ^ key->kind;
    s->blitCache = cache;
    for (const auto& st : key->stages)
        if ((st[MODEL_STAGE_BLIT] & BLIT_MASK) < 6) s->blitUsed[st[MODEL_STAGE_BLIT] & BLIT_MASK] = true;
    for (const ModelEffectStage& st : key->effectStages)
        if ((st.blitId & BLIT_MASK) < 6) s->blitUsed[st.blitId & BLIT_MASK] = true;
    return true;
}

// The render transform words of a cloth record, after its head: the section transforms and the
// per-vertex values, behind the section counts.
struct ClothWords {
    u32 first;
    u32 count;
};

ClothWords ClothTransformWords(const u8* r) {
    const u32 values = (r[MDL_CLOTH_OFF_FLAGS] & MDL_CLOTH_FLAG_ALL_VALUES) ? LeRead16(r + MDL_CLOTH_OFF_VERTICES)
                                                                           : LeRead32(r + MDL_CLOTH_OFF_LOCKED);
    return {LeRead32(r + MDL_CLOTH_OFF_N0), LeRead32(r + MDL_CLOTH_OFF_N1) + values};
}

size_t ClothWordAt(const ClothWords& w, u32 k) {
    return MDL_CLOTH_HEAD_BYTES + 4 * (size_t{w.first} + k);
}

// The record's size, or 0 when it does not fit its block or its transforms run past it.
u64 ClothSize(const CModelData* part, const u8* r) {
    const u8* begin = part->cloths.bytes.data();
    const u8* end = begin + part->cloths.bytes.size();
    if (r < begin || r >= end) return 0;
    const u64 size = MdlClothRecordSize(r, u64(end - r));
    if (size < MDL_CLOTH_HEAD_BYTES) return 0;
    const ClothWords w = ClothTransformWords(r);
    return MDL_CLOTH_HEAD_BYTES + 4 * (u64{w.first} + w.count) <= size ? size : 0;
}

// Why the part's emitters cannot be merged, or null.
const char* CheckEmitters(const CModelData* part, u32 baseBones, const CombineState& s) {
    if (!part->emitterCount && !part->shapeCount && !part->typedCount) return nullptr;
    const EmitterView v = ViewEmitters(part);
    const u64 bytes = u64{part->emitterCount} * MDL_EMITTER_BYTES + u64{part->shapeCount} * MDL_SHAPE_BYTES +
                      u64{part->typedCount} * (MDL_TYPED_BYTES + MDL_TYPED_CODE_BYTES);
    if (bytes != part->emitterBlock.size() || part->emitters != v.emitters || part->shapes != v.shapes ||
        part->typed != v.typed || part->typeCodes != v.codes || part->shapeOwner.size() != part->shapeCount ||
        part->shapeRank.size() != part->shapeCount)
        return "emitter block does not fit its counts";
    // Owner and rank arrays hold bytes.
    if (s.emitterTotal + u64{part->emitterCount} > MDL_EMITTER_COUNT_MAX ||
        s.shapeTotal + u64{part->shapeCount} > MDL_EMITTER_COUNT_MAX)
        return "more emitters or shapes than one model holds";
    std::vector<u32> owned(part->emitterCount);
    for (u8 owner : part->shapeOwner) {
        if (owner >= part->emitterCount) return "shape of no emitter";
        ++owned[owner];
    }
    u64 typed = 0;
    std::unordered_map<u32, u64> links;  // bone -> locations its shapes add
    for (u32 e = 0; e < part->emitterCount; ++e) {
        const u8* r = v.emitters + size_t{e} * MDL_EMITTER_BYTES;
        if (LeRead32(r + MDL_EMITTER_OFF_MATERIAL) >= part->parts.size() + part->effectParts.size())
            return "emitter material outside the part records";
        const u32 bone = LeRead32(r + MDL_EMITTER_OFF_TRANSFORM);
        if (bone != MDL_TRANSFORM_DEFAULT && bone >= baseBones) return "bone outside the skeleton";
        if (LeRead32(r + MDL_EMITTER_OFF_SHAPES) != owned[e]) return "shapes do not add up";
        typed += LeRead32(r + MDL_EMITTER_OFF_OPTIONAL_COUNT);
        if (bone == MDL_TRANSFORM_DEFAULT) continue;
        links[bone] += owned[e];
        if (s.boneLinks[bone] + links[bone] > BONE_LINK_LIMIT) return "more than 31 link locations on a bone";
    }
    if (typed > part->typedCount) return "typed records missing";
    return nullptr;
}

// Why the part cannot be merged, or null. Checked before the part touches the state, so that a
// refused part leaves nothing behind.
const char* CheckPart(const CModelData* part, u32 baseBones, const std::vector<u32>& meshVis,
                      const CombineState& s) {
    if (const char* why = CheckEmitters(part, baseBones, s)) return why;
    if (part->cloths.records.size() != part->cloths.count) return "cloth records missing";
    for (const u8* r : part->cloths.records) {
        if (!ClothSize(part, r)) return "cloth record cut short";
        if (LeRead32(r + MDL_CLOTH_OFF_MATERIAL) >= part->parts.size() + part->effectParts.size())
            return "cloth material outside the part records";
        const ClothWords w = ClothTransformWords(r);
        for (u32 k = 0; k < w.count; ++k)
            if (LeRead32(r + ClothWordAt(w, k)) >= baseBones) return "bone outside the skeleton";
    }
    u64 effectStages = 0, effectValues = 0;
    for (const ModelEffectPart& e : part->effectParts) {
        if (e.materialName >= part->materialNames.count) return "material file name outside the names";
        if (e.firstConstant > e.endConstant || e.endConstant > part->constants.size()) return "constants missing";
        effectStages += e.stageCount;
        effectValues += e.valueCount;
    }
    if (effectStages > part->effectStages.size() || effectValues > part->effectValues.size())
        return "effect stages or values missing";
    for (const ModelEffectStage& st : part->effectStages)
        if ((st.texture & TEXTURE_INDEX_MASK) >= part->textureNames.count) return "texture number outside the names";
    for (const ModelShaderConstant& c : part->constants)
        if (!c.name) return "constant without a name";
    u32 stageTotal = 0;
    for (const ModelPart& p : part->parts) {
        if (p.stageCount >= MDL_PART_STAGES_LIMIT) return "too many stages";
        stageTotal += p.stageCount;
    }
    for (const std::vector<u32>& column : part->stages)
        if (stageTotal > column.size()) return "stages missing";
    for (u32 i = 0; i < stageTotal; ++i) {
        if ((part->stages[MODEL_STAGE_TEXTURE][i] & TEXTURE_INDEX_MASK) >= part->textureNames.count)
            return "texture number outside the names";
        if (part->stages[MODEL_STAGE_ANIM_ID][i] && !(part->stages[MODEL_STAGE_FLAGS][i] & STAGE_FLAG_ANIMATED))
            return "texture animation on a stage without flag 0x800";
    }
    // Added vertices per (material, visibility), against the batches that already exist.
    std::unordered_map<u64, u64> added;
    for (u32 i = 0; i < part->meshes.count; ++i) {
        const MeshView m = ViewMesh(part->meshes.records[i]);
        if (m.material >= part->parts.size() + part->effectParts.size()) return "mesh material outside the part records";
        if ((m.format & FORMAT_REQUIRED) != FORMAT_REQUIRED || (m.format & FORMAT_FORBIDDEN))
            return "vertex format without position, group word and normal";
        u64 bones = 0;
        for (u32 g = 0; g < m.groups; ++g) {
            const u32 n = LeRead32(m.groupBytes + 4 * size_t{g});
            if (n == 0 || n > 4) return "group of more than 4 bones";
            bones += n;
        }
        if (bones != m.bones) return "group bones do not add up";
        for (u32 b = 0; b < m.bones; ++b)
            if (LeRead32(m.boneBytes + 4 * size_t{b}) >= baseBones) return "bone outside the skeleton";
        const u32 stride = GrFvfGetStride(m.format);
        for (u32 v = 0; v < m.vertices; ++v)
            if (LeRead32(m.vertexBytes + size_t{v} * stride + VERTEX_GROUP_OFFSET) >= m.groups)
                return "vertex group outside the mesh's groups";
        for (u32 level = 0; level < 3; ++level)
            for (u32 k = 0; k < m.n[level]; ++k)
                if (LeRead16(m.lists[level] + 2 * size_t{k}) >= m.vertices) return "index outside the vertices";
        // Every seam entry must be consumed by exactly one vertex.
        std::vector<bool> named(m.fixed ? m.vertices : 0);
        for (u32 f = 0; f < m.fixed; ++f) {
            const u32 v = LeRead16(m.seamBytes + size_t{f} * MDL_FIXED_VERTEX_BYTES + SEAM_OFF_VERTEX);
            if (v >= m.vertices) return "seam entry outside the vertices";
            if (named[v]) return "seam entry named twice";
            named[v] = true;
        }
        const u64 slot = (u64{m.material} << 32) | meshVis[i];
        added[slot] += m.vertices;
        if (added[slot] >= BATCH_VERTEX_LIMIT) return "more vertices than 16-bit indices reach";
    }
    return nullptr;
}

// The visibility number of each mesh, cloth and emitter: the first action list naming it, plus one; 0 when
// none.
bool PartVisibility(const CModelData* part, std::vector<u32>* vis, std::vector<u32>* clothVis,
                    std::vector<u32>* emitterVis) {
    vis->assign(part->meshes.count, 0);
    clothVis->assign(part->cloths.count, 0);
    emitterVis->assign(part->emitterCount, 0);
    for (u32 l = 0; l < part->actionLists.count; ++l) {
        const u8* p = part->actionLists.records[l];
        const u32 n = LeRead32(p);
        for (u32 i = 0; i < n; ++i) {
            const u32 kind = LeRead32(p + 4 + size_t{i} * MDL_ACTION_BYTES);
            const u32 index = LeRead32(p + 8 + size_t{i} * MDL_ACTION_BYTES);
            if (kind == MDL_ACTION_LIGHT) {
                LogPrintA(2, "unsupported visobject");
                return false;
            }
            if ((kind == MDL_ACTION_PART || kind == MDL_ACTION_PART_ALT) && index < vis->size() && (*vis)[index] == 0)
                (*vis)[index] = l + 1;
            if (kind == MDL_ACTION_CLOTH && index < clothVis->size() && (*clothVis)[index] == 0)
                (*clothVis)[index] = l + 1;
            if (kind == MDL_ACTION_EMITTER && index < emitterVis->size() && (*emitterVis)[index] == 0)
                (*emitterVis)[index] = l + 1;
        }
    }
    return true;
}

bool CopiesAgree(const CombineBatch& b, const CopyVertex& x, const CopyVertex& y) {
    if (!(b.format & FORMAT_TEXTURE_SETS)) return true;
    const u8* a = ViewMesh(b.meshes[x.mesh]).vertexBytes + size_t{x.first} * b.stride;
    const u8* c = ViewMesh(b.meshes[y.mesh]).vertexBytes + size_t{y.first} * b.stride;
    return MdlFvfTexCoordsEqual(b.format, b.stride, a, c);
}

// Attaches a seam vertex's copy (its own run) to the seam vertex of its key, made from this copy
// when the key is new, and to the copy command of its batch whose coordinates it shares.
void AddSeamCopy(CombineState* s, u32 batch, u32 run, const u8* entry, const u8* vertex) {
    const u32 k0 = LeRead32(entry + SEAM_OFF_KEY), k1 = LeRead32(entry + SEAM_OFF_KEY + 4);
    const auto [it, added] = s->seamIndex.emplace((u64{k0} << 32) | k1, u32(s->seams.size()));
    if (added) {
        SeamVertex sv{};
        sv.key[0] = k0;
        sv.key[1] = k1;
        sv.weight = 1.0f;
        for (u32 i = 0; i < 3; ++i) {
            sv.position[i] = LeReadF32(vertex + 4 * i);
            sv.normal[i] = LeReadF32(vertex + VERTEX_NORMAL_OFFSET + 4 * i);
        }
        s->seams.push_back(std::move(sv));
    }
    SeamVertex& sv = s->seams[it->second];
    CombineBatch& b = s->batches[batch];
    CopyVertex& r = b.runs[run];
    r.seam = i32(it->second);
    const bool linked = std::any_of(sv.groups.begin(), sv.groups.end(), [&](u32 g) {
        return s->seamGroups[g].batch == batch && s->seamGroups[g].group == r.group;
    });
    if (!linked) {
        sv.groups.push_back(u32(s->seamGroups.size()));
        s->seamGroups.push_back(SeamGroup{batch, r.group});
    }
    for (u32 c : sv.cmds) {
        SeamCopyCmd& cmd = s->seamCmds[c];
        if (cmd.batch == batch && CopiesAgree(b, b.runs[cmd.first], r)) {
            cmd.further.push_back(run);
            return;
        }
    }
    sv.cmds.push_back(u32(s->seamCmds.size()));
    s->seamCmds.push_back(SeamCopyCmd{run, {}, r.group, batch});
}

void MoveRun(CombineBatch* b, u32 run, u32 to) {
    std::erase(b->groups[b->runs[run].group].runs, run);
    b->runs[run].group = to;
    b->groups[to].runs.push_back(run);
}

// Skins every copy of a seam vertex alike: with the bones its parts' other vertices already use,
// at most 4 of them; when they use none, with the bones of its own groups.
void ShareSeamBones(CombineState* s) {
    for (const SeamVertex& sv : s->seams) {
        u32 set[SEAM_BONE_LIMIT];
        u32 n = 0;
        bool tooMany = false;
        for (u32 gi : sv.groups) {
            const GroupData& g = s->batches[s->seamGroups[gi].batch].groups[s->seamGroups[gi].group];
            for (u32 k = 0; k < g.count; ++k) {
                const u32 bone = g.bones[k];
                if (s->bones[bone].state != BONE_SKINNED || std::find(set, set + n, bone) != set + n) continue;
                if (n == SEAM_BONE_LIMIT)
                    tooMany = true;
                else
                    set[n++] = bone;
            }
        }
        if (tooMany) LogPrintA(2, "too many seam groups for combine");
        if (n == 0) {
            for (u32 gi : sv.groups) {
                const GroupData& g = s->batches[s->seamGroups[gi].batch].groups[s->seamGroups[gi].group];
                for (u32 k = 0; k < g.count; ++k) s->bones[g.bones[k]].state = BONE_SKINNED;
            }
            continue;
        }
        for (u32 c : sv.cmds) {
            SeamCopyCmd& cmd = s->seamCmds[c];
            CombineBatch& b = s->batches[cmd.batch];
            const u32 to = FindGroup(&b, set, n);
            MoveRun(&b, cmd.first, to);
            for (u32 run : cmd.further) MoveRun(&b, run, to);
            cmd.group = to;
        }
    }
    // A group stays used while it has members.
    for (CombineBatch& b : s->batches)
        for (GroupData& g : b.groups) g.used = !g.runs.empty();
}

// The batch of the material key, made when it is new.
u32 BatchFor(CombineState* s, const BatchKey& key) {
    const i32 found = s->FindBatch(key);
    if (found >= 0) return u32(found);
    CombineBatch b;
    b.key = key;
    s->batches.push_back(std::move(b));
    s->batchIndex[key.hash].push_back(u32(s->batches.size() - 1));
    return u32(s->batches.size() - 1);
}

// Places the part's emitters into batches, each with its shapes (in their sorted order) and its
// typed records (the next ones, in emitter order); an emitter's own transform is a skinned bone.
void GatherEmitters(CombineState* s, const CModelData* part, const std::vector<u32>& vis, u32 outFlags,
                    const HGrTexture* slots) {
    const EmitterView v = ViewEmitters(part);
    std::vector<std::vector<const u8*>> shapes(part->emitterCount);
    for (u32 k = 0; k < part->shapeCount; ++k)
        shapes[part->shapeOwner[k]].push_back(v.shapes + size_t{k} * MDL_SHAPE_BYTES);
    BatchKey key;
    u32 typed = 0;
    for (u32 e = 0; e < part->emitterCount; ++e) {
        const u8* r = v.emitters + size_t{e} * MDL_EMITTER_BYTES;
        const u32 planes = LeRead32(r + MDL_EMITTER_OFF_OPTIONAL_COUNT);
        const u32 first = typed;
        typed += planes;
        if (!MaterialKey(s, part, LeRead32(r + MDL_EMITTER_OFF_MATERIAL), vis[e], outFlags, slots, &key)) continue;
        CombineBatch& b = s->batches[BatchFor(s, key)];
        b.emitters.push_back(EmitterIn{r, std::move(shapes[e]), v.typed + size_t{first} * MDL_TYPED_BYTES,
                                       v.codes + size_t{first} * MDL_TYPED_CODE_BYTES, planes, {}});
        ++s->emitterTotal;
        s->shapeTotal += u32(b.emitters.back().shapes.size());
        const u32 bone = LeRead32(r + MDL_EMITTER_OFF_TRANSFORM);
        if (bone == MDL_TRANSFORM_DEFAULT) continue;
        s->bones[bone].state = BONE_SKINNED;
        s->boneLinks[bone] += u32(b.emitters.back().shapes.size());
    }
}

// Places the part's cloths into batches; their transforms are skinned bones.
void GatherCloths(CombineState* s, const CModelData* part, const std::vector<u32>& vis, u32 outFlags,
                  const HGrTexture* slots) {
    BatchKey key;
    for (u32 i = 0; i < part->cloths.count; ++i) {
        const u8* r = part->cloths.records[i];
        if (!MaterialKey(s, part, LeRead32(r + MDL_CLOTH_OFF_MATERIAL), vis[i], outFlags, slots, &key)) continue;
        CombineBatch& b = s->batches[BatchFor(s, key)];
        b.cloths.push_back(r);
        b.clothSizes.push_back(ClothSize(part, r));
        const ClothWords w = ClothTransformWords(r);
        for (u32 k = 0; k < w.count; ++k) s->bones[LeRead32(r + ClothWordAt(w, k))].state = BONE_SKINNED;
    }
}

// Places the part's meshes into batches and records their copy runs.
void GatherMeshes(CombineState* s, const CModelData* part, const std::vector<u32>& vis, u32 outFlags,
                  const HGrTexture* slots) {
    BatchKey key;
    for (u32 i = 0; i < part->meshes.count; ++i) {
        const u8* rec = part->meshes.records[i];
        const MeshView m = ViewMesh(rec);
        if (!MaterialKey(s, part, m.material, vis[i], outFlags, slots, &key)) continue;
        i32 bi = s->FindBatch(key);
        if (bi >= 0 && !s->batches[u32(bi)].meshes.empty() && s->batches[u32(bi)].format != m.format) {
            LogPrintA(2, "Model: combine leaves out a mesh whose format differs from its batch's");
            continue;
        }
        if (bi >= 0 && u64{s->batches[u32(bi)].vertexCount} + m.vertices >= BATCH_VERTEX_LIMIT) {
            LogPrintA(2, "Model: combine leaves out a mesh past the 16-bit vertex limit");
            continue;
        }
        if (bi < 0) bi = i32(BatchFor(s, key));
        CombineBatch& b = s->batches[u32(bi)];
        if (b.meshes.empty()) {
            b.format = m.format;
            b.stride = GrFvfGetStride(m.format);
        }
        const u32 meshIndex = u32(b.meshes.size());
        b.meshes.push_back(rec);
        b.meshFlag |= m.flag;
        std::vector<u32> map(m.groups);
        u32 bonePos = 0;
        for (u32 g = 0; g < m.groups; ++g) {
            const u32 n = LeRead32(m.groupBytes + 4 * size_t{g});
            u32 bones[4];
            for (u32 k = 0; k < n; ++k) bones[k] = LeRead32(m.boneBytes + 4 * size_t{bonePos + k});
            bonePos += n;
            map[g] = FindGroup(&b, bones, n);
        }
        b.groupMap.push_back(std::move(map));
        std::unordered_map<u32, const u8*> seamOf;  // vertex -> its seam entry
        for (u32 f = 0; f < m.fixed; ++f) {
            const u8* e = m.seamBytes + size_t{f} * MDL_FIXED_VERTEX_BYTES;
            seamOf.emplace(LeRead16(e + SEAM_OFF_VERTEX), e);
        }
        const u32 stride = b.stride;
        auto groupOf = [&m, stride](u32 v) {
            return LeRead32(m.vertexBytes + size_t{v} * stride + VERTEX_GROUP_OFFSET);
        };
        // Runs of consecutive vertices of one group; a seam vertex is a run of its own.
        for (u32 v = 0; v < m.vertices;) {
            const u32 g = groupOf(v);
            const auto seam = seamOf.find(v);
            u32 end = v + 1;
            if (seam == seamOf.end())
                while (end < m.vertices && groupOf(end) == g && !seamOf.count(end)) ++end;
            const u32 group = b.groupMap.back()[g];
            const u32 run = u32(b.runs.size());
            b.groups[group].used = true;
            b.groups[group].runs.push_back(run);
            b.runs.push_back(CopyVertex{v, b.vertexCount + v, end - v, meshIndex, group, -1});
            if (seam != seamOf.end())
                AddSeamCopy(s, u32(bi), run, seam->second, m.vertexBytes + size_t{v} * stride);
            else
                for (u32 k = 0; k < b.groups[group].count; ++k) s->bones[b.groups[group].bones[k]].state = BONE_SKINNED;
            v = end;
        }
        b.vertexCount += m.vertices;
    }
}

// Parents from the stored packing: each bone first closes as many open ancestors as its low byte
// says, and the innermost one left open is its parent.
void DeriveParents(const CModelAnim* base, std::vector<BoneEntry>* bones) {
    std::vector<u32> open;
    for (u32 j = 0; j < bones->size(); ++j) {
        const u32 close = std::min<u32>(base->bones[j].flags & MDL_BONE_UNWIND_MASK, u32(open.size()));
        open.resize(open.size() - close);
        (*bones)[j].parent = open.empty() ? NO_BONE : open.back();
        (*bones)[j].word = base->bones[j].flags;
        open.push_back(j);
    }
}

// The base's link locations carried by each bone (each bone the next ones of the list).
std::vector<u32> BaseLinkCounts(const CModelAnim* base) {
    std::vector<u32> counts(base->bones.size());
    const u32 count =
        std::min<u32>(base->linkLocationCount, u32(base->linkLocations.size() / MDL_LINK_LOCATION_BYTES));
    u32 next = 0;
    for (u32 j = 0; j < base->bones.size() && next < count; ++j) {
        counts[j] = std::min((base->bones[j].flags >> MDL_BONE_LINK_SHIFT) & MDL_BONE_LINK_MASK, count - next);
        next += counts[j];
    }
    return counts;
}

// The output's link locations, sorted by the bone that carries them: the base's (unless the
// output is a composite) and one for every emitter shape, on its emitter's bone. Their carriers
// stay even when no vertex uses them.
void GatherLinks(CombineState* s, const CModelAnim* base, bool composite) {
    if (!composite) {
        const std::vector<u32> counts = BaseLinkCounts(base);
        const u32 count =
            std::min<u32>(base->linkLocationCount, u32(base->linkLocations.size() / MDL_LINK_LOCATION_BYTES));
        u32 next = 0;
        auto take = [&](u32 bone) {
            LinkEntry l{bone, 0, {}};
            std::copy_n(base->linkLocations.data() + size_t{next++} * MDL_LINK_LOCATION_BYTES, MDL_LINK_LOCATION_BYTES,
                        l.record.begin());
            s->links.push_back(l);
        };
        for (u32 j = 0; j < counts.size(); ++j)
            for (u32 k = 0; k < counts[j]; ++k) take(j);
        while (next < count) take(NO_BONE);
    }
    for (u32 bi = 0; bi < s->batches.size(); ++bi) {
        CombineBatch& b = s->batches[bi];
        for (u32 e = 0; e < b.emitters.size(); ++e) {
            const u32 bone = LeRead32(b.emitters[e].record + MDL_EMITTER_OFF_TRANSFORM);
            for (u32 k = 0; k < b.emitters[e].shapes.size(); ++k) {
                LinkEntry l{bone == MDL_TRANSFORM_DEFAULT ? NO_BONE : bone, b.key.vis, {}, bi, e, k};
                std::copy_n(b.emitters[e].shapes[k] + SHAPE_OFF_OFFSET, OFFSET_BYTES, l.record.begin() + LINK_OFF_OFFSET);
                s->links.push_back(l);
            }
            b.emitters[e].locations.resize(b.emitters[e].shapes.size());
        }
    }
    for (const LinkEntry& l : s->links) {
        if (l.bone == NO_BONE) continue;
        BoneEntry& b = s->bones[l.bone];
        ++b.links;
        if (b.state == BONE_UNUSED) b.state = BONE_CARRIER;
    }
    std::stable_sort(s->links.begin(), s->links.end(),
                     [](const LinkEntry& a, const LinkEntry& b) { return a.bone < b.bone; });
    for (u32 i = 0; i < s->links.size(); ++i) {
        const LinkEntry& l = s->links[i];
        if (l.batch != NO_BONE) s->batches[l.batch].emitters[l.emitter].locations[l.shape] = i;
    }
}

// Keeps the used bones with their ancestors and packs their words; the reason when the kept
// skeleton does not fit the packing, else null.
const char* NumberBones(CombineState* s) {
    std::vector<BoneEntry>& b = s->bones;
    // Parents come before their children, so one backward pass reaches every ancestor.
    for (u32 j = u32(b.size()); j-- > 0;)
        if (b[j].state != BONE_UNUSED && b[j].parent != NO_BONE && b[b[j].parent].state == BONE_UNUSED)
            b[b[j].parent].state = BONE_CARRIER;
    u32 kept = 0;
    std::vector<u32> open;  // kept ancestors still open, innermost last
    for (u32 j = 0; j < b.size(); ++j) {
        BoneEntry& e = b[j];
        if (e.state == BONE_UNUSED) continue;
        if (kept == KEPT_BONE_LIMIT) return "more than 255 bones kept";
        if (e.links > BONE_LINK_LIMIT) return "more than 31 link locations on a bone";
        e.out = kept++;
        u32 close = 0;
        while (!open.empty() && open.back() != e.parent) {
            open.pop_back();
            ++close;
        }
        open.push_back(j);
        u32 flag = BONE_NO_SKINNING;
        if (e.state == BONE_SKINNED) {
            e.skin = s->skinned++;
            flag = 0;
        }
        e.word = close | (e.links << MDL_BONE_LINK_SHIFT) | flag | (e.word & BONE_TOP_BITS);
    }
    return nullptr;
}

// The kept bones of one skeleton (the base's or an additional source's) in their new order.
void KeepBones(const std::vector<BoneEntry>& entries, CModelAnim* a) {
    std::vector<ModelBone> kept;
    for (u32 j = 0; j < entries.size(); ++j) {
        if (entries[j].out == NO_BONE) continue;
        ModelBone bone = a->bones[j];
        bone.flags = (entries[j].word & ~BONE_TOP_BITS) | (bone.flags & BONE_TOP_BITS);
        kept.push_back(bone);
    }
    a->bones = std::move(kept);
    // Deformer targets are 1-based bone numbers; one whose bone went never applies.
    ModelRecordList deformers;
    std::vector<size_t> at;
    for (const u8* r : a->deformers.records) {
        const u32 targets = LeRead32(r + MDL_DEFORMER_OFF_TARGETS);
        at.push_back(deformers.bytes.size());
        deformers.bytes.insert(deformers.bytes.end(), r, r + MDL_DEFORMER_HEAD_BYTES + 4 * size_t{targets});
        for (u32 k = 0; k < targets; ++k) {
            u8* t = deformers.bytes.data() + at.back() + MDL_DEFORMER_HEAD_BYTES + 4 * size_t{k};
            const u32 v = LeRead32(t);
            LeWrite32(t, v >= 1 && v <= entries.size() && entries[v - 1].out != NO_BONE ? entries[v - 1].out + 1 : 0);
        }
    }
    deformers.count = u32(at.size());
    for (size_t o : at) deformers.records.push_back(deformers.bytes.data() + o);
    a->deformers = std::move(deformers);
}

// The base's texture animations that no output stage or effect value names go.
void DropUnusedTextureAnims(const CModelData* out, CModelAnim* base) {
    std::vector<u32> ids;  // 0 names none
    for (u32 id : out->stages[MODEL_STAGE_ANIM_ID])
        if (id) ids.push_back(id);
    for (const ModelEffectValue& v : out->effectValues)
        if (v.animId) ids.push_back(v.animId);
    std::erase_if(base->textureAnims, [&ids](const ModelTextureAnim& t) {
        return std::find(ids.begin(), ids.end(), t.id) == ids.end();
    });
}

void WriteSkeleton(const CombineState* s, CModelAnim* base) {
    KeepBones(s->bones, base);
    for (CModelAnim* source : base->sources)
        if (source) KeepBones(s->bones, source);
    std::vector<u8> links;
    for (const LinkEntry& l : s->links) links.insert(links.end(), l.record.begin(), l.record.end());
    base->linkLocations = std::move(links);
    base->linkLocationCount = u32(s->links.size());
}

// Writes the batch as a stored mesh record, vertices through the group numbers and group bones
// through the skinning indices.
void WriteMesh(const CombineBatch& b, const CombineState& s, u32 material, std::vector<u8>* out) {
    std::vector<u16> lists[3];
    std::vector<u32> vertexBase;
    u32 base = 0;
    for (const u8* rec : b.meshes) {
        vertexBase.push_back(base);
        base += LeRead32(rec + MDL_MESH_OFF_VERTICES);
    }
    for (size_t mi = 0; mi < b.meshes.size(); ++mi) {
        const MeshView m = ViewMesh(b.meshes[mi]);
        for (u32 level = 0; level < 3; ++level)
            for (u32 k = 0; k < m.n[level]; ++k)
                lists[level].push_back(u16(vertexBase[mi] + LeRead16(m.lists[level] + 2 * size_t{k})));
    }
    std::vector<u32> groupValues, boneNumbers;
    // Used groups were numbered in list order.
    for (const GroupData& g : b.groups) {
        if (!g.used) continue;
        groupValues.push_back(g.count);
        for (u32 k = 0; k < g.count; ++k) boneNumbers.push_back(s.bones[g.bones[k]].skin);
    }
    const u32 n[3] = {u32(lists[0].size()), u32(lists[1].size()), u32(lists[2].size())};
    const size_t listBytes = 2 * (size_t{n[0]} + (n[1] != n[0] ? n[1] : 0) + (n[2] != n[1] ? n[2] : 0));
    const size_t head = out->size();
    // One resize: the record is written in place.
    out->resize(head + MDL_MESH_HEAD_BYTES + listBytes + size_t{b.vertexCount} * b.stride +
                4 * (groupValues.size() + boneNumbers.size()));
    u8* h = out->data() + head;
    LeWrite16(h + MDL_MESH_OFF_MATERIAL, u16(material));
    LeWrite16(h + MDL_MESH_OFF_FLAG, u16(b.meshFlag));
    LeWrite32(h + MDL_MESH_OFF_INDICES0, n[0]);
    LeWrite32(h + MDL_MESH_OFF_INDICES1, n[1]);
    LeWrite32(h + MDL_MESH_OFF_INDICES2, n[2]);
    LeWrite32(h + MDL_MESH_OFF_VERTICES, b.vertexCount);
    LeWrite32(h + MDL_MESH_OFF_FORMAT, b.format);
    LeWrite32(h + MDL_MESH_OFF_GROUPS, u32(groupValues.size()));
    LeWrite32(h + MDL_MESH_OFF_BONES, u32(boneNumbers.size()));
    LeWrite32(h + MDL_MESH_OFF_FIXED, 0);
    u8* p = h + MDL_MESH_HEAD_BYTES;
    for (u32 level = 0; level < 3; ++level) {
        if (level > 0 && n[level] == n[level - 1]) continue;
        for (u16 i : lists[level]) {
            LeWrite16(p, i);
            p += 2;
        }
    }
    for (const CopyVertex& r : b.runs) {
        const u8* src = ViewMesh(b.meshes[r.mesh]).vertexBytes;
        const u32 number = u32(b.groups[r.group].number);
        u8* dst = p + size_t{r.out} * b.stride;
        std::copy_n(src + size_t{r.first} * b.stride, size_t{r.count} * b.stride, dst);
        for (u32 k = 0; k < r.count; ++k) LeWrite32(dst + size_t{k} * b.stride + VERTEX_GROUP_OFFSET, number);
        if (r.seam >= 0) {
            const SeamVertex& sv = s.seams[u32(r.seam)];
            for (u32 i = 0; i < 3; ++i) {
                LeWriteF32(dst + 4 * i, sv.position[i]);
                LeWriteF32(dst + VERTEX_NORMAL_OFFSET + 4 * i, sv.normal[i]);
            }
        }
    }
    p += size_t{b.vertexCount} * b.stride;
    for (const std::vector<u32>* words : {&groupValues, &boneNumbers})
        for (u32 v : *words) {
            LeWrite32(p, v);
            p += 4;
        }
}

void WriteOutput(CombineState* s, CModelData* out, const char16_t* baseName) {
    // Group numbers: used groups in list order.
    bool tooMany = false;
    for (CombineBatch& b : s->batches) {
        i32 next = 0;
        for (GroupData& g : b.groups)
            if (g.used) {
                g.number = next++;
                tooMany = tooMany || u32(g.number) > GROUP_NUMBER_LIMIT;
            }
    }
    if (tooMany) {
        char16_t shown[PATH_MAX_CHARS];
        ModelShownName(baseName, shown, PATH_MAX_CHARS);
        LogPrintA(2, "Too many groups for '%S'", shown);
    }

    // Sort class 0 first, creation order within.
    std::vector<u32> order(s->batches.size());
    for (u32 i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [s](u32 a, u32 b) {
        return (s->batches[a].key.part.sortOrder != 0) < (s->batches[b].key.part.sortOrder != 0);
    });

    s->textures.Fill(&out->textureNames);
    s->materials.Fill(&out->materialNames);
    out->parts.clear();
    for (std::vector<u32>& c : out->stages) c.clear();
    out->effectParts.clear();
    out->effectStages.clear();
    out->constants.clear();
    out->constantNames.clear();
    out->effectValues.clear();
    // Materials are numbered part records first, then effect parts.
    const u32 partCount = u32(std::count_if(s->batches.begin(), s->batches.end(),
                                            [](const CombineBatch& b) { return b.key.kind == BATCH_PART; }));
    std::vector<size_t> nameAt;
    std::vector<std::vector<std::pair<u32, u32>>> lists(s->actionListCount);  // kind, output number
    std::vector<u8> clothBytes;
    std::vector<size_t> clothAt;
    std::vector<u8> bytes;
    std::vector<size_t> offsets;
    // Emitters, their shapes, typed records and type codes, each in batch order.
    std::vector<u8> emitterBytes, shapeBytes, typedBytes, codeBytes;
    u32 emitters = 0;
    for (u32 i = 0; i < s->links.size(); ++i)
        if (s->links[i].vis) lists[s->links[i].vis - 1].emplace_back(MDL_ACTION_LINK_LOCATION, i);
    for (u32 number = 0; number < order.size(); ++number) {
        const CombineBatch& b = s->batches[order[number]];
        u32 material;
        if (b.key.kind == BATCH_PART) {
            material = u32(out->parts.size());
            out->parts.push_back(b.key.part);
            for (const auto& st : b.key.stages)
                for (u32 c = 0; c < MODEL_STAGE_COLUMNS; ++c) out->stages[c].push_back(st[c]);
        } else {
            material = partCount + u32(out->effectParts.size());
            ModelEffectPart e = b.key.effect;
            e.firstConstant = u32(out->constants.size());
            for (const ModelShaderConstant* c : b.key.constants) {
                out->constants.push_back(*c);
                nameAt.push_back(out->constantNames.size());
                out->constantNames.insert(out->constantNames.end(), c->name, c->name + std::strlen(c->name) + 1);
            }
            e.endConstant = u32(out->constants.size());
            out->effectParts.push_back(e);
            out->effectStages.insert(out->effectStages.end(), b.key.effectStages.begin(), b.key.effectStages.end());
            out->effectValues.insert(out->effectValues.end(), b.key.values.begin(), b.key.values.end());
        }
        if (b.vertexCount) {
            offsets.push_back(bytes.size());
            WriteMesh(b, *s, material, &bytes);
            if (b.key.vis) lists[b.key.vis - 1].emplace_back(MDL_ACTION_PART, u32(offsets.size() - 1));
        }
        // Cloths name their batch's material and the skinning indices of their bones.
        for (size_t c = 0; c < b.cloths.size(); ++c) {
            clothAt.push_back(clothBytes.size());
            clothBytes.insert(clothBytes.end(), b.cloths[c], b.cloths[c] + b.clothSizes[c]);
            u8* r = clothBytes.data() + clothAt.back();
            LeWrite32(r + MDL_CLOTH_OFF_MATERIAL, material);
            const ClothWords w = ClothTransformWords(r);
            for (u32 k = 0; k < w.count; ++k) LeWrite32(r + ClothWordAt(w, k), s->bones[LeRead32(r + ClothWordAt(w, k))].skin);
            if (b.key.vis) lists[b.key.vis - 1].emplace_back(MDL_ACTION_CLOTH, u32(clothAt.size() - 1));
        }
        // Emitters name the batch's material, the skinning index of their bone and, in each
        // shape, its own link location.
        for (const EmitterIn& e : b.emitters) {
            const size_t at = emitterBytes.size();
            emitterBytes.insert(emitterBytes.end(), e.record, e.record + MDL_EMITTER_BYTES);
            LeWrite32(emitterBytes.data() + at + MDL_EMITTER_OFF_MATERIAL, material);
            const u32 bone = LeRead32(e.record + MDL_EMITTER_OFF_TRANSFORM);
            if (bone != MDL_TRANSFORM_DEFAULT)
                LeWrite32(emitterBytes.data() + at + MDL_EMITTER_OFF_TRANSFORM, s->bones[bone].skin);
            for (size_t k = 0; k < e.shapes.size(); ++k) {
                const size_t shape = shapeBytes.size();
                shapeBytes.insert(shapeBytes.end(), e.shapes[k], e.shapes[k] + MDL_SHAPE_BYTES);
                LeWrite32(shapeBytes.data() + shape + MDL_SHAPE_OFF_LINK_LOCATION, e.locations[k]);
            }
            typedBytes.insert(typedBytes.end(), e.typed, e.typed + size_t{e.typedCount} * MDL_TYPED_BYTES);
            codeBytes.insert(codeBytes.end(), e.codes, e.codes + size_t{e.typedCount} * MDL_TYPED_CODE_BYTES);
            if (b.key.vis) lists[b.key.vis - 1].emplace_back(MDL_ACTION_EMITTER, emitters);
            ++emitters;
        }
    }
    out->emitterCount = emitters;
    out->shapeCount = u32(shapeBytes.size() / MDL_SHAPE_BYTES);
    out->typedCount = u32(typedBytes.size() / MDL_TYPED_BYTES);
    out->emitterBlock = std::move(emitterBytes);
    for (const std::vector<u8>* block : {&shapeBytes, &typedBytes, &codeBytes})
        out->emitterBlock.insert(out->emitterBlock.end(), block->begin(), block->end());
    MdlIndexEmitterBlock(out);
    out->stageCount = u32(out->stages[0].size());
    out->cloths = {};
    out->cloths.count = u32(clothAt.size());
    out->cloths.bytes = std::move(clothBytes);
    for (size_t o : clothAt) out->cloths.records.push_back(out->cloths.bytes.data() + o);
    for (size_t i = 0; i < out->constants.size(); ++i) out->constants[i].name = out->constantNames.data() + nameAt[i];
    out->meshes = {};
    out->meshes.count = u32(offsets.size());
    out->meshes.bytes = std::move(bytes);
    for (size_t o : offsets) out->meshes.records.push_back(out->meshes.bytes.data() + o);

    out->actionLists = {};
    if (!lists.empty()) {
        std::vector<size_t> at;
        for (const auto& l : lists) {
            at.push_back(out->actionLists.bytes.size());
            u8 w[4];
            LeWrite32(w, u32(l.size()));
            out->actionLists.bytes.insert(out->actionLists.bytes.end(), w, w + 4);
            for (auto [kind, number] : l) {
                LeWrite32(w, kind);
                out->actionLists.bytes.insert(out->actionLists.bytes.end(), w, w + 4);
                LeWrite32(w, number);
                out->actionLists.bytes.insert(out->actionLists.bytes.end(), w, w + 4);
            }
        }
        out->actionLists.count = u32(lists.size());
        for (size_t o : at) out->actionLists.records.push_back(out->actionLists.bytes.data() + o);
    }
}

}  // namespace

void ModelCombineData(CModelData* out, u32 count, CModelData* const* parts, CModelAnim* base,
                      const HGrTexture* slots, u32* masks) {
    ASSERT(out && base && (count == 0 || parts));
    out->signature[0] = base->modelSignature;
    out->signature[1] = base->visSignature;
    CombineState state;
    state.bones.resize(base->bones.size());
    state.boneLinks = (out->flags & MODEL_DATA_FLAG_COMPOSITE) ? std::vector<u32>(base->bones.size())
                                                               : BaseLinkCounts(base);
    std::vector<u32> vis, clothVis, emitterVis;
    for (u32 i = 0; i < count; ++i) {
        if (masks) masks[i] = 0;
        const CModelData* part = parts[i];
        if (!part) continue;
        if (part->signature[0] != base->modelSignature) {
            DebugTrace(__FILE__, __LINE__, "Unmatched skeletons for '%S' and '%S'", part->name, base->name);
            continue;
        }
        if (part->signature[1] != base->visSignature) {
            DebugTrace(__FILE__, __LINE__, "Unmatched visability for '%S' and '%S'", part->name, base->name);
            continue;
        }
        if (!PartVisibility(part, &vis, &clothVis, &emitterVis)) continue;
        if (const char* why = CheckPart(part, u32(base->bones.size()), vis, state)) {
            char16_t shown[PATH_MAX_CHARS];
            ModelShownName(part->name, shown, PATH_MAX_CHARS);
            LogPrintA(2, "Model: combine leaves out '%S': %s", shown, why);
            continue;
        }
        out->flags |= part->flags;
        if (masks) masks[i] = part->modelFlags;
        out->modelFlags |= part->modelFlags;
        state.actionListCount = std::max(state.actionListCount, part->actionLists.count);
        GatherEmitters(&state, part, emitterVis, out->flags, slots);
        GatherCloths(&state, part, clothVis, out->flags, slots);
        GatherMeshes(&state, part, vis, out->flags, slots);
    }
    // The skeleton is shared by every part: what does not fit it leaves the placeholder.
    const char* why = nullptr;
    for (const CModelAnim* source : base->sources)
        if (source && (source->bones.size() != base->bones.size() || !source->cloneOf))
            why = "an animation source has another skeleton";
    if (!why) {
        ShareSeamBones(&state);
        DeriveParents(base, &state.bones);
        GatherLinks(&state, base, (out->flags & MODEL_DATA_FLAG_COMPOSITE) != 0);
        why = NumberBones(&state);
    }
    if (why) {
        char16_t shown[PATH_MAX_CHARS];
        ModelShownName(base->name, shown, PATH_MAX_CHARS);
        LogPrintA(2, "Model: combine for '%S' shows nothing: %s", shown, why);
        return;
    }
    WriteOutput(&state, out, base->name);
    WriteSkeleton(&state, base);
    DropUnusedTextureAnims(out, base);
    out->boneCount = state.skinned;
}
