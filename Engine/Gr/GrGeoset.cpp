/*
 * Builds triangle geometry from raw vertex and index arrays and serves it by handle, by counted
 * pointer or by id. GrGeosetCreate, GrGeosetCreateEx and GrGeosetNew share Build, while
 * GrGeosetCreateShared and GrGeosetNewForFill fill the object themselves, so a new CGrGeoset field
 * has to be set in all three places. The index list belongs to one geoset; the vertex store is
 * counted and may serve several. Data from files should pass GrGeosetCheckData first, because
 * creation does not test positions, index values or the grouping of vertices by section, and the
 * later bound and merge steps rely on them.
 */
#include "Engine/Gr/GrGeoset.h"

#include <cmath>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrFvf.h"

namespace {

constexpr u32 GEOMETRY_KEY = HandleKey("grgm");

// Counts CGrGeoset objects only, through their constructor and destructor; vertex stores are not
// included.
u32 s_live = 0;

// Texture sets run from bit 8 up to the highest set bit, gaps included.
u32 TexSetCount(u32 format) {
    // Example: format 0x0501 gives bits 5, whose highest set bit is bit 2, so the count is 3
    // although only two sets are named. Zero is answered separately because __builtin_clz is
    // undefined for it.
    const u32 bits = (format >> 8) & 0xFF;
    return bits ? 32 - u32(__builtin_clz(bits)) : 0;
}

// The mask 0x7F drops the texture bits, which leaves the size of the fields stored before the
// texture sets. With position and normal (0x0005) that is 24, so set 1 starts at byte 32.
u32 TexSetOffset(u32 format, u32 set) {
    return GrFvfGetStride(format & 0x7F) + 8 * set;
}

// The product is taken in 64 bits so that it cannot wrap before the check: 0x10000000 vertices of
// 32 bytes would come out as 0 in 32 bits.
u32 CheckedBytes(u32 count, u32 size) {
    const u64 bytes = u64{count} * size;
    ASSERT_MSG(bytes <= MEM_MAX_SIZE, "GrGeoset: data too large");
    return u32(bytes);
}

// Replaces the index list by adopting the caller's block or by copying it. The old list is freed
// first, so indices must not point into the list the geoset already holds.
void TakeIndices(CGrGeoset* g, u32 count, const u16* indices, u32 ownership) {
    MemFree(g->indices);
    if (ownership & GR_GEOSET_ADOPT_INDICES) {
        ASSERT(indices);
        g->indices = const_cast<u16*>(indices);
        // MemSize answers in bytes and an index takes two. An adopted block may be larger than
        // count needs; the capacity records the whole block, indexCount only the part in use.
        g->indexCapacity = MemSize(indices) / 2;
        ASSERT_MSG(g->indexCapacity >= count, "GrGeoset: adopted index block too small");
    } else {
        const u32 bytes = CheckedBytes(count, 2);
        g->indices = static_cast<u16*>(MEM_ALLOC(bytes, 0));
        if (count) std::memcpy(g->indices, indices, bytes);
        g->indexCapacity = count;
    }
    g->indexCount = count;
}

// The store comes back already holding one reference, which belongs to the geoset it is assigned
// to and is given up in that geoset's destructor. When vertices is null and nothing is adopted,
// the bytes stay unwritten and the caller has to fill them.
CGrGeosetVertices* NewStore(u32 vertexCount, u32 format, u32 stride, const void* vertices, u32 ownership) {
    auto* s = new CGrGeosetVertices;
    s->AddRef();
    s->format = format;
    s->vertexCount = vertexCount;
    const u32 bytes = CheckedBytes(vertexCount, stride);
    if (ownership & GR_GEOSET_ADOPT_VERTICES) {
        ASSERT(vertices);
        s->bytes = static_cast<u8*>(const_cast<void*>(vertices));
        s->byteCapacity = MemSize(vertices);
        ASSERT_MSG(s->byteCapacity >= bytes, "GrGeoset: adopted vertex block too small");
    } else {
        s->bytes = static_cast<u8*>(MEM_ALLOC(bytes, 0));
        if (vertices && bytes) std::memcpy(s->bytes, vertices, bytes);
        s->byteCapacity = bytes;
    }
    return s;
}

// Returns the geoset without taking a reference: GrGeosetNew adds one for its caller, and the
// other users pass the object on to MakeHandle.
CGrGeoset* Build(u32 vertexCount, u32 format, const void* vertices, u32 indexCount, const u16* indices,
                 u32 sectionCount, const u32* transformCounts, u32 transformIndexCount, const u32* transformIndices,
                 u32 ownership) {
    auto* g = new CGrGeoset;
    g->stride = GrGeosetStride(format);
    ASSERT_MSG(sectionCount <= 1 || (format & GR_GEOSET_SECTION_INDEX), "GrGeoset: sections without section index");
    ASSERT_MSG(format & GR_FVF_POSITION, "GrGeoset: no position");
    g->store = NewStore(vertexCount, format, g->stride, vertices, ownership);
    TakeIndices(g, indexCount, indices, ownership);
    // Zero sections means one. This has to come before the arrays below are sized and before the
    // section indices are compared with the count.
    if (sectionCount == 0) sectionCount = 1;
    g->sectionsInUse = sectionCount;
    g->verticesInUse = vertexCount;
    g->sectionVertexCounts.SetCount(sectionCount, true);
    if (vertexCount && (format & GR_GEOSET_SECTION_INDEX)) {
        for (u32 i = 0; i < vertexCount; ++i) {
            u32 section;
            // The section index uses the same bit as GR_FVF_MATRIX_INDEX and lies at byte 12,
            // right after the three position floats. Each vertex adds one to its section's count,
            // which is why the counts must start at zero and the index must be checked before it
            // is used.
            std::memcpy(&section, g->store->bytes + size_t{i} * g->stride + 12, 4);
            ASSERT_MSG(section < sectionCount, "GrGeoset: section index beyond the sections");
            ++g->sectionVertexCounts[section];
        }
    } else {
        ASSERT_MSG(sectionCount == 1, "GrGeoset: one section expected");
        g->sectionVertexCounts[0] = vertexCount;
    }
    g->transformCount = GrGeosetFillTransformMap(&g->sectionTransformCounts, &g->transformIndices, sectionCount,
                                                 transformCounts, transformIndexCount, transformIndices);
    return g;
}

HGrGeoset MakeHandle(CGrGeoset* g) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(g, "HGrGeoset", GEOMETRY_KEY);
}

}  // namespace

