// The colour picker and its swatches.
#include "Game/GmCtlColorPick.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgFmt.h"
#include "Text/ConstColor.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiFileIds.h"

namespace {

// The colour list and the swatch art share the image-list parameters.
constexpr u32 LIST_FORMAT = IMG_FMT_DXT3, LIST_BLEND = 7, LIST_FLAGS = 402;
constexpr u32 BLANK_FLAGS = 0x20;
constexpr u32 SWATCH_BASE_STYLE = 0x1C000;
constexpr u32 SWATCH_SELECTION_CHILD = 0;
constexpr i32 SWATCH_SELECTION_LAYER = 2;
constexpr u32 LAYER_COLOUR = 0, LAYER_ART = 1;
constexpr i32 SIBLING_EMPHASIS = 1, SIBLING_REST = 0;
// Tests read an object through a code past the table.
constexpr u32 STATE_FOR_TEST = 0xFFF0;

void GrAdjust(HandleRecord* texture, float mode, float v1, float v2, float v3, float v4) {
    GrTextureAdjustColor(texture, mode, v1, v2, v3, v4);
}
// Each recolouring in Fill goes through this pointer, so a test can see or replace the values
// without touching textures.
GmColorPickAdjustFn s_adjust = GrAdjust;

// The swatch art, made on the first install of the picker and closed when no picker lives.
HandleRecord* s_art = nullptr;

// Describes the art as one row of cells: 32 * 4 = 128 wide and 32 high.
void ArtMake() {
    ASSERT_MSG(!s_art, "GmCtlColorPick: the swatch art made twice");
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(UI_ART_COLOR_SWATCH.file, name);
    const u32 cell[2] = {GM_COLORSWATCH_CELL_SIZE, GM_COLORSWATCH_CELL_SIZE};
    const u32 image[2] = {GM_COLORSWATCH_CELL_SIZE * GM_COLORSWATCH_CELLS, GM_COLORSWATCH_CELL_SIZE};
    s_art = FrameImageListCreateFromFile(LIST_FORMAT, LIST_BLEND, LIST_FLAGS, cell, image, name, GM_COLORSWATCH_CELLS);
}

// Clearing the pointer lets a later ArtMake pass its check when the class is installed again.
void ArtClose() {
    HandleCloseSafe(s_art);
    s_art = nullptr;
}

// Colours come from windows that hold server values (dyes of items, packed tabard colours): every value
// resolves, an unknown dye to the neutral colour.
ConstColorTransform Resolve(u32 source, u32 colour) {
    // Any source other than GM_COLORPICK_SOURCE_BYTE is read as a dye.
    ConstColorTransform t{};
    if (source == GM_COLORPICK_SOURCE_BYTE)
        ConstColorFromByte(colour, &t);
    else
        ConstItemColorTryResolve(colour, CONST_ITEM_FLAG_DYED, 0, &t);
    return t;
}

// Swatch i is child i of the picker and draws cell cells[i] of the picker's own colour list.
// Creation, layout, selection and notifications all rely on the child id being the colour index.
// The number of swatches is fixed at creation; later only their colours and the selection change.
struct GmCtlColorPick : CtlInstanceBase {
    GmColorPickParam param = {};  // as created, for tests
    i32 selected = -1;
    u32 count = 0;
    HandleRecord* colours = nullptr;
    u32 firstBlank = 0;
    u32 source = 0;
    u32 rows = 1;
    Array<u32> cells;  // each swatch's cell of the colour list

    // The art belongs to the class, not to one picker: it is made and closed with the
    // registration, while each picker closes only its own colour list.
    static void OnRegistered() { ArtMake(); }
    static void OnUnregistered() { ArtClose(); }

