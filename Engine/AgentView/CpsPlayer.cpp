// The player composite: combination search, base components, item components, costume masks and
// the per-frame rebuild of geometry parts and blitted textures.
#include "Engine/AgentView/CpsPlayer.h"

#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/AgentView/CpsData.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Map/CubeMapApi.h"
#include "Engine/Map/MapApi.h"
#include "Text/ConstChar.h"
#include "Text/ConstColor.h"
#include "Text/ConstWorld.h"

namespace {

// Builds a player model from an appearance word and keeps it in step with items, costumes and
// cape. Build settles on a race, sex and profession that have assets, then makes the skeleton
// model and the base components. Later changes store their result in component slots, mark bits in
// the geometry and texture masks and queue a rebuild. Rebuild turns those masks into one combined
// part list and a set of texture blits. In every mask, bit n stands for component n, and base and
// item components share the same numbering.
constexpr u32 LIST_SKELETON = 1, LIST_SKELETON_ALT = 2, LIST_BODY_A = 3, LIST_BODY_D = 4, LIST_BODY_B = 5,
              LIST_BODY_C = 6, LIST_EMBLEM = 9, LIST_FACE_FEMALE = 10, LIST_FACE_MALE = 11,
              LIST_HAIR_FEMALE = 12, LIST_HAIR_MALE = 13;
constexpr u32 MODEL_FLAGS = 256, MODEL_FLAGS_ALT = 272;
constexpr u32 CUBE_TEXTURE_INDEX = 1;
constexpr u32 CUBE_TEXTURE_SLOT = 3;
constexpr u32 CAPE_COMPONENT = 7, CAPE_TEXTURE_SLOT = 2, CAPE_TINT_SLOT = 3;
constexpr u32 COSTUME_HOOD_FILE = 2801;
constexpr u32 COSTUME_FACE_FILES[] = {2784, 2795, 2804, 3548, 3668};
constexpr u32 COSTUME_HIDE_ALL = 15;
constexpr u32 COSTUME_HIDE_FACE[] = {10, 12, 13, 16, 17};

// Indexed by profession; CompositePlayerScale falls back to entry 0 for a profession past the
// table.
constexpr float BASE_SCALE[CPS_PROFESSION_COUNT] = {1.0f,  1.05f, 1.0f,  0.95f, 1.03f, 1.05f,
                                                    1.05f, 1.0f,  1.03f, 1.0f,  1.0f};
constexpr float SCALE_SPREAD = 0.08f, SCALE_FEMALE = 0.06f;

// Appearance fields: shift and width.
constexpr u32 FIELD_SHIFT[CPS_APP_FIELDS] = {15, 10, 24, 20, 30, 1, 0, 5};
// Together with the shifts, these widths fill the 32-bit word without overlap: bit 0, 1-4, 5-9,
// 10-14, 15-19, 20-23, 24-29 and 30-31. A change to one width must move its neighbours.
constexpr u32 FIELD_WIDTH[CPS_APP_FIELDS] = {5, 5, 6, 4, 2, 4, 1, 5};

HCompositePlayer g_player = nullptr;

bool OneOf(u32 value, const u32* begin, const u32* end) {
    return std::find(begin, end, value) != end;
}
bool FaceCostumeFile(u32 file) {
    return OneOf(file, std::begin(COSTUME_FACE_FILES), std::end(COSTUME_FACE_FILES));
}

// The first record of a list, and its word.
u32 FirstOfList(u32 list, u32 race, u32 profession) {
    u32 count = 0;
    const u16* ids = CompositeDataGetList(list, race, profession, &count);
    return ids && count ? ids[0] : 0;
}

// The index wraps round the list, so index 7 in a list of 5 gives entry 2. An empty or absent list
// gives 0, which callers take as no composite.
u32 ListEntry(u32 list, u32 race, u32 profession, u32 index) {
    u32 count = 0;
    const u16* ids = CompositeDataGetList(list, race, profession, &count);
    return ids && count ? ids[index % count] : 0;
}

// Id 0, an unknown record and an empty geometry word all come back as 0, so callers need a single
// test.
u32 SexWord(u32 compositeId, u32 sex) {
    const u32* record = compositeId ? CompositeDataGetRecord(compositeId) : nullptr;
    if (!record) return 0;
    return record[sex ? CPS_WORD_FEMALE_GEOMETRY : CPS_WORD_MALE_GEOMETRY];
}

// The creation flags pick the list, so the combination check and the later model creation must be
// given the same flags to agree on the skeleton.
u32 SkeletonFile(u32 race, u32 sex, u32 profession, u32 creationFlags) {
    const u32 list = (creationFlags & CPS_PLAYER_SKELETON_LIST_2) ? LIST_SKELETON_ALT : LIST_SKELETON;
    return SexWord(FirstOfList(list, race, profession), sex);
}

// Record types above the component table count as none.
u32 ComponentOfType(u32 type) {
    return type < CPS_TYPE_NONE ? ConstCompositeGetValue(type) : CPS_COMPONENT_NONE;
}

}  // namespace

// Shifts the field down and masks it to its width. Field 0 has shift 15 and width 5, so the word
// 0x28000 gives 5.
u32 CompositeAppearanceField(u32 field, u32 appearance) {
    ASSERT(field < CPS_APP_FIELDS);
    return (appearance >> FIELD_SHIFT[field]) & ((1u << FIELD_WIDTH[field]) - 1);
}

