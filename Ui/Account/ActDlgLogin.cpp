// The login dialog: the credential host, the login button, the territory choice and the links; it
// checks the account name, starts the login and answers its result.
#include "Ui/Account/ActDlgLogin.h"

#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Client/Friend/FriendCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Sound/SndApi.h"
#include "Net/Diag/DiagApi.h"
#include "Os/InInstall.h"
#include "Os/OsPath.h"
#include "Os/Param.h"
#include "Os/PrApi.h"
#include "Text/GmNameApi.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActCtlLogin.h"
#include "Ui/Controls/UiCtlPanels.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {

// Runs the login dialog from its creation to the answer of a login. ActDlgLoginProc receives the
// frame messages; CreateChildren builds the controls, and presses and choices in them come back
// through OnChildNotify. Submit locks the dialog, checks the account name and starts the login,
// whose answer arrives later as an application event and goes through OnSessionEvent to
// OnAccountLogin. That either hands the result to the parent, falls back from the portal to a
// direct login, or leads back to editing through EnableEditing. Account name and password live in
// the host control, so the code here asks it for them by message.
constexpr u32 BTN_LOGIN_STYLE = 0x89002;
constexpr u32 BTN_LOGIN_TEXT_STYLE = 1;
constexpr u32 TEXT_LOGIN = 173;
constexpr u32 TEXT_TERRITORY = 47364;
constexpr u32 TEXT_CREATE = 174;
constexpr u32 TEXT_FORGOT = 177;
constexpr u32 TEXT_NETDIAG = 82770;
constexpr u32 TEXT_BAD_ACCOUNT = 1276;
constexpr u32 LINK_FORGOT = 17;
constexpr u32 LINK_SUPPORT = 13;
constexpr u32 LINK_COLOR = 0xFFFFEAB8;
constexpr u32 LINK_COLOR3 = 0xFFFFF5DF;
constexpr float POPUP_HEIGHT = 100;
constexpr float BOX_SIZE = 500;
constexpr u32 SOUND_FADE_MS = 100;
constexpr u32 PATH_CHARS = 260;
// Drop-list entries: text and the territory choice each stands for, in entry order.
constexpr u32 TERRITORY_TEXTS[3] = {47369, 47368, 47759};
// An entry's position in this array is the value sent to the host, not the code itself: code 5 is
// entry 1.
constexpr u32 TERRITORY_CODES[3] = {7, 5, 6};
constexpr u32 PREF_REMEMBER = 45;
constexpr u32 PREF_STRING_ACCOUNT = 0;
constexpr u32 PREF_STRING_SECURITY = 2;
constexpr u32 RESULT_SESSION_ENDED = 8;
constexpr u32 LOGIN_REQUEST_KIND = 1;
constexpr u32 FLAGS_CHECK = GM_EMAIL_NO_DOT;
constexpr u32 FLAGS_CHECK_PORTAL = GM_EMAIL_NO_DOT | GM_EMAIL_EXTRA_CHARS;

// State kept per dialog frame through the frame's instance word; allocated on create and freed on
// destroy.
struct Dlg {
    u32 accountKind;
};

// Null once FRAME_MSG_DESTROY has cleared the instance word, which is why the message handler
// tests it before using the state.
Dlg* DlgOf(const FrameMsg* msg) {
    return reinterpret_cast<Dlg*>(*msg->instance);
}
u32 Child(u32 dlg, u32 id) {
    return FrameGetChild(dlg, id);
}
u32 Host(u32 dlg) {
    return Child(dlg, ACT_DLG_LOGIN_CHILD_HOST);
}

// Without a host the message is dropped and `out` stays untouched, so callers that read an answer
// must preset it.
void ToHost(u32 dlg, u32 code, uptr value = 0, uptr out = 0) {
    if (const u32 host = Host(dlg)) FrameSendMsg(host, code, value, out);
}