    // Builds the empty colour list and the swatches, then lets Fill paint the cells and hand out
    // the art. Fill needs both the cells and the children, so it comes last.
    void OnCreate(uptr value) {
        const auto* p = value ? reinterpret_cast<const GmColorPickParam*>(*reinterpret_cast<const uptr*>(value)) : nullptr;
        ASSERT_MSG(p && p->rows >= 1 && (p->colours || !p->count), "GmCtlColorPick: a picker without its record");
        // Copies the record but not the colour array it points at; Fill reads that array before
        // creation ends.
        param = *p;
        count = p->count;
        firstBlank = p->firstBlank;
        source = p->source;
        rows = p->rows;
        colours = FrameImageListCreate(GM_COLORSWATCH_CELL_SIZE, GM_COLORSWATCH_CELL_SIZE, LIST_FORMAT, LIST_BLEND,
                                       LIST_FLAGS);
        for (u32 i = 0; i < count; ++i) {
            const u32 cell = FrameImageListAllocCell(colours);
            cells.Push(cell);
            // The child id is the colour index, and the creation parameter is the list cell that
            // the swatch will draw.
            FrameCreate(frameId, 0, i, GmCtlColorSwatchProc, cell, nullptr);
        }
        Fill(p->colours, p->selected);
    }
    void OnDestroy() {
        HandleCloseSafe(colours);
        colours = nullptr;
    }

    // Recolours the neutral swatch once per colour, writes each result into that swatch's cell and
    // moves the check mark to k. `values` must hold `count` entries. Used at creation and again
    // for new colours, so it must also cope with an older selection.
    void Fill(const u32* values, i32 k) {
        const u32 size[2] = {GM_COLORSWATCH_CELL_SIZE, GM_COLORSWATCH_CELL_SIZE};
        HandleRecord* neutral = GrTextureCreateBlank(LIST_FORMAT, size, 0, BLANK_FLAGS);
        float cellSize[2], offset[2];
        HandleRecord* artCell = FrameImageListGetTexture(s_art, GM_COLORSWATCH_CELL_NEUTRAL, cellSize, offset);
        const u32 origin[2] = {0, 0};
        // The cell's place inside its texture, as two corners: an offset of {96, 0} gives {96, 0,
        // 128, 32}.
        const u32 rect[4] = {static_cast<u32>(offset[0]), static_cast<u32>(offset[1]),
                             static_cast<u32>(offset[0]) + GM_COLORSWATCH_CELL_SIZE,
                             static_cast<u32>(offset[1]) + GM_COLORSWATCH_CELL_SIZE};
        // Without an art texture the neutral swatch stays as it was created. The handle from the
        // image list is closed here once its pixels are copied.
        if (artCell) {
            GrTextureBltRect(neutral, origin, artCell, rect, 0, 0);
            HandleClose(artCell);
        }
        // `selected` still holds the old index here. Unchecking comes before the loop, so choosing
        // the same index again leaves it checked.
        if (selected != -1) CtlBtnSetChecked(FrameGetChild(frameId, static_cast<u32>(selected)), 0);
        const u32 whole[4] = {0, 0, GM_COLORSWATCH_CELL_SIZE, GM_COLORSWATCH_CELL_SIZE};
        for (u32 i = 0; i < count; ++i) {
            const u32 swatch = FrameGetChild(frameId, i);
            // The adjustment changes the texture it is given, so each colour starts from a fresh
            // copy; otherwise every colour would build on the one before.
            HandleRecord* copy = GrTextureDuplicate(neutral);
            const ConstColorTransform t = Resolve(source, values[i]);
            s_adjust(copy, t.lightness, t.scale1, t.hueAngle, t.saturation, t.scale4);
            FrameImageListBlit(colours, cells[i], origin, copy, whole, 0, 0);
            HandleClose(copy);
            // Only swatch 0 can be blank. Its cell is still filled, but the flag keeps the swatch
            // from drawing it.
            const GmColorSwatchArt art = {s_art, colours, (i == 0 && firstBlank) ? 1u : 0u};
            // The record is a local: the swatch copies its fields while handling the message and
            // keeps no pointer to it.
            FrameSendMsg(swatch, GM_COLORSWATCH_SET_ART, reinterpret_cast<uptr>(&art), 0);
            // The sign is tested before the cast; -1 therefore matches no swatch.
            if (k >= 0 && static_cast<u32>(k) == i) CtlBtnSetChecked(swatch, 1);
        }
        selected = k;
        HandleClose(neutral);
    }

