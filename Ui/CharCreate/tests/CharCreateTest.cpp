// The creation window: the step table and navigation, readiness of the Create button, the creation
// request with its character order, and the replies of the game server and the account server.
#include <gtest/gtest.h>

#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Net/Session/GcApi.h"
#include "Net/Session/GcInternal.h"
#include "Os/PrApi.h"
#include "Ui/CharCreate/tests/CrTestSupport.h"
#include "Ui/UiApi.h"
#include "Ui/UiGame.h"
#include "Ui/UiMsgIds.h"
#include "Ui/UiPregame.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 CCW_WINDOW_ID = 3;

// What the window told its parent: "code" and, for 8, the record.
std::vector<u32> g_ccwNotified;
CrNewCharacter g_ccwRecord;
std::vector<u32> g_ccwSceneStates;
i32 g_ccwSceneSlot = 0;
std::vector<uptr> g_ccwSessionSent;
std::u16string g_ccwTypedName = u"Cat";

// Plays the parent of the creation window. Only codes above FRAME_NOTIFY_CLICKED are kept, so
// plain clicks stay out of the list. The record is copied at once, so a test can look at it after
// the notification has returned.
u32 CcwHostProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->childId == CCW_WINDOW_ID && n->code > FRAME_NOTIFY_CLICKED) {
            g_ccwNotified.push_back(n->code);
            if (n->code == CR_NOTIFY_CREATED) std::memcpy(&g_ccwRecord, reinterpret_cast<const void*>(n->arg), 128);
        }
    }
    return FrameDefaultProc(msg, value, out);
}

// Plays the pre-game scene: it logs each state it is sent and answers the creation slot from
// g_ccwSceneSlot, which a test sets beforehand.
u32 CcwSceneProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == UI_PREGAME_SET_STATE) g_ccwSceneStates.push_back(u32(value));
    if (msg->code == UI_PREGAME_GET_CREATION_SLOT) *reinterpret_cast<i32*>(out) = g_ccwSceneSlot;
    return FrameDefaultProc(msg, value, out);
}

// Stands in for the name entry's answer.
u32 CcwNameProc(const FrameMsg* msg, uptr value, uptr out) {
    // value is the room in characters. The terminator is written only if there is room left and is
    // not counted: "Cat" into a buffer of 20 returns 3 with a terminator, into one of 3 returns 3
    // without.
    if (msg->code == CR_NAME_GET) {
        auto* buffer = reinterpret_cast<char16_t*>(out);
        u32 n = 0;
        for (; n < value && n < g_ccwTypedName.size(); ++n) buffer[n] = g_ccwTypedName[n];
        if (n < value) buffer[n] = 0;
        return n;
    }
    return FrameDefaultProc(msg, value, out);
}

i32 CcwStatus(u32, u32* identity) {
    *identity = 1;
    return 0;
}
void CcwSend(const uptr* slots, u32 count) {
    if (count) g_ccwSessionSent.push_back(slots[0]);
}
void CcwEvent(u32, const void*, u32) {}

