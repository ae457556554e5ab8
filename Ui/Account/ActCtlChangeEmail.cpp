// The change-e-mail dialog: the account name is the account's e-mail address; the player types the
// new address twice and the password, and the session layer renames the account.
#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Net/Session/GcApi.h"
#include "Text/GmNameApi.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActDialogs.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {

// Shows the form, keeps its submit button in step with the fields and carries one rename request
// from the button press to its result. ActCtlChangeEmailProc builds the children on creation and
// passes their notifications to OnChildNotify, where edits lead to UpdateSubmit and the button to
// Submit. Submit runs its checks, disables the dialog, puts up the wait child, subscribes to
// application events and then calls the session layer. OnRenamed takes down the wait child and the
// subscription, then notifies the parent, re-enables the dialog or shows an error box.
constexpr u32 TEXT_TITLE = 310;
constexpr u32 TEXT_EMAIL1 = 312;
constexpr u32 TEXT_EMAIL2 = 313;
constexpr u32 TEXT_PASSWORD = 172;
constexpr u32 TEXT_SUBMIT = 33;
constexpr u32 TEXT_CANCEL = 24;
constexpr u32 TEXT_BAD_ADDRESS = 1276;
constexpr u32 TEXT_SAME_ADDRESS = 317;
constexpr u32 TEXT_ADDRESSES_DIFFER = 316;
constexpr u32 TITLE_STYLE = 0x10000;
constexpr u32 PASSWORD_STYLE = CTL_EDIT_STYLE_PASSWORD;
constexpr u32 SUBMIT_STYLE = 0x89002;
constexpr u32 CANCEL_STYLE = 0x88800;
constexpr u32 CHECK_FLAGS = 0;  // "*@*.*"
// The rename's request kind, which the wait dialog's cancel ends.
constexpr u32 RENAME_REQUEST_KIND = 2;

// Allocated on creation and freed on destruction; its pointer in the instance slot is what lets
// notifications and events through.
struct ChangeEmail {
    u32 frame;
};

// Yields null both when the message carries no slot and when the slot is zero, as it is after
// destruction.
ChangeEmail* Of(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<ChangeEmail*>(*msg->instance) : nullptr;
}

u32 Child(u32 dlg, u32 id) {
    return FrameGetChild(dlg, id);
}

// The buffer is emptied first, so a missing field reads as an empty string, and the last unit is
// zeroed so that text filling the buffer is still terminated. size must be at least 1.
void Read(u32 dlg, u32 id, char16_t* buffer, u32 size) {
    buffer[0] = 0;
    if (const u32 field = Child(dlg, id))
        FrameSendMsg(field, CTL_EDIT_GET_TEXT, size, reinterpret_cast<uptr>(buffer));
    buffer[size - 1] = 0;
}

// A missing field counts as length 0, which UpdateSubmit takes as not filled in.
u32 Length(u32 dlg, u32 id) {
    u32 n = 0;
    if (const u32 field = Child(dlg, id))
        FrameSendMsg(field, CTL_EDIT_GET_LENGTH, 0, reinterpret_cast<uptr>(&n));
    return n;
}

// Tests only that something is typed; Submit judges the content. Lengths of 12, 12 and 0 disable
// the button.
void UpdateSubmit(u32 dlg) {
    const bool all = Length(dlg, ACT_EMAIL_CHILD_EMAIL1) && Length(dlg, ACT_EMAIL_CHILD_EMAIL2) &&
                     Length(dlg, ACT_EMAIL_CHILD_PASSWORD);
    if (const u32 submit = Child(dlg, ACT_EMAIL_CHILD_SUBMIT)) FrameEnable(submit, all ? 1 : 0);
}

void Label(u32 dlg, u32 id, u32 textId, const char16_t* name) {
    FrameCreate(dlg, 0, id, CtlTextProc, reinterpret_cast<uptr>(TextMake(textId)), name);
}

u32 Field(u32 dlg, u32 style, u32 id, u32 chars, const char16_t* name) {
    const u32 f = FrameCreate(dlg, style, id, UiCtlEditProc, 0, name);
    FrameSendMsg(f, CTL_EDIT_SET_MAX_LENGTH, chars, 0);
    return f;
}

