// Non-client zones: moving, resizing and closing frames with the mouse on the zones their hit tests
// name. One frame at a time holds the role.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "Base/rtl/EdError.h"
#include "Engine/Frame/FrInternal.h"

namespace {

// Turns presses and drags on a frame's zones into moving, resizing or closing it. A press stores
// the pointer, the frame's place and its size, and later mouse moves work from those stored values
// until the release. The state sits in one shared record, so a frame takes the role with
// FrNonclientEnter and must give it up with FrNonclientLeave before it is destroyed. Handlers run
// along the way and may destroy the frame or pass the role on, so the id and the holder are
// checked again afterwards.
constexpr u32 ZONE_CLOSE = 2;
constexpr u32 ZONE_FIRST_EDGE = 4;
constexpr u32 ZONE_LAST_EDGE = 11;
constexpr u32 ZONE_MOVE = 12;
constexpr float THRESHOLD_SQUARED = 16;  // 4 units
constexpr float MIN_SIZE = 10;
// Indexed by zone. Opposite edges and corners share a kind: zones 4 and 6 both give 5, zones 9 and
// 11 both give 2.
constexpr u32 ZONE_KINDS[] = {0, 0, 0, 0, 5, 4, 5, 4, 3, 2, 3, 2, 0};

struct Nonclient {
    CFrame* frame = nullptr;
    u32 pressed = 0;
    u32 zone = 0;
    u32 kind = 0;
    float press[2] = {0, 0};
    float pos[2] = {0, 0};
    float size[2] = {0, 0};
    float moveOffset[2] = {0, 0};
    bool started = false;
};

Nonclient s;

bool IsEdge(u32 zone) {
    return zone >= ZONE_FIRST_EDGE && zone <= ZONE_LAST_EDGE;
}

// Zones from 32 up get no bit, since shifting a 32-bit value that far is undefined.
u32 ZoneBit(u32 zone) {
    return zone < 32 ? 1u << zone : 0;
}

void SetZoneCursor(u32 zone) {
    const u32 kind = zone < std::size(ZONE_KINDS) ? ZONE_KINDS[zone] : 0;
    if (kind == s.kind) return;
    s.kind = kind;
    FrCursorSetZoneKind(kind);
}

void SetZones(CFrame* f, u32 flags, u32 pressed, u32 zone) {
    u32 changed = 0;
    // Kept apart from the mask: a step between two zones above 31 changes no bit but must still be
    // told.
    const bool change = pressed != s.pressed || zone != s.zone;
    if (pressed != s.pressed) changed |= ZoneBit(s.pressed) | ZoneBit(pressed);
    if (zone != s.zone) changed |= ZoneBit(s.zone) | ZoneBit(zone);
    // Stored before the message goes out, so a handler that asks for the state reads the new
    // zones.
    s.pressed = pressed;
    s.zone = zone;
    if (!change) return;
    const FrameNonclientMsg m = {flags, changed, pressed, zone};
    FrameDeliver(&f->msg, FRAME_MSG_NONCLIENT_HOVER, reinterpret_cast<uptr>(&m), 0);
}

// Distance from the press in screen units. Both ends are clamped to the 0..1 screen range, so a
// pointer outside the screen drags no further than its edge.
void Offset(const FrMouseRecord& r, float* dx, float* dy) {
    float w, h;
    FrGetScreenSize(&w, &h);
    const float x = std::fmax(0.0f, std::fmin(1.0f, r.x));
    const float y = std::fmax(0.0f, std::fmin(1.0f, r.y));
    *dx = (x - s.press[0]) * w;
    *dy = (y - s.press[1]) * h;
}

// Passes the threshold once: state flag and start message; false while still below it or when the
// frame died.
bool Start(CFrame* f, float dx, float dy, u32 flag, u32 code) {
    if (s.started) return true;
    // The drag must exceed 4 units: (4, 0) gives 16 and still waits, (3, 4) gives 25 and starts.
    if (dx * dx + dy * dy <= THRESHOLD_SQUARED) return false;
    s.started = true;
    const u32 id = FrIdOf(f);
    FrameChangeState(f, flag, 0, 0);
    FrameDeliver(&f->msg, code, 0, 0);
    return FrameIdIsLive(id);
}

void Move(CFrame* f, const FrMouseRecord& r) {
    float dx, dy;
    Offset(r, &dx, &dy);
    if (!Start(f, dx, dy, FRAME_STATE_MOVING, FRAME_MSG_MOVE_START)) return;
    // The stored position grows downward from the parent's top while dy grows upward, hence the
    // minus. From (100, 50), a drag of dx 20 and dy 10 gives (120, 40).
    const float pos[2] = {s.pos[0] + dx, s.pos[1] - dy};
    s.moveOffset[0] = dx;
    s.moveOffset[1] = dy;
    FrameRectSetPosTopLeft(&f->rect, pos);
}

// Zones 4, 7 and 11 drag the left side, 5, 6 and 9 the right, 4, 5 and 8 the top, 6, 7 and 10 the
// bottom. Sizes are worked out from the press, not from the last move, so errors do not add up.
void Resize(CFrame* f, const FrMouseRecord& r) {
    float dx, dy;
    Offset(r, &dx, &dy);
    if (!s.started && dx * dx + dy * dy <= THRESHOLD_SQUARED) return;
    const u32 z = s.pressed;
    const float W = s.size[0], H = s.size[1];
    float w = W, h = H;
    if (z == 4 || z == 7 || z == 11) w = std::max(W - dx, MIN_SIZE);
    if (z == 5 || z == 6 || z == 9) w = std::max(W + dx, MIN_SIZE);
    if (z == 4 || z == 5 || z == 8) h = std::max(H + dy, MIN_SIZE);
    if (z == 6 || z == 7 || z == 10) h = std::max(H - dy, MIN_SIZE);
    const float defaults[2] = {static_cast<float>(f->rect.defaultSize[0]),
                               static_cast<float>(f->rect.defaultSize[1])};
    float maxima[2];
    FrameRectGetMaxSize(&f->rect, maxima);
    // Limits apply in this order, so the maximum wins over the default size and MIN_SIZE. A limit
    // of 0 means none.
    if (defaults[0] != 0) w = std::max(w, defaults[0]);
    if (defaults[1] != 0) h = std::max(h, defaults[1]);
    if (maxima[0] != 0) w = std::min(w, maxima[0]);
    if (maxima[1] != 0) h = std::min(h, maxima[1]);
    float pos[2] = {s.pos[0], s.pos[1]};
    // Uses the limited width so that the right side stays put: 200 wide, zone 11 and dx 195 give a
    // width of 10 and a shift of 190, not 195.
    if (z == 4 || z == 7 || z == 11) pos[0] = s.pos[0] - (w - W);
    if (z == 4 || z == 5 || z == 8) pos[1] = s.pos[1] - (h - H);
    if (!Start(f, dx, dy, FRAME_STATE_SIZING, FRAME_MSG_RESIZE_START)) return;
    FrameRectSetPosTopLeft(&f->rect, pos);
    const float size[2] = {w, h};
    FrameSetSize(FrIdOf(f), size);
}

}  // namespace