CGrGeosetVertices::CGrGeosetVertices() {
    GrIdAssign(GR_ID_VERTEX_DATA, this);
}

CGrGeosetVertices::~CGrGeosetVertices() {
    MemFree(bytes);
}

CGrGeoset::CGrGeoset() {
    GrIdAssign(GR_ID_GEOSET, this);
    ++s_live;
}

// Releasing the store gives up this geoset's share only; other geosets made from it keep the
// vertices alive. The index block has no other owner and is freed here.
CGrGeoset::~CGrGeoset() {
    if (store) {
        ASSERT_MSG(store->RefCount() > 0, "GrGeoset: vertex store already released");
        store->Release();
    }
    MemFree(indices);
    --s_live;
}

// Sizes the index list to the larger of givenIndexCount and sectionCount and copies that many
// entries, so givenIndices, when not null, must hold at least one entry per section even if
// givenIndexCount is smaller.
u32 GrGeosetFillTransformMap(Array<u32>* transformCounts, Array<u32>* indices, u32 sectionCount,
                             const u32* givenCounts, u32 givenIndexCount, const u32* givenIndices) {
    transformCounts->SetCount(sectionCount);
    for (u32 i = 0; i < sectionCount; ++i) {
        (*transformCounts)[i] = givenCounts ? givenCounts[i] : 1;
        ASSERT_MSG((*transformCounts)[i] != 0, "GrGeoset: section without transform");
    }
    const u32 entries = givenIndexCount > sectionCount ? givenIndexCount : sectionCount;
    indices->SetCount(entries, true);
    if (givenIndices) std::memcpy(indices->Data(), givenIndices, size_t{entries} * 4);
    u32 largest = 0;
    for (u32 t : *indices) largest = t > largest ? t : largest;
    // Indices 0, 3 and 1 give a transform count of 4: the count covers the highest transform
    // named, not the number of different ones. A list of zeros gives 1.
    return largest + 1;
}

