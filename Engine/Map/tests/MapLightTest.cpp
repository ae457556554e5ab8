// Map lights: the chunk's gate and what each stored light becomes in the renderer.
#include <gtest/gtest.h>

#include "Engine/Gr/tests/GrTestDevice.h"
#include "Engine/Map/MapLight.h"
#include "Tools/ContentKit/MapTestChunks.h"

namespace {

// Builds chunk bytes with MapTestLights, feeds them to MapLightRead or MapLightImport, and
// compares the result with the renderer state reached through the stored handles. Tests that go
// through Read share m_lights, which Read fills and TearDown destroys. The import test keeps its
// object in a MapRecord instead and counts live handles to see that each one is closed.
GR_TEST_ENVIRONMENT();

class MapLightTest : public GrSceneFixture {
protected:
    // The lights go before the base fixture because they hold renderer handles. The pointer is
    // still null here for a test that never calls Read.
    void TearDown() override {
        MapLightDestroy(m_lights);
        m_lights = nullptr;
        GrSceneFixture::TearDown();
    }
    // Each call replaces m_lights without destroying the old object, so a test that reads more
    // than once must destroy it in between.
    u32 Read(const MapTestChunk& chunk) {
        m_lights = MapLightCreate();
        return MapLightRead(m_lights, u32(chunk.size()), chunk.data());
    }
    MapLights* m_lights = nullptr;
};

TEST(MapLightCodeTest, IntensityCodesAreExact) {
    // The values fit (code - 128) x 30 / 128: code 255 gives 127 x 30 / 128 = 29.765625. Each is
    // exact in a float, so plain equality works.
    const struct {
        u8 code;
        float intensity;
    } cases[] = {{128, 0.0f}, {0, -30.0f}, {255, 29.765625f}, {1, -29.765625f}};
    for (const auto& c : cases) EXPECT_EQ(MapLightIntensity(c.code), c.intensity) << int(c.code);
}

TEST_F(MapLightTest, EachLightIsAPointLightWithBothColoursPositionAndRanges) {
    // Intensity code 255 is 29.765625: byte x intensity / 255 per channel.
    ASSERT_EQ(Read(MapTestLights({{-100, 200, -300, 400, 900, 255, 0, 51, 255}, {1, 2, 3, 4, 5, 0, 0, 0, 128}})), 1u);
    // The second light has intensity code 128, which is 0.0, and still gets a handle and a record.
    ASSERT_EQ(m_lights->handles.Count(), 2u);
    const GrLightState s = GrLightGetState(m_lights->handles[0]);
    EXPECT_EQ(s.type, GR_LIGHT_POINT);
    const float i = 29.765625f;
    // Blue, for example, is 51 x 29.765625 / 255 = 5.953125.
    const float expected[3] = {255 * i / 255, 0 * i / 255, 51 * i / 255};
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(s.diffuse[k], expected[k]) << k;
        EXPECT_EQ(s.ambient[k], s.diffuse[k]) << k;
    }
    EXPECT_EQ(s.vector[0], -100.0f);
    EXPECT_EQ(s.vector[1], 200.0f);
    EXPECT_EQ(s.vector[2], -300.0f);
    EXPECT_EQ(s.reach, 400.0f);
    EXPECT_EQ(s.radius, 900.0f);
    const MapLightRecord& r = m_lights->records[0];
    EXPECT_EQ(r.color[0], 255);
    EXPECT_EQ(r.color[2], 51);
    EXPECT_EQ(m_lights->records[1].intensity, 0.0f);
}

TEST_F(MapLightTest, PositionIgnoresTheModelTransform) {
    // The translation is in force only while the light is created. If it were applied, x would
    // come out as 1007 instead of 7.
    GrTransTranslate(GR_TRANS_MODEL, {1000, 1000, 1000});
    ASSERT_EQ(Read(MapTestLights({{7, 8, 9, 1, 2, 1, 1, 1, 200}})), 1u);
    GrTransResetForTests();
    const GrLightState s = GrLightGetState(m_lights->handles[0]);
    EXPECT_EQ(s.vector[0], 7.0f);
    EXPECT_EQ(s.vector[2], 9.0f);
}

TEST_F(MapLightTest, MalformedChunksCreateNoLight) {
    const MapTestLightSpec one{0, 0, 0, 1, 2, 3, 4, 5, 6};
    MapTestChunk wrongMagic = MapTestLights({one});
    wrongMagic[0] ^= 1;
    const MapTestChunk empty = MapTestLights({});
    // A promised count of ~0u also covers the size check, since multiplying it by a record size
    // does not fit in 32 bits.
    const MapTestChunk cases[] = {
        MapTestLights({one, one}, 3),  // promises three, holds two
        MapTestLights({one}, ~0u, 1),
        wrongMagic,
        MapTestChunk(empty.begin(), empty.begin() + 6),  // count cut
        MapTestChunk(4, 0),
    };
    for (const MapTestChunk& c : cases) {
        EXPECT_EQ(Read(c), 0u);
        EXPECT_TRUE(m_lights->handles.IsEmpty());
        EXPECT_TRUE(m_lights->records.IsEmpty());
        MapLightDestroy(m_lights);
        m_lights = nullptr;
    }
}

TEST_F(MapLightTest, CountZeroImportsNoneAndDestroyClosesEveryHandle) {
    MapRecord record;
    const MapTestChunk empty = MapTestLights({});
    ASSERT_EQ(MapLightImport(MAP_CODE_BLOATED, u"m", 0, 0, u32(empty.size()), empty.data(), nullptr, nullptr, &record), 1u);
    EXPECT_TRUE(static_cast<MapLights*>(record.light)->handles.IsEmpty());
    MapLightDestroyHandler(MAP_CODE_BLOATED, &record);

    // Taken after the empty import is destroyed, so the difference below is exactly one handle per
    // light.
    const u32 before = HandleGetPoolStats().live;
    const MapTestChunk three = MapTestLights({{0, 0, 0, 1, 2, 3, 4, 5, 6}, {1, 0, 0, 1, 2, 3, 4, 5, 6}, {2, 0, 0, 1, 2, 3, 4, 5, 6}});
    ASSERT_EQ(MapLightImport(MAP_CODE_BLOATED, u"m", 0, 0, u32(three.size()), three.data(), nullptr, nullptr, &record), 1u);
    EXPECT_EQ(HandleGetPoolStats().live, before + 3);
    MapLightDestroyHandler(MAP_CODE_BLOATED, &record);
    EXPECT_EQ(record.light, nullptr);
    EXPECT_EQ(HandleGetPoolStats().live, before);
    // A failed import leaves the record without an object.
    const MapTestChunk cut = MapTestLights({{0, 0, 0, 1, 2, 3, 4, 5, 6}}, 2);
    // The chunk promises two lights and holds one. The live count must not move, so no light from
    // a partial read may stay behind.
    EXPECT_EQ(MapLightImport(MAP_CODE_BLOATED, u"m", 0, 0, u32(cut.size()), cut.data(), nullptr, nullptr, &record), 0u);
    EXPECT_EQ(record.light, nullptr);
    EXPECT_EQ(HandleGetPoolStats().live, before);
}

}  // namespace
