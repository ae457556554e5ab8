// Items lying on the ground: the view, its drop and pick-up bookkeeping and the interface rows that
// the item module calls.
#include "Engine/AgentView/AvItem.h"

#include <cmath>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvGadget.h"
#include "Engine/AgentView/AvInternal.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrTexture.h"
#include "Text/ConstColor.h"

namespace {

// Shows items on the ground: it builds a model from the item module's description, plays the drop
// flight and the landing, and holds the view while a character picks it up. Two module-wide lists
// carry state between calls: ids of announced drops, whose views are built hidden, and item and
// picker pairs for kept views. A drop runs through AvCharRegisterDrop, view creation and
// AvItemShowDropped. A pick-up runs through AvItemPickUp, then AvItemFinishPickUps or
// AvItemPickerGone.
constexpr u32 DYE_TEXTURE_SLOT = 1;
constexpr u32 AGENT_TYPE_CHARACTER = 1;
constexpr u32 MARKER_COLOUR = 0x6000FF00;
constexpr u32 MARKER_COLOUR_ALTERNATIVE = 0xFF00FF00;
constexpr u32 MARKER_SHAPE = 1;

// Item types sharing one pair of sounds. The count bounds the search, so the zeros that fill
// unused slots are not taken for type 0.
struct SoundRow {
    u32 types[4];
    u32 count;
    u32 drop, pickUp;
};
constexpr SoundRow SOUNDS[] = {
    {{0, 19}, 2, 91602, 91603},
    {{2, 15, 16, 24}, 4, 91612, 91613},
    {{4, 13, 27, 32}, 4, 91617, 91618},
    {{5, 26}, 2, 91626, 91627},
    {{7}, 1, 91604, 91605},
    {{10}, 1, 91619, 91620},
    {{20}, 1, 91606, 91611},
};

// An entry goes with AV_ITEM_FLAG_KEPT on the item's view: KeepForPickUp adds both, and
// FinishPickUps or the view's destructor takes the entry out.
struct PickUp {
    u32 itemAgentId;
    u32 pickerAgentId;
};

struct ItemState {
    Array<u32> pending{AV_ITEM_PENDING_GROWTH};
    Array<PickUp> pickUps{AV_ITEM_PICK_UP_GROWTH};
    u32 labelRefreshes = 0;
};
ItemState& S() {
    static ItemState s;
    return s;
}

// Takes the id out of the pending drops; false when it was not there.
bool TakePending(u32 itemAgentId) {
    Array<u32>& pending = S().pending;
    for (u32 i = 0; i < pending.Count(); ++i)
        if (pending[i] == itemAgentId) {
            // Order has no meaning among pending drops, so a swap removal will do. Only the first
            // match goes.
            pending.RemoveAtSwap(i);
            return true;
        }
    return false;
}

void RemovePickUp(u32 itemAgentId) {
    Array<PickUp>& pickUps = S().pickUps;
    for (u32 i = 0; i < pickUps.Count(); ++i)
        if (pickUps[i].itemAgentId == itemAgentId) {
            pickUps.RemoveAt(i);
            return;
        }
}

void PlaySound(u32 fileId, const float* position3) {
    if (!FileIdHasName(fileId)) return;
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(fileId, name);
    AvSoundPlayFile(name, position3, false);
}

// A file of the archive as a model at the position, or null for file 0.
HModel CreateFileModel(u32 fileId, const float* position3) {
    if (!FileIdHasName(fileId)) return nullptr;
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(fileId, name);
    return ModelCreate(name, position3, AV_ITEM_MODEL_FLAGS, nullptr);
}

void Dye(HModel model, const AvItemInfo& info) {
    // Zero and default colours leave before the texture is fetched, so such items keep the model's
    // own look.
    if (!info.colourWord || ConstItemColorIsDefault(info.colourWord, info.flags)) return;
    ConstColorTransform c{};
    // Dyes come from servers: one that does not resolve leaves the item its own colour.
    if (!ConstItemColorTryResolve(info.colourWord, info.flags, info.dyeByte, &c)) return;
    HGrTexture texture = nullptr, second = nullptr;
    // Both textures come back as handles to close here, though only the first is recoloured.
    ModelGetTexture(model, DYE_TEXTURE_SLOT, &texture, &second);
    if (texture) {
        GrTextureAdjustColor(texture, c.lightness, c.scale1, c.hueAngle, c.saturation, c.scale4);
        HandleClose(texture);
    }
    if (second) HandleClose(second);
}

}  // namespace

