// The effect monitor fed by the character module, which hears synthetic server messages from the local
// test peer's game server on 127.0.0.1; its requests are read at the peer. Blinking runs on time steps
// given by hand inside one pass of the task, where the frame system steps nothing itself.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Client/Char/tests/CharCliPeerFixture.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Game/Skill/GmEffect.h"
#include "Game/Skill/GmEffectFloater.h"
#include "Game/Skill/GmSkill.h"
#include "Os/PrApi.h"
#include "Text/tests/TextCacheTestFiles.h"
#include "Ui/Controls/UiCtl.h"

namespace gm_effect_monitor_test {

using charpeer::Bits;
using Words = std::vector<u32>;

constexpr u32 ME = 50, CASTER_A = 60, CASTER_B = 61, PET = 70;
// The code of a request that Sync() sends as a marker; once it has arrived, messages sent earlier
// on the connection have arrived too.
constexpr u32 SYNC = 92;
// Given to both the text module's file source and the string file that SetUp builds, so the two
// have to agree.
constexpr u32 STRINGS = 64;

// The world around the character module: map, views, selection, call key, help guide.
struct Around {
    u32 map = 877;
    ConstMission row = {};
    // When set, `row` answers for the current map and other maps still come from the mission
    // table.
    bool fakeRow = false;
    // Agents listed here count as seen and report view type 219; the others have no view and type
    // 0.
    std::vector<u32> views;
    std::vector<u32> selected;
    std::vector<u32> noted;
    bool callKey = false;
    ConstSkill oddSkill = {};  // id 3000: a skill of type 30
};
// The world's functions capture nothing and read this object when called, so a test can change the
// map, views or call key after the world was installed.
Around g_around;

bool AroundHas(const std::vector<u32>& v, u32 x) {
    for (u32 y : v)
        if (y == x) return true;
    return false;
}

// Starts from the game's own world and replaces the functions the tests steer or observe; what
// isn't replaced keeps working as in the game. Selections and noted skills are recorded in
// g_around.
GmEffectWorld MakeWorld() {
    GmEffectWorld w = GmEffectGameWorld();
    w.skill = [](u32 id) -> const ConstSkill* { return id == 3000 ? &g_around.oddSkill : ConstSkillFind(id); };
    w.mapId = [] { return g_around.map; };
    w.mission = [](u32 map) -> const ConstMission* {
        return g_around.fakeRow && map == g_around.map ? &g_around.row : ConstMissionFind(map);
    };
    w.hasView = [](u32 agent) { return AroundHas(g_around.views, agent); };
    w.viewType = [](u32 agent) { return AroundHas(g_around.views, agent) ? 219u : 0u; };
    w.select = [](u32 agent) { g_around.selected.push_back(agent); };
    w.callKeyHeld = [] { return g_around.callKey; };
    w.noteSkill = [](u32 skill) { g_around.noted.push_back(skill); };
    return w;
}
// Static, because the effect module is given its address and uses it until TearDown replaces it
// with null.
GmEffectWorld g_world;

// Reads the decoded bytes as whole 32-bit words and drops an incomplete tail. An empty message
// gives an empty list without touching its data pointer.
Words WordsOf(const LocalPeerMessage& m) {
    Words w(m.decoded.size() / 4);
    if (!w.empty()) std::memcpy(w.data(), m.decoded.data(), 4 * w.size());
    return w;
}

// A skill of the table whose type is `type`, after `after`.
u32 SkillOfType(u32 type, u32 after = 0) {
    // Skill 1912 is left out because its buff brings the map status icon and no icon of its own.
    // Passing the last id found as `after` walks on to the next skill of the type.
    return charpeer::FindSkill([type](const ConstSkill& s) { return s.type == type && s.skillId != 1912; }, after);
}

class GmEffectMonitorTest : public charpeer::CharPeerTest {
protected:
    std::map<u32, u32> PayloadWords() override {
        std::map<u32, u32> words = charpeer::CharPeerTest::PayloadWords();
        // Tells the base fixture to record two words of this message's payload, which is what the
        // click test compares: a code and the agent.
        words[GM_UI_SELECT_AGENT] = 2;
        return words;
    }
    void SetUp() override {
        charpeer::CharPeerTest::SetUp();
        g_around = Around{};
        // A real row gives the other fields sensible contents; only the id and the type change.
        // Type 30 belongs to no sort group, which the group test needs.
        g_around.oddSkill = *ConstSkillGet(1);
        g_around.oddSkill.skillId = 3000;
        g_around.oddSkill.type = 30;
        g_world = MakeWorld();
        // The labels ask for their texts: a string file of no strings answers them.
        m_files = new MemFiles;
        InTask([this] {
            // The source and the language files are set in a pass of their own, before any label
            // can be created and ask for a text.
            TextSetFileSource(&MemFiles::OnRequest, STRINGS);
            const auto names = m_files->Names(0, 1);
            TextSetLanguageFiles(0, 1, names.data());
            (*m_files)[MemFiles::NameOf(0)].data = StringFile(STRINGS, {});
        });
        InTask([] {
            UiIconOverlaysLoad();
            GmEffectSetWorldForTest(&g_world);
            // No window: the frame system lays nothing out by itself, the tests do.
            FrameSetScreenSize(1280, 1024);
            FrameRelayoutAll();
            FrameLayoutPass();
        });
        // Monitors are placed by fractions of this size, and their placement flags follow from
        // where they sit, so a screen that was not laid out would spoil later tests; the asserts
        // stop that here.
        InTask([this] { FrameGetGeometry(0, nullptr, nullptr, m_screen, nullptr); });
        ASSERT_GT(m_screen[0], 100);
        ASSERT_GT(m_screen[1], 100);
    }
    void TearDown() override {
        // Monitors go while the test world is still installed, and the world is taken away
        // afterwards. A test may have destroyed a monitor itself, so each is checked for validity
        // first.
        InTask([this] {
            for (u32 f : m_monitors)
                if (FrameIsValid(f)) FrameDestroy(f);
            GmEffectSetWorldForTest(nullptr);
            UiIconOverlaysRelease();
        });
        // One more pass of the task after the destruction, before the base fixture takes its own
        // parts down.
        RunTask(17);
        charpeer::CharPeerTest::TearDown();
        while (GmCtlSkImageCacheUses()) GmCtlSkImageCacheClose();
        delete m_files;
    }

