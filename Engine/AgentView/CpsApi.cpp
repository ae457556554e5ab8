// The composite handle interface: creation of player and monster composites, slots, items, the
// player composite reference and the per-frame rebuild.
#include "Engine/AgentView/CpsApi.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/AgentView/CpsPlayer.h"

namespace {

// Turns composite handles into their objects and passes slot, item, appearance and cape calls on
// to them. Calls that go through PlayerOrCurrent take a null handle for the current player
// composite, whose reference CompositeSetPlayer holds until it is replaced or CompositeShutdown
// runs. Setting a slot changes the records at once but merely queues the linked models;
// CompositeUpdateAll must run afterwards, once a frame, to make them. Model handles read from a
// composite are duplicates that the caller closes.
constexpr u32 MAX_AGENT_PARTS = 8;
// The order here is the order of the entries that CompositeGetVisibleItems writes. Costume slots 7
// and 8 are not listed, since their effect already sits in the records of the slots they cover.
constexpr u32 VISIBLE_SLOTS[CPS_VISIBLE_ITEMS] = {4, 2, 6, 3, 5};
// Stands in for a dyed record whose dye byte is 0, so that variant 0 in the visible list can mean
// an undyed item.
constexpr u32 VARIANT_DEFAULT = 43;

// A null handle means the current player composite. There may be none, so callers test or assert
// the result before using it.
CICompositePlayer* PlayerOrCurrent(HComposite composite) {
    return CompositePlayerFromHandle(composite ? composite : CompositePlayerGet());
}

}  // namespace

// Both outputs are optional. The model handle is a duplicate, or null while the composite has no
// model.
void CompositeReport(HComposite composite, HModel* outModel, float* outScale, float scale) {
    CCompositeBase* c = CompositeFromHandle(composite);
    if (outModel) *outModel = c->m_model ? HandleDuplicate(c->m_model) : nullptr;
    if (outScale) *outScale = scale;
}

void CompositeUpdateAll() {
    // A rebuild may queue others; those wait for the next frame.
    std::vector<CCompositeBase*> queued = CompositeRebuildList();
    for (CCompositeBase* c : queued) {
        // A composite that still waits stays in the list with m_queued set, so the next frame
        // tries it again.
        if (!c->Rebuild()) continue;
        // Cleared after the rebuild, so a QueueRebuild on the same object during its own Rebuild
        // adds no second entry. The erase works on the live list because the loop runs over a
        // copy.
        c->m_queued = false;
        auto& list = CompositeRebuildList();
        list.erase(std::remove(list.begin(), list.end(), c), list.end());
    }
}

void CompositeShutdown() {
    CompositeSetPlayer(nullptr);
    CompositeTextureCacheClear();
}

HCompositePlayer CompositePlayerCreate(u32 creationFlags, u32 low, u32 appearance, const float* position,
                                       HModel* outModel, float* outScale) {
    auto* c = new CICompositePlayer(creationFlags, low, appearance);
    // From here the handle owns the object's reference, so the object is released through the
    // handle and not by delete.
    HCompositePlayer handle = CompositeHandleCreate(c);
    float scale = 1.0f;
    c->Build(position, &scale);
    CompositeReport(handle, outModel, outScale, scale);
    return handle;
}

HModel CompositeGetModel(HComposite composite) {
    ASSERT_MSG(composite, "CpsApi: no composite");
    CCompositeBase* c = CompositeFromHandle(composite);
    return c->m_model ? HandleDuplicate(c->m_model) : nullptr;
}

// Returns 0 for an empty slot, and also for a slot that a costume part alone fills.
u32 CompositeGetSlot(HComposite composite, u32 slot) {
    ASSERT_MSG(composite, "CpsApi: no composite");
    ASSERT_MSG(slot < CPS_SLOTS, "CpsBase: slot out of range");
    return CompositeFromHandle(composite)->m_slotItems[slot];
}

void CompositeSetSlot(HComposite composite, u32 slot, u32 itemId, u32 dye) {
    ASSERT_MSG(composite, "CpsApi: no composite");
    CompositeSetSlotOf(CompositeFromHandle(composite), slot, itemId, dye);
}

// Finds a model only for a slot shown at a linked position. A two-handed item has models at
// positions 0 and 1, and the one at position 0 is returned. A newly set slot gets its own model in
// the next rebuild.
HModel CompositeGetSlotModel(HComposite composite, u32 slot) {
    ASSERT_MSG(slot < CPS_SLOTS, "CpsBase: slot out of range");
    CCompositeBase* c = CompositeFromHandle(composite);
    for (u32 p = 0; p < CPS_LINK_POSITIONS; ++p)
        if (c->m_positionSlots[p] == slot && c->m_linked[p]) return HandleDuplicate(c->m_linked[p]);
    return nullptr;
}

u32 CompositeGetPartFlags(HComposite composite, u32 slot) {
    ASSERT_MSG(slot < CPS_SLOTS, "CpsBase: slot out of range");
    return CompositeFromHandle(composite)->GetPartFlags(slot);
}

bool CompositeSetItem(HComposite composite, u32 compositeId, u32 dyeWord, u32 variant) {
    CICompositePlayer* p = PlayerOrCurrent(composite);
    // Ids come from servers and data: 0 is none.
    if (!compositeId) {
        LogPrint(2, u"CompositeSetItem(): composite id 0");
        return false;
    }
    if (!p) return false;
    // A variant other than 0 also marks the item as dyed; with variant 0 the flags stay 0.
    return p->SetItem(compositeId, dyeWord, variant ? u32(CPS_SLOT_DYED) : 0u, variant);
}

void CompositeClearItems(HComposite composite) {
    if (CICompositePlayer* p = PlayerOrCurrent(composite)) p->ClearItems();
}

