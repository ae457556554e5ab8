// Vertex and index buffers both back-ends share: blocks suballocated for geoset indices, vertex-store
// vertices and per-draw geometry, freed only at the frame upkeep, and the copies a draw needs. Written
// once over a per-back-end adapter `A`, which names the record (`A::Dev`), the buffer interfaces
// (`A::Types`), the device's buffer state (`A::Set`, `A::Slot(d)`) and its vertex-store entry
// (`A::VertexEntry`), and gives:
//   Cb(), CreateBuffer(d, vertex, size, usage, pool, block), Evict(d), RequestReset(d),
//   ReportFailed(hr, file, line), VertexType(format), Stride(format, type), TargetFormat(s, flags),
//   KeepsBones(d, last matrix index), SetStream(d, buffer, stride), Release(slot), Reported() (the
//   mark of the one failed-copy report), ALLOC_TYPE_NAME, FILE and DX8 (the entry's fourth word).
#pragma once
#include <algorithm>
#include <cinttypes>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Dx/Gx/GxApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"

namespace DxTwin {

// Size in bytes of a shared block, which many small allocations divide between them. A request of
// BUF_DEDICATED_SIZE or more gets a block of exactly its own size instead.
inline constexpr u32 BUF_BLOCK_SIZE = 262144;
// Two thirds of a block: anything this big would waste most of a shared block.
inline constexpr u32 BUF_DEDICATED_SIZE = 174762;
// Counted in heap upkeeps: a block goes when its last binding lies more than this many frames
// back, so 600 frames still keeps it and 601 does not.
inline constexpr u32 BUF_IDLE_FRAMES = 600;
// Stamped by BufAllocate and asserted when an allocation is bound, reused from a table or freed.
inline constexpr u32 BUF_TAG_LIVE = 0xBFFBB0F0;
// Stamped just before the record returns to the pool, so that freeing or binding it through a
// stale pointer trips an assert while the memory still holds the mark.
inline constexpr u32 BUF_TAG_FREED = 0xDEADBEEF;
inline constexpr u32 BUF_INDEX_STRIDE = 2;
// Two tries in the default pool, with an eviction between them, then one in system memory.
inline constexpr u32 BUF_CREATE_ATTEMPTS = 3;
// Compatibility-word bit read here (the same on both back-ends).
inline constexpr u32 BUF_COMPAT_NO_LOCK_FLAGS = 0x100;

// Material flags of a draw that ask for a per-draw triangle sort by the smallest, summed or largest
// vertex depth.
inline constexpr u32 BUF_SORT_MIN = 0x20000;
inline constexpr u32 BUF_SORT_SUM = 0x40000;
// Has no test of its own in BufSortByDepths: the largest depth is the fallback when neither of the
// other two bits is set, and the smallest wins over the sum.
inline constexpr u32 BUF_SORT_MAX = 0x80000;
inline constexpr u32 BUF_SORT_FLAGS = BUF_SORT_MIN | BUF_SORT_SUM | BUF_SORT_MAX;
// Program flags that add a normal to a geoset copy.
inline constexpr u32 BUF_PROGRAM_NORMAL_UNLESS_COLOUR = 0x80000;
inline constexpr u32 BUF_PROGRAM_NORMAL = 0x100000;
// Performance counters fed per geoset draw.
inline constexpr u32 BUF_COUNTER_STATIC = 14;
inline constexpr u32 BUF_COUNTER_SKINNED = 15;
// Held-object kinds (also the release command's kinds).
inline constexpr u32 BUF_HELD_GEOSET = 4;
inline constexpr u32 BUF_HELD_VERTICES = 5;

// Renderer vertex format bits.
inline constexpr u32 VF_POSITION = 0x1;
// One 32-bit matrix index per vertex, placed right after the position when there is one.
inline constexpr u32 VF_BONES = 0x2;
inline constexpr u32 VF_NORMAL = 0x4;
inline constexpr u32 VF_COLOUR = 0x8;
inline constexpr u32 VF_TANGENT = 0x10;
inline constexpr u32 VF_BINORMAL = 0x20;
inline constexpr u32 VF_FRAME = 0x40;
inline constexpr u32 VF_TEXTURE_SHIFT = 8;
// One bit per texture coordinate set, bit 8 for set 0 up to bit 15 for set 7.
inline constexpr u32 VF_TEXTURE_MASK = 0xFF00;

template <class T>
struct BufBlock;

// One range of bytes inside a block. The record can outlive its data: whoever keeps a pointer must
// test `block` before drawing and copy again when it is null.
template <class T>
struct BufAlloc {
    ListLink ringLink;
    BufBlock<T>* block;  // none: the block was recycled or destroyed and the data is gone
    u32 vertexType;      // 0 for indices
    u32 tag;
    // In bytes from the start of the block, a multiple of `stride`, so that the range can be
    // addressed by element number.
    u32 offset;
    u32 taken;  // size plus the padding in front of it
    u32 stride;
    u32 size;
    // Linked while the allocation waits to be freed by the next upkeep: from birth for a dynamic
    // one, from BufRelease for a static one.
    ListLink pendingLink;
    ListLink allocLink;
};

// One device buffer and the allocations placed in it. Either the index or the vertex buffer is
// set, and that choice decides which one is locked.
template <class T>
struct BufBlock {
    BufBlock() : ring(LIST_OFFSET(BufAlloc<T>, ringLink)) {}
    typename T::IndexBuffer* indexBuffer = nullptr;
    typename T::VertexBuffer* vertexBuffer = nullptr;
    // Where the next shared allocation starts, before padding. It grows until the upkeep resets
    // it, and stays 0 in a dedicated block, which therefore never meets the upkeep's recycling
    // test.
    u32 used = 0;
    // Bytes taken by allocations not yet freed, padding included. The gap between this and `used`
    // is space that comes back when the whole block is recycled.
    u32 live = 0;
    // 1 for a block whose contents last one frame. Static and dynamic allocations never share a
    // block, because the upkeep rewinds dynamic ones every time.
    u32 dynamic = 0;
    ListLink blockLink = {};
    ListLink classLink = {};
    u32 lastUse = 0;
    // Frame of the last successful lock. The initial 0 matches no heap frame, so the first lock of
    // a dynamic block counts as the first of its frame.
    u32 lastLock = 0;
    u32 size = 0;
    CList<BufAlloc<T>> ring;
};

// Owns the blocks and, through the pool, the allocation records. A block is on `blocks` and on one
// of the four class lists; the class lists serve the search for room, `blocks` serves the upkeep.
template <class T>
struct BufHeap {
    using Block = BufBlock<T>;
    using Alloc = BufAlloc<T>;
    BufHeap()
        : allocs(LIST_OFFSET(Alloc, allocLink)),
          blocks(LIST_OFFSET(Block, blockLink)),
          sharedIndex(LIST_OFFSET(Block, classLink)),
          dedicatedIndex(LIST_OFFSET(Block, classLink)),
          sharedVertex(LIST_OFFSET(Block, classLink)),
          dedicatedVertex(LIST_OFFSET(Block, classLink)),
          pending(LIST_OFFSET(Alloc, pendingLink)) {}
    CList<Alloc> allocs;
    CList<Block> blocks;  // least recently bound first
    CList<Block> sharedIndex, dedicatedIndex;
    CList<Block> sharedVertex, dedicatedVertex;
    CList<Alloc> pending;
    // Starts at 1 and skips 0 when it wraps, which leaves 0 free to mean "not yet" in a block's
    // stamps.
    u32 frame = 1;
    BlockPool pool = {};
};

// The kept index copy of a geoset. The vertex count is stored beside it because a draw that finds
// the copy may not ask the core for the indices, which is where the count comes from.
template <class T>
struct BufIndexEntry {
    BufAlloc<T>* alloc;
    u32 vertexCount;
};

// What the draw path has bound.
template <class T>
struct BufBinding {
    BufBlock<T>* indexBlock;
    BufBlock<T>* vertexBlock;
    u32 stride;
};

// The device record's buffer allocator, its tables indexed by object id, the draw path's bound
// buffers and the inside-batch mark. Made on first use; gone with everything else it holds.
template <class T, class VertexEntry>
struct BufSet {
    BufHeap<T>* heap = nullptr;
    // Indexed by geoset id, as `vertices` is by vertex-store id; both grow on demand in
    // BufPrepareGeoset.
    std::vector<BufIndexEntry<T>> indices;
    std::vector<VertexEntry> vertices;
    BufBinding<T> binding = {};
    // Must be false when BufReleaseAll runs, since a batch in progress may still use the buffers.
    bool insideBatch = false;
};

// Bytes of one vertex of a renderer vertex format as the buffers lay it out.
inline u32 BufStride(u32 format) {
    u32 stride = 0;
    // Each of these is three floats.
    for (u32 bit : {VF_POSITION, VF_NORMAL, VF_TANGENT, VF_BINORMAL, VF_FRAME})
        if (format & bit) stride += 12;
    if (format & VF_BONES) stride += 4;
    if (format & VF_COLOUR) stride += 4;
    if (const u32 sets = (format & VF_TEXTURE_MASK) >> VF_TEXTURE_SHIFT) {
        // Space is laid out up to the highest set present, counting absent lower ones. With format
        // 0x500 the sets are 0 and 2, `highest` stops at 10 and 8 * 3 = 24 bytes are added. The
        // outer test for a non-zero mask is what makes the loop end.
        u32 highest = 15;
        while (!(sets & (1u << (highest - VF_TEXTURE_SHIFT)))) --highest;
        stride += 8 * (highest - 7);
    }
    return stride;
}

// Reads the matrix index of the last vertex alone, and gives 0 for an empty store or a format
// without bones. BufPrepareGeoset passes the result to KeepsBones to decide between device and CPU
// skinning.
inline u32 BufLastMatrixIndex(u32 count, const void* vertices, u32 format) {
    if (!(format & VF_BONES) || count == 0) return 0;
    // The product is formed in 64 bits so that a large store cannot wrap the offset.
    const u8* last = static_cast<const u8*>(vertices) + static_cast<u64>(count - 1) * BufStride(format);
    const u32 at = (format & VF_POSITION) ? 12 : 0;
    return static_cast<u32>(last[at]) | static_cast<u32>(last[at + 1]) << 8 |
           static_cast<u32>(last[at + 2]) << 16 | static_cast<u32>(last[at + 3]) << 24;
}

// The normal rules both back-ends apply to a geoset copy's format.
inline u32 BufAddNormal(u32 s, u32 t, u32 programFlags) {
    // The colour test looks at the source format `s`, not at the target `t` being built.
    if ((programFlags & BUF_PROGRAM_NORMAL_UNLESS_COLOUR) && !(s & VF_COLOUR)) t |= VF_NORMAL;
    if (programFlags & BUF_PROGRAM_NORMAL) t |= VF_NORMAL;
    return t;
}

// Reorders whole triangles by key (from `depths`, one per vertex), larger keys first, ties by their
// indices in order.
void BufSortByDepths(u32 flags, const float* depths, u32 indexCount, u16* indices);
// The depths of a store's first `vertexCount` vertices, in an array kept for the program's life.
float* BufDepths(u32 vertexCount);
// Logs the first failed copy of the program's life only: `reported` is the back-end's own mark.
void BufReportException(bool* reported, bool dynamic, bool dynaset, bool vertices, const void* address,
                        u32 size);

// ---- Heap ----

template <class A>
typename A::Set* BufGetSet(typename A::Dev* device) {
    // A reference to the device's own slot, so the new set is stored in the device by the
    // assignment below.
    typename A::Set*& slot = A::Slot(device);
    if (!slot) slot = new typename A::Set{};
    return slot;
}

// Releases the buffers and takes the block off its lists, but leaves the deletion to the caller.
// Its allocations survive with a null `block`, which tells their owners that the data is gone.
template <class A>
void BufBlockDestroy(BufHeap<typename A::Types>* heap, BufBlock<typename A::Types>* block) {
    A::Release(&block->indexBuffer);
    A::Release(&block->vertexBuffer);
    // Must come before UnlinkAll, because the walk follows the links that call clears.
    for (auto* a = block->ring.First(); a; a = block->ring.Next(a)) a->block = nullptr;
    block->ring.UnlinkAll();
    heap->blocks.Unlink(block);
    ListNodeUnlink(&block->classLink);
}

template <class A>
void BufHeapDestroy(BufHeap<typename A::Types>* heap) {
    // Blocks go first: destroying one writes to the allocation records on its ring, which live in
    // the pool destroyed further down.
    while (auto* block = heap->blocks.First()) {
        BufBlockDestroy<A>(heap, block);
        delete block;
    }
    heap->allocs.UnlinkAll();
    heap->pending.UnlinkAll();
    PoolDestroy(&heap->pool);
    delete heap;
}

template <class A>
BufHeap<typename A::Types>* BufGetHeap(typename A::Dev* device) {
    typename A::Set* set = BufGetSet<A>(device);
    if (!set->heap) set->heap = new BufHeap<typename A::Types>();
    return set->heap;
}

// ---- Blocks ----

template <class A>
BufBlock<typename A::Types>* BufBlockCreate(BufHeap<typename A::Types>* heap, typename A::Dev* device,
                                            bool vertex, u32 size, bool dynamic) {
    auto* block = new BufBlock<typename A::Types>();
    block->size = size;
    block->dynamic = dynamic ? 1 : 0;
    // Both links must be valid before creation is tried, as the failure path unlinks the block
    // from a class list it has not joined yet.
    ListInit(&block->blockLink);
    ListInit(&block->classLink);
    heap->blocks.LinkBack(block);
    // Static blocks ask for dynamic usage too, since the upkeep recycles them with a discarding
    // lock, which Direct3D allows on dynamic buffers only.
    DWORD usage = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC;
    if (device->softwareVertexProcessing) usage |= D3DUSAGE_SOFTWAREPROCESSING;
    HRESULT hr = D3D_OK;
    for (u32 attempt = 0; attempt < BUF_CREATE_ATTEMPTS; ++attempt) {
        const D3DPOOL pool = attempt + 1 < BUF_CREATE_ATTEMPTS ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM;
        hr = A::CreateBuffer(device, vertex, size, usage, pool, block);
        if (SUCCEEDED(hr)) return block;
        // A driver internal error will not be cured by another pool: the loop ends and a device
        // reset is requested below.
        if (hr == D3DERR_DRIVERINTERNALERROR) break;
        if (attempt == 0) A::Evict(device);
    }
    BufBlockDestroy<A>(heap, block);
    delete block;
    if (hr == D3DERR_DRIVERINTERNALERROR) A::RequestReset(device);
    if (hr == E_OUTOFMEMORY) ExeHeapOutOfMemory(A::FILE, __LINE__);
    return nullptr;
}

// ---- Allocations ----

template <class A>
BufAlloc<typename A::Types>* BufAllocate(BufHeap<typename A::Types>* heap, typename A::Dev* device,
                                         bool vertex, u32 stride, u32 count, bool dynamic) {
    using Block = BufBlock<typename A::Types>;
    using Alloc = BufAlloc<typename A::Types>;
    ASSERT(stride != 0);
    auto* a = static_cast<Alloc*>(PoolAlloc(&heap->pool, sizeof(Alloc), A::ALLOC_TYPE_NAME));
    *a = {};
    ListInit(&a->ringLink);
    ListInit(&a->pendingLink);
    ListInit(&a->allocLink);
    a->tag = BUF_TAG_LIVE;
    a->stride = stride;
    // A size beyond 32 bits can never be placed: it takes the failure path below.
    const u64 wide = static_cast<u64>(count) * stride;
    a->size = wide > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(wide);
    heap->allocs.LinkBack(a);
    // A dynamic allocation is queued for freeing from the start, so it lasts until the next upkeep
    // without anyone releasing it.
    if (dynamic) heap->pending.LinkBack(a);
    const u32 size = a->size;
    auto place = [a](Block* block, u32 offset, u32 taken) {
        a->block = block;
        a->offset = offset;
        a->taken = taken;
        block->ring.LinkBack(a);
    };
    if (size >= BUF_DEDICATED_SIZE) {
        if (wide <= 0xFFFFFFFFu) {
            // A dedicated block holds this one allocation and is destroyed with it in BufFree.
            if (Block* block = BufBlockCreate<A>(heap, device, vertex, size, dynamic)) {
                (vertex ? heap->dedicatedVertex : heap->dedicatedIndex).LinkBack(block);
                place(block, 0, size);
                block->live = size;
                return a;
            }
        }
    } else {
        CList<Block>& shared = vertex ? heap->sharedVertex : heap->sharedIndex;
        for (Block* b = shared.First(); b; b = shared.Next(b)) {
            if (b->dynamic != (dynamic ? 1u : 0u)) continue;
            const u32 room = b->size - b->used;
            // Rounds the start up to a multiple of the stride. With 100 bytes used and a stride of
            // 32, the remainder is 4, the padding 28 and the offset 128.
            const u32 pad = (stride - b->used % stride) % stride;
            if (room < size || static_cast<u64>(room) < static_cast<u64>(size) + pad) continue;
            place(b, b->used + pad, size + pad);
            // Padding is charged to both counters and to `taken`, so that BufFree subtracts
            // exactly what was added here.
            b->used += size + pad;
            b->live += size + pad;
            return a;
        }
        if (Block* block = BufBlockCreate<A>(heap, device, vertex, BUF_BLOCK_SIZE, dynamic)) {
            // Goes to the front so that the next search tries the emptiest block first. Offset 0
            // suits any stride, so no padding is needed.
            shared.LinkFront(block);
            place(block, 0, size);
            block->used = block->live = size;
            return a;
        }
    }
    // Nothing was placed, so the record leaves both heap lists before it returns to the pool; the
    // caller gets null.
    heap->allocs.Unlink(a);
    ListNodeUnlink(&a->pendingLink);
    PoolFree(&heap->pool, a);
    return nullptr;
}

template <class A>
BufAlloc<typename A::Types>* BufAllocVertices(BufHeap<typename A::Types>* heap, typename A::Dev* device,
                                              u32 vertexType, u32 stride, u32 count, u32* vertexTypeOut,
                                              bool dynamic) {
    ASSERT(vertexType != 0);
    auto* a = BufAllocate<A>(heap, device, true, stride, count, dynamic);
    if (a) a->vertexType = vertexType;
    // Written even when the allocation failed.
    if (vertexTypeOut) *vertexTypeOut = vertexType;
    return a;
}

template <class A>
void* BufLock(BufHeap<typename A::Types>* heap, typename A::Dev* device, BufAlloc<typename A::Types>* alloc) {
    ASSERT(alloc && alloc->block);
    auto* block = alloc->block;
    DWORD flags = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
    // The first lock of a dynamic block in a frame discards last frame's contents. Later locks
    // must not, or they would lose what this frame has already written; they promise instead not
    // to touch ranges in use, which holds because each allocation has its own range.
    if (block->dynamic && block->lastLock != heap->frame) flags = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
    if (device->adapter.compatFlags & BUF_COMPAT_NO_LOCK_FLAGS) flags = 0;
    void* data = nullptr;
    const HRESULT hr = block->vertexBuffer
                           ? block->vertexBuffer->Lock(alloc->offset, alloc->size, &data, flags)
                           : block->indexBuffer->Lock(alloc->offset, alloc->size, &data, flags);
    if (FAILED(hr)) {
        if (hr == D3DERR_DRIVERINTERNALERROR) A::RequestReset(device);
        return nullptr;
    }
    // Stamped on success only, so that after a failed lock the next one in the frame still
    // discards.
    block->lastLock = heap->frame;
    return data;
}

template <class T>
void BufUnlock(BufAlloc<T>* alloc) {
    ASSERT(alloc && alloc->block);
    auto* block = alloc->block;
    if (block->vertexBuffer)
        block->vertexBuffer->Unlock();
    else
        block->indexBuffer->Unlock();
}

template <class T>
void BufRelease(BufHeap<T>* heap, BufAlloc<T>* alloc) {
    // Unlinked first because a dynamic allocation is already on the list. The data stays in place
    // until the upkeep, so draws already prepared this frame can still use it.
    ListNodeUnlink(&alloc->pendingLink);
    heap->pending.LinkBack(alloc);
}

template <class A>
void BufFree(BufHeap<typename A::Types>* heap, BufAlloc<typename A::Types>* alloc) {
    ASSERT(alloc->tag == BUF_TAG_LIVE);
    if (auto* block = alloc->block) {
        // True for dedicated allocations only: a shared one is either smaller than
        // BUF_DEDICATED_SIZE at offset 0 or starts after bytes already used.
        if (alloc->taken == block->size) {
            BufBlockDestroy<A>(heap, block);
            delete block;
        } else {
            block->live -= alloc->taken;
        }
    }
    alloc->tag = BUF_TAG_FREED;
    ListNodeUnlink(&alloc->ringLink);
    ListNodeUnlink(&alloc->pendingLink);
    ListNodeUnlink(&alloc->allocLink);
    PoolFree(&heap->pool, alloc);
}

template <class T>
void BufTouch(BufHeap<T>* heap, BufAlloc<T>* alloc) {
    if (auto* block = alloc->block) {
        block->lastUse = heap->frame;
        // Moving the block to the back keeps the list ordered by last binding.
        heap->blocks.Unlink(block);
        heap->blocks.LinkBack(block);
    }
}

template <class A>
void BufHeapUpkeep(BufHeap<typename A::Types>* heap) {
    while (auto* a = heap->pending.First()) BufFree<A>(heap, a);
    for (auto* b = heap->blocks.First(); b;) {
        // Fetched now because `b` may be deleted below.
        auto* next = heap->blocks.Next(b);
        // Unsigned subtraction gives the right age across a wrap: frame 5 minus last use
        // 0xFFFFFFFE is 7.
        if (heap->frame - b->lastUse > BUF_IDLE_FRAMES) {
            BufBlockDestroy<A>(heap, b);
            delete b;
        } else if (b->dynamic) {
            // Its allocations were all pending and have just been freed, so the block can be
            // filled again from the start.
            b->used = b->live = 0;
        } else if (b->used > (3ull * b->size) / 4 && b->live < b->size / 4) {
            // Recycles a shared static block that is over three quarters used but under a quarter
            // live: for 262144 bytes, more than 196608 and less than 65536. The survivors lose
            // their data, and BufPrepareGeoset copies them again when next drawn.
            for (auto* a = b->ring.First(); a; a = b->ring.Next(a)) a->block = nullptr;
            b->ring.UnlinkAll();
            b->used = b->live = 0;
            void* data = nullptr;
            if (b->vertexBuffer) {
                // The discard gives the block fresh memory, so that later locks without overwrite
                // protection cannot disturb draws still reading the old contents.
                if (SUCCEEDED(b->vertexBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD))) b->vertexBuffer->Unlock();
            } else if (SUCCEEDED(b->indexBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD))) {
                b->indexBuffer->Unlock();
            }
        }
        b = next;
    }
    if (++heap->frame == 0) heap->frame = 1;
}

