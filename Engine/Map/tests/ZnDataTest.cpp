// The Zones component's chunk: the import of the expanded form, the conversion of the stored form,
// the map's component row, and the refusals and skips that keep bad map data from failed checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/ZnApi.h"
#include "Engine/Map/tests/support/ZnTestChunk.h"

namespace {

// Checks how zone chunks are read, converted and refused. Most tests start from a valid
// description, Basic for the expanded form or StoredBasic for the stored one, change a field or
// two, write it to bytes and pass them to Import or Bloat. Refusal of a whole chunk shows as a
// null component or a false result, while a badly described zone is dropped with a log line and
// its neighbours stay. The conversion tests also feed Bloat's output back to Import, and the last
// test runs the same steps through the map's component table.
const float kRect[4] = {-6144.0f, -6144.0f, 6144.0f, 6144.0f};
// Comparisons with NaN are false, so a check that merely asks whether a value is too large or too
// small lets it through. That is why it gets cases of its own beside the infinities.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// Releases the component through ZnDestroy, also when a failed ASSERT leaves the test early.
struct ZonesDeleter {
    void operator()(ZnZones* z) const {
        if (z) ZnDestroy(z);
    }
};
using Zones = std::unique_ptr<ZnZones, ZonesDeleter>;

// Returns null when the chunk is refused, which is what the tests compare with. The default list
// has three names and Basic uses two of them; the cases with more slots depend on there being
// exactly one to spare.
Zones Import(const MapTestChunk& bytes, const std::u16string& names = MapTestNames({u"a", u"b", u"c"})) {
    return Zones(ZnImportData(kRect, 0, u32(bytes.size()), bytes.data(), names.c_str(), false));
}

// One definition of one level-0 layer with two slots (names "a", "b"), and a square zone over it
// whose coverage is computed the way the conversion does.
zntest::Expanded Basic() {
    // The rectangle is x0, y0, x1, y1 with the upper ends exclusive: 4 cells wide and 6 high. Its
    // 24 cells fill the 6 coverage bytes exactly, four to a byte, so a shift by one byte or a
    // larger rectangle already runs past the end.
    zntest::Expanded e;
    zntest::Def d;
    d.layers[0].weights = {0.5f, 1.0f};
    d.layers[0].flags = {0, 0};
    e.defs = {d};
    zntest::Zone z;
    z.points = zntest::Square(0, 0, 500);
    z.rect[0] = -3;
    z.rect[1] = -3;
    z.rect[2] = 1;
    z.rect[3] = 3;
    e.zones = {z};
    e.coverage.assign(6, 0xFF);
    return e;
}

std::vector<u8> Bytes(const Array<u8>& a) {
    return std::vector<u8>(a.Data(), a.Data() + a.Count());
}

// A chunk without definitions, zones and names is valid, not an error: the component exists and
// its export holds no records.
TEST(ZnImport, EmptyChunkPlacesNothing) {
    Zones z = Import(zntest::Expanded{}.Write(), MapTestNames({}));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->zoneSet.zones.Count(), 0u);
    Array<ZnExportRecord> out(8);
    ZnExport(z.get(), 0, false, &out);
    EXPECT_EQ(out.Count(), 0u);
}

// The second argument ends up in the cluster state's mapFlags, and the third number of the
// rectangle, the upper x, in rect.z. The frozen flag is the inverse of what the caller passes.
TEST(ZnCreate, AnEmptyComponentFreezesAndThaws) {
    Zones z(ZnCreate(kRect, 0x20));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->zoneSet.zones.Count(), 0u);
    EXPECT_EQ(z->map.cluster.mapFlags, 0x20u);
    EXPECT_EQ(z->map.cluster.rect.z, kRect[2]);
    ZnSetUpdatesEnabled(z.get(), false);
    EXPECT_EQ(z->map.frozen, 1u);
    ZnSetUpdatesEnabled(z.get(), true);
    EXPECT_EQ(z->map.frozen, 0u);
}

