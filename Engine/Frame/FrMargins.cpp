// Placing frames into a box one after another, each taking its size from a request or its own
// measure and optionally using up the side of the box it took.
#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Engine/Frame/FrInternal.h"

namespace {

float BoxWidth(const FrameRect* b) {
    return b->right - b->left;
}
float BoxHeight(const FrameRect* b) {
    return b->top - b->bottom;
}

}  // namespace

// Moves each named side inwards, stopping at the opposite side, so an ordered box stays ordered.
// Shrinking 0 to 30 by 20 on both left and right puts left at 20 and then right at 20, not 10.
void MarginsShrinkRect(u32 sides, FrameRect* box, float amount) {
    ASSERT(box);
    ASSERT_MSG(sides & (MARGINS_BOTTOM | MARGINS_LEFT | MARGINS_RIGHT | MARGINS_TOP), "Margins: no side to shrink");
    if (sides & MARGINS_BOTTOM) box->bottom = std::min(box->bottom + amount, box->top);
    if (sides & MARGINS_LEFT) box->left = std::min(box->left + amount, box->right);
    if (sides & MARGINS_RIGHT) box->right = std::max(box->right - amount, box->left);
    if (sides & MARGINS_TOP) box->top = std::max(box->top - amount, box->bottom);
}

// Adds what was really removed rather than the amount asked for: in that same case the total grows
// by 30, not 40.
void MarginsInsetRect(u32 sides, FrameRect* box, float amount, float total[2]) {
    ASSERT(total);
    const float w = BoxWidth(box), h = BoxHeight(box);
    MarginsShrinkRect(sides, box, amount);
    total[0] += w - BoxWidth(box);
    total[1] += h - BoxHeight(box);
}

// Settles a size from the placement, the request and the frame's own measure, finds the position
// in the box, then optionally applies it and uses up the box. The box is consumed even when
// `apply` is false, so a measuring run sees the same sequence of boxes as a placing run.
float MarginsLayoutFrame(u32 frame, u32 placement, FrameRect* box, MarginsRequest* request, bool apply) {
    ASSERT(frame);
    ASSERT(box);
    ASSERT_MSG(box->left <= box->right && box->bottom <= box->top, "Margins: an unordered box");
    MarginsRequest scratch{};
    MarginsRequest* q = request ? request : &scratch;
    ASSERT_MSG(q->flags < 64, "Margins: unknown request flags");
    const u32 qf = q->flags;
    const float bw = BoxWidth(box), bh = BoxHeight(box);
    const bool widthSettled = (placement & MARGINS_FILL_WIDTH) || (qf & MARGINS_REQ_FIXED_WIDTH);
    const bool heightSettled = (placement & MARGINS_FILL_HEIGHT) || (qf & MARGINS_REQ_FIXED_HEIGHT);
    float measured[2] = {0, 0};
    // The frame is measured unless both sides are settled without it. A fixed side is offered at
    // its fixed size, so the other side can be measured to suit it.
    if (!widthSettled || !heightSettled) {
        const float offered[2] = {(qf & MARGINS_REQ_FIXED_WIDTH) ? q->width : bw,
                                  (qf & MARGINS_REQ_FIXED_HEIGHT) ? q->height : bh};
        FrameCalcSize(measured, frame, offered);
    }
    float w = measured[0];
    // The first match decides: fill, fixed, maximum, then minimum. A maximum of 100 turns a
    // measure of 140 into 100, and a minimum set beside it is not looked at.
    if (placement & MARGINS_FILL_WIDTH) w = bw;
    else if (qf & MARGINS_REQ_FIXED_WIDTH) w = q->width;
    else if (qf & MARGINS_REQ_MAX_WIDTH) w = std::min(q->width, measured[0]);
    else if (qf & MARGINS_REQ_MIN_WIDTH) w = std::max(q->width, measured[0]);
    float h = measured[1];
    if (placement & MARGINS_FILL_HEIGHT) h = bh;
    else if (qf & MARGINS_REQ_FIXED_HEIGHT) h = q->height;
    else if (qf & MARGINS_REQ_MAX_HEIGHT) h = std::min(q->height, measured[1]);
    else if (qf & MARGINS_REQ_MIN_HEIGHT) h = std::max(q->height, measured[1]);

    float x = 0;
    // Each axis needs a placement flag; CENTER serves both, so it can fill in for whichever axis
    // has none of its own.
    if (placement & (MARGINS_LEFT | MARGINS_FILL_WIDTH)) x = box->left;
    else if (placement & MARGINS_RIGHT) x = box->right - w;
    else if (placement & MARGINS_CENTER) x = box->left + (bw - w) / 2;
    else FATAL("No horizontal placement flags were specified.");
    float y = 0;
    if (placement & (MARGINS_BOTTOM | MARGINS_FILL_HEIGHT)) y = box->bottom;
    else if (placement & MARGINS_TOP) y = box->top - h;
    else if (placement & MARGINS_CENTER) y = box->bottom + (bh - h) / 2;
    else FATAL("No vertical placement flags were specified.");

    if (apply) {
        const float pos[2] = {x, y}, size[2] = {w, h};
        FrameSetRect(frame, pos, size);
    }
    if (placement & MARGINS_CONSUME_X) {
        // A filled axis leaves nothing over, so the box collapses onto its middle and stays
        // ordered. Otherwise LEFT or RIGHT must be set, since MarginsShrinkRect asserts that it
        // has a side to move.
        if (placement & MARGINS_FILL_WIDTH) box->left = box->right = (box->left + box->right) / 2;
        else MarginsShrinkRect(placement & (MARGINS_LEFT | MARGINS_RIGHT), box, w);
    }
    if (placement & MARGINS_CONSUME_Y) {
        if (placement & MARGINS_FILL_HEIGHT) box->bottom = box->top = (box->bottom + box->top) / 2;
        else MarginsShrinkRect(placement & (MARGINS_BOTTOM | MARGINS_TOP), box, h);
    }
    // The position is the one found before the box was consumed. MarginsMeasureFrame reads the two
    // sizes back from here.
    q->x = x;
    q->y = y;
    q->resultWidth = w;
    q->resultHeight = h;
    return w;
}

float MarginsPlaceFrame(u32 frame, u32 placement, FrameRect* box, MarginsRequest* request) {
    return MarginsLayoutFrame(frame, placement, box, request, true);
}

// Frames that use up an axis lie one after another, so their sizes add up; on the other axis they
// share the room and the largest counts. Widths of 40 and 60 give 100 with CONSUME_X and 60
// without, starting from a total of 0.
void MarginsMeasureFrame(u32 frame, u32 placement, FrameRect* box, float total[2], MarginsRequest* request) {
    ASSERT(total);
    MarginsRequest scratch{};
    MarginsRequest* q = request ? request : &scratch;
    MarginsLayoutFrame(frame, placement, box, q, false);
    total[0] = (placement & MARGINS_CONSUME_X) ? total[0] + q->resultWidth : std::max(total[0], q->resultWidth);
    total[1] = (placement & MARGINS_CONSUME_Y) ? total[1] + q->resultHeight : std::max(total[1], q->resultHeight);
}
