// The sight chunk's import (what it accepts and every malformed layout it refuses) and the
// line-of-sight query: clipping against volumes, states, masks, the tree walks and the stamps.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Map/StApi.h"
#include "Engine/Map/tests/support/StTestChunk.h"

namespace {

// Both rectangle arguments of StImport and StCreate get this one square, and the segments in these
// tests need not stay inside it: one runs to x = 200 and another starts at y = -5.
constexpr float QUERY_RECT[4] = {0.0f, 0.0f, 100.0f, 100.0f};

// Owns one component for the length of a test. Import hands back null for a chunk it refuses, so
// tests check c before they query. Copying is deleted because two owners would destroy the same
// component twice.
struct Sight {
    SightComponent* c = nullptr;
    explicit Sight(const sttest::Chunk& chunk) {
        const MapTestChunk bytes = chunk.Write();
        c = StImport(QUERY_RECT, QUERY_RECT, u32(bytes.size()), bytes.data());
    }
    // Takes over a component made elsewhere, such as the one from StCreate, and destroys it like
    // an imported one.
    explicit Sight(SightComponent* made) : c(made) {}
    ~Sight() { StDestroy(c); }
    Sight(const Sight&) = delete;
    Sight& operator=(const Sight&) = delete;

    u32 Query(std::array<float, 3> from, std::array<float, 3> to, u32 flags = 0, float radius = 0.0f,
              float* fraction = nullptr) {
        // -7 lies outside the 0..1 range of a fraction, so a query that leaves the value unwritten
        // fails the caller's comparison instead of passing by luck.
        float f = -7.0f;
        const u32 r = StQueryLine(c, from.data(), to.data(), flags, &f, radius);
        if (fraction) *fraction = f;
        return r;
    }
    // An object's stamp equals the counter of the last query that tested it, so this answers for
    // the latest query only. It says that the object was reached, not that it blocked.
    bool Tested(u32 object) const { return c->stamps[object] == c->queryCounter; }
};

// The shared obstacle fills x 10..20, y 0..10 and z 0..10. Its default category 8 is the one that
// blocks when the query flags are 0, which lets most tests leave the flags out.
sttest::Chunk BoxChunk(u32 flags = ST_VOLUME_CATEGORY_8, u32 id = ST_NO_ID) {
    return sttest::OneObject({sttest::Box({10, 0, 0}, {20, 10, 10}, flags)}, id);
}

TEST(StQueryTest, SegmentsAgainstOneBox) {
    struct Case {
        const char* what;
        std::array<float, 3> from, to;
        float radius;
        u32 blocked;
        float fraction;
    };
    // A fraction is the entry point over the whole length: from x = 0 to 30 the face at x = 10
    // gives 1/3, and ending at x = 15 gives 10/15. A radius moves the faces outwards, so radius 2
    // puts that face at x = 8 and gives 8/30, while a line at z = 12.5 still clears the raised top
    // at 12. A start inside blocks at 0 only when widened, and a miss reports 1. The diagonal
    // crosses y = 0 at 1/6 but x = 10 at 1/3, and the later crossing is the entry.
    const Case cases[] = {
        {"through the box", {0, 5, 5}, {30, 5, 5}, 0.0f, 1, 1.0f / 3.0f},
        {"through it backwards", {30, 5, 5}, {0, 5, 5}, 0.0f, 1, 1.0f / 3.0f},
        {"beside it", {0, 15, 5}, {30, 15, 5}, 0.0f, 0, 1.0f},
        {"from inside, plain", {15, 5, 5}, {30, 5, 5}, 0.0f, 0, 1.0f},
        {"from inside, widened", {15, 5, 5}, {30, 5, 5}, 1.0f, 1, 0.0f},
        {"ending inside", {0, 5, 5}, {15, 5, 5}, 0.0f, 1, 10.0f / 15.0f},
        {"stopping short", {0, 5, 5}, {9, 5, 5}, 0.0f, 0, 1.0f},
        {"passing near, plain", {0, 11.5f, 5}, {30, 11.5f, 5}, 0.0f, 0, 1.0f},
        {"passing near, widened", {0, 11.5f, 5}, {30, 11.5f, 5}, 2.0f, 1, 8.0f / 30.0f},
        {"over the top, widened too little", {0, 5, 12.5f}, {30, 5, 12.5f}, 2.0f, 0, 1.0f},
        {"a point inside, plain", {15, 5, 5}, {15, 5, 5}, 0.0f, 0, 1.0f},
        {"diagonal into a corner region", {0, -5, 5}, {30, 25, 5}, 0.0f, 1, 1.0f / 3.0f},
    };
    Sight s(BoxChunk());
    ASSERT_NE(s.c, nullptr);
    for (const Case& k : cases) {
        float f = 0.0f;
        EXPECT_EQ(s.Query(k.from, k.to, 0, k.radius, &f), k.blocked) << k.what;
        EXPECT_NEAR(f, k.fraction, 1e-6) << k.what;
    }
}

// With no planes nothing cuts the segment, so the result matches a start inside a box: the plain
// test ignores it and the widened one blocks at fraction 0.
TEST(StQueryTest, VolumeWithoutPlanesBlocksOnlyTheWidenedTest) {
    sttest::Volume empty;
    Sight s(sttest::OneObject({empty}));
    ASSERT_NE(s.c, nullptr);
    float f = 0.0f;
    EXPECT_EQ(s.Query({0, 0, 0}, {1, 1, 1}, 0, 0.0f, &f), 0u);
    EXPECT_EQ(s.Query({0, 0, 0}, {1, 1, 1}, 0, 0.5f, &f), 1u);
    EXPECT_EQ(f, 0.0f);
}

// A volume with a state flag blocks only while its object's state is that number. Import leaves
// the state at 0, so both kinds start switched off, and moving from state 1 to 2 switches the
// first kind off again.
TEST(StQueryTest, StatesSwitchVolumesById) {
    Sight s(BoxChunk(ST_VOLUME_CATEGORY_8 | ST_VOLUME_STATE_1, 42));
    ASSERT_NE(s.c, nullptr);
    auto blocked = [&] { return s.Query({0, 5, 5}, {30, 5, 5}); };
    EXPECT_EQ(blocked(), 0u) << "state 0 after import";
    StSetObjectState(s.c, 42, 1);
    EXPECT_EQ(blocked(), 1u);
    StSetObjectState(s.c, 43, 2);
    EXPECT_EQ(blocked(), 1u) << "an unknown id changes nothing";
    StSetObjectState(s.c, 42, 2);
    EXPECT_EQ(blocked(), 0u);

    Sight two(BoxChunk(ST_VOLUME_CATEGORY_8 | ST_VOLUME_STATE_2, 9));
    ASSERT_NE(two.c, nullptr);
    EXPECT_EQ(two.Query({0, 5, 5}, {30, 5, 5}), 0u);
    StSetObjectState(two.c, 9, 2);
    EXPECT_EQ(two.Query({0, 5, 5}, {30, 5, 5}), 1u);

    // Without an id the volume is always off: nothing can set its state to 1.
    Sight none(BoxChunk(ST_VOLUME_CATEGORY_8 | ST_VOLUME_STATE_1));
    ASSERT_NE(none.c, nullptr);
    StSetObjectState(none.c, ST_NO_ID, 1);
    EXPECT_EQ(none.Query({0, 5, 5}, {30, 5, 5}), 0u);
}

// A nonzero mask must share a bit with the volume's category, and flags of 0 still meet category 8
// but not category 4. In 0x18 the bit 0x8 matches; 0x10 alone matches no category, even on a
// volume that has them all. A volume with no category stays open to the full 0xFF mask.
TEST(StQueryTest, MaskMeetsCategories) {
    struct Case {
        u32 category, flags, blocked;
    };
    const Case cases[] = {
        {ST_VOLUME_CATEGORY_4, 0, 0},    {ST_VOLUME_CATEGORY_4, 0x4, 1},
        {ST_VOLUME_CATEGORY_8, 0, 1},    {ST_VOLUME_CATEGORY_8, 0x4, 0},
        {ST_VOLUME_CATEGORY_8, 0x18, 1}, {ST_VOLUME_CATEGORIES, 0x4, 1},
        {ST_VOLUME_CATEGORIES, 0x10, 0}, {0, 0xFF, 0},
    };
    for (const Case& k : cases) {
        Sight s(BoxChunk(k.category));
        ASSERT_NE(s.c, nullptr);
        EXPECT_EQ(s.Query({0, 5, 5}, {30, 5, 5}, k.flags), k.blocked) << k.category << " " << k.flags;
    }
}

// Both boxes lie on the segment, so a hit in one node must not be replaced by a farther hit from
// another. From x = 100 down to 0 the candidates are 0.4 (x = 60) and 0.7 (x = 30); in the other
// direction they are 0.2 and 0.5. The smaller one has to win each time.
TEST(StQueryTest, FractionIsTheNearestOfAllObjects) {
    sttest::Chunk c;
    c.volumes = {sttest::Box({50, 0, 0}, {60, 10, 10}), sttest::Box({20, 0, 0}, {30, 10, 10})};
    c.objects.resize(2);
    c.objects[0].volumes = {0};
    c.objects[1].volumes = {1};
    // The far box sits in the node met first along the walk.
    c.nodes = {{1, 2, 40.0f, {}}, {-1, -1, 50.0f, {1}}, {-1, -1, 50.0f, {0}}};
    Sight s(c);
    ASSERT_NE(s.c, nullptr);
    float f = 0.0f;
    EXPECT_EQ(s.Query({100, 5, 5}, {0, 5, 5}, 0, 0.0f, &f), 1u);
    EXPECT_NEAR(f, 0.4f, 1e-6);
    EXPECT_EQ(s.Query({0, 5, 5}, {100, 5, 5}, 0, 0.0f, &f), 1u);
    EXPECT_NEAR(f, 0.2f, 1e-6);
}

TEST(StQueryTest, ObjectsAreTestedInVolumeSpaceWithTheWholeSegment) {
    // Placed at x + 100 and half size: world (110..120) maps to volume (5..10).
    sttest::Chunk c = sttest::OneObject({sttest::Box({5, 0, 0}, {10, 5, 5})});
    // The rows take world to volume: 110 * 0.5 - 50 = 5 and 120 * 0.5 - 50 = 10. World y = 5
    // becomes 2.5, inside the box's 0..5.
    float rows[3][4] = {{0.5f, 0, 0, -50}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}};
    std::copy(&rows[0][0], &rows[0][0] + 12, &c.objects[0].rows[0][0]);
    // The object sits in the high child only; the segment's piece there starts at the split.
    c.nodes = {{1, 2, 100.0f, {}}, {-1, -1, 0.0f, {}}, {-1, -1, 0.0f, {0}}};
    Sight s(c);
    ASSERT_NE(s.c, nullptr);
    float f = 0.0f;
    // The hit at x = 110 is 110/200 of the full segment. Measured on the piece that begins at the
    // split it would be 10/100, so the fraction must refer to the original end points.
    EXPECT_EQ(s.Query({0, 5, 5}, {200, 5, 5}, 0, 0.0f, &f), 1u);
    EXPECT_NEAR(f, 110.0f / 200.0f, 1e-6);
}

