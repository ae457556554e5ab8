// Account creation: the page flow over the start, address and e-mail pages, the create request and
// the address that follows it, and the page-flow refresh the account editor shares.
#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Net/Session/GcApi.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActAccount.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {

// Runs account creation as a flow of three states over one table of child frames. Notices from the
// pages set or clear the forward link, and each refresh shows, creates or hides the rows of the
// current state. The create button sends the account request; its result arrives as an application
// event, after which the address goes out as a second request. Closing waits for that second
// request, because the session reset would cut it off. ActPageFlowRefresh and
// ActPageFlowEnableRows work on any such table and know nothing of this frame's own state.
constexpr u32 ALL_STATES = (1u << ACT_CREATE_STATES) - 1;
constexpr u32 TEXT_CANCEL = 24;
constexpr u32 TEXT_CREATE = 447;
constexpr u32 TEXT_NEXT = 28;
constexpr u32 TEXT_PREV = 27;
constexpr u32 TEXT_TITLE_AT_CREATION = 348;
constexpr u32 TEXT_CREATED = 298;
constexpr u32 CLASS_STYLE = 0x80;
// Forward buttons take Enter; backward ones Escape.
constexpr u32 BTN_FORWARD = UI_CTL_BTN_STYLE_ART | CTL_BTN_STYLE_DEFAULT;
constexpr u32 BTN_BACKWARD = UI_CTL_BTN_STYLE_ART | CTL_BTN_STYLE_ESCAPE;
constexpr float CLOSE_FADE_SECONDS = 0.25f;
constexpr u32 FADE_FLAGS = 1;
constexpr const char16_t* FORM = u"ActCreate-Base";
// Session request kinds: the account's creation and its address.
constexpr u32 REQUEST_CREATE = 0;
constexpr u32 REQUEST_ADDRESS = 9;

// Turns a state number into its mask bit, state 2 giving 4. The argument must be a real state from
// 0 to 31, not a link value such as UI_PAGE_NONE.
constexpr u32 Bit(i32 state) { return 1u << u32(state); }

// The states mask decides when a row is visible. The start state has login, Next and Cancel, the
// address state its page with Next and Previous, the e-mail state its page with Create and
// Previous; bar and title stay throughout.
constexpr ActPageRow ROWS[] = {
    {ACT_CREATE_CHILD_ADDRESS, u"Address", ActCrAddressProc, 0, 0, Bit(ACT_CREATE_STATE_ADDRESS), 0,
     ACT_ROW_FOCUS | ACT_ROW_PANEL, nullptr},
    {ACT_CREATE_CHILD_BOTTOM_BAR, u"BottomBar", ActBottomBarProc, 0, 0, ALL_STATES, -1, 0, nullptr},
    {ACT_CREATE_CHILD_EMAIL, u"Email", ActCrEmailProc, 0, 0, Bit(ACT_CREATE_STATE_EMAIL), 0,
     ACT_ROW_FOCUS | ACT_ROW_PANEL, nullptr},
    {ACT_CREATE_CHILD_CANCEL, u"BtnCancel", UiCtlBtnProc, TEXT_CANCEL, BTN_BACKWARD, Bit(ACT_CREATE_STATE_START), 1, 0, nullptr},
    {ACT_CREATE_CHILD_CREATE, u"BtnCreate", UiCtlBtnProc, TEXT_CREATE, BTN_FORWARD, Bit(ACT_CREATE_STATE_EMAIL), 1,
     ACT_ROW_NEEDS_FORWARD, nullptr},
    {ACT_CREATE_CHILD_LOGIN, u"Login", ActCreateLoginProc, 0, 0, Bit(ACT_CREATE_STATE_START), 0, ACT_ROW_PANEL, nullptr},
    {ACT_CREATE_CHILD_NEXT, u"BtnNext", UiCtlBtnProc, TEXT_NEXT, BTN_FORWARD,
     Bit(ACT_CREATE_STATE_START) | Bit(ACT_CREATE_STATE_ADDRESS), 1, ACT_ROW_NEEDS_FORWARD, nullptr},
    {ACT_CREATE_CHILD_PREV, u"BtnPrev", UiCtlBtnProc, TEXT_PREV, BTN_BACKWARD,
     Bit(ACT_CREATE_STATE_ADDRESS) | Bit(ACT_CREATE_STATE_EMAIL), 1, 0, nullptr},
    {ACT_CREATE_CHILD_TITLE, u"TopBarText", UiCtlTitleTextProc, TEXT_TITLE_AT_CREATION, 0, ALL_STATES, 1, 0, nullptr},
};
constexpr u32 ROW_COUNT = sizeof ROWS / sizeof ROWS[0];

