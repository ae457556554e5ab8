// The damage monitor: damage messages as the character views broadcast them, frame steps given by
// hand, and the world it reads (help guide, observing, the character's health, the mouse) set here.
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Client/Char/tests/CharCliPeerFixture.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Frame/FrParts.h"
#include "Game/Skill/GmDmgMonitor.h"
#include "Game/Skill/GmEffectFloater.h"
#include "Game/Skill/GmSkill.h"
#include "Text/ConstSkill.h"
#include "Text/tests/TextCacheTestFiles.h"
#include "Ui/Controls/UiCtl.h"

namespace gm_dmg_monitor_test {

constexpr u32 STRINGS = 64;

// Accepts only a record that a lookup by its own id finds again. This leaves out records with id 0
// and records whose id leads to another one.
bool Named(const ConstSkill& s) {
    return s.skillId && ConstSkillFind(s.skillId) == &s;
}

// The surroundings as the monitor sees them. The callbacks in WORLD read these fields at each
// call, so a test can change them while entries are showing.
struct Around {
    std::vector<u32> noted;
    bool observing = false;
    u32 health = 0;
    u32 mouse = 0;
};
Around g_around;

const GmDmgMonitorWorld WORLD = {
    [](u32 skill) { g_around.noted.push_back(skill); },
    [] { return g_around.observing; },
    [] { return g_around.health; },
    [] { return g_around.mouse; },
};

// Frame calls run inside InTask, or Read when a value is wanted back. Tests look at the monitor
// only through these helpers.
class GmDmgMonitorTest : public charpeer::CharPeerTest {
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
            GmDmgMonitorSetWorldForTest(&WORLD);
            // The width of 1280 decides which half of the screen a monitor counts as being on.
            FrameSetScreenSize(1280, 1024);
            FrameRelayoutAll();
            FrameLayoutPass();
        });
        m_skillA = charpeer::FindSkill(Named);
        // The tests need three different skills, so each search is given the one found before.
        m_skillB = charpeer::FindSkill(Named, m_skillA);
        m_skillC = charpeer::FindSkill(Named, m_skillB);
        ASSERT_TRUE(m_skillA && m_skillB && m_skillC);
    }
    void TearDown() override {
        InTask([this] {
            // The id is 0 or no longer valid if no monitor was made or a test has already
            // destroyed it.
            if (FrameIsValid(m_monitor)) FrameDestroy(m_monitor);
            GmDmgMonitorSetWorldForTest(nullptr);
            UiIconOverlaysRelease();
            UiIconCachesClear();
        });
        RunTask(17);
        charpeer::CharPeerTest::TearDown();
        while (GmCtlSkImageCacheUses()) GmCtlSkImageCacheClose();
        delete m_files;
    }

    // A monitor with room for `entries` entries at x.
    void Make(u32 entries, float x = 40) {
        InTask([&] {
            m_monitor = FrameCreate(0, 0, 14, GmDmgMonitorProc, 0, nullptr);
            // The height of one row: with a text height of 16 it is 16 / 2 + 32 = 40, so two
            // entries give a monitor 81 high. The extra 1 keeps rounding from losing the last full
            // row.
            m_per = FrameGetTextHeight(m_monitor) / 2 + 32;
            const float pos[2] = {x, 300}, size[2] = {240, m_per * static_cast<float>(entries) + 1};
            FrameSetRect(m_monitor, pos, size);
            FrameLayoutPass();
        });
    }
    // Position and width are those of a default Make, so only the height changes; the layout pass
    // makes the monitor react to it.
    void Resize(float height) {
        InTask([&] {
            const float pos[2] = {40, 300}, size[2] = {240, height};
            FrameSetRect(m_monitor, pos, size);
            FrameLayoutPass();
        });
    }
    // Damage comes first in the record, then the skill. It is broadcast, so every living monitor
    // hears it.
    void Hit(u32 damage, u32 skill) {
        const u32 record[2] = {damage, skill};
        InTask([&] {
            FrameBroadcast(GM_UI_DAMAGE_TAKEN, reinterpret_cast<uptr>(record), 0);
            FrameLayoutPass();
        });
    }
    // One drawn frame of dt seconds: the entries age, then the fades run.
    void Frame(float dt) {
        InTask([&] {
            FrameBroadcastDeliver(FRAME_MSG_DRAW_BEGIN, reinterpret_cast<uptr>(&dt), 0);
            FrContentUpdate(dt);
        });
    }
    // The sum of the steps is subject to rounding and may take one step more than expected, so
    // tests keep a distance from the moment an entry goes.
    void Frames(float seconds, float dt = 0.05f) {
        for (float t = 0; t < seconds; t += dt) Frame(dt);
    }
    u32 List() {
        return Read<u32>([&] { return FrameGetChild(m_monitor, GM_DMGMONITOR_LIST); });
    }
    // Walks the list from its first entry, using the id of each to find the next, until the frame
    // comes back as 0. An empty list gives an empty vector, and the order is that of the list.
    std::vector<u32> Entries() {
        std::vector<u32> frames;
        InTask([&] {
            const u32 list = FrameGetChild(m_monitor, GM_DMGMONITOR_LIST);
            u32 frame = 0, id = 0;
            CtlFrameListWalk(list, CTL_FRAMELIST_WALK_FIRST, 0, &frame, &id);
            while (frame) {
                frames.push_back(frame);
                CtlFrameListWalk(list, CTL_FRAMELIST_WALK_NEXT, id, &frame, &id);
            }
        });
        return frames;
    }
    GmDmgEntryState State(u32 entry) {
        return Read<GmDmgEntryState>([&] { return GmDmgEntryStateOf(entry); });
    }
    bool CountShown(u32 entry) {
        return Read<bool>([&] { return FrameIsVisible(FrameGetChild(entry, GM_DMGENTRY_COUNT)); });
    }

    u32 m_monitor = 0;
    float m_per = 0;
    u32 m_skillA = 0, m_skillB = 0, m_skillC = 0;
    MemFiles* m_files = nullptr;
};

