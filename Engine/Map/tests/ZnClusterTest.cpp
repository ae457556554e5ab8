// Clustered ground cover: the atlas packing and texture rows, the fallbacks for models that cannot
// be loaded, the block models (placement, rows, fade, texture transform), the three material forms
// on the recording device's capability profiles, and the wind constant.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Dx/Gx/GxShaderCode.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/tests/support/AmatLayerTransforms.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/ZnApi.h"
#include "Engine/Map/ZnMapCluster.h"
#include "Engine/Map/tests/support/EnvRenderFixture.h"
#include "Engine/Map/tests/support/ZnTestChunk.h"

namespace {

// Checks clustered ground cover from the packing arithmetic up to the import of a chunk. The plain
// tests hand sizes, vectors and cell numbers to free functions and compare the results with values
// worked out by hand. The device tests share one fixture state with an atlas, a light texture and
// three records; they build block models and materials from it and read the outcome back from the
// cell's flags, the model's part colour or the device's constants. Material handles returned to a
// test are closed by that test.
struct Packed {
    std::vector<ZnAtlasPlace> places;
    u32 atlas[2];
};

// Flattens the pairs to width, height, width, height, the layout ZnAtlasPack reads, so n textures
// make 2n numbers. Neither side of the atlas has a value beforehand; the packer has to write both.
Packed Pack(const std::vector<std::pair<u32, u32>>& sizes) {
    std::vector<u32> flat;
    for (auto [w, h] : sizes) {
        flat.push_back(w);
        flat.push_back(h);
    }
    Packed p;
    // The places start at ~0 so that a place the packer never wrote cannot pass for the origin.
    // The test beyond the budget relies on this when it expects 0, 0 for all 17 textures.
    p.places.resize(sizes.size(), ZnAtlasPlace{~0u, ~0u});
    ZnAtlasPack(u32(sizes.size()), flat.data(), p.places.data(), p.atlas);
    return p;
}

std::vector<std::pair<u32, u32>> Many(u32 n, u32 w, u32 h) {
    return std::vector<std::pair<u32, u32>>(n, {w, h});
}

// Every texture inside the atlas, on its own size's grid, and no two overlapping.
void ExpectTiled(const std::vector<std::pair<u32, u32>>& sizes, const Packed& p) {
    for (size_t i = 0; i < sizes.size(); ++i) {
        u32 w = sizes[i].first, h = sizes[i].second;
        // The packer works with clamped sizes, so the check must too: a 1024 x 1024 texture counts
        // as 8 x 8 and fits the 16 x 8 atlas of the packing table, which its raw size would not.
        ZnAtlasClampSize(&w, &h);
        EXPECT_LE(p.places[i].x + w, p.atlas[0]) << i;
        EXPECT_LE(p.places[i].y + h, p.atlas[1]) << i;
        // Stopping at i compares each pair once and keeps a texture from being tested against
        // itself.
        for (size_t j = 0; j < i; ++j) {
            u32 w2 = sizes[j].first, h2 = sizes[j].second;
            ZnAtlasClampSize(&w2, &h2);
            // Two rectangles are apart when one ends at or before the start of the other on either
            // axis. Shared edges are allowed: x = 0 with width 16 and x = 16 pass, since 0 + 16 <=
            // 16.
            const bool apart = p.places[i].x + w <= p.places[j].x || p.places[j].x + w2 <= p.places[i].x ||
                               p.places[i].y + h <= p.places[j].y || p.places[j].y + h2 <= p.places[i].y;
            EXPECT_TRUE(apart) << i << " overlaps " << j;
        }
    }
}

// The sizes that survive are powers of two from 8 to 512, square or twice as wide as high. The
// rest become 8 x 8: 8 x 16 is higher than wide, 32 x 8 is four to one, 24 is no power of two, and
// 1024 x 512 has the right shape but is too large.
TEST(ZnAtlas, ClampKeepsOnlySizesOfTheClasses) {
    const struct {
        u32 w, h, outW, outH;
    } cases[] = {
        {8, 8, 8, 8},  {16, 8, 16, 8}, {512, 512, 512, 512}, {512, 256, 512, 256},
        {8, 16, 8, 8}, {32, 8, 8, 8},  {1024, 1024, 8, 8},   {4, 4, 8, 8},
        {0, 0, 8, 8},  {24, 16, 8, 8}, {1024, 512, 8, 8},    {0xFFFFFFFF, 0x80000000, 8, 8},
    };
    for (const auto& c : cases) {
        // The clamp writes through its pointers, so it gets copies and the failure message can
        // still show the input.
        u32 w = c.w, h = c.h;
        ZnAtlasClampSize(&w, &h);
        EXPECT_EQ(w, c.outW) << c.w << " x " << c.h;
        EXPECT_EQ(h, c.outH) << c.w << " x " << c.h;
    }
}

// The atlas is the smallest class whose area holds the sum of the clamped areas, but never below
// class 1. Three 16 x 16 and one 32 x 16 make 768 + 512 = 1280 texels, more than the 1024 of 32 x
// 32, hence 64 x 32. In the last row 12864 texels exceed the 8192 of 128 x 64, hence 128 x 128.
TEST(ZnAtlas, PackingTable) {
    const struct {
        std::vector<std::pair<u32, u32>> sizes;
        u32 w, h;
    } cases[] = {
        {{{16, 16}, {16, 16}, {16, 16}, {32, 16}}, 64, 32},  // more than 32 x 32: class 5
        {{{8, 8}}, 16, 8},                                   // the class search stops at 1
        {Many(4, 16, 16), 32, 32},
        {{{1024, 1024}}, 16, 8},  // counts as 8 x 8
        {Many(16, 512, 512), 2048, 2048},
        {{{8, 8}, {16, 8}, {16, 16}, {32, 16}, {32, 32}, {64, 32}}, 64, 64},
        {{{64, 64}, {8, 8}, {8, 8}, {8, 8}, {16, 8}, {128, 64}, {16, 16}}, 128, 128},
    };
    for (const auto& c : cases) {
        const Packed p = Pack(c.sizes);
        EXPECT_EQ(p.atlas[0], c.w) << c.sizes.size();
        EXPECT_EQ(p.atlas[1], c.h) << c.sizes.size();
        ExpectTiled(c.sizes, p);
    }
}

// ExpectTiled accepts any arrangement without overlap; this pins the exact one. Texture 3 takes
// the origin, 2 the place to its right, 1 the one below and 0 the far corner, so a change of the
// packing order fails here even if the table above still passes.
TEST(ZnAtlas, FourSquaresFillTheAtlasLastTextureFirst) {
    const Packed p = Pack(Many(4, 16, 16));
    const ZnAtlasPlace want[4] = {{16, 16}, {0, 16}, {16, 0}, {0, 0}};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(p.places[i].x, want[i].x) << i;
        EXPECT_EQ(p.places[i].y, want[i].y) << i;
    }
}

