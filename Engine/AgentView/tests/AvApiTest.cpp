// The agent-view interface: module control and the shadow preference, view queries, the messages the
// windows hear, the character rows with and without a view (pending records, ally refresh only while
// an instance mode holds), the model link points and the calls reported to the observer.
#include <climits>
#include <vector>

#include "Base/rtl/Time.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/tests/AvFramedViewFixture.h"
#include "Engine/AgentView/tests/support/AvCallRecorder.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Model/tests/support/MdlAnimFixture.h"
#include "bench/FrameBenchScope.h"

namespace {

// One message with its words. The defaulted comparison lets a whole list of messages be checked
// with a single EXPECT_EQ.
struct ApiHeard {
    u32 code;
    std::vector<u32> words;
    bool operator==(const ApiHeard&) const = default;
};
// Messages in order of arrival, shared between ApiRecorder and Take and emptied in SetUp.
std::vector<ApiHeard> g_apiHeard;

// Records live only for the broadcast: keep their words.
u32 ApiRecorder(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return FrameDefaultProc(msg, value, out);
    // For this code the value is the address of a record of five words; for the other subscribed
    // codes the value itself is the single word kept. A new subscribed code that carries a record
    // needs its own branch here, or just its address would be stored.
    if (msg->code == AV_MSG_MARKER_OBSERVED) {
        const u32* r = reinterpret_cast<const u32*>(value);
        g_apiHeard.push_back({msg->code, std::vector<u32>(r, r + 5)});
    } else {
        g_apiHeard.push_back({msg->code, {u32(value)}});
    }
    return 0;
}

class AvApiTest : public AvFramedViewFixture {
protected:
    // The base fixture comes first, before the frame is created and subscribed. The list is
    // cleared after that, so nothing from the setup or an earlier test is counted.
    void SetUp() override {
        AvFramedViewFixture::SetUp();
        const u32 f = FrameCreate(0, 0, 0, ApiRecorder, 0, nullptr);
        for (u32 code :
             {AV_MSG_VIEW_CREATED, AV_MSG_VIEW_DESTROYED, AV_MSG_CONTROLLED, AV_MSG_MARKER_OBSERVED})
            FrameSubscribe(f, code);
        g_apiHeard.clear();
        // Tests below change the shadow level, so each one starts from the highest.
        AvShadowSetLevel(AV_SHADOW_LEVEL_MAX);
        AvServices av{};
        av.CharCliGetAgentRelation = [](u32) { return 4u; };
        av.CharCliGetAgentItemSlot = [](u32, u32 slot) { return slot == 0 ? 77u : 0u; };
        AvSetServices(&av);
    }
    CCharAgentView* AddChar(u32 id, float x, float y) {
        AgCreate c;
        c.id = id;
        c.x = x;
        c.y = y;
        EXPECT_EQ(Create(c), 1);
        auto* v = new CCharAgentView(id, AV_VIEW_CHARACTER, 0x20000001, 3, 0);
        AvManagerAddView(v);
        return v;
    }
    // Returns the messages and leaves the list empty, which lets one test check its steps in turn.
    static std::vector<ApiHeard> Take() {
        std::vector<ApiHeard> h;
        h.swap(g_apiHeard);
        return h;
    }
};

TEST_F(AvApiTest, ThePreferenceIsTheShadowLevelClampedToItsRange) {
    struct Case {
        i32 value, level;
        bool logged;
    };
    // Values in 0 to 3 pass unchanged and unlogged. Those outside go to the nearer end with a log
    // line: 4 gives 3, -1 gives 0. The two extremes of the type show that the clamp does not
    // overflow.
    const Case cases[] = {{0, 0, false}, {1, 1, false},      {3, 3, false},     {-1, 0, true},
                          {4, 3, true},  {INT_MIN, 0, true}, {INT_MAX, 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // A new capture for each case keeps a line logged by one value from counting for the next.
        LogCapture log;
        AvPrefSet(AV_PREF_SHADOW_LEVEL, c.value);
        EXPECT_EQ(c.level, AvPrefGet(AV_PREF_SHADOW_LEVEL));
        EXPECT_EQ(c.level, AvShadowGetLevel());
        EXPECT_EQ(c.logged, log.All().find(u"out of range") != std::u16string::npos);
    }
}

TEST_F(AvApiTest, TheCinematicPairHoldsFlagOverlaysAndShadowLevelAndGivesThemBack) {
    // The user's level is 2 and the cinematic lowers it to 1, so the two can be told apart when
    // the level is given back.
    AvPrefSet(AV_PREF_SHADOW_LEVEL, 2);
    AvCinematicBegin();
    EXPECT_TRUE(AvIsCinematic());
    EXPECT_EQ(AV_MANAGER_FLAG_CINEMATIC, AvManagerTestFlags(AV_MANAGER_FLAG_CINEMATIC));
    EXPECT_FALSE(AvManagerOverlaysShown());
    EXPECT_EQ(1, AvPrefGet(AV_PREF_SHADOW_LEVEL));
    // A second begin keeps the user's level to give back, not the cinematic's own.
    AvCinematicBegin();
    // One end closes the cinematic however many begins came before it: the flag falls and level 2
    // returns, although the second begin found the level already at 1.
    AvCinematicEnd();
    EXPECT_FALSE(AvIsCinematic());
    EXPECT_EQ(2, AvPrefGet(AV_PREF_SHADOW_LEVEL));
    // The doubled begin hid the overlays twice: one show remains owed.
    EXPECT_FALSE(AvManagerOverlaysShown());
    // Hides are counted: two begins hid twice and the end showed once, so this show brings the
    // count back to even.
    AvOverlaysShow();
    EXPECT_TRUE(AvManagerOverlaysShown());
    // An end without a begin changes nothing.
    AvPrefSet(AV_PREF_SHADOW_LEVEL, 3);
    // The level was set to 3 after the earlier cinematic had saved 2. Had this stray end restored
    // the saved level, 2 would be read below.
    AvCinematicEnd();
    EXPECT_TRUE(AvManagerOverlaysShown());
    EXPECT_EQ(3, AvPrefGet(AV_PREF_SHADOW_LEVEL));
    AvOverlaysHide();
    EXPECT_FALSE(AvManagerOverlaysShown());
    AvOverlaysShow();
    EXPECT_TRUE(AvManagerOverlaysShown());
}

TEST_F(AvApiTest, TheAnnounceStyleAndTheSavedLogLine) {
    AvSetAnnounceStyle(2);
    EXPECT_EQ(2u, AvGetAnnounceStyle());
    AvSetAnnounceStyle(0);
    EXPECT_EQ(0u, AvGetAnnounceStyle());
    LogCapture log;
    // The check looks for the fixed log line; the text passed in is not searched for.
    AvSaveLog(u"ignored");
    EXPECT_NE(std::u16string::npos, log.All().find(u"AgentView log saved to disk"));
}

TEST_F(AvApiTest, ViewQueriesAnswerFromTheViewAndZeroWithoutOne) {
    AvTestView* gadget = AddView(5, 100, 200, AV_VIEW_GADGET, 0, 1);
    gadget->SetPositionForTest(100, 200, -30);
    EXPECT_EQ(AV_VIEW_GADGET, AvGetViewType(5));
    EXPECT_EQ(0u, AvGetViewType(6));
    // Filled with 9 beforehand, so a component the call left unwritten would show. The call
    // returns the buffer it was given, which lets callers use the result directly.
    float d[2] = {9, 9};
    EXPECT_EQ(d, AvGetAgentDirection(d, 5));
    EXPECT_FLOAT_EQ(gadget->Facing()[0], d[0]);
    EXPECT_FLOAT_EQ(gadget->Facing()[1], d[1]);
    float m[3] = {9, 9, 9};
    EXPECT_EQ(m, AvGetAgentMotion(m, 5));
    EXPECT_EQ(0.0f, m[0]);
    AvSetBaseOpacity(5, 0x1280);
    // Just the low byte is stored: 0x1280 becomes 0x80 and the 0x12 is dropped.
    EXPECT_EQ(0x80, gadget->m_baseOpacity);
    Array<u32> ids(4);
    AvQueryAgents(AV_VIEW_GADGET, &ids);
    EXPECT_EQ(1u, ids.Count());
    // Emptied between the queries, so the count of 0 below cannot include the gadget found by the
    // first one.
    ids.Clear();
    AvQueryAgents(AV_VIEW_ITEM, &ids);
    EXPECT_EQ(0u, ids.Count());
}

// The cinematic camera reads where an agent stands: from its view, and only while the agent state
// still has the agent.
TEST_F(AvApiTest, AgentsWithLiveViewsGiveTheirPositionAndHeight) {
    AvTestView* gadget = AddView(5, 100, 200, AV_VIEW_GADGET);
    gadget->SetPositionForTest(100, 200, -30);
    // The height checked below is the second bound as it stands, 85, and not the distance between
    // the two, 75.
    gadget->SetBoundsForTest(10, 85);
    CCharAgentView* character = AddChar(7, 300, 400);
    character->SetPositionForTest(300, 400, 12);
    character->SetBoundsForTest(20, 120);
    struct Case {
        u32 agent;
        bool hasView;
        float position[3];
        float height;
    };
    // Agent 6 has neither an agent nor a view. Its row checks AvAgentHasView alone; the loop skips
    // position and height for it.
    const Case cases[] = {
        {5, true, {100, 200, -30}, 85},
        {7, true, {300, 400, 12}, 120},
        {6, false, {}, 0},  // no view
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent);
        EXPECT_EQ(c.hasView, AvAgentHasView(c.agent));
        if (!c.hasView) continue;
        float p[3] = {9, 9, 9};
        AvGetAgentPosition(p, c.agent);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(c.position[i], p[i]);
        EXPECT_EQ(c.height, AvGetAgentHeight(c.agent));
    }
    // Begun after the loop, so the calls made there are not in the list compared at the end.
    AvCallRecorder recorder;
    // The agent state lets its agents go before the views hear of it: the views no longer count.
    AgRemoveAllAgents(1);
    EXPECT_FALSE(AvAgentHasView(5));
    EXPECT_FALSE(AvAgentHasView(7));
    // The view is still kept and still answers with its type, though AvAgentHasView is already
    // false. A type other than 0 therefore does not prove that the agent lives.
    EXPECT_EQ(AV_VIEW_GADGET, AvGetViewType(5));
    EXPECT_EQ(recorder.Named("AvAgentHasView"),
              (std::vector<AvRecordedCall>{{"AvAgentHasView", {5}}, {"AvAgentHasView", {7}}}));
}

TEST_F(AvApiTest, ControlAndObservationAreBroadcast) {
    AddView(5, 100, 200);
    AvSetControlledAgent(5);
    EXPECT_EQ(Take(), (std::vector<ApiHeard>{{AV_MSG_CONTROLLED, {5}}}));
    AvServices s{};
    // The stub knows marker 3 alone and fills a point with two coordinates and two words; the
    // broadcast must carry these after the marker's number.
    s.CharCliGetMarker = [](u32 marker, AvMarkerPoint* out) {
        if (marker != 3) return false;
        *out = {10.5f, -2.0f, 4, 77};
        return true;
    };
    AvSetServices(&s);
    AvObserveMarker(3);
    EXPECT_EQ(3u, AvGetObservedMarker());
    // Observing a marker gives up control of agent 5.
    EXPECT_EQ(0u, AvGetControlledAgent());
    u32 x, y;
    const float fx = 10.5f, fy = -2.0f;
    // The coordinates travel as the bits of the floats, so the expected words are copied bit by
    // bit. 10.5f is 0x41280000, while a conversion to u32 would give 10.
    std::memcpy(&x, &fx, 4);
    std::memcpy(&y, &fy, 4);
    // The earlier Take emptied the list, so this is all the observation sent: control was dropped
    // without a further AV_MSG_CONTROLLED.
    EXPECT_EQ(Take(), (std::vector<ApiHeard>{{AV_MSG_MARKER_OBSERVED, {3, x, y, 4, 77}}}));
}

TEST_F(AvApiTest, EachCallIsReportedWithItsArgumentWords) {
    AddView(5, 100, 200);
    // Made after the view was added, so the list begins with the two calls under test.
    AvCallRecorder recorder;
    AvSetBaseOpacity(5, 7);
    AvPrefSet(AV_PREF_SHADOW_LEVEL, 2);
    // Arguments are kept as plain words in call order; the preference's name appears as its
    // number, 0.
    EXPECT_EQ(recorder.Take(),
              (std::vector<AvRecordedCall>{{"AvSetBaseOpacity", {5, 7}}, {"AvPrefSet", {0, 2}}}));
}

// ---- Character rows -------------------------------------------------------------------------------

TEST_F(AvApiTest, AGadgetViewIsNoCharacter) {
    AddView(5, 100, 200, AV_VIEW_GADGET);
    EXPECT_EQ(AV_VIEW_GADGET, AvGetViewType(5));
    EXPECT_EQ(AV_RELATION_NONE, AvGetCharRelation(5));
    // Agent 5 has a view, but the character lookup also checks its kind and returns null for a
    // gadget. The character queries around it then give their empty answers.
    EXPECT_EQ(nullptr, AvFindCharView(5));
    EXPECT_FALSE(AvIsCharPlayer(5));
    EXPECT_EQ(0u, AvGetCharPlayerNumber(5));
}

TEST_F(AvApiTest, CreationAndDestructionAreAnnounced) {
    AgCreate c;
    c.id = 9;
    ASSERT_EQ(Create(c), 1);
    // The creation is announced once, by this call. The relation read below is the stub service's
    // 4, while the player number is set by the creation.
    AvCreateCharViewEx(9, 0x30000004, 4);
    ASSERT_NE(nullptr, AvFindCharView(9));
    EXPECT_EQ(AV_VIEW_CHARACTER, AvGetViewType(9));
    EXPECT_EQ(4u, AvGetCharRelation(9));
    EXPECT_EQ(4u, AvGetCharPlayerNumber(9));
    EXPECT_TRUE(AvIsCharPlayer(9));
    EXPECT_TRUE(AvIsCharacter(9));
    AvDestroyCharView(9);
    // Destroying the view makes its type 0, although the agent created above was not removed.
    EXPECT_EQ(0u, AvGetViewType(9));
    // Without a view the windows still hear of the end.
    AvDestroyCharView(9);
    const std::vector<ApiHeard> heard = {
        {AV_MSG_VIEW_CREATED, {9}}, {AV_MSG_VIEW_DESTROYED, {9}}, {AV_MSG_VIEW_DESTROYED, {9}}};
    EXPECT_EQ(heard, Take());
}

TEST_F(AvApiTest, ACharacterReplacesAKeptViewWithALine) {
    AddView(5, 100, 200, AV_VIEW_ITEM);
    LogCapture log;
    // Views are keyed by agent, so creating a character on agent 5 displaces the item view. The
    // short form of the call gives player number 0, unlike the Ex form above.
    AvCreateCharView(5, 0x20000001);
    EXPECT_NE(std::u16string::npos, log.All().find(u"Agentview type 1024 replaced by character"));
    EXPECT_EQ(AV_VIEW_CHARACTER, AvGetViewType(5));
    EXPECT_EQ(0u, AvGetCharPlayerNumber(5));
    Array<u32> ids(4);
    AvQueryAgents(AV_VIEW_ITEM, &ids);
    EXPECT_EQ(0u, ids.Count());
}

TEST_F(AvApiTest, WithoutAViewThePendingRecordTakesTheCommands) {
    EXPECT_FALSE(AvIsCharacter(12));
    EXPECT_EQ(255u, AvGetCharLevel(12));
    // This first command creates the pending record, which from then on answers the character
    // queries in place of a view.
    AvCharSetLevel(12, 20);
    EXPECT_TRUE(AvIsCharacter(12));
    EXPECT_EQ(20u, AvGetCharLevel(12));
    AvCharQueueLevel(12, 21);
    EXPECT_EQ(21u, AvGetCharLevel(12));
    AvCharSetProfessions(12, 3, 5);
    u32 primary = 0, secondary = 0;
    // Both professions come back through pointers; starting them at 0 shows that the call wrote 3
    // and 5.
    AvGetCharProfessions(12, &primary, &secondary);
    EXPECT_EQ(3u, primary);
    EXPECT_EQ(5u, secondary);
    AvCharQueueStateFlags(12, 0x1000);
    EXPECT_EQ(0x1000u, AvGetCharStateFlags(12));
    // The record goes back to its unset state: level 255 is again the answer for an unknown level.
    AvCharPendingReset(12);
    EXPECT_EQ(255u, AvGetCharLevel(12));
    // Commands that only a view takes do nothing without one.
    AvCharQueueAction0(12);
    AvCharQueueAttack(12, 13, 0);
    EXPECT_EQ(0u, AvCharHideNpcMarker(12));
    EXPECT_EQ(0u, AvCharSetGlowColor(12, 1));
    EXPECT_EQ(0u, AvPlayAgentSound(12, u"abcd", 4));
    // A dummy address that the test never reads through. Being non-null, it shows that the call
    // itself sets both results to null when there is no view.
    HandleRecord* model = reinterpret_cast<HandleRecord*>(uptr(1));
    HandleRecord* composite = model;
    AvCharCreateDollModel(12, &model, &composite);
    EXPECT_EQ(nullptr, model);
    EXPECT_EQ(nullptr, composite);
}

// The owner flag is the hero bit of the character type record the character module keeps for the
// view's owner reference; a record it does not know, another kind of view or none answers false.
TEST_F(AvApiTest, TheOwnerFlagIsTheHeroBitOfTheOwnersTypeRecord) {
    // The cases isolate bit 0x10: alone it gives true, every other bit without it gives false, and
    // 0x12 gives true because 0x12 & 0x10 is still 0x10.
    AvCharServices services{};
    services.CharCliGetTypeInfo = [](u32 typeId, AvCharTypeInfo* out) {
        *out = AvCharTypeInfo{};
        if (typeId == 0x20000001) out->flags = 0x10;
        if (typeId == 0x20000002) out->flags = ~0x10u;
        if (typeId == 0x30000003) out->flags = 0x12;
        return typeId != 0x20000009;
    };
    AvCharSetServices(&services);
    struct Case {
        u32 agent;
        u32 ownerRef;  // 0: a gadget view; 1: no view
        bool flag;
    };
    const Case cases[] = {
        {20, 0x20000001, true}, {21, 0x20000002, false},
        {22, 0x30000003, true}, {23, 0x20000009, false},  // unknown to the character module
        {24, 0, false},         {25, 1, false},
    };
    // Reference 0 adds a gadget view and 1 adds nothing; any other value builds an agent with a
    // character view that carries the reference.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent);
        if (c.ownerRef == 0) {
            AddView(c.agent, 100, 100, AV_VIEW_GADGET);
        } else if (c.ownerRef != 1) {
            AgCreate a;
            a.id = c.agent;
            ASSERT_EQ(Create(a), 1);
            AvManagerAddView(new CCharAgentView(c.agent, AV_VIEW_CHARACTER, c.ownerRef, 3, 0));
        }
        EXPECT_EQ(c.flag, AvGetCharOwnerFlag(c.agent));
    }
    // Takes the stub away again, so later tests do not find it.
    AvCharSetServices(nullptr);
}

