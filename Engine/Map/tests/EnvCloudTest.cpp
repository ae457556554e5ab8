// The sun lights and the low cloud layers: light colours, zones and directions; the disc, the
// terrain masks and which layers share them; and what a draw shows at each camera height.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/tests/support/EnvRenderFixture.h"

namespace {

using envtest::Chunk;

using envtest::kPi;

// A grid of one height everywhere, or of heights by column.
struct FakeGrid {
    // Heights row by row: column c of row r is at r * width + c. Sample does no range check, so
    // the height passed to Source must match the number of rows stored.
    std::vector<float> z;
    u32 width = 0;
    static float Sample(const void* self, u32 column, u32 row) {
        const auto* g = static_cast<const FakeGrid*>(self);
        return g->z[u64(row) * g->width + column];
    }
    // The source keeps a pointer to this grid, so the grid must stay alive and in place while the
    // source is in use.
    EnvHeightSource Source(u32 height) const { return EnvHeightSource{width, height, this, &Sample}; }
};
FakeGrid Flat(u32 width, u32 height, float z) {
    return FakeGrid{std::vector<float>(u64(width) * height, z), width};
}

// Global because the log listener is a plain function with no object to write to. It outlives a
// test, so the cloud fixture clears it in SetUp.
std::vector<std::u16string> s_logged;
void Listen(int level, const char16_t* text) {
    if (level == 1) s_logged.emplace_back(text);
}

TEST(EnvCloudGeometry, DiscRingsAndTriangles) {
    std::vector<EnvVertex> v;
    std::vector<u16> idx;
    CloudDiscGeometry(&v, &idx);
    // One centre vertex and 7 rings of 24: 1 + 7 * 24 = 169. Ring r starts at 1 + 24 * r, so the
    // rim, ring 6, starts at 145.
    ASSERT_EQ(v.size(), 169u);
    ASSERT_EQ(idx.size(), 300u * 3);
    EXPECT_EQ(v[0].color, 0xFFFFFFFFu);
    EXPECT_EQ(v[1].color >> 24, 255u);             // ring 0 sits on the centre
    EXPECT_EQ(v[1 + 24 * 6].color >> 24, 0u);      // the rim fades out
    EXPECT_FLOAT_EQ(v[1 + 24 * 6].x, 28072.0f);
    EXPECT_FLOAT_EQ(v[1 + 24 * 6].u, 0.5f);
    EXPECT_EQ(idx[23 * 3 + 1], 24u);  // the fan closes with (0, 24, 1)
    EXPECT_EQ(idx[23 * 3 + 2], 1u);
    for (u16 i : idx) EXPECT_LT(i, 169u);
}

class EnvLightTest : public EnvRenderFixture {
protected:
    void TearDown() override {
        EnvLightDestroy(&m_light);
        EnvRenderFixture::TearDown();
    }
    // At a quarter of pi the direction has equal x and z, 0.7071 each, and no y.
    static EnvSunGroup Sun() {
        EnvSunGroup s = EnvDefaultSettings().sun;
        s.angle = kPi / 4;
        return s;
    }
    // Some tests never create the light, so EnvLightDestroy must cope with one in its default
    // state.
    EnvLight m_light;
};

TEST_F(EnvLightTest, CreateSetsSunFillAndZones) {
    const float rect[4] = {0, 0, 6144, 6144};
    const EnvSunGroup sun = Sun();
    EnvLightCreate(&m_light, rect, sun);
    const Vec3 d = EnvLightDirection(&m_light);
    EXPECT_FLOAT_EQ(d.x, 0.70710677f);
    EXPECT_EQ(d.y, 0.0f);
    EXPECT_FLOAT_EQ(d.z, 0.70710677f);
    // Both sun lights must carry the same colours and direction, so one set of expectations serves
    // for both.
    for (HandleRecord* light : {m_light.sun, m_light.sunCopy}) {
        const GrLightState s = GrLightGetState(light);
        // First colour (blue 255, green 200, red 200 at 0.7) diffuse, second (128, 255, 255 at 0.8)
        // ambient; the light keeps blue, green, red.
        EXPECT_FLOAT_EQ(s.diffuse[0], 255 * 0.7f / 255);
        EXPECT_FLOAT_EQ(s.diffuse[2], 200 * 0.7f / 255);
        EXPECT_FLOAT_EQ(s.ambient[0], 128 * 0.8f / 255);
        EXPECT_FLOAT_EQ(s.ambient[2], 255 * 0.8f / 255);
        EXPECT_NEAR(s.vector[0], 0.70710677f, 0.005f);
    }
    // The fill has ambient light only, 0.35 * 0.8 = 0.28 in each channel: it stays grey even
    // though the sun's second colour is not.
    const GrLightState fill = GrLightGetState(m_light.fill);
    for (u32 c = 0; c < 3; ++c) {
        EXPECT_FLOAT_EQ(fill.ambient[c], 0.35f * 0.8f);
        EXPECT_EQ(fill.diffuse[c], 0.0f);
    }
    // The choice is a setting of the renderer as a whole, not of this light. Zone 0 selects
    // neither of the light's own zones, so ending with it leaves the default off the two handles
    // that TearDown is about to release.
    EnvSelectLightZone(&m_light, 2);
    EXPECT_EQ(GrLightZoneGetDefault(), GrLightZoneFromHandle(m_light.zone2));
    EnvSelectLightZone(&m_light, 1);
    EXPECT_EQ(GrLightZoneGetDefault(), GrLightZoneFromHandle(m_light.zone1));
    EnvSelectLightZone(&m_light, 0);
    EXPECT_NE(GrLightZoneGetDefault(), GrLightZoneFromHandle(m_light.zone1));
    EXPECT_NE(GrLightZoneGetDefault(), GrLightZoneFromHandle(m_light.zone2));
}

TEST_F(EnvLightTest, UpdateSendsColoursOnlyOnChange) {
    const float rect[4] = {0, 0, 6144, 6144};
    const EnvSunGroup sun = Sun();
    EnvLightCreate(&m_light, rect, sun);
    // Mark the sun's colours: an update without a change must leave the mark.
    const u32 mark = 0xFF010203;
    GrLightSetDiffuseColor(m_light.sun, &mark, 1);
    GrLightSetAmbientColor(m_light.sun, &mark, 1);
    // The same group goes in as old and new. The update compares these two and not what the light
    // holds; otherwise it would overwrite the mark.
    EnvLightUpdate(&m_light, Vec3{1, 0, 0}, sun, sun);
    GrLightState s = GrLightGetState(m_light.sun);
    EXPECT_FLOAT_EQ(s.diffuse[0], 3.0f / 255);
    EXPECT_FLOAT_EQ(s.ambient[0], 3.0f / 255);
    // The fill shines back toward the camera, tilted down by a third of a half turn (the renderer
    // normalises with a fast estimate).
    const GrLightState fill = GrLightGetState(m_light.fill);
    // A third of a half turn is 60 degrees: from (-1, 0, 0) that leaves x at -cos 60 = -0.5 and z
    // at sin 60 = 0.866.
    EXPECT_NEAR(fill.vector[0], -0.5f, 0.005f);
    EXPECT_NEAR(fill.vector[1], 0.0f, 1e-6);
    EXPECT_NEAR(fill.vector[2], 0.8660254f, 0.005f);
    EnvSunGroup next = sun;
    // Changes the first colour only. Blue becomes 255 * 1.0 / 255 = 1, while the ambient mark
    // stays, so the two colours are compared and sent separately.
    next.intensity1 = 1.0f;
    EnvLightUpdate(&m_light, Vec3{1, 0, 0}, sun, next);
    s = GrLightGetState(m_light.sun);
    EXPECT_FLOAT_EQ(s.diffuse[0], 1.0f);
    EXPECT_FLOAT_EQ(s.ambient[0], 3.0f / 255);  // second colour untouched
    // Looking straight down leaves no axis to tilt about; the fill still gets a direction.
    EnvLightUpdate(&m_light, Vec3{0, 0, 1}, next, next);
    const GrLightState down = GrLightGetState(m_light.fill);
    // The fill is the camera direction simply reversed, without the tilt.
    EXPECT_NEAR(down.vector[2], -1.0f, 0.005f);
}

// Zones run from 0 to 2; a higher number stops the program instead of falling back to a default.
TEST_F(EnvLightTest, ZoneThreeIsAFailedCheck) {
    EXPECT_DEATH(EnvSelectLightZone(&m_light, 3), "");
}

// A positive angle takes x toward negative y, the reverse of the usual counter-clockwise turn for
// column vectors. Code that swaps this function for another rotation has to flip the angle.
TEST(EnvLightMath, RotateAboutUpTurnsRowVectors) {
    Vec3 out;
    Vec3RotateAxis(&out, Vec3{1, 0, 0}, Vec3{0, 0, 1}, 0.5f);
    EXPECT_FLOAT_EQ(out.x, std::cos(0.5f));
    EXPECT_FLOAT_EQ(out.y, -std::sin(0.5f));
    EXPECT_EQ(out.z, 0.0f);
}

class EnvCloudTest : public EnvRenderFixture {
protected:
    void SetUp() override {
        EnvRenderFixture::SetUp();
        s_logged.clear();
        LogAddListener(&Listen);
    }
    // The listener goes first, so messages logged while the base fixture shuts down are not
    // collected.
    void TearDown() override {
        LogRemoveListener(&Listen);
        EnvRenderFixture::TearDown();
    }
    // The default layer and one region per altitude (fade byte 64 = 0.25, opacity byte 255).
    EnvState* Clouds(const std::vector<u32>& altitudes, u32 fade = 64) {
        Chunk c;
        c.clouds[0] = {255, fade, 1000, 0, 128, 0};
        for (u32 i = 0; i < altitudes.size(); ++i) {
            c.clouds.push_back({255, fade, altitudes[i], 0, 128, 0});
            envtest::Region r;
            r.groups[0] = i + 1;
            c.regions.push_back(r);
        }
        return Load(c, {u"cloud.dds"});
    }
    // One sample in the middle is enough, since the grids used with it have the same height
    // everywhere.
    static u32 Alpha(HandleRecord* mask) {
        const float middle[2] = {0.5f, 0.5f};
        return GrTextureSampleAlpha(mask, middle, 0);
    }
};

TEST_F(EnvCloudTest, MaskAlphaByHeightAboveTheLayer) {
    // Altitude 1000, fade 0.25: full up to 500, gone from 1000.
    const struct {
        // Height of the terrain above zero. It is negated for the grid because up is negative z.
        // At 750 the terrain is halfway through the fade from 500 to 1000: (1000 - 750) / 500 =
        // 0.5, and 0.5 * 255 = 127.5 is cut to 127.
        float above;
        u32 alpha;
    } cases[] = {{0, 255}, {500, 255}, {750, 127}, {1000, 0}, {1500, 0}};
    for (const auto& c : cases) {
        const FakeGrid grid = Flat(8, 8, -c.above);
        HandleRecord* mask = CloudMaskTexture(1000, 0.25f, grid.Source(8));
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(Alpha(mask), c.alpha) << c.above;
        HandleClose(mask);
    }
}

// Half the next power of two of the samples, but at least the renderer's 4 x 4.
TEST_F(EnvCloudTest, MaskSizesAreHalfThePowerOfTwo) {
    // 65 samples round up to 128 and give 64, while 64 is already a power of two and gives 32. For
    // 17 x 3 the sides are 32 / 2 = 16 and 4 / 2 = 2, the latter raised to 4. The level count
    // follows the longer side: 16, 8, 4, 2, 1 makes 5.
    const struct {
        u32 w, h, side_w, side_h, levels;
    } cases[] = {{65, 65, 64, 64, 7}, {64, 64, 32, 32, 6}, {1, 1, 4, 4, 3}, {17, 3, 16, 4, 5}};
    for (const auto& c : cases) {
        const FakeGrid grid = Flat(c.w, c.h, 0);
        HandleRecord* mask = CloudMaskTexture(1000, 0.25f, grid.Source(c.h));
        ASSERT_NE(mask, nullptr);
        const CIGrTextureData* t = GrTextureFromHandle(mask)->data;
        EXPECT_EQ(t->width, c.side_w) << c.w;
        EXPECT_EQ(t->height, c.side_h) << c.h;
        EXPECT_EQ(t->levelCount, c.levels) << c.w;
        EXPECT_EQ(t->format, u32(IMG_FMT_DXT5));
        HandleClose(mask);
    }
    // A source without a grid yields no texture, so callers have to allow for a null mask.
    const EnvHeightSource none{};
    EXPECT_EQ(CloudMaskTexture(1000, 0.25f, none), nullptr);
}

TEST_F(EnvCloudTest, MasksAreSharedByAltitudeAndLimitedToFive) {
    const FakeGrid grid = Flat(4, 4, 0);
    // Seven layers with the default one, but only five different altitudes. Equal altitudes share
    // a slot, and slots fill in the order in which the altitudes first appear.
    EnvState* st = Clouds({1000, 2000, 2000, 3000, 4000, 5000});
    ASSERT_NE(st, nullptr);
    CloudBuildMasks(&st->clouds, grid.Source(4));
    const float want[5] = {1000, 2000, 3000, 4000, 5000};
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(st->clouds.altitudes[i], want[i]);
        EXPECT_NE(st->clouds.masks[i], nullptr);
    }
    EXPECT_TRUE(s_logged.empty());
    // The default layer's 1000 takes the first slot, so 6000 is the sixth altitude and finds no
    // slot. That is reported once and the build carries on.
    st = Clouds({2000, 3000, 4000, 5000, 6000});
    CloudBuildMasks(&st->clouds, grid.Source(4));
    ASSERT_EQ(s_logged.size(), 1u);
    EXPECT_EQ(s_logged[0], u"Maps can have a maximum of 5 cloud alpha textures.");
    // The sixth altitude's layer draws unmasked.
    CloudListAdd(&st->clouds, 4, 1);
    CloudUpdate(&st->clouds, 0, Vec3{1, 0, 0});
    ASSERT_NE(st->clouds.models[0], nullptr);
    EXPECT_EQ(st->clouds.masked[0], 0u);
    // Models and mask marks go by position in the list, not by layer. After the clear, region 0 at
    // 2000 takes position 0 and its mark must change from 0 to 1.
    st->clouds.list.Clear();
    CloudListAdd(&st->clouds, 0, 1);
    CloudUpdate(&st->clouds, 0, Vec3{1, 0, 0});
    EXPECT_EQ(st->clouds.masked[0], 1u);
}

