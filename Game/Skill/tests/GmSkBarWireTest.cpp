// The skill bar over the character module fed by the local peer's game server on 127.0.0.1: skills
// placed from a list, swaps, clicks, drags off the bar and slot uses, each read as the request the
// peer decodes. The mission module is not started here: the instance type and the call key's test are
// the test's own answers, given to the bar and to the character module alike.
#include <cstring>

#include "Client/Char/tests/CharCliPeerFixture.h"
#include "Client/Chat/CtApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Game/GmKeys.h"
#include "Game/Skill/GmSkBar.h"
#include "Game/Skill/GmSkill.h"

namespace gmskbar_wire_test {

using charpeer::FindSkill;

constexpr u32 SBW_OWN = 30;          // the controlled character
constexpr u32 SBW_HERO = 4;          // a hero of the pool
constexpr u32 SBW_HERO_AGENT = 60;   // and its agent
constexpr u32 SBW_SYNC = 92;

// What the test answers for the mission module, and what the bar's listeners heard.
struct SbwState {
    u32 instance = 0;
    bool callHeld = false;
    u32 heroKey = 0;
    std::vector<uptr> deckToggles;
    std::vector<std::pair<u32, std::u16string>> chat;  // channel, coded text
};
SbwState g_sbw;

u32 SbwListener(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == GM_UI_HERO_KEY_QUERY && out) *reinterpret_cast<u32*>(out) = g_sbw.heroKey;
    if (msg->code == GM_UI_DECK_TOGGLE) g_sbw.deckToggles.push_back(value);
    if (msg->code == UI_MSG_CHAT_TEXT && value) {
        const auto* t = reinterpret_cast<const CtChatText*>(value);
        g_sbw.chat.push_back({t->channel, std::u16string(t->text, TextGetLength(t->text) - 1)});
    }
    return FrameDefaultProc(msg, value, out);
}

// Table skills that fit the rules a case needs: never elite, variant or titled unless asked.
bool SbwPlain(const ConstSkill& s) {
    return !(s.flags & (0x4 | 0x10 | 0x80000 | 0x400000)) && s.title == 48 && s.type != 0 && s.type != 17 &&
           s.type != 14;
}

