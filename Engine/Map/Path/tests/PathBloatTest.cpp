// Converting the stored path chunk: the stages, the gathering of segments, seeds and portal sources,
// the plane loop, and what P1's import makes of the result.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/CollApi.h"
#include "Engine/Map/Path/PathApi.h"
#include "Tools/ContentKit/PathTestWriter.h"
#include "Engine/Map/PathSegment.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Tools/ContentKit/MapTestChunks.h"
#include "Tools/ContentKit/PropsTestChunk.h"
#include "Engine/Map/tests/support/ZnTestWorld.h"

namespace {

// These tests convert a hand-made map through PathBloat and check the bytes it writes, its log and
// how the result imports. The fixture owns a flat terrain, a props set and an optional collision
// set, which a test replaces before converting. Convert runs all the stages from a stored chunk to
// output bytes, and Parse splits those into sub-chunks. Context instead fills a PathBloatContext
// for tests that stop after PathGatherSources and look at segments, seeds and portal sources,
// while two tests call the segment functions directly. Later tests import the converted bytes and
// search for a route, or compare the obstacle circles with a direct export.
constexpr float RECT[4] = {0, 0, 3072, 3072};

// Cuts each UTF-16 unit to a char, which is enough for the ASCII log text shown when an
// expectation fails.
std::string Narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

using Stored = PathTestStored;

// The sub-chunks of an expanded chunk after its 12-byte header, by id.
struct Expanded {
    // These stay zero when the output is shorter than a header, so a conversion that failed early
    // parses to an empty result.
    u32 magic = 0, version = 0, stamp = 0;
    std::map<u32, std::vector<u8>> subs;
    // Ids as they come in the chunk. The map above sorts by id, so the written order has to be
    // kept apart.
    std::vector<u32> order;
};
// Walks the sub-chunks, each a one-byte id and a u32 size (5 bytes) before its body. It stops
// quietly at a body that runs past the end and returns what it has, so the output of a failed
// conversion can be read up to where it broke off.
Expanded Parse(const std::vector<u8>& b) {
    Expanded e;
    if (b.size() < 12) return e;
    e.magic = LeRead32(&b[0]);
    e.version = LeRead32(&b[4]);
    e.stamp = LeRead32(&b[8]);
    size_t at = 12;
    while (at + 5 <= b.size()) {
        // The id and size are read before the cursor moves past them; the size counts the body
        // alone, not these 5 bytes.
        const u32 id = b[at], size = LeRead32(&b[at + 1]);
        at += 5;
        if (at + size > b.size()) break;
        e.subs[id] = std::vector<u8>(b.begin() + at, b.begin() + at + size);
        e.order.push_back(id);
        at += size;
    }
    return e;
}

// An edge runs from a record to the one after it, so the flags, portal and target given here
// describe the edge that starts at this point.
PathSegment Rec(float x, float y, u32 plane = 0, u32 flags = 0, u16 portal = 0, u16 target = 0) {
    return PathSegment{x, y, 0, plane, flags, portal, target};
}

// A closed square chain on a plane, with a seed record inside it.
std::vector<PathSegment> Square(float x0, float y0, float side, u32 plane) {
    // The fifth record repeats the first corner to close the square. Its chain-end flag stops an
    // edge from being drawn on to the seed. Square(1000, 1000, 200, 1) closes at (1000, 1000) and
    // seeds (1100, 1100).
    return {Rec(x0, y0, plane),
            Rec(x0 + side, y0, plane),
            Rec(x0 + side, y0 + side, plane),
            Rec(x0, y0 + side, plane),
            Rec(x0, y0, plane, PATH_SEGMENT_CHAIN_END),
            Rec(x0 + side / 2, y0 + side / 2, plane, PATH_SEGMENT_SEED)};
}

// Destroys its terrain, props and collision after each test. The ground cover is borrowed:
// TearDown leaves it alone, so a test that sets it must also destroy it.
class PathBloatTest : public ::testing::Test {
protected:
    TrnTerrain terrain{};
    Props* props = nullptr;
    Collision* collision = nullptr;
    ZnZones* groundCover = nullptr;  // the caller's

