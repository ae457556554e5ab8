// Item timers on the agent engine's server clock, item assignments, and items lying in the world as
// agents of type 4.
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Client/Item/ItemCliInternal.h"
#include "Engine/AgentView/AvApi.h"

using ItemClient::CItem;
using ItemClient::CTimerTable;

namespace {

// Ends an item's assignment when its time on the server clock runs out, and ties items to the
// agents that show them in the world. A timer keeps its entries sorted by due time and is queued
// for the first one; firing pops that entry and calls Expire, which for items clears the
// assignment and destroys the timer. The context's table finds the timer by item id. When a world
// agent appears, its callback stores the agent id in the item, and the assignment code uses that
// id to clear the owner again.
constexpr u32 kWorldItemType = 4;

ItemTimerEntry* FirstEntry(const ItemTimer* timer) {
    return static_cast<ItemTimerEntry*>(ListFirst(&timer->m_entries));
}
ItemTimerEntry* NextEntry(const ItemTimer* timer, const ItemTimerEntry* entry) {
    return static_cast<ItemTimerEntry*>(ListNext(&timer->m_entries, entry));
}

// The queue follows the earliest entry; with none the timer leaves it.
void Reschedule(ItemTimer* timer, const ItemTimerEntry* next) {
    if (next)
        AgTimerSchedule(timer->m_clock, timer, next->m_due);
    else
        AgTimerUnschedule(timer);
}

void FreeEntry(ItemTimerEntry* entry) {
    ListNodeUnlink(&entry->m_link);
    MemFree(entry);
}

// Made by the factory for one agent and freed by that agent's removal notice. The agent id stays 0
// until the creation notice fills it in.
struct WorldItem {
    u32 m_agentId;
    u32 m_itemId;
};

void OnWorldItem(const AgNotification* n) {
    WorldItem* record = static_cast<WorldItem*>(n->record);
    // The set's end: this module ended first, and only the record is left to free.
    if (n->kind == AG_NOTIFY_REMOVED && !PropGetValue(ITEM_CLI_SLOT)) {
        MemFree(record);
        return;
    }
    ItemCliContext* c = ItemCliGetContext();
    if (n->kind == AG_NOTIFY_CREATED) {
        record->m_agentId = n->agentId;
        CItem* item = ItemCliItemFind(c, record->m_itemId);
        // The agent came from the server: an item the client never heard of gets no view.
        if (!item) {
            LogPrintA(2, "ItemCli: world agent %u bound to item %u without a record", n->agentId,
                      record->m_itemId);
            return;
        }
        // From here on the assignment code can reach the view: cancel and expiry test for a
        // nonzero agent id before they reset the owner.
        item->m_agentId = n->agentId;
        AvCreateItemView(n->agentId, record->m_itemId);
        // The assignment may have begun before the agent appeared, so the owner is taken from the
        // value ItemCliAssignStart kept on the timer.
        if (item->m_state & ITEM_STATE_ASSIGNED) {
            ItemCliItemTimer* timer = ItemCliTimerFind(c, item->m_itemId);
            ASSERT_MSG(timer, "ItemCli: assigned item without a timer");
            AvItemSetOwner(n->agentId, timer->m_assignValue);
        }
    } else if (n->kind == AG_NOTIFY_REMOVED) {
        if (CItem* item = ItemCliItemFind(c, record->m_itemId))
            item->m_agentId = 0;
        else
            LogPrintA(2, "ItemCli: world agent %u of item %u without a record removed", n->agentId,
                      record->m_itemId);
        AvDestroyItemView(n->agentId);
        MemFree(record);
    }
}

void WorldItemFactory(u32, u32 itemId, u32 reserved, AgNotifyCallback* outCallback, void** outRecord) {
    ASSERT(reserved == 0);
    WorldItem* record = static_cast<WorldItem*>(MemAlloc(sizeof(WorldItem), 0, "ItemCliWorldItem", __LINE__));
    *record = WorldItem{0, itemId};
    *outCallback = OnWorldItem;
    *outRecord = record;
}

}  // namespace

// ---- Item timers ------------------------------------------------------------------------------------
ItemTimer::ItemTimer(u32 key) : m_clock(&AgGetView(AG_SERVER)->timer) {
    m_key = key;
    ListConstruct(&m_entries, static_cast<i32>(offsetof(ItemTimerEntry, m_link)));
}

ItemTimer::~ItemTimer() {
    // Entries still held are dropped without their cancel actions: ItemTimerDestroy runs those.
    while (ItemTimerEntry* e = FirstEntry(this)) FreeEntry(e);
    ListDestruct(&m_entries);
}

void ItemTimer::Update() {
    ItemTimerFire(this);
}

void ItemTimerAdd(ItemTimer* timer, u32 first, u32 delayMs, u32 second) {
    // A zero delay makes no entry: Expire runs inside this call and may destroy the timer, so a
    // caller must look the timer up again before using it.
    if (delayMs == 0) {
        timer->Expire(first, second);
        return;
    }
    // With the clock at 1000 and a delay of 500 the entry is due at 1500; between entries due at
    // 1200 and 1800 it goes before the 1800 one.
    const u32 due = timer->m_clock->now + delayMs;
    // Before the first entry due no earlier: among equal due times the newest comes first.
    ItemTimerEntry* at = FirstEntry(timer);
    while (at && AgTimeDiff(at->m_due, due) < 0) at = NextEntry(timer, at);
    ItemTimerEntry* entry =
        static_cast<ItemTimerEntry*>(MemAlloc(sizeof(ItemTimerEntry), 0, "ItemTimerEntry", __LINE__));
    entry->m_due = due;
    entry->m_first = first;
    entry->m_second = second;
    ListInit(&entry->m_link);
    ListNodeLink(&timer->m_entries, entry, LIST_LINK_BEFORE, at);
    if (FirstEntry(timer) == entry) AgTimerSchedule(timer->m_clock, timer, due);
}

