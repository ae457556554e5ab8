// The handlers of the inventory messages. Every rule a message must keep is checked before
// anything changes, so a refused message leaves the inventories as they were.
#include "Client/CliFrame.h"
#include "Client/Item/ItemCliInternal.h"

using ItemClient::CBag;
using ItemClient::CItem;

namespace {

// Applies received inventory messages to the client's inventories, bags and items. Apart from 325
// and 350, a handler resolves the ids in the message through a Lookup, which keeps the first
// broken rule; it refuses if there is one and otherwise goes on to change the state. Two pairs of
// links must stay in step: an item's bag and slot with the bag's slot array, and an item's open
// bag with that bag's item. Items and bags are held by plain pointers, so
// ItemCliInventoryForgetItem clears the references to a record that is about to go.
constexpr u32 BAG_EQUIPMENT = 2;

// What a message names, looked up once; `rule` holds the first rule it breaks.
struct Lookup {
    ItemCliContext* c = ItemCliGetContext();
    const char* rule = nullptr;

    ItemCliInventory* Inventory(u32 owner) {
        ItemCliInventory* inv = ItemCliInventoryFind(&c->m_inventories, owner);
        if (!inv) Break("no inventory for the owner");
        return inv;
    }
    // Zero and ids at or above the cap count as missing and are not looked up. Handlers where an
    // item is optional test for zero or search by themselves, because a miss here breaks a rule.
    CItem* Item(u32 id) {
        CItem* item = id && id < ITEM_CLI_ID_CAP ? ItemCliItemFind(c, id) : nullptr;
        if (!item) Break("no record for the item");
        return item;
    }
    CBag* Bag(u32 id) {
        CBag* bag = ItemCliBagFind(&c->m_bags, id);
        if (!bag) Break("no such bag");
        return bag;
    }
    // A free slot of the bag for the item (a slot that holds the item itself counts as free).
    void Slot(CBag* bag, u32 slot, const CItem* item) {
        if (!bag) return;
        if (slot >= bag->m_slots.Count())
            Break("slot beyond the bag");
        else if (bag->m_slots[slot] && bag->m_slots[slot] != item)
            Break("slot occupied");
        else if (item && item->m_openBag == bag)
            Break("a bag placed in itself");
    }
    // Later rules are still checked but do not replace the first: with no inventory and an
    // occupied slot, the refusal names the inventory.
    void Break(const char* r) {
        if (!rule) rule = r;
    }
};

// Needs both sides to agree: the bag's slot must point back at the item. An item with slot 9 in a
// bag of 5 slots is not placed, whatever its state bit says. Null gives false.
bool Placed(const CItem* item) {
    return item && (item->m_state & ITEM_STATE_PLACED) && item->m_bag &&
           item->m_slot < item->m_bag->m_slots.Count() && item->m_bag->m_slots.Data()[item->m_slot] == item;
}

// Whether a bag of this type and index can be attached to the inventory once `leaving` (the bag
// of the same id, removed first) is gone.
const char* AttachRule(const ItemCliInventory* inv, u32 type, u32 index, const CBag* leaving) {
    // An inventory holds one equipment bag, and the index plays no part for it. A null result
    // means the bag may be attached.
    if (type == BAG_EQUIPMENT)
        return inv->m_equipment && inv->m_equipment != leaving ? "a second equipment bag" : nullptr;
    if (index >= ITEM_BAG_INDICES) return nullptr;
    // A bag sent again for index 3 while it still sits there is itself the leaving one, so the
    // index counts as free; a different bag at 3 breaks the rule.
    return inv->m_bags[index] && inv->m_bags[index] != leaving ? "bag index occupied" : nullptr;
}

// The bag with an id that comes again: detached (with its reports) when attached, then removed.
void RemoveSameId(ItemCliContext* c, CBag* bag) {
    if (!bag) return;
    if (bag->m_inventory) ItemCliInventoryDetachBag(bag->m_inventory, bag);
    ItemCliBagRemove(&c->m_bags, bag);
}

// Shared by four messages: storage picks the storage gold and subtract the sign, so 321 and 322
// add while 336 and 337 take away.
i32 Gold(u32 code, const void* m, bool storage, bool subtract) {
    Lookup l;
    ItemCliInventory* inv = l.Inventory(ItemCliWord(m, 1));
    if (l.rule) return CliRefuse(code, l.rule);
    const u32 amount = ItemCliWord(m, 2);
    // The negation is done unsigned, where it wraps: 50 becomes 0xFFFFFFCE, which reads as -50
    // once signed.
    const i32 signedAmount = i32(subtract ? 0u - amount : amount);
    if (storage)
        ItemCliInventoryAddStorageGold(inv, signedAmount);
    else
        ItemCliInventoryAddGold(inv, signedAmount);
    return 1;
}

}  // namespace