    void SetUp() override {
        TrnTerrainInit(&terrain, 0, 32, 32, {RECT[0], RECT[1], RECT[2], RECT[3]}, 0);
        SetHeights([](u32, u32) { return 0.0f; });
        // An empty spec gives a valid props set with no segments, so tests that concern the ground
        // alone need no setup of their own.
        SetProps({});
    }
    void TearDown() override {
        TrnMapFree(&terrain.map);
        PropsDestroy(props);
        CollDestroy(collision);
    }
    template <class F>
    void SetHeights(F&& height) {
        // 32 cells a side have 33 samples a side, hence the inclusive bounds. The callback takes
        // the row first and the column second, while the sample lookup takes x first.
        for (u32 y = 0; y <= 32; ++y)
            for (u32 x = 0; x <= 32; ++x) *TrnGridSampleAt(&terrain.map.heights.tiles, x, y) = height(y, x);
    }
    void SetProps(const PropsTestClientSpec& spec) {
        // Replaces the set made by SetUp or an earlier call, so a test can call this once per case
        // without leaking. The pointer is null on the first call.
        PropsDestroy(props);
        // The import checks that every prop the plane table names is placed.
        PropsTestClientSpec placed = spec;
        // Entry 0 of the plane table is skipped, as it names no prop. For planes {0, 0, 1} the
        // loop adds one placement for entry 1 and a second for entry 2, so that indices 0 and 1
        // both exist.
        for (u32 n = 1; n < placed.planes.size(); ++n)
            while (placed.placements.size() <= placed.planes[n]) placed.placements.push_back({});
        const MapTestChunk chunk = PropsTestClient(placed);
        const std::u16string names = MapTestNames({u"deck.mdl"});
        props = PropsImport(RECT, u32(chunk.size()), chunk.data(), names.c_str(), 1);
        // A failed ASSERT leaves this helper only; the test body that called it goes on running.
        ASSERT_NE(nullptr, props);
    }
    void SetCollision(const std::vector<std::vector<MapTestCollPoint>>& objects) {
        CollDestroy(collision);
        const MapTestChunk chunk = MapTestCollision(objects);
        collision = CollImport(u32(chunk.size()), chunk.data(), 1);
        ASSERT_NE(nullptr, collision);
    }
    // Copies the output whether or not the conversion succeeded, since the failure tests measure
    // how much was written before the stop.
    u32 Convert(const Stored& s, std::vector<u8>* out, u32 level = 0, u32 flags = 0) {
        const std::vector<u8> in = s.Bytes();
        Array<u8> bytes;
        const u32 r = PathBloat(level, RECT, flags, u32(in.size()), in.data(), &terrain, props, groundCover,
                                collision, nullptr, &bytes);
        out->assign(bytes.begin(), bytes.end());
        return r;
    }
    // Sets up what the gathering stage reads, without a stored chunk or an output. Seeds are a
    // flat list of x, y pairs, and the props and collision are whatever the fixture holds at the
    // time of the call.
    void Context(PathBloatContext* ctx, const std::vector<float>& seeds) {
        ctx->formatLevel = 0;
        for (u32 i = 0; i < 4; ++i) ctx->rect[i] = RECT[i];
        ctx->terrain = &terrain;
        ctx->props = props;
        ctx->collision = collision;
        ctx->sourceSeeds.Append(seeds.data(), u32(seeds.size()));
    }
};

}  // namespace

TEST_F(PathBloatTest, BadStoredChunksFailTheirStage) {
    struct Case {
        const char* name;
        Stored stored;
        size_t written;  // bytes written before the failing stage; ~0 for "some"
    };
    Stored base;
    base.seeds = {1500, 1500};
    // Each case changes its own copy of the base, so that one fault at a time is tested.
    const auto with = [&](auto change) {
        Stored s = base;
        change(s);
        return s;
    };
    // The byte counts show which stage failed. The header is 12 bytes; the seed sub-chunk adds 5
    // for id and size, 2 for the count and 8 per seed. With two seeds that is 12 + 5 + 2 + 16 =
    // 35, so a bad seed value fails after the seeds have been written out.
    const Case cases[] = {
        {"version byte 11", with([](Stored& s) { s.version = 11; }), 0},
        {"seeds past the chunk", with([](Stored& s) {
             // Three seeds need 24 bytes, but the base stores one seed of 8. The sub-chunks after
             // it are dropped too, so their bytes cannot be taken for seeds.
             s.promisedSeeds = 3;
             s.withChecksum = s.withEnd = false;
         }),
         12},
        {"seed at the limit", with([](Stored& s) {
             // The limit itself is refused: 131071 fails here, while the rounding test below
             // accepts 131070.5.
             s.seeds.insert(s.seeds.end(), {131071, 0});
         }),
         12 + 5 + 2 + 16},
        {"seed below the limit", with([](Stored& s) {
             s.seeds.insert(s.seeds.end(), {5, -131071.5f});
         }),
         12 + 5 + 2 + 16},
        {"seed not a number", with([](Stored& s) {
             s.seeds.insert(s.seeds.end(), {std::nanf(""), 5});
         }),
         12 + 5 + 2 + 16},
        {"no outline", with([](Stored& s) {
             // The seed lies west of the map, whose x starts at 0, so no outline can be found
             // around it. It replaces the base seed, which leaves 8 bytes of seeds.
             s.seeds = {-1000, 1500};
         }),
         12 + 5 + 2 + 8},
        {"checksum missing", with([](Stored& s) { s.withChecksum = s.withEnd = false; }), ~size_t(0)},
        {"end missing", with([](Stored& s) { s.withEnd = false; }), ~size_t(0)},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so a message logged by an earlier case cannot satisfy this
        // one.
        LogCapture log;
        std::vector<u8> out;
        EXPECT_EQ(0u, Convert(c.stored, &out)) << c.name;
        if (c.written != ~size_t(0)) {
            EXPECT_EQ(c.written, out.size()) << c.name;
        }
        EXPECT_NE(std::u16string::npos, log.All().find(u"2 Failure: path conversion")) << c.name << "\n"
                                                                                       << Narrow(log.All());
    }
    // Cut anywhere, the chunk fails and nothing reads past it.
    const std::vector<u8> whole = base.Bytes();
    // Stops one byte short of the whole chunk. Each cut is copied into a vector of its own, so the
    // missing bytes do not lie right behind it as they would in the original.
    for (size_t n = 0; n < whole.size(); ++n) {
        std::vector<u8> cut(whole.begin(), whole.begin() + n);
        Array<u8> out;
        EXPECT_EQ(0u, PathBloat(0, RECT, 0, u32(cut.size()), cut.data(), &terrain, props, nullptr, nullptr,
                                nullptr, &out))
            << n;
    }
}

