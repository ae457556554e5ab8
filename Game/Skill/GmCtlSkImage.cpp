// The skill image control: icon and border model, overlay children and requirement markers.
#include "Game/Skill/GmCtlSkImage.h"

#include <cmath>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Game/Items/GmItemAgent.h"
#include "Game/Skill/GmCtlSkCapture.h"
#include "Game/Skill/GmCtlSkImageEffect.h"
#include "Game/Skill/GmCtlSkImageMaterials.h"
#include "Game/Skill/GmSkill.h"
#include "Text/ConstSkill.h"
#include "Ui/UiApi.h"

namespace {

// Draws a skill's icon and border as one textured quad and lays child frames over it for states
// such as recharge, adrenaline or a key label. Class setup makes the shared textures, default
// materials and border quads; each object builds its own material and model only when painted or
// asked for them, and drops both when the skill or dimming changes. Control messages create and
// destroy the children, and UpdateVisibility settles which of the competing ones show. Requirement
// markers are worked out from the skill, the agent and a table of world functions that tests can
// replace.
constexpr u32 GREY_COLOUR = 0xC0404040u;
constexpr u32 ATLAS_FLAGS = 0x10;
constexpr u32 MATERIAL_FLAGS = 994;
constexpr u32 MODEL_LAYER = 6;
constexpr u32 CONTENT_LAYER = 5;
constexpr u32 CONTENT_BIT = 1u << CONTENT_LAYER;
constexpr u32 BORDERS = 12;
constexpr u32 QUAD_FORMAT = 0x301;
constexpr u32 CAPS_NATIVE_ICONS = 0x1000, CAPS_FORCE_CONVERT = 0x80;
constexpr GmCtlTextureFormat ICON_FORMAT = {15, 64, 64};
constexpr u32 OVERLAY_STYLE = FRAME_STYLE_FILL_PARENT;
constexpr u32 KEY_STYLE = FRAME_STYLE_QUEUE_PARENT;
constexpr u32 NOTIFY_RAN_OUT = 6;
constexpr u32 BADGE_NONE = 6, TARGET_NONE = 6, WEAPON_NONE = 9;
constexpr u32 REQ_GET_UNMET = 64, REQ_SET = 65;
// Tests read the object through a code past the table.
constexpr u32 STATE_FOR_TEST = 0xFFF0;

// UI messages of the requirement markers.
enum : u32 {
    UI_CHAR_STATE_FLAGS = 0x10000009,
    UI_CHAR_STATUS_KIND = 0x1000000A,
    UI_SELECTION = 0x10000020,
    UI_EQUIP_PLACED = 0x100000EC,
    UI_EQUIP_REMOVED = 0x100000EF,
};
constexpr u32 UI_MESSAGES[] = {UI_CHAR_STATE_FLAGS, UI_CHAR_STATUS_KIND, UI_SELECTION, UI_EQUIP_PLACED,
                               UI_EQUIP_REMOVED};

struct GmCtlSkImage {
    u32 frame;
    u32 dimmed;
    // Material and model are null until BuildModel runs, and DropModel closes both. The material
    // may be a duplicate of a class default.
    HGrMaterial material;
    HGrModel model;
    u32 skill;
    // Non-zero means the object holds one reference in the texture cache, which SetSkill or the
    // destroy message gives back.
    u32 iconFile;
    u32 usable;
    u32 agent;
    u32 style;
    // The index of the quad the model was built with, 0xFFFFFFFF while there is no model.
    u32 border;
};

// Shared by all images and owned by the class: built when the proc is registered, closed when it
// is unregistered.
struct ClassArt {
    bool ready;
    HGrTexture grey;
    HGrTexture atlas;
    HGrMaterial defaults[2];  // normal, dimmed
    HGrGeoset quads[BORDERS];
};
ClassArt s_art = {};

struct QuadVertex {
    float x, y, z;
    // The first pair is the same for every border and addresses the icon; the second lies inside
    // one cell of the border atlas.
    float u0, v0;
    float u1, v1;
};

u32 EquippedItem(u32 owner, u32 slot) {
    return ItemCliGetEquippedItem(owner, slot, nullptr);
}
// Answers 0xFFFFFFFF for an item without information, which Weapon treats like an empty slot.
u32 ItemType(u32 item) {
    const ItemCliItemInfo* info = ItemCliGetItemInfo(item);
    return info ? info->m_type : 0xFFFFFFFFu;
}
bool Observing() {
    return MsCliIsObserving();
}

// Filled by position, so the entries must keep the order of the structure's members.
constexpr GmCtlSkImageWorld GAME_WORLD = {
    CharCliGetControlledAgentId,
    AvGetCurrentTarget,
    AvAgentHasView,
    AvGetCharRelation,
    AvGetCharEmoteState,
    AvGetCharStateFlags,
    Observing,
    GmItemGetAgentInventoryId,
    EquippedItem,
    ItemType,
};
GmCtlSkImageWorld s_world = GAME_WORLD;

const ConstSkill* Skill(u32 id) {
    return id ? ConstSkillGet(id) : nullptr;
}

HGrGeoset BuildQuad(u32 border) {
    float r[4];
    GmCtlSkImageCellRect(GmCtlSkImageBorderCell(border), r);
    // The quad is a unit square that Paint stretches to the content rectangle. The icon loses a
    // sixteenth at each edge, 4 texels of a 64-texel icon, and the larger v sits at y = 0 because
    // v runs downwards while y runs upwards.
    const QuadVertex v[4] = {
        {0, 0, 0, 0.0625f, 0.9375f, r[0], r[3]},
        {1, 0, 0, 0.9375f, 0.9375f, r[2], r[3]},
        {0, 1, 0, 0.0625f, 0.0625f, r[0], r[1]},
        {1, 1, 0, 0.9375f, 0.0625f, r[2], r[1]},
    };
    const u16 indices[6] = {0, 2, 1, 1, 2, 3};
    return GrGeosetCreate(4, QUAD_FORMAT, v, 6, indices, 0);
}

HGrMaterial BuildMaterial(HGrTexture icon, u32 dimmed) {
    const GmCtlSkImageMaterialBytes image =
        GmCtlSkImageMaterialImage(dimmed ? GM_SKIMAGE_MATERIAL_DIMMED : GM_SKIMAGE_MATERIAL_NORMAL);
    // Grey comes last so that the normal material can leave it out by passing a count of 2; only
    // the dimmed one uses all three. The caller closes the returned handle.
    const HGrTexture textures[3] = {icon, s_art.atlas, s_art.grey};
    return GrMaterialCreateFromMemory(image.size, image.bytes, dimmed ? 3 : 2, textures, 0, nullptr,
                                      MATERIAL_FLAGS);
}

void ClassSetUp() {
    ASSERT_MSG(!s_art.ready, "GmCtlSkImage: class resources made twice");
    GmCtlTextureCache* cache = GmCtlSkImageCacheOpen();
    s_art.grey = GrBuildColorTextureDefault(GREY_COLOUR);
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdStreamToName(GM_SKIMAGE_BORDER_ATLAS, 0, name);
    s_art.atlas = GrTextureCreateFromFile(name, ATLAS_FLAGS);
    // Without a device the capabilities read as 0, which selects the conversion. A value of 0x1000
    // alone keeps the icons' own format, while 0x1080 converts them. The format is set before the
    // first icon is acquired.
    const u32 caps = GrDeviceExists() ? GrDeviceGetSetting(nullptr, GR_SETTING_CAPS) : 0;
    if (!(caps & CAPS_NATIVE_ICONS) || (caps & CAPS_FORCE_CONVERT))
        GmCtlTextureCacheSetFormat(cache, &ICON_FORMAT);
    HGrTexture icon = nullptr;
    // Takes a cache reference that lasts until class teardown, and also a texture handle that is
    // closed as soon as both default materials exist.
    GmCtlTextureCacheAcquire(cache, GM_SKIMAGE_DEFAULT_ICON, &icon);
    s_art.defaults[0] = BuildMaterial(icon, 0);
    s_art.defaults[1] = BuildMaterial(icon, 1);
    HandleClose(icon);
    // Counts down from 11 to 0; testing before the decrement lets the unsigned index stop without
    // wrapping.
    for (u32 i = BORDERS; i-- > 0;) s_art.quads[i] = BuildQuad(i);
    s_art.ready = true;
}

void CloseArt(HandleRecord** h) {
    ASSERT_MSG(*h, "GmCtlSkImage: class resource missing at teardown");
    HandleClose(*h);
    *h = nullptr;
}

// The default icon's reference goes back while the cache is still open, so closing the cache has
// to stay last.
void ClassTearDown() {
    ASSERT_MSG(s_art.ready, "GmCtlSkImage: class resources freed twice");
    CloseArt(&s_art.grey);
    GmCtlTextureCacheRelease(GmCtlSkImageCache(), GM_SKIMAGE_DEFAULT_ICON);
    CloseArt(&s_art.defaults[0]);
    CloseArt(&s_art.defaults[1]);
    CloseArt(&s_art.atlas);
    for (HGrGeoset& q : s_art.quads) CloseArt(&q);
    s_art.ready = false;
    GmCtlSkImageCacheClose();
}

// ---- Children ----

u32 Child(const GmCtlSkImage* o, u32 id) {
    return FrameGetChild(o->frame, id);
}

u32 CreateChild(GmCtlSkImage* o, u32 id, FrameProc proc, u32 layer, u32 style = OVERLAY_STYLE,
                uptr param = 0) {
    // An existing child is returned as it is: layer, style and parameter count only at creation,
    // and later changes need a message to the child.
    if (const u32 f = Child(o, id)) return f;
    const u32 f = FrameCreate(o->frame, style, id, proc, param, nullptr);
    FrameSetLayer(f, static_cast<i32>(layer));
    // Overlays cover the image, so they give up the mouse.
    FrameSetMouseFlags(f, 0, 0xFFFFFFFFu);
    return f;
}

bool DestroyChild(GmCtlSkImage* o, u32 id) {
    const u32 f = Child(o, id);
    if (!f) return false;
    FrameDestroy(f);
    return true;
}

// Creates or destroys the child; true when it did either.
bool SetChild(GmCtlSkImage* o, u32 id, FrameProc proc, u32 layer, uptr on) {
    if (on) {
        if (Child(o, id)) return false;
        CreateChild(o, id, proc, layer);
        return true;
    }
    return DestroyChild(o, id);
}

// Shows at most one of unavailable, recharge and pending, in that order of precedence. The local
// flags record what is showing and decide about the children that follow, so the order of the
// blocks matters.
void UpdateVisibility(GmCtlSkImage* o) {
    u32 flags = 0;
    if (const u32 f = Child(o, GM_SKIMAGE_CHILD_UNAVAILABLE)) {
        FrameShow(f, 1);
        flags = 2;
    }
    if (const u32 f = Child(o, GM_SKIMAGE_CHILD_RECHARGE)) {
        FrameShow(f, flags ? 0 : 1);
        if (!flags) flags = 8;
    }
    if (const u32 f = Child(o, GM_SKIMAGE_CHILD_PENDING)) {
        FrameShow(f, flags ? 0 : 1);
        if (!flags) flags = 4;
    }
    if (const u32 f = Child(o, GM_SKIMAGE_CHILD_ADRENALINE)) {
        // Adrenaline may share the image with a recharge but not with the other two: flags of 8
        // leave it visible and become 9, while 2 or 4 hide it.
        const bool hide = (flags & ~8u) != 0;
        FrameShow(f, hide ? 0 : 1);
        if (!hide) flags |= 1;
    }
    if (const u32 f = Child(o, GM_SKIMAGE_CHILD_REQUIREMENT)) {
        // An unmet requirement hides nothing, but it keeps the usable overlay away. The preset 0
        // stands if the child does not answer.
        u32 unmet = 0;
        FrameSendMsg(f, REQ_GET_UNMET, 0, reinterpret_cast<uptr>(&unmet));
        if (unmet) flags |= 0x10;
    }
    // The usable overlay exists only while the owner has set the flag and nothing above is showing
    // or unmet; otherwise it is destroyed, not hidden.
    if (o->usable && flags == 0)
        CreateChild(o, GM_SKIMAGE_CHILD_USABLE, GmCtlSkUsableProc, 7);
    else
        DestroyChild(o, GM_SKIMAGE_CHILD_USABLE);
}

// ---- Requirement markers ----

u32 Badge(const ConstSkill* s) {
    if (!s) return BADGE_NONE;
    // The combo stage wins over the type: stage 1 with type 4 gives badge 1. Badge 0 is a real
    // badge, and 6 stands for none.
    switch (s->comboStage) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
            return 0;
        default:
            break;
    }
    switch (s->type) {
        case 4:
            return 4;
        case 6:
            return 3;
        case 25:
            return 5;
        default:
            return BADGE_NONE;
    }
}

