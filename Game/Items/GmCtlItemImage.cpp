// The item image control and its loading placeholder.
#include "Game/Items/GmCtlItemImage.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Item/ItemCliApi.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/AgentView/CpsTex.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Game/Items/GmItems.h"
#include "Text/ConstItem.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Draws one item as stacked quads: plate, icon, frame, mark, key glyph and stack digits. Control
// messages store new values, and those that change the picture drop the content layers; the
// repaint message then runs Paint, which rebuilds the icon and adds the models again. Materials
// and quads are shared by all images through s_art and must exist before the first paint, while
// each image owns its models and icon material. When the item's file is not there yet, Paint adds
// a placeholder child that polls for it and notifies the image, which drops its layers to be
// painted afresh. Item lookups go through s_world, which tests can replace.
constexpr u32 TEXTURE_FLAGS = 0x30;
constexpr u32 BLEND_OP = 7;
constexpr u32 STAGE_FLAGS = 0x19a, STAGE_FLAGS_CLAMPED = 0x99a;
constexpr u32 MATERIAL_FLAGS = 994;
constexpr u32 MODEL_LAYER = 6;
constexpr u32 QUAD_FORMAT = GR_FVF_POSITION | GR_FVF_TEX0;
constexpr float SQUARE = 1.1111112f;
// Paint acts only when the repaint mask has this bit. It lies within CONTENT_MASK, so DropContent
// covers it together with the rest.
constexpr u32 PAINT_BIT = 0x20;
// Every content layer the image fills: dropped together so that a paint never adds twice.
constexpr u32 CONTENT_MASK = 0x7E;
// These numbers match bits 1 to 6 of CONTENT_MASK. A layer added outside that range would not be
// cleared by DropContent and would pile up over repaints.
constexpr u32 LAYER_BACKGROUND = 1, LAYER_ICON = 2, LAYER_FRAME = 4, LAYER_MARKS = 5, LAYER_DIGITS = 6;
constexpr u32 TIP_STYLE = 1024;
constexpr u32 TIP_MODE = 255;
constexpr u32 LOADING_CHILD = 0, LOADING_STYLE = 0x80, LOADING_LAYER = 1, NOTIFY_READY = 6;
constexpr float POLL_SECONDS = 0.1f, FADE_SECONDS = 0.75f;
// With this bit in an item's flags word, its file value must first go through itemGeometry to give
// the file to wait for.
constexpr u32 ART_COMPOSITE = 4;
// Tests read the object through a code past the table.
constexpr u32 STATE_FOR_TEST = 0xFFF0;

// The class materials.
enum : u32 { MAT_BACKGROUND, MAT_SMALL_MARK, MAT_KEYS, MAT_FIXED_ICON, MAT_LARGE_MARK, MAT_FRAME, MAT_DIGITS, MATS };
struct MaterialArt {
    u32 file;
    u32 stageFlags;
};
// Rows stand in the order of the MAT_ enum, which indexes them. The marks file appears twice
// because the small mark and the digits need different stage flags.
constexpr MaterialArt MATERIAL_ART[MATS] = {
    {GM_ITEMIMAGE_ART_BACKGROUND, STAGE_FLAGS_CLAMPED}, {GM_ITEMIMAGE_ART_MARKS, STAGE_FLAGS},
    {GM_ITEMIMAGE_ART_KEYS, STAGE_FLAGS_CLAMPED},       {GM_ITEMIMAGE_ART_FIXED_ICON, STAGE_FLAGS},
    {GM_ITEMIMAGE_ART_LARGE_MARK, STAGE_FLAGS},         {GM_ITEMIMAGE_ART_FRAME, STAGE_FLAGS_CLAMPED},
    {GM_ITEMIMAGE_ART_MARKS, STAGE_FLAGS_CLAMPED},
};
// The class material of each model; the icon (model 2) has the image's own.
constexpr u32 NO_MATERIAL = MATS;
// NO_MATERIAL is one past the end of the materials array, so the icon's entry must not be used as
// an index; Paint picks the icon out first.
constexpr u32 MODEL_MATERIAL[GM_ITEMIMAGE_MODELS] = {MAT_BACKGROUND, MAT_KEYS,       NO_MATERIAL,
                                                     MAT_FRAME,      MAT_SMALL_MARK, MAT_LARGE_MARK,
                                                     MAT_DIGITS,     MAT_DIGITS,     MAT_DIGITS};

