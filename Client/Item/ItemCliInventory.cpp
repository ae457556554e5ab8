// Bags, inventories and equipment: the bag table, the inventory table and the operations that the
// inventory messages run, with their UI reports, and the window queries on them.
#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Client/CliFrame.h"
#include "Client/Item/ItemCliInternal.h"

using ItemClient::CBag;
using ItemClient::CBagTable;
using ItemClient::CInventoryTable;
using ItemClient::CItem;

namespace {

// These values are the bag types passed to ItemCliBagFill. BAG_UNFILLED marks a bag fresh from
// ItemCliBagCreate until its real type is set. The type decides which UI reports a bag causes and
// whether it goes into m_equipment or m_bags.
enum : u32 {
    BAG_CARRIED = 1,
    BAG_EQUIPMENT = 2,
    BAG_SINGLE = 3,
    BAG_STORAGE = 4,
    BAG_SINGLE5 = 5,
    BAG_UNFILLED = 7,
};

// Equipment is left out because it is reported through its own equipped and unequipped messages.
// An unfilled bag reports nothing.
bool ReportsItems(const CBag* bag) {
    return bag->m_bagType == BAG_CARRIED || bag->m_bagType == BAG_SINGLE || bag->m_bagType == BAG_STORAGE ||
           bag->m_bagType == BAG_SINGLE5;
}

u32 Owner(const ItemCliInventory* inv) {
    return inv ? inv->m_ownerId : 0;
}

// Returns null alike for no equipment bag, a slot past its end and an empty slot, so callers need
// a single null check.
CItem* EquipmentSlot(const ItemCliInventory* inv, u32 slot) {
    const CBag* e = inv->m_equipment;
    return e && slot < e->m_slots.Count() ? e->m_slots.Data()[slot] : nullptr;
}

// The active flag is worked out at the moment of the report, so the inventory must already be in
// its new state when this runs.
void ReportEquipped(ItemCliInventory* inv, CItem* item) {
    const ItemUiQuad payload{Owner(inv), item->m_itemId, item->m_slot, ItemCliInventoryIsActive(inv, item)};
    CliBroadcast(ITEM_UI_EQUIPPED, payload);
}

// The other weapon position of `slot`, reported again.
void ReportOtherPosition(ItemCliInventory* inv, u32 slot) {
    // The guard also keeps the subtraction in range: slot 0 gives 1 and slot 1 gives 0, while slot
    // 2 would wrap around as unsigned. The repeat is needed because whether one position is active
    // can depend on the item in the other.
    if (slot > 1) return;
    if (CItem* other = EquipmentSlot(inv, 1 - slot)) ReportEquipped(inv, other);
}

// The current weapon set follows the two weapon positions of the equipment. A server that sized
// the equipment below two slots leaves the missing one empty.
void RefreshCurrentSet(ItemCliInventory* inv) {
    ItemCliInventorySetWeaponSet(inv, inv->m_currentWeaponSet, EquipmentSlot(inv, 0), EquipmentSlot(inv, 1));
}

void ReportDetachedItems(ItemCliInventory* inv, CBag* bag) {
    // Carried bags alone announce their removal, matching ItemCliInventoryAttachBag, which
    // announces the same type alone.
    if (bag->m_bagType != BAG_CARRIED) return;
    for (u32 s = 0; s < bag->m_slots.Count(); ++s) {
        if (CItem* item = bag->m_slots[s]) {
            const ItemUiQuad payload{Owner(inv), item->m_itemId, bag->m_index, s};
            CliBroadcast(ITEM_UI_ITEM_REMOVED, payload);
        }
    }
    // The bag is reported last, after each of its items, the reverse of the order used when it is
    // attached.
    const ItemUiPair payload{Owner(inv), bag->m_index};
    CliBroadcast(ITEM_UI_BAG_REMOVED, payload);
}

// Empties the inventory without sending UI reports. Item records survive, unplaced and without a
// bag, while the bags themselves are destroyed. The inventory object stays allocated;
// ItemCliInventoryDestroy frees it afterwards.
void ClearInventory(ItemCliContext* c, ItemCliInventory* inv) {
    CBag* bags[ITEM_BAG_INDICES + 1];
    std::memcpy(bags, inv->m_bags, sizeof inv->m_bags);
    // The equipment bag takes the extra last element, so one loop handles it together with the
    // indexed bags.
    bags[ITEM_BAG_INDICES] = inv->m_equipment;
    for (CBag* bag : bags) {
        if (!bag) continue;
        for (u32 s = 0; s < bag->m_slots.Count(); ++s) {
            if (CItem* item = bag->m_slots[s]) {
                item->m_state &= ~ITEM_STATE_PLACED;
                item->m_bag = nullptr;
                item->m_slot = 0;
                bag->m_slots[s] = nullptr;
            }
        }
        bag->m_filled = 0;
        bag->m_inventory = nullptr;
        // This frees the bag, so nothing may touch it afterwards. The pointers left in m_bags and
        // m_equipment are cleared right after the loop.
        ItemCliBagRemove(&c->m_bags, bag);
    }
    std::memset(inv->m_bags, 0, sizeof inv->m_bags);
    inv->m_equipment = nullptr;
    inv->m_bundle = nullptr;
    inv->m_storageBagCount = 0;
    inv->m_currentWeaponSet = 0;
    inv->m_notOwn = 0;
    inv->m_goldCharacter = 0;
    inv->m_goldStorage = 0;
    std::memset(inv->m_weaponSets, 0, sizeof inv->m_weaponSets);
    MemFree(inv->m_details);
    inv->m_details = nullptr;
}

ItemCliInventory* Own() {
    ItemCliInventory* inv = ItemCliGetContext()->m_inventories.m_own;
    ASSERT_MSG(inv, "ItemCli: no own inventory");
    return inv;
}

// An index equal to ITEM_BAG_INDICES is accepted and gives null, which the queries below answer as
// a missing bag. Anything larger asserts.
CBag* OwnBagAt(u32 index) {
    ASSERT(index <= ITEM_BAG_INDICES);
    return index < ITEM_BAG_INDICES ? Own()->m_bags[index] : nullptr;
}

// For callers that require the item to exist. ItemCliGetItemOwner does its own lookup instead,
// because it answers 0 for an unknown item.
CItem* Record(u32 itemId) {
    CItem* item = ItemCliItemFind(ItemCliGetContext(), itemId);
    ASSERT_MSG(item, "ItemCli: no record for the item");
    return item;
}

ItemCliInventory* OwnerInventory(u32 owner) {
    ItemCliInventory* inv = ItemCliInventoryFind(&ItemCliGetContext()->m_inventories, owner);
    ASSERT_MSG(inv, "ItemCli: the owner has no inventory");
    return inv;
}

}  // namespace