// `complete` starts at 0, so with no host to answer, the button is disabled.
void UpdateLoginButton(u32 dlg) {
    u32 complete = 0;
    ToHost(dlg, ACT_LOGIN_GET_COMPLETE, 0, reinterpret_cast<uptr>(&complete));
    if (const u32 btn = Child(dlg, ACT_DLG_LOGIN_CHILD_BTN_LOGIN)) FrameEnable(btn, complete);
}

// Undoes the lock that Submit puts on the dialog and the host. The password is cleared before the
// focus message, so that an emptied password field counts when the first empty field is looked
// for.
void EnableEditing(u32 dlg) {
    FrameEnable(dlg, 1);
    if (const u32 host = Host(dlg)) FrameEnable(host, 1);
    UpdateLoginButton(dlg);
    ToHost(dlg, ACT_LOGIN_CLEAR_PASSWORD);
    ToHost(dlg, ACT_LOGIN_FOCUS_FIRST_EMPTY);
}

// Gives -1 when the greeting cannot be had; ActLoginTerritoryEntry then falls through to code 7,
// which is entry 0.
i32 ClientRegion() {
    i32 code = -1;
    if (GcGetAuthGreeting(&code) != 0) return -1;
    return code;
}

// Sets host and drop list to the same entry, so that what is shown and what is used agree; a
// choice made by the user before is replaced. The entry comes from the client region, while
// visibility comes from the installed territory. Host, list and label must exist already for this
// to take effect.
void PickTerritory(u32 dlg, u32 language) {
    const u32 entry = ActLoginTerritoryEntry(language, ClientRegion());
    ToHost(dlg, ACT_LOGIN_SET_TERRITORY, entry);
    const u32 list = Child(dlg, ACT_DLG_LOGIN_CHILD_TERRITORY);
    if (list) FrameSendMsg(list, CTL_DROPLIST_SELECT, entry, 0);
    const u32 shown = ActLoginTerritoryShown(language, InGetTerritory()) ? 1 : 0;
    if (list) FrameShow(list, shown);
    if (const u32 label = Child(dlg, ACT_DLG_LOGIN_CHILD_TXT_TERRITORY)) FrameShow(label, shown);
}

// The two colours are passed by address, hence the locals. The bullet handler is pushed on top of
// the text button's own procedure.
u32 LinkButton(u32 dlg, u32 id, u32 textId, const char16_t* name) {
    const u32 btn = FrameCreate(dlg, 0, id, CtlTextBtnProc, reinterpret_cast<uptr>(TextMake(textId)), name);
    const u32 color = LINK_COLOR, third = LINK_COLOR3;
    FrameSendMsg(btn, CTL_TEXTBTN_SET_COLOR, reinterpret_cast<uptr>(&color), 0);
    FrameSendMsg(btn, CTL_TEXTBTN_SET_HOVER_COLOR, reinterpret_cast<uptr>(&third), 0);
    FramePushHandler(btn, UiArtLinkBulletProc, 0);
    return btn;
}

