/*
 * Checks how the game view turns clicks, keys and UI messages into core actions, hints, menus,
 * salvage, trade and item placement. Tests put the world's state into the shared globals g_gmva
 * and g_gmvt, send the view a message, and compare the strings recorded in g_gmva.calls. Comparing
 * the whole list also proves that nothing else was called, while Called looks for one entry among
 * others. The list keeps growing within a test, so it is cleared before each step whose calls are
 * compared as a whole.
 */
#include <gtest/gtest.h>

#include "Game/Items/GmItems.h"
#include "Text/ConstSkill.h"
#include "Game/View/tests/GmViewTestSupport.h"

namespace {

// Collects the hints and trade requests the view broadcasts.
std::vector<std::vector<u32>> g_hints;
// Frame procedure of a listening frame. It subscribes itself while it is being created, so it must
// exist before the clicks whose hints it should see. The five words are copied out because the
// record belongs to the sender, and a null value is passed over.
u32 GmvcWatch(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) FrameSubscribe(msg->frameId, 0x100000de);
    if (msg->code == 0x100000de && value) {
        const u32* w = reinterpret_cast<const u32*>(value);
        g_hints.push_back(std::vector<u32>(w, w + 5));
    }
    return FrameDefaultProc(msg, value, out);
}

class GmViewCoreActionTest : public GmViewFixture {
protected:
    // The base set-up comes first, since MakeView and the state below build on it. The calls are
    // cleared last, so anything recorded while the view was made does not count in a test.
    void SetUp() override {
        GmViewFixture::SetUp();
        MakeView();
        g_gmva.characters = {20, 21, 22, 23, 24, 25, 26};
        g_gmvt.agentType = AV_VIEW_CHARACTER;
        g_gmva.calls.clear();
    }
    // The record holds the flags first and the agent second. The tests send 2 for a single world
    // click, 3 for a double click and 0 for neither.
    void Click(u32 agent, u32 flags) {
        const u32 record[2] = {flags, agent};
        GmViewOnUiMessage(m_view, 0x100000b0, reinterpret_cast<uptr>(record), 0);
    }
    bool Called(const std::string& c) const {
        return std::find(g_gmva.calls.begin(), g_gmva.calls.end(), c) != g_gmva.calls.end();
    }
};

// Agent 20 stays the same while its kind, relation and state change. For relation 3, a weapon
// gives action 0; carrying a bundle as well, or the agent being dead, turns that into 1.
TEST_F(GmViewCoreActionTest, DefaultsByKindRelationAndWeapon) {
    struct Case {
        u32 type;
        u32 relation;
        bool dead, weapon, bundle;
        u32 action;
    } cases[] = {
        {AV_VIEW_CHARACTER, 3, false, true, false, 0}, {AV_VIEW_CHARACTER, 3, false, true, true, 1},
        {AV_VIEW_CHARACTER, 2, false, false, false, 1}, {AV_VIEW_CHARACTER, 6, false, false, false, 2},
        {AV_VIEW_CHARACTER, 3, true, true, false, 1},   {AV_VIEW_CHARACTER, 1, false, false, false, 1},
        {AV_VIEW_CHARACTER, 7, false, false, false, 6}, {AV_VIEW_GADGET, 0, false, false, false, 5},
        {AV_VIEW_ITEM, 0, false, false, false, 3},      {2048, 0, false, false, false, 6},
    };
    for (const Case& c : cases) {
        g_gmvt.agentType = c.type;
        g_gmvt.agentRelation = c.relation;
        // Every input is assigned anew for each row, empty lists included, so no row inherits a
        // dead agent or a weapon from the one before.
        g_gmva.characters = c.type == AV_VIEW_CHARACTER ? std::vector<u32>{20} : std::vector<u32>{};
        g_gmva.dead = c.dead ? std::vector<u32>{20} : std::vector<u32>{};
        g_gmva.wielded = c.weapon ? 1u << 25 : 0;
        g_gmva.bundle = c.bundle;
        EXPECT_EQ(GmCoreActionDefault(20), c.action) << c.type << " " << c.relation;
    }
    // Relation 1 outside combat with the record flag: interact.
    g_gmvt.agentType = AV_VIEW_CHARACTER;
    g_gmva.characters = {20};
    g_gmva.dead.clear();
    g_gmvt.agentRelation = 1;
    g_gmva.recordFlag = {20};
    EXPECT_EQ(GmCoreActionDefault(20), 2u);
    // Nothing but the instance type changes here, and the result goes from 2 to 1: in combat the
    // record flag no longer leads to interaction.
    g_gmvt.instanceType = 1;
    EXPECT_EQ(GmCoreActionDefault(20), 1u);
}

