// The placement container: its instance word is the placement flags last computed from where the
// container sits on its parent.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Chooses start, end or centre on one axis by the smallest distance. In a parent of 100, a size of
// 20 at 10 is 10 from the start, 70 from the end and 30 off centre: nearStart. At 35 it is only 5
// off centre, which gives 0.
u32 EdgeFlag(float pos, float size, float parent, u32 nearStart, u32 nearEnd) {
    const float toStart = std::fabs(pos);
    const float toEnd = std::fabs(pos + size - parent);
    const float toCentre = std::fabs(pos + size / 2 - parent / 2);
    // Strictly less, so a tie goes to an edge, and below to the start edge. A frame that fills its
    // parent has three zero distances and counts as nearStart.
    if (toCentre < (toStart < toEnd ? toStart : toEnd)) return 0;
    return toEnd >= toStart ? nearStart : nearEnd;
}

void RectChanged(const FrameMsg* msg, const FrameRectMsg* r) {
    const float pos[2] = {r->x, r->y}, size[2] = {r->width, r->height};
    const float parent[2] = {r->parentWidth, r->parentHeight};
    const u32 flags = UiNearestEdgeFlags(pos, size, parent);
    // Moves that keep the same nearest edges need no new layout of the children.
    if (flags == *msg->instance) return;
    *msg->instance = flags;
    FrameInvalidateLayout(msg->frameId);
}

// Offset of a child on one axis. With room 100 and size 30 the start flag gives 0, the end flag 70
// and no flag 35.
float Place(u32 flags, u32 start, u32 end, float room, float size) {
    if (flags & start) return 0;
    if (flags & end) return room - size;
    return room / 2 - size / 2;
}

// Each child is placed on its own against the same edges, so several children overlap instead of
// stacking.
void Layout(const FrameMsg* msg, const FrameLayoutMsg* l) {
    const u32 flags = static_cast<u32>(*msg->instance);
    const float room[2] = {l->contentWidth, l->contentHeight};
    for (u32 c = FrameGetRelative(msg->frameId, FRAME_REL_FIRST_CREATED, 0); c;
         c = FrameGetRelative(msg->frameId, FRAME_REL_NEXT_CREATED, c)) {
        float size[2] = {0, 0};
        FrameCalcSize(size, c, room);
        // Bottom is the start of the vertical axis: y grows upwards.
        const float pos[2] = {Place(flags, UI_PLACE_LEFT, UI_PLACE_RIGHT, room[0], size[0]),
                              Place(flags, UI_PLACE_BOTTOM, UI_PLACE_TOP, room[1], size[1])};
        FrameSetRect(c, pos, size);
    }
}

u32 Add(u32 container, const UiPlacementChild* c, uptr out) {
    ASSERT(c);
    const u32 child = FrameCreate(container, c->style | FRAME_STYLE_QUEUE_PARENT | FRAME_STYLE_SIZE_PARENT, c->childId,
                                  c->proc, c->param, nullptr);
    // The id goes both to out and into the message result; out may be null.
    if (out) *reinterpret_cast<u32*>(out) = child;
    return child;
}

}  // namespace

// At most one flag per axis, so 0 means centred both ways and a single flag means centred on the
// other axis.
u32 UiNearestEdgeFlags(const float position[2], const float size[2], const float parentSize[2]) {
    return EdgeFlag(position[0], size[0], parentSize[0], UI_PLACE_LEFT, UI_PLACE_RIGHT) |
           EdgeFlag(position[1], size[1], parentSize[1], UI_PLACE_BOTTOM, UI_PLACE_TOP);
}

u32 UiPlacementContainerProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            FrameSetMouseFlags(msg->frameId, 0, 0xFFFFFFFFu);
            return 0;
        case FRAME_MSG_RECT_CHANGED:
            RectChanged(msg, reinterpret_cast<const FrameRectMsg*>(value));
            break;
        case FRAME_MSG_LAYOUT:
            Layout(msg, reinterpret_cast<const FrameLayoutMsg*>(value));
            return 0;
        // Claims all the space offered, which leaves the children room to sit at any of its edges.
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            m->result[0] = m->width;
            m->result[1] = m->height;
            return 0;
        }
        case CTL_PLACE_ADD:
            return Add(msg->frameId, reinterpret_cast<const UiPlacementChild*>(value), out);
        case CTL_PLACE_REMOVE: {
            const u32 child = FrameGetChild(msg->frameId, static_cast<u32>(value));
            // Removing an id that is not there is a caller's error, while CTL_PLACE_GET_CHILD
            // passes on whatever the lookup returns.
            ASSERT(child);
            FrameDestroy(child);
            return 0;
        }
        case CTL_PLACE_GET_CHILD:
            ASSERT(out);
            *reinterpret_cast<u32*>(out) = FrameGetChild(msg->frameId, static_cast<u32>(value));
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// The description and the result both live on this stack frame, which works because the message is
// handled before FrameSendMsg returns. The result stays 0 if nothing answers.
u32 UiPlacementAdd(u32 container, u32 style, u32 childId, FrameProc proc, uptr param) {
    const UiPlacementChild c = {style, childId, proc, param};
    u32 child = 0;
    FrameSendMsg(container, CTL_PLACE_ADD, reinterpret_cast<uptr>(&c), reinterpret_cast<uptr>(&child));
    return child;
}

u32 UiPlacementGetChild(u32 container, u32 childId) {
    u32 child = 0;
    FrameSendMsg(container, CTL_PLACE_GET_CHILD, childId, reinterpret_cast<uptr>(&child));
    return child;
}
