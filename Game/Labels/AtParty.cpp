// Party labels over agents.
#include "Game/Labels/AtParty.h"

#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/GmPartyMember.h"
#include "Game/Labels/AtApi.h"
#include "Game/Labels/AtAvoid.h"
#include "Text/TextApi.h"

namespace {

// Builds a party label in one of two forms, chosen once from the record's count: a party-member
// entry, or a count text with an icon beside it. The form is not stored; measuring and layout find
// it by asking which child frames exist. The icons come from one shared list, which AtPartyInit
// must load before labels with a count are created and AtPartyShutdown releases. AtPartyProc keeps
// the label in the frame's instance slot and passes messages it does not handle to AtLabelProc.
constexpr u32 AT_PARTY_MEMBER_STYLE = 11008;
constexpr u32 AT_PARTY_ICON_STYLE = 768;
constexpr u32 AT_PARTY_COUNT_STYLE = 0x29000;
constexpr u32 AT_PARTY_CHILD_STYLE_WORD = 16;
constexpr float AT_PARTY_ICON_SIZE = 16;
constexpr float AT_PARTY_EDGE = 2;
constexpr float AT_PARTY_GAP = 3;

// Null except between AtPartyInit and AtPartyShutdown. AtPartyIconList returns this same pointer,
// so it must not be used after the shutdown.
HandleRecord* s_atPartyIcons = nullptr;
// Called without a null check, which holds because the test setter puts the character module's
// function back when given null.
u32 (*s_atPartyAgentOf)(u32 player) = CharCliGetPlayerAgentId;

struct AtPartyLabel : AtAvoidLabel {
    explicit AtPartyLabel(u32 frame) : AtAvoidLabel(frame) {}
};

AtPartyLabel* AtPartyOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<AtPartyLabel*>(*msg->instance) : nullptr;
}

void AtPartyCreate(const FrameMsg* msg, const AtPartyRecord* r) {
    // The record and the frame are the game view's own.
    ASSERT(r);
    // A second creation on the same frame would overwrite the slot and lose the first label.
    ASSERT(!*msg->instance);
    auto* label = new AtPartyLabel(msg->frameId);
    *msg->instance = reinterpret_cast<uptr>(label);
    // Resolved once, at creation; the label keeps this agent id and does not ask for the player
    // again.
    label->agent = s_atPartyAgentOf(r->player);
    const u32 frame = msg->frameId;
    // Counts 0 and 1 both give the member entry; the icon and number start at 2.
    if (r->count < 2) {
        const u32 entry = FrameCreate(frame, AT_PARTY_MEMBER_STYLE, AT_PARTY_CHILD_MEMBER, GmPartyMemberProc, 0, nullptr);
        FrameSendMsg(entry, GM_PARTY_MEMBER_SET_PLAYER, r->player, 0);
        FrameSendMsg(entry, GM_PARTY_MEMBER_SET_COLOR, r->color, 0);
        FrameSendMsg(entry, GM_PARTY_MEMBER_SET_STYLE, AT_PARTY_CHILD_STYLE_WORD, 0);
    } else {
        // A local passed by address, valid only until this branch ends.
        CtlImageListCell cell = {s_atPartyIcons, 0};
        FrameCreate(frame, AT_PARTY_ICON_STYLE, AT_PARTY_CHILD_ICON, CtlImageListProc, reinterpret_cast<uptr>(&cell),
                    nullptr);
        const TextWord* text = TextMakeArgs(AT_PARTY_COUNT_TEXT, TEXT_ARG_NUM1, r->count, TEXT_ARG_END);
        const u32 count = FrameCreate(frame, AT_PARTY_COUNT_STYLE, AT_PARTY_CHILD_COUNT, CtlTextProc,
                                      reinterpret_cast<uptr>(text), nullptr);
        const u32 color = r->color;
        // The text control takes the colour by address, unlike the member entry above, which gets
        // it as the value itself.
        FrameSendMsg(count, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&color), 0);
        FrameSendMsg(count, CTL_TEXT_SET_STYLE_WORD, AT_PARTY_CHILD_STYLE_WORD, 0);
    }
    label->style = 0;
    // Assigned rather than added, so these three are the label's only flags at this point.
    label->flags = AT_FLAG_BACKGROUND | AT_FLAG_CLICKABLE | AT_FLAG_OVER_HEAD;
    AtLabelHide(label);
}

