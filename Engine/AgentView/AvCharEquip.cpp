// Held items: the item types of both hands, the weapon stance and sound class they give, equipping
// and emptying a hand, and the fixed models that stand in for held items under the state flags.
#include "Engine/AgentView/AvCharEquip.h"

#include <cmath>

#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/CpsComposite.h"

namespace {

constexpr u32 HAND_MAIN = 0, HAND_OFF = 1;

// The item module's type byte; unknown items count as an empty hand.
u8 ItemTypeOf(u32 item) {
    if (item == 0) return AV_ITEM_TYPE_EMPTY;
    const AvServices* s = AvGetServices();
    const u32* info = s->ItemCliGetItemInfo ? s->ItemCliGetItemInfo(item) : nullptr;
    return info ? u8(info[1] & 0xFF) : AV_ITEM_TYPE_EMPTY;
}

bool ItemKnown(u32 item) {
    const AvServices* s = AvGetServices();
    return s->ItemCliGetItemInfo && s->ItemCliGetItemInfo(item);
}

}  // namespace

void CCharAgentView::ApplyStance(u32 stance) {
    if (stance == m_stance) return;
    m_stance = u8(stance);
    // Played again only after m_stance has changed, and only for actions 2 and 3; an equal stance
    // returns above and disturbs nothing.
    if (m_currentAction == 2 || m_currentAction == 3) PlayResolved(m_currentAction);
}

void CCharAgentView::SetHeldItems(u32 mainItem, u32 offItem) {
    // Items are kept in 16 bits, and the types below are looked up from the stored values.
    m_mainItem = u16(mainItem);
    m_offItem = u16(offItem);
    m_mainType = ItemTypeOf(m_mainItem);
    m_offType = ItemTypeOf(m_offItem);
    const AvCharServices* s = AvCharGetServices();
    const bool second = m_mainItem && s->ItemCliHasSecondModel && s->ItemCliHasSecondModel(m_mainItem);
    const AvHeldStance held = AvHeldStanceOf(m_mainType, second);
    m_weaponSoundClass = held.soundClass;
    // The table's class is set first, so it remains when the service is absent.
    if (held.fromItem && s->ItemCliGetSoundClass)
        m_weaponSoundClass = u8(s->ItemCliGetSoundClass(m_mainItem));
    // The off hand has the last word: main type 2 alone gives stance 2, with an off-hand type 24
    // it gives 1.
    ApplyStance(AvHeldStanceWithOffHand(held.stance, m_mainType, m_offType));
}

void CCharAgentView::PutInHand(u32 hand, u32 item) {
    if (m_composite) CompositeSetSlot(m_composite, hand, item, 0);
    // The second composite takes only the two hands; other slots go to m_composite alone.
    if (hand < 2 && m_polyComposite) CompositeSetSlot(m_polyComposite, hand, item, 0);
}

void CCharAgentView::EquipHand(u32 hand, u32 item) {
    if (item && !ItemKnown(item)) {
        // Without a name the line goes out plain.
        if (const TextWord* name = GetDisplayName())
            AvLogAgent(2, name, u"(AgentId=%d) equipped unreported item #%d", int(m_agentId), int(item));
        else
            AvLog(2, u"(AgentId=%d) equipped unreported item #%d", int(m_agentId), int(item));
        return;
    }
    if (hand == HAND_MAIN || hand == HAND_OFF) {
        // The other hand's item is passed back in, because stance and sound class come from both
        // hands together.
        SetHeldItems(hand == HAND_MAIN ? item : m_mainItem, hand == HAND_OFF ? item : m_offItem);
        if (m_data.stateFlags & AV_STATE_HELD_OVERRIDE) {
            ApplyHeldOverride();
            return;
        }
        if (hand == HAND_MAIN && (m_data.stateFlags & AV_STATE_MAIN_FIXED)) {
            ApplyMainHandOverride();
            return;
        }
    }
    // Slots past the hands come straight here, and a slot of 9 or more is ignored.
    if (hand < AV_CHAR_SLOTS) PutInHand(hand, item);
}

void CCharAgentView::UnequipHand(u32 hand) {
    EquipHand(hand, 0);
}

void CCharAgentView::ApplyHeldOverride() {
    for (u32 kind : {AV_LINK_HELD_PAIR, AV_LINK_OFF_HAND, AV_LINK_MAIN_HAND, AV_LINK_SECOND_OVERRIDE})
        UnlinkKind(kind);
    const u32 flags = m_data.stateFlags;
    const u32 low = (flags >> 16) & 0xFF;
    if (m_mainItem == 0 && m_offItem == m_mainItem && low != 5) return;
    if (m_mainType == 6 || !(flags & AV_STATE_HELD_OVERRIDE)) {
        PutInHand(HAND_MAIN, m_mainItem);
        PutInHand(HAND_OFF, m_offItem);
        return;
    }
    const AvHeldOverride o = AvHeldOverrideOf(flags, m_mainType);
    LinkModelFile(AV_LINK_MAIN_HAND, 0, o.mainFile, 1.0f, 0x2);
    LinkModelFile(AV_LINK_SECOND_OVERRIDE, 0, o.secondFile, 1.0f, 0x2);
    LinkModelFile(AV_LINK_OFF_HAND, 0, o.offFile, 1.0f, 0x2);
    // The second model counts for the off hand: low byte 2 yields a main and a second file, so
    // both hands' items are taken out.
    const bool offModel = o.offFile != 0 || o.secondFile != 0;
    PutInHand(HAND_MAIN, o.mainFile ? 0 : m_mainItem);
    PutInHand(HAND_OFF, offModel ? 0 : m_offItem);
    // A stance of -1 keeps the one SetHeldItems chose.
    if (o.stance >= 0) ApplyStance(u32(o.stance));
}

void CCharAgentView::ApplyMainHandOverride() {
    if (m_data.stateFlags & AV_STATE_HELD_OVERRIDE) return;
    for (u32 kind : {AV_LINK_HELD_PAIR, AV_LINK_OFF_HAND, AV_LINK_MAIN_HAND, AV_LINK_SECOND_OVERRIDE})
        UnlinkKind(kind);
    if (m_mainItem == 0) return;
    if (m_mainType == 6 || !(m_data.stateFlags & AV_STATE_MAIN_FIXED)) {
        PutInHand(HAND_MAIN, m_mainItem);
        return;
    }
    PutInHand(HAND_MAIN, 0);
    const AvMainHandModel m = AvMainHandModelOf(m_mainType);
    LinkModelFile(m.kind, 0, m.file, 1.0f, 0x2);
}