// Relation 3, a weapon and a combat instance would normally lead to an attack. The last click, on
// agent 20 with the key released, does give core 42, so the earlier lack of an attack comes from
// the own agent or the held key and not from the set-up.
TEST_F(GmViewCoreActionTest, ClicksOnTheOwnAgentOrWithSelectHeldOnlySelect) {
    g_gmvt.agentRelation = 3;
    g_gmva.wielded = 1u << 25;
    g_gmvt.instanceType = 1;
    Click(7, 0);  // the controlled agent
    EXPECT_FALSE(Called("core 42 7 0"));
    EXPECT_TRUE(Called("select 7"));
    const FrameKeyMsg held{208, 0, 0};
    Deliver(FRAME_MSG_KEY_DOWN, &held);
    g_gmva.calls.clear();
    Click(20, 0);
    // The whole list is compared, so with key 208 down the click selects and runs no core action.
    EXPECT_EQ(g_gmva.calls, std::vector<std::string>{"select 20"});
    Deliver(FRAME_MSG_KEY_UP, &held);
    g_gmva.calls.clear();
    Click(20, 0);
    EXPECT_TRUE(Called("core 42 20 0"));
}

// Each of these relations must stop at the selection when the flags are 2. Relation 6 with flags 3
// then goes on to core 61, which matches default action 2 for that relation in the table test.
TEST_F(GmViewCoreActionTest, ASingleWorldClickOnAFriendOnlySelects) {
    for (u32 relation : {1u, 2u, 4u, 5u}) {
        g_gmvt.agentRelation = relation;
        g_gmva.calls.clear();
        Click(20, 2);
        EXPECT_EQ(g_gmva.calls, std::vector<std::string>{"select 20"}) << relation;
    }
    // A double click goes on to the default action.
    g_gmvt.agentRelation = 6;
    g_gmva.calls.clear();
    Click(20, 3);
    EXPECT_TRUE(Called("core 61 20 0"));
}

// The state is the one in which a click on agent 20 attacks with core 42. Key 204 sends core 55 to
// the target instead, and the exact list shows that it neither attacks nor selects again.
TEST_F(GmViewCoreActionTest, TalkKeyOnAnEnemyGoesTo) {
    g_gmvt.agentRelation = 3;
    g_gmva.wielded = 1u << 25;
    g_gmvt.instanceType = 1;
    g_gmva.target = 20;
    const FrameKeyMsg talk{204, 0, 0};
    Deliver(FRAME_MSG_KEY_DOWN, &talk);
    EXPECT_EQ(g_gmva.calls, std::vector<std::string>{"core 55 20 0"});
}

// Hints come at every fifth attack. Nine double clicks pass the fifth but stop short of the tenth,
// so one hint is seen; the next click is the tenth and brings the second.
TEST_F(GmViewCoreActionTest, FifthAttackInAnExplorableMapShowsTheHintOnce) {
    FrameCreate(parent, 0, 78, GmvcWatch, 0, nullptr);
    g_hints.clear();
    g_gmvt.mapId = 0;
    // Takes the first mission row below 1000 with map type 7 that is not held by a guild. The loop
    // ends as soon as mapId is set, and the assertion after it stops the test if the table has no
    // such row.
    for (u32 id = 1; id < 1000 && !g_gmvt.mapId; ++id)
        if (const ConstMission* row = ConstMissionFind(id))
            if (row->mapType == 7 && !row->guildHeld) g_gmvt.mapId = id;
    ASSERT_NE(g_gmvt.mapId, 0u);
    g_gmvt.instanceType = 1;
    g_gmvt.agentRelation = 3;
    g_gmva.wielded = 1u << 25;
    for (int i = 0; i < 9; ++i) Click(20, 3);
    ASSERT_EQ(g_hints.size(), 1u);
    EXPECT_EQ(g_hints[0], (std::vector<u32>{0x10000000, 2243, 0, 15000, 18}));
    Click(20, 3);
    EXPECT_EQ(g_hints.size(), 2u);
    g_gmvt.mapFlags = 0x40000;
    // Ten more attacks would pass two further multiples of five, so an unchanged count shows that
    // the map flag suppresses the hint.
    for (int i = 0; i < 10; ++i) Click(20, 3);
    EXPECT_EQ(g_hints.size(), 2u);
}