// Follows one zone through the import: it points at its definition, keeps the exclusive upper ends
// of its rectangle, and the layer's slots take their names from the list in order.
TEST(ZnImport, BasicChunkBuildsItsDefinitionAndZone) {
    Zones z = Import(Basic().Write());
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(z->zoneSet.zones.Count(), 1u);
    const IZones::Zone* zone = z->zoneSet.zones[0];
    ASSERT_NE(zone->def, nullptr);
    EXPECT_EQ(zone->def->id, 1u);
    EXPECT_EQ(zone->vertexCount, 4u);
    EXPECT_EQ(zone->coverageX0, -3);
    EXPECT_EQ(zone->coverageY1, 3);
    EXPECT_EQ(ZnZoneSetGetCoverageBytes(&z->zoneSet).Count(), 6u);
    const IZones::Layer& layer = zone->def->layers[0];
    ASSERT_EQ(layer.modelCount, 2u);
    EXPECT_EQ(std::u16string(layer.modelNames[0]), u"a");
    EXPECT_EQ(std::u16string(layer.modelNames[1]), u"b");
}

TEST(ZnImport, ZoneOfMoreThanHundredVerticesIsSkipped) {
    LogCapture log;
    zntest::Expanded e = Basic();
    zntest::Zone big = e.zones[0];
    big.points = zntest::Polygon(101, 0, 0, 400);
    zntest::Zone most = e.zones[0];
    most.points = zntest::Polygon(100, 0, 0, 400);
    // The zone with 101 vertices comes first, so the two after it prove that the reader still
    // steps over its points. The order of the rest is kept, and exactly 100 vertices are accepted
    // without a message.
    e.zones = {big, e.zones[0], most};
    Zones z = Import(e.Write());
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(z->zoneSet.zones.Count(), 2u);
    EXPECT_EQ(z->zoneSet.zones[0]->vertexCount, 4u);
    EXPECT_EQ(z->zoneSet.zones[1]->vertexCount, 100u);
    EXPECT_EQ(log.Take(), u"2 Zone vertex count exceeded 100\n");
}

// Each row spoils one property of a zone that is followed by a good one. Fewer than three
// vertices, an unknown definition or a coordinate that is not finite drops the zone. So does a
// number out of range: 3e6 is too large, and the water level -2097152 is just outside, while
// 2097151 is still accepted further down.
TEST(ZnImport, ZonesTheDataDescribesBadlyAreSkipped) {
    const struct {
        const char* what;
        u32 defId;
        std::vector<std::pair<float, float>> points;
        float water;
    } cases[] = {
        {"missing definition", 7, zntest::Square(0, 0, 100), 0},
        {"two vertices", 1, {{0, 0}, {10, 10}}, 0},
        {"no vertices", 1, {}, 0},
        {"NaN vertex", 1, {{0, 0}, {NaN, 10}, {10, 0}}, 0},
        {"infinite vertex", 1, {{0, 0}, {0, Inf}, {10, 0}}, 0},
        {"vertex beyond the range", 1, {{0, 0}, {0, 3e6f}, {10, 0}}, 0},
        {"NaN water", 1, zntest::Square(0, 0, 100), NaN},
        {"water beyond the range", 1, zntest::Square(0, 0, 100), -2097152.0f},
    };
    for (const auto& c : cases) {
        // The capture is made anew for each row, so the single line expected below is the one
        // about this row's zone.
        LogCapture log;
        zntest::Expanded e = Basic();
        zntest::Zone bad = e.zones[0];
        bad.defId = c.defId;
        bad.points = c.points;
        bad.water = c.water;
        e.zones = {bad, e.zones[0]};
        Zones z = Import(e.Write());
        ASSERT_NE(z, nullptr) << c.what;
        EXPECT_EQ(z->zoneSet.zones.Count(), 1u) << c.what;
        ASSERT_EQ(LogCapture::s_lines.size(), 1u) << c.what;
        EXPECT_EQ(LogCapture::s_lines[0].level, 2) << c.what;
    }
}

