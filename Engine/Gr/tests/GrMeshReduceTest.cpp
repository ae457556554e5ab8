// Mesh adjacency: welding by cells, neighbours through welded positions and through indices, the
// coincident groups and the refusal of meshes the reducer cannot take.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Gr/GrMeshReduce.h"

namespace {

constexpr float TOLERANCE = 0.1f;

struct Vertex {
    float x, y, z, u, v;
};

u32 Build(const std::vector<Vertex>& vertices, const std::vector<u16>& indices, MeshAdjacency* adj) {
    return MeshReduceAdjBuild(sizeof(Vertex), u32(vertices.size()), vertices.data(), u32(indices.size()),
                              indices.data(), TOLERANCE, adj);
}

std::vector<u16> Groups(const MeshAdjacency& adj) { return std::vector<u16>(adj.groups.begin(), adj.groups.end()); }

TEST(GrMeshAdjTest, NeighboursThroughWeldedPositionsAndThroughIndices) {
    // Two triangles over a square; the second uses a copy of vertex 2 (a texture seam).
    const std::vector<Vertex> v = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 1, 0, 1, 1}, {0, 1, 0, 0, 1},
                                   {1, 1, 0, 5, 5}};
    const std::vector<u16> seam = {0, 1, 2, 0, 4, 3};
    MeshAdjacency adj;
    EXPECT_EQ(Build(v, seam, &adj), 0u);
    ASSERT_EQ(adj.edges.Count(), 6u);
    EXPECT_EQ(adj.edges[2].welded, 1);  // 2-0 meets 0-4 through the weld of 2 and 4
    EXPECT_EQ(adj.edges[2].index, MESH_ADJ_NONE);
    EXPECT_EQ(adj.edges[3].welded, 0);
    EXPECT_EQ(adj.edges[0].welded, MESH_ADJ_NONE);
    EXPECT_EQ(Groups(adj), (std::vector<u16>{2, 4, 2}));  // most recently welded first
    // Shared indices: both kinds agree.
    EXPECT_EQ(Build(v, {0, 1, 2, 0, 2, 3}, &adj), 0u);
    EXPECT_EQ(adj.edges[2].welded, 1);
    EXPECT_EQ(adj.edges[2].index, 1);
    EXPECT_EQ(adj.edges[3].index, 0);
}

TEST(GrMeshAdjTest, DuplicatedTriangleAnswers1) {
    const std::vector<Vertex> v = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}};
    MeshAdjacency adj;
    EXPECT_EQ(Build(v, {0, 1, 2, 0, 1, 2}, &adj), 1u);
    EXPECT_EQ(adj.edges.Count(), 6u);
    // Degenerate triangles neither loop nor fail.
    EXPECT_EQ(Build(v, {0, 0, 0}, &adj), 1u);
    EXPECT_EQ(Build(v, {0, 1, 1}, &adj), 0u);
}

TEST(GrMeshAdjTest, WeldingLooksOnlyInItsCellAndTheTwoAbove) {
    // Cell 1.0: 0.98 is stored under -1 and 1.02 looks in 0, 1 and 2 only.
    MeshAdjacency adj;
    const std::vector<u16> tri = {0, 1, 2};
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
    struct Case {
        const char* what;
        u32 stride, vertexCount, indexCount;
        std::vector<u16> indices;
        std::vector<Vertex> vertices;
    };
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