class GmSkBarWireTest : public charpeer::CharPeerTest {
protected:
    void SetUp() override {
        charpeer::CharPeerTest::SetUp();
        g_sbw = {};
        GmSkSetWorldForTest(nullptr);
        m_world = GmSkWorldNow();
        m_world.instanceType = [] { return g_sbw.instance; };
        m_world.mapId = [] { return 0u; };
        m_world.modifierHeld = [](u32 action) { return action == 148 && g_sbw.callHeld; };
        InTask([this] {
            GmSkSetWorldForTest(&m_world);
            m_listener = FrameCreate(0, 0, 0, SbwListener, 0, nullptr);
            for (u32 code : {u32{GM_UI_HERO_KEY_QUERY}, u32{GM_UI_DECK_TOGGLE}, UI_MSG_CHAT_TEXT}) FrameSubscribe(m_listener, code);
        });
        MakeControlled(SBW_OWN);
        Deliver({115, SBW_HERO, 12, 1, 2, 0xC, 0xD, 5, 0});
        Deliver({114, SBW_HERO, SBW_HERO_AGENT, 500, 1});
    }
    void TearDown() override {
        InTask([this] {
            for (u32 f : m_bars) FrameDestroy(f);
            FrameDestroy(m_listener);
            GmSkSetWorldForTest(nullptr);
        });
        charpeer::CharPeerTest::TearDown();
    }
    void Combat(bool on) {
        g_sbw.instance = on ? 1 : 0;
        fakes.instanceType = g_sbw.instance;
    }
    u32 Bar(u32 style, u32 agent) {
        u32 bar = 0;
        InTask([&] {
            bar = FrameCreate(0, style, 100, GmSkBarProc, 0, nullptr);
            const float pos[2] = {100, 10}, size[2] = {400, 50};
            FrameSetRect(bar, pos, size);
            FrameSendMsg(bar, GM_SKBAR_SET_AGENT, agent, 0);
        });
        m_bars.push_back(bar);
        return bar;
    }
    static u32 Slot(u32 bar, u32 i) {
        u32 slot = 0;
        InTask([&] { slot = FrameGetChild(bar, i); });
        return slot;
    }
    static void FrameTo(u32 frame, u32 code, const void* value) {
        InTask([&] { FrameDeliver(&FrameFromId(frame)->msg, code, reinterpret_cast<uptr>(value), 0); });
    }
    void Click(u32 bar, u32 slot) {
        const FrameMouseMsg m = {0, 0, 5, 5, 0, 0, 0};
        FrameTo(Slot(bar, slot), FRAME_MSG_MOUSE_DOWN, &m);
    }
    i32 DragOver(u32 bar, u32 slot, const GmSkDrag& d) {
        i32 accept = -1;
        const FrameDragMsg m = {5, 5, GM_SKBAR_DRAG_KIND, &d, reinterpret_cast<std::intptr_t>(&accept), 0, 0};
        FrameTo(Slot(bar, slot), FRAME_MSG_DRAG_OVER, &m);
        return accept;
    }
    void Drop(u32 bar, u32 slot, const GmSkDrag& d) {
        i32 accept = 3;
        const FrameDragMsg m = {5, 5, GM_SKBAR_DRAG_KIND, &d, reinterpret_cast<std::intptr_t>(&accept), 0, 0};
        FrameTo(Slot(bar, slot), FRAME_MSG_DROP, &m);
    }
    // Everything sent so far has reached the peer: the fields of each message of `code` since `from`.
    std::vector<std::vector<u32>> SentSince(u32 code, u32 from, u32 fields) {
        const u32 before = server.CountOf(SBW_SYNC);
        InTask([] { CharCliRequest92(); });
        EXPECT_TRUE(PeerGot(SBW_SYNC, before + 1));
        std::vector<std::vector<u32>> out;
        u32 seen = 0;
        for (const LocalPeerMessage& m : server.Messages()) {
            if (m.code != code || seen++ < from) continue;
            std::vector<u32> w;
            for (u32 i = 0; i < fields; ++i) w.push_back(m.U32(i));
            out.push_back(w);
        }
        return out;
    }
    // The peer's counts of the request codes a bar sends.
    std::map<u32, u32> Counts() {
        std::map<u32, u32> c;
        for (u32 code : {28u, 32u, 33u, 39u, 43u, 74u, 95u, 97u, 98u}) c[code] = server.CountOf(code);
        return c;
    }

    GmSkWorld m_world{};
    u32 m_listener = 0;
    std::vector<u32> m_bars;
};