template <class A>
void BufFrameUpkeep(typename A::Dev* device) {
    if (typename A::Set* set = A::Slot(device); set && set->heap) BufHeapUpkeep<A>(set->heap);
}

template <class A>
void BufReleaseAll(typename A::Dev* device) {
    typename A::Set*& slot = A::Slot(device);
    if (!slot) return;
    ASSERT(!slot->insideBatch);
    // The set holds the heap by plain pointer, so the heap has to go before the set is deleted.
    if (slot->heap) BufHeapDestroy<A>(slot->heap);
    delete slot;
    slot = nullptr;
}

// ---- Binding ----

template <class T>
void BufElementRange(const BufAlloc<T>* alloc, u32* first, u32* count) {
    // Holds because BufAllocate pads to the stride and sizes by whole elements. Offset 128 and
    // size 320 at stride 32 give first 4 and count 10.
    ASSERT(alloc->offset % alloc->stride == 0 && alloc->size % alloc->stride == 0);
    *first = alloc->offset / alloc->stride;
    *count = alloc->size / alloc->stride;
}

// The shared start of both bindings: a live allocation of this device's heap, stamped as drawn.
template <class A>
typename A::Set* BufBindStart(typename A::Dev* device, BufAlloc<typename A::Types>* alloc) {
    ASSERT(alloc->tag == BUF_TAG_LIVE);
    typename A::Set* set = A::Slot(device);
    ASSERT(set && set->heap);
    BufTouch(set->heap, alloc);
    ASSERT(alloc->block);
    return set;
}

