// Item records, the item table and the item data-file table.
#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Client/CliFrame.h"
#include "Client/Item/ItemCliInternal.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/CpsApi.h"
#include "Net/Download/DnFront.h"
#include "Text/ConstItem.h"

using ItemClient::CFileTable;
using ItemClient::CItem;
using ItemClient::CItemTable;

namespace {

constexpr u32 DN_ITEM_FILES = DN_REQ_NO_DEPS | DN_REQ_URGENT;  // 0x14
constexpr u32 DN_COMPOSITE_FILES = DN_REQ_URGENT;             // 0x10

// Used both when a record dies and when its base data is replaced. In the second case the record
// lives on, so each pointer is nulled and the count goes to zero together with the list.
void FreeTexts(CItem* item) {
    MemFree(item->m_modifiers);
    MemFree(item->m_inscription);
    MemFree(item->m_description);
    MemFree(item->m_name);
    MemFree(item->m_displayName);
    MemFree(item->m_singularName);
    item->m_modifiers = nullptr;
    item->m_inscription = nullptr;
    item->m_description = nullptr;
    item->m_name = nullptr;
    item->m_displayName = nullptr;
    item->m_singularName = nullptr;
    item->m_modifierCount = 0;
}

// Replaces a cached text with a heap copy; an empty text keeps its terminator.
void ReplaceText(char16_t** slot, const TextWord* text) {
    // The old copy is freed before the new one is made, so the new text must not point into this
    // slot. The builder's results do not: they come from its own arrays or from the base name.
    MemFree(*slot);
    *slot = text ? TextDup(text) : nullptr;
}

// The assignment and the inventory let go first, while the record and its texts are still whole.
// The table slot is cleared before the memory returns to the pool, so no lookup by id can reach a
// freed record.
void DestroyRecord(CItemTable* table, ItemCliContext* context, CItem* item) {
    if (item->m_state & ITEM_STATE_ASSIGNED) ItemCliAssignCancel(context, item);
    ItemCliItemDetachHook(context, item);
    FreeTexts(item);
    ASSERT(table->m_items[item->m_itemId] == item);
    table->m_items[item->m_itemId] = nullptr;
    PoolFree(&table->m_pool, item);
}

// The idle callback has no argument: it serves the current set's item context.
void FilesIdle() {
    PropSet* set = PropGetCurrent();
    if (!set || !set->slots[ITEM_CLI_SLOT]) return;
    CFileTable* t = &static_cast<ItemCliContext*>(set->slots[ITEM_CLI_SLOT])->m_files;
    // Cleared before the broadcasts, so that a request made by a handler can register the callback
    // again.
    t->m_callbackRegistered = false;
    if (t->m_notify) {
        // The count is read again on each turn, so an item added to the list by a handler is still
        // announced. The id is copied into the payload before the broadcast.
        for (u32 i = 0; i < t->m_waiting.Count(); ++i) {
            const ItemUiItem payload{t->m_waiting[i]};
            CliBroadcast(ITEM_UI_FILES_PRESENT, payload);
        }
    }
    // Marks each file in the table, not just those of the waiting items, and does so even when
    // notification is off.
    for (void* n = ListFirst(&t->m_all); n; n = ListNext(&t->m_all, n))
        static_cast<CFileTable::FileDef*>(n)->m_present = 1;
    t->m_waiting.Clear();
}

}  // namespace

// ---- Hooks of later steps --------------------------------------------------------------------------
void ItemCliItemDetachHook(ItemCliContext* context, CItem* item) {
    ItemCliInventoryForgetItem(context, item);
}

// ---- Records -----------------------------------------------------------------------------------------
CItem* ItemCliItemFind(ItemCliContext* context, u32 itemId) {
    // An id past the end of the table and a hole inside it both give null, so callers have one
    // test for an unknown item.
    const Array<CItem*>& items = context->m_items.m_items;
    return itemId < items.Count() ? items.Data()[itemId] : nullptr;
}

bool ItemCliItemExists(u32 itemId) {
    return ItemCliItemFind(ItemCliGetContext(), itemId) != nullptr;
}