TEST_F(GmSkBarWireTest, SkillsPlacedFromAListReachThePeerAsSlotRequests) {
    const u32 once = FindSkill(SbwPlain), twice = FindSkill([](const ConstSkill& s) {
        return (s.flags & 0x10) && !(s.flags & (0x4 | 0x80000 | 0x400000)) && s.title == 48;
    });
    const auto elite = [](const ConstSkill& s) { return (s.flags & 0x4) && !(s.flags & 0x480000) && s.title == 48; };
    const u32 e1 = FindSkill(elite), e2 = FindSkill(elite, e1);
    const auto limited = [](const ConstSkill& s) {
        return (s.flags & 0x80000) && !(s.flags & (0x4 | 0x10 | 0x400000)) && s.title == 48;
    };
    const u32 l1 = FindSkill(limited), l2 = FindSkill(limited, l1), l3 = FindSkill(limited, l2),
              l4 = FindSkill(limited, l3);
    for (u32 s : {once, twice, e2, l4}) Deliver({222, s, 1});
    Deliver({222, twice, 2});
    Deliver({222, 411, 1});
    const u32 bar = Bar(0x2000, SBW_OWN);
    const auto placed = [&](u32 slot, u32 skill, const std::vector<u32>& bar8, std::vector<u32> copies) {
        LoadBar(SBW_OWN, bar8, copies, 1);
        const u32 from = server.CountOf(95);
        Drop(bar, slot, {skill, SBW_OWN, GM_SKBAR_FROM_OUTSIDE});
        return SentSince(95, from, 4);
    };
    using Sent = std::vector<std::vector<u32>>;
    // Owned once, in slot 2, dropped on 5: slot 2 emptied, slot 5 copy 0.
    EXPECT_EQ(placed(5, once, {0, 0, once}, {0, 0, 0}), (Sent{{SBW_OWN, 2, 0, 0}, {SBW_OWN, 5, once, 0}}));
    // Owned twice and repeatable: slot 5 gets copy 1, slot 2 stays.
    EXPECT_EQ(placed(5, twice, {0, 0, twice}, {0, 0, 0}), (Sent{{SBW_OWN, 5, twice, 1}}));
    // A second elite empties the first.
    EXPECT_EQ(placed(4, e2, {0, e1}, {0, 0}), (Sent{{SBW_OWN, 1, 0, 0}, {SBW_OWN, 4, e2, 0}}));
    // A fourth limited skill empties the third found from slot 7 down and posts its name on channel 10.
    g_sbw.chat.clear();
    EXPECT_EQ(placed(0, l4, {0, 0, 0, l3, 0, 0, l2, l1}, {0, 0, 0, 0, 0, 0, 0, 0}),
              (Sent{{SBW_OWN, 3, 0, 0}, {SBW_OWN, 0, l4, 0}}));
    std::u16string notice;
    InTask([&] {
        const TextWord* t = TextMakeArgs(72196, TEXT_ARG_CODED1, TextMake(ConstSkillGet(l3)->nameTextId), TEXT_ARG_END);
        notice.assign(t, TextGetLength(t) - 1);
    });
    EXPECT_EQ(g_sbw.chat, (std::vector<std::pair<u32, std::u16string>>{{10, notice}}));
    // The retired skill lands as its successor.
    EXPECT_EQ(placed(3, 3068, {}, {}), (Sent{{SBW_OWN, 3, 411, 0}}));
    // Not owned: nothing is asked.
    EXPECT_TRUE(placed(6, l1, {}, {}).empty());
}

TEST_F(GmSkBarWireTest, InCombatAListSkillIsRefusedWhileSlotsStillSwap) {
    const u32 a = FindSkill(SbwPlain), b = FindSkill(SbwPlain, a), c = FindSkill(SbwPlain, b);
    Deliver({222, c, 1});
    LoadBar(SBW_OWN, {0, a, b}, {0, 0, 0}, 1);
    Combat(true);
    const u32 bar = Bar(0x3000, SBW_OWN);
    EXPECT_EQ(DragOver(bar, 4, {c, SBW_OWN, GM_SKBAR_FROM_OUTSIDE}), 0);
    EXPECT_EQ(DragOver(bar, 2, {a, SBW_OWN, 1}), 3);
    const u32 swaps = server.CountOf(97), moves = server.CountOf(98);
    // Both filled: 97 with both keys; then onto an empty slot: 98 with the skill and the slot.
    Drop(bar, 2, {a, SBW_OWN, 1});
    EXPECT_EQ(SentSince(97, swaps, 5), (std::vector<std::vector<u32>>{{SBW_OWN, a, 0, b, 0}}));
    Drop(bar, 6, {a, SBW_OWN, 2});
    EXPECT_EQ(SentSince(98, moves, 4), (std::vector<std::vector<u32>>{{SBW_OWN, a, 0, 6}}));
    EXPECT_EQ(BarOf(SBW_OWN).slots[6].skillId, a);
    // The slot follows the character module's answer.
    u32 shown = 0;
    const u32 slot6 = Slot(bar, 6);
    InTask([&] { shown = GmSkBarSlotStateOf(slot6).skill; });
    EXPECT_EQ(shown, a);
}

