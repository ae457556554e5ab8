/*
 * Checks the vertex data, geosets and models that single chunks get, on a fresh terrain of 2 x 2
 * chunks for each test. The tests mark a chunk loaded by hand and call the update's steps directly
 * in the order they depend on: fill a vertex buffer, create pending geometry from it, set a
 * pending material, swap both in. The vertex buffers belong to the terrain's update state and not
 * to a chunk, so the geometry has to be created before another chunk is filled. Expected heights
 * and slopes come from one closed formula, worked out apart from the code under test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Terrain/tests/TrnUpdateFixture.h"

namespace {

using trntest::UpdateWorld;

// Distinct slopes each way, so a swapped or mis-signed difference shows.
float Slopes(u32 x, u32 y) {
    return -100.0f - 0.5f * float(x * x) + 3.0f * float(y) - 0.25f * float(x * y);
}

struct GeoWorld : ::testing::Test {
    UpdateWorld w;
    void SetUp() override {
        // Ground index 1 lies where (x + 2y) % 3 is 0. The four corners of a cell give s, s + 1, s
        // + 2 and s + 3, so each cell has both ground indices among its corners and needs
        // blending.
        w.Create(2, 2, Slopes, 2, [](u32 x, u32 y) { return u8((x + 2 * y) % 3 == 0); });
    }
    // Height at a terrain sample, clamped to 0..64 (2 chunks of 32 cells), so the edge sample
    // stands in for a neighbour beyond it: H(-1, 0) is H(0, 0) = -100. Signed arguments let x - 1
    // at x = 0 arrive as -1 and be clamped, where an unsigned one would wrap.
    float H(i64 x, i64 y) {
        const i64 last = 64;
        x = x < 0 ? 0 : x > last ? last : x;
        y = y < 0 ? 0 : y > last ? last : y;
        return Slopes(u32(x), u32(y));
    }
    // Stands in for the build task: the origin and the loaded flag are set by hand, so a test can
    // call one fill on its own without pumping queues.
    TrnChunk* Loaded(u32 cx, u32 cy) {
        TrnChunk* c = TrnChunkAcquire(&w.terrain.chunks, cx, cy);
        TrnChunkSetOrigin(c, cx, cy, w.terrain.rect);
        c->flags |= TRN_CHUNK_LOADED;
        return c;
    }
    static HandleRecord* Material(HandleRecord* texture) {
        const u32 ops[1] = {0}, flags[1] = {0};
        return GrMaterialCreate(1, &texture, ops, flags, nullptr, nullptr, 0, 0);
    }
    static void Floats(const u8* at, float* out, u32 n) { std::memcpy(out, at, n * sizeof(float)); }
};

TEST_F(GeoWorld, SharedVerticesHoldPositionNormalAndTableCoordinatesByVertexNumber) {
    const TrnMeshTables& tables = TrnTableInit();
    struct Case {
        u32 cx, cy, i, j;
    };
    // Inner samples, the terrain's west and north edges, and the south-east corner of the last chunk,
    // which stands in for its own missing east and south neighbours.
    const Case cases[] = {{0, 0, 5, 7},   {0, 0, 0, 0},   {0, 1, 0, 12}, {1, 0, 20, 0},
                          {1, 1, 32, 32}, {1, 1, 31, 32}, {0, 0, 32, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cx << "," << c.cy << " " << c.i << "," << c.j);
        TrnChunk* chunk = Loaded(c.cx, c.cy);
        TrnFillSharedVertices(&w.terrain, chunk);
        // Vertices are not stored row by row, so the table turns sample (i, j) into its vertex
        // number. A row has 33 entries because 32 cells have 33 corners.
        const u32 n = tables.vertexAt[33 * c.j + c.i];
        float r[8];
        Floats(w.update.sharedVertices + n * TRN_SHARED_VERTEX_BYTES, r, 8);
        const i64 x = 32 * c.cx + c.i, y = 32 * c.cy + c.j;
        EXPECT_FLOAT_EQ(r[0], 3072.0f * float(c.cx) + 96.0f * float(c.i));
        EXPECT_FLOAT_EQ(r[1], 6144.0f - 3072.0f * float(c.cy) - 96.0f * float(c.j));
        EXPECT_FLOAT_EQ(r[2], H(x, y));
        // The normal is twice (dz/dx, dz/dy, -1): a central difference spans 192 units, so
        // dividing by 96 doubles the slope and z becomes -2. At sample (0, 0) the west neighbour
        // is missing, and x is (H(1, 0) - H(0, 0)) / 96 = -0.5 / 96. The y difference is taken the
        // other way round because rows count against world y.
        EXPECT_FLOAT_EQ(r[3], (H(x + 1, y) - H(x - 1, y)) / 96.0f);
        EXPECT_FLOAT_EQ(r[4], (H(x, y - 1) - H(x, y + 1)) / 96.0f);
        EXPECT_FLOAT_EQ(r[5], -2.0f);
        EXPECT_FLOAT_EQ(r[6], tables.texCoord[c.i]);
        EXPECT_FLOAT_EQ(r[7], tables.texCoord[c.j]);
    }
}

TEST_F(GeoWorld, RefillingTheChunkTheBufferHoldsDoesNothing) {
    TrnChunk* chunk = Loaded(1, 0);
    TrnFillSharedVertices(&w.terrain, chunk);
    // The flipped byte is a marker. If the second fill rewrote the buffer, `kept` would be the
    // true byte, and the last fill, forced by loading another chunk in between, would produce it
    // again and fail the check.
    w.update.sharedVertices[0] ^= 0xFF;
    TrnFillSharedVertices(&w.terrain, chunk);
    const u8 kept = w.update.sharedVertices[0];
    TrnFillSharedVertices(&w.terrain, Loaded(0, 0));
    TrnFillSharedVertices(&w.terrain, chunk);
    EXPECT_NE(w.update.sharedVertices[0], kept);
}

TEST_F(GeoWorld, NearVerticesAreCellCornersWithBlendDataAndSampleNormals) {
    TrnChunk* chunk = Loaded(1, 1);
    TrnFillNearVertices(&w.terrain, chunk);
    ASSERT_NE(w.update.nearVertices, nullptr);
    // The blend data the texture set gives for the same cells, in the same order.
    TrnTexSet* set = &w.terrain.texSet;
    // Sort and seed for chunk (1, 1) before asking for layers: both prepare state in the texture
    // set, and the loop below reads cornerOrder from it.
    TrnTexSortCorners(set, &w.terrain, 1, 1);
    TrnTexSeedVariants(set, 1, 1);
    std::vector<u8> expected(4 * TRN_CELL_VERTEX_BYTES);
    std::vector<float> normals(1089 * 3);
    TrnChunkNormals(&w.terrain, chunk, normals.data());
    for (u32 cell = 0; cell < TRN_CELLS; ++cell) {
        const u32 i = cell % 32, j = cell / 32;
        // Bit 0 of k steps east and bit 1 south. Cell 33 is i = 1, j = 1, and its corner 2 is
        // chunk sample (1, 2), terrain sample (33, 34).
        u8 corners[4];
        for (u32 k = 0; k < 4; ++k)
            corners[k] = *TrnGridSampleAt(&w.terrain.map.ground, 32 + i + (k & 1), 32 + j + (k >> 1));
        TrnTexCellLayers(set, &w.terrain, corners, set->cornerOrder[cell], 0, expected.data());
        for (u32 k = 0; k < 4; ++k) {
            const u8* r = w.update.nearVertices + (cell * 4 + k) * TRN_CELL_VERTEX_BYTES;
            const u32 ci = i + (k & 1), cj = j + (k >> 1);
            float f[14];
            Floats(r, f, 14);
            ASSERT_FLOAT_EQ(f[0], 3072.0f + 96.0f * float(ci)) << cell << " " << k;
            ASSERT_FLOAT_EQ(f[1], 3072.0f - 96.0f * float(cj));
            ASSERT_FLOAT_EQ(f[2], H(32 + ci, 32 + cj));
            ASSERT_EQ(std::memcmp(f + 3, &normals[3 * (33 * cj + ci)], 12), 0);
            // Bytes 24 to 47 hold the blend data. Position and normal come before it, and floats
            // 12 and 13, from byte 48 on, are the chunk-wide coordinates.
            ASSERT_EQ(std::memcmp(r + 24, expected.data() + k * TRN_CELL_VERTEX_BYTES + 24, 24), 0) << cell;
            ASSERT_FLOAT_EQ(f[12], float(ci) / 32.0f);
            ASSERT_FLOAT_EQ(f[13], float(cj) / 32.0f);
        }
    }
    // The south-east corner's normal uses itself for its missing east and south neighbours.
    const float* n = &normals[3 * 1088];
    // Entry 1088 = 33 * 32 + 32 is the last sample of the chunk, terrain sample (64, 64).
    EXPECT_FLOAT_EQ(n[0], (H(64, 64) - H(63, 64)) / 96.0f);
    EXPECT_FLOAT_EQ(n[1], (H(64, 63) - H(64, 64)) / 96.0f);
}

TEST_F(GeoWorld, PendingGeometryCopiesTheSharedBufferAndTakesTheNearBlock) {
    TrnChunk* shared = Loaded(0, 0);
    TrnFillSharedVertices(&w.terrain, shared);
    TrnCreatePendingGeometry(&w.terrain, shared);
    ASSERT_NE(shared->pendingGeometry, nullptr);
    EXPECT_FALSE(shared->flags & TRN_CHUNK_PENDING_NEAR_GEOMETRY);
    CGrGeoset* g = GrGeosetFromHandle(shared->pendingGeometry);
    EXPECT_EQ(GrGeosetGetVertexCount(g), TRN_MESH_VERTICES);
    // Shared geometry starts without indices, which are attached later, while the near geometry
    // below has its full set of quad indices at once.
    EXPECT_EQ(GrGeosetGetIndexCount(g), 0u);
    EXPECT_NE(w.update.sharedVertices, nullptr);

    TrnChunk* near = Loaded(1, 0);
    near->flags |= TRN_CHUNK_NEAR_GEOMETRY;
    TrnFillNearVertices(&w.terrain, near);
    TrnCreatePendingGeometry(&w.terrain, near);
    // The near block changes owner, so the update state must drop its pointer. The shared buffer
    // was only copied and stays.
    EXPECT_EQ(w.update.nearVertices, nullptr);
    EXPECT_TRUE(near->flags & TRN_CHUNK_PENDING_NEAR_GEOMETRY);
    g = GrGeosetFromHandle(near->pendingGeometry);
    EXPECT_EQ(GrGeosetGetVertexCount(g), TRN_NEAR_VERTICES);
    EXPECT_EQ(GrGeosetGetIndexCount(g), TRN_QUAD_INDICES);
}

TEST_F(GeoWorld, SwapInMakesAModelOnlyWhenGeometryAndMaterialAgreeInKind) {
    TrnChunk* c = Loaded(0, 0);
    TrnFillSharedVertices(&w.terrain, c);
    TrnCreatePendingGeometry(&w.terrain, c);
    c->flags |= TRN_CHUNK_LISTED_FINISHED | TRN_CHUNK_NEAR_WAITING;
    TrnChunkSwapIn(c, &w.terrain);
    EXPECT_EQ(c->model, nullptr);  // no material yet: both stay pending
    EXPECT_NE(c->pendingGeometry, nullptr);
    EXPECT_FALSE(c->flags & (TRN_CHUNK_LISTED_FINISHED | TRN_CHUNK_NEAR_WAITING));

    // A near-kind material with shared geometry: still no model.
    c->flags |= TRN_CHUNK_NEAR_GEOMETRY;
    HandleRecord* m = GrBuildColorTextureDefault(0xFF00FF00);
    HandleRecord* material = Material(m);
    // The material gets its kind from the chunk's near flag at the moment it is set, so the flag
    // is raised for this call alone.
    TrnChunkSetPendingMaterial(c, material);
    c->flags &= ~TRN_CHUNK_NEAR_GEOMETRY;
    TrnChunkSwapIn(c, &w.terrain);
    EXPECT_EQ(c->model, nullptr);

    // Set again with the flag clear, the same material now counts as shared and matches the
    // waiting geometry.
    TrnChunkSetPendingMaterial(c, material);
    TrnChunkSwapIn(c, &w.terrain);
    ASSERT_NE(c->model, nullptr);
    EXPECT_EQ(c->pendingGeometry, nullptr);
    EXPECT_EQ(c->pendingMaterial, nullptr);
    EXPECT_FALSE(c->flags & TRN_CHUNK_MODEL_NEAR);
    CGrModel* model = GrModelFromHandle(c->model);
    EXPECT_EQ(model->parts.Count(), 1u);
    EXPECT_EQ(model->layer, TRN_CHUNK_MODEL_LAYER);

    // Same kind again: the part is replaced and the model kept.
    HandleRecord* kept = c->model;
    // No material is pending this time: once a model exists, geometry of the same kind is swapped
    // in alone.
    TrnCreatePendingGeometry(&w.terrain, c);
    TrnChunkSwapIn(c, &w.terrain);
    EXPECT_EQ(c->model, kept);
    EXPECT_EQ(c->pendingGeometry, nullptr);
    HandleClose(material);
    HandleClose(m);
}

TEST_F(GeoWorld, TextureTransformPlacesTheChunkInTheMapWideTexture) {
    TrnChunk* c = Loaded(1, 0);
    TrnFillSharedVertices(&w.terrain, c);
    TrnCreatePendingGeometry(&w.terrain, c);
    HandleRecord* t = GrBuildColorTextureDefault(0xFF00FF00);
    HandleRecord* material = Material(t);
    TrnChunkSetPendingMaterial(c, material);
    // Has to be set before the swap-in, which makes the model and its texture transform.
    w.terrain.texSet.mode = 1;
    TrnChunkSwapIn(c, &w.terrain);
    ASSERT_NE(c->model, nullptr);
    CGrModel* model = GrModelFromHandle(c->model);
    ASSERT_GE(model->texTransforms.Count(), 1u);
    const GrMatrixRecord& m = model->texTransforms[0];
    // Texture (u, v) goes to (u / 2 + 1/2 - 1/128, v / 2 - 1/128).
    const auto apply = [&](float u, float v, u32 row) {
        // Row 0 gives u and row 1 gives v, with the offset in column 3. Mapping (0, 0) shows the
        // offset alone, and (1, 1) adds the scale of 1/2 that a map 2 chunks wide needs.
        return m.m[4 * row] * u + m.m[4 * row + 1] * v + m.m[4 * row + 3];
    };
    EXPECT_NEAR(apply(0, 0, 0), 0.5f - 1.0f / 128, 1e-6);
    EXPECT_NEAR(apply(0, 0, 1), -1.0f / 128, 1e-6);
    EXPECT_NEAR(apply(1, 1, 0), 1.0f - 1.0f / 128, 1e-6);
    EXPECT_NEAR(apply(1, 1, 1), 0.5f - 1.0f / 128, 1e-6);
    HandleClose(material);
    HandleClose(t);
}

}  // namespace