TEST_F(AvApiTest, ViewCommandsReachTheView) {
    CCharAgentView* v = AddChar(7, 100, 100);
    AvCharSetLevel(7, 30);
    EXPECT_EQ(30u, AvGetCharLevel(7));
    AvCharQueueAction0(7);
    AvCharQueueAttack(7, 8, 0);
    // Both commands wait in the queue because no update plays them; the level above was applied at
    // once and is not among them.
    EXPECT_EQ(2u, v->QueuedActionCount());
    AvCharSetHeldItems(7, 0);  // the main hand holds item 77
    // One hand has an item, so one action is added to the two. The next call clears two hands and
    // brings the count to 5.
    EXPECT_EQ(3u, v->QueuedActionCount());
    AvCharSetHeldItems(7, 1);  // both hands are cleared
    EXPECT_EQ(5u, v->QueuedActionCount());
    u32 colour = 0;
    // The colour comes back twice, as the return value and through the pointer, and both must
    // match the view's own.
    EXPECT_EQ(v->GetNameColor(false), AvGetCharNameColor(&colour, 7, 0));
    EXPECT_EQ(v->GetNameColor(false), colour);
}

TEST_F(AvApiTest, AlliesAreRefreshedOnlyWhileAnInstanceModeHolds) {
    AddChar(7, 100, 100);
    AvCallRecorder recorder;
    const bool refreshed = AvCharRefreshAlly(7);
    EXPECT_EQ(AvMapGetInstanceMode() != 0, refreshed);
    // Agent 8 was never created, so the answer is false whatever the mode.
    EXPECT_FALSE(AvCharRefreshAlly(8));
    AvCharRefreshAllies();
    EXPECT_EQ(1u, recorder.Count("AvCharRefreshAllies"));
}

