#include "Engine/Dx/Dx9Buf.h"

#include <cinttypes>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/Dx9Ddi.h"

namespace IDx9 {

namespace {

constexpr const char* ALLOC_TYPE_NAME = "IDx9::DxBufferAlloc";
constexpr u32 FORMAT_POSITION = 0x1;
constexpr u32 FORMAT_BONES = 0x2;
constexpr u32 FORMAT_NORMAL = 0x4;
constexpr u32 FORMAT_COLOUR = 0x8;
constexpr u32 FORMAT_TANGENT = 0x10;
constexpr u32 FORMAT_BINORMAL = 0x20;
constexpr u32 FORMAT_FRAME = 0x40;
constexpr u32 FORMAT_TEXTURE_SHIFT = 8;
constexpr u32 FORMAT_TEXTURE_MASK = 0xFF00;

bool s_reported = false;

CList<DxBufferBlock>& ClassList(DxBufferHeap* heap, bool vertex, bool dedicated) {
    if (vertex) return dedicated ? heap->dedicatedVertex : heap->sharedVertex;
    return dedicated ? heap->dedicatedIndex : heap->sharedIndex;
}

void Place(DxBufferBlock* block, DxBufferAlloc* alloc, u32 offset, u32 taken) {
    alloc->block = block;
    alloc->offset = offset;
    alloc->taken = taken;
    block->ring.LinkBack(alloc);
}

}  // namespace

u32 DxBufStride(u32 format) {
    u32 stride = 0;
    for (u32 bit : {FORMAT_POSITION, FORMAT_NORMAL, FORMAT_TANGENT, FORMAT_BINORMAL, FORMAT_FRAME})
        if (format & bit) stride += 12;
    if (format & FORMAT_BONES) stride += 4;
    if (format & FORMAT_COLOUR) stride += 4;
    if (const u32 sets = (format & FORMAT_TEXTURE_MASK) >> FORMAT_TEXTURE_SHIFT) {
        u32 highest = 15;
        while (!(sets & (1u << (highest - FORMAT_TEXTURE_SHIFT)))) --highest;
        stride += 8 * (highest - 7);
    }
    return stride;
}

u32 DxBufLastMatrixIndex(u32 count, const void* vertices, u32 format) {
    if (!(format & FORMAT_BONES) || count == 0) return 0;
    const u8* last = static_cast<const u8*>(vertices) + static_cast<u64>(count - 1) * DxBufStride(format);
    const u32 at = (format & FORMAT_POSITION) ? 12 : 0;
    return static_cast<u32>(last[at]) | static_cast<u32>(last[at + 1]) << 8 | static_cast<u32>(last[at + 2]) << 16 |
           static_cast<u32>(last[at + 3]) << 24;
}

// ---- Heap ----

DxBufferHeap::DxBufferHeap()
    : allocs(LIST_OFFSET(DxBufferAlloc, allocLink)),
      blocks(LIST_OFFSET(DxBufferBlock, blockLink)),
      sharedIndex(LIST_OFFSET(DxBufferBlock, classLink)),
      dedicatedIndex(LIST_OFFSET(DxBufferBlock, classLink)),
      sharedVertex(LIST_OFFSET(DxBufferBlock, classLink)),
      dedicatedVertex(LIST_OFFSET(DxBufferBlock, classLink)),
      pending(LIST_OFFSET(DxBufferAlloc, pendingLink)) {}

Dx9BufferSet* DxBufSet(Dx9Device* device) {
    if (!device->buffers) device->buffers = new Dx9BufferSet{};
    return device->buffers;
}

DxBufferHeap* DxBufHeap(Dx9Device* device) {
    Dx9BufferSet* set = DxBufSet(device);
    if (!set->heap) set->heap = DxBufHeapCreate();
    return set->heap;
}

DxBufferHeap* DxBufHeapCreate() { return new DxBufferHeap(); }

void DxBufHeapDestroy(DxBufferHeap* heap) {
    while (DxBufferBlock* block = heap->blocks.First()) {
        DxBufBlockDestroy(heap, block);
        delete block;
    }
    heap->allocs.UnlinkAll();
    heap->pending.UnlinkAll();
    PoolDestroy(&heap->pool);
    delete heap;
}

// ---- Blocks ----

DxBufferBlock* DxBufBlockCreate(DxBufferHeap* heap, Dx9Device* device, bool vertex, u32 size, bool dynamic) {
    auto* block = new DxBufferBlock();
    block->size = size;
    block->dynamic = dynamic ? 1 : 0;
    ListInit(&block->blockLink);
    ListInit(&block->classLink);
    heap->blocks.LinkBack(block);
    DWORD usage = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;
    if (device->softwareVertexProcessing) usage |= D3DUSAGE_SOFTWAREPROCESSING;
    HRESULT hr = D3D_OK;
    for (u32 attempt = 0; attempt < DXBUF_CREATE_ATTEMPTS; ++attempt) {
        const D3DPOOL pool = attempt + 1 < DXBUF_CREATE_ATTEMPTS ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM;
        hr = vertex ? device->device->CreateVertexBuffer(size, usage, 0, pool, &block->vertexBuffer, nullptr)
                    : device->device->CreateIndexBuffer(size, usage, D3DFMT_INDEX16, pool, &block->indexBuffer, nullptr);
        if (SUCCEEDED(hr)) return block;
        if (hr == D3DERR_DRIVERINTERNALERROR) break;
        if (attempt == 0) device->device->EvictManagedResources();
    }
    DxBufBlockDestroy(heap, block);
    delete block;
    if (hr == D3DERR_DRIVERINTERNALERROR) Dx9DevRequestReset(device);
    if (hr == E_OUTOFMEMORY) ExeHeapOutOfMemory(__FILE_NAME__, __LINE__);
    return nullptr;
}

void DxBufBlockDestroy(DxBufferHeap* heap, DxBufferBlock* block) {
    Dx9ReleaseRef(&block->indexBuffer);
    Dx9ReleaseRef(&block->vertexBuffer);
    for (DxBufferAlloc* a = block->ring.First(); a; a = block->ring.Next(a)) a->block = nullptr;
    block->ring.UnlinkAll();
    heap->blocks.Unlink(block);
    ListNodeUnlink(&block->classLink);
}

// ---- Allocations ----

DxBufferAlloc* DxBufAlloc(DxBufferHeap* heap, Dx9Device* device, bool vertex, u32 stride, u32 count, bool dynamic) {
    ASSERT(stride != 0);
    auto* a = static_cast<DxBufferAlloc*>(PoolAlloc(&heap->pool, sizeof(DxBufferAlloc), ALLOC_TYPE_NAME));
    *a = {};
    ListInit(&a->ringLink);
    ListInit(&a->pendingLink);
    ListInit(&a->allocLink);
    a->tag = DXBUF_TAG_LIVE;
    a->stride = stride;
    // A size beyond 32 bits can never be placed: it takes the failure path below.
    const u64 wide = static_cast<u64>(count) * stride;
    a->size = wide > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(wide);
    heap->allocs.LinkBack(a);
    if (dynamic) heap->pending.LinkBack(a);
    const u32 size = a->size;
    if (size >= DXBUF_DEDICATED_SIZE) {
        if (wide <= 0xFFFFFFFFu) {
            if (DxBufferBlock* block = DxBufBlockCreate(heap, device, vertex, size, dynamic)) {
                ClassList(heap, vertex, true).LinkBack(block);
                Place(block, a, 0, size);
                block->live = size;
                return a;
            }
        }
    } else {
        CList<DxBufferBlock>& shared = ClassList(heap, vertex, false);
        for (DxBufferBlock* b = shared.First(); b; b = shared.Next(b)) {
            if (b->dynamic != (dynamic ? 1u : 0u)) continue;
            const u32 room = b->size - b->used;
            const u32 pad = (stride - b->used % stride) % stride;
            if (room < size || static_cast<u64>(room) < static_cast<u64>(size) + pad) continue;
            Place(b, a, b->used + pad, size + pad);
            b->used += size + pad;
            b->live += size + pad;
            return a;
        }
        if (DxBufferBlock* block = DxBufBlockCreate(heap, device, vertex, DXBUF_BLOCK_SIZE, dynamic)) {
            shared.LinkFront(block);
            Place(block, a, 0, size);
            block->used = block->live = size;
            return a;
        }
    }
    heap->allocs.Unlink(a);
    ListNodeUnlink(&a->pendingLink);
    PoolFree(&heap->pool, a);
    return nullptr;
}

DxBufferAlloc* DxBufAllocIndices(DxBufferHeap* heap, Dx9Device* device, u32 count, bool dynamic) {
    return DxBufAlloc(heap, device, false, DXBUF_INDEX_STRIDE, count, dynamic);
}

DxBufferAlloc* DxBufAllocVertices(DxBufferHeap* heap, Dx9Device* device, u32 vertexType, u32 stride, u32 count,
                                  u32* vertexTypeOut, bool dynamic) {
    ASSERT(vertexType != 0);
    DxBufferAlloc* a = DxBufAlloc(heap, device, true, stride, count, dynamic);
    if (a) a->vertexType = vertexType;
    if (vertexTypeOut) *vertexTypeOut = vertexType;
    return a;
}

void* DxBufLock(DxBufferHeap* heap, Dx9Device* device, DxBufferAlloc* alloc) {
    ASSERT(alloc && alloc->block);
    DxBufferBlock* block = alloc->block;
    DWORD flags = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
    if (block->dynamic && block->lastLock != heap->frame) flags = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
    if (device->adapter.compatFlags & DX9_COMPAT_NO_LOCK_FLAGS) flags = 0;
    void* data = nullptr;
    const HRESULT hr = block->vertexBuffer ? block->vertexBuffer->Lock(alloc->offset, alloc->size, &data, flags)
                                           : block->indexBuffer->Lock(alloc->offset, alloc->size, &data, flags);
    if (FAILED(hr)) {
        if (hr == D3DERR_DRIVERINTERNALERROR) Dx9DevRequestReset(device);
        return nullptr;
    }
    block->lastLock = heap->frame;
    return data;
}

void DxBufUnlock(DxBufferHeap*, DxBufferAlloc* alloc) {
    ASSERT(alloc && alloc->block);
    DxBufferBlock* block = alloc->block;
    if (block->vertexBuffer)
        block->vertexBuffer->Unlock();
    else
        block->indexBuffer->Unlock();
}

void DxBufRelease(DxBufferHeap* heap, DxBufferAlloc* alloc) {
    ListNodeUnlink(&alloc->pendingLink);
    heap->pending.LinkBack(alloc);
}

void DxBufFree(DxBufferHeap* heap, DxBufferAlloc* alloc) {
    ASSERT(alloc->tag == DXBUF_TAG_LIVE);
    if (DxBufferBlock* block = alloc->block) {
        if (alloc->taken == block->size) {
            DxBufBlockDestroy(heap, block);
            delete block;
        } else {
            block->live -= alloc->taken;
        }
    }
    alloc->tag = DXBUF_TAG_FREED;
    ListNodeUnlink(&alloc->ringLink);
    ListNodeUnlink(&alloc->pendingLink);
    ListNodeUnlink(&alloc->allocLink);
    PoolFree(&heap->pool, alloc);
}

void DxBufTouch(DxBufferHeap* heap, DxBufferAlloc* alloc) {
    if (DxBufferBlock* block = alloc->block) {
        block->lastUse = heap->frame;
        heap->blocks.Unlink(block);
        heap->blocks.LinkBack(block);
    }
}

void DxBufHeapUpkeep(DxBufferHeap* heap) {
    while (DxBufferAlloc* a = heap->pending.First()) DxBufFree(heap, a);
    for (DxBufferBlock* b = heap->blocks.First(); b;) {
        DxBufferBlock* next = heap->blocks.Next(b);
        if (heap->frame - b->lastUse > DXBUF_IDLE_FRAMES) {
            DxBufBlockDestroy(heap, b);
            delete b;
        } else if (b->dynamic) {
            b->used = b->live = 0;
        } else if (b->used > (3ull * b->size) / 4 && b->live < b->size / 4) {
            for (DxBufferAlloc* a = b->ring.First(); a; a = b->ring.Next(a)) a->block = nullptr;
            b->ring.UnlinkAll();
            b->used = b->live = 0;
            void* data = nullptr;
            if (b->vertexBuffer) {
                if (SUCCEEDED(b->vertexBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD))) b->vertexBuffer->Unlock();
            } else if (SUCCEEDED(b->indexBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD))) {
                b->indexBuffer->Unlock();
            }
        }
        b = next;
    }
    if (++heap->frame == 0) heap->frame = 1;
}

