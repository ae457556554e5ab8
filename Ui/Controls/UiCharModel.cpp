// Character previews: the shared preview lights and equipment with a matching weapon stance.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Client/Item/ItemCliApi.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Model/ModelApi.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// The colours are kept as bytes and packed by Argb when the lights are made. The intensity applies
// to the first colour only and is multiplied by the shading scale.
struct PreviewLight {
    u8 r, g, b;
    float intensity;
    float direction[3];
    u8 r2, g2, b2;  // the second (ambient) colour
};
constexpr PreviewLight LIGHTS[2] = {
    {134, 164, 209, 0.347f, {0.219465f, -0.845841f, 0.484308f}, 112, 98, 98},
    {255, 205, 125, 0.323232f, {0.0f, -1.0f, 0.0f}, 0, 0, 0},
};
// In light-scale mode the lights are halved.
constexpr float SCALE_HALF = 0.5f;
constexpr u32 ZONE_FLAGS = 1;

// The zone and both lights exist only while this count is above 0: the first reference makes them,
// the last release closes them.
u32 g_refs = 0;
HandleRecord* g_zone = nullptr;
HandleRecord* g_lights[2] = {};

// Alpha is always full: the first light's 134, 164, 209 becomes 0xFF86A4D1.
u32 Argb(u8 r, u8 g, u8 b) {
    return 0xFF000000u | u32(r) << 16 | u32(g) << 8 | b;
}

// The letters are in order of preference: UiCharModelPlayStance takes the first one the model has
// a sequence for.
struct StanceRow {
    u32 itemType;
    const char* letters;
};
constexpr const char* ROW_DEFAULT = "usthbcr";
constexpr StanceRow STANCES[] = {
    {24, "stuhbcr"}, {1, "wstuhcr"}, {2, "wstuhcr"}, {12, "wstuhcr"}, {27, "wstuhcr"}, {15, "hbwsucr"},
    {5, "bswuhcr"},  {28, "tsrcubh"}, {6, "phbuscr"}, {22, "rswcubh"}, {26, "crswuhb"}, {32, "dswtuhc"},
    {35, "yhcwsur"}, {36, "atrswch"},
};
// Stance sequence ids: a base, then one step per letter of a 23-letter alphabet (a..y without k, v).
constexpr u32 STANCE_BASE = 0x30000000;
constexpr u32 STANCE_STEP = 0x03E46F23;
constexpr u32 STANCE_LETTERS = 23;
constexpr u32 BLEND_PLAIN = 16, BLEND_CROSS = 18;

// A non-zero result is an id the item module knows, so callers may read its info without a null
// check. Zero and unknown ids both give 0.
u32 KnownItem(const u32* items, u32 slot) {
    const u32 id = items[slot];
    return id && ItemCliGetItemInfo(id) ? id : 0;
}

}  // namespace

void UiCharModelLightsAddRef() {
    if (g_refs++) return;
    // The shading mode is read only with the first reference. A later mode change has no effect on
    // these lights until all references are released and the lights are made again. In scale mode
    // the first light gets 0.347 * 0.5 = 0.1735.
    const float scale = ModelGetShadingMode() ? SCALE_HALF : 1.0f;
    g_zone = GrLightZoneCreate(ZONE_FLAGS);
    for (u32 i = 0; i < 2; ++i) {
        const PreviewLight& l = LIGHTS[i];
        const u32 colour = Argb(l.r, l.g, l.b), second = Argb(l.r2, l.g2, l.b2);
        g_lights[i] = GrLightCreateInZone(g_zone, GR_LIGHT_DIRECTIONAL, &colour, l.intensity * scale);
        GrLightSetAmbientColor(g_lights[i], &second, scale);
        GrLightSetDirection(g_lights[i], l.direction, 0);
    }
}

void UiCharModelLightsApply(u32 count, const HGrModel* models) {
    ASSERT_MSG(g_refs, "UiCharModel: preview lights applied without a reference");
    GrModelSetLightZone(count, models, g_zone);
}

void UiCharModelLightsRelease() {
    ASSERT_MSG(g_refs, "UiCharModel: preview lights released without a reference");
    if (--g_refs) return;
    // Iterating by reference clears the array elements themselves, so the test accessors return
    // null once the last reference is gone.
    for (HandleRecord*& light : g_lights) {
        HandleClose(light);
        light = nullptr;
    }
    HandleClose(g_zone);
    g_zone = nullptr;
}