class CharCreateTest : public CrFixture {
protected:
    void SetUp() override {
        CrFixture::SetUp();
        GcResetForTest();
        GcSetStatusHookForTest(CcwStatus);
        GcSetSendHookForTest(CcwSend);
        GcSetEventHookForTest(CcwEvent);
        g_ccwNotified.clear();
        g_ccwSceneStates.clear();
        g_ccwSessionSent.clear();
        g_ccwSceneSlot = 0;
        g_ccwTypedName = u"Cat";
        std::memset(&g_ccwRecord, 0, sizeof g_ccwRecord);
        host = FrameCreate(parent, FRAME_STYLE_FILL_PARENT, 5, CcwHostProc, 0, nullptr);
        scene = FrameCreate(parent, 0, 6, CcwSceneProc, 0, nullptr);
    }
    void TearDown() override {
        // The window goes first, while the hooks are still in place for whatever it does on
        // closing.
        if (FrameIsValid(window)) FrameDestroy(window);
        GcResetForTest();
        GcSetStatusHookForTest(nullptr);
        GcSetSendHookForTest(nullptr);
        GcSetEventHookForTest(nullptr);
        CrFixture::TearDown();
    }
    // Opens the window with its two words, the PvP flag and the scene frame, and keeps its context
    // for the test.
    void Open(bool pvp = false) {
        const uptr param[2] = {pvp ? 1u : 0u, scene};
        window = FrameCreate(host, FRAME_STYLE_FILL_PARENT, CCW_WINDOW_ID, CharCreateProc,
                             reinterpret_cast<uptr>(param), u"CharCreate");
        Step();
        c = CharCreateGetContext(window);
        ASSERT_NE(c, nullptr);
    }
    u32 Child(u32 id) const { return FrameGetChild(window, id); }
    void Press(u32 id) {
        ASSERT_NE(Child(id), 0u) << id;
        FrameSendMsg(Child(id), CTL_BTN_ACTIVATE, 0, 0);
        Step();
    }
    // A step's card confirmed: the step tells the window.
    void Confirm(u32 id) {
        FrameNotifyParent(Child(id), CTL_NOTIFY_MAIN, 0, 0);
        Step();
    }
    // Ends the wait that a profession request starts. If the first call is not enough, the pending
    // profession is confirmed, or the present one when the pending value is not below 11.
    void Answer() {
        if (c->busy) CrOnItemRemoved(c, 0);
        if (c->busy) CrConfirmProfession(c, c->pendingProfession < 11 ? c->pendingProfession : c->profession);
    }
    u32 Query(u32 code) {
        u32 answer = 0;
        FrameBroadcast(code, 0, reinterpret_cast<uptr>(&answer));
        return answer;
    }
    // Broadcasts the reply for a created character. The bytes run 1, 2, 3 and so on, so byte i
    // must read i + 1 wherever it was copied; all 128 exist, which lets a test claim any count up
    // to that.
    void Created(const char16_t* name, u32 count) {
        static u8 data[128];
        for (u32 i = 0; i < 128; ++i) data[i] = u8(i + 1);
        const MsCliCreated r = {{1, 2, 3, 4}, name, 0x55, count, data};
        FrameBroadcast(MS_UI_CREATED, reinterpret_cast<uptr>(&r), 0);
        Step();
    }
    void AccountReply(u32 result) {
        u8 record[48] = {};
        LeWrite32(record, result);
        const FrameAppEvent e = {35, 0, sizeof record, record};
        FrameBroadcastDeliver(FRAME_MSG_APP_EVENT, reinterpret_cast<uptr>(&e), 0);
        Step();
    }
    static void AddCharacter(const char16_t* name) { GcFindCharacter(name, true); }
    void SlotOrder(std::u16string order) {
        InTask([order] { PrSetString(1, order.c_str()); });
    }

    // The frame system's click on a step button, with the mouse button pressed.
    void ClickStep(u32 row, u32 step, u32 button = 0) {
        const FrameMouseMsg mouse = {button, 0, 1, 1, 0, 0, 0};
        CrStateRowClick(row, step, reinterpret_cast<uptr>(&mouse));
        Step();
    }
    u32 host = 0, scene = 0, window = 0;
    CrContext* c = nullptr;
};

// Nine of the ids are still absent when the window opens, among them children that belong to later
// steps. A test that needs one of those must move to its step first.
TEST_F(CharCreateTest, OpensOnTheChapterStepWithItsChildren) {
    for (bool pvp : {false, true}) {
        SCOPED_TRACE(pvp);
        Open(pvp);
        EXPECT_EQ(c->step, 0u);
        EXPECT_EQ(c->chapter, 3u);
        EXPECT_EQ(CrIsPvp(c), pvp);
        EXPECT_EQ(PrGetFlag(14), pvp ? 1 : 0);
        // Chapter 3's card chosen at creation sends profession 1 with the slot colours.
        EXPECT_EQ(Sent(), ProfessionMessages(*c, pvp ? 0 : 3, 1));
        for (u32 id : {3u, 4u, 9u, 10u, 12u, 14u}) EXPECT_NE(Child(id), 0u) << id;
        for (u32 id : {0u, 1u, 2u, 5u, 6u, 7u, 8u, 11u, 13u}) EXPECT_EQ(Child(id), 0u) << id;
        EXPECT_FALSE(FrameIsVisible(Child(4)));
        EXPECT_EQ(CharCreateProcRecordForTest().created, 1u);
        FrameDestroy(window);
        Step();
    }
}

