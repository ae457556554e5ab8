// The market's six lists with their staging list, and the set text table.
#include <utility>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Time.h"
#include "Client/CliFrame.h"
#include "Client/Item/ItemCliInternal.h"

namespace {

// The terminator takes one of the eight places, so a stored text holds at most seven characters
// and a longer one is cut.
constexpr u32 kSetTextRoom = 8;  // characters, terminator included

void BroadcastCount(u32 list, u32 count) {
    const ItemUiPair payload{list, count};
    CliBroadcast(ITEM_UI_MARKET_LIST, payload);
}

// A null text yields an allocated empty string, so after a store all four texts of the cell are
// separate buffers. The count stops at seven, which leaves room for the terminator.
char16_t* CopyBounded(const char16_t* text) {
    u32 n = 0;
    if (text)
        while (n + 1 < kSetTextRoom && text[n]) ++n;
    char16_t* copy = static_cast<char16_t*>(MemAlloc(2 * (n + 1), 0, "ItemCliSetText", __LINE__));
    for (u32 i = 0; i < n; ++i) copy[i] = text[i];
    copy[n] = 0;
    return copy;
}

}  // namespace

// ---- Market ---------------------------------------------------------------------------------------------
void ItemCliMarketAddEntry(ItemCliMarket* market, u32 item, u32 first, u32 second, u32 age) {
    // The age is turned into a point in time, so the entry needs no updating as it gets older: age
    // 60 at clock 1000 is stored as 940.
    market->m_staging.Push(ItemCliMarketEntry{item, first, second, TimeGetSeconds() - age});
}

// Ends a batch: the entries staged by ItemCliMarketAddEntry become the content of one list. The
// list object is created on first use and reused later.
void ItemCliMarketPublish(ItemCliMarket* market, u32 list, u32 value) {
    ASSERT(list < ITEM_MARKET_LISTS);
    ItemCliMarketList*& slot = market->m_lists[list];
    if (slot) {
        // Needed for an empty batch: nothing is moved in below, so the old entries would otherwise
        // stay.
        slot->m_entries.Clear();
        slot->m_value = 0;
    } else {
        slot =
            new (MemAlloc(sizeof(ItemCliMarketList), 0, "ItemCliMarketList", __LINE__)) ItemCliMarketList();
    }
    // The list takes the staging storage itself: no copy of the batch.
    if (market->m_staging.Count()) slot->m_entries = std::move(market->m_staging);
    slot->m_value = value;
    BroadcastCount(list, slot->m_entries.Count());
}

void ItemCliMarketRemoveItem(ItemCliMarket* market, u32 itemId) {
    for (u32 list = 0; list < ITEM_MARKET_LISTS; ++list) {
        ItemCliMarketList* l = market->m_lists[list];
        if (!l) continue;
        Array<ItemCliMarketEntry>& entries = l->m_entries;
        for (u32 i = 0; i < entries.Count(); ++i) {
            if (entries[i].m_item != itemId) continue;
            const u32 before = entries.Count();
            entries.RemoveAtSwap(i);
            BroadcastCount(list, before);
            break;
        }
    }
}

void ItemCliMarketClear(ItemCliMarket* market) {
    for (u32 list = 0; list < ITEM_MARKET_LISTS; ++list) {
        ItemCliMarketList* l = market->m_lists[list];
        if (!l) continue;
        // The list was built with placement new, so its destructor must run by hand before the
        // memory goes back. The slot is null before the broadcast, so listeners no longer find the
        // list.
        l->~ItemCliMarketList();
        MemFree(l);
        market->m_lists[list] = nullptr;
        BroadcastCount(list, 0);
    }
    // Entries staged but not yet published are dropped too.
    market->m_staging.Free();
}

// ---- Set texts ------------------------------------------------------------------------------------------
void ItemCliSetTextStore(ItemCliSetTextTable* table, u32 row, u32 column, const char16_t* text1,
                         const char16_t* text2, const char16_t* text3, const char16_t* text4) {
    ASSERT(row <= ITEM_SET_TEXT_MAX_ROW && column <= 0xFF);
    // Rows grow on demand: storing into row 5 of an empty table makes six rows.
    if (row >= table->m_rows.Count()) table->m_rows.SetCount(row + 1);
    Array<ItemCliSetTextCell>& cells = table->m_rows[row].m_cells;
    if (column >= cells.Count()) cells.SetCount(column + 1, true);
    const char16_t* texts[4] = {text1, text2, text3, text4};
    for (u32 i = 0; i < 4; ++i) {
        // The cell owns its texts, so the old one is freed before the copy replaces it. The source
        // must therefore not be the cell's own text.
        MemFree(cells[column].m_texts[i]);
        cells[column].m_texts[i] = CopyBounded(texts[i]);
    }
}

// The returned pointers still belong to the table and last until that cell is stored again or the
// table is destroyed. A missing cell gives four nulls and 0.
u32 ItemCliSetTextGet(const ItemCliSetTextTable* table, u32 row, u32 column, const char16_t* out[4]) {
    const ItemCliSetTextCell* cell = nullptr;
    if (row < table->m_rows.Count() && column < table->m_rows[row].m_cells.Count())
        cell = &table->m_rows[row].m_cells[column];
    for (u32 i = 0; i < 4; ++i) out[i] = cell ? cell->m_texts[i] : nullptr;
    return cell ? 1 : 0;
}

void ItemCliSetTextDestroy(ItemCliSetTextTable* table) {
    for (u32 r = 0; r < table->m_rows.Count(); ++r) {
        Array<ItemCliSetTextCell>& cells = table->m_rows[r].m_cells;
        // The cells hold raw pointers, so the texts must be freed before the arrays that hold
        // them.
        for (u32 c = 0; c < cells.Count(); ++c)
            for (char16_t* text : cells[c].m_texts) MemFree(text);
    }
    table->m_rows.Free();
}
