// The skill monitor: the agent views' skill messages broadcast as they send them, selection and view
// removal injected, time, fades and timers stepped by hand; the call request is read at the local test
// peer's game server on 127.0.0.1.
#include <cstring>
#include <limits>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Client/Char/tests/CharCliPeerFixture.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Frame/FrParts.h"
#include "Game/Skill/GmCtlSkProgress.h"
#include "Game/Skill/GmSkMonitor.h"
#include "Game/Skill/GmSkill.h"
#include "Text/ConstSkill.h"
#include "Text/tests/TextCacheTestFiles.h"
#include "Ui/Controls/UiCtl.h"

namespace gm_skmonitor_test {

using Words = std::vector<u32>;
// The file source and the string file built in SetUp both take this count, so it has to stay one
// value for the two.
constexpr u32 STRINGS = 64;
constexpr u32 A = 60, B = 61;
constexpr u32 SKILL = 1;
// A list keeps the id it gave last and moves it on before it makes a bar. A new list starts at the
// range's first id, so its first bar gets the one after it.
constexpr u32 FIRST_INSTANT = GM_SKMONITOR_FIRST_INSTANT + 1;
constexpr u32 FIRST_ACTIVATION = GM_SKMONITOR_FIRST_ACTIVATION + 1;

// The answers the monitor gets from its world, and the skills it hands on. The callbacks below are
// lambdas without captures, so this state has to be global; SetUp resets it for each test.
struct Around {
    u32 selected = A;
    u32 target = 0;
    bool callKey = false;
    Words noted;
};
Around g_around;

// The entries are positional. The last one is the real request function and not a recorder, so a
// call made by a click travels to the local peer and can be read there.
const GmSkMonitorWorld WORLD = {
    [] { return g_around.selected; },
    [] { return g_around.target; },
    [] { return g_around.callKey; },
    [](u32 skill) { g_around.noted.push_back(skill); },
    CharCliRequest40,
};

// Whole 32-bit words of a decoded message, the message code first. Bytes past the last full word
// are dropped, and an empty message gives an empty vector without touching memcpy.
Words WordsOf(const LocalPeerMessage& m) {
    Words w(m.decoded.size() / 4);
    if (!w.empty()) std::memcpy(w.data(), m.decoded.data(), 4 * w.size());
    return w;
}

// A frame's fade record, compared exactly. That works because the expected values are the very
// constants the fade is started with, not computed ones.
struct Fade {
    u32 flags;
    float start, target, seconds;
    bool operator==(const Fade&) const = default;
};

// Each test feeds the monitor through broadcasts inside the engine task and reads frames back the
// same way, since frames may only be looked at there. List and bar ids are the handles: a list is
// the monitor's child at agent + GM_SKMONITOR_LIST_BASE, a bar is the list's child at its running
// id.
class GmSkMonitorTest : public charpeer::CharPeerTest {
protected:
    void SetUp() override {
        charpeer::CharPeerTest::SetUp();
        g_around = Around{};
        m_files = new MemFiles;
        InTask([this] {
            TextSetFileSource(&MemFiles::OnRequest, STRINGS);
            const auto names = m_files->Names(0, 1);
            TextSetLanguageFiles(0, 1, names.data());
            (*m_files)[MemFiles::NameOf(0)].data = StringFile(STRINGS, {});
            UiIconOverlaysLoad();
            // The world has to be in place before the monitor is created on the lines below, so
            // that the frame asks these callbacks from its first message on.
            GmSkMonitorSetWorldForTest(&WORLD);
            FrameSetScreenSize(1280, 1024);
            m_monitor = FrameCreate(0, 0, 101, GmSkMonitorProc, 0, nullptr);
            // The height of 40 is the smaller side; the offset of 20 that the instant bars are
            // checked for follows from it.
            const float pos[2] = {400, 300}, size[2] = {200, 40};
            FrameSetRect(m_monitor, pos, size);
            FrameLayoutPass();
        });
    }
    void TearDown() override {
        InTask([this] {
            // The monitor goes first, while its world and the icon overlays it may draw with are
            // still there.
            if (FrameIsValid(m_monitor)) FrameDestroy(m_monitor);
            GmSkMonitorSetWorldForTest(nullptr);
            UiIconOverlaysRelease();
            UiIconCachesClear();
        });
        RunTask(17);
        charpeer::CharPeerTest::TearDown();
        while (GmCtlSkImageCacheUses()) GmCtlSkImageCacheClose();
        delete m_files;
    }