TEST_F(PathBloatTest, TheExpandedChunkHoldsEverySubChunkAndMarksItselfOutOfDate) {
    SetProps({.planes = {0}});
    Stored s;
    s.seeds = {1500, 1500, 700, 2300};
    s.checksum = 0x01020304;
    std::vector<u8> out;
    ASSERT_EQ(1u, Convert(s, &out));
    const Expanded e = Parse(out);
    EXPECT_EQ(PATH_CHUNK_MAGIC, e.magic);
    EXPECT_EQ(PATH_CHUNK_VERSION, e.version);
    EXPECT_EQ(7u, e.stamp);
    const std::vector<u32> order = {PATH_SUB_EDITOR_SEEDS, PATH_SUB_MAPS,     PATH_SUB_PROP_TABLE,
                                    PATH_SUB_OBSTACLES,    PATH_SUB_CHECKSUM, PATH_SUB_END};
    ASSERT_EQ(order, e.order);
    const std::vector<u8>& seeds = e.subs.at(PATH_SUB_EDITOR_SEEDS);
    ASSERT_EQ(2u + 8 * 2, seeds.size());
    EXPECT_EQ(2u, LeRead16(&seeds[0]));
    // Offset 10 is the count (2) plus the first seed (8), so this is the x of the second seed.
    EXPECT_EQ(700.0f, LeReadF32(&seeds[10]));
    EXPECT_EQ(1u, LeRead32(e.subs.at(PATH_SUB_MAPS).data()));
    const std::vector<u8>& table = e.subs.at(PATH_SUB_PROP_TABLE);
    ASSERT_EQ(2u + 2 * 1, table.size());
    EXPECT_EQ(1u, LeRead16(&table[0]));
    const std::vector<u8>& sum = e.subs.at(PATH_SUB_CHECKSUM);
    ASSERT_EQ(5u, sum.size());
    EXPECT_EQ(s.checksum, LeRead32(&sum[0]));
    EXPECT_TRUE(e.subs.at(PATH_SUB_END).empty());

    const auto crc = [](const std::vector<u8>& v) { return CrcCompute(0, v.data(), u32(v.size())); };
    // The checksum is the XOR of the CRCs of two bodies, the maps and the obstacles. The checksum
    // sub-chunk takes no part in it, which is why the value can be stored back without changing
    // itself.
    const u32 built = crc(e.subs.at(PATH_SUB_MAPS)) ^ crc(e.subs.at(PATH_SUB_OBSTACLES));
    // If the made-up checksum happened to match, the out-of-date checks that follow would prove
    // nothing.
    ASSERT_NE(built, s.checksum);
    EXPECT_EQ(1, sum[4]);
    PathTestComponent stale = PathTestImportBytes(out);
    ASSERT_NE(nullptr, stale.get());
    EXPECT_EQ(1u, stale->set->outOfDate);

    // Stored with the checksum of what it builds: current, and byte for byte the same otherwise.
    s.checksum = built;
    std::vector<u8> again;
    ASSERT_EQ(1u, Convert(s, &again));
    const Expanded f = Parse(again);
    EXPECT_EQ(0, f.subs.at(PATH_SUB_CHECKSUM)[4]);
    EXPECT_EQ(e.subs.at(PATH_SUB_MAPS), f.subs.at(PATH_SUB_MAPS));
    EXPECT_EQ(e.subs.at(PATH_SUB_OBSTACLES), f.subs.at(PATH_SUB_OBSTACLES));
    PathTestComponent current = PathTestImportBytes(again);
    ASSERT_NE(nullptr, current.get());
    EXPECT_EQ(0u, current->set->outOfDate);
    std::vector<u8> third;
    // A second run on the same input must give the same bytes; otherwise the stored checksum could
    // not tell a changed map from an unchanged one.
    ASSERT_EQ(1u, Convert(s, &third));
    EXPECT_EQ(again, third);
}

