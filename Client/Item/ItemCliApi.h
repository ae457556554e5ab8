// The item module: one record per item the game server told the client about, the item data-file
// table, the item messages of the game protocol and the UI messages that tell the windows.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Types.h"
#include "Net/Msg/MsgApi.h"
#include "Text/TextApi.h"

inline constexpr u32 ITEM_CLI_SLOT = 16;
// Item ids index the table directly: ids at or above this are refused before the table grows
// (8 MB of slots at most).
inline constexpr u32 ITEM_CLI_ID_CAP = 1048576;
inline constexpr u32 ITEM_CLI_CONST_NONE = 1513;
inline constexpr u32 ITEM_CLI_PROFESSION_NONE = 11;
inline constexpr u32 ITEM_CLI_MOD_END = 0xC0000000u;
inline constexpr u32 ITEM_CLI_MAX_MODIFIERS = 64;
inline constexpr u32 ITEM_CLI_SET_NONE = 33;

enum : u32 {
    ITEM_STATE_ASSIGNED = 0x1,
    ITEM_STATE_COMPLETE = 0x2,
    ITEM_STATE_PLACED = 0x4,
};

enum : u32 {
    ITEM_FLAG_COMPOSITE = 0x4,
    ITEM_FLAG_DETAIL_KEY_ALT = 0x40,
    ITEM_FLAG_ASSIGN_END = 0x2000,  // cleared when the server ends an assignment
    ITEM_FLAG_ONE_HANDED_ONLY = 0x200000,  // in slot 0 it leaves slot 1 of its set empty
    ITEM_FLAG_PVP_TEMPLATE = 0x10000000,
    ITEM_FLAG_NOTE_77462 = 0x40000000,
};

inline constexpr u32 ITEM_BAG_NONE = 16;
inline constexpr u32 ITEM_BAG_INDICES = 16;
inline constexpr u32 ITEM_WEAPON_SETS = 4;
inline constexpr u32 ITEM_TYPE_COUNT = 46;
inline constexpr u32 ITEM_SLOT_NONE = 9;
inline constexpr u32 ITEM_OWNER_DETAIL_WORDS = 50;

// UI messages of the item module.
enum : u32 {
    ITEM_UI_BAG_ADDED = 0x100000E0,
    ITEM_UI_BAG_COMPACTED = 0x100000E1,
    ITEM_UI_BAGS_SWAPPED = 0x100000E2,
    ITEM_UI_BAG_REMOVED = 0x100000E3,
    ITEM_UI_BAG_RESIZED = 0x100000E4,
    ITEM_UI_WEAPON_SET_CURRENT = 0x100000E6,
    ITEM_UI_317 = 0x100000E7,
    ITEM_UI_WEAPON_SET_CHANGED = 0x100000E8,
    ITEM_UI_GOLD_CHARACTER = 0x100000E9,
    ITEM_UI_GOLD_STORAGE = 0x100000EA,
    ITEM_UI_ITEM_ADDED = 0x100000EB,
    ITEM_UI_EQUIPPED = 0x100000EC,
    ITEM_UI_WEAPON_BITS = 0x100000ED,
    ITEM_UI_ITEM_REMOVED = 0x100000EE,
    ITEM_UI_UNEQUIPPED = 0x100000EF,
    ITEM_UI_OWNER_DETAILS = 0x100000F7,
    ITEM_UI_311 = 0x100000F0,
    ITEM_UI_312 = 0x100000F1,
    ITEM_UI_MARKET_LIST = 0x100000F2,
    ITEM_UI_349 = 0x100000F4,
    ITEM_UI_NEW_ITEM = 0x100000F5,
    ITEM_UI_OLD_ITEM_GONE = 0x100000F6,
    ITEM_UI_SAME_ITEM = 0x100000F8,
    ITEM_UI_357 = 0x100000FA,
    ITEM_UI_358 = 0x100000FB,
    ITEM_UI_359 = 0x100000FC,
    ITEM_UI_360 = 0x100000FD,
    ITEM_UI_361 = 0x100000FE,
    ITEM_UI_342 = 0x10000100,
    ITEM_UI_CHANGED = 0x10000103,
    ITEM_UI_FILES_PRESENT = 0x10000104,
    ITEM_UI_364 = 0x10000105,
    ITEM_UI_363 = 0x10000106,
    ITEM_UI_365 = 0x10000107,
    ITEM_UI_366 = 0x10000108,
    ITEM_UI_367 = 0x10000109,
};

