#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Engine/Map/MapVis.h"
#include "Engine/Map/MapVisData.h"
#include "Tools/ContentKit/MapTestMap.h"

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

struct Tile {
    float base, step;
    std::vector<u8> stream;
};

// A VisData chunk over tilesX x tilesY tiles; a tile without a record gets 0xFFFFFFFF, and
// offsets may be forced to test bad ones.
MapTestBytes VisChunk(u32 tilesX, u32 tilesY, const std::vector<std::pair<u32, Tile>>& tiles, float margin = 100.0f,
                      u32 zero = 0, std::vector<std::pair<u32, u32>> forced = {}) {
    std::vector<u8> block(4 * tilesX * tilesY);
    for (u32 i = 0; i < tilesX * tilesY; ++i) LeWrite32(block.data() + 4 * i, MAP_VIS_DATA_NO_TILE);
    for (const auto& [index, t] : tiles) {
        LeWrite32(block.data() + 4 * index, u32(block.size()));
        const size_t at = block.size();
        block.resize(at + 8);
        LeWriteF32(block.data() + at, t.base);
        LeWriteF32(block.data() + at + 4, t.step);
        block.insert(block.end(), t.stream.begin(), t.stream.end());
    }
    for (const auto& [index, offset] : forced) LeWrite32(block.data() + 4 * index, offset);
    MapTestBytes b(MAP_VIS_DATA_HEAD_BYTES);
    LeWrite32(b.data(), MAP_VIS_DATA_MAGIC);
    LeWrite32(b.data() + 4, zero);
    LeWriteF32(b.data() + 8, margin);
    LeWrite32(b.data() + 12, u32(block.size()));
    b.insert(b.end(), block.begin(), block.end());
    return b;
}

// 256 cells of value d, as the writer stores a long run.
std::vector<u8> Fill(u8 d) {
    return {d, d, 254};
}

class MapVisDataTest : public testing::Test {
protected:
    void SetUp() override {
        MapVisReset();
        // Two tiles a side.
        record.params = {0.0f, 0.0f, 6144.0f, 6144.0f, 0, {}};
    }
    void TearDown() override {
        MapVisDataDestroy(MAP_CODE_BLOATED, &record);
        MapVisReset();
    }
    u32 Import(const MapTestBytes& b) {
        return MapVisDataImport(MAP_CODE_BLOATED, u"map", 0, 0, u32(b.size()), b.data(), nullptr, nullptr, &record);
    }
    const MapVisData* Vis() const { return static_cast<const MapVisData*>(record.visData); }
    // Applies tile (x, y) to cells whose tops are all `top`.
    std::vector<MapVisCell> Applied(u32 x, u32 y, float top = 0.0f) const {
        std::vector<MapVisCell> cells(MAP_VIS_DATA_TILE_CELLS, MapVisCell{top, 10.0f});
        MapVisDataApplyTile(Vis(), x, y, cells.data());
        return cells;
    }
    MapRecord record;
};

TEST_F(MapVisDataTest, OneLongRunSetsEveryCellAndTheMargin) {
    ASSERT_EQ(1u, Import(VisChunk(2, 2, {{3, {-100.0f, -10.0f, Fill(5)}}})));
    ASSERT_NE(nullptr, Vis());
    EXPECT_EQ(2u, Vis()->tilesX);
    EXPECT_EQ(100.0f, MapVisGetHeightMargin());
    for (const MapVisCell& c : Applied(1, 1)) {
        EXPECT_EQ(-150.0f, c.top);
        EXPECT_EQ(10.0f, c.bottom);
    }
    // Tiles without a record or outside the data change nothing.
    for (auto [x, y] : {std::pair{0u, 0u}, {2u, 0u}, {0u, 2u}, {7u, 9u}})
        for (const MapVisCell& c : Applied(x, y)) EXPECT_EQ(0.0f, c.top);
}

TEST_F(MapVisDataTest, ZeroLeavesACellAndOnlyHigherHeightsLower) {
    // Cells: 0 0 0 (a run of three), 1, then a run of 252 of value 2.
    ASSERT_EQ(1u, Import(VisChunk(2, 2, {{0, {-50.0f, -100.0f, {0, 0, 1, 1, 2, 2, 250}}}})));
    const std::vector<MapVisCell> cells = Applied(0, 0, -200.0f);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(-200.0f, cells[i].top) << i;
    // -150 lies below -200: the top stays.
    EXPECT_EQ(-200.0f, cells[3].top);
    for (u32 i = 4; i < 256; ++i) EXPECT_EQ(-250.0f, cells[i].top) << i;
}

