// The 24 x 24 picture of a start-menu entry: in every menu row and on its own as a screen shortcut
// that the player drags to a new place or back onto the start button.
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Game/Status/GmStartMenu.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Draws a start-menu entry's picture on top of a standard button and lets the player drag it.
// Creation stores the entry, takes a share of the one image list and sets the tooltip; destruction
// gives the share back. A press records where it began, a move far enough from there starts the
// drag, and the end of the drag tells the parent either the new position or that the icon was
// dropped on the button. Hover changes only clear the content, and the repaint that follows picks
// the cell from the button's current state.
constexpr UiSkinListSpec ART = {143781, {24, 24}, {256, 256}, 72, {3, 1, 0}};
constexpr u32 PAINT_LAYER = 5;
constexpr u32 STYLE_ADDED = 0x8000;
constexpr u32 CURSOR_HOVER = 134684, CURSOR_PLAIN = 8957, CURSOR_ACCEPT = 9075, CURSOR_REFUSED_NAMED = 89820;
constexpr u32 CURSOR_HOVER_SPOT[2] = {7, 14}, CURSOR_SPOT[2] = {0, 0};
constexpr float SIZE = 24, HALF = 12;
// Compared with the squared distance, so no root is needed: a drag starts 8 units from the press.
// A move of (6, 5) gives 61 and stays a click; (6, 6) gives 72 and drags.
constexpr float DRAG_DISTANCE_SQUARED = 64;
// The drag model's material and colour.
constexpr u32 DRAG_OP = 7, DRAG_STAGE = 18, DRAG_MATERIAL_FLAGS = 992, DRAG_SORT = 9;
constexpr u32 DRAG_COLOUR = 0x80808080u;
constexpr float DRAG_SHRINK = 7.0f / 8.0f;
constexpr u32 DRAG_MODEL_LAYER = 6;
// Tooltip anchor sides.
constexpr u32 TIP_LEFT = 2, TIP_RIGHT = 4;

// One per frame, allocated on creation and freed on destruction, with its address held in the
// frame's instance slot.
struct Icon {
    // Where button 0 last went down; read only while that button is held.
    float down[2];
    // Set when a drag starts and cleared only by the next press of button 0, so one press starts
    // at most one drag.
    bool dragging;
    u32 frame;
    // Hover lent by another frame through GM_START_ICON_SET_HOVER, so the picture can light up
    // without the mouse over it.
    bool externalHover;
    // First of the entry's four neighbouring cells: plain, hovered, pressed, and both.
    u32 firstCell;
    u32 entry;
    // Owns the text the tooltip points at, so it must live as long as the frame.
    TextWordArray tip;
};

// One image list for every icon: the first takes it, the last lets it go.
UiSkinList s_art = {};
// Number of live icons holding the art; the list is open exactly while this is above zero.
u32 s_artUses = 0;

void TakeArt() {
    // The count goes up on every call, but only the step from 0 to 1 goes on to create the list.
    if (s_artUses++) return;
    ASSERT_MSG(!s_art.list, "GmStartMenuIcon: the art exists already");
    UiSkinListCreate(&s_art, ART, nullptr, 0);
}

void ReleaseArt() {
    ASSERT_MSG(s_artUses && s_art.list, "GmStartMenuIcon: the art is missing");
    // Only the step to 0 closes the list. The assertion in TakeArt expects the list to be null
    // again after that.
    if (--s_artUses) return;
    UiSkinListClose(&s_art);
}

uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}

void SetCursor(u32 frame, u32 file, const u32 spot[2]) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(file, name);
    FrameSetCursorImage(frame, name, spot);
}

void SetNamedCursor(u32 frame, u32 file) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(file, name);
    FrameSetCursorByName(frame, name);
}

// Hover adds 1 and pressed adds 2. For icon group 2 the first cell is 8, so a hovered and pressed
// icon shows cell 11. Mouse, keyboard focus and lent hover all count as hover.
u32 CellOf(const Icon* o) {
    u32 pressed = 0;
    FrameSendMsg(o->frame, CTL_BTN_IS_PRESSED, 0, Addr(&pressed));
    const bool hovered = FrameIsMouseOver(o->frame) || FrameGetFocus() == o->frame || o->externalHover;
    return o->firstCell + (hovered ? 1 : 0) + (pressed ? 2 : 0);
}

