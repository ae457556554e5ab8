// Vertex and index buffers of the Direct3D 9 back-end: large buffers (blocks) suballocated for
// geoset indices, vertex-store vertices and per-draw geometry, freed only at the frame upkeep so
// that nothing the current frame may still draw from is touched.
#pragma once
#include "Engine/Dx/Dx9Device.h"
#include "Engine/Dx/DxTwinBuf.h"

namespace IDx9 {

inline constexpr u32 DXBUF_BLOCK_SIZE = DxTwin::BUF_BLOCK_SIZE;
inline constexpr u32 DXBUF_DEDICATED_SIZE = DxTwin::BUF_DEDICATED_SIZE;
inline constexpr u32 DXBUF_IDLE_FRAMES = DxTwin::BUF_IDLE_FRAMES;
inline constexpr u32 DXBUF_TAG_LIVE = DxTwin::BUF_TAG_LIVE;
inline constexpr u32 DXBUF_TAG_FREED = DxTwin::BUF_TAG_FREED;
inline constexpr u32 DXBUF_INDEX_STRIDE = DxTwin::BUF_INDEX_STRIDE;
inline constexpr u32 DXBUF_CREATE_ATTEMPTS = DxTwin::BUF_CREATE_ATTEMPTS;

// Compatibility-word bits read here.
inline constexpr u32 DX9_COMPAT_NO_LOCK_FLAGS = DxTwin::BUF_COMPAT_NO_LOCK_FLAGS;
inline constexpr u32 DX9_COMPAT_CPU_SKINNING = 0x20000;

struct DxBufTypes9 {
    using IndexBuffer = IDirect3DIndexBuffer9;
    using VertexBuffer = IDirect3DVertexBuffer9;
};
using DxBufferAlloc = DxTwin::BufAlloc<DxBufTypes9>;
using DxBufferBlock = DxTwin::BufBlock<DxBufTypes9>;
using DxBufferHeap = DxTwin::BufHeap<DxBufTypes9>;
using DxIndexEntry = DxTwin::BufIndexEntry<DxBufTypes9>;
using DxBufBinding = DxTwin::BufBinding<DxBufTypes9>;

struct DxVertexEntry {
    DxBufferAlloc* alloc;
    u32 vertexType;
    u32 skinned;
};

// The device record's buffer allocator, its tables indexed by object id, the draw path's bound
// buffers and the inside-batch mark. Made on first use; gone with everything else it holds.
struct Dx9BufferSet : DxTwin::BufSet<DxBufTypes9, DxVertexEntry> {};

// Bytes of one vertex of a renderer vertex format as the buffers lay it out.
u32 DxBufStride(u32 format);
// The matrix index of the last of `count` vertices (0 without bone indices).
u32 DxBufLastMatrixIndex(u32 count, const void* vertices, u32 format);

// The device's heap and tables, made on first use.
Dx9BufferSet* DxBufSet(Dx9Device* device);
DxBufferHeap* DxBufHeap(Dx9Device* device);
DxBufferHeap* DxBufHeapCreate();
void DxBufHeapDestroy(DxBufferHeap* heap);

DxBufferAlloc* DxBufAlloc(DxBufferHeap* heap, Dx9Device* device, bool vertex, u32 stride, u32 count,
                          bool dynamic);
DxBufferAlloc* DxBufAllocIndices(DxBufferHeap* heap, Dx9Device* device, u32 count, bool dynamic);
DxBufferAlloc* DxBufAllocVertices(DxBufferHeap* heap, Dx9Device* device, u32 vertexType, u32 stride,
                                  u32 count, u32* vertexTypeOut, bool dynamic);
DxBufferBlock* DxBufBlockCreate(DxBufferHeap* heap, Dx9Device* device, bool vertex, u32 size, bool dynamic);
void DxBufBlockDestroy(DxBufferHeap* heap, DxBufferBlock* block);
void* DxBufLock(DxBufferHeap* heap, Dx9Device* device, DxBufferAlloc* alloc);
void DxBufUnlock(DxBufferHeap* heap, DxBufferAlloc* alloc);
void DxBufRelease(DxBufferHeap* heap, DxBufferAlloc* alloc);
void DxBufFree(DxBufferHeap* heap, DxBufferAlloc* alloc);
void DxBufTouch(DxBufferHeap* heap, DxBufferAlloc* alloc);
void DxBufHeapUpkeep(DxBufferHeap* heap);

void DxBufElementRange(const DxBufferAlloc* alloc, u32* first, u32* count);
void DxBufSetIndices(Dx9Device* device, DxBufferAlloc* alloc);
void DxBufSetStream(Dx9Device* device, DxBufferAlloc* alloc);

// Logs the first failed copy of the program's life only.
void DxBufReportException(bool dynamic, bool dynaset, bool vertices, const void* address, u32 size);
// Tests: whether the next failure logs again.
void DxBufResetReportForTest();

// The inside-batch mark of a device (the draw batch sets it while it runs).
bool DxBufInsideBatch(const Dx9Device* device);
void DxBufSetInsideBatch(Dx9Device* device, bool on);

}  // namespace IDx9