TEST(ZnImport, ZoneWithoutDefinitionStaysAZone) {
    zntest::Expanded e = Basic();
    // Id 0 means that the zone has no definition, which is allowed. An id that names a definition
    // the chunk lacks, such as 7 above, drops the zone instead.
    e.zones[0].defId = 0;
    Zones z = Import(e.Write());
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(z->zoneSet.zones.Count(), 1u);
    EXPECT_EQ(z->zoneSet.zones[0]->def, nullptr);
}

TEST(ZnImport, WaterLevelsRoundToTheNearestInteger) {
    // Halves go to the even neighbour: 2.5 becomes 2 and -1.5 becomes -2. A result of -0 for -0.4
    // would also pass, since it compares equal to 0. The last row is a whole number close to the
    // limit and must come through unchanged.
    const float cases[][2] = {{2.4f, 2},   {2.5f, 2},  {2.6f, 3},
                              {-1.5f, -2}, {-0.4f, 0}, {2097151.0f, 2097151.0f}};
    for (const auto& c : cases) {
        zntest::Expanded e = Basic();
        e.zones[0].water = c[0];
        Zones z = Import(e.Write());
        ASSERT_NE(z, nullptr) << c[0];
        EXPECT_EQ(z->zoneSet.zones[0]->waterLevel, c[1]) << c[0];
    }
}

TEST(ZnImport, ClusterClassesAndNameIndices) {
    // Definition 1 consumes "a", "b"; an id-0 definition consumes "c" and is skipped; definition 3
    // consumes "d". Indices count over all four.
    zntest::Expanded e = Basic();
    zntest::Def skipped;
    skipped.id = 0;
    zntest::Def third;
    third.id = 3;
    // The skipped definition sits in the middle so that its name still has to be counted. If it
    // were not, the third definition would be given "c" instead of "d".
    e.defs = {e.defs[0], skipped, third};
    // Position in the list gives the number and the class gives the size: index 3 is "d", number
    // 1, class 1, so 16 x 8; index 0 is "a" with class 4, 32 x 32; index 2 is "c" with class 5, 64
    // x 32. "b" is not listed and must not be found.
    e.clusters = zntest::Clusters({3, 0, 2}, {1, 4, 5});
    LogCapture log;
    Zones z = Import(e.Write(), MapTestNames({u"a", u"b", u"c", u"d", u"e"}));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(ZnDefFind(&z->defs, 3)->layers[0].modelNames[0], std::u16string(u"d"));
    EXPECT_EQ(e.clusters.size(), 1u + 12u + 2u);  // K = 3 carries two class bytes
    const struct {
        const char16_t* name;
        u32 number, w, h;
    } want[] = {{u"d", 1, 16, 8}, {u"a", 2, 32, 32}, {u"c", 3, 64, 32}};
    for (const auto& w : want) {
        const IZones::ClusterModel* m = ZnClusterModelFind(&z->models, w.name);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->number, w.number);
        EXPECT_EQ(m->width, w.w);
        EXPECT_EQ(m->height, w.h);
    }
    EXPECT_EQ(ZnClusterModelFind(&z->models, u"b"), nullptr);
    // "e" was never consumed: index 4 refuses the chunk.
    e.clusters = zntest::Clusters({4}, {0});
    EXPECT_EQ(Import(e.Write(), MapTestNames({u"a", u"b", u"c", u"d", u"e"})), nullptr);
}