void Paint(const Icon* o, const FrameRepaintedMsg* p) {
    // Other layers repaint through the same message, so anything without bit 5 (0x20) in the mask
    // is left alone.
    if (!p || !(p->mask & (1u << PAINT_LAYER)) || !s_art.list) return;
    // The picture is wider than the button: 8/7 of its width, 3 units below its bottom.
    const FrameRect r = {0, -3, p->contentWidth * 8.0f / 7.0f, p->contentHeight};
    UiSkinCell(o->frame, &r, s_art, CellOf(o), PAINT_LAYER, nullptr);
}

void Create(Icon* o, u32 style, u32 entry) {
    ASSERT_MSG(entry < GM_START_MENU_ENTRIES, "GmStartMenuIcon: no such entry");
    FrameSetMouseFlags(o->frame, FRAME_MOUSE_DROP, 0);
    // Paired with the one ReleaseArt on destruction; a second call here would keep the list open
    // for good.
    TakeArt();
    o->entry = entry;
    o->firstCell = GmStartMenuTable[entry].iconGroup * 4;
    if (!(style & GM_START_ICON_STYLE_NO_TIP)) {
        // The tooltip keeps a pointer: the title lives in the icon, not in the thread's scratch.
        const TextWord* title = GmStartMenuGetTitle(entry);
        o->tip.Append(title, TextGetLength(title));
        const UiTipParam param{o->tip.Data()};
        FrameSetTooltip(o->frame, 0, UiTipProc, Addr(&param), sizeof param);
    }
}

void StartDrag(Icon* o) {
    const float box[4] = {SIZE, SIZE, HALF, HALF};
    // The box is the picture's size followed by the hot spot, which puts the pointer at the middle
    // of the dragged picture.
    HGrModel model = GmStartMenuIconBuildDragModel(o->firstCell, box);
    const float size[2] = {SIZE, SIZE}, hot[2] = {HALF, HALF};
    FrameCreateCursorFrame(0, CtlDragModelProc, Addr(&model), size, hot);
    // The cursor frame has been created from the model by now, so this reference is dropped; a
    // model that could not be built is null and has nothing to close.
    if (model) HandleClose(model);
    const u32 entry = o->entry;
    // The kind marks the payload as an entry index; the drag-over case accepts no other kind.
    FrameBeginDrag(o->frame, 0, 0, GM_START_DRAG_ICON, &entry, sizeof entry);
    o->dragging = true;
}

void DragEnded(const Icon* o, const FrameDragMsg* m) {
    // Comes before the null test, so the drag picture disappears however the drag ended.
    FrameDestroyCursorFrame();
    if (!m) return;
    if (m->accept == GM_START_DROP_ICON) {
        const u32 parent = FrameGetParent(o->frame);
        // The pointer held the picture by its middle, so half the size is taken off to get its
        // corner: a drop at (30, 20) gives (18, 8). The point is then mapped into the parent's
        // space; without a parent it stays local.
        const float local[2] = {m->x - HALF, m->y - HALF};
        float point[2] = {local[0], local[1]};
        if (parent) FrameMapPoint(point, o->frame, local, parent);
        FrameNotifyParent(o->frame, GM_START_NOTIFY_ICON_MOVED, o->entry, Addr(point));
    } else if (m->accept == GM_START_DROP_BUTTON) {
        FrameNotifyParent(o->frame, GM_START_NOTIFY_DROPPED, o->entry, 0);
    }
}

// Accept code 0 means nothing under the pointer takes the icon. Codes other than 0 and the two
// start-menu ones leave the cursor as it is.
void DragMoved(const Icon* o, const FrameDragMsg* m) {
    if (!m) return;
    if (m->accept == GM_START_DROP_BUTTON || m->accept == GM_START_DROP_ICON) {
        SetCursor(o->frame, CURSOR_ACCEPT, CURSOR_SPOT);
    } else if (m->accept == 0) {
        SetCursor(o->frame, CURSOR_PLAIN, CURSOR_SPOT);
        SetNamedCursor(o->frame, CURSOR_REFUSED_NAMED);
    }
}

