// Queries on one item record, item texts and the upgrade check: the windows' view of the items.
#include "Base/rtl/EdError.h"
#include "Client/Item/ItemCliApi.h"
#include "Text/ConstItem.h"

using ItemClient::CItem;

namespace {

// Base lookup for queries whose caller must already hold a known id. It asks only that the record
// exists, so values given by ItemCliItemSetBase can be read before the details have arrived.
CItem* Record(u32 itemId) {
    CItem* item = ItemCliItemFind(ItemCliGetContext(), itemId);
    ASSERT_MSG(item, "ItemCli: no record for the item");
    return item;
}

// Stricter than Record: modifiers, name and cached texts are filled in by ItemCliItemSetDetails,
// which sets ITEM_STATE_COMPLETE last. A new ItemCliItemSetBase drops that bit again, so a query
// that reads any of these goes through here.
CItem* Complete(u32 itemId) {
    CItem* item = Record(itemId);
    ASSERT_MSG(item->m_state & ITEM_STATE_COMPLETE, "ItemCli: item record not complete");
    return item;
}

u32 Kind(u32 w) {
    return (w >> 20) & 0x3FF;
}

// The first modifier word of the kind, or null.
const u32* FindModifier(const CItem* item, u32 kind) {
    if (!item->m_modifiers) return nullptr;
    // The walk has no count and relies on the end word that ItemCliItemSetDetails stores behind
    // the last modifier. When a kind occurs twice the first word wins.
    for (const u32* w = item->m_modifiers; *w != ITEM_CLI_MOD_END; ++w)
        if (Kind(*w) == kind) return w;
    return nullptr;
}

// Reads the ten bits 8 to 17, so a found value lies in 0 to 1023. The fallback tells the caller
// that the item has no word of this kind.
u32 ModifierA(u32 itemId, u32 kind, u32 fallback) {
    const u32* w = FindModifier(Complete(itemId), kind);
    return w ? (*w >> 8) & 0x3FF : fallback;
}

// Reads the low 18 bits as one number, which overlaps the field ModifierA reads: low bits 0x507
// are 1287 here and 5 there. The kind decides which reading applies.
u32 ModifierV(u32 itemId, u32 kind, u32 fallback) {
    const u32* w = FindModifier(Complete(itemId), kind);
    return w ? *w & 0x3FFFF : fallback;
}

// A quantity of 0 stands for the record's own. All queries share the context's one builder, so the
// results must be used or copied before the next build overwrites them.
void Build(CItem* item, u32 flags, u32 quantity, u32 level, const TextWord** name, const TextWord** singular,
           const TextWord** description) {
    ItemNameBuild(&ItemCliGetContext()->m_names, item->m_name, quantity ? quantity : item->m_quantity,
                  item->m_info.m_type, level, flags, item->m_info.m_itemFlags, item->m_info.m_value,
                  item->m_extraValue, item->m_modifierCount, item->m_modifiers, name, singular, description);
}

// The inscription (flag 0x4) and text 77462 (flag 0x10) after the description.
const TextWord* AppendNotes(const CItem* item, u32 flags, const TextWord* description) {
    // An item without description lines arrives here with null; the note then stands alone,
    // without the separator text 2 in front.
    if ((flags & 0x4) && item->m_inscription) {
        const TextWord* note = TextMakeArgs(2503u, TEXT_ARG_STR1, TextUserText(item->m_inscription), 0u);
        description = description ? TextConcatCoded(TextConcat(description, 2), note) : note;
    }
    if ((flags & 0x10) && (item->m_info.m_itemFlags & ITEM_FLAG_NOTE_77462))
        description = description ? TextConcat(TextConcat(description, 2), 77462) : TextMake(77462);
    return description;
}

const TextWord* OrNull(const char16_t* text) {
    return text;
}

u32 PvpModifierCount(const ConstItemPvp* t) {
    // The table keeps a template's modifier words in its list; its count word is capped by the
    // list's room.
    return t->list ? (t->words[0] < 4 ? t->words[0] : 4) : 0;
}

}  // namespace

