// Mouse input: picking, capture, hover, popups and drag and drop. Every delivery may destroy frames,
// so each loop holds ids and checks them again after a message.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Frame/FrInternal.h"
#include "Os/Evt.h"
#include "Os/EvtInput.h"

namespace {

constexpr u32 BUTTON_COUNT = 5;
constexpr u32 FIRST_BUTTON_KEY = 107;  // buttons 3 and 4 reach frames as keys 110 and 111
// Six 32-bit fields, 6 * 4 = 24; FrMouseOnEvent checks this size before it reads the payload.
constexpr u32 RECORD_BYTES = 24;
// Infinite coordinates fail HasPosition, so until a move has been stored Pick returns null and a
// recheck finds no frame.
constexpr float NO_POSITION = std::numeric_limits<float>::infinity();

// Send pushes an entry for a press; MouseUp and Forget erase it before they send the release. The
// button is also a bit in the frame's input.captured, and the two must change together:
// CapturingIds finds frames here but filters them by that mask.
struct Capture {
    u32 button;
    CFrame* frame;
};

struct Drag {
    bool running = false;
    CFrame* source = nullptr;
    u32 button = 0;
    // Bit 0 chooses how the drag ends: set, a press of the button drops; clear, its release does.
    u32 flags = 0;
    u32 kind = 0;
    // Points at copy when FrameBeginDrag got both a size and a pointer; otherwise it is the
    // caller's own pointer, which then has to stay valid for the whole drag.
    const void* data = nullptr;
    void* copy = nullptr;
    u32 size = 0;
};

struct Mouse {
    CFrame* hover = nullptr;
    CFrame* popup = nullptr;
    CFrame* dropTarget = nullptr;
    Drag drag;
    // Drop targets write their answer here through the address in the message. It is zeroed before
    // each DRAG_OVER, so a target that stays silent counts as a refusal.
    i32 accept = 0;
    FrMouseRecord last = {5, 0, NO_POSITION, NO_POSITION, 0, 0};
    bool recheck = false;
    std::vector<Capture> captures;
};

Mouse s;

uptr Addr(const void* p) {
    return reinterpret_cast<uptr>(p);
}

std::intptr_t AcceptAddr() {
    return reinterpret_cast<std::intptr_t>(&s.accept);
}

bool HasPosition(const FrMouseRecord& r) {
    return std::isfinite(r.x) && std::isfinite(r.y);
}

// Record positions are fractions of the screen: x = 0.5 on a screen 800 wide gives 400.
void RootPoint(const FrMouseRecord& r, float out[2]) {
    float w, h;
    FrGetScreenSize(&w, &h);
    out[0] = r.x * w;
    out[1] = r.y * h;
}

// Content-local, or -1..1 across the content for frames that ask for it.
void LocalPoint(CFrame* f, const FrMouseRecord& r, float out[2]) {
    float p[2];
    RootPoint(r, p);
    p[0] -= f->rect.content.left;
    p[1] -= f->rect.content.bottom;
    if (f->style & FRAME_STYLE_UNIT_MOUSE) {
        FrameLocalToNormalized(&f->rect, p, out);
    } else {
        out[0] = p[0];
        out[1] = p[1];
    }
}

bool EnabledInWindow(CFrame* f) {
    return FrameIsEnabledInWindow(FrIdOf(f));
}

bool Contains(CFrame* outer, CFrame* f) {
    for (; f; f = FrParentOf(f))
        if (f == outer) return true;
    return false;
}

// The id must have been read while the frame existed. The pointer is not dereferenced here, so a
// destroyed frame simply becomes null.
CFrame* Live(CFrame* f, u32 id) {
    return f && FrameIdIsLive(id) ? f : nullptr;
}

u32 IdOrZero(CFrame* f) {
    return f ? FrIdOf(f) : 0;
}

// A press is recorded before delivery, so Forget can already release it if the procedure disables
// or destroys the frame. A release clears its bit first, so the message reports the buttons still
// captured: with 0b101, releasing button 2 reports 0b001.
void Send(CFrame* f, u32 code, const FrMouseRecord& r, u32 over) {
    const u32 bit = r.button < 32 ? 1u << r.button : 0;
    if (code == FRAME_MSG_MOUSE_DOWN) {
        s.captures.push_back({r.button, f});
        f->input.captured |= bit;
    } else if (code == FRAME_MSG_MOUSE_UP) {
        ASSERT_MSG(f->input.captured & bit, "Frame: a release of a button the frame did not capture");
        f->input.captured &= ~bit;
    }
    FrameMouseMsg m = {r.button, r.flags & 1, r.x, r.y, over, f->input.captured, r.modifiers};
    if (code != FRAME_MSG_MOUSE_LOCKED_MOVE) {
        float p[2];
        LocalPoint(f, r, p);
        m.x = p[0];
        m.y = p[1];
    }
    const u32 id = FrIdOf(f);
    FrameDeliver(&f->msg, code, Addr(&m), 0);
    if (code == FRAME_MSG_MOUSE_DOWN && FrameIdIsLive(id))
        FrameRaiseNotify(&f->msg, FRAME_NOTIFY_CLICKED, Addr(&m), 0);
}

// `accept` has two meanings: DRAG_OVER and DROP carry the address of s.accept for the target to
// write to, DRAG_MOVE and DRAG_END carry the answer itself to the source.
void SendDrag(CFrame* f, u32 code, std::intptr_t accept) {
    float p[2];
    LocalPoint(f, s.last, p);
    const FrameDragMsg m = {p[0], p[1], s.drag.kind, s.drag.data, accept, s.last.modifiers, s.last.flags & 1};
    FrameDeliver(&f->msg, code, Addr(&m), 0);
}

// The old frame gets `code` with 0 and the new one with 1. The slot is empty while the old frame
// is told, which is how a nested change made by its procedure can be noticed.
void SwapTracked(CFrame** slot, CFrame* now, u32 flag, u32 code) {
    ASSERT_MSG(*slot != now || !now, "Frame: the tracked frame set again");
    CFrame* old = *slot;
    const u32 nowId = IdOrZero(now);
    *slot = nullptr;
    if (old) {
        FrameChangeState(old, 0, flag, 0);
        FrameDeliver(&old->msg, code, 0, 0);
    }
    // A frame put into the slot by a nested call wins, and a new frame that died meanwhile is not
    // stored. Without an old frame no message has run, so there is nothing to check.
    if (old && now && (*slot || !FrameIdIsLive(nowId))) return;
    *slot = now;
    if (!now) return;
    FrameChangeState(now, flag, 0, 0);
    FrameDeliver(&now->msg, code, 1, 0);
}

void SetHover(CFrame* f) {
    if (f == s.hover) return;
    const u32 previous = IdOrZero(s.hover);
    SwapTracked(&s.hover, f, FRAME_STATE_MOUSE_OVER, FRAME_MSG_HOVER);
    // Reads s.hover again instead of using `f`, because the messages in SwapTracked may have
    // changed it. A previous frame that is gone is reported as 0.
    const FrameMouseOver change = {IdOrZero(s.hover), FrameIdIsLive(previous) ? previous : 0};
    FrameBroadcastDeliver(FRAME_MSG_MOUSE_OVER_CHANGED, Addr(&change), 0);
    FrCursorSelect(s.hover);
}

void SetDropTarget(CFrame* f) {
    if (f == s.dropTarget) return;
    SwapTracked(&s.dropTarget, f, FRAME_STATE_DROP_TARGET, FRAME_MSG_DROP_TARGET);
}

void SetNonclient(CFrame* f) {
    CFrame* old = FrNonclientFrame();
    if (old == f) return;
    if (old) FrNonclientLeave(old);
    if (f) FrNonclientEnter(f);
}

// Walks the draw list from its end; the first frame that has a parent, carries all bits of `mask`
// and answers the hit test wins.
CFrame* Pick(const FrMouseRecord& r, u32 mask, u32* hit) {
    ASSERT_MSG(hit, "Frame: a pick without a hit code out");
    *hit = 0;
    if (!HasPosition(r)) return nullptr;
    float p[2];
    RootPoint(r, p);
    u32 count;
    CFrame** list = FrCacheGetDrawList(&count);
    for (u32 i = count; i-- > 0;) {
        CFrame* f = list[i];
        if (FrParentOf(f) && (f->input.mouseMask & mask) == mask) {
            const u32 id = FrIdOf(f);
            const u32 code = FrameHitTest(&f->rect, p);
            if (code && FrameIdIsLive(id)) {
                *hit = code;
                return f;
            }
            // A hit test that changed the tree leaves nothing to walk safely.
            u32 now;
            if (FrCacheGetDrawList(&now) != list || now != count) return nullptr;
        }
        // A modal frame ends the walk after its own test, so frames earlier in the list cannot be
        // picked past it.
        if (f->style & FRAME_STYLE_MODAL) break;
    }
    return nullptr;
}

// Each frame holding one of the buttons, once, by id: the messages may destroy frames.
std::vector<u32> CapturingIds(u32 held) {
    std::vector<u32> ids;
    for (const Capture& c : s.captures) {
        const u32 id = FrIdOf(c.frame);
        // A frame that captured buttons 0 and 1 has two entries, but with held = 0b11 its id is
        // added once and it gets one move.
        if ((c.frame->input.captured & held) && std::find(ids.begin(), ids.end(), id) == ids.end())
            ids.push_back(id);
    }
    return ids;
}

// The source hears the outcome while the data still exists. The state is reset before the drop
// target is cleared, so the target's procedure already finds no drag running.
void EndDrag() {
    if (CFrame* src = s.drag.source) SendDrag(src, FRAME_MSG_DRAG_END, s.accept);
    MemFree(s.drag.copy);
    s.drag = Drag();
    FrameDestroyCursorFrame();
    SetDropTarget(nullptr);
    s.recheck = true;
}

void DragMove(const FrMouseRecord& r) {
    u32 hit;
    CFrame* target = Pick(r, FRAME_MOUSE_DROP, &hit);
    FrTipSetActive(target);
    if (target && (!FrameIdIsLive(FrIdOf(target)) || !EnabledInWindow(target))) target = nullptr;
    SetDropTarget(target);
    s.accept = 0;
    if (s.dropTarget) SendDrag(s.dropTarget, FRAME_MSG_DRAG_OVER, AcceptAddr());
    // The target's procedure may have ended the drag during DRAG_OVER, so the state is read again
    // before the source is told the answer.
    if (s.drag.running && s.drag.source) SendDrag(s.drag.source, FRAME_MSG_DRAG_MOVE, s.accept);
}

// True when the button event ended the drag.
bool CheckDrop(const FrMouseRecord& r) {
    const bool down = r.held & (1u << s.drag.button);
    // With button 0 and bit 0 of the flags clear, held = 0 ends the drag; with the bit set, held =
    // 1 does.
    const bool ends = (s.drag.flags & 1) ? down : !down;
    if (!ends) return false;
    s.accept = 0;
    if (s.dropTarget) {
        SendDrag(s.dropTarget, FRAME_MSG_DRAG_OVER, AcceptAddr());
        if (s.accept && s.dropTarget) SendDrag(s.dropTarget, FRAME_MSG_DROP, AcceptAddr());
    }
    if (s.drag.running) EndDrag();
    return true;
}

void MouseMove(const FrMouseRecord& r) {
    // Cleared before any message goes out, so a request raised by one of them survives until the
    // next FrMouseRecheck.
    s.recheck = false;
    if (s.drag.running) {
        DragMove(r);
        return;
    }
    u32 hit;
    CFrame* picked = Pick(r, FRAME_MOUSE_HOVER, &hit);
    FrTipSetActive(picked);
    u32 pickedId = IdOrZero(picked);
    picked = Live(picked, pickedId);
    if (picked && !EnabledInWindow(picked)) picked = nullptr;
    // While a button is held, moves go to the frames that captured it, wherever the pointer is,
    // and hover stays as it was.
    if (r.held) {
        for (u32 id : CapturingIds(r.held)) {
            if (!FrameIdIsLive(id)) continue;
            CFrame* f = FrameFromId(id);
            Send(f, FRAME_MSG_MOUSE_MOVE, r, f == Live(picked, pickedId) ? 1 : 0);
        }
    } else {
        SetNonclient(picked);
        picked = Live(picked, pickedId);
        // Hit code 1 makes the frame hovered; another code clears hover, while the nonclient frame
        // still gets that code below.
        SetHover(hit == 1 ? picked : nullptr);
        if (s.hover) Send(s.hover, FRAME_MSG_MOUSE_MOVE, r, 1);
    }
    if (CFrame* nc = FrNonclientFrame()) FrNonclientMouseMove(nc, r, nc == Live(picked, pickedId) ? hit : 0);
}

void MouseDown(const FrMouseRecord& r) {
    if (r.button == 3 || r.button == 4) {
        FrameKeyDown(r.button + FIRST_BUTTON_KEY, 0, r.modifiers);
        return;
    }
    if (s.drag.running && CheckDrop(r)) return;
    u32 hit;
    const u32 bit = 1u << r.button;
    CFrame* picked = Pick(r, bit, &hit);
    const u32 pickedId = IdOrZero(picked);
    if (picked) FrameActivate(pickedId);
    picked = Live(picked, pickedId);
    if (CFrame* popup = s.popup) {
        // A press on the popup's parent counts as inside and leaves the popup open.
        const bool inside = picked && (Contains(popup, picked) || picked == FrParentOf(popup));
        if (!inside) FrameDestroy(FrIdOf(popup));
        picked = Live(picked, pickedId);
    }
    // `held` already includes this button, so equality means no other one is down. A second button
    // skips this block and goes to the frame already hovered.
    if (r.held == bit) {
        if (picked && !EnabledInWindow(picked)) picked = nullptr;
        SetNonclient(picked);
        picked = Live(picked, pickedId);
        SetHover(hit == 1 ? picked : nullptr);
    }
    if (s.hover) Send(s.hover, FRAME_MSG_MOUSE_DOWN, r, 1);
    if (CFrame* nc = FrNonclientFrame()) FrNonclientMouseDown(nc, r, nc == Live(picked, pickedId) ? hit : 0);
}

void MouseUp(const FrMouseRecord& r) {
    if (r.button == 3 || r.button == 4) {
        FrameKeyUp(r.button + FIRST_BUTTON_KEY, 0, r.modifiers);
        return;
    }
    // The result is not used: a release that ends the drag must still reach the frames that
    // captured the button.
    if (s.drag.running) CheckDrop(r);
    u32 hit;
    CFrame* picked = Pick(r, 1u << r.button, &hit);
    const u32 pickedId = IdOrZero(picked);
    if (CFrame* nc = FrNonclientFrame()) FrNonclientMouseUp(nc, r, nc == picked ? hit : 0);
    // Searched anew after each message, since a procedure may change the list and invalidate the
    // iterator.
    for (;;) {
        auto it = std::find_if(s.captures.begin(), s.captures.end(),
                               [&](const Capture& c) { return c.button == r.button; });
        if (it == s.captures.end()) break;
        CFrame* f = it->frame;
        s.captures.erase(it);
        Send(f, FRAME_MSG_MOUSE_UP, r, f == Live(picked, pickedId) ? 1 : 0);
    }
}

void MouseLocked(const FrMouseRecord& r) {
    if (!r.held) {
        LogPrintA(1, "Frame: a locked-mouse movement with no button held is ignored\n");
        return;
    }
    for (u32 id : CapturingIds(r.held))
        if (FrameIdIsLive(id)) Send(FrameFromId(id), FRAME_MSG_MOUSE_LOCKED_MOVE, r, 0);
}

// Goes to the frame under the pointer, not to the hovered one. If that frame is disabled the wheel
// is dropped, not offered to frames behind it.
void Wheel(const FrMouseRecord& r) {
    u32 hit;
    CFrame* picked = Pick(r, FRAME_MOUSE_WHEEL, &hit);
    if (picked && EnabledInWindow(picked)) Send(picked, FRAME_MSG_WHEEL, r, 1);
}

// Forgets every mouse role of a frame that is disabled or going away.
void Forget(CFrame* f) {
    const u32 id = FrIdOf(f);
    for (;;) {
        auto it = std::find_if(s.captures.begin(), s.captures.end(),
                               [&](const Capture& c) { return c.frame == f; });
        if (it == s.captures.end()) break;
        // The release is made from the last move with the button replaced, so a procedure that
        // tracks a press sees it end.
        FrMouseRecord r = s.last;
        r.button = it->button;
        s.captures.erase(it);
        Send(f, FRAME_MSG_MOUSE_UP, r, 0);
        if (!FrameIdIsLive(id)) return;
    }
    if (s.drag.running && s.drag.source == f) FrameCancelDrag();
    if (s.dropTarget == f) SetDropTarget(nullptr);
    if (s.hover == f) SetHover(nullptr);
    if (FrNonclientFrame() == f) FrNonclientLeave(f);
}

}  // namespace