u32 TitleOf(i32 state) {
    switch (state) {
        case ACT_CREATE_STATE_START: return 78;
        case ACT_CREATE_STATE_ADDRESS: return 75;
        case ACT_CREATE_STATE_EMAIL: return 76;
        default: return CONST_TEXT_NONE;
    }
}

// One per creation frame, owned through the instance slot and freed on FRAME_MSG_DESTROY.
struct Creation {
    UiInterfaceState flow;
    // The address request went out after a successful creation: the session must stay until it ends.
    bool addressPending = false;
    // Set when the player closes while the address is still on its way. OnAddressSet then finishes
    // the closing, and the wait dialog's cancel is aimed at the address request.
    bool closeAfterAddress = false;
};

Creation* Of(const FrameMsg* msg) {
    return reinterpret_cast<Creation*>(*msg->instance);
}

void Refresh(u32 frame, Creation* c) {
    ActPageFlowRefresh(frame, &c->flow, ROWS, ROW_COUNT, ACT_CREATE_CHILD_TITLE, TitleOf(c->flow.current), FORM);
}

// The way forward is kept in the flow's "back" link, and the Next button follows it with
// UiInterfaceStateGoBack. The link holds a state, ACT_CREATE_LINK_READY when the account may be
// created, or UI_PAGE_NONE when the player has to stay.
void SetForward(u32 frame, Creation* c, i32 link) {
    UiInterfaceStateSetBack(&c->flow, link);
    Refresh(frame, c);
}

// The wait dialog is not a row of the table, so it stays usable while the rows are disabled.
// Calling this twice leaves a single dialog.
void Busy(u32 frame) {
    ActPageFlowEnableRows(frame, ROWS, ROW_COUNT, 0);
    if (!FrameGetChild(frame, ACT_CREATE_CHILD_WAIT))
        FrameCreate(frame, 0, ACT_CREATE_CHILD_WAIT, DlgNetCancel, 0, nullptr);
}

// The refresh has to come last: the row loop enables everything, and only the refresh disables
// Next or Create again when there is no forward link.
void Idle(u32 frame, Creation* c) {
    if (const u32 wait = FrameGetChild(frame, ACT_CREATE_CHILD_WAIT)) FrameDestroy(wait);
    ActPageFlowEnableRows(frame, ROWS, ROW_COUNT, 1);
    Refresh(frame, c);
}

// Volatile writes keep the compiler from removing the clearing of memory that is about to go out
// of scope.
void WipeSecret(void* p, size_t n) {
    volatile u8* b = static_cast<volatile u8*>(p);
    while (n--) *b++ = 0;
}

// The rows are disabled before the request leaves, so a second press cannot start another one. The
// rows stay disabled until Idle runs.
void Create(u32 frame) {
    Busy(frame);
    ActCrEmailRecord record = {};
    if (const u32 email = FrameGetChild(frame, ACT_CREATE_CHILD_EMAIL))
        FrameSendMsg(email, ACT_PAGE_GET_RECORD, reinterpret_cast<uptr>(&record), 0);
    record.address[ACT_CREMAIL_CHARS - 1] = 0;
    record.password[ACT_PASSWORD_CHARS - 1] = 0;
    GcCreateAccount(record.address, record.password, nullptr);
    // Clears the whole record, address included, once the request call has returned.
    WipeSecret(&record, sizeof record);
}

// The session ends with the frame; the parent then takes the frame away.
void FinishClose(u32 frame) {
    // Nothing of the Creation is used from here on, which matters because the parent may destroy
    // the frame during the notice.
    FrameFade(frame, FADE_FLAGS, 1.0f, 0.0f, CLOSE_FADE_SECONDS);
    FrameNotifyParent(frame, CTL_NOTIFY_MAIN, 0, 0);
    GcResetSession();
}