TEST_F(PathBloatTest, SeedsRoundToTheNearestEvenAndSnapTowardZeroToFours) {
    // Each value is rounded to an integer and then cut toward zero to a multiple of 4: 5.5 becomes
    // 6 and then 4, -5.5 becomes -6 and then -4, and 131070.5 becomes 131070 and then 131068. The
    // snap goes toward zero and not down, or -7 would give -8.
    const std::vector<std::pair<float, double>> cases = {{5.5f, 4},    {-5.5f, -4},        {6.5f, 4},
                                                         {2.5f, 0},    {-7.0f, -4},        {10.0f, 8},
                                                         {1500, 1500}, {131070.5f, 131068}};
    std::vector<float> seeds;
    for (const auto& c : cases) seeds.insert(seeds.end(), {c.first, 1500.0f});
    PathBloatContext ctx;
    Context(&ctx, seeds);
    ASSERT_TRUE(PathGatherSources(&ctx));
    ASSERT_EQ(cases.size(), ctx.seeds.Count());
    for (u32 i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].second, ctx.seeds[i].x) << cases[i].first;
        EXPECT_EQ(1500.0, ctx.seeds[i].y);
        EXPECT_EQ(0, ctx.seeds[i].plane);
    }
    EXPECT_GT(ctx.segments.Count(), 0u);
}

TEST_F(PathBloatTest, EdgesRunFromTheirUpperEndAndPortalsOpenOnTheirSides) {
    struct Case {
        PathSegment a, b;
        double ux, uy, dx, dy;
        u16 portal;
        u8 side;
    };
    // The sides are bits: A gives 1 and B gives 2 when the edge keeps its direction. An edge
    // stored from its lower end is turned round and the two swap, so A gives 2. Both together stay
    // 3 and neither stays 0.
    const u32 A = PATH_SEGMENT_PORTAL | PATH_SEGMENT_SIDE_A, B = PATH_SEGMENT_PORTAL | PATH_SEGMENT_SIDE_B;
    // The upper end has the greater y, or the greater x when both ends are level: (0, 0) to (10,
    // 0) starts at (10, 0) and runs by (-10, 0).
    const Case cases[] = {
        {Rec(0, 0), Rec(0, 10), 0, 10, 0, -10, PATH_PORTAL_NONE, 0},
        {Rec(0, 0), Rec(10, 0), 10, 0, -10, 0, PATH_PORTAL_NONE, 0},
        {Rec(0, 10), Rec(0, 0), 0, 10, 0, -10, PATH_PORTAL_NONE, 0},
        {Rec(10, 0), Rec(0, 0), 10, 0, -10, 0, PATH_PORTAL_NONE, 0},
        {Rec(0, 0, 1, A, 9, 2), Rec(0, 10), 0, 10, 0, -10, 1, 2},  // reversed
        {Rec(0, 10, 1, A, 9, 2), Rec(0, 0), 0, 10, 0, -10, 1, 1},
        {Rec(0, 0, 1, B, 9, 2), Rec(0, 10), 0, 10, 0, -10, 1, 1},
        {Rec(0, 10, 1, B, 9, 2), Rec(0, 0), 0, 10, 0, -10, 1, 2},
        {Rec(0, 0, 1, A | B, 9, 2), Rec(0, 10), 0, 10, 0, -10, 1, 3},
        {Rec(0, 0, 1, PATH_SEGMENT_PORTAL, 9, 2), Rec(0, 10), 0, 10, 0, -10, 1, 0},
    };
    for (const Case& c : cases) {
        PathBloatContext ctx;
        // Portal numbers count within a plane. With one source of plane 0 and one of plane 1
        // already listed, the new portal is the third in the list but number 1 of its plane.
        ctx.portalSources.Push(PathPortalSource{0, 1, 4, 1, {0, 0}});  // the previous plane's
        ctx.portalSources.Push(PathPortalSource{1, 0, 5, 1, {0, 0}});  // this plane's first
        PathSegmentAdd(&ctx, c.a, c.b, 1);
        ASSERT_EQ(1u, ctx.segments.Count());
        const PathBuildSegment& s = ctx.segments[0];
        EXPECT_EQ(c.ux, s.ux);
        EXPECT_EQ(c.uy, s.uy);
        EXPECT_EQ(c.dx, s.dx);
        EXPECT_EQ(c.dy, s.dy);
        EXPECT_EQ(c.ux + c.dx, s.lx);
        EXPECT_EQ(c.uy + c.dy, s.ly);
        // The plane comes from the first record of the edge. In the portal rows the second record
        // is left on plane 0, so taking it from there would show.
        EXPECT_EQ(c.a.plane, s.plane);
        EXPECT_EQ(c.portal, s.portal);
        if (c.portal != PATH_PORTAL_NONE) {
            ASSERT_EQ(3u, ctx.portalSources.Count());
            const PathPortalSource& p = ctx.portalSources[2];
            EXPECT_EQ(1, p.plane);
            EXPECT_EQ(2, p.target);
            EXPECT_EQ(9, p.id);
            EXPECT_EQ(c.side, p.side);
            EXPECT_EQ(0u, p.scratch[0] | p.scratch[1]);
        }
    }
}

