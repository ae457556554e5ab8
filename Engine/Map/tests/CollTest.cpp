// Collision chains: the parse of the chunk, the segments and portal points handed to the path
// builder, and the component's rows in the loaded game and in a conversion.
#include <gtest/gtest.h>

#include "Engine/Map/CollApi.h"
#include "Tools/ContentKit/MapTestChunks.h"

namespace {

struct Output {
    Array<PathSegment> segments;
    Array<float> portals;
};

// Destroys the collision before returning, so the tests read the arrays after it is gone and
// nothing in them may point into it. The null check is an EXPECT because the ASSERT macros need a
// function that returns void; a failed import therefore carries on with null, which the path
// builder and the test below must cope with.
Output Segments(const MapTestChunk& chunk) {
    Collision* c = CollImport(u32(chunk.size()), chunk.data(), 1);
    EXPECT_NE(c, nullptr);
    Output out;
    CollToPathSegments(c, &out.segments, &out.portals);
    CollDestroy(c);
    return out;
}

std::vector<float> Floats(const Array<float>& a) {
    return std::vector<float>(a.begin(), a.end());
}

// Each point is x, y and flag bits. The 2 on (10, 0) opens a portal that has no partner in its own
// object, so the builder must carry it across the empty object to (20, 5).
TEST(CollTest, PortalOnAnObjectsLastPointPairsWithTheNextObjectsFirst) {
    const Output out = Segments(MapTestCollision({
        {{0, 0, 0}, {10, 0, 2}},
        {},  // no points: adds nothing and keeps the pending portal
        {{20, 5, 0}, {30, 5, 1}, {40, 5, 0}},
    }));
    // One segment per point: 2 + 0 + 3.
    ASSERT_EQ(out.segments.Count(), 5u);
    const PathSegment& portal = out.segments[1];
    // The point flag 2 turns into 0x14, and the further 2 marks the last point of an object's
    // chain. Segment 3 comes from the point flag 1, which gives 0xC, and it is not last, so it
    // lacks that 2.
    EXPECT_EQ(portal.flags, 0x14u | 2u);
    EXPECT_EQ(portal.portal, 0x8000);
    EXPECT_EQ(portal.x, 10.0f);
    EXPECT_EQ(portal.plane, 0u);
    EXPECT_EQ(portal.target, 0);
    EXPECT_EQ(out.segments[0].flags, 0u);
    EXPECT_EQ(out.segments[2].flags, 0u);
    EXPECT_EQ(out.segments[3].flags, 0xCu);
    // The portal number is a running count with the top bit set, so the second portal is 0x8001.
    EXPECT_EQ(out.segments[3].portal, 0x8001);
    EXPECT_EQ(out.segments[4].flags, 2u);
    // Four floats per portal, the flagged point and then its partner: (10, 0) to (20, 5), and (30,
    // 5) to (40, 5).
    EXPECT_EQ(Floats(out.portals), (std::vector<float>{10, 0, 20, 5, 30, 5, 40, 5}));
}

// With no point left to pair with, only the two floats of (3, 4) are written. A reader that
// assumes four floats per portal would run past the end here.
TEST(CollTest, PortalOnTheChunksLastPointStaysUnpaired) {
    const Output out = Segments(MapTestCollision({{{1, 2, 0}, {3, 4, 3}}}));
    ASSERT_EQ(out.segments.Count(), 2u);
    // Both side bits: portal edge with both sides, and the chain's end.
    EXPECT_EQ(out.segments[1].flags, 0xCu | 0x14u | 2u);
    EXPECT_EQ(Floats(out.portals), (std::vector<float>{3, 4}));
}

TEST(CollTest, NullCollisionAddsNothing) {
    Output out;
    CollToPathSegments(nullptr, &out.segments, &out.portals);
    EXPECT_TRUE(out.segments.IsEmpty());
    EXPECT_TRUE(out.portals.IsEmpty());
}

// Points of all objects lie in one flat array, and an object finds its own by first and
// pointCount. The third object starts at 1 because one point precedes it and the empty object
// takes no room. The flags 0xFF must come through unmasked.
TEST(CollTest, ParseKeepsObjectsAndPointsInOrder) {
    const MapTestChunk chunk = MapTestCollision({{{-5, 7, 1}}, {}, {{8, -9, 0}, {1, 1, 0xFF}}});
    Collision* c = CollImport(u32(chunk.size()), chunk.data(), 1);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->objects.Count(), 3u);
    EXPECT_EQ(c->objects[1]->index, 1u);
    EXPECT_EQ(c->objects[1]->pointCount, 0u);
    EXPECT_EQ(c->objects[2]->first, 1u);
    EXPECT_EQ(c->objects[2]->word, 1u);
    EXPECT_EQ(c->points[0].x, -5.0f);
    EXPECT_EQ(c->points[2].flags, 0xFFu);
    CollDestroy(c);
}

