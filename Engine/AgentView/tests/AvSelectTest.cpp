// Selection: the message and styles of a change, the secondary rule, refusal of agents without
// views, the reselect agent across a view's removal, hidden overlays, the two automatic picks with
// their hysteresis and frame spacing, the marker shapes, the ground point, the click marker and the
// map flags.
#include <map>
#include <set>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/tests/AvFramedViewFixture.h"
#include "Engine/Frame/FrApi.h"
#include "bench/FrameBenchScope.h"

// Global, so that the vectors' comparison finds it.
static bool operator==(const AvSelectionMsg& a, const AvSelectionMsg& b) {
    // The expected lists below are written in this order: target, hovered, selected, each followed
    // by its changed mark. So {5, 0, 5, 0, 0, 1} means that target and hovered stay 5 while the
    // selection has just become 0.
    return a.target == b.target && a.targetChanged == b.targetChanged && a.hovered == b.hovered &&
           a.hoveredChanged == b.hoveredChanged && a.selected == b.selected &&
           a.selectedChanged == b.selectedChanged;
}

namespace {

// Filled by Recorder and emptied by Take. It outlives each test, so SetUp clears it.
std::vector<AvSelectionMsg> g_heard;

// Frame procedure of the listening frame. Codes below FRAME_MSG_USER go on to the default
// procedure; of the rest only the selection message is kept. It is copied out of the pointer in
// value, so that the list does not depend on the sender's storage.
u32 Recorder(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return FrameDefaultProc(msg, value, out);
    if (msg->code == AV_MSG_SELECTION) g_heard.push_back(*reinterpret_cast<const AvSelectionMsg*>(value));
    return 0;
}

constexpr u32 HOSTILE_TYPE = 0x800;  // a test view type that answers both automatic masks

// What the type service answers, by type id. It is empty unless a test fills it, and then the
// service answers false.
std::map<u32, AvCharTypeInfo> g_types;

// The frame system hears the broadcasts and brings the graphics device the marker textures need.
class AvSelectTest : public AvFramedViewFixture {
protected:
    void SetUp() override {
        AvFramedViewFixture::SetUp();
        RestartCharacters();
        AvServices av{};
        av.MsCliGetInstanceType = [] { return 1u; };
        AvSetServices(&av);
        // The map view's instance mode comes from these services.
        AvMapStartup();
        // The table is global, so entries of an earlier test would otherwise still be answered.
        g_types.clear();
        AvCharServices c{};
        // The lookup runs at call time, so a test may fill g_types after SetUp. For an unknown
        // type it returns false and leaves out untouched.
        c.CharCliGetTypeInfo = [](u32 typeId, AvCharTypeInfo* out) {
            auto it = g_types.find(typeId);
            if (it == g_types.end()) return false;
            *out = it->second;
            return true;
        };
        AvCharSetServices(&c);
        const u32 f = FrameCreate(0, 0, 0, Recorder, 0, nullptr);
        FrameSubscribe(f, AV_MSG_SELECTION);
        // Drops whatever was heard so far, so that a test's first Take holds only its own
        // messages.
        g_heard.clear();
        // The tests' distances count from this point: an agent at x = 1100, y = 1000 is 100 away.
        // The camera stands at the same x and y, and larger x lies ahead of it.
        const float ref[3] = {1000, 1000, 0};
        AvManagerSetReferencePoint(ref);
        Camera(1000, 1000, -100);
    }
    // Views go first, while the character services are still set. Only ids 1 to 15 are dropped, so
    // a test that uses higher ids must drop them itself.
    void TearDown() override {
        for (u32 id = 1; id < 16; ++id) Drop(id);
        AvViewFixture::TearDown();
        AvCharSetServices(nullptr);
    }
    // Gives the agent a new character view. The agent itself is made on the first call for an id
    // only; a later call, after Drop, keeps that agent and ignores x and y, but its type and
    // relation do apply to the new view. The returned pointer is good until the view is dropped.
    CCharAgentView* AddChar(u32 id, float x, float y, u32 typeId = 0x20000001, u8 relation = 3) {
        if (m_agents.insert(id).second) {
            AgCreate c;
            c.id = id;
            c.x = x;
            c.y = y;
            EXPECT_EQ(Create(c), 1);
        }
        auto* v = new CCharAgentView(id, AV_VIEW_CHARACTER, typeId, relation, 0);
        v->SetBoundsForTest(10, 100);
        AvManagerAddView(v);
        return v;
    }
    // Hands over the messages heard since the last call and leaves the list empty, so each check
    // sees only what the calls just before it sent.
    static std::vector<AvSelectionMsg> Take() {
        std::vector<AvSelectionMsg> h;
        h.swap(g_heard);
        return h;
    }
    // Destroys the view but not the agent, which stays in m_agents; without a view it does
    // nothing.
    static void Drop(u32 agentId) {
        if (CAgentView* v = AvGetView(agentId)) AvManagerDestroyView(v);
    }
    // Also false when the agent has no view, so a false result alone does not prove that a view
    // lost the style.
    static bool Has(u32 agentId, u32 flag) {
        return AvGetView(agentId) && (AvGetView(agentId)->Flags() & flag);
    }
    std::set<u32> m_agents;
};

TEST_F(AvSelectTest, SelectingAndHoveringOneAgentFromNothing) {
    AddChar(5, 1100, 1000);
    AvSelectSet(5, 5);
    // Both roles change in one call, yet a single message reports them.
    EXPECT_EQ(Take(), (std::vector<AvSelectionMsg>{{5, 1, 5, 1, 5, 1}}));
    EXPECT_TRUE(Has(5, AV_VIEW_FLAG_TARGET));
    EXPECT_FALSE(Has(5, AV_VIEW_FLAG_SECONDARY));
    EXPECT_EQ(5u, AvGetCurrentTarget());
    // The same pair again changes nothing and says nothing.
    AvSelectSet(5, 5);
    EXPECT_TRUE(Take().empty());
    // Dropping the selection leaves the hovered agent as the target.
    AvSetSelectedAgent(0);
    EXPECT_EQ(Take(), (std::vector<AvSelectionMsg>{{5, 0, 5, 0, 0, 1}}));
    EXPECT_TRUE(Has(5, AV_VIEW_FLAG_TARGET));
}

TEST_F(AvSelectTest, SecondaryStyleDependsOnTheSelectedRelation) {
    struct Case {
        u8 relation;
        bool secondary;
    };
    // The relation belongs to the selected agent 5; the hovered agent 7 has relation 3 in every
    // case. Only the style of 7 varies, as 5 stays the target throughout.
    for (const Case c : {Case{3, false}, Case{1, true}, Case{4, true}}) {
        SCOPED_TRACE(int(c.relation));
        AddChar(5, 1100, 1000, 0x20000001, c.relation);
        AddChar(7, 1200, 1000);
        AvSelectSet(5, 7);
        EXPECT_EQ(c.secondary, Has(7, AV_VIEW_FLAG_SECONDARY));
        EXPECT_TRUE(Has(5, AV_VIEW_FLAG_TARGET));
        EXPECT_FALSE(Has(7, AV_VIEW_FLAG_TARGET));
        // Clearing the selection makes the hovered one the target without the secondary style.
        AvSelectSet(0, 7);
        EXPECT_FALSE(Has(7, AV_VIEW_FLAG_SECONDARY));
        EXPECT_TRUE(Has(7, AV_VIEW_FLAG_TARGET));
        AvSelectSet(0, 0);
        Drop(5);
        Drop(7);
    }
}

TEST_F(AvSelectTest, AgentsWithoutViewsAreRefusedWithALine) {
    AddChar(5, 1100, 1000);
    AvSelectSet(5, 0);
    AvSetMarkedAgent(5);
    // Discards the messages of the valid choices, so that the check for silence below covers the
    // refusals alone.
    Take();
    LogCapture log;
    AvSelectSet(9, 0);
    // The selected half of this pair is valid and already set; the hovered half has no view. The
    // hovered agent must stay 0.
    AvSelectSet(5, 9);
    AvSetMarkedAgent(9);
    EXPECT_EQ(3u, LogCapture::s_lines.size());
    for (const auto& l : LogCapture::s_lines) EXPECT_EQ(2, l.level);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(5u, AvGetSelectedAgent());
    EXPECT_EQ(0u, AvGetHoveredAgent());
    EXPECT_EQ(5u, AvGetMarkedAgent());
}

TEST_F(AvSelectTest, MarkingMovesTheMarkedStyle) {
    AddChar(5, 1100, 1000);
    AddChar(7, 1200, 1000);
    AvSetMarkedAgent(5);
    EXPECT_TRUE(Has(5, AV_VIEW_FLAG_MARKED));
    AvSetMarkedAgent(7);
    EXPECT_FALSE(Has(5, AV_VIEW_FLAG_MARKED));
    EXPECT_TRUE(Has(7, AV_VIEW_FLAG_MARKED));
    EXPECT_EQ(7u, AvGetMarkedAgent());
    // Removing the view of the marked agent clears the mark as well.
    Drop(7);
    EXPECT_EQ(0u, AvGetMarkedAgent());
}

TEST_F(AvSelectTest, ASelectedCharacterComesBackWithItsView) {
    struct Case {
        const char* name;
        bool otherSelected;
        u32 selectedAfter;
    };
    for (const Case c : {Case{"alone", false, 5}, Case{"other chosen meanwhile", true, 7}}) {
        SCOPED_TRACE(c.name);
        AddChar(5, 1100, 1000);
        AddChar(7, 1200, 1000);
        AvSetSelectedAgent(5);
        // Losing the view clears the selection at once. Creating the view again restores it, but
        // only if no other agent was selected in between.
        Drop(5);
        EXPECT_EQ(0u, AvGetSelectedAgent());
        EXPECT_EQ(0u, AvGetCurrentTarget());
        if (c.otherSelected) AvSetSelectedAgent(7);
        AvCreateCharViewEx(5, 0x20000001, 0);
        EXPECT_EQ(c.selectedAfter, AvGetSelectedAgent());
        // Clears the roles before the views go, so that this case's drops do not remove a selected
        // agent and affect the next case.
        AvSelectSet(0, 0);
        Drop(5);
        Drop(7);
    }
}

TEST_F(AvSelectTest, ADeadCharacterIsNotSelectedAgainWhenItsViewComesBack) {
    struct Case {
        const char* name;
        bool selectedAfterDeath;
    };
    for (const Case c : {Case{"dies while selected", false}, Case{"selected as a corpse", true}}) {
        SCOPED_TRACE(c.name);
        CCharAgentView* v = AddChar(5, 1100, 1000);
        AvSetSelectedAgent(5);
        v->Die();
        EXPECT_EQ(0u, AvGetSelectedAgent());
        // A corpse can still be selected by hand. Even then the selection must not return with the
        // new view, so both cases end at 0.
        if (c.selectedAfterDeath) AvSetSelectedAgent(5);
        Drop(5);
        AvCreateCharViewEx(5, 0x20000001, 0);
        EXPECT_EQ(0u, AvGetSelectedAgent());
        AvSelectSet(0, 0);
        Drop(5);
    }
}

TEST_F(AvSelectTest, HiddenOverlaysSaveAndRestoreOnlySelectableAgents) {
    g_types[0x20000001] = AvCharTypeInfo{};
    AvCharTypeInfo gone{};
    gone.flags = AV_TYPE_UNSELECTABLE;
    g_types[0x20000002] = gone;
    struct Case {
        const char* name;
        bool becomesUnselectable;
        u32 after;
    };
    for (const Case c : {Case{"kept", false, 5}, Case{"unselectable", true, 0}}) {
        SCOPED_TRACE(c.name);
        AddChar(5, 1100, 1000);
        AvSetSelectedAgent(5);
        AvSetMarkedAgent(5);
        AvManagerOverlaysHide();
        EXPECT_EQ(0u, AvGetSelectedAgent());
        EXPECT_EQ(0u, AvGetMarkedAgent());
        // Hidden overlays ignore new choices.
        AvSetSelectedAgent(5);
        EXPECT_EQ(0u, AvGetSelectedAgent());
        // The agent gets a view of the unselectable type while the overlays are hidden. The saved
        // choice was valid when it was saved, so this case shows that showing the overlays checks
        // it again.
        if (c.becomesUnselectable) {
            Drop(5);
            AvCreateCharViewEx(5, 0x20000002, 0);
        }
        AvManagerOverlaysShow();
        EXPECT_EQ(c.after, AvGetSelectedAgent());
        EXPECT_EQ(c.after, AvGetMarkedAgent());
        AvSelectSet(0, 0);
        AvSetMarkedAgent(0);
        Drop(5);
    }
}

TEST_F(AvSelectTest, HostilePickKeepsTheHoveredAgentWhileTheCooldownRuns) {
    // Two candidates mirrored about the view direction score alike.
    AddView(6, 1100, 950, HOSTILE_TYPE);
    // The call returns the previous setting, false here and true when switched off below, and it
    // picks at once without waiting for an update.
    EXPECT_FALSE(AvSetAutoTargetHostile(true));
    EXPECT_EQ(6u, AvGetHoveredAgent());
    EXPECT_FLOAT_EQ(0.2f, AvSelectCooldownForTest());
    AddView(5, 1100, 1050, HOSTILE_TYPE);
    // 0.05 s of the 0.2 s have passed, so agent 6 stays although 5 now ties with it. The two
    // updates of 0.1 s below bring the total to 0.25 s, past the cooldown.
    AvSelectUpdate(0.05f);
    EXPECT_EQ(6u, AvGetHoveredAgent());
    // Without the cooldown the earlier in table order wins the tie.
    AvSelectUpdate(0.1f);
    AvSelectUpdate(0.1f);
    EXPECT_EQ(5u, AvGetHoveredAgent());
    // A new pick starts the cooldown again.
    EXPECT_FLOAT_EQ(0.2f, AvSelectCooldownForTest());
    EXPECT_TRUE(AvSetAutoTargetHostile(false));
    EXPECT_EQ(0u, AvGetHoveredAgent());
}

TEST_F(AvSelectTest, HostilePickLooksAheadAndWithinRange) {
    AddView(5, 800, 1000, HOSTILE_TYPE);   // behind, 200 away
    AddView(6, 1500, 1000, HOSTILE_TYPE);  // ahead, 500 away
    AddView(7, 2300, 1000, HOSTILE_TYPE);  // ahead, beyond 1250
    // Agent 5 is nearer, 200 against 500, but lies behind. Once 6 is gone neither of the others
    // qualifies, and the pick is 0 rather than the next best.
    EXPECT_EQ(6u, AvSelectPickHostile());
    Drop(6);
    EXPECT_EQ(0u, AvSelectPickHostile());
}

TEST_F(AvSelectTest, NearbyPickTakesTheNearestWithinRange) {
    struct Case {
        const char* name;
        float x5, x6;
        // Written as if the pair were always 5 and 6: 5 stands for the first of the pair, 6 for
        // the second, 0 for none.
        u32 pick;
    };
    u32 first = 5;
    for (const Case c : {Case{"nearer", 1150, 1100, 6}, Case{"tie keeps table order", 1100, 900, 5},
                         Case{"exactly at range", 1200, 2000, 5}, Case{"out of range", 1201, 799, 0}}) {
        SCOPED_TRACE(c.name);
        // Agents are made once: each case has its own pair.
        AddView(first, c.x5, 1000);
        AddView(first + 1, c.x6, 1000);
        // Moves the pick to this case's ids. In the third case first is 9, so a pick of 5 expects
        // agent 9: at 1200 it is exactly 200 away and still counts, while 1201 and 799 in the last
        // case are 201 away and do not.
        EXPECT_EQ(c.pick ? first + c.pick - 5 : 0, AvSelectPickNearby());
        Drop(first);
        Drop(first + 1);
        // Four cases use ids 5 to 12, which stays within the ids that TearDown drops.
        first += 2;
    }
}

TEST_F(AvSelectTest, HoverIsRecomputedEverySecondFrame) {
    AvSetAutoTargetNearby(true);
    AvSelectUpdate(0.01f);
    EXPECT_EQ(2u, AvSelectFrameCounterForTest());
    AddView(5, 1100, 1000);
    // This update falls on the frame that is skipped, so the new view is not hovered yet; the next
    // update finds it.
    AvSelectUpdate(0.01f);
    EXPECT_EQ(0u, AvGetHoveredAgent());
    AvSelectUpdate(0.01f);
    EXPECT_EQ(5u, AvGetHoveredAgent());
    EXPECT_EQ(Take(), (std::vector<AvSelectionMsg>{{5, 1, 5, 1, 0, 0}}));
    // Hostile comes first when both modes are on.
    AddView(6, 1500, 1000, HOSTILE_TYPE);
    AvSetAutoTargetHostile(true);
    // Agent 5 is nearer, yet the hostile pick replaces it, and does so on switching the mode on,
    // without another update.
    EXPECT_EQ(6u, AvGetHoveredAgent());
}

TEST_F(AvSelectTest, MarkerShapes) {
    struct Case {
        u32 shape;
        u32 layers;
        u32 flags[2];
        u32 param;
        float value;
    };
    // A shape with one layer leaves its second flags entry unused. MAP_OVERLAY_PARAM_COUNT as
    // param is one past the last index and means that no parameter is checked.
    const Case cases[] = {
        {0, 1, {18, 0}, MAP_OVERLAY_SPIN_SPEED, 0.7854f},
        {1, 2, {6, 6}, MAP_OVERLAY_SIZE_AMPLITUDE, 0.25f},
        {2, 1, {2, 0}, MAP_OVERLAY_PARAM_COUNT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        HMapOverlay o = AvSelectCreateMarker(c.shape, 30);
        ASSERT_NE(nullptr, o);
        MapOverlayInfo info{};
        ASSERT_TRUE(MapOverlayGetInfo(o, &info));
        EXPECT_EQ(c.layers, info.layerCount);
        EXPECT_EQ(-30.0f, info.rect[0]);
        EXPECT_EQ(30.0f, info.rect[3]);
        for (u32 l = 0; l < c.layers; ++l) {
            u32 flags = 0;
            float params[MAP_OVERLAY_PARAM_COUNT] = {};
            ASSERT_TRUE(MapOverlayGetLayer(o, l, &flags, params));
            EXPECT_EQ(c.flags[l], flags);
            if (l == 0 && c.param < MAP_OVERLAY_PARAM_COUNT) {
                EXPECT_FLOAT_EQ(c.value, params[c.param]);
            }
        }
        // The test owns the marker it created and has to close it.
        HandleClose(o);
    }
}

TEST_F(AvSelectTest, GroundPointTakesTheGroundAltitude) {
    SetGround(-40);
    float out[3] = {};
    const float p[2] = {300, 400};
    EXPECT_EQ(out, AvGroundPoint(out, p, 0));
    EXPECT_EQ(300.0f, out[0]);
    EXPECT_EQ(400.0f, out[1]);
    EXPECT_EQ(-40.0f, out[2]);
}

TEST_F(AvSelectTest, MarkersThatCannotBeMadeLeaveNothingWithALine) {
    LogCapture log;
    AvShowClickMarker({100, 100, 0, 0});
    EXPECT_EQ(nullptr, AvGetClickMarker());
    AvFlagPlace(2, {100, 100, 0, 0});
    // The second attempt at the same index must neither add an entry nor leave a flag. The count
    // of 3 covers indices 0 to 2, so it grows with the highest index placed even though no flag
    // was made.
    AvFlagPlace(2, {200, 100, 0, 0});
    EXPECT_EQ(nullptr, AvFlagGet(2));
    EXPECT_EQ(3u, AvFlagCountForTest());
    u32 level2 = 0;
    for (const auto& l : LogCapture::s_lines) level2 += l.level == 2;
    // One line at least for each of the three failed attempts; the bound is open because other
    // level 2 lines may be logged too.
    EXPECT_GE(level2, 3u);
    // Hidden overlays place nothing.
    AvManagerOverlaysHide();
    AvShowClickMarker({100, 100, 0, 0});
    // Index 3 would raise the count to 4 if hidden overlays did not ignore it.
    AvFlagPlace(3, {100, 100, 0, 0});
    EXPECT_EQ(3u, AvFlagCountForTest());
    AvManagerOverlaysShow();
}

}  // namespace

namespace {

TEST_F(AvSelectTest, TargetCyclingSelectsWhatItFinds) {
    AddView(1, 1000, 1000);
    AvManagerSetControlledAgent(1);
    AddView(5, 1100, 1000);
    AddView(6, 1300, 1000);
    // The test does not fix which agent is found, only that the returned id is also the one
    // selected.
    const u32 first = AvTargetNearest(AV_VIEW_GADGET);
    EXPECT_NE(0u, first);
    EXPECT_EQ(first, AvGetSelectedAgent());
    const u32 next = AvTargetNext(AV_VIEW_GADGET);
    EXPECT_EQ(next, AvGetSelectedAgent());
    // Nothing answering the mask clears the selection.
    EXPECT_EQ(0u, AvTargetNearest(AV_VIEW_ITEM));
    EXPECT_EQ(0u, AvGetSelectedAgent());
    AvManagerSetControlledAgent(0);
}

}  // namespace

namespace {

TEST_F(AvSelectTest, RecheckIssuesEachRoleAfresh) {
    AddChar(5, 1100, 1000);
    AddChar(7, 1200, 1000);
    AvSelectSet(5, 7);
    AvSetMarkedAgent(5);
    Take();
    AvSelectRecheck(5);
    // Agent 5 is taken out and put back. Without a selection the target falls to the hovered 7,
    // which gives the first message; selecting 5 again makes it the target, which gives the
    // second. The mark is renewed too but sends no selection message.
    EXPECT_EQ(Take(), (std::vector<AvSelectionMsg>{{7, 1, 7, 0, 0, 1}, {5, 1, 7, 0, 5, 1}}));
    EXPECT_TRUE(Has(5, AV_VIEW_FLAG_TARGET));
    EXPECT_TRUE(Has(5, AV_VIEW_FLAG_MARKED));
    AvSelectRecheck(7);
    // Agent 7 is only hovered, so the target stays 5 in both messages and just the hovered role
    // goes to 0 and back.
    EXPECT_EQ(Take(), (std::vector<AvSelectionMsg>{{5, 0, 0, 1, 5, 0}, {5, 0, 7, 1, 5, 0}}));
    // An agent holding no role says nothing.
    AvSelectRecheck(9);
    EXPECT_TRUE(Take().empty());
}

}  // namespace