// The caller must know that the id is free, since the slot is overwritten without a look.
// ItemCliItemSetBase searches first and calls this only for a new id.
CItem* ItemCliItemCreate(CItemTable* table, u32 itemId) {
    ASSERT(itemId < ITEM_CLI_ID_CAP);
    // The id is the index: id 9 in a table of 4 grows it to 10 slots. The slots in between must
    // read as null, because ItemCliItemFind returns them as they are.
    if (itemId >= table->m_items.Count()) table->m_items.SetCount(itemId + 1, true);
    CItem* item = static_cast<CItem*>(PoolAlloc(&table->m_pool, sizeof(CItem), "ItemClient::CItem"));
    // CItem has to remain a type for which all zero bytes is a valid state. The two fields after
    // this are set by hand because zero is not their empty value.
    std::memset(item, 0, sizeof *item);
    item->m_itemId = itemId;
    item->m_constItem = ITEM_CLI_CONST_NONE;
    item->m_profession = ITEM_CLI_PROFESSION_NONE;
    table->m_items[itemId] = item;
    return item;
}

// A known id is refreshed in place, so pointers to the record stay good. Texts and modifiers are
// dropped and the item is incomplete until ItemCliItemSetDetails runs again.
CItem* ItemCliItemSetBase(ItemCliContext* context, u32 itemId, u32 fileIdWord, u32 type, u32 colourByte,
                          u32 colourWord, u32 constItemPlusOne, u32 constItemByte, u32 flags, u32 value,
                          u32* existedOut) {
    CItem* item = ItemCliItemFind(context, itemId);
    u32 kept = 0;
    if (item) {
        if (item->m_state & ITEM_STATE_ASSIGNED) ItemCliAssignCancel(context, item);
        // Only the placed bit survives a refresh. It decides below whether the bag, slot and
        // weapon sets are kept or reset.
        kept = item->m_state & ITEM_STATE_PLACED;
        FreeTexts(item);
        *existedOut = 1;
    } else {
        item = ItemCliItemCreate(&context->m_items, itemId);
        *existedOut = 0;
    }
    // The top bit is no part of the id; it asks for the file to be requested. 0x80001234 stores id
    // 0x1234 and, unless the item is composite, requests that file.
    item->m_info.m_fileId = fileIdWord & 0x7FFFFFFFu;
    item->m_info.m_type = u8(type);
    item->m_info.m_colourByte = u8(colourByte);
    item->m_info.m_colourWord = u16(colourWord);
    item->m_info.m_itemFlags = flags;
    item->m_info.m_value = value;
    item->m_quantity = 1;
    item->m_constItem = ITEM_CLI_CONST_NONE;
    item->m_constItemByte = 0;
    item->m_profession = ITEM_CLI_PROFESSION_NONE;
    // The index travels plus one so that 0 can mean none: 1 selects entry 0.
    if (constItemPlusOne) {
        item->m_constItem = u16(constItemPlusOne - 1);
        item->m_constItemByte = u8(constItemByte);
    }
    item->m_state = kept;
    if (!kept) {
        ItemCliBagForgetItem(item);
        item->m_bag = nullptr;
        item->m_slot = 0;
        item->m_weaponSets = 0;
    }
    // A file id of 0 is never requested: the file layer takes it as misuse.
    if ((fileIdWord & 0x80000000u) && !(flags & ITEM_FLAG_COMPOSITE) && item->m_info.m_fileId) {
        const u32 id = item->m_info.m_fileId;
        ItemCliFileTableRequest(&context->m_files, itemId, 1, &id);
    }
    return item;
}

// Words that are 0 are left out, because the file table asserts on id 0. With a first word of 0
// and a fourth of 70 the result is one id, 70; both zero gives none.
u32 ItemCliConstFileSet(u32 set, u32 out[2]) {
    // The table's 28-byte record of the set carries no entry count: the record is the set's one
    // entry, its fourth word the entry's file id, and its fifth word the set's own file id.
    const ConstItem28* r = ConstItemGet28(set);
    u32 n = 0;
    if (r->textId) out[n++] = r->textId;
    if (r->word4) out[n++] = r->word4;
    return n;
}