// The second word is packed: type in the low byte, dye byte above it, colour in the upper half.
// 0x01230A02 gives type 2, dye byte 0x0A and colour 0x0123. On failure the output is zeroed, which
// Draw relies on when it ignores the result.
bool AvItemReadInfo(u32 itemId, AvItemInfo* out) {
    const AvServices* s = AvGetServices();
    const u32* w = (itemId && s->ItemCliGetItemInfo) ? s->ItemCliGetItemInfo(itemId) : nullptr;
    if (!w) {
        *out = AvItemInfo{};
        return false;
    }
    *out = AvItemInfo{w[0], w[1] & 0xFF, (w[1] >> 8) & 0xFF, w[1] >> 16, w[3]};
    return true;
}

// The first row holding the type wins. Type 16 is in the second row and gives 91612 and 91613;
// type 1 is in no row and gets the defaults 91607 and 91614.
void AvItemSounds(u32 itemType, u32* outDrop, u32* outPickUp) {
    for (const SoundRow& row : SOUNDS)
        for (u32 i = 0; i < row.count; ++i)
            if (row.types[i] == itemType) {
                *outDrop = row.drop;
                *outPickUp = row.pickUp;
                return;
            }
    *outDrop = AV_ITEM_DROP_SOUND_DEFAULT;
    *outPickUp = AV_ITEM_PICK_UP_SOUND_DEFAULT;
}

// ---- The view -----------------------------------------------------------------------------------------
CItemAgentView::CItemAgentView(u32 agentId, u32 itemId)
    : CAgentView(agentId, AV_VIEW_ITEM), m_itemId(itemId) {
    // The list threads through each trigger's ownerLink and must be ready before DropAppearance
    // links one.
    ListConstruct(&m_triggers, PRIQ_NODE_OFFSET(AvTrigger, ownerLink));
    BuildModel();
    // An announced drop uses up its pending entry and stays hidden, model already built, until
    // AvItemShowDropped. Any other item shows at once.
    if (TakePending(agentId)) return;
    Show(0);
}

CItemAgentView::~CItemAgentView() {
    // The flag is still set only when the view goes by another way than FinishPickUps, which
    // clears it and removes the pair itself.
    if (m_flags & AV_ITEM_FLAG_KEPT) RemovePickUp(m_agentId);
    // A trigger left behind would reach whatever view the agent has next.
    while (auto* t = static_cast<AvTrigger*>(ListFirst(&m_triggers))) AvTriggerCancel(t);
    if (m_glow) HandleClose(m_glow);
    if (m_arc) {
        // m_model belongs to the base class and still exists here, so it can be unlinked before
        // the arc is closed.
        if (m_model) ModelUnlinkByHandle(m_arc, AV_ITEM_ARC_LINK, m_model);
        HandleClose(m_arc);
    }
    m_glow = m_arc = nullptr;
}

void CItemAgentView::BuildModel() {
    AvItemInfo info{};
    // An unknown item, or one whose model cannot be made, leaves the view standing without a
    // model; the other methods therefore test m_model.
    if (!AvItemReadInfo(m_itemId, &info)) return;
    HModel model = nullptr;
    if (info.flags & AV_ITEM_INFO_COMPOSITE) {
        model = CompositeCreateItemModel(m_itemId, m_position);
    } else {
        model = CreateFileModel(info.fileId, m_position);
        if (model) Dye(model, info);
    }
    if (!model) return;
    SetModel(model);
    // The view holds the model through m_model from here on, so the creation handle is given back.
    HandleClose(model);
    ModelPlaySequence(m_model, AV_ITEM_SEQUENCE, AV_ITEM_SEQUENCE_BLEND);
    const float forward[3] = {m_facing[0], m_facing[1], 0};
    ModelSetPosition(m_model, m_position, forward);
}

