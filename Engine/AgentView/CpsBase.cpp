// The composite base object: equipment slots, costume overrides and the linked item models.
#include "Engine/AgentView/CpsBase.h"

#include <algorithm>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/AgentView/CpsInternal.h"
#include "Engine/Gr/GrTexture.h"
#include "Text/ConstColor.h"
#include "Text/ConstWorld.h"

namespace {

// Keeps the equipment records of a composite and the item models linked to it. SetSlot builds a
// record from the item, its dye and a covering costume part, then tells the object through
// OnSlotAdded, OnSlotChanged or OnSlotRemoved. Those mark linked positions dirty and queue the
// composite, and RebuildLinkedModels later swaps the models at the dirty positions. A costume slot
// whose file changes sets the slots it covers again, with their stored items and dyes. Two module
// lists hold the living composites and the queued ones, and the destructor leaves both.
constexpr float LINK_REFERENCE_HEIGHT = 72.0f;
constexpr float LINK_HEIGHT_LOW = 48.0f, LINK_HEIGHT_HIGH = 96.0f;
constexpr float LINK_SCALE_MIN = 0.8f, LINK_SCALE_MAX = 1.2f;
constexpr u32 LINKED_MODEL_OPTIONS = 2;
constexpr u32 ARMOR_TEXTURE_SLOT = 1;

// Costume slot 7 overrides these body slots with these costume parts.
constexpr u32 COSTUME_BODY_SLOTS[4] = {5, 3, 6, 2};
// Indexed by body slot: slots 5, 3, 6 and 2 give parts 0, 1, 2 and 3. The 0 of slot 5 is a real
// part, while the other zeros are filler that CostumePart returns before reading.
constexpr u32 COSTUME_PART_OF_SLOT[CPS_SLOTS] = {0, 0, 3, 1, 0, 0, 2, 0, 0};

}  // namespace

// Both special results are negative, so a caller must sort them out before using the result as an
// index or a shift.
int CompositeLinkedPosition(u32 itemType) {
    switch (itemType) {
        case 1:
        case 2:
        case 6:
        case 22:
        case 26:
        case 27:
        case 28:
        case 36:
        case 42:
            return 1;
        case 5:
        case 12:
        case 15:
        case 35:
            return 0;
        case 16:
            return 2;
        case 24:
            return 3;
        case 32:
            return CPS_LINK_BOTH;
        default:
            return CPS_LINK_NONE;
    }
}

// With these limits a height below 48 always gives 0.8 and one above 96 always gives 1.2: 40 / 72
// is about 0.56 and is raised to 0.8, 100 / 72 is about 1.39 and is cut to 1.2.
float CompositeLinkedScale(float height) {
    if (height >= LINK_HEIGHT_LOW && height <= LINK_HEIGHT_HIGH) return 1.0f;
    return std::clamp(height / LINK_REFERENCE_HEIGHT, LINK_SCALE_MIN, LINK_SCALE_MAX);
}

std::vector<CCompositeBase*>& CompositeAllList() {
    static std::vector<CCompositeBase*> all;
    return all;
}

std::vector<CCompositeBase*>& CompositeRebuildList() {
    static std::vector<CCompositeBase*> queued;
    return queued;
}

CCompositeBase::CCompositeBase() {
    CompositeAllList().push_back(this);
}

CCompositeBase::~CCompositeBase() {
    for (u32 p = 0; p < CPS_LINK_POSITIONS; ++p) {
        if (!m_linked[p]) continue;
        // Linked models are taken off while the composite's own model is still open, which is why
        // m_model is closed after the loop.
        if (m_model) ModelUnlinkByHandle(m_model, CPS_LINK_LOCATIONS[p], m_linked[p]);
        HandleClose(m_linked[p]);
        m_linked[p] = nullptr;
    }
    if (m_model) HandleClose(m_model);
    m_model = nullptr;
    auto& all = CompositeAllList();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    auto& queued = CompositeRebuildList();
    // Without this a queued composite would be rebuilt by CompositeUpdateAll after its
    // destruction.
    queued.erase(std::remove(queued.begin(), queued.end(), this), queued.end());
}

void CCompositeBase::QueueRebuild() {
    // Keeps the object in the list once at most; CompositeUpdateAll resets the flag when Rebuild
    // reports that it is done.
    if (m_queued) return;
    m_queued = true;
    CompositeRebuildList().push_back(this);
}

// Gives the file flags of the model linked for the slot, or 0 when no position shows the slot or
// its model isn't made yet.
u32 CCompositeBase::GetPartFlags(u32 slot) {
    ASSERT(slot < CPS_SLOTS);
    for (u32 p = 0; p < CPS_LINK_POSITIONS; ++p)
        if (m_positionSlots[p] == slot && m_linked[p]) return ModelGetFileFlags(m_linked[p]);
    return 0;
}

