// The weapon bar, its set slots and their two-part models.
#include "Game/Skill/GmWeaponBar.h"

#include <cmath>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliApi.h"
#include "Client/CliFrame.h"
#include "Client/Item/ItemCliApi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Game/GmKeys.h"
#include "Game/Skill/GmFrameObject.h"
#include "Game/Items/GmItems.h"
#include "Os/PrApi.h"
#include "Ui/UiFileIds.h"

namespace {

// Runs a bar of weapon set slots, where the bar holds the selection and the shared textures and
// each slot draws and animates itself. A click or drop makes a slot notify the bar, which shows
// the new set in its slots at once, requests the switch and holds it as pending until a message
// confirms or refuses it. Slots fetch the textures and the current set from their parent by
// private messages, so the bar must be set up before its slots. Game state is reached through one
// replaceable table of functions.
constexpr u32 ACTION_CALL = 148;
// One past the last index of the key map, so it cannot be mistaken for a real key.
constexpr u32 KEY_NONE = FRAME_KEY_MAP_COUNT;
constexpr u32 TIP_MODE = 255;
constexpr float GROWTH_PER_SECOND = 2.0f;
constexpr float GLYPH_SIDE = 24.0f;
constexpr float GLYPH_CELL = 0.1875f;
constexpr float GLYPH_INSET = 0.0390625f;
constexpr u32 GLYPH_COLUMNS = 5;
constexpr float ICON_SHIFT = -0.09375f;
// Materials: operation, layer flags (plain and the art's right half), material flags, sort values.
constexpr u32 OP = 7, LAYER_FLAGS = 2432, LAYER_FLAGS_RIGHT = 2458, MATERIAL_FLAGS = 992;
constexpr u32 SORT_SLOT = 11, SORT_GLYPH = 15;
// Texture transform slots: the art's halves, the glyph cell, the icons.
constexpr u32 TEX_LEFT = 0, TEX_RIGHT = 1, TEX_GLYPH = 2, TEX_ICONS = 3;
constexpr u32 MODEL_LAYER = 6;
constexpr u32 CONTENT_LAYER = 4;
// Paint tests this bit and adds the model to the same layer; the two must stay in step.
constexpr u32 CONTENT_BIT = 1u << CONTENT_LAYER;
constexpr u32 TIP_ANCHOR = 10, TIP_PLACEMENT = 3;
constexpr u32 FILE_NAME_CHARS = 16;
// Private codes: the bar's shared art and sets, the slot's state for tests.
constexpr u32 BAR_GET_ART = 0xFFF6, BAR_GET_STATE = 0xFFF7, SLOT_STATE_FOR_TEST = 0xFFF8;

// ---- The world ----

bool HasChar() {
    return CliHasContext(PROP_SLOT_CHARACTER);
}
bool HasInventory() {
    return CliHasContext(PROP_SLOT_ITEM) && ItemCliHasInventory();
}

// The entries that use the character or item module first check that it is present. Without it
// they answer 0, -1, false or an empty pair, or do nothing, so the bar can exist before either
// module does.
const GmWeaponBarWorld GAME_WORLD = {
    [] { return HasChar() ? CharCliGetControlledAgentId() : 0u; },
    [] { return HasInventory() ? static_cast<i32>(ItemCliGetCurrentWeaponSet()) : -1; },
    [](u32 set, u32 out[2]) {
        // Cleared first, so a set out of range or a missing inventory reads as two empty hands.
        out[0] = out[1] = 0;
        if (HasInventory() && set < GM_WEAPON_SETS) ItemCliGetWeaponSet(set, out);
    },
    [](u32 item) {
        if (!CliHasContext(PROP_SLOT_ITEM)) return false;
        // A drag names any item: one without a complete record is no weapon.
        const ItemClient::CItem* it = ItemCliItemFind(ItemCliGetContext(), item);
        if (!it || !(it->m_state & ITEM_STATE_COMPLETE)) return false;
        return ItemCliIsItemEquippable(item) && (ItemCliGetItemSlotMask(item) & 3) != 0;
    },
    [](u32 item) {
        const ItemCliItemInfo* info = CliHasContext(PROP_SLOT_ITEM) && item ? ItemCliGetItemInfo(item) : nullptr;
        return info ? info->m_fileId : 0u;
    },
    [](u32 agent) { return HasChar() && agent ? CharCliGetAgentBundle(agent) : 0u; },
    [] { return GmModifierKeyHeld(ACTION_CALL); },
    [](u32 id) { return PrIsLoaded() ? PrGetFlag(id) : 0; },
    [](u32 out[FRAME_KEY_MAP_COUNT]) { FrameGetKeyMap(FRAME_KEY_MAP_COUNT, out); },
    [](u32 set) {
        if (HasChar()) CharCliRequest54(set);
    },
    [] {
        if (HasChar()) CharCliDropBundle();
    },
    [](u32 agent, u32 first, u32 second) {
        if (HasChar()) CharCliRequest41(agent, first, second);
    },
};
GmWeaponBarWorld s_world = GAME_WORLD;

const GmWeaponBarWorld& W() {
    return s_world;
}

bool Shown(u32 set) {
    return W().prefFlag(GM_WEAPON_PREF_FIRST_SET + set) != 0;
}


// Answers null for file 0. Otherwise the caller owns the handle and must close it.
HandleRecord* TextureOf(u32 file) {
    if (!file) return nullptr;
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    return GrTextureCreateFromFile(name, 0);
}

// ---- The slots ----

struct SlotArt {
    HandleRecord* art;
    HandleRecord* glyphs;
};

// The object of one slot frame. The model is built lazily by Paint, so the other functions have to
// work while it is null.
struct Slot {
    // The content size the model was built for; Paint drops the model when the size differs.
    float builtSize[2];
    u32 frame;
    i32 set;
    u32 current;
    float sizeFactor;
    // The drawn scale, moving between GM_WEAPON_SHRUNK and 1. Hit testing and the model's alpha
    // follow it too.
    float scale;
    HandleRecord* model;
    u32 items[2];
    // -1 until the first ShowKey, then the bound key's index, or KEY_NONE when no key is bound.
    i32 keyIndex;
    u32 glyphCell;
    // Nonzero exactly while the slot is subscribed to time steps.
    u32 animating;
    u32 iconLayers;
};

// Asks the parent bar, which copies out its handles without adding a reference, so callers must
// not close them. Both stay null if there is no parent.
SlotArt ArtOf(const Slot* s) {
    SlotArt a = {nullptr, nullptr};
    if (const u32 bar = FrameGetParent(s->frame)) FrameSendMsg(bar, BAR_GET_ART, 0, reinterpret_cast<uptr>(&a));
    return a;
}

// A side x side square of the whole texture, its texture origin at the top-left corner.
HandleRecord* Square(float side) {
    struct Vertex {
        float x, y, z;
        float u, v;
    };
    // The y axis points up while v runs down: with side 24, the corner (0, 24) takes texture point
    // (0, 0) and (24, 0) takes (1, 1).
    const Vertex v[4] = {{0, 0, 0, 0, 1}, {side, 0, 0, 1, 1}, {0, side, 0, 0, 0}, {side, side, 0, 1, 0}};
    const u16 indices[6] = {0, 2, 1, 1, 2, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEX0, v, 6, indices, 0);
}

void SetTexTransform(HandleRecord* model, u32 slot, float su, float sv, float tu, float tv) {
    GrTransPushIdentity(GR_TRANS_TEXTURE);
    GrTransPushScaleTranslate(GR_TRANS_TEXTURE, {su, sv, 1}, {tu, tv, 0});
    GrModelSetTexTransform(model, slot);
}

// Does nothing before the model exists. BuildModel calls it again, so a key found earlier still
// gets its glyph.
void ApplyGlyph(Slot* s) {
    if (!s->model) return;
    float scale = 0, offset[2] = {0, 0};
    GmWeaponBarGlyphTransform(s->glyphCell, &scale, offset);
    SetTexTransform(s->model, TEX_GLYPH, scale, scale, offset[0], offset[1]);
}

// The icons of the set's items over the art: the second item's, then the first's on top.
void RebuildIcons(Slot* s) {
    if (!s->model) return;
    const SlotArt a = ArtOf(s);
    if (!a.art) return;
    // The art fills two layers, one for each half of its texture, and the icons follow from index
    // 2. Entries at or past the count are not used.
    HandleRecord* textures[4] = {a.art, a.art, nullptr, nullptr};
    HandleRecord* icons[2] = {nullptr, nullptr};
    u32 count = 2;
    // Later layers lie on top, so the second item goes in first. Two icons give art, art, second,
    // first and a count of 4; one icon gives a count of 3, whichever item it belongs to.
    for (u32 i : {1u, 0u}) {
        icons[i] = TextureOf(W().itemIconFile(s->items[i]));
        if (icons[i]) textures[count++] = icons[i];
    }
    const u32 ops[4] = {OP, OP, OP, OP};
    const u32 flags[4] = {LAYER_FLAGS, LAYER_FLAGS_RIGHT, LAYER_FLAGS, LAYER_FLAGS};
    const i32 coords[4] = {0, 0, 0, 0};
    const u32 transforms[4] = {TEX_LEFT, TEX_RIGHT, TEX_ICONS, TEX_ICONS};
    HandleRecord* material =
        GrMaterialCreate(count, textures, ops, flags, coords, transforms, MATERIAL_FLAGS, SORT_SLOT);
    // The icon handles were opened here and are closed only after the material has been made from
    // them.
    for (HandleRecord* icon : icons) HandleCloseSafe(icon);
    if (material) {
        GrModelSetPartMaterial(s->model, 0, material);
        HandleClose(material);
    }
    // Counts the icons that loaded, not the items held: an item without an icon file adds none.
    s->iconLayers = count - 2;
    const bool holds = s->items[0] || s->items[1];
    // The shift depends on the set holding an item, even one whose icon has not loaded; an empty
    // set puts it back to 0.
    SetTexTransform(s->model, TEX_ICONS, 1, 1, holds ? ICON_SHIFT : 0.0f, 0);
}

// Part 0 is the slot with its art and icons, part 1 the key glyph. If a texture is missing the
// model stays null, and the next content paint tries again.
void BuildModel(Slot* s) {
    const SlotArt a = ArtOf(s);
    if (!a.art || !a.glyphs) return;
    HandleRecord* geometry[2] = {Square(GM_WEAPON_SLOT_SIZE), Square(GLYPH_SIDE)};
    s->model = GrModelCreate(2, geometry);
    for (HandleRecord* g : geometry) HandleCloseSafe(g);
    if (!s->model) return;
    GrModelSetLayer(s->model, MODEL_LAYER);
    // The art's texture holds two pictures side by side, so each transform halves u and the right
    // one starts at 0.5.
    SetTexTransform(s->model, TEX_LEFT, 0.5f, 1, 0, 0);
    // The right half: the same scale, then one cell of offset.
    SetTexTransform(s->model, TEX_RIGHT, 0.5f, 1, 0.5f, 0);
    const u32 op = OP, flags = LAYER_FLAGS, transform = TEX_GLYPH;
    const i32 coords = 0;
    HandleRecord* glyphs = a.glyphs;
    if (HandleRecord* m = GrMaterialCreate(1, &glyphs, &op, &flags, &coords, &transform, MATERIAL_FLAGS, SORT_GLYPH)) {
        // The glyph's material is set once; a new key only moves its texture transform.
        GrModelSetPartMaterial(s->model, 1, m);
        HandleClose(m);
    }
    ApplyGlyph(s);
    RebuildIcons(s);
}

void DropModel(Slot* s) {
    HandleCloseSafe(s->model);
    s->model = nullptr;
}

// The model keeps its centre; its alpha tells the material how much of the current look to show.
void PlaceModel(Slot* s) {
    if (!s->model) return;
    float pos[2], size[2], parent[2];
    u32 flags;
    FrameGetGeometry(s->frame, pos, size, parent, &flags);
    // The square is fitted to the shorter side and then scaled. In a frame of 64 x 64 at scale
    // 0.75 it is 48 wide and tx is 0.25 * 64 * 0.5 = 8, so it spans 8 to 56.
    const float side = std::fmin(size[0], size[1]);
    const float k = s->scale * side / GM_WEAPON_SLOT_SIZE;
    const float tx = (1 - s->scale) * size[0] * 0.5f, ty = (1 - s->scale) * size[1] * 0.5f;
    const GrMatrixRecord m = {{k, 0, 0, tx, 0, k, 0, ty, 0, 0, 1, 0}, GR_MATRIX_SCALE};
    GrModelSetTransform(s->model, 0, m);
    // Held to 0 to 1 before it becomes a byte, as a value outside would spill out of the top eight
    // bits. An alpha of 0.5 rounds to 128 and gives 0x80FFFFFF.
    const float alpha = std::fmin(std::fmax(GmWeaponBarAlpha(s->scale), 0.0f), 1.0f);
    const u32 colour = (static_cast<u32>(std::lround(alpha * 255.0f)) << 24) | 0x00FFFFFFu;
    GrModelSetColor(s->model, &colour);
}

void ReadItems(Slot* s) {
    W().weaponSet(static_cast<u32>(s->set), s->items);
}

// Two items get the pair tip, one gets the single tip whichever hand holds it, and an empty set
// loses its tip. It reads s->items, so ReadItems has to run first.
void SetTooltip(Slot* s) {
    if (s->items[0] && s->items[1]) {
        const GmTipItemPairParam p = {s->items[0], s->items[1], TIP_MODE};
        FrameSetTooltip(s->frame, 0, GmTipItemPairProc, reinterpret_cast<uptr>(&p), sizeof(p));
    } else if (s->items[0] || s->items[1]) {
        const GmTipItemParam p = {s->items[0] ? s->items[0] : s->items[1], TIP_MODE};
        FrameSetTooltip(s->frame, 0, GmTipItemProc, reinterpret_cast<uptr>(&p), sizeof(p));
    } else {
        FrameClearTooltip(s->frame);
    }
}

void ShowKey(Slot* s) {
    u32 map[FRAME_KEY_MAP_COUNT];
    W().keyMap(map);
    u32 key = KEY_NONE;
    // The map goes from key to action, so this searches it backwards. When several keys are bound
    // to the set, the lowest index wins.
    for (u32 i = 0; i < FRAME_KEY_MAP_COUNT && key == KEY_NONE; ++i)
        if (map[i] == GM_WEAPON_ACTION_FIRST_SET + static_cast<u32>(s->set)) key = i;
    // The first call gets past this even with no key bound, because keyIndex starts at -1 and not
    // at KEY_NONE.
    if (static_cast<i32>(key) == s->keyIndex) return;
    s->keyIndex = static_cast<i32>(key);
    s->glyphCell = GmWeaponBarGlyphCell(key);
    ApplyGlyph(s);
}

void SetCurrent(Slot* s, bool current) {
    s->current = current ? 1 : 0;
    FrameSetLayer(s->frame, current ? 1 : 0);
    // Subscribes only when no animation is running, which keeps each subscription paired with the
    // one unsubscription in TimeStep. Telling a slot what it already is costs a single step, which
    // finds the scale at its goal and stops.
    if (!s->animating) FrameSubscribe(s->frame, FRAME_MSG_TIME_STEP);
    s->animating = 1;
}

void TimeStep(Slot* s, float dt) {
    // A NaN step has to be dropped: fmin and fmax answer their other operand, so the scale would
    // jump straight to its goal.
    if (!s->animating || std::isnan(dt)) return;
    s->scale = GmWeaponBarScaleStep(s->scale, s->current != 0, dt);
    PlaceModel(s);
    // The exact comparison works because GmWeaponBarScaleStep clamps to these same two values.
    if (s->scale == (s->current ? 1.0f : GM_WEAPON_SHRUNK)) {
        s->animating = 0;
        FrameUnsubscribe(s->frame, FRAME_MSG_TIME_STEP);
    }
}

// Paints rebuild from the item module; a scale still on its way keeps going.
void Paint(Slot* s, const FrameRepaintedMsg* r) {
    // A repaint that leaves out the content layer does not need the model.
    if (!r || !(r->mask & CONTENT_BIT)) return;
    if (s->model && (r->contentWidth != s->builtSize[0] || r->contentHeight != s->builtSize[1])) DropModel(s);
    if (!s->model) {
        s->builtSize[0] = r->contentWidth;
        s->builtSize[1] = r->contentHeight;
        BuildModel(s);
    }
    // The items are read before the icons and the tooltip, which are both made from them.
    // BuildModel may just have used the older items, so the icons are rebuilt here in either case.
    ReadItems(s);
    RebuildIcons(s);
    // At rest the scale is set to its goal; during an animation it is left to TimeStep.
    if (!s->animating) s->scale = s->current ? 1.0f : GM_WEAPON_SHRUNK;
    FrameSetLayer(s->frame, s->current ? 1 : 0);
    PlaceModel(s);
    ApplyGlyph(s);
    SetTooltip(s);
    if (s->model) FrameAddModels(s->frame, 1, &s->model, CONTENT_LAYER);
}

// The kind is checked before the data is read, because it decides what the data points to. The
// item id is written even when the answer is false.
bool Accepts(const FrameDragMsg* m, u32* item) {
    if (!m || m->kind != GM_WEAPON_DRAG_ITEM || !m->data) return false;
    *item = *static_cast<const u32*>(m->data);
    return *item && W().equippableWeapon(*item);
}

void Drop(Slot* s, const FrameDragMsg* m) {
    u32 item = 0;
    if (!Accepts(m, &item)) return;
    // The notification runs through the bar's Select and back into SetCurrent before it returns,
    // so s->current already shows whether the bar took the choice.
    if (!s->current) FrameNotifyParent(s->frame, GM_WEAPON_NOTIFY_SELECT, static_cast<uptr>(s->set), 0);
    // Selecting shows the set at once, unless a switch is still pending.
    if (!FrameIsValid(s->frame) || !s->current) return;
    const u32 record[2] = {item, W().controlledAgent()};
    FrameBroadcast(GM_UI_EQUIP_ITEM, reinterpret_cast<uptr>(record), 0);
}

// ---- The bar ----

struct Bar {
    u32 frame;
    // The last confirmed set, or -1 when none is known. While a switch is pending it still holds
    // the old set, which a refusal goes back to.
    i32 current;
    // The set asked for and not yet answered, or -1. Select refuses a new choice while it is set.
    i32 pending;
    // Both textures are owned by the bar and lent to the slots; they are null without a graphics
    // device.
    HandleRecord* art;
    HandleRecord* glyphs;
};

u32 SlotOf(const Bar* b, u32 set) {
    return FrameGetChild(b->frame, GM_WEAPON_SLOT_CHILD + set);
}

// The slots do not subscribe to this code themselves, so what they hear is the bar's choice. They
// read only the second word. A set of -1 matches no slot and shrinks them all.
void TellSlots(const Bar* b, i32 set) {
    const u32 record[2] = {0, static_cast<u32>(set)};
    for (u32 i = 0; i < GM_WEAPON_SETS; ++i)
        if (const u32 slot = SlotOf(b, i)) FrameSendMsg(slot, GM_UI_WEAPON_SET_CURRENT, reinterpret_cast<uptr>(record), 0);
}

void CreateSlot(Bar* b, u32 set) {
    // A preference message may come for a set that is already shown, and a second child with the
    // same id must not be made.
    if (SlotOf(b, set)) return;
    // Set 0 becomes "Slot1".
    char16_t name[6] = {u'S', u'l', u'o', u't', static_cast<char16_t>(u'1' + set), 0};
    FrameCreate(b->frame, 0, GM_WEAPON_SLOT_CHILD + set, GmWeaponBarSlotProc, set, name);
}

void Select(Bar* b, u32 set) {
    // A set out of range, a switch still waiting for its answer and a hidden set are all ignored.
    if (set >= GM_WEAPON_SETS || b->pending >= 0 || !Shown(set)) return;
    const GmWeaponBarWorld& w = W();
    const u32 agent = w.controlledAgent();
    if (static_cast<i32>(set) != b->current) {
        TellSlots(b, static_cast<i32>(set));
        // Marked before the request goes out, so an answer that arrives during the call finds it.
        b->pending = static_cast<i32>(set);
        w.switchSet(set);
    } else if (agent && w.bundle(agent)) {
        w.dropBundle();
    }
    // Calling the items is independent of the switch, so it also works on the current set. An
    // empty set calls nothing.
    if (w.callKeyHeld()) {
        u32 items[2] = {0, 0};
        w.weaponSet(set, items);
        if (items[0] || items[1]) w.callItems(agent, items[0], items[1]);
    }
}

void Cycle(Bar* b, bool forward) {
    // With no confirmed set the walk starts from the game's active one, or from 0 if that is
    // unknown too.
    i32 start = b->current >= 0 ? b->current : W().activeSet();
    if (start < 0 || start >= static_cast<i32>(GM_WEAPON_SETS)) start = 0;
    u32 set = static_cast<u32>(start);
    do {
        // Going back adds GM_WEAPON_SETS - 1, which avoids unsigned underflow: with four sets, 0
        // goes to (0 + 3) % 4 = 3.
        set = (set + (forward ? 1u : GM_WEAPON_SETS - 1)) % GM_WEAPON_SETS;
    } while (set != static_cast<u32>(start) && !Shown(set));
    Select(b, set);
}

void Layout(Bar* b, float w, float h) {
    const GmWeaponBarGrid g = GmWeaponBarLayoutGrid(w, h);
    const float size[2] = {g.cell, g.cell};
    for (u32 i = 0; i < GM_WEAPON_SETS; ++i) {
        const u32 slot = SlotOf(b, i);
        if (!slot) continue;
        float pos[2];
        GmWeaponBarSlotPos(g, h, i, pos);
        FrameSetRect(slot, pos, size);
    }
}

// Answers 1 for a message it has handled and 0 for one the default procedure should get.
u32 BarUiMessage(Bar* b, u32 code, uptr value) {
    switch (code) {
        case GM_UI_WEAPON_SET_CURRENT: {
            const auto* w = reinterpret_cast<const u32*>(value);
            if (w && b->pending >= 0 && w[1] == static_cast<u32>(b->pending)) {
                b->current = b->pending;
                // The slots were told when the switch was asked for, but one created since then
                // took the old current set from the bar, and this corrects it.
                TellSlots(b, b->current);
            }
            b->pending = -1;
            return 1;
        }
        case GM_UI_WEAPON_SET_REFUSED:
            b->pending = -1;
            // Turns the slots back to the set that was current before the request.
            TellSlots(b, b->current);
            return 1;
        case PR_MSG_FLAG_CHANGED: {
            const auto* a = reinterpret_cast<const PrMessageArgs*>(value);
            if (!a || a->id < GM_WEAPON_PREF_FIRST_SET || a->id >= GM_WEAPON_PREF_FIRST_SET + GM_WEAPON_SETS) return 1;
            const u32 set = static_cast<u32>(a->id - GM_WEAPON_PREF_FIRST_SET);
            // A nonzero value shows the set and zero removes its slot. Both ways the number of
            // children may change, so the layout is redone.
            if (a->value)
                CreateSlot(b, set);
            else if (const u32 slot = SlotOf(b, set))
                FrameDestroy(slot);
            FrameInvalidateLayout(b->frame);
            return 1;
        }
        default:
            return 0;
    }
}

}  // namespace

