// The item image: one item as a framed icon (background plate, icon art, frame, optional marks, a
// bound-key glyph and a stack quantity in digits) with the item tooltip. Owners set it up with a
// creation record and the control messages below; clicks and drops stay with the owning window.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrModel.h"
#include "Ui/UiFileIds.h"

struct ItemCliItemInfo;

u32 GmCtlItemImageProc(const FrameMsg* msg, uptr value, uptr out);
// Child 0 while the item's image file is still missing: polls for it and fades out once it lies in
// the archive, telling the image (notification 6) to paint again.
u32 GmCtlItemLoadingProc(const FrameMsg* msg, uptr value, uptr out);

enum : u32 {
    CTL_ITEMIMAGE_GET_ITEM = 64,      // out: u32* item id
    CTL_ITEMIMAGE_GET_QUANTITY = 65,  // out: u32* quantity
    CTL_ITEMIMAGE_SET_QUANTITY = 66,  // value: override 0..250, or -1 for the item's own
    CTL_ITEMIMAGE_SET_FLAGS = 67,     // value: GM_ITEMIMAGE_* flags
    CTL_ITEMIMAGE_SET_KEY = 68,       // value: key index (0 none)
    CTL_ITEMIMAGE_SET_ITEM = 69,      // value: const GmCtlItemImageItem*
    CTL_ITEMIMAGE_SET_SIZE = 70,      // value: const float[2] measured size
};

enum : u32 {
    GM_ITEMIMAGE_NO_BACKGROUND = 0x3,  // either bit
    GM_ITEMIMAGE_VARIANT_3 = 0x4,      // background and frame variant 3
    GM_ITEMIMAGE_FAINT = 0x8,          // frame variant 2, icon at alpha 192, no tooltip
    GM_ITEMIMAGE_QUANTITY = 0x20,
    GM_ITEMIMAGE_SMALL_MARK = 0x40,
    GM_ITEMIMAGE_LARGE_MARK = 0x80,  // wins over the small one
    GM_ITEMIMAGE_TIP_ANCHOR = 0x100,  // tooltip anchor (10, 5) instead of (12, 3)
    GM_ITEMIMAGE_FIXED_ICON = 0x200,
    GM_ITEMIMAGE_NO_TOOLTIP = 0x400,
    GM_ITEMIMAGE_FRAME_1 = 0x800,
    GM_ITEMIMAGE_BACKGROUND_2 = 0x1000,  // wins over VARIANT_3 for the background
};

enum : u32 {
    GM_ITEMIMAGE_KIND_ITEM = 0,
    GM_ITEMIMAGE_KIND_PVP_ITEM = 1,     // item id: a PvP item template index, extra: its variant
    GM_ITEMIMAGE_KIND_PVP_UPGRADE = 2,  // item id: a PvP upgrade template index
    GM_ITEMIMAGE_KIND_NONE = 3,
};

inline constexpr i32 GM_ITEMIMAGE_QUANTITY_OWN = -1;
inline constexpr i32 GM_ITEMIMAGE_MAX_QUANTITY = 250;
inline constexpr u32 GM_ITEMIMAGE_MODELS = 9;
inline constexpr u32 GM_ITEMIMAGE_NO_CELL = 0xFFFFFFFFu;

// Models: 0 background, 1 key glyph, 2 icon, 3 frame, 4 small mark, 5 large mark, 6..8 digits.
enum : u32 {
    GM_ITEMIMAGE_MODEL_BACKGROUND = 0,
    GM_ITEMIMAGE_MODEL_KEY = 1,
    GM_ITEMIMAGE_MODEL_ICON = 2,
    GM_ITEMIMAGE_MODEL_FRAME = 3,
    GM_ITEMIMAGE_MODEL_SMALL_MARK = 4,
    GM_ITEMIMAGE_MODEL_LARGE_MARK = 5,
    GM_ITEMIMAGE_MODEL_DIGIT = 6,
};

// The art of the class materials and the loading child's image list.
enum : u32 {
    GM_ITEMIMAGE_ART_BACKGROUND = UI_ART_ITEM_BACKGROUNDS,
    GM_ITEMIMAGE_ART_MARKS = UI_ART_ITEM_MARKS,  // also the digits
    GM_ITEMIMAGE_ART_KEYS = UI_ART_ITEM_KEYS,
    GM_ITEMIMAGE_ART_FIXED_ICON = UI_ART_ITEM_FIXED_ICON,
    GM_ITEMIMAGE_ART_LARGE_MARK = UI_ART_ITEM_LARGE_MARK,
    GM_ITEMIMAGE_ART_FRAME = UI_ART_ITEM_FRAMES,
    GM_ITEMIMAGE_ART_LOADING = 257172,  // served with the skill image's overlays
};

// Creation parameter (may be null: no item, kind none).
struct GmCtlItemImageCreate {
    u32 flags;
    u32 extra;
    u32 item;
    u32 kind;
};
// Value of CTL_ITEMIMAGE_SET_ITEM.
struct GmCtlItemImageItem {
    u32 extra;
    u32 item;
    u32 kind;
};
// Creation parameter of the loading child.
struct GmCtlItemLoadingCreate {
    u32 item;
    HGrMaterial material;
    u32 kind;
};

// The glyph cell of a key index of the frame system's key map, or GM_ITEMIMAGE_NO_CELL.
u32 GmCtlItemImageKeyCell(u32 key);
// The image file of an item (kind 0..2, id non-zero), 0 when it has none.
u32 GmCtlItemImageFile(u32 kind, u32 id);

// What the image reads of the item module and the player's composite; tests replace it (null
// restores the game's own).
struct GmCtlItemImageWorld {
    const ItemCliItemInfo* (*itemInfo)(u32 item);  // null for an unknown item
    u32 (*itemQuantity)(u32 item);                 // asked only of a known item
    u32 (*itemGeometry)(u32 file);                 // the player's geometry of a composite file
};
void GmCtlItemImageSetWorldForTest(const GmCtlItemImageWorld* world);

// Tests: the image's state after its last paint.
struct GmCtlItemImageState {
    u32 flags;
    u32 extra;
    u32 item;
    u32 kind;
    u32 key;
    i32 quantity;  // the override
    float size[2];
    HGrMaterial iconMaterial;
    HGrModel models[GM_ITEMIMAGE_MODELS];
    u32 cells[GM_ITEMIMAGE_MODELS];  // sheet cell chosen at paint, GM_ITEMIMAGE_NO_CELL for none
    u32 alpha;                       // of the icon
    u32 created[4];                  // the creation record as given (zeros without one)
};
GmCtlItemImageState GmCtlItemImageStateOf(u32 frame);
bool GmCtlItemImageClassReady();
// The item the image shows (0 none) and the creation record as given, zeros for any other frame.
u32 GmCtlItemImageShownForTest(u32 frame);
void GmCtlItemImageParamForTest(u32 frame, u32 out[4]);