// ---- Hooks of the record and the system ------------------------------------------------------------------

void FrMouseInit(CFrame*) {
    s.recheck = true;
}

void FrMouseOnStyle(CFrame* f) {
    if (f->style & FRAME_STYLE_POPUP) FrMouseRegisterPopup(f);
}

void FrMouseOnState(CFrame* f, u32 state, u32 changed) {
    // XOR with the changed bits gives back the earlier state: state 0b10 with changed 0b11 was
    // 0b01.
    const u32 old = state ^ changed;
    if (((old & FRAME_STATE_NOT_DRAWN) == 0) != ((state & FRAME_STATE_NOT_DRAWN) == 0)) s.recheck = true;
    if (changed & state & FRAME_STATE_DISABLED) Forget(f);
}

// Has to run before FrMouseDestroy, whose assertions demand that the frame has given up its
// captures and roles.
void FrMouseTeardown(CFrame* f) {
    FrMouseUnregisterPopup(f);
    Forget(f);
}

void FrMouseDestroy(CFrame* f) {
    ASSERT_MSG(!f->input.captured, "Frame: a mouse part destroyed while it holds captures");
    ASSERT_MSG(f != s.hover && f != s.dropTarget && f != s.drag.source && f != s.popup,
               "Frame: a mouse part destroyed while it is tracked");
    s.recheck = true;
}