TEST(ZnAtlas, BeyondTheBudgetEveryTextureLandsAtTheOrigin) {
    LogCapture log;
    // Sixteen textures of 512 x 512 have 4194304 texels, exactly the area of 2048 x 2048. The log
    // is read before the next packing to show that the full atlas gives no message; the
    // seventeenth texture is the first too many.
    const Packed fits = Pack(Many(16, 512, 512));
    EXPECT_EQ(log.Take(), u"");
    const Packed over = Pack(Many(17, 512, 512));
    EXPECT_EQ(log.Take(), u"2 Maximum groundcover texture budget exceeded\n");
    EXPECT_EQ(over.atlas[0], 2048u);
    EXPECT_EQ(over.atlas[1], 2048u);
    for (const ZnAtlasPlace& at : over.places) {
        EXPECT_EQ(at.x, 0u);
        EXPECT_EQ(at.y, 0u);
    }
    (void)fits;
}

// The scale is texture size over atlas size and the offset is place over atlas size. Here both are
// 16 / 32 = 0.5 for u, so 0..1 lands on 0.5..1, while v keeps offset 0 and lands on 0..0.5.
TEST(ZnAtlas, TextureRowsMapIntoThePlacement) {
    const u32 atlas[2] = {32, 32}, size[2] = {16, 16};
    float u[3], v[3];
    ZnAtlasUV(atlas, {16, 0}, size, u, v);
    // u' = a u + b v + offset, in that order.
    auto apply = [](const float* row, float s, float t) { return row[0] * s + row[1] * t + row[2]; };
    EXPECT_FLOAT_EQ(apply(u, 0, 0), 0.5f);
    EXPECT_FLOAT_EQ(apply(u, 1, 0), 1.0f);
    EXPECT_FLOAT_EQ(apply(v, 0, 1), 0.5f);
    EXPECT_FLOAT_EQ(apply(v, 0, 0), 0.0f);
}

