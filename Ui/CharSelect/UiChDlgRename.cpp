// The rename dialogs of the character select screen: the paid rename (one of the account's bought
// renames, confirmed first) and the rename the server demands before a character may play.
#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Net/Session/GcApi.h"
#include "Text/GmNameApi.h"
#include "Text/TextApi.h"
#include "Ui/CharSelect/UiChDlg.h"
#include "Ui/CharSelect/UiChDlgShared.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {

// Runs a rename from typing to the server's answer, with one class for both dialogs and m_paid
// choosing the children and the rules. Update decides again whether OK may be pressed whenever a
// name, the visibility or the enabled state changes. Request fixes the new name, disables the
// dialog, puts up the wait child, subscribes to application events and sends the request.
// OnInputEvent undoes the wait when the answer comes, then finishes with both names, shows an
// error or leaves the dialog open for another try. The paid variant also wants the old name typed,
// a rename left and a confirmation.
constexpr u32 CANCEL_STYLE = 0x88B00;
constexpr u32 OK_STYLE = 0x89300;
constexpr u32 LABEL_STYLE = 768;
constexpr u32 MARK_TEXT_STYLE = 0x8300;
constexpr u32 EDIT_STYLE = 0xB300;
constexpr u32 CONFIRM_STYLE = 0x95000;

// Text ids.
constexpr u32 TEXT_CANCEL = 444, TEXT_RENAME = 445;
constexpr u32 TEXT_RENAME_EXPLAIN = 446;
constexpr u32 TEXT_PAID_EXPLAIN = 87530;
constexpr u32 TEXT_OLD_CAPTION = 87531, TEXT_NEW_CAPTION = 87532;
constexpr u32 TEXT_NONE_LEFT = 87733, TEXT_SOME_LEFT = 87734;
constexpr u32 TEXT_OLD_DIFFERS = 87735, TEXT_OLD_MATCHES = 87736;
constexpr u32 TEXT_CONFIRM = 87755;
constexpr u32 TEXT_CONFIRM_YES = 25, TEXT_CONFIRM_NO = 26;

constexpr u32 NAME_UNITS = GC_CHARACTER_NAME_UNITS;
constexpr float BUTTON_WIDTH = 100;
constexpr float MEASURE_WIDTH_MAX = 450;
constexpr float OLD_EDIT_WIDTH = 250;
// The inset equals the width of a 32 by 32 mark cell, which puts the text to the right of its
// mark.
constexpr float MARK_TEXT_INSET = 32, MARK_TEXT_RAISE = 8;

// The paid rename's class image list: accept and refuse marks.
HandleRecord* g_marks = nullptr;

// Child ids 0 to 3 (cancel, OK, wait, error) have the same values in both dialogs, so the paid
// constants for them also serve the demanded rename. Id 4 does not: it is the old name edit when
// paid and the new name entry otherwise, so code that uses it must look at m_paid or m_nameChild.
class RenameDialog : public CUiCtl {
public:
    explicit RenameDialog(bool paid) : m_paid(paid) {}

