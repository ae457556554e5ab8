// Placement handles: a frame over a window that shows its outline, moves and resizes it and keeps its
// placement preference current.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Engine/Controls/CtlInstance.h"
#include "Os/PrApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlPanels.h"

namespace {

constexpr u32 KEY_DOWN = 28;
constexpr u32 KEY_LEFT = 29;
constexpr u32 KEY_RIGHT = 30;
constexpr u32 KEY_UP = 31;
constexpr u32 PAINT_OUTLINE = 0x1;  // content layer 0
constexpr u32 PAINT_LABEL = 0x8;    // content layer 3
// Layer n belongs to mask bit 1 << n, so each layer number and its PAINT_ mask have to change
// together.
constexpr u32 OUTLINE_LAYER = 0;
constexpr u32 LABEL_LAYER = 3;
constexpr u32 SOLID = 0xFFFFFFFFu;
constexpr float SIZE_SLACK = 8;  // a window this much smaller or larger shows the handle's own outline
constexpr u32 LABEL_LAYOUT = 0;
// Centres of zones 4..11 as fractions of the size.
constexpr float ZONE_POINTS[8][2] = {{0, 1},    {1, 1},    {1, 0},    {0, 0},
                                     {0.5f, 1}, {1, 0.5f}, {0.5f, 0}, {0, 0.5f}};

// Placement flows both ways. Synchronise copies the window's rectangle to the handle, Follow
// copies the handle's to the window, and Save stores the handle's anchors as the preference. The
// waiting flag decides which side leads: while it is set the handle only tries to catch up with
// the window.
struct Handle : CtlInstanceBase {
    bool waiting = false;
    u32 windowChildId = 0;
    // The zone last reported by Hover; Follow reads it to know which edges must stay fixed.
    u32 zone = 0;
    u32 preference = 0;
    PrWindow record = {};

    static void OnClassQuery(FrameClassQuery* q) { FrameClassStyleTopLevel(reinterpret_cast<uptr>(q)); }

    void OnCreate(uptr value) {
        // The create value points to a word that in turn holds the parameter pointer, hence the
        // two steps.
        const auto* p = reinterpret_cast<const UiPlaceHandleParam*>(*reinterpret_cast<const uptr*>(value));
        ASSERT(p);
        windowChildId = p->windowChildId;
        preference = p->preference;
        PrGetWindow(preference, &record);
        Synchronise();
        FrameSubscribe(frameId, UI_MSG_PLACE_HANDLES_DESTROY);
        FrameSubscribe(frameId, UI_MSG_PLACE_HANDLES_SHOW);
        FrameSubscribe(frameId, PR_MSG_WINDOW_CHANGED);
    }

    // Looked up afresh at each use, because the window may be created or destroyed while the
    // handle lives. Callers have to expect 0.
    u32 Window() const { return FrameGetChild(FrameGetParent(frameId), windowChildId); }

    void Wait(bool on) {
        // Keeps subscribing and unsubscribing paired when the state is set twice.
        if (on == waiting) return;
        waiting = on;
        if (on)
            FrameSubscribe(frameId, FRAME_MSG_TIME_STEP);
        else
            FrameUnsubscribe(frameId, FRAME_MSG_TIME_STEP);
    }

    void Synchronise() {
        const u32 window = Window();
        float pos[2], size[2], parent[2];
        if (window) FrameGetGeometry(window, pos, size, parent, nullptr);
        // The size is read only if the window exists, as the arrays are unset otherwise. One zero
        // side is accepted: 200 by 0 counts as ready, 0 by 0 does not and is tried again at the
        // next time step.
        if (!window || (size[0] == 0 && size[1] == 0)) {
            Wait(true);
            return;
        }
        // Waiting ends before the rectangle is set, so that a rectangle change this causes is no
        // longer ignored by OnMessage.
        Wait(false);
        FrameSetRectAnchored(frameId, pos, size, UiNearestEdgeFlags(pos, size, parent));
    }

    void Save() {
        FrameAnchors anchors;
        FrameGetAnchors(frameId, &anchors);
        PrWindowFromAnchors(preference, &anchors, &record);
        PrSetWindow(preference, &record);
    }