// The box spans the split at x = 15 and is listed under both children. volumeTests adds up over
// queries, so it must grow by exactly one per query, in either direction; the stamps are what stop
// a second test of the same object.
TEST(StQueryTest, ObjectInTwoNodesIsTestedOnce) {
    sttest::Chunk c = BoxChunk();
    c.nodes = {{1, 2, 15.0f, {}}, {-1, -1, 50.0f, {0}}, {-1, -1, 50.0f, {0}}};
    Sight s(c);
    ASSERT_NE(s.c, nullptr);
    EXPECT_EQ(s.Query({0, 5, 5}, {30, 5, 5}), 1u);
    EXPECT_EQ(s.c->volumeTests, 1u);
    EXPECT_EQ(s.Query({30, 5, 5}, {0, 5, 5}), 1u);
    EXPECT_EQ(s.c->volumeTests, 2u);
}

TEST(StQueryTest, QueriesBlockOnWhenTheCounterWraps) {
    Sight s(BoxChunk());
    ASSERT_NE(s.c, nullptr);
    s.c->queryCounter = 0xFFFFFFFF;
    // Every stamp is still 0 from the import: a counter of 0 would skip the object.
    EXPECT_EQ(s.Query({0, 5, 5}, {30, 5, 5}), 1u);
    // 0xFFFFFFFF + 1 wraps to 0, and the query moves on to 1 so that the counter differs from the
    // untouched stamps.
    EXPECT_EQ(s.c->queryCounter, 1u);
    EXPECT_EQ(s.Query({0, 5, 5}, {30, 5, 5}), 1u);
    EXPECT_EQ(s.c->queryCounter, 2u);
}

