// Mesh adjacency: welding by cells, neighbours through welded positions and through indices, the
// coincident groups and the refusal of meshes the reducer cannot take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Gr/GrMeshReduce.h"

namespace {

// Neighbouring corners of the generated shapes lie well over this distance apart, about 0.88 at
// the closest on the 50 by 20 torus, so only deliberate copies of a position weld there.
constexpr float TOLERANCE = 0.1f;

// Five packed floats, 20 bytes. The position has to come first, because the adjacency builder is
// told a stride but no offset.
struct Vertex {
    float x, y, z, u, v;
};

// Passes on the builder's answer. A 1 comes back both for a refused mesh and for one with a
// duplicated triangle, so the caller tells them apart by the edges: a refusal leaves none, a
// duplicate keeps them.
u32 Build(const std::vector<Vertex>& vertices, const std::vector<u16>& indices, MeshAdjacency* adj) {
    return MeshReduceAdjBuild(sizeof(Vertex), u32(vertices.size()), vertices.data(), u32(indices.size()),
                              indices.data(), TOLERANCE, adj);
}

std::vector<u16> Groups(const MeshAdjacency& adj) { return std::vector<u16>(adj.groups.begin(), adj.groups.end()); }

TEST(GrMeshAdjTest, NeighboursThroughWeldedPositionsAndThroughIndices) {
    // Two triangles over a square; the second uses a copy of vertex 2 (a texture seam).
    const std::vector<Vertex> v = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 1, 0, 1, 1}, {0, 1, 0, 0, 1},
                                   {1, 1, 0, 5, 5}};
    // Edge k of triangle t is entry 3t + k and runs from corner k to the next one. So entry 2 is
    // the edge 2-0 of triangle 0 and entry 3 is the edge 0-4 of triangle 1; each entry holds the
    // number of the triangle on its other side.
    const std::vector<u16> seam = {0, 1, 2, 0, 4, 3};
    MeshAdjacency adj;
    EXPECT_EQ(Build(v, seam, &adj), 0u);
    ASSERT_EQ(adj.edges.Count(), 6u);
    EXPECT_EQ(adj.edges[2].welded, 1);  // 2-0 meets 0-4 through the weld of 2 and 4
    // By index the edges 2-0 and 0-4 have different ends, so only the welded neighbour exists
    // across the seam.
    EXPECT_EQ(adj.edges[2].index, MESH_ADJ_NONE);
    EXPECT_EQ(adj.edges[3].welded, 0);
    EXPECT_EQ(adj.edges[0].welded, MESH_ADJ_NONE);
    // A group is a run: first its length, then its members. Here that is length 2, then vertices 4
    // and 2.
    EXPECT_EQ(Groups(adj), (std::vector<u16>{2, 4, 2}));  // most recently welded first
    // Shared indices: both kinds agree.
    EXPECT_EQ(Build(v, {0, 1, 2, 0, 2, 3}, &adj), 0u);
    // The same adjacency object is filled a second time, so a build has to replace the earlier
    // contents: entry 2 had no index neighbour before and has triangle 1 now.
    EXPECT_EQ(adj.edges[2].welded, 1);
    EXPECT_EQ(adj.edges[2].index, 1);
    EXPECT_EQ(adj.edges[3].index, 0);
}

TEST(GrMeshAdjTest, DuplicatedTriangleAnswers1) {
    const std::vector<Vertex> v = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}};
    MeshAdjacency adj;
    // The answer 1 is a remark, not a refusal: all six edge entries are still there, which lets
    // the reducer run on such a mesh.
    EXPECT_EQ(Build(v, {0, 1, 2, 0, 1, 2}, &adj), 1u);
    EXPECT_EQ(adj.edges.Count(), 6u);
    // Degenerate triangles neither loop nor fail.
    EXPECT_EQ(Build(v, {0, 0, 0}, &adj), 1u);
    // The triangle 0, 0, 0 consists of the edge 0-0 three times and answers 1. The triangle 0, 1,
    // 1 has the three different directed edges 0-1, 1-1 and 1-0 and answers 0.
    EXPECT_EQ(Build(v, {0, 1, 1}, &adj), 0u);
}