TEST_F(AvApiTest, TheCinematicEndPutsTheHeldItemsBack) {
    AddChar(7, 100, 100);
    AddView(5, 200, 200, AV_VIEW_GADGET);
    AvCinematicBegin();
    AvCallRecorder recorder;
    // Just the character, agent 7, gets its held items back and its custom animation stopped. The
    // gadget view is passed over by both.
    AvCinematicEnd();
    EXPECT_EQ(recorder.Named("AvCharSetHeldItems"), (std::vector<AvRecordedCall>{{"AvCharSetHeldItems", {7, 0}}}));
    EXPECT_EQ(recorder.Named("AvCharStopCustomAnimation"),
              (std::vector<AvRecordedCall>{{"AvCharStopCustomAnimation", {7}}}));
}

// ---- Link points -----------------------------------------------------------------------------------

// Before its first pose every location of a model lies at its placement.
class AvLinkPointTest : public MdlAnimFixture {
protected:
    // Two of the three locations share the code HAND and one is BACK, so the tests can ask for
    // fewer, as many and more points than there are. Placed at 4, 5, 6, all three lie at that
    // point.
    HModel Placed() {
        HModel m = Make({}, {{HAND}, {BACK}, {HAND}});
        const float at[3] = {4, 5, 6}, forward[3] = {1, 0, 0};
        ModelSetPosition(m, at, forward);
        return m;
    }
    static constexpr u32 HAND = 0x100, BACK = 0x200;
};