// The target condition bits (the low five bits of the word after the flags).
void TargetCondition(u32 agent, const ConstSkill* s, u32* index, u32* unmet) {
    *index = TARGET_NONE;
    *unmet = 0;
    // Only the controlled agent has a current target to test, so for other agents the skill shows
    // no target marker.
    if (!agent || agent != s_world.controlledAgent() || !s) return;
    const u32 c = s->weaponReq & 0x1F;
    if (!c) return;
    const u32 t = s_world.currentTarget();
    // Stays 0 without a target, without a view of it, or with a relation other than 2 or 3, so the
    // condition then counts as unmet.
    u32 met = 0;
    if (t && s_world.hasView(t)) {
        const u32 relation = s_world.relation(t);
        if (relation == 2 || relation == 3) {
            // The status kind is asked only of a character with a view (a failed check otherwise).
            const u32 kind = s_world.statusKind(t);
            if ((c & 1) && kind == 3) met |= 1;
            if ((c & 2) && kind == 1) met |= 2;
            if ((c & 4) && kind == 2) met |= 4;
            const u32 state = s_world.stateFlags(t);
            if ((c & 8) && (state & 0x80)) met |= 8;
            if ((c & 16) && (state & 0x800)) met |= 16;
        }
    }
    // One marker stands for all the conditions, picked in this order, but every required bit must
    // be met. For c = 0x0A and a target of kind 1 without state bit 0x80, index is 1, met is 2 and
    // unmet becomes 1.
    if (c & 2)
        *index = 1;
    else if (c & 4)
        *index = 2;
    else if (c & 1)
        *index = 0;
    else if (c & 8)
        *index = 3;
    else
        *index = 4;
    *unmet = (c & ~met) ? 1 : 0;
}

