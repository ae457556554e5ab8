// The Zones chunk byte for byte: both forms laid by hand from the format's field lists, so that a
// field the import and the test writers mistype alike still shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Map/ZnApi.h"
#include "Engine/Map/tests/support/HandBytes.h"
#include "Engine/Map/tests/support/ZnTestChunk.h"

namespace {

const float RECT[4] = {-3072.0f, -3072.0f, 6144.0f, 6144.0f};

struct ZonesDeleter {
    void operator()(ZnZones* z) const {
        if (z) ZnDestroy(z);
    }
};
using Zones = std::unique_ptr<ZnZones, ZonesDeleter>;

// Consecutive terminated names, ended by an empty one.
std::u16string Names(const std::vector<std::u16string>& names) {
    std::u16string out;
    for (const std::u16string& n : names) out += n + u'\0';
    return out + u'\0';
}

Zones Import(const std::vector<u8>& bytes, const std::u16string& names) {
    return Zones(ZnImportData(RECT, 0, u32(bytes.size()), bytes.data(), names.c_str(), false));
}

// Definition 7: one layer, two slots. Definition 9: two layers of one and two slots, every field
// a value of its own, so that a field read from its neighbour's offset shows.
HandBytes ExpandedDefinitions() {
    HandBytes d;
    d.U32(2);
    d.U32(7).U32(1).U32(2);             // id, L, N
    d.U32(1);                           // fadeband
    d.F32(0.0f).F32(0.5f);              // radiusSelf, radiusLower
    d.F32(1.0f).F32(0.5f);              // density, scale
    d.U8(4);                            // noise
    d.U32(2);                           // model count
    d.F32(1.0f).F32(2.0f);              // weights
    d.U32(0).U32(1);                    // placement flags
    d.U32(9).U32(2).U32(3);             // id, L, N
    d.U32(2).U32(0);                    // fadebands
    d.F32(1.5f).F32(40.0f);             // radiusSelf
    d.F32(2.25f).F32(3.5f);             // radiusLower
    d.F32(0.125f).F32(7.0f);            // density
    d.F32(0.25f).F32(0.0625f);          // scale
    d.U8(3).U8(1);                      // noise
    d.U32(1).U32(2);                    // model counts
    d.F32(0.5f).F32(0.75f).F32(1.25f);  // weights
    d.U32(0x4).U32(0x10).U32(0x840);    // placement flags
    return d;
}

const std::u16string NAMES = Names({u"fern.mdl", u"moss.mdl", u"rock.mdl", u"bush.mdl", u"tree.mdl"});

// The two zones and their four coverage bytes.
HandBytes ExpandedZones() {
    HandBytes z;
    z.U32(2);
    z.U32(9).U8(0xC7).F32(12.75f).U32(4);  // definition, seed, water level, n
    z.F32(10.5f).F32(20.25f).F32(10.5f).F32(370.0f).F32(380.0f).F32(375.5f).F32(390.0f).F32(15.0f);
    z.U32(2).I32(0).I32(0).I32(4).I32(2);  // coverage offset and rectangle
    z.U32(0).U8(0x01).F32(-3.25f).U32(3);
    z.F32(-700.0f).F32(-100.0f).F32(-100.0f).F32(-100.0f).F32(-400.0f).F32(-300.0f);
    z.U32(0).I32(-4).I32(-1).I32(0).I32(1);
    return z;
}

std::vector<u8> Expanded() {
    const HandBytes defs = ExpandedDefinitions();
    HandBytes c;
    c.U32(0x59220320).U32(10);
    c.U8(1).U32(defs.Size()).Raw(defs.b);
    // K = 3: names 4, 0 and 2 of those consumed; classes 5 and 10 in the first byte, 3 in the
    // low nibble of the second.
    c.U8(2).U32(1 + 12 + 2).U8(3).U32(4).U32(0).U32(2).U8(0xA5).U8(0x03);
    const HandBytes zones = ExpandedZones();
    c.U8(3).U32(4);
    c.Raw(zones.b);
    c.U8(4).U32(4).U8(0xD0).U8(0x1C).U8(0xC3).U8(0x3F);
    c.U8(255).U32(0);
    return c.b;
}

TEST(ZnLayout, TheImportReadsEveryDefinitionFieldFromItsOffset) {
    Zones z = Import(Expanded(), NAMES);
    ASSERT_NE(z, nullptr);
    const IZones::Def* seven = ZnDefFind(&z->defs, 7);
    ASSERT_NE(seven, nullptr);
    ASSERT_EQ(seven->layerCount, 1u);
    EXPECT_EQ(seven->layers[0].noise, 4u);
    EXPECT_EQ(seven->layers[0].scale, 0.5f);
    EXPECT_EQ(std::u16string(seven->layers[0].modelNames[1]), u"moss.mdl");

    const IZones::Def* nine = ZnDefFind(&z->defs, 9);
    ASSERT_NE(nine, nullptr);
    ASSERT_EQ(nine->layerCount, 2u);
    struct Want {
        u32 fadeband;
        float radiusSelf, radiusLower, density, scale;
        u32 noise;
        std::vector<float> weights;
        std::vector<u32> flags;
        std::vector<std::u16string> names;
    };
    const Want want[2] = {
        {2, 1.5f, 2.25f, 0.125f, 0.25f, 3, {0.5f}, {0x4}, {u"rock.mdl"}},
        {0, 40.0f, 3.5f, 7.0f, 0.0625f, 1, {0.75f, 1.25f}, {0x10, 0x840}, {u"bush.mdl", u"tree.mdl"}},
    };
    for (u32 i = 0; i < 2; ++i) {
        const IZones::Layer& l = nine->layers[i];
        const Want& w = want[i];
        EXPECT_EQ(l.fadeband, w.fadeband) << i;
        EXPECT_EQ(l.radiusSelf, w.radiusSelf) << i;
        EXPECT_EQ(l.radiusLower, w.radiusLower) << i;
        EXPECT_EQ(l.density, w.density) << i;
        EXPECT_EQ(l.scale, w.scale) << i;
        EXPECT_EQ(u32(l.noise), w.noise) << i;
        ASSERT_EQ(l.modelCount, u32(w.weights.size())) << i;
        for (u32 s = 0; s < l.modelCount; ++s) {
            EXPECT_EQ(l.weights[s], w.weights[s]) << i << " " << s;
            EXPECT_EQ(l.flags[s], w.flags[s]) << i << " " << s;
            EXPECT_EQ(std::u16string(l.modelNames[s]), w.names[s]) << i << " " << s;
        }
    }
}

TEST(ZnLayout, ClusterNamesIndexTheConsumedNamesAndClassesPackTwoToAByte) {
    Zones z = Import(Expanded(), NAMES);
    ASSERT_NE(z, nullptr);
    struct Want {
        const char16_t* name;
        u32 number, width, height;
    };
    // Class k is (2^(3 + (k + 1) / 2), 2^(3 + k / 2)).
    const Want want[] = {{u"tree.mdl", 1, 64, 32}, {u"fern.mdl", 2, 256, 256}, {u"rock.mdl", 3, 32, 16}};
    for (const Want& w : want) {
        const IZones::ClusterModel* m = ZnClusterModelFind(&z->models, w.name);
        ASSERT_NE(m, nullptr) << std::string(w.name, w.name + 8);
        EXPECT_EQ(m->number, w.number);
        EXPECT_EQ(m->width, w.width);
        EXPECT_EQ(m->height, w.height);
    }
    EXPECT_EQ(ZnClusterModelFind(&z->models, u"moss.mdl"), nullptr);
    EXPECT_EQ(ZnClusterModelFind(&z->models, u"bush.mdl"), nullptr);
}

TEST(ZnLayout, ZoneRecordsAndTheirCoverageCellsReadFromTheirOffsets) {
    Zones z = Import(Expanded(), NAMES);
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(z->zoneSet.zones.Count(), 2u);
    const IZones::Zone* a = z->zoneSet.zones[0];
    ASSERT_NE(a->def, nullptr);
    EXPECT_EQ(a->def->id, 9u);
    EXPECT_EQ(a->seed, 0xC7u);
    EXPECT_EQ(a->waterLevel, 13.0f) << "rounded to the nearest integer";
    ASSERT_EQ(a->vertexCount, 4u);
    const Vec2 points[4] = {{10.5f, 20.25f}, {10.5f, 370.0f}, {380.0f, 375.5f}, {390.0f, 15.0f}};
    const Vec2* v = ZnZoneVertices(&z->zoneSet, a);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].x, points[i].x) << i;
        EXPECT_EQ(v[i].y, points[i].y) << i;
    }
    EXPECT_EQ(a->coverageOffset, 2u);
    EXPECT_EQ(a->coverageX0, 0);
    EXPECT_EQ(a->coverageY0, 0);
    EXPECT_EQ(a->coverageX1, 4);
    EXPECT_EQ(a->coverageY1, 2);

    const IZones::Zone* b = z->zoneSet.zones[1];
    EXPECT_EQ(b->def, nullptr) << "definition id 0 is a zone without definition";
    EXPECT_EQ(b->seed, 1u);
    EXPECT_EQ(b->waterLevel, -3.0f);
    EXPECT_EQ(b->vertexCount, 3u);
    EXPECT_EQ(ZnZoneVertices(&z->zoneSet, b)[2].y, -300.0f);
    EXPECT_EQ(b->coverageOffset, 0u);
    EXPECT_EQ(b->coverageX0, -4);
    EXPECT_EQ(b->coverageY0, -1);
    EXPECT_EQ(b->coverageX1, 0);
    EXPECT_EQ(b->coverageY1, 1);

    const std::vector<u8> bytes = {0xD0, 0x1C, 0xC3, 0x3F};
    const Array<u8>& cover = ZnZoneSetGetCoverageBytes(&z->zoneSet);
    EXPECT_EQ(std::vector<u8>(cover.Data(), cover.Data() + cover.Count()), bytes);
    // Row by row from y0, the first cell of a byte in its top two bits.
    const u32 cellsA[2][4] = {{3, 0, 0, 3}, {0, 3, 3, 3}};
    const u32 cellsB[2][4] = {{3, 1, 0, 0}, {0, 1, 3, 0}};
    for (i32 j = 0; j < 2; ++j)
        for (i32 i = 0; i < 4; ++i) {
            EXPECT_EQ(ZnZoneCoverageAt(&z->zoneSet, a, i, j), cellsA[j][i]) << i << "," << j;
            EXPECT_EQ(ZnZoneCoverageAt(&z->zoneSet, b, i - 4, j - 1), cellsB[j][i]) << i << "," << j;
        }
}

