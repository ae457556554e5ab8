// Vertex and index buffers of the Direct3D 8 back-end: the shared logic over this back-end's record
// and buffer interfaces.
#include "Engine/Dx/Dx8Buf.h"

#include "Engine/Dx/DxCompat.h"
#include "Engine/Dx/DxTwinSetup.h"

namespace {

// Formats of a geoset copy never carry a tangent frame on this back-end.
constexpr u32 NO_FRAME = DxTwin::VF_TANGENT | DxTwin::VF_BINORMAL | DxTwin::VF_FRAME;

}  // namespace

// Policy type for the shared DxTwin::Buf templates: they reach the Direct3D 8 device, the record's
// fields and the error report through these static members, so most functions below just
// instantiate a template with it. A change to a signature here has to suit the templates' calls.
struct DxBufApi8 {
    using Dev = DxDevice;
    using Types = DxBufTypes8;
    using Set = DxBufferSet;
    static constexpr bool DX8 = true;
    static constexpr const char* FILE = "DxBuf";
    static constexpr const char* ALLOC_TYPE_NAME = "DxBufferAlloc";

    static const GrDdiCallbacks* Cb() { return DxDdiGetCallbacks(); }
    // Handed out by reference so that the shared code can fill or clear the record's own pointer.
    // It is null until the set is first made, which the functions below that read device->buffers
    // directly test for.
    static Set*& Slot(Dev* d) { return d->buffers; }
    // A function-local static makes this one flag for the whole process, shared by all devices,
    // not one per record.
    static bool& Reported() {
        static bool reported = false;
        return reported;
    }
    template <class I>
    static void Release(I** slot) {
        IDx9::Dx9ReleaseRef(slot);
    }
    // Vertex buffers are made with FVF 0, so a block is not tied to one vertex format. Indices are
    // 16 bits wide, so a single index reaches at most 65535; the base vertex given in
    // DxBufSetIndices takes a draw further into a large block. Just the pointer of the requested
    // kind in `b` is written.
    static HRESULT CreateBuffer(Dev* d, bool vertex, u32 size, DWORD usage, D3DPOOL pool, DxBufferBlock* b) {
        return vertex ? d->device->CreateVertexBuffer(size, usage, 0, pool, &b->vertexBuffer)
                      : d->device->CreateIndexBuffer(size, usage, D3DFMT_INDEX16, pool, &b->indexBuffer);
    }
    // An argument of 0 asks Direct3D to discard the managed resources without a byte limit.
    static void Evict(Dev* d) { d->device->ResourceManagerDiscardBytes(0); }
    static void RequestReset(Dev* d) { DxDevRequestReset(d); }
    [[noreturn]] static void ReportFailed(HRESULT hr, i32 line) { DxReportFailed(hr, FILE, line); }
    static HRESULT SetStream(Dev* d, IDirect3DVertexBuffer8* vb, u32 stride) {
        return d->device->SetStreamSource(0, vb, stride);
    }
    static u32 VertexType(u32 format) { return DxFvfFromVertexFormat(format); }
    // The format argument is ignored, since the FVF code alone determines the stride here.
    static u32 Stride(u32, u32 fvf) { return DxFvfStride(fvf); }
    static u32 TargetFormat(u32 s, u32 programFlags) { return DxBufTargetFormat(s, programFlags); }
    // Three conditions must hold together. With the limit of 7, a part whose last index is 6 keeps
    // its bones for the device, while one with 7 does not.
    static bool KeepsBones(const Dev* d, u32 lastIndex) {
        return (d->adapter.capFlags & DxTwin::CAP_VS11) &&
               !(d->adapter.compatFlags & DX8_COMPAT_CPU_SKINNING) && lastIndex < DX8_HARDWARE_BONES;
    }
};

namespace {

using Api = DxBufApi8;

}  // namespace

u32 DxBufTargetFormat(u32 s, u32 programFlags) {
    // The store's layout stays the conversion's source; only the copy leaves the frame out.
    return DxTwin::BufAddNormal(s, s & ~NO_FRAME, programFlags);
}

DxBufferSet* DxBufSet(DxDevice* device) {
    return DxTwin::BufGetSet<Api>(device);
}
DxBufferHeap* DxBufHeap(DxDevice* device) {
    return DxTwin::BufGetHeap<Api>(device);
}