// Maps an item type to its bit in the skill's weapon mask. Types 22 and 26 share a bit; a type not
// listed gives 0 and so satisfies no mask.
u32 WeaponBit(u32 type) {
    switch (type) {
        case 2:
            return 1;
        case 5:
            return 2;
        case 15:
            return 0x10;
        case 22:
            return 4;
        case 26:
            return 4;
        case 27:
            return 0x80;
        case 32:
            return 8;
        case 35:
            return 0x20;
        case 36:
            return 0x40;
        default:
            return 0;
    }
}

void Weapon(u32 agent, const ConstSkill* s, u32* index, u32* unmet) {
    *index = WEAPON_NONE;
    *unmet = 0;
    if (!agent || !s) return;
    const u32 w = s->comboReq & 0xFF;
    if (!w) return;
    // The two group masks are tested before the single bits, since a group would otherwise show as
    // its first member. A mask of 0x09 is no full group and gives index 0, by its lowest bit.
    if ((w & 0xB9) == 0xB9)
        *index = 4;
    else if ((w & 0x46) == 0x46)
        *index = 5;
    else if (w & 1)
        *index = 0;
    else if (w & 2)
        *index = 1;
    else if (w & 8)
        *index = 2;
    else if (w & 0x10)
        *index = 3;
    else if (w & 0x20)
        *index = 6;
    else if (w & 0x40)
        *index = 7;
    else if (w & 0x80)
        *index = 8;
    // While observing, the index stays set but the weapon counts as met, so an image with live
    // requirements shows no weapon marker.
    if (*index == WEAPON_NONE || s_world.observing()) return;
    const u32 item = s_world.equippedItem(s_world.inventoryOf(agent), 0);
    // An unknown item reads as an empty slot.
    const u32 type = item ? s_world.itemType(item) : 0xFFFFFFFFu;
    // Any one matching bit is enough: with w = 0x09 a type 32 item gives 8 and meets it. An empty
    // slot gives 0 and leaves the requirement unmet.
    const u32 bit = type != 0xFFFFFFFFu ? WeaponBit(type) : 0;
    *unmet = (w & bit) ? 0 : 1;
}