// Reads the item type from m_slots, so the new record must be stored before this call.
void CCompositeBase::OnSlotAdded(u32 slot) {
    const int position = CompositeLinkedPosition(m_slots[slot].itemWord & 0xFF);
    if (position == CPS_LINK_NONE) return;
    // Position 2 gives mask 0x4; a two-handed item gives 0x3, positions 0 and 1.
    const u32 mask = position == CPS_LINK_BOTH ? 0x3u : 1u << position;
    // The slot added last takes the position. A slot displaced this way keeps its record, and its
    // later removal leaves the position alone because the number no longer matches.
    for (u32 p = 0; p < CPS_LINK_POSITIONS; ++p)
        if (mask & (1u << p)) m_positionSlots[p] = u8(slot);
    m_dirtyPositions |= mask;
    QueueRebuild();
}

// Marks the positions the slot already has and doesn't work them out again from the item type.
void CCompositeBase::OnSlotChanged(u32 slot) {
    for (u32 p = 0; p < CPS_LINK_POSITIONS; ++p)
        if (m_positionSlots[p] == slot) m_dirtyPositions |= 1u << p;
    if (m_dirtyPositions) QueueRebuild();
}

void CCompositeBase::OnSlotRemoved(u32 slot) {
    // The positions the slot shows, whatever type the record holds now.
    for (u32 p = 0; p < CPS_LINK_POSITIONS; ++p) {
        if (m_positionSlots[p] != slot) continue;
        // With no slot assigned, the rebuild takes the old model off and leaves the position
        // empty.
        m_positionSlots[p] = CPS_SLOT_NONE;
        m_dirtyPositions |= 1u << p;
    }
    if (m_dirtyPositions) QueueRebuild();
}

// The base version finishes in one go. An override that returns false keeps the composite queued
// for another frame.
bool CCompositeBase::Rebuild() {
    RebuildLinkedModels();
    return m_dirtyPositions == 0;
}

// Asked after the model is made and before it is scaled and linked; on false the rebuild closes
// the model and leaves the position empty.
bool CCompositeBase::AcceptLinkedModel(HModel) {
    return true;
}

// The value 11 lies outside the range 1 to 10 that CostumePart accepts, so a composite that
// doesn't override this gets no costume parts.
u32 CCompositeBase::GetProfession() {
    return CPS_PROFESSION_NONE;
}

// Changes the armor texture in place. With a mask, the colour goes onto a masked copy of the same
// size, which is then drawn back over the armor texture.
void CompositeTintArmor(HGrTexture armor, HGrTexture mask, const ConstColorTransform& colour) {
    if (!mask) {
        GrTextureAdjustColor(armor, colour.lightness, colour.scale1, colour.hueAngle, colour.saturation,
                             colour.scale4);
        return;
    }
    // Only what the mask lets through takes the dye.
    const CIGrTextureData* data = GrTextureFromHandle(armor)->data;
    HGrTexture coloured = CompositeMaskedCopy(armor, mask, data->width, data->height);
    GrTextureAdjustColor(coloured, colour.lightness, colour.scale1, colour.hueAngle, colour.saturation,
                         colour.scale4);
    GrTextureBlt(armor, nullptr, coloured, 3);
    HandleClose(coloured);
}

namespace {

void TintLinkedModel(HModel linked, const CompositeSlotRecord& record) {
    // An item word of 0x00050A01 holds dye 5, dye byte 10 and item type 1.
    const u32 dye = record.itemWord >> 16;
    if (!dye || ConstItemColorIsDefault(dye, record.flags)) return;
    HGrTexture armor = nullptr, mask = nullptr;
    ModelGetTexture(linked, ARMOR_TEXTURE_SLOT, &armor, &mask);
    if (!armor) {
        LogPrint(
            2,
            u"Linked item specifies a custom color but uses a model file %xthat does not define an armor "
            u"texture.",
            record.fileId);
        // A mask can come back without an armor texture, and its handle must be closed on this
        // path too.
        if (mask) HandleClose(mask);
        return;
    }
    ConstColorTransform colour{};
    // Dyes come from servers: an unusable one leaves the item its own colour.
    if (ConstItemColorTryResolve(dye, record.flags, (record.itemWord >> 8) & 0xFF, &colour))
        CompositeTintArmor(armor, mask, colour);
    HandleClose(armor);
    if (mask) HandleClose(mask);
}

}  // namespace