TEST(ZnImport, BadChunksAreRefused) {
    // Applies one edit to the definition of a fresh Basic chunk, so no row sees the change of
    // another. layerCase does the same one step deeper, for the first layer.
    auto defCase = [](auto edit) {
        zntest::Expanded e = Basic();
        edit(e.defs[0]);
        return e;
    };
    auto layerCase = [&](auto edit) { return defCase([&](zntest::Def& d) { edit(d.layers[0]); }); };
    zntest::Layer wide;
    wide.weights.assign(257, 1.0f);
    wide.flags.assign(257, 0);
    // With 300 names at hand, the refusal of the layer with 257 slots cannot be put down to a lack
    // of names.
    std::vector<std::u16string> many(300, u"m");
    const struct {
        const char* what;
        zntest::Expanded chunk;
    } cases[] = {
        {"magic",
         [] {
             zntest::Expanded e = Basic();
             e.magic = 0x59220321;
             return e;
         }()},
        {"version",
         [] {
             zntest::Expanded e = Basic();
             e.version = 9;
             return e;
         }()},
        {"N below the slots", defCase([](zntest::Def& d) { d.promisedSlots = 1; })},
        {"N beyond the names", defCase([](zntest::Def& d) {
             // Four slots against the three names that Import passes by default.
             d.layers[0].weights = {0.2f, 0.4f, 0.6f, 1.0f};
             d.layers[0].flags = {0, 0, 0, 0};
         })},
        {"model count unequal N", layerCase([](zntest::Layer& l) { l.promisedModels = 3; })},
        {"negative radiusSelf", layerCase([](zntest::Layer& l) { l.radiusSelf = -1; })},
        {"NaN radiusSelf", layerCase([](zntest::Layer& l) { l.radiusSelf = NaN; })},
        {"infinite radiusSelf", layerCase([](zntest::Layer& l) { l.radiusSelf = Inf; })},
        {"NaN radiusLower", layerCase([](zntest::Layer& l) { l.radiusLower = NaN; })},
        {"infinite density", layerCase([](zntest::Layer& l) { l.density = -Inf; })},
        {"scale above 0.5", layerCase([](zntest::Layer& l) { l.scale = 0.51f; })},
        {"negative scale", layerCase([](zntest::Layer& l) { l.scale = -0.01f; })},
        {"NaN scale", layerCase([](zntest::Layer& l) { l.scale = NaN; })},
        {"noise 5", layerCase([](zntest::Layer& l) { l.noise = 5; })},
        {"NaN weight", layerCase([](zntest::Layer& l) { l.weights[1] = NaN; })},
        {"id above the cap", defCase([](zntest::Def& d) { d.id = 65536; })},
        {"id repeated",
         [] {
             zntest::Expanded e = Basic();
             e.defs.push_back(e.defs[0]);
             // The copy is cut to one slot so that both definitions together use 2 + 1 = 3 names,
             // just as many as there are. With two slots it would run out of names, and the row
             // would no longer test the repeated id.
             e.defs[1].layers[0].weights = {1.0f};
             e.defs[1].layers[0].flags = {0};
             return e;
         }()},
        {"coverage x1 below x0",
         [] {
             zntest::Expanded e = Basic();
             // From -3 to -7 is a width of -4, which is still a multiple of 4, so the rule about
             // the order of the ends has to catch it and not the rule about the width.
             e.zones[0].rect[2] = -7;
             return e;
         }()},
        {"coverage y1 below y0",
         [] {
             zntest::Expanded e = Basic();
             e.zones[0].rect[3] = -4;
             return e;
         }()},
        {"width not a multiple of 4",
         [] {
             zntest::Expanded e = Basic();
             // From -3 to 2 are five cells, while the coverage packs four to a byte.
             e.zones[0].rect[2] = 2;
             return e;
         }()},
        {"cells past the bytes",
         [] {
             zntest::Expanded e = Basic();
             // The 24 cells need 6 bytes, and from offset 1 only 5 are left.
             e.zones[0].coverageOffset = 1;
             return e;
         }()},
        {"huge cells past the bytes",
         [] {
             zntest::Expanded e = Basic();
             // The width is 0xFFFFFFE0, too large for a signed 32-bit number, and width times
             // height does not fit 32 bits either. The check must compute in a wider type, or a
             // wrapped product could look small.
             e.zones[0].rect[0] = -0x7FFFFFF0;
             e.zones[0].rect[2] = 0x7FFFFFF0;
             e.zones[0].rect[1] = -0x7FFFFFF0;
             e.zones[0].rect[3] = 0x7FFFFFF0;
             return e;
         }()},
        {"empty rectangle beyond any map",
         [] {
             zntest::Expanded e = Basic();
             // The height is 0, so there are no cells and the check against the coverage bytes has
             // nothing to object to. The rectangle itself has to be held to a range.
             e.zones[0].rect[0] = -0x7FFFFFFC;
             e.zones[0].rect[2] = 0x7FFFFFFC;
             e.zones[0].rect[1] = 0;
             e.zones[0].rect[3] = 0;
             return e;
         }()},
        {"zone count beyond the bytes",
         [] {
             zntest::Expanded e = Basic();
             // A count has to be weighed against the bytes that are left before it sizes anything;
             // the same goes for the definition and vertex counts in the next rows.
             e.promisedZones = 0xFFFFFFFE;
             return e;
         }()},
        {"definition count beyond the bytes",
         [] {
             zntest::Expanded e = Basic();
             e.promisedDefs = 0x10000000;
             return e;
         }()},
        {"vertex count beyond the bytes",
         [] {
             zntest::Expanded e = Basic();
             // A point takes 8 bytes, and 0x20000000 * 8 is 2^32, which is 0 in 32 bits. A check
             // that multiplies in that width would find that the points fit.
             e.zones[0].promisedPoints = 0x20000000;
             return e;
         }()},
        {"no end",
         [] {
             zntest::Expanded e = Basic();
             e.end = false;
             return e;
         }()},
    };
    for (const auto& c : cases) EXPECT_EQ(Import(c.chunk.Write()), nullptr) << c.what;
    zntest::Expanded e = Basic();
    e.defs[0].layers = {wide};
    EXPECT_EQ(Import(e.Write(), MapTestNames(many)), nullptr) << "257 slots in a layer";
    // The same layer with one slot less is accepted, which puts the limit at 256 and shows that
    // nothing else in it was at fault.
    e.defs[0].layers[0].weights.resize(256);
    e.defs[0].layers[0].flags.resize(256);
    EXPECT_NE(Import(e.Write(), MapTestNames(many)), nullptr) << "256 slots in a layer";
}