    // Places square swatches row by row. With 9 colours in 2 rows, perRow is (9 + 1) / 2 = 5; in a
    // content area of 160 by 64 the edge is min(160 / 5, 64) = 32, so five swatches sit at y = 32
    // and four at y = 0.
    void Layout(const FrameLayoutMsg* m) {
        const float w = m->contentWidth, h = m->contentHeight;
        // With no colours perRow would be 0 and the width would be divided by it. The negated
        // comparisons also turn away NaN sizes.
        if (!(w > 0) || !(h > 0) || !count) return;
        const u32 perRow = (count + rows - 1) / rows;
        const float e = w / static_cast<float>(perRow) < h ? w / static_cast<float>(perRow) : h;
        const float size[2] = {e, e};
        u32 index = 0;
        // Rows run downward from the top (frame y is upward).
        for (float y = h - e; index < count; y -= e)
            for (u32 column = 0; column < perRow && index < count; ++column, ++index) {
                const float pos[2] = {static_cast<float>(column) * e, y};
                FrameSetRect(FrameGetChild(frameId, index), pos, size);
            }
    }

    void OnMessage(const FrameMsg* msg, uptr value, uptr) {
        if (msg->code == FRAME_MSG_LAYOUT) {
            Layout(reinterpret_cast<const FrameLayoutMsg*>(value));
        } else if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            if (n && n->code == CTL_NOTIFY_MAIN) {
                // Set before the parent is told, so a parent that asks for the selection in its
                // handler gets the new index.
                selected = static_cast<i32>(n->childId);
                FrameNotifyParent(frameId, GM_COLORPICK_NOTIFY_CHOSEN, n->childId, 0);
            }
        }
    }

    u32 OnControl(const FrameMsg* msg, uptr value, uptr out) {
        switch (msg->code) {
            case CTL_COLORPICK_GET_SELECTION:
                if (out) *reinterpret_cast<i32*>(out) = selected;
                return 0;
            case CTL_COLORPICK_SELECT: {
                // The value is unsigned, so -1 fails this check; to clear the selection, send
                // CTL_COLORPICK_SET_COLORS with -1.
                ASSERT_MSG(value < count, "GmCtlColorPick: a selection past the colours");
                FrameSendMsg(FrameGetChild(frameId, static_cast<u32>(value)), CTL_BTN_ACTIVATE, 0, 0);
                // Set here as well, so the stored index does not depend on the button sending its
                // notification.
                selected = static_cast<i32>(value);
                return 0;
            }
            case STATE_FOR_TEST:
                *reinterpret_cast<GmColorPickParam*>(out) = param;
                return 0;
            case CTL_COLORPICK_SET_COLORS: {
                const auto* c = reinterpret_cast<const GmColorPickColors*>(value);
                // A null list is accepted only when the picker has no swatches, since Fill reads
                // one value for each of them.
                ASSERT_MSG(c && (c->colours || !count), "GmCtlColorPick: new colours without their list");
                Fill(c->colours, c->selected);
                return 0;
            }
            default:
                return FrameDefaultProc(msg, value, out);
        }
    }
};

// Paint works out from the button's state which scale the swatch should have, the time step moves
// the scale there, and the next Paint draws it. Both image lists are borrowed: the class owns the
// art and the picker owns the colours, so the swatch closes neither.
struct GmCtlColorSwatch : CtlInstanceBase {
    HandleRecord* art = nullptr;
    u32 cell = 0;
    HandleRecord* colours = nullptr;
    u32 blank = 0;
    // Scale and target start equal, so a new swatch does not move until Paint sets another target.
    float scale = GM_COLORSWATCH_SCALE_REST;
    float target = GM_COLORSWATCH_SCALE_REST;
    float velocity = 0;