// StQueryLine is called directly here because Sight::Query would put its own -7 in place of the
// 0.25 being watched. With no sight data the fraction is not even set to 1, so a caller has to
// initialise it.
TEST(StQueryTest, WithoutSightDataTheFractionStays) {
    Sight empty(StCreate(QUERY_RECT, QUERY_RECT));
    float f = 0.25f;
    const float a[3] = {0, 0, 0}, b[3] = {10, 10, 10};
    EXPECT_EQ(StQueryLine(empty.c, a, b, 0, &f, 0.0f), 0u);
    EXPECT_EQ(f, 0.25f);
    // Setting a state must be harmless on a component that holds no objects.
    StSetObjectState(empty.c, 1, 1);

    // A chunk with empty blocks answers the same way.
    Sight imported(sttest::Chunk{});
    ASSERT_NE(imported.c, nullptr);
    EXPECT_EQ(StQueryLine(imported.c, a, b, 0, &f, 1.0f), 0u);
    EXPECT_EQ(f, 0.25f);
}

// Root splits x at 10; a box far to the low side, one far to the high side.
sttest::Chunk TwoSides() {
    sttest::Chunk c;
    c.volumes = {sttest::Box({0, 90, 0}, {1, 91, 1}), sttest::Box({30, 90, 0}, {31, 91, 1})};
    c.objects.resize(2);
    c.objects[0].volumes = {0};
    c.objects[1].volumes = {1};
    c.nodes = {{1, 2, 10.0f, {}}, {-1, -1, 50.0f, {0}}, {-1, -1, 50.0f, {1}}};
    return c;
}