// Called from FRAME_MSG_CREATE once the instance word is set, so notifications raised while the
// children are built already find the state. The host comes first because the last two calls send
// messages to it.
void CreateChildren(u32 dlg) {
    ActLoginDefaults defaults;
    ActLoginGetDefaults(&defaults);
    const u32 host = FrameCreate(dlg, 0, ACT_DLG_LOGIN_CHILD_HOST, ActCtlLoginHostProc,
                                 reinterpret_cast<uptr>(&defaults), u"Login");
    FrameSetLayer(host, -1);
    const u32 login = FrameCreate(dlg, BTN_LOGIN_STYLE, ACT_DLG_LOGIN_CHILD_BTN_LOGIN, UiCtlBtnProc,
                                  reinterpret_cast<uptr>(TextMake(TEXT_LOGIN)), u"BtnLogin");
    FrameSetTextStyle(login, BTN_LOGIN_TEXT_STYLE);
    const u32 label = FrameCreate(dlg, 0, ACT_DLG_LOGIN_CHILD_TXT_TERRITORY, CtlTextProc,
                                  reinterpret_cast<uptr>(TextMake(TEXT_TERRITORY)), u"TxtTerritory");
    FrameSetLayer(label, 1);
    const u32 list =
        FrameCreate(dlg, 0, ACT_DLG_LOGIN_CHILD_TERRITORY, UiCtlDropListProc, 0, u"DrpTerritory");
    FrameSetLayer(list, 1);
    // Each item's value is its entry index, so a selection by the user sends the host the same
    // kind of number as PickTerritory does.
    for (u32 i = 0; i < 3; ++i) CtlDropListAddItem(list, TextMake(TERRITORY_TEXTS[i]), i);
    CtlDropListSetPopupHeight(list, POPUP_HEIGHT);
    LinkButton(dlg, ACT_DLG_LOGIN_CHILD_BTN_CREATE, TEXT_CREATE, u"BtnCreate");
    LinkButton(dlg, ACT_DLG_LOGIN_CHILD_BTN_FORGOT, TEXT_FORGOT, u"BtnForgot");
    LinkButton(dlg, ACT_DLG_LOGIN_CHILD_BTN_NETDIAG, TEXT_NETDIAG, u"BtnNetDiag");
    const u32 support = FrameCreate(dlg, 0, ACT_DLG_LOGIN_CHILD_SUPPORT, UiCtlWebLinkProc, 0, u"UrlSupport");
    FrameSendMsg(support, CTL_WEBLINK_SET_URL, LINK_SUPPORT, 0);
    FramePushHandler(support, UiArtLinkBulletProc, 0);
    PickTerritory(dlg, TextGetLanguage());
    UpdateLoginButton(dlg);
}

// A null password means the one typed into the host; ACT_DLG_LOGIN_SUBMIT can supply another. The
// dialog stays locked when this returns: after a bad name the message box's confirmation unlocks
// it, otherwise the login's answer decides.
void Submit(u32 dlg, const char16_t* password) {
    ActLoginCredentials c;
    ToHost(dlg, ACT_LOGIN_FILL, reinterpret_cast<uptr>(&c));
    // Replaces only the password; account, security code and portal choice are still the host's.
    if (password) StrCopy(c.password, password, ACT_LOGIN_PASSWORD_CHARS);
    FrameEnable(dlg, 0);
    if (const u32 host = Host(dlg)) FrameEnable(host, 0);
    char16_t checked[ACT_LOGIN_ACCOUNT_CHARS];
    // `checked` serves the error text alone. The login below is given the account as the host
    // filled it in.
    if (ActLoginCheckAccount(c.account, c.portal != 0, checked, ACT_LOGIN_ACCOUNT_CHARS) != GM_NAME_OK) {
        // The password is wiped on this way out as well as after GcLogin, so no copy stays behind
        // on the stack.
        std::memset(c.password, 0, sizeof c.password);
        const u32 box =
            UiErrorMsgBoxCreate(dlg, ACT_DLG_LOGIN_CHILD_BOX,
                                TextMakeArgs(TEXT_BAD_ACCOUNT, 7, TextUserText(checked), 0), false, true);
        const float size[2] = {BOX_SIZE, BOX_SIZE};
        FrameSetSize(box, size);
        return;
    }
    FrameCreate(dlg, 0, ACT_DLG_LOGIN_CHILD_WAIT, DlgNetCancel, 0, nullptr);
    // Subscribed before GcLogin, so that the answer cannot come before the dialog is listening.
    FrameSubscribe(dlg, FRAME_MSG_APP_EVENT);
    FriendCliClear();
    const char16_t* character = ParamGetString(PARAM_CHARACTER);
    // An empty character switch is passed as null, meaning none was given.
    GcLogin(c.account, c.password, character[0] ? character : nullptr, c.securityCode, c.portal != 0);
    std::memset(c.password, 0, sizeof c.password);
}