// An unplaced item may still sit in the slot of a detached bag: that slot lets go of it, so no
// bag points at a record it does not hold.
void ItemCliBagForgetItem(CItem* item) {
    CBag* bag = item->m_bag;
    // The slot is checked to still hold this very item. Without that, a stale m_slot could wipe
    // another item's entry and lower m_filled for an item the bag no longer holds.
    if (bag && item->m_slot < bag->m_slots.Count() && bag->m_slots[item->m_slot] == item) {
        bag->m_slots[item->m_slot] = nullptr;
        --bag->m_filled;
    }
    item->m_bag = nullptr;
    item->m_slot = 0;
}

// ---- Bag table ---------------------------------------------------------------------------------------
CBag* ItemCliBagCreate(CBagTable* table) {
    CBag* bag = ::new (PoolAlloc(&table->m_pool, sizeof(CBag), "ItemClient::CBag")) CBag{};
    bag->m_bagType = BAG_UNFILLED;
    bag->m_index = ITEM_BAG_NONE;
    bag->m_slots.SetStep(8);
    // Vacated positions are reused before the table grows. With bags at 0, 1 and 2, removing the
    // one at 1 pushes 1 on the free list, and the next bag created lands at 1 again.
    if (table->m_free.Count()) {
        bag->m_tablePos = table->m_free.Last();
        table->m_free.Pop();
        table->m_bags[bag->m_tablePos] = bag;
    } else {
        bag->m_tablePos = table->m_bags.Count();
        table->m_bags.Push(bag);
    }
    return bag;
}

// Sets up the bag's identity and size, and links it with the item that opens it, if there is one.
// Contents are not placed here, so the filled count starts at 0.
void ItemCliBagFill(CBag* bag, u32 type, u32 index, u32 bagId, u32 slotCount, CItem* item) {
    bag->m_bagType = type;
    bag->m_index = index;
    bag->m_bagId = bagId;
    bag->m_slots.Clear();
    bag->m_slots.SetCount(slotCount, true);
    bag->m_filled = 0;
    bag->m_item = item;
    if (item) {
        // An item opens one bag at a time. A bag it opened earlier loses its link back, otherwise
        // two bags would both name this item as theirs.
        if (item->m_openBag && item->m_openBag != bag) item->m_openBag->m_item = nullptr;
        item->m_openBag = bag;
    }
}

