// The six small components through the map's own loader and converter: a stored map converts (the
// locations widen, the collision chunk is kept and parsed for the path builder) and the converted map
// loads every component from its chunk.
#include <gtest/gtest.h>

#include "Engine/Gr/tests/GrTestDevice.h"
#include "Engine/Map/CollApi.h"
#include "Engine/Map/CubeMapApi.h"
#include "Engine/Map/LocApi.h"
#include "Engine/Map/MapBloat.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Map/OccludersApi.h"
#include "Engine/Map/SoundApi.h"
#include "Engine/Map/StApi.h"
#include "Tools/ContentKit/MapTestChunks.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Engine/Map/tests/support/StTestChunk.h"

namespace {

// Builds map images in memory and sends them through the real converter and loader. On the good
// path MapBloat turns a stripped image into a byte array, MapRecordLoad makes a record from it,
// and the tests cast the record's component pointers to read the results. On the bad path a
// bloated image with a damaged chunk goes straight to the loader, which must return null. A loaded
// record belongs to the test, which gives it back with MapRecordDestroy.
GR_TEST_ENVIRONMENT();

using MapComponentsLoadTest = GrSceneFixture;

TEST_F(MapComponentsLoadTest, StoredMapConvertsAndEveryComponentLoads) {
    const u32 S = MAP_CODE_STRIPPED;
    MapTestImage stored = MapTestMinimal(S);
    stored.Data(MAP_COMPONENT_LOCATIONS, S, MapTestLocationsStored({{1, {{1, 2, 255, 65535}}}}))
        .Data(MAP_COMPONENT_COLLISION, S, MapTestCollision({{{0, 0, 0}, {5, 0, 0}}}))
        .Data(MAP_COMPONENT_LIGHT, S, MapTestLights({{1, 2, 3, 4, 5, 6, 7, 8, 9}}))
        .Data(MAP_COMPONENT_CUBE_MAP, S, MapTestCubeMap({{0, 0, 0, 1, MapTestDdsCube()}}))
        .Data(MAP_COMPONENT_OCCLUDERS, S, MapTestOccluders({MapTestSquare(0, 0)}))
        .Data(MAP_COMPONENT_SOUND, S,
              MapTestSound(0, MAP_SOUND_NO_NAME, {{1, MAP_SOUND_NO_NAME, 0, 0, 1, 9, 5}}))
        .Deps(MAP_COMPONENT_SOUND, S, MapTestDependencies({u"wind.wav", u"sea.wav"}));
    const MapTestBytes image = stored.Build(1);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    Array<u8> out;
    ASSERT_EQ(MapBloat(u"stored", u32(image.size()), image.data(), MAP_KIND_CLIENT, MAP_CODE_BLOATED,
                       &progress, &out),
              1u);
    MapRecord* record = MapRecordLoad(MAP_KIND_CLIENT, u"converted", 0, out.Count(), out.Data(), &progress);
    ASSERT_NE(record, nullptr);
    const auto* loc = static_cast<const Locations*>(record->locations);
    ASSERT_EQ(loc->lists[1].Count(), 1u);
    // The stored entry ends in 65535 and the converted one reads 65534. A plain cast would give
    // 65535.0f, which a float holds exactly, so this value shows that the converter's own widening
    // has run.
    EXPECT_EQ(loc->lists[1][0].value, 65534.0f);
    EXPECT_TRUE(static_cast<const Collision*>(record->collision)->objects.IsEmpty());
    EXPECT_EQ(static_cast<const MapLights*>(record->light)->handles.Count(), 1u);
    EXPECT_EQ(static_cast<const CubeMap*>(record->cubeMap)->samples.Count(), 1u);
    EXPECT_EQ(static_cast<const Occluders*>(record->occluders)->items.Count(), 1u);
    const auto* sound = static_cast<const MapSoundData*>(record->sound);
    ASSERT_EQ(sound->sources.Count(), 1u);
    // Sounds refer to their files by index into the dependency list: the defaults were written
    // with index 0, which is wind.wav, and the one source with index 1, which is sea.wav.
    EXPECT_EQ(std::u16string(sound->defaults.first), u"wind.wav");
    EXPECT_EQ(std::u16string(sound->sources[0].first), u"sea.wav");
    MapRecordDestroy(record);
    EXPECT_EQ(MapSoundNameCountForTest(), 0u);
}

// The light chunk is well formed and the occluder chunk holds a shape with a single corner, so the
// load makes a light and then fails. That order gives the loader something to clean up.
TEST_F(MapComponentsLoadTest, AMalformedComponentFailsTheLoad) {
    const u32 B = MAP_CODE_BLOATED;
    MapTestImage image = MapTestMinimal(B);
    image.Data(MAP_COMPONENT_LIGHT, B, MapTestLights({{1, 2, 3, 4, 5, 6, 7, 8, 9}}))
        .Data(MAP_COMPONENT_OCCLUDERS, B, MapTestOccluders({{0, {{0, 0, 0}}}}));
    const MapTestBytes bytes = image.Build();
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    // Taken after the image is built and right before the load, so the difference is the load's
    // alone.
    const u32 before = HandleGetPoolStats().live;
    EXPECT_EQ(MapRecordLoad(MAP_KIND_CLIENT, u"bad", 0, u32(bytes.size()), bytes.data(), &progress), nullptr);
    EXPECT_EQ(HandleGetPoolStats().live, before);  // the light made before the failure is closed
}

// The stored Sight chunk holds its head and end alone; the converter builds the blocks (a root
// without objects on a map without props) and the loader imports them. A malformed Sight chunk in a
// converted map fails the load.
TEST_F(MapComponentsLoadTest, SightConvertsAndLoads) {
    const u32 S = MAP_CODE_STRIPPED, B = MAP_CODE_BLOATED;
    MapTestImage stored = MapTestMinimal(S);
    MapTestWriter source;
    source.U32(ST_MAGIC).U32(ST_VERSION).U8(ST_END_ID);
    stored.Data(MAP_COMPONENT_SIGHT, S, source.b);
    const MapTestBytes image = stored.Build(1);
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    Array<u8> out;
    ASSERT_EQ(MapBloat(u"stored", u32(image.size()), image.data(), MAP_KIND_CLIENT, B, &progress, &out), 1u);
    MapRecord* record = MapRecordLoad(MAP_KIND_CLIENT, u"converted", 0, out.Count(), out.Data(), &progress);
    ASSERT_NE(record, nullptr);
    const auto* sight = static_cast<const SightComponent*>(record->sight);
    ASSERT_NE(sight, nullptr);
    // Nodes are held as raw bytes, so the count is a size: exactly one node head means a root with
    // nothing after it.
    EXPECT_EQ(sight->data->nodes.Count(), ST_NODE_HEAD_BYTES);
    EXPECT_TRUE(sight->data->objects.IsEmpty());
    MapRecordDestroy(record);

    // This image carries the bloated code from the start and skips MapBloat, so the damaged bytes
    // reach the loader itself.
    MapTestImage bad = MapTestMinimal(B);
    sttest::Chunk chunk;
    // Three bytes replace the node block while the rest of the chunk keeps the helper's defaults,
    // so the failure comes from this block.
    chunk.nodeBlock = MapTestChunk{1, 2, 3};
    bad.Data(MAP_COMPONENT_SIGHT, B, chunk.Write());
    const MapTestBytes bytes = bad.Build();
    EXPECT_EQ(MapRecordLoad(MAP_KIND_CLIENT, u"bad", 0, u32(bytes.size()), bytes.data(), &progress), nullptr);
}

}  // namespace