// The raw value is a signed 4-bit number: 7 stays 7, 8 becomes -8 and 15 becomes -1.
i32 CompositeAppearanceHeight(u32 appearance) {
    const u32 raw = CompositeAppearanceField(CPS_APP_HEIGHT, appearance);
    return raw >= 8 ? i32(raw) - 16 : i32(raw);
}

// Height -8 to 7 runs linearly from the low to the high end of the range. With base 1.0 a male
// spans 0.92 to 1.08, so height 0 gives 0.92 + 8 * 0.16 / 15, about 1.005; a female spans 0.86 to
// 1.02.
float CompositePlayerScale(u32 profession, u32 female, i32 height) {
    const float base = BASE_SCALE[profession < CPS_PROFESSION_COUNT ? profession : 0];
    float low = base - SCALE_SPREAD, high = base + SCALE_SPREAD;
    if (female) {
        low -= SCALE_FEMALE;
        high -= SCALE_FEMALE;
    }
    return low + float(height + 8) * (high - low) / 15.0f;
}

// Returns null when the combination can be used, otherwise the reason for the log. It tests the
// same lists that Build reads later, so Build can take their first entries without testing again.
const char16_t* CompositeCombinationFails(u32 race, u32 sex, u32 profession, u32 creationFlags) {
    ASSERT(race < CPS_RACES && sex < 2 && profession < CPS_PROFESSION_COUNT);
    if (!SkeletonFile(race, sex, profession, creationFlags)) return u"Missing skeleton";
    if (!FirstOfList(sex ? LIST_FACE_FEMALE : LIST_FACE_MALE, race, profession)) return u"Missing face";
    if (!FirstOfList(sex ? LIST_HAIR_FEMALE : LIST_HAIR_MALE, race, profession)) return u"Missing hair";
    u32 flags = 0;
    if (!ConstColorSkinGet(race, sex, profession, &flags)) return u"Missing skin color";
    if (!ConstColorHairGet(race, sex, profession, &flags)) return u"Missing hair color";
    // The body needs a geometry file for this sex as well as a list entry, since a record may
    // exist with that word empty.
    for (u32 list : {LIST_BODY_A, LIST_BODY_D, LIST_BODY_B, LIST_BODY_C}) {
        const u32 first = FirstOfList(list, race, profession);
        if (!first) return u"Missing base composite";
        if (!SexWord(first, sex)) return u"Missing base geometry";
    }
    return nullptr;
}

// Tries the other races first, then the other sex, and changes the profession last, so a
// substitute stays as near to the request as this order allows. The three arguments are written
// only on success.
bool CompositeFindCombination(u32* race, u32* sex, u32* profession, u32 creationFlags) {
    u32 r = *race, s = *sex & 1, p = *profession;
    // Appearance words from records may hold values the tables do not: the search starts at 0.
    if (r >= CPS_RACES) {
        LogPrint(2, u"Composite: race %u out of range, searching from race 0", r);
        r = 0;
    }
    if (p >= CPS_PROFESSION_COUNT) {
        LogPrint(2, u"Composite: profession %u out of range, searching from profession 0", p);
        p = 0;
    }
    // The loop stops when p comes back to this value. That works because p was brought into range
    // above; a start past the table would not be reached again.
    const u32 start = p;
    bool first = true;
    do {
        // Two flips of s and a full turn of r bring both back to their starting values, so the
        // next profession again begins with the requested race and sex.
        for (u32 sexes = 0; sexes < 2; ++sexes, s ^= 1) {
            for (u32 races = 0; races < CPS_RACES; ++races, r = (r + 1) % CPS_RACES) {
                const char16_t* reason = CompositeCombinationFails(r, s, p, creationFlags);
                if (!reason) {
                    if (!first)
                        LogPrint(1, u"Composite: %s [race %u, sex %u, profession %u]", u"Substituting", r, s,
                                 p);
                    *race = r;
                    *sex = s;
                    *profession = p;
                    return true;
                }
                // Only the first failure is logged with its reason; a success after it is then
                // logged as a substitution.
                if (first) LogPrint(1, u"Composite: %s [race %u, sex %u, profession %u]", reason, r, s, p);
                first = false;
            }
        }
        p = (p + 1) % CPS_PROFESSION_COUNT;
    } while (p != start);
    LogPrint(2, u"Failed to find any composite assets");
    return false;
}

// ---- Construction -----------------------------------------------------------------------------------
CICompositePlayer::CICompositePlayer(u32 creationFlags, u32 low, u32 appearance)
    : m_appearance(appearance), m_creationFlags(creationFlags), m_low(low) {
    // Until the first rebuild no component has a part, so class flag queries give 0.
    std::fill(std::begin(m_partMap), std::end(m_partMap), u8(CPS_PART_NONE));
}

CICompositePlayer::~CICompositePlayer() {
    for (u32 c = 0; c < CPS_COMPONENTS; ++c) {
        m_base[c].Clear();
        m_items[c].Clear();
    }
}