TEST_F(GmSkBarWireTest, ClicksSendTheirOneRequest) {
    const u32 a = FindSkill(SbwPlain);
    LoadBar(SBW_OWN, {a}, {0}, 1);
    LoadBar(SBW_HERO_AGENT, {0, 0, 0, a}, {0, 0, 0, 0}, 1);
    // A hero's bar with the hero key held: message 28 {agent, slot} and nothing else.
    const u32 hero = Bar(0x5900, SBW_HERO_AGENT);
    g_sbw.heroKey = 1;
    std::map<u32, u32> before = Counts();
    const u32 toggles = server.CountOf(28);
    Click(hero, 3);
    EXPECT_EQ(SentSince(28, toggles, 2), (std::vector<std::vector<u32>>{{SBW_HERO_AGENT, 3}}));
    before[28] += 1;
    EXPECT_EQ(Counts(), before);
    g_sbw.heroKey = 0;
    // The town HUD bar asks for the deck builder with its agent.
    const u32 town = Bar(0x3800, SBW_OWN);
    Click(town, 0);
    EXPECT_EQ(g_sbw.deckToggles, (std::vector<uptr>{SBW_OWN}));
    EXPECT_EQ(Counts(), before);
    // The call key outside combat: a call of kind 9 with the bar's agent.
    g_sbw.callHeld = true;
    const u32 calls = server.CountOf(39);
    Click(town, 0);
    EXPECT_EQ(SentSince(39, calls, 2), (std::vector<std::vector<u32>>{{9, SBW_OWN}}));
    g_sbw.callHeld = false;
    // A usable bar in combat uses the slot: the skill, its copy, the target (none for target kind 0).
    Combat(true);
    const u32 use = ConstSkillGet(a)->type == 14 ? 43 : 74;
    const u32 uses = server.CountOf(use);
    const u32 combat = Bar(0x3000, SBW_OWN);
    Click(combat, 0);
    const std::vector<std::vector<u32>> sent = SentSince(use, uses, 4);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], a);
    EXPECT_EQ(sent[0][1], 0u);
    EXPECT_EQ(sent[0][3], 0u);  // the call key is up
}

TEST_F(GmSkBarWireTest, ADragEndedByADiscardingTargetEmptiesTheSlot) {
    const u32 a = FindSkill(SbwPlain);
    LoadBar(SBW_OWN, {0, 0, 0, 0, 0, 0, a}, {0, 0, 0, 0, 0, 0, 0}, 1);
    const u32 bar = Bar(0x4500, SBW_OWN);
    const u32 from = server.CountOf(95);
    const FrameDragMsg m = {0, 0, GM_SKBAR_DRAG_KIND, nullptr, 5, 0, 0};
    FrameTo(Slot(bar, 6), FRAME_MSG_DRAG_END, &m);
    EXPECT_EQ(SentSince(95, from, 4), (std::vector<std::vector<u32>>{{SBW_OWN, 6, 0, 0}}));
    EXPECT_EQ(BarOf(SBW_OWN).slots[6].skillId, 0u);
}

TEST_F(GmSkBarWireTest, UseSendsTargetZeroForATargetlessSkillAndTheCallKeyAsItsFlag) {
    const u32 a = FindSkill([](const ConstSkill& s) { return SbwPlain(s) && s.targetType == 0; });
    LoadBar(SBW_OWN, {a}, {0}, 1);
    Combat(true);
    const u32 use = ConstSkillGet(a)->type == 14 ? 43 : 74;
    const u32 uses = server.CountOf(use);
    g_sbw.callHeld = true;
    InTask([] { GmSkUseSkillbarSlot(SBW_OWN, 0); });
    EXPECT_EQ(SentSince(use, uses, 4), (std::vector<std::vector<u32>>{{a, 0, 0, 1}}));
    // Another agent's bar or an empty slot sends nothing.
    InTask([] {
        GmSkUseSkillbarSlot(SBW_HERO_AGENT, 0);
        GmSkUseSkillbarSlot(SBW_OWN, 1);
    });
    EXPECT_EQ(SentSince(use, uses, 4).size(), 1u);
}

}  // namespace gmskbar_wire_test
