// Diagnostic displays: the colour rules, the hull solid, the walk over collision shapes, and the
// diagnostic models and material views of instances built from archive files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/File.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/tests/GrChunkFile.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlFvf.h"
#include "Engine/Model/MdlMatSet.h"
#include "Engine/Model/MdlTexDiag.h"
#include "Engine/Model/MdlTexInternal.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelInstance.h"
#include "Engine/Model/tests/support/MdlArchiveTest.h"
#include "Engine/Model/tests/support/MdlCollisionWriter.h"
#include "Tools/ContentKit/MdlTestWriter.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/tests/OsTestDir.h"

namespace {

// ---- Colour rules ---------------------------------------------------------------------------------

TEST(MdlDiagColor, ComplexityRunsWhiteGreenYellowRed) {
    // Every part moves the colour by 51: red and blue fall from white to pure green over the first
    // five, red rises to yellow at ten, and green falls to pure red at fifteen, where the scale
    // stays. Three parts give 255 - 3 * 51 = 102 (0x66) in red and blue; twelve give 255 - 2 * 51
    // = 153 (0x99) in green.
    const struct {
        u32 parts, color;
    } cases[] = {{0, 0xFFFFFFFF},  {3, 0xFF66FF66},  {5, 0xFF00FF00},  {6, 0xFF33FF00},  {7, 0xFF66FF00},
                 {10, 0xFFFFFF00}, {12, 0xFFFF9900}, {14, 0xFFFF3300}, {15, 0xFFFF0000}, {20, 0xFFFF0000}};
    for (const auto& c : cases) EXPECT_EQ(MdlTexComplexityColor(c.parts), c.color) << c.parts;
}

// The order shows in flags that match several rules: 3 is green because bit 0 is tested before bit
// 1, and 14 is blue because bit 1 is tested before bits 2 and 3. Flags 12 must equal the value
// exactly and be tested before bit 2, since 28 also holds bits 2 and 3 but comes out in the yellow
// of bit 2. Zero alone is opaque; a value with no known bit, such as 16, is black at alpha 0x60.
TEST(MdlDiagColor, HullColourTestsItsRulesInOrder) {
    const struct {
        u32 flags, color;
    } cases[] = {
        {0, 0xFF000000},  {1, 0x6000FF00},  {3, 0x6000FF00},          {2, 0x600000FF}, {12, 0x60CF6060},
        {13, 0x6000FF00}, {14, 0x600000FF}, {4, 0x60FFFF00},          {6, 0x600000FF}, {8, 0x6000FFFF},
        {28, 0x60FFFF00}, {16, 0x60000000}, {0x80000000, 0x60000000},
    };
    for (const auto& c : cases) EXPECT_EQ(MdlTexHullColor(c.flags), c.color) << c.flags;
}

// One bone is white as well, so just the counts 2, 3 and 4 have a colour of their own. The count
// 0xFFFFFFFF would show a lookup that indexes a table without checking its range.
TEST(MdlDiagColor, BoneCountsOutsideOneToFourAreWhite) {
    const struct {
        u32 count, color;
    } cases[] = {{0, 0xFFFFFFFF}, {1, 0xFFFFFFFF}, {2, 0xFFFF0000},  {3, 0xFF00FF00},
                 {4, 0xFF0000FF}, {5, 0xFFFFFFFF}, {33, 0xFFFFFFFF}, {0xFFFFFFFF, 0xFFFFFFFF}};
    for (const auto& c : cases) EXPECT_EQ(MdlTexBoneColor(c.count), c.color) << c.count;
}

// The sign of the first extent picks the rule. A negative one spans from 0 up to its magnitude and
// ignores the second, so -30 gives 0 to 30 with either 9 or -9. Otherwise both are negated, with a
// negative second extent cut to 0: 20 and 50 give -20 to -50, while 20 and -5 give -20 to 0.
TEST(MdlDiagColor, BoundHeightsBySignsOfTheExtents) {
    const struct {
        float a, b, from, to;
    } cases[] = {{-30, 9, 0, 30}, {-30, -9, 0, 30}, {20, 50, -20, -50},
                 {20, 0, -20, 0}, {20, -5, -20, 0}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        // The leading 7 is the radius, which must have no influence on the heights.
        const float bound[3] = {7, c.a, c.b};
        // No case expects 1, so a height left unwritten fails the comparison.
        float h[2] = {1, 1};
        MdlTexBoundHeights(bound, h);
        EXPECT_EQ(h[0], c.from) << c.a << " " << c.b;
        EXPECT_EQ(h[1], c.to) << c.a << " " << c.b;
    }
}

// ---- Hull solid -----------------------------------------------------------------------------------

std::vector<float> Box(float half) {
    // A plane is a unit normal pointing out of the solid and a distance d, with the inside where
    // n.x + d <= 0. The face x = half is therefore (1, 0, 0, -half). Faces come in the order +x,
    // -x, +y, -y, +z, -z, which the tests rely on when they match vertices to planes.
    return {1, 0,  0, -half, -1, 0, 0, -half, 0, 1, 0,  -half,
            0, -1, 0, -half, 0,  0, 1, -half, 0, 0, -1, -half};
}

// Half the length of the cross product of two edges. The result has no sign, so a sum of areas
// finds missing, doubled or misshapen triangles but says nothing about their winding.
float TriangleArea(const std::vector<float>& v, u32 a, u32 b, u32 c) {
    const float* p = &v[a * MDL_DIAG_HULL_FLOATS];
    const float* q = &v[b * MDL_DIAG_HULL_FLOATS];
    const float* r = &v[c * MDL_DIAG_HULL_FLOATS];
    const float u[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]},
                w[3] = {r[0] - p[0], r[1] - p[1], r[2] - p[2]};
    const float x = u[1] * w[2] - u[2] * w[1], y = u[2] * w[0] - u[0] * w[2], z = u[0] * w[1] - u[1] * w[0];
    return std::sqrt(x * x + y * y + z * z) / 2;
}