// Even classes are squares of side 8 << (k / 2), odd ones are twice as wide as the square before
// them. Class 16 gives 8 << 8 = 2048, the side at which the atlas stops growing.
TEST(ZnAtlas, ClassSizes) {
    const u32 want[][2] = {{8, 8}, {16, 8}, {16, 16}, {32, 16}, {32, 32}};
    for (u32 k = 0; k < 5; ++k) {
        u32 w = 0, h = 0;
        ZnClusterClassSize(k, &w, &h);
        EXPECT_EQ(w, want[k][0]);
        EXPECT_EQ(h, want[k][1]);
    }
    u32 w = 0, h = 0;
    ZnClusterClassSize(16, &w, &h);
    EXPECT_EQ(w, 2048u);
    EXPECT_EQ(h, 2048u);
}

// Row 0 is C, row 1 is F and row 2 is U, with x and z negated and one coordinate of the position
// in the fourth place. The first input comes out as the identity plus a translation.
TEST(ZnCluster, RowsFollowTheSignPattern) {
    // F = y, U = -z (up): C = F x U = (-1, 0, 0).
    float r0[4], r1[4], r2[4];
    ZnClusterRows({0, 1, 0}, {0, 0, -1}, {10, 20, 30}, r0, r1, r2);
    const float w0[4] = {1, 0, 0, 10}, w1[4] = {0, 1, 0, 20}, w2[4] = {0, 0, 1, 30};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(r0[i], w0[i]) << i;
        EXPECT_FLOAT_EQ(r1[i], w1[i]) << i;
        EXPECT_FLOAT_EQ(r2[i], w2[i]) << i;
    }
    // Vectors that are neither unit length nor perpendicular give every entry a value of its own,
    // so a swapped row or sign shows. They also show that nothing is normalised: F = (1, 2, 3)
    // comes out as (-1, 2, -3).
    ZnClusterRows({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, r0, r1, r2);
    // C = (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3).
    const float v0[4] = {3, 6, 3, 7}, v1[4] = {-1, 2, -3, 8}, v2[4] = {-4, 5, -6, 9};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(r0[i], v0[i]) << i;
        EXPECT_FLOAT_EQ(r1[i], v1[i]) << i;
        EXPECT_FLOAT_EQ(r2[i], v2[i]) << i;
    }
}

// The window is 48 x 48 cells in blocks of 4 x 4, twelve blocks to a row. The first argument picks
// the row: (4, 0) is 1 * 12 + 0 = 12, and (47, 47) is 11 * 12 + 11 = 143.
TEST(ZnCluster, IndexOfTheWindowsBlocks) {
    EXPECT_EQ(ZnClusterCellIndex(0, 0), 0u);
    EXPECT_EQ(ZnClusterCellIndex(3, 3), 0u);
    EXPECT_EQ(ZnClusterCellIndex(0, 4), 1u);
    EXPECT_EQ(ZnClusterCellIndex(4, 0), 12u);
    EXPECT_EQ(ZnClusterCellIndex(47, 47), 143u);
}

TEST(ZnClusterPrograms, EveryProgramAndImagePassesTheChecks) {
    for (u32 i = 0; i < ZN_CLUSTER_PROGRAM_COUNT; ++i) {
        u32 size = 0;
        const u8* bytes = ZnClusterProgramBytes(i, &size);
        ASSERT_EQ(size % 4, 0u);
        std::vector<u32> words(size / 4);
        // The words are put together from little-endian bytes, so neither the alignment of the
        // table nor the byte order of the machine matters. The assertion above rules out a tail
        // shorter than a word.
        for (u32 w = 0; w < words.size(); ++w) words[w] = LeRead32(bytes + 4 * w);
        std::string error;
        const bool ok =
            i == ZN_CLUSTER_PROGRAM_VERTEX
                ? GxShaderValidateVs11(words.data(), u32(words.size()), ZN_CLUSTER_CONSTANT_COUNT, &error)
                : GxShaderValidatePs(words.data(), u32(words.size()), &error);
        EXPECT_TRUE(ok) << i << ": " << error << "\n" << GxShaderDisassemble(words.data(), u32(words.size()));
    }
    for (u32 i = 0; i < ZN_CLUSTER_IMAGE_COUNT; ++i) {
        u32 size = 0;
        const u8* bytes = ZnClusterImageBytes(i, &size);
        ASSERT_GE(size, 4u);
        EXPECT_EQ(LeRead32(bytes), 0x54414D41u) << i;  // "AMAT"
        EXPECT_EQ(GrAmatCheck(bytes, size), nullptr) << i;
        // The cluster materials pass no transform list.
        EXPECT_TRUE(AmatTransformEntries(bytes, size).empty()) << i;
    }
}