TEST(GrMeshAdjTest, WeldingLooksOnlyInItsCellAndTheTwoAbove) {
    // Cell 1.0: 0.98 is stored under -1 and 1.02 looks in 0, 1 and 2 only.
    MeshAdjacency adj;
    const std::vector<u16> tri = {0, 1, 2};
    // The two vertices are 0.04 apart, less than the tolerance, and still stay separate in this
    // order. Welding depends on vertex order and on cell limits, not on distance alone. The vertex
    // at (5, 5, 5) only completes the triangle.
    EXPECT_EQ(Build({{0.98f, 0, 0, 0, 0}, {1.02f, 0, 0, 0, 0}, {5, 5, 5, 0, 0}}, tri, &adj), 0u);
    EXPECT_TRUE(Groups(adj).empty());
    // The other way round the lower vertex looks up into the cell of the first.
    EXPECT_EQ(Build({{1.02f, 0, 0, 0, 0}, {0.98f, 0, 0, 0, 0}, {5, 5, 5, 0, 0}}, tri, &adj), 0u);
    EXPECT_EQ(Groups(adj), (std::vector<u16>{2, 1, 0}));
}

TEST(GrMeshAdjTest, MeshesItCannotTakeAreRefusedWithAnEmptyAdjacency) {
    const std::vector<Vertex> v = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}};
    const std::vector<u16> tri = {0, 1, 2};
    const float inf = std::numeric_limits<float>::infinity();
    // The counts are given apart from the vectors so that a case can claim a size its data does
    // not have. With 65537 vertices claimed and three supplied, the refusal has to come before the
    // vertices are read.
    struct Case {
        const char* what;
        u32 stride, vertexCount, indexCount;
        std::vector<u16> indices;
        std::vector<Vertex> vertices;
    };
    // Each row spoils one argument of an otherwise good call. Stride 11 is one byte short of three
    // floats, 65537 is one more than a u16 index can address, and 1e30 is finite, so a test for
    // infinity alone would let it through.
    const Case cases[] = {
        {"stride 11", 11, 3, 3, tri, v},
        {"no vertex", sizeof(Vertex), 0, 3, tri, v},
        {"65537 vertices", sizeof(Vertex), 65537, 3, tri, v},
        {"no index", sizeof(Vertex), 3, 0, tri, v},
        {"4 indices", sizeof(Vertex), 3, 4, {0, 1, 2, 0}, v},
        {"index 3", sizeof(Vertex), 3, 3, {0, 1, 3}, v},
        {"infinite position", sizeof(Vertex), 3, 3, tri, {{inf, 0, 0, 0, 0}, v[1], v[2]}},
        {"huge position", sizeof(Vertex), 3, 3, tri, {{1e30f, 0, 0, 0, 0}, v[1], v[2]}},
        {"not a number", sizeof(Vertex), 3, 3, tri, {{std::nanf(""), 0, 0, 0, 0}, v[1], v[2]}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        MeshAdjacency adj;
        // A leftover entry from earlier use: the refusal must empty the groups, not merely leave
        // them alone.
        adj.groups.Push(7);
        EXPECT_EQ(MeshReduceAdjBuild(c.stride, c.vertexCount, c.vertices.data(), c.indexCount, c.indices.data(),
                                     TOLERANCE, &adj),
                  1u)
            << c.what;
        EXPECT_EQ(adj.edges.Count(), 0u) << c.what;
        EXPECT_EQ(adj.groups.Count(), 0u) << c.what;
        EXPECT_NE(log.All().find(u"MeshReduceAdjBuild: mesh refused"), std::u16string::npos) << c.what;
    }
}

}  // namespace

// ---- The reducer

namespace {

constexpr u32 FORMAT_POSITION = 0x001;
// Bit 0x001 stands for the position and 0x100 for texture coordinates. The bit 0x100 on its own is
// one of the refused formats further down.
constexpr u32 FORMAT_TEXTURED = 0x101;
// Handed to both border parameters of the reducer. Passing 0 instead takes the cost of moving a
// border away, which the equal-cost test needs.
constexpr float WEIGHT = 100.0f;

// Input of one reduction. The entries of locked are vertex numbers, not flags, and the vertices
// keep their texture coordinates even when the format leaves them out of the packed data.
struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<u16> indices;
    std::vector<u32> locked;
    u32 format = FORMAT_TEXTURED;
};