TEST(MdlDiagHull, UnitCubeIsSixQuadsOnItsFaces) {
    std::vector<float> v;
    std::vector<u16> idx;
    const std::vector<float> planes = Box(0.5f);
    ASSERT_EQ(MdlTexHullSolid(planes.data(), 6, &v, &idx), MDL_HULL_OK);
    // Corners are not shared between faces, because each vertex carries the normal of its own
    // face: 6 faces * 4 corners make 24 vertices, and 6 faces * 2 triangles * 3 make 36 indices.
    ASSERT_EQ(v.size(), 24u * MDL_DIAG_HULL_FLOATS);
    ASSERT_EQ(idx.size(), 36u);
    float area = 0;
    for (size_t t = 0; t < idx.size(); t += 3) area += TriangleArea(v, idx[t], idx[t + 1], idx[t + 2]);
    EXPECT_NEAR(area, 6.0f, 1e-3f);
    // Each face's four corners lie on its plane, carry its normal, and are corners of the cube.
    for (u32 face = 0; face < 6; ++face) {
        // Vertices are grouped by face in the order of the input planes, so face 2 owns vertices 8
        // to 11 and is checked against the plane at planes[8].
        for (u32 k = 0; k < 4; ++k) {
            const float* x = &v[(face * 4 + k) * MDL_DIAG_HULL_FLOATS];
            const float* n = &planes[face * 4];
            EXPECT_NEAR(x[0] * n[0] + x[1] * n[1] + x[2] * n[2] + n[3], 0.0f, 1e-3f);
            for (u32 i = 0; i < 3; ++i) {
                EXPECT_NEAR(std::fabs(x[i]), 0.5f, 1e-3f);
                // The normal is compared exactly, unlike the position: it must be copied from the
                // plane, while positions come out of clipping and carry rounding.
                EXPECT_EQ(x[3 + i], n[i]);
            }
        }
        // Fanned from the face's first vertex.
        const u16 f = u16(face * 4);
        // Two triangles per quad take six indices, so face 1 starts at index 6 and must read 4, 5,
        // 6, 4, 6, 7.
        const std::vector<u16> fan(idx.begin() + face * 6, idx.begin() + face * 6 + 6);
        EXPECT_EQ(fan, (std::vector<u16>{f, u16(f + 1), u16(f + 2), f, u16(f + 2), u16(f + 3)}));
    }
}

TEST(MdlDiagHull, TetrahedronWithSlopedPlanesHasFourTriangles) {
    // x > 0, y > 0, z > 0 and x + y + z < 1: four faces of three corners each.
    const float s = 1.0f / std::sqrt(3.0f);
    // The sloped plane is x + y + z = 1 scaled by 1 / sqrt(3), normal and distance alike, because
    // a normal that is not of unit length is refused.
    const float planes[] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, s, s, s, -s};
    std::vector<float> v;
    std::vector<u16> idx;
    ASSERT_EQ(MdlTexHullSolid(planes, 4, &v, &idx), MDL_HULL_OK);
    EXPECT_EQ(v.size(), 12u * MDL_DIAG_HULL_FLOATS);
    EXPECT_EQ(idx.size(), 12u);
    float area = 0;
    for (size_t t = 0; t < idx.size(); t += 3) area += TriangleArea(v, idx[t], idx[t + 1], idx[t + 2]);
    // Three right triangles with legs of 1 give 3 * 0.5 = 1.5; the sloped face is equilateral with
    // side sqrt(2) and area sqrt(3) / 2, for about 2.366 in total.
    EXPECT_NEAR(area, 1.5f + std::sqrt(3.0f) / 2, 1e-3f);
}

TEST(MdlDiagHull, PlanesEnclosingNothingGiveNoTriangles) {
    // x < 0 and x > 1.
    const float apart[] = {1, 0, 0, 0, -1, 0, 0, 1};
    // An open slab: two faces reaching the square's edges, but no closed solid is asked for.
    std::vector<float> v;
    std::vector<u16> idx;
    // An empty solid is a valid answer and not an error, so callers must look at the index list
    // and not just at the result code.
    EXPECT_EQ(MdlTexHullSolid(apart, 2, &v, &idx), MDL_HULL_OK);
    EXPECT_TRUE(v.empty());
    EXPECT_TRUE(idx.empty());
    EXPECT_EQ(MdlTexHullSolid(apart, 0, &v, &idx), MDL_HULL_OK);
    EXPECT_TRUE(idx.empty());
}

// Both lists start with one element, so a size of 1 afterwards proves that a refusal neither added
// to them nor cleared them. A caller may thus gather several hulls in the same lists and skip the
// bad ones.
TEST(MdlDiagHull, RefusedHullsAppendNothing) {
    const struct {
        const char* what;
        std::vector<float> planes;
        u32 result;
    } cases[] = {
        {"normal of length 2", {2, 0, 0, -1, -1, 0, 0, -1}, MDL_HULL_BAD_PLANE},
        {"last plane bad",
         [] {
             std::vector<float> p = Box(1);
             // Float 20 is the x of the sixth normal, which becomes (0.5, 0, -1) with a length of
             // about 1.118. The five planes before it are good, so this catches code that emits
             // faces before it has checked all planes. The last case further down is filled with
             // zero normals, which would be bad planes too; its result shows that the count is
             // tested first.
             p[20] = 0.5f;
             return p;
         }(),
         MDL_HULL_BAD_PLANE},
        {"not a number", {std::nanf(""), 0, 0, 1}, MDL_HULL_BAD_PLANE},
        {"infinite distance", {1, 0, 0, INFINITY}, MDL_HULL_BAD_PLANE},
        {"over the plane limit", std::vector<float>(4 * (MDL_DIAG_HULL_PLANES_MAX + 1), 0.0f),
         MDL_HULL_TOO_MANY},
    };
    for (const auto& c : cases) {
        std::vector<float> v{9};
        std::vector<u16> idx{9};
        EXPECT_EQ(MdlTexHullSolid(c.planes.data(), u32(c.planes.size() / 4), &v, &idx), c.result) << c.what;
        EXPECT_EQ(v.size(), 1u) << c.what;
        EXPECT_EQ(idx.size(), 1u) << c.what;
    }
}