TEST_F(CharCreateTest, DestroyReleasesTheCompositeCache) {
    Open();
    const u32 before = CompositeReleaseCacheCallsForTest();
    FrameDestroy(window);
    Step();
    EXPECT_EQ(CompositeReleaseCacheCallsForTest(), before + 1);
}

TEST_F(CharCreateTest, NavigationMovesOneStepAndHidesWithoutDestroying) {
    Open();
    Answer();
    Watch({CR_MSG_STEP_CHANGED});
    // The same id on return shows that the child was kept and not built again.
    const u32 chapter = Child(3);
    Press(12);  // Next
    EXPECT_EQ(c->step, 1u);
    EXPECT_EQ(Child(3), chapter);
    EXPECT_FALSE(FrameIsVisible(chapter));
    EXPECT_EQ(Child(10) != 0 && FrameIsVisible(Child(10)), false);  // Cancel only on step 0
    Confirm(7);                                                        // a profession card confirmed
    EXPECT_EQ(c->step, 2u);
    Confirm(8);
    EXPECT_EQ(c->step, 3u);
    Press(12);
    Press(12);
    EXPECT_EQ(c->step, 5u);
    EXPECT_TRUE(FrameIsVisible(Child(11)));
    EXPECT_FALSE(FrameIsVisible(Child(12)));
    // The button is hidden by now, so its notification is sent directly.
    FrameNotifyParent(Child(12), CTL_NOTIFY_MAIN, 0, 0);  // Next on the last step
    Step();
    EXPECT_EQ(c->step, 5u);
    // Steps 4 down to 0; after 0 the unsigned counter wraps to 0xFFFFFFFF, which ends the loop.
    for (u32 expect = 4; expect != 0xFFFFFFFFu; --expect) {
        Press(13);
        EXPECT_EQ(c->step, expect);
    }
    FrameNotifyParent(Child(13), CTL_NOTIFY_MAIN, 0, 0);  // Back on the first step
    Step();
    EXPECT_EQ(c->step, 0u);
    EXPECT_FALSE(FrameIsVisible(Child(11)));
    EXPECT_FALSE(FrameIsVisible(Child(13)));
    EXPECT_EQ(Child(3), chapter);
    EXPECT_TRUE(FrameIsVisible(chapter));
    // Five moves forward and five back are announced; the refused moves at both ends are not. The
    // clicks come to 12 because those two still sound.
    EXPECT_EQ(g_uiPanelsHeard.size(), 10u);
    EXPECT_EQ(Clicks(), 12u);
}

// Cancelling sets bit 0 of the flags and turns the answer to the keep-connection query from 0 to
// 1. The window itself stays and still answers after that.
TEST_F(CharCreateTest, CancelNotifiesAndAnswersTheKeepQuery) {
    Open();
    EXPECT_EQ(Query(UI_MSG_KEEP_CONNECTION_QUERY), 0u);
    Press(10);
    EXPECT_EQ(g_ccwNotified, std::vector<u32>{CR_NOTIFY_CANCELLED});
    EXPECT_EQ(CharCreateGetFlags(window) & 1, 1u);
    EXPECT_EQ(Query(UI_MSG_KEEP_CONNECTION_QUERY), 1u);
    EXPECT_EQ(Clicks(), 1u);
}