void ItemCliItemSetDetails(CItemTable* table, ItemCliContext* context, u32 itemId, u32 detailKey, u32 quantity,
                           const TextWord* name, u32 modifierCount, const u32* modifiers) {
    CItem* item = ItemCliItemFind(context, itemId);
    ASSERT(item && table == &context->m_items);
    ASSERT(modifierCount <= ITEM_CLI_MAX_MODIFIERS);
    // The list comes without its end word, which is added below. Were it already the last word,
    // the count would disagree with the walks that stop at the end word.
    ASSERT(modifierCount == 0 || modifiers[modifierCount - 1] != ITEM_CLI_MOD_END);
    item->m_detailKey = detailKey;
    item->m_quantity = u8(quantity);
    // Room for one word more than the count: three modifiers take 16 bytes. An item with no
    // modifiers still gets a list holding just the end word.
    item->m_modifiers =
        static_cast<u32*>(MEM_REALLOC(item->m_modifiers, 4 * (modifierCount + 1), 0));
    if (modifierCount) std::memcpy(item->m_modifiers, modifiers, 4 * modifierCount);
    item->m_modifiers[modifierCount] = ITEM_CLI_MOD_END;
    item->m_modifierCount = modifierCount;
    MemFree(item->m_name);
    item->m_name = TextDup(name);
    // Must follow the quantity, modifiers and name, which it reads from the record. The complete
    // bit comes after it, so a complete record has its cached texts.
    ItemCliItemBuildTexts(context, item);
    item->m_state |= ITEM_STATE_COMPLETE;
    if (item->m_info.m_type == 43) {
        u32 set = ITEM_CLI_SET_NONE;
        for (u32 i = 0; i < modifierCount; ++i) {
            if (((modifiers[i] >> 20) & 0x3FF) == 647) {
                set = modifiers[i] & 0x3FFFF;
                break;
            }
        }
        // Refuses both the none value and anything above it before the set is used as a table
        // index.
        if (set < ITEM_CLI_SET_NONE) {
            u32 ids[2];
            const u32 n = ItemCliConstFileSet(set, ids);
            if (n) ItemCliFileTableRequest(&context->m_files, itemId, n, ids);
        }
    }
}

void ItemCliItemSetExtraValue(CItemTable*, ItemCliContext* context, u32 itemId, u32 value) {
    CItem* item = ItemCliItemFind(context, itemId);
    ASSERT(item);
    item->m_extraValue = value;
    // The extra value shows in the name and the description, so the cached texts are rebuilt.
    // Before completion there is no need: ItemCliItemSetDetails will build them with the stored
    // value.
    if (item->m_state & ITEM_STATE_COMPLETE) ItemCliItemBuildTexts(context, item);
}

void ItemCliItemDestroy(CItemTable* table, ItemCliContext* context, u32 itemId) {
    CItem* item = ItemCliItemFind(context, itemId);
    ASSERT(item);
    DestroyRecord(table, context, item);
}

void ItemCliItemDestroyAll(CItemTable* table, ItemCliContext* context) {
    // Destroying a record nulls its slot but leaves the table's size alone, so the index walk
    // stays valid.
    for (u32 i = 0; i < table->m_items.Count(); ++i)
        if (CItem* item = table->m_items[i]) DestroyRecord(table, context, item);
    table->m_items.Free();
}

// Uses flags 0xFF and level 0, the settings that the shortcuts in the item queries count on. The
// results are copied because the shared builder reuses its arrays.
void ItemCliItemBuildTexts(ItemCliContext* context, CItem* item) {
    const TextWord* name = nullptr;
    const TextWord* singular = nullptr;
    const TextWord* description = nullptr;
    ItemNameBuild(&context->m_names, item->m_name, item->m_quantity, item->m_info.m_type, 0, 0xFF,
                  item->m_info.m_itemFlags, item->m_info.m_value, item->m_extraValue, item->m_modifierCount,
                  item->m_modifiers, &name, &singular, &description);
    ReplaceText(&item->m_displayName, name);
    ReplaceText(&item->m_singularName, singular);
    ReplaceText(&item->m_description, description);
}

void ItemCliItemChanged(CItem* item) {
    if (item->m_agentId) AvItemRebuild(item->m_agentId);
    const ItemUiItem payload{item->m_itemId};
    CliBroadcast(ITEM_UI_CHANGED, payload);
    CompositeItemChanged(item->m_itemId);
}


