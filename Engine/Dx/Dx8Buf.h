// Vertex and index buffers of the Direct3D 8 back-end: the shared suballocated blocks over this
// back-end's record, with vertex format codes as vertex types, hardware skinning kept only within
// the fixed bone registers, and indices bound with the base vertex of the draw's vertices.
#pragma once
#include "Engine/Dx/Dx8Device.h"
#include "Engine/Dx/DxTwinBuf.h"

// Compatibility-word bit that moves all skinning to the CPU (one lower than the Direct3D 9 bit).
inline constexpr u32 DX8_COMPAT_CPU_SKINNING = 0x10000;
// Bone indices from this one up cannot be skinned by the device.
inline constexpr u32 DX8_HARDWARE_BONES = 7;

struct DxBufTypes8 {
    using IndexBuffer = IDirect3DIndexBuffer8;
    using VertexBuffer = IDirect3DVertexBuffer8;
};
using DxBufferAlloc = DxTwin::BufAlloc<DxBufTypes8>;
using DxBufferBlock = DxTwin::BufBlock<DxBufTypes8>;
using DxBufferHeap = DxTwin::BufHeap<DxBufTypes8>;

struct DxVertexEntry {
    DxBufferAlloc* alloc;
    u32 vertexType;  // the vertex format code
    u32 skinned;     // skinned on the CPU: the vertices are in world space
    u32 hardware;    // bone indices kept for the device to skin
};

struct DxBufferSet : DxTwin::BufSet<DxBufTypes8, DxVertexEntry> {};

// The device's heap and tables, made on first use.
DxBufferSet* DxBufSet(DxDevice* device);
DxBufferHeap* DxBufHeap(DxDevice* device);

DxBufferAlloc* DxBufAlloc(DxBufferHeap* heap, DxDevice* device, bool vertex, u32 stride, u32 count,
                          bool dynamic);
DxBufferAlloc* DxBufAllocIndices(DxBufferHeap* heap, DxDevice* device, u32 count, bool dynamic);
DxBufferAlloc* DxBufAllocVertices(DxBufferHeap* heap, DxDevice* device, u32 vertexType, u32 stride, u32 count,
                                  u32* vertexTypeOut, bool dynamic);
void* DxBufLock(DxBufferHeap* heap, DxDevice* device, DxBufferAlloc* alloc);
void DxBufUnlock(DxBufferHeap* heap, DxBufferAlloc* alloc);
void DxBufRelease(DxBufferHeap* heap, DxBufferAlloc* alloc);
void DxBufFree(DxBufferHeap* heap, DxBufferAlloc* alloc);
void DxBufHeapUpkeep(DxBufferHeap* heap);
// After each present, before the texture budget pass.
void DxBufFrameUpkeep(DxDevice* device);
// Every block and allocation, and both tables: before a reset, at destruction, and before a
// render-target texture is made outside a batch.
void DxBufReleaseAll(DxDevice* device);

// The inside-batch mark of a device (the draw batch sets it while it runs).
bool DxBufInsideBatch(const DxDevice* device);
void DxBufSetInsideBatch(DxDevice* device, bool on);

// The vertex format of a geoset copy from the store's format and the program flags.
u32 DxBufTargetFormat(u32 source, u32 programFlags);
void DxBufElementRange(const DxBufferAlloc* alloc, u32* first, u32* count);
// Always sends the indices, with base vertex = the vertex allocation's offset / its stride.
void DxBufSetIndices(DxDevice* device, DxBufferAlloc* indexAlloc, DxBufferAlloc* vertexAlloc);
void DxBufSetStream(DxDevice* device, DxBufferAlloc* alloc);

// The copies a geoset draw needs. `skinned`: the vertices were skinned on the CPU (world space);
// `vertexType`: the vertex format code; `hardware`: the copy keeps its bone indices for the device
// (also answered when the kept copy is reused).
void DxBufPrepareGeoset(DxDevice* device, u32 programFlags, const void* record, u32* skinned, u32* vertexType,
                        DxBufferAlloc** vertexAlloc, DxBufferAlloc** indexAlloc, u32* vertexCount,
                        u32* hardware);
void DxBufPrepareDynaset(DxDevice* device, const void* record, u32* transformed, u32* vertexType,
                         DxBufferAlloc** vertexAlloc, DxBufferAlloc** indexAlloc, u32* vertexCount);

// Logs the first failed copy of the program's life only.
void DxBufReportException(bool dynamic, bool dynaset, bool vertices, const void* address, u32 size);
// Tests: whether the next failure logs again.
void DxBufResetReportForTest();
