// Map locations: the loaded chunk's import, the conversion of the stored chunk and their agreement.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "Engine/Map/LocApi.h"
#include "Tools/ContentKit/MapTestChunks.h"

namespace {

// Checks the readers of a map's location chunks against chunks built in memory. Import feeds a
// loaded chunk to LocImport, which yields a Locations with two point lists or null on failure; the
// tests free a successful result with LocDestroy. Bloat runs LocBloat, which turns a stored chunk
// with coded angles and values into a loaded one with floats, and can report its result. The tests
// cover the two steps alone, then chained, then through the handlers that work on a MapRecord.
Locations* Import(const MapTestChunk& c) {
    return LocImport(u32(c.size()), c.data());
}

MapTestChunk Bloat(const MapTestChunk& stored, u32* ok = nullptr) {
    Array<u8> out;
    const u32 result = LocBloat(u32(stored.size()), stored.data(), &out);
    if (ok) *ok = result;
    return MapTestChunk(out.begin(), out.end());
}

TEST(LocTest, HeadAndEndGiveTwoEmptyLists) {
    Locations* loc = Import(MapTestLocationsLoaded({}));
    ASSERT_NE(loc, nullptr);
    EXPECT_TRUE(loc->lists[0].IsEmpty());
    EXPECT_TRUE(loc->lists[1].IsEmpty());
    LocDestroy(loc);
}

TEST(LocTest, SubChunksOfOneIdAppendToOneList) {
    Locations* loc = Import(MapTestLocationsLoaded(
        {{0, {{1, 2, 3, 4}}}, {1, {{9, 9, 9, 9}}}, {0, {{5, 6, 7, 8}, {-1, -2, -3, -4}}}}));
    ASSERT_NE(loc, nullptr);
    // The first and third sub-chunks share id 0, so the list holds 1 + 2 points: index 1 is the
    // first point of the later sub-chunk, and index 2 ends with angle -4.
    ASSERT_EQ(loc->lists[0].Count(), 3u);
    EXPECT_EQ(loc->lists[0][1].x, 5.0f);
    EXPECT_EQ(loc->lists[0][2].angle, -4.0f);
    ASSERT_EQ(loc->lists[1].Count(), 1u);
    EXPECT_EQ(loc->lists[1][0].value, 9.0f);
    LocDestroy(loc);
}

TEST(LocTest, CodesDecodeWithTheExactFloatSteps) {
    // A value code is scaled by 65535/65536: code 1 gives just under 1, and 65535 gives
    // 65534.00002, which rounds to 65534 as a float. Comparing bits catches a change in the
    // rounding order that a tolerance would hide.
    const struct {
        float got, want;
    } cases[] = {
        {LocDecodeAngle(255), 6.2586417f},
        {LocDecodeAngle(0), 0.0f},
        {LocDecodeAngle(1), std::bit_cast<float>(0x3CC90FDBu)},
        {LocDecodeValue(65535), 65534.0f},
        {LocDecodeValue(1), std::bit_cast<float>(0x3F7FFF00u)},
    };
    for (const auto& c : cases) EXPECT_EQ(std::bit_cast<u32>(c.got), std::bit_cast<u32>(c.want)) << c.want;
    // The f32 product, not the double one rounded: they differ for code 255.
    EXPECT_EQ(LocDecodeAngle(255), 255.0f * std::bit_cast<float>(0x3CC90FDBu));
}

TEST(LocTest, BloatWritesSizedSubChunksAndAnEmptyEnd) {
    u32 ok = 0;
    const MapTestChunk loaded = Bloat(MapTestLocationsStored({{1, {{1.5f, -2.5f, 255, 65535}}}, {0, {}}}), &ok);
    ASSERT_EQ(ok, 1u);
    // The field order differs between the two forms: a stored record has the angle before the
    // value, a loaded one the value before the angle. Id 1 comes first and the empty list 0 still
    // gets its own sub-chunk, so input order and empty lists are both kept.
    const MapTestChunk want = MapTestLocationsLoaded(
        {{1, {{1.5f, -2.5f, LocDecodeValue(65535), LocDecodeAngle(255)}}}, {0, {}}});
    EXPECT_EQ(loaded, want);
    // The end sub-chunk's size is 0.
    ASSERT_GE(loaded.size(), 5u);
    EXPECT_EQ(loaded[loaded.size() - 5], 255);
    EXPECT_EQ(LeRead32(&loaded[loaded.size() - 4]), 0u);
}

TEST(LocTest, BloatThenImportKeepsEveryDecodedBit) {
    std::vector<MapTestLocStored> points;
    // The loop runs through the 256 angle codes, and i * 257 spreads the value codes over the full
    // u16 range, as 255 * 257 = 65535. Multiples of 0.1f are mostly inexact, so a detour through
    // another format would show in x.
    for (u32 i = 0; i < 256; ++i) points.push_back({float(i) * 0.1f, -float(i), u8(i), u16(i * 257)});
    const MapTestChunk loaded = Bloat(MapTestLocationsStored({{0, points}, {1, points}}));
    Locations* loc = Import(loaded);
    ASSERT_NE(loc, nullptr);
    for (u32 list = 0; list < 2; ++list) {
        ASSERT_EQ(loc->lists[list].Count(), 256u);
        for (u32 i = 0; i < 256; ++i) {
            const LocPoint& p = loc->lists[list][i];
            EXPECT_EQ(std::bit_cast<u32>(p.x), std::bit_cast<u32>(points[i].x));
            EXPECT_EQ(std::bit_cast<u32>(p.angle), std::bit_cast<u32>(LocDecodeAngle(points[i].angle)));
            EXPECT_EQ(std::bit_cast<u32>(p.value), std::bit_cast<u32>(LocDecodeValue(points[i].value)));
        }
    }
    LocDestroy(loc);
}

TEST(LocTest, MalformedChunksFailBothReaders) {
    MapTestChunk storedBadMagic = MapTestLocationsStored({});
    storedBadMagic[0] ^= 1;
    MapTestChunk storedBadVersion = MapTestLocationsStored({});
    storedBadVersion[4] = 1;
    const MapTestChunk storedFull = MapTestLocationsStored({{0, {{1, 2, 3, 4}}}});
    const MapTestChunk stored[] = {
        MapTestLocationsStored({{2, {}}}),                                  // id 2
        MapTestLocationsStored({{0, {{1, 2, 3, 4}}}}, false),               // no end
        MapTestChunk(storedFull.begin(), storedFull.end() - 2),             // a record cut short
        MapTestChunk(storedFull.begin(), storedFull.begin() + 10),          // count cut short
        MapTestChunk(storedFull.begin(), storedFull.begin() + 7),
        storedBadMagic,
        storedBadVersion,
    };
    for (const MapTestChunk& c : stored) {
        // Starting from 1 means the converter must report the failure by returning 0.
        u32 ok = 1;
        Bloat(c, &ok);
        EXPECT_EQ(ok, 0u);
    }
    MapTestChunk loadedBadVersion = MapTestLocationsLoaded({});
    loadedBadVersion[4] = 1;
    const MapTestChunk loadedFull = MapTestLocationsLoaded({{1, {{1, 2, 3, 4}}}});
    MapTestChunk sizeTooLarge = MapTestLocationsLoaded({});
    // An empty loaded chunk is an 8-byte header, the id 255 at index 8 and the size at index 9.
    LeWrite32(&sizeTooLarge[9], 1);  // the end's size runs past the chunk
    const MapTestChunk loaded[] = {
        MapTestLocationsLoaded({{2, {}}}),
        MapTestLocationsLoaded({{0, {{1, 2, 3, 4}}}}, false),
        MapTestChunk(loadedFull.begin(), loadedFull.begin() + 20),
        MapTestChunk(loadedFull.begin(), loadedFull.begin() + 14),
        sizeTooLarge,
        loadedBadVersion,
        MapTestChunk(loadedFull.begin(), loadedFull.begin() + 7),
    };
    for (const MapTestChunk& c : loaded) EXPECT_EQ(Import(c), nullptr);
}

TEST(LocTest, RowsOfTheTable) {
    MapRecord record;
    const MapTestChunk stored = MapTestLocationsStored({{0, {{1, 2, 3, 4}}}});
    Array<u8> out;
    // For the stripped code the handler succeeds but leaves the output empty; the bloated code
    // below fills the same array, which then feeds the import.
    EXPECT_EQ(LocBloatHandler(MAP_CODE_STRIPPED, MAP_KIND_CLIENT, u32(stored.size()), stored.data(), nullptr, nullptr,
                              nullptr, &out),
              1u);
    EXPECT_TRUE(out.IsEmpty());
    ASSERT_EQ(LocBloatHandler(MAP_CODE_BLOATED, MAP_KIND_CLIENT, u32(stored.size()), stored.data(), nullptr, nullptr,
                              nullptr, &out),
              1u);
    ASSERT_EQ(LocImportHandler(MAP_CODE_BLOATED, u"m", 0, 0, out.Count(), out.Data(), nullptr, nullptr, &record), 1u);
    EXPECT_EQ(static_cast<Locations*>(record.locations)->lists[0].Count(), 1u);
    // The handler also clears the record's pointer, so the freed lists can't be reached through
    // it.
    LocDestroyHandler(MAP_CODE_BLOATED, &record);
    EXPECT_EQ(record.locations, nullptr);
    // A death test runs its statement in a child process, so out and stored are unchanged here.
    // The empty pattern accepts whatever message comes with the abort.
    EXPECT_DEATH(LocBloatHandler(MAP_CODE_BLOATED, 2, u32(stored.size()), stored.data(), nullptr, nullptr, nullptr,
                                 &out),
                 "");
    EXPECT_DEATH(LocDestroy(nullptr), "");
}

}  // namespace
