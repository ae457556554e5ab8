// The hide-interface button, the hover fade hook and the link button.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Controls/CtlInstance.h"
#include "Os/Evt.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlPanels.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {

// The watched input groups: key down, button down, mouse move.
constexpr u32 WATCHED_GROUPS[] = {EVT_GROUP_KEY_DOWN, EVT_GROUP_BUTTON_DOWN, EVT_GROUP_MOUSE_MOVE};
// Passed with each registration in Watch; EvtUnregisterHandler takes only the group and the
// function.
constexpr i32 WATCH_PRIORITY = 1;

struct HideUi;
// The one live instance, through which the plain function OnInput reaches the object. OnCreate
// sets it and OnDestroy clears it.
HideUi* g_hideUi = nullptr;

// Declared ahead because Watch registers it, while its body needs the complete HideUi.
void OnInput(EvtDispatchState*, const void*);

// Start registers the input handlers and arms the timer, the timer begins the countdown, and
// Advance hides the interface when the count ends. While the handlers are registered, watched
// input shows the interface again and goes back to the timer; Stop leaves the cycle.
struct HideUi : CtlInstanceBase {
    float countdown = 0;
    u32 shown = 1;
    bool watching = false;

    static void OnClassQuery(FrameClassQuery* q) {
        q->base = UiCtlBtnProc;
        *q->style |= CTL_BTN_STYLE_TOGGLE;
    }

    void OnCreate(uptr) {
        // The old frame has to go before the pointer is replaced: its OnDestroy checks that
        // g_hideUi still names it and then clears it.
        if (g_hideUi) FrameDestroy(g_hideUi->frameId);
        g_hideUi = this;
        PlainLabel();
    }

    void OnDestroy() {
        // A button destroyed while the interface is hidden has to give interface and cursor back
        // here, since Unwatch then cuts it off from the input that would do so.
        Show();
        Unwatch();
        if (g_hideUi != this) EdErrorAssert("", "UiCtlHideUi", 244);
        g_hideUi = nullptr;
    }

    void OnMessage(const FrameMsg* msg, uptr value, uptr) {
        switch (msg->code) {
            case FRAME_MSG_NOTIFY: {
                const auto* n = reinterpret_cast<const FrameNotify*>(value);
                // These notifications drive the same Start and Stop as CTL_BTN_SET_CHECKED does in
                // OnControl, so the cycle may be started twice in a row.
                if (n->code == CTL_NOTIFY_SECOND) Start();
                if (n->code == CTL_NOTIFY_THIRD) Stop();
                break;
            }
            case FRAME_MSG_TIMER:
                if (reinterpret_cast<const FrameTimerMsg*>(value)->id != UI_HIDEUI_TIMER)
                    EdErrorAssert("", "UiCtlHideUi", 266);
                // Stop leaves the timer armed, so it can still fire after the button was
                // unchecked; this test keeps it from starting a countdown then.
                if (CtlBtnIsChecked(frameId)) BeginCountdown();
                break;
            case FRAME_MSG_TIME_STEP:
                Advance(*reinterpret_cast<const float*>(value));
                break;
            default:
                break;
        }
    }

    u32 OnControl(const FrameMsg* msg, uptr value, uptr out) {
        if (msg->code == CTL_BTN_SET_CHECKED) value ? Start() : Stop();
        return FrameDefaultProc(msg, value, out);
    }

    void PlainLabel() { CtlBtnSetText(frameId, TextMake(UI_HIDEUI_TEXT)); }
    // Formats the current value of countdown, so the caller has to update that first.
    void CountdownLabel() {
        CtlBtnSetText(frameId,
                      TextConcatArgs(TextMake(UI_HIDEUI_TEXT), UI_HIDEUI_COUNT_TEXT, TEXT_ARG_STR1, u" ",
                                     TEXT_ARG_CODED1, UiCountdownFormat(&countdown), TEXT_ARG_END));
    }

    void Watch() {
        // Keeps one registration per group however often Start runs, so that a single Unwatch
        // removes them all.
        if (watching) return;
        for (u32 group : WATCHED_GROUPS) EvtRegisterHandler(group, OnInput, WATCH_PRIORITY);
        watching = true;
    }
    void Unwatch() {
        if (!watching) return;
        for (u32 group : WATCHED_GROUPS) EvtUnregisterHandler(group, OnInput);
        watching = false;
    }
    // Only a change of `shown` touches the frame system's nesting counts.
    void Show() {
        if (shown) return;
        shown = 1;
        FrameShowInterface(true);
        FrameShowCursor(1);
    }
    void Hide() {
        if (!shown) return;
        shown = 0;
        FrameShowInterface(false);
        FrameShowCursor(0);
    }
    // Killing the timer first makes the full wait run again from the latest input.
    void Wait() {
        FrameKillTimer(frameId, UI_HIDEUI_TIMER);
        FrameSetTimer(frameId, UI_HIDEUI_TIMER, UI_HIDEUI_WAIT);
    }

