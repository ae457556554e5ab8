// The validation-error dialog: the account's e-mail address is not validated yet. Its links change the
// address, resend the validation mail or log in anyway; the button cancels.
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Net/Session/GcApi.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActDialogs.h"
#include "Ui/Account/ActDlgLogin.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {

// Shows the account name above three links and a cancel button, and reports the choice to the
// parent, except for the resend, which it carries out itself. A resend disables the dialog, puts
// up a wait child, subscribes to application events and sends the request. The answer comes back
// as an event to the dialog procedure, which hands it to OnResult to end the wait and then notify
// the parent, enable the dialog or show an error box. The wait child's existence is what marks a
// request as pending.
constexpr u32 TEXT_TITLE = 334;
constexpr u32 TEXT_CHANGE = 335;
constexpr u32 TEXT_RESEND = 336;
constexpr u32 TEXT_ANYWAY = 337;
constexpr u32 TEXT_CANCEL = 24;
constexpr u32 TITLE_STYLE = 0x8300;
constexpr u32 MARKUP_STYLE = 768;
constexpr u32 BUTTON_STYLE = 0x88B00;
constexpr u32 COLOR_TEXT = 0xFFF0F0F0;
constexpr u32 COLOR_LINK = 0xFFFFEAB8;
constexpr u32 COLOR_LINK_HOVER = 0xFFFFF5DF;
constexpr u32 ACCOUNT_KIND_A = 2;
constexpr u32 ACCOUNT_KIND_B = 3;
// The resend's request kind, which the wait dialog's cancel ends.
constexpr u32 RESEND_REQUEST_KIND = 3;
// A height far beyond any real one, so that only the width limits a child when its size is
// calculated.
constexpr float MEASURE_HEIGHT = 100000;
constexpr u32 TEXT_COUNT = 3;

struct Validation {
    u32 frame;
};

// A null result means the record is not there yet or is already freed. The dialog procedure uses
// this to ignore notifications and events outside that span.
Validation* Of(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<Validation*>(*msg->instance) : nullptr;
}

void CreateChildren(u32 dlg, const ActLoginValidation* v) {
    // A missing record or a missing result both give an empty name, so the title can still be
    // built.
    const char16_t* account = v && v->result ? v->result->account : u"";
    char16_t name[GC_ACCOUNT_NAME_UNITS];
    u32 n = 0;
    // Stops one unit early to leave room for the terminator; a longer name is cut to
    // GC_ACCOUNT_NAME_UNITS - 1 units.
    for (; n + 1 < GC_ACCOUNT_NAME_UNITS && account[n]; ++n) name[n] = account[n];
    name[n] = 0;
    FrameCreate(dlg, TITLE_STYLE, ACT_VALIDATION_CHILD_TITLE, CtlTextProc,
                reinterpret_cast<uptr>(TextMakeArgs(TEXT_TITLE, 7, TextUserText(name), 0)), nullptr);
    const u32 texts[TEXT_COUNT] = {TEXT_CHANGE, TEXT_RESEND, TEXT_ANYWAY};
    const u32 text = COLOR_TEXT, link = COLOR_LINK, hover = COLOR_LINK_HOVER;
    // The texts pair with child ids counted up from ACT_VALIDATION_CHILD_CHANGE, so the ids for
    // change, resend and anyway must stay consecutive and in the order of the array.
    for (u32 i = 0; i < TEXT_COUNT; ++i) {
        const u32 f = FrameCreate(dlg, MARKUP_STYLE, ACT_VALIDATION_CHILD_CHANGE + i, CtlTextMlProc,
                                  reinterpret_cast<uptr>(TextMake(texts[i])), nullptr);
        FrameSendMsg(f, CTL_TEXTML_SET_COLOR3, reinterpret_cast<uptr>(&text), 0);
        FrameSendMsg(f, CTL_TEXTML_SET_COLOR, reinterpret_cast<uptr>(&link), 0);
        FrameSendCmd70(f, reinterpret_cast<uptr>(&hover));
    }
    FrameCreate(dlg, BUTTON_STYLE, ACT_VALIDATION_CHILD_CANCEL, UiCtlBtnProc,
                reinterpret_cast<uptr>(TextMake(TEXT_CANCEL)), nullptr);
}