TEST(CollTest, MalformedChunksDoNotParse) {
    MapTestChunk wrongVersion = MapTestCollision({});
    wrongVersion[4] = 1;
    MapTestChunk wrongMagic = MapTestCollision({});
    wrongMagic[3] ^= 0x80;
    // Its header total fits its two points, so in the shortened copies below the cut is the only
    // fault.
    const MapTestChunk full = MapTestCollision({{{1, 1, 0}, {2, 2, 0}}});
    const MapTestChunk cases[] = {
        MapTestCollision({{{1, 1, 0}, {2, 2, 0}}}, 1),  // more points than the header's total
        MapTestChunk(full.begin(), full.end() - 1),       // a point cut short
        MapTestChunk(full.begin(), full.begin() + 9),     // an object's count missing
        MapTestChunk(full.begin(), full.begin() + 8),     // head cut short
        wrongVersion,
        wrongMagic,
    };
    for (const MapTestChunk& c : cases) EXPECT_EQ(CollImport(u32(c.size()), c.data(), 1), nullptr);
}

// The header's total is an upper limit and not an exact count: 50 with one point parses, while 1
// with two points is refused above.
TEST(CollTest, HeaderTotalAboveThePointsIsAccepted) {
    const MapTestChunk chunk = MapTestCollision({{{1, 1, 0}}}, 50);
    Collision* c = CollImport(u32(chunk.size()), chunk.data(), 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->points.Count(), 1u);
    CollDestroy(c);
}

// The chunk is valid, so the empty result comes from the handler's own choice and not from a
// failed parse. The record still gets a collision object, which the destroy handler must free and
// reset to null.
TEST(CollTest, LoadedMapsCollisionIsEmptyEvenWithAChunk) {
    const MapTestChunk chunk = MapTestCollision({{{1, 1, 0}, {2, 2, 0}}});
    MapRecord record;
    ASSERT_EQ(CollImportHandler(MAP_CODE_BLOATED, u"m", 0, 0, u32(chunk.size()), chunk.data(), nullptr, nullptr,
                                &record),
              1u);
    const auto* c = static_cast<const Collision*>(record.collision);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->objects.IsEmpty());
    EXPECT_TRUE(c->points.IsEmpty());
    CollDestroyHandler(MAP_CODE_BLOATED, &record);
    EXPECT_EQ(record.collision, nullptr);
}

TEST(CollTest, BloatCopiesTheChunkAndParsesTheCopy) {
    const struct {
        MapTestChunk chunk;
        bool parses;
    } cases[] = {
        {MapTestCollision({{{1, 1, 0}, {2, 2, 1}}}), true},
        {MapTestCollision({{{1, 1, 0}, {2, 2, 1}}}, 1), false},  // too many points: copied all the same
    };
    for (const auto& c : cases) {
        // Zeroed, so that a null collision after the failed parse really means that none was
        // stored.
        MapBloatContext context{};
        Array<u8> out;
        EXPECT_EQ(CollBloat(MAP_CODE_BLOATED, MAP_KIND_CLIENT, u32(c.chunk.size()), c.chunk.data(), nullptr, &context,
                            nullptr, &out),
                  1u);
        EXPECT_EQ(MapTestChunk(out.begin(), out.end()), c.chunk);
        EXPECT_EQ(context.collision != nullptr, c.parses);
        if (c.parses) {
            EXPECT_EQ(static_cast<Collision*>(context.collision)->points.Count(), 2u);
        }
        // Runs for the unparsed case too, so the release has to accept a context without a
        // collision.
        MapBloatContextRelease(&context);
        EXPECT_EQ(context.collision, nullptr);
    }
    // Another target appends nothing.
    MapBloatContext context{};
    Array<u8> out;
    const MapTestChunk chunk = MapTestCollision({});
    // The result is 1 here as well, so it does not tell a caller whether anything was written.
    EXPECT_EQ(CollBloat(MAP_CODE_STRIPPED, MAP_KIND_CLIENT, u32(chunk.size()), chunk.data(), nullptr, &context,
                        nullptr, &out),
              1u);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(context.collision, nullptr);
}

TEST(CollDeathTest, ServerMapsAreNotConverted) {
    MapBloatContext context{};
    Array<u8> out;
    const MapTestChunk chunk = MapTestCollision({});
    // The death check runs the call in a child process, and the empty pattern accepts any message.
    EXPECT_DEATH(CollBloat(MAP_CODE_BLOATED, 2, u32(chunk.size()), chunk.data(), nullptr, &context, nullptr, &out),
                 "");
}

TEST(CollTest, ByteArrayAppendAddsAtTheEnd) {
    Array<u8> out;
    const u8 a[] = {1, 2}, b[] = {3};
    EXPECT_EQ(ByteArrayAppend(2, a, &out), 1u);
    EXPECT_EQ(ByteArrayAppend(1, b, &out), 1u);
    // A count of zero goes with a null source, so the append must succeed without reading it.
    EXPECT_EQ(ByteArrayAppend(0, nullptr, &out), 1u);
    EXPECT_EQ(std::vector<u8>(out.begin(), out.end()), (std::vector<u8>{1, 2, 3}));
}

}  // namespace