    // A monitor high at the left of the screen.
    u32 Monitor(u32 style, u32 agent, float w = 208, float h = 52) {
        // The monitor is placed and laid out before it gets its agent, so icons made for buffs the
        // agent already has find it in position. At a tenth of the width and seven tenths of the
        // height it gets placement flags 0. Agent 0 makes a monitor without icons.
        u32 f = 0;
        InTask([&] {
            f = FrameCreate(0, style, 74, GmEffectProc, 0, nullptr);
            const float pos[2] = {m_screen[0] * 0.1f, m_screen[1] * 0.7f}, size[2] = {w, h};
            FrameSetRect(f, pos, size);
            FrameLayoutPass();
            FrameSendMsg(f, GM_EFFECT_SET_AGENT, agent, 0);
        });
        m_monitors.push_back(f);
        return f;
    }
    // Gives 0 when the monitor has no such child; the tests use that to show that an icon is gone.
    u32 Child(u32 monitor, u32 id) {
        return Read<u32>([&] { return FrameGetChild(monitor, id); });
    }
    // The icons' child ids in child order.
    Words Order(u32 monitor) {
        // Walks the sibling list the monitor arranges by sort group, so this is the order in which
        // icons fill the grid, not the order in which buffs arrived.
        Words ids;
        InTask([&] {
            for (u32 c = FrameGetRelative(monitor, FRAME_REL_FIRST_CREATED, 0); c;
                 c = FrameGetRelative(monitor, FRAME_REL_NEXT_CREATED, c))
                ids.push_back(FrameGetChildId(c));
        });
        return ids;
    }
    // Returns a copy taken in one pass. It does not follow later messages, so tests read it again
    // after each change.
    GmEffectIconState State(u32 icon) {
        return Read<GmEffectIconState>([&] { return GmEffectIconStateOf(icon); });
    }

    // Server messages.
    void Buff(u32 agent, u32 caster, u32 skill, u32 level, u32 buffId) { Deliver({65, agent, caster, skill, level, buffId}); }
    // The duration travels as the bit pattern of a float in an ordinary message word.
    void Timed(u32 agent, u32 skill, u32 level, u32 buffId, float seconds) {
        Deliver({66, agent, skill, level, buffId, Bits(seconds)});
    }
    void Unbuff(u32 agent, u32 buffId) { Deliver({68, agent, buffId}); }
    // The buff sits on `target` but is shown in an upkeep monitor of `source`, the agent keeping
    // it up. The level is a fixed 7, as no test looks at it.
    void Upkeep(u32 target, u32 source, u32 skill, u32 buffId) { Deliver({63, target, source, skill, 7, buffId}); }
    void Value(u32 agent, u32 v) { Deliver({148, agent, v}); }
    void Morale(u32 agent, u32 p) { Deliver({157, agent, p}); }
    void Counters(u32 b, u32 a) { Deliver({253, b, a}); }

    // `flag` is the modifier word of the mouse message: 1 makes an upkeep icon drop its buff and
    // changes the code an effect icon selects with.
    static void Click(u32 frame, u32 flag) {
        const FrameMouseMsg m = {0, flag, 5, 5, 0, 0, 0};
        FrameDeliver(&FrameFromId(frame)->msg, FRAME_MSG_MOUSE_DOWN, reinterpret_cast<uptr>(&m), 0);
    }
    // Reaches the one icon directly and lets no real time pass, so its elapsed time is the exact
    // sum of the steps given.
    static void StepBy(u32 frame, float seconds) {
        const float record[2] = {seconds, seconds};
        FrameDeliver(&FrameFromId(frame)->msg, FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(record), 0);
    }
    // The last message of the code at the peer once `count` of them arrived; empty when they did not.
    Words Sent(u32 code, u32 count) {
        // The count is the total for that code since the server started, so callers pass the
        // number they read before the action plus one.
        LocalPeerMessage m;
        if (!PeerGot(code, count, &m)) return {};
        return WordsOf(m);
    }
    void Sync() {
        // The count is read before the request goes out, so an earlier marker can't satisfy the
        // wait. Tests call this before checking that a message was not sent.
        const u32 before = server.CountOf(SYNC);
        InTask([] { CharCliRequest92(); });
        ASSERT_TRUE(PeerGot(SYNC, before + 1));
    }