TEST(GmDmgMonitorCapacity, KeepsOneMoreThanTheFullRowsOfTheHeight) {
    struct Case {
        float height, text;
        u32 keep;
    };
    // The row heights are 16 / 2 + 32 = 40 and, without text, 32. So 39.9 holds no full row and
    // keeps 1, 120 holds three and keeps 4, and 100 / 32 also holds three and keeps 4.
    for (const Case& c :
         {Case{0, 16, 1}, Case{39.9f, 16, 1}, Case{40, 16, 2}, Case{120, 16, 4}, Case{100, 0, 4}})
        EXPECT_EQ(GmDmgMonitorCapacity(c.height, c.text), c.keep) << c.height << " " << c.text;
}

TEST_F(GmDmgMonitorTest, HitsOfOneSkillShareAnEntryAndAFadedEntryIsReusedAfresh) {
    Make(4);
    Hit(10, m_skillA);
    Frames(1);
    Hit(20, m_skillA);
    Hit(30, m_skillA);
    std::vector<u32> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    GmDmgEntryState s = State(entries[0]);
    EXPECT_EQ(s.count, 3u);
    EXPECT_EQ(s.damage, 60u);
    EXPECT_EQ(s.skill, m_skillA);
    EXPECT_FLOAT_EQ(s.elapsed, 0);  // each hit sets it up again
    EXPECT_TRUE(CountShown(entries[0]));
    // The skill is reported once for every hit, not once for every entry.
    EXPECT_EQ(g_around.noted, (std::vector<u32>{m_skillA, m_skillA, m_skillA}));
    // The icon is a floater that pops over 2.25 s.
    InTask([&] {
        const u32 icon = FrameGetChild(entries[0], GM_DMGENTRY_ICON);
        // Inside the lambda a failed ASSERT leaves only the lambda; the test itself goes on.
        ASSERT_TRUE(icon);
        EXPECT_FLOAT_EQ(GmEffectFloaterStateOf(icon).duration, 2.25f);
    });

    // Timed from the last hit, which set the age back to 0: still there after 4.7 s, gone by about
    // 5.2 s.
    Frames(4.7f);
    EXPECT_EQ(State(entries[0]).skill, m_skillA);
    Frames(0.5f);
    // Skill 0 marks an entry as free. Its frame stays in the list, and the next hit takes that
    // same frame.
    EXPECT_EQ(State(entries[0]).skill, 0u);
    Hit(5, m_skillB);
    ASSERT_EQ(Entries(), entries);
    s = State(entries[0]);
    EXPECT_EQ(s.count, 1u);
    EXPECT_EQ(s.damage, 5u);
    EXPECT_EQ(s.skill, m_skillB);
    // The count is hidden for a single hit, and the opacity lost in the fade must be back at 1.
    EXPECT_FALSE(CountShown(entries[0]));
    EXPECT_FLOAT_EQ(Read<float>([&] { return FrameGetOpacity(entries[0]); }), 1.0f);
}