TEST(ZnLayout, TheSizeOfZoneSubChunkThreeCoversTheCountAlone) {
    // A writer that gave sub-chunk 3 the size of its records would push the reader off the count.
    std::vector<u8> bytes = Expanded();
    const HandBytes defs = ExpandedDefinitions();
    const size_t at = 8 + 5 + defs.Size() + 5 + 15;
    ASSERT_EQ(bytes[at], 3u);
    ASSERT_EQ(HandU32(bytes, at + 1), 4u);
    HandBytes big;
    big.U32(4 + ExpandedZones().Size() - 4);
    std::copy(big.b.begin(), big.b.end(), bytes.begin() + long(at) + 1);
    Zones z = Import(bytes, NAMES);
    ASSERT_NE(z, nullptr) << "the records follow the count, whatever the size says";
    EXPECT_EQ(z->zoneSet.zones.Count(), 2u);
}

// ---- The stored form and its conversion.

// Definition 9 of the stored form: its name is dropped, the arrays are copied as they stand.
HandBytes StoredArrays() {
    HandBytes a;
    a.U32(2);                 // fadeband
    a.F32(1.5f).F32(2.25f);   // radiusSelf, radiusLower
    a.F32(0.125f).F32(0.5f);  // density, scale
    a.U8(3);                  // noise
    a.U32(2);                 // model count
    a.F32(0.5f).F32(0.75f);   // weights
    a.U32(0x4).U32(0x840);    // flags
    return a;
}

