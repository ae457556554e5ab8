#include "Base/rtl/BTree.h"

#include <cstring>

#include "Base/rtl/EdError.h"

namespace {

constexpr const char* SPARE_NAME = "BTreeSpare";

BTreeNode* NodeNew() {
    return static_cast<BTreeNode*>(MEM_ALLOC(sizeof(BTreeNode), MEM_FLAG_ZERO));
}

bool IsLeaf(const BTreeNode* node) {
    return node->child[0] == nullptr;
}

// Position of the key in the node: the largest p with record[p] <= key (0 when the key is below
// record[1]); *found when record[p] compares equal. Scans from the largest record down.
u32 NodeSearch(const BTreeNode* node, const void* key, BTreeCmp cmp, void* user, bool* found) {
    *found = false;
    if (node->count == 0) return 0;
    const int first = cmp(key, node->record[1], user);
    if (first < 0) return 0;
    u32 pos = node->count;
    int c = first;
    while (pos > 1) {
        c = cmp(key, node->record[pos], user);
        if (c >= 0) break;
        --pos;
    }
    if (pos == 1) c = first;
    *found = c == 0;
    return pos;
}

// Places record/child at slot pos + 1 of a node with room.
void NodeInsertAt(BTreeNode* node, u32 pos, void* record, BTreeNode* right) {
    for (u32 i = node->count; i > pos; --i) {
        node->record[i + 1] = node->record[i];
        node->child[i + 1] = node->child[i];
    }
    node->record[pos + 1] = record;
    node->child[pos + 1] = right;
    ++node->count;
}

struct Split {
    void* middle;      // moves up
    BTreeNode* right;  // the new node to its right; null when nothing split
};

// Inserts record (with `right` as the child to its right) after slot pos of a full or non-full
// node; a full node splits into 8 + 8 around the middle record.
Split NodeAdd(BTreeNode* node, u32 pos, void* record, BTreeNode* right) {
    if (node->count < BTREE_MAX_RECORDS) {
        NodeInsertAt(node, pos, record, right);
        return {nullptr, nullptr};
    }
    // 17 records and 18 children, in order.
    void* recs[BTREE_MAX_RECORDS + 2];
    BTreeNode* kids[BTREE_MAX_RECORDS + 2];
    kids[0] = node->child[0];
    u32 n = 0;
    for (u32 i = 1; i <= BTREE_MAX_RECORDS; ++i) {
        recs[++n] = node->record[i];
        kids[n] = node->child[i];
        if (i == pos) {
            recs[++n] = record;
            kids[n] = right;
        }
    }
    if (pos == 0) {
        // The new record is the smallest: shift everything up one.
        for (u32 i = BTREE_MAX_RECORDS + 1; i > 1; --i) {
            recs[i] = recs[i - 1];
            kids[i] = kids[i - 1];
        }
        recs[1] = record;
        kids[1] = right;
    }
    BTreeNode* fresh = NodeNew();
    std::memset(node->child, 0, sizeof(node->child));
    std::memset(node->record, 0, sizeof(node->record));
    node->child[0] = kids[0];
    for (u32 i = 1; i <= BTREE_MIN_RECORDS; ++i) {
        node->record[i] = recs[i];
        node->child[i] = kids[i];
    }
    node->count = BTREE_MIN_RECORDS;
    fresh->child[0] = kids[BTREE_MIN_RECORDS + 1];
    for (u32 i = 1; i <= BTREE_MIN_RECORDS; ++i) {
        fresh->record[i] = recs[BTREE_MIN_RECORDS + 1 + i];
        fresh->child[i] = kids[BTREE_MIN_RECORDS + 1 + i];
    }
    fresh->count = BTREE_MIN_RECORDS;
    return {recs[BTREE_MIN_RECORDS + 1], fresh};
}

Split InsertBelow(BTree* tree, BTreeNode* node, void* record, u32 depth) {
    ASSERT(depth < BTREE_MAX_DEPTH);
    bool found;
    u32 pos = NodeSearch(node, record, tree->cmp, nullptr, &found);
    if (IsLeaf(node)) return NodeAdd(node, pos, record, nullptr);
    Split up = InsertBelow(tree, node->child[pos], record, depth + 1);
    if (!up.right) return up;
    return NodeAdd(node, pos, up.middle, up.right);
}

void NodeRemoveAt(BTreeNode* node, u32 pos) {
    // Takes out record[pos] and child[pos]; callers keep the child they mean to keep elsewhere.
    for (u32 i = pos; i < node->count; ++i) {
        node->record[i] = node->record[i + 1];
        node->child[i] = node->child[i + 1];
    }
    node->record[node->count] = nullptr;
    node->child[node->count] = nullptr;
    --node->count;
}

// After a removal below child[pos], refill that child when it dropped under the minimum.
void Refill(BTreeNode* node, u32 pos) {
    BTreeNode* kid = node->child[pos];
    if (kid->count >= BTREE_MIN_RECORDS) return;
    BTreeNode* left = pos > 0 ? node->child[pos - 1] : nullptr;
    BTreeNode* right = pos < node->count ? node->child[pos + 1] : nullptr;
    if (left && left->count > BTREE_MIN_RECORDS) {
        // The separator comes down in front; the left sibling's last record goes up.
        for (u32 i = kid->count; i >= 1; --i) {
            kid->record[i + 1] = kid->record[i];
            kid->child[i + 1] = kid->child[i];
        }
        kid->child[1] = kid->child[0];
        kid->record[1] = node->record[pos];
        kid->child[0] = left->child[left->count];
        ++kid->count;
        node->record[pos] = left->record[left->count];
        left->record[left->count] = nullptr;
        left->child[left->count] = nullptr;
        --left->count;
        return;
    }
    if (right && right->count > BTREE_MIN_RECORDS) {
        // The separator comes down at the back; the right sibling's first record goes up.
        ++kid->count;
        kid->record[kid->count] = node->record[pos + 1];
        kid->child[kid->count] = right->child[0];
        node->record[pos + 1] = right->record[1];
        right->child[0] = right->child[1];
        for (u32 i = 1; i < right->count; ++i) {
            right->record[i] = right->record[i + 1];
            right->child[i] = right->child[i + 1];
        }
        right->record[right->count] = nullptr;
        right->child[right->count] = nullptr;
        --right->count;
        return;
    }
    // Merge with the left sibling (the first child with its right one).
    u32 at = left ? pos - 1 : pos;
    BTreeNode* into = node->child[at];
    BTreeNode* from = node->child[at + 1];
    ASSERT(into->count + 1 + from->count <= BTREE_MAX_RECORDS);
    u32 n = into->count + 1;
    into->record[n] = node->record[at + 1];
    into->child[n] = from->child[0];
    for (u32 i = 1; i <= from->count; ++i) {
        into->record[n + i] = from->record[i];
        into->child[n + i] = from->child[i];
    }
    into->count = n + from->count;
    MemFree(from);
    NodeRemoveAt(node, at + 1);
}

// Removes the smallest record under node; returns it.
void* RemoveMin(BTreeNode* node, u32 depth) {
    ASSERT(depth < BTREE_MAX_DEPTH);
    if (IsLeaf(node)) {
        void* rec = node->record[1];
        NodeRemoveAt(node, 1);
        return rec;
    }
    void* rec = RemoveMin(node->child[0], depth + 1);
    Refill(node, 0);
    return rec;
}

// Removes one record equal to key under node; returns it, or null.
void* RemoveBelow(BTree* tree, BTreeNode* node, const void* key, u32 depth) {
    ASSERT(depth < BTREE_MAX_DEPTH);
    bool found;
    u32 pos = NodeSearch(node, key, tree->cmp, nullptr, &found);
    if (IsLeaf(node)) {
        if (!found) return nullptr;
        void* rec = node->record[pos];
        NodeRemoveAt(node, pos);
        return rec;
    }
    void* rec;
    if (found) {
        // Swap with the successor, the first record of the leftmost leaf under child[pos], and
        // take that one out instead.
        BTreeNode* leaf = node->child[pos];
        while (!IsLeaf(leaf)) leaf = leaf->child[0];
        rec = node->record[pos];
        node->record[pos] = leaf->record[1];
        leaf->record[1] = rec;
        RemoveMin(node->child[pos], depth + 1);
    } else {
        rec = RemoveBelow(tree, node->child[pos], key, depth + 1);
        if (!rec) return nullptr;
    }
    Refill(node, pos);
    return rec;
}

void FreeNodes(BTreeNode* node) {
    if (!node) return;
    if (!IsLeaf(node))
        for (u32 i = 0; i <= node->count; ++i) FreeNodes(node->child[i]);
    MemFree(node);
}

u64 CountBelow(const BTreeNode* node) {
    if (!node) return 0;
    u64 n = node->count;
    if (!IsLeaf(node))
        for (u32 i = 0; i <= node->count; ++i) n += CountBelow(node->child[i]);
    return n;
}

void PushRight(BTreeWalker* walker, BTreeNode* node) {
    while (node) {
        ASSERT(walker->depth < BTREE_MAX_DEPTH);
        walker->level[walker->depth++] = {node, node->count};
        node = node->child[node->count];
    }
}

void WalkClose(BTreeWalker* walker) {
    ASSERT(walker->tree->walkers > 0);
    --walker->tree->walkers;
    walker->tree = nullptr;
    walker->depth = 0;
}

}  // namespace

