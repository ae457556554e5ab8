// The skill monitor and its per-agent lists of skill progress bars.
#include "Game/Skill/GmSkMonitor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliApi.h"
#include "Client/CliFrame.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Game/GmKeys.h"
#include "Game/Skill/GmCtlSkProgress.h"
#include "Game/Status/GmStatusWindows.h"
#include "Text/ConstSkill.h"
#include "Ui/Controls/UiCtl.h"

namespace {

constexpr u32 ACTION_CALL = 148;
constexpr u32 LIST_STYLE = 0x80;
constexpr u32 FADE_THEN_DESTROY = 1, FADE_FROM = 4;
constexpr float BAR_FADE_IN = 0.1f, BAR_FADE_OUT = 1.0f, SWAP_FADE = 0.1f;
constexpr u32 STATE_FOR_TEST = 0xFFF4, SET_BARS_FOR_TEST = 0xFFF5;

const GmSkMonitorWorld GAME_WORLD = {
    AvGetSelectedAgent,
    AvGetCurrentTarget,
    [] { return GmModifierKeyHeld(ACTION_CALL); },
    GmHelpGuideNoteSkill,
    [](u32 agent, u32 skill) {
        // The request is sent only where the task has a character context. A monitor in a bare
        // frame system drops it.
        if (CliHasContext(PROP_SLOT_CHARACTER)) CharCliRequest40(agent, skill);
    },
};
GmSkMonitorWorld s_world = GAME_WORLD;

// Relies on the activation codes being contiguous from DONE to STARTED, as does the subscription
// loop in AgentList::OnCreate. GM_UI_SKILL_INSTANT has to lie in this range too, or the list's
// switch would not see it.
bool IsCode(u32 code) {
    return code >= GM_UI_SKILL_ACTIVATION_DONE && code <= GM_UI_SKILL_ACTIVATION_STARTED;
}

// Bars of both kinds are children of one list, and the child id alone tells them apart, so the two
// id ranges must not overlap.
bool IsInstant(u32 id) {
    return id >= GM_SKMONITOR_FIRST_INSTANT && id <= GM_SKMONITOR_LAST_INSTANT;
}

// The bars of one agent. Activation and instant bars take their child ids from two separate
// ranges, used in rotation. A bar's timer carries the same id, which is how OnTimer finds the bar
// again.
class AgentList : public CUiCtl {
public:
    void OnCreate(uptr value) override {
        // The value points at the word that Monitor::Used passed as parameter, and that word is
        // the agent id itself.
        agent = value ? static_cast<u32>(*reinterpret_cast<const uptr*>(value)) : 0u;
        FrameSetMouseFlags(frameId, 0, 0xFFFFFFFFu);
        for (u32 code = GM_UI_SKILL_ACTIVATION_DONE; code <= GM_UI_SKILL_ACTIVATION_STARTED; ++code)
            FrameSubscribe(frameId, code);
    }

    void OnTimer(uptr value) override {
        const auto* t = reinterpret_cast<const FrameTimerMsg*>(value);
        if (!t) return;
        // The bar may already be gone, in which case the timer does nothing. Otherwise it fades
        // out and is destroyed at the end of the fade.
        if (const u32 bar = FrameGetChild(frameId, static_cast<u32>(t->id)))
            FrameFade(bar, FADE_THEN_DESTROY, 1.0f, 0.0f, BAR_FADE_OUT);
    }