// The order of the tests matters. Cancelled and ended sessions are dealt with first, so neither
// starts the direct login that other portal failures lead to. Failures of a direct login show an
// error box, and closing that box brings editing back.
void OnAccountLogin(u32 dlg, Dlg* d, const GcLoginRecord* r) {
    if (const u32 wait = Child(dlg, ACT_DLG_LOGIN_CHILD_WAIT)) FrameDestroy(wait);
    // A portal result keeps the subscription: the direct login that follows answers here too.
    if (!r->portal) FrameUnsubscribe(dlg, FRAME_MSG_APP_EVENT);
    if (r->result != GC_RESULT_OK) LogPrintA(0, "OnAccountLogin err=%u; wasPortal=%u", r->result, r->portal);
    if (r->result == GC_RESULT_CANCELLED) {
        EnableEditing(dlg);
        return;
    }
    if (r->result == RESULT_SESSION_ENDED) {
        GcResetSession();
        UiErrorShowSessionError(dlg, ACT_DLG_LOGIN_CHILD_BOX, GC_EVENT_LOGIN, r, sizeof *r);
        return;
    }
    if (r->result != GC_RESULT_OK) {
        if (r->portal) {
            LogPrintA(0, "Portal login failure; trying Qz1 Auth err=%u", r->result);
            // The failed portal session is reset before the same login is repeated without it; the
            // answer comes back to this method.
            GcResetSession();
            GcLoginRepeat();
            return;
        }
        UiErrorShowSessionError(dlg, ACT_DLG_LOGIN_CHILD_BOX, GC_EVENT_LOGIN, r, sizeof *r);
        return;
    }
    const bool remember = PrGetFlag(PREF_REMEMBER) != 0;
    char16_t account[ACT_LOGIN_ACCOUNT_CHARS], security[ACT_LOGIN_SECURITY_CHARS];
    // With the preference off, empty strings are stored, which also erases a name remembered
    // earlier.
    StrCopy(account, remember ? r->account : u"", ACT_LOGIN_ACCOUNT_CHARS);
    StrCopy(security, remember ? r->secondName : u"", ACT_LOGIN_SECURITY_CHARS);
    PrSetString(PREF_STRING_ACCOUNT, account);
    PrSetString(PREF_STRING_SECURITY, security);
    // `done` and the record it points to are locals of this call chain, so the parent must copy
    // what it needs during the notification; OnLoggedIn does so.
    const ActLoginDone done = {r, d->accountKind};
    FrameNotifyParent(dlg, ACT_DLG_LOGIN_NOTIFY_DONE, reinterpret_cast<uptr>(&done), 0);
}

// Sorts out the two events of interest here. The login value has to arrive before the login
// result, since OnAccountLogin passes on whatever accountKind holds at that moment.
void OnSessionEvent(u32 dlg, Dlg* d, const FrameAppEvent* e) {
    if (!e || !e->data) return;
    if (e->type == GC_EVENT_LOGIN) {
        // A shorter record would be read past its end. A longer one is accepted, and only its
        // leading part is used.
        if (e->size < sizeof(GcLoginRecord)) {
            LogPrintA(2, "Login result of %u bytes ignored", e->size);
            return;
        }
        GcLoginRecord r;
        std::memcpy(&r, e->data, sizeof r);
        OnAccountLogin(dlg, d, &r);
    } else if (e->type == GC_NOTICE_LOGIN_VALUE && e->size >= 4) {
        std::memcpy(&d->accountKind, e->data, 4);
    }
}

// Builds the report's path inside the user data folder, creating that folder first, and hands it
// to DiagRun. A path that does not fit is logged and nothing is run.
void RunNetworkDiagnostic() {
    SndStopAll(SOUND_FADE_MS);
    char16_t folder[PATH_CHARS];
    InGetUserDataDir(folder, PATH_CHARS);
    PathCreateDirectory(folder, 0);
    char16_t path[PATH_CHARS];
    StrCopy(path, folder, PATH_CHARS);
    const u32 at = StrLen(path);
    // Counts the folder, the backslash and the name; the closing zero needs one more place. A
    // folder of 240 characters and a name of 18 give 259 and fit, a name of 19 gives 260 and is
    // refused.
    if (at + 1 + StrLen(DiagReportName) >= PATH_CHARS) {
        LogPrintA(2, "Network diagnostic: the user data folder's path is too long");
        return;
    }
    path[at] = u'\\';
    StrCopy(path + at + 1, DiagReportName, PATH_CHARS - at - 1);
    DiagRun(path);
}