    void OnCreate(uptr value) override {
        // Comes first because the explaining texts and the Update call at the end read m_old.
        UiChDlgCopyName(m_old, UiChDlgCreateName(value));
        m_okChild = UI_CH_PAID_RENAME_OK;
        Button(UI_CH_PAID_RENAME_CANCEL, CANCEL_STYLE, TEXT_CANCEL);
        Button(UI_CH_PAID_RENAME_OK, OK_STYLE, TEXT_RENAME);
        if (m_paid) {
            Label(UI_CH_PAID_RENAME_OLD_CAPTION, LABEL_STYLE, TextMake(TEXT_OLD_CAPTION));
            FrameSetFocus(
                FrameCreate(frameId, EDIT_STYLE, UI_CH_PAID_RENAME_OLD_EDIT, UiCtlEditProc, 0, nullptr));
            Label(UI_CH_PAID_RENAME_NEW_CAPTION, LABEL_STYLE, TextMake(TEXT_NEW_CAPTION));
            m_nameChild = UI_CH_PAID_RENAME_NEW;
            FrameCreate(frameId, LABEL_STYLE, m_nameChild, UiNameCreatorProc, GM_NAME_KIND_CHARACTER,
                        nullptr);
            const u32 left = RenamesLeft();
            CtlTextMlSetText(
                FrameCreate(frameId, LABEL_STYLE, UI_CH_PAID_RENAME_EXPLAIN, CtlTextMlProc, 0, nullptr),
                TextMakeArgs(TEXT_PAID_EXPLAIN, TEXT_ARG_STR1, TextUserText(m_old), TEXT_ARG_NUM1, left,
                             TEXT_ARG_END));
            // The mark and the text beside it follow the same count. With 3 renames bought and 1
            // used, 2 are left, which gives the accept mark and TEXT_SOME_LEFT.
            Mark(UI_CH_PAID_RENAME_LEFT_MARK, left > 0);
            Label(UI_CH_PAID_RENAME_LEFT_TEXT, MARK_TEXT_STYLE,
                  TextMake(left > 0 ? TEXT_SOME_LEFT : TEXT_NONE_LEFT));
            // A provisional cell; the Update call at the end of OnCreate sets the mark from what
            // the old name edit holds.
            Mark(UI_CH_PAID_RENAME_CHECK_MARK, false);
            Label(UI_CH_PAID_RENAME_CHECK_TEXT, MARK_TEXT_STYLE, TextMake(TEXT_NEW_CAPTION));
        } else {
            m_nameChild = UI_CH_RENAME_NEW;
            FrameSetFocus(FrameCreate(frameId, LABEL_STYLE, m_nameChild, UiNameCreatorProc,
                                      GM_NAME_KIND_CHARACTER, nullptr));
            Label(UI_CH_RENAME_TEXT, LABEL_STYLE,
                  TextMakeArgs(TEXT_RENAME_EXPLAIN, TEXT_ARG_STR1, TextUserText(m_old), TEXT_ARG_END));
        }
        // Must stay last: Update sends messages to the name entry and both buttons and, when paid,
        // to the old name edit and the check mark, so all of them have to exist.
        Update();
    }
    void OnDestroy() override {
        // The subscription exists only while m_waiting is set. A dialog destroyed in the middle of
        // a wait drops it here, since OnInputEvent will not get to do it.
        if (m_waiting) FrameUnsubscribe(frameId, FRAME_MSG_APP_EVENT);
    }
    void OnShow(uptr value) override {
        FrameShow(Child(m_nameChild), value ? 1 : 0);
        Update();
    }
    // Update reads the frame's own enabled state, so both buttons follow a change of it.
    void OnEnable(uptr) override { Update(); }

    void OnChildNotify(uptr value) override {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        switch (n->childId) {
            case UI_CH_PAID_RENAME_CANCEL:
                if (n->code == 6) Finish(UI_CH_DLG_NOTIFY_CANCEL, 0);
                break;
            case UI_CH_PAID_RENAME_OK:
                if (n->code != 6) break;
                // A paid rename only asks at this point; the request goes out when the
                // confirmation child answers yes. The demanded rename is sent straight away.
                if (m_paid) {
                    const u32 confirm =
                        FrameCreate(frameId, CONFIRM_STYLE, UI_CH_PAID_RENAME_CONFIRM, UiCtlMsgDlgProc,
                                    reinterpret_cast<uptr>(TextMake(TEXT_CONFIRM)), nullptr);
                    FramePushHandler(confirm, UiCtlDlgProc, 0);
                    FrameSendMsg(confirm, CTL_MSGDLG_SET_YES_TEXT,
                                 reinterpret_cast<uptr>(TextMake(TEXT_CONFIRM_YES)), 0);
                    FrameSendMsg(confirm, CTL_MSGDLG_SET_NO_TEXT,
                                 reinterpret_cast<uptr>(TextMake(TEXT_CONFIRM_NO)), 0);
                } else {
                    Request();
                }
                break;
            case UI_CH_PAID_RENAME_WAIT:
                // The player gave up waiting: the pending rename is cancelled and its result 1 ends the wait.
                if (n->code == 7 && m_waiting) GcCancelRequest(UI_CH_RENAME_REQUEST_KIND);
                break;
            case UI_CH_PAID_RENAME_OLD_EDIT:  // the demanded rename's name entry has the same id
                if (n->code != 6) break;
                // Set before Update, which reads it: from the player's first edit on, the check
                // text says whether the old name matches.
                if (m_paid) m_checked = true;
                Update();
                break;
            case UI_CH_PAID_RENAME_NEW:
                if (n->code == 6) Update();
                break;
            case UI_CH_PAID_RENAME_CONFIRM:
                // Any other answer sends nothing and leaves the dialog as it was.
                if (m_paid && n->code == DLG_MSG_NOTIFY_YES) Request();
                break;
            default:
                break;
        }
    }