DxBufferAlloc* DxBufAlloc(DxBufferHeap* heap, DxDevice* device, bool vertex, u32 stride, u32 count,
                          bool dynamic) {
    return DxTwin::BufAllocate<Api>(heap, device, vertex, stride, count, dynamic);
}
DxBufferAlloc* DxBufAllocIndices(DxBufferHeap* heap, DxDevice* device, u32 count, bool dynamic) {
    // The stride is fixed because CreateBuffer makes every index buffer in the 16-bit format.
    return DxTwin::BufAllocate<Api>(heap, device, false, DxTwin::BUF_INDEX_STRIDE, count, dynamic);
}
DxBufferAlloc* DxBufAllocVertices(DxBufferHeap* heap, DxDevice* device, u32 vertexType, u32 stride, u32 count,
                                  u32* vertexTypeOut, bool dynamic) {
    return DxTwin::BufAllocVertices<Api>(heap, device, vertexType, stride, count, vertexTypeOut, dynamic);
}
void* DxBufLock(DxBufferHeap* heap, DxDevice* device, DxBufferAlloc* alloc) {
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
void DxBufHeapUpkeep(DxBufferHeap* heap) {
    DxTwin::BufHeapUpkeep<Api>(heap);
}
void DxBufFrameUpkeep(DxDevice* device) {
    DxTwin::BufFrameUpkeep<Api>(device);
}
void DxBufReleaseAll(DxDevice* device) {
    DxTwin::BufReleaseAll<Api>(device);
}

// Reads the record directly instead of calling DxBufSet, so a mere question does not create the
// set: a device without buffers is not inside a batch.
bool DxBufInsideBatch(const DxDevice* device) {
    return device->buffers && device->buffers->insideBatch;
}
void DxBufSetInsideBatch(DxDevice* device, bool on) {
    DxBufSet(device)->insideBatch = on;
}

void DxBufElementRange(const DxBufferAlloc* alloc, u32* first, u32* count) {
    DxTwin::BufElementRange(alloc, first, count);
}

// The vertex allocation is needed as well because Direct3D 8 takes the base vertex together with
// the index buffer. The device adds that base to each index, so a part's indices stay relative to
// its own first vertex wherever the block placed it.
void DxBufSetIndices(DxDevice* device, DxBufferAlloc* indexAlloc, DxBufferAlloc* vertexAlloc) {
    DxTwin::BufBindStart<Api>(device, indexAlloc);
    ASSERT(vertexAlloc && vertexAlloc->tag == DxTwin::BUF_TAG_LIVE && vertexAlloc->stride &&
           vertexAlloc->offset % vertexAlloc->stride == 0);
    // An offset of 6400 bytes with a stride of 32 gives base vertex 200. The division would
    // silently drop a remainder, hence the condition on the offset above.
    const u32 base = vertexAlloc->offset / vertexAlloc->stride;
    if (const HRESULT hr = device->device->SetIndices(indexAlloc->block->indexBuffer, base); FAILED(hr))
        Api::ReportFailed(hr, __LINE__);
}

void DxBufSetStream(DxDevice* device, DxBufferAlloc* alloc) {
    DxTwin::BufSetStream<Api>(device, alloc);
}

// A device that has no set yet has nothing to release, and the direct test keeps a release from
// creating one.
void DxBufCmdReleaseGeoset(DxDevice* device, u32 geosetId) {
    if (DxBufferSet* set = device->buffers) DxTwin::BufReleaseEntry(set->heap, set->indices, geosetId);
}

void DxBufCmdReleaseVertices(DxDevice* device, u32 vertexStoreId) {
    if (DxBufferSet* set = device->buffers) DxTwin::BufReleaseEntry(set->heap, set->vertices, vertexStoreId);
}

void DxBufPrepareGeoset(DxDevice* device, u32 programFlags, const void* record, u32* skinned, u32* vertexType,
                        DxBufferAlloc** vertexAlloc, DxBufferAlloc** indexAlloc, u32* vertexCount,
                        u32* hardware) {
    DxTwin::BufPrepareGeoset<Api>(device, programFlags, record, skinned, vertexType, vertexAlloc, indexAlloc,
                                  vertexCount, hardware);
}
void DxBufPrepareDynaset(DxDevice* device, const void* record, u32* transformed, u32* vertexType,
                         DxBufferAlloc** vertexAlloc, DxBufferAlloc** indexAlloc, u32* vertexCount) {
    DxTwin::BufPrepareDynaset<Api>(device, record, transformed, vertexType, vertexAlloc, indexAlloc,
                                   vertexCount);
}

// The flag's address is passed so that the shared code can both read it and mark the first report
// as made.
void DxBufReportException(bool dynamic, bool dynaset, bool vertices, const void* address, u32 size) {
    DxTwin::BufReportException(&Api::Reported(), dynamic, dynaset, vertices, address, size);
}
void DxBufResetReportForTest() {
    Api::Reported() = false;
}