void Close(u32 frame, Creation* c) {
    // Resetting the session now would cancel the address the player typed.
    if (c->addressPending) {
        // The frame stays up behind the wait dialog; the address result calls FinishClose later,
        // whether the address was stored or not.
        c->closeAfterAddress = true;
        Busy(frame);
        return;
    }
    FinishClose(frame);
}

void SendAddress(u32 frame, Creation* c) {
    // The address page still exists in the e-mail state, since a refresh only hides it. Its
    // controls therefore still hold what was typed.
    const u32 page = FrameGetChild(frame, ACT_CREATE_CHILD_ADDRESS);
    if (!page) return;
    ActCrAddressRecord a = {};
    FrameSendMsg(page, ACT_PAGE_GET_RECORD, reinterpret_cast<uptr>(&a), 0);
    // The order is part of the call: postal code comes before city, and the country goes last as
    // its displayed text.
    const char16_t* texts[7] = {a.firstName, a.lastName, a.line1, a.line2, a.postal, a.city, a.country};
    GcSetAccountDetails(texts);
    // Set only when a request really went out. Otherwise Close would wait for an event that does
    // not come.
    c->addressPending = true;
}

// The result is the first four bytes of the event data. Missing or shorter data counts as a lost
// connection, and memcpy reads the number without relying on the alignment of the data.
u32 ResultOf(const FrameAppEvent* e) {
    if (!e->data || e->size < sizeof(u32)) return GC_RESULT_NO_CONNECTION;
    u32 result;
    std::memcpy(&result, e->data, sizeof result);
    return result;
}

// Success shows a message whose confirmation closes the frame, and sends the address meanwhile. A
// cancelled request gives the form back at once. With any other result the rows stay disabled
// until the error message is confirmed, which leads to Idle.
void OnCreated(u32 frame, Creation* c, const FrameAppEvent* e) {
    if (const u32 wait = FrameGetChild(frame, ACT_CREATE_CHILD_WAIT)) FrameDestroy(wait);
    const u32 result = ResultOf(e);
    if (result == GC_RESULT_OK) {
        UiErrorMsgBoxCreate(frame, ACT_CREATE_CHILD_DONE, TextMake(TEXT_CREATED), false, false);
        if (c->flow.current == ACT_CREATE_STATE_EMAIL) SendAddress(frame, c);
    } else if (result == GC_RESULT_CANCELLED) {
        Idle(frame, c);
    } else {
        UiErrorShowSessionError(frame, ACT_CREATE_CHILD_ERROR, GC_EVENT_ACCOUNT_CREATED, e->data, e->size);
    }
}

void OnAddressSet(u32 frame, Creation* c, const FrameAppEvent* e) {
    // A result that this frame did not ask for is ignored.
    if (!c->addressPending) return;
    c->addressPending = false;
    const u32 result = ResultOf(e);
    // A failure is only logged, as the account itself already exists by then. The closing goes on
    // in the same way.
    if (result != GC_RESULT_OK) LogPrint(2, u"ActCreate: the account's address was not stored (result %u)\n", result);
    if (c->closeAfterAddress) {
        if (const u32 wait = FrameGetChild(frame, ACT_CREATE_CHILD_WAIT)) FrameDestroy(wait);
        FinishClose(frame);
    }
}