// Has to agree with Packed: 3 floats make 12 bytes, 5 floats make 20. A mismatch would make the
// reducer read positions from the wrong places.
u32 StrideOf(u32 format) { return format == FORMAT_POSITION ? 12u : u32(sizeof(Vertex)); }

// Positions only are packed at 12 bytes; the textured format uses the full records.
std::vector<float> Packed(const Mesh& m) {
    std::vector<float> out;
    for (const Vertex& v : m.vertices) {
        out.insert(out.end(), {v.x, v.y, v.z});
        if (m.format == FORMAT_TEXTURED) out.insert(out.end(), {v.u, v.v});
    }
    return out;
}

// Runs both steps on the same packed data: adjacency first, then the reduction that uses it. The
// target counts triangles while the returned vector holds indices, so a target of 4 that is met
// exactly gives 12 entries.
std::vector<u16> ByCount(const Mesh& m, u32 target, bool* ok = nullptr, float border = WEIGHT) {
    const std::vector<float> data = Packed(m);
    MeshAdjacency adj;
    // The answer is not looked at, because a mesh with duplicated triangles answers 1 and can
    // still be reduced. A refused mesh would show up as a failed reduction.
    MeshReduceAdjBuild(StrideOf(m.format), u32(m.vertices.size()), data.data(), u32(m.indices.size()),
                       m.indices.data(), TOLERANCE, &adj);
    Array<u16> out;
    const bool result = MeshReduceByCount(m.format, u32(m.vertices.size()), data.data(), u32(m.indices.size()),
                                          m.indices.data(), u32(m.locked.size()), m.locked.data(), adj, target,
                                          border, border, &out);
    if (ok) *ok = result;
    return std::vector<u16>(out.begin(), out.end());
}

// Like ByCount, but bounded by the cost of a collapse instead of a triangle count. Success is
// expected here, so callers only get the indices and have no flag to ask for.
std::vector<u16> ByError(const Mesh& m, float limit, float border = WEIGHT) {
    const std::vector<float> data = Packed(m);
    MeshAdjacency adj;
    MeshReduceAdjBuild(StrideOf(m.format), u32(m.vertices.size()), data.data(), u32(m.indices.size()),
                       m.indices.data(), TOLERANCE, &adj);
    Array<u16> out;
    EXPECT_TRUE(MeshReduceByError(m.format, u32(m.vertices.size()), data.data(), u32(m.indices.size()),
                                  m.indices.data(), u32(m.locked.size()), m.locked.data(), adj, limit, border, border,
                                  &out));
    return std::vector<u16>(out.begin(), out.end());
}

// A closed torus of 2 x ring x tube triangles, no vertex duplicated.
Mesh Torus(u32 ring, u32 tube) {
    // A grid of ring times tube vertices, vertex (i, j) having the number i * tube + j. That
    // number has to fit in 16 bits; the largest torus used here has 1000 vertices.
    Mesh m;
    for (u32 i = 0; i < ring; ++i) {
        for (u32 j = 0; j < tube; ++j) {
            const float a = 6.2831853f * float(i) / float(ring), b = 6.2831853f * float(j) / float(tube);
            // Distance from the z axis: the tube of radius 3 runs around a circle of radius 10, so
            // r goes from 7 to 13.
            const float r = 10.0f + 3.0f * std::cos(b);
            m.vertices.push_back({r * std::cos(a), r * std::sin(a), 3.0f * std::sin(b), float(i), float(j)});
        }
    }
    for (u32 i = 0; i < ring; ++i) {
        for (u32 j = 0; j < tube; ++j) {
            // The remainders lead the last row and column back to the first, so the surface closes
            // through shared indices without any welding.
            const u16 p = u16(i * tube + j), q = u16(((i + 1) % ring) * tube + j);
            const u16 pn = u16(i * tube + (j + 1) % tube), qn = u16(((i + 1) % ring) * tube + (j + 1) % tube);
            // Both triangles use the diagonal p-qn, the first as qn to p and the second as p to
            // qn. Such opposite uses on each edge are what the closed-surface check looks for.
            m.indices.insert(m.indices.end(), {p, q, qn, p, qn, pn});
        }
    }
    m.format = FORMAT_POSITION;
    return m;
}

