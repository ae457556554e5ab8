// The image-list control: one cell of an image list drawn over the whole frame.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"

namespace {

// Each instance holds its own duplicate of an image-list handle and a cell index, and paints that
// cell across the content area. CtlImageListProc makes and frees the instance and hands the
// control's own messages to Control; the functions at the end wrap those messages for callers. A
// change of list or cell only clears the picture layer: the cell is added again when a repaint
// message arrives with that layer in its mask. Without a list, or with cell -1, nothing is drawn
// and the measured size is zero.
constexpr u32 PICTURE_LAYER_MASK = 1u << CTL_LAYER_PICTURE;

struct ImageListInst {
    u32 frame;
    HandleRecord* list;
    i32 cell;
};

ImageListInst* InstOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<ImageListInst*>(*msg->instance) : nullptr;
}

void Rebuild(u32 frame) {
    FrameClearContentLayers(frame, PICTURE_LAYER_MASK);
}

// The new list is duplicated before the old one is closed, so setting the list already held does
// not close it first.
void Set(ImageListInst* t, const CtlImageListCell* c) {
    if (!c->list) EdErrorAssert("", "CtlImageList", 84);
    HandleRecord* kept = HandleDuplicate(c->list);
    HandleCloseSafe(t->list);
    t->list = kept;
    t->cell = c->cell;
    Rebuild(t->frame);
}

void Control(const FrameMsg* msg, ImageListInst* t, uptr value, uptr out) {
    switch (msg->code) {
        case CTL_IMAGELIST_GET: {
            if (!out) EdErrorAssert("", "CtlImageList", 63);
            auto* c = reinterpret_cast<CtlImageListCell*>(out);
            // Duplicated so that the receiver's handle stays usable after this control changes its
            // list or is destroyed.
            c->list = t->list ? HandleDuplicate(t->list) : nullptr;
            c->cell = t->cell;
            break;
        }
        case CTL_IMAGELIST_GET_CELL:
            if (!out) EdErrorAssert("", "CtlImageList", 76);
            *reinterpret_cast<i32*>(out) = t->cell;
            break;
        case CTL_IMAGELIST_SET_CELL:
            // A cell index only means something within a list, so the list has to be set first.
            if (!t->list) EdErrorAssert("", "CtlImageList", 95);
            t->cell = static_cast<i32>(value);
            Rebuild(t->frame);
            break;
        case CTL_IMAGELIST_SET:
            ASSERT(value);
            Set(t, reinterpret_cast<const CtlImageListCell*>(value));
            break;
        default:
            break;
    }
}

}  // namespace

u32 CtlImageListProc(const FrameMsg* msg, uptr value, uptr out) {
    ImageListInst* t = InstOf(msg);
    switch (msg->code) {
        case FRAME_MSG_REPAINTED: {
            const auto* paint = reinterpret_cast<const FrameRepaintedMsg*>(value);
            if (t && t->list && t->cell != -1 && (paint->mask & PICTURE_LAYER_MASK)) {
                const FrameRect rect = {0, 0, paint->contentWidth, paint->contentHeight};
                FrameAddImageListItem(msg->frameId, &rect, t->list, static_cast<u32>(t->cell),
                                      CTL_LAYER_PICTURE, nullptr);
            }
            break;
        }
        case FRAME_MSG_CREATE: {
            if (*msg->instance) EdErrorAssert("", "CtlImageList", 150);
            // The fields are written before Set runs, because Set reads both t->list and t->frame.
            auto* inst = static_cast<ImageListInst*>(MEM_ALLOC(sizeof(ImageListInst), 0));
            *inst = {msg->frameId, nullptr, -1};
            *msg->instance = reinterpret_cast<uptr>(inst);
            FrameSetMouseFlags(msg->frameId, 0, 0xFFFFFFFFu);
            // value points to the creation parameter, not to the cell record itself. A zero
            // parameter makes an empty control that CTL_IMAGELIST_SET can fill later.
            const uptr param = *reinterpret_cast<const uptr*>(value);
            if (param) Set(inst, reinterpret_cast<const CtlImageListCell*>(param));
            break;
        }
        case FRAME_MSG_DESTROY:
            if (!t) EdErrorAssert("", "CtlImageList", 156);
            HandleCloseSafe(t->list);
            MemFree(t);
            *msg->instance = 0;
            break;
        case FRAME_MSG_MEASURE: {
            // Written after the default size below.
            const u32 result = FrameDefaultProc(msg, value, out);
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            m->result[0] = m->result[1] = 0;
            if (t && t->list && t->cell != -1) FrameImageListGetCellSize(t->list, m->result);
            return result;
        }
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_HOVER:
        case FRAME_MSG_DRAG_END:
            CtlImgNotifyMouse(msg, value);
            break;
        default:
            // The range test needs the control's message codes to run without a gap from GET to
            // SET; a code added outside it would not reach Control.
            if (msg->code >= CTL_IMAGELIST_GET && msg->code <= CTL_IMAGELIST_SET) {
                ASSERT(t);
                Control(msg, t, value, out);
            }
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Either output may be null. A list returned here is a duplicate that the caller owns and must
// close; when no list is asked for, it is closed here instead.
void CtlImageListGet(u32 frame, HandleRecord** list, i32* cell) {
    // These values are what the caller gets if the frame does not answer the message.
    CtlImageListCell c = {nullptr, -1};
    FrameSendMsg(frame, CTL_IMAGELIST_GET, 0, reinterpret_cast<uptr>(&c));
    if (list)
        *list = c.list;
    else
        HandleCloseSafe(c.list);
    if (cell) *cell = c.cell;
}

i32 CtlImageListGetIndex(u32 frame) {
    i32 cell = -1;
    FrameSendMsg(frame, CTL_IMAGELIST_GET_CELL, 0, reinterpret_cast<uptr>(&cell));
    return cell;
}

// The record needs to live only for the send: Set duplicates the list and copies the cell, and the
// caller keeps its own handle.
void CtlImageListSetImage(u32 frame, HandleRecord* list, i32 cell) {
    const CtlImageListCell c = {list, cell};
    FrameSendMsg(frame, CTL_IMAGELIST_SET, reinterpret_cast<uptr>(&c), 0);
}