// Returns true when the frame may be gone.
bool OnChild(u32 frame, Creation* c, const FrameNotify* n) {
    switch (n->childId) {
        case ACT_CREATE_CHILD_ADDRESS:
            // The page's verdict becomes the link: complete opens the e-mail state, incomplete
            // removes the way forward. Both refresh the Next button at once.
            if (n->code == CTL_NOTIFY_MAIN) SetForward(frame, c, ACT_CREATE_STATE_EMAIL);
            if (n->code == CTL_NOTIFY_SECOND) SetForward(frame, c, UI_PAGE_NONE);
            break;
        case ACT_CREATE_CHILD_EMAIL:
            if (n->code == CTL_NOTIFY_MAIN) SetForward(frame, c, ACT_CREATE_LINK_READY);
            if (n->code == CTL_NOTIFY_SECOND) SetForward(frame, c, UI_PAGE_NONE);
            break;
        case ACT_CREATE_CHILD_LOGIN:
            if (n->code == ACT_CREATE_NOTIFY_CHOSEN && n->arg == 1) SetForward(frame, c, ACT_CREATE_STATE_ADDRESS);
            break;
        case ACT_CREATE_CHILD_NEXT:
            // Next and Previous test the link first, because it can be UI_PAGE_NONE, which is no
            // state to move to.
            if (n->code == CTL_NOTIFY_MAIN && UiInterfaceStateIsValid(&c->flow, UiInterfaceStateGetBack(&c->flow))) {
                UiInterfaceStateGoBack(&c->flow);
                Refresh(frame, c);
            }
            break;
        case ACT_CREATE_CHILD_PREV:
            if (n->code == CTL_NOTIFY_MAIN && UiInterfaceStateIsValid(&c->flow, UiInterfaceStateGetNext(&c->flow))) {
                UiInterfaceStateGoNext(&c->flow);
                Refresh(frame, c);
            }
            break;
        case ACT_CREATE_CHILD_CANCEL:
        case ACT_CREATE_CHILD_DONE:
            if (n->code == CTL_NOTIFY_MAIN) {
                // Closing can notify the parent and so end the frame, hence the true result that
                // keeps the caller from using it again.
                Close(frame, c);
                return true;
            }
            break;
        case ACT_CREATE_CHILD_CREATE:
            // The link is tested again here, so an account is requested only while the e-mail page
            // reports that all its rules hold.
            if (n->code == CTL_NOTIFY_MAIN && UiInterfaceStateGetBack(&c->flow) == ACT_CREATE_LINK_READY)
                Create(frame);
            break;
        case ACT_CREATE_CHILD_WAIT:
            // While closing waits for the address, the wait dialog's cancel gives the address up.
            if (n->code == CTL_NOTIFY_SECOND) GcCancelRequest(c->closeAfterAddress ? REQUEST_ADDRESS : REQUEST_CREATE);
            break;
        case ACT_CREATE_CHILD_ERROR:
            if (n->code == CTL_NOTIFY_MAIN) Idle(frame, c);
            break;
        default:
            break;
    }
    return false;
}

// Counts creations for the Game frame's tests.
UiLeastScreenRecord s_created = {};

}  // namespace

// ---- The page flow shared with the editor ------------------------------------------------------------

void ActPageFlowRefresh(u32 frame, const UiInterfaceState* flow, const ActPageRow* rows, u32 rowCount,
                        u32 titleChild, u32 titleText, const char16_t* form) {
    // The state is used as a shift count below and so must be in range.
    ASSERT_MSG(UiInterfaceStateIsValid(flow, flow->current), "ActPageFlow: no valid current state");
    const u32 bit = 1u << u32(flow->current);
    const bool forward = UiInterfaceStateGetBack(flow) != UI_PAGE_NONE;
    for (u32 i = 0; i < rowCount; ++i) {
        const ActPageRow& r = rows[i];
        u32 child = FrameGetChild(frame, r.id);
        // Rows outside the current state are hidden, not destroyed, so a page keeps its text when
        // the player goes back and forth.
        if (!(r.states & bit)) {
            if (child) FrameShow(child, 0);
            continue;
        }
        // Children are made the first time a state needs them. The panel handler, layer and made
        // callback are applied only then; later visits just show the frame.
        if (!child) {
            const uptr param = r.textId ? reinterpret_cast<uptr>(TextMake(r.textId)) : 0;
            child = FrameCreate(frame, r.style, r.id, r.proc, param, r.name);
            if (r.flags & ACT_ROW_PANEL) FramePushHandler(child, UiArtPanelProc, 0);
            FrameSetLayer(child, r.layer);
            if (r.made) r.made(child);
        } else {
            FrameShow(child, 1);
        }
        // The focus moves only when it is outside this child. A refresh also follows every
        // keystroke, by way of the page's notice, and would otherwise pull the focus out of the
        // edit being typed in.
        if (r.flags & ACT_ROW_FOCUS) {
            const u32 focus = FrameGetFocus();
            if (!focus || !FrameIsDescendant(child, focus)) FrameSetFocus(child);
        }
        // Applied on each refresh, so the button follows the link. Rows without the flag keep
        // their enabled state.
        if (r.flags & ACT_ROW_NEEDS_FORWARD) FrameEnable(child, forward ? 1 : 0);
    }
    // Comes after the loop because the first refresh creates the title there.
    if (const u32 title = FrameGetChild(frame, titleChild)) CtlTextSetText(title, TextMake(titleText));
    FrameApplyForm(frame, form);
}