void BTreeInit(BTree* tree, BTreeCmp cmp, u32 recordSize) {
    ASSERT(tree);
    ASSERT(cmp);
    ASSERT(recordSize != 0);
    tree->root = nullptr;
    tree->cmp = cmp;
    tree->spare = BlockPool{};
    tree->recordSize = recordSize;
    tree->walkers = 0;
}

void* BTreeInsert(BTree* tree, const void* record) {
    ASSERT(tree->walkers == 0);
    void* copy = PoolAlloc(&tree->spare, tree->recordSize, SPARE_NAME);
    std::memcpy(copy, record, tree->recordSize);
    if (!tree->root) {
        tree->root = NodeNew();
        tree->root->count = 1;
        tree->root->record[1] = copy;
        return copy;
    }
    Split up = InsertBelow(tree, tree->root, copy, 0);
    if (up.right) {
        BTreeNode* root = NodeNew();
        root->count = 1;
        root->child[0] = tree->root;
        root->record[1] = up.middle;
        root->child[1] = up.right;
        tree->root = root;
    }
    return copy;
}

void BTreeRemove(BTree* tree, const void* key) {
    ASSERT(tree->walkers == 0);
    if (!tree->root) return;
    void* rec = RemoveBelow(tree, tree->root, key, 0);
    if (!rec) return;
    PoolFree(&tree->spare, rec);
    if (tree->root->count == 0) {
        BTreeNode* old = tree->root;
        tree->root = old->child[0];
        MemFree(old);
    }
}

