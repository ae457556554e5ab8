// Map markers on the compass: visibility, atlas cells, alpha, and picking by compass and world point.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Game/Compass/CompassMarker.h"

namespace {

// Drives CompassMarkers with made-up markers and checks its table, atlas pages, vertices and
// picks. The tests fill one global world, which the callbacks of the marker source read, and then
// construct CompassMarkers, so the world must be ready before the constructor runs. Layout and
// Update follow where positions or vertices are wanted, and the tests then read the object's
// members directly. The fixture resets the world and installs the source before each test.
struct CmkWorld {
    std::vector<CompassMarkerRecord> markers;
    u32 width = 4, height = 4;
    std::vector<u32> bits = {0};
    bool revealed = false;
    float worldRect[4] = {0, 0, 128, 128};  // texels
    float mapRect[4] = {0, 0, 12288, 12288};
    // Counts the calls to the icon copy callback, including those that report failure because
    // iconsLoad is false.
    u32 copies = 0;
    bool iconsLoad = true;
};
CmkWorld g_cmk;

const CompassMarkerSource kCmkSource = {
    [](u32 id, CompassMarkerRecord* out) {
        for (const auto& m : g_cmk.markers)
            if (m.id == id) return *out = m, true;
        return false;
    },
    [](u32* cursor, CompassMarkerRecord* out) {
        if (*cursor >= g_cmk.markers.size()) return false;
        *out = g_cmk.markers[(*cursor)++];
        return true;
    },
    [](u32* w, u32* h, const u32** words, u32* n) {
        *w = g_cmk.width, *h = g_cmk.height, *words = g_cmk.bits.data(), *n = static_cast<u32>(g_cmk.bits.size());
    },
    [] { return g_cmk.revealed; },
    [](float out[4]) { std::copy(g_cmk.worldRect, g_cmk.worldRect + 4, out); },
    [](float out[4]) { std::copy(g_cmk.mapRect, g_cmk.mapRect + 4, out); },
    [](u32, u32, u32) { return ++g_cmk.copies, g_cmk.iconsLoad; },
};

const CompassSquare kCmkSquare = CompassGetSquare(110, 121, nullptr);
const float kCmkCentre[2] = {0, 0};
const float kCmkDir[2] = {1, 0};

class CompassMarkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_cmk = CmkWorld{};
        CompassSetMarkerSourceForTest(&kCmkSource);
    }
    void TearDown() override { CompassSetMarkerSourceForTest(nullptr); }
    static const CompassMarkerEntry& Entry(const CompassMarkers& m, u32 id) { return m.m_table.at(id); }
};

// 12288 world units cover 128 texels, so a texel is 96 units and 960 / 96 = 10. Texel y counts
// down from the top edge, hence 12288 - 960. A 4 x 4 grid over 128 texels has cells of 32, so
// texel 100 falls in cell 3. The fifth field decides the case: 0 is not for the compass, 2 needs
// exploration, 3 does not.
TEST_F(CompassMarkerTest, CompassFlagExplorationAndCells) {
    // Marker 1 lies at texel (10, 10): cell (0, 0), bit 0. Marker 3 at texel (100, 100): cell (3, 3).
    g_cmk.markers = {{1, 960, 12288 - 960, 0, 2, 500, nullptr},
                     {2, 960, 12288 - 960, 0, 0, 501, nullptr},
                     {3, 9600, 12288 - 9600, 0, 3, 502, nullptr}};
    CompassMarkers m(1);
    EXPECT_EQ(Entry(m, 2).cell, COMPASS_MARKER_NO_CELL);  // not for the compass: no cell
    EXPECT_FALSE(Entry(m, 2).visible);
    EXPECT_NE(Entry(m, 1).cell, COMPASS_MARKER_NO_CELL);  // icon copied, not yet drawn
    EXPECT_FALSE(Entry(m, 1).visible);
    EXPECT_TRUE(Entry(m, 3).visible);  // shown regardless of exploration
    EXPECT_EQ(g_cmk.copies, 2u);
    g_cmk.bits[0] = 1;
    m.ExploredChanged();
    EXPECT_TRUE(Entry(m, 1).visible);
    EXPECT_EQ(g_cmk.copies, 2u);  // not copied again
    // A refreshed marker keeps its cell; an id no longer held refreshes nothing.
    const u32 cell = Entry(m, 1).cell;
    m.Refresh(1);
    EXPECT_EQ(Entry(m, 1).cell, cell);
    m.Refresh(40);
    // Slots run from id 0 to the highest id held, here 3, which makes four; refreshing the unknown
    // id 40 must not grow the table.
    EXPECT_EQ(m.m_table.size(), 4u);
}

