// The account editor: by the account's kind, a menu of the account's changeable items (each leads to
// the website's account pages) or the page of the account's content. It keeps its start state.
#include <new>

#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Net/Session/GcApi.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActAccount.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {

// Runs an account page whose children come from a table, where a row's state mask says in which
// flow states that child belongs. Creation turns the account kind into a start state, title and
// form, keeps them in an Editor held by the frame's instance slot, and passes flow and table to
// the shared page code through Refresh. Choosing an item keeps the start state; it sets the flow's
// link and refreshes again. The buttons and the text link then open web pages or notify the
// parent.
constexpr u32 ALL_STATES = (1u << ACT_EDIT_STATES) - 1;
constexpr i32 STATE_DEFAULT = 15;
constexpr i32 STATE_CONTENT = 16;
constexpr i32 STATE_PAYMENT_ONE = 18;
constexpr i32 STATE_PAYMENT = 19;
constexpr i32 STATE_PORTAL = 21;
// One bit per state number: bits 15, 18, 19 and 21 make 0x2C8000, and a state must stay below 32
// to fit the mask.
constexpr u32 MENU_STATES = (1u << STATE_DEFAULT) | (1u << STATE_PAYMENT_ONE) | (1u << STATE_PAYMENT) | (1u << STATE_PORTAL);
constexpr u32 BORDER_STATES = MENU_STATES | (1u << STATE_CONTENT);
// A chosen item: the link only enables "BtnNext" and is never followed (no start state is 0).
constexpr i32 LINK_CHOSEN = 0;
constexpr u32 CLASS_STYLE = 0x80;
constexpr u32 CHOICE_STYLE = CTL_BTN_STYLE_RADIO;
constexpr u32 EXPLAIN_TEXT_STYLE = 8;
constexpr u32 EXPLAIN_PICTURE = ACT_PICTURE_ROW2;
constexpr u32 WEB_LINK_ACCOUNT = 17;
constexpr u32 WEB_LINK_PORTAL = 34;
constexpr uptr PORTAL_LINK_VALUE = 1;
constexpr float CLOSE_FADE_SECONDS = 0.25f;
constexpr u32 FADE_FLAGS = 1;

void MadeExplain(u32 child) {
    FrameSetTextStyle(child, EXPLAIN_TEXT_STYLE);
    FramePushHandler(child, ActPagePictureProc, EXPLAIN_PICTURE);
}

// Sets no mouse flag and clears all 32, so the border itself takes no mouse input.
void MadeBorder(u32 child) {
    FrameSetMouseFlags(child, 0, 0xFFFFFFFFu);
}

// The account name button belongs to STATE_DEFAULT alone, while password and address appear in the
// four menu states. A new state needs its bit in these masks, or the page has just the ALL_STATES
// rows there.
constexpr ActPageRow ROWS[] = {
    {ACT_EDIT_CHILD_BOTTOM_BAR, u"BottomBar", ActBottomBarProc, 0, 0, ALL_STATES, -1, 0, nullptr},
    {ACT_EDIT_CHILD_CANCEL, u"BtnCancel", UiCtlBtnProc, 24, CTL_BTN_STYLE_ESCAPE, ALL_STATES, 1, 0, nullptr},
    {ACT_EDIT_CHILD_NEXT, u"BtnNext", UiCtlBtnProc, 28, CTL_BTN_STYLE_DEFAULT, MENU_STATES, 1, ACT_ROW_NEEDS_FORWARD,
     nullptr},
    {ACT_EDIT_CHILD_TITLE, u"TopBarText", UiCtlTitleTextProc, 348, 0, ALL_STATES, 1, 0, nullptr},
    {ACT_EDIT_CHILD_EXPLAIN, u"TypeExplainText", CtlTextProc, 136, 0, MENU_STATES, -1, ACT_ROW_PANEL, MadeExplain},
    {ACT_EDIT_CHILD_ACCOUNT_NAME, u"TypeAccountNameBtn", UiCtlBtnProc, 137, CHOICE_STYLE, 1u << STATE_DEFAULT, 0, 0,
     nullptr},
    {ACT_EDIT_CHILD_PASSWORD, u"TypePasswordBtn", UiCtlBtnProc, 140, CHOICE_STYLE, MENU_STATES, 0, 0, nullptr},
    {ACT_EDIT_CHILD_ADDRESS, u"TypeAddressBtn", UiCtlBtnProc, 138, CHOICE_STYLE, MENU_STATES, 0, 0, nullptr},
    {ACT_EDIT_CHILD_BORDER, u"Border", UiCtlBackgroundProc, 0, 0, BORDER_STATES, 0, 0, MadeBorder},
    {ACT_EDIT_CHILD_TESSGATE, u"TessgateExplain", CtlTextMlProc, 41047, 0, MENU_STATES, 1, 0, nullptr},
    {ACT_EDIT_CHILD_CONTENT, u"Content", ActEdContentProc, 0, 0, 1u << STATE_CONTENT, 0, ACT_ROW_PANEL, nullptr},
};
constexpr u32 ROW_COUNT = sizeof ROWS / sizeof ROWS[0];