void* BTreeFind(const BTree* tree, const void* key, BTreeCmp cmp, void* user) {
    ASSERT(cmp);
    for (const BTreeNode* node = tree->root; node;) {
        bool found;
        u32 pos = NodeSearch(node, key, cmp, user, &found);
        if (found) return node->record[pos];
        node = node->child[pos];
    }
    return nullptr;
}

void BTreeClear(BTree* tree) {
    ASSERT(tree->walkers == 0);
    FreeNodes(tree->root);
    tree->root = nullptr;
    // Releasing the pool returns every record with it.
    PoolDestroy(&tree->spare);
}

void BTreeDestroy(BTree* tree) {
    BTreeClear(tree);
}

u64 BTreeCount(const BTree* tree) {
    return CountBelow(tree->root);
}

void* BTreeWalkLast(BTreeWalker* walker, BTree* tree) {
    walker->tree = nullptr;
    walker->depth = 0;
    if (!tree->root || tree->root->count == 0) return nullptr;
    walker->tree = tree;
    ++tree->walkers;
    PushRight(walker, tree->root);
    return BTreeWalkPrev(walker);
}

void* BTreeWalkPrev(BTreeWalker* walker) {
    if (!walker->tree) return nullptr;
    while (walker->depth > 0) {
        BTreeWalkerLevel& top = walker->level[walker->depth - 1];
        if (top.left == 0) {
            --walker->depth;
            continue;
        }
        u32 at = top.left--;
        BTreeNode* node = top.node;
        // Everything in child[at - 1] comes before record[at - 1].
        PushRight(walker, node->child[at - 1]);
        return node->record[at];
    }
    WalkClose(walker);
    return nullptr;
}

void BTreeWalkEnd(BTreeWalker* walker) {
    if (walker->tree) WalkClose(walker);
}