// Works in mid-flight too: the old model leaves the arc before it is released and the new one
// takes its place. The arc, its trigger, the glow and the shown flag stay as they are.
void CItemAgentView::Rebuild() {
    if (m_model) {
        if (m_arc) ModelUnlinkByHandle(m_arc, AV_ITEM_ARC_LINK, m_model);
        ReleaseModel();
    }
    BuildModel();
    if (m_arc && m_model) ModelLinkByHandle(m_arc, AV_ITEM_ARC_LINK, m_model, 0);
}

// Flag 1 sends the item along the drop arc; any other value puts it on the ground at once.
void CItemAgentView::Show(u32 flag) {
    SetViewFlag(AV_ITEM_FLAG_SHOWN, true);
    if (flag == 1)
        DropAppearance();
    else
        NormalAppearance();
}

void CItemAgentView::DropAppearance() {
    // A second release while the item still flies changes nothing.
    if (m_arc) return;
    HModel arc = CreateFileModel(AV_ITEM_ARC_FILE, m_position);
    const i32 index = arc ? AvSeqChoose(arc, 0, 0) : -1;
    // Without an arc file or a sequence to play there would be no trigger to end the flight, so
    // the item lands immediately.
    if (index < 0) {
        if (arc) HandleClose(arc);
        NormalAppearance();
        return;
    }
    m_arc = arc;
    ModelPlaySequenceIndex(m_arc, u32(index), 0);
    if (m_model) ModelLinkByHandle(m_arc, AV_ITEM_ARC_LINK, m_model, 0);
    // The delay is the length of the chosen sequence, so OnTrigger ends the flight when the arc
    // has played through.
    AvTrigger* t = AvTriggerCreateForAgent(AV_TRIGGER_ITEM_DROPPED, m_agentId,
                                           AvTriggerArgs{AvSeqGetDuration(m_arc, index), 0, nullptr});
    // Linking the trigger to the view lets the destructor cancel it if the item goes while flying.
    ListNodeLink(&m_triggers, t, LIST_LINK_BEFORE, nullptr);
}

void CItemAgentView::OnTrigger(AvTrigger* trigger) {
    if (trigger->kind != AV_TRIGGER_ITEM_DROPPED || !m_arc) return;
    if (m_model) ModelUnlinkByHandle(m_arc, AV_ITEM_ARC_LINK, m_model);
    HandleClose(m_arc);
    // A null arc makes Draw use the item's own model again and lets a later Show(1) start a new
    // flight.
    m_arc = nullptr;
    NormalAppearance();
}

void CItemAgentView::NormalAppearance() {
    AvItemInfo info{};
    const bool known = AvItemReadInfo(m_itemId, &info);
    // An item the item module does not know shows nothing: no glow over no model, no sound of a
    // type it does not have.
    if (known) {
        // The glow is made once and kept, while the drop sound plays on each call.
        if (!m_glow && !(info.flags & AV_ITEM_INFO_NO_GLOW))
            m_glow = CreateFileModel(AV_ITEM_GLOW_FILE, m_position);
        u32 drop = 0, pickUp = 0;
        AvItemSounds(info.type, &drop, &pickUp);
        PlaySound(drop, m_position);
    }
    RefreshLabelFlag();
}

void CItemAgentView::RefreshLabelFlag() {
    ++S().labelRefreshes;
    AvItemInfo info{};
    const bool noLabel = AvItemReadInfo(m_itemId, &info) && (info.flags & AV_ITEM_INFO_NO_LABEL);
    // With agent 3 controlled, an item owned by 7 loses its label; one owned by 3 or by nobody (0)
    // keeps it unless its description forbids labels.
    const bool others = m_owner != 0 && m_owner != AvManagerGetControlledAgent();
    SetViewFlag(AV_VIEW_FLAG_NO_LABEL, noLabel || others);
}

