/*
 * Tests that terrain chunks of differing detail are triangulated without gaps, overlaps or
 * T-junctions. A test either splits chosen patches by hand and runs the decimation stages, or
 * moves a camera and lets the mesh choose its own detail. Each chunk keeps two box trees, the
 * current and the new one, and four side sets that record splits reaching its borders. Those sets
 * carry a split to a neighbour, so the checks look across chunk borders as well as inside them.
 */
#include <gtest/gtest.h>

#include <random>

#include "Engine/Map/Terrain/tests/TrnMeshFixture.h"

using trntest::MeshTerrain;
using trntest::Tri;

namespace {

struct TriFixture : ::testing::Test {
    MeshTerrain mesh;
    void TearDown() override {
        mesh.Destroy();
        // Runs after the mesh is destroyed, so a side set that was not released shows up as a leak
        // in the test that caused it.
        EXPECT_EQ(0u, TrnSideSetLiveCount());
    }
    // Splits the listed patches of a chunk's new tree and runs the stages on it alone.
    void Tree(TrnChunk* c, std::initializer_list<u32> splits) {
        // The old tree moves to slot 1 and stays current through c->box while slot 0 is rebuilt.
        // Decimation then makes slot 0 current.
        TrnBoxCopy(&c->boxes[1], &c->boxes[0]);
        TrnBoxReset(&c->boxes[0]);
        // Parents must come before their children: patch p has children 4p + 1 to 4p + 4, so {0,
        // 1, 6} splits the root, then its first child, then that child's second child.
        for (u32 p : splits) TrnBoxSplit(&c->boxes[0], p);
        c->box = &c->boxes[1];
        c->flags |= TRN_CHUNK_LISTED_TRIANGULATE;
        mesh.changed.Push({c->cx, c->cy});
    }
    // Every chunk's triangles cover its cells once with one winding; no T-junction anywhere.
    void ExpectCrackFree() {
        std::vector<Tri> all;
        // Set by the first triangle found and kept across chunks, so the winding has to agree over
        // the whole terrain.
        i64 sign = 0;
        for (u32 j = 0; j < mesh.ny; ++j)
            for (u32 i = 0; i < mesh.nx; ++i) {
                const std::vector<Tri> tris = mesh.Triangles(i, j);
                i64 area2 = 0;
                for (const Tri& t : tris) {
                    const i64 c = trntest::Cross(t);
                    ASSERT_NE(0, c);
                    if (!sign) sign = c > 0 ? 1 : -1;
                    EXPECT_EQ(sign, c > 0 ? 1 : -1) << "winding in chunk " << i << "," << j;
                    area2 += c > 0 ? c : -c;
                }
                // The cross product is twice a triangle's area, and a chunk has 32 * 32 = 1024
                // cells. The sum alone could hide an overlap that makes up for a gap, hence the
                // count for each cell below.
                EXPECT_EQ(2 * 1024, area2) << i << "," << j;
                const std::vector<u32> hits = trntest::Coverage(tris, i32(32 * i), i32(32 * j));
                u32 wrong = 0;
                for (u32 h : hits) wrong += h != 1;
                EXPECT_EQ(0u, wrong) << i << "," << j;
                // Triangles are pooled over the chunks because a T-junction on a border shows only
                // when both sides are searched together.
                all.insert(all.end(), tris.begin(), tris.end());
            }
        Tri t{};
        const bool found = trntest::FindTJunction(all, &t);
        EXPECT_FALSE(found) << "T-junction in (" << t.x[0] << "," << t.y[0] << ") (" << t.x[1] << ","
                            << t.y[1] << ") (" << t.x[2] << "," << t.y[2] << ")";
    }
    bool HasVertex(const std::vector<Tri>& tris, i32 x, i32 y) {
        for (const Tri& t : tris)
            for (u32 k = 0; k < 3; ++k)
                if (t.x[k] == x && t.y[k] == y) return true;
        return false;
    }
};

float Flat(u32, u32) {
    return 0;
}

}  // namespace

TEST_F(TriFixture, LeavesBesideEqualLeavesAreTwoTriangles) {
    mesh.Create(1, 1, Flat);
    TrnChunk* c = mesh.At(0, 0);
    Tree(c, {0});
    mesh.Decimate();
    EXPECT_EQ(&c->boxes[0], c->box);
    // Splitting the root leaves four leaves of two triangles each, so 8 triangles and 24 indices.
    EXPECT_EQ(8u * 3, c->indexCount);
    EXPECT_EQ(8u, c->triangleCount);
    EXPECT_FALSE(c->flags & (TRN_CHUNK_LISTED_TRIANGULATE | TRN_CHUNK_NEVER_TRIANGULATED));
    u16 one[12];
    EXPECT_EQ(6u, TrnLeafEmit(c, 1, one));
    ExpectCrackFree();
}