TEST(MdlDiagHull, ManyPlanesStayWithinSixteenBitIndices) {
    // A prism of the plane limit's sides less two, with a floor and a roof.
    std::vector<float> planes;
    // Two planes are kept back for the floor and the roof, so the hull has exactly the highest
    // number of planes accepted.
    const u32 sides = MDL_DIAG_HULL_PLANES_MAX - 2;
    // The angle stops one step short of the full circle; including it would repeat the first
    // plane.
    for (u32 i = 0; i < sides; ++i) {
        const float a = 2.0f * 3.14159265f * float(i) / float(sides);
        planes.insert(planes.end(), {std::cos(a), std::sin(a), 0.0f, -100.0f});
    }
    planes.insert(planes.end(), {0, 0, 1, -10, 0, 0, -1, -10});
    std::vector<float> v;
    std::vector<u16> idx;
    ASSERT_EQ(MdlTexHullSolid(planes.data(), u32(planes.size() / 4), &v, &idx), MDL_HULL_OK);
    // Sides are quads; floor and roof have one corner per side.
    EXPECT_EQ(idx.size(), 3u * (2 * sides + 2 * (sides - 2)));
    // With the most planes allowed, every index must still name an existing vertex.
    for (u16 i : idx) EXPECT_LT(i, v.size() / MDL_DIAG_HULL_FLOATS);
}

// ---- Shape walk -----------------------------------------------------------------------------------

struct Shape {
    // Flag 1 makes a lone point and flag 2 ends a chain; a record with 0 is joined to the one
    // after it. Both fields must fit in a byte, since Records packs them into one word.
    u32 flags, kind;
    float x, y, z;
};

// Flags go in byte 1 of the first word and the kind in byte 2. Bytes 0 and 3 are filled with 0xAB
// and 0xCD, so a walk that compared more than the byte it needs would fail. Flags 2 with kind 3
// become 0xCD0302AB. Coordinates are stored as the raw bits of their floats.
std::vector<ModelCollisionRecord> Records(const std::vector<Shape>& shapes) {
    std::vector<ModelCollisionRecord> out;
    for (const Shape& s : shapes)
        out.push_back({{0xAB | s.flags << 8 | s.kind << 16 | 0xCD000000u, std::bit_cast<u32>(s.x),
                        std::bit_cast<u32>(s.y), std::bit_cast<u32>(s.z)}});
    return out;
}

// A vertex here is three floats and a quad has four of them, so quad 1 starts at float 12. The
// quad must exist, as nothing checks the range.
std::vector<float> Corner(const MdlDiagQuads& q, u32 quad, u32 corner) {
    const float* p = &q.vertices[(quad * 4 + corner) * 3];
    return {p[0], p[1], p[2]};
}

TEST(MdlDiagShapes, PointIsFlatSquareAndSegmentsAreStripsAndWalls) {
    const std::vector<ModelCollisionRecord> r =
        Records({{1, 0, 50, 60, 7}, {0, 0, 0, 0, 10}, {2, 0, 100, 0, 10}, {0, 3, 0, 0, 0}, {2, 0, 0, 30, 0}});
    // Markers 0 and 1 take the ground strips of kind 0 and of the other kinds, and marker 2 the
    // points; the two shapes lists take the walls, split by kind in the same way.
    MdlDiagQuads markers[3], shapes[2];
    ASSERT_TRUE(MdlTexShapeWalk(r.data(), u32(r.size()), markers, shapes));
    ASSERT_EQ(markers[2].vertices.size(), 12u);
    // A point becomes a level square reaching 20 to each side of it: 50 - 20 = 30 and 60 - 20 = 40
    // here, 70 and 80 at the opposite corner.
    EXPECT_EQ(Corner(markers[2], 0, 0), (std::vector<float>{30, 40, 7}));
    EXPECT_EQ(Corner(markers[2], 0, 2), (std::vector<float>{70, 80, 7}));
    // Kind byte 0: half width 10 across the ground direction, walls from z - 100 to z + 100.
    ASSERT_EQ(markers[0].vertices.size(), 12u);
    EXPECT_EQ(Corner(markers[0], 0, 0), (std::vector<float>{0, -10, 10}));
    EXPECT_EQ(Corner(markers[0], 0, 2), (std::vector<float>{100, 10, 10}));
    ASSERT_EQ(shapes[0].vertices.size(), 12u);
    EXPECT_EQ(Corner(shapes[0], 0, 0), (std::vector<float>{0, 0, -90}));
    EXPECT_EQ(Corner(shapes[0], 0, 1), (std::vector<float>{100, 0, -90}));
    EXPECT_EQ(Corner(shapes[0], 0, 2), (std::vector<float>{100, 0, 110}));
    EXPECT_EQ(Corner(shapes[0], 0, 3), (std::vector<float>{0, 0, 110}));
    // Another kind byte: half width 5, walls from z - 25 to z.
    ASSERT_EQ(markers[1].vertices.size(), 12u);
    // The segment's kind is read from its first record: the second one holds kind 0, yet the strip
    // lands in the list for other kinds. Corner 0 is the start moved by (dy, -dx) scaled to the
    // half width, which is (5, 0) for a segment along +y and (0, -10) for the one along +x above.
    EXPECT_EQ(Corner(markers[1], 0, 0), (std::vector<float>{5, 0, 0}));
    EXPECT_EQ(Corner(markers[1], 0, 2), (std::vector<float>{-5, 30, 0}));
    ASSERT_EQ(shapes[1].vertices.size(), 12u);
    EXPECT_EQ(Corner(shapes[1], 0, 0), (std::vector<float>{0, 0, -25}));
    EXPECT_EQ(Corner(shapes[1], 0, 2), (std::vector<float>{0, 30, 0}));
    for (const MdlDiagQuads* q : {&markers[0], &markers[1], &markers[2], &shapes[0], &shapes[1]})
        EXPECT_EQ(q->indices, (std::vector<u16>{0, 1, 2, 0, 2, 3}));
}

TEST(MdlDiagShapes, ChainsRunRecordToRecordUntilAnEndMark) {
    // a -> b -> c, then c ends the chain; d -> e; a second quad in one list starts at vertex 4.
    const std::vector<ModelCollisionRecord> r =
        Records({{0, 0, 0, 0, 0}, {0, 0, 10, 0, 0}, {2, 0, 20, 0, 0}, {0, 0, 0, 50, 0}, {2, 0, 0, 60, 0}});
    MdlDiagQuads markers[3], shapes[2];
    ASSERT_TRUE(MdlTexShapeWalk(r.data(), u32(r.size()), markers, shapes));
    // Three segments at 6 indices each. There is none from c to d, as c carries the end mark.
    EXPECT_EQ(shapes[0].indices.size(), 18u);
    EXPECT_EQ(std::vector<u16>(shapes[0].indices.begin() + 6, shapes[0].indices.begin() + 12),
              (std::vector<u16>{4, 5, 6, 4, 6, 7}));
    // Record b is the end of the first wall and the start of the second, so the second wall begins
    // at x = 10, with its lower edge at 0 - 100.
    EXPECT_EQ(Corner(shapes[0], 1, 0), (std::vector<float>{10, 0, -100}));
    EXPECT_EQ(Corner(shapes[0], 2, 1), (std::vector<float>{0, 60, -100}));
    // Points are no walls.
    EXPECT_TRUE(shapes[1].indices.empty());
}