void CreateChildren(u32 dlg) {
    char16_t account[GC_ACCOUNT_NAME_UNITS];
    GcGetAccountName(account, GC_ACCOUNT_NAME_UNITS);
    // Terminates the name whatever length was written.
    account[GC_ACCOUNT_NAME_UNITS - 1] = 0;
    FrameCreate(dlg, TITLE_STYLE, ACT_EMAIL_CHILD_TITLE, CtlTextProc,
                reinterpret_cast<uptr>(TextMakeArgs(TEXT_TITLE, 7, TextUserText(account), 0)), u"TxtTitle");
    Label(dlg, ACT_EMAIL_CHILD_TXT_EMAIL1, TEXT_EMAIL1, u"TxtEmail1");
    Field(dlg, 0, ACT_EMAIL_CHILD_EMAIL1, ACT_EMAIL_ADDRESS_CHARS, u"EditEmail1");
    Label(dlg, ACT_EMAIL_CHILD_TXT_EMAIL2, TEXT_EMAIL2, u"TxtEmail2");
    Field(dlg, 0, ACT_EMAIL_CHILD_EMAIL2, ACT_EMAIL_ADDRESS_CHARS, u"EditEmail2");
    Label(dlg, ACT_EMAIL_CHILD_TXT_PASSWORD, TEXT_PASSWORD, u"TxtPass");
    Field(dlg, PASSWORD_STYLE, ACT_EMAIL_CHILD_PASSWORD, ACT_EMAIL_PASSWORD_CHARS, u"EditPass");
    FrameCreate(dlg, SUBMIT_STYLE, ACT_EMAIL_CHILD_SUBMIT, UiCtlBtnProc,
                reinterpret_cast<uptr>(TextMake(TEXT_SUBMIT)), u"BtnSubmit");
    FrameCreate(dlg, CANCEL_STYLE, ACT_EMAIL_CHILD_CANCEL, UiCtlBtnProc,
                reinterpret_cast<uptr>(TextMake(TEXT_CANCEL)), u"BtnCancel");
    UpdateSubmit(dlg);
}

// Destroying the earlier box first keeps a single child under this id.
void Box(u32 dlg, const char16_t* text) {
    if (const u32 old = Child(dlg, ACT_EMAIL_CHILD_BOX)) FrameDestroy(old);
    UiErrorMsgBoxCreate(dlg, ACT_EMAIL_CHILD_BOX, text, false, false);
}

// The first failed check shows its box and returns before the dialog is disabled or anything is
// sent. The box's second notification leads here as well as the button, and the fields are read
// afresh each time.
void Submit(u32 dlg) {
    if (Child(dlg, ACT_EMAIL_CHILD_WAIT)) return;  // one request at a time
    char16_t address[ACT_EMAIL_ADDRESS_CHARS], lowered[ACT_EMAIL_ADDRESS_CHARS],
        checked[ACT_EMAIL_ADDRESS_CHARS];
    Read(dlg, ACT_EMAIL_CHILD_EMAIL1, address, ACT_EMAIL_ADDRESS_CHARS);
    // The session layer sends names lower-cased: the check, the comparison and the request take that copy.
    StrCopyLower(lowered, address, ACT_EMAIL_ADDRESS_CHARS);
    // From here on the validator's output in checked, not the typed text, is compared with the
    // current name and sent.
    if (GmNameValidateEmail(checked, lowered, ACT_EMAIL_ADDRESS_CHARS, CHECK_FLAGS) != GM_NAME_OK) {
        Box(dlg, TextMakeArgs(TEXT_BAD_ADDRESS, 7, TextUserText(checked), 0));
        return;
    }
    char16_t current[GC_ACCOUNT_NAME_UNITS], currentLower[GC_ACCOUNT_NAME_UNITS];
    GcGetAccountName(current, GC_ACCOUNT_NAME_UNITS);
    current[GC_ACCOUNT_NAME_UNITS - 1] = 0;
    // Lowered as well, so that a change of capitals alone counts as the same address.
    StrCopyLower(currentLower, current, GC_ACCOUNT_NAME_UNITS);
    if (StrCmp(checked, currentLower) == 0) {
        Box(dlg, TextMake(TEXT_SAME_ADDRESS));
        return;
    }
    char16_t again[ACT_EMAIL_PASSWORD_CHARS];
    Read(dlg, ACT_EMAIL_CHILD_EMAIL2, again, ACT_EMAIL_PASSWORD_CHARS);
    if (StrCmp(again, address) != 0) {
        Box(dlg, TextMake(TEXT_ADDRESSES_DIFFER));
        return;
    }
    char16_t password[ACT_EMAIL_PASSWORD_CHARS];
    Read(dlg, ACT_EMAIL_CHILD_PASSWORD, password, ACT_EMAIL_PASSWORD_CHARS);
    FrameEnable(dlg, 0);
    // The wait child and the subscription are in place before the request goes out, so OnRenamed
    // finds both even if the result comes at once.
    FrameCreate(dlg, 0, ACT_EMAIL_CHILD_WAIT, DlgNetCancel, 0, nullptr);
    FrameSubscribe(dlg, FRAME_MSG_APP_EVENT);
    GcChangeAccountName(checked, password);
    std::memset(password, 0, sizeof password);
}

