// Floating texts and the floating list.
#include "Game/Labels/AtFloat.h"

#include <algorithm>
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"

namespace {

constexpr u32 AT_FLOAT_TEXT_STYLE = 0x61280;
constexpr u32 AT_FLOAT_STYLE_WORD = 16;
constexpr float AT_FLOAT_GAP = 4;

constexpr AtFloatRise AT_FLOAT_RISES[AT_FLOAT_RISE_KINDS] = {
    {50, 40, 0.05f, 0.5f},
    {50, 25, 0.25f, 0.75f},
};

AtFloating* s_floatFirst = nullptr;
AtFloating* s_floatLast = nullptr;
u32 s_floatCount = 0;
// Flipped by each AtFloatSeparate call, so that successive texts are moved to opposite sides.
bool s_floatSide = false;

struct AtFloatText : AtFloating {
    u32 colour = 0;
    u32 rise = 0;
};

// Touching edges do not count as overlapping, so a move that ends exactly at a neighbour's edge is
// enough.
bool AtFloatOverlap(const float* a, const float* b) {
    return std::max(a[0], b[0]) < std::min(a[2], b[2]) && std::max(a[1], b[1]) < std::min(a[3], b[3]);
}

AtFloatText* AtFloatOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<AtFloatText*>(*msg->instance) : nullptr;
}

void AtFloatCreate(const FrameMsg* msg, const AtFloatRecord* r) {
    // The record is the game view's own.
    ASSERT(r);
    auto* label = new AtFloatText;
    *msg->instance = reinterpret_cast<uptr>(label);
    const u32 frame = msg->frameId;
    label->frame = frame;
    label->agent = static_cast<u32>(r->agentId);
    label->style = static_cast<u32>(r->kind);
    label->offset[1] = AT_FLOAT_START_Y;
    label->scale = 1;
    // Any non-zero flags pick the first rise, zero picks the second.
    label->rise = r->flags ? 0 : 1;
    label->colour = static_cast<u32>(r->colour);
    const u32 text = FrameCreate(frame, AT_FLOAT_TEXT_STYLE, AT_FLOAT_CHILD_TEXT, CtlTextProc,
                                 reinterpret_cast<uptr>(r->text), nullptr);
    FrameSendMsg(text, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&label->colour), 0);
    FrameSendMsg(text, CTL_TEXT_SET_STYLE_WORD, AT_FLOAT_STYLE_WORD, 0);
    FrameSetTextStyle(text, static_cast<u32>(r->size));
    // Has to be set before Place, which reads it to choose the height above the agent.
    label->flags = AT_FLAG_OVER_HEAD;
    label->Place();
    AtLabelApplyPosition(label);
    // Needs the rect Place has just computed, and runs before the label joins the list, so it is
    // compared with the older texts only. The sideways shift is kept in the offset and so survives
    // later placing.
    AtFloatSeparate(label, AT_FLOAT_GAP);
    // Stays hidden until the first render step, where Place shows it again if its point is on the
    // screen.
    AtLabelHide(label);
    FrameSubscribe(frame, FRAME_MSG_RENDER_BEGIN);
    AtFloatJoin(label);
    FrameEnable(frame, 0);
}

// Rises, fades, and ends its frame at the top of the rise.
void AtFloatStep(AtFloatText* label, float dt) {
    const AtFloatRise& rise = AtFloatRiseOf(label->rise);
    label->offset[1] += rise.speed * dt;
    // Strictly greater, so a text exactly at the full distance is still drawn once, with p at 1
    // and alpha 0.
    if (label->offset[1] - AT_FLOAT_START_Y > rise.distance) {
        // Destroying the frame frees the label through FRAME_MSG_DESTROY, so nothing may touch the
        // label after this call.
        FrameDestroy(label->frame);
        return;
    }
    const float p = (label->offset[1] - AT_FLOAT_START_Y) / rise.distance;
    // Replaces only the top byte: alpha 0x80 on 0xFF123456 gives 0x80123456.
    label->colour = (label->colour & 0x00FFFFFFu) | AtFloatRiseAlpha(label->rise, p) << 24;
    if (const u32 text = FrameGetChild(label->frame, AT_FLOAT_CHILD_TEXT))
        FrameSendMsg(text, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&label->colour), 0);
    // Placing anew from the offset carries the rise to the screen and also follows the agent if it
    // has moved.
    label->Place();
    AtLabelApplyPosition(label);
}

}  // namespace

AtFloating::~AtFloating() {
    // Deleting a label therefore never leaves a dangling link, whether or not it was still listed.
    AtFloatLeave(this);
}

void AtFloatListInit() {
    // Labels still listed belong to frames of an earlier view: they only lose their links.
    while (s_floatFirst) AtFloatLeave(s_floatFirst);
}

