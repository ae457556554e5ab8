// The market lists and the set text table against the local test peer on 127.0.0.1: staging and
// publishing, removals by replaced items, the reset, the set texts that items name, and the refused
// messages.
#include "Base/rtl/Time.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/tests/ItemCliTestFixture.h"

namespace {

using clitest::g_heard;
using clitest::Heard;

// Runs from a namespace-scope initialiser, so the environment is registered before the test runner
// starts; GoogleTest owns and deletes it.
testing::Environment* const g_marketDataDir =
    testing::AddGlobalTestEnvironment(new ExeTestDataDirEnvironment);

// The kind sits in bits 20 and up and the value in the 20 bits below: ModifierWord(647, 2) is
// 0x28700002. Nothing is masked, so a value of 1 << 20 or more would change the kind.
constexpr u32 ModifierWord(u32 kind, u32 value) {
    return (kind << 20) | value;
}

Heard Count(u32 list, u32 count) {
    return Heard{ITEM_UI_MARKET_LIST, false, {list, count}};
}

class ItemCliMarketTest : public clitest::ItemCliFixture {
protected:
    std::map<u32, u32> PayloadWords() override { return {{ITEM_UI_MARKET_LIST, 2}}; }

    // The two offsets give every field of an entry its own value, so swapped fields would show:
    // item 12 must come back with 112 and 212.
    void Stage(u32 item, u32 age = 0) { Deliver({345, item, item + 100, item + 200, age}); }
    void Publish(u32 list, u32 value) { Deliver({346, list, value}); }

    // Item ids of a list, in the list's order; empty when the slot is empty.
    std::vector<u32> Items(u32 list, u32* value = nullptr) {
        std::vector<u32> out;
        // Contexts are looked up through the current property set, so each helper reads inside a
        // task and copies out what the test compares later.
        InTask([&] {
            const ItemCliMarketList* l = ItemCliGetContext()->m_market.m_lists[list];
            // Leaves only the lambda: the result stays empty and *value keeps what the caller had
            // in it.
            if (!l) return;
            for (u32 i = 0; i < l->m_entries.Count(); ++i) out.push_back(l->m_entries[i].m_item);
            if (value) *value = l->m_value;
        });
        return out;
    }
    // Tells an empty list from a slot without one, which Items() answers alike.
    bool Exists(u32 list) {
        bool b = false;
        InTask([&] { b = ItemCliGetContext()->m_market.m_lists[list] != nullptr; });
        return b;
    }

    struct Texts {
        u32 result;
        std::vector<std::u16string> texts;  // "(null)" for a null text
    };
    // Copies the texts while still in the task, so a later store or reset cannot change what a
    // test compares. Null becomes "(null)" to keep it apart from an empty text.
    static Texts Read(const char16_t* const out[4], u32 result) {
        Texts t{result, {}};
        for (u32 i = 0; i < 4; ++i) t.texts.push_back(out[i] ? std::u16string(out[i]) : u"(null)");
        return t;
    }
    Texts ItemTexts(u32 item, u32 column) {
        Texts t;
        InTask([&] {
            // Filled beforehand so that an entry the lookup leaves alone reads "x": a failed
            // lookup passes against kNulls only if it wrote all four nulls itself.
            const char16_t* out[4] = {u"x", u"x", u"x", u"x"};
            const u32 r = ItemCliGetItemSetTexts(item, column, out);
            t = Read(out, r);
        });
        return t;
    }
    // Reads the table by row and column directly, where ItemTexts() lets the item choose the row.
    Texts Cell(u32 row, u32 column) {
        Texts t;
        InTask([&] {
            const char16_t* out[4] = {u"x", u"x", u"x", u"x"};
            const u32 r = ItemCliSetTextGet(&ItemCliGetContext()->m_setTexts, row, column, out);
            t = Read(out, r);
        });
        return t;
    }
    void StoreTexts(u32 row, u32 column, const char16_t* a, const char16_t* b, const char16_t* c,
                    const char16_t* d) {
        Deliver({313, row, column, uptr(a), uptr(b), uptr(c), uptr(d)});
    }
};

const std::vector<std::u16string> kNulls = {u"(null)", u"(null)", u"(null)", u"(null)"};

}  // namespace