// Payload records, in broadcast word order.
struct ItemUiItem {
    u32 item;
};
struct ItemUiValue {
    u32 value;
};
struct ItemUiPair {
    u32 a;
    u32 b;
};
struct ItemUiTriple {
    u32 a;
    u32 b;
    u32 c;
};
struct ItemUiQuad {
    u32 a;
    u32 b;
    u32 c;
    u32 d;
};
struct ItemUiValues {
    u32 a;
    u32 b;
    u32 values[3];
};

// The block that other subsystems read through ItemCliGetItemInfo (read-only for them).
struct ItemCliItemInfo {
    u32 m_fileId;
    u8 m_type;
    u8 m_colourByte;
    u16 m_colourWord;
    u32 m_value;
    u32 m_itemFlags;
};
static_assert(sizeof(ItemCliItemInfo) == 16);

inline constexpr u32 ITEM_NAME_TEMP_COUNT = 16;

// The item-name builder: its state lives for one build; its buffers only grow.
struct CItemNameBuilder {
    u32 m_reqValue;
    u32 m_reqAttribute;
    const TextWord* m_name;
    u32 m_lineStyle;
    u32 m_category;
    u32 m_flags;
    u32 m_upgradeName;
    u32 m_itemFlags;
    u32 m_itemType;
    u32 m_level;
    u32 m_pendingValue;
    u32 m_pendingAttribute;
    u32 m_section;
    TextWordArray m_qualifier{128};
    TextWordArray m_prefix{128};
    TextWordArray m_line{128};
    TextWordArray m_sections[3]{TextWordArray{128}, TextWordArray{128}, TextWordArray{128}};
    TextWordArray m_suffix{128};
    // The list being walked, for the rules that look ahead or back.
    const u32* m_list;
    u32 m_count;
    // Pieces of lines and names (the built names live here until the next build).
    TextWordArray m_temp[ITEM_NAME_TEMP_COUNT];
    u32 m_tempNext;
};

struct ItemCliInventory;

namespace ItemClient {

struct CBag;
struct CItem;

struct CBag {
    u32 m_bagType;
    u32 m_index;
    u32 m_bagId;
    CItem* m_item;
    u32 m_filled;
    ItemCliInventory* m_inventory;
    Array<CItem*> m_slots;
    u32 m_tablePos;  // position in the bag table's array
};

struct CItem {
    u32 m_itemId;
    u32 m_agentId;
    CBag* m_openBag;
    CBag* m_bag;
    u32* m_modifiers;
    u32 m_modifierCount;
    char16_t* m_inscription;
    ItemCliItemInfo m_info;  // m_fileId .. m_itemFlags
    u32 m_detailKey;
    char16_t* m_description;
    TextWord* m_name;
    char16_t* m_displayName;
    char16_t* m_singularName;
    u32 m_state;
    u32 m_extraValue;
    u16 m_constItem;
    u8 m_constItemByte;
    u8 m_quantity;
    u8 m_weaponSets;
    u8 m_profession;
    u8 m_slot;
};

// The item timers by item id; the hash's entry ring is the list of all timers.
struct CTimerTable {
    HashTable m_hash;
};

// Emptied positions are reused last-freed first.
struct CBagTable {
    Array<CBag*> m_bags;
    Array<u32> m_free;
    BlockPool m_pool;
};

struct CInventoryTable {
    HashTable m_hash;  // by owner id; its entry ring is the list of all inventories
    ItemCliInventory* m_own;
};

struct CFileTable {
    struct FileDef {
        u32 m_fileId;  // hash key: the first word
        ListLink m_link;
        ListHead m_waiters;
        u32 m_present;
        HashNode m_node;
    };
    HashTable m_hash;
    ListHead m_all;
    BlockPool m_pool;
    Array<u32> m_waiting;      // item ids to notify
    bool m_callbackRegistered;
    bool m_notify;
    Array<u32> m_compositeFiles;  // scratch
};

struct CItemTable {
    Array<CItem*> m_items;
    BlockPool m_pool;
};

}  // namespace ItemClient

// An offer of a market list; the start is on the client's clock in seconds.
struct ItemCliMarketEntry {
    u32 m_item;
    u32 m_first;
    u32 m_second;
    u32 m_start;
};
static_assert(sizeof(ItemCliMarketEntry) == 16);

inline constexpr u32 ITEM_MARKET_LISTS = 6;

struct ItemCliMarketList {
    Array<ItemCliMarketEntry> m_entries{16};
    u32 m_value = 0;
};

