// The terrain's row through the map's own converter, loader and default builder.
#include <gtest/gtest.h>

#include <fstream>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Gr/tests/GrTestDevice.h"
#include "Engine/Map/EnvApi.h"
#include "Engine/Map/MapBloat.h"
#include "Engine/Map/MapTerrain.h"
#include "Engine/Map/MapVis.h"
#include "Tools/ContentKit/TrnDataWriter.h"
#include "Engine/Map/ZnApi.h"
#include "Tools/ContentKit/MapTestChunks.h"
#include "Tools/ContentKit/EnvTestChunk.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Os/tests/OsTestDir.h"

namespace {

// Checks how terrain gets into a map record and what then reads it. Stored bytes pass through
// MapBloat and the result through MapRecordLoad, and the terrain is compared with values worked
// out from the same source. Other tests enter elsewhere: MapLoad on a written file, the terrain
// row called directly with a hand-filled context, and the builders that supply a default terrain.
// The file-based tests work on the current map and the visibility state, which outlive a test
// body, so their fixture resets both afterwards. Heights grow downwards: -3000 is 3000 above the
// ground.
GR_TEST_ENVIRONMENT();

using MapTerrainTest = GrSceneFixture;

MapTestBytes Bytes(const std::vector<u8>& v) {
    return MapTestBytes(v.begin(), v.end());
}

TEST_F(MapTerrainTest, StoredTerrainConvertsAndLoadsOverTheMapRect) {
    const u32 S = MAP_CODE_STRIPPED;
    const trntest::StoredSource source = trntest::MakeStored(2, 2, 31);
    // The 3 sits in the top byte, so the later check of the low byte sees just the sea flag and
    // the option bit that loading adds.
    MapTestImage stored = MapTestMinimal(S, MAP_TEST_RECT, 3u << 24 | TRN_CREATE_SEA);
    stored.Data(MAP_COMPONENT_TERRAIN, S, Bytes(trntest::WriteStored(source)));
    const MapTestBytes image = stored.Build(1);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    Array<u8> out;
    ASSERT_EQ(MapBloat(u"stored", u32(image.size()), image.data(), MAP_KIND_CLIENT, MAP_CODE_BLOATED,
                       &progress, &out),
              1u);
    MapRecord* record = MapRecordLoad(MAP_KIND_CLIENT, u"converted", 0, out.Count(), out.Data(), &progress);
    ASSERT_NE(record, nullptr);
    auto* terrain = static_cast<TrnTerrain*>(record->terrain);
    ASSERT_NE(terrain, nullptr);
    // The zones, where the map has them, hold the terrain.
    EXPECT_EQ(ZnGetTerrain(record->zones), record->zones ? terrain : nullptr);
    // Two chunks of 32 samples a side give 64, which over the 6144-unit rectangle puts samples 96
    // units apart.
    EXPECT_EQ(terrain->countX, 64u);
    EXPECT_EQ(terrain->rect.minX, -3072.0f);
    EXPECT_EQ(terrain->rect.maxY, 3072.0f);
    // The parameters add the option bit for their format level.
    EXPECT_EQ(terrain->flags & 0xFF, TRN_CREATE_SEA | TRN_CREATE_TEXSET_OPTION);
    EXPECT_EQ(terrain->texSet.option, 1u);
    // The expected height comes from decoding the source's own height stream, so it does not
    // depend on the conversion being tested.
    const std::vector<u8> stream = trntest::HeightStream(source);
    const u8* cursor = stream.data();
    Array<u8> decoded;
    ASSERT_EQ(TrnHeightDecode(64, 64, &cursor, stream.data() + stream.size(), &decoded), 1u);
    // Samples are stored tile by tile, 32 x 32 = 1024 to a tile. Sample (33, 1) falls in tile 1 at
    // column 1, row 1, hence index 1024 + 1 * 32 + 1 = 1024 + 33.
    EXPECT_EQ(*TrnGridSampleAt(&terrain->map.heights.tiles, 33, 1),
              LeReadF32(decoded.Data() + 4 * (1024 + 33)));
    MapRecordDestroy(record);
}

// Over the test rectangle: flat ground at 0 with an east-west ridge 3000 high on sample rows 30 to 33.
MapTestBytes RidgeTerrain() {
    trntest::ExpandedSource source = trntest::MakeExpanded(64, 64, 5);
    for (u32 i = 0; i < source.heights.size(); ++i) {
        // Turns a tile-ordered index into a map row, with two tiles to a tile row. For example, i
        // = 1984 is tile 1, row 30, and i = 2048 is tile 2, row 32, so the ridge crosses the seam
        // between the tile rows.
        const u32 tile = i / 1024, row = (tile / 2) * 32 + (i % 1024) / 32;
        source.heights[i] = row >= 30 && row <= 33 ? -3000.0f : 0.0f;
    }
    return Bytes(trntest::WriteExpanded(source));
}

// Stands in for the view's own culling by giving each row a span far wider than the map, so that
// in these tests a cell can be hidden by the terrain but not by the view's edges. Spans are
// indexed from firstRow, and endRow is exclusive.
GrCullRect* EveryColumn(const Vec2&, i32 firstRow, i32 endRow, GrCullSpan* spans, GrCullRect* rect) {
    for (i32 row = firstRow; row < endRow; ++row) spans[row - firstRow] = GrCullSpan{-1000000, 1000000};
    *rect = {-1000000, firstRow, 1000000, endRow};
    return rect;
}

// A map loaded from a file, with its terrain, as the game loads one.
class MapTerrainLoadTest : public MapTerrainTest {
protected:
    // The map goes first, while the base fixture is still set up. A test may already have unloaded
    // it, so this can be the second MapUnload in a row.
    void TearDown() override {
        MapUnload();
        MapVisSetCullProcForTest(nullptr);
        MapTerrainTest::TearDown();
    }
    void Load(const MapTestImage& image) {
        const std::string path = m_dir.path + "/ridge.map";
        const MapTestBytes bytes = image.Build(1);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before MapLoad opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        ASSERT_EQ(MapLoad(OsTestProgPath(path).c_str(), 0, nullptr, nullptr), 1u);
        ASSERT_NE(MapGetCurrent(), nullptr);
        ASSERT_NE(MapGetCurrent()->terrain, nullptr);
    }
    // As a member, the folder lasts until after TearDown has unloaded the map.
    OsTestFolder m_dir{"mapterrain"};
};

TEST_F(MapTerrainLoadTest, TheLoadedTerrainHidesWhatLiesBehindItsRidge) {
    Load(MapTestMinimal(MAP_CODE_BLOATED).Data(MAP_COMPONENT_TERRAIN, MAP_CODE_BLOATED, RidgeTerrain()));
    MapVisSetCullProcForTest(EveryColumn);
    // 100 above the ground at sample (32, 10), north of the ridge.
    u32 changed = 0, water = 0;
    // Rows count down from the north edge at 3072, and the half steps aim at sample centres: x =
    // -3072 + 32.5 * 96 = 48, y = 3072 - 10.5 * 96 = 2064. The last argument puts the water far
    // below the ground.
    MapVisUpdate(&changed, &water, 0.0f + 48.0f, 3072.0f - 10.5f * 96.0f, -100.0f, 1e9f);
    const MapVisState st = MapVisGetStateForTest();
    const u32* bits = MapVisGetBits(0, 0);
    auto visible = [&](i32 sx, i32 sy) {
        // A visibility cell covers two samples a side, counted from the window's origin, and a row
        // of cells is packed 32 to a word. A sample 70 past the origin is cell 35: word 1, bit 3.
        const u32 x = u32(sx - st.originX) / 2, y = u32(sy - st.originY) / 2;
        return (bits[y * MapVisLevelWords(0) + x / 32] >> (x % 32)) & 1;
    };
    EXPECT_TRUE(visible(32, 12));   // in front of the ridge
    EXPECT_TRUE(visible(32, 30));   // the ridge itself
    // The ridge starts 20 rows from the eye and rises 2900 above it. At row 50, twice as far, the
    // sight line over it passes about 100 + 2 * 2900 = 5900 above the ground.
    EXPECT_FALSE(visible(32, 50));  // below the horizon behind it
    EXPECT_FALSE(visible(20, 60));
    // Unloading takes the heights back: everything counts as visible again.
    MapUnload();
    EXPECT_EQ(MapVisGetHeights(), nullptr);
}

TEST_F(MapTerrainLoadTest, TheEnvironmentsCloudMasksReadTheLoadedTerrain) {
    envtest::Chunk env;
    env.clouds = {envtest::Cloud{.opacity = 200, .fade = 64, .altitude = 1000, .scale = 10, .speed = 1, .name = 0}};
    const std::vector<u8> envBytes = env.Write();
    Load(MapTestMinimal(MAP_CODE_BLOATED)
             .Data(MAP_COMPONENT_TERRAIN, MAP_CODE_BLOATED, RidgeTerrain())
             .Data(MAP_COMPONENT_ENVIRONMENT, MAP_CODE_BLOATED, Bytes(envBytes))
             .Deps(MAP_COMPONENT_ENVIRONMENT, MAP_CODE_BLOATED, MapTestDependencies({u"clouds.tga"})));
    const auto* state = static_cast<const EnvState*>(MapGetCurrent()->environment);
    ASSERT_NE(state, nullptr);
    // The mask exists only if the cloud layer was built during the load, which is why the map
    // carries both chunks.
    EXPECT_NE(state->clouds.masks[0], nullptr);
    EXPECT_EQ(state->clouds.altitudes[0], 1000.0f);
}

TEST_F(MapTerrainTest, MapWithoutTerrainDataGetsTheFlatDefault) {
    const MapTestBytes image = MapTestMinimal(MAP_CODE_BLOATED).Build(1);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    MapRecord* record =
        MapRecordLoad(MAP_KIND_CLIENT, u"plain", 0, u32(image.size()), image.data(), &progress);
    ASSERT_NE(record, nullptr);
    auto* terrain = static_cast<TrnTerrain*>(record->terrain);
    ASSERT_NE(terrain, nullptr);
    // The zones, where the map has them, hold the terrain.
    EXPECT_EQ(ZnGetTerrain(record->zones), record->zones ? terrain : nullptr);
    EXPECT_EQ(terrain->chunksX, 2u);
    EXPECT_EQ(*TrnGridSampleAt(&terrain->map.heights.tiles, 5, 5), TRN_DEFAULT_HEIGHT);
    MapRecordDestroy(record);
}

TEST_F(MapTerrainTest, TerrainThatDoesNotSpanTheMapRectFailsTheConversion) {
    const u32 S = MAP_CODE_STRIPPED;
    // Three chunks by two span 9216 x 6144 units, while the map's rectangle is two chunks across,
    // so MapBloat must return 0.
    const trntest::StoredSource source = trntest::MakeStored(3, 2, 32);
    MapTestImage stored = MapTestMinimal(S);
    stored.Data(MAP_COMPONENT_TERRAIN, S, Bytes(trntest::WriteStored(source)));
    const MapTestBytes image = stored.Build(1);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    Array<u8> out;
    LogCapture log;
    EXPECT_EQ(MapBloat(u"stored", u32(image.size()), image.data(), MAP_KIND_CLIENT, MAP_CODE_BLOATED,
                       &progress, &out),
              0u);
}

TEST_F(MapTerrainTest, BloatRowImportsItsOwnOutputForTheLaterBuilders) {
    const trntest::StoredSource source = trntest::MakeStored(2, 2, 33);
    const std::vector<u8> bytes = trntest::WriteStored(source);
    MapBloatContext context{};
    // Calling the row directly skips the map's parameters, so the rectangle that the 2 x 2 chunks
    // must span is filled in by hand.
    context.params = {-3072.0f, -3072.0f, 3072.0f, 3072.0f, 0, {}};
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    Array<u8> out;
    // Another step's target code leaves everything alone.
    EXPECT_EQ(MapTerrainBloat(MAP_CODE_STRIPPED, MAP_KIND_CLIENT, u32(bytes.size()), bytes.data(), nullptr,
                              &context, &progress, &out),
              1u);
    // A return of 1 means no error, not that something was converted; the empty output tells the
    // two apart.
    EXPECT_EQ(out.Count(), 0u);
    ASSERT_EQ(MapTerrainBloat(MAP_CODE_BLOATED, MAP_KIND_CLIENT, u32(bytes.size()), bytes.data(), nullptr,
                              &context, &progress, &out),
              1u);
    auto* terrain = static_cast<TrnTerrain*>(context.terrain);
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->countY, 64u);
    // Starts at 9 so that the 0 expected below must have been written by the call.
    u32 colours = 9;
    TrnGetTextureColours(terrain, &colours);
    EXPECT_EQ(colours, 0u);
    // The context owns the imported terrain: releasing it also clears the pointer, so the test
    // must not use terrain after this.
    MapBloatContextRelease(&context);
    EXPECT_EQ(context.terrain, nullptr);
}

TEST_F(MapTerrainTest, DefaultRecordHasATerrain) {
    // The unequal sides would show up swapped axes: 6144 / 96 = 64 samples across and 9216 / 96 =
    // 96 down.
    const float extent[2] = {6144.0f, 9216.0f};
    MapRecord* record = MapRecordCreate(MAP_KIND_CLIENT, extent, nullptr);
    auto* terrain = static_cast<TrnTerrain*>(record->terrain);
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->countX, 64u);
    EXPECT_EQ(terrain->countY, 96u);
    MapRecordDestroy(record);
}

}  // namespace