// Owned by the frame: made on create, deleted on destroy. The start values are kept because
// Refresh passes the same title and form again after a choice.
struct Editor {
    UiInterfaceState flow;
    ActEditStart start;
};

Editor* Of(const FrameMsg* msg) {
    return reinterpret_cast<Editor*>(*msg->instance);
}

void Refresh(u32 frame, const Editor* e) {
    ActPageFlowRefresh(frame, &e->flow, ROWS, ROW_COUNT, ACT_EDIT_CHILD_TITLE, e->start.titleText, e->start.form);
}

void OnChild(u32 frame, Editor* e, const FrameNotify* n) {
    switch (n->childId) {
        case ACT_EDIT_CHILD_CANCEL:
            if (n->code == CTL_NOTIFY_MAIN) {
                FrameFade(frame, FADE_FLAGS, 1.0f, 0.0f, CLOSE_FADE_SECONDS);
                FrameNotifyParent(frame, CTL_NOTIFY_MAIN, 0, 0);
            }
            break;
        case ACT_EDIT_CHILD_NEXT:
            // The same page opens whichever item was chosen; the choice matters just for enabling
            // this button.
            if (n->code == CTL_NOTIFY_MAIN) UiOpenWebLink(WEB_LINK_ACCOUNT);
            break;
        case ACT_EDIT_CHILD_ACCOUNT_NAME:
        case ACT_EDIT_CHILD_PASSWORD:
        case ACT_EDIT_CHILD_ADDRESS:
            if (n->code == CTL_NOTIFY_MAIN) {
                UiInterfaceStateSetBack(&e->flow, LINK_CHOSEN);
                // Must follow the link change, because the row for this button carries
                // ACT_ROW_NEEDS_FORWARD and is judged against the flow.
                Refresh(frame, e);
            }
            break;
        case ACT_EDIT_CHILD_TESSGATE:
            // Links in this text with a value other than 1 are ignored.
            if (n->code == CTL_TEXTML_NOTIFY_LINK && n->arg == PORTAL_LINK_VALUE) UiOpenWebLink(WEB_LINK_PORTAL);
            break;
        default:
            break;
    }
}

UiLeastScreenRecord s_created = {};

}  // namespace

// Kinds 4 and 9 share a form but differ in state and title: 4 gives state 19 with text 150, 9
// gives state 18 with text 151. An unlisted kind, such as 0, gets the default menu.
ActEditStart ActEditStartFor(u32 accountKind) {
    switch (accountKind) {
        case 4:
        case 13: return {STATE_PAYMENT, 150, u"ActEdit-TypePMCoin"};
        case 8: return {STATE_PORTAL, 153, u"ActEdit-TypeTessgate"};
        case 9: return {STATE_PAYMENT_ONE, 151, u"ActEdit-TypePMCoin"};
        case 10:
        case 12: return {STATE_CONTENT, 47370, u"ActEdit-Base"};
        default: return {STATE_DEFAULT, 149, u"ActEdit-TypeDefault"};
    }
}

u32 ActEditProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            *reinterpret_cast<FrameClassQuery*>(value)->style |= CLASS_STYLE;
            break;
        case FRAME_MSG_CREATE: {
            ++s_created.created;
            // The create parameter is just recorded; the page's start comes from the session's
            // account kind.
            s_created.lastParam = value ? *reinterpret_cast<const uptr*>(value) : 0;
            auto* e = new Editor();
            UiInterfaceStateInit(&e->flow, ACT_EDIT_STATES);
            e->start = ActEditStartFor(GcGetAccountKind());
            UiInterfaceStateSetCurrent(&e->flow, e->start.state);
            *msg->instance = reinterpret_cast<uptr>(e);
            // Runs after the instance slot is filled, so a message that reaches this procedure
            // while the children are set up finds its editor.
            Refresh(msg->frameId, e);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete Of(msg);
            *msg->instance = 0;
            break;
        case ACT_FLOW_GET:
            // The answer points into the Editor, so it is valid no longer than the frame. Without
            // an editor the caller's variable is left untouched.
            if (Editor* e = Of(msg); e && out) *reinterpret_cast<const UiInterfaceState**>(out) = &e->flow;
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            if (Editor* e = Of(msg)) OnChild(msg->frameId, e, reinterpret_cast<const FrameNotify*>(value));
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

const UiInterfaceState* ActEditGetFlow(u32 frame) {
    const UiInterfaceState* flow = nullptr;
    // The handler check keeps the message from frames of another class; for those, and for an
    // invalid frame, the result stays null.
    if (FrameIsValid(frame) && FrameHasHandler(frame, ActEditProc))
        FrameSendMsg(frame, ACT_FLOW_GET, 0, reinterpret_cast<uptr>(&flow));
    return flow;
}

// Reading also resets, so a second call with no creation in between returns an empty record.
UiLeastScreenRecord ActEditProcRecordForTest() {
    const UiLeastScreenRecord taken = s_created;
    s_created = {};
    return taken;
}
