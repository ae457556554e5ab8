// What the item module's files share among themselves: reading the received message structure and
// the handlers of the inventory messages.
#pragma once
#include <cstring>

#include "Client/Item/ItemCliApi.h"

inline u32 ItemCliWord(const void* message, u32 index) {
    u32 v;
    std::memcpy(&v, static_cast<const u8*>(message) + 4 * index, 4);
    return v;
}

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