// The order of the entries is part of the contract, so codes and texts are compared as sequences.
// The array has room for eight entries, and the returned count says how many were filled.
TEST_F(GmViewCoreActionTest, MenuOrderAndItsEdges) {
    GmCoreActionItem items[8];
    g_gmva.players = {20};
    g_gmvt.agentRelation = 2;
    g_gmva.wielded = 1u << 25;
    u32 n = GmCoreActionMenu(20, items, 8);
    std::vector<u32> codes, texts;
    for (u32 i = 0; i < n; ++i) codes.push_back(items[i].code), texts.push_back(items[i].text);
    EXPECT_EQ(codes, (std::vector<u32>{24, 25, 28, 3}));
    EXPECT_EQ(texts, (std::vector<u32>{38887, 38890, 38894, 38888}));
    g_gmvt.agentRelation = 3;
    // The offered actions are a bit mask indexed by action number, so this tests action 4, which
    // an agent of relation 3 must not get.
    EXPECT_FALSE(GmCoreActionOffered(20) & (1u << 4));
    // Without an agent the menu is not empty: it holds a single disabled entry.
    n = GmCoreActionMenu(0, items, 8);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(items[0].code, 31u);
    EXPECT_EQ(items[0].text, 38889u);
    EXPECT_FALSE(items[0].enabled);
    // A choice runs its action without the call; the call item calls.
    g_gmva.held148 = true;
    g_gmvt.agentRelation = 6;
    GmCoreActionChoose(20, 26);
    GmCoreActionChoose(20, 3);
    EXPECT_EQ(g_gmva.calls, (std::vector<std::string>{"core 61 20 0", "call 10 20"}));
    g_gmva.calls.clear();
    GmCoreActionChoose(0, 26);
    EXPECT_TRUE(g_gmva.calls.empty());
}

// One record is sent three times with different item facts, and each takes another path: salvage
// at once, ask for confirmation, or open the salvage child. The facts build up from step to step,
// so the order of the steps matters.
TEST_F(GmViewCoreActionTest, SalvageRules) {
    g_gmva.items = {5};
    const GmViewSalvageRecord r{0, 5, {1, 2, 3}};
    g_gmva.fileWord = 1513;
    GmViewOnUiMessage(m_view, 0x100000fa, reinterpret_cast<uptr>(&r), 0);
    EXPECT_EQ(g_gmva.calls, std::vector<std::string>{"post 7"});
    EXPECT_TRUE(std::find(g_gmvt.calls.begin(), g_gmvt.calls.end(), "salvage 0") != g_gmvt.calls.end());
    g_gmva.calls.clear();
    g_gmva.fileWord = 0;
    g_gmva.kitKind = 3;
    GmViewOnUiMessage(m_view, 0x100000fa, reinterpret_cast<uptr>(&r), 0);
    EXPECT_EQ(g_gmva.calls, std::vector<std::string>{"confirm salvage"});
    g_gmva.infoFlags = 0x20000;
    GmViewOnUiMessage(m_view, 0x100000fa, reinterpret_cast<uptr>(&r), 0);
    EXPECT_NE(Child(GMVIEW_CHILD_SALVAGE), 0u);
    // An unknown item is refused.
    const GmViewSalvageRecord unknown{0, 6, {0, 0, 0}};
    g_gmva.calls.clear();
    GmViewOnUiMessage(m_view, 0x100000fa, reinterpret_cast<uptr>(&unknown), 0);
    EXPECT_TRUE(g_gmva.calls.empty());
}

TEST_F(GmViewCoreActionTest, TradeRequestsAndOffers) {
    g_gmva.players = {20};
    // This message carries the agent id itself as its value, whereas the offer below is passed as
    // a pointer to a record. Agent 0 makes no request.
    GmViewOnUiMessage(m_view, 0x1000019e, 20, 0);
    EXPECT_EQ(g_gmva.calls, std::vector<std::string>{"request 77 20"});
    g_gmva.calls.clear();
    GmViewOnUiMessage(m_view, 0x1000019e, 0, 0);
    EXPECT_TRUE(g_gmva.calls.empty());
    const GmViewTradeOffer offer{0, 20};
    // Opening the inventory saves its placement preference, which happens in the interface's task.
    InTask([&] { GmViewOnUiMessage(m_view, 0x1000015e, reinterpret_cast<uptr>(&offer), 0); });
    EXPECT_EQ(g_gmva.calls, std::vector<std::string>{"friend 1020 4"});
    EXPECT_TRUE(GmViewIsWindowOpen(m_view, GM_WINDOW_TRADE));
    EXPECT_TRUE(GmViewIsWindowOpen(m_view, GM_WINDOW_INVENTORY));
    // A second offer replaces the open trade.
    InTask([&] { GmViewOnUiMessage(m_view, 0x1000015e, reinterpret_cast<uptr>(&offer), 0); });
    EXPECT_TRUE(GmViewIsWindowOpen(m_view, GM_WINDOW_TRADE));
}

// The counter is compared with its value at the start, because other tests may have placed items
// already. The same record goes through once item 9 is listed, which shows that the record itself
// was valid.
TEST_F(GmViewCoreActionTest, PlacementOfAnUnknownItemIsRefused) {
    const u32 before = GmItemPlaceCountForTest();
    const GmViewPlacement p{9, 1, 255, 0};
    GmViewOnUiMessage(m_view, 0x1000019c, reinterpret_cast<uptr>(&p), 0);
    EXPECT_EQ(GmItemPlaceCountForTest(), before);
    g_gmva.items = {9};
    g_gmvt.items = {{9, 1}};
    GmViewOnUiMessage(m_view, 0x1000019c, reinterpret_cast<uptr>(&p), 0);
    EXPECT_EQ(GmItemPlaceCountForTest(), before + 1);
}

}  // namespace