    void OnInputEvent(uptr value) override {
        if (!m_waiting) return;
        const auto* e = reinterpret_cast<const FrameAppEvent*>(value);
        const u32 expected = m_paid ? GC_EVENT_CHARACTER_RENAMED_PAID : GC_EVENT_CHARACTER_RENAMED;
        // Application events of other types do not end the wait.
        if (!e || e->type != expected) return;
        UiChRenameResult r;
        const bool readable = UiChReadRenameResult(e->data, e->size, &r);
        // A result for other names is not this dialog's: it is refused, and the wait ends as if
        // cancelled, since a wait kept open could never end.
        const bool ours = readable && StrCmp(r.oldName, m_old) == 0 && StrCmp(r.newName, m_new) == 0;
        // These steps undo Request whatever the result says, so the player can try again after a
        // refusal or an error. With m_waiting cleared first, a late code 7 from the wait child can
        // no longer cancel anything.
        m_waiting = false;
        FrameUnsubscribe(frameId, FRAME_MSG_APP_EVENT);
        FrameDestroy(Child(UI_CH_PAID_RENAME_WAIT));
        FrameEnable(frameId, 1);
        if (!ours) {
            LogPrintA(2, "UiChRename: event %u refused: %s", expected,
                      readable ? "its names are not the dialog's" : "a record too short");
            return;
        }
        if (r.result == GC_RESULT_OK) {
            // Lives on the stack for the length of the Finish call, so the parent must copy any
            // name it keeps.
            UiChRenameNames names;
            UiChDlgCopyName(names.oldName, m_old);
            UiChDlgCopyName(names.newName, m_new);
            // Counted before Finish, because the parent then already sees the new count, and
            // because this object may be gone once Finish returns.
            if (m_paid) GcCountRenameUsed();
            Finish(UI_CH_DLG_NOTIFY_DONE, reinterpret_cast<uptr>(&names));
        } else if (r.result != GC_RESULT_CANCELLED) {
            // A cancelled result gets no message, as the player asked for it. Any other failure is
            // shown from the raw event data while the dialog stays open.
            UiErrorShowSessionError(frameId, UI_CH_PAID_RENAME_ERROR, expected, e->data, e->size);
        }
    }

    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        if (l->contentWidth == 0 || l->contentHeight == 0) return;
        FrameRect box = {0, 0, l->contentWidth, l->contentHeight};
        Stack(&box, nullptr);
    }
    void OnMeasure(uptr value) override {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        // An offered width of 800 is measured as 450, while 300 stays 300.
        FrameRect box = {0, 0, std::min(m->width, MEASURE_WIDTH_MAX), m->height};
        float total[2] = {0, 0};
        Stack(&box, total);
        m->result[0] = total[0];
        m->result[1] = total[1];
    }

    // What the tests read.
    bool m_paid;
    // True from Request until an event of the expected type arrives. It blocks a second request
    // and tells whether the event subscription is held.
    bool m_waiting = false;
    // Whether the old name edit has notified a change yet; only the paid dialog sets it.
    bool m_checked = false;
    // The character's name at creation, never changed afterwards. Results, the typed old name and
    // the new name are all compared with it.
    char16_t m_old[NAME_UNITS] = {};
    // The name as it was sent, written by Request alone, so that the result can be matched with
    // the request.
    char16_t m_new[NAME_UNITS] = {};