// The tooltip opens toward the middle of the screen.
void AnchorTip(const Icon* o, const FrameRectMsg* r) {
    if (!r) return;
    const float centre[2] = {r->x + r->width * 0.5f, r->y + r->height * 0.5f};
    float root[2] = {centre[0], centre[1]};
    if (const u32 parent = FrameGetParent(o->frame)) FrameMapPoint(root, parent, centre, 0);
    float screen[2] = {0, 0};
    FrameGetGeometry(0, nullptr, nullptr, screen, nullptr);
    const float offset[2] = {0, 0};
    // With a screen 1024 wide, an icon centred at 300 is left of 512 and takes the right-hand
    // anchor; one at exactly 512 takes the left.
    if (root[0] < screen[0] * 0.5f)
        FrameSetTooltipAnchor(o->frame, TIP_RIGHT, TIP_LEFT, offset);
    else
        FrameSetTooltipAnchor(o->frame, TIP_LEFT, TIP_RIGHT, offset);
}

Icon* ObjectOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<Icon*>(*msg->instance) : nullptr;
}

}  // namespace

// Returns a textured quad that the caller must close, or null without art, texture or material.
// The art exists only while some icon is alive, so a call with none gives null.
HGrModel GmStartMenuIconBuildDragModel(u32 firstCell, const float box[4]) {
    ASSERT(box);
    if (!s_art.list) return nullptr;
    float size[2] = {0, 0}, origin[2] = {0, 0};
    HandleRecord* texture = FrameImageListGetTexture(s_art.list, firstCell, size, origin);
    if (!texture) return nullptr;
    // Keeps 7/8 of the cell each way, the counterpart of the 8/7 stretch in Paint, so the dragged
    // picture matches the scale of the painted one.
    size[0] *= DRAG_SHRINK;
    size[1] *= DRAG_SHRINK;
    const u32 op = DRAG_OP, stage = DRAG_STAGE;
    HandleRecord* material =
        GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, DRAG_MATERIAL_FLAGS, DRAG_SORT);
    // Closed before the material is checked, so the failure path drops the texture too.
    HandleClose(texture);
    if (!material) return nullptr;
    struct Vertex {
        float x, y, z, u, v;
    };
    const float w = box[0], h = box[1];
    const float u0 = origin[0], v0 = origin[1], u1 = origin[0] + size[0], v1 = origin[1] + size[1];
    // Texture v runs against y: the lower corners take v1 and the upper ones v0, which keeps the
    // picture upright.
    const Vertex v[4] = {{0, 0, 0, u0, v1}, {w, 0, 0, u1, v1}, {0, h, 0, u0, v0}, {w, h, 0, u1, v0}};
    // Two triangles share the diagonal from 1 to 2 and wind the same way; turning only one round
    // would make them face opposite sides.
    const u16 indices[6] = {0, 2, 1, 1, 2, 3};
    HandleRecord* quad = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEX0, v, 6, indices, 0);
    const HGrModel model = GrModelCreate(1, &quad);
    HandleClose(quad);
    GrModelSetPartMaterial(model, 0, material);
    HandleClose(material);
    GrModelSetLayer(model, DRAG_MODEL_LAYER);
    const u32 colour = DRAG_COLOUR;
    GrModelSetPartColor(model, 0, &colour);
    // Moves the hot spot to the origin: a 24 by 24 box with hot spot (12, 12) then spans -12 to 12
    // both ways.
    const GrMatrixRecord shift = {{1, 0, 0, -box[2], 0, 1, 0, -box[3], 0, 0, 1, 0}, 0};
    GrModelSetTransform(model, 0, shift);
    return model;
}

u32 GmStartMenuIconArtUsesForTest() {
    return s_artUses;
}