// A segment needs a record after its start, and the start may not carry the end mark. When either
// rule is broken the walk returns false and stops there, without looking at later records, but
// quads already made remain. In the first case the wall from x = 0 to 5 is complete before the
// last record turns out to have no partner.
TEST(MdlDiagShapes, OpenSegmentsEndTheWalkKeepingWhatCameBefore) {
    const struct {
        const char* what;
        std::vector<Shape> shapes;
        size_t wallQuads;
    } cases[] = {
        {"segment is the last record", {{0, 0, 0, 0, 0}, {2, 0, 5, 0, 0}, {0, 0, 9, 9, 9}}, 1},
        {"segment start carries the end mark", {{1, 0, 0, 0, 0}, {2, 0, 5, 0, 0}, {2, 0, 9, 9, 9}}, 0},
        {"lone segment start", {{0, 0, 0, 0, 0}}, 0},
    };
    for (const auto& c : cases) {
        const std::vector<ModelCollisionRecord> r = Records(c.shapes);
        MdlDiagQuads markers[3], shapes[2];
        EXPECT_FALSE(MdlTexShapeWalk(r.data(), u32(r.size()), markers, shapes)) << c.what;
        EXPECT_EQ(shapes[0].indices.size(), 6 * c.wallQuads) << c.what;
    }
}

// Both ends share x and y, so there is no ground direction to turn into a width; a length of 0
// could not be normalised. The strip uses the x axis instead: 3 - 10 = -7 at the top and 3 + 10 =
// 13 at the bottom.
TEST(MdlDiagShapes, UprightSegmentGetsAStripAcrossX) {
    const std::vector<ModelCollisionRecord> r = Records({{0, 0, 3, 4, 0}, {2, 0, 3, 4, -50}});
    MdlDiagQuads markers[3], shapes[2];
    ASSERT_TRUE(MdlTexShapeWalk(r.data(), u32(r.size()), markers, shapes));
    EXPECT_EQ(Corner(markers[0], 0, 0), (std::vector<float>{-7, 4, 0}));
    EXPECT_EQ(Corner(markers[0], 0, 2), (std::vector<float>{13, 4, -50}));
}

// Quads that no longer fit are counted in dropped and left out, and the walk still succeeds. The
// last stored quad starts at vertex 4 * (MDL_DIAG_QUADS_MAX - 1) and its last index is three
// higher. A wrapped 16-bit index would come out smaller.
TEST(MdlDiagShapes, QuadsBeyondSixteenBitIndicesAreCounted) {
    std::vector<Shape> s(MDL_DIAG_QUADS_MAX + 3, Shape{1, 0, 0, 0, 0});
    const std::vector<ModelCollisionRecord> r = Records(s);
    MdlDiagQuads markers[3], shapes[2];
    ASSERT_TRUE(MdlTexShapeWalk(r.data(), u32(r.size()), markers, shapes));
    EXPECT_EQ(markers[2].indices.size(), 6u * MDL_DIAG_QUADS_MAX);
    EXPECT_EQ(markers[2].dropped, 3u);
    EXPECT_EQ(markers[2].indices.back(), 4 * MDL_DIAG_QUADS_MAX - 1);
}

// ---- Instances ------------------------------------------------------------------------------------

constexpr float AT_ORIGIN[3] = {0, 0, 0};
constexpr u32 FILE_ID = 0x1234;
constexpr u32 COMPOSITE_ID = 0x2000, PART_ID = 0x2001;

// All meshes are copies of one mesh and share a single part with a single stage, so tests choose
// just the number of meshes and, for the bone display, the groups and bones.
MdlTestData GroupedMeshes(u32 count, u32 groups = 0, std::vector<u32> bones = {}) {
    MdlTestData d;
    MdlTestPart part;
    part.stageCount = 1;
    d.parts.push_back(part);
    d.stages.push_back({});
    MdlTestMesh mesh;
    mesh.groups = groups;
    mesh.bones = std::move(bones);
    d.meshes.assign(count, mesh);
    return d;
}

std::vector<u8> ModelFileBytes(const MdlTestData& d, const MdlTestAnim& a) {
    return GrTestChunkFile(MDL_FILE_TYPE_MODEL, {{MDL_CHUNK_TEXTURE_NAMES, MdlTestWriteNames({u"white.dds"})},
                                                 {MDL_CHUNK_DATA, MdlTestWriteData(d)},
                                                 {MDL_CHUNK_ANIM, MdlTestWriteAnim(a)}});
}

// Chunk 4011 with one record per hull: its kind and planes.
std::vector<u8> HullChunk(const std::vector<std::pair<u32, std::vector<float>>>& hulls) {
    std::vector<u8> o;
    MdlTestPut32(&o, 1);
    MdlTestPut32(&o, u32(hulls.size()));
    for (const auto& [kind, planes] : hulls) {
        MdlTestPut32(&o, kind);
        // The plane count is derived from the floats, four to a plane, so the list must hold whole
        // planes. Nothing here checks the normals, which lets a test write a hull that the display
        // has to refuse.
        MdlTestPut32(&o, u32(planes.size() / 4));
        for (float f : planes) MdlTestPutF32(&o, f);
    }
    return o;
}

std::vector<u8> ShapeChunk(const std::vector<Shape>& shapes) {
    std::vector<u8> items;
    // Going through Records puts the same filler bytes in the file as in the walk tests, and the
    // records are stored word by word.
    for (const ModelCollisionRecord& r : Records(shapes))
        for (u32 w : r.words) MdlTestPut32(&items, w);
    return MdlTestCollisionList(MDL_COLLISION_SHAPES_VERSION, u32(shapes.size()), items);
}

const CGrGeoset* PartGeoset(HGrModel model, u32 part) {
    return GrModelGetPart(model, part)->geoset;
}

// A part stores the material object while MdlMatDefault returns a handle, so the handle is
// resolved first to make the two comparable.
HandleObject* Material(HGrMaterial m) {
    return HandleGetObject(m, HandleKey("grmt"));
}

