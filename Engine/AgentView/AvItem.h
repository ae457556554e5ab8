// Items lying on the ground: the item's model (dyed), a glow over it, a drop sound by item type, a
// label with the item's name and owner, the drop arc an item flies along when a character or a
// gadget drops it, and the items kept until the picking character's animation takes them. The
// public entries are in AvApi.h ("Items lying in the world") and AvLater.h.
#pragma once
#include "Engine/AgentView/AvAgent.h"

// View flags of the item view.
enum : u32 {
    AV_ITEM_FLAG_SHOWN = 0x8000,  // drawn only while set
    AV_ITEM_FLAG_KEPT = 0x10000,  // kept for a pick-up: not updated, not destroyed, not queried
};
// Bits of the item description's flag word.
enum : u32 {
    AV_ITEM_INFO_COMPOSITE = 0x4,
    AV_ITEM_INFO_NO_LABEL = 0x8,
    AV_ITEM_INFO_NO_GLOW = 0x2000,
};
inline constexpr u32 AV_ITEM_GLOW_FILE = 23098;
inline constexpr u32 AV_ITEM_ARC_FILE = 84584;
inline constexpr u32 AV_ITEM_ARC_LINK = 0x8EBF;
inline constexpr u32 AV_ITEM_SEQUENCE = 0x303E5306;
inline constexpr u32 AV_ITEM_SEQUENCE_BLEND = 3;
inline constexpr u32 AV_ITEM_MODEL_FLAGS = 2;
inline constexpr i32 AV_TRIGGER_ITEM_DROPPED = 20;
inline constexpr u32 AV_ITEM_DROP_SOUND_DEFAULT = 91607;
inline constexpr u32 AV_ITEM_PICK_UP_SOUND_DEFAULT = 91614;
// Name flags of the label: OR-ed with 1 for the player's own item.
inline constexpr u32 AV_ITEM_NAME_FLAGS = 0xFE;
inline constexpr u32 AV_ITEM_TEXT_FLAGS = 255;
inline constexpr u32 AV_ITEM_OTHERS_COLOUR = 0xFF808080;
inline constexpr u32 AV_ITEM_TEXT_SEPARATOR = 2;
inline constexpr u32 AV_ITEM_TEXT_RESERVED = 2502;
// Only these item types are drawn while a cinematic runs.
inline constexpr u32 AV_ITEM_CINEMATIC_TYPES[2] = {6, 21};
inline constexpr float AV_ITEM_RAY_RADIUS = 1.5f;
inline constexpr float AV_ITEM_RAY_MIN_HEIGHT = 25.0f;
// Queries with this bit skip items reserved for someone else who is present.
inline constexpr u32 AV_QUERY_FREE_ITEMS = 0x1000000;
// UI message of a finished pick-up by the controlled agent: {item id, picking agent id}.
inline constexpr u32 AV_MSG_ITEM_PICKED_UP = 0x100000F3;
inline constexpr u32 AV_ITEM_PENDING_GROWTH = 64;
inline constexpr u32 AV_ITEM_PICK_UP_GROWTH = 32;

// The item's description as the view reads it (the item module's four words).
struct AvItemInfo {
    u32 fileId;
    u32 type;
    u32 dyeByte;
    u32 colourWord;
    u32 flags;
};
// False when the item module does not know the item.
bool AvItemReadInfo(u32 itemId, AvItemInfo* out);
// The drop and pick-up sound files of an item type (the defaults for types without an entry).
void AvItemSounds(u32 itemType, u32* outDrop, u32* outPickUp);

class CItemAgentView : public CAgentView {
public:
    CItemAgentView(u32 agentId, u32 itemId);

    void GetMarkerStyle(u32 alternative, u32* outColour, u32* outShape) override;
    void GetLabel(AvLabel* outMain, AvLabel* outSecond) override;
    ~CItemAgentView() override;
    void Update(float dt) override;
    void Flush() override {}
    bool IntersectRay(const float* origin3, const float* direction3, float* outDistance) override;
    bool Draw(bool notVisible, float dt, Array<HGrModel>* list) override;
    u32 Query(u32 mask, float* outPriority) override;
    void OnTrigger(AvTrigger* trigger) override;

    // Releases the model (when there is one) and builds it again from the item's description.
    void Rebuild();
    void Show(u32 flag);
    void SetOwner(u32 owner);
    // Remembers {this item, picker} and keeps the view until the picker's animation takes it.
    void KeepForPickUp(u32 pickerAgentId);
    void RefreshLabelFlag();

    u32 ItemId() const { return m_itemId; }
    u32 Owner() const { return m_owner; }
    HModel ArcModel() const { return m_arc; }
    HModel GlowModel() const { return m_glow; }

private:
    void BuildModel();
    void DropAppearance();
    void NormalAppearance();

    u32 m_owner = 0;
    u32 m_itemId;
    ListHead m_triggers;  // the drop arc's end
    HModel m_arc = nullptr;
    HModel m_glow = nullptr;
};

// The item view of the agent, or null.
CItemAgentView* AvFindItemView(u32 agentId);
// An item agent whose drop was announced before its view exists.
void AvItemAddPendingDrop(u32 itemAgentId);

// For tests.
u32 AvItemPendingCountForTest();
u32 AvItemPickUpCountForTest();
// Label-flag refreshes since start-up.
u32 AvItemLabelRefreshCountForTest();