// The 17 words are the appearance, the count, then three runs of five: file ids from word 2, dyes
// from word 7 and variants from word 12. Entries are packed, so index i in each run is the i-th
// item found and not a slot number.
u32 CompositeGetVisibleItems(const void* composite, u32* outList17) {
    ASSERT_MSG(outList17, "CpsApi: no list");
    std::memset(outList17, 0, CPS_VISIBLE_ITEM_WORDS * sizeof(u32));
    CICompositePlayer* p = PlayerOrCurrent(static_cast<HComposite>(const_cast<void*>(composite)));
    if (!p) return 0;
    outList17[0] = p->m_appearance;
    u32 count = 0;
    for (u32 slot : VISIBLE_SLOTS) {
        const CompositeSlotRecord& r = p->m_slots[slot];
        // CPS_SLOT_COSTUME contains the composite item bit, so a slot that holds just a costume
        // part passes by its file id although its item is 0.
        if (!(r.flags & CPS_SLOT_COMPOSITE_ITEM) || !(p->m_slotItems[slot] || r.fileId)) continue;
        outList17[2 + count] = r.fileId;
        outList17[2 + CPS_VISIBLE_ITEMS + count] = r.itemWord >> 16;
        u32 variant = 0;
        // The costume flag contains the dyed bit too. A slot with a costume part and no item has
        // item word 0, so it reports dye 0 and variant 43.
        if (r.flags & CPS_SLOT_DYED) {
            variant = (r.itemWord >> 8) & 0xFF;
            if (!variant) variant = VARIANT_DEFAULT;
        }
        outList17[2 + 2 * CPS_VISIBLE_ITEMS + count] = variant;
        ++count;
    }
    outList17[1] = count;
    return 1;
}

u32 CompositeUpdateAppearance(HComposite composite, u32 appearance, float* outScale) {
    CICompositePlayer* p = PlayerOrCurrent(composite);
    ASSERT_MSG(p, "CpsApi: no composite");
    return p->UpdateAppearance(appearance, outScale);
}

void CompositeSetPlayer(HComposite composite) {
    HCompositePlayer& slot = CompositePlayerSlot();
    // Duplicated before the old handle is closed, so setting the composite that is already current
    // can't drop its last reference.
    HCompositePlayer next = composite ? HandleDuplicate(composite) : nullptr;
    if (slot) HandleClose(slot);
    slot = next;
}

void CompositeSetPartMasks(HComposite composite, u32 showBase, u32 hideBase, u32 showItems, u32 hideItems) {
    if (CICompositePlayer* p = PlayerOrCurrent(composite))
        p->SetPartMasks(showBase, hideBase, showItems, hideItems);
}

void CompositeClearCape(HComposite composite) {
    if (CICompositePlayer* p = PlayerOrCurrent(composite)) p->ClearCape();
}

void CompositeSetCapeColor(HComposite composite, u32 colour) {
    ASSERT_MSG(colour, "CpsApi: cape colour 0");
    if (CICompositePlayer* p = PlayerOrCurrent(composite)) p->SetCape(nullptr, colour);
}

void CompositeSetCape(HComposite composite, const u32* cape, u32 colour) {
    if (CICompositePlayer* p = PlayerOrCurrent(composite)) p->SetCape(cape, colour);
}

void CompositeRefreshAgent(HComposite composite, u32 agentId) {
    CCompositeBase* c = CompositeFromHandle(composite);
    const AvServices* s = AvGetServices();
    if (!c || !c->m_model || !s || !s->CharCliUsesCompositeGeometry || !s->CharCliCharacterEnumCompositeData)
        return;
    // Agents without composite geometry keep their model as it is.
    if (!s->CharCliUsesCompositeGeometry(agentId)) return;
    u32 ids[MAX_AGENT_PARTS] = {};
    u32 count = s->CharCliCharacterEnumCompositeData(agentId, ids, MAX_AGENT_PARTS);
    if (count > MAX_AGENT_PARTS) {
        LogPrint(
            1,
            u"CharCliCharacterEnumCompositeData() returned more than %u composite ids and the model geometry "
            u"was truncated.",
            MAX_AGENT_PARTS - 1);
        // The service can report more ids than the array holds; a count of 11 becomes 8, so
        // ModelCombinePartIds doesn't read past ids and flags.
        count = MAX_AGENT_PARTS;
    }
    u32 flags[MAX_AGENT_PARTS] = {};
    if (count) ModelCombinePartIds(c->m_model, count, ids, flags);
}

void CompositeItemChanged(u32 itemId) {
    // Runs over a copy, so changes to the list of composites during the calls don't disturb the
    // loop.
    const std::vector<CCompositeBase*> all = CompositeAllList();
    for (CCompositeBase* c : all) CompositeItemChangedOf(c, itemId);
}

HModel CompositeCreateItemModel(u32 itemId, const float* position) {
    CompositeSlotRecord item{};
    const bool known = CompositeReadItem(itemId, &item);
    ASSERT_MSG(known && (item.flags & CPS_SLOT_COMPOSITE_ITEM), "CpsApi: not a composite item");
    CICompositePlayer* p = PlayerOrCurrent(nullptr);
    if (p) return p->CreateItemModel(item, position);
    // Without a player composite the item is shown as a male character's.
    CICompositePlayer none(0, 1, 0);
    return none.CreateItemModel(item, position);
}

u32 CompositeGetItemGeometry(u32 compositeId) {
    // Falls back in the same way as CompositeCreateItemModel, so the geometry matches the model
    // shown without a player composite.
    CICompositePlayer* p = PlayerOrCurrent(nullptr);
    if (p) return p->GetCompositeGeometry(compositeId);
    CICompositePlayer none(0, 1, 0);
    return none.GetCompositeGeometry(compositeId);
}
