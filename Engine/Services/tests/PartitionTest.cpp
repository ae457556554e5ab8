// The grid partition: cell counts, the cell rule, incremental moves, removal and queries.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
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

std::map<std::pair<u32, u32>, PartitionTag*> TagsOf(const Item& item) {
    std::map<std::pair<u32, u32>, PartitionTag*> tags;
    for (PartitionTag* t = item.node.tags; t; t = t->objectNext) tags[{t->column, t->row}] = t;
    return tags;
}

// Blocks waiting in the tag pool's free list: what a move takes and frees shows in it.
u32 FreeTags(const Partition& p) {
    u32 n = 0;
    for (void* b = p.tagPool.freeHead; b; b = *static_cast<void**>(b)) ++n;
    return n;
}

u32 LiveTags(const Partition& p) {
    u32 n = 0;
    for (const PartitionCell& c : p.cells)
        for (PartitionTag* t = c.tags; t; t = t->cellNext) ++n;
    return n;
}

std::set<std::pair<u32, u32>> Range(u32 x0, u32 y0, u32 x1, u32 y1) {
    std::set<std::pair<u32, u32>> cells;
    for (u32 j = y0; j < y1; ++j)
        for (u32 i = x0; i < x1; ++i) cells.insert({i, j});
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
    const struct {
        PartitionRect rect;
        PartitionCellRect cells;
    } cases[] = {
        {{100, 100, 3100, 200}, {0, 2, 2, 3}},
        {{10000, 0, 11000, 100}, {0, 0, 0, 0}},      // wholly outside
        {{5000, 5000, 20000, 6000}, {1, 1, 3, 2}},   // clipped at the right edge
        {{NAN, 100, 200, 200}, {0, 0, 0, 0}},
        {{100, NAN, 200, 200}, {0, 0, 0, 0}},
        {{100, 100, NAN, 200}, {0, 0, 0, 0}},
        {{100, 100, 200, NAN}, {0, 0, 0, 0}},
        // An infinite square around a finite point covers the grid.
        {{-INFINITY, -INFINITY, INFINITY, INFINITY}, {0, 0, 3, 3}},
    };
    for (const auto& c : cases) {
        const PartitionCellRect got = PartitionRectToCells(&m_p, c.rect);
        EXPECT_EQ(got.x0, c.cells.x0) << c.rect.minX << " " << c.rect.minY;
        EXPECT_EQ(got.y0, c.cells.y0) << c.rect.minX << " " << c.rect.minY;
        EXPECT_EQ(got.x1, c.cells.x1) << c.rect.minX << " " << c.rect.minY;
        EXPECT_EQ(got.y1, c.cells.y1) << c.rect.minX << " " << c.rect.minY;
    }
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

TEST_F(PartitionGridTest, CellRectanglesRowByRowFromTheTop) {
    ASSERT_EQ(m_p.cells.Count(), 9u);
    for (u32 j = 0; j < 3; ++j)
        for (u32 i = 0; i < 3; ++i) {
            const PartitionCell& c = m_p.cells[j * 3 + i];
            EXPECT_EQ(c.minX, 3072.0f * float(i));
            EXPECT_EQ(c.maxX, 3072.0f * float(i + 1));
            EXPECT_EQ(c.maxY, 9216.0f - 3072.0f * float(j));
            EXPECT_EQ(c.minY, 9216.0f - 3072.0f * float(j + 1));
            EXPECT_EQ(c.tags, nullptr);
        }
    EXPECT_EQ(m_p.windowX1, 3u);
    EXPECT_EQ(m_p.windowY1, 3u);
}

void InitGrid(const PartitionRect& rect, u32 cellFactor) {
    Partition p;
    PartitionConstruct(&p);
    PartitionInitialize(&p, rect, cellFactor);
}

TEST(PartitionDeathTest, RefusedGrids) {
    const struct {
        PartitionRect rect;
        u32 cellFactor;
    } cases[] = {
        {{0, 0, 9216, 9216}, 24},         // not a power of two
        {{0, 0, 9216, 9216}, 64},         // above 63
        {{0, 0, 9216, 9216}, 1},          // below 2
        {{0, 0, 256 * 192.0f, 192}, 2},   // 256 columns
        {{0, 0, 192, 256 * 192.0f}, 2},   // 256 rows
        {{0, 0, 4e9f, 192}, 2},           // far past the rounding range
    };
    for (const auto& c : cases) EXPECT_DEATH(InitGrid(c.rect, c.cellFactor), "") << c.cellFactor;
    // Used before its first initialize.
    const PartitionCellRect cells = {0, 0, 1, 1};
    const PartitionRect rect = {0, 0, 1, 1};
    EXPECT_DEATH(
        {
            Partition p;
            PartitionConstruct(&p);
            PartitionQueryRect(&p, cells);
        },
        "");
    EXPECT_DEATH(
        {
            Partition p;
            PartitionConstruct(&p);
            Item item{};
            PartitionInsertRect(&p, &item, rect);
        },
        "");
}

// Counts round half to even, as everywhere in the map code: 2.5 cells give 2, 3.5 give 4.
TEST(PartitionEdgeTest, CellCountsRoundHalfToEven) {
    u32 c = 0, r = 0;
    ASSERT_TRUE(PartitionCellsFor({0, 0, 2.5f * 3072, 3.5f * 3072}, 32, &c, &r));
    EXPECT_EQ(c, 2u);
    EXPECT_EQ(r, 4u);
    EXPECT_FALSE(PartitionCellsFor({0, 0, NAN, 100}, 32, &c, &r));
    EXPECT_FALSE(PartitionCellsFor({100, 0, 0, 100}, 32, &c, &r));
}

TEST_F(PartitionGridTest, SecondInitializeEmptiesEverything) {
    Item a{{}, 1}, b{{}, 2};
    const float at[2] = {3072, 3072};
    PartitionInsertRadius(&m_p, &a, at, 1000);
    PartitionInsertRadius(&m_p, &b, at, 5000);
    a.node.word0 = b.node.word1 = 7;
    PartitionInitialize(&m_p, {0, 0, 6144, 3072}, 32);
    EXPECT_EQ(m_p.columns, 2u);
    EXPECT_EQ(m_p.rows, 1u);
    for (const Item* item : {&a, &b}) {
        EXPECT_EQ(item->node.tags, nullptr);
        EXPECT_EQ(item->node.x0 | item->node.y0 | item->node.x1 | item->node.y1, 0);
        EXPECT_EQ(item->node.word0, 0xFFFFFFFFu);
        EXPECT_EQ(item->node.word1, 0xFFFFFFFFu);
    }
    ASSERT_EQ(m_p.cells.Count(), 2u);
    EXPECT_EQ(m_p.cells[1].minX, 3072.0f);
    EXPECT_EQ(m_p.cells[1].maxY, 3072.0f);
    for (const PartitionCell& c : m_p.cells) EXPECT_EQ(c.tags, nullptr);
}

// Moves change only the cells an object enters or leaves; the pool's free list counts what a move
// takes and frees, and the owner's words show whether the object was removed on the way.
TEST_F(PartitionGridTest, MovesAreIncremental) {
    Item item{{}, 1};
    const float at[2] = {3072, 3072};
    PartitionInsertRadius(&m_p, &item, at, 1000);
    EXPECT_EQ(CellsOf(item), Range(0, 1, 2, 3));
    EXPECT_EQ(LiveTags(m_p), 4u);
    item.node.word0 = 7;

    // One cell to the right: column 0 goes, column 2 comes, column 1 keeps its records.
    auto before = TagsOf(item);
    u32 freeBefore = FreeTags(m_p);
    const float right[2] = {6144, 3072};
    PartitionInsertRadius(&m_p, &item, right, 1000);
    EXPECT_EQ(CellsOf(item), Range(1, 1, 3, 3));
    auto after = TagsOf(item);
    EXPECT_EQ((after[{1, 1}]), (before[{1, 1}]));
    EXPECT_EQ((after[{1, 2}]), (before[{1, 2}]));
    EXPECT_EQ(FreeTags(m_p), freeBefore);
    EXPECT_EQ(LiveTags(m_p), 4u);
    EXPECT_EQ(item.node.word0, 7u);

    // The same rectangle again: nothing taken, nothing freed, the same records.
    before = TagsOf(item);
    PartitionInsertRadius(&m_p, &item, right, 1000);
    EXPECT_EQ(TagsOf(item), before);
    EXPECT_EQ(FreeTags(m_p), freeBefore);

    // Three columns shrink to the middle one: both outer columns are freed.
    PartitionInsertRect(&m_p, &item, {100, 4000, 9000, 5000});
    EXPECT_EQ(CellsOf(item), Range(0, 1, 3, 2));
    before = TagsOf(item);
    freeBefore = FreeTags(m_p);
    PartitionInsertRect(&m_p, &item, {4000, 4000, 5000, 5000});
    EXPECT_EQ(CellsOf(item), Range(1, 1, 2, 2));
    EXPECT_EQ((TagsOf(item)[{1, 1}]), (before[{1, 1}]));
    EXPECT_EQ(FreeTags(m_p), freeBefore + 2);
    EXPECT_EQ(item.node.x0, 1);
    EXPECT_EQ(item.node.x1, 2);

    // Growth around the old rectangle removes and relinks: the owner's words are reset.
    item.node.word0 = 7;
    freeBefore = FreeTags(m_p);
    PartitionInsertRect(&m_p, &item, {100, 100, 9000, 9000});
    EXPECT_EQ(CellsOf(item), Range(0, 0, 3, 3));
    EXPECT_EQ(LiveTags(m_p), 9u);
    EXPECT_EQ(item.node.word0, 0xFFFFFFFFu);

    // A jump to disjoint cells also relinks whole.
    PartitionInsertRect(&m_p, &item, {4000, 4000, 5000, 5000});
    item.node.word0 = 7;
    PartitionInsertRect(&m_p, &item, {7000, 100, 8000, 200});
    EXPECT_EQ(CellsOf(item), Range(2, 2, 3, 3));
    EXPECT_EQ(item.node.word0, 0xFFFFFFFFu);

    // Wholly outside, or NaN: no cells, no tags, the node reset.
    for (const PartitionRect& r : {PartitionRect{20000, 0, 21000, 100}, PartitionRect{NAN, 0, 100, 100}}) {
        PartitionInsertRect(&m_p, &item, {100, 100, 200, 200});
        item.node.word1 = 7;
        PartitionInsertRect(&m_p, &item, r);
        EXPECT_TRUE(CellsOf(item).empty());
        EXPECT_EQ(item.node.x0 | item.node.y0 | item.node.x1 | item.node.y1, 0);
        EXPECT_EQ(item.node.word1, 0xFFFFFFFFu);
        EXPECT_EQ(LiveTags(m_p), 0u);
    }

    // An infinite radius covers every cell.
    PartitionInsertRadius(&m_p, &item, at, INFINITY);
    EXPECT_EQ(CellsOf(item), Range(0, 0, 3, 3));
    PartitionRemove(&m_p, &item);
}

TEST_F(PartitionGridTest, QueryListsOccupiedCellsRowByRow) {
    Item a{{}, 1}, b{{}, 2}, wide{{}, 3};
    PartitionInsertRect(&m_p, &a, {7000, 7000, 7100, 7100});   // (2, 0)
    PartitionInsertRect(&m_p, &b, {100, 100, 200, 200});       // (0, 2)
    PartitionInsertRect(&m_p, &wide, {100, 4000, 5000, 5000});  // (0, 1), (1, 1)
    PartitionQueryRect(&m_p, {0, 0, 3, 3});
    ASSERT_EQ(m_p.result.Count(), 4u);
    EXPECT_EQ(m_p.result[0], &m_p.cells[2]);
    EXPECT_EQ(m_p.result[1], &m_p.cells[3]);
    EXPECT_EQ(m_p.result[2], &m_p.cells[4]);
    EXPECT_EQ(m_p.result[3], &m_p.cells[6]);
    // The wide object is met once in each of its cells.
    u32 meetings = 0;
    for (PartitionCell* c : m_p.result)
        for (PartitionTag* t = c->tags; t; t = t->cellNext) meetings += t->object == &wide;
    EXPECT_EQ(meetings, 2u);
    // A window starting at column 1, row 1 lists only from there; one right of the grid leaves it.
    PartitionQueryRect(&m_p, {1, 1, 3, 3});
    ASSERT_EQ(m_p.result.Count(), 1u);
    EXPECT_EQ(m_p.result[0], &m_p.cells[4]);
    PartitionQueryRect(&m_p, {3, 0, 5, 3});
    EXPECT_EQ(m_p.result.Count(), 1u);
    PartitionRemoveAll(&m_p);
}

}  // namespace
