// The one-time offer of concise skill texts: one skill described both ways and a button for each.
// Either choice clears the pending offer, so it does not come back at the next login.
#include <algorithm>

#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/View/GmApi.h"
#include "Os/PrApi.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActAccount.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {

// Shows one skill's text in both forms and records in two preference flags which form the player
// picked. The dialog's procedure builds the children on create, sends a button press to Choose,
// and answers measuring and layout itself. Measure and Layout describe the same column, so a
// change to the order or the gaps in one must be matched in the other. A small static record
// counts creations for tests.
constexpr u32 CLASS_STYLE = 0x30;
constexpr u32 BUTTON_STYLE = 0x8300;
constexpr u32 TEXT_STYLE = 768;
constexpr u32 TEXT_CONCISE = 81865;
constexpr u32 TEXT_FULL = 81866;
constexpr u32 TEXT_INTRO = 81867;
constexpr u32 TEXT_CONCISE_EXAMPLE = 81868;
constexpr u32 TEXT_FULL_EXAMPLE = 81869;
constexpr u32 PLACE_TEXT = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_Y;
constexpr u32 PLACE_BUTTON = MARGINS_CENTER | MARGINS_TOP | MARGINS_CONSUME_Y;

void Create(u32 dlg) {
    FrameCreate(dlg, BUTTON_STYLE, ACT_OFFER_CHILD_CONCISE, UiCtlBtnProc, reinterpret_cast<uptr>(TextMake(TEXT_CONCISE)),
                nullptr);
    FrameCreate(dlg, BUTTON_STYLE, ACT_OFFER_CHILD_FULL, UiCtlBtnProc, reinterpret_cast<uptr>(TextMake(TEXT_FULL)), nullptr);
    FrameCreate(dlg, TEXT_STYLE, ACT_OFFER_CHILD_INTRO, CtlTextMlProc, reinterpret_cast<uptr>(TextMake(TEXT_INTRO)), nullptr);
    const ConstSkill* skill = ConstSkillGet(ACT_OFFER_SKILL);
    // Both examples use the same skill name; the second argument of GmApiSkillText selects the
    // text, 1 for the concise form and 0 for the full one. The argument list must close with
    // TEXT_ARG_END.
    const TextWord* concise = TextMakeArgs(TEXT_CONCISE_EXAMPLE, TEXT_ARG_CODED1, TextMake(skill->nameTextId),
                                           TEXT_ARG_CODED2, GmApiSkillText(ACT_OFFER_SKILL, 1), TEXT_ARG_END);
    FrameCreate(dlg, TEXT_STYLE, ACT_OFFER_CHILD_CONCISE_EXAMPLE, CtlTextMlProc, reinterpret_cast<uptr>(concise), nullptr);
    const TextWord* full = TextMakeArgs(TEXT_FULL_EXAMPLE, TEXT_ARG_CODED1, TextMake(skill->nameTextId), TEXT_ARG_CODED2,
                                        GmApiSkillText(ACT_OFFER_SKILL, 0), TEXT_ARG_END);
    FrameCreate(dlg, TEXT_STYLE, ACT_OFFER_CHILD_FULL_EXAMPLE, CtlTextMlProc, reinterpret_cast<uptr>(full), nullptr);
}

// Both flags are written before the parent is told, so a parent that reads them in its handler
// sees the final choice. The parent may also destroy the dialog in that call, hence the check
// before destroying it here.
void Choose(u32 dlg, bool concise) {
    PrSetFlag(ACT_OFFER_FLAG_CONCISE, concise ? 1 : 0);
    PrSetFlag(ACT_OFFER_FLAG_PENDING, 0);
    FrameNotifyParent(dlg, concise ? CTL_NOTIFY_MAIN : CTL_NOTIFY_SECOND, 0, 0);
    if (FrameIsValid(dlg) && !FrameIsClosing(dlg)) FrameDestroy(dlg);
}

// Places one child in what is left of `box` and takes its height off, so the order of calls is the
// order on screen. A missing child takes no height.
void Place(u32 dlg, u32 child, u32 placement, FrameRect* box) {
    MarginsRequest request = {};
    if (const u32 f = FrameGetChild(dlg, child)) MarginsPlaceFrame(f, placement, box, &request);
}