// Create needs both an acceptable name and no profession request outstanding. The test meets the
// conditions one at a time, then takes them away again.
TEST_F(CharCreateTest, CreateEnablesExactlyWhenReady) {
    Open();
    CrSetStep(c, 5);
    Step();
    const u32 create = Child(11);
    ASSERT_NE(create, 0u);
    EXPECT_FALSE(FrameIsEnabled(create));  // profession 1 unanswered
    CrSetNameAcceptable(c, true);
    Step();
    EXPECT_FALSE(FrameIsEnabled(create));
    Answer();
    Step();
    EXPECT_TRUE(FrameIsEnabled(create));
    // The clock is the test's own, so the wait before a request is sent passes without real time.
    g_crNow += 20;
    CrRequestProfession(c, 2);
    Step();
    EXPECT_FALSE(FrameIsEnabled(create));  // waiting, not yet sent
    g_crNow += 100;
    FrameBroadcastDeliver(FRAME_MSG_RENDER_BEGIN, 0, 0);  // the pump
    EXPECT_FALSE(FrameIsEnabled(create));
    const u32 professions[3] = {g_crAgent + 1, 2, 0};  // another agent's
    FrameBroadcast(UI_MSG_PROFESSIONS, reinterpret_cast<uptr>(professions), 0);
    // A reply naming another agent must not end the wait; the one for g_crAgent does.
    EXPECT_TRUE(c->busy);
    const u32 mine[3] = {g_crAgent, 2, 0};
    FrameBroadcast(UI_MSG_PROFESSIONS, reinterpret_cast<uptr>(mine), 0);
    Step();
    EXPECT_EQ(c->profession, 2u);
    EXPECT_TRUE(FrameIsEnabled(create));
    // While a request is out, a readiness change keeps Create off.
    CharCreateSetEnabled(window, false);
    CrSetNameAcceptable(c, false);
    CrSetNameAcceptable(c, true);
    EXPECT_FALSE(FrameIsEnabled(create));
    CharCreateSetEnabled(window, true);
    EXPECT_TRUE(FrameIsEnabled(create));
}

// 11 is the first number past the table, whose entries run from 0 to 10. The refused reply still
// ends the wait but leaves profession 1 in place.
TEST_F(CharCreateTest, ServerProfessionOutsideTheTableIsRefusedWithALine) {
    Open();
    LogCapture log;
    const u32 bad[3] = {g_crAgent, 11, 0};
    FrameBroadcast(UI_MSG_PROFESSIONS, reinterpret_cast<uptr>(bad), 0);
    EXPECT_FALSE(c->busy);
    EXPECT_EQ(c->profession, 1u);
    EXPECT_NE(log.All().find(u"2 CharCreate: message 0x1000004E refused"), std::u16string::npos);
}

// An arriving item fills its slot and ends the wait, one that goes empties the slot, and
// ITEM_UI_SAME_ITEM fills it again.
TEST_F(CharCreateTest, ItemEventsReachTheState) {
    Open();
    g_crItemSlots[300] = 2;  // legs: creation slot 1
    const ItemUiItem item = {300};
    FrameBroadcast(ITEM_UI_NEW_ITEM, reinterpret_cast<uptr>(&item), 0);
    EXPECT_EQ(c->slotItems[1], 300u);
    EXPECT_FALSE(c->busy);
    FrameBroadcast(ITEM_UI_OLD_ITEM_GONE, reinterpret_cast<uptr>(&item), 0);
    EXPECT_EQ(c->slotItems[1], 0u);
    FrameBroadcast(ITEM_UI_SAME_ITEM, reinterpret_cast<uptr>(&item), 0);
    EXPECT_EQ(c->slotItems[1], 300u);
    const ItemUiItem unknown = {301};  // the item module names items it lacks
    // Set by hand, to show that an item without a creation slot still ends the wait.
    c->busy = true;
    FrameBroadcast(ITEM_UI_349, reinterpret_cast<uptr>(&unknown), 0);
    EXPECT_FALSE(c->busy);
}