    void OnChildNotify(uptr value) override {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (!n || n->code != GM_SKPROGRESS_NOTIFY_CLICK || n->arg != 0) return;
        if (!s_world.callKeyHeld()) return;
        u32 skill = 0;
        // The clicked bar is asked for its skill, so the list needs no table from bar ids to
        // skills.
        FrameSendMsg(n->frameId, CTL_SKPROGRESS_GET_SKILL, 0, reinterpret_cast<uptr>(&skill));
        if (skill) s_world.callSkill(agent, skill);
    }

    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        if (!l) return;
        const float size[2] = {l->contentWidth, l->contentHeight};
        // Instant bars have the full size but are shifted by half the shorter side. A list 200 by
        // 40 gives m = 40 and an offset of (20, -20), so they do not cover an activation bar
        // exactly.
        const float m = std::min(size[0], size[1]);
        const float instant[2] = {m / 2, -m / 2}, activation[2] = {0, 0};
        for (u32 c = FrameGetRelative(frameId, FRAME_REL_FIRST_CREATED, 0); c;
             c = FrameGetRelative(frameId, FRAME_REL_NEXT_CREATED, c))
            FrameSetRect(c, IsInstant(FrameGetChildId(c)) ? instant : activation, size);
    }

    // Returns true when the message is dealt with, even if it was ignored. False makes Dispatch
    // pass it to the default procedure.
    bool OnUserCode(u32 code, uptr value, uptr out) {
        if (code == STATE_FOR_TEST) {
            if (out) *reinterpret_cast<GmSkMonitorListState*>(out) = {agent, activation, instant};
            return true;
        }
        if (code == SET_BARS_FOR_TEST) {
            const auto* w = reinterpret_cast<const u32*>(value);
            activation = w[0];
            instant = w[1];
            return true;
        }
        if (!IsCode(code)) return false;
        const auto* words = reinterpret_cast<const u32*>(value);
        // Each list subscribes to the codes for itself and hears the events of other agents as
        // well. The first word says whose event it is.
        if (!words || words[0] != agent) return true;
        const u32 skill = words[1];
        switch (code) {
            case GM_UI_SKILL_ACTIVATION_STARTED: {
                float seconds;
                // The third word holds the bits of a float. Copying them keeps the value intact,
                // where a conversion from u32 would change it.
                std::memcpy(&seconds, &words[2], sizeof seconds);
                // The id moves on before the bar is made, so activation names the running bar and
                // the end messages can find it.
                activation = GmSkMonitorNextBar(activation, GM_SKMONITOR_FIRST_ACTIVATION,
                                                GM_SKMONITOR_LAST_ACTIVATION);
                Bar(activation, skill, seconds);
                break;
            }
            case GM_UI_SKILL_INSTANT:
                instant = GmSkMonitorNextBar(instant, GM_SKMONITOR_FIRST_INSTANT, GM_SKMONITOR_LAST_INSTANT);
                Bar(instant, skill, 0);
                break;
            default:
                // Only the current activation ends; a late second end finds no bar.
                if (const u32 bar = FrameGetChild(frameId, activation))
                    FrameSendMsg(bar,
                                 code == GM_UI_SKILL_ACTIVATION_DONE ? CTL_SKPROGRESS_COMPLETE
                                                                     : CTL_SKPROGRESS_INTERRUPT,
                                 0, 0);
                // Moving on here as well means that a start and its end use up two ids. In a range
                // 1..8 standing at 1, the start makes bar 2, the end moves to 3 and the next start
                // makes bar 4. The finished bar keeps its own id until its timer fades it out.
                activation = GmSkMonitorNextBar(activation, GM_SKMONITOR_FIRST_ACTIVATION,
                                                GM_SKMONITOR_LAST_ACTIVATION);
                break;
        }
        // Only skills used by the player's current target are passed on, and skill 0 is not
        // reported.
        if (skill && agent == s_world.currentTarget()) s_world.noteSkill(skill);
        return true;
    }