// Prepares the model and its base components but adds no geometry parts itself; the queued Rebuild
// does that. The members hold the substituted race, sex and profession, while m_appearance keeps
// the word as requested. On failure outScale stays 1.0.
bool CICompositePlayer::Build(const float* position, float* outScale) {
    u32 race = CompositeAppearanceField(CPS_APP_RACE, m_appearance);
    u32 sex = CompositeAppearanceField(CPS_APP_SEX, m_appearance);
    u32 profession = CompositeAppearanceField(CPS_APP_PROFESSION, m_appearance);
    if (outScale) *outScale = 1.0f;
    if (!CompositeFindCombination(&race, &sex, &profession, m_creationFlags)) return false;
    m_race = race;
    m_sex = sex;
    m_profession = profession;

    HGrTexture textures[6] = {};
    textures[1] = CompositeTextureCreate(1, m_low, 0);
    // The low version gets just the texture in slot 1; slots 0 and 2 stay null.
    if (!m_low) {
        textures[2] = CompositeTextureCreate(2, m_low, 0);
        textures[0] = CompositeTextureCreate(0, m_low, 0);
    }
    textures[CUBE_TEXTURE_SLOT] = MapGetCubeTextureByIndex(CUBE_TEXTURE_INDEX);
    // Without a map sample the skin reflects the same plain grey as the map's own fallback.
    if (!textures[CUBE_TEXTURE_SLOT]) textures[CUBE_TEXTURE_SLOT] = GrBuildColorTextureCube(CUBE_MAP_GREY, 0);
    char16_t name[FILE_ID_NAME_CHARS + 1] = {};
    FileIdToName(SkeletonFile(race, sex, profession, m_creationFlags), name);
    const u32 flags = (m_creationFlags & CPS_PLAYER_MODEL_FLAGS_272) ? MODEL_FLAGS_ALT : MODEL_FLAGS;
    const float origin[3] = {0, 0, 0};
    m_model = ModelCreateComposite(name, position ? position : origin, flags, textures);
    // The local handles are closed before the model is tested, so a failed creation releases them
    // as well.
    for (HGrTexture t : textures)
        if (t) HandleClose(t);
    if (!m_model) {
        LogPrint(2, u"Composite: skeleton model %s could not be made", name);
        return false;
    }
    // Uses the profession and sex that were found, not the requested ones, so the size fits the
    // skeleton in use.
    const float scale = CompositePlayerScale(profession, sex, CompositeAppearanceHeight(m_appearance));
    ModelSetScale(m_model, scale);
    if (outScale) *outScale = scale;

    ChooseFace();
    ChooseHair();
    // The order here sets the component numbers: A goes to 3, B to 4, C to 5 and D to 6. It
    // differs from the numeric order of the list ids.
    const u32 bodyLists[4] = {LIST_BODY_A, LIST_BODY_B, LIST_BODY_C, LIST_BODY_D};
    CompositeColor* skin = nullptr;
    const bool hasSkin = SkinColour(&skin);
    for (u32 i = 0; i < 4; ++i) {
        SetComponent(m_base[3 + i], 3 + i, FirstOfList(bodyLists[i], race, profession));
        // Each component is handed its own copy, which is why the original can be deleted after
        // the loop.
        if (hasSkin) m_base[3 + i].SetColour(2, new CompositeColor(*skin));
    }
    delete skin;
    QueueRebuild();
    return true;
}

// Replaces the content of one component and marks it dirty in both masks. Id 0 leaves it empty but
// still dirty, so the next rebuild works without the old part. Callers add colours after this call
// and queue the rebuild themselves.
void CICompositePlayer::SetComponent(CompositeComponent& component, u32 index, u32 compositeId) {
    const u32 bit = 1u << index;
    component.Clear();
    if (compositeId) component.Set(compositeId, m_sex != 0, m_low != 0);
    // The product covers four adjacent substitute flags. If one is set, the component is also
    // pending, and Rebuild refreshes it until it stops waiting.
    if (component.flags & (0xFu * CPS_COMP_SUBSTITUTE0)) m_pending |= bit;
    m_geometryDirty |= bit;
    m_textureDirty |= bit;
}

// On true the caller owns the new colour and must pass it to SetColour or delete it; on false
// there is nothing to release.
bool CICompositePlayer::SkinColour(CompositeColor** out) {
    *out = nullptr;
    u32 local = 0, group = 0, flags = 0;
    ConstCharAppearanceFromFull(CPS_APP_SKIN_COLOUR, m_profession,
                                CompositeAppearanceField(CPS_APP_SKIN_COLOUR, m_appearance), &local, &group);
    // The group takes the place of the race in the lookup and is held to 0-3.
    const u8* entry = ConstColorSkinGet(std::min(group, 3u), m_sex, m_profession, &flags);
    if (!entry) return false;
    *out = CompositeColor::FromPalette(entry);
    return *out != nullptr;
}

// Follows the same ownership rule as SkinColour: a true result hands the caller a new object.
bool CICompositePlayer::HairColour(CompositeColor** out) {
    *out = nullptr;
    u32 local = 0, group = 0, flags = 0;
    ConstCharAppearanceFromFull(CPS_APP_HAIR_COLOUR, m_profession,
                                CompositeAppearanceField(CPS_APP_HAIR_COLOUR, m_appearance), &local, &group);
    const u8* entry = ConstColorHairGet(std::min(group, 3u), m_sex, m_profession, &flags);
    if (!entry) return false;
    *out = CompositeColor::FromPalette(entry);
    return *out != nullptr;
}

