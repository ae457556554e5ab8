// The shape, colour and model builders.
#include "Engine/Gr/GrBuild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/tests/GrTestDevice.h"

namespace {

GR_TEST_ENVIRONMENT();

constexpr u32 STRIDE = 8;  // floats per built vertex
// Float offsets within a vertex: position takes 0 to 2 and the normal 3 to 5.
constexpr u32 U = 6, V = 7;

class GrBuildTest : public GrSceneFixture {
protected:
    // Holds copies of the vertex and index data, so a test can go on reading it whatever happens
    // to the geoset.
    struct Mesh {
        u32 format;
        std::vector<float> vertices;
        std::vector<u16> indices;
        float At(u32 vertex, u32 field) const { return vertices[vertex * STRIDE + field]; }
        u32 VertexCount() const { return u32(vertices.size() / STRIDE); }
    };
    static Mesh Geoset(HandleRecord* geoset) {
        const GrIdObject* g = GrLeastGeosetFromHandle(geoset);
        return {static_cast<const CGrGeoset*>(g)->store->format, GrLeastGeosetVertices(g), GrLeastGeosetIndices(g)};
    }
    // The model's one part; its geoset must be held by the model alone.
    static Mesh ModelPart(HandleRecord* model) {
        const GrLeastModelPartView p = GrLeastGetModelPart(model, 0);
        const CGrModel* m = GrModelFromHandle(model);
        // Only part 0 is read, so a model with more parts would otherwise be checked incompletely
        // without notice.
        EXPECT_EQ(m->parts.Count(), 1u);
        return {static_cast<const CGrGeoset*>(m->parts[0].geoset)->store->format, p.vertices, p.indices};
    }
    static std::vector<u8> Level(HandleRecord* texture, u32 level) {
        auto* data = static_cast<CIGrTexture2dData*>(GrTextureFromHandle(texture)->data);
        // A DXT1 block takes 8 bytes and a DXT5 block 16. Only the first block is copied, which is
        // the whole level for the 4 x 4 textures built here and their smaller levels.
        const u32 bytes = data->format == IMG_FMT_DXT1 ? 8 : 16;
        const auto* p = static_cast<const u8*>(ImgLevels(data->pixels)[level]);
        return {p, p + bytes};
    }
};

TEST_F(GrBuildTest, BoxHasItsFacesAndAcceptsAFlatBox) {
    const float lo[3] = {-1, -2, -3}, hi[3] = {1, 2, 3};
    const Mesh box = Geoset(Keep(GrBuildBoxGeoset(lo, hi)));
    EXPECT_EQ(box.format, 0x105u);
    ASSERT_EQ(box.VertexCount(), GR_BUILD_BOX_VERTICES);
    ASSERT_EQ(box.indices.size(), GR_BUILD_BOX_INDICES);
    // Bottom centre, a top corner and the last side vertex with its normal and u of 1.
    EXPECT_EQ(std::vector<float>(box.vertices.begin(), box.vertices.begin() + 8),
              (std::vector<float>{0, 0, -3, 0, 0, -1, 0, 0}));
    // Float 8 * 8 is the start of vertex 8, a corner at hi whose normal points up.
    EXPECT_EQ(std::vector<float>(box.vertices.begin() + 8 * 8, box.vertices.begin() + 9 * 8),
              (std::vector<float>{1, 2, 3, 0, 0, 1, 0.5f, 0.75f}));
    // Comparing through to the end also pins the vertex count at 26, since vertex 25 must be the
    // last.
    EXPECT_EQ(std::vector<float>(box.vertices.begin() + 25 * 8, box.vertices.end()),
              (std::vector<float>{-1, -2, 3, -1, 0, 0, 1, 0.75f}));
    EXPECT_EQ(std::vector<u16>(box.indices.end() - 3, box.indices.end()), (std::vector<u16>{24, 23, 25}));

    const float point[3] = {5, 5, 5};
    // Equal corners are accepted: the box collapses to a point but keeps its full set of vertices.
    const Mesh flat = Geoset(Keep(GrBuildBoxGeoset(point, point)));
    for (u32 i = 0; i < flat.VertexCount(); ++i)
        EXPECT_TRUE(flat.At(i, 0) == 5 && flat.At(i, 1) == 5 && flat.At(i, 2) == 5) << i;
}

TEST_F(GrBuildTest, CylinderClosesItsSeamAndSpreadsVOverTheSide) {
    const float centre[2] = {10, 20}, heights[2] = {0, 4};
    const Mesh c = Geoset(Keep(GrBuildRoundGeoset(centre, heights, 2, 3)));
    EXPECT_EQ(c.format, 0x105u);
    // Each cap has a centre and 4 rim vertices, and the side has 4 pairs: 5 + 5 + 8 = 18. The caps
    // take 3 triangles each and the side 6, which makes 36 indices.
    ASSERT_EQ(c.VertexCount(), 18u);
    ASSERT_EQ(c.indices.size(), 36u);
    // Top rim i = 0 is vertex 1, i = n vertex 4; bottom rim 6 and 9; side pairs 10/11 and 16/17.
    for (const auto& [first, seam] : {std::pair{1u, 4u}, {6u, 9u}, {10u, 16u}, {11u, 17u}}) {
        // Position and normal must match exactly, or the seam would open. The vertex is doubled
        // only because u has to be 0 on one side and 1 on the other.
        for (u32 f = 0; f < 6; ++f) EXPECT_EQ(c.At(seam, f), c.At(first, f)) << seam << " field " << f;
        EXPECT_EQ(c.At(first, U), 0.0f);
        EXPECT_EQ(c.At(seam, U), 1.0f);
    }
    // Rim vertex 0 lies at the centre plus the radius along x: 10 + 2 = 12.
    EXPECT_EQ(c.At(1, 0), 12.0f);
    EXPECT_EQ(c.At(1, 1), 20.0f);
    EXPECT_EQ(c.At(10, 3), 1.0f);  // side normals point outward
    EXPECT_EQ(std::vector<u16>(c.indices.begin(), c.indices.begin() + 3), (std::vector<u16>{0, 1, 2}));
    // Index 9 starts the bottom cap, which is wound the opposite way to the top one so that it
    // faces down.
    EXPECT_EQ(std::vector<u16>(c.indices.begin() + 9, c.indices.begin() + 12), (std::vector<u16>{5, 7, 6}));
    EXPECT_EQ(std::vector<u16>(c.indices.end() - 6, c.indices.end()), (std::vector<u16>{14, 15, 16, 16, 15, 17}));

    struct Case {
        float radius, z1, top;
    };
    // The last two cases differ only in the sign of the height, so v must depend on its size
    // alone.
    for (const Case k : {Case{2, 4, 0.75f}, Case{4, 4, 0.6475836f}, Case{4, -4, 0.6475836f}}) {
        const float h[2] = {0, k.z1};
        const Mesh m = Geoset(Keep(GrBuildRoundGeoset(centre, h, k.radius, 8)));
        EXPECT_NEAR(m.At(1, V), k.top, 1e-6) << k.radius << " " << k.z1;
        // With 8 sides the top cap takes vertices 0 to 9, so 8 + 2 is the bottom centre and 8 + 3
        // its first rim vertex. The v of the two rims adds up to 1.
        EXPECT_NEAR(m.At(8 + 3, V), 1 - k.top, 1e-6) << k.radius << " " << k.z1;
        EXPECT_EQ(m.At(0, V), 1.0f);
        EXPECT_EQ(m.At(8 + 2, V), 0.0f);
    }
}

TEST_F(GrBuildTest, DiscMapsItsTextureByMode) {
    HandleRecord* material = Keep(GrBuildColorMaterialDefault(0xFFFFFFFF));
    const float centre[3] = {0, 0, 2};
    struct Case {
        u32 mode;
        float centreU, firstU, firstV;
    };
    // Mode 1 puts the disc's centre at the middle of the texture, while modes 0 and 2 put it at u
    // = 0. All three reach u = 1 at the first rim vertex.
    for (const Case k : {Case{1, 0.5f, 1, 0.5f}, Case{0, 0, 1, 0}, Case{2, 0, 1, 0}}) {
        const Mesh d = ModelPart(Keep(GrBuildDiscModel(centre, 5, 3, k.mode, material)));
        EXPECT_EQ(d.format, 0x105u);
        // The centre and 5 rim vertices. Unlike the cylinder, the disc has no doubled seam vertex,
        // so its last triangle has to reuse vertex 1.
        ASSERT_EQ(d.VertexCount(), 6u);
        ASSERT_EQ(d.indices.size(), 15u);
        EXPECT_EQ(d.At(0, U), k.centreU) << k.mode;
        EXPECT_EQ(d.At(1, U), k.firstU) << k.mode;
        EXPECT_EQ(d.At(1, V), k.firstV) << k.mode;
        EXPECT_EQ(d.At(1, 0), 3.0f);
        EXPECT_EQ(d.At(3, 5), -1.0f);
        // The last triangle wraps back to vertex 1.
        EXPECT_EQ(std::vector<u16>(d.indices.end() - 3, d.indices.end()), (std::vector<u16>{0, 1, 5}));
    }
}

TEST_F(GrBuildTest, QuadMapsItsTextureByMode) {
    const float rect[4] = {-1, -2, 3, 4};
    const Mesh unit = Geoset(Keep(GrBuildQuadGeoset(rect, 1, 0.5f)));
    const Mesh wide = Geoset(Keep(GrBuildQuadGeoset(rect, 0, 0.5f)));
    EXPECT_EQ(unit.format, 0x105u);
    EXPECT_EQ(unit.indices, (std::vector<u16>{0, 1, 2, 2, 1, 3}));
    // Mode 1 gives 0..1 with v falling as y rises. Mode 0 gives -1..1 with v rising along y.
    const float unitUv[8] = {0, 1, 0, 0, 1, 1, 1, 0}, wideUv[8] = {-1, -1, -1, 1, 1, -1, 1, 1};
    // The rectangle is x0, y0, x1, y1, and its corners come out column by column: both at x0
    // first, then both at x1.
    const float xy[8] = {-1, -2, -1, 4, 3, -2, 3, 4};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(unit.At(i, 0), xy[2 * i]);
        EXPECT_EQ(unit.At(i, 1), xy[2 * i + 1]);
        EXPECT_EQ(unit.At(i, 2), 0.5f);
        EXPECT_EQ(unit.At(i, U), unitUv[2 * i]);
        EXPECT_EQ(unit.At(i, V), unitUv[2 * i + 1]);
        EXPECT_EQ(wide.At(i, U), wideUv[2 * i]);
        EXPECT_EQ(wide.At(i, V), wideUv[2 * i + 1]);
    }
}