void DxBufFrameUpkeep(Dx9Device* device) {
    if (device->buffers && device->buffers->heap) DxBufHeapUpkeep(device->buffers->heap);
}

void DxBufReleaseAll(Dx9Device* device) {
    Dx9BufferSet* set = device->buffers;
    if (!set) return;
    ASSERT(!set->insideBatch);
    if (set->heap) DxBufHeapDestroy(set->heap);
    delete set;
    device->buffers = nullptr;
}

bool DxBufInsideBatch(const Dx9Device* device) { return device->buffers && device->buffers->insideBatch; }

void DxBufSetInsideBatch(Dx9Device* device, bool on) { DxBufSet(device)->insideBatch = on; }

// ---- Binding ----

void DxBufElementRange(const DxBufferAlloc* alloc, u32* first, u32* count) {
    ASSERT(alloc->offset % alloc->stride == 0 && alloc->size % alloc->stride == 0);
    *first = alloc->offset / alloc->stride;
    *count = alloc->size / alloc->stride;
}

void DxBufSetIndices(Dx9Device* device, DxBufferAlloc* alloc) {
    ASSERT(alloc->tag == DXBUF_TAG_LIVE);
    Dx9BufferSet* set = device->buffers;
    ASSERT(set && set->heap);
    DxBufTouch(set->heap, alloc);
    DxBufferBlock* block = alloc->block;
    ASSERT(block);
    if (set->binding.indexBlock == block) return;
    if (const HRESULT hr = device->device->SetIndices(block->indexBuffer); FAILED(hr))
        Dx9ReportFailed(hr, __FILE_NAME__, __LINE__);
    set->binding.indexBlock = block;
}