// ---- Data-file table ----------------------------------------------------------------------------------
void ItemCliFileTableInit(CFileTable* t) {
    HashConstruct(&t->m_hash);
    HashInitialize(&t->m_hash, HASH_NODE_OFFSET(CFileTable::FileDef, m_node), 8);
    ListConstruct(&t->m_all, LIST_OFFSET(CFileTable::FileDef, m_link));
}

void ItemCliFileTableClear(CFileTable* t) {
    // Takes the first entry afresh each time, since the entry just handled is freed. Each one
    // leaves both the list and the hash before its destructor runs and its memory goes back to the
    // pool.
    while (void* n = ListFirst(&t->m_all)) {
        auto* def = static_cast<CFileTable::FileDef*>(n);
        ListNodeUnlink(&def->m_link);
        HashRemove(&t->m_hash, def);
        ListDestruct(&def->m_waiters);
        def->~FileDef();
        PoolFree(&t->m_pool, def);
    }
    // A callback left registered would run for a table that has been emptied. Notification is also
    // off after this, until ItemCliEnableFileNotify is called again.
    if (t->m_callbackRegistered) DnRemoveCallback(FilesIdle);
    t->m_callbackRegistered = false;
    t->m_notify = false;
    t->m_waiting.Free();
}

// The entries live in the pool and are linked into the hash and the list, so they are cleared
// before any of the three is taken down.
void ItemCliFileTableDestroy(CFileTable* t) {
    ItemCliFileTableClear(t);
    HashDestroy(&t->m_hash);
    ListDestruct(&t->m_all);
    PoolDestroy(&t->m_pool);
    t->m_compositeFiles.Free();
}

// Files are tracked once per id, whichever item asks. If all ids are known, nothing is requested
// and the item does not join the waiting list; if one is new, the whole list is passed on, known
// ids included.
void ItemCliFileTableRequest(CFileTable* t, u32 itemId, u32 count, const u32* fileIds) {
    bool added = false;
    for (u32 i = 0; i < count; ++i) {
        const u32 id = fileIds[i];
        ASSERT(id != 0);
        if (HashFindU32(&t->m_hash, id)) continue;
        auto* def = ::new (PoolAlloc(&t->m_pool, sizeof(CFileTable::FileDef), "ItemClient::CFileTable::FileDef"))
            CFileTable::FileDef();
        def->m_fileId = id;
        ListInit(&def->m_link);
        ListConstruct(&def->m_waiters);
        ListNodeLink(&t->m_all, def, LIST_LINK_BEFORE, nullptr);
        HashAdd(&t->m_hash, def, HashWord(id));
        added = true;
    }
    if (!added) return;
    DnRequestFiles(count, fileIds, DN_ITEM_FILES);
    if (t->m_notify) {
        // Appended first: the callback runs at once when nothing is pending.
        t->m_waiting.Push(itemId);
        if (!t->m_callbackRegistered) {
            // Set before the call, because the callback may run inside it and clear the flag. Set
            // afterwards, the flag would stay true with no callback registered, and later items
            // would not be announced.
            t->m_callbackRegistered = true;
            DnAddCallback(FilesIdle, true);
        }
    }
}

// These files bypass the hash and the waiting list, so no files-present message comes from this
// request. The array is reused from call to call.
void ItemCliFileTableRequestComposite(CFileTable* t, u32 compositeId) {
    t->m_compositeFiles.Clear();
    CompositeAddFilesToManifest(1, &compositeId, &t->m_compositeFiles);
    // A zero entry is never requested: the file layer takes id 0 as misuse.
    u32 kept = 0;
    // Compacts in place: the write index never passes the read index, so no unread entry is lost.
    // {7, 0, 9} becomes {7, 9} with kept at 2.
    for (u32 i = 0; i < t->m_compositeFiles.Count(); ++i)
        if (t->m_compositeFiles[i]) t->m_compositeFiles[kept++] = t->m_compositeFiles[i];
    t->m_compositeFiles.Truncate(kept);
    if (kept) DnRequestFiles(kept, t->m_compositeFiles.Data(), DN_COMPOSITE_FILES);
}

// Items requested before this call are not on the waiting list and are not announced later.
void ItemCliEnableFileNotify() {
    ItemCliGetContext()->m_files.m_notify = true;
}