// Quad rectangles: position (x0, y0, x1, y1) and texture (u0, v0, u1, v1).
struct QuadArt {
    float pos[4];
    float tex[4];
};
// One texel less than the 52 x 64 plate cell each way. With the half-texel inset of SetCell the
// quad samples from 0.5 to 51.5 across, which keeps filtering off the neighbouring cell.
constexpr float CELL_U = 51.0f / 128.0f, CELL_V = 63.0f / 128.0f;
// Indexed by model. Positions are fractions of the square side that Paint scales by. Plate, key
// and digit quads cover the first cell of their sheet and are moved by SetCell; the two marks and
// the icon have their final texture coordinates here.
constexpr QuadArt QUADS[GM_ITEMIMAGE_MODELS] = {
    {{0, 0, 0.734375f, 1}, {0, 0, CELL_U, CELL_V}},
    {{0.34375f, -0.03125f, 0.84375f, 0.46875f}, {0, 0, 0.1875f, 0.1875f}},
    {{0, 0, 0.8125f, 1}, {0, 0, 0.8125f, 1}},
    {{0, 0, 0.734375f, 1}, {0, 0, CELL_U, CELL_V}},
    {{0.4375f, 0.0625f, 0.75f, 0.375f}, {0.78125f, 0.3125f, 0.9375f, 0.625f}},
    {{0.3125f, 0, 0.8125f, 0.5f}, {0, 0, 1, 1}},
    {{0, 0.625f, 0.3125f, 0.9375f}, {0, 0, 0.15625f, 0.3125f}},
    {{0.1875f, 0.625f, 0.5f, 0.9375f}, {0, 0, 0.15625f, 0.3125f}},
    {{0.375f, 0.625f, 0.6875f, 0.9375f}, {0, 0, 0.15625f, 0.3125f}},
};

// A sheet of W x H in cells of w x h; `inset` takes the cell half a texel inside.
struct Sheet {
    float w, h, cellW, cellH;
    bool inset;
};
constexpr Sheet PLATE_SHEET = {128, 128, 52, 64, true};
constexpr Sheet KEY_SHEET = {128, 128, 24, 24, false};
// Six columns fit into 128, so digits 0 to 5 fill the first row and 6 to 9 start the second. The
// small mark's quad reads the same file at column 5 of the second row.
constexpr Sheet DIGIT_SHEET = {128, 64, 20, 20, false};

// Two classes fill this: the image makes and frees the materials and quads, the placeholder makes
// and frees `loading`. `ready` speaks for the image's part alone.
struct ClassArt {
    bool ready;
    HGrMaterial materials[MATS];
    HGrGeoset quads[GM_ITEMIMAGE_MODELS];
    HandleRecord* loading;
};
ClassArt s_art = {};

u32 GameGeometry(u32 file) {
    return CompositeGetItemGeometry(file);
}
constexpr GmCtlItemImageWorld GAME_WORLD = {ItemCliGetItemInfo, ItemCliGetItemQuantity, GameGeometry};
GmCtlItemImageWorld s_world = GAME_WORLD;

// Position y grows upwards and texture v downwards, so the lower corners take the larger v.
HGrGeoset BuildQuad(const QuadArt& q) {
    struct Vertex {
        float x, y, z;
        float u, v;
    };
    const float* p = q.pos;
    const float* t = q.tex;
    const Vertex v[4] = {
        {p[0], p[1], 0, t[0], t[3]},
        {p[2], p[1], 0, t[2], t[3]},
        {p[0], p[3], 0, t[0], t[1]},
        {p[2], p[3], 0, t[2], t[1]},
    };
    // Both triangles share the diagonal from corner 1 to corner 2 and wind the same way.
    const u16 indices[6] = {0, 2, 1, 1, 2, 3};
    return GrGeosetCreate(4, QUAD_FORMAT, v, 6, indices, 0);
}

// A one-texture material whose texture coordinates pass through texture transform 0.
HGrMaterial BuildMaterial(HGrTexture texture, u32 stageFlags) {
    const u32 op = BLEND_OP, transform = 0;
    const i32 coords = 0;
    return GrMaterialCreate(1, &texture, &op, &stageFlags, &coords, &transform, MATERIAL_FLAGS, 0);
}

// Runs once per registration; a second run without a teardown would overwrite handles that are
// still open, hence the assertion.
void ClassSetUp() {
    ASSERT_MSG(!s_art.ready, "GmCtlItemImage: class resources made twice");
    for (u32 i = 0; i < MATS; ++i) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdStreamToName(MATERIAL_ART[i].file, 0, name);
        HGrTexture texture = GrTextureCreateFromFile(name, TEXTURE_FLAGS);
        s_art.materials[i] = BuildMaterial(texture, MATERIAL_ART[i].stageFlags);
        // The texture handle was needed only to build the material, and just the material is kept.
        HandleCloseSafe(texture);
    }
    for (u32 i = 0; i < GM_ITEMIMAGE_MODELS; ++i) s_art.quads[i] = BuildQuad(QUADS[i]);
    s_art.ready = true;
}