// Destroys a bag and cuts the links that item records hold to it. The m_bags and m_equipment
// pointers of an inventory are not touched here, so the caller has to detach the bag or clear
// those pointers itself.
void ItemCliBagRemove(CBagTable* table, CBag* bag) {
    ASSERT(bag && bag->m_tablePos < table->m_bags.Count() && table->m_bags[bag->m_tablePos] == bag);
    // Records outlive bags: none may keep a pointer to this one.
    for (u32 s = 0; s < bag->m_slots.Count(); ++s) {
        CItem* item = bag->m_slots[s];
        if (item && item->m_bag == bag) {
            item->m_bag = nullptr;
            item->m_slot = 0;
            item->m_state &= ~ITEM_STATE_PLACED;
        }
    }
    // The opening item may have been linked to a different bag since, so its pointer is cleared
    // only if it still names this one.
    if (bag->m_item && bag->m_item->m_openBag == bag) bag->m_item->m_openBag = nullptr;
    // The entry is emptied rather than erased, because other bags store their own table positions
    // and shifting the array would make those wrong.
    table->m_bags[bag->m_tablePos] = nullptr;
    table->m_free.Push(bag->m_tablePos);
    bag->~CBag();
    PoolFree(&table->m_pool, bag);
}

CBag* ItemCliBagFind(CBagTable* table, u32 bagId) {
    // Removed bags leave null entries in the table, so each entry is tested before its id is read.
    for (CBag* bag : table->m_bags)
        if (bag && bag->m_bagId == bagId) return bag;
    return nullptr;
}

void ItemCliBagResize(CBag* bag, u32 count) {
    // Items in cut slots let go of the bag; the handler takes placed ones out with reports first.
    for (u32 s = count; s < bag->m_slots.Count(); ++s) {
        if (CItem* item = bag->m_slots[s]) {
            if (item->m_bag == bag) {
                item->m_bag = nullptr;
                item->m_slot = 0;
                item->m_state &= ~ITEM_STATE_PLACED;
            }
            bag->m_slots[s] = nullptr;
            --bag->m_filled;
        }
    }
    bag->m_slots.SetCount(count, true);
}

// Moves items towards slot 0 and keeps their order: A, empty, B, empty, C becomes A, B, C, empty,
// empty. The filled count does not change, and no UI report is sent.
void ItemCliBagCompact(CBag* bag) {
    u32 to = 0;
    for (u32 s = 0; s < bag->m_slots.Count(); ++s) {
        CItem* item = bag->m_slots[s];
        if (!item) continue;
        // Clearing the old slot before writing the new one matters when both are the same, as for
        // an item already in slot 0. The other order would erase it.
        bag->m_slots[s] = nullptr;
        bag->m_slots[to] = item;
        if (item->m_bag == bag) item->m_slot = u8(to);
        ++to;
    }
}

// Each removal nulls its entry and leaves the count alone, so walking by index is sound. Both
// arrays are then freed together, since the free list holds positions in the bag array.
void ItemCliBagRemoveAll(CBagTable* table) {
    for (u32 i = 0; i < table->m_bags.Count(); ++i)
        if (CBag* bag = table->m_bags[i]) ItemCliBagRemove(table, bag);
    table->m_bags.Free();
    table->m_free.Free();
}

void ItemCliBagTableDestroy(CBagTable* table) {
    // The bags live in the pool, so their destructors have to run before the pool goes away.
    ItemCliBagRemoveAll(table);
    PoolDestroy(&table->m_pool);
}

// Carried and storage bags keep the index they were given. The two single types have fixed places,
// 6 and 5, whatever was given. Other types, equipment among them, have no index in m_bags.
u32 ItemCliBagIndexOfType(u32 type, u32 given) {
    switch (type) {
        case BAG_CARRIED:
        case BAG_STORAGE:
            return given;
        case BAG_SINGLE:
            return 6;
        case BAG_SINGLE5:
            return 5;
        default:
            return ITEM_BAG_NONE;
    }
}

// ---- Inventory table -----------------------------------------------------------------------------------
void ItemCliInventoryTableInit(CInventoryTable* table) {
    HashConstruct(&table->m_hash);
    HashInitialize(&table->m_hash, HASH_NODE_OFFSET(ItemCliInventory, m_node), 8);
    table->m_own = nullptr;
}

void ItemCliInventoryTableClear(CInventoryTable* table) {
    // Takes the first inventory again on each pass instead of stepping through the hash, because
    // destroying one unlinks and frees the node the loop stands on.
    while (auto* inv = static_cast<ItemCliInventory*>(HashFirst(&table->m_hash)))
        ItemCliInventoryDestroy(table, inv->m_ownerId);
}

void ItemCliInventoryTableDestroy(CInventoryTable* table) {
    ItemCliInventoryTableClear(table);
    HashDestroy(&table->m_hash);
}

ItemCliInventory* ItemCliInventoryFind(CInventoryTable* table, u32 owner) {
    return static_cast<ItemCliInventory*>(HashFindU32(&table->m_hash, owner));
}

// A notOwn value of 0 makes this the player's own inventory, which the window queries reach
// through m_own. Any other value leaves m_own as it was.
ItemCliInventory* ItemCliInventoryCreate(CInventoryTable* table, u32 owner, u32 notOwn) {
    auto* inv = ::new (MEM_ALLOC(sizeof(ItemCliInventory), MEM_FLAG_ZERO)) ItemCliInventory{};
    inv->m_ownerId = owner;
    inv->m_notOwn = notOwn;
    HashAdd(&table->m_hash, inv, HashWord(owner));
    if (notOwn == 0) table->m_own = inv;
    return inv;
}