// The answer points into the record itself, so it must not be kept beyond the record's
// destruction.
const ItemCliItemInfo* ItemCliGetItemInfo(u32 itemId) {
    // Other subsystems ask about ids they hold: an unknown one answers null.
    const CItem* item = ItemCliItemFind(ItemCliGetContext(), itemId);
    return item ? &item->m_info : nullptr;
}

u32 ItemCliGetItemQuantity(u32 item) {
    return Record(item)->m_quantity;
}
u32 ItemCliGetItemExtraValue(u32 item) {
    return Record(item)->m_extraValue;
}
// Needs the complete record, because ItemCliItemSetBase leaves the profession at
// ITEM_CLI_PROFESSION_NONE.
u32 ItemCliGetItemProfession(u32 item) {
    return Complete(item)->m_profession;
}
u32 ItemCliGetConstItem(u32 item) {
    return Record(item)->m_constItem;
}
u32 ItemCliGetConstItemByte(u32 item) {
    const CItem* r = Record(item);
    // The byte belongs to the const item. Index 0 is a real entry, so absence is tested against
    // ITEM_CLI_CONST_NONE and not against zero.
    return r->m_constItem == ITEM_CLI_CONST_NONE ? 0 : r->m_constItemByte;
}
bool ItemCliHasInscription(u32 item) {
    return Complete(item)->m_inscription != nullptr;
}

// Unlike the asserting getters this one accepts an unknown or incomplete item: it returns 0 and
// zeroes the output. A complete record answers exactly one of the two public forms, depending on
// ITEM_FLAG_DETAIL_KEY_ALT.
static u32 DetailKey(u32 itemId, u32* out, bool flagged) {
    const CItem* item = ItemCliItemFind(ItemCliGetContext(), itemId);
    const bool has = item && (item->m_state & ITEM_STATE_COMPLETE) &&
                     bool(item->m_info.m_itemFlags & ITEM_FLAG_DETAIL_KEY_ALT) == flagged;
    *out = has ? item->m_detailKey : 0;
    return has ? 1 : 0;
}
u32 ItemCliGetDetailKey(u32 item, u32* out) {
    return DetailKey(item, out, false);
}
u32 ItemCliGetDetailKeyFlagged(u32 item, u32* out) {
    return DetailKey(item, out, true);
}

u32 ItemCliGetItemSlotMask(u32 item) {
    return ItemTypeGetSlotMask(Complete(item)->m_info.m_type);
}

bool ItemCliIsItemEquippable(u32 itemId) {
    const CItem* item = Complete(itemId);
    // An item that lies in no bag has a null bag pointer, hence the test before the index is read.
    if (item->m_bag && item->m_bag->m_index == 6) return false;
    return item->m_info.m_type != 0 && ItemTypeGetEquipSlot(item->m_info.m_type) != ITEM_SLOT_NONE;
}

bool ItemCliIsItemPlain(u32 itemId) {
    const CItem* item = Record(itemId);
    // Flag bits 0 to 6 do not count against an item: 0x41 still passes, 0x80 does not.
    return item->m_quantity <= 1 && !item->m_inscription && !(item->m_info.m_itemFlags & ~0x7Fu);
}

u32 ItemCliGetItemPvpTemplate(u32 itemId) {
    const CItem* item = Complete(itemId);
    if (!(item->m_info.m_itemFlags & ITEM_FLAG_PVP_TEMPLATE)) return 0;
    const u32* w = FindModifier(item, 630);
    if (!w) return 0;
    const u32 v = *w & 0x3FFFF;
    // The index comes out of a modifier word, so it is compared with the table size before the row
    // is read. A row whose id is 0 counts as empty and gives 0, the answer for no template.
    return v < CONST_ITEM_PVP_COUNT && ConstItemPvpGetItem(v)->id != 0 ? v : 0;
}