// Without a fade there is nothing for the terrain to blend, so no mask slot is filled, yet the
// layer itself still gets its model.
TEST_F(EnvCloudTest, NoFadeBuildsNoMask) {
    const FakeGrid grid = Flat(4, 4, 0);
    EnvState* st = Clouds({2000}, 0);
    ASSERT_NE(st, nullptr);
    CloudBuildMasks(&st->clouds, grid.Source(4));
    for (HandleRecord* m : st->clouds.masks) EXPECT_EQ(m, nullptr);
    CloudListAdd(&st->clouds, -1, 1);
    CloudUpdate(&st->clouds, 0, Vec3{1, 0, 0});
    EXPECT_NE(st->clouds.models[0], nullptr);
    EXPECT_EQ(st->clouds.masked[0], 0u);
}

TEST_F(EnvCloudTest, RefusedMaterialsLeaveTheLayerUndrawn) {
    Caps(0, false);
    EnvState* st = Clouds({});
    CloudListAdd(&st->clouds, -1, 1);
    CloudUpdate(&st->clouds, 0, Vec3{1, 0, 0});
    EXPECT_EQ(st->clouds.models[0], nullptr);
    Array<HandleRecord*> models{4};
    // The list still names the layer, so the draw has to skip its null model and not hand it on.
    CloudDraw(&st->clouds, Vec3{0, 0, 0}, &models);
    EXPECT_EQ(models.Count(), 0u);
}

