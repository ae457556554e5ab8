// The character rows of the agent-view interface: creation and destruction with their messages, the
// queries with and without a view, the pending records that take a command without a view, the ally
// refresh only while an instance mode holds, and the cinematic end on every character view.
#include <vector>

#include "Base/rtl/Time.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/tests/AvViewFixture.h"
#include "Engine/AgentView/tests/support/AvCallRecorder.h"
#include "Engine/Frame/FrApi.h"
#include "bench/FrameBenchScope.h"

namespace {

// Message code and value, cut to 32 bits, in order of arrival. It lives outside the fixture
// because Recorder is a plain function with no access to the test object.
std::vector<std::pair<u32, u32>> g_heard;

u32 Recorder(const FrameMsg* msg, uptr value, uptr out) {
    // Codes below FRAME_MSG_USER belong to the frame system itself, so they get the default
    // handling and never reach the list.
    if (msg->code < FRAME_MSG_USER) return FrameDefaultProc(msg, value, out);
    g_heard.push_back({msg->code, u32(value)});
    return 0;
}

class AvApiCharTest : public AvViewFixture {
protected:
    // The bench scope is made before the base fixture and deleted after it, so frames exist for as
    // long as the base fixture does.
    void SetUp() override {
        m_frames = new FrameBenchScope;
        AvViewFixture::SetUp();
        TimeSetRecorded(1000, TIME_FILE_TIME_2001);
        const u32 f = FrameCreate(0, 0, 0, Recorder, 0, nullptr);
        for (u32 code : {AV_MSG_VIEW_CREATED, AV_MSG_VIEW_DESTROYED}) FrameSubscribe(f, code);
        // Tests that never call Take leave their messages behind, so the list is emptied here and
        // starts clean for the next test.
        g_heard.clear();
        AvServices av{};
        av.CharCliGetAgentRelation = [](u32) { return 4u; };
        av.CharCliGetAgentItemSlot = [](u32, u32 slot) { return slot == 0 ? 77u : 0u; };
        AvSetServices(&av);
    }
    void TearDown() override {
        AvViewFixture::TearDown();
        delete m_frames;
    }
    // The agent must exist before its view. The view is built directly and handed to the manager,
    // and nothing here deletes it.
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
    // Swapping hands over the list and empties it in one step, so a later call returns just what
    // arrived since.
    static std::vector<std::pair<u32, u32>> Take() {
        std::vector<std::pair<u32, u32>> h;
        h.swap(g_heard);
        return h;
    }
    FrameBenchScope* m_frames = nullptr;
};

TEST_F(AvApiCharTest, AGadgetViewIsNoCharacter) {
    AddView(5, 100, 200, AV_VIEW_GADGET);
    EXPECT_EQ(AV_VIEW_GADGET, AvGetViewType(5));
    EXPECT_EQ(AV_RELATION_NONE, AvGetCharRelation(5));
    EXPECT_EQ(nullptr, AvFindCharView(5));
    EXPECT_FALSE(AvIsCharPlayer(5));
    EXPECT_EQ(0u, AvGetCharPlayerNumber(5));
}

TEST_F(AvApiCharTest, CreationAndDestructionAreAnnounced) {
    AgCreate c;
    c.id = 9;
    ASSERT_EQ(Create(c), 1);
    // Two different fours are checked below: the relation comes from the stub service set in
    // SetUp, the player number from the arguments of this call.
    AvCreateCharViewEx(9, 0x30000004, 4);
    ASSERT_NE(nullptr, AvFindCharView(9));
    EXPECT_EQ(AV_VIEW_CHARACTER, AvGetViewType(9));
    EXPECT_EQ(4u, AvGetCharRelation(9));
    EXPECT_EQ(4u, AvGetCharPlayerNumber(9));
    EXPECT_TRUE(AvIsCharPlayer(9));
    EXPECT_TRUE(AvIsCharacter(9));
    AvDestroyCharView(9);
    EXPECT_EQ(0u, AvGetViewType(9));
    // Without a view the windows still hear of the end.
    AvDestroyCharView(9);
    const std::vector<std::pair<u32, u32>> heard = {
        {AV_MSG_VIEW_CREATED, 9}, {AV_MSG_VIEW_DESTROYED, 9}, {AV_MSG_VIEW_DESTROYED, 9}};
    EXPECT_EQ(heard, Take());
}

TEST_F(AvApiCharTest, ACharacterReplacesAKeptViewWithALine) {
    AddView(5, 100, 200, AV_VIEW_ITEM);
    LogCapture log;
    // The agent keeps one view: the character takes the place of the item view, the log names the
    // old type by number, and the item query afterwards finds nothing.
    AvCreateCharView(5, 0x20000001);
    EXPECT_NE(std::u16string::npos, log.All().find(u"Agentview type 1024 replaced by character"));
    EXPECT_EQ(AV_VIEW_CHARACTER, AvGetViewType(5));
    EXPECT_EQ(0u, AvGetCharPlayerNumber(5));
    Array<u32> ids(4);
    AvQueryAgents(AV_VIEW_ITEM, &ids);
    EXPECT_EQ(0u, ids.Count());
}

TEST_F(AvApiCharTest, WithoutAViewThePendingRecordTakesTheCommands) {
    EXPECT_FALSE(AvIsCharacter(12));
    // 255 is the level of an agent with neither a view nor a pending record. Setting a level
    // creates the record, and that alone makes AvIsCharacter true.
    EXPECT_EQ(255u, AvGetCharLevel(12));
    AvCharSetLevel(12, 20);
    EXPECT_TRUE(AvIsCharacter(12));
    EXPECT_EQ(20u, AvGetCharLevel(12));
    // With no view there is no queue to wait in: the queued level lands in the record at once and
    // is read back without an update.
    AvCharQueueLevel(12, 21);
    EXPECT_EQ(21u, AvGetCharLevel(12));
    AvCharSetProfessions(12, 3, 5);
    u32 primary = 0, secondary = 0;
    AvGetCharProfessions(12, &primary, &secondary);
    EXPECT_EQ(3u, primary);
    EXPECT_EQ(5u, secondary);
    AvCharQueueStateFlags(12, 0x1000);
    EXPECT_EQ(0x1000u, AvGetCharStateFlags(12));
    AvCharPendingReset(12);
    EXPECT_EQ(255u, AvGetCharLevel(12));
    // Commands that only a view takes do nothing without one.
    AvCharQueueAction0(12);
    AvCharQueueAttack(12, 13, 0);
    EXPECT_EQ(0u, AvCharHideNpcMarker(12));
    EXPECT_EQ(0u, AvCharSetGlowColor(12, 1));
    EXPECT_EQ(0u, AvPlayAgentSound(12, u"abcd", 4));
}

TEST_F(AvApiCharTest, ViewCommandsReachTheView) {
    CCharAgentView* v = AddChar(7, 100, 100);
    AvCharSetLevel(7, 30);
    EXPECT_EQ(30u, AvGetCharLevel(7));
    AvCharQueueAction0(7);
    AvCharQueueAttack(7, 8, 0);
    // No update runs in this test, so queued actions stay and can be counted. The level set above
    // added none: the two calls before this line make 2.
    EXPECT_EQ(2u, v->QueuedActionCount());
    AvCharSetHeldItems(7, 0);  // the main hand holds item 77
    // The stub service has an item in slot 0 alone, so one action is added, 2 + 1 = 3. Clearing
    // both hands below adds two, 3 + 2 = 5.
    EXPECT_EQ(3u, v->QueuedActionCount());
    AvCharSetHeldItems(7, 1);  // both hands are cleared
    EXPECT_EQ(5u, v->QueuedActionCount());
}

TEST_F(AvApiCharTest, AlliesAreRefreshedOnlyWhileAnInstanceModeHolds) {
    AddChar(7, 100, 100);
    AvCallRecorder recorder;
    const bool refreshed = AvCharRefreshAlly(7);
    // Compared with the mode in force instead of a fixed answer, so the test holds whichever mode
    // the fixture sets.
    EXPECT_EQ(AvMapGetInstanceMode() != 0, refreshed);
    EXPECT_FALSE(AvCharRefreshAlly(8));
    AvCharRefreshAllies();
    EXPECT_EQ(1u, recorder.Count("AvCharRefreshAllies"));
}

TEST_F(AvApiCharTest, TheCinematicEndPutsTheHeldItemsBack) {
    AddChar(7, 100, 100);
    AddView(5, 200, 200, AV_VIEW_GADGET);
    AvCinematicBegin();
    // Recording starts after the begin, and the second list is cleared too, so the comparisons see
    // just what the end calls. The gadget, agent 5, must be in neither list.
    AvCallRecorder recorder;
    AvLeastCallsForTest().clear();
    AvCinematicEnd();
    EXPECT_EQ(recorder.Named("AvCharSetHeldItems"), (std::vector<AvRecordedCall>{{"AvCharSetHeldItems", {7, 0}}}));
    EXPECT_EQ(AvLeastCallsForTest(), (std::vector<AvLeastCall>{{"AvCharStopCustomAnimation", 7, 0}}));
}

}  // namespace