TEST_F(ItemCliMarketTest, PublishingAnEmptyStagingListEmptiesTheExistingListWithTheNewValue) {
    Connect();
    Stage(5);
    Stage(6);
    Publish(1, 7);
    u32 value = 0;
    EXPECT_EQ(Items(1, &value), (std::vector<u32>{5, 6}));
    EXPECT_EQ(value, 7u);
    g_heard.clear();
    // The first publish used up the staging list, so this one has nothing to hand over: list 1
    // loses items 5 and 6 and its value goes from 7 to 9.
    Publish(1, 9);
    EXPECT_TRUE(Exists(1));
    EXPECT_EQ(Items(1, &value), std::vector<u32>{});
    EXPECT_EQ(value, 9u);
    EXPECT_EQ(g_heard, std::vector<Heard>{Count(1, 0)});
    // A list never published before is made empty.
    g_heard.clear();
    Publish(5, 2);
    EXPECT_TRUE(Exists(5));
    EXPECT_EQ(g_heard, std::vector<Heard>{Count(5, 0)});
}

TEST_F(ItemCliMarketTest, PublishingMovesTheStagingStorageIntoTheList) {
    Connect();
    for (u32 item : {11u, 12u, 13u}) Stage(item);
    const ItemCliMarketEntry* staged = nullptr;
    // Kept only to compare addresses after the publish; it is not dereferenced.
    InTask([&] { staged = ItemCliGetContext()->m_market.m_staging.Data(); });
    ASSERT_NE(staged, nullptr);
    Publish(3, 4);
    InTask([&] {
        const ItemCliMarket& market = ItemCliGetContext()->m_market;
        // The same address as before shows that the storage changed hands and the entries were not
        // copied. Staging must then hold no pointer to it, or two arrays would own one block.
        EXPECT_EQ(market.m_lists[3]->m_entries.Data(), staged);
        EXPECT_EQ(market.m_staging.Count(), 0u);
        EXPECT_EQ(market.m_staging.Data(), nullptr);
        const ItemCliMarketEntry& e = market.m_lists[3]->m_entries[1];
        EXPECT_EQ(e.m_item, 12u);
        EXPECT_EQ(e.m_first, 112u);
        EXPECT_EQ(e.m_second, 212u);
    });
    EXPECT_EQ(g_heard, std::vector<Heard>{Count(3, 3)});
}

TEST_F(ItemCliMarketTest, AnEntryStartsItsAgeBeforeNow) {
    Connect();
    // The handler reads the task's recorded clock, not this thread's: the bounds come from it too.
    u32 before = 0, after = 0, start = 0;
    InTask([&] { before = TimeGetSeconds(); });
    Stage(5, 30);
    InTask([&] {
        start = ItemCliGetContext()->m_market.m_staging[0].m_start;
        after = TimeGetSeconds();
    });
    // The handler's clock reading lies between the two bounds and the age of 30 is taken off it.
    // With bounds of 1000 and 1001 the start must be 970 or 971.
    EXPECT_GE(start, before - 30);
    EXPECT_LE(start, after - 30);
}

// Item 9 sits in lists 1 and 4; each loses one entry (the last moving into its place) and reports
// its count before the removal.
TEST_F(ItemCliMarketTest, AReplacedItemLeavesEveryListItSitsIn) {
    Connect();
    // Code 0 calls the removal directly; 353 and 356 must reach the same result through their
    // messages.
    for (u32 code : {0u, 353u, 356u}) {
        SCOPED_TRACE(code);
        // Each round starts without lists or staged entries, so the counts reported below do not
        // depend on the round before.
        InTask([] { ItemCliContextReset(ItemCliGetContext()); });
        for (u32 item : {5u, 9u, 7u, 9u}) Stage(item);
        Publish(1, 0);
        for (u32 item : {9u, 3u}) Stage(item);
        Publish(4, 0);
        // Gives item 9 a record to be replaced. The reports of the publishes are cleared after it,
        // leaving only those of the removal.
        CompleteItem(9);
        g_heard.clear();
        if (code == 0) {
            InTask([] { ItemCliMarketRemoveItem(&ItemCliGetContext()->m_market, 9); });
        } else if (code == 353) {
            Deliver({353, 9, 0x10, 1, 0, 0, 0, 0, 0, 10});
        } else {
            static const std::u16string name(TextMakeArgs(8u, 7u, u"thing", 0u));
            Deliver({356, 9, 0x10, 1, 0, 0, 0, 0, 0, 10, 0, 1, uptr(name.c_str()), 0});
        }
        // Only one of the two 9s in list 1 goes: 5, 9, 7, 9 becomes 5, 9, 7 and is reported as 4.
        // In list 4 the 3 moves to the front, reported as 2.
        EXPECT_EQ(Items(1), (std::vector<u32>{5, 9, 7}));
        EXPECT_EQ(Items(4), (std::vector<u32>{3}));
        EXPECT_EQ(g_heard, (std::vector<Heard>{Count(1, 4), Count(4, 2)}));
    }
}