// ---- Geometry ----

GmWeaponBarGrid GmWeaponBarLayoutGrid(float w, float h) {
    // Keeps the division below from a zero height; the cell size is then 0.
    if (h == 0) return {GM_WEAPON_SETS, 1, 0};
    const float shape = w / h;
    u32 best = 1;
    float bestDiff = INFINITY;
    for (u32 d : {1u, 2u, 4u}) {
        // With four sets, d columns make a grid of shape d * d / 4, that is 0.25, 1 or 4, and the
        // closest to the frame's own shape wins. On a tie the fewer columns stay, as the
        // comparison is strict.
        const float diff = std::fabs(static_cast<float>(d * d) / 4.0f - shape);
        if (diff < bestDiff) {
            bestDiff = diff;
            best = d;
        }
    }
    const u32 rows = GM_WEAPON_SETS / best;
    // Neighbours overlap by a quarter of a cell, so n cells cover n - 0.25 * (n - 1). For four
    // sets in 200 x 60 the shape 3.33 picks 4 columns; across is 3.25, down is 1, and the cell is
    // min(61.5, 60) = 60.
    const float across = static_cast<float>(best) - 0.25f * static_cast<float>(best - 1);
    const float down = static_cast<float>(rows) - 0.25f * static_cast<float>(rows - 1);
    return {best, rows, std::fmin(w / across, h / down)};
}