TEST_F(PathBloatTest, ChainsGiveSeedsAndEdgesButNoDegenerateOnesNorOneFromTheLastRecord) {
    LogCapture log;
    PathBloatContext ctx;
    // Only four edges come out: (0, 0) to (50, 20), then the three between the points of plane 1.
    // The chain end and the seed start none, and the repeated point is logged and dropped.
    const std::vector<PathSegment> records = {
        Rec(0, 0),
        Rec(0, 0),  // the same point twice
        Rec(50, 20, 0, PATH_SEGMENT_CHAIN_END),
        Rec(7, 8, 1, PATH_SEGMENT_SEED),
        Rec(100, 100, 1),
        Rec(200, 100, 1, PATH_SEGMENT_PORTAL | PATH_SEGMENT_SIDE_A, 3, 0),
        Rec(200, 300, 1),
        Rec(300, 300, 1),  // the last record: no next one, whatever its flags
    };
    PathSegmentsFromVertices(&ctx, records.data(), u32(records.size()));
    EXPECT_NE(std::u16string::npos, log.All().find(u"0 Degenerate pathing segment at (0, 0)"))
        << Narrow(log.All());
    ASSERT_EQ(4u, ctx.segments.Count());
    EXPECT_EQ(50.0, ctx.segments[0].ux);
    EXPECT_EQ(PATH_PORTAL_NONE, ctx.segments[1].portal);
    // The edge from (200, 100) to (200, 300) carries the portal because its first record has the
    // flag; the edge before it, which merely ends there, has none.
    EXPECT_EQ(0u, ctx.segments[2].portal);  // the plane's first portal
    EXPECT_EQ(300.0, ctx.segments[3].ux);
    EXPECT_EQ(200.0, ctx.segments[3].lx);
    ASSERT_EQ(1u, ctx.seeds.Count());
    EXPECT_EQ(7.0, ctx.seeds[0].x);
    EXPECT_EQ(1, ctx.seeds[0].plane);
    ASSERT_EQ(1u, ctx.portalSources.Count());
    EXPECT_EQ(3, ctx.portalSources[0].id);
}