void FrMouseRecheck() {
    // Replays the last stored move, so hover follows a tree that changed under a resting pointer.
    if (s.recheck) MouseMove(s.last);
}

void FrMouseInvalidate() {
    s.recheck = true;
}

void FrMouseOnEvent(u32 group, u32 size, const void* payload) {
    // Comes before the size check because this group's payload is not read.
    if (group == 25) {
        SetHover(nullptr);
        return;
    }
    if (size != RECORD_BYTES) {
        LogPrintA(2, "Frame: a mouse record of %u bytes in group %u is dropped\n", size, group);
        return;
    }
    const u8* p = static_cast<const u8*>(payload);
    const FrMouseRecord r = {LeRead32(p),       LeRead32(p + 4),  LeReadF32(p + 8),
                             LeReadF32(p + 12), LeRead32(p + 16), LeRead32(p + 20)};
    switch (group) {
        case 24:
        case 27:
            // Checked before the button is used as a shift count.
            if (r.button >= BUTTON_COUNT) {
                LogPrintA(2, "Frame: a mouse button %u is dropped\n", r.button);
                return;
            }
            if (group == 24)
                MouseDown(r);
            else
                MouseUp(r);
            break;
        case 26:
            FrCursorOnMove(r);
            MouseMove(r);
            s.last = r;
            break;
        case 23:
            MouseLocked(r);
            break;
        case 28:
            Wheel(r);
            break;
        default:
            break;
    }
}

