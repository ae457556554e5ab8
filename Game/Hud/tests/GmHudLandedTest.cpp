// The overlays against the landed modules: the target display and the dialogue portrait over views
// placed in the agent-view manager with its own selection, and the performance line's sound samples
// from the sound module on the recording device.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "Base/rtl/Prop.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/tests/support/AvCallRecorder.h"
#include "Engine/AgentView/tests/support/AvPlacedAgents.h"
#include "Engine/Sound/SndApi.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"
#include "Game/Hud/tests/GmHudTestSupport.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Agents placed in a property set of the test's own, whose agent context the test's and the
// interface task's sets borrow while the test runs.
class GmHudLandedTest : public GmHudFixture {
protected:
    void SetUp() override {
        GmHudFixture::SetUp();
        AgPropRegister();
        PropSet* previous = PropGetCurrent();
        m_agentSet = PropSetCreate(0);
        PropSetCurrent(m_agentSet);
        m_placed = std::make_unique<AvPlacedAgents>();
        void* agents = PropGetValue(PROP_SLOT_AGENT);
        PropSetCurrent(previous);
        m_ownAgents = PropGetValue(PROP_SLOT_AGENT);
        PropSetValue(PROP_SLOT_AGENT, agents);
        InTask([this, agents] {
            m_taskAgents = PropGetValue(PROP_SLOT_AGENT);
            PropSetValue(PROP_SLOT_AGENT, agents);
        });
        for (u32 agent : {42u, 43u}) InAgents([&] { m_placed->Place(agent, 100.0f * agent, 50, 0, 80); });
        // The views' and the selection's answers are the landed ones.
        const GmHudHost& landed = GmHudDefaultHost();
        m_host.currentTarget = landed.currentTarget;
        m_host.selectedAgent = landed.selectedAgent;
        m_host.setSelected = landed.setSelected;
        m_host.hasView = landed.hasView;
        m_host.isCharacter = landed.isCharacter;
        m_host.relation = landed.relation;
        m_host.dollModel = landed.dollModel;
    }
    void TearDown() override {
        InTask([this] {
            m_placed.reset();
            PropSetValue(PROP_SLOT_AGENT, m_taskAgents);
        });
        PropSetValue(PROP_SLOT_AGENT, m_ownAgents);
        PropSetDestroy(m_agentSet);
        GmHudFixture::TearDown();
    }
    void InAgents(const std::function<void()>& work) {
        PropSet* was = PropGetCurrent();
        PropSetCurrent(m_agentSet);
        work();
        PropSetCurrent(was);
    }
    std::unique_ptr<AvPlacedAgents> m_placed;
    PropSet* m_agentSet = nullptr;
    void* m_ownAgents = nullptr;
    void* m_taskAgents = nullptr;
};

TEST_F(GmHudLandedTest, TargetDisplayFollowsTheViewsSelection) {
    const u32 target = Make(GmAgentSelectionProc, 0, 0, 0, 0, 300, 60);
    Step();
    const auto allShown = [target](bool shown) {
        for (u32 id : {GM_TARGET_CHILD_STATUS, GM_TARGET_CHILD_BACKDROP, GM_TARGET_CHILD_CLEAR})
            if (FrameIsShown(FrameGetChild(target, id)) != shown) return false;
        return true;
    };
    EXPECT_TRUE(allShown(false));
    // Hovered only: still hidden. Selected: shown, and the selection's own message told it.
    AvSelectSet(0, 42);
    EXPECT_EQ(AvGetCurrentTarget(), 42u);
    EXPECT_TRUE(allShown(false));
    AvSetSelectedAgent(43);
    EXPECT_TRUE(allShown(true));
    // A placed agent is no character: no backdrop colour even in combat.
    g_hud.instanceType = 1;
    EXPECT_EQ(GmAgentSelectionBackdrop(43), 0u);
    // The clear button clears the views' selection, which hides the display again.
    FrameNotifyParent(FrameGetChild(target, GM_TARGET_CHILD_CLEAR), CTL_NOTIFY_MAIN, 0, 0);
    EXPECT_EQ(AvGetSelectedAgent(), 0u);
    AvSelectSet(0, 0);
    EXPECT_TRUE(allShown(false));
}

TEST_F(GmHudLandedTest, ASpeakerWithoutACharacterViewGetsNoPortrait) {
    static const i32 priority = 3;
    const u32 queue = Make(UiFrameQueueProc, reinterpret_cast<uptr>(&priority), 0, 0, 0, 400, 100);
    AvCallRecorder recorder;
    for (u32 agent : {42u, 77u}) {  // a placed agent's view, and no view at all
        const GmDialogueRecord r = {agent, Literal(u"Speaker"), Literal(u"words"), 1000};
        const u32 entry = GmAgentDialogueAdd(queue, 0, &r);
        Step();
        EXPECT_EQ(FrameGetChild(entry, 2), 0u) << agent;
    }
    // The doll is asked of the views, which make none without a character view.
    std::set<uptr> asked;
    for (const AvRecordedCall& c : recorder.Named("AvCharCreateDollModel")) asked.insert(c.args[0]);
    EXPECT_EQ(asked, (std::set<uptr>{42, 77}));
}

