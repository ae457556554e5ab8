// Item, trade and inventory windows that keep nothing yet.
#include "Game/Items/GmItems.h"

#include "Base/rtl/EdError.h"
#include "Game/GmLeastProc.h"

namespace {
// Stands in for the item windows by noting what was asked of them. The tooltip procedures share
// one template that appends the words of each creation record to a common list, while the place
// and equip calls only raise counters. The list and counters are process-wide, and only the
// tooltip list has a reset, so counts are best compared before and after a call.
u32 s_gmiPlaces = 0;
std::vector<std::vector<u32>> s_gmiTips;

// A tooltip frame gets a copy of its record as creation parameter.
template <class Param>
u32 RecordingTipProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) {
        // The value points to a pointer to the record; if either is null, nothing is noted.
        const auto* p = value ? reinterpret_cast<const u32*>(*reinterpret_cast<const uptr*>(value)) : nullptr;
        // The record size sets the word count: two for GmTipItemParam, three for
        // GmTipItemPairParam.
        if (p) s_gmiTips.emplace_back(p, p + sizeof(Param) / sizeof(u32));
        return 0;
    }
    if (msg->code == FRAME_MSG_DESTROY) return 0;
    return FrameDefaultProc(msg, value, out);
}
}  // namespace

u32 GmTipItemProc(const FrameMsg* msg, uptr value, uptr out) {
    return RecordingTipProc<GmTipItemParam>(msg, value, out);
}
u32 GmTipItemPairProc(const FrameMsg* msg, uptr value, uptr out) {
    return RecordingTipProc<GmTipItemPairParam>(msg, value, out);
}
// Borrows the pair record for its three words, with the quantity in the place of second.
u32 GmTipItemCountProc(const FrameMsg* msg, uptr value, uptr out) {
    return RecordingTipProc<GmTipItemPairParam>(msg, value, out);
}
u32 GmTipItemPvpProc(const FrameMsg* msg, uptr value, uptr out) {
    return RecordingTipProc<GmTipItemParam>(msg, value, out);
}
u32 GmTipItemUnlockProc(const FrameMsg* msg, uptr value, uptr out) {
    return RecordingTipProc<GmTipItemParam>(msg, value, out);
}
const std::vector<std::vector<u32>>& GmTipItemMadeForTest() { return s_gmiTips; }
void GmTipItemResetForTest() { s_gmiTips.clear(); }

u32 GmItemMaskHasArmor(u32 mask) {
    ASSERT_MSG(!(mask & ~0x1FFu), "GmItems: a slot mask beyond slot 8");
    // 0x1FC covers bits 2 to 8, so mask 0x3 gives 0 and mask 0x5 gives 1.
    return (mask & 0x1FCu) ? 1 : 0;
}

GM_PLAIN_WINDOW_PROC(GmBundleProc)
GM_PLAIN_WINDOW_PROC(ItemActionConfirmProc)
GM_PLAIN_WINDOW_PROC(GmGoldSplitProc)
GM_PLAIN_WINDOW_PROC(GmItemSplitProc)
GM_PLAIN_WINDOW_PROC(InvProc)
GM_PLAIN_WINDOW_PROC(InvAccountProc)
GM_PLAIN_WINDOW_PROC(InvAggregateProc)
GM_PLAIN_WINDOW_PROC(InvAuxiliaryProc)
GM_PLAIN_WINDOW_PROC(InvEquipSetProc)
GM_PLAIN_WINDOW_PROC(InvUpgradeProc)
GM_PLAIN_WINDOW_PROC(InvSalvageProc)
GM_PLAIN_WINDOW_PROC(GmDyeProc)
GM_PLAIN_WINDOW_PROC(GmHairStyleProc)
GM_PLAIN_WINDOW_PROC(GmTradeProc)

u32 GmItemPlaceForAgent(u32 /*item*/, u32 /*quantity*/, u32 /*bag*/, u32 /*slot*/) {
    ++s_gmiPlaces;
    return 0;
}
u32 GmItemPlaceCountForTest() { return s_gmiPlaces; }

namespace {
u32 s_gmiEquips = 0;
}
void GmItemEquipForAgent(u32 /*item*/, u32 /*slotWord*/) { ++s_gmiEquips; }
u32 GmItemEquipCountForTest() { return s_gmiEquips; }