template <class A>
void BufSetStream(typename A::Dev* device, BufAlloc<typename A::Types>* alloc) {
    typename A::Set* set = BufBindStart<A>(device, alloc);
    auto* block = alloc->block;
    ASSERT(block->vertexBuffer && alloc->vertexType);
    // The offset plays no part in the stream, so allocations of one stride in the same block share
    // a binding.
    if (set->binding.vertexBlock == block && set->binding.stride == alloc->stride) return;
    if (const HRESULT hr = A::SetStream(device, block->vertexBuffer, alloc->stride); FAILED(hr))
        A::ReportFailed(hr, __LINE__);
    set->binding.vertexBlock = block;
    set->binding.stride = alloc->stride;
}

// ---- Commands ----

// A release command: the entry forgets its allocation, which goes at the next upkeep.
template <class T, class Entry>
void BufReleaseEntry(BufHeap<T>* heap, std::vector<Entry>& table, u32 id) {
    // An id beyond the table has had no copy made, so there is nothing to release.
    if (id >= table.size()) return;
    Entry& e = table[id];
    if (auto* a = e.alloc) {
        e.alloc = nullptr;
        if (heap) BufRelease(heap, a);
    }
}

// ---- Draw support ----

template <class A>
void BufSortTriangles(u32 vertexStoreId, u32 viewSnapshotId, u32 modelId, u32 part, u32 flags,
                      u32 vertexCount, u32 indexCount, u16* indices) {
    // Computes one depth per store vertex and reorders `indices` in place. The depth array is
    // shared by all callers and holds good until the next sort.
    const GrDdiCallbacks* core = A::Cb();
    const void* vertices = nullptr;
    u32 format = 0;
    core->geosetGetVertices(vertexStoreId, &vertices, &format);
    const float* rows = DdiViewGetPartDepthRows(viewSnapshotId, modelId, part);
    float* depths = BufDepths(vertexCount);
    core->computePlaneDistances(depths, vertices, format, vertexCount, rows);
    BufSortByDepths(flags, depths, indexCount, indices);
}

