// The template tooltip: a passive summary of a stored template in a tooltip panel.
#include "Base/rtl/EdError.h"
#include "Engine/Controls/CtlInstance.h"
#include "Game/Templates/TemplatesSummary.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Passive, as large as the panel's content.
constexpr u32 SUMMARY_STYLE = 0xA80;

// Hosts one summary as child 0, created without a parameter and then filled by two control
// messages, and measures as large as that child.
struct Tip : CtlInstanceBase {
    void OnCreate(uptr value) {
        // The value points to a word that holds the record's address, hence the double
        // dereference; a null value fails the assert below.
        const auto* r =
            value ? reinterpret_cast<const TemplatesTipCreate*>(*reinterpret_cast<const uptr*>(value))
                  : nullptr;
        ASSERT_MSG(r && r->templateId, "TemplatesTip: no template");
        FrameSetMouseFlags(frameId, 0, 0xFFFFFFFFu);
        FramePushHandler(frameId, UiCtlTipProc, 0);
        const u32 summary = FrameCreate(frameId, SUMMARY_STYLE, 0, TemplatesSummaryProc, 0, nullptr);
        if (!summary) return;
        // The agent is set before the template, so the first template shown is already compared
        // with it.
        FrameSendMsg(summary, CTL_TEMPLSUMMARY_SET_AGENT, r->agent, 0);
        FrameSendMsg(summary, CTL_TEMPLSUMMARY_SET_TEMPLATE, r->templateId, 0);
    }

    void OnMeasure(FrameMeasure* m) {
        if (!m || !m->result) return;
        const u32 summary = FrameGetChild(frameId, 0);
        // Zeroed before the child check, so a tip without its summary measures as empty.
        m->result[0] = m->result[1] = 0;
        if (!summary) return;
        const float offered[2] = {m->width, m->height};
        FrameCalcSize(m->result, summary, offered);
    }
};

}  // namespace

u32 TemplatesTipProc(const FrameMsg* msg, uptr value, uptr out) {
    return CtlInstanceProc<Tip>(msg, value, out);
}