// Tries every length from 0 to one byte short. Each cut is a vector of its own with exactly n
// bytes, so a read past the end leaves the buffer instead of finding the rest of the chunk. The
// whole chunk at the end proves that the cuts are what was refused.
TEST(ZnImport, EveryCutIsRefused) {
    const MapTestChunk whole = Basic().Write();
    for (size_t n = 0; n < whole.size(); ++n) {
        const MapTestChunk cut(whole.begin(), whole.begin() + long(n));
        EXPECT_EQ(Import(cut), nullptr) << n;
    }
    EXPECT_NE(Import(whole), nullptr);
}

TEST(ZnImport, DefinitionWithoutIdIsSkippedWithItsNames) {
    zntest::Expanded e = Basic();
    e.defs[0].id = 0;
    e.zones[0].defId = 0;
    Zones z = Import(e.Write());
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(ZnDefFind(&z->defs, 0), nullptr);
    // Definitions are found by id as an index, so slot 1 must be empty if it is there at all. The
    // count is tested first, which keeps a shorter table from being indexed.
    EXPECT_EQ(z->defs.defs.Count() <= 1 || z->defs.defs[1] == nullptr, true);
}

// ---- Conversion ---------------------------------------------------------------------------------

zntest::Stored StoredBasic() {
    // The zones differ in what the conversion has to carry over: the first keeps the default water
    // code and seed, the second has 30 points, water code 0 and seed 77. The last sub-chunk gets
    // three bytes so that a copy can be told from an empty one.
    zntest::Stored s;
    zntest::Def d;
    d.layers[0].weights = {0.5f, 1.0f};
    d.layers[0].flags = {0, 0x10};
    s.defs = {d};
    s.clusters = zntest::Clusters({0, 1, 0}, {2, 3, 5});
    zntest::Zone a;
    a.points = zntest::Square(300, -200, 700);
    zntest::Zone b;
    b.points = zntest::Polygon(30, -3000, 2500, 900);
    b.waterCode = 0;
    b.seed = 77;
    s.zones = {a, b};
    s.endBody = {1, 2, 3};
    return s;
}

// The converted bytes are the return value, so success is reported through the pointer. Callers
// have to look at it before they use the bytes.
Array<u8> Bloat(const MapTestChunk& stored, bool* ok) {
    Array<u8> out(64);
    *ok = ZnBloat(kRect, 0, u32(stored.size()), stored.data(), &out);
    return out;
}

