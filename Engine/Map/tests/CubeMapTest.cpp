// Cube map samples: the chunk's gate, the nearest-sample choice, the shared first texture and the
// map's grey fallback.
#include <gtest/gtest.h>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/tests/GrTestDevice.h"
#include "Engine/Map/CubeMapApi.h"
#include "Engine/Map/MapApi.h"
#include "Tools/ContentKit/MapTestChunks.h"
#include "Tools/ContentKit/MapTestMap.h"

namespace {

GR_TEST_ENVIRONMENT();

// Tests compare this count before and after a step, never with a fixed number, so handles the
// fixture itself holds do not matter.
u32 Live() {
    return HandleGetPoolStats().live;
}

// The cube and the current map own textures, so both go before the base fixture is torn down. Some
// tests never import anything, so CubeMapDestroy must accept null.
class CubeMapTest : public GrSceneFixture {
protected:
    void TearDown() override {
        CubeMapDestroy(m_cube);
        m_cube = nullptr;
        MapSetCurrent(nullptr);
        GrSceneFixture::TearDown();
    }
    // Overwrites m_cube without destroying the old one. A test that imports again must call
    // CubeMapDestroy first or the earlier cube leaks.
    CubeMap* Import(const MapTestChunk& chunk) {
        m_cube = CubeMapImport(u32(chunk.size()), chunk.data(), nullptr);
        return m_cube;
    }
    CubeMap* m_cube = nullptr;
};

// The grey cube is made on the first request and kept in the map's fallback field. Callers only
// borrow it: the second call returns the same handle and the count does not move, so closing it
// would take away the map's own reference.
TEST_F(CubeMapTest, ZeroSamplesGiveTheGreyCubeOnceAndDestroyClosesIt) {
    const u32 before = Live();
    MapRecord* record = MapTestInstallDefault();
    ASSERT_NE(record->cubeMap, nullptr);
    const float at[3] = {1, 2, 3};
    HandleRecord* grey = MapGetCubeTexture(at);
    ASSERT_NE(grey, nullptr);
    const u32 afterFirst = Live();
    EXPECT_EQ(MapGetCubeTexture(at), grey);
    EXPECT_EQ(Live(), afterFirst);  // one creation, and no new reference
    EXPECT_EQ(static_cast<CubeMap*>(record->cubeMap)->fallback, grey);
    EXPECT_EQ(MapGetCubeTextureByIndex(1), nullptr);
    MapSetCurrent(nullptr);
    EXPECT_EQ(Live(), before);
}

// The grey fallback belongs to a map, so without one there is nothing to return and callers must
// handle null.
TEST_F(CubeMapTest, WithoutAMapBothForwardsAreNull) {
    MapSetCurrent(nullptr);
    const float at[3] = {0, 0, 0};
    EXPECT_EQ(MapGetCubeTexture(at), nullptr);
    EXPECT_EQ(MapGetCubeTextureByIndex(1), nullptr);
}

TEST_F(CubeMapTest, NearestSampleWithTheEarlierOfEquals) {
    ASSERT_NE(Import(MapTestCubeMap({{10, 0, 0, 0, MapTestDdsCube()},
                                     {-10, 0, 0, 0, MapTestDdsCube()},
                                     {0, 0, 100, 0, MapTestDdsCube()}})),
              nullptr);
    // From (0, 0, 0) the distances are 10, 10 and 100, and the tie goes to sample 0. From (-1, 0,
    // 0) they are 11, 9 and about 100. From (0, 0, 60) the third sample wins with 40 against about
    // 60.8, so height counts as well.
    const struct {
        float at[3];
        u32 index;
    } cases[] = {{{0, 0, 0}, 0}, {{-1, 0, 0}, 1}, {{0, 0, 60}, 2}, {{0, 5, 0}, 0}};
    // The result points into the samples array, so it lasts only as long as that array stays
    // unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(CubeMapFindNearest(m_cube, c.at), &m_cube->samples[c.index]) << c.index;
    CubeMap* empty = CubeMapCreate();
    EXPECT_EQ(CubeMapFindNearest(empty, cases[0].at), nullptr);
    CubeMapDestroy(empty);
}

TEST_F(CubeMapTest, OnlyIdOneHandsOutTheFirstSampleWhenItIsShared) {
    // Only bit 0 of the first sample's flags decides: 3 shares, 0xFFFFFFFE does not. The second
    // sample always has the bit set, so falling through to it by mistake would show up as a
    // texture where null is expected.
    for (u32 flags : {0u, 1u, 0xFFFFFFFEu, 3u}) {
        CubeMapDestroy(m_cube);
        ASSERT_NE(Import(MapTestCubeMap({{0, 0, 0, flags, MapTestDdsCube()}, {1, 1, 1, 1, MapTestDdsCube()}})), nullptr);
        EXPECT_EQ(CubeMapGetTexture(m_cube, 0), nullptr);
        EXPECT_EQ(CubeMapGetTexture(m_cube, 2), nullptr);
        const u32 before = Live();
        HandleRecord* t = CubeMapGetTexture(m_cube, 1);
        EXPECT_EQ(t != nullptr, (flags & 1) != 0) << flags;
        if (t) {
            // Unlike the map's grey cube, this handle is the caller's own and has to be closed.
            EXPECT_NE(t, m_cube->samples[0].texture);  // a new reference
            EXPECT_EQ(Live(), before + 1);
            HandleClose(t);
        }
    }
    EXPECT_EQ(CubeMapGetTexture(nullptr, 1), nullptr);
}

TEST_F(CubeMapTest, UndecodableDataKeepsItsPlaceWithAWhiteCube) {
    LogCapture log;
    // Garbage, five faces only, and faces too small for the renderer.
    ASSERT_NE(Import(MapTestCubeMap({{0, 0, 0, 1, MapTestDdsCube()},
                                     {50, 0, 0, 1, MapTestChunk(40, 0xAB)},
                                     {60, 0, 0, 1, MapTestDdsCube(4, 5)},
                                     {70, 0, 0, 1, MapTestDdsCube(2)}})),
              nullptr);
    ASSERT_EQ(m_cube->samples.Count(), 4u);
    const std::u16string line = u"2 Failed to load cubeMap sample cube texture data.\n";
    EXPECT_EQ(log.Take(), line + line + line);
    for (const CubeMapSample& s : m_cube->samples) EXPECT_NE(s.texture, nullptr);
    // The undecodable sample at 50 is 1 away and the next one 11, so it still wins the search.
    const float near[3] = {49, 0, 0};
    EXPECT_EQ(CubeMapFindNearest(m_cube, near), &m_cube->samples[1]);
}

TEST_F(CubeMapTest, MalformedChunksFail) {
    MapTestChunk noEnd = MapTestCubeMap({{0, 0, 0, 0, MapTestDdsCube()}}, 2, false);
    MapTestChunk wrongEnd = MapTestCubeMap({});
    wrongEnd.back() = 254;
    const MapTestChunk empty = MapTestCubeMap({});
    // The sample has no image data, so the bytes just before the end id belong to its head.
    MapTestChunk headCut = MapTestCubeMap({{0, 0, 0, 0, {}}});
    headCut.resize(headCut.size() - 6);  // the end id and part of the head gone
    // A size of 0xFFFFFFFE added to a 32-bit offset wraps to two bytes before it, so a check on
    // the sum alone would let it pass; 2000 tests the plain overrun.
    const MapTestChunk cases[] = {
        MapTestCubeMap({}, 1),
        MapTestCubeMap({{0, 0, 0, 0, MapTestDdsCube(), 0xFFFFFFFEu}}),  // data past the end
        MapTestCubeMap({{0, 0, 0, 0, MapTestDdsCube(), 2000}}),
        headCut,
        noEnd,
        wrongEnd,
        MapTestChunk(empty.begin(), empty.begin() + 7),
    };
    const u32 before = Live();
    for (const MapTestChunk& c : cases) EXPECT_EQ(CubeMapImport(u32(c.size()), c.data(), nullptr), nullptr) << c.size();
    EXPECT_EQ(Live(), before);  // the textures of samples read before the failure are closed
    // A chunk without samples is valid and gives an empty cube map, not null.
    EXPECT_NE(Import(MapTestCubeMap({})), nullptr);
    EXPECT_TRUE(m_cube->samples.IsEmpty());
}

}  // namespace