HandleRecord* UiCharModelLightForTest(u32 index) { return index < 2 ? g_lights[index] : nullptr; }
HandleRecord* UiCharModelLightZoneForTest() { return g_zone; }

// Types without a row, and 0 for no item, get the default letters.
const char* UiCharModelStanceRow(u32 itemType) {
    for (const StanceRow& row : STANCES)
        if (row.itemType == itemType) return row.letters;
    return ROW_DEFAULT;
}

u32 UiCharModelStanceId(char letter) {
    // This test must precede the search: strchr finds the terminator when asked for 0 and would
    // give index 23 instead of a failed check.
    if (!letter) return STANCE_BASE + STANCE_STEP;
    static constexpr char ALPHABET[] = "abcdefghijlmnopqrstuwxy";
    static_assert(sizeof ALPHABET - 1 == STANCE_LETTERS);
    const char* at = std::strchr(ALPHABET, letter);
    ASSERT_MSG(at, "UiCharModel: a stance letter outside the alphabet");
    // The step is always taken 23 times and the letter adds only its index, so neighbouring
    // letters are one id apart: 'a' gives 0x8985FC25 and 's', index 17, gives 0x8985FC36. The zero
    // character gives 0x33E46F23.
    return STANCE_BASE + STANCE_LETTERS * STANCE_STEP + u32(at - ALPHABET);
}

void UiCharModelPlayStance(HandleRecord* model, u32 itemId, u32 flags) {
    const ItemCliItemInfo* info = itemId ? ItemCliGetItemInfo(itemId) : nullptr;
    const char* letters = UiCharModelStanceRow(info ? info->m_type : 0);
    const u32 length = u32(std::strlen(letters));
    u32 index = 0;
    // Tries the seven letters, then the zero character for the remaining five places. For type 5,
    // "bswuhcr", a model without 'b' but with 's' plays the first sequence of 's'. If nothing
    // matches, index 0 is played.
    for (u32 i = 0; i < UI_CHAR_STANCE_CHARS; ++i) {
        u32 count = 0, first = 0;
        ModelFindSequenceRange(model, UiCharModelStanceId(i < length ? letters[i] : 0), &count, &first);
        if (count) {
            index = first;
            break;
        }
    }
    ModelPlaySequenceIndex(model, index, (flags & UI_CHAR_STANCE_BLEND) ? BLEND_CROSS : BLEND_PLAIN);
}

void UiCharModelSetEquipSlot(HandleRecord* composite, HandleRecord* model, const u32* itemIds, const u32* dyes,
                             u32 slot, u32 flags) {
    ASSERT_MSG(composite, "UiCharModel: no composite");
    ASSERT(itemIds && slot < UI_CHAR_SLOTS);
    const bool hidden = (slot == 4 && (flags & UI_CHAR_HIDE_SLOT_4)) || (slot == 7 && (flags & UI_CHAR_HIDE_SLOT_7)) ||
                        (slot == 8 && (flags & UI_CHAR_HIDE_SLOT_8));
    // Hiding empties the slot whatever item it holds and leaves the stance alone.
    if (hidden) {
        CompositeSetSlot(composite, slot, 0, 0);
        return;
    }
    const auto dye = [dyes](u32 s) { return dyes ? dyes[s] : 0u; };
    // Only the two hand slots influence the stance, so the others are done here.
    if (slot >= 2) {
        CompositeSetSlot(composite, slot, KnownItem(itemIds, slot), dye(slot));
        return;
    }
    const u32 main = KnownItem(itemIds, 0), off = KnownItem(itemIds, 1);
    // A two-handed main item empties the off hand whichever of the two slots was asked for, and
    // the off-hand id is ignored.
    if (main && (ItemCliGetItemInfo(main)->m_itemFlags & UI_CHAR_TWO_HANDED)) {
        CompositeSetSlot(composite, 1, 0, 0);
        CompositeSetSlot(composite, 0, main, dye(0));
        UiCharModelPlayStance(model, main, flags);
        return;
    }
    // Both hands are written even when one was asked for, so replacing a two-handed item with a
    // one-handed one brings the off-hand item back.
    CompositeSetSlot(composite, 1, off, dye(1));
    CompositeSetSlot(composite, 0, main, dye(0));
    UiCharModelPlayStance(model, slot == 0 ? main : off, flags);
    // The main hand decides the final stance: for slot 1 the off-hand stance lasts only when there
    // is no known main item.
    if (slot == 1 && main) UiCharModelPlayStance(model, main, flags);
}