float GmWeaponBarStep(const GmWeaponBarGrid& g) {
    return 0.75f * g.cell;
}

void GmWeaponBarSlotPos(const GmWeaponBarGrid& g, float h, u32 set, float out[2]) {
    // Rows are filled from the top, and y points up. With 2 columns, a cell of 40 and h 70, the
    // step is 30 and set 3 lands at x 30, y 70 - 30 - 40 = 0.
    const float step = GmWeaponBarStep(g);
    out[0] = static_cast<float>(set % g.columns) * step;
    out[1] = h - step * static_cast<float>(set / g.columns) - g.cell;
}

void GmWeaponBarMeasure(const GmWeaponBarGrid& g, float out[2]) {
    // The same overlap as in the grid: 2 columns of 40 measure 80 - 10 = 70.
    out[0] = static_cast<float>(g.columns) * g.cell - static_cast<float>(g.columns - 1) * g.cell / 4;
    out[1] = static_cast<float>(g.rows) * g.cell - static_cast<float>(g.rows - 1) * g.cell / 4;
}

u32 GmWeaponBarGlyphCell(u32 key) {
    // Two ranges of keys share cells 0 to 8, so 49 and 96 both give 0. Keys 48 and 95 share cell
    // 9, and 32 to 43 give 10 to 21.
    if (key >= 49 && key <= 57) return key - 49;
    if (key >= 96 && key <= 104) return key - 96;
    if (key == 48 || key == 95) return 9;
    if (key >= 32 && key <= 43) return key - 32 + 10;
    return GM_WEAPON_GLYPH_NONE;
}