    // The record is passed on as a pointer and has to live until the broadcast returns, which the
    // by-value parameter ensures. The layout pass places new bars, so their rectangles can be read
    // right after.
    void Broadcast(u32 code, Words record) {
        InTask([&] {
            FrameBroadcast(code, reinterpret_cast<uptr>(record.data()), 0);
            FrameLayoutPass();
        });
    }
    void Instant(u32 agent, u32 skill = SKILL) { Broadcast(GM_UI_SKILL_INSTANT, {agent, skill}); }
    // The record carries the time twice, each as the bit pattern of a float.
    void Started(u32 agent, float seconds, u32 skill = SKILL) {
        Broadcast(GM_UI_SKILL_ACTIVATION_STARTED,
                  {agent, skill, charpeer::Bits(seconds), charpeer::Bits(seconds)});
    }
    void Select(u32 agent) {
        // The fifth field is the selected agent, the last says that the selection changed; the
        // hover test below sends 0 there. The world's answer is switched before the broadcast so
        // that both agree when the monitor hears it.
        const AvSelectionMsg m = {0, 0, 0, 0, agent, 1};
        g_around.selected = agent;
        InTask([&] { FrameBroadcast(AV_MSG_SELECTION, reinterpret_cast<uptr>(&m), 0); });
    }
    // Time as the render step runs it: timers, then fades. Each pass of the task renders a step of its
    // own, so timings are checked inside one pass.
    static void StepNow(float seconds, float dt = 0.05f) {
        // Rounded to the nearest step, as the float division can land just under a whole number:
        // 4.95 s at 0.05 s is 99 steps and must not become 98.
        const int n = static_cast<int>(seconds / dt + 0.5f);
        for (int i = 0; i < n; ++i) {
            FrTimersAdvance(dt);
            FrContentUpdate(dt);
        }
    }
    // The task's own pass adds a step to this, so use it only where the exact moment does not
    // matter; elsewhere call StepNow and check within one InTask.
    void Step(float seconds) {
        InTask([&] { StepNow(seconds); });
    }
    // Reads the frame directly, so it may be called only inside the task; FadeOf is the same for
    // the test's own thread.
    static Fade FadeNow(u32 frame) {
        const FrContentPart& c = FrameFromId(frame)->content;
        return Fade{c.fadeFlags, c.fadeStart, c.fadeTarget, c.fadeDuration};
    }
    u32 List(u32 agent) {
        return Read<u32>([&] { return FrameGetChild(m_monitor, agent + GM_SKMONITOR_LIST_BASE); });
    }
    // Gives 0 both for an agent without a list and for a list without that bar.
    u32 Bar(u32 agent, u32 id) {
        return Read<u32>([&] {
            const u32 list = FrameGetChild(m_monitor, agent + GM_SKMONITOR_LIST_BASE);
            return list ? FrameGetChild(list, id) : 0u;
        });
    }
    // Ids in the order the bars were created, which the wrap test relies on. Bars already closing
    // are left out, so a replaced bar is not counted beside its successor, and an agent without a
    // list gives an empty vector.
    Words Bars(u32 agent) {
        Words ids;
        InTask([&] {
            const u32 list = FrameGetChild(m_monitor, agent + GM_SKMONITOR_LIST_BASE);
            for (u32 c = list ? FrameGetRelative(list, FRAME_REL_FIRST_CREATED, 0) : 0; c;
                 c = FrameGetRelative(list, FRAME_REL_NEXT_CREATED, c))
                if (!FrameIsClosing(c)) ids.push_back(FrameGetChildId(c));
        });
        return ids;
    }
    Fade FadeOf(u32 frame) {
        return Read<Fade>([&] { return FadeNow(frame); });
    }
    float Opacity(u32 frame) {
        return Read<float>([&] { return FrameGetOpacity(frame); });
    }