TEST_F(GmHudLandedTest, TargetBackdropReadsACharacterViewsRelationAndCompassColour) {
    // A character view in place of the placed agent's own, as the character module would make it.
    AvCharServices services{};
    services.CharCliGetTypeInfo = [](u32, AvCharTypeInfo* out) {
        *out = AvCharTypeInfo{};
        return true;
    };
    AvCharSetServices(&services);
    m_host.compassColour = GmHudDefaultHost().compassColour;
    m_host.classWord = GmHudDefaultHost().classWord;
    for (const u8 relation : {u8{3}, u8{2}}) {
        const u32 agent = 50 + relation;
        InAgents([&] {
            m_placed->Place(agent, 300, 300, 0, 100);
            m_placed->RemoveView(agent);
            auto* view = new CCharAgentView(agent, AV_VIEW_CHARACTER, 0x20000001, relation, 0);
            view->SetBoundsForTest(10, 100);
            AvManagerAddView(view);
        });
        ASSERT_TRUE(AvIsCharacter(agent));
        ASSERT_EQ(AvGetCharRelation(agent), relation);
    }
    const u32 enemyColour = AvGetAgentCompassColor(nullptr, 53, 0);
    ASSERT_NE(enemyColour & 0xFFFFFFu, 0u);
    g_hud.instanceType = 0;
    EXPECT_EQ(GmAgentSelectionBackdrop(53), 0u);  // outside combat
    g_hud.instanceType = 1;
    EXPECT_EQ(GmAgentSelectionBackdrop(53), (enemyColour & 0xFFFFFFu) | 0x80000000u);
    // With map flag 0x20000 a relation-2 target has none, a relation-3 one keeps its colour.
    g_hud.mapFlags = 0x20000;
    EXPECT_EQ(GmAgentSelectionBackdrop(52), 0u);
    EXPECT_EQ(GmAgentSelectionBackdrop(53), (enemyColour & 0xFFFFFFu) | 0x80000000u);
    InAgents([&] {
        m_placed->RemoveView(52);
        m_placed->RemoveView(53);
    });
    AvCharSetServices(nullptr);
}

// The sound module on the recording device, the recording device keeping buffers and playing.
class GmPerfSoundTest : public GmHudFixture {
protected:
    static u32 Clock() { return s_now; }
    void SetUp() override {
        GmHudFixture::SetUp();
        s_now = 100000;
        SndSetClockForTest(Clock);
        m_device.keepBuffers = true;
        m_device.playing = true;
        SndSetDeviceForTest(SND_DEVICE_KIT, &m_device);
        SndSetDevice(SND_DEVICE_KIT);
        SndInitialize(7);
        for (u32 ch = 0; ch < SND_CHANNELS; ++ch) SndSetVolume(ch, 1.0f);
        m_host.soundStat = GmHudDefaultHost().soundStat;
        char dir[] = "/tmp/gmperfXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override {
        SndShutdown();
        SndSetDeviceForTest(SND_DEVICE_KIT, nullptr);
        SndRestoreDefaults();
        SndSetDevice(SND_DEVICE_DEFAULT);
        InTask([] { SndSetClockForTest(nullptr); });  // back to the test clock, which lives in the task
        std::remove((m_dir + "/voice.mp3").c_str());
        std::remove(m_dir.c_str());
        GmHudFixture::TearDown();
    }
    std::u16string WriteSound() const {
        SndMp3FrameSpec frame;
        frame.mode = 3;
        const std::vector<u8> bytes = SndMp3Stream(frame, 12);
        const std::string path = m_dir + "/voice.mp3";
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (!f) return u"";
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return std::u16string(path.begin(), path.end());
    }
    static inline u32 s_now = 0;
    SndRecordingDevice m_device;
    std::string m_dir;
};

TEST_F(GmPerfSoundTest, TheSoundSamplesAreTheSoundModulesCounters) {
    const std::u16string name = WriteSound();
    HSound a = SndPlay(name.c_str(), 0);
    HSound b = SndPlay(name.c_str(), 0);
    // The decode thread fills the sound; the module's update starts the voices.
    for (u32 i = 0; i < 5000 && SndGetStat(SND_STAT_VOICES) < 2; ++i) {
        s_now += 10;
        SndUpdate();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(SndGetStat(SND_STAT_VOICES), 2u);
    const u32 perf = Make(GmPerfProc, 0, 0, 0, 0, 400, 20);
    g_hud.samples.clear();
    Step();
    ASSERT_FALSE(g_hud.samples.empty());
    const std::vector<float>& s = g_hud.samples.back();
    EXPECT_EQ(s[0], 2.0f);  // voices
    EXPECT_EQ(s[1], 0.0f);  // no stream
    EXPECT_EQ(s[2], 0.0f);  // nothing scripted
    EXPECT_EQ(s[3], 0.0f);  // the "Memory" line is always 0
    EXPECT_EQ(s[4], static_cast<float>(SndGetStat(SND_STAT_DECODE_TASKS)));
    FrameDestroy(perf);
    HandleClose(a);
    HandleClose(b);
}

}  // namespace