void ItemCliInventoryDestroy(CInventoryTable* table, u32 owner) {
    ItemCliInventory* inv = ItemCliInventoryFind(table, owner);
    ASSERT_MSG(inv, "ItemCli: no inventory to destroy");
    // m_own is dropped first, so it never points at freed memory. The bags are then released, and
    // the inventory leaves the hash before its memory is freed.
    if (table->m_own == inv) table->m_own = nullptr;
    ClearInventory(ItemCliGetContext(), inv);
    HashRemove(&table->m_hash, inv);
    inv->~ItemCliInventory();
    MemFree(inv);
}

// ---- Inventory operations --------------------------------------------------------------------------------
u32 ItemCliInventoryIsActive(const ItemCliInventory* inv, const CItem* item) {
    if (!(item->m_state & ITEM_STATE_PLACED)) return 0;
    if (item->m_slot == 0) return inv->m_bundle ? 0 : 1;
    if (item->m_slot != 1) return 1;
    if (inv->m_bundle) return 0;
    const CItem* first = EquipmentSlot(inv, 0);
    return first && (first->m_info.m_itemFlags & ITEM_FLAG_ONE_HANDED_ONLY) ? 0 : 1;
}

// Links a filled-in bag to the inventory, marks its items as placed and, for a carried bag,
// reports the bag and then its contents. The target position must be free.
void ItemCliInventoryAttachBag(ItemCliInventory* inv, CBag* bag) {
    if (bag->m_bagType == BAG_EQUIPMENT) {
        ASSERT_MSG(!inv->m_equipment, "ItemCli: a second equipment bag");
        inv->m_equipment = bag;
    } else {
        // A bag whose index lies outside the table, such as ITEM_BAG_NONE, is left unattached: it
        // gets no inventory, its items are not marked and nothing is reported.
        if (bag->m_index >= ITEM_BAG_INDICES) return;
        ASSERT_MSG(!inv->m_bags[bag->m_index], "ItemCli: bag index occupied");
        inv->m_bags[bag->m_index] = bag;
    }
    if (bag->m_bagType == BAG_STORAGE) ++inv->m_storageBagCount;
    if (bag->m_filled)
        for (CItem* item : bag->m_slots)
            if (item) item->m_state |= ITEM_STATE_PLACED;
    bag->m_inventory = inv;
    if (bag->m_bagType != BAG_CARRIED) return;
    const ItemUiTriple added{Owner(inv), bag->m_index, bag->m_item ? bag->m_item->m_itemId : 0};
    // The bag is announced before its items, whose reports refer to it by index.
    CliBroadcast(ITEM_UI_BAG_ADDED, added);
    for (u32 s = 0; s < bag->m_slots.Count(); ++s) {
        if (CItem* item = bag->m_slots[s]) {
            const ItemUiQuad payload{Owner(inv), item->m_itemId, bag->m_index, s};
            CliBroadcast(ITEM_UI_ITEM_ADDED, payload);
        }
    }
}

// Puts an item into an empty slot and updates both sides of the link: the bag's slot and count,
// and the item's bag, slot and placed flag. Reports go out after that, since the equipped report
// reads the item's slot and placed flag.
void ItemCliInventoryPlaceItem(ItemCliInventory* inv, CItem* item, CBag* bag, u32 slot) {
    ASSERT(bag && slot < bag->m_slots.Count() && !bag->m_slots[slot]);
    // Covers an item that still sits in a slot of a detached bag. Its old slot and count are
    // corrected before the item takes its new place.
    ItemCliBagForgetItem(item);
    bag->m_slots[slot] = item;
    ++bag->m_filled;
    item->m_state |= ITEM_STATE_PLACED;
    item->m_bag = bag;
    item->m_slot = u8(slot);
    if (bag->m_bagType == BAG_EQUIPMENT) {
        ReportEquipped(inv, item);
        ReportOtherPosition(inv, slot);
    } else if (ReportsItems(bag)) {
        const ItemUiQuad payload{Owner(inv), item->m_itemId, bag->m_index, slot};
        CliBroadcast(ITEM_UI_ITEM_ADDED, payload);
    }
    // Slots 0 and 1 of the equipment are the two weapon positions, so a change there is copied
    // into the current weapon set.
    if (bag->m_bagType == BAG_EQUIPMENT && bag == inv->m_equipment && slot <= 1) RefreshCurrentSet(inv);
}

