// The game view's tests: the frame system with the preference store (Ui's panel fixture), a host of
// fakes for the mission, item and agent-view answers and for the world's drawing, and the view's step
// trace.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvApi.h"
#include "Game/Compass/Compass.h"
#include "Game/Labels/AtApi.h"
#include "Game/Labels/GmLabel.h"
#include "Game/Status/GmStatusWindows.h"
#include "Game/View/GmApi.h"
#include "Game/View/GmView.h"
#include "Game/View/GmViewInternal.h"
#include "Game/View/GmViewRegistry.h"
#include "Game/View/GmViewShell.h"
#include "Game/View/GmViewTrace.h"
#include "Os/Param.h"
#include "Text/TextApi.h"
#include "Ui/tests/UiPanelsTestSupport.h"

// What the fakes answer and what they were asked.
struct GmvtWorld {
    u32 mapId = 877;  // no map row: no guild hall wait
    u32 instanceType = 0;  // outpost
    u32 mapFlags = 0;
    bool observing = false;
    bool deckMap = false;
    i32 district = 0;
    bool cinematic = false;
    bool toolAccess = false;
    u32 gold = 100;
    u32 guild[3] = {0, 0, 0};
    bool tradeBusy = false;
    u32 profile = 1;
    // Items: id -> quantity (0 unknown).
    std::vector<std::pair<u32, u32>> items;
    std::vector<std::pair<u32, u32>> itemFlags;  // id -> flag word
    std::vector<u32> loose;                      // items in no bag slot
    // Agents under the cursor: {agent, view type, relation}; the first one whose mask bit fits is picked.
    u32 agentAtPoint = 0;
    u32 agentType = AV_VIEW_CHARACTER;
    u32 agentRelation = 0;
    std::vector<u32> picksMasks;
    std::vector<std::string> calls;  // drops, sounds, cursors, notices
    u32 random = 0xABCD1234u;
    u32 now = 1000000;
};
inline GmvtWorld g_gmvt;

inline void GmvtNote(const std::string& s) { g_gmvt.calls.push_back(s); }

inline GmViewHost GmvtHost() {
    GmViewHost h = GmViewDefaultHost();
    h.mapId = [] { return g_gmvt.mapId; };
    h.instanceType = [] { return g_gmvt.instanceType; };
    h.mapFlags = [] { return g_gmvt.mapFlags; };
    h.observing = [] { return g_gmvt.observing; };
    h.deckMap = [] { return g_gmvt.deckMap; };
    h.districtNumber = [] { return g_gmvt.district; };
    h.districtLanguage = [] { return 0u; };
    h.territory = [] { return 2; };
    h.cinematicPlaying = [] { return g_gmvt.cinematic; };
    h.instanceFlag2 = [] { return g_gmvt.toolAccess; };
    h.hasAuxiliaryBag = [] { return false; };
    h.controlledAgent = [] { return 7u; };
    h.playerNumber = [] { return 3u; };
    h.gold = [] { return g_gmvt.gold; };
    h.itemQuantity = [](u32 item) {
        for (const auto& [id, q] : g_gmvt.items)
            if (id == item) return q;
        return 0u;
    };
    h.itemHasActionFlags = [](u32) { return false; };
    h.tradeInProgress = [] { return g_gmvt.tradeBusy; };
    h.dropItem = [](u32 item, u32 q) { GmvtNote("drop " + std::to_string(item) + " " + std::to_string(q)); };
    h.dropGold = [](u32 amount) { GmvtNote("gold " + std::to_string(amount)); };
    h.guildCounters = [](u32 out[3]) { std::copy(g_gmvt.guild, g_gmvt.guild + 3, out); };
    h.postNotice = [](u32 channel, u32 text, u32 n) {
        GmvtNote("notice " + std::to_string(channel) + " " + std::to_string(text) + " " + std::to_string(n));
    };
    h.heroNotices = [](bool) {};
    h.agentAtPoint = [](u32 mask, const float*) {
        g_gmvt.picksMasks.push_back(mask);
        return g_gmvt.agentAtPoint;
    };
    h.viewType = [](u32) { return g_gmvt.agentType; };
    h.charRelation = [](u32) { return g_gmvt.agentRelation; };
    h.agentHasView = [](u32 a) { return a != 0; };
    h.setHovered = [](u32 a) { GmvtNote("hover " + std::to_string(a)); };
    h.queryAgents = [](u32, Array<u32>*) {};
    h.startServices = [](bool) {};
    h.stopServices = [] { GmvtNote("stop services"); };
    h.sendObserverCamera = [] { GmvtNote("request 36"); };
    h.downloadPump = [] {};
    h.textPump = [](u32 ms) { GmvtNote("text " + std::to_string(ms)); };
    h.releaseScratch = [] {};
    h.flushConnections = [] {};
    h.cameraUpdate = [](float, float* eye, float* target, float* fov) {
        eye[0] = 0;
        eye[1] = -400;
        eye[2] = -100;
        target[0] = target[1] = target[2] = 0;
        *fov = 1.0f;
    };
    h.agentsSetCamera = [](const float*, const float*) {};
    h.labelsStep = [] {};
    h.personStep = [] {};
    h.walkUpdate = [](float) {};
    h.agentsUpdate = [](float) {};
    h.modelAdvance = [](float) {};
    h.mapUpdate = [](const float*, const float*, float, float* dir) { dir[0] = dir[1] = 0, dir[2] = 1; };
    h.modelViewChanged = [](const float*, const float*) {};
    h.agentsCollect = [](Array<HandleRecord*>*, float) {};
    h.modelViewPush = [] {};
    h.mapDrawReflection = [](const Array<HandleRecord*>*, float) {};
    h.modelViewPop = [] {};
    h.mapDraw = [](Array<HandleRecord*>*, Array<HandleRecord*>*, float, u32* color) {
        *color = 0x11223344u;
        return 1u;
    };
    h.deviceFlush = [] {};
    h.postProcDraw = [](Array<HandleRecord*>*, Array<HandleRecord*>*, u32 clear, u32 color) {
        GmvtNote("postproc " + std::to_string(clear) + " " + std::to_string(color));
    };
    h.deviceProfile = [] { return g_gmvt.profile; };
    h.playSound = [](u32 file, u32 flags) { GmvtNote("sound " + std::to_string(file) + " " + std::to_string(flags)); };
    h.setCursor = [](u32, u32 file) { GmvtNote("cursor " + std::to_string(file)); };
    h.random = [] { return g_gmvt.random; };
    h.nowMs = [] { return g_gmvt.now; };
    h.prepareSkillImages = [] { GmvtNote("skill images"); };
    h.salvage = [](u32 answer) { GmvtNote("salvage " + std::to_string(answer)); };
    h.battleParty = [] { return false; };
    h.extraPartyLimit = [] { return 0u; };
    h.itemFlags = [](u32 item) {
        for (const auto& [id, flags] : g_gmvt.itemFlags)
            if (id == item) return flags;
        return 0u;
    };
    h.itemInBag = [](u32 item) {
        return std::find(g_gmvt.loose.begin(), g_gmvt.loose.end(), item) == g_gmvt.loose.end();
    };
    return h;
}