// Gives each test an empty archive, a recording graphics back end and a device. A test writes its
// streams, calls Create, may edit the loaded records in place, and then sets a display, which is
// built from the records as they are at that moment.
class MdlDiagModelTest : public MdlArchiveTest {
protected:
    MdlDiagModelTest() : MdlArchiveTest("mdldiag") {}
    // The back end is installed after the reset and before the device is created. If the device
    // assertion fails, the test body is skipped but TearDown still runs, which is why it checks
    // m_device.
    void SetUp() override {
        OpenArchive();
        GrResetForTest();
        GrRecordInstall();
        m_device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        ModelSetKeepData(1);
    }
    // Models go first, so that their records lose their users before the release, and the device
    // is closed after them. The tests reuse the same ids, so a record left in the cache would be
    // found under its name by the next test instead of the file that test writes.
    void TearDown() override {
        for (HModel m : m_models) HandleClose(m);
        ModelSetKeepData(0);
        ModelRecordReleaseAll();
        // Records the cache still holds with no user are the test's to delete.
        for (u32 id : {FILE_ID, COMPOSITE_ID, PART_ID})
            for (u32 kind : {MODEL_RECORD_DATA, MODEL_RECORD_ANIM})
                if (CModelFileRecord* r = ModelFileFind(kind, MdlTestIdName(id).c_str())) delete r;
        CloseArchive();
        if (m_device) HandleClose(m_device);
        GrResetForTest();
    }
    // The handle stays in m_models, which TearDown closes, so the returned pointer must not be
    // freed by the test. A first call makes m_models[0], the handle the tests pass to the API.
    CModelInstance* Create(const MdlTestData& d) {
        Write(FILE_ID, MDL_STREAM_BLOATED_MODEL, ModelFileBytes(d, MdlTestAnim{}));
        m_models.push_back(ModelCreate(MdlTestIdName(FILE_ID).c_str(), AT_ORIGIN, 0, nullptr));
        return ModelFromHandle(m_models.back());
    }
    // Goes to the same file id as the model but to its own stream. Tests call it before Create, so
    // the stream is there when the instance is made.
    void WriteCollision(const std::vector<std::pair<u32, std::vector<u8>>>& chunks) {
        Write(FILE_ID, MDL_STREAM_COLLISION, MdlTestCollisionStream(chunks));
    }
    HandleRecord* m_device = nullptr;
    std::vector<HModel> m_models;
};

TEST_F(MdlDiagModelTest, HullDisplayDrawsEachHullInItsColour) {
    WriteCollision(
        {{MDL_CHUNK_COLLISION_RECORDS, HullChunk({{0, Box(0.5f)}, {3, {2, 0, 0, 1}}, {4, Box(2)}})}});
    CModelInstance* inst = Create(GroupedMeshes(1));
    // Cleared so that finding it set below proves that setting the display raised it.
    inst->flags &= ~u32{MODEL_FLAG_CHANGED};
    ASSERT_EQ(ModelSetDebugDisplay(m_models[0], MDL_DISPLAY_HULLS), 1u);
    HGrModel diag = inst->diagModel;
    ASSERT_NE(diag, nullptr);
    EXPECT_EQ(GrModelObjectGetDebugId(GrModelFromHandle(diag)), FILE_ID | 0xD0000000);
    EXPECT_TRUE(inst->flags & MODEL_FLAG_CHANGED);
    // A hull display has no part that stands for a mesh, so it does not follow the visibility of
    // the render model's parts.
    EXPECT_FALSE(inst->flags & MODEL_FLAG_DIAG_FOLLOWS);
    // The hull whose normal is not of unit length is left out; kinds 0 and 4 map to codes 12 and 8.
    ASSERT_EQ(GrModelFromHandle(diag)->parts.Count(), 2u);
    // The skipped hull leaves no gap: the third hull in the file becomes part 1. Codes 12 and 8
    // give these colours under the rules tested by HullColourTestsItsRulesInOrder.
    const u32 colors[2] = {0x60CF6060, 0x6000FFFF};
    for (u32 p = 0; p < 2; ++p) {
        const CGrGeoset* g = PartGeoset(diag, p);
        EXPECT_EQ(g->store->format, MDL_DIAG_HULL_FORMAT);
        EXPECT_EQ(g->store->vertexCount, 24u);
        EXPECT_EQ(g->indexCount, 36u);
        EXPECT_EQ(GrModelGetPart(diag, p)->color, colors[p]);
        EXPECT_EQ(GrModelGetPart(diag, p)->material, Material(MdlMatDefault(MDL_MAT_FLAT)));
    }
    // The second cube's corners reach 2.
    float x;
    // The first float of a vertex is its x. Its sign depends on which corner comes first, so just
    // the magnitude is compared.
    std::memcpy(&x, PartGeoset(diag, 1)->store->bytes, 4);
    EXPECT_FLOAT_EQ(std::fabs(x), 2.0f);
}

TEST_F(MdlDiagModelTest, KindsWithNothingToShowBuildNothing) {
    CModelInstance* inst = Create(GroupedMeshes(1));
    for (u32 kind : {0u, 9u, 11u, 0xFFFFFFFFu}) {
        EXPECT_EQ(ModelSetDebugDisplay(m_models[0], kind), 0u) << kind;
        EXPECT_EQ(inst->diagModel, nullptr) << kind;
        // The kind is stored even when nothing is built for it, so diagnostic[1] holds the last
        // request and does not tell whether a display exists.
        EXPECT_EQ(inst->look.diagnostic[1], kind);
    }
    // Without a collision stream the collision kinds find nothing either.
    EXPECT_EQ(ModelSetDebugDisplay(m_models[0], MDL_DISPLAY_HULLS), 0u);
    EXPECT_EQ(ModelSetDebugDisplay(m_models[0], MDL_DISPLAY_MARKERS), 0u);
    // The variant word that keys material sets never sees the kinds.
    EXPECT_EQ(inst->look.variants, 0u);
}