// A missing material is tolerated here, a missing quad is not. Handles are set to null so that a
// later set-up starts clean.
void ClassTearDown() {
    ASSERT_MSG(s_art.ready, "GmCtlItemImage: class resources freed twice");
    for (HGrMaterial& m : s_art.materials) {
        HandleCloseSafe(m);
        m = nullptr;
    }
    for (HGrGeoset& q : s_art.quads) {
        ASSERT_MSG(q, "GmCtlItemImage: class quad missing at teardown");
        HandleClose(q);
        q = nullptr;
    }
    s_art.ready = false;
}

// The item's file and flags word by kind; false when the item has none.
bool ItemArt(u32 kind, u32 id, u32* file, u32* flags) {
    // Callers have to rule out id 0 and other kinds beforehand, as Shows does. That leaves the
    // upgrade kind as the only one to reach the default case. On false the outputs are left as
    // they were.
    ASSERT_MSG(id && kind <= GM_ITEMIMAGE_KIND_PVP_UPGRADE, "GmCtlItemImage: an image file of no item");
    switch (kind) {
        case GM_ITEMIMAGE_KIND_ITEM: {
            const ItemCliItemInfo* info = s_world.itemInfo(id);
            // The item may have left the module since it was set, so a missing record is an
            // ordinary answer.
            if (!info) return false;
            *file = info->m_fileId;
            *flags = info->m_itemFlags;
            return true;
        }
        case GM_ITEMIMAGE_KIND_PVP_ITEM: {
            // Template indices come from owners that read them from codes and server records.
            if (id >= CONST_ITEM_PVP_COUNT) return false;
            const ConstItemPvp* t = ConstItemPvpGetItem(id);
            *file = t->id;
            *flags = t->flags;
            return true;
        }
        default: {
            if (id >= CONST_ITEM_PVP_MOD_COUNT) return false;
            const ConstItemPvpMod* t = ConstItemPvpGetMod(id);
            *file = t->id;
            *flags = t->flags;
            return true;
        }
    }
}

// File 0 counts as ready: there is nothing to wait for.
bool FileReady(u32 file) {
    return !file || FileIdStreamExists(nullptr, file, 0);
}

struct GmCtlItemImage : CtlInstanceBase {
    u32 flags = 0;
    u32 key = 0;
    // Owned by this image and made anew in each paint that shows an item, even when it only
    // duplicates the shared fixed icon.
    HGrMaterial iconMaterial = nullptr;
    // Made when first needed and kept between paints, except the icon model, which goes with its
    // material.
    HGrModel models[GM_ITEMIMAGE_MODELS] = {};
    // The sheet cell last set for each model. Drawing does not read it back; it serves the state
    // record for tests.
    u32 cells[GM_ITEMIMAGE_MODELS] = {};
    u32 alpha = 255;
    u32 item = 0;
    // The answer to a measure message, changed through CTL_ITEMIMAGE_SET_SIZE.
    float size[2] = {1.0f, 1.0f};
    u32 extra = 0;
    // GM_ITEMIMAGE_QUANTITY_OWN asks the item module for the count; another value overrides it.
    i32 quantity = GM_ITEMIMAGE_QUANTITY_OWN;
    u32 kind = GM_ITEMIMAGE_KIND_NONE;
    // Flags, extra, item and kind as given at creation. Later messages leave these alone.
    u32 created[4] = {};

    static void OnRegistered() { ClassSetUp(); }
    static void OnUnregistered() { ClassTearDown(); }
    void OnCreate(uptr value);
    void OnDestroy();
    void OnMeasure(FrameMeasure* m);
    u32 OnControl(const FrameMsg* msg, uptr value, uptr out);
    void OnMessage(const FrameMsg* msg, uptr value, uptr out);

    // The item as the paint and the tooltip see it: an item the module no longer knows, or a
    // template index beyond its table, shows as none.
    bool Shows() const {
        // Tested first because ItemArt asserts on a zero item or a kind beyond the last real one.
        if (!item || kind > GM_ITEMIMAGE_KIND_PVP_UPGRADE) return false;
        u32 file = 0, itemFlags = 0;
        return ItemArt(kind, item, &file, &itemFlags);
    }
    // An override wins for every kind. Without one, only a plain item still known to the module
    // has a count, and the rest give 0.
    u32 Quantity() const {
        if (quantity != GM_ITEMIMAGE_QUANTITY_OWN) return static_cast<u32>(quantity);
        if (kind != GM_ITEMIMAGE_KIND_ITEM || !item || !s_world.itemInfo(item)) return 0;
        return s_world.itemQuantity(item);
    }
    void DropContent() { FrameClearContentLayers(frameId, CONTENT_MASK); }
    void SetTooltip();
    void BuildIconMaterial();
    void Paint(const FrameRepaintedMsg* p);
    void SetCell(u32 model, const Sheet& sheet, u32 cell);
    void AddModel(u32 model, u32 layer) { FrameAddModels(frameId, 1, &models[model], layer); }
    // Paint calls this before choosing cells, so a model not given a cell in that paint reports
    // none.
    void ForgetCells() {
        for (u32& c : cells) c = GM_ITEMIMAGE_NO_CELL;
    }
};

