// What a draw needs copied into the buffers: a geoset's indices and a vertex store's vertices kept
// until the core says they changed, and per-draw sorted indices, CPU-skinned vertices and dynasets.
#include <algorithm>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Engine/Dx/Dx9Buf.h"
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/DxCompat.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"

namespace IDx9 {

namespace {

// Readies the vertex and index allocations that a draw reads. A geoset draw reuses the copies kept
// in the device's buffer set, vertices by store id and indices by geoset id, and asks the core for
// the source data only when a copy is missing or has lost its block. Sorted indices and
// CPU-skinned vertices hold for one draw, so they are written afresh and never entered in the
// tables. A dynaset keeps nothing: the core writes it straight into locked memory. The triangle
// sort works in two scratch vectors shared by all devices, so two sorts must not run at once.
constexpr u32 FORMAT_BONES = 0x2;
constexpr u32 FORMAT_NORMAL = 0x4;
constexpr u32 FORMAT_COLOUR = 0x8;
constexpr u32 FORMAT_TANGENT = 0x10;
constexpr u32 FORMAT_BINORMAL = 0x20;
constexpr u32 FORMAT_FRAME = 0x40;
constexpr u32 FORMAT_UNPACKED_FRAME = FORMAT_NORMAL | FORMAT_TANGENT | FORMAT_BINORMAL;

struct Triangle {
    float key;
    u16 i[3];
};

// Kept for the program's life: the sort runs every frame for every sorted part.
std::vector<float>& Depths() {
    static std::vector<float> depths;
    return depths;
}
std::vector<Triangle>& Triangles() {
    static std::vector<Triangle> triangles;
    return triangles;
}

const GrMatrixRecord* PartMatrices(u32 modelId, u32 part) {
    return reinterpret_cast<const GrMatrixRecord*>(DdiModelGetPartMatrixRecords(modelId, part));
}

}  // namespace

// Works out which elements the copy carries. The conditions test the source s, not t, so a normal
// added by the first two flags does not count as part of an unpacked frame. With the packed-frame
// flag, s = 0x34 (normal, tangent, binormal) becomes 0x40, and so does 0x74, which has both forms.
// But 0x44 stays 0x44, because it already has a packed frame and its unpacked one is incomplete.
u32 DxBufTargetFormat(u32 s, u32 programFlags) {
    u32 t = s;
    if ((programFlags & DXBUF_PROGRAM_NORMAL_UNLESS_COLOUR) && !(s & FORMAT_COLOUR)) t |= FORMAT_NORMAL;
    if (programFlags & DXBUF_PROGRAM_NORMAL) t |= FORMAT_NORMAL;
    if ((programFlags & DXBUF_PROGRAM_PACKED_FRAME) &&
        (!(s & FORMAT_FRAME) || (s & FORMAT_UNPACKED_FRAME) == FORMAT_UNPACKED_FRAME))
        t = (t & ~FORMAT_UNPACKED_FRAME) | FORMAT_FRAME;
    return t;
}

// Every index must be below the number of depths. If several sort flags are set, the smallest
// depth wins over the sum and the sum over the largest. With depths 1, 5, 2, 9 and triangles
// (0,1,2) and (1,2,3), the smallest-depth keys are 1 and 2, so the second triangle moves to the
// front. One or two indices left over after the last whole triangle stay where they are.
void DxBufSortByDepths(u32 flags, const float* depths, u32 indexCount, u16* indices) {
    ASSERT(flags & DXBUF_SORT_FLAGS);
    const u32 count = indexCount / 3;
    if (count < 2) return;
    std::vector<Triangle>& tris = Triangles();
    // Sized exactly, not just grown, because the sort below runs over the whole vector and must
    // not see triangles of an earlier, larger part.
    tris.resize(count);
    for (u32 t = 0; t < count; ++t) {
        Triangle& tri = tris[t];
        std::copy(indices + 3 * t, indices + 3 * t + 3, tri.i);
        const float a = depths[tri.i[0]], b = depths[tri.i[1]], c = depths[tri.i[2]];
        if (flags & DXBUF_SORT_MIN)
            tri.key = std::min({a, b, c});
        else if (flags & DXBUF_SORT_SUM)
            tri.key = a + b + c;
        else
            tri.key = std::max({a, b, c});
    }
    // std::sort does not keep the order of equal elements, so the tie on indices is what makes the
    // result repeatable. Triangles that still compare equal are identical, and their order does
    // not matter.
    std::sort(tris.begin(), tris.end(), [](const Triangle& x, const Triangle& y) {
        if (x.key != y.key) return x.key > y.key;
        return std::lexicographical_compare(x.i, x.i + 3, y.i, y.i + 3);
    });
    for (u32 t = 0; t < count; ++t) std::copy(tris[t].i, tris[t].i + 3, indices + 3 * t);
}

// Measures the store's source vertices, not the buffer copy, against the depth rows of this view,
// model and part, then reorders the caller's indices in place.
void DxBufSortTriangles(u32 vertexStoreId, u32 viewSnapshotId, u32 modelId, u32 part, u32 flags, u32 vertexCount,
                        u32 indexCount, u16* indices) {
    const GrDdiCallbacks* core = Dx9DdiGetCallbacks();
    const void* vertices = nullptr;
    u32 format = 0;
    core->geosetGetVertices(vertexStoreId, &vertices, &format);
    const float* rows = DdiViewGetPartDepthRows(viewSnapshotId, modelId, part);
    std::vector<float>& depths = Depths();
    // Only grows, so entries past vertexCount may be left from an earlier part. The indices must
    // stay below vertexCount.
    if (depths.size() < vertexCount) depths.resize(vertexCount);
    core->computePlaneDistances(depths.data(), vertices, format, vertexCount, rows);
    DxBufSortByDepths(flags, depths.data(), indexCount, indices);
}

// Looks up both kept copies first, then makes the missing ones, vertices before indices. The
// outputs start as null and 0.
void DxBufPrepareGeoset(Dx9Device* device, u32 programFlags, const void* record, u32* skinned, u32* vertexType,
                        DxBufferAlloc** vertexAlloc, DxBufferAlloc** indexAlloc, u32* vertexCount) {
    const u32 modelId = GrCmdGetU32(record, GR_DRAW_OFS_MODEL);
    const u32 part = GrCmdGetU32(record, GR_DRAW_OFS_PART);
    const u32 geosetId = GrCmdGetU32(record, GR_DRAW_OFS_GEOMETRY);
    const u32 storeId = GrCmdGetU32(record, GR_DRAW_OFS_VERTEX_DATA);
    const u32 viewId = GrCmdGetU32(record, GR_DRAW_OFS_VIEW);
    const u32 flags = GrCmdGetU32(record, GR_DRAW_OFS_MATERIAL_FLAGS);
    DxBufferHeap* heap = DxBufHeap(device);
    Dx9BufferSet* set = device->buffers;
    if (set->indices.size() <= geosetId) set->indices.resize(static_cast<size_t>(geosetId) + 1, DxIndexEntry{});
    if (set->vertices.size() <= storeId) set->vertices.resize(static_cast<size_t>(storeId) + 1, DxVertexEntry{});
    *vertexAlloc = *indexAlloc = nullptr;
    *skinned = *vertexType = *vertexCount = 0;

    bool copyVertices = true, copyIndices = true;
    // The reference is taken after the resize above, which may move the table. Nothing below
    // resizes it again.
    DxVertexEntry& ve = set->vertices[storeId];
    if (DxBufferAlloc* a = ve.alloc) {
        ASSERT(a->tag == DXBUF_TAG_LIVE && a->vertexType != 0);
        // An allocation without a block has no memory to draw from, so it is let go and the
        // vertices are copied again.
        if (a->block) {
            *vertexAlloc = a;
            *vertexType = ve.vertexType;
            *skinned = ve.skinned;
            copyVertices = false;
        } else {
            // The entry is cleared before the release so that the table never names a released
            // allocation. The assert in the copy step below relies on this.
            ve = {};
            DxBufRelease(heap, a);
        }
    }
    const bool sorting = (flags & DXBUF_SORT_FLAGS) != 0;
    DxIndexEntry& ie = set->indices[geosetId];
    if (DxBufferAlloc* a = ie.alloc) {
        ASSERT(a->tag == DXBUF_TAG_LIVE && a->vertexType == 0);
        // A sorted order fits only the view it was made for, so a sorted draw cannot use the kept
        // indices. It also drops them, and the next unsorted draw of this geoset copies them
        // again.
        if (a->block && !sorting) {
            *indexAlloc = a;
            *vertexCount = ie.vertexCount;
            copyIndices = false;
        } else {
            ie = {};
            DxBufRelease(heap, a);
        }
    }
    const GrDdiCallbacks* core = Dx9DdiGetCallbacks();
    const u16* indices = nullptr;
    u32 indexCount = 0;
    // Needed even when only the vertices are missing, because this call also supplies the vertex
    // count that sizes a CPU-skinned copy.
    if (copyVertices || copyIndices) indexCount = core->geosetGetIndices(geosetId, &indices, vertexCount);

    if (copyVertices) {
        const void* vertices = nullptr;
        u32 s = 0;
        const u32 storeCount = core->geosetGetVertices(storeId, &vertices, &s);
        u32 t = DxBufTargetFormat(s, programFlags);
        bool cpuSkinning = false;
        if (t & FORMAT_BONES) {
            // Skins on the CPU when the compatibility word asks for it or when the matrix index
            // does not fit the device. With a boneCount of 20, index 19 stays on the device and
            // index 20 does not. A boneCount of 0 sends all boned vertices this way.
            if ((device->adapter.compatFlags & DX9_COMPAT_CPU_SKINNING) ||
                DxBufLastMatrixIndex(storeCount, vertices, s) >= device->boneCount) {
                cpuSkinning = true;
                t &= ~FORMAT_BONES;
            }
        }
        const GrMatrixRecord* matrices = nullptr;
        if ((s & FORMAT_BONES) && !(t & FORMAT_BONES)) {
            ASSERT(cpuSkinning);
            matrices = PartMatrices(modelId, part);
        }
        const u32 type = Dx9FvfFromVertexFormat(t);
        // A static copy takes the whole store, because it is kept by store id and other geosets
        // may draw from it. A skinned copy serves this draw alone and takes only the geoset's
        // vertices.
        const u32 count = cpuSkinning ? *vertexCount : storeCount;
        DxBufferAlloc* a = DxBufAllocVertices(heap, device, type, DxBufStride(t), count, vertexType, cpuSkinning);
        bool copied = false;
        if (a) {
            if (void* memory = DxBufLock(heap, device, a)) {
                // The fault is caught here so that the unlock below still runs and the copy is not
                // kept.
                try {
                    core->convertFvf(memory, t, vertices, s, count, matrices);
                    copied = true;
                } catch (const GxFault&) {
                    DxBufReportException(cpuSkinning, false, true, memory, a->size);
                }
                DxBufUnlock(heap, a);
            }
        }
        *skinned = (s & FORMAT_BONES) && !(t & FORMAT_BONES) ? 1 : 0;
        // Only a complete static copy enters the table. The core is told that this device holds
        // the store, under the same kind that the release command uses.
        if (!cpuSkinning && a && copied) {
            core->idMarkHeld(device->deviceIndex, DXBUF_HELD_VERTICES, storeId);
            set->vertices[storeId] = {a, type, *skinned};
        } else {
            ASSERT(set->vertices[storeId].alloc == nullptr);
            // A static copy that failed is never drawn nor kept: it goes at the next upkeep.
            if (a && !cpuSkinning) DxBufRelease(heap, a);
        }
        *vertexAlloc = a;
    }

    if (copyIndices) {
        // Must come before the copy below, since it reorders the very array that is then copied.
        if (sorting)
            DxBufSortTriangles(storeId, viewId, modelId, part, flags, *vertexCount, indexCount,
                               const_cast<u16*>(indices));
        DxBufferAlloc* a = DxBufAllocIndices(heap, device, indexCount, sorting);
        bool copied = false;
        if (a) {
            if (void* memory = DxBufLock(heap, device, a)) {
                try {
                    std::copy(indices, indices + indexCount, static_cast<u16*>(memory));
                    copied = true;
                } catch (const GxFault&) {
                    DxBufReportException(sorting, false, false, memory, a->size);
                }
                DxBufUnlock(heap, a);
            }
        }
        // The vertex count is kept beside the allocation, so a draw that finds both copies need
        // not ask the core at all.
        if (!sorting && a && copied) {
            core->idMarkHeld(device->deviceIndex, DXBUF_HELD_GEOSET, geosetId);
            set->indices[geosetId] = {a, *vertexCount};
        } else {
            ASSERT(set->indices[geosetId].alloc == nullptr);
            if (a && !sorting) DxBufRelease(heap, a);
        }
        *indexAlloc = a;
    }

    // Counts vertices, not bytes: 3200 bytes at a stride of 32 add 100.
    if (DxBufferAlloc* a = *vertexAlloc)
        core->perfAddCounter(*skinned ? DXBUF_COUNTER_SKINNED : DXBUF_COUNTER_STATIC, a->size / a->stride);
}

// Locks both allocations together because the core fills vertices and indices in a single call.
void DxBufPrepareDynaset(Dx9Device* device, const void* record, u32* transformed, u32* vertexType,
                         DxBufferAlloc** vertexAlloc, DxBufferAlloc** indexAlloc, u32* vertexCount) {
    const u32 modelId = GrCmdGetU32(record, GR_DRAW_OFS_MODEL);
    const u32 part = GrCmdGetU32(record, GR_DRAW_OFS_PART);
    const u32 dynasetId = GrCmdGetU32(record, GR_DRAW_OFS_GEOMETRY);
    const u32 viewId = GrCmdGetU32(record, GR_DRAW_OFS_VIEW);
    const u32 flags = GrCmdGetU32(record, GR_DRAW_OFS_MATERIAL_FLAGS);
    DxBufferHeap* heap = DxBufHeap(device);
    const GrDdiCallbacks* core = Dx9DdiGetCallbacks();
    *transformed = 0;
    *indexAlloc = nullptr;
    const u32 f = core->dynasetGetFormat(dynasetId);
    const u32 n = core->dynasetGetVertexCount(dynasetId);
    *vertexCount = n;
    *vertexType = Dx9FvfFromVertexFormat(f);
    DxBufferAlloc* va = DxBufAllocVertices(heap, device, *vertexType, DxBufStride(f), n, vertexType, true);
    *vertexAlloc = va;
    void* vertices = va ? DxBufLock(heap, device, va) : nullptr;
    const GrMatrixRecord* matrices = PartMatrices(modelId, part);
    const u32 m = core->dynasetGetIndexCount(dynasetId);
    void* indices = nullptr;
    // A dynaset without indices gets no index allocation, and the null output tells the caller so.
    if (m) {
        *indexAlloc = DxBufAllocIndices(heap, device, m, true);
        if (*indexAlloc) indices = DxBufLock(heap, device, *indexAlloc);
    }
    // Writes only if every buffer it needs is locked. Otherwise the call is skipped and the
    // transformed output keeps its 0.
    if (vertices && (m == 0 || indices)) {
        try {
            core->dynasetWrite(n, vertices, f, m, static_cast<u16*>(indices), dynasetId, viewId, matrices, transformed,
                               flags);
        } catch (const GxFault&) {
            DxBufReportException(true, true, true, vertices, va->size);
        }
    }
    // Each unlock depends on its own lock, so a lock that succeeded is undone even if the other
    // failed or the write faulted.
    if (indices) DxBufUnlock(heap, *indexAlloc);
    if (vertices) DxBufUnlock(heap, va);
}

}  // namespace IDx9