TEST_F(TriFixture, CoarseLeafGainsTheMidpointOfAFinerNeighbour) {
    mesh.Create(1, 1, Flat);
    TrnChunk* c = mesh.At(0, 0);
    // Leaf 5 (size 8 at (0, 0)) beside patch 6 (size 8 at (8, 0)) split into size 4.
    Tree(c, {0, 1, 6});
    mesh.Decimate();
    u16 out[TRN_FULL_INDICES];
    const u32 n = TrnLeafEmit(c, 5, out);
    std::vector<Tri> tris;
    for (u32 k = 0; k < n; k += 3) {
        Tri t;
        for (u32 v = 0; v < 3; ++v) {
            t.x[v] = TrnTableInit().vertexX[out[k + v]];
            t.y[v] = TrnTableInit().vertexY[out[k + v]];
        }
        tris.push_back(t);
    }
    // The midpoint of the leaf's east edge, which runs from (8, 0) to (8, 8) and where the finer
    // patch has a corner.
    EXPECT_TRUE(HasVertex(tris, 8, 4));
    // The diagonal's other triangle splits too: the centre becomes a vertex, no T-junction.
    EXPECT_TRUE(HasVertex(tris, 4, 4));
    // The half with the east edge is cut at the centre and again at (8, 4), giving three
    // triangles; the other half is cut only at the centre, giving two.
    EXPECT_EQ(5u, tris.size());
    ExpectCrackFree();
}

TEST_F(TriFixture, FullAndNearDetailChunks) {
    mesh.Create(2, 1, Flat);
    TrnChunk* full = mesh.At(0, 0);
    TrnChunk* near = mesh.At(1, 0);
    full->flags |= TRN_CHUNK_NEAR;
    near->flags |= TRN_CHUNK_NEAR | TRN_CHUNK_NEAR_GEOMETRY;
    for (TrnChunk* c : {full, near}) TrnLodUpdateChunk(c, {3072, 1536, 0}, &mesh.changed);
    mesh.Decimate();
    // Full detail gives two triangles for each of the 32 * 32 cells. The chunk that also has near
    // geometry reports a fixed index count and holds no index array of its own.
    EXPECT_EQ(2048u * 3, full->indexCount);
    EXPECT_EQ(TRN_MESH_VERTICES, full->vertexRange);
    EXPECT_EQ(TRN_NEAR_INDEX_COUNT, near->indexCount);
    EXPECT_EQ(nullptr, near->indices);
}

TEST_F(TriFixture, WestEdgeNeverRecordsSideZero) {
    // The modulus gives uneven but repeatable heights from 0 to 2880, so neighbouring patches need
    // different detail.
    mesh.Create(2, 2, [](u32 x, u32 y) { return float((x * 7919 + y * 104729) % 97) * 30.0f; });
    for (float x : {10.0f, 3000.0f, 6000.0f})
        for (float z : {-100.0f, -9000.0f}) {
            mesh.Update({x, 3000, z});
            for (u32 j = 0; j < 2; ++j) {
                // Sides 0 to 3 are west, east, low y and high y. A side on the terrain's outer
                // border has no neighbour to receive splits, so its set has to stay empty.
                EXPECT_EQ(0u, mesh.At(0, j)->sideSets[0].count);
                EXPECT_EQ(0u, mesh.At(1, j)->sideSets[1].count);
            }
            EXPECT_EQ(0u, mesh.At(0, 0)->sideSets[2].count);
            EXPECT_EQ(0u, mesh.At(1, 1)->sideSets[3].count);
            ExpectCrackFree();
        }
}

TEST_F(TriFixture, LostSideSplitsListTheNeighbourAgain) {
    mesh.Create(2, 1, Flat);
    mesh.Update({-50000, 1536, -50000});
    TrnChunk* west = mesh.At(0, 0);
    TrnChunk* east = mesh.At(1, 0);
    ASSERT_EQ(0u, west->sideSets[1].count);
    // Plants a split that the flat chunk will not produce itself. Retriangulating then finds the
    // recorded set different from the new one and lists the eastern neighbour.
    TrnSideSetAdd(&west->sideSets[1], TrnPatchAt(2, 0, 4));
    west->flags |= TRN_CHUNK_LISTED_TRIANGULATE;
    mesh.changed.Push({0, 0});
    TrnChunkRetriangulate(west, 2, 1, &mesh.changed, &mesh.repairs);
    // Entry 0 is the western chunk pushed above; entry 1 is the neighbour added by the call.
    ASSERT_EQ(2u, mesh.changed.Count());
    EXPECT_EQ(1u, mesh.changed[1].cx);
    EXPECT_TRUE(east->flags & TRN_CHUNK_LISTED_TRIANGULATE);
    mesh.changed.Clear();
    // Cleared along with the list, so that a new listing of the eastern chunk would be visible
    // after the second call.
    east->flags &= ~TRN_CHUNK_LISTED_TRIANGULATE;
    // Unchanged sets list nobody.
    west->flags |= TRN_CHUNK_LISTED_TRIANGULATE;
    TrnChunkRetriangulate(west, 2, 1, &mesh.changed, &mesh.repairs);
    EXPECT_EQ(0u, mesh.changed.Count());
}