TEST(StQueryTest, RadiusWalkVisitsBothSidesNearTheSplit) {
    Sight s(TwoSides());
    ASSERT_NE(s.c, nullptr);
    struct Case {
        const char* what;
        std::array<float, 3> from, to;
        float radius;
        bool low, high;
    };
    // The radius counts on the split axis: 9.5 + 1 passes the split at 10 and enters the high
    // side, 8.5 + 1 does not. From the high side 10.5 - 1 = 9.5 reaches the low leaf, while a
    // parallel line at 12 stays at 11 or more and never does.
    const Case cases[] = {
        {"short of the split, plain", {0, 5, 5}, {9.5f, 5, 5}, 0.0f, true, false},
        {"short of the split, widened", {0, 5, 5}, {9.5f, 5, 5}, 1.0f, true, true},
        {"beyond the radius", {0, 5, 5}, {8.5f, 5, 5}, 1.0f, true, false},
        {"high side, widened", {20, 5, 5}, {10.5f, 5, 5}, 1.0f, true, true},
        {"parallel within the radius", {9.5f, 0, 5}, {9.5f, 50, 5}, 1.0f, true, true},
        {"parallel on the split", {10, 0, 5}, {10, 50, 5}, 1.0f, true, true},
        {"parallel outside the radius", {12, 0, 5}, {12, 50, 5}, 1.0f, false, true},
    };
    for (const Case& k : cases) {
        float f = 0.0f;
        EXPECT_EQ(s.Query(k.from, k.to, 0, k.radius, &f), 0u) << k.what;
        EXPECT_EQ(f, 1.0f) << k.what;
        EXPECT_EQ(s.Tested(0), k.low) << k.what;
        EXPECT_EQ(s.Tested(1), k.high) << k.what;
    }
}

TEST(StQueryTest, WalksStopAtTheDepthGuard) {
    // A chain of 70 low children: the import accepts it, the walk reads 64 levels of it.
    sttest::Chunk c = BoxChunk();
    c.nodes.resize(70);
    c.nodes[0].objects.clear();
    for (int i = 0; i < 70; ++i) {
        // Each node's only low child is the next one, and a split of 1000 keeps the whole segment
        // on the low side, so the walk goes one level deeper per index.
        c.nodes[size_t(i)].low = i + 1 < 70 ? i + 1 : -1;
        c.nodes[size_t(i)].split = 1000.0f;
    }
    // Index 63 is the 64th level and the last one read. The same object at index 64 is missed
    // without any error, although the import took the chunk.
    c.nodes[63].objects = {0};
    Sight reached(c);
    ASSERT_NE(reached.c, nullptr);
    EXPECT_EQ(reached.Query({0, 5, 5}, {30, 5, 5}), 1u);
    c.nodes[63].objects.clear();
    c.nodes[64].objects = {0};
    Sight beyond(c);
    ASSERT_NE(beyond.c, nullptr);
    EXPECT_EQ(beyond.Query({0, 5, 5}, {30, 5, 5}), 0u);
}

// Lays out a block word by word, for layouts that the chunk writer would not produce from its own
// nodes and volumes.
MapTestChunk Block(std::initializer_list<u32> words) {
    MapTestWriter w;
    for (u32 v : words) w.U32(v);
    return w.b;
}