// The face value counts through the race groups one after another. With counts 3, 2, 4 a value of
// 4 passes the first group, leaving 1, and picks entry 1 of group 1. For profession 0 the counts
// stay 0, so the walk stops in group 0 and ListEntry wraps the value.
void CICompositePlayer::ChooseFace() {
    u32 value = CompositeAppearanceField(CPS_APP_FACE, m_appearance);
    u32 group = 0, total = 0;
    u32 counts[CPS_RACES] = {};
    if (m_profession >= 1)
        for (u32 g = 0; g < CPS_RACES; ++g)
            total += counts[g] = ConstCharGetAppearanceCount(0, g, m_profession, m_sex);
    // Values past the counts wrap round the total.
    if (total) value %= total;
    while (group + 1 < CPS_RACES && value >= counts[group] && counts[group]) value -= counts[group++];
    SetComponent(m_base[0], 0,
                 ListEntry(m_sex ? LIST_FACE_FEMALE : LIST_FACE_MALE, group, m_profession, value));
    // Skin goes to colour slot 2 and hair to slot 0, the same slots used by the body and hair
    // components. The face therefore has to be redone when either colour changes.
    CompositeColor *skin = nullptr, *hair = nullptr;
    if (SkinColour(&skin)) m_base[0].SetColour(2, skin);
    if (HairColour(&hair)) m_base[0].SetColour(0, hair);
}

// The hair style is split into a group and a local index by the lookup; the group is then held to
// the race range and the index wraps in ListEntry.
void CICompositePlayer::ChooseHair() {
    u32 local = 0, group = 0;
    ConstCharAppearanceFromFull(CPS_APP_HAIR_STYLE, m_profession,
                                CompositeAppearanceField(CPS_APP_HAIR_STYLE, m_appearance), &local, &group);
    SetComponent(m_base[2], 2,
                 ListEntry(m_sex ? LIST_HAIR_FEMALE : LIST_HAIR_MALE, std::min(group, CPS_RACES - 1),
                           m_profession, local));
    CompositeColor* hair = nullptr;
    if (HairColour(&hair)) m_base[2].SetColour(0, hair);
}

// ---- Appearance --------------------------------------------------------------------------------------
u32 CICompositePlayer::UpdateAppearance(u32 appearance, float* outScale) {
    // The current scale is the default answer, also for callers that get 0 back.
    if (outScale) *outScale = m_model ? ModelGetScale(m_model) : 1.0f;
    u32 changed = 0;
    // Collects one bit per differing field, so the tests below can ask for several fields at once.
    for (u32 f = 0; f < CPS_APP_FIELDS; ++f)
        if (CompositeAppearanceField(f, appearance) != CompositeAppearanceField(f, m_appearance))
            changed |= 1u << f;
    if (!changed) return 1;
    // A new profession, race or sex needs another skeleton, which cannot be swapped in place. The
    // 0 tells the caller so, and m_appearance is left as it was.
    if (changed & ((1u << CPS_APP_PROFESSION) | (1u << CPS_APP_RACE) | (1u << CPS_APP_SEX))) return 0;
    // Must come before the steps below, because the colour, face and hair choices read
    // m_appearance.
    m_appearance = appearance;
    if (changed & (1u << CPS_APP_HEIGHT)) {
        const float scale = CompositePlayerScale(m_profession, m_sex, CompositeAppearanceHeight(appearance));
        if (m_model) ModelSetScale(m_model, scale);
        if (outScale) *outScale = scale;
    }
    if (changed & (1u << CPS_APP_SKIN_COLOUR)) {
        // A fresh colour is made for each body component, since SetColour takes over the object it
        // is given.
        for (u32 c = 3; c <= 6; ++c) {
            CompositeColor* skin = nullptr;
            if (SkinColour(&skin)) m_base[c].SetColour(2, skin);
        }
        m_textureDirty = CPS_ALL_COMPONENTS;
    }
    if (changed & ((1u << CPS_APP_FACE) | (1u << CPS_APP_HAIR_COLOUR) | (1u << CPS_APP_SKIN_COLOUR))) {
        // ChooseFace marks geometry dirty even when just a colour changed. Putting the saved mask
        // back avoids combining the parts again, while geometry bits set earlier survive.
        const u16 geometry = m_geometryDirty;
        ChooseFace();
        if (!(changed & (1u << CPS_APP_FACE))) m_geometryDirty = geometry;
    }
    if (changed & ((1u << CPS_APP_HAIR_COLOUR) | (1u << CPS_APP_HAIR_STYLE))) {
        // The same saving applies to the hair: a new colour alone needs a new blit but no new
        // geometry.
        const u16 geometry = m_geometryDirty;
        ChooseHair();
        if (!(changed & (1u << CPS_APP_HAIR_STYLE))) m_geometryDirty = geometry;
    }
    QueueRebuild();
    return 1;
}

