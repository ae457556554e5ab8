/*
 * Checks geosets from creation to ray queries, comparing their fields, callbacks and recorded
 * device commands with values worked out by hand. A geoset holds its own indices and points to a
 * counted vertex store that several geosets may share. Most tests go through the fixture, which
 * takes handles through Keep and resets the ray scratch after each test. Changes reach the
 * recorded commands only once the device is flushed, so tests that count commands clear the record
 * first and flush before reading it. The data check near the end needs no device and reports by
 * text, whereas misuse of the creating calls ends the process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrTestDevice.h"

namespace {

GR_TEST_ENVIRONMENT();

constexpr float INF = std::numeric_limits<float>::infinity();

class GrGeosetTest : public GrSceneFixture {
protected:
    // The ray scratch outlives the geosets and keeps its largest size. Without this reset, the
    // count of 300 expected after the brute force comparison would depend on which tests ran
    // earlier in the process.
    void TearDown() override {
        GrSceneFixture::TearDown();
        GrGeosetResetScratchForTest();
    }
    // Builds a position-only geoset with one section and hands the handle to Keep, so the tests
    // don't close it themselves. The winding in indices matters: the ray tests hit only triangles
    // that face the ray.
    HGrGeoset Make(const std::vector<Vec3>& positions, const std::vector<u16>& indices) {
        return Keep(GrGeosetCreate(u32(positions.size()), GR_FVF_POSITION, positions.data(), u32(indices.size()),
                                   indices.data(), 0));
    }
};

// Position then section index: format 0x3.
struct SectionVertex {
    // Twelve bytes of position and four of section make a 16 byte vertex. The order and size must
    // match format 0x3, because the arrays are passed as raw bytes and read by the stride of that
    // format.
    float p[3];
    u32 section;
};

// Places vertex i at x = i, since the size is read before the push. Bounds along x can therefore
// be worked out from the list of sections alone. Section numbers should not fall along the list,
// as the data check refuses that order.
std::vector<SectionVertex> Sectioned(const std::vector<u32>& sections) {
    std::vector<SectionVertex> v;
    for (u32 s : sections) v.push_back({{float(v.size()), 0, 0}, s});
    return v;
}

TEST_F(GrGeosetTest, SectionsAndTransformsComeFromTheVertices) {
    const auto v = Sectioned({0, 0, 1, 2, 2, 2});
    // The counts split the four transforms in order: section 0 takes 5 and 6, section 1 takes 0
    // and section 2 takes 2. The transform count is the highest index plus one, here 6 + 1 = 7,
    // not the length of the list.
    const u32 counts[3] = {2, 1, 1};
    const u32 transforms[4] = {5, 6, 0, 2};
    const u16 idx[3] = {0, 1, 2};
    CGrGeoset* g = GrGeosetFromHandle(Keep(GrGeosetCreateEx(6, 0x3, v.data(), 3, idx, 3, counts, 4, transforms, 0)));
    EXPECT_EQ(GrGeosetGetSectionCount(g), 3u);
    EXPECT_EQ(GrGeosetGetVertexCount(g), 6u);
    EXPECT_EQ(GrGeosetGetIndexCount(g), 3u);
    EXPECT_EQ(g->sectionVertexCounts[0], 2u);
    EXPECT_EQ(g->sectionVertexCounts[1], 1u);
    EXPECT_EQ(g->sectionVertexCounts[2], 3u);
    EXPECT_EQ(GrGeosetGetTransformCount(g), 7u);
    const u32 *tc, *ti;
    GrGeosetGetTransformMap(g, &tc, &ti);
    EXPECT_EQ(tc[0], 2u);
    EXPECT_EQ(ti[1], 6u);

    // Section 2 owns the vertices at x = 3, 4 and 5, so its centre is 4 and its half extent 1.
    // Section 0 spans 0 to 1, which gives a centre of 0.5.
    GrBound bounds[3];
    ASSERT_EQ(GrGeosetSectionBounds(g, bounds), 3u);
    EXPECT_EQ(bounds[0].x, 0.5f);
    EXPECT_EQ(bounds[1].x, 2.0f);
    EXPECT_EQ(bounds[2].x, 4.0f);
    EXPECT_EQ(bounds[2].hx, 1.0f);
}

TEST_F(GrGeosetTest, ShortOrMissingTransformListsGiveOnePerSection) {
    const auto v = Sectioned({0, 1, 2});
    // The list holds one per section, but only one is announced.
    const u32 transforms[3] = {3, 1, 0};
    // With no counts per section, three entries are read although 1 is announced, so the caller's
    // list must really be that long. The highest entry, 3, gives a transform count of 4.
    CGrGeoset* g = GrGeosetFromHandle(Keep(GrGeosetCreateEx(3, 0x3, v.data(), 0, nullptr, 3, nullptr, 1, transforms, 0)));
    EXPECT_EQ(g->transformIndices.Count(), 3u);
    EXPECT_EQ(GrGeosetGetTransformCount(g), 4u);
    // With no list at all, each section still gets one entry. The transform count of 1 shows that
    // the entries are all index 0.
    g = GrGeosetFromHandle(Keep(GrGeosetCreateEx(3, 0x3, v.data(), 0, nullptr, 3, nullptr, 0, nullptr, 0)));
    EXPECT_EQ(g->transformIndices.Count(), 3u);
    EXPECT_EQ(GrGeosetGetTransformCount(g), 1u);

    // Without section indices: one section of every vertex.
    const float p[9] = {};
    // Format 0x1 carries no section index, so a section count of 0 is taken as 1 and gives the
    // same geoset.
    for (u32 sections : {0u, 1u}) {
        g = GrGeosetFromHandle(Keep(GrGeosetCreateEx(3, 0x1, p, 0, nullptr, sections, nullptr, 0, nullptr, 0)));
        EXPECT_EQ(GrGeosetGetSectionCount(g), 1u);
        EXPECT_EQ(g->sectionVertexCounts[0], 3u);
        EXPECT_EQ(g->sectionTransformCounts[0], 1u);
        EXPECT_EQ(g->transformIndices[0], 0u);
        EXPECT_EQ(GrGeosetGetTransformCount(g), 1u);
    }
}

// The bounds are kept from the first ask: narrowing and widening the vertices in use must still
// give each section in use the bound of all its vertices, and a geoset sharing the store its own.
TEST_F(GrGeosetTest, SectionBoundsFollowTheSectionsInUse) {
    std::vector<u32> sections(30);
    for (u32 i = 0; i < 30; ++i) sections[i] = i / 10;
    auto v = Sectioned(sections);
    // Gives each section its own height: y runs to 9, 18 and 27. A bound returned for the wrong
    // section then fails on hy as well as on x.
    for (u32 i = 0; i < 30; ++i) v[i].p[1] = float(i % 10) * float(1 + i / 10);
    HGrGeoset h = Keep(GrGeosetCreateEx(30, 0x3, v.data(), 0, nullptr, 3, nullptr, 0, nullptr, 0));
    CGrGeoset* g = GrGeosetFromHandle(h);
    GrBound expected[3];
    for (u32 s = 0; s < 3; ++s) GrBoundFromPoints(&expected[s], 10, v[10 * s].p, sizeof(SectionVertex));
    // Compares with exact equality against bounds computed straight from the source vertices. The
    // output starts zeroed, so an entry written beyond the sections in use shows up as a radius
    // other than 0.
    const auto check = [&](const CGrGeoset* geoset, u32 sectionsInUse, u32 inUse) {
        GrBound got[3] = {};
        ASSERT_EQ(GrGeosetSectionBounds(geoset, got), sectionsInUse) << inUse;
        for (u32 s = 0; s < sectionsInUse; ++s) {
            EXPECT_EQ(got[s].x, expected[s].x) << inUse << " " << s;
            EXPECT_EQ(got[s].y, expected[s].y) << inUse << " " << s;
            EXPECT_EQ(got[s].hy, expected[s].hy) << inUse << " " << s;
            EXPECT_EQ(got[s].radius, expected[s].radius) << inUse << " " << s;
        }
        for (u32 s = sectionsInUse; s < 3; ++s)
            EXPECT_EQ(got[s].radius, 0.0f) << "written past the sections in use";
    };
    check(g, 3, 30);
    const u16 idx[3] = {0, 1, 2};
    struct Case {
        u32 inUse, sections;
    };
    // The sections in use are inUse / 10 + 1, capped at 3, so 10 already counts section 1 although
    // vertices 0 to 9 all belong to section 0. The order goes down, up and down again to catch
    // kept bounds that were cut and not restored. It ends at 15, the state the shared geoset below
    // starts from.
    for (const Case c : {Case{0, 1}, Case{10, 2}, Case{30, 3}, Case{15, 2}}) {
        GrGeosetSetIndices(h, 3, idx, c.inUse, 0);
        check(g, c.sections, c.inUse);
    }
    // The shared geoset takes over the 15 vertices in use, hence two sections, and section 1 still
    // has the bound of all its ten vertices.
    HGrGeoset shared = Keep(GrGeosetCreateShared(h, 3, idx, 0));
    check(GrGeosetFromHandle(shared), 2, 15);
}

// Each texture set adds 8 bytes, and the highest set bit from bit 8 up decides how many there are.
// 0x201 has only bit 9 but counts two sets: 12 + 2 * 8 = 28. 0x105 is 12 + 12 + 8 = 32.
TEST_F(GrGeosetTest, StrideCountsTextureSetsUpToTheHighestBit) {
    EXPECT_EQ(GrGeosetStride(0x105), 32u);
    EXPECT_EQ(GrGeosetStride(0x305), 40u);
    EXPECT_EQ(GrGeosetStride(0x201), 28u);
    EXPECT_EQ(GrGeosetStride(0x7F), 12u + 4 + 12 + 4 + 36);
}

TEST_F(GrGeosetTest, SetIndicesRecountsSectionsAndReleasesTheIndexCopy) {
    std::vector<u32> sections(30);
    for (u32 i = 0; i < 30; ++i) sections[i] = i / 10;
    const auto v = Sectioned(sections);
    HGrGeoset h = Keep(GrGeosetCreateEx(30, 0x3, v.data(), 0, nullptr, 3, nullptr, 0, nullptr, 0));
    CGrGeoset* g = GrGeosetFromHandle(h);
    const u32 device = GrDeviceGetId(m_device);
    const void* storeBytes = g->store->bytes;
    const u16 idx[3] = {0, 1, 2};
    struct Case {
        u32 inUse, sections;
    };
    // The marks are set again in each pass because a release clears them, and an id that isn't
    // held queues nothing. Both the geoset and its store are marked, so the single release proves
    // that changing indices leaves the vertex copy on the device.
    for (const Case c : {Case{0, 1}, Case{10, 2}, Case{15, 2}, Case{20, 3}, Case{30, 3}}) {
        GrRecordClear();
        GrIdMarkHeld(device, GR_ID_GEOSET, g->Id());
        GrIdMarkHeld(device, GR_ID_VERTEX_DATA, g->store->Id());
        GrGeosetSetIndices(h, 3, idx, c.inUse, 0);
        EXPECT_EQ(GrGeosetGetSectionCount(g), c.sections) << c.inUse;
        EXPECT_EQ(GrGeosetGetVertexCount(g), c.inUse);
        GrDeviceFlush(m_device);
        const auto releases = GrRecordOfOpcode(GR_CMD_RELEASE);
        ASSERT_EQ(releases.size(), 1u);
        EXPECT_EQ(releases[0].U32(GR_RELEASE_OFS_TYPE), GR_ID_GEOSET);
        EXPECT_EQ(releases[0].U32(GR_RELEASE_OFS_ID), g->Id());
    }
    // Only the geoset's own vertex count follows the number in use. The store keeps its block and
    // all 30 vertices, which lets a later call widen the range again.
    EXPECT_EQ(g->store->bytes, storeBytes);
    EXPECT_EQ(g->store->vertexCount, 30u);
}

TEST_F(GrGeosetTest, SharedGeosetsShareTheStoreAndOwnOnlyTheirIndices) {
    const std::vector<Vec3> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // Not passed to Keep, because the test closes this handle itself to show that the store
    // outlives its first owner: the count goes from 2 to 1 and the vertices can still be read.
    HGrGeoset source = GrGeosetCreate(3, GR_FVF_POSITION, p.data(), 0, nullptr, 0);
    const u16 idx[3] = {2, 1, 0};
    HGrGeoset shared = Keep(GrGeosetCreateShared(source, 3, idx, 0));
    CGrGeoset* g = GrGeosetFromHandle(shared);
    EXPECT_EQ(g->store, GrGeosetFromHandle(source)->store);
    EXPECT_EQ(g->store->RefCount(), 2u);
    HandleClose(source);
    EXPECT_EQ(g->store->RefCount(), 1u);

    // Read back through the callbacks the back-end was handed.
    const GrDdiCallbacks* cb = GrRecordCallbacks(GrDeviceGetId(m_device));
    ASSERT_NE(cb, nullptr);
    const u16* indices = nullptr;
    u32 inUse = 0;
    // Indices are looked up by the geoset's id but vertices by the store's id, so geosets that
    // share a store also share one vertex id. Both callbacks return the element count and lend a
    // pointer.
    ASSERT_EQ(cb->geosetGetIndices(g->Id(), &indices, &inUse), 3u);
    EXPECT_EQ(indices[0], 2u);
    EXPECT_EQ(inUse, 3u);
    const void* vertices = nullptr;
    u32 format = 0;
    ASSERT_EQ(cb->geosetGetVertices(GrGeosetGetVerticesId(g), &vertices, &format), 3u);
    EXPECT_EQ(format, GR_FVF_POSITION);
    EXPECT_EQ(static_cast<const float*>(vertices)[3], 1.0f);
}

TEST_F(GrGeosetTest, HandedOverBlocksAreAdoptedAtTheirAllocatedSize) {
    // The blocks come from MEM_ALLOC because the geoset takes them over: 36 bytes hold three
    // positions and 6 bytes three indices. The equal pointers below show that nothing was copied,
    // so the test must not free either block.
    auto* vertices = static_cast<float*>(MEM_ALLOC(36, 0));
    for (u32 i = 0; i < 9; ++i) vertices[i] = float(i);
    auto* indices = static_cast<u16*>(MEM_ALLOC(6, 0));
    indices[0] = 0, indices[1] = 1, indices[2] = 2;
    // GrGeosetNew returns the object with one reference and no handle, so it is ended by Release
    // and not through Keep. The live count is read after creation and must drop by one.
    CGrGeoset* g = GrGeosetNew(3, GR_FVF_POSITION, vertices, 3, indices,
                               GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
    EXPECT_EQ(g->store->bytes, reinterpret_cast<u8*>(vertices));
    EXPECT_EQ(g->indices, indices);
    EXPECT_GE(g->indexCapacity, 3u);
    EXPECT_EQ(g->RefCount(), 1u);
    const u32 live = GrGeosetGetLiveCountForTest();
    g->Release();
    EXPECT_EQ(GrGeosetGetLiveCountForTest(), live - 1);

    void* fill = nullptr;
    u32 format = 0;
    u16* fillIndices = nullptr;
    // Four vertices, one texture set and six indices give format 0x105 with a stride of 32, so the
    // block to fill needs at least 128 bytes. With no texture set the format is 0x5.
    g = GrGeosetNewForFill(4, 1, 6, &fill, &format, &fillIndices);
    EXPECT_EQ(format, 0x105u);
    EXPECT_EQ(g->store->vertexCount, 4u);
    EXPECT_GE(MemSize(fill), 4u * 32);
    EXPECT_EQ(GrGeosetGetIndexCount(g), 6u);
    g->Release();
    g = GrGeosetNewForFill(1, 0, 0, &fill, &format, &fillIndices);
    EXPECT_EQ(format, 0x5u);
    g->Release();
}

TEST_F(GrGeosetTest, AppendOffsetsIndicesAndFillsMissingSets) {
    const std::vector<Vec3> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const u16 idx[3] = {0, 1, 2};
    CGrGeoset* a = GrGeosetFromHandle(Keep(GrGeosetCreate(3, GR_FVF_POSITION, p.data(), 3, idx, 0)));
    // Format 0x101 takes five floats per vertex, three for position and two for the texture set,
    // or 20 bytes. Starting from -1 makes a slot that was never written differ from the 0, 7 and 8
    // expected below.
    std::vector<float> dst(6 * 5, -1);
    std::vector<u16> dstIdx(6);
    u32 vc = 0, ic = 0;
    GrMatrixRecord move, tex;
    GrMatrixIdentity(&move);
    GrMatrixIdentity(&tex);
    move.m[3] = 10;
    // Append takes the start of the whole buffer and finds its place from vc and ic, which it
    // advances. It returns the first vertex it wrote: 0, then 3. The second copy's indices 0, 1, 2
    // become 3, 4, 5.
    EXPECT_EQ(GrGeosetAppend(a, dst.data(), 0x101, dstIdx.data(), &vc, &ic, nullptr, tex), 0u);
    GrGeosetFillTexCoords(a, dst.data(), 0x101, 20, 7, 8, 0);
    EXPECT_EQ(GrGeosetAppend(a, dst.data(), 0x101, dstIdx.data(), &vc, &ic, &move, tex), 3u);
    // Unlike Append, the fill and clear calls start at the address they are given. Fifteen floats
    // are three vertices of five, so this touches only the second copy and leaves the 7 and 8 of
    // the first.
    GrGeosetClearTexCoords(a, dst.data() + 15, 0x101, 20, 0);
    EXPECT_EQ(vc, 6u);
    EXPECT_EQ(ic, 6u);
    EXPECT_EQ(dstIdx[3], 3u);
    EXPECT_EQ(dstIdx[5], 5u);
    EXPECT_EQ(dst[5 * 4], 11.0f);  // vertex 4 moved by 10
    EXPECT_EQ(dst[3], 7.0f);
    EXPECT_EQ(dst[4], 8.0f);
    EXPECT_EQ(dst[15 + 3], 0.0f);
}

// ---- Rays

const float kOrigin[3] = {0, 0, 0};
// Unit length and along z, so a distance along the ray equals the z of the point hit.
const float kForward[3] = {0, 0, 1};

TEST_F(GrGeosetTest, ThinRayHitsFacingTrianglesAtTheirPlane) {
    const std::vector<Vec3> tilted = {{1, 0, 5}, {-1, -1, 4}, {0, 1, 6}};
    const std::vector<u16> facing = {0, 1, 2}, reversed = {0, 2, 1};
    CGrGeoset* g = GrGeosetFromHandle(Make(tilted, facing));
    // nearest goes in as the limit and comes out as the hit. INF accepts a hit at any distance;
    // after a miss the value must be unchanged.
    float nearest = INF;
    EXPECT_EQ(GrGeosetRayTest(g, kOrigin, kForward, &GrTransTop(GR_TRANS_MODEL), nullptr, &nearest), 1u);
    // The plane through the three points crosses the axis at z = 5.
    const Vec3 a = {-2, -1, -1}, b = {-1, 1, 1};
    // The normal comes to (0, 3, -3). Its negative z faces the ray's start, which makes this
    // winding a hit and the reversed one a miss. The y term of the first point is left out below
    // because that y is 0.
    const Vec3 n = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    EXPECT_NEAR(nearest, (n.x * 1 + n.z * 5) / n.z, 1e-5f);

    nearest = INF;
    CGrGeoset* back = GrGeosetFromHandle(Make(tilted, reversed));
    EXPECT_EQ(GrGeosetRayTest(back, kOrigin, kForward, &GrTransTop(GR_TRANS_MODEL), nullptr, &nearest), 0u);
    EXPECT_EQ(nearest, INF);

    // Along the ray: the nearest vertex.
    CGrGeoset* edgeOn = GrGeosetFromHandle(Make({{-1, -1, 3}, {1, 1, 4}, {0, 0, 6}}, facing));
    nearest = INF;
    EXPECT_EQ(GrGeosetRayTest(edgeOn, kOrigin, kForward, &GrTransTop(GR_TRANS_MODEL), nullptr, &nearest), 1u);
    EXPECT_EQ(nearest, 3.0f);

    // Already nearer than every vertex.
    nearest = 1;
    EXPECT_EQ(GrGeosetRayTest(g, kOrigin, kForward, &GrTransTop(GR_TRANS_MODEL), nullptr, &nearest), 0u);
    EXPECT_EQ(nearest, 1.0f);
    EXPECT_EQ(GrGeosetSpreadTest(g, kOrigin, kForward, 0.5f, &GrTransTop(GR_TRANS_MODEL), nullptr, &nearest), 0u);
    EXPECT_EQ(nearest, 1.0f);
}

TEST_F(GrGeosetTest, SpreadAndBeamCatchTrianglesBesideTheRay) {
    const std::vector<u16> facing = {0, 1, 2};
    // The nearest corner is about 0.28 off the axis at z = 10. The thin ray and the beam of 0.1
    // pass it by, while the beam of 1.0 and the cone, which widens with distance, reach it. The
    // thin miss leaves nearest at INF, so the cone test can use it without a reset.
    HGrGeoset h = Make({{0.2f, 0.2f, 10}, {0.3f, 0.5f, 11}, {0.5f, 0.2f, 12}}, facing);
    CGrGeoset* g = GrGeosetFromHandle(h);
    float nearest = INF;
    EXPECT_EQ(GrGeosetRayTest(g, kOrigin, kForward, &GrTransTop(GR_TRANS_MODEL), nullptr, &nearest), 0u);
    EXPECT_EQ(GrGeosetSpreadTest(g, kOrigin, kForward, 0.1f, &GrTransTop(GR_TRANS_MODEL), nullptr, &nearest), 1u);
    EXPECT_EQ(nearest, 10.0f);
    nearest = INF;
    EXPECT_EQ(GrGeosetIntersectBeam(h, kOrigin, kForward, 1.0f, &nearest), 1u);
    EXPECT_EQ(nearest, 10.0f);
    nearest = INF;
    EXPECT_EQ(GrGeosetIntersectBeam(h, kOrigin, kForward, 0.1f, &nearest), 0u);

    // A big facing triangle the cone meets only at its plane.
    HGrGeoset wall = Make({{-5, -5, 8}, {0, 5, 8}, {5, -5, 8}}, facing);
    nearest = INF;
    EXPECT_EQ(GrGeosetIntersectSpread(wall, kOrigin, kForward, 0.2f, &nearest), 1u);
    EXPECT_NEAR(nearest, 8.0f, 1e-5f);
}

TEST_F(GrGeosetTest, CollectingAppendsHitTrianglesOnly) {
    const std::vector<u16> facing = {0, 1, 2};
    Array<Vec3> out(8);
    out.Push(Vec3{9, 9, 9});
    HGrGeoset behind = Make({{1, 0, -5}, {-1, -1, -5}, {0, 1, -5}}, facing);
    GrGeosetCollectHits(behind, kOrigin, kForward, 0, &out);
    EXPECT_EQ(out.Count(), 1u);
    // The second triangle is wound the other way and faces away, so only the first is added: 1 + 3
    // = 4 entries. The entry pushed beforehand stays at index 0, which puts the hit's corners at 1
    // to 3.
    HGrGeoset ahead = Make({{1, 0, 5}, {-1, -1, 5}, {0, 1, 5}, {1, 0, 6}, {0, 1, 6}, {-1, -1, 6}}, {0, 1, 2, 3, 4, 5});
    GrGeosetCollectHits(ahead, kOrigin, kForward, 0, &out);
    ASSERT_EQ(out.Count(), 4u);
    EXPECT_EQ(out[1].x, 1.0f);
    EXPECT_EQ(out[3].x, 0.0f);
}

// One-sided reference: hits triangles whose normal (p2 - p1) x (p0 - p1) faces against the ray.
float Reference(const std::vector<Vec3>& p, const Vec3& d) {
    float best = INF;
    for (size_t i = 0; i < p.size(); i += 3) {
        const Vec3 a = p[i], b = p[i + 1], c = p[i + 2];
        const Vec3 u = {c.x - b.x, c.y - b.y, c.z - b.z}, w = {a.x - b.x, a.y - b.y, a.z - b.z};
        const Vec3 n = {u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
        const double nd = double(n.x) * d.x + double(n.y) * d.y + double(n.z) * d.z;
        // Drops triangles facing away and, through the equality, those edge-on to the ray, for
        // which the next line would divide by zero.
        if (nd >= 0) continue;
        const double t = (double(n.x) * a.x + double(n.y) * a.y + double(n.z) * a.z) / nd;
        const double q[3] = {t * d.x, t * d.y, t * d.z};
        const Vec3* v[3] = {&a, &b, &c};
        bool inside = true;
        for (int e = 0; e < 3 && inside; ++e) {
            const Vec3& s = *v[e];
            const Vec3& f = *v[(e + 1) % 3];
            const double ex = f.x - s.x, ey = f.y - s.y, ez = f.z - s.z;
            const double qx = q[0] - s.x, qy = q[1] - s.y, qz = q[2] - s.z;
            const double cx = ey * qz - ez * qy, cy = ez * qx - ex * qz, cz = ex * qy - ey * qx;
            // The point is inside if it lies on the inner side of all three edges, taken in
            // winding order. Zero counts, so a point exactly on an edge is a hit.
            inside = cx * n.x + cy * n.y + cz * n.z >= 0;
        }
        // A negative t isn't tested for. The caller's points have z from 2 to 10 and its rays a
        // positive z, so any point inside a triangle is ahead of the start.
        if (inside && t < best) best = float(t);
    }
    return best;
}

TEST_F(GrGeosetTest, ThinRayAgreesWithABruteForceReference) {
    // The fixed seed repeats the same 20 meshes of 100 triangles on every run, so the mesh and ray
    // numbers printed on a failure identify the case.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> xy(-1, 1), z(2, 10), tilt(-0.1f, 0.1f);
    for (int mesh = 0; mesh < 20; ++mesh) {
        std::vector<Vec3> p(300);
        std::vector<u16> idx(300);
        for (u16 i = 0; i < 300; ++i) {
            p[i] = {xy(rng), xy(rng), z(rng)};
            // The indices just count up, which lets the reference read the points as plain triples
            // and still see the same triangles.
            idx[i] = i;
        }
        CGrGeoset* g = GrGeosetFromHandle(Make(p, idx));
        for (int ray = 0; ray < 10; ++ray) {
            Vec3 d = {tilt(rng), tilt(rng), 1};
            const float len = std::sqrt(d.x * d.x + d.y * d.y + 1);
            d = {d.x / len, d.y / len, 1 / len};
            const float dir[3] = {d.x, d.y, d.z};
            float thin = INF, spread0 = INF;
            GrGeosetRayTest(g, kOrigin, dir, &GrTransTop(GR_TRANS_MODEL), nullptr, &thin);
            GrGeosetSpreadTest(g, kOrigin, dir, 0, &GrTransTop(GR_TRANS_MODEL), nullptr, &spread0);
            const float want = Reference(p, d);
            // A cone of spread 0 must give exactly the thin ray's result, while the reference
            // works partly in double and is compared with a tolerance.
            EXPECT_EQ(thin, spread0);
            if (want == INF)
                EXPECT_EQ(thin, INF) << mesh << " " << ray;
            else
                EXPECT_NEAR(thin, want, 1e-4f) << mesh << " " << ray;
        }
    }
    // The scratch grew to the largest geoset and stays.
    EXPECT_EQ(GrGeosetRayPositionsForTest().Count(), 300u);
}

TEST_F(GrGeosetTest, SectionsArePlacedByTheirOwnMatrices) {
    struct V {
        float p[3];
        u32 section;
    };
    const V v[6] = {{{1, 0, 5}, 0}, {{-1, -1, 5}, 0}, {{0, 1, 5}, 0}, {{1, 0, 5}, 1}, {{-1, -1, 5}, 1}, {{0, 1, 5}, 1}};
    const u16 idx[6] = {0, 1, 2, 3, 4, 5};
    // Both sections hold the same triangle at z = 5. No transform list is given, so both have
    // transform index 0, yet each must use its own matrix: entry 0 for both would move both aside
    // and miss. Section 1 lands at 5 - 2 = 3.
    CGrGeoset* g = GrGeosetFromHandle(Keep(GrGeosetCreateEx(6, 0x3, v, 6, idx, 2, nullptr, 0, nullptr, 0)));
    GrMatrixRecord m[2];
    GrMatrixIdentity(&m[0]);
    GrMatrixIdentity(&m[1]);
    m[0].m[3] = 100;  // section 0 moved aside
    m[1].m[11] = -2;  // section 1 nearer
    float nearest = INF;
    EXPECT_EQ(GrGeosetRayTest(g, kOrigin, kForward, nullptr, m, &nearest), 1u);
    EXPECT_NEAR(nearest, 3.0f, 1e-5f);
}

// ---- Outside data

TEST(GrGeosetCheckTest, RefusesEachBrokenRule) {
    const SectionVertex good[3] = {{{0, 0, 0}, 0}, {{1, 0, 0}, 1}, {{0, 1, 0}, 1}};
    // The section numbers run 1, 0, 1: each is in range, but the step from 1 to 0 breaks the
    // rising order.
    SectionVertex down[3] = {{{0, 0, 0}, 1}, {{1, 0, 0}, 0}, {{0, 1, 0}, 1}};
    SectionVertex nan[3] = {{{0, 0, 0}, 0}, {{1, std::nanf(""), 0}, 1}, {{0, 1, 0}, 1}};
    // Vertex 1 names section 2 where only 0 and 1 exist. Vertex 2 then falls back to 1, so the
    // order is broken too, yet this case must not share its text with the one for falling
    // sections.
    SectionVertex beyond[3] = {{{0, 0, 0}, 0}, {{1, 0, 0}, 2}, {{0, 1, 0}, 1}};
    // Finite but far too large, and negative, so the limit has to be applied to the magnitude.
    SectionVertex huge[3] = {{{0, 0, 0}, 0}, {{-3e30f, 0, 0}, 1}, {{0, 1, 0}, 1}};
    const u16 idx[3] = {0, 1, 2}, bad[3] = {0, 1, 3};
    const u32 counts[2] = {1, 2}, zero[2] = {0, 1}, five[2] = {5, 1};
    const u32 transforms[3] = {0, 1, 2}, far[3] = {0, 1, 9};
    // Null means the data is accepted; any other result is the text of the refusal. The last
    // argument limits the transforms: indices 0 to 2 pass with 3, while index 9 is refused below.
    EXPECT_EQ(GrGeosetCheckData(3, 0x3, good, 3, idx, 2, counts, 3, transforms, 3), nullptr);
    EXPECT_EQ(GrGeosetCheckData(3, 0x3, good, 3, idx, 2, nullptr, 0, nullptr, 1), nullptr);
    struct Case {
        const char* name;
        const char* result;
    };
    // Each case changes one argument of the accepted call above. Format 0x503 describes vertices
    // larger than the 16 bytes supplied, so that case relies on the format being refused before
    // any vertex is read.
    const Case cases[] = {
        {"no position", GrGeosetCheckData(3, 0x2, good, 3, idx, 2, counts, 3, transforms, 3)},
        {"bit 7", GrGeosetCheckData(3, 0x83, good, 3, idx, 2, counts, 3, transforms, 3)},
        {"bit 16", GrGeosetCheckData(3, 0x10003, good, 3, idx, 2, counts, 3, transforms, 3)},
        {"texture set gap", GrGeosetCheckData(3, 0x503, good, 3, idx, 2, counts, 3, transforms, 3)},
        {"sections without index", GrGeosetCheckData(3, 0x1, good, 3, idx, 2, counts, 3, transforms, 3)},
        {"section beyond", GrGeosetCheckData(3, 0x3, beyond, 3, idx, 2, counts, 3, transforms, 3)},
        {"section going down", GrGeosetCheckData(3, 0x3, down, 3, idx, 2, counts, 3, transforms, 3)},
        {"zero transforms", GrGeosetCheckData(3, 0x3, good, 3, idx, 2, zero, 3, transforms, 3)},
        {"five transforms", GrGeosetCheckData(3, 0x3, good, 3, idx, 2, five, 3, transforms, 3)},
        {"short transform list", GrGeosetCheckData(3, 0x3, good, 3, idx, 2, counts, 2, transforms, 3)},
        {"counts without a transform list", GrGeosetCheckData(3, 0x3, good, 3, idx, 2, counts, 0, nullptr, 3)},
        {"transform beyond limit", GrGeosetCheckData(3, 0x3, good, 3, idx, 2, counts, 3, far, 3)},
        {"index beyond", GrGeosetCheckData(3, 0x3, good, 3, bad, 2, counts, 3, transforms, 3)},
        {"not finite", GrGeosetCheckData(3, 0x3, nan, 3, idx, 2, counts, 3, transforms, 3)},
        {"too far", GrGeosetCheckData(3, 0x3, huge, 3, idx, 2, counts, 3, transforms, 3)},
    };
    for (const Case& c : cases) EXPECT_NE(c.result, nullptr) << c.name;
    // Texts must differ so that a refusal names its rule. Pairs starting with "bit 7" or ending
    // with "counts without a transform list" are exempt. Null results are skipped because strcmp
    // can't take them, and the loop above has already reported them.
    for (size_t i = 0; i < std::size(cases); ++i)
        for (size_t j = i + 1; j < std::size(cases); ++j)
            if (cases[i].result && cases[j].result && std::strcmp(cases[i].result, cases[j].result) == 0 &&
                std::strcmp(cases[i].name, "bit 7") != 0 &&
                std::strcmp(cases[j].name, "counts without a transform list") != 0)
                ADD_FAILURE() << cases[i].name << " and " << cases[j].name << " share their text";
}

using GrGeosetDeathTest = GrGeosetTest;

// Each EXPECT_DEATH statement runs in a child process, so h stays as it was in the parent and the
// created handles need no Keep. The empty pattern accepts any output: these lines check that the
// process dies, not why.
TEST_F(GrGeosetDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    const std::vector<Vec3> p = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    HGrGeoset h = Make(p, {0, 1, 2});
    const u16 idx[3] = {0, 1, 2};
    // Only three vertices exist, so four can't be in use.
    EXPECT_DEATH(GrGeosetSetIndices(h, 3, idx, 4, 0), "");
    // Section 3 is named while only two sections are announced.
    const auto v = Sectioned({0, 3});
    EXPECT_DEATH(GrGeosetCreateEx(2, 0x3, v.data(), 0, nullptr, 2, nullptr, 0, nullptr, 0), "");
    EXPECT_DEATH(GrGeosetCreateEx(3, 0x1, p.data(), 0, nullptr, 2, nullptr, 0, nullptr, 0), "");
    EXPECT_DEATH(GrGeosetCreate(3, 0x4, p.data(), 0, nullptr, 0), "");
    const u32 zero[1] = {0};
    EXPECT_DEATH(GrGeosetCreateEx(3, 0x1, p.data(), 0, nullptr, 1, zero, 0, nullptr, 0), "");
}

}  // namespace