    u32 agent = 0;
    u32 activation = GM_SKMONITOR_FIRST_ACTIVATION;
    u32 instant = GM_SKMONITOR_FIRST_INSTANT;
    // Grows with each bar, so a newer bar gets a larger layer number than those before it.
    u32 nextLayer = 0;

private:
    // Makes one bar and starts its fade-in and its timer. The caller has already advanced the id,
    // so a refused skill leaves that id without a bar.
    void Bar(u32 id, u32 skill, float seconds) {
        if (!ConstSkillFind(skill)) {
            LogPrintA(2, "GmSkMonitor: agent %u used skill %u, which names no skill", agent, skill);
            return;
        }
        // A bar of an id that came round again would still be fading: it goes at once.
        if (const u32 old = FrameGetChild(frameId, id)) FrameDestroy(old);
        const u32 bar = FrameCreate(frameId, GM_SKMONITOR_BAR_STYLE, id, GmCtlSkProgressProc, 0, nullptr);
        if (!bar) return;
        FrameSendMsg(bar, CTL_SKPROGRESS_SET_SKILL, skill, 0);
        // Zero seconds selects the instant display. An activation that reports 0 seconds is shown
        // that way too, though it keeps an activation id and position.
        if (seconds != 0)
            FrameSendMsg(bar, CTL_SKPROGRESS_START, reinterpret_cast<uptr>(&seconds), 0);
        else
            FrameSendMsg(bar, CTL_SKPROGRESS_INSTANT, 0, 0);
        FrameFade(bar, FADE_FROM, 0.0f, 1.0f, BAR_FADE_IN);
        // The agent view's times are the server's: the timer takes the bar's own bounds.
        const float shown = static_cast<float>(GmCtlSkProgressMaximum(seconds)) / 1000.0f;
        FrameSetTimer(frameId, static_cast<i32>(id), shown + GM_SKMONITOR_SHOWN_SECONDS);
        FrameSetLayer(bar, static_cast<i32>(nextLayer++));
        FrameInvalidateLayout(frameId);
    }
};

// Holds one AgentList per agent, made the first time that agent uses a skill. The lists lie on top
// of each other, and opacity decides which one is seen: the one of the selected agent.
class Monitor : public CUiCtl {
public:
    void OnCreate(uptr) override {
        shown = s_world.selectedAgent();
        FrameSetMouseFlags(frameId, 0, 0xFFFFFFFFu);
        // Only the two codes that can call for a new list are needed here. The codes that end an
        // activation concern lists that exist already and listen for themselves.
        for (u32 code : {u32{AV_MSG_VIEW_DESTROYED}, AV_MSG_SELECTION, u32{GM_UI_SKILL_INSTANT},
                         u32{GM_UI_SKILL_ACTIVATION_STARTED}})
            FrameSubscribe(frameId, code);
    }

    void OnLayout(uptr value) override {
        const auto* l = reinterpret_cast<const FrameLayoutMsg*>(value);
        if (!l) return;
        const float pos[2] = {0, 0}, size[2] = {l->contentWidth, l->contentHeight};
        for (u32 c = FrameGetRelative(frameId, FRAME_REL_FIRST_CREATED, 0); c;
             c = FrameGetRelative(frameId, FRAME_REL_NEXT_CREATED, c))
            FrameSetRect(c, pos, size);
    }

    bool OnUserCode(u32 code, uptr value, uptr out) {
        switch (code) {
            case STATE_FOR_TEST:
                if (out) *reinterpret_cast<GmSkMonitorState*>(out) = {shown, nextLayer};
                return true;
            case AV_MSG_VIEW_DESTROYED:
                // For this message the value is the agent id itself, not a pointer to a record.
                if (const u32 list = ListOf(static_cast<u32>(value))) FrameDestroy(list);
                return true;
            case AV_MSG_SELECTION:
                if (value) Select(reinterpret_cast<const AvSelectionMsg*>(value)->selected);
                return true;
            case GM_UI_SKILL_INSTANT:
            case GM_UI_SKILL_ACTIVATION_STARTED:
                if (value) Used(code, value);
                return true;
            default:
                return false;
        }
    }

private:
    // Agent 0 and ids from the limit up get no list. This keeps the child ids, agent plus base,
    // within a fixed range.
    static bool Listable(u32 agent) { return agent && agent < GM_SKMONITOR_AGENT_LIMIT; }
    u32 ListOf(u32 agent) const {
        return Listable(agent) ? FrameGetChild(frameId, agent + GM_SKMONITOR_LIST_BASE) : 0u;
    }