void GmCtlItemImage::OnCreate(uptr value) {
    ForgetCells();
    // The message value points to a slot that holds the record's address, hence the double step.
    // Without a record the defaults stay, and item 0 is drawn as an empty plate and frame.
    const auto* r = value ? reinterpret_cast<const GmCtlItemImageCreate*>(*reinterpret_cast<const uptr*>(value))
                          : nullptr;
    if (!r) return;
    ASSERT_MSG(r->kind <= GM_ITEMIMAGE_KIND_NONE, "GmCtlItemImage: an item of no kind");
    flags = r->flags;
    extra = r->extra;
    item = r->item;
    kind = r->kind;
    created[0] = r->flags;
    created[1] = r->extra;
    created[2] = r->item;
    created[3] = r->kind;
}

// Closes only what the image owns. A fixed icon is held by a duplicated handle, so closing it here
// leaves the shared material in place.
void GmCtlItemImage::OnDestroy() {
    for (HGrModel& m : models) {
        HandleCloseSafe(m);
        m = nullptr;
    }
    HandleCloseSafe(iconMaterial);
    iconMaterial = nullptr;
}

void GmCtlItemImage::OnMeasure(FrameMeasure* m) {
    if (!m || !m->result) return;
    m->result[0] = size[0];
    m->result[1] = size[1];
}

// Picks the tooltip from item, kind and quantity as they are now, so it has to run after those
// fields change.
void GmCtlItemImage::SetTooltip() {
    if (flags & (GM_ITEMIMAGE_NO_TOOLTIP | GM_ITEMIMAGE_FAINT)) return;
    if (!Shows()) {
        FrameClearTooltip(frameId);
        return;
    }
    switch (kind) {
        case GM_ITEMIMAGE_KIND_ITEM:
            // An overridden count has to be passed along, so it takes the tooltip procedure with a
            // three-value record; otherwise the item alone is enough.
            if (quantity != GM_ITEMIMAGE_QUANTITY_OWN) {
                const GmTipItemPairParam p = {item, static_cast<u32>(quantity), TIP_MODE};
                FrameSetTooltip(frameId, TIP_STYLE, GmTipItemCountProc, reinterpret_cast<uptr>(&p), sizeof p);
            } else {
                const GmTipItemParam p = {item, TIP_MODE};
                FrameSetTooltip(frameId, TIP_STYLE, GmTipItemProc, reinterpret_cast<uptr>(&p), sizeof p);
            }
            break;
        case GM_ITEMIMAGE_KIND_PVP_ITEM:
        case GM_ITEMIMAGE_KIND_PVP_UPGRADE: {
            const GmTipItemParam p = {item, TIP_MODE};
            FrameSetTooltip(frameId, TIP_STYLE,
                            kind == GM_ITEMIMAGE_KIND_PVP_ITEM ? GmTipItemPvpProc : GmTipItemUnlockProc,
                            reinterpret_cast<uptr>(&p), sizeof p);
            break;
        }
        // Not reached after Shows, which is false for other kinds.
        default:
            return;
    }
    const float offset[2] = {0, 0};
    if (flags & GM_ITEMIMAGE_TIP_ANCHOR)
        FrameSetTooltipAnchor(frameId, 10, 5, offset);
    else
        FrameSetTooltipAnchor(frameId, 12, 3, offset);
}

// Paint closes the old material first; calling this with one still held would lose that handle.
// The item must pass Shows.
void GmCtlItemImage::BuildIconMaterial() {
    if (flags & GM_ITEMIMAGE_FIXED_ICON) {
        // A duplicate, so that Paint and OnDestroy can close the icon material the same way in
        // both cases.
        iconMaterial = HandleDuplicate(s_art.materials[MAT_FIXED_ICON]);
        return;
    }
    HGrTexture texture = nullptr;
    switch (kind) {
        case GM_ITEMIMAGE_KIND_ITEM:
            texture = UiGetItemIcon(item);
            break;
        case GM_ITEMIMAGE_KIND_PVP_ITEM:
            texture = UiGetPvpItemIcon(item, extra);
            break;
        default:
            texture = UiGetPvpUpgradeIcon(item);
            break;
    }
    ASSERT_MSG(texture, "GmCtlItemImage: no icon texture for the item");
    iconMaterial = BuildMaterial(texture, STAGE_FLAGS);
    HandleClose(texture);
}