// Walks the output with a running offset. A sub-chunk is a tag byte, a u32 size and a body, so the
// first tag is at 8, right after the header, its size at 9 and its body at 13.
TEST(ZnBloat, WritesTheExpandedForm) {
    const zntest::Stored s = StoredBasic();
    const MapTestChunk stored = s.Write();
    bool ok = false;
    const Array<u8> out = Bloat(stored, &ok);
    ASSERT_TRUE(ok);
    const std::vector<u8> bytes = Bytes(out);
    // Header: magic and a u32 version.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(LeRead32(bytes.data()), zntest::MAGIC);
    EXPECT_EQ(LeRead32(bytes.data() + 4), 10u);
    // Sub-chunk 1: the definition without its name.
    MapTestWriter def;
    def.U32(1);
    zntest::Definition(def, s.defs[0], false);
    ASSERT_EQ(bytes[8], 1);
    EXPECT_EQ(LeRead32(bytes.data() + 9), u32(def.b.size()));
    EXPECT_EQ(std::vector<u8>(bytes.begin() + 13, bytes.begin() + 13 + long(def.b.size())), def.b);
    size_t at = 13 + def.b.size();
    // Sub-chunk 2 as it stood.
    ASSERT_EQ(bytes[at], 2);
    EXPECT_EQ(LeRead32(bytes.data() + at + 1), u32(s.clusters.size()));
    EXPECT_EQ(std::vector<u8>(bytes.begin() + long(at) + 5, bytes.begin() + long(at + 5 + s.clusters.size())),
              s.clusters);
    // Five bytes of tag and size, then the body.
    at += 5 + s.clusters.size();
    // Sub-chunk 3 declares 4 bytes whatever follows.
    ASSERT_EQ(bytes[at], 3);
    EXPECT_EQ(LeRead32(bytes.data() + at + 1), 4u);
    EXPECT_EQ(LeRead32(bytes.data() + at + 5), 2u);
    // Tag, declared size and the zone count make 9 bytes. The declared 4 cover the count alone, so
    // a reader cannot use the size to step over the zones; it has to read them.
    at += 9;
    // Zone a: code 32768 is water level 0.
    EXPECT_EQ(LeRead32(bytes.data() + at), 1u);
    EXPECT_EQ(LeReadF32(bytes.data() + at + 5), 0.0f);
    // A zone has 13 bytes before its points, with the id at 0, the seed at 4 and the water level
    // at 5. Then come 8 bytes per point and 20 more. Four points make 13 + 32 + 20 = 65, and the
    // 30 points of zone b make 273.
    at += 13 + 8 * 4 + 20;
    // Zone b: code 0 is -25000, its seed kept.
    EXPECT_EQ(bytes[at + 4], 77);
    EXPECT_EQ(LeReadF32(bytes.data() + at + 5), -25000.0f);
    at += 13 + 8 * 30 + 20;
    ASSERT_EQ(bytes[at], 4);
    // The coverage has no fixed length, so its own size field leads to the last sub-chunk.
    at += 5 + LeRead32(bytes.data() + at + 1);
    // Sub-chunk 255 as it stood.
    const std::vector<u8> end = {255, 3, 0, 0, 0, 1, 2, 3};
    EXPECT_EQ(std::vector<u8>(bytes.begin() + long(at), bytes.end()), end);
}

