// Chunk records and their table, the chain pool of the leaf lists, box storage, side sets and the
// shared scratch slots.
#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Engine/Map/Terrain/TrnApi.h"

// ---- Chain pool

void TrnChainPoolInit(TrnChainPool* pool) {
    ::new (static_cast<void*>(&pool->blocks)) Array<TrnChainBlock>(TRN_CHAIN_GROWTH);
    pool->blocks.Push({});  // block 0: none
    pool->freeHead = 0;
}

void TrnChainPoolFree(TrnChainPool* pool) {
    pool->blocks.Destroy();
    pool->freeHead = 0;
}

// Chains enough blocks for n entries, rounding up, and returns the number of the first; n of 0
// gives 0, the empty chain. Freed blocks are used before the array grows, and their old entries
// are not cleared.
u16 TrnChainAlloc(TrnChainPool* pool, u32 n) {
    u16 first = 0;
    u16 last = 0;  // by number: appending may move the blocks
    for (u32 k = (n + TRN_CHAIN_ENTRIES - 1) / TRN_CHAIN_ENTRIES; k; --k) {
        u16 block = pool->freeHead;
        if (block) {
            pool->freeHead = pool->blocks[block].next;
        } else {
            // The new block's number is the current count, and it has to fit the u16 links.
            ASSERT(pool->blocks.Count() <= TRN_CHAIN_MAX_BLOCKS);
            block = u16(pool->blocks.Count());
            pool->blocks.Push({});
        }
        // A recycled block still carries its free list link; clearing it ends the chain here until
        // another block is appended.
        pool->blocks[block].next = 0;
        if (last)
            pool->blocks[last].next = block;
        else
            first = block;
        last = block;
    }
    return first;
}

// Pushes the blocks one at a time, so 3, 5, 7 ends up on the free list as 7, 5, 3. The caller must
// zero its own copy of first: freeing a chain twice would tie the free list into a loop.
void TrnChainFree(TrnChainPool* pool, u16 first) {
    while (first) {
        ASSERT(first < pool->blocks.Count());
        const u16 next = pool->blocks[first].next;
        pool->blocks[first].next = pool->freeHead;
        pool->freeHead = first;
        first = next;
    }
}

// ---- Boxes

void TrnBoxInit(TrnChunkBox* box, TrnChainPool* pool) {
    box->pool = pool;
    // One allocation serves both arrays. bintree points into it, so only bits is ever freed.
    box->bits = static_cast<u8*>(MEM_ALLOC(TRN_BOX_BITS_BYTES, 0));
    box->bintree = box->bits + TRN_BOX_PATCH_BYTES;
    // Must be 0 before the reset, which frees whatever chain starts here.
    box->firstBlock = 0;
    TrnBoxReset(box);
}

void TrnBoxReset(TrnChunkBox* box) {
    TrnChainFree(box->pool, box->firstBlock);
    box->firstBlock = 0;
    box->walkBlock = 0;
    box->total = 0;
    box->walked = 0;
    std::memset(box->inlineLeaves, 0, sizeof(box->inlineLeaves));
    box->leafCount = 1;
    box->signature = 0;
    std::memset(box->bits, 0, TRN_BOX_BITS_BYTES);
    box->bits[0] = 255;
}

void TrnBoxFree(TrnChunkBox* box) {
    TrnChainFree(box->pool, box->firstBlock);
    box->firstBlock = 0;
    box->total = 0;
    MemFree(box->bits);
    box->bits = nullptr;
    box->bintree = nullptr;
}

// Starts a walk over the leaf entries: the inline ones come from here, the rest block by block
// from TrnChainNext until it returns 0. The position is kept in the box, so a box supports one
// walk at a time.
u32 TrnBoxWalkBegin(TrnChunkBox* box, const u16** entries) {
    const u32 n = box->total < TRN_BOX_INLINE_LEAVES ? box->total : TRN_BOX_INLINE_LEAVES;
    box->walkBlock = box->firstBlock;
    box->walked = u16(n);
    *entries = box->inlineLeaves;
    return n;
}