// Every index names a vertex and no triangle repeats a corner.
void ExpectSoundTriangles(const std::vector<u16>& out, size_t vertexCount) {
    // Must hold before the loop, which reads three entries at a time. A failed ASSERT leaves only
    // this helper; the calling test goes on.
    ASSERT_EQ(out.size() % 3, 0u);
    for (size_t t = 0; t < out.size(); t += 3) {
        EXPECT_LT(out[t], vertexCount);
        EXPECT_LT(out[t + 1], vertexCount);
        EXPECT_LT(out[t + 2], vertexCount);
        EXPECT_TRUE(out[t] != out[t + 1] && out[t + 1] != out[t + 2] && out[t + 2] != out[t]) << "triangle " << t / 3;
    }
}

bool Uses(const std::vector<u16>& out, u16 vertex) {
    for (u16 i : out)
        if (i == vertex) return true;
    return false;
}

// A flat hexagon fan: centre 0, ring 1..6.
Mesh Fan() {
    // Triangle k is (0, 1 + k, 1 + (k + 1) % 6); the last one, (0, 6, 1), closes the fan. The ring
    // is the mesh's border and the centre its only inner vertex.
    Mesh m;
    m.format = FORMAT_POSITION;
    m.vertices.push_back({0, 0, 0, 0.5f, 0.5f});
    for (u32 k = 0; k < 6; ++k) {
        const float a = 6.2831853f * float(k) / 6.0f;
        m.vertices.push_back({2 * std::cos(a), 2 * std::sin(a), 0, 0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)});
    }
    for (u16 k = 0; k < 6; ++k) m.indices.insert(m.indices.end(), {0, u16(1 + k), u16(1 + (k + 1) % 6)});
    return m;
}