CFrame* FrMouseGetHover() {
    return s.hover;
}

// Events of group 26 alone are stored, so presses and wheel turns do not show here. The reference
// sees later moves.
const FrMouseRecord& FrMouseLastEvent() {
    return s.last;
}

void FrMouseResetGlobals() {
    ASSERT(s.captures.empty());
    // Freed first, because assigning a fresh Mouse would lose the pointer to the copy.
    MemFree(s.drag.copy);
    s = Mouse();
}

// One Escape ends one thing: a running drag first, the popup on a later press.
bool FrMouseOnCancelKey(u32 key) {
    if (key != FRAME_KEY_ESCAPE) return false;
    if (s.drag.running) {
        FrameCancelDrag();
        return true;
    }
    if (s.popup) {
        FrameDestroy(FrIdOf(s.popup));
        return true;
    }
    return false;
}

void FrMouseRegisterPopup(CFrame* f) {
    // A popup inside the current one stacks on it; an unrelated one closes the current popup
    // first.
    if (s.popup && !Contains(s.popup, f)) FrameDestroy(FrIdOf(s.popup));
    s.popup = f;
}

// Passes the role to the nearest ancestor with the popup style, so the next outside press or
// Escape closes that one.
void FrMouseUnregisterPopup(CFrame* f) {
    if (f != s.popup) return;
    CFrame* up = FrParentOf(f);
    while (up && !(up->style & FRAME_STYLE_POPUP)) up = FrParentOf(up);
    s.popup = up;
}

