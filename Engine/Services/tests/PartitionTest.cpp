// The grid partition: cell counts, the cell rule, incremental moves, removal and queries.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "Engine/Services/Partition.h"

namespace {

struct Item {
    PartitionNode node;
    int id;
};

std::set<std::pair<u32, u32>> CellsOf(const Item& item) {
    std::set<std::pair<u32, u32>> cells;
    for (PartitionTag* t = item.node.tags; t; t = t->objectNext) cells.insert({t->column, t->row});
    return cells;
}

class PartitionGridTest : public testing::Test {
protected:
    void SetUp() override {
        PartitionConstruct(&m_p);
        m_p.nodeOffset = 0;
        PartitionInitialize(&m_p, {0, 0, 9216, 9216}, 32);  // 3072-unit cells: 3 x 3
    }
    Partition m_p;
};

TEST_F(PartitionGridTest, CellCountsAndRefusals) {
    EXPECT_EQ(m_p.columns, 3u);
    EXPECT_EQ(m_p.rows, 3u);
    // Row 0 is the top.
    EXPECT_EQ(m_p.cells[0].maxY, 9216.0f);
    EXPECT_EQ(m_p.cells[3].maxY, 6144.0f);
    u32 c = 0, r = 0;
    EXPECT_FALSE(PartitionCellsFor({0, 0, 9216, 9216}, 24, &c, &r));
    EXPECT_FALSE(PartitionCellsFor({0, 0, 9216, 9216}, 64, &c, &r));
    EXPECT_FALSE(PartitionCellsFor({0, 0, 256 * 192.0f, 100}, 2, &c, &r));
    EXPECT_TRUE(PartitionCellsFor({0, 0, 255 * 192.0f, 100}, 2, &c, &r));
    EXPECT_EQ(c, 255u);
}

TEST_F(PartitionGridTest, RectToCells) {
    const PartitionCellRect a = PartitionRectToCells(&m_p, {100, 100, 3100, 200});
    EXPECT_EQ(a.x0, 0u);
    EXPECT_EQ(a.x1, 2u);
    EXPECT_EQ(a.y0, 2u);
    EXPECT_EQ(a.y1, 3u);
    const PartitionCellRect out = PartitionRectToCells(&m_p, {10000, 0, 11000, 100});
    EXPECT_EQ(out.x0 | out.y0 | out.x1 | out.y1, 0u);
}

// A rectangle that is not a whole number of cells rounds its cell count; ranges stay inside it.
TEST(PartitionEdgeTest, RangesStayInsideRoundedGrids) {
    Partition p;
    PartitionConstruct(&p);
    PartitionInitialize(&p, {0, 0, 10216, 9216}, 32);
    EXPECT_EQ(p.columns, 3u);
    const PartitionCellRect c = PartitionRectToCells(&p, {5000, 100, 10216, 200});
    EXPECT_EQ(c.x1, 3u);
    Item item{{}, 1};
    PartitionInsertRect(&p, &item, {5000, 100, 10216, 200});
    EXPECT_EQ(CellsOf(item), (std::set<std::pair<u32, u32>>{{1, 2}, {2, 2}}));
    PartitionRemove(&p, &item);
}

TEST_F(PartitionGridTest, IncrementalMovesAndRemoval) {
    Item item{{}, 1};
    const float at[2] = {1536, 1536};
    PartitionInsertRadius(&m_p, &item, at, 100);
    EXPECT_EQ(CellsOf(item), (std::set<std::pair<u32, u32>>{{0, 2}}));
    PartitionTag* kept = item.node.tags;
    // Grow to two columns: the first tag stays.
    PartitionInsertRect(&m_p, &item, {1000, 1000, 4000, 2000});
    EXPECT_EQ(CellsOf(item), (std::set<std::pair<u32, u32>>{{0, 2}, {1, 2}}));
    bool stillThere = false;
    for (PartitionTag* t = item.node.tags; t; t = t->objectNext) stillThere |= t == kept;
    EXPECT_TRUE(stillThere);
    // Query: one occupied cell per covered cell.
    PartitionQueryRect(&m_p, {0, 0, 3, 3});
    EXPECT_EQ(m_p.result.Count(), 2u);
    // Outside: the query leaves the result; the object leaves every cell.
    PartitionQueryRect(&m_p, {5, 0, 9, 3});
    EXPECT_EQ(m_p.result.Count(), 2u);
    PartitionInsertRect(&m_p, &item, {20000, 20000, 21000, 21000});
    EXPECT_TRUE(CellsOf(item).empty());
    EXPECT_EQ(item.node.x1, 0);
    EXPECT_EQ(item.node.word0, 0xFFFFFFFFu);
    PartitionInsertRadius(&m_p, &item, at, 100);
    PartitionRemoveAll(&m_p);
    EXPECT_TRUE(CellsOf(item).empty());
    for (const PartitionCell& c : m_p.cells) EXPECT_EQ(c.tags, nullptr);
}

}  // namespace