// Each case tests the notification code as well as the child, so other codes from the same child
// are ignored.
void OnChildNotify(u32 dlg, const FrameNotify* n) {
    switch (n->childId) {
        case ACT_DLG_LOGIN_CHILD_HOST:
            if (n->code == ACT_LOGIN_NOTIFY_COMPLETE) UpdateLoginButton(dlg);
            break;
        case ACT_DLG_LOGIN_CHILD_BTN_LOGIN:
            if (n->code == CTL_NOTIFY_MAIN) Submit(dlg, nullptr);
            break;
        case ACT_DLG_LOGIN_CHILD_TERRITORY:
            // The index is compared at full width before it is narrowed to u32, and an index
            // beyond the list is ignored.
            if (n->code == CTL_DROPLIST_NOTIFY_SELECTED && n->arg < CtlDropListGetCount(n->frameId))
                ToHost(dlg, ACT_LOGIN_SET_TERRITORY, CtlDropListGetItemValue(n->frameId, u32(n->arg)));
            break;
        case ACT_DLG_LOGIN_CHILD_BTN_CREATE:
            if (n->code == CTL_NOTIFY_MAIN) FrameNotifyParent(dlg, ACT_DLG_LOGIN_NOTIFY_CREATE, 0, 0);
            break;
        case ACT_DLG_LOGIN_CHILD_BTN_FORGOT:
            if (n->code == CTL_NOTIFY_MAIN) UiOpenWebLink(LINK_FORGOT);
            break;
        case ACT_DLG_LOGIN_CHILD_BTN_NETDIAG:
            if (n->code == CTL_NOTIFY_MAIN) RunNetworkDiagnostic();
            break;
        case ACT_DLG_LOGIN_CHILD_WAIT:
            // The cancelled login still answers, with error 1, which brings editing back.
            if (n->code == CTL_NOTIFY_SECOND) {
                GcCancelRequest(LOGIN_REQUEST_KIND);
                // Only disabled, so that cancel cannot be pressed twice; OnAccountLogin destroys
                // it when the answer comes.
                if (const u32 wait = Child(dlg, ACT_DLG_LOGIN_CHILD_WAIT)) FrameEnable(wait, 0);
            }
            break;
        case ACT_DLG_LOGIN_CHILD_BOX:
            if (n->code == CTL_NOTIFY_MAIN) {
                FrameDestroy(n->frameId);
                EnableEditing(dlg);
            }
            break;
        default:
            break;
    }
}

}  // namespace

u32 ActLoginCheckAccount(const char16_t* account, bool portal, char16_t* copy, u32 size) {
    ASSERT(account && copy && size);
    // The check takes lower case, as the session layer sends the name.
    char16_t lowered[ACT_LOGIN_ACCOUNT_CHARS];
    StrCopyLower(lowered, account, ACT_LOGIN_ACCOUNT_CHARS);
    // The smaller of the two sizes bounds the copy, so a caller's shorter buffer is not overrun.
    const u32 n = size < ACT_LOGIN_ACCOUNT_CHARS ? size : ACT_LOGIN_ACCOUNT_CHARS;
    return GmNameValidateEmail(copy, lowered, n, portal ? FLAGS_CHECK_PORTAL : FLAGS_CHECK);
}