// Undoes ItemCliInventoryPlaceItem. The item's own bag and slot are cleared before the reports, so
// those use the bag and slot passed in.
void ItemCliInventoryRemoveItem(ItemCliInventory* inv, CItem* item, CBag* bag, u32 slot) {
    ASSERT(bag && slot < bag->m_slots.Count() && bag->m_slots[slot] == item);
    bag->m_slots[slot] = nullptr;
    --bag->m_filled;
    item->m_state &= ~ITEM_STATE_PLACED;
    item->m_bag = nullptr;
    item->m_slot = 0;
    if (bag->m_bagType == BAG_EQUIPMENT) {
        const ItemUiTriple gone{Owner(inv), item->m_itemId, slot};
        CliBroadcast(ITEM_UI_UNEQUIPPED, gone);
        // The slot is already empty here, so the other position is judged afresh. Taking an item
        // with ITEM_FLAG_ONE_HANDED_ONLY out of slot 0 can turn slot 1 from inactive to active,
        // and this report carries the new value.
        ReportOtherPosition(inv, slot);
        const ItemUiQuad removed{Owner(inv), item->m_itemId, ITEM_BAG_NONE, slot};
        CliBroadcast(ITEM_UI_ITEM_REMOVED, removed);
        if (bag == inv->m_equipment && slot <= 1) RefreshCurrentSet(inv);
    } else if (ReportsItems(bag)) {
        const ItemUiQuad payload{Owner(inv), item->m_itemId, bag->m_index, slot};
        CliBroadcast(ITEM_UI_ITEM_REMOVED, payload);
    }
}

// For an item that leaves the inventory altogether. The item must sit in the slot it names,
// because the removal asserts it.
void ItemCliInventoryTakeOut(ItemCliInventory* inv, CItem* item) {
    ItemCliInventoryRemoveItem(inv, item, item->m_bag, item->m_slot);
    // Removing an equipped weapon already takes it out of the current set. Bits that remain belong
    // to other sets, which must forget the item too.
    if (item->m_weaponSets) ItemCliInventoryDropFromWeaponSets(inv, item);
}

void ItemCliInventoryMoveItem(ItemCliInventory* inv, CItem* item, CBag* bag, u32 slot) {
    CBag* from = item->m_bag;
    // The removal reports run only if the item really occupies the slot it names. An item without
    // a bag goes straight to placement.
    if (from && item->m_slot < from->m_slots.Count() && from->m_slots[item->m_slot] == item)
        ItemCliInventoryRemoveItem(inv, item, from, item->m_slot);
    ItemCliInventoryPlaceItem(inv, item, bag, slot);
    // Weapon sets do not refer to items in storage, so moving an item there takes it out of them.
    if (bag->m_bagType == BAG_STORAGE) ItemCliInventoryDropFromWeaponSets(inv, item);
}

void ItemCliInventorySwapItems(ItemCliInventory* inv, CItem* item, CItem* item2) {
    ASSERT((item->m_state & ITEM_STATE_PLACED) && (item2->m_state & ITEM_STATE_PLACED) && item != item2);
    CBag* bag = item->m_bag;
    CBag* bag2 = item2->m_bag;
    // Both places are saved up front because ItemCliInventoryRemoveItem clears them on the items.
    const u32 slot = item->m_slot, slot2 = item2->m_slot;
    // Each item is tested against the bag it is going to: item2 ends up in bag and item in bag2.
    if (bag->m_bagType == BAG_STORAGE) ItemCliInventoryDropFromWeaponSets(inv, item2);
    if (bag2->m_bagType == BAG_STORAGE) ItemCliInventoryDropFromWeaponSets(inv, item);
    // Both items come out before either goes in, since placement asserts an empty slot. With item
    // in slot 2 of one bag and item2 in slot 5 of another, both slots are emptied, then item takes
    // slot 5 and item2 takes slot 2.
    ItemCliInventoryRemoveItem(inv, item, bag, slot);
    ItemCliInventoryRemoveItem(inv, item2, bag2, slot2);
    ItemCliInventoryPlaceItem(inv, item, bag2, slot2);
    ItemCliInventoryPlaceItem(inv, item2, bag, slot);
}

// Sets both positions of one weapon set and keeps the m_weaponSets mask of the affected items in
// step. Null empties a position. Inventories that are not the player's own keep no weapon sets, so
// the call does nothing for them.
void ItemCliInventorySetWeaponSet(ItemCliInventory* inv, u32 set, CItem* main, CItem* offHand) {
    if (inv->m_notOwn) return;
    ASSERT(set < ITEM_WEAPON_SETS);
    ItemCliWeaponSet& ws = inv->m_weaponSets[set];
    // Set n owns bit n of an item's mask: set 2 uses the value 4, so an item in sets 0 and 2
    // carries 5.
    const u8 bit = u8(1u << set);
    auto change = [&](CItem** position, CItem* now) {
        CItem* old = *position;
        if (old == now) return;
        if (old) {
            old->m_weaponSets &= u8(~bit);
            const ItemUiTriple payload{Owner(inv), old->m_itemId, old->m_weaponSets};
            CliBroadcast(ITEM_UI_WEAPON_BITS, payload);
        }
        if (now) {
            now->m_weaponSets |= bit;
            const ItemUiTriple payload{Owner(inv), now->m_itemId, now->m_weaponSets};
            CliBroadcast(ITEM_UI_WEAPON_BITS, payload);
        }
        *position = now;
    };
    change(&ws.m_main, main);
    change(&ws.m_offHand, offHand);
    // Sent even if neither position changed, unlike the per-item reports, which are skipped when
    // the item stays the same.
    const ItemUiPair payload{Owner(inv), set};
    CliBroadcast(ITEM_UI_WEAPON_SET_CHANGED, payload);
}

