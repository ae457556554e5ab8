// The player composite: a skeleton chosen by race, sex and profession, eight base components from
// the appearance word and up to eight item components from composite items.
#pragma once
#include "Engine/AgentView/CpsBase.h"
#include "Engine/AgentView/CpsTex.h"

// Creation flags.
enum : u32 {
    CPS_PLAYER_SKELETON_LIST_2 = 0x1,
    CPS_PLAYER_MODEL_FLAGS_272 = 0x2,
    CPS_PLAYER_ANIMATED_LINKS = 0x4,
};

// Appearance fields.
enum : u32 {
    CPS_APP_FACE = 0,
    CPS_APP_HAIR_COLOUR = 1,
    CPS_APP_HAIR_STYLE = 2,
    CPS_APP_PROFESSION = 3,
    CPS_APP_RACE = 4,
    CPS_APP_HEIGHT = 5,
    CPS_APP_SEX = 6,
    CPS_APP_SKIN_COLOUR = 7,
    CPS_APP_FIELDS = 8,
};
u32 CompositeAppearanceField(u32 field, u32 appearance);
// Height as the signed 4-bit field gives it, -8..7.
i32 CompositeAppearanceHeight(u32 appearance);

inline constexpr u32 CPS_RACES = 3;
inline constexpr u32 CPS_PROFESSION_COUNT = 11;
inline constexpr u32 CPS_COMPONENT_NONE = 8;
inline constexpr u32 CPS_PART_NONE = 255;
inline constexpr u32 CPS_ALL_COMPONENTS = 0xFF;

// The model scale of a profession, sex and height.
float CompositePlayerScale(u32 profession, u32 female, i32 height);

// Why a race, sex and profession cannot be built; null when it can.
const char16_t* CompositeCombinationFails(u32 race, u32 sex, u32 profession, u32 creationFlags);
// Searches from the combination for one that can be built: false when none can.
bool CompositeFindCombination(u32* race, u32* sex, u32* profession, u32 creationFlags);

class CICompositePlayer : public CCompositeBase {
public:
    CICompositePlayer(u32 creationFlags, u32 low, u32 appearance);
    ~CICompositePlayer() override;

    u32 GetPartFlags(u32 slot) override;
    void OnSlotAdded(u32 slot) override;
    void OnSlotChanged(u32 slot) override;
    void OnSlotRemoved(u32 slot) override;
    bool Rebuild() override;
    bool AcceptLinkedModel(HModel model) override;
    u32 GetProfession() override { return m_profession; }

    // Chooses the combination, makes the model and the base components; false when nothing fits
    // (the composite then has no model).
    bool Build(const float* position, float* outScale);
    bool SetItem(u32 compositeId, u32 dyeWord, u32 itemFlags, u32 variant);
    void RemoveItem(u32 slot);
    u32 GetItemClassFlags(u32 slot);
    HModel CreateItemModel(const CompositeSlotRecord& item, const float* position);
    u32 GetCompositeGeometry(u32 compositeId);
    u32 UpdateAppearance(u32 appearance, float* outScale);
    void SetPartMasks(u32 showBase, u32 hideBase, u32 showItems, u32 hideItems);
    void ClearItems();
    void ClearCape();
    void SetCape(const u32* cape, u32 colour);

    u32 m_appearance = 0;
    CompositeComponent m_base[CPS_COMPONENTS];
    u32 m_partFlags[16] = {};
    u8 m_partMap[CPS_COMPONENTS] = {};
    CompositeComponent m_items[CPS_COMPONENTS];
    u16 m_geometryDirty = CPS_ALL_COMPONENTS, m_textureDirty = CPS_ALL_COMPONENTS;
    u32 m_pending = 0;
    u16 m_baseShown = CPS_ALL_COMPONENTS, m_itemsShown = CPS_ALL_COMPONENTS;
    u32 m_creationFlags = 0;
    u32 m_profession = 0;
    u32 m_low = 0;
    u32 m_race = 0;
    u32 m_sex = 0;

private:
    void ChooseFace();
    void ChooseHair();
    void SetComponent(CompositeComponent& component, u32 index, u32 compositeId);
    bool SkinColour(CompositeColor** out);
    bool HairColour(CompositeColor** out);
    void ApplyCostumeFiles(u32 slot);
    u32 ItemComponent(u32 compositeId, const char16_t* operation);
};

// The composite behind a player handle, checked for the tag and the kind; null for a null handle.
CICompositePlayer* CompositePlayerFromHandle(HCompositePlayer composite);
HCompositePlayer CompositePlayerGet();
// The module's reference to the player composite (CompositeSetPlayer replaces it).
HCompositePlayer& CompositePlayerSlot();

namespace Composite {
// Whether the item record suits the profession and is not a development record (both logged).
bool ValidateComposite(u32 profession, u32 compositeId);
}  // namespace Composite
