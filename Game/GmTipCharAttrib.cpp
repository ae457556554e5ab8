// The character attribute tooltip.
#include "Base/rtl/EdError.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrApi.h"
#include "Game/GmCharStat.h"
#include "Text/ConstChar.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Composes the tooltip text for one character attribute and keeps it current while the tip is up.
// Creation copies the agent and attribute out of the parameter, makes one text child and fills it
// through Rebuild, which hands the frame's style bits to GmTipCharAttribBuild. The two subscribed
// messages lead back to Rebuild when they concern this tip's agent. With section bits set the text
// holds current values, lowering and raising, in that order; with none it is the name and
// description.
constexpr u32 TEXT_CHILD = 0, TEXT_STYLE = 0x280;
constexpr u32 TEXT_BREAK = 2;
constexpr u32 TEXT_VALUE_SAME = 707, TEXT_VALUE_CHANGED = 708;
constexpr u32 TEXT_LOWER = 709, TEXT_LOWER_LOCKED = 710;
constexpr u32 TEXT_RAISE = 711, TEXT_RAISE_SHORT = 712;
constexpr u32 TEXT_FIRST_CAPACITY = 256;

// Text numbers are unsigned: a count below 0 reads 0.
u32 NotBelowZero(i64 v) {
    return v < 0 ? 0u : static_cast<u32>(v);
}

// Sections are parted by a blank line, only after text.
void BlankLineIfText(TextWordArray* text) {
    if (text->IsEmpty()) return;
    TextBufferAppend(text, TEXT_BREAK);
    TextBufferAppend(text, TEXT_BREAK);
}

struct GmTipCharAttrib : CtlInstanceBase {
    u32 agent = 0;
    u32 attribute = 0;

    static void OnClassQuery(FrameClassQuery* q) { q->base = UiCtlTipProc; }

    void OnCreate(uptr value) {
        // value points at a slot that holds the parameter's address, hence the two steps. A null
        // at either level leaves p null and fails the assert below.
        const auto* p = value ? reinterpret_cast<const GmTipCharAttribParam*>(*reinterpret_cast<const uptr*>(value))
                              : nullptr;
        ASSERT_MSG(p && p->attribute <= GM_TIPATTRIB_LAST, "GmTipCharAttrib: no such attribute");
        agent = p->agent;
        attribute = p->attribute;
        // The child has to exist before Rebuild, which looks it up by id to send it the text.
        const u32 child = FrameCreate(frameId, TEXT_STYLE, TEXT_CHILD, CtlTextMlProc, 0, nullptr);
        FrameSetMouseFlags(child, 0, ~0u);
        Rebuild();
        FrameSubscribe(frameId, UI_MSG_ATTRIBUTE_POINTS);
        FrameSubscribe(frameId, UI_MSG_ATTRIBUTE_CHANGED);
    }
    void Rebuild() const {
        TextWordArray text{TEXT_FIRST_CAPACITY};
        GmTipCharAttribBuild(FrameTestStyle(frameId, GM_TIPATTRIB_VALUE | GM_TIPATTRIB_LOWER | GM_TIPATTRIB_RAISE), agent, attribute, &text);
        // The buffer stays empty when sections are asked for an agent without attribute records;
        // coded text 0 is sent then in place of the buffer's data.
        FrameSendMsg(FrameGetChild(frameId, TEXT_CHILD), CTL_TEXTML_SET_TEXT,
                     reinterpret_cast<uptr>(text.IsEmpty() ? TextMake(0) : text.Data()), 0);
    }
    void OnMeasure(FrameMeasure* m) {
        // Only the width is capped; the offered height goes to the text child unchanged.
        const float width = m->width < GM_TIPATTRIB_WIDTH ? m->width : GM_TIPATTRIB_WIDTH;
        const float offered[2] = {width, m->height};
        FrameCalcSize(m->result, FrameGetChild(frameId, TEXT_CHILD), offered);
    }
    u32 OnControl(const FrameMsg* msg, uptr value, uptr out) {
        switch (msg->code) {
            case UI_MSG_ATTRIBUTE_POINTS:
                if (value && *reinterpret_cast<const u32*>(value) == agent) Rebuild();
                return 0;
            case UI_MSG_ATTRIBUTE_CHANGED: {
                const auto* m = reinterpret_cast<const CharCliAttribChangedMsg*>(value);
                // Both agent and attribute must match, so a change to another attribute leaves
                // this text alone.
                if (m && m->agent == agent && m->attribute && m->attribute->id == attribute) Rebuild();
                return 0;
            }
            default:
                return FrameDefaultProc(msg, value, out);
        }
    }
};

}  // namespace