    static void OnClassQuery(FrameClassQuery* q) { q->base = GmCtlColorSwatchBaseProc; }

    void OnCreate(uptr value) {
        // The value points at the parameter, as it does for the picker; here the parameter is the
        // cell number itself.
        cell = value ? static_cast<u32>(*reinterpret_cast<const uptr*>(value)) : 0;
        const u32 child = FrameCreate(frameId, 0, SWATCH_SELECTION_CHILD, UiCtlAnimSelectionProc, 0, nullptr);
        // Hidden until Paint finds the swatch checked or pressed.
        FrameShow(child, 0);
        FrameSetLayer(child, SWATCH_SELECTION_LAYER);
        FrameSetMouseFlags(child, 0, ~0u);
        // The growth runs on these time steps; without the subscription the scale would stay where
        // it started.
        FrameSubscribe(frameId, FRAME_MSG_TIME_STEP);
    }

    // Draws at the current scale, not at the target, so a change of state shows gradually over the
    // following steps.
    void Paint(const FrameRepaintedMsg* m) {
        if (!(m->mask & 1)) return;
        const u32 child = FrameGetChild(frameId, SWATCH_SELECTION_CHILD);
        bool emphasis;
        // Checked or pressed shows the selection child and grows the swatch; hover or focus only
        // grows it.
        if (CtlBtnIsChecked(frameId) || CtlBtnIsPressed(frameId)) {
            FrameShow(child, 1);
            emphasis = true;
        } else {
            FrameShow(child, 0);
            emphasis = FrameIsMouseOver(frameId) || FrameHasFocus(frameId);
        }
        target = emphasis ? GM_COLORSWATCH_SCALE_EMPHASIS : GM_COLORSWATCH_SCALE_REST;
        FrameSetLayer(frameId, emphasis ? SIBLING_EMPHASIS : SIBLING_REST);
        // Shrinks about the centre: a content width of 32 at scale 0.85 gives 27.2, with 2.4 left
        // free on either side.
        const float w = m->contentWidth * scale, h = m->contentHeight * scale;
        const float x = m->content.left + (m->contentWidth - w) / 2;
        const float y = m->content.bottom + (m->contentHeight - h) / 2;
        const FrameRect r = {x, y, x + w, y + h};
        // Both lists are null until the picker sends GM_COLORSWATCH_SET_ART, so an earlier paint
        // draws nothing.
        if (art)
            FrameAddImageListItem(frameId, &r, art, emphasis ? GM_COLORSWATCH_CELL_HIGHLIGHT : GM_COLORSWATCH_CELL_FRAME,
                                  LAYER_ART, nullptr);
        if (!blank && colours) FrameAddImageListItem(frameId, &r, colours, cell, LAYER_COLOUR, nullptr);
    }

    void OnMessage(const FrameMsg* msg, uptr value, uptr) {
        switch (msg->code) {
            case FRAME_MSG_REPAINTED:
                Paint(reinterpret_cast<const FrameRepaintedMsg*>(value));
                break;
            case FRAME_MSG_LAYOUT: {
                const auto* m = reinterpret_cast<const FrameLayoutMsg*>(value);
                const float pos[2] = {0, 0}, size[2] = {m->contentWidth, m->contentHeight};
                // The selection child fills the whole content area and does not follow the scale.
                FrameSetRect(FrameGetChild(frameId, SWATCH_SELECTION_CHILD), pos, size);
                break;
            }
            case FRAME_MSG_TIME_STEP:
                GmCtlColorSwatchStep(&scale, &velocity, target, *reinterpret_cast<const float*>(value));
                // Has the swatch drawn again at its new scale. Paint is also the one place that
                // sets the target, so changes of hover and press are picked up there.
                FrameClearContent(frameId);
                break;
            default:
                break;
        }
    }