void GmWeaponBarGlyphTransform(u32 cell, float* scale, float offset[2]) {
    // Cells are numbered row by row, five to a row: cell 7 is column 2, row 1, with an offset of
    // 2.0390625 * 0.1875 = 0.382 across and 0.195 down.
    const float column = static_cast<float>(cell % GLYPH_COLUMNS), row = static_cast<float>(cell / GLYPH_COLUMNS);
    *scale = GLYPH_CELL;
    // The offset is in cells: a cell's texture origin is (column + inset) cells in.
    offset[0] = (column + GLYPH_INSET) * GLYPH_CELL;
    offset[1] = (row + GLYPH_INSET) * GLYPH_CELL;
}

bool GmWeaponBarSlotHit(float x, float y, float w, float h, float scale) {
    const float m = std::fmin(w, h);
    // Only the drawn square takes the mouse, so overlapping corners of shrunken slots let it
    // through. In 40 x 40 at 0.75 the side is 30 and the offset 5, and a hit lies strictly between
    // 5 and 35.
    const float side = scale * m, offset = (1 - scale) * m * 0.5f;
    return x > offset && x < offset + side && y > offset && y < offset + side;
}

float GmWeaponBarScaleStep(float scale, bool current, float dt) {
    // The step is in seconds: from 0.75, 0.05 s adds 0.1 and gives 0.85. The clamp lands exactly
    // on the goal, which TimeStep relies on.
    if (current) return std::fmin(scale + GROWTH_PER_SECOND * dt, 1.0f);
    return std::fmax(scale - GROWTH_PER_SECOND * dt, GM_WEAPON_SHRUNK);
}