struct ItemCliMarket {
    Array<ItemCliMarketEntry> m_staging{16};
    ItemCliMarketList* m_lists[ITEM_MARKET_LISTS] = {};
};

// Set texts by set number and column: four texts per cell, null where never filled.
struct ItemCliSetTextCell {
    char16_t* m_texts[4];
};
struct ItemCliSetTextRow {
    Array<ItemCliSetTextCell> m_cells{16};
};
struct ItemCliSetTextTable {
    Array<ItemCliSetTextRow> m_rows;
};
// The largest set a kind-647 word can name (its 18-bit argument).
inline constexpr u32 ITEM_SET_TEXT_MAX_ROW = 0x3FFFF;

struct ItemCliOwnerDetails {
    u32 m_count;
    u32 m_entries[7][7];  // slot, PvP item, upgrade count, three upgrades, colour
    u32 m_received;
};
static_assert(sizeof(ItemCliOwnerDetails) == 4 * (ITEM_OWNER_DETAIL_WORDS + 1));

struct ItemCliWeaponSet {
    ItemClient::CItem* m_main;
    ItemClient::CItem* m_offHand;
};

struct ItemCliInventory {
    u32 m_ownerId;  // hash key: the first word
    ItemClient::CBag* m_bags[ITEM_BAG_INDICES];
    ItemClient::CBag* m_equipment;
    ItemClient::CItem* m_bundle;
    u32 m_storageBagCount;
    ItemCliWeaponSet m_weaponSets[ITEM_WEAPON_SETS];
    u32 m_currentWeaponSet;
    ItemCliOwnerDetails* m_details;
    u32 m_notOwn;
    u32 m_goldCharacter;
    u32 m_goldStorage;
    HashNode m_node;
};

struct ItemCliContext {
    ItemClient::CTimerTable m_timers;
    ItemClient::CBagTable m_bags;
    ItemCliSetTextTable m_setTexts;
    ItemClient::CFileTable m_files;
    ItemClient::CItemTable m_items;
    ItemClient::CInventoryTable m_inventories;
    ItemCliMarket m_market;
    CItemNameBuilder m_names;
    Array<u32> m_itemLists[3];
};

// ---- Registration and context --------------------------------------------------------------------
// The module's one start-up call: channel tables (34 send, 56 receive) and slot 16.
void ItemCliRegister();
// Takes the module's channel entries out again (tests that restart the channel).
void ItemCliUnregister();
// The module's tables as registered (the test peer mirrors them).
const MsgSendEntry* ItemCliSendTable(u32* outCount);
const MsgRecvEntry* ItemCliRecvTable(u32* outCount);
void* ItemCliContextCreate();
void ItemCliContextDestroy(void* context);
ItemCliContext* ItemCliGetContext();
void ItemCliContextReset(ItemCliContext* context);
// Makes the module the owner of agent type 4 (items lying in the world).
void ItemCliAgentRegister();

// ---- Records ---------------------------------------------------------------------------------------
bool ItemCliItemExists(u32 itemId);
ItemClient::CItem* ItemCliItemFind(ItemCliContext* context, u32 itemId);  // null when none
ItemClient::CItem* ItemCliItemCreate(ItemClient::CItemTable* table, u32 itemId);
// Returns the record; *existedOut is 1 when it existed before.
ItemClient::CItem* ItemCliItemSetBase(ItemCliContext* context, u32 itemId, u32 fileIdWord, u32 type, u32 colourByte,
                                      u32 colourWord, u32 constItemPlusOne, u32 constItemByte, u32 flags, u32 value,
                                      u32* existedOut);
void ItemCliItemSetDetails(ItemClient::CItemTable* table, ItemCliContext* context, u32 itemId, u32 detailKey,
                           u32 quantity, const TextWord* name, u32 modifierCount, const u32* modifiers);
void ItemCliItemSetExtraValue(ItemClient::CItemTable* table, ItemCliContext* context, u32 itemId, u32 value);
void ItemCliItemDestroy(ItemClient::CItemTable* table, ItemCliContext* context, u32 itemId);
void ItemCliItemDestroyAll(ItemClient::CItemTable* table, ItemCliContext* context);
void ItemCliItemBuildTexts(ItemCliContext* context, ItemClient::CItem* item);
void ItemCliItemChanged(ItemClient::CItem* item);
const ItemCliItemInfo* ItemCliGetItemInfo(u32 itemId);  // null when the item does not exist
// Hooks filled by the inventory and market steps: a record about to be destroyed leaves its bag,
// timer and market entries.
void ItemCliItemDetachHook(ItemCliContext* context, ItemClient::CItem* item);
void ItemCliMarketRemoveItem(ItemCliMarket* market, u32 itemId);
void ItemCliAssignCancel(ItemCliContext* context, ItemClient::CItem* item);