void RefreshRequirements(GmCtlSkImage* o) {
    const GmCtlSkRequirement r = GmCtlSkImageRequirements(Skill(o->skill), o->agent, o->style);
    // The marker child exists only while at least one of the three has something to show, and
    // visibility is worked out again only if a child was really removed.
    if (r.badge == BADGE_NONE && r.target == TARGET_NONE && r.weapon == WEAPON_NONE) {
        if (DestroyChild(o, GM_SKIMAGE_CHILD_REQUIREMENT)) UpdateVisibility(o);
        return;
    }
    const u32 f = CreateChild(o, GM_SKIMAGE_CHILD_REQUIREMENT, GmCtlSkRequirementProc, 1);
    // The child reports through this word whether its unmet state needs a new look at visibility;
    // it is preset to 0 for the case of no answer.
    u32 changed = 0;
    FrameSendMsg(f, REQ_SET, reinterpret_cast<uptr>(&r), reinterpret_cast<uptr>(&changed));
    if (changed) UpdateVisibility(o);
}

// ---- Model ----

void DropModel(GmCtlSkImage* o) {
    // Works on an object that has neither handle, so it can be called before the first paint and
    // again at destruction.
    if (o->model) HandleClose(o->model);
    if (o->material) HandleClose(o->material);
    o->model = nullptr;
    o->material = nullptr;
    o->border = 0xFFFFFFFFu;
}

// Builds only what is missing, so repeated paints reuse the same material and model.
void BuildModel(GmCtlSkImage* o) {
    if (!o->material) {
        if (o->skill) {
            ASSERT_MSG(o->iconFile, "GmCtlSkImage: a skill without an icon file");
            HGrTexture icon = nullptr;
            // The cache reference itself was taken in SetSkill. The handle fetched here is needed
            // only until the material is made.
            GmCtlTextureCacheGet(GmCtlSkImageCache(), o->iconFile, &icon);
            o->material = BuildMaterial(icon, o->dimmed);
            HandleClose(icon);
        } else {
            // A duplicate, so that DropModel can close it just like a material of the object's own
            // without harming the class default.
            o->material = HandleDuplicate(s_art.defaults[o->dimmed ? 1 : 0]);
        }
    }
    if (!o->model) {
        o->border = GmCtlSkImageBorderIndex(Skill(o->skill), o->style);
        // The quad belongs to the class, so it is lent to the model and not closed here.
        HandleRecord* geometry = s_art.quads[o->border];
        o->model = GrModelCreate(1, &geometry);
        GrModelSetPartMaterial(o->model, 0, o->material);
        GrModelSetLayer(o->model, MODEL_LAYER);
    }
}