// Needs the model to exist. The cell is split into column and row: on the 128 x 128 plate sheet
// two columns of 52 fit, so cell 3 is column 1, row 1, and the shift is 52/128 and 64/128 before
// the inset.
void GmCtlItemImage::SetCell(u32 model, const Sheet& sheet, u32 cell) {
    cells[model] = cell;
    const u32 columns = static_cast<u32>(sheet.w / sheet.cellW);
    float u = static_cast<float>(cell % columns) * sheet.cellW / sheet.w;
    float v = static_cast<float>(cell / columns) * sheet.cellH / sheet.h;
    // The divisor 128 holds for both directions because the plate sheet, the only inset one, is
    // 128 x 128.
    if (sheet.inset) {
        u += 0.5f / 128.0f;
        v += 0.5f / 128.0f;
    }
    GrTransPushIdentity(GR_TRANS_TEXTURE);
    GrTransPushScaleTranslate(GR_TRANS_TEXTURE, {1, 1, 1}, {u, v, 0});
    GrModelSetTexTransform(models[model], 0);
}

void GmCtlItemImage::Paint(const FrameRepaintedMsg* p) {
    if (!(p->mask & PAINT_BIT)) return;
    // 1. The icon follows the item and flags of this paint.
    HandleCloseSafe(models[GM_ITEMIMAGE_MODEL_ICON]);
    // The null makes the `make` step below build a new icon model; a model that is still set is
    // kept with its old material.
    models[GM_ITEMIMAGE_MODEL_ICON] = nullptr;
    HandleCloseSafe(iconMaterial);
    iconMaterial = nullptr;
    ForgetCells();
    const bool shows = Shows();
    // 2. The models still missing.
    auto make = [&](u32 i, HGrMaterial material) {
        // Class materials stay the same for the life of the class, so a model built earlier can be
        // reused. A null material leaves the model unmade.
        if (models[i] || !material) return;
        HandleRecord* quad = s_art.quads[i];
        models[i] = GrModelCreate(1, &quad);
        GrModelSetPartMaterial(models[i], 0, material);
        GrModelSetLayer(models[i], MODEL_LAYER);
    };
    make(GM_ITEMIMAGE_MODEL_BACKGROUND, s_art.materials[MAT_BACKGROUND]);
    // With no item only plate and frame are needed. Models from an earlier item may stay in the
    // array, but they are not added to a layer.
    if (!shows) {
        make(GM_ITEMIMAGE_MODEL_FRAME, s_art.materials[MAT_FRAME]);
    } else {
        BuildIconMaterial();
        // Starts after the background, made above. The icon is told apart by index because its
        // table entry is no valid material index.
        for (u32 i = 1; i < GM_ITEMIMAGE_MODELS; ++i)
            make(i, i == GM_ITEMIMAGE_MODEL_ICON ? iconMaterial : s_art.materials[MODEL_MATERIAL[i]]);
    }
    // 3. A square scale by the width.
    const float side = p->contentWidth * SQUARE;
    // Width alone sets both axes, so the picture stays square whatever the height: a content width
    // of 90 gives a side of 100. It is set in every paint since the width may have changed while
    // the models were kept.
    const GrMatrixRecord scale = {{side, 0, 0, 0, 0, side, 0, 0, 0, 0, 1, 0}, GR_MATRIX_SCALE};
    for (HGrModel m : models)
        if (m) GrModelSetTransform(m, 0, scale);
    // 4. Background.
    if (!(flags & GM_ITEMIMAGE_NO_BACKGROUND)) {
        // GM_ITEMIMAGE_BACKGROUND_2 goes before GM_ITEMIMAGE_VARIANT_3 when both are set.
        const u32 cell = (flags & GM_ITEMIMAGE_BACKGROUND_2) ? 2 : (flags & GM_ITEMIMAGE_VARIANT_3) ? 3 : 0;
        SetCell(GM_ITEMIMAGE_MODEL_BACKGROUND, PLATE_SHEET, cell);
        AddModel(GM_ITEMIMAGE_MODEL_BACKGROUND, LAYER_BACKGROUND);
    }
    // 5. Frame.
    const u32 frameCell = (flags & GM_ITEMIMAGE_VARIANT_3) ? 3
                          : (flags & GM_ITEMIMAGE_FAINT)   ? 2
                          : (flags & GM_ITEMIMAGE_FRAME_1) ? 1
                                                           : 0;
    // The frame has its own order: variant 3, then faint, then frame 1, then the plain cell 0. It
    // is added with or without an item.
    SetCell(GM_ITEMIMAGE_MODEL_FRAME, PLATE_SHEET, frameCell);
    AddModel(GM_ITEMIMAGE_MODEL_FRAME, LAYER_FRAME);
    // 6. Icon and mark.
    if (!shows) return;
    alpha = (flags & GM_ITEMIMAGE_FAINT) ? 192 : 255;
    GrModelSetAlpha(models[GM_ITEMIMAGE_MODEL_ICON], alpha);
    AddModel(GM_ITEMIMAGE_MODEL_ICON, LAYER_ICON);
    // At most one mark is shown, and the large one wins. Neither needs SetCell, since their quads
    // hold fixed texture coordinates.
    if (flags & GM_ITEMIMAGE_LARGE_MARK)
        AddModel(GM_ITEMIMAGE_MODEL_LARGE_MARK, LAYER_MARKS);
    else if (flags & GM_ITEMIMAGE_SMALL_MARK)
        AddModel(GM_ITEMIMAGE_MODEL_SMALL_MARK, LAYER_MARKS);
    // 7. Key glyph.
    if (key) {
        const u32 cell = GmCtlItemImageKeyCell(key);
        // A key without a glyph is left out, and the rest of the image is drawn as usual.
        if (cell != GM_ITEMIMAGE_NO_CELL) {
            SetCell(GM_ITEMIMAGE_MODEL_KEY, KEY_SHEET, cell);
            AddModel(GM_ITEMIMAGE_MODEL_KEY, LAYER_MARKS);
        }
    }
    // 8. Quantity: a stack of one (or none) shows no digits.
    if (flags & GM_ITEMIMAGE_QUANTITY) {
        // Digits fill the slots from the left, and the tests look at q itself, so inner and
        // closing zeros are kept: 205 draws 2, 0, 5 in three slots, 10 draws 1, 0 in two, and 7
        // uses the first slot alone.
        const u32 q = Quantity();
        u32 slot = GM_ITEMIMAGE_MODEL_DIGIT;
        auto digit = [&](u32 d) {
            SetCell(slot, DIGIT_SHEET, d);
            AddModel(slot, LAYER_DIGITS);
            ++slot;
        };
        if (q >= 100) digit(q / 100 % 10);
        if (q >= 10) digit(q / 10 % 10);
        if (q > 1) digit(q % 10);
    }
    // 9. The placeholder while the art is on its way.
    u32 file = 0, itemFlags = 0;
    // The result can be ignored because Shows has already found this item in the same paint.
    ItemArt(kind, item, &file, &itemFlags);
    if (kind == GM_ITEMIMAGE_KIND_ITEM && (itemFlags & ART_COMPOSITE)) {
        file = s_world.itemGeometry(file);
        // A result with any of these bits set is not taken as a file. Zero makes FileReady true,
        // so no placeholder is made.
        if (file & CPS_KEY_LOW) file = 0;
    }
    // The child test keeps one placeholder across repaints while the file is still missing.
    if (!FileReady(file) && !FrameGetChild(frameId, LOADING_CHILD)) {
        // The record lends the icon material; the placeholder duplicates the handle when it is
        // created, because the next paint closes this one.
        const GmCtlItemLoadingCreate r = {item, iconMaterial, kind};
        const u32 child =
            FrameCreate(frameId, LOADING_STYLE, LOADING_CHILD, GmCtlItemLoadingProc, reinterpret_cast<uptr>(&r), nullptr);
        FrameSetLayer(child, static_cast<i32>(LOADING_LAYER));
        FrameSetMouseFlags(child, 0, 0xFFFFFFFFu);
    }
}