float GmWeaponBarAlpha(float scale) {
    // Zero at the shrunken scale and 0.5 at 0.125 above it; PlaceModel limits the result to 0 to
    // 1.
    return (scale - GM_WEAPON_SHRUNK) * 4.0f;
}

void GmWeaponBarSetWorldForTest(const GmWeaponBarWorld* world) {
    // The table is copied, so the caller's may go away; null brings the game's own back.
    s_world = world ? *world : GAME_WORLD;
}
const GmWeaponBarWorld& GmWeaponBarWorldNow() {
    return s_world;
}

void GmWeaponBarSelect(u32 bar, u32 set) {
    FrameSendMsg(bar, GM_WEAPON_BAR_SELECT, set, 0);
}

GmWeaponBarState GmWeaponBarStateOf(u32 bar) {
    // Stays at -1 for both when the frame does not answer, as when a slot has no bar for a parent.
    GmWeaponBarState s = {-1, -1};
    FrameSendMsg(bar, BAR_GET_STATE, 0, reinterpret_cast<uptr>(&s));
    return s;
}

GmWeaponSlotState GmWeaponSlotStateOf(u32 slot) {
    GmWeaponSlotState s = {};
    FrameSendMsg(slot, SLOT_STATE_FOR_TEST, 0, reinterpret_cast<uptr>(&s));
    return s;
}