void DxBufSetStream(Dx9Device* device, DxBufferAlloc* alloc) {
    ASSERT(alloc->tag == DXBUF_TAG_LIVE);
    Dx9BufferSet* set = device->buffers;
    ASSERT(set && set->heap);
    DxBufTouch(set->heap, alloc);
    DxBufferBlock* block = alloc->block;
    ASSERT(block && block->vertexBuffer && alloc->vertexType);
    if (set->binding.vertexBlock == block && set->binding.stride == alloc->stride) return;
    if (const HRESULT hr = device->device->SetStreamSource(0, block->vertexBuffer, 0, alloc->stride); FAILED(hr))
        Dx9ReportFailed(hr, __FILE_NAME__, __LINE__);
    set->binding.vertexBlock = block;
    set->binding.stride = alloc->stride;
}

// ---- Commands ----

void DxBufCmdReleaseGeoset(Dx9Device* device, u32 geosetId) {
    Dx9BufferSet* set = device->buffers;
    if (!set || geosetId >= set->indices.size()) return;
    DxIndexEntry& e = set->indices[geosetId];
    if (DxBufferAlloc* a = e.alloc) {
        e.alloc = nullptr;
        if (set->heap) DxBufRelease(set->heap, a);
    }
}

void DxBufCmdReleaseVertices(Dx9Device* device, u32 vertexStoreId) {
    Dx9BufferSet* set = device->buffers;
    if (!set || vertexStoreId >= set->vertices.size()) return;
    DxVertexEntry& e = set->vertices[vertexStoreId];
    if (DxBufferAlloc* a = e.alloc) {
        e.alloc = nullptr;
        if (set->heap) DxBufRelease(set->heap, a);
    }
}

void DxBufReportException(bool dynamic, bool dynaset, bool vertices, const void* address, u32 size) {
    if (s_reported) return;
    s_reported = true;
    LogPrintA(2, "Exception while outputting %s %s %s to 0x%016" PRIxPTR " size %u.\n", dynamic ? "dynamic" : "static",
              dynaset ? "dynaset" : "geoset", vertices ? "vertices" : "indices", reinterpret_cast<uintptr_t>(address),
              size);
}

void DxBufResetReportForTest() { s_reported = false; }

}  // namespace IDx9