void CCompositeBase::RebuildLinkedModels() {
    for (u32 p = 0; p < CPS_LINK_POSITIONS; ++p) {
        const u32 bit = 1u << p;
        if (!(m_dirtyPositions & bit)) continue;
        // Cleared before the work, so each early continue below counts as done. A position whose
        // model can't be made stays empty until something marks it dirty again.
        m_dirtyPositions &= ~bit;
        // The old model goes first, even when nothing takes its place.
        if (m_linked[p]) {
            if (m_model) ModelUnlinkByHandle(m_model, CPS_LINK_LOCATIONS[p], m_linked[p]);
            HandleClose(m_linked[p]);
            m_linked[p] = nullptr;
        }
        const u32 slot = m_positionSlots[p];
        // CPS_SLOT_NONE equals CPS_SLOTS, so the range test also catches an unassigned position.
        // Without a model nothing is linked and the bit is already gone, so positions must be
        // marked again once a model is there.
        if (slot >= CPS_SLOTS || !m_model) continue;
        const CompositeSlotRecord& record = m_slots[slot];
        char16_t name[FILE_ID_NAME_CHARS];
        if (!record.fileId) continue;
        FileIdToName(record.fileId, name);
        if (!FileNameExistsInArchive(nullptr, name)) continue;
        const float origin[3] = {0, 0, 0};
        HModel linked = ModelCreate(name, origin, LINKED_MODEL_OPTIONS, nullptr);
        // A model that cannot be made links nothing.
        if (!linked) continue;
        if (!AcceptLinkedModel(linked)) {
            HandleClose(linked);
            continue;
        }
        float scale = ModelGetAttachScale(m_model);
        // An attach scale of exactly 1 counts as not set, and the scale then comes from the
        // height: model scale 1 and a bounds difference of 100 give 1.2.
        if (scale == 1.0f) {
            float bounds[3] = {};
            ModelGetBounds(m_model, 0, bounds);
            scale = CompositeLinkedScale(ModelGetScale(m_model) * (bounds[1] - bounds[2]));
        }
        ModelSetScale(linked, scale);
        ModelLinkByHandle(m_model, CPS_LINK_LOCATIONS[p], linked, 0);
        TintLinkedModel(linked, record);
        // The handle is kept here because the next rebuild or the destructor needs it to unlink
        // and close the model.
        m_linked[p] = linked;
    }
    // Also trips when a bit above the four positions is set, since the loop never clears one.
    ASSERT_MSG(!m_dirtyPositions, "CpsBase: linked positions left dirty");
}

// ---- Handles ---------------------------------------------------------------------------------------
HComposite CompositeHandleCreate(CCompositeBase* composite) {
    return HandleCreate(composite, "HComposite", CPS_HANDLE_KEY);
}

CCompositeBase* CompositeFromHandle(HComposite composite) {
    return HandleGet<CCompositeBase>(composite, CPS_HANDLE_KEY);
}

// The record is zeroed first, so item 0, an absent service or an unknown item leaves an empty
// record along with false.
bool CompositeReadItem(u32 itemId, CompositeSlotRecord* out) {
    *out = {};
    const AvServices* s = AvGetServices();
    const u32* info = (s && s->ItemCliGetItemInfo && itemId) ? s->ItemCliGetItemInfo(itemId) : nullptr;
    if (!info) return false;
    // Relies on the info block starting with the record's four words in the same order.
    std::memcpy(out, info, sizeof *out);
    return true;
}

