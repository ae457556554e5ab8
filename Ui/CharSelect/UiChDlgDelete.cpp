// The delete confirmation: the player types the character's name; the screen runs the deletion.
#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Text/GmNameApi.h"
#include "Text/TextApi.h"
#include "Ui/CharSelect/UiChDlg.h"
#include "Ui/CharSelect/UiChDlgShared.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Lets the Delete button work only while the normalised text of the edit equals the dialog's own
// copy of the name. The comparison runs again each time the edit notifies 6. Both buttons end in
// Finish, which tells the parent first and destroys the frame afterwards. The name sent with the
// done notification is the dialog's own buffer, freed in OnDestroy, so the parent must copy it if
// it needs it after the call.
constexpr u32 LABEL_STYLE = 768;
constexpr u32 EDIT_STYLE = 0xB300;
constexpr u32 DELETE_STYLE = 0x9300;
constexpr u32 CANCEL_STYLE = 0x8B00;
constexpr u32 TEXT_STYLE = 8;
constexpr u32 TEXT_EXPLAIN = 469, TEXT_DELETE = 448, TEXT_CANCEL = 24;
constexpr float BUTTON_WIDTH = 120;
constexpr float MEASURE_WIDTH = 300, MIN_WIDTH = 240;
constexpr u32 NAME_UNITS = GC_CHARACTER_NAME_UNITS;

constexpr u32 STACK = MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_Y;             // 276
constexpr u32 STACK_FILL = MARGINS_TOP | MARGINS_FILL_WIDTH | MARGINS_CONSUME_Y;  // 304
constexpr u32 BUTTON = MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_CONSUME_X;        // 137

class DeleteDialog final : public CUiCtl {
public:
    static void OnClassQuery(FrameClassQuery* q) { q->base = CtlDefGroupProc; }

    void OnCreate(uptr value) override {
        // The screen's name comes from a list entry: it is read within its 20 units.
        char16_t bounded[NAME_UNITS];
        UiChDlgCopyName(bounded, UiChDlgCreateName(value));
        // The dialog owns this copy, because the comparison and the done notification need the
        // name long after creation has returned.
        m_name = StrDup(bounded);
        FrameSetTextStyle(frameId, TEXT_STYLE);
        FrameCreate(frameId, LABEL_STYLE, UI_CH_DELETE_TEXT, CtlTextProc,
                    reinterpret_cast<uptr>(
                        TextMakeArgs(TEXT_EXPLAIN, TEXT_ARG_STR1, TextUserText(m_name), TEXT_ARG_END)),
                    nullptr);
        FrameSetFocus(FrameCreate(frameId, EDIT_STYLE, UI_CH_DELETE_EDIT, UiCtlEditProc, 0, nullptr));
        const u32 ok = FrameCreate(frameId, DELETE_STYLE, UI_CH_DELETE_OK, UiCtlBtnProc, 0, nullptr);
        CtlBtnSetText(ok, TextMake(TEXT_DELETE));
        // Off from the start; only a matching text in OnChildNotify turns it on.
        FrameEnable(ok, 0);
        CtlBtnSetText(FrameCreate(frameId, CANCEL_STYLE, UI_CH_DELETE_CANCEL, UiCtlBtnProc, 0, nullptr),
                      TextMake(TEXT_CANCEL));
    }
    void OnDestroy() override {
        MemFree(m_name);
        m_name = nullptr;
    }
    void OnChildNotify(uptr value) override {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        // The edit and both buttons are acted on for code 6 alone, so from here the child id
        // decides what happened.
        if (n->code != 6) return;
        switch (n->childId) {
            case UI_CH_DELETE_EDIT: {
                // Room for one more unit than a name holds: a longer text can never match.
                char16_t typed[NAME_UNITS + 1] = {};
                // For a name of 19 units, 20 typed units still fit here with their terminator, so
                // the extra unit makes the comparison fail instead of being cut off.
                CtlEditGetText(Child(UI_CH_DELETE_EDIT), NAME_UNITS + 1, typed);
                // Only the typed text is normalised; m_name is compared just as it was given.
                GmNameNormalize(typed);
                FrameEnable(Child(UI_CH_DELETE_OK), StrCmp(typed, m_name) == 0 ? 1 : 0);
                break;
            }
            case UI_CH_DELETE_OK:
                Finish(UI_CH_DLG_NOTIFY_DONE, reinterpret_cast<uptr>(m_name));
                break;
            case UI_CH_DELETE_CANCEL:
                Finish(UI_CH_DLG_NOTIFY_CANCEL, 0);
                break;
            default:
                break;
        }
    }
    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        if (l->contentWidth == 0 || l->contentHeight == 0) return;
        FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
        const float gap = FrameGetTextHeight(frameId);
        MarginsPlaceFrame(Child(UI_CH_DELETE_TEXT), STACK, &box, nullptr);
        MarginsShrinkRect(MARGINS_TOP, &box, gap);
        MarginsPlaceFrame(Child(UI_CH_DELETE_EDIT), STACK_FILL, &box, nullptr);
        MarginsShrinkRect(MARGINS_TOP, &box, gap);
        // Each button takes its width off the right side of the box, so Cancel gets the corner and
        // Delete the place to its left.
        for (u32 id : {UI_CH_DELETE_CANCEL, UI_CH_DELETE_OK}) {
            MarginsRequest r = {MARGINS_REQ_FIXED_WIDTH, BUTTON_WIDTH, 0, 0, 0, 0, 0};
            MarginsPlaceFrame(Child(id), BUTTON, &box, &r);
        }
    }
    void OnMeasure(uptr value) override {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        const float line = FrameGetTextHeight(frameId);
        // The children are offered a fixed width of 300, so their sizes do not depend on the width
        // in the message.
        const float offered[2] = {MEASURE_WIDTH, m->height};
        float text[2] = {}, edit[2] = {}, cancel[2] = {}, ok[2] = {};
        FrameCalcSize(text, Child(UI_CH_DELETE_TEXT), offered);
        FrameCalcSize(edit, Child(UI_CH_DELETE_EDIT), offered);
        const float button[2] = {BUTTON_WIDTH, m->height};
        FrameCalcSize(cancel, Child(UI_CH_DELETE_CANCEL), button);
        FrameCalcSize(ok, Child(UI_CH_DELETE_OK), button);
        // The minimum of 240 is just the two 120 wide buttons side by side. A text 280 wide gives
        // 280; a text and an edit both under 240 give 240.
        m->result[0] = std::max({text[0], edit[0], MIN_WIDTH});
        // The two line heights are the two gaps OnLayout leaves. The buttons share a row, so only
        // the taller one counts.
        m->result[1] = text[1] + line + edit[1] + line + std::max(cancel[1], ok[1]);
    }

private:
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    void Finish(u32 code, uptr arg) {
        // The parent may destroy the dialog while it handles the notification, and this object
        // with it. After that call only the local id is used, and the frame is destroyed only if
        // it still exists and is not already closing.
        const u32 self = frameId;
        FrameNotifyParent(self, code, arg, 0);
        if (FrameIsValid(self) && !FrameIsClosing(self)) FrameDestroy(self);
    }

    // Null before OnCreate and after OnDestroy; otherwise at most 19 units and a terminator.
    char16_t* m_name = nullptr;
};

}  // namespace

u32 UiChDeleteProc(const FrameMsg* msg, uptr value, uptr out) {
    return UiCtlInstance<DeleteDialog>(msg, value, out);
}