void GmTipCharAttribBuild(u32 style, u32 agent, u32 attribute, TextWordArray* text) {
    const TextWord* name = TextMake(ConstAttribGetName(attribute));
    const u32 sections = style & (GM_TIPATTRIB_VALUE | GM_TIPATTRIB_LOWER | GM_TIPATTRIB_RAISE);
    if (!sections) {
        // This form needs no agent, so it comes before the record lookup and works for agents that
        // have no records.
        TextBufferAppendCoded(text, name);
        TextBufferAppend(text, TEXT_BREAK);
        TextBufferAppend(text, ConstAttribGetDescription(attribute));
        return;
    }
    // An agent without attribute records has none of the sections.
    const CharCliAttribute* a = CharCliGetAgentAttribute(agent, attribute);
    if (!a) return;
    const u32 base = a->baseRank;
    // Server state: an effective value below 0 counts as 0.
    const u32 effective = NotBelowZero(static_cast<i32>(a->rank));
    if (style & GM_TIPATTRIB_VALUE) {
        BlankLineIfText(text);
        // Base 12 with effective 12 picks text 707; base 12 with effective 14 picks 708.
        TextBufferAppendArgs(text, effective == base ? TEXT_VALUE_SAME : TEXT_VALUE_CHANGED, TEXT_ARG_NUM1, base,
                             TEXT_ARG_NUM2, effective, TEXT_ARG_CODED1, name, TEXT_ARG_END);
    }
    if (style & GM_TIPATTRIB_LOWER) {
        BlankLineIfText(text);
        // The base is widened to i64 before 1 is taken off: a base of 0 gives -1, which reads 0,
        // where u32 arithmetic would wrap to 4294967295.
        TextBufferAppendArgs(text, TEXT_LOWER, TEXT_ARG_NUM1, NotBelowZero(a->refund), TEXT_ARG_NUM2, base,
                             TEXT_ARG_NUM3, NotBelowZero(i64(base) - 1), TEXT_ARG_CODED1, name, TEXT_ARG_END);
        if (MsCliGetInstanceType() != 0 && !MsCliIsBuildEditAllowed()) TextBufferAppend(text, TEXT_LOWER_LOCKED);
    }
    if (style & GM_TIPATTRIB_RAISE) {
        BlankLineIfText(text);
        TextBufferAppendArgs(text, TEXT_RAISE, TEXT_ARG_NUM1, NotBelowZero(a->raiseCost), TEXT_ARG_NUM2, base,
                             TEXT_ARG_NUM3, base + 1, TEXT_ARG_CODED1, name, TEXT_ARG_END);
        // Compared signed: a cost of -1 (no raise possible) never comes short.
        const i64 free = CharCliGetAttributePointsFree(agent);
        // With 3 points free and a cost of 5 the extra line names the 2 that are lacking; with 5
        // or more free it is left out.
        if (free < a->raiseCost)
            TextBufferAppendArgs(text, TEXT_RAISE_SHORT, TEXT_ARG_CODED1, name, TEXT_ARG_NUM1,
                                 static_cast<u32>(a->raiseCost - free), TEXT_ARG_END);
    }
}

u32 GmTipCharAttribProc(const FrameMsg* msg, uptr value, uptr out) {
    return CtlInstanceProc<GmTipCharAttrib>(msg, value, out);
}