TEST_F(PathBloatTest, PropPlanesBuildInOrderOrFailWithTheirMessage) {
    struct Case {
        const char* name;
        std::vector<PathSegment> segments;
        std::vector<u16> planes;
        u32 ok, built;
        const char16_t* message;
    };
    // The built count includes the ground, so two prop planes make 3. The plane table has one
    // entry per plane, again with the ground first.
    std::vector<PathSegment> two = Square(1000, 1000, 200, 1);
    for (const PathSegment& r : Square(2000, 2000, 200, 2)) two.push_back(r);
    // Plane 2 consists of two records at one point. Its only edge is dropped, so no map is built
    // for it and the count stops at 2 of the 3 promised.
    std::vector<PathSegment> degenerate = Square(1000, 1000, 200, 1);
    for (const PathSegment& r : {Rec(2000, 2000, 2), Rec(2000, 2000, 2, PATH_SEGMENT_CHAIN_END)})
        degenerate.push_back(r);
    // The records of plane 2 come before those of plane 1. The conversion stops there with the
    // ground as the one map built.
    std::vector<PathSegment> disorder = Square(2000, 2000, 200, 2);
    for (const PathSegment& r : Square(1000, 1000, 200, 1)) disorder.push_back(r);
    std::vector<PathSegment> broken = Square(1000, 1000, 200, 1);
    broken[1].x = std::nanf("");
    const Case cases[] = {
        {"two prop planes", two, {0, 0, 1}, 1, 3, nullptr},
        {"a prop of degenerate segments",
         degenerate,
         {0, 0, 1},
         0,
         2,
         u"2 This map has 3 pathable props but only 2 pathing maps were built. This can happen when there "
         u"are "
         u"props that have nothing but degenerate pathing segments."},
        {"planes out of order", disorder, {0, 0, 1}, 0, 1, u"out of plane order"},
        {"a plane that cannot be built", broken, {0, 0}, 0, 1, u"2 Failed to build path map for map index 1"},
    };
    for (const Case& c : cases) {
        SetProps({.segments = c.segments, .planes = c.planes});
        // Made after SetProps, so messages from the import are not searched.
        LogCapture log;
        Stored s;
        s.seeds = {500, 500};
        std::vector<u8> out;
        EXPECT_EQ(c.ok, Convert(s, &out)) << c.name;
        const Expanded e = Parse(out);
        ASSERT_TRUE(e.subs.count(PATH_SUB_MAPS)) << c.name;
        // The count must hold the maps really built even when the conversion fails, so it is read
        // from the partial output too.
        EXPECT_EQ(c.built, LeRead32(e.subs.at(PATH_SUB_MAPS).data())) << c.name;
        if (c.message) {
            EXPECT_NE(std::u16string::npos, log.All().find(c.message)) << c.name << "\n" << Narrow(log.All());
        }
    }
}

TEST_F(PathBloatTest, CollisionChainsCutTheGroundAndTheirPortalsOpenIt) {
    // A cliff band across the middle, a wall chain south of it with a portal edge.
    SetHeights([](u32 row, u32) { return row >= 14 && row <= 16 ? -2000.0f * float(row - 13) : 0.0f; });
    // The flag on the second point opens the edge from (900, 500) to (900, 900). That is the one
    // portal expected, as the fixture's default props bring none.
    SetCollision({{{500, 500, 0}, {900, 500, COLL_POINT_PORTAL_A}, {900, 900, 0}}});
    PathBloatContext ctx;
    Context(&ctx, {1500, 600});
    ASSERT_TRUE(PathGatherSources(&ctx));
    u32 portals = 0;
    for (const PathBuildSegment& s : ctx.segments)
        if (s.portal != PATH_PORTAL_NONE) ++portals;
    EXPECT_EQ(1u, portals);
    ASSERT_EQ(1u, ctx.portalSources.Count());
    // Portals from collision chains take their ids from COLL_PORTAL_FIRST upward.
    EXPECT_GE(ctx.portalSources[0].id, COLL_PORTAL_FIRST);
}

namespace {

// Ground plane walls of a box whose one side is a portal edge into plane 1.
void PortalBox(std::vector<PathSegment>* out, float x0, float y0, float x1, float y1, bool portalSouth,
               u16 id) {
    // With both side flags set, the portal opens on both sides whichever way its edge is walked.
    const u32 portal = PATH_SEGMENT_PORTAL | PATH_SEGMENT_SIDE_A | PATH_SEGMENT_SIDE_B;
    // The first edge, which is the portal, lies at py. Swapping the two y values moves it to the
    // north side, and the box is then walked the other way round.
    const float py = portalSouth ? y0 : y1, qy = portalSouth ? y1 : y0;
    out->push_back(Rec(x0, py, 0, portal, id, 1));
    out->push_back(Rec(x1, py));
    out->push_back(Rec(x1, qy));
    out->push_back(Rec(x0, qy));
    out->push_back(Rec(x0, py, 0, PATH_SEGMENT_CHAIN_END));
}

}  // namespace

namespace {

// Zones with rocks of obstacle radius 8 over [x0, x1] x [500, 2500] and ferns without one over
// [x1, x2]; the caller holds a ZnFake and destroys the zones.
ZnZones* GroundCover(float x0, float x1, float x2) {
    ZnZones* zones = ZnCreate(RECT, 0);
    zones->zoneSet.terrain = ZnFakeTerrain();
    // Puts one layer over the rectangle from a to b in x and 500 to 2500 in y. The rock and fern
    // zones share the border at x1.
    const auto addZone = [&](const ZnTestLayer& layer, float a, float b) {
        ZnTestDef def;
        def.layers = {layer};
        const u32 id = def.Create(&zones->defs)->id;
        const std::vector<Vec2> v = {{a, 500}, {a, 2500}, {b, 2500}, {b, 500}};
        ZnZoneSetInsert(&zones->zoneSet, ZnZoneCreate(&zones->zoneSet, id, 4, v.data(), 7, 10000.0f,
                                                      ZN_COVERAGE_COMPUTE, nullptr));
    };
    addZone(ZnLayer(30, {{u"rock", 1.0f, 0}}), x0, x1);
    addZone(ZnLayer(30, {{u"fern", 1.0f, 0}}), x1, x2);
    ZnModelInfoGet(&zones->models, u"rock")->obstacleRadius = 8;
    ZnModelInfoGet(&zones->models, u"fern")->obstacleRadius = 0;
    return zones;
}

}  // namespace