// Appends at the end, so the list runs from oldest to newest. A label must not be listed already,
// or its old links would be overwritten.
void AtFloatJoin(AtFloating* label) {
    ASSERT(label && !label->listed);
    label->prevFloat = s_floatLast;
    label->nextFloat = nullptr;
    if (s_floatLast) s_floatLast->nextFloat = label;
    else s_floatFirst = label;
    s_floatLast = label;
    label->listed = true;
    ++s_floatCount;
}

void AtFloatLeave(AtFloating* label) {
    // Makes a second call harmless: a label dropped by AtFloatListInit comes here again from its
    // destructor.
    if (!label->listed) return;
    if (label->prevFloat) label->prevFloat->nextFloat = label->nextFloat;
    else s_floatFirst = label->nextFloat;
    if (label->nextFloat) label->nextFloat->prevFloat = label->prevFloat;
    else s_floatLast = label->prevFloat;
    label->prevFloat = label->nextFloat = nullptr;
    label->listed = false;
    --s_floatCount;
}

u32 AtFloatCount() {
    return s_floatCount;
}

AtFloating* AtFloatFirst() {
    return s_floatFirst;
}

// The offset moves along with the rect and position, otherwise the next Place would undo the
// shift.
void AtFloatMoveX(AtLabel* label, float dx) {
    label->offset[0] += dx;
    label->rect[0] += dx;
    label->rect[2] += dx;
    label->position[0] += dx;
}

// Moves the label sideways until it clears every listed text or the bound runs out. With p at x
// 110..150 and the label at 100..140, the left side moves it by 30 to 70..110, which is clear. The
// right side moves it by 30 to 130..170, still overlapping, then by 60 to 190..230.
void AtFloatSeparate(AtLabel* label, float gap) {
    s_floatSide = !s_floatSide;
    const float sign = s_floatSide ? -1.0f : 1.0f;
    bool moved = false;
    // Each move takes the label past the one it overlapped or doubles its step; the bound only keeps
    // rects no float can move (far out of the view) from walking for ever.
    u32 moves = 4 * s_floatCount + 64;
    for (AtFloating* p = s_floatFirst; p;) {
        if (p != label && AtFloatOverlap(p->rect, label->rect)) {
            AtFloatMoveX(label, sign * (label->rect[2] - p->rect[0]));
            moved = true;
            if (--moves == 0) break;
            // Starts over from the oldest text, since the move may have put the label on one
            // already passed.
            p = s_floatFirst;
            continue;
        }
        p = p->nextFloat;
    }
    // Added once however many moves were made, and only to the offset, so it shows from the next
    // Place on.
    if (moved) label->offset[0] += sign * gap;
}

const AtFloatRise& AtFloatRiseOf(u32 kind) {
    // An index past the table falls back to the last entry instead of reading beyond it.
    return AT_FLOAT_RISES[kind < AT_FLOAT_RISE_KINDS ? kind : AT_FLOAT_RISE_KINDS - 1];
}

// Alpha climbs from 0 to 255 until fadeInEnd, holds, then falls to 0 at p = 1. With a fadeInEnd of
// 0.25, p = 0.1 gives 102; with a fadeOutStart of 0.75, p = 0.9 gives 102 too.
u32 AtFloatRiseAlpha(u32 kind, float p) {
    const AtFloatRise& r = AtFloatRiseOf(kind);
    float a = 255;
    if (p < r.fadeInEnd) a = std::round(p * 255 / r.fadeInEnd);
    else if (p > r.fadeOutStart) a = std::round((1 - p) * 255 / (1 - r.fadeOutStart));
    // Clamped before the cast, because converting a negative float to an unsigned type is
    // undefined.
    return static_cast<u32>(std::clamp(a, 0.0f, 255.0f));
}

u32 AtFloatProc(const FrameMsg* msg, uptr value, uptr out) {
    // Handled before the label is looked up, because creation is what stores it in the instance.
    if (msg->code == FRAME_MSG_CREATE) {
        AtFloatCreate(msg, *reinterpret_cast<const AtFloatRecord* const*>(value));
        return 0;
    }
    AtFloatText* label = AtFloatOf(msg);
    if (!label) return 0;
    switch (msg->code) {
        case FRAME_MSG_DESTROY:
            // The destructor takes the label off the list; clearing the instance makes any later
            // message return at the null check above.
            delete label;
            *msg->instance = 0;
            return 0;
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasure*>(value);
            // Stays zero when the text child does not exist.
            m->result[0] = m->result[1] = 0;
            if (const u32 text = FrameGetChild(msg->frameId, AT_FLOAT_CHILD_TEXT)) {
                const float offered[2] = {m->width, m->height};
                FrameCalcSize(m->result, text, offered);
            }
            return 0;
        }
        case FRAME_MSG_RENDER_BEGIN:
            // Without a time value the step still runs with 0: the text does not rise but is
            // placed again.
            AtFloatStep(label, value ? *reinterpret_cast<const float*>(value) : 0.0f);
            return 0;
        default:
            return AtLabelProc(msg, value, out);
    }
}

bool AtFloatSideForTest() {
    return s_floatSide;
}

void AtFloatSetSideForTest(bool side) {
    s_floatSide = side;
}
