// Composite models: the base object behind every composite handle, with its nine equipment slots
// and the item models linked to its hands and back; the module's lists of composites.
#pragma once
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Model/ModelApi.h"

using HComposite = HandleRecord*;
using HCompositePlayer = HandleRecord*;

inline constexpr u32 CPS_HANDLE_KEY = HandleKey("comp");
inline constexpr u32 CPS_SLOTS = 9;
inline constexpr u32 CPS_SLOT_NONE = 9;
inline constexpr u32 CPS_LINK_POSITIONS = 4;
inline constexpr u32 CPS_PROFESSION_NONE = 11;
inline constexpr u32 CPS_COSTUME_SLOT = 7;         // overrides slots 2, 3, 5 and 6
inline constexpr u32 CPS_COSTUME_SECOND_SLOT = 8;  // overrides slot 4

// Slot record flags.
enum : u32 {
    CPS_SLOT_COMPOSITE_ITEM = 0x4,
    CPS_SLOT_COSTUME = 0x20000006,
    CPS_SLOT_DYED = 0x20000000,
};

// Model link locations of the four linked positions.
inline constexpr u32 CPS_LINK_LOCATIONS[CPS_LINK_POSITIONS] = {0x0932B878, 0x5F19EA9B, 0x9A20, 0x2AE38F};

// The linked position of an item type: 0..3, CPS_LINK_BOTH for positions 0 and 1 (two-handed),
// CPS_LINK_NONE when the type is not a linked item.
inline constexpr int CPS_LINK_BOTH = -1;
inline constexpr int CPS_LINK_NONE = -2;
int CompositeLinkedPosition(u32 itemType);

// Linked models are scaled to the character: h / 72 outside [48, 96], held to [0.8, 1.2].
float CompositeLinkedScale(float height);

struct CompositeSlotRecord {
    u32 fileId;
    u32 itemWord;  // bits 0..7 item type, 8..15 a dye byte, 16..31 the dye
    u32 word;
    u32 flags;
};

class CCompositeBase : public HandleObject {
public:
    CCompositeBase();
    // Closes the model and the linked models and leaves both lists.
    ~CCompositeBase() override;

    virtual u32 GetPartFlags(u32 slot);
    virtual void OnSlotAdded(u32 slot);
    virtual void OnSlotChanged(u32 slot);
    virtual void OnSlotRemoved(u32 slot);
    // True when nothing waits any longer.
    virtual bool Rebuild();
    virtual bool AcceptLinkedModel(HModel model);
    virtual u32 GetProfession();

    void QueueRebuild();
    bool IsQueued() const { return m_queued; }

    HModel m_model = nullptr;
    u32 m_dirtyPositions = 0;
    HModel m_linked[CPS_LINK_POSITIONS] = {};
    u8 m_positionSlots[CPS_LINK_POSITIONS] = {CPS_SLOT_NONE, CPS_SLOT_NONE, CPS_SLOT_NONE, CPS_SLOT_NONE};
    CompositeSlotRecord m_slots[CPS_SLOTS] = {};
    u32 m_slotItems[CPS_SLOTS] = {};
    u32 m_costumeParts[CPS_SLOTS] = {};
    u32 m_slotDyes[CPS_SLOTS] = {};  // as given, for re-setting the slots a costume covers
    bool m_queued = false;           // in the rebuild list

protected:
    void RebuildLinkedModels();
};

// Every composite, and those whose linked models wait to be rebuilt.
std::vector<CCompositeBase*>& CompositeAllList();
std::vector<CCompositeBase*>& CompositeRebuildList();

// A new handle (tag 'comp') on the object, which takes the handle's reference.
HComposite CompositeHandleCreate(CCompositeBase* composite);
// The object behind a handle, checked for the tag.
CCompositeBase* CompositeFromHandle(HComposite composite);

// Puts the item (0: none) with its dye into the slot, applying the costume slots' overrides.
void CompositeSetSlotOf(CCompositeBase* composite, u32 slot, u32 itemId, u32 dye);
// Reloads every slot that holds the item from the item module.
void CompositeItemChangedOf(CCompositeBase* composite, u32 itemId);

// What the item module tells of an item: file, item word, word and flags; false when unknown.
bool CompositeReadItem(u32 itemId, CompositeSlotRecord* out);