// A hill in the south, a pond in the north, a cliff band across the whole map between them, and a
// deck on plane 1 over the cliff whose ends are portals down to the ground.
TEST_F(PathBloatTest, ASyntheticMapConvertsImportsAsCurrentAndRoutesOverTheDeck) {
    // Outside the pond and the cliff the formula stays between -200 and -100, so the pond is the
    // only ground at or above 0. It lies in the north-east, away from the route at x = 1500.
    SetHeights([](u32 row, u32 col) {
        if (row >= 15 && row <= 16) return -3000.0f;                      // the cliff
        if (row >= 3 && row <= 5 && col >= 25 && col <= 28) return 5.0f;  // the pond: at or above 0
        const float dx = float(col) - 8, dy = float(row) - 24;
        return -200.0f + 100.0f * std::exp(-(dx * dx + dy * dy) / 20.0f);  // the hill
    });
    std::vector<PathSegment> records;
    // Each ground box has its portal edge exactly on an end of the deck, y = 900 and y = 2300,
    // both from x = 1400 to 1700. The ids 1 and 2 pair them with the deck's own portal edges,
    // whose target is plane 0.
    PortalBox(&records, 1400, 900, 1700, 1200, true, 1);    // under the deck's south end
    PortalBox(&records, 1400, 2000, 1700, 2300, false, 2);  // under its north end
    const u32 portal = PATH_SEGMENT_PORTAL | PATH_SEGMENT_SIDE_A | PATH_SEGMENT_SIDE_B;
    for (const PathSegment& r :
         {Rec(1400, 900, 1, portal, 1, 0), Rec(1700, 900, 1), Rec(1700, 2300, 1, portal, 2, 0),
          Rec(1400, 2300, 1), Rec(1400, 900, 1, PATH_SEGMENT_CHAIN_END),
          Rec(1550, 1600, 1, PATH_SEGMENT_SEED)})
        records.push_back(r);
    SetProps({.segments = records,
              .planes = {0, 0},
              .portals = {{1400, 900}, {1700, 900}, {1700, 2300}, {1400, 2300}}});
    const u32 flags = 1;  // water
    // Declared before the zones, so it is destroyed after them and outlives their use of its
    // terrain.
    ZnFake fake;
    fake.height = [](u32, u32) { return -100.0f; };
    struct ZonesDeleter {
        void operator()(ZnZones* z) const { ZnDestroy(z); }
    };
    const std::unique_ptr<ZnZones, ZonesDeleter> zones(GroundCover(200, 1000, 2000));  // a few rocks west
    groundCover = zones.get();
    Stored s;
    // One seed on each side of the cliff. It spans the whole map, so a single seed could not reach
    // the ground on the other side.
    s.seeds = {1500, 500, 1500, 2700};
    std::vector<u8> first;
    ASSERT_EQ(1u, Convert(s, &first, 0, flags));
    const Expanded e = Parse(first);
    const auto crc = [](const std::vector<u8>& v) { return CrcCompute(0, v.data(), u32(v.size())); };
    // The first conversion only serves to learn the checksum; storing it makes the next ones come
    // out as current.
    s.checksum = crc(e.subs.at(PATH_SUB_MAPS)) ^ crc(e.subs.at(PATH_SUB_OBSTACLES));
    std::vector<u8> out, again;
    ASSERT_EQ(1u, Convert(s, &out, 0, flags));
    ASSERT_EQ(1u, Convert(s, &again, 0, flags));
    EXPECT_EQ(out, again);

    // The zones belong to this test, so the fixture drops its pointer before they are destroyed.
    groundCover = nullptr;

    PathTestComponent c = PathTestImportBytes(out);
    ASSERT_NE(nullptr, c.get());
    EXPECT_EQ(0u, c->set->outOfDate);
    ASSERT_EQ(2u, c->set->maps.Count());
    EXPECT_GT(c->set->obstacles.records.Count(), 0u);  // the rocks
    // The cliff separates the two seeds on the ground.
    const PathPosition cliff{1500, 1600, 0, nullptr};
    EXPECT_EQ(nullptr, FindTrapezoid(c.get(), &cliff));
    const PathPosition deck{1500, 1600, 1, nullptr};
    EXPECT_NE(nullptr, FindTrapezoid(c.get(), &deck));

    PathPosition route[64];
    u32 count = 0;
    const PathPosition start{1500, 500, 0, nullptr};
    PathSearch(c.get(), &start, 1500, 2700, 0, 1e7f, 64, &count, route);
    ASSERT_GT(count, 0u);
    EXPECT_EQ(1500.0f, route[count - 1].x);
    EXPECT_EQ(2700.0f, route[count - 1].y);
    EXPECT_EQ(0u, route[count - 1].plane);
    bool onDeck = false;
    for (u32 i = 0; i < count; ++i) onDeck = onDeck || route[i].plane == 1;
    // With the ground cut in two, the deck is the one way across: a route that ends at the goal on
    // plane 0 must have gone up by one portal and down by the other.
    EXPECT_TRUE(onDeck);
    PathSearchReset(c.get());
}