// From the top: intro, full example, full button, concise example, concise button. The gaps are 2,
// 1, 2 and 1 text lines.
void Layout(u32 dlg, const FrameLayoutMsg* l) {
    const float line = FrameGetTextHeight(dlg);
    FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
    Place(dlg, ACT_OFFER_CHILD_INTRO, PLACE_TEXT, &box);
    MarginsShrinkRect(MARGINS_TOP, &box, 2 * line);
    Place(dlg, ACT_OFFER_CHILD_FULL_EXAMPLE, PLACE_TEXT, &box);
    MarginsShrinkRect(MARGINS_TOP, &box, line);
    Place(dlg, ACT_OFFER_CHILD_FULL, PLACE_BUTTON, &box);
    MarginsShrinkRect(MARGINS_TOP, &box, 2 * line);
    Place(dlg, ACT_OFFER_CHILD_CONCISE_EXAMPLE, PLACE_TEXT, &box);
    MarginsShrinkRect(MARGINS_TOP, &box, line);
    Place(dlg, ACT_OFFER_CHILD_CONCISE, PLACE_BUTTON, &box);
}

void Size(u32 dlg, u32 child, const float offered[2], float out[2]) {
    // A missing child measures as zero and so adds nothing to the sums in Measure.
    out[0] = out[1] = 0;
    if (const u32 f = FrameGetChild(dlg, child)) FrameCalcSize(out, f, offered);
}

// Works in two passes, because the height of a wrapped text depends on its width: the buttons are
// measured first, then the three texts at the wider of the buttons and the least width.
void Measure(u32 dlg, FrameMeasure* m) {
    const float natural[2] = {m->width, m->height};
    float concise[2], full[2];
    Size(dlg, ACT_OFFER_CHILD_CONCISE, natural, concise);
    Size(dlg, ACT_OFFER_CHILD_FULL, natural, full);
    const float width = std::max({concise[0], full[0], ACT_OFFER_LEAST_WIDTH});
    const float at[2] = {width, m->height};
    float intro[2], conciseExample[2], fullExample[2];
    Size(dlg, ACT_OFFER_CHILD_INTRO, at, intro);
    Size(dlg, ACT_OFFER_CHILD_CONCISE_EXAMPLE, at, conciseExample);
    Size(dlg, ACT_OFFER_CHILD_FULL_EXAMPLE, at, fullExample);
    m->result[0] = std::max({concise[0], full[0], conciseExample[0], fullExample[0], intro[0]});
    // The 6 lines are the gaps of Layout, 2 + 1 + 2 + 1.
    m->result[1] = concise[1] + full[1] + intro[1] + conciseExample[1] + fullExample[1] + 6 * FrameGetTextHeight(dlg);
}

// One record serves all instances of the dialog and keeps counting until the test function takes
// it.
UiLeastScreenRecord s_created = {};

}  // namespace

u32 ActDlgConciseSkillTextOfferProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            *reinterpret_cast<FrameClassQuery*>(value)->style |= CLASS_STYLE;
            break;
        case FRAME_MSG_CREATE:
            ++s_created.created;
            s_created.lastParam = value ? *reinterpret_cast<const uptr*>(value) : 0;
            Create(msg->frameId);
            // Creation and measuring are answered completely here and do not reach the default
            // handling.
            return 0;
        case FRAME_MSG_CREATED:
            FramePushHandler(msg->frameId, UiCtlDlgProc, 0);
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            if (n->code == CTL_NOTIFY_MAIN &&
                (n->childId == ACT_OFFER_CHILD_CONCISE || n->childId == ACT_OFFER_CHILD_FULL)) {
                Choose(msg->frameId, n->childId == ACT_OFFER_CHILD_CONCISE);
                // Returns at once, since Choose has normally destroyed the frame and nothing more
                // may be done with it.
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT:
            // The default handling goes first, so that the positions set by Layout are the ones
            // that stay.
            FrameDefaultProc(msg, value, out);
            Layout(msg->frameId, reinterpret_cast<const FrameLayoutMsg*>(value));
            return 0;
        case FRAME_MSG_MEASURE:
            Measure(msg->frameId, reinterpret_cast<FrameMeasure*>(value));
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Reading also resets the record, so each call reports the creations since the previous one.
UiLeastScreenRecord ActDlgConciseSkillTextOfferProcRecordForTest() {
    const UiLeastScreenRecord taken = s_created;
    s_created = {};
    return taken;
}