// The words of a geoset or dynaset draw record that the copies read.
struct BufDrawFields {
    explicit BufDrawFields(const void* record)
        : model(GrCmdGetU32(record, GR_DRAW_OFS_MODEL)),
          part(GrCmdGetU32(record, GR_DRAW_OFS_PART)),
          geometry(GrCmdGetU32(record, GR_DRAW_OFS_GEOMETRY)),
          store(GrCmdGetU32(record, GR_DRAW_OFS_VERTEX_DATA)),
          view(GrCmdGetU32(record, GR_DRAW_OFS_VIEW)),
          flags(GrCmdGetU32(record, GR_DRAW_OFS_MATERIAL_FLAGS)) {}
    u32 model, part, geometry, store, view, flags;
};

inline const GrMatrixRecord* BufPartMatrices(u32 modelId, u32 part) {
    return reinterpret_cast<const GrMatrixRecord*>(DdiModelGetPartMatrixRecords(modelId, part));
}

// `hardware` (a back-end with a vertex-store entry's fourth word only) says whether the copy keeps
// its bone indices for the device to skin.
template <class A>
void BufPrepareGeoset(typename A::Dev* device, u32 programFlags, const void* record, u32* skinned,
                      u32* vertexType, BufAlloc<typename A::Types>** vertexAlloc,
                      BufAlloc<typename A::Types>** indexAlloc, u32* vertexCount, u32* hardware) {
    using Alloc = BufAlloc<typename A::Types>;
    const BufDrawFields r(record);
    const u32 modelId = r.model, part = r.part, geosetId = r.geometry, storeId = r.store, viewId = r.view;
    const u32 flags = r.flags;
    // Has to come before the slot is read: this call makes the set on first use.
    auto* heap = BufGetHeap<A>(device);
    typename A::Set* set = A::Slot(device);
    if (set->indices.size() <= geosetId) set->indices.resize(static_cast<size_t>(geosetId) + 1);
    if (set->vertices.size() <= storeId) set->vertices.resize(static_cast<size_t>(storeId) + 1);
    *vertexAlloc = *indexAlloc = nullptr;
    *skinned = *vertexType = *vertexCount = 0;
    if (hardware) *hardware = 0;

    // Each half is looked up in its table first and copied only if the entry is missing, has lost
    // its block or, for indices, the draw is sorted.
    bool copyVertices = true, copyIndices = true;
    auto& ve = set->vertices[storeId];
    if (Alloc* a = ve.alloc) {
        ASSERT(a->tag == BUF_TAG_LIVE && a->vertexType != 0);
        if (a->block) {
            *vertexAlloc = a;
            *vertexType = ve.vertexType;
            *skinned = ve.skinned;
            if constexpr (A::DX8)
                if (hardware) *hardware = ve.hardware;
            copyVertices = false;
        } else {
            // The data was recycled away: the entry is emptied and the record left to the upkeep,
            // then a new copy is made below.
            ve = {};
            BufRelease(heap, a);
        }
    }
    const bool sorting = (flags & BUF_SORT_FLAGS) != 0;
    auto& ie = set->indices[geosetId];
    if (Alloc* a = ie.alloc) {
        ASSERT(a->tag == BUF_TAG_LIVE && a->vertexType == 0);
        // A sorted draw needs its own triangle order, so it drops even a good kept copy and makes
        // one for this frame.
        if (a->block && !sorting) {
            *indexAlloc = a;
            *vertexCount = ie.vertexCount;
            copyIndices = false;
        } else {
            ie = {};
            BufRelease(heap, a);
        }
    }
    const GrDdiCallbacks* core = A::Cb();
    const u16* indices = nullptr;
    u32 indexCount = 0;
    // Needed for a vertex copy alone as well, because CPU skinning takes its vertex count from
    // here.
    if (copyVertices || copyIndices) indexCount = core->geosetGetIndices(geosetId, &indices, vertexCount);

    if (copyVertices) {
        const void* vertices = nullptr;
        u32 s = 0;
        const u32 storeCount = core->geosetGetVertices(storeId, &vertices, &s);
        u32 t = A::TargetFormat(s, programFlags);
        bool cpuSkinning = false;
        // When the device cannot keep the bone indices, they are dropped from the target format
        // and the conversion applies the part's matrices instead.
        if ((t & VF_BONES) && !A::KeepsBones(device, BufLastMatrixIndex(storeCount, vertices, s))) {
            cpuSkinning = true;
            t &= ~VF_BONES;
        }
        const GrMatrixRecord* matrices = nullptr;
        if ((s & VF_BONES) && !(t & VF_BONES)) {
            ASSERT(cpuSkinning);
            matrices = BufPartMatrices(modelId, part);
        }
        const u32 type = A::VertexType(t);
        // A skinned copy serves this draw alone and takes just the geoset's vertices; a static
        // copy is kept under the store's id and so takes the whole store.
        const u32 count = cpuSkinning ? *vertexCount : storeCount;
        Alloc* a =
            BufAllocVertices<A>(heap, device, type, A::Stride(t, type), count, vertexType, cpuSkinning);
        bool copied = false;
        if (a) {
            if (void* memory = BufLock<A>(heap, device, a)) {
                try {
                    core->convertFvf(memory, t, vertices, s, count, matrices);
                    copied = true;
                } catch (const GxFault&) {
                    BufReportException(&A::Reported(), cpuSkinning, false, true, memory, a->size);
                }
                BufUnlock(a);
            }
        }
        *skinned = (s & VF_BONES) && !(t & VF_BONES) ? 1 : 0;
        const u32 keptBones = (t & VF_BONES) ? 1 : 0;
        if (hardware) *hardware = keptBones;
        // A skinned copy depends on the part's pose at this draw, so only static copies enter the
        // table. The core is told that the object is held.
        if (!cpuSkinning && a && copied) {
            core->idMarkHeld(device->deviceIndex, BUF_HELD_VERTICES, storeId);
            auto& entry = set->vertices[storeId];
            entry.alloc = a;
            entry.vertexType = type;
            entry.skinned = *skinned;
            if constexpr (A::DX8) entry.hardware = keptBones;
        } else {
            ASSERT(set->vertices[storeId].alloc == nullptr);
            // A static copy that failed is never drawn nor kept: it goes at the next upkeep.
            if (a && !cpuSkinning) BufRelease(heap, a);
        }
        *vertexAlloc = a;
    }

    if (copyIndices) {
        if (sorting)
            BufSortTriangles<A>(storeId, viewId, modelId, part, flags, *vertexCount, indexCount,
                                const_cast<u16*>(indices));
        Alloc* a = BufAllocate<A>(heap, device, false, BUF_INDEX_STRIDE, indexCount, sorting);
        bool copied = false;
        if (a) {
            if (void* memory = BufLock<A>(heap, device, a)) {
                try {
                    // A fault while reading or writing is caught below, so the unlock is still
                    // reached.
                    std::copy(indices, indices + indexCount, static_cast<u16*>(memory));
                    copied = true;
                } catch (const GxFault&) {
                    BufReportException(&A::Reported(), sorting, false, false, memory, a->size);
                }
                BufUnlock(a);
            }
        }
        if (!sorting && a && copied) {
            core->idMarkHeld(device->deviceIndex, BUF_HELD_GEOSET, geosetId);
            set->indices[geosetId] = {a, *vertexCount};
        } else {
            ASSERT(set->indices[geosetId].alloc == nullptr);
            if (a && !sorting) BufRelease(heap, a);
        }
        *indexAlloc = a;
    }

    if (Alloc* a = *vertexAlloc)
        core->perfAddCounter(*skinned ? BUF_COUNTER_SKINNED : BUF_COUNTER_STATIC, a->size / a->stride);
}

