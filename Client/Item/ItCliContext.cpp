// The item module's context in slot 16 and its registration.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Client/CliFrame.h"
#include "Client/Item/ItemCliApi.h"

#include <new>

// Ties the item module's message tables and its context to slot 16. Registration hands over the
// create and destroy functions. Creation sets up the tables and then runs the same reset that
// later empties them; destruction resets once more before it frees what the reset leaves.
void ItemCliRegister() {
    CliRegisterModule(ItemCliSendTable, ItemCliRecvTable, ITEM_CLI_SLOT, ItemCliContextCreate, ItemCliContextDestroy);
}

void ItemCliUnregister() {
    CliUnregisterModule(ItemCliSendTable, ItemCliRecvTable);
}

void* ItemCliContextCreate() {
    void* block = MemAlloc(sizeof(ItemCliContext), MEM_FLAG_ZERO, "ItCliContext", __LINE__);
    ItemCliContext* c = ::new (block) ItemCliContext();
    ItemCliFileTableInit(&c->m_files);
    ItemCliTimerTableInit(&c->m_timers);
    ItemCliInventoryTableInit(&c->m_inventories);
    ItemNameBuilderInit(&c->m_names);
    ItemCliAgentRegister();
    // Comes after the table set-up because the reset walks those tables.
    ItemCliContextReset(c);
    return c;
}

void ItemCliContextDestroy(void* context) {
    if (!context) return;
    ItemCliContext* c = static_cast<ItemCliContext*>(context);
    // Empties the tables while their hashes and pools still exist; the calls below take those
    // away.
    ItemCliContextReset(c);
    // The set texts outlive the resets: only the context's end frees them.
    ItemCliSetTextDestroy(&c->m_setTexts);
    HashDestroy(&c->m_timers.m_hash);
    ItemNameBuilderFree(&c->m_names);
    ItemCliInventoryTableDestroy(&c->m_inventories);
    PoolDestroy(&c->m_items.m_pool);
    ItemCliFileTableDestroy(&c->m_files);
    ItemCliBagTableDestroy(&c->m_bags);
    // The object was built by placement new in a MemAlloc block, so its destructor must be called
    // by hand before the block is freed.
    c->~ItemCliContext();
    MemFree(c);
}

ItemCliContext* ItemCliGetContext() {
    return static_cast<ItemCliContext*>(CliGetContext(ITEM_CLI_SLOT, "ItemCli: no item context"));
}

void ItemCliContextReset(ItemCliContext* c) {
    ItemCliInventoryTableClear(&c->m_inventories);
    ItemCliBagRemoveAll(&c->m_bags);
    ItemCliItemDestroyAll(&c->m_items, c);
    ItemCliFileTableClear(&c->m_files);
    for (Array<u32>& list : c->m_itemLists) list.Free();
    ItemCliTimerTableClear(&c->m_timers);
    ItemCliMarketClear(&c->m_market);
}