// Language 7 wins over the region and gives code 5, entry 1. Otherwise region 5 gives entry 1,
// region 6 gives entry 2, and other values, -1 among them, give code 7, entry 0.
u32 ActLoginTerritoryEntry(u32 language, i32 clientRegion) {
    const u32 code = language == 7 ? 5 : (clientRegion == 5 || clientRegion == 6) ? u32(clientRegion) : 7;
    for (u32 i = 0; i < 3; ++i)
        if (TERRITORY_CODES[i] == code) return i;
    return 0;
}

// Language 7 is enough on its own: with it the choice appears even for an installed territory of
// 3.
bool ActLoginTerritoryShown(u32 language, i32 installTerritory) {
    return installTerritory == 5 || installTerritory == 6 || language == 7;
}

// The switches are applied last and win, and they work even with the preference off. With neither
// source a field is null.
void ActLoginGetDefaults(ActLoginDefaults* out) {
    ASSERT(out);
    const bool remember = PrGetFlag(PREF_REMEMBER) != 0;
    out->account = remember ? PrGetString(PREF_STRING_ACCOUNT) : nullptr;
    out->securityCode = remember ? PrGetString(PREF_STRING_SECURITY) : nullptr;
    const char16_t* email = ParamGetString(PARAM_EMAIL);
    if (email[0]) out->account = email;
    const char16_t* character = ParamGetString(PARAM_CHARACTER);
    if (character[0]) out->securityCode = character;
}

// Messages that end in `break` go on to the default procedure; the dialog's own control messages
// return 0 and do not.
u32 ActDlgLoginProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 dlg = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlDefGroupProc;
            break;
        case FRAME_MSG_CREATE: {
            // The default procedure runs first here and its result is kept, so the case returns
            // instead of running it a second time.
            const u32 result = FrameDefaultProc(msg, value, out);
            *msg->instance = reinterpret_cast<uptr>(::new (MEM_ALLOC(sizeof(Dlg), 0)) Dlg{0});
            CreateChildren(dlg);
            DlgOf(msg)->accountKind = 0;
            FrameApplyForm(dlg, u"ActDlgLogin");
            FrameSubscribe(dlg, FRAME_MSG_FONT_SET_CHANGED);
            return result;
        }
        case FRAME_MSG_DESTROY:
            if (Dlg* d = DlgOf(msg)) {
                MemFree(d);
                *msg->instance = 0;
            }
            break;
        case FRAME_MSG_FOCUS:
        case FRAME_MSG_SHOWN:
            // While a login is waiting for its answer, focus and visibility changes must not move
            // the focus, enable the button or clear the password.
            if (!DlgOf(msg) || Child(dlg, ACT_DLG_LOGIN_CHILD_WAIT)) break;
            if (value) {
                ToHost(dlg, ACT_LOGIN_FOCUS_FIRST_EMPTY);
                UpdateLoginButton(dlg);
            } else {
                ToHost(dlg, ACT_LOGIN_CLEAR_PASSWORD);
            }
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            if (DlgOf(msg)) OnChildNotify(dlg, reinterpret_cast<const FrameNotify*>(value));
            break;
        case FRAME_MSG_FONT_SET_CHANGED:
            // `value` points to the new language, which picks the territory entry anew.
            if (DlgOf(msg) && value) PickTerritory(dlg, *reinterpret_cast<const u32*>(value));
            break;
        case FRAME_MSG_APP_EVENT:
            if (Dlg* d = DlgOf(msg)) OnSessionEvent(dlg, d, reinterpret_cast<const FrameAppEvent*>(value));
            break;
        case ACT_DLG_LOGIN_SUBMIT:
            Submit(dlg, reinterpret_cast<const char16_t*>(value));
            return 0;
        case ACT_DLG_LOGIN_CLEAR_ALL:
            ToHost(dlg, ACT_LOGIN_CLEAR_ALL);
            return 0;
        case ACT_DLG_LOGIN_CLEAR_PASSWORD:
            ToHost(dlg, ACT_LOGIN_CLEAR_PASSWORD);
            return 0;
        case ACT_DLG_LOGIN_FILL:
            ToHost(dlg, ACT_LOGIN_FILL, value);
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
