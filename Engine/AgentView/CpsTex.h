// Composite textures: blank composite textures, region blits with colour and mask, the texture
// cache with its low-resolution companions and substitutes, the monster skin cache, the cape
// texture and the UI textures of items.
#pragma once
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"

using HGrTexture = HandleRecord*;
using HModel = HandleRecord*;

inline constexpr u32 CPS_BLIT_IDS = 6;
inline constexpr u32 CPS_COMPONENTS = 8;
inline constexpr u32 CPS_TEXTURE_KINDS = 3;
inline constexpr u32 CPS_KEY_LOW = 0x80000000u;

// CompositeTextureGet modes.
enum : u32 {
    CPS_TEX_LOW = 0x1,
    CPS_TEX_FROM_FULL = 0x2,
};

// ---- Texture cache ------------------------------------------------------------------------------
// A new handle (the cache keeps its own), or null when the file gives nothing; *substitute tells
// whether it was built from the low-resolution companion because the full file is missing.
HGrTexture CompositeTextureGet(u32 fileId, u32 mode, bool* substitute);
// Closes every cached texture (composite and monster caches).
void CompositeTextureCacheClear();
u32 CompositeTextureCacheCount();
u32 CompositeMonsterCacheCount();

// ---- Blank textures and region blits --------------------------------------------------------------
// A blank editable texture of the kind's size and format (halved when low); flags gain 0x8 when low.
HGrTexture CompositeTextureCreate(u32 kind, u32 low, u32 flags);
void CompositeTextureCopyRegions(HModel model, HGrTexture source, u32 sex, u32 profession, u32 blitId,
                                 u32 componentIndex, u32 low, u32 blitMode);

// The five colour values of an adjustment, and the one thing a colour does to a texture.
class CompositeColor {
public:
    CompositeColor() = default;
    explicit CompositeColor(const float* values5);
    // From a 5-byte palette entry (skin and hair colours).
    static CompositeColor* FromPalette(const u8* bytes5);
    virtual ~CompositeColor() = default;
    virtual void Apply(HGrTexture texture) const;
    float values[5] = {};
};

namespace Composite {
void ITextureBlit(HModel model, HGrTexture source, u32 sex, u32 profession, u32 blitId, u32 componentIndex,
                  u32 low, u32 blitMode, const CompositeColor* colour, HGrTexture mask);
}  // namespace Composite

// One part of a composite: a record's geometry and four textures for one sex, with colours.
enum : u32 {
    CPS_COMP_COLOUR_TEX0 = 0x1,
    CPS_COMP_COLOUR_TEX2 = 0x2,
    CPS_COMP_LOW = 0x8,
    CPS_COMP_KEEP_BASE = 0x10,
    CPS_COMP_SUBSTITUTE0 = 0x20,  // << i for texture i
};
class CompositeComponent {
public:
    CompositeComponent() = default;
    ~CompositeComponent();
    CompositeComponent(const CompositeComponent&) = delete;
    CompositeComponent& operator=(const CompositeComponent&) = delete;

    // Reads the record and loads its textures through the cache; false (component left empty)
    // when the id is none.
    bool Set(u32 compositeId, bool female, bool low);
    // Asks the cache again for each substitute texture; whether any substitute remains.
    bool Refresh();
    u32 GetGeometry(bool* keepBase) const;
    void Clear();
    // Replaces colour 0 (texture 0) or colour 2 (texture 2); the component owns it (null clears).
    void SetColour(u32 which, CompositeColor* colour);
    void Blit(HModel model, u32 componentIndex, u32 profession, u32 low, u32 sex) const;
    bool IsSet() const { return compositeId != 0; }

    u32 flags = 0;
    u32 sexOffset = 0;
    u32 compositeId = 0;
    u32 geometry = 0;
    HGrTexture textures[4] = {};
    CompositeColor* colour0 = nullptr;
    CompositeColor* colour2 = nullptr;
};

// ---- Monster models --------------------------------------------------------------------------------
// What the monster composite needs of the character module; filled at start-up (null entries: the
// agent has no colour, the type no record, the agent no composite ids).
struct CpsMonsterServices {
    u32 (*GetAgentColorWord)(u32 agent);
    // Model file (word 0), skin texture file (word 1) and flags of the type; false when none.
    bool (*GetTypeRecord)(u32 typeId, u32* modelFile, u32* skinFile, u32* flags);
    // Up to `cap` composite ids of the agent into ids; the number the agent has.
    u32 (*GetAgentCompositeIds)(u32 agent, u32* ids, u32 cap);
    u32 (*GetInstanceType)();
};
void CompositeSetMonsterServices(const CpsMonsterServices* services);  // copies; null clears
const CpsMonsterServices* CompositeGetMonsterServices();
inline constexpr u32 CPS_MONSTER_PARTS = 8;
HModel CompositeMonsterModelGet(u32 agent, u32 typeId, const float* position);

// ---- Capes -----------------------------------------------------------------------------------------
// The seven words of a cape record.
enum : u32 {
    CPS_CAPE_BACKGROUND_COLOUR = 0,
    CPS_CAPE_PATTERN_COLOUR = 1,
    CPS_CAPE_EMBLEM_COLOUR = 2,
    CPS_CAPE_PATTERN = 3,
    CPS_CAPE_OVERLAY = 4,
    CPS_CAPE_EMBLEM = 5,
    CPS_CAPE_TRIM = 6,
};

// ---- UI textures -----------------------------------------------------------------------------------
enum : u32 {
    CPS_UI_COMPOSITE_ID = 0x4,
    CPS_UI_FILE = 0x20000000,
};
inline constexpr u32 CPS_UI_DEFAULT_TEXTURE = 54560;
inline constexpr u32 CPS_UI_DEFAULT_MASK = 54561;
HGrTexture LoadUiTexture(u32 id, u32 flags, u32 dye, u32 variant);
HGrTexture CompositeModelIcon(u32 modelFileId);
// Where a composite id's icon geometry comes from (the player composite's choice); null restores
// the record's own (item geometry, else the male geometry).
using CpsGeometryQuery = u32 (*)(u32 compositeId);
void CompositeSetGeometryQuery(CpsGeometryQuery query);
CpsGeometryQuery CompositeGetGeometryQuery();
// Item information for the item icon: file, flags, dye and variant; false when the item is unknown.
using CpsItemInfoQuery = bool (*)(u32 itemId, u32* fileId, u32* flags, u32* dye, u32* variant);
void CompositeSetItemInfoQuery(CpsItemInfoQuery query);
CpsItemInfoQuery CompositeGetItemInfoQuery();