template <class A>
void BufPrepareDynaset(typename A::Dev* device, const void* record, u32* transformed, u32* vertexType,
                       BufAlloc<typename A::Types>** vertexAlloc, BufAlloc<typename A::Types>** indexAlloc,
                       u32* vertexCount) {
    const BufDrawFields r(record);
    const u32 modelId = r.model, part = r.part, dynasetId = r.geometry, viewId = r.view, flags = r.flags;
    auto* heap = BufGetHeap<A>(device);
    const GrDdiCallbacks* core = A::Cb();
    *transformed = 0;
    *indexAlloc = nullptr;
    const u32 f = core->dynasetGetFormat(dynasetId);
    const u32 n = core->dynasetGetVertexCount(dynasetId);
    *vertexCount = n;
    *vertexType = A::VertexType(f);
    // Both halves of a dynaset are dynamic: they are written afresh for each draw and never enter
    // the tables.
    auto* va = BufAllocVertices<A>(heap, device, *vertexType, A::Stride(f, *vertexType), n, vertexType, true);
    *vertexAlloc = va;
    void* vertices = va ? BufLock<A>(heap, device, va) : nullptr;
    const GrMatrixRecord* matrices = BufPartMatrices(modelId, part);
    const u32 m = core->dynasetGetIndexCount(dynasetId);
    void* indices = nullptr;
    // Without indices, `indexAlloc` stays null and the vertices alone are written.
    if (m) {
        *indexAlloc = BufAllocate<A>(heap, device, false, BUF_INDEX_STRIDE, m, true);
        if (*indexAlloc) indices = BufLock<A>(heap, device, *indexAlloc);
    }
    // The core writes both halves in one call, so it is skipped if either needed lock failed;
    // whichever lock succeeded is still undone below.
    if (vertices && (m == 0 || indices)) {
        try {
            core->dynasetWrite(n, vertices, f, m, static_cast<u16*>(indices), dynasetId, viewId, matrices,
                               transformed, flags);
        } catch (const GxFault&) {
            BufReportException(&A::Reported(), true, true, true, vertices, va->size);
        }
    }
    if (indices) BufUnlock(*indexAlloc);
    if (vertices) BufUnlock(va);
}

}  // namespace DxTwin