void ItemCliInventoryForgetItem(ItemCliContext* c, CItem* item) {
    if (item->m_bag) {
        ItemCliInventory* inv = item->m_bag->m_inventory;
        // Only a placed item in an attached bag is taken out through the inventory; otherwise the
        // slot is emptied without reports.
        if (inv && Placed(item))
            ItemCliInventoryTakeOut(inv, item);
        else
            ItemCliBagForgetItem(item);
    }
    // The bag outlives its item: it is detached from its inventory and both ends of the link are
    // cleared, so neither points at the other.
    if (CBag* bag = item->m_openBag) {
        if (bag->m_inventory) ItemCliInventoryDetachBag(bag->m_inventory, bag);
        bag->m_item = nullptr;
        item->m_openBag = nullptr;
    }
    // All inventories are searched, not just the one holding the item, because 328 and 338 accept
    // any item with a record without checking whose it is.
    for (void* n = HashFirst(&c->m_inventories.m_hash); n; n = HashNext(&c->m_inventories.m_hash, n)) {
        auto* inv = static_cast<ItemCliInventory*>(n);
        if (inv->m_bundle == item) inv->m_bundle = nullptr;
        for (ItemCliWeaponSet& ws : inv->m_weaponSets) {
            if (ws.m_main == item) ws.m_main = nullptr;
            if (ws.m_offHand == item) ws.m_offHand = nullptr;
        }
    }
}

i32 ItemCliOn319(const MsgRecvEntry*, void*, const void* m) {
    Lookup l;
    ItemCliInventory* inv = l.Inventory(ItemCliWord(m, 1));
    CItem* item = l.Item(ItemCliWord(m, 2));
    CBag* bag = l.Bag(ItemCliWord(m, 3));
    const u32 slot = ItemCliWord(m, 4);
    l.Slot(bag, slot, nullptr);
    if (Placed(item)) l.Break("item already placed");
    if (l.rule) return CliRefuse(319, l.rule);
    ItemCliInventoryPlaceItem(inv, item, bag, slot);
    if (item->m_info.m_itemFlags & ITEM_FLAG_COMPOSITE)
        ItemCliFileTableRequestComposite(&l.c->m_files, item->m_info.m_fileId);
    return 1;
}

i32 ItemCliOn320(const MsgRecvEntry*, void*, const void* m) {
    Lookup l;
    ItemCliInventory* inv = l.Inventory(ItemCliWord(m, 1));
    const u32 type = ItemCliWord(m, 2), given = ItemCliWord(m, 3), bagId = ItemCliWord(m, 4);
    const u32 slots = ItemCliWord(m, 5), itemId = ItemCliWord(m, 6);
    const u32 index = ItemCliBagIndexOfType(type, given);
    // Found before the rules run, so that AttachRule can discount it; it is removed only once the
    // message is accepted.
    CBag* same = ItemCliBagFind(&l.c->m_bags, bagId);
    if (inv)
        if (const char* rule = AttachRule(inv, type, index, same)) l.Break(rule);
    if (l.rule) return CliRefuse(320, l.rule);
    CItem* item = itemId < ITEM_CLI_ID_CAP ? ItemCliItemFind(l.c, itemId) : nullptr;
    // Frees the place that AttachRule already counted as free, so it must come before the new bag
    // is attached.
    RemoveSameId(l.c, same);
    CBag* bag = ItemCliBagCreate(&l.c->m_bags);
    ItemCliBagFill(bag, type, index, bagId, slots, item);
    if (item) item->m_state |= ITEM_STATE_PLACED;
    ItemCliInventoryAttachBag(inv, bag);
    return 1;
}