inline std::vector<std::string> g_gmvtLog;
inline void GmvtLogListener(int level, const char16_t* text) {
    if (level != 2) return;
    std::string s;
    for (const char16_t* p = text; *p; ++p) s.push_back(static_cast<char>(*p));
    g_gmvtLog.push_back(s);
}

// The map title's facts from the fakes: a map of a class without a second line, no guilds.
inline const GmLabelMapSource GMVT_TITLE_SOURCE = {
    [] { return g_gmvt.mapId; },
    [] { return g_gmvt.instanceType; },
    [](u32) { return 3u; },
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [] { return 0u; },
    [](u32) -> const char16_t* { return nullptr; },
    [](u32) -> const char16_t* { return nullptr; },
    [](u32) -> const GuildLocationHolder* { return nullptr; },
};

class GmViewFixture : public UiPanelsFixture {
protected:
    void SetUp() override {
        UiPanelsFixture::SetUp();
        // Labels made in the task ask for their texts there; no string file ever arrives.
        InTask([] { TextSetFileSource([](u32) {}, 1024); });
        g_gmvt = GmvtWorld{};
        m_host = GmvtHost();
        GmViewSetHostForTest(&m_host);
        GmLabelSetMapSourceForTest(&GMVT_TITLE_SOURCE);
        m_compassHost = CompassQuietHost();
        CompassSetHostForTest(&m_compassHost);
        GmStartMenuResetForTest();
        GmViewShellResetForTest();
        AtResetForTest();
        ParamResetForTest();
        GmViewTraceEnable(true);
        g_gmvtLog.clear();
    }
    void TearDown() override {
        if (m_view && FrameIsValid(m_view)) FrameDestroy(m_view);
        GmViewTraceEnable(false);
        GmViewSetHostForTest(nullptr);
        GmLabelSetMapSourceForTest(nullptr);
        CompassSetHostForTest(nullptr);
        ParamResetForTest();
        UiPanelsFixture::TearDown();
    }
    u32 MakeView(uptr param = 0) {
        InTask([&] {
            m_view = FrameCreate(parent, 0, 6, GmViewProc, param, u"GmView");
            const float pos[2] = {0, 0}, size[2] = {1280, 1024};
            FrameSetRect(m_view, pos, size);
        });
        Step();
        return m_view;
    }
    // A frame-system message straight to the view's procedure.
    u32 Deliver(u32 code, const void* value) const {
        const FrameMsg msg{m_view, code, nullptr, 0, 0, 0};
        return GmViewProc(&msg, reinterpret_cast<uptr>(value), 0);
    }
    // The trace's words of one step, in order.
    static std::vector<u32> Traced(GmViewTraceStep step) {
        const GmViewTraceEntry* e = nullptr;
        const u32 n = GmViewTraceRead(&e);
        std::vector<u32> out;
        for (u32 i = 0; i < n; ++i)
            if (e[i].step == step) out.push_back(e[i].word);
        return out;
    }
    static std::vector<GmViewTraceStep> Steps() {
        const GmViewTraceEntry* e = nullptr;
        const u32 n = GmViewTraceRead(&e);
        std::vector<GmViewTraceStep> out;
        for (u32 i = 0; i < n; ++i) out.push_back(e[i].step);
        return out;
    }
    u32 Child(u32 id) const { return FrameGetChild(m_view, id); }
    static void SetSlot(u32 slot, u32 flags, float a = 0, float b = 0, float c = 0, float d = 0) {
        const PrWindow w{flags, a, b, c, d};
        PrSetWindow(slot, &w);
    }

    GmViewHost m_host{};
    CompassHost m_compassHost{};
    u32 m_view = 0;
};
