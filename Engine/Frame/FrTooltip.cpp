// Tooltips: a frame describes the frame to create while the mouse is over it; at most one tooltip
// frame exists, the root's child -1.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Engine/Frame/FrInternal.h"

namespace {

// Place reads 12 as bits 4 and 8, the owner's right and top edges. With placement 3 (bits 2 and 1)
// the tooltip's left bottom corner goes on that point, so by default it extends up and to the
// right from the owner's top right corner.
constexpr u32 DEFAULT_ANCHOR = 12;
constexpr u32 DEFAULT_PLACEMENT = 3;

// This may be a frame that has no tooltip; a description given to it later then opens at once
// through Reopen. FrTooltipDestroy resets it, so it does not outlive its frame.
CFrame* s_active;  // the frame whose tooltip part is active

CFrame* TipFrame() {
    if (!FrRootExists()) return nullptr;
    return FrameFindChild(&FrameGetRoot()->relation, FRAME_CHILD_TOOLTIP);
}

// One allocation holds the description and, right behind it, copySize bytes for the caller's data.
// Only the position fields are carried over from the old block; style, proc, param and copySize
// stay zero until the caller fills them.
FrameTooltip* NewBlock(u32 copySize, const FrameTooltip* old) {
    auto* t = static_cast<FrameTooltip*>(MEM_ALLOC(sizeof(FrameTooltip) + copySize, 0));
    std::memset(t, 0, sizeof(FrameTooltip) + copySize);
    if (old) {
        t->anchor = old->anchor;
        t->placement = old->placement;
        t->offset[0] = old->offset[0];
        t->offset[1] = old->offset[1];
    }
    return t;
}

void Close() {
    CFrame* tip = TipFrame();
    if (tip && !(tip->state & FRAME_STATE_CLOSING)) FrameRecordDestroy(tip);
}

// A frame counts as inside itself, and null on either side gives false, so callers need not check
// whether a tooltip exists.
bool Inside(CFrame* outer, CFrame* f) {
    for (; outer && f; f = FrParentOf(f))
        if (f == outer) return true;
    return false;
}

void Place(CFrame* tip, CFrame* owner) {
    const FrameTooltip* t = owner->input.tooltip;
    ASSERT_MSG(t, "Frame: a tooltip placed without a description");
    if (!t) return;
    float size[2];
    const float offered[2] = {0, 0};
    FrameCalcSize(size, FrIdOf(tip), offered);
    const FrameRect& r = owner->rect.frame;
    // In each axis the low edge wins over the high one, and neither bit means the centre. With an
    // owner from 100 to 200 and a tooltip 50 wide, anchor bit 4 gives ax = 200; placement bit 2
    // then gives x = 200, bit 4 gives 150 and no bit gives 175.
    const float ax = (t->anchor & 2) ? r.left : (t->anchor & 4) ? r.right : (r.left + r.right) / 2;
    const float ay = (t->anchor & 1) ? r.bottom : (t->anchor & 8) ? r.top : (r.bottom + r.top) / 2;
    const float x = (t->placement & 2) ? ax : (t->placement & 4) ? ax - size[0] : ax - size[0] / 2;
    const float y = (t->placement & 1) ? ay : (t->placement & 8) ? ay - size[1] : ay - size[1] / 2;
    const float pos[2] = {x + t->offset[0], y + t->offset[1]};
    FrameSetRectAnchored(FrIdOf(tip), pos, size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

void Open() {
    CFrame* owner = s_active;
    if (!owner || !owner->input.tooltip || !owner->input.tooltip->proc) return;
    const FrameTooltip* t = owner->input.tooltip;
    const u32 ownerId = FrIdOf(owner);
    const u32 id =
        FrameCreate(0, t->style | FRAME_STYLE_TOP_LEVEL, FRAME_CHILD_TOOLTIP, t->proc, t->param, nullptr);
    ASSERT_MSG(id, "Frame: the tooltip frame could not be created");
    // Either frame may be gone once creation returns. The ids were taken beforehand because the
    // owner pointer itself cannot tell whether its frame still lives.
    if (!FrameIdIsLive(id) || !FrameIdIsLive(ownerId)) return;
    FrameSetMouseFlags(id, 0, 0xFFFFFFFFu);
    Place(FrameFromId(id), owner);
}

void Reopen(CFrame* f) {
    if (f != s_active) return;
    Close();
    Open();
}

FrameTooltip* BlockOf(u32 frame) {
    CFrame* f = FrameFromId(frame);
    if (!f->input.tooltip) f->input.tooltip = NewBlock(0, nullptr);
    return f->input.tooltip;
}

}  // namespace

void FrTooltipInit(CFrame*) {}

void FrTooltipDestroy(CFrame* f) {
    if (f == s_active) {
        // Cleared before Close, so that a Reopen for this frame during the closing does nothing.
        s_active = nullptr;
        // Inside the tooltip frame the frame's own ancestor must not be destroyed now.
        if (!Inside(TipFrame(), f)) Close();
    }
    MemFree(f->input.tooltip);
    f->input.tooltip = nullptr;
}

void FrTipSetActive(CFrame* f) {
    if (f == s_active) return;
    CFrame* tip = TipFrame();
    // Moving the mouse onto the tooltip or one of its children keeps it open and leaves the active
    // frame as it was.
    if (Inside(tip, f)) return;
    // Taken while f is known to be valid; after Close only the id may be used to ask whether the
    // frame survived.
    const u32 id = f ? FrIdOf(f) : 0;
    Close();
    s_active = f;
    if (!f) return;
    ASSERT_MSG(FrameIdIsLive(id), "Frame: the frame under the mouse died while its tooltip closed");
    if (!FrameIdIsLive(id)) {
        s_active = nullptr;
        return;
    }
    Open();
}

bool FrTipIsTipFrame(CFrame* f) {
    return f && f == TipFrame();
}

void FrameSetTooltip(u32 frame, u32 style, FrameProc proc, uptr param, u32 copySize) {
    FrCheckThread();
    ASSERT_MSG(proc, "Frame: a tooltip without a procedure");
    ASSERT_MSG(!copySize || param, "Frame: tooltip data to copy without a parameter");
    if (!proc || (copySize && !param)) return;
    CFrame* f = FrameFromId(frame);
    FrameTooltip* t = f->input.tooltip;
    // copySize is the size last set, not the room in the block: sizes 16, 8 and 16 in turn
    // allocate on the first and third call.
    if (!t || t->copySize < copySize) {
        FrameTooltip* block = NewBlock(copySize, t);
        // The defaults apply only to a frame that had no block yet. A position set earlier through
        // FrameSetTooltipAnchor is kept, even if it came before any description.
        if (!t) {
            block->anchor = DEFAULT_ANCHOR;
            block->placement = DEFAULT_PLACEMENT;
        }
        MemFree(t);
        t = f->input.tooltip = block;
    }
    t->style = style;
    t->proc = proc;
    t->copySize = copySize;
    if (copySize) {
        std::memcpy(t + 1, reinterpret_cast<const void*>(param), copySize);
        t->param = reinterpret_cast<uptr>(t + 1);
    } else {
        t->param = param;
    }
    Reopen(f);
}

void FrameSetTooltipAnchor(u32 frame, u32 anchor, u32 placement, const float offset[2]) {
    FrCheckThread();
    FrameTooltip* t = BlockOf(frame);
    t->anchor = anchor;
    t->placement = placement;
    t->offset[0] = offset ? offset[0] : 0;
    t->offset[1] = offset ? offset[1] : 0;
    Reopen(FrameFromId(frame));
}

void FrameClearTooltip(u32 frame) {
    FrCheckThread();
    CFrame* f = FrameFromId(frame);
    // The block stays, so anchor, placement and offset still hold for the next description.
    // Without a proc, Open and FrameHasTooltip treat the frame as having no tooltip.
    if (FrameTooltip* t = f->input.tooltip) {
        t->style = 0;
        t->proc = nullptr;
        t->param = 0;
        t->copySize = 0;
    }
    if (f == s_active) Close();
}

bool FrameHasTooltip(u32 frame) {
    const FrameTooltip* t = FrameFromId(frame)->input.tooltip;
    return t && t->proc;
}
