// The path conversion's output byte for byte: a stored chunk laid by hand goes in, and each header
// field, sub-chunk id, size and count must come out at its offset, read back by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Base/rtl/Crc.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Engine/Map/tests/support/HandBytes.h"
#include "Tools/ContentKit/MapTestChunks.h"
#include "Tools/ContentKit/PropsTestChunk.h"
#include "Engine/Map/tests/support/ZnTestWorld.h"

namespace {

constexpr float LAYOUT_RECT[4] = {0, 0, 3072, 3072};
constexpr u32 STAMP = 0xA1B2C3D4;
constexpr u16 PLANE_PROP = 0x0102;

// Magic, a byte version and the stamp; seed points in sub-chunk 7; the checksum and its byte in
// sub-chunk 14; the end. Every sub-chunk opens with its id alone.
std::vector<u8> StoredChunk(u32 checksum) {
    HandBytes b;
    b.U32(0xEEFE704C).U8(12).U32(STAMP);
    b.U8(7).U16(2).F32(1500.0f).F32(1500.0f).F32(700.25f).F32(2300.5f);
    b.U8(14).U32(checksum).U8(0x77);
    b.U8(255);
    return b.b;
}

// A sub-chunk of the expanded form found by hand: its id, its size and where its body starts.
struct Sub {
    u32 id = 0, size = 0;
    size_t body = 0;
};

class PathBloatLayout : public ::testing::Test {
protected:
    TrnTerrain terrain{};
    Props* props = nullptr;