    // The window takes the handle's rectangle; the edges the dragged zone does not move stay put.
    void Follow(const FrameRectMsg* r) {
        const u32 window = Window();
        if (!window) return;
        const float offered[2] = {r->width, r->height};
        float size[2] = {0, 0};
        // The window may settle on another size than the one offered; a side it leaves at 0 takes
        // the handle's.
        FrameCalcSize(size, window, offered);
        if (size[0] == 0) size[0] = r->width;
        if (size[1] == 0) size[1] = r->height;
        float pos[2] = {r->x, r->y};
        // Zones on the left side keep the right edge. A handle at 100 with width 50 over a window
        // that insists on 80 gives 100 + 50 - 80 = 70, so the right edge stays at 150.
        if (zone == 4 || zone == 7 || zone == 11) pos[0] = r->x + r->width - size[0];
        // Only the top zones keep the bottom edge. The rest, plain moving included, keep the top
        // edge, so a size difference shows at the bottom.
        if (!(zone == 4 || zone == 5 || zone == 8)) pos[1] = r->y + r->height - size[1];
        const float parent[2] = {r->parentWidth, r->parentHeight};
        FrameSetRectAnchored(window, pos, size, UiNearestEdgeFlags(pos, size, parent));
    }

    // Moves window and handle by one pixel, measured in interface units by FrameGetPixelSize. Up
    // is positive y. Other keys return before anything is moved or saved.
    void Nudge(u32 key) {
        const float px = FrameGetPixelSize();
        float d[2] = {0, 0};
        switch (key) {
            case KEY_LEFT:
                d[0] = -px;
                break;
            case KEY_RIGHT:
                d[0] = px;
                break;
            case KEY_DOWN:
                d[1] = -px;
                break;
            case KEY_UP:
                d[1] = px;
                break;
            default:
                return;
        }
        // Both frames are shifted from their own positions, so an offset between them survives. A
        // missing window is skipped.
        for (const u32 f : {Window(), frameId}) {
            if (!f) continue;
            float pos[2], size[2], parent[2];
            FrameGetGeometry(f, pos, size, parent, nullptr);
            pos[0] += d[0];
            pos[1] += d[1];
            FrameSetRectAnchored(f, pos, size, UiNearestEdgeFlags(pos, size, parent));
        }
        Save();
    }

    void Hover(const FrameNonclientMsg* m) {
        // Focus makes the arrow keys reach Nudge and turns on the zone squares in Paint.
        if (m->zone != 0) FrameSetFocus(frameId);
        // A press in the middle: the zone's pressed state has just changed to it.
        if (m->pressed == UI_PLACE_ZONE_MOVE && (m->changed & (1u << UI_PLACE_ZONE_MOVE))) Save();
        zone = m->zone;
        // The outline colour depends on focus and hover, so its layer is dropped to be drawn
        // again; the label layer can stay.
        FrameClearContentLayers(frameId, PAINT_OUTLINE);
    }

    void Paint(const FrameRepaintedMsg* p) {
        const u32 window = Window();
        if (!window) return;
        float pos[2], size[2];
        FrameGetGeometry(window, pos, size, nullptr, nullptr);
        // Each layer is drawn only when the mask asks for it, so clearing the outline does not add
        // the label a second time.
        if (p->mask & PAINT_OUTLINE) {
            // Focus outranks hover when both apply.
            const u32 color = FrameHasFocus(frameId)      ? UI_PLACE_COLOR_FOCUS
                              : FrameIsMouseOver(frameId) ? UI_PLACE_COLOR_HOVER
                                                          : UI_PLACE_COLOR_PLAIN;
            const float origin[2] = {0, 0};
            float a[2], b[2];
            // The window's corners are mapped into the handle's coordinates, since the two
            // rectangles can differ.
            FrameMapPoint(a, window, origin, frameId);
            FrameMapPoint(b, window, size, frameId);
            const FrameRect windowRect = {a[0], a[1], b[0], b[1]};
            FrameAddColorRect(frameId, &windowRect, color, SOLID, OUTLINE_LAYER, nullptr);
            const float w = p->frame.right - p->frame.left, h = p->frame.top - p->frame.bottom;
            // The width and height differences are combined: 5 and 5 give about 7.1 and no second
            // outline, 6 and 6 give about 8.5 and draw it.
            if (std::hypot(size[0] - w, size[1] - h) > SIZE_SLACK)
                FrameAddColorRect(frameId, &p->frame, color, UI_PLACE_OWN_PATTERN, OUTLINE_LAYER, nullptr);
            // The squares use the same centres and size as UiPlaceZoneAt, so what is drawn is what
            // can be grabbed.
            if (FrameHasFocus(frameId))
                for (const auto& z : ZONE_POINTS) {
                    const float cx = p->frame.left + z[0] * w, cy = p->frame.bottom + z[1] * h;
                    const float half = UI_PLACE_ZONE_SIZE / 2;
                    const FrameRect square = {cx - half, cy - half, cx + half, cy + half};
                    FrameAddColorRect(frameId, &square, color, SOLID, OUTLINE_LAYER, nullptr);
                }
        }
        if (p->mask & PAINT_LABEL) {
            const FrameRect r = {p->frame.left + 1, p->frame.bottom + 1, p->frame.right - 1,
                                 p->frame.top - 1};
            FrameAddText(frameId, FrameGetLabel(window), -1, &r, LABEL_LAYOUT, 0, 0, 0, nullptr, nullptr,
                         LABEL_LAYER);
        }
    }

