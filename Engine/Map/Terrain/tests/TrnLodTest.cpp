#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Engine/Map/Terrain/tests/TrnMeshFixture.h"

using trntest::MeshTerrain;
using trntest::Tri;

namespace {

// A camera this far above every corner gives metrics above 64 / 0.6666667: the desired size is
// the patch's own. Metrics of a camera on a corner of a flat map stay below 1.5 (e = 0) only
// within a few thousand units, so the choice tests take the metric from the corners directly.
constexpr float HIGH = -1e5f;

struct LodFixture : ::testing::Test {
    MeshTerrain mesh;
    void Make(u32 nx, u32 ny, const std::function<float(u32, u32)>& h) { mesh.Create(nx, ny, h); }
    void TearDown() override {
        mesh.Destroy();
        EXPECT_EQ(0u, TrnSideSetLiveCount());
    }
    TrnChunk* C(u32 i = 0, u32 j = 0) { return mesh.At(i, j); }
    // A camera whose corner metrics are all below 1.5: just above the chunk's middle.
    Vec3 Close(const TrnChunk* c) { return {c->originX + 1536, c->originY - 1536, -10}; }
};

float Flat(u32, u32) {
    return 0;
}

}  // namespace

TEST_F(LodFixture, DistanceClass) {
    Make(1, 1, Flat);
    TrnChunk* c = C();
    struct Case {
        float x, y;
        u32 detail, cls;
    } cases[] = {
        {1000, 1000, 0, 0},
        {-1535.6929f, 10, 0, 0},
        {-(1535.6929f + 3072.01f), 10, 0, 2},
        {10, 3072 + 1535.6929f + 6144.5f, 0, 3},
        {-1e30f, 1e30f, 0, 3},  // far away: the quotient is clamped before its conversion
        {-3071.6929f, 10, 3, 0},
        {-3071.6929f - 1, 10, 3, 1},
    };
    for (const Case& k : cases) {
        mesh.terrain.texSet.detail = k.detail;
        TrnChunkDistanceClass(c, &mesh.terrain, {k.x, k.y, 0});
        EXPECT_EQ(k.cls, c->distanceClass) << k.x << " " << k.y;
    }
    EXPECT_EQ(0.0f, (TrnChunkDistanceClass(c, &mesh.terrain, {5, 5, 0}), c->cameraDistance));
}

TEST_F(LodFixture, DistanceClassFlagsAndResults) {
    Make(1, 1, Flat);
    TrnChunk* c = C();
    const Vec3 inside = {100, 100, 0}, far = {-20000, 100, 0};
    // Texture detail 3: entering class 0 asks for near-detail geometry once.
    mesh.terrain.texSet.detail = 3;
    c->flags = TRN_CHUNK_LOADED;
    c->distanceClass = 2;
    EXPECT_EQ(1u, TrnChunkDistanceClass(c, &mesh.terrain, inside));
    EXPECT_EQ(TRN_CHUNK_LOADED | TRN_CHUNK_NEAR_WAITING | TRN_CHUNK_NEAR_GEOMETRY | TRN_CHUNK_NEAR, c->flags);
    EXPECT_EQ(0u, TrnChunkDistanceClass(c, &mesh.terrain, inside));
    // Already with near-detail geometry: no waiting flag.
    c->flags = TRN_CHUNK_LOADED | TRN_CHUNK_NEAR_GEOMETRY;
    EXPECT_EQ(1u, TrnChunkDistanceClass(c, &mesh.terrain, inside));
    EXPECT_EQ(TRN_CHUNK_LOADED | TRN_CHUNK_NEAR_GEOMETRY | TRN_CHUNK_NEAR, c->flags);
    // Leaving: flags cleared, 1 because it was near.
    EXPECT_EQ(1u, TrnChunkDistanceClass(c, &mesh.terrain, far));
    EXPECT_EQ(u32(TRN_CHUNK_LOADED), c->flags);
    EXPECT_EQ(0u, TrnChunkDistanceClass(c, &mesh.terrain, far));
    EXPECT_EQ(2u, TrnChunkDistanceClass(c, &mesh.terrain, {-7000, 100, 0}));
    // Detail 0: near chunks get full resolution only, the result tells class changes.
    mesh.terrain.texSet.detail = 0;
    c->flags = TRN_CHUNK_LOADED | TRN_CHUNK_NEAR_WAITING | TRN_CHUNK_NEAR_GEOMETRY;
    EXPECT_EQ(2u, TrnChunkDistanceClass(c, &mesh.terrain, inside));
    EXPECT_EQ(TRN_CHUNK_LOADED | TRN_CHUNK_NEAR, c->flags);
    EXPECT_EQ(0u, TrnChunkDistanceClass(c, &mesh.terrain, inside));
    EXPECT_EQ(2u, TrnChunkDistanceClass(c, &mesh.terrain, far));
    EXPECT_EQ(u32(TRN_CHUNK_LOADED), c->flags);
}

