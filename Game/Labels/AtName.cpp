// Name labels over agents.
#include "Game/Labels/AtName.h"

#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Camera/GmCam.h"
#include "Game/Labels/AtAvoid.h"
#include "Os/PrApi.h"

namespace {

// Builds and runs a name label as a frame with two text children, 0 for the name and 1 for an
// optional description. AtNameProc receives the frame's messages: creation stores the label
// pointer in the frame's instance slot, and the later ones fetch it from there. Creation and
// update both write the record through AtNameApply, which hides the description when it has no
// text; measuring, layout and painting then go by that visibility. Opacity follows the camera
// distance on each time step unless the fade flag is set. Messages not handled here go to
// AtLabelProc.
constexpr u32 AT_NAME_CHILD_STYLE = 768;
constexpr u32 AT_NAME_FORMAT_ALWAYS = 0x10;
constexpr float AT_NAME_LINE_GAP = 5;
constexpr float AT_NAME_SLICE_GROW_X = 7;
constexpr float AT_NAME_SLICE_GROW_Y = 9;
constexpr float AT_NAME_SLICE_CELL = 32;
constexpr u32 AT_NAME_APPLY_MASK = 0xFF000000;

struct AtNameLabel : AtAvoidLabel {
    explicit AtNameLabel(u32 frame) : AtAvoidLabel(frame) {}
};

// Null when the frame has no instance slot or the slot is still zero, as after a creation refused
// for want of a name; AtNameProc then ignores the message.
AtNameLabel* AtNameOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<AtNameLabel*>(*msg->instance) : nullptr;
}

bool AtNameHasText(const char16_t* text) {
    return text && text[0];
}

// A colour with a zero top byte leaves the child's present colour alone: 0x00FF0000 changes
// nothing, while 0xFFFF0000 sets 0xFF0000.
void AtNameSetLine(u32 child, const char16_t* text, uptr colour, uptr style, u32 format) {
    CtlTextMlSetFormat(child, format);
    FrameSetTextStyle(child, static_cast<u32>(style));
    // The fourth byte says whether the three colour bytes apply.
    if (colour & AT_NAME_APPLY_MASK) CtlTextMlSetColor3(child, static_cast<u32>(colour & 0xFFFFFF));
    CtlTextMlSetText(child, text);
}

// Texts, colours, styles, layer and flags from the record; false (nothing changed) without a name.
bool AtNameApply(AtNameLabel* label, const AtNameRecord* r) {
    const u32 name = FrameGetChild(label->frame, 0), desc = FrameGetChild(label->frame, 1);
    // The test is for the two child frames, not for the text, so callers must have rejected a null
    // mainText already.
    if (!name || !desc) return false;
    AtNameSetLine(name, r->mainText, r->mainColour, r->mainWord5, static_cast<u32>(r->marked) | AT_NAME_FORMAT_ALWAYS);
    const bool hasDesc = AtNameHasText(r->secondText);
    if (hasDesc) AtNameSetLine(desc, r->secondText, r->secondColour, r->secondWord5, AT_NAME_FORMAT_ALWAYS);
    // Without a second text the child keeps its old one and is only hidden, so whatever reads the
    // description must check visibility first.
    FrameShow(desc, hasDesc ? 1 : 0);
    const i32 layer = static_cast<i32>(r->priority);
    FrameSetLayer(label->frame, layer);
    // Cleared before being set again, so that an update can also take a flag away; the label's
    // other flags stay as they are.
    label->flags &= ~(AT_FLAG_DARK | AT_FLAG_BACKGROUND | AT_FLAG_CLICKABLE);
    // The layer has to be signed for this test: -2 still gets the dark flag, -3 does not.
    if (layer >= -2) label->flags |= AT_FLAG_DARK;
    if (r->emphasis1) label->flags |= AT_FLAG_BACKGROUND;
    if (r->emphasis2) label->flags |= AT_FLAG_CLICKABLE;
    return true;
}

// Runs at creation and again whenever the flag changes. Turning fading off must also restore full
// opacity, because the last time step may have left the label dimmed.
void AtNameSetUpFade(AtNameLabel* label) {
    if (PrGetFlag(AT_NAME_FADE_FLAG)) {
        FrameUnsubscribe(label->frame, FRAME_MSG_TIME_STEP);
        FrameSetOpacity(label->frame, 1.0f);
    } else {
        FrameSubscribe(label->frame, FRAME_MSG_TIME_STEP);
    }
}