// ---- Items -------------------------------------------------------------------------------------------
namespace Composite {
// An item must have a record, belong to exactly this profession and not carry the development
// flag. A missing record is refused without a log line.
bool ValidateComposite(u32 profession, u32 compositeId) {
    const u32* record = CompositeDataGetRecord(compositeId);
    if (!record) return false;
    if (CpsRecordProfession(record[0]) != profession) {
        LogPrint(2, u"Composite item %u is not compatible with character profession %u", compositeId,
                 profession);
        return false;
    }
    if (record[0] & CPS_HDR_DEVELOPMENT) {
        LogPrint(2,
                 u"Composite::ValidateComposite(): Composite item %u marked with DEV flag used in LIVE build",
                 compositeId);
        return false;
    }
    return true;
}
}  // namespace Composite

// The operation text just names the caller in the log. The result may be CPS_COMPONENT_NONE, so
// callers test it before using it as a shift or an index.
u32 CICompositePlayer::ItemComponent(u32 compositeId, const char16_t* operation) {
    const u32 component = ComponentOfType(CompositeDataGetType(compositeId));
    if (component == CPS_COMPONENT_NONE)
        LogPrint(2, u"CICompositePlayer::%s(): Undefined component for composite item %u.", operation,
                 compositeId);
    ASSERT_MSG(component <= CPS_COMPONENT_NONE, "CpsPlayer: component out of range");
    return component;
}

// Checks the item, loads it into its component, applies the dye and then any costume hiding. A
// false return comes before the first change, so the player keeps what was worn.
bool CICompositePlayer::SetItem(u32 compositeId, u32 dyeWord, u32 itemFlags, u32 variant) {
    if (!Composite::ValidateComposite(m_profession, compositeId)) return false;
    const u32 component = ItemComponent(compositeId, u"SetItem");
    if (component == CPS_COMPONENT_NONE) return false;
    const u32 bit = 1u << component;
    CompositeComponent& item = m_items[component];
    // An item already in place is not loaded again, so a new dye costs a texture blit but no
    // geometry work.
    if (item.compositeId != compositeId) SetComponent(item, component, compositeId);
    ConstColorTransform colour{};
    // The item's own colours are replaced only by a dye word that is not 0, is not the default for
    // these flags and can be resolved.
    if (dyeWord && !ConstItemColorIsDefault(dyeWord, itemFlags) &&
        ConstItemColorTryResolve(dyeWord, itemFlags, variant, &colour)) {
        const float values[5] = {colour.lightness, colour.scale1, colour.hueAngle, colour.saturation,
                                 colour.scale4};
        // Two separate objects are needed because each colour slot owns its own.
        item.SetColour(0, new CompositeColor(values));
        item.SetColour(2, new CompositeColor(values));
    }
    // The costume lookups take the profession less one, so profession 0 has to be kept out or the
    // subtraction would wrap.
    if (m_profession >= 1) {
        // Mask 7 hides components 0 to 2 of both base and items; the second lookup below hides
        // component 0 alone.
        if (ConstCostumeFind(compositeId, m_profession - 1) == COSTUME_HIDE_ALL) SetPartMasks(0, 7, 0, 7);
        if (OneOf(ConstCostumeFindSecond(compositeId, m_profession - 1), std::begin(COSTUME_HIDE_FACE),
                  std::end(COSTUME_HIDE_FACE)))
            SetPartMasks(0, 1, 0, 1);
    }
    m_textureDirty |= bit;
    QueueRebuild();
    return true;
}

// Hiding is applied before showing, so a bit given in both ends up shown. From 0xFF, hide 7 and
// show 0 leave 0xF8 and mark bits 0 to 2 dirty; a bit that keeps its value is not marked.
void CICompositePlayer::SetPartMasks(u32 showBase, u32 hideBase, u32 showItems, u32 hideItems) {
    const u16 base = u16((m_baseShown & ~hideBase) | showBase);
    const u16 items = u16((m_itemsShown & ~hideItems) | showItems);
    const u16 changed = u16((base ^ m_baseShown) | (items ^ m_itemsShown));
    m_baseShown = base;
    m_itemsShown = items;
    m_geometryDirty |= changed;
    m_textureDirty |= changed;
    QueueRebuild();
}

// Costume slots act through the visibility masks alone. In the first slot the hood file hides
// components 0 to 2 and another file shows them; in the second slot the listed files hide
// component 0.
void CICompositePlayer::ApplyCostumeFiles(u32 slot) {
    const u32 file = m_slots[slot].fileId;
    if (slot == CPS_COSTUME_SLOT) {
        if (file == COSTUME_HOOD_FILE)
            SetPartMasks(0, 7, 0, 7);
        else
            SetPartMasks(7, 0, 7, 0);
    }
    if (slot == CPS_COSTUME_SECOND_SLOT && FaceCostumeFile(file)) SetPartMasks(0, 1, 0, 1);
}

void CICompositePlayer::OnSlotAdded(u32 slot) {
    // Filling the second costume slot empties item components 1 and 2; 0x6 is the mask of those
    // two bits.
    if (slot == CPS_COSTUME_SECOND_SLOT) {
        m_items[1].Clear();
        m_items[2].Clear();
        m_geometryDirty |= 0x6;
        m_textureDirty |= 0x6;
    }
    if (slot == CPS_COSTUME_SLOT || slot == CPS_COSTUME_SECOND_SLOT) {
        ApplyCostumeFiles(slot);
        return;
    }
    // For ordinary slots an addition takes the same path as a change, which decides for itself
    // between an item and a linked model.
    OnSlotChanged(slot);
}