// Reached from the resend link and from the error box's second button. The subscription is made
// before the request goes out, so the answer cannot arrive unheard.
void Resend(u32 dlg) {
    if (FrameGetChild(dlg, ACT_VALIDATION_CHILD_WAIT)) return;  // one request at a time
    FrameEnable(dlg, 0);
    FrameCreate(dlg, 0, ACT_VALIDATION_CHILD_WAIT, DlgNetCancel, 0, nullptr);
    FrameSubscribe(dlg, FRAME_MSG_APP_EVENT);
    GcRequestValidation();
}

void OnResult(u32 dlg, const FrameAppEvent* e) {
    FrameUnsubscribe(dlg, FRAME_MSG_APP_EVENT);
    // The wait child goes before the result is acted on. While it exists, Resend returns at once,
    // so a retry from the error box would do nothing.
    if (const u32 wait = FrameGetChild(dlg, ACT_VALIDATION_CHILD_WAIT)) FrameDestroy(wait);
    // An answer too short to hold a result keeps this value, which leads to the branch that
    // enables the dialog again instead of leaving it locked.
    u32 result = GC_RESULT_CANCELLED;
    if (e->data && e->size >= 4)
        result = *static_cast<const u32*>(e->data);
    else
        LogPrintA(2, "Validation mail result of %u bytes taken as cancelled", e->size);
    if (result == GC_RESULT_OK) {
        // The dialog stays disabled after success; what follows is up to the parent.
        FrameNotifyParent(dlg, ACT_VALIDATION_NOTIFY_SENT, 0, 0);
    } else if (result == GC_RESULT_CANCELLED) {
        FrameEnable(dlg, 1);
    } else {
        // The dialog also stays disabled under the error box. The box's buttons decide: the second
        // sends the request again, the main one enables the dialog.
        UiErrorShowSessionError(dlg, ACT_VALIDATION_CHILD_BOX, GC_EVENT_VALIDATION, e->data, e->size);
    }
}

void OnChildNotify(u32 dlg, const FrameNotify* n) {
    switch (n->childId) {
        // The markup texts report a followed link with their notification 7.
        case ACT_VALIDATION_CHILD_CHANGE:
            if (n->code == CTL_TEXTML_NOTIFY_LINK) FrameNotifyParent(dlg, ACT_VALIDATION_NOTIFY_CHANGE, 0, 0);
            break;
        case ACT_VALIDATION_CHILD_RESEND:
            if (n->code == CTL_TEXTML_NOTIFY_LINK) Resend(dlg);
            break;
        case ACT_VALIDATION_CHILD_ANYWAY:
            if (n->code == CTL_TEXTML_NOTIFY_LINK) FrameNotifyParent(dlg, ACT_VALIDATION_NOTIFY_ANYWAY, 0, 0);
            break;
        case ACT_VALIDATION_CHILD_CANCEL:
            if (n->code == CTL_NOTIFY_MAIN) FrameNotifyParent(dlg, ACT_VALIDATION_NOTIFY_CANCEL, 0, 0);
            break;
        case ACT_VALIDATION_CHILD_BOX:
            if (n->code == CTL_NOTIFY_SECOND) {
                Resend(dlg);
            } else if (n->code == CTL_NOTIFY_MAIN) {
                FrameEnable(dlg, 1);
            }
            break;
        case ACT_VALIDATION_CHILD_WAIT:
            // The cancelled resend still answers, with 1, which enables the dialog again.
            if (n->code == CTL_NOTIFY_SECOND) {
                // Disables the wait child so that cancel cannot be pressed twice. The child itself
                // stays until OnResult destroys it.
                FrameEnable(n->frameId, 0);
                GcCancelRequest(RESEND_REQUEST_KIND);
            }
            break;
        default:
            break;
    }
}