private:
    u32 Child(u32 id) const { return FrameGetChild(frameId, id); }
    void Button(u32 id, u32 style, u32 text) {
        CtlBtnSetText(FrameCreate(frameId, style, id, UiCtlBtnProc, 0, nullptr), TextMake(text));
    }
    void Label(u32 id, u32 style, const TextWord* text) {
        FrameCreate(frameId, style, id, CtlTextProc, reinterpret_cast<uptr>(text), nullptr);
    }
    void Mark(u32 id, bool accept) {
        const CtlImageListCell cell = {g_marks, static_cast<i32>(accept ? UI_CH_PAID_RENAME_ACCEPT_CELL
                                                                        : UI_CH_PAID_RENAME_REFUSE_CELL)};
        FrameCreate(frameId, LABEL_STYLE, id, CtlImageListProc, reinterpret_cast<uptr>(&cell), nullptr);
    }
    static u32 RenamesLeft() {
        // The subtraction is done in signed 64 bits so that it cannot wrap. With 2 bought and 3
        // used it gives -1, which is returned as 0.
        const i64 left = i64(GcGetAccountFeature(UI_CH_FEATURE_RENAMES)) - i64(GcGetRenamesUsed());
        return left > 0 ? static_cast<u32>(left) : 0;
    }

    void ReadNewName(char16_t* out) const {
        char16_t buffer[NAME_UNITS] = {};
        FrameSendMsg(Child(m_nameChild), CTL_NAMECREATOR_GET_NAME, NAME_UNITS,
                     reinterpret_cast<uptr>(buffer));
        // Ends the text even if the name entry fills all 20 units. The copy below then pads the
        // rest of out with zeros, so out must have room for 20 units.
        buffer[NAME_UNITS - 1] = 0;
        UiChDlgCopyName(out, buffer);
    }

    void Update() {
        // Request disables the dialog, so Cancel and OK are both off during a wait; the wait child
        // offers the way out instead.
        const bool enabled = FrameIsEnabled(frameId);
        FrameEnable(Child(UI_CH_PAID_RENAME_CANCEL), enabled ? 1 : 0);
        // Starts at 0, so a name entry that writes no answer leaves OK disabled.
        u32 valid = 0;
        FrameSendMsg(Child(m_nameChild), CTL_NAMECREATOR_IS_VALID, 0, reinterpret_cast<uptr>(&valid));
        char16_t typed[NAME_UNITS];
        ReadNewName(typed);
        // A new name equal to the old one is refused here, before any request is made.
        bool ok = enabled && valid && StrCmp(typed, m_old) != 0;
        if (m_paid) {
            const bool matches = OldNameMatches();
            // The count is read again on each call instead of being kept from OnCreate, so OK goes
            // off once the last rename is used: 3 bought and 3 used leave 0.
            ok = ok && matches && RenamesLeft() > 0;
            CtlImageListSetImage(
                Child(UI_CH_PAID_RENAME_CHECK_MARK), g_marks,
                static_cast<i32>(matches ? UI_CH_PAID_RENAME_ACCEPT_CELL : UI_CH_PAID_RENAME_REFUSE_CELL));
            if (m_checked)
                CtlTextSetText(Child(UI_CH_PAID_RENAME_CHECK_TEXT),
                               TextMake(matches ? TEXT_OLD_MATCHES : TEXT_OLD_DIFFERS));
        }
        FrameEnable(Child(m_okChild), ok ? 1 : 0);
    }
    // Normalises the typed text and then wants an exact match with m_old. Only meaningful when
    // paid, because the demanded rename has its name entry under this child id.
    bool OldNameMatches() const {
        char16_t typed[NAME_UNITS] = {};
        CtlEditGetText(Child(UI_CH_PAID_RENAME_OLD_EDIT), NAME_UNITS, typed);
        GmNameNormalize(typed);
        return StrCmp(typed, m_old) == 0;
    }

    void Request() {
        // A second request would overwrite m_new, with which the pending result is still to be
        // compared.
        if (m_waiting) return;
        ReadNewName(m_new);
        FrameEnable(frameId, 0);
        FrameCreate(frameId, 0, UI_CH_PAID_RENAME_WAIT, DlgNetCancel, 0, nullptr);
        // The flag and the subscription are in place before the request is sent, so a result
        // delivered during the send itself would still be handled.
        m_waiting = true;
        FrameSubscribe(frameId, FRAME_MSG_APP_EVENT);
        if (m_paid)
            GcRenameCharacterPaid(m_old, m_new);
        else
            GcRenameCharacter(m_old, m_new);
    }

    void Finish(u32 code, uptr arg) {
        // The notification may lead the parent to destroy this dialog, so nothing of the object is
        // touched afterwards; the local id is enough to test the frame and destroy it.
        const u32 self = frameId;
        FrameNotifyParent(self, code, arg, 0);
        if (FrameIsValid(self) && !FrameIsClosing(self)) FrameDestroy(self);
    }

    // Lays the children out from the top (total null) or measures them into total.
    void Stack(FrameRect* box, float total[2]) {
        const float gap = FrameGetTextHeight(frameId);
        constexpr u32 STACK = MARGINS_TOP | MARGINS_LEFT | MARGINS_CONSUME_Y;       // 276
        constexpr u32 BESIDE = MARGINS_TOP | MARGINS_LEFT;                          // 20
        constexpr u32 BUTTON = MARGINS_BOTTOM | MARGINS_RIGHT | MARGINS_CONSUME_X;  // 137
        // One list of steps serves both passes: with a total the child is measured into it,
        // without one it is placed. A child added to only one of the passes would make the
        // measured size disagree with the layout.
        auto place = [&](u32 id, u32 flags, MarginsRequest* request) {
            if (total)
                MarginsMeasureFrame(Child(id), flags, box, total, request);
            else
                MarginsPlaceFrame(Child(id), flags, box, request);
        };
        auto skip = [&] {
            if (total)
                MarginsInsetRect(MARGINS_TOP, box, gap, total);
            else
                MarginsShrinkRect(MARGINS_TOP, box, gap);
        };
        // Puts a text beside its mark. The text works on a copy of the box and its size goes into
        // a throwaway total, so only the mark moves the stack down and counts towards the size.
        auto pair = [&](u32 mark, u32 text) {
            FrameRect inner = *box;
            inner.left += MARK_TEXT_INSET;
            // Lowering the top edge by 8 starts the text 8 units below the top of its mark.
            inner.top -= MARK_TEXT_RAISE;  // y grows upward
            if (total) {
                float ignored[2] = {0, 0};
                MarginsMeasureFrame(Child(text), BESIDE, &inner, ignored, nullptr);
            } else {
                MarginsPlaceFrame(Child(text), BESIDE, &inner, nullptr);
            }
            place(mark, STACK, nullptr);
        };
        // The buttons take the bottom line first; the stack fills from the top.
        FrameRect buttons = *box;
        MarginsRequest width = {MARGINS_REQ_FIXED_WIDTH, BUTTON_WIDTH, 0, 0, 0, 0, 0};
        // Kept apart from the stack's total, because the buttons add up sideways while the stack
        // adds up downwards; the two are joined at the end.
        float buttonTotal[2] = {0, 0};
        // OK is placed first and takes the right corner; Cancel goes to its left.
        for (u32 id : {UI_CH_PAID_RENAME_OK, UI_CH_PAID_RENAME_CANCEL}) {
            // The request is passed by pointer, so each button gets a fresh copy.
            MarginsRequest r = width;
            if (total)
                MarginsMeasureFrame(Child(id), BUTTON, &buttons, buttonTotal, &r);
            else
                MarginsPlaceFrame(Child(id), BUTTON, &buttons, &r);
        }
        if (m_paid) {
            place(UI_CH_PAID_RENAME_EXPLAIN, STACK, nullptr);
            skip();
            pair(UI_CH_PAID_RENAME_LEFT_MARK, UI_CH_PAID_RENAME_LEFT_TEXT);
            skip();
            place(UI_CH_PAID_RENAME_OLD_CAPTION, STACK, nullptr);
            skip();
            MarginsRequest edit = {MARGINS_REQ_FIXED_WIDTH, OLD_EDIT_WIDTH, 0, 0, 0, 0, 0};
            place(UI_CH_PAID_RENAME_OLD_EDIT, STACK, &edit);
            skip();
            pair(UI_CH_PAID_RENAME_CHECK_MARK, UI_CH_PAID_RENAME_CHECK_TEXT);
            skip();
            place(UI_CH_PAID_RENAME_NEW_CAPTION, STACK, nullptr);
            skip();
            place(UI_CH_PAID_RENAME_NEW, STACK, nullptr);
            skip();
        } else {
            place(UI_CH_RENAME_TEXT, STACK, nullptr);
            skip();
            place(UI_CH_RENAME_NEW, STACK, nullptr);
        }
        if (total) {
            // The stack and the button row lie one above the other: the wider one sets the width
            // and the heights add up. A stack of 300 by 200 with buttons of 200 by 30 gives 300 by
            // 230.
            total[0] = std::max(total[0], buttonTotal[0]);
            total[1] += buttonTotal[1];
        }
    }

    u32 m_okChild = UI_CH_PAID_RENAME_OK;
    // The child that holds the new name, id 5 when paid and 4 otherwise. OnCreate sets it before
    // Update first reads it.
    u32 m_nameChild = UI_CH_PAID_RENAME_NEW;
};

