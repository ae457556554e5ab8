// The item, trade and inventory windows of the game view. Until each is built its procedure only
// answers creation and destruction.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"

struct FrameMsg;

u32 GmBundleProc(const FrameMsg* msg, uptr value, uptr out);
u32 ItemActionConfirmProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmGoldSplitProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmItemSplitProc(const FrameMsg* msg, uptr value, uptr out);
u32 InvProc(const FrameMsg* msg, uptr value, uptr out);
u32 InvAccountProc(const FrameMsg* msg, uptr value, uptr out);
u32 InvAggregateProc(const FrameMsg* msg, uptr value, uptr out);
u32 InvAuxiliaryProc(const FrameMsg* msg, uptr value, uptr out);
u32 InvEquipSetProc(const FrameMsg* msg, uptr value, uptr out);
u32 InvUpgradeProc(const FrameMsg* msg, uptr value, uptr out);
u32 InvSalvageProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmDyeProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmHairStyleProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmTradeProc(const FrameMsg* msg, uptr value, uptr out);

// Item tooltips (procedures for FrameSetTooltip). Until they are built they keep the record of each
// tooltip made and draw nothing.
struct GmTipItemParam {
    u32 item;
    u32 mode;  // 255 from the weapon bar
};
struct GmTipItemPairParam {
    u32 first;
    u32 second;
    u32 mode;
};
u32 GmTipItemProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmTipItemPairProc(const FrameMsg* msg, uptr value, uptr out);
// A stack shown with another quantity: {item, quantity, mode}.
u32 GmTipItemCountProc(const FrameMsg* msg, uptr value, uptr out);
// A PvP item template and a PvP upgrade template: {template index, mode}.
u32 GmTipItemPvpProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmTipItemUnlockProc(const FrameMsg* msg, uptr value, uptr out);
// Tests: the words of every tooltip record made so far ({item, mode} or {first, second, mode}).
const std::vector<std::vector<u32>>& GmTipItemMadeForTest();
void GmTipItemResetForTest();

// Non-zero when the slot mask (bits 0..8, one per equipment slot) names a slot from 2 to 8 (the armour
// slots). Callers holding slot numbers from servers or files bound them first: a mask with bits above
// 8 is a failed check.
u32 GmItemMaskHasArmor(u32 mask);

// Moves an item for the player (quantity of the stack, destination bag and slot); returns the
// container that already holds it, or 0. Nothing is moved yet: the call is only counted.
u32 GmItemPlaceForAgent(u32 item, u32 quantity, u32 bag, u32 slot);
u32 GmItemPlaceCountForTest();
// Equips an item for the player with the slot word of the window it came from. Nothing is equipped
// yet: the call is only counted.
void GmItemEquipForAgent(u32 item, u32 slotWord);
u32 GmItemEquipCountForTest();