void AtNameFade(AtNameLabel* label) {
    float eye[3] = {}, target[3] = {}, fov = 0;
    GmCamGetView(eye, target, &fov);
    float p[3] = {};
    // Without a view the position stays at the origin, and the distance is taken from there.
    if (AvAgentHasView(label->agent)) AvGetAgentPosition(p, label->agent);
    const float dx = p[0] - eye[0], dy = p[1] - eye[1], dz = p[2] - eye[2];
    FrameSetOpacity(label->frame, AtNameFadeOpacity(dx * dx + dy * dy + dz * dz));
}

bool AtNameCreate(const FrameMsg* msg, const AtNameRecord* r) {
    // The record is the game view's own; its name comes from the server.
    ASSERT(r);
    // Checked before anything is allocated, so a refused label leaves the instance slot untouched.
    if (!r->mainText) {
        LogPrintA(2, "AtName: a label record without a name creates nothing");
        return false;
    }
    auto* label = new AtNameLabel(msg->frameId);
    *msg->instance = reinterpret_cast<uptr>(label);
    label->agent = static_cast<u32>(r->agentId);
    for (u32 id = 0; id < 2; ++id) {
        const u32 child = FrameCreate(msg->frameId, AT_NAME_CHILD_STYLE, id, CtlTextMlProc, 0, nullptr);
        FrameSetMouseFlags(child, 0, 0xFFFFFFFFu);
    }
    // Needs both children in place, since it looks them up by the ids 0 and 1 given in the loop
    // above.
    AtNameApply(label, r);
    AtLabelHide(label);
    AtNameSetUpFade(label);
    FrameSubscribe(msg->frameId, AT_MSG_NAME_UPDATE);
    FrameSubscribe(msg->frameId, PR_MSG_FLAG_CHANGED);
    return true;
}

void AtNameUpdate(AtNameLabel* label, const AtNameRecord* r) {
    if (!r || !r->mainText) {
        LogPrintA(2, "AtName: a label update without a name changes nothing");
        return;
    }
    // A record for another agent is dropped here, so one label never takes over another's name.
    if (static_cast<u32>(r->agentId) != label->agent) return;
    if (!AtNameApply(label, r)) return;
    FrameClearContentLayers(label->frame, 1);
}

// Fills both outputs even on failure, with zero for a missing child. On false, measuring reports a
// size of 0 x 0 and layout moves nothing.
bool AtNameChildren(u32 frame, u32* name, u32* desc) {
    *name = FrameGetChild(frame, 0);
    *desc = FrameGetChild(frame, 1);
    if (*name && *desc) return true;
    LogPrintA(2, "AtName with no name or desc; child codes:");
    LogPrintA(2, "%u", *name);
    LogPrintA(2, "%u", *desc);
    return false;
}

// The text sizes plus a margin, and a gap only if the description has height. A 120 x 14 name over
// an 80 x 12 description gives 122 x 32; the name alone gives 122 x 15.
void AtNameMeasure(u32 frame, const FrameMeasure* m) {
    u32 name = 0, desc = 0;
    m->result[0] = m->result[1] = 0;
    if (!AtNameChildren(frame, &name, &desc)) return;
    // A width of zero or less counts as no limit from the parent: 300 stays 300, while 0 and 1000
    // both become 400.
    const float limit = m->width > 0 ? std::min(m->width, AT_NAME_WIDTH_LIMIT) : AT_NAME_WIDTH_LIMIT;
    const float offered[2] = {limit, 0};
    float s0[2] = {}, s1[2] = {};
    FrameCalcSize(s0, name, offered);
    if (FrameIsVisible(desc)) FrameCalcSize(s1, desc, offered);
    m->result[0] = std::max(s0[0], s1[0]) + 2;
    m->result[1] = s0[1] + s1[1] + (s1[1] != 0 ? AT_NAME_LINE_GAP : 0) + 1;
}