// ---- Procedures ----

u32 GmWeaponBarProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            Bar* b = GmFrameObjectNew<Bar>(msg);
            b->frame = msg->frameId;
            // Set by hand because 0 is a valid set and would block every choice.
            b->pending = -1;
            // Without a device no texture is loaded, and the slots then never build a model.
            if (GrDeviceExists()) {
                b->art = TextureOf(UI_ART_WEAPON_SLOT);
                b->glyphs = TextureOf(UI_ART_WEAPON_KEYS);
            }
            for (u32 code : {u32{PR_MSG_FLAG_CHANGED}, u32{GM_UI_WEAPON_SET_CURRENT}, u32{GM_UI_WEAPON_SET_REFUSED}})
                FrameSubscribe(b->frame, code);
            FrameSetMouseFlags(b->frame, 0, 0xFFFFFFFFu);
            // Must come before the slots are created, since each asks the bar for the current set
            // while it is being made.
            b->current = W().activeSet();
            for (u32 set = 0; set < GM_WEAPON_SETS; ++set)
                if (Shown(set)) CreateSlot(b, set);
            return 0;
        }
        case FRAME_MSG_DESTROY: {
            if (Bar* b = GmFrameObject<Bar>(msg)) {
                HandleCloseSafe(b->art);
                HandleCloseSafe(b->glyphs);
            }
            GmFrameObjectFree<Bar>(msg);
            return 0;
        }
        default:
            break;
    }
    Bar* b = GmFrameObject<Bar>(msg);
    if (!b) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            // The child id less the first slot id is the set; notifications from other children
            // are not taken as choices.
            if (n && n->code == GM_WEAPON_NOTIFY_SELECT && n->childId >= GM_WEAPON_SLOT_CHILD &&
                n->childId < GM_WEAPON_SLOT_CHILD + GM_WEAPON_SETS)
                Select(b, n->childId - GM_WEAPON_SLOT_CHILD);
            return FrameDefaultProc(msg, value, out);
        }
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (l) Layout(b, l->contentWidth, l->contentHeight);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            if (m && m->result) GmWeaponBarMeasure(GmWeaponBarLayoutGrid(m->width, m->height), m->result);
            return 0;
        }
        case GM_WEAPON_BAR_SELECT:
            Select(b, static_cast<u32>(value));
            return 0;
        case GM_WEAPON_BAR_CYCLE:
            Cycle(b, value != 0);
            return 0;
        case BAR_GET_ART:
            if (out) *reinterpret_cast<SlotArt*>(out) = {b->art, b->glyphs};
            return 0;
        case BAR_GET_STATE:
            if (out) *reinterpret_cast<GmWeaponBarState*>(out) = {b->current, b->pending};
            return 0;
        default:
            if (msg->code >= 0x10000000u && BarUiMessage(b, msg->code, value)) return 0;
            return FrameDefaultProc(msg, value, out);
    }
}

