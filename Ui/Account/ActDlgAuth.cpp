// The re-authentication dialog: the connection must log in anew, so the player types the password
// again for the session's own account. It runs its own login and tells its host how it went.
#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Net/Session/GcApi.h"
#include "Os/PrApi.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActCtlLogin.h"
#include "Ui/Account/ActDialogs.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {

// Logs the session's own account in again from inside an embedded credential host. Submit copies
// the typed fields out of that host, opens a wait child, starts the login and leaves the dialog
// disabled until the answer comes back as an application event. The wait child is the shared
// state: while it exists a login is running, so Submit refuses another, and OnLogin ignores a
// login answer that arrives without it. Success and cancel are told to the parent, which decides
// what becomes of the dialog. A failed login opens an error box, and dismissing that box makes the
// dialog usable again.
constexpr u32 TEXT_TITLE = 343;
constexpr u32 TEXT_LOGIN = 344;
constexpr u32 TEXT_CANCEL = 345;
constexpr u32 TITLE_TEXT_STYLE = 1;
constexpr u32 LOGIN_STYLE = 0x89002;
constexpr u32 CANCEL_STYLE = 0x88800;
// The account is the session's and nothing is remembered; with a second name the code is fixed too.
constexpr u32 HOST_STYLE = ACT_LOGIN_STYLE_ACCOUNT_GIVEN | ACT_LOGIN_STYLE_NO_REMEMBER;
// The styles come to 0x1400 without a second name and 0x1C00 with one, both inside
// ACT_LOGIN_PAGE_STYLE_MASK.
constexpr u32 HOST_STYLE_SECOND_NAME = HOST_STYLE | ACT_LOGIN_STYLE_NO_SECURITY;
constexpr u32 PREF_STRING_SECURITY = 2;
constexpr u32 LOGIN_REQUEST_KIND = 1;
constexpr u32 RESULT_SESSION_ENDED = 8;
constexpr u32 RESULT_BAD_PASSWORD = 11;

// A stored instance marks the dialog as created and not yet destroyed; child notifications and
// login events are handled only while it is there.
struct Auth {
    u32 frame;
};

Auth* Of(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<Auth*>(*msg->instance) : nullptr;
}

u32 Child(u32 dlg, u32 id) {
    return FrameGetChild(dlg, id);
}

// Does nothing when the host child is missing, and `out` then keeps what the caller put there.
void ToHost(u32 dlg, u32 code, uptr value = 0, uptr out = 0) {
    if (const u32 host = Child(dlg, ACT_AUTH_CHILD_HOST)) FrameSendMsg(host, code, value, out);
}

void UpdateLogin(u32 dlg) {
    // Starts at 0, so the login button is disabled if no host answers.
    u32 complete = 0;
    ToHost(dlg, ACT_LOGIN_GET_COMPLETE, 0, reinterpret_cast<uptr>(&complete));
    if (const u32 login = Child(dlg, ACT_AUTH_CHILD_LOGIN)) FrameEnable(login, complete ? 1 : 0);
}

void CreateChildren(u32 dlg) {
    const u32 title = FrameCreate(dlg, 0, ACT_AUTH_CHILD_TITLE, CtlTextProc,
                                  reinterpret_cast<uptr>(TextMake(TEXT_TITLE)), u"TxtTitle");
    FrameSetTextStyle(title, TITLE_TEXT_STYLE);
    char16_t account[ACT_LOGIN_ACCOUNT_CHARS], second[ACT_LOGIN_SECURITY_CHARS];
    GcGetAccountName(account, ACT_LOGIN_ACCOUNT_CHARS);
    // Forces a terminator, whatever length the account name has.
    account[ACT_LOGIN_ACCOUNT_CHARS - 1] = 0;
    const bool secondName = ActAuthSecondField(second, ACT_LOGIN_SECURITY_CHARS);
    // The record points at local buffers, which are valid only until this function returns.
    const ActLoginDefaults defaults = {account, second};
    FrameCreate(dlg, secondName ? HOST_STYLE_SECOND_NAME : HOST_STYLE, ACT_AUTH_CHILD_HOST,
                ActCtlLoginHostProc, reinterpret_cast<uptr>(&defaults), u"CtlLogin");
    FrameCreate(dlg, LOGIN_STYLE, ACT_AUTH_CHILD_LOGIN, UiCtlBtnProc,
                reinterpret_cast<uptr>(TextMake(TEXT_LOGIN)), u"BtnLogin");
    FrameCreate(dlg, CANCEL_STYLE, ACT_AUTH_CHILD_CANCEL, UiCtlBtnProc,
                reinterpret_cast<uptr>(TextMake(TEXT_CANCEL)), u"BtnCancel");
    // Comes last because it looks up both the host and the login button by child id.
    UpdateLogin(dlg);
}