TEST_F(GrBuildTest, OnePartModelsHoldTheOnlyReferences) {
    // All counts are compared with this reading, so objects the fixture already holds do not
    // disturb them.
    const GrLeastLive before = GrLeastGetLive();
    HandleRecord* material = GrBuildColorMaterialDefault(0x80FF0000);
    const float rect[4] = {0, 0, 1, 1}, centre[3] = {0, 0, 0}, heights[2] = {0, 1};
    HandleRecord* models[3] = {GrBuildQuadModel(rect, 1, 0, material), GrBuildRoundModel(centre, heights, 1, 4, material),
                               GrBuildDiscModel(centre, 4, 1, 1, material)};
    // From here on only the models keep the material alive.
    HandleClose(material);
    EXPECT_EQ(GrLeastGetLive().geosets, before.geosets + 3);
    // The three models have a geoset each but share one material, and through it one texture.
    EXPECT_EQ(GrLeastGetLive().materials, before.materials + 1);
    EXPECT_EQ(GrLeastGetLive().textures, before.textures + 1);
    for (HandleRecord* m : models) HandleClose(m);
    GrDeviceFlush(m_device);
    const GrLeastLive after = GrLeastGetLive();
    EXPECT_EQ(after.models, before.models);
    EXPECT_EQ(after.geosets, before.geosets);
    EXPECT_EQ(after.materials, before.materials);
    EXPECT_EQ(after.textures, before.textures);
}