TEST_F(LodFixture, PatchDataOnPlanesAndLowestVertex) {
    Make(2, 1, [](u32 x, u32 y) { return 3.5f * float(x) - 7.25f * float(y) + 100; });
    for (u32 i = 0; i < 2; ++i)
        for (u32 p = 0; p < TRN_SPLITTABLE_PATCHES; ++p) EXPECT_EQ(0, C(i)->roughness[p]) << p;
    // Lowest (most negative z) is the south-west corner of each patch.
    const TrnMeshTables& t = TrnTableInit();
    u16 lowest[TRN_SPLITTABLE_PATCHES];
    std::memcpy(lowest, C(1)->work, sizeof(lowest));
    for (u32 p : {0u, 3u, 100u, 340u}) {
        const TrnPatchInfo& info = t.patches[p];
        EXPECT_EQ(t.vertexAt[33 * (info.y + info.size) + info.x], lowest[p]) << p;
    }
    EXPECT_EQ(100 + 3.5f * 64, C(1)->maxHeight);
    EXPECT_EQ(100 + 3.5f * 32 - 7.25f * 32, C(1)->minHeight);
}

TEST_F(LodFixture, LowestVertexKeepsTheFirstOfEqualHeights) {
    Make(1, 1, [](u32 x, u32 y) {
        return (x == 5 && y == 5) || (x == 6 && y == 5) || (x == 5 && y == 6) ? -20.0f : 0.0f;
    });
    u16 lowest[TRN_SPLITTABLE_PATCHES];
    std::memcpy(lowest, C()->work, sizeof(lowest));
    const TrnMeshTables& t = TrnTableInit();
    const u16 first = t.vertexAt[33 * 5 + 5];
    // Every patch holding (5, 5) keeps it; the size-2 patch at (6, 4) finds (6, 5) first.
    for (u32 p : {0u, 1u, 5u, TrnPatchAt(4, 4, 4), TrnPatchAt(2, 4, 4)}) EXPECT_EQ(first, lowest[p]) << p;
    EXPECT_EQ(t.vertexAt[33 * 5 + 6], lowest[TrnPatchAt(2, 6, 4)]);
    EXPECT_EQ(t.vertexAt[33 * 6 + 5], lowest[TrnPatchAt(2, 4, 6)]);
    // A bump raises the roughness of the patches around it, not of those far away.
    EXPECT_GT(C()->roughness[TrnPatchAt(4, 4, 4)], 0);
    EXPECT_EQ(0, C()->roughness[TrnPatchAt(4, 24, 24)]);
}

namespace {

void SetRoughness(TrnChunk* c, const std::function<u8(u32)>& r) {
    for (u32 p = 0; p < TRN_SPLITTABLE_PATCHES; ++p) c->roughness[p] = r(p);
}

u32 Choose(TrnChunk* c, const Vec3& camera, u32* sides) {
    TrnBoxCopy(&c->boxes[1], &c->boxes[0]);
    return TrnLodChoose(c, camera, sides);
}

}  // namespace