void CICompositePlayer::OnSlotChanged(u32 slot) {
    const CompositeSlotRecord& r = m_slots[slot];
    if (slot == CPS_COSTUME_SLOT || slot == CPS_COSTUME_SECOND_SLOT) return;
    if (r.flags & CPS_SLOT_COMPOSITE_ITEM) {
        // The item word holds the position in bits 0-7, the variant in 8-15 and the dye from 16
        // up: 0x00120305 is position 5, variant 3, dye 0x12.
        SetItem(r.fileId, r.itemWord >> 16, r.flags, (r.itemWord >> 8) & 0xFF);
        return;
    }
    if (CompositeLinkedPosition(r.itemWord & 0xFF) != CPS_LINK_NONE) {
        bool shown = false;
        // A slot already listed at a position is updated through the base class; one that is not
        // is added there first.
        for (u8 s : m_positionSlots) shown |= s == slot;
        if (shown)
            CCompositeBase::OnSlotChanged(slot);
        else
            CCompositeBase::OnSlotAdded(slot);
    }
}

void CICompositePlayer::OnSlotRemoved(u32 slot) {
    RemoveItem(slot);
}

// Reads the slot's record to learn what to undo, so it has to run while that record is still
// filled.
void CICompositePlayer::RemoveItem(u32 slot) {
    const CompositeSlotRecord& r = m_slots[slot];
    const auto holds = [this](u32 s) { return m_slotItems[s] || m_slots[s].fileId; };
    if (slot == CPS_COSTUME_SLOT) {
        // Show first, then hide: the components come back with the hood gone, and the second
        // costume, if still worn, takes component 0 away again.
        if (r.fileId == COSTUME_HOOD_FILE) SetPartMasks(7, 0, 7, 0);
        if (holds(CPS_COSTUME_SECOND_SLOT) && FaceCostumeFile(m_slots[CPS_COSTUME_SECOND_SLOT].fileId))
            SetPartMasks(0, 1, 0, 1);
        return;
    }
    if (slot == CPS_COSTUME_SECOND_SLOT) {
        // The mirrored case: component 0 returns, then a hood still in the first slot hides
        // components 0 to 2 again.
        if (FaceCostumeFile(r.fileId)) SetPartMasks(1, 0, 1, 0);
        if (holds(CPS_COSTUME_SLOT) && m_slots[CPS_COSTUME_SLOT].fileId == COSTUME_HOOD_FILE)
            SetPartMasks(0, 7, 0, 7);
        return;
    }
    if (!(r.flags & CPS_SLOT_COMPOSITE_ITEM)) {
        CCompositeBase::OnSlotRemoved(slot);
        return;
    }
    if (!CompositeDataGetRecord(r.fileId)) return;
    const u32 component = ItemComponent(r.fileId, u"RemoveItem");
    if (component == CPS_COMPONENT_NONE) return;
    u32 bits = 1u << component;
    // Item components 1 and 2 are removed together, whichever of them the item belongs to.
    if (component == 1 || component == 2) bits = 0x6;
    for (u32 c = 0; c < CPS_COMPONENTS; ++c)
        if (bits & (1u << c)) m_items[c].Clear();
    m_pending &= ~bits;
    m_geometryDirty |= u16(bits);
    m_textureDirty |= u16(bits);
    QueueRebuild();
}

// Finds the part that the slot's item became in the last rebuild and returns the flags the model
// gave that part. The result is 0 for an empty slot, an unknown record or a component without an
// item part.
u32 CICompositePlayer::GetItemClassFlags(u32 slot) {
    ASSERT(slot < CPS_SLOTS);
    const CompositeSlotRecord& r = m_slots[slot];
    if (!m_slotItems[slot] && !r.fileId) return 0;
    // The qualified call goes straight to the base class; the plain name would come back here
    // through the override below.
    if (!(r.flags & CPS_SLOT_COMPOSITE_ITEM)) return CCompositeBase::GetPartFlags(slot);
    if (!CompositeDataGetRecord(r.fileId)) return 0;
    const u32 component = ItemComponent(r.fileId, u"GetItemClassFlags");
    if (component == CPS_COMPONENT_NONE) return 0;
    const u32 part = m_partMap[component];
    return part == CPS_PART_NONE ? 0 : m_partFlags[part];
}

u32 CICompositePlayer::GetPartFlags(u32 slot) {
    return GetItemClassFlags(slot);
}

// Without the creation flag every linked model is accepted; with it, only animated ones.
bool CICompositePlayer::AcceptLinkedModel(HModel model) {
    return !(m_creationFlags & CPS_PLAYER_ANIMATED_LINKS) || ModelIsAnimated(model);
}

void CICompositePlayer::ClearItems() {
    for (u32 c = 0; c < CPS_COMPONENTS; ++c) {
        // Empty components are passed over, so they are not marked dirty for nothing.
        if (!m_items[c].IsSet()) continue;
        m_items[c].Clear();
        m_geometryDirty |= u16(1u << c);
        m_textureDirty |= u16(1u << c);
    }
    m_pending = 0;
    QueueRebuild();
}

