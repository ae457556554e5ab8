// Stored geometry (chunk 3000) into the bloated model data (chunk 4000): count heads move into the
// 84-byte header, meshes get unpacked normals, texture coordinates, bone indices, interleaved
// vertices and their reduced index lists.
#include <atomic>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMeshReduce.h"
#include "Engine/Model/MdlBloatInternal.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlDecompCloth.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlFvf.h"

namespace {

// A stored chunk this short holds nothing.
constexpr u32 STORED_EMPTY_MAX = 4;
// The mesh count ends up in a single byte of the data header, so a stored count above 254 refuses
// the model instead of being cut to eight bits.
constexpr u32 MESH_STORED_MAX = 254;
constexpr u32 STREAKS_MAX = 32, STREAK_EMITTERS_MAX = 255;
constexpr u32 PACKED_VECTOR_BYTES = 4;
constexpr u32 TEX_SETS_MAX = 8;
// Colour keys take 7 bytes and the other three key arrays 8, so the key block of an animated light
// has to be summed per array.
constexpr u32 ANIM_LIGHT_COLOR_KEY_BYTES = 7, ANIM_LIGHT_VALUE_KEY_BYTES = 8;
constexpr u32 EMITTER_HEAD_BYTES = 16;
// Mesh flags of the stored form.
constexpr u32 MESH_NO_REDUCE1 = 0x02, MESH_NO_REDUCE2 = 0x04, MESH_SECOND_SET = 0x08, MESH_THIRD_SET = 0x10,
              MESH_COPY_FLAG = 0x20;
// Model header flag: every mesh carries a bone index.
constexpr u32 MODEL_FLAG_BONES = 0x01;
// Reduction inputs: the weld tolerance and the border and seam weights.
constexpr float REDUCE_WELD = 0.1f, REDUCE_BORDER = 100.0f, REDUCE_SEAM = 100.0f;
// A reduced list is kept only when it drops more than a tenth of the indices.
constexpr double REDUCE_KEEP_BELOW = 0.9;
constexpr u32 REDUCED_INDICES_MAX = 65534;

// Null selects the mesh reduction. It is atomic because a test may store a reducer while
// conversions on other threads read it.
std::atomic<MdlBloatReducer> g_reducer{nullptr};

void Put32(Array<u8>* out, u32 v) {
    u8 b[4];
    LeWrite32(b, v);
    out->Append(b, 4);
}
void Put16(Array<u8>* out, u32 v) {
    u8 b[2];
    LeWrite16(b, u16(v));
    out->Append(b, 2);
}

// Copies n bytes from the reader; false when they are not there.
bool Copy(LeReader* r, u64 n, Array<u8>* out) {
    // The comparison is made in 64 bits, before n is narrowed for Take, so a huge product of
    // counts cannot wrap into a small, acceptable size. The reader is also marked failed, which
    // the final check in MdlBloatGeometry sees.
    if (n > r->Remaining()) return r->error = true, false;
    const u8* p = r->Take(size_t(n));
    if (n) out->Append(p, u32(n));
    return true;
}

// One stored mesh appended in its bloated form.
class MeshConverter {
public:
    // The two reduction parameters come from the model header and are shared by all its meshes;
    // zero switches that list off. The reader is borrowed and left just behind the mesh after a
    // successful Convert.
    MeshConverter(LeReader* r, bool boneFlag, float reduce1, float reduce2)
        : m_r(r), m_boneFlag(boneFlag), m_reduce1(reduce1), m_reduce2(reduce2) {}
    bool Convert(Array<u8>* out);

private:
    bool Normals(const u8* packed, std::vector<float>* out) const;
    bool TexCoords(std::vector<std::vector<float>>* sets);
    void Reduce(u32 flags, const u8* vertices, u32 rendererCode, u32 stride, Array<u16>* first, Array<u16>* second);