TEST_F(LodFixture, ChoiceFromRoughness) {
    Make(1, 1, Flat);
    TrnChunk* c = C();
    const Vec3 close = Close(c);
    u32 sides = 0;
    SetRoughness(c, [](u32) { return 0; });
    EXPECT_EQ(0u, Choose(c, close, &sides));
    EXPECT_EQ(1u, c->boxes[0].leafCount);
    EXPECT_EQ(0u, sides);
    SetRoughness(c, [](u32) { return 7; });
    EXPECT_EQ(1u, Choose(c, close, &sides));
    EXPECT_EQ(1024u, c->boxes[0].leafCount);
    EXPECT_EQ(15u, sides);
    // Back to flat: everything merges, every side changes.
    SetRoughness(c, [](u32) { return 0; });
    EXPECT_EQ(1u, Choose(c, close, &sides));
    EXPECT_EQ(1u, c->boxes[0].leafCount);
    EXPECT_EQ(15u, sides);
    // Siblings within 6 of the parent merge; one more than 6 below stops the merge there.
    SetRoughness(c, [](u32 p) { return p >= 85 ? 6 : p >= 21 ? 12 : p >= 5 ? 18 : p >= 1 ? 24 : 30; });
    Choose(c, close, &sides);
    EXPECT_EQ(1u, c->boxes[0].leafCount);
    c->roughness[0] = 31;  // 7 above patches 1 .. 4
    Choose(c, close, &sides);
    EXPECT_EQ(4u, c->boxes[0].leafCount);
}

TEST_F(LodFixture, RoughPatchAtItsDesiredSizeSplitsOnceMore) {
    Make(1, 1, Flat);
    TrnChunk* c = C();
    const Vec3 high = {c->originX + 1536, c->originY - 1536, HIGH};
    u32 sides = 0;
    SetRoughness(c, [](u32 p) { return p == 0 ? 40 : 0; });
    EXPECT_EQ(0u, Choose(c, high, &sides));
    EXPECT_EQ(1u, c->boxes[0].leafCount);
    SetRoughness(c, [](u32 p) { return p == 0 || p == 3 ? 41 : 0; });
    EXPECT_EQ(1u, Choose(c, high, &sides));
    EXPECT_EQ(7u, c->boxes[0].leafCount);
    EXPECT_EQ(1u, TrnBoxPatchSplit(&c->boxes[0], 3));
    EXPECT_EQ(15u, sides);
}

TEST_F(LodFixture, UpdateListsChangedChunksAndSides) {
    Make(3, 1, Flat);
    TrnChunk* mid = C(1);
    for (u32 i = 0; i < 3; ++i) C(i)->flags &= ~TRN_CHUNK_NEVER_TRIANGULATED;
    // A near chunk that is already full: no change, no sides.
    mid->flags |= TRN_CHUNK_NEAR;
    TrnBoxSetFull(&mid->boxes[0]);
    TrnLodUpdateChunk(mid, Close(mid), &mesh.changed);
    EXPECT_EQ(0u, mesh.changed.Count());
    EXPECT_EQ(&mid->boxes[0], mid->box);
    EXPECT_FALSE(mid->flags & TRN_CHUNK_LISTED_TRIANGULATE);
    // Leaving full resolution changes the tree on every side: both neighbours follow it.
    mid->flags &= ~TRN_CHUNK_NEAR;
    TrnLodUpdateChunk(mid, Close(mid), &mesh.changed);
    ASSERT_EQ(3u, mesh.changed.Count());
    EXPECT_EQ(1u, mesh.changed[0].cx);
    EXPECT_EQ(0u, mesh.changed[1].cx);
    EXPECT_EQ(2u, mesh.changed[2].cx);
    EXPECT_EQ(&mid->boxes[1], mid->box);  // the previous state is drawn meanwhile
    // A forced change lists the chunk even when its tree stays.
    mesh.Decimate();
    C(0)->flags |= TRN_CHUNK_FORCE_CHANGE;
    TrnLodUpdateChunk(C(0), Close(C(0)), &mesh.changed);
    EXPECT_EQ(1u, mesh.changed.Count());
    EXPECT_FALSE(C(0)->flags & TRN_CHUNK_FORCE_CHANGE);
    mesh.Decimate();
    // Listed sides left over would be the program's own fault.
    C(0)->listedSides = 2;
    EXPECT_DEATH(TrnLodUpdateChunk(C(0), Close(C(0)), &mesh.changed), "");
    C(0)->listedSides = 0;
}