// Changes which set is current and reports it. No equipment is moved here; later changes to
// equipment slots 0 and 1 are written to the newly selected set.
void ItemCliInventorySelectWeaponSet(ItemCliInventory* inv, u32 set) {
    if (inv->m_notOwn) return;
    ASSERT(set < ITEM_WEAPON_SETS);
    if (set == inv->m_currentWeaponSet) return;
    inv->m_currentWeaponSet = set;
    const ItemUiPair payload{Owner(inv), set};
    CliBroadcast(ITEM_UI_WEAPON_SET_CURRENT, payload);
}

// Clears the item from each set whose bit it carries and leaves the other position of that set
// alone. The position comes from the item's type, and types that do not map to 0 or 1 are ignored.
void ItemCliInventoryDropFromWeaponSets(ItemCliInventory* inv, CItem* item) {
    const u32 position = ItemTypeGetEquipSlot(item->m_info.m_type);
    if (position > 1) return;
    ASSERT(item->m_weaponSets < 16);
    for (u32 n = 0; n < ITEM_WEAPON_SETS; ++n) {
        if (!(item->m_weaponSets & (1u << n))) continue;
        const ItemCliWeaponSet& ws = inv->m_weaponSets[n];
        if (position == 0)
            ItemCliInventorySetWeaponSet(inv, n, nullptr, ws.m_offHand);
        else
            ItemCliInventorySetWeaponSet(inv, n, ws.m_main, nullptr);
    }
}

void ItemCliInventorySetBundle(ItemCliInventory* inv, CItem* item) {
    // Stored before any report, because the active flags sent for both weapon positions depend on
    // it. A null item ends the bundle, and the same reports then show the weapons active again
    // where they qualify.
    inv->m_bundle = item;
    if (CItem* first = EquipmentSlot(inv, 0)) ReportEquipped(inv, first);
    // A bundle of this type is reported as the active item of slot 0, after the report that shows
    // the weapon there as inactive.
    if (item && item->m_info.m_type == 6) {
        const ItemUiQuad payload{Owner(inv), item->m_itemId, 0, 1};
        CliBroadcast(ITEM_UI_EQUIPPED, payload);
    }
    if (CItem* second = EquipmentSlot(inv, 1)) ReportEquipped(inv, second);
}

// Either position may be empty, in which case the other bag simply moves. Items need no update,
// since they point at their bag and not at its index.
void ItemCliInventorySwapBags(ItemCliInventory* inv, u32 index, u32 index2) {
    ASSERT(index <= 4 && index2 <= 4);
    CBag* a = inv->m_bags[index];
    CBag* b = inv->m_bags[index2];
    inv->m_bags[index] = b;
    inv->m_bags[index2] = a;
    if (a) a->m_index = index2;
    if (b) b->m_index = index;
    const ItemUiTriple payload{Owner(inv), index, index2};
    CliBroadcast(ITEM_UI_BAGS_SWAPPED, payload);
}

// Takes the bag out of the inventory but does not destroy or empty it. Its items lose the placed
// flag yet keep their bag and slot, which ItemCliBagForgetItem or ItemCliBagRemove clears later.
void ItemCliInventoryDetachBag(ItemCliInventory* inv, CBag* bag) {
    for (CItem* item : bag->m_slots) {
        if (!item) continue;
        item->m_state &= ~ITEM_STATE_PLACED;
        if (item->m_weaponSets) ItemCliInventoryDropFromWeaponSets(inv, item);
    }
    if (bag->m_bagType == BAG_EQUIPMENT) {
        ASSERT(inv->m_equipment == bag);
        inv->m_equipment = nullptr;
    } else {
        ASSERT(bag->m_index < ITEM_BAG_INDICES && inv->m_bags[bag->m_index] == bag);
        inv->m_bags[bag->m_index] = nullptr;
    }
    if (bag->m_bagType == BAG_STORAGE) --inv->m_storageBagCount;
    // Runs while the bag still has its slots and index, which the reports carry.
    ReportDetachedItems(inv, bag);
    bag->m_inventory = nullptr;
}