TEST_F(TriFixture, SplitsHeldForARetriangulatedNeighbourAreAppliedAgain) {
    mesh.Create(2, 1, Flat);
    TrnChunk* west = mesh.At(0, 0);
    TrnChunk* east = mesh.At(1, 0);
    // East's leaf at (0, 0) matches the finer patch south of it; the splits that takes reach its
    // west side at (0, 8), which the coarse western chunk must share.
    Tree(west, {});
    // Patch 13 is the 8-wide patch at (0, 16), just south of the 16-wide leaf at (0, 0). Splitting
    // it puts a vertex at (4, 16) on that leaf's edge.
    Tree(east, {0, 3, 13});
    mesh.Decimate();
    ExpectCrackFree();
    EXPECT_NE(0u, east->sideSets[0].count);
    const auto hasSharedVertex = [&] {
        for (const Tri& t : mesh.Triangles(0, 0))
            for (u32 k = 0; k < 3; ++k)
                if (t.x[k] == 32 && t.y[k] == 8) return true;
        return false;
    };
    EXPECT_TRUE(hasSharedVertex());
    // The western chunk changes on its far side only: the splits held for it come back.
    Tree(west, {0, 3});
    mesh.Decimate();
    EXPECT_TRUE(hasSharedVertex());
    ExpectCrackFree();
}

TEST_F(TriFixture, MisuseIsFatal) {
    mesh.Create(1, 1, Flat);
    TrnChunk* c = mesh.At(0, 0);
    // Death-test statements run in a child process, so the mesh here is unchanged and can still be
    // torn down normally. The empty pattern accepts whatever message is printed.
    EXPECT_DEATH(TrnChunkRetriangulate(c, 1, 1, &mesh.changed, &mesh.repairs), "");
    EXPECT_DEATH(TrnChunkBuildIndices(c), "");
    EXPECT_DEATH(TrnApplySideSplits(c, nullptr, 4, 1, 1, &mesh.repairs), "");
    u8 bits[512] = {3, 0};
    // Runs in the test process itself, so the changed bits carry over to the two death checks that
    // follow.
    TrnForceSplit(bits, 0, 0);
    EXPECT_EQ(0x0F, bits[0]);
    EXPECT_DEATH(TrnForceSplit(bits, 0, 0), "");  // already split
    EXPECT_DEATH(TrnForceSplit(bits, 0, 7), "");  // does not exist
}

// What a toy mesher fails: random heights, random cameras, leaf and chunk borders everywhere.
// Far jumps change most chunks at once; short steps change a few beside unchanged neighbours
// whose earlier splits must be applied again.
struct RandomTerrain : TriFixture {
    // The fixed seed makes a failing pass repeatable with the same library.
    std::mt19937 rng{1234567};
    std::uniform_real_distribution<float> unit{0.0f, 1.0f};
    void SetUp() override {
        std::vector<float> amp(16);
        // About half of the chunks are nearly flat and the rest have noise of up to 400, which
        // puts coarse and fine chunks side by side.
        for (float& a : amp) a = unit(rng) < 0.5f ? 2.0f : 400.0f * unit(rng);
        // Four chunks of 32 cells need 129 samples along each side.
        std::vector<float> noise(129 * 129);
        for (float& v : noise) v = unit(rng);
        mesh.Create(4, 4, [&](u32 x, u32 y) {
            // The last sample, 128, would give chunk 4, so it is clamped to chunk 3.
            const u32 cx = std::min(x / 32, 3u), cy = std::min(y / 32, 3u);
            return 300.0f * std::sin(float(x) * 0.1f) * std::cos(float(y) * 0.07f) +
                   amp[cy * 4 + cx] * noise[y * 129 + x];
        });
    }
    void Run(u32 passes, const std::function<Vec3()>& next) {
        for (u32 pass = 0; pass < passes; ++pass) {
            const Vec3 camera = next();
            mesh.Update(camera);
            ExpectCrackFree();
            // Stops at the first bad pass and reports its camera, since later passes build on the
            // mesh it left.
            if (HasFailure()) {
                ADD_FAILURE() << "pass " << pass << " camera " << camera.x << " " << camera.y << " "
                              << camera.z;
                return;
            }
        }
    }
};

TEST_F(RandomTerrain, JumpsStayCrackFree) {
    // Braced initialisers are evaluated left to right, so the three random draws go to x, y and z
    // in a fixed order.
    Run(10, [&] { return Vec3{unit(rng) * 16000 - 2000, unit(rng) * 16000 - 2000, -unit(rng) * 25000}; });
}

TEST_F(RandomTerrain, StepsStayCrackFree) {
    Vec3 camera = {6000, 6000, -3000};
    // The camera is captured by reference, so each step starts from the last position: at most
    // 1500 away in x and y and 2000 in z, before clamping.
    Run(16, [&] {
        camera.x = std::clamp(camera.x + (unit(rng) - 0.5f) * 3000, -1000.0f, 13000.0f);
        camera.y = std::clamp(camera.y + (unit(rng) - 0.5f) * 3000, -1000.0f, 13000.0f);
        camera.z = std::clamp(camera.z + (unit(rng) - 0.5f) * 4000, -12000.0f, -100.0f);
        return camera;
    });
}