i32 ItemCliOn321(const MsgRecvEntry*, void*, const void* m) {
    return Gold(321, m, false, false);
}
i32 ItemCliOn322(const MsgRecvEntry*, void*, const void* m) {
    return Gold(322, m, true, false);
}
i32 ItemCliOn336(const MsgRecvEntry*, void*, const void* m) {
    return Gold(336, m, false, true);
}
i32 ItemCliOn337(const MsgRecvEntry*, void*, const void* m) {
    return Gold(337, m, true, true);
}

static i32 Destroy(u32 code, const void* m) {
    Lookup l;
    l.Inventory(ItemCliWord(m, 1));
    if (l.rule) return CliRefuse(code, l.rule);
    ItemCliInventoryDestroy(&l.c->m_inventories, ItemCliWord(m, 1));
    return 1;
}
i32 ItemCliOn323(const MsgRecvEntry*, void*, const void* m) {
    return Destroy(323, m);
}
i32 ItemCliOn326(const MsgRecvEntry*, void*, const void* m) {
    return Destroy(326, m);
}

i32 ItemCliOn324(const MsgRecvEntry*, void*, const void* m) {
    Lookup l;
    ItemCliInventory* inv = l.Inventory(ItemCliWord(m, 1));
    CBag* bag = l.Bag(ItemCliWord(m, 2));
    if (l.rule) return CliRefuse(324, l.rule);
    ItemCliBagCompact(bag);
    if (bag->m_bagType == 1) {
        const ItemUiPair payload{inv->m_ownerId, bag->m_index};
        CliBroadcast(ITEM_UI_BAG_COMPACTED, payload);
    }
    return 1;
}

i32 ItemCliOn325(const MsgRecvEntry*, void*, const void* m) {
    ItemCliContext* c = ItemCliGetContext();
    const u32 owner = ItemCliWord(m, 1);
    // The rule is reversed here: a found inventory refuses the message, so Lookup, which breaks on
    // a missing one, does not fit.
    if (ItemCliInventoryFind(&c->m_inventories, owner)) return CliRefuse(325, "inventory created twice");
    ItemCliInventoryCreate(&c->m_inventories, owner, ItemCliWord(m, 2));
    return 1;
}

i32 ItemCliOn327(const MsgRecvEntry*, void*, const void* m) {
    Lookup l;
    ItemCliInventory* inv = l.Inventory(ItemCliWord(m, 1));
    const u32 index = ItemCliWord(m, 2), bagId = ItemCliWord(m, 3), slots = ItemCliWord(m, 4);
    CItem* item = l.Item(ItemCliWord(m, 5));
    if (l.rule) return CliRefuse(327, l.rule);
    // The item changes from lying in a slot to opening a bag. It leaves its slot before any bag is
    // removed, since the bag with the same id could be the one holding it. It leaves through its
    // holder's inventory, which need not be the one the message names.
    if (item->m_bag) {
        ItemCliInventory* holder = item->m_bag->m_inventory;
        if (holder && Placed(item))
            ItemCliInventoryTakeOut(holder, item);
        else
            ItemCliBagForgetItem(item);
    }
    RemoveSameId(l.c, ItemCliBagFind(&l.c->m_bags, bagId));
    // The index entry is taken as it stands: a bag still there is detached first, with its reports.
    if (index < ITEM_BAG_INDICES && inv->m_bags[index]) ItemCliInventoryDetachBag(inv, inv->m_bags[index]);
    CBag* bag = ItemCliBagCreate(&l.c->m_bags);
    ItemCliBagFill(bag, 1, index, bagId, slots, item);
    item->m_state |= ITEM_STATE_PLACED;
    ItemCliInventoryAttachBag(inv, bag);
    return 1;
}

i32 ItemCliOn328(const MsgRecvEntry*, void*, const void* m) {
    Lookup l;
    ItemCliInventory* inv = l.Inventory(ItemCliWord(m, 1));
    const u32 set = ItemCliWord(m, 2), mainId = ItemCliWord(m, 3), offId = ItemCliWord(m, 4);
    if (set >= ITEM_WEAPON_SETS) l.Break("weapon set above 3");
    // Id 0 means no item for that hand; any other id must have a record.
    CItem* main = mainId ? l.Item(mainId) : nullptr;
    CItem* off = offId ? l.Item(offId) : nullptr;
    if (l.rule) return CliRefuse(328, l.rule);
    ItemCliInventorySetWeaponSet(inv, set, main, off);
    return 1;
}