// Unlike GrFvfGetStride, this counts gaps between texture sets. Format 0x0501 gives 12 + 3 x 8 =
// 36 here and 12 + 2 x 8 = 28 there; the two agree only when the sets are named without gaps.
u32 GrGeosetStride(u32 format) {
    return GrFvfGetStride(format & 0x7F) + 8 * TexSetCount(format);
}

HGrGeoset GrGeosetCreate(u32 vertexCount, u32 format, const void* vertices, u32 indexCount, const u16* indices,
                         u32 ownership) {
    return MakeHandle(Build(vertexCount, format, vertices, indexCount, indices, 0, nullptr, 0, nullptr, ownership));
}

HGrGeoset GrGeosetCreateEx(u32 vertexCount, u32 format, const void* vertices, u32 indexCount, const u16* indices,
                           u32 sectionCount, const u32* transformCounts, u32 transformIndexCount,
                           const u32* transformIndices, u32 ownership) {
    return MakeHandle(Build(vertexCount, format, vertices, indexCount, indices, sectionCount, transformCounts,
                            transformIndexCount, transformIndices, ownership));
}

HGrGeoset GrGeosetCreateShared(HGrGeoset source, u32 indexCount, const u16* indices, u32 ownership) {
    const CGrGeoset* s = GrGeosetFromHandle(source);
    auto* g = new CGrGeoset;
    g->store = s->store;
    // The new geoset needs its own reference, since its destructor releases the store just as the
    // source's does.
    g->store->AddRef();
    g->verticesInUse = s->verticesInUse;
    g->stride = s->stride;
    g->sectionsInUse = s->sectionsInUse;
    g->transformCount = s->transformCount;
    // The section data is copied, not shared, so a later GrGeosetSetIndices on either geoset
    // changes only that one's sections in use. The bound cache is not copied; the new geoset
    // computes its own when asked.
    g->sectionVertexCounts.Append(s->sectionVertexCounts.Data(), s->sectionVertexCounts.Count());
    g->sectionTransformCounts.Append(s->sectionTransformCounts.Data(), s->sectionTransformCounts.Count());
    g->transformIndices.Append(s->transformIndices.Data(), s->transformIndices.Count());
    TakeIndices(g, indexCount, indices, ownership);
    return MakeHandle(g);
}

CGrGeoset* GrGeosetNew(u32 vertexCount, u32 format, const void* vertices, u32 indexCount, const u16* indices,
                       u32 ownership) {
    CGrGeoset* g = Build(vertexCount, format, vertices, indexCount, indices, 0, nullptr, 0, nullptr, ownership);
    g->AddRef();
    return g;
}