void SetSkill(GmCtlSkImage* o, u32 skill) {
    ASSERT_MSG(skill <= GM_SKIMAGE_MAX_SKILL, "GmCtlSkImage: skill id out of range");
    if (skill == o->skill) return;
    o->skill = skill;
    // The model and the content layer still show the old skill, and a loading child still belongs
    // to the old icon file, so all of them go before the new icon is taken.
    DropModel(o);
    FrameClearContentLayers(o->frame, CONTENT_BIT);
    DestroyChild(o, GM_SKIMAGE_CHILD_LOADING);
    // Must run while iconFile still names the old file; otherwise its cache reference could no
    // longer be returned.
    if (o->iconFile) GmCtlTextureCacheRelease(GmCtlSkImageCache(), o->iconFile);
    o->iconFile = 0;
    if (skill) {
        o->iconFile = UiGetSkillImageFile(skill);
        // Only takes the reference. The texture is fetched when BuildModel needs it, so an image
        // that is never painted builds no material.
        GmCtlTextureCacheAcquire(GmCtlSkImageCache(), o->iconFile, nullptr);
    }
    // A running duration child was given the old skill's type colour and has to be told the new
    // one.
    if (const u32 f = Child(o, GM_SKIMAGE_CHILD_DURATION)) {
        const u32 colour = GmCtlSkImageTypeColour(Skill(o->skill), o->style);
        FrameSendMsg(f, 64, reinterpret_cast<uptr>(&colour), 0);
    }
    RefreshRequirements(o);
}

void Paint(GmCtlSkImage* o, const FrameRepaintedMsg* p) {
    // Repaints of other layers leave this layer's model in place, so adding it again would be
    // redundant.
    if (!(p->mask & CONTENT_BIT)) return;
    BuildModel(o);
    // The icon fills the paint record's content rectangle, which an owner may have moved or grown.
    const FrameRect& r = p->content;
    // Maps the unit quad to the rectangle: with left 10 and right 74, x becomes 64 * x + 10.
    // Height is top minus bottom because y runs upwards.
    const GrMatrixRecord scale = {{r.right - r.left, 0, 0, r.left, 0, r.top - r.bottom, 0, r.bottom, 0, 0, 1, 0},
                                  GR_MATRIX_SCALE};
    GrModelSetTransform(o->model, 0, scale);
    FrameAddModels(o->frame, 1, &o->model, CONTENT_LAYER);
    // While the icon file is not there yet, a loading child is given its id. Later paints find
    // that child and make no second one.
    if (o->iconFile && !FileIdStreamExists(nullptr, o->iconFile, 0))
        CreateChild(o, GM_SKIMAGE_CHILD_LOADING, GmCtlSkLoadingProc, 0, OVERLAY_STYLE, o->iconFile);
}