TEST_F(GrBuildTest, ColourTexturesAreOneBlockOnEveryLevel) {
    struct Case {
        u32 color;
        u32 format;
        std::vector<u8> block;
        u32 blendOp;
    };
    // A colour with alpha 0 or 0xFF fits DXT1, and one in between needs DXT5. In the DXT5 block
    // the last 8 bytes equal the whole block of opaque white. Only the opaque colour gets blend
    // operation 0.
    const Case cases[] = {
        {0x00123456, IMG_FMT_DXT1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 7},
        {0xFFFFFFFF, IMG_FMT_DXT1, {0xFF, 0xFF, 0xFE, 0xFF, 0, 0, 0, 0}, 0},
        {0x80FFFFFF, IMG_FMT_DXT5, {128, 128, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFE, 0xFF, 0, 0, 0, 0}, 7},
    };
    for (const Case& c : cases) {
        HandleRecord* material = Keep(GrBuildColorMaterial(c.color, 0x40, 0));
        const GrLeastMaterialView view = GrLeastGetMaterial(material);
        EXPECT_EQ(view.textures, 1u);
        EXPECT_EQ(view.blendOp, c.blendOp) << std::hex << c.color;
        EXPECT_EQ(view.flags, 0x40u);
        HandleRecord* texture = Keep(GrBuildColorTexture(c.color, 0));
        auto* data = static_cast<CIGrTexture2dData*>(GrTextureFromHandle(texture)->data);
        EXPECT_EQ(data->format, c.format);
        EXPECT_EQ(data->width, 4u);
        // The levels are 4, 2 and 1 texels wide. A DXT block covers 4 x 4, so each level is a
        // single block and all must hold the same bytes.
        ASSERT_EQ(data->levelCount, 3u);
        for (u32 level = 0; level < 3; ++level) EXPECT_EQ(Level(texture, level), c.block) << std::hex << c.color;
    }
    // Any other colour: the solid block encoder's four-colour form, in both formats.
    u32 words[2];
    ImgDxtMakeSolidBlock(words, 0xFF204060, false);
    std::vector<u8> solid(8);
    // The encoder returns words while the texture is compared byte by byte, so they are laid out
    // in little-endian order first.
    LeWrite32(&solid[0], words[0]);
    LeWrite32(&solid[4], words[1]);
    EXPECT_EQ(Level(Keep(GrBuildColorTextureDefault(0xFF204060)), 2), solid);
    const std::vector<u8> half = Level(Keep(GrBuildColorTextureDefault(0x40204060)), 0);
    // An alpha of 0x40 selects DXT5, whose colour block follows 8 bytes of alpha. It must equal
    // the block of the opaque colour, as alpha plays no part in it.
    EXPECT_EQ(std::vector<u8>(half.begin() + 8, half.end()), solid);
}