void OnRenamed(u32 dlg, const FrameAppEvent* e) {
    // While this child exists Submit returns at once, so it has to go before another attempt can
    // be made.
    if (const u32 wait = Child(dlg, ACT_EMAIL_CHILD_WAIT)) FrameDestroy(wait);
    FrameUnsubscribe(dlg, FRAME_MSG_APP_EVENT);
    // An event without a full 4-byte code, say one of 2 bytes, keeps this value and so unlocks the
    // dialog.
    u32 result = GC_RESULT_CANCELLED;
    if (e->data && e->size >= 4)
        result = *static_cast<const u32*>(e->data);
    else
        LogPrintA(2, "Account rename result of %u bytes taken as cancelled", e->size);
    if (result == GC_RESULT_OK) {
        // The dialog is left disabled on success; what follows is up to the parent.
        FrameNotifyParent(dlg, 6, reinterpret_cast<uptr>(e->data), 0);
    } else if (result == GC_RESULT_CANCELLED) {
        FrameEnable(dlg, 1);
    } else {
        // This branch does not enable the dialog; the box's main notification does so in
        // OnChildNotify.
        UiErrorShowSessionError(dlg, ACT_EMAIL_CHILD_BOX, GC_EVENT_ACCOUNT_RENAMED, e->data, e->size);
    }
}

void OnChildNotify(u32 dlg, const FrameNotify* n) {
    switch (n->childId) {
        case ACT_EMAIL_CHILD_EMAIL1:
        case ACT_EMAIL_CHILD_EMAIL2:
        case ACT_EMAIL_CHILD_PASSWORD:
            if (n->code == CTL_EDIT_NOTIFY_CHANGED) UpdateSubmit(dlg);
            break;
        case ACT_EMAIL_CHILD_SUBMIT:
            if (n->code == CTL_NOTIFY_MAIN) Submit(dlg);
            break;
        case ACT_EMAIL_CHILD_CANCEL:
            if (n->code == CTL_NOTIFY_MAIN) FrameNotifyParent(dlg, 7, 0, 0);
            break;
        case ACT_EMAIL_CHILD_WAIT:
            if (n->code == CTL_NOTIFY_SECOND) {
                // Disabling the wait child stops a second cancel; it stays up until OnRenamed
                // destroys it.
                FrameEnable(n->frameId, 0);
                GcCancelRequest(RENAME_REQUEST_KIND);
            }
            break;
        case ACT_EMAIL_CHILD_BOX:
            if (n->code == CTL_NOTIFY_SECOND) {
                Submit(dlg);
            } else if (n->code == CTL_NOTIFY_MAIN) {
                const u32 field = Child(dlg, ACT_EMAIL_CHILD_PASSWORD);
                if (field) FrameSendMsg(field, CTL_EDIT_SET_TEXT, reinterpret_cast<uptr>(u""), 0);
                // The box may already be on its way out, so it is destroyed only while valid and
                // not closing.
                if (FrameIsValid(n->frameId) && !FrameIsClosing(n->frameId)) FrameDestroy(n->frameId);
                FrameEnable(dlg, 1);
                // Called directly, so the button matches the emptied password whether or not
                // setting the text raised a change notification.
                UpdateSubmit(dlg);
                if (field) FrameSetFocus(field);
            }
            break;
        default:
            break;
    }
}

}  // namespace

u32 ActCtlChangeEmailProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 dlg = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            const u32 result = FrameDefaultProc(msg, value, out);
            *msg->instance =
                reinterpret_cast<uptr>(::new (MEM_ALLOC(sizeof(ChangeEmail), 0)) ChangeEmail{dlg});
            // Runs after the instance is stored, so notifications the children raise while being
            // created pass the Of test.
            CreateChildren(dlg);
            FrameApplyForm(dlg, u"ActCtlChangeEmail");
            return result;
        }
        case FRAME_MSG_DESTROY:
            if (ChangeEmail* c = Of(msg)) {
                MemFree(c);
                *msg->instance = 0;
            }
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            if (Of(msg)) OnChildNotify(dlg, reinterpret_cast<const FrameNotify*>(value));
            break;
        case FRAME_MSG_APP_EVENT: {
            const auto* e = reinterpret_cast<const FrameAppEvent*>(value);
            // Events of other types, and those arriving without an instance, just go on to the
            // default procedure.
            if (Of(msg) && e && e->type == GC_EVENT_ACCOUNT_RENAMED) OnRenamed(dlg, e);
            break;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