    u32 OnControl(const FrameMsg* msg, uptr value, uptr out) {
        if (msg->code == STATE_FOR_TEST) {
            *reinterpret_cast<GmColorSwatchState*>(out) = {scale, target, velocity, cell, blank};
            return 0;
        }
        if (msg->code != GM_COLORSWATCH_SET_ART) return FrameDefaultProc(msg, value, out);
        const auto* a = reinterpret_cast<const GmColorSwatchArt*>(value);
        ASSERT_MSG(a, "GmCtlColorSwatch: art without its record");
        art = a->art;
        colours = a->colours;
        blank = a->blank;
        // The cell's pixels may have changed even when the pointers are the same, so the swatch is
        // redrawn in any case.
        FrameClearContent(frameId);
        return 0;
    }
};

}  // namespace

// The spring pulls a value to 0, so it is given the distance from the target: scale 0.85 with
// target 1.0 starts at -0.15, and as that nears 0 the scale nears 1.0. The caller must keep
// `velocity` from one step to the next.
void GmCtlColorSwatchStep(float* scale, float* velocity, float target, float dt) {
    float offset = *scale - target;
    UiCtlProgressSpringStep(&offset, velocity, dt, GM_COLORSWATCH_SMOOTHING);
    *scale = target + offset;
}

u32 GmCtlColorPickProc(const FrameMsg* msg, uptr value, uptr out) {
    return CtlInstanceProc<GmCtlColorPick>(msg, value, out);
}

u32 GmCtlColorSwatchProc(const FrameMsg* msg, uptr value, uptr out) {
    return CtlInstanceProc<GmCtlColorSwatch>(msg, value, out);
}

// Sits between the swatch and the plain button: it adds the style bits to those already set and
// names CtlBtnProc as the next base.
u32 GmCtlColorSwatchBaseProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY: {
            auto* q = reinterpret_cast<FrameClassQuery*>(value);
            *q->style |= SWATCH_BASE_STYLE;
            q->base = CtlBtnProc;
            q->baseParam = 0;  // the swatch's parameter is its cell, not a label
            return 0;
        }
        // The swatch paints itself: no button face and no insets.
        case FRAME_MSG_PAINT:
        // Returning without the default handler is what keeps the button from drawing its face or
        // setting insets.
        case FRAME_MSG_INSETS:
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

// The handler is checked first, because another kind of frame could give the test code a meaning
// of its own.
GmColorPickParam GmCtlColorPickParamForTest(u32 frame) {
    GmColorPickParam p = {};
    if (FrameIsValid(frame) && FrameHasHandler(frame, GmCtlColorPickProc))
        FrameSendMsg(frame, STATE_FOR_TEST, 0, reinterpret_cast<uptr>(&p));
    return p;
}

i32 GmCtlColorPickSelectedForTest(u32 frame) {
    // Stays -1 if the frame does not answer the message.
    i32 selected = -1;
    FrameSendMsg(frame, CTL_COLORPICK_GET_SELECTION, 0, reinterpret_cast<uptr>(&selected));
    return selected;
}

// Goes through the swatch button, so the stored index and the parent's notification come about by
// the picker's normal path.
void GmCtlColorPickClickForTest(u32 frame, u32 index) {
    FrameSendMsg(FrameGetChild(frame, index), CTL_BTN_ACTIVATE, 0, 0);
}

GmColorSwatchState GmCtlColorSwatchStateForTest(u32 swatch) {
    GmColorSwatchState s = {};
    if (FrameIsValid(swatch) && FrameHasHandler(swatch, GmCtlColorSwatchProc))
        FrameSendMsg(swatch, STATE_FOR_TEST, 0, reinterpret_cast<uptr>(&s));
    return s;
}

// Takes effect at the next Fill, so set it before creating a picker or sending it new colours.
void GmCtlColorPickSetAdjustForTest(GmColorPickAdjustFn adjust) {
    s_adjust = adjust ? adjust : GrAdjust;
}