// ---- Market lists and set texts ------------------------------------------------------------------------
void ItemCliMarketAddEntry(ItemCliMarket* market, u32 item, u32 first, u32 second, u32 age);
void ItemCliMarketPublish(ItemCliMarket* market, u32 list, u32 value);  // list below 6
void ItemCliMarketClear(ItemCliMarket* market);
// The copies are bounded by the texts' room of 8 characters.
void ItemCliSetTextStore(ItemCliSetTextTable* table, u32 row, u32 column, const char16_t* text1,
                         const char16_t* text2, const char16_t* text3, const char16_t* text4);
// 1 with the cell's four texts; 0 with four nulls when the row or column lies beyond the table.
u32 ItemCliSetTextGet(const ItemCliSetTextTable* table, u32 row, u32 column, const char16_t* out[4]);
void ItemCliSetTextDestroy(ItemCliSetTextTable* table);

// ---- Assignments and items in the world -----------------------------------------------------------------
void ItemCliTimerTableInit(ItemClient::CTimerTable* table);
// Destroys every timer (their cancel actions run).
void ItemCliTimerTableClear(ItemClient::CTimerTable* table);
void ItemCliAssignStart(ItemCliContext* context, u32 durationMs, u32 value, ItemClient::CItem* item);

// ---- Data-file table ----------------------------------------------------------------------------------
void ItemCliFileTableInit(ItemClient::CFileTable* table);
void ItemCliFileTableClear(ItemClient::CFileTable* table);
void ItemCliFileTableDestroy(ItemClient::CFileTable* table);
void ItemCliFileTableRequest(ItemClient::CFileTable* table, u32 itemId, u32 count, const u32* fileIds);
void ItemCliFileTableRequestComposite(ItemClient::CFileTable* table, u32 compositeId);
void ItemCliEnableFileNotify();
// The file ids of constant file set `set` (0..32) in request order.
u32 ItemCliConstFileSet(u32 set, u32 out[2]);

// ---- Item names (the builder's interface) -----------------------------------------------------------
void ItemNameBuilderInit(CItemNameBuilder* builder);
void ItemNameBuilderFree(CItemNameBuilder* builder);
// The names it returns stay valid until the next build; the description is the builder's own.
void ItemNameBuild(CItemNameBuilder* builder, const TextWord* name, u32 quantity, u32 itemType, u32 level,
                   u32 callerFlags, u32 itemFlags, u32 value, u32 extraValue, u32 modifierCount, const u32* modifiers,
                   const TextWord** outName, const TextWord** outSingular, const TextWord** outDescription);
const TextWord* ItemNameFormatMoney(u32 amount, u32 longForm);
// Class texts (100267 for values without one) and an attribute's name with an optional rank 1..3.
u32 ItemNameClassText(u32 value);
const TextWord* ItemNameAttributeText(u32 attribute, u32 rank);

// ---- Item type table --------------------------------------------------------------------------------
u32 ItemTypeGetEquipSlot(u32 type);
u32 ItemTypeGetSlotMask(u32 type);
u32 ItemTypeGetName(u32 type);  // the caller passes a type below 46
bool ItemTypeMatchesTargetGroup(u32 group, u32 type);
bool ItemTypeAcceptsUpgrade(u32 upgradeFlags, u32 type, u32 targetFlags, u32 strict);
u32 ItemCliGetTypeEquipSlot(u32 type);

// ---- Bags and inventories ------------------------------------------------------------------------------
void ItemCliInventoryTableInit(ItemClient::CInventoryTable* table);
void ItemCliInventoryTableClear(ItemClient::CInventoryTable* table);
void ItemCliInventoryTableDestroy(ItemClient::CInventoryTable* table);
ItemCliInventory* ItemCliInventoryFind(ItemClient::CInventoryTable* table, u32 owner);  // null when none
ItemCliInventory* ItemCliInventoryCreate(ItemClient::CInventoryTable* table, u32 owner, u32 notOwn);
void ItemCliInventoryDestroy(ItemClient::CInventoryTable* table, u32 owner);
void ItemCliInventoryAttachBag(ItemCliInventory* inventory, ItemClient::CBag* bag);
void ItemCliInventoryPlaceItem(ItemCliInventory* inventory, ItemClient::CItem* item, ItemClient::CBag* bag, u32 slot);
void ItemCliInventoryRemoveItem(ItemCliInventory* inventory, ItemClient::CItem* item, ItemClient::CBag* bag, u32 slot);
void ItemCliInventoryTakeOut(ItemCliInventory* inventory, ItemClient::CItem* item);
void ItemCliInventoryMoveItem(ItemCliInventory* inventory, ItemClient::CItem* item, ItemClient::CBag* bag, u32 slot);
void ItemCliInventorySwapItems(ItemCliInventory* inventory, ItemClient::CItem* item, ItemClient::CItem* item2);
void ItemCliInventorySetWeaponSet(ItemCliInventory* inventory, u32 set, ItemClient::CItem* main,
                                  ItemClient::CItem* offHand);