// The fallback 14 is one past the label indexes 0 to 13 and is also what the name builder uses for
// an item without a category.
u32 ItemCliGetItemCategory(u32 item) {
    return ModifierA(item, 587, 14);
}
// When the word exists the return value equals *out. A return of 14 together with *out 0 therefore
// means that there is no word.
u32 ItemCliGetItemKind590(u32 itemId, u32* out) {
    const u32* w = FindModifier(Complete(itemId), 590);
    *out = w ? *w & 0x3FFFF : 0;
    return w ? *out : 14;
}
u32 ItemCliGetItemKind592(u32 item) {
    return ModifierA(item, 592, 41);
}
u32 ItemCliGetItemKind598(u32 item) {
    return ModifierV(item, 598, 0);
}
// ITEM_TYPE_COUNT, which is no item type, answers both for an item that is not of type 8 and for
// one without a 603 word.
u32 ItemCliGetUpgradeTarget(u32 item) {
    if (Complete(item)->m_info.m_type != 8) return ITEM_TYPE_COUNT;
    return ModifierA(item, 603, ITEM_TYPE_COUNT);
}
u32 ItemCliGetItemKind606(u32 item) {
    return ModifierA(item, 606, 8);
}
u32 ItemCliGetItemKind614(u32 item) {
    return ModifierV(item, 614, 0);
}
u32 ItemCliGetItemSet(u32 item) {
    return ModifierV(item, 647, ITEM_CLI_SET_NONE);
}
u32 ItemCliGetItemKind648(u32 item) {
    return ModifierV(item, 648, 0);
}
u32 ItemCliGetItemSetTexts(u32 item, u32 column, const char16_t* out[4]) {
    return ItemCliSetTextGet(&ItemCliGetContext()->m_setTexts, ItemCliGetItemSet(item), column, out);
}

const TextWord* ItemCliGetItemName(u32 itemId, u32 flags, u32 quantity) {
    CItem* item = Complete(itemId);
    // The stored display name was built with flag bits 0x1 and 0x2 set and with the record's own
    // quantity, so it serves this request without a build.
    if ((flags & 0x3) == 0x3 && quantity == 0) return OrNull(item->m_displayName);
    const TextWord* name = nullptr;
    const TextWord* singular = nullptr;
    Build(item, flags, quantity, 0, &name, &singular, nullptr);
    return (flags & 0x2) ? name : singular;
}

void ItemCliGetItemNameText(u32 itemId, u32 flags, u32 quantity, u32 level, const TextWord** outName,
                            const TextWord** outDescription) {
    CItem* item = Complete(itemId);
    const TextWord* description = nullptr;
    // The cached texts were built with flags 0xFF. Bit 0x2 is left out of the mask because it only
    // chooses between the two cached names.
    if ((flags & 0xFD) == 0xFD && quantity == 0) {
        if (outName) *outName = (flags & 0x2) ? item->m_displayName : item->m_singularName;
        description = item->m_description;
    } else {
        const TextWord* name = nullptr;
        const TextWord* singular = nullptr;
        Build(item, flags, quantity, level, &name, &singular, &description);
        if (outName) *outName = (flags & 0x2) ? name : singular;
    }
    // With no description wanted, an inscribed item asked for with flag 0x4 answers with its
    // inscription in place of the name written above.
    if (!outDescription) {
        // The inscription is plain text: it travels in the plain wrapper text.
        if ((flags & 0x4) && item->m_inscription && outName)
            *outName = TextMakeArgs(8u, TEXT_ARG_STR1, TextUserText(item->m_inscription), 0u);
        return;
    }
    *outDescription = AppendNotes(item, flags, description);
}

// Fixes the level at 0 and passes the quantity on, where 0 still means the record's own.
void ItemCliGetItemNameNoQuantity(u32 item, u32 flags, u32 quantity, const TextWord** outName,
                                  const TextWord** outDescription) {
    ItemCliGetItemNameText(item, flags, quantity, 0, outName, outDescription);
}

const TextWord* ItemCliGetItemDescription(u32 itemId, u32 flags, u32 level) {
    CItem* item = Complete(itemId);
    const TextWord* description = nullptr;
    // The cached description was built for level 0, and a level changes the lines of kind 573, so
    // any other level needs a build. Flag 0x10 need not be in the mask, since AppendNotes applies
    // it afterwards.
    if (level == 0 && (flags & 0xE5) == 0xE5)
        description = item->m_description;
    else
        Build(item, flags, 0, level, nullptr, nullptr, &description);
    return AppendNotes(item, flags, description);
}