// The product of the two numbers is added to the phase and a full turn taken off: 4 * 2 = 8
// becomes about 1.717. The index stays at -1 because there is no device on which to look up the
// constant.
TEST(ZnCluster, WindWithoutADeviceKeepsItsPhase) {
    ZnClusterState state;
    ZnClusterWind(&state, 4.0f, 2.0f);
    EXPECT_NEAR(state.windPhase, 8.0f - 6.2831855f, 1e-5f);
    EXPECT_EQ(state.afsIndex, -1);
}

TEST(ZnCluster, NoLightTextureWithoutAMap) {
    // Starting at 7 proves that the call writes 0 itself when it finds no texture. The last call
    // shows that the class pointer may be null and that coordinates far outside a map are answered
    // with null.
    u32 cls = 7;
    EXPECT_EQ(MapGetTerrainLightTexture(0, 0, &cls), nullptr);
    EXPECT_EQ(cls, 0u);
    EXPECT_EQ(MapGetTerrainLightTexture(-5, 1 << 30, nullptr), nullptr);
}

// ---- On the recording device ------------------------------------------------------------------

constexpr u32 CAPS_SHADERS = 0x1000 | 0x100000;
const float kZnRect[4] = {-6144, -6144, 6144, 6144};
// Added to CAPS_SHADERS, this makes the material code have its programs validated; without it the
// light forms come from the embedded images and no validation is recorded.
constexpr u32 CAPS_PROGRAMS = 0x80;

// Keeps a small cluster state alive for one test. The base fixture has to be set up first, because
// the textures are created on its device, and torn down last, after the state and the light
// texture are gone. The light texture is no part of the state and gets its own HandleClose.
class ZnClusterDeviceTest : public EnvRenderFixture {
protected:
    void SetUp() override {
        EnvRenderFixture::SetUp();
        m_state.rect = {-6144, -6144, 6144, 6144};
        const u32 size[2] = {32, 32};
        m_state.atlas = GrTextureCreateBlank(IMG_FMT_DXT3, size, 0, GR_TEX_EDITABLE);
        m_light = GrTextureCreateBlank(IMG_FMT_DXT3, size, 0, GR_TEX_EDITABLE);
        // Record 0 holds nothing; 1 is the fallback quad over the atlas' top-left quarter; 2 wants
        // two textures.
        m_state.records.SetCount(3);
        for (u32 k = 1; k < 3; ++k) {
            m_state.records[k].geoset = ZnClusterFallbackGeoset();
            const u32 tex[2] = {16, 16};
            const u32 atlas[2] = {32, 32};
            ZnAtlasUV(atlas, {0, 0}, tex, m_state.records[k].atlasU, m_state.records[k].atlasV);
        }
        m_state.records[2].flags = 1;
    }
    void TearDown() override {
        ZnClusterDestroy(&m_state);
        if (m_light) HandleClose(m_light);
        EnvRenderFixture::TearDown();
    }
    // The alpha is the top byte of the part's colour, so 0xFFFFFFFF reads as 255.
    static u32 Alpha(HandleRecord* model) { return GrModelGetPart(model, 0)->color >> 24; }
    // Copies the four floats of a named constant out of the device's table, so a later upload does
    // not change what a test holds. An index past the table gives an empty vector, which fails the
    // comparison instead of reading beyond the end.
    static std::vector<float> Constant(const char* name) {
        const float* vectors = nullptr;
        const u32 count = DdiDeviceGetConstants(GrDeviceGetDefaultId(), &vectors);
        const u32 index = GrMatConstGetIndex(name);
        if (index >= count) return {};
        return std::vector<float>(vectors + 4 * index, vectors + 4 * index + 4);
    }
    // Makes one instance per number, with heights -20, -30, -40 and so on, since z is lowered
    // before it is stored. The two vectors are the pair that RowsFollowTheSignPattern turns into
    // the identity.
    std::vector<ZnClusterItem> Items(std::vector<u32> numbers) {
        std::vector<ZnClusterItem> items;
        float z = -10;
        for (u32 n : numbers) items.push_back({n, {0, 0, z -= 10}, {0, 1, 0}, {0, 0, -1}});
        return items;
    }
    ZnClusterState m_state;
    HandleRecord* m_light = nullptr;
};

