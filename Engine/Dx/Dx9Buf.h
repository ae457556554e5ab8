// Vertex and index buffers of the Direct3D 9 back-end: large buffers (blocks) suballocated for
// geoset indices, vertex-store vertices and per-draw geometry, freed only at the frame upkeep so
// that nothing the current frame may still draw from is touched.
#pragma once
#include <vector>

#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Engine/Dx/Dx9Device.h"

namespace IDx9 {

inline constexpr u32 DXBUF_BLOCK_SIZE = 262144;
// Two thirds of a block: anything this big would waste most of a shared block.
inline constexpr u32 DXBUF_DEDICATED_SIZE = 174762;
inline constexpr u32 DXBUF_IDLE_FRAMES = 600;
inline constexpr u32 DXBUF_TAG_LIVE = 0xBFFBB0F0;
inline constexpr u32 DXBUF_TAG_FREED = 0xDEADBEEF;
inline constexpr u32 DXBUF_INDEX_STRIDE = 2;
inline constexpr u32 DXBUF_CREATE_ATTEMPTS = 3;

// Compatibility-word bits read here.
inline constexpr u32 DX9_COMPAT_NO_LOCK_FLAGS = 0x100;
inline constexpr u32 DX9_COMPAT_CPU_SKINNING = 0x20000;

struct DxBufferBlock;

struct DxBufferAlloc {
    ListLink ringLink;
    DxBufferBlock* block;  // none: the block was recycled or destroyed and the data is gone
    u32 vertexType;        // 0 for indices
    u32 tag;
    u32 offset;
    u32 taken;  // size plus the padding in front of it
    u32 stride;
    u32 size;
    ListLink pendingLink;
    ListLink allocLink;
};

struct DxBufferBlock {
    DxBufferBlock() : ring(LIST_OFFSET(DxBufferAlloc, ringLink)) {}
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    IDirect3DVertexBuffer9* vertexBuffer = nullptr;
    u32 used = 0;
    u32 live = 0;
    u32 dynamic = 0;
    ListLink blockLink = {};
    ListLink classLink = {};
    u32 lastUse = 0;
    u32 lastLock = 0;
    u32 size = 0;
    CList<DxBufferAlloc> ring;
};

struct DxBufferHeap {
    DxBufferHeap();
    CList<DxBufferAlloc> allocs;
    CList<DxBufferBlock> blocks;  // least recently bound first
    CList<DxBufferBlock> sharedIndex, dedicatedIndex;
    CList<DxBufferBlock> sharedVertex, dedicatedVertex;
    CList<DxBufferAlloc> pending;
    u32 frame = 1;
    BlockPool pool = {};
};

struct DxIndexEntry {
    DxBufferAlloc* alloc;
    u32 vertexCount;
};
struct DxVertexEntry {
    DxBufferAlloc* alloc;
    u32 vertexType;
    u32 skinned;
};

// What the draw path has bound.
struct DxBufBinding {
    DxBufferBlock* indexBlock;
    DxBufferBlock* vertexBlock;
    u32 stride;
};

// The device record's buffer allocator, its tables indexed by object id, the draw path's bound
// buffers and the inside-batch mark. Made on first use; gone with everything else it holds.
struct Dx9BufferSet {
    DxBufferHeap* heap = nullptr;
    std::vector<DxIndexEntry> indices;
    std::vector<DxVertexEntry> vertices;
    DxBufBinding binding = {};
    bool insideBatch = false;
};

// Bytes of one vertex of a renderer vertex format as the buffers lay it out.
u32 DxBufStride(u32 format);
// The matrix index of the last of `count` vertices (0 without bone indices).
u32 DxBufLastMatrixIndex(u32 count, const void* vertices, u32 format);

// The device's heap and tables, made on first use.
Dx9BufferSet* DxBufSet(Dx9Device* device);
DxBufferHeap* DxBufHeap(Dx9Device* device);
DxBufferHeap* DxBufHeapCreate();
void DxBufHeapDestroy(DxBufferHeap* heap);

DxBufferAlloc* DxBufAlloc(DxBufferHeap* heap, Dx9Device* device, bool vertex, u32 stride, u32 count, bool dynamic);
DxBufferAlloc* DxBufAllocIndices(DxBufferHeap* heap, Dx9Device* device, u32 count, bool dynamic);
DxBufferAlloc* DxBufAllocVertices(DxBufferHeap* heap, Dx9Device* device, u32 vertexType, u32 stride, u32 count,
                                  u32* vertexTypeOut, bool dynamic);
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
inline constexpr u32 DXBUF_SORT_MIN = 0x20000;
inline constexpr u32 DXBUF_SORT_SUM = 0x40000;
inline constexpr u32 DXBUF_SORT_MAX = 0x80000;
inline constexpr u32 DXBUF_SORT_FLAGS = DXBUF_SORT_MIN | DXBUF_SORT_SUM | DXBUF_SORT_MAX;
// Program flags that change a geoset copy's vertex format.
inline constexpr u32 DXBUF_PROGRAM_NORMAL_UNLESS_COLOUR = 0x80000;
inline constexpr u32 DXBUF_PROGRAM_NORMAL = 0x100000;
inline constexpr u32 DXBUF_PROGRAM_PACKED_FRAME = 0x200000;
// Performance counters fed per geoset draw.
inline constexpr u32 DXBUF_COUNTER_STATIC = 14;
inline constexpr u32 DXBUF_COUNTER_SKINNED = 15;
// Held-object kinds (also the release command's kinds).
inline constexpr u32 DXBUF_HELD_GEOSET = 4;
inline constexpr u32 DXBUF_HELD_VERTICES = 5;

// The vertex format of a geoset copy from the store's format and the program flags.
u32 DxBufTargetFormat(u32 source, u32 programFlags);
// Reorders whole triangles by key (from `depths`, one per vertex), larger keys first, ties by
// their indices in order.
void DxBufSortByDepths(u32 flags, const float* depths, u32 indexCount, u16* indices);
void DxBufSortTriangles(u32 vertexStoreId, u32 viewSnapshotId, u32 modelId, u32 part, u32 flags, u32 vertexCount,
                        u32 indexCount, u16* indices);
void DxBufPrepareGeoset(Dx9Device* device, u32 programFlags, const void* record, u32* skinned, u32* vertexType,
                        DxBufferAlloc** vertexAlloc, DxBufferAlloc** indexAlloc, u32* vertexCount);
void DxBufPrepareDynaset(Dx9Device* device, const void* record, u32* transformed, u32* vertexType,
                         DxBufferAlloc** vertexAlloc, DxBufferAlloc** indexAlloc, u32* vertexCount);

}  // namespace IDx9