void ItemCliGetPvpItemName(u32 pvpTemplate, u32 flags, const TextWord** outName,
                           const TextWord** outDescription) {
    ASSERT(pvpTemplate < CONST_ITEM_PVP_COUNT);
    const ConstItemPvp* t = ConstItemPvpGetItem(pvpTemplate);
    ItemNameBuild(&ItemCliGetContext()->m_names, TextMake(t->nameTextId), 1, t->kind, 0, flags,
                  t->flags & ~1u, 0, 0, PvpModifierCount(t), t->list, outName, nullptr, outDescription);
}

// Attribute 51 with value 0 means no requirement, as the attribute table ends at 50. The return
// value is 1 only when a word of kind 633 supplied the outputs.
u32 ItemCliGetPvpItemRequirement(u32 pvpTemplate, u32* outAttribute, u32* outValue) {
    ASSERT(pvpTemplate < CONST_ITEM_PVP_COUNT);
    const ConstItemPvp* t = ConstItemPvpGetItem(pvpTemplate);
    *outAttribute = 51;
    *outValue = 0;
    const u32 count = PvpModifierCount(t);
    for (u32 i = 0; i < count; ++i) {
        const u32 w = t->list[i];
        // A word of kind 1 fills the outputs but lets the walk go on, so a later 633 replaces it.
        // If none follows, the kind 1 values stay and the return is 0.
        if (Kind(w) != 633 && Kind(w) != 1) continue;
        *outAttribute = (w >> 8) & 0x3FF;
        *outValue = w & 0xFF;
        if (Kind(w) == 633) return 1;
    }
    return 0;
}

// Builds as item type 8, for which the builder uses the upgrade name found in the modifiers as the
// whole name and falls back to the table's text otherwise.
void ItemCliGetPvpUpgradeName(u32 upgrade, u32 flags, u32 modifierCount, const u32* modifiers,
                              const TextWord** outName, const TextWord** outDescription) {
    ASSERT(upgrade < CONST_ITEM_PVP_MOD_COUNT);
    const ConstItemPvpMod* t = ConstItemPvpGetMod(upgrade);
    ItemNameBuild(&ItemCliGetContext()->m_names, TextMake(t->nameTextId), 1, 8, 0, flags, t->flags & ~1u, 0,
                  0, modifierCount, modifiers, outName, nullptr, outDescription);
}

const TextWord* ItemCliGetConstNameText(u32 index) {
    ASSERT(index <= 40);
    return TextMake(ConstItemGet12(index)->textId);
}

const TextWord* ItemCliFormatMoney(u32 amount, u32 longForm) {
    return ItemNameFormatMoney(amount, longForm);
}

u32 ItemCliCanApplyUpgrade(u32 itemId, u32 upgradeId) {
    const CItem* item = Complete(itemId);
    const CItem* upgrade = Complete(upgradeId);
    if (upgrade->m_info.m_type != 8) return 0;
    // An upgrade without a profession fits any item here; one with a profession needs an exact
    // match.
    if (upgrade->m_profession != ITEM_CLI_PROFESSION_NONE && upgrade->m_profession != item->m_profession)
        return 0;
    if (!ItemTypeAcceptsUpgrade(upgrade->m_info.m_itemFlags, item->m_info.m_type, item->m_info.m_itemFlags,
                                1))
        return 0;
    if (!upgrade->m_modifiers) return 0;
    // An upgrade may carry several 603 words and one matching target group is enough.
    // ItemCliGetUpgradeTarget, by contrast, reports only the first.
    for (const u32* w = upgrade->m_modifiers; *w != ITEM_CLI_MOD_END; ++w)
        if (Kind(*w) == 603 && ItemTypeMatchesTargetGroup((*w >> 8) & 0x3FF, item->m_info.m_type)) return 1;
    return 0;
}
