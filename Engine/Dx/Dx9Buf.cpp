// Vertex and index buffers of the Direct3D 9 back-end: the shared logic over this back-end's record
// and buffer interfaces.
#include "Engine/Dx/Dx9Buf.h"

#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/DxCompat.h"

namespace IDx9 {

namespace {

// Runs the shared vertex and index buffer templates in DxTwin on Direct3D 9. DxBufApi9 is the
// compile-time policy they are instantiated with, and most functions below only forward to them;
// the choice of target vertex format, the index binding and the batch flag are written out here. A
// heap holds blocks, a block holds a Direct3D buffer, and an allocation is a range of elements in
// a block. An allocation is filled between DxBufLock and DxBufUnlock and then bound for drawing.
// The buffer set on the device keeps the heap, the index and vertex tables, and the note of what
// is bound.
constexpr u32 UNPACKED_FRAME = DxTwin::VF_NORMAL | DxTwin::VF_TANGENT | DxTwin::VF_BINORMAL;

}  // namespace

struct DxBufApi9 {
    using Dev = Dx9Device;
    using Types = DxBufTypes9;
    using Set = Dx9BufferSet;
    static constexpr bool DX8 = false;
    static constexpr const char* FILE = "Dx9Buf";
    static constexpr const char* ALLOC_TYPE_NAME = "IDx9::DxBufferAlloc";