CFrame* FrNonclientFrame() {
    return s.frame;
}

void FrNonclientEnter(CFrame* f) {
    s.frame = f;
}

void FrNonclientLeave(CFrame* f) {
    if (f != s.frame) return;
    // Cleared first, so handlers of the messages below already see the frame without the role.
    s.frame = nullptr;
    if (s.started) FrameChangeState(f, 0, FRAME_STATE_MOVING | FRAME_STATE_SIZING, 0);
    s.started = false;
    SetZoneCursor(0);
    SetZones(f, 0, 0, 0);
}

void FrNonclientMouseDown(CFrame* f, const FrMouseRecord& r, u32 zone) {
    if (r.held != 1) return;
    s.press[0] = std::fmax(0.0f, std::fmin(1.0f, r.x));
    s.press[1] = std::fmax(0.0f, std::fmin(1.0f, r.y));
    s.started = false;
    s.moveOffset[0] = s.moveOffset[1] = 0;
    if (IsEdge(zone)) {
        FrameRectGetPosTopLeft(&f->rect, s.pos);
        const FrameRect& fr = f->rect.frame;
        ASSERT_MSG(fr.left <= fr.right && fr.bottom <= fr.top, "Frame: an unordered frame rectangle");
        s.size[0] = fr.right - fr.left;
        s.size[1] = fr.top - fr.bottom;
        const FrameAnchors& a = f->rect.anchors;
        if (zone == 8 || zone == 10) {
            // For a left or right anchor, equal values mean the layout finds the width. Keeping 0
            // here lets a purely vertical drag leave it that way, unless a default or maximum
            // width steps in.
            if (a.left == a.right) s.size[0] = 0;
        } else if (a.top == a.bottom) {
            s.size[1] = 0;
        }
    } else if (zone == ZONE_MOVE) {
        FrameRectGetPosTopLeft(&f->rect, s.pos);
    } else if (zone != ZONE_CLOSE) {
        return;
    }
    SetZoneCursor(zone);
    SetZones(f, r.flags, zone, zone);
}