void ItemCliInventoryDetachBagAt(ItemCliInventory* inv, CBag* bag) {
    ItemCliInventoryDetachBag(inv, bag);
}

// A negative amount takes gold away: the unsigned addition wraps, so 100 plus -30 gives 70. The
// report carries the new total, not the change.
void ItemCliInventoryAddGold(ItemCliInventory* inv, i32 amount) {
    inv->m_goldCharacter += u32(amount);
    const ItemUiPair payload{Owner(inv), inv->m_goldCharacter};
    CliBroadcast(ITEM_UI_GOLD_CHARACTER, payload);
}

void ItemCliInventoryAddStorageGold(ItemCliInventory* inv, i32 amount) {
    inv->m_goldStorage += u32(amount);
    const ItemUiPair payload{Owner(inv), inv->m_goldStorage};
    CliBroadcast(ITEM_UI_GOLD_STORAGE, payload);
}

// Returns the lowest index from 0 to 4 whose bag has an empty slot. A bag with no slots never
// qualifies, since 0 is not less than 0.
u32 ItemCliFindFreeBag() {
    ItemCliInventory* inv = Own();
    for (u32 i = 0; i <= 4; ++i) {
        const CBag* bag = inv->m_bags[i];
        if (bag && bag->m_filled < bag->m_slots.Count()) return i;
    }
    return ITEM_BAG_NONE;
}

// ---- Window queries
// ----------------------------------------------------------------------------------------
bool ItemCliHasInventory() {
    return ItemCliGetContext()->m_inventories.m_own != nullptr;
}

u32 ItemCliGetInventoryOwner() {
    return Own()->m_ownerId;
}

u32 ItemCliGetBagId(i32 index) {
    // An index of -1 is a valid way to ask for no bag and gets id 0. Other negative values assert.
    if (index == -1) return 0;
    ASSERT(index >= 0);
    const CBag* bag = OwnBagAt(u32(index));
    return bag ? bag->m_bagId : 0;
}

u32 ItemCliGetBagFilled(u32 index) {
    const CBag* bag = OwnBagAt(index);
    return bag ? bag->m_filled : 0;
}

u32 ItemCliGetBagItemId(u32 index) {
    const CBag* bag = OwnBagAt(index);
    return bag && bag->m_item ? bag->m_item->m_itemId : 0;
}

u32 ItemCliGetBagSize(u32 index) {
    const CBag* bag = OwnBagAt(index);
    return bag ? bag->m_slots.Count() : 0;
}

u32 ItemCliGetBagInfo(u32 index, Array<u32>* out) {
    const CBag* bag = OwnBagAt(index);
    out->Clear();
    if (!bag) return 0;
    // Empty slots are written as 0 so that positions in the output match slot numbers: items 11
    // and 12 in slots 0 and 2 of a three-slot bag give 11, 0, 12.
    for (const CItem* item : bag->m_slots) out->Push(item ? item->m_itemId : 0);
    return bag->m_slots.Count();
}

bool ItemCliIsBagIndex(u32 index) {
    return index <= 4;
}

void ItemCliGetItemBagRef(u32 itemId, u32* outIndex, u32* outFilled) {
    const CItem* item = Record(itemId);
    // Answers for the bag that this item opens, not the bag it lies in. ItemCliGetItemBag covers
    // the latter.
    if (item->m_info.m_type == 3 && item->m_openBag) {
        *outIndex = item->m_openBag->m_index;
        *outFilled = item->m_openBag->m_filled;
        return;
    }
    *outIndex = ITEM_BAG_NONE;
    *outFilled = 0;
}

u32 ItemCliGetItemBag(u32 itemId) {
    const CItem* item = Record(itemId);
    return item->m_bag ? item->m_bag->m_index : ITEM_BAG_NONE;
}

// The result is 0 both for the first slot and for an item in no bag, so a caller that must tell
// them apart needs ItemCliGetItemBag as well.
u32 ItemCliGetItemSlot(u32 itemId) {
    return Record(itemId)->m_slot;
}

bool ItemCliIsItemPlaced(u32 itemId) {
    return Record(itemId)->m_state & ITEM_STATE_PLACED;
}

u32 ItemCliGetItemOwner(u32 itemId) {
    const CItem* item = ItemCliItemFind(ItemCliGetContext(), itemId);
    if (!item) return 0;
    // An item that lies in no bag may itself open one, and then the owner of that bag counts. A
    // detached bag has no inventory, so the answer is 0.
    const CBag* bag = item->m_bag ? item->m_bag : item->m_openBag;
    return bag && bag->m_inventory ? bag->m_inventory->m_ownerId : 0;
}

u32 ItemCliGetItemEquipSlot(u32 itemId) {
    const CItem* item = Record(itemId);
    return item->m_bag && item->m_bag->m_bagType == BAG_EQUIPMENT ? item->m_slot : ITEM_SLOT_NONE;
}