    void SetUp() override {
        TrnTerrainInit(&terrain, 0, 32, 32, {LAYOUT_RECT[0], LAYOUT_RECT[1], LAYOUT_RECT[2], LAYOUT_RECT[3]},
                       0);
        for (u32 y = 0; y <= 32; ++y)
            for (u32 x = 0; x <= 32; ++x) *TrnGridSampleAt(&terrain.map.heights.tiles, x, y) = 0.0f;
        PropsTestClientSpec spec;
        spec.planes = {PLANE_PROP};
        const MapTestChunk chunk = PropsTestClient(spec);
        const std::u16string names = MapTestNames({u"deck.mdl"});
        props = PropsImport(LAYOUT_RECT, u32(chunk.size()), chunk.data(), names.c_str(), 1);
        ASSERT_NE(props, nullptr);
    }
    void TearDown() override {
        TrnMapFree(&terrain.map);
        PropsDestroy(props);
    }
    std::vector<u8> Convert(u32 checksum, ZnZones* zones = nullptr) {
        const std::vector<u8> in = StoredChunk(checksum);
        Array<u8> out(1024);
        EXPECT_EQ(PathBloat(0, LAYOUT_RECT, 0, u32(in.size()), in.data(), &terrain, props, zones, nullptr,
                            nullptr, &out),
                  1u);
        return std::vector<u8>(out.Data(), out.Data() + out.Count());
    }
    // The six sub-chunks after the 12-byte header; false when one runs past the end.
    static bool Split(const std::vector<u8>& b, std::vector<Sub>* subs) {
        size_t at = 12;
        while (at < b.size()) {
            if (at + 5 > b.size()) return false;
            Sub s{b[at], HandU32(b, at + 1), at + 5};
            if (s.body + s.size > b.size()) return false;
            subs->push_back(s);
            at = s.body + s.size;
        }
        return true;
    }
};

TEST_F(PathBloatLayout, EachFieldOfTheExpandedChunkSitsAtItsOffset) {
    const std::vector<u8> out = Convert(0);
    ASSERT_GE(out.size(), 12u);
    EXPECT_EQ(HandU32(out, 0), 0xEEFE704Cu);
    EXPECT_EQ(HandU32(out, 4), 12u) << "the expanded header's version is a u32";
    EXPECT_EQ(HandU32(out, 8), STAMP);

    std::vector<Sub> subs;
    ASSERT_TRUE(Split(out, &subs));
    ASSERT_EQ(subs.size(), 6u);
    const u32 ids[6] = {7, 8, 12, 13, 14, 255};
    for (u32 k = 0; k < 6; ++k) EXPECT_EQ(subs[k].id, ids[k]) << k;
    EXPECT_EQ(subs[0].body, 12u + 5u) << "the header is 12 bytes";

    const Sub& seeds = subs[0];
    ASSERT_EQ(seeds.size, 2u + 8u * 2);
    EXPECT_EQ(HandU16(out, seeds.body), 2u);
    const float points[4] = {1500.0f, 1500.0f, 700.25f, 2300.5f};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(HandF32(out, seeds.body + 2 + 4 * i), points[i]) << i;

    EXPECT_EQ(HandU32(out, subs[1].body), 1u) << "the path maps open with the number of planes built";

    const Sub& table = subs[2];
    ASSERT_EQ(table.size, 2u + 2u * 1);
    EXPECT_EQ(HandU16(out, table.body), 1u);
    EXPECT_EQ(HandU16(out, table.body + 2), PLANE_PROP);

    EXPECT_EQ(subs[4].size, 5u);
    EXPECT_EQ(HandU32(out, subs[4].body), 0u);
    EXPECT_EQ(subs[5].size, 0u);
    EXPECT_EQ(subs[5].body, out.size()) << "the end closes the chunk";
}

TEST_F(PathBloatLayout, TheOutOfDateByteComparesTheStoredChecksumWithTheBuiltBodies) {
    const std::vector<u8> stale = Convert(0);
    std::vector<Sub> subs;
    ASSERT_TRUE(Split(stale, &subs));
    ASSERT_EQ(subs.size(), 6u);
    const u32 built = CrcCompute(0, stale.data() + subs[1].body, subs[1].size) ^
                      CrcCompute(0, stale.data() + subs[3].body, subs[3].size);
    ASSERT_NE(built, 0u);
    EXPECT_EQ(HandU8(stale, subs[4].body + 4), 1u);

    const std::vector<u8> current = Convert(built);
    ASSERT_EQ(current.size(), stale.size());
    EXPECT_EQ(HandU32(current, subs[4].body), built) << "the stored checksum is written back";
    EXPECT_EQ(HandU8(current, subs[4].body + 4), 0u);
    // Nothing else changes: the stamp, the seeds and the built bodies are the same bytes.
    std::vector<u8> a = stale, b = current;
    for (u32 i = 0; i < 5; ++i) a[subs[4].body + i] = b[subs[4].body + i] = 0;
    EXPECT_EQ(a, b);
}

// Sub-chunk 13 by hand: u16 columns, rows and record count; per cell (index r x columns + c, rows
// counted down from the map's top) a byte count and a u16 first record; then 12-byte records.
TEST_F(PathBloatLayout, TheObstacleGridCountsRowsDownFromTheTopOfTheMap) {
    ZnFake fake;
    fake.height = [](u32, u32) { return -100.0f; };
    struct ZonesDeleter {
        void operator()(ZnZones* z) const { ZnDestroy(z); }
    };
    // Rocks with an obstacle radius of 8 in the south-west quarter of the map only.
    const std::unique_ptr<ZnZones, ZonesDeleter> zones(ZnCreate(LAYOUT_RECT, 0));
    zones->zoneSet.terrain = ZnFakeTerrain();
    ZnTestDef def;
    def.layers = {ZnLayer(30, {{u"rock", 1.0f, 0}})};
    const u32 id = def.Create(&zones->defs)->id;
    const std::vector<Vec2> v = {{200, 200}, {200, 900}, {900, 900}, {900, 200}};
    ZnZoneSetInsert(&zones->zoneSet, ZnZoneCreate(&zones->zoneSet, id, 4, v.data(), 7, 10000.0f,
                                                  ZN_COVERAGE_COMPUTE, nullptr));
    ZnModelInfoGet(&zones->models, u"rock")->obstacleRadius = 8;
    Array<ZnExportRecord> exported(16);
    ZnExport(zones.get(), 2, true, &exported);
    ASSERT_GT(exported.Count(), 0u);

    const std::vector<u8> out = Convert(0, zones.get());
    std::vector<Sub> subs;
    ASSERT_TRUE(Split(out, &subs));
    ASSERT_EQ(subs.size(), 6u);
    const std::vector<u8> body(out.begin() + long(subs[3].body),
                               out.begin() + long(subs[3].body + subs[3].size));
    const u32 columns = HandU16(body, 0), rows = HandU16(body, 2), records = HandU16(body, 4);
    ASSERT_EQ(columns, 3u);
    ASSERT_EQ(rows, 3u);
    ASSERT_EQ(body.size(), 6u + 3 * 9 + 12 * records);
    u32 next = 0;
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) {
            const size_t cell = 6 + 3 * (r * 3 + c);
            const u32 count = HandU8(body, cell), first = HandU16(body, cell + 1);
            if (count) {
                EXPECT_EQ(first, next) << "cell " << r << "," << c;
            }
            next += count;
            // The rocks lie within x, y < 1024: the bottom row and the left column only.
            EXPECT_EQ(count != 0, r == 2 && c == 0) << "cell " << r << "," << c;
            for (u32 k = first; k < first + count && k < records; ++k) {
                const size_t at = 6 + 27 + 12 * size_t(k);
                const float x = HandF32(body, at), y = HandF32(body, at + 4), radius = HandF32(body, at + 8);
                EXPECT_EQ(radius, 8.0f);
                bool exportedOne = false;
                for (const ZnExportRecord& e : exported)
                    exportedOne |= e.position[0] == x && e.position[1] == y && e.size == radius;
                EXPECT_TRUE(exportedOne) << x << ", " << y;
            }
        }
    EXPECT_EQ(next, records);
    EXPECT_EQ(records, exported.Count()) << "each rock in its one cell";
}

// The flattened grid gives every cell the next free record, so an empty cell after filled ones
// carries the running index; it changes the body's CRC-32 and so the out-of-date byte.
TEST(PathObstacleLayout, AnEmptyCellCarriesTheIndexOfTheNextFreeRecord) {
    const MathCircle circles[2] = {{500, 500, 8}, {510, 400, 4}};  // both in cell 6 (row 2, column 0)
    PathObstacleGrid grid;
    PathObstacleBuild({LAYOUT_RECT[0], LAYOUT_RECT[1], LAYOUT_RECT[2], LAYOUT_RECT[3]}, circles, 2, &grid);
    Array<u8> out(64);
    PathObstacleWrite(&grid, &out);
    PathObstacleFree(&grid);
    HandBytes want;
    want.U16(3).U16(3).U16(2);
    for (u32 cell = 0; cell < 9; ++cell) want.U8(cell == 6 ? 2 : 0).U16(cell > 6 ? 2 : 0);
    want.F32(500).F32(500).F32(8).F32(510).F32(400).F32(4);
    EXPECT_EQ(std::vector<u8>(out.Data(), out.Data() + out.Count()), want.b);
}

}  // namespace
