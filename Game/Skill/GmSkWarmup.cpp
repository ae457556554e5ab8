// The skill warm-up: a stack of bar-only progress controls, the newest one the character's current
// activation.
#include "Game/Skill/GmSkWarmup.h"

#include <cmath>
#include <cstring>

#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliApi.h"
#include "Client/CliFrame.h"
#include "Game/Skill/GmCtlSkProgress.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Shows the controlled agent's skill activations as progress bars that fade in, run and fade out.
// A started event creates a bar under a fresh id, and a done or interrupted event ends the bar
// that currentBar names. Both move currentBar on, so older bars can finish fading while a new one
// runs. Events reach OnUserCode straight from GmSkWarmupProc, while lower message codes go through
// the CUiCtl dispatch.
constexpr float FADE_IN = 1.0f, FADE_OUT_DONE = 1.0f, FADE_OUT_INTERRUPTED = 2.0f;
constexpr u32 FADE_FROM = 4, FADE_THEN_DESTROY = 1;
constexpr float HEIGHT_SHARE = 0.08f, LEAST_HEIGHT = 20.0f;
constexpr u32 STATE_FOR_TEST = 0xFFF4, SET_BAR_FOR_TEST = 0xFFF5;

u32 ControlledAgent() {
    // The context is tested first, so without a character the answer is 0, and OnUserCode then
    // ignores the event.
    return CliHasContext(PROP_SLOT_CHARACTER) ? CharCliGetControlledAgentId() : 0u;
}

bool IsBar(u32 childId) {
    return childId >= GM_SKWARMUP_FIRST_BAR && childId <= GM_SKWARMUP_LAST_BAR;
}

class GmSkWarmup : public CUiCtl {
public:
    void OnCreate(uptr) override {
        FrameSetMouseFlags(frameId, 0, 0xFFFFFFFFu);
        for (u32 code : {GM_UI_ACTIVATION_DONE, GM_UI_ACTIVATION_INTERRUPTED, GM_UI_ACTIVATION_STARTED})
            FrameSubscribe(frameId, code);
    }

    void OnChildNotify(uptr value) override {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        // A bar that reports its own end fades over one second and is then destroyed. currentBar
        // is not changed here.
        if (n && IsBar(n->childId) && n->code == GM_SKPROGRESS_NOTIFY_DONE)
            FrameFade(n->frameId, FADE_FROM | FADE_THEN_DESTROY, 1.0f, 0.0f, FADE_OUT_DONE);
    }

    void OnMeasure(uptr value) override {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        if (!m || !m->result) return;
        m->result[0] = m->width;
        // Width 400 gives a share of 32. With 25 available the height is 25, and with 10 available
        // it is 20, because the least height wins even over the space offered.
        m->result[1] = std::fmax(std::fmin(m->height, HEIGHT_SHARE * m->width), LEAST_HEIGHT);
    }

    // Returns 1 when the code was dealt with, which includes events ignored for another agent, and
    // 0 when the default handling should see it.
    u32 OnUserCode(u32 code, uptr value, uptr out) {
        switch (code) {
            case STATE_FOR_TEST:
                if (out) *reinterpret_cast<GmSkWarmupState*>(out) = {currentBar, nextLayer};
                return 1;
            case SET_BAR_FOR_TEST:
                currentBar = static_cast<u32>(value);
                return 1;
            default:
                break;
        }
        if (code != GM_UI_ACTIVATION_STARTED && code != GM_UI_ACTIVATION_DONE && code != GM_UI_ACTIVATION_INTERRUPTED)
            return 0;
        const auto* words = reinterpret_cast<const u32*>(value);
        const u32 controlled = ControlledAgent();
        if (!words || !controlled || words[0] != controlled) return 1;
        if (code == GM_UI_ACTIVATION_STARTED) {
            float seconds;
            // The third word carries the bits of a float, so they are copied and not converted as
            // a number.
            std::memcpy(&seconds, &words[2], sizeof seconds);
            Start(words[1], seconds);
        } else {
            End(code == GM_UI_ACTIVATION_DONE);
        }
        return 1;
    }

    // The id of the newest bar, or an id without a bar before the first start and after each end.
    // From first id F, a start uses F + 1, its end moves to F + 2, and the next start uses F + 3.
    u32 currentBar = GM_SKWARMUP_FIRST_BAR;
    u32 nextLayer = 0;

private:
    void Start(u32 skill, float seconds) {
        // NaN fails the test too: the agent view's times are the server's.
        if (!(seconds >= GM_SKWARMUP_LEAST_SECONDS)) return;
        currentBar = GmSkWarmupNextBar(currentBar);
        // A bar of an id that came round again would still be fading: it goes at once.
        if (const u32 old = FrameGetChild(frameId, currentBar)) FrameDestroy(old);
        const u32 bar = FrameCreate(frameId, GM_SKWARMUP_BAR_STYLE, currentBar, GmCtlSkProgressProc, 0, nullptr);
        if (!bar) return;
        FrameSendMsg(bar, CTL_SKPROGRESS_SET_SKILL, skill, 0);
        FrameSendMsg(bar, CTL_SKPROGRESS_START, reinterpret_cast<uptr>(&seconds), 0);
        // The layer rises with each bar, so a new one lies in front of those still fading.
        FrameSetLayer(bar, static_cast<i32>(nextLayer++));
        FrameFade(bar, FADE_FROM, 0.0f, 1.0f, FADE_IN);
    }

    // Only the newest bar ends; moving on makes a late second event find none.
    void End(bool done) {
        const u32 bar = FrameGetChild(frameId, currentBar);
        if (!bar) return;
        // An interrupted bar takes two seconds to fade, a completed one takes one second.
        FrameSendMsg(bar, done ? CTL_SKPROGRESS_COMPLETE : CTL_SKPROGRESS_INTERRUPT, 0, 0);
        FrameFade(bar, FADE_FROM | FADE_THEN_DESTROY, 1.0f, 0.0f, done ? FADE_OUT_DONE : FADE_OUT_INTERRUPTED);
        currentBar = GmSkWarmupNextBar(currentBar);
    }
};

}  // namespace

u32 GmSkWarmupNextBar(u32 id) {
    // The last id wraps to the first, and an id outside the range also restarts at the first.
    return id >= GM_SKWARMUP_LAST_BAR || id < GM_SKWARMUP_FIRST_BAR ? GM_SKWARMUP_FIRST_BAR : id + 1;
}

GmSkWarmupState GmSkWarmupStateOf(u32 frame) {
    GmSkWarmupState s = {};
    FrameSendMsg(frame, STATE_FOR_TEST, 0, reinterpret_cast<uptr>(&s));
    return s;
}

void GmSkWarmupSetBarForTest(u32 frame, u32 currentBar) {
    FrameSendMsg(frame, SET_BAR_FOR_TEST, currentBar, 0);
}

u32 GmSkWarmupProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return UiCtlInstance<GmSkWarmup>(msg, value, out);
    if (msg->instance && *msg->instance) {
        // The stored pointer is read back as CUiCtl first and then cast down to the derived class.
        auto* o = static_cast<GmSkWarmup*>(reinterpret_cast<CUiCtl*>(*msg->instance));
        if (o->OnUserCode(msg->code, value, out)) return 0;
    }
    return FrameDefaultProc(msg, value, out);
}