TEST_F(MdlDiagModelTest, ShapeDisplaysUseTheMarkerMaterials) {
    WriteCollision(
        {{MDL_CHUNK_COLLISION_SHAPES,
          ShapeChunk({{1, 0, 5, 5, 5}, {0, 0, 0, 0, 0}, {2, 0, 9, 0, 0}, {0, 1, 0, 0, 0}, {2, 0, 0, 9, 0}})},
         {MDL_CHUNK_COLLISION_RECORDS, HullChunk({{2, Box(1)}})}});
    CModelInstance* inst = Create(GroupedMeshes(2));
    ASSERT_EQ(ModelSetDebugDisplay(m_models[0], MDL_DISPLAY_MARKERS), 1u);
    // The order is that of the walk's marker lists: strips of kind 0, strips of other kinds,
    // points. The shapes above supply one quad for each, hence 6 indices per part.
    const u32 markers[3] = {MDL_MAT_RED, MDL_MAT_GREEN, MDL_MAT_WHITE};
    ASSERT_EQ(GrModelFromHandle(inst->diagModel)->parts.Count(), 3u);
    for (u32 p = 0; p < 3; ++p) {
        EXPECT_EQ(GrModelGetPart(inst->diagModel, p)->material, Material(MdlMatDefault(markers[p])));
        EXPECT_EQ(PartGeoset(inst->diagModel, p)->store->format, MDL_DIAG_SHAPE_FORMAT);
        EXPECT_EQ(PartGeoset(inst->diagModel, p)->indexCount, 6u);
    }
    // Kind 3: two meshes (blue), two walls (red, green), one hull (flat, its colour).
    ASSERT_EQ(ModelSetDebugDisplay(m_models[0], MDL_DISPLAY_SHAPES_HULLS), 1u);
    HGrModel diag = inst->diagModel;
    ASSERT_EQ(GrModelFromHandle(diag)->parts.Count(), 5u);
    const u32 materials[5] = {MDL_MAT_BLUE_MARKER, MDL_MAT_BLUE_MARKER, MDL_MAT_RED_MARKER,
                              MDL_MAT_GREEN_MARKER, MDL_MAT_FLAT};
    // Only the hull is coloured through its part; the others stay white. Hull kind 2 comes out in
    // the blue of flag 2.
    const u32 colors[5] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x600000FF};
    for (u32 p = 0; p < 5; ++p) {
        EXPECT_EQ(GrModelGetPart(diag, p)->material, Material(MdlMatDefault(materials[p]))) << p;
        EXPECT_EQ(GrModelGetPart(diag, p)->color, colors[p]) << p;
    }
    // The mesh parts use the model's own geoset and not a copy, so a change to that geoset shows
    // in the display too.
    EXPECT_EQ(PartGeoset(diag, 0), GrGeosetFromHandle(inst->data->geosets[0][0]));
    // Kind 2 is kind 3 without the hulls.
    ASSERT_EQ(ModelSetDebugDisplay(m_models[0], MDL_DISPLAY_SHAPES), 1u);
    EXPECT_EQ(GrModelFromHandle(inst->diagModel)->parts.Count(), 4u);
}

// Writes position and normal of vertex i of mesh m in the model data's record.
void SetVertex(CModelData* d, u32 m, u32 i, const float (&p)[3], const float (&n)[3]) {
    // Edits the loaded record itself. The normal's place depends on the vertex format in the mesh
    // header, while the position is at the start of the vertex. It must run before
    // ModelSetDebugDisplay, which copies the values into its own vertices.
    u8* h = d->meshes.records[m];
    const u32 format = LeRead32(h + MDL_MESH_OFF_FORMAT);
    u8* v = const_cast<u8*>(ModelMeshVertexBytes(h, nullptr)) + size_t{i} * GrGeosetStride(format);
    for (u32 k = 0; k < 3; ++k) {
        LeWriteF32(v + 4 * k, p[k]);
        LeWriteF32(v + GrFvfFieldOffset(format, GR_FVF_NORMAL) + 4 * k, n[k]);
    }
}

TEST_F(MdlDiagModelTest, NormalDisplayDrawsLinesFourUnitsAlongEachNormal) {
    CModelInstance* inst = Create(GroupedMeshes(1));
    SetVertex(inst->data, 0, 0, {1, 2, 3}, {0, 0, -1});
    SetVertex(inst->data, 0, 1, {-5, 0, 0}, {1, 0, 0});
    ASSERT_EQ(ModelSetDebugDisplay(m_models[0], MDL_DISPLAY_NORMALS), 1u);
    EXPECT_TRUE(inst->flags & MODEL_FLAG_DIAG_FOLLOWS);
    HGrModel diag = inst->diagModel;
    // There is one diagnostic part per render part, at the same index, which is what lets
    // visibility be carried over by part number.
    ASSERT_EQ(GrModelFromHandle(diag)->parts.Count(), GrModelFromHandle(inst->renderModel)->parts.Count());
    const CGrGeoset* g = PartGeoset(diag, 0);
    EXPECT_EQ(g->store->format, u32{GR_FVF_POSITION});
    ASSERT_EQ(g->store->vertexCount, 6u);
    const float* v = reinterpret_cast<const float*>(g->store->bytes);
    // A line runs from the vertex to the vertex plus 4 times its normal: (1, 2, 3) with normal (0,
    // 0, -1) ends at z = 3 - 4 = -1, and x = -5 with normal (1, 0, 0) ends at -1. The mesh's three
    // vertices give six.
    EXPECT_EQ(std::vector<float>(v, v + 6), (std::vector<float>{1, 2, 3, 1, 2, -1}));
    EXPECT_EQ(std::vector<float>(v + 6, v + 12), (std::vector<float>{-5, 0, 0, -1, 0, 0}));
    // Each line is a triangle with its last corner repeated, so the geoset remains an ordinary
    // triangle list.
    EXPECT_EQ(std::vector<u16>(g->indices, g->indices + g->indexCount),
              (std::vector<u16>{0, 1, 1, 2, 3, 3, 4, 5, 5}));
    EXPECT_EQ(GrModelGetPart(diag, 0)->material, Material(MdlMatDefault(MDL_MAT_WHITE_B)));
    // Setting another kind closes the copy and its flag.
    ASSERT_EQ(ModelSetDebugDisplay(m_models[0], MDL_DISPLAY_BOUND0), 1u);
    EXPECT_FALSE(inst->flags & MODEL_FLAG_DIAG_FOLLOWS);
}