void CItemAgentView::SetOwner(u32 owner) {
    if (owner == m_owner) return;
    m_owner = owner;
    // The owner is stored first, so a Query made during the recheck already answers for the new
    // owner.
    AvSelectRecheck(m_agentId);
    // A hidden item needs no refresh now, because NormalAppearance does it on landing.
    if (m_flags & AV_ITEM_FLAG_SHOWN) RefreshLabelFlag();
}

void CItemAgentView::KeepForPickUp(u32 pickerAgentId) {
    S().pickUps.Push(PickUp{m_agentId, pickerAgentId});
    SetViewFlag(AV_ITEM_FLAG_KEPT, true);
}

void CItemAgentView::GetMarkerStyle(u32 alternative, u32* outColour, u32* outShape) {
    *outColour = alternative ? MARKER_COLOUR_ALTERNATIVE : MARKER_COLOUR;
    *outShape = MARKER_SHAPE;
}

void CItemAgentView::GetLabel(AvLabel* outMain, AvLabel* outSecond) {
    if (outMain) *outMain = AvLabel{};
    if (outSecond) *outSecond = AvLabel{};
    AvItemInfo info{};
    if (!AvItemReadInfo(m_itemId, &info)) return;
    // An owner who is not present counts as none: the item is named and coloured like the player's
    // own and no owner is shown.
    bool mine = true, ownerShown = false;
    if (m_owner && AgIsAgentPresent(m_owner)) {
        mine = m_owner == AvManagerGetControlledAgent();
        ownerShown = true;
    }
    const AvServices* s = AvGetServices();
    if (outMain) {
        const u32 colour = mine ? 0 : AV_ITEM_OTHERS_COLOUR;
        // Gives 0xFF for the player's own or a free item and 0xFE for someone else's.
        const u32 flags = (mine ? 1u : 0u) | AV_ITEM_NAME_FLAGS;
        const TextWord* name = s->ItemCliGetItemName ? s->ItemCliGetItemName(m_itemId, flags) : nullptr;
        *outMain = AvLabel{name, 1, colour, colour, 0};
    }
    if (!outSecond) return;
    const TextWord* text =
        s->ItemCliGetItemText ? s->ItemCliGetItemText(m_itemId, AV_ITEM_TEXT_FLAGS) : nullptr;
    if (text && !TextIsValid(text)) text = nullptr;
    // Stays 0 unless a valid character name is found, so the label carries an owner id only
    // together with the name.
    u32 owner = 0;
    if (ownerShown) {
        u32 type = 0;
        void* record = nullptr;
        AgGetAgentTypeData(m_owner, &type, &record);
        const AvCharServices* c = AvCharGetServices();
        const TextWord* ownerName = (type == AGENT_TYPE_CHARACTER && c->CharCliGetAgentName)
                                        ? c->CharCliGetAgentName(m_owner)
                                        : nullptr;
        if (ownerName && TextIsValid(ownerName)) {
            owner = m_owner;
            // The owner part is appended after a separator when there is item text, and otherwise
            // forms the whole line.
            if (text)
                text = TextConcatArgs(TextConcat(text, AV_ITEM_TEXT_SEPARATOR), AV_ITEM_TEXT_RESERVED,
                                      TEXT_ARG_CODED1, ownerName, TEXT_ARG_END);
            else
                text = TextMakeArgs(AV_ITEM_TEXT_RESERVED, TEXT_ARG_CODED1, ownerName, TEXT_ARG_END);
        }
    }
    *outSecond = AvLabel{text, owner, 0, 0, 0};
}

void CItemAgentView::Update(float dt) {
    if (m_flags & AV_ITEM_FLAG_KEPT) return;
    CAgentView::Update(dt);
}

bool CItemAgentView::IntersectRay(const float* origin3, const float* direction3, float* outDistance) {
    if (m_opacity == 0) return false;
    const float centre[2] = {m_position[0], m_position[1]};
    // Height coordinates grow downwards, so the top is the smaller value. An item 4 high is tested
    // as 25 high, which keeps flat items easy to hit; a radius of 2 is tested as 3.
    const float top = m_position[2] - std::fmax(m_height, AV_ITEM_RAY_MIN_HEIGHT);
    return AvIntersectCylinder(centre, origin3, m_radius * AV_ITEM_RAY_RADIUS, top, m_position[2], direction3,
                               outDistance);
}