// The shared item geometry comes first, then the one for the player's sex. A record for something
// other than an item gives 0.
u32 CICompositePlayer::GetCompositeGeometry(u32 compositeId) {
    const u32* record = CompositeDataGetRecord(compositeId);
    if (!record) return 0;
    if (!CompositeDataIsItem(compositeId)) {
        LogPrint(2, u"CICompositePlayer::GetCompositeGeometry(): Composite id %u is not an item.",
                 compositeId);
        return 0;
    }
    u32 geometry = record[CPS_WORD_ITEM_GEOMETRY];
    if (!geometry) geometry = record[m_sex ? CPS_WORD_FEMALE_GEOMETRY : CPS_WORD_MALE_GEOMETRY];
    if (!geometry)
        LogPrint(2,
                 u"CICompositePlayer::GetCompositeGeometry(): Composite id %u does not have a geometry file.",
                 compositeId);
    return geometry;
}

// Makes a separate model of one item, independent of the player's own model and components. It
// prefers the item's skeleton with the geometry and dye applied, and falls back to an untextured
// model when no skeleton is found.
HModel CICompositePlayer::CreateItemModel(const CompositeSlotRecord& item, const float* position) {
    const u32 id = item.fileId;
    const float origin[3] = {0, 0, 0};
    if (!position) position = origin;
    const u32* record = id ? CompositeDataGetRecord(id) : nullptr;
    u32 geometry = 0, skeleton = 0, profession = 0;
    if (!record || !CompositeDataIsItem(id)) {
        LogPrint(2, u"CICompositePlayer::CreateItemModel(): Composite id %u is not an item.", id);
    } else {
        geometry = record[CPS_WORD_ITEM_GEOMETRY];
        const u32 first = m_sex ? CPS_WORD_FEMALE_GEOMETRY : CPS_WORD_MALE_GEOMETRY;
        const u32 other = m_sex ? CPS_WORD_MALE_GEOMETRY : CPS_WORD_FEMALE_GEOMETRY;
        // Unlike GetCompositeGeometry, this also accepts the other sex's geometry, so an item made
        // for one sex can still be displayed.
        if (!geometry) geometry = record[first] ? record[first] : record[other];
        if (!geometry) {
            LogPrint(2, u"CICompositePlayer::CreateItemModel(): No geometry defined for composite id %u.",
                     id);
        } else {
            // The item's own profession chooses the skeleton, so items the player could not wear
            // can be displayed too.
            profession = CpsRecordProfession(record[0]);
            // A record's profession past the tables has no skeleton.
            if (profession < CPS_PROFESSION_COUNT) {
                // Chapters count from 1 and races from 0, so chapter 1 gives race 0; chapter 0 is
                // also sent to race 0 instead of wrapping below it.
                const u32 chapter = ConstCharGetProfessionChapter(profession);
                skeleton =
                    SkeletonFile(std::min(chapter ? chapter - 1 : 0, CPS_RACES - 1), m_sex, profession, 0);
            }
            if (!skeleton) LogPrint(2, u"Composite: Failed to find skeleton for composite item %u", id);
        }
    }
    char16_t name[FILE_ID_NAME_CHARS + 1] = {};
    if (!skeleton) {
        // With geometry but no skeleton, the bare geometry file is opened; with neither,
        // CPS_DATA_FILE stands in.
        FileIdToName(geometry ? geometry : CPS_DATA_FILE, name);
        return ModelCreateUntextured(name, position);
    }
    FileIdToName(skeleton, name);
    HGrTexture textures[6] = {};
    // Items use the low version throughout: one texture in slot 1, and the component is set and
    // blitted with the low switch on.
    textures[1] = CompositeTextureCreate(1, 1, 0);
    HModel model = ModelCreateComposite(name, position, MODEL_FLAGS, textures);
    if (textures[1]) HandleClose(textures[1]);
    if (!model) return nullptr;
    u32 scratch[1] = {};
    ModelCombinePartIds(model, 1, &geometry, scratch);
    CompositeComponent component;
    if (component.Set(id, m_sex != 0, true)) {
        const u32 dye = item.itemWord >> 16;
        ConstColorTransform colour{};
        if (dye && !ConstItemColorIsDefault(dye, item.flags) &&
            ConstItemColorTryResolve(dye, item.flags, (item.itemWord >> 8) & 0xFF, &colour)) {
            const float values[5] = {colour.lightness, colour.scale1, colour.hueAngle, colour.saturation,
                                     colour.scale4};
            component.SetColour(0, new CompositeColor(values));
            component.SetColour(2, new CompositeColor(values));
        }
        // A type without a component is blitted as component 0, which keeps the index in range.
        const u32 index = ComponentOfType(CompositeDataGetType(id));
        component.Blit(model, index < CPS_COMPONENTS ? index : 0, profession, 1, m_sex);
    }
    return model;
}

// ---- Cape --------------------------------------------------------------------------------------------
void CICompositePlayer::ClearCape() {
    m_base[CAPE_COMPONENT].Clear();
    // 0x80 is the bit of component 7, the cape.
    m_geometryDirty |= 0x80;
    m_textureDirty |= 0x80;
    QueueRebuild();
}

