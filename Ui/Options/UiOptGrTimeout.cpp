// The countdown dialog that asks the player to keep a new display mode: a message dialog whose text
// shows the question and the seconds left; at 0 it answers revert by itself, so that a mode the
// screen cannot show puts itself back.
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Options/UiOptGraphics.h"

namespace {

constexpr u32 CLASS_STYLE = DLG_MSG_STYLE_YES_NO;
constexpr u32 TEXT_COUNTDOWN = 1416;  // arguments: the question, the seconds left
constexpr float TICK_SECONDS = 1.0f;

struct Countdown {
    TextWord* question;  // the creation parameter, kept past the frame step it came in
    u32 remaining;
};

void Show(u32 frame, const Countdown* c) {
    const TextWord* text =
        TextMakeArgs(TEXT_COUNTDOWN, TEXT_ARG_CODED1, c->question, TEXT_ARG_NUM1, c->remaining, TEXT_ARG_END);
    FrameSendMsg(frame, CTL_MSGDLG_SET_TEXT, reinterpret_cast<uptr>(text), 0);
}

void Create(const FrameMsg* msg, uptr value) {
    const auto* question = reinterpret_cast<const TextWord*>(*reinterpret_cast<const uptr*>(value));
    ASSERT_MSG(question, "UiOptGr: a countdown without its question");
    auto* c = ::new (MEM_ALLOC(sizeof(Countdown), 0)) Countdown{TextDup(question), UI_OPT_GR_CONFIRM_SECONDS};
    *msg->instance = reinterpret_cast<uptr>(c);
    FramePushHandler(msg->frameId, UiCtlDlgProc, 0);
    Show(msg->frameId, c);
    FrameSetTimer(msg->frameId, UI_DLG_TIMEOUT_TIMER, TICK_SECONDS);
}

void Destroy(const FrameMsg* msg) {
    auto* c = reinterpret_cast<Countdown*>(*msg->instance);
    if (!c) return;
    MemFree(c->question);
    c->~Countdown();
    MemFree(c);
    *msg->instance = 0;
}

// True when the dialog went away.
bool Tick(const FrameMsg* msg, const FrameTimerMsg* t) {
    auto* c = reinterpret_cast<Countdown*>(*msg->instance);
    if (!c || t->id != UI_DLG_TIMEOUT_TIMER) return false;
    c->remaining = UiOptGrCountdownStep(c->remaining, t->elapsed);
    Show(msg->frameId, c);
    if (c->remaining) {
        FrameSetTimer(msg->frameId, UI_DLG_TIMEOUT_TIMER, TICK_SECONDS);
        return false;
    }
    const u32 frame = msg->frameId;
    FrameNotifyParent(frame, UI_DLG_TIMEOUT_REVERT, 0, 0);
    FrameDestroy(frame);
    return true;
}

}  // namespace

u32 DlgTimeoutProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY: {
            auto* q = reinterpret_cast<FrameClassQuery*>(value);
            *q->style |= CLASS_STYLE;
            q->base = UiCtlMsgDlgProc;
            return 0;
        }
        case FRAME_MSG_CREATE:
            Create(msg, value);
            break;
        case FRAME_MSG_DESTROY:
            Destroy(msg);
            break;
        case FRAME_MSG_TIMER:
            if (Tick(msg, reinterpret_cast<const FrameTimerMsg*>(value))) return 0;
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