u32 TrnChainNext(TrnChunkBox* box, const u16** entries) {
    if (!box->walkBlock || box->walked >= box->total) return 0;
    const u32 left = u32(box->total) - box->walked;
    // The last block may be partly filled, so total decides how many of its entries count. The
    // pointer handed out leads into the pool's array and is good only until an allocation there
    // moves the blocks.
    const u32 n = left < TRN_CHAIN_ENTRIES ? left : TRN_CHAIN_ENTRIES;
    const TrnChainBlock& block = box->pool->blocks[box->walkBlock];
    *entries = block.entries;
    box->walkBlock = block.next;
    box->walked = u16(box->walked + n);
    return n;
}

// ---- Side sets

namespace {

struct SideNodeBlock {
    SideNodeBlock* next;
    TrnSideNode nodes[TRN_SIDE_NODE_BLOCK];
};

// Shared by all side sets. freeNodes threads through the nodes of every block, and liveSets counts
// initialised sets not yet destroyed, which decides when the blocks can go.
struct SidePool {
    SideNodeBlock* blocks;
    TrnSideNode* freeNodes;
    u32 liveSets;
};
SidePool s_side;

// Frees the memory under every node, so no set may still be holding one.
void SidePoolRelease() {
    while (s_side.blocks) {
        SideNodeBlock* next = s_side.blocks->next;
        MemFree(s_side.blocks);
        s_side.blocks = next;
    }
    s_side.freeNodes = nullptr;
}

TrnSideNode* SideNodeAlloc() {
    if (!s_side.freeNodes) {
        auto* block = static_cast<SideNodeBlock*>(MEM_ALLOC(sizeof(SideNodeBlock), 0));
        block->next = s_side.blocks;
        s_side.blocks = block;
        for (u32 i = 0; i < TRN_SIDE_NODE_BLOCK; ++i) {
            block->nodes[i].next = s_side.freeNodes;
            s_side.freeNodes = &block->nodes[i];
        }
    }
    // The node comes back with stale value and next; the caller fills in both.
    TrnSideNode* node = s_side.freeNodes;
    s_side.freeNodes = node->next;
    return node;
}

}  // namespace

void TrnSideSetInit(TrnSideSet* set) {
    set->count = 0;
    set->first = nullptr;
    ++s_side.liveSets;
}

void TrnSideSetDestroy(TrnSideSet* set) {
    // Nodes return to the free list first, since the line below may free the blocks they lie in.
    TrnSideSetClear(set);
    ASSERT(s_side.liveSets > 0);
    if (--s_side.liveSets == 0) SidePoolRelease();
}

// Prepends without looking for an equal value, so a repeated value takes a second node and counts
// twice.
void TrnSideSetAdd(TrnSideSet* set, u32 value) {
    TrnSideNode* node = SideNodeAlloc();
    node->value = value;
    node->next = set->first;
    set->first = node;
    ++set->count;
}

void TrnSideSetClear(TrnSideSet* set) {
    while (set->first) {
        TrnSideNode* next = set->first->next;
        set->first->next = s_side.freeNodes;
        s_side.freeNodes = set->first;
        set->first = next;
    }
    set->count = 0;
}

void TrnSideSetMove(TrnSideSet* to, TrnSideSet* from) {
    // A filled target would lose its nodes. The source ends up empty but still live, so both sets
    // still need their own destroy.
    ASSERT(to->count == 0 && to->first == nullptr);
    to->count = from->count;
    to->first = from->first;
    from->count = 0;
    from->first = nullptr;
}

// Returns 1 if other holds a value that set lacks: {4, 7} against {7, 9} gives 1 for the 9, and an
// empty other gives 0. The count shortcut relies on values being unique within a set.
u32 TrnSideSetMissesAny(const TrnSideSet* set, const TrnSideSet* other) {
    if (set->count < other->count) return 1;
    for (const TrnSideNode* o = other->first; o; o = o->next) {
        const TrnSideNode* s = set->first;
        while (s && s->value != o->value) s = s->next;
        if (!s) return 1;
    }
    return 0;
}