    static const GrDdiCallbacks* Cb() { return Dx9DdiGetCallbacks(); }
    static Set*& Slot(Dev* d) { return d->buffers; }
    // One flag for the whole process, not one per device. The reference lets DxBufReportException
    // pass its address on and lets the test reset clear it.
    static bool& Reported() {
        static bool reported = false;
        return reported;
    }
    template <class I>
    static void Release(I** slot) {
        Dx9ReleaseRef(slot);
    }
    // vertex decides which of the block's two buffer pointers is filled; the other is left alone.
    // The vertex buffer is made with format code 0, so it is not tied to one vertex format.
    // Indices are 16 bits wide: a size of 600 bytes holds 300 of them, none above 65535.
    static HRESULT CreateBuffer(Dev* d, bool vertex, u32 size, DWORD usage, D3DPOOL pool, DxBufferBlock* b) {
        return vertex ? d->device->CreateVertexBuffer(size, usage, 0, pool, &b->vertexBuffer, nullptr)
                      : d->device->CreateIndexBuffer(size, usage, D3DFMT_INDEX16, pool, &b->indexBuffer,
                                                     nullptr);
    }
    static void Evict(Dev* d) { d->device->EvictManagedResources(); }
    static void RequestReset(Dev* d) { Dx9DevRequestReset(d); }
    [[noreturn]] static void ReportFailed(HRESULT hr, i32 line) { Dx9ReportFailed(hr, FILE, line); }
    // The stream starts at byte 0 of the buffer, so the place of an allocation within its block is
    // not part of this binding.
    static HRESULT SetStream(Dev* d, IDirect3DVertexBuffer9* vb, u32 stride) {
        return d->device->SetStreamSource(0, vb, 0, stride);
    }
    static u32 VertexType(u32 format) { return Dx9FvfFromVertexFormat(format); }
    // The second argument is ignored: on this back-end the stride follows from the format alone.
    static u32 Stride(u32 format, u32) { return DxTwin::BufStride(format); }
    static u32 TargetFormat(u32 s, u32 programFlags) { return DxBufTargetFormat(s, programFlags); }
    static bool KeepsBones(const Dev* d, u32 lastIndex) {
        // Indices count from 0, so with a boneCount of 50 a last index of 49 passes and 50 does
        // not. The CPU skinning bit refuses every index.
        return !(d->adapter.compatFlags & DX9_COMPAT_CPU_SKINNING) && lastIndex < d->boneCount;
    }
};

using Api = DxBufApi9;

u32 DxBufStride(u32 format) {
    return DxTwin::BufStride(format);
}
u32 DxBufLastMatrixIndex(u32 count, const void* vertices, u32 format) {
    return DxTwin::BufLastMatrixIndex(count, vertices, format);
}

// Works out the vertex format to build from source format s. With a packed-frame program, normal,
// tangent and binormal give way to the single VF_FRAME element when s has no frame yet or has all
// three. A source with only a normal thus ends up with VF_FRAME and no normal, while one with
// VF_FRAME and only a normal keeps what BufAddNormal returned.
u32 DxBufTargetFormat(u32 s, u32 programFlags) {
    u32 t = DxTwin::BufAddNormal(s, s, programFlags);
    // The test reads s, not t, so an element that BufAddNormal added does not sway the choice.
    if ((programFlags & DXBUF_PROGRAM_PACKED_FRAME) &&
        (!(s & DxTwin::VF_FRAME) || (s & UNPACKED_FRAME) == UNPACKED_FRAME))
        t = (t & ~UNPACKED_FRAME) | DxTwin::VF_FRAME;
    return t;
}

Dx9BufferSet* DxBufSet(Dx9Device* device) {
    return DxTwin::BufGetSet<Api>(device);
}
DxBufferHeap* DxBufHeap(Dx9Device* device) {
    return DxTwin::BufGetHeap<Api>(device);
}
// The caller owns the heap and ends it with DxBufHeapDestroy, which also takes the policy needed
// to release Direct3D buffers.
DxBufferHeap* DxBufHeapCreate() {
    return new DxBufferHeap();
}
void DxBufHeapDestroy(DxBufferHeap* heap) {
    DxTwin::BufHeapDestroy<Api>(heap);
}

DxBufferBlock* DxBufBlockCreate(DxBufferHeap* heap, Dx9Device* device, bool vertex, u32 size, bool dynamic) {
    return DxTwin::BufBlockCreate<Api>(heap, device, vertex, size, dynamic);
}
void DxBufBlockDestroy(DxBufferHeap* heap, DxBufferBlock* block) {
    DxTwin::BufBlockDestroy<Api>(heap, block);
}

DxBufferAlloc* DxBufAlloc(DxBufferHeap* heap, Dx9Device* device, bool vertex, u32 stride, u32 count,
                          bool dynamic) {
    return DxTwin::BufAllocate<Api>(heap, device, vertex, stride, count, dynamic);
}
// Index allocations use the same allocator as vertices, with vertex false and the stride fixed, so
// count is in indices and not in bytes.
DxBufferAlloc* DxBufAllocIndices(DxBufferHeap* heap, Dx9Device* device, u32 count, bool dynamic) {
    return DxTwin::BufAllocate<Api>(heap, device, false, DXBUF_INDEX_STRIDE, count, dynamic);
}
DxBufferAlloc* DxBufAllocVertices(DxBufferHeap* heap, Dx9Device* device, u32 vertexType, u32 stride,
                                  u32 count, u32* vertexTypeOut, bool dynamic) {
    return DxTwin::BufAllocVertices<Api>(heap, device, vertexType, stride, count, vertexTypeOut, dynamic);
}
void* DxBufLock(DxBufferHeap* heap, Dx9Device* device, DxBufferAlloc* alloc) {
    return DxTwin::BufLock<Api>(heap, device, alloc);
}
void DxBufUnlock(DxBufferHeap*, DxBufferAlloc* alloc) {
    DxTwin::BufUnlock(alloc);
}
void DxBufRelease(DxBufferHeap* heap, DxBufferAlloc* alloc) {
    DxTwin::BufRelease(heap, alloc);
}
void DxBufFree(DxBufferHeap* heap, DxBufferAlloc* alloc) {
    DxTwin::BufFree<Api>(heap, alloc);
}
void DxBufTouch(DxBufferHeap* heap, DxBufferAlloc* alloc) {
    DxTwin::BufTouch(heap, alloc);
}
void DxBufHeapUpkeep(DxBufferHeap* heap) {
    DxTwin::BufHeapUpkeep<Api>(heap);
}
void DxBufFrameUpkeep(Dx9Device* device) {
    DxTwin::BufFrameUpkeep<Api>(device);
}
void DxBufReleaseAll(Dx9Device* device) {
    DxTwin::BufReleaseAll<Api>(device);
}

// A device without a buffer set counts as outside a batch; the pointer must be tested before the
// flag is read.
bool DxBufInsideBatch(const Dx9Device* device) {
    return device->buffers && device->buffers->insideBatch;
}
// Relies on DxBufSet giving a set, where the query above accepts a device without one.
void DxBufSetInsideBatch(Dx9Device* device, bool on) {
    DxBufSet(device)->insideBatch = on;
}

void DxBufElementRange(const DxBufferAlloc* alloc, u32* first, u32* count) {
    DxTwin::BufElementRange(alloc, first, count);
}

// Binds the block's whole index buffer. Direct3D 9 takes the base vertex in the draw call, not
// here as Direct3D 8 does. BufBindStart runs on every call, even when the binding itself is then
// skipped.
void DxBufSetIndices(Dx9Device* device, DxBufferAlloc* alloc) {
    Dx9BufferSet* set = DxTwin::BufBindStart<Api>(device, alloc);
    DxBufferBlock* block = alloc->block;
    // Compares blocks, not allocations: two allocations in one block need a single SetIndices.
    // Code that changes the device's indices elsewhere must clear indexBlock, or the next bind is
    // skipped wrongly.
    if (set->binding.indexBlock == block) return;
    if (const HRESULT hr = device->device->SetIndices(block->indexBuffer); FAILED(hr))
        Api::ReportFailed(hr, __LINE__);
    // Noted only after SetIndices succeeded, so a failed call never leaves a block marked as
    // bound.
    set->binding.indexBlock = block;
}

void DxBufSetStream(Dx9Device* device, DxBufferAlloc* alloc) {
    DxTwin::BufSetStream<Api>(device, alloc);
}

// Without a buffer set there is nothing to release, and none is made for it. Only the index entry
// goes; vertices are released by their own store id below.
void DxBufCmdReleaseGeoset(Dx9Device* device, u32 geosetId) {
    if (Dx9BufferSet* set = device->buffers) DxTwin::BufReleaseEntry(set->heap, set->indices, geosetId);
}

void DxBufCmdReleaseVertices(Dx9Device* device, u32 vertexStoreId) {
    if (Dx9BufferSet* set = device->buffers) DxTwin::BufReleaseEntry(set->heap, set->vertices, vertexStoreId);
}

void DxBufReportException(bool dynamic, bool dynaset, bool vertices, const void* address, u32 size) {
    DxTwin::BufReportException(&Api::Reported(), dynamic, dynaset, vertices, address, size);
}
void DxBufResetReportForTest() {
    Api::Reported() = false;
}

void DxBufSortByDepths(u32 flags, const float* depths, u32 indexCount, u16* indices) {
    DxTwin::BufSortByDepths(flags, depths, indexCount, indices);
}
// Takes ids and no device; indices is the only pointer, so the new order comes back through it.
void DxBufSortTriangles(u32 vertexStoreId, u32 viewSnapshotId, u32 modelId, u32 part, u32 flags,
                        u32 vertexCount, u32 indexCount, u16* indices) {
    DxTwin::BufSortTriangles<Api>(vertexStoreId, viewSnapshotId, modelId, part, flags, vertexCount,
                                  indexCount, indices);
}
void DxBufPrepareGeoset(Dx9Device* device, u32 programFlags, const void* record, u32* skinned,
                        u32* vertexType, DxBufferAlloc** vertexAlloc, DxBufferAlloc** indexAlloc,
                        u32* vertexCount) {
    DxTwin::BufPrepareGeoset<Api>(device, programFlags, record, skinned, vertexType, vertexAlloc, indexAlloc,
                                  vertexCount, nullptr);
}
void DxBufPrepareDynaset(Dx9Device* device, const void* record, u32* transformed, u32* vertexType,
                         DxBufferAlloc** vertexAlloc, DxBufferAlloc** indexAlloc, u32* vertexCount) {
    DxTwin::BufPrepareDynaset<Api>(device, record, transformed, vertexType, vertexAlloc, indexAlloc,
                                   vertexCount);
}

}  // namespace IDx9