// The stored string holds one character per name in alphabetical order, and the new name goes in
// at its place as the scene slot plus 1. With Bob and Dan stored as 2 and 1, Cat in slot 2 becomes
// 3 between them, Al in slot 3 becomes 4 in front, and Eve in slot 0 becomes 1 at the end. The
// added 1 keeps slot 0 from being the terminator.
TEST_F(CharCreateTest, SubmitStoresTheOrderAndSendsTheRequest) {
    const struct {
        std::u16string name;
        std::u16string order;
        i32 slot;
        std::u16string stored;
    } cases[] = {
        {u"Cat", u"\x2\x1", 2, u"\x2\x3\x1"},
        {u"Eve", u"\x2\x1", 0, u"\x2\x1\x1"},   // after every other: appended
        {u"Al", u"\x2\x1", 3, u"\x4\x2\x1"},
        {u"Eve", u"\x2", 4, u"\x2\x5"},         // a shorter string is read to its terminator
    };
    AddCharacter(u"Dan");
    AddCharacter(u"Bob");
    for (const auto& k : cases) {
        SCOPED_TRACE(CrNarrow(k.name.c_str()));
        SlotOrder(k.order);
        g_ccwSceneSlot = k.slot;
        g_ccwTypedName = k.name;
        Open();
        Answer();
        // Child 6 is absent when the window opens, so the last step has to be shown before a
        // handler can be pushed on it.
        CrSetStep(c, 5);
        Step();
        FramePushHandler(Child(6), CcwNameProc, 0);
        Sent();
        FrameNotifyParent(Child(11), CTL_NOTIFY_MAIN, 0, 0);
        Step();
        EXPECT_EQ(std::u16string(PrGetString(1)), k.stored);
        EXPECT_EQ(Sent(), (std::vector<std::string>{"142 " + CrNarrow(k.name.c_str()) + " " +
                                                     std::to_string(CrGetWord(c)) + " 0"}));
        // The step row is locked while the request is out.
        EXPECT_FALSE(FrameIsEnabled(Child(9)));
        EXPECT_EQ(Clicks(), 1u);
        SndRecordedCalls().clear();
        FrameDestroy(window);
        Step();
    }
}

// After the game server's acceptance the window shows the wait child and holds back until the
// account server replies. Result 0 reports the character, 1 goes back to the login, and 7 opens an
// error box and reports nothing until the box is answered.
TEST_F(CharCreateTest, CreationAcceptedWaitsForTheAccountReply) {
    const struct {
        u32 result;
        std::vector<u32> notified;
        bool errorBox;
    } cases[] = {{0, {CR_NOTIFY_CREATED}, false}, {1, {CR_NOTIFY_BACK_TO_LOGIN}, false}, {7, {}, true}};
    Watch({UI_MSG_CHAT_ACTIVE});
    for (const auto& k : cases) {
        SCOPED_TRACE(k.result);
        g_ccwNotified.clear();
        GcResetForTest();
        g_ccwSessionSent.clear();
        Open();
        g_uiPanelsHeard.clear();
        EXPECT_EQ(Query(UI_MSG_LOST_HANDLED_QUERY), 0u);
        Created(u"Cat", 5);
        EXPECT_EQ(std::u16string(PrGetString(2)), u"Cat");
        EXPECT_TRUE(c->submitted);
        EXPECT_NE(Child(CR_CHILD_WAIT), 0u);
        EXPECT_EQ(g_uiPanelsHeard.size(), 1u);
        EXPECT_EQ(g_ccwSessionSent, std::vector<uptr>{10});  // the record request
        EXPECT_EQ(Query(UI_MSG_LOST_HANDLED_QUERY), 1u);
        const u32 sentBefore = u32(g_crSent.size());
        g_crNow += 5000;
        FrameBroadcastDeliver(FRAME_MSG_RENDER_BEGIN, 0, 0);  // submitted: nothing more is sent
        EXPECT_EQ(g_crSent.size(), sentBefore);
        AccountReply(k.result);
        EXPECT_EQ(Query(UI_MSG_LOST_HANDLED_QUERY), 0u);
        EXPECT_EQ(Child(CR_CHILD_WAIT), 0u);
        EXPECT_EQ(g_ccwNotified, k.notified);
        EXPECT_EQ(Child(CR_CHILD_ACCOUNT_ERROR) != 0, k.errorBox);
        if (k.result == 0) {
            EXPECT_EQ(g_ccwRecord.words[0], 1u);
            EXPECT_EQ(g_ccwRecord.words[3], 4u);
            EXPECT_EQ(std::u16string(g_ccwRecord.name, g_ccwRecord.name + 4), std::u16string(u"Cat\0", 4));
            EXPECT_EQ(g_ccwRecord.mapWord, 0x55u);
            EXPECT_EQ(g_ccwRecord.count, 5u);
            // Byte 4 is the last of the 5 counted and holds 5; byte 5 must be 0, although the
            // sender's buffer held 6 there.
            EXPECT_EQ(g_ccwRecord.data[4], 5u);
            EXPECT_EQ(g_ccwRecord.data[5], 0u);
        }
        if (k.errorBox) {
            FrameNotifyParent(Child(CR_CHILD_ACCOUNT_ERROR), 6, 0, 0);
            Step();
            EXPECT_EQ(g_ccwNotified, std::vector<u32>{CR_NOTIFY_BACK_TO_LOGIN});
        }
        if (FrameIsValid(window)) FrameDestroy(window);
        Step();
    }
}