TEST(ZnBloat, ImportingTheOutputGivesTheComputedCoverage) {
    const zntest::Stored s = StoredBasic();
    bool ok = false;
    const Array<u8> out = Bloat(s.Write(), &ok);
    ASSERT_TRUE(ok);
    Zones z = Import(Bytes(out), MapTestNames({u"a", u"b"}));
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(z->zoneSet.zones.Count(), 2u);
    // The same polygons with their coverage computed here.
    ZnZoneSet direct;
    // Uses the rectangle that Import and Bloat pass, so that all three place the cells alike.
    ZnZoneSetInit(&direct, PartitionRect{kRect[0], kRect[1], kRect[2], kRect[3]}, false, nullptr);
    for (u32 i = 0; i < 2; ++i) {
        std::vector<Vec2> pts;
        for (auto [x, y] : s.zones[i].points) pts.push_back({x, y});
        IZones::Zone* d =
            ZnZoneCreate(&direct, 0, u32(pts.size()), pts.data(), 0, 0, ZN_COVERAGE_COMPUTE, nullptr);
        const IZones::Zone* got = z->zoneSet.zones[i];
        EXPECT_EQ(got->coverageX0, d->coverageX0);
        EXPECT_EQ(got->coverageY0, d->coverageY0);
        EXPECT_EQ(got->coverageX1, d->coverageX1);
        EXPECT_EQ(got->coverageY1, d->coverageY1);
        // The loops go one cell beyond the rectangle on each side; the upper ends are exclusive
        // and therefore already outside. Cells out there must read the same in both sets too.
        for (i32 j = d->coverageY0 - 1; j <= d->coverageY1; ++j)
            for (i32 k = d->coverageX0 - 1; k <= d->coverageX1; ++k)
                EXPECT_EQ(ZnZoneCoverageAt(&z->zoneSet, got, k, j), ZnZoneCoverageAt(&direct, d, k, j)) << i;
    }
    EXPECT_EQ(z->zoneSet.zones[1]->waterLevel, -25000.0f);
    EXPECT_EQ(z->zoneSet.zones[1]->seed, 77u);
    ZnZoneSetDestroy(&direct);
}

// The conversion does not judge zones: too few points, 5000 of them or a NaN go through, and the
// import then drops these three with a line each. Refusing them during the conversion would lose
// the good zone between them.
TEST(ZnBloat, ZonesTheImportSkipsAreWrittenUnchanged) {
    zntest::Stored s = StoredBasic();
    zntest::Zone two;
    two.points = {{0, 0}, {5, 5}};
    zntest::Zone many;
    many.points = zntest::Polygon(5000, 0, 0, 3000);
    zntest::Zone nan;
    nan.points = {{0, 0}, {NaN, 100}, {100, 0}};
    s.zones = {two, s.zones[0], many, nan};
    bool ok = false;
    const Array<u8> out = Bloat(s.Write(), &ok);
    ASSERT_TRUE(ok);
    // The capture starts after the conversion, so the three lines counted below come from the
    // import.
    LogCapture log;
    Zones z = Import(Bytes(out), MapTestNames({u"a", u"b"}));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->zoneSet.zones.Count(), 1u);
    EXPECT_EQ(LogCapture::s_lines.size(), 3u);
}

TEST(ZnBloat, BadStoredChunksAreRefused) {
    const struct {
        const char* what;
        zntest::Stored chunk;
    } cases[] = {
        {"magic",
         [] {
             zntest::Stored s = StoredBasic();
             s.magic = 1;
             return s;
         }()},
        {"version",
         [] {
             zntest::Stored s = StoredBasic();
             s.version = 11;
             return s;
         }()},
        {"definitions beyond the bytes",
         [] {
             zntest::Stored s = StoredBasic();
             s.promisedDefs = 0xFFFFFFFE;
             return s;
         }()},
        {"zones beyond the bytes",
         [] {
             zntest::Stored s = StoredBasic();
             s.promisedZones = 0x7FFFFFFF;
             return s;
         }()},
        {"points beyond the bytes",
         [] {
             zntest::Stored s = StoredBasic();
             s.zones[1].promisedPoints = 0x40000000;
             return s;
         }()},
        {"arrays beyond the bytes",
         [] {
             zntest::Stored s = StoredBasic();
             s.defs[0].promisedSlots = 0x7FFFFFFF;
             return s;
         }()},
        {"no end",
         [] {
             zntest::Stored s = StoredBasic();
             s.end = false;
             return s;
         }()},
    };
    for (const auto& c : cases) {
        bool ok = true;
        Bloat(c.chunk.Write(), &ok);
        EXPECT_FALSE(ok) << c.what;
    }
    const MapTestChunk whole = StoredBasic().Write();
    for (size_t n = 0; n < whole.size(); ++n) {
        // Starting from true makes sure that the false expected below comes from the call.
        bool ok = true;
        Bloat(MapTestChunk(whole.begin(), whole.begin() + long(n)), &ok);
        EXPECT_FALSE(ok) << "cut at " << n;
    }
    // A name that does not end inside the chunk.
    MapTestWriter w;
    // One definition with id 5 and the name "ab" without its closing zero. The search for that
    // zero has to stop at the end of the chunk.
    w.U32(zntest::MAGIC).U8(10).U8(1).U32(0).U32(1).U32(5).U16('a').U16('b');
    bool ok = true;
    Bloat(w.b, &ok);
    EXPECT_FALSE(ok);
}

