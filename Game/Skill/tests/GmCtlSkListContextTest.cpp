// The skill list context against the character module fed by the local peer's game server on
// 127.0.0.1: the default rule, toggles and their broadcasts, the slots of the controlled character
// and the active heroes, the attribute refresh as the game view's rows call it, the reset, and the
// agents without a slot that UI messages may name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Client/Char/tests/CharCliPeerFixture.h"
#include "Game/Skill/GmCtlSkListContext.h"
#include "Game/View/GmApi.h"
#include "Os/tests/ExeTestReport.h"

namespace gmctl_sklist_context_test {

EXE_TEST_DATA_DIR_ENVIRONMENT();

using clitest::Heard;

constexpr u32 OWN = 30;           // the controlled character
constexpr u32 HERO = 4, HERO_AGENT = 60;
constexpr u32 FAR_HERO = 40, FAR_HERO_AGENT = 61;  // a hero id past the slots
constexpr u32 STRANGER = 99;      // a pet, a minion, a hero not yet active
constexpr u32 DECK = GM_SKLIST_CONTEXT_DECK;

// Every open deck builder list hears the change; two stand for them.
std::vector<std::vector<u32>> g_listHeard[2];
u32 ListProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == GM_UI_SKLIST_STATE && value) {
        const auto* m = reinterpret_cast<const GmSkListStateMsg*>(value);
        g_listHeard[FrameGetUserData(msg->frameId)].push_back({m->agent, m->contextKey, m->mode, m->groupKey, m->state});
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

// The game view's rows: the character module's attribute messages refresh one attribute.
u32 ViewRowsProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == 0x1000002D && value) {
        const u32* w = reinterpret_cast<const u32*>(value);
        GmSkListContextRefreshAttribute(w[0], w[1]);
        return 0;
    }
    if (msg->code == 0x10000030 && value) {
        const auto* m = reinterpret_cast<const CharCliAttribChangedMsg*>(value);
        if (m->attribute) GmSkListContextRefreshAttribute(m->agent, m->attribute->id);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

class GmSkListContextTest : public charpeer::CharPeerTest {
protected:
    std::map<u32, u32> PayloadWords() override {
        std::map<u32, u32> words = charpeer::CharPeerTest::PayloadWords();
        words[GM_UI_SKLIST_STATE] = 5;
        return words;
    }
    void SetUp() override {
        charpeer::CharPeerTest::SetUp();
        MakeControlled(OWN);
        Deliver({115, HERO, 12, 1, 2, 0xC, 0xD, 5, 0});
        Deliver({114, HERO, HERO_AGENT, 500, 1});
        Deliver({115, FAR_HERO, 12, 1, 2, 0xC, 0xD, 5, 0});
        Deliver({114, FAR_HERO, FAR_HERO_AGENT, 501, 1});
        ASSERT_TRUE(Read<bool>([] { return CharCliHeroFindByAgent(HERO_AGENT) && CharCliHeroFindByAgent(FAR_HERO_AGENT); }));
        ASSERT_EQ(Read<u32>([] { return CharCliGetControlledAgentId(); }), OWN);
        for (auto& l : g_listHeard) l.clear();
        InTask([] {
            GmSkListContextReset();
            for (uptr i = 0; i < 2; ++i) {
                const u32 f = FrameCreate(0, 0, 0, ListProc, 0, nullptr);
                FrameSetUserData(f, i);
                FrameSubscribe(f, GM_UI_SKLIST_STATE);
            }
        });
        clitest::g_heard.clear();
    }
    void TearDown() override {
        InTask([] { GmSkListContextReset(); });
        charpeer::CharPeerTest::TearDown();
    }
    // The view's rows follow the character module from here on.
    void FollowAttributes() {
        InTask([] {
            const u32 f = FrameCreate(0, 0, 0, ViewRowsProc, 0, nullptr);
            FrameSubscribe(f, 0x1000002D);
            FrameSubscribe(f, 0x10000030);
        });
    }
    void Attributes(u32 agent) { Deliver({56, agent, 100, 200}); }
    void Points(u32 agent, u32 attribute, u32 base) { Deliver({60, agent, attribute, base, base}); }

    static u32 State(u32 agent, u32 context, u32 mode, u32 group) {
        u32 s = 0;
        InTask([&] { s = GmSkListContextGetState(agent, context, mode, group); });
        return s;
    }
    static void Toggle(u32 agent, u32 context, u32 mode, u32 group) {
        InTask([&] { GmSkListContextToggle(agent, context, mode, group); });
    }
    static u32 Records(u32 slot) {
        u32 n = 0;
        InTask([&] { n = GmSkListContextRecordCount(slot); });
        return n;
    }
    static i32 Stored(u32 slot, u32 context, u32 mode, u32 group) {
        i32 s = 0;
        InTask([&] { s = GmSkListContextStoredState(slot, context, mode, group); });
        return s;
    }
    static std::vector<u32> Words(u32 slot) {
        std::vector<u32> w(4);
        InTask([&] { w.resize(GmSkListContextAttributeWords(slot, w.data(), 4)); });
        return w;
    }
    std::vector<std::vector<u32>> Broadcasts() {
        std::vector<std::vector<u32>> out;
        for (const Heard& h : HeardOf(GM_UI_SKLIST_STATE)) out.push_back(h.words);
        return out;
    }
    static u32 SlotOf(u32 agent) {
        u32 s = 0;
        InTask([&] { s = GmSkListContextSlotOf(agent); });
        return s;
    }
};

TEST_F(GmSkListContextTest, AKeyNeverToggledAnswersTheDefaultAndStoresNothing) {
    struct Case {
        u32 agent, context, mode, group, state;
    };
    const Case cases[] = {
        // Only the deck builder's attribute groups start collapsed.
        {OWN, DECK, 0, 0, 0},
        {OWN, DECK, 0, 50, 0},
        {OWN, DECK, 0, 51, 1},
        {OWN, DECK, 1, 5, 1},
        {OWN, GM_SKLIST_CONTEXT_CAPTURE, 0, 5, 1},
        {OWN, GM_SKLIST_CONTEXT_VENDOR_B, 0, 5, 1},
        {HERO_AGENT, DECK, 0, 7, 0},
        {HERO_AGENT, GM_SKLIST_CONTEXT_TOME, 7, 0x20005, 1},
        // Agent 0 and context key 5 read as expanded.
        {0, DECK, 0, 5, 1},
        {OWN, GM_SKLIST_CONTEXT_NONE, 0, 5, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(State(c.agent, c.context, c.mode, c.group), c.state) << c.agent << " " << c.context << " " << c.group;
    EXPECT_EQ(Records(0), 0u);
    EXPECT_EQ(Records(HERO + 1), 0u);
    EXPECT_TRUE(Broadcasts().empty());
}

TEST_F(GmSkListContextTest, TwoTogglesLeaveARecordWithTheDefaultStateAndBroadcastTwice) {
    Toggle(OWN, DECK, 0, 7);
    EXPECT_EQ(State(OWN, DECK, 0, 7), 1u);
    Toggle(OWN, DECK, 0, 7);
    EXPECT_EQ(State(OWN, DECK, 0, 7), 0u);
    EXPECT_EQ(Records(0), 1u);
    EXPECT_EQ(Stored(0, DECK, 0, 7), 0);
    const std::vector<std::vector<u32>> both = {{OWN, DECK, 0, 7, 1}, {OWN, DECK, 0, 7, 0}};
    EXPECT_EQ(Broadcasts(), both);
    EXPECT_EQ(g_listHeard[0], both);
    EXPECT_EQ(g_listHeard[1], both);
}

TEST_F(GmSkListContextTest, KeysApartInAnyOfTheirTwelveBytesAreApartRecords) {
    // Group keys of the grouping modes: attributes, 0x10000 + adrenaline, 0x20000 + energy, whole
    // milliseconds; the same group key under each context key and mode.
    const u32 groups[] = {5, 0x10005, 0x20005, 0x05000005, 750};
    u32 toggled = 0;
    for (u32 context = 0; context < GM_SKLIST_CONTEXT_KEYS; ++context)
        for (u32 mode = 0; mode < GM_SKLIST_CONTEXT_MODES; ++mode)
            for (const u32 g : groups)
                if ((context + mode + g) % 3 == 0) {
                    Toggle(HERO_AGENT, context, mode, g);
                    ++toggled;
                }
    EXPECT_EQ(Records(HERO + 1), toggled);
    EXPECT_GT(toggled, 30u);  // enough records to make the table grow past its first buckets
    for (u32 context = 0; context < GM_SKLIST_CONTEXT_KEYS; ++context)
        for (u32 mode = 0; mode < GM_SKLIST_CONTEXT_MODES; ++mode)
            for (const u32 g : groups) {
                const bool flipped = (context + mode + g) % 3 == 0;
                const u32 def = context == DECK && mode == 0 && g <= 50 ? 0 : 1;
                EXPECT_EQ(State(HERO_AGENT, context, mode, g), flipped ? 1 - def : def) << context << " " << mode << " " << g;
            }
    // The controlled character's slot is apart from the hero's.
    EXPECT_EQ(Records(0), 0u);
    EXPECT_EQ(State(OWN, DECK, 0, 5), 0u);
}

TEST_F(GmSkListContextTest, TheControlledCharacterAndActiveHeroesHaveSlots) {
    EXPECT_EQ(SlotOf(OWN), 0u);
    EXPECT_EQ(SlotOf(HERO_AGENT), HERO + 1);
    EXPECT_EQ(SlotOf(FAR_HERO_AGENT), GM_SKLIST_NO_SLOT);
    EXPECT_EQ(SlotOf(STRANGER), GM_SKLIST_NO_SLOT);
    EXPECT_EQ(SlotOf(0), GM_SKLIST_NO_SLOT);
}

TEST_F(GmSkListContextTest, GainingPointsExpandsTheAttributeGroupInEveryOpenListAndLosingThemCollapsesIt) {
    FollowAttributes();
    Attributes(OWN);
    Points(OWN, 12, 3);
    EXPECT_EQ(State(OWN, DECK, 0, 12), 1u);
    const std::vector<std::vector<u32>> gained = {{OWN, DECK, 0, 12, 1}};
    // Both lists heard it while the server's message was handled.
    EXPECT_EQ(g_listHeard[0], gained);
    EXPECT_EQ(g_listHeard[1], gained);
    EXPECT_EQ(Words(0), std::vector<u32>({1u << 12}));
    Points(OWN, 40, 1);
    EXPECT_EQ(Words(0), std::vector<u32>({1u << 12, 1u << 8}));
    // More points in a group already expanded change nothing.
    Points(OWN, 12, 5);
    EXPECT_EQ(Broadcasts().size(), 2u);
    // Losing them collapses it; the bit set drops its trailing zero words.
    Points(OWN, 40, 0);
    EXPECT_EQ(State(OWN, DECK, 0, 40), 0u);
    EXPECT_EQ(Words(0), std::vector<u32>({1u << 12}));
    Points(OWN, 12, 0);
    EXPECT_EQ(State(OWN, DECK, 0, 12), 0u);
    EXPECT_TRUE(Words(0).empty());
    EXPECT_EQ(Broadcasts(), (std::vector<std::vector<u32>>{
                                {OWN, DECK, 0, 12, 1}, {OWN, DECK, 0, 40, 1}, {OWN, DECK, 0, 40, 0}, {OWN, DECK, 0, 12, 0}}));
    EXPECT_EQ(g_listHeard[1].size(), 4u);
    // Another agent's groups and the other modes stay.
    EXPECT_EQ(State(HERO_AGENT, DECK, 0, 12), 0u);
    EXPECT_EQ(Records(HERO + 1), 0u);
}

TEST_F(GmSkListContextTest, SettingTheStoredStateAgainBroadcastsNothing) {
    FollowAttributes();
    Attributes(HERO_AGENT);
    // The player expands the group first; the points then arrive for a group already expanded.
    Toggle(HERO_AGENT, DECK, 0, 9);
    Points(HERO_AGENT, 9, 2);
    EXPECT_EQ(Broadcasts(), (std::vector<std::vector<u32>>{{HERO_AGENT, DECK, 0, 9, 1}}));
    EXPECT_EQ(Words(HERO + 1), std::vector<u32>({1u << 9}));
    // A refresh that finds every bit as it is changes nothing.
    InTask([] { GmSkListContextRefreshAll(); });
    EXPECT_EQ(Broadcasts().size(), 1u);
}

TEST_F(GmSkListContextTest, RefreshAllTakesTheControlledCharacterThenTheHeroesFromTheLastAttributeDown) {
    Attributes(OWN);
    Attributes(HERO_AGENT);
    Points(OWN, 5, 1);
    Points(OWN, 20, 1);
    Points(HERO_AGENT, 7, 4);
    // Nothing follows the character module yet: the context knows nothing of these points.
    EXPECT_TRUE(Broadcasts().empty());
    InTask([] { GmSkListContextRefreshAll(); });
    EXPECT_EQ(Broadcasts(), (std::vector<std::vector<u32>>{
                                {OWN, DECK, 0, 20, 1}, {OWN, DECK, 0, 5, 1}, {HERO_AGENT, DECK, 0, 7, 1}}));
    clitest::g_heard.clear();
    InTask([] { GmSkListContextRefreshAgent(HERO_AGENT); });
    EXPECT_TRUE(Broadcasts().empty());
}

TEST_F(GmSkListContextTest, ResetEmptiesEverySlotAndTheContextsResetCallsIt) {
    Attributes(OWN);
    Points(OWN, 3, 1);
    InTask([] {
        GmSkListContextRefreshAll();
        GmSkListContextToggle(HERO_AGENT, GM_SKLIST_CONTEXT_TOME, 2, 0x20005);
    });
    ASSERT_EQ(Records(0), 1u);
    ASSERT_EQ(Records(HERO + 1), 1u);
    InTask([] { GmSkListContextReset(); });
    EXPECT_EQ(Records(0), 0u);
    EXPECT_EQ(Records(HERO + 1), 0u);
    EXPECT_TRUE(Words(0).empty());
    EXPECT_EQ(State(OWN, DECK, 0, 3), 0u);
    EXPECT_EQ(State(HERO_AGENT, GM_SKLIST_CONTEXT_TOME, 2, 0x20005), 1u);
    // Through the in-game contexts; their destruction leaves the store as it is.
    InTask([] {
        const bool made = !GmContextExists();
        if (made) GmContextCreate();
        GmSkListContextToggle(OWN, DECK, 0, 3);
        EXPECT_EQ(GmSkListContextRecordCount(0), 1u);
        GmContextsReset();
        EXPECT_EQ(GmSkListContextRecordCount(0), 0u);
        GmSkListContextToggle(OWN, DECK, 0, 3);
        if (made) GmContextsDestroy();
        EXPECT_EQ(GmSkListContextRecordCount(0), 1u);
    });
}

TEST_F(GmSkListContextTest, AgentsWithoutASlotAnswerTheDefaultChangeNothingAndAreLogged) {
    FollowAttributes();
    Attributes(STRANGER);
    Attributes(FAR_HERO_AGENT);
    LogCapture log;
    // A pet's or minion's attribute messages reach the view too: no slot, nothing to follow.
    Points(STRANGER, 12, 3);
    Points(FAR_HERO_AGENT, 12, 3);
    EXPECT_EQ(log.Take(), u"");
    EXPECT_EQ(State(STRANGER, DECK, 0, 12), 0u);
    EXPECT_EQ(State(STRANGER, GM_SKLIST_CONTEXT_CAPTURE, 0, 12), 1u);
    Toggle(STRANGER, DECK, 0, 12);
    Toggle(FAR_HERO_AGENT, DECK, 0, 12);
    InTask([] {
        GmSkListContextRefreshAgent(STRANGER);
        GmSkListContextRefreshAgent(0);
        // The character module announces attribute records for any agent the server names, 0 too.
        GmSkListContextRefreshAttribute(0, 12);
        GmSkListContextRefreshAttribute(OWN, 51);
    });
    EXPECT_EQ(log.Take(),
              u"1 GmSkListContext: state of group 12 (context 1, mode 0) for agent 99, which has no slot; the default\n"
              u"1 GmSkListContext: state of group 12 (context 0, mode 0) for agent 99, which has no slot; the default\n"
              u"1 GmSkListContext: toggle of group 12 (context 1, mode 0) for agent 99, which has no slot; nothing changes\n"
              u"1 GmSkListContext: toggle of group 12 (context 1, mode 0) for agent 61, which has no slot; nothing changes\n"
              u"1 GmSkListContext: refresh of agent 99, which has no slot; nothing changes\n"
              u"1 GmSkListContext: refresh of agent 0, which has no slot; nothing changes\n"
              u"1 GmSkListContext: attribute 12 of agent 0; nothing changes\n"
              u"1 GmSkListContext: attribute 51 of agent 30 is past 50; nothing changes\n");
    EXPECT_TRUE(Broadcasts().empty());
    for (u32 slot = 0; slot < GM_SKLIST_CONTEXT_SLOTS; ++slot) EXPECT_EQ(Records(slot), 0u) << slot;
    // An agent with a slot whose attributes have not come in has none.
    InTask([] { GmSkListContextRefreshAgent(HERO_AGENT); });
    EXPECT_TRUE(Words(HERO + 1).empty());
    EXPECT_EQ(log.Take(), u"");
    EXPECT_TRUE(Broadcasts().empty());
}

}  // namespace gmctl_sklist_context_test