TEST_F(ItemCliMarketTest, AReplaceLeavesOtherItemsListedAndTakesAnItemWithoutARecordOut) {
    Connect();
    Stage(5);
    Stage(6);
    Publish(2, 0);
    CompleteItem(8);
    g_heard.clear();
    // Item 8 has a record but is in no list, so the removal finds nothing and reports nothing.
    Deliver({353, 8, 0x10, 1, 0, 0, 0, 0, 0, 10});
    EXPECT_EQ(Items(2), (std::vector<u32>{5, 6}));
    EXPECT_TRUE(g_heard.empty());
    // The client never had a record of item 5: its offer goes all the same.
    Deliver({353, 5, 0x10, 1, 0, 0, 0, 0, 0, 10});
    EXPECT_EQ(Items(2), std::vector<u32>{6});
    EXPECT_EQ(g_heard, std::vector<Heard>{Count(2, 2)});
}

TEST_F(ItemCliMarketTest, TheResetReportsEveryExistingListEmptyAndDropsTheStaging) {
    Connect();
    Publish(0, 1);
    Stage(4);
    Publish(5, 1);
    Stage(6);
    g_heard.clear();
    InTask([] { ItemCliContextReset(ItemCliGetContext()); });
    // Both lists report a count of 0, in slot order, although list 5 still held item 4 when the
    // reset began. Slots that never had a list stay silent.
    EXPECT_EQ(g_heard, (std::vector<Heard>{Count(0, 0), Count(5, 0)}));
    for (u32 list = 0; list < ITEM_MARKET_LISTS; ++list) EXPECT_FALSE(Exists(list)) << list;
    InTask([] { EXPECT_EQ(ItemCliGetContext()->m_market.m_staging.Data(), nullptr); });
}

TEST_F(ItemCliMarketTest, ASetTextCellGrowsItsRowAndCopiesTheFourTexts) {
    Connect();
    EXPECT_EQ(Cell(2, 5).result, 0u);
    EXPECT_EQ(Cell(2, 5).texts, kNulls);
    std::u16string a = u"one", b = u"two", c = u"", d = u"sevenXY";
    StoreTexts(2, 5, a.c_str(), b.c_str(), c.c_str(), d.c_str());
    InTask([] {
        const ItemCliSetTextTable& t = ItemCliGetContext()->m_setTexts;
        // Storing at row 2, column 5 grows the table to rows 0 to 2 and that row to cells 0 to 5.
        // The rows passed over get no cells.
        ASSERT_EQ(t.m_rows.Count(), 3u);
        EXPECT_EQ(t.m_rows[0].m_cells.Count(), 0u);
        ASSERT_EQ(t.m_rows[2].m_cells.Count(), 6u);
        for (u32 col = 0; col < 5; ++col)
            for (const char16_t* text : t.m_rows[2].m_cells[col].m_texts) EXPECT_EQ(text, nullptr);
    });
    const Texts cell = Cell(2, 5);
    EXPECT_EQ(cell.result, 1u);
    EXPECT_EQ(cell.texts, (std::vector<std::u16string>{u"one", u"two", u"", u"sevenXY"}));
    // A grown cell that was never filled answers its four nulls as a cell of the table.
    EXPECT_EQ(Cell(2, 4).result, 1u);
    EXPECT_EQ(Cell(2, 4).texts, kNulls);
    // Column 6 is one past the row's last cell, so the lookup answers 0 and does not grow the row.
    EXPECT_EQ(Cell(2, 6).result, 0u);
    // Storing again replaces the texts.
    StoreTexts(2, 5, u"x", u"y", u"z", u"w");
    EXPECT_EQ(Cell(2, 5).texts, (std::vector<std::u16string>{u"x", u"y", u"z", u"w"}));
}