TEST_F(MdlDiagModelTest, OnlyTheMeshCopiesFollowPartVisibility) {
    CModelInstance* inst = Create(GroupedMeshes(2));
    // One action list that hides part 1.
    ModelRecordList& lists = inst->data->actionLists;
    // The record pointer below points into this byte vector, so all words must be written before
    // it is taken; appending later could move the bytes and leave the pointer dangling.
    lists.bytes.clear();
    for (u32 w : {1u, u32{MDL_ACTION_PART}, 1u}) MdlTestPut32(&lists.bytes, w);
    lists.records = {lists.bytes.data()};
    lists.count = 1;
    const struct {
        u32 kind;
        i32 visible;
    } cases[] = {{MDL_DISPLAY_NORMALS, 0}, {MDL_DISPLAY_BONES, 0}, {MDL_DISPLAY_SHAPES, 1}};
    for (const auto& c : cases) {
        // Undoes the hiding of the previous case, so that part 1 is visible again when the display
        // is built. The hide comes afterwards and therefore tests that a change reaches a display
        // that already exists.
        ModelShowActions(inst, 0);
        ASSERT_EQ(ModelSetDebugDisplay(m_models[0], c.kind), 1u);
        ModelHideActions(inst, 0);
        EXPECT_EQ(GrModelGetPart(inst->renderModel, 1)->visible, 0);
        // In the shapes display part 1 is the second mesh as well, yet it stays visible after the
        // render part is hidden.
        EXPECT_EQ(GrModelGetPart(inst->diagModel, 1)->visible, c.visible) << c.kind;
        EXPECT_EQ(GrModelGetPart(inst->diagModel, 0)->visible, 1) << c.kind;
    }
}

TEST_F(MdlDiagModelTest, BoneDisplayColoursVerticesBySectionCount) {
    CModelInstance* inst = Create(GroupedMeshes(1, 1, {0, 0, 0}));
    // The mesh's one section follows three bones.
    u8* h = inst->data->meshes.records[0];
    const u32 format = LeRead32(h + MDL_MESH_OFF_FORMAT);
    // The group table comes directly after the mesh's three vertices. Its first word is the number
    // of bones of the first group; writing 3 there makes the display choose the colour for three
    // bones, green.
    u8* groups = const_cast<u8*>(ModelMeshVertexBytes(h, nullptr)) + 3 * size_t{GrGeosetStride(format)};
    LeWrite32(groups, 3);
    ASSERT_EQ(ModelSetDebugDisplay(m_models[0], MDL_DISPLAY_BONES), 1u);
    EXPECT_TRUE(inst->flags & MODEL_FLAG_DIAG_FOLLOWS);
    const CGrGeoset* g = PartGeoset(inst->diagModel, 0);
    EXPECT_EQ(g->store->format, MDL_DIAG_BONE_FORMAT);
    ASSERT_EQ(g->store->vertexCount, 3u);
    // A vertex of this format is 20 bytes, with the colour in the last 4.
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(LeRead32(g->store->bytes + 20 * i + 16), 0xFF00FF00u);
    EXPECT_EQ(std::vector<u16>(g->indices, g->indices + g->indexCount), (std::vector<u16>{0, 1, 2}));
    EXPECT_EQ(GrModelGetPart(inst->diagModel, 0)->material, Material(MdlMatDefault(MDL_MAT_FALLBACK)));
}

TEST_F(MdlDiagModelTest, BoundDisplaysSpanTheirSetsInGrey) {
    CModelInstance* inst = Create(GroupedMeshes(1));
    // Set 1 gets radius 12 and extents 30 and 80. Both are positive, so by the rule of
    // MdlTexBoundHeights the solid spans from -30 to -80.
    inst->anim->bounds[1][0] = 12;
    inst->anim->bounds[1][1] = 30;
    inst->anim->bounds[1][2] = 80;
    ASSERT_EQ(ModelSetDebugDisplay(m_models[0], MDL_DISPLAY_BOUND1), 1u);
    EXPECT_EQ(GrGetColorMaterialSeenForTest()->color, 0x80808080u);
    const CGrGeoset* g = PartGeoset(inst->diagModel, 0);
    ASSERT_EQ(g->store->vertexCount, 4 * 30 + 6u);
    // The first ring sits at the second height, the second at the first, both at radius 12.
    const float* v = reinterpret_cast<const float*>(g->store->bytes);
    const u32 stride = g->stride / 4;
    EXPECT_FLOAT_EQ(v[0 * stride + 2], -80);
    EXPECT_FLOAT_EQ(v[1 * stride + 0], 12);
    // Vertex 30 + 2 = 32 is the first one seen at the other height.
    EXPECT_FLOAT_EQ(v[(30 + 2) * stride + 2], -30);
}

TEST_F(MdlDiagModelTest, LightDisplayNeedsLights) {
    MdlTestData d = GroupedMeshes(1);
    d.lights = 1;
    CModelInstance* inst = Create(d);
    ASSERT_EQ(ModelSetDebugDisplay(m_models[0], MDL_DISPLAY_LIGHTS), 1u);
    const GrColorMaterialSeen* seen = GrGetColorMaterialSeenForTest();
    EXPECT_EQ(seen->color, 0xA8FFFF00u);
    EXPECT_EQ(seen->flags, 256u);
    const CGrGeoset* g = PartGeoset(inst->diagModel, 0);
    const float* v = reinterpret_cast<const float*>(g->store->bytes);
    // The first vertex gives the height and the second, on the rim, the radius of 100; the stride
    // is in bytes and is divided by 4 to step in floats.
    EXPECT_FLOAT_EQ(v[2], 5000);
    EXPECT_FLOAT_EQ(v[g->stride / 4], 100);
}