// Class 3 is 32 x 16 texels. DXT3 stores 4 x 4 texels in 16 bytes: eight of alpha, then two 16-bit
// colours and the indices. Index 0 picks the first colour, here 0xFFFF, so each texel is opaque
// white.
TEST_F(ZnClusterDeviceTest, FallbackTextureIsOpaqueWhiteDxt3OfItsClass) {
    HandleRecord* t = ZnClusterFallbackTexture(3);
    ASSERT_NE(t, nullptr);
    auto* data = static_cast<CIGrTexture2dData*>(GrTextureFromHandle(t)->data);
    EXPECT_EQ(data->GetFormat(), u32(IMG_FMT_DXT3));
    u32 size[2] = {}, levels = 0, flags = 0;
    data->GetInfo(size, &levels, &flags);
    EXPECT_EQ(size[0], 32u);
    EXPECT_EQ(size[1], 16u);
    ASSERT_NE(data->pixels, nullptr);
    const u8* block = static_cast<const u8*>(ImgLevels(data->pixels)[0]);
    // 8 x 4 blocks: alpha bits all set, colours white and black, indices 0.
    const u8 want[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    for (u32 b = 0; b < 32; ++b) EXPECT_EQ(std::memcmp(block + 16 * b, want, 16), 0) << b;
    HandleClose(t);
}

// A cell is 96 units and a block 4 cells, so the centre is (b + 2) * 96: -8 gives -576. The
// texture offset is the negated lower edge of the 32-cell chunk around the block: -8 lies in the
// chunk from -32, giving 3072, and 60 in the one from 32, giving -3072.
TEST_F(ZnClusterDeviceTest, BlockPlacementAndTextureOffset) {
    const struct {
        i32 bx, by;
        float cx, cy, ox, oy;
    } cases[] = {
        // Chunks count from the map's left (-64 cells) and top (64 cells) edges.
        {-8, 4, -576, 576, 3072, 0},         {-8, -8, -576, -576, 3072, 3072},    {0, 0, 192, 192, 0, 0},
        {-64, 60, -5952, 5952, 6144, -3072}, {32, -64, 3264, -5952, -3072, 6144},
    };
    for (const auto& c : cases) {
        IZones::ClusterCell cell;
        const std::vector<ZnClusterItem> items = Items({1, 0, 1});
        ZnClusterCellBuildFrom(&m_state, c.bx, c.by, u32(items.size()), items.data(), &cell);
        ASSERT_NE(cell.model, nullptr);
        EXPECT_FLOAT_EQ(cell.centreX, c.cx) << c.bx << "," << c.by;
        EXPECT_FLOAT_EQ(cell.centreY, c.cy) << c.bx << "," << c.by;
        EXPECT_FLOAT_EQ(cell.texOffsetX, c.ox) << c.bx << "," << c.by;
        EXPECT_FLOAT_EQ(cell.texOffsetY, c.oy) << c.bx << "," << c.by;
        EXPECT_FLOAT_EQ(cell.altitude, -30.0f);  // the numbered instances' mean
        EXPECT_EQ(cell.alpha, 255);
        EXPECT_EQ(GrModelGetPart(cell.model, 0)->color, 0xFFFFFFFFu);
        ZnClusterCellClose(&cell);
        EXPECT_EQ(cell.model, nullptr);
    }
}

TEST_F(ZnClusterDeviceTest, BlockWithoutClusterNumbersGetsNoModel) {
    // The fixture has three records. Number 0 names the one without a geoset and 9 lies past the
    // end, so a number has to be checked against the count before it is used as an index.
    IZones::ClusterCell cell;
    // 0: unregistered; 9: no record (the data named more than the table holds).
    const std::vector<ZnClusterItem> items = Items({0, 0, 9});
    ZnClusterCellBuildFrom(&m_state, 0, 0, u32(items.size()), items.data(), &cell);
    EXPECT_EQ(cell.model, nullptr);
    ZnClusterCellBuildFrom(&m_state, 0, 0, 0, nullptr, &cell);
    EXPECT_EQ(cell.model, nullptr);
}

TEST_F(ZnClusterDeviceTest, FadeTable) {
    IZones::ClusterCell cell;
    const std::vector<ZnClusterItem> items = Items({1});
    ZnClusterCellBuildFrom(&m_state, 0, 0, 1, items.data(), &cell);
    ASSERT_NE(cell.model, nullptr);
    // Alpha falls in a straight line from 255 at 1440 to 0 at 2208 and is rounded: 1600 gives
    // (2208 - 1600) / 768 * 255 = 201.9, so 202, and the midpoint 1824 gives 127.5, so 128. The
    // square of 1e30 does not fit a float, and the result must still be 0.
    const struct {
        float d;
        u32 alpha;
    } cases[] = {{0, 255}, {1440, 255}, {1824, 128}, {2208, 0}, {2208.5f, 0}, {1600, 202}, {1e30f, 0}};
    for (const auto& c : cases) {
        ZnClusterCellFade(&cell, cell.centreX + c.d, cell.centreY);
        // 2208 itself is the last distance drawn, at alpha 0.
        EXPECT_EQ(cell.alpha, c.alpha) << c.d;
        EXPECT_EQ(Alpha(cell.model), c.alpha) << c.d;
    }
    // The same distance again leaves the colour alone.
    ZnClusterCellFade(&cell, cell.centreX + 1824, cell.centreY);
    // The marker has alpha 0x11, not the 128 that belongs to this distance, so a second write of
    // the colour would be seen. The next call stands 1824 away along y instead of x, which gives
    // the same distance and must leave the marker in place.
    const u32 marker = 0x11223344;
    GrModelSetPartColor(cell.model, 0, &marker);
    ZnClusterCellFade(&cell, cell.centreX, cell.centreY + 1824);
    EXPECT_EQ(GrModelGetPart(cell.model, 0)->color, marker);
    ZnClusterCellClose(&cell);
}

// The phase adds up over the calls: 1 * 2 = 2, then 2 + 2.5 * 2 = 7, which wraps to about 0.717. A
// step of zero changes nothing. The constant carries the phase in its fourth component, and it has
// to be the wrapped value.
TEST_F(ZnClusterDeviceTest, WindPhaseWrapsAndSetsTheConstant) {
    ZnClusterWind(&m_state, 1.0f, 2.0f);
    EXPECT_FLOAT_EQ(m_state.windPhase, 2.0f);
    EXPECT_EQ(Constant("znAfs"), (std::vector<float>{16.0f, 0.2f, 0.0f, 2.0f}));
    ZnClusterWind(&m_state, 2.5f, 2.0f);  // 7.0 wraps
    EXPECT_NEAR(m_state.windPhase, 7.0f - 6.2831855f, 1e-5f);
    EXPECT_EQ(Constant("znAfs")[3], m_state.windPhase);
    ZnClusterWind(&m_state, 0.0f, 0.0f);
    EXPECT_NEAR(m_state.windPhase, 7.0f - 6.2831855f, 1e-5f);
    EXPECT_GE(m_state.afsIndex, 0);
}

TEST_F(ZnClusterDeviceTest, TextureTransformSpansTheLightChunk) {
    Caps(CAPS_SHADERS, true);
    IZones::ClusterCell cell;
    // Shows first that a light texture with these capabilities sets the flag. The material itself
    // is not needed, so its handle is closed at once and the flags are cleared before the build.
    HandleRecord* m = ZnClusterMaterial(&m_state, m_state.atlas, m_light, &cell, false);
    HandleClose(m);
    ASSERT_TRUE(cell.flags & ZN_CLUSTER_CELL_LIGHT);
    const std::vector<ZnClusterItem> items = Items({1});
    cell.flags = 0;
    ZnClusterCellBuildFrom(&m_state, -8, -8, 1, items.data(), &cell);
    ASSERT_NE(cell.model, nullptr);
    // No map: the block has no light texture and takes the fixed material.
    EXPECT_FALSE(cell.flags & ZN_CLUSTER_CELL_LIGHT);
    // The flag is set by hand to stand for a block that did get a light texture, and the transform
    // is then computed from the offsets the build left in the cell, 3072 on both axes for block
    // (-8, -8).
    cell.flags |= ZN_CLUSTER_CELL_LIGHT;
    ZnClusterCellTexTransform(&cell);
    u32 count = 0;
    const GrMatrixRecord* tex = nullptr;
    GrModelGetTexTransforms(cell.model, &count, &tex);
    ASSERT_GE(count, 1u);
    const float* m12 = tex[0].m;
    // World (x, y) of the chunk holding the block (-3072..0 on both axes): u = (x + 3072) / 3072,
    // v = 1 - (y + 3072) / 3072; points are columns, translation last in each row.
    auto uv = [&](float x, float y, float* u, float* v) {
        *u = m12[0] * x + m12[1] * y + m12[3];
        *v = m12[4] * x + m12[5] * y + m12[7];
    };
    float u = 0, v = 0;
    // The chunk's top-left corner must map to (0, 0) and its bottom-right corner, below, to (1,
    // 1). v runs against y: y = 0 gives 1 - 3072 / 3072 = 0, and y = -3072 gives 1.
    uv(-3072, 0, &u, &v);
    EXPECT_NEAR(u, 0.0f, 1e-5f);
    EXPECT_NEAR(v, 0.0f, 1e-5f);
    uv(0, -3072, &u, &v);
    EXPECT_NEAR(u, 1.0f, 1e-5f);
    EXPECT_NEAR(v, 1.0f, 1e-5f);
    ZnClusterCellClose(&cell);
}

TEST_F(ZnClusterDeviceTest, MaterialFormsByCapabilities) {
    u32 validations = 0;
    // The hook holds a reference to the local counter, so it has to be taken off before the
    // counter goes out of scope.
    GrRecordSetHook(GR_CMD_VALIDATE_MATERIAL, [&validations](u32, const u8*) { ++validations; });
    const struct {
        u32 caps;
        bool light, two;
        u8 flags;
    } cases[] = {
        {CAPS_SHADERS, true, true, 3},   // the embedded image for two textures
        {CAPS_SHADERS, true, false, 2},  // ... and for one
        {CAPS_SHADERS, false, true, 0},  // no light texture: fixed
        {0x1000, true, true, 0},         // no vertex programs: fixed
        {0, true, false, 0},
    };
    for (const auto& c : cases) {
        Caps(c.caps, true);
        for (u32 variant : {0u, 0x20u}) {
            m_state.mapFlags = variant;
            IZones::ClusterCell cell;
            // Bit 2 is the light flag and starts out set, so the rows that expect 0 also prove
            // that the fixed material clears what an earlier one left behind. Bit 1 tells of two
            // textures and appears only together with the light flag.
            cell.flags = 2;
            HandleRecord* m =
                ZnClusterMaterial(&m_state, m_state.atlas, c.light ? m_light : nullptr, &cell, c.two);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(cell.flags, c.flags) << c.caps << " " << c.light << " " << c.two;
            HandleClose(m);
        }
    }
    EXPECT_EQ(validations, 0u);
    EXPECT_EQ(m_state.shaderState, ZN_CLUSTER_SHADER_UNTRIED);
    GrRecordSetHook(GR_CMD_VALIDATE_MATERIAL, nullptr);
}

TEST_F(ZnClusterDeviceTest, ProgramsAreValidatedOncePerZoneMap) {
    u32 validations = 0;
    GrRecordSetHook(GR_CMD_VALIDATE_MATERIAL, [&validations](u32, const u8*) { ++validations; });
    Caps(CAPS_SHADERS | CAPS_PROGRAMS, true);
    // Without a light texture nothing is tried.
    IZones::ClusterCell cell;
    HandleRecord* m = ZnClusterMaterial(&m_state, m_state.atlas, nullptr, &cell, true);
    HandleClose(m);
    EXPECT_EQ(validations, 0u);
    EXPECT_EQ(cell.flags, 0);
    // The middle round asks for one texture, the others for two, and the flags follow: 3, 2, 3.
    // One validation serves all three because its verdict is kept in the state's shaderState.
    for (u32 i = 0; i < 3; ++i) {
        IZones::ClusterCell c;
        m = ZnClusterMaterial(&m_state, m_state.atlas, m_light, &c, i != 1);
        ASSERT_NE(m, nullptr);
        HandleClose(m);
        EXPECT_EQ(c.flags, i != 1 ? 3 : 2) << i;
    }
    EXPECT_EQ(validations, 1u);
    EXPECT_EQ(m_state.shaderState, ZN_CLUSTER_SHADER_VALID);
    // The constants are compared without tolerance, so the expected numbers must be the very
    // floats that are uploaded.
    EXPECT_EQ(Constant("znConst1"), (std::vector<float>{6.2831855f, -3.1415927f, 1.0f, -0.5f}));
    EXPECT_EQ(Constant("znConst2"),
              (std::vector<float>{-2.5239850e-7f, 2.4760900e-5f, -1.3888397e-3f, 4.1666642e-2f}));
    EXPECT_EQ(Constant("znConst3"), (std::vector<float>{0.15915494f, 0.25f, 0.001f, 0.0f}));
    EXPECT_EQ(Constant("znAfs"), (std::vector<float>{0, 0, 0, 0}));
    // Another zone map asks again.
    ZnClusterState other;
    IZones::ClusterCell c;
    m = ZnClusterMaterial(&other, m_state.atlas, m_light, &c, true);
    HandleClose(m);
    EXPECT_EQ(validations, 2u);
    GrRecordSetHook(GR_CMD_VALIDATE_MATERIAL, nullptr);
}

// A refusal is remembered as firmly as a success: shaderState becomes 0, which is not the untried
// value, so the second and third cell do not ask again. They still get a material, and the light
// flag they came in with is cleared.
TEST_F(ZnClusterDeviceTest, AfterARefusalEveryCellTakesTheFixedMaterial) {
    u32 validations = 0;
    GrRecordSetHook(GR_CMD_VALIDATE_MATERIAL, [&validations](u32, const u8*) {
        ++validations;
        GrRecordSetResult(GR_API_DX9, GR_CMD_VALIDATE_MATERIAL, 1);
    });
    Caps(CAPS_SHADERS | CAPS_PROGRAMS, false);
    for (u32 i = 0; i < 3; ++i) {
        IZones::ClusterCell c;
        c.flags = 2;
        HandleRecord* m = ZnClusterMaterial(&m_state, m_state.atlas, m_light, &c, true);
        ASSERT_NE(m, nullptr);
        HandleClose(m);
        EXPECT_EQ(c.flags & ZN_CLUSTER_CELL_LIGHT, 0) << i;
    }
    EXPECT_EQ(validations, 1u);
    EXPECT_EQ(m_state.shaderState, 0u);
    GrRecordSetHook(GR_CMD_VALIDATE_MATERIAL, nullptr);
}

}  // namespace