// Works in two passes. The first handles messages that need no object or that make or free it; the
// second needs a live object and otherwise leaves the message to the default procedure.
u32 GmStartMenuIconProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            if (auto* q = reinterpret_cast<FrameClassQuery*>(value)) {
                // The creation parameter is the entry, not a label for the button beneath.
                q->base = UiCtlBtnProc;
                q->baseParam = 0;
                if (q->style) *q->style |= STYLE_ADDED;
            }
            return 0;
        // Answered here so the button beneath does not handle them; the picture is drawn on
        // FRAME_MSG_REPAINTED instead.
        case FRAME_MSG_PAINT:
        case FRAME_MSG_INSETS:
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_MSG(!ObjectOf(msg), "GmStartMenuIcon: a second object for the frame");
            auto* o = ::new (MEM_ALLOC(sizeof(Icon), 0)) Icon{};
            o->frame = frame;
            o->entry = GM_START_MENU_NONE;
            *msg->instance = Addr(o);
            // The value is the address of the parameter, not the entry itself.
            const uptr entry = value ? *reinterpret_cast<const uptr*>(value) : GM_START_MENU_NONE;
            Create(o, msg->style, static_cast<u32>(entry));
            break;
        }
        case FRAME_MSG_DESTROY: {
            Icon* o = ObjectOf(msg);
            if (!o) break;
            ReleaseArt();
            // The object was built with placement new, so its destructor is called by hand to free
            // the title before the memory goes.
            o->~Icon();
            MemFree(o);
            *msg->instance = 0;
            break;
        }
        default:
            break;
    }
    Icon* o = ObjectOf(msg);
    // Creation and destruction still go on to the base button. By then the icon's object exists in
    // the first case and is gone in the second.
    if (!o || msg->code == FRAME_MSG_CREATE || msg->code == FRAME_MSG_DESTROY)
        return FrameDefaultProc(msg, value, out);
    switch (msg->code) {
        case FRAME_MSG_REPAINTED:
            Paint(o, reinterpret_cast<const FrameRepaintedMsg*>(value));
            return 0;
        case FRAME_MSG_MOUSE_DOWN:
            if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(value); m && m->button == 0) {
                o->down[0] = m->x;
                o->down[1] = m->y;
                o->dragging = false;
            }
            break;
        case FRAME_MSG_HOVER:
            if (msg->style & GM_START_ICON_STYLE_CURSOR) {
                if (value)
                    SetCursor(frame, CURSOR_HOVER, CURSOR_HOVER_SPOT);
                else
                    SetCursor(frame, CURSOR_PLAIN, CURSOR_SPOT);
            }
            FrameNotifyParent(frame, GM_START_NOTIFY_HOVER, value, 0);
            // Clearing the content brings a repaint, which is when CellOf sees the new hover
            // state.
            FrameClearContent(frame);
            break;
        case FRAME_MSG_DRAG_END:
            DragEnded(o, reinterpret_cast<const FrameDragMsg*>(value));
            return 0;
        case FRAME_MSG_DRAG_MOVE:
            DragMoved(o, reinterpret_cast<const FrameDragMsg*>(value));
            return 0;
        case FRAME_MSG_DRAG_OVER:
            // Here accept is the address of the answer to fill in, while in the drag-move and
            // drag-end cases it is the answer itself.
            if (const auto* m = reinterpret_cast<const FrameDragMsg*>(value);
                m && m->kind == GM_START_DRAG_ICON && m->accept)
                *reinterpret_cast<i32*>(m->accept) = GM_START_DROP_ICON;
            return 0;
        case FRAME_MSG_MOUSE_MOVE:
            if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
                m && !o->dragging && FrameIsButtonDown(0)) {
                const float dx = m->x - o->down[0], dy = m->y - o->down[1];
                if (dx * dx + dy * dy >= DRAG_DISTANCE_SQUARED) StartDrag(o);
            }
            break;
        case FRAME_MSG_RECT_CHANGED:
            AnchorTip(o, reinterpret_cast<const FrameRectMsg*>(value));
            break;
        case FRAME_MSG_MEASURE:
            if (const auto* m = reinterpret_cast<const FrameMeasure*>(value); m && m->result) {
                m->result[0] = SIZE;
                m->result[1] = SIZE;
            }
            return 0;
        // The model handed out belongs to the sender, who must close it.
        case GM_START_ICON_GET_DRAG_MODEL:
            if (out && value)
                *reinterpret_cast<HGrModel*>(out) =
                    GmStartMenuIconBuildDragModel(o->firstCell, reinterpret_cast<const float*>(value));
            return 0;
        case GM_START_ICON_SET_HOVER:
            o->externalHover = value != 0;
            FrameClearContent(frame);
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