    LeReader* m_r;
    bool m_boneFlag;
    float m_reduce1, m_reduce2;
    u32 m_indexCount = 0, m_vertexCount = 0, m_texSets = 0, m_fixed = 0;
    const u8* m_indices = nullptr;
    // Both this and the index pointer look into the stored chunk, so they are valid only while the
    // caller keeps that chunk alive.
    const u8* m_fixedRecords = nullptr;
};

// Expands one set of 4-byte packed vectors, two 16-bit halves each, to three floats per vertex.
// One vector that does not unpack refuses the whole mesh.
bool MeshConverter::Normals(const u8* packed, std::vector<float>* out) const {
    out->resize(size_t(m_vertexCount) * 3);
    for (u32 v = 0; v < m_vertexCount; ++v) {
        const u8* p = packed + size_t(v) * PACKED_VECTOR_BYTES;
        if (!MdlUnpackNormal(LeRead16(p), LeRead16(p + 2), out->data() + size_t(v) * 3)) return false;
    }
    return true;
}

// Rebuilds each coordinate from its own 16-bit fraction and a signed whole part that a run of
// consecutive coordinates shares. U and V have separate run lists, while the fractions are stored
// as U, V pairs, set after set.
bool MeshConverter::TexCoords(std::vector<std::vector<float>>* sets) {
    const u32 nU = m_r->U16(), nV = m_r->U16();
    const u8* runsU = m_r->Take(size_t(nU) * 2);
    const u8* runsV = m_r->Take(size_t(nV) * 2);
    const u8* intsU = m_r->Take(size_t(nU) * 2);
    const u8* intsV = m_r->Take(size_t(nV) * 2);
    const u8* pairs = m_r->Take(size_t(m_texSets) * m_vertexCount * 4);
    // Nothing taken above may be dereferenced before this check, and the sets are sized only after
    // it, so their memory stays in proportion to data that is really there.
    if (m_r->error) return false;
    // Runs continue from one set into the next.
    struct Runs {
        const u8* lengths;
        const u8* ints;
        u32 count, run = 0, counter = 0;
        // Adds the current run's whole part to the fraction: 13107 gives 0.2, and with a whole
        // part of -3 the result is -2.8. Fails once the runs are used up, so runs that cover too
        // few coordinates refuse the mesh.
        bool Next(u16 fraction, float* out) {
            if (run >= count) return false;
            *out = float(fraction) / 65535.0f + float(i16(LeRead16(ints + size_t(run) * 2)));
            // The counter moves per coordinate, not per set. With two sets of three vertices and
            // run lengths 4 and 2, the first run covers set 0 and vertex 0 of set 1, the second
            // the last two vertices.
            if (++counter == LeRead16(lengths + size_t(run) * 2)) {
                counter = 0;
                ++run;
            }
            return true;
        }
    } u{runsU, intsU, nU}, v{runsV, intsV, nV};
    sets->assign(m_texSets, std::vector<float>(size_t(m_vertexCount) * 2));
    // Sets must be the outer loop: both the pair layout and the position in the runs follow this
    // order.
    for (u32 s = 0; s < m_texSets; ++s)
        for (u32 i = 0; i < m_vertexCount; ++i) {
            const u8* p = pairs + (size_t(s) * m_vertexCount + i) * 4;
            float* dst = (*sets)[s].data() + size_t(i) * 2;
            if (!u.Next(LeRead16(p), dst) || !v.Next(LeRead16(p + 2), dst + 1)) return false;
        }
    return true;
}

// Tries to build up to two shorter index lists over the same vertices. A list that is switched
// off, fails or is not adopted stays empty, which Convert reads as "use the longer list instead".
void MeshConverter::Reduce(u32 flags, const u8* vertices, u32 rendererCode, u32 stride, Array<u16>* first,
                           Array<u16>* second) {
    const float params[2] = {(flags & MESH_NO_REDUCE1) ? 0.0f : m_reduce1, (flags & MESH_NO_REDUCE2) ? 0.0f : m_reduce2};
    // Leaving here spares the index copies and the adjacency, which is the case for models without
    // reduction parameters.
    if (params[0] == 0.0f && params[1] == 0.0f) return;
    std::vector<u16> indices(m_indexCount);
    for (u32 i = 0; i < m_indexCount; ++i) indices[i] = LeRead16(m_indices + size_t(i) * 2);
    // The vertices of the fixed records, whose number is each record's first 16-bit word, are
    // passed to the reduction as locked.
    std::vector<u32> locked(m_fixed);
    for (u32 i = 0; i < m_fixed; ++i) locked[i] = LeRead16(m_fixedRecords + size_t(i) * MDL_FIXED_VERTEX_BYTES);

    // Loaded once so that the adjacency and both lists follow the same choice. A second load could
    // find null after the adjacency had been skipped, and the mesh reduction would then run on an
    // empty one.
    const MdlBloatReducer scripted = g_reducer.load();
    MeshAdjacency adjacency;
    if (!scripted)
        MeshReduceAdjBuild(stride, m_vertexCount, vertices, m_indexCount, indices.data(), REDUCE_WELD, &adjacency);
    Array<u16>* lists[2] = {first, second};
    // Both passes start from the full index list; the second does not build on the first.
    for (int k = 0; k < 2; ++k) {
        if (params[k] == 0.0f) continue;
        // With 300 indices the limit is 270, so a reduced list of 267 is adopted and one of 270 is
        // dropped.
        Array<u16> reduced(256);
        const bool ok = scripted ? scripted(indices.data(), m_indexCount, params[k], &reduced)
                                 : MeshReduceByError(rendererCode, m_vertexCount, vertices, m_indexCount, indices.data(),
                                                     m_fixed, locked.data(), adjacency, params[k], REDUCE_BORDER,
                                                     REDUCE_SEAM, &reduced);
        // A list the index count cannot carry, or one that saves too little, is not adopted.
        if (ok && reduced.Count() <= REDUCED_INDICES_MAX &&
            double(reduced.Count()) < REDUCE_KEEP_BELOW * double(m_indexCount))
            *lists[k] = reduced;
    }
}

// Reads one mesh in stored order, checks it, builds the interleaved vertices and reduced lists,
// and only then appends. A refused mesh has therefore written nothing of itself to out, though
// earlier sections are still there.
bool MeshConverter::Convert(Array<u8>* out) {
    LeReader& r = *m_r;
    const u32 flags = r.U32(), material = r.U32();
    m_indexCount = r.U32();
    m_vertexCount = r.U32();
    m_texSets = r.U32();
    const u32 groups = r.U32(), bones = r.U32();
    m_fixed = r.U32();
    if (r.error || m_indexCount == 0 || m_vertexCount == 0 || m_texSets > TEX_SETS_MAX) return false;
    // Every array must be there before anything is sized by these counts.
    const u64 vectorSets = 1 + ((flags & MESH_SECOND_SET) ? 1 : 0) + ((flags & MESH_THIRD_SET) ? 1 : 0);
    // Summed in 64 bits: 0x80000000 indices times 2 would be 0 in 32 bits and pass the check
    // below.
    const u64 fixedPart = u64{m_indexCount} * 2 + u64{m_vertexCount} * (MDL_POSITION_BYTES + vectorSets * 4);
    if (fixedPart > r.Remaining()) return false;
    // The takes from here to the fixed records follow the stored layout. Moving one shifts every
    // array after it.
    m_indices = r.Take(size_t(m_indexCount) * 2);
    const u8* positions = r.Take(size_t(m_vertexCount) * MDL_POSITION_BYTES);
    const u8* packed[3] = {r.Take(size_t(m_vertexCount) * 4), nullptr, nullptr};
    if (flags & MESH_SECOND_SET) packed[1] = r.Take(size_t(m_vertexCount) * 4);
    if (flags & MESH_THIRD_SET) packed[2] = r.Take(size_t(m_vertexCount) * 4);
    std::vector<std::vector<float>> tex;
    if (!TexCoords(&tex)) return false;
    const u8* groupCounts = r.Take(size_t(groups) * 2);
    const u8* groupValues = r.Take(groups);
    const u8* boneNumbers = r.Take(bones);
    m_fixedRecords = r.Take(size_t(m_fixed) * MDL_FIXED_VERTEX_BYTES);
    if (r.error) return false;
    // The reduction walks the vertices through these indices, so an index equal to the vertex
    // count already refuses the mesh.
    for (u32 i = 0; i < m_indexCount; ++i)
        if (LeRead16(m_indices + size_t(i) * 2) >= m_vertexCount) return false;

    u32 stride = 0;
    // Two codes are in play: the model file's own goes into the mesh head, the renderer's drives
    // the interleaving and the reduction. The stride comes back through the last argument and
    // sizes the vertex buffer.
    const u32 code = MdlFvfMake(true, packed[1] != nullptr, packed[2] != nullptr, m_boneFlag, m_texSets, groups, &stride);
    const u32 rendererCode = MdlFvfToRenderer(code);

    std::vector<float> pos(size_t(m_vertexCount) * 3), vectors[3];
    for (size_t i = 0; i < pos.size(); ++i) pos[i] = LeReadF32(positions + i * 4);
    for (int k = 0; k < 3; ++k)
        if (packed[k] && !Normals(packed[k], &vectors[k])) return false;
    // Bone indices run over the groups; a run past the vertex count is refused, not cut.
    std::vector<u16> counts(groups);
    u64 covered = 0;
    // Stores each group's vertex count and sums it in one step. Counts 3 and 5 cover 8 vertices,
    // which fits a mesh of 10 and refuses one of 7.
    for (u32 g = 0; g < groups; ++g) covered += counts[g] = LeRead16(groupCounts + size_t(g) * 2);
    if (covered > m_vertexCount) return false;

    std::vector<const float*> texSets(m_texSets);
    for (u32 s = 0; s < m_texSets; ++s) texSets[s] = tex[s].data();
    // Only borrows pointers, so the vectors behind it must stay alive and unresized until the
    // interleaving is done. Absent second and third sets are passed as null.
    MdlFvfSources src;
    src.positions = pos.data();
    src.normals = vectors[0].data();
    src.secondSet = packed[1] ? vectors[1].data() : nullptr;
    src.thirdSet = packed[2] ? vectors[2].data() : nullptr;
    src.texSets = texSets.data();
    src.groups = groups;
    src.groupCounts = counts.data();
    std::vector<u8> vertices(size_t(m_vertexCount) * stride, 0);
    MdlFvfInterleave(vertices.data(), rendererCode, stride, m_vertexCount, src);

    Array<u16> first(256), second(256);
    Reduce(flags, vertices.data(), rendererCode, stride, &first, &second);
    // An empty list falls back to the next longer one. For 300 indices with lists of 240 and 150
    // the head says 300, 240, 150; without a second list it says 300, 240, 240.
    const u32 n1 = first.Count() ? first.Count() : m_indexCount;
    const u32 n2 = second.Count() ? second.Count() : n1;

    Put16(out, material & 0xFFFF);
    Put16(out, (flags & MESH_COPY_FLAG) ? 1 : 0);
    Put32(out, m_indexCount);
    Put32(out, n1);
    Put32(out, n2);
    Put32(out, m_vertexCount);
    Put32(out, code);
    Put32(out, groups);
    Put32(out, bones);
    Put32(out, m_fixed);
    out->Append(m_indices, m_indexCount * 2);
    // The head carries no flag for the lists that follow, only their counts, so a count equal to
    // the one before means no separate list is written.
    if (n1 != m_indexCount)
        for (u16 i : first) Put16(out, i);
    if (n2 != n1)
        for (u16 i : second) Put16(out, i);
    out->Append(vertices.data(), u32(vertices.size()));
    // Group values and bone numbers are stored as bytes and widened to 32-bit words here.
    for (u32 g = 0; g < groups; ++g) Put32(out, groupValues[g]);
    for (u32 b = 0; b < bones; ++b) Put32(out, boneNumbers[b]);
    out->Append(m_fixedRecords, m_fixed * MDL_FIXED_VERTEX_BYTES);
    return true;
}

// Like the other section functions, writes its count into the header at the start of out, so the
// header must be in place before any section runs. The records themselves are copied unchanged.
bool Lights(LeReader* r, Array<u8>* out) {
    const u32 n = r->U32();
    if (r->error || n >= MDL_LIGHT_COUNT_LIMIT) return false;
    out->Data()[MDL_DATA_OFF_LIGHTS] = u8(n);
    return Copy(r, u64{n} * MDL_LIGHT_BYTES, out);
}

bool AnimLights(LeReader* r, Array<u8>* out) {
    const u32 n = r->U32();
    if (r->error || n > 0xFFFF) return false;
    LeWrite16(out->Data() + MDL_DATA_OFF_ANIM_LIGHTS, u16(n));
    for (u32 i = 0; i < n; ++i) {
        const u8* head = r->Take(MDL_ANIM_LIGHT_HEAD_BYTES);
        if (!head) return false;
        out->Append(head, MDL_ANIM_LIGHT_HEAD_BYTES);
        const u8* k = head + MDL_ANIM_LIGHT_OFF_KEYS;
        // Key counts of 2, 1, 0 and 3 make 2 * 7 + 4 * 8 = 46 bytes. The sum is 64-bit, so large
        // counts fail in Copy instead of wrapping.
        const u64 keys = u64{LeRead32(k)} * ANIM_LIGHT_COLOR_KEY_BYTES +
                         (u64{LeRead32(k + 4)} + LeRead32(k + 8) + LeRead32(k + 12)) * ANIM_LIGHT_VALUE_KEY_BYTES;
        if (!Copy(r, keys, out)) return false;
    }
    return true;
}

// The counts are already in the stored header, so this section has no count word and no section
// bit. A nonzero stage option adds one byte per stage.
bool Parts(LeReader* r, const u8* header, Array<u8>* out) {
    const u32 parts = header[MDL_DATA_OFF_PARTS], stages = header[MDL_DATA_OFF_STAGES];
    const u32 option = LeRead32(header + MDL_DATA_OFF_STAGE_OPTION);
    if (parts == MDL_PART_COUNT_INVALID || stages >= MDL_STAGE_COUNT_LIMIT || option > MDL_STAGE_OPTION_MAX)
        return false;
    return Copy(r, u64{parts} * MDL_PART_BYTES + u64{stages} * (MDL_STAGE_BYTES + (option ? 1 : 0)), out);
}

bool EffectParts(LeReader* r, const u8* header, Array<u8>* out) {
    const u32 parts = header[MDL_DATA_OFF_EFFECT_PARTS], stages = header[MDL_DATA_OFF_EFFECT_STAGES];
    const u32 constants = LeRead16(header + MDL_DATA_OFF_CONSTANTS), values = LeRead16(header + MDL_DATA_OFF_EFFECT_VALUES);
    const u32 option = LeRead32(header + MDL_DATA_OFF_STAGE_OPTION);
    if (parts == MDL_PART_COUNT_INVALID || constants >= MDL_CONSTANT_COUNT_LIMIT || values >= MDL_CONSTANT_COUNT_LIMIT)
        return false;
    if (!Copy(r, u64{parts} * MDL_EFFECT_PART_BYTES + u64{stages} * (MDL_EFFECT_STAGE_BYTES + (option ? 1 : 0)) +
                     u64{constants} * MDL_CONSTANT_WORDS_BYTES, out))
        return false;
    // Each constant is followed by a zero-terminated string of unknown length. The search is
    // limited to the bytes left, so a missing terminator refuses the model, and the + 1 copies the
    // terminator too.
    for (u32 k = 0; k < constants; ++k) {
        const size_t left = r->Remaining();
        const void* zero = std::memchr(r->pos, 0, left);
        if (!zero) return false;
        if (!Copy(r, static_cast<const u8*>(zero) - r->pos + 1, out)) return false;
    }
    return Copy(r, u64{values} * MDL_EFFECT_VALUE_BYTES, out);
}

bool Cloth(LeReader* r, Array<u8>* out) {
    const u32 size = r->U32(), count = r->U32();
    if (r->error || size > r->Remaining()) return false;
    // Kept as an offset, not a pointer, because the appends below may move the array. The size
    // word is written as 0 and patched once the expanded length is known.
    const u32 head = out->Count();
    Put32(out, 0);
    Put32(out, count);
    const u8* records = r->Take(size);
    u64 at = 0;
    for (u32 i = 0; i < count; ++i) {
        u64 used = 0;
        if (!MdlClothExpand(records + at, size - at, &used, out)) return false;
        at += used;
    }
    // The records must use up the declared size exactly; leftover bytes refuse the model.
    if (at != size) return false;
    // The patched size counts the expanded records without the set's own head.
    LeWrite32(out->Data() + head, out->Count() - head - MDL_CLOTH_SET_HEAD_BYTES);
    return true;
}

bool Lightning(LeReader* r, Array<u8>* out) {
    const u32 a = r->U32(), b = r->U32(), c = r->U32();
    if (r->error || a == 0 || b == 0 || c == 0 || a > 0xFFFF) return false;
    LeWrite16(out->Data() + MDL_DATA_OFF_LIGHTNING, u16(a));
    return Copy(r, u64{a} * MDL_LIGHTNING_BYTES + u64{b} * MDL_LIGHTNING_SOURCE_BYTES + u64{c} * MDL_LIGHTNING_TARGET_BYTES,
                out);
}

// Each mesh gets a fresh converter on the same reader, since a mesh's end is known only after it
// has been read. The first refused mesh ends the conversion.
bool Meshes(LeReader* r, const u8* header, Array<u8>* out) {
    const u32 n = r->U32();
    if (r->error || n > MESH_STORED_MAX) return false;
    out->Data()[MDL_DATA_OFF_MESHES] = u8(n);
    const bool boneFlag = (LeRead32(header + MDL_DATA_OFF_MODEL_FLAGS) & MODEL_FLAG_BONES) != 0;
    const float reduce1 = LeReadF32(header + MDL_DATA_OFF_LOD_REDUCE1), reduce2 = LeReadF32(header + MDL_DATA_OFF_LOD_REDUCE2);
    for (u32 i = 0; i < n; ++i) {
        MeshConverter mesh(r, boneFlag, reduce1, reduce2);
        if (!mesh.Convert(out)) return false;
    }
    return true;
}

// Position-only geosets (no leading word) and indexed meshes (a leading word) share a shape.
bool IndexedRecords(LeReader* r, u32 headWords, u32 countOffset, Array<u8>* out) {
    const u32 n = r->U32();
    if (r->error || n > 0xFFFF) return false;
    LeWrite16(out->Data() + countOffset, u16(n));
    for (u32 i = 0; i < n; ++i) {
        const u8* head = r->Take(size_t(headWords) * 4);
        if (!head) return false;
        out->Append(head, headWords * 4);
        // The last two head words are the index and vertex counts: words 0 and 1 of a two-word
        // head, words 1 and 2 of a three-word one. headWords must therefore be at least 2.
        const u32 indices = LeRead32(head + (headWords - 2) * 4), vertices = LeRead32(head + (headWords - 1) * 4);
        if (!Copy(r, u64{indices} * 2 + u64{vertices} * MDL_POSITION_BYTES, out)) return false;
    }
    return true;
}

bool Streaks(LeReader* r, Array<u8>* out) {
    const u32 a = r->U32(), b = r->U32();
    if (r->error || a == 0 || a > STREAKS_MAX || b == 0 || b > STREAK_EMITTERS_MAX) return false;
    out->Data()[MDL_DATA_OFF_STREAKS] = u8(a);
    out->Data()[MDL_DATA_OFF_STREAK_EMITTERS] = u8(b);
    return Copy(r, u64{a} * MDL_STREAK_BYTES + u64{b} * MDL_STREAK_EMITTER_BYTES, out);
}

bool ActionLists(LeReader* r, Array<u8>* out) {
    const u32 n = r->U32();
    if (r->error) return false;
    LeWrite32(out->Data() + MDL_DATA_OFF_ACTION_LISTS, n);
    // The count has no upper limit, but each pass needs a word from the reader, so a false count
    // ends when the data does.
    for (u32 i = 0; i < n; ++i) {
        const u32 k = r->U32();
        if (r->error) return false;
        Put32(out, k);
        if (!Copy(r, u64{k} * MDL_ACTION_BYTES, out)) return false;
    }
    return true;
}

// The 16-byte head goes into the header instead of the body. Its first word is the byte length of
// what follows, and the next two must not be zero.
bool Emitters(LeReader* r, Array<u8>* out) {
    const u8* head = r->Take(EMITTER_HEAD_BYTES);
    if (!head || LeRead32(head + 4) == 0 || LeRead32(head + 8) == 0) return false;
    std::memcpy(out->Data() + MDL_DATA_OFF_EMITTER_BYTES, head, EMITTER_HEAD_BYTES);
    return Copy(r, LeRead32(head), out);
}

}  // namespace

