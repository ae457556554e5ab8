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
};

// UI messages of the item module.
enum : u32 {
    ITEM_UI_317 = 0x100000E7,
    ITEM_UI_311 = 0x100000F0,
    ITEM_UI_312 = 0x100000F1,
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

// The item-name builder's object (its rules come with the item names).
struct ItemNameBuilder {
    u32 m_builds;
};

namespace ItemClient {

struct CBag;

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

// Parts of the context whose contents come with later steps; their reset and destroy hooks are
// filled there.
struct CTimerTable {};
struct CBagTable {};
struct CSetTextTable {};
struct CInventoryTable {};
struct CMarket {};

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

struct ItemCliContext {
    ItemClient::CTimerTable m_timers;
    ItemClient::CBagTable m_bags;
    ItemClient::CSetTextTable m_setTexts;
    ItemClient::CFileTable m_files;
    ItemClient::CItemTable m_items;
    ItemClient::CInventoryTable m_inventories;
    ItemClient::CMarket m_market;
    ItemNameBuilder m_names;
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
// Makes the module the owner of agent type 4 (comes with item assignments).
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
void ItemCliMarketRemoveItem(ItemCliContext* context, u32 itemId);
void ItemCliAssignCancel(ItemCliContext* context, ItemClient::CItem* item);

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
void ItemNameBuilderInit(ItemNameBuilder* builder);
void ItemNameBuild(ItemNameBuilder* builder, const TextWord* name, u32 quantity, u32 itemType, u32 level,
                   u32 callerFlags, u32 itemFlags, u32 value, u32 extraValue, u32 modifierCount, const u32* modifiers,
                   const TextWord** outName, const TextWord** outSingular, const TextWord** outDescription);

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