u32 GmWeaponBarSlotProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            Slot* s = GmFrameObjectNew<Slot>(msg);
            s->frame = msg->frameId;
            // The set number given to FrameCreate arrives here as a pointer to the value.
            s->set = static_cast<i32>(value ? *reinterpret_cast<const uptr*>(value) : 0);
            ASSERT(s->set >= 0 && s->set < static_cast<i32>(GM_WEAPON_SETS));
            s->keyIndex = -1;
            s->glyphCell = GM_WEAPON_GLYPH_NONE;
            const GmWeaponBarState bar = GmWeaponBarStateOf(FrameGetParent(s->frame));
            s->current = bar.current == s->set ? 1 : 0;
            // A new slot starts at its resting scale, so it appears without an animation.
            s->scale = s->current ? 1.0f : GM_WEAPON_SHRUNK;
            FrameSetLayer(s->frame, s->current ? 1 : 0);
            FrameSetMouseFlags(s->frame, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER | FRAME_MOUSE_DROP, 0);
            const float offset[2] = {0, 0};
            FrameSetTooltipAnchor(s->frame, TIP_ANCHOR, TIP_PLACEMENT, offset);
            ReadItems(s);
            SetTooltip(s);
            for (u32 code : {u32{GM_UI_ITEM_ICON_READY}, u32{GM_UI_WEAPON_SET_CHANGED}, u32{FRAME_MSG_KEY_MAP_CHANGED}})
                FrameSubscribe(s->frame, code);
            // Runs before a model exists, so it only records the key and its cell for BuildModel
            // to use.
            ShowKey(s);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            if (Slot* s = GmFrameObject<Slot>(msg)) DropModel(s);
            GmFrameObjectFree<Slot>(msg);
            return 0;
        default:
            break;
    }
    Slot* s = GmFrameObject<Slot>(msg);
    if (!s) return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_REPAINTED:
            Paint(s, reinterpret_cast<const FrameRepaintedMsg*>(value));
            return FrameDefaultProc(msg, value, out);
        case FRAME_MSG_HIT_CONTENT: {
            const auto* h = reinterpret_cast<const FrameHitMsg*>(value);
            // Only takes a hit away and never adds one. It uses the drawn scale, so the area grows
            // along with the animation.
            if (h && h->hit && !GmWeaponBarSlotHit(h->x, h->y, h->width, h->height, s->scale)) *h->hit = 0;
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
            // The slot does not mark itself as current: the bar decides, and tells it through
            // GM_UI_WEAPON_SET_CURRENT.
            if (m && m->button == 0) FrameNotifyParent(s->frame, GM_WEAPON_NOTIFY_SELECT, static_cast<uptr>(s->set), 0);
            return 0;
        }
        case FRAME_MSG_DROP:
            Drop(s, reinterpret_cast<const FrameDragMsg*>(value));
            return 0;
        case FRAME_MSG_DRAG_OVER: {
            const auto* m = reinterpret_cast<const FrameDragMsg*>(value);
            if (!m || m->kind != GM_WEAPON_DRAG_ITEM) return FrameDefaultProc(msg, value, out);
            u32 item = 0;
            // An item that is no usable weapon gets an explicit 0, while other kinds of drag go to
            // the default procedure.
            const i32 answer = Accepts(m, &item) ? static_cast<i32>(GM_WEAPON_ACCEPT_ITEM) : 0;
            if (m->accept) *reinterpret_cast<i32*>(m->accept) = answer;
            return 0;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
            if (l) s->sizeFactor = std::fmin(l->contentWidth, l->contentHeight) / GM_WEAPON_SLOT_SIZE;
            return FrameDefaultProc(msg, value, out);
        }
        case FRAME_MSG_TIME_STEP:
            if (value) TimeStep(s, *reinterpret_cast<const float*>(value));
            return 0;
        case FRAME_MSG_KEY_MAP_CHANGED:
            ShowKey(s);
            return 0;
        case GM_UI_WEAPON_SET_CURRENT: {
            const auto* w = reinterpret_cast<const u32*>(value);
            if (w) SetCurrent(s, w[1] == static_cast<u32>(s->set));
            return 0;
        }
        case GM_UI_WEAPON_SET_CHANGED: {
            const auto* w = reinterpret_cast<const u32*>(value);
            if (!w || w[1] != static_cast<u32>(s->set)) return 0;
            // The order matters: the icons and the tooltip are both made from the items read here.
            ReadItems(s);
            RebuildIcons(s);
            SetTooltip(s);
            return 0;
        }
        case GM_UI_ITEM_ICON_READY: {
            const u32 item = static_cast<u32>(value);
            // An empty hand is stored as 0, so item 0 must be ruled out before it is compared.
            if (item && (item == s->items[0] || item == s->items[1])) RebuildIcons(s);
            return 0;
        }
        case SLOT_STATE_FOR_TEST:
            if (out)
                *reinterpret_cast<GmWeaponSlotState*>(out) = {s->set,      s->current,  s->sizeFactor,
                                                              s->scale,    {s->items[0], s->items[1]},
                                                              s->keyIndex, s->glyphCell, s->animating,
                                                              s->model,    s->iconLayers};
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}