u32 GmCtlItemImage::OnControl(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case CTL_ITEMIMAGE_GET_ITEM:
            *reinterpret_cast<u32*>(out) = item;
            return 0;
        case CTL_ITEMIMAGE_GET_QUANTITY:
            *reinterpret_cast<u32*>(out) = Quantity();
            return 0;
        case CTL_ITEMIMAGE_SET_QUANTITY: {
            const i32 q = static_cast<i32>(value);
            ASSERT_MSG(q == GM_ITEMIMAGE_QUANTITY_OWN || (q >= 0 && q <= GM_ITEMIMAGE_MAX_QUANTITY),
                       "GmCtlItemImage: quantity override out of range");
            quantity = q;
            // The count is part of the tooltip's record, so the tooltip has to be set again.
            SetTooltip();
            return 0;
        }
        case CTL_ITEMIMAGE_SET_FLAGS:
            flags = static_cast<u32>(value);
            // The new flags take effect in the paint that follows, which chooses cells, marks and
            // alpha from them.
            DropContent();
            return 0;
        case CTL_ITEMIMAGE_SET_KEY:
            key = static_cast<u32>(value);
            DropContent();
            return 0;
        case CTL_ITEMIMAGE_SET_ITEM: {
            const auto* r = reinterpret_cast<const GmCtlItemImageItem*>(value);
            ASSERT_MSG(r, "GmCtlItemImage: no item record");
            ASSERT_MSG(r->kind <= GM_ITEMIMAGE_KIND_NONE, "GmCtlItemImage: an item of no kind");
            extra = r->extra;
            item = r->item;
            kind = r->kind;
            // A PvP item beyond its table or without a file is stored as 0, so
            // CTL_ITEMIMAGE_GET_ITEM then answers 0 too.
            if (kind == GM_ITEMIMAGE_KIND_PVP_ITEM && item) {
                u32 file = 0, itemFlags = 0;
                if (!ItemArt(kind, item, &file, &itemFlags) || !file) item = 0;
            }
            DropContent();
            // An old placeholder polls for the item it was created with. It is removed here, and
            // the next paint makes one for the new item if its file is missing.
            if (const u32 child = FrameGetChild(frameId, LOADING_CHILD)) FrameDestroy(child);
            SetTooltip();
            return 0;
        }
        case CTL_ITEMIMAGE_SET_SIZE: {
            const auto* s = reinterpret_cast<const float*>(value);
            ASSERT_MSG(s, "GmCtlItemImage: no size");
            size[0] = s[0];
            size[1] = s[1];
            // The layout has to ask again through OnMeasure for the new size to count.
            FrameRelayout(frameId);
            return 0;
        }
        // The handles are copied out without duplication, so the reader must not close them or
        // keep them beyond the next paint.
        case STATE_FOR_TEST: {
            auto* s = reinterpret_cast<GmCtlItemImageState*>(out);
            *s = {};
            s->flags = flags;
            s->extra = extra;
            s->item = item;
            s->kind = kind;
            s->key = key;
            s->quantity = quantity;
            s->size[0] = size[0];
            s->size[1] = size[1];
            s->iconMaterial = iconMaterial;
            s->alpha = alpha;
            for (u32 i = 0; i < GM_ITEMIMAGE_MODELS; ++i) {
                s->models[i] = models[i];
                s->cells[i] = cells[i];
            }
            for (u32 i = 0; i < 4; ++i) s->created[i] = created[i];
            return 0;
        }
        default:
            return 0;
    }
}