// 65 bytes are refused as a whole, not cut to fit: count and data stay 0 and a line is logged. The
// creation itself still stands, so the window goes on to wait for the account reply.
TEST_F(CharCreateTest, CreationReplyWithTooManyBytesKeepsNone) {
    Open();
    LogCapture log;
    Created(u"Cat", 65);
    const CrNewCharacter* r = CharCreateGetReply(window);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->count, 0u);
    EXPECT_EQ(r->data[0], 0u);
    EXPECT_NE(log.All().find(u"2 CharCreate: message 0x10000093"), std::u16string::npos);
    EXPECT_EQ(Query(UI_MSG_LOST_HANDLED_QUERY), 1u);
}

// The two notifications of the box differ: CTL_NOTIFY_SECOND sends the request again and locks the
// step row, while CTL_NOTIFY_MAIN gives the row back.
TEST_F(CharCreateTest, RefusalShowsTheBoxAndItsConfirmationSubmitsAgain) {
    Open();
    Answer();
    CrSetStep(c, 5);
    Step();
    FramePushHandler(Child(6), CcwNameProc, 0);
    // Puts the window in the state it has after submitting, without sending a request.
    CharCreateSetEnabled(window, false);
    const MsCliValues refused = {{104, 0, 0}};
    FrameBroadcast(MS_UI_VALUE_94, reinterpret_cast<uptr>(&refused), 0);
    Step();
    ASSERT_NE(Child(CR_CHILD_CREATE_ERROR), 0u);
    EXPECT_TRUE(FrameIsEnabled(Child(9)));
    Sent();
    FrameNotifyParent(Child(CR_CHILD_CREATE_ERROR), CTL_NOTIFY_SECOND, 0, 0);
    Step();
    EXPECT_EQ(Sent().size(), 1u);  // the request again
    EXPECT_FALSE(FrameIsEnabled(Child(9)));
    FrameNotifyParent(Child(CR_CHILD_CREATE_ERROR), CTL_NOTIFY_MAIN, 0, 0);
    Step();
    EXPECT_TRUE(FrameIsEnabled(Child(9)));
}

TEST_F(CharCreateTest, StepRowSetsTheSceneStateAndJumps) {
    Open();
    Answer();
    const u32 row = Child(9);
    ASSERT_NE(row, 0u);
    EXPECT_EQ(g_ccwSceneStates, std::vector<u32>{0});
    g_ccwSceneStates.clear();
    Watch({CR_MSG_STEP_CHANGED});
    // The order matters: step 2 comes before the appearance step has been seen and gives state 0,
    // then 3 gives 2, and from there on steps 1 and 0 give 3. Steps 4 and 5 give 1 and 3 whatever
    // came before.
    const u32 path[] = {2, 3, 1, 4, 5, 0};
    for (u32 step : path) {
        ClickStep(row, step);
        EXPECT_EQ(c->step, step);
    }
    // Each jump: the row's update from the click and the one from the broadcast.
    std::vector<u32> once;
    for (u32 i = 0; i < g_ccwSceneStates.size(); i += 2) once.push_back(g_ccwSceneStates[i]);
    EXPECT_EQ(once, (std::vector<u32>{0, 2, 3, 1, 3, 3}));
    const u32 heard = u32(g_uiPanelsHeard.size());
    const u32 clicks = Clicks();
    // Nothing is announced for the step already shown, but the click still sounds.
    ClickStep(row, 0);  // the current step
    EXPECT_EQ(g_uiPanelsHeard.size(), heard);
    EXPECT_EQ(Clicks(), clicks + 1);
    ClickStep(row, 3, 1);  // another button
    EXPECT_EQ(c->step, 0u);
    EXPECT_EQ(Clicks(), clicks + 1);
    // Asked directly, the function remembers nothing of the jumps above: the row holds the flag.
    EXPECT_EQ(CrSceneStateForStep(2, false), 0u);
}

}  // namespace