// ---- Slots -------------------------------------------------------------------------------------------
namespace {

// The costume part that the costume slots put over the slot (0 = none).
u32 CostumePart(CCompositeBase* c, u32 slot) {
    const u32 profession = c->GetProfession();
    // Professions count from 1 here, while the costume tables are asked with profession - 1.
    if (profession == 0 || profession > 10) return 0;
    if (slot == 4) {
        // The key is the file in the costume slot's own record, so that record must be stored
        // before the slots it covers are set.
        const u32 key =
            c->m_slotItems[CPS_COSTUME_SECOND_SLOT] ? c->m_slots[CPS_COSTUME_SECOND_SLOT].fileId : 0;
        const u32 entry = key ? ConstCostumeFindSecond(key, profession - 1) : 0;
        return entry ? ConstCostumeGetValue2(entry) : 0;
    }
    if (slot != 2 && slot != 3 && slot != 5 && slot != 6) return 0;
    const u32 key = c->m_slotItems[CPS_COSTUME_SLOT] ? c->m_slots[CPS_COSTUME_SLOT].fileId : 0;
    const u32 costume = key ? ConstCostumeFind(key, profession - 1) : 0;
    return costume ? ConstCostumeGetPart(costume, COSTUME_PART_OF_SLOT[slot], profession - 1) : 0;
}

// The slot's record for the item (0: none) and dye under the costume part; false when neither an
// item known to the item module nor a costume part fills the slot.
bool BuildRecord(u32 slot, u32 itemId, u32 dye, u32 costume, CompositeSlotRecord* out) {
    CompositeSlotRecord info{};
    const bool known = CompositeReadItem(itemId, &info);
    // An unknown item is logged but doesn't end the build, because a costume part can still fill
    // the slot.
    if (itemId && !known) LogPrint(2, u"Composite: unknown item %u in slot %u", itemId, slot);
    if (!known && !costume) {
        *out = {};
        return false;
    }
    *out = info;
    // The costume replaces the file and keeps the item's word, so the type still reads as the
    // item's. The given dye isn't written into the record.
    if (costume) {
        out->fileId = costume;
        out->flags |= CPS_SLOT_COSTUME;
        return true;
    }
    if (dye) {
        out->flags |= CPS_SLOT_DYED;
        // Replaces the upper half alone: item word 0x00020A01 with dye 7 becomes 0x00070A01.
        out->itemWord = (out->itemWord & 0xFFFF) | (dye << 16);
    }
    return true;
}

void SetSlot(CCompositeBase* c, u32 slot, u32 itemId, u32 dye, u32* dyes);

// Sets the covered slots again with the items and dyes they have, so that SetSlot picks up the new
// costume part. The recursion ends there, since slots 2 to 6 cover no others.
void ResetDependents(CCompositeBase* c, u32 slot, u32* dyes) {
    if (slot == CPS_COSTUME_SECOND_SLOT) SetSlot(c, 4, c->m_slotItems[4], dyes[4], dyes);
    if (slot == CPS_COSTUME_SLOT)
        for (u32 body : COSTUME_BODY_SLOTS) SetSlot(c, body, c->m_slotItems[body], dyes[body], dyes);
}

void SetSlot(CCompositeBase* c, u32 slot, u32 itemId, u32 dye, u32* dyes) {
    const u32 costume = CostumePart(c, slot);
    const bool costumeChanged = costume != c->m_costumeParts[slot];
    c->m_costumeParts[slot] = costume;
    CompositeSlotRecord record{};
    const bool filled = BuildRecord(slot, itemId, dye, costume, &record);
    // A slot filled by a costume part alone has item 0, so the file id must be tested as well.
    const bool wasFilled = c->m_slots[slot].fileId || c->m_slotItems[slot];
    const u32 oldFile = c->m_slots[slot].fileId;
    const bool dyeChanged = dyes[slot] != dye;
    dyes[slot] = dye;
    // The same item stays at its positions, so a changed dye or costume just refreshes the record,
    // and a call that changes nothing returns without a rebuild. Item 0 comes here too when one
    // costume part replaces another.
    if (filled && wasFilled && itemId == c->m_slotItems[slot]) {
        const bool dyeFlagChanged = (record.flags ^ c->m_slots[slot].flags) & CPS_SLOT_DYED;
        if (!dyeFlagChanged && !dyeChanged && !costumeChanged) return;
        c->m_slots[slot] = record;
        c->OnSlotChanged(slot);
    } else if (filled) {
        // The old slot gives up its positions first, because the new item may be of a type that
        // belongs elsewhere.
        if (wasFilled) c->OnSlotRemoved(slot);
        c->m_slotItems[slot] = itemId;
        c->m_slots[slot] = record;
        c->OnSlotAdded(slot);
    } else {
        if (wasFilled) c->OnSlotRemoved(slot);
        // An unknown item without a costume part ends here and is stored as 0, though its dye
        // stays in dyes.
        c->m_slotItems[slot] = 0;
        c->m_slots[slot] = {};
    }
    // Runs after the record is stored, since CostumePart reads the costume slot's new file from
    // it.
    if (c->m_slots[slot].fileId != oldFile) ResetDependents(c, slot, dyes);
}

}  // namespace

void CompositeSetSlotOf(CCompositeBase* c, u32 slot, u32 itemId, u32 dye) {
    ASSERT_MSG(slot < CPS_SLOTS, "CpsBase: slot out of range");
    SetSlot(c, slot, itemId, dye, c->m_slotDyes);
}

void CompositeItemChangedOf(CCompositeBase* c, u32 itemId) {
    for (u32 slot = 0; slot < CPS_SLOTS; ++slot) {
        if (c->m_slotItems[slot] != itemId) continue;
        const u32 oldFile = c->m_slots[slot].fileId;
        CompositeSlotRecord record{};
        // An item that is no longer known, in a slot without a costume part, keeps its old record.
        if (!BuildRecord(slot, itemId, c->m_slotDyes[slot], c->m_costumeParts[slot], &record)) continue;
        // Built with the stored dye and costume part, so reloading the item info loses neither.
        c->m_slots[slot] = record;
        c->OnSlotChanged(slot);
        if (record.fileId != oldFile) ResetDependents(c, slot, c->m_slotDyes);
    }
}