// ---- API
// -----------------------------------------------------------------------------------------------------

void FrameBeginDrag(u32 frame, u32 button, u32 flags, u32 kind, const void* data, u32 size) {
    FrCheckThread();
    CFrame* f = FrameFromId(frame);
    if (s.drag.running) FrameCancelDrag();
    // Cancelling the earlier drag sends messages, which may have destroyed the new source.
    if (!FrameIdIsLive(frame)) return;
    s.drag.running = true;
    s.drag.source = f;
    s.drag.button = button;
    s.drag.flags = flags;
    s.drag.kind = kind;
    s.drag.size = size;
    if (size && data) {
        s.drag.copy = MEM_ALLOC(size, 0);
        std::memcpy(s.drag.copy, data, size);
        s.drag.data = s.drag.copy;
    } else {
        s.drag.data = data;
    }
    s.accept = -1;
    if (s.hover != f) SetHover(f);
    // Looks for a drop target at once instead of waiting for the pointer to move.
    MouseMove(s.last);
}

void FrameCancelDrag() {
    FrCheckThread();
    if (!s.drag.running) return;
    s.accept = 0;
    EndDrag();
}

void FrameSetMouseFlags(u32 frame, u32 set, u32 clear) {
    FrCheckThread();
    CFrame* f = FrameFromId(frame);
    // `set` wins over `clear`: mask 0b0110 with set 0b0001 and clear 0b0011 becomes 0b0101.
    f->input.mouseMask = set | (f->input.mouseMask & ~clear);
    s.recheck = true;
}

u32 FrameGetMouseOverFrame() {
    return IdOrZero(s.hover);
}

bool FrameIsButtonDown(u32 button) {
    if (button >= BUTTON_COUNT) {
        ASSERT_MSG(false, "Frame: a button above 4");
        return false;
    }
    return EvtMouseButtonDown(button);
}

void FrameLockCursor(u32 on) {
    if (!on || EvtIsPlayback()) return;
    // The lowest-numbered held button is used; with none held nothing is captured.
    for (u32 b = 0; b < BUTTON_COUNT; ++b) {
        if (EvtMouseButtonDown(b)) {
            EvtCaptureMouseCurrent(b);
            return;
        }
    }
}