void GmCtlItemImage::OnMessage(const FrameMsg* msg, uptr value, uptr) {
    switch (msg->code) {
        case FRAME_MSG_REPAINTED:
            Paint(reinterpret_cast<const FrameRepaintedMsg*>(value));
            return;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            // The file has arrived. Dropping the layers leads to a new paint, which builds the
            // icon again from the loaded art.
            if (n && n->childId == LOADING_CHILD && n->code == NOTIFY_READY) DropContent();
            return;
        }
        default:
            return;
    }
}

// ---- The loading placeholder ----

struct GmCtlItemLoading : CtlInstanceBase {
    u32 item = 0;
    // The placeholder's own handle, so it stays valid when the image closes its material in a
    // later paint.
    HGrMaterial material = nullptr;
    u32 kind = 0;

    // This art is made apart from the image's and has its own check, as the two classes are
    // registered separately.
    static void OnRegistered() {
        ASSERT_MSG(!s_art.loading, "GmCtlItemLoading: class art made twice");
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(GM_ITEMIMAGE_ART_LOADING, name);
        const u32 cell[2] = {56, 56}, image[2] = {64, 64};
        s_art.loading = FrameImageListCreateFromFile(19, 7, 410, cell, image, name, 1);
    }
    static void OnUnregistered() {
        ASSERT_MSG(s_art.loading, "GmCtlItemLoading: class art freed when absent");
        HandleClose(s_art.loading);
        s_art.loading = nullptr;
    }
    void OnCreate(uptr value) {
        const auto* r =
            value ? reinterpret_cast<const GmCtlItemLoadingCreate*>(*reinterpret_cast<const uptr*>(value)) : nullptr;
        // Stricter than the image's own creation: an empty image has no file to wait for, so a
        // record with item, kind and material is required.
        ASSERT_MSG(r && r->item && r->kind <= GM_ITEMIMAGE_KIND_PVP_UPGRADE && r->material,
                   "GmCtlItemLoading: no item, kind or material");
        item = r->item;
        kind = r->kind;
        material = HandleDuplicate(r->material);
        FrameSetTimer(frameId, 0, POLL_SECONDS);
    }
    void OnDestroy() {
        HandleCloseSafe(material);
        material = nullptr;
    }
    void OnMessage(const FrameMsg* msg, uptr value, uptr) {
        switch (msg->code) {
            case FRAME_MSG_TIMER:
                // Only timer 0 belongs to the polling.
                if (reinterpret_cast<const FrameTimerMsg*>(value)->id != 0) return;
                // An item gone meanwhile has nothing left to wait for.
                if (FileReady(GmCtlItemImageFile(kind, item))) {
                    // No new timer is set on this path, so polling ends with the one notification.
                    // The frame itself remains after the fade until the image gets another item or
                    // is destroyed.
                    FrameFade(frameId, 1, 1.0f, 0.0f, FADE_SECONDS);
                    FrameNotifyParent(frameId, NOTIFY_READY, 0, 0);
                } else {
                    // Armed again after each miss, so the file is looked for about ten times a
                    // second.
                    FrameSetTimer(frameId, 0, POLL_SECONDS);
                }
                return;
            case FRAME_MSG_REPAINTED: {
                const auto* p = reinterpret_cast<const FrameRepaintedMsg*>(value);
                if (p->mask & 1) FrameAddImageListItem(frameId, &p->content, s_art.loading, 0, 0, nullptr);
                return;
            }
            default:
                return;
        }
    }
};

}  // namespace