// Draws the emblem straight into the texture the model already holds, then makes sure the cape
// component is set. The emblem list must have an entry for the current race and profession.
void CICompositePlayer::SetCape(const u32* cape, u32 colour) {
    const u32 first = FirstOfList(LIST_EMBLEM, m_race, m_profession);
    if (!first) {
        LogPrint(2, u"Composite: no emblems found for profession %u", m_profession);
        return;
    }
    HGrTexture texture = nullptr, second = nullptr;
    // Without a model both handles stay null and the test below returns, so the later
    // ModelSetParam call is reached only with a model. The second handle is not needed but still
    // has to be closed.
    if (m_model) ModelGetTexture(m_model, CAPE_TEXTURE_SLOT, &texture, &second);
    if (second) HandleClose(second);
    if (!texture) {
        LogPrint(2, u"Composite: emblem texture not found in model for profession %u", m_profession);
        return;
    }
    CompositeCapeTextureDraw(texture, m_low, cape, colour);
    HandleClose(texture);
    // The tint takes red from bits 16-23, green from 8-15 and blue from 0-7, so 0xFF8000 gives
    // about 1.0, 0.5, 0.0. Colour 0 leaves the earlier tint in place.
    if (colour) {
        const float tint[4] = {float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                               float(colour & 0xFF) / 255.0f, 0.0f};
        ModelSetParam(m_model, CAPE_TINT_SLOT, tint);
    }
    // A new emblem with the same record needs no new geometry; the texture bit below is enough.
    if (m_base[CAPE_COMPONENT].compositeId != first)
        SetComponent(m_base[CAPE_COMPONENT], CAPE_COMPONENT, first);
    m_textureDirty |= 0x80;
    QueueRebuild();
}

// ---- Rebuild -----------------------------------------------------------------------------------------
bool CICompositePlayer::Rebuild() {
    // Components 0 to 2 are blitted as a group: one dirty bit among them marks all three.
    if (m_textureDirty & 0x7) m_textureDirty |= 0x7;
    RebuildLinkedModels();
    for (u32 c = 0; c < CPS_COMPONENTS; ++c) {
        const u32 bit = 1u << c;
        if (!(m_pending & bit)) continue;
        // Both refreshes run before either result is tested, so a waiting base does not hold back
        // the item's own refresh.
        const bool baseWaits = m_base[c].Refresh();
        const bool itemWaits = m_items[c].Refresh();
        if (baseWaits || itemWaits) continue;
        // Once neither side waits, the component is marked dirty so that its refreshed content
        // reaches the model in this same pass.
        m_pending &= ~bit;
        m_geometryDirty |= u16(bit);
        m_textureDirty |= u16(bit);
    }
    // Without a model the dirty bits are kept and not lost.
    if ((m_geometryDirty | m_textureDirty) && m_model) {
        // Part numbers depend on every component before them in the list, so the whole map is made
        // again.
        std::fill(std::begin(m_partMap), std::end(m_partMap), u8(CPS_PART_NONE));
        // A component adds at most two parts, base and item, so 16 entries cover eight components.
        u32 parts[16] = {};
        u32 count = 0;
        for (u32 c = 0; c < CPS_COMPONENTS; ++c) {
            const u32 bit = 1u << c;
            const bool useBase = (m_baseShown & bit) && m_base[c].IsSet();
            const bool useItem = (m_itemsShown & bit) && m_items[c].IsSet();
            bool keepBase = false;
            const u32 itemGeometry = useItem ? m_items[c].GetGeometry(&keepBase) : 0;
            // Item geometry replaces the base geometry unless the item asks to keep it; an item
            // without geometry leaves the base visible.
            if (useBase && (!itemGeometry || keepBase)) {
                bool unused = false;
                if (const u32 g = m_base[c].GetGeometry(&unused)) parts[count++] = g;
            }
            if (itemGeometry) {
                // Stores the index before the append. If component 3 comes first with its base
                // kept, the base is part 0, the item part 1, and the map entry for 3 is 1.
                m_partMap[c] = u8(count);
                parts[count++] = itemGeometry;
            }
            if (m_textureDirty & bit) {
                // Base before item, so the item's pixels land on top of the base's.
                if (useBase) m_base[c].Blit(m_model, c, m_profession, m_low, m_sex);
                if (useItem) m_items[c].Blit(m_model, c, m_profession, m_low, m_sex);
            }
        }
        // Texture-only changes skip the combine, which also fills the part flags read by
        // GetItemClassFlags.
        if (count && m_geometryDirty) ModelCombinePartIds(m_model, count, parts, m_partFlags);
        m_geometryDirty = 0;
        m_textureDirty = 0;
    }
    // True means nothing is left waiting; false reports a pending component or a linked position
    // still to be done.
    return m_pending == 0 && m_dirtyPositions == 0;
}

// ---- Handles -----------------------------------------------------------------------------------------
CICompositePlayer* CompositePlayerFromHandle(HCompositePlayer composite) {
    // The cast gives null for a composite that is not a player, so callers must test the result.
    return dynamic_cast<CICompositePlayer*>(CompositeFromHandle(composite));
}

// Returns a reference so that the caller can replace the stored handle; CompositePlayerGet just
// reads it.
HCompositePlayer& CompositePlayerSlot() {
    return g_player;
}
HCompositePlayer CompositePlayerGet() {
    return g_player;
}