void ItemTimerFire(ItemTimer* timer) {
    ItemTimerEntry* entry = FirstEntry(timer);
    ASSERT(entry);
    // The entry leaves and the queue moves on before Expire runs, so an action that adds to the
    // timer or destroys it meets a consistent list. With entries due at 100 and 250, the timer is
    // queued for 250 when the first one expires.
    ListNodeUnlink(&entry->m_link);
    Reschedule(timer, FirstEntry(timer));
    const u32 first = entry->m_first, second = entry->m_second;
    MemFree(entry);
    // The action may destroy the timer: nothing of it is touched after.
    timer->Expire(first, second);
}

void ItemTimerRemove(ItemTimer* timer, u32 first) {
    ItemTimerEntry* entry = FirstEntry(timer);
    while (entry && entry->m_first != first) entry = NextEntry(timer, entry);
    if (!entry) return;
    // Must come before the unlink, as the successor is read through this entry's link. Removing a
    // later entry leaves the queue alone, because the head still decides it.
    if (entry == FirstEntry(timer)) Reschedule(timer, NextEntry(timer, entry));
    timer->Cancel(entry->m_first, entry->m_second);
    FreeEntry(entry);
}

// Cancel has to run here and not in the destructor: once ~ItemTimer runs, the derived part with
// its Cancel override is already gone.
void ItemTimerDestroy(ItemTimer* timer) {
    while (ItemTimerEntry* entry = FirstEntry(timer)) {
        timer->Cancel(entry->m_first, entry->m_second);
        FreeEntry(entry);
    }
    delete timer;  // leaves its table and the queue
}

// ---- The item module's timers ------------------------------------------------------------------------
ItemCliItemTimer::ItemCliItemTimer(ItemCliContext* context, u32 itemId)
    : ItemTimer(itemId), m_context(context), m_slot{itemId, {}, this} {
    // The slot is a member of the timer, not a separate allocation, so the destructor must take it
    // out of the table before the timer's memory goes.
    HashAdd(&context->m_timers.m_hash, &m_slot, HashWord(itemId));
}

ItemCliItemTimer::~ItemCliItemTimer() {
    HashRemove(&m_context->m_timers.m_hash, &m_slot);
}

void ItemCliItemTimer::Expire(u32, u32) {
    ItemCliAssignExpired(this);
}

void ItemCliTimerTableInit(CTimerTable* table) {
    HashConstruct(&table->m_hash);
    HashInitialize(&table->m_hash, HASH_NODE_OFFSET(ItemCliTimerSlot, m_node), 8);
}

void ItemCliTimerTableClear(CTimerTable* table) {
    // The loop ends because deleting a timer also removes its slot from the table.
    while (auto* slot = static_cast<ItemCliTimerSlot*>(HashFirst(&table->m_hash)))
        ItemTimerDestroy(slot->m_timer);
}

ItemCliItemTimer* ItemCliTimerFind(ItemCliContext* context, u32 itemId) {
    auto* slot = static_cast<ItemCliTimerSlot*>(HashFindU32(&context->m_timers.m_hash, itemId));
    return slot ? slot->m_timer : nullptr;
}

// ---- Assignments --------------------------------------------------------------------------------------
void ItemCliAssignStart(ItemCliContext* context, u32 durationMs, u32 value, CItem* item) {
    const u32 itemId = item->m_itemId;
    ItemCliItemTimer* timer = ItemCliTimerFind(context, itemId);
    if (!timer) timer = new ItemCliItemTimer(context, itemId);
    // The item must already carry the assigned bit: a zero duration goes straight through Expire
    // to ItemCliAssignExpired, which asserts it.
    ItemTimerAdd(timer, 0, durationMs, 0);
    // A zero duration expired inside the add and took the timer with it: no value to keep.
    if (ItemCliItemTimer* kept = ItemCliTimerFind(context, itemId)) kept->m_assignValue = value;
}

void ItemCliAssignCancel(ItemCliContext* context, CItem* item) {
    ASSERT(item);
    if (!(item->m_state & ITEM_STATE_ASSIGNED)) return;
    if (ItemCliItemTimer* timer = ItemCliTimerFind(context, item->m_itemId)) ItemTimerDestroy(timer);
    if (item->m_agentId) AvItemSetOwner(item->m_agentId, 0);
    item->m_state &= ~ITEM_STATE_ASSIGNED;
}

void ItemCliAssignExpired(ItemCliItemTimer* timer) {
    CItem* item = ItemCliItemFind(timer->m_context, timer->m_slot.m_itemId);
    ASSERT(item && (item->m_state & ITEM_STATE_ASSIGNED));
    if (item->m_agentId) AvItemSetOwner(item->m_agentId, 0);
    item->m_state &= ~ITEM_STATE_ASSIGNED;
    // Comes last because it deletes the timer, whose context and item id were read above; entries
    // still waiting are dropped with it.
    ItemTimerDestroy(timer);
}

// ---- Items in the world ---------------------------------------------------------------------------------
void ItemCliAgentRegister() {
    AgRegisterAgentType(kWorldItemType, WorldItemFactory);
}