u32 Control(GmCtlSkImage* o, u32 code, uptr value, uptr out) {
    switch (code) {
        case CTL_SKIMAGE_FLASH: {
            // Every flash is a frame of its own: several may run at once.
            const u32 f = FrameCreate(o->frame, OVERLAY_STYLE, GM_SKIMAGE_CHILD_CAPTURE, GmCtlSkCaptureProc,
                                      0, nullptr);
            FrameSetLayer(f, 14);
            FrameSetMouseFlags(f, 0, 0xFFFFFFFFu);
            return 0;
        }
        case CTL_SKIMAGE_GET_MODEL: {
            // The image may not have been painted yet, so the model is built on demand. The answer
            // is a clone, which leaves the object's own model and its transform untouched.
            BuildModel(o);
            auto* answer = reinterpret_cast<GmCtlSkImageModel*>(out);
            ASSERT(answer);
            *answer = {GrModelClone(o->model), {0.0f, 0.0f, 1.0f, 1.0f}};
            return 0;
        }
        case CTL_SKIMAGE_SET_AGENT:
            if (static_cast<u32>(value) != o->agent) {
                o->agent = static_cast<u32>(value);
                RefreshRequirements(o);
            }
            return 0;
        case CTL_SKIMAGE_SET_ADRENALINE: {
            const auto* a = reinterpret_cast<const GmCtlSkAdrenaline*>(value);
            const GmCtlSkAdrenaline v = a ? *a : GmCtlSkAdrenaline{0, 0};
            // A missing record reads as 0 of 0, which fails this test and removes the child.
            // Having 3 of 8 gives a fraction of 0.375.
            if (v.current < v.cost) {
                const bool made = !Child(o, GM_SKIMAGE_CHILD_ADRENALINE);
                const u32 f = CreateChild(o, GM_SKIMAGE_CHILD_ADRENALINE, GmCtlSkAdrenalineProc, 3);
                // Visibility depends on whether the child exists, not on its fraction, so later
                // updates skip this.
                if (made) UpdateVisibility(o);
                const float fraction = static_cast<float>(v.current) / static_cast<float>(v.cost);
                FrameSendMsg(f, 64, reinterpret_cast<uptr>(&fraction), 0);
            } else if (DestroyChild(o, GM_SKIMAGE_CHILD_ADRENALINE)) {
                UpdateVisibility(o);
            }
            return 0;
        }
        case CTL_SKIMAGE_SET_ADRENALINE_TIMER:
            ASSERT_MSG(value, "GmCtlSkImage: no adrenaline timer");
            // Without an adrenaline child the timer is dropped, so the adrenaline value has to be
            // set before it.
            if (const u32 f = Child(o, GM_SKIMAGE_CHILD_ADRENALINE)) FrameSendMsg(f, 65, value, 0);
            return 0;
        case CTL_SKIMAGE_SET_DISABLED:
            // UpdateVisibility does not look at this child, nor at the mark, hover, active and
            // drop-target ones, so their cases ignore the answer of SetChild.
            SetChild(o, GM_SKIMAGE_CHILD_DISABLED, GmCtlSkDisabledProc, 8, value);
            return 0;
        case CTL_SKIMAGE_SET_DIMMED: {
            // Reduced to 0 or 1, so that two different non-zero values do not count as a change
            // and rebuild the model.
            const u32 dimmed = value ? 1 : 0;
            if (dimmed != o->dimmed) {
                o->dimmed = dimmed;
                DropModel(o);
                FrameClearContentLayers(o->frame, CONTENT_BIT);
            }
            return 0;
        }
        case CTL_SKIMAGE_SET_DURATION: {
            const auto* t = reinterpret_cast<const GmCtlSkTimes*>(value);
            const GmCtlSkTimes v = t ? *t : GmCtlSkTimes{0, 0};
            // No record, a time of 0 or less, and a time that is not a number all fail this test
            // and remove the child.
            if (v.remaining > 0) {
                const u32 f = CreateChild(o, GM_SKIMAGE_CHILD_DURATION, GmCtlSkDurationProc, 2);
                const u32 colour = GmCtlSkImageTypeColour(Skill(o->skill), o->style);
                FrameSendMsg(f, 64, reinterpret_cast<uptr>(&colour), 0);
                FrameSendMsg(f, 65, reinterpret_cast<uptr>(&v), 0);
            } else {
                DestroyChild(o, GM_SKIMAGE_CHILD_DURATION);
            }
            return 0;
        }
        case CTL_SKIMAGE_SET_UNAVAILABLE:
            if (SetChild(o, GM_SKIMAGE_CHILD_UNAVAILABLE, GmCtlSkUnavailableProc, 11, value))
                UpdateVisibility(o);
            return 0;
        case CTL_SKIMAGE_SET_MARK:
            SetChild(o, GM_SKIMAGE_CHILD_MARK, GmCtlSkMarkProc, 12, value);
            return 0;
        case CTL_SKIMAGE_SET_KEY: {
            ASSERT_MSG(value <= GM_SKIMAGE_KEY_NONE, "GmCtlSkImage: key index out of range");
            // The highest accepted value stands for no key and removes the label instead of being
            // passed on.
            if (value == GM_SKIMAGE_KEY_NONE) {
                DestroyChild(o, GM_SKIMAGE_CHILD_KEY);
                return 0;
            }
            const u32 f = CreateChild(o, GM_SKIMAGE_CHILD_KEY, GmCtlSkKeyProc, 10, KEY_STYLE);
            FrameSendMsg(f, 64, value, 0);
            return 0;
        }
        case CTL_SKIMAGE_SET_HOVER:
            SetChild(o, GM_SKIMAGE_CHILD_HOVER, GmCtlSkHoverProc, 13, value);
            return 0;
        case CTL_SKIMAGE_SET_PENDING:
            if (SetChild(o, GM_SKIMAGE_CHILD_PENDING, GmCtlSkPendingProc, 6, value)) UpdateVisibility(o);
            return 0;
        case CTL_SKIMAGE_SET_ACTIVE:
            SetChild(o, GM_SKIMAGE_CHILD_ACTIVE, GmCtlSkActiveProc, 9, value);
            return 0;
        case CTL_SKIMAGE_SET_RECHARGE: {
            const auto* t = reinterpret_cast<const GmCtlSkTimes*>(value);
            const GmCtlSkTimes v = t ? *t : GmCtlSkTimes{0, 0};
            if (v.remaining > 0) {
                const bool made = !Child(o, GM_SKIMAGE_CHILD_RECHARGE);
                const u32 f = CreateChild(o, GM_SKIMAGE_CHILD_RECHARGE, GmCtlSkRechargeProc, 4);
                if (made) UpdateVisibility(o);
                FrameSendMsg(f, 64, reinterpret_cast<uptr>(&v), 0);
            } else {
                // Removing the recharge can uncover a pending child it had hidden, or allow the
                // usable overlay again.
                DestroyChild(o, GM_SKIMAGE_CHILD_RECHARGE);
                UpdateVisibility(o);
            }
            return 0;
        }
        case CTL_SKIMAGE_SET_DROP_TARGET:
            SetChild(o, GM_SKIMAGE_CHILD_DROP_TARGET, GmCtlSkDropTargetProc, 5, value);
            return 0;
        case CTL_SKIMAGE_SET_USABLE: {
            const u32 usable = value ? 1 : 0;
            if (usable != o->usable) {
                o->usable = usable;
                UpdateVisibility(o);
            }
            return 0;
        }
        case CTL_SKIMAGE_SET_SKILL:
            SetSkill(o, static_cast<u32>(value));
            return 0;
        case STATE_FOR_TEST:
            *reinterpret_cast<GmCtlSkImageState*>(out) = {o->skill, o->iconFile, o->dimmed, o->usable,
                                                          o->agent, o->material, o->model,  o->border};
            return 0;
        default:
            return 0;
    }
}