TEST_F(ItemCliMarketTest, AnItemAnswersTheTextsOfTheSetItsKind647WordNames) {
    Connect();
    CompleteItem(20);  // no kind 647: set 33
    CompleteItem(21, {ModifierWord(647, 2)});
    // Set 33 has not been stored yet, so the item's lookup fails with four nulls, just as a
    // missing cell does.
    EXPECT_EQ(ItemTexts(20, 0).result, 0u);
    EXPECT_EQ(ItemTexts(20, 0).texts, kNulls);
    StoreTexts(2, 5, u"a", u"b", u"c", u"d");
    // The item's modifier word names row 2, and the column comes from the caller.
    const Texts named = ItemTexts(21, 5);
    EXPECT_EQ(named.result, 1u);
    EXPECT_EQ(named.texts, (std::vector<std::u16string>{u"a", u"b", u"c", u"d"}));
    // Filling row 2 does nothing for item 20, whose row is 33. Growing the table to row 2 does not
    // reach it.
    EXPECT_EQ(ItemTexts(20, 0).result, 0u);
    StoreTexts(33, 0, u"e", u"f", u"g", u"h");
    EXPECT_EQ(ItemTexts(20, 0).texts, (std::vector<std::u16string>{u"e", u"f", u"g", u"h"}));
    // The reset leaves the set texts in place.
    InTask([] { ItemCliContextReset(ItemCliGetContext()); });
    EXPECT_EQ(Cell(2, 5).texts, (std::vector<std::u16string>{u"a", u"b", u"c", u"d"}));
}

TEST_F(ItemCliMarketTest, AStoredTextKeepsAtMostItsRoom) {
    Connect();
    InTask([] {
        ItemCliSetTextTable* t = &ItemCliGetContext()->m_setTexts;
        // Goes straight to the store, without message 313, to pass a text over the limit and a
        // null.
        ItemCliSetTextStore(t, 0, 0, u"twelve chars", u"1234567", nullptr, u"");
        const char16_t* out[4];
        ASSERT_EQ(ItemCliSetTextGet(t, 0, 0, out), 1u);
        // Seven characters are kept, so "twelve chars" ends after its space while "1234567" fits
        // whole. The null is stored as an empty text, unlike a cell never filled, which answers
        // null.
        EXPECT_EQ(std::u16string(out[0]), u"twelve ");
        EXPECT_EQ(std::u16string(out[1]), u"1234567");
        EXPECT_EQ(std::u16string(out[2]), u"");
        EXPECT_EQ(std::u16string(out[3]), u"");
    });
}

TEST_F(ItemCliMarketTest, TheLargestSetAnItemCanNameIsStored) {
    Connect();
    // The highest row is still accepted; the refusal test at the end of the file takes the row
    // after it.
    StoreTexts(ITEM_SET_TEXT_MAX_ROW, 255, u"a", u"b", u"c", u"d");
    EXPECT_EQ(Cell(ITEM_SET_TEXT_MAX_ROW, 255).result, 1u);
}

// ---- Refused messages ------------------------------------------------------------------------------
TEST_F(ItemCliMarketTest, APublishWithoutAListSlotIsRefusedBeforeAnyChange) {
    Connect();
    Stage(5);
    // ITEM_MARKET_LISTS is one past the last slot. The slot must be checked before the staging
    // storage is moved, or the staged entry would be lost with the refusal.
    DeliverRefused({346, ITEM_MARKET_LISTS, 1});
    InTask([] {
        const ItemCliMarket& market = ItemCliGetContext()->m_market;
        EXPECT_EQ(market.m_staging.Count(), 1u);
        for (const ItemCliMarketList* l : market.m_lists) EXPECT_EQ(l, nullptr);
    });
    EXPECT_TRUE(g_heard.empty());
}

TEST_F(ItemCliMarketTest, ASetBeyondWhatAnItemCanNameIsRefusedBeforeAnyChange) {
    Connect();
    DeliverRefused({313, ITEM_SET_TEXT_MAX_ROW + 1, 0, uptr(u"a"), uptr(u"b"), uptr(u"c"), uptr(u"d")});
    // The row is checked before the table grows, so a refused set leaves no rows behind.
    InTask([] { EXPECT_EQ(ItemCliGetContext()->m_setTexts.m_rows.Count(), 0u); });
}