TEST_F(AvLinkPointTest, TheFirstLocationOrTheOrigin) {
    HModel m = Placed();
    float p[3] = {9, 9, 9};
    EXPECT_TRUE(AvModelGetLinkPoint(m, HAND, p));
    EXPECT_EQ((std::vector<float>{4, 5, 6}), std::vector<float>(p, p + 3));
    EXPECT_FALSE(AvModelGetLinkPoint(m, 0x999, p));
    // The buffer still held 4, 5, 6 from the first call, so the zeros were written by the failing
    // one. Callers that ignore the result get the origin.
    EXPECT_EQ((std::vector<float>{0, 0, 0}), std::vector<float>(p, p + 3));
    // The scratch list was left empty: another call does not stop at its check.
    EXPECT_TRUE(AvModelGetLinkPoint(m, BACK, p));
    EXPECT_EQ(4.0f, p[0]);
}

TEST_F(AvLinkPointTest, AllAskedPointsOrNone) {
    HModel m = Placed();
    struct Case {
        u32 count;
        bool found;
    };
    // The model has two HAND locations. Asking for 0 succeeds and writes nothing, 1 and 2 succeed,
    // and 3 fails as a whole.
    for (const Case& c : {Case{0, true}, Case{1, true}, Case{2, true}, Case{3, false}}) {
        SCOPED_TRACE(c.count);
        // Room for the three points of the largest case, filled with a value no location has, so
        // untouched floats can be told apart.
        std::vector<float> out(9, -1.0f);
        EXPECT_EQ(c.found, AvModelGetLinkPoints(m, HAND, c.count, out.data()));
        const std::vector<float> all = {4, 5, 6, 4, 5, 6};
        for (u32 i = 0; i < 9; ++i) {
            // With a count of 2 the first six floats are written and the last three stay -1. With
            // 3 all nine stay -1, even though two points exist. This test also keeps the index
            // into the six expected values in range.
            const bool written = c.found && i < 3 * c.count;
            EXPECT_EQ(written ? all[i] : -1.0f, out[i]) << i;
        }
    }
    // Asking 3 of 2 left nothing behind.
    float p[3];
    EXPECT_TRUE(AvModelGetLinkPoint(m, HAND, p));
}

}  // namespace