u32 ItemCliGetEquippedItem(u32 owner, u32 slot, u32* outActive) {
    ASSERT(slot <= 8);
    *outActive = 0;
    ItemCliInventory* inv = ItemCliInventoryFind(&ItemCliGetContext()->m_inventories, owner);
    if (!inv) return 0;
    const CItem* item = EquipmentSlot(inv, slot);
    if (!item) return 0;
    *outActive = ItemCliInventoryIsActive(inv, item);
    return item->m_itemId;
}

// Lists the items of bags 0 to 4 first and the equipment last, skipping empty slots. At most max
// ids are written, and the count is the number written, so a count equal to max may mean that the
// list was cut short.
void ItemCliGetInventoryItems(u32 owner, u32 max, u32* outIds, u32* outCount) {
    const ItemCliInventory* inv = OwnerInventory(owner);
    u32 n = 0;
    auto walk = [&](const CBag* bag) {
        if (!bag) return;
        for (const CItem* item : bag->m_slots)
            if (item && n < max) outIds[n++] = item->m_itemId;
    };
    for (u32 i = 0; i <= 4; ++i) walk(inv->m_bags[i]);
    walk(inv->m_equipment);
    *outCount = n;
}

// Searches carried bags in index and slot order. Passing 0 starts at the beginning; passing the
// last result continues behind it, which lets a caller step through all matches until 0 comes
// back.
u32 ItemCliFindItemByKey(u32 key, u32 afterItem) {
    const ItemCliInventory* inv = Own();
    u32 bagIndex = 0, slot = 0;
    if (afterItem) {
        const CItem* after = Record(afterItem);
        ASSERT_MSG(after->m_bag && after->m_bag->m_inventory == inv, "ItemCli: the item is not the player's");
        if (after->m_bag->m_bagType != BAG_CARRIED) return 0;
        bagIndex = after->m_bag->m_index;
        // An item in bag 1, slot 3 resumes the search at bag 1, slot 4. If that is past the end of
        // the bag, the inner loop is skipped and bag 2 starts at slot 0.
        slot = after->m_slot + 1u;
    }
    for (; bagIndex <= 4; ++bagIndex, slot = 0) {
        const CBag* bag = inv->m_bags[bagIndex];
        if (!bag || bag->m_bagType != BAG_CARRIED) continue;
        for (; slot < bag->m_slots.Count(); ++slot) {
            const CItem* item = bag->m_slots.Data()[slot];
            if (item && item->m_detailKey == key) return item->m_itemId;
        }
    }
    return 0;
}

u32 ItemCliGetCurrentWeaponSet() {
    return Own()->m_currentWeaponSet;
}

void ItemCliGetWeaponSet(u32 set, u32 out[2]) {
    ASSERT(set < ITEM_WEAPON_SETS);
    const ItemCliWeaponSet& ws = Own()->m_weaponSets[set];
    out[0] = ws.m_main ? ws.m_main->m_itemId : 0;
    // Slot 1 is hidden under the same flag that makes it inactive in ItemCliInventoryIsActive. The
    // set still remembers the item; it is just not shown here.
    const bool oneHandedOnly = ws.m_main && (ws.m_main->m_info.m_itemFlags & ITEM_FLAG_ONE_HANDED_ONLY);
    out[1] = ws.m_offHand && !oneHandedOnly ? ws.m_offHand->m_itemId : 0;
}

u32 ItemCliGetItemWeaponSets(u32 itemId) {
    return Record(itemId)->m_weaponSets;
}

u32 ItemCliGetStorageBagCount() {
    return Own()->m_storageBagCount;
}

u32 ItemCliGetGoldCharacter() {
    return Own()->m_goldCharacter;
}

u32 ItemCliGetGoldStorage() {
    return Own()->m_goldStorage;
}

// An unknown owner gives false here, whereas ItemCliGetOwnerDetails asserts that the owner has an
// inventory.
bool ItemCliHasOwnerDetails(u32 owner) {
    const ItemCliInventory* inv = ItemCliInventoryFind(&ItemCliGetContext()->m_inventories, owner);
    return inv && inv->m_details && inv->m_details->m_received;
}

u32 ItemCliGetOwnerDetails(u32 owner, u32 out[ITEM_OWNER_DETAIL_WORDS]) {
    const ItemCliInventory* inv = OwnerInventory(owner);
    if (inv->m_details && inv->m_details->m_received) {
        // Copies raw 32-bit words from the start of the details structure, so its leading fields
        // must keep the order and size that readers of out expect.
        std::memcpy(out, inv->m_details, 4 * ITEM_OWNER_DETAIL_WORDS);
        return 1;
    }
    // The output is zeroed when no details have been received, so callers that ignore the return
    // value do not read leftover data.
    std::memset(out, 0, 4 * ITEM_OWNER_DETAIL_WORDS);
    return 0;
}