// Maps a key code to a cell of the five-column key sheet: 49 to 57 and 96 to 104 both give 0 to 8,
// 48 and 95 give 9, and 32 to 43 give 10 to 21. Key 43 is cell 21, which is row 4, column 1.
u32 GmCtlItemImageKeyCell(u32 key) {
    if (key >= 49 && key <= 57) return key - 49;
    if (key >= 96 && key <= 104) return key - 96;
    if (key == 48 || key == 95) return 9;
    if (key >= 32 && key <= 43) return key - 32 + 10;
    return GM_ITEMIMAGE_NO_CELL;
}

// Resolves the file by the same rule as the last step of Paint, so the placeholder waits for the
// file that Paint found missing. Zero means nothing to wait for. The id must not be 0 and the kind
// must be a real one, or ItemArt asserts.
u32 GmCtlItemImageFile(u32 kind, u32 id) {
    u32 file = 0, flags = 0;
    if (!ItemArt(kind, id, &file, &flags)) return 0;
    if (kind == GM_ITEMIMAGE_KIND_ITEM && (flags & ART_COMPOSITE)) {
        file = s_world.itemGeometry(file);
        if (file & CPS_KEY_LOW) return 0;
    }
    return file;
}

u32 GmCtlItemImageProc(const FrameMsg* msg, uptr value, uptr out) {
    // The object handles the message first and its result is the one returned; the default
    // procedure's result is dropped. The test code is held back because only this control knows
    // it.
    const u32 result = CtlInstanceProc<GmCtlItemImage>(msg, value, out);
    // The template hands control codes to the object alone; this control passes every message on.
    if (msg->code >= FRAME_MSG_USER && msg->code < 0x10000000u && msg->code != STATE_FOR_TEST)
        FrameDefaultProc(msg, value, out);
    return result;
}

u32 GmCtlItemLoadingProc(const FrameMsg* msg, uptr value, uptr out) {
    return CtlInstanceProc<GmCtlItemLoading>(msg, value, out);
}

void GmCtlItemImageSetWorldForTest(const GmCtlItemImageWorld* world) {
    // The table is copied, so the caller's record may go away afterwards, but its functions must
    // stay callable. Null brings back the game's own lookups.
    s_world = world ? *world : GAME_WORLD;
}

GmCtlItemImageState GmCtlItemImageStateOf(u32 frame) {
    GmCtlItemImageState s = {};
    // For frame 0 or one that is no longer valid the caller gets the zeroed record.
    if (frame && FrameIsValid(frame)) FrameSendMsg(frame, STATE_FOR_TEST, 0, reinterpret_cast<uptr>(&s));
    return s;
}

bool GmCtlItemImageClassReady() {
    return s_art.ready;
}

u32 GmCtlItemImageShownForTest(u32 frame) {
    return GmCtlItemImageStateOf(frame).item;
}

// Gives the creation values in the order flags, extra, item, kind, even after the image was given
// another item.
void GmCtlItemImageParamForTest(u32 frame, u32 out[4]) {
    const GmCtlItemImageState s = GmCtlItemImageStateOf(frame);
    for (u32 i = 0; i < 4; ++i) out[i] = s.created[i];
}
