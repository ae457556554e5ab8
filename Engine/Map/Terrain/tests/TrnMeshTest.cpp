/*
 * Checks the shared mesh tables against hand-written values and against each other, then the boxes
 * that hold a chunk's split state. The table tests cover the vertex numbering, the triangle
 * bintree, the patch quadtree, the quad indices and the edge types. The box tests run in a fixture
 * whose two boxes share one chain pool: splits change the state, and collecting the leaves then
 * writes the list that the walks read. Calls that break the rules of use must end the process.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Engine/Map/Terrain/TrnApi.h"

namespace {

// Each access goes through TrnTableInit, so no test relies on another having run first.
const TrnMeshTables& T() {
    return TrnTableInit();
}

// Sample coordinates inside one chunk, 0 to 32 on both axes, with y growing southwards.
struct Pos {
    u32 x, y;
};
Pos VertexPos(u32 v) {
    return {T().vertexX[v], T().vertexY[v]};
}

}  // namespace

TEST(TrnTable, VertexNumberingCoversEverySampleOnce) {
    // The four corners from the south-west, the centre, the four side middles, then the first
    // quarter's centre.
    const Pos first[10] = {{0, 32}, {0, 0},  {32, 0},  {32, 32}, {16, 16},
                           {0, 16}, {16, 0}, {32, 16}, {16, 32}, {8, 8}};
    for (u32 v = 0; v < 10; ++v) {
        EXPECT_EQ(first[v].x, VertexPos(v).x) << v;
        EXPECT_EQ(first[v].y, VertexPos(v).y) << v;
    }
    std::set<u32> seen;
    for (u32 v = 0; v < TRN_MESH_VERTICES; ++v) {
        const Pos p = VertexPos(v);
        ASSERT_LE(p.x, 32u);
        ASSERT_LE(p.y, 32u);
        // vertexAt is row-major with 33 samples to a row, so the centre (16, 16) sits at 33 * 16 +
        // 16 = 544 and must lead back to vertex 4.
        EXPECT_EQ(v, T().vertexAt[33 * p.y + p.x]);
        seen.insert(33 * p.y + p.x);
    }
    EXPECT_EQ(TRN_MESH_VERTICES, seen.size());
}

TEST(TrnTable, BintreeNodesAndBaseNeighbours) {
    // A node is its right-angle vertex followed by the two ends of its hypotenuse. The children of
    // t are 2t + 2 and 2t + 3, and their right angle sits on the middle of the parent's
    // hypotenuse: nodes 2 to 5 all start with vertex 4, the centre.
    const u16 expect[6][3] = {{1, 2, 0}, {3, 0, 2}, {4, 0, 1}, {4, 1, 2}, {4, 2, 3}, {4, 3, 0}};
    for (u32 t = 0; t < 6; ++t)
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(expect[t][k], T().nodes[t][k]) << t << " " << k;
    // Node 2045 is the last with children (4092, 4093); 2046 is a unit triangle.
    EXPECT_EQ(2046u, TRN_BINTREE_INNER);  // nodes below it have children
    EXPECT_EQ(4093u, 2 * 2045 + 3);
    EXPECT_EQ(TRN_BINTREE_NODES, 4093u + 1);
    const Pos a = VertexPos(T().nodes[2046][0]), l = VertexPos(T().nodes[2046][1]),
              r = VertexPos(T().nodes[2046][2]);
    EXPECT_EQ(1u, u32(std::abs(i32(l.x) - i32(a.x)) + std::abs(i32(l.y) - i32(a.y))));
    EXPECT_EQ(1u, u32(std::abs(i32(r.x) - i32(a.x)) + std::abs(i32(r.y) - i32(a.y))));
    // The four level-1 nodes face west, north, east and south.
    const u8 sides[4] = {0, 2, 1, 3};
    for (u32 t = 2; t < 6; ++t) EXPECT_EQ(sides[t - 2], T().baseSide[t]);
    EXPECT_EQ(1u, T().baseNode[0]);
    for (u32 t = 0; t < TRN_BINTREE_NODES; ++t) {
        // Nodes with their hypotenuse on a chunk side carry a side number instead of 0xFF and are
        // skipped. For the others the pairing must be mutual, as for the roots 0 and 1 across the
        // diagonal.
        if (T().baseSide[t] != 0xFF) continue;
        const u32 b = T().baseNode[t];
        ASSERT_LT(b, TRN_BINTREE_NODES) << t;
        EXPECT_EQ(t, T().baseNode[b]);
    }
    // Every stretch of every side has its node, and that node's hypotenuse is the stretch.
    for (u32 side = 0; side < 4; ++side)
        for (u32 k = 0; k < 5; ++k)
            for (u32 j = 0; j < (1u << k); ++j) {
                const u32 t = T().edgeNodes[side][k][j];
                ASSERT_LT(t, TRN_BINTREE_NODES);
                EXPECT_EQ(side, T().baseSide[t]);
                const Pos p = VertexPos(T().nodes[t][1]), q = VertexPos(T().nodes[t][2]);
                // Sides 0 and 1 (west, east) run along y, the other two along x. Level k cuts a
                // side into 2^k stretches: at k = 2, stretch 3 starts at 8 * 3 = 24.
                const u32 lo = side < 2 ? std::min(p.y, q.y) : std::min(p.x, q.x);
                EXPECT_EQ((32u >> k) * j, lo);
            }
}

TEST(TrnTable, Patches) {
    const TrnPatchInfo* p = T().patches;
    EXPECT_EQ(15, p[0].sideMask);
    // Bits 1, 2, 4 and 8 stand for west, east, north and south: patch 1 touches west and north, 1
    // + 4 = 5.
    const u8 masks[4] = {5, 6, 9, 10};
    for (u32 i = 1; i <= 4; ++i) EXPECT_EQ(masks[i - 1], p[i].sideMask);
    // The children of patch n are 4n + 1 to 4n + 4, so the levels start at 0, 1, 5, 21, 85 and
    // 341.
    const u32 sizes[6][2] = {{0, 32}, {1, 16}, {5, 8}, {21, 4}, {85, 2}, {341, 1}};
    for (auto [first, size] : sizes) EXPECT_EQ(size, p[first].size);
    EXPECT_EQ(1u, p[1364].size);
    // Bit ranges: a size-1 patch owns 2 bits at a multiple of 4, a size-2 patch 14; children lie
    // inside their parent's range and same-size patches never overlap.
    std::vector<u32> owner(4096, 0xFFFF);
    for (u32 n = 0; n < TRN_PATCHES; ++n) {
        const u32 s = p[n].size, bits = 4 * s * s - 2;
        if (s == 1) {
            EXPECT_EQ(0u, p[n].bitOffset % 4u);
        }
        if (s == 2) {
            EXPECT_EQ(14u, bits);
        }
        if (n) {
            const TrnPatchInfo& parent = p[(n - 1) / 4];
            EXPECT_GE(p[n].bitOffset, parent.bitOffset);
            // The last child of a size-2 patch starts at offset 12 and owns 2 bits, which ends
            // exactly at the parent's 14.
            EXPECT_LE(p[n].bitOffset + bits, parent.bitOffset + 4u * parent.size * parent.size - 2);
        }
        if (s == 1)
            for (u32 b = 0; b < bits; ++b) {
                EXPECT_EQ(0xFFFFu, owner[p[n].bitOffset + b]);
                owner[p[n].bitOffset + b] = n;
            }
        EXPECT_EQ(n, TrnPatchAt(s, p[n].x, p[n].y));
    }
    // West of patch 1 lies the western chunk's patch at (16, 0); east of it, patch 2.
    EXPECT_EQ(TrnPatchAt(16, 16, 0), p[1].across[0]);
    EXPECT_EQ(2u, p[1].across[0]);
    EXPECT_EQ(2u, p[1].across[1]);
    // Going north from the top row wraps to the bottom row of the chunk above, so patch 3 is met
    // both here and to the south.
    EXPECT_EQ(TrnPatchAt(16, 0, 16), p[1].across[2]);
    EXPECT_EQ(3u, p[1].across[3]);
}

TEST(TrnTable, TextureCoordinatesAndQuadIndices) {
    EXPECT_EQ(0.00048828125f, T().texCoord[0]);
    EXPECT_FLOAT_EQ(0.9995117f, T().texCoord[32]);
    // The extra element is a sentinel that shows a write past the last index.
    std::vector<u16> out(TRN_QUAD_INDICES + 1, 0xABCD);
    TrnQuadIndexFill(out.data());
    EXPECT_EQ(12288u, TRN_QUAD_INDICES * sizeof(u16));
    for (u32 k = 0; k < TRN_QUADS; k += 97) {
        const u16 expect[6] = {u16(4 * k),     u16(4 * k + 1), u16(4 * k + 2),
                               u16(4 * k + 2), u16(4 * k + 1), u16(4 * k + 3)};
        for (u32 i = 0; i < 6; ++i) EXPECT_EQ(expect[i], out[6 * k + i]);
    }
    EXPECT_EQ(0xABCD, out[TRN_QUAD_INDICES]);
}

TEST(TrnTable, EdgeTypes) {
    // The low four bits are the side's mask bit; 16 is added for west and east, 32 for north and
    // south. 20 = 16 + 4 mixes the two and is refused.
    const u32 types[4] = {17, 18, 36, 40};
    for (u32 s = 0; s < 4; ++s) {
        EXPECT_EQ(types[s], TrnEdgeType(s));
        EXPECT_EQ(s, TrnEdgeSide(types[s]));
    }
    EXPECT_DEATH(TrnEdgeSide(20), "");
}

// ---- Boxes

namespace {

struct BoxFixture : ::testing::Test {
    TrnChainPool pool{};
    TrnChunkBox box{}, other{};
    void SetUp() override {
        TrnChainPoolInit(&pool);
        TrnBoxInit(&box, &pool);
        TrnBoxInit(&other, &pool);
    }
    void TearDown() override {
        // The boxes go before the pool, because their lists live in its blocks.
        TrnBoxFree(&box);
        TrnBoxFree(&other);
        TrnChainPoolFree(&pool);
    }
    std::vector<u16> Leaves(TrnChunkBox* b) {
        std::vector<u16> out(TRN_LEAVES_MAX);
        out.resize(TrnBoxLeaves(b, out.data()));
        return out;
    }
};

}  // namespace

TEST_F(BoxFixture, SplitCountsLeavesAndSignature) {
    TrnBoxCollectLeaves(&box);
    EXPECT_EQ(1u, box.leafCount);
    EXPECT_EQ(0u, box.signature);
    EXPECT_EQ(std::vector<u16>{0}, Leaves(&box));
    TrnBoxSplit(&box, 0);
    EXPECT_EQ(4u, box.leafCount);
    EXPECT_EQ(4u, box.signature);
    TrnBoxSplit(&box, 1);
    EXPECT_EQ(7u, box.leafCount);
    // Both terms fit (patch ^ new leaf count) | patch << 16: 4 for patch 0, then 6 | 65536 = 65542
    // for patch 1.
    EXPECT_EQ(4u + ((1u ^ 7u) | 65536u), box.signature);
    TrnBoxCollectLeaves(&box);
    // The children of a split patch take its place in the order, so 5 to 8 come before 2.
    const std::vector<u16> expect = {5, 6, 7, 8, 2, 3, 4};
    EXPECT_EQ(expect, Leaves(&box));
    EXPECT_EQ(1u, TrnBoxPatchSplit(&box, 1));
    EXPECT_EQ(0u, TrnBoxPatchSplit(&box, 2));
    // The search ends at the leaf that covers the patch: (9, 3) lies in the size-8 patch 6 at (8,
    // 0).
    EXPECT_EQ(6u, TrnBoxFindExisting(&box, TrnPatchAt(1, 9, 3)));
    EXPECT_EQ(2u, TrnBoxFindExisting(&box, TrnPatchAt(2, 20, 2)));
    EXPECT_EQ(0u, TrnBoxFindExisting(&other, 1364));
}

TEST_F(BoxFixture, FullBoxListsEveryUnitPatch) {
    TrnBoxSetFull(&box);
    EXPECT_EQ(0xFFFFFFFFu, box.signature);
    TrnBoxCollectLeaves(&box);
    EXPECT_EQ(1024u, box.total);
    u32 blocks = 0, last = 0;
    for (u16 b = box.firstBlock; b; b = pool.blocks[b].next) ++blocks;
    const u16* entries = nullptr;
    EXPECT_EQ(4u, TrnBoxWalkBegin(&box, &entries));
    while (u32 n = TrnChainNext(&box, &entries)) last = n;
    // 1024 entries fit 4 ahead of the blocks, 63 blocks of 16 and a last one of 12.
    EXPECT_EQ(64u, blocks);
    EXPECT_EQ(12u, last);
    const std::vector<u16> leaves = Leaves(&box);
    EXPECT_EQ(1024u, std::set<u16>(leaves.begin(), leaves.end()).size());
    for (u16 l : leaves) EXPECT_EQ(1u, TrnTableInit().patches[l].size);
}

TEST_F(BoxFixture, CopyHandsOverTheListTakeOnlyTheList) {
    TrnBoxSplit(&box, 0);
    TrnBoxSplit(&box, 4);
    TrnBoxCollectLeaves(&box);
    const std::vector<u16> leaves = Leaves(&box);
    TrnBoxCopy(&other, &box);
    EXPECT_EQ(box.leafCount, other.leafCount);
    EXPECT_EQ(box.signature, other.signature);
    EXPECT_TRUE(TrnBoxSameState(&box, &other));
    EXPECT_EQ(0, std::memcmp(box.bits, other.bits, TRN_BOX_BITS_BYTES));
    // The copy moves the list instead of duplicating it; the source keeps its split bits, count
    // and signature.
    EXPECT_EQ(0u, box.total);
    EXPECT_EQ(0u, box.firstBlock);
    EXPECT_EQ(leaves, Leaves(&other));
    TrnBoxReset(&box);
    TrnBoxTake(&box, &other);
    EXPECT_EQ(leaves, Leaves(&box));
    // Take leaves the state alone, so the box still counts one leaf while its list holds seven.
    EXPECT_EQ(1u, box.leafCount);
    EXPECT_EQ(0u, box.signature);
    EXPECT_EQ(0u, other.total);
    EXPECT_FALSE(TrnBoxSameState(&box, &other));
}

TEST_F(BoxFixture, MisuseIsFatal) {
    // Patch 341 is the first of size 1 and has no children to split into.
    EXPECT_DEATH(TrnBoxSplit(&box, 341), "");
    EXPECT_DEATH(TrnBoxSplit(&box, 5), "");  // its bit is clear
    EXPECT_DEATH(TrnBoxCopy(&box, &box), "");
    TrnChainPool pool2{};
    TrnChainPoolInit(&pool2);
    TrnChunkBox foreign{};
    TrnBoxInit(&foreign, &pool2);
    // Block numbers have meaning only within their own pool, so a list cannot move to a box of
    // another one.
    EXPECT_DEATH(TrnBoxTake(&box, &foreign), "");
    TrnBoxFree(&foreign);
    TrnChainPoolFree(&pool2);
}