    void Start() {
        Watch();
        Wait();
    }
    void Stop() {
        PlainLabel();
        // Without this a running countdown would go on and hide the interface although the button
        // is off.
        FrameUnsubscribe(frameId, FRAME_MSG_TIME_STEP);
        Unwatch();
    }
    void BeginCountdown() {
        // The count runs upward from -10 and ends at 0. With the one-second wait before it, the
        // interface goes about eleven seconds after the last input.
        UiCountdownSet(&countdown, -UI_HIDEUI_COUNTDOWN);
        CountdownLabel();
        FrameSubscribe(frameId, FRAME_MSG_TIME_STEP);
    }
    void Advance(float seconds) {
        bool changed = false;
        const i32 whole = UiCountdownAdd(&countdown, seconds, &changed);
        // The handlers stay registered after hiding, because the next input has to reach Input to
        // bring the interface back.
        if (whole >= 0) {
            PlainLabel();
            FrameUnsubscribe(frameId, FRAME_MSG_TIME_STEP);
            Hide();
        } else if (changed) {
            // Time steps come far more often than the shown number changes, so the label is
            // rebuilt only when it does.
            CountdownLabel();
        }
    }
    // Cancels a countdown or undoes the hiding, whichever applies, then waits afresh. It runs for
    // each mouse move too, so Show has to be harmless when nothing is hidden.
    void Input() {
        PlainLabel();
        FrameUnsubscribe(frameId, FRAME_MSG_TIME_STEP);
        Show();
        Wait();
    }
};

// Never marks the event handled: the input still reaches the interface.
void OnInput(EvtDispatchState*, const void*) {
    if (g_hideUi) g_hideUi->Input();
}

struct HoverFade : CtlInstanceBase {
    void OnCreate(uptr) {
        FrameSetOpacity(frameId, UI_HOVER_FADE_OUT);
        FrameSubscribe(frameId, FRAME_MSG_MOUSE_OVER_CHANGED);
    }
    // No frame, or one that has since been destroyed, counts as outside.
    bool Inside(u32 frame) const { return frame && FrameIsValid(frame) && FrameIsDescendant(frameId, frame); }
    // A hook: the control messages belong to the frame it is pushed on.
    static u32 OnControl(const FrameMsg* msg, uptr value, uptr out) { return FrameDefaultProc(msg, value, out); }
    void OnMessage(const FrameMsg* msg, uptr value, uptr) {
        if (msg->code != FRAME_MSG_MOUSE_OVER_CHANGED) return;
        const auto* m = reinterpret_cast<const FrameMouseOver*>(value);
        // Both ends of the move are tested, so going from one child to another inside the frame
        // gives true twice and starts no fade.
        const bool now = Inside(m->hover), before = Inside(m->previous);
        if (now && !before)
            FrameFade(frameId, 0, UI_HOVER_FADE_OUT, UI_HOVER_FADE_IN, UI_HOVER_FADE_SECONDS);
        else if (before && !now)
            FrameFade(frameId, 0, UI_HOVER_FADE_IN, UI_HOVER_FADE_OUT, UI_HOVER_FADE_SECONDS);
    }
};

// The position in this table is the link index that callers pass, so reordering rows changes what
// they open. Index 0, for example, opens web link 26 under text 40153.
constexpr UiUrlLink URL_LINKS[UI_URL_LINK_COUNT] = {
    {26, 40153}, {27, 13},    {28, 14},    {29, 16},    {30, 15},    {31, 40153}, {32, 13},
    {33, 89069}, {34, 16},    {35, 15},    {36, 15},    {4, 12},     {8, 31412},  {17, 59044},
    {40, 87515}, {41, 87516}, {42, 87517}, {43, 87518}, {44, 87519}, {45, 87520}, {46, 87521},
    {47, 87522}, {48, 87523}, {49, 87524}, {50, 87524}, {51, 87523},
};

}  // namespace

u32 UiCtlHideUiProc(const FrameMsg* msg, uptr value, uptr out) {
    return CtlInstanceProc<HideUi>(msg, value, out);
}

u32 UiCtlHoverFadeProc(const FrameMsg* msg, uptr value, uptr out) {
    return CtlInstanceProc<HoverFade>(msg, value, out);
}

const UiUrlLink& UiCtlUrlLink(u32 index) {
    ASSERT(index < UI_URL_LINK_COUNT);
    return URL_LINKS[index];
}

u32 UiCtlUrlProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY: {
            auto* q = reinterpret_cast<FrameClassQuery*>(value);
            // Checked before the parameter is used to index the table for the label.
            if (q->param >= UI_URL_LINK_COUNT) EdErrorAssert("", "UiCtlUrl", 70);
            q->base = CtlTextBtnProc;
            q->baseParam = reinterpret_cast<uptr>(TextMake(URL_LINKS[q->param].text));
            return 0;
        }
        // The instance word holds the link index itself, not a pointer to an object, so there is
        // nothing to free on destruction.
        case FRAME_MSG_CREATE:
            *msg->instance = *reinterpret_cast<const uptr*>(value);
            break;
        case FRAME_MSG_NOTIFY:
            // The index is read at the click, so a link set later by CTL_URL_SET_LINK is the one
            // opened.
            if (reinterpret_cast<const FrameNotify*>(value)->code == CTL_NOTIFY_MAIN) {
                if (*msg->instance >= UI_URL_LINK_COUNT) EdErrorAssert("", "UiCtlUrl", 88);
                UiOpenWebLink(URL_LINKS[*msg->instance].webLink);
            }
            break;
        case CTL_URL_SET_LINK:
            // Windows that show server data pick the index: refused, not fatal.
            if (value >= UI_URL_LINK_COUNT) {
                LogPrintA(2, "UiCtlUrl: link index %u refused\n", static_cast<u32>(value));
                break;
            }
            // Label and stored index change together; otherwise the button would show one link and
            // open another.
            CtlTextBtnSetText(msg->frameId, TextMake(URL_LINKS[value].text));
            *msg->instance = value;
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