float HeightOf(u32 child, float width) {
    if (!child) return 0;
    float size[2] = {0, 0};
    const float offered[2] = {width, MEASURE_HEIGHT};
    FrameCalcSize(size, child, offered);
    return size[1];
}

// Stacks the children downwards from the top edge, with one text height between them. With a
// content height of 300, a title 40 high and a line of 16, the title sits at y = 260 and the next
// child's top is 300 - 56 = 244. A missing child takes neither height nor gap.
void Layout(u32 dlg, const FrameLayoutMsg* m) {
    const float line = FrameGetTextHeight(dlg);
    const float width = m->contentWidth;
    float top = m->contentHeight;
    for (u32 id = ACT_VALIDATION_CHILD_TITLE; id <= ACT_VALIDATION_CHILD_ANYWAY; ++id) {
        const u32 child = FrameGetChild(dlg, id);
        if (!child) continue;
        const float h = HeightOf(child, width);
        const float pos[2] = {0, top - h}, size[2] = {width, h};
        FrameSetRect(child, pos, size);
        top -= h + line;
    }
    if (const u32 button = FrameGetChild(dlg, ACT_VALIDATION_CHILD_CANCEL)) {
        float size[2] = {0, 0};
        const float offered[2] = {width, MEASURE_HEIGHT};
        FrameCalcSize(size, button, offered);
        // Right-aligned at its own size, directly below the last gap left by the texts.
        const float pos[2] = {width - size[0], top - size[1]};
        FrameSetRect(button, pos, size);
    }
}

void Measure(u32 dlg, FrameMeasure* m) {
    // Five children have four gaps between them, matching the one line Layout leaves after the
    // title and after each link text. The loop needs the ids from title to cancel to be
    // consecutive.
    float height = 4 * FrameGetTextHeight(dlg);
    for (u32 id = ACT_VALIDATION_CHILD_TITLE; id <= ACT_VALIDATION_CHILD_CANCEL; ++id)
        height += HeightOf(FrameGetChild(dlg, id), m->width);
    m->result[0] = m->width;
    m->result[1] = height;
}

}  // namespace

u32 ActDlgValidationProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 dlg = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            // The creation parameter is itself a pointer to the record, hence the double
            // indirection. The record is used only during creation and not stored.
            const auto* v = *reinterpret_cast<const ActLoginValidation* const*>(value);
            // The road's own kind; a frame made without a record shows no account name.
            ASSERT(!v || v->accountKind == ACCOUNT_KIND_A || v->accountKind == ACCOUNT_KIND_B);
            const u32 result = FrameDefaultProc(msg, value, out);
            *msg->instance = reinterpret_cast<uptr>(::new (MEM_ALLOC(sizeof(Validation), 0)) Validation{dlg});
            CreateChildren(dlg, v);
            return result;
        }
        case FRAME_MSG_DESTROY:
            if (Validation* v = Of(msg)) {
                MemFree(v);
                *msg->instance = 0;
            }
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            if (Of(msg)) OnChildNotify(dlg, reinterpret_cast<const FrameNotify*>(value));
            break;
        case FRAME_MSG_APP_EVENT: {
            const auto* e = reinterpret_cast<const FrameAppEvent*>(value);
            // The subscription brings in other application events too, so the type is checked
            // before anything is taken as the resend's answer.
            if (Of(msg) && e && e->type == GC_EVENT_VALIDATION) OnResult(dlg, e);
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const u32 result = FrameDefaultProc(msg, value, out);
            Layout(dlg, reinterpret_cast<const FrameLayoutMsg*>(value));
            return result;
        }
        case FRAME_MSG_MEASURE:
            Measure(dlg, reinterpret_cast<FrameMeasure*>(value));
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