TEST_F(EnvCloudTest, DrawFadesNearTheLayer) {
    EnvState* st = Clouds({3000});
    ASSERT_NE(st, nullptr);
    CloudListAdd(&st->clouds, -1, 0.75f);  // layer at 1000, heavier
    CloudListAdd(&st->clouds, 0, 0.25f);   // layer at 3000
    CloudUpdate(&st->clouds, 0, Vec3{1, 0, 0});
    Array<HandleRecord*> models{4};
    // At the heavier layer's height nothing is drawn, the other layer neither.
    CloudDraw(&st->clouds, Vec3{0, 0, -1000}, &models);
    EXPECT_EQ(models.Count(), 0u);
    // 250 below the layer: k = 0.5, opacity 255/256, weight 1 -> 63.
    st->clouds.list.Clear();
    CloudListAdd(&st->clouds, -1, 1);
    CloudUpdate(&st->clouds, 0, Vec3{1, 0, 0});
    CloudDraw(&st->clouds, Vec3{0, 0, -750}, &models);
    ASSERT_EQ(models.Count(), 1u);
    // The fade goes into the top byte only, 0x3F = 63; the colour bytes stay white.
    EXPECT_EQ(GrModelFromHandle(models[0])->parts[0].color, 0x3FFFFFFFu);
    const GrMatrixRecord* at = GrModelGetTransformRecord(models[0], 0);
    // The disc sits at the layer's altitude, not at the camera's height of 750.
    EXPECT_EQ(GrMatrixTransformPoint(*at, Vec3{0, 0, 0}).z, -1000.0f);
    // Texture slot 0: scale x (t + camera / 56144 + scroll).
    u32 count = 0;
    const GrMatrixRecord* tex = nullptr;
    GrModelGetTexTransforms(models[0], &count, &tex);
    ASSERT_GE(count, 1u);
    const float scale = st->defaultRecord.settings.cloud.scale;
    // The camera is at x = 0 and no time has passed, so both offsets are zero and the texture
    // coordinate 1 maps to the scale alone.
    EXPECT_FLOAT_EQ(GrMatrixTransformPoint(tex[0], Vec3{1, 0, 0}).x, scale);
}

TEST_F(EnvCloudTest, WindAlongZDoesNotScroll) {
    EnvState* st = Clouds({});
    CloudListAdd(&st->clouds, -1, 1);
    // Scroll adds up over updates. The wind without a horizontal part goes first, so the 10 * 0.01
    // * 0.5 = 0.05 expected afterwards holds only if this step added exactly nothing.
    CloudUpdate(&st->clouds, 10, Vec3{0, 0, 1});
    EXPECT_EQ(st->clouds.scrollX, 0.0f);
    EXPECT_EQ(st->clouds.scrollY, 0.0f);
    CloudUpdate(&st->clouds, 10, Vec3{1, 0, 0});
    EXPECT_FLOAT_EQ(st->clouds.scrollX, 10 * 0.01f * 0.5f);  // speed byte 128
}

}  // namespace