    void OnMessage(const FrameMsg* msg, uptr value, uptr) {
        switch (msg->code) {
            case FRAME_MSG_REPAINTED:
                Paint(reinterpret_cast<const FrameRepaintedMsg*>(value));
                break;
            case FRAME_MSG_HIT_FRAME: {
                const auto* h = reinterpret_cast<const FrameHitMsg*>(value);
                *h->hit = UiPlaceZoneAt(h->x, h->y, h->width, h->height);
                break;
            }
            case FRAME_MSG_KEY_DOWN:
                Nudge(reinterpret_cast<const FrameKeyMsg*>(value)->action);
                break;
            case FRAME_MSG_FOCUS:
                FrameClearContentLayers(frameId, PAINT_OUTLINE);
                break;
            case FRAME_MSG_NONCLIENT_HOVER:
                Hover(reinterpret_cast<const FrameNonclientMsg*>(value));
                break;
            case FRAME_MSG_RECT_CHANGED:
                // While waiting, the handle's rectangle may be stale, and following it would push
                // the window to the wrong place.
                if (!waiting) {
                    Follow(reinterpret_cast<const FrameRectMsg*>(value));
                    FrameClearContentLayers(frameId, PAINT_OUTLINE);
                }
                break;
            case FRAME_MSG_MOVE_END:
            case FRAME_MSG_RESIZE_END:
                // The window may have refused the dragged size, so the handle first takes the
                // window's real rectangle and then saves that.
                Synchronise();
                Save();
                break;
            case FRAME_MSG_TIME_STEP:
                if (waiting) Synchronise();
                break;
            default:
                break;
        }
    }

    u32 OnControl(const FrameMsg* msg, uptr value, uptr out) {
        switch (msg->code) {
            case PR_MSG_WINDOW_CHANGED:
                // A change of this preference only starts waiting; the handle reads the window's
                // new rectangle at the next time step.
                if (reinterpret_cast<const PrMessageArgs*>(value)->id == preference && !waiting) Wait(true);
                return 0;
            case UI_MSG_PLACE_HANDLES_DESTROY:
                // Nothing of this object is used after its frame is destroyed.
                FrameDestroy(frameId);
                return 0;
            case UI_MSG_PLACE_HANDLES_SHOW:
                FrameShow(frameId, value ? 1 : 0);
                return 0;
            default:
                return FrameDefaultProc(msg, value, out);
        }
    }
};

}  // namespace

// Tests the squares in table order, corners first, so in a very small frame a corner wins over an
// edge middle. In a 100 by 100 frame the point (97, 98) is within 4 of (100, 100), entry 1, and
// gives zone 5.
u32 UiPlaceZoneAt(float x, float y, float width, float height) {
    const float half = UI_PLACE_ZONE_SIZE / 2;
    for (u32 i = 0; i < 8; ++i) {
        const float cx = ZONE_POINTS[i][0] * width, cy = ZONE_POINTS[i][1] * height;
        if (std::fabs(x - cx) <= half && std::fabs(y - cy) <= half) return 4 + i;
    }
    // The squares reach 4 units beyond the frame, so (-3, 50) in that frame still gives 11. Points
    // that no square holds must lie inside, where the far edges no longer count.
    return x >= 0 && x < width && y >= 0 && y < height ? UI_PLACE_ZONE_MOVE : UI_PLACE_ZONE_NONE;
}

u32 UiCtlPlaceProc(const FrameMsg* msg, uptr value, uptr out) {
    return CtlInstanceProc<Handle>(msg, value, out);
}