i32 ItemCliOn329(const MsgRecvEntry*, void*, const void* m) {
    Lookup l;
    ItemCliInventory* inv = l.Inventory(ItemCliWord(m, 1));
    const u32 set = ItemCliWord(m, 2);
    if (set >= ITEM_WEAPON_SETS) l.Break("weapon set above 3");
    if (l.rule) return CliRefuse(329, l.rule);
    ItemCliInventorySelectWeaponSet(inv, set);
    return 1;
}

i32 ItemCliOn330(const MsgRecvEntry*, void*, const void* m) {
    Lookup l;
    ItemCliInventory* inv = l.Inventory(ItemCliWord(m, 1));
    CBag* bag = l.Bag(ItemCliWord(m, 2));
    if (l.rule) return CliRefuse(330, l.rule);
    // The new slot count. Going from 20 to 15 first takes out the items in slots 15 to 19; when
    // the bag grows, the loop does not run.
    const u32 count = ItemCliWord(m, 3);
    // Items in the cut slots leave as 334 takes them out.
    for (u32 s = count; s < bag->m_slots.Count(); ++s) {
        CItem* item = bag->m_slots[s];
        // Items must leave before the resize, or they would keep a slot number beyond the bag. The
        // bag's own inventory is used, and the one in the message only when the bag is detached.
        if (item && Placed(item) && item->m_bag == bag)
            ItemCliInventoryTakeOut(bag->m_inventory ? bag->m_inventory : inv, item);
    }
    ItemCliBagResize(bag, count);
    const ItemUiTriple payload{inv->m_ownerId, bag->m_index, count};
    CliBroadcast(ITEM_UI_BAG_RESIZED, payload);
    return 1;
}

i32 ItemCliOn332(const MsgRecvEntry*, void*, const void* m) {
    Lookup l;
    ItemCliInventory* inv = l.Inventory(ItemCliWord(m, 1));
    CItem* item = l.Item(ItemCliWord(m, 2));
    CBag* bag = l.Bag(ItemCliWord(m, 3));
    const u32 slot = ItemCliWord(m, 4);
    // Passing the item allows a move onto its own slot and refuses one into the bag it opens.
    l.Slot(bag, slot, item);
    if (l.rule) return CliRefuse(332, l.rule);
    ItemCliInventoryMoveItem(inv, item, bag, slot);
    return 1;
}

i32 ItemCliOn333(const MsgRecvEntry*, void*, const void* m) {
    Lookup l;
    ItemCliInventory* inv = l.Inventory(ItemCliWord(m, 1));
    const u32 index = ItemCliWord(m, 2), index2 = ItemCliWord(m, 3);
    if (index > 4 || index2 > 4) l.Break("bag index above 4");
    if (l.rule) return CliRefuse(333, l.rule);
    if (index != index2) ItemCliInventorySwapBags(inv, index, index2);
    return 1;
}

i32 ItemCliOn334(const MsgRecvEntry*, void*, const void* m) {
    Lookup l;
    ItemCliInventory* inv = l.Inventory(ItemCliWord(m, 1));
    const u32 itemId = ItemCliWord(m, 2);
    CItem* item = itemId < ITEM_CLI_ID_CAP ? ItemCliItemFind(l.c, itemId) : nullptr;
    if (l.rule) return CliRefuse(334, l.rule);
    if (!item) return 1;  // an id without a record is ignored
    if (!Placed(item)) return CliRefuse(334, "item not placed");
    // The inventory the bag is attached to takes precedence over the one the message names.
    ItemCliInventoryTakeOut(item->m_bag->m_inventory ? item->m_bag->m_inventory : inv, item);
    return 1;
}

i32 ItemCliOn335(const MsgRecvEntry*, void*, const void* m) {
    Lookup l;
    ItemCliInventory* inv = l.Inventory(ItemCliWord(m, 1));
    CBag* bag = l.Bag(ItemCliWord(m, 2));
    if (bag && inv && bag->m_inventory != inv) l.Break("bag not attached to the owner's inventory");
    if (l.rule) return CliRefuse(335, l.rule);
    ItemCliInventoryDetachBag(inv, bag);
    if (bag->m_item) {
        bag->m_item->m_openBag = nullptr;
        bag->m_item = nullptr;
    }
    return 1;
}