CGrGeoset* GrGeosetNewForFill(u32 vertexCount, u32 texSets, u32 indexCount, void** outVertices, u32* outFormat,
                              u16** outIndices) {
    ASSERT(texSets <= 8);
    // Sets the lowest texSets texture bits: 2 sets give 3 << 8 = 0x0300, and with position and
    // normal a stride of 24 + 16 = 40. More than 8 sets would spill past bit 15, hence the check
    // above.
    const u32 format = GR_FVF_POSITION | GR_FVF_NORMAL | (((1u << texSets) - 1) << 8);
    auto* g = new CGrGeoset;
    g->stride = GrGeosetStride(format);
    // Zeroed, so that fields a merge does not write (normals) are never stale memory.
    g->store = NewStore(vertexCount, format, g->stride, nullptr, 0);
    std::memset(g->store->bytes, 0, g->store->byteCapacity);
    const u32 bytes = CheckedBytes(indexCount, 2);
    // Unlike the vertices, the indices are not cleared, so the caller must write all indexCount
    // entries before the list is read.
    g->indices = static_cast<u16*>(MEM_ALLOC(bytes, 0));
    g->indexCapacity = g->indexCount = indexCount;
    g->sectionsInUse = 1;
    g->verticesInUse = vertexCount;
    // One section holding every vertex and following transform 0, the same layout Build produces
    // when no sections are given.
    g->sectionVertexCounts.Push(vertexCount);
    g->sectionTransformCounts.Push(1);
    g->transformIndices.Push(0);
    g->transformCount = 1;
    g->AddRef();
    *outVertices = g->store->bytes;
    *outFormat = format;
    *outIndices = g->indices;
    return g;
}

CGrGeoset* GrGeosetFromHandle(HGrGeoset geoset) {
    return static_cast<CGrGeoset*>(GrIdObjectFromHandle(GR_ID_GEOSET, geoset));
}

void GrGeosetSetIndices(HGrGeoset geoset, u32 indexCount, const u16* indices, u32 verticesInUse, u32 ownership) {
    CGrGeoset* g = GrGeosetFromHandle(geoset);
    ASSERT_MSG(verticesInUse <= g->store->vertexCount, "GrGeoset: vertices in use beyond the store");
    TakeIndices(g, indexCount, indices, ownership);
    g->verticesInUse = verticesInUse;
    // A section counts when its first vertex lies at or before the vertices in use.
    u32 n = 0, sum = 0;
    while (n < g->sectionVertexCounts.Count() && sum <= verticesInUse) sum += g->sectionVertexCounts[n++];
    // With section counts 10, 20 and 30 and verticesInUse 10, the sum runs 0, 10, 30, so two
    // sections count, the second because it starts exactly at 10.
    g->sectionsInUse = n;
    // Comes last so that a back-end asking for the id again finds the new list and counts. The
    // store's id is left alone because its vertices have not changed.
    GrIdRelease(GR_ID_GEOSET, g->Id());
}

u32 GrGeosetGetSectionCount(const CGrGeoset* g) {
    return g->sectionsInUse;
}
u32 GrGeosetGetVertexCount(const CGrGeoset* g) {
    return g->verticesInUse;
}
u32 GrGeosetGetIndexCount(const CGrGeoset* g) {
    return g->indexCount;
}
u32 GrGeosetGetTransformCount(const CGrGeoset* g) {
    return g->transformCount;
}
void GrGeosetGetIds(const CGrGeoset* g, u32* outGeosetId, u32* outVerticesId) {
    *outGeosetId = g->Id();
    *outVerticesId = g->store->Id();
}
u32 GrGeosetGetVerticesId(const CGrGeoset* g) {
    return g->store->Id();
}
// Both pointers lead into the geoset's own arrays, so they must not be kept beyond its life.
void GrGeosetGetTransformMap(const CGrGeoset* g, const u32** outTransformCounts, const u32** outTransformIndices) {
    *outTransformCounts = g->sectionTransformCounts.Data();
    *outTransformIndices = g->transformIndices.Data();
}

