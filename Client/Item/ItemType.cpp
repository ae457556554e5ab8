// The item type table: equipment slot, name and upgrade rules of the 46 item types.
#include "Client/Item/ItemCliApi.h"
#include "Text/ConstSkill.h"

namespace {

// Answers questions about an item type from one constant table indexed by the type number. Each
// lookup compares the type with ITEM_TYPE_COUNT before it indexes the table, so a number from
// outside cannot read past the end. The flags word has two readers: ItemTypeMatchesTargetGroup
// tests bits 0 to 5, and ItemTypeAcceptsUpgrade tests bits 6 to 9. The table is built at compile
// time and does not change, so the calls need no order.
struct ItemTypeRecord {
    u32 slot;
    u32 name;
    u32 flags;
};

enum : u32 {
    TYPE_CLASS_A = 1u << 6,
    TYPE_CLASS_B = 1u << 7,
    TYPE_CLASS_C = 1u << 8,
    TYPE_CLASS_C_STRICT = 1u << 9,
};
enum : u32 {
    UPGRADE_CLASS_A = 0x4000000,
    UPGRADE_CLASS_B = 0x10000,
    UPGRADE_CLASS_C = 0x100000,
};

constexpr ItemTypeRecord kDefault{ITEM_SLOT_NONE, CONST_TEXT_NONE, 0};

struct ItemTypeTable {
    ItemTypeRecord records[ITEM_TYPE_COUNT];
    // Fills each record with kDefault and then overwrites the listed ones. Types 3, 14 and 23 are
    // not listed and so keep no slot, no name and no flags.
    constexpr ItemTypeTable() : records{} {
        for (ItemTypeRecord& r : records) r = kDefault;
        constexpr struct {
            u32 type;
            ItemTypeRecord record;
        } kSet[] = {
            {0, {2, 37284, 0}},       {1, {0, 100267, 1024}},  {2, {0, 37285, 489}},    {4, {5, 37287, 386}},
            {5, {0, 37288, 489}},     {6, {0, 100267, 1024}},  {7, {2, 37289, 386}},    {8, {9, 37290, 0}},
            {9, {9, 37291, 0}},       {10, {9, 37292, 0}},     {11, {9, 37293, 0}},     {12, {1, 37294, 849}},
            {13, {6, 37295, 386}},    {15, {0, 37297, 489}},   {16, {4, 37308, 386}},   {17, {9, 37309, 0}},
            {18, {9, 37310, 0}},      {19, {3, 37311, 386}},   {20, {9, 37312, 0}},     {21, {9, 37313, 0}},
            {22, {0, 37314, 869}},    {24, {1, 37316, 849}},   {25, {2, 100267, 1024}}, {26, {0, 37317, 485}},
            {27, {0, 37318, 489}},    {28, {0, 37319, 1024}},  {29, {9, 37320, 0}},     {30, {9, 37322, 0}},
            {31, {9, 37379, 0}},      {32, {0, 37380, 489}},   {33, {9, 100267, 0}},    {34, {9, 37381, 0}},
            {35, {0, 37382, 489}},    {36, {0, 37383, 489}},   {37, {9, 37395, 1024}},  {38, {9, 37384, 1024}},
            {39, {9, 37403, 1024}},   {40, {9, 37397, 1024}},  {41, {9, 56061, 1024}},  {42, {0, 57908, 1024}},
            {43, {9, 69414, 0}},      {44, {7, 89031, 2}},     {45, {8, 89032, 2}},
        };
        for (const auto& e : kSet) records[e.type] = e.record;
    }
};

constexpr ItemTypeTable kTypes;

}  // namespace

u32 ItemTypeGetEquipSlot(u32 type) {
    return type < ITEM_TYPE_COUNT ? kTypes.records[type].slot : ITEM_SLOT_NONE;
}

u32 ItemCliGetTypeEquipSlot(u32 type) {
    return ItemTypeGetEquipSlot(type);
}

// Type 4 has slot 5 and gives 1 << 5 = 32. A type without a slot gives 0, so ITEM_SLOT_NONE is
// never used as a shift count.
u32 ItemTypeGetSlotMask(u32 type) {
    const u32 slot = ItemTypeGetEquipSlot(type);
    return slot == ITEM_SLOT_NONE ? 0 : 1u << slot;
}

u32 ItemTypeGetName(u32 type) {
    // Callers pass types below 46; a larger one from server data reads as no name.
    return type < ITEM_TYPE_COUNT ? kTypes.records[type].name : CONST_TEXT_NONE;
}

bool ItemTypeMatchesTargetGroup(u32 group, u32 type) {
    // Equality is tested before the range, so a type matches its own number even when it has no
    // flags.
    if (group == type) return true;
    if (type >= ITEM_TYPE_COUNT) return false;
    u32 bit;
    switch (group) {
        case 0: bit = 1; break;
        case 37: bit = 5; break;
        case 38: bit = 3; break;
        case 39: bit = 4; break;
        case 40: bit = 0; break;
        case 41: bit = 2; break;
        default: return false;
    }
    // Type 2 has flags 489, which sets bits 0, 3, 5, 6, 7 and 8: it matches group 38 through bit 3
    // but not group 39, which needs bit 4.
    return (kTypes.records[type].flags >> bit) & 1;
}

bool ItemTypeAcceptsUpgrade(u32 upgradeFlags, u32 type, u32 targetFlags, u32 strict) {
    if (type >= ITEM_TYPE_COUNT) return false;
    const u32 typeFlags = kTypes.records[type].flags;
    // The comparisons below want exactly one class bit; an upgrade with none or with several
    // reaches the final false.
    const u32 classes = upgradeFlags & (UPGRADE_CLASS_A | UPGRADE_CLASS_B | UPGRADE_CLASS_C);
    if (classes == UPGRADE_CLASS_A) {
        if (!(targetFlags & 0x8000000)) return false;
        return typeFlags & TYPE_CLASS_A;
    }
    if (classes == UPGRADE_CLASS_B) {
        // True when 0x40 and 0x2 are both set and 0x400 is clear; this refuses the target only in
        // strict mode.
        if (strict && (targetFlags & 0x442) == 0x42) return false;
        if (targetFlags & 0x4000) return false;
        return typeFlags & TYPE_CLASS_B;
    }
    if (classes == UPGRADE_CLASS_C) {
        // Type 12 has flags 849 with bits 8 and 9 set, so in strict mode it also needs 0x400 on
        // the target. Type 2 lacks bit 9 and skips this test.
        if (strict && (typeFlags & TYPE_CLASS_C_STRICT) && !(targetFlags & 0x400)) return false;
        if (targetFlags & 0x8000) return false;
        return typeFlags & TYPE_CLASS_C;
    }
    return false;
}