TEST_F(GmDmgMonitorTest, WithRoomForTwoAThirdSkillTakesTheLongestAgedEntry) {
    Make(2);
    Hit(1, m_skillA);
    Frames(1);
    Hit(2, m_skillB);
    Frames(1);
    // Still showing, both: the older one goes.
    Hit(3, m_skillC);
    const std::vector<u32> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    // By now the first entry is about 2 s old and the second about 1 s. The new skill takes over
    // the older one in its place in the list, with its own damage of 3 and not a sum with the
    // earlier 1.
    EXPECT_EQ(State(entries[0]).skill, m_skillC);
    EXPECT_EQ(State(entries[0]).damage, 3u);
    EXPECT_EQ(State(entries[1]).skill, m_skillB);
}

TEST_F(GmDmgMonitorTest, NoSkillOrAnUnknownSkillAddsNothing) {
    Make(4);
    LogCapture log;
    Hit(50, 0);
    // 0xFFFFFF is the 16777215 looked for in the log. Neither hit may make an entry or report a
    // skill.
    Hit(50, 0xFFFFFFu);
    EXPECT_TRUE(Entries().empty());
    EXPECT_TRUE(g_around.noted.empty());
    EXPECT_NE(log.All().find(u"2 GmDmgMonitor: damage from skill 16777215"), std::u16string::npos)
        << std::string(log.All().begin(), log.All().end());
}

TEST_F(GmDmgMonitorTest, SumsSaturate) {
    Make(4);
    Hit(0xFFFFFFF0u, m_skillA);
    // A plain 32-bit addition would wrap round to 0xF0, that is 240.
    Hit(0x100, m_skillA);
    const std::vector<u32> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(State(entries[0]).damage, 0xFFFFFFFFu);
}

TEST_F(GmDmgMonitorTest, EntriesStayWhileTheCharacterIsDownUnlessObservingAndWhileTheIconIsUnderTheMouse) {
    Make(4);
    Hit(1, m_skillA);
    const u32 entry = Entries().at(0);
    g_around.health = GM_DMG_HEALTH_DOWN;
    Frames(6);
    EXPECT_EQ(State(entry).skill, m_skillA);
    // The age keeps counting while the entry is held. Once the reason for holding it ends, the
    // entry is already past its time and is gone within the next half second.
    EXPECT_GT(State(entry).elapsed, 5.9f);
    g_around.observing = true;
    Frames(0.5f);
    EXPECT_EQ(State(entry).skill, 0u);

    // Clears the health and observing values, so that in the second part only the mouse can hold
    // the entry.
    g_around = Around{};
    Hit(1, m_skillB);
    // The icon is looked up again after the new hit, since the entry now shows another skill.
    g_around.mouse = Read<u32>([&] { return FrameGetChild(entry, GM_DMGENTRY_ICON); });
    Frames(6);
    EXPECT_EQ(State(entry).skill, m_skillB);
    g_around.mouse = 0;
    Frames(0.5f);
    EXPECT_EQ(State(entry).skill, 0u);
}

TEST_F(GmDmgMonitorTest, AShrunkMonitorDropsTheLastEntries) {
    Make(4);
    for (u32 skill : {m_skillA, m_skillB, m_skillC}) Hit(1, skill);
    std::vector<u32> entries = Entries();
    ASSERT_EQ(entries.size(), 3u);
    // One and a half rows hold one full row, and one more is kept: 2 entries, the first two in
    // list order.
    Resize(m_per * 1.5f);
    EXPECT_EQ(Entries(), (std::vector<u32>{entries[0], entries[1]}));
}

TEST_F(GmDmgMonitorTest, EntriesTakeTheSideOfTheScreenTheListLiesOn) {
    // The monitor is 240 wide, so its middle is at 1220 here and at 160 in the second case, on
    // either side of 640.
    Make(4, 1100);
    Hit(1, m_skillA);
    EXPECT_TRUE(State(Entries().at(0)).right);
    // The first monitor has to go before the next Make overwrites m_monitor; it would otherwise
    // hear the second hit too, and TearDown could not find it.
    InTask([&] { FrameDestroy(m_monitor); });
    Make(4, 40);
    Hit(1, m_skillA);
    EXPECT_FALSE(State(Entries().at(0)).right);
}

}  // namespace gm_dmg_monitor_test