bool CItemAgentView::Draw(bool notVisible, float dt, Array<HGrModel>* list) {
    if (notVisible) return false;
    if (AvManagerTestFlags(AV_MANAGER_FLAG_CINEMATIC)) {
        AvItemInfo info{};
        // An unknown item reads as type 0, which is not a cinematic type, so it is not drawn
        // either.
        AvItemReadInfo(m_itemId, &info);
        if (info.type != AV_ITEM_CINEMATIC_TYPES[0] && info.type != AV_ITEM_CINEMATIC_TYPES[1]) return false;
    }
    // Comes before the opacity test, so the fade is also updated for an item whose opacity is 0.
    UpdateFade();
    if (!(m_flags & AV_ITEM_FLAG_SHOWN) || m_opacity == 0) return false;
    // In flight the item's model is linked to the arc, so only the arc is passed on.
    if (m_arc)
        ModelUpdate(m_arc, list, dt, 0);
    else if (m_model)
        ModelUpdate(m_model, list, dt, 0);
    if (m_glow) ModelUpdate(m_glow, list, dt, 0);
    m_flags |= AV_VIEW_FLAG_MODEL_READY;
    return true;
}

u32 CItemAgentView::Query(u32 mask, float* outPriority) {
    if (outPriority) *outPriority = 0;
    const u32 hit = mask & m_viewType;
    if (!hit || (m_flags & AV_ITEM_FLAG_KEPT)) return 0;
    if (!(mask & AV_QUERY_FREE_ITEMS)) return hit;
    // An item is reserved only while its owner is present; once that agent is gone, anyone may
    // find it.
    if (m_owner && AgIsAgentPresent(m_owner) && m_owner != AvManagerGetControlledAgent()) return 0;
    return hit;
}

// ---- Module functions -----------------------------------------------------------------------------------
CItemAgentView* AvFindItemView(u32 agentId) {
    return static_cast<CItemAgentView*>(AvGetItemView(agentId));
}

void AvItemAddPendingDrop(u32 itemAgentId) {
    S().pending.Push(itemAgentId);
}

void AvItemShowDropped(u32 itemAgentId, u32 flag) {
    if (CItemAgentView* v = AvFindItemView(itemAgentId)) {
        v->Show(flag);
        return;
    }
    // Released before its view appeared: the view shows at once when it comes.
    TakePending(itemAgentId);
}

namespace {
// The picker's moment (sound and announcement for the controlled agent), or its view's end: either way
// the items it was taking go.
void FinishPickUps(u32 agentId, bool moment) {
    Array<PickUp>& pickUps = S().pickUps;
    // The index moves only past entries that stay, since a removal brings the next one to i. With
    // pickers 5, 5, 8, finishing 5 handles index 0 twice, then steps over 8.
    for (u32 i = 0; i < pickUps.Count();) {
        if (pickUps[i].pickerAgentId != agentId) {
            ++i;
            continue;
        }
        const u32 item = pickUps[i].itemAgentId;
        pickUps.RemoveAt(i);
        CItemAgentView* v = AvFindItemView(item);
        if (!v) continue;
        if (moment && agentId == AvManagerGetControlledAgent()) {
            AvItemInfo info{};
            if (AvItemReadInfo(v->ItemId(), &info)) {
                u32 drop = 0, pickUp = 0;
                AvItemSounds(info.type, &drop, &pickUp);
                PlaySound(pickUp, v->Position());
            }
            // The record lives on this stack frame, so a receiver that needs it later must copy
            // it.
            const u32 record[2] = {v->ItemId(), agentId};
            FrameBroadcast(AV_MSG_ITEM_PICKED_UP, reinterpret_cast<uptr>(record), 0);
        }
        // Clearing the flag first keeps the destructor from searching the list for a pair that was
        // already removed above.
        v->SetViewFlag(AV_ITEM_FLAG_KEPT, false);
        AvManagerDestroyView(v);
    }
}
}  // namespace