    u32 m_monitor = 0;
    MemFiles* m_files = nullptr;
};

TEST(GmSkMonitorNextBar, WrapsWithinItsRange) {
    constexpr u32 F = GM_SKMONITOR_FIRST_ACTIVATION, L = GM_SKMONITOR_LAST_ACTIVATION;
    struct Case {
        u32 id, next;
    };
    // Inside the range the id goes up by one. The last id wraps to the first, and so does whatever
    // lies outside the range, 0 included.
    for (const Case& c :
         {Case{F, F + 1}, Case{L - 1, L}, Case{L, F}, Case{L + 1, F}, Case{F - 1, F}, Case{0, F}})
        EXPECT_EQ(GmSkMonitorNextBar(c.id, F, L), c.next) << std::hex << c.id;
}

TEST_F(GmSkMonitorTest, AnInstantSkillOfTheSelectedAgentShowsACompletedBarThatFadesFiveSecondsLater) {
    InTask([&] {
        const u32 record[2] = {A, SKILL};
        FrameBroadcast(GM_UI_SKILL_INSTANT, reinterpret_cast<uptr>(record), 0);
        const u32 bar = FrameGetChild(FrameGetChild(m_monitor, A + GM_SKMONITOR_LIST_BASE), FIRST_INSTANT);
        ASSERT_TRUE(bar);
        EXPECT_EQ(FadeNow(bar), (Fade{4, 0, 1, 0.1f}));
        StepNow(4.95f);
        // The fade-in record stays after its 0.1 s have run out, so finding it unchanged at 4.95 s
        // shows that no fade out has begun.
        EXPECT_EQ(FadeNow(bar), (Fade{4, 0, 1, 0.1f}));
        StepNow(0.1f);
        EXPECT_EQ(FadeNow(bar), (Fade{1, 1, 0, 1}));
        // The fade out began at about 5 s and lasts one second. At 5.95 s the bar must still
        // exist; 0.2 s later, at 6.15 s, it must be gone.
        StepNow(0.9f);
        EXPECT_TRUE(FrameIsValid(bar));
        StepNow(0.2f);
        EXPECT_FALSE(FrameIsValid(bar));
    });
    EXPECT_TRUE(Bars(A).empty());
    Instant(A);
    const u32 list = List(A);
    ASSERT_TRUE(list);
    EXPECT_FLOAT_EQ(Opacity(list), 1.0f);
    // The first bar is gone, but the list and its counter stayed, so the second bar does not reuse
    // the first one's id.
    ASSERT_EQ(Bars(A), Words{FIRST_INSTANT + 1});
    const u32 bar = Bar(A, FIRST_INSTANT + 1);
    InTask([&] {
        EXPECT_TRUE(FrameTestStyle(bar, GM_SKMONITOR_BAR_STYLE));
        EXPECT_EQ(GmCtlSkProgressStateOf(bar).skill, SKILL);
        // Instant bars sit half the smaller side right and down.
        const FrameRect r = FrameGetFrameRect(bar), l = FrameGetFrameRect(list);
        // Half of 40 is 20. The y axis points up, so a shift down is negative.
        EXPECT_FLOAT_EQ(r.left - l.left, 20);
        EXPECT_FLOAT_EQ(r.bottom - l.bottom, -20);
    });
    EXPECT_EQ(FadeOf(bar), (Fade{4, 0, 1, 0.1f}));
}

TEST_F(GmSkMonitorTest, AnActivationFadesOutSevenSecondsAfterItStartedAndEndsOnlyOnce) {
    InTask([&] {
        // Agent B is not selected: the timer and fades of a bar run in a hidden list as well. The
        // 2 s of the activation and the 5 s a finished bar stays make the seven.
        const u32 record[4] = {B, SKILL, charpeer::Bits(2.0f), charpeer::Bits(2.0f)};
        FrameBroadcast(GM_UI_SKILL_ACTIVATION_STARTED, reinterpret_cast<uptr>(record), 0);
        const u32 bar = FrameGetChild(FrameGetChild(m_monitor, B + GM_SKMONITOR_LIST_BASE), FIRST_ACTIVATION);
        ASSERT_TRUE(bar);
        StepNow(6.95f);
        EXPECT_EQ(FadeNow(bar), (Fade{4, 0, 1, 0.1f}));
        StepNow(0.1f);
        EXPECT_EQ(FadeNow(bar), (Fade{1, 1, 0, 1}));
    });
    Started(A, 2.0f);
    ASSERT_EQ(Bars(A), Words{FIRST_ACTIVATION});
    const u32 bar = Bar(A, FIRST_ACTIVATION);
    // The bar counts in milliseconds, so 2.0 s become 2000.
    InTask([&] { EXPECT_EQ(CtlProgressGetMax(FrameGetChild(bar, GM_SKPROGRESS_CHILD_BAR)), 2000u); });
    // The end of an activation leaves the bar in place and only moves the counter on, so the
    // current id names no bar any more.
    Broadcast(GM_UI_SKILL_ACTIVATION_DONE, {A, SKILL});
    EXPECT_EQ(
        Read<GmSkMonitorListState>([&, list = List(A)] { return GmSkMonitorListStateOf(list); }).activation,
        FIRST_ACTIVATION + 1);
    // A late interruption finds no current bar: the next activation gets a fresh id all the same.
    Broadcast(GM_UI_SKILL_ACTIVATION_INTERRUPTED, {A, SKILL});
    Started(A, 1.0f);
    // The counter moved three times since the first bar: at the end, at the late interruption and
    // at the new start. The first bar is still there because only its timer removes it.
    EXPECT_EQ(Bars(A), (Words{FIRST_ACTIVATION, FIRST_ACTIVATION + 3}));
    InTask([&] {
        const FrameRect r = FrameGetFrameRect(bar), l = FrameGetFrameRect(FrameGetParent(bar));
        EXPECT_FLOAT_EQ(r.left, l.left);
        EXPECT_FLOAT_EQ(r.bottom, l.bottom);
    });
}

TEST_F(GmSkMonitorTest, OnlyTheSelectedAgentsListIsSeenAndSelectionSwapsThemWithShortFades) {
    Instant(A);
    Instant(B);
    const u32 a = List(A), b = List(B);
    ASSERT_TRUE(a && b);
    EXPECT_FLOAT_EQ(Opacity(b), 0.0f);
    EXPECT_EQ(Bars(B).size(), 1u);  // the first message reached the new list once
    Select(B);
    EXPECT_EQ(FadeOf(a), (Fade{4, 1, 0, 0.1f}));
    EXPECT_EQ(FadeOf(b), (Fade{4, 0, 1, 0.1f}));
    EXPECT_EQ(Read<GmSkMonitorState>([&] { return GmSkMonitorStateOf(m_monitor); }).shown, B);
    // A selection message that keeps the selected agent (a hover changed) fades nothing again.
    InTask([&] {
        // 0.2 s outlasts the 0.1 s fades, so both lists are at their final opacity. A fade started
        // again by the hover message would show as another value.
        FrContentUpdate(0.2f);
        const AvSelectionMsg hover = {0, 0, A, 1, B, 0};
        FrameBroadcast(AV_MSG_SELECTION, reinterpret_cast<uptr>(&hover), 0);
        EXPECT_FLOAT_EQ(FrameGetOpacity(b), 1.0f);
        EXPECT_FLOAT_EQ(FrameGetOpacity(a), 0.0f);
    });
    // No selection: the shown list fades and none comes in.
    Select(0);
    EXPECT_EQ(FadeOf(b), (Fade{4, 1, 0, 0.1f}));
    // A removed view takes its list.
    InTask([&] { FrameBroadcast(AV_MSG_VIEW_DESTROYED, B, 0); });
    EXPECT_FALSE(List(B));
    EXPECT_TRUE(List(A));
}

TEST_F(GmSkMonitorTest, AClickWithTheCallKeyCallsTheSkill) {
    // The skill's id has to lead back to the same table row, so that the number in the request can
    // be compared with the one broadcast.
    const u32 skill = charpeer::FindSkill(
        [](const ConstSkill& s) { return s.skillId && ConstSkillFind(s.skillId) == &s; }, 5);
    Instant(A, skill);
    const u32 bar = Bar(A, FIRST_INSTANT);
    ASSERT_TRUE(bar);
    const u32 before = server.CountOf(40);
    InTask([&] { FrameNotifyParent(bar, GM_SKPROGRESS_NOTIFY_CLICK, 0, 0); });
    g_around.callKey = true;
    InTask([&] { FrameNotifyParent(bar, GM_SKPROGRESS_NOTIFY_CLICK, 1, 0); });  // not the first button
    InTask([&] { FrameNotifyParent(bar, GM_SKPROGRESS_NOTIFY_CLICK, 0, 0); });
    LocalPeerMessage m;
    ASSERT_TRUE(PeerGot(40, before + 1, &m));
    EXPECT_EQ(WordsOf(m), (Words{40, A, skill}));
    // Another pass gives an unwanted second request the chance to arrive before the count is
    // checked; only the first-button click with the key held may have sent one.
    RunTask(17);
    EXPECT_EQ(server.CountOf(40), before + 1);
}

TEST_F(GmSkMonitorTest, TheCurrentTargetsSkillsGoToTheHelpGuide) {
    Instant(A);
    EXPECT_TRUE(g_around.noted.empty());
    g_around.target = A;
    Instant(A, 2);
    Started(A, 1.0f, 3);
    Broadcast(GM_UI_SKILL_ACTIVATION_DONE, {A, 3});
    // The skill shown while nobody was the target is missing. Skill 3 stands twice, once for its
    // start and once for its end.
    EXPECT_EQ(g_around.noted, (Words{2, 3, 3}));
}

TEST_F(GmSkMonitorTest, ServerTimesAndIdsThatNameNothingShowNoHarm) {
    LogCapture log;
    Instant(A, 0xFFFFFFu);
    EXPECT_TRUE(Bars(A).empty());
    EXPECT_NE(log.All().find(u"2 GmSkMonitor: agent 60 used skill 16777215"), std::u16string::npos);
    // An undefined or endless time: the bar's own bounds hold the timer.
    Started(A, std::numeric_limits<float>::quiet_NaN());
    Started(A, std::numeric_limits<float>::infinity());
    EXPECT_EQ(Bars(A).size(), 2u);
    // The first bar had the undefined time and is fading out after about 5 s, so that time added
    // nothing to its stay.
    Step(5.1f);
    EXPECT_EQ(FadeOf(Bar(A, FIRST_ACTIVATION)).target, 0.0f);
    // Agents past the id range get no list.
    Instant(GM_SKMONITOR_AGENT_LIMIT);
    EXPECT_FALSE(List(GM_SKMONITOR_AGENT_LIMIT));
}

TEST_F(GmSkMonitorTest, AWrappedIdReplacesTheBarStillThere) {
    Started(A, 1.0f);
    InTask([&, list = List(A)] {
        // Both counters are put on their last ids, so the next activation and the next instant
        // skill have to wrap.
        GmSkMonitorListSetBarsForTest(list, GM_SKMONITOR_LAST_ACTIVATION, GM_SKMONITOR_LAST_INSTANT);
    });
    Started(A, 1.0f);
    Instant(A);
    EXPECT_EQ(Bars(A), (Words{FIRST_ACTIVATION, GM_SKMONITOR_FIRST_ACTIVATION, GM_SKMONITOR_FIRST_INSTANT}));
    // With the counter back at the range's first id, the next start asks for FIRST_ACTIVATION,
    // which the oldest bar still holds. That bar is replaced, and its id moves to the end of the
    // creation order.
    InTask([&, list = List(A)] { GmSkMonitorListSetBarsForTest(list, GM_SKMONITOR_FIRST_ACTIVATION, 0); });
    Started(A, 1.0f);
    EXPECT_EQ(Bars(A), (Words{GM_SKMONITOR_FIRST_ACTIVATION, GM_SKMONITOR_FIRST_INSTANT, FIRST_ACTIVATION}));
}

}  // namespace gm_skmonitor_test
