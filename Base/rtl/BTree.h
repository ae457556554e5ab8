// In-memory B-tree of fixed-size records ordered by a caller's comparison. Records are copied into
// blocks of the tree's own pool; nodes hold 1 to 16 records (at least 8 below the root).
#pragma once
#include "Base/rtl/Mem.h"
#include "Base/rtl/Types.h"

// (key record, tree record, user value) -> negative, 0 or positive.
using BTreeCmp = int (*)(const void* key, const void* record, void* user);

inline constexpr u32 BTREE_MAX_RECORDS = 16;
inline constexpr u32 BTREE_MIN_RECORDS = 8;
// Levels a walker can follow: a tree this deep would hold more than 2^64 records.
inline constexpr u32 BTREE_MAX_DEPTH = 24;

struct BTreeNode {
    u32 count;                                // 1..16; 0 only for a root just emptied
    BTreeNode* child[BTREE_MAX_RECORDS + 1];  // all null in a leaf
    void* record[BTREE_MAX_RECORDS + 1];      // record[1..count] ascending; record[0] unused
};

struct BTree {
    BTreeNode* root;  // null when empty
    BTreeCmp cmp;
    BlockPool spare;  // record copies ("BTreeSpare")
    u32 recordSize;
    u32 walkers;  // walkers open on the tree; the tree is read-only while any is
};

struct BTreeWalkerLevel {
    BTreeNode* node;
    u32 left;  // records of the node not yet returned: record[1..left]
};

struct BTreeWalker {
    BTree* tree;  // null while closed
    u32 depth;
    BTreeWalkerLevel level[BTREE_MAX_DEPTH];
};

void BTreeInit(BTree* tree, BTreeCmp cmp, u32 recordSize);
// Copies the record in; an equal record goes to the right of those already there. Returns the copy.
void* BTreeInsert(BTree* tree, const void* record);
// Removes one record equal to the key (by the tree's order); nothing when there is none.
void BTreeRemove(BTree* tree, const void* key);
// The record for which `cmp` returns 0, or null. `cmp` need not be the tree's own: one that never
// returns 0 goes down to a leaf, one node per level, and can keep a best candidate in `user`.
void* BTreeFind(const BTree* tree, const void* key, BTreeCmp cmp, void* user);
// Frees every node and record and releases the pool; the tree is empty and usable afterwards.
void BTreeClear(BTree* tree);
void BTreeDestroy(BTree* tree);
u64 BTreeCount(const BTree* tree);  // walks the whole tree; for checks and tests

// Descending walk. WalkLast opens the walker and returns the greatest record; an empty tree gives
// null and leaves the walker closed. WalkPrev returns the next smaller record, and null after the
// smallest, closing the walker. WalkEnd closes an open walker (a closed one is left alone).
void* BTreeWalkLast(BTreeWalker* walker, BTree* tree);
void* BTreeWalkPrev(BTreeWalker* walker);
void BTreeWalkEnd(BTreeWalker* walker);