TEST(GrMeshReduceTest, TorusByCountMakesHalfItsTriangles) {
    const Mesh torus = Torus(50, 20);
    // 50 times 20 cells of two triangles with three indices each. A sixth of that as the target is
    // 1000 triangles, half of the 2000.
    ASSERT_EQ(torus.indices.size(), 6000u);
    bool ok = false;
    const std::vector<u16> out = ByCount(torus, u32(torus.indices.size() / 6), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(out.size(), 3000u);
    ExpectSoundTriangles(out, torus.vertices.size());
    // Each collapse removes one vertex of the closed surface.
    std::vector<u8> used(torus.vertices.size(), 0);
    for (u16 i : out) used[i] = 1;
    // On a closed torus the vertices number half the triangles, since V - E + F = 0 and E = 3F /
    // 2. So 1000 triangles leave 500 of the 1000 vertices.
    EXPECT_EQ(std::count(used.begin(), used.end(), 1), 500);
    // Each edge of the result is shared by exactly two triangles, in opposite directions.
    std::vector<std::pair<u16, u16>> directed;
    for (size_t t = 0; t < out.size(); t += 3)
        for (u32 k = 0; k < 3; ++k) directed.emplace_back(out[t + k], out[t + (k + 1) % 3]);
    // Both searches below need the sorted order. No directed edge twice and the reverse of each
    // present together mean exactly two triangles per edge.
    std::sort(directed.begin(), directed.end());
    EXPECT_EQ(std::adjacent_find(directed.begin(), directed.end()), directed.end());
    for (const auto& [a, b] : directed)
        EXPECT_TRUE(std::binary_search(directed.begin(), directed.end(), std::make_pair(b, a)));
}

TEST(GrMeshReduceTest, NoBudgetReturnsTheInputInOrder) {
    const Mesh torus = Torus(8, 6);
    const u32 triangles = u32(torus.indices.size() / 3);
    // The torus has 96 triangles. A collapse on a closed surface takes two, so a target of 95
    // changes nothing. The last two targets exceed the count, where a plain unsigned difference
    // would wrap: 96 - 101 gives 4294967291.
    for (u32 target : {triangles, triangles - 1, triangles + 5, 0xFFFFFFFFu}) {
        bool ok = false;
        EXPECT_EQ(ByCount(torus, target, &ok), torus.indices) << target;
        EXPECT_TRUE(ok);
    }
}

TEST(GrMeshReduceTest, LockedEndsStayAndBothLockedStops) {
    Mesh fan = Fan();
    // Free, the centre goes: removing it costs nothing on the plane.
    std::vector<u16> out = ByCount(fan, 4);
    EXPECT_EQ(out.size(), 12u);
    EXPECT_FALSE(Uses(out, 0));
    // Locked, one ring vertex goes instead.
    fan.locked = {0};
    out = ByCount(fan, 4);
    // Neither the number of triangles nor the choice of the ring vertex is fixed here, only that
    // something went and that one ring vertex of six is no longer used.
    EXPECT_LT(out.size(), 18u);
    ExpectSoundTriangles(out, fan.vertices.size());
    EXPECT_TRUE(Uses(out, 0));
    u32 ring = 0;
    for (u16 v = 1; v < 7; ++v) ring += Uses(out, v);
    EXPECT_EQ(ring, 5u);
    // Every vertex locked: the cheapest edge costs infinity and nothing happens.
    fan.locked = {0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(ByCount(fan, 0), fan.indices);
    const Mesh torus = Torus(8, 6);
    Mesh lockedTorus = torus;
    for (u32 v = 0; v < torus.vertices.size(); ++v) lockedTorus.locked.push_back(v);
    EXPECT_EQ(ByCount(lockedTorus, 0), torus.indices);
    // The limit is huge but finite, so the infinite cost of an edge with two locked ends still
    // lies above it.
    EXPECT_EQ(ByError(lockedTorus, 1e30f), torus.indices);
}

TEST(GrMeshReduceTest, EqualCostsRemoveTheEndOfTheFirstUse) {
    // A flat square without border planes: every collapse costs 0, and the first edge made is on top.
    Mesh square;
    square.format = FORMAT_POSITION;
    square.vertices = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {0, 1, 0, 0, 0}};
    struct Case {
        std::vector<u16> in, out;
    };
    const Case cases[] = {
        {{0, 1, 2, 0, 2, 3}, {0, 2, 3}},  // edge 0-1: vertex 1 goes with the first triangle
        {{1, 0, 3, 1, 3, 2}, {1, 3, 2}},  // edge 1-0: vertex 0 goes (removing 1 would leave 0, 3, 2)
    };
    for (const Case& c : cases) {
        square.indices = c.in;
        // Collapsing 1 into 0 turns triangle 0, 1, 2 into 0, 0, 2, which drops out and leaves 0,
        // 2, 3. The comparison covers the order of the corners too. The weight 0 is what makes all
        // costs equal.
        EXPECT_EQ(ByCount(square, 0, nullptr, 0.0f), c.out);
    }
}

TEST(GrMeshReduceTest, FlippingCollapseIsDearerNotForbidden) {
    // A flat five-pointed star around a free centre: moving the centre onto any point of the star
    // flips or flattens a face; everything else is locked, so the collapse still happens.
    Mesh star;
    star.format = FORMAT_POSITION;
    star.vertices.push_back({0, 0, 0, 0, 0});
    for (u32 k = 0; k < 10; ++k) {
        // Points at distance 4 and notches at distance 1 alternate, which makes the outline
        // concave.
        const float a = 6.2831853f * float(k) / 10.0f, r = k % 2 ? 1.0f : 4.0f;
        star.vertices.push_back({r * std::cos(a), r * std::sin(a), 0, 0, 0});
        star.locked.push_back(k + 1);
    }
    for (u16 k = 0; k < 10; ++k) star.indices.insert(star.indices.end(), {0, u16(1 + k), u16(1 + (k + 1) % 10)});
    // Only edges from the centre have a free end. One collapse takes two of the ten triangles,
    // which meets the target of 8.
    const std::vector<u16> out = ByCount(star, 8);
    EXPECT_EQ(out.size(), 24u);
    EXPECT_FALSE(Uses(out, 0));
}

TEST(GrMeshReduceTest, TextureTermOnlyWithTextureCoordinates) {
    // The ring's texture coordinates lie far from the centre's: with them the centre's collapse costs
    // more than the limit, without them nothing on the plane costs anything.
    Mesh fan = Fan();
    // The ring gets u from 50 to 300 while the centre keeps 0.5. Positions are untouched, so the
    // two runs below differ only in whether the format lets the reducer see the coordinates.
    for (u32 k = 1; k < 7; ++k) fan.vertices[k].u = 50.0f * float(k);
    fan.locked = {1, 2, 3, 4, 5, 6};
    fan.format = FORMAT_POSITION;
    EXPECT_EQ(ByError(fan, 1e-3f).size(), 12u);
    fan.format = FORMAT_TEXTURED;
    EXPECT_EQ(ByError(fan, 1e-3f), fan.indices);
}

TEST(GrMeshReduceTest, DegenerateAndDuplicatedTrianglesNeitherLoopNorFail) {
    Mesh m = Torus(8, 6);
    const size_t clean = m.indices.size();
    // One triangle twice, one with two equal corners and one with all three equal.
    m.indices.insert(m.indices.end(), {0, 1, 2, 0, 1, 2, 3, 3, 4, 5, 5, 5});
    m.indices.insert(m.indices.end(), m.indices.begin(), m.indices.begin() + 6);
    bool ok = false;
    const std::vector<u16> out = ByCount(m, 0, &ok);
    EXPECT_TRUE(ok);
    // Only a smaller size and valid indices are asked for; repeated corners in the result are not
    // ruled out here.
    EXPECT_LT(out.size(), clean);
    for (u16 i : out) EXPECT_LT(i, m.vertices.size());
    EXPECT_LE(ByError(m, 1e30f).size(), m.indices.size());
}

TEST(GrMeshReduceTest, MeshesItCannotTakeAppendNothing) {
    const Mesh fan = Fan();
    const std::vector<float> data = Packed(fan);
    // The second one stays as constructed, with no edges for the fan's 18 indices, just as a
    // refused build would leave it.
    MeshAdjacency adj, empty;
    MeshReduceAdjBuild(12, u32(fan.vertices.size()), data.data(), u32(fan.indices.size()), fan.indices.data(),
                       TOLERANCE, &adj);
    MeshAdjacency badGroup;
    // The edges are copied from the good adjacency so that the groups alone are at fault: the run
    // claims three members and one follows.
    badGroup.edges = adj.edges;
    badGroup.groups.Push(3);
    badGroup.groups.Push(1);
    const std::vector<u16> badIndex = {0, 1, 7};
    const u32 lockedOut[] = {7};
    struct Case {
        const char* what;
        u32 format, vertexCount, indexCount;
        const u16* indices;
        u32 lockedCount;
        const u32* locked;
        const MeshAdjacency* adj;
    };
    // With 7 vertices the valid numbers are 0 to 6, so the 7 in the bad index and locked lists is
    // the first one beyond the end.
    const u32 n = u32(fan.vertices.size()), i = u32(fan.indices.size());
    const Case cases[] = {
        {"no position", 0x100, n, i, fan.indices.data(), 0, nullptr, &adj},
        {"no vertex", FORMAT_POSITION, 0, i, fan.indices.data(), 0, nullptr, &adj},
        {"index count 0", FORMAT_POSITION, n, 0, fan.indices.data(), 0, nullptr, &adj},
        {"index count 4", FORMAT_POSITION, n, 4, fan.indices.data(), 0, nullptr, &adj},
        {"index 7", FORMAT_POSITION, n, 3, badIndex.data(), 0, nullptr, &adj},
        {"locked 7", FORMAT_POSITION, n, i, fan.indices.data(), 1, lockedOut, &adj},
        {"refused adjacency", FORMAT_POSITION, n, i, fan.indices.data(), 0, nullptr, &empty},
        {"group beyond its run", FORMAT_POSITION, n, i, fan.indices.data(), 0, nullptr, &badGroup},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Array<u16> out;
        // Results are appended to the caller's array. The entry 42 shows that a refusal neither
        // adds to the array nor clears it, through both calls in turn.
        out.Push(42);
        EXPECT_FALSE(MeshReduceByCount(c.format, c.vertexCount, data.data(), c.indexCount, c.indices, c.lockedCount,
                                       c.locked, *c.adj, 0, WEIGHT, WEIGHT, &out))
            << c.what;
        EXPECT_FALSE(MeshReduceByError(c.format, c.vertexCount, data.data(), c.indexCount, c.indices, c.lockedCount,
                                       c.locked, *c.adj, 1.0f, WEIGHT, WEIGHT, &out))
            << c.what;
        EXPECT_EQ(out.Count(), 1u) << c.what;
        EXPECT_NE(log.All().find(u"MeshReduceByCount: mesh refused"), std::u16string::npos) << c.what;
        EXPECT_NE(log.All().find(u"MeshReduceByError: mesh refused"), std::u16string::npos) << c.what;
    }
}

}  // namespace

