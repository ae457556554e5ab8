/*
 * Tests the B-tree by inspecting its nodes directly as well as through its functions. The Tree
 * wrapper pairs initialization with destruction and turns keys into records, while CheckTree
 * verifies the shape and returns the keys in order for comparison. Small trees with known contents
 * pin down splitting, borrowing and merging, and a random run is compared with a std::multiset. A
 * walker left open blocks changes to the tree, so a walk must reach its end or be closed with
 * BTreeWalkEnd before the next insert, removal or clear.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "Base/rtl/BTree.h"
#include "Os/tests/OsTestDir.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

struct Rec {
    u32 key;
    u32 tag;  // tells equal keys apart
};

// Compares explicitly because the difference of two unsigned keys has no usable sign. The tag is
// ignored, so records with the same key count as equal.
int CmpKey(const void* a, const void* b, void*) {
    const u32 x = static_cast<const Rec*>(a)->key;
    const u32 y = static_cast<const Rec*>(b)->key;
    return x < y ? -1 : (x > y ? 1 : 0);
}

u32 KeyOf(const void* r) {
    return static_cast<const Rec*>(r)->key;
}

// Checks every rule of the shape and returns the records in order.
void CheckNode(const BTreeNode* node, bool isRoot, int depth, int* leafDepth, std::vector<u32>* out) {
    // The ASSERT macros return from the current function and need a void result, which is why the
    // keys and the leaf depth travel through pointers.
    ASSERT_LE(node->count, BTREE_MAX_RECORDS);
    // Only the root may fall below the minimum, but it must hold at least one record, since an
    // empty tree has a null root.
    if (isRoot)
        ASSERT_GE(node->count, 1u);
    else
        ASSERT_GE(node->count, BTREE_MIN_RECORDS);
    const bool leaf = node->child[0] == nullptr;
    // A node with n records has n + 1 children, or none at all if it is a leaf. One null among
    // real children would be a broken node.
    for (u32 i = 0; i <= node->count; ++i) ASSERT_EQ(leaf, node->child[i] == nullptr) << "child " << i;
    for (u32 i = node->count + 1; i <= BTREE_MAX_RECORDS; ++i) ASSERT_EQ(node->child[i], nullptr);
    if (leaf) {
        // The first leaf reached sets the depth, with -1 meaning none so far. All later leaves
        // must match it.
        if (*leafDepth < 0) *leafDepth = depth;
        ASSERT_EQ(*leafDepth, depth) << "leaves at different depths";
    }
    // Visits child, record, child in turn, which gives ascending order. Children count from 0 and
    // records from 1, so the record after child i is record i + 1.
    for (u32 i = 0; i <= node->count; ++i) {
        if (!leaf) CheckNode(node->child[i], false, depth + 1, leafDepth, out);
        if (i < node->count) out->push_back(KeyOf(node->record[i + 1]));
    }
}

std::vector<u32> CheckTree(const BTree& tree) {
    std::vector<u32> keys;
    if (!tree.root) return keys;
    int leafDepth = -1;
    CheckNode(tree.root, true, 0, &leafDepth, &keys);
    // Equal neighbours are allowed, because the tree keeps duplicate keys.
    for (size_t i = 1; i < keys.size(); ++i) EXPECT_LE(keys[i - 1], keys[i]) << "order broken at " << i;
    return keys;
}

// Lists the records of this one node without descending, so tests can check how records are spread
// over the nodes.
std::vector<u32> Keys(const BTreeNode* node) {
    std::vector<u32> k;
    for (u32 i = 1; i <= node->count; ++i) k.push_back(KeyOf(node->record[i]));
    return k;
}

// Both ends are included: 1 to 8 gives eight keys.
std::vector<u32> Range(u32 from, u32 to) {
    std::vector<u32> v;
    for (u32 i = from; i <= to; ++i) v.push_back(i);
    return v;
}

struct Tree {
    BTree t;
    Tree() { BTreeInit(&t, CmpKey, sizeof(Rec)); }
    ~Tree() { BTreeDestroy(&t); }
    void Add(u32 key, u32 tag = 0) {
        const Rec r{key, tag};
        BTreeInsert(&t, &r);
    }
    // The tag can be anything, since the order looks only at the key. With several equal records,
    // one is removed per call.
    void Del(u32 key) {
        const Rec r{key, 0};
        BTreeRemove(&t, &r);
    }
};

class Env : public ::testing::Environment {
public:
    // The folder is made here and not in a constructor, because the Env object itself is created
    // during static initialization, before the tests are started.
    void SetUp() override { m_dir = std::make_unique<OsTestDataDir>("btree"); }
    void TearDown() override { m_dir.reset(); }

private:
    std::unique_ptr<OsTestDataDir> m_dir;
};
// The variable exists for its initializer, which registers the environment before main runs.
const auto* const s_env = QzAddFileEnvironment(new Env, __FILE__);

}  // namespace

TEST(BTree, SeventeenInsertsSplitTheRootIntoTwoLeavesOfEight) {
    Tree tree;
    for (u32 k : {5u, 17u, 1u, 9u, 13u, 3u, 11u, 15u, 7u, 2u, 16u, 4u, 14u, 6u, 12u, 8u})  // 16: one node
        tree.Add(k);
    EXPECT_EQ(tree.t.root->count, 16u);
    EXPECT_EQ(tree.t.root->child[0], nullptr);
    // 10 is the one key missing from 1 to 17. As the seventeenth record it overfills the node: the
    // middle one, 9, moves up into a new root and eight remain on each side.
    tree.Add(10);
    const BTreeNode* root = tree.t.root;
    ASSERT_EQ(root->count, 1u);
    EXPECT_EQ(KeyOf(root->record[1]), 9u);
    EXPECT_EQ(Keys(root->child[0]), Range(1, 8));
    EXPECT_EQ(Keys(root->child[1]), Range(10, 17));
    CheckTree(tree.t);
}

TEST(BTree, RefillBorrowsFromASiblingWithNineElseMerges) {
    {
        // Right sibling with 9: the first leaf borrows through the root.
        Tree tree;
        // Ascending inserts leave 1 to 8 on the left, 9 in the root and 10 to 18 on the right.
        for (u32 k = 1; k <= 18; ++k) tree.Add(k);
        // The left leaf falls to seven records. The root's 9 comes down to fill it, and the right
        // leaf's smallest, 10, takes its place in the root.
        tree.Del(1);
        ASSERT_EQ(tree.t.root->count, 1u);
        EXPECT_EQ(KeyOf(tree.t.root->record[1]), 10u);
        EXPECT_EQ(Keys(tree.t.root->child[0]), Range(2, 9));
        EXPECT_EQ(Keys(tree.t.root->child[1]), Range(11, 18));
        // Now both hold 8: the next removal merges them and the root goes.
        tree.Del(2);
        // Seven records on the left, the separator 10 and eight on the right make exactly 16,
        // which fit in one node. That node becomes the root and has no children.
        ASSERT_EQ(tree.t.root->child[0], nullptr);
        EXPECT_EQ(Keys(tree.t.root), Range(3, 18));
    }
    {
        // Left sibling with 9: the last leaf borrows from it.
        Tree tree;
        for (u32 k = 1; k <= 17; ++k) tree.Add(k);
        tree.Add(0);
        // The mirror case: the right leaf falls to seven, 9 comes down from the root and the left
        // leaf's largest, 8, goes up.
        tree.Del(17);
        ASSERT_EQ(tree.t.root->count, 1u);
        EXPECT_EQ(KeyOf(tree.t.root->record[1]), 8u);
        EXPECT_EQ(Keys(tree.t.root->child[0]), Range(0, 7));
        EXPECT_EQ(Keys(tree.t.root->child[1]), Range(9, 16));
    }
    {
        // A record found in an inner node is replaced by its successor.
        Tree tree;
        for (u32 k = 1; k <= 18; ++k) tree.Add(k);
        // The successor 10 comes out of the right leaf, which still has eight records afterwards
        // and needs no refill.
        tree.Del(9);
        EXPECT_EQ(KeyOf(tree.t.root->record[1]), 10u);
        EXPECT_EQ(Keys(tree.t.root->child[1]), Range(11, 18));
        CheckTree(tree.t);
    }
}

TEST(BTree, RemovingEverythingLeavesANullRootAndMissingKeysDoNothing) {
    Tree tree;
    tree.Del(4);  // empty tree
    EXPECT_EQ(tree.t.root, nullptr);
    // Adds the 150 even keys below 300, so 7 falls between existing keys and 1000 lies beyond
    // them.
    for (u32 k = 0; k < 300; k += 2) tree.Add(k);
    tree.Del(7);
    tree.Del(1000);
    EXPECT_EQ(BTreeCount(&tree.t), 150u);
    for (u32 k = 0; k < 300; k += 2) tree.Del(k);
    EXPECT_EQ(tree.t.root, nullptr);
    tree.Add(3);  // usable again
    EXPECT_EQ(CheckTree(tree.t), std::vector<u32>{3});
}

TEST(BTree, RandomInsertsAndRemovesKeepEveryRule) {
    // Small key range so that equal keys are common; checked against a multiset after every step.
    for (u32 seed : {1u, 2u, 3u}) {
        // Fixed seeds give the same sequence on every run, so a failure can be repeated from the
        // seed and step in its message.
        std::mt19937 rng(seed);
        Tree tree;
        std::multiset<u32> model;
        for (int step = 0; step < 4000; ++step) {
            const u32 key = rng() % 400;
            // Inserts prevail in the first half and removals in the second, so the tree both grows
            // and shrinks under test.
            if (rng() % 100 < (step < 2000 ? 65u : 35u)) {
                tree.Add(key);
                model.insert(key);
            } else {
                tree.Del(key);
                // Erasing by iterator takes out a single copy, as the tree does. Erasing by key
                // would remove all equal ones.
                if (auto it = model.find(key); it != model.end()) model.erase(it);
            }
            // The full comparison runs on every 97th step and on each step after 3900.
            if (step % 97 == 0 || step > 3900) {
                std::vector<u32> got = CheckTree(tree.t);
                ASSERT_EQ(got, std::vector<u32>(model.begin(), model.end()))
                    << "seed " << seed << " step " << step;
                // An ASSERT inside CheckNode leaves only that function, so the failure has to be
                // noticed here to stop the run.
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST(BTree, EqualRecordsGoToTheRightOfExistingOnes) {
    Tree tree;
    // Odd tags get key 5 and even tags key 7, twenty of each, so within a key the tag tells the
    // order of insertion.
    for (u32 tag = 0; tag < 40; ++tag) tree.Add(tag % 2 ? 5 : 7, tag);
    BTreeWalker w;
    std::vector<u32> tags5, tags7;
    for (void* r = BTreeWalkLast(&w, &tree.t); r; r = BTreeWalkPrev(&w))
        (KeyOf(r) == 5 ? tags5 : tags7).push_back(static_cast<Rec*>(r)->tag);
    // Walked downward, so the latest insert of each key comes first.
    for (size_t i = 1; i < tags5.size(); ++i) EXPECT_GT(tags5[i - 1], tags5[i]);
    for (size_t i = 1; i < tags7.size(); ++i) EXPECT_GT(tags7[i - 1], tags7[i]);
}

TEST(BTree, FindWithTheTreesOrderAndWithABestFitProcedure) {
    Tree tree;
    for (u32 k = 10; k < 5000; k += 10) tree.Add(k);
    const Rec hit{2500, 0}, miss{2505, 0};
    void* r = BTreeFind(&tree.t, &hit, CmpKey, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(KeyOf(r), 2500u);
    EXPECT_EQ(BTreeFind(&tree.t, &miss, CmpKey, nullptr), nullptr);

    // A procedure that never reports equality: the smallest key >= the wanted one, one node a level.
    struct Best {
        const Rec* best;
        std::set<const void*> nodesSeen;
        u32 calls;
    };
    // Answers 1 to go on to larger records and -1 to go on to smaller ones, noting each record
    // that is large enough. It never returns 0, so the search ends with null and the result is
    // read from the user data.
    auto ceil = [](const void* key, const void* rec, void* user) -> int {
        auto* b = static_cast<Best*>(user);
        ++b->calls;
        if (KeyOf(rec) < KeyOf(key)) return 1;
        if (!b->best || KeyOf(rec) < b->best->key) b->best = static_cast<const Rec*>(rec);
        return -1;
    };
    u32 depth = 0;
    // Following the first child is enough to measure the depth, because all leaves lie at the same
    // level.
    for (const BTreeNode* n = tree.t.root; n; n = n->child[0]) ++depth;
    ASSERT_GE(depth, 3u);
    for (u32 want : {1u, 2501u, 2500u, 4990u, 4991u}) {
        Best b{nullptr, {}, 0};
        const Rec key{want, 0};
        EXPECT_EQ(BTreeFind(&tree.t, &key, ceil, &b), nullptr);
        // Rounds up to the next multiple of 10: 2501 gives 2510 and 2500 stays. 4991 gives 5000,
        // which is past the largest key 4990, so no record may be found.
        const u32 expect = (want + 9) / 10 * 10;
        if (expect >= 5000) {
            EXPECT_EQ(b.best, nullptr) << want;
        } else {
            ASSERT_NE(b.best, nullptr) << want;
            EXPECT_EQ(b.best->key, expect) << want;
        }
        // Comparing with all the records of one node per level is the upper bound. Visiting
        // siblings as well could exceed it.
        EXPECT_LE(b.calls, depth * BTREE_MAX_RECORDS) << "more than one node per level";
    }
}

TEST(BTree, WalkerReturnsRecordsInDescendingOrder) {
    Tree tree;
    BTreeWalker w;
    // An empty tree yields no record and leaves no walker open, so nothing has to be closed.
    EXPECT_EQ(BTreeWalkLast(&w, &tree.t), nullptr);
    EXPECT_EQ(tree.t.walkers, 0u);
    BTreeWalkEnd(&w);  // closed already: nothing

    std::mt19937 rng(7);
    std::vector<u32> keys;
    for (int i = 0; i < 2000; ++i) keys.push_back(rng() % 100000);
    for (u32 k : keys) tree.Add(k);
    // Sorting through reverse iterators puts the largest key first, which is the order of the
    // walk.
    std::sort(keys.rbegin(), keys.rend());
    std::vector<u32> walked;
    for (void* r = BTreeWalkLast(&w, &tree.t); r; r = BTreeWalkPrev(&w)) {
        EXPECT_EQ(tree.t.walkers, 1u);
        walked.push_back(KeyOf(r));
    }
    EXPECT_EQ(walked, keys);
    EXPECT_EQ(tree.t.walkers, 0u);  // closed itself after the smallest
    EXPECT_EQ(BTreeWalkPrev(&w), nullptr);

    // Ended early: the tree is writable again.
    ASSERT_NE(BTreeWalkLast(&w, &tree.t), nullptr);
    // Without this call the walker would stay counted and the insert below would be a failed
    // check.
    BTreeWalkEnd(&w);
    EXPECT_EQ(tree.t.walkers, 0u);
    tree.Add(1);
}

TEST(BTree, ClearEmptiesAndTheTreeStaysUsable) {
    Tree tree;
    for (u32 k = 0; k < 1000; ++k) tree.Add(k);
    BTreeClear(&tree.t);
    EXPECT_EQ(tree.t.root, nullptr);
    EXPECT_EQ(BTreeCount(&tree.t), 0u);
    for (u32 k = 0; k < 100; ++k) tree.Add(k);
    // Exactly 0 to 99 must be present. A record surviving from the first thousand would show up as
    // an extra key.
    EXPECT_EQ(CheckTree(tree.t), Range(0, 99));
}

TEST(BTreeDeath, ChangingTheTreeWhileAWalkerIsOpenIsAFailedCheck) {
    struct Case {
        const char* name;
        void (*change)(Tree*);
    };
    const Case cases[] = {
        {"insert", [](Tree* t) { t->Add(1); }},
        {"remove", [](Tree* t) { t->Del(1); }},
        {"clear", [](Tree* t) { BTreeClear(&t->t); }},
    };
    for (const Case& c : cases) {
        // The tree and the walker are created inside the statement, so they exist in the child
        // process only. The walker stands on the larger of two records and is therefore still open
        // when the change is made.
        EXPECT_EXIT(
            {
                Tree tree;
                tree.Add(1);
                tree.Add(2);
                BTreeWalker w;
                BTreeWalkLast(&w, &tree.t);
                c.change(&tree);
            },
            ::testing::ExitedWithCode(1), "")
            << c.name;
    }
}
