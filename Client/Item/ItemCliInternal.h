// What the item module's files share among themselves: reading the received message structure and
// the handlers of the inventory messages.
#pragma once
#include <cstring>

#include "Client/Item/ItemCliApi.h"
#include "Engine/Agent/AgInternal.h"
#include "Net/Msg/MsgApi.h"

inline u32 ItemCliWord(const void* message, u32 index) { return MsgFields(message).Word(index); }

i32 ItemCliOn319(const MsgRecvEntry*, void*, const void* m);
i32 ItemCliOn320(const MsgRecvEntry*, void*, const void* m);
i32 ItemCliOn321(const MsgRecvEntry*, void*, const void* m);
i32 ItemCliOn322(const MsgRecvEntry*, void*, const void* m);
i32 ItemCliOn323(const MsgRecvEntry*, void*, const void* m);
i32 ItemCliOn324(const MsgRecvEntry*, void*, const void* m);
i32 ItemCliOn325(const MsgRecvEntry*, void*, const void* m);
i32 ItemCliOn326(const MsgRecvEntry*, void*, const void* m);
i32 ItemCliOn327(const MsgRecvEntry*, void*, const void* m);
i32 ItemCliOn328(const MsgRecvEntry*, void*, const void* m);
i32 ItemCliOn329(const MsgRecvEntry*, void*, const void* m);
i32 ItemCliOn330(const MsgRecvEntry*, void*, const void* m);
i32 ItemCliOn332(const MsgRecvEntry*, void*, const void* m);
i32 ItemCliOn333(const MsgRecvEntry*, void*, const void* m);
i32 ItemCliOn334(const MsgRecvEntry*, void*, const void* m);
i32 ItemCliOn335(const MsgRecvEntry*, void*, const void* m);
i32 ItemCliOn336(const MsgRecvEntry*, void*, const void* m);
i32 ItemCliOn337(const MsgRecvEntry*, void*, const void* m);
i32 ItemCliOn338(const MsgRecvEntry*, void*, const void* m);
i32 ItemCliOn339(const MsgRecvEntry*, void*, const void* m);
i32 ItemCliOn341(const MsgRecvEntry*, void*, const void* m);
i32 ItemCliOn350(const MsgRecvEntry*, void*, const void* m);
// A record about to go takes itself out of its bag and lets go of the bag it opens.
void ItemCliInventoryForgetItem(ItemCliContext* context, ItemClient::CItem* item);
// An item leaves the slot of a (detached) bag that still holds it, without reports.
void ItemCliBagForgetItem(ItemClient::CItem* item);

// ---- Item timers ------------------------------------------------------------------------------------
// A timed object of the agent engine's server view holding entries sorted by due time (earliest
// first); the queue runs it at its earliest entry.
struct ItemTimerEntry {
    u32 m_due;  // server-view milliseconds
    u32 m_first;
    u32 m_second;
    ListLink m_link;
};

class ItemTimer : public AgTimerItem {
public:
    explicit ItemTimer(u32 key);
    ~ItemTimer() override;
    void Update() override;  // fire
    virtual void Expire(u32 first, u32 second) = 0;
    virtual void Cancel(u32 first, u32 second) = 0;

    AgTimer* m_clock;
    ListHead m_entries;
};

void ItemTimerAdd(ItemTimer* timer, u32 first, u32 delayMs, u32 second);
void ItemTimerFire(ItemTimer* timer);
void ItemTimerRemove(ItemTimer* timer, u32 first);
void ItemTimerDestroy(ItemTimer* timer);

class ItemCliItemTimer;
// A timer's element of the timer table (the key first, as the table's lookup reads it).
struct ItemCliTimerSlot {
    u32 m_itemId;
    HashNode m_node;
    ItemCliItemTimer* m_timer;
};

// The timer of one assigned item, linked in its context's timer table.
class ItemCliItemTimer final : public ItemTimer {
public:
    ItemCliItemTimer(ItemCliContext* context, u32 itemId);
    ~ItemCliItemTimer() override;
    void Expire(u32 first, u32 second) override;
    void Cancel(u32, u32) override {}

    ItemCliContext* m_context;
    ItemCliTimerSlot m_slot;  // m_slot.m_itemId is the item id
    u32 m_assignValue = 0;
};

ItemCliItemTimer* ItemCliTimerFind(ItemCliContext* context, u32 itemId);  // null when none
void ItemCliAssignExpired(ItemCliItemTimer* timer);