namespace {

// Cluster models named by a chunk but not in the archive: each gets the fallback quad and a white
// texture of its class, packed into one atlas; a collected name the chunk does not register gets
// no record.
TEST_F(ZnClusterDeviceTest, UnloadableModelsGetTheFallbacks) {
    zntest::Expanded e;
    zntest::Def d;
    // Three slots take the three names in order, so "c" is collected as a model although the
    // cluster list leaves it out.
    d.layers[0].weights = {0.3f, 0.6f, 1.0f};
    d.layers[0].flags = {0, 0, 0};
    e.defs = {d};
    e.clusters = zntest::Clusters({1, 0}, {2, 3});  // "b" is number 1, "a" number 2; "c" none
    zntest::Zone z;
    z.points = zntest::Square(0, 0, 300);
    e.zones = {z};
    const MapTestChunk bytes = e.Write();
    const std::u16string names =
        MapTestNames({u"\\nowhere\\a.mdl", u"\\nowhere\\b.mdl", u"\\nowhere\\c.mdl"});
    ZnZones* zones = ZnImport(kZnRect, 0, u32(bytes.size()), bytes.data(), names.c_str());
    ASSERT_NE(zones, nullptr);
    const ZnClusterState& s = zones->map.cluster;
    // Two registered models plus the unused record 0 make three.
    ASSERT_EQ(s.records.Count(), 3u);
    EXPECT_EQ(s.records[0].geoset, nullptr);
    ASSERT_NE(s.records[1].geoset, nullptr);
    ASSERT_NE(s.records[2].geoset, nullptr);
    EXPECT_EQ(s.records[1].flags, 0u);
    ASSERT_NE(s.atlas, nullptr);
    // "b": 16 x 16 (class 2) and "a": 32 x 16 (class 3) in a 32 x 32 atlas.
    auto* atlas = static_cast<CIGrTexture2dData*>(GrTextureFromHandle(s.atlas)->data);
    u32 size[2] = {}, levels = 0, flags = 0;
    atlas->GetInfo(size, &levels, &flags);
    EXPECT_EQ(size[0], 32u);
    EXPECT_EQ(size[1], 32u);
    EXPECT_EQ(atlas->GetFormat(), u32(IMG_FMT_DXT3));
    // The scales are texture over atlas: 16 / 32 = 0.5 both ways for "b", and 32 / 32 = 1 by 16 /
    // 32 = 0.5 for "a". The areas, 256 + 512 = 768, exceed the 512 of class 3, which is why the
    // atlas is 32 x 32.
    EXPECT_FLOAT_EQ(s.records[1].atlasU[0], 0.5f);
    EXPECT_FLOAT_EQ(s.records[1].atlasV[1], 0.5f);
    EXPECT_FLOAT_EQ(s.records[2].atlasU[0], 1.0f);
    EXPECT_FLOAT_EQ(s.records[2].atlasV[1], 0.5f);
    ZnDestroy(zones);
}

}  // namespace