TEST_F(PathBloatTest, ProgressRisesThroughTheGatheringAndThePlanesToTheCallersEnd) {
    // Static so that the callback can reach it without a capture, which a plain function pointer
    // does not allow. It is cleared because it would keep its values if the test ran again in the
    // same process.
    static std::vector<float> values;
    values.clear();
    SetProps({.segments = Square(1000, 1000, 200, 1), .planes = {0, 0}});
    MsProgress progress;
    MsProgressInit(
        &progress, [](u32, void*, float v) { values.push_back(v); }, nullptr);
    // Gives the conversion half of the bar, so its own 0 to 1 must arrive as 0 to 0.5.
    MsProgressPush(&progress, 0.5f);
    const std::vector<u8> in = [] {
        Stored s;
        s.seeds = {500, 500};
        return s.Bytes();
    }();
    Array<u8> out;
    ASSERT_EQ(1u, PathBloat(0, RECT, 0, u32(in.size()), in.data(), &terrain, props, nullptr, nullptr,
                            &progress, &out));
    ASSERT_FALSE(values.empty());
    for (size_t i = 1; i < values.size(); ++i) EXPECT_LE(values[i - 1], values[i]) << i;
    EXPECT_FLOAT_EQ(0.5f * PATH_BLOAT_SHARE_GATHER, values[0]);  // the gathering's pop
    EXPECT_FLOAT_EQ(0.5f, values.back());
    // One of the two is the range this test pushed and leaves in place, so the conversion has to
    // restore the stack it was given.
    EXPECT_EQ(2u, progress.ranges.Count());  // every push popped again
}

// Stage 5 takes the ground cover's obstacle placements: here rocks with an obstacle radius of 8 over
// a square zone, and ferns without one beside it.
TEST_F(PathBloatTest, GroundCoverObstaclesFillTheObstacleSubChunk) {
    ZnFake fake;
    fake.height = [](u32, u32) { return -100.0f; };
    ZnZones* zones = GroundCover(500, 1500, 2500);
    // An export taken directly from the same zones is the reference for what the conversion must
    // store.
    Array<ZnExportRecord> exported(16);
    ZnExport(zones, 2, true, &exported);

    Stored s;
    s.seeds = {100, 100};
    const std::vector<u8> in = s.Bytes();
    Array<u8> bytes;
    const u32 ok =
        PathBloat(0, RECT, 0, u32(in.size()), in.data(), &terrain, props, zones, nullptr, nullptr, &bytes);
    // Destroyed before the first ASSERT, which would leave the test early and leak the zones.
    ZnDestroy(zones);
    ASSERT_EQ(1u, ok);
    ASSERT_GT(exported.Count(), 0u);
    const Expanded e = Parse(std::vector<u8>(bytes.begin(), bytes.end()));
    const std::vector<u8>& body = e.subs.at(PATH_SUB_OBSTACLES);
    const u8* at = body.data();
    PathObstacleGrid grid;
    ASSERT_TRUE(PathObstacleRead(&at, body.data() + body.size(), &grid));
    // A circle stands in every cell it overlaps: compare the distinct circles.
    std::set<std::tuple<float, float, float>> want, got;
    // Sets drop the repeats, so a circle recorded in several grid cells still counts once.
    for (const ZnExportRecord& r : exported) want.insert({r.position[0], r.position[1], r.size});
    for (const PathObstacle& o : grid.records) got.insert({o.x, o.y, o.radius});
    EXPECT_EQ(want, got);
    for (const auto& [x, y, radius] : got) {
        EXPECT_GT(radius, 0.0f);
        // The rocks' zone ends at x = 1500, with a margin of 16 allowed here. The ferns stand east
        // of it up to 2500, so a fern taken as an obstacle would break this bound.
        EXPECT_LE(x, 1500.0f + 16);  // rocks only
    }
    PathObstacleFree(&grid);
}
