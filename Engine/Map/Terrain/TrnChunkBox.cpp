// The patch-tree state of a chunk: copying and handing over leaf lists, splitting, the full tree
// and the leaf list in the tables' visiting order.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Space.h"
#include "Engine/Map/Terrain/TrnApi.h"

namespace {

// Patches 341 and up are single cells, whose children would have no bits in the tree.
constexpr u32 SPLITTABLE_LAST = TRN_SPLITTABLE_PATCHES - 1;  // 340

// Returns box's own chain and takes from's leaf list.
void TakeList(TrnChunkBox* box, TrnChunkBox* from) {
    ASSERT(box != from);
    ASSERT(box->pool == from->pool);
    // The old chain goes back to the pool before its head is overwritten, or its blocks could no
    // longer be reached.
    TrnChainFree(box->pool, box->firstBlock);
    std::memcpy(box->inlineLeaves, from->inlineLeaves, sizeof(box->inlineLeaves));
    box->firstBlock = from->firstBlock;
    box->total = from->total;
    box->walkBlock = 0;
    box->walked = 0;
    // A chain has one owner. Clearing the head here keeps a later free of from's list from
    // returning blocks that box now holds.
    from->firstBlock = 0;
    from->total = 0;
    from->walkBlock = 0;
    from->walked = 0;
}

}  // namespace

// Afterwards from keeps its bits, count and signature but has no leaf list. TrnLodUpdateChunk
// relies on this: box becomes the previous state while from's tree is chosen anew.
void TrnBoxCopy(TrnChunkBox* box, TrnChunkBox* from) {
    TakeList(box, from);
    box->leafCount = from->leafCount;
    std::memcpy(box->bits, from->bits, TRN_BOX_BITS_BYTES);
    box->signature = from->signature;
}

// Moves the list alone, which undoes the hand-over in TrnBoxCopy when the newly chosen tree turns
// out equal.
void TrnBoxTake(TrnChunkBox* box, TrnChunkBox* from) {
    TakeList(box, from);
}

u32 TrnBoxPatchExists(const TrnChunkBox* box, u32 p) {
    ASSERT(p < TRN_PATCHES);
    if (p == 0) return 1;
    // Patch 10, for example, is bit 1 of byte 2; byte 0 is not read here.
    return (box->bits[1 + (p - 1) / 8] >> ((p - 1) % 8)) & 1;
}

u32 TrnBoxPatchSplit(const TrnChunkBox* box, u32 p) {
    ASSERT(p < TRN_PATCHES);
    if (p > SPLITTABLE_LAST) return 0;
    // Children bits 4p .. 4p + 3 share one half byte.
    return (box->bits[1 + p / 2] >> (4 * (p % 2))) & 0xF ? 1 : 0;
}

// Climbs through the parents until one exists: 22, 5, 1, then the root, which counts as existing
// in any state.
u32 TrnBoxFindExisting(const TrnChunkBox* box, u32 p) {
    for (; p; p = (p - 1) / 4)
        if (TrnBoxPatchExists(box, p)) return p;
    return 0;
}

void TrnBoxSplit(TrnChunkBox* box, u32 p) {
    ASSERT(p <= SPLITTABLE_LAST);
    ASSERT(TrnBoxPatchExists(box, p));
    box->bits[1 + p / 2] |= u8(0xF << (4 * (p % 2)));
    box->leafCount += 3;
    // leafCount already includes the three new leaves, so the sum depends on the order of splits.
    // Splitting the root adds 0 ^ 4 = 4; splitting patch 1 next adds (1 ^ 7) | 0x10000, giving
    // 0x1000A.
    box->signature += (p ^ box->leafCount) | (p << 16);
}

void TrnBoxSetFull(TrnChunkBox* box) {
    std::memset(box->bits, 0xFF, TRN_BOX_BITS_BYTES);
    box->leafCount = TRN_LEAVES_MAX;
    box->signature = 0xFFFFFFFF;
}

void TrnBoxCollectLeaves(TrnChunkBox* box) {
    const TrnMeshTables& tables = TrnTableInit();
    auto* stack = static_cast<u16*>(SpaceAlloc(TRN_PATCHES * sizeof(u16), false));
    auto* leaves = static_cast<u16*>(SpaceAlloc(TRN_LEAVES_MAX * sizeof(u16), false));
    u32 depth = 0, n = 0;
    stack[depth++] = 0;
    while (depth) {
        const u32 p = stack[--depth];
        if (TrnBoxPatchSplit(box, p)) {
            // Pushed last to first so that they come off in visiting order.
            for (u32 i = 4; i--;) stack[depth++] = u16(4 * p + 1 + tables.visitOrder[i]);
        } else {
            ASSERT(n < TRN_LEAVES_MAX);
            leaves[n++] = u16(p);
        }
    }
    TrnChainFree(box->pool, box->firstBlock);
    box->firstBlock = n > TRN_BOX_INLINE_LEAVES ? TrnChainAlloc(box->pool, n - TRN_BOX_INLINE_LEAVES) : 0;
    box->total = u16(n);
    box->walkBlock = 0;
    box->walked = 0;
    std::memset(box->inlineLeaves, 0, sizeof(box->inlineLeaves));
    const u32 inl = n < TRN_BOX_INLINE_LEAVES ? n : TRN_BOX_INLINE_LEAVES;
    std::memcpy(box->inlineLeaves, leaves, inl * sizeof(u16));
    u16 block = box->firstBlock;
    // Leaves beyond the inline ones fill the blocks in chain order; only the last block may be
    // partly filled.
    for (u32 k = inl; k < n; k += TRN_CHAIN_ENTRIES) {
        const u32 m = n - k < TRN_CHAIN_ENTRIES ? n - k : TRN_CHAIN_ENTRIES;
        TrnChainBlock& b = box->pool->blocks[block];
        std::memcpy(b.entries, leaves + k, m * sizeof(u16));
        block = b.next;
    }
    SpaceFree(leaves);
    SpaceFree(stack);
}

u32 TrnBoxLeaves(TrnChunkBox* box, u16* out) {
    const u16* entries = nullptr;
    u32 n = TrnBoxWalkBegin(box, &entries);
    std::memcpy(out, entries, n * sizeof(u16));
    while (u32 m = TrnChainNext(box, &entries)) {
        std::memcpy(out + n, entries, m * sizeof(u16));
        n += m;
    }
    return n;
}

// The bits themselves are not compared, so both trees must have been built by splits in the same
// order.
bool TrnBoxSameState(const TrnChunkBox* a, const TrnChunkBox* b) {
    return a->leafCount == b->leafCount && a->signature == b->signature;
}