// The count text or, failing it, the party-member entry.
u32 AtPartyMeasuredChild(u32 frame) {
    const u32 count = FrameGetChild(frame, AT_PARTY_CHILD_COUNT);
    // Creation makes one or the other, never both. Zero means neither exists, and callers then
    // leave the text part out.
    return count ? count : FrameGetChild(frame, AT_PARTY_CHILD_MEMBER);
}

// The icon adds 17 to the width and raises the height to at least 16, then the edge of 2 goes on
// every side. A 20 x 12 count text gives 41 x 20; a 60 x 14 member entry gives 64 x 18.
void AtPartyMeasure(u32 frame, const FrameMeasure* m) {
    float size[2] = {};
    if (const u32 child = AtPartyMeasuredChild(frame)) {
        const float offered[2] = {0, 0};
        FrameCalcSize(size, child, offered);
    }
    if (FrameGetChild(frame, AT_PARTY_CHILD_ICON)) {
        size[0] += AT_PARTY_ICON_SIZE + 1;
        size[1] = std::max(size[1], AT_PARTY_ICON_SIZE);
    }
    m->result[0] = size[0] + 2 * AT_PARTY_EDGE;
    m->result[1] = size[1] + 2 * AT_PARTY_EDGE;
}

// Text first, icon after it, both centred in the height. At height 20 a 20 x 12 text lands at (2,
// 4) and the icon at x = 2 + 20 + 3 = 25, y = 2.
void AtPartyLayout(u32 frame, const FrameLayoutMsg* m) {
    const float h = m->contentHeight;
    float x = AT_PARTY_EDGE;
    if (const u32 child = AtPartyMeasuredChild(frame)) {
        const float offered[2] = {0, 0};
        float size[2] = {};
        FrameCalcSize(size, child, offered);
        const float pos[2] = {AT_PARTY_EDGE, (h - size[1]) / 2};
        FrameSetRect(child, pos, size);
        x = AT_PARTY_EDGE + size[0] + AT_PARTY_GAP;
    }
    if (const u32 icon = FrameGetChild(frame, AT_PARTY_CHILD_ICON)) {
        const float pos[2] = {x, (h - AT_PARTY_ICON_SIZE) / 2};
        const float size[2] = {AT_PARTY_ICON_SIZE, AT_PARTY_ICON_SIZE};
        FrameSetRect(icon, pos, size);
    }
}

}  // namespace

void AtPartyInit() {
    // Loading again would drop the only pointer to the first list. After a shutdown the pointer is
    // null and a new start is allowed.
    if (s_atPartyIcons) FATAL("party icons made twice");
    const u32 cell[2] = {16, 16}, image[2] = {16, 16};
    char16_t file[FILE_ID_NAME_CHARS];
    FileIdToName(AT_PARTY_ICON_FILE, file);
    s_atPartyIcons = FrameImageListCreateFromFile(17, 7, 0, cell, image, file, 1);
}

void AtPartyShutdown() {
    if (s_atPartyIcons) HandleClose(s_atPartyIcons);
    // Reset so that a repeated shutdown closes nothing and AtPartyInit can run again.
    s_atPartyIcons = nullptr;
}

void AtPartySetAgentLookupForTest(u32 (*lookup)(u32 player)) {
    s_atPartyAgentOf = lookup ? lookup : CharCliGetPlayerAgentId;
}

HandleRecord* AtPartyIconList() {
    return s_atPartyIcons;
}

u32 AtPartyProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) {
        // The value is the address of the record pointer, not the record.
        AtPartyCreate(msg, *reinterpret_cast<const AtPartyRecord* const*>(value));
        return 0;
    }
    AtPartyLabel* label = AtPartyOf(msg);
    if (!label) return 0;
    switch (msg->code) {
        case FRAME_MSG_DESTROY:
            delete label;
            *msg->instance = 0;
            return 0;
        case FRAME_MSG_MEASURE:
            AtPartyMeasure(msg->frameId, reinterpret_cast<const FrameMeasure*>(value));
            return 0;
        case FRAME_MSG_LAYOUT:
            AtPartyLayout(msg->frameId, reinterpret_cast<const FrameLayoutMsg*>(value));
            return 0;
        // Handled here because the default branch would give the message to AtLabelProc, with
        // AT_FLAG_BACKGROUND set on the label.
        case FRAME_MSG_REPAINTED:
            // The marker paints nothing of its own.
            return 0;
        default:
            return AtLabelProc(msg, value, out);
    }
}