void ItemCliInventorySelectWeaponSet(ItemCliInventory* inventory, u32 set);
void ItemCliInventoryDropFromWeaponSets(ItemCliInventory* inventory, ItemClient::CItem* item);
void ItemCliInventorySetBundle(ItemCliInventory* inventory, ItemClient::CItem* item);
void ItemCliInventorySwapBags(ItemCliInventory* inventory, u32 index, u32 index2);
void ItemCliInventoryDetachBag(ItemCliInventory* inventory, ItemClient::CBag* bag);
// Detaches the type-1 bag at its index (its reports as 335 makes them).
void ItemCliInventoryDetachBagAt(ItemCliInventory* inventory, ItemClient::CBag* bag);
void ItemCliInventoryAddGold(ItemCliInventory* inventory, i32 amount);
void ItemCliInventoryAddStorageGold(ItemCliInventory* inventory, i32 amount);
// The activity of an equipped item (the `active` word of 0x100000EC).
u32 ItemCliInventoryIsActive(const ItemCliInventory* inventory, const ItemClient::CItem* item);
ItemClient::CBag* ItemCliBagCreate(ItemClient::CBagTable* table);
void ItemCliBagFill(ItemClient::CBag* bag, u32 type, u32 index, u32 bagId, u32 slotCount, ItemClient::CItem* item);
void ItemCliBagRemove(ItemClient::CBagTable* table, ItemClient::CBag* bag);
ItemClient::CBag* ItemCliBagFind(ItemClient::CBagTable* table, u32 bagId);
void ItemCliBagResize(ItemClient::CBag* bag, u32 count);
void ItemCliBagCompact(ItemClient::CBag* bag);
void ItemCliBagRemoveAll(ItemClient::CBagTable* table);
void ItemCliBagTableDestroy(ItemClient::CBagTable* table);
u32 ItemCliFindFreeBag();
// The inventory index a bag of the type takes (16: none).
u32 ItemCliBagIndexOfType(u32 type, u32 given);

// Window queries: the own inventory unless an owner is given.
bool ItemCliHasInventory();
u32 ItemCliGetInventoryOwner();
u32 ItemCliGetBagId(i32 index);
u32 ItemCliGetBagFilled(u32 index);
u32 ItemCliGetBagItemId(u32 index);
u32 ItemCliGetBagSize(u32 index);
u32 ItemCliGetBagInfo(u32 index, Array<u32>* out);
bool ItemCliIsBagIndex(u32 index);
void ItemCliGetItemBagRef(u32 item, u32* outIndex, u32* outFilled);
u32 ItemCliGetItemBag(u32 item);
u32 ItemCliGetItemSlot(u32 item);
bool ItemCliIsItemPlaced(u32 item);
u32 ItemCliGetItemOwner(u32 item);
u32 ItemCliGetItemEquipSlot(u32 item);
u32 ItemCliGetEquippedItem(u32 owner, u32 slot, u32* outActive);
void ItemCliGetInventoryItems(u32 owner, u32 max, u32* outIds, u32* outCount);
u32 ItemCliFindItemByKey(u32 key, u32 afterItem);
u32 ItemCliGetCurrentWeaponSet();
void ItemCliGetWeaponSet(u32 set, u32 out[2]);
u32 ItemCliGetItemWeaponSets(u32 item);
u32 ItemCliGetStorageBagCount();
u32 ItemCliGetGoldCharacter();
u32 ItemCliGetGoldStorage();
bool ItemCliHasOwnerDetails(u32 owner);
u32 ItemCliGetOwnerDetails(u32 owner, u32 out[ITEM_OWNER_DETAIL_WORDS]);