// A hand-built node is a 16-byte header of two child byte offsets (0 for none), a split and an
// index count, followed by the indexes. Offsets count from the start of the block and must point
// past the node that holds them, which rules out loops.
TEST(StQueryTest, ImportRefusesMalformedChunks) {
    struct Case {
        const char* what;
        sttest::Chunk chunk;
    };
    std::vector<Case> cases;
    // Each case starts from a one-box chunk that imports and gets its damage from one change, so
    // the refusal can be traced to that damage.
    auto add = [&](const char* what, auto change) {
        sttest::Chunk c = BoxChunk(ST_VOLUME_CATEGORY_8, 5);
        change(c);
        cases.push_back({what, c});
    };
    add("wrong magic", [](sttest::Chunk& c) { c.magic = 0x53474855; });
    add("wrong version", [](sttest::Chunk& c) { c.version = 1; });
    add("no end", [](sttest::Chunk& c) { c.end = false; });
    add("short header", [](sttest::Chunk& c) { c.cutAt = 7; });
    add("cut in the node block", [](sttest::Chunk& c) { c.cutAt = 20; });
    add("cut before the end", [&](sttest::Chunk& c) { c.cutAt = u32(BoxChunk().Write().size()) - 1; });
    add("object block not a multiple of 56", [](sttest::Chunk& c) {
        c.objectBlock = MapTestChunk(57, 0);
        // The node's object list is emptied so that the odd size of 57 bytes is the only thing
        // left to refuse.
        c.nodes[0].objects.clear();
    });
    add("root larger than the block", [](sttest::Chunk& c) { c.nodeBlock = Block({0, 0}); });
    add("indexes past the block", [](sttest::Chunk& c) { c.nodeBlock = Block({0, 0, 0, 2, 0}); });
    add("index count that wraps in 32 bits", [](sttest::Chunk& c) {
        // 0x40000000 indexes of 4 bytes make 2^32, which is 0 in 32 bits; a size check done in u32
        // would let the node through.
        c.nodeBlock = Block({0, 0, 0, 0x40000000});
    });
    add("object index past the objects", [](sttest::Chunk& c) { c.nodes[0].objects = {1}; });
    add("child at its parent", [](sttest::Chunk& c) { c.nodeBlock = Block({16, 0, 0, 0, 16, 0, 0, 0}); });
    add("child before its parent", [](sttest::Chunk& c) {
        // The root's one index ends at byte 20, where the child starts; the child then names
        // offset 16, which lies before itself.
        c.nodeBlock = Block({20, 0, 0, 1, 0, 16, 0, 0, 0});
    });
    add("child past the block", [](sttest::Chunk& c) { c.nodeBlock = Block({0, 64, 0, 0}); });
    // The child at byte 16 has only 8 bytes left of the 16 its header needs.
    add("child that does not fit", [](sttest::Chunk& c) { c.nodeBlock = Block({16, 0, 0, 0, 0, 0}); });
    add("one child under two parents", [](sttest::Chunk& c) {
        c.nodeBlock = Block({16, 16, 0, 0, 0, 0, 0, 0});
    });
    add("volume list past the block", [](sttest::Chunk& c) { c.volumeBlock = Block({}); });
    add("volume count past the block", [](sttest::Chunk& c) {
        c.volumeBlock = Block({0xFFFFFFFF});
        // A zeroed 56-byte object looks for its volume list at byte 0 of the volume block, so the
        // hand-written words above are what it reads: a count, then volume offsets.
        c.objectBlock = MapTestChunk(56, 0);
    });
    add("volume offset past the block", [](sttest::Chunk& c) {
        c.volumeBlock = Block({1, 100});
        c.objectBlock = MapTestChunk(56, 0);
    });
    add("plane count past the block", [](sttest::Chunk& c) {
        // The list holds one volume, at byte 8. That volume's own two words follow: 8, then a
        // plane count far beyond the block.
        c.volumeBlock = Block({1, 8, 8, 0x10000000});
        c.objectBlock = MapTestChunk(56, 0);
    });
    for (const Case& k : cases) {
        const MapTestChunk bytes = k.chunk.Write();
        SightComponent* s = StImport(QUERY_RECT, QUERY_RECT, u32(bytes.size()), bytes.data());
        EXPECT_EQ(s, nullptr) << k.what;
        // The check above does not end the test, so a chunk that is wrongly accepted is still
        // released before the next case.
        StDestroy(s);
    }
    // Two objects may share one list, and a list one volume; nodes may sit anywhere after their
    // parent.
    sttest::Chunk fine = BoxChunk();
    fine.objectBlock = MapTestChunk(112, 0);
    fine.volumeBlock = Block({1, 8, 8, 0});
    // The root's 16-byte header and two indexes fill 24 bytes, so its child starts at byte 24.
    // Indexes 0 and 1 name the two zeroed objects, and both read the same list at byte 0.
    fine.nodeBlock = Block({24, 0, 0, 2, 0, 1, 0, 0, 0, 0});
    Sight ok(fine);
    EXPECT_NE(ok.c, nullptr);
    EXPECT_EQ(StImport(QUERY_RECT, QUERY_RECT, 0, nullptr), nullptr);
}

}  // namespace