    void Used(u32 code, uptr value) {
        const u32 agent = reinterpret_cast<const u32*>(value)[0];
        // An agent that has a list is skipped, because that list receives the event through its
        // own subscription. Forwarding it again would show the skill twice.
        if (!Listable(agent) || ListOf(agent)) return;
        const uptr param = agent;
        const u32 list = FrameCreate(frameId, LIST_STYLE, agent + GM_SKMONITOR_LIST_BASE,
                                     GmSkMonitorAgentProc, param, nullptr);
        if (!list) return;
        // It subscribes itself from now on; this first message it hears from here.
        FrameSendMsg(list, code, value, 0);
        // A list for an agent that is not selected starts invisible but still runs its bars, so
        // selecting the agent later shows activations already under way.
        if (agent != shown)
            FrameSetOpacity(list, 0);
        else
            FrameSetLayer(list, static_cast<i32>(nextLayer++));
        FrameInvalidateLayout(frameId);
    }

    // Fades the old list out and the new one in. Either may be missing, as with agent 0.
    void Select(u32 agent) {
        if (agent == shown) return;
        if (const u32 old = ListOf(shown)) FrameFade(old, FADE_FROM, 1.0f, 0.0f, SWAP_FADE);
        if (const u32 list = ListOf(agent)) {
            FrameFade(list, FADE_FROM, 0.0f, 1.0f, SWAP_FADE);
            FrameSetLayer(list, static_cast<i32>(nextLayer++));
        }
        // Stored even when the agent has no list yet, so a list that Used makes later is visible
        // from the start.
        shown = agent;
    }

    u32 shown = 0;
    u32 nextLayer = 0;
};

template <class T>
u32 Dispatch(const FrameMsg* msg, uptr value, uptr out) {
    // Codes below FRAME_MSG_USER go to the control base, which calls the On... overrides. Codes
    // from there up go to OnUserCode, provided the control object exists.
    if (msg->code < FRAME_MSG_USER) return UiCtlInstance<T>(msg, value, out);
    if (msg->instance && *msg->instance) {
        // The stored pointer is a CUiCtl*, so it is read back as that type before the cast down to
        // T.
        auto* o = static_cast<T*>(reinterpret_cast<CUiCtl*>(*msg->instance));
        if (o->OnUserCode(msg->code, value, out)) return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

}  // namespace

// Steps through first..last and wraps around. With 1..8, id 3 gives 4 and 8 gives 1. An id outside
// the range, such as 0 or 12, also restarts at 1.
u32 GmSkMonitorNextBar(u32 id, u32 first, u32 last) {
    return id >= last || id < first ? first : id + 1;
}

void GmSkMonitorSetWorldForTest(const GmSkMonitorWorld* world) {
    s_world = world ? *world : GAME_WORLD;
}

GmSkMonitorState GmSkMonitorStateOf(u32 monitor) {
    // Zeroed first, so a frame that does not answer the message reads as an empty state.
    GmSkMonitorState s = {};
    FrameSendMsg(monitor, STATE_FOR_TEST, 0, reinterpret_cast<uptr>(&s));
    return s;
}

GmSkMonitorListState GmSkMonitorListStateOf(u32 list) {
    GmSkMonitorListState s = {};
    FrameSendMsg(list, STATE_FOR_TEST, 0, reinterpret_cast<uptr>(&s));
    return s;
}

void GmSkMonitorListSetBarsForTest(u32 list, u32 activation, u32 instant) {
    // The words live on this stack frame only, so the list copies both during the send and keeps
    // no pointer to them.
    const u32 w[2] = {activation, instant};
    FrameSendMsg(list, SET_BARS_FOR_TEST, reinterpret_cast<uptr>(w), 0);
}

u32 GmSkMonitorAgentProc(const FrameMsg* msg, uptr value, uptr out) {
    return Dispatch<AgentList>(msg, value, out);
}

u32 GmSkMonitorProc(const FrameMsg* msg, uptr value, uptr out) {
    return Dispatch<Monitor>(msg, value, out);
}