TEST_F(CompassMarkerTest, GridOfWidthZeroAndCellsOutsideTheGrid) {
    // x = -50000 is about texel -521, left of the grid, so even a bitmap with every bit set cannot
    // reveal marker 2.
    g_cmk.markers = {{1, 960, 12288 - 960, 0, 2, 500, nullptr}, {2, -50000, 50000, 0, 2, 500, nullptr}};
    g_cmk.bits = {0xFFFFFFFFu};
    {
        CompassMarkers m(1);
        EXPECT_TRUE(Entry(m, 1).visible);
        EXPECT_FALSE(Entry(m, 2).visible);  // outside the grid: unexplored
    }
    // A grid of width zero turns the exploration test off, so the marker outside the grid shows as
    // well.
    g_cmk.width = 0;
    CompassMarkers m(1);
    EXPECT_TRUE(Entry(m, 1).visible);
    EXPECT_TRUE(Entry(m, 2).visible);
    // Bits past the end of the array count as clear.
    g_cmk.width = 64, g_cmk.height = 64, g_cmk.bits = {0xFFFFFFFFu};
    // 64 cells over 128 texels are 2 texels wide, so texel 100 lies in cell 50. Its bit is 50 * 64
    // + 50 = 3250, far past the 32 bits supplied.
    g_cmk.markers = {{1, 9600, 12288 - 9600, 0, 2, 500, nullptr}};
    CompassMarkers past(1);
    EXPECT_FALSE(Entry(past, 1).visible);
}

TEST_F(CompassMarkerTest, SeventeenMarkersUseTwoPages) {
    for (u32 i = 1; i <= 17; ++i) g_cmk.markers.push_back({i, 100.0f * i, 0, 0, 3, 500, nullptr});
    CompassMarkers m(1);
    EXPECT_EQ(m.m_cellsUsed, 17u);
    EXPECT_EQ(m.m_pages, 2u);
    m.Layout(kCmkSquare);
    m.Update(kCmkCentre, kCmkDir);
    ASSERT_EQ(m.m_pageVertices.size(), 2u);
    // A page holds 16 cells and a marker takes four vertices, so the first page is full with 64.
    EXPECT_EQ(m.m_pageVertices[0].size(), 64u);
    EXPECT_EQ(m.m_pageVertices[1].size(), 4u);
    EXPECT_EQ(m.m_pageIndices[1].size(), 6u);
    // Cell 16 is the first of page 1: texels (0, 0)-(32, 32).
    EXPECT_EQ(m.m_pageVertices[1][3].u, 0.25f);
    EXPECT_EQ(m.m_pageVertices[1][3].v, 0.25f);
}

TEST_F(CompassMarkerTest, AtlasStopsAtSixtyFourPages) {
    for (u32 i = 1; i <= 1025; ++i) g_cmk.markers.push_back({i, 10.0f * (i % 100), 0, 0, 3, 500, nullptr});
    CompassMarkers m(1);
    // 64 pages of 16 cells give 1024; the marker after that stays in the table without a cell and
    // gets no quad.
    EXPECT_EQ(m.m_cellsUsed, 1024u);
    EXPECT_EQ(m.m_pages, 64u);
    EXPECT_TRUE(m.m_atlasFullLogged);
    EXPECT_EQ(Entry(m, 1025).cell, COMPASS_MARKER_NO_CELL);
    m.Layout(kCmkSquare);
    m.Update(kCmkCentre, kCmkDir);
    size_t quads = 0;
    for (const auto& page : m.m_pageVertices) quads += page.size() / 4;
    EXPECT_EQ(quads, 1024u);
    // Ids from 65,536 up never reach the table.
    g_cmk.markers = {{70000, 0, 0, 0, 3, 500, nullptr}};
    CompassMarkers big(1);
    EXPECT_TRUE(big.m_table.empty());
}

