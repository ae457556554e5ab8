/*
 * Tracks which block-aligned runs of a file are free, keeping each free run in two trees at once:
 * one ordered by offset for merging, one by size for allocation. A freed run moves from the
 * pending list to the processing list and only then into the trees, so no allocation can return it
 * before both commit steps have run. Space from the end mark upward is in neither tree; a release
 * that reaches the mark lowers it instead of adding a run. Init comes first, then a reset that
 * sets the block size, before allocating or freeing.
 */
#include "Os/ArchiveSpace.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"

namespace {

// Sign of a difference, without the wrap a narrowed subtraction would give for far-apart values.
int Order(u64 a, u64 b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

int CmpByOffset(const void* key, const void* record, void*) {
    const auto* k = static_cast<const ArchiveSpaceRun*>(key);
    const auto* r = static_cast<const ArchiveSpaceRun*>(record);
    int c = Order(k->offset, r->offset);
    return c ? c : Order(k->size, r->size);
}

int CmpBySize(const void* key, const void* record, void*) {
    const auto* k = static_cast<const ArchiveSpaceRun*>(key);
    const auto* r = static_cast<const ArchiveSpaceRun*>(record);
    int c = Order(k->size, r->size);
    return c ? c : Order(k->offset, r->offset);
}

// Best fit: never reports equality, so the walk reaches a leaf and keeps the smallest run that is
// large enough, the lowest offset among equal sizes.
int CmpBestFit(const void* key, const void* record, void* user) {
    const u64 want = static_cast<const ArchiveSpaceRun*>(key)->size;
    const auto* r = static_cast<const ArchiveSpaceRun*>(record);
    auto* best = static_cast<const ArchiveSpaceRun**>(user);
    if (r->size < want) return 1;
    if (!*best || r->size < (*best)->size || (r->size == (*best)->size && r->offset < (*best)->offset))
        *best = r;
    // The run fits, so the walk goes on among smaller ones: for a want of 8192, a run of 16384 is
    // kept until one of 12288 replaces it.
    return -1;
}

// The free run with the greatest offset below the key's.
int CmpBefore(const void* key, const void* record, void* user) {
    const u64 at = static_cast<const ArchiveSpaceRun*>(key)->offset;
    const auto* r = static_cast<const ArchiveSpaceRun*>(record);
    auto* best = static_cast<const ArchiveSpaceRun**>(user);
    if (r->offset >= at) return -1;
    if (!*best || r->offset > (*best)->offset) *best = r;
    return 1;
}

// The free run with the smallest offset at or above the key's.
int CmpFrom(const void* key, const void* record, void* user) {
    const u64 at = static_cast<const ArchiveSpaceRun*>(key)->offset;
    const auto* r = static_cast<const ArchiveSpaceRun*>(record);
    auto* best = static_cast<const ArchiveSpaceRun**>(user);
    if (r->offset < at) return 1;
    if (!*best || r->offset < (*best)->offset) *best = r;
    return -1;
}

u64 RoundUp(u64 size, u32 block) {
    // Holds only for a power-of-two block: 5000 with block 4096 gives 9095 with the low 12 bits
    // cleared, 8192. The mask is widened before it is inverted, so the upper half of the size
    // survives.
    return (size + block - 1) & ~u64(block - 1);
}

void AddFree(ArchiveSpace* space, u64 offset, u64 size) {
    ASSERT(size % space->blockSize == 0);
    const ArchiveSpaceRun run{offset, size};
    // Both trees must hold the same runs, since allocation finds a run in one and removes it from
    // both.
    BTreeInsert(&space->byOffset, &run);
    BTreeInsert(&space->bySize, &run);
}

void TakeFree(ArchiveSpace* space, ArchiveSpaceRun run) {
    // Both comparers look at offset and size, so the run must be given exactly as it was added.
    BTreeRemove(&space->byOffset, &run);
    BTreeRemove(&space->bySize, &run);
}

void ListAppend(ArchiveSpaceList* list, ArchiveSpaceNode* node) {
    node->next = nullptr;
    if (list->last)
        list->last->next = node;
    else
        list->first = node;
    list->last = node;
}

void NodeRelease(ArchiveSpace* space, ArchiveSpaceNode* node) {
    if (space->spareCount < ARCHIVE_SPACE_MAX_SPARE) {
        node->next = space->spare;
        space->spare = node;
        ++space->spareCount;
    } else {
        MemFree(node);
    }
}

void ListFree(ArchiveSpaceNode* node) {
    while (node) {
        ArchiveSpaceNode* next = node->next;
        MemFree(node);
        node = next;
    }
}

void QueueFree(ArchiveSpace* space, u64 offset, u64 size) {
    ArchiveSpaceNode* node = space->spare;
    if (node) {
        space->spare = node->next;
        --space->spareCount;
    } else {
        node = static_cast<ArchiveSpaceNode*>(MEM_ALLOC(sizeof(ArchiveSpaceNode), 0));
    }
    node->offset = offset;
    node->size = size;
    ListAppend(&space->pending, node);
}

// One freed run becomes free space: merged with the free runs it touches, or given back to the end.
void Release(ArchiveSpace* space, u64 o, u64 s) {
    ASSERT(s != 0);
    // Written as a subtraction so that a huge size cannot wrap o + s past the test.
    ASSERT(o <= space->end && s <= space->end - o);
    // Below the end the run goes into the trees, joined with its neighbours. With 0..4096 and
    // 8192..12288 free and the end at 20480, releasing 4096..8192 removes both and adds one run of
    // 12288 bytes at 0.
    if (o + s < space->end) {
        const ArchiveSpaceRun key{o, s};
        const ArchiveSpaceRun* before = nullptr;
        const ArchiveSpaceRun* after = nullptr;
        BTreeFind(&space->byOffset, &key, CmpBefore, &before);
        BTreeFind(&space->byOffset, &key, CmpFrom, &after);
        // Copies: taking one run out of the trees must not disturb the other.
        const ArchiveSpaceRun prev = before ? *before : ArchiveSpaceRun{};
        const ArchiveSpaceRun next = after ? *after : ArchiveSpaceRun{};
        u64 start = o;
        u64 stop = o + s;
        if (before) {
            ASSERT(prev.offset + prev.size <= o);  // overlaps the freed run
            if (prev.offset + prev.size == o) {
                start = prev.offset;
                TakeFree(space, prev);
            }
        }
        if (after) {
            ASSERT(next.offset != o);      // freed twice
            ASSERT(next.offset >= o + s);  // overlaps the freed run
            if (next.offset == o + s) {
                stop = next.offset + next.size;
                TakeFree(space, next);
            }
        }
        AddFree(space, start, stop - start);
        return;
    }
    // The run reaches the end, so the mark drops to its start. Free runs never touch each other,
    // so at most one more, the last in offset order, can border the new end and be absorbed too.
    space->end = o;
    BTreeWalker walker;
    const auto* last = static_cast<const ArchiveSpaceRun*>(BTreeWalkLast(&walker, &space->byOffset));
    if (!last) return;
    const ArchiveSpaceRun top = *last;
    // The walk is ended before TakeFree changes the tree; the copy above outlives it.
    BTreeWalkEnd(&walker);
    ASSERT(top.offset + top.size <= o);  // overlaps the freed run
    if (top.offset + top.size == o) {
        space->end = top.offset;
        TakeFree(space, top);
    }
}

}  // namespace

// Overwrites the lists without freeing them, so it is for a space that holds nothing yet. Block
// size 0 makes allocation and freeing fail their checks until a reset.
void ArchiveSpaceInit(ArchiveSpace* space) {
    space->blockSize = 0;
    space->end = 0;
    BTreeInit(&space->byOffset, CmpByOffset, sizeof(ArchiveSpaceRun));
    BTreeInit(&space->bySize, CmpBySize, sizeof(ArchiveSpaceRun));
    space->pending = {};
    space->processing = {};
    space->spare = nullptr;
    space->spareCount = 0;
}

bool ArchiveSpaceReset(ArchiveSpace* space, u32 blockSize, const ArchiveSpaceEntry* entries, u32 count,
                       u64 fileSize) {
    ASSERT(blockSize != 0 && (blockSize & (blockSize - 1)) == 0);
    ASSERT(entries || count == 0);
    ArchiveSpaceClear(space);
    space->blockSize = blockSize;
    space->end = 0;
    const u64 mask = u64(blockSize) - 1;
    // Rounded end of the last used run so far; whatever lies between it and the next offset is
    // free.
    u64 r = 0;
    for (u32 i = 0; i < count; ++i) {
        // The size is compared with the file size first, so the subtraction after it cannot wrap;
        // the last test does the same for the rounding up.
        const u64 offset = entries[i].offset;
        const u64 size = entries[i].size;
        if (size == 0) continue;
        // The table comes from the file: every test here is a damaged table, never a failed check.
        if (offset < r || (offset & mask) != 0 || size > fileSize || offset > fileSize - size ||
            offset + size > ~mask) {
            ArchiveSpaceClear(space);
            space->end = 0;
            return false;
        }
        const u64 runEnd = RoundUp(offset + size, blockSize);
        // With block 4096, a used run of 5000 bytes at 0 and one of 100 bytes at 12288 leave a gap
        // of 4096 at 8192, and the end becomes 16384.
        if (offset > r) QueueFree(space, r, offset - r);
        r = runEnd;
        space->end = runEnd;
    }
    // The gaps are released only after the loop, when the end lies above all of them; released
    // earlier, they would lower the end instead of becoming free runs.
    ArchiveSpaceBeginCommit(space);
    ArchiveSpaceProcess(space);
    return true;
}

u64 ArchiveSpaceAlloc(ArchiveSpace* space, u32 size) {
    ASSERT(size != 0);
    ASSERT(space->blockSize != 0);
    const u64 want = RoundUp(size, space->blockSize);
    const ArchiveSpaceRun key{0, want};
    const ArchiveSpaceRun* best = nullptr;
    BTreeFind(&space->bySize, &key, CmpBestFit, &best);
    if (!best) {
        const u64 at = space->end;
        ASSERT(want <= ~u64(0) - at);
        space->end = at + want;
        return at;
    }
    // Copied because best points into the tree that TakeFree is about to change.
    const ArchiveSpaceRun run = *best;
    TakeFree(space, run);
    // The front is handed out and the rest stays free: 8192 bytes from a run of 12288 at 4096
    // return 4096 and leave 4096 bytes at 12288.
    if (run.size > want) AddFree(space, run.offset + want, run.size - want);
    return run.offset;
}

void ArchiveSpaceFree(ArchiveSpace* space, u64 offset, u32 size) {
    ASSERT(space->blockSize != 0);
    ASSERT((offset & (u64(space->blockSize) - 1)) == 0);
    if (size == 0) return;
    // Rounds as the allocation did, so passing the size originally asked for frees the whole run.
    QueueFree(space, offset, RoundUp(size, space->blockSize));
}

void ArchiveSpaceBeginCommit(ArchiveSpace* space) {
    if (!space->pending.first) return;
    // Appends rather than replaces, so runs from an earlier commit that were not processed yet are
    // kept.
    if (space->processing.last)
        space->processing.last->next = space->pending.first;
    else
        space->processing.first = space->pending.first;
    space->processing.last = space->pending.last;
    space->pending = {};
}

void ArchiveSpaceProcess(ArchiveSpace* space) {
    while (ArchiveSpaceNode* node = space->processing.first) {
        space->processing.first = node->next;
        // BeginCommit tests last to choose between appending and starting anew, so it must not
        // point at a released node.
        if (!space->processing.first) space->processing.last = nullptr;
        Release(space, node->offset, node->size);
        NodeRelease(space, node);
    }
}

u64 ArchiveSpaceGetEnd(const ArchiveSpace* space) {
    return space->end;
}

void ArchiveSpaceClear(ArchiveSpace* space) {
    BTreeClear(&space->byOffset);
    BTreeClear(&space->bySize);
    ListFree(space->pending.first);
    ListFree(space->processing.first);
    ListFree(space->spare);
    space->pending = {};
    space->processing = {};
    space->spare = nullptr;
    space->spareCount = 0;
}
