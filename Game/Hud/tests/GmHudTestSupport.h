// The overlays' tests: controls on the headless frame system with decoded texts (string 5 shows its
// text argument), the preference store for work inside the UI task, and a host of fakes for the
// mission, selection, agent-view, sound, renderer and network answers.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Game/Hud/GmHud.h"
#include "Os/Evt.h"
#include "Ui/tests/UiPanelsTestSupport.h"

struct GmHudWorld {
    bool toolAccess = false;
    u32 instanceType = 0;
    u32 mapFlags = 0;
    u32 target = 0;
    u32 selected = 0;
    bool character = true;
    bool view = true;
    u32 relation = 3;
    u32 colour = 0xFF123456u;
    u32 classWord = 0;
    HandleRecord* model = nullptr;      // handed out as a new reference
    HandleRecord* composite = nullptr;  // likewise
    u32 look = 0;
    u32 parts[5] = {};
    u32 dyes[5] = {};
    u32 stats[5] = {};
    u32 counters[2] = {};  // counter 12 way 2, counter 4 way 3
    u32 rates[2] = {};
    std::vector<std::string> calls;  // skips, selections, sounds
    std::vector<std::vector<float>> samples;
    // The event timer: its procedure and parameter while armed (null: none), and the delays asked.
    void (*timer)(EvtDispatchState*, const void*) = nullptr;
    u32 timerParam = 0;
    std::vector<float> timerDelays;
    u32 timerStops = 0;
};
inline GmHudWorld g_hud;

inline HandleRecord* GmHudTestRef(HandleRecord* h) { return h ? HandleDuplicate(h) : nullptr; }

inline GmHudHost GmHudTestHost() {
    GmHudHost h = GmHudDefaultHost();
    h.toolAccess = [] { return g_hud.toolAccess; };
    h.instanceType = [] { return g_hud.instanceType; };
    h.mapFlags = [] { return g_hud.mapFlags; };
    h.requestSkip = [] { g_hud.calls.push_back("skip"); };
    h.currentTarget = [] { return g_hud.target; };
    h.selectedAgent = [] { return g_hud.selected; };
    h.setSelected = [](u32 a) { g_hud.calls.push_back("select " + std::to_string(a)); };
    h.hasView = [](u32) { return g_hud.view; };
    h.isCharacter = [](u32) { return g_hud.character; };
    h.relation = [](u32) { return g_hud.relation; };
    h.compassColour = [](u32) { return g_hud.colour; };
    h.classWord = [](u32) { return g_hud.classWord; };
    h.dollModel = [](u32, HandleRecord** model, HandleRecord** composite) {
        *model = GmHudTestRef(g_hud.model);
        *composite = GmHudTestRef(g_hud.composite);
    };
    h.compositeData = [](u32) { return g_hud.look; };
    h.compositePart = [](u32, u32 part) { return g_hud.parts[part]; };
    h.compositeDyes = [](u32, u32 part) { return g_hud.dyes[part]; };
    h.playSound = [](u32 file) { g_hud.calls.push_back("sound " + std::to_string(file)); };
    h.soundStat = [](u32 kind) { return g_hud.stats[kind]; };
    h.perfCounter = [](u32 counter, u32 mode) {
        if (counter == 12 && mode == 2) return g_hud.counters[0];
        if (counter == 4 && mode == 3) return g_hud.counters[1];
        return 0xDEADu;
    };
    h.graphSamples = [](HandleRecord*, const float* samples) {
        g_hud.samples.push_back(std::vector<float>(samples, samples + 5));
    };
    h.byteRate = [](u32 direction) { return g_hud.rates[direction & 1]; };
    h.nowMs = [] { return FrTestNow(); };
    h.timerStart = [](void (*proc)(EvtDispatchState*, const void*), u32 param, float seconds) {
        g_hud.timer = proc;
        g_hud.timerParam = param;
        g_hud.timerDelays.push_back(seconds);
    };
    h.timerStop = [](void (*proc)(EvtDispatchState*, const void*), u32 param) {
        if (proc == g_hud.timer && param == g_hud.timerParam) g_hud.timer = nullptr;
        ++g_hud.timerStops;
    };
    return h;
}

// Level-1 log lines of the overlays.
inline std::vector<std::string> g_hudLog;
inline void GmHudLogListener(int level, const char16_t* text) {
    if (level != 1) return;
    std::string s;
    for (const char16_t* p = text; *p; ++p) s.push_back(static_cast<char>(*p));
    g_hudLog.push_back(s);
}

class GmHudFixture : public UiPanelsFixture {
protected:
    void SetUp() override {
        UiPanelsFixture::SetUp();
        g_hud = GmHudWorld{};
        g_hudLog.clear();
        m_host = GmHudTestHost();
        GmHudSetHostForTest(&m_host);
        LogAddListener(GmHudLogListener);
    }
    void TearDown() override {
        LogRemoveListener(GmHudLogListener);
        GmHudSetHostForTest(nullptr);
        UiPanelsFixture::TearDown();
    }
    // A literal text as a coded string (string 5 shows its argument).
    static const TextWord* Literal(const char16_t* text) {
        return TextMakeArgsC(5, TEXT_ARG_STR1, text, TEXT_ARG_END);
    }
    void Steps(u32 n) {
        for (u32 i = 0; i < n; ++i) Step();
    }
    // The armed event timer runs (as the event system runs a due one: disarmed first).
    static void FireTimer() {
        auto* proc = g_hud.timer;
        ASSERT_NE(proc, nullptr);
        g_hud.timer = nullptr;
        const EvtTimerPayload payload = {g_hud.timerParam, 1};
        proc(nullptr, &payload);
    }
    // Runs the clock on by `ms` in one step.
    void Advance(u32 ms) {
        Run(ms);
        PropSetCurrent(m_set);
    }
    GmHudHost m_host{};
};