// Reads the fields while the dialog is still enabled, then sets up everything the answer needs
// before the login starts. OnLogin depends on the wait child and on the subscription, so both must
// precede GcLogin.
void Submit(u32 dlg) {
    if (Child(dlg, ACT_AUTH_CHILD_WAIT)) return;  // one login at a time
    ActLoginCredentials c;
    // Cleared first, so a missing host yields empty strings and portal 0 instead of stack
    // contents.
    std::memset(&c, 0, sizeof c);
    ToHost(dlg, ACT_LOGIN_FILL, reinterpret_cast<uptr>(&c));
    FrameCreate(dlg, 0, ACT_AUTH_CHILD_WAIT, DlgNetCancel, 0, nullptr);
    FrameSubscribe(dlg, FRAME_MSG_APP_EVENT);
    FrameEnable(dlg, 0);
    GcLogin(c.account, c.password, nullptr, c.securityCode, c.portal != 0);
    std::memset(&c, 0, sizeof c);
}

// Ends the error state that OnLogin left: the box goes, the dialog is enabled, the button follows
// the fields, and the focus message comes last, when the dialog can be used again. The box is
// checked first because it may already be closing.
void Reopen(u32 dlg, u32 box, u32 hostMessage) {
    if (FrameIsValid(box) && !FrameIsClosing(box)) FrameDestroy(box);
    FrameEnable(dlg, 1);
    UpdateLogin(dlg);
    ToHost(dlg, hostMessage);
}

void OnLogin(u32 dlg, const FrameAppEvent* e) {
    // Only the answer to this dialog's own login: other screens log in with the kept credentials too.
    const u32 wait = Child(dlg, ACT_AUTH_CHILD_WAIT);
    if (!wait) return;
    FrameDestroy(wait);
    FrameUnsubscribe(dlg, FRAME_MSG_APP_EVENT);
    // An answer without data, or with fewer than the 4 bytes of a result code, counts as
    // cancelled, so the dialog opens again rather than staying disabled.
    u32 result = GC_RESULT_CANCELLED;
    if (e->data && e->size >= 4)
        result = *static_cast<const u32*>(e->data);
    else
        LogPrintA(2, "Re-authentication result of %u bytes taken as cancelled", e->size);
    if (result == GC_RESULT_OK) {
        FrameNotifyParent(dlg, 6, 0, 0);
    } else if (result == GC_RESULT_CANCELLED) {
        FrameEnable(dlg, 1);
        UpdateLogin(dlg);
    } else if (result == RESULT_BAD_PASSWORD) {
        // The dialog stays disabled behind either error box; Reopen enables it when the box is
        // dismissed. The separate child id is how OnChildNotify knows which focus message to send.
        UiErrorShowSessionError(dlg, ACT_AUTH_CHILD_BOX_PASSWORD, GC_EVENT_LOGIN, e->data, e->size);
    } else {
        if (result == RESULT_SESSION_ENDED) GcResetSession();
        UiErrorShowSessionError(dlg, ACT_AUTH_CHILD_BOX, GC_EVENT_LOGIN, e->data, e->size);
    }
}