void FrNonclientMouseMove(CFrame* f, const FrMouseRecord& r, u32 zone) {
    const u32 id = FrIdOf(f);
    u32 now = s.zone;
    if (IsEdge(s.pressed)) {
        Resize(f, r);
    } else if (s.pressed == ZONE_MOVE) {
        Move(f, r);
    } else if (s.pressed == ZONE_CLOSE) {
        // The hovered zone follows the pointer while the close zone stays pressed. Edge and move
        // drags keep the zone they began with.
        now = zone;
    } else {
        SetZoneCursor(zone);
        now = zone;
    }
    if (FrameIdIsLive(id) && f == s.frame) SetZones(f, r.flags, s.pressed, now);
}

void FrNonclientMouseUp(CFrame* f, const FrMouseRecord& r, u32 zone) {
    const u32 id = FrIdOf(f);
    const u32 pressed = s.pressed;
    const bool started = s.started;
    // Copied and cleared before the messages, because a handler may call back into this state.
    s.started = false;
    if (IsEdge(pressed) && started) {
        FrameChangeState(f, 0, FRAME_STATE_SIZING, 0);
        FrameDeliver(&f->msg, FRAME_MSG_RESIZE_END, 0, 0);
    } else if (pressed == ZONE_MOVE && started) {
        FrameChangeState(f, 0, FRAME_STATE_MOVING, 0);
        // Sent after the state bit is gone, so the handler sees the move as finished.
        FrameDeliver(&f->msg, FRAME_MSG_MOVE_END, 0, 0);
    } else if (pressed == ZONE_CLOSE && zone == ZONE_CLOSE) {
        FrameRequestClose(id);
    }
    // Closing or an end message may have destroyed the frame or moved the role, and then the
    // record is no longer this frame's to change.
    if (!FrameIdIsLive(id) || f != s.frame) return;
    SetZoneCursor(zone);
    SetZones(f, r.flags, 0, zone);
}

void FrNonclientGetState(CFrame* f, u32* pressed, u32* zone) {
    ASSERT_MSG(pressed && zone, "Frame: no zone outs");
    if (!pressed || !zone) return;
    *pressed = f == s.frame ? s.pressed : 0;
    *zone = f == s.frame ? s.zone : 0;
}

// Reports the distance dragged since the press, in screen units, and zero for a frame that is not
// being moved.
void FrNonClientGetMoveOffset(CFrame* f, float offset[2]) {
    const bool moving = f == s.frame && s.started && s.pressed == ZONE_MOVE;
    offset[0] = moving ? s.moveOffset[0] : 0;
    offset[1] = moving ? s.moveOffset[1] : 0;
}

void FrNonClientInit(CFrame*) {}

void FrNonClientDestroy(CFrame* f) {
    ASSERT_MSG(f != s.frame, "Frame: a frame destroyed while it holds the non-client role");
    FrLabelForget(f);
}