// The create message subscribes to these codes only for images with the requirements style, which
// the assertion checks.
void OnUiMessage(GmCtlSkImage* o, u32 code, uptr value) {
    ASSERT_MSG(o->style & GM_SKIMAGE_STYLE_REQUIREMENTS,
               "GmCtlSkImage: UI message without live requirements");
    const u32* words = reinterpret_cast<const u32*>(value);
    switch (code) {
        case UI_CHAR_STATE_FLAGS:
            // The first word is compared with the current target, because changes to other
            // characters cannot alter the target condition.
            if (words && words[0] == s_world.currentTarget()) RefreshRequirements(o);
            return;
        case UI_CHAR_STATUS_KIND:
        case UI_SELECTION:
            RefreshRequirements(o);
            return;
        case UI_EQUIP_PLACED:
        case UI_EQUIP_REMOVED:
            // Only slot 0 of the agent's own inventory matters, the same slot that Weapon reads.
            if (words && o->agent && words[0] == s_world.inventoryOf(o->agent) && words[2] == 0)
                RefreshRequirements(o);
            return;
        default:
            return;
    }
}

GmCtlSkImage* ObjectOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<GmCtlSkImage*>(*msg->instance) : nullptr;
}

}  // namespace

void GmCtlSkSanitizeTimes(GmCtlSkTimes* t) {
    ASSERT(t);
    // Written as a negated comparison so that a value that is not a number becomes 0 as well as a
    // negative one.
    if (!(t->remaining >= 0)) t->remaining = 0;
    if (!(t->total >= 0)) t->total = 0;
    // Keeps remaining from exceeding total: 5 remaining of 3 becomes 5 of 5.
    if (t->total < t->remaining) t->total = t->remaining;
}

GmCtlSkRequirement GmCtlSkImageRequirements(const ConstSkill* s, u32 agent, u32 style) {
    GmCtlSkRequirement r{Badge(s), TARGET_NONE, WEAPON_NONE, 0};
    u32 targetUnmet = 0;
    TargetCondition(agent, s, &r.target, &targetUnmet);
    // With this style only unmet requirements keep their marker. Without it the weapon is not
    // examined, a target marker stays whether met or not, and unmet remains 0.
    if (style & GM_SKIMAGE_STYLE_REQUIREMENTS) {
        u32 weaponUnmet = 0;
        Weapon(agent, s, &r.weapon, &weaponUnmet);
        if (!targetUnmet) r.target = TARGET_NONE;
        if (!weaponUnmet) r.weapon = WEAPON_NONE;
        r.unmet = (targetUnmet || weaponUnmet) ? 1 : 0;
    }
    return r;
}

u32 GmCtlSkImageBorderIndex(const ConstSkill* s, u32 style) {
    if (!s) return 8;
    // Borders come in pairs, and flag 4 picks the second of a pair. A typed image of a type 6
    // skill with profession 10 and that flag gets 10 + 1 = 11.
    const u32 e = (s->flags & 4) ? 1 : 0;
    if (!(style & GM_SKIMAGE_STYLE_TYPED)) return 8 + e;
    switch (s->type) {
        case 4:
            return 4 + e;
        case 6:
            return (s->profession == 10 ? 10 : 2) + e;
        case 8:
            return e;
        default:
            return 6 + e;
    }
}

// Groups skills just as the border index does, but flag 4 makes no difference here.
u32 GmCtlSkImageTypeColour(const ConstSkill* s, u32 style) {
    if (!s) return 0xFFFFFFFFu;
    if (!(style & GM_SKIMAGE_STYLE_TYPED)) return 0xFFC3C1BBu;
    switch (s->type) {
        case 4:
            return 0xFFE93DB5u;
        case 6:
            return s->profession == 10 ? 0xFFBE9F49u : 0xFFA8D438u;
        case 8:
            return 0xFFDFB13Eu;
        default:
            return 0xFF4E9C49u;
    }
}

u32 GmCtlSkImageBorderCell(u32 border) {
    // Translates the border order into the order of the atlas: border 8, used without a skill, is
    // cell 0, and border 0 is cell 4.
    static constexpr u32 CELLS[BORDERS] = {4, 5, 6, 7, 8, 9, 2, 3, 0, 1, 10, 11};
    ASSERT(border < BORDERS);
    return CELLS[border];
}

void GmCtlSkImageCellRect(u32 cell, float out[4]) {
    ASSERT_MSG(cell < 16, "GmCtlSkImage: atlas cell out of range");
    // Cells are 56 texels wide, four to a row, in a 256-texel atlas. Each edge is pulled in by
    // half a texel so that filtering does not pick up the neighbouring cell: cell 5 starts at 56.5
    // / 256 and ends at 111.5 / 256 in both directions.
    const float x = 56.0f * static_cast<float>(cell % 4), y = 56.0f * static_cast<float>(cell / 4);
    out[0] = x / 256.0f + 0.5f / 256.0f;
    out[1] = y / 256.0f + 0.5f / 256.0f;
    out[2] = (x + 56.0f) / 256.0f - 0.5f / 256.0f;
    out[3] = (y + 56.0f) / 256.0f - 0.5f / 256.0f;
}