TEST_F(GrBuildTest, ColourCubeRepeatsTheBlockOnSixFaces) {
    const u32 live = GrTextureCubeGetLiveCount();
    // This handle is not passed to Keep, because the test closes it itself and expects the live
    // count to fall at once.
    HandleRecord* cube = GrBuildColorTextureCube(0x80FFFFFF, 0);
    auto* data = static_cast<CIGrTextureCubeData*>(GrTextureFromHandle(cube)->data);
    EXPECT_EQ(data->format, IMG_FMT_DXT5);
    ASSERT_EQ(data->levelCount, 3u);
    const u8 expect[16] = {128, 128, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFE, 0xFF, 0, 0, 0, 0};
    for (u32 f = 0; f < IMG_MEM_CUBE_FACES; ++f)
        for (u32 level = 0; level < 3; ++level)
            EXPECT_EQ(std::memcmp(ImgLevels(ImgLevels(data->faces)[f])[level], expect, 16), 0) << f << " " << level;
    EXPECT_EQ(GrTextureCubeGetLiveCount(), live + 1);
    HandleClose(cube);
    EXPECT_EQ(GrTextureCubeGetLiveCount(), live);
}

TEST_F(GrBuildTest, MisuseIsAFailedCheck) {
    // The inverted corner lies below lo on y only; one bad axis must be enough.
    const float lo[3] = {0, 0, 0}, inverted[3] = {1, -1, 1}, centre[3] = {0, 0, 0}, heights[2] = {0, 1};
    EXPECT_EXIT(GrBuildBoxGeoset(lo, inverted), testing::ExitedWithCode(1), "");
    // Two sides are one fewer than the smallest cylinder built above.
    EXPECT_EXIT(GrBuildRoundGeoset(centre, heights, 1, 2), testing::ExitedWithCode(1), "");
    // Each EXPECT_EXIT statement runs in a child process, so the exit there leaves this material
    // and the fixture intact.
    HandleRecord* material = Keep(GrBuildColorMaterialDefault(0xFFFFFFFF));
    EXPECT_EXIT(GrBuildDiscModel(centre, 2, 1, 1, material), testing::ExitedWithCode(1), "");
    // A live handle of the wrong type: the builder must check the type, not just that the handle
    // is set.
    HandleRecord* notMaterial = Keep(GrBuildColorTextureDefault(0xFFFFFFFF));
    EXPECT_EXIT(GrBuildDiscModel(centre, 5, 1, 1, notMaterial), testing::ExitedWithCode(1), "");
}

}  // namespace