// Only the cursor moves; the set keeps its nodes. 0xFFFFFFFF marks the end, so a stored value
// equal to it could not be told apart.
u32 TrnSideSetPop(const TrnSideNode** cursor) {
    if (!*cursor) return 0xFFFFFFFF;
    const u32 value = (*cursor)->value;
    *cursor = (*cursor)->next;
    return value;
}

void TrnSideSetResetForTest() {
    SidePoolRelease();
    s_side.liveSets = 0;
}

u32 TrnSideSetLiveCount() {
    return s_side.liveSets;
}

// ---- Scratch slots

namespace {
// A null entry means the slot is free.
void* s_scratch[TRN_SCRATCH_SLOTS];
}

void* TrnScratchBegin(u32 slot) {
    ASSERT(slot < TRN_SCRATCH_SLOTS);
    // A slot has one holder at a time; TrnScratchEnd must run before it can be begun again.
    ASSERT(!s_scratch[slot]);
    s_scratch[slot] = MEM_ALLOC(TRN_SCRATCH_BYTES, 0);
    return s_scratch[slot];
}

void* TrnScratchGet(u32 slot) {
    ASSERT(slot < TRN_SCRATCH_SLOTS);
    ASSERT(s_scratch[slot]);
    return s_scratch[slot];
}

void TrnScratchEnd(u32 slot) {
    ASSERT(slot < TRN_SCRATCH_SLOTS);
    MemFree(s_scratch[slot]);
    s_scratch[slot] = nullptr;
}

void TrnScratchResetForTest() {
    for (void*& p : s_scratch) {
        MemFree(p);
        p = nullptr;
    }
}

// ---- Chunks

namespace {

// Prepares new and recycled records alike. Handles and indices are overwritten without being
// closed or freed, so ChunkRelease must already have given them up on a recycled record.
void ChunkReset(TrnChunk* c) {
    c->cx = c->cy = 0;
    c->originX = c->originY = 0;
    for (TrnChunk*& n : c->neighbours) n = nullptr;
    c->cameraDistance = 0;
    for (float& h : c->corners) h = 0;
    c->indexCount = 0;
    c->vertexRange = 0;
    c->indices = nullptr;
    c->maxHeight = c->minHeight = 0;
    // The work buffer survives ChunkRelease, so only a new record allocates one.
    if (!c->work) c->work = static_cast<u8*>(MEM_ALLOC(TRN_WORK_BYTES, 0));
    c->roughness = c->work + TRN_WORK_ROUGHNESS;
    TrnBoxReset(&c->boxes[0]);
    TrnBoxReset(&c->boxes[1]);
    c->box = &c->boxes[0];
    c->flags = TRN_CHUNK_RESET_FLAGS;
    c->distanceClass = TRN_CLASS_NONE;
    c->textureClass = TRN_CLASS_NONE;
    c->triangleCount = 0;
    // ChunkRelease leaves these sets alone; a record on the free list keeps its side nodes until
    // it is reused or destroyed.
    for (TrnSideSet& s : c->sideSets) TrnSideSetClear(&s);
    c->pendingSides = c->listedSides = 0;
    c->geometry = c->pendingGeometry = c->material = c->pendingMaterial = nullptr;
    c->model = c->texture = c->borderModel = nullptr;
}

TrnChunk* ChunkConstruct(TrnChunkTable* table) {
    // The zero fill matters: ChunkReset allocates work only where it finds null. Boxes and side
    // sets are initialised before that call because it resets them, and the boxes keep a pointer
    // to the table's pool, so the table must not move.
    auto* c = static_cast<TrnChunk*>(MEM_ALLOC(sizeof(TrnChunk), MEM_FLAG_ZERO));
    TrnBoxInit(&c->boxes[0], &table->chains);
    TrnBoxInit(&c->boxes[1], &table->chains);
    for (TrnSideSet& s : c->sideSets) TrnSideSetInit(&s);
    ListInit(&c->link);
    ChunkReset(c);
    return c;
}

// The contents go; the record stays for reuse.
void ChunkRelease(TrnChunk* c) {
    // Runs a second time when a record from the free list is destroyed, so everything given up
    // here is also set to null or 0.
    HandleRecord** handles[] = {&c->geometry, &c->pendingGeometry, &c->material, &c->pendingMaterial,
                                &c->model,    &c->borderModel,     &c->texture};
    for (HandleRecord** h : handles) {
        HandleCloseSafe(*h);
        *h = nullptr;
    }
    MemFree(c->indices);
    c->indices = nullptr;
    for (TrnChunkBox& b : c->boxes) {
        TrnChainFree(b.pool, b.firstBlock);
        b.firstBlock = 0;
        b.total = 0;
    }
    c->flags |= TRN_CHUNK_RELEASED;
}

void ChunkDestroy(TrnChunk* c) {
    ChunkRelease(c);
    ASSERT(c->work);
    MemFree(c->work);
    ListNodeUnlink(&c->link);
    for (TrnSideSet& s : c->sideSets) TrnSideSetDestroy(&s);
    TrnBoxFree(&c->boxes[0]);
    TrnBoxFree(&c->boxes[1]);
    MemFree(c);
}

// The slot gets its own duplicate, so the caller still owns the handle it passed. A null handle
// just empties the slot.
void ReplaceHandle(TrnChunk* chunk, HandleRecord** slot, HandleRecord* handle) {
    ASSERT(!(chunk->flags & TRN_CHUNK_RELEASED));
    HandleCloseSafe(*slot);
    *slot = handle ? HandleDuplicate(handle) : nullptr;
}

}  // namespace

