// The upkeep information tip and its two layout handlers.
#include "Game/Skill/GmUpkeepInfo.h"

#include "Base/rtl/EdError.h"
#include "Engine/Controls/CtlApi.h"
#include "Game/Skill/GmEffect.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Builds three text children with ids 0 to 2 and stacks them through the margin helpers. Measuring
// and layout walk the ids in the same order with the same placement, so the size reported fits the
// lines placed. Nothing is kept after creation: the record is read once and the texts do not
// follow later changes.
constexpr u32 LINES = 3;
constexpr u32 LINE_STYLE = 0x300;
constexpr u32 PLACEMENT = MARGINS_LEFT | MARGINS_TOP | MARGINS_CONSUME_Y;  // 0x114
constexpr u32 NAME_COLOUR = 0xFFFFFF80u;
constexpr u32 TEXT_COLOUR = 0xFFFFFFFFu;
constexpr u32 VIEW_CHARACTER = 219;
constexpr u32 TEXT_NO_AGENT = 704, TEXT_UPKEEP = 1114;

// A line that cannot be created is skipped, and the two walks over the children pass over the gap.
// The colour is sent by address and is valid only during the send.
void Line(u32 tip, u32 id, const TextWord* text, u32 colour) {
    const u32 line = FrameCreate(tip, LINE_STYLE, id, CtlTextProc, reinterpret_cast<uptr>(text), nullptr);
    if (!line) return;
    FrameSetTextStyle(line, 0);
    FrameSendMsg(line, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&colour), 0);
}

void Create(u32 tip, uptr value) {
    // The value points to a cell holding the record's address.
    const auto* p = reinterpret_cast<const GmUpkeepInfoParam*>(value ? *reinterpret_cast<const uptr*>(value) : 0);
    ASSERT_MSG(p, "GmUpkeepInfo: no record");
    const GmEffectWorld& w = GmEffectWorldNow();
    const ConstSkill* skill = w.skill(p->skill);
    // An unknown skill shows text 3 as its name.
    Line(tip, 0, TextMake(skill ? skill->nameTextId : 3), NAME_COLOUR);
    // The agent's view type is asked only for a nonzero agent.
    const bool character = p->agent && w.viewType(p->agent) == VIEW_CHARACTER;
    Line(tip, 1, character ? w.agentName(p->agent) : TextMake(TEXT_NO_AGENT), TEXT_COLOUR);
    Line(tip, 2, TextMake(TEXT_UPKEEP), TEXT_COLOUR);
    FrameSetMouseFlags(tip, 0, 0xFFFFFFFFu);
}

}  // namespace

void GmUpkeepInfoLayout(u32 tip, const FrameLayoutMsg* l) {
    FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
    for (u32 id = 0; id < LINES; ++id)
        if (const u32 line = FrameGetChild(tip, id)) MarginsPlaceFrame(line, PLACEMENT, &box, nullptr);
}

void GmUpkeepInfoMeasure(u32 tip, FrameMeasure* m) {
    FrameRect box = {0, 0, m->width, m->height};
    float total[2] = {0, 0};
    for (u32 id = 0; id < LINES; ++id)
        if (const u32 line = FrameGetChild(tip, id)) MarginsMeasureFrame(line, PLACEMENT, &box, total, nullptr);
    m->result[0] = total[0];
    m->result[1] = total[1];
}

u32 GmUpkeepInfoProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY: {
            auto* q = reinterpret_cast<FrameClassQuery*>(value);
            q->base = UiCtlTipProc;
            FrameClassStyleTopLevel(value);
            break;
        }
        case FRAME_MSG_CREATE:
            Create(msg->frameId, value);
            break;
        case FRAME_MSG_LAYOUT:
            if (value) GmUpkeepInfoLayout(msg->frameId, reinterpret_cast<const FrameLayoutMsg*>(value));
            break;
        case FRAME_MSG_MEASURE: {
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            if (m && m->result) GmUpkeepInfoMeasure(msg->frameId, m);
            break;
        }
        default:
            break;
    }
    // Every message, handled or not, goes on to the default procedure.
    return FrameDefaultProc(msg, value, out);
}