struct StoredZone {
    u32 def;
    u32 seed;
    u32 waterCode;
    std::vector<Vec2> points;
};

// The conversion's map starts at the origin, so that zone 1's bounds are clipped there.
const float BLOAT_RECT[4] = {0.0f, 0.0f, 6144.0f, 6144.0f};

// Zone 1 wholly covers the squares [0, 4) x [0, 2) and cuts the column and row beyond; zones 2
// and 3 lie inside one square each.
const StoredZone STORED_ZONES[] = {
    {9, 0x21, 32768, {{-10, -10}, {-10, 394}, {778, 394}, {778, -10}}},
    {0, 0x02, 0, {{1000, 1000}, {1000, 1100}, {1100, 1000}}},
    {9, 0xFE, 36864, {{2000, 2000}, {2000, 2100}, {2100, 2000}}},
};

std::vector<u8> Stored(u32 skipped = 0xFFFFFFFF) {
    HandBytes c;
    c.U32(0x59220320).U8(10);
    const HandBytes arrays = StoredArrays();
    c.U8(1).U32(skipped).U32(1);  // the u32 after the id is skipped, whatever it holds
    c.U32(9).Wide(u"Meadow").U32(1).U32(2).Raw(arrays.b);
    c.U8(2).U32(6).U8(1).U32(1).U8(0x02);  // K = 1: name 1, class 2
    c.U8(3).U32(skipped).U32(3);
    for (const StoredZone& z : STORED_ZONES) {
        c.U32(z.def).U8(z.seed).U16(z.waterCode).U32(u32(z.points.size()));
        for (const Vec2& p : z.points) c.F32(p.x).F32(p.y);
    }
    c.U8(255).U32(2).U8(0x5A).U8(0xA5);
    return c.b;
}

