// Merges the model data of part files made for one skeleton into one model: meshes of one material
// and one visibility number become one mesh, names are pooled without duplicates. Part files come
// from the archive, so a part that cannot be merged soundly is left out with a line instead.
#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/DebugTrace.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlCombine.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelInstance.h"

namespace {

using namespace MdlCombine;

// Every combined vertex starts with a position, the group word and a normal.
constexpr u32 FORMAT_REQUIRED = 0x1 | 0x2 | 0x4;
constexpr u32 FORMAT_FORBIDDEN = 0x8;
constexpr u32 VERTEX_GROUP_OFFSET = 12;
// Output indices are 16-bit.
constexpr u64 BATCH_VERTEX_LIMIT = 65536;
// A stage's texture number keeps 7 bits.
constexpr u32 TEXTURE_INDEX_LIMIT = 128;
constexpr u32 TEXTURE_INDEX_MASK = 0x7F;
constexpr u32 BLIT_MASK = 0x1F;
constexpr u32 STAGE_FLAG_KEY_MASK = 0x1F;
constexpr u32 GROUP_NUMBER_LIMIT = 255;

u32 RotateHash(u32 h, u32 v) { return std::rotl(h ^ v, 3); }

// A mesh record as stored: its head, lists and blocks.
struct MeshView {
    u32 material, flag, n[3], vertices, format, groups, bones, fixed;
    const u8* lists[3];
    const u8* vertexBytes;
    const u8* groupBytes;
    const u8* boneBytes;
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

struct BatchKey {
    u32 vis;
    ModelPart part;
    std::vector<std::array<u32, MODEL_STAGE_COLUMNS>> stages;  // texture column pooled
    u32 hash;
};

bool SameMaterial(const BatchKey& a, const BatchKey& b) {
    if (a.vis != b.vis || a.part.renderWord != b.part.renderWord || a.part.partWord != b.part.partWord ||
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

}  // namespace

struct CombineBatch {
    BatchKey key;
    u32 format = 0, stride = 0;
    u32 vertexCount = 0;
    u32 meshFlag = 0;
    std::vector<const u8*> meshes;
    std::vector<std::vector<u32>> groupMap;  // per input mesh: its group -> the batch's group
    std::vector<GroupData> groups;
    std::vector<CopyVertex> runs;
};

struct CombineState {
    std::vector<CombineBatch> batches;
    std::unordered_map<u32, std::vector<u32>> batchIndex;  // hash -> batches
    NamePool textures;
    std::array<i32, 6> blitCache{-1, -1, -1, -1, -1, -1};
    std::array<bool, 6> blitUsed{};
    u32 actionListCount = 0;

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
    for (u32 i = 0; i < batch->groups.size(); ++i) {
        const GroupData& o = batch->groups[i];
        if (o.hash == g.hash && o.count == g.count && std::equal(g.bones, g.bones + count, o.bones)) return i;
    }
    g.number = -1;
    batch->groups.push_back(g);
    return u32(batch->groups.size() - 1);
}

// The material key of the part record, textures pooled; false when the material gets no batch.
bool MaterialKey(CombineState* s, const CModelData* part, u32 material, u32 vis, u32 outFlags,
                 const HGrTexture* slots, BatchKey* key) {
    key->vis = vis;
    key->part = part->parts[material];
    key->stages.clear();
    u32 first = 0;
    for (u32 i = 0; i < material; ++i) first += part->parts[i].stageCount;
    std::array<i32, 6> cache = s->blitCache;
    u32 h = key->part.renderWord;
    for (u32 i = 0; i < key->part.stageCount; ++i) {
        std::array<u32, MODEL_STAGE_COLUMNS> st{};
        for (u32 c = 0; c < MODEL_STAGE_COLUMNS; ++c) st[c] = part->stages[c][first + i];
        const u32 blit = st[MODEL_STAGE_BLIT] & BLIT_MASK;
        if (blit < 6 && (outFlags & MODEL_DATA_FLAG_COMPOSITE) && (!slots || !slots[blit])) return false;
        const u32 tex = st[MODEL_STAGE_TEXTURE] & TEXTURE_INDEX_MASK;
        u32 pooled;
        if (blit < 6 && cache[blit] >= 0) {
            pooled = u32(cache[blit]);
        } else {
            pooled = s->textures.Add(part->textureNames.names[tex]);
            if (pooled >= TEXTURE_INDEX_LIMIT) {
                LogPrintA(2, "Model: combine leaves out a material past %u texture names", TEXTURE_INDEX_LIMIT);
                return false;
            }
            if (blit < 6) cache[blit] = i32(pooled);
        }
        st[MODEL_STAGE_TEXTURE] = (st[MODEL_STAGE_TEXTURE] & ~TEXTURE_INDEX_MASK) | pooled;
        h = RotateHash(h, st[MODEL_STAGE_BLIT] & BLIT_MASK);
        h = RotateHash(h, st[MODEL_STAGE_ANIM_ID]);
        h = RotateHash(h, st[MODEL_STAGE_FLAGS] & STAGE_FLAG_KEY_MASK);
        h = RotateHash(h, st[MODEL_STAGE_TEXTURE]);
        key->stages.push_back(st);
    }
    key->hash = RotateHash(h, vis);
    s->blitCache = cache;
    for (const auto& st : key->stages)
        if ((st[MODEL_STAGE_BLIT] & BLIT_MASK) < 6) s->blitUsed[st[MODEL_STAGE_BLIT] & BLIT_MASK] = true;
    return true;
}

// Why the part cannot be merged, or null. Checked before the part touches the state, so that a
// refused part leaves nothing behind.
const char* CheckPart(const CModelData* part, u32 baseBones,
                      const std::vector<u32>& meshVis) {
    if (part->emitterCount || part->cloths.count || part->lightningCount || part->streakCount)
        return "effects are not combined";
    if (!part->effectParts.empty()) return "effect materials are not combined";
    u32 stageTotal = 0;
    for (const ModelPart& p : part->parts) {
        if (p.stageCount >= MDL_PART_STAGES_LIMIT) return "too many stages";
        stageTotal += p.stageCount;
    }
    for (const std::vector<u32>& column : part->stages)
        if (stageTotal > column.size()) return "stages missing";
    for (u32 i = 0; i < stageTotal; ++i)
        if ((part->stages[MODEL_STAGE_TEXTURE][i] & TEXTURE_INDEX_MASK) >= part->textureNames.count)
            return "texture number outside the names";
    // Added vertices per (material, visibility), against the batches that already exist.
    std::unordered_map<u64, u64> added;
    for (u32 i = 0; i < part->meshes.count; ++i) {
        const MeshView m = ViewMesh(part->meshes.records[i]);
        if (m.material >= part->parts.size()) return "mesh material outside the part records";
        if (m.fixed) return "seam vertices are not combined";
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
        const u64 slot = (u64{m.material} << 32) | meshVis[i];
        added[slot] += m.vertices;
        if (added[slot] >= BATCH_VERTEX_LIMIT) return "more vertices than 16-bit indices reach";
    }
    return nullptr;
}

// The visibility number of each mesh: the first action list naming it, plus one; 0 when none.
bool MeshVisibility(const CModelData* part, std::vector<u32>* vis) {
    vis->assign(part->meshes.count, 0);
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
        }
    }
    return true;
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
        if (bi >= 0 && s->batches[u32(bi)].format != m.format) {
            LogPrintA(2, "Model: combine leaves out a mesh whose format differs from its batch's");
            continue;
        }
        if (bi >= 0 && u64{s->batches[u32(bi)].vertexCount} + m.vertices >= BATCH_VERTEX_LIMIT) {
            LogPrintA(2, "Model: combine leaves out a mesh past the 16-bit vertex limit");
            continue;
        }
        if (bi < 0) {
            bi = i32(s->batches.size());
            CombineBatch b;
            b.key = key;
            b.format = m.format;
            b.stride = GrFvfGetStride(m.format);
            s->batches.push_back(std::move(b));
            s->batchIndex[key.hash].push_back(u32(bi));
        }
        CombineBatch& b = s->batches[u32(bi)];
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
        // Runs of consecutive vertices of one group.
        for (u32 v = 0; v < m.vertices;) {
            const u32 g = LeRead32(m.vertexBytes + size_t{v} * b.stride + VERTEX_GROUP_OFFSET);
            u32 end = v + 1;
            while (end < m.vertices && LeRead32(m.vertexBytes + size_t{end} * b.stride + VERTEX_GROUP_OFFSET) == g)
                ++end;
            const u32 group = b.groupMap.back()[g];
            b.groups[group].used = true;
            b.groups[group].runs.push_back(u32(b.runs.size()));
            b.runs.push_back(CopyVertex{v, b.vertexCount + v, end - v, meshIndex});
            v = end;
        }
        b.vertexCount += m.vertices;
    }
}