void TrnChunkTableInit(TrnChunkTable* table, u32 countX, u32 countY) {
    TrnChainPoolInit(&table->chains);
    // Whole chunks only: samples beyond the last full chunk are dropped by the division.
    table->chunksX = countX / TRN_CHUNK_SAMPLES;
    table->chunksY = countY / TRN_CHUNK_SAMPLES;
    // Multiplied in 64 bits so that the size check sees the true product before it is narrowed.
    const u64 n = u64(table->chunksX) * table->chunksY;
    ASSERT(n * sizeof(TrnChunk*) <= MEM_MAX_SIZE);
    table->chunks = static_cast<TrnChunk**>(MEM_ALLOC(u32(n * sizeof(TrnChunk*)), MEM_FLAG_ZERO));
    ListConstruct(&table->freeList, LIST_OFFSET(TrnChunk, link));
}

void TrnChunkTableFree(TrnChunkTable* table) {
    const u32 n = table->chunksX * table->chunksY;
    // A record is either in a cell or on the free list, so the two loops together reach each one
    // once. The second loop ends because ChunkDestroy unlinks the record it frees.
    for (u32 i = 0; i < n; ++i)
        if (table->chunks[i]) ChunkDestroy(table->chunks[i]);
    while (TrnChunk* c = static_cast<TrnChunk*>(ListFirst(&table->freeList))) ChunkDestroy(c);
    MemFree(table->chunks);
    table->chunks = nullptr;
    ListDestruct(&table->freeList);
    // Comes after the chunks, whose boxes return their chains to this pool.
    TrnChainPoolFree(&table->chains);
}

u32 TrnChunkIndex(const TrnChunkTable* table, u32 cx, u32 cy) {
    ASSERT(cx < table->chunksX);
    ASSERT(cy < table->chunksY);
    // Row by row: in a table 10 chunks wide, cx 2 and cy 3 give 32.
    return cx + cy * table->chunksX;
}