// out needs room for sectionsInUse bounds.
u32 GrGeosetSectionBounds(const CGrGeoset* g, GrBound* out) {
    Array<GrBound>& cache = g->sectionBoundCache;
    if (cache.IsEmpty()) {
        // Covers every section, not just those in use, so the cache stays valid when
        // GrGeosetSetIndices later raises or lowers sectionsInUse. There is always at least one
        // section, so an empty cache can only mean that nothing has been computed yet.
        const u32 sections = g->sectionVertexCounts.Count();
        cache.SetCount(sections);
        const u8* p = g->store->bytes;
        for (u32 i = 0; i < sections; ++i) {
            const u32 n = g->sectionVertexCounts[i];
            GrBoundFromPoints(&cache[i], n, reinterpret_cast<const float*>(p), g->stride);
            // Sections are found purely by adding up counts, which is right only when the vertices
            // lie grouped in section order; GrGeosetCheckData tests for that.
            p += size_t{n} * g->stride;
        }
    }
    ASSERT(g->sectionsInUse <= cache.Count());
    std::memcpy(out, cache.Data(), sizeof(GrBound) * g->sectionsInUse);
    return g->sectionsInUse;
}

// Appends the whole store, not just the vertices in use, so the geoset's indices need only a
// constant offset. The destination arrays must have room for the store's vertexCount and the
// geoset's indexCount past the cursors.
u32 GrGeosetAppend(const CGrGeoset* g, void* dstVertices, u32 dstFormat, u16* dstIndices, u32* vertexCursor,
                   u32* indexCursor, const GrMatrixRecord* matrix, const GrMatrixRecord& texMatrix) {
    const CGrGeosetVertices* s = g->store;
    ConvertFvf(dstVertices, *vertexCursor, dstFormat, s->bytes, s->format, s->vertexCount, matrix, matrix ? 1 : 0);
    // Skipped when the destination has no texture bits, because asking for pair 0 of such a format
    // is a failed check.
    if (dstFormat & 0xFF00) GrFvfTransformTexCoords(dstVertices, *vertexCursor, dstFormat, 0, s->vertexCount, &texMatrix);
    const u32 before = *indexCursor;
    // Uses the vertex cursor before it advances: index 5 with the cursor at 100 becomes 105. The
    // sum is cut to 16 bits, so the merged vertices must stay within 65536.
    for (u32 i = 0; i < g->indexCount; ++i) dstIndices[before + i] = u16(g->indices[i] + *vertexCursor);
    *vertexCursor += s->vertexCount;
    *indexCursor += g->indexCount;
    return before;
}

namespace {

// Takes no cursor: dst must already point at this geoset's first vertex in the destination. Sets
// the geoset has itself are left as they were converted, and a gap below its highest set counts as
// present.
void WriteTexSet(const CGrGeoset* g, void* dst, u32 dstFormat, u32 dstStride, float u, float v, u32 set) {
    if (TexSetCount(g->store->format) > set) return;
    ASSERT_MSG(TexSetCount(dstFormat) > set, "GrGeoset: destination lacks the texture set");
    u8* p = static_cast<u8*>(dst) + TexSetOffset(dstFormat, set);
    const float uv[2] = {u, v};
    for (u32 i = 0; i < g->store->vertexCount; ++i, p += dstStride) std::memcpy(p, uv, 8);
}

}  // namespace

void GrGeosetFillTexCoords(const CGrGeoset* g, void* dstVertices, u32 dstFormat, u32 dstStride, float u, float v,
                           u32 set) {
    WriteTexSet(g, dstVertices, dstFormat, dstStride, u, v, set);
}

void GrGeosetClearTexCoords(const CGrGeoset* g, void* dstVertices, u32 dstFormat, u32 dstStride, u32 set) {
    WriteTexSet(g, dstVertices, dstFormat, dstStride, 0, 0, set);
}

// The pointer is the geoset's live block, not a copy, and stops being valid once
// GrGeosetSetIndices replaces the list.
u32 DdiGeosetGetIndices(u32 geosetId, const u16** outIndices, u32* outThird) {
    const auto* g = static_cast<const CGrGeoset*>(GrIdLookup(GR_ID_GEOSET, geosetId));
    *outIndices = g->indices;
    *outThird = g->verticesInUse;
    return g->indexCount;
}