TEST(ZnLayout, TheConversionWritesEachFieldOfTheExpandedFormAtItsOffset) {
    const std::vector<u8> in = Stored();
    Array<u8> written(256);
    ASSERT_TRUE(ZnBloat(BLOAT_RECT, 0, u32(in.size()), in.data(), &written));
    const std::vector<u8> out(written.Data(), written.Data() + written.Count());

    EXPECT_EQ(HandU32(out, 0), 0x59220320u);
    EXPECT_EQ(HandU32(out, 4), 10u) << "a u32 version";
    size_t at = 8;
    const HandBytes arrays = StoredArrays();
    EXPECT_EQ(HandU8(out, at), 1u);
    EXPECT_EQ(HandU32(out, at + 1), 4u + 12u + arrays.Size());
    EXPECT_EQ(HandU32(out, at + 5), 1u);
    EXPECT_EQ(HandU32(out, at + 9), 9u);
    EXPECT_EQ(HandU32(out, at + 13), 1u);
    EXPECT_EQ(HandU32(out, at + 17), 2u);
    at += 21;
    ASSERT_GE(out.size(), at + arrays.Size());
    EXPECT_EQ(std::vector<u8>(out.begin() + long(at), out.begin() + long(at + arrays.Size())), arrays.b);
    at += arrays.Size();

    const std::vector<u8> clusters = {2, 6, 0, 0, 0, 1, 1, 0, 0, 0, 2};
    ASSERT_GE(out.size(), at + clusters.size());
    EXPECT_EQ(std::vector<u8>(out.begin() + long(at), out.begin() + long(at + clusters.size())), clusters);
    at += clusters.size();

    EXPECT_EQ(HandU8(out, at), 3u);
    EXPECT_EQ(HandU32(out, at + 1), 4u) << "the size covers the zone count alone";
    EXPECT_EQ(HandU32(out, at + 5), 3u);
    at += 9;
    struct Want {
        float water;
        u32 offset;
        i32 rect[4];
    };
    const Want want[3] = {
        {0.0f, 0, {0, 0, 8, 3}},
        {-25000.0f, 6, {5, 5, 9, 6}},
        {3125.0f, 7, {10, 10, 14, 11}},
    };
    for (u32 k = 0; k < 3; ++k) {
        const StoredZone& s = STORED_ZONES[k];
        EXPECT_EQ(HandU32(out, at), s.def) << k;
        EXPECT_EQ(HandU8(out, at + 4), s.seed) << k;
        EXPECT_EQ(HandF32(out, at + 5), want[k].water) << k;
        ASSERT_EQ(HandU32(out, at + 9), u32(s.points.size())) << k;
        at += 13;
        for (const Vec2& p : s.points) {
            EXPECT_EQ(HandF32(out, at), p.x) << k;
            EXPECT_EQ(HandF32(out, at + 4), p.y) << k;
            at += 8;
        }
        EXPECT_EQ(HandU32(out, at), want[k].offset) << k;
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(HandI32(out, at + 4 + 4 * i), want[k].rect[i]) << k << " " << i;
        at += 20;
    }

    // Zone 1: rows 0 and 1 wholly inside for four squares, cut in the fifth; row 2 cut throughout.
    const std::vector<u8> coverage = {4, 8, 0, 0, 0, 0xFF, 0x40, 0xFF, 0x40, 0x55, 0x40, 0x00, 0x00};
    ASSERT_GE(out.size(), at + coverage.size());
    EXPECT_EQ(std::vector<u8>(out.begin() + long(at), out.begin() + long(at + coverage.size())), coverage);
    at += coverage.size();

    const std::vector<u8> end = {255, 2, 0, 0, 0, 0x5A, 0xA5};
    EXPECT_EQ(std::vector<u8>(out.begin() + long(std::min(at, out.size())), out.end()), end)
        << "the end sub-chunk is copied unchanged and closes the chunk";

    // What was written imports: the definition under its id, the zones with their water levels.
    Zones z(ZnImportData(BLOAT_RECT, 0, u32(out.size()), out.data(), Names({u"a", u"b"}).c_str(), false));
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(z->zoneSet.zones.Count(), 3u);
    EXPECT_EQ(z->zoneSet.zones[0]->def, ZnDefFind(&z->defs, 9));
    EXPECT_EQ(z->zoneSet.zones[1]->waterLevel, -25000.0f);
    EXPECT_EQ(z->zoneSet.zones[2]->seed, 0xFEu);
    EXPECT_EQ(ZnZoneCoverageAt(&z->zoneSet, z->zoneSet.zones[0], 4, 0), 1u);
    EXPECT_EQ(ZnZoneCoverageAt(&z->zoneSet, z->zoneSet.zones[0], 3, 1), 3u);
}