// Returns the cell's chunk unchanged if there is one, otherwise a recycled or new record. That one
// starts with zero coordinates and origin, which TrnChunkSetOrigin fills in.
TrnChunk* TrnChunkAcquire(TrnChunkTable* table, u32 cx, u32 cy) {
    TrnChunk*& cell = table->chunks[TrnChunkIndex(table, cx, cy)];
    if (cell) return cell;
    TrnChunk* c = static_cast<TrnChunk*>(ListFirst(&table->freeList));
    if (c) {
        ASSERT(c->flags & TRN_CHUNK_RELEASED);
        ListNodeUnlink(&c->link);
        ChunkReset(c);
    } else {
        c = ChunkConstruct(table);
    }
    cell = c;
    return c;
}

void TrnChunkReleaseAt(TrnChunkTable* table, u32 cx, u32 cy) {
    TrnChunk*& cell = table->chunks[TrnChunkIndex(table, cx, cy)];
    ASSERT(cell);
    ChunkRelease(cell);
    // The record waits here with its work buffer and box bits still allocated, ready for
    // TrnChunkAcquire.
    ListNodeLink(&table->freeList, cell, LIST_LINK_AFTER, nullptr);
    cell = nullptr;
}

void TrnChunkSetOrigin(TrnChunk* chunk, u32 cx, u32 cy, const TrnWorldRect& world) {
    ASSERT(!(chunk->flags & TRN_CHUNK_RELEASED));
    chunk->cx = cx;
    chunk->cy = cy;
    chunk->originX = world.minX + TRN_CHUNK_SIZE * float(cx);
    // Rows run downwards from maxY: cy 0 lies at maxY and cy 2 two chunk sizes below it.
    chunk->originY = world.maxY - TRN_CHUNK_SIZE * float(cy);
}

void TrnChunkSetPendingGeometry(TrnChunk* chunk, HandleRecord* handle) {
    ReplaceHandle(chunk, &chunk->pendingGeometry, handle);
    // Records the near state at the time of the call, even for a null handle; later changes to the
    // near flag do not reach this one.
    if (chunk->flags & TRN_CHUNK_NEAR_GEOMETRY)
        chunk->flags |= TRN_CHUNK_PENDING_NEAR_GEOMETRY;
    else
        chunk->flags &= ~TRN_CHUNK_PENDING_NEAR_GEOMETRY;
}

void TrnChunkSetTexture(TrnChunk* chunk, HandleRecord* handle) {
    ReplaceHandle(chunk, &chunk->texture, handle);
}

void TrnChunkSetPendingMaterial(TrnChunk* chunk, HandleRecord* handle) {
    ReplaceHandle(chunk, &chunk->pendingMaterial, handle);
    // The material follows the near geometry flag too, captured at this moment.
    if (chunk->flags & TRN_CHUNK_NEAR_GEOMETRY)
        chunk->flags |= TRN_CHUNK_PENDING_NEAR_MATERIAL;
    else
        chunk->flags &= ~TRN_CHUNK_PENDING_NEAR_MATERIAL;
}

void TrnChunkRectIterBegin(TrnChunkRectIter* iter, TrnChunkTable* table, const TrnRect& rect) {
    ASSERT(rect.x1 <= table->chunksX && rect.y1 <= table->chunksY);
    ASSERT(TrnRectIsValid(rect));
    iter->table = table;
    iter->rect = rect;
    iter->x = rect.x0;
    // x1 and y1 are exclusive. TrnChunkRectIterNext tests only y, so a rect without width has to
    // start at its end row or it would yield a cell.
    iter->y = rect.x0 < rect.x1 ? rect.y0 : rect.y1;
}

// For x 2 to 4 and y 1 to 3 it visits (2,1), (3,1), (2,2), (3,2). The result is null for a cell
// without a chunk, and is left untouched when the walk is over.
bool TrnChunkRectIterNext(TrnChunkRectIter* iter, TrnChunk** cell) {
    if (iter->y >= iter->rect.y1) return false;
    *cell = iter->table->chunks[iter->y * iter->table->chunksX + iter->x];
    if (++iter->x >= iter->rect.x1) {
        iter->x = iter->rect.x0;
        ++iter->y;
    }
    return true;
}
