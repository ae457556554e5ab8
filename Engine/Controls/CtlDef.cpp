// The base procedure of the standard controls and the focus groups that give Tab its order.
#include "Base/rtl/EdError.h"
#include "Engine/Controls/CtlApi.h"

namespace {

constexpr u32 KEY_TAB = 22;

// Frame 0 is never a group, so the walks can pass on a missing parent unchecked.
bool IsGroup(u32 frame) {
    return frame && FrameHasHandler(frame, CtlDefGroupProc);
}

// Only ancestors count, not the frame itself: a group's own frame is inside a group only when
// another group holds it.
bool InsideGroup(u32 frame) {
    for (u32 p = FrameGetParent(frame); p; p = FrameGetParent(p))
        if (IsGroup(p)) return true;
    return false;
}

// The ancestors are tested too, so a control under a closing window counts as closing before its
// own flag is set.
bool Closing(u32 frame) {
    for (u32 f = frame; f; f = FrameGetParent(f))
        if (FrameIsClosing(f)) return true;
    return false;
}

// The focusable style is left to CtlDefTakeFocus; a frame that passes here can still refuse the
// focus.
bool Candidate(u32 frame) {
    return FrameHasHandler(frame, CtlDefProc) && FrameIsEnabledInWindow(frame) && FrameIsShown(frame) &&
           !Closing(frame);
}

void EnableSubtree(u32 frame, u32 enable) {
    for (u32 c = FrameGetRelative(frame, FRAME_REL_FIRST_CREATED, 0); c;
         c = FrameGetRelative(frame, FRAME_REL_NEXT_CREATED, c)) {
        // A top-level child is left as it is together with everything below it, as the recursion
        // is skipped too.
        if (FrameTestStyle(c, CTL_STYLE_TOP_LEVEL)) continue;
        FrameEnable(c, enable);
        EnableSubtree(c, enable);
    }
}

// A focus already inside the group is kept, so a click or a window coming to the front does not
// throw it back to the first control.
void FocusIntoGroup(u32 group) {
    const u32 focus = FrameGetFocus();
    if (focus && FrameIsDescendant(group, focus)) return;
    CtlDefFocusSearch(group, 0, 0);
}

}  // namespace

bool CtlDefTakeFocus(u32 frame) {
    if (!FrameTestStyle(frame, CTL_STYLE_FOCUSABLE)) return false;
    FrameSetFocus(frame);
    return true;
}

// Children are tried before their parent, in either direction. For a node G holding A (with child
// A1) and B, forward tries A1, A, B, G and backward tries B, A1, A, G. True means the search is
// over: either a control took the focus or `stop` was reached, in which case the focus has not
// moved. A `stop` of 0 matches nothing, as a node is never 0.
bool CtlDefFocusSearch(u32 node, u32 stop, u32 flags) {
    if (!node) EdErrorAssert("", "CtlDef", 68);
    if (node == stop) return true;
    const bool back = flags & CTL_FOCUS_BACKWARD;
    const u32 step = back ? FRAME_REL_PREV_CREATED : FRAME_REL_NEXT_CREATED;
    for (u32 c = FrameGetRelative(node, back ? FRAME_REL_LAST_CREATED : FRAME_REL_FIRST_CREATED, 0); c;
         c = FrameGetRelative(node, step, c))
        if (CtlDefFocusSearch(c, stop, flags)) return true;
    return Candidate(node) && CtlDefTakeFocus(node);
}

// Tries the siblings after `start`, each with its subtree, then climbs. A parent that is climbed
// through is not tried itself. At a group the climb ends and the order wraps: with children A, B,
// C and the start at C, forward goes on with A, then B, then meets C as `stop`.
bool CtlDefFocusWalk(u32 start, u32 flags) {
    if (!start) EdErrorAssert("", "CtlDef", 68);
    if (!(flags & CTL_FOCUS_SKIP_START) && CtlDefFocusSearch(start, 0, flags)) return true;
    const bool back = flags & CTL_FOCUS_BACKWARD;
    // Ends at the root, or when a group's wrap-around brings the walk back to the start.
    for (u32 current = start;;) {
        const u32 parent = FrameGetParent(current);
        if (!parent) return false;
        u32 next = FrameGetRelative(parent, back ? FRAME_REL_PREV_CREATED : FRAME_REL_NEXT_CREATED, current);
        if (!next) {
            if (!IsGroup(parent)) {
                current = parent;
                continue;
            }
            // This finds at least `current` itself, so `next` is not 0 here.
            next = FrameGetRelative(parent, back ? FRAME_REL_LAST_CREATED : FRAME_REL_FIRST_CREATED, 0);
        }
        if (CtlDefFocusSearch(next, start, flags)) return true;
        current = next;
    }
}

u32 CtlDefProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_PAINT:
            // An unskinned control has no background.
            if (reinterpret_cast<const FramePaint*>(value)->word0 == CTL_PART_BACKGROUND) return 0;
            break;
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = FrameLayerColorProc;
            break;
        case FRAME_MSG_CREATE:
            if (!FrameHasHandler(msg->frameId, CtlDefProc)) EdErrorAssert("", "CtlDef", 258);
            break;
        case FRAME_MSG_KEY_DOWN: {
            const auto* key = reinterpret_cast<const FrameKeyMsg*>(value);
            if (key->action != KEY_TAB || !InsideGroup(msg->frameId)) break;
            // Shift must be the only modifier held. With others the focus stays, and in each case
            // the key still goes on to the default procedure.
            if (key->modifiers == FRAME_MOD_SHIFT) {
                CtlDefFocusWalk(msg->frameId, CTL_FOCUS_BACKWARD | CTL_FOCUS_SKIP_START);
            } else if (key->modifiers == 0) {
                CtlDefFocusWalk(msg->frameId, CTL_FOCUS_SKIP_START);
            }
            break;
        }
        case FRAME_MSG_MOUSE_DOWN:
            if (reinterpret_cast<const FrameMouseMsg*>(value)->button == 0 && (msg->style & CTL_STYLE_FOCUSABLE))
                CtlDefTakeFocus(msg->frameId);
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 CtlDefGroupProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_FRONT_CHANGED:
            if (value) FocusIntoGroup(msg->frameId);
            break;
        case FRAME_MSG_MOUSE_DOWN:
            FocusIntoGroup(msg->frameId);
            break;
        case FRAME_MSG_CREATE:
            if (!FrameHasHandler(msg->frameId, CtlDefGroupProc)) EdErrorAssert("", "CtlDef", 174);
            break;
        case FRAME_MSG_ENABLED:
            EnableSubtree(msg->frameId, value ? 1 : 0);
            break;
        case FRAME_MSG_FOCUS:
            // Only gaining the focus is handled; it is handed on to the first control that takes
            // it.
            if (!value) break;
            CtlDefFocusSearch(msg->frameId, 0, 0);
            // A group never keeps the focus itself.
            if (FrameGetFocus() == msg->frameId) FrameSetFocus(0);
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