void MdlBloatSetReducerForTest(MdlBloatReducer reducer) {
    g_reducer.store(reducer);
}

bool MdlBloatGeometry(const u8* chunk, u32 size, Array<u8>* out) {
    if (!chunk || size <= STORED_EMPTY_MAX) return true;
    if (size < MDL_STORED_DATA_HEADER_BYTES || size > MDL_BLOAT_STORED_CHUNK_MAX) return false;
    out->Append(chunk, MDL_STORED_DATA_HEADER_BYTES);
    // Extends the shorter stored header to the full data header, whose extra fields the sections
    // fill. Those fields are addressed from the start of out, so out must be empty on entry.
    out->SetCount(MDL_DATA_HEADER_BYTES, true);
    const u8* header = chunk;
    const u32 sections = LeRead32(header + MDL_DATA_OFF_SECTIONS);
    LeReader r(chunk + MDL_STORED_DATA_HEADER_BYTES, size - MDL_STORED_DATA_HEADER_BYTES);
    // Sections carry no tags; the order of these calls is the only thing that tells where one
    // begins. The bits say which are present.
    if ((sections & MDL_SECTION_LIGHTS) && !Lights(&r, out)) return false;
    if ((sections & MDL_SECTION_ANIM_LIGHTS) && !AnimLights(&r, out)) return false;
    if (!Parts(&r, header, out) || !EffectParts(&r, header, out)) return false;
    if ((sections & MDL_SECTION_CLOTH) && !Cloth(&r, out)) return false;
    if ((sections & MDL_SECTION_LIGHTNING) && !Lightning(&r, out)) return false;
    if ((sections & MDL_SECTION_MESHES) && !Meshes(&r, header, out)) return false;
    if ((sections & MDL_SECTION_POS_GEOSETS) && !IndexedRecords(&r, 2, MDL_DATA_OFF_POS_GEOSETS, out)) return false;
    if ((sections & MDL_SECTION_INDEXED_MESHES) && !IndexedRecords(&r, 3, MDL_DATA_OFF_INDEXED_MESHES, out))
        return false;
    if ((sections & MDL_SECTION_STREAKS) && !Streaks(&r, out)) return false;
    if ((sections & MDL_SECTION_ACTION_LISTS) && !ActionLists(&r, out)) return false;
    if ((sections & MDL_SECTION_EMITTERS) && !Emitters(&r, out)) return false;
    // Bytes left behind the last section mean that the counts and the data disagree, and refuse
    // the model.
    return !r.error && r.Remaining() == 0;
}