// ---- Item queries and texts ----------------------------------------------------------------------------
u32 ItemCliGetItemQuantity(u32 item);
u32 ItemCliGetItemExtraValue(u32 item);
u32 ItemCliGetItemProfession(u32 item);
u32 ItemCliGetConstItem(u32 item);
u32 ItemCliGetConstItemByte(u32 item);
bool ItemCliHasInscription(u32 item);
u32 ItemCliGetDetailKey(u32 item, u32* out);
u32 ItemCliGetDetailKeyFlagged(u32 item, u32* out);
u32 ItemCliGetItemSlotMask(u32 item);
bool ItemCliIsItemEquippable(u32 item);
bool ItemCliIsItemPlain(u32 item);
u32 ItemCliGetItemPvpTemplate(u32 item);
u32 ItemCliGetItemCategory(u32 item);
u32 ItemCliGetItemKind590(u32 item, u32* out);
u32 ItemCliGetItemKind592(u32 item);
u32 ItemCliGetItemKind598(u32 item);
u32 ItemCliGetUpgradeTarget(u32 item);
u32 ItemCliGetItemKind606(u32 item);
u32 ItemCliGetItemKind614(u32 item);
u32 ItemCliGetItemSet(u32 item);
u32 ItemCliGetItemKind648(u32 item);
u32 ItemCliGetItemSetTexts(u32 item, u32 column, const char16_t* out[4]);
const TextWord* ItemCliGetItemName(u32 item, u32 flags, u32 quantity);
void ItemCliGetItemNameText(u32 item, u32 flags, u32 quantity, u32 level, const TextWord** outName,
                            const TextWord** outDescription);
void ItemCliGetItemNameNoQuantity(u32 item, u32 flags, u32 quantity, const TextWord** outName,
                                  const TextWord** outDescription);
const TextWord* ItemCliGetItemDescription(u32 item, u32 flags, u32 level);
void ItemCliGetPvpItemName(u32 pvpTemplate, u32 flags, const TextWord** outName, const TextWord** outDescription);
u32 ItemCliGetPvpItemRequirement(u32 pvpTemplate, u32* outAttribute, u32* outValue);
void ItemCliGetPvpUpgradeName(u32 upgrade, u32 flags, u32 modifierCount, const u32* modifiers,
                              const TextWord** outName, const TextWord** outDescription);
const TextWord* ItemCliGetConstNameText(u32 index);
const TextWord* ItemCliFormatMoney(u32 amount, u32 longForm);
u32 ItemCliCanApplyUpgrade(u32 item, u32 upgrade);

// ---- Requests ----------------------------------------------------------------------------------------
void ItemCliRequestBookItem(u32 item);
void ItemCliRequestBookPair(u32 item, u32 item2, u32 value);
void ItemCliRequestDiscard(u32 item);
void ItemCliRequestApplyItems(u32 item, u32 count, const u32* items);
void ItemCliRequestUseOn(u32 item, u32 item2);
void ItemCliRequestUseWith(u32 item, u32 value);
void ItemCliRequestUse(u32 item);
void ItemCliSendSignal123();
void ItemCliSendSignal124();
void ItemCliConfirmSalvage();
void ItemCliRequestSalvageChoice(u32 value);
void ItemCliRequestAccount(u32 a, u32 b);
void ItemCliRequestBagItem(u32 item);
void ItemCliRequestItemValue(u32 value, u32 item);
void ItemCliSendSignal132();
void ItemCliSendSignal133();
void ItemCliRequestCreationChoice(u32 a, u32 b);
void ItemCliRequestBookPlace(u32 item, u32 value, i32 bagIndex, u32 slot);
void ItemCliRequestEquipBag(u32 bagItem, u32 bagIndex);
u32 ItemCliRequestMove(u32 item, i32 bagIndex, u32 slot);
void ItemCliRequestEquipSetBag(u32 bagIndex);
void ItemCliRequestMoveBag(i32 bagIndex, i32 value);
u32 ItemCliRequestMovePart(u32 item, u32 quantity, i32 bagIndex, u32 slot);
void ItemCliRequestOwnerPair(u32 owner, u32 item, u32 item2);
void ItemCliRequestBagPlace(u32 bagItem, i32 bagIndex, u32 value);
void ItemCliRequestOwnerItem(u32 owner, u32 item);
void ItemCliRequestOwnerDetails(u32 owner);
void ItemCliCreatePvpItem(u32 owner, u32 pvpTemplate, u32 upgradeCount, const u32* upgrades, u32 a, u32 b, u32 c);
