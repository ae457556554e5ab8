// The reconnect dialog. It only answers Yes or No; the Game frame does the reconnecting and
// destroys it. After a failed map connection Yes waits out a short countdown, so that a player
// who keeps clicking does not hammer the server.
#include "Base/rtl/EdError.h"
#include "Engine/Controls/CtlApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"

namespace {

constexpr u32 CLASS_STYLE = 0x10;
constexpr u32 MESSAGE_STYLE = 0x8000;
constexpr u32 TIMER_STYLE = 0xA000;
constexpr u32 YES_STYLE = 0x89000;
constexpr u32 NO_STYLE = 0x88800;
constexpr u32 TEXT_YES = 25;
constexpr u32 TEXT_NO = 26;
constexpr i32 ICON_CELL = 1;
constexpr i32 WAIT_SECONDS = 3;
// The 256 by 64 image holds four cells of 64 by 64; ICON_CELL picks the second, counting from 0.
constexpr UiSkinListSpec ICONS = {UI_ART_RECONNECT_ICONS, {64, 64}, {256, 64}, 4, {0, 7, 18}};
constexpr u32 ANSWER_YES = 6;
constexpr u32 ANSWER_NO = 7;

// Shared by every dialog of the class: made when the class is registered, closed when it is
// unregistered, and only borrowed by OnCreate.
UiSkinList g_icons;

class Reconnect final : public CUiCtl {
public:
    static void OnClassQuery(FrameClassQuery* q) { *q->style |= CLASS_STYLE; }
    static void OnRegistered() { UiSkinListCreate(&g_icons, ICONS, "UiReconnect", __LINE__); }
    static void OnUnregistered() { UiSkinListClose(&g_icons); }

    void OnCreate(uptr value) override {
        // The value points to a word that holds the parameter's address, hence the two casts. A
        // null parameter is not allowed.
        const auto* p = reinterpret_cast<const UiReconnectParam*>(*reinterpret_cast<const uptr*>(value));
        ASSERT(p);
        FramePushHandler(frameId, UiCtlDlgProc, 0);
        const u32 yes = FrameCreate(frameId, YES_STYLE, UI_RECONNECT_YES, UiCtlBtnProc,
                                    reinterpret_cast<uptr>(TextMake(TEXT_YES)), u"BtnYes");
        FrameCreate(frameId, NO_STYLE, UI_RECONNECT_NO, UiCtlBtnProc,
                    reinterpret_cast<uptr>(TextMake(TEXT_NO)), u"BtnNo");
        const CtlViewContent content = {0, CtlTextMlProc, 0};
        const u32 message = FrameCreate(frameId, MESSAGE_STYLE, UI_RECONNECT_MESSAGE, UiCtlViewProc,
                                        reinterpret_cast<uptr>(&content), u"TxtMessage");
        CtlTextMlSetText(message, p->message);
        const CtlImageListCell icon = {g_icons.list, ICON_CELL};
        FrameCreate(frameId, 0, UI_RECONNECT_ICON, CtlImageListProc, reinterpret_cast<uptr>(&icon),
                    u"ImgIcon");
        if (p->countdown) {
            // The countdown runs from -3 up to 0, and OnTimeStep takes a whole value of 0 or more
            // as its end.
            UiCountdownSet(&countdown, -WAIT_SECONDS);
            FrameEnable(yes, 0);
            FrameCreate(frameId, TIMER_STYLE, UI_RECONNECT_TIMER, CtlTextProc,
                        reinterpret_cast<uptr>(UiCountdownFormat(&countdown)), u"TxtTimer");
            // Subscribed only here, so a dialog without a countdown gets no time steps and its Yes
            // is enabled from the start.
            FrameSubscribe(frameId, FRAME_MSG_TIME_STEP);
        }
        // Applied last, so that the form finds all the children, the timer included.
        FrameApplyForm(frameId, UI_FORM_RECONNECT);
    }

    // Adds the frame time to the countdown. At the end it removes the timer text, enables Yes and
    // drops its own subscription, so the ending runs once.
    void OnTimeStep(uptr value) override {
        bool changed = false;
        const i32 whole = UiCountdownAdd(&countdown, *reinterpret_cast<const float*>(value), &changed);
        const u32 timer = FrameGetChild(frameId, UI_RECONNECT_TIMER);
        if (whole >= 0) {
            if (timer) FrameDestroy(timer);
            FrameEnable(FrameGetChild(frameId, UI_RECONNECT_YES), 1);
            FrameUnsubscribe(frameId, FRAME_MSG_TIME_STEP);
        } else if (changed && timer) {
            // Rewritten only when UiCountdownAdd reports a change, not on every frame.
            CtlTextSetText(timer, UiCountdownFormat(&countdown));
        }
    }

    // Turns a button's main notification into an answer code for the parent. The dialog does not
    // close itself, so the parent must act on the code.
    void OnChildNotify(uptr value) override {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->code != CTL_NOTIFY_MAIN) return;
        if (n->childId == UI_RECONNECT_YES) FrameNotifyParent(frameId, ANSWER_YES, 0, 0);
        if (n->childId == UI_RECONNECT_NO) FrameNotifyParent(frameId, ANSWER_NO, 0, 0);
    }

private:
    float countdown = 0;
};

}  // namespace

u32 UiReconnectProc(const FrameMsg* msg, uptr value, uptr out) {
    return UiCtlInstance<Reconnect>(msg, value, out);
}