void AvItemFinishPickUps(u32 agentId) {
    FinishPickUps(agentId, true);
}

void AvItemPickerGone(u32 agentId) {
    // Its animation will never take them: they would stay kept, and shown, for good.
    FinishPickUps(agentId, false);
}

void AvItemRefreshView(CAgentView* view) {
    if (view && view->ViewType() == AV_VIEW_ITEM) static_cast<CItemAgentView*>(view)->RefreshLabelFlag();
}

void AvItemShutdown() {
    S().pending.Free();
    S().pickUps.Free();
}

u32 AvItemPendingCountForTest() {
    return S().pending.Count();
}
u32 AvItemPickUpCountForTest() {
    return S().pickUps.Count();
}
u32 AvItemLabelRefreshCountForTest() {
    return S().labelRefreshes;
}

// ---- Interface rows ---------------------------------------------------------------------------------------
CAgentView* AvCreateItemView(u32 agentId, u32 itemId) {
    AvReport("AvCreateItemView", agentId, itemId);
    // Any view the agent has is replaced, whatever its type. A kept item view also takes its
    // pick-up pair with it.
    if (CAgentView* old = AvGetView(agentId)) {
        AvLog(2, u"Agentview type %d replaced by item", i32(old->ViewType()));
        AvManagerDestroyView(old);
    }
    auto* view = new CItemAgentView(agentId, itemId);
    AvManagerAddView(view);
    return view;
}

void AvDestroyItemView(u32 agentId) {
    AvReport("AvDestroyItemView", agentId);
    CItemAgentView* v = AvFindItemView(agentId);
    // A kept view outlives this call; FinishPickUps destroys it at the picker's moment or when the
    // picker's view ends.
    if (v && !(v->Flags() & AV_ITEM_FLAG_KEPT)) AvManagerDestroyView(v);
}

void AvItemSetOwner(u32 agentId, u32 ownerAgentId) {
    AvReport("AvItemSetOwner", agentId, ownerAgentId);
    if (CItemAgentView* v = AvFindItemView(agentId)) v->SetOwner(ownerAgentId);
}

u32 AvItemGetItemId(u32 agentId) {
    AvReport("AvItemGetItemId", agentId);
    const CItemAgentView* v = AvFindItemView(agentId);
    return v ? v->ItemId() : 0;
}

void AvItemRebuild(u32 agentId) {
    AvReport("AvItemRebuild", agentId);
    if (CItemAgentView* v = AvFindItemView(agentId)) v->Rebuild();
}

void AvItemPickUp(u32 agentId, u32 pickerAgentId) {
    AvReport("AvItemPickUp", agentId, pickerAgentId);
    CItemAgentView* v = AvFindItemView(agentId);
    // The first picker holds the item; a second request for a kept view changes nothing.
    if (!v || (v->Flags() & AV_ITEM_FLAG_KEPT)) return;
    // Without a character view there is no pick-up animation to wait for, so the item goes at
    // once, with no sound or message.
    if (AvGetCharView(pickerAgentId))
        v->KeepForPickUp(pickerAgentId);
    else
        AvManagerDestroyView(v);
}

void AvCharRegisterDrop(u32 itemAgentId, u32 droppingAgentId) {
    AvReport("AvCharRegisterDrop", itemAgentId, droppingAgentId);
    CAgentView* dropper = AvGetView(droppingAgentId);
    // With no dropper view nothing is registered, so the item shows as soon as its view is
    // created.
    if (!dropper) return;
    // An item whose view already stands shows already: a pending entry would hide a later item of
    // the same agent.
    if (!AvGetItemView(itemAgentId)) AvItemAddPendingDrop(itemAgentId);
    if (dropper->ViewType() == AV_VIEW_CHARACTER)
        AvCharAddDropPair(itemAgentId, droppingAgentId);
    else if (dropper->ViewType() == AV_VIEW_GADGET)
        AvGadgetAddDrop(itemAgentId, droppingAgentId);
}