namespace {

// A torus whose last column repeats the first's positions with other texture coordinates: a seam
// closed only by welding.
Mesh SeamTorus(u32 ring, u32 tube) {
    Mesh m;
    m.format = FORMAT_TEXTURED;
    // One column more than the ring has, so the numbers from ring * tube on are copies of 0 to
    // tube - 1.
    for (u32 i = 0; i <= ring; ++i) {
        for (u32 j = 0; j < tube; ++j) {
            // The remainder gives the last column the very angle of the first, so the copied
            // positions are bit for bit equal. Only u differs, 0 on one side and 1 on the other.
            const float a = 6.2831853f * float(i % ring) / float(ring), b = 6.2831853f * float(j) / float(tube);
            const float r = 10.0f + 3.0f * std::cos(b);
            m.vertices.push_back({r * std::cos(a), r * std::sin(a), 3.0f * std::sin(b), float(i) / float(ring),
                                  float(j) / float(tube)});
        }
    }
    for (u32 i = 0; i < ring; ++i) {
        for (u32 j = 0; j < tube; ++j) {
            // No remainder over the ring here, unlike in Torus: the last cells refer to the copied
            // column. Around the tube the indices still wrap.
            const u16 p = u16(i * tube + j), q = u16((i + 1) * tube + j);
            const u16 pn = u16(i * tube + (j + 1) % tube), qn = u16((i + 1) * tube + (j + 1) % tube);
            m.indices.insert(m.indices.end(), {p, q, qn, p, qn, pn});
        }
    }
    return m;
}

TEST(GrMeshReduceTest, SeamCopiesCollapseTogetherAndTheSurfaceStaysClosed) {
    const Mesh m = SeamTorus(16, 8);
    const u32 ring = 16, tube = 8;
    bool ok = false;
    // The target is 128 of 256 triangles.
    const std::vector<u16> out = ByCount(m, u32(m.indices.size() / 6), &ok);
    EXPECT_TRUE(ok);
    EXPECT_LT(out.size(), m.indices.size());
    ExpectSoundTriangles(out, m.vertices.size());
    // Through the weld (last column = first) every edge still has exactly two opposite uses.
    const auto weld = [&](u16 v) { return u16(v >= ring * tube ? v - ring * tube : v); };
    // With 16 times 8 vertices before the copies, vertex 130 counts as vertex 2. Without that
    // mapping the edges along the seam would lack an opposite use.
    std::vector<std::pair<u16, u16>> directed;
    for (size_t t = 0; t < out.size(); t += 3)
        for (u32 k = 0; k < 3; ++k) directed.emplace_back(weld(out[t + k]), weld(out[t + (k + 1) % 3]));
    std::sort(directed.begin(), directed.end());
    EXPECT_EQ(std::adjacent_find(directed.begin(), directed.end()), directed.end());
    for (const auto& [a, b] : directed)
        EXPECT_TRUE(std::binary_search(directed.begin(), directed.end(), std::make_pair(b, a))) << a << "-" << b;
}

}  // namespace