    std::vector<u32> m_monitors;
    float m_screen[2] = {0, 0};
    MemFiles* m_files = nullptr;
};

// ---- Instances, removal, groups ----

TEST_F(GmEffectMonitorTest, OneSkillFromTwoCastersIsOneIconOfTwoInstancesUntilBothGo) {
    // Both buffs share one child id, built from the skill, so the second caster adds an instance
    // and not an icon. Sorted by key, 5 comes before 103 although 103 arrived first, and the last
    // instance decides the shown level: 103 - 100 = 3. Once buff 11 goes, key 5 remains and shows
    // as 5.
    const u32 skill = SkillOfType(4);
    const u32 m = Monitor(0x400, ME);
    Buff(ME, CASTER_A, skill, 103, 11);
    Buff(ME, CASTER_B, skill, 5, 12);
    Buff(PET, CASTER_A, skill, 5, 13);  // another agent's
    const u32 icon = Child(m, GM_EFFECT_CHILD_SKILL + skill);
    ASSERT_TRUE(icon);
    GmEffectIconState s = State(icon);
    ASSERT_EQ(s.instances, 2u);
    // Kept by level key: the larger key last; the shown level is its key less 100.
    EXPECT_EQ(s.instance[0].buffId, 12u);
    EXPECT_EQ(s.instance[0].caster, CASTER_B);
    EXPECT_EQ(s.instance[1].buffId, 11u);
    EXPECT_EQ(s.shownLevel, 3u);
    EXPECT_EQ(Order(m), (Words{GM_EFFECT_CHILD_SKILL + skill}));
    Unbuff(ME, 11);
    ASSERT_EQ(Child(m, GM_EFFECT_CHILD_SKILL + skill), icon);
    s = State(icon);
    EXPECT_EQ(s.instances, 1u);
    EXPECT_EQ(s.shownLevel, 5u);
    // A removal for a buff no icon holds changes nothing.
    InTask([] { FrameBroadcast(GM_UI_BUFF_REMOVED, 999, 0); });
    EXPECT_EQ(State(icon).instances, 1u);
    Unbuff(ME, 12);
    EXPECT_EQ(Child(m, GM_EFFECT_CHILD_SKILL + skill), 0u);
    // The help guide heard the skill (its type is not 8).
    EXPECT_TRUE(AroundHas(g_around.noted, skill));
}

TEST_F(GmEffectMonitorTest, GroupsRunMapStatusPercentValueUpkeepTypeEightThenTheOthersUnsortableLast) {
    // The buffs and status changes arrive deliberately out of order, so the sequence checked below
    // can come only from the sort groups.
    const u32 eight = SkillOfType(8), four = SkillOfType(4), three = SkillOfType(3), zero = SkillOfType(0);
    g_around.map = 3;  // no progress map: the status holds
    const u32 m = Monitor(0x400, ME);
    LogCapture log;
    Buff(ME, CASTER_A, zero, 1, 21);
    Buff(ME, CASTER_A, four, 1, 22);
    Value(ME, 3);
    Buff(ME, CASTER_A, eight, 1, 23);
    Buff(ME, CASTER_A, 1912, 1, 24);
    Morale(ME, 85);
    Buff(ME, CASTER_A, three, 1, 25);
    InTask([] {
        // Skill 3000 exists just in the test's world, so its buff is broadcast to the monitor
        // directly instead of coming through a server message. Both structs are locals and need to
        // live only through the broadcast.
        CharCliBuff odd = {3000, 1, 26, CASTER_A, 0, 0};
        const CharCliBuffAddedMsg msg = {ME, &odd};
        FrameBroadcast(GM_UI_BUFF_ADDED, reinterpret_cast<uptr>(&msg), 0);
    });
    // Types 0 and 30 fit no group and share the last one, where the earlier arrival stays in
    // front: type 0 first, then child 3004, the icon of skill 3000.
    EXPECT_EQ(Order(m), (Words{GM_EFFECT_CHILD_MAP_STATUS, GM_EFFECT_CHILD_PERCENT, GM_EFFECT_CHILD_VALUE,
                               GM_EFFECT_CHILD_SKILL + eight, GM_EFFECT_CHILD_SKILL + four,
                               GM_EFFECT_CHILD_SKILL + three, GM_EFFECT_CHILD_SKILL + zero, 3004}));
    // The monitor keeps an icon's sort group in the frame's user word; 14 is the one for
    // unsortable skills.
    EXPECT_EQ(Read<uptr>([&] { return FrameGetUserData(FrameGetChild(m, 3004)); }), 14u);
    const std::u16string all = log.All();
    for (const auto& [type, skill] : {std::pair<u32, u32>{0, zero}, std::pair<u32, u32>{30, 3000}}) {
        const std::string line = "2 GmEffect::ActivateEffect() ERROR: Skill type " + std::to_string(type) +
                                 " could not be assigned to a sort group. (Skill: " + std::to_string(skill) +
                                 ") \n PLEASE REPORT THIS ERROR IN THE FORUMS!";
        EXPECT_NE(all.find(std::u16string(line.begin(), line.end())), std::u16string::npos) << skill;
    }
    // Type 8 is not noted in the help guide.
    EXPECT_FALSE(AroundHas(g_around.noted, eight));
    EXPECT_TRUE(AroundHas(g_around.noted, four));
    // An icon activated again moves behind its group and pops in again.
    const u32 four2 = SkillOfType(4, four);
    // The new skill joins the type 4 group behind the first one; then a second caster activates
    // the first again, which moves it behind. With three status icons and the type 8 icon in
    // front, the pair stands at places 4 and 5.
    Buff(ME, CASTER_A, four2, 1, 27);
    Buff(ME, CASTER_B, four, 1, 28);
    const Words order = Order(m);
    ASSERT_EQ(order.size(), 9u);
    EXPECT_EQ(order[4], GM_EFFECT_CHILD_SKILL + four2);
    EXPECT_EQ(order[5], GM_EFFECT_CHILD_SKILL + four);
    EXPECT_TRUE(Child(Child(m, GM_EFFECT_CHILD_SKILL + four), GM_EFFECT_ICON_FLOATER));
}

// Upkeep icons take their child id from the buff id, so ids above 0xFFFFFF have no room: 0xFFFFFF
// gets an icon, 0x1000000 is logged and skipped. Such a buff must not appear in the effect monitor
// either, which stays empty throughout.
TEST_F(GmEffectMonitorTest, BadBuffsMakeNoIcon) {
    const u32 m = Monitor(0x400, ME);
    const u32 up = Monitor(0xC00, ME);
    LogCapture log;
    Buff(ME, CASTER_A, 3410, 1, 31);        // past the skill table
    Upkeep(PET, ME, 12, 0x1000000);          // a buff id past the child ids
    Upkeep(PET, ME, 12, 0xFFFFFFFF);
    Upkeep(PET, ME, 12, 0xFFFFFF);          // the last that fits
    EXPECT_EQ(Order(m), Words{});
    EXPECT_EQ(Order(up), (Words{GM_EFFECT_CHILD_BUFF + 0xFFFFFF}));
    const std::u16string all = log.All();
    EXPECT_NE(all.find(u"2 GmEffect: buff 31 of agent 50 names no skill (3410)"), std::u16string::npos);
    EXPECT_NE(all.find(u"2 GmEffect: upkeep buff 16777216 of agent 50 (skill 12) cannot be shown"),
              std::u16string::npos);
}

TEST_F(GmEffectMonitorTest, ANewAgentRebuildsTheIcons) {
    const u32 skill = SkillOfType(4);
    // These buffs arrive before the monitor exists, so its icons come from what the character
    // module remembers and not from the added message.
    Buff(ME, CASTER_A, skill, 1, 41);
    Buff(PET, CASTER_A, skill, 1, 42);
    Buff(PET, CASTER_B, skill, 1, 43);
    const u32 m = Monitor(0x400, ME);
    const u32 icon = Child(m, GM_EFFECT_CHILD_SKILL + skill);
    ASSERT_TRUE(icon);
    EXPECT_EQ(State(icon).instances, 1u);
    InTask([&] { FrameSendMsg(m, GM_EFFECT_SET_AGENT, PET, 0); });
    // Both agents have the same skill and so the same child id; the old frame must still be
    // destroyed, not taken over with the first agent's instances.
    EXPECT_FALSE(Read<bool>([&] { return FrameIsValid(icon); }));
    const u32 pets = Child(m, GM_EFFECT_CHILD_SKILL + skill);
    ASSERT_TRUE(pets);
    EXPECT_EQ(State(pets).instances, 2u);
    // The agent leaves: its state goes, and the monitor's next agent drops its icons.
    Deliver({249, PET});
    InTask([&] { FrameSendMsg(m, GM_EFFECT_SET_AGENT, 0, 0); });
    EXPECT_EQ(Order(m), Words{});
}

// ---- Timers and blinking ----

TEST_F(GmEffectMonitorTest, BlinksBeginAtTheirTimeAndQuicken) {
    // Each case starts a timer, steps up to the first blink, then to the second, then past the
    // end. Blinks switch the image between opacity 0.25 and 1.
    const u32 skill = SkillOfType(4);
    const u32 m = Monitor(0x400, ME);
    struct Case {
        float seconds, first;
    } cases[] = {{10, 8}, {30, 26}, {1, 0}};
    u32 id = 100;
    for (const Case& c : cases) {
        ++id;
        InTask([&] {
            // Called directly rather than sent, so adding, stepping and removing all happen in
            // this one pass and no real frame time slips in.
            BuffTargetAddTimed(ME, skill, 1, id, Bits(c.seconds));
            const u32 icon = FrameGetChild(m, GM_EFFECT_CHILD_SKILL + skill);
            ASSERT_TRUE(icon);
            const u32 image = FrameGetChild(icon, GM_EFFECT_ICON_IMAGE);
            GmEffectIconState s = GmEffectIconStateOf(icon);
            EXPECT_FLOAT_EQ(s.duration, c.seconds);
            EXPECT_FLOAT_EQ(s.nextBlink, c.first);
            EXPECT_FLOAT_EQ(FrameGetOpacity(image), 1.0f);
            if (c.first > 0) {
                // Stops a quarter second short to show that nothing blinks early; the next quarter
                // lands on the blink time itself.
                StepBy(icon, c.first - 0.25f);
                EXPECT_FLOAT_EQ(FrameGetOpacity(image), 1.0f) << c.seconds;
                StepBy(icon, 0.25f);
            } else {
                // For 1 s the first blink is due at 0, so the smallest step already sets it off.
                // The next is due at 1 / 8 = 0.125, still ahead of this step.
                StepBy(icon, 0.0625f);
            }
            EXPECT_FLOAT_EQ(FrameGetOpacity(image), 0.25f) << c.seconds;
            s = GmEffectIconStateOf(icon);
            EXPECT_FLOAT_EQ(s.nextBlink, GmEffectNextBlink(c.seconds, c.first)) << c.seconds;
            StepBy(icon, s.nextBlink - s.elapsed);
            EXPECT_FLOAT_EQ(FrameGetOpacity(image), 1.0f) << c.seconds;
            // Past the end the image stays faint until the buff goes.
            StepBy(icon, c.seconds);
            EXPECT_FLOAT_EQ(FrameGetOpacity(image), 0.25f) << c.seconds;
            // The icon has to go before the next case, or its timer would be compared with the new
            // buff's and might not restart.
            BuffTargetRemove(ME, id);
            EXPECT_FALSE(FrameGetChild(m, GM_EFFECT_CHILD_SKILL + skill));
        });
    }
}

// After 3 of 10 s there are 7 left. A new buff of 5 s adds an instance but leaves the timer alone;
// extending the first to 9 s beats 7 and restarts it. `longest` keeps the 10, and the next blink
// is due 2 s before the end, 9 - 2 = 7.
TEST_F(GmEffectMonitorTest, ATimerRestartsOnlyForMoreTimeLeft) {
    const u32 skill = SkillOfType(4);
    const u32 m = Monitor(0x400, ME);
    InTask([&] {
        BuffTargetAddTimed(ME, skill, 1, 51, Bits(10.0f));
        const u32 icon = FrameGetChild(m, GM_EFFECT_CHILD_SKILL + skill);
        ASSERT_TRUE(icon);
        StepBy(icon, 3);
        BuffTargetAddTimed(ME, skill, 1, 52, Bits(5.0f));  // 5 s left against 7
        GmEffectIconState s = GmEffectIconStateOf(icon);
        EXPECT_EQ(s.instances, 2u);
        EXPECT_FLOAT_EQ(s.duration, 10);
        EXPECT_FLOAT_EQ(s.elapsed, 3);
        BuffTargetExtendTimed(ME, 1, 51, Bits(9.0f));  // 9 s against 7
        s = GmEffectIconStateOf(icon);
        EXPECT_FLOAT_EQ(s.duration, 9);
        EXPECT_FLOAT_EQ(s.elapsed, 0);
        EXPECT_FLOAT_EQ(s.longest, 10);
        EXPECT_FLOAT_EQ(s.nextBlink, 7);
    });
}

TEST_F(GmEffectMonitorTest, RemainingTimeTakesTheSignedClockDifference) {
    const u32 skill = SkillOfType(4);
    // The monitor starts without an agent, so the time left is worked out when the agent is set,
    // from the clock at that moment.
    const u32 m = Monitor(0x400, 0);
    InTask([&] {
        // The start lies 5 s past the clock when the monitor reads it: 5 s more, not a wrapped 4.3e6 s.
        SetClock(0x10);
        BuffTargetAddTimed(ME, skill, 1, 61, Bits(10.0f));
        // The clock counts milliseconds in 32 bits and wraps here. Start minus clock is 5000 when
        // the difference is taken as signed, so 10 + 5 = 15 s remain.
        SetClock(0x10 - 5000);
        FrameSendMsg(m, GM_EFFECT_SET_AGENT, ME, 0);
        const u32 icon = FrameGetChild(m, GM_EFFECT_CHILD_SKILL + skill);
        ASSERT_TRUE(icon);
        EXPECT_FLOAT_EQ(GmEffectIconStateOf(icon).duration, 15);
        // Buffs that ran out before the monitor saw them have no timer.
        SetClock(100000);
        // At the second reading this buff is 20 s old and buff 61 about 120 s, both beyond their
        // 10 s. They still count as instances, but the duration stays 0.
        BuffTargetAddTimed(ME, skill, 1, 62, Bits(10.0f));
        SetClock(100000 + 20000);
        // Setting agent 0 and then ME again drops the icon and builds it anew, so the time left is
        // worked out with the new clock.
        FrameSendMsg(m, GM_EFFECT_SET_AGENT, 0, 0);
        FrameSendMsg(m, GM_EFFECT_SET_AGENT, ME, 0);
        const GmEffectIconState s = GmEffectIconStateOf(FrameGetChild(m, GM_EFFECT_CHILD_SKILL + skill));
        EXPECT_EQ(s.instances, 2u);
        EXPECT_FLOAT_EQ(s.duration, 0);
    });
}

// ---- Measure and layout ----

TEST_F(GmEffectMonitorTest, SixIconsMeasureAlongTheLongSide) {
    // Style 0 measures the grid its icons need, while 0x400 takes the size offered. The other two
    // monitors are created after the buffs and pick them up when they get the agent.
    const u32 wide = Monitor(0, ME, 208, 52);
    // Six distinct skills of type 4.
    u32 skill = 0;
    for (u32 i = 0; i < 6; ++i) {
        skill = SkillOfType(4, skill);
        Buff(ME, CASTER_B, skill, 1, 80 + i);
    }
    ASSERT_EQ(Order(wide).size(), 6u);
    const u32 tall = Monitor(0, ME, 52, 208);
    const u32 fill = Monitor(0x400, ME, 208, 52);
    InTask([&] {
        float out[2];
        const float offered[2] = {208, 52};
        FrameCalcSize(out, wide, offered);
        EXPECT_FLOAT_EQ(out[0], 312);
        EXPECT_FLOAT_EQ(out[1], 52);
        const float upright[2] = {52, 208};
        FrameCalcSize(out, tall, upright);
        EXPECT_FLOAT_EQ(out[0], 52);
        EXPECT_FLOAT_EQ(out[1], 312);
        FrameCalcSize(out, fill, offered);
        EXPECT_FLOAT_EQ(out[0], 208);
        EXPECT_FLOAT_EQ(out[1], 52);
        // A new icon size lays out at once: from the top-left corner (the monitor sits high and left), one
        // line of 40-unit cells.
        const float size = 40;
        // The size is passed by address. Cells of 40 still leave a single line in a height of 52,
        // so the third icon starts at x 2 * 40 = 80. y grows upwards, so a cell at the top has its
        // lower edge at 52 - 40 = 12.
        FrameSendMsg(wide, GM_EFFECT_SET_ICON_SIZE, reinterpret_cast<uptr>(&size), 0);
        FrameLayoutPass();
        const u32 third = FrameGetRelative(wide, FRAME_REL_NEXT_CREATED,
                                           FrameGetRelative(wide, FRAME_REL_NEXT_CREATED,
                                                            FrameGetRelative(wide, FRAME_REL_FIRST_CREATED, 0)));
        float pos[2], sz[2], parent[2];
        u32 flags;
        FrameGetGeometry(third, pos, sz, parent, &flags);
        EXPECT_FLOAT_EQ(pos[0], 80);
        EXPECT_FLOAT_EQ(pos[1], 12);
        EXPECT_FLOAT_EQ(sz[0], 40);
    });
}

// Bit 1 marks a monitor in the right part of the screen, bit 2 one in the lower part and bit 4 one
// taller than wide. The same icon is kept through the cases, so each move must update the flags
// and the tooltip of an icon that already exists.
TEST_F(GmEffectMonitorTest, PlacementFlagsReachTheIconsAndTheirTooltipAnchors) {
    const u32 skill = SkillOfType(4);
    const u32 m = Monitor(0x400, ME);
    Buff(ME, CASTER_A, skill, 1, 91);
    const u32 icon = Child(m, GM_EFFECT_CHILD_SKILL + skill);
    // Where the monitor's corner sits, in fractions of the screen.
    struct Case {
        float x, y, w, h;
        u32 flags, anchor, placement;
    } cases[] = {
        {0.1f, 0.7f, 208, 52, 0, 5, 12}, {0.7f, 0.7f, 208, 52, 1, 3, 10}, {0.1f, 0.1f, 208, 52, 2, 12, 5},
        {0.7f, 0.1f, 52, 208, 7, 10, 12},
    };
    for (const Case& c : cases) {
        InTask([&] {
            const float pos[2] = {c.x * m_screen[0], c.y * m_screen[1]}, size[2] = {c.w, c.h};
            FrameSetRect(m, pos, size);
            FrameLayoutPass();
        });
        // Read in a pass of its own, after the one that moved the monitor has finished.
        InTask([&] {
            EXPECT_EQ(GmEffectIconStateOf(icon).placement, c.flags) << c.x << "," << c.y;
            const FrameTooltip* t = FrameFromId(icon)->input.tooltip;
            ASSERT_TRUE(t);
            EXPECT_EQ(t->anchor, c.anchor) << c.flags;
            EXPECT_EQ(t->placement, c.placement) << c.flags;
        });
    }
}

// ---- Status icons ----

TEST_F(GmEffectMonitorTest, PercentShowsItsSignedDifferenceUntilNeutral) {
    // The label shows the percentage less 100 with its sign: 85 gives -15%, 120 gives +20%. Image
    // cell 1 stands for a loss and cell 0 for a gain. At exactly 100 the icon goes away.
    const u32 m = Monitor(0x400, ME);
    EXPECT_EQ(Order(m), Words{});  // never reported: neutral
    struct Case {
        u32 p;
        std::u16string text;
        i32 cell;
    } cases[] = {{85, u"-15%", 1}, {120, u"+20%", 0}, {110, u"+10%", 0}};
    for (const Case& c : cases) {
        Morale(ME, c.p);
        const u32 icon = Child(m, GM_EFFECT_CHILD_PERCENT);
        ASSERT_TRUE(icon) << c.p;
        InTask([&] {
            Array<char16_t> text;
            FrameSendMsg(FrameGetChild(icon, GM_EFFECT_COUNTER_LABEL), CTL_TEXT_GET_TEXT, 0, reinterpret_cast<uptr>(&text));
            EXPECT_EQ(std::u16string(text.Data()), c.text);
            EXPECT_EQ(CtlImageListGetIndex(FrameGetChild(icon, GM_EFFECT_STATUS_IMAGE)), c.cell);
        });
    }
    Morale(ME, 100);
    EXPECT_EQ(Child(m, GM_EFFECT_CHILD_PERCENT), 0u);
}

TEST_F(GmEffectMonitorTest, ValueIconComesAndGoesWithItsValueAndNamesItsAgentForOthers) {
    // The tip depends on whose value it is: the controlled agent gets text 50499 with the number
    // alone, another agent gets text 50498.
    MakeControlled(ME);
    const u32 m = Monitor(0x400, ME);
    const u32 pets = Monitor(0x400, PET);
    Value(ME, 4);
    Value(PET, 9);
    const u32 icon = Child(m, GM_EFFECT_CHILD_VALUE);
    ASSERT_TRUE(icon);
    InTask([&] {
        Array<char16_t> text;
        FrameSendMsg(FrameGetChild(icon, GM_EFFECT_COUNTER_LABEL), CTL_TEXT_GET_TEXT, 0, reinterpret_cast<uptr>(&text));
        EXPECT_EQ(std::u16string(text.Data()), std::u16string(TextMakeArgs(4, TEXT_ARG_NUM1, 4u, TEXT_ARG_END)));
        EXPECT_EQ(clitest::DecodeCoded(GmEffectStatusTipOf(icon)), (clitest::Decoded{50499, {{1, 4}}}));
        // Compared by id and number rather than as a whole, because this text also carries the
        // agent's name.
        const clitest::Decoded other = clitest::DecodeCoded(GmEffectStatusTipOf(FrameGetChild(pets, GM_EFFECT_CHILD_VALUE)));
        EXPECT_EQ(other.id, 50498u);
        EXPECT_EQ(other.numbers, (std::vector<std::pair<u32, u32>>{{1, 9}}));
    });
    // A value of 0 removes the icon of that agent's monitor; the monitor of PET must keep its own.
    Value(ME, 0);
    EXPECT_EQ(Child(m, GM_EFFECT_CHILD_VALUE), 0u);
    EXPECT_TRUE(Child(pets, GM_EFFECT_CHILD_VALUE));
}

// The map's row is a copy that the test edits in place. The monitor isn't told about an edit, so
// Counters messages, even with unchanged zeros, make the icon work out its image and parts again.
TEST_F(GmEffectMonitorTest, MapStatusFollowsTheCountersAndTheMapsProgress) {
    g_around.fakeRow = true;
    g_around.map = 5;
    g_around.row = *ConstMissionGet(5);
    g_around.row.flags = 0x10000000;
    g_around.row.mapType = 3;
    const u32 m = Monitor(0x400, ME);
    Buff(ME, CASTER_A, 1912, 1, 301);
    const u32 icon = Child(m, GM_EFFECT_CHILD_MAP_STATUS);
    ASSERT_TRUE(icon);
    Counters(7, 0);  // B 7, A 0
    InTask([&] {
        EXPECT_EQ(clitest::DecodeCoded(GmEffectStatusTipOf(icon)), (clitest::Decoded{64879, {{1, 7}}}));
        EXPECT_EQ(CtlImageListGetIndex(FrameGetChild(icon, GM_EFFECT_STATUS_IMAGE)), 1);
        EXPECT_FALSE(FrameIsVisible(FrameGetChild(icon, GM_EFFECT_STATUS_LABEL)));
        const u32 bar = FrameGetChild(icon, GM_EFFECT_STATUS_BAR);
        EXPECT_TRUE(FrameIsVisible(bar));
        // The bar's maximum is A + B and its value B, so 0 and 7 fill it completely.
        EXPECT_EQ(CtlProgressGetMax(bar), 7u);
        EXPECT_EQ(CtlProgressGetValue(bar), 7u);
        // B alone replays the pop-in.
        EXPECT_TRUE(FrameGetChild(icon, GM_EFFECT_STATUS_FLOATER));
    });
    Counters(2, 3);
    InTask([&] {
        EXPECT_EQ(clitest::DecodeCoded(GmEffectStatusTipOf(icon)), (clitest::Decoded{64880, {{1, 2}}}));
        EXPECT_EQ(CtlImageListGetIndex(FrameGetChild(icon, GM_EFFECT_STATUS_IMAGE)), 0);  // A set: the state fails
        EXPECT_TRUE(FrameIsVisible(FrameGetChild(icon, GM_EFFECT_STATUS_LABEL)));
        // With A 3 and B 2 the maximum is 3 + 2 = 5, while the tip still names B.
        EXPECT_EQ(CtlProgressGetMax(FrameGetChild(icon, GM_EFFECT_STATUS_BAR)), 5u);
    });
    // A progress map of world 0: both of its bits.
    g_around.row.flags = 0;
    g_around.row.mapType = 5;
    g_around.row.worldId = 0;
    Counters(0, 0);
    InTask([&] {
        EXPECT_EQ(clitest::DecodeCoded(GmEffectStatusTipOf(icon)).id, 64877u);
        EXPECT_FALSE(FrameIsVisible(FrameGetChild(icon, GM_EFFECT_STATUS_BAR)));
    });
    // Reports progress bits for map 5. In world 0 the tip changes from 64877 to 64875 and the
    // image to cell 1.
    Deliver({150, 5, 4 | 1 | 2});
    Counters(0, 0);
    InTask([&] {
        EXPECT_EQ(clitest::DecodeCoded(GmEffectStatusTipOf(icon)).id, 64875u);
        EXPECT_EQ(CtlImageListGetIndex(FrameGetChild(icon, GM_EFFECT_STATUS_IMAGE)), 1);
    });
    g_around.row.worldId = 2;
    Deliver({150, 5, 4 | 1});
    Counters(0, 0);
    InTask([&] { EXPECT_EQ(clitest::DecodeCoded(GmEffectStatusTipOf(icon)).id, 64876u); });
    // No message follows this change: the tip is worked out from the row when it is asked for, so
    // it shows the new type at once.
    g_around.row.mapType = 3;
    InTask([&] { EXPECT_EQ(clitest::DecodeCoded(GmEffectStatusTipOf(icon)).id, 64878u); });
}

// Every map row of the table works out its status without the failed check.
TEST_F(GmEffectMonitorTest, EveryMapRowHasAStatus) {
    InTask([] {
        // Null brings back the game's own world, so the loop sees the real mission table and not
        // the test's row. g_world is installed again at the end of the pass.
        GmEffectSetWorldForTest(nullptr);
        u32 progressMaps = 0;
        for (u32 map = 0; map < CONST_MISSION_COUNT; ++map) {
            bool progress = false;
            GmEffectMapState(map, 0, &progress);
            progressMaps += progress ? 1 : 0;
            const clitest::Decoded tip = clitest::DecodeCoded(GmEffectMapStatusTip(map, 0, 0));
            // With both counters at 0 the tip has to be one of the four without a number; 64879
            // and 64880 belong to counters that were set.
            EXPECT_TRUE(tip.id >= 64875 && tip.id <= 64878) << map;
        }
        // Makes sure that the loop met at least one progress map, since otherwise that branch
        // would have passed without being run.
        EXPECT_GT(progressMaps, 0u);
        GmEffectSetWorldForTest(&g_world);
    });
}

// ---- Clicks ----

TEST_F(GmEffectMonitorTest, EffectClickSelectsTheLastSeenCasterThenCallsWithTheCallKey) {
    const u32 skill = SkillOfType(4);
    const u32 m = Monitor(0x400, ME);
    Buff(ME, CASTER_A, skill, 1, 401);
    Buff(ME, CASTER_B, skill, 2, 402);
    // The newer instance comes from caster B, but only A has a view, so the selection must pass
    // over B and settle on A.
    g_around.views = {CASTER_A};
    const u32 icon = Child(m, GM_EFFECT_CHILD_SKILL + skill);
    clitest::g_heard.clear();
    InTask([&] {
        Click(icon, 0);
        Click(icon, 1);
    });
    EXPECT_EQ(HeardOf(GM_UI_SELECT_AGENT), (std::vector<clitest::Heard>{{GM_UI_SELECT_AGENT, false, {6, CASTER_A}},
                                                                         {GM_UI_SELECT_AGENT, false, {7, CASTER_A}}}));
    // The clicks so far should send no call; waiting for the marker first means that a call on its
    // way would be in the count.
    Sync();
    const u32 calls = server.CountOf(38);
    EXPECT_EQ(calls, 0u);
    g_around.callKey = true;
    // With no caster in view there is nobody to select, yet the call key still sends the call,
    // naming the agent and the skill.
    g_around.views = {};
    clitest::g_heard.clear();
    InTask([&] { Click(icon, 0); });
    EXPECT_TRUE(HeardOf(GM_UI_SELECT_AGENT).empty());
    EXPECT_EQ(Sent(38, calls + 1), (Words{38, ME, skill}));
    // Skill 2854 calls its target instead.
    Buff(ME, CASTER_A, 2854, 1, 403);
    const u32 marks = server.CountOf(39);
    InTask([&] { Click(FrameGetChild(m, GM_EFFECT_CHILD_SKILL + 2854), 0); });
    EXPECT_EQ(Sent(39, marks + 1), (Words{39, 8, ME}));
}

// An upkeep icon stands for a single buff, so its requests carry the buff id 501, whereas effect
// icons name the skill.
TEST_F(GmEffectMonitorTest, UpkeepClickDropsWithTheModifierElseSelectsAndCalls) {
    MakeControlled(ME);
    const u32 up = Monitor(0xC00, ME);
    Upkeep(PET, ME, 12, 501);
    const u32 icon = Child(up, GM_EFFECT_CHILD_BUFF + 501);
    ASSERT_TRUE(icon);
    // Both counts are taken before the first click, so the last check shows that the plain clicks
    // and the call sent no second drop.
    const u32 drops = server.CountOf(45), calls = server.CountOf(37);
    InTask([&] { Click(icon, 1); });
    EXPECT_EQ(Sent(45, drops + 1), (Words{45, 501}));
    InTask([&] { Click(icon, 0); });  // the target is not seen: nothing
    EXPECT_TRUE(g_around.selected.empty());
    g_around.views = {PET};
    InTask([&] { Click(icon, 0); });
    EXPECT_EQ(g_around.selected, Words{PET});
    g_around.callKey = true;
    InTask([&] { Click(icon, 0); });
    EXPECT_EQ(Sent(37, calls + 1), (Words{37, ME, 501}));
    EXPECT_EQ(server.CountOf(45), drops + 1);
    // Its removal takes the icon; another agent's removal of the same id does not.
    Deliver({64, PET, 501});
    EXPECT_TRUE(Child(up, GM_EFFECT_CHILD_BUFF + 501));
    Deliver({64, ME, 501});
    EXPECT_EQ(Child(up, GM_EFFECT_CHILD_BUFF + 501), 0u);
}

// Each status icon sends the same message 39 with its own kind and the agent: 4 for the map
// status, 6 for the value, 7 for the percentage. The skill icon joins afterwards so that the
// tooltip check covers both sorts of icon.
TEST_F(GmEffectMonitorTest, StatusIconsCallTheirKindsAndFlagFiftyOneTakesEveryTooltip) {
    const u32 skill = SkillOfType(4);
    g_around.map = 3;
    const u32 m = Monitor(0x400, ME);
    Buff(ME, CASTER_A, 1912, 1, 601);
    Value(ME, 2);
    Morale(ME, 90);
    Buff(ME, CASTER_A, skill, 1, 602);
    g_around.callKey = true;
    const u32 before = server.CountOf(39);
    InTask([&] {
        // The clicks run in this order within one pass, and the comparison below relies on the
        // messages arriving in the same order.
        for (u32 id : {GM_EFFECT_CHILD_MAP_STATUS, GM_EFFECT_CHILD_VALUE, GM_EFFECT_CHILD_PERCENT})
            Click(FrameGetChild(m, id), 0);
    });
    ASSERT_TRUE(PeerGot(39, before + 3));
    std::vector<Words> calls;
    for (const LocalPeerMessage& msg : server.Messages())
        if (msg.code == 39) calls.push_back(WordsOf(msg));
    ASSERT_GE(calls.size(), 3u);
    // The server keeps all messages it received, so the last three of this code are the ones from
    // the clicks.
    const std::vector<Words> last(calls.end() - 3, calls.end());
    EXPECT_EQ(last, (std::vector<Words>{{39, 4, ME}, {39, 6, ME}, {39, 7, ME}}));
    const Words ids = Order(m);
    ASSERT_EQ(ids.size(), 4u);
    auto tips = [&] {
        u32 n = 0;
        InTask([&] {
            for (u32 id : ids) n += FrameHasTooltip(FrameGetChild(m, id)) ? 1 : 0;
        });
        return n;
    };
    EXPECT_EQ(tips(), 4u);
    // The preferences run without their frame services here: the change is announced as they would.
    auto setFlag = [](i32 value) {
        // Setting the flag and broadcasting the change happen in the same pass. Existing icons
        // must lose their tooltips on the broadcast and get them back when the flag is cleared.
        InTask([value] {
            PrSetFlag(GM_EFFECT_PREF_NO_TIPS, value);
            const PrMessageArgs args = {GM_EFFECT_PREF_NO_TIPS, static_cast<uptr>(value)};
            FrameBroadcast(PR_MSG_FLAG_CHANGED, reinterpret_cast<uptr>(&args), 0);
        });
    };
    setFlag(1);
    EXPECT_EQ(tips(), 0u);
    setFlag(0);
    EXPECT_EQ(tips(), 4u);
}

// ---- Pop-in ----

TEST_F(GmEffectMonitorTest, PopInHidesTheImageUntilTheFloaterEnds) {
    // Monitor style 0x1400 gives its icons style 0x700, the one with the lower peak in the floater
    // tests.
    const u32 skill = SkillOfType(4);
    const u32 m = Monitor(0x1400, ME);
    InTask([&] {
        BuffTargetAdd(ME, CASTER_A, skill, 1, 701);
        const u32 icon = FrameGetChild(m, GM_EFFECT_CHILD_SKILL + skill);
        ASSERT_TRUE(icon);
        EXPECT_TRUE(FrameTestStyle(icon, 0x700) == 0x700);
        const u32 image = FrameGetChild(icon, GM_EFFECT_ICON_IMAGE);
        const u32 floater = FrameGetChild(icon, GM_EFFECT_ICON_FLOATER);
        ASSERT_TRUE(floater);
        // The image stays hidden while the floater shows the growing picture, as otherwise both
        // would be seen together.
        EXPECT_FALSE(FrameIsVisible(image));
        // 0.6 s runs past the end of the floater's tracks. Its finish notification makes the icon
        // destroy it and show the image within this same delivery, so the floater's id is stale on
        // the next line.
        const float record[2] = {0.6f, 0.6f};
        FrameDeliver(&FrameFromId(floater)->msg, FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(record), 0);
        EXPECT_FALSE(FrameIsValid(floater));
        EXPECT_TRUE(FrameIsVisible(image));
    });
}

}  // namespace gm_effect_monitor_test