// Rows whose child has not been made yet are skipped; their children are created later by a
// refresh.
void ActPageFlowEnableRows(u32 frame, const ActPageRow* rows, u32 rowCount, u32 enable) {
    for (u32 i = 0; i < rowCount; ++i)
        if (const u32 child = FrameGetChild(frame, rows[i].id)) FrameEnable(child, enable);
}

u32 ActBottomBarProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED) {
        const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
        if (m->mask & 1) {
            // The vertical axis points up, so the height is top minus bottom: a top of 40 and a
            // bottom of 10 give 30.
            const float size[2] = {m->frame.right - m->frame.left, m->frame.top - m->frame.bottom};
            UiArtDrawHeaderBand(msg->frameId, size, 0);
        }
    }
    return FrameDefaultProc(msg, value, out);
}

// ---- The creation frame -----------------------------------------------------------------------------------

u32 ActCreateProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            *reinterpret_cast<FrameClassQuery*>(value)->style |= CLASS_STYLE;
            break;
        case FRAME_MSG_CREATE: {
            ++s_created.created;
            s_created.lastParam = value ? *reinterpret_cast<const uptr*>(value) : 0;
            auto* c = new Creation();
            UiInterfaceStateInitAt(&c->flow, ACT_CREATE_STATES, ACT_CREATE_STATE_START);
            *msg->instance = reinterpret_cast<uptr>(c);
            FrameSubscribe(msg->frameId, FRAME_MSG_APP_EVENT);
            FrameSubscribe(msg->frameId, FRAME_MSG_FONT_SET_CHANGED);
            // Runs after the instance is stored, so notices from the children made here find their
            // Creation.
            Refresh(msg->frameId, c);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete Of(msg);
            *msg->instance = 0;
            break;
        case FRAME_MSG_FONT_SET_CHANGED:
            // Goes through the full refresh, which sets the title and applies the form again.
            if (Creation* c = Of(msg)) Refresh(msg->frameId, c);
            break;
        case ACT_FLOW_GET:
            // Hands out the address of the live flow inside the Creation, not a copy. It is valid
            // only until the frame is destroyed.
            if (Creation* c = Of(msg); c && out) *reinterpret_cast<const UiInterfaceState**>(out) = &c->flow;
            return 0;
        case FRAME_MSG_APP_EVENT: {
            Creation* c = Of(msg);
            const auto* e = reinterpret_cast<const FrameAppEvent*>(value);
            // Events can arrive without an instance, as after destruction, and are then left to
            // the default procedure.
            if (!c || !e) break;
            if (e->type == GC_EVENT_ACCOUNT_CREATED) OnCreated(msg->frameId, c, e);
            if (e->type == GC_EVENT_ACCOUNT_DETAILS_SET) OnAddressSet(msg->frameId, c, e);
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY:
            if (Creation* c = Of(msg)) {
                // On true the frame may no longer exist, so the message ends here without the
                // default procedure.
                if (OnChild(msg->frameId, c, reinterpret_cast<const FrameNotify*>(value))) return 0;
            }
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Returns null for an invalid frame or one without this procedure. The handler test keeps
// ACT_FLOW_GET from reaching a frame that would not understand it.
const UiInterfaceState* ActCreateGetFlow(u32 frame) {
    const UiInterfaceState* flow = nullptr;
    if (FrameIsValid(frame) && FrameHasHandler(frame, ActCreateProc))
        FrameSendMsg(frame, ACT_FLOW_GET, 0, reinterpret_cast<uptr>(&flow));
    return flow;
}

// Returns the record and resets it, so each call covers only the creations since the one before.
UiLeastScreenRecord ActCreateProcRecordForTest() {
    const UiLeastScreenRecord taken = s_created;
    s_created = {};
    return taken;
}