// The name is placed against the high y edge and the description fills what remains from 1
// upwards. At height 32 with a name 14 high, the name starts at 17 and the description gets 32 -
// 14 - 1 - 5 = 12, as measured.
void AtNameLayout(u32 frame, const FrameLayoutMsg* m) {
    u32 name = 0, desc = 0;
    if (!AtNameChildren(frame, &name, &desc)) return;
    const float w = m->contentWidth, h = m->contentHeight;
    const float offered[2] = {std::min(w - 2, AT_NAME_WIDTH_LIMIT), h - 1};
    float s0[2] = {};
    FrameCalcSize(s0, name, offered);
    const float p0[2] = {1, h - s0[1] - 1};
    FrameSetRect(name, p0, s0);
    if (FrameIsVisible(desc)) {
        const float p1[2] = {1, 1};
        const float s1[2] = {w - 2, h - s0[1] - 1 - AT_NAME_LINE_GAP};
        FrameSetRect(desc, p1, s1);
    }
}

// Paints nothing without the background flag. A label showing just its name leaves the painting to
// AtLabelProc; one with a visible description gets the nine-slice frame instead.
void AtNamePaint(AtNameLabel* label, const FrameMsg* msg, uptr value, uptr out) {
    if (!(label->flags & AT_FLAG_BACKGROUND)) return;
    const u32 desc = FrameGetChild(label->frame, 1);
    if (!desc || !FrameIsVisible(desc)) {
        AtLabelProc(msg, value, out);
        return;
    }
    const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
    if (!(m->mask & 1)) return;
    // Relative to the label's own corner and larger than it on all sides: a 122 x 32 label gives
    // -7 to 129 across and -9 to 41 up.
    const FrameRect r = {-AT_NAME_SLICE_GROW_X, -AT_NAME_SLICE_GROW_Y,
                         m->frame.right - m->frame.left + AT_NAME_SLICE_GROW_X,
                         m->frame.top - m->frame.bottom + AT_NAME_SLICE_GROW_Y};
    char16_t file[FILE_ID_NAME_CHARS];
    FileIdToName(AT_NAME_FRAME_FILE, file);
    const float cell[2] = {AT_NAME_SLICE_CELL, AT_NAME_SLICE_CELL};
    FrameAddNineSliceThirds(label->frame, &r, file, cell, 0, 0, 0, nullptr);
}

}  // namespace

// Works on the squared distance, which spares a square root. Up to 1000 units the result is 1;
// from 3000 on, (9000000 - 1000000) * 1.25e-7 reaches 1 and the result stays at 0.55, so a label
// never fades out entirely.
float AtNameFadeOpacity(float distanceSquared) {
    const float f = 1 - std::clamp((distanceSquared - 1000000.0f) * 1.25e-7f, 0.0f, 1.0f);
    return 0.55f + 0.45f * f;
}

u32 AtNameProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) {
        // Creation passes the address of the record pointer, hence the extra dereference;
        // AT_MSG_NAME_UPDATE passes the record itself.
        AtNameCreate(msg, *reinterpret_cast<const AtNameRecord* const*>(value));
        return 0;
    }
    AtNameLabel* label = AtNameOf(msg);
    if (!label) return 0;
    switch (msg->code) {
        case FRAME_MSG_DESTROY:
            delete label;
            *msg->instance = 0;
            return 0;
        case AT_MSG_NAME_UPDATE:
            AtNameUpdate(label, reinterpret_cast<const AtNameRecord*>(value));
            return 0;
        case PR_MSG_FLAG_CHANGED:
            if (reinterpret_cast<const PrMessageArgs*>(value)->id == AT_NAME_FADE_FLAG) AtNameSetUpFade(label);
            return 0;
        case FRAME_MSG_TIME_STEP:
            AtNameFade(label);
            return 0;
        case FRAME_MSG_MEASURE:
            AtNameMeasure(msg->frameId, reinterpret_cast<const FrameMeasure*>(value));
            return 0;
        case FRAME_MSG_LAYOUT:
            AtNameLayout(msg->frameId, reinterpret_cast<const FrameLayoutMsg*>(value));
            return 0;
        case FRAME_MSG_REPAINTED:
            AtNamePaint(label, msg, value, out);
            return 0;
        default:
            return AtLabelProc(msg, value, out);
    }
}