TEST_F(CompassMarkerTest, AlphaByDistance) {
    struct Case {
        float r;
        u32 alpha;
    };
    // The ramps meet the plateaus: 0.1015625 * 1556.677 = 158.1, and (0.40625 - 0.328125) *
    // 424.31992 + 158.1 = 191.25, so rounding down gives 158 and 191 at the joints.
    const Case cases[] = {
        {0.5f, 191},
        {0.2f, 158},
        {0.1015625f, 158},
        {0.36f, static_cast<u32>(std::floor((0.36f - 0.328125f) * 424.31992f + 158.1f))},
        {0.40625f, static_cast<u32>(std::floor((0.40625f - 0.328125f) * 424.31992f + 158.1f))},
        {0.05f, static_cast<u32>(std::floor(0.05f * 1556.677f))},
        {0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(CompassMarkers::Alpha(c.r), c.alpha) << c.r;
    // Drawn: beyond the rim clamped at 191, hovered fully opaque; a position that is not finite is skipped.
    g_cmk.markers = {{1, 6000, 0, 0, 3, 500, nullptr},
                     {2, 2000, 0, 0, 3, 500, nullptr},
                     {3, std::numeric_limits<float>::infinity(), 0, 0, 3, 500, nullptr}};
    CompassMarkers m(1);
    m.Layout(kCmkSquare);
    m.SetHovered(2);
    m.Update(kCmkCentre, kCmkDir);
    ASSERT_EQ(m.m_pageVertices[0].size(), 8u);
    EXPECT_EQ(m.m_pageVertices[0][0].color >> 24, 191u);
    EXPECT_EQ(m.m_pageVertices[0][4].color >> 24, 255u);
    // 6000 units ahead would be 0.54 of the square from the centre; held at the rim radius 0.40625
    // it lands at 0.5 + 0.40625 = 0.90625, and the square starts 11 down.
    EXPECT_NEAR(Entry(m, 1).y, 0.90625f * 110 + 11, 1e-3f);
}

TEST_F(CompassMarkerTest, PickingTieRules) {
    // Markers 1 and 2 at the same place; 3 elsewhere.
    g_cmk.markers = {{1, 1000, 0, 0, 3, 500, nullptr}, {2, 1000, 0, 0, 3, 500, nullptr},
                     {3, -2000, 0, 0, 3, 500, nullptr}};
    CompassMarkers m(1);
    m.Layout(kCmkSquare);
    m.Update(kCmkCentre, kCmkDir);
    const CompassMarkerEntry& e = Entry(m, 1);
    float pos[2];
    EXPECT_EQ(m.PickAtPoint(e.x + 3, e.y, pos), 1u);  // the first of equal distances
    EXPECT_EQ(pos[0], e.x);
    // Within 0.046875 of the square's height (110): 5.15625 units.
    EXPECT_EQ(m.PickAtPoint(e.x + 5.1f, e.y), 1u);
    EXPECT_EQ(m.PickAtPoint(e.x + 5.2f, e.y), 0u);
    const float near[2] = {1300, 0}, far[2] = {1600, 0};
    // This query is 300 units from both markers, and the next one, 600 away, finds nothing. The
    // last is 400 and 300 off marker 3, so 500 away, and still picks it.
    EXPECT_EQ(m.PickNearWorld(near), 2u);  // the later of equal distances
    EXPECT_EQ(m.PickNearWorld(far), 0u);
    const float by3[2] = {-2400, 300};
    EXPECT_EQ(m.PickNearWorld(by3), 3u);
}

}  // namespace