void OnChildNotify(u32 dlg, const FrameNotify* n) {
    switch (n->childId) {
        case ACT_AUTH_CHILD_HOST:
            if (n->code == ACT_LOGIN_NOTIFY_COMPLETE) UpdateLogin(dlg);
            break;
        case ACT_AUTH_CHILD_LOGIN:
            if (n->code == CTL_NOTIFY_MAIN) Submit(dlg);
            break;
        case ACT_AUTH_CHILD_CANCEL:
            if (n->code == CTL_NOTIFY_MAIN) FrameNotifyParent(dlg, 7, 0, 0);
            break;
        case ACT_AUTH_CHILD_WAIT:
            // The cancelled login still answers, with 1, which enables the dialog again.
            if (n->code == CTL_NOTIFY_SECOND) {
                GcCancelRequest(LOGIN_REQUEST_KIND);
                // The wait child is disabled, not destroyed: a second cancel is held off, while
                // OnLogin still finds the child and accepts the answer.
                if (const u32 wait = Child(dlg, ACT_AUTH_CHILD_WAIT)) FrameEnable(wait, 0);
            }
            break;
        case ACT_AUTH_CHILD_BOX_PASSWORD:
            // The account field is filled and disabled here, so the first-empty rule ends at the
            // password.
            if (n->code == CTL_NOTIFY_MAIN) Reopen(dlg, n->frameId, ACT_LOGIN_FOCUS_FIRST_EMPTY);
            break;
        case ACT_AUTH_CHILD_BOX:
            if (n->code == CTL_NOTIFY_MAIN) Reopen(dlg, n->frameId, ACT_LOGIN_FOCUS_ACCOUNT);
            break;
        default:
            break;
    }
}

}  // namespace

// Leaves a usable string in `out` either way. A second name that is empty once CtCopyNameBase has
// reduced it counts as unknown, and the remembered code is used instead.
bool ActAuthSecondField(char16_t* out, u32 size) {
    ASSERT(out && size);
    out[0] = 0;
    // Without the player tables (no character module in this task) no second name is known.
    const bool tables = PropGetValue(PROP_SLOT_MISSION) && PropGetValue(PROP_SLOT_CHARACTER);
    if (const char16_t* name = tables ? CharCliGetPlayerSecondName(MsCliGetPlayerNumber()) : nullptr) {
        CtCopyNameBase(out, name, size);
        if (out[0]) return true;
    }
    StrCopy(out, PrGetString(PREF_STRING_SECURITY), size);
    return false;
}

u32 ActDlgAuthProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 dlg = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY: {
            auto* q = reinterpret_cast<FrameClassQuery*>(value);
            q->base = CtlDefGroupProc;
            *q->style |= ACT_AUTH_CLASS_STYLE;
            break;
        }
        case FRAME_MSG_CREATE: {
            // The default handling runs first and its result is returned directly, so it is not
            // run again at the end. The instance is stored before the children are made, so that a
            // notification raised during their creation is not dropped.
            const u32 result = FrameDefaultProc(msg, value, out);
            *msg->instance = reinterpret_cast<uptr>(::new (MEM_ALLOC(sizeof(Auth), 0)) Auth{dlg});
            CreateChildren(dlg);
            FrameApplyForm(dlg, u"ActDlgAuth");
            return result;
        }
        case FRAME_MSG_DESTROY:
            if (Auth* a = Of(msg)) {
                MemFree(a);
                *msg->instance = 0;
            }
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            if (Of(msg)) OnChildNotify(dlg, reinterpret_cast<const FrameNotify*>(value));
            break;
        case FRAME_MSG_APP_EVENT: {
            const auto* e = reinterpret_cast<const FrameAppEvent*>(value);
            // The subscription brings application events of other types too; those go on to the
            // default handling.
            if (Of(msg) && e && e->type == GC_EVENT_LOGIN) OnLogin(dlg, e);
            break;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