namespace IDx9 {

// Material flags of a draw that ask for a per-draw triangle sort by the smallest, summed or
// largest vertex depth.
inline constexpr u32 DXBUF_SORT_MIN = DxTwin::BUF_SORT_MIN;
inline constexpr u32 DXBUF_SORT_SUM = DxTwin::BUF_SORT_SUM;
inline constexpr u32 DXBUF_SORT_MAX = DxTwin::BUF_SORT_MAX;
inline constexpr u32 DXBUF_SORT_FLAGS = DxTwin::BUF_SORT_FLAGS;
// Program flags that change a geoset copy's vertex format.
inline constexpr u32 DXBUF_PROGRAM_NORMAL_UNLESS_COLOUR = DxTwin::BUF_PROGRAM_NORMAL_UNLESS_COLOUR;
inline constexpr u32 DXBUF_PROGRAM_NORMAL = DxTwin::BUF_PROGRAM_NORMAL;
inline constexpr u32 DXBUF_PROGRAM_PACKED_FRAME = 0x200000;
// Performance counters fed per geoset draw.
inline constexpr u32 DXBUF_COUNTER_STATIC = DxTwin::BUF_COUNTER_STATIC;
inline constexpr u32 DXBUF_COUNTER_SKINNED = DxTwin::BUF_COUNTER_SKINNED;
// Held-object kinds (also the release command's kinds).
inline constexpr u32 DXBUF_HELD_GEOSET = DxTwin::BUF_HELD_GEOSET;
inline constexpr u32 DXBUF_HELD_VERTICES = DxTwin::BUF_HELD_VERTICES;

// The vertex format of a geoset copy from the store's format and the program flags.
u32 DxBufTargetFormat(u32 source, u32 programFlags);
// Reorders whole triangles by key (from `depths`, one per vertex), larger keys first, ties by
// their indices in order.
void DxBufSortByDepths(u32 flags, const float* depths, u32 indexCount, u16* indices);
void DxBufSortTriangles(u32 vertexStoreId, u32 viewSnapshotId, u32 modelId, u32 part, u32 flags,
                        u32 vertexCount, u32 indexCount, u16* indices);
void DxBufPrepareGeoset(Dx9Device* device, u32 programFlags, const void* record, u32* skinned,
                        u32* vertexType, DxBufferAlloc** vertexAlloc, DxBufferAlloc** indexAlloc,
                        u32* vertexCount);
void DxBufPrepareDynaset(Dx9Device* device, const void* record, u32* transformed, u32* vertexType,
                         DxBufferAlloc** vertexAlloc, DxBufferAlloc** indexAlloc, u32* vertexCount);

}  // namespace IDx9