TEST(ZnLayout, WaterCodesStepByThreeThousandOneHundredTwentyFiveOverFourThousandNinetySix) {
    struct Case {
        u32 code;
        float water;
    };
    const Case cases[] = {
        {0, -25000.0f}, {4096, -21875.0f}, {32768, 0.0f}, {36864, 3125.0f}, {65536 - 4096, 21875.0f}};
    for (const Case& k : cases) {
        HandBytes c;
        c.U32(0x59220320).U8(10);
        c.U8(1).U32(0).U32(0);
        c.U8(2).U32(1).U8(0);
        c.U8(3).U32(0).U32(1).U32(0).U8(0).U16(k.code).U32(3);
        c.F32(0).F32(0).F32(0).F32(100).F32(100).F32(0);
        c.U8(255).U32(0);
        Array<u8> out(128);
        ASSERT_TRUE(ZnBloat(BLOAT_RECT, 0, c.Size(), c.b.data(), &out)) << k.code;
        // Header 8, sub-chunk 1 of 9, sub-chunk 2 of 6, sub-chunk 3's header and count 9, then the
        // zone's id and seed.
        const std::vector<u8> bytes(out.Data(), out.Data() + out.Count());
        EXPECT_EQ(HandF32(bytes, 8 + 9 + 6 + 9 + 5), k.water) << k.code;
    }
}

// The test writers lay out the same chunks byte for byte: tests and fuzz seeds built with them
// mean what they say.
TEST(ZnLayout, TheTestWritersLayTheSameBytes) {
    zntest::Expanded e;
    zntest::Def seven, nine;
    seven.id = 7;
    seven.layers = {{1, 0.0f, 0.5f, 1.0f, 0.5f, 4, {1.0f, 2.0f}, {0, 1}}};
    nine.id = 9;
    nine.layers = {{2, 1.5f, 2.25f, 0.125f, 0.25f, 3, {0.5f}, {0x4}},
                   {0, 40.0f, 3.5f, 7.0f, 0.0625f, 1, {0.75f, 1.25f}, {0x10, 0x840}}};
    e.defs = {seven, nine};
    e.clusters = zntest::Clusters({4, 0, 2}, {5, 10, 3});
    zntest::Zone a, b;
    a.defId = 9;
    a.seed = 0xC7;
    a.water = 12.75f;
    a.points = {{10.5f, 20.25f}, {10.5f, 370.0f}, {380.0f, 375.5f}, {390.0f, 15.0f}};
    a.coverageOffset = 2;
    a.rect[2] = 4;
    a.rect[3] = 2;
    b.defId = 0;
    b.seed = 1;
    b.water = -3.25f;
    b.points = {{-700.0f, -100.0f}, {-100.0f, -100.0f}, {-400.0f, -300.0f}};
    const i32 rectB[4] = {-4, -1, 0, 1};
    std::copy(rectB, rectB + 4, b.rect);
    e.zones = {a, b};
    e.coverage = {0xD0, 0x1C, 0xC3, 0x3F};
    const MapTestChunk expanded = e.Write();
    EXPECT_EQ(std::vector<u8>(expanded.begin(), expanded.end()), Expanded()) << "expanded form";

    zntest::Stored s;
    zntest::Def stored;
    stored.id = 9;
    stored.name = u"Meadow";
    stored.layers = {{2, 1.5f, 2.25f, 0.125f, 0.5f, 3, {0.5f, 0.75f}, {0x4, 0x840}}};
    s.defs = {stored};
    s.clusters = zntest::Clusters({1}, {2});
    for (const StoredZone& z : STORED_ZONES) {
        zntest::Zone w;
        w.defId = z.def;
        w.seed = u8(z.seed);
        w.waterCode = u16(z.waterCode);
        for (const Vec2& p : z.points) w.points.push_back({p.x, p.y});
        s.zones.push_back(w);
    }
    s.endBody = {0x5A, 0xA5};
    const MapTestChunk written = s.Write();
    EXPECT_EQ(std::vector<u8>(written.begin(), written.end()), Stored(0xDEADBEEF)) << "stored form";
}

}  // namespace