// ---- The map's row -------------------------------------------------------------------------------

TEST(ZnRow, CreateImportBloatAndRelease) {
    // The steps below go through the function pointers of the map's table and hand on their
    // results in one record and one context, so their order matters.
    const MapComponentDesc& row = MapComponentTable[MAP_COMPONENT_ZONES];
    EXPECT_EQ(std::u16string(row.name), u"Zones");
    MapRecord record;
    record.params.minX = kRect[0];
    record.params.minY = kRect[1];
    record.params.maxX = kRect[2];
    record.params.maxY = kRect[3];
    row.createDefault(nullptr, 0, MAP_CODE_BLOATED, nullptr, &record);
    ASSERT_NE(record.zones, nullptr);
    // Destroying has to set the pointer back to null, because the same record is used for the next
    // import.
    row.destroy(MAP_CODE_BLOATED, &record);
    EXPECT_EQ(record.zones, nullptr);

    // Twelve bytes without a valid magic: the row answers 0 and leaves the record without a
    // component, so nothing half built stays behind.
    const MapTestChunk bad(12, 0xAB);
    const std::u16string names = MapTestNames({u"a", u"b"});
    EXPECT_EQ(row.import(MAP_CODE_BLOATED, u"m", 0, 0, u32(bad.size()), bad.data(), names.c_str(), nullptr,
                         &record),
              0u);
    EXPECT_EQ(record.zones, nullptr);

    // Zeroed, so the first conversion finds no terrain, and the zones it leaves in the context
    // have none either.
    MapBloatContext context{};
    context.params = record.params;
    // A layer above level 0: no cluster models to load without a device.
    zntest::Stored s = StoredBasic();
    s.defs[0].layers[0].radiusSelf = 50;
    const MapTestChunk stored = s.Write();
    Array<u8> out(64);
    ASSERT_EQ(row.bloat(MAP_CODE_BLOATED, 0, u32(stored.size()), stored.data(), names.c_str(), &context,
                        nullptr, &out),
              1u);
    ASSERT_NE(context.zones, nullptr);
    EXPECT_EQ(static_cast<ZnZones*>(context.zones)->zoneSet.zones.Count(), 2u);
    EXPECT_EQ(ZnGetTerrain(context.zones), nullptr);
    // A terrain the conversion already has is handed to its zones.
    auto* terrain = reinterpret_cast<TrnTerrain*>(&record);  // only its address is kept
    context.terrain = terrain;
    // Emptied so that the second conversion does not add to the first one's bytes; this output is
    // what the import below reads.
    out.Clear();
    ASSERT_EQ(row.bloat(MAP_CODE_BLOATED, 0, u32(stored.size()), stored.data(), names.c_str(), &context,
                        nullptr, &out),
              1u);
    EXPECT_EQ(ZnGetTerrain(context.zones), terrain);
    // The pointer stands for a terrain but leads to the record, so it is taken out before the
    // context is released.
    context.terrain = nullptr;
    EXPECT_EQ(
        row.import(MAP_CODE_BLOATED, u"m", 0, 0, out.Count(), out.Data(), names.c_str(), nullptr, &record),
        1u);
    EXPECT_NE(record.zones, nullptr);
    // The record's component and the one in the context are separate objects, so both are
    // released, each by its own call.
    row.destroy(MAP_CODE_BLOATED, &record);
    MapBloatContextRelease(&context);
    EXPECT_EQ(context.zones, nullptr);
}

}  // namespace
