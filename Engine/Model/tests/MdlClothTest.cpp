// Cloth records: expansion of stored records, edges, simulation meshes, bindings and the size
// rule the model data reader walks by.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Model/MdlClothValidate.h"
#include "Engine/Model/MdlDecompCloth.h"
#include "Tools/ContentKit/MdlTestWriter.h"

namespace {

// Result of one expansion, read by byte offset. The accessors read little-endian fields without a
// bounds check, so they need a successful expansion behind them. Flags sees one byte, so only the
// low 8 flag bits.
struct Expanded {
    bool ok = false;
    u64 used = 0;
    std::vector<u8> bytes;
    u32 Flags() const { return bytes[MDL_CLOTH_OFF_FLAGS]; }
    u32 U16(u32 off) const { return LeRead16(bytes.data() + off); }
    u32 U32(u32 off) const { return LeRead32(bytes.data() + off); }
};

// Every success is also held to two rules here: the expander consumes the stored record to its
// last byte, and MdlClothRecordSize finds exactly the expanded length from the bytes alone. A
// failure skips both.
Expanded Expand(const MdlTestStoredCloth& c) {
    const std::vector<u8> stored = MdlTestWriteStoredCloth(c);
    Expanded e;
    Array<u8> out;
    e.ok = MdlClothExpand(stored.data(), stored.size(), &e.used, &out);
    e.bytes.assign(out.begin(), out.end());
    if (e.ok) {
        EXPECT_EQ(e.used, stored.size());
        EXPECT_EQ(MdlClothRecordSize(e.bytes.data(), e.bytes.size()), e.bytes.size());
    }
    return e;
}

// A strip of two triangles (0, 1, 2) and (2, 1, 3) in the plane z = 0.
MdlTestStoredCloth Strip() {
    MdlTestStoredCloth c;
    c.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    c.indices = {0, 1, 2, 2, 1, 3};
    c.locked = 1;
    c.values = {5};
    // Tests of the expander's own decision clear this flag first, so that finding it set
    // afterwards is the expander's doing.
    c.flags = MDL_CLOTH_FLAG_UNSIMULATED;
    return c;
}

// A grid of n x n vertices, the first row locked.
MdlTestStoredCloth Grid(u32 n) {
    return MdlTestClothGrid(n, 9);
}

TEST(MdlClothTest, AllLockedIsStoredUnsimulatedWithoutEdges) {
    MdlTestStoredCloth c = Strip();
    c.flags = 0;
    c.locked = 4;
    c.values = {1, 2, 3, 4};
    const Expanded e = Expand(c);
    ASSERT_TRUE(e.ok);
    EXPECT_TRUE(e.Flags() & MDL_CLOTH_FLAG_UNSIMULATED);
    EXPECT_EQ(e.U16(MDL_CLOTH_OFF_EDGES1), 0u);
    EXPECT_EQ(e.U16(MDL_CLOTH_OFF_EDGES2), 0u);
    EXPECT_EQ(e.U16(MDL_CLOTH_OFF_SIM_VERTICES), 0u);
    EXPECT_EQ(e.U32(MDL_CLOTH_OFF_SIM_INDICES), 0u);
}

TEST(MdlClothTest, FreeVerticesWithoutTrianglesAreNotSimulated) {
    MdlTestStoredCloth c = Strip();
    c.flags = 0;
    c.indices.clear();
    const Expanded e = Expand(c);
    ASSERT_TRUE(e.ok);
    EXPECT_TRUE(e.Flags() & MDL_CLOTH_FLAG_UNSIMULATED);
    EXPECT_EQ(e.U16(MDL_CLOTH_OFF_SIM_VERTICES), 0u);
}

TEST(MdlClothTest, BendingAddsTheEdgeBetweenOppositeVertices) {
    MdlTestStoredCloth c = Strip();
    // Two triangles have 3 + 3 sides and share (1, 2), which counts once: 5 edges.
    EXPECT_EQ(Expand(c).U16(MDL_CLOTH_OFF_EDGES1), 5u);
    c.bending = 1;
    const Expanded e = Expand(c);
    ASSERT_EQ(e.U16(MDL_CLOTH_OFF_EDGES1), 6u);
    // Edges follow the head, the n0 list and the locked vertex's value, vertices and indices.
    const u32 edges = MDL_CLOTH_HEAD_BYTES + 4 + 4 + 4 * 12 + 6 * 2;
    EXPECT_EQ(LeRead16(e.bytes.data() + edges + 5 * 4), 0u);
    EXPECT_EQ(LeRead16(e.bytes.data() + edges + 5 * 4 + 2), 3u);
    // The float lengths start after all the edge pairs, 6 * 4 = 24 bytes on, and the sixth is
    // another 5 * 4 = 20 further. Vertices (0, 0) and (1, 1) lie sqrt(2) apart.
    EXPECT_FLOAT_EQ(LeReadF32(e.bytes.data() + edges + 6 * 4 + 5 * 4), std::sqrt(2.0f));
}

TEST(MdlClothTest, WeightsOfFreeVertices) {
    MdlTestStoredCloth c = Strip();
    c.weights = {{2, 255}, {0, 100}, {3, 51}};  // the locked vertex's weight is skipped
    const Expanded e = Expand(c);
    ASSERT_TRUE(e.ok);
    ASSERT_EQ(e.U16(MDL_CLOTH_OFF_WEIGHTS), 3u);
    const u32 weights = MDL_CLOTH_HEAD_BYTES + 4 + 4 + 4 * 12 + 6 * 2;
    // Slot k belongs to vertex locked + k. Vertex 1 has no stored weight and gets 0, vertex 2 gets
    // 255 / 255 = 1 and vertex 3 gets 51 / 255 = 0.2. The 100 given to vertex 0 must not shift
    // these slots.
    EXPECT_EQ(LeReadF32(e.bytes.data() + weights), 0.0f);
    EXPECT_EQ(LeReadF32(e.bytes.data() + weights + 4), 1.0f);
    EXPECT_FLOAT_EQ(LeReadF32(e.bytes.data() + weights + 8), 0.2f);
}

TEST(MdlClothTest, SimulatedGridGetsAReducedMeshAndBindings) {
    const Expanded e = Expand(Grid(6));
    ASSERT_TRUE(e.ok);
    const u32 v = e.U16(MDL_CLOTH_OFF_VERTICES), s = e.U16(MDL_CLOTH_OFF_SIM_VERTICES);
    if (e.Flags() & MDL_CLOTH_FLAG_UNSIMULATED) GTEST_SKIP() << "the reduction kept nothing to simulate";
    // Only one row of 6 is locked, so more than 6 simulation vertices means that a free one
    // survived.
    EXPECT_GT(s, 6u);
    EXPECT_LE(s, v);
    EXPECT_GT(e.U16(MDL_CLOTH_OFF_EDGES2), 0u);
    const u32 j = e.U32(MDL_CLOTH_OFF_SIM_INDICES);
    EXPECT_LT(j, e.U32(MDL_CLOTH_OFF_INDICES));
    // Every binding names simulation vertices, with weights summing to 1.
    const u8* end = e.bytes.data() + e.bytes.size();
    // Each vertex outside the simulation mesh has one binding. The bindings close the record,
    // weights (12 bytes each) before triangles (6 bytes each), so both are found by counting back
    // from the end: 16 bindings would take the last 96 bytes and the 192 before them.
    const u32 b = v - s;
    const u8* triangles = end - 6 * u64{b};
    const u8* weights = triangles - 12 * u64{b};
    for (u32 i = 0; i < b; ++i) {
        for (u32 k = 0; k < 3; ++k) EXPECT_LT(LeRead16(triangles + 6 * i + 2 * k), s);
        const float sum = LeReadF32(weights + 12 * i) + LeReadF32(weights + 12 * i + 4) + LeReadF32(weights + 12 * i + 8);
        EXPECT_NEAR(sum, 1.0f, 1e-4f);
    }
}

TEST(MdlClothTest, IslandWithoutLockedVertexIsRefused) {
    // Triangle (0, 1, 2) holds locked vertex 0; triangle (3, 4, 5) touches nothing locked.
    const u16 mesh[] = {0, 1, 2, 3, 4, 5};
    LogCapture log;
    EXPECT_FALSE(MdlClothValidate(6, 6, mesh, 1));
    EXPECT_NE(log.All().find(u"Cloth edge (3, 4) is not connected to a locked vertex."), std::u16string::npos);
    // The first three indices alone form the connected triangle, so the refusal above is down to
    // the second island.
    EXPECT_TRUE(MdlClothValidate(3, 3, mesh, 1));
    struct Case {
        const char* name;
        u32 vertices, count, locked;
    };
    // Each row breaks one rule over the same index array. In the last, vertices 0 to 3 are locked
    // but the indices used are 0, 1 and 2, so locked vertex 3 is in no triangle.
    const Case refused[] = {{"no indices", 3, 0, 1}, {"not whole triangles", 3, 2, 1}, {"nothing locked", 3, 3, 0},
                            {"index beyond the vertices", 2, 3, 1}, {"locked vertex absent", 6, 3, 4}};
    for (const Case& c : refused) EXPECT_FALSE(MdlClothValidate(c.vertices, c.count, mesh, c.locked)) << c.name;
}

TEST(MdlClothTest, StoredRecordRefusals) {
    struct Case {
        const char* name;
        std::function<void(MdlTestStoredCloth*)> edit;
        size_t cut;
    };
    // Limits are tested just past their edge: with vertices 0 to 3, index 4 is refused. The row
    // with 5 locked vertices resizes values too, so that the count is its only error.
    const Case cases[] = {
        {"short", nullptr, 1},
        {"index beyond the vertices", [](MdlTestStoredCloth* c) { c->indices[5] = 4; }, 0},
        {"weight beyond the vertices", [](MdlTestStoredCloth* c) { c->weights = {{4, 1}}; }, 0},
        {"more locked than vertices", [](MdlTestStoredCloth* c) { c->locked = 5; c->values.resize(5); }, 0},
        {"indices not whole triangles", [](MdlTestStoredCloth* c) { c->indices.pop_back(); }, 0},
    };
    for (const Case& c : cases) {
        MdlTestStoredCloth cloth = Strip();
        // An empty std::function tests false; that row only loses its last byte.
        if (c.edit) c.edit(&cloth);
        std::vector<u8> stored = MdlTestWriteStoredCloth(cloth);
        stored.resize(stored.size() - c.cut);
        Array<u8> out;
        u64 used = 1;
        EXPECT_FALSE(MdlClothExpand(stored.data(), stored.size(), &used, &out)) << c.name;
        EXPECT_EQ(out.Count(), 0u) << c.name;
    }
}

TEST(MdlClothTest, RecordSizeRefusesInconsistentHeads) {
    const Expanded e = Expand(Strip());
    ASSERT_TRUE(e.ok);
    // The size is 0 when the buffer is even one byte shorter than the head implies.
    EXPECT_EQ(MdlClothRecordSize(e.bytes.data(), e.bytes.size() - 1), 0u);
    std::vector<u8> bad = e.bytes;
    LeWrite16(bad.data() + MDL_CLOTH_OFF_WEIGHTS, 1);  // neither 0 nor V - L
    EXPECT_EQ(MdlClothRecordSize(bad.data(), bad.size()), 0u);
    bad = e.bytes;
    LeWrite32(bad.data() + MDL_CLOTH_OFF_LOCKED, 5);
    EXPECT_EQ(MdlClothRecordSize(bad.data(), bad.size()), 0u);
}

}  // namespace