u32 DdiGeosetGetVertices(u32 vertexDataId, const void** outVertices, u32* outFormat) {
    const auto* s = static_cast<const CGrGeosetVertices*>(GrIdLookup(GR_ID_VERTEX_DATA, vertexDataId));
    *outVertices = s->bytes;
    *outFormat = s->format;
    return s->vertexCount;
}

// The order of the tests matters: the format and total size are settled before any vertex is read,
// and the vertex loop relies on the stride they establish.
const char* GrGeosetCheckData(u32 vertexCount, u32 format, const void* vertices, u32 indexCount,
                              const u16* indices, u32 sectionCount, const u32* transformCounts,
                              u32 transformIndexCount, const u32* transformIndices, u32 transformLimit) {
    if (!(format & GR_FVF_POSITION)) return "vertex format without position";
    // Rejects bit 7 and bits 16-31, which the stride calculation ignores.
    if (format & 0xFFFF0080u) return "vertex format with unknown fields";
    // A geoset lays texture sets out up to the highest one named; a gap would make it read past
    // vertices packed with only the named sets.
    if (GrGeosetStride(format) != GrFvfGetStride(format)) return "vertex format with a gap in its texture sets";
    if (sectionCount > 1 && !(format & GR_GEOSET_SECTION_INDEX)) return "sections without a section index";
    const u32 stride = GrGeosetStride(format);
    if (u64{vertexCount} * stride > MEM_MAX_SIZE) return "too many vertices";
    if (vertexCount && !vertices) return "vertices missing";
    if (indexCount && !indices) return "indices missing";
    const u32 sections = sectionCount ? sectionCount : 1;
    const auto* bytes = static_cast<const u8*>(vertices);
    u32 previous = 0;
    for (u32 i = 0; i < vertexCount; ++i) {
        float p[3];
        std::memcpy(p, bytes + size_t{i} * stride, 12);
        // Has to come before the range test, since every comparison with a NaN is false and it
        // would slip through there.
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return "vertex position not finite";
        if (std::fabs(p[0]) > GR_GEOSET_POSITION_LIMIT || std::fabs(p[1]) > GR_GEOSET_POSITION_LIMIT ||
            std::fabs(p[2]) > GR_GEOSET_POSITION_LIMIT)
            return "vertex position out of range";
        if (!(format & GR_GEOSET_SECTION_INDEX)) continue;
        u32 section;
        std::memcpy(&section, bytes + size_t{i} * stride + 12, 4);
        if (section >= sections) return "vertex section index beyond the sections";
        // Section numbers may skip values but never fall: 0, 0, 2 passes and 0, 1, 0 does not.
        if (section < previous) return "vertices not grouped by section";
        previous = section;
    }
    u32 needed = 0;
    for (u32 s = 0; s < sections; ++s) {
        const u32 n = transformCounts ? transformCounts[s] : 1;
        if (n == 0) return "section without transform";
        if (n > GR_GEOSET_MAX_SECTION_TRANSFORMS) return "section with more than four transforms";
        needed += n;
    }
    // Each section needs at least one transform, so once the count reaches needed it also covers
    // the one entry per section that GrGeosetFillTransformMap copies.
    if (transformIndices) {
        // The creation reads one index per section at least, the sections' programs all of them.
        if (transformIndexCount < needed) return "fewer transform indices than the sections use";
        for (u32 i = 0; i < transformIndexCount; ++i)
            if (transformIndices[i] >= transformLimit) return "transform index beyond the transforms";
    } else if (transformLimit == 0) {
        // Without a list every section follows transform 0, so at least that one must exist.
        return "transform index beyond the transforms";
    } else if (needed > sections) {
        // Without indices the creation pads one zero per section, which the sections' programs overrun.
        return "fewer transform indices than the sections use";
    }
    // Compared with the full vertex count; with no vertices, any index at all is refused.
    for (u32 i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount) return "index beyond the vertices";
    return nullptr;
}

u32 GrGeosetGetLiveCountForTest() {
    return s_live;
}