class PaidRename final : public RenameDialog {
public:
    PaidRename() : RenameDialog(true) {}
    // The marks belong to the class and are shared by its dialogs. Making them again without
    // closing the first list would lose its handle, which the assertion catches.
    static void OnRegistered() {
        ASSERT_MSG(!g_marks, "UiChPaidRename: the marks were made twice");
        const u32 cell[2] = {32, 32}, image[2] = {64, 64};
        // A 64 by 64 image gives four 32 by 32 cells, numbered from 0, so the accept cell 1 and
        // the refuse cell 3 are both in range.
        g_marks = UiChDlgMarks(cell, image, UI_CH_PAID_RENAME_IMAGE_FILE);
    }
    static void OnUnregistered() {
        if (g_marks) HandleClose(g_marks);
        // Reset so that a later registration passes the assertion and makes a new list.
        g_marks = nullptr;
    }
};
// Needs no marks, as the shared class creates and sets them only when paid.
class Rename final : public RenameDialog {
public:
    Rename() : RenameDialog(false) {}
};

// Past the control messages: the object itself, for the test reads.
constexpr u32 GET_OBJECT_FOR_TEST = 0x7FFF;

// T is the concrete dialog class, so the instance is fetched with its own type and then stored as
// a RenameDialog pointer. For the test message, out must point at such a pointer; other messages
// go to the control base.
template <class T>
u32 Dispatch(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == GET_OBJECT_FOR_TEST) {
        *reinterpret_cast<RenameDialog**>(out) = UiCtlInstanceGet<T>(msg);
        return 0;
    }
    return UiCtlInstance<T>(msg, value, out);
}

}  // namespace

u32 UiPaidRenameProc(const FrameMsg* msg, uptr value, uptr out) {
    return Dispatch<PaidRename>(msg, value, out);
}

u32 UiRenameProc(const FrameMsg* msg, uptr value, uptr out) {
    return Dispatch<Rename>(msg, value, out);
}

bool UiChRenameIsWaiting(u32 dialog) {
    // Starts null, so a frame that does not answer the message trips the assertion below.
    RenameDialog* d = nullptr;
    FrameSendMsg(dialog, GET_OBJECT_FOR_TEST, 0, reinterpret_cast<uptr>(&d));
    ASSERT_MSG(d, "UiChRename: not a rename dialog");
    return d->m_waiting;
}