i32 ItemCliOn338(const MsgRecvEntry*, void*, const void* m) {
    Lookup l;
    ItemCliInventory* inv = l.Inventory(ItemCliWord(m, 1));
    const u32 itemId = ItemCliWord(m, 2);
    CItem* item = itemId ? l.Item(itemId) : nullptr;
    if (l.rule) return CliRefuse(338, l.rule);
    ItemCliInventorySetBundle(inv, item);
    return 1;
}

i32 ItemCliOn339(const MsgRecvEntry*, void*, const void* m) {
    Lookup l;
    ItemCliInventory* inv = l.Inventory(ItemCliWord(m, 1));
    CItem* item = l.Item(ItemCliWord(m, 2));
    CItem* item2 = l.Item(ItemCliWord(m, 3));
    if (item && item2 && (!Placed(item) || !Placed(item2))) l.Break("item not placed");
    if (item && item == item2) l.Break("item swapped with itself");
    // If A opens bag X and B lies in X, the swap would put A inside its own bag. Two nulls compare
    // equal here too, but then one item has no bag and the unplaced rule is already recorded.
    if (item && item2 && (item->m_openBag == item2->m_bag || item2->m_openBag == item->m_bag))
        l.Break("a bag placed in itself");
    if (l.rule) return CliRefuse(339, l.rule);
    ItemCliInventorySwapItems(inv, item, item2);
    return 1;
}

i32 ItemCliOn341(const MsgRecvEntry*, void*, const void* m) {
    Lookup l;
    ItemCliInventory* inv = l.Inventory(ItemCliWord(m, 1));
    CItem* item = l.Item(ItemCliWord(m, 2));
    CBag* bag = l.Bag(ItemCliWord(m, 3));
    const u32 slot = ItemCliWord(m, 4);
    CBag* open = item ? item->m_openBag : nullptr;
    // The order of these tests matters: m_bags is indexed only once the inventory is known to
    // exist and the index to be within 0 to 4.
    if (item && (!open || open->m_index > 4 || !inv || inv->m_bags[open->m_index] != open))
        l.Break("the item opens no bag at index 0..4");
    l.Slot(bag, slot, nullptr);
    if (item && open == bag) l.Break("a bag placed in itself");
    if (l.rule) return CliRefuse(341, l.rule);
    // Undoes what 327 set up: the bag comes off its index and both links are cut before the item
    // goes back into a slot.
    ItemCliInventoryDetachBagAt(inv, open);
    open->m_item = nullptr;
    item->m_openBag = nullptr;
    ItemCliInventoryPlaceItem(inv, item, bag, slot);
    return 1;
}

i32 ItemCliOn350(const MsgRecvEntry*, void*, const void* m) {
    ItemCliContext* c = ItemCliGetContext();
    const u32 owner = ItemCliWord(m, 1);
    ItemCliInventory* inv = ItemCliInventoryFind(&c->m_inventories, owner);
    if (!inv || !inv->m_details) return 1;  // nobody asked: ignored
    ItemCliOwnerDetails* d = inv->m_details;
    // At most seven entries are read, whatever count the message gives.
    const u32 count = ItemCliWord(m, 2) < 7 ? ItemCliWord(m, 2) : 7;
    d->m_count = count;
    for (u32 e = 0; e < count; ++e) {
        // An entry spans seven words, the first starting at word 3: entry 2 runs from word 17 to
        // word 23.
        const u32 w = 3 + 7 * e;
        u32* entry = d->m_entries[e];
        entry[0] = ItemCliWord(m, w);
        entry[1] = ItemCliWord(m, w + 1);
        // The wire carries three upgrade ids: a larger count is kept as 3.
        const u32 upgrades = ItemCliWord(m, w + 2) < 3 ? ItemCliWord(m, w + 2) : 3;
        entry[2] = upgrades;
        // Upgrade places past the count are not written here, so readers must go by entry[2].
        for (u32 u = 0; u < upgrades; ++u) entry[3 + u] = ItemCliWord(m, w + 3 + u);
        entry[6] = ItemCliWord(m, w + 6);
    }
    // Set before the broadcast, so a listener that reads the details at once finds them complete.
    d->m_received = 1;
    const ItemUiItem payload{owner};
    CliBroadcast(ITEM_UI_OWNER_DETAILS, payload);
    return 1;
}