TEST_F(MdlDiagModelTest, SoundDisplayHasABoxAndARangePerSound) {
    CModelInstance* inst = Create(GroupedMeshes(1));
    inst->anim->soundEventCount = 2;
    inst->anim->sounds.assign(2 * (MDL_SOUND_EVENT_INDEX_BYTES + MDL_SOUND_EVENT_RECORD_BYTES), 0);
    // The second sound sits at (100, -20, 7) with radius 40; the first keeps radius 0.
    u8* ev = inst->anim->sounds.data() + 2 * MDL_SOUND_EVENT_INDEX_BYTES + MDL_SOUND_EVENT_RECORD_BYTES;
    LeWrite16(ev + MDL_SOUND_EVENT_OFF_POSITION, 100);
    // Positions are signed 16-bit values; the cast keeps the bit pattern of -20, which must be
    // read back as negative.
    LeWrite16(ev + MDL_SOUND_EVENT_OFF_POSITION + 2, u16(-20));
    LeWrite16(ev + MDL_SOUND_EVENT_OFF_POSITION + 4, 7);
    LeWriteF32(ev + MDL_SOUND_EVENT_OFF_PARAMETER, 40);
    const u32 built = GrGetColorMaterialSeenForTest()->built;
    ASSERT_EQ(ModelSetDebugDisplay(m_models[0], MDL_DISPLAY_SOUNDS), 1u);
    // Two materials serve four parts, one for the boxes and one for the ranges, so the number of
    // materials does not grow with the number of sounds.
    EXPECT_EQ(GrGetColorMaterialSeenForTest()->built, built + 2);
    HGrModel diag = inst->diagModel;
    ASSERT_EQ(GrModelFromHandle(diag)->parts.Count(), 4u);
    const u32 colors[4] = {0xA80000FF, 0x7F00FF00, 0xA80000FF, 0x7F00FF00};
    for (u32 p = 0; p < 4; ++p) EXPECT_EQ(GrModelGetPart(diag, p)->color, colors[p]);
    EXPECT_EQ(PartGeoset(diag, 2)->store->vertexCount, GR_BUILD_BOX_VERTICES);
    const auto at = [&](u32 part, u32 vertex, u32 k) {
        const CGrGeoset* g = PartGeoset(diag, part);
        return reinterpret_cast<const float*>(g->store->bytes)[vertex * (g->stride / 4) + k];
    };
    // Box vertex 1 is the minimum corner; round vertex 0 the centre at the first height, vertex 1 on the rim.
    EXPECT_EQ(at(2, 1, 0), 95);
    EXPECT_EQ(at(2, 1, 1), -25);
    EXPECT_EQ(at(2, 1, 2), 2);
    EXPECT_EQ(at(3, 0, 2), -43);
    EXPECT_EQ(at(3, 1, 0), 140);
    // The first sound sits at the origin with radius 0, which is replaced by 1080 and not drawn as
    // an empty range.
    EXPECT_EQ(at(1, 1, 0), 1080);
    EXPECT_EQ(at(1, 0, 2), -50);
}

TEST_F(MdlDiagModelTest, ComplexityViewColoursMeshesAndReturnsToTheVariantKey) {
    CModelInstance* inst = Create(GroupedMeshes(7));
    ASSERT_EQ(ModelSetDebugMaterial(m_models[0], MDL_VIEW_COMPLEXITY), 1u);
    // The colour is that of 7 on the complexity scale, 0xFF66FF00, and every part gets it: the
    // count is taken over the whole model and not per mesh.
    for (u32 p = 0; p < 7; ++p) EXPECT_EQ(GrModelGetPart(inst->renderModel, p)->color, 0xFF66FF00u);
    EXPECT_EQ(inst->look.set->key, MDL_KEY_COMPLEXITY);
    EXPECT_TRUE(inst->flags & MDL_INST_TINT);
    ASSERT_EQ(ModelSetDebugMaterial(m_models[0], MDL_VIEW_MIP_LEVEL), 1u);
    EXPECT_EQ(inst->look.set->key, MDL_KEY_MIP_LEVEL);
    // The mip level view keeps one entry per texture name in the model data, so the two counts
    // must agree.
    EXPECT_EQ(inst->data->look.mipLevel.size(), inst->data->textureNames.count);
    ASSERT_EQ(ModelSetDebugMaterial(m_models[0], MDL_VIEW_NORMAL), 1u);
    EXPECT_EQ(inst->look.set->key, 0u);
    // An unknown view is refused and the stored one stays, unlike an unknown display kind, which
    // is stored even though nothing is built.
    EXPECT_EQ(ModelSetDebugMaterial(m_models[0], 3), 0u);
    EXPECT_EQ(inst->look.diagnostic[0], MDL_VIEW_NORMAL);
}

TEST_F(MdlDiagModelTest, CombiningBuildsTheDisplayAgainFromTheNewData) {
    Write(COMPOSITE_ID, MDL_STREAM_BLOATED_MODEL, ModelFileBytes(GroupedMeshes(1), MdlTestAnim{}));
    Write(PART_ID, MDL_STREAM_BLOATED_MODEL, ModelFileBytes(GroupedMeshes(2), MdlTestAnim{}));
    CModelAnim* anim = nullptr;
    ModelFileOpen(MdlTestIdName(COMPOSITE_ID).c_str(), nullptr, &anim, nullptr);
    // Set on the cached record before the composite is created. The pointer is kept, because the
    // bounds are changed through it further down.
    anim->flags |= MODEL_ANIM_FLAG_HEADER_1;
    m_models.push_back(ModelCreateComposite(MdlTestIdName(COMPOSITE_ID).c_str(), AT_ORIGIN, 0, nullptr));
    CModelInstance* inst = ModelFromHandle(m_models[0]);
    // The placeholder has no meshes: nothing to show of them yet.
    EXPECT_EQ(ModelSetDebugDisplay(m_models[0], MDL_DISPLAY_SHAPES), 0u);
    ASSERT_EQ(ModelSetDebugDisplay(m_models[0], MDL_DISPLAY_BOUND0), 1u);
    // Reads the x of vertex 1, which is the radius. It fetches diagModel again on every call,
    // since combining replaces that model and an earlier geoset pointer would be stale.
    const auto rim = [&] {
        const CGrGeoset* g = PartGeoset(inst->diagModel, 0);
        return reinterpret_cast<const float*>(g->store->bytes)[g->stride / 4];
    };
    EXPECT_FLOAT_EQ(rim(), MODEL_BOUND_DEFAULT[0]);
    // The combine gives the clone its source's records again, and the display follows them.
    anim->bounds[0][0] = 10;
    // The radius of 10 is written before the combine and ModelSetDebugDisplay is not called again,
    // so seeing 10 shows that the combine itself rebuilt the display from the new records.
    const u32 ids[] = {PART_ID};
    ModelCombinePartIds(m_models[0], 1, ids, nullptr);
    ASSERT_NE(inst->diagModel, nullptr);
    EXPECT_FLOAT_EQ(rim(), 10);
    // The debug id comes from the composite's own file and not from the part that was combined
    // into it.
    EXPECT_EQ(GrModelObjectGetDebugId(GrModelFromHandle(inst->diagModel)), COMPOSITE_ID | MDL_DIAG_DEBUG_ID);
    EXPECT_EQ(GrModelFromHandle(inst->diagModel)->layer, GrModelFromHandle(inst->renderModel)->layer);
    // A second combine replaces the model rather than meeting it.
    ModelCombinePartIds(m_models[0], 1, ids, nullptr);
    EXPECT_NE(inst->diagModel, nullptr);
}

}  // namespace