TEST_F(MapVisDataTest, ARunNeedsItsPairAgainAfterACount) {
    // 7, 7, 2 covers four cells; the next 7 is one cell of its own, then 1 and a run of 250.
    ASSERT_EQ(1u, Import(VisChunk(2, 2, {{0, {0.0f, -1.0f, {7, 7, 2, 7, 1, 3, 3, 248}}}})));
    const std::vector<MapVisCell> cells = Applied(0, 0);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(-7.0f, cells[i].top) << i;
    EXPECT_EQ(-1.0f, cells[5].top);
    for (u32 i = 6; i < 256; ++i) EXPECT_EQ(-3.0f, cells[i].top) << i;
}

TEST_F(MapVisDataTest, BadChunksLeaveTheMapWithoutVisDataAndTheMarginAlone) {
    const Tile good{0.0f, -1.0f, Fill(5)};
    const MapTestBytes whole = VisChunk(2, 2, {{0, good}});
    struct Case {
        const char* what;
        MapTestBytes bytes;
    };
    std::vector<Case> cases = {
        {"non-zero second word", VisChunk(2, 2, {{0, good}}, 100.0f, 1)},
        {"short head", MapTestBytes(whole.begin(), whole.begin() + 12)},
        {"block cut short", MapTestBytes(whole.begin(), whole.end() - 1)},
        {"table larger than the block", VisChunk(1, 1, {{0, good}})},
        {"offset past the block", VisChunk(2, 2, {{0, good}}, 100.0f, 0, {{1, 4000}})},
        {"offset leaving no tile head", VisChunk(2, 2, {{0, good}}, 100.0f, 0, {{1, 16 + 8 + 3 - 4}})},
        {"stream short of 256 cells", VisChunk(2, 2, {{0, {0.0f, 1.0f, {5, 5, 253}}}})},
        {"run past the last cell", VisChunk(2, 2, {{0, {0.0f, 1.0f, {5, 5, 255}}}})},
        {"count missing at the end", VisChunk(2, 2, {{0, {0.0f, 1.0f, {5}}}, {1, {0.0f, 1.0f, {}}}})},
        {"margin not finite", VisChunk(2, 2, {{0, good}}, NaN)},
        {"base not finite", VisChunk(2, 2, {{0, {NaN, 1.0f, Fill(1)}}})},
        {"step not finite", VisChunk(2, 2, {{0, {0.0f, std::numeric_limits<float>::infinity(), Fill(1)}}})},
        {"heights overflow", VisChunk(2, 2, {{0, {0.0f, 3e38f, Fill(1)}}})},
        {"wrong magic", [&] {
             MapTestBytes b = whole;
             b[0] ^= 1;
             return b;
         }()},
    };
    for (const Case& c : cases) {
        MapVisReset();
        EXPECT_EQ(1u, Import(c.bytes)) << c.what;
        EXPECT_EQ(nullptr, Vis()) << c.what;
        EXPECT_EQ(MAP_VIS_DEFAULT_MARGIN, MapVisGetHeightMargin()) << c.what;
    }
    // The table itself needs 16 bytes for 2 x 2 tiles; one short is refused, exactly enough is not.
    EXPECT_EQ(1u, Import(VisChunk(2, 2, {})));
    EXPECT_NE(nullptr, Vis());
}

TEST_F(MapVisDataTest, ALoadedMapKeepsItsVisDataUntilDestroyed) {
    // Through the loader: a map with the chunk has VisData; one without has none and still loads.
    MapTestInstallDefault();
    MapRecord* current = MapGetCurrent();
    ASSERT_EQ(nullptr, current->visData);
    const MapComponentDesc& row = MapComponentTable[MAP_COMPONENT_VIS_DATA];
    ASSERT_NE(nullptr, row.createDefault);
    const MapTestBytes b = VisChunk(2, 2, {{0, {0.0f, -1.0f, Fill(5)}}});
    EXPECT_EQ(1u, row.import(MAP_CODE_BLOATED, u"map", 0, 0, u32(b.size()), b.data(), nullptr, nullptr, current));
    EXPECT_NE(nullptr, current->visData);
    row.destroy(MAP_CODE_BLOATED, current);
    EXPECT_EQ(nullptr, current->visData);
    MapSetCurrent(nullptr);
}

}  // namespace