// Writes the batch as a stored mesh record, vertices through the group numbers.
void WriteMesh(const CombineBatch& b, u32 material, std::vector<u8>* out) {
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
        boneNumbers.insert(boneNumbers.end(), g.bones, g.bones + g.count);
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
        const u32 g = LeRead32(src + size_t{r.first} * b.stride + VERTEX_GROUP_OFFSET);
        const u32 number = u32(b.groups[b.groupMap[r.mesh][g]].number);
        u8* dst = p + size_t{r.out} * b.stride;
        std::copy_n(src + size_t{r.first} * b.stride, size_t{r.count} * b.stride, dst);
        for (u32 k = 0; k < r.count; ++k) LeWrite32(dst + size_t{k} * b.stride + VERTEX_GROUP_OFFSET, number);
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
    if (tooMany) LogPrintA(2, "Too many groups for '%S'", baseName);

    // Sort class 0 first, creation order within.
    std::vector<u32> order(s->batches.size());
    for (u32 i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [s](u32 a, u32 b) {
        return (s->batches[a].key.part.sortOrder != 0) < (s->batches[b].key.part.sortOrder != 0);
    });

    s->textures.Fill(&out->textureNames);
    out->parts.clear();
    for (std::vector<u32>& c : out->stages) c.clear();
    std::vector<std::vector<u32>> lists(s->actionListCount);
    std::vector<u8> bytes;
    std::vector<size_t> offsets;
    for (u32 number = 0; number < order.size(); ++number) {
        const CombineBatch& b = s->batches[order[number]];
        out->parts.push_back(b.key.part);
        for (const auto& st : b.key.stages)
            for (u32 c = 0; c < MODEL_STAGE_COLUMNS; ++c) out->stages[c].push_back(st[c]);
        if (b.vertexCount == 0) continue;
        offsets.push_back(bytes.size());
        WriteMesh(b, number, &bytes);
        if (b.key.vis) lists[b.key.vis - 1].push_back(u32(offsets.size() - 1));
    }
    out->stageCount = u32(out->stages[0].size());
    out->meshes = {};
    out->meshes.count = u32(offsets.size());
    out->meshes.bytes = std::move(bytes);
    for (size_t o : offsets) out->meshes.records.push_back(out->meshes.bytes.data() + o);

    out->actionLists = {};
    if (!lists.empty()) {
        std::vector<size_t> at;
        for (const std::vector<u32>& l : lists) {
            at.push_back(out->actionLists.bytes.size());
            u8 w[4];
            LeWrite32(w, u32(l.size()));
            out->actionLists.bytes.insert(out->actionLists.bytes.end(), w, w + 4);
            for (u32 mesh : l) {
                LeWrite32(w, MDL_ACTION_PART);
                out->actionLists.bytes.insert(out->actionLists.bytes.end(), w, w + 4);
                LeWrite32(w, mesh);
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
    std::vector<u32> vis;
    u32 bones = 0;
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
        if (!MeshVisibility(part, &vis)) continue;
        if (const char* why = CheckPart(part, u32(base->bones.size()), vis)) {
            LogPrintA(2, "Model: combine leaves out '%S': %s", part->name, why);
            continue;
        }
        out->flags |= part->flags;
        if (masks) masks[i] = part->modelFlags;
        out->modelFlags |= part->modelFlags;
        state.actionListCount = std::max(state.actionListCount, part->actionLists.count);
        bones = std::max(bones, part->boneCount);
        GatherMeshes(&state, part, vis, out->flags, slots);
    }
    out->boneCount = bones;
    WriteOutput(&state, out, base->name);
}