// The caller owns the returned model and keeps its own material handle. The geometry made here is
// closed once the model has been created from it.
HGrModel GmCtlSkImageBuildCellModel(HGrMaterial material, const float origin[2], const float extent[2]) {
    ASSERT(material && origin && extent);
    const float u0 = origin[0], v0 = origin[1], u1 = origin[0] + extent[0], v1 = origin[1] + extent[1];
    struct CellVertex {
        float x, y, z;
        float u, v;
    };
    const CellVertex v[4] = {{0, 0, 0, u0, v1}, {1, 0, 0, u1, v1}, {0, 1, 0, u0, v0}, {1, 1, 0, u1, v0}};
    const u16 indices[6] = {0, 2, 1, 1, 2, 3};
    HandleRecord* geometry = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEX0, v, 6, indices, 0);
    const HGrModel model = GrModelCreate(1, &geometry);
    HandleClose(geometry);
    GrModelSetPartMaterial(model, 0, material);
    GrModelSetLayer(model, MODEL_LAYER);
    return model;
}

u32 GmCtlSkImageProc(const FrameMsg* msg, uptr value, uptr out) {
    // Class messages, create and destroy are handled before the object is looked up, since the
    // class messages concern no single image and create has no object yet.
    switch (msg->code) {
        case FRAME_MSG_PROC_REGISTERED:
            ClassSetUp();
            return 0;
        case FRAME_MSG_PROC_UNREGISTERED:
            ClassTearDown();
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_MSG(!*msg->instance, "GmCtlSkImage: a second object for the frame");
            auto* o = ::new (MEM_ALLOC(sizeof(GmCtlSkImage), 0)) GmCtlSkImage{};
            o->frame = msg->frameId;
            o->style = msg->style;
            o->border = 0xFFFFFFFFu;
            *msg->instance = reinterpret_cast<uptr>(o);
            RefreshRequirements(o);
            if (o->style & GM_SKIMAGE_STYLE_REQUIREMENTS)
                for (u32 code : UI_MESSAGES) FrameSubscribe(o->frame, code);
            return 0;
        }
        case FRAME_MSG_DESTROY: {
            GmCtlSkImage* o = ObjectOf(msg);
            if (!o) return 0;
            // The handles and the cache reference must go before the memory is freed, as the
            // structure has no destructor that returns them.
            DropModel(o);
            if (o->iconFile) GmCtlTextureCacheRelease(GmCtlSkImageCache(), o->iconFile);
            o->~GmCtlSkImage();
            MemFree(o);
            *msg->instance = 0;
            return 0;
        }
        default:
            break;
    }
    GmCtlSkImage* o = ObjectOf(msg);
    if (!o) return 0;
    // Taken from every message, so the functions below work with the frame's current style.
    o->style = msg->style;
    switch (msg->code) {
        case FRAME_MSG_REPAINTED:
            Paint(o, reinterpret_cast<const FrameRepaintedMsg*>(value));
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            // The recharge child reports that its time has run out, and the image removes it
            // without waiting for its owner to send a zero time.
            if (n->childId == GM_SKIMAGE_CHILD_RECHARGE && n->code == NOTIFY_RAN_OUT) {
                DestroyChild(o, GM_SKIMAGE_CHILD_RECHARGE);
                UpdateVisibility(o);
            }
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (const u32 key = Child(o, GM_SKIMAGE_CHILD_KEY)) {
                FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
                MarginsPlaceFrame(key, 9, &box, nullptr);
            }
            return 0;
        }
        default:
            break;
    }
    // Interface messages have to be sorted out first, because their codes also lie above
    // FRAME_MSG_USER and would otherwise end up in Control.
    if (msg->code >= 0x10000000u) {
        OnUiMessage(o, msg->code, value);
        return 0;
    }
    if (msg->code >= FRAME_MSG_USER) return Control(o, msg->code, value, out);
    return 0;
}

GmCtlSkImageState GmCtlSkImageStateOf(u32 frame) {
    GmCtlSkImageState s = {};
    // Matches the value of an image without a model, so that a frame that does not answer does not
    // appear to use border 0.
    s.border = 0xFFFFFFFFu;
    FrameSendMsg(frame, STATE_FOR_TEST, 0, reinterpret_cast<uptr>(&s));
    return s;
}

bool GmCtlSkImageClassReady() {
    return s_art.ready;
}
HGrMaterial GmCtlSkImageDefaultMaterial(u32 dimmed) {
    return s_art.defaults[dimmed ? 1 : 0];
}
// The quad still belongs to the class, so the caller must not close it. An index out of range
// gives null.
HandleRecord* GmCtlSkImageBorderQuad(u32 border) {
    return border < BORDERS ? s_art.quads[border] : nullptr;
}

void GmCtlSkImageSetWorldForTest(const GmCtlSkImageWorld* world) {
    // The table is copied, so the caller's may go away afterwards, and null restores the game's
    // functions. Images already shown keep their markers until something refreshes them.
    s_world = world ? *world : GAME_WORLD;
}
